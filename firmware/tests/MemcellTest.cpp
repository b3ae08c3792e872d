// SRAM routines and record helpers of the loader agent, called in the agent image.
#include "firmware/tests/FirmwareTest.h"

using namespace fwtest;
using fwsim::BusAccess;

namespace {

class Memcell : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(h.ok()) << h.error();
        rxData = h.symbol("glblSlaveRxDataBuffer");
        txData = h.symbol("glblSlaveTxDataBuffer");
        ASSERT_TRUE(h.ok()) << h.error();
    }
    void setRx(std::initializer_list<uint32_t> words)
    {
        unsigned i = 0;
        for (uint32_t w : words) h.write32(rxData + 4 * i++, w);
    }
    uint32_t tx(unsigned i) { return h.read32(txData + 4 * i); }
    uint32_t rspWidth() { return h.readSymbol32("glblRspDataWidth"); }
    uint32_t rspLength() { return h.readSymbol32("glblRspDataLength"); }
    std::vector<BusAccess> sramAccesses() { return h.accessesIn(SRAM, 0x01000000); }
    // Leaves a non-empty record and answer words, so that emptying them shows.
    void dirtyRecord()
    {
        for (unsigned i = 0; i < 8; ++i) h.write32(txData + 4 * i, 0xEE00 + i);
        h.writeSymbol32("glblRspDataWidth", 9);
        h.writeSymbol32("glblRspDataLength", 9);
    }

    fwsim::FirmwareHarness h{FIRMWARE_IMAGE_LOADER_AGENT_ELF};
    uint32_t rxData = 0, txData = 0;
};

TEST_F(Memcell, EraseStoresZeroWordsThenReadsThemBack)
{
    fill(h, SRAM, 20, 0xAA);
    fwsim::CallResult r = h.call("sramErase", {SRAM, 4, 4});
    ASSERT_TRUE(r.returned());
    EXPECT_EQ(r.value, 0u);
    std::vector<BusAccess> expected;
    for (uint32_t i = 0; i < 4; ++i) expected.push_back(wr(SRAM + 4 * i, 4, 0));
    for (uint32_t i = 0; i < 4; ++i) expected.push_back(rd(SRAM + 4 * i, 4, 0));
    EXPECT_EQ(sramAccesses(), expected);
    EXPECT_EQ(bytesAt(h, SRAM + 16, 4), std::vector<uint8_t>(4, 0xAA));
}

TEST_F(Memcell, EraseUsesAccessesOfTheItemWidth)
{
    for (uint32_t width : {1u, 2u}) {
        fill(h, SRAM, 8, 0x55);
        ASSERT_EQ(h.call("sramErase", {SRAM, 3, width}).value, 0u);
        std::vector<BusAccess> got = sramAccesses();
        ASSERT_EQ(got.size(), 6u) << "width " << width;
        for (unsigned i = 0; i < 6; ++i) {
            EXPECT_EQ(got[i].width, width);
            EXPECT_EQ(got[i].address, SRAM + (i % 3) * width);
            EXPECT_EQ(got[i].write, i < 3);
        }
        std::vector<uint8_t> expected(8, 0x55);
        std::fill(expected.begin(), expected.begin() + 3 * width, 0);
        EXPECT_EQ(bytesAt(h, SRAM, 8), expected);
    }
}

TEST_F(Memcell, EraseOfMemoryThatKeepsBitsFailsWith6AfterWritingAllZeros)
{
    // A region whose third word reads back 0x10 however it is written.
    const uint32_t stuck = 0x11000000;
    fwsim::RegisterBank bank;
    bank.script(8, {0x10});
    h.machine().mapPeripheral(stuck, 0x1000, bank);
    fwsim::CallResult r = h.call("sramErase", {stuck, 4, 4});
    ASSERT_TRUE(r.returned());
    EXPECT_EQ(r.value, 6u);
    EXPECT_EQ(bank.writes.size(), 4u);
    EXPECT_EQ(h.accessesIn(stuck, 0x1000).size(), 4u + 3u);  // stops at the first non-zero
}

TEST_F(Memcell, CountZeroTouchesNoMemoryAndVerifyLeavesAnEmptyRecord)
{
    for (const char* routine : {"sramRead", "sramWrite"}) {
        dirtyRecord();
        fwsim::CallResult r = h.call(routine, {SRAM, 0, 4, 1});
        ASSERT_TRUE(r.returned());
        EXPECT_EQ(r.value, 0u) << routine;
        EXPECT_TRUE(sramAccesses().empty()) << routine;
        for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(tx(i), 0u) << routine;
        EXPECT_EQ(tx(4), 0xEE04u) << routine;
        EXPECT_EQ(rspWidth(), 0u);
        EXPECT_EQ(rspLength(), 0u);
    }
    EXPECT_EQ(h.call("sramErase", {SRAM, 0, 4}).value, 0u);
    EXPECT_TRUE(sramAccesses().empty());
}

TEST_F(Memcell, ReadPlacesItemsZeroExtendedAndLeavesTheRestAndTheAnswerWords)
{
    const uint8_t bytes[] = {0xB0, 0x81, 0xFF, 0x33};
    h.machine().writeMemory(SRAM, bytes, 4);
    dirtyRecord();
    ASSERT_EQ(h.call("sramRead", {SRAM, 3, 1, 0}).value, 0u);
    EXPECT_EQ(tx(0), 0xB0u);
    EXPECT_EQ(tx(1), 0x81u);
    EXPECT_EQ(tx(2), 0xFFu);
    EXPECT_EQ(tx(3), 0xEE03u);
    EXPECT_EQ(rspWidth(), 9u);
    std::vector<BusAccess> expected = {rd(SRAM, 1, 0xB0), rd(SRAM + 1, 1, 0x81),
                                       rd(SRAM + 2, 1, 0xFF)};
    EXPECT_EQ(sramAccesses(), expected);
}

