// System definitions shared by every firmware image of the board: fixed-width types, the
// system clock, and the register-access macros. Every access made by a macro is volatile and
// of exactly the width in its name, so a byte register is reached by a byte transfer.
#ifndef BRDDEFS_H
#define BRDDEFS_H

typedef unsigned int uint32;
typedef unsigned short uint16;
typedef unsigned char uint8;

#define SYSCLK        22000000u    // system clock in Hz
#define DONT_CARE     0u           // filler for arguments that do not matter
#define TOP_OF_MEMORY 0x00100000u  // build-wide definition (1 MiB); no routine uses it

#define PUT_UINT32(addr, data) (*(volatile uint32*)(addr) = (uint32)(data))
#define PUT_UINT16(addr, data) (*(volatile uint16*)(addr) = (uint16)(data))
#define PUT_UINT8(addr, data)  (*(volatile uint8*)(addr) = (uint8)(data))

#define GET_UINT32(addr, pData) (*(pData) = *(volatile uint32*)(addr))
#define GET_UINT16(addr, pData) (*(pData) = *(volatile uint16*)(addr))
#define GET_UINT8(addr, pData)  (*(pData) = *(volatile uint8*)(addr))

// Size of the text buffer `str` the VER_ macros format into: the longest text, with two
// eight-digit values ("Verify error! Expected 10000000, Got deadbeef"), is 45 characters and
// its terminating zero.
#define BRD_VERIFY_TEXT_SIZE 46

// Text of a failed verification, "Verify error! Expected %x, Got %x" with both values in
// lower-case hexadecimal without leading zeros. str must hold BRD_VERIFY_TEXT_SIZE characters.
static inline void brdFormatVerifyError(char* str, uint32 expVal, uint32 value)
{
    const char* prefix = "Verify error! Expected ";
    const char* middle = ", Got ";
    const uint32 values[2] = {expVal, value};
    const char* texts[2] = {prefix, middle};
    char* out = str;
    for (int part = 0; part < 2; ++part) {
        for (const char* t = texts[part]; *t; ++t) *out++ = *t;
        int shift = 28;
        while (shift > 0 && ((values[part] >> shift) & 0xFu) == 0) shift -= 4;
        for (; shift >= 0; shift -= 4) *out++ = "0123456789abcdef"[(values[part] >> shift) & 0xFu];
    }
    *out = 0;
}

// Load as GET_; on a difference, report it on the UART through the text form of uart_puts
// (serport), formatted into the caller's buffer `str` (char str[BRD_VERIFY_TEXT_SIZE]).
#define VER_UINT32(addr, pData, expVal) VER_UINTN_(GET_UINT32, addr, pData, expVal)
#define VER_UINT16(addr, pData, expVal) VER_UINTN_(GET_UINT16, addr, pData, expVal)
#define VER_UINT8(addr, pData, expVal)  VER_UINTN_(GET_UINT8, addr, pData, expVal)
#define VER_UINTN_(get, addr, pData, expVal)                                                       \
    do {                                                                                           \
        get(addr, pData);                                                                          \
        if ((uint32)(*(pData)) != (uint32)(expVal)) {                                              \
            brdFormatVerifyError(str, (uint32)(expVal), (uint32)(*(pData)));                       \
            uart_puts(UARTA_BASE, str);                                                            \
        }                                                                                          \
    } while (0)

#endif
