// Framing of the debugger's remote serial protocol: "$payload#cs", cs the two hex digits of
// the sum of the payload bytes modulo 256, acknowledged with '+' (or '-' to have it sent
// again). Outside a packet, byte 0x03 is an interrupt request. In a payload, '}' escapes the
// next byte (sent XOR 0x20) and "c*n" repeats c another n - 29 times (run-length encoding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gdbremote {

class PacketReader {
public:
    // Longest payload taken, as transmitted (escaped); what goes beyond it is dropped whole.
    static constexpr size_t kMaxPayload = 16384;
    // Most bytes a payload can expand to by run-length encoding; beyond it the packet is bad.
    static constexpr size_t kMaxExpanded = 4 * kMaxPayload;

    enum class Kind {
        Packet,     // a whole packet with a good checksum; payload decoded
        BadPacket,  // wrong checksum, bad hex digits, bad encoding or too long: answer '-'
        Interrupt,  // 0x03 between packets
        Ack,        // '+'
        Nack,       // '-': send the last packet again
    };
    struct Event {
        Kind kind;
        std::string payload;
    };

    // Appends the events these bytes complete. Bytes of a packet not yet complete are kept
    // for the next call; bytes outside packets that mean nothing are ignored.
    void feed(const uint8_t* data, size_t size, std::vector<Event>& out);

private:
    enum class State {
        Idle,
        Body,
        Checksum1,
        Checksum2,
        Discard,
        DiscardChecksum1,
        DiscardChecksum2
    };
    State state_ = State::Idle;
    std::string body_;
    uint8_t sum_ = 0;
    uint8_t sent_ = 0;
};

// Expands run-length encoding, then undoes escapes; false for an encoding that means nothing
// (a repeat with nothing before it or a count out of range, an escape at the end) or an
// expansion beyond maxSize.
bool decodePayload(const std::string& body, std::string& out,
                   size_t maxSize = PacketReader::kMaxExpanded);

// "$...#cs" for a payload of any bytes: '#', '$', '}' and '*' escaped, runs of four or more
// equal bytes run-length encoded when runLength is set.
std::string encodePacket(const std::string& payload, bool runLength = true);

}  // namespace gdbremote
