#include "platform/Clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace platform {

namespace {

class LocalClock : public Clock {
public:
    LocalTime Now() override
    {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        LocalTime t;
        t.year = tm.tm_year + 1900;
        t.month = tm.tm_mon + 1;
        t.day = tm.tm_mday;
        t.hour = tm.tm_hour;
        t.minute = tm.tm_min;
        t.second = tm.tm_sec;
        return t;
    }
};

class SteadyClock : public MonotonicClock {
public:
    int64_t NowMs() override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

class ThreadSleeper : public Sleeper {
public:
    void Sleep(uint32_t milliseconds) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

}  // namespace

Clock& SystemClock()
{
    static LocalClock clock;
    return clock;
}

MonotonicClock& SystemMonotonicClock()
{
    static SteadyClock clock;
    return clock;
}

Sleeper& SystemSleeper()
{
    static ThreadSleeper sleeper;
    return sleeper;
}

}  // namespace platform
