#!/usr/bin/env python3
# What tambril-check writes, and what it must leave alone: streams and devices written where
# they are, links followed, the input and other outputs never replaced, owners and modes
# kept, nothing committed by a failed run but the report of what was checked, every output
# put in place together or none, no temporary left by any signal, memory bounded whatever a
# header claims, progress that never mixes with other output, the report kept off a terminal
# when another output is named. Every device node, FIFO and link is made here, in a temporary folder.
# Usage: check_outputs.py path/to/tambril-check path/to/pushed_testsrc_160x90.y4m
import json
import os
import pty
import resource
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time

from check_tally import check, fail, passed, whole

TOOL = os.path.abspath(sys.argv[1])
SAMPLE_PATH = os.path.abspath(sys.argv[2])
SAMPLE = open(SAMPLE_PATH, "rb").read()
HEADER = SAMPLE[:SAMPLE.index(b"\n") + 1]
FRAME = len(b"FRAME\n") + 160 * 90 * 3 // 2          # the sample: 10 frames of 160x90 4:2:0
FRAMES = [SAMPLE[len(HEADER) + i * FRAME:len(HEADER) + (i + 1) * FRAME] for i in range(10)]
assert len(HEADER) + 10 * FRAME == len(SAMPLE)
ROOT = os.geteuid() == 0


