// Debugger clients that would wedge boardsim, against the boardsim program: one that sends
// requests and never reads its answers, one that floods while boardsim is told to end, quick
// reconnects that never detach; and what the core cannot take: more breakpoints and
// watchpoints than it has, debugger writes that would set bits in flash.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "firmware/generated/FirmwareImages.h"
#include "sim/boardsim/gdb/RspHex.h"
#include "sim/boardsim/gdb/tests/GdbProcesses.h"
#include "testsupport/BoardsimProcess.h"
#include "testsupport/Files.h"
#include "testsupport/PtyClient.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

namespace {

const Bytes kHandshake = {'H'};
const Bytes kHandshakeAnswer = {0x05, 'H'};

// A read of 8 KB of the NVM block: an answer of 16 KB for each request.
const std::string kBigRead = rspPacket("m20000000,1ff8");

TEST(DebuggerClients, OneThatNeverReadsIsDroppedAndTheCoreRunsOn)
{
    TempFolder dir;
    BoardsimProcess board(dir, {"--gdb", "0"});
    const int port = debuggerPort(board);
    ASSERT_GT(port, 0) << board.errors();
    PtyClient line(board.link());
    ASSERT_EQ(line.exchange(kHandshake, 2), kHandshakeAnswer);

    RawDebugClient raw(port);
    ASSERT_TRUE(raw.ok());
    std::atomic<bool> never{false};
    size_t sent = 0;
    EXPECT_TRUE(raw.sendWithoutReading(kBigRead, 30000, never, &sent))
        << "boardsim kept a client that took none of its answers (" << sent << " bytes sent)";
    // Dropped as after a detach: the core runs and the agent answers.
    EXPECT_EQ(line.exchange(kHandshake, 2, 10000), kHandshakeAnswer) << board.errors();
    EXPECT_NE(board.errors().find("the debugger stopped reading"), std::string::npos)
        << board.errors();
    raw.close();
    // The next debugger is served.
    RawDebugClient next(port);
    next.send(rspPacket("?"));
    EXPECT_EQ(next.receiveUntil("#").substr(0, 5), "+$T05");
    EXPECT_EQ(board.stop(SIGTERM), 0);
}

TEST(DebuggerClients, SigtermEndsBoardsimAtOnceWhileAClientFloodsIt)
{
    TempFolder dir;
    BoardsimProcess board(dir, {"--gdb", "0", "--gdb-wait"});
    const int port = debuggerPort(board);
    ASSERT_GT(port, 0) << board.errors();
    RawDebugClient raw(port);
    ASSERT_TRUE(raw.ok());
    std::atomic<bool> stop{false}, dropped{false};
    std::atomic<size_t> flooded{0};
    std::thread flood([&] {
        // Requests, negative acknowledgements (each asks for the last answer again) and
        // interrupts, for as long as the test lasts or the connection.
        const std::string mix = kBigRead + "-" + kBigRead + "\x03" + "--";
        size_t sent = 0;
        while (!stop && !raw.sendWithoutReading(mix, 200, stop, &sent)) flooded += sent;
        flooded += sent;
        dropped = !stop;
    });
    // SIGTERM once the flood has piled up answers (or was dropped for it).
    for (int i = 0; i < 300 && !dropped && flooded < (64u << 10); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(board.pid(), SIGTERM);
    const std::optional<int> status = board.ended(std::chrono::milliseconds(10000));
    stop = true;
    flood.join();
    EXPECT_EQ(status, std::optional<int>(0)) << "still running 10 s after SIGTERM?\n"
                                             << board.errors();
    EXPECT_FALSE(board.linked()) << "the link is removed";
}

TEST(DebuggerClients, QuickReconnectsWithoutDetachingAreServedAtOnce)
{
    TempFolder dir;
    BoardsimProcess board(dir, {"--gdb", "0"});
    const int port = debuggerPort(board);
    ASSERT_GT(port, 0) << board.errors();
    // Each cycle connects, asks for the stop reason and closes without a detach, every other
    // one before the answer came; the next connects at once and must be answered.
    constexpr int kCycles = 1000;
    constexpr auto kSlow = std::chrono::milliseconds(200);
    int refused = 0, slow = 0;
    for (int i = 0; i < kCycles; ++i) {
        const auto start = std::chrono::steady_clock::now();
        RawDebugClient client(port);
        client.send(rspPacket("?"));
        if (i % 2 == 1) continue;
        const std::string got = client.receiveUntil("#", 5000);
        if (got.rfind("+$T05", 0) != 0)
            ++refused;
        else if (std::chrono::steady_clock::now() - start > kSlow)
            ++slow;
    }
    std::printf("quick reconnect cycles: %d of %d answers refused, %d answered after more than "
                "%lld ms\n",
                refused, kCycles / 2, slow, static_cast<long long>(kSlow.count()));
    RecordProperty("refused", refused);
    RecordProperty("slow", slow);
    EXPECT_EQ(refused, 0);
    // The last one let go, the board runs on.
    PtyClient line(board.link());
    EXPECT_EQ(line.exchange(kHandshake, 2, 10000), kHandshakeAnswer);
    EXPECT_EQ(board.stop(SIGTERM), 0);
}

// Sends a packet, acknowledges the answer and gives its payload.
std::string ask(RawDebugClient& raw, const std::string& payload)
{
    raw.send(rspPacket(payload));
    std::string got = raw.receiveUntil("#");
    const size_t hashAt = got.find('#');
    if (hashAt != std::string::npos && got.size() < hashAt + 3)
        got += raw.receiveCount(hashAt + 3 - got.size());
    raw.send("+");
    const size_t dollar = got.find('$'), hash = got.rfind('#');
    return dollar == std::string::npos || hash == std::string::npos || hash < dollar
               ? "(no answer: " + got + ")"
               : got.substr(dollar + 1, hash - dollar - 1);
}

std::string textOfHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    if (!gdbremote::hexToBytes(hex, bytes)) return "(not hex: " + hex + ")";
    return std::string(bytes.begin(), bytes.end());
}

std::string hexOfText(const std::string& text)
{
    return gdbremote::bytesToHex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(DebuggerClients, BreakpointAndWatchpointLimitsAreKeptAndTold)
{
    TempFolder dir;
    BoardsimProcess board(dir, {"--gdb", "0", "--gdb-wait"});
    const int port = debuggerPort(board);
    ASSERT_GT(port, 0) << board.errors();
    RawDebugClient raw(port);
    ASSERT_TRUE(raw.ok());
    ASSERT_NE(ask(raw, "qSupported:swbreak+;error-message+").find("PacketSize"), std::string::npos);
    char packet[64];
    int breakpoints = 0;
    for (;; ++breakpoints) {
        std::snprintf(packet, sizeof packet, "Z0,%x,2", 0x20000100 + 2 * breakpoints);
        const std::string answer = ask(raw, packet);
        if (answer != "OK") {
            EXPECT_EQ(answer.rfind("E.", 0), 0u) << answer;
            EXPECT_NE(answer.find("64 breakpoints"), std::string::npos) << answer;
            break;
        }
        ASSERT_LT(breakpoints, 1000) << "no limit";
    }
    EXPECT_EQ(breakpoints, 64);
    int watchpoints = 0;
    for (;; ++watchpoints) {
        std::snprintf(packet, sizeof packet, "Z2,%x,4", 0x10000000 + 4 * watchpoints);
        const std::string answer = ask(raw, packet);
        if (answer != "OK") {
            EXPECT_NE(answer.find("16 watchpoints"), std::string::npos) << answer;
            break;
        }
        ASSERT_LT(watchpoints, 1000) << "no limit";
    }
    EXPECT_EQ(watchpoints, 16);
    // One removed makes room for one; the debugger can ask what there is.
    EXPECT_EQ(ask(raw, "z0,20000100,2"), "OK");
    EXPECT_EQ(ask(raw, "Z0,20000400,2"), "OK");
    const std::string limits = textOfHex(ask(raw, "qRcmd," + hexOfText("limits")));
    EXPECT_NE(limits.find("breakpoints: 64 of 64 in use"), std::string::npos) << limits;
    EXPECT_NE(limits.find("watchpoints: 16 of 16 in use"), std::string::npos) << limits;
    EXPECT_EQ(board.stop(SIGTERM), 0);
}

TEST(DebuggerClients, GdbIsToldOfFlashThatOnlyAnEraseSetsAndOfTheLimits)
{
    TempFolder dir;
    BoardsimProcess board(dir, {"--gdb", "0", "--gdb-wait"});
    const int port = debuggerPort(board);
    ASSERT_GT(port, 0) << board.errors();
    const std::string header = gdbHeader(FIRMWARE_IMAGE_LOADER_AGENT_ELF, port);
    // Flash at 0x100 is erased: a word programs, clearing more bits works, setting one does
    // not (gdb ends its batch at the error, and detaches).
    {
        GdbBatch gdb(dir, header + "set {int}0x100 = 0x12345678\necho @@PROGRAMMED\\n\n"
                                   "p/x *(int*)0x100\nset {int}0x100 = 0x12345670\n"
                                   "echo @@CLEARED\\n\np/x *(int*)0x100\necho @@SET\\n\n"
                                   "set {int}0x100 = 0x12345679\n");
        EXPECT_EQ(gdb.finish(), 1) << gdb.output();
        EXPECT_NE(gdb.section("@@PROGRAMMED").find("0x12345678"), std::string::npos)
            << gdb.output();
        EXPECT_NE(gdb.section("@@CLEARED").find("0x12345670"), std::string::npos) << gdb.output();
        EXPECT_NE(gdb.section("@@SET").find("Cannot access memory at address 0x100"),
                  std::string::npos)
            << gdb.output();
        EXPECT_NE(board.errors().find("flash at 0x00000100 holds 0x70: writing 0x79 would set "
                                      "bits, and only an erase sets bits"),
                  std::string::npos)
            << board.errors();
    }
    // The word was left as it was; 65 breakpoints are one too many.
    std::string commands = header + "echo @@WORD\\n\np/x *(int*)0x100\necho @@LIMITS\\n\n"
                                    "monitor limits\n";
    for (int i = 0; i < 65; ++i) {
        char line[48];
        std::snprintf(line, sizeof line, "break *0x%x\n", 0x20000100 + 2 * i);
        commands += line;
    }
    GdbBatch gdb(dir, commands + "echo @@CONTINUE\\n\ncontinue\n");
    EXPECT_EQ(gdb.finish(), 1) << gdb.output();
    EXPECT_NE(gdb.section("@@WORD").find("0x12345670"), std::string::npos) << gdb.output();
    EXPECT_NE(gdb.section("@@LIMITS").find("breakpoints: 0 of 64 in use"), std::string::npos)
        << gdb.output();
    EXPECT_NE(gdb.section("@@CONTINUE").find("Cannot insert breakpoint 65"), std::string::npos)
        << gdb.output();
    EXPECT_NE(board.errors().find("all 64 breakpoints of the core are in use"), std::string::npos)
        << board.errors();
    EXPECT_EQ(board.stop(SIGTERM), 0);
}

}  // namespace
