#include "sim/boardsim/LineRates.h"

#include <cstdlib>

namespace boardsim {

bool ratesMatch(uint32_t senderBaud, uint32_t receiverBaud)
{
    if (senderBaud == 0 || receiverBaud == 0) return true;
    const int64_t difference = std::llabs(int64_t(senderBaud) - int64_t(receiverBaud));
    return difference * 50 <= int64_t(receiverBaud);
}

std::vector<uint8_t> receivedAtRate(const uint8_t* bytes, size_t count, uint32_t senderBaud,
                                    uint32_t receiverBaud)
{
    if (ratesMatch(senderBaud, receiverBaud)) return std::vector<uint8_t>(bytes, bytes + count);
    // Time in the sender's bit cells; the receiver's cell is `cell` of them.
    const double cell = double(senderBaud) / double(receiverBaud);
    const double end = 10.0 * double(count);
    const auto level = [&](double t) -> int {
        if (t < 0 || t >= end) return 1;  // idle
        const size_t frame = static_cast<size_t>(t / 10.0);
        const int bit = static_cast<int>(t - 10.0 * double(frame));
        if (bit == 0) return 0;  // start bit
        if (bit == 9) return 1;  // stop bit
        return (bytes[frame] >> (bit - 1)) & 1;
    };
    // The receiver looks at the line 16 times per cell of its own, as UARTs do.
    const double step = cell / 16.0;
    std::vector<uint8_t> out;
    double t = 0;
    int previous = 1;
    while (t < end) {
        const int now = level(t);
        if (!(previous == 1 && now == 0)) {
            previous = now;
            t += step;
            continue;
        }
        // A falling edge: a start bit if it is still low half a cell on.
        if (level(t + cell / 2) != 0) {
            previous = 0;
            t += step;
            continue;
        }
        uint8_t value = 0;
        for (int bit = 0; bit < 8; ++bit)
            value = static_cast<uint8_t>(value | (level(t + cell * (1.5 + bit)) << bit));
        out.push_back(value);  // with a low stop bit: a framing error, delivered all the same
        t += cell * 9.5;
        previous = level(t);
    }
    return out;
}

}  // namespace boardsim
