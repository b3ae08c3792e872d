// The UART model on a clock the test moves: paced bytes keep the line rate in both directions,
// and a firmware spinning on STATUS with nothing to do gets the machine stopped.
#include <gtest/gtest.h>

#include "Uart.h"

using boardsim::Uart;

namespace {

class UartModel : public ::testing::Test {
protected:
    fwsim::Machine machine;
    boardsim::MemoryLine line;
    int64_t now = 1'000'000'000;
    Uart paced{machine, line, true, [this] { return now; }};
    const int64_t T = Uart::kByteNs;
};

TEST_F(UartModel, PacedBytesFromTheHostBecomeReadyOneByteTimeApart) {
    line.hostWrite({0x11, 0x22});
    EXPECT_EQ(paced.read(Uart::kStatus, 4) & Uart::kRxReady, 0u);  // the first is still on the line
    now += T;
    EXPECT_NE(paced.read(Uart::kStatus, 4) & Uart::kRxReady, 0u);
    EXPECT_EQ(paced.read(Uart::kRxData, 4), 0x11u);
    EXPECT_EQ(paced.read(Uart::kStatus, 4) & Uart::kRxReady, 0u);
    EXPECT_EQ(paced.nextEventNs(), now + T);
    now += T;
    EXPECT_EQ(paced.read(Uart::kRxData, 4), 0x22u);
}

TEST_F(UartModel, AByteThatFallsDueJustBeforeTheWaitEndsItAtOnce) {
    line.hostWrite({0x11});
    EXPECT_EQ(paced.read(Uart::kStatus, 4) & Uart::kRxReady, 0u);  // last poll: still on the line
    now += T + 1;  // complete by the time boardsim works out how long to wait
    EXPECT_EQ(paced.nextEventNs(), now);
}

TEST_F(UartModel, PacedBytesToTheHostLeaveAtTheLineRate) {
    paced.write(Uart::kTxData, 1, 'a');
    paced.write(Uart::kTxData, 1, 'b');                        // into the holding register
    EXPECT_EQ(paced.read(Uart::kStatus, 1) & Uart::kTxReady, 0u);  // both places taken
    EXPECT_TRUE(line.hostRead().empty());
    now += T;
    EXPECT_NE(paced.read(Uart::kStatus, 1) & Uart::kTxReady, 0u);
    EXPECT_EQ(line.hostRead(), std::vector<uint8_t>{'a'});
    now += T;
    paced.flushOutput();
    EXPECT_EQ(line.hostRead(), std::vector<uint8_t>{'b'});
}

TEST_F(UartModel, SpinningOnStatusWithNothingToDoCountsAsWaiting) {
    Uart direct(machine, line, false);
    for (unsigned i = 1; i < Uart::kIdlePolls; ++i) direct.read(Uart::kStatus, 4);
    EXPECT_FALSE(direct.waiting());
    direct.read(Uart::kStatus, 4);
    EXPECT_TRUE(direct.waiting());
    // Transmit polling finds the transmitter ready: that is progress, not waiting.
    direct.clearWaiting();
    for (unsigned i = 0; i < 2 * Uart::kIdlePolls; ++i) direct.read(Uart::kStatus, 1);
    EXPECT_FALSE(direct.waiting());
}

}  // namespace
