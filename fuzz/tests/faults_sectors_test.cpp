// Loads that leave out what the board already holds, by romlift-cli through the fault proxy
// (which counts the frames) into boardsim with a flash file kept across restarts: a sector
// changed in the flash file while boardsim was stopped is found and written again, and only
// it; sectors the image covers in part keep the board's bytes outside the image; blocks left
// erased are not sent; --full and [Load] Full=1 write every sector. Damage that would make
// the host skip what it must write (an answer about other sectors, an erase that erased
// nothing) ends the load with a failure, never with success over memory that differs; a
// damaged sector-checksum answer is asked for again.
#include <gtest/gtest.h>

#include <memory>

#include "firmware/generated/FirmwareImages.h"
#include "fuzz/support/FaultProxy.h"
#include "fuzz/tests/ProxiedLoad.h"
#include "hostloader/engine/Hex32.h"
#include "protocol/LineCrc.h"
#include "testsupport/BoardsimProcess.h"
#include "testsupport/CliFixture.h"
#include "testsupport/Files.h"
#include "testsupport/ImagePattern.h"
#include "testsupport/LoaderFixture.h"

using namespace testsupport;
using faultproxy::Fault;

namespace {

constexpr uint32_t FLASH_BYTES = 0x01000000u;
constexpr uint32_t SECTOR = 0x10000u;
constexpr unsigned BLOCKS_PER_SECTOR = SECTOR / 128;

struct Sent {
    CliRun run{-1, "", ""};
    // Write frames: plain blocks ('W', 128 bytes) and compressed ones ('Z', 512 bytes at
    // 57600, where the window holds few bytes, 3584 at 460800), and the bytes those write.
    unsigned writes = 0, packed = 0, erases = 0, sectorChecks = 0, reads = 0;
    uint64_t packedBytes = 0;
    unsigned pieceChecks = 0, patches = 0;  // 'Q' and 'P' frames
    unsigned Writing() const { return writes + packed; }
    // The 128-byte blocks those frames wrote.
    unsigned Blocks() const { return writes + static_cast<unsigned>(packedBytes / 128); }
    bool faultsApplied = false;
};

class SectorBoard : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(board->linked()) << board->errors(); }

    // romlift-cli loads `image` at `base` through a proxy that applies `faults`.
    Sent Load(const Bytes& image, uint32_t base, std::vector<std::string> options = {},
              const std::vector<Fault>& faults = {},
              const std::vector<faultproxy::AnswerFault>& answerFaults = {})
    {
        Sent sent;
        faultproxy::FaultProxy proxy(board->link(), faults, answerFaults);
        std::string error;
        if (!proxy.start(dir.File("proxied"), &error)) {
            ADD_FAILURE() << error;
            return sent;
        }
        work.WriteFile("image.bin", image);
        std::vector<std::string> args = {"--port", dir.File("proxied")};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"load", "--base", romlift::Hex32(base), "image.bin"});
        sent.run = RunCliCaptured(args);
        sent.writes = proxy.framesOf('W');
        // Not the question whether the agent takes blocks of 4 KiB (asked once a load).
        const bool asked = proxy.framesOf('Z') > 0;
        sent.packed = proxy.framesOf('Z') - (asked ? 1 : 0);
        sent.packedBytes = proxy.compressedWriteBytes() - (asked ? loader::MAX_INFLATED_BYTES : 0);
        sent.erases = proxy.framesOf('e');
        sent.sectorChecks = proxy.framesOf('S');
        sent.reads = proxy.framesOf('r');
        sent.pieceChecks = proxy.framesOf('Q');
        sent.patches = proxy.framesOf('P');
        sent.faultsApplied = proxy.appliedCount() == faults.size() &&
                             proxy.answerFaultsApplied() == answerFaults.size();
        proxy.stop();
        return sent;
    }
    // The flash file as boardsim leaves it (the board stopped and started again).
    Bytes Flash()
    {
        Restart();
        return ReadBytes(dir.File("flash.bin"), 0, FLASH_BYTES);
    }
    void Restart()
    {
        ASSERT_EQ(board->stop(SIGTERM), 0) << board->errors();
        board = std::make_unique<BoardsimProcess>(dir, BoardArgs());
        ASSERT_TRUE(board->linked()) << board->errors();
    }
    // Changes one byte of the flash file while boardsim is stopped.
    void EditFlashWhileStopped(uint32_t address)
    {
        ASSERT_EQ(board->stop(SIGTERM), 0) << board->errors();
        Bytes flash = ReadBytes(dir.File("flash.bin"), 0, FLASH_BYTES);
        flash[address] ^= 0x5A;
        WriteBytes(dir.File("flash.bin"), flash);
        board = std::make_unique<BoardsimProcess>(dir, BoardArgs());
        ASSERT_TRUE(board->linked()) << board->errors();
    }
    std::vector<std::string> BoardArgs() const
    {
        return {"--flash", dir.File("flash.bin"), "--sram-dump", dir.File("sram.bin")};
    }
    // The SRAM as boardsim dumps it when it stops (the board started again after).
    Bytes Sram()
    {
        Restart();
        return ReadBytes(dir.File("sram.bin"), 0, FLASH_BYTES);
    }

    TempFolder dir;
    std::unique_ptr<BoardsimProcess> board = std::make_unique<BoardsimProcess>(dir, BoardArgs());
    WorkingFolder work;
};

