// Register behaviour of the analog block model, driven directly through its bus interface.
#include "sim/boardsim/AnalogBlock.h"

#include <gtest/gtest.h>

#include <sstream>

using boardsim::AnalogBlock;

namespace {

constexpr uint32_t ACM_CTRL_STAT = 0x00, ACM_ADDR = 0x04, ACM_DATA = 0x08;
constexpr uint32_t ADC_CTRL1 = 0x0C, ADC_CTRL2 = 0x10, ADC_STAT = 0x20;
constexpr uint32_t FIFO_STAT = 0x28;
constexpr uint32_t START = 0x2000, BUSY = 0x2000, DATAVALID = 0x1000, RESULT = 0x0FFF;

void configure(AnalogBlock& a, uint32_t reg, uint32_t value)
{
    a.write(ACM_ADDR, 4, reg);
    a.write(ACM_DATA, 4, value);
    while (a.read(ACM_CTRL_STAT, 4) & 0x10) {}
}

// Starts a conversion of `channel` and polls the status until data is valid.
uint32_t convert(AnalogBlock& a, unsigned channel, unsigned* busyReads = nullptr)
{
    a.write(ADC_CTRL2, 4, START | (channel << 8));
    unsigned busy = 0;
    uint32_t stat;
    while (!((stat = a.read(ADC_STAT, 4)) & DATAVALID)) {
        EXPECT_TRUE(stat & BUSY);
        if (++busy > 100) break;
    }
    if (busyReads) *busyReads = busy;
    return stat;
}

TEST(AnalogBlock, ConversionShowsBusyThenDataValidWithTheInputValuesInTurn)
{
    AnalogBlock a;
    a.setAdcBusyReads(4);
    a.setInput(0, {100, 200, 300});
    unsigned busy = 0;
    uint32_t results[4];
    for (uint32_t& r : results) {
        uint32_t stat = convert(a, 0, &busy);
        EXPECT_EQ(busy, 4u);
        EXPECT_FALSE(stat & BUSY);
        r = stat & RESULT;
    }
    EXPECT_EQ(results[0], 100u);
    EXPECT_EQ(results[1], 200u);
    EXPECT_EQ(results[2], 300u);
    EXPECT_EQ(results[3], 100u);
    // Data stays valid until the next start, which clears it.
    EXPECT_TRUE(a.read(ADC_STAT, 4) & DATAVALID);
    a.write(ADC_CTRL2, 4, START);
    EXPECT_EQ(a.read(ADC_STAT, 4) & (BUSY | DATAVALID), BUSY);
    EXPECT_EQ(a.conversions(), 4u);
}

TEST(AnalogBlock, QuadInputReadsZeroUntilItsConfigurationRegisterIsSet)
{
    struct Case {
        unsigned channel;
        unsigned configReg;
    };
    const Case cases[] = {{1, 0x01},  {2, 0x02},  {3, 0x04}, {25, 0x21},
                          {27, 0x24}, {29, 0x26}, {30, 0x28}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        AnalogBlock a;
        a.setInput(c.channel, {321});
        EXPECT_EQ(convert(a, c.channel) & RESULT, 0u);
        configure(a, c.configReg == 0x01 ? 0x05 : c.configReg - 1, 1);  // a neighbour: no effect
        EXPECT_EQ(convert(a, c.channel) & RESULT, 0u);
        configure(a, c.configReg, 1);
        EXPECT_EQ(convert(a, c.channel) & RESULT, 321u);
    }
    // VCCA and the internal temperature need no configuration.
    AnalogBlock a;
    a.setInput(0, {7});
    a.setInput(31, {9});
    EXPECT_EQ(convert(a, 0) & RESULT, 7u);
    EXPECT_EQ(convert(a, 31) & RESULT, 9u);
}

TEST(AnalogBlock, ResultIsLimitedToTheFullScaleOfTheAdcMode)
{
    struct Case {
        uint32_t mode;
        uint32_t expected;
    };
    const Case cases[] = {{0x0, 1023}, {0x1, 4095}, {0x2, 255}, {0x4, 1023}, {0x9, 4095}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        AnalogBlock a;
        a.setInput(31, {4095});
        a.write(ADC_CTRL1, 4, c.mode);
        EXPECT_EQ(convert(a, 31) & RESULT, c.expected);
    }
}

TEST(AnalogBlock, ConfigurationInterfaceBusyBitsReadBackAndReset)
{
    AnalogBlock a;
    a.setAcmBusyReads(3);
    a.write(ACM_ADDR, 4, 0x21);
    a.write(ACM_DATA, 4, 0x1A5);  // 8-bit register
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.read(ACM_CTRL_STAT, 4), 0x10u);
    EXPECT_EQ(a.read(ACM_CTRL_STAT, 4), 0u);
    EXPECT_EQ(a.configRegister(0x21), 0xA5);

