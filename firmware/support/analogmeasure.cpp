// brdMeasAnalogChans: for each table entry, switch the input on through the configuration
// interface, run avg_samples conversions and store their rounded average. Every wait is
// bounded; an entry whose wait runs out gets ANALOG_RESULT_NO_CONVERSION and the routine goes
// on with the next entry.
#include "firmware/support/analogmeasure.h"

#include "firmware/common/brdAddrDec.h"
#include "firmware/common/brdDefs.h"

namespace {

// Configuration register of a quad input, or 0 for VCCA and the internal temperature.
uint32 acmRegisterOf(uint32 channel)
{
    if (channel < AMUX_CH_AV0 || channel > AMUX_CH_AT9) return 0;
    uint32 quad = (channel - AMUX_CH_AV0) / 3;
    switch ((channel - AMUX_CH_AV0) % 3) {
    case 0: return ACM_AV0_CTRL + 4 * quad;
    case 1: return ACM_AC0_CTRL + 4 * quad;
    default: return ACM_AT0_CTRL + 4 * quad;
    }
}

// Returns 0 once the configuration interface is idle, 1 if it stays busy for MAX_ACM_POLLS.
int acmWaitIdle()
{
    for (uint32 poll = 0; poll < MAX_ACM_POLLS; ++poll) {
        uint32 stat;
        GET_UINT32(ANALOG_BASE + ANALOG_ACM_CTRL_STAT_OFFSET, &stat);
        if ((stat & (ACMWRBUSY_MASK | ACMRDBUSY_MASK | ACMRESETBUSY_MASK)) == 0) return 0;
    }
    return 1;
}

// One conversion of channel; returns 0 with the count in *value, or 1 if no valid data came
// within MAX_ADC_POLLS status reads.
int adcConvert(uint32 channel, uint32* value)
{
    PUT_UINT32(ANALOG_BASE + ANALOG_ADC_CTRL2_OFFSET,
               ADC_START_MASK | ((channel << 8) & ADC_CHNUMBER_MASK));
    for (uint32 poll = 0; poll < MAX_ADC_POLLS; ++poll) {
        uint32 stat;
        GET_UINT32(ANALOG_BASE + ANALOG_ADC_STAT_OFFSET, &stat);
        if (stat & ADC_STAT_DATAVALID_MASK) {
            *value = stat & ADC_STAT_RESULT_MASK;
            return 0;
        }
    }
    return 1;
}

uint16 measureChannel(const analog_ch_desc* entry)
{
    uint32 acmRegister = acmRegisterOf(entry->amux_ch);
    if (acmRegister != 0) {
        PUT_UINT32(ANALOG_BASE + ANALOG_ACM_ADDR_OFFSET, acmRegister);
        PUT_UINT32(ANALOG_BASE + ANALOG_ACM_DATA_OFFSET, ACM_INPUT_ON);
        if (acmWaitIdle() != 0) return ANALOG_RESULT_NO_CONVERSION;
    }
    uint32 samples = entry->avg_samples;
    if (samples == 0) samples = 1;
    if (samples > MAX_AVG) samples = MAX_AVG;
    uint32 sum = 0;
    for (uint32 i = 0; i < samples; ++i) {
        uint32 value;
        if (adcConvert(entry->amux_ch, &value) != 0) return ANALOG_RESULT_NO_CONVERSION;
        sum += value;
    }
    return static_cast<uint16>((sum + samples / 2) / samples);
}

}  // namespace

void brdMeasAnalogChans(analog_ch_desc* table)
{
    PUT_UINT32(ANALOG_BASE + ANALOG_ADC_CTRL1_OFFSET, ADC_MODE);
    for (; table->amux_ch != AMUX_CH_NONE; ++table) {
        table->result = measureChannel(table);
    }
}
