// TAMBRIL — colour-range diagnostic filter.
#include "standin_host/host_call.h"

#include <cpuid.h>

#include <cstring>

// Calls a frame callback through an assembly trampoline and gives access to the x87 and SSE
// control state around that call. CallWithStackOffset hands over to the trampoline, which loads
// marks into the callee-saved registers, calls, compares, and writes 1 through registersKept only
// if all of them and the stack pointer match. The trampoline keeps its stack pointers in static
// memory, because no register can be relied on after the call; calls must therefore not nest or
// overlap between threads.
extern "C" std::int32_t CallWithStackOffsetAsm(FrameCallback callback, FilterInstance* instance,
                                               FrameInfo* frame, unsigned stackOffset,
                                               std::uint32_t* registersKept);

// The callee-saved registers hold marks across the call; the trampoline compares them after.
// Stack at entry, after the four pushes: 20 callback, 24 instance, 28 frame, 32 offset, 36 kept.
__asm__(R"(
    .text
    .globl _CallWithStackOffsetAsm
_CallWithStackOffsetAsm:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl %esp, _tambrilSavedStack
    movl 20(%esp), %eax
    movl 24(%esp), %ecx
    movl 28(%esp), %edx
    movl 32(%esp), %esi
    andl $-16, %esp
    addl $8, %esi
    andl $15, %esi
    subl %esi, %esp
    pushl %edx
    pushl %ecx
    movl %esp, _tambrilCallStack
    movl $0x13579BDF, %ebx
    movl $0x2468ACE0, %esi
    movl $0x0F1E2D3C, %edi
    movl $0x5A5A5A5A, %ebp
    call *%eax
    xorl %ecx, %ecx
    cmpl $0x13579BDF, %ebx
    jne 1f
    cmpl $0x2468ACE0, %esi
    jne 1f
    cmpl $0x0F1E2D3C, %edi
    jne 1f
    cmpl $0x5A5A5A5A, %ebp
    jne 1f
    cmpl _tambrilCallStack, %esp
    jne 1f
    movl $1, %ecx
1:
    movl _tambrilSavedStack, %esp
    movl 36(%esp), %edx
    movl %ecx, (%edx)
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .bss
    .balign 4
_tambrilSavedStack: .space 4
_tambrilCallStack: .space 4
    .text
)");

// The trampoline subtracts (offset + 8) & 15 from an aligned stack and then pushes 8 bytes of
// arguments: offset 4 gives 12 + 8 = 20, which is 4 below a 16-byte boundary.
CallOutcome CallWithStackOffset(FrameCallback callback, FilterInstance* instance, FrameInfo* frame,
                                unsigned stackOffset) {
    std::uint32_t kept = 0;
    const std::int32_t result = CallWithStackOffsetAsm(callback, instance, frame, stackOffset, &kept);
    return {result, kept == 1};
}

std::uint16_t ReadX87ControlWord() {
    std::uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

// An exception flag that is already set can trap once this unmasks it, so call ClearX87Exceptions
// first.
void WriteX87ControlWord(std::uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

bool CpuHasSse() {
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & bit_SSE);
}

std::uint16_t ReadX87StatusWord() {
    std::uint16_t word;
    __asm__ volatile("fnstsw %0" : "=m"(word));
    return word;
}

void ClearX87Exceptions() { __asm__ volatile("fnclex"); }

std::uint32_t ReadMxcsr() {
    std::uint32_t value;
    __asm__ volatile("stmxcsr %0" : "=m"(value));
    return value;
}

// Needs a CPU with SSE, and bits outside MxcsrMask() must be zero.
void WriteMxcsr(std::uint32_t value) { __asm__ volatile("ldmxcsr %0" : : "m"(value)); }

// fxsave needs a 512-byte, 16-byte aligned area and puts the mask at byte 28. With the fallback,
// 0xFFC0 is cut to 0xFF80, which drops only the DAZ bit.
std::uint32_t MxcsrMask() {
    alignas(16) static std::uint8_t area[512];
    __asm__ volatile("fxsave %0" : "=m"(area));
    std::uint32_t mask;
    std::memcpy(&mask, area + 28, sizeof mask);
    return mask != 0 ? mask : 0xFFBF;  // zero: a CPU from before the mask, without DAZ
}
