#!/usr/bin/env python3
# The HTML page in a real browser: headless Chromium opens the page tambril-check writes and
# takes a screenshot, in which the plot's lines and the pictures of the worst frames must be
# seen, in the English page and in the Japanese one (--lang ja; without a Japanese font the
# browser draws boxes for its characters, and the plot and pictures must show all the same).
# The same check on two spoiled copies of the page (no plot lines; pictures that do not
# decode) must fail, or it would prove nothing.
# Usage: check_html_in_browser.py path/to/tambril-check [SCREENSHOT_TO_KEEP.png]
import os
import re
import shutil
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
KEEP = sys.argv[2] if len(sys.argv) > 2 else None
SERIES = [(0xc0, 0x39, 0x2b), (0x1e, 0x84, 0x49), (0x2e, 0x5f, 0xb8), (0xe6, 0x7e, 0x22)]  # R, G, B, allowed
PRIMARIES = {(255, 0, 0), (0, 255, 0), (0, 0, 255)}
WIDTH, HEIGHT = 1100, 3000


def browser():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    raise SystemExit("no headless browser: scripts/setup.sh installs chromium")


def screenshot(page, shot):
    result = subprocess.run([browser(), "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                             "--no-first-run", "--window-size=%d,%d" % (WIDTH, HEIGHT), "--screenshot=" + shot,
                             "file://" + page], capture_output=True, timeout=120)
    if not os.path.exists(shot):
        raise SystemExit("the browser took no screenshot:\n" + result.stderr.decode(errors="replace"))
    raw = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", shot, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, check=True).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]


def what_shows(pixels):
    """Pixels near each plot colour above the first picture (a picture may hold any colour),
    and pixels of the overlay's pure primaries."""
    rows = [pixels[y * WIDTH:(y + 1) * WIDTH] for y in range(len(pixels) // WIDTH)]
    first_picture = next((y for y, row in enumerate(rows) if sum(p in PRIMARIES for p in row) >= 100), len(rows))
    near = [0] * len(SERIES)
    for row in rows[:first_picture]:
        for p in row:
            for i, c in enumerate(SERIES):
                if abs(p[0] - c[0]) + abs(p[1] - c[1]) + abs(p[2] - c[2]) < 40:
                    near[i] += 1
    primaries = sum(p in PRIMARIES for p in pixels)
    return near, primaries


def verdict(pixels):
    near, primaries = what_shows(pixels)
    problems = []
    names = ["R lines", "G lines", "B lines", "the allowed share"]
    for name, n in zip(names, near):
        if n < 300:
            problems.append("%s: %d pixels" % (name, n))
    # Six worst frames, two pictures each, 480 pixels wide: the legend's few swatches are
    # far below this.
    if primaries < 20000:
        problems.append("pictures: %d pixels of pure primaries" % primaries)
    return problems


with tempfile.TemporaryDirectory() as tmp:
    clip = os.path.join(tmp, "clip.y4m")
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                    "testsrc2=s=320x180:r=25,eq=contrast=1.6:saturation=2.5:brightness='0.02*t',format=yuv420p",
                    "-frames:v", "24", "-f", "yuv4mpegpipe", clip], check=True)
    page = os.path.join(tmp, "page.html")
    result = subprocess.run([TOOL, clip, "--max-share", "40", "--html", page, "-q", "--no-report"], capture_output=True)
    if result.returncode not in (0, 1):
        raise SystemExit("tambril-check failed: " + result.stderr.decode())
    text = open(page, encoding="utf-8").read()
    failures = []

    shot = os.path.join(tmp, "page.png")
    problems = verdict(screenshot(page, shot))
    if problems:
        failures.append("the page: " + "; ".join(problems))
    if KEEP:
        shutil.copyfile(shot, KEEP)

    page_ja = os.path.join(tmp, "page_ja.html")
    result = subprocess.run([TOOL, clip, "--max-share", "40", "--html", page_ja, "-q", "--no-report", "--lang", "ja"],
                            capture_output=True)
    if result.returncode not in (0, 1) or '<html lang="ja">' not in open(page_ja, encoding="utf-8").read():
        failures.append("the Japanese page: exit %d, %s" % (result.returncode, result.stderr.decode()))
    else:
        problems = verdict(screenshot(page_ja, os.path.join(tmp, "page_ja.png")))
        if problems:
            failures.append("the Japanese page: " + "; ".join(problems))

    spoiled = {
        "no plot lines": re.sub(r'<path class="series"', '<path class="series" visibility="hidden"', text)
                         .replace('class="allowed"', 'class="allowed" visibility="hidden"'),
        "pictures that do not decode": re.sub(r"data:image/png;base64,[A-Za-z0-9+/=]+", "data:image/png;base64,AAAA", text),
    }
    for what, body in spoiled.items():
        path = os.path.join(tmp, "spoiled.html")
        open(path, "w", encoding="utf-8").write(body)
        if not verdict(screenshot(path, os.path.join(tmp, "spoiled.png"))):
            failures.append("a page with %s passed the check" % what)

for f in failures:
    print("FAIL:", f, file=sys.stderr)
print("ok: the page shows its plot and its pictures in a browser" if not failures else "")
print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
sys.exit(1 if failures else 0)
