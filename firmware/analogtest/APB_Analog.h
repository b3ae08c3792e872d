// The board's analog block (ANALOG_BASE): register offsets and bits, ADC modes, multiplexer
// channel numbers, analog configuration register numbers, and the channel descriptor that the
// measuring routine fills.
#ifndef APB_ANALOG_H
#define APB_ANALOG_H

#include "firmware/common/brdDefs.h"

// Register offsets from ANALOG_BASE.
#define ANALOG_ACM_CTRL_STAT_OFFSET  0x00u
#define ANALOG_ACM_ADDR_OFFSET       0x04u
#define ANALOG_ACM_DATA_OFFSET       0x08u
#define ANALOG_ADC_CTRL1_OFFSET      0x0Cu
#define ANALOG_ADC_CTRL2_OFFSET      0x10u
#define ANALOG_ADC_CTRL3_OFFSET      0x14u
#define ANALOG_ADC_CTRL4_OFFSET      0x18u
#define ANALOG_ADC_CTRL5_OFFSET      0x1Cu
#define ANALOG_ADC_STAT_OFFSET       0x20u
#define ANALOG_READ_FIFO_DATA_OFFSET 0x24u
#define ANALOG_READ_FIFO_STAT_OFFSET 0x28u
#define ANALOG_INT_ENB_OFFSET        0x2Cu
#define ANALOG_INT_STAT_OFFSET       0x30u

// ANALOG_ACM_CTRL_STAT: configuration interface control and status.
#define ACMWRBUSY_MASK    0x0010u
#define ACMRDBUSY_MASK    0x0008u
#define ACMRESETBUSY_MASK 0x0004u
#define ACMRDSTART_MASK   0x0002u
#define ACMRESET_MASK     0x0001u

// ANALOG_ADC_CTRL1
#define ADC_TVC_MASK      0xFF00u
#define ADC_RESET_MASK    0x0040u
#define ADC_PWRDN_MASK    0x0020u
#define ADC_VAREFSEL_MASK 0x0010u
#define ADC_MODE_MASK     0x000Fu

// ANALOG_ADC_CTRL2
#define ADC_START_MASK    0x2000u
#define ADC_CHNUMBER_MASK 0x1F00u
#define ADC_STC_MASK      0x00FFu

// ANALOG_ADC_CTRL3 to ANALOG_ADC_CTRL5
#define ADC_CMSTB_MASK    0x03FFu
#define ADC_TMSTBINT_MASK 0x0400u
#define ADC_TMSTB_MASK    0x03FFu
#define ADC_GDON_MASK     0x03FFu

// ANALOG_ADC_STAT
#define ADC_STAT_CALIBRATE_MASK 0x8000u
#define ADC_STAT_SAMPLE_MASK    0x4000u
#define ADC_STAT_BUSY_MASK      0x2000u
#define ADC_STAT_DATAVALID_MASK 0x1000u
#define ADC_STAT_RESULT_MASK    0x0FFFu

// ANALOG_READ_FIFO_STAT
#define FIFO_AEMPTY_MASK 0x0008u
#define FIFO_EMPTY_MASK  0x0004u
#define FIFO_AFULL_MASK  0x0002u
#define FIFO_FULL_MASK   0x0001u

// ADC modes (ADC_MODE_MASK field of ANALOG_ADC_CTRL1).
#define ADC_MODE_10BIT        0x0000u
#define ADC_MODE_12BIT        0x0001u
#define ADC_MODE_8BIT         0x0002u
#define ADC_MODE_NO_INT_PWRDN 0x0004u
#define ADC_MODE_NO_INT_CALIB 0x0008u
#define ADC_MODE              ADC_MODE_10BIT

// Analog multiplexer channels: VCCA, then voltage, current and temperature input of each
// analog quad q (3q + 1, 3q + 2, 3q + 3), then the internal temperature.
#define AMUX_CH_VCCA     0u
#define AMUX_CH_AV0      1u
#define AMUX_CH_AC0      2u
#define AMUX_CH_AT0      3u
#define AMUX_CH_AV1      4u
#define AMUX_CH_AC1      5u
#define AMUX_CH_AT1      6u
#define AMUX_CH_AV2      7u
#define AMUX_CH_AC2      8u
#define AMUX_CH_AT2      9u
#define AMUX_CH_AV3      10u
#define AMUX_CH_AC3      11u
#define AMUX_CH_AT3      12u
#define AMUX_CH_AV4      13u
#define AMUX_CH_AC4      14u
#define AMUX_CH_AT4      15u
#define AMUX_CH_AV5      16u
#define AMUX_CH_AC5      17u
#define AMUX_CH_AT5      18u
#define AMUX_CH_AV6      19u
#define AMUX_CH_AC6      20u
#define AMUX_CH_AT6      21u
#define AMUX_CH_AV7      22u
#define AMUX_CH_AC7      23u
#define AMUX_CH_AT7      24u
#define AMUX_CH_AV8      25u
#define AMUX_CH_AC8      26u
#define AMUX_CH_AT8      27u
#define AMUX_CH_AV9      28u
#define AMUX_CH_AC9      29u
#define AMUX_CH_AT9      30u
#define AMUX_CH_INT_TEMP 31u
#define MAX_CH           32u
#define AMUX_CH_NONE     32u  // ends a channel table

