// The time a load must take on the wire: every byte the exchange moves, both directions, at
// 10 bit times a byte (57600 baud 8N1 moves 5760 bytes a second each way). The exchange is
// request/answer, so the two directions never overlap and their times add up.
#pragma once

#include <cstdint>

namespace bench {

constexpr double kLineBytesPerSecond = 5760.0;

struct LoadExchange {
    uint64_t checkBytes = 0;           // checked line: the region checksum's frame and answers
    uint64_t checkFrameBytes = 0;      // of which its frame
    uint64_t eraseFrameBytes = 0;      // the erase-range frame
    uint64_t progressAnswerBytes = 0;  // 20 bytes per erase step
    uint64_t eraseEndBytes = 0;        // the closing 'E' answer
    uint64_t blockFrameBytes = 0;      // 135 bytes per 128-byte block
    uint64_t blockAnswerBytes = 0;     // 2 bytes per block
    uint64_t blocks = 0;
    uint64_t eraseSteps = 0;

    uint64_t total() const
    {
        return eraseFrameBytes + blockFrameBytes + progressAnswerBytes + eraseEndBytes +
               blockAnswerBytes + checkBytes;
    }
    // At 57600 baud, or at `baud` (8N1: 10 bit times a byte).
    double wireSeconds(uint32_t baud = 57600) const
    {
        return double(total()) * 10.0 / double(baud);
    }
    // Every byte the host must send (the erase range, the blocks, the checksum's frame): the
    // floor of a load whose answers cross while the host sends.
    uint64_t hostBytes() const { return eraseFrameBytes + blockFrameBytes + checkFrameBytes; }
    double hostSeconds(uint32_t baud) const { return double(hostBytes()) * 10.0 / double(baud); }
};

// The bytes of a read of `bytes` in 128-byte pieces, stop-and-wait, both directions: each
// read frame and its answer (option, data, sum; checked: with their CRCs).
struct ReadExchange {
    uint64_t pieces = 0;
    uint64_t frameBytes = 0, answerBytes = 0;
    uint64_t total() const { return frameBytes + answerBytes; }
    double wireSeconds(uint32_t baud) const { return double(total()) * 10.0 / double(baud); }
};
ReadExchange readExchange(uint64_t bytes, bool checked);

// The bytes of one healthy load of an image of `imageBytes` (erase of the range, then every
// block acknowledged 'W'); the connect handshake is not part of it. checked: on a checked line,
// every frame and answer with its CRC-16 and the region checksum at the end (its frame, a
// progress answer after every step but the last, the closing answer).
LoadExchange loadExchange(uint64_t imageBytes, bool checked = false);

// Wire time of one block exchange (frame and its 2-byte answer).
double blockWireSeconds();

}  // namespace bench
