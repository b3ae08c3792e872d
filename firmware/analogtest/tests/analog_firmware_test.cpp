// The analog test image in the emulator: bus accesses of the interrupt routines and the
// handler, main's start-up and measuring loop, and the measuring routine against the analog
// block model, its poll limits included.
#include <gtest/gtest.h>

#include <vector>

#include "firmware/generated/FirmwareImages.h"
#include "sim/boardsim/AnalogBlock.h"
#include "sim/boardsim/InterruptRegs.h"
#include "sim/harness/FirmwareHarness.h"
#include "sim/harness/RegisterBank.h"

namespace {

using boardsim::AnalogBlock;
using fwsim::BusAccess;

constexpr uint32_t IRQ_BASE = 0xA3000000u, UARTA_BASE = 0xA1000000u;
constexpr uint32_t ANALOG_BASE = 0xA7000000u;
constexpr uint32_t ADC_STAT = ANALOG_BASE + 0x20, ADC_CTRL2 = ANALOG_BASE + 0x10;
constexpr uint32_t ACM_CTRL_STAT = ANALOG_BASE + 0x00;
constexpr uint16_t NO_CONVERSION = 0xFFFF;

// Channels of adata in table order, and a distinct input for each.
constexpr unsigned kAdataChannels[10] = {25, 27, 30, 31, 22, 23, 28, 29, 19, 20};

struct Entry {
    uint8_t amux_ch;
    uint8_t avg_samples;
    uint16_t ch_type;
    uint16_t result;
};
static_assert(sizeof(Entry) == 6, "layout of analog_ch_desc");

class AnalogImage : public ::testing::Test {
protected:
    AnalogImage() : fw(FIRMWARE_IMAGE_ANALOG_TEST_ELF)
    {
        fw.machine().mapPeripheral(UARTA_BASE, 0x1000, uart);
        fw.machine().mapPeripheral(IRQ_BASE, boardsim::InterruptController::kSize, irq);
        fw.machine().mapPeripheral(boardsim::Nvic::kBase, boardsim::Nvic::kSize, nvic);
        fw.machine().mapPeripheral(AnalogBlock::kBase, AnalogBlock::kSize, analog);
    }
    void SetUp() override { ASSERT_TRUE(fw.ok()) << fw.error(); }

    // Accesses of the last call outside the image's own memory (stack and data).
    std::vector<BusAccess> deviceAccesses() const
    {
        std::vector<BusAccess> out;
        for (const BusAccess& a : fw.accesses())
            if (a.address < fwsim::kNvmBase || a.address >= fwsim::kNvmBase + fwsim::kNvmSize)
                out.push_back(a);
        return out;
    }
    unsigned count(uint32_t address, bool write) const
    {
        unsigned n = 0;
        for (const BusAccess& a : fw.accesses()) n += a.address == address && a.write == write;
        return n;
    }
    Entry entry(uint32_t table, unsigned i)
    {
        Entry e;
        fw.machine().readMemory(table + 6 * i, &e, sizeof e);
        return e;
    }
    void putTable(uint32_t table, const std::vector<Entry>& entries)
    {
        fw.machine().writeMemory(table, entries.data(), entries.size() * sizeof(Entry));
    }
    void setAdataInputs(uint16_t base)
    {
        for (unsigned i = 0; i < 10; ++i)
            analog.setInput(kAdataChannels[i], {static_cast<uint16_t>(base + 37 * i)});
    }

