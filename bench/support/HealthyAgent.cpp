#include "bench/support/HealthyAgent.h"

#include <memory>

#include "protocol/LoaderProtocol.h"

namespace bench {

namespace {

void answer(const loader::DecodedFrame& f, std::vector<uint8_t>& out)
{
    uint8_t buf[loader::MAX_ANSWER_BYTES];
    auto emit = [&](uint8_t status, uint32_t outcome, const uint32_t* record) {
        size_t n = loader::buildAnswer(buf, status, record ? 4 : 0, 4, outcome, record);
        out.insert(out.end(), buf, buf + n);
    };
    switch (f.command) {
    case 'e': {
        const uint32_t end = f.itemCount ? f.items[0] : f.address;
        for (uint64_t step = f.address; step < end; step += loader::ERASE_STEP_BYTES) {
            const uint32_t record[4] = {f.address, end, static_cast<uint32_t>(step), 0};
            emit('e', 0x20, record);
        }
        emit('E', 0x20, nullptr);
        break;
    }
    case 'W': emit('W', 0x01, nullptr); break;
    case 'R': emit('R', 0x01, nullptr); break;
    case 'w': emit('w', 0, nullptr); break;
    default: emit('H', 0x21, nullptr); break;
    }
}

}  // namespace

size_t HealthyAgent::take(const uint8_t* bytes, size_t count, std::vector<uint8_t>& answers)
{
    pending_.insert(pending_.end(), bytes, bytes + count);
    size_t used = 0, frames = 0;
    loader::DecodedFrame f;
    while (used < pending_.size()) {
        loader::DecodeResult r =
            loader::decodeFrame(pending_.data() + used, pending_.size() - used, &f);
        if (r == loader::DECODE_INCOMPLETE) break;
        if (r == loader::DECODE_REJECTED) {
            answers.push_back(loader::NACK);
            ++used;
            continue;
        }
        answer(f, answers);
        used += f.length;
        ++frames;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(used));
    return frames;
}

std::function<size_t(const uint8_t*, size_t, std::vector<uint8_t>&)> HealthyAgent::responder()
{
    auto agent = std::make_shared<HealthyAgent>();
    return [agent](const uint8_t* bytes, size_t count, std::vector<uint8_t>& answers) {
        return agent->take(bytes, count, answers);
    };
}

}  // namespace bench
