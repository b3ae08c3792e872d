#include "sim/boardsim/AnalogBlock.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace boardsim {

namespace {

// Configuration register that switches on quad input `channel`, or 0 for channels that have
// none (VCCA, internal temperature).
unsigned configRegisterOf(unsigned channel)
{
    if (channel < 1 || channel > 30) return 0;
    unsigned quad = (channel - 1) / 3;
    switch ((channel - 1) % 3) {
    case 0: return 4 * quad + 1;   // AVq shares the quad's register
    case 1: return 4 * quad + 2;   // ACq
    default: return 4 * quad + 4;  // ATq
    }
}

uint16_t fullScale(uint32_t ctrl1)
{
    switch (ctrl1 & 0x3) {
    case 0: return 1023;   // 10-bit
    case 2: return 255;    // 8-bit
    default: return 4095;  // 12-bit
    }
}

}  // namespace

uint32_t AnalogBlock::read(uint32_t offset, unsigned width)
{
    uint32_t reg = offset & ~3u;
    unsigned shift = (offset & 3u) * 8;
    uint32_t value = readRegister(reg) >> shift;
    if (width >= 4) return value;
    return value & ((1u << (width * 8)) - 1);
}

void AnalogBlock::write(uint32_t offset, unsigned width, uint32_t value)
{
    uint32_t reg = offset & ~3u;
    if (width < 4) {
        unsigned shift = (offset & 3u) * 8;
        uint32_t mask = ((1u << (width * 8)) - 1) << shift;
        value = (storedValue(reg) & ~mask) | ((value << shift) & mask);
    }
    writeRegister(reg, value);
}

void AnalogBlock::setInput(unsigned channel, std::vector<uint16_t> values)
{
    if (channel >= kChannels) return;
    inputs_[channel] = std::move(values);
    nextSample_[channel] = 0;
}

uint32_t AnalogBlock::storedValue(uint32_t reg) const
{
    switch (reg) {
    case kAcmAddr: return acmAddr_;
    case kAcmData: return acmData_;
    case kAdcCtrl1: return ctrl1_;
    case kAdcCtrl2: return ctrl2_;
    case kAdcCtrl3: return ctrl3_;
    case kAdcCtrl4: return ctrl4_;
    case kAdcCtrl5: return ctrl5_;
    case kIntEnb: return intEnb_;
    case kIntStat: return intStat_;
    default: return 0;
    }
}

uint32_t AnalogBlock::readRegister(uint32_t reg)
{
    switch (reg) {
    case kAcmCtrlStat:
        if (acmBusyLeft_ == 0) return 0;
        --acmBusyLeft_;
        return acmBusyBit_;
    case kAdcStat:
        if (adcBusy_) {
            if (stalled_ || adcBusyLeft_ > 0) {
                if (!stalled_) --adcBusyLeft_;
                return kStatBusy | result_;
            }
            adcBusy_ = false;
            dataValid_ = true;
            result_ = sample(adcChannel_);
            ++conversions_;
        }
        return (dataValid_ ? kStatDataValid : 0) | result_;
    case kFifoData: return 0;
    case kFifoStat: return kFifoEmptyFlags;
    default: return storedValue(reg);
    }
}

void AnalogBlock::writeRegister(uint32_t reg, uint32_t value)
{
    switch (reg) {
    case kAcmCtrlStat:
        if (value & kAcmReset) {
            config_.fill(0);
            acmBusyBit_ = kAcmResetBusy;
            acmBusyLeft_ = acmBusyReads_;
        } else if (value & kAcmRdStart) {
            acmData_ = config_[acmAddr_];
            acmBusyBit_ = kAcmRdBusy;
            acmBusyLeft_ = acmBusyReads_;
        }
        break;
    case kAcmAddr: acmAddr_ = value & 0xFF; break;
    case kAcmData:
        acmData_ = value & 0xFF;
        config_[acmAddr_] = static_cast<uint8_t>(acmData_);
        acmBusyBit_ = kAcmWrBusy;
        acmBusyLeft_ = acmBusyReads_;
        break;
    case kAdcCtrl1:
        ctrl1_ = value & 0xFF7F;
        if (adcSetupObserver_) adcSetupObserver_();
        break;
    case kAdcCtrl2:
        ctrl2_ = value & 0x1FFF;
        if (value & kAdcStart) startConversion(value);
        break;
    case kAdcCtrl3: ctrl3_ = value & 0x03FF; break;
    case kAdcCtrl4: ctrl4_ = value & 0x07FF; break;
    case kAdcCtrl5: ctrl5_ = value & 0x03FF; break;
    case kIntEnb: intEnb_ = value; break;
    case kIntStat: intStat_ = value; break;
    default: break;
    }
}

