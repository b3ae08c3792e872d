// romlift-cli against the loader agent running in boardsim, over its pseudo-terminal: load,
// verify and read back in SRAM and flash for raw, Intel HEX, S-record (each address size) and
// ELF images, also under names that are not their format's, the first differing word of a changed image, the exit status of each failure
// class, the agent's own 'r' and 'R' answers at width 4, and a flash load that outlives a
// restart of the board.
#include <gtest/gtest.h>

#include <memory>

#include "firmware/generated/FirmwareImages.h"
#include "hostloader/engine/Hex32.h"
#include "platform/Profile.h"
#include "protocol/LoaderProtocol.h"
#include "testsupport/BoardsimProcess.h"
#include "testsupport/CliFixture.h"
#include "testsupport/Files.h"
#include "testsupport/ImagePattern.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/PtyClient.h"

using namespace testsupport;

using Bytes = std::vector<uint8_t>;

namespace {

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes ReadAll(const std::string& path) { return ReadBytes(path, 0, 1u << 24); }

class CliBoard : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(board->linked()) << board->errors(); }

    CliRun Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--port", board->link()});
        return RunCliCaptured(args);
    }
    // Reads [address, address + length) back through romlift-cli.
    Bytes ReadBack(const char* memory, uint32_t address, size_t length)
    {
        CliRun run = Run({memory, "read", "--base", romlift::Hex32(address), "--length",
                          std::to_string(length), "back.bin"});
        EXPECT_EQ(run.status, 0) << run.err;
        return ReadAll("back.bin");
    }
    void Restart()
    {
        ASSERT_EQ(board->stop(SIGTERM), 0) << board->errors();
        board = std::make_unique<testsupport::BoardsimProcess>(dir, BoardArgs());
        ASSERT_TRUE(board->linked()) << board->errors();
    }
    std::vector<std::string> BoardArgs() const { return {"--flash", dir.File("flash.bin")}; }

    TempFolder dir;
    std::unique_ptr<testsupport::BoardsimProcess> board =
        std::make_unique<testsupport::BoardsimProcess>(dir, BoardArgs());
    WorkingFolder work;
};

struct Region {
    uint32_t address;
    Bytes bytes;
};

