#!/usr/bin/env bash
# Sets up what is missing, builds the trees and runs every test: the native ones (with the
# release DLL booted bare under bochs on every CPU class, label baremetal), the Windows ones
# under Wine (the real DLL in the stand-in host on every emulated CPU model), and
# tambril-check's once more with AddressSanitizer and UBSan (build/sanitize).
# Ends with one line "tests: N passed, N failed, N skipped (tree/name...)" and, above it, why
# each skipped test was skipped; exits non-zero when any test failed (a skip is no failure).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" || exit 1
"$root/scripts/build.sh" native win32 sanitize || exit 1

passed=0 failed=0 skipped=() reasons=()
for tree in native win32 sanitize; do
    echo "== $tree tests"
    select=()
    # The sanitizer tree holds the checker's targets only.
    [ "$tree" = sanitize ] && select=(-R tambril_check)
    log=$(mktemp)
    (cd "$root/build/$tree" && ctest --output-on-failure -j2 --timeout 1800 "${select[@]}") 2>&1 | tee "$log"
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    # ctest counts a skipped test (SKIP_RETURN_CODE) among the passed ones and lists it under
    # "The following tests did not run:" as "  3 - name (Skipped)"; a test whose fixture
    # failed is listed with the failed ones as "(Not Run)" and counted as failed.
    names=$(sed -n '/^The following tests did not run:/,/^$/ s/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log")
    rm -f "$log"
    if [ -z "$summary" ]; then
        echo "test: ctest in build/$tree gave no summary" >&2
        failed=$((failed + 1))
        continue
    fi
    total=${summary##* }
    bad=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$summary")
    skips=0
    for name in $names; do
        skipped+=("$tree/$name")
        skips=$((skips + 1))
        # --output-on-failure shows nothing of a skipped test: its reason, the last line of
        # its output, comes from ctest's log.
        reason=$(awk -v name="$name" '/^[0-9]+\/[0-9]+ Test: / { mine = ($3 == name); output = 0 }
                 mine && /^<end of output>$/ { print last; exit }
                 output && NF { last = $0 }
                 mine && /^Output:$/ { output = 1; getline }' "$root/build/$tree/Testing/Temporary/LastTest.log" 2>/dev/null)
        reasons+=("$tree/$name: ${reason:-see build/$tree/Testing/Temporary/LastTest.log}")
    done
    passed=$((passed + total - bad - skips))
    failed=$((failed + bad))
done
[ ${#reasons[@]} -eq 0 ] || printf 'skipped %s\n' "${reasons[@]}"
echo "tests: $passed passed, $failed failed, ${#skipped[@]} skipped${skipped[*]:+ (${skipped[*]})}"
[ "$failed" -eq 0 ]
