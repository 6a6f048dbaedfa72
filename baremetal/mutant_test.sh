#!/usr/bin/env bash
# Shows that the bare-metal suite notices a damaged DLL: a copy of the built
# tambril_filter.dll with one instruction changed (mutate_dll.py) must fail on the models
# whose row runs it, for the right reason, and pass on the models below them.
#
#   mutant_test.sh KIND DLL MODEL:WANT:STATES... -- RUN_MODEL_COMMAND...
#
# KIND is mutate_dll.py's. For each model, WANT is what must happen there: pass, or fail
# with a pixel that differs (pixel), the wrong row (rows), an invalid opcode named in the
# AVX-512 row's code (fault), or no end in the time given (hang); STATES is run_model.sh's
# --expect for the model. RUN_MODEL_COMMAND is run_model.sh with every argument but --model
# and --expect.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kind=$1 dll=$2
shift 2
checks=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    checks+=("$1")
    shift
done
shift
run=("$@")
[ -f "$dll.debug" ] || { echo "FAIL: no $dll.debug beside the DLL to name its functions"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tambril-mutant.XXXXXX")
trap 'rm -rf "$work"' EXIT
mutant=$work/$kind.dll
"$here/mutate_dll.py" "$kind" "$dll" "$dll.debug" "$mutant" || { echo "FAIL: cannot make the $kind mutant"; exit 1; }
# The same link's symbols name the mutant's functions too: only code bytes changed.
cp "$dll.debug" "$mutant.debug"

passed=0 failed=0
for check in "${checks[@]}"; do
    model=${check%%:*} rest=${check#*:}
    want=${rest%%:*} states=${rest#*:}
    limit=()
    [ "$want" = hang ] && limit=(--seconds 10)
    output=$(TAMBRIL_BAREMETAL_DLL=$mutant "${run[@]}" --model "$model" --expect "$states" "${limit[@]}" 2>&1)
    status=$?
    case $want in
        pass) [ $status -eq 0 ]; ok=$? ; why="passes: its row does not run there" ;;
        pixel) [ $status -ne 0 ] && grep -q '^FAIL: state .*: pixel at row' <<<"$output"; ok=$?
               why="fails: a pixel differs" ;;
        rows) [ $status -ne 0 ] && grep -q '^FAIL: rows by state' <<<"$output"; ok=$?
              why="fails: the wrong row ran" ;;
        fault) [ $status -ne 0 ] && grep -q '^FAULT: #UD invalid opcode (vector 6) at eip 0x[0-9a-f]* = dll+0x' <<<"$output" &&
               grep -q '^the fault lies in .*FirstLookRun.*Avx512Kernel' <<<"$output"; ok=$?
               why="fails: an invalid opcode in the AVX-512 first look" ;;
        hang) [ $status -ne 0 ] && grep -q '^FAIL: no end after 10 s' <<<"$output"; ok=$?
              why="fails: the run hangs and is ended" ;;
        *) echo "mutant_test: unknown outcome '$want'" >&2; exit 2 ;;
    esac
    if [ $ok -eq 0 ]; then
        echo "mutant $kind on $model: $why, as it must"
        passed=$((passed + 1))
    else
        echo "FAIL: mutant $kind on $model should have given '$want'; run_model.sh said:"
        sed 's/^/    /' <<<"$output" | tail -n 25
        failed=$((failed + 1))
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
