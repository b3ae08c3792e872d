// A real gdb-multiarch against boardsim --gdb: the agent image debugged while frames come in
// on its pseudo-terminal, a fault of a test image, and malformed packets on a raw socket.
#include <gtest/gtest.h>

#include <cctype>

#include "firmware/generated/FirmwareImages.h"
#include "protocol/LoaderProtocol.h"
#include "sim/boardsim/gdb/tests/GdbProcesses.h"
#include "testsupport/BoardsimProcess.h"
#include "testsupport/Files.h"
#include "testsupport/PtyClient.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

namespace {

Bytes frame(uint8_t command, uint8_t option, uint32_t address, const Bytes& data = {})
{
    Bytes out(loader::MAX_FRAME_BYTES);
    out.resize(loader::buildFrame(out.data(), command, option, address, data.data(),
                                  static_cast<uint32_t>(data.size())));
    return out;
}

const Bytes kHandshake = {'H'};
const Bytes kHandshakeAnswer = {0x05, 'H'};

// The value gdb printed for the first "$N = VALUE" after marker.
std::string printed(const GdbBatch& gdb, const std::string& marker)
{
    const std::string text = gdb.section(marker);
    for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + 1)) {
        size_t end = at + 1;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (end == at + 1 || text.compare(end, 3, " = ") != 0) continue;
        size_t value = end + 3, stop = text.find_first_of(" \n", value);
        return text.substr(value, stop == std::string::npos ? std::string::npos : stop - value);
    }
    return "";
}

// The address gdb gave for its breakpoint 1 ("Breakpoint 1 at 0x...: file ...").
std::string breakpointAddress(const std::string& out)
{
    const std::string key = "Breakpoint 1 at ";
    size_t at = out.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return out.substr(at, out.find(':', at) - at);
}

TEST(GdbSession, AgentStopsAtTheDecoderWhileFramesArriveAndRunsOnAfterDetach)
{
    TempFolder dir;
    BoardsimProcess board(dir, {"--gdb", "0", "--gdb-wait"});
    const int port = debuggerPort(board);
    ASSERT_GT(port, 0) << board.errors();
    PtyClient line(board.link());
    ASSERT_TRUE(line.ok());

    GdbBatch gdb(dir, gdbHeader(FIRMWARE_IMAGE_LOADER_AGENT_ELF, port) +
                          "break executeSlaveResponse\n"
                          "continue\n"
                          "echo @@FIRST\\n\n"
                          "continue\n"
                          "echo @@SECOND\\n\n"
                          "p/x $pc\n"
                          "echo @@COMMAND\\n\n"
                          "p glblCmdCommand\n"
                          "echo @@LR\\n\n"
                          "info symbol $lr\n"
                          "delete\n"
                          "watch glblCmdAddress\n"
                          "continue\n"
                          "echo @@WATCH\\n\n"
                          "p/x $pc\n"
                          "stepi\n"
                          "echo @@STEP\\n\n"
                          "p/x $pc\n"
                          "delete\n"
                          "detach\n"
                          "echo @@DETACHED\\n\n");
    // First stop: the agent's first call of the decoder, before any frame.
    ASSERT_TRUE(gdb.waitFor("@@FIRST")) << gdb.output();
    EXPECT_NE(gdb.output().find("Breakpoint 1, executeSlaveResponse ()"), std::string::npos)
        << gdb.output();

    // The handshake goes in while the core runs on; it is answered, and the decoder is called
    // again for the next frame.
    line.send(kHandshake);
    EXPECT_EQ(line.receive(2, 10000), kHandshakeAnswer);
    ASSERT_TRUE(gdb.waitFor("@@COMMAND")) << gdb.output();
    const std::string bp = breakpointAddress(gdb.output());
    ASSERT_EQ(bp.rfind("0x", 0), 0u) << gdb.output();
    EXPECT_EQ(printed(gdb, "@@SECOND"), bp) << "the PC stands on the breakpoint";
    ASSERT_TRUE(gdb.waitFor("@@LR"));
    EXPECT_EQ(printed(gdb, "@@COMMAND"), "72") << "glblCmdCommand holds the handshake's 'H'";

    // A write frame puts its address into glblCmdAddress: the watchpoint stops the core in the
    // middle of the frame, and its answer comes only after the detach.
    const Bytes write = frame('W', 0x0A, 0x10000100, {0xA0, 0xB0, 0xC0, 0xD0});
    ASSERT_TRUE(gdb.waitFor("Hardware watchpoint 2: glblCmdAddress")) << gdb.output();
    line.send(write);
    ASSERT_TRUE(gdb.waitFor("@@DETACHED")) << gdb.output();
    EXPECT_NE(gdb.section("@@LR").find("main"), std::string::npos)
        << "called from main: " << gdb.output();
    const std::string watch = gdb.output().substr(gdb.output().find("@@SECOND"));
    EXPECT_NE(watch.find("Old value = 0"), std::string::npos) << watch;
    EXPECT_NE(watch.find("New value = 268435712"), std::string::npos) << watch;
    const std::string atWatch = printed(gdb, "@@WATCH"), afterStep = printed(gdb, "@@STEP");
    EXPECT_FALSE(atWatch.empty());
    EXPECT_NE(afterStep, atWatch) << "stepi moved the PC";
    EXPECT_EQ(gdb.finish(), 0) << gdb.output();

    // Let go, the board finishes the frame and keeps answering.
    EXPECT_EQ(line.receive(2, 10000), Bytes({0x05, 'W'}));
    EXPECT_EQ(line.exchange(kHandshake, 2), kHandshakeAnswer);
    EXPECT_EQ(board.stop(SIGTERM), 0);
}

