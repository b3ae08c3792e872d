// Local time and waiting, as the desktop programs need them; tests inject their own.
#pragma once

#include <cstdint>

namespace platform {

struct LocalTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;   // 0..23
    int minute = 0;
    int second = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime Now() = 0;
};

// Time that only goes forward, in milliseconds from an arbitrary start: for limits on waits.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual int64_t NowMs() = 0;
};

class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void Sleep(uint32_t milliseconds) = 0;
};

// The machine's local clock, its monotonic clock and a plain blocking sleep.
Clock& SystemClock();
MonotonicClock& SystemMonotonicClock();
Sleeper& SystemSleeper();

}  // namespace platform
