#include "protocol/LoaderProtocol.h"

const commandEntry commandArray[COMMAND_COUNT] = {
    {'r', 0x01, 0x01, 0x00, 0x01}, {'w', 0x01, 0x01, 0xFF, 0x01}, {'R', 0x01, 0x01, 0xFF, 0x01},
    {'W', 0x01, 0x01, 0xFF, 0x01}, {'e', 0x01, 0x01, 0x04, 0x01}, {'E', 0x01, 0x01, 0x00, 0x01},
    {'H', 0x00, 0x00, 0x00, 0x00},
};

const responseEntry responseArray[RESPONSE_COUNT] = {
    {'r', 0x01, 0xFF, 0x01}, {'w', 0x00, 0x00, 0x00}, {'R', 0x00, 0x00, 0x00},
    {'W', 0x00, 0x00, 0x00}, {'v', 0x01, 0x10, 0x01}, {'x', 0x01, 0x10, 0x01},
    {'e', 0x01, 0x10, 0x01}, {'E', 0x00, 0x00, 0x00}, {'F', 0x00, 0x00, 0x00},
    {'H', 0x00, 0x00, 0x00},
};

namespace loader {

const commandEntry* findCommand(uint8_t command)
{
    for (unsigned i = 0; i < COMMAND_COUNT; ++i)
        if (commandArray[i].command == command) return &commandArray[i];
    return nullptr;
}

const responseEntry* findResponse(uint8_t status)
{
    for (unsigned i = 0; i < RESPONSE_COUNT; ++i)
        if (responseArray[i].status == status) return &responseArray[i];
    return nullptr;
}

uint8_t lengthCodeOfBytes(uint32_t bytes)
{
    uint8_t code = 0;
    while (code < 7 && (1u << code) < bytes) ++code;
    return code;
}

uint8_t commandOption(bool flash, uint32_t dataBytes, uint32_t width)
{
    return static_cast<uint8_t>((flash ? OPT_FLASH : 0) | (lengthCodeOfBytes(dataBytes) << 2) |
                                answerWidthCode(width));
}

uint8_t lengthCodeOfCount(uint32_t count)
{
    for (uint8_t code = 0; code < 7; ++code)
        if (count == (1u << code)) return code;
    return 7;
}

uint8_t answerWidthCode(uint32_t width) { return width == 1 ? 0 : (width == 2 ? 1 : 2); }

uint8_t answerOption(uint32_t itemCount, uint32_t width, uint32_t outcomeBits)
{
    return static_cast<uint8_t>((lengthCodeOfCount(itemCount) << 2) | (outcomeBits & 0x20) |
                                answerWidthCode(width));
}

uint8_t checksum(const uint8_t* bytes, size_t count)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<uint8_t>(sum);
}

uint32_t getItem(const uint8_t* in, uint32_t width)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < width; ++i) value = (value << 8) | in[i];
    return value;
}

