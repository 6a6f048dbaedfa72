/* The payload as one flat image from 0x100000, where the boot sector copies it and jumps.
   .bss is not in the image: start.S clears it. */
ENTRY(_start)
SECTIONS
{
    . = 0x100000;
    .text : { *(.text.start) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    __image_end = .;
    .bss (NOLOAD) : ALIGN(4096) { __bss_start = .; *(.bss .bss.* COMMON) . = ALIGN(4); __bss_end = .; }
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}
ASSERT(SIZEOF(.init_array) == 0, "no constructors run before BareMetalMain: globals must be constant")
ASSERT(__image_end - 0x100000 <= 128 * 512, "the boot sector loads 64 KiB of payload")
ASSERT(__bss_end <= 0x300000, "the payload runs into the DLL file")
