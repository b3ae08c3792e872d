// main of an image that faults on purpose, for the tests of boardsim's fault report: the loader
// agent now refuses every frame that would reach outside its memories, so this image stores
// to an address where nothing is mapped once the first byte arrives on the UART.
#include "firmware/common/brdDefs.h"
#include "firmware/support/agentuart.h"

#define UNMAPPED_ADDRESS 0x50000000u

int main()
{
    agentUartSetup();
    uart_getchar();
    PUT_UINT32(UNMAPPED_ADDRESS, 1);
    for (;;) {}
}
