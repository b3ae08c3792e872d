// The UART model on clocks the test moves (board time, the firmware's; host time, the
// terminal's): paced bytes keep the line rate the firmware programs, in both directions; the
// receive FIFO is worked out by board time, so it overruns for a firmware busy elsewhere and
// not for boardsim's own lateness or for bytes boardsim learnt of late; bytes reach the host
// by host time, in bursts and, with an adapter latency, in packets; queues stay bounded; a
// firmware spinning on STATUS with nothing to do is seen waiting, and told what it waits for.
#include <gtest/gtest.h>

#include "sim/boardsim/Uart.h"

using boardsim::PollWatch;
using boardsim::Uart;

namespace {

using Bytes = std::vector<uint8_t>;

struct TestTime : boardsim::BoardTime {
    int64_t board = 1'000'000'000, host = 1'000'000'000;
    int64_t boardNs() const override { return board; }
    int64_t hostNs() const override { return host; }
    void pass(int64_t ns)
    {
        board += ns;
        host += ns;
    }
};

class UartModel : public ::testing::Test {
protected:
    UartModel()
    {
        polls.onWait([this] {
            ++waits;
            return false;
        });
    }

    fwsim::Machine machine;  // counts no instructions: every poll is one in a row
    PollWatch polls{machine};
    unsigned waits = 0;
    boardsim::MemoryLine line;
    TestTime time;
    Uart paced{line, true, time, polls};
    const int64_t T = Uart::byteNs(Uart::kResetBaudValue);

