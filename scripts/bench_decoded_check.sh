#!/usr/bin/env bash
# How much more a check of a video file costs than FFmpeg's own decode of it to nothing.
# For each clip, REPEATS pairs of runs, in turns (decode first in one pair, check first in
# the next), each run pinned to the same CPUs:
#   ffmpeg -v error -nostdin -threads 0 -i CLIP -an -f null -      (decoding alone)
#   tambril-check CLIP --no-report -q                              (decode, copy, clip test)
# and one table of medians: seconds and frames per second of each, the ratio of the
# medians, and the median, least and most of the ratios of the pairs (check / decode of the
# same pair, which the machine's moods disturb least). The goal is a ratio of at most 1.05.
# A second table gives the CPU time (user + sys) of each, medians: whether the check does
# more work than the decode, or only waits longer. Each turn also runs ffmpeg with
# tambril-check's own thread count (-threads N, N the CPUs, 16 at most, where FFmpeg's
# default takes one more), and a third table gives the check against that: the decode as
# fast as FFmpeg gets on these CPUs, not only as it comes.
#
# Usage: scripts/bench_decoded_check.sh [BUILD_DIR] (default build/native; build it first).
# Environment:
#   REPEATS  pairs of runs per clip (default 5)
#   FRAMES   frames of each 1920x1080 clip (default 250: a couple of seconds of decoding
#            on two cores); FRAMES_4K those of each 3840x2160 clip (default FRAMES / 4)
#   CPUS     the CPUs every run is pinned to, as taskset -c takes them (default 0,1: the
#            product's machines have two cores); CPUS=all runs them unpinned
#   CODECS   some of h264,prores,ffv1 (default all); SIZES some of 1080,2160 (default both)
#   KEEP=1   keep the temporary folder with the clips (its path is printed)
#   BEFORE   another tambril-check (an earlier build's bin/tambril-check), run in the same
#            turns: a third table gives its pair ratios beside this build's, and this
#            build's time over its own, pair by pair
#
# The clips are made at run time, in a temporary folder, by ffmpeg from lavfi testsrc2 at
# 25 frames/s (its moving parts give the coders motion to code), unpinned:
#   h264    libx264, preset veryfast, 4:2:0 8-bit (yuv420p), .mp4
#   prores  prores_ks, profile HQ, 4:2:2 10-bit (yuv422p10le), .mov
#   ffv1    FFV1 version 3, intra only, 16 slices with CRCs, 4:2:0 8-bit (yuv420p), .mkv;
#           8-bit rather than 10-bit 4:2:2 because this FFmpeg decodes that several times
#           slower, which would hide the check's share (ProRes covers 10-bit 4:2:2)
# The picture is testsrc2 as it comes, none of it pushed out of range: about 1% of its
# pixels clip at the default settings, so the check exits 1 (0 and 1 are both fine; 2 is an
# error and stops the benchmark). The clip test costs the same whatever share clips
# (scripts/bench_check.sh shows it). Each clip is read once into the page cache and checked
# once, untimed, before its pairs, so that both programs read it from memory.
# A last table gives the clip test's own work: the stage benchmark
# (tambril_check_stage_bench, beside the tool) times the whole check of the clip's middle
# frame, on one CPU, the frame in memory; times the frame count, that is what the check adds
# to decoding, as a share of the decode's CPU time. Decoding keeps both CPUs nearly busy,
# so that share reaches the wall time almost whole.
# The machine should be otherwise idle: other work moves the figures.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}
tool=$build/bin/tambril-check
repeats=${REPEATS:-5}
frames=${FRAMES:-250}
frames_4k=${FRAMES_4K:-$(((frames + 3) / 4))}
cpus=${CPUS:-0,1}
codecs=${CODECS:-h264,prores,ffv1}
sizes=${SIZES:-1080,2160}
[ -x "$tool" ] || { echo "bench_decoded_check: $tool is missing; build $build first" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "bench_decoded_check: ffmpeg is missing; run scripts/setup.sh" >&2; exit 2; }
command -v python3 >/dev/null || { echo "bench_decoded_check: python3 is missing" >&2; exit 2; }
work=$(mktemp -d)
if [ "${KEEP:-0}" = 1 ]; then
    trap 'echo "clips kept in $work" >&2' EXIT
