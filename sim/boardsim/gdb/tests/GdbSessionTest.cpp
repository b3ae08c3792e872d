// The debugger's commands against the agent image on the board model, packet by packet:
// registers and memory written and read back, the target description in pieces, resumes,
// breakpoints and what is refused.
#include <gtest/gtest.h>

#include "firmware/generated/FirmwareImages.h"
#include "sim/boardsim/gdb/GdbSession.h"
#include "sim/boardsim/gdb/RspHex.h"
#include "sim/boardsim/gdb/TargetDescription.h"

using namespace gdbremote;

namespace {

class GdbSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(board.loadImage(FIRMWARE_IMAGE_LOADER_AGENT_ELF, error)) << error;
        core.attach();
    }
    std::string reply(const std::string& packet) { return session.handle(packet).payload; }

    boardsim::MemoryLine line;
    boardsim::Board board{line};
    DebugCore core{board};
    GdbSession session{core};
};

TEST_F(GdbSessionTest, RegistersAndMemoryWrittenReadBack)
{
    // 'g': 17 registers, the PC at the entry, xPSR with the Thumb bit.
    std::string all = reply("g");
    ASSERT_EQ(all.size(), 17u * 8);
    uint32_t pc = 0, xpsr = 0;
    ASSERT_TRUE(parseRegisterHex(all.substr(15 * 8, 8), pc));
    ASSERT_TRUE(parseRegisterHex(all.substr(16 * 8, 8), xpsr));
    EXPECT_EQ(pc, board.image().entry() & ~1u);
    EXPECT_EQ(xpsr & 0x01000000u, 0x01000000u);

    EXPECT_EQ(reply("P3=78563412"), "OK");
    EXPECT_EQ(reply("p3"), "78563412");
    EXPECT_EQ(core.reg(3), 0x12345678u);
    std::string changed = all;
    changed.replace(5 * 8, 8, "efbeadde");
    EXPECT_EQ(reply("G" + changed), "OK");
    EXPECT_EQ(core.reg(5), 0xDEADBEEFu);
    EXPECT_EQ(reply("g").substr(3 * 8, 8), all.substr(3 * 8, 8)) << "G wrote r3 back as it was";

    EXPECT_EQ(reply("M10000000,4:a1b2c3d4"), "OK");
    EXPECT_EQ(reply("X10000004,4:" + std::string("\x00}#*", 4)), "OK");
    EXPECT_EQ(reply("m10000000,8"), "a1b2c3d4007d232a");
    EXPECT_EQ(reply("X10000000,0:"), "OK") << "the probe for binary writes";
    EXPECT_EQ(reply("m10fffffe,4"), "0000") << "the bytes up to unmapped space";
}

TEST_F(GdbSessionTest, RefusalsAnswerAnError)
{
    const std::vector<std::string> refused = {
        "p11",                   // no register 17
        "P3=123",                // value not 8 digits
        "Gabcd",                 // not 17 registers
        "m40000000,4",           // unmapped
        "mxyz,4",                // address not hex
        "m123456789,4",          // address beyond 32 bits
        "M10000000,4:a1b2",      // fewer bytes than the length
        "M40000000,1:00",        // unmapped
        "M10fffffe,4:00000000",  // runs out of the map: nothing written
        "X10000000,2:a",         // fewer bytes than the length
        "Z0",                    // no address
        "Z2,20040000,0",         // watchpoint of no length
        "cxyz",                  // continue at an address that is not hex
        "vCont;t",               // only continue and step
    };
    for (const std::string& p : refused) EXPECT_EQ(reply(p), "E01") << p;
    EXPECT_EQ(reply("m10fffffe,2"), "0000") << "the refused write left the bytes as they were";
    for (const char* unknown : {"Z9,0,0", "jxyz", "vMustReplyEmpty", "qTStatus"})
        EXPECT_EQ(reply(unknown), "") << unknown << ": not supported";
}

TEST_F(GdbSessionTest, RefusalsSayWhyToADebuggerThatTakesErrorTexts)
{
    ASSERT_EQ(reply("M2000,1:5a"), "OK");
    EXPECT_EQ(reply("M2000,1:ff"), "E01") << "a debugger that asked for no error texts";
    const GdbSession::Outcome refused = session.handle("M2000,1:ff");
    EXPECT_EQ(refused.refusal, "flash at 0x00002000 holds 0x5a: writing 0xff would set bits, "
                               "and only an erase sets bits (erase its sector first)");
    reply("qSupported:multiprocess+;error-message+;swbreak+");
    EXPECT_EQ(reply("M2000,1:ff"), "E." + refused.refusal);
    for (uint32_t i = 0; i < DebugCore::kMaxBreakpoints; ++i) {
        char z[32];
        std::snprintf(z, sizeof z, "Z0,%x,2", 0x20000100 + 2 * i);
        ASSERT_EQ(reply(z), "OK");
    }
    EXPECT_EQ(reply("Z1,20001000,2"), "E.all 64 breakpoints of the core are in use");
    session.newClient();
    EXPECT_EQ(reply("Z1,20001000,2"), "E01") << "the next debugger has not said so yet";

    const std::string text = "breakpoints: 64 of 64 in use\nwatchpoints: 0 of 16 in use\n";
    const std::string limits =
        reply("qRcmd," + bytesToHex(reinterpret_cast<const uint8_t*>("limits"), 6));
    std::vector<uint8_t> shown;
    ASSERT_TRUE(hexToBytes(limits, shown));
    EXPECT_EQ(std::string(shown.begin(), shown.end()).rfind(text, 0), 0u)
        << std::string(shown.begin(), shown.end());
}

