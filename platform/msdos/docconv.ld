/* DOCCONV.COM: one tiny-model image loaded at offset 100h of its segment,
   right after the Program Segment Prefix. The start-up code comes first; the
   zero-initialised data and the stack follow the image in memory but take
   no room in the file. Everything must end below 64 KiB. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

StackReserve = 4096;
PspCommandTail = 0x80;

SECTIONS
{
  . = 0x100;
  .text : {
    *(.text.start)
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  /* Constructors would never run: the start-up code calls none. */
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  __image_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    __bss_end = .;
  }
  . = ALIGN(16);
  . += StackReserve;
  __stack_top = .;
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}

ASSERT(SIZEOF(.init_array) == 0, "DOCCONV.COM cannot run static constructors")
ASSERT(__stack_top < 0x10000, "DOCCONV.COM with its data and stack does not fit in 64 KiB")