    fwsim::RegisterBank uart;
    boardsim::InterruptController irq;
    boardsim::Nvic nvic;
    AnalogBlock analog;
    fwsim::FirmwareHarness fw;
};

TEST_F(AnalogImage, InterruptRoutinesWriteTheMaskUnchangedInOneAccess)
{
    struct Case {
        const char* routine;
        std::vector<uint32_t> args;
        BusAccess expected;
    };
    const Case cases[] = {
        {"interrupt_irq_enable", {IRQ_BASE, 0x8 | 0x2}, {0xA3000020, 4, 0x0000000A, true}},
        {"interrupt_irq_enable", {IRQ_BASE, 0xFFFFFFFF}, {0xA3000020, 4, 0xFFFFFFFF, true}},
        {"interrupt_irq_disable", {IRQ_BASE, 0x5}, {0xA3000024, 4, 0x00000005, true}},
        {"interrupt_irq_enable", {0xA3001000, 0x1}, {0xA3001020, 4, 0x00000001, true}},
        {"cm1_irq_enable", {0x1}, {0xE000E100, 4, 0x00000001, true}},
        {"cm1_irq_disable", {0x1}, {0xE000E180, 4, 0x00000001, true}},
        {"cm1_irq_disable", {0x80000003}, {0xE000E180, 4, 0x80000003, true}},
    };
    fw.machine().mapPeripheral(0xA3001000, 0x1000, uart);  // a second controller's base
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine);
        fwsim::CallResult r;
        if (c.args.size() == 2)
            r = fw.call(c.routine, {c.args[0], c.args[1]});
        else
            r = fw.call(c.routine, {c.args[0]});
        ASSERT_TRUE(r.returned());
        EXPECT_EQ(deviceAccesses(), std::vector<BusAccess>({c.expected}));
    }
}

TEST_F(AnalogImage, IrqStatusIsOneReadOfTheMaskedStatus)
{
    irq.setSourceLines(0xF);
    ASSERT_TRUE(fw.call("interrupt_irq_enable", {IRQ_BASE, 0xA}).returned());
    ASSERT_TRUE(fw.call("interrupt_irq_disable", {IRQ_BASE, 0x2}).returned());
    fwsim::CallResult r = fw.call("interrupt_irq_status", {IRQ_BASE});
    ASSERT_TRUE(r.returned());
    EXPECT_EQ(r.value, 0x8u);
    EXPECT_EQ(deviceAccesses(), std::vector<BusAccess>({{0xA300002C, 4, 0x8, false}}));
}

TEST_F(AnalogImage, IrqHandlerReadsTheStatusOnceAndClearsTheNvicPendingBit)
{
    irq.setSourceLines(0x8);
    irq.write(0x20, 4, 0x8);
    nvic.setPending(0x3);
    ASSERT_TRUE(fw.call("IRQ_Handler").returned());
    EXPECT_EQ(deviceAccesses(),
              std::vector<BusAccess>({{0xA300002C, 4, 0x8, false}, {0xE000E280, 4, 0x1, true}}));
    EXPECT_EQ(nvic.pending(), 0x2u);
}

TEST_F(AnalogImage, MainConfiguresTheUartThenKeepsFillingAdataFromTheInputs)
{
    fwsim::Machine& m = fw.machine();
    const uint32_t measure = fw.symbol("brdMeasAnalogChans");
    const uint32_t adata = fw.symbol("adata");
    ASSERT_TRUE(fw.ok()) << fw.error();
    setAdataInputs(100);

    m.setReg(13, fw.symbol("__stack_top"));
    m.setRecording(true);
    ASSERT_EQ(m.run(fw.image().entry(), measure, 1'000'000), fwsim::StopReason::Returned);
    EXPECT_EQ(deviceAccesses(), std::vector<BusAccess>({{UARTA_BASE + 0x08, 1, 0x17, true},
                                                        {UARTA_BASE + 0x0C, 1, 0x01, true}}));
    EXPECT_EQ(m.reg(0), adata);
    for (unsigned i = 0; i < 11; ++i) EXPECT_EQ(entry(adata, i).result, 0u) << i;

    // One pass, to the return into main. (The emulator stops at an address only in code it
    // translates after that stop was set, so later passes are run by instruction count.)
    const uint32_t backInMain = m.reg(14) & ~1u;
    m.clearAccesses();
    m.setCountingInstructions(true);
    m.resetInstructionCount();
    ASSERT_EQ(m.resume(backInMain, 50'000'000), fwsim::StopReason::Returned)
        << m.fault().describe();
    const uint64_t passInstructions = m.instructions();
    auto expectAdata = [&](uint16_t base) {
        for (unsigned i = 0; i < 10; ++i)
            EXPECT_EQ(entry(adata, i).result, base + 37 * i) << "entry " << i;
        Entry end = entry(adata, 10);
        EXPECT_EQ(end.amux_ch, 32);
        EXPECT_EQ(end.result, 0);
    };
    expectAdata(100);
    EXPECT_EQ(count(ADC_CTRL2, true), 10u * 128u);
    // The program enables no interrupt and touches neither controller.
    EXPECT_TRUE(fw.accessesIn(IRQ_BASE, 0x1000).empty());
    EXPECT_TRUE(fw.accessesIn(0xE000E000, 0x1000).empty());

    // It goes on measuring: a pass and a half later every entry holds the new inputs, and the
    // UART was not configured again.
    setAdataInputs(400);
    m.clearAccesses();
    ASSERT_EQ(m.resume(0, passInstructions * 3 / 2), fwsim::StopReason::Limit);
    expectAdata(400);
    EXPECT_GT(count(ADC_CTRL2, true), 10u * 128u);
    EXPECT_TRUE(fw.accessesIn(UARTA_BASE, 0x1000).empty());
}

