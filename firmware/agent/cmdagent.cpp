// The command executor: decodes one loader frame with the descriptor tables, carries it out on
// SRAM (memcell) or flash (flash driver), and answers through the byte-stream serial layer.
//
// Built twice: with AGENT_EXTENSIONS=1 it also knows the extension frames and checked framing
// (agentext, LoaderExtensions.h); with AGENT_EXTENSIONS=0 it is the agent of the plain
// frames alone, which answers every other command character with NACK.
//
// A frame is taken apart while its bytes arrive (fields, items, the running sum and CRC), so
// that little work is left once its last byte is in: that work delays every block of a load.
//
// In checked framing the answer 'W' carries the option byte and address of the frame it
// carried out, so that the host sees where a block went.
//
// Choices where the frame format leaves room:
// - A plain read answers N / W items of width W, so the answer carries exactly the N bytes
//   read; its option byte gives the item count (as the records do).
// - A frame whose memory items would be misaligned (address not a multiple of W for 'r', 'w',
//   'R', 'W'; an SRAM erase range whose start is not a multiple of W), or would lie outside
//   the memory the frame names (memguard.h), is refused without a memory access: reads answer
//   'v', writes 'x', each with the record (address, 0, 0, 0), and the erase range answers 'F'.
// - An erase range whose end is not above its start answers 'E' at once and erases nothing.
// - Plain read and write of flash at a width other than 4 make no flash access and answer 'r'
//   (with what the transmit data buffer holds) or 'w'.
#include "firmware/agent/cmdagent.h"

#include "firmware/agent/memcell.h"
#include "firmware/agent/memguard.h"
#include "firmware/support/agentuart.h"
#include "firmware/support/flashdrv.h"
#include "protocol/LoaderProtocol.h"

#if !defined(AGENT_EXTENSIONS)
#error "AGENT_EXTENSIONS must be 0 or 1"
#endif
#if AGENT_EXTENSIONS
#include "firmware/agent/agentext.h"
#include "protocol/LoaderExtensions.h"
#endif

uint8 glblRxSerialBuffer[GLBL_SERIAL_BUFFER_BYTES];
uint8 glblTxSerialBuffer[GLBL_SERIAL_BUFFER_BYTES];
uint32 glblSlaveRxDataBuffer[GLBL_RX_DATA_BUFFER_WORDS];
uint32 glblSlaveTxDataBuffer[GLBL_DATA_BUFFER_WORDS];
uint32 glblCmdCommand;
uint32 glblCmdMemoryType;
uint32 glblCmdDataLength;
uint32 glblCmdDataWidth;
uint32 glblCmdAddress;
uint32 glblRspDataLength;
uint32 glblRspDataWidth;

void fill4x4GlblSlaveTxDataBuffer(uint32 a, uint32 b, uint32 c, uint32 d)
{
    glblSlaveTxDataBuffer[0] = a;
    glblSlaveTxDataBuffer[1] = b;
    glblSlaveTxDataBuffer[2] = c;
    glblSlaveTxDataBuffer[3] = d;
    glblRspDataWidth = 4;
    glblRspDataLength = 4;
}

void empty4x4GlblSlaveTxDataBuffer(void)
{
    glblSlaveTxDataBuffer[0] = 0;
    glblSlaveTxDataBuffer[1] = 0;
    glblSlaveTxDataBuffer[2] = 0;
    glblSlaveTxDataBuffer[3] = 0;
    glblRspDataWidth = 0;
    glblRspDataLength = 0;
}

