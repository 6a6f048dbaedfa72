#!/usr/bin/env bash
# Runs one test program and decides its verdict, so that ctest can judge by exit status alone:
#   wine_verdict.sh [--summary] -- program args...
# The program's standard output and error are passed on unchanged as they come; the verdict
# follows on standard output, its last line beginning "wine_verdict: PASS", "wine_verdict:
# FAIL" or "wine_verdict: SKIPPED", with the reason. Exit status:
#   0   passed: the program exited with 0 and, with --summary, printed a line
#       "N passed, 0 failed" (N >= 1) and no line reporting a failure (one beginning "FAIL",
#       or "N passed, M failed" with M > 0).
#   1   failed, whatever the program's own status was (its 77 is not a skip).
#   77  skipped (the tests' SKIP_RETURN_CODE): under the emulator (QEMU_CPU set), the run had
#       no end within TAMBRIL_EMULATED_ATTEMPT_SECONDS (default 150) and the program had
#       printed nothing. Now and then Wine's start-up waits forever under the emulator; a
#       program that printed and then stalled has started, and its stall is a failure.
# After such a stall this shows the processes of the prefix (WINEPREFIX) and its server, ends
# them with `wineserver -k`, and brings the prefix's server back up on this machine's own CPU
# for the runs after this one. Runs on the real CPU are not timed here (ctest's TIMEOUT is)
# and never skipped.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
summary=0
if [ "${1:-}" = --summary ]; then
    summary=1
    shift
