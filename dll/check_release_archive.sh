#!/usr/bin/env bash
# The release archive holds exactly the DLL, the checker, its Japanese note, the README and
# the licence; its DLL and checker are the ones just built, and the note is UTF-8 text that
# shows how to feed the checker from ffmpeg.
# usage: check_release_archive.sh <zip> <dll> <exe>
set -euo pipefail
zip=$1 dll=$2 exe=$3
listing=$(unzip -Z1 "$zip" | LC_ALL=C sort | tr '\n' ' ')
if [ "$listing" != "LICENSE README.md tambril-check.exe tambril-check_ja.txt tambril_filter.dll " ]; then
    echo "FAIL: $zip holds: $listing"
    exit 1
fi
if ! unzip -p "$zip" tambril_filter.dll | cmp -s - "$dll"; then
    echo "FAIL: the DLL in $zip is not the one built"
    exit 1
fi
if ! unzip -p "$zip" tambril-check.exe | cmp -s - "$exe"; then
    echo "FAIL: the tambril-check.exe in $zip is not the one built"
    exit 1
fi
note=$(unzip -p "$zip" tambril-check_ja.txt)
if ! printf '%s' "$note" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1 ||
    ! printf '%s' "$note" | grep -q 'yuv4mpegpipe.*| tambril-check.exe -' || ! printf '%s' "$note" | grep -q '使い方'; then
    echo "FAIL: tambril-check_ja.txt in $zip is not the Japanese note on piping ffmpeg into the checker"
    exit 1
fi
echo "$zip: $listing"
