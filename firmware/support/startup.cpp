// Start-up of every firmware image: the vector table (initial stack pointer and handlers),
// and the reset handler that copies initialised data, clears zero-initialised data and calls
// main. The images have no static constructors, so nothing else runs before main.
#include "firmware/common/brdDefs.h"

extern "C" {
extern uint32 __stack_top;
extern uint32 __data_load;
extern uint32 __data_start;
extern uint32 __data_end;
extern uint32 __bss_start;
extern uint32 __bss_end;

int main();

void Reset_Handler(void);
// A fault or an unexpected interrupt parks the core here.
void Default_Handler(void)
{
    for (;;) {}
}
void NMI_Handler(void) __attribute__((weak, alias("Default_Handler")));
void HardFault_Handler(void) __attribute__((weak, alias("Default_Handler")));
void SVC_Handler(void) __attribute__((weak, alias("Default_Handler")));
void PendSV_Handler(void) __attribute__((weak, alias("Default_Handler")));
void SysTick_Handler(void) __attribute__((weak, alias("Default_Handler")));
// Interrupt line 0, the board's interrupt controller; an image may define its own.
void IRQ_Handler(void) __attribute__((weak, alias("Default_Handler")));

void Reset_Handler(void)
{
    uint32* src = &__data_load;
    for (uint32* dst = &__data_start; dst < &__data_end;) *dst++ = *src++;
    for (uint32* dst = &__bss_start; dst < &__bss_end;) *dst++ = 0;
    main();
    for (;;) {}
}
}

typedef void (*VectorEntry)(void);

// Cortex-M1 exceptions 0 to 15, then interrupt line 0.
__attribute__((section(".vectors"), used)) const VectorEntry vectorTable[17] = {
    reinterpret_cast<VectorEntry>(&__stack_top),
    Reset_Handler,
    NMI_Handler,
    HardFault_Handler,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    SVC_Handler,
    nullptr,
    nullptr,
    PendSV_Handler,
    SysTick_Handler,
    IRQ_Handler,
};
