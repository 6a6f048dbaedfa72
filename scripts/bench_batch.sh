#!/usr/bin/env bash
# Benchmarks tambril-check's batch on many short files: 100 one-second 1920x1080 H.264 clips
# checked by one batch, against a shell loop of single-file runs over the same clips (with
# the outputs a batch makes of each file: summary, page, picture of the worst frame) and
# against one long file (one minute) checked alone; also a batch of 4 one-minute clips.
# Paired: each round runs all of them one after another, and the ratios are taken within the
# round; prints each round, then medians of the frames a second and of the ratios. Then the
# size of a result and of the index of 1,000 files (made by --merge over copies of the
# clips' results), and the time of a rerun over the 100 clips with nothing changed.
# Usage: scripts/bench_batch.sh [--quick] [--rounds N] [BUILD_DIR]   (default build/native)
#   --quick   20 one-second 1280x720 clips and a 20-second long file, to try it out
# BENCH_DIR (default a temporary folder, removed afterwards) takes the clips and outputs.
# The batch runs with its default -j, which it prints. Run it under taskset to keep it off
# CPUs others need: taskset -c 2-15 scripts/bench_batch.sh
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0 rounds=3 build=build/native
while [ $# -gt 0 ]; do
    case $1 in
        --quick) quick=1 ;;
        --rounds) rounds=$2; shift ;;
        -*) echo "bench_batch: unknown option $1" >&2; exit 2 ;;
        *) build=$1 ;;
    esac
    shift
done
tool=$PWD/$build/bin/tambril-check
[ -x "$tool" ] || { echo "bench_batch: $tool is missing; build $build first" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "bench_batch: ffmpeg is missing; run scripts/setup.sh" >&2; exit 2; }
if [ "$quick" = 1 ]; then short=20 size=1280x720 long_seconds=20; else short=100 size=1920x1080 long_seconds=60; fi
rate=25
if [ -n "${BENCH_DIR:-}" ]; then
    work=$BENCH_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
log=$work/log.txt

