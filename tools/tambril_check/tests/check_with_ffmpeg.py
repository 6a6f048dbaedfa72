#!/usr/bin/env python3
# tambril-check against clips that ffmpeg makes. What the tool must count is worked out
# here on its own: the samples come from the areas this script draws (or from ffmpeg's raw
# decode of the clip), the mapping from its definition, the decision in Python's doubles.
# Usage: check_with_ffmpeg.py path/to/tambril-check
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
from fractions import Fraction

from check_tally import fail, whole

TOOL = sys.argv[1]


def run(args, stdin=None, input_bytes=None):
    return subprocess.run(args, stdin=stdin, input=input_bytes, capture_output=True)


def ffmpeg(*args):
    result = run(["ffmpeg", "-v", "error", "-nostdin", "-y", *args])
    if result.returncode != 0:
        raise SystemExit("ffmpeg failed: %s\n%s" % (" ".join(args), result.stderr.decode()))
    return result.stdout


# ---- the mapping and the decision, as documented --------------------------------------

def rounded(num, den):  # floor(num / den + 1/2)
    return (2 * num + den) // (2 * den)


def host_luma(v, bits, full):
    if full:
        return rounded(v * 4096, (1 << bits) - 1)
    s = 1 << (bits - 8)
    return rounded((v - 16 * s) * 4096, 219 * s)


def host_chroma(v, bits, full):
    centre = 1 << (bits - 1)
    if full:
        return rounded((v - centre) * 4096, (1 << bits) - 1)
    return rounded((v - centre) * 4096, 224 << (bits - 8))


def channel_sides(y, cb, cr, tolerance):
    """Per channel (R, G, B): -1 below, +1 above, 0 in range."""
    lower, upper = -float(tolerance), float(tolerance) + 4096.0
    y, cb, cr = float(y), float(cb), float(cr)
    values = (cr * 1.402 + y, (y - cb * 0.344) - cr * 0.714, cb * 1.772 + y)
    return [(-1 if v < lower else 1 if v > upper else 0) for v in values]


# The standards' matrices from their decimal constants, as exact fractions: the weights of
# Cr in R, Cb and Cr in G, Cb in B.
STANDARDS = {"bt709": ("0.2126", "0.0722"), "bt2020nc": ("0.2627", "0.0593")}


def standard_weights(matrix):
    kr, kb = (Fraction(k) for k in STANDARDS[matrix])
    kg = 1 - kr - kb
    return 2 * (1 - kr), 2 * kb * (1 - kb) / kg, 2 * kr * (1 - kr) / kg, 2 * (1 - kb)


def exact_channels(y, cb, cr, weights):
    r_cr, g_cb, g_cr, b_cb = weights
    return (y + r_cr * cr, y - g_cb * cb - g_cr * cr, y + b_cb * cb)


def exact_sides(values, tolerance, channels="rgb"):
    """Per channel (R, G, B): -1 below, +1 above, 0 in range or not tested; a value on a
    bound is in range."""
    return [0 if c not in channels else -1 if v < -tolerance else 1 if v > 4096 + tolerance else 0
            for c, v in zip("rgb", values)]


def nearest_thousandths(v):
    """An exact value in thousandths, to the nearest, a half up."""
    return math.floor(v * 1000 + Fraction(1, 2))


class Layout:
    def __init__(self, pix_fmt):
        self.bits = 16 if "16" in pix_fmt else 10 if "10" in pix_fmt else 8
        self.bytes = 2 if self.bits > 8 else 1
        self.mono = pix_fmt.startswith("gray")
        self.sx, self.sy = (0, 0) if self.mono else {"420": (1, 1), "422": (1, 0), "444": (0, 0), "411": (2, 0)}[pix_fmt[3:6]]


def planes_from_raw(raw, layout, w, h, frames):
    """ffmpeg's rawvideo output: per frame Y, Cb, Cr planes."""
    cw, ch = (w + (1 << layout.sx) - 1) >> layout.sx, (h + (1 << layout.sy) - 1) >> layout.sy
    sizes = [w * h] if layout.mono else [w * h, cw * ch, cw * ch]
    out, pos = [], 0
    for _ in range(frames):
        planes = []
        for n in sizes:
            chunk = raw[pos:pos + n * layout.bytes]
            pos += n * layout.bytes
            planes.append(list(chunk) if layout.bytes == 1 else
                          [chunk[2 * i] | chunk[2 * i + 1] << 8 for i in range(n)])
        out.append(planes)
    if pos != len(raw):
        raise SystemExit("raw decode has %d bytes, expected %d" % (len(raw), pos))
    return out, cw


