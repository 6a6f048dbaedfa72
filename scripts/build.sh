#!/usr/bin/env bash
# Builds the trees: build/native (tests, tools, benchmarks on this machine), build/win32
# (tambril_filter.dll and the Windows programs that prove it, cross-built for 32-bit Windows,
# after FFmpeg's libraries for Windows in build/ffmpeg-win32: scripts/ffmpeg_win32.sh, once)
# and, when asked for, build/sanitize (tambril-check and its tests with AddressSanitizer and
# UBSan; only what is in tools/tambril_check, which is all its tests need).
# usage: scripts/build.sh [native|win32|sanitize]...   (native and win32 when none is named)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
trees=("$@")
[ ${#trees[@]} -gt 0 ] || trees=(native win32)
for tree in "${trees[@]}"; do
    type=Release targets=()
    case $tree in
        native) extra=() ;;
        win32)
            # FFmpeg's libraries for Windows, built once into build/ffmpeg-win32 and reused.
            "$root/scripts/ffmpeg_win32.sh" "$root/build/ffmpeg-win32"
            extra=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/i686-w64-mingw32.cmake"
                   -DTAMBRIL_FFMPEG_WIN32="$root/build/ffmpeg-win32")
            ;;
        sanitize)
            # Optimised as shipped, with line numbers in the reports.
            type=RelWithDebInfo
            extra=(-DTAMBRIL_SANITIZE="address;undefined")
            targets=(--target tools/tambril_check/all)  # Ninja's target for one folder
            ;;
        *) echo "build: unknown tree '$tree' (native, win32 or sanitize)" >&2; exit 2 ;;
    esac
    cmake -S "$root" -B "$root/build/$tree" -G Ninja -DCMAKE_BUILD_TYPE=$type "${extra[@]}" >/dev/null
    cmake --build "$root/build/$tree" "${targets[@]}"
done
