// The extension frames and the line state they set (rules and bytes: protocol/README.md).
//
// State: checked mode (off at start-up), the UART's baud value (23 at start-up), whether a
// new speed still waits for its first frame, the window agreed with 'D', and the bytes
// refused since the last accepted frame. Speed changes answer at the old speed first; the UART layer lets that answer leave
// the line before it switches.
#include "firmware/agent/agentext.h"

#if !defined(AGENT_COMPRESSED_WRITE)
#define AGENT_COMPRESSED_WRITE 1
#endif
#if !defined(AGENT_SMALL_Z_BLOCKS)
#define AGENT_SMALL_Z_BLOCKS 0
#endif

#if !defined(AGENT_SECTOR_PATCH)
#define AGENT_SECTOR_PATCH 1
#endif

#if AGENT_COMPRESSED_WRITE
#include "firmware/agent/blockinflate.h"
#endif
#if AGENT_SECTOR_PATCH
#include "firmware/agent/sectorpatch.h"
#endif
#include "firmware/agent/cmdagent.h"
#include "firmware/agent/memcell.h"
#include "firmware/agent/memguard.h"
#include "firmware/support/agentuart.h"
#include "firmware/support/flashdrv.h"
#include "firmware/support/sectorsums.h"
#include "protocol/LoaderExtensions.h"