void putItem(uint8_t* out, uint32_t value, uint32_t width)
{
    for (uint32_t i = 0; i < width; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

size_t buildHandshake(uint8_t* out)
{
    out[0] = CMD_HANDSHAKE;
    return HANDSHAKE_FRAME_BYTES;
}

size_t buildEraseRange(uint8_t* out, bool flash, uint32_t start, uint32_t end)
{
    uint8_t data[4];
    putBigEndian32(data, end);
    return buildFrame(out, CMD_ERASE_RANGE, commandOption(flash, 4, 4), start, data, 4);
}

void reorderWords(const uint8_t* block, uint8_t* payload, size_t count)
{
    for (size_t i = 0; i < count; ++i) payload[4 * (i / 4) + 3 - (i % 4)] = block[i];
}

size_t buildWriteBlock(uint8_t* out, bool flash, uint32_t address, const uint8_t* block128)
{
    out[0] = CMD_WRITE_VERIFY;
    out[1] = commandOption(flash, WRITE_BLOCK_BYTES, 4);
    putBigEndian32(out + 2, address);
    reorderWords(block128, out + 6, WRITE_BLOCK_BYTES);
    out[6 + WRITE_BLOCK_BYTES] = checksum(out + 1, 5 + WRITE_BLOCK_BYTES);
    return WRITE_FRAME_BYTES;
}

size_t buildFrame(uint8_t* out, uint8_t command, uint8_t option, uint32_t address,
                  const uint8_t* data, uint32_t dataBytes)
{
    const commandEntry* row = findCommand(command);
    size_t n = 0;
    out[n++] = command;
    if (!row) return n;
    if (row->hasOption == 0x01) out[n++] = option;
    if (row->hasAddress == 0x01) {
        putBigEndian32(out + n, address);
        n += 4;
    }
    if (row->dataSize != 0) {
        if (dataBytes > MAX_DATA_BYTES) dataBytes = MAX_DATA_BYTES;
        for (uint32_t i = 0; i < dataBytes; ++i) out[n++] = data ? data[i] : 0;
    }
    if (row->hasChecksum == 0x01) {
        out[n] = checksum(out + 1, n - 1);
        ++n;
    }
    return n;
}

size_t buildAnswer(uint8_t* out, uint8_t status, uint32_t itemCount, uint32_t width,
                   uint32_t outcomeBits, const uint32_t* items)
{
    size_t n = 0;
    out[n++] = ACK;
    out[n++] = status;
    const responseEntry* row = findResponse(status);
    if (!row) return n;
    if (row->hasOption != 0) out[n++] = answerOption(itemCount, width, outcomeBits);
    if (row->dataSize != 0) {
        uint32_t w = width == 1 ? 1 : (width == 2 ? 2 : 4);
        for (uint32_t j = 0; j < itemCount && (j + 1) * w <= MAX_DATA_BYTES; ++j) {
            putItem(out + n, items[j], w);
            n += w;
        }
    }
    if (row->hasChecksum != 0) {
        out[n] = checksum(out + 2, n - 2);
        ++n;
    }
    return n;
}

DecodeResult decodeFrameFields(const commandEntry* row, const uint8_t* bytes, size_t count,
                               DecodedFrame* out, bool* sumHolds)
{
    out->command = bytes[0];
    out->option = 0;
    out->flash = false;
    out->dataBytes = 0;
    out->width = 1;
    out->address = 0;
    out->itemCount = 0;
    size_t n = 1;
    if (row->hasOption == 0x01) {
        if (count < n + 1) return DECODE_INCOMPLETE;
        out->option = bytes[n++];
        out->flash = optionIsFlash(out->option);
        out->width = optionDataWidth(out->option);
    }
    if (row->hasAddress == 0x01) {
        if (count < n + 4) return DECODE_INCOMPLETE;
        out->address = getBigEndian32(bytes + n);
        n += 4;
    }
    if (row->dataSize != 0) {
        out->dataBytes = optionDataLength(out->option);
        if (count < n + out->dataBytes) return DECODE_INCOMPLETE;
        out->itemCount = out->dataBytes >> widthShift(out->width);
        for (uint32_t i = 0; i < out->itemCount; ++i)
            out->items[i] = getItem(bytes + n + i * out->width, out->width);
        n += out->dataBytes;
    }
    *sumHolds = true;
    if (row->hasChecksum == 0x01) {
        if (count < n + 1) return DECODE_INCOMPLETE;
        *sumHolds = checksum(bytes + 1, n - 1) == bytes[n];
        ++n;
    }
    out->length = n;
    return DECODE_OK;
}

DecodeResult decodeFrame(const uint8_t* bytes, size_t count, DecodedFrame* out)
{
    if (count == 0) return DECODE_INCOMPLETE;
    const commandEntry* row = findCommand(bytes[0]);
    if (!row) return DECODE_REJECTED;
    bool sumHolds = true;
    const DecodeResult r = decodeFrameFields(row, bytes, count, out, &sumHolds);
    if (r != DECODE_OK) return r;
    return sumHolds ? DECODE_OK : DECODE_REJECTED;
}

bool recordChecksumOk(const uint8_t* tail18)
{
    return checksum(tail18, RECORD_TAIL_BYTES - 1) == tail18[RECORD_TAIL_BYTES - 1];
}

}  // namespace loader
