#!/usr/bin/env python3
# An archive checked on a real Slurm cluster: a single-node cluster from Debian's packages
# (munged, slurmctld, slurmd) started in a temporary folder with a private munge socket and
# ports of its own; the example's submit.sh runs the job array (each task tambril-check
# --shard auto) and the merge after it. The merged index must equal the index of the same
# files checked by one batch on this machine; a part removed and submitted again alone
# (--array=1) brings the same index back. The daemons are stopped by their pid files.
# Needs root (the daemons run as root here); exits 77, a skip, otherwise.
# Usage: check_slurm.py path/to/tambril-check path/to/examples/cluster/slurm
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from check_tally import FAILURES, check_each as check, summary

TOOL = os.path.abspath(sys.argv[1])
SLURM_EXAMPLE = os.path.abspath(sys.argv[2])


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *args], check=True, capture_output=True)


def free_ports(n):
    sockets = [socket.socket() for _ in range(n)]
    for s in sockets:
        s.bind(("127.0.0.1", 0))
    ports = [s.getsockname()[1] for s in sockets]
    for s in sockets:
        s.close()
    return ports


def without_times(value):
    if isinstance(value, dict):
        return {k: without_times(v) for k, v in value.items() if k != "elapsed_seconds"}
    if isinstance(value, list):
        return [without_times(v) for v in value]
    return value


def make_archive(root):
    """Six clips of different lengths, clean and out of range, and a text file: three parts' worth."""
    gentle = "testsrc2=s=160x90:r=10,eq=contrast=0.5:saturation=0.3"
    hot = "testsrc2=s=160x90:r=10,eq=contrast=1.6:saturation=2.5"
    os.makedirs(os.path.join(root, "day2"))
    paths = []
    for i, (source, frames, name) in enumerate([(gentle, 5, "a.mp4"), (hot, 8, "b.mp4"), (gentle, 12, "day2/c.mkv"),
                                                (hot, 3, "day2/d.mp4"), (gentle, 20, "e.mov"), (hot, 15, "f.mkv")]):
        path = os.path.join(root, name)
        ffmpeg("-f", "lavfi", "-i", source, "-frames:v", str(frames), "-pix_fmt", "yuv420p", path)
        paths.append(path)
    text = os.path.join(root, "day2", "notes.txt")
    open(text, "w").write("not a video\n")
    paths.append(text)
    return paths


class Cluster:
    """munged, slurmctld and slurmd, all their files in `folder`."""

    def __init__(self, folder):
        self.folder = folder
        self.env = dict(os.environ, SLURM_CONF=os.path.join(folder, "slurm.conf"))
        self.pid_files = []

    def path(self, name):
        return os.path.join(self.folder, name)

    def start(self):
        for sub in ("state", "spool"):
            os.makedirs(self.path(sub))
        subprocess.run(["mungekey", "--create", "--keyfile=" + self.path("munge.key")], check=True, capture_output=True)
        os.chmod(self.path("munge.key"), 0o400)
        self.pid_files.append(self.path("munged.pid"))
        subprocess.run(["munged", "--socket=" + self.path("munge.socket"), "--key-file=" + self.path("munge.key"),
                        "--pid-file=" + self.path("munged.pid"), "--log-file=" + self.path("munged.log"),
                        "--seed-file=" + self.path("munged.seed")], check=True, capture_output=True)
        host = socket.gethostname().split(".")[0]
        ctld_port, node_port = free_ports(2)
        memory = int(open("/proc/meminfo").read().split()[1]) // 1024 // 2  # MiB, half of it
        conf = "\n".join([
            "ClusterName=tambriltest",
            "SlurmctldHost=%s(127.0.0.1)" % host,
            "AuthType=auth/munge",
            "AuthInfo=socket=" + self.path("munge.socket"),
            "CredType=cred/munge",
            "SlurmUser=root",
            "SlurmdUser=root",
            "SlurmctldPort=%d" % ctld_port,
            "SlurmdPort=%d" % node_port,
            "StateSaveLocation=" + self.path("state"),
            "SlurmdSpoolDir=" + self.path("spool"),
            "SlurmctldPidFile=" + self.path("slurmctld.pid"),
            "SlurmdPidFile=" + self.path("slurmd.pid"),
            "SlurmctldLogFile=" + self.path("slurmctld.log"),
            "SlurmdLogFile=" + self.path("slurmd.log"),
            "ProctrackType=proctrack/linuxproc",
            "TaskPlugin=task/none",
            "SelectType=select/cons_tres",
            "SelectTypeParameters=CR_Core",
            "ReturnToService=2",
            "MpiDefault=none",
            "JobCompType=jobcomp/none",
            "AccountingStorageType=accounting_storage/none",
            "JobAcctGatherType=jobacct_gather/none",
            "NodeName=%s NodeAddr=127.0.0.1 CPUs=2 RealMemory=%d State=UNKNOWN" % (host, memory),
            "PartitionName=test Nodes=%s Default=YES MaxTime=INFINITE State=UP" % host,
        ]) + "\n"
        open(self.path("slurm.conf"), "w").write(conf)
        self.pid_files.append(self.path("slurmctld.pid"))
        subprocess.run(["slurmctld", "-i"], env=self.env, check=True, capture_output=True)
        self.pid_files.append(self.path("slurmd.pid"))
        subprocess.run(["slurmd"], env=self.env, check=True, capture_output=True)
        deadline = time.time() + 60
        while time.time() < deadline:
            info = subprocess.run(["sinfo", "-h", "-o", "%T"], env=self.env, capture_output=True, text=True)
            if info.returncode == 0 and info.stdout.strip() == "idle":
                return
            time.sleep(0.5)
        raise RuntimeError("the node did not come up: " + open(self.path("slurmd.log")).read()[-2000:])

    def wait_for_jobs(self, seconds=300):
        deadline = time.time() + seconds
        while time.time() < deadline:
            queue = subprocess.run(["squeue", "-h", "-o", "%i %T"], env=self.env, capture_output=True, text=True)
            if queue.returncode == 0 and queue.stdout.strip() == "":
                return True
            time.sleep(0.5)
        return False

    def stop(self):
        """Each daemon by its pid file, the nodes first; waits until it is gone."""
        for pid_file in reversed(self.pid_files):
            try:
                pid = int(open(pid_file).read().split()[0])
            except (OSError, ValueError, IndexError):
                continue
            try:
                os.kill(pid, 15)
            except ProcessLookupError:
                continue
            deadline = time.time() + 30
            while os.path.exists("/proc/%d" % pid) and time.time() < deadline:
                time.sleep(0.1)
            if os.path.exists("/proc/%d" % pid):
                os.kill(pid, 9)
                while os.path.exists("/proc/%d" % pid):
                    time.sleep(0.1)


