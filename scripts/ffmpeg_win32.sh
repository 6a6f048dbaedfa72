#!/usr/bin/env bash
# Builds FFmpeg's libraries avutil, avcodec and avformat as 32-bit Windows DLLs, from Debian's
# own source package of FFmpeg, for the Windows build of tambril-check:
#
#   scripts/ffmpeg_win32.sh [DEST]              (default build/ffmpeg-win32)
#   scripts/ffmpeg_win32.sh --extract SOURCE_DIR OUT_DIR
#
# The source package is fetched with apt-get source from a sources list of this script's own
# (a deb-src entry in a private folder, with lists and caches there too; the system's sources
# and apt state are not touched), so apt checks it as it checks any package: the signed
# Release file, the Sources index's checksums. The version is pinned below; when the archive
# no longer has it, the script says so and stops. Then the .dsc is checked against its own
# SHA-256 pinned here, every file it names against the checksums and sizes in it, and
# dpkg-source unpacks it (checking them once more and applying Debian's patches). Any
# mismatch stops the script before a line is built. --extract runs those checks and the
# unpacking alone on a folder of already fetched files.
#
# FFmpeg is configured for i686-w64-mingw32 with only the file protocol and the demuxers,
# decoders and parsers listed below, LGPL only (no --enable-gpl, no --enable-nonfree),
# Windows' own threads and libgcc linked in, so that the DLLs import Windows' own DLLs and
# each other and nothing else (checked before they are installed). DEST receives:
#   bin/       avutil-57.dll avcodec-59.dll avformat-59.dll
#   lib/       their import libraries (*.dll.a)
#   include/   the headers
#   licence/   COPYING.LGPLv2.1, COPYING.LGPLv3, LICENSE.md, Debian's copyright file
#   source/    the source package as fetched (.dsc, orig tarball and its signature, debian tarball)
#   FFMPEG_SOURCE.txt   the source package, its version and checksums, the compiler, the
#                       configure line: what to ship beside the DLLs
#   build.stamp         written last: the version and configure line of a complete build
# Built once: when DEST's stamp names the same version and configure line, nothing is done.
# A new build is made beside DEST and replaces it whole.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The source package, pinned. The epoch (7:) is part of the version as the archive gives it.
package=ffmpeg
version=7:5.1.9-0+deb12u1
dsc=ffmpeg_5.1.9-0+deb12u1.dsc
dsc_sha256=055f82fca9a92f1d47216be2c2488d09373c7ca154806fbc36b0127c191d5104
# Where Debian 12 has it: the point release and the security updates.
archive_sources="deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main"

# Only what tambril-check's users need to decode their video: containers from cameras,
# editors and the web, the codecs found in them, and the parsers those need. Parsers,
# bitstream filters and helpers a decoder needs are added by configure itself. The raw
# mpegvideo, h264 and hevc demuxers open elementary streams, and the program stream demuxer
# (mpegps, .mpg and .vob files) needs them to tell what its video streams hold; MPEG-1 video
# comes with MPEG-2's decoder.
demuxers=mov,matroska,avi,mpegts,mpegps,mxf,yuv4mpegpipe,mpegvideo,h264,hevc
decoders=h264,hevc,mpeg1video,mpeg2video,vp9,prores,dnxhd,mjpeg,utvideo,magicyuv,huffyuv,ffvhuff,ffv1,v210,rawvideo
parsers=h264,hevc,mpegvideo,vp9,mjpeg,dnxhd
configure_options=(
    --enable-cross-compile --arch=x86 --target-os=mingw32 --cross-prefix=i686-w64-mingw32-
    --extra-version=0+deb12u1  # av_version_info() names Debian's revision, as Debian's build does
    --enable-shared --disable-static
    --disable-programs --disable-doc
    --disable-everything --disable-autodetect --disable-network
    --disable-avdevice --disable-avfilter --disable-swscale --disable-swresample --disable-postproc
    --enable-w32threads               # Windows' threads, no libwinpthread-1.dll
    --extra-ldflags=-static-libgcc    # no libgcc_s_dw2-1.dll
    --enable-protocol=file
    --enable-demuxer=$demuxers
    --enable-decoder=$decoders
    --enable-parser=$parsers
)
# Windows' own DLLs the libraries may import, besides each other.
windows_dlls="kernel32.dll msvcrt.dll bcrypt.dll user32.dll advapi32.dll ole32.dll shell32.dll"
libraries="avutil-57.dll avcodec-59.dll avformat-59.dll"
# Bumped when what this script puts into DEST changes, so that an older DEST is rebuilt.
recipe=1

fail() { echo "ffmpeg_win32: $*" >&2; exit 1; }

