#!/usr/bin/env bash
# Builds both trees: build/native (tests, tools, benchmarks on this machine) and build/win32
# (tambril_filter.dll and the Windows programs that prove it, cross-built for 32-bit Windows).
# usage: scripts/build.sh [native|win32]...   (both when none is named)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
trees=("$@")
[ ${#trees[@]} -gt 0 ] || trees=(native win32)
for tree in "${trees[@]}"; do
    case $tree in
        native) extra=() ;;
        win32) extra=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/i686-w64-mingw32.cmake") ;;
        *) echo "build: unknown tree '$tree' (native or win32)" >&2; exit 2 ;;
    esac
    cmake -S "$root" -B "$root/build/$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release "${extra[@]}" >/dev/null
    cmake --build "$root/build/$tree"
done
