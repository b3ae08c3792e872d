// Image files: their format told by what they hold (never by their name), and the regions an
// Intel HEX, S-record or ELF file fills; a file that looks like a text image but does not
// decode is refused with its line and the reason, never taken for raw bytes.
#include <gtest/gtest.h>

#include <ostream>

#include "hostloader/engine/ImageDecoders.h"
#include "hostloader/engine/LoadableImage.h"
#include "testsupport/CliFixture.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

using romlift::ImageFormat;
using romlift::ImageRegion;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::vector<ImageRegion> Decode(WorkingFolder&, const std::string&, const Bytes& file,
                                ImageFormat format, uint8_t pad = 0xFF,
                                std::string* error = nullptr)
{
    std::vector<ImageRegion> regions;
    std::string why;
    const bool ok = romlift::DecodeImage(file, format, pad, &regions, &why);
    if (error)
        *error = ok ? "" : why;
    else
        EXPECT_TRUE(ok) << why;
    return regions;
}

TEST(ImageDecoding, IntelHexRecordsBecomeWordAlignedRegions)
{
    WorkingFolder dir;
    // Pieces above 64 KiB boundaries (extended linear address records), one crossing a
    // boundary, one that starts inside a word, and two that share a word.
    const Bytes a = CountingImage(40);
    const std::string hex = IntelHex(
        {{0x0001FFF0, a}, {0x10000002, {0xAA, 0xBB}}, {0x10000100, {1, 2}}, {0x10000103, {5, 6}}});
    auto regions = Decode(dir, "image.hex", Text(hex), ImageFormat::IntelHex, 0xEE);
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0].address, 0x0001FFF0u);
    EXPECT_EQ(regions[0].bytes, a);  // one region across the segment boundary
    EXPECT_EQ(regions[1].address, 0x10000000u);
    EXPECT_EQ(regions[1].bytes, (Bytes{0xEE, 0xEE, 0xAA, 0xBB}));
    EXPECT_EQ(regions[2].address, 0x10000100u);
    EXPECT_EQ(regions[2].bytes, (Bytes{1, 2, 0xEE, 5, 6}));
}

TEST(ImageDecoding, IntelHexSegmentAddressAndStartRecords)
{
    WorkingFolder dir;
    // 02: segment 0x1000 -> base 0x10000; 03 and 05 carry start addresses and load nothing.
    const std::string hex = ":020000021000EC\n:0400000300001000E9\n:0400000500000000F7\n"
                            ":040010001122334442\r\n:00000001FF\n";
    auto regions = Decode(dir, "seg.hex", Text(hex), ImageFormat::IntelHex);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].address, 0x10010u);
    EXPECT_EQ(regions[0].bytes, (Bytes{0x11, 0x22, 0x33, 0x44}));
}

TEST(ImageDecoding, MalformedImagesAreRefusedWithTheReason)
{
    struct Case {
        const char* file;
        ImageFormat format;
        const char* reason;
    } cases[] = {
        {":040010001122334443\n:00000001FF\n", ImageFormat::IntelHex, "line 1: checksum error"},
        {":040010001122334442\n", ImageFormat::IntelHex, "no end-of-file record"},
        {":00000001FF\n:0400100011223344XX\n", ImageFormat::IntelHex,
         ""},  // data after EOF ignored
        {"\n040010001122334442\n", ImageFormat::IntelHex, "line 2: a record must start with ':'"},
        {":0400100011223G4442\n", ImageFormat::IntelHex, "not a hexadecimal digit"},
        {":050010001122334441\n", ImageFormat::IntelHex, "byte count does not match"},
        {":020010001122BB\n:02001100445554\n:00000001FF\n", ImageFormat::IntelHex, "given twice"},
        {":020000040000FA\n:04FFFE001122334455\n:020000041000EA\n:00000001FF\n",
         ImageFormat::IntelHex, ""},  // crossing 64 KiB inside a record runs on linearly
        {"\x7F"
         "ELF\x02\x01",
         ImageFormat::Elf, "not an ELF file"},  // too short
        // S-records: 07 0010 11223344 and the checksum 3E.
        {"S1070010112233443F\nS9030000FC\n", ImageFormat::SRecord, "line 1: checksum error"},
        {"S1070010112233443E\n", ImageFormat::SRecord, "no termination record (S7, S8 or S9)"},
        {"S1070010112233443E\nS5030002FA\nS9030000FC\n", ImageFormat::SRecord,
         "line 2: record count 2 does not match the 1 data records before it"},
        {"S4030000FC\n", ImageFormat::SRecord, "line 1: record type S4 is reserved"},
        {"S1080010112233443E\n", ImageFormat::SRecord, "byte count does not match"},
        {"S1070010112233G43E\n", ImageFormat::SRecord, "not a hexadecimal digit"},
        {"S1070010112233443E\n:00000001FF\n", ImageFormat::SRecord,
         "line 2: a record must start with 'S'"},
        {"S3030000FC\n", ImageFormat::SRecord, "line 1: record too short for its address"},
        {"S1070010112233443E\nS1070010112233443E\nS9030000FC\n", ImageFormat::SRecord,
         "given twice"},
        {"S1070010112233443E\nS9030000FC\nS1nonsense\n", ImageFormat::SRecord,
         ""},  // what follows the termination is not read
    };
    for (const Case& c : cases) {
        WorkingFolder dir;
        std::string error;
        Decode(dir, "bad.hex", Text(c.file), c.format, 0xFF, &error);
        if (*c.reason == 0)
            EXPECT_EQ(error, "") << c.file;
        else
            EXPECT_NE(error.find(c.reason), std::string::npos) << c.file << " gave: " << error;
    }
    WorkingFolder dir;
    Bytes elf64 = ElfImage({{0x10000000, {1, 2, 3, 4}}});
    elf64[4] = 2;
    std::string error;
    Decode(dir, "x.elf", elf64, ImageFormat::Elf, 0xFF, &error);
    EXPECT_NE(error.find("only 32-bit"), std::string::npos) << error;
    Bytes cut = ElfImage({{0x10000000, CountingImage(64)}});
    cut.resize(cut.size() - 1);
    Decode(dir, "cut.elf", cut, ImageFormat::Elf, 0xFF, &error);
    EXPECT_NE(error.find("outside the file"), std::string::npos) << error;
}

