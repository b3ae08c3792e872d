// The UART model on a clock the test moves: paced bytes keep the line rate the firmware
// programs, in both directions; late wake-ups deliver every byte that is due; the receive FIFO
// overruns only while the firmware does something else (and not for boardsim's own lateness);
// queues stay bounded; and a firmware
// spinning on STATUS with nothing to do gets the machine stopped.
#include <gtest/gtest.h>

#include "sim/boardsim/Uart.h"

using boardsim::Uart;

namespace {

using Bytes = std::vector<uint8_t>;

class UartModel : public ::testing::Test {
protected:
    fwsim::Machine machine;
    boardsim::MemoryLine line;
    int64_t now = 1'000'000'000;
    Uart paced{machine, line, true, [this] { return now; }};
    const int64_t T = Uart::byteNs(Uart::kResetBaudValue);

    // Reads what the FIFO holds, as uart_getchar does (word STATUS, then RXDATA).
    Bytes drain(Uart& uart)
    {
        Bytes got;
        while (uart.read(Uart::kStatus, 4) & Uart::kRxReady)
            got.push_back(static_cast<uint8_t>(uart.read(Uart::kRxData, 4)));
        return got;
    }
};

Bytes counting(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
    return b;
}

TEST_F(UartModel, TheLineRateIsTheStandardRateOfTheBaudValue)
{
    const struct {
        uint8_t value;
        uint32_t baud;
    } cases[] = {{23, 57600}, {11, 115200}, {5, 230400}, {2, 460800}, {0, 1375000}};
    for (const auto& c : cases) {
        EXPECT_EQ(Uart::lineBaud(c.value), c.baud) << int(c.value);
        EXPECT_EQ(Uart::byteNs(c.value), 10'000'000'000LL / c.baud) << int(c.value);
    }
    EXPECT_EQ(T, 173'611);  // 57600 until the firmware programs CONTROL1
}

TEST_F(UartModel, PacedBytesFromTheHostBecomeReadyOneByteTimeApart)
{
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

TEST_F(UartModel, PacingFollowsTheBaudValueTheFirmwareProgrammes)
{
    paced.write(Uart::kControl1, 1, 2);  // 460800 baud: 21.7 us a byte
    const int64_t fast = Uart::byteNs(2);
    line.hostWrite({0x5A});
    EXPECT_EQ(paced.read(Uart::kStatus, 4) & Uart::kRxReady, 0u);
    now += fast - 1;
    EXPECT_EQ(paced.read(Uart::kStatus, 4) & Uart::kRxReady, 0u);
    now += 1;
    EXPECT_EQ(drain(paced), Bytes{0x5A});
    paced.write(Uart::kTxData, 1, 'a');
    EXPECT_EQ(paced.nextEventNs(), now + fast);
    now += fast;
    paced.flushOutput();
    EXPECT_EQ(line.hostRead(), Bytes{'a'});
}

TEST_F(UartModel, AByteThatFallsDueJustBeforeTheWaitEndsItAtOnce)
{
    line.hostWrite({0x11});
    EXPECT_EQ(paced.read(Uart::kStatus, 4) & Uart::kRxReady, 0u);  // last poll: still on the line
    now += T + 1;  // complete by the time boardsim works out how long to wait
    EXPECT_EQ(paced.nextEventNs(), now);
}

TEST_F(UartModel, AHoldingRegisterThatFreesJustBeforeTheWaitEndsItAtOnce)
{
    // A long answer: the firmware fills both places and polls until it gives up for now.
    paced.write(Uart::kTxData, 1, 0x05);
    paced.write(Uart::kTxData, 1, 'r');
    for (unsigned i = 0; i < Uart::kIdlePolls; ++i)
        ASSERT_EQ(paced.read(Uart::kStatus, 1) & Uart::kTxReady, 0u);
    ASSERT_TRUE(paced.waiting());
    // Both bytes have left by the time boardsim works out how long to sleep (it read the
    // clock once more while it flushed them): nothing is left to send, yet the firmware must
    // be woken, or its answer stops there until the host sends something.
    now += 2 * T + 1;
    paced.flushOutput();
    EXPECT_EQ(line.hostRead(), Bytes({0x05, 'r'}));
    EXPECT_EQ(paced.nextEventNs(), now);
}

TEST_F(UartModel, AReadingFirmwareIsWokenWhenTheFifoWouldFillOrTheLastByteArrives)
{
    line.hostWrite(counting(100));
    paced.read(Uart::kStatus, 4);
    Uart::Event e = paced.nextEvent();
    EXPECT_EQ(e.atNs, now + static_cast<int64_t>(Uart::kRxFifoDepth) * T);
    EXPECT_FALSE(e.precise);
    // Late wake-ups do not add up: every byte that is due is there, in order, none lost, and
    // the last one's time does not move.
    now += 90 * T + T / 2;
    EXPECT_EQ(drain(paced), Bytes(counting(90)));
    e = paced.nextEvent();
    EXPECT_EQ(e.atNs, now - T / 2 + 10 * T);
    EXPECT_TRUE(e.precise);  // the host's last byte: the frame ends there
    now = e.atNs;
    EXPECT_EQ(drain(paced).size(), 10u);
    EXPECT_EQ(paced.overruns(), 0u);
}

TEST_F(UartModel, AnAnswerIsTimedFromTheArrivalOfWhatItAnswersNotFromALateWakeUp)
{
    line.hostWrite({'H'});
    paced.read(Uart::kStatus, 4);
    const int64_t arrived = now + T;
    now = arrived + T / 2;  // boardsim woke late
    ASSERT_NE(paced.read(Uart::kStatus, 4) & Uart::kRxReady, 0u);
    EXPECT_EQ(paced.read(Uart::kRxData, 4), uint32_t('H'));
    paced.write(Uart::kTxData, 1, 0x05);
    paced.write(Uart::kTxData, 1, 'H');
    EXPECT_EQ(paced.nextEventNs(), arrived + T);
    now = arrived + 2 * T;
    paced.flushOutput();
    EXPECT_EQ(line.hostRead(), Bytes({0x05, 'H'}));
    // Waiting for the next byte, the firmware is on time again.
    EXPECT_EQ(paced.read(Uart::kStatus, 4) & Uart::kRxReady, 0u);
    paced.write(Uart::kTxData, 1, 'x');
    EXPECT_EQ(paced.nextEventNs(), now + T);
}

TEST_F(UartModel, BytesArrivingWhileTheFirmwareSendsOverrunAFullFifo)
{
    line.hostWrite(counting(Uart::kRxFifoDepth + 4));
    paced.read(Uart::kStatus, 4);
    // Meanwhile the firmware sends a text, waiting for the holding register before each byte.
    uint32_t seen = 0;
    for (unsigned i = 0; i < Uart::kRxFifoDepth + 8; ++i) {
        for (;;) {
            const uint32_t status = paced.read(Uart::kStatus, 1);
            seen |= status;
            if (status & Uart::kTxReady) break;
            now = std::max(now + 1, paced.nextEventNs());
        }
        paced.write(Uart::kTxData, 1, 'x');
    }
    EXPECT_NE(seen & Uart::kOverflow, 0u);
    EXPECT_EQ(paced.read(Uart::kStatus, 4) & Uart::kOverflow, 0u);  // reported once
    EXPECT_EQ(drain(paced), counting(Uart::kRxFifoDepth));          // the first 16 kept
    EXPECT_EQ(paced.overruns(), 4u);
}

TEST_F(UartModel, BoardsimNotRunningWhileTheFirmwareAnswersLosesNoReceivedByte)
{
    const size_t sent = 1 + Uart::kRxFifoDepth + 8;
    line.hostWrite(counting(sent));
    paced.read(Uart::kStatus, 4);
    now += T;
    ASSERT_NE(paced.read(Uart::kStatus, 4) & Uart::kRxReady, 0u);
    EXPECT_EQ(paced.read(Uart::kRxData, 4), 0u);  // on time
    ASSERT_NE(paced.read(Uart::kStatus, 1) & Uart::kTxReady, 0u);
    paced.write(Uart::kTxData, 1, 0x05);
    now += 40 * T;  // another task had boardsim's core between two instructions
    EXPECT_EQ(paced.read(Uart::kStatus, 1) & Uart::kOverflow, 0u);
    paced.write(Uart::kTxData, 1, 'W');
    now += 40 * T;  // and again before it turns to the receiver
    Bytes rest = counting(sent);
    rest.erase(rest.begin());
    EXPECT_EQ(drain(paced), rest);
    EXPECT_EQ(paced.overruns(), 0u);
}

TEST_F(UartModel, BytesDueOnlyBecauseBoardsimWokeLateAreNotLostWhileTheFirmwareAnswers)
{
    const size_t sent = 1 + Uart::kRxFifoDepth + 4;
    line.hostWrite(counting(sent));
    paced.read(Uart::kStatus, 4);
    // boardsim gets the firmware its first byte 30 byte times late: by then every byte is due.
    now += 31 * T;
    ASSERT_NE(paced.read(Uart::kStatus, 4) & Uart::kRxReady, 0u);
    EXPECT_EQ(paced.read(Uart::kRxData, 4), 0u);
    // The firmware answers at once; in its own time only the first byte has arrived.
    paced.write(Uart::kTxData, 1, 'W');
    EXPECT_EQ(paced.read(Uart::kStatus, 1) & Uart::kOverflow, 0u);
    Bytes rest = counting(sent);
    rest.erase(rest.begin());
    EXPECT_EQ(drain(paced), rest);
    EXPECT_EQ(paced.overruns(), 0u);
}

TEST_F(UartModel, AHostThatOutrunsTheBoardIsHeldOnTheLineNotQueuedWithoutBound)
{
    Uart direct(machine, line, false);
    const size_t sent = 20 * Uart::kLineInputLimit;
    line.hostWrite(counting(sent));
    direct.read(Uart::kStatus, 1);  // the firmware is not reading
    direct.write(Uart::kTxData, 1, 'x');
    for (int i = 0; i < 100; ++i) direct.read(Uart::kStatus, 1);
    EXPECT_GE(line.unreadByBoard(), sent - Uart::kLineInputLimit - Uart::kRxFifoDepth);
    // Unpaced, nothing is lost once the firmware reads.
    Bytes got;
    for (Bytes part = drain(direct); !part.empty(); part = drain(direct))
        got.insert(got.end(), part.begin(), part.end());
    EXPECT_EQ(got, counting(sent));
    EXPECT_EQ(direct.overruns(), 0u);
}

TEST_F(UartModel, PacedBytesToTheHostLeaveAtTheLineRate)
{
    paced.write(Uart::kTxData, 1, 'a');
    paced.write(Uart::kTxData, 1, 'b');                            // into the holding register
    EXPECT_EQ(paced.read(Uart::kStatus, 1) & Uart::kTxReady, 0u);  // both places taken
    EXPECT_TRUE(line.hostRead().empty());
    EXPECT_FALSE(paced.nextEvent().precise);  // 'a', with 'b' behind it
    now += T;
    EXPECT_NE(paced.read(Uart::kStatus, 1) & Uart::kTxReady, 0u);
    paced.write(Uart::kTxData, 1, 'c');
    EXPECT_EQ(paced.read(Uart::kStatus, 1) & Uart::kTxReady, 0u);  // waits: what is due goes
    EXPECT_EQ(line.hostRead(), Bytes{'a'});
    now += T;
    paced.read(Uart::kStatus, 4);  // turning to the receiver
    EXPECT_EQ(line.hostRead(), Bytes{'b'});
    EXPECT_TRUE(paced.nextEvent().precise);  // 'c', the last the host waits for
    now += T;
    paced.flushOutput();
    EXPECT_EQ(line.hostRead(), Bytes{'c'});
}

TEST_F(UartModel, AnAnswerIsTimedAsIfItsWorkTookNoTimeAndLeavesInOneWriteWhenDue)
{
    line.hostWrite({'H'});
    paced.read(Uart::kStatus, 4);
    const int64_t arrived = now + T;
    now = arrived;
    ASSERT_NE(paced.read(Uart::kStatus, 4) & Uart::kRxReady, 0u);
    EXPECT_EQ(paced.read(Uart::kRxData, 4), uint32_t('H'));
    now += 3 * T;  // the emulator took a while over the answer
    for (uint8_t b : Bytes{0x05, 'H', 0x12, 0x34}) {
        ASSERT_NE(paced.read(Uart::kStatus, 1) & Uart::kTxReady, 0u);
        paced.write(Uart::kTxData, 1, b);
        EXPECT_TRUE(line.hostRead().empty());  // held while the firmware goes on sending
    }
    // Turning to the receiver: the bytes due so far go together, the last one at its time,
    // four byte times after the request arrived.
    paced.read(Uart::kStatus, 4);
    EXPECT_EQ(line.hostWrites(), 1u);
    EXPECT_EQ(line.hostRead(), Bytes({0x05, 'H', 0x12}));
    const Uart::Event last = paced.nextEvent();
    EXPECT_EQ(last.atNs, arrived + 4 * T);
    EXPECT_TRUE(last.precise);
    now = last.atNs;
    paced.flushOutput();
    EXPECT_EQ(line.hostRead(), Bytes{0x34});
}

TEST_F(UartModel, SpinningOnStatusWithNothingToDoCountsAsWaiting)
{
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