// Analog configuration register numbers (written to ANALOG_ACM_ADDR_OFFSET). A quad and its
// voltage input share one register. Numbers 0x40 to 0x59 belong to the real-time counter.
#define ACM_AQ0_CTRL 0x01u
#define ACM_AV0_CTRL 0x01u
#define ACM_AC0_CTRL 0x02u
#define ACM_AG0_CTRL 0x03u
#define ACM_AT0_CTRL 0x04u
#define ACM_AQ1_CTRL 0x05u
#define ACM_AV1_CTRL 0x05u
#define ACM_AC1_CTRL 0x06u
#define ACM_AG1_CTRL 0x07u
#define ACM_AT1_CTRL 0x08u
#define ACM_AQ2_CTRL 0x09u
#define ACM_AV2_CTRL 0x09u
#define ACM_AC2_CTRL 0x0Au
#define ACM_AG2_CTRL 0x0Bu
#define ACM_AT2_CTRL 0x0Cu
#define ACM_AQ3_CTRL 0x0Du
#define ACM_AV3_CTRL 0x0Du
#define ACM_AC3_CTRL 0x0Eu
#define ACM_AG3_CTRL 0x0Fu
#define ACM_AT3_CTRL 0x10u
#define ACM_AQ4_CTRL 0x11u
#define ACM_AV4_CTRL 0x11u
#define ACM_AC4_CTRL 0x12u
#define ACM_AG4_CTRL 0x13u
#define ACM_AT4_CTRL 0x14u
#define ACM_AQ5_CTRL 0x15u
#define ACM_AV5_CTRL 0x15u
#define ACM_AC5_CTRL 0x16u
#define ACM_AG5_CTRL 0x17u
#define ACM_AT5_CTRL 0x18u
#define ACM_AQ6_CTRL 0x19u
#define ACM_AV6_CTRL 0x19u
#define ACM_AC6_CTRL 0x1Au
#define ACM_AG6_CTRL 0x1Bu
#define ACM_AT6_CTRL 0x1Cu
#define ACM_AQ7_CTRL 0x1Du
#define ACM_AV7_CTRL 0x1Du
#define ACM_AC7_CTRL 0x1Eu
#define ACM_AG7_CTRL 0x1Fu
#define ACM_AT7_CTRL 0x20u
#define ACM_AQ8_CTRL 0x21u
#define ACM_AV8_CTRL 0x21u
#define ACM_AC8_CTRL 0x22u
#define ACM_AG8_CTRL 0x23u
#define ACM_AT8_CTRL 0x24u
#define ACM_AQ9_CTRL 0x25u
#define ACM_AV9_CTRL 0x25u
#define ACM_AC9_CTRL 0x26u
#define ACM_AG9_CTRL 0x27u
#define ACM_AT9_CTRL 0x28u

// One bit for each analog quad.
#define ANALOG_AG0 0x0001u
#define ANALOG_AG1 0x0002u
#define ANALOG_AG2 0x0004u
#define ANALOG_AG3 0x0008u
#define ANALOG_AG4 0x0010u
#define ANALOG_AG5 0x0020u
#define ANALOG_AG6 0x0040u
#define ANALOG_AG7 0x0080u
#define ANALOG_AG8 0x0100u
#define ANALOG_AG9 0x0200u

#define ANALOG_DIG_HI_THRESH 0x0200u
#define ANALOG_DIG_LO_THRESH 0x0080u

// Limits on polls of the configuration interface's and the ADC's status.
#define MAX_ACM_POLLS 400u
#define MAX_ADC_POLLS 5000u
#define MAX_AVG       128u

// Kinds of quantity in analog_ch_desc.ch_type.
#define ANALOG_CH_TYPE_VOLTAGE 0u
#define ANALOG_CH_TYPE_CURRENT 1u
#define ANALOG_CH_TYPE_TEMP    2u

// One entry of a channel table; a table ends with an entry whose amux_ch is AMUX_CH_NONE.
struct analog_ch_desc {
    uint8 amux_ch;      // multiplexer channel
    uint8 avg_samples;  // samples to average, at most MAX_AVG
    uint16 ch_type;     // ANALOG_CH_TYPE_...
    uint16 result;      // measured value, written by brdMeasAnalogChans
};
static_assert(sizeof(analog_ch_desc) == 6, "analog_ch_desc is 6 bytes");

// Measures every channel of the table up to its AMUX_CH_NONE entry and leaves each averaged
// ADC count in the entry's result field.
extern "C" void brdMeasAnalogChans(analog_ch_desc* table);

#endif