struct RoundTrip {
    const char* name;
    const char* memory;
    const char* format;  // raw, hex, srec (with addresses of 2, 3 or 4 bytes: srec2 ...), elf
    std::vector<Region> regions;
    const char* file = nullptr;  // the image's file name, when not the format's own
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class CliBoardRoundTrip : public CliBoard, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(CliBoardRoundTrip, LoadVerifyReadBack)
{
    const RoundTrip& c = GetParam();
    std::vector<Region> regions = c.regions;
    std::vector<std::string> where;
    std::string image;
    const std::string format = c.format;
    std::vector<HexPiece> pieces;
    for (const Region& r : regions) pieces.push_back({r.address, r.bytes});
    auto name = [&](const char* own) { return c.file ? c.file : own; };
    if (format == "raw") {
        image = work.WriteFile(name("image.bin"), regions[0].bytes);
        where = {"--base", "0x" + romlift::Hex32(regions[0].address)};
    } else if (format == "hex") {
        image = work.WriteFile(name("image.hex"), Text(IntelHex(pieces)));
    } else if (format.rfind("srec", 0) == 0) {
        const size_t addressBytes = static_cast<size_t>(format.back() - '0');
        image = work.WriteFile(name("image.srec"), Text(SRecords(pieces, addressBytes)));
    } else if (format == "elf") {
        std::vector<ElfSegment> segments;
        for (const Region& r : regions) segments.push_back({r.address, r.bytes, 0x100});
        image = work.WriteFile(name("image.elf"), ElfImage(segments));
    }
    std::vector<std::string> load = {c.memory, "load"}, verify = {c.memory, "verify"};
    for (auto* args : {&load, &verify}) {
        args->insert(args->end(), where.begin(), where.end());
        args->push_back(image);
    }
    CliRun run = Run(load);
    ASSERT_EQ(run.status, 0) << run.err;
    run = Run(verify);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Read Verify Passed"), std::string::npos) << run.err;
    for (const Region& r : regions)
        EXPECT_EQ(ReadBack(c.memory, r.address, r.bytes.size()), r.bytes)
            << romlift::Hex32(r.address);
}

INSTANTIATE_TEST_SUITE_P(
    Images, CliBoardRoundTrip,
    ::testing::Values(
        RoundTrip{"RawSram", "--sram", "raw", {{0x10000000, Pattern(0x10001, 1)}}},
        // Across a 64 KiB sector boundary, ending inside a word.
        RoundTrip{"RawFlash", "--flash", "raw", {{0x0002FF00, Pattern(0x20003, 2)}}},
        RoundTrip{"HexSram",
                  "--sram",
                  "hex",
                  {{0x10020000, Pattern(1000, 3)}, {0x10400010, Pattern(17, 4)}}},
        // Two regions in one flash sector and one erase step.
        RoundTrip{"HexFlash",
                  "--flash",
                  "hex",
                  {{0x00050000, Pattern(0x300, 5)}, {0x00050800, Pattern(0x81, 6)}}},
        RoundTrip{"ElfSram",
                  "--sram",
                  "elf",
                  {{0x10100000, Pattern(0x1300, 7)}, {0x10101300, Pattern(8, 8)}}},
        // Two segments in one flash sector, the second ending inside a word.
        RoundTrip{"ElfFlash",
                  "--flash",
                  "elf",
                  {{0x00060000, Pattern(0x200, 10)}, {0x00060200, Pattern(0x43, 11)}}},
        RoundTrip{"S37Sram",
                  "--sram",
                  "srec4",
                  {{0x10030000, Pattern(0x500, 12)}, {0x10030800, Pattern(9, 13)}}},
        RoundTrip{"S28Flash", "--flash", "srec3", {{0x00070000, Pattern(0x301, 14)}}},
        RoundTrip{"S19Flash", "--flash", "srec2", {{0x00008000, Pattern(0x100, 15)}}},
        // Told by what they hold, not by their names.
        RoundTrip{
            "HexNamedBin", "--sram", "hex", {{0x10040000, Pattern(0x200, 16)}}, "at_sram.bin"},
        RoundTrip{
            "SrecNamedTxt", "--flash", "srec4", {{0x00090000, Pattern(0x180, 17)}}, "at.ihx.txt"},
        RoundTrip{
            "ElfNamedHex", "--sram", "elf", {{0x10050000, Pattern(0x100, 18)}}, "firmware.hex"},
        RoundTrip{
            "RawNamedSrec", "--sram", "raw", {{0x10060000, Pattern(0x100, 19)}}, "image.srec"}),
    [](const auto& info) { return std::string(info.param.name); });

// The build's own images for Romlift, in each format: each loads at its own address into
// the memory it was linked for and verifies, and that memory then holds the program's bytes.
TEST_F(CliBoard, TheBuildsImagesLoadIntoFlashAndSram)
{
    struct Built {
        const char* memory;
        const char* file;
        const char* bin;  // the same program as raw bytes from its first address
        uint32_t address;
    } built[] = {
        {"--flash", FIRMWARE_IMAGE_ANALOG_TEST_FLASH_ELF, FIRMWARE_IMAGE_ANALOG_TEST_FLASH_BIN, 0},
        {"--flash", FIRMWARE_IMAGE_ANALOG_TEST_FLASH_HEX, FIRMWARE_IMAGE_ANALOG_TEST_FLASH_BIN, 0},
        {"--flash", FIRMWARE_IMAGE_ANALOG_TEST_FLASH_SREC, FIRMWARE_IMAGE_ANALOG_TEST_FLASH_BIN, 0},
        {"--sram", FIRMWARE_IMAGE_ANALOG_TEST_SRAM_ELF, FIRMWARE_IMAGE_ANALOG_TEST_SRAM_BIN,
         0x10000000},
        {"--sram", FIRMWARE_IMAGE_ANALOG_TEST_SRAM_HEX, FIRMWARE_IMAGE_ANALOG_TEST_SRAM_BIN,
         0x10000000},
        {"--sram", FIRMWARE_IMAGE_ANALOG_TEST_SRAM_SREC, FIRMWARE_IMAGE_ANALOG_TEST_SRAM_BIN,
         0x10000000},
    };
    for (const Built& b : built) {
        // Another image at the same place first, so each load shows.
        const Bytes before = Pattern(0x800, 30);
        ASSERT_EQ(Run({b.memory, "load", "--base", romlift::Hex32(b.address),
                       work.WriteFile("x.bin", before)})
                      .status,
                  0);
        CliRun run = Run({b.memory, "load", b.file});
        ASSERT_EQ(run.status, 0) << b.file << ": " << run.err;
        run = Run({b.memory, "verify", b.file});
        EXPECT_EQ(run.status, 0) << b.file << ": " << run.err;
        const Bytes program = ReadAll(b.bin);
        ASSERT_GT(program.size(), 64u);
        EXPECT_EQ(ReadBack(b.memory, b.address, program.size()), program) << b.file;
    }
}

// A verify against a changed image names the first word that differs.
TEST_F(CliBoard, VerifyOfAChangedImageFindsTheFirstDifferingWord)
{
    const Bytes image = Pattern(0x400, 9);
    const std::string path = work.WriteFile("image.bin", image);
    ASSERT_EQ(Run({"load", "--base", "10000", path}).status, 0);
    for (const char* format : {"raw", "hex"}) {
        Bytes changed = image;
        changed[0x206] ^= 0x5A;
        changed[0x300] ^= 0x01;
        std::vector<std::string> args = {"verify"};
        if (std::string(format) == "raw") {
            args.insert(args.end(), {"--base", "10000", work.WriteFile("changed.bin", changed)});
        } else {
            args.push_back(work.WriteFile("changed.hex", Text(IntelHex({{0x10000, changed}}))));
        }
        CliRun run = Run(args);
        EXPECT_EQ(run.status, 1) << format;
        auto word = [](const Bytes& b, size_t at) {
            return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                   uint32_t(b[at + 3]) << 24;
        };
        const std::string report = "Read Verify Failed ! at 0x00010204: expected 0x" +
                                   romlift::Hex32(word(changed, 0x204)) + ", found 0x" +
                                   romlift::Hex32(word(image, 0x204)) + "\n";
        EXPECT_NE(run.err.find(report), std::string::npos) << format << ": " << run.err;
    }
}

// The agent's own answers at width 4: 'r' carries the words written, 'R' passes on them and
// names the first other word.
TEST_F(CliBoard, AgentAnswersReadAndReadVerifyAtWidth4)
{
    const Bytes image = Pattern(16, 10);
    ASSERT_EQ(Run({"--sram", "load", "--base", "10000100", work.WriteFile("i.bin", image)}).status,
              0);
    testsupport::PtyClient line(board->link());
    ASSERT_TRUE(line.ok());
    ASSERT_EQ(line.exchange({'H'}, 2), (Bytes{0x05, 'H'}));
    uint8_t frame[loader::MAX_FRAME_BYTES];
    const uint8_t option = loader::commandOption(false, 16, 4);  // 0x12
    size_t n = loader::buildFrame(frame, 'r', option, 0x10000100, nullptr, 0);
    Bytes answer = line.exchange(Bytes(frame, frame + n), 20);
    // Four items (length code 2, width code 2), each the image's little-endian word.
    Bytes expected = {0x05, 'r', 0x0A};
    for (size_t w = 0; w < 4; ++w)
        for (int b = 3; b >= 0; --b) expected.push_back(image[4 * w + static_cast<size_t>(b)]);
    expected.push_back(loader::checksum(&expected[2], 17));
    EXPECT_EQ(answer, expected);

    // The same items sent back in 'R' pass; one changed item is named in the record.
    Bytes items(expected.begin() + 3, expected.begin() + 19);
    n = loader::buildFrame(frame, 'R', option, 0x10000100, items.data(), 16);
    EXPECT_EQ(line.exchange(Bytes(frame, frame + n), 2), (Bytes{0x05, 'R'}));
    items[8] ^= 0x80;
    n = loader::buildFrame(frame, 'R', option, 0x10000100, items.data(), 16);
    answer = line.exchange(Bytes(frame, frame + n), 20);
    ASSERT_EQ(answer.size(), 20u);
    EXPECT_EQ(answer[1], 'v');
    EXPECT_EQ(loader::recordItem(&answer[2], 0), 0x10000108u);
    EXPECT_EQ(loader::recordItem(&answer[2], 1), loader::getBigEndian32(&items[8]));
    EXPECT_EQ(loader::recordItem(&answer[2], 2), loader::getBigEndian32(&items[8]) ^ 0x80000000u);
}

// Exit status 1 when the board answers with a failure or not at all, 2 for the command line
// and images that cannot be loaded (nothing then reaches the board).
TEST_F(CliBoard, ExitStatusOfEachFailureClass)
{
    const std::string image = work.WriteFile("image.bin", Pattern(64, 11));
    const std::string empty = work.WriteFile("empty.bin", {});
    ASSERT_EQ(Run({"--sram", "load", "--base", "10000000", image}).status, 0);
    const std::string changed = work.WriteFile("changed.bin", Pattern(64, 12));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* text;
    } cases[] = {
        {{"--sram", "verify", "--base", "10000000", changed},
         1,
         "Read Verify Failed ! at 0x10000000"},
        {{"--sram", "load", "--base", "10000000", empty}, 2, "File Is Empty"},
        {{"--sram", "load", "--base", "10000000", "missing.bin"}, 2, "File Open Failed"},
        {{"load", "--base", "0", FIRMWARE_IMAGE_LOADER_AGENT_ELF}, 2, "--base cannot be used"},
        {{"read", "--base", "0", "--length", "12Q", "out.bin"}, 2, "--length needs"},
    };
    for (const Case& c : cases) {
        CliRun run = Run(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
    }
    // Past the end of SRAM romlift-cli sends nothing; with --force the loader engine still
    // refuses a load outside its memory before anything is sent.
    CliRun run = Run({"--sram", "load", "--base", "11000000", image});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("lies outside SRAM"), std::string::npos) << run.err;
    run = Run({"--sram", "load", "--force", "--base", "11000000", image});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("Image Lies Outside SRAM"), std::string::npos) << run.err;
    // No board at all.
    ASSERT_EQ(board->stop(SIGTERM), 0);
    run = Run({"verify", "--base", "0", image});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("Connection to Target Failed !"), std::string::npos) << run.err;
}

// A flash load stays in the --flash file: a restarted board verifies and reads it back.
TEST_F(CliBoard, FlashLoadSurvivesABoardRestart)
{
    const Bytes image = Pattern(0x1234, 13);
    const std::string path = work.WriteFile("image.bin", image);
    ASSERT_EQ(Run({"--flash", "load", "--base", "0x00120000", path}).status, 0);
    Restart();
    CliRun run = Run({"verify", "--base", "00120000", path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBack("--flash", 0x00120000, image.size()), image);
    EXPECT_EQ(ReadBytes(dir.File("flash.bin"), 0x00120000, image.size()), image);
}

}  // namespace
