// What a receiver at one rate makes of bytes sent at another: exact within 2 %, garbage
// otherwise, more bytes from a slower sender, fewer from a faster one.
#include <gtest/gtest.h>

#include <vector>

#include "sim/boardsim/LineRates.h"

using boardsim::ratesMatch;
using boardsim::receivedAtRate;

namespace {

const std::vector<uint8_t> HANDSHAKES(64, 0x48);

TEST(LineRates, EqualRatesReadExactlyOthersReadGarbage)
{
    struct Case {
        uint32_t sender, receiver;
        bool exact;
    };
    const Case cases[] = {
        {57600, 57600, true},   {460800, 460800, true}, {57292, 57600, true},  // the UART's divisor
        {0, 460800, true},                                                     // rate not known
        {57600, 460800, false}, {460800, 57600, false}, {115200, 230400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sender) + " -> " + std::to_string(c.receiver));
        EXPECT_EQ(ratesMatch(c.sender, c.receiver), c.exact);
        const std::vector<uint8_t> got =
            receivedAtRate(HANDSHAKES.data(), HANDSHAKES.size(), c.sender, c.receiver);
        if (c.exact) {
            EXPECT_EQ(got, HANDSHAKES);
        } else {
            EXPECT_NE(got, HANDSHAKES);
            // Not one handshake byte survives a receiver at the wrong rate.
            for (uint8_t b : got) EXPECT_NE(b, 0x48);
        }
    }
    // A receiver eight times faster sees each slow byte as several; one eight times slower
    // merges several into one.
    EXPECT_GT(receivedAtRate(HANDSHAKES.data(), HANDSHAKES.size(), 57600, 460800).size(),
              HANDSHAKES.size());
    EXPECT_LT(receivedAtRate(HANDSHAKES.data(), HANDSHAKES.size(), 460800, 57600).size(),
              HANDSHAKES.size());
}

}  // namespace
