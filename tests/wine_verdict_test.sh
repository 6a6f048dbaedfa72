#!/usr/bin/env bash
# How a Wine test's run becomes pass, fail or skip: scripts/wine_verdict.sh over small stand-in
# programs, with a stand-in wine and wineserver first on PATH that only note their calls.
# Usage: wine_verdict_test.sh WINE_VERDICT_SH
set -uo pipefail
verdict=$1
work=$(mktemp -d)
kids=()
finish() {
    [ ${#kids[@]} -eq 0 ] || kill "${kids[@]}" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT
mkdir "$work/bin" "$work/prefix"
for tool in wine wineserver; do
    printf '#!/bin/sh\necho "%s $* WINEPREFIX=$WINEPREFIX QEMU_CPU=${QEMU_CPU-}" >>"%s/calls"\n' \
        "$tool" "$work" >"$work/bin/$tool"
    chmod +x "$work/bin/$tool"
done

# Each case: name | run (real CPU, or emulated with a limit of 1 s) | --summary or not |
# standard output | standard error (both printf %b) | end: exit N, hang, or sleep then exit 0 |
# expected status | expected last line (extended regex).
warning="qemu-i386-static: warning: TCG doesn't support requested feature: CPUID.80000001H:EDX.lm [bit 29]\n"
cases="\
summary, CR LF|real|--summary|checking\n12 passed, 0 failed\r\n||exit 0|0|^wine_verdict: PASS: prog: exit status 0, \"12 passed, 0 failed\"$
summary, then a crash|real|--summary|12 passed, 0 failed\n||exit 3|1|^wine_verdict: FAIL: prog: exit status 3$
a FAIL line before the summary|real|--summary|FAIL sse2 width 3\n12 passed, 0 failed\n||exit 0|1|^wine_verdict: FAIL: prog: failures reported: \"FAIL sse2 width 3\"$
a FAIL line on stderr|real|--summary|12 passed, 0 failed\n|FAIL: piped sample\n|exit 0|1|^wine_verdict: FAIL: prog: failures reported: \"FAIL: piped sample\"$
a summary with failures|real|--summary|11 passed, 1 failed\n||exit 0|1|^wine_verdict: FAIL: prog: failures reported: \"11 passed, 1 failed\"; no line \"N passed, 0 failed\" with N >= 1$
nothing passed|real|--summary|0 passed, 0 failed\n||exit 0|1|^wine_verdict: FAIL: prog: no line \"N passed, 0 failed\" with N >= 1$
no summary, dead on the way|real|--summary|checking\n||exit 0|1|^wine_verdict: FAIL: prog: no line \"N passed, 0 failed\" with N >= 1$
the skip code from the program|real|--summary|1 passed, 0 failed\n||exit 77|1|^wine_verdict: FAIL: prog: exit status 77$
no summary asked for|real||report\n||exit 0|0|^wine_verdict: PASS: prog: exit status 0$
longer than the emulated limit|real|--summary|5 passed, 0 failed\n||sleep|0|^wine_verdict: PASS: prog
emulated, summary|emulated|--summary|5 passed, 0 failed\n|${warning}|exit 0|0|^wine_verdict: PASS: prog
emulated, silent stall|emulated|--summary|||hang|77|^wine_verdict: SKIPPED: prog printed nothing and had no end after 1 s under QEMU_CPU=fake-cpu
emulated, stall after the emulator's warning|emulated|--summary||${warning}|hang|77|^wine_verdict: SKIPPED: prog printed nothing
emulated, stall after a line|emulated|--summary|checking\n||hang|1|^wine_verdict: FAIL: prog stalled after it had started: printed 9 bytes, then no end after 1 s
emulated, stall after an error|emulated|||no such file\n|hang|1|^wine_verdict: FAIL: prog stalled after it had started: printed 13 bytes
emulated, stall after all was said|emulated|--summary|5 passed, 0 failed\n||hang|1|^wine_verdict: FAIL: prog stalled after it had started"

failures=0
fail() { echo "FAIL $name: $*"; failures=$((failures + 1)); }
while IFS='|' read -r name run option stdout stderr end status pattern; do
    before=$failures
    dir=$work/case
    rm -rf "$dir" && mkdir "$dir"
    : >"$work/calls"
    {
        echo '#!/usr/bin/env bash'
        printf 'printf %%b %q\n' "$stdout"
        printf 'printf %%b %q >&2\n' "$stderr"
        case $end in
            hang) echo "sleep 1000 & echo \$! >$dir/kid; wait" ;;
            sleep) echo 'sleep 2; exit 0' ;;
            *) echo "$end" ;;
        esac
    } >"$dir/prog"
    chmod +x "$dir/prog"
    environment=(env -u TAMBRIL_EMULATION_NAMESPACE -u QEMU_CPU PATH="$work/bin:$PATH"
        WINEPREFIX="$work/prefix" TAMBRIL_EMULATED_ATTEMPT_SECONDS=1)
    [ "$run" = emulated ] && environment+=(QEMU_CPU=fake-cpu)
    "${environment[@]}" "$verdict" $option -- "$dir/prog" >"$dir/out" 2>"$dir/err" </dev/null
    got=$?
    [ -f "$dir/kid" ] && kids+=("$(cat "$dir/kid")")

    [ "$got" -eq "$status" ] || fail "exit status $got, expected $status"
    last=$(tail -n 1 "$dir/out")
    grep -qE "$pattern" <<<"$last" || fail "last line \"$last\", expected /$pattern/"
    # The program's output comes first, byte for byte; its errors are passed on too.
    printf '%b' "$stdout" >"$dir/expected"
    cmp -s -n "$(stat -c %s "$dir/expected")" "$dir/expected" "$dir/out" ||
        fail "its output was not passed on unchanged: $(head -c 200 "$dir/out")"
    printf '%b' "$stderr" | cmp -s - "$dir/err" || fail "its errors were not passed on: $(cat "$dir/err")"

    if [ "$end" = hang ]; then
        kid=$(cat "$dir/kid")
        # The prefix's processes are shown while they still run, then ended with the prefix's
        # server, which comes back up for the next run on the real CPU.
        grep -qE "^ *$kid .*sleep 1000" "$dir/out" || fail "the stalled run's processes were not shown"
        grep -qx "wineserver -k WINEPREFIX=$work/prefix QEMU_CPU=fake-cpu" "$work/calls" ||
            fail "no wineserver -k for its prefix: $(cat "$work/calls")"
        grep -qx "wineserver -p WINEPREFIX=$work/prefix QEMU_CPU=" "$work/calls" ||
            fail "the prefix's server was not started again on the real CPU: $(cat "$work/calls")"
        state=$(awk '{ print $3 }' "/proc/$kid/stat" 2>/dev/null)
        [ -z "$state" ] || [ "$state" = Z ] || fail "the stalled program's child $kid is still running"
    elif [ -s "$work/calls" ]; then
        fail "Wine's server was touched after a run that ended: $(cat "$work/calls")"
    fi
    [ "$failures" -eq "$before" ] && echo "ok   $name: $last"
done <<<"$cases"

[ "$failures" -eq 0 ] && echo "all cases passed" || echo "$failures failures"
[ "$failures" -eq 0 ]
