#!/usr/bin/env bash
# Benchmarks tambril-check against ffmpeg's signalstats (range statistics) on the same
# 1920x1080 inputs, in one run, and shows that memory does not grow with the video.
# Prints medians of REPEATS runs. Usage: scripts/bench_check.sh [BUILD_DIR] (default
# build/native; build it first). Inputs go to BENCH_DIR (default a temporary folder,
# about 1.5 GB, removed afterwards). FRAMES (default 100) and REPEATS (default 5); the share
# rows also give the median of the paired ratios (each run of ours against the signalstats
# run beside it), which the machine's moods disturb least.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}
tool=$build/bin/tambril-check
stages=$build/bin/tambril_check_stage_bench
frames=${FRAMES:-100}
repeats=${REPEATS:-5}
for program in "$tool" "$stages"; do
    [ -x "$program" ] || { echo "bench_check: $program is missing; build $build first" >&2; exit 2; }
done
command -v ffmpeg >/dev/null || { echo "bench_check: ffmpeg is missing; run scripts/setup.sh" >&2; exit 2; }
if [ -n "${BENCH_DIR:-}" ]; then
    work=$BENCH_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi

# Elapsed seconds of a command, its output thrown away.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || [ $? -eq 1 ]  # tambril-check exits 1 when frames clip
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

make_input() {  # name pix_fmt
    local file=$work/$1.y4m
    if [ ! -s "$file" ]; then
        echo "making $file ($frames frames, $2)" >&2
        ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v "$frames" \
            -pix_fmt "$2" -strict -1 -f yuv4mpegpipe "$file"
    fi
    cat "$file" >/dev/null  # into the page cache: both programs read it from memory
    echo "$file"
}