namespace {

constexpr bool kExtensions = AGENT_EXTENSIONS != 0;

const uint32 NO_ERASE = 0xFFFFFFFFu;
const uint32 OUTCOME_VERIFIED = 0x01u;
const uint32 OUTCOME_ERASED = 0x20u;
const uint32 OUTCOME_HANDSHAKE = 0x21u;

// What a command came to: the status character, the outcome bits (bit 0 verification passed,
// bit 5 erase succeeded) and whether the command is to be carried out again, in one word.
typedef uint32 Outcome;
constexpr Outcome outcome(uint32 status, uint32 bits = 0, bool repeat = false)
{
    return status | (bits << 8) | (repeat ? 0x10000u : 0u);
}
constexpr uint32 statusOf(Outcome o) { return o & 0xFFu; }
constexpr uint32 bitsOf(Outcome o) { return (o >> 8) & 0xFFu; }
constexpr bool repeats(Outcome o) { return (o & 0x10000u) != 0; }

// Decoded once, while the frame's data bytes still arrive: its item count N / W, and whether
// its items may be touched (aligned, and inside the memory the frame names).
uint32 cmdItemCount;
bool cmdItemsReachable;

// Checked framing: the CRC-16 register over the bytes taken so far.
inline uint32 crcStep(uint32 crc, uint32 byte)
{
#if AGENT_EXTENSIONS
    return loader::crc16Update(crc, byte);
#else
    (void)byte;
    return crc;
#endif
}

#if AGENT_EXTENSIONS
// The CRC-16 register after an answer's first byte, the acknowledgement.
constexpr uint32 kCrcAfterAck =
    ((0xFFFFu << 8) ^ loader::Crc16Table().entry[(0xFFFFu >> 8) ^ loader::ACK]) & 0xFFFFu;
#else
constexpr uint32 kCrcAfterAck = 0;
#endif

// Sends the NACK for `bytes` refused bytes.
void refuse(uint32 bytes)
{
    glblTxSerialBuffer[0] = loader::NACK;
    uart_puts(glblTxSerialBuffer, 1);
#if AGENT_EXTENSIONS
    agentLineRefused(bytes);
#else
    (void)bytes;
#endif
}

bool misaligned() { return (glblCmdAddress & (glblCmdDataWidth - 1)) != 0; }

// The items of the frame may not be touched: misaligned, or outside the memory named.
inline bool outOfReach() { return !cmdItemsReachable; }

// Refusal of a memory access the executor does not make: the record (address, 0, 0, 0).
Outcome refusal(uint8 status)
{
    fill4x4GlblSlaveTxDataBuffer(glblCmdAddress, 0, 0, 0);
    return outcome(status);
}

Outcome plainRead()
{
    const bool flash = glblCmdMemoryType == 1;
    if (!(flash && glblCmdDataWidth != 4)) {
        if (outOfReach()) return refusal(loader::ST_READ_VERIFY_FAILED);
        if (flash)
            flashRead(glblCmdAddress, cmdItemCount, 4, 0);
        else
            sramRead(glblCmdAddress, cmdItemCount, glblCmdDataWidth, 0);
    }
    glblRspDataWidth = glblCmdDataWidth;
    glblRspDataLength = cmdItemCount;
    return outcome(loader::ST_READ_DATA);
}

Outcome plainWrite()
{
    const bool flash = glblCmdMemoryType == 1;
    if (flash && glblCmdDataWidth != 4) return outcome(loader::ST_WRITE_DONE);
    if (outOfReach()) return refusal(loader::ST_WRITE_VERIFY_FAILED);
    if (flash)
        flashWrite(glblCmdAddress, cmdItemCount, 4, 0);
    else
        sramWrite(glblCmdAddress, cmdItemCount, glblCmdDataWidth, 0);
    return outcome(loader::ST_WRITE_DONE);
}

// 'R' and 'W': the routine compares and leaves the record of the first difference.
Outcome verified(bool write)
{
    const uint8 passed = write ? loader::ST_WRITE_VERIFY_PASSED : loader::ST_READ_VERIFY_PASSED;
    const uint8 failed = write ? loader::ST_WRITE_VERIFY_FAILED : loader::ST_READ_VERIFY_FAILED;
    const bool flash = glblCmdMemoryType == 1;
    if ((flash && glblCmdDataWidth != 4) || outOfReach()) return refusal(failed);
    int result;
    if (flash) {
        result = write ? flashWrite(glblCmdAddress, cmdItemCount, 4, 1)
                       : flashRead(glblCmdAddress, cmdItemCount, 4, 1);
    } else {
        result = write ? sramWrite(glblCmdAddress, cmdItemCount, glblCmdDataWidth, 1)
                       : sramRead(glblCmdAddress, cmdItemCount, glblCmdDataWidth, 1);
    }
    if (result == 0) return outcome(passed, OUTCOME_VERIFIED);
    return outcome(failed);
}

Outcome eraseChip()
{
    empty4x4GlblSlaveTxDataBuffer();
    if (glblCmdMemoryType == 1 && erase_chip(glblCmdAddress) == 0)
        return outcome(loader::ST_ERASE_COMPLETE, OUTCOME_ERASED);
    return outcome(loader::ST_ERASE_FAILED);
}

// The SRAM part of an erase step. With a receive ring, in pieces short enough that the
// UART's FIFO cannot fill between them, so that what the host keeps on the line meanwhile is
// not lost.
int eraseSram(uint32 begin, uint32 items, uint32 width)
{
#if AGENT_EXTENSIONS
    const uint32 PIECE_ITEMS = 64;
    const uint32 shift = loader::widthShift(width);
    for (uint32 done = 0; done < items;) {
        const uint32 n = items - done > PIECE_ITEMS ? PIECE_ITEMS : items - done;
        const int result = sramErase(begin + (done << shift), n, width);
        if (result != 0) return result;
        done += n;
        agentUartService();
    }
    return 0;
#else
    return sramErase(begin, items, width);
#endif
}

// One step of an erase range; currentEraseAddress is the beginning of the step in progress.
Outcome eraseStep(uint32& currentEraseAddress)
{
    const uint32 start = glblCmdAddress;
    const uint32 end = glblSlaveRxDataBuffer[0];
    const bool flash = glblCmdMemoryType == 1;
    uint32 begin;
    if (currentEraseAddress == NO_ERASE) {
        if (end <= start) {
            empty4x4GlblSlaveTxDataBuffer();
            return outcome(loader::ST_ERASE_COMPLETE, OUTCOME_ERASED);
        }
        if ((!flash && misaligned()) || !insideMemory(glblCmdMemoryType, start, end - start)) {
            empty4x4GlblSlaveTxDataBuffer();
            return outcome(loader::ST_ERASE_FAILED);
        }
        begin = start;
        currentEraseAddress = start;
        fill4x4GlblSlaveTxDataBuffer(start, end, start, 0);
    } else {
        begin = currentEraseAddress + loader::ERASE_STEP_BYTES;
        if (begin >= end) {
            empty4x4GlblSlaveTxDataBuffer();
            currentEraseAddress = NO_ERASE;
            return outcome(loader::ST_ERASE_COMPLETE, OUTCOME_ERASED);
        }
        currentEraseAddress = begin;
        fill4x4GlblSlaveTxDataBuffer(glblCmdAddress, end, begin, 0);
    }
    int result;
    if (flash) {
        result = erase_sector(begin, end);
    } else {
        uint32 bytes =
            end - begin > loader::ERASE_STEP_BYTES ? loader::ERASE_STEP_BYTES : end - begin;
        result = eraseSram(begin, bytes >> loader::widthShift(glblCmdDataWidth), glblCmdDataWidth);
    }
    if (result != 0) {
        currentEraseAddress = NO_ERASE;
        empty4x4GlblSlaveTxDataBuffer();
        return outcome(loader::ST_ERASE_FAILED);
    }
    if (glblSlaveTxDataBuffer[2] < glblSlaveTxDataBuffer[1])
        return outcome(loader::ST_ERASE_PROGRESS, OUTCOME_ERASED, true);
    return outcome(loader::ST_ERASE_COMPLETE, OUTCOME_ERASED);
}

Outcome carryOut(uint32& currentEraseAddress)
{
    switch (glblCmdCommand) {
    case loader::CMD_WRITE_VERIFY: return verified(true);
    case loader::CMD_READ_VERIFY: return verified(false);
    case loader::CMD_ERASE_RANGE: return eraseStep(currentEraseAddress);
    case loader::CMD_ERASE_CHIP: return eraseChip();
    case loader::CMD_READ: return plainRead();
    case loader::CMD_WRITE: return plainWrite();
    default:
        empty4x4GlblSlaveTxDataBuffer();
        return outcome(loader::ST_HANDSHAKE, OUTCOME_HANDSHAKE);
    }
}

const responseEntry* answerRow(uint32 status)
{
    const responseEntry* row = loader::findResponse(static_cast<uint8_t>(status));
#if AGENT_EXTENSIONS
    if (row == nullptr) row = loader::findExtensionResponse(static_cast<uint8_t>(status));
#endif
    return row;
}

// Takes the rest of a frame whose first byte matched entry. Returns whether its checksum (and,
// withCrc, its CRC) holds; `taken` counts the frame's bytes. A frame whose line goes idle
// before its end is dropped at once (false): what comes after the pause is no part of it.
bool readFrame(const commandEntry& entry, uint32 first, bool withCrc, uint32& taken)
{
    uint32 crc = withCrc ? crcStep(0xFFFFu, first) : 0;
    uint32 pos = 1;
    uint32 sum = 0;
    uint32 byte = 0;
    // One byte of the frame, into the copy of the frame, the sum and the CRC; false when the
    // line went idle instead.
    auto take = [&]() -> bool {
        byte = agentUartFrameByte();
        if (byte == AGENT_NO_BYTE) return false;
        glblRxSerialBuffer[pos++] = static_cast<uint8>(byte);
        sum += byte;
        if (withCrc) crc = crcStep(crc, byte);
        return true;
    };
    if (entry.hasOption == 0x01) {
        if (!take()) return (taken = pos, false);
        const uint8 option = static_cast<uint8>(byte);
        glblCmdMemoryType = loader::optionIsFlash(option) ? 1u : 0u;
        glblCmdDataLength = loader::optionDataLength(option);
        glblCmdDataWidth = loader::optionDataWidth(option);
        cmdItemCount = glblCmdDataLength >> loader::widthShift(glblCmdDataWidth);
    }
    if (entry.hasAddress == 0x01) {
        uint32 address = 0;
        for (uint32 k = 4; k != 0; --k) {
            if (!take()) return (taken = pos, false);
            address = (address << 8) | byte;
        }
        glblCmdAddress = address;
        cmdItemsReachable = !misaligned() && insideMemory(glblCmdMemoryType, glblCmdAddress,
                                                          cmdItemCount * glblCmdDataWidth);
    }
    if (entry.dataSize != 0) {
        // Items are formed as their bytes come: W bytes, most significant first.
        const uint32 width = glblCmdDataWidth;
        uint32* word = glblSlaveRxDataBuffer;
        uint32 item = 0, inItem = 0;
        for (uint32 i = glblCmdDataLength; i != 0; --i) {
            if (!take()) return (taken = pos, false);
            item = (item << 8) | byte;
            if (++inItem == width) {
                *word++ = item;
                item = 0;
                inItem = 0;
            }
        }
    }
    bool holds = true;
    if (entry.hasChecksum == 0x01) {
        const uint32 expected = sum & 0xFFu;
        if (!take()) return (taken = pos, false);
        holds = byte == expected;
    }
    taken = pos;
    if (withCrc) {
        // The CRC register over a frame and its own CRC bytes is zero.
        for (uint32 k = 2; k != 0; --k) {
            byte = agentUartFrameByte();
            if (byte == AGENT_NO_BYTE) return false;
            crc = crcStep(crc, byte);
            ++taken;
        }
        holds = holds && crc == 0;
    }
    return holds;
}

}  // namespace

