#!/usr/bin/env bash
# The Windows tambril-check decoding video files through tambril_check_decoder.dll beside it,
# under Wine. Clips made here by the native ffmpeg (H.264 MP4, HEVC Matroska, ProRes MOV
# 10-bit 4:2:2, FFV1 Matroska 10-bit, Ut Video AVI; saturated so that part of the picture is out
# of range) each give the same CSV report as the same file's Y4M, piped in by ffmpeg, but
# for the time column (the pipe has no timestamps); and, when the native tambril-check is
# given, byte for byte the report it makes of the file. A clip named in Japanese opens, and
# its page names it as it is. A Y4M run never loads the module: it
# works with the module missing or broken, while a video file then gets the message that
# the decoder cannot be loaded, naming it, and exit 2.
# Usage: wine_decode.sh WINE_RUN TAMBRIL_CHECK_EXE SAMPLES_DIR [NATIVE_TAMBRIL_CHECK]
set -uo pipefail
wine_run=$1 exe=$2 samples=$3 native=${4:-}
failures=0 checked=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -e "$(dirname "$exe")/tambril_check_decoder.dll" ] || { echo "FAIL: no tambril_check_decoder.dll beside $exe" >&2; exit 1; }
if [ -n "$native" ] && [ ! -x "$native" ]; then
    echo "note: no native tambril-check at $native: the reports are compared with the Y4M pipe's alone"
    native=
fi

# The report without its time column, for comparing with a Y4M run.
without_time() {
    python3 - "$1" <<'PY'
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))
drop = rows[0].index("time")
for row in rows:
    print(",".join(c for i, c in enumerate(row) if i != drop))
PY
}

# The frames a report has, and of those the ones with pixels out of range.
frames_and_out() {
    python3 -c '
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], newline="")))
print(len(rows), sum(1 for r in rows if int(r["out_of_range"]) > 0))' "$1"
}

source=(-f lavfi -i "testsrc2=size=192x108:rate=25:duration=0.48" -vf "eq=saturation=1.8")
clips=(
    "h264.mp4 -c:v libx264 -preset veryfast -pix_fmt yuv420p"
    "hevc.mkv -c:v libx265 -preset ultrafast -x265-params log-level=error -pix_fmt yuv420p"
    "prores.mov -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le"
    "ffv1.mkv -c:v ffv1 -level 3 -slices 4 -pix_fmt yuv420p10le"
    "utvideo.avi -c:v utvideo -pix_fmt yuv422p"
)
for clip in "${clips[@]}"; do
    read -r name options <<< "$clip"
    # shellcheck disable=SC2086  # the options are words
    ffmpeg -v error -nostdin -y "${source[@]}" $options "$work/$name" 2> "$work/stderr" ||
        { fail "$name: ffmpeg cannot make it: $(cat "$work/stderr")"; continue; }
    "$wine_run" "$exe" "$work/$name" -q --report "$work/$name.csv" 2> "$work/$name.err"
    status=$?
    [ "$status" -eq 1 ] || { fail "$name: exit $status, expected 1 (out of range): $(cat "$work/$name.err")"; continue; }
    [ ! -s "$work/$name.err" ] || fail "$name: it said: $(cat "$work/$name.err")"
    read -r frames out < <(frames_and_out "$work/$name.csv")
    [ "$frames" = 12 ] && [ "$out" -gt 0 ] ||
        fail "$name: $frames frames with $out out of range, expected 12 with some out of range"

    ffmpeg -v error -nostdin -i "$work/$name" -f yuv4mpegpipe -strict -1 - 2> "$work/stderr" |
        "$wine_run" "$exe" - -q --report "$work/$name.pipe.csv" 2>> "$work/stderr"
    statuses=("${PIPESTATUS[@]}")
    [ "${statuses[0]}" -eq 0 ] && [ "${statuses[1]}" -eq 1 ] ||
        fail "$name through the Y4M pipe: exit ${statuses[*]}: $(cat "$work/stderr")"
    if ! cmp -s <(without_time "$work/$name.csv") <(without_time "$work/$name.pipe.csv"); then
        fail "$name: decoded, its report differs from the Y4M pipe's:$(diff <(without_time "$work/$name.csv") \
            <(without_time "$work/$name.pipe.csv") | head -5)"
    fi

    if [ -n "$native" ]; then
        "$native" "$work/$name" -q --report "$work/$name.native.csv" 2> "$work/stderr"
        status=$?
        [ "$status" -eq 1 ] || fail "$name: the native tambril-check exits $status: $(cat "$work/stderr")"
        cmp -s "$work/$name.csv" "$work/$name.native.csv" ||
            fail "$name: the report differs from the native one's:$(diff "$work/$name.csv" "$work/$name.native.csv" | head -5)"
    fi
    checked=$((checked + 1))
