#!/usr/bin/env bash
# Runs a 32-bit Windows console program under Wine: `wine_run.sh program.exe args...`.
# WINEPREFIX names the prefix (the build gives each build folder its own). When Wine cannot
# start, this fails with Wine's message: a test that needs Wine never passes without it.
set -euo pipefail
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-tambril}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"  # no Mono or Gecko prompts
if ! command -v wine >/dev/null 2>&1; then
    echo "wine_run: wine is not installed; run scripts/setup.sh" >&2
    exit 127
fi
exec wine "$@"