Bytes Over(Bytes memory, uint32_t base, const Bytes& image)
{
    std::copy(image.begin(), image.end(), memory.begin() + base);
    return memory;
}

const Bytes ERASED(FLASH_BYTES, 0xFF);

TEST_F(SectorBoard, ASectorChangedBehindTheHostsBackIsFoundAndWrittenAgain)
{
    const Bytes image = Pattern(4 * SECTOR, 3);
    const Bytes expected = Over(ERASED, 0, image);
    const Sent first = Load(image, 0);
    ASSERT_EQ(first.run.status, 0) << first.run.err;
    EXPECT_EQ(first.Blocks(), 4 * BLOCKS_PER_SECTOR);

    const Sent same = Load(image, 0);
    ASSERT_EQ(same.run.status, 0) << same.run.err;
    EXPECT_GE(same.sectorChecks, 1u);
    EXPECT_EQ(same.Writing(), 0u) << "every sector already holds the image";
    EXPECT_EQ(same.erases, 0u);
    // The summary says what the load left out and how little went over the line.
    EXPECT_NE(same.run.err.find("4 of 4 sectors unchanged"), std::string::npos) << same.run.err;
    const size_t on = same.run.err.find(" bytes on the line");
    ASSERT_NE(on, std::string::npos) << same.run.err;
    const size_t from = same.run.err.rfind(' ', on - 1) + 1;
    EXPECT_LT(std::stoul(same.run.err.substr(from, on - from)), 200u) << same.run.err;

    EditFlashWhileStopped(2 * SECTOR + 0x1234);
    const Sent again = Load(image, 0);
    ASSERT_EQ(again.run.status, 0) << again.run.err;
    // Only the changed sector, and of it only the 4 KiB piece that changed: the agent keeps
    // the rest of the sector and erases it itself.
    EXPECT_EQ(again.patches, 1u);
    EXPECT_EQ(again.erases, 0u);
    EXPECT_EQ(again.Blocks(), 0x1000u / 128);
    EXPECT_TRUE(Flash() == expected);

    // A full load, by option or by the settings file, compares nothing and writes it all (its
    // only sector checksums are those behind each written sector, for the end check).
    const Sent full = Load(image, 0, {"--full"});
    ASSERT_EQ(full.run.status, 0) << full.run.err;
    EXPECT_EQ(full.sectorChecks, 4u);
    EXPECT_EQ(full.erases, 4u);
    work.WriteFile("Romlift.ini", "[Load]\nFull=1\n");
    const Sent setting = Load(image, 0);
    ASSERT_EQ(setting.run.status, 0) << setting.run.err;
    EXPECT_EQ(setting.sectorChecks, 4u);
    EXPECT_EQ(setting.erases, 4u);
    EXPECT_TRUE(Flash() == expected);
}

