// Start-up code of DOCCONV.COM, placed first in the image at offset 100h.
// DOS enters a .COM program with CS = DS = ES = SS = the program segment,
// but leaves the memory after the image as it found it and says nothing
// about the upper halves of the 32-bit registers; the compiler's 16-bit
// code relies on both, so this sets them before any C++ runs.
#include "run/run.h"

extern "C" [[noreturn]] void StartConversion() {
  RunConversion();
  // RunConversion ends the process itself; this is never reached.
  for (;;) asm volatile("int $0x20");
}

// The linker script supplies __bss_start, __bss_end and __stack_top.
asm(R"(
    .pushsection .text.start, "ax", @progbits
    .code16
    .globl _start
_start:
    cld
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorw %ax, %ax
    rep stosb
    movl $__stack_top, %esp
    xorl %ebp, %ebp
    calll StartConversion
    .code16gcc
    .popsection
)");
