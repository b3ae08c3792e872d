// romlift-cli against boardsim through the fault proxy, one chosen damage on the way to the
// board per case: a write block's 'W' turned into 'e' (an erase frame of the same length whose
// 8-bit sum holds), a verify's 'R' turned into 'e', an address byte moved with a data byte
// making up the sum (so the block lands over another image) under --retries 2, two data bytes
// that make up each other's change, and one duplicated data byte in a block built so the
// shifted frame's sum holds. Each case runs twice, on fresh boards prepared alike: once through
// the damaging proxy, once through a clean one. The damaged run must end with a failure
// status, or with success and both memories exactly as the clean run leaves them; a failed load
// may leave its own range (rounded up to whole blocks) unlike the clean run, nothing else; a
// verify changes nothing at all. Two cases repeat a damage with the CRC of a checked frame put
// right again, so that only the host's own checks stand between it and a wrong success.
// A block moved over another image with the CRC put right must end the load and say where.
#include <gtest/gtest.h>

#include <memory>

#include "fuzz/support/FaultProxy.h"
#include "hostloader/engine/Hex32.h"
#include "protocol/LoaderProtocol.h"
#include "testsupport/BoardsimProcess.h"
#include "testsupport/CliFixture.h"
#include "testsupport/Files.h"
#include "testsupport/ImagePattern.h"
#include "testsupport/LoaderFixture.h"

using namespace testsupport;

using faultproxy::Fault;
using testsupport::Bytes;

