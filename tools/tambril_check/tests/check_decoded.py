#!/usr/bin/env python3
# tambril-check on video files it decodes with FFmpeg's libraries, against the same files
# piped through ffmpeg as Y4M (ffmpeg -i clip -f yuv4mpegpipe -strict -1 - | tambril-check -):
# the same samples, frame for frame, and the same report. What the reader says of each file
# (container, codec, tags, timecode, frame count, stream) comes from av_source_probe, which
# opens it with the same reader. Clips are made here by ffmpeg, small and short, with part of
# each picture pushed out of range.
# Usage: check_decoded.py path/to/tambril-check path/to/av_source_probe
import json
import os
import subprocess
import sys
import tempfile
import threading

from check_tally import fail, whole

TOOL, PROBE = sys.argv[1], sys.argv[2]


def run(args, stdin=None):
    return subprocess.run(args, stdin=stdin, capture_output=True)


def ffmpeg(*args):
    result = run(["ffmpeg", "-v", "error", "-nostdin", "-y", *args])
    if result.returncode != 0:
        raise SystemExit("ffmpeg failed: %s\n%s" % (" ".join(args), result.stderr.decode()))
    return result.stdout


def pushed(size, rate="10", pix_fmt="yuv420p"):
    """A test pattern whose luma is raised by 15%: bright parts leave the range, the rest
    stays in it, so equal counts on both sides mean something."""
    return ["-f", "lavfi", "-i", "testsrc2=s=%s:r=%s,format=yuv444p,lutyuv=y=val*1.15,format=%s" % (size, rate, pix_fmt)]


def make(path, pix_fmt, codec, frames=3, size="64x36", rate="10", extra=()):
    ffmpeg(*pushed(size, rate, pix_fmt), "-frames:v", str(frames), "-c:v", *codec, *extra, path)


def y4m_frames(data):
    """A Y4M stream as its header line's tags and its frames' bytes (bare FRAME lines)."""
    header, _, rest = data.partition(b"\n")
    tags = {t[:1]: t[1:] for t in header.decode().split()[1:]}
    parts = rest.split(b"FRAME\n")
    return tags, parts[1:] if parts and parts[0] == b"" else None


def probe(path, stream=None):
    result = run([PROBE, path] + ([] if stream is None else [str(stream)]))
    if result.returncode != 0:
        fail("av_source_probe %s: %s" % (path, result.stderr.decode().strip()))
        return {}
    return json.loads(result.stdout)


def piped(path, tool_args, ffmpeg_args=()):
    """tambril-check - fed by ffmpeg's Y4M pipe of the file."""
    source = subprocess.Popen(["ffmpeg", "-v", "error", "-nostdin", "-i", path, *ffmpeg_args, "-f", "yuv4mpegpipe",
                               "-strict", "-1", "-"], stdout=subprocess.PIPE)
    result = run([TOOL, "-"] + tool_args, stdin=source.stdout)
    source.stdout.close()
    source.wait()
    return result


# Every pixel kept: below a lower bound of 100000, so the clip view holds every sample as read.
KEEP_ALL = ["--tolerance", "-100000", "--no-report", "--output", "-", "-q"]


def chroma_layout(tag):
    """A C tag without the 4:2:0 siting, which the check does not use: "420mpeg2" -> "420"."""
    return "420" if tag in ("420jpeg", "420mpeg2", "420paldv") else tag