void AnalogBlock::startConversion(uint32_t ctrl2)
{
    adcChannel_ = (ctrl2 >> 8) & 0x1F;
    adcBusy_ = true;
    dataValid_ = false;
    adcBusyLeft_ = adcBusyReads_;
}

uint16_t AnalogBlock::sample(unsigned channel)
{
    unsigned reg = configRegisterOf(channel);
    if (reg != 0 && config_[reg] == 0) return 0;
    const std::vector<uint16_t>& values = inputs_[channel];
    if (values.empty()) return 0;
    uint16_t v = values[nextSample_[channel]];
    nextSample_[channel] = (nextSample_[channel] + 1) % values.size();
    uint16_t top = fullScale(ctrl1_);
    return v > top ? top : v;
}

bool parseAnalogChannel(const std::string& text, unsigned& channel)
{
    std::string name;
    for (char c : text) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.rfind("AMUX_CH_", 0) == 0) name = name.substr(8);
    if (name.empty()) return false;
    if (std::isdigit(static_cast<unsigned char>(name[0]))) {
        char* end = nullptr;
        unsigned long n = std::strtoul(name.c_str(), &end, 10);
        if (*end != '\0' || n > 31) return false;
        channel = static_cast<unsigned>(n);
        return true;
    }
    if (name == "VCCA") {
        channel = 0;
        return true;
    }
    if (name == "INT_TEMP") {
        channel = 31;
        return true;
    }
    if (name.size() == 3 && name[0] == 'A' && std::isdigit(static_cast<unsigned char>(name[2]))) {
        unsigned quad = static_cast<unsigned>(name[2] - '0');
        switch (name[1]) {
        case 'V': channel = 3 * quad + 1; return true;
        case 'C': channel = 3 * quad + 2; return true;
        case 'T': channel = 3 * quad + 3; return true;
        default: return false;
        }
    }
    return false;
}

bool parseAnalogInputLine(const std::string& line, AnalogInputLine& out, bool& empty,
                          std::string& error)
{
    std::istringstream words(line.substr(0, line.find('#')));
    std::string name, word;
    empty = !(words >> name);
    if (empty) return true;
    if (!parseAnalogChannel(name, out.channel)) {
        error = "unknown channel '" + name + "'";
        return false;
    }
    out.values.clear();
    while (words >> word) {
        char* end = nullptr;
        unsigned long v = std::strtoul(word.c_str(), &end, 0);
        if (*end != '\0' || word[0] == '-' || v > 4095) {
            error = "bad value '" + word + "' (an ADC count 0 to 4095)";
            return false;
        }
        out.values.push_back(static_cast<uint16_t>(v));
    }
    if (out.values.empty()) {
        error = "channel '" + name + "' has no value";
        return false;
    }
    return true;
}

bool parseAnalogInputs(std::istream& in, std::vector<AnalogInputLine>& out, std::string& error)
{
    std::string line;
    unsigned number = 0;
    while (std::getline(in, line)) {
        ++number;
        AnalogInputLine entry;
        bool empty = false;
        if (!parseAnalogInputLine(line, entry, empty, error)) {
            error = "line " + std::to_string(number) + ": " + error;
            return false;
        }
        if (!empty) out.push_back(std::move(entry));
    }
    return true;
}

}  // namespace boardsim
