#!/usr/bin/env bash
# The checks scripts/ffmpeg_win32.sh makes of the source package before it builds, on copies
# of the files it fetched (FFMPEG_DIR/source): the files as fetched unpack, with Debian's
# patches applied; a flipped byte in the upstream tarball, a Debian tarball replaced together
# with the checksums and sizes in the .dsc (which dpkg-source alone would accept), and a
# missing file are each refused, and nothing is unpacked.
#   source_test.sh FFMPEG_WIN32_SH SOURCE_DIR
set -uo pipefail
script=$1 source=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dsc=$(cd "$source" && ls ./*.dsc 2>"$work/ls.err") || { echo "FAIL: $source holds no .dsc"; exit 1; }
dsc=${dsc#./}
orig=$(cd "$source" && ls ./*.orig.tar.xz) && orig=${orig#./}
debian=$(cd "$source" && ls ./*.debian.tar.xz) && debian=${debian#./}

copy() { mkdir "$work/$1" && cp "$source"/* "$work/$1/"; }

# refused CASE WHAT: the script must fail, say why (a line naming WHAT), and unpack nothing.
refused() {
    local case=$1 what=$2 status
    "$script" --extract "$work/$case" "$work/$case.out" >"$work/$case.log" 2>&1
    status=$?
    if [ "$status" -eq 0 ]; then
        fail "$case: unpacked although $what"
    elif ! grep -q "^ffmpeg_win32: .*$what" "$work/$case.log"; then
        fail "$case: refused, but not for $what: $(cat "$work/$case.log")"
    elif [ -e "$work/$case.out" ]; then
        fail "$case: refused, but left $case.out behind"
    else
        echo "ok: $case: refused ($(tail -n 1 "$work/$case.log"))"
    fi
}

copy fetched
if "$script" --extract "$work/fetched" "$work/fetched.out" >"$work/fetched.log" 2>&1 &&
    [ -x "$work/fetched.out/configure" ] && [ -s "$work/fetched.out/.pc/applied-patches" ]; then
    echo "ok: fetched: unpacked, Debian's patches applied: $(tr '\n' ' ' <"$work/fetched.out/.pc/applied-patches")"
else
    fail "the files as fetched did not unpack whole: $(cat "$work/fetched.log")"
fi

copy flipped
size=$(stat -c %s "$work/flipped/$orig")
offset=$((size / 2))
byte=$(od -An -tu1 -j $offset -N 1 "$work/flipped/$orig" | tr -d ' ')
printf "\\$(printf %03o $((byte ^ 1)))" | dd of="$work/flipped/$orig" bs=1 seek=$offset conv=notrunc status=none
refused flipped "$orig has SHA-256"

# The Debian tarball replaced by another (one line more in the patch series) and every
# checksum and size of it in the .dsc made to match: only the .dsc's own pin is left to refuse.
copy forged
mkdir "$work/unpacked"
tar -xJf "$work/forged/$debian" -C "$work/unpacked"
echo "# forged" >>"$work/unpacked/debian/patches/series"
tar -cJf "$work/forged/$debian" -C "$work/unpacked" debian
size=$(stat -c %s "$work/forged/$debian")
sums="Checksums-Sha1:=$(sha1sum "$work/forged/$debian" | cut -d' ' -f1)
Checksums-Sha256:=$(sha256sum "$work/forged/$debian" | cut -d' ' -f1)
Files:=$(md5sum "$work/forged/$debian" | cut -d' ' -f1)"
awk -v name="$debian" -v size="$size" -v sums="$sums" '
    BEGIN { n = split(sums, lines, "\n"); for (i = 1; i <= n; ++i) { split(lines[i], kv, "="); sum[kv[1]] = kv[2] } }
    /^[^ ]/ { section = $1 }
    /^ / && $3 == name && (section in sum) { print " " sum[section] " " size " " name; changed++; next }
    { print }
    END { if (changed != 3) exit 1 }' "$source/$dsc" >"$work/forged/$dsc" ||
    fail "forged: the .dsc does not list $debian under all three checksums"
# dpkg-source itself takes the forgery: the pin is what stops it.
if dpkg-source -x "$work/forged/$dsc" "$work/forged.dpkg" >"$work/forged.dpkg.log" 2>&1; then
    refused forged "not the source package pinned here"
else
    fail "forged: the forgery is not even one dpkg-source accepts: $(cat "$work/forged.dpkg.log")"
fi

copy missing
asc=$(cd "$work/missing" && ls ./*.asc) && rm "$work/missing/${asc#./}"
refused missing "${asc#./}, named in $dsc, is missing"

[ "$failures" -eq 0 ]
