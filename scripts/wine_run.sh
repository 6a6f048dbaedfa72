#!/usr/bin/env bash
# Runs a 32-bit Windows console program under Wine:
#   wine_run.sh [--verdict | --verdict=summary] program.exe args...
# WINEPREFIX names the prefix (the build gives each build folder its own). When Wine cannot
# start, this fails with Wine's message: a test that needs Wine never passes without it.
# Without --verdict the exit status is the program's. With it, wine_verdict.sh runs the
# program and decides for a test: pass, fail, or skip (77) when an emulated run never got
# past Wine's start-up; =summary also wants the program's "N passed, 0 failed" line.
#
# QEMU_CPU=<model> shows the program that CPU (pentium3, qemu32, Conroe, Nehalem, max...).
# That needs the 32-bit programs to run in QEMU's emulator. Where the kernel runs them
# natively, the run moves into a user and mount namespace of its own, where a private
# binfmt_misc hands 32-bit programs to the emulator; nothing changes outside it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
option= judge=()  # the option given, and the command that runs wine with it
case ${1:-} in
    --verdict) option=$1 judge=("$here/wine_verdict.sh" --) ;;
    --verdict=summary) option=$1 judge=("$here/wine_verdict.sh" --summary --) ;;
esac
[ -z "$option" ] || shift
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-tambril}"
# No Mono or Gecko prompts; a crash ends the program instead of waiting in the debugger.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}"
if ! command -v wine >/dev/null 2>&1; then
    echo "wine_run: wine is not installed; run scripts/setup.sh" >&2
    exit 127
fi

if [ -n "${QEMU_CPU:-}" ]; then
    if [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
        if [ -z "${TAMBRIL_EMULATION_NAMESPACE:-}" ]; then
            exec unshare --user --map-root-user --mount env TAMBRIL_EMULATION_NAMESPACE=1 "$0" ${option:+"$option"} "$@"
        fi
        . "$here/qemu_binfmt.sh"
        # A fresh binfmt_misc instance belongs to this namespace alone.
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
        register_qemu_i386 || {
            echo "wine_run: cannot hand 32-bit programs to qemu-i386-static for QEMU_CPU=$QEMU_CPU" >&2
            exit 126
        }
    fi
    # The emulator warns once per process about host features it leaves out: not ours.
    exec 2> >(grep -v "TCG doesn't support requested feature" >&2)
fi
# The verdict is made inside the namespace when there is one: a stalled run's clean-up must
# reach the server that run talked to.
exec "${judge[@]}" wine "$@"
