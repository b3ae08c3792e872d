// The flash part on a board clock the test moves: busy for its time after a command, and what
// a firmware that found it busy waits for.
#include <gtest/gtest.h>

#include <vector>

#include "sim/boardsim/FlashDevice.h"

using boardsim::FlashDevice;

namespace {

struct TestTime : boardsim::BoardTime {
    int64_t board = 1'000'000'000;
    int64_t boardNs() const override { return board; }
    int64_t hostNs() const override { return board; }
};

class FlashModel : public ::testing::Test {
protected:
    std::vector<uint8_t> array = std::vector<uint8_t>(FlashDevice::kSize, 0xFF);
    fwsim::Machine machine;
    boardsim::PollWatch polls{machine};
    TestTime time;
    FlashDevice flash{array.data(), time, polls, boardsim::FlashTiming::typical()};

    bool busy() { return (flash.read(FlashDevice::kStatus, 4) & FlashDevice::kStatusBusy) != 0; }
    void program(uint32_t address, uint32_t word)
    {
        flash.write(FlashDevice::kAddr, 4, address);
        flash.write(FlashDevice::kData, 4, word);
        flash.write(FlashDevice::kCmd, 4, FlashDevice::kCmdProgram);
    }
};

TEST_F(FlashModel, AFirmwareThatFoundThePartBusyIsToldItsEndEvenOnceItPassed)
{
    EXPECT_EQ(flash.firmwareEvent(), -1);  // nothing polled yet
    program(0x100, 0x12345678);
    const int64_t end = time.board + boardsim::FlashTiming::typical().programNs;
    ASSERT_TRUE(busy());
    EXPECT_EQ(flash.firmwareEvent(), end);
    // The core runs on to the end of its block after that poll and passes the part's end:
    // the wait still names it (a board told of no event would wait for the host instead).
    time.board = end + 500;
    EXPECT_EQ(flash.firmwareEvent(), end);
    // Once the firmware sees the part ready it waits for nothing of it.
    EXPECT_FALSE(busy());
    EXPECT_EQ(flash.firmwareEvent(), -1);
    EXPECT_EQ(array[0x100], 0x78);
}

}  // namespace
