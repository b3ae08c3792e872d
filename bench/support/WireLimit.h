// The time a load must take on the wire: every byte the exchange moves, both directions, at
// 10 bit times a byte (57600 baud 8N1 moves 5760 bytes a second each way). The exchange is
// request/answer, so the two directions never overlap and their times add up.
#pragma once

#include <cstdint>

namespace bench {

constexpr double kLineBytesPerSecond = 5760.0;

struct LoadExchange {
    uint64_t eraseFrameBytes = 0;     // the erase-range frame
    uint64_t progressAnswerBytes = 0; // 20 bytes per erase step
    uint64_t eraseEndBytes = 0;       // the closing 'E' answer
    uint64_t blockFrameBytes = 0;     // 135 bytes per 128-byte block
    uint64_t blockAnswerBytes = 0;    // 2 bytes per block
    uint64_t blocks = 0;
    uint64_t eraseSteps = 0;

    uint64_t hostToBoard() const { return eraseFrameBytes + blockFrameBytes; }
    uint64_t boardToHost() const { return progressAnswerBytes + eraseEndBytes + blockAnswerBytes; }
    uint64_t total() const { return hostToBoard() + boardToHost(); }
    double wireSeconds() const { return double(total()) / kLineBytesPerSecond; }
};

// The bytes of one healthy load of an image of `imageBytes` (erase of the range, then every
// block acknowledged 'W'); the connect handshake is not part of it.
LoadExchange loadExchange(uint64_t imageBytes);

// Wire time of one block exchange (frame and its 2-byte answer).
double blockWireSeconds();

}  // namespace bench
