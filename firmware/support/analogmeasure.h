// The measuring routine of the analog test program (declared with the channel table in
// APB_Analog.h) and what it leaves when the hardware does not answer.
#ifndef ANALOGMEASURE_H
#define ANALOGMEASURE_H

#include "firmware/analogtest/APB_Analog.h"

// Result of an entry whose configuration write or conversion ran out of polls
// (MAX_ACM_POLLS, MAX_ADC_POLLS). The ADC's 12-bit result can never take this value.
#define ANALOG_RESULT_NO_CONVERSION 0xFFFFu

// Bit of an input's analog configuration register that connects it to the multiplexer.
#define ACM_INPUT_ON 0x01u

#endif
