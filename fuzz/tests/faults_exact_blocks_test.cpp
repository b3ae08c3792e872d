// The last frames of a load on a checked line carry only the image's bytes, through a clean
// fault proxy with both memories judged whole: a flash load that ends just before a sector
// boundary, its last block reaching into a sector that holds data, an SRAM load ending inside a block next to other data, and an
// Intel HEX image with a gap between two records in one block. On a plain line the last block
// keeps its padding (SRAM zeros after the image).
#include <gtest/gtest.h>

#include "firmware/generated/FirmwareImages.h"
#include "fuzz/tests/ProxiedLoad.h"
#include "testsupport/ImagePattern.h"

namespace {

constexpr uint32_t SRAM_BASE = 0x10000000u;

// Intel HEX with one data record per region, in the order given.
testsupport::Bytes HexImage(const std::vector<std::pair<uint16_t, testsupport::Bytes>>& records)
{
    std::string text;
    char line[80];
    for (const auto& [address, bytes] : records) {
        unsigned sum = static_cast<unsigned>(bytes.size()) + (address >> 8) + (address & 0xFF);
        std::snprintf(line, sizeof line, ":%02X%04X00", static_cast<unsigned>(bytes.size()),
                      static_cast<unsigned>(address));
        text += line;
        for (uint8_t b : bytes) {
            std::snprintf(line, sizeof line, "%02X", b);
            text += line;
            sum += b;
        }
        std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += line;
    }
    // The upper address of SRAM, then the end record.
    text = ":020000041000EA\n" + text + ":00000001FF\n";
    return testsupport::Bytes(text.begin(), text.end());
}

TEST(ExactBlocks, TheLastFramesOfACheckedLoadCarryOnlyTheImage)
{
    struct Case {
        const char* what;
        bool plainAgent;
        ProxiedSetup setup;
        testsupport::Bytes image;
        // What each memory must hold afterwards, over the board's initial contents.
        std::vector<Preload> after;
    };
    const testsupport::Bytes nextSector = testsupport::Pattern(256, 51);
    // At 0x40 up to 0xFFD0: the last block begins at 0xFFC0, 0x40 of it in the next sector.
    const testsupport::Bytes flashImage = testsupport::Pattern(0xFF90, 52);
    const testsupport::Bytes sramImage = testsupport::Pattern(61, 53);
    const testsupport::Bytes sramNeighbour = testsupport::Pattern(64, 54);
    const testsupport::Bytes first = testsupport::Pattern(20, 55),
                             second = testsupport::Pattern(9, 56);
    const testsupport::Bytes gapFill = testsupport::Pattern(100, 57);

    std::vector<Case> cases;
    {
        Case c{"flash ending 0x30 before a sector with data", false, {}, flashImage, {}};
        c.setup.base = 0x40;
        c.setup.before = {{true, 0x10000, nextSector}};
        c.after = {{true, 0x40, flashImage}, {true, 0x10000, nextSector}};
        cases.push_back(c);
    }
    {
        Case c{"SRAM ending inside a block next to other data", false, {}, sramImage, {}};
        c.setup.flash = false;
        c.setup.base = SRAM_BASE + 0x1000;
        c.setup.before = {{false, SRAM_BASE + 0x1040, sramNeighbour}};
        c.after = {{false, SRAM_BASE + 0x1000, sramImage},
                   {false, SRAM_BASE + 0x1040, sramNeighbour}};
        cases.push_back(c);
    }
    {
        // Two records in one block, 0x10002000..0x10002014 and 0x10002040..0x10002049, over a
        // block that held data before: the gap and the bytes after the second keep it.
        Case c{"HEX records with a gap in one block",
               false,
               {},
               HexImage({{0x2000, first}, {0x2040, second}}),
               {}};
        c.setup.flash = false;
        c.setup.rawImage = false;
        c.setup.before = {{false, SRAM_BASE + 0x2000, gapFill}};
        testsupport::Bytes filled = gapFill;
        std::copy(first.begin(), first.end(), filled.begin());
        std::copy(second.begin(), second.end(), filled.begin() + 0x40);
        c.after = {{false, SRAM_BASE + 0x2000, filled}};
        cases.push_back(c);
    }
    {
        // The plain frames as they are: the last block padded with zeros to 128 bytes.
        Case c{"plain line, SRAM: the padding stays", true, {}, sramImage, {}};
        c.setup.flash = false;
        c.setup.base = SRAM_BASE + 0x1000;
        c.setup.before = {{false, SRAM_BASE + 0x1040, sramNeighbour}};
        c.setup.boardArgs = {"--image", FIRMWARE_IMAGE_LOADER_AGENT_PLAIN_ELF};
        testsupport::Bytes padded(128, 0x00);
        std::copy(sramImage.begin(), sramImage.end(), padded.begin());
        c.after = {{false, SRAM_BASE + 0x1000, padded}};
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoardMemories memory;
        const ProxiedLoad load = LoadWithSetup(c.image, c.setup, &memory);
        ASSERT_EQ(load.run.status, 0) << load.run.err;
        testsupport::Bytes flash(memory.flash.size(), 0xFF), sram(memory.sram.size(), 0x00);
        for (const Preload& p : c.after) {
            testsupport::Bytes& m = p.flash ? flash : sram;
            std::copy(p.bytes.begin(), p.bytes.end(),
                      m.begin() + (p.base - (p.flash ? 0 : SRAM_BASE)));
        }
        EXPECT_TRUE(memory.flash == flash) << "flash differs";
        EXPECT_TRUE(memory.sram == sram) << "SRAM differs";
    }
}

}  // namespace