// The example of the format's own description (a header, three S1 data records, the count
// and the termination), and the same data with each of the three address sizes.
TEST(ImageDecoding, SRecordsOfEachAddressSize)
{
    const std::string reference =
        "S00F000068656C6C6F202020202000003C\n"
        "S11F00007C0802A6900100049421FFF07C6C1B787C8C23783C6000003863000026\n"
        "S11F001C4BFFFFE5398000007D83637880010014382100107C0803A64E800020E9\n"
        "S111003848656C6C6F20776F726C642E0A0042\n"
        "S5030003F9\n"
        "S9030000FC\n";
    WorkingFolder dir;
    auto regions = Decode(dir, "", Text(reference), ImageFormat::SRecord);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].address, 0u);
    ASSERT_EQ(regions[0].bytes.size(), 0x46u);  // 28 + 28 + 14 bytes, padded to a word
    EXPECT_EQ(regions[0].bytes[0], 0x7C);
    EXPECT_EQ(std::string(regions[0].bytes.begin() + 0x38, regions[0].bytes.begin() + 0x44),
              "Hello world.");

    struct Case {
        size_t addressBytes;
        uint32_t address;
    } cases[] = {{2, 0x0000FF00}, {3, 0x00FFFF00}, {4, 0x10000000}};
    for (const Case& c : cases) {
        const Bytes data = CountingImage(40);
        regions = Decode(dir, "", Text(SRecords({{c.address, data}}, c.addressBytes)),
                         ImageFormat::SRecord);
        ASSERT_EQ(regions.size(), 1u) << c.addressBytes;
        EXPECT_EQ(regions[0].address, c.address) << c.addressBytes;
        EXPECT_EQ(regions[0].bytes, data) << c.addressBytes;
    }
}

TEST(ImageDecoding, ElfLoadsFileBytesOfLoadSegmentsAtTheirLoadAddress)
{
    WorkingFolder dir;
    const Bytes code = CountingImage(0x130);
    const Bytes data = {9, 8, 7, 6, 5, 4, 3, 2};
    const Bytes elf = ElfImage({{0x10000000, code},
                                {0x10000130, data, 0x500},           // .data with .bss behind it
                                {0x10009000, {}, 0x1000},            // memory only: nothing to load
                                {0x1000A000, {1, 2, 3, 4}, 0, 4}});  // a note, not loaded
    auto regions = Decode(dir, "image.elf", elf, ImageFormat::Elf);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].address, 0x10000000u);
    EXPECT_EQ(regions[0].bytes, code);
    EXPECT_EQ(regions[1].address, 0x10000130u);
    EXPECT_EQ(regions[1].bytes, data);
}

// What a file holds decides its format, whatever its name; a file that looks like a text image
// but does not decode is refused with its line, never loaded as raw bytes.
struct ContentCase {
    const char* name;
    const char* file;  // the file's name
    Bytes content;
    const char* forced;           // --format's name, or nullptr
    ImageFormat format;           // when it is accepted
    uint32_t firstRegion = 0;     // the first region's address (images with addresses)
    const char* error = nullptr;  // nullptr: accepted; else a part of the refusal
};

void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

class FormatByContent : public ::testing::TestWithParam<ContentCase> {};