    // Reads what the FIFO holds, as uart_getchar does (word STATUS, then RXDATA).
    Bytes drain(Uart& uart)
    {
        Bytes got;
        while (uart.read(Uart::kStatus, 4) & Uart::kRxReady)
            got.push_back(static_cast<uint8_t>(uart.read(Uart::kRxData, 4)));
        return got;
    }
    bool rxReady() { return (paced.read(Uart::kStatus, 4) & Uart::kRxReady) != 0; }
    bool txReady() { return (paced.read(Uart::kStatus, 1) & Uart::kTxReady) != 0; }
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
    EXPECT_FALSE(rxReady());  // the first is still on the line
    EXPECT_EQ(paced.firmwareEvent(), time.board + T);
    time.pass(T);
    EXPECT_TRUE(rxReady());
    EXPECT_EQ(paced.read(Uart::kRxData, 4), 0x11u);
    EXPECT_FALSE(rxReady());
    EXPECT_EQ(paced.firmwareEvent(), time.board + T);
    time.pass(T);
    EXPECT_EQ(paced.read(Uart::kRxData, 4), 0x22u);
}

TEST_F(UartModel, PacingFollowsTheBaudValueTheFirmwareProgrammes)
{
    paced.write(Uart::kControl1, 1, 2);  // 460800 baud: 21.7 us a byte
    const int64_t fast = Uart::byteNs(2);
    line.hostWrite({0x5A});
    EXPECT_FALSE(rxReady());
    time.pass(fast - 1);
    EXPECT_FALSE(rxReady());
    time.pass(1);
    EXPECT_EQ(drain(paced), Bytes{0x5A});
    paced.write(Uart::kTxData, 1, 'a');
    EXPECT_EQ(paced.hostEvent().atNs, time.host + fast);
    time.pass(fast);
    paced.flushOutput();
    EXPECT_EQ(line.hostRead(), Bytes{'a'});
}

TEST_F(UartModel, AFirmwareSpinningWithNothingToDoIsSeenWaitingAndToldForWhat)
{
    // Waiting to receive: three polls in a row that find nothing.
    line.hostWrite({0x11});
    for (unsigned i = 0; i < PollWatch::kIdlePolls; ++i) EXPECT_FALSE(rxReady());
    EXPECT_EQ(waits, 1u);
    EXPECT_EQ(paced.firmwareEvent(), time.board + T);  // a byte it knows of
    // A byte that falls due before the board works out the wait is an event at once.
    time.pass(T + 1);
    EXPECT_LT(paced.firmwareEvent(), time.board);
    EXPECT_EQ(drain(paced), Bytes{0x11});
    // Nothing known on its way: only the host can change anything.
    for (unsigned i = 0; i < PollWatch::kIdlePolls; ++i) EXPECT_FALSE(rxReady());
    EXPECT_EQ(paced.firmwareEvent(), -1);
    // Waiting to send: both places taken, the holding register frees one byte time on.
    paced.write(Uart::kTxData, 1, 0x05);
    paced.write(Uart::kTxData, 1, 'r');
    waits = 0;
    for (unsigned i = 0; i < PollWatch::kIdlePolls; ++i) EXPECT_FALSE(txReady());
    EXPECT_EQ(waits, 1u);
    EXPECT_EQ(paced.firmwareEvent(), time.board + T);
    // A transmit poll that finds the register free is progress, not waiting.
    time.pass(T);
    waits = 0;
    for (unsigned i = 0; i < 2 * PollWatch::kIdlePolls; ++i) EXPECT_TRUE(txReady());
    EXPECT_EQ(waits, 0u);
}

TEST_F(UartModel, AHoldingRegisterThatFreesJustBeforeTheWaitEndsItAtOnce)
{
    // A long answer: the firmware fills both places and polls until it gives up for now.
    paced.write(Uart::kTxData, 1, 0x05);
    paced.write(Uart::kTxData, 1, 'r');
    for (unsigned i = 0; i < PollWatch::kIdlePolls; ++i) ASSERT_FALSE(txReady());
    // Both bytes have left by the time boardsim works out how long to sleep (it read the
    // clock once more while it flushed them): nothing is left to send, yet the firmware must
    // be woken, or its answer stops there until the host sends something.
    time.pass(2 * T + 1);
    paced.flushOutput();
    EXPECT_EQ(line.hostRead(), Bytes({0x05, 'r'}));
    EXPECT_GE(paced.firmwareEvent(), 0);
    EXPECT_LE(paced.firmwareEvent(), time.board);
}

TEST_F(UartModel, AnAnswerIsTimedByBoardTimeNotByBoardsimWakingLate)
{
    line.hostWrite({'H'});
    EXPECT_FALSE(rxReady());
    const int64_t arrived = time.board + T;
    // boardsim woke late: host time went on, the board's moved to the arrival only.
    time.host = arrived + 5 * T;
    time.board = arrived;
    ASSERT_TRUE(rxReady());
    EXPECT_EQ(paced.read(Uart::kRxData, 4), uint32_t('H'));
    paced.write(Uart::kTxData, 1, 0x05);
    paced.write(Uart::kTxData, 1, 'H');
    // Both were due by host time: they go at once, and the answer was due two byte times
    // after the request arrived.
    EXPECT_EQ(paced.hostEvent().atNs, arrived + 2 * T);
    paced.flushOutput();
    EXPECT_EQ(line.hostRead(), Bytes({0x05, 'H'}));
}

TEST_F(UartModel, BytesArrivingWhileTheFirmwareSendsOverrunAFullFifo)
{
    line.hostWrite(counting(Uart::kRxFifoDepth + 4));
    EXPECT_FALSE(rxReady());
    // Meanwhile the firmware sends a text, waiting for the holding register before each byte.
    uint32_t seen = 0;
    for (unsigned i = 0; i < Uart::kRxFifoDepth + 8; ++i) {
        for (;;) {
            const uint32_t status = paced.read(Uart::kStatus, 1);
            seen |= status;
            if (status & Uart::kTxReady) break;
            time.pass(T / 4);
        }
        paced.write(Uart::kTxData, 1, 'x');
    }
    EXPECT_NE(seen & Uart::kOverflow, 0u);
    EXPECT_EQ(paced.read(Uart::kStatus, 4) & Uart::kOverflow, 0u);  // reported once
    EXPECT_EQ(drain(paced), counting(Uart::kRxFifoDepth));          // the first 16 kept
    EXPECT_EQ(paced.overruns(), 4u);
}

TEST_F(UartModel, AFirmwareReadingSlowerThanTheLineOverrunsByBoardTime)
{
    paced.write(Uart::kControl1, 1, 2);  // 460800
    const int64_t fast = Uart::byteNs(2);
    line.hostWrite(counting(64));
    // 1.5 byte times of work per byte: the FIFO fills and then loses bytes.
    size_t read = 0;
    for (int i = 0; i < 64; ++i) {
        time.pass(fast + fast / 2);
        if (rxReady()) {
            paced.read(Uart::kRxData, 4);
            ++read;
        }
    }
    read += drain(paced).size();
    EXPECT_GT(paced.overruns(), 0u);
    EXPECT_EQ(read + paced.overruns(), 64u);
}

TEST_F(UartModel, BoardsimNotRunningLosesNoReceivedByte)
{
    const size_t sent = 1 + Uart::kRxFifoDepth + 8;
    line.hostWrite(counting(sent));
    EXPECT_FALSE(rxReady());
    time.pass(T);
    ASSERT_TRUE(rxReady());
    EXPECT_EQ(paced.read(Uart::kRxData, 4), 0u);
    ASSERT_TRUE(txReady());
    paced.write(Uart::kTxData, 1, 0x05);
    time.host += 40 * T;  // another task had boardsim's core: board time did not move
    EXPECT_EQ(paced.read(Uart::kStatus, 1) & Uart::kOverflow, 0u);
    paced.write(Uart::kTxData, 1, 'W');
    // The firmware turns to the receiver and reads the rest as it arrives.
    Bytes rest;
    for (size_t i = 1; i < sent; ++i) {
        time.board += T;
        Bytes got = drain(paced);
        rest.insert(rest.end(), got.begin(), got.end());
    }
    Bytes expected = counting(sent);
    expected.erase(expected.begin());
    EXPECT_EQ(rest, expected);
    EXPECT_EQ(paced.overruns(), 0u);
}

TEST_F(UartModel, BytesLearntOfLateAreNotLostNorAreTheBytesBehindThem)
{
    // The board ran ahead of the host; boardsim takes the host's bytes from the terminal only
    // now, when by the board's time the first 30 have arrived, and the rest follow.
    time.board = time.host + 30 * T;
    const size_t sent = 30 + 3 * Uart::kRxFifoDepth;
    line.hostWrite(counting(sent));
    EXPECT_TRUE(rxReady());
    // The firmware works on each byte for most of a byte time: it keeps up with the line,
    // not with the backlog, and yet nothing is lost.
    Bytes got;
    for (size_t i = 0; i < 4 * sent && got.size() < sent; ++i) {
        Bytes part = drain(paced);
        got.insert(got.end(), part.begin(), part.end());
        time.board += T / 2;
    }
    EXPECT_EQ(got, counting(sent));
    EXPECT_EQ(paced.overruns(), 0u);
}

TEST_F(UartModel, BytesHeldBehindLateOnesAreNotLostToAFirmwareThatKeepsUpWithTheLine)
{
    // As above, but the firmware reads one byte at a time, a little faster than the line
    // brings them: the backlog of late bytes shrinks slowly, and the bytes that waited behind
    // it, whose arrival times have passed meanwhile, must not overrun the FIFO once the late
    // ones are read.
    time.board = time.host + 30 * T;
    const size_t sent = 30 + 20 * Uart::kRxFifoDepth;
    line.hostWrite(counting(sent));
    Bytes got;
    for (size_t i = 0; i < 4 * sent && got.size() < sent; ++i) {
        if (rxReady()) got.push_back(static_cast<uint8_t>(paced.read(Uart::kRxData, 4)));
        time.board += T - T / 10;
    }
    EXPECT_EQ(got, counting(sent));
    EXPECT_EQ(paced.overruns(), 0u);
}

TEST_F(UartModel, AHostThatOutrunsTheBoardIsHeldOnTheLineNotQueuedWithoutBound)
{
    Uart direct(line, false, time, polls);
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
    paced.write(Uart::kTxData, 1, 'b');  // into the holding register
    EXPECT_FALSE(txReady());             // both places taken
    EXPECT_TRUE(line.hostRead().empty());
    time.pass(T);
    EXPECT_TRUE(txReady());
    paced.write(Uart::kTxData, 1, 'c');
    EXPECT_FALSE(txReady());
    // What is due goes when the board waits or a burst is due; the host waits for the last.
    paced.flushOutput();
    EXPECT_EQ(line.hostRead(), Bytes{'a'});
    paced.read(Uart::kStatus, 4);  // turning to the receiver
    const Uart::HostEvent last = paced.hostEvent();
    EXPECT_EQ(last.atNs, time.host + 2 * T);
    EXPECT_TRUE(last.precise);
    time.pass(2 * T);
    paced.flushOutput();
    EXPECT_EQ(line.hostRead(), Bytes({'b', 'c'}));
}

TEST_F(UartModel, AnAnswerSentAheadOfTheHostLeavesInOneWriteWhenDue)
{
    // The firmware's time runs ahead of the host's: it writes a whole answer at once by board
    // time (the holding register frees by board time) and the bytes wait for host time.
    time.board = time.host + 10 * T;
    for (uint8_t b : Bytes{0x05, 'r', 0x12, 0x34}) {
        while (!txReady()) time.board += T;
        paced.write(Uart::kTxData, 1, b);
    }
    paced.flushOutput();
    EXPECT_TRUE(line.hostRead().empty());
    paced.read(Uart::kStatus, 4);
    const Uart::HostEvent last = paced.hostEvent();
    time.host = last.atNs;
    paced.flushOutput();
    EXPECT_EQ(line.hostWrites(), 1u);
    EXPECT_EQ(line.hostRead(), Bytes({0x05, 'r', 0x12, 0x34}));
}

TEST_F(UartModel, AnAdapterLatencyDeliversInPacketsOrWhenTheTimerRunsOut)
{
    const int64_t latency = 1'000'000;
    paced.setAdapterLatency(latency);
    paced.write(Uart::kControl1, 1, 2);
    const int64_t fast = Uart::byteNs(2);
    // Three bytes: due after three byte times, but the host gets them only when the oldest
    // has waited the latency.
    for (int i = 0; i < 3; ++i) {
        while (!txReady()) time.board += fast;
        paced.write(Uart::kTxData, 1, 'a' + i);
    }
    time.host = time.board + 4 * fast;
    paced.flushOutput();
    EXPECT_TRUE(line.hostRead().empty());
    const Uart::HostEvent timer = paced.hostEvent();
    time.host = timer.atNs;
    paced.flushOutput();
    EXPECT_EQ(line.hostRead(), Bytes({'a', 'b', 'c'}));
    // A packet's worth goes as soon as it is due, before a longer timer runs out.
    paced.setAdapterLatency(5 * latency);
    for (size_t i = 0; i < Uart::kAdapterPacketBytes + 5; ++i) {
        while (!txReady()) time.board += fast;
        paced.write(Uart::kTxData, 1, static_cast<uint32_t>(i));
    }
    time.host = time.board + fast;
    paced.flushOutput();
    EXPECT_EQ(line.hostRead().size(), Uart::kAdapterPacketBytes);
}

}  // namespace
