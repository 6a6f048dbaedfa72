#!/usr/bin/env bash
# A folder of a Windows program and FFmpeg's DLLs beside it, as a user gets it: every DLL that
# the program or a DLL of the folder imports is one of the folder's or one of Windows' own,
# and the program reaches all three of FFmpeg's libraries. A compiler runtime DLL
# (libgcc_s_dw2-1.dll, libwinpthread-1.dll) or another library's (zlib1.dll) fails it: a
# user's Windows has none of them.
#   imports_test.sh OBJDUMP FOLDER
set -uo pipefail
objdump=$1 folder=$2
# Windows' own DLLs, on every Windows the program runs on.
windows="kernel32.dll msvcrt.dll bcrypt.dll user32.dll advapi32.dll ole32.dll shell32.dll"
lower() { tr 'A-Z' 'a-z'; }
imports() { "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | lower; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
shopt -s nullglob
files=("$folder"/*.exe "$folder"/*.dll)
own=$(for file in "$folder"/*.dll; do basename "$file" | lower; done)
for library in avutil avcodec avformat; do
    grep -q "^$library-[0-9]*\.dll$" <<<"$own" || fail "$folder has no $library DLL"
done
[ ${#files[@]} -gt 0 ] || fail "$folder holds no program and no DLL"

# Every import of every file, and what the program reaches through them.
reached=
for file in "${files[@]}"; do
    list=$(imports "$file") || { fail "$objdump cannot read $file"; continue; }
    [ -n "$list" ] || fail "${file##*/} imports nothing: objdump's output was not understood"
    for dll in $list; do
        if grep -qx "$dll" <<<"$own"; then
            [[ $file == *.exe ]] && reached="$reached $dll"
        elif [[ " $windows " != *" $dll "* ]]; then
            fail "${file##*/} imports $dll, which is neither beside it nor one of Windows' own"
        fi
    done
    echo "${file##*/}: $(tr '\n' ' ' <<<"$list")"
done
for library in avutil avcodec avformat; do
    [[ $reached == *" $library-"* ]] || fail "the program does not import $library: it proves nothing of it"
done
[ "$failures" -eq 0 ]
