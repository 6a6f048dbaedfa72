#!/usr/bin/env bash
# Sets up what is missing, builds the trees and runs every test: the native ones, the Windows
# ones under Wine (the real DLL in the stand-in host on every emulated CPU model), and
# tambril-check's once more with AddressSanitizer and UBSan (build/sanitize).
# Ends with one line "tests: N passed, N failed"; exits non-zero when any test failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" || exit 1
"$root/scripts/build.sh" native win32 sanitize || exit 1

passed=0 failed=0
for tree in native win32 sanitize; do
    echo "== $tree tests"
    select=()
    # The sanitizer tree holds the checker's targets only.
    [ "$tree" = sanitize ] && select=(-R tambril_check)
    log=$(mktemp)
    (cd "$root/build/$tree" && ctest --output-on-failure -j2 --timeout 1800 "${select[@]}") 2>&1 | tee "$log"
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    rm -f "$log"
    if [ -z "$summary" ]; then
        echo "test: ctest in build/$tree gave no summary" >&2
        failed=$((failed + 1))
        continue
    fi
    total=${summary##* }
    bad=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$summary")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
done
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
