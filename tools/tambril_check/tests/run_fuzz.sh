#!/usr/bin/env bash
# Runs a libFuzzer target over its seeds for a bounded time, in a fresh work corpus so that
# every run starts from the same place. Usage: run_fuzz.sh FUZZER SEED_DIR [libFuzzer options]
set -euo pipefail
fuzzer=$1 seeds=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$fuzzer" -max_len=8192 -timeout=10 -rss_limit_mb=2048 "$@" "$work" "$seeds"
