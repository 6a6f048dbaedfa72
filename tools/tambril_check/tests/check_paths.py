#!/usr/bin/env python3
# The rows a check runs, named in the environment (TAMBRIL_CHECK_COUNT_ROW,
# TAMBRIL_CHECK_CONVERSION): every count row and conversion that runs here gives the report
# and the clip view of the fastest, byte for byte, over clips of several layouts and depths
# and both kinds of matrix; a name that does not exist, or does not run the clip, is refused
# with the names there are, and nothing is written.
# Usage: check_paths.py path/to/tambril-check path/to/pushed_testsrc_160x90.y4m
import os
import subprocess
import sys
import tempfile

from check_tally import fail, whole

TOOL = os.path.abspath(sys.argv[1])
SAMPLE = os.path.abspath(sys.argv[2])
FILTER_ROWS = ["x87", "reference", "sse2", "avx2", "avx512"]
STANDARD_ROWS = ["scalar", "avx2"]
CONVERSIONS = ["tables", "avx2"]


def run(clip, env, *args):
    environment = dict(os.environ)
    for name in ("TAMBRIL_CHECK_COUNT_ROW", "TAMBRIL_CHECK_CONVERSION"):
        environment.pop(name, None)
    environment.update(env)
    return subprocess.run([TOOL, clip, "--tolerance", "0", *args], capture_output=True, env=environment)


def outputs(work, clip, env, args):
    view = os.path.join(work, "view.y4m")
    if os.path.exists(view):
        os.remove(view)
    result = run(clip, env, "--output", view, *args)
    return result, (open(view, "rb").read() if os.path.exists(view) else None)


with tempfile.TemporaryDirectory() as work:
    # Pushed colours, so that every channel leaves the range on both sides somewhere.
    clips = [(SAMPLE, "4:2:0 8-bit")]
    for pix_fmt in ("yuv444p10le", "yuv422p10le", "yuv420p"):
        clip = os.path.join(work, pix_fmt + ".y4m")
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                        "testsrc2=size=200x60:rate=5,eq=saturation=1.6", "-frames:v", "3",
                        "-pix_fmt", pix_fmt, "-strict", "-1", "-f", "yuv4mpegpipe", clip], check=True)
        clips.append((clip, pix_fmt))
    for clip, label in clips:
        for matrix, rows in (([], FILTER_ROWS), (["--matrix", "bt709"], STANDARD_ROWS)):
            fastest, fastest_view = outputs(work, clip, {}, matrix)
            # The fixture: some pixels in range and some out, so that a row that decides one
            # wrongly shows.
            rows_out = [line.split(b",")[2:4] for line in fastest.stdout.splitlines()[1:]]
            if fastest.returncode not in (0, 1) or not any(0 < int(o) < int(p) for p, o in rows_out):
                fail("%s %s: the fastest rows: exit %d, %r" % (label, matrix, fastest.returncode, rows_out[:3]))
                continue
            ran = 0
            tried = [("TAMBRIL_CHECK_COUNT_ROW", r) for r in rows] + [("TAMBRIL_CHECK_CONVERSION", c) for c in CONVERSIONS]
            for variable, name in tried:
                result, view = outputs(work, clip, {variable: name}, matrix)
                if result.returncode == 2 and b"does not run" in result.stderr:
                    continue  # not on this CPU
                ran += 1
                if result.returncode != fastest.returncode or result.stdout != fastest.stdout or view != fastest_view:
                    fail("%s %s %s=%s: not the fastest rows' report and clip view" % (label, matrix, variable, name))
            if ran < 3:
                fail("%s %s: only %d of the named rows ran" % (label, matrix, ran))

    # Names that are not there: refused before anything is written, with the names there are.
    for env, matrix, said in (({"TAMBRIL_CHECK_COUNT_ROW": "sse9"}, [], b"x87, reference, sse2, avx2, avx512"),
                              ({"TAMBRIL_CHECK_COUNT_ROW": "sse2"}, ["--matrix", "bt709"], b"scalar, avx2"),
                              ({"TAMBRIL_CHECK_CONVERSION": "fast"}, [], b"(tables, avx2)")):
        summary = os.path.join(work, "refused.json")
        result = run(SAMPLE, env, "--summary", summary, *matrix)
        if result.returncode != 2 or said not in result.stderr or result.stdout or os.path.exists(summary):
            fail("%s %s: exit %d, stderr %r, %d bytes out, summary %s" % (
                env, matrix, result.returncode, result.stderr, len(result.stdout), os.path.exists(summary)))

sys.exit(whole())
