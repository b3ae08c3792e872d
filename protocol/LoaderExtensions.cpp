#include "protocol/LoaderExtensions.h"

const commandEntry loader::extensionCommandArray[EXTENSION_COMMAND_COUNT] = {
    {'K', 0x01, 0x00, 0x00, 0x00}, {'B', 0x01, 0x00, 0x00, 0x00}, {'C', 0x01, 0x01, 0x04, 0x01},
    {'D', 0x01, 0x00, 0x00, 0x00}, {'S', 0x01, 0x01, 0x04, 0x01}, {'Q', 0x01, 0x01, 0x04, 0x01},
    {'P', 0x01, 0x01, 0x04, 0x01},
};

const responseEntry loader::extensionResponseArray[EXTENSION_RESPONSE_COUNT] = {
    {'K', 0x00, 0x00, 0x00}, {'B', 0x00, 0x00, 0x00}, {'c', 0x01, 0x10, 0x01},
    {'C', 0x01, 0x04, 0x01}, {'D', 0x01, 0x04, 0x01}, {'S', 0x01, 0xFF, 0x01},
    {'Q', 0x01, 0xFF, 0x01}, {'P', 0x01, 0x08, 0x01},
};

namespace loader {

const LineSpeed lineSpeeds[LINE_SPEED_COUNT] = {
    {57600, BAUD_VALUE_57600},
    {115200, BAUD_VALUE_115200},
    {230400, BAUD_VALUE_230400},
    {460800, BAUD_VALUE_460800},
};

const commandEntry* findExtensionCommand(uint8_t command)
{
    for (unsigned i = 0; i < EXTENSION_COMMAND_COUNT; ++i)
        if (extensionCommandArray[i].command == command) return &extensionCommandArray[i];
    return nullptr;
}

const responseEntry* findExtensionResponse(uint8_t status)
{
    for (unsigned i = 0; i < EXTENSION_RESPONSE_COUNT; ++i)
        if (extensionResponseArray[i].status == status) return &extensionResponseArray[i];
    return nullptr;
}

bool baudValueOf(uint32_t baud, uint8_t* value)
{
    for (const LineSpeed& s : lineSpeeds)
        if (s.baud == baud) {
            *value = s.value;
            return true;
        }
    return false;
}

uint32_t baudOfValue(uint32_t value)
{
    for (const LineSpeed& s : lineSpeeds)
        if (s.value == value) return s.baud;
    return 0;
}

size_t appendCrc(uint8_t* frame, size_t length)
{
    const uint16_t crc = crc16(frame, length);
    frame[length] = static_cast<uint8_t>(crc >> 8);
    frame[length + 1] = static_cast<uint8_t>(crc);
    return length + CRC_BYTES;
}

bool crcHolds(const uint8_t* bytes, size_t length)
{
    if (length < CRC_BYTES) return false;
    const uint16_t crc = crc16(bytes, length - CRC_BYTES);
    return bytes[length - 2] == static_cast<uint8_t>(crc >> 8) &&
           bytes[length - 1] == static_cast<uint8_t>(crc);
}

size_t buildCheckedFrame(uint8_t* out, uint8_t command, uint8_t option, uint32_t address,
                         const uint8_t* data, uint32_t dataBytes)
{
    return appendCrc(out, buildFrame(out, command, option, address, data, dataBytes));
}

size_t buildCheckedHandshake(uint8_t* out) { return appendCrc(out, buildHandshake(out)); }

size_t buildCheckedWriteBlock(uint8_t* out, bool flash, uint32_t address, const uint8_t* block128)
{
    return appendCrc(out, buildWriteBlock(out, flash, address, block128));
}

size_t buildCheckedEraseRange(uint8_t* out, bool flash, uint32_t start, uint32_t end)
{
    return appendCrc(out, buildEraseRange(out, flash, start, end));
}

size_t buildCheckedModeRequest(uint8_t* out, bool checked)
{
    out[0] = CMD_CHECKED_MODE;
    out[1] = checked ? MODE_CHECKED : MODE_PLAIN;
    return appendCrc(out, 2);
}

size_t buildLineSpeedRequest(uint8_t* out, uint8_t baudValue)
{
    out[0] = CMD_LINE_SPEED;
    out[1] = baudValue;
    return appendCrc(out, 2);
}

namespace {

// 'C', 'S', 'Q' and 'P': command, option, start, end as the one data item, sum, CRC.
size_t buildRangeRequest(uint8_t* out, uint8_t command, bool flash, uint32_t start, uint32_t end,
                         uint8_t extraOption = 0)
{
    out[0] = command;
    out[1] = static_cast<uint8_t>(commandOption(flash, 4, 4) | extraOption);
    putBigEndian32(out + 2, start);
    putBigEndian32(out + 6, end);
    out[10] = checksum(out + 1, 9);
    return appendCrc(out, 11);
}

}  // namespace

size_t buildRegionChecksumRequest(uint8_t* out, bool flash, uint32_t start, uint32_t end,
                                  bool reuseSums)
{
    return buildRangeRequest(out, CMD_REGION_CHECKSUM, flash, start, end,
                             reuseSums ? OPT_REUSE_SECTOR_SUMS : 0);
}

size_t buildSectorChecksumsRequest(uint8_t* out, bool flash, uint32_t start, uint32_t end)
{
    return buildRangeRequest(out, CMD_SECTOR_CHECKSUMS, flash, start, end);
}

size_t buildPieceChecksumsRequest(uint8_t* out, bool flash, uint32_t start, uint32_t end)
{
    return buildRangeRequest(out, CMD_PIECE_CHECKSUMS, flash, start, end);
}

size_t buildSectorPatch(uint8_t* out, uint32_t sector, uint32_t keep)
{
    return buildRangeRequest(out, CMD_SECTOR_PATCH, true, sector, keep);
}

namespace {

size_t buildZFrame(uint8_t* out, uint8_t option, uint32_t address, uint32_t inflatedBytes,
                   const uint8_t* lz4, uint32_t lz4Bytes)
{
    out[0] = CMD_COMPRESSED_WRITE;
    out[1] = option;
    putBigEndian32(out + 2, address);
    out[6] = static_cast<uint8_t>(inflatedBytes >> 8);
    out[7] = static_cast<uint8_t>(inflatedBytes);
    out[8] = static_cast<uint8_t>(lz4Bytes >> 8);
    out[9] = static_cast<uint8_t>(lz4Bytes);
    for (uint32_t i = 0; i < lz4Bytes; ++i) out[10 + i] = lz4[i];
    out[10 + lz4Bytes] = checksum(out + 1, 9 + lz4Bytes);
    return appendCrc(out, 11 + lz4Bytes);
}

}  // namespace

size_t buildCompressedWrite(uint8_t* out, bool flash, uint32_t address, uint32_t inflatedBytes,
                            const uint8_t* lz4, uint32_t lz4Bytes)
{
    return buildZFrame(out, commandOption(flash, 4, 4), address, inflatedBytes, lz4, lz4Bytes);
}

size_t buildStoredWrite(uint8_t* out, bool flash, uint32_t address, const uint8_t* bytes,
                        uint32_t count)
{
    return buildZFrame(out, static_cast<uint8_t>(commandOption(flash, 4, 4) | STORED_BLOCK),
                       address, count, bytes, count);
}

size_t buildReceiveDepthRequest(uint8_t* out, bool window)
{
    out[0] = CMD_RECEIVE_DEPTH;
    out[1] = window ? WINDOW_ON : WINDOW_OFF;
    return appendCrc(out, 2);
}

namespace {

// The rows a frame or answer is read by, and whether it needs checked framing for it.
const commandEntry* commandRow(uint8_t command, bool checked, bool* crc)
{
    *crc = checked;
    if (const commandEntry* row = findCommand(command)) return row;
    *crc = true;
    return findExtensionCommand(command);
}

const responseEntry* responseRow(uint8_t status)
{
    if (const responseEntry* row = findResponse(status)) return row;
    return findExtensionResponse(status);
}

}  // namespace

DecodeResult decodeFramed(const uint8_t* bytes, size_t count, bool checked, DecodedFrame* out)
{
    if (count == 0) return DECODE_INCOMPLETE;
    bool crc = false;
    const commandEntry* row = commandRow(bytes[0], checked, &crc);
    if (!row) return DECODE_REJECTED;
    bool sumHolds = true;
    const DecodeResult fields = decodeFrameFields(row, bytes, count, out, &sumHolds);
    if (fields != DECODE_OK) return fields;
    size_t n = out->length;
    if (crc) {
        if (count < n + CRC_BYTES) return DECODE_INCOMPLETE;
        n += CRC_BYTES;
        if (!crcHolds(bytes, n)) return DECODE_REJECTED;
    }
    if (!sumHolds) return DECODE_REJECTED;
    out->length = n;
    return DECODE_OK;
}

size_t buildWriteEcho(uint8_t* out, uint8_t frameOption, uint32_t address)
{
    out[0] = ACK;
    out[1] = ST_WRITE_VERIFY_PASSED;
    out[2] = frameOption;
    putBigEndian32(out + 3, address);
    return appendCrc(out, 2 + WRITE_ECHO_BYTES);
}

size_t buildFramedAnswer(uint8_t* out, bool checked, uint8_t status, uint32_t itemCount,
                         uint32_t width, uint32_t outcomeBits, const uint32_t* items)
{
    if (checked && status == ST_WRITE_VERIFY_PASSED)
        return buildWriteEcho(out, items ? static_cast<uint8_t>(items[0]) : 0,
                              items ? items[1] : 0);
    size_t n = 0;
    out[n++] = ACK;
    out[n++] = status;
    const responseEntry* row = responseRow(status);
    if (row) {
        if (row->hasOption != 0) out[n++] = answerOption(itemCount, width, outcomeBits);
        if (row->dataSize != 0) {
            const uint32_t w = width == 1 ? 1 : (width == 2 ? 2 : 4);
            for (uint32_t j = 0; j < itemCount && (j + 1) * w <= MAX_DATA_BYTES; ++j) {
                putItem(out + n, items[j], w);
                n += w;
            }
        }
        if (row->hasChecksum != 0) {
            out[n] = checksum(out + 2, n - 2);
            ++n;
        }
    }
    const bool crc = checked || findExtensionResponse(status) != nullptr;
    return crc ? appendCrc(out, n) : n;
}

size_t answerLength(uint8_t status, bool checked, uint32_t readDataBytes)
{
    if (status == NACK) return 1;
    const responseEntry* row = responseRow(status);
    if (!row) return 0;
    if (checked && status == ST_WRITE_VERIFY_PASSED) return 2 + WRITE_ECHO_BYTES + CRC_BYTES;
    size_t n = 2;
    if (row->hasOption != 0) ++n;
    if (row->dataSize == 0xFF)
        n += readDataBytes;
    else
        n += row->dataSize;
    if (row->hasChecksum != 0) ++n;
    if (checked || findExtensionResponse(status) != nullptr) n += CRC_BYTES;
    return n;
}

DecodeResult decodeAnswer(const uint8_t* bytes, size_t count, bool checked, uint32_t readDataBytes,
                          DecodedAnswer* out)
{
    if (count == 0) return DECODE_INCOMPLETE;
    out->option = 0;
    out->itemCount = 0;
    out->width = 0;
    if (bytes[0] == NACK) {
        out->status = NACK;
        out->length = 1;
        return DECODE_OK;
    }
    if (bytes[0] != ACK) return DECODE_REJECTED;
    if (count < 2) return DECODE_INCOMPLETE;
    out->status = bytes[1];
    const responseEntry* row = responseRow(bytes[1]);
    if (!row) return DECODE_REJECTED;
    const size_t length = answerLength(bytes[1], checked, readDataBytes);
    if (count < length) return DECODE_INCOMPLETE;
    const bool crc = checked || findExtensionResponse(bytes[1]) != nullptr;
    if (crc && !crcHolds(bytes, length)) return DECODE_REJECTED;
    if (checked && bytes[1] == ST_WRITE_VERIFY_PASSED) {
        out->option = bytes[2];
        out->width = 4;
        out->itemCount = 2;
        out->items[0] = bytes[2];
        out->items[1] = getBigEndian32(bytes + 3);
        out->length = length;
        return DECODE_OK;
    }
    const size_t body = crc ? length - CRC_BYTES : length;
    if (row->hasChecksum != 0 && checksum(bytes + 2, body - 3) != bytes[body - 1])
        return DECODE_REJECTED;
    if (row->hasOption != 0) {
        out->option = bytes[2];
        out->width = optionDataWidth(out->option);
        const size_t dataBytes = body - 3 - (row->hasChecksum != 0 ? 1 : 0);
        out->itemCount = static_cast<uint32_t>(dataBytes >> widthShift(out->width));
        for (uint32_t i = 0; i < out->itemCount; ++i)
            out->items[i] = getItem(bytes + 3 + i * out->width, out->width);
    }
    out->length = length;
    return DECODE_OK;
}

}  // namespace loader