namespace {

uint32 lineChecked = 0;
uint32 lineBaudValue = AGENT_UART_BAUD_VALUE;
uint32 lineOnTrial = 0;  // 1 from a speed change until a frame is accepted at the new speed
uint32 lineRefusedRun = 0;
// The frames the host may keep outstanding, agreed with 'D' (0: stop-and-wait).
uint32 lineWindowDepth = 0;

void returnToStartUp()
{
    lineChecked = 0;
    lineOnTrial = 0;
    lineRefusedRun = 0;
    lineWindowDepth = 0;
    if (lineBaudValue != AGENT_UART_BAUD_VALUE) {
        lineBaudValue = AGENT_UART_BAUD_VALUE;
        agentUartSwitchBaud(AGENT_UART_BAUD_VALUE);
    }
}

void answer(uint32 status)
{
    empty4x4GlblSlaveTxDataBuffer();
    agentSendAnswer(status, 0, 1);
}

// The CRC-32 table four times over, each a byte further on: a whole word goes through the
// register in four look-ups and no shifts of the word (slicing by four), about half the
// instructions of four single bytes. 4 KiB of constants.
struct Crc32Slices {
    uint32 entry[4][256];
    constexpr Crc32Slices() : entry()
    {
        const loader::Crc32Table bytes;
        for (unsigned i = 0; i < 256; ++i) entry[0][i] = bytes.entry[i];
        for (unsigned k = 1; k < 4; ++k)
            for (unsigned i = 0; i < 256; ++i)
                entry[k][i] = (entry[k - 1][i] >> 8) ^ entry[0][entry[k - 1][i] & 0xFFu];
    }
};
constexpr Crc32Slices crc32Slices;

// The CRC-32 register over 16 words from `from`: each word through the four tables, the table
// offsets made by a shift and a mask (no byte extracts), 21 instructions a word.
uint32 sumSixteenWords(const volatile uint32* from, uint32 crc)
{
    register uint32 c asm("r0") = crc;
    register const volatile uint32* p asm("r1") = from;
    register uint32 mask asm("r4") = 0x3FCu;
    register const uint32* t0 asm("r5") = crc32Slices.entry[0];
    register const uint32* t1 asm("r6") = crc32Slices.entry[1];
    register const uint32* t2 asm("r7") = crc32Slices.entry[2];
    register const uint32* t3 asm("r9") = crc32Slices.entry[3];
    register const volatile uint32* end asm("r8") = from + 16;
    asm volatile(
        "1:\n\t"
        "ldmia %[p]!, {r2}\n\t"
        "eors %[c], r2\n\t"
        "lsls r2, %[c], #2\n\t"
        "ands r2, %[mask]\n\t"
        "mov r3, %[t3]\n\t"
        "ldr r3, [r3, r2]\n\t"
        "lsrs r2, %[c], #6\n\t"
        "ands r2, %[mask]\n\t"
        "ldr r2, [%[t2], r2]\n\t"
        "eors r3, r2\n\t"
        "lsrs r2, %[c], #14\n\t"
        "ands r2, %[mask]\n\t"
        "ldr r2, [%[t1], r2]\n\t"
        "eors r3, r2\n\t"
        "lsrs r2, %[c], #22\n\t"
        "ands r2, %[mask]\n\t"
        "ldr r2, [%[t0], r2]\n\t"
        "eors r3, r2\n\t"
        "movs %[c], r3\n\t"
        "cmp %[p], %[end]\n\t"
        "bne 1b\n\t"
        : [c] "+l"(c), [p] "+l"(p)
        : [mask] "l"(mask), [t0] "l"(t0), [t1] "l"(t1), [t2] "l"(t2), [t3] "h"(t3), [end] "h"(end)
        : "r2", "r3", "cc", "memory");
    return c;
}

// What 64 erased bytes (FF) do to the CRC-32 register: the register c becomes
// erased[0][c & FF] ^ erased[1][c >> 8 & FF] ^ erased[2][c >> 16 & FF] ^ erased[3][c >> 24]
// ^ fromZero (the map is affine in c), so that an erased stretch, which sector compares and
// region checksums over padding and fresh flash mostly meet, costs a look at its words and four
// look-ups instead of sixteen words through the tables. 4 KiB of constants.
struct ErasedChunk {
    static constexpr uint32 BYTES = 64;
    uint32 entry[4][256];
    uint32 fromZero;
    static constexpr uint32 over(uint32 c, const loader::Crc32Table& t)
    {
        for (uint32 i = 0; i < BYTES; ++i) c = (c >> 8) ^ t.entry[(c ^ 0xFFu) & 0xFFu];
        return c;
    }
    constexpr ErasedChunk() : entry(), fromZero()
    {
        const loader::Crc32Table t;
        fromZero = over(0, t);
        for (unsigned k = 0; k < 4; ++k)
            for (unsigned b = 0; b < 256; ++b) entry[k][b] = over(b << (8 * k), t) ^ fromZero;
    }
};
constexpr ErasedChunk erasedChunk;

// Whether 16 words from `from` are all erased: four loads of four words each and their AND,
// about a fifth of the instructions of sixteen single loads in a loop.
inline bool sixteenErased(const volatile uint32* from)
{
    if (from[0] != 0xFFFFFFFFu) return false;  // what holds data leaves at the first word
    const volatile uint32* p = from;
    uint32 all;
    asm volatile("ldmia %[p]!, {r2, r3, r4, r5}\n\t"
                 "ands r2, r3\n\t"
                 "ands r2, r4\n\t"
                 "ands r2, r5\n\t"
                 "movs %[all], r2\n\t"
                 "ldmia %[p]!, {r2, r3, r4, r5}\n\t"
                 "ands %[all], r2\n\t"
                 "ands %[all], r3\n\t"
                 "ands %[all], r4\n\t"
                 "ands %[all], r5\n\t"
                 "ldmia %[p]!, {r2, r3, r4, r5}\n\t"
                 "ands %[all], r2\n\t"
                 "ands %[all], r3\n\t"
                 "ands %[all], r4\n\t"
                 "ands %[all], r5\n\t"
                 "ldmia %[p]!, {r2, r3, r4, r5}\n\t"
                 "ands %[all], r2\n\t"
                 "ands %[all], r3\n\t"
                 "ands %[all], r4\n\t"
                 "ands %[all], r5\n\t"
                 : [p] "+l"(p), [all] "=&l"(all)
                 :
                 : "r2", "r3", "r4", "r5", "cc", "memory");
    return all == 0xFFFFFFFFu;
}

// CRC-32 register over count bytes of memory from address; both memories are mapped for
// reading on this board (flash at FLASH_BASE), so whole words are read where aligned.
uint32 sumMemory(uint32 address, uint32 count, uint32 crc)
{
    const uint32 base = glblCmdMemoryType == 1 ? FLASH_BASE : 0u;
    const volatile uint8* byte = reinterpret_cast<const volatile uint8*>(base + address);
    for (; count != 0 && (reinterpret_cast<uint32>(byte) & 3u) != 0; --count)
        crc = loader::crc32Update(crc, *byte++);
    const volatile uint32* word = reinterpret_cast<const volatile uint32*>(byte);
    static_assert(ErasedChunk::BYTES == 64, "one erased chunk is the 16 words below");
    for (; count >= 64; count -= 64, word += 16) {
        // What the UART receives meanwhile goes to the ring, well before its FIFO fills.
        agentUartService();
        if (sixteenErased(word)) {
            const uint32(&e)[4][256] = erasedChunk.entry;
            crc = e[0][crc & 0xFFu] ^ e[1][(crc >> 8) & 0xFFu] ^ e[2][(crc >> 16) & 0xFFu] ^
                  e[3][crc >> 24] ^ erasedChunk.fromZero;
        } else {
            crc = sumSixteenWords(word, crc);
        }
    }
    const uint32(&t)[4][256] = crc32Slices.entry;
    for (; count >= 4; count -= 4) {
        crc ^= *word++;  // four bytes, lowest address in the low byte
        crc = t[3][crc & 0xFFu] ^ t[2][(crc >> 8) & 0xFFu] ^ t[1][(crc >> 16) & 0xFFu] ^
              t[0][crc >> 24];
    }
    byte = reinterpret_cast<const volatile uint8*>(word);
    for (; count != 0; --count) crc = loader::crc32Update(crc, *byte++);
    return crc;
}

// Joins the CRC-32 k of a whole sector to the running register before it.
constexpr loader::Crc32Shift sectorShift(loader::SECTOR_BYTES);
inline uint32 joinSector(uint32 crc, uint32 k)
{
    return loader::crc32Final(sectorShift(loader::crc32Final(crc)) ^ k);
}

// The CRC-32 of the whole flash sector at `sector`: the remembered one where `reuse` allows,
// else read from the flash and remembered.
uint32 flashSectorSum(uint32 sector, bool reuse)
{
    uint32 crc;
    if (reuse && sectorSumRecall(sector, &crc) != 0) return crc;
    crc = loader::crc32Final(sumMemory(sector, loader::SECTOR_BYTES, loader::CRC32_INITIAL));
    sectorSumRemember(sector, crc);
    return crc;
}

// The end of the sector piece that begins at `at` in a range ending at `end`.
inline uint32 pieceEndOf(uint32 at, uint32 end)
{
    return loader::pieceEndOf(at, end, loader::SECTOR_BYTES);
}

inline bool wholeSector(uint32 at, uint32 pieceEnd)
{
    return at % loader::SECTOR_BYTES == 0 && pieceEnd - at == loader::SECTOR_BYTES;
}

// 'C': CRC-32 of [start, end), a progress record for every CHECKSUM_STEP_BYTES from start while
// more remain, so that each answer comes well within the host's time-out. Whole flash sectors
// are summed on their own and joined (and remembered); with OPT_REUSE_SECTOR_SUMS their
// remembered checksums stand in for reading them. An option with an unknown bit is refused.
void regionChecksum()
{
    const uint32 start = glblCmdAddress;
    const uint32 end = glblSlaveRxDataBuffer[0];
    const uint32 length = end > start ? end - start : 0;
    const uint32 option = glblRxSerialBuffer[1];
    if ((option & 0x80u) != 0 || !insideMemory(glblCmdMemoryType, start, length)) {
        answer(loader::ST_REFUSED);
        return;
    }
    const bool flash = glblCmdMemoryType == 1;
    const bool reuse = flash && (option & loader::OPT_REUSE_SECTOR_SUMS) != 0;
    uint32 crc = loader::CRC32_INITIAL;
    uint32 mark = start + loader::CHECKSUM_STEP_BYTES;
    for (uint32 at = start; at != end && length != 0;) {
        const uint32 pieceEnd = pieceEndOf(at, end);
        if (flash && wholeSector(at, pieceEnd))
            crc = joinSector(crc, flashSectorSum(at, reuse));
        else
            crc = sumMemory(at, pieceEnd - at, crc);
        at = pieceEnd;
        for (; mark - start < length && mark - start <= at - start;
             mark += loader::CHECKSUM_STEP_BYTES) {
            fill4x4GlblSlaveTxDataBuffer(start, end, mark, 0);
            agentSendAnswer(loader::ST_CHECKSUM_PROGRESS, 0, 1);
        }
    }
    glblSlaveTxDataBuffer[0] = loader::crc32Final(crc);
    glblRspDataWidth = 4;
    glblRspDataLength = 1;
    agentSendAnswer(loader::ST_CHECKSUM, 0, 1);
}

// 'S': the CRC-32 of each sector piece of [start, end), all in one answer, always read from
// the memory (whole flash sectors are remembered). A range of no piece, of more than
// MAX_SECTOR_CHECKSUMS or outside the memory is refused.
void sectorChecksums()
{
    const uint32 start = glblCmdAddress;
    const uint32 end = glblSlaveRxDataBuffer[0];
    const uint32 pieces = loader::sectorPieces(start, end);
    if (pieces == 0 || pieces > loader::MAX_SECTOR_CHECKSUMS ||
        !insideMemory(glblCmdMemoryType, start, end - start)) {
        answer(loader::ST_REFUSED);
        return;
    }
    const bool flash = glblCmdMemoryType == 1;
    uint32 at = start;
    for (uint32 i = 0; i < pieces; ++i) {
        const uint32 pieceEnd = pieceEndOf(at, end);
        glblSlaveTxDataBuffer[i] =
            flash && wholeSector(at, pieceEnd)
                ? flashSectorSum(at, false)
                : loader::crc32Final(sumMemory(at, pieceEnd - at, loader::CRC32_INITIAL));
        at = pieceEnd;
    }
    glblRspDataWidth = 4;
    glblRspDataLength = pieces;
    agentSendAnswer(loader::ST_SECTOR_CHECKSUMS, 0, 1);
}

#if AGENT_COMPRESSED_WRITE
// The most a 'Z' block inflates to here, and whether stored blocks are known. Built with
// AGENT_SMALL_Z_BLOCKS=1: the 'Z' of the first agents (blocks of 512 bytes, LZ4 blocks only),
// which the host's tests load through.
constexpr uint32 INFLATED_LIMIT =
    AGENT_SMALL_Z_BLOCKS ? loader::SMALL_INFLATED_BYTES : loader::MAX_INFLATED_BYTES;
constexpr uint32 COMPRESSED_LIMIT = AGENT_SMALL_Z_BLOCKS ? 532u : loader::MAX_COMPRESSED_BYTES;
constexpr bool STORED_KNOWN = AGENT_SMALL_Z_BLOCKS == 0;
static_assert(INFLATED_LIMIT <= 4 * GLBL_RX_DATA_BUFFER_WORDS,
              "a block inflates into the received data buffer");

// The 'Z' frame being handled: its compressed bytes (a stored block's go straight into the
// block buffer) and what they inflate to.
uint8 compressedBlock[COMPRESSED_LIMIT];
uint32 compressedBytes;
uint32 inflatedBytes;
bool storedBlock;

void serviceUart() { agentUartService(); }
#endif

}  // namespace

