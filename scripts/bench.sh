#!/usr/bin/env bash
# Builds and runs the benchmarks:
#   scripts/bench.sh [--dll-anyway] [--dll-repetitions=N] [--dll-size=WxH]...
#                    [google-benchmark flags, e.g. --benchmark_repetitions=9]
#
# First clip_bench, in the native release tree. It times ProcessFrame (dispatched), every
# row path this CPU runs, the reference row and a read-and-write floor pass on 1920x1080 and
# 3840x2160 frames of made-up content (bench/bench_frames.h) and of real photographs and
# footage (bench/real_pictures.h; scripts/real_pictures.sh fetches and converts them into
# build/real_pictures the first time), each at its own settings, and ends with a table of
# medians: ns per pixel, times the floor, and speed-up over the reference. On the real
# pictures it also times the exact decision alone and the first look alone (a bound, not a
# filter) of the AVX2 and AVX-512 rows, and gives the share of pixels and blocks next to a bound. Each pass starts from a fresh copy of the frame, copied in untimed; times are
# CPU time. The google-benchmark flags go to it.
#
# Then tambril_dll_bench, in the win32 tree: the real tambril_filter.dll under Wine, its
# frame callback timed against a floor pass on the same frames (medians of single passes,
# wall time). Only where this machine's kernel runs 32-bit programs itself: under the
# emulator its times would mean nothing. --dll-anyway runs it there all the same, to show
# that it works, and its table says it was emulated. --dll-repetitions and --dll-size go
# to it (default: 15 repetitions, both sizes).
#
# The machine should be otherwise idle: other work moves the figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dll_anyway=0 dll_args=() bench_args=()
for arg in "$@"; do
    case $arg in
        --dll-anyway) dll_anyway=1 ;;
        --dll-repetitions=*) dll_args+=(--repetitions "${arg#*=}") ;;
        --dll-size=*) dll_args+=(--size "${arg#*=}") ;;
        *) bench_args+=("$arg") ;;
    esac
done

native="$root/build/native"
cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$native" clip_bench
real=(--real-pictures="$root/build/real_pictures")
"$root/scripts/real_pictures.sh" "$root/build/real_pictures" || {
    real=()
    echo "bench: without the real pictures (see above): made-up content only" >&2
}
"$native/bin/clip_bench" ${real[@]+"${real[@]}"} ${bench_args[@]+"${bench_args[@]}"}

echo
echo "== tambril_filter.dll under Wine =="
binfmt=/proc/sys/fs/binfmt_misc
probe=/usr/lib/wine/wine  # Wine's own 32-bit loader: a 32-bit Linux program

# Whether an enabled binfmt_misc entry hands 32-bit x86 programs to QEMU's emulator. The
# kernel asks binfmt_misc before its own loaders, so such an entry runs them emulated even
# on a kernel that could run them itself.
emulator_handler() {
    [ "$(cat "$binfmt/status" 2>/dev/null)" = enabled ] || return 1
    local entry
    for entry in "$binfmt"/*; do
        case ${entry##*/} in register | status) continue ;; esac
        [ "$(head -n 1 "$entry" 2>/dev/null)" = enabled ] && grep -q '^interpreter .*qemu-i386' "$entry" && return 0
    done
    return 1
}

# Runs its arguments in a user and mount namespace of their own whose binfmt_misc is new and
# empty: 32-bit programs there go to the kernel's own loader or fail. Exit status 90 when no
# such namespace can be made here.
without_handler() {
    unshare --user --map-root-user --mount sh -c '
        mount -t binfmt_misc binfmt_misc '"$binfmt"' 2>/dev/null || exit 90
        for entry in '"$binfmt"'/*; do
            case ${entry##*/} in register | status) ;; *) exit 90 ;; esac
        done
        exec "$@"' sh "$@" 2>&1 || return $?
}

# Decides how 32-bit programs run here: "native" (nothing in the way), "native-private" (the
# kernel runs them, but binfmt_misc hands them to the emulator; the benchmark runs in a
# namespace without that entry), "emulated", or "none" (no 32-bit Wine to run it with).
mode= reason=
if [ ! -x "$probe" ] || ! command -v wine >/dev/null 2>&1; then
    mode=none reason="no 32-bit Wine here ($probe); scripts/setup.sh installs it"
elif ! emulator_handler; then
    if message=$("$probe" --version 2>&1); then
        mode=native reason="the kernel starts 32-bit programs itself ($probe --version: $message)"
    else
        mode=emulated reason="the kernel cannot start 32-bit programs ($probe --version: $message)"
    fi
else
    status=0
    message=$(without_handler "$probe" --version) || status=$?
    if [ $status -eq 0 ]; then
        mode=native-private
        reason="the kernel starts 32-bit programs itself ($probe --version: $message), but binfmt_misc hands them to qemu-i386"
    elif [ $status -eq 90 ]; then
        mode=emulated
        reason="binfmt_misc hands them to qemu-i386, and no namespace without it can be made here to ask the kernel"
    else
        mode=emulated
        reason="binfmt_misc hands them to qemu-i386, and without it the kernel cannot start them ($probe --version: ${message:-exit status $status})"
    fi
fi

emulated=()
case $mode in
    none)
        echo "32-bit programs: $reason; the DLL benchmark is not run."
        [ $dll_anyway -eq 0 ] || exit 1
        exit 0
        ;;
    native)
        echo "32-bit programs run natively on this machine: $reason. Running the DLL benchmark."
        ;;
    native-private)
        echo "32-bit programs: $reason. Running the DLL benchmark in a namespace of its own without that entry, natively."
        ;;
    emulated)
        if [ $dll_anyway -eq 0 ]; then
            echo "32-bit programs run under the emulator on this machine: the DLL benchmark's times would mean nothing; not run."
            echo "($reason)"
            echo "scripts/bench.sh --dll-anyway runs it all the same, to show that it works."
            exit 0
        fi
        echo "32-bit programs run under the emulator on this machine: the DLL benchmark's times would mean nothing."
        echo "($reason)"
        echo "--dll-anyway: running it under the emulator all the same; its times are emulated and mean nothing."
        emulated=(--emulated)
        # Without an entry of the machine's, wine_run.sh gives the emulator one of its own.
        emulator_handler || export QEMU_CPU=${QEMU_CPU:-max}
        ;;
esac

win32="$root/build/win32"
cmake -S "$root" -B "$win32" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/i686-w64-mingw32.cmake" >/dev/null
ninja -C "$win32" tambril_dll_bench
export WINEPREFIX="$win32/wineprefix"  # the build's own prefix, as its tests use
# The real pictures by their path on Wine's drive Z:, the Linux root.
[ ${#real[@]} -eq 0 ] || dll_args+=(--real-pictures "Z:${root//\//\\}\\build\\real_pictures")
run=("$root/scripts/wine_run.sh" "$win32/bin/tambril_dll_bench.exe" ${emulated[@]+"${emulated[@]}"}
    ${dll_args[@]+"${dll_args[@]}"})
run_dll_bench() {
    case $mode in
        native) env -u QEMU_CPU "${run[@]}" ;;
        native-private) without_handler env -u QEMU_CPU "${run[@]}" ;;
        emulated) "${run[@]}" ;;
    esac
}
# A run counts only with its last line: Wine can end under a program (another run's
# wineserver -k on this prefix) and still exit with 0.
log="$win32/tambril_dll_bench.log"
status=0
run_dll_bench | tee "$log" || status=$?
if [ $status -eq 0 ] && ! grep -q '^every repetition left the same output' "$log"; then
    echo "bench: tambril_dll_bench ended without its last line; see $log" >&2
    status=1
fi
exit $status