def compare_with_pipe(name, path, stream_args=(), pipe_args=()):
    """The file decoded by the tool and ffmpeg's Y4M pipe of it (pipe_args: the stream and the
    planar format it is written in): the same samples (the clip view with every pixel kept),
    the same header tags that matter, and the same report, summary included. Returns the
    report's summary record."""
    direct = run([TOOL, path, *stream_args] + KEEP_ALL)
    through = piped(path, KEEP_ALL, pipe_args)
    if direct.returncode != 1 or through.returncode != 1:
        fail("%s: every pixel kept: exit %d and %d: %s" % (name, direct.returncode, through.returncode,
                                                             direct.stderr.decode().strip()))
        return None
    tags, frames = y4m_frames(direct.stdout)
    pipe_tags, pipe_frames = y4m_frames(through.stdout)
    tags["C"], pipe_tags["C"] = chroma_layout(tags.get("C")), chroma_layout(pipe_tags.get("C"))
    for tag in "WHFC":
        if tags.get(tag) != pipe_tags.get(tag):
            fail("%s: header tag %s is %s, the pipe's %s" % (name, tag, tags.get(tag), pipe_tags.get(tag)))
    # No range given is limited range, to the tool as to ffmpeg.
    range_tag = [t for t in direct.stdout.partition(b"\n")[0].split() if t.startswith(b"XCOLORRANGE")]
    pipe_range = [t for t in through.stdout.partition(b"\n")[0].split() if t.startswith(b"XCOLORRANGE")]
    if (range_tag or [b"XCOLORRANGE=LIMITED"]) != (pipe_range or [b"XCOLORRANGE=LIMITED"]):
        fail("%s: range %s, the pipe's %s" % (name, range_tag, pipe_range))
    if frames is None or frames != pipe_frames:
        differ = [n for n, (a, b) in enumerate(zip(frames or [], pipe_frames or [])) if a != b]
        fail("%s: samples differ from the pipe's: %s frames against %s, first differing frame %s" % (
            name, len(frames or []), len(pipe_frames or []), differ[:1]))

    report = run([TOOL, path, *stream_args, "--format", "jsonl", "-q"])
    pipe_report = piped(path, ["--format", "jsonl", "-q"], pipe_args)
    records = [json.loads(line) for line in report.stdout.decode().splitlines()]
    pipe_records = [json.loads(line) for line in pipe_report.stdout.decode().splitlines()]

    def checked(record):
        """What the check found: not what each input says of itself (name, container, codec,
        where its range came from, its start timecode) or how long it took."""
        record = dict(record)
        for key in ("timecode", "input", "elapsed_seconds", "range_source", "matrix_source"):
            record.pop(key, None)
        return record

    if [checked(r) for r in records] != [checked(r) for r in pipe_records] or \
            report.returncode != pipe_report.returncode:
        fail("%s: the report differs from the pipe's (exit %d and %d)" % (name, report.returncode,
                                                                          pipe_report.returncode))
    summary = records[-1] if records else {}
    if not 0 < summary.get("out_of_range", 0) < summary.get("pixels", 0):
        fail("%s: %s of %s pixels out of range; the clip tests nothing" % (name, summary.get("out_of_range"),
                                                                          summary.get("pixels")))
    return summary


