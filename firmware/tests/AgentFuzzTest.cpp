// Seeded random byte streams, whole, truncated and corrupted frames against the agent image. A model
// of the frame rules follows the stream byte by byte and says what the agent must answer:
// 0xA1 for every rejected frame and every byte while resynchronising, and for each accepted
// frame the status and length of its answers. After each case the pending frame (if any) is
// completed with a wrong checksum, a handshake brings the agent back, and a write and a read
// verify of fresh data must pass.
#include "AgentBoard.h"

#include <random>

using namespace fwtest;

namespace {

constexpr uint32_t S = boardsim::kSramBase;

struct Expected {
    std::string allowed;  // status characters this answer may have; empty: the NACK byte
    size_t dataBytes = 0;  // of an 'r' answer
};

// The decoder's rules as the line sees them, and where memory may safely be touched.
class FrameModel {
public:
    // Takes one byte as the agent would. Returns the answers it must send for it (none while a
    // frame is incomplete). unsafe: the byte would complete a frame the test must not let run,
    // in which case nothing is taken.
    std::vector<Expected> take(uint8_t byte, bool &unsafe) {
        unsafe = false;
        if (frame_.empty()) {
            if (!normal_) {
                if (byte != 'H') return {Expected{}};
                normal_ = true;
                return {Expected{"H"}};
            }
            entry_ = loader::findCommand(byte);
            if (entry_ == nullptr) {
                normal_ = false;
                return {Expected{}};
            }
            if (entry_->hasOption != 1) return {Expected{"H"}};
        }
        frame_.push_back(byte);
        if (frame_.size() == 1) return {};
        if (frame_.size() == 2) need_ = 1 + 1 + 4 + (entry_->dataSize ? loader::optionDataLength(byte) : 0) + 1;
        if (frame_.size() < need_) return {};
        // Complete: the agent takes the items before it checks the checksum.
        const uint8_t option = frame_[1];
        const uint32_t n = loader::optionDataLength(option), w = loader::optionDataWidth(option);
        if (entry_->dataSize && (n >> loader::widthShift(w)) > 0) endWord_ = loader::getItem(&frame_[6], w);
        const bool checksumOk = loader::checksum(&frame_[1], frame_.size() - 2) == byte;
        if (checksumOk && !safe()) {
            unsafe = true;
            frame_.pop_back();
            return {};
        }
        std::vector<Expected> answers = checksumOk ? answersOf() : std::vector<Expected>{Expected{}};
        normal_ = checksumOk;
        frame_.clear();
        return answers;
    }

    // Bytes that complete the pending frame with a wrong checksum.
    Bytes completion() const {
        if (frame_.empty()) return {};
        Bytes rest;
        Bytes f = frame_;
        if (f.size() == 1) f.push_back(0x00), rest.push_back(0x00);
        size_t need = 1 + 1 + 4 + (entry_->dataSize ? loader::optionDataLength(f[1]) : 0) + 1;
        while (f.size() + 1 < need) f.push_back(0x00), rest.push_back(0x00);
        rest.push_back(static_cast<uint8_t>(loader::checksum(&f[1], f.size() - 1) + 1));
        return rest;
    }

private:
    uint32_t address() const { return loader::getBigEndian32(&frame_[2]); }

    bool safe() const {
        const uint8_t cmd = frame_[0];
        const bool flash = loader::optionIsFlash(frame_[1]);
        const uint32_t a = address();
        if (cmd == 'E') return true;
        if (cmd == 'e') {
            if (endWord_ <= a) return true;
            if (flash) return endWord_ - a <= 0x100000;
            return a >= S && endWord_ <= S + 0x01000000 && endWord_ - a <= 0x100000;
        }
        return flash || (a >= S && a <= S + 0x01000000 - 512);
    }

    std::vector<Expected> answersOf() const {
        const uint8_t cmd = frame_[0];
        const bool flash = loader::optionIsFlash(frame_[1]);
        const uint32_t a = address(), n = loader::optionDataLength(frame_[1]), w = loader::optionDataWidth(frame_[1]);
        const bool aligned = (a & (w - 1)) == 0;
        const bool wrongFlashWidth = flash && w != 4;
        switch (cmd) {
        case 'r':
            if (!wrongFlashWidth && !aligned) return {Expected{"v"}};
            return {Expected{"r", (n >> loader::widthShift(w)) * w}};
        case 'w':
            if (wrongFlashWidth) return {Expected{"w"}};
            return {Expected{aligned ? "w" : "x"}};
        case 'R': return {Expected{wrongFlashWidth || !aligned ? "v" : "Rv"}};
        case 'W':
            if (wrongFlashWidth || !aligned) return {Expected{"x"}};
            return {Expected{flash ? "Wx" : "W"}};
        case 'E': return {Expected{flash ? "E" : "F"}};
        case 'e': {
            if (endWord_ <= a) return {Expected{"E"}};
            if (!flash && (a & (w - 1)) != 0) return {Expected{"F"}};
            std::vector<Expected> out;
            for (uint64_t b = a; b < endWord_; b += 0x40000) out.push_back(Expected{"e"});
            out.push_back(Expected{"E"});
            return out;
        }
        default: return {Expected{"H"}};
        }
    }