done

# A name in Japanese: the file opens, the report is the one of the same clip under another
# name, and the page's title and heading give the name as it is.
name=夕暮れの街角.mp4
cp "$work/h264.mp4" "$work/$name"
"$wine_run" "$exe" "$work/$name" -q --report "$work/named.csv" --html "$work/named.html" 2> "$work/stderr"
status=$?
if [ "$status" -ne 1 ]; then
    fail "$name: exit $status, expected 1: $(cat "$work/stderr")"
else
    cmp -s "$work/named.csv" "$work/h264.mp4.csv" || fail "$name: its report differs from h264.mp4's"
    python3 - "$work/named.html" "$name" <<'PY' || fail "$name: the page does not name it as it is"
import html, re, sys
page = open(sys.argv[1], encoding="utf-8").read()
title = html.unescape(re.search(r"<title>(.*?)</title>", page, re.S).group(1))
heading = html.unescape(re.sub(r"<[^>]+>", "", re.search(r"<h1>(.*?)</h1>", page, re.S).group(1)))
sys.exit(0 if sys.argv[2] in title and heading.endswith(sys.argv[2]) else 1)
PY
    checked=$((checked + 1))
fi

# The program alone in a folder of its own: Y4M runs need nothing beside it; a video file
# gets the message that the decoder cannot be loaded, naming it, and exit 2. Then with a
# module that is no DLL at all: the same, and Y4M runs never notice it.
sample=$samples/pushed_testsrc_160x90.y4m
mkdir "$work/alone"
cp "$exe" "$work/alone/tambril-check.exe"
cp "$work/h264.mp4" "$work/movie.mp4" 2>/dev/null || fail "no H.264 clip for the runs without the module"
for module in missing broken; do
    [ "$module" = missing ] || printf 'not a DLL\n' > "$work/alone/tambril_check_decoder.dll"
    "$wine_run" "$work/alone/tambril-check.exe" "$sample" -q --report "$work/alone.csv" 2> "$work/stderr"
    status=$?
    [ "$status" -eq 1 ] && cmp -s "$work/alone.csv" "$samples/pushed_testsrc_160x90.csv" ||
        fail "module $module: a Y4M file: exit $status, $(cat "$work/stderr")"
    "$wine_run" "$work/alone/tambril-check.exe" "$work/movie.mp4" -q --report "$work/movie.csv" 2> "$work/stderr"
    status=$?
    tr -d '\r' < "$work/stderr" > "$work/said"
    [ "$status" -eq 2 ] && grep -q "movie.mp4: not a Y4M stream, and the decoder cannot be loaded (.*tambril_check_decoder.dll: " \
        "$work/said" && grep -q "ffmpeg -i movie.mov -f yuv4mpegpipe -strict -1 - | tambril-check -" "$work/said" ||
        fail "module $module: a video file: exit $status, $(cat "$work/said")"
    [ ! -e "$work/movie.csv" ] || fail "module $module: a report was left of a file that could not be read"
    checked=$((checked + 2))
done

echo "$checked passed, $failures failed"
[ "$failures" -eq 0 ]
