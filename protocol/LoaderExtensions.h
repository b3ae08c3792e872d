// Frames beyond the loader's plain frames, and checked framing. Shared by host and agent
// (freestanding-safe). The rules, byte for byte, are in README.md beside this file.
//
// Checked framing: a frame or answer exactly as in plain framing, followed by the CRC-16 of
// all its bytes (command or status character included), most significant byte first. The
// NACK byte 0xA1 stays a single byte in either framing.
//
// Extension frames ('K' checked mode, 'B' line speed, 'C' region checksum, 'D' receive depth,
// 'S' sector checksums, 'Z' compressed write, 'Q' piece checksums, 'P' sector patch) and their
// answers are always in checked framing. In checked mode every frame and answer is;
// in plain mode (start-up) the plain frames are exactly as they are without the extensions.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "protocol/LineCrc.h"
#include "protocol/LoaderProtocol.h"

namespace loader {

// Command characters of the extension frames.
constexpr uint8_t CMD_CHECKED_MODE = 'K';
constexpr uint8_t CMD_LINE_SPEED = 'B';
constexpr uint8_t CMD_REGION_CHECKSUM = 'C';
constexpr uint8_t CMD_RECEIVE_DEPTH = 'D';
constexpr uint8_t CMD_SECTOR_CHECKSUMS = 'S';
constexpr uint8_t CMD_COMPRESSED_WRITE = 'Z';
constexpr uint8_t CMD_PIECE_CHECKSUMS = 'Q';
constexpr uint8_t CMD_SECTOR_PATCH = 'P';

// Status characters of their answers ('F' is shared with the erase answers).
constexpr uint8_t ST_CHECKED_MODE = 'K';
constexpr uint8_t ST_LINE_SPEED = 'B';
constexpr uint8_t ST_CHECKSUM_PROGRESS = 'c';
constexpr uint8_t ST_CHECKSUM = 'C';
constexpr uint8_t ST_REFUSED = 'F';
constexpr uint8_t ST_RECEIVE_DEPTH = 'D';
constexpr uint8_t ST_SECTOR_CHECKSUMS = 'S';
constexpr uint8_t ST_PIECE_CHECKSUMS = 'Q';
constexpr uint8_t ST_SECTOR_PATCHED = 'P';

// Rows in the form of commandArray / responseArray. 'K', 'B' and 'D' carry one parameter byte
// in the option position; 'C' is laid out like the erase range (option, start, end item,
// sum), and so are 'S', 'Q' and 'P' ('P': sector, bitmap). The answers to 'C' and 'D' carry
// one 4-byte item, the answers to 'S' and 'Q' one for each piece asked for, 'P' two.
enum : unsigned { EXTENSION_COMMAND_COUNT = 7, EXTENSION_RESPONSE_COUNT = 8 };
extern const commandEntry extensionCommandArray[EXTENSION_COMMAND_COUNT];
extern const responseEntry extensionResponseArray[EXTENSION_RESPONSE_COUNT];
const commandEntry* findExtensionCommand(uint8_t command);
const responseEntry* findExtensionResponse(uint8_t status);

constexpr size_t CRC_BYTES = 2;
constexpr size_t MAX_CHECKED_FRAME_BYTES = MAX_FRAME_BYTES + CRC_BYTES;    // 137
constexpr size_t MAX_CHECKED_ANSWER_BYTES = MAX_ANSWER_BYTES + CRC_BYTES;  // 134

// 'K' parameter.
constexpr uint8_t MODE_PLAIN = 0x00;
constexpr uint8_t MODE_CHECKED = 0x01;

// 'B' parameter: the UART's baud value (22 MHz / (16 x (value + 1))).
constexpr uint8_t BAUD_VALUE_57600 = 23;  // start-up speed
constexpr uint8_t BAUD_VALUE_115200 = 11;
constexpr uint8_t BAUD_VALUE_230400 = 5;
constexpr uint8_t BAUD_VALUE_460800 = 2;
struct LineSpeed {
    uint32_t baud;
    uint8_t value;
};
constexpr unsigned LINE_SPEED_COUNT = 4;
extern const LineSpeed lineSpeeds[LINE_SPEED_COUNT];  // 57600 first, then rising
// The baud value for a nominal speed; false when the board cannot run it.
bool baudValueOf(uint32_t baud, uint8_t* value);
// The nominal speed of a baud value, or 0 when it is not one of lineSpeeds.
uint32_t baudOfValue(uint32_t value);

// Region checksum: a progress answer follows every this many bytes while more remain.
constexpr uint32_t CHECKSUM_STEP_BYTES = 0x40000;
// Region checksum option bit: the agent may use the checksums of whole flash sectors it has
// remembered (from 'S' or 'C', nothing written there since) instead of reading them again. An
// agent that does not know the bit refuses the frame ('F'); one without it reads everything.
constexpr uint8_t OPT_REUSE_SECTOR_SUMS = 0x40;

// Sector checksums: the CRC-32 of each piece of a range cut at SECTOR_BYTES boundaries (a
// flash sector; SRAM is cut the same way), at most MAX_SECTOR_CHECKSUMS pieces a frame, so
// that the agent answers well within the host's time-out.
constexpr uint32_t SECTOR_BYTES = 0x10000;
constexpr uint32_t MAX_SECTOR_CHECKSUMS = 8;
// The pieces of [start, end): 0 when end is not above start.
constexpr uint32_t sectorPieces(uint32_t start, uint32_t end)
{
    return end <= start ? 0 : (end - 1) / SECTOR_BYTES - start / SECTOR_BYTES + 1;
}

// The end of the piece of [at, end) that begins at `at`, pieces cut at multiples of
// `pieceBytes` (a power of two); counted so that an end at the top of memory (0) holds.
constexpr uint32_t pieceEndOf(uint32_t at, uint32_t end, uint32_t pieceBytes)
{
    const uint32_t next = (at / pieceBytes + 1) * pieceBytes;
    return next - 1 < end - 1 ? next : end;
}

// Piece checksums ('Q'): the CRC-32 of each piece of a range cut at PATCH_PIECE_BYTES
// boundaries, at most MAX_PIECE_CHECKSUMS a frame (one flash sector's worth).
// Sector patch ('P'): the agent copies the flash sector into its own memory, erases it and
// programs back from the copy the pieces whose bits the keep bitmap sets (bit i: the piece at
// sector + i x PATCH_PIECE_BYTES); the other pieces are left erased for the host's blocks.
constexpr uint32_t PATCH_PIECE_BYTES = 0x1000;
constexpr uint32_t PATCH_PIECES = SECTOR_BYTES / PATCH_PIECE_BYTES;  // 16
constexpr uint32_t MAX_PIECE_CHECKSUMS = PATCH_PIECES;
constexpr uint32_t ALL_PATCH_PIECES = (1u << PATCH_PIECES) - 1;
// The pieces of [start, end) cut at PATCH_PIECE_BYTES: 0 when end is not above start.
constexpr uint32_t patchPieces(uint32_t start, uint32_t end)
{
    return end <= start ? 0 : (end - 1) / PATCH_PIECE_BYTES - start / PATCH_PIECE_BYTES + 1;
}

// Compressed write ('Z'): 5A option address inflated(2) compressed(2) data sum CRC16. The
// data is an LZ4 block that inflates to `inflated` bytes (a multiple of 4, at most what the
// agent takes) and may copy from the memory just before the address, or, with STORED_BLOCK in
// the option byte, the inflated bytes as they are; the agent writes and verifies the inflated
// bytes as 'W' writes its items and answers like 'W'. Not in extensionCommandArray: its length
// comes from its own field.
constexpr uint32_t MAX_INFLATED_BYTES = 4096;
// The most the first agents with 'Z' take (and they know no stored blocks).
constexpr uint32_t SMALL_INFLATED_BYTES = 512;
// Room for any 4096 bytes as an LZ4 block, compressible or not (at most 4096 + 4096 / 255 + 16).
constexpr uint32_t MAX_COMPRESSED_BYTES = 4128;
// Option bit: the data is the inflated bytes themselves (compressed bytes = inflated bytes),
// for a block that does not shrink. The memory, length and width bits stay those of 'W'.
constexpr uint8_t STORED_BLOCK = 0x40;
constexpr size_t COMPRESSED_FRAME_OVERHEAD = 1 + 1 + 4 + 2 + 2 + 1 + CRC_BYTES;  // 13
constexpr size_t MAX_COMPRESSED_FRAME_BYTES = COMPRESSED_FRAME_OVERHEAD + MAX_COMPRESSED_BYTES;
// How far back a compressed block may copy from (the LZ4 block format's longest offset).
constexpr uint32_t MAX_COPY_DISTANCE = 0xFFFF;

// 'D' parameter: whether the host is going to keep more than one frame outstanding (the
// answer is the agent's depth either way).
constexpr uint8_t WINDOW_OFF = 0x00;
constexpr uint8_t WINDOW_ON = 0x01;
// The most frames an agent announces it can hold as they arrive.
constexpr uint32_t MAX_RECEIVE_DEPTH = 128;

// Finding the agent again (see README.md): after this many bytes in a row that it had to
// refuse, the agent returns to its start-up state (plain mode, 57600 baud).
constexpr uint32_t LINE_RESET_REFUSED_BYTES = 300;
// While a window is agreed ('D' with WINDOW_ON), the frames the host has outstanding when one
// of them is refused are refused too, byte by byte: the agent allows that many more.
constexpr uint32_t windowRefusalAllowance(uint32_t depthFrames)
{
    return depthFrames * static_cast<uint32_t>(MAX_CHECKED_FRAME_BYTES);
}
// The burst of 'H' bytes a host sends at 57600 to make an agent in any state answer a plain
// handshake afterwards: more than the longest frame of the tables plus
// LINE_RESET_REFUSED_BYTES (a 'Z' frame left pending is dropped by the frame idle limit in the
// connect's idle pause before the burst).
constexpr uint32_t WAKE_BURST_BYTES = 512;
// The burst that also outlasts the refusals a window allows (a window never holds more bytes
// than windowRefusalAllowance of its depth, 'Z' frames too), for an agent that the first
// burst left silent (one left at another speed by a host that went away with a window
// agreed, where every byte reaches it as garbage).
constexpr uint32_t LONG_WAKE_BURST_BYTES =
    WAKE_BURST_BYTES + MAX_RECEIVE_DEPTH * static_cast<uint32_t>(MAX_CHECKED_FRAME_BYTES);
// After the answer to 'B', the host waits at least this long before it sends at the new speed.
constexpr uint32_t SPEED_SWITCH_PAUSE_MS = 20;

// ---------------------------------------------------------------------------
// Building frames (host side); `out` holds MAX_CHECKED_FRAME_BYTES. Each returns the length.
// ---------------------------------------------------------------------------

// Appends the CRC-16 of frame[0..length) and returns length + 2.
size_t appendCrc(uint8_t* frame, size_t length);
// Whether the last two bytes of bytes[0..length) are the CRC-16 of the bytes before them.
bool crcHolds(const uint8_t* bytes, size_t length);

// Any plain frame in checked framing (buildFrame, then the CRC).
size_t buildCheckedFrame(uint8_t* out, uint8_t command, uint8_t option, uint32_t address,
                         const uint8_t* data, uint32_t dataBytes);
// 'H' in checked framing: 48 28 3C.
size_t buildCheckedHandshake(uint8_t* out);
// 'W' load block in checked framing (137 bytes).
size_t buildCheckedWriteBlock(uint8_t* out, bool flash, uint32_t address, const uint8_t* block128);
// 'e' in checked framing (13 bytes).
size_t buildCheckedEraseRange(uint8_t* out, bool flash, uint32_t start, uint32_t end);

// 'K' mode CRC: 4B 01 DC 18 (checked) or 4B 00 CC 39 (plain).
size_t buildCheckedModeRequest(uint8_t* out, bool checked);
// 'B' value CRC, e.g. 42 02 56 E3 for 460800.
size_t buildLineSpeedRequest(uint8_t* out, uint8_t baudValue);
// 'C' option start end sum CRC (13 bytes): CRC-32 of [start, end) of flash or SRAM; reuseSums
// sets OPT_REUSE_SECTOR_SUMS.
size_t buildRegionChecksumRequest(uint8_t* out, bool flash, uint32_t start, uint32_t end,
                                  bool reuseSums = false);
// 'S' option start end sum CRC (13 bytes): the CRC-32 of each sector piece of [start, end);
// its answer carries sectorPieces(start, end) items (readDataBytes 4 for each).
size_t buildSectorChecksumsRequest(uint8_t* out, bool flash, uint32_t start, uint32_t end);
// 'Q' option start end sum CRC (13 bytes): the CRC-32 of each PATCH_PIECE_BYTES piece of
// [start, end); its answer carries patchPieces(start, end) items (readDataBytes 4 for each).
size_t buildPieceChecksumsRequest(uint8_t* out, bool flash, uint32_t start, uint32_t end);
// 'P' 2A sector keep sum CRC (13 bytes): the flash sector at `sector` patched, the pieces of
// `keep` programmed back from the agent's copy. Answered 'P' (sector, keep) when done.
size_t buildSectorPatch(uint8_t* out, uint32_t sector, uint32_t keep);
// 'Z' in checked framing: the LZ4 block lz4[0..lz4Bytes) that inflates to inflatedBytes at
// address. `out` holds MAX_COMPRESSED_FRAME_BYTES. No data asks whether the agent takes blocks
// of inflatedBytes (it answers 'W' when it does, writing nothing; an agent without 'Z' NACK).
size_t buildCompressedWrite(uint8_t* out, bool flash, uint32_t address, uint32_t inflatedBytes,
                            const uint8_t* lz4, uint32_t lz4Bytes);
// 'Z' with STORED_BLOCK: bytes[0..count) written as they are (count a multiple of 4).
size_t buildStoredWrite(uint8_t* out, bool flash, uint32_t address, const uint8_t* bytes,
                        uint32_t count);
// 'D' parameter CRC: 44 01 CC 26 (window on) or 44 00 DC 07 (off).
size_t buildReceiveDepthRequest(uint8_t* out, bool window);

// ---------------------------------------------------------------------------
// Taking frames apart: what the agent accepts, for host-side test agents and tests.
// ---------------------------------------------------------------------------

// decodeFrame in either framing, extension frames included (those only with their CRC).
DecodeResult decodeFramed(const uint8_t* bytes, size_t count, bool checked, DecodedFrame* out);

// ---------------------------------------------------------------------------
// Building answers (agent side, and test agents)
// ---------------------------------------------------------------------------

// In checked framing the answer 'W' echoes the frame it carried out: its option byte (memory,
// length, width) and its address, between the status and the CRC: 05 57 oo aaaaaaaa CRC16.
constexpr size_t WRITE_ECHO_BYTES = 5;
size_t buildWriteEcho(uint8_t* out, uint8_t frameOption, uint32_t address);

// buildAnswer for plain and extension statuses; checked appends the CRC. `out` holds
// MAX_CHECKED_ANSWER_BYTES. A checked 'W' is buildWriteEcho with items[0] the frame's option
// and items[1] its address.
size_t buildFramedAnswer(uint8_t* out, bool checked, uint8_t status, uint32_t itemCount,
                         uint32_t width, uint32_t outcomeBits, const uint32_t* items);

// ---------------------------------------------------------------------------
// Taking answers apart (host side)
// ---------------------------------------------------------------------------

struct DecodedAnswer {
    uint8_t status;      // NACK (0xA1) for the negative acknowledgement
    uint8_t option;      // 0 when the answer has none; a checked 'W': the frame's option,
                         // also items[0], and items[1] its address
    uint32_t itemCount;  // items in items[]
    uint32_t width;      // their width
    uint32_t items[MAX_DATA_BYTES];
    size_t length;  // bytes the answer took
};

// Decodes the answer at the start of bytes[0..count). checked: the answer is in checked
// framing (every answer in checked mode, and always the answers to extension frames).
// readDataBytes: the data bytes a plain read ('r') asked for; other answers ignore it.
// DECODE_INCOMPLETE: read more bytes. DECODE_REJECTED: not an answer (first byte neither ACK
// nor NACK, unknown status), or its checksum or CRC does not hold.
DecodeResult decodeAnswer(const uint8_t* bytes, size_t count, bool checked, uint32_t readDataBytes,
                          DecodedAnswer* out);

// Bytes of a whole answer with this status (ACK and status included), or 0 for an unknown
// status; NACK gives 1.
size_t answerLength(uint8_t status, bool checked, uint32_t readDataBytes);

}  // namespace loader
