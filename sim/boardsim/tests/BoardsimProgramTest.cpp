// The boardsim program: its files, signals, command line, idle behaviour and fault report.
#include <gtest/gtest.h>

#include "BoardsimProcess.h"
#include "FirmwareImages.h"
#include "LoaderProtocol.h"

using namespace e2e;

namespace {

Bytes frame(uint8_t command, uint8_t option, uint32_t address, const Bytes &data = {}) {
    Bytes out(loader::MAX_FRAME_BYTES);
    out.resize(loader::buildFrame(out.data(), command, option, address, data.data(),
                                  static_cast<uint32_t>(data.size())));
    return out;
}

const Bytes ACK_W = {0x05, 'W'};

TEST(BoardsimProgram, FlashFileIsCreatedErasedAndKeepsItsContentsAcrossRuns) {
    TempDir dir;
    const std::string flash = dir.file("flash.bin");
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
    EXPECT_EQ(readBytes(flash, 0xFFC, 12), Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x44, 0x33, 0x22, 0x11, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(readBytes(flash, 0xFFFFFC, 4), Bytes(4, 0xFF));

    BoardsimProcess again(dir, {"--flash", flash});
    PtyClient client(again.link());
    EXPECT_EQ(client.exchange(frame('r', 0x2A, 0x1000), 8), Bytes({0x05, 'r', 0x02, 0x11, 0x22, 0x33, 0x44, 0xAC}));
    client.close();
    EXPECT_EQ(again.stop(SIGINT), 0);
}

TEST(BoardsimProgram, SramDumpIsWrittenWhenInterrupted) {
    TempDir dir;
    BoardsimProcess board(dir, {"--sram-dump", dir.file("sram.bin")});
    PtyClient client(board.link());
    ASSERT_TRUE(client.ok()) << board.errors();
    EXPECT_EQ(client.exchange(frame('W', 0x0A, 0x10FFFFFC, {0xDE, 0xAD, 0xBE, 0xEF}), 2), ACK_W);
    client.close();
    ASSERT_EQ(board.stop(SIGINT), 0);
    struct stat st;
    ASSERT_EQ(stat(dir.file("sram.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0x01000000);
    EXPECT_EQ(readBytes(dir.file("sram.bin"), 0xFFFFFC, 4), Bytes({0xEF, 0xBE, 0xAD, 0xDE}));
    EXPECT_FALSE(board.linked());  // the link is removed at the end
}

TEST(BoardsimProgram, AnIdleBoardUsesNoHostCpu) {
    TempDir dir;
    BoardsimProcess board(dir);
    PtyClient client(board.link());
    ASSERT_EQ(client.exchange({'H'}, 2), Bytes({0x05, 'H'}));
    const long before = board.cpuTicks();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // A spinning board would use about 50 ticks (at 100 ticks a second) here.
    EXPECT_LE(board.cpuTicks() - before, 3);
}

TEST(BoardsimProgram, AFaultIsReportedWithPcAndAddressAndTheBoardThenStopsAnswering) {
    TempDir dir;
    BoardsimProcess board(dir, {"--image", FIRMWARE_IMAGE_FAULT_TEST_ELF});
    PtyClient client(board.link());
    ASSERT_TRUE(client.ok()) << board.errors();
    // The image writes to an address where nothing is mapped when the frame's first byte comes.
    EXPECT_TRUE(client.exchange(frame('w', 0x0A, 0x50000000, {1, 2, 3, 4}), 2, 300).empty());
    EXPECT_TRUE(client.exchange({'H'}, 2, 300).empty());
    const std::string errors = board.errors();
    EXPECT_NE(errors.find("write to an unmapped address at address 0x50000000, PC 0x2000"), std::string::npos)
        << errors;
    EXPECT_EQ(board.stop(SIGTERM), 0);
}

TEST(BoardsimProgram, PacedLineMovesBytesAtTheLineRate) {
    TempDir dir;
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

struct CommandLineCase {
    std::vector<std::string> args;
    int status;
    const char *text;  // expected on standard output or error
};

TEST(BoardsimProgram, CommandLineHelpAndErrors) {
    TempDir dir;
    std::ofstream(dir.file("plain")) << "x";
    const CommandLineCase cases[] = {
        {{"--help"}, 0, "--link PATH"},
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"--link"}, 2, "--link needs a value"},
        {{"--link", dir.file("plain")}, 1, "exists and is not a symbolic link"},
        {{"--link", dir.file("l"), "--image", dir.file("none.elf")}, 1, "cannot open"},
    };
    for (const CommandLineCase &c : cases) {
        std::string command = std::string(BOARDSIM_PROGRAM);
        for (const std::string &a : c.args) command += " '" + a + "'";
        command += " > '" + dir.file("out.txt") + "' 2>&1";
        int status = std::system(command.c_str());
        EXPECT_EQ(WEXITSTATUS(status), c.status) << command;
        EXPECT_NE(readText(dir.file("out.txt")).find(c.text), std::string::npos) << readText(dir.file("out.txt"));
    }
    std::system((std::string(BOARDSIM_PROGRAM) + " --help > '" + dir.file("help.txt") + "'").c_str());
    for (const char *option : {"--image", "--flash", "--sram-dump", "--paced", "SIGINT"})
        EXPECT_NE(readText(dir.file("help.txt")).find(option), std::string::npos) << option;
}

TEST(BoardsimProgram, AStaleLinkIsReplaced) {
    TempDir dir;
    ASSERT_EQ(symlink("/nonexistent/pts", dir.file("com1").c_str()), 0);
    BoardsimProcess board(dir);
    PtyClient client(board.link());
    ASSERT_TRUE(client.ok()) << board.errors();
    EXPECT_EQ(client.exchange({'H'}, 2), Bytes({0x05, 'H'}));
}

}  // namespace
