#!/bin/bash
# One part of an archive's check, as a task of a Slurm job array: tambril-check --shard auto
# takes the part of the list numbered by the task's id (SLURM_ARRAY_TASK_ID) and writes its
# results into the shared DIR. submit.sh submits it, and the merge after it.
# Arguments: LIST DIR [CHECK OPTION]...; environment: TAMBRIL_CHECK, the program (default
# tambril-check on PATH), and TAMBRIL_SHARD_COUNT, the number of parts (submit.sh sets it).
#SBATCH --job-name=tambril-check
#SBATCH --cpus-per-task=4
set -uo pipefail
list=$1 out=$2
shift 2
"${TAMBRIL_CHECK:-tambril-check}" --list "$list" --out "$out" --shard auto "$@"
status=$?
# 1: the part ran to its end and some files fail the check, which their results say. A task
# fails only when its part could not finish (2: a file could not be checked or is incomplete,
# or DIR could not be written; 128 + N: a signal), so that the failed tasks are the ones to
# run again.
[ "$status" -le 1 ] && exit 0
exit "$status"