def check_formats(tmp):
    """Coded and raw clips, each against the pipe, and what the reader says of each. 8-bit
    clips have an odd width and height, so chroma sizes round up; deeper ones an odd height
    only, since ffmpeg's Y4M output writes rows of odd width wrongly above 8 bits. Layouts no
    container of this FFmpeg keeps (P010, NV24, ...) are read in av_input_test from frames
    that libavutil packs."""
    x264 = ["libx264", "-preset", "ultrafast"]
    raw = ["rawvideo"]
    cases = [  # name, file, pix_fmt, codec, size, extra output options, pipe options, what the probe says
        ("H.264 4:2:0 8-bit", "h264.mp4", "yuv420p", x264, "64x36", [], [],
         {"codec": "h264", "container": "mov,mp4,m4a,3gp,3g2,mj2", "range_tag": "unknown", "range_given": False,
          "bits": 8, "matrix": ""}),
        ("H.264 tagged full range", "full.mp4", "yuv420p", x264, "64x36", ["-color_range", "pc"], [],
         {"range_tag": "full", "full_range": True, "range_given": True}),
        ("H.264 tagged BT.709", "bt709.mkv", "yuv420p", x264, "64x36",
         ["-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"], [],
         {"matrix": "bt709", "range_tag": "limited", "full_range": False, "range_given": True,
          "container": "matroska,webm"}),
        ("ProRes 4:2:2 10-bit", "prores.mov", "yuv422p10le", ["prores_ks", "-profile:v", "3"], "64x36", [], [],
         {"codec": "prores", "bits": 10}),
        ("ProRes 4444 (decoded as 12-bit)", "prores4444.mov", "yuv444p10le", ["prores_ks", "-profile:v", "4"], "64x36",
         [], [], {"codec": "prores", "bits": 12}),
        ("FFV1 4:4:4 10-bit", "ffv1_444.mkv", "yuv444p10le", ["ffv1"], "64x35", [], [], {"codec": "ffv1", "bits": 10}),
        ("FFV1 4:2:2 10-bit", "ffv1_422.mkv", "yuv422p10le", ["ffv1"], "64x35", [], [], {"bits": 10}),
        ("MJPEG yuvj420p", "mjpeg.avi", "yuvj420p", ["mjpeg"], "64x36", [], [],
         {"codec": "mjpeg", "range_tag": "full", "full_range": True, "matrix": "bt470bg"}),
        ("gray", "gray.mkv", "gray", raw, "63x35", [], [], {"codec": "rawvideo", "bits": 8}),
        ("gray10be", "gray10be.nut", "gray10be", raw, "64x35", [], ["-pix_fmt", "gray10le", "-color_range", "tv"],
         {"container": "nut", "bits": 10}),
        ("yuv420p10be", "yuv420p10be.nut", "yuv420p10be", raw, "64x35", [], ["-pix_fmt", "yuv420p10le"], {"bits": 10}),
        ("yuv444p16be", "yuv444p16be.nut", "yuv444p16be", raw, "64x35", [], ["-pix_fmt", "yuv444p16le"], {"bits": 16}),
        ("yuv411p", "yuv411p.nut", "yuv411p", raw, "63x35", [], [], {}),
        ("NV12", "nv12.nut", "nv12", raw, "63x35", [], ["-pix_fmt", "yuv420p"], {"bits": 8}),
        ("NV21", "nv21.mkv", "nv21", raw, "63x35", [], ["-pix_fmt", "yuv420p"], {}),
        ("YUYV 4:2:2", "yuyv.nut", "yuyv422", raw, "63x35", [], ["-pix_fmt", "yuv422p"], {}),
        ("UYVY 4:2:2", "uyvy.mkv", "uyvy422", raw, "64x35", [], ["-pix_fmt", "yuv422p"], {}),
    ]
    for name, file, pix_fmt, codec, size, extra, pipe_args, says in cases:
        path = os.path.join(tmp, file)
        make(path, pix_fmt, codec, size=size, extra=extra)
        compare_with_pipe(name, path, pipe_args=pipe_args)
        check_probe(name, path, says)


def check_probe(name, path, says):
    """What the reader says of a clip of 3 frames at 10 fps, made with no timecode; the frame
    count only where the container records it (nut stores the last frame's time, not its end)."""
    info = probe(path)
    expected = {"stream": 0, "frames_read": 3, "timecode": "", "note": ""}
    if not path.endswith(".nut"):
        expected["frame_count"] = 3
    expected.update(says)
    got = {k: info.get(k) for k in expected}
    if got != expected:
        fail("%s: the reader says %s, expected %s" % (name, got, expected))
    if not info.get("header", "").split()[3:4] == ["F10:1"]:
        fail("%s: header %s" % (name, info.get("header")))
    print("ok:", name)


def check_alpha(tmp):
    path = os.path.join(tmp, "alpha.nut")
    make(path, "yuva420p", ["rawvideo"], size="63x35")
    compare_with_pipe("yuva420p", path, pipe_args=["-pix_fmt", "yuv420p"])
    result = run([TOOL, path, "--no-report"])
    notes = [l for l in result.stderr.decode().splitlines() if "has alpha" in l]
    if notes != ["tambril-check: %s: stream 0 has alpha (yuva420p); the check reads Y, Cb and Cr and ignores it"
                 % path]:
        fail("alpha: the note on standard error is %s" % notes)
    print("ok: alpha ignored, said once")