def run(args, cwd, timeout=60, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    return subprocess.run([TOOL] + args, cwd=cwd, timeout=timeout, **kwargs)


def folder(tmp, name):
    path = os.path.join(tmp, name)
    os.mkdir(path)
    return path


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def leftovers(path):
    """The tool's temporaries and hidden picture folders, anywhere below path."""
    found = []
    for top, dirs, files in os.walk(path):
        found += [os.path.join(top, n) for n in dirs + files if n.startswith(".tambril-")]
    return found


def kind(path):
    mode = os.lstat(path).st_mode
    for name, test in (("link", stat.S_ISLNK), ("character device", stat.S_ISCHR), ("fifo", stat.S_ISFIFO),
                       ("folder", stat.S_ISDIR), ("file", stat.S_ISREG), ("socket", stat.S_ISSOCK)):
        if test(mode):
            return name
    return "other"


def max_rss_kb(args, cwd, **kwargs):
    """Runs the tool and returns (exit status, stderr, its peak resident set in KB)."""
    process = subprocess.Popen([TOOL] + args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kwargs)
    stderr = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return process.returncode, stderr.decode(), usage.ru_maxrss


def held_open_fifo(path):
    """A FIFO this process holds open for writing, so that the tool's reader never sees its end."""
    os.mkfifo(path)
    return os.open(path, os.O_RDWR)


REPORT = run([SAMPLE_PATH, "-q"], cwd="/").stdout  # what every written report must hold
assert REPORT.startswith(b"frame,time,") and REPORT.count(b"\n") == 11


# ---- 1. Targets that are not regular files, and links ------------------------------------

def check_targets(tmp):
    def reader_thread(path, got):
        def read_all():
            with open(path, "rb") as f:
                got.append(f.read())
        t = threading.Thread(target=read_all, daemon=True)
        t.start()
        return t

    # (name, make the target in folder d, run, expected exit, check afterwards)
    def device(minor):
        return lambda d: os.mknod(os.path.join(d, "out"), stat.S_IFCHR | 0o666, os.makedev(1, minor))

    def fifo(d):
        os.mkfifo(os.path.join(d, "out"))

    def link_to(target, make_target=None):
        def make(d):
            if make_target:
                make_target(d)
            os.symlink(target, os.path.join(d, "out"))
        return make

    def real_file(name):
        return lambda d: write(os.path.join(d, name), b"PREV\n")

    def chain(d):
        write(os.path.join(d, "real.csv"), b"PREV\n")
        os.symlink("real.csv", os.path.join(d, "link1"))
        os.symlink("link1", os.path.join(d, "out"))

    def relative_in_sub(d):
        write(os.path.join(d, "real.csv"), b"PREV\n")
        os.mkdir(os.path.join(d, "sub"))
        os.symlink("../real.csv", os.path.join(d, "sub", "link"))
        os.symlink("sub/link", os.path.join(d, "out"))

    cases = [
        ("a full device", device(7), 2, lambda d, r: kind(os.path.join(d, "out")) == "character device"
         and b"No space left" in r.stderr),
        ("a null device", device(3), 1, lambda d, r: kind(os.path.join(d, "out")) == "character device"),
        ("a link to a file", link_to("real.csv", real_file("real.csv")), 1,
         lambda d, r: kind(os.path.join(d, "out")) == "link" and read(os.path.join(d, "real.csv")) == REPORT),
        ("a chain of links", chain, 1,
         lambda d, r: kind(os.path.join(d, "out")) == "link" and kind(os.path.join(d, "link1")) == "link"
         and read(os.path.join(d, "real.csv")) == REPORT),
        ("a relative link in a folder", relative_in_sub, 1,
         lambda d, r: kind(os.path.join(d, "sub", "link")) == "link" and read(os.path.join(d, "real.csv")) == REPORT),
        ("a link to nothing yet", link_to("made.csv"), 1,
         lambda d, r: kind(os.path.join(d, "out")) == "link" and read(os.path.join(d, "made.csv")) == REPORT),
        ("a link to a device", link_to("dev", lambda d: os.mknod(os.path.join(d, "dev"), stat.S_IFCHR | 0o666,
                                                                  os.makedev(1, 3))), 1,
         lambda d, r: kind(os.path.join(d, "dev")) == "character device"),
        ("a link to this process's standard output", link_to("/proc/self/fd/1"), 1,
         lambda d, r: kind(os.path.join(d, "out")) == "link" and r.stdout == REPORT),
    ]
    if not ROOT:
        cases = [c for c in cases if "device" not in c[0]]
    for name, make, status, after in cases:
        d = folder(tmp, "target " + name)
        make(d)
        result = run([SAMPLE_PATH, "-q", "--report", "out"], cwd=d)
        check(result.returncode == status and after(d, result) and not leftovers(d),
              "--report to %s: exit %d, %s, left %s" % (name, result.returncode, result.stderr.decode().strip(),
                                                          leftovers(d)))

    # A FIFO, and a descriptor reached through /dev/fd (what a shell's >(cmd) hands over).
    d = folder(tmp, "target fifo")
    fifo(d)
    got = []
    t = reader_thread(os.path.join(d, "out"), got)
    result = run([SAMPLE_PATH, "-q", "--report", "out"], cwd=d)
    t.join(10)
    check(result.returncode == 1 and got == [REPORT] and kind(os.path.join(d, "out")) == "fifo",
          "--report to a FIFO: exit %d, %s" % (result.returncode, result.stderr.decode().strip()))
    read_end, write_end = os.pipe()
    os.symlink("/dev/fd/%d" % write_end, os.path.join(d, "fd"))
    got = []
    t = threading.Thread(target=lambda: got.append(os.fdopen(read_end, "rb").read()), daemon=True)
    t.start()
    result = run([SAMPLE_PATH, "-q", "--report", "fd"], cwd=d, pass_fds=[write_end])
    os.close(write_end)
    t.join(10)
    check(result.returncode == 1 and got == [REPORT] and kind(os.path.join(d, "fd")) == "link",
          "--report to /dev/fd/N: exit %d, %s" % (result.returncode, result.stderr.decode().strip()))

    # A socket cannot be opened: refused, and left alone.
    d = folder(tmp, "target socket")
    server = socket.socket(socket.AF_UNIX)
    server.bind(os.path.join(d, "out"))
    result = run([SAMPLE_PATH, "-q", "--report", "out"], cwd=d)
    server.close()
    check(result.returncode == 2 and kind(os.path.join(d, "out")) == "socket" and os.listdir(d) == ["out"],
          "--report to a socket: exit %d, %s" % (result.returncode, result.stderr.decode().strip()))

    # Folders are refused before any work.
    for name, path in (("a folder", "sub"), ("a folder's name ending in /", "new/"), (". ", ".")):
        d = folder(tmp, "target " + name)
        os.mkdir(os.path.join(d, "sub"))
        result = run([SAMPLE_PATH, "-q", "--report", path, "--summary", "s.json"], cwd=d)
        check(result.returncode == 2 and b"folder" in result.stderr and sorted(os.listdir(d)) == ["sub"],
              "--report %s: exit %d, %s, folder holds %s" % (path, result.returncode, result.stderr.decode().strip(),
                                                             os.listdir(d)))
    passed("targets that are not regular files, and links")


# ---- 2. Nothing replaces the input, and no two outputs are one file ----------------------

def check_identity(tmp):
    cases = [
        (["in.y4m", "--no-report", "--output", "./in.y4m"], "is the input"),
        (["in.y4m", "--report", "./in.y4m"], "is the input"),
        (["in.y4m", "--summary", "hard.y4m"], "is the input"),
        (["in.y4m", "--report", "soft.y4m"], "is the input"),
        (["in.y4m", "--report", "sub/../in.y4m"], "is the input"),
        (["-", "--report", "in.y4m"], "is the input"),
        (["in.y4m", "--report", "x", "--output", "./x"], "are the same file"),
        (["in.y4m", "--report", "x", "--summary", "sub/../x"], "are the same file"),
        (["in.y4m", "--report", "x", "--summary", "tox"], "are the same file"),
        (["f3.y4m", "--no-report", "--png", "f%d.y4m", "--worst", "1"], "would write a picture over the input"),
        (["in.y4m", "--report", "p7.png", "--png", "p%d.png", "--frames", "0"], "would write a picture over --report"),
        (["in.y4m", "--no-report", "--png", "p%d.png", "--frames", "2"], "is the input"),
    ]
    for args, message in cases:
        d = folder(tmp, "identity " + " ".join(args).replace("/", "_"))
        write(os.path.join(d, "in.y4m"), SAMPLE)
        write(os.path.join(d, "f3.y4m"), SAMPLE)
        os.link(os.path.join(d, "in.y4m"), os.path.join(d, "hard.y4m"))
        os.symlink("in.y4m", os.path.join(d, "soft.y4m"))
        os.symlink("in.y4m", os.path.join(d, "p2.png"))
        os.symlink("x", os.path.join(d, "tox"))
        os.mkdir(os.path.join(d, "sub"))
        before = sorted(os.listdir(d))
        with open(os.path.join(d, "in.y4m"), "rb") as stdin:
            result = run(args, cwd=d, stdin=stdin)
        check(result.returncode == 2 and message.encode() in result.stderr and read(os.path.join(d, "in.y4m")) == SAMPLE
              and read(os.path.join(d, "f3.y4m")) == SAMPLE and sorted(os.listdir(d)) == before,
              "%s: exit %d, %s; folder %s" % (" ".join(args), result.returncode, result.stderr.decode().strip(),
                                              sorted(os.listdir(d))))
    passed("no output is the input or another output")


# ---- 3 and 8. Memory ---------------------------------------------------------------------

def check_memory(tmp):
    d = folder(tmp, "memory")
    # A header that promises 1 GiB frames, and none of the bytes.
    write(os.path.join(d, "lie.y4m"), b"YUV4MPEG2 W32768 H32768 Cmono\nFRAME\n" + b"\x80" * 1000)
    for args in (["--no-report", "--output", "o.y4m"], ["--no-report", "--png", "p%d.png", "--frames", "0"],
                 ["--no-report", "--png", "p%d.png", "--worst", "3", "--output", "o.y4m"]):
        status, stderr, kb = max_rss_kb(["lie.y4m", "-q"] + args, cwd=d)
        print("   lying 32768x32768 header, %s: peak %d KB" % (" ".join(args), kb))
        check(status == 2 and "truncated" in stderr and kb < 200 * 1024,
              "lying header with %s: exit %d, peak %d KB, %s" % (args, status, kb, stderr.strip()))

    # --worst from a pipe holds its candidates, within a limit it states before any frame.
    big = b"YUV4MPEG2 W1920 H1080 C444p16\n"
    process = subprocess.Popen([TOOL, "-", "--no-report", "--png", "p%d.png", "--worst", "100"], cwd=d,
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    process.stdin.write(big)
    process.stdin.flush()
    try:
        status = process.wait(10)  # the stream stays open: only a refusal ends the run
    except subprocess.TimeoutExpired:
        process.kill()
        status = process.wait()
    process.stdin.close()
    stderr = process.stderr.read().decode()
    check(status == 2 and "--worst 100 would hold up to 100 frames of 12441600 bytes" in stderr
          and "1024 MiB" in stderr and not leftovers(d), "--worst over the limit from a pipe: exit %d, %s" % (status, stderr))

    # From a file, the candidates are read again at the end: nothing is held. The pictures
    # are the same as those made from frames held in memory.
    # (The test's own memory stays small: a child's peak counts what it had before exec.)
    w, h, n = 1280, 720, 40
    with open(os.path.join(d, "many.y4m"), "wb") as f:
        f.write(b"YUV4MPEG2 W%d H%d F25:1 C444\n" % (w, h))
        for i in range(n):
            rows = 8 + i * 17  # frame i has this many rows pushed to white: every frame a candidate
            f.write(b"FRAME\n" + b"\xff" * (w * rows) + b"\x80" * (w * (h - rows)) + b"\x80" * (2 * w * h))
    os.mkdir(os.path.join(d, "file"))
    os.mkdir(os.path.join(d, "pipe"))
    status, stderr, from_file = max_rss_kb(["many.y4m", "--no-report", "--png", "file/w%02d.png", "--worst", str(n)],
                                           cwd=d)
    with open(os.path.join(d, "many.y4m"), "rb") as f:
        cat = subprocess.Popen(["cat"], stdin=f, stdout=subprocess.PIPE)
        status2, stderr2, from_pipe = max_rss_kb(["-", "--no-report", "--png", "pipe/w%02d.png", "--worst", str(n)],
                                                 cwd=d, stdin=cat.stdout)
        cat.stdout.close()
        cat.wait()
    print("   --worst %d of %d 1280x720 4:4:4 frames: peak %d KB from a file, %d KB from a pipe"
          % (n, n, from_file, from_pipe))
    same = sorted(os.listdir(os.path.join(d, "file"))) == ["w%02d.png" % i for i in range(n)] and all(
        read(os.path.join(d, "file", name)) == read(os.path.join(d, "pipe", name))
        for name in os.listdir(os.path.join(d, "file")))
    check(status == 1 and status2 == 1 and same, "--worst from a file and a pipe: exits %d %d, same pictures: %s %s"
          % (status, status2, same, stderr + stderr2))
    check(from_file < 100 * 1024 < from_pipe, "--worst from a file holds frames: peak %d KB" % from_file)
    passed("memory")


# ---- 4. Signals --------------------------------------------------------------------------

def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def check_signals(tmp):
    outputs = ["--report", "r.csv", "--output", "v.y4m", "--summary", "s.json", "--png", "p%d.png", "--frames", "0-1"]
    previous = ("r.csv", "v.y4m", "s.json", "p0.png")
    for sig in (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGUSR1, signal.SIGUSR2,
                signal.SIGALRM, signal.SIGRTMIN + 2):
        d = folder(tmp, "signal %d" % sig)
        for name in previous:
            write(os.path.join(d, name), b"PREV\n")
        writer = held_open_fifo(os.path.join(d, "in"))
        os.write(writer, HEADER + FRAMES[0] + FRAMES[1])
        process = subprocess.Popen([TOOL, "in", "-q"] + outputs, cwd=d, stderr=subprocess.PIPE, preexec_fn=no_core)
        # Wait until the two pictures are made and the tool waits for the third frame.
        deadline = time.time() + 20
        staged = []
        while time.time() < deadline and len(staged) < 2:
            time.sleep(0.05)
            staged = [f for top in leftovers(d) if os.path.isdir(top) for f in os.listdir(top)]
        time.sleep(0.2)
        process.send_signal(sig)
        try:
            status = process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            status = process.wait()
        os.close(writer)
        check(len(staged) == 2 and status == -sig and sorted(os.listdir(d)) == sorted(previous + ("in",))
              and all(read(os.path.join(d, n)) == b"PREV\n" for n in previous),
              "signal %d: %d pictures staged, exit %d, folder %s, %s" % (sig, len(staged), status, os.listdir(d),
                                                                        process.stderr.read().decode().strip()))

    # A signal ignored by whoever started the tool stays ignored; SIGKILL cannot be caught,
    # and may leave temporaries, but never a part of an output in place of an earlier file.
    for sig, ignored in ((signal.SIGKILL, None), (signal.SIGTERM, signal.SIGHUP)):
        d = folder(tmp, "signal %d, %s ignored" % (sig, ignored))
        for name in previous:
            write(os.path.join(d, name), b"PREV\n")
        writer = held_open_fifo(os.path.join(d, "in"))
        os.write(writer, HEADER + FRAMES[0])

        def start():
            no_core()
            if ignored:
                signal.signal(ignored, signal.SIG_IGN)
        process = subprocess.Popen([TOOL, "in", "-q"] + outputs, cwd=d, stderr=subprocess.PIPE, preexec_fn=start)
        time.sleep(1)
        if ignored:
            process.send_signal(ignored)
            time.sleep(0.5)
            check(process.poll() is None, "signal %d ignored at the start ended the run" % ignored)
        process.send_signal(sig)
        status = process.wait(10)
        os.close(writer)
        check(status == -sig and all(read(os.path.join(d, n)) == b"PREV\n" for n in previous),
              "signal %d: exit %d, folder %s" % (sig, status, os.listdir(d)))
        if sig == signal.SIGKILL:
            shutil.rmtree(d)  # its temporaries, which only SIGKILL may leave

    # A reader that goes away: a normal end of a consumer, 141, and nothing committed. The
    # reader is gone before the first byte, so that the report cannot fit in the pipe first.
    d = folder(tmp, "broken pipe")
    gone, writer = os.pipe()
    os.close(gone)
    process = subprocess.Popen([TOOL, SAMPLE_PATH, "--output", "o.y4m", "--summary", "s.json"], cwd=d,
                               stdout=writer, stderr=subprocess.PIPE)
    os.close(writer)
    status = process.wait(30)
    stderr = process.stderr.read().decode()
    check(status == 141 and os.listdir(d) == [] and "tambril-check" not in stderr,
          "report to a closed pipe: exit %d, folder %s, %s" % (status, os.listdir(d), stderr))
    fifo = os.path.join(d, "fifo")
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    process = subprocess.Popen([TOOL, SAMPLE_PATH, "-q", "--no-report", "--output", "fifo", "--summary", "s.json"],
                               cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    select.select([reader], [], [], 20)
    os.read(reader, 100)  # then goes away
    os.close(reader)
    status = process.wait(30)
    check(status == 141 and sorted(os.listdir(d)) == ["fifo"],
          "clip view to a FIFO whose reader left: exit %d, folder %s" % (status, os.listdir(d)))
    passed("signals")


# ---- 5 and 12. A failed run --------------------------------------------------------------

def check_failed_runs(tmp):
    cut = HEADER + FRAMES[0] + FRAMES[1][:1000]  # frame 1 is cut short
    # The faulty run of the report: pictures replaced although the run failed.
    d = folder(tmp, "failed pictures")
    write(os.path.join(d, "p0.png"), b"PREV\n")
    write(os.path.join(d, "cut.y4m"), SAMPLE[:30000])
    result = run(["cut.y4m", "--no-report", "--png", "p%d.png", "--frames", "0"], cwd=d)
    check(result.returncode == 2 and read(os.path.join(d, "p0.png")) == b"PREV\n" and not leftovers(d),
          "cut input with --png: exit %d, p0.png %s" % (result.returncode, read(os.path.join(d, "p0.png"))[:8]))

    # Everything at once: the report and the summary keep what was checked, marked
    # incomplete; the clip view and the pictures stay as they were.
    for fmt in ("csv", "jsonl"):
        d = folder(tmp, "failed " + fmt)
        write(os.path.join(d, "cut.y4m"), cut)
        write(os.path.join(d, "real.v"), b"PREV\n")
        os.symlink("real.v", os.path.join(d, "v.y4m"))
        for name in ("r", "s.json", "p0.png", "p1.png"):
            write(os.path.join(d, name), b"PREV\n")
        result = run(["cut.y4m", "--format", fmt, "--report", "r", "--summary", "s.json", "--output", "v.y4m",
                      "--png", "p%d.png", "--frames", "0-1", "--worst", "1"], cwd=d)
        stderr = result.stderr.decode()
        summary = json.loads(read(os.path.join(d, "s.json")))
        records = read(os.path.join(d, "r")).decode().splitlines()
        rows = records[1:] if fmt == "csv" else [json.loads(r) for r in records]
        good = summary["complete"] is False and summary["last_good_frame"] == 0 and summary["frames"] == 1 \
            and "frame 1: truncated" in summary["error"] and summary["pass"] is False
        if fmt == "csv":
            # The rows checked, then a line that says the run ended early and why.
            good = good and rows[:-1] == REPORT.decode().splitlines()[1:2] \
                and rows[-1].startswith("# INCOMPLETE: frame 1: truncated")
        else:
            good = good and len(rows) == 2 and rows[0]["frame"] == 0 and rows[1] == summary
        check(result.returncode == 2 and good and "INCOMPLETE" in stderr and "frame 1: truncated" in stderr
              and all(read(os.path.join(d, n)) == b"PREV\n" for n in ("real.v", "p0.png", "p1.png"))
              and kind(os.path.join(d, "v.y4m")) == "link" and not leftovers(d),
              "cut input, %s: exit %d, report %s, summary %s, %s" % (fmt, result.returncode, records, summary, stderr))

    # A picture of a worst frame whose name turns out to be a folder: nothing is committed.
    d = folder(tmp, "failed worst picture")
    write(os.path.join(d, "r.csv"), b"PREV\n")
    os.mkdir(os.path.join(d, "w9.png"))
    result = run([SAMPLE_PATH, "--report", "r.csv", "--output", "v.y4m", "--png", "w%d.png", "--worst", "1"], cwd=d)
    check(result.returncode == 2 and b"w9.png is a folder" in result.stderr and read(os.path.join(d, "r.csv")) == b"PREV\n"
          and sorted(os.listdir(d)) == ["r.csv", "w9.png"],
          "--worst picture over a folder: exit %d, %s, folder %s" % (result.returncode, result.stderr, os.listdir(d)))

    # A write that fails at the last output (the page): every output is written out and
    # synced before the first is put in place, so none replaces its earlier file. Files may
    # grow to 20000 bytes here, the page takes about 48000; SIGXFSZ ignored makes the write
    # fail with EFBIG.
    def small_files():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))

    d = folder(tmp, "failed last write")
    for name in ("r.csv", "s.json", "page.html", "t.svg", "p3.png"):
        write(os.path.join(d, name), b"PREV\n")
    result = run([SAMPLE_PATH, "--report", "r.csv", "--summary", "s.json", "--plot", "t.svg", "--html", "page.html",
                  "--png", "p%d.png", "--frames", "3"], cwd=d, preexec_fn=small_files)
    check(result.returncode == 2 and b"page.html" in result.stderr and not leftovers(d)
          and all(read(os.path.join(d, n)) == b"PREV\n" for n in ("r.csv", "s.json", "page.html", "t.svg", "p3.png")),
          "the page cannot be written: exit %d, %s, folder %s" % (result.returncode, result.stderr, sorted(os.listdir(d))))

    # The disk full for real, on a small file system of its own, with room for one page of
    # 4 KiB: the report (2.8 KB) takes it, and the summary finds none when it is flushed.
    # The new report must not appear, nor the earlier summary change.
    if ROOT:
        d = folder(tmp, "full disk")
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tambril-test", d]).returncode == 0:
            try:
                write(os.path.join(d, "s.json"), b"PREV\n")
                filler = os.open(os.path.join(d, "filler"), os.O_WRONLY | os.O_CREAT)
                size = 0
                try:
                    while True:
                        size += os.write(filler, b"\0" * 4096)
                except OSError:
                    pass
                os.ftruncate(filler, max(0, size - 4096) // 4096 * 4096)
                os.close(filler)
                result = run([SAMPLE_PATH, "--report", "r.csv", "--summary", "s.json"], cwd=d)
                check(result.returncode == 2 and b"No space left" in result.stderr and not leftovers(d)
                      and read(os.path.join(d, "s.json")) == b"PREV\n" and not os.path.exists(os.path.join(d, "r.csv")),
                      "a full disk: exit %d, %s, folder %s" % (result.returncode, result.stderr, sorted(os.listdir(d))))
            finally:
                subprocess.run(["umount", d])
        else:
            fail("cannot mount a tmpfs for the full-disk case")

    # The page's folder goes away while the input is read: its file cannot be put in place,
    # so the report and the pictures, already in, are taken back out and the earlier files
    # return.
    d = folder(tmp, "folder gone")
    pages = folder(d, "pages")
    for name in ("r.csv", "p0.png", "p1.png"):
        write(os.path.join(d, name), b"PREV\n")
    write(os.path.join(pages, "page.html"), b"PREV\n")
    os.mkfifo(os.path.join(d, "in"))
    process = subprocess.Popen([TOOL, "in", "--report", "r.csv", "--png", "p%d.png", "--frames", "0-1",
                                "--html", "pages/page.html"], cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    with open(os.path.join(d, "in"), "wb") as feed:
        feed.write(HEADER + b"".join(FRAMES[:5]))
        feed.flush()
        time.sleep(1)
        shutil.rmtree(pages)
        feed.write(b"".join(FRAMES[5:]))
    _, stderr = process.communicate(timeout=60)
    check(process.returncode == 2 and b"pages/page.html" in stderr and b"every output stays as it was" in stderr
          and all(read(os.path.join(d, n)) == b"PREV\n" for n in ("r.csv", "p0.png", "p1.png"))
          and sorted(os.listdir(d)) == ["in", "p0.png", "p1.png", "r.csv"],
          "the page's folder removed: exit %d, %s, folder %s" % (process.returncode, stderr, sorted(os.listdir(d))))

    # An output that fails leaves the others as they were.
    if ROOT:
        d = folder(tmp, "failed output")
        os.mknod(os.path.join(d, "full"), stat.S_IFCHR | 0o666, os.makedev(1, 7))
        write(os.path.join(d, "r.csv"), b"PREV\n")
        result = run([SAMPLE_PATH, "--report", "r.csv", "--output", "full"], cwd=d)
        check(result.returncode == 2 and read(os.path.join(d, "r.csv")) == b"PREV\n" and not leftovers(d),
              "clip view to a full device: exit %d, r.csv %s" % (result.returncode, read(os.path.join(d, "r.csv"))))
    passed("failed runs")


# ---- 6. Long names -----------------------------------------------------------------------

def check_long_names(tmp):
    d = folder(tmp, "long")
    report = "r" * 251 + ".csv"     # 255 bytes, the longest name a folder holds
    video = "v" * 250 + ".y4m"
    pattern = "p" * 241 + "%05d.png"  # 250 bytes once filled in
    result = run([SAMPLE_PATH, "--report", report, "--output", video, "--png", pattern, "--frames", "3"], cwd=d)
    check(result.returncode == 1 and read(os.path.join(d, report)) == REPORT
          and os.path.getsize(os.path.join(d, video)) == len(SAMPLE) + len(b" XCOLORRANGE=LIMITED")  # the range used
          and os.path.exists(os.path.join(d, "p" * 241 + "00003.png")) and not leftovers(d),
          "255-byte names: exit %d, %s, folder %s" % (result.returncode, result.stderr.decode().strip(), os.listdir(d)))
    passed("long names")


# ---- 7. Owner and mode -------------------------------------------------------------------

def check_owner_and_mode(tmp):
    if not ROOT:
        print("skipped: owner and mode (needs root)")
        return
    d = folder(tmp, "owner")
    # Replaced whole, keeping what the old file had.
    for name, mode, owner in (("readonly.csv", 0o444, (0, 0)), ("other.csv", 0o640, (1234, 2345)),
                              ("sticky.csv", 0o2664, (1234, 1234))):
        path = os.path.join(d, name)
        write(path, b"PREV\n")
        os.chown(path, *owner)
        os.chmod(path, mode)
        result = run([SAMPLE_PATH, "-q", "--report", name], cwd=d)
        st = os.stat(path)
        check(result.returncode == 1 and read(path) == REPORT and stat.S_IMODE(st.st_mode) == mode
              and (st.st_uid, st.st_gid) == owner,
              "replacing %s: exit %d, mode %o, owner %s" % (name, result.returncode, stat.S_IMODE(st.st_mode),
                                                            (st.st_uid, st.st_gid)))

    # A user who could not write it in place, or could not keep its owner, does not replace it.
    nobody = 65534
    os.chmod(tmp, 0o711)
    d = folder(tmp, "nobody")
    os.chmod(d, 0o777)
    tool = os.path.join(d, "tool")
    shutil.copy(TOOL, tool)
    os.chmod(tool, 0o755)
    write(os.path.join(d, "in.y4m"), SAMPLE)
    os.chmod(os.path.join(d, "in.y4m"), 0o644)
    os.mkdir(os.path.join(d, "closed"), 0o555)

    def as_nobody():
        os.setgroups([])
        os.setgid(nobody)
        os.setuid(nobody)

    cases = [("mine, read-only", 0o444, nobody, "not writable"), ("root's, writable by all", 0o666, 0, "owner")]
    for name, mode, owner, message in cases:
        path = os.path.join(d, "target.csv")
        write(path, b"PREV\n")
        os.chown(path, owner, owner)
        os.chmod(path, mode)
        result = subprocess.run([tool, "in.y4m", "-q", "--report", "target.csv"], cwd=d, preexec_fn=as_nobody,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        st = os.stat(path)
        check(result.returncode == 2 and message.encode() in result.stderr and read(path) == b"PREV\n"
              and st.st_uid == owner and stat.S_IMODE(st.st_mode) == mode and not leftovers(d),
              "nobody replacing a file %s: exit %d, %s" % (name, result.returncode, result.stderr.decode().strip()))
    result = subprocess.run([tool, "in.y4m", "-q", "--report", "closed/r.csv"], cwd=d, preexec_fn=as_nobody,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    check(result.returncode == 2 and b"cannot write in the folder" in result.stderr and not os.listdir(
        os.path.join(d, "closed")), "nobody writing in a closed folder: exit %d, %s" % (result.returncode, result.stderr))
    passed("owner and mode")


# ---- 11. Bad outputs are found before the first frame is read ----------------------------

def check_found_first(tmp):
    cases = [
        (["--summary", "no/s.json"], "the folder no does not exist"),
        (["--report", "r.csv", "--summary", "s.json", "--png", "no/x_%d.png", "--worst", "1"], "folder no does not exist"),
        (["--report", "sub"], "is a folder"),
        (["--output", "sub/"], "folder"),
        (["--report", "r.csv", "--png", "x%d.png", "--frames", "3"], "x3.png is a folder"),
        (["--report", "dangling.csv"], "does not exist"),
        (["--no-report", "--png", "x%d.png", "--frames", "0,3"], "x3.png is a folder"),
    ]
    for args, message in cases:
        d = folder(tmp, "first " + " ".join(args).replace("/", "_"))
        os.mkdir(os.path.join(d, "sub"))
        os.mkdir(os.path.join(d, "x3.png"))
        os.symlink("missing/r.csv", os.path.join(d, "dangling.csv"))
        before = sorted(os.listdir(d))
        # The input never ends: a tool that reads before it looks at its outputs waits forever.
        writer = held_open_fifo(os.path.join(d, "in"))
        try:
            result = run(["in"] + args, cwd=d, timeout=20)
            status, stderr = result.returncode, result.stderr.decode()
        except subprocess.TimeoutExpired:
            status, stderr = None, "still waiting for the input"
        os.close(writer)
        after = sorted(n for n in os.listdir(d) if n != "in")
        check(status == 2 and message in stderr and after == before,
              "%s: exit %s, %s, folder %s" % (" ".join(args), status, stderr.strip(), after))
    passed("bad outputs are refused before the first frame")


# ---- 14. Progress on a terminal ----------------------------------------------------------

def screen(data):
    """The lines a terminal shows for this output: a carriage return goes back to the start."""
    lines = []
    for raw in data.decode(errors="replace").replace("\r\n", "\n").split("\n"):
        line = []
        column = 0
        for c in raw:
            if c == "\r":
                column = 0
                continue
            if column < len(line):
                line[column] = c
            else:
                line.append(c)
            column += 1
        lines.append("".join(line).rstrip())
    return lines


def on_terminal(args, cwd, feed, report_on_terminal=False):
    """Runs the tool with standard error (and standard output, if asked) on a terminal; the
    input is a FIFO that `feed(fd)` writes. Returns the exit status and what the terminal got."""
    master, slave = pty.openpty()
    fifo = os.path.join(cwd, "in")
    os.mkfifo(fifo)
    process = subprocess.Popen([TOOL, "in"] + args, cwd=cwd, stderr=slave,
                               stdout=slave if report_on_terminal else subprocess.DEVNULL)
    os.close(slave)
    writer = os.open(fifo, os.O_WRONLY)
    feeder = threading.Thread(target=lambda: (feed(writer), os.close(writer)), daemon=True)
    feeder.start()
    got = terminal_output(master)
    feeder.join()
    return process.wait(10), got


def terminal_output(master):
    """All a terminal's master side reads until the other side closes (or 30 s of silence)."""
    got = b""
    while True:
        ready, _, _ = select.select([master], [], [], 30)
        if not ready:
            break
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        got += chunk
    os.close(master)
    return got


def check_progress(tmp):
    def stall_then_cut(fd):
        os.write(fd, HEADER + FRAMES[0] + FRAMES[1])
        time.sleep(2.5)
        os.write(fd, FRAMES[2][:500])

    d = folder(tmp, "progress")
    status, got = on_terminal(["--report", "r.csv"], d, stall_then_cut)
    lines = [l for l in screen(got) if l]
    errors = [l for l in lines if "truncated" in l]
    check(status == 2 and b"waiting for input" in got and b"2 frames" in got
          and errors == ["tambril-check: in: frame 2: truncated: the stream ends after 494 of the frame's 21600 bytes"],
          "progress during a stall, then an error: exit %d, the terminal shows %s" % (status, lines))

    d = folder(tmp, "progress with the report")
    status, got = on_terminal([], d, stall_then_cut, report_on_terminal=True)
    check(status == 2 and b"fps" not in got and b"waiting" not in got and b"frame,time" in got,
          "report on the terminal: progress mixed in: %r" % got[:400])
    passed("progress on a terminal")


# ---- 15. The report and a person at a terminal --------------------------------------------

def all_on_terminal(args, cwd):
    """Runs the tool with standard output and standard error on one terminal; returns the
    exit status and the lines the terminal shows."""
    master, slave = pty.openpty()
    process = subprocess.Popen([TOOL] + args, cwd=cwd, stdout=slave, stderr=slave, stdin=subprocess.DEVNULL)
    os.close(slave)
    got = terminal_output(master)
    return process.wait(10), [l for l in screen(got) if l]


def check_terminal_report(tmp):
    # Another output named at a terminal: the summary and where each output went, no rows.
    d = folder(tmp, "terminal page")
    status, lines = all_on_terminal([SAMPLE_PATH, "--html", "page.html", "--summary", "s.json"], d)
    check(status == 1 and not any(l.startswith(("frame,", "0,")) for l in lines)
          and any("10 frames checked" in l for l in lines)
          and "tambril-check: report page: page.html" in lines and "tambril-check: summary: s.json" in lines
          and any("--report FILE writes it" in l for l in lines) and os.path.exists(os.path.join(d, "page.html")),
          "--html at a terminal: exit %d, the terminal shows %s" % (status, lines))
    status, lines = all_on_terminal([SAMPLE_PATH, "--html", "page.html", "-q"], d)
    check(status == 1 and lines == [], "--html -q at a terminal: exit %d, the terminal shows %s" % (status, lines))
    # Asked for, the report comes to the terminal; alone, as always.
    for args in ([SAMPLE_PATH, "--html", "page.html", "--report", "-"], [SAMPLE_PATH]):
        status, lines = all_on_terminal(args, d)
        check(status == 1 and lines[:len(REPORT.splitlines())] == REPORT.decode().splitlines(),
              "%s at a terminal: exit %d, the terminal shows %s" % (" ".join(args[1:]), status, lines[:3]))
    # A script's standard output gets the report, whatever else is named.
    result = run([SAMPLE_PATH, "--html", "page.html", "--summary", "s.json"], cwd=d)
    check(result.returncode == 1 and result.stdout == REPORT,
          "--html into a pipe: exit %d, standard output %s" % (result.returncode, result.stdout[:80]))

    # A file whose name starts with "-": after "--", or refused with the way to give it.
    shutil.copy(SAMPLE_PATH, os.path.join(d, "-clip.y4m"))
    result = run(["-q", "--", "-clip.y4m"], cwd=d)
    check(result.returncode == 1 and result.stdout == REPORT, "-- -clip.y4m: exit %d, %s" % (result.returncode, result.stderr))
    result = run(["-clip.y4m"], cwd=d)
    check(result.returncode == 2 and b"./-clip.y4m" in result.stderr and b"-- -clip.y4m" in result.stderr,
          "-clip.y4m: exit %d, %s" % (result.returncode, result.stderr))
    passed("the report at a terminal, and --")


with tempfile.TemporaryDirectory() as tmp:
    for check_one in (check_targets, check_identity, check_memory, check_signals, check_failed_runs,
                      check_long_names, check_owner_and_mode, check_found_first, check_progress, check_terminal_report):
        try:
            check_one(tmp)
        except Exception as error:  # a hang or a crash of the tool fails this part, not the others
            fail("%s: %r" % (check_one.__name__, error))
    check(not leftovers(tmp), "temporaries left: %s" % leftovers(tmp))

sys.exit(whole())
