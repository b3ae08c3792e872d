// A scripted serial system for tests whose rule is about counting reads and writes rather
// than time: each Read call takes the next scripted result (bytes, possibly fewer than asked
// for; nothing left means the read timed out), every write is recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/SerialPort.h"

namespace platform {

class FakeSerial : public SerialSystem {
public:
    // What the ports of this system share; tests read it after the port is gone, too.
    struct Line {
        std::deque<std::vector<uint8_t>> readResults;  // one entry per Read call
        // How many entries at the front of readResults are already on the line (waiting to be
        // read) rather than still to come; DiscardInput drops them. An entry a read has begun
        // to take counts as arrived: its bytes came together.
        size_t arrived = 0;
        int discards = 0;                            // DiscardInput calls
        std::vector<size_t> readRequests;            // the count of every Read call
        std::vector<std::vector<uint8_t>> writes;    // every Write call's bytes
        std::vector<SerialLineSettings> configured;  // every Configure call
        bool open = false;
        // Called after every write with its bytes, e.g. to queue the answer an agent gives.
        std::function<void(Line&, const std::vector<uint8_t>&)> onWrite;
    };

    // Names that open; any other name fails. A name that is open already fails too.
    void AddDevice(const std::string& name);
    // Queues the result of the next Read call on `name`; bytes beyond the count asked for stay
    // queued as the next result.
    void QueueRead(const std::string& name, std::vector<uint8_t> bytes);
    // `count` reads in a row that deliver nothing.
    void QueueSilence(const std::string& name, size_t count);
    // Bytes that are already waiting on the line, ahead of everything queued to come.
    void QueueArrived(const std::string& name, std::vector<uint8_t> bytes);

    Line& Device(const std::string& name);
    int ReadCount(const std::string& name)
    {
        return static_cast<int>(Device(name).readRequests.size());
    }
    std::vector<uint8_t> AllWritten(const std::string& name);
    std::vector<std::string> openAttempts;

    std::unique_ptr<SerialPort> Open(const std::string& name, std::string* error) override;

private:
    std::map<std::string, std::shared_ptr<Line>> devices_;
};

}  // namespace platform