TEST_P(FormatByContent, DecidesHowTheFileIsRead)
{
    const ContentCase& c = GetParam();
    WorkingFolder dir;
    const std::string path = dir.WriteFile(c.file, c.content);
    std::optional<ImageFormat> forced;
    ImageFormat named = ImageFormat::Raw;
    if (c.forced) {
        ASSERT_TRUE(romlift::ParseFormatName(c.forced, &named));
        forced = named;
    }
    romlift::LoadableImage image;
    std::string error;
    const bool read = romlift::ReadLoadableImage(path, forced, 0xFF, &image, &error);
    if (c.error) {
        EXPECT_FALSE(read);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        return;
    }
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(romlift::FormatName(image.format), std::string(romlift::FormatName(c.format)));
    if (image.format == ImageFormat::Raw) {
        EXPECT_EQ(image.rawLength, c.content.size());
        EXPECT_TRUE(image.regions.empty());
    } else {
        ASSERT_FALSE(image.regions.empty());
        EXPECT_EQ(image.regions[0].address, c.firstRegion);
    }
}

const Bytes HEX = Text(IntelHex({{0x10000000, CountingImage(300)}}));
const Bytes SREC = Text(SRecords({{0x00002000, CountingImage(300)}}, 2));
const Bytes ELF = ElfImage({{0x00010000, CountingImage(64)}});
Bytes Damaged(Bytes text, size_t line)
{
    // The last digit before the line end of `line` (from 1) goes up by one.
    size_t at = 0;
    for (size_t n = 1; n < line; ++n)
        at = std::find(text.begin() + at, text.end(), '\n') - text.begin() + 1;
    at = std::find(text.begin() + at, text.end(), '\n') - text.begin() - 1;
    text[at] = text[at] == '0' ? '1' : '0';
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormatByContent,
    ::testing::Values(
        ContentCase{"IntelHex", "image.hex", HEX, nullptr, ImageFormat::IntelHex, 0x10000000},
        ContentCase{"IntelHexNamedBin", "at_sram.bin", HEX, nullptr, ImageFormat::IntelHex,
                    0x10000000},
        ContentCase{"IntelHexNamedTxt", "at_sram.ihx.txt", HEX, nullptr, ImageFormat::IntelHex,
                    0x10000000},
        ContentCase{"IntelHexCrLfAfterBlankLines", "crlf.hex",
                    Text("\r\n\n:0400100011223344"
                         "42\r\n:00000001FF\r\n"),
                    nullptr, ImageFormat::IntelHex, 0x10},
        ContentCase{"SRecord", "image.srec", SREC, nullptr, ImageFormat::SRecord, 0x2000},
        ContentCase{"SRecordNamedBin", "at.bin", SREC, nullptr, ImageFormat::SRecord, 0x2000},
        ContentCase{"S37NamedS19", "image.s19", Text(SRecords({{0x10000000, CountingImage(8)}})),
                    nullptr, ImageFormat::SRecord, 0x10000000},
        ContentCase{"ElfNamedHex", "firmware.hex", ELF, nullptr, ImageFormat::Elf, 0x10000},
        ContentCase{"RawNamedHex", "image.hex", CountingImage(300), nullptr, ImageFormat::Raw},
        ContentCase{"RawStartingWithAColon",
                    "image.bin",
                    {':', '1', 0x00, 0xFF, 0x80},
                    nullptr,
                    ImageFormat::Raw},
        ContentCase{"TextThatIsNoImage", "notes.txt", Text("Load me as bytes.\n"), nullptr,
                    ImageFormat::Raw},
        ContentCase{"IntelHexForcedRaw", "image.hex", HEX, "raw", ImageFormat::Raw},
        ContentCase{"DamagedIntelHex", "at_sram.bin", Damaged(HEX, 2), nullptr, ImageFormat::Raw, 0,
                    "at_sram.bin: line 2: checksum error"},
        ContentCase{"DamagedSRecord", "at.srec", Damaged(SREC, 3), nullptr, ImageFormat::Raw, 0,
                    "at.srec: line 3: checksum error"},
        ContentCase{"CutShortIntelHex", "cut.hex", Bytes(HEX.begin(), HEX.end() - 12), nullptr,
                    ImageFormat::Raw, 0, "cut.hex: no end-of-file record"},
        ContentCase{"CutShortSRecord", "cut.srec", Bytes(SREC.begin(), SREC.end() - 11), nullptr,
                    ImageFormat::Raw, 0, "cut.srec: no termination record"},
        ContentCase{"RawForcedHex", "image.bin", CountingImage(300), "hex", ImageFormat::Raw, 0,
                    "image.bin: line 1: a record must start with ':'"},
        ContentCase{"EmptyFile",
                    "empty.hex",
                    {},
                    nullptr,
                    ImageFormat::Raw,
                    0,
                    "File Is Empty: Nothing Loaded."},
        ContentCase{"HexWithoutData", "nodata.hex", Text(":00000001FF\n"), nullptr,
                    ImageFormat::Raw, 0, "File Is Empty: Nothing Loaded."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
