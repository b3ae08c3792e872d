// romlift-cli's line against the loader agent in boardsim: checked frames and the region
// checksum by default, load / verify / read back byte for byte at every line speed (paced), the agent
// without the extensions (plain line, the unchecked and 57600 messages), a host killed in the
// middle of a load at 460800 followed by a working connect, and loads kept inside their memory.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "firmware/generated/FirmwareImages.h"
#include "hostloader/engine/LoaderEngine.h"
#include "testsupport/BoardsimProcess.h"
#include "testsupport/CliFixture.h"
#include "testsupport/Files.h"
#include "testsupport/ImagePattern.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/Wait.h"

using namespace testsupport;

using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t FLASH_BYTES = 0x01000000;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The whole flash a correct load of `image` at `base` leaves on an erased chip.
Bytes FlashWith(const Bytes& image, uint32_t base)
{
    Bytes flash(FLASH_BYTES, 0xFF);
    std::copy(image.begin(), image.end(), flash.begin() + base);
    return flash;
}

class CliLine : public ::testing::Test {
protected:
    void StartBoard(std::vector<std::string> args = {})
    {
        args.insert(args.end(), {"--flash", dir.File("flash.bin")});
        board = std::make_unique<testsupport::BoardsimProcess>(dir, args);
        ASSERT_TRUE(board->linked()) << board->errors();
    }
    CliRun Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--port", board->link()});
        return RunCliCaptured(args);
    }
    // The flash file as boardsim leaves it when it ends.
    Bytes FinalFlash()
    {
        EXPECT_EQ(board->stop(SIGTERM), 0) << board->errors();
        return ReadBytes(dir.File("flash.bin"), 0, FLASH_BYTES);
    }

    TempFolder dir;
    std::unique_ptr<testsupport::BoardsimProcess> board;
    WorkingFolder work;
};

