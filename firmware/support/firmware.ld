/* Memory map of the firmware images. Code, constants, data and stack all live in the NVM
   block at 0x20000000, so nothing of an image lies in the flash (0x00000000, 16 MiB) or the
   external SRAM (0x10000000, 16 MiB) that the loader writes. */
MEMORY
{
    NVM_CODE (rx)  : ORIGIN = 0x20000000, LENGTH = 256K
    NVM_DATA (rwx) : ORIGIN = 0x20040000, LENGTH = 768K
}

ENTRY(Reset_Handler)

SECTIONS
{
    .text :
    {
        KEEP(*(.vectors))
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
    } > NVM_CODE

    .data :
    {
        . = ALIGN(4);
        __data_start = .;
        *(.data .data.*)
        . = ALIGN(4);
        __data_end = .;
    } > NVM_DATA AT > NVM_CODE
    __data_load = LOADADDR(.data);

    .bss (NOLOAD) :
    {
        . = ALIGN(4);
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        __bss_end = .;
    } > NVM_DATA

    __stack_top = ORIGIN(NVM_DATA) + LENGTH(NVM_DATA);

    /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.init_array*) *(.fini_array*) *(.comment) }
}
