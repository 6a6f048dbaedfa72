#!/usr/bin/env python3
# The Kubernetes example's manifests, read as a cluster would take them (no Debian package
# brings a cluster to run them on): an Indexed Job whose completions are the N of its
# --shard auto/N, each pod writing into a folder on a shared volume (a claim), and a merge
# Job over that same folder on the same claim.
# Usage: check_kubernetes_manifests.py path/to/examples/cluster/kubernetes
import os
import re
import sys

import yaml

from check_tally import check_each as check, summary

FOLDER = sys.argv[1]


def job(name):
    documents = list(yaml.safe_load_all(open(os.path.join(FOLDER, name))))
    check(len(documents) == 1 and documents[0]["apiVersion"] == "batch/v1" and documents[0]["kind"] == "Job",
          "%s: one batch/v1 Job" % name)
    return documents[0]


def command_of(container):
    words = list(container.get("command", [])) + list(container.get("args", []))
    return " ".join(words)


def shared_folder(spec, container, path):
    """The claim that holds `path` in this pod, by the container's mounts."""
    claims = {v["name"]: v["persistentVolumeClaim"]["claimName"] for v in spec["volumes"] if "persistentVolumeClaim" in v}
    for mount in container["volumeMounts"]:
        if path == mount["mountPath"] or path.startswith(mount["mountPath"].rstrip("/") + "/"):
            return claims.get(mount["name"])
    return None


parts = job("check-parts.yaml")
spec = parts["spec"]
pod = spec["template"]["spec"]
check(spec.get("completionMode") == "Indexed", "the parts' Job is Indexed (JOB_COMPLETION_INDEX in every pod)")
check(pod.get("restartPolicy") == "Never", "a failed part is a failed pod, counted by the Job")
(container,) = pod["containers"]
line = command_of(container)
shard = re.search(r"--shard auto/(\d+)", line)
check(shard is not None and int(shard.group(1)) == spec["completions"],
      "--shard auto/N takes the Job's completions as N (%s)" % (shard.group(0) if shard else line))
check(spec.get("parallelism", 1) <= spec["completions"], "no more pods at once than parts")
out = re.search(r"--out (\S+)", line)
claim = shared_folder(pod, container, out.group(1)) if out else None
check(claim is not None, "--out is on a volume of a PersistentVolumeClaim (%s)" % claim)
listed = re.search(r"--list (\S+)", line)
check(listed is not None and shared_folder(pod, container, listed.group(1)) is not None, "the list is on a shared volume")
check("exit 0" in line and "-le 1" in line, "a part that ends with failing files (1) does not fail its pod")

merge = job("merge.yaml")
merge_pod = merge["spec"]["template"]["spec"]
(merger,) = merge_pod["containers"]
merged = re.search(r"--merge (\S+)", command_of(merger))
check(merged is not None and out is not None and merged.group(1) == out.group(1), "the merge reads the parts' --out folder")
check(merged is not None and shared_folder(merge_pod, merger, merged.group(1)) == claim, "on the same claim")
check(merger["image"] == container["image"], "with the same image, so the same tool version")
sys.exit(summary())