#if !AGENT_COMPRESSED_WRITE
// Built without 'Z': its command byte is refused as any unknown one is, and what follows it
// byte by byte until a handshake.
uint32 agentReadCompressedWrite(uint32* taken)
{
    *taken = 1;
    return 0;
}

void agentCarryOutCompressedWrite(void) {}
#else
uint32 agentReadCompressedWrite(uint32* taken)
{
    uint32 crc = loader::crc16Update(loader::CRC16_INITIAL, loader::CMD_COMPRESSED_WRITE);
    uint32 sum = 0;
    uint32 n = 1;
    uint32 byte = 0;
    // One byte of the frame into the sum and the CRC; false when the line went idle first (a
    // frame cut off is dropped, as any other is).
    auto take = [&]() -> bool {
        byte = agentUartFrameByte();
        if (byte == AGENT_NO_BYTE) return false;
        sum += byte;
        crc = loader::crc16Update(crc, byte);
        ++n;
        return true;
    };
    // Option, address, inflated and compressed lengths.
    uint32 field[9];
    for (uint32 i = 0; i < 9; ++i) {
        if (!take()) return (*taken = n, 0u);
        field[i] = byte;
    }
    const uint32 option = field[0];
    // The checked 'W' echoes the option byte of the frame it answers from here.
    glblRxSerialBuffer[0] = loader::CMD_COMPRESSED_WRITE;
    glblRxSerialBuffer[1] = static_cast<uint8>(option);
    glblCmdMemoryType = loader::optionIsFlash(static_cast<uint8>(option)) ? 1u : 0u;
    glblCmdDataWidth = 4;
    glblCmdAddress = (field[1] << 24) | (field[2] << 16) | (field[3] << 8) | field[4];
    inflatedBytes = (field[5] << 8) | field[6];
    compressedBytes = (field[7] << 8) | field[8];
    storedBlock = STORED_KNOWN && (option & loader::STORED_BLOCK) != 0;
    uint8* const into =
        storedBlock ? reinterpret_cast<uint8*>(glblSlaveRxDataBuffer) : compressedBlock;
    // More than the frame's buffer holds: refused here, its bytes refused one by one after.
    if (compressedBytes > (storedBlock ? INFLATED_LIMIT : COMPRESSED_LIMIT)) {
        *taken = n;
        return 0;
    }
    for (uint32 i = 0; i < compressedBytes; ++i) {
        if (!take()) return (*taken = n, 0u);
        into[i] = static_cast<uint8>(byte);
    }
    const uint32 expected = sum & 0xFFu;
    if (!take()) return (*taken = n, 0u);
    const bool sumHolds = byte == expected;
    for (uint32 k = 0; k < 2; ++k) {
        byte = agentUartFrameByte();
        if (byte == AGENT_NO_BYTE) return (*taken = n, 0u);
        crc = loader::crc16Update(crc, byte);
        ++n;
    }
    *taken = n;
    return sumHolds && crc == 0 ? 1u : 0u;
}

