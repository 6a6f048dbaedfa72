# Sourced: registers QEMU's user-mode emulator for 32-bit x86 ELF programs (executables and
# shared objects) with the binfmt_misc instance mounted at /proc/sys/fs/binfmt_misc.
register_qemu_i386() {
    local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'
    mountpoint -q /proc/sys/fs/binfmt_misc || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ] ||
        printf '%s' ":qemu-i386:M::${magic}\\x02\\x00\\x03\\x00:${mask}:/usr/bin/qemu-i386-static:OCF" \
            > /proc/sys/fs/binfmt_misc/register
    [ -e /proc/sys/fs/binfmt_misc/qemu-i386d ] ||
        printf '%s' ":qemu-i386d:M::${magic}\\x03\\x00\\x03\\x00:${mask}:/usr/bin/qemu-i386-static:OCF" \
            > /proc/sys/fs/binfmt_misc/register
}
