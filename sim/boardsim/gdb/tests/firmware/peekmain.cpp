// Test image for boardsim's debugger port: answers each frame 'P' A0 A1 A2 A3 (an address,
// least significant byte first) with the 4 bytes of the word at that address. A frame naming
// an unmapped address makes the firmware fault in readWordAt, called from main.
#include "firmware/support/agentuart.h"

extern "C" __attribute__((noinline)) uint32 readWordAt(uint32 address)
{
    return *reinterpret_cast<volatile uint32*>(address);
}

int main()
{
    agentUartSetup();
    for (;;) {
        if (uart_getchar() != 'P') continue;
        uint32 address = 0;
        for (uint32 i = 0; i < 4; ++i) address |= uart_getchar() << (8 * i);
        const uint32 value = readWordAt(address);
        const uint8 answer[4] = {static_cast<uint8>(value), static_cast<uint8>(value >> 8),
                                 static_cast<uint8>(value >> 16), static_cast<uint8>(value >> 24)};
        uart_puts(answer, 4);
    }
}
