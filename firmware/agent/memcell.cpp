// Widths other than 1 and 2 are handled as 4, the way the option byte's width code 3 is.
// Word items, the width of every load block, have loops of their own that copy and compare
// four words a pass (wordloops.h): they are the agent's work after each block's last byte.
#include "firmware/agent/memcell.h"

#include "firmware/agent/cmdagent.h"
#include "firmware/agent/wordloops.h"
#include "firmware/support/agentuart.h"

namespace {

void storeItem(uint32 address, uint32 width, uint32 value)
{
    if (width == 1)
        PUT_UINT8(address, value);
    else if (width == 2)
        PUT_UINT16(address, value);
    else
        PUT_UINT32(address, value);
}

uint32 loadItem(uint32 address, uint32 width)
{
    if (width == 1) {
        uint8 v;
        GET_UINT8(address, &v);
        return v;
    }
    if (width == 2) {
        uint16 v;
        GET_UINT16(address, &v);
        return v;
    }
    uint32 v;
    GET_UINT32(address, &v);
    return v;
}

int verifyFailure(uint32 width)
{
    return width == 1 ? SRAM_VERIFY_BYTE : (width == 2 ? SRAM_VERIFY_HALFWORD : SRAM_VERIFY_WORD);
}

uint32 stride(uint32 width) { return (width == 1 || width == 2) ? width : 4u; }

// Word items: compares count words from address with glblSlaveRxDataBuffer, copy also puts
// each into glblSlaveTxDataBuffer; the failure record, or an empty record.
int compareWords(uint32 address, uint32 count, bool copy)
{
    volatile uint32* memory = reinterpret_cast<volatile uint32*>(address);
    uint32 value = 0;
    uint32 i;
    if (copy) {
        for (i = 0; i < count; ++i) {
            value = memory[i];
            glblSlaveTxDataBuffer[i] = value;
            if (value != glblSlaveRxDataBuffer[i]) break;
        }
    } else {
        i = firstDifferentWordInPieces(memory, glblSlaveRxDataBuffer, count, &value,
                                       agentUartService);
    }
    if (i < count) {
        fill4x4GlblSlaveTxDataBuffer(address + 4 * i, glblSlaveRxDataBuffer[i], value, 0);
        return SRAM_VERIFY_WORD;
    }
    empty4x4GlblSlaveTxDataBuffer();
    return SRAM_OK;
}

// Compares items 0.. with glblSlaveRxDataBuffer; copy also puts each item read into
// glblSlaveTxDataBuffer. Leaves the failure record, or an empty record when all are equal.
int compareItems(uint32 address, uint32 count, uint32 width, bool copy)
{
    const uint32 step = stride(width);
    if (step == 4) return compareWords(address, count, copy);
    for (uint32 i = 0; i < count; ++i) {
        uint32 itemAddress = address + i * step;
        uint32 value = loadItem(itemAddress, width);
        if (copy) glblSlaveTxDataBuffer[i] = value;
        if (value != glblSlaveRxDataBuffer[i]) {
            fill4x4GlblSlaveTxDataBuffer(itemAddress, glblSlaveRxDataBuffer[i], value, 0);
            return verifyFailure(width);
        }
    }
    empty4x4GlblSlaveTxDataBuffer();
    return SRAM_OK;
}

}  // namespace

int sramErase(uint32 address, uint32 count, uint32 width)
{
    const uint32 step = stride(width);
    // Word stores dominate an erase step, so the common width gets its own tight loops.
    if (step == 4) {
        for (uint32 i = 0; i < count; ++i) PUT_UINT32(address + 4 * i, 0);
        for (uint32 i = 0; i < count; ++i) {
            uint32 v;
            GET_UINT32(address + 4 * i, &v);
            if (v != 0) return SRAM_ERASE_FAILED;
        }
        return SRAM_OK;
    }
    for (uint32 i = 0; i < count; ++i) storeItem(address + i * step, width, 0);
    for (uint32 i = 0; i < count; ++i)
        if (loadItem(address + i * step, width) != 0) return SRAM_ERASE_FAILED;
    return SRAM_OK;
}

int sramRead(uint32 address, uint32 count, uint32 width, uint32 verify)
{
    if (count == 0) {
        if (verify == 1) empty4x4GlblSlaveTxDataBuffer();
        return SRAM_OK;
    }
    if (verify == 1) return compareItems(address, count, width, true);
    const uint32 step = stride(width);
    for (uint32 i = 0; i < count; ++i)
        glblSlaveTxDataBuffer[i] = loadItem(address + i * step, width);
    return SRAM_OK;
}

int sramWrite(uint32 address, uint32 count, uint32 width, uint32 verify)
{
    const uint32 step = stride(width);
    if (step == 4)
        copyWords(reinterpret_cast<volatile uint32*>(address), glblSlaveRxDataBuffer, count);
    else
        for (uint32 i = 0; i < count; ++i)
            storeItem(address + i * step, width, glblSlaveRxDataBuffer[i]);
    if (verify != 1) {
        empty4x4GlblSlaveTxDataBuffer();
        return SRAM_OK;
    }
    return compareItems(address, count, width, false);
}
