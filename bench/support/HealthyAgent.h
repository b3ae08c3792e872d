// What a healthy loader agent answers, without memory behind it: 'H' -> 05 48, 'W' -> 05 57,
// 'e' -> one progress answer per 0x40000-byte step and then 05 45. Used where only the host's
// own cost is measured, so the agent must cost next to nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace bench {

class HealthyAgent {
public:
    // Takes bytes the host sent; every frame they complete is answered into `answers`.
    // Returns the number of frames answered.
    size_t take(const uint8_t* bytes, size_t count, std::vector<uint8_t>& answers);

    // A fresh agent's take() as a function: the responder of a testsupport::PtyAgent, which
    // puts it at the far end of a pseudo-terminal on a thread of its own.
    static std::function<size_t(const uint8_t*, size_t, std::vector<uint8_t>&)> responder();

private:
    std::vector<uint8_t> pending_;
};

}  // namespace bench