// SRAM is compared the same way, per 64 KiB: a piece that changed is erased and written again,
// the others are left as they are.
TEST_F(SectorBoard, AnSramLoadWritesOnlyThePiecesThatDiffer)
{
    constexpr uint32_t SRAM_BASE = 0x10000000u;
    Bytes image = Pattern(2 * SECTOR + 0x1234, 17);
    ASSERT_EQ(Load(image, SRAM_BASE, {"--sram"}).run.status, 0);
    const Sent same = Load(image, SRAM_BASE, {"--sram"});
    ASSERT_EQ(same.run.status, 0) << same.run.err;
    EXPECT_EQ(same.Writing(), 0u);
    EXPECT_EQ(same.erases, 0u);
    image[SECTOR + 99] ^= 0xFF;
    const Sent changed = Load(image, SRAM_BASE, {"--sram"});
    ASSERT_EQ(changed.run.status, 0) << changed.run.err;
    EXPECT_EQ(changed.erases, 1u);
    EXPECT_EQ(changed.Blocks(), BLOCKS_PER_SECTOR);
    EXPECT_EQ(changed.pieceChecks + changed.patches, 0u) << "SRAM pieces go whole";
    Bytes expected(FLASH_BYTES, 0x00);
    std::copy(image.begin(), image.end(), expected.begin());
    EXPECT_TRUE(Sram() == expected);
}

struct Partial {
    const char* name;
    uint32_t base;
    uint32_t length;
    std::vector<std::string> options;
    bool readsBack;  // the sector holds bytes of the board outside the image
};

void PrintTo(const Partial& c, std::ostream* os) { *os << c.name; }

class PartlyCovered : public SectorBoard, public ::testing::WithParamInterface<Partial> {};

// The board holds one image over its first three sectors; another goes over part of them.
TEST_P(PartlyCovered, SectorsKeepTheBoardsBytesOutsideTheImage)
{
    const Partial& c = GetParam();
    const Bytes before = Pattern(3 * SECTOR, 7);
    ASSERT_EQ(Load(before, 0).run.status, 0);
    const Bytes image = Pattern(c.length, 11);
    const Sent sent = Load(image, c.base, c.options);
    ASSERT_EQ(sent.run.status, 0) << sent.run.err;
    EXPECT_EQ(sent.reads > 0, c.readsBack);
    EXPECT_TRUE(Flash() == Over(Over(ERASED, 0, before), c.base, image));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PartlyCovered,
    ::testing::Values(Partial{"AcrossTwoSectors", 0xC000, 0x8000, {}, true},
                      Partial{"EndingInsideAWord", 0x10100, 0x1001, {}, true},
                      Partial{"FullLoad", 0xC000, 0x8000, {"--full"}, true},
                      Partial{"Compressed", 0xC000, 0x8000, {"--compress"}, true},
                      Partial{"At460800", 0x1F000, 0x2000, {"--baud", "460800"}, true},
                      Partial{"IntoErasedSectors", 0x30100, 0x100, {}, false}),
    [](const ::testing::TestParamInfo<Partial>& info) { return std::string(info.param.name); });

struct Blank {
    const char* name;
    std::vector<std::string> options;
    unsigned plainWrites, packedWrites;
};

void PrintTo(const Blank& c, std::ostream* os) { *os << c.name; }

class BlankSkip : public SectorBoard, public ::testing::WithParamInterface<Blank> {};

TEST_P(BlankSkip, BlocksLeftErasedAreNotSentAndTheFlashEndsExact)
{
    // The board holds other bytes there: the erase is what leaves the blank blocks erased.
    ASSERT_EQ(Load(Pattern(4 * SECTOR, 5), 0).run.status, 0);
    Bytes image(4 * SECTOR, 0xFF);
    const Bytes code = Pattern(SECTOR, 9);
    std::copy(code.begin(), code.end(), image.begin());
    image[3 * SECTOR + 77] = 0x12;  // one block of the last sector holds something
    const Sent sent = Load(image, 0, GetParam().options);
    ASSERT_EQ(sent.run.status, 0) << sent.run.err;
    EXPECT_EQ(sent.erases, 4u);
    EXPECT_EQ(sent.writes, GetParam().plainWrites);
    EXPECT_EQ(sent.packed, GetParam().packedWrites);
    EXPECT_TRUE(Flash() == Over(ERASED, 0, image));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BlankSkip,
    ::testing::Values(
        Blank{"Plain", {"--no-compress"}, BLOCKS_PER_SECTOR + 1, 0},
        Blank{"Compressed", {"--compress"}, 0, SECTOR / 512 + 1},
        // At 460800 blocks of 3584 bytes (four of them fill the agent's ring): the first
        // sector's 18 and the one reaching past it, and the one holding 0x12.
        Blank{"CompressedAt460800", {"--compress", "--baud", "460800"}, 0, 19 + 1}),
    [](const ::testing::TestParamInfo<Blank>& info) { return std::string(info.param.name); });

