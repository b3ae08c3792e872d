#include "platform/MarkedInput.h"

namespace platform {

MarkedInputDecoder::Result MarkedInputDecoder::Decode(const uint8_t* in, size_t count, uint8_t* out)
{
    Result r;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = in[i];
        switch (state_) {
        case State::Plain:
            if (b == 0xFF)
                state_ = State::AfterFF;
            else
                out[r.delivered++] = b;
            break;
        case State::AfterFF:
            if (b == 0xFF) {
                out[r.delivered++] = 0xFF;
                state_ = State::Plain;
            } else if (b == 0x00) {
                state_ = State::AfterFF00;
            } else {
                // Not a mark the driver makes: the input cannot be trusted.
                out[r.delivered++] = b;
                ++r.errors;
                state_ = State::Plain;
            }
            break;
        case State::AfterFF00:
            out[r.delivered++] = b;
            ++r.errors;
            state_ = State::Plain;
            break;
        }
    }
    return r;
}

}  // namespace platform