fi
if [ "${1:-}" != -- ] || [ $# -lt 2 ]; then
    echo "usage: wine_verdict.sh [--summary] -- program args..." >&2
    exit 2
fi
shift

work=$(mktemp -d) || exit 1
out=$work/stdout err=$work/stderr
: >"$out"
: >"$err"
# Named after the Windows program when the command is wine.
program=${1##*/}
[ "$program" = wine ] && [ $# -gt 1 ] && program=${2##*/}
pid= passers=()
limit= launcher=()
if [ -n "${QEMU_CPU:-}" ]; then
    limit=${TAMBRIL_EMULATED_ATTEMPT_SECONDS:-150}
    # The program gets a session and process group of its own, ended whole after a stall. (A
    # background job here never leads its group, so setsid starts it without a fork.)
    launcher=(setsid)
fi
finish() {
    [ -n "$pid" ] && [ -n "$limit" ] && kill -KILL -- "-$pid" 2>/dev/null
    [ ${#passers[@]} -gt 0 ] && kill "${passers[@]}" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 1' INT TERM HUP

# The output goes to files, not pipes: a Wine server or service started by this run can keep
# its copy of the program's output open long after the program ended.
"${launcher[@]}" "$@" <&0 >"$out" 2>"$err" &
pid=$!
# Each file is passed on as it grows; tail ends once the program has ended and all is shown.
tail -c +1 -s 0.2 -f --pid="$pid" "$out" &
passers+=($!)
tail -c +1 -s 0.2 -f --pid="$pid" "$err" >&2 &
passers+=($!)

# The verdict's lines start on a line of their own.
end_line() { [ -z "$(tail -c 1 "$out")" ] || echo; }
now_us() { echo "${EPOCHREALTIME/./}"; }  # microseconds

# What the program printed: its output, and its errors without the emulator's own warnings
# ("qemu-i386-static: warning: TCG doesn't support requested feature ...").
printed_bytes() {
    local errors
    errors=$(grep -cv '^qemu-[^:]*: warning: ' "$err")
    if [ "$errors" -gt 0 ]; then
        echo $(($(stat -c %s "$out") + $(stat -c %s "$err")))
    else
        stat -c %s "$out"
    fi
}

# Every process started with this prefix (the program, Wine's services, its server) but this
# script's own, then whether the prefix's server is among them.
show_wine_state() {
    local procs=() server= p v
    for p in /proc/[0-9]*; do
        p=${p#/proc/}
        [ "$p" = $$ ] || [[ " ${passers[*]} " == *" $p "* ]] && continue
        while IFS= read -r -d '' v; do
            if [ "$v" = "WINEPREFIX=$WINEPREFIX" ]; then
                procs+=("$p")
                [[ $(cat "/proc/$p/comm" 2>/dev/null) == wineserver* ]] && server+=" $p"
                break
            fi
        done 2>/dev/null <"/proc/$p/environ"
    done
    if [ ${#procs[@]} -eq 0 ]; then
        echo "wine_verdict: no process of WINEPREFIX=$WINEPREFIX is running"
    else
        echo "wine_verdict: processes of WINEPREFIX=$WINEPREFIX:"
        ps -ww -o pid,ppid,stat,etime,args -p "$(IFS=,; echo "${procs[*]}")"
    fi
    if [ -n "$server" ]; then
        echo "wine_verdict: the Wine server of this prefix is alive (pid$server)"
    else
        echo "wine_verdict: no Wine server is running for this prefix"
    fi
}

stalled=0
if [ -n "$limit" ]; then
    deadline=$(($(now_us) + limit * 1000000))
    while kill -0 "$pid" 2>/dev/null; do
        if [ "$(now_us)" -ge "$deadline" ]; then
            stalled=1
            break
        fi
        sleep 0.2
    done
fi

if [ "$stalled" -eq 1 ]; then
    printed=$(printed_bytes)
    stall="no end after $limit s under QEMU_CPU=$QEMU_CPU"
    # Let the output shown catch up with the files (tail looks every 0.2 s); this report
    # follows it.
    sleep 0.5
    kill "${passers[@]}" 2>/dev/null
    wait "${passers[@]}" 2>/dev/null
    passers=()
    end_line
    echo "wine_verdict: $program: $stall, having printed $printed bytes"
    if [ -n "${WINEPREFIX:-}" ]; then
        show_wine_state
        echo "wine_verdict: ending what is left of it: wineserver -k"
        timeout 60 wineserver -k || echo "wine_verdict: wineserver -k exited with $?"
    fi
    kill -KILL -- "-$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
    # In a namespace of its own (see wine_run.sh) the run had a server of its own too.
    if [ -n "${WINEPREFIX:-}" ] && [ -z "${TAMBRIL_EMULATION_NAMESPACE:-}" ]; then
        echo "wine_verdict: bringing the prefix's server back up on this machine's CPU"
        timeout 240 env -u QEMU_CPU "$here/wine_prefix.sh" start ||
            echo "wine_verdict: the prefix could not be brought back up"
    fi
    if [ "$printed" -eq 0 ]; then
        echo "wine_verdict: SKIPPED: $program printed nothing and had $stall (Wine's start-up stalled under the emulator)"
        exit 77
    fi
    echo "wine_verdict: FAIL: $program stalled after it had started: printed $printed bytes, then $stall"
    exit 1
fi

wait "$pid"
status=$?
pid=
wait "${passers[@]}"
passers=()

end_line
reasons=() passed=
[ "$status" -eq 0 ] || reasons+=("exit status $status")
if [ "$summary" -eq 1 ]; then
    # Windows programs may end their lines with CR LF.
    failures=$(cat "$out" "$err" | tr -d '\r' | grep -E '^(FAIL|[0-9]+ passed, [1-9][0-9]* failed)')
    if [ -n "$failures" ]; then
        more=$(($(grep -c . <<<"$failures") - 1))
        reasons+=("failures reported: \"$(head -n 1 <<<"$failures")\"")
        [ "$more" -eq 0 ] || reasons[-1]+=" and $more more"
    fi
    passed=$(tr -d '\r' <"$out" | grep -E '^[1-9][0-9]* passed, 0 failed$' | tail -n 1)
    [ -n "$passed" ] || reasons+=("no line \"N passed, 0 failed\" with N >= 1")
fi
if [ ${#reasons[@]} -gt 0 ]; then
    joined=$(printf '%s; ' "${reasons[@]}")
    echo "wine_verdict: FAIL: $program: ${joined%; }"
    exit 1
fi
echo "wine_verdict: PASS: $program: exit status 0${passed:+, \"$passed\"}"
