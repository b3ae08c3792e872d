// Seeded random byte streams, whole, truncated and corrupted frames against both agent images,
// at any address (the agent guards its memory itself). A model of the frame rules follows the
// stream byte by byte and says what the agent must answer:
// 0xA1 for every rejected frame and every byte while resynchronising, and for each accepted
// frame the status and length of its answers. After each case the pending frame (if any) is
// completed with a wrong checksum, a handshake brings the agent back, and a write and a read
// verify of fresh data must pass.
#include "firmware/tests/AgentBoard.h"

#include <random>

using namespace fwtest;

namespace {

constexpr uint32_t S = boardsim::kSramBase;

struct Expected {
    std::string allowed;   // status characters this answer may have; empty: the NACK byte
    size_t dataBytes = 0;  // of an 'r' answer
};

// A compressed write ('Z'): option, address, inflated and compressed lengths, the compressed
// bytes, sum, CRC; its length is known once byte 9 is in.
const commandEntry kCompressedWrite = {loader::CMD_COMPRESSED_WRITE, 0x01, 0x01, 0x00, 0x01};
constexpr size_t kCompressedLengthKnown = 10;

// The decoder's rules as the line sees them, and where memory may safely be touched. With
// extensions, their command characters start frames too (always with a CRC); the model keeps
// any of them from being accepted, so the agent stays in plain mode at 57600.
class FrameModel {
public:
    explicit FrameModel(bool extensions) : extensions_(extensions) {}

    // Takes one byte as the agent would. Returns the answers it must send for it (none while a
    // frame is incomplete). unsafe: the byte would complete a frame the test must not let run,
    // in which case nothing is taken.
    std::vector<Expected> take(uint8_t byte, bool& unsafe)
    {
        unsafe = false;
        if (frame_.empty()) {
            if (!normal_) {
                if (byte != 'H') return {Expected{}};
                normal_ = true;
                return {Expected{"H"}};
            }
            entry_ = loader::findCommand(byte);
            crc_ = false;
            if (entry_ == nullptr && extensions_) {
                entry_ = byte == loader::CMD_COMPRESSED_WRITE ? &kCompressedWrite
                                                              : loader::findExtensionCommand(byte);
                crc_ = true;
            }
            if (entry_ == nullptr) {
                normal_ = false;
                return {Expected{}};
            }
            if (entry_->hasOption != 1) return {Expected{"H"}};
        }
        frame_.push_back(byte);
        if (frame_.size() == 1) return {};
        if (frame_.size() == 2) need_ = length(byte);
        if (entry_ == &kCompressedWrite && frame_.size() == kCompressedLengthKnown) {
            const size_t packed = compressedBytes(frame_);
            // A stored block's bytes go into the block buffer, compressed ones into theirs.
            const bool stored = (frame_[1] & loader::STORED_BLOCK) != 0;
            if (packed > (stored ? loader::MAX_INFLATED_BYTES
                                 : loader::MAX_COMPRESSED_BYTES)) {  // refused at once
                normal_ = false;
                frame_.clear();
                return {Expected{}};
            }
            need_ = loader::COMPRESSED_FRAME_OVERHEAD + packed;
        }
        if (frame_.size() < need_) return {};
        // Complete: the agent takes the items before it checks the checksum.
        const uint8_t option = frame_[1];
        const uint32_t n = loader::optionDataLength(option), w = loader::optionDataWidth(option);
        if (entry_->dataSize && (n >> loader::widthShift(w)) > 0)
            endWord_ = loader::getItem(&frame_[6], w);
        bool accepted = true;
        if (entry_->hasChecksum == 1) {
            const size_t sumAt = need_ - 1 - (crc_ ? 2 : 0);
            accepted = loader::checksum(&frame_[1], sumAt - 1) == frame_[sumAt];
        }
        if (crc_) accepted = accepted && loader::crcHolds(frame_.data(), frame_.size());
        if (accepted && (crc_ || !safe())) {
            unsafe = true;
            frame_.pop_back();
            return {};
        }
        std::vector<Expected> answers = accepted ? answersOf() : std::vector<Expected>{Expected{}};
        normal_ = accepted;
        frame_.clear();
        return answers;
    }