void agentSendAnswer(uint32 status, uint32 outcomeBits, uint32 withCrc)
{
    uint8* out = glblTxSerialBuffer;
    out[0] = loader::ACK;
    out[1] = static_cast<uint8>(status);
    uint32 pos = 2;
    const bool crcToo = kExtensions && withCrc != 0;
    uint32 crc = crcToo ? crcStep(kCrcAfterAck, status) : 0;
    // With the extensions the answer goes out while it is being built, byte by byte as the
    // transmitter takes them: a long answer (a read's 128 bytes) then costs the line nothing
    // for its building, and what the host keeps on the line meanwhile goes to the ring.
    uint32 sent = 0;
    // 'W', the answer to every load block, has neither option, data nor checksum: it needs no
    // look-up in the table.
    const responseEntry* entry =
        status == loader::ST_WRITE_VERIFY_PASSED ? nullptr : answerRow(status);
    if (entry != nullptr && entry->hasOption != 0) {
        const uint32 count = glblRspDataLength, width = glblRspDataWidth;
        uint32 sum = (loader::lengthCodeOfCount(count) << 2) | (outcomeBits & 0x20u) |
                     loader::answerWidthCode(width);
        out[pos++] = static_cast<uint8>(sum);
        if (crcToo) crc = crcStep(crc, sum & 0xFFu);
        if (entry->dataSize != 0) {
            for (uint32 j = 0; j < count; ++j) {
                const uint32 item = glblSlaveTxDataBuffer[j];
                for (uint32 k = width; k > 0; --k) {
                    const uint32 byte = (item >> (8 * (k - 1))) & 0xFFu;
                    out[pos++] = static_cast<uint8>(byte);
                    sum += byte;
                    if (crcToo) crc = crcStep(crc, byte);
                }
                if (kExtensions) sent += agentUartSendSome(out + sent, pos - sent);
            }
        }
        if (entry->hasChecksum != 0) {
            out[pos++] = static_cast<uint8>(sum);
            if (crcToo) crc = crcStep(crc, sum & 0xFFu);
        }
    }
#if AGENT_EXTENSIONS
    if (crcToo && status == loader::ST_WRITE_VERIFY_PASSED) {
        // A checked 'W' echoes what it wrote: the frame's option byte and address.
        out[pos++] = glblRxSerialBuffer[1];
        for (uint32 k = 4; k > 0; --k)
            out[pos++] = static_cast<uint8>(glblCmdAddress >> (8 * (k - 1)));
        for (uint32 i = pos - loader::WRITE_ECHO_BYTES; i < pos; ++i) crc = crcStep(crc, out[i]);
    }
#endif
    if (crcToo) {
        out[pos++] = static_cast<uint8>(crc >> 8);
        out[pos++] = static_cast<uint8>(crc);
    }
    uart_puts(out + sent, pos - sent);
}

