// The payload's entry, its exception stubs and the host-call trampoline. The boot sector
// jumps here in 32-bit protected mode with flat segments and interrupts off.
    .code32

    .section .text.start, "ax"
    .globl _start
_start:
    cli
    cld
    lgdtl gdt_pointer
    ljmpl $0x08, $1f             // reload CS from this program's own GDT
1:  movw $0x10, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %fs
    movw %ax, %gs
    movw %ax, %ss
    movl $boot_stack_top, %esp
    movl $__bss_start, %edi      // .bss is zero for C++
    movl $__bss_end, %ecx
    subl %edi, %ecx
    shrl $2, %ecx
    xorl %eax, %eax
    rep stosl
    call BareMetalMain           // never returns: it powers the machine off
2:  hlt
    jmp 2b

// One stub per exception vector. The CPU pushes an error code for some vectors; the others
// push a zero in its place, so every frame is ExceptionFrame (machine.h).
    .macro stub vector, has_error
    .text
stub_\vector:
    .if \has_error == 0
    pushl $0
    .endif
    pushl $\vector
    jmp exception_common
    .section .rodata
    .long stub_\vector
    .endm

    .section .rodata
    .p2align 2
    .globl ExceptionStubs
ExceptionStubs:
    stub 0, 0
    stub 1, 0
    stub 2, 0
    stub 3, 0
    stub 4, 0
    stub 5, 0
    stub 6, 0
    stub 7, 0
    stub 8, 1
    stub 9, 0
    stub 10, 1
    stub 11, 1
    stub 12, 1
    stub 13, 1
    stub 14, 1
    stub 15, 0
    stub 16, 0
    stub 17, 1
    stub 18, 0
    stub 19, 0
    stub 20, 0
    stub 21, 1
    stub 22, 0
    stub 23, 0
    stub 24, 0
    stub 25, 0
    stub 26, 0
    stub 27, 0
    stub 28, 0
    stub 29, 1
    stub 30, 1
    stub 31, 0

    .text
exception_common:
    pushal
    pushl %esp                   // the ExceptionFrame
    call OnException             // returns only for a single-step trap
    addl $4, %esp
    popal
    addl $8, %esp                // vector and error code
    iret

// std::int32_t CallAsHost(HostCall* call): calls call->function with call->argCount
// arguments on a stack of the caller's choosing, exactly as a host would, and records what
// came back. Layout of HostCall (machine.h):
//   0 function, 4 argCount, 8 args[3], 20 stackPointer (esp at the call instruction),
//   24 calleePops, 28 trace, 32 result, 36 kept, 40 flagsAfter
    .text
    .globl CallAsHost
CallAsHost:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%esp), %eax
    movl %esp, saved_stack
    movl %eax, saved_call
    movl 20(%eax), %esp          // the arguments go just above the chosen stack pointer
    movl 4(%eax), %ecx
    leal (%esp,%ecx,4), %esp
    jecxz 4f
3:  pushl 4(%eax,%ecx,4)         // the last argument first
    loop 3b
4:  movl 28(%eax), %edx
    movl (%eax), %eax
    movl $0x13579BDF, %ebx       // marks in every register the callee must keep
    movl $0x2468ACE0, %esi
    movl $0x0F1E2D3C, %edi
    movl $0x5A5A5A5A, %ebp
    testl %edx, %edx
    jz 5f
    pushfl
    orl $0x100, (%esp)           // TF: a trap after every instruction from the call's target on
    popfl
5:  call *%eax
    pushfl
    popl %edx                    // the flags as the callee left them
    pushl %edx
    andl $~0x100, (%esp)
    popfl                        // tracing ends
    movl saved_call, %ecx
    movl %eax, 32(%ecx)
    movl %edx, 40(%ecx)
    xorl %eax, %eax
    cmpl $0x13579BDF, %ebx
    jne 6f
    cmpl $0x2468ACE0, %esi
    jne 6f
    cmpl $0x0F1E2D3C, %edi
    jne 6f
    cmpl $0x5A5A5A5A, %ebp
    jne 6f
    movl 20(%ecx), %edx          // where esp must be: at the arguments, or above them
    cmpl $0, 24(%ecx)
    je 7f
    movl 4(%ecx), %ebx
    leal (%edx,%ebx,4), %edx
7:  cmpl %edx, %esp
    jne 6f
    movl $1, %eax
6:  movl %eax, 36(%ecx)
    movl saved_stack, %esp
    movl 32(%ecx), %eax
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .section .rodata
    .p2align 3
gdt:
    .quad 0
    .quad 0x00CF9A000000FFFF     // 0x08: code, flat, 32-bit
    .quad 0x00CF92000000FFFF     // 0x10: data, flat
gdt_pointer:
    .word gdt_pointer - gdt - 1
    .long gdt

    .bss
    .p2align 4
saved_stack: .space 4
saved_call: .space 4
    .p2align 12
boot_stack: .space 65536
boot_stack_top:

    .section .note.GNU-stack, "", @progbits  // no executable stack wanted