echo "tambril-check benchmark: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "inputs: ffmpeg testsrc2, 1920x1080, $frames frames, read from a file in the page cache; medians of $repeats"
echo
printf '%-22s %14s %14s %10s\n' "input" "tambril-check" "signalstats" "ratio"
for entry in "420 8-bit:yuv420p" "444 8-bit:yuv444p" "420 10-bit:yuv420p10le" "444 10-bit:yuv444p10le"; do
    name=${entry%%:*} pix_fmt=${entry#*:}
    file=$(make_input "${pix_fmt}" "$pix_fmt")
    ours=() theirs=()
    for _ in $(seq "$repeats"); do
        ours+=("$(seconds "$tool" "$file" --no-report -q)")
        theirs+=("$(seconds ffmpeg -v error -nostdin -threads 1 -filter_threads 1 -i "$file" \
            -vf signalstats=stat=brng -f null -)")
    done
    t_ours=$(printf '%s\n' "${ours[@]}" | median)
    t_theirs=$(printf '%s\n' "${theirs[@]}" | median)
    awk -v n="$name" -v f="$frames" -v a="$t_ours" -v b="$t_theirs" \
        'BEGIN { printf "%-22s %10.1f fps %10.1f fps %9.1fx\n", n, f / a, f / b, b / a }'
done

# The same picture with a growing share of it pushed out of range: a block of Y 235, Cb 16,
# Cr 240 in 8-bit codes, scaled to the depth (far beyond R's upper bound) over the top part of testsrc2 (which alone clips on
# about 1% of its pixels). Both programs run in turns on each input, so that the machine's
# moods fall on all of them alike.
make_share_input() {  # pix_fmt share_percent
    local file=$work/share_$1_$2.y4m
    if [ ! -s "$file" ]; then
        echo "making $file ($frames frames, $1, $2% pushed)" >&2
        if [ "$2" -le 1 ]; then
            ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v "$frames" \
                -pix_fmt "$1" -strict -1 -f yuv4mpegpipe "$file"
        else
            local h=$((1080 * $2 / 100 / 2 * 2))
            ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v "$frames" \
                -filter_complex "color=c=gray:s=1920x$h:r=25,format=$1,lutyuv=y=235*maxval/255:u=16*maxval/255:v=240*maxval/255[box];[0:v]format=$1[base];[base][box]overlay=0:0:shortest=1,format=$1" \
                -strict -1 -f yuv4mpegpipe "$file"
        fi
    fi
    echo "$file"
}

echo
echo "share of clipping pixels (the same inputs with part of the picture pushed out of range):"
printf '%-12s %8s %14s %14s %10s %9s\n' "input" "clipping" "tambril-check" "signalstats" "ratio" "paired"
# SHARE_INPUTS picks some of them, e.g. SHARE_INPUTS="420 10-bit".
for entry in "420 8-bit:yuv420p" "444 8-bit:yuv444p" "420 10-bit:yuv420p10le"; do
    name=${entry%%:*} pix_fmt=${entry#*:}
    [ -z "${SHARE_INPUTS:-}" ] || [[ ",${SHARE_INPUTS}," == *",$name,"* ]] || continue
    shares=(1 25 50 75 100)
    files=()
    for share in "${shares[@]}"; do files+=("$(make_share_input "$pix_fmt" "$share")"); done
    declare -A share_ours=() share_theirs=()
    for _ in $(seq "$repeats"); do
        for i in "${!files[@]}"; do
            cat "${files[$i]}" >/dev/null
            share_ours[$i]+="$(seconds "$tool" "${files[$i]}" --no-report -q) "
            share_theirs[$i]+="$(seconds ffmpeg -v error -nostdin -threads 1 -filter_threads 1 -i "${files[$i]}" \
                -vf signalstats=stat=brng -f null -) "
        done
    done
    fastest=0 slowest=0
    for i in "${!files[@]}"; do
        "$tool" "${files[$i]}" --no-report -q --summary "$work/summary.json" || true
        share=$(python3 -c 'import json, sys; s = json.load(open(sys.argv[1]))
print("%.1f%%" % (100.0 * s["out_of_range"] / s["pixels"]))' "$work/summary.json")
        t_ours=$(printf '%s\n' ${share_ours[$i]} | median)
        t_theirs=$(printf '%s\n' ${share_theirs[$i]} | median)
        # The ratio of each pair of runs, back to back, then their median: the machine's
        # moods fall on both programs of a pair alike.
        paired=$(paste <(printf '%s\n' ${share_ours[$i]}) <(printf '%s\n' ${share_theirs[$i]}) |
            awk '{ print $2 / $1 }' | median)
        fps=$(awk -v f="$frames" -v a="$t_ours" 'BEGIN { printf "%.1f", f / a }')
        awk -v n="$name" -v s="$share" -v f="$frames" -v a="$t_ours" -v b="$t_theirs" -v p="$paired" \
            'BEGIN { printf "%-12s %8s %10.1f fps %10.1f fps %9.1fx %8.1fx\n", n, s, f / a, f / b, b / a, p }'
        fastest=$(awk -v a="$fastest" -v b="$fps" 'BEGIN { print (b > a ? b : a) }')
        slowest=$(awk -v a="$slowest" -v b="$fps" 'BEGIN { print (a == 0 || b < a ? b : a) }')
    done
    awk -v n="$name" -v a="$fastest" -v b="$slowest" \
        'BEGIN { printf "%-12s fastest / slowest: %.2f (medians of each input)\n", n, a / b }'
    unset share_ours share_theirs
    rm -f "${files[@]}"
done

echo
echo "where the time goes (one frame in memory, ns per pixel):"
"$stages" 420jpeg 31 | sed 1d
for space in 444 420p10 444p10; do
    echo "  $space: $("$stages" "$space" 31 | sed -n 4p | sed 's/^ *//')"
done

echo
echo "memory (maximum resident set, 420 8-bit, with report and clip-view video written):"
for n in 10 "$frames"; do
    short=$work/first_$n.y4m
    ffmpeg -v error -nostdin -y -i "$work/yuv420p.y4m" -frames:v "$n" -f yuv4mpegpipe "$short"
    rss=$(python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:])
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$tool" "$short" -q --report "$work/r.csv" --output "$work/view.y4m")
    printf '  %4d frames: %7d KB\n' "$n" "$rss"
    rm -f "$short"
done
