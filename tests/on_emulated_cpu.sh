#!/usr/bin/env bash
# Runs a command that starts 32-bit programs (Wine and a Windows test program) on the CPU
# model that QEMU_CPU names (unset: the emulator's default model, which has AVX2):
# `on_emulated_cpu.sh scripts/wine_run.sh program.exe args...`.
#
# QEMU_CPU only matters when the kernel hands 32-bit programs to qemu-i386 through
# binfmt_misc. Where they start natively instead, the run moves into a user and mount
# namespace of its own, whose private binfmt_misc sends every 32-bit ELF program to
# qemu-i386-static; nothing outside that namespace changes. When that cannot be set up
# this fails: a test meant for an emulated CPU must never pass on the real one.
set -euo pipefail
qemu=/usr/bin/qemu-i386-static

if [ "${TAMBRIL_EMULATED_NAMESPACE:-}" = 1 ]; then
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    # Executables and shared objects (Wine's preloader is the latter), both 32-bit x86.
    printf '%s' ":qemu-i386:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:$mask:$qemu:F" \
        > /proc/sys/fs/binfmt_misc/register
    printf '%s' ":qemu-i386d:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x03\\x00\\x03\\x00:$mask:$qemu:F" \
        > /proc/sys/fs/binfmt_misc/register
    # A crash must end the program, not start Wine's debugger and wait for it.
    export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=};winedbg.exe=d"
    # QEMU warns once per process about host features it does not emulate; not ours.
    exec 2> >(grep -v "TCG doesn't support requested feature" >&2)
    # Now and then an emulated Wine client waits forever for a server that is just
    # shutting down. Such a run produces nothing; it is given up after a while and made
    # once more. The program's own verdict is its exit status, never touched here.
    limit=${TAMBRIL_EMULATED_TIMEOUT:-240}
    status=0
    timeout --kill-after=10 "$limit" "$@" || status=$?
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        echo "on_emulated_cpu: no result after ${limit} s (Wine under the emulator stalled); running again" >&2
        status=0
        timeout --kill-after=10 "$limit" "$@" || status=$?
    fi
    # Let this prefix's server finish before the next test starts one.
    wineserver -w || true
    exit "$status"
fi

if [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ] && grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-i386; then
    exec "$@"  # the machine already emulates every 32-bit program
fi
[ -x "$qemu" ] || { echo "on_emulated_cpu: $qemu is missing; run scripts/setup.sh" >&2; exit 127; }
exec unshare --user --map-root-user --mount env TAMBRIL_EMULATED_NAMESPACE=1 "$0" "$@"