TEST_F(CliLine, LoadsAreCheckedAndEndWithTheRegionChecksumByDefault)
{
    StartBoard();
    const Bytes image = Pattern(300, 1);
    work.WriteFile("image.bin", image);
    CliRun run = Run({"load", "--base", "1000", "image.bin"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "Line Checked (CRC-16), 57600 baud")) << run.err;
    EXPECT_TRUE(Contains(run.err, "Checksum 100% complete")) << run.err;
    EXPECT_TRUE(Contains(run.err, "Write Verify Passed: 300 bytes")) << run.err;

    // Verify answers from the checksum; a changed image is found word by word.
    run = Run({"verify", "--base", "1000", "image.bin"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "Read Verify Passed")) << run.err;
    Bytes changed = image;
    changed[0x85] ^= 0x40;
    work.WriteFile("changed.bin", changed);
    run = Run({"verify", "--base", "1000", "changed.bin"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, "Read Verify Failed ! at 0x00001084")) << run.err;

    // --no-check: the blocks alone, still on the checked line (another flash sector).
    run = Run({"--no-check", "load", "--base", "20000", "image.bin"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(Contains(run.err, "Checksum")) << run.err;
    Bytes expected = FlashWith(image, 0x1000);
    std::copy(image.begin(), image.end(), expected.begin() + 0x20000);
    EXPECT_TRUE(FinalFlash() == expected);
}

TEST_F(CliLine, EverySpeedLoadsVerifiesAndReadsBackByteForByte)
{
    // Paced: the bytes move at each line rate, as on the board.
    StartBoard({"--paced"});
    const Bytes image = Pattern(20000, 2);
    work.WriteFile("image.bin", image);
    for (const char* baud : {"115200", "230400", "460800"}) {
        SCOPED_TRACE(baud);
        CliRun run = Run({"--baud", baud, "--sram", "load", "--base", "10000000", "image.bin"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(Contains(run.err, std::string("Line Checked (CRC-16), ") + baud + " baud"))
            << run.err;
        run = Run({"--baud", baud, "--sram", "verify", "--base", "10000000", "image.bin"});
        EXPECT_EQ(run.status, 0) << run.err;
        run = Run({"--baud", baud, "--sram", "read", "--base", "10000000", "--length", "20000",
                   "back.bin"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(ReadBytes("back.bin", 0, 1u << 20) == image);
        // Each session ended with the agent back at plain 57600: a connect that asks for
        // nothing finds it at once.
        run = Run({"--unchecked", "--sram", "verify", "--base", "10000000", "image.bin"});
        EXPECT_EQ(run.status, 0) << run.err;
    }
    // Flash at the top speed, the whole chip compared afterwards.
    const Bytes flashImage = Pattern(5000, 3);
    work.WriteFile("flash.bin", flashImage);
    CliRun run = Run({"--baud", "460800", "load", "--base", "30000", "flash.bin"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(FinalFlash() == FlashWith(flashImage, 0x30000));
}

TEST_F(CliLine, AMegabyteAt460800LosesNoByteWhileTheFlashWorks)
{
    // Paced: the flash part is busy for its times (a sector erase 300 ms, 100 frames of the
    // line at 460800), and the agent takes in what the host keeps on the line meanwhile.
    StartBoard({"--paced"});
    const Bytes image = Pattern(1u << 20, 8);
    work.WriteFile("image.bin", image);
    CliRun run = Run({"--baud", "460800", "load", "--base", "0", "image.bin"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "frames ahead")) << run.err;
    EXPECT_TRUE(FinalFlash() == FlashWith(image, 0));
    EXPECT_FALSE(Contains(board->errors(), "were lost")) << board->errors();
}

TEST_F(CliLine, SpeedsTheBoardCannotRunAreRefusedWithTheList)
{
    for (const char* baud : {"9600", "100000", "921600", "fast"}) {
        CliRun run = RunCliCaptured({"--baud", baud, "--port", "/dev/null", "ports"});
        EXPECT_EQ(run.status, 2) << baud;
        EXPECT_TRUE(Contains(run.err, "57600, 115200, 230400, 460800")) << run.err;
    }
}

TEST_F(CliLine, AnAgentWithoutTheExtensionsLoadsOnAPlainLine)
{
    StartBoard({"--image", FIRMWARE_IMAGE_LOADER_AGENT_PLAIN_ELF});
    const Bytes image = Pattern(700, 4);
    work.WriteFile("image.bin", image);
    CliRun run = Run({"load", "--base", "0", "image.bin"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, romlift::LINE_UNCHECKED_TEXT)) << run.err;
    EXPECT_TRUE(Contains(run.err, "Write Verify Passed")) << run.err;

    run = Run({"--baud", "460800", "load", "--base", "20000", "image.bin"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, romlift::SPEED_UNSUPPORTED_TEXT)) << run.err;
    run = Run({"--baud", "460800", "verify", "--base", "20000", "image.bin"});
    EXPECT_EQ(run.status, 0) << run.err;

    Bytes expected = FlashWith(image, 0);
    std::copy(image.begin(), image.end(), expected.begin() + 0x20000);
    EXPECT_TRUE(FinalFlash() == expected);
}

TEST_F(CliLine, AConnectAfterAHostKilledMidLoadAt460800Works)
{
    StartBoard();
    const Bytes big = Pattern(1u << 20, 5);
    work.WriteFile("big.bin", big);
    ChildSetup setup;
    setup.err = work.File("host.err");
    ChildProcess host({ROMLIFT_CLI_PROGRAM, "--port", board->link(), "--baud", "460800", "--sram",
                       "load", "--base", "10000000", "big.bin"},
                      setup);
    // Killed once the host says the line runs at 460800 and the load is well into its blocks
    // (the 1 MiB load takes about ten seconds on the unpaced board).
    const bool midLoad = WaitUntil(
        [&] {
            const std::string err = ReadText(setup.err);
            return Contains(err, "Line Checked (CRC-16), 460800 baud") && Contains(err, "Load 10%");
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(midLoad) << ReadText(setup.err);
    ASSERT_EQ(host.Stop(SIGKILL).signal, SIGKILL) << "the load ended before it could be killed";

    const Bytes image = Pattern(1000, 6);
    work.WriteFile("image.bin", image);
    CliRun run = Run({"load", "--base", "4000", "image.bin"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "Line Checked (CRC-16), 57600 baud")) << run.err;
    run = Run({"verify", "--base", "4000", "image.bin"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(FinalFlash() == FlashWith(image, 0x4000));
}

TEST_F(CliLine, LoadsStayInsideTheirMemory)
{
    StartBoard();
    // The last word of flash: padded only up to the end of the chip, nothing wraps to 0.
    const Bytes word = {0x11, 0x22, 0x33};
    work.WriteFile("word.bin", word);
    CliRun run = Run({"load", "--base", "FFFFFC", "word.bin"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Past the end of flash, and past the end of SRAM: refused before anything is sent, by
    // romlift-cli's memory map and, with --force, by the loader engine itself.
    work.WriteFile("sixteen.bin", Pattern(16, 7));
    for (const char* memory : {"--flash", "--sram"}) {
        const bool flash = std::string(memory) == "--flash";
        const char* base = flash ? "FFFFF8" : "10FFFFF8";
        run = Run({memory, "load", "--base", base, "sixteen.bin"});
        EXPECT_EQ(run.status, 2) << run.err;
        run = Run({memory, "--force", "load", "--base", base, "sixteen.bin"});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(
            Contains(run.err, flash ? "Image Lies Outside Flash" : "Image Lies Outside SRAM"))
            << run.err;
    }
    // The last 16 bytes of SRAM load whole and read back.
    run = Run({"--sram", "load", "--base", "10FFFFF0", "sixteen.bin"});
    ASSERT_EQ(run.status, 0) << run.err;
    run = Run({"--sram", "verify", "--base", "10FFFFF0", "sixteen.bin"});
    EXPECT_EQ(run.status, 0) << run.err;

    Bytes expected(FLASH_BYTES, 0xFF);
    std::copy(word.begin(), word.end(), expected.end() - 4);
    EXPECT_TRUE(FinalFlash() == expected);
}

}  // namespace
