// The boot sector of the bare-metal runner's disk. The BIOS loads it at 0x7C00 in real mode
// with the boot drive in DL. It reads the payload (the 128 sectors after it) to 0x10000,
// turns on the A20 line, switches to 32-bit protected mode with flat 4 GiB segments, moves
// the payload to 0x100000 and jumps to it. The payload reads the rest of the disk itself.
    .code16
    .section .text
    .globl _start
_start:
    cli
    cld
    xorw %ax, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movw $0x7C00, %sp
    // Extended read (int 13h, AH = 42h): sectors 1..128 to 0x1000:0000.
    movw $disk_address_packet, %si
    movb $0x42, %ah
    int $0x13
    jc disk_error
    // A20 through the system control port: without it every odd megabyte aliases the even one.
    inb $0x92, %al
    orb $0x02, %al
    andb $0xFE, %al          // bit 0 would reset the machine
    outb %al, $0x92
    lgdtl gdt_pointer
    movl %cr0, %eax
    orl $1, %eax             // PE
    movl %eax, %cr0
    ljmpl $0x08, $protected_mode

disk_error:                  // say so on the console port and end the emulator
    movw $disk_message, %si
    movw $0xE9, %dx
    call put_string
    movw $shutdown, %si
    movw $0x8900, %dx
    call put_string
1:  hlt
    jmp 1b
put_string:
    lodsb
    testb %al, %al
    jz 2f
    outb %al, %dx
    jmp put_string
2:  ret

    .code32
protected_mode:
    movw $0x10, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %fs
    movw %ax, %gs
    movw %ax, %ss
    movl $0x7C00, %esp
    movl $0x10000, %esi
    movl $0x100000, %edi
    movl $128 * 512 / 4, %ecx
    rep movsl
    movl $0x100000, %eax     // the payload's first instruction
    jmp *%eax

    .p2align 2
disk_address_packet:
    .byte 16, 0              // size of this packet
    .word 128                // sectors
    .word 0x0000, 0x1000     // offset, segment
    .quad 1                  // first sector
    .p2align 3
gdt:
    .quad 0                  // the null descriptor
    .quad 0x00CF9A000000FFFF // 0x08: code, base 0, limit 4 GiB, 32-bit
    .quad 0x00CF92000000FFFF // 0x10: data, base 0, limit 4 GiB
gdt_pointer:
    .word gdt_pointer - gdt - 1
    .long gdt
disk_message: .asciz "tambril-baremetal: start\nFAIL: the boot sector cannot read the payload\ntambril-baremetal: end\n"
shutdown: .asciz "Shutdown"

    .org 510
    .byte 0x55, 0xAA         // the BIOS boots only a sector that ends with this

    .section .note.GNU-stack, "", @progbits  // no executable stack wanted
