#!/usr/bin/env python3
# A batch split into parts (--shard) and merged (--merge), without a cluster: the parts run
# one after another into one DIR; the merged index must equal the index of the same files
# checked by one batch. The parts cover every input once, whatever the order of the list,
# and their bytes are balanced; a missing part, a missing result and results of other
# settings are named by --merge (exit status 2; nothing written for other settings unless
# --merge-mixed); --shard auto reads each form of a Slurm job array's and a Kubernetes
# Indexed Job's environment, and refuses what is neither; options given in another order
# keep results current.
# Usage: check_shards.py path/to/tambril-check
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

from check_tally import FAILURES, check_each as check, summary

TOOL = os.path.abspath(sys.argv[1])
# The environment of a job array or an Indexed Job that this test may itself run in.
SCHEDULER_VARIABLES = ("SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_COUNT", "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_MAX",
                       "JOB_COMPLETION_INDEX", "TAMBRIL_SHARD_COUNT")
BASE_ENV = {k: v for k, v in os.environ.items() if k not in SCHEDULER_VARIABLES}


def run(args, env=None, **kw):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=300,
                          env=dict(BASE_ENV, **(env or {})), **kw)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *args], check=True, capture_output=True)


def index_of(out):
    return json.load(open(os.path.join(out, "index.json")))


def part_list(out, i, n):
    path = os.path.join(out, "shards", "%d-of-%d.json" % (i, n))
    return json.load(open(path)) if os.path.exists(path) else None


