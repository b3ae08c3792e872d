// Checked mode on the agent with the extensions: the request, every frame and answer with its
// CRC-16, and damaged frames (the fault patterns the 8-bit sum lets through) refused before
// any memory access.
#include "firmware/tests/AgentBoard.h"

#include <cstring>

using namespace fwtest;

namespace {

constexpr uint32_t S = boardsim::kSramBase;

Bytes checkedBlock(bool flash, uint32_t address, uint8_t seed)
{
    uint8_t data[128];
    for (int i = 0; i < 128; ++i) data[i] = static_cast<uint8_t>(seed + 3 * i);
    Bytes out(loader::MAX_CHECKED_FRAME_BYTES);
    out.resize(loader::buildCheckedWriteBlock(out.data(), flash, address, data));
    return out;
}

const Bytes CHECKED_H = {0x48, 0x28, 0x3C};
const Bytes ANSWER_H = {0x05, 0x48, 0x2B, 0x36};
// A checked 'W' echoes the load block it wrote: option byte and address.
Bytes answerW(bool flash, uint32_t address)
{
    uint8_t out[loader::MAX_CHECKED_ANSWER_BYTES];
    return Bytes(out,
                 out + loader::buildWriteEcho(out, loader::commandOption(flash, 128, 4), address));
}

class AgentChecked : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(agent.loaded);
        ASSERT_EQ(hexText(agent.exchange(hex("4B 01 DC 18"))), "05 4B 1B 55");
    }
    // What the host does after a NACK: checked handshakes until one is answered (a first one
    // may complete a stray 'H' left in the rest of a refused frame).
    bool resynchronised()
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            Bytes answer = agent.exchange(CHECKED_H);
            if (answer.size() >= 4 && Bytes(answer.end() - 4, answer.end()) == ANSWER_H)
                return true;
        }
        return false;
    }
    AgentBoard agent;
};

TEST_F(AgentChecked, EveryFrameAndAnswerCarriesItsCrc)
{
    EXPECT_EQ(hexText(agent.exchange(CHECKED_H)), hexText(ANSWER_H));
    EXPECT_EQ(hexText(agent.exchange(checkedBlock(false, S + 0x100, 7))),
              hexText(answerW(false, S + 0x100)));
    EXPECT_EQ(*agent.sram(S + 0x100), 7);  // the image's bytes in file order
    // An erase range: progress record and 'E', each followed by its CRC.
    Bytes erase(loader::MAX_CHECKED_FRAME_BYTES);
    erase.resize(loader::buildCheckedEraseRange(erase.data(), true, 0, 0x40000));
    EXPECT_EQ(
        hexText(agent.exchange(erase)),
        hexText(concat({withCrc(record('e', 0x2A, 0, 0x40000, 0, 0)), withCrc({0x05, 'E'})})));
    // A verify failure carries its record and the CRC.
    Bytes verify(loader::MAX_CHECKED_FRAME_BYTES);
    verify.resize(loader::buildCheckedFrame(verify.data(), 'R', option(false, 4, 4), S + 0x100,
                                            items({0x11111111}, 4).data(), 4));
    const uint32_t found = 7 | (10u << 8) | (13u << 16) | (16u << 24);
    EXPECT_EQ(hexText(agent.exchange(verify)),
              hexText(withCrc(record('v', 0x0A, S + 0x100, 0x11111111, found, 0))));
}

TEST_F(AgentChecked, PlainFramesAreNoLongerAccepted)
{
    // A plain 'H' is the start of a checked one: alone, it is refused once the line has been
    // idle for the frame idle limit; with two more bytes, it fails its CRC. The plain write
    // block fails its CRC too.
    EXPECT_EQ(hexText(agent.exchange({'H'})), "A1");
    EXPECT_EQ(hexText(agent.exchange({'H', 0x00, 0x00})), "A1");
    Bytes plain = frame('W', option(false, 4, 4), S, items({0x01020304}, 4));
    EXPECT_EQ(agent.exchange(plain), Bytes(plain.size(), 0xA1));
    EXPECT_EQ(*agent.sram(S), 0x00);
    // While resynchronising only a checked handshake counts.
    EXPECT_EQ(hexText(agent.exchange({0x48, 0x28, 0x3D})), "A1");
    EXPECT_EQ(hexText(agent.exchange(CHECKED_H)), hexText(ANSWER_H));
    // Back to plain mode, where the plain frames are exactly as without the extensions.
    EXPECT_EQ(hexText(agent.exchange(hex("4B 00 CC 39"))), "05 4B 1B 55");
    EXPECT_EQ(hexText(agent.exchange({'H'})), "05 48");
    EXPECT_EQ(hexText(agent.exchange(plain)), "05 57");
}

