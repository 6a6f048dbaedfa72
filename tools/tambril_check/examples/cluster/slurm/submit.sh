#!/bin/bash
# Submits an archive's check to Slurm: a job array of PARTS tasks over the files in LIST
# (check_part.sbatch, each tambril-check --shard auto), and the merge into DIR/index.html
# (merge.sbatch) to run after the array has ended, however it ended.
# usage: submit.sh [--array=IDS] [--sbatch=OPTION]... LIST DIR PARTS [CHECK OPTION]...
#   --array=IDS      only these parts (e.g. 3,5 to run again the tasks that failed); the
#                    count stays PARTS, so that each part takes the same files as before
#   --sbatch=OPTION  handed to both sbatch calls (--sbatch=--partition=video)
# TAMBRIL_CHECK names the program on the nodes (default tambril-check on PATH). Prints the
# two job ids. The tasks' output goes to DIR/slurm/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
array="" extra=()
while [ $# -gt 0 ]; do
    case $1 in
        --array=*) array=${1#--array=} ;;
        --sbatch=*) extra+=("${1#--sbatch=}") ;;
        *) break ;;
    esac
    shift
done
if [ $# -lt 3 ]; then
    echo "usage: submit.sh [--array=IDS] [--sbatch=OPTION]... LIST DIR PARTS [CHECK OPTION]..." >&2
    exit 2
fi
list=$1 out=$2 parts=$3
shift 3
case $parts in '' | *[!0-9]* | 0) echo "submit.sh: PARTS '$parts': give a number of parts, 1 or more" >&2; exit 2 ;; esac
[ -n "$array" ] || array=0-$((parts - 1))
mkdir -p "$out/slurm"
# sbatch hands its environment to the tasks: every task counts the same parts.
export TAMBRIL_SHARD_COUNT=$parts
job=$(sbatch --parsable "${extra[@]}" --array="$array" --output="$out/slurm/part-%a.txt" \
    "$here/check_part.sbatch" "$list" "$out" "$@")
job=${job%%;*}  # "id;cluster" on a federation
merge=$(sbatch --parsable "${extra[@]}" --dependency=afterany:"$job" --output="$out/slurm/merge-%j.txt" \
    "$here/merge.sbatch" "$out")
merge=${merge%%;*}
echo "parts: job $job (array $array of $parts parts); merge: job $merge"