    // Bytes that complete the pending frame so that it is refused.
    Bytes completion() const
    {
        if (frame_.empty()) return {};
        Bytes rest;
        Bytes f = frame_;
        if (f.size() == 1) f.push_back(0x00), rest.push_back(0x00);
        size_t need = length(f[1]);
        if (entry_ == &kCompressedWrite) {
            while (f.size() < kCompressedLengthKnown) f.push_back(0x00), rest.push_back(0x00);
            need = loader::COMPRESSED_FRAME_OVERHEAD + compressedBytes(f);
        }
        while (f.size() + 1 < need) f.push_back(0x00), rest.push_back(0x00);
        if (crc_) {
            // A last byte of 0, or 1 where 0 would complete a valid CRC.
            Bytes g = f;
            g.push_back(0x00);
            rest.push_back(loader::crcHolds(g.data(), g.size()) ? 0x01 : 0x00);
        } else {
            rest.push_back(static_cast<uint8_t>(loader::checksum(&f[1], f.size() - 1) + 1));
        }
        return rest;
    }

private:
    static size_t compressedBytes(const Bytes& f) { return (size_t(f[8]) << 8) | f[9]; }

    // Bytes of the pending frame, from its option byte ('Z': until its length comes).
    size_t length(uint8_t option) const
    {
        if (entry_ == &kCompressedWrite) return kCompressedLengthKnown + 1;
        return 1 + 1 + (entry_->hasAddress == 1 ? 4 : 0) +
               (entry_->dataSize ? loader::optionDataLength(option) : 0) +
               (entry_->hasChecksum == 1 ? 1 : 0) + (crc_ ? 2 : 0);
    }

    uint32_t address() const { return loader::getBigEndian32(&frame_[2]); }

    // Inside the memory the frame names (the agent refuses anything else).
    static bool inside(bool flash, uint32_t a, uint64_t bytes)
    {
        const uint64_t base = flash ? 0 : S, size = 0x01000000;
        return a >= base && a - base + bytes <= size;
    }

    // Only long erase ranges are kept away (for time); the agent guards every address itself.
    bool safe() const
    {
        if (frame_[0] != 'e' || endWord_ <= address()) return true;
        return endWord_ - address() <= 0x100000 ||
               !inside(loader::optionIsFlash(frame_[1]), address(), endWord_ - address());
    }

    std::vector<Expected> answersOf() const
    {
        const uint8_t cmd = frame_[0];
        const bool flash = loader::optionIsFlash(frame_[1]);
        const uint32_t a = address(), n = loader::optionDataLength(frame_[1]),
                       w = loader::optionDataWidth(frame_[1]);
        const uint32_t count = n >> loader::widthShift(w);
        const bool reachable = (a & (w - 1)) == 0 && inside(flash, a, uint64_t(count) * w);
        const bool wrongFlashWidth = flash && w != 4;
        switch (cmd) {
        case 'r':
            if (!wrongFlashWidth && !reachable) return {Expected{"v"}};
            return {Expected{"r", count * w}};
        case 'w':
            if (wrongFlashWidth) return {Expected{"w"}};
            return {Expected{reachable ? "w" : "x"}};
        case 'R': return {Expected{wrongFlashWidth || !reachable ? "v" : "Rv"}};
        case 'W':
            if (wrongFlashWidth || !reachable) return {Expected{"x"}};
            return {Expected{flash ? "Wx" : "W"}};
        case 'E': return {Expected{flash ? "E" : "F"}};
        case 'e': {
            if (endWord_ <= a) return {Expected{"E"}};
            if ((!flash && (a & (w - 1)) != 0) || !inside(flash, a, endWord_ - a))
                return {Expected{"F"}};
            std::vector<Expected> out;
            for (uint64_t b = a; b < endWord_; b += 0x40000) out.push_back(Expected{"e"});
            out.push_back(Expected{"E"});
            return out;
        }
        default: return {Expected{"H"}};
        }
    }