TEST(GdbSession, FaultOfTheFirmwareReachesTheDebuggerWithItsPcAndCallStack)
{
    TempFolder dir;
    BoardsimProcess board(dir,
                          {"--image", FIRMWARE_IMAGE_PEEK_TEST_ELF, "--gdb", "0", "--gdb-wait"});
    const int port = debuggerPort(board);
    ASSERT_GT(port, 0) << board.errors();
    PtyClient line(board.link());
    ASSERT_TRUE(line.ok());

    GdbBatch gdb(dir, gdbHeader(FIRMWARE_IMAGE_PEEK_TEST_ELF, port) + "continue\n"
                                                                      "echo @@FAULT\\n\n"
                                                                      "info symbol $pc\n"
                                                                      "x/i $pc\n"
                                                                      "bt\n"
                                                                      "echo @@END\\n\n"
                                                                      "kill\n");
    // A word of the NVM block reads back; then a frame naming an unmapped address.
    EXPECT_EQ(line.exchange({'P', 0x00, 0x00, 0x00, 0x20}, 4, 10000).size(), 4u);
    line.send({'P', 0x00, 0x00, 0x00, 0x40});
    ASSERT_TRUE(gdb.waitFor("@@END")) << gdb.output();
    const std::string fault = gdb.section("@@FAULT");
    EXPECT_NE(gdb.output().find("Program received signal SIGSEGV"), std::string::npos)
        << gdb.output();
    EXPECT_NE(fault.find("readWordAt in section .text"), std::string::npos)
        << "PC on the faulting load: " << fault;
    EXPECT_NE(fault.find("ldr"), std::string::npos) << fault;
    EXPECT_NE(fault.find("in main ()"), std::string::npos) << fault;
    gdb.finish();
    EXPECT_NE(board.errors().find("read of an unmapped address at address 0x40000000"),
              std::string::npos)
        << board.errors();
}

TEST(GdbSession, CtrlCStopsACoreWaitingForTheLineAndOneThatSpins)
{
    TempFolder dir;
    BoardsimProcess board(dir, {"--gdb", "0"});
    const int port = debuggerPort(board);
    ASSERT_GT(port, 0) << board.errors();
    PtyClient line(board.link());
    ASSERT_TRUE(line.ok());
    ASSERT_EQ(line.exchange(kHandshake, 2), kHandshakeAnswer) << "runs before a debugger comes";

    // gdb tells what it sends (debug remote): Ctrl-C comes once the core runs.
    GdbBatch gdb(dir, gdbHeader(FIRMWARE_IMAGE_LOADER_AGENT_ELF, port) +
                          "echo @@ATTACHED\\n\n"
                          "set debug remote 1\n"
                          "continue\n"
                          "set debug remote 0\n"
                          "echo @@WAITING\\n\n"
                          "info symbol $pc\n"
                          "set $pc = Default_Handler\n"
                          "echo @@SPIN\\n\n"
                          "set debug remote 1\n"
                          "continue\n"
                          "set debug remote 0\n"
                          "echo @@END\\n\n"
                          "kill\n");
    const std::string resumed = "Sending packet: $vCont;c";
    ASSERT_TRUE(gdb.waitFor(resumed, 20000, "@@ATTACHED")) << gdb.output();
    gdb.interrupt();
    ASSERT_TRUE(gdb.waitFor(resumed, 20000, "@@SPIN")) << gdb.output();
    gdb.interrupt();
    ASSERT_TRUE(gdb.waitFor("@@END")) << gdb.output();
    const std::string out = gdb.output();
    EXPECT_NE(gdb.section("@@ATTACHED").find("received signal SIGINT"), std::string::npos) << out;
    EXPECT_NE(gdb.section("@@WAITING").find("uart_getchar"), std::string::npos)
        << "polls the UART: " << out;
    EXPECT_NE(gdb.section("@@SPIN").find("received signal SIGINT"), std::string::npos) << out;
    EXPECT_NE(gdb.section("@@SPIN").find("Default_Handler () at"), std::string::npos)
        << "stopped in the loop: " << out;
    gdb.finish();
    // kill ends boardsim as SIGTERM would.
    const std::optional<int> status = board.ended(std::chrono::seconds(10));
    ASSERT_TRUE(status) << "boardsim ended";
    EXPECT_EQ(*status, 0) << board.errors();
}

