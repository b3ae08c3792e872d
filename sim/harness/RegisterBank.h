// A scripted peripheral for harness tests: each register (by offset) answers reads from a
// queue of values and then with its last value for ever; writes are kept in order.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "sim/harness/Peripheral.h"

namespace fwsim {

class RegisterBank : public Peripheral {
public:
    // Reads of offset return the values in turn, the last one repeatedly.
    void script(uint32_t offset, std::vector<uint32_t> values)
    {
        auto& q = reads_[offset];
        q.assign(values.begin(), values.end());
    }
    uint32_t read(uint32_t offset, unsigned) override
    {
        auto it = reads_.find(offset);
        if (it == reads_.end() || it->second.empty()) return 0;
        uint32_t v = it->second.front();
        if (it->second.size() > 1) it->second.pop_front();
        return v;
    }
    void write(uint32_t offset, unsigned width, uint32_t value) override
    {
        writes.push_back({offset, width, value});
    }
    struct Write {
        uint32_t offset;
        unsigned width;
        uint32_t value;
    };
    std::vector<Write> writes;

private:
    std::map<uint32_t, std::deque<uint32_t>> reads_;
};

}  // namespace fwsim