else
    trap 'rm -rf "$work"' EXIT
fi

# name size frames: makes $work/name_size.ext and prints its path.
make_clip() {
    local name=$1 size=$2 count=$3 file
    local encode source=(-f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$count")
    case $name in
        h264)
            file=$work/h264_${size}.mp4
            encode=(-c:v libx264 -preset veryfast -pix_fmt yuv420p) ;;
        prores)
            file=$work/prores_${size}.mov
            encode=(-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le) ;;
        ffv1)
            file=$work/ffv1_${size}.mkv
            encode=(-c:v ffv1 -level 3 -g 1 -slices 16 -slicecrc 1 -pix_fmt yuv420p) ;;
        *) echo "bench_decoded_check: unknown codec $name (h264, prores, ffv1)" >&2; exit 2 ;;
    esac
    echo "making $file ($count frames)" >&2
    ffmpeg -v error -nostdin -y "${source[@]}" "${encode[@]}" "$file"
    echo "$file"
}

clips=()
for size in ${sizes//,/ }; do
    case $size in
        1080) dimensions=1920x1080 count=$frames ;;
        2160) dimensions=3840x2160 count=$frames_4k ;;
        *) echo "bench_decoded_check: unknown size $size (1080, 2160)" >&2; exit 2 ;;
    esac
    for name in ${codecs//,/ }; do
        clips+=("$name $dimensions|$(make_clip "$name" "$dimensions" "$count")")
    done
done

before=${BEFORE:-}
[ -z "$before" ] || [ -x "$before" ] || { echo "bench_decoded_check: BEFORE=$before is not a program" >&2; exit 2; }

python3 - "$tool" "$work" "$repeats" "$cpus" "$before" "${clips[@]}" <<'PY'
import json, os, shutil, statistics, subprocess, sys, time

tool, work, repeats, cpus, before = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
clips = [entry.split("|", 1) for entry in sys.argv[6:]]
GOAL = 1.05


def cpu_list(text):
    chosen = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        chosen.update(range(int(first), int(last or first) + 1))
    return sorted(chosen)


def siblings(cpu):
    try:
        with open(f"/sys/devices/system/cpu/cpu{cpu}/topology/thread_siblings_list") as f:
            return f.read().strip()
    except OSError:
        return None


allowed = sorted(os.sched_getaffinity(0))
taskset = shutil.which("taskset")
prefix, pin = [], None
if cpus == "all":
    pinned = allowed
    how = "not pinned (CPUS=all)"
else:
    pinned = cpu_list(cpus)
    outside = [c for c in pinned if c not in allowed]
    if outside:
        sys.exit(f"bench_decoded_check: CPUS={cpus} names CPUs {outside} this process may not use ({allowed})")
    if taskset:
        prefix = [taskset, "-c", ",".join(map(str, pinned))]
        how = f"pinned with {taskset} -c {','.join(map(str, pinned))}"
    else:
        pin = lambda: os.sched_setaffinity(0, pinned)
        how = "pinned with sched_setaffinity (taskset is not installed)"
cores = {siblings(c) for c in pinned}
shared = len(cores) < len(pinned) and None not in cores
model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")), "?")


def run(command, log):
    """Wall seconds (monotonic clock), CPU seconds (user + sys) and exit status of one run."""
    with open(log, "wb") as out:
        start = time.perf_counter()
        child = subprocess.Popen(prefix + command, stdin=subprocess.PIPE, stdout=out, stderr=out, preexec_fn=pin)
        child.stdin.close()
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_utime + usage.ru_stime, child.returncode


def expect(what, status, allowed_codes, log):
    if status not in allowed_codes:
        with open(log, errors="replace") as f:
            sys.stderr.write(f.read()[-2000:])
        sys.exit(f"bench_decoded_check: {what} exited with {status}")


def into_cache(path):
    with open(path, "rb") as f:
        while f.read(1 << 22):
            pass


# tambril-check's decoding threads: one for each CPU it may run on, 16 at most.
threads = min(len(pinned), 16)
log = os.path.join(work, "run.log")
summary_file = os.path.join(work, "summary.json")
print(f"decoded check against decoding alone: {model}, {os.cpu_count()} CPUs here, {len(allowed)} allowed")
print(f"every run {how}: {len(pinned)} CPUs ({' '.join(map(str, pinned))})"
      + ("; some are threads of one core" if shared else ""))
print("ffmpeg takes FFmpeg's own thread count (-threads 0: one more than these CPUs), tambril-check one decoding thread a CPU")
print(f"taskset: {'available, ' + taskset if taskset else 'not installed'}")
print(f"decode: ffmpeg -v error -nostdin -threads 0 -i CLIP -an -f null -")
print(f"same threads: the same with -threads {threads}")
print(f"check:  {tool} CLIP --no-report -q")
if before:
    print(f"before: {before} CLIP --no-report -q")
print(f"{repeats} pairs per clip, in turns; medians; pair = check / decode of the same pair; goal: at most {GOAL:.2f}")
print()

rows = []
for label, path in clips:
    into_cache(path)
    decode = ["ffmpeg", "-v", "error", "-nostdin", "-threads", "0", "-i", path, "-an", "-f", "null", "-"]
    check = [tool, path, "--no-report", "-q"]
    # Untimed: the frame count and the share out of range, and the libraries into memory.
    _, _, status = run(check + ["--summary", summary_file], log)
    expect("tambril-check", status, (0, 1), log)
    with open(summary_file) as f:
        summary = json.load(f)
    count = summary["frames"]
    share = 100.0 * summary["out_of_range"] / summary["pixels"]
    print(f"{label}: {count} frames, {share:.2f}% of pixels out of range, "
          f"{os.path.getsize(path) / 1e6:.0f} MB; {repeats} pairs", file=sys.stderr)
    same = decode[:4] + ["-threads", str(threads)] + decode[6:]
    commands = {"decode": decode, "check": check, "same threads": same}
    if before:
        commands["before"] = [before, path, "--no-report", "-q"]
    times = {which: [] for which in commands}
    order = list(commands)
    for i in range(repeats):
        # Each program first in turn, and each order reversed every other time.
        turn = order[i % len(order):] + order[:i % len(order)]
        for which in (turn if i % 2 == 0 else turn[::-1]):
            wall, cpu, status = run(commands[which], log)
            expect(which, status, (0, 1) if which in ("check", "before") else (0,), log)
            times[which].append((wall, cpu))
    rows.append((label, count, share, times))

med = statistics.median
header = (f"{'clip':<18} {'frames':>6} {'decode s':>9} {'fps':>7} {'check s':>9} {'fps':>7} "
          f"{'ratio':>7} {'pair':>7} {'min':>6} {'max':>6}  goal")
print(header)
print("-" * len(header))
over = []
for label, count, share, times in rows:
    d = med(w for w, _ in times["decode"])
    c = med(w for w, _ in times["check"])
    pairs = [cw / dw for (dw, _), (cw, _) in zip(times["decode"], times["check"])]
    paired = med(pairs)
    met = paired <= GOAL
    if not met:
        over.append(label)
    print(f"{label:<18} {count:>6} {d:>9.3f} {count / d:>7.1f} {c:>9.3f} {count / c:>7.1f} "
          f"{c / d:>7.3f} {paired:>7.3f} {min(pairs):>6.3f} {max(pairs):>6.3f}  {'met' if met else 'over'}")
print(f"goal: check / decode at most {GOAL:.2f} (median of the pair ratios); "
      + (f"over it: {', '.join(over)}" if over else "every clip meets it"))

print()
print("CPU time (user + sys of the run, all its threads), medians; busy = CPU seconds per wall second,")
print(f"at most {len(pinned)} on these CPUs")
header = (f"{'clip':<18} {'decode cpu s':>12} {'busy':>5} {'check cpu s':>12} {'busy':>5} "
          f"{'extra cpu s':>11} {'cpu ratio':>9} {'pair':>6}")
print(header)
print("-" * len(header))
for label, count, share, times in rows:
    dc = med(u for _, u in times["decode"])
    cc = med(u for _, u in times["check"])
    db = med(u / w for w, u in times["decode"])
    cb = med(u / w for w, u in times["check"])
    pairs = med(cu / du for (_, du), (_, cu) in zip(times["decode"], times["check"]))
    print(f"{label:<18} {dc:>12.3f} {db:>5.2f} {cc:>12.3f} {cb:>5.2f} {cc - dc:>11.3f} {cc / dc:>9.3f} {pairs:>6.3f}")
print()
print(f"against ffmpeg with tambril-check's thread count (-threads {threads}): its time over the default's,")
print("and the check's over it, medians of the pairs")
header = f"{'clip':<18} {'same s':>8} {'same/decode':>11} {'check/same':>10} {'min':>6} {'max':>6}"
print(header)
print("-" * len(header))
for label, count, share, times in rows:
    s = med(w for w, _ in times["same threads"])
    ratios = [cw / sw for (sw, _), (cw, _) in zip(times["same threads"], times["check"])]
    own = med(sw / dw for (dw, _), (sw, _) in zip(times["decode"], times["same threads"]))
    print(f"{label:<18} {s:>8.3f} {own:>11.3f} {med(ratios):>10.3f} {min(ratios):>6.3f} {max(ratios):>6.3f}")
stage_bench = os.path.join(os.path.dirname(tool), "tambril_check_stage_bench")
if os.access(stage_bench, os.X_OK):
    print()
    print(f"the clip test's own work: the whole check of the middle frame ({stage_bench}, on CPU {pinned[0]}),")
    print("and that times the frames against the decode's CPU time")
    header = f"{'clip':<18} {'ns/pixel':>8} {'ms/frame':>8} {'check s':>8} {'decode cpu s':>12} {'share':>6}"
    print(header)
    print("-" * len(header))
    frame_file = os.path.join(work, "frame.y4m")
    for (label, path), (_, count, share, times) in zip(clips, rows):
        middle = ["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", path, "-vf", f"select=eq(n\\,{count // 2})",
                  "-frames:v", "1", "-f", "yuv4mpegpipe", "-strict", "-1", frame_file]
        subprocess.run(middle, check=True, stdin=subprocess.DEVNULL)
        out = subprocess.run((["taskset", "-c", str(pinned[0])] if taskset else []) + [stage_bench, "-", "15", frame_file],
                             check=True, capture_output=True, text=True).stdout
        ns = float(next(line for line in out.splitlines() if "whole check, one frame" in line).split()[4])
        width, height = map(int, out.split()[0].split("x"))
        frame_ms = ns * width * height / 1e6
        dc = med(u for _, u in times["decode"])
        print(f"{label:<18} {ns:>8.3f} {frame_ms:>8.3f} {frame_ms * count / 1e3:>8.3f} {dc:>12.3f} "
              f"{100 * frame_ms * count / 1e3 / dc:>5.1f}%")
if before:
    print()
    print("this build against BEFORE, in the same turns: median pair ratios to decoding alone, and this")
    print("build's time over BEFORE's, pair by pair")
    header = f"{'clip':<18} {'before':>7} {'check':>7} {'check/before':>12} {'min':>6} {'max':>6}"
    print(header)
    print("-" * len(header))
    for label, count, share, times in rows:
        b = med(bw / dw for (dw, _), (bw, _) in zip(times["decode"], times["before"]))
        c = med(cw / dw for (dw, _), (cw, _) in zip(times["decode"], times["check"]))
        ratios = [cw / bw for (bw, _), (cw, _) in zip(times["before"], times["check"])]
        print(f"{label:<18} {b:>7.3f} {c:>7.3f} {med(ratios):>12.3f} {min(ratios):>6.3f} {max(ratios):>6.3f}")
PY