// boardsim run to its end with these arguments: exit status and what it printed.
int runBoardsim(const TempFolder& dir, std::vector<std::string> args, std::string& errors)
{
    args.insert(args.begin(), {"--link", dir.File("com1")});
    const ProgramRun run = RunBoardsim(args);
    errors = run.output;
    return run.end.code;
}

TEST(GdbSession, CommandLineRefusesBadPortsAndAPortInUse)
{
    TempFolder dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"--gdb", "65536"}, 2, "--gdb needs a port number from 0 to 65535, not 65536"},
        {{"--gdb", "12ab"}, 2, "--gdb needs a port number from 0 to 65535, not 12ab"},
        {{"--gdb"}, 2, "--gdb needs a value"},
        {{"--gdb-wait"}, 2, "--gdb-wait needs --gdb PORT"},
    };
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_EQ(runBoardsim(dir, c.args, errors), c.status) << c.message;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
    // A port another program holds.
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t len = sizeof addr;
    getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string port = std::to_string(ntohs(addr.sin_port));
    std::string errors;
    EXPECT_EQ(runBoardsim(dir, {"--gdb", port}, errors), 1);
    EXPECT_NE(errors.find("debugger port 127.0.0.1:" + port + ": Address already in use"),
              std::string::npos)
        << errors;
    close(holder);
}

TEST(GdbSession, MalformedAndTruncatedPacketsAreAnsweredOrDroppedAndTheBoardCarriesOn)
{
    TempFolder dir;
    BoardsimProcess board(dir, {"--gdb", "0"});
    const int port = debuggerPort(board);
    ASSERT_GT(port, 0) << board.errors();
    PtyClient line(board.link());
    ASSERT_TRUE(line.ok());
    {
        RawDebugClient raw(port);
        ASSERT_TRUE(raw.ok());
        struct Case {
            const char* what;
            std::string sent;
            std::string answer;  // what comes back first
        };
        const std::vector<Case> cases = {
            {"wrong checksum", "$g#00", "-"},
            {"checksum not hex", "$g#zz", "-"},
            {"repeat with nothing before it", rspPacket("*!"), "-"},
            {"escape at the end", rspPacket("m0}"), "-"},
            {"too long", "$" + std::string(20000, 'a') + "#00", "-"},
            {"checksum cut short by the next packet", "$g#0" + rspPacket("?"), "-+$T05"},
            {"unknown command", rspPacket("jxyz"), "+$#00"},
            {"memory at an unmapped address", rspPacket("m40000000,4"), "+$E01#a6"},
            {"address not hex", rspPacket("mzz,4"), "+$E01#a6"},
            {"register out of range", rspPacket("p11"), "+$E01#a6"},
            {"breakpoint without an address", rspPacket("Z0"), "+$E01#a6"},
            {"stray bytes, then the stop reason", std::string("\x01xyz+", 5) + rspPacket("?"),
             "+$T05"},
        };
        for (const Case& c : cases) {
            raw.send(c.sent);
            std::string got = raw.receiveUntil(c.answer.back() == '-' ? "-" : "#");
            const size_t hash = got.find('#');
            if (hash != std::string::npos && got.size() < hash + 3)
                got += raw.receiveCount(hash + 3 - got.size());
            EXPECT_EQ(got.substr(0, c.answer.size()), c.answer) << c.what << ": " << got;
            raw.send("+");
        }
        // Half a packet, then the connection closes.
        raw.send("$m20000000,");
    }
    // The debugger that went away let the core run on: the agent answers.
    EXPECT_EQ(line.exchange(kHandshake, 2, 10000), kHandshakeAnswer);
    EXPECT_EQ(board.stop(SIGTERM), 0);
}

}  // namespace