TEST_F(AgentChecked, DamagedFramesAreRefusedBeforeAnyMemoryAccess)
{
    const Bytes good = checkedBlock(true, 0x1000, 0x40);
    auto changed = [&](size_t at, int delta) {
        Bytes b = good;
        b[at] = static_cast<uint8_t>(b[at] + delta);
        return b;
    };
    struct Case {
        const char* what;
        Bytes sent;
    } cases[] = {
        {"W turned into e",
         [&] {
             Bytes b = good;
             b[0] = 'e';
             return b;
         }()},
        {"W turned into R",
         [&] {
             Bytes b = good;
             b[0] = 'R';
             return b;
         }()},
        {"address byte", changed(3, 0x10)},
        {"two compensating data bytes",
         [&] {
             Bytes b = changed(20, 1);
             b[21] -= 1;
             return b;
         }()},
        {"one duplicated byte",
         [&] {
             Bytes b = good;
             b.insert(b.begin() + 40, b[40]);
             return b;
         }()},
        {"one lost byte, then the next frame",
         [&] {
             Bytes b = good;
             b.erase(b.begin() + 40);
             return concat({b, CHECKED_H});
         }()},
        {"CRC byte", changed(good.size() - 1, 1)},
    };
    agent.board.machine().setRecording(true);
    for (const Case& c : cases) {
        agent.board.machine().clearAccesses();
        Bytes answer = agent.exchange(c.sent);
        ASSERT_FALSE(answer.empty()) << c.what;
        EXPECT_EQ(answer[0], 0xA1) << c.what;
        for (size_t i = 0; i + 1 < answer.size(); ++i)
            EXPECT_NE(answer[i], 0x05) << c.what << " at " << i;
        EXPECT_TRUE(agent.board.machine().accessesIn(0, 0x01001000).empty()) << c.what;
        EXPECT_TRUE(resynchronised()) << c.what;
    }
    EXPECT_EQ(agent.board.flash().programs(), 0u);
    EXPECT_EQ(agent.board.flash().sectorErases(), 0u);
    // Single changes at every position are all caught.
    for (size_t at = 0; at < good.size(); ++at) {
        Bytes answer = agent.exchange(changed(at, 0x01));
        ASSERT_FALSE(answer.empty()) << at;
        ASSERT_EQ(answer[0], 0xA1) << at;
        ASSERT_TRUE(resynchronised()) << at;
    }
    EXPECT_EQ(agent.board.flash().programs(), 0u);
    EXPECT_EQ(hexText(agent.exchange(good)), hexText(answerW(true, 0x1000)));
    EXPECT_EQ(agent.board.flash().programs(), 32u);
}

TEST_F(AgentChecked, WriteTurnedIntoEraseOnTheFifthBlockErasesNothing)
{
    std::vector<Bytes> blocks;
    for (uint32_t k = 0; k < 6; ++k)
        blocks.push_back(checkedBlock(true, 0x20000 + 128 * k, uint8_t(k)));
    blocks[4][0] = 'e';
    for (uint32_t k = 0; k < 6; ++k) {
        Bytes answer = agent.exchange(blocks[k]);
        if (k == 4) {
            ASSERT_FALSE(answer.empty());
            EXPECT_EQ(answer[0], 0xA1);
            EXPECT_TRUE(resynchronised());
        } else {
            EXPECT_EQ(hexText(answer), hexText(answerW(true, 0x20000 + 128 * k))) << k;
        }
    }
    EXPECT_EQ(agent.board.flash().sectorErases(), 0u);
    EXPECT_EQ(agent.flash(0x20000 + 128 * 4)[0], 0xFF);  // the damaged block was not written
    EXPECT_EQ(agent.flash(0x20000 + 128 * 5)[3], 5 + 3 * 3);
}

TEST_F(AgentChecked, TheRequestIsRefusedForAnUnknownModeAndWithoutItsCrc)
{
    EXPECT_EQ(hexText(agent.exchange(withCrc({'K', 0x02}))), "05 46 CA F8");
    EXPECT_EQ(hexText(agent.exchange(CHECKED_H)), hexText(ANSWER_H));  // still checked
    EXPECT_EQ(hexText(agent.exchange(hex("4B 00 CC 38"))), "A1");
    EXPECT_EQ(hexText(agent.exchange(CHECKED_H)), hexText(ANSWER_H));
}

TEST(AgentWithoutExtensions, AnswersEachExtensionFrameWithNackAndResynchronises)
{
    AgentBoard agent(kPlainAgentImage);
    ASSERT_TRUE(agent.loaded);
    uint8_t buffer[loader::MAX_CHECKED_FRAME_BYTES];
    const Bytes requests[] = {
        Bytes(buffer, buffer + loader::buildCheckedModeRequest(buffer, true)),
        Bytes(buffer, buffer + loader::buildLineSpeedRequest(buffer, loader::BAUD_VALUE_460800)),
        Bytes(buffer, buffer + loader::buildRegionChecksumRequest(buffer, false, S, S + 0x100)),
    };
    for (const Bytes& r : requests) {
        EXPECT_EQ(agent.exchange(r), Bytes(r.size(), 0xA1)) << hexText(r);
        EXPECT_EQ(hexText(agent.exchange({'H'})), "05 48");
    }
    EXPECT_EQ(agent.baudValue(), loader::BAUD_VALUE_57600);
    EXPECT_EQ(hexText(agent.exchange(frame('W', option(false, 4, 4), S, items({1}, 4)))), "05 57");
}

}  // namespace