TEST_F(AnalogImage, MeasuringRoutineAveragesAndStopsAtTheEndOfTheTable)
{
    const uint32_t table = fwsim::kSramBase;
    analog.setInput(1, {100, 201});     // AV0: mean 150.5, rounds up
    analog.setInput(0, {10, 11, 11});   // VCCA: one sample only
    analog.setInput(31, {1000, 1001});  // INT_TEMP: 0 samples count as one
    analog.setInput(30, {4095});        // AT9: limited to the 10-bit scale
    analog.setInput(2, {7});
    putTable(table, {{1, 128, 0, 0},
                     {0, 1, 0, 0},
                     {31, 0, 2, 0},
                     {30, 200, 2, 0},
                     {32, 1, 1, 0x1234},
                     {2, 1, 1, 0x4321}});
    ASSERT_TRUE(fw.call("brdMeasAnalogChans", {table}).returned());
    EXPECT_EQ(entry(table, 0).result, 151);
    EXPECT_EQ(entry(table, 1).result, 10);
    EXPECT_EQ(entry(table, 2).result, 1000);
    EXPECT_EQ(entry(table, 3).result, 1023);
    EXPECT_EQ(entry(table, 4).result, 0x1234);  // the end entry and what follows stay
    EXPECT_EQ(entry(table, 5).result, 0x4321);
    EXPECT_EQ(entry(table, 3).amux_ch, 30);  // only result fields are written
    EXPECT_EQ(entry(table, 3).avg_samples, 200);
    EXPECT_EQ(analog.conversions(), 128u + 1u + 1u + 128u);
    EXPECT_EQ(analog.configRegister(0x01), 1);  // AV0 switched on
    EXPECT_EQ(analog.configRegister(0x28), 1);  // AT9 switched on
    EXPECT_EQ(analog.configRegister(0x02), 0);  // AC0 not in the table
}

TEST_F(AnalogImage, ExhaustedPollLimitsLeaveTheNoConversionValueAndMoveOn)
{
    const uint32_t table = fwsim::kSramBase;
    putTable(table, {{25, 128, 0, 0}, {0, 128, 0, 0}, {32, 1, 1, 0}});
    analog.setInput(25, {300});
    analog.setInput(0, {200});

    // Configuration interface stuck busy: the quad input gives up after 400 polls without a
    // conversion; VCCA needs no configuration and is still measured.
    analog.setAcmBusyReads(1'000'000);
    fwsim::CallResult r = fw.call("brdMeasAnalogChans", {table});
    ASSERT_TRUE(r.returned());
    EXPECT_EQ(entry(table, 0).result, NO_CONVERSION);
    EXPECT_EQ(entry(table, 1).result, 200);
    EXPECT_EQ(count(ACM_CTRL_STAT, false), 400u);
    EXPECT_EQ(count(ADC_CTRL2, true), 128u);

    // ADC never done: each entry stops at its first conversion after 5000 status reads.
    analog.setAcmBusyReads(0);
    analog.setStalled(true);
    r = fw.call("brdMeasAnalogChans", {table});
    ASSERT_TRUE(r.returned());
    EXPECT_EQ(entry(table, 0).result, NO_CONVERSION);
    EXPECT_EQ(entry(table, 1).result, NO_CONVERSION);
    EXPECT_EQ(count(ADC_CTRL2, true), 2u);
    EXPECT_EQ(count(ADC_STAT, false), 2u * 5000u);
}

}  // namespace
