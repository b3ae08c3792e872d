// The board's core under a debugger, in process: the agent image on the board model with a
// line in memory. Memory through the board's map, device registers read without side
// effects, breakpoints, single steps and watchpoints.
#include <gtest/gtest.h>

#include "firmware/generated/FirmwareImages.h"
#include "protocol/LoaderProtocol.h"
#include "sim/boardsim/gdb/DebugCore.h"

using namespace gdbremote;
using boardsim::Board;

namespace {

using Bytes = std::vector<uint8_t>;

class DebugCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(board.loadImage(FIRMWARE_IMAGE_LOADER_AGENT_ELF, error)) << error;
        ASSERT_TRUE(board.image().symbol("executeSlaveResponse", decoder));
        ASSERT_TRUE(board.image().symbol("glblCmdAddress", cmdAddress));
        core.attach();
    }
    uint32_t symbol(const char* name)
    {
        uint32_t a = 0;
        EXPECT_TRUE(board.image().symbol(name, a)) << name;
        return a;
    }
    // Runs until the core stops for the debugger (at most a few thousand runs).
    StopEvent runToStop()
    {
        StopEvent stop;
        for (int i = 0; i < 5000 && stop.kind == StopEvent::Kind::None; ++i) core.run(false, stop);
        return stop;
    }
    Bytes read(uint32_t address, size_t size)
    {
        Bytes out(size);
        out.resize(core.readMemory(address, out.data(), size));
        return out;
    }
    uint32_t word(uint32_t address)
    {
        Bytes b = read(address, 4);
        return b.size() == 4 ? b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24
                             : 0xDEADBEEF;
    }

    boardsim::MemoryLine line;
    Board board{line};
    DebugCore core{board};
    uint32_t decoder = 0, cmdAddress = 0;
};

TEST_F(DebugCoreTest, MemoryReadsAndWritesFollowTheBoardMap)
{
    struct Case {
        const char* what;
        uint32_t address;
        size_t size;
        size_t readable;
    };
    const std::vector<Case> cases = {
        {"flash array", 0x00FFFFF0, 16, 16},
        {"flash command interface", 0x01000000, 16, 16},
        {"external SRAM, its last bytes and beyond", 0x10FFFFFE, 4, 2},
        {"NVM block", 0x20000000, 64, 64},
        {"UART registers", 0xA1000000, 0x14, 0x14},
        {"unmapped", 0x40000000, 4, 0},
        {"top of the address space", 0xFFFFFFFC, 8, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.address, c.size).size(), c.readable) << c.what;

    EXPECT_EQ(read(0x00000000, 4), Bytes(4, 0xFF)) << "erased flash";
    EXPECT_EQ(word(0x20000000), 0x20100000u) << "the image's initial stack pointer";

    const Bytes data = {1, 2, 3, 4, 5};
    ASSERT_TRUE(core.writeMemory(0x10000001, data.data(), data.size()));
    EXPECT_EQ(Bytes(board.sram() + 1, board.sram() + 6), data);
    EXPECT_FALSE(core.writeMemory(0x10FFFFFE, data.data(), 4)) << "runs into unmapped space";
    EXPECT_EQ(read(0x10FFFFFE, 2), Bytes(2, 0)) << "nothing written of a refused write";
    ASSERT_TRUE(core.writeMemory(0x00001000, data.data(), 4))
        << "the debugger writes the flash array";
    EXPECT_EQ(board.flash().array()[0x1003], 4);
}

