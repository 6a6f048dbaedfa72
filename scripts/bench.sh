#!/usr/bin/env bash
# Builds the native release tree and runs the clip benchmark:
#   scripts/bench.sh [google-benchmark flags, e.g. --benchmark_repetitions=9]
# It times ProcessFrame (dispatched), every row path this CPU runs, the reference row and
# a read-and-write floor pass on 1920x1080 and 3840x2160 frames of five kinds of content,
# and ends with a table of medians: ns per pixel, times the floor, and speed-up over the
# reference. Each pass starts from a fresh copy of the frame, copied in untimed; times are
# CPU time. The machine should be otherwise idle: other work moves the figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/native"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" clip_bench
exec "$build/bin/clip_bench" "$@"