def submit(cluster, *args):
    env = dict(cluster.env, TAMBRIL_CHECK=TOOL)
    result = subprocess.run([os.path.join(SLURM_EXAMPLE, "submit.sh"), "--sbatch=--cpus-per-task=1", *args],
                            env=env, capture_output=True, text=True, cwd=cluster.folder)
    print(result.stdout.strip(), result.stderr.strip())
    return result


def main():
    if os.geteuid() != 0:
        print("skipped: the Slurm daemons are started as root here, and this is not root")
        return 77
    for program in ("munged", "mungekey", "slurmctld", "slurmd", "sbatch", "squeue", "sinfo", "ffmpeg"):
        if shutil.which(program) is None:
            print("FAIL: %s is not installed (scripts/setup.sh installs munge and slurm-wlm)" % program)
            return 1
    tmp = tempfile.mkdtemp(prefix="tambril_slurm_")
    os.chmod(tmp, 0o755)  # munged wants every folder above its socket open to all for search
    cluster = Cluster(os.path.join(tmp, "cluster"))
    os.makedirs(cluster.folder)
    try:
        inputs = make_archive(os.path.join(tmp, "archive"))
        list_file = os.path.join(tmp, "list.txt")
        open(list_file, "w").write("".join(p + "\n" for p in inputs))
        options = ["--max-share", "1", "-j", "1"]
        single = os.path.join(tmp, "single")
        alone = subprocess.run([TOOL, "--list", list_file, "--out", single, "-q", *options], capture_output=True)
        check(alone.returncode == 2, "the batch on one machine: exit status 2 (a text file could not be checked)")
        expected = without_times(json.load(open(os.path.join(single, "index.json"))))

        cluster.start()
        out = os.path.join(tmp, "checked")
        sent = submit(cluster, list_file, out, "3", *options)
        check(sent.returncode == 0 and "merge: job" in sent.stdout, "submit.sh submits the array and the merge")
        check(cluster.wait_for_jobs(), "the array and the merge end")
        check(sorted(os.listdir(os.path.join(out, "shards"))) == ["0-of-3.json", "1-of-3.json", "2-of-3.json"],
              "every task wrote its part's list")
        index = os.path.join(out, "index.json")
        merged = without_times(json.load(open(index))) if os.path.exists(index) else None
        check(merged == expected, "the merged index equals the one-machine batch's")
        merge_logs = [f for f in os.listdir(os.path.join(out, "slurm")) if f.startswith("merge-")]
        said = "".join(open(os.path.join(out, "slurm", f), errors="replace").read() for f in merge_logs)
        check("7 files" in said and "from 3 of 3 parts" in said, "the merge job says what it merged: " + said.strip())
        parts = sorted(f for f in os.listdir(os.path.join(out, "slurm")) if f.startswith("part-"))
        check(parts == ["part-0.txt", "part-1.txt", "part-2.txt"], "one output for each task: %s" % parts)

        # Part 1 lost: its list and results removed; submitted again alone, with the count kept.
        part = json.load(open(os.path.join(out, "shards", "1-of-3.json")))
        os.remove(os.path.join(out, "shards", "1-of-3.json"))
        for item in part["inputs"]:
            for end in (".json", ".html"):
                if os.path.exists(os.path.join(out, "files", item["key"] + end)):
                    os.remove(os.path.join(out, "files", item["key"] + end))
        lost = subprocess.run([TOOL, "--merge", out], capture_output=True, text=True)
        check(lost.returncode == 2 and "part 1 of 3 has not run" in lost.stderr, "--merge names the lost part")
        sent = submit(cluster, "--array=1", list_file, out, "3", *options)
        check(sent.returncode == 0 and "array 1 of 3 parts" in sent.stdout, "submit.sh --array=1 submits part 1 alone")
        check(cluster.wait_for_jobs(), "part 1 and the merge end")
        merged = without_times(json.load(open(index)))
        check(merged == expected, "after part 1 ran again, the merged index equals the one-machine batch's")
        return 1 if FAILURES else 0
    finally:
        cluster.stop()
        for log in ("slurmctld.log", "slurmd.log"):
            if FAILURES and os.path.exists(cluster.path(log)):
                print("---- " + log + " (end)\n" + open(cluster.path(log), errors="replace").read()[-3000:])
        shutil.rmtree(tmp, ignore_errors=True)
        summary()


if __name__ == "__main__":
    sys.exit(main())