    bool normal_ = true;
    Bytes frame_;
    const commandEntry *entry_ = nullptr;
    size_t need_ = 0;
    uint32_t endWord_ = 0;  // word 0 of the agent's receive data buffer
};

// Checks the agent's output against the expected answers; returns a complaint or "".
std::string check(const Bytes &out, const std::vector<Expected> &expected) {
    size_t at = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const Expected &e = expected[i];
        if (at >= out.size()) return "answer " + std::to_string(i) + " missing";
        if (e.allowed.empty()) {
            if (out[at] != 0xA1) return "answer " + std::to_string(i) + " is not A1";
            ++at;
            continue;
        }
        if (out[at] != 0x05 || at + 1 >= out.size()) return "answer " + std::to_string(i) + " not acknowledged";
        const uint8_t status = out[at + 1];
        if (e.allowed.find(static_cast<char>(status)) == std::string::npos)
            return "answer " + std::to_string(i) + " has status " + std::string(1, static_cast<char>(status));
        size_t length = 2;
        if (status == 'r') length = 4 + e.dataBytes;
        if (status == 'v' || status == 'x' || status == 'e') length = 20;
        if (at + length > out.size()) return "answer " + std::to_string(i) + " too short";
        if (length > 2 && loader::checksum(&out[at + 2], length - 3) != out[at + length - 1])
            return "answer " + std::to_string(i) + " has a bad checksum";
        at += length;
    }
    if (at != out.size()) return std::to_string(out.size() - at) + " bytes more than expected";
    return "";
}

Bytes randomFrame(std::mt19937 &rng) {
    static const uint8_t commands[] = {'r', 'w', 'R', 'W', 'e', 'E', 'H'};
    const uint8_t cmd = commands[rng() % 7];
    uint8_t option = static_cast<uint8_t>(rng());
    if (cmd == 'e' && rng() % 2) option = (option & 0xE0) | 0x0A;  // one 4-byte end address
    const uint32_t n = loader::optionDataLength(option);
    uint32_t address = (option & 0x20) ? (rng() & 0x00FFFFFC) : S + (rng() & 0x000FFFFF);
    if (rng() % 4 == 0) address = rng();  // anywhere: the model keeps what would fault away
    Bytes data(n);
    for (uint8_t &b : data) b = static_cast<uint8_t>(rng());
    if (cmd == 'e' && n >= 4) {
        uint32_t end = address + (rng() % 0x90000);
        loader::putBigEndian32(data.data(), end);
    }
    Bytes out(loader::MAX_FRAME_BYTES);
    out.resize(loader::buildFrame(out.data(), cmd, option, address, data.data(), n));
    return out;
}

Bytes randomCase(std::mt19937 &rng) {
    switch (rng() % 4) {
    case 0: {  // bytes, often command characters and 'H'
        Bytes out(1 + rng() % 40);
        static const uint8_t likely[] = {'r', 'w', 'R', 'W', 'e', 'E', 'H', 0x05, 0xA1, 0x00};
        for (uint8_t &b : out) b = rng() % 2 ? likely[rng() % 10] : static_cast<uint8_t>(rng());
        return out;
    }
    case 1: {  // a frame cut short
        Bytes f = randomFrame(rng);
        f.resize(1 + rng() % f.size());
        return f;
    }
    case 2: {  // whole frames, with the model keeping unsafe ones from running
        Bytes out;
        for (unsigned k = 1 + rng() % 3; k > 0; --k) {
            Bytes f = randomFrame(rng);
            out.insert(out.end(), f.begin(), f.end());
        }
        return out;
    }
    default: {  // a frame with one byte changed, sometimes two frames
        Bytes f = randomFrame(rng);
        f[rng() % f.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
        if (rng() % 2) {
            Bytes g = randomFrame(rng);
            f.insert(f.end(), g.begin(), g.end());
        }
        return f;
    }
    }
}

TEST(AgentFuzz, RandomAndBrokenStreamsNeverWedgeTheAgent) {
    AgentBoard agent;
    ASSERT_TRUE(agent.loaded);
    FrameModel model;
    std::vector<Expected> expected;
    // Feeds a byte to the model (changing a checksum that would let an unsafe frame run).
    auto feed = [&](Bytes &sent, uint8_t byte) {
        bool unsafe = false;
        std::vector<Expected> e = model.take(byte, unsafe);
        if (unsafe) {
            byte = static_cast<uint8_t>(byte + 1);
            e = model.take(byte, unsafe);
        }
        sent.push_back(byte);
        expected.insert(expected.end(), e.begin(), e.end());
    };
    const unsigned kCases = 3000;
    for (unsigned seed = 1; seed <= kCases; ++seed) {
        std::mt19937 rng(seed);
        Bytes sent;
        expected.clear();
        for (uint8_t byte : randomCase(rng)) feed(sent, byte);
        for (uint8_t byte : model.completion()) feed(sent, byte);
        feed(sent, 'H');
        Bytes out = agent.exchange(sent);
        ASSERT_EQ(check(out, expected), "") << "seed " << seed << ": sent " << hexText(sent) << "\ngot "
                                           << hexText(out);
        ASSERT_EQ(hexText(Bytes(out.end() - 2, out.end())), "05 48") << "seed " << seed;

        // Back in step: fresh data written and read back.
        const uint32_t address = S + 0x200000 + 16 * (seed % 1024);
        Bytes data(16);
        for (uint8_t &b : data) b = static_cast<uint8_t>(rng());
        Bytes write = frame('W', option(false, 16, 4), address, data);
        Bytes verify = frame('R', option(false, 16, 4), address, data);
        Bytes ignored;
        for (uint8_t b : write) feed(ignored, b);
        for (uint8_t b : verify) feed(ignored, b);
        ASSERT_EQ(hexText(agent.exchange(write)), "05 57") << "seed " << seed;
        ASSERT_EQ(hexText(agent.exchange(verify)), "05 52") << "seed " << seed;
    }
}

}  // namespace
