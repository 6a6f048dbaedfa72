#!/usr/bin/env python3
# tambril-check on many files in one run (a batch): a delivery folder made here by ffmpeg
# with clean, out-of-range, cut and damaged clips in several containers, two files of one
# name in different folders, names in Japanese and with a newline, a text file and a FIFO.
# Every file's result must agree with the file checked alone (its summary, its verdict and
# exit status), the index and the batch's exit status with those; no input is written; a
# rerun checks nothing, a touched file alone is checked again, --force checks all; a batch
# killed with SIGKILL goes on from where it was to the same index, without checking again
# what it had finished, and a worker killed partway costs only the file it was checking.
# The index page is opened in headless Chromium, where clicks on its
# headers sort it and its filters hide rows.
# Usage: check_batch.py path/to/tambril-check
import hashlib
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

from check_tally import check, passed, summary

TOOL = os.path.abspath(sys.argv[1])
RANK = {"fail": 0, "damaged": 1, "incomplete": 2, "could not be checked": 3, "pass": 4}


def run(args, **kw):
    return subprocess.run([TOOL, *args], capture_output=True, timeout=300, **kw)


def ffmpeg(*args):
    result = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *args], capture_output=True)
    if result.returncode != 0:
        raise SystemExit("ffmpeg failed: %s\n%s" % (" ".join(args), result.stderr.decode()))


def single(path, tmp):
    """The file checked alone: its exit status and summary (None when it wrote none)."""
    summary = os.path.join(tmp, "single_summary.json")
    if os.path.exists(summary):
        os.remove(summary)
    result = run([path, "--no-report", "-q", "--summary", summary])
    data = json.load(open(summary, encoding="utf-8")) if os.path.exists(summary) else None
    return result.returncode, data


def verdict_of(status, summary):
    """The verdict as this test reads a single run."""
    if summary is None:
        return "could not be checked"
    if not summary["complete"]:
        return "incomplete"
    if status == 0:
        return "pass"
    damage = summary["decode_errors"]
    return "damaged" if (damage["frames"] or damage["frames_lost"]) and not damage["allowed"] else "fail"


def without_times(summary):
    s = dict(summary)
    s.pop("elapsed_seconds", None)
    return s


# What a damaged file's pictures make. The decoder conceals damage in the pictures of a
# damaged stream, and what it conceals with depends on its threads: on how many (a batch
# gives each file fewer than a file checked alone has) and with frame threads on their
# timing (FFmpeg's own ffmpeg -threads N gives other frames now and then, under load); the
# damage it reports, the frames and the verdict do not.
CONCEALED = ("frames_with_clipping", "frames_failing", "out_of_range", "worst_frame", "worst_share_percent",
             "failing_runs") + tuple(c + "_" + e + p for c in "rgb" for e in ("min", "max") for p in ("", "_percent"))


def comparable(summary, damaged):
    s = without_times(summary)
    if damaged:
        for key in CONCEALED:
            s.pop(key, None)
    return s


def comparable_index(index_bytes):
    """The index with the pictures' part of its damaged files left out (see CONCEALED)."""
    index = json.loads(index_bytes)
    for f in index["files"]:
        if f["verdict"] == "damaged":
            for key in ("share_percent", "worst_frame", "worst_share_percent", "frames_failing", "thumbnail"):
                f.pop(key, None)
    return index