TEST_F(GdbSessionTest, TargetDescriptionComesInPieces)
{
    EXPECT_NE(reply("qSupported:multiprocess+;swbreak+").find("qXfer:features:read+"),
              std::string::npos);
    std::string xml;
    for (uint32_t offset = 0;;) {
        char request[64];
        std::snprintf(request, sizeof request, "qXfer:features:read:target.xml:%x,40",
                      offset);  // 0x40 bytes
        const std::string piece = reply(request);
        ASSERT_FALSE(piece.empty());
        ASSERT_TRUE(piece[0] == 'm' || piece[0] == 'l') << piece;
        ASSERT_LE(piece.size(), 65u);
        xml += piece.substr(1);
        offset += static_cast<uint32_t>(piece.size() - 1);
        if (piece[0] == 'l') break;
        ASSERT_LT(offset, 100000u);
    }
    EXPECT_EQ(xml, targetDescriptionXml());
    EXPECT_NE(xml.find("org.gnu.gdb.arm.m-profile"), std::string::npos);
    EXPECT_EQ(reply("qXfer:features:read:other.xml:0,64"), "E00");
}

TEST_F(GdbSessionTest, ResumesAndStopReplies)
{
    struct Case {
        const char* packet;
        GdbSession::Action action;
        uint32_t pc;  // 0: unchanged
    };
    const uint32_t entry = core.reg(15);
    const std::vector<Case> cases = {
        {"c", GdbSession::Action::Continue, 0},
        {"s", GdbSession::Action::Step, 0},
        {"c20000100", GdbSession::Action::Continue, 0x20000100},
        {"S05;20000104", GdbSession::Action::Step, 0x20000104},
        {"C02", GdbSession::Action::Continue, 0},
        {"vCont;s:1;c", GdbSession::Action::Step, 0},
        {"vCont;c", GdbSession::Action::Continue, 0},
        {"D", GdbSession::Action::Detach, 0},
        {"k", GdbSession::Action::Kill, 0},
    };
    for (const Case& c : cases) {
        core.setReg(15, entry);
        GdbSession::Outcome out = session.handle(c.packet);
        EXPECT_EQ(out.action, c.action) << c.packet;
        EXPECT_EQ(core.reg(15), c.pc ? c.pc : entry) << c.packet;
    }
    EXPECT_FALSE(session.handle("c").reply) << "a continue is answered when the core stops";
    EXPECT_EQ(reply("vCont?"), "vCont;c;C;s;S");

    core.setReg(15, 0x20000100);
    EXPECT_EQ(reply("?"), "T050f:00010020;") << "held at reset";
    StopEvent watch{StopEvent::Kind::Watchpoint, WatchKind::Access, 0x20040010};
    EXPECT_EQ(session.stopReply(watch), "T05awatch:20040010;0f:00010020;");
    session.noteStop({StopEvent::Kind::Interrupt});
    EXPECT_EQ(reply("?"), "T020f:00010020;");
}

TEST_F(GdbSessionTest, BreakpointsAndWatchpointsComeAndGo)
{
    uint32_t decoder = 0;
    ASSERT_TRUE(board.image().symbol("executeSlaveResponse", decoder));
    char z[64];
    std::snprintf(z, sizeof z, "Z0,%x,2", decoder);
    EXPECT_EQ(reply(z), "OK");
    StopEvent stop;
    for (int i = 0; i < 100 && stop.kind == StopEvent::Kind::None; ++i) core.run(false, stop);
    EXPECT_EQ(stop.kind, StopEvent::Kind::Breakpoint);
    EXPECT_EQ(core.reg(15), decoder);
    z[0] = 'z';
    EXPECT_EQ(reply(z), "OK");
    EXPECT_FALSE(core.removeBreakpoint(decoder)) << "already gone";
    for (const char* w : {"Z2,20040010,4", "Z3,20040010,4", "Z4,20040010,1"}) {
        EXPECT_EQ(reply(w), "OK") << w;
        std::string off = w;
        off[0] = 'z';
        EXPECT_EQ(reply(off), "OK") << off;
    }
}

}  // namespace