    configure(a, 0x21, 0x33);
    configure(a, 0x22, 0x44);  // leaves 0x44 in the data latch
    a.write(ACM_ADDR, 4, 0x21);
    a.write(ACM_CTRL_STAT, 4, 0x02);
    EXPECT_EQ(a.read(ACM_CTRL_STAT, 4), 0x08u);
    while (a.read(ACM_CTRL_STAT, 4)) {}
    EXPECT_EQ(a.read(ACM_DATA, 4), 0x33u);

    a.write(ACM_CTRL_STAT, 4, 0x01);
    EXPECT_EQ(a.read(ACM_CTRL_STAT, 4), 0x04u);
    EXPECT_EQ(a.configRegister(0x21), 0);
}

TEST(AnalogBlock, StalledAdcStaysBusyAndFifoReadsEmpty)
{
    AnalogBlock a;
    a.setStalled(true);
    a.setInput(0, {5});
    a.write(ADC_CTRL2, 4, START);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(a.read(ADC_STAT, 4) & (BUSY | DATAVALID), BUSY);
    EXPECT_EQ(a.read(FIFO_STAT, 4), 0x0Cu);
}

TEST(AnalogBlock, NarrowAccessesReadAndMergeBytes)
{
    AnalogBlock a;
    a.write(ADC_CTRL2, 4, 0x0A55);
    EXPECT_EQ(a.read(ADC_CTRL2 + 1, 1), 0x0Au);
    a.write(ADC_CTRL2, 1, 0x11);
    EXPECT_EQ(a.read(ADC_CTRL2, 4), 0x0A11u);
    a.setInput(10, {0x123});
    configure(a, 0x0D, 1);
    a.write(ADC_CTRL2 + 1, 1, 0x20 | 10);  // start bit and channel in the upper byte
    uint32_t stat;
    while (!((stat = a.read(ADC_STAT, 2)) & DATAVALID)) {}
    EXPECT_EQ(stat & RESULT, 0x123u);
}

TEST(AnalogInputs, ParsesNamesNumbersValueListsAndComments)
{
    std::istringstream in("# inputs\n"
                          "AV8 512\n"
                          "\n"
                          "amux_ch_at9 100 200  # alternating\n"
                          "31 0x3FF\n"
                          "VCCA 0\n"
                          "AC0 4095\n");
    std::vector<boardsim::AnalogInputLine> lines;
    std::string error;
    ASSERT_TRUE(boardsim::parseAnalogInputs(in, lines, error)) << error;
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].channel, 25u);
    EXPECT_EQ(lines[0].values, std::vector<uint16_t>({512}));
    EXPECT_EQ(lines[1].channel, 30u);
    EXPECT_EQ(lines[1].values, std::vector<uint16_t>({100, 200}));
    EXPECT_EQ(lines[2].channel, 31u);
    EXPECT_EQ(lines[2].values, std::vector<uint16_t>({1023}));
    EXPECT_EQ(lines[3].channel, 0u);
    EXPECT_EQ(lines[4].channel, 2u);
}

TEST(AnalogInputs, RejectsBadLinesNamingTheLine)
{
    const char* bad[] = {"AV10 5",   "32 5",   "AX1 5",   "AV1",
                         "AV1 4096", "AV1 -1", "AV1 12x", "INT_TEMPX 1"};
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        std::istringstream in(std::string("VCCA 1\n") + line + "\n");
        std::vector<boardsim::AnalogInputLine> lines;
        std::string error;
        EXPECT_FALSE(boardsim::parseAnalogInputs(in, lines, error));
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
    }
}

}  // namespace