namespace {

constexpr uint32_t MEMORY_BYTES = 0x01000000u;
constexpr uint32_t SRAM_BASE = 0x10000000u;
constexpr uint32_t BLOCK = 128;

// A flash image whose last block, with the line byte at `dataOffset` of its write frame sent
// twice, still carries a valid 8-bit sum: the agent takes the frame shifted by one byte.
Bytes ImageSurvivingADuplicate(size_t blocks, uint32_t base, size_t dataOffset)
{
    Bytes image = Pattern(blocks * BLOCK, 5);
    const uint32_t address = base + static_cast<uint32_t>((blocks - 1) * BLOCK);
    uint8_t frame[loader::MAX_FRAME_BYTES];
    loader::buildWriteBlock(frame, true, address, image.data() + (blocks - 1) * BLOCK);
    // The agent sees option, address, data[0..dataOffset], data[dataOffset] again,
    // data[dataOffset+1..126], and takes data[127] as the sum.
    uint8_t* payload = frame + 6;
    unsigned sum = loader::checksum(frame + 1, 5 + BLOCK - 1) + payload[dataOffset];
    payload[BLOCK - 1] = static_cast<uint8_t>(sum);
    loader::reorderWords(payload, image.data() + (blocks - 1) * BLOCK, BLOCK);  // its own inverse
    return image;
}

struct Region {
    bool flash;
    uint32_t base;
    Bytes bytes;
};

struct Case {
    const char* what;
    std::vector<Region> before;  // loaded straight to the board first
    std::string command;         // load or verify
    Region image;
    int retries;
    Fault fault;
    int cleanStatus = 0;  // exit status of the run through the clean proxy
};

struct Outcome {
    CliRun run;
    bool faultApplied = false;
    unsigned framesOfKind = 0;
    Bytes flash, sram;
};

// One fresh board: the regions loaded straight, then the command through the proxy.
Outcome RunOnFreshBoard(const Case& c, const std::vector<Fault>& faults)
{
    Outcome o;
    TempFolder dir;
    testsupport::BoardsimProcess board{
        dir, {"--flash", dir.File("flash.bin"), "--sram-dump", dir.File("sram.bin")}};
    EXPECT_TRUE(board.linked()) << board.errors();
    WorkingFolder work;
    for (const Region& r : c.before) {
        work.WriteFile("before.bin", r.bytes);
        const CliRun run = RunCliCaptured({"--port", board.link(), r.flash ? "--flash" : "--sram",
                                           "--base", romlift::Hex32(r.base), "load", "before.bin"});
        EXPECT_EQ(run.status, 0) << run.err;
    }
    {
        faultproxy::FaultProxy proxy(board.link(), faults);
        std::string error;
        EXPECT_TRUE(proxy.start(dir.File("proxied"), &error)) << error;
        work.WriteFile("image.bin", c.image.bytes);
        std::vector<std::string> args = {"--port",
                                         dir.File("proxied"),
                                         c.image.flash ? "--flash" : "--sram",
                                         "--base",
                                         romlift::Hex32(c.image.base),
                                         "--retries",
                                         std::to_string(c.retries),
                                         "--no-compress",
                                         c.command,
                                         "image.bin"};
        o.run = RunCliCaptured(args);
        o.faultApplied = proxy.appliedCount() == faults.size();
        if (!faults.empty()) o.framesOfKind = proxy.framesOf(faults[0].command);
    }
    EXPECT_EQ(board.stop(SIGTERM), 0) << board.errors();
    o.flash = ReadBytes(dir.File("flash.bin"), 0, MEMORY_BYTES);
    o.sram = ReadBytes(dir.File("sram.bin"), 0, MEMORY_BYTES);
    return o;
}

// The first address in [0, MEMORY_BYTES) where the memories differ outside [skipStart,
// skipEnd), or -1.
long FirstDifference(const Bytes& a, const Bytes& b, uint32_t skipStart, uint32_t skipEnd)
{
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if ((i < skipStart || i >= skipEnd) && a[i] != b[i]) return static_cast<long>(i);
    return -1;
}

TEST(DamagedFrame, EndsWithAFailureOrExactMemoryAndNothingChangedElsewhere)
{
    const uint32_t base = 0x10000;
    const Region other{true, 0x100000, Pattern(1024, 9)};  // another image, in a sector of its own
    const Region sramOther{false, SRAM_BASE + 0x2000, Pattern(512, 10)};
    const Region image2k{true, base, Pattern(2048, 1)};
    Region image2kChanged = image2k;
    image2kChanged.bytes.back() ^= 0x5A;
    // Flash 0x20000 holds an image that the moved block lands on.
    const Region below{true, 0x20000, Pattern(1024, 11)};

    const Case cases[] = {
        {"W turned into e on the fifth block",
         {other, sramOther},
         "load",
         image2k,
         0,
         Fault::replace('W', 5, 0, 'e')},
        // The verified image differs from memory in its last word, so that read-and-verify
        // frames go out even where a region checksum comes first.
        {"R turned into e during a verify",
         {other, sramOther, image2k},
         "verify",
         image2kChanged,
         0,
         Fault::replace('R', 2, 0, 'e'),
         1},
        // Address byte 3 (bits 16-23) of the third block 01 -> 02, the first data byte one
        // less: the block goes to 0x20100, over the image there.
        {"address byte moved, sum made up, --retries 2",
         {below, other},
         "load",
         Region{true, base, Pattern(1024, 2)},
         2,
         Fault::compensate('W', 3, 3, 6, 1)},
        {"two data bytes making up each other",
         {other, sramOther},
         "load",
         Region{false, SRAM_BASE + 0x40000, Pattern(1024, 3)},
         0,
         Fault::compensate('W', 2, 20, 90, 0x21)},
        {"one data byte duplicated in the last block",
         {other, sramOther},
         "load",
         Region{true, base, ImageSurvivingADuplicate(4, base, 40)},
         0,
         Fault::duplicate('W', 4, 6 + 40)},
        // The same damage where a checked line's CRC does not see it either (on a plain line
        // there is no CRC to put right): what the host itself must catch.
        {"W turned into e, CRC put right",
         {other, sramOther},
         "load",
         image2k,
         0,
         Fault::replace('W', 5, 0, 'e').withFixedCrc()},
        {"two data bytes making up each other, CRC put right",
         {other, sramOther},
         "load",
         Region{false, SRAM_BASE + 0x40000, Pattern(1024, 3)},
         0,
         Fault::compensate('W', 2, 20, 90, 0x21).withFixedCrc()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome clean = RunOnFreshBoard(c, {});
        ASSERT_EQ(clean.run.status, c.cleanStatus) << clean.run.err;
        const Outcome damaged = RunOnFreshBoard(c, {c.fault});
        const std::string said = damaged.run.out + damaged.run.err;
        std::printf("%s (%s): exit %d, %s", c.what,
                    damaged.faultApplied ? "damage applied" : "frame never sent",
                    damaged.run.status, said.substr(said.rfind('\n', said.size() - 2) + 1).c_str());

        // The damage went out, unless the host never sent that frame (then there was nothing
        // to damage, and the run must simply be right).
        EXPECT_TRUE(damaged.faultApplied || damaged.framesOfKind < c.fault.occurrence)
            << "frames of that kind sent: " << damaged.framesOfKind;
        ASSERT_TRUE(damaged.run.status == 0 || damaged.run.status == 1) << said;

        uint32_t mayDifferStart = 0, mayDifferEnd = 0;  // nowhere
        if (damaged.run.status == 1) {
            EXPECT_EQ(said.find("Passed"), std::string::npos) << said;
            if (c.command == "load") {
                const uint32_t offset = c.image.flash ? c.image.base : c.image.base - SRAM_BASE;
                mayDifferStart = offset;
                mayDifferEnd = offset + static_cast<uint32_t>((c.image.bytes.size() + BLOCK - 1) /
                                                              BLOCK * BLOCK);
            }
        }
        const Bytes& changedMemory = c.image.flash ? damaged.flash : damaged.sram;
        const Bytes& cleanMemory = c.image.flash ? clean.flash : clean.sram;
        const Bytes& otherDamaged = c.image.flash ? damaged.sram : damaged.flash;
        const Bytes& otherClean = c.image.flash ? clean.sram : clean.flash;
        const long inTarget =
            FirstDifference(changedMemory, cleanMemory, mayDifferStart, mayDifferEnd);
        const long inOther = FirstDifference(otherDamaged, otherClean, 0, 0);
        EXPECT_EQ(inTarget, -1) << (c.image.flash ? "flash" : "SRAM") << " differs at offset 0x"
                                << std::hex << inTarget << " after exit " << damaged.run.status
                                << ":\n"
                                << said;
        EXPECT_EQ(inOther, -1) << (c.image.flash ? "SRAM" : "flash") << " differs at offset 0x"
                               << std::hex << inOther << ":\n"
                               << said;
    }
}

// A moved block that no line check catches (on a checked line, the CRC put right too) has
// written over the other image before the host hears of it: the load must end at once, without
// the retry that would hide it, and say where memory changed; nothing else may differ.
TEST(DamagedFrame, MovedBlockThatPassesTheLineEndsTheLoadAndSaysWhere)
{
    const Region below{true, 0x20000, Pattern(1024, 11)};
    const Case c{"address byte moved, sum and CRC made up, --retries 2",
                 {below},
                 "load",
                 Region{true, 0x10000, Pattern(1024, 2)},
                 2,
                 Fault::compensate('W', 3, 3, 6, 1).withFixedCrc()};
    const Outcome clean = RunOnFreshBoard(c, {});
    ASSERT_EQ(clean.run.status, 0) << clean.run.err;
    const Outcome damaged = RunOnFreshBoard(c, {c.fault});
    const std::string said = damaged.run.out + damaged.run.err;
    ASSERT_TRUE(damaged.faultApplied);
    EXPECT_EQ(damaged.run.status, 1) << said;
    EXPECT_EQ(said.find("written again"), std::string::npos) << said;
    // The third block (0x10100) went to 0x20100: the text names an address in that block.
    const size_t at = said.find("changed memory at 0x");
    ASSERT_NE(at, std::string::npos) << said;
    const uint32_t where = static_cast<uint32_t>(std::stoul(said.substr(at + 20, 8), nullptr, 16));
    EXPECT_GE(where, 0x20100u) << said;
    EXPECT_LT(where, 0x20180u) << said;
    // Flash differs from the clean run only in the image's range and in the moved block.
    Bytes flash = damaged.flash;
    ASSERT_EQ(flash.size(), clean.flash.size());
    std::copy(clean.flash.begin() + 0x10000, clean.flash.begin() + 0x10400,
              flash.begin() + 0x10000);
    std::copy(clean.flash.begin() + 0x20100, clean.flash.begin() + 0x20180,
              flash.begin() + 0x20100);
    EXPECT_EQ(FirstDifference(flash, clean.flash, 0, 0), -1);
    EXPECT_EQ(FirstDifference(damaged.sram, clean.sram, 0, 0), -1);
}

}  // namespace
