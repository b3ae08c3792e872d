// The command executor: decodes one loader frame with the descriptor tables, carries it out on
// SRAM (memcell) or flash (flash driver), and answers through the byte-stream serial layer.
//
// Choices where the frame format leaves room:
// - A plain read answers N / W items of width W, so the answer carries exactly the N bytes
//   read; its option byte gives the item count (as the records do).
// - A frame whose memory items would be misaligned (address not a multiple of W for 'r', 'w',
//   'R', 'W'; an SRAM erase range whose start is not a multiple of W) is refused without a
//   memory access: reads answer 'v', writes 'x', each with the record (address, 0, 0, 0), and
//   the erase range answers 'F'. The Cortex-M1 would fault on such accesses.
// - An erase range whose end is not above its start answers 'E' at once and erases nothing.
// - Plain read and write of flash at a width other than 4 make no flash access and answer 'r'
//   (with what the transmit data buffer holds) or 'w'.
#include "cmdagent.h"

#include "LoaderProtocol.h"
#include "agentuart.h"
#include "flashdrv.h"
#include "memcell.h"

uint8 glblRxSerialBuffer[GLBL_SERIAL_BUFFER_BYTES];
uint8 glblTxSerialBuffer[GLBL_SERIAL_BUFFER_BYTES];
uint32 glblSlaveRxDataBuffer[GLBL_DATA_BUFFER_WORDS];
uint32 glblSlaveTxDataBuffer[GLBL_DATA_BUFFER_WORDS];
uint32 glblCmdCommand;
uint32 glblCmdMemoryType;
uint32 glblCmdDataLength;
uint32 glblCmdDataWidth;
uint32 glblCmdAddress;
uint32 glblRspDataLength;
uint32 glblRspDataWidth;

void fill4x4GlblSlaveTxDataBuffer(uint32 a, uint32 b, uint32 c, uint32 d) {
    glblSlaveTxDataBuffer[0] = a;
    glblSlaveTxDataBuffer[1] = b;
    glblSlaveTxDataBuffer[2] = c;
    glblSlaveTxDataBuffer[3] = d;
    glblRspDataWidth = 4;
    glblRspDataLength = 4;
}

void empty4x4GlblSlaveTxDataBuffer(void) {
    glblSlaveTxDataBuffer[0] = 0;
    glblSlaveTxDataBuffer[1] = 0;
    glblSlaveTxDataBuffer[2] = 0;
    glblSlaveTxDataBuffer[3] = 0;
    glblRspDataWidth = 0;
    glblRspDataLength = 0;
}

