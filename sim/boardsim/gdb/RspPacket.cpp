#include "sim/boardsim/gdb/RspPacket.h"

#include "sim/boardsim/gdb/RspHex.h"

namespace gdbremote {

namespace {

constexpr char kEscape = '}';
constexpr char kRepeat = '*';
constexpr int kRepeatBias = 29;
// A repeat count is sent as one printable character other than '#' and '$'.
constexpr int kMaxRepeat = 126 - kRepeatBias;

bool needsEscape(char c) { return c == '#' || c == '$' || c == kEscape || c == kRepeat; }

bool usableRepeat(int n)
{
    char c = static_cast<char>(n + kRepeatBias);
    return n >= 3 && n <= kMaxRepeat && c != '#' && c != '$';
}

}  // namespace

void PacketReader::feed(const uint8_t* data, size_t size, std::vector<Event>& out)
{
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        switch (state_) {
        case State::Idle:
            if (c == '$') {
                body_.clear();
                sum_ = 0;
                state_ = State::Body;
            } else if (data[i] == 0x03) {
                out.push_back({Kind::Interrupt, {}});
            } else if (c == '+') {
                out.push_back({Kind::Ack, {}});
            } else if (c == '-') {
                out.push_back({Kind::Nack, {}});
            }
            break;
        case State::Body:
            if (c == '#') {
                state_ = State::Checksum1;
            } else if (c == '$') {
                // A new start: the debugger gave up on the packet before.
                body_.clear();
                sum_ = 0;
            } else if (body_.size() >= kMaxPayload) {
                body_.clear();
                state_ = State::Discard;
            } else {
                body_ += c;
                sum_ = static_cast<uint8_t>(sum_ + data[i]);
            }
            break;
        case State::Checksum1:
        case State::Checksum2: {
            int digit = hexDigit(c);
            if (digit < 0) {
                out.push_back({Kind::BadPacket, {}});
                state_ = c == '$' ? State::Body : State::Idle;
                body_.clear();
                sum_ = 0;
                break;
            }
            if (state_ == State::Checksum1) {
                sent_ = static_cast<uint8_t>(digit << 4);
                state_ = State::Checksum2;
                break;
            }
            sent_ = static_cast<uint8_t>(sent_ | digit);
            state_ = State::Idle;
            Event e{Kind::BadPacket, {}};
            if (sent_ == sum_ && decodePayload(body_, e.payload))
                e.kind = Kind::Packet;
            else
                e.payload.clear();
            out.push_back(std::move(e));
            body_.clear();
            break;
        }
        case State::Discard:
            if (c == '#') state_ = State::DiscardChecksum1;
            break;
        case State::DiscardChecksum1: state_ = State::DiscardChecksum2; break;
        case State::DiscardChecksum2:
            out.push_back({Kind::BadPacket, {}});
            state_ = State::Idle;
            break;
        }
    }
}

bool decodePayload(const std::string& body, std::string& out, size_t maxSize)
{
    std::string expanded;
    expanded.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] != kRepeat) {
            expanded += body[i];
            continue;
        }
        if (expanded.empty() || i + 1 >= body.size()) return false;
        int n = static_cast<unsigned char>(body[++i]) - kRepeatBias;
        if (n < 0 || n > kMaxRepeat) return false;
        if (expanded.size() + static_cast<size_t>(n) > maxSize) return false;
        expanded.append(static_cast<size_t>(n), expanded.back());
    }
    if (expanded.size() > maxSize) return false;
    out.clear();
    out.reserve(expanded.size());
    for (size_t i = 0; i < expanded.size(); ++i) {
        if (expanded[i] != kEscape) {
            out += expanded[i];
            continue;
        }
        if (i + 1 >= expanded.size()) return false;
        out += static_cast<char>(expanded[++i] ^ 0x20);
    }
    return true;
}

std::string encodePacket(const std::string& payload, bool runLength)
{
    std::string escaped;
    escaped.reserve(payload.size());
    for (char c : payload) {
        if (needsEscape(c)) {
            escaped += kEscape;
            escaped += static_cast<char>(c ^ 0x20);
        } else {
            escaped += c;
        }
    }
    std::string body;
    body.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size();) {
        const char c = escaped[i];
        size_t run = 1;
        while (i + run < escaped.size() && escaped[i + run] == c) ++run;
        body += c;
        size_t left = run - 1;  // repeats after the first
        while (runLength && left >= 3) {
            int n = static_cast<int>(left < static_cast<size_t>(kMaxRepeat) ? left : kMaxRepeat);
            while (!usableRepeat(n)) --n;  // n >= 3 is always usable once '#' and '$' are skipped
            body += kRepeat;
            body += static_cast<char>(n + kRepeatBias);
            left -= static_cast<size_t>(n);
            if (left > 0) {
                body += c;
                --left;
            }
        }
        body.append(left, c);
        i += run;
    }
    uint8_t sum = 0;
    for (char c : body) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    std::string out = "$" + body + "#";
    out += hexDigits(sum);
    return out;
}

}  // namespace gdbremote
