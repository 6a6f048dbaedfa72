#!/usr/bin/env bash
# FFmpeg's Windows libraries under Wine against the native ffmpeg. The native ffmpeg makes a
# short clip (testsrc2, 10 frames, 320x180: not a whole number of macroblocks high) for each
# container and codec the libraries are built for; decode_frames.exe decodes each under Wine,
# and each of its frames must have the MD5 that `ffmpeg -f framemd5` gives the same frame,
# in the same order, none missing. It must also report the libraries as the version built
# (FFMPEG_DIR/build.stamp), each under LGPL 2.1 or later, configured with the configure line
# of the build and nothing GPL or non-free.
#   decode_test.sh WINE_RUN DECODE_FRAMES_EXE FFMPEG_DIR
set -uo pipefail
wine_run=$1 exe=$2 ffmpeg_dir=$3
passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v ffmpeg >/dev/null || { fail "the native ffmpeg is missing (scripts/setup.sh installs it)"; finish; }

# name, then the options that encode it. MPEG-1 and -2, MJPEG and 8-bit DNxHD are decoded
# with the simple inverse DCT on both sides (below): by default FFmpeg's 32-bit x86 build
# picks other DCT code for 8-bit samples than its 64-bit build, both within what the codecs
# allow, and their pixels differ by a little.
frames=10
clips=(
    "h264.mp4 -c:v libx264 -preset veryfast -pix_fmt yuv420p"
    "h264.ts -c:v libx264 -preset veryfast -pix_fmt yuv420p"
    "hevc_10bit.mkv -c:v libx265 -preset veryfast -pix_fmt yuv420p10le -x265-params log-level=error"
    "hevc.mp4 -c:v libx265 -preset veryfast -pix_fmt yuv420p -tag:v hvc1 -x265-params log-level=error"
    "vp9.webm -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 400k -pix_fmt yuv420p"
    "prores.mov -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le"
    "prores_4444.mov -c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le"
    "dnxhr_hqx.mov -c:v dnxhd -profile:v dnxhr_hqx -pix_fmt yuv422p10le"
    "utvideo.avi -c:v utvideo -pix_fmt yuv422p"
    "magicyuv.avi -c:v magicyuv -pix_fmt yuv444p"
    "huffyuv.avi -c:v huffyuv -pix_fmt yuv422p"
    "ffvhuff.mkv -c:v ffvhuff -pix_fmt yuv420p"
    "ffv1.mkv -c:v ffv1 -level 3 -slices 4 -pix_fmt yuv420p10le"
    "v210.mov -c:v v210"
    "rawvideo.avi -c:v rawvideo -pix_fmt bgr24"
    "raw.y4m -pix_fmt yuv420p"
)
simple_idct_clips=(
    "mpeg2.ts -c:v mpeg2video -q:v 4 -bf 2 -pix_fmt yuv420p"
    "mpeg2_422.mpg -f vob -c:v mpeg2video -q:v 4 -pix_fmt yuv422p"
    "mpeg1.mpg -f mpeg -c:v mpeg1video -q:v 4"
    "mpeg2.m2v -c:v mpeg2video -q:v 4 -pix_fmt yuv420p"
    "dnxhr.mxf -c:v dnxhd -profile:v dnxhr_sq -pix_fmt yuv422p"
    "mjpeg.avi -c:v mjpeg -q:v 3 -pix_fmt yuvj420p"
    "mjpeg_422.mov -c:v mjpeg -q:v 3 -pix_fmt yuvj422p"
)
make_clip() {  # name options...
    local name=$1
    shift
    ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=320x180:rate=25" -frames:v $frames "$@" \
        "$work/$name" 2>"$work/$name.log" || { fail "ffmpeg could not make $name: $(cat "$work/$name.log")"; return 1; }
}
# decode_clips IDCT ENTRY...: the Windows program and the native ffmpeg on the same clips.
decode_clips() {
    local idct=$1 entry name files=() native_idct=()
    shift
    [ "$idct" = default ] || native_idct=(-idct "$idct")
    for entry in "$@"; do
        name=${entry%% *}
        # shellcheck disable=SC2086
        make_clip $entry || continue
        files+=("$work/$name")
        ffmpeg -nostdin -v error "${native_idct[@]}" -i "$work/$name" -map 0:v:0 -fps_mode passthrough \
            -c:v rawvideo -f framemd5 "$work/$name.framemd5" 2>"$work/$name.log" ||
            { fail "the native ffmpeg could not decode $name: $(cat "$work/$name.log")"; continue; }
    done
    [ ${#files[@]} -gt 0 ] || return
    local out=$work/decode_$idct.out
    local options=()
    [ "$idct" = default ] || options=(--idct "$idct")
    "$wine_run" "$exe" "${options[@]}" "${files[@]}" >"$out.crlf" 2>"$work/decode_$idct.err"
    local status=$?
    tr -d '\r' <"$out.crlf" >"$out"
    [ "$status" -eq 0 ] || fail "decode_frames.exe ${options[*]} exited with $status: $(tr -d '\r' <"$work/decode_$idct.err")"
    for file in "${files[@]}"; do
        name=${file##*/}
        # The frames' MD5s, one a line: of the Windows program, then of ffmpeg.
        awk -v file="$file" '$1 == "file" { mine = ($2 == file) } mine && $1 == "frame" { print $5 }' "$out" >"$file.win"
        grep -v '^#' "$file.framemd5" | awk -F', *' '{ print $NF }' >"$file.native"
        local count native
        count=$(awk -v file="$file" '$1 == "file" { mine = ($2 == file) } mine && $1 == "frames" { print $2 }' "$out")
        native=$(wc -l <"$file.native")
        if [ "$native" -ne $frames ]; then
            fail "$name: the native ffmpeg decoded $native frames, not the $frames made"
        elif [ "$count" != "$native" ] || [ "$(wc -l <"$file.win")" -ne "$native" ]; then
            fail "$name: decode_frames.exe decoded ${count:-no} frames to the end, ffmpeg $native"
        elif ! cmp -s "$file.win" "$file.native"; then
            fail "$name: frames differ from ffmpeg's: $(diff "$file.win" "$file.native" | head -n 4 | tr '\n' ' ')"
        else
            echo "ok: $name: $count frames ($(awk -v file="$file" '$1 == "file" { mine = ($2 == file) } mine && $1 == "frame" { print $3 " " $4; exit }' "$out")) as ffmpeg decodes them"
            pass
        fi
    done
}
decode_clips default "${clips[@]}"
decode_clips simple "${simple_idct_clips[@]}"

# What the libraries say of themselves, from the first run.
out=$work/decode_default.out
stamp=$ffmpeg_dir/build.stamp
[ -f "$stamp" ] || { fail "$stamp is missing"; finish; }
version=$(sed -n 's/^source: ffmpeg=//p' "$stamp")  # 7:5.1.9-0+deb12u1
version=${version#*:}                                # as FFmpeg names itself: 5.1.9-0+deb12u1
line=$(sed -n 's/^version //p' "$out")
[ "$line" = "$version" ] && pass || fail "the libraries say they are version '$line', the build was of $version"
for library in avutil avcodec avformat; do
    line=$(sed -n "s/^licence $library //p" "$out")
    [ "$line" = "LGPL version 2.1 or later" ] && pass || fail "$library's licence is '$line', not LGPL version 2.1 or later"
done
line=$(sed -n 's/^configuration //p' "$out")
if grep -qiE 'gpl|nonfree' <<<"$line"; then
    fail "avcodec_configuration() names GPL or non-free code: $line"
elif [ "$(tr -d "'" <<<"$line")" != "$(sed -n 's/^configure: //p' "$stamp")" ]; then
    # configure quotes option values with commas; the stamp has the line as given.
    fail "avcodec_configuration() is not the configure line of the build: $line"
else
    pass
fi
finish
