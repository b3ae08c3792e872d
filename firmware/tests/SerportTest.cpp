// Bus behaviour of the text-form UART driver.
#include "firmware/tests/FirmwareTest.h"

using namespace fwtest;
using fwsim::BusAccess;

namespace {

class Serport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(h.ok()) << h.error();
        h.machine().mapPeripheral(UARTA, 0x1000, uart);
    }
    std::vector<BusAccess> uartAccesses() { return h.accessesIn(UARTA, 0x1000); }
    uint32_t text(const char* s)
    {
        h.machine().writeMemory(SRAM, s, std::strlen(s) + 1);
        return SRAM;
    }
    fwsim::FirmwareHarness h{FIRMWARE_IMAGE_DRIVERS_TEST_ELF};
    fwsim::RegisterBank uart;
};

TEST_F(Serport, ConfigWritesBaudValueThenFrameFormatAsBytes)
{
    ASSERT_TRUE(h.call("uart_cfg", {UARTA, 23}).returned());
    std::vector<BusAccess> expected = {wr(UARTA + CONTROL1, 1, 0x17),
                                       wr(UARTA + CONTROL2, 1, 0x01)};
    EXPECT_EQ(uartAccesses(), expected);
}

TEST_F(Serport, ConfigKeepsOnlyTheLowByteOfTheBaudValue)
{
    ASSERT_TRUE(h.call("uart_cfg", {UARTA, 0x1234}).returned());
    std::vector<BusAccess> expected = {wr(UARTA + CONTROL1, 1, 0x34),
                                       wr(UARTA + CONTROL2, 1, 0x01)};
    EXPECT_EQ(uartAccesses(), expected);
}

TEST_F(Serport, PutsWaitsForTheTransmitterBeforeEveryByteAndFollowsLineFeedWithReturn)
{
    // The transmitter is busy once before each byte.
    uart.script(STATUS, {0, 1, 0, 1, 0, 1, 0, 1});
    ASSERT_TRUE(h.call("uart_puts", {UARTA, text("ab\n")}).returned());
    std::vector<BusAccess> expected;
    for (uint32_t byte : {0x61u, 0x62u, 0x0Au, 0x0Du}) {
        expected.push_back(rd(UARTA + STATUS, 1, 0));
        expected.push_back(rd(UARTA + STATUS, 1, 1));
        expected.push_back(wr(UARTA + TXDATA, 1, byte));
    }
    EXPECT_EQ(uartAccesses(), expected);
}

TEST_F(Serport, PutsOfAnEmptyTextTouchesNoRegister)
{
    uart.script(STATUS, {1});
    ASSERT_TRUE(h.call("uart_puts", {UARTA, text("")}).returned());
    EXPECT_TRUE(uartAccesses().empty());
}

TEST_F(Serport, GetcharPollsStatusAsWordsAndReturnsTheLowByteUnsigned)
{
    uart.script(STATUS, {0, 0, 0x02});
    uart.script(RXDATA, {0xFFFFFFA1u});
    fwsim::CallResult r = h.call("uart_getchar", {UARTA});
    ASSERT_TRUE(r.returned());
    EXPECT_EQ(r.value, 0xA1u);
    std::vector<BusAccess> expected = {rd(UARTA + STATUS, 4, 0), rd(UARTA + STATUS, 4, 0),
                                       rd(UARTA + STATUS, 4, 2),
                                       rd(UARTA + RXDATA, 4, 0xFFFFFFA1u)};
    EXPECT_EQ(uartAccesses(), expected);
}

TEST_F(Serport, WaitXmtReturnsOnlyOnceTransmitterIsReady)
{
    // Other status bits alone do not end the wait.
    uart.script(STATUS, {0x02, 0x0C, 0x01});
    ASSERT_TRUE(h.call("uartWaitXmt", {UARTA}).returned());
    std::vector<BusAccess> expected = {rd(UARTA + STATUS, 1, 0x02), rd(UARTA + STATUS, 1, 0x0C),
                                       rd(UARTA + STATUS, 1, 0x01)};
    EXPECT_EQ(uartAccesses(), expected);
}

}  // namespace
