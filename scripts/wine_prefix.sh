#!/usr/bin/env bash
# Readies or retires the Wine prefix that WINEPREFIX names, for a run of tests:
#   wine_prefix.sh start   keep its Wine server running and bring the prefix up to date
#   wine_prefix.sh stop    end its server and every Wine process of it
# With the server and Wine's own services kept running between tests, each test starts only
# its own program. Run on this machine's own CPU, never under QEMU_CPU: Wine's set-up
# programs can deadlock under the emulator.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
: "${WINEPREFIX:?set WINEPREFIX}"
export WINEPREFIX
unset QEMU_CPU
case ${1:-} in
    start)
        mkdir -p "$WINEPREFIX"
        # The server and the services outlive this script: they must not hold on to its
        # output, or whoever reads that output waits for them.
        wineserver -p </dev/null >/dev/null 2>&1  # persistent until stopped
        if ! "$here/wine_run.sh" wineboot --init </dev/null >"$WINEPREFIX/wineboot.log" 2>&1; then
            cat "$WINEPREFIX/wineboot.log" >&2
            exit 1
        fi
        echo "Wine prefix $WINEPREFIX ready"
        ;;
    stop)
        wineserver -k </dev/null >/dev/null 2>&1 || true  # nothing to stop is fine
        ;;
    *)
        echo "usage: wine_prefix.sh start|stop" >&2
        exit 2
        ;;
esac
