// romlift-cli after and during interruptions, against the loader agent in boardsim: a connect
// right after an erase that another program left running, commands the board's memory map
// refuses before anything is sent, and Ctrl-C in the middle of a load or a read (the real
// program, signalled as a terminal would).
#include <gtest/gtest.h>

#include <cstdio>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "hostloader/engine/LoaderEngine.h"
#include "platform/PosixSerial.h"
#include "protocol/LoaderProtocol.h"
#include "testsupport/BoardsimProcess.h"
#include "testsupport/CliFixture.h"
#include "testsupport/Files.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/PtyClient.h"
#include "testsupport/Wait.h"

using namespace testsupport;

using Bytes = std::vector<uint8_t>;

namespace {

class Silent : public romlift::LoaderEvents {
public:
    void OnStatus(const std::string&) override {}
    void OnProgress(romlift::LoaderPhase, uint32_t, const std::string&) override {}
    void OnAlert(const std::string&, const std::string&) override {}
};

class CliResume : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(board.linked()) << board.errors(); }

    CliRun Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--port", board.link()});
        return RunCliCaptured(args);
    }
    // Another program starts an erase of the whole flash and goes away after its first
    // progress answer: the agent carries on erasing and answering.
    void LeaveAnEraseRunning()
    {
        testsupport::PtyClient other(board.link());
        ASSERT_TRUE(other.ok());
        uint8_t frame[loader::MAX_FRAME_BYTES];
        const size_t n = loader::buildEraseRange(frame, true, 0, loader::CHIP_SPAN_BYTES);
        const Bytes first = other.exchange(Bytes(frame, frame + n), 2);
        ASSERT_EQ(first, (Bytes{loader::ACK, 'e'}));
    }

    TempFolder dir;
    testsupport::BoardsimProcess board{dir, {"--flash", dir.File("flash.bin")}};
    WorkingFolder work;
};

// The window's one handshake reads the erase's answers as its own, and its wake-up of the
// agent (burst, quiet line, handshake) then connects; romlift-cli waits for the line to go
// quiet first and connects.
TEST_F(CliResume, ConnectAfterAnInterruptedErase)
{
    LeaveAnEraseRunning();
    {
        platform::PosixSerialSystem serials("./Romlift.ini");
        Silent silent;
        romlift::LoaderEngine window(serials, silent);
        window.m_serial.m_strPortName = board.link();
        EXPECT_TRUE(window.Connect().Ok());
        EXPECT_TRUE(window.RestoreLine().Ok());
    }
    const CliRun run = Run({"--flash", "read", "--base", "0", "--length", "64", "top.bin"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes("top.bin", 0, 100), Bytes(64, 0xFF));

    // Straight after an erase that nobody waited for, and again with nothing left running.
    LeaveAnEraseRunning();
    EXPECT_EQ(Run({"--flash", "read", "--base", "0", "--length", "8", "a.bin"}).status, 0);
    EXPECT_EQ(Run({"--flash", "read", "--base", "0", "--length", "8", "b.bin"}).status, 0);
}

// What the map refuses never reaches the board: the agent keeps running, and its SRAM holds
// what was there.
TEST_F(CliResume, RefusedRegionsLeaveTheAgentRunning)
{
    const Bytes before(256, 0xA5);
    const std::string kept = work.WriteFile("kept.bin", before);
    ASSERT_EQ(Run({"--sram", "load", "--base", "10000000", kept}).status, 0);
    const std::string image = work.WriteFile("image.bin", Bytes(256, 0x5A));
    const std::string elf =
        work.WriteFile("agent-block.elf", ElfImage({{0x20000000, Bytes(256, 0)}}));
    const std::vector<std::vector<std::string>> refused = {
        {"--sram", "load", elf},
        {"--sram", "load", "--base", "20000000", image},
        {"--sram", "load", "--base", "10FFFF80", image},
        {"--sram", "read", "--base", "A8000000", "--length", "4", "x.bin"},
        {"--sram", "read", "--base", "20000000", "--length", "4", "x.bin"},
    };
    for (const auto& args : refused) {
        const CliRun run = Run(args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("nothing sent (--force sends it anyway)"), std::string::npos)
            << run.err;
    }
    const CliRun run = Run({"--sram", "read", "--base", "10000000", "--length", "256", "a.bin"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes("a.bin", 0, 300), before);
}

// The real program, its stderr in a file, stopped with SIGINT once `started` shows there.
struct Interrupted {
    int status = -1;
    std::string err;
};

Interrupted InterruptWhenShown(std::vector<std::string> args, const std::string& started)
{
    args.insert(args.begin(), ROMLIFT_CLI_PROGRAM);
    ChildSetup setup;
    setup.err = "stderr.txt";
    ChildProcess program(args, setup);
    Interrupted result;
    WaitUntil([&] { return ReadText("stderr.txt").find(started) != std::string::npos; },
              std::chrono::seconds(30));
    result.status = program.Stop(SIGINT).ShellStatus();
    result.err = ReadText("stderr.txt");
    return result;
}

TEST_F(CliResume, CtrlCStopsALoadAndSaysWhatWasDone)
{
    const std::string image = work.WriteFile("big.bin", Bytes(1 << 20, 0x33));
    const Interrupted run = InterruptWhenShown(
        {"--port", board.link(), "--sram", "load", "--base", "10000000", image}, "Load 1%");
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_NE(run.err.find("romlift-cli: interrupted during load at "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(" of 1048576 bytes done: Load Stopped at 0x"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(": Memory Incomplete"), std::string::npos) << run.err;
    // One count of what was done: the bytes and the share are those below the stop address.
    unsigned percent = 0, stoppedAt = 0;
    unsigned long long done = 0;
    const size_t at = run.err.find("interrupted during load at ");
    ASSERT_NE(at, std::string::npos) << run.err;
    ASSERT_EQ(std::sscanf(run.err.c_str() + at,
                          "interrupted during load at %u%%: %llu of 1048576 bytes done: Load "
                          "Stopped at 0x%X",
                          &percent, &done, &stoppedAt),
              3)
        << run.err;
    EXPECT_EQ(done, stoppedAt - 0x10000000ull) << run.err;
    EXPECT_EQ(percent, done * 100 / 1048576) << run.err;
    // The board was left between two frames: the next command goes straight on.
    EXPECT_EQ(Run({"--sram", "read", "--base", "10000000", "--length", "4", "w.bin"}).status, 0);
    EXPECT_EQ(ReadBytes("w.bin", 0, 8), Bytes(4, 0x33));
}

TEST_F(CliResume, CtrlCDuringAReadKeepsTheFileThatWasThere)
{
    const std::string keep = work.WriteFile("keep.bin", Bytes{'o', 'l', 'd'});
    const Interrupted run = InterruptWhenShown(
        {"--port", board.link(), "--sram", "read", "--base", "10000000", "--length", "1M", keep},
        "Read ");
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_NE(run.err.find("romlift-cli: interrupted during read at "), std::string::npos)
        << run.err;
    EXPECT_EQ(ReadBytes(keep, 0, 10), (Bytes{'o', 'l', 'd'}));
    // No temporary file is left beside it (keep.bin.tmp...).
    for (const std::string& name : work.Entries())
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

}  // namespace
