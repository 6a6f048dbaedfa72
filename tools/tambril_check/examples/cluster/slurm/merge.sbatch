#!/bin/bash
# The index of an archive's check, once its job array has ended: tambril-check --merge DIR
# names every part that has not run and every file without a result, and ends with the
# batch's exit status (0 all pass, 1 any fails, 2 any missing or not checked).
# Argument: DIR; environment: TAMBRIL_CHECK, the program (default tambril-check on PATH).
#SBATCH --job-name=tambril-merge
#SBATCH --cpus-per-task=1
set -uo pipefail
exec "${TAMBRIL_CHECK:-tambril-check}" --merge "$1"
