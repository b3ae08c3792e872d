// The fault proxy's view of the host's byte stream: every frame found whole, with the right
// kind, occurrence and offsets, in plain mode, after an accepted and a refused 'K', and after a
// fresh connect's wake burst; and the fault texts of the fault-proxy program.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "fuzz/support/FaultProxy.h"
#include "fuzz/support/HostFrameTracker.h"
#include "protocol/LoaderExtensions.h"
#include "protocol/LoaderProtocol.h"

using faultproxy::BytePlace;
using faultproxy::HostFrameTracker;
using Bytes = std::vector<uint8_t>;

namespace {

struct Step {
    Bytes frame;   // what the host sends
    Bytes answer;  // what the board answers before the next frame
};

Bytes Block(uint8_t seed)
{
    Bytes b(128);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

template <typename Build>
Bytes Built(Build build)
{
    uint8_t f[loader::MAX_CHECKED_FRAME_BYTES];
    return Bytes(f, f + build(f));
}

// Feeds the steps and checks that each frame comes out as one frame of its kind, numbered
// from 1 per kind, offsets 0..length-1.
void ExpectFramesWhole(const std::vector<Step>& steps)
{
    HostFrameTracker tracker;
    std::map<uint8_t, unsigned> seen;
    for (size_t s = 0; s < steps.size(); ++s) {
        const Bytes& frame = steps[s].frame;
        const unsigned occurrence = ++seen[frame[0]];
        for (size_t i = 0; i < frame.size(); ++i) {
            const BytePlace p = tracker.next(frame[i]);
            ASSERT_EQ(p.command, frame[0]) << "step " << s << " byte " << i;
            ASSERT_EQ(p.occurrence, occurrence) << "step " << s << " byte " << i;
            ASSERT_EQ(p.offset, i) << "step " << s;
            if (i > 0) {
                ASSERT_EQ(p.length, frame.size()) << "step " << s;
            }
        }
        for (uint8_t b : steps[s].answer) tracker.boardSent(b);
    }
}

const Bytes ANSWER_K = {0x05, 0x4B, 0x1B, 0x55};
const Bytes ANSWER_H = {0x05, 0x48};
const Bytes NACK = {0xA1};

TEST(FrameTracker, FindsEveryFrameInPlainAndCheckedFraming)
{
    const Bytes block = Block(3);
    const Bytes plainWrite =
        Built([&](uint8_t* f) { return loader::buildWriteBlock(f, true, 0x10000, block.data()); });
    const Bytes plainVerify = Built([&](uint8_t* f) {
        return loader::buildFrame(f, 'R', loader::commandOption(true, 128, 4), 0x10000,
                                  block.data(), 128);
    });
    const Bytes plainErase =
        Built([](uint8_t* f) { return loader::buildEraseRange(f, true, 0x10000, 0x20000); });
    const Bytes checkedWrite = Built([&](uint8_t* f) {
        return loader::buildCheckedWriteBlock(f, false, 0x10000000, block.data());
    });
    const Bytes checkedErase =
        Built([](uint8_t* f) { return loader::buildCheckedEraseRange(f, true, 0, 0x100); });
    const Bytes checkedHandshake = Built(loader::buildCheckedHandshake);
    const Bytes modeOn = Built([](uint8_t* f) { return loader::buildCheckedModeRequest(f, true); });
    const Bytes modeOff =
        Built([](uint8_t* f) { return loader::buildCheckedModeRequest(f, false); });
    const Bytes regionCrc =
        Built([](uint8_t* f) { return loader::buildRegionChecksumRequest(f, true, 0x48, 0x4848); });
    const Bytes speed = Built(
        [](uint8_t* f) { return loader::buildLineSpeedRequest(f, loader::BAUD_VALUE_460800); });
    const Bytes H = {0x48};

    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"plain load and verify",
         {{H, ANSWER_H}, {plainErase, {}}, {plainWrite, {}}, {plainWrite, {}}, {plainVerify, {}}}},
        {"checked mode accepted",
         {{H, ANSWER_H},
          {modeOn, ANSWER_K},
          {checkedHandshake, {}},
          {speed, {}},
          {checkedErase, {}},
          {checkedWrite, {}},
          {regionCrc, {}},
          {modeOff, ANSWER_K},
          {plainWrite, {}}}},
        {"checked mode refused by an agent without it",
         {{H, ANSWER_H}, {modeOn, NACK}, {H, ANSWER_H}, {plainWrite, {}}}},
        {"fresh connect after a checked session",
         {{modeOn, ANSWER_K},
          {checkedWrite, {}},
          {H, {}},
          {H, {}},
          {H, {}},
          {H, ANSWER_H},
          {plainWrite, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectFramesWhole(c.steps);
    }
}

TEST(FrameTracker, FaultTextsOfTheProgram)
{
    faultproxy::Fault f{};
    std::string error;
    ASSERT_TRUE(faultproxy::ParseFault("W#5@0=65", &f, &error)) << error;
    EXPECT_EQ(f.kind, faultproxy::Fault::Replace);
    EXPECT_EQ(f.command, 'W');
    EXPECT_EQ(f.occurrence, 5u);
    EXPECT_EQ(f.offset, 0u);
    EXPECT_EQ(f.value, 0x65);
    EXPECT_FALSE(f.fixCrc);
    ASSERT_TRUE(faultproxy::ParseFault("W#2@3~9:1!", &f, &error)) << error;
    EXPECT_EQ(f.kind, faultproxy::Fault::Compensate);
    EXPECT_EQ(f.secondOffset, 9u);
    EXPECT_EQ(f.value, 1);
    EXPECT_TRUE(f.fixCrc);
    ASSERT_TRUE(faultproxy::ParseFault("R#1@40+", &f, &error)) << error;
    EXPECT_EQ(f.kind, faultproxy::Fault::Duplicate);
    EXPECT_EQ(f.offset, 40u);
    for (const char* bad :
         {"W#0@0=65", "W5@0=65", "W#5@0=165", "W#5@0", "W#5@3~3:1", "W#5@3~4:0", "W#1@2+!"})
        EXPECT_FALSE(faultproxy::ParseFault(bad, &f, &error)) << bad;
}

}  // namespace