void agentCarryOutCompressedWrite(void)
{
    const uint32 address = glblCmdAddress;
    const bool flash = glblCmdMemoryType == 1;
    const bool sized = (inflatedBytes & 3u) == 0 && inflatedBytes <= INFLATED_LIMIT;
    if (compressedBytes == 0) {
        // No data: the question whether the agent takes blocks of this size. Nothing written.
        if (sized) {
            empty4x4GlblSlaveTxDataBuffer();
            agentSendAnswer(loader::ST_WRITE_VERIFY_PASSED, 0, 1);
        } else {
            fill4x4GlblSlaveTxDataBuffer(address, 0, 0, 0);
            agentSendAnswer(loader::ST_WRITE_VERIFY_FAILED, 0, 1);
        }
        return;
    }
    const uint32 memoryStart = flash ? FLASH_BASE : SRAM_BASE;
    bool refused =
        !sized || (address & 3u) != 0 || !insideMemory(glblCmdMemoryType, address, inflatedBytes);
    if (!refused && storedBlock) {
        refused = compressedBytes != inflatedBytes;  // its bytes are in the block buffer
    } else if (!refused) {
        // Copies may reach back into the memory just before the block (both memories are
        // mapped for reading), never before the memory's start.
        const uint32 before = address - memoryStart;
        const uint32 historyBytes =
            before < loader::MAX_COPY_DISTANCE ? before : loader::MAX_COPY_DISTANCE;
        const uint8* history = reinterpret_cast<const uint8*>(address - historyBytes);
        refused = inflateBlock(compressedBlock, compressedBytes,
                               reinterpret_cast<uint8*>(glblSlaveRxDataBuffer), inflatedBytes,
                               history, historyBytes, serviceUart) != 0;
    }
    if (refused) {
        fill4x4GlblSlaveTxDataBuffer(address, 0, 0, 0);
        agentSendAnswer(loader::ST_WRITE_VERIFY_FAILED, 0, 1);
        return;
    }
    const uint32 words = inflatedBytes / 4;
    const int result = flash ? flashWrite(address, words, 4, 1) : sramWrite(address, words, 4, 1);
    if (result == 0) {
        empty4x4GlblSlaveTxDataBuffer();
        agentSendAnswer(loader::ST_WRITE_VERIFY_PASSED, 1, 1);
    } else {
        agentSendAnswer(loader::ST_WRITE_VERIFY_FAILED, 0, 1);
    }
}
#endif