void executeSlaveResponse(void)
{
    static uint32 modeNormal = 1;
    static uint32 currentEraseAddress = NO_ERASE;

    const uint32 first = uart_getchar();
    glblCmdDataWidth = 0;
    glblCmdDataLength = 0;
    glblCmdMemoryType = 0;
    glblCmdCommand = 0;
    glblCmdAddress = 0;
    cmdItemCount = 0;
    cmdItemsReachable = false;
#if AGENT_EXTENSIONS
    const bool checked = agentLineChecked() != 0;
#else
    const bool checked = false;
#endif
    bool extension = false;

    if (modeNormal == 0) {
        if (first != loader::CMD_HANDSHAKE) {
            refuse(1);
            return;
        }
        if (checked) {
            // Even while resynchronising, a checked handshake counts only with its CRC.
            uint32 crc = crcStep(0xFFFFu, first);
            uint32 taken = 1;
            for (; taken < 3; ++taken) {
                const uint32 byte = agentUartFrameByte();
                if (byte == AGENT_NO_BYTE) break;
                crc = crcStep(crc, byte);
            }
            if (taken < 3 || crc != 0) {
                refuse(taken);
                return;
            }
        }
    } else {
#if AGENT_EXTENSIONS
        if (first == loader::CMD_COMPRESSED_WRITE) {
            glblCmdCommand = first;
            uint32 taken = 1;
            if (agentReadCompressedWrite(&taken) == 0) {
                modeNormal = 0;
                refuse(taken);
                return;
            }
            modeNormal = 1;
            agentLineAccepted();
            agentCarryOutCompressedWrite();
            return;
        }
#endif
        const commandEntry* entry = loader::findCommand(static_cast<uint8_t>(first));
#if AGENT_EXTENSIONS
        if (entry == nullptr) {
            entry = agentFindExtension(first);
            extension = entry != nullptr;
        }
#endif
        if (entry == nullptr) {
            modeNormal = 0;
            refuse(1);
            return;
        }
        glblCmdCommand = first;
        glblRxSerialBuffer[0] = static_cast<uint8>(first);
        uint32 taken = 1;
        if (!readFrame(*entry, first, checked || extension, taken)) {
            modeNormal = 0;
            refuse(taken);
            return;
        }
    }
    modeNormal = 1;
#if AGENT_EXTENSIONS
    agentLineAccepted();
    if (extension) {
        agentCarryOutExtension();
        return;
    }
#endif

    Outcome done;
    do {
        done = carryOut(currentEraseAddress);
        agentSendAnswer(statusOf(done), bitsOf(done), checked);
    } while (repeats(done));
}
