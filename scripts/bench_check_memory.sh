#!/usr/bin/env bash
# Peak memory of tambril-check where a header or an option could make it large: a header
# that claims 32768x32768 frames and sends none, and --worst 300 over 300 frames of 640x480
# 4:4:4, from a file (candidates read again at the end) and from a pipe (candidates held).
# Usage: scripts/bench_check_memory.sh [BUILD_DIR] (default build/native; build it first).
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(realpath -m "${1:-build/native}/bin/tambril-check")
[ -x "$tool" ] || { echo "bench_check_memory: $tool is missing; build it first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "bench_check_memory: needs GNU time (/usr/bin/time)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "bench_check_memory: ffmpeg is missing; run scripts/setup.sh" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Peak resident set in KB of a command run in $work; its exit status 1 or 2 is expected.
peak() {
    (cd "$work" && /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1) || true
    cat "$work/peak" | tail -n 1
}

printf 'YUV4MPEG2 W32768 H32768 Cmono\nFRAME\n' > "$work/lie.y4m"
ffmpeg -v error -nostdin -f lavfi -i "testsrc2=s=640x480:r=25,eq=brightness=0.25:saturation=1.5" -frames:v 300 \
    -pix_fmt yuv444p -f yuv4mpegpipe "$work/worst.y4m"
frame_bytes=$((640 * 480 * 3))

echo "tambril-check peak memory (maximum resident set, KB)"
printf '%-62s %10s\n' "case" "peak KB"
printf '%-62s %10s\n' "32768x32768 Cmono header, no frame data, --output" "$(peak "$tool" lie.y4m -q --no-report --output o.y4m)"
printf '%-62s %10s\n' "32768x32768 Cmono header, no frame data, --png --frames 0" \
    "$(peak "$tool" lie.y4m -q --no-report --png p%d.png --frames 0)"
printf '%-62s %10s\n' "300 frames 640x480 4:4:4, report only" "$(peak "$tool" worst.y4m -q --no-report)"
printf '%-62s %10s\n' "300 frames 640x480 4:4:4, --worst 300, from a file" \
    "$(peak "$tool" worst.y4m -q --no-report --png w%03d.png --worst 300)"
printf '%-62s %10s\n' "300 frames 640x480 4:4:4, --worst 300, from a pipe" \
    "$(peak sh -c "cat worst.y4m | '$tool' - -q --no-report --png v%03d.png --worst 300")"
echo "(from a pipe the candidates' samples are held: 300 x $frame_bytes bytes = $((300 * frame_bytes / 1024)) KB)"