def check_timecodes(tmp):
    cases = [  # file, rate, timecode option, what the reader says
        ("tc.mov", "25", "01:00:00:00", "01:00:00:00"),
        ("tc_drop.mov", "30000/1001", "00:59:59;28", "00:59:59;28"),
    ]
    for file, rate, timecode, says in cases:
        path = os.path.join(tmp, file)
        make(path, "yuv420p", ["libx264", "-preset", "ultrafast"], frames=4, rate=rate, extra=["-timecode", timecode])
        info = probe(path)
        if info.get("timecode") != says or info.get("frame_count") != 4:
            fail("%s: timecode %r, frame count %s" % (file, info.get("timecode"), info.get("frame_count")))
        summary = compare_with_pipe(file, path)
        if summary and summary.get("frames") != 4:
            fail("%s: %s frames checked" % (file, summary.get("frames")))
        # The report counts from the file's start timecode.
        report = [json.loads(line) for line in run([TOOL, path, "--format", "jsonl", "-q"]).stdout.decode().splitlines()]
        want = {"tc.mov": ["01:00:00:00", "01:00:00:01", "01:00:00:02", "01:00:00:03"],
                "tc_drop.mov": ["00:59:59;28", "00:59:59;29", "01:00:00;00", "01:00:00;01"]}[file]
        if [r.get("timecode") for r in report[:-1]] != want or report[-1]["input"]["start_timecode"] != want[0]:
            fail("%s: timecodes %s, expected %s" % (file, [r.get("timecode") for r in report], want))
    # No timecode on the stream: the container's.
    path = os.path.join(tmp, "tc_container.mkv")
    make(path, "yuv420p", ["libx264", "-preset", "ultrafast"], extra=["-metadata", "timecode=10:00:00:00"])
    if probe(path).get("timecode") != "10:00:00:00":
        fail("the container's timecode: %r" % probe(path).get("timecode"))
    print("ok: timecodes")


def check_streams(tmp):
    """A file of video, audio and another video: the first video by default, --stream 2 the
    second, the audio and a stream that is not there refused."""
    path = os.path.join(tmp, "streams.mkv")
    ffmpeg(*pushed("64x36"), "-f", "lavfi", "-i", "sine=r=8000:d=1",
           "-f", "lavfi", "-i", "testsrc=s=32x18:r=10,format=yuv444p,lutyuv=y=val*1.2",
           "-map", "0:v", "-map", "1:a", "-map", "2:v", "-frames:v", "3", "-c:v", "ffv1", "-c:a", "pcm_s16le",
           "-shortest", path)
    first, second = probe(path), probe(path, 2)
    if first.get("stream") != 0 or not first.get("header", "").startswith("YUV4MPEG2 W64 H36"):
        fail("streams: by default %s" % first)
    if second.get("stream") != 2 or not second.get("header", "").startswith("YUV4MPEG2 W32 H18"):
        fail("streams: --stream 2 gives %s" % second)
    compare_with_pipe("--stream 2", path, ["--stream", "2"], ["-map", "0:2"])
    compare_with_pipe("the first video stream", path, [], ["-map", "0:0"])
    for args, message in ((["--stream", "1"], "--stream 1 is audio (pcm_s16le), not video"),
                          (["--stream", "3"], "--stream 3: the file has 3 streams, 0 to 2")):
        result = run([TOOL, path, "-q"] + args)
        if result.returncode != 2 or message not in result.stderr.decode():
            fail("%s: exit %d, %s" % (" ".join(args), result.returncode, result.stderr.decode().strip()))
    # A Y4M stream has one stream, 0.
    y4m = os.path.join(tmp, "clip.y4m")
    ffmpeg("-i", path, "-map", "0:0", "-f", "yuv4mpegpipe", y4m)
    if run([TOOL, y4m, "--stream", "0", "-q"]).returncode != 1:
        fail("--stream 0 on a Y4M file is refused")
    result = run([TOOL, y4m, "--stream", "2", "-q"])
    if result.returncode != 2 or b"a Y4M stream holds one video stream, 0" not in result.stderr:
        fail("--stream 2 on a Y4M file: exit %d, %s" % (result.returncode, result.stderr.decode().strip()))
    print("ok: --stream")


