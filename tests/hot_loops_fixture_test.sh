#!/usr/bin/env bash
# The hot-loop check (tests/hot_loops_test.sh) on small disassembly fixtures, through a
# stand-in objdump that prints the "object" it is given: it passes clean loops and scalar
# arguments passed on the stack, fails a vector spill, a reload and a vector kept on the
# stack, and fails when the hot loops are missing.
# Usage: hot_loops_fixture_test.sh HOT_LOOPS_TEST_SH
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#!/bin/sh\nfor last; do :; done\ncat "$last"\n' >"$work/objdump"
chmod +x "$work/objdump"

# A function of the given name whose loop body is the given instructions (one per line);
# with the body "none", straight code without a loop.
function_with_loop() {
    printf '00000000 <%s>:\n   0:\tpush   ebp\n   1:\tmov    ebp,esp\n' "$1"
    if [ "$2" = none ]; then
        printf '   3:\tpop    ebp\n   4:\tret\n\n'
        return
    fi
    local address=16 line
    while IFS= read -r line; do
        printf '  %x:\t%s\n' "$address" "$line"
        address=$((address + 4))
    done <<<"$2"
    printf '  %x:\tjne    10 <%s+0x10>\n  %x:\tlea    esp,[ebp-0x8]\n  %x:\tret\n\n' \
        "$address" "$1" $((address + 6)) $((address + 9))
}
clean_body=$'movdqu xmm0,XMMWORD PTR [ebx]\npmulhw xmm0,XMMWORD PTR [eax+0x50]\npand   xmm0,XMMWORD PTR ds:0x40\nmovups XMMWORD PTR [ebx],xmm0'
objects() {  # first-look body, exact body: the three row objects
    local name
    for name in sse2 avx2 avx512; do
        {
            function_with_loop "YCbCrPixel* (anonymous namespace)::FirstLookRun<K>(YCbCrPixel*)" "$1"
            function_with_loop "void (anonymous namespace)::ExactRun<K, true>(YCbCrPixel*)" "$2"
        } >"$work/clip_row_$name.cpp.obj"
    done
    printf '00000000 <ClipRowX87>:\n   0:\tmov    eax,DWORD PTR [esp+0x4]\n' >"$work/clip_row_x87.cpp.obj"
}

failures=0
expect() {  # name, expected status, expected output (extended regex)
    local output status
    output=$("$check" "$work/objdump" "$work"/*.obj 2>&1)
    status=$?
    if [ "$status" -ne "$2" ] || ! grep -qE "$3" <<<"$output"; then
        echo "FAIL $1: status $status, expected $2 and a line matching /$3/; output:"
        sed 's/^/    /' <<<"$output"
        failures=$((failures + 1))
    else
        echo "ok   $1"
    fi
}

objects "$clean_body" "$clean_body"
expect "clean loops" 0 '^  ok   void .*ExactRun<K, true>.* 0 vector stack references$'
objects "$clean_body"$'\nmovups XMMWORD PTR [esp+0x20],xmm7' "$clean_body"
expect "a spill in the first look" 1 '^  FAIL YCbCrPixel\* .*FirstLookRun<K>.* 1 vector stack references'
objects "$clean_body" "$clean_body"$'\npminsw xmm3,XMMWORD PTR [esp+0x10]'
expect "a reload in the exact decision" 1 '^          pminsw xmm3,XMMWORD PTR \[esp\+0x10\]$'
objects "$clean_body" "$clean_body"$'\nvpaddw ymm2,ymm2,YMMWORD PTR [ebp-0x40]'
expect "a constant kept in the frame" 1 '^  FAIL .*ExactRun.* 1 vector stack references'
objects "$clean_body"$'\nje     80 <f>\nmov    ebx,DWORD PTR [ebp-0x4]\nleave\nret\nmovdqu xmm1,xmm0' "$clean_body"
expect "the way out between a loop and its jump back" 0 '^  ok   YCbCrPixel\* .*FirstLookRun<K>.* 0 vector stack references$'
objects "$clean_body"$'\nmovups XMMWORD PTR [esp],xmm7\ncall   90 <f>\nret' "$clean_body"
expect "a store before a call is no way out" 1 '^  FAIL YCbCrPixel\* .*FirstLookRun<K>.* 1 vector stack references'
objects "$clean_body" "$clean_body"$'\nmov    eax,DWORD PTR [ebp+0x8]\nmov    DWORD PTR [esp],eax\ncall   90 <f>'
expect "a scalar argument passed on the stack" 0 '^  ok   void .*ExactRun<K, true>.* 0 vector stack references$'
objects none "$clean_body"
expect "no first-look loop" 1 '^  FAIL no FirstLookRun loop found$'
objects "$clean_body" "$clean_body"
rm "$work/clip_row_avx512.cpp.obj"
expect "a row object missing" 1 "^FAIL expected the three vector rows' objects, found 2$"

[ "$failures" -eq 0 ] && echo "all cases passed"
exit $((failures > 0))
