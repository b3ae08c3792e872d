// Loader frames and answers between the host loader and the loader agent.
//
// One definition for both sides: the host links it into Romlift, the agent
// firmware compiles the same sources freestanding (no heap, no exceptions,
// no standard-library containers, constant-initialised tables only).
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---------------------------------------------------------------------------
// Descriptor tables
// ---------------------------------------------------------------------------

struct commandEntry {
    uint8_t command;
    uint8_t hasOption;
    uint8_t hasAddress;
    uint8_t dataSize;  // 0: no data; otherwise data present, length from the option byte
    uint8_t hasChecksum;
};

struct responseEntry {
    uint8_t status;
    uint8_t hasOption;
    uint8_t dataSize;  // 0: no data; otherwise data present, count from the answer
    uint8_t hasChecksum;
};

enum : unsigned { COMMAND_COUNT = 7, RESPONSE_COUNT = 10 };

extern const commandEntry commandArray[COMMAND_COUNT];
extern const responseEntry responseArray[RESPONSE_COUNT];

namespace loader {

// Acknowledgement bytes.
constexpr uint8_t ACK = 0x05;
constexpr uint8_t NACK = 0xA1;

// Command characters.
constexpr uint8_t CMD_READ = 'r';
constexpr uint8_t CMD_WRITE = 'w';
constexpr uint8_t CMD_READ_VERIFY = 'R';
constexpr uint8_t CMD_WRITE_VERIFY = 'W';
constexpr uint8_t CMD_ERASE_RANGE = 'e';
constexpr uint8_t CMD_ERASE_CHIP = 'E';
constexpr uint8_t CMD_HANDSHAKE = 'H';

// Status characters of answers.
constexpr uint8_t ST_READ_DATA = 'r';
constexpr uint8_t ST_WRITE_DONE = 'w';
constexpr uint8_t ST_READ_VERIFY_PASSED = 'R';
constexpr uint8_t ST_WRITE_VERIFY_PASSED = 'W';
constexpr uint8_t ST_READ_VERIFY_FAILED = 'v';
constexpr uint8_t ST_WRITE_VERIFY_FAILED = 'x';
constexpr uint8_t ST_ERASE_PROGRESS = 'e';
constexpr uint8_t ST_ERASE_COMPLETE = 'E';
constexpr uint8_t ST_ERASE_FAILED = 'F';
constexpr uint8_t ST_HANDSHAKE = 'H';

// Sizes.
constexpr size_t MAX_DATA_BYTES = 128;
constexpr size_t MAX_FRAME_BYTES = MAX_DATA_BYTES + 7;           // 135
constexpr size_t MAX_ANSWER_BYTES = 2 + 1 + MAX_DATA_BYTES + 1;  // 132
constexpr size_t RECORD_ITEMS = 4;
constexpr size_t RECORD_ANSWER_BYTES = 20;  // ack, status, option, 16 data, checksum
constexpr size_t RECORD_TAIL_BYTES = 18;    // option, 16 data, checksum
constexpr size_t HANDSHAKE_FRAME_BYTES = 1;
constexpr size_t ERASE_FRAME_BYTES = 11;
constexpr size_t WRITE_BLOCK_BYTES = 128;
constexpr size_t WRITE_FRAME_BYTES = 135;

// Timing of the line. The host writes each frame in one piece, so its bytes follow each other
// within a few byte times. An agent that has taken part of a frame and then hears nothing for
// FRAME_IDLE_LIMIT_MS drops the frame and refuses it (NACK), as a damaged one. A host that
// opens the line keeps it idle for CONNECT_IDLE_MS before its first byte, so that nothing of
// a connect can complete a frame that an earlier host left half-sent.
constexpr uint32_t FRAME_IDLE_LIMIT_MS = 50;
constexpr uint32_t CONNECT_IDLE_MS = 300;
static_assert(CONNECT_IDLE_MS >= 4 * FRAME_IDLE_LIMIT_MS,
              "a connect's pause outlasts the agent's limit on a busy machine too");

// Erase ranges are worked off in steps of this many bytes.
constexpr uint32_t ERASE_STEP_BYTES = 0x40000;
// "Erase Entire Chip" covers this span from the base address.
constexpr uint32_t CHIP_SPAN_BYTES = 0x01000000;

// Record bytes counted from the option byte of a record answer: item i starts at 1 + 4 i.
constexpr size_t RECORD_ITEM_OFFSET = 1;

// ---------------------------------------------------------------------------
// Table look-ups
// ---------------------------------------------------------------------------

// The row of commandArray for a command character, or null.
const commandEntry* findCommand(uint8_t command);
// The row of responseArray for a status character, or null.
const responseEntry* findResponse(uint8_t status);

// ---------------------------------------------------------------------------
// Option byte of a command frame
// ---------------------------------------------------------------------------

constexpr uint8_t OPT_FLASH = 0x20;
constexpr uint8_t OPT_LENGTH_MASK = 0x1C;
constexpr uint8_t OPT_WIDTH_MASK = 0x03;

// Data bytes N from bits 4-2: 1, 2, 4, ... 128.
inline uint32_t optionDataLength(uint8_t option) { return 1u << ((option >> 2) & 7u); }
// Item width W from bits 1-0: 1, 2 or 4 (codes 2 and 3).
inline uint32_t optionDataWidth(uint8_t option)
{
    uint8_t code = option & OPT_WIDTH_MASK;
    return code == 0 ? 1u : (code == 1 ? 2u : 4u);
}
inline bool optionIsFlash(uint8_t option) { return (option & OPT_FLASH) != 0; }
// log2 of the width: the shift that turns a byte count into an item count.
inline uint32_t widthShift(uint32_t width) { return width == 1 ? 0u : (width == 2 ? 1u : 2u); }

// Length code of a byte count (which must be a power of two from 1 to 128).
uint8_t lengthCodeOfBytes(uint32_t bytes);

// Option byte of a command: memory type, data bytes (power of two, 1..128), width 1, 2 or 4.
uint8_t commandOption(bool flash, uint32_t dataBytes, uint32_t width);

// ---------------------------------------------------------------------------
// Option byte of an answer
// ---------------------------------------------------------------------------

// Length code of an item count: 1 -> 0, 2 -> 1 ... 64 -> 6, any other -> 7.
uint8_t lengthCodeOfCount(uint32_t count);
// Width code of an answer item width: 1 -> 0, 2 -> 1, any other -> 2.
uint8_t answerWidthCode(uint32_t width);
// (length code << 2) | (eraseBits & 0x20) | width code.
uint8_t answerOption(uint32_t itemCount, uint32_t width, uint32_t outcomeBits);

// ---------------------------------------------------------------------------
// Checksums
// ---------------------------------------------------------------------------

// Low 8 bits of the sum of the bytes. For a command: bytes after the command character up to
// the last data byte. For an answer: the option byte and the data bytes.
uint8_t checksum(const uint8_t* bytes, size_t count);

// ---------------------------------------------------------------------------
// Big-endian words
// ---------------------------------------------------------------------------

inline void putBigEndian32(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}
inline uint32_t getBigEndian32(const uint8_t* in)
{
    return (static_cast<uint32_t>(in[0]) << 24) | (static_cast<uint32_t>(in[1]) << 16) |
           (static_cast<uint32_t>(in[2]) << 8) | static_cast<uint32_t>(in[3]);
}
// An item of `width` bytes, most significant first, zero-extended.
uint32_t getItem(const uint8_t* in, uint32_t width);
// The `width` low-order bytes of value, most significant first.
void putItem(uint8_t* out, uint32_t value, uint32_t width);

// ---------------------------------------------------------------------------
// Building command frames (host side). Each returns the frame length in bytes;
// `out` must hold MAX_FRAME_BYTES.
// ---------------------------------------------------------------------------

size_t buildHandshake(uint8_t* out);
// 'e': start, exclusive end; option 0x2A (flash) or 0x0A (SRAM).
size_t buildEraseRange(uint8_t* out, bool flash, uint32_t start, uint32_t end);
// Reverses every group of four bytes: block byte i goes to payload byte 4(i/4) + 3 - (i%4).
// `count` must be a multiple of 4.
void reorderWords(const uint8_t* block, uint8_t* payload, size_t count);
// 'W' with a 128-byte block taken in file order; the block is reordered into the payload.
// Option 0x3E (flash) or 0x1E (SRAM).
size_t buildWriteBlock(uint8_t* out, bool flash, uint32_t address, const uint8_t* block128);
// Any frame: command character, option, address, `dataBytes` raw data bytes (as they go on the
// line) where the command carries data, and the checksum. Uses the command's table row.
size_t buildFrame(uint8_t* out, uint8_t command, uint8_t option, uint32_t address,
                  const uint8_t* data, uint32_t dataBytes);

// ---------------------------------------------------------------------------
// Taking command frames apart (from a buffer; the agent's own decoder reads its line byte by
// byte with the same rules)
// ---------------------------------------------------------------------------

enum DecodeResult : uint8_t {
    DECODE_OK = 0,
    DECODE_INCOMPLETE = 1,  // the bytes so far are the start of a frame
    DECODE_REJECTED = 2,    // unknown command character or checksum mismatch
};

struct DecodedFrame {
    uint8_t command;
    uint8_t option;  // 0 when the command has none
    bool flash;
    uint32_t dataBytes;  // N from the length code (0 when the command carries no data)
    uint32_t width;      // W from the width code
    uint32_t address;
    uint32_t itemCount;  // N / W; 0 when N < W
    uint32_t items[MAX_DATA_BYTES];
    size_t length;  // bytes the frame took, checksum included
};

// Decodes the frame at the start of bytes[0..count).
// The fields of a frame whose table row is known, through its 8-bit sum: DECODE_INCOMPLETE
// while bytes are missing, else DECODE_OK with the length so far and whether the sum holds.
DecodeResult decodeFrameFields(const commandEntry* row, const uint8_t* bytes, size_t count,
                               DecodedFrame* out, bool* sumHolds);
DecodeResult decodeFrame(const uint8_t* bytes, size_t count, DecodedFrame* out);

// ---------------------------------------------------------------------------
// Building answers (agent side)
// ---------------------------------------------------------------------------

// ACK, status, then per the status's table row: option byte, `itemCount` items of `width`
// bytes from `items`, checksum. Returns the answer length; `out` must hold MAX_ANSWER_BYTES
// (itemCount * width at most 128). An unknown status gives ACK and status only.
size_t buildAnswer(uint8_t* out, uint8_t status, uint32_t itemCount, uint32_t width,
                   uint32_t outcomeBits, const uint32_t* items);

// ---------------------------------------------------------------------------
// Taking answers apart (host side)
// ---------------------------------------------------------------------------

// Item i (0..3) of a record, from the 18 bytes that follow the status character.
inline uint32_t recordItem(const uint8_t* tail18, unsigned i)
{
    return getBigEndian32(tail18 + RECORD_ITEM_OFFSET + 4 * i);
}
// Whether the 18 bytes after the status character carry a consistent checksum.
bool recordChecksumOk(const uint8_t* tail18);

}  // namespace loader
