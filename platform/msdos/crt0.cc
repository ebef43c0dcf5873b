// Start-up code of DOCCONV.COM, placed first in the image at offset 100h.
// DOS enters a .COM program with CS = DS = ES = SS = the program segment,
// but leaves the memory after the image as it found it and says nothing
// about the upper halves of the 32-bit registers; the compiler's 16-bit
// code relies on both, so this sets them before any C++ runs. That code
// also uses 32-bit registers, so on an 8086 or 80286 the program says so
// and ends instead of crashing the machine.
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
    # FLAGS bits 12-15 stay set on an 8086 and clear on an 80286 in real
    # mode; only a 386 or later lets them change.
    pushfw
    popw %ax
    movw %ax, %cx
    andw $0x0fff, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    andw $0xf000, %ax
    cmpw $0xf000, %ax
    je no386
    movw %cx, %ax
    orw $0x7000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    pushw %cx
    popfw
    testw $0x7000, %ax
    jz no386
    cld
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorw %ax, %ax
    rep stosb
    movl $__stack_top, %esp
    xorl %ebp, %ebp
    calll StartConversion
no386:
    movw $no386_text, %dx
    movb $0x09, %ah
    int $0x21
    int $0x20
no386_text:
    .ascii "DOCCONV.COM needs an 80386 or later processor\r\n$"
    .code16gcc
    .popsection
)");