TEST_F(DebugCoreTest, FlashTakesADebuggerWriteAsTheDeviceTakesAProgram)
{
    const struct {
        const char* what;
        Bytes data;
        bool taken;
        Bytes after;
    } steps[] = {
        {"erased flash programmed", {0x5A, 0xF0}, true, {0x5A, 0xF0}},
        {"more bits cleared", {0x50, 0x00}, true, {0x50, 0x00}},
        {"the same bytes again", {0x50, 0x00}, true, {0x50, 0x00}},
        {"a bit set in the first byte", {0x51, 0x00}, false, {0x50, 0x00}},
        {"a bit set in the second byte only: nothing written", {0x40, 0x01}, false, {0x50, 0x00}},
    };
    for (const auto& step : steps) {
        std::string why;
        EXPECT_EQ(core.writeMemory(0x2000, step.data.data(), step.data.size(), &why), step.taken)
            << step.what;
        EXPECT_EQ(read(0x2000, 2), step.after) << step.what;
        if (!step.taken) {
            EXPECT_NE(why.find("only an erase sets bits"), std::string::npos) << why;
        }
    }
    std::string why;
    const Bytes setsBit = {0x01};
    EXPECT_FALSE(core.writeMemory(0x2001, setsBit.data(), 1, &why));
    EXPECT_EQ(why, "flash at 0x00002001 holds 0x00: writing 0x01 would set bits, and only an "
                   "erase sets bits (erase its sector first)");
    EXPECT_EQ(board.flash().array()[0x2000], 0x50) << "the device's array is what was written";
}

TEST_F(DebugCoreTest, BreakpointsAndWatchpointsStopAtTheirLimit)
{
    std::string why;
    for (uint32_t i = 0; i < DebugCore::kMaxBreakpoints; ++i)
        ASSERT_TRUE(core.addBreakpoint(0x20000100 + 2 * i, &why)) << i << why;
    EXPECT_TRUE(core.addBreakpoint(0x20000100)) << "one already there";
    EXPECT_FALSE(core.addBreakpoint(0x20001000, &why));
    EXPECT_EQ(why, "all 64 breakpoints of the core are in use");
    EXPECT_TRUE(core.removeBreakpoint(0x20000100));
    EXPECT_TRUE(core.addBreakpoint(0x20001000)) << "room again";
    for (uint32_t i = 0; i < DebugCore::kMaxWatchpoints; ++i)
        ASSERT_TRUE(core.addWatchpoint(WatchKind::Write, 0x10000000 + 4 * i, 4, &why)) << why;
    EXPECT_FALSE(core.addWatchpoint(WatchKind::Read, 0x10001000, 4, &why));
    EXPECT_EQ(why, "all 16 watchpoints of the core are in use");
    core.detach();
    EXPECT_EQ(core.breakpointCount() + core.watchpointCount(), 0u) << "a detach takes them all";
}

TEST_F(DebugCoreTest, DebuggerReadsOfTheUartTakeNothingFromTheLine)
{
    ASSERT_EQ(board.run(), Board::State::Waiting) << "the agent waits for a frame";
    EXPECT_EQ(read(0xA1000008, 1), Bytes{23}) << "CONTROL1: the agent's baud value";
    line.hostWrite({'H'});
    for (int i = 0; i < 10; ++i) read(0xA1000000, 0x14);
    EXPECT_TRUE(line.boardHasUnread()) << "the byte still waits for the firmware";
    EXPECT_EQ(word(0xA1000010) & 0x02u, 0u) << "STATUS: nothing received yet";
    for (int i = 0; i < 10 && line.boardHasUnread(); ++i) board.run();
    board.run();
    EXPECT_EQ(line.hostRead(), Bytes({0x05, 'H'}));
}

TEST_F(DebugCoreTest, BreakpointStopsBeforeItsInstructionAndIsSteppedOff)
{
    ASSERT_TRUE(core.addBreakpoint(decoder));
    ASSERT_EQ(runToStop().kind, StopEvent::Kind::Breakpoint);
    EXPECT_EQ(core.reg(15), decoder);

    StopEvent stop;
    const uint32_t sp = core.reg(13);
    core.run(true, stop);
    EXPECT_EQ(stop.kind, StopEvent::Kind::Step);
    EXPECT_EQ(core.reg(15), decoder + 2) << "one instruction: the 16-bit push";
    EXPECT_EQ(core.reg(13), sp - 20) << "push {r4-r7, lr} done";

    // Continued, the agent waits for input without stopping again; a frame brings it back.
    EXPECT_EQ(core.run(false, stop), Board::State::Waiting);
    EXPECT_EQ(stop.kind, StopEvent::Kind::None);
    line.hostWrite({'H'});
    ASSERT_EQ(runToStop().kind, StopEvent::Kind::Breakpoint);
    EXPECT_EQ(core.reg(15), decoder);
    EXPECT_EQ(line.hostRead(), Bytes({0x05, 'H'}));
    EXPECT_EQ(core.reg(16) & 0x01000000u, 0x01000000u) << "xPSR shows the Thumb state";

    ASSERT_TRUE(core.removeBreakpoint(decoder));
    line.hostWrite({'H'});
    EXPECT_EQ(runToStop().kind, StopEvent::Kind::None) << "no breakpoint left";
    EXPECT_EQ(line.hostRead(), Bytes({0x05, 'H'}));
}