# Elapsed seconds of a command; its output to the log. tambril-check exits 1 when frames clip.
seconds() {
    local start end status=0
    start=$(date +%s.%N)
    "$@" >>"$log" 2>&1 || status=$?
    end=$(date +%s.%N)
    [ "$status" -le 1 ] || { echo "bench_batch: failed ($status): $*; see $log" >&2; exit 1; }
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
fps() { awk -v f="$1" -v s="$2" 'BEGIN { printf "%.1f", f / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# The clips: one source cut into one-second files (a keyframe at each second), and the long
# files, all with a part of the picture pushed out of range.
echo "bench_batch: making $short clips of 1 s and 4 of ${long_seconds} s at $size, $rate frames a second in $work"
source="testsrc2=s=$size:r=$rate,eq=contrast=1.3:saturation=1.6"
mkdir -p "$work/short" "$work/long"
ffmpeg -v error -nostdin -y -f lavfi -i "$source" -t "$short" -pix_fmt yuv420p -c:v libx264 -preset veryfast \
    -g $rate -keyint_min $rate -sc_threshold 0 -f segment -segment_time 1 -reset_timestamps 1 "$work/short/clip_%03d.mp4"
ffmpeg -v error -nostdin -y -f lavfi -i "$source" -t "$long_seconds" -pix_fmt yuv420p -c:v libx264 -preset veryfast \
    -g $rate "$work/long/long_0.mp4"
for i in 1 2 3; do cp "$work/long/long_0.mp4" "$work/long/long_$i.mp4"; done
short_frames=$((short * rate)) long_frames=$((long_seconds * rate))
echo "bench_batch: CPUs this may run on: $(nproc); the batch's default -j: $(( $(nproc) < 16 ? $(nproc) : 16 ))"

# One file checked alone, with what a batch keeps of it (summary, page) and a picture of its
# worst frame, as a script looping over the files would have them.
single() {
    local out=$work/single
    mkdir -p "$out"
    "$tool" -q --no-report --summary "$out/summary.json" --html "$out/page.html" --png "$out/worst_%d.png" \
        --worst 1 --no-caption -- "$1"
}
loop() { for f in "$work"/short/clip_*.mp4; do single "$f" || [ $? -eq 1 ]; done; }

printf '%-6s %12s %12s %12s %12s %10s %10s\n' round batch_fps loop_fps long_fps batch4_fps batch/long batch/loop
: >"$work/rounds.txt"
for round in $(seq 1 "$rounds"); do
    b=$(seconds "$tool" "$work/short" --out "$work/out_short" --force -q)
    l=$(seconds loop)
    g=$(seconds single "$work/long/long_0.mp4")
    b4=$(seconds "$tool" "$work/long" --out "$work/out_long" --force -q)
    bf=$(fps "$short_frames" "$b") lf=$(fps "$short_frames" "$l") gf=$(fps "$long_frames" "$g") b4f=$(fps $((4 * long_frames)) "$b4")
    printf '%-6s %12s %12s %12s %12s %10s %10s\n' "$round" "$bf" "$lf" "$gf" "$b4f" "$(ratio "$bf" "$gf")" "$(ratio "$bf" "$lf")"
    echo "$bf $lf $gf $b4f $(ratio "$bf" "$gf") $(ratio "$bf" "$lf")" >>"$work/rounds.txt"
done
col() { awk -v c="$1" '{ print $c }' "$work/rounds.txt" | median; }
printf '%-6s %12s %12s %12s %12s %10s %10s\n' median "$(col 1)" "$(col 2)" "$(col 3)" "$(col 4)" "$(col 5)" "$(col 6)"
echo "bench_batch: frames: $short_frames in the $short short clips, $long_frames in the long file, $((4 * long_frames)) in the 4 long ones"

# Sizes: a result and its page; the index of 1,000 files, merged from copies of the results.
results=$work/out_short/files
result_bytes=$(find "$results" -name '*.json' -printf '%s\n' | median)
page_bytes=$(find "$results" -name '*.html' -printf '%s\n' | median)
thousand=$work/thousand
mkdir -p "$thousand/files" "$thousand/shards"
python3 - "$work/out_short" "$thousand" <<'PY'
import json, os, sys
source, dest = sys.argv[1], sys.argv[2]
found = []
for folder, _, files in os.walk(os.path.join(source, "files")):
    found += [os.path.join(folder, f) for f in files if f.endswith(".json")]
found.sort()
inputs = []
for n in range(1000):
    result = json.load(open(found[n % len(found)]))
    path = "archive/%03d/%s" % (n // len(found), os.path.basename(result["input"]["path"]))
    result["input"]["path"] = path
    key = path
    os.makedirs(os.path.dirname(os.path.join(dest, "files", key)), exist_ok=True)
    json.dump(result, open(os.path.join(dest, "files", key + ".json"), "w"), ensure_ascii=False, separators=(",", ":"))
    html = found[n % len(found)][:-5] + ".html"
    if os.path.exists(html):
        os.link(html, os.path.join(dest, "files", key + ".html"))
    inputs.append({"path": path, "key": key})
first = json.load(open(found[0]))
shard = {"type": "batch_shard", "shard": 0, "shards": 1, "tool": first["tool"], "settings": first["settings"],
         "check_settings": first["check_settings"], "host": "bench", "files_in_all": 1000, "inputs": inputs}
json.dump(shard, open(os.path.join(dest, "shards", "0-of-1.json"), "w"))
PY
merge=$(seconds "$tool" --merge "$thousand" -q)
echo "bench_batch: one result $result_bytes bytes (median), its page $page_bytes bytes;" \
     "index of 1,000 files: index.json $(stat -c %s "$thousand/index.json") bytes," \
     "index.html $(stat -c %s "$thousand/index.html") bytes, merged in $merge s"

# A rerun with nothing changed: every result current.
: >"$work/reruns.txt"
for round in $(seq 1 "$rounds"); do seconds "$tool" "$work/short" --out "$work/out_short" -q >>"$work/reruns.txt"; done
echo "bench_batch: a rerun over the $short clips with nothing changed: $(median <"$work/reruns.txt") s (median of $rounds)"
