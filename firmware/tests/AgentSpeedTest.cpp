// The line speed frame on the board model: the answer at the old speed, then the UART's
// divisor (CONTROL1) once that answer has left; the first frame at the new speed confirms it,
// and an agent whose line seems lost returns to plain mode at 57600.
#include "firmware/tests/AgentBoard.h"

#include <algorithm>

using namespace fwtest;
using boardsim::Uart;

namespace {

constexpr uint32_t S = boardsim::kSramBase;
constexpr uint32_t UART = 0xA1000000u;

Bytes speedRequest(uint8_t value)
{
    Bytes out(loader::MAX_CHECKED_FRAME_BYTES);
    out.resize(loader::buildLineSpeedRequest(out.data(), value));
    return out;
}

class AgentSpeed : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(agent.loaded); }
    AgentBoard agent;
};

TEST_F(AgentSpeed, EachSpeedIsAnsweredAtTheOldOneAndThenProgrammed)
{
    agent.board.machine().setRecording(true);
    for (const loader::LineSpeed& s : loader::lineSpeeds) {
        agent.board.machine().clearAccesses();
        const uint8_t before = agent.baudValue();
        EXPECT_EQ(hexText(agent.exchange(speedRequest(s.value))), "05 42 8A 7C") << s.baud;
        EXPECT_EQ(agent.baudValue(), s.value) << s.baud;
        // On the bus: the answer's four bytes, a wait for the transmitter, then CONTROL1.
        std::vector<fwsim::BusAccess> uart = agent.board.machine().accessesIn(UART, 0x1000);
        auto isTx = [](const fwsim::BusAccess& a) {
            return a.write && a.address == UART + Uart::kTxData;
        };
        auto control = std::find_if(uart.begin(), uart.end(), [](const fwsim::BusAccess& a) {
            return a.write && a.address == UART + Uart::kControl1;
        });
        ASSERT_NE(control, uart.end()) << s.baud;
        EXPECT_EQ(control->width, 1u);
        EXPECT_EQ(control->value, s.value);
        EXPECT_EQ(std::count_if(uart.begin(), control, isTx), 4)
            << "answer sent before the switch, at " << int(before);
        EXPECT_EQ(std::count_if(control, uart.end(), isTx), 0);
        auto lastTx = std::find_if(std::make_reverse_iterator(control), uart.rend(), isTx).base();
        EXPECT_TRUE(std::any_of(lastTx, control, [](const fwsim::BusAccess& a) {
            return !a.write && a.address == UART + Uart::kStatus && a.width == 1;
        })) << "transmitter polled after the last byte";
        // The first frame at the new speed confirms it.
        EXPECT_EQ(hexText(agent.exchange({'H'})), "05 48");
        EXPECT_EQ(agent.baudValue(), s.value);
    }
}

TEST_F(AgentSpeed, AValueTheUartCannotRunIsRefused)
{
    for (uint8_t value : {0, 1, 3, 22, 24, 255}) {
        EXPECT_EQ(hexText(agent.exchange(withCrc({'B', value}))), "05 46 CA F8") << int(value);
        EXPECT_EQ(agent.baudValue(), loader::BAUD_VALUE_57600);
    }
}

TEST_F(AgentSpeed, ANewSpeedWhoseFirstFrameFailsFallsBackToPlainModeAt57600)
{
    ASSERT_EQ(hexText(agent.exchange(hex("4B 01 DC 18"))), "05 4B 1B 55");
    ASSERT_EQ(hexText(agent.exchange(speedRequest(loader::BAUD_VALUE_460800))), "05 42 8A 7C");
    ASSERT_EQ(agent.baudValue(), loader::BAUD_VALUE_460800);
    // A host that could not follow: its 'H' at 57600 reaches the faster UART as a zero byte.
    EXPECT_EQ(hexText(agent.exchange({0x00})), "A1");
    EXPECT_EQ(agent.baudValue(), loader::BAUD_VALUE_57600);
    EXPECT_EQ(hexText(agent.exchange({'H'})), "05 48");  // plain mode again
}

TEST_F(AgentSpeed, ARunOfRefusedBytesAtAHigherSpeedReturnsToTheStartUpState)
{
    // Checked mode at 460800, confirmed; then the host dies after 60 bytes of a load block,
    // which are refused once the line has been idle for the frame idle limit.
    ASSERT_EQ(hexText(agent.exchange(hex("4B 01 DC 18"))), "05 4B 1B 55");
    ASSERT_EQ(hexText(agent.exchange(speedRequest(loader::BAUD_VALUE_460800))), "05 42 8A 7C");
    ASSERT_EQ(hexText(agent.exchange({0x48, 0x28, 0x3C})), "05 48 2B 36");
    uint8_t data[128] = {};
    Bytes block(loader::MAX_CHECKED_FRAME_BYTES);
    block.resize(loader::buildCheckedWriteBlock(block.data(), false, S, data));
    EXPECT_EQ(hexText(agent.exchange(Bytes(block.begin(), block.begin() + 60))), "A1");
    // A fresh host at 57600 sends the wake burst: the 'H' bytes are refused three at a time
    // (checked handshakes that fail), and after LINE_RESET_REFUSED_BYTES, the 60 included, the
    // agent is back at 57600 in plain mode, where the rest are handshakes.
    Bytes answer = agent.exchange(Bytes(loader::WAKE_BURST_BYTES, 'H'));
    EXPECT_EQ(agent.baudValue(), loader::BAUD_VALUE_57600);
    const size_t refused = std::count(answer.begin(), answer.end(), uint8_t(0xA1));
    const size_t taken = 3 * refused;
    EXPECT_GE(taken + 60, loader::LINE_RESET_REFUSED_BYTES);
    EXPECT_LT(taken + 60, loader::LINE_RESET_REFUSED_BYTES + 3);
    ASSERT_GE(answer.size(), 2u);
    EXPECT_EQ(answer.size(), refused + 2 * (loader::WAKE_BURST_BYTES - taken));
    EXPECT_EQ(hexText(Bytes(answer.end() - 2, answer.end())), "05 48");
    EXPECT_EQ(hexText(agent.exchange({'H'})), "05 48");
    EXPECT_EQ(*agent.sram(S), 0x00);
}

TEST_F(AgentSpeed, InPlainModeAtTheStartUpSpeedRefusedBytesChangeNothing)
{
    Bytes junk(400, 0x00);
    EXPECT_EQ(agent.exchange(junk), Bytes(400, 0xA1));
    EXPECT_EQ(agent.baudValue(), loader::BAUD_VALUE_57600);
    EXPECT_EQ(hexText(agent.exchange({'H'})), "05 48");
}

}  // namespace
