// A terminal told to mark line errors (PARMRK with INPCK, no IGNPAR, no ISTRIP) passes a
// received 0xFF as FF FF, a byte that arrived with a parity or framing error as FF 00 <byte>,
// and a break as FF 00 00. This turns that stream back into the line's bytes and counts the
// errors; a mark cut between two reads is completed by the next one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class MarkedInputDecoder {
public:
    struct Result {
        size_t delivered = 0;  // bytes stored in out
        size_t errors = 0;     // bytes that arrived with a line error (or breaks)
    };
    // Decodes in[0..count) into out, which has room for count bytes (decoding never
    // lengthens). A byte that arrived with an error is stored as it arrived.
    Result Decode(const uint8_t* in, size_t count, uint8_t* out);
    // True while the last call ended inside a mark.
    bool InsideMark() const { return state_ != State::Plain; }

private:
    enum class State { Plain, AfterFF, AfterFF00 };
    State state_ = State::Plain;
};

}  // namespace platform
