// The real serial ports with every read time-out divided, so a test of what happens when a
// line falls silent waits a fraction of the real time while the programs still count their
// reads as they do on a real line; and a monotonic clock that runs as many times faster, for
// the limits a program measures in time rather than in reads.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/PosixSerial.h"
#include "platform/SerialPort.h"

namespace platform {

class QuickTimeouts : public SerialSystem {
public:
    QuickTimeouts(uint32_t divisor, const std::string& settingsPath)
        : divisor_(divisor), real_(settingsPath)
    {}

    std::unique_ptr<SerialPort> Open(const std::string& name, std::string* error) override
    {
        auto port = real_.Open(name, error);
        return port ? std::make_unique<Port>(std::move(port), divisor_) : nullptr;
    }

private:
    class Port : public SerialPort {
    public:
        Port(std::unique_ptr<SerialPort> p, uint32_t divisor) : p_(std::move(p)), divisor_(divisor)
        {}
        bool Configure(const SerialLineSettings& s) override
        {
            SerialLineSettings quick = s;
            SerialTimeouts& t = quick.timeouts;
            if (t.readIntervalMs != NO_INTERVAL_LIMIT && t.readIntervalMs != 0)
                t.readIntervalMs = std::max<uint32_t>(1, t.readIntervalMs / divisor_);
            if (t.readTotalMultiplierMs != 0)
                t.readTotalMultiplierMs = std::max<uint32_t>(1, t.readTotalMultiplierMs / divisor_);
            t.readTotalConstantMs /= divisor_;
            return p_->Configure(quick);
        }
        size_t Read(uint8_t* buf, size_t n) override { return p_->Read(buf, n); }
        size_t Write(const uint8_t* buf, size_t n) override { return p_->Write(buf, n); }
        void DiscardInput() override { p_->DiscardInput(); }

    private:
        std::unique_ptr<SerialPort> p_;
        uint32_t divisor_;
    };

    uint32_t divisor_;
    PosixSerialSystem real_;
};

class QuickClock : public MonotonicClock {
public:
    explicit QuickClock(uint32_t factor) : factor_(factor) {}
    int64_t NowMs() override { return SystemMonotonicClock().NowMs() * factor_; }

private:
    int64_t factor_;
};

}  // namespace platform
