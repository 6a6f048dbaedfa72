#!/usr/bin/env bash
# Checks the instruction sets in the 32-bit build's clip objects, which runtime dispatch
# relies on: `instruction_sets_test.sh OBJDUMP object...`.
#   - files built at baseline (all but the vector rows and the SSE2 reference) contain no
#     SSE/AVX instruction: the host may run on a CPU without SSE2;
#   - the SSE2, AVX2 and AVX-512 rows and the reference compute doubles in SSE registers, never on
#     the x87 (80-bit intermediates) and never with a fused multiply-add.
# Prints each object's verdict; exits non-zero on any violation.
set -euo pipefail
objdump=$1
shift
status=0
for object in "$@"; do
    code=$("$objdump" -d --no-show-raw-insn "$object")
    name=$(basename "$object")
    case "$name" in
        clip_row_sse2.* | clip_row_avx2.* | clip_row_avx512.* | clip_test.*)
            if grep -qE $'\tvfn?m(add|sub)' <<<"$code"; then
                echo "FAIL $name: fused multiply-add"; status=1
            elif grep -qE $'\tf(ld|st|add|sub|mul|div|comi|ucomi|ild|ist)' <<<"$code"; then
                echo "FAIL $name: x87 arithmetic"; status=1
            else
                echo "ok   $name: SSE doubles, no FMA"
            fi
            ;;
        *)
            if grep -qE '%[xyz]mm' <<<"$code"; then
                echo "FAIL $name: SSE/AVX in a file built for CPUs without SSE2:"
                grep -E '%[xyz]mm' <<<"$code" | head -3
                status=1
            else
                echo "ok   $name: baseline only"
            fi
            ;;
    esac
done
exit $status
