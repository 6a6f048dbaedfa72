#!/usr/bin/env bash
# The Windows tambril-check under Wine: the bundled sample piped in gives the report kept
# beside it; the exit status follows --max-share; bad input exits 2 with a message; pictures
# decode and the HTML page holds its plot and pictures.
# Usage: wine_smoke.sh WINE_RUN TAMBRIL_CHECK_EXE SAMPLES_DIR
set -uo pipefail
wine_run=$1 exe=$2 samples=$3
sample=$samples/pushed_testsrc_160x90.y4m
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$wine_run" "$exe" - -q < "$sample" > "$work/report.csv" 2> "$work/stderr"
status=$?
# The console may end lines with CR LF; the report's bytes are compared without them.
tr -d '\r' < "$work/report.csv" > "$work/report.lf"
[ "$status" -eq 1 ] || fail "piped sample: exit $status, expected 1 (frames over 0%): $(cat "$work/stderr")"
cmp -s "$work/report.lf" "$samples/pushed_testsrc_160x90.csv" ||
    fail "piped sample: the report differs from pushed_testsrc_160x90.csv:$(diff "$work/report.lf" "$samples/pushed_testsrc_160x90.csv" | head -5)"

"$wine_run" "$exe" - -q --max-share 72 --no-report < "$sample"
status=$?
[ "$status" -eq 0 ] || fail "--max-share 72: exit $status, expected 0 (the worst frame has 71.46%)"

"$wine_run" "$exe" - --format jsonl --report "$work/r.jsonl" -q < "$sample"
tail -n 1 "$work/r.jsonl" | grep -q '"type":"summary","frames":10,' || fail "--report FILE: no summary record"

head -c 5000 "$sample" | "$wine_run" "$exe" - -q > /dev/null 2> "$work/stderr"
status=$?
[ "$status" -eq 2 ] && grep -q "frame 0: truncated" "$work/stderr" ||
    fail "truncated input: exit $status, $(cat "$work/stderr")"

# A file that is not Y4M: with the decoder beside the program (wine_decode.sh tests it), one
# that FFmpeg cannot read either is refused as such; a build without it refuses any such file
# with the ffmpeg command that pipes it in.
printf 'RIFF\x24\x00\x00\x00AVI LIST' > "$work/movie.avi"
"$wine_run" "$exe" "$work/movie.avi" -q > "$work/out" 2> "$work/stderr"
status=$?
if [ -e "$(dirname "$exe")/tambril_check_decoder.dll" ]; then
    [ "$status" -eq 2 ] && grep -q "movie.avi: neither a YUV4MPEG2 stream nor a video file FFmpeg can read" "$work/stderr" ||
        fail "a file that is neither Y4M nor video: exit $status, $(cat "$work/stderr")"
else
    [ "$status" -eq 2 ] && grep -q "the only input this build of tambril-check reads" "$work/stderr" &&
        grep -q "ffmpeg -i movie.mov -f yuv4mpegpipe -strict -1 - | tambril-check -" "$work/stderr" ||
        fail "a file that is not Y4M: exit $status, $(cat "$work/stderr")"
fi

# Pictures: PNG files that another decoder reads at the frame's size, not one flat colour.
"$wine_run" "$exe" - -q --no-report --png "$work/f%d.png" --frames 0,9 --no-caption --html "$work/page.html" \
    < "$sample" 2> "$work/stderr"
status=$?
[ "$status" -eq 1 ] || fail "--png: exit $status, $(cat "$work/stderr")"
for n in 0 9; do
    ffmpeg -v error -nostdin -i "$work/f$n.png" -f rawvideo -pix_fmt rgb24 "$work/f$n.rgb" 2> "$work/stderr" ||
        fail "--png: frame $n does not decode: $(cat "$work/stderr")"
    [ "$(stat -c %s "$work/f$n.rgb" 2>/dev/null)" = 43200 ] || fail "--png: frame $n is not 160x90"
    [ "$(od -An -v -tx1 -w3 "$work/f$n.rgb" | sort -u | wc -l)" -gt 2 ] || fail "--png: frame $n is flat"
done
# The page: the verdict, the plot and the six worst frames' two pictures each.
grep -q 'id="verdict">FAIL<' "$work/page.html" && grep -q '<svg' "$work/page.html" &&
    [ "$(grep -o 'src="data:image/png;base64,' "$work/page.html" | wc -l)" -eq 12 ] ||
    fail "--html: $(head -c 300 "$work/page.html")"

# Outputs: never the input, an earlier file replaced whole, and after a cut input the report
# of what was checked while the clip view stays as it was.
cp "$sample" "$work/in.y4m"
"$wine_run" "$exe" "$work/in.y4m" -q --report "$work/in.y4m" 2> "$work/stderr"
status=$?
[ "$status" -eq 2 ] && grep -q "is the input" "$work/stderr" && cmp -s "$work/in.y4m" "$sample" ||
    fail "--report over the input: exit $status, $(cat "$work/stderr")"
echo PREV > "$work/r.csv"
"$wine_run" "$exe" "$work/in.y4m" -q --report "$work/r.csv"
status=$?
tr -d '\r' < "$work/r.csv" | cmp -s - "$samples/pushed_testsrc_160x90.csv" && [ "$status" -eq 1 ] ||
    fail "--report over an earlier file: exit $status"
head -c 30000 "$sample" > "$work/cut.y4m"
echo PREV > "$work/v.y4m"
"$wine_run" "$exe" "$work/cut.y4m" -q --report "$work/r.csv" --output "$work/v.y4m" 2> "$work/stderr"
status=$?
# The report: its header, the one frame checked, and the line that says it ends early.
[ "$status" -eq 2 ] && [ "$(grep -c . "$work/r.csv")" -eq 3 ] && tail -n 1 "$work/r.csv" | grep -q '^# INCOMPLETE: ' &&
    [ "$(cat "$work/v.y4m")" = PREV ] &&
    [ -z "$(ls -A "$work" | grep tambril)" ] || fail "cut input: exit $status, $(cat "$work/stderr"), $(ls -A "$work")"

echo "$((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
exit $((failures == 0 ? 0 : 1))