// Sectors that the board reports erased inside and outside the image are written without an
// erase (each saves 300 ms of the board's time), plain or compressed, one frame at a time or
// on a window, and the flash ends exact, the bytes around the image erased as they were.
TEST_F(SectorBoard, SectorsAlreadyErasedAreWrittenWithoutAnErase)
{
    const struct {
        const char* what;
        uint32_t base, length;
        std::vector<std::string> options;
    } cases[] = {
        {"compressed", 0, 2 * SECTOR, {}},
        {"plain", 2 * SECTOR, 2 * SECTOR, {"--no-compress"}},
        {"on a window, in part of two sectors", 4 * SECTOR + 0x8100, SECTOR, {"--baud", "460800"}},
    };
    Bytes expected = ERASED;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes image = Pattern(c.length, 31);
        const Sent sent = Load(image, c.base, c.options);
        ASSERT_EQ(sent.run.status, 0) << sent.run.err;
        EXPECT_EQ(sent.erases, 0u);
        EXPECT_GT(sent.Writing(), 0u);
        expected = Over(expected, c.base, image);
    }
    EXPECT_TRUE(Flash() == expected);
}

// The board holds A in its first sector and nothing in its second; the image is B for the
// first. The sector-checksum request damaged into one for the second sector (its CRC put
// right) gets the checksum of an erased sector: the host writes B without an erase, and the
// verification of the first block programmed over A ends the load with a failure.
TEST_F(SectorBoard, ASectorWronglyReportedErasedFailsTheLoad)
{
    ASSERT_EQ(Load(Pattern(SECTOR, 21), 0).run.status, 0);
    const std::vector<Fault> faults = {Fault::replace('S', 1, 3, 0x01).withFixedCrc(),
                                       Fault::replace('S', 1, 7, 0x02).withFixedCrc(),
                                       Fault::replace('S', 1, 10, 0x2D).withFixedCrc()};
    const Sent sent = Load(Pattern(SECTOR, 22), 0, {}, faults);
    EXPECT_TRUE(sent.faultsApplied);
    EXPECT_EQ(sent.erases, 0u) << "the damage did make the host take the sector for erased";
    EXPECT_NE(sent.run.status, 0) << sent.run.out;
    EXPECT_NE(sent.run.err.find("Verify Failed"), std::string::npos) << sent.run.err;
}

// The board holds A in its first sector and B in its second; the image is B for the first
// sector. A sector-checksum request damaged into one for the second sector (its CRC put right)
// gets B's checksum: the host takes the first sector for unchanged, and only the closing
// region checksum stands between it and a wrong success.
TEST_F(SectorBoard, AnAnswerAboutAnotherSectorNeverLeavesADifferingOneAsLoaded)
{
    const Bytes a = Pattern(SECTOR, 21), b = Pattern(SECTOR, 22);
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    ASSERT_EQ(Load(both, 0).run.status, 0);
    // 53 2A 00000000 00010000 2B CRC becomes 53 2A 00010000 00020000 2D CRC.
    const std::vector<Fault> faults = {Fault::replace('S', 1, 3, 0x01).withFixedCrc(),
                                       Fault::replace('S', 1, 7, 0x02).withFixedCrc(),
                                       Fault::replace('S', 1, 10, 0x2D).withFixedCrc()};
    const Sent sent = Load(b, 0, {}, faults);
    EXPECT_TRUE(sent.faultsApplied);
    EXPECT_NE(sent.run.status, 0) << sent.run.out;
    EXPECT_NE(sent.run.err.find("Region Checksum Failed"), std::string::npos) << sent.run.err;
    EXPECT_EQ(sent.Writing(), 0u) << "the damage did make the host skip the sector";
}