def make_delivery(root, tmp):
    """The delivery folder; returns the relative paths of its files in the order a walk must give."""
    gentle = "testsrc2=s=160x90:r=10,eq=contrast=0.5:saturation=0.3"
    hot = "testsrc2=s=160x90:r=10,eq=contrast=1.6:saturation=2.5"
    os.makedirs(os.path.join(root, "a"))
    os.makedirs(os.path.join(root, "b", "deeper"))
    ffmpeg("-f", "lavfi", "-i", gentle, "-frames:v", "10", "-pix_fmt", "yuv420p", os.path.join(root, "clean.mp4"))
    ffmpeg("-f", "lavfi", "-i", hot, "-frames:v", "10", "-pix_fmt", "yuv420p", "-c:v", "prores_ks",
           os.path.join(root, "hot.mov"))
    ffmpeg("-f", "lavfi", "-i", gentle, "-frames:v", "10", "-pix_fmt", "yuv420p", os.path.join(root, "a", "clip.mp4"))
    ffmpeg("-f", "lavfi", "-i", hot, "-frames:v", "12", "-pix_fmt", "yuv422p", "-c:v", "ffv1",
           os.path.join(root, "b", "clip.mkv"))
    shutil.copyfile(os.path.join(root, "b", "clip.mkv"), os.path.join(root, "b", "deeper", "clip.mkv"))
    shutil.copyfile(os.path.join(root, "a", "clip.mp4"), os.path.join(root, "b", "clip.mp4"))
    # Cut at half its length: the Matroska file states a duration it does not reach.
    whole = os.path.join(tmp, "whole.mkv")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=s=320x180:r=25", "-frames:v", "50", "-pix_fmt", "yuv420p", "-c:v", "libx264",
           whole)
    data = open(whole, "rb").read()
    open(os.path.join(root, "cut.mkv"), "wb").write(data[:len(data) // 2])
    # Damaged: bits flipped in an H.264 stream, at seeded places, until the check alone finds
    # decode errors in a copy.
    source = os.path.join(tmp, "source.mkv")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=s=320x180:r=25,eq=contrast=0.5:saturation=0.3", "-frames:v", "45",
           "-pix_fmt", "yuv420p", "-c:v", "libx264", "-coder", "0", "-bf", "0", source)
    clean = open(source, "rb").read()
    for seed in range(40):
        data = bytearray(clean)
        rnd = random.Random(seed)
        for _ in range(4):
            data[rnd.randrange(8192, len(data))] ^= 1 << rnd.randrange(8)
        candidate = os.path.join(tmp, "damaged.mkv")
        open(candidate, "wb").write(data)
        status, summary = single(candidate, tmp)
        if verdict_of(status, summary) == "damaged":
            print("damaged copy: seed %d" % seed)
            shutil.move(candidate, os.path.join(root, "damaged.mkv"))
            break
    else:
        raise SystemExit("no seed gave a damaged copy")
    shutil.copyfile(os.path.join(root, "a", "clip.mp4"), os.path.join(root, "日本語の名前.mp4"))
    shutil.copyfile(os.path.join(root, "hot.mov"), os.path.join(root, "two\nlines and spaces.mov"))
    open(os.path.join(root, "notes.txt"), "w").write("not a video\n")
    os.mkfifo(os.path.join(root, "pipe.fifo"))  # must be reported, never opened
    names = []
    for folder, _, files in os.walk(root):
        for f in files:
            names.append(os.path.relpath(os.path.join(folder, f), root))
    return sorted(names, key=lambda n: n.encode())


def work_folders(out):
    """The work folders under out/.work/<machine>/, each machine's folder kept."""
    root = os.path.join(out, ".work")
    return [os.path.join(m, w) for m in os.listdir(root) for w in os.listdir(os.path.join(root, m))]


def file_states(out):
    """Every result file under out/files: (inode, mtime_ns)."""
    states = {}
    for folder, _, files in os.walk(os.path.join(out, "files")):
        for f in files:
            st = os.stat(os.path.join(folder, f))
            states[os.path.relpath(os.path.join(folder, f), out)] = (st.st_ino, st.st_mtime_ns)
    return states


def said(result, what):
    """The figure of "N checked now" or "N up to date" on the batch's last line."""
    match = re.search(r"(\d+) %s" % what, result.stderr.decode(errors="replace"))
    return int(match.group(1)) if match else None


def digest(root):
    return {os.path.relpath(os.path.join(d, f), root): hashlib.sha256(open(os.path.join(d, f), "rb").read()).hexdigest()
            for d, _, files in os.walk(root) for f in files if not f.endswith(".fifo")}


def check_batch(tmp, names):
    out = os.path.join(tmp, "out")
    before = digest("delivery")
    result = run(["delivery", "--out", out, "-j", "3"])
    index = json.load(open(os.path.join(out, "index.json"), encoding="utf-8"))
    entries = {e["relative"]: e for e in index["files"]}
    check(sorted(entries) == sorted(names), "the index lists every file: %s" % sorted(entries))
    singles = {}
    for name in names:
        path = "delivery/" + name
        if name.endswith(".fifo"):
            singles[name] = (2, None)
        else:
            singles[name] = single(path, tmp)
    worst = 0
    for name in names:
        status, summary = singles[name]
        verdict = verdict_of(status, summary)
        worst = max(worst, {"pass": 0, "fail": 1, "damaged": 1}.get(verdict, 2))
        e = entries.get(name)
        if not check(e is not None, "%r is in the index" % name):
            continue
        check(e["verdict"] == verdict, "%r: the batch says %s, alone it is %s" % (name, e["verdict"], verdict))
        result_file = os.path.join(out, e["result"])
        if not check(os.path.exists(result_file), "%r: its result %s" % (name, e["result"])):
            continue
        r = json.load(open(result_file, encoding="utf-8"))
        check(r["input"]["path"] == "delivery/" + name and r["input"]["relative"] == name and
              r["input"]["size"] == os.path.getsize("delivery/" + name) and
              r["input"]["modified_ns"] == os.stat("delivery/" + name).st_mtime_ns and
              r["input"]["fingerprint"].startswith("fnv1a64-ends:") == (not name.endswith(".fifo")),
              "%r: the result identifies the input: %s" % (name, r["input"]))
        if summary is None:
            check(r["summary"] is None and e["reason"], "%r: no summary, and a reason: %r" % (name, e["reason"]))
            continue
        mine, alone = comparable(r["summary"], verdict == "damaged"), comparable(summary, verdict == "damaged")
        differ = sorted(k for k in set(mine) | set(alone) if mine.get(k) != alone.get(k))
        check(not differ, "%r: the result's summary is the single run's; they differ in %s: %s against %s" %
              (name, differ, [mine.get(k) for k in differ], [alone.get(k) for k in differ]))
        check(e["frames"] == summary["frames"] and
              (verdict == "damaged" or e["worst_frame"] == summary["worst_frame"]) and
              e["decode_errors"] == summary["decode_errors"]["frames"] and e["exit_status"] == status,
              "%r: the index's figures are the single run's" % name)
        page = os.path.join(out, e["page"])
        check(os.path.exists(page) and ("delivery/" + name).replace("\n", "") in
              open(page, encoding="utf-8").read().replace("\n", ""), "%r: its page names it" % name)
        # As for the file alone, a check cut short pictures no worst frame.
        check((r["thumbnail"] is not None) == (summary["worst_frame"] is not None and summary["complete"]),
              "%r: a thumbnail exactly when a frame has pixels out of range" % name)
    check(result.returncode == worst == index["exit_status"],
          "exit status %d, index %d, worst of the single runs %d" % (result.returncode, index["exit_status"], worst))
    order = [(RANK[e["verdict"]], e["path"].encode()) for e in index["files"]]
    check(order == sorted(order), "failing files first, then by path")
    check(os.path.join(out, "files/delivery/a/clip.mp4.json") != os.path.join(out, "files/delivery/b/clip.mp4.json")
          and os.path.exists(os.path.join(out, "files/delivery/a/clip.mp4.json"))
          and os.path.exists(os.path.join(out, "files/delivery/b/clip.mp4.json")),
          "two clip.mp4 have a result each")
    pipe = entries.get("pipe.fifo", {})
    check(pipe.get("verdict") == "could not be checked" and "not a regular file" in (pipe.get("reason") or ""),
          "the FIFO is reported, not read: %s" % pipe.get("reason"))
    check(digest("delivery") == before, "no input was written")
    check(work_folders(out) == [], "no work folder is left")
    passed("a batch agrees with the files checked alone")

    # A rerun checks nothing; the results and the index stay as they are.
    states = file_states(out)
    index_bytes = open(os.path.join(out, "index.json"), "rb").read()
    again = run(["delivery", "--out", out, "-j", "3"])
    check(said(again, "checked now") == 0 and said(again, "up to date") == len(names),
          "a rerun checks nothing: %s" % again.stderr.decode(errors="replace").strip().splitlines()[-1:])
    check(file_states(out) == states, "a rerun leaves every result as it was")
    check(open(os.path.join(out, "index.json"), "rb").read() == index_bytes and again.returncode == result.returncode,
          "a rerun writes the same index and ends the same")
    passed("a rerun checks nothing")

    # A touched file alone is checked again.
    os.utime("delivery/b/clip.mp4", ns=(time.time_ns(), time.time_ns()))
    touched = run(["delivery", "--out", out, "-j", "3"])
    now = file_states(out)
    changed = sorted(k for k in states if now.get(k) != states[k])
    check(said(touched, "checked now") == 1, "one file checked after a touch: %s" % touched.stderr.decode(errors="replace"))
    check(changed == ["files/delivery/b/clip.mp4.html", "files/delivery/b/clip.mp4.json"],
          "only the touched file's results are new: %s" % changed)
    passed("touching one input checks that one again")

    forced = run(["delivery", "--out", out, "-j", "3", "--force"])
    after = file_states(out)
    check(said(forced, "checked now") == len(names), "--force checks every file")
    check(all(after.get(k) != now[k] for k in now), "--force writes every result again")
    passed("--force checks everything again")
    return open(os.path.join(out, "index.json"), "rb").read()


def check_killed(tmp, names, index_bytes):
    """A batch killed with SIGKILL partway: the next run goes on from there."""
    out = os.path.join(tmp, "killed")
    batch = subprocess.Popen([TOOL, "delivery", "--out", out, "-j", "1"], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    deadline = time.time() + 120
    while time.time() < deadline and batch.poll() is None:
        if len([k for k in file_states(out) if k.endswith(".json")]) >= 3 if os.path.isdir(os.path.join(out, "files")) else False:
            break
        time.sleep(0.01)
    batch.send_signal(signal.SIGKILL)
    batch.wait()
    time.sleep(0.5)  # the child that was checking a file goes on alone and ends
    kept = {k: v for k, v in file_states(out).items() if k.endswith(".json")}
    check(0 < len(kept) < len(names), "killed partway: %d of %d results" % (len(kept), len(names)))
    check(not os.path.exists(os.path.join(out, "index.json")), "no index from a killed batch")
    resumed = run(["delivery", "--out", out, "-j", "3"])
    check(said(resumed, "up to date") == len(kept) and said(resumed, "checked now") == len(names) - len(kept),
          "the rerun checks only what was not finished: %s" % resumed.stderr.decode(errors="replace").strip()[-200:])
    now = file_states(out)
    check(all(now.get(k) == v for k, v in kept.items()), "the finished results stay as they were")
    check(comparable_index(open(os.path.join(out, "index.json"), "rb").read()) == comparable_index(index_bytes),
          "the same index as a batch not cut")
    check(work_folders(out) == [], "the killed batch's work folder is removed")
    passed("a batch killed with SIGKILL goes on where it was")


def children_of(pid):
    """The processes whose parent is pid, with their command lines."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = open("/proc/%s/stat" % entry).read()
            if int(stat[stat.rindex(")") + 2:].split()[1]) == pid:
                found[int(entry)] = open("/proc/%s/cmdline" % entry, "rb").read().split(b"\0")
        except (OSError, ValueError):
            pass  # ended meanwhile
    return found


def check_worker_killed(tmp):
    """A worker killed while it checks a file: that file could not be checked and is not
    kept, a new worker checks the rest, and the next run checks that file alone again."""
    folder = "long_first"
    os.makedirs(folder)
    ffmpeg("-f", "lavfi", "-i", "testsrc2=s=640x360:r=25,eq=contrast=1.6:saturation=2.5", "-frames:v", "1500",
           "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", os.path.join(folder, "a_long.mp4"))
    for name in ("clean.mp4", "hot.mov"):
        shutil.copy(os.path.join("delivery", name), folder)
    out = os.path.join(tmp, "worker_killed")
    # One file at a time, the long one first: the first worker is killed in the middle of it.
    batch = subprocess.Popen([TOOL, folder, "--out", out, "-j", "1"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    workers, deadline = {}, time.time() + 60
    jobs = lambda: [w for w in work_folders(out) if os.path.isdir(os.path.join(out, ".work", w))]
    while time.time() < deadline and not (workers and os.path.isdir(os.path.join(out, ".work")) and jobs()):
        workers = {p: c for p, c in children_of(batch.pid).items() if b"--batch-worker" in c}
        time.sleep(0.005)
    check(len(workers) == 1, "one worker for -j 1: %s" % workers)
    for pid in workers:
        os.kill(pid, signal.SIGKILL)  # the long file handed to it, its work folder made
    _, stderr = batch.communicate(timeout=300)
    index = json.load(open(os.path.join(out, "index.json"), encoding="utf-8"))
    entries = {e["relative"]: e for e in index["files"]}
    lost = entries.get("a_long.mp4", {})
    check(lost.get("verdict") == "could not be checked" and "signal 9" in (lost.get("reason") or ""),
          "the file whose worker was killed could not be checked, by signal 9: %s" % lost)
    check(entries.get("clean.mp4", {}).get("verdict") == "pass" and entries.get("hot.mov", {}).get("verdict") == "fail",
          "a new worker checked the other files: %s" % stderr.decode(errors="replace"))
    check(batch.returncode == 2, "the batch's exit status says a file could not be checked: %d" % batch.returncode)
    check(os.path.exists(os.path.join(out, "files", folder, "clean.mp4.json")) and
          not os.path.exists(os.path.join(out, "files", folder, "a_long.mp4.json")), "the cut check's result is not kept")
    again = run([folder, "--out", out, "-j", "1"])
    check(said(again, "checked now") == 1 and said(again, "up to date") == 2,
          "the next run checks that file alone again: %s" % again.stderr.decode(errors="replace").strip()[-200:])
    check(again.returncode == 1 and work_folders(out) == [], "then all is checked, nothing left behind")
    passed("a worker killed partway costs its file alone, checked again by the next run")


def check_choices(tmp):
    """--list (standard input), --include and --skip, and what is refused."""
    cases = [  # arguments, standard input, the paths the index must hold
        (["--list", "-"], "delivery/clean.mp4\ndelivery/b/clip.mp4\r\n\ndelivery/clean.mp4\n",
         ["delivery/b/clip.mp4", "delivery/clean.mp4"]),
        (["delivery", "--include", "*.mp4"], "",
         ["delivery/a/clip.mp4", "delivery/b/clip.mp4", "delivery/clean.mp4", "delivery/日本語の名前.mp4"]),
        (["delivery", "--include", "b/**", "--skip", "deeper/*", "--skip", "*.mkv"], "", ["delivery/b/clip.mp4"]),
        (["delivery/a", "delivery/clean.mp4", "--include", "nothing"], "", ["delivery/clean.mp4"]),
    ]
    for n, (args, stdin, paths) in enumerate(cases):
        out = os.path.join(tmp, "choice%d" % n)
        result = run([*args, "--out", out], input=stdin.encode())
        index = json.load(open(os.path.join(out, "index.json"), encoding="utf-8")) if os.path.exists(
            os.path.join(out, "index.json")) else {"files": []}
        got = sorted(e["path"] for e in index["files"])
        check(got == sorted(paths), "%s: %s" % (args, got))
        check(result.returncode == 0, "%s: exit status %d" % (args, result.returncode))
    refused = [
        (["delivery/clean.mp4", "delivery/hot.mov"], "--out DIR"),
        (["delivery", "--out", os.path.join(tmp, "r1"), "--html", "x.html"], "--html is for one file"),
        (["delivery", "--out", os.path.join(tmp, "r2"), "-j", "0"], "-j 0"),
        (["delivery", "--out", os.path.join(tmp, "r3"), "--tolerance", "x"], "--tolerance"),
    ]
    for args, message in refused:
        result = run(args)
        written = [a for a in args if a.startswith(tmp) and os.path.exists(a)]
        check(result.returncode == 2 and message in result.stderr.decode() and not written,
              "%s: refused (%d) with %r, nothing written: %s" % (args, result.returncode, message, result.stderr.decode()))
    # Every output a batch writes is refused where it is one of the inputs (a hard link).
    for output in ("index.html", "files/delivery/clean.mp4.json"):
        out = os.path.join(tmp, "linked_" + output.replace("/", "_"))
        os.makedirs(os.path.dirname(os.path.join(out, output)))
        os.link("delivery/clean.mp4", os.path.join(out, output))
        before = open("delivery/clean.mp4", "rb").read()
        result = run(["delivery/clean.mp4", "delivery/hot.mov", "--out", out])
        check(result.returncode == 2 and b"is an input of the batch; it stays as it is" in result.stderr and
              open("delivery/clean.mp4", "rb").read() == before,
              "%s as a hard link to an input: refused, the input kept: %s" % (output, result.stderr.decode()))
    passed("lists, globs and refusals")


def browser():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    raise SystemExit("no headless browser: scripts/setup.sh installs chromium")


# Run in the page once it has loaded: clicks on the headers and the filters, and what each
# leaves shown, written into the page for --dump-dom.
PROBE = r"""
<script>
window.addEventListener('load', function () {
  function shown() {
    return Array.prototype.filter.call(document.querySelectorAll('#files tbody tr'), function (r) { return !r.hidden; })
      .map(function (r) { return r.dataset.file; });
  }
  function header(text) {
    return Array.prototype.find.call(document.querySelectorAll('#files th'), function (th) { return th.textContent.indexOf(text) === 0; });
  }
  var probe = {first: shown()};
  probe.images = Array.prototype.map.call(document.querySelectorAll('img.thumb'), function (i) { return i.naturalWidth; });
  header('Out of range').click();
  probe.shareUp = shown();
  header('Out of range').click();
  probe.shareDown = shown();
  header('File').click();
  probe.byName = shown();
  var box = document.querySelector('input.verdict-filter[value="fail"]');
  box.click();
  probe.noFail = shown();
  box.click();
  var search = document.getElementById('search');
  search.value = 'clip';
  search.dispatchEvent(new Event('input'));
  probe.clip = shown();
  probe.count = document.getElementById('shown').textContent;
  var pre = document.createElement('pre');
  pre.id = 'probe';
  pre.textContent = JSON.stringify(probe);
  document.body.appendChild(pre);
});
</script>
"""


def probe_page(page, tmp):
    copy = os.path.join(os.path.dirname(page), "probed.html")
    open(copy, "w", encoding="utf-8").write(open(page, encoding="utf-8").read().replace("</body>", PROBE + "</body>"))
    result = subprocess.run([browser(), "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                             "--virtual-time-budget=5000", "--dump-dom", "file://" + copy],
                            capture_output=True, timeout=120)
    os.remove(copy)
    match = re.search(r'<pre id="probe">(.*?)</pre>', result.stdout.decode(errors="replace"), re.S)
    if not match:
        return None
    import html
    return json.loads(html.unescape(match.group(1)))


def page_problems(probe, index):
    if probe is None:
        return ["the page's probe did not run"]
    problems = []
    entries = index["files"]
    share = {e["path"]: (e["share_percent"] if e["share_percent"] is not None else -1) for e in entries}
    verdict = {e["path"]: e["verdict"] for e in entries}
    paths = [e["path"] for e in entries]
    if probe["first"] != paths:
        problems.append("first order is not the index's")
    if [share[p] for p in probe["shareUp"]] != sorted(share[p] for p in paths):
        problems.append("a click on Out of range does not sort up")
    if [share[p] for p in probe["shareDown"]] != sorted((share[p] for p in paths), reverse=True):
        problems.append("a second click does not sort down")
    if probe["byName"] != sorted(paths):
        problems.append("a click on File does not sort by name: %s" % probe["byName"])
    if sorted(probe["noFail"]) != sorted(p for p in paths if verdict[p] != "fail"):
        problems.append("unticking fail does not hide the failing files")
    if sorted(probe["clip"]) != sorted(p for p in paths if "clip" in p.lower()):
        problems.append("the name filter shows %s" % probe["clip"])
    wanted = sum(1 for e in entries if e["worst_frame"] is not None and e["verdict"] != "incomplete")
    if len(probe["images"]) != wanted or not all(w > 0 for w in probe["images"]):
        problems.append("thumbnails: %s for %d files with a worst frame" % (probe["images"], wanted))
    return problems


def check_index_page(tmp):
    out = os.path.join(tmp, "out")
    index = json.load(open(os.path.join(out, "index.json"), encoding="utf-8"))
    page = os.path.join(out, "index.html")
    text = open(page, encoding="utf-8").read()
    check(not re.search(r'(src|href)="(https?:)?//', text), "the page loads nothing from the network")
    problems = page_problems(probe_page(page, tmp), index)
    check(not problems, "the index page in a browser: %s" % problems)
    # The probe must see a page whose script does nothing, and pictures that do not decode.
    spoiled = {
        "no script": re.sub(r"<script>.*?</script>", "", text, flags=re.S),
        "broken pictures": re.sub(r"data:image/png;base64,[A-Za-z0-9+/=]+", "data:image/png;base64,AAAA", text),
    }
    for what, body in spoiled.items():
        path = os.path.join(out, "spoiled.html")
        open(path, "w", encoding="utf-8").write(body)
        check(page_problems(probe_page(path, tmp), index), "a page with %s passed the browser check" % what)
        os.remove(path)
    passed("the index sorts and filters by clicks in a browser, with its pictures")


with tempfile.TemporaryDirectory() as tmp:
    os.chdir(tmp)
    names = make_delivery(os.path.join(tmp, "delivery"), tmp)
    index_bytes = check_batch(tmp, names)
    check_killed(tmp, names, index_bytes)
    check_worker_killed(tmp)
    check_choices(tmp)
    check_index_page(tmp)

sys.exit(summary())
