#!/usr/bin/env python3
# tambril-check on video files that are cut short, damaged or still being written: a file
# that ends before the length it states is never reported complete, and its report holds
# every frame checked before the end and says where it stopped; a file whose frames ffmpeg
# itself decodes with errors never passes unless --allow-decode-errors lets it, and the
# frames named damaged agree across report and summary; a clean file of every container
# passes, so none of this is a false alarm; the report's times are the container's. Clips
# are made here by ffmpeg from testsrc2, cut and damaged here, all in a temporary folder.
# Usage: check_damaged.py path/to/tambril-check
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

from check_tally import check, fail, passed, summary

TOOL = os.path.abspath(sys.argv[1])


def run(args, stdin=None, timeout=60):
    return subprocess.run(args, stdin=stdin, capture_output=True, timeout=timeout)


def ffmpeg(*args):
    result = run(["ffmpeg", "-v", "error", "-nostdin", "-y", *args])
    if result.returncode != 0:
        raise SystemExit("ffmpeg failed: %s\n%s" % (" ".join(args), result.stderr.decode()))


def ffprobe_json(path, *args):
    result = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-of", "json", *args, path])
    if result.returncode != 0:
        raise SystemExit("ffprobe failed on %s: %s" % (path, result.stderr.decode()))
    return json.loads(result.stdout)


def ffprobe_frames(path):
    """The times of the frames ffmpeg decodes from the file, from the container's time stamps."""
    frames = ffprobe_json(path, "-show_entries", "frame=best_effort_timestamp_time,pts_time")["frames"]
    return [float(f.get("best_effort_timestamp_time", f.get("pts_time"))) for f in frames]


def ffmpeg_errors(path):
    """What ffmpeg itself says, at error level, when it decodes the whole file: the account of
    damage the tool is held to."""
    return run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "null", "-"]).stderr.decode().strip()


def cut(source, path, size):
    """The first `size` bytes of source, as head -c writes them."""
    with open(source, "rb") as f, open(path, "wb") as out:
        out.write(f.read(size))
    return path


class Checked:
    """One run of the tool on a file: exit status, standard error, the summary, the CSV rows."""

    def __init__(self, path, *args, report=True):
        base = path + ".%d" % len(args) + "".join(a.strip("-")[:1] for a in args)
        self.summary_path, self.report_path = base + ".json", base + ".csv"
        for p in (self.summary_path, self.report_path):
            if os.path.exists(p):
                os.remove(p)
        outputs = ["--summary", self.summary_path] + (["--report", self.report_path] if report else ["--no-report"])
        result = run([TOOL, path, "--max-share", "100", *outputs, *args])
        self.status, self.stderr = result.returncode, result.stderr.decode()
        self.summary = json.load(open(self.summary_path)) if os.path.exists(self.summary_path) else {}
        self.input = self.summary.get("input", {})
        self.damage = self.summary.get("decode_errors", {})
        self.lines = open(self.report_path).read().splitlines() if report and os.path.exists(self.report_path) else []
        self.rows = [l.split(",") for l in self.lines[1:] if not l.startswith("#")]

    def says(self):
        return "exit %d, complete %s, pass %s, %s of %s frames, error %r, decode errors %s, %s" % (
            self.status, self.summary.get("complete"), self.summary.get("pass"), self.summary.get("frames"),
            self.input.get("frames"), self.summary.get("error"), self.damage.get("frames"),
            self.stderr.strip()[-300:])


X264_CAVLC = ["libx264", "-preset", "ultrafast", "-bf", "2", "-g", "12"]
X264_CABAC = ["libx264", "-preset", "veryfast", "-bf", "2", "-g", "12"]
MPEG2 = ["mpeg2video", "-bf", "2", "-g", "12", "-q:v", "4"]
PRORES = ["prores_ks", "-profile:v", "0"]
FASTSTART = ["-movflags", "+faststart"]


