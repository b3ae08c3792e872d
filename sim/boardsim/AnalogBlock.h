// Model of the board's analog block (ANALOG_BASE): the configuration interface (ACM) and the
// ADC, with conversions that return the values of a per-channel input table.
//
// Timing is counted in status reads, not in time, so that runs are deterministic:
// - a write of ACM_DATA keeps ACMWRBUSY set for the next acmBusyReads() reads of ACM_CTRL_STAT;
//   an ACMRDSTART or ACMRESET keeps ACMRDBUSY / ACMRESETBUSY set the same way;
// - a write of ADC_CTRL2 with ADC_START keeps ADC_STAT_BUSY set for the next adcBusyReads()
//   reads of ADC_STAT; the read after that shows ADC_STAT_DATAVALID and the result.
//   DATAVALID stays set until the next start.
//
// A quad input (channels 1 to 30) reads 0 until its configuration register is written with a
// non-zero value (AVq: 4q+1, ACq: 4q+2, ATq: 4q+4); VCCA (0) and the internal temperature (31)
// need no configuration. Results are limited to the full scale of the ADC mode in ADC_CTRL1
// (10-bit 1023, 12-bit 4095, 8-bit 255).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "sim/harness/Peripheral.h"

namespace boardsim {

class AnalogBlock : public fwsim::Peripheral {
public:
    static constexpr uint32_t kBase = 0xA7000000u;
    static constexpr uint32_t kSize = 0x1000u;
    static constexpr unsigned kChannels = 32;

    // Register offsets and bits the model acts on.
    static constexpr uint32_t kAcmCtrlStat = 0x00, kAcmAddr = 0x04, kAcmData = 0x08;
    static constexpr uint32_t kAdcCtrl1 = 0x0C, kAdcCtrl2 = 0x10, kAdcCtrl3 = 0x14;
    static constexpr uint32_t kAdcCtrl4 = 0x18, kAdcCtrl5 = 0x1C, kAdcStat = 0x20;
    static constexpr uint32_t kFifoData = 0x24, kFifoStat = 0x28, kIntEnb = 0x2C, kIntStat = 0x30;

    static constexpr uint32_t kAcmWrBusy = 0x10, kAcmRdBusy = 0x08, kAcmResetBusy = 0x04;
    static constexpr uint32_t kAcmRdStart = 0x02, kAcmReset = 0x01;
    static constexpr uint32_t kAdcStart = 0x2000;
    static constexpr uint32_t kStatBusy = 0x2000, kStatDataValid = 0x1000, kStatResult = 0x0FFF;
    static constexpr uint32_t kFifoEmptyFlags = 0x000C;  // FIFO_AEMPTY | FIFO_EMPTY

    // 32-bit register bus; narrower accesses read or merge the addressed bytes.
    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, unsigned width, uint32_t value) override;

    // Values returned by successive conversions of a channel, used in turn and repeated.
    // An empty list makes the channel read 0.
    void setInput(unsigned channel, std::vector<uint16_t> values);
    // A stalled ADC stays busy for ever after a start (for checking poll limits).
    void setStalled(bool stalled) { stalled_ = stalled; }
    void setAcmBusyReads(unsigned n) { acmBusyReads_ = n; }
    void setAdcBusyReads(unsigned n) { adcBusyReads_ = n; }
    // Called on every write of ADC_CTRL1; the measuring routine writes it once at the start
    // of each pass over its channel table.
    void setAdcSetupObserver(std::function<void()> observer)
    {
        adcSetupObserver_ = std::move(observer);
    }

    uint8_t configRegister(unsigned number) const { return config_[number & 0xFF]; }
    unsigned conversions() const { return conversions_; }

private:
    uint32_t readRegister(uint32_t reg);
    void writeRegister(uint32_t reg, uint32_t value);
    void startConversion(uint32_t ctrl2);
    uint16_t sample(unsigned channel);
    uint32_t storedValue(uint32_t reg) const;

    std::array<std::vector<uint16_t>, kChannels> inputs_{};
    std::array<size_t, kChannels> nextSample_{};
    std::array<uint8_t, 256> config_{};

    unsigned acmBusyReads_ = 2;
    unsigned adcBusyReads_ = 3;
    bool stalled_ = false;

    uint32_t acmAddr_ = 0, acmData_ = 0;
    unsigned acmBusyLeft_ = 0;
    uint32_t acmBusyBit_ = 0;

    uint32_t ctrl1_ = 0, ctrl2_ = 0, ctrl3_ = 0, ctrl4_ = 0, ctrl5_ = 0;
    uint32_t intEnb_ = 0, intStat_ = 0;
    unsigned adcBusyLeft_ = 0;
    bool adcBusy_ = false, dataValid_ = false;
    unsigned adcChannel_ = 0;
    uint16_t result_ = 0;
    unsigned conversions_ = 0;
    std::function<void()> adcSetupObserver_;
};

// Channel input table read from text: one channel a line, "CHANNEL VALUE [VALUE...]".
// CHANNEL is a number 0 to 31 or a name (VCCA, AV0..AV9, AC0..AC9, AT0..AT9, INT_TEMP, with or
// without the prefix AMUX_CH_); each VALUE is an ADC count 0 to 4095, decimal or 0x hex.
// Blank lines and text after '#' are ignored. A channel named twice keeps its last line.
struct AnalogInputLine {
    unsigned channel;
    std::vector<uint16_t> values;
};
bool parseAnalogInputLine(const std::string& line, AnalogInputLine& out, bool& empty,
                          std::string& error);
bool parseAnalogInputs(std::istream& in, std::vector<AnalogInputLine>& out, std::string& error);
bool parseAnalogChannel(const std::string& name, unsigned& channel);

}  // namespace boardsim