def main():
    tmp = tempfile.mkdtemp(prefix="tambril_shards_")
    try:
        archive = os.path.join(tmp, "archive")
        os.makedirs(os.path.join(archive, "b"))
        gentle = "testsrc2=s=160x90:r=10,eq=contrast=0.5:saturation=0.3"
        hot = "testsrc2=s=160x90:r=10,eq=contrast=1.6:saturation=2.5"
        clips = [(gentle, 4, "a.mp4"), (hot, 9, "b/b.mp4"), (gentle, 14, "c.mkv"), (hot, 2, "d.mp4"),
                 (gentle, 6, "b/e.mp4"), (hot, 11, "f.mkv"), (gentle, 4, "g.mp4")]
        for source, frames, name in clips:
            ffmpeg("-f", "lavfi", "-i", source, "-frames:v", str(frames), "-pix_fmt", "yuv420p", os.path.join(archive, name))
        shutil.copyfile(os.path.join(archive, "a.mp4"), os.path.join(archive, "b", "same_size_as_a.mp4"))
        open(os.path.join(archive, "notes.txt"), "w").write("not a video\n")
        options = ["--max-share", "1", "--tolerance", "5"]

        whole = os.path.join(tmp, "whole")
        plain = run([archive, "--out", whole, "-q", *options])
        expected = index_of(whole)
        check(plain.returncode == 2, "the plain batch: exit status 2 (a text file could not be checked)")

        # N parts, one after another, into one DIR.
        out = os.path.join(tmp, "parts")
        n = 3
        statuses = [run([archive, "--out", out, "--shard", "%d/%d" % (i, n), "-q", *options]).returncode for i in range(n)]
        check(not os.path.exists(os.path.join(out, "index.json")) and not os.path.exists(os.path.join(out, "index.html")),
              "a part writes no index")
        merged = run(["--merge", out])
        check(merged.returncode == plain.returncode, "--merge ends with the batch's exit status (%d)" % merged.returncode)
        check(index_of(out) == expected, "the merged index equals the plain batch's")
        check(max(statuses) == 2 and min(statuses) >= 0, "each part ends with its own files' status: %s" % statuses)
        lists = [part_list(out, i, n) for i in range(n)]
        paths = [item["path"] for l in lists for item in l["inputs"]]
        check(sorted(paths) == sorted(f["path"] for f in expected["files"]) and len(paths) == len(set(paths)),
              "the parts' lists hold every input once")
        sizes = {f["path"]: f["size"] for f in expected["files"]}
        totals = [sum(sizes[item["path"]] for item in l["inputs"]) for l in lists]
        check(max(totals) - min(totals) <= max(sizes.values()),
              "the parts' bytes differ by no more than the largest file: %s" % totals)
        check(os.listdir(os.path.join(out, ".work")) and all(
            os.listdir(os.path.join(out, ".work", h)) == [] for h in os.listdir(os.path.join(out, ".work"))),
              "work folders under the machine's own name, empty at the end")

        # The same files in another order (a list) make the same parts.
        names = sorted(f["path"] for f in expected["files"])
        random.Random(7).shuffle(names)
        listed = os.path.join(tmp, "list.txt")
        open(listed, "w").write("".join(p + "\n" for p in names))
        other = os.path.join(tmp, "listed_parts")
        for i in range(n):
            run(["--list", listed, "--out", other, "--shard", "%d/%d" % (i, n), "-q", *options])
        check([sorted(x["path"] for x in part_list(other, i, n)["inputs"]) for i in range(n)] ==
              [sorted(x["path"] for x in l["inputs"]) for l in lists], "a shuffled list makes the same parts")

        # A missing part, then a missing result, are named.
        kept = os.path.join(out, "shards", "1-of-3.json")
        saved = open(kept).read()
        os.remove(kept)
        missing = run(["--merge", out])
        check(missing.returncode == 2 and "part 1 of 3 has not run" in missing.stderr, "--merge names a missing part")
        open(kept, "w").write(saved)
        victim = lists[0]["inputs"][0]
        os.remove(os.path.join(out, "files", victim["key"] + ".json"))
        missing = run(["--merge", out])
        check(missing.returncode == 2 and "no result yet: %s (part 0 of 3)" % victim["path"] in missing.stderr,
              "--merge names an input without a result")
        row = [f for f in index_of(out)["files"] if f["path"] == victim["path"]]
        check(len(row) == 1 and row[0]["verdict"] == "could not be checked", "the index lists it as not checked")
        run([archive, "--out", out, "--shard", "0/3", "-q", *options])
        check(run(["--merge", out]).returncode == 2 and index_of(out) == expected, "part 0 run again: the index is whole")

        # Part 2 run again in another order of the same options: nothing checked again, merged as before.
        again = run([archive, "--out", out, "--shard", "2/3", "--tolerance", "5", "--max-share", "1"])
        check("0 checked now" in again.stderr, "options in another order keep a part's results current")
        check(run(["--merge", out]).returncode == 2 and index_of(out) == dict(expected, settings=["--max-share", "1", "--tolerance", "5"]),
              "and the merge takes them")

        # Part 2 with other settings: refused by name, nothing written; taken with --merge-mixed.
        run([archive, "--out", out, "--shard", "2/3", "-q", "--max-share", "1", "--tolerance", "-2000"])
        before = open(os.path.join(out, "index.json")).read()
        refused = run(["--merge", out])
        part2 = [x["path"] for x in part_list(out, 2, 3)["inputs"]]
        check(refused.returncode == 2 and "part 2 of 3 (shards/2-of-3.json) was run with other settings" in refused.stderr
              and all("(%s) was checked with other settings" % p in refused.stderr for p in part2),
              "--merge refuses other settings, naming the part and each result")
        check(open(os.path.join(out, "index.json")).read() == before, "and writes nothing")
        mixed = run(["--merge", out, "--merge-mixed"])
        rows = {f["path"]: f for f in index_of(out)["files"]}
        check(mixed.returncode == 2 and len(rows) == len(expected["files"]) and
              all(rows[p]["verdict"] in ("fail", "could not be checked") for p in part2),
              "--merge-mixed takes them as they are (part 2's videos fail with a narrowed range)")

        # --shard auto: the part from each form of the environment, as --shard I/N takes it.
        small = os.path.join(tmp, "small")
        os.makedirs(small)
        for name in ("x.mp4", "y.mp4", "z.mp4", "w.mp4", "v.mp4", "u.mp4"):
            shutil.copyfile(os.path.join(archive, "d.mp4"), os.path.join(small, name))
        cases = [
            ("auto", {"SLURM_ARRAY_TASK_ID": "2", "SLURM_ARRAY_TASK_COUNT": "3"}, (2, 3)),
            ("auto", {"SLURM_ARRAY_TASK_ID": "2", "SLURM_ARRAY_TASK_MIN": "1", "SLURM_ARRAY_TASK_MAX": "3"}, (1, 3)),
            ("auto", {"SLURM_ARRAY_TASK_ID": "5", "SLURM_ARRAY_TASK_COUNT": "6", "SLURM_ARRAY_TASK_MIN": "0",
                      "SLURM_ARRAY_TASK_MAX": "5"}, (5, 6)),
            # A resubmission of some ids: the count given, the ids are the parts' numbers.
            ("auto", {"SLURM_ARRAY_TASK_ID": "4", "SLURM_ARRAY_TASK_COUNT": "2", "SLURM_ARRAY_TASK_MIN": "1",
                      "SLURM_ARRAY_TASK_MAX": "4", "TAMBRIL_SHARD_COUNT": "6"}, (4, 6)),
            ("auto/4", {"SLURM_ARRAY_TASK_ID": "3", "SLURM_ARRAY_TASK_COUNT": "1"}, (3, 4)),
            ("auto/3", {"JOB_COMPLETION_INDEX": "1"}, (1, 3)),
            ("auto", {"JOB_COMPLETION_INDEX": "2", "TAMBRIL_SHARD_COUNT": "3"}, (2, 3)),
            ("auto", {"SLURM_ARRAY_TASK_ID": "4", "SLURM_ARRAY_TASK_COUNT": "2", "SLURM_ARRAY_TASK_MIN": "1",
                      "SLURM_ARRAY_TASK_MAX": "4"}, "not one range of ids"),
            ("auto", {"JOB_COMPLETION_INDEX": "0"}, "the count of parts is not"),
            ("auto", {}, "neither SLURM_ARRAY_TASK_ID (a Slurm job array) nor JOB_COMPLETION_INDEX"),
            ("auto/3", {"JOB_COMPLETION_INDEX": "3"}, "does not exist"),
            ("auto", {"SLURM_ARRAY_TASK_ID": "1"}, "without the array's size"),
            ("auto", {"SLURM_ARRAY_TASK_ID": "x", "SLURM_ARRAY_TASK_COUNT": "3"}, "SLURM_ARRAY_TASK_ID \"x\""),
            ("3/3", {}, "does not exist"),
            ("1/0", {}, "at least 1"),
            ("1", {}, "give I/N"),
            ("-1/3", {}, "whole number"),
        ]
        for k, (value, env, want) in enumerate(cases):
            dest = os.path.join(tmp, "auto%d" % k)
            got = run([small, "--out", dest, "--shard", value, "-q"], env=env)
            what = "--shard %s with %s" % (value, env)
            if isinstance(want, tuple):
                i, count = want
                made = part_list(dest, i, count)
                lists_made = os.listdir(os.path.join(dest, "shards")) if os.path.isdir(os.path.join(dest, "shards")) else []
                reference = os.path.join(tmp, "ref%d" % k)
                run([small, "--out", reference, "--shard", "%d/%d" % (i, count), "-q"])
                check(got.returncode == 1 and made is not None and len(lists_made) == 1 and
                      made["inputs"] == part_list(reference, i, count)["inputs"],
                      "%s: part %d of %d (%s)" % (what, i, count, got.stderr.strip()))
            else:
                check(got.returncode == 2 and want in got.stderr and not os.path.exists(dest),
                      "%s: usage error, nothing made (%s)" % (what, got.stderr.strip()))

        # Misused --merge, as usage errors.
        for args, want in [(["--merge", out, archive], "no inputs"), (["--merge", out, "--tolerance", "5"], "no inputs"),
                           (["--merge-mixed", archive, "--out", os.path.join(tmp, "never")], "goes with --merge"),
                           (["--merge", os.path.join(tmp, "whole")], "no lists of parts")]:
            got = run(args)
            check(got.returncode == 2 and want in got.stderr, "%s: exit status 2, %r" % (" ".join(args[:2]), want))

        # Options in another order keep a plain batch's results current; other settings do not.
        reordered = run([archive, "--out", whole, "--tolerance", "5", "--max-share", "1"])
        check("0 checked now, 9 up to date" in reordered.stderr, "a plain batch: options in another order: " +
              reordered.stderr.strip().splitlines()[-1])
        changed = run([archive, "--out", whole, "--tolerance", "5", "--max-share", "1.5"])
        check("9 checked now, 0 up to date" in changed.stderr, "another setting: every file checked again")
        return 1 if FAILURES else 0
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
        summary()


if __name__ == "__main__":
    sys.exit(main())