    bool extensions_;
    bool normal_ = true;
    bool crc_ = false;
    Bytes frame_;
    const commandEntry* entry_ = nullptr;
    size_t need_ = 0;
    uint32_t endWord_ = 0;  // word 0 of the agent's receive data buffer
};

// Checks the agent's output against the expected answers; returns a complaint or "".
std::string check(const Bytes& out, const std::vector<Expected>& expected)
{
    size_t at = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        if (at >= out.size()) return "answer " + std::to_string(i) + " missing";
        if (e.allowed.empty()) {
            if (out[at] != 0xA1) return "answer " + std::to_string(i) + " is not A1";
            ++at;
            continue;
        }
        if (out[at] != 0x05 || at + 1 >= out.size())
            return "answer " + std::to_string(i) + " not acknowledged";
        const uint8_t status = out[at + 1];
        if (e.allowed.find(static_cast<char>(status)) == std::string::npos)
            return "answer " + std::to_string(i) + " has status " +
                   std::string(1, static_cast<char>(status));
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

Bytes randomFrame(std::mt19937& rng)
{
    static const uint8_t commands[] = {'r', 'w', 'R', 'W', 'e', 'E', 'H', 'K', 'B', 'C'};
    const uint8_t cmd = commands[rng() % 10];
    uint8_t option = static_cast<uint8_t>(rng());
    if (cmd == 'e' && rng() % 2) option = (option & 0xE0) | 0x0A;  // one 4-byte end address
    const uint32_t n = loader::optionDataLength(option);
    uint32_t address = (option & 0x20) ? (rng() & 0x00FFFFFC) : S + (rng() & 0x000FFFFF);
    if (rng() % 4 == 0) address = rng();  // anywhere: the model keeps what would fault away
    Bytes data(n);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    if ((cmd == 'e' || cmd == 'C') && n >= 4) {
        uint32_t end = address + (rng() % 0x90000);
        loader::putBigEndian32(data.data(), end);
    }
    Bytes out(loader::MAX_CHECKED_FRAME_BYTES);
    if (loader::findCommand(cmd) == nullptr) {  // an extension frame, its CRC mostly right
        const commandEntry* row = loader::findExtensionCommand(cmd);
        size_t k = 0;
        out[k++] = cmd;
        out[k++] = option;
        if (row->hasAddress) k += (loader::putBigEndian32(&out[k], address), 4);
        if (row->dataSize) {
            std::copy(data.begin(), data.end(), out.begin() + static_cast<long>(k));
            k += n;
        }
        if (row->hasChecksum) out[k] = loader::checksum(&out[1], k - 1), ++k;
        out.resize(loader::appendCrc(out.data(), k));
        return out;
    }
    out.resize(loader::buildFrame(out.data(), cmd, option, address, data.data(), n));
    return out;
}

Bytes randomCase(std::mt19937& rng)
{
    switch (rng() % 4) {
    case 0: {  // bytes, often command characters and 'H'
        Bytes out(1 + rng() % 40);
        static const uint8_t likely[] = {'r',  'w',  'R',  'W', 'e', 'E', 'H',
                                         0x05, 0xA1, 0x00, 'K', 'B', 'C'};
        for (uint8_t& b : out) b = rng() % 2 ? likely[rng() % 13] : static_cast<uint8_t>(rng());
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

class AgentFuzz : public ::testing::TestWithParam<const char*> {};

TEST_P(AgentFuzz, RandomAndBrokenStreamsNeverWedgeTheAgent)
{
    AgentBoard agent(GetParam());
    ASSERT_TRUE(agent.loaded);
    FrameModel model(GetParam() == kAgentImage);
    std::vector<Expected> expected;
    // Feeds a byte to the model (changing a checksum that would let an unsafe frame run).
    auto feed = [&](Bytes& sent, uint8_t byte) {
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
        ASSERT_EQ(check(out, expected), "")
            << "seed " << seed << ": sent " << hexText(sent) << "\ngot " << hexText(out);
        ASSERT_EQ(hexText(Bytes(out.end() - 2, out.end())), "05 48") << "seed " << seed;

        // Back in step: fresh data written and read back.
        const uint32_t address = S + 0x200000 + 16 * (seed % 1024);
        Bytes data(16);
        for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
        Bytes write = frame('W', option(false, 16, 4), address, data);
        Bytes verify = frame('R', option(false, 16, 4), address, data);
        Bytes ignored;
        for (uint8_t b : write) feed(ignored, b);
        for (uint8_t b : verify) feed(ignored, b);
        ASSERT_EQ(hexText(agent.exchange(write)), "05 57") << "seed " << seed;
        ASSERT_EQ(hexText(agent.exchange(verify)), "05 52") << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Images, AgentFuzz, ::testing::Values(kAgentImage, kPlainAgentImage),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "Extended" : "Plain");
                         });

}  // namespace
