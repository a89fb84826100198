/* The layout of PLOVRIX.COM: one segment that DOS loads at offset 100h, the start code first. */
OUTPUT_FORMAT(binary)
ENTRY(_start)
SECTIONS {
  . = 0x100;
  .text : { KEEP(*(.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*))) KEEP(*(.init_array))
    __init_array_end = .;
    *(.data .data.*)
  }
  /* Not in the file: the start code clears it. */
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.* COMMON) __bss_end = .; }
  __image_end = .;
  /* The program segment prefix that DOS puts before the program. */
  dos_psp = 0;
  /DISCARD/ : { *(.eh_frame*) *(.fini_array*) *(.comment) *(.note*) }
}