def thousandths(v):
    """An integer number of thousandths as the report writes it: "-0.005", "4301.005"."""
    return ("-" if v < 0 else "") + "%d.%03d" % (abs(v) // 1000, abs(v) % 1000)


def predict(planes, layout, w, h, cw, full, tolerance, inside=lambda x, y: True, matrix="filter", channels="rgb"):
    """Counts of one frame: out of range, and per channel below/above; the kept mask; and the
    report's extent fields as text: each channel's extremes (from 1000 R = 1000 Y + 1402 Cr,
    1000 G = 1000 Y - 344 Cb - 714 Cr, 1000 B = 1000 Y + 1772 Cb in integers) and the box of
    the kept pixels. Only pixels for which inside(x, y) holds are checked. With a standard's
    matrix, the channels are exact fractions, their extremes rounded to the nearest
    thousandth."""
    weights = None if matrix == "filter" else standard_weights(matrix)
    counts = {"out_of_range": 0}
    for c in "rgb":
        counts[c + "_below"] = counts[c + "_above"] = 0 if c in channels else None  # untested: no count
    mask = []
    least, most = [None] * 3, [None] * 3
    for y in range(h):
        for x in range(w):
            if not inside(x, y):
                mask.append(False)
                continue
            ci = (y >> layout.sy) * cw + (x >> layout.sx)
            cb = 0 if layout.mono else host_chroma(planes[1][ci], layout.bits, full)
            cr = 0 if layout.mono else host_chroma(planes[2][ci], layout.bits, full)
            luma = host_luma(planes[0][y * w + x], layout.bits, full)
            if weights is None:
                scaled = (1000 * luma + 1402 * cr, 1000 * luma - 344 * cb - 714 * cr, 1000 * luma + 1772 * cb)
                sides = [s if c in channels else 0 for c, s in zip("rgb", channel_sides(luma, cb, cr, tolerance))]
            else:
                values = exact_channels(luma, cb, cr, weights)
                scaled = [nearest_thousandths(v) for v in values]
                sides = exact_sides(values, tolerance, channels)
            for c in range(3):
                least[c] = scaled[c] if least[c] is None else min(least[c], scaled[c])
                most[c] = scaled[c] if most[c] is None else max(most[c], scaled[c])
            kept = any(sides)
            mask.append(kept)
            if kept:
                counts["out_of_range"] += 1
                for c, side in zip("rgb", sides):
                    if side < 0:
                        counts[c + "_below"] += 1
                    if side > 0:
                        counts[c + "_above"] += 1
    extents = {}
    for c, name in enumerate("rgb"):
        extents[name + "_min"], extents[name + "_max"] = thousandths(least[c]), thousandths(most[c])
    kept_at = [(i % w, i // w) for i, k in enumerate(mask) if k]
    if kept_at:
        xs, ys = [p[0] for p in kept_at], [p[1] for p in kept_at]
        box = (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
    else:
        box = ("", "", "", "")
    extents.update(zip(("box_x", "box_y", "box_width", "box_height"), (str(v) for v in box)))
    return counts, mask, extents


def percent_matches(row, extents):
    """The _percent columns: each extreme over 40.96, to three decimals."""
    for key in ("r_min", "r_max", "g_min", "g_max", "b_min", "b_max"):
        if abs(float(row[key + "_percent"]) - float(extents[key]) / 40.96) > 0.0006:
            return False
    return True


def report_counts(row, expected):
    """The report's values of the counts predicted; an empty column (an untested channel) is None."""
    return {k: int(row[k]) if row[k] != "" else None for k in expected}


def report_rows(text):
    """The records of a CSV report; a last line "# INCOMPLETE: ..." is no record."""
    lines = text.decode().splitlines()
    header = lines[0].split(",")
    return [dict(zip(header, line.split(","))) for line in lines[1:] if not line.startswith("# ")]


# ---- clips -------------------------------------------------------------------------------

W, H, FRAMES = 64, 32, 3


def area_clip(path, pix_fmt, full):
    """Columns of known samples; each frame the borders move 4 pixels left. In 8-bit terms:
    white pushed to the top code, a red with Cr at the top code, black pushed to code 0,
    a saturated blue, and mid grey."""
    bits = Layout(pix_fmt).bits
    top, s, mid = (1 << bits) - 1, 1 << (bits - 8), 1 << (bits - 1)
    areas = [  # right edge in pixels at frame 0, Y, Cb, Cr
        (16, top, mid, mid),
        (28, 81 * s, 90 * s, top),
        (40, 0, mid, mid),
        (52, 41 * s, top, 110 * s),
        (W + 8, 128 * s, mid, mid),
    ]

    def expression(index, scale):
        expr = str(areas[-1][index])
        for edge, *values in reversed(areas[:-1]):
            expr = "if(lt(X/%s,%d-4*N),%d,%s)" % (scale, edge, values[index - 1], expr)
        return expr

    graph = "color=c=black:s=%dx%d:r=10,format=%s,geq=lum='%s':cb='%s':cr='%s'" % (
        W, H, pix_fmt, expression(1, "1"), expression(2, "SW"), expression(3, "SW"))
    ffmpeg("-f", "lavfi", "-i", graph, "-frames:v", str(FRAMES), "-color_range", "pc" if full else "tv",
           "-strict", "-1", "-f", "yuv4mpegpipe", path)


def pushed_clip(path, pix_fmt, full):
    """A test pattern pushed past white and saturated past the colour range."""
    graph = "testsrc2=s=%dx%d:r=10,eq=contrast=1.6:saturation=2.5,format=%s" % (W, H, pix_fmt)
    ffmpeg("-f", "lavfi", "-i", graph, "-frames:v", str(FRAMES), "-color_range", "pc" if full else "tv",
           "-strict", "-1", "-f", "yuv4mpegpipe", path)


def check_clip(tmp, make, pix_fmt, full, tolerance=16, matrix=None, range_option=None, channels="rgb"):
    """The clip made in the given range (tagged so), checked with --matrix and --range when
    given: the samples are mapped from the range used, and the clip view is in that range."""
    name = "%s %s %s tolerance %d" % (make.__name__, pix_fmt, "full" if full else "limited", tolerance)
    options = []
    if matrix:
        name += " --matrix " + matrix
        options += ["--matrix", matrix]
    if range_option:
        name += " --range " + range_option
        options += ["--range", range_option]
    if channels != "rgb":
        name += " --channels " + channels
        options += ["--channels", channels]
    used_full = full if range_option in (None, "stream") else range_option == "full"
    predicted_matrix = "filter" if matrix in (None, "stream") else matrix  # a Y4M stream has no matrix tag
    layout = Layout(pix_fmt)
    clip = os.path.join(tmp, "clip.y4m")
    make(clip, pix_fmt, full)
    header = open(clip, "rb").readline()
    if (b"XCOLORRANGE=FULL" in header) != full:
        fail(name + ": ffmpeg wrote " + header.decode().strip())
    raw = ffmpeg("-i", clip, "-f", "rawvideo", "-")
    frames, cw = planes_from_raw(raw, layout, W, H, FRAMES)

    out = os.path.join(tmp, "view.y4m")
    result = run([TOOL, clip, "--tolerance", str(tolerance), "--output", out, "-q"] + options)
    if result.returncode not in (0, 1):
        fail(name + ": exit %d: %s" % (result.returncode, result.stderr.decode()))
        return
    rows = report_rows(result.stdout)
    if len(rows) != FRAMES:
        fail(name + ": %d report rows" % len(rows))
        return
    view, _ = planes_from_raw(ffmpeg("-i", out, "-f", "rawvideo", "-"), layout, W, H, FRAMES)
    view_header = open(out, "rb").readline().split()
    if view_header.count(b"XCOLORRANGE=FULL" if used_full else b"XCOLORRANGE=LIMITED") != 1 or \
            [t for t in view_header if t.startswith(b"XCOLORRANGE")] != [view_header[-1]]:
        fail(name + ": the clip view's header is %s" % b" ".join(view_header).decode())
    black = 0 if used_full else 16 << (layout.bits - 8)
    neutral = 1 << (layout.bits - 1)
    kept_any = 0
    for n, (planes, row) in enumerate(zip(frames, rows)):
        expected, mask, extents = predict(planes, layout, W, H, cw, used_full, tolerance, matrix=predicted_matrix,
                                          channels=channels)
        kept_any += expected["out_of_range"]
        got = report_counts(row, expected)
        if got != expected:
            fail("%s frame %d: tool %s, predicted %s" % (name, n, got, expected))
        got_extents = {k: row[k] for k in extents}
        if got_extents != extents or not percent_matches(row, extents):
            fail("%s frame %d: extents %s, predicted %s" % (name, n, got_extents, extents))
        if row["pass"] != ("1" if expected["out_of_range"] == 0 else "0"):
            fail("%s frame %d: pass is %s" % (name, n, row["pass"]))
        # The clip view as ffmpeg reads it back: kept pixels as they were, the rest black.
        want_y = [planes[0][i] if mask[i] else black for i in range(W * H)]
        if view[n][0] != want_y:
            fail("%s frame %d: clip view luma differs" % (name, n))
        for p in () if layout.mono else (1, 2):
            for i, sample in enumerate(view[n][p]):
                cx, cy = i % cw, i // cw
                covered = [mask[y * W + x] for y in range(cy << layout.sy, min(H, (cy + 1) << layout.sy))
                           for x in range(cx << layout.sx, min(W, (cx + 1) << layout.sx))]
                if sample != (planes[p][i] if any(covered) else neutral):
                    fail("%s frame %d: clip view plane %d sample %d is %d" % (name, n, p, i, sample))
                    break
    if kept_any == 0:
        fail(name + ": the clip has nothing out of range; it tests nothing")
    print("ok:", name)


def check_pipe_and_summary(tmp):
    clip = os.path.join(tmp, "clip.y4m")
    area_clip(clip, "yuv420p", False)
    from_file = run([TOOL, clip, "--format", "jsonl", "-q"])
    source = subprocess.Popen(["ffmpeg", "-v", "error", "-nostdin", "-i", clip, "-f", "yuv4mpegpipe", "-"],
                              stdout=subprocess.PIPE)
    from_pipe = run([TOOL, "-", "--format", "jsonl", "-q"], stdin=source.stdout)
    source.wait()

    def timeless(summary, name=None):
        """The summary without what differs from run to run: the time taken, and the name."""
        summary = dict(summary, input=dict(summary["input"]))
        name = name or summary["input"]["name"]
        if summary.pop("elapsed_seconds") < 0 or summary["input"].pop("name") != name:
            fail("summary: elapsed time or input name: %s" % summary)
        return summary

    pipe_records = [json.loads(line) for line in from_pipe.stdout.decode().splitlines()]
    records = [json.loads(line) for line in from_file.stdout.decode().splitlines()]
    if from_pipe.returncode != from_file.returncode or pipe_records[:-1] != records[:-1] or \
            timeless(pipe_records[-1], "standard input") != timeless(records[-1], clip):
        fail("the report from a pipe differs from the one from the file")
    frames = [r for r in records if r["type"] == "frame"]
    summary = records[-1]
    worst = max(frames, key=lambda r: (r["out_of_range"], -r["frame"]))
    if summary["type"] != "summary" or summary["frames"] != FRAMES or summary["worst_frame"] != worst["frame"]:
        fail("summary record: %s" % summary)
    summary_file = os.path.join(tmp, "summary.json")
    run([TOOL, clip, "--summary", summary_file, "--no-report", "-q"])
    if timeless(json.loads(open(summary_file).read())) != timeless(summary):
        fail("--summary FILE differs from the JSON Lines summary record")
    if [r["time"] for r in frames] != [0.0, 0.1, 0.2]:
        fail("time stamps at 10 fps: %s" % [r["time"] for r in frames])
    if [r["timecode"] for r in frames] != ["00:00:00:00", "00:00:00:01", "00:00:00:02"]:
        fail("timecodes at 10 fps: %s" % [r["timecode"] for r in frames])
    # What was checked, as the header and ffmpeg say it.
    expected_input = {"name": clip, "container": "yuv4mpegpipe", "codec": "rawvideo", "width": W, "height": H,
                      "chroma": "4:2:0", "alpha": False, "bit_depth": 8, "range": "limited", "range_from": "tag",
                      "frame_rate": "10/1", "frames_per_second": 10.0, "frames": FRAMES, "start_timecode": "00:00:00:00",
                      "length_stated": None, "expected_frames": None, "stated_duration_seconds": None,
                      "times": "frame rate", "constant_rate": True}
    expected_settings = {"tolerance": 16, "channels": "r,g,b", "bounds": "both", "max_share_percent": 0.0,
                         "region": None, "exclude": [], "check_frames": None}
    if summary["input"] != expected_input or summary["settings"] != expected_settings or \
            summary["tool"]["name"] != "tambril-check" or not summary["tool"]["version"]:
        fail("the summary's input, settings and tool: %s %s %s" % (summary["input"], summary["settings"],
                                                                   summary["tool"]))
    # On standard error, the line saying what was checked comes before the verdict.
    lines = run([TOOL, clip, "--no-report", "--region", "1,2,30,20", "--check-frames", "0-1"]).stderr.decode().splitlines()
    said = "tambril-check: %s (rawvideo in yuv4mpegpipe): 64x32 4:2:0 8-bit, limited range (tagged), 10 frames a second, " \
           "3 frames from 00:00:00:00; tolerance 16, channels r,g,b, bounds both, allowed share 0.000000%%, " \
           "region 1,2,30,20, frames 0-1; tambril-check " % clip
    if len(lines) != 2 or not lines[0].startswith(said) or not lines[0].endswith(" s") or \
            not lines[1].startswith("tambril-check: 2 frames checked"):
        fail("the summary on standard error: %s" % lines)
    print("ok: pipe and summary")

    # --max-share: exactly the worst share passes, anything less fails.
    share = "%.6f" % (100.0 * worst["out_of_range"] / (W * H))
    exact = worst["out_of_range"] * 100 * 10**6 % (W * H) == 0
    if not exact:
        fail("fixture: the worst share %s is not exact in six decimals" % share)
    at = run([TOOL, clip, "--max-share", share, "--no-report", "-q"]).returncode
    below = run([TOOL, clip, "--max-share", "%.6f" % (float(share) - 0.000001), "--no-report", "-q"]).returncode
    if (at, below) != (0, 1):
        fail("--max-share %s: exit %d, just below: exit %d" % (share, at, below))
    print("ok: --max-share at the worst share passes, just below fails")


def check_area_and_frames(tmp):
    """--region, --exclude and --check-frames against the prediction on the checked pixels
    only; the runs of failing frames in the summary against the report's pass column."""
    clip = os.path.join(tmp, "clip.y4m")
    pushed_clip(clip, "yuv420p", False)
    layout, cw = Layout("yuv420p"), W // 2
    frames, _ = planes_from_raw(ffmpeg("-i", clip, "-f", "rawvideo", "-"), layout, W, H, FRAMES)
    region, cuts = (4, 2, 50, 25), [(0, 0, 20, H), (30, 10, 100, 3)]

    def within(r, x, y):
        return r[0] <= x < r[0] + r[2] and r[1] <= y < r[1] + r[3]

    def inside(x, y):
        return within(region, x, y) and not any(within(c, x, y) for c in cuts)

    checked_pixels = sum(inside(x, y) for y in range(H) for x in range(W))
    summary_file, view = os.path.join(tmp, "summary.json"), os.path.join(tmp, "view.y4m")
    result = run([TOOL, clip, "--region", ",".join(map(str, region))] +
                 [a for c in cuts for a in ("--exclude", ",".join(map(str, c)))] +
                 ["--check-frames", "0,2", "--max-share", "1", "--summary", summary_file, "--output", view, "-q"])
    rows = report_rows(result.stdout)
    if [int(r["frame"]) for r in rows] != [0, 2]:
        fail("--check-frames 0,2: report rows for frames %s" % [r["frame"] for r in rows])
        return
    for row in rows:
        n = int(row["frame"])
        expected, _, extents = predict(frames[n], layout, W, H, cw, False, 16, inside)
        got = {k: int(row[k]) for k in expected}
        if got != expected or int(row["pixels"]) != checked_pixels:
            fail("area frame %d: tool %s of %s pixels, predicted %s of %d" % (n, got, row["pixels"], expected,
                                                                                 checked_pixels))
        if {k: row[k] for k in extents} != extents:
            fail("area frame %d: extents %s, predicted %s" % (n, {k: row[k] for k in extents}, extents))
    # Frames 0 and 2 are not consecutive: each failing one is a run of its own.
    failing = [int(r["frame"]) for r in rows if r["pass"] == "0"]
    runs = json.loads(open(summary_file).read())["failing_runs"]
    if [(r["first"], r["last"]) for r in runs] != [(f, f) for f in failing] or not failing:
        fail("failing runs %s for failing frames %s" % (runs, failing))
    # The unchecked frame is black in the clip view.
    luma = planes_from_raw(ffmpeg("-i", view, "-f", "rawvideo", "-"), layout, W, H, FRAMES)[0][1][0]
    if set(luma) != {16}:
        fail("the clip view of an unchecked frame is not black")
    print("ok: --region, --exclude, --check-frames and the runs of failing frames")


def check_plot(tmp):
    """--plot: each checked frame's share, of all pixels out of range and of each channel and
    side, against the report; the allowed share; a gap where frames are not checked."""
    import xml.etree.ElementTree as ElementTree
    clip, plot = os.path.join(tmp, "clip.y4m"), os.path.join(tmp, "plot.svg")
    pushed_clip(clip, "yuv420p", False)
    rows = report_rows(run([TOOL, clip, "--check-frames", "0,2", "--max-share", "1", "--plot", plot, "-q"]).stdout)
    svg = ElementTree.parse(plot).getroot()
    ns = "{http://www.w3.org/2000/svg}"
    frame = [r for r in svg.iter(ns + "rect") if r.get("fill") == "none"][0]
    bottom, left = float(frame.get("y")) + float(frame.get("height")), float(frame.get("x"))
    per_frame = float(frame.get("width")) / FRAMES
    paths = {p.get("data-series"): p.get("d") for p in svg.iter(ns + "path")}

    def points(series):
        d = paths.get(series, "")
        numbers = [float(v) for v in d.replace("M", " ").replace("L", " ").replace(",", " ").split()]
        return list(zip(numbers[0::2], numbers[1::2]))

    def heights(series, n):  # what the line shows over frame n, in pixels above the axis
        return [bottom - y for x, y in points(series) if abs(x - (left + (n + 0.5) * per_frame)) <= per_frame / 2 + 0.01]

    # The scale, from frame 0's share of all pixels out of range (the test pushes it high).
    first = rows[0]
    unit = heights("all out of range", 0)[0] / (100.0 * int(first["out_of_range"]) / int(first["pixels"]))
    allowed = [l for l in svg.iter(ns + "line") if l.get("class") == "allowed"]
    if len(allowed) != 1 or abs(bottom - float(allowed[0].get("y1")) - unit) > 0.02:
        fail("--plot: the allowed share of 1%% is not drawn at %.3f pixels" % unit)
    columns = {"all out of range": "out_of_range", "R above": "r_above", "G above": "g_above",
               "B above": "b_above", "R below": "r_below", "G below": "g_below", "B below": "b_below"}
    for series, column in columns.items():
        d = paths.get(series, "")
        if d.count("M") != 2:
            fail("--plot %s: %d pieces, not 2 around the unchecked frame 1" % (series, d.count("M")))
        for row in rows:
            n = int(row["frame"])
            share = 100.0 * int(row[column]) / int(row["pixels"])
            at = heights(series, n)
            if len(at) != 2 or any(abs(h - share * unit) > 0.02 for h in at):
                fail("--plot %s frame %d: %.4f%% drawn at %s (1%% = %.3f)" % (series, n, share, at, unit))
    print("ok: --plot")


class Page:
    """What the HTML page states, by the ids and classes it marks its figures with."""
    def __init__(self, text):
        import html.parser
        page = self
        self.ids, self.runs, self.frames = {}, [], []

        class Parser(html.parser.HTMLParser):
            def __init__(self):
                super().__init__()
                self.stack, self.row, self.in_runs = [], None, False

            def handle_starttag(self, tag, attrs):
                a = dict(attrs)
                self.stack.append((tag, a.get("id"), a.get("class")))
                if tag == "table" and a.get("class") == "runs":
                    self.in_runs = True
                if tag == "tr" and self.in_runs:
                    self.row = []
                if tag == "figure" and a.get("class") == "frame":
                    page.frames.append({"frame": int(a["data-frame"]), "images": []})
                if tag == "img" and page.frames:
                    page.frames[-1]["images"].append((a.get("class"), a.get("src", ""), int(a["width"]), int(a["height"])))

            def handle_endtag(self, tag):
                if tag == "table":
                    self.in_runs = False
                if tag == "tr" and self.row:
                    page.runs.append(self.row)
                    self.row = None
                while self.stack and self.stack.pop()[0] != tag:
                    pass

            def handle_data(self, data):
                for tag, ident, cls in reversed(self.stack):
                    if ident:
                        page.ids[ident] = page.ids.get(ident, "") + data
                        break
                if self.row is not None and self.stack and self.stack[-1][0] == "td":
                    self.row.append(data)
                if self.stack and self.stack[-1][2] == "share" and page.frames:
                    page.frames[-1]["share"] = data

        Parser().feed(text)


def png_rgb(tmp, data, name):
    path = os.path.join(tmp, name)
    open(path, "wb").write(data)
    return ffmpeg("-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-")


def check_html(tmp):
    """--html: the page's numbers against the CSV report of the same run, its runs of failing
    frames, and its pictures of the worst frames against the full-size pictures."""
    import base64
    clip, page_path = os.path.join(tmp, "clip.y4m"), os.path.join(tmp, "page.html")
    pushed_clip(clip, "yuv444p", False)
    result = run([TOOL, clip, "--max-share", "60", "--html", page_path, "-q"])
    rows = report_rows(result.stdout)
    page = Page(open(page_path, encoding="utf-8").read())
    failing = [int(r["frame"]) for r in rows if r["pass"] == "0"]
    worst = max(rows, key=lambda r: (int(r["out_of_range"]), -int(r["frame"])))
    want = {"verdict": "FAIL" if failing else "PASS", "frames": str(len(rows)), "frames-failing": str(len(failing)),
            "worst-frame": worst["frame"], "worst-share": worst["share_percent"],
            "frames-with-clipping": str(sum(1 for r in rows if int(r["out_of_range"]) > 0))}
    got = {k: page.ids.get(k) for k in want}
    if got != want:
        fail("--html: the page says %s, the report %s" % (got, want))
    # Runs: consecutive failing frames, with the worst of each.
    runs = []
    for f in failing:
        if runs and runs[-1][1] == f - 1:
            runs[-1][1] = f
        else:
            runs.append([f, f])
    by_frame = {int(r["frame"]): r for r in rows}
    want_runs = []
    for first, last in runs:
        w = max(range(first, last + 1), key=lambda f: (int(by_frame[f]["out_of_range"]), -f))
        want_runs.append([str(first), str(last), str(last - first + 1), str(w), by_frame[w]["share_percent"] + "%"])
    if page.runs != want_runs:
        fail("--html runs %s, from the report %s" % (page.runs, want_runs))
    # Pictures: the worst frames, worst first, each share as the report has it; at this size
    # the pictures are the frame itself, pixel for pixel the full-size pictures' frame rows.
    ranked = sorted(rows, key=lambda r: (-int(r["out_of_range"]), int(r["frame"])))
    ranked = [int(r["frame"]) for r in ranked if int(r["out_of_range"]) > 0][:6]
    if [f["frame"] for f in page.frames] != ranked:
        fail("--html pictures frames %s, the worst by the report %s" % ([f["frame"] for f in page.frames], ranked))
    for shown in page.frames:
        n = shown["frame"]
        if shown.get("share") != by_frame[n]["share_percent"]:
            fail("--html frame %d: share %s, report %s" % (n, shown.get("share"), by_frame[n]["share_percent"]))
        for cls, src, width, height in shown["images"]:
            prefix = "data:image/png;base64,"
            if not src.startswith(prefix) or (width, height) != (W, H):
                fail("--html frame %d %s: %dx%d %s..." % (n, cls, width, height, src[:30]))
                continue
            mode = {"clip": "clip", "overlay": "overlay"}[cls]
            full_path = os.path.join(tmp, "full_%s_%d.png" % (mode, n))
            if not os.path.exists(full_path):
                run([TOOL, clip, "-q", "--no-report", "--png", os.path.join(tmp, "full_%s_%%d.png" % mode),
                     "--png-mode", mode, "--frames", str(n)])
            full = ffmpeg("-i", full_path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-")[:W * H * 3]
            if png_rgb(tmp, base64.b64decode(src[len(prefix):]), "thumb.png") != full:
                fail("--html frame %d: the %s picture differs from --png-mode %s" % (n, cls, mode))
    print("ok: --html against the report and the pictures")


def check_pictures(tmp):
    """Every pixel of the pictures against the decision worked out here: in the overlay, each
    channel out of range lights its primary, solid above and in stripes below; in the clip
    view, kept pixels keep their colour. The caption strip lies under the frame."""
    import math
    clip = os.path.join(tmp, "clip.y4m")
    pushed_clip(clip, "yuv444p", False)
    layout = Layout("yuv444p")
    frames, cw = planes_from_raw(ffmpeg("-i", clip, "-f", "rawvideo", "-"), layout, W, H, FRAMES)

    def decode(path):
        probe = run(["ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", path])
        width, height = (int(v) for v in probe.stdout.decode().split(","))
        return ffmpeg("-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"), width, height

    def to8(v):
        return int(math.floor(min(max(v * (255.0 / 4096.0), 0.0), 255.0) + 0.5))

    for mode, caption, matrix in (("overlay", True, "filter"), ("clip", True, "filter"), ("overlay", False, "filter"),
                                  ("overlay", True, "bt709")):
        name = "%s%s --matrix %s" % (mode, "" if caption else " --no-caption", matrix)
        pattern = os.path.join(tmp, "%s%d%s_%%03d.png" % (mode, caption, matrix))
        result = run([TOOL, clip, "--png", pattern, "--png-mode", mode, "--frames", "1", "--worst", "1",
                      "--no-report", "-q", "--matrix", matrix] + ([] if caption else ["--no-caption"]))
        if result.returncode != 1:
            fail("--png %s: exit %d %s" % (name, result.returncode, result.stderr.decode()))
        data, width, height = decode(pattern % 1)
        if width != W or (height > H) != caption or height < H:
            fail("--png %s: %dx%d for a %dx%d frame" % (name, width, height, W, H))
            continue
        if caption and tuple(data[W * H * 3:W * H * 3 + 3]) != (24, 24, 24):
            fail("--png %s: no caption strip under the frame" % name)
        planes, wrong = frames[1], []
        for y in range(H):
            for x in range(W):
                luma, cb, cr = (host_luma(planes[0][y * W + x], 8, False), host_chroma(planes[1][y * cw + x], 8, False),
                                host_chroma(planes[2][y * cw + x], 8, False))
                sides = (channel_sides(luma, cb, cr, 16) if matrix == "filter" else
                         exact_sides(exact_channels(luma, cb, cr, standard_weights(matrix)), 16))
                got = tuple(data[(y * W + x) * 3:(y * W + x) * 3 + 3])
                if mode == "clip":
                    rgb = (cr * 1.402 + luma, (luma - cb * 0.344) - cr * 0.714, cb * 1.772 + luma)
                    want = tuple(to8(v) for v in rgb) if any(sides) else (0, 0, 0)
                    ok = got == want
                elif not any(sides):
                    want = "dimmed"
                    ok = max(got) <= 85
                else:
                    stripe = ((x + y) >> 2) & 1 == 0
                    above, below = [s > 0 for s in sides], [s < 0 for s in sides]
                    shown = (below if any(below) else above) if stripe else (above if any(above) else [False] * 3)
                    want = tuple(255 if on else 0 for on in shown)
                    ok = got == want
                if not ok:
                    wrong.append((x, y, got, want))
        if wrong:
            fail("--png %s: %d pixels differ, e.g. %s" % (name, len(wrong), wrong[:3]))
        if not any(any(channel_sides(host_luma(planes[0][i], 8, False), host_chroma(planes[1][i], 8, False),
                                     host_chroma(planes[2][i], 8, False), 16)) for i in range(W * H)):
            fail("--png: the test clip has nothing out of range")
    print("ok: pictures")


def check_bad_input(tmp):
    clip = os.path.join(tmp, "clip.y4m")
    area_clip(clip, "yuv420p", False)
    data = open(clip, "rb").read()
    frame_bytes = W * H * 3 // 2 + len(b"FRAME\n")
    header_bytes = data.index(b"\n") + 1
    # (stream, message, frames checked before the error)
    cases = [
        (data[:-10], "frame 2: truncated", 2),
        (data[:header_bytes] + b"junk" + data[header_bytes:], "frame 0: expected a FRAME header", 0),
        (data[:header_bytes + frame_bytes] + b"FRAMX" + data[header_bytes + frame_bytes + 5:],
         "frame 1: expected a FRAME header", 1),
        (b"YUV4MPEG2 W64 H32 C420p7\n", "unsupported colour space", 0),
        (b"YUV4MPEG2 W100000 H100000\n", "not a number from 1 to 32768", 0),
        (b"", "empty input", 0),
    ]
    report = os.path.join(tmp, "report.csv")
    output = os.path.join(tmp, "view.y4m")
    if os.path.exists(output):
        os.remove(output)
    for stream, message, checked in cases:
        open(report, "w").write("previous report\n")
        bad = os.path.join(tmp, "bad.y4m")
        open(bad, "wb").write(stream)
        result = run([TOOL, bad, "--report", report, "--output", output])
        stderr = result.stderr.decode()
        if result.returncode != 2 or message not in stderr:
            fail("bad input (%s): exit %d, %s" % (message, result.returncode, stderr.strip()))
        # What was checked before the error is reported; the clip view is not written.
        rows = open(report).read()
        if checked == 0 and rows != "previous report\n":
            fail("bad input (%s): the report was touched though no frame was checked" % message)
        if checked > 0 and (len(report_rows(rows.encode())) != checked or "INCOMPLETE" not in stderr
                            or not rows.splitlines()[-1].startswith("# INCOMPLETE: ")):
            fail("bad input (%s): the report of the %d frames checked is %r" % (message, checked, rows))
        if os.path.exists(output):
            fail("bad input (%s): the clip view was written" % message)
        leftovers = [f for f in os.listdir(tmp) if ".tmp" in f]
        if leftovers:
            fail("bad input (%s): temporary files left: %s" % (message, leftovers))
    usage = run([TOOL, "--channels", "x", clip])
    if usage.returncode != 2 or b"channels" not in usage.stderr:
        fail("a usage error exits 2 with a message")
    print("ok: bad input")


def check_timecodes(tmp):
    """Time stamps and timecodes at the rates ffmpeg writes: drop-frame across minute 1 at
    29.97, whole frames at 23.976 and 50."""
    cases = [  # rate, frames, {frame: timecode}
        ("30000/1001", 1802, {0: "00:00:00;00", 1799: "00:00:59;29", 1800: "00:01:00;02", 1801: "00:01:00;03"}),
        ("24000/1001", 50, {23: "00:00:00:23", 24: "00:00:01:00", 49: "00:00:02:01"}),
        ("50", 51, {49: "00:00:00:49", 50: "00:00:01:00"}),
    ]
    clip = os.path.join(tmp, "rate.y4m")
    for rate, count, expected in cases:
        ffmpeg("-f", "lavfi", "-i", "testsrc2=s=16x8:r=%s" % rate, "-frames:v", str(count), "-pix_fmt", "yuv420p",
               "-f", "yuv4mpegpipe", clip)
        num, den = (int(v) for v in (rate + "/1").split("/")[:2])
        rows = report_rows(run([TOOL, clip, "-q"]).stdout)
        if len(rows) != count:
            fail("rate %s: %d rows" % (rate, len(rows)))
            continue
        for n, timecode in expected.items():
            if rows[n]["timecode"] != timecode or rows[n]["time"] != "%.6f" % (n * den / num):
                fail("rate %s frame %d: time %s timecode %s, expected %s" % (rate, n, rows[n]["time"],
                                                                              rows[n]["timecode"], timecode))
    print("ok: timecodes")


def check_input_forms(tmp):
    """C444alpha: the alpha plane read, not checked, said once, and kept in the clip view;
    XCOLORRANGE in any case; F0:0; nothing at all on standard input."""
    alpha_clip, plain_clip = os.path.join(tmp, "alpha.y4m"), os.path.join(tmp, "plain.y4m")
    graph = "testsrc2=s=%dx%d:r=10,eq=contrast=1.6:saturation=2.5,format=yuva444p," \
            "geq=lum='p(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='mod(X*7+Y*3,256)'" % (W, H)
    ffmpeg("-f", "lavfi", "-i", graph, "-frames:v", str(FRAMES), "-strict", "-1", "-f", "yuv4mpegpipe", alpha_clip)
    ffmpeg("-i", alpha_clip, "-pix_fmt", "yuv444p", "-f", "yuv4mpegpipe", plain_clip)
    if b" C444alpha " not in open(alpha_clip, "rb").readline():
        fail("fixture: ffmpeg wrote no C444alpha")
    alpha_view, plain_view = os.path.join(tmp, "alpha_view.y4m"), os.path.join(tmp, "plain_view.y4m")
    with_alpha = run([TOOL, alpha_clip, "--output", alpha_view])
    plain = run([TOOL, plain_clip, "--output", plain_view, "-q"])
    if with_alpha.stdout != plain.stdout or with_alpha.returncode != plain.returncode:
        fail("C444alpha: the report differs from the same picture without alpha")
    if not any(int(r["out_of_range"]) for r in report_rows(plain.stdout)):
        fail("fixture: the clip with alpha has nothing out of range")
    if with_alpha.stderr.decode().count("alpha plane") != 1 or "4:4:4 with alpha 8-bit" not in with_alpha.stderr.decode():
        fail("C444alpha: standard error says %r" % with_alpha.stderr.decode())
    if b" C444alpha " not in open(alpha_view, "rb").readline():
        fail("C444alpha: the clip view's header is %r" % open(alpha_view, "rb").readline())
    # ffmpeg reads the view back: Y, Cb, Cr as the view without alpha, alpha as read.
    size = W * H
    source = ffmpeg("-i", alpha_clip, "-f", "rawvideo", "-pix_fmt", "yuva444p", "-")
    view = ffmpeg("-i", alpha_view, "-f", "rawvideo", "-pix_fmt", "yuva444p", "-")
    reference = ffmpeg("-i", plain_view, "-f", "rawvideo", "-pix_fmt", "yuv444p", "-")
    for n in range(FRAMES):
        got, read = view[n * 4 * size:(n + 1) * 4 * size], source[n * 4 * size:(n + 1) * 4 * size]
        if got[:3 * size] != reference[n * 3 * size:(n + 1) * 3 * size] or got[3 * size:] != read[3 * size:]:
            fail("C444alpha: the clip view of frame %d" % n)
    if len(set(source[3 * size:4 * size])) < 200:
        fail("fixture: the alpha plane hardly varies")

    # The range's letter case does not matter; F0:0 leaves time and timecode empty.
    full_clip = os.path.join(tmp, "full.y4m")
    area_clip(full_clip, "yuv420p", True)
    data = open(full_clip, "rb").read()
    header_end = data.index(b"\n")
    header = data[:header_end]
    reference = run([TOOL, full_clip, "-q"]).stdout
    for spelling in (b"XCOLORRANGE=full", b"XCOLORRANGE=Full"):
        open(full_clip, "wb").write(header.replace(b"XCOLORRANGE=FULL", spelling) + data[header_end:])
        if run([TOOL, full_clip, "-q"]).stdout != reference:
            fail("%s: the report differs from XCOLORRANGE=FULL's" % spelling.decode())
    open(full_clip, "wb").write(header.replace(b"F10:1", b"F0:0") + data[header_end:])
    rows = report_rows(run([TOOL, full_clip, "-q"]).stdout)
    if [(r["time"], r["timecode"]) for r in rows] != [("", "")] * FRAMES or \
            [{k: v for k, v in r.items() if k not in ("time", "timecode")} for r in rows] != \
            [{k: v for k, v in r.items() if k not in ("time", "timecode")} for r in report_rows(reference)]:
        fail("F0:0: %s" % rows)

    # Nothing on standard input: ffmpeg refusing more than 8 bits without -strict -1.
    refused = subprocess.Popen(["ffmpeg", "-v", "quiet", "-nostdin", "-f", "lavfi", "-i", "testsrc2=s=16x8",
                                "-frames:v", "1", "-pix_fmt", "yuv420p10le", "-f", "yuv4mpegpipe", "-"],
                               stdout=subprocess.PIPE)
    result = run([TOOL, "-"], stdin=refused.stdout)
    refused.wait()
    stderr = result.stderr.decode()
    if refused.returncode == 0 or result.returncode != 2 or "-strict -1" not in stderr or \
            "-pix_fmt yuv420p" not in stderr or not stderr.startswith("tambril-check: standard input: empty"):
        fail("empty standard input: ffmpeg %s, exit %d, %s" % (refused.returncode, result.returncode, stderr))
    print("ok: C444alpha, the range's letter case, F0:0 and an empty pipe")


def check_past_the_end(tmp):
    """--frames and --check-frames that ask for frames past the last: a warning each."""
    clip = os.path.join(tmp, "clip.y4m")
    area_clip(clip, "yuv420p", False)
    cases = [  # arguments, lines expected on standard error, exit status
        (["--check-frames", "1,5", "--png", os.path.join(tmp, "p%d.png"), "--frames", "0,7-"],
         ["tambril-check: --frames: frames 7- are past the last frame (2); not pictured",
          "tambril-check: --check-frames: frame 5 is past the last frame (2); not checked"], 1),
        (["--check-frames", "1-4,2-"], ["tambril-check: --check-frames: frames 3-4 are past the last frame (2); "
                                        "not checked"], 1),
        (["--check-frames", "0-"], [], 1),
    ]
    for args, expected, status in cases:
        result = run([TOOL, clip, "--no-report"] + args)
        lines = result.stderr.decode().splitlines()
        if result.returncode != status or lines[:-2] != expected:
            fail("%s: exit %d, %s" % (" ".join(args), result.returncode, lines))
    result = run([TOOL, clip, "--no-report", "--check-frames", "3-"])
    if result.returncode != 2 or b"selects none of the stream's 3 frames" not in result.stderr:
        fail("--check-frames 3-: exit %d, %s" % (result.returncode, result.stderr))
    print("ok: frames past the end")

# ---- matrices and ranges -----------------------------------------------------------------

def check_matrices(tmp):
    """The standards' matrices on drawn and pushed clips are what exact fractions say (check_clip),
    and they part from the filter's own weights on clips that clip."""
    for make in (area_clip, pushed_clip):
        for pix_fmt, full in (("yuv444p", False), ("yuv420p10le", True)):
            for matrix in ("bt709", "bt2020nc"):
                check_clip(tmp, make, pix_fmt, full, matrix=matrix)
    check_clip(tmp, pushed_clip, "yuv444p10le", False, tolerance=-5, matrix="bt709", channels="g")
    check_clip(tmp, pushed_clip, "yuv422p", False, tolerance=0, matrix="bt2020nc", channels="r,b")
    check_clip(tmp, area_clip, "yuv420p", False, matrix="stream")  # a Y4M stream has no matrix tag
    clip = os.path.join(tmp, "clip.y4m")
    pushed_clip(clip, "yuv444p", False)
    reports = {m: run([TOOL, clip, "--matrix", m, "-q"]).stdout for m in ("filter", "bt709", "bt2020nc")}
    if len(set(reports.values())) != 3:
        fail("--matrix filter, bt709 and bt2020nc give the same report on a pushed test pattern")
    print("ok: the standards' matrices")


def raw_clip(path, pixels, w, h):
    """A 4:4:4 16-bit full-range clip, tagged so, whose pixels have exactly the given host values
    (Y, Cb, Cr): ffmpeg makes it from raw samples."""
    def sample(host, chroma):
        guess = round(host * 65535 / 4096) + (32768 if chroma else 0)
        for v in (guess, guess - 1, guess + 1, guess - 2, guess + 2):
            if 0 <= v <= 65535 and (host_chroma(v, 16, True) if chroma else host_luma(v, 16, True)) == host:
                return v
        raise SystemExit("fixture: no 16-bit sample gives the host value %d" % host)
    assert len(pixels) == w * h
    planes = [[sample(p[i], i > 0) for p in pixels] for i in range(3)]
    raw = os.path.join(os.path.dirname(path), "pixels.raw")
    with open(raw, "wb") as f:
        for plane in planes:
            f.write(struct.pack("<%dH" % len(plane), *plane))
    ffmpeg("-f", "rawvideo", "-pix_fmt", "yuv444p16le", "-s", "%dx%d" % (w, h), "-r", "10", "-i", raw,
           "-color_range", "pc", "-strict", "-1", "-f", "yuv4mpegpipe", path)


def check_exact_ties(tmp):
    """Pixels whose G lies exactly on a bound under BT.709 (in range: a value on a bound is), one
    step either side, and a smallest fraction either side; grey pixels on every bound. The
    tool's counts, extremes and box are what exact fractions say, for each matrix."""
    weights = standard_weights("bt709")
    tolerance = -447  # bounds 447 and 3649
    pixels = []
    for bound in (-tolerance, 4096 + tolerance):
        for y in (bound - 1, bound, bound + 1):
            pixels.append((y, 0, 0))
        # G = Y + g, g the G of Y = 0: whole for the first two pairs, a smallest fraction off a
        # whole number (1 / 8940000) for the last two, so that G lies just either side of the bound.
        for cb, cr in ((-1250, 1250), (1250, -1250)):
            g = exact_channels(0, cb, cr, weights)[1]
            for step in (-1, 0, 1):
                pixels.append((int(bound - g) + step, cb, cr))
        for cb, cr in ((421, -318), (-421, 318)):
            g = exact_channels(0, cb, cr, weights)[1]
            if g.denominator != 8940000:
                fail("fixture: G of (%d, %d) is %s" % (cb, cr, g))
            for step in (0, 1):
                pixels.append((bound - math.ceil(g) + step, cb, cr))
    on_bound = sum(1 for y, cb, cr in pixels if (cb, cr) != (0, 0) and
                   exact_channels(y, cb, cr, weights)[1] in (-tolerance, 4096 + tolerance))
    if on_bound != 4:
        fail("fixture: %d pixels with chroma have G exactly on a bound, not 4" % on_bound)
    w = 8
    pixels += [(2048, 0, 0)] * (-len(pixels) % w)
    h = len(pixels) // w
    clip = os.path.join(tmp, "ties.y4m")
    raw_clip(clip, pixels, w, h)
    layout = Layout("yuv444p16le")
    planes, cw = planes_from_raw(ffmpeg("-i", clip, "-f", "rawvideo", "-"), layout, w, h, 1)
    if [tuple(host_luma(v, 16, True) if i == 0 else host_chroma(v, 16, True) for i, v in enumerate(p))
            for p in zip(*planes[0])] != pixels:
        fail("fixture: the tie clip does not hold the pixels it was made of")
    counts = {}
    for matrix in ("bt709", "bt2020nc", "filter"):
        for channels in ("g", "rgb"):
            result = run([TOOL, clip, "--matrix", matrix, "--tolerance", str(tolerance), "--channels", channels, "-q"])
            rows = report_rows(result.stdout)
            expected, _, extents = predict(planes[0], layout, w, h, cw, True, tolerance, matrix=matrix,
                                           channels=channels)
            got = report_counts(rows[0], expected)
            if got != expected or {k: rows[0][k] for k in extents} != extents:
                fail("ties, --matrix %s --channels %s: tool %s %s, predicted %s %s" % (
                    matrix, channels, got, {k: rows[0][k] for k in extents}, expected, extents))
            counts[matrix, channels] = expected["out_of_range"]
    # G on a bound is in range; one step or a smallest fraction beyond it is out: per bound, a
    # grey pixel, a step of each tied pair, and a pixel of each near pair.
    if counts["bt709", "g"] != 2 * (1 + 2 + 2):
        fail("ties: BT.709 G keeps %d pixels, not 10" % counts["bt709", "g"])
    if counts["bt709", "g"] == counts["filter", "g"]:
        fail("ties: the filter's weights keep as many pixels as BT.709's; the fixture shows nothing")
    print("ok: pixels exactly on a bound")


def check_matrix_summary(tmp):
    """Which matrix and range were used, and where from, in the summary and its line; --matrix
    stream on a stream without a matrix tag is the default."""
    clip = os.path.join(tmp, "clip.y4m")
    area_clip(clip, "yuv420p", False)
    default = run([TOOL, clip, "--format", "jsonl", "-q"]).stdout.decode().splitlines()
    stream = run([TOOL, clip, "--format", "jsonl", "-q", "--matrix", "stream"]).stdout.decode().splitlines()
    summary = json.loads(stream[-1])
    want = {"matrix": "filter", "matrix_description": "filter (BT.601 weights 1.402, 0.344, 0.714, 1.772)",
            "matrix_source": "default", "range": "limited", "range_source": "stream tag", "range_mismatch": None}
    if stream[:-1] != default[:-1] or {k: summary[k] for k in want} != want:
        fail("--matrix stream on Y4M: %s" % stream[-1])
    named = run([TOOL, clip, "--matrix", "bt709", "--summary", os.path.join(tmp, "s.json"), "--no-report"])
    summary = json.loads(open(os.path.join(tmp, "s.json")).read())
    want.update(matrix="bt709", matrix_description="bt709 (BT.709: Kr 0.2126, Kb 0.0722, exact)",
                matrix_source="option")
    if {k: summary[k] for k in want} != want:
        fail("--matrix bt709 summary: %s" % summary)
    line = named.stderr.decode()
    if not line.endswith("; matrix bt709 (BT.709: Kr 0.2126, Kb 0.0722, exact) from the option, range limited "
                         "from the stream tag\n"):
        fail("--matrix bt709 summary line: %s" % line)
    print("ok: the summary names the matrix and the range")


def check_range_option(tmp):
    """--range maps the samples from the range named (check_clip: counts, clip view and its
    header); a tag it contradicts is reported once on standard error and in the summary."""
    check_clip(tmp, area_clip, "yuv444p", False, range_option="full")
    check_clip(tmp, area_clip, "yuv420p10le", True, range_option="limited")
    check_clip(tmp, pushed_clip, "yuv444p", True, range_option="stream", matrix="bt709")
    clip, untagged = os.path.join(tmp, "clip.y4m"), os.path.join(tmp, "untagged.y4m")
    summary_file = os.path.join(tmp, "summary.json")
    for full, option in ((False, "full"), (True, "limited")):
        area_clip(clip, "yuv420p", full)
        tagged = "full" if full else "limited"
        result = run([TOOL, clip, "--range", option, "--no-report", "--summary", summary_file])
        message = "tambril-check: --range %s: the stream is tagged %s; checking as %s" % (option, tagged, option)
        lines = result.stderr.decode().splitlines()
        summary = json.loads(open(summary_file).read())
        if lines.count(message) != 1 or len(lines) != 3 or summary["range_mismatch"] != message[15:] or \
                (summary["range"], summary["range_source"]) != (option, "option") or \
                "%s range (from the option)" % option not in lines[1] or summary["input"]["range_from"] != "option":
            fail("--range %s on a stream tagged %s: %s; summary %s" % (option, tagged, lines, summary))
        if not lines[-1].endswith(", range %s from the option (the stream is tagged %s)" % (option, tagged)):
            fail("--range %s on a stream tagged %s: summary line %s" % (option, tagged, lines[-1]))
        if run([TOOL, clip, "--range", option, "--no-report", "-q"]).stderr:
            fail("--range %s -q: something on standard error" % option)
    # Untagged: nothing to contradict; stream means limited, by default.
    data = open(clip, "rb").read()
    header_end = data.index(b"\n")
    open(untagged, "wb").write(data[:header_end].replace(b" XCOLORRANGE=FULL", b"") + data[header_end:])
    for option, want in (("full", ("full", "option")), ("stream", ("limited", "default"))):
        result = run([TOOL, untagged, "--range", option, "--no-report", "--summary", summary_file])
        summary = json.loads(open(summary_file).read())
        if len(result.stderr.decode().splitlines()) != 2 or \
                (summary["range"], summary["range_source"], summary["range_mismatch"]) != want + (None,):
            fail("--range %s on an untagged stream: %s; summary %s" % (option, result.stderr, summary))
    print("ok: --range")


def check_colour_refusals(tmp):
    clip = os.path.join(tmp, "clip.y4m")
    area_clip(clip, "yuv420p", False)
    report = os.path.join(tmp, "report.csv")
    for args, message in ((["--matrix", "bt601"], '--matrix "bt601" is none of filter, bt709, bt2020nc, stream'),
                          (["--range", "tv"], '--range "tv" is none of limited, full, stream'),
                          (["--matrix", "bt709", "--matrix", "bt2020nc"], "--matrix is given twice")):
        open(report, "w").write("previous report\n")
        result = run([TOOL, clip, "--report", report] + args)
        if result.returncode != 2 or not result.stderr.decode().startswith("tambril-check: %s" % message) or \
                open(report).read() != "previous report\n":
            fail("%s: exit %d, %s" % (" ".join(args), result.returncode, result.stderr.decode().strip()))
    print("ok: unknown matrices and ranges are refused")


def check_bundled_sample():
    """The report kept beside the bundled sample (which the Windows build is tested against)
    is what the prediction says, and what the tool says."""
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "samples")
    clip = os.path.join(root, "pushed_testsrc_160x90.y4m")
    expected = open(os.path.join(root, "pushed_testsrc_160x90.csv"), "rb").read()
    layout, w, h, frames = Layout("yuv420p"), 160, 90, 10
    planes, cw = planes_from_raw(ffmpeg("-i", clip, "-f", "rawvideo", "-"), layout, w, h, frames)
    for n, (frame, row) in enumerate(zip(planes, report_rows(expected))):
        predicted, _, extents = predict(frame, layout, w, h, cw, False, 16)
        if {k: int(row[k]) for k in predicted} != predicted or {k: row[k] for k in extents} != extents:
            fail("samples/pushed_testsrc_160x90.csv frame %d: %s, predicted %s %s" % (n, row, predicted, extents))
    if run([TOOL, clip, "-q"]).stdout != expected:
        fail("the tool's report of the bundled sample differs from samples/pushed_testsrc_160x90.csv")
    print("ok: bundled sample")


with tempfile.TemporaryDirectory() as tmp:
    check_bundled_sample()
    for make in (area_clip, pushed_clip):
        for pix_fmt in ("yuv420p", "yuv444p", "yuv420p10le", "yuv444p10le", "yuv422p"):
            for full in (False, True):
                check_clip(tmp, make, pix_fmt, full)
    for pix_fmt in ("gray", "gray10le", "yuv411p"):
        check_clip(tmp, pushed_clip, pix_fmt, False)
    check_clip(tmp, pushed_clip, "gray", True, tolerance=-5)  # full-range grey stays inside 0..4096
    check_clip(tmp, area_clip, "yuv420p", False, tolerance=0)
    check_clip(tmp, pushed_clip, "yuv444p10le", True, tolerance=-5)
    check_pipe_and_summary(tmp)
    check_timecodes(tmp)
    check_input_forms(tmp)
    check_past_the_end(tmp)
    check_area_and_frames(tmp)
    check_plot(tmp)
    check_html(tmp)
    check_pictures(tmp)
    check_bad_input(tmp)
    check_matrices(tmp)
    check_exact_ties(tmp)
    check_matrix_summary(tmp)
    check_range_option(tmp)
    check_colour_refusals(tmp)

sys.exit(whole())