def make(tmp, name, codec, frames=45, extra=(), source="testsrc2=s=320x180:r=30"):
    path = os.path.join(tmp, name)
    ffmpeg("-f", "lavfi", "-i", source, "-frames:v", str(frames), "-c:v", *codec, "-fflags", "+bitexact", *extra,
           path)
    return path


def data_end(path):
    """Where the data of the file's last video packet ends: the bytes after it (an index, a
    footer) hold no frame."""
    packets = ffprobe_json(path, "-show_entries", "packet=pos,size")["packets"]
    return max(int(p["pos"]) + int(p["size"]) for p in packets if int(p.get("pos", -1)) >= 0)


def check_cut_files(tmp):
    """Clean files pass; every cut that takes frame data away ends the run incomplete, with
    the frames before the cut reported."""
    clips = [  # name, codec, output options
        ("h264.mkv", X264_CAVLC, []),
        ("ffv1.mkv", ["ffv1"], []),
        ("h264.mp4", X264_CABAC, FASTSTART),
        ("prores.mov", PRORES, FASTSTART),
        ("mjpeg.avi", ["mjpeg", "-pix_fmt", "yuvj420p"], []),
        ("mpeg2.mxf", MPEG2, []),
        ("offset.mp4", X264_CABAC, FASTSTART + ["-output_ts_offset", "10"]),
    ]
    paths = {name: make(tmp, name, codec, extra=extra) for name, codec, extra in clips}
    # An edit list: the copy starts 0.5 s in, between key frames, so the frames before the
    # start are decoded and not shown; the file states more frames than it shows.
    paths["edit.mp4"] = os.path.join(tmp, "edit.mp4")
    ffmpeg("-ss", "0.5", "-i", paths["h264.mp4"], "-c", "copy", *FASTSTART, paths["edit.mp4"])
    paths["h264.ts"] = make(tmp, "h264.ts", X264_CABAC)

    # Clean: every frame ffmpeg decodes, complete, passing, no decode error.
    clean, runs = {}, {}
    for name, path in paths.items():
        frames = len(ffprobe_frames(path))
        c = runs[name] = Checked(path, "-q")
        clean[name] = frames
        check(c.status == 0 and c.summary.get("complete") is True and c.summary.get("pass") is True
              and c.input.get("frames") == frames and len(c.rows) == frames and c.damage.get("frames") == 0
              and c.damage.get("frames_lost") == 0 and c.damage.get("messages") == [] and c.stderr == ""
              and all(row[-1] == "" for row in c.rows),
              "clean %s (ffmpeg decodes %d frames): %s" % (name, frames, c.says()))
    check(runs["h264.mp4"].input.get("length_stated") == "frame count" and
          runs["h264.mkv"].input.get("length_stated") == "duration",
          "MP4 states a frame count and Matroska a duration")

    # Cut at a share of the size, and a few bytes into the last frame's data.
    cases, in_last = [], {}
    for name in ("h264.mkv", "ffv1.mkv", "h264.mp4", "prores.mov", "mjpeg.avi", "mpeg2.mxf", "offset.mp4", "edit.mp4"):
        size = os.path.getsize(paths[name])
        in_last[name] = data_end(paths[name]) - 3
        cases += [(name, at) for at in (size // 5, size // 2, size * 9 // 10, in_last[name])]

    def one_cut(case):
        name, at = case
        path = cut(paths[name], os.path.join(tmp, "cut%d_%s" % (at, name)), at)
        return name, at, Checked(path, "-q")

    with ThreadPoolExecutor(8) as pool:
        results = list(pool.map(one_cut, cases))
    for name, at, c in results:
        what = "%s cut to %d of %d bytes" % (name, at, os.path.getsize(paths[name]))
        frames = c.input.get("frames", -1)
        last = c.lines[-1] if c.lines else ""
        if not check(c.status == 2 and c.summary.get("complete") is False and c.summary.get("pass") is False,
                     "%s: %s" % (what, c.says())):
            continue
        check(re.match(r"(the file is cut short: |reading the file failed )", c.summary.get("error", "")),
              "%s: the error says %r" % (what, c.summary.get("error")))
        # A cut in the last frame's data may leave that frame half decoded: then it is named damaged.
        whole = frames < clean[name] or frames == clean[name] and at == in_last[name] and any(row[-1] for row in c.rows)
        check(0 < frames and whole and c.summary.get("frames") == frames
              and c.summary.get("last_good_frame") == frames - 1,
              "%s: %s frames read, %s checked, of the clean file's %d, damaged %s" % (
                  what, frames, c.summary.get("frames"), clean[name], [row[0] for row in c.rows if row[-1]]))
        check(c.lines[0].startswith("frame,") and [int(r[0]) for r in c.rows] == list(range(frames))
              and len(c.lines) == frames + 2 and last.startswith("# INCOMPLETE: ")
              and c.summary.get("error", "?") in last,
              "%s: the report has %d rows for %d frames and ends %r" % (what, len(c.rows), frames, last))
        check(c.input.get("length_stated") in ("frame count", "duration"),
              "%s: the length it states is %r" % (what, c.input.get("length_stated")))
    print("   %d cuts of %d files, each incomplete" % (len(results), len(cases) // 4))

    # Only the bytes after the last frame's data (Matroska's cues, AVI's index, MXF's
    # footer) gone: complete only with every frame there.
    for name in ("h264.mkv", "mjpeg.avi", "mpeg2.mxf"):
        size = os.path.getsize(paths[name])
        c = Checked(cut(paths[name], os.path.join(tmp, "tail_" + name), size - 5), "-q")
        check(c.status == 2 and c.summary.get("complete") is False or
              c.summary.get("complete") is True and c.input.get("frames") == clean[name],
              "%s without its last 5 bytes: %s" % (name, c.says()))

    # MPEG-TS states no length: a cut inside a transport packet is seen by the file's size;
    # one at a packet's end cannot be seen, and the summary says no length was stated.
    ts, size = paths["h264.ts"], os.path.getsize(paths["h264.ts"])
    odd = size // 2
    while any(odd % packet == 0 for packet in (188, 192, 204)):
        odd += 1
    c = Checked(cut(ts, os.path.join(tmp, "odd.ts"), odd), "-q")
    check(c.status == 2 and c.summary.get("complete") is False and "transport packets" in c.summary.get("error", "")
          and c.input.get("frames", 0) < clean["h264.ts"] and c.lines[-1:] and c.lines[-1].startswith("# INCOMPLETE"),
          "MPEG-TS cut at byte %d: %s" % (odd, c.says()))
    even = size // 2 // 188 * 188
    c = Checked(cut(ts, os.path.join(tmp, "even.ts"), even), "-q")
    check(c.summary.get("complete") is True and "length_stated" in c.input and c.input["length_stated"] is None
          and c.input.get("expected_frames") is None and c.input.get("frames", 99) < clean["h264.ts"],
          "MPEG-TS cut after packet %d: %s, length stated %r" % (even // 188, c.says(), c.input.get("length_stated")))
    passed("cut files are incomplete, with the frames before the cut reported; clean files of every container pass")


def flipped(source, path, seed, flips):
    """A copy of source with `flips` bits flipped at places random.Random(seed) picks, past
    the first 8 KiB, where the headers that say what the file is lie."""
    data = bytearray(open(source, "rb").read())
    rnd = random.Random(seed)
    for _ in range(flips):
        data[rnd.randrange(8192, len(data))] ^= 1 << rnd.randrange(8)
    with open(path, "wb") as out:
        out.write(data)
    return path


def damaged_runs(rows):
    """Runs of consecutive frames whose decode_errors column names something."""
    runs = []
    for row in rows:
        if row[-1] == "":
            continue
        frame = int(row[0])
        if runs and runs[-1][1] + 1 == frame:
            runs[-1][1] = frame
        else:
            runs.append([frame, frame])
    return runs


def check_damaged_copies(tmp):
    """Copies with bits flipped: every one ffmpeg decodes with errors fails by default, passes
    with --allow-decode-errors when complete, and names its damaged frames consistently."""
    sources = [  # what, file, codec, output options, seeds, bits flipped in each
        ("H.264 in Matroska", "h264.mkv", X264_CAVLC, [], 8, 4),
        ("H.264 in MP4", "h264.mp4", X264_CABAC, FASTSTART, 8, 4),
        ("ProRes in MOV", "prores.mov", PRORES, FASTSTART, 8, 16),
        ("MPEG-2 in MXF", "mpeg2.mxf", MPEG2, [], 8, 4),
    ]
    copies = []
    for what, name, codec, extra, seeds, flips in sources:
        source = make(tmp, "clean_" + name, codec, extra=extra)
        for seed in range(seeds):
            copies.append((what, flipped(source, os.path.join(tmp, "seed%d_%s" % (seed, name)), seed, flips), seed))

    def examine(copy):
        what, path, seed = copy
        errors = ffmpeg_errors(path)
        if not errors:
            return what, path, seed, errors, None, None, None
        quiet = Checked(path, "-q")
        allowed = Checked(path, "-q", "--allow-decode-errors", report=False)
        loud = Checked(path, report=False)
        return what, path, seed, errors, quiet, allowed, loud

    with ThreadPoolExecutor(8) as pool:
        results = list(pool.map(examine, copies))
    counts = {}
    decoder_lines = 0
    for what, path, seed, errors, quiet, allowed, loud in results:
        total = counts.setdefault(what, [0, 0, 0, 0])
        total[0] += 1
        if quiet is None:
            continue
        total[1] += 1
        name = "%s, seed %d (ffmpeg: %s)" % (what, seed, errors.splitlines()[0])
        caught = quiet.status in (1, 2) and quiet.summary.get("pass") is False
        total[2] += caught
        check(caught, "%s passes: %s" % (name, quiet.says()))
        if quiet.summary.get("complete") is not True:
            total[3] += 1
            check(quiet.status == 2 and quiet.lines[-1:] and quiet.lines[-1].startswith("# INCOMPLETE"),
                  "%s: incomplete, %s" % (name, quiet.says()))
            continue
        check(quiet.damage.get("frames", 0) + quiet.damage.get("frames_lost", 0) > 0
              and quiet.damage.get("allowed") is False,
              "%s: the summary's decode errors are %s" % (name, quiet.damage))
        check(allowed.status == 0 and allowed.summary.get("pass") is True and allowed.damage.get("allowed") is True
              and allowed.damage.get("frames", 0) + allowed.damage.get("frames_lost", 0) > 0,
              "%s with --allow-decode-errors: %s" % (name, allowed.says()))
        # The damaged frames: within the file's, the same in the CSV's column and the summary's runs.
        frames = quiet.input.get("frames", 0)
        runs = [[r["first"], r["last"]] for r in quiet.damage.get("runs", [])]
        check(len(quiet.rows) == frames and all(0 <= first <= last < frames for first, last in runs)
              and all(r.get("frames") == r["last"] - r["first"] + 1 for r in quiet.damage.get("runs", []))
              and damaged_runs(quiet.rows) == runs and runs != [],
              "%s: damaged runs %s in the summary, %s in the CSV of %d rows for %d frames" % (
                  name, runs, damaged_runs(quiet.rows), len(quiet.rows), frames))
        named = [row[-1] for row in quiet.rows if row[-1]]
        check(all(re.fullmatch(r"[a-z-]+(\+[a-z-]+)*", n) for n in named)
              and quiet.damage.get("frames") == sum(1 for n in named if n != "frames-lost"),
              "%s: %s damaged frames in the summary, named in the CSV %s" % (name, quiet.damage.get("frames"), named))
        firsts = [m.get("first_frame") for m in quiet.damage.get("messages", [])]
        check(quiet.damage.get("messages") and all(f is None or 0 <= f < frames for f in firsts),
              "%s: messages %s" % (name, quiet.damage.get("messages")))
        # -q: nothing on standard error; without it, a line for each kind of message.
        check(quiet.stderr == "", "%s: -q writes %r" % (name, quiet.stderr[:200]))
        from_decoder = [m for m in quiet.damage.get("messages", []) if m["from"].endswith(" decoder")
                        and m.get("first_frame") is not None]
        lines = re.findall(r"^tambril-check: .*: frame (\d+): the \S+ decoder: .*$", loud.stderr, re.M)
        decoder_lines += len(lines)
        check(not from_decoder or lines and all(int(n) < frames for n in lines),
              "%s: without -q, standard error is %r" % (name, loud.stderr[:300]))
    for what, (total, damaged, caught, incomplete) in counts.items():
        print("   %s: %d of %d copies damaged by ffmpeg's account, %d of them caught (%d incomplete)" % (
            what, damaged, total, caught, incomplete))
    damaged = sum(c[1] for c in counts.values())
    check(damaged >= len(results) // 2, "only %d of %d copies damaged: the copies test little" % (damaged, len(results)))
    check(decoder_lines > 0, "no copy gave a \"frame N: the ... decoder:\" line")
    passed("every copy ffmpeg decodes with errors fails, unless --allow-decode-errors; its damaged frames agree")


def check_times(tmp):
    """The report's times are the container's, frame for frame; ffmpeg's Y4M pipe of the same
    file gives frames at a constant rate instead."""
    # Gaps of 10 to 70 ms, in a millisecond time base, kept as they are.
    vfr = os.path.join(tmp, "vfr.mkv")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=s=320x180:r=30", "-frames:v", "40",
           "-vf", "settb=1/1000,setpts=(N*40+mod(N*N*7\\,31))/1000/TB", "-fps_mode", "passthrough",
           "-enc_time_base", "1:1000", "-c:v", *X264_CAVLC, vfr)
    times = ffprobe_frames(vfr)
    gaps = {round(b - a, 3) for a, b in zip(times, times[1:])}
    check(len(gaps) > 5, "the clip's gaps are %s" % sorted(gaps))
    c = Checked(vfr, "-q")
    got = [float(row[1]) for row in c.rows]
    check(c.status == 0 and len(got) == len(times) == c.input.get("frames") and c.input.get("times") == "timestamps",
          "VFR Matroska: %d rows, ffprobe %d frames: %s" % (len(got), len(times), c.says()))
    check(all(abs(a - (b - times[0])) <= 0.0005 for a, b in zip(got, times)),
          "VFR Matroska: times %s, ffprobe's %s" % (got[:12], times[:12]))
    check(c.input.get("constant_rate") is False, "VFR Matroska: constant_rate %r" % c.input.get("constant_rate"))

    # Through ffmpeg's Y4M pipe the same file comes at the stream's rate, frames repeated to
    # fill the longer gaps: 48 frames from these 40 (ffmpeg 5.1), and the report's times are
    # frame numbers over that rate.
    source = subprocess.Popen(["ffmpeg", "-v", "error", "-nostdin", "-i", vfr, "-f", "yuv4mpegpipe", "-"],
                              stdout=subprocess.PIPE)
    piped = run([TOOL, "-", "--max-share", "100", "--format", "jsonl", "-q"], stdin=source.stdout)
    source.stdout.close()
    source.wait()
    records = [json.loads(l) for l in piped.stdout.decode().splitlines()]
    said = records[-1].get("input", {}) if records else {}
    check(piped.returncode == 0 and said.get("frames") == 48 and said.get("times") == "frame rate"
          and [r.get("time") for r in records[:-1]] == [round(n / 30, 6) for n in range(48)],
          "the Y4M pipe of the VFR file: exit %d, %s, times %s" % (
              piped.returncode, said, [r.get("time") for r in records[:8]]))

    # A constant rate: frame times one period apart, within the time base.
    cfr = make(tmp, "cfr.mp4", X264_CABAC, frames=40, extra=FASTSTART, source="testsrc2=s=320x180:r=24000/1001")
    unit = ffprobe_json(cfr, "-show_entries", "stream=time_base")["streams"][0]["time_base"].split("/")
    unit = int(unit[0]) / int(unit[1])
    c = Checked(cfr, "-q")
    got = [float(row[1]) for row in c.rows]
    check(c.status == 0 and len(got) == 40 and c.input.get("constant_rate") is True
          and all(abs(t - n * 1001 / 24000) <= unit + 5e-7 for n, t in enumerate(got)),
          "constant-rate MP4: times %s, %s" % (got[:6], c.says()))
    check(all(row[-2] == "00:00:%02d:%02d" % (n // 24, n % 24) for n, row in enumerate(c.rows)),
          "constant-rate MP4: timecodes %s" % [row[-2] for row in c.rows[:6]])
    passed("times are the container's: a variable rate as stored, a constant one a period apart")


def check_file_being_written(tmp):
    """A Matroska file copied while ffmpeg still writes it is never complete and passing."""
    for planned in ([], ["-t", "20"]):
        path = os.path.join(tmp, "live%d.mkv" % len(planned))
        writer = subprocess.Popen(["ffmpeg", "-v", "error", "-nostdin", "-y", "-re", "-f", "lavfi", "-i",
                                   "testsrc2=s=320x180:r=30", *planned, "-c:v", "ffv1", path],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        copy = os.path.join(tmp, "copy%d.mkv" % len(planned))
        try:
            deadline = time.monotonic() + 20
            while (not os.path.exists(path) or os.path.getsize(path) < 300_000) and time.monotonic() < deadline \
                    and writer.poll() is None:
                time.sleep(0.05)
            shutil.copyfile(path, copy)
            running = writer.poll() is None
        finally:
            if writer.poll() is None:
                os.kill(writer.pid, signal.SIGTERM)
            writer.communicate(timeout=20)
        what = "a copy of %s while ffmpeg writes it%s" % (
            os.path.basename(path), " with " + " ".join(planned) if planned else "")
        if not check(running and os.path.getsize(copy) >= 300_000,
                     "%s: the writer ran %s, the copy has %d bytes" % (what, running, os.path.getsize(copy))):
            continue
        c = Checked(copy, "-q")
        print("   %s: %d bytes, %s" % (what, os.path.getsize(copy), c.summary.get("error") or
                                      "complete, length stated %r" % c.input.get("length_stated")))
        if planned:
            check(c.status == 2 and c.summary.get("complete") is False and c.input.get("length_stated") == "duration"
                  and c.input.get("stated_duration_seconds") == 20.0 and c.lines[-1:]
                  and c.lines[-1].startswith("# INCOMPLETE"), "%s: %s" % (what, c.says()))
        else:
            check(c.status == 2 and c.summary.get("complete") is False or
                  c.summary.get("complete") is True and "length_stated" in c.input and c.input["length_stated"] is None,
                  "%s: %s, length stated %r" % (what, c.says(), c.input.get("length_stated")))
    passed("a Matroska file still being written is incomplete, or states no length")


with tempfile.TemporaryDirectory() as tmp:
    for check_one in (check_cut_files, check_damaged_copies, check_times, check_file_being_written):
        try:
            check_one(tmp)
        except Exception as error:  # a hang or a crash of the tool fails this check, not the others
            fail("%s: %r" % (check_one.__name__, error))
            passed(check_one.__name__)

sys.exit(summary())