def check_refusals(tmp):
    """Formats the check cannot take, as files; av_input_test has the rest (Bayer, XYZ, ...)."""
    cases = [  # pix_fmt, codec, file, message
        ("gbrp10le", "ffv1", "rgb.mkv", "stream 0 is RGB (gbrp10le): the check needs Y'CbCr samples as coded"),
        ("rgb24", "rawvideo", "rgb24.nut", "stream 0 is RGB (rgb24)"),
        ("pal8", "rawvideo", "pal8.nut", "stream 0 is palette (pal8)"),
        ("yuv440p", "rawvideo", "440.nut", "stream 0 has 4:4:0 (yuv440p)"),
        ("yuv410p", "rawvideo", "410.nut", "stream 0 has 4:1:0 (yuv410p)"),
    ]
    for pix_fmt, codec, file, message in cases:
        path = os.path.join(tmp, file)
        make(path, pix_fmt, [codec], size="64x36")
        report = os.path.join(tmp, "refused.csv")
        if os.path.exists(report):
            os.remove(report)
        result = run([TOOL, path, "--report", report])
        stderr = result.stderr.decode()
        if result.returncode != 2 or message not in stderr or os.path.exists(report):
            fail("%s: exit %d, %s" % (pix_fmt, result.returncode, stderr.strip()))
    not_video = os.path.join(tmp, "notes.csv")
    open(not_video, "w").write("frame,time\n0,0\n" * 100)
    result = run([TOOL, not_video])
    if result.returncode != 2 or b"neither a YUV4MPEG2 stream nor a video file FFmpeg can read" not in result.stderr:
        fail("a text file: exit %d, %s" % (result.returncode, result.stderr.decode().strip()))
    print("ok: refusals")


def check_size_change(tmp):
    """Two H.264 streams of different sizes one after the other: the frames before the change
    are checked and reported, the change ends the run naming the frame."""
    first, second = os.path.join(tmp, "a.h264"), os.path.join(tmp, "b.h264")
    make(first, "yuv420p", ["libx264", "-preset", "ultrafast"], frames=3)
    make(second, "yuv420p", ["libx264", "-preset", "ultrafast"], frames=2, size="32x18")
    joined = os.path.join(tmp, "joined.h264")
    open(joined, "wb").write(open(first, "rb").read() + open(second, "rb").read())
    report = os.path.join(tmp, "joined.csv")
    result = run([TOOL, joined, "--report", report])
    stderr = result.stderr.decode()
    message = "frame 3: the picture changes from 64x36 yuv420p to 32x18 yuv420p"
    if result.returncode != 2 or message not in stderr or "INCOMPLETE" not in stderr:
        fail("size change: exit %d, %s" % (result.returncode, stderr.strip()))
    lines = open(report).read().splitlines()
    if len(lines) != 5 or not lines[4].startswith("# INCOMPLETE: frame 3: the picture changes"):
        fail("size change: the report of the 3 frames before it, and the line that says it ends early, is %r" % lines)
    print("ok: a change of size ends the run at its frame")


def check_files(tmp):
    """An output that is the decoded input is refused; a file read through a FIFO, where
    nothing can be read twice, gives the file's report."""
    path = os.path.join(tmp, "self.mkv")
    make(path, "yuv420p", ["ffv1"])
    before = open(path, "rb").read()
    result = run([TOOL, path, "--report", path])
    if result.returncode != 2 or b"is the input" not in result.stderr or open(path, "rb").read() != before:
        fail("--report over the decoded input: exit %d, %s" % (result.returncode, result.stderr.decode().strip()))
    fifo = os.path.join(tmp, "fifo")
    os.mkfifo(fifo)

    def feed():
        with open(fifo, "wb") as out:
            out.write(before)
    writer = threading.Thread(target=feed)
    writer.start()
    through_fifo = run([TOOL, fifo, "-q"])
    writer.join()
    from_file = run([TOOL, path, "-q"])
    if through_fifo.stdout != from_file.stdout or through_fifo.returncode != 1:
        fail("Matroska through a FIFO: exit %d, %s" % (through_fifo.returncode, through_fifo.stderr.decode().strip()))
    print("ok: the input is never an output; a FIFO reads as the file")


with tempfile.TemporaryDirectory() as tmp:
    check_formats(tmp)
    check_alpha(tmp)
    check_timecodes(tmp)
    check_streams(tmp)
    check_refusals(tmp)
    check_size_change(tmp)
    check_files(tmp)

sys.exit(whole())