TEST_F(DebugCoreTest, BreakpointInCodeThatRanBeforeIsHit)
{
    // The emulator keeps translated code; a breakpoint set afterwards must still be seen.
    line.hostWrite({'H'});
    for (int i = 0; i < 10 && line.boardHasUnread(); ++i) board.run();
    ASSERT_EQ(line.hostRead(), Bytes({0x05, 'H'}));
    const uint32_t getchar = symbol("uart_getchar");
    ASSERT_TRUE(core.addBreakpoint(getchar));
    line.hostWrite({'H'});
    ASSERT_EQ(runToStop().kind, StopEvent::Kind::Breakpoint);
    EXPECT_EQ(core.reg(15), getchar);
}

TEST_F(DebugCoreTest, WatchpointStopsOnTheStoreWithTheRegistersBeforeIt)
{
    Bytes frame(loader::MAX_FRAME_BYTES);
    const uint8_t data[4] = {0xA0, 0xB0, 0xC0, 0xD0};
    frame.resize(loader::buildFrame(frame.data(), 'W', 0x0A, 0x10000100, data, 4));
    ASSERT_EQ(board.run(), Board::State::Waiting);
    ASSERT_TRUE(core.addWatchpoint(WatchKind::Write, cmdAddress, 4));
    line.hostWrite(frame);

    // The decoder clears glblCmdAddress first, then stores the frame's address.
    StopEvent stop = runToStop();
    ASSERT_EQ(stop.kind, StopEvent::Kind::Watchpoint);
    EXPECT_EQ(stop.watchAddress, cmdAddress);
    EXPECT_EQ(word(cmdAddress), 0u);
    stop = runToStop();
    ASSERT_EQ(stop.kind, StopEvent::Kind::Watchpoint) << "the same store is not reported twice";
    EXPECT_EQ(word(cmdAddress), 0x10000100u);

    // Put back before the store: run again with the old value restored, the instruction at
    // the PC stores the address once more, and nothing else.
    const uint32_t pc = core.reg(15);
    const uint8_t zero[4] = {};
    ASSERT_TRUE(core.writeMemory(cmdAddress, zero, 4));
    ASSERT_TRUE(core.removeWatchpoint(WatchKind::Write, cmdAddress, 4));
    core.run(true, stop);
    EXPECT_EQ(stop.kind, StopEvent::Kind::Step);
    EXPECT_EQ(word(cmdAddress), 0x10000100u);
    EXPECT_NE(core.reg(15), pc);

    EXPECT_EQ(runToStop().kind, StopEvent::Kind::None);
    EXPECT_EQ(line.hostRead(), Bytes({0x05, 'W'}));
    EXPECT_EQ(Bytes(board.sram() + 0x100, board.sram() + 0x104), Bytes({0xD0, 0xC0, 0xB0, 0xA0}))
        << "the word, little-endian";
}

TEST_F(DebugCoreTest, ReadWatchpointSeesAWordLoadThatCoversItsByte)
{
    // Word accesses of the whole word cover a byte watched in its middle.
    ASSERT_TRUE(core.addWatchpoint(WatchKind::Read, cmdAddress + 1, 1));
    ASSERT_EQ(board.run(), Board::State::Waiting);
    Bytes frame(loader::MAX_FRAME_BYTES);
    frame.resize(loader::buildFrame(frame.data(), 'r', 0x0A, 0x10000000, nullptr, 0));
    line.hostWrite(frame);
    StopEvent stop = runToStop();
    ASSERT_EQ(stop.kind, StopEvent::Kind::Watchpoint);
    EXPECT_EQ(stop.watchKind, WatchKind::Read);
    EXPECT_EQ(stop.watchAddress, cmdAddress + 1);
}

}  // namespace
