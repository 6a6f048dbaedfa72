#!/usr/bin/env bash
# Installs what this machine lacks to build and test TAMBRIL: the native toolchain and
# libraries, the i686 Windows cross compiler (with nasm and dpkg-dev, for FFmpeg's libraries
# for Windows, built from Debian's source package), Wine, and (where the kernel cannot start
# 32-bit programs) QEMU's user-mode emulator registered with binfmt_misc, and bochs, the
# full-system emulator the release DLL runs on bare for every CPU class; Slurm and munge for
# the test of the cluster example.
# Safe to run again: every step first checks whether it is needed.
set -euo pipefail

need_root() {
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then sudo "$@"; else
            echo "setup: '$*' needs root" >&2; return 1; fi
    else "$@"; fi
}

packages=(
    cmake ninja-build g++ clang libclang-rt-14-dev
    libgtest-dev libbenchmark-dev zlib1g-dev libz-mingw-w64-dev pkg-config
    libavformat-dev libavcodec-dev libavutil-dev
    g++-mingw-w64-i686 binutils-mingw-w64-i686
    nasm make dpkg-dev  # FFmpeg's libraries for Windows, from Debian's source (ffmpeg_win32.sh)
    wine wine32:i386 wine32-preloader:i386 wine64
    qemu-user-static binfmt-support
    ffmpeg zip unzip python3 chromium
    xvfb  # a display for Wine's console windows: a video dropped on tambril-check.exe
    slurm-wlm munge python3-yaml  # the cluster examples' tests: a single-node Slurm cluster, the manifests
    g++-multilib bochs bochsbios vgabios bochs-term
)

missing=()
for p in "${packages[@]}"; do
    # dpkg-query knows the ":i386" suffix; a package counts only when fully installed.
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        need_root dpkg --add-architecture i386
    fi
    need_root apt-get update -q
    need_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# wine64 brings the 64-bit Wine server: it runs natively even where 32-bit programs are
# emulated, and the emulated 32-bit server is not reliable.
# The 32-bit Wine loader is itself a 32-bit Linux program. Where the kernel has 32-bit
# emulation turned off, register QEMU's user-mode emulator for i386 ELF files.
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    echo "setup: registering qemu-i386 for 32-bit programs"
    if [ "$(id -u)" -ne 0 ]; then echo "setup: registering the emulator needs root" >&2; exit 1; fi
    . "$(dirname "$0")/qemu_binfmt.sh"
    register_qemu_i386
fi

if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    echo "setup: the 32-bit Wine loader still cannot start; see above" >&2
    exit 1
fi
echo "setup: ready ($(/usr/lib/wine/wine --version))"
