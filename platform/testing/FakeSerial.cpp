#include "platform/testing/FakeSerial.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

class FakePort : public SerialPort {
public:
    explicit FakePort(std::shared_ptr<FakeSerial::Line> line) : line_(std::move(line))
    {
        line_->open = true;
    }
    ~FakePort() override { line_->open = false; }

    bool Configure(const SerialLineSettings& settings) override
    {
        line_->configured.push_back(settings);
        return true;
    }

    size_t Read(uint8_t* buf, size_t count) override
    {
        line_->readRequests.push_back(count);
        if (line_->readResults.empty()) return 0;
        std::vector<uint8_t>& next = line_->readResults.front();
        size_t n = std::min(count, next.size());
        std::copy(next.begin(), next.begin() + static_cast<long>(n), buf);
        if (n == next.size()) {
            PopFront();
        } else {
            next.erase(next.begin(), next.begin() + static_cast<long>(n));
            line_->arrived = std::max<size_t>(line_->arrived, 1);
        }
        return n;
    }

    void DiscardInput() override
    {
        ++line_->discards;
        while (line_->arrived > 0 && !line_->readResults.empty()) PopFront();
        line_->arrived = 0;
    }

    size_t Write(const uint8_t* buf, size_t count) override
    {
        line_->writes.emplace_back(buf, buf + count);
        if (line_->onWrite) line_->onWrite(*line_, line_->writes.back());
        return count;
    }

private:
    void PopFront()
    {
        line_->readResults.pop_front();
        if (line_->arrived > 0) --line_->arrived;
    }

    std::shared_ptr<FakeSerial::Line> line_;
};

}  // namespace

void FakeSerial::AddDevice(const std::string& name)
{
    if (!devices_.count(name)) devices_[name] = std::make_shared<Line>();
}

FakeSerial::Line& FakeSerial::Device(const std::string& name)
{
    auto it = devices_.find(name);
    if (it == devices_.end()) {
        std::fprintf(stderr, "FakeSerial: no device %s\n", name.c_str());
        std::abort();
    }
    return *it->second;
}

void FakeSerial::QueueRead(const std::string& name, std::vector<uint8_t> bytes)
{
    Device(name).readResults.push_back(std::move(bytes));
}

void FakeSerial::QueueSilence(const std::string& name, size_t count)
{
    for (size_t i = 0; i < count; ++i) Device(name).readResults.emplace_back();
}

void FakeSerial::QueueArrived(const std::string& name, std::vector<uint8_t> bytes)
{
    Line& line = Device(name);
    line.arrived = std::min(line.arrived, line.readResults.size());
    line.readResults.insert(line.readResults.begin() + static_cast<long>(line.arrived),
                            std::move(bytes));
    ++line.arrived;
}

std::vector<uint8_t> FakeSerial::AllWritten(const std::string& name)
{
    std::vector<uint8_t> all;
    for (const auto& w : Device(name).writes) all.insert(all.end(), w.begin(), w.end());
    return all;
}

std::unique_ptr<SerialPort> FakeSerial::Open(const std::string& name, std::string* error)
{
    openAttempts.push_back(name);
    auto it = devices_.find(name);
    if (it == devices_.end() || it->second->open) {
        if (error) *error = name + (it == devices_.end() ? ": no such device" : ": already open");
        return nullptr;
    }
    return std::make_unique<FakePort>(it->second);
}

}  // namespace platform