// The board holds A over two sectors; the image is B in the first, A in the second. The first
// sector-checksum answer (ACK 'S' option, then the CRC-32 of each sector) is damaged on its
// way back: whatever the damage, even one that gives the first sector the image's own CRC-32,
// the host takes no differing sector for unchanged. It asks again, writes the first sector,
// leaves the second, and the flash ends exact.
TEST_F(SectorBoard, ADamagedSectorChecksumAnswerNeverLeavesADifferingSectorUnwritten)
{
    const Bytes a = Pattern(2 * SECTOR, 23);
    Bytes image = a;
    const Bytes b = Pattern(SECTOR, 24);
    std::copy(b.begin(), b.end(), image.begin());
    const uint32_t bCrc = loader::crc32(b.data(), b.size());
    using faultproxy::AnswerFault;
    const struct {
        const char* what;
        std::vector<AnswerFault> faults;
    } cases[] = {
        {"the first sector's CRC-32 made the image's",
         {{'S', 1, 3, uint8_t(bCrc >> 24)},
          {'S', 1, 4, uint8_t(bCrc >> 16)},
          {'S', 1, 5, uint8_t(bCrc >> 8)},
          {'S', 1, 6, uint8_t(bCrc)}}},
        {"the status made a refusal", {{'S', 1, 1, 'F'}}},
        {"the ACK damaged", {{'S', 1, 0, 0x07}}},
        {"the answer's CRC-16 damaged", {{'S', 1, 12, 0x00}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Load(a, 0, {"--full"}).run.status, 0);
        const Sent sent = Load(image, 0, {}, {}, c.faults);
        EXPECT_TRUE(sent.faultsApplied);
        ASSERT_EQ(sent.run.status, 0) << sent.run.err;
        EXPECT_EQ(sent.erases, 1u) << "the first sector only";
        EXPECT_GT(sent.Writing(), 0u);
        EXPECT_TRUE(Flash() == Over(ERASED, 0, image));
    }
}

Bytes Compressible(size_t n)
{
    Bytes image(n);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i / 24 + i % 3);
    return image;
}

// Compressed blocks by default; --no-compress or [Load] Compress=0 sends plain ones only, and
// --compress compressed ones whatever the settings file says. Each load ends exact.
TEST_F(SectorBoard, CompressedBlocksAreTheDefaultAndCanBeTurnedOff)
{
    const Bytes image = Compressible(SECTOR);
    const struct {
        const char* what;
        std::vector<std::string> options;
        const char* settings;
        bool compressed;
    } cases[] = {
        {"default", {}, "", true},
        {"--no-compress", {"--no-compress"}, "", false},
        {"Compress=0", {}, "[Load]\nCompress=0\n", false},
        {"--compress over Compress=0", {"--compress"}, "[Load]\nCompress=0\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        work.WriteFile("Romlift.ini", c.settings);
        std::vector<std::string> options = c.options;
        options.push_back("--full");
        const Sent sent = Load(image, 0, options);
        ASSERT_EQ(sent.run.status, 0) << sent.run.err;
        EXPECT_EQ(sent.packed > 0, c.compressed);
        EXPECT_EQ(sent.writes == 0, c.compressed);
        EXPECT_EQ(sent.Blocks(), BLOCKS_PER_SECTOR);
    }
    EXPECT_TRUE(Flash() == Over(ERASED, 0, image));
}

// An agent with every other extension but without 'Z' refuses the question whether it takes
// compressed blocks: the host sends plain blocks, at the agreed speed on the checked line, and
// the flash ends exact; the agent that takes them gets no plain block of the same image, in
// blocks of 3584 bytes (the last 2048), and one of the first agents with 'Z', which refuses
// the question for 4 KiB blocks, gets blocks of 512.
TEST(CompressedFallBack, EachAgentGetsTheBlocksItTakes)
{
    const Bytes image = Compressible(2 * SECTOR);
    const struct {
        const char* agent;
        unsigned plainWrites, packedFrames;  // the question included
    } cases[] = {{FIRMWARE_IMAGE_LOADER_AGENT_ELF, 0, 1 + 2 * SECTOR / 3584 + 1},
                 {FIRMWARE_IMAGE_LOADER_AGENT_SMALL_Z_ELF, 0, 1 + 2 * SECTOR / 512},
                 // The question, asked again after each of its refusals (three times).
                 {FIRMWARE_IMAGE_LOADER_AGENT_NO_Z_ELF, 2 * BLOCKS_PER_SECTOR, 1 + 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agent);
        ProxiedSetup setup;
        setup.boardArgs = {"--image", c.agent};
        setup.cliOptions = {"--baud", "460800"};
        const ProxiedLoad load = LoadWithSetup(image, setup);
        ASSERT_EQ(load.run.status, 0) << load.run.err;
        EXPECT_NE(load.run.err.find("Line Checked (CRC-16), 460800 baud"), std::string::npos)
            << load.run.err;
        EXPECT_EQ(load.writeFrames, c.plainWrites);
        EXPECT_EQ(load.packedFrames, c.packedFrames);
        EXPECT_TRUE(load.flashExact);
    }
}

// The erase frame of a sector the image leaves blank, damaged into one that erases nothing
// (start 0x10000, end 0, its sum and CRC holding): no block of it is sent, and the region
// checksum finds the board's old bytes there.
TEST_F(SectorBoard, ABlankSectorThatWasNotErasedFailsTheLoad)
{
    ASSERT_EQ(Load(Pattern(2 * SECTOR, 5), 0).run.status, 0);
    Bytes image(2 * SECTOR, 0xFF);
    const Bytes code = Pattern(128, 9);
    std::copy(code.begin(), code.end(), image.begin() + SECTOR);
    const Sent sent = Load(image, 0, {}, {Fault::compensate('e', 1, 3, 7, 1).withFixedCrc()});
    EXPECT_TRUE(sent.faultsApplied);
    EXPECT_NE(sent.run.status, 0) << sent.run.out;
    EXPECT_NE(sent.run.err.find("Region Checksum Failed"), std::string::npos) << sent.run.err;
}

}  // namespace

