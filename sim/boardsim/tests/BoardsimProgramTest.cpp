// The boardsim program: its files, signals, command line, idle behaviour and fault report.
#include <gtest/gtest.h>

#include "firmware/generated/FirmwareImages.h"
#include "protocol/LoaderExtensions.h"
#include "protocol/LoaderProtocol.h"
#include "testsupport/BoardsimProcess.h"
#include "testsupport/Files.h"
#include "testsupport/PtyClient.h"
#include "testsupport/Wait.h"

#include <algorithm>
#include <cstring>
#include <thread>

using namespace testsupport;

namespace {

Bytes frame(uint8_t command, uint8_t option, uint32_t address, const Bytes& data = {})
{
    Bytes out(loader::MAX_FRAME_BYTES);
    out.resize(loader::buildFrame(out.data(), command, option, address, data.data(),
                                  static_cast<uint32_t>(data.size())));
    return out;
}

const Bytes ACK_W = {0x05, 'W'};

TEST(BoardsimProgram, FlashFileIsCreatedErasedAndKeepsItsContentsAcrossRuns)
{
    TempFolder dir;
    const std::string flash = dir.File("flash.bin");
    {
        BoardsimProcess board(dir, {"--flash", flash});
        PtyClient client(board.link());
        ASSERT_TRUE(client.ok()) << board.errors();
        EXPECT_EQ(client.exchange(frame('W', 0x2A, 0x1000, {0x11, 0x22, 0x33, 0x44}), 2), ACK_W);
        client.close();
        ASSERT_EQ(board.stop(SIGTERM), 0);
    }
    struct stat st;
    ASSERT_EQ(stat(flash.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0x01000000);
    EXPECT_EQ(ReadBytes(flash, 0xFFC, 12),
              Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x44, 0x33, 0x22, 0x11, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(ReadBytes(flash, 0xFFFFFC, 4), Bytes(4, 0xFF));

    BoardsimProcess again(dir, {"--flash", flash});
    PtyClient client(again.link());
    EXPECT_EQ(client.exchange(frame('r', 0x2A, 0x1000), 8),
              Bytes({0x05, 'r', 0x02, 0x11, 0x22, 0x33, 0x44, 0xAC}));
    client.close();
    EXPECT_EQ(again.stop(SIGINT), 0);
}

TEST(BoardsimProgram, SramDumpIsWrittenWhenInterrupted)
{
    TempFolder dir;
    BoardsimProcess board(dir, {"--sram-dump", dir.File("sram.bin")});
    PtyClient client(board.link());
    ASSERT_TRUE(client.ok()) << board.errors();
    EXPECT_EQ(client.exchange(frame('W', 0x0A, 0x10FFFFFC, {0xDE, 0xAD, 0xBE, 0xEF}), 2), ACK_W);
    client.close();
    ASSERT_EQ(board.stop(SIGINT), 0);
    struct stat st;
    ASSERT_EQ(stat(dir.File("sram.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0x01000000);
    EXPECT_EQ(ReadBytes(dir.File("sram.bin"), 0xFFFFFC, 4), Bytes({0xEF, 0xBE, 0xAD, 0xDE}));
    EXPECT_FALSE(board.linked());  // the link is removed at the end
}

TEST(BoardsimProgram, AnIdleBoardUsesNoHostCpu)
{
    TempFolder dir;
    BoardsimProcess board(dir);
    PtyClient client(board.link());
    ASSERT_EQ(client.exchange({'H'}, 2), Bytes({0x05, 'H'}));
    // Seen idle within 5 s: asleep and (almost) no CPU over a measured 200 ms; a spinning
    // board is never seen so, however long the test waits.
    EXPECT_TRUE(WaitUntil([&] { return board.idleOver(std::chrono::milliseconds(200)); },
                          std::chrono::seconds(5)));
}

TEST(BoardsimProgram, AFaultIsReportedWithPcAndAddressAndTheBoardThenStopsAnswering)
{
    TempFolder dir;
    BoardsimProcess board(dir, {"--image", FIRMWARE_IMAGE_FAULT_TEST_ELF});
    PtyClient client(board.link());
    ASSERT_TRUE(client.ok()) << board.errors();
    // The image writes to an address where nothing is mapped when the frame's first byte comes.
    EXPECT_TRUE(client.exchange(frame('w', 0x0A, 0x50000000, {1, 2, 3, 4}), 2, 300).empty());
    EXPECT_TRUE(client.exchange({'H'}, 2, 300).empty());
    const std::string errors = board.errors();
    EXPECT_NE(errors.find("write to an unmapped address at address 0x50000000, PC 0x2000"),
              std::string::npos)
        << errors;
    EXPECT_EQ(board.stop(SIGTERM), 0);
}

TEST(BoardsimProgram, PacedLineMovesBytesAtTheLineRate)
{
    TempFolder dir;
    BoardsimProcess board(dir, {"--paced"});
    PtyClient client(board.link());
    ASSERT_TRUE(client.ok()) << board.errors();
    Bytes block = frame('W', 0x1E, 0x10000000, Bytes(128, 0x5A));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.exchange(block, 2), ACK_W);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // 135 bytes in and 2 out, 10 bit times each at 57600 baud: at least 23.7 ms.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count(), 137 * 173);
}

TEST(BoardsimProgram, PacedLineFollowsTheSpeedTheAgentProgrammes)
{
    TempFolder dir;
    BoardsimProcess board(dir, {"--paced"});
    PtyClient client(board.link());
    ASSERT_TRUE(client.ok()) << board.errors();
    Bytes request(loader::MAX_CHECKED_FRAME_BYTES);
    request.resize(loader::buildLineSpeedRequest(request.data(), loader::BAUD_VALUE_460800));
    // Answered at 57600 (its last byte still crossing the line when the agent switches).
    EXPECT_EQ(client.exchange(request, 4), Bytes({0x05, 'B', 0x8A, 0x7C}));
    std::this_thread::sleep_for(std::chrono::milliseconds(loader::SPEED_SWITCH_PAUSE_MS));
    ASSERT_TRUE(client.setBaud(460800));  // the host follows, as it must to be understood
    ASSERT_EQ(client.exchange({'H'}, 2), Bytes({0x05, 'H'}));
    const Bytes block = frame('W', 0x1E, 0x10000000, Bytes(128, 0x5A));
    std::vector<long> us;
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(client.exchange(block, 2), ACK_W);
        us.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count());
    }
    std::sort(us.begin(), us.end());
    // 137 bytes at 460800 baud take 2.97 ms; at 57600 the paced line makes every exchange take
    // at least 23.8 ms, so one faster exchange shows the new speed (the others may be held up
    // by a busy machine).
    EXPECT_GE(us.front(), 137 * 21);
    EXPECT_LT(us.front(), 137 * 173) << "no exchange is faster than at 57600";
}

// Runs boardsim to its end with these arguments; its exit status and what it printed.
int runToEnd(const std::vector<std::string>& args, std::string& output)
{
    const ProgramRun run = RunBoardsim(args);
    output = run.output;
    return run.end.code;
}

TEST(BoardsimProgram, ASecondBoardsimOnALinkInUseIsRefusedNamingTheRunningOne)
{
    TempFolder dir;
    BoardsimProcess first(dir);
    ASSERT_TRUE(first.linked()) << first.errors();
    std::string output;
    EXPECT_EQ(runToEnd({"--link", first.link()}, output), 1);
    EXPECT_NE(output.find(first.link() + " is served by a running boardsim (process " +
                          std::to_string(first.pid()) + ")"),
              std::string::npos)
        << output;
    // The first keeps its link and its line.
    PtyClient client(first.link());
    EXPECT_EQ(client.exchange({'H'}, 2), Bytes({0x05, 'H'}));
}

TEST(BoardsimProgram, TheLinkIsRemovedOnEveryWayOut)
{
    const struct {
        int sig;
        int status;  // -1: ended by the signal
    } cases[] = {{SIGINT, 0},   {SIGTERM, 0}, {SIGHUP, 0},  {SIGQUIT, 0},
                 {SIGSEGV, -1}, {SIGBUS, -1}, {SIGABRT, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.sig));
        TempFolder dir;
        BoardsimProcess board(dir);
        ASSERT_TRUE(board.linked()) << board.errors();
        // A board that answers runs its loop, its threads started: a signal that came while
        // it still started them could end it under a thread sanitizer before its own handler.
        {
            PtyClient client(board.link());
            ASSERT_EQ(client.exchange({'H'}, 2), Bytes({0x05, 'H'}));
        }
        EXPECT_EQ(board.stop(c.sig), c.status);
        struct stat st;
        EXPECT_NE(lstat(board.link().c_str(), &st), 0) << "the link is still there";
    }
}

TEST(BoardsimProgram, AFlashFileInUseIsRefusedNamingItsProcess)
{
    TempFolder dir;
    const std::string flash = dir.File("flash.bin");
    BoardsimProcess first(dir, {"--flash", flash});
    ASSERT_TRUE(first.linked()) << first.errors();
    std::string output;
    EXPECT_EQ(runToEnd({"--link", dir.File("com2"), "--flash", flash}, output), 1);
    EXPECT_NE(output.find("the flash file " + flash + " is in use by another program (process " +
                          std::to_string(first.pid()) + ")"),
              std::string::npos)
        << output;
    struct stat st;
    EXPECT_NE(lstat(dir.File("com2").c_str(), &st), 0);
}

TEST(BoardsimProgram, AFlashFileCutShortUnderneathIsReportedNotACrash)
{
    TempFolder dir;
    const std::string flash = dir.File("flash.bin");
    BoardsimProcess board(dir, {"--flash", flash});
    PtyClient client(board.link());
    ASSERT_TRUE(client.ok()) << board.errors();
    ASSERT_EQ(truncate(flash.c_str(), 0), 0);  // another program, ignoring the lock
    // The agent reads flash that is no longer there.
    client.exchange(frame('r', 0x2A, 0x1000), 8, 500);
    EXPECT_EQ(board.stop(SIGTERM), 1);
    EXPECT_NE(board.errors().find("the flash file " + flash + " was cut short by another program"),
              std::string::npos)
        << board.errors();
    EXPECT_FALSE(board.linked());
}

TEST(BoardsimProgram, AHostThatWritesAndNeverReadsDoesNotGrowItsMemory)
{
    TempFolder dir;
    BoardsimProcess board(dir);
    PtyClient client(board.link());
    ASSERT_TRUE(client.ok()) << board.errors();
    ASSERT_EQ(client.exchange({'H'}, 2), Bytes({0x05, 'H'}));
    [[maybe_unused]] const long before = board.residentKiB();
    // Handshakes, each answered with two bytes that nobody reads, for as long as the line
    // takes them (at most 64 MiB, at most 2 s).
    const Bytes burst(64 * 1024, 'H');
    size_t sent = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (sent < (64u << 20) && std::chrono::steady_clock::now() < end) {
        const ssize_t n = client.sendSome(burst, 100);
        if (n > 0) sent += static_cast<size_t>(n);
    }
    // The host is held back by its own writes, after the terminal's buffers and boardsim's
    // bounded queues have filled (before: every byte taken, 16 bytes of memory each).
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, 1u << 20);
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's quarantine keeps freed memory resident
    EXPECT_LT(board.residentKiB() - before, 8 * 1024) << sent << " bytes sent";
#endif
    // Nor does it spin while the host's bytes wait (the UART polled a terminal for input it
    // would not take). On a busy machine (a sanitizer build, every core taken) boardsim may
    // still be working through what it took when the host stops: it is to be seen idle within
    // five seconds.
    EXPECT_TRUE(WaitUntil([&] { return board.idleOver(std::chrono::milliseconds(200)); },
                          std::chrono::seconds(5)));
}

TEST(BoardsimProgram, AStaleLinkIsReplaced)
{
    TempFolder dir;
    ASSERT_EQ(symlink("/nonexistent/pts", dir.File("com1").c_str()), 0);
    BoardsimProcess board(dir);
    PtyClient client(board.link());
    ASSERT_TRUE(client.ok()) << board.errors();
    EXPECT_EQ(client.exchange({'H'}, 2), Bytes({0x05, 'H'}));
}

}  // namespace
