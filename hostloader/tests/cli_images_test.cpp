// romlift-cli's image decoding and number arguments: what regions an Intel HEX or ELF file
// fills, and which words the command line takes.
#include <gtest/gtest.h>

#include "hostloader/cli/CliOptions.h"
#include "hostloader/cli/ImageRegions.h"
#include "testsupport/CliFixture.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

using romlift::ImageFormat;
using romlift::ImageRegion;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::vector<ImageRegion> Decode(WorkingFolder& dir, const std::string& name, const Bytes& file,
                                ImageFormat format, uint8_t pad = 0xFF,
                                std::string* error = nullptr)
{
    std::vector<ImageRegion> regions;
    std::string why;
    const bool ok =
        romlift::ReadImageRegions(dir.WriteFile(name, file), format, pad, &regions, &why);
    if (error)
        *error = ok ? "" : why;
    else
        EXPECT_TRUE(ok) << why;
    return regions;
}

TEST(CliImages, IntelHexRecordsBecomeWordAlignedRegions)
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

TEST(CliImages, IntelHexSegmentAddressAndStartRecords)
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

TEST(CliImages, MalformedImagesAreRefusedWithTheReason)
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

TEST(CliImages, ElfLoadsFileBytesOfLoadSegmentsAtTheirLoadAddress)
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

TEST(CliImages, FormatFromContentAndName)
{
    WorkingFolder dir;
    const std::string hex = ":00000001FF\n";
    EXPECT_EQ(romlift::DetectFormat(dir.WriteFile("a.elf.bin", ElfImage({}))), ImageFormat::Elf);
    EXPECT_EQ(romlift::DetectFormat(dir.WriteFile("a.HEX", Text(hex))), ImageFormat::IntelHex);
    EXPECT_EQ(romlift::DetectFormat(dir.WriteFile("a.ihx", Text(hex))), ImageFormat::IntelHex);
    // A raw image that happens to start with ':' is still raw without a HEX name.
    EXPECT_EQ(romlift::DetectFormat(dir.WriteFile("a.bin", Text(hex))), ImageFormat::Raw);
    EXPECT_EQ(romlift::DetectFormat(dir.WriteFile("b.hex", {0x00, 0x3A})), ImageFormat::Raw);
}

TEST(CliArguments, LengthsAndAddresses)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    } lengths[] = {
        {"300", true, 300},      {"0x12C", true, 300},
        {"0X12c", true, 300},    {"4K", true, 4096},
        {"4k", true, 4096},      {"2M", true, 0x200000},
        {"0x10K", true, 0x4000}, {"4294967295", true, 0xFFFFFFFF},
        {"4194304K", false, 0},  {"4294967296", false, 0},
        {"12Q", false, 0},       {"K", false, 0},
        {"0x", false, 0},        {"-4", false, 0},
        {"", false, 0},          {"1.5K", false, 0},
    };
    for (const Case& c : lengths) {
        uint32_t v = 0;
        EXPECT_EQ(romlift::ParseLengthArg(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    Case addresses[] = {
        {"10000000", true, 0x10000000},
        {"0x10000000", true, 0x10000000},
        {"ffffffff", true, 0xFFFFFFFF},
        {"0", true, 0},
        {"123456789", false, 0},
        {"0x", false, 0},
        {"12G4", false, 0},
        {"", false, 0},
    };
    for (const Case& c : addresses) {
        uint32_t v = 0;
        std::string digits;
        EXPECT_EQ(romlift::ParseAddressArg(c.text, &v, &digits), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

}  // namespace