# verify_source DIR: the pinned .dsc and every file it names, whole and unchanged.
verify_source() {
    local dir=$1 sum size name actual
    [ -f "$dir/$dsc" ] || fail "$dir has no $dsc"
    actual=$(sha256sum "$dir/$dsc" | cut -d' ' -f1)
    [ "$actual" = "$dsc_sha256" ] ||
        fail "$dsc has SHA-256 $actual, not $dsc_sha256: not the source package pinned here"
    local listed=0
    while read -r sum size name; do
        [ -f "$dir/$name" ] || fail "$name, named in $dsc, is missing"
        [ "$(stat -c %s "$dir/$name")" = "$size" ] || fail "$name is not $size bytes, as $dsc says"
        actual=$(sha256sum "$dir/$name" | cut -d' ' -f1)
        [ "$actual" = "$sum" ] || fail "$name has SHA-256 $actual, not $sum as $dsc says"
        listed=$((listed + 1))
    done < <(sed -n '/^Checksums-Sha256:$/,/^[^ ]/ s/^ \([0-9a-f]\{64\}\) \([0-9]\+\) \(.*\)$/\1 \2 \3/p' "$dir/$dsc")
    [ "$listed" -ge 2 ] || fail "$dsc lists no files with SHA-256 checksums"
}

# extract_source DIR OUT: verified, then unpacked with Debian's patches applied.
extract_source() {
    local dir=$1 out=$2 log
    verify_source "$dir"
    [ ! -e "$out" ] || fail "$out is in the way"
    log=$(mktemp)
    # dpkg-source checks every file against the .dsc again and refuses weak checksums. The
    # signature of the .dsc it reports on, but apt has already checked where it came from.
    if ! dpkg-source --require-strong-checksums -x "$dir/$dsc" "$out" >"$log" 2>&1; then
        cat "$log" >&2
        rm -rf "$out" "$log"
        fail "dpkg-source could not unpack $dsc"
    fi
    rm -f "$log"
}