namespace {

const uint32 NO_ERASE = 0xFFFFFFFFu;
const uint32 OUTCOME_VERIFIED = 0x01u;
const uint32 OUTCOME_ERASED = 0x20u;
const uint32 OUTCOME_HANDSHAKE = 0x21u;

struct Outcome {
    uint8 status;
    uint32 bits;
    bool repeat;
};

void sendNack() {
    glblTxSerialBuffer[0] = loader::NACK;
    uart_puts(glblTxSerialBuffer, 1);
}

uint32 itemCount() { return glblCmdDataLength >> loader::widthShift(glblCmdDataWidth); }

bool misaligned() { return (glblCmdAddress & (glblCmdDataWidth - 1)) != 0; }

// Refusal of a memory access the executor does not make: the record (address, 0, 0, 0).
Outcome refuse(uint8 status) {
    fill4x4GlblSlaveTxDataBuffer(glblCmdAddress, 0, 0, 0);
    return {status, 0, false};
}

Outcome plainRead() {
    const bool flash = glblCmdMemoryType == 1;
    if (!(flash && glblCmdDataWidth != 4)) {
        if (misaligned()) return refuse(loader::ST_READ_VERIFY_FAILED);
        if (flash) flashRead(glblCmdAddress, glblCmdDataLength >> 2, 4, 0);
        else sramRead(glblCmdAddress, itemCount(), glblCmdDataWidth, 0);
    }
    glblRspDataWidth = glblCmdDataWidth;
    glblRspDataLength = itemCount();
    return {loader::ST_READ_DATA, 0, false};
}

Outcome plainWrite() {
    const bool flash = glblCmdMemoryType == 1;
    if (flash && glblCmdDataWidth != 4) return {loader::ST_WRITE_DONE, 0, false};
    if (misaligned()) return refuse(loader::ST_WRITE_VERIFY_FAILED);
    if (flash) flashWrite(glblCmdAddress, glblCmdDataLength >> 2, 4, 0);
    else sramWrite(glblCmdAddress, itemCount(), glblCmdDataWidth, 0);
    return {loader::ST_WRITE_DONE, 0, false};
}

// 'R' and 'W': the routine compares and leaves the record of the first difference.
Outcome verified(bool write) {
    const uint8 passed = write ? loader::ST_WRITE_VERIFY_PASSED : loader::ST_READ_VERIFY_PASSED;
    const uint8 failed = write ? loader::ST_WRITE_VERIFY_FAILED : loader::ST_READ_VERIFY_FAILED;
    const bool flash = glblCmdMemoryType == 1;
    if ((flash && glblCmdDataWidth != 4) || misaligned()) return refuse(failed);
    int result;
    if (flash) {
        result = write ? flashWrite(glblCmdAddress, glblCmdDataLength >> 2, 4, 1)
                       : flashRead(glblCmdAddress, glblCmdDataLength >> 2, 4, 1);
    } else {
        result = write ? sramWrite(glblCmdAddress, itemCount(), glblCmdDataWidth, 1)
                       : sramRead(glblCmdAddress, itemCount(), glblCmdDataWidth, 1);
    }
    if (result == 0) return {passed, OUTCOME_VERIFIED, false};
    return {failed, 0, false};
}

Outcome eraseChip() {
    empty4x4GlblSlaveTxDataBuffer();
    if (glblCmdMemoryType == 1 && erase_chip(glblCmdAddress) == 0)
        return {loader::ST_ERASE_COMPLETE, OUTCOME_ERASED, false};
    return {loader::ST_ERASE_FAILED, 0, false};
}

// One step of an erase range; currentEraseAddress is the beginning of the step in progress.
Outcome eraseStep(uint32 &currentEraseAddress) {
    const uint32 start = glblCmdAddress;
    const uint32 end = glblSlaveRxDataBuffer[0];
    const bool flash = glblCmdMemoryType == 1;
    uint32 begin;
    if (currentEraseAddress == NO_ERASE) {
        if (end <= start) {
            empty4x4GlblSlaveTxDataBuffer();
            return {loader::ST_ERASE_COMPLETE, OUTCOME_ERASED, false};
        }
        if (!flash && (start & (glblCmdDataWidth - 1)) != 0) {
            empty4x4GlblSlaveTxDataBuffer();
            return {loader::ST_ERASE_FAILED, 0, false};
        }
        begin = start;
        currentEraseAddress = start;
        fill4x4GlblSlaveTxDataBuffer(start, end, start, 0);
    } else {
        begin = currentEraseAddress + loader::ERASE_STEP_BYTES;
        // A begin that wrapped past the top of the address space has also passed the end.
        if (begin >= end || begin < currentEraseAddress) {
            empty4x4GlblSlaveTxDataBuffer();
            currentEraseAddress = NO_ERASE;
            return {loader::ST_ERASE_COMPLETE, OUTCOME_ERASED, false};
        }
        currentEraseAddress = begin;
        fill4x4GlblSlaveTxDataBuffer(glblCmdAddress, end, begin, 0);
    }
    int result;
    if (flash) {
        result = erase_sector(begin, end);
    } else {
        uint32 bytes = end - begin > loader::ERASE_STEP_BYTES ? loader::ERASE_STEP_BYTES : end - begin;
        result = sramErase(begin, bytes >> loader::widthShift(glblCmdDataWidth), glblCmdDataWidth);
    }
    if (result != 0) {
        currentEraseAddress = NO_ERASE;
        empty4x4GlblSlaveTxDataBuffer();
        return {loader::ST_ERASE_FAILED, 0, false};
    }
    if (glblSlaveTxDataBuffer[2] < glblSlaveTxDataBuffer[1])
        return {loader::ST_ERASE_PROGRESS, OUTCOME_ERASED, true};
    return {loader::ST_ERASE_COMPLETE, OUTCOME_ERASED, false};
}

Outcome carryOut(uint32 &currentEraseAddress) {
    switch (glblCmdCommand) {
    case loader::CMD_ERASE_CHIP: return eraseChip();
    case loader::CMD_READ: return plainRead();
    case loader::CMD_WRITE: return plainWrite();
    case loader::CMD_READ_VERIFY: return verified(false);
    case loader::CMD_WRITE_VERIFY: return verified(true);
    case loader::CMD_ERASE_RANGE: return eraseStep(currentEraseAddress);
    default:
        empty4x4GlblSlaveTxDataBuffer();
        return {loader::ST_HANDSHAKE, OUTCOME_HANDSHAKE, false};
    }
}

void sendAnswer(const Outcome &outcome) {
    uint32 pos = 0;
    glblTxSerialBuffer[pos++] = loader::ACK;
    glblTxSerialBuffer[pos++] = outcome.status;
    const responseEntry *entry = loader::findResponse(outcome.status);
    if (entry != nullptr) {
        if (entry->hasOption != 0)
            glblTxSerialBuffer[pos++] = static_cast<uint8>(
                (loader::lengthCodeOfCount(glblRspDataLength) << 2) | (outcome.bits & 0x20u) |
                loader::answerWidthCode(glblRspDataWidth));
        if (entry->dataSize != 0) {
            for (uint32 j = 0; j < glblRspDataLength; ++j)
                for (uint32 k = glblRspDataWidth; k > 0; --k)
                    glblTxSerialBuffer[pos++] =
                        static_cast<uint8>(glblSlaveTxDataBuffer[j] >> (8 * (k - 1)));
        }
        if (entry->hasChecksum != 0) {
            uint32 sum = 0;
            for (uint32 i = 2; i < pos; ++i) sum += glblTxSerialBuffer[i];
            glblTxSerialBuffer[pos++] = static_cast<uint8>(sum);
        }
    }
    uart_puts(glblTxSerialBuffer, pos);
}

// Takes the rest of a frame whose command byte matched entry; false when its checksum differs.
bool readFrame(const commandEntry &entry) {
    uint32 pos = 1;
    if (entry.hasOption == 0x01) {
        uint32 option = uart_getchar();
        glblRxSerialBuffer[pos++] = static_cast<uint8>(option);
        glblCmdMemoryType = loader::optionIsFlash(static_cast<uint8>(option)) ? 1u : 0u;
        glblCmdDataLength = loader::optionDataLength(static_cast<uint8>(option));
        glblCmdDataWidth = loader::optionDataWidth(static_cast<uint8>(option));
    }
    if (entry.hasAddress == 0x01) {
        uint32 address = 0;
        for (int i = 0; i < 4; ++i) {
            uint32 byte = uart_getchar();
            glblRxSerialBuffer[pos++] = static_cast<uint8>(byte);
            address = (address << 8) | byte;
        }
        glblCmdAddress = address;
    }
    if (entry.dataSize != 0) {
        const uint32 first = pos;
        for (uint32 i = 0; i < glblCmdDataLength; ++i)
            glblRxSerialBuffer[pos++] = static_cast<uint8>(uart_getchar());
        const uint32 count = itemCount();
        const uint32 mask = glblCmdDataWidth == 1 ? 0xFFu : (glblCmdDataWidth == 2 ? 0xFFFFu : 0xFFFFFFFFu);
        for (uint32 j = 0; j < count; ++j) {
            uint32 item = 0;
            for (uint32 k = 0; k < glblCmdDataWidth; ++k)
                item = (item << 8) | glblRxSerialBuffer[first + j * glblCmdDataWidth + k];
            glblSlaveRxDataBuffer[j] = item & mask;
        }
    }
    if (entry.hasChecksum == 0x01) {
        glblRxSerialBuffer[pos] = static_cast<uint8>(uart_getchar());
        uint32 sum = 0;
        for (uint32 i = 1; i < pos; ++i) sum += glblRxSerialBuffer[i];
        if (static_cast<uint8>(sum) != glblRxSerialBuffer[pos]) return false;
    }
    return true;
}

}  // namespace

void executeSlaveResponse(void) {
    static uint32 modeNormal = 1;
    static uint32 currentEraseAddress = NO_ERASE;

    const uint32 first = uart_getchar();
    glblCmdDataWidth = 0;
    glblCmdDataLength = 0;
    glblCmdMemoryType = 0;
    glblCmdCommand = 0;
    glblCmdAddress = 0;

    if (modeNormal == 0) {
        if (first != loader::CMD_HANDSHAKE) {
            sendNack();
            return;
        }
    } else {
        const commandEntry *entry = loader::findCommand(static_cast<uint8_t>(first));
        if (entry == nullptr) {
            modeNormal = 0;
            sendNack();
            return;
        }
        glblCmdCommand = first;
        glblRxSerialBuffer[0] = static_cast<uint8>(first);
        if (!readFrame(*entry)) {
            modeNormal = 0;
            sendNack();
            return;
        }
    }
    modeNormal = 1;

    Outcome outcome;
    do {
        outcome = carryOut(currentEraseAddress);
        sendAnswer(outcome);
    } while (outcome.repeat);
}