struct Damage {
    const char* name;
    Fault fault;
    const char* says;  // what the failure says
};

void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

class CompressedDamage : public SectorBoard, public ::testing::WithParamInterface<Damage> {};

// The first compressed block of a load (the 'Z' frame after the question whether the agent
// knows them) damaged with its sum and CRC put right: the load fails and says so.
TEST_P(CompressedDamage, EndsTheLoadWithAFailure)
{
    const Sent sent =
        Load(Pattern(2 * SECTOR, 13), 0, {"--compress", "--baud", "460800"}, {GetParam().fault});
    EXPECT_TRUE(sent.faultsApplied);
    EXPECT_NE(sent.run.status, 0) << sent.run.out;
    EXPECT_NE(sent.run.err.find(GetParam().says), std::string::npos) << sent.run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompressedDamage,
    ::testing::Values(
        // Two bytes of the block (3584 stored bytes at 460800) changed: the agent writes
        // them and reads them back as written; only the region checksum sees it.
        Damage{"OtherBytes", Fault::compensate('Z', 2, 40, 41, 1).withFixedCrc(),
               "Region Checksum Failed"},
        // 3840 bytes asked of a block that holds 3584: the agent refuses it without a memory
        // access.
        Damage{"InflatedLength", Fault::compensate('Z', 2, 6, 12, 1).withFixedCrc(),
               "Write Verify Failed ! at 0x00000000"}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// A large compressed frame refused by the agent (a damaged byte its CRC finds; a stored length
// made larger than the agent's block buffer, refused at that field) is sent again, with the
// window behind it, and the load ends exact.
TEST_F(SectorBoard, ARefusedLargeCompressedFrameIsSentAgain)
{
    const Bytes image = Pattern(2 * SECTOR, 15);
    const struct {
        const char* what;
        Fault fault;
    } cases[] = {
        {"a data byte damaged", Fault::replace('Z', 3, 2000, 0x00)},
        {"its stored length made 4352", Fault::compensate('Z', 3, 8, 12, 3).withFixedCrc()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Sent sent = Load(image, 0, {"--full", "--baud", "460800"}, {c.fault});
        EXPECT_TRUE(sent.faultsApplied);
        ASSERT_EQ(sent.run.status, 0) << sent.run.err;
        EXPECT_GT(sent.packed, 2 * SECTOR / 3584 + 1) << "the refused frame went again";
        EXPECT_TRUE(Flash() == Over(ERASED, 0, image));
    }
}

namespace {

constexpr uint32_t PIECE = 0x1000u;
constexpr unsigned BLOCKS_PER_PIECE = PIECE / 128;
const std::vector<std::string> FAST = {"--baud", "460800"};

// Stretches of the second sector of a two-sector image changed: (offset, length) each.
using Stretches = std::vector<std::pair<uint32_t, uint32_t>>;

Bytes Changed(Bytes image, const Stretches& stretches, uint8_t with = 0)
{
    for (auto [offset, length] : stretches)
        for (uint32_t k = 0; k < length; ++k)
            image[SECTOR + offset + k] =
                with != 0 ? with : uint8_t(image[SECTOR + offset + k] ^ 0xA5);
    return image;
}

struct PatchCase {
    const char* name;
    Stretches stretches;
    uint8_t with;  // the changed bytes' new value; 0: each byte's own changed
    std::vector<std::string> options;
    unsigned patches, erases, blocks;
};

void PrintTo(const PatchCase& c, std::ostream* os) { *os << c.name; }

class SectorPatch : public SectorBoard, public ::testing::WithParamInterface<PatchCase> {};

// The board holds A over two sectors; the image is A with stretches of its second sector
// changed. A sector with few changed pieces is patched: the agent keeps the others, only the
// changed pieces go on the line (none for a piece that is now erased bytes); one with most of
// its pieces changed is erased and written whole. The flash ends exact either way.
TEST_P(SectorPatch, OnlyTheChangedPiecesGoOnTheLineAndTheFlashEndsExact)
{
    const PatchCase& c = GetParam();
    const Bytes a = Pattern(2 * SECTOR, 41);
    ASSERT_EQ(Load(a, 0, FAST).run.status, 0);
    const Bytes image = Changed(a, c.stretches, c.with);
    const Sent sent = Load(image, 0, c.options);
    ASSERT_EQ(sent.run.status, 0) << sent.run.err;
    EXPECT_EQ(sent.pieceChecks, 1u) << "the unchanged first sector is not looked into";
    EXPECT_EQ(sent.patches, c.patches);
    EXPECT_EQ(sent.erases, c.erases);
    EXPECT_EQ(sent.Blocks(), c.blocks);
    EXPECT_TRUE(Flash() == Over(ERASED, 0, image));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SectorPatch,
    ::testing::Values(
        PatchCase{"OnePiece", {{0x5000, PIECE}}, 0, FAST, 1, 0, BLOCKS_PER_PIECE},
        // Pieces 1, 7 and 8 (one stretch across their boundary) and 10.
        PatchCase{"SeveralPieces",
                  {{0x1000, 0x10}, {0x7FF0, 0x20}, {0xA004, 4}},
                  0,
                  FAST,
                  1,
                  0,
                  4 * BLOCKS_PER_PIECE},
        PatchCase{
            "FirstAndLastPieces", {{0, 1}, {SECTOR - 1, 1}}, 0, FAST, 1, 0, 2 * BLOCKS_PER_PIECE},
        PatchCase{"APieceNowErased", {{0x3000, PIECE}}, 0xFF, FAST, 1, 0, 0},
        PatchCase{"PlainBlocksOneFrameAtATime",
                  {{0xF000, 8}},
                  0,
                  {"--no-compress"},
                  1,
                  0,
                  BLOCKS_PER_PIECE},
        PatchCase{"MostPiecesChangedGoWhole", {{0, 12 * PIECE}}, 0, FAST, 0, 1, BLOCKS_PER_SECTOR}),
    [](const ::testing::TestParamInfo<PatchCase>& info) { return std::string(info.param.name); });

// An image that replaces what the board holds: after two sectors found mostly changed, the
// others are not looked into piece by piece; every sector goes whole and the flash ends exact.
TEST_F(SectorBoard, AReplacedImageIsNotLookedIntoPieceByPieceBeyondTwoSectors)
{
    ASSERT_EQ(Load(Pattern(4 * SECTOR, 47), 0, FAST).run.status, 0);
    const Bytes image = Pattern(4 * SECTOR, 48);
    const Sent sent = Load(image, 0, FAST);
    ASSERT_EQ(sent.run.status, 0) << sent.run.err;
    EXPECT_EQ(sent.pieceChecks, 2u);
    EXPECT_EQ(sent.patches, 0u);
    EXPECT_EQ(sent.erases, 4u);
    EXPECT_TRUE(Flash() == Over(ERASED, 0, image));
}

class PatchDamage : public SectorBoard {
protected:
    void SetUp() override
    {
        SectorBoard::SetUp();
        ASSERT_EQ(Load(a, 0, FAST).run.status, 0);
    }
    const Bytes a = Pattern(2 * SECTOR, 43);
    const Bytes image = Changed(a, {{0x2000, 16}});  // piece 2 of the second sector
    // The patch frame the host sends for it: keep every piece but 2.
    Bytes PatchFrame() const
    {
        Bytes f(loader::MAX_CHECKED_FRAME_BYTES);
        f.resize(loader::buildSectorPatch(f.data(), SECTOR, 0xFFFFu & ~(1u << 2)));
        return f;
    }
};

// A patch frame damaged on its way: refused by its CRC-16 and sent again; damaged so that the
// CRC does not see it (its sum and CRC put right), the agent patches another sector or keeps
// other pieces, its answer echoes that, and the load fails saying so.
TEST_F(PatchDamage, ADamagedPatchFrameNeverPassesAWrongSector)
{
    const Sent refused = Load(image, 0, FAST, {Fault::replace('P', 1, 8, 0x00)});
    EXPECT_TRUE(refused.faultsApplied);
    ASSERT_EQ(refused.run.status, 0) << refused.run.err;
    EXPECT_EQ(refused.patches, 2u);
    EXPECT_TRUE(Flash() == Over(ERASED, 0, image));

    const Bytes f = PatchFrame();
    const struct {
        const char* what;
        size_t offset;
        uint8_t value;
    } cases[] = {{"the sector 0 instead", 3, 0x00}, {"every piece kept", 9, 0xFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Load(a, 0, {"--full", "--baud", "460800"}).run.status, 0);
        const uint8_t sum = static_cast<uint8_t>(f[10] - f[c.offset] + c.value);
        const Sent sent = Load(image, 0, FAST,
                               {Fault::replace('P', 1, c.offset, c.value).withFixedCrc(),
                                Fault::replace('P', 1, 10, sum).withFixedCrc()});
        EXPECT_TRUE(sent.faultsApplied);
        EXPECT_NE(sent.run.status, 0) << sent.run.out;
        EXPECT_NE(sent.run.err.find("Load Failed ! the patch of sector 0x00010000 acted on"),
                  std::string::npos)
            << sent.run.err;
    }
}

// Damaged answers: a piece-checksum answer whose damage would hide the changed piece is caught
// by its CRC-16 and asked for again; a damaged patch answer leaves the host not knowing what
// the agent did, so it writes the sector whole. The flash ends exact every time.
TEST_F(PatchDamage, DamagedAnswersNeverLeaveADifferingPieceUnwritten)
{
    const uint32_t imageCrc = loader::crc32(image.data() + SECTOR + 0x2000, PIECE);
    using faultproxy::AnswerFault;
    const struct {
        const char* what;
        std::vector<AnswerFault> faults;
        unsigned pieceChecks, erases;
    } cases[] = {
        {"the changed piece's CRC-32 made the image's",
         {{'Q', 1, 11, uint8_t(imageCrc >> 24)},
          {'Q', 1, 12, uint8_t(imageCrc >> 16)},
          {'Q', 1, 13, uint8_t(imageCrc >> 8)},
          {'Q', 1, 14, uint8_t(imageCrc)}},
         2,
         0},
        {"the piece answer's CRC-16 damaged", {{'Q', 1, 68, 0x00}}, 2, 0},
        {"the piece answer's ACK damaged", {{'Q', 1, 0, 0x07}}, 2, 0},
        {"the patch answer's CRC-16 damaged", {{'P', 1, 13, 0x00}}, 1, 1},
        {"the patch answer made a refusal", {{'P', 1, 1, 'F'}}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Load(a, 0, {"--full", "--baud", "460800"}).run.status, 0);
        const Sent sent = Load(image, 0, FAST, {}, c.faults);
        EXPECT_TRUE(sent.faultsApplied);
        ASSERT_EQ(sent.run.status, 0) << sent.run.err;
        EXPECT_EQ(sent.pieceChecks, c.pieceChecks);
        EXPECT_EQ(sent.erases, c.erases);
        EXPECT_TRUE(Flash() == Over(ERASED, 0, image));
    }
}

// An agent without the patch frames refuses the piece checksums: the sector is written whole,
// and the flash ends exact.
TEST(SectorPatchFallBack, AnAgentWithoutThePatchGetsTheWholeSector)
{
    const Bytes a = Pattern(2 * SECTOR, 45);
    const Bytes image = Changed(a, {{0x9000, 64}});
    ProxiedSetup setup;
    setup.boardArgs = {"--image", FIRMWARE_IMAGE_LOADER_AGENT_NO_Z_ELF};
    setup.cliOptions = FAST;
    setup.before = {{true, 0, a}};
    const ProxiedLoad load = LoadWithSetup(image, setup);
    ASSERT_EQ(load.run.status, 0) << load.run.err;
    EXPECT_EQ(load.writeFrames, BLOCKS_PER_SECTOR);
    EXPECT_TRUE(load.flashExact);
}

}  // namespace
