#!/usr/bin/env bash
# Checks what tambril_filter.dll declares in its headers, without loading it:
# a PE32 image for i386, exactly one export (GetFilterTable, by name and as ordinal 1)
# under the export name tambril_filter.dll, no import but KERNEL32.dll, no TLS callbacks,
# and no symbol table: no function or source file names (those stay in the .debug copy).
# usage: check_dll_file.sh <objdump> <dll>
set -uo pipefail
objdump=$1 dll=$2
passed=0 failed=0
check() {  # check <description> <command...>
    local what=$1; shift
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $what"; fi
}

headers=$("$objdump" -p "$dll") || { echo "FAIL: $objdump cannot read $dll"; echo "0 passed, 1 failed"; exit 1; }
format=$("$objdump" -f "$dll")

exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | grep -E '^\s*\[\s*[0-9]+\]' || true)
imports=$(grep -E '^\s*DLL Name:' <<<"$headers" | awk '{print $3}' || true)

check "the image is PE32 for i386" grep -q 'file format pei-i386' <<<"$format"
check "Magic is PE32" grep -qE '^Magic\s+010b' <<<"$headers"
check "the image is a DLL" grep -qE '^\s+DLL$' <<<"$headers"
check "the export directory is named tambril_filter.dll" \
    grep -qE '^Name\s+[0-9a-f]+ tambril_filter\.dll$' <<<"$headers"
check "ordinals start at 1" grep -q 'Ordinal Base 1' <<<"$headers"
check "exactly one export, GetFilterTable (got: $(tr '\n' ' ' <<<"$exports"))" \
    test "$(sed -E 's/^\s*\[\s*0\] //' <<<"$exports")" = "GetFilterTable"
check "imports nothing but KERNEL32.dll (got: $(tr '\n' ' ' <<<"$imports"))" \
    test -z "$(grep -viE '^kernel32\.dll$' <<<"$imports")"
check "no symbol table" grep -q '^no symbols$' <(LC_ALL=C "$objdump" -t "$dll")
check "no function or source file names (got: $(grep -aoE '_Z[A-Za-z0-9_]{6,}|[A-Za-z0-9_]+\.(cpp|h)' "$dll" | head -n 3 | tr '\n' ' '))" \
    bash -c '! grep -aqE "_Z[A-Za-z0-9_]{6,}|[A-Za-z0-9_]+\.(cpp|h)\b" "$1"' _ "$dll"
check "no TLS callbacks" bash -c '! grep -qE "^Entry 9 [0-9a-f]*[1-9a-f][0-9a-f]* [0-9a-f]*[1-9a-f]" <<<"$1"' _ "$headers"

echo "exports: $(tr '\n' ' ' <<<"$exports")"
echo "imports: ${imports:-none}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
