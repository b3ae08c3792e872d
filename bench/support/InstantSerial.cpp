#include "bench/support/InstantSerial.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/support/HealthyAgent.h"

namespace bench {

namespace {

class InstantPort : public platform::SerialPort {
public:
    bool Configure(const platform::SerialLineSettings&) override { return true; }
    size_t Read(uint8_t* buf, size_t count) override
    {
        const size_t n = std::min(count, answers_.size() - next_);
        std::memcpy(buf, answers_.data() + next_, n);
        next_ += n;
        if (next_ == answers_.size()) {
            answers_.clear();
            next_ = 0;
        }
        return n;
    }
    size_t Write(const uint8_t* buf, size_t count) override
    {
        agent_.take(buf, count, answers_);
        return count;
    }
    void DiscardInput() override
    {
        answers_.clear();
        next_ = 0;
    }

private:
    HealthyAgent agent_;
    std::vector<uint8_t> answers_;
    size_t next_ = 0;
};

}  // namespace

std::unique_ptr<platform::SerialPort> InstantSerialSystem::Open(const std::string&, std::string*)
{
    return std::make_unique<InstantPort>();
}

}  // namespace bench