TEST_F(Memcell, WriteStoresTheLowPartOfEachWordWithItsWidthAndLeavesNeighboursAlone)
{
    struct Case {
        uint32_t width;
        std::vector<uint8_t> memory;  // 12 bytes from SRAM after writing two items at SRAM + 4
    } cases[] = {
        {1, {0xCC, 0xCC, 0xCC, 0xCC, 0x44, 0x88, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}},
        {2, {0xCC, 0xCC, 0xCC, 0xCC, 0x44, 0x33, 0x88, 0x77, 0xCC, 0xCC, 0xCC, 0xCC}},
        {4, {0xCC, 0xCC, 0xCC, 0xCC, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}},
    };
    for (const Case& c : cases) {
        fill(h, SRAM, 12, 0xCC);
        setRx({0x11223344, 0x55667788});
        ASSERT_EQ(h.call("sramWrite", {SRAM + 4, 2, c.width, 0}).value, 0u);
        EXPECT_EQ(bytesAt(h, SRAM, 12), c.memory) << "width " << c.width;
        std::vector<BusAccess> got = sramAccesses();
        ASSERT_EQ(got.size(), 2u) << "width " << c.width;
        for (const BusAccess& a : got) {
            EXPECT_TRUE(a.write);
            EXPECT_EQ(a.width, c.width);
        }
    }
}

TEST_F(Memcell, ReadVerifyStopsAtTheFirstDifferenceWithItsRecord)
{
    const uint16_t memory[] = {0x1111, 0x2222, 0x3399, 0x4444};
    h.machine().writeMemory(SRAM + 0x100, memory, sizeof memory);
    setRx({0x1111, 0x2222, 0x3333, 0x4444});
    fwsim::CallResult r = h.call("sramRead", {SRAM + 0x100, 4, 2, 1});
    ASSERT_TRUE(r.returned());
    EXPECT_EQ(r.value, 11u);
    EXPECT_EQ(tx(0), SRAM + 0x104);
    EXPECT_EQ(tx(1), 0x3333u);
    EXPECT_EQ(tx(2), 0x3399u);
    EXPECT_EQ(tx(3), 0u);
    EXPECT_EQ(rspWidth(), 4u);
    EXPECT_EQ(rspLength(), 4u);
    EXPECT_EQ(sramAccesses().size(), 3u);  // the fourth item is not read
}

TEST_F(Memcell, VerifyFailureCodeFollowsTheWidth)
{
    // Memory that reads 0 whatever is stored: every verification fails on item 0.
    const uint32_t dead = 0x11000000;
    fwsim::RegisterBank bank;
    h.machine().mapPeripheral(dead, 0x1000, bank);
    setRx({0x000000A5, 0x5A});
    for (auto [width, code] : {std::pair{1u, 10u}, {2u, 11u}, {4u, 12u}}) {
        for (const char* routine : {"sramRead", "sramWrite"}) {
            fwsim::CallResult r = h.call(routine, {dead, 2, width, 1});
            ASSERT_TRUE(r.returned());
            EXPECT_EQ(r.value, code) << routine << " width " << width;
            EXPECT_EQ(tx(0), dead);
            EXPECT_EQ(tx(1), 0xA5u);
            EXPECT_EQ(tx(2), 0u);
        }
    }
}

TEST_F(Memcell, WriteVerifyWritesEveryItemBeforeComparingAndPassesWithAnEmptyRecord)
{
    setRx({1, 2, 3});
    dirtyRecord();
    ASSERT_EQ(h.call("sramWrite", {SRAM, 3, 4, 1}).value, 0u);
    std::vector<BusAccess> expected = {wr(SRAM, 4, 1), wr(SRAM + 4, 4, 2), wr(SRAM + 8, 4, 3),
                                       rd(SRAM, 4, 1), rd(SRAM + 4, 4, 2), rd(SRAM + 8, 4, 3)};
    EXPECT_EQ(sramAccesses(), expected);
    EXPECT_EQ(tx(0), 0u);
    EXPECT_EQ(rspLength(), 0u);
}

TEST_F(Memcell, FillSetsTheRecordAndAnswerWordsOnly)
{
    dirtyRecord();
    ASSERT_TRUE(h.call("fill4x4GlblSlaveTxDataBuffer", {SRAM + 4, 5, 7, 0}).returned());
    EXPECT_EQ(tx(0), SRAM + 4);
    EXPECT_EQ(tx(1), 5u);
    EXPECT_EQ(tx(2), 7u);
    EXPECT_EQ(tx(3), 0u);
    for (unsigned i = 4; i < 8; ++i) EXPECT_EQ(tx(i), 0xEE00u + i);
    EXPECT_EQ(rspWidth(), 4u);
    EXPECT_EQ(rspLength(), 4u);
}

TEST_F(Memcell, EmptyAfterAReadKeepsTheItemsAboveTheRecord)
{
    std::vector<uint32_t> words(8);
    for (unsigned i = 0; i < 8; ++i) words[i] = 0xA0 + i;
    h.machine().writeMemory(SRAM, words.data(), 32);
    ASSERT_EQ(h.call("sramRead", {SRAM, 8, 4, 0}).value, 0u);
    h.writeSymbol32("glblRspDataWidth", 4);
    h.writeSymbol32("glblRspDataLength", 8);
    ASSERT_TRUE(h.call("empty4x4GlblSlaveTxDataBuffer").returned());
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(tx(i), 0u);
    for (unsigned i = 4; i < 8; ++i) EXPECT_EQ(tx(i), 0xA0u + i);
    EXPECT_EQ(rspWidth(), 0u);
    EXPECT_EQ(rspLength(), 0u);
}

}  // namespace