if [ "${1:-}" = --extract ]; then
    [ $# -eq 3 ] || fail "usage: ffmpeg_win32.sh --extract SOURCE_DIR OUT_DIR"
    extract_source "$2" "$3"
    echo "ffmpeg_win32: $dsc verified and unpacked in $3"
    exit 0
fi
[ $# -le 1 ] || fail "usage: ffmpeg_win32.sh [DEST]"
dest=$(realpath -m "${1:-$root/build/ffmpeg-win32}")

stamp="source: $package=$version
configure: ${configure_options[*]}
recipe: $recipe"
complete() {
    local lib
    [ -f "$dest/build.stamp" ] && [ "$(cat "$dest/build.stamp")" = "$stamp" ] || return 1
    for lib in $libraries; do [ -f "$dest/bin/$lib" ] && [ -f "$dest/lib/lib${lib%-*}.dll.a" ] || return 1; done
    [ -f "$dest/include/libavformat/avformat.h" ]
}
if complete; then
    echo "ffmpeg_win32: $dest holds FFmpeg $version as configured here; nothing to do"
    exit 0
fi

for tool in apt-get dpkg-source sha256sum make nasm i686-w64-mingw32-gcc i686-w64-mingw32-objdump; do
    command -v $tool >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
started=$(date +%s)
mkdir -p "$(dirname "$dest")"
# Beside DEST, so that the finished build moves into place in one step.
work=$(mktemp -d "$(dirname "$dest")/.ffmpeg-win32.XXXXXX")
trap 'rm -rf "$work"' EXIT
# apt fetches as its own user (_apt) where it can; it must reach the folders it writes to.
chmod 755 "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/sources.list.d" "$work/source"
printf '%s\n' "$archive_sources" >"$work/apt/sources.list"
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$work/source"; fi
apt_options=(
    -o Dir::Etc::SourceList="$work/apt/sources.list"
    -o Dir::Etc::SourceParts="$work/apt/sources.list.d"
    -o Dir::State::Lists="$work/apt/lists"
    -o Dir::Cache="$work/apt/cache"
    -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
    -o APT::Get::Only-Source=true
)
# Where _apt cannot reach this folder (a checkout inside a folder only its owner may enter),
# apt would download as root anyway and warn; say so once and ask for it, so that the
# warnings left are those about the archive. What apt verifies is the same either way.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1 &&
    ! runuser -u _apt -- test -w "$work/apt/lists/partial" -a -w "$work/source" 2>/dev/null; then
    echo "ffmpeg_win32: $work is out of reach of apt's own user _apt; apt downloads as root"
    apt_options+=(-o APT::Sandbox::User=root)
fi

echo "ffmpeg_win32: fetching Debian's source package $package=$version"
apt-get "${apt_options[@]}" -q update >"$work/apt-update.log" 2>&1 || {
    cat "$work/apt-update.log" >&2
    fail "apt-get update of this script's own deb-src list failed"
}
# apt refuses an index it cannot verify; a warning here means it left one out.
if grep -E '^(W|E):' "$work/apt-update.log" >&2; then fail "apt-get update reported the above"; fi
(cd "$work/source" && apt-get "${apt_options[@]}" -q source --download-only "$package=$version") \
    >"$work/apt-source.log" 2>&1 || {
    cat "$work/apt-source.log" >&2
    if grep -q "Can not find version" "$work/apt-source.log"; then
        fail "Debian's archive no longer offers $package $version; pin the version it has now (apt-get source --print-uris $package) and check the build again"
    fi
    fail "apt-get source $package=$version failed"
}
extract_source "$work/source" "$work/ffmpeg"

echo "ffmpeg_win32: configuring"
# Built in the source tree, so that the source paths the libraries keep are relative.
(cd "$work/ffmpeg" && ./configure "${configure_options[@]}") >"$work/configure.log" 2>&1 || {
    tail -n 30 "$work/configure.log" >&2
    [ -f "$work/ffmpeg/ffbuild/config.log" ] && tail -n 30 "$work/ffmpeg/ffbuild/config.log" >&2
    fail "FFmpeg's configure failed"
}
grep -qx 'License: LGPL version 2.1 or later' "$work/configure.log" ||
    fail "configure did not settle on LGPL 2.1 or later: $(grep '^License:' "$work/configure.log")"
jobs=$(nproc)
echo "ffmpeg_win32: building with $jobs jobs"
make -C "$work/ffmpeg" -j"$jobs" >"$work/make.log" 2>&1 || { tail -n 40 "$work/make.log" >&2; fail "the build failed"; }
stage=$work/stage
make -C "$work/ffmpeg" install prefix="$stage" >"$work/install.log" 2>&1 || {
    tail -n 20 "$work/install.log" >&2; fail "make install failed"; }

# Only the DLLs, their import libraries and the headers. FFmpeg also installs the Visual C++
# import libraries (bin/*.lib), module definitions, pkg-config files naming a prefix that is
# not DEST, and its examples: none is needed here.
rm -rf "$stage/share" "$stage/lib/pkgconfig"
rm -f "$stage"/bin/*.lib "$stage"/lib/*.def
for lib in $libraries; do [ -f "$stage/bin/$lib" ] || fail "the build made no $lib"; done
[ "$(cd "$stage/bin" && ls)" = "$(printf '%s\n' $libraries | sort)" ] ||
    fail "the build made other DLLs than $libraries: $(cd "$stage/bin" && echo *)"
for lib in $libraries; do
    for import in $(i686-w64-mingw32-objdump -p "$stage/bin/$lib" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
        lower=$(tr 'A-Z' 'a-z' <<<"$import")
        case " $windows_dlls $libraries " in
            *" $lower "*) ;;
            *) fail "$lib imports $import, which is neither Windows' own nor one of $libraries" ;;
        esac
    done
done

mkdir -p "$stage/licence"
cp "$work/ffmpeg/COPYING.LGPLv2.1" "$work/ffmpeg/COPYING.LGPLv3" "$work/ffmpeg/LICENSE.md" "$stage/licence/"
cp "$work/ffmpeg/debian/copyright" "$stage/licence/debian-copyright"
cp -r "$work/source" "$stage/source"
{
    echo "FFmpeg's libraries avutil, avcodec and avformat for 32-bit Windows, as used by tambril-check."
    echo "Built by TAMBRIL's scripts/ffmpeg_win32.sh from Debian's source package:"
    echo
    upstream=${version#*:}
    echo "source package: $package $version (Debian 12 \"bookworm\"; FFmpeg ${upstream%-*} with Debian's revision ${upstream##*-})"
    echo "  $dsc  SHA-256 $dsc_sha256"
    sed -n '/^Checksums-Sha256:$/,/^[^ ]/ s/^ \([0-9a-f]\{64\}\) \([0-9]\+\) \(.*\)$/  \3  SHA-256 \1/p' "$work/source/$dsc"
    echo "  Debian's patches applied: $(grep -v '^#' "$work/ffmpeg/debian/patches/series" | tr '\n' ' ')"
    echo "licence: LGPL version 2.1 or later (licence/COPYING.LGPLv2.1; licence/LICENSE.md and"
    echo "  licence/debian-copyright name the licences of single files)"
    echo "compiler: $(i686-w64-mingw32-gcc --version | head -n 1)"
    echo "configure: ${configure_options[*]}"
} >"$stage/FFMPEG_SOURCE.txt"
printf '%s\n' "$stamp" >"$stage/build.stamp"

rm -rf "$dest"
mv "$stage" "$dest"
echo "ffmpeg_win32: FFmpeg $version built into $dest in $(($(date +%s) - started)) s:" \
    "$(cd "$dest/bin" && stat -c '%n %s' $libraries | tr '\n' ' ')"
