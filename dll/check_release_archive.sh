#!/usr/bin/env bash
# The release archive holds exactly the DLL, the checker with its decoder module and
# FFmpeg's DLLs beside it, its Japanese note, the README, the licence and the licences of
# what the checker carries; its binaries are the ones just built, the licences are FFmpeg's
# (LGPL, with the source package it was built from) and mingw-w64's, and the note is UTF-8
# text that shows how to check a video file and how to feed the checker from ffmpeg.
# usage: check_release_archive.sh <zip> <dll> <exe> <decoder dll> <FFmpeg folder> <mingw-w64 copyright>
set -euo pipefail
zip=$1 dll=$2 exe=$3 decoder=$4 ffmpeg=$5 mingw=$6
fail() { echo "FAIL: $*"; exit 1; }

ffmpeg_dlls=$(cd "$ffmpeg/bin" && ls -- *.dll | LC_ALL=C sort | tr '\n' ' ')
[ "$(echo "$ffmpeg_dlls" | wc -w)" -eq 3 ] || fail "$ffmpeg/bin holds $ffmpeg_dlls, not FFmpeg's three DLLs"
expected=$(printf '%s\n' LICENSE README.md tambril-check.exe tambril-check_ja.txt tambril_check_decoder.dll \
    tambril_filter.dll $ffmpeg_dlls licences/ffmpeg/COPYING.LGPLv2.1 licences/ffmpeg/COPYING.LGPLv3 \
    licences/ffmpeg/LICENSE.md licences/ffmpeg/debian-copyright licences/ffmpeg/FFMPEG_SOURCE.txt \
    licences/mingw-w64/copyright | LC_ALL=C sort | tr '\n' ' ')
# Files only: the folders' own entries, where the packer writes them, say nothing.
listing=$(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort | tr '\n' ' ')
[ "$listing" = "$expected" ] || fail "$zip holds: $listing
  expected: $expected"

same() {  # name-in-zip file-built what
    unzip -p "$zip" "$1" | cmp -s - "$2" || fail "$3 in $zip is not the one built ($2)"
}
same tambril_filter.dll "$dll" "the DLL"
same tambril-check.exe "$exe" "tambril-check.exe"
same tambril_check_decoder.dll "$decoder" "the decoder module"
for name in $ffmpeg_dlls; do same "$name" "$ffmpeg/bin/$name" "$name"; done
same licences/ffmpeg/FFMPEG_SOURCE.txt "$ffmpeg/FFMPEG_SOURCE.txt" "FFMPEG_SOURCE.txt"
same licences/ffmpeg/COPYING.LGPLv2.1 "$ffmpeg/licence/COPYING.LGPLv2.1" "FFmpeg's LGPL 2.1"
same licences/mingw-w64/copyright "$mingw" "mingw-w64's copyright file"

# What a user of the libraries must be able to learn: the licence, and the exact source.
unzip -p "$zip" licences/ffmpeg/FFMPEG_SOURCE.txt | grep -q '^source package: ffmpeg [0-9]*:[0-9.]*-' ||
    fail "FFMPEG_SOURCE.txt names no source package and version"
unzip -p "$zip" licences/ffmpeg/COPYING.LGPLv2.1 | grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' ||
    fail "licences/ffmpeg/COPYING.LGPLv2.1 is not the LGPL"
unzip -p "$zip" licences/mingw-w64/copyright | grep -q 'winpthreads' ||
    fail "licences/mingw-w64/copyright does not cover winpthreads"

note=$(unzip -p "$zip" tambril-check_ja.txt)
if ! printf '%s' "$note" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1 ||
    ! printf '%s' "$note" | grep -q 'yuv4mpegpipe.*| tambril-check.exe -' ||
    ! printf '%s' "$note" | grep -q 'tambril-check.exe movie.mp4' ||
    ! printf '%s' "$note" | grep -q 'tambril_check_decoder.dll' || ! printf '%s' "$note" | grep -q '使い方' ||
    ! printf '%s' "$note" | grep -q 'ドロップ' || ! printf '%s' "$note" | grep -q '\.tambril\.html'; then
    fail "tambril-check_ja.txt in $zip is not the Japanese note on dropping a video on the checker, checking one from cmd.exe and piping ffmpeg into it"
fi
echo "$zip: $listing"