uint32 agentMemoryCrc32(uint32 address, uint32 count)
{
    return loader::crc32Final(sumMemory(address, count, loader::CRC32_INITIAL));
}

const commandEntry* agentFindExtension(uint32 command)
{
    // Built without the sector patch: its frames are unknown commands, refused by NACK.
    if (!AGENT_SECTOR_PATCH &&
        (command == loader::CMD_PIECE_CHECKSUMS || command == loader::CMD_SECTOR_PATCH))
        return nullptr;
    return loader::findExtensionCommand(static_cast<uint8_t>(command));
}

uint32 agentLineChecked(void) { return lineChecked; }

void agentLineAccepted(void)
{
    lineOnTrial = 0;
    lineRefusedRun = 0;
}

void agentLineRefused(uint32 bytes)
{
    lineRefusedRun += bytes;
    // With a window agreed, the frames behind a refused one are refused as well until the
    // host's handshake comes after them.
    const uint32 allowance = lineChecked != 0 ? loader::windowRefusalAllowance(lineWindowDepth) : 0;
    if (lineOnTrial != 0 || lineRefusedRun >= loader::LINE_RESET_REFUSED_BYTES + allowance)
        returnToStartUp();
}

void agentCarryOutExtension(void)
{
    // 'K' and 'B' carry their parameter in the option position.
    const uint32 parameter = glblRxSerialBuffer[1];
    switch (glblCmdCommand) {
    case loader::CMD_CHECKED_MODE:
        if (parameter != loader::MODE_PLAIN && parameter != loader::MODE_CHECKED) {
            answer(loader::ST_REFUSED);
            return;
        }
        answer(loader::ST_CHECKED_MODE);
        lineChecked = parameter;
        // Frames are kept on the line only while they carry their CRC.
        if (parameter == loader::MODE_PLAIN) lineWindowDepth = 0;
        return;
    case loader::CMD_LINE_SPEED:
        if (loader::baudOfValue(parameter) == 0) {
            answer(loader::ST_REFUSED);
            return;
        }
        answer(loader::ST_LINE_SPEED);
        agentUartSwitchBaud(parameter);
        lineBaudValue = parameter;
        lineOnTrial = 1;
        return;
    case loader::CMD_RECEIVE_DEPTH: {
        if (parameter != loader::WINDOW_OFF && parameter != loader::WINDOW_ON) {
            answer(loader::ST_REFUSED);
            return;
        }
        uint32 depth = agentUartReceiveDepth();
        if (depth > loader::MAX_RECEIVE_DEPTH) depth = loader::MAX_RECEIVE_DEPTH;
        empty4x4GlblSlaveTxDataBuffer();
        glblSlaveTxDataBuffer[0] = depth;
        glblRspDataWidth = 4;
        glblRspDataLength = 1;
        agentSendAnswer(loader::ST_RECEIVE_DEPTH, 0, 1);
        lineWindowDepth = parameter == loader::WINDOW_ON ? depth : 0;
        return;
    }
    case loader::CMD_SECTOR_CHECKSUMS: sectorChecksums(); return;
#if AGENT_SECTOR_PATCH
    case loader::CMD_PIECE_CHECKSUMS: agentPieceChecksums(); return;
    case loader::CMD_SECTOR_PATCH: agentSectorPatch(); return;
#endif
    default: regionChecksum(); return;
    }
}
