#!/usr/bin/env bash
# Checks that the vector rows' hot loops keep their vectors in registers in the 32-bit build:
#   hot_loops_test.sh OBJDUMP object...
# The hot loops are the functions FirstLookRun and ExactRun (clip/x86/row_driver.h), one
# instantiation per kernel. A loop is the code from a backward jump's target to the jump. Any
# vector instruction in it (an xmm, ymm, zmm or mask register) whose memory operand is based
# on esp or ebp is a spill, a reload or a vector kept on the stack, with eight vector
# registers the usual cost of a live set too big; such loops fail, and those instructions are
# printed. (A pointer passed on the stack to a call on the rare tie path is not one.) Constants read straight from
# memory (through another register, or from the constant pool) are fine: a load folded into
# the instruction, nothing written. The way out of the function (straight code on to its
# ret) does not count, wherever it lies.
# Only the vector rows' objects (clip_row_sse2, _avx2, _avx512) are read; each must show at
# least one loop of each function, so renaming them cannot make the check pass by finding
# nothing. Prints every loop with its verdict; exits non-zero on any failure.
set -euo pipefail
objdump=$1
shift
status=0
checked=0
for object in "$@"; do
    name=$(basename "$object")
    case $name in clip_row_sse2.* | clip_row_avx2.* | clip_row_avx512.*) ;; *) continue ;; esac
    checked=$((checked + 1))
    report=$("$objdump" -d -C -M intel --no-show-raw-insn "$object" | awk '
        # A function starts with "address <name>:"; its instructions are "address: text".
        /^[0-9a-f]+ <.*>:$/ {
            finish()
            fn = $0; sub(/^[0-9a-f]+ </, "", fn); sub(/>:$/, "", fn)
            hot = fn ~ /FirstLookRun<|ExactRun</
            n = 0
            next
        }
        hot && /^ *[0-9a-f]+:\t/ {
            address = $1; sub(/:$/, "", address)
            text = $0; sub(/^ *[0-9a-f]+:\t/, "", text)
            n++; at[n] = hex(address); insn[n] = text
        }
        function hex(digits,   v, i) {
            v = 0
            for (i = 1; i <= length(digits); i++) v = v * 16 + index("0123456789abcdef", substr(digits, i, 1)) - 1
            return v
        }
        function finish(   i, j, target, from, refs, list, kind, leaving) {
            if (!hot) return
            kind = fn ~ /FirstLookRun</ ? "FirstLookRun" : "ExactRun"
            # The way out (straight code on to a ret) may sit between a loop and its jump
            # back; it runs once per call, and restores registers from the stack.
            leaving[n + 1] = 0
            for (i = n; i >= 1; i--) {
                leaving[i] = insn[i] ~ /^ret/ || (insn[i] !~ /^(j[a-z]+|call) / && leaving[i + 1])
            }
            for (i = 1; i <= n; i++) {
                if (insn[i] !~ /^j[a-z]+ +[0-9a-f]+ </) continue
                split(insn[i], part, / +/)
                target = hex(part[2])
                if (target > at[i]) continue
                from = 0; refs = 0; list = ""
                for (j = 1; j <= i; j++) {
                    if (at[j] < target) continue
                    if (!from) from = j
                    if (leaving[j] || insn[j] ~ /^lea /) continue
                    if (insn[j] ~ /\[(esp|ebp)[^]]*\]/ && insn[j] ~ /[xyz]mm[0-9]|(^|[^a-z0-9])k[0-7]([^0-9]|$)/) {
                        refs++; list = list "\n        " insn[j]
                    }
                }
                loops[kind]++
                printf "%s %s loop %x-%x: %d instructions, %d vector stack references%s\n", (refs ? "FAIL" : "ok  "), fn, target, at[i], i - from + 1, refs, list
            }
            hot = 0
        }
        END {
            finish()
            if (!loops["FirstLookRun"]) print "FAIL no FirstLookRun loop found"
            if (!loops["ExactRun"]) print "FAIL no ExactRun loop found"
        }')
    echo "$name:"
    echo "$report" | sed 's/^/  /'
    grep -q '^FAIL' <<<"$report" && status=1
done
if [ "$checked" -ne 3 ]; then
    echo "FAIL expected the three vector rows' objects, found $checked"
    status=1
fi
exit $status
