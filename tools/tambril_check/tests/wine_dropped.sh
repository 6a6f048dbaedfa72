#!/usr/bin/env bash
# A video dropped on the Windows tambril-check.exe, under Wine, with a real console window
# on an Xvfb display of the test's own: drop_driver.exe starts the program as Explorer does
# (a console of its own) and reads what its window shows. Dropped, the program checks the
# file, writes NAME.tambril.html beside it (replacing only its own earlier page), says the
# verdict in plain words (in Japanese where the user's language is), hands the page to the
# browser (here a stand-in xdg-open that notes what it was given: Wine's browser launcher
# calls it) and waits for a key. Sharing a console, as from a command prompt, it is the
# ordinary command line: no page, no wait. Given the release archive, the program is the one
# unpacked from it, alone in a folder as a user has it.
# Usage: wine_dropped.sh WINE_RUN TAMBRIL_CHECK_EXE DROP_DRIVER_EXE [RELEASE_ZIP]
set -uo pipefail
wine_run=$1 exe=$2 driver=$3 zip=${4:-}
failures=0 checked=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
work=$(mktemp -d)
xvfb=
cleanup() {
    [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }
    rm -rf "$work"
}
trap cleanup EXIT
command -v Xvfb > "$work/which" || { echo "FAIL: no Xvfb: run scripts/setup.sh" >&2; exit 1; }
if [ -n "$zip" ]; then
    unzip -q "$zip" -d "$work/unpacked" || { echo "FAIL: cannot unpack $zip" >&2; exit 1; }
    exe=$work/unpacked/tambril-check.exe
fi

# The display: the first free one, which Xvfb names once it is up.
exec 3> "$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 > "$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")

mkdir -p "$work/bin" "$work/clips"
cat > "$work/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >> "$work/opened"
EOF
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH

# The user's default browser for pages: Wine's launcher, in the 32-bit view of the registry
# as well (the prefix is made without Wine's HTML engine, which registers it there).
"$wine_run" reg add 'HKCR\.html' /ve /d htmlfile /f /reg:32 > "$work/reg" 2>&1 &&
    "$wine_run" reg add 'HKCR\htmlfile\shell\open\command' /ve /d '"C:\windows\system32\winebrowser.exe" "%1"' \
        /f /reg:32 >> "$work/reg" 2>&1 || { echo "FAIL: cannot make the browser the pages' program: $(cat "$work/reg")" >&2; exit 1; }

windows() { printf 'Z:%s' "${1//\//\\}"; }
source=(-f lavfi -i "testsrc2=size=192x108:rate=25:duration=0.48")
ffmpeg -v error -nostdin -y "${source[@]}" -vf eq=saturation=1.8 -c:v libx264 -preset veryfast -pix_fmt yuv420p \
    "$work/clips/夕暮れの街角.mp4" &&
    ffmpeg -v error -nostdin -y -f lavfi -i "color=c=gray:size=192x108:rate=25:duration=0.4" -c:v libx264 \
        -preset veryfast -pix_fmt yuv420p "$work/clips/grey clip.mp4" ||
    { echo "FAIL: ffmpeg cannot make the clips" >&2; exit 1; }
printf 'shot list\n' > "$work/clips/notes.txt"

# drop LABEL EXPECTED_STATUS FILE...: the files dropped on the program (none: it is opened
# alone); its window's text lands in $work/screen.
drop() {
    local label=$1 expected=$2
    shift 2
    local files=()
    for f in "$@"; do files+=("$(windows "$f")"); done
    rm -f "$work/screen" "$work/opened"
    "$wine_run" "$driver" own "$(windows "$work/screen")" "$prompt" tambril-check "$(windows "$exe")" "${files[@]}" \
        > "$work/driver.out" 2>&1
    local status=$?
    # Rows joined and blanks left out: a line wraps at the window's width, at a blank or not.
    tr -d ' \r\n' < "$work/screen" > "$work/seen" 2> "$work/no-screen"
    [ "$status" -eq "$expected" ] ||
        fail "$label: exit $status, expected $expected: $(cat "$work/driver.out") $(cat "$work/seen")"
}
# shows LABEL TEXT...: the window showed each text.
shows() {
    local label=$1
    shift
    for text in "$@"; do
        grep -qF -- "${text// /}" "$work/seen" || fail "$label: the window does not show \"$text\": $(cat "$work/seen")"
    done
}
# opened LABEL PAGE: the browser was given the page, as a file: address.
opened() {
    for _ in $(seq 50); do [ -s "$work/opened" ] && break; sleep 0.1; done  # the launcher runs apart
    python3 - "$work/opened" "$2" <<'PY' || fail "$1: the browser was not given $2: $(cat "$work/opened" 2>&1)"
import sys, urllib.parse
given = [l.strip() for l in open(sys.argv[1], encoding="utf-8") if l.strip()]
sys.exit(0 if any(urllib.parse.unquote(g) == "file://" + sys.argv[2] for g in given) else 1)
PY
}

prompt="Press any key to close this window."
video=$work/clips/夕暮れの街角.mp4 page=$work/clips/夕暮れの街角.mp4.tambril.html

# Out of range, named in Japanese: the page beside it, the verdict, the browser.
drop "a failing clip" 1 "$video"
shows "a failing clip" "FAIL: 12 of the 12 frames have pixels that would clip" "The report page: $(windows "$page")"
if [ -f "$page" ]; then
    python3 - "$page" "$(windows "$video")" <<'PY' || fail "the page does not name the video as it is"
import html, re, sys
page = open(sys.argv[1], encoding="utf-8").read()
heading = html.unescape(re.sub(r"<[^>]+>", "", re.search(r"<h1>(.*?)</h1>", page, re.S).group(1)))
sys.exit(0 if heading.endswith(sys.argv[2]) and 'id="frames-failing">12<' in page else 1)
PY
    opened "a failing clip" "$page"
else
    fail "a failing clip: no page beside it: $(ls "$work/clips")"
fi
checked=$((checked + 1))

# Dropped again: its own earlier page is replaced.
printf '<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n<meta name="generator" content="tambril-check">\nold\n' > "$page"
drop "dropped again" 1 "$video"
grep -q 'id="frames-failing">12<' "$page" || fail "dropped again: its earlier page was not replaced"
opened "dropped again" "$page"
checked=$((checked + 1))

# A file of another's at that name stays, and nothing is checked.
printf 'my own notes\n' > "$page"
drop "another file at the page's name" 2 "$video"
shows "another file at the page's name" "is there already and is not a page this program wrote" "$prompt"
[ "$(cat "$page")" = "my own notes" ] || fail "another file at the page's name: it was changed"
[ ! -s "$work/opened" ] || fail "another file at the page's name: the browser was started"
rm -f "$page"
checked=$((checked + 1))

# In range: PASS; a name with a space.
drop "a clip in range" 0 "$work/clips/grey clip.mp4"
shows "a clip in range" "PASS: no pixel of the 10 frames would clip"
[ -f "$work/clips/grey clip.mp4.tambril.html" ] || fail "a clip in range: no page beside it"
checked=$((checked + 1))

# No video, several files, none: told so, no page, still waiting for the key.
drop "not a video" 2 "$work/clips/notes.txt"
shows "not a video" "notes.txt: neither a YUV4MPEG2 stream nor a video file" "NOT CHECKED" "$prompt"
[ ! -e "$work/clips/notes.txt.tambril.html" ] || fail "not a video: a page was left"
drop "opened alone" 2
shows "opened alone" "Drop a video file on tambril-check.exe" "tambril-check --help"
checked=$((checked + 2))

# A folder dropped: a batch into NAME.tambril beside it, its index opened; run again, the
# same folder is its own to write. Several files: into tambril-check in their folder.
mkdir -p "$work/batch/day 1"
cp "$video" "$work/batch/day 1/"
cp "$work/clips/grey clip.mp4" "$work/batch/"
drop "a folder" 1 "$work/batch"
index=$work/batch.tambril/index.html
shows "a folder" "FAIL: some files have frames that would clip" "The list of every file: $(windows "$index")"
python3 - "$work/batch.tambril/index.json" <<'PY' || fail "a folder: its index does not list the two clips with their verdicts"
import json, sys
files = json.load(open(sys.argv[1], encoding="utf-8"))["files"]
found = sorted((f["relative"], f["verdict"]) for f in files)
sys.exit(0 if found == [("day 1/夕暮れの街角.mp4", "fail"), ("grey clip.mp4", "pass")] else 1)
PY
opened "a folder" "$index"
drop "a folder again" 1 "$work/batch"
shows "a folder again" "FAIL: some files have frames that would clip"
drop "two files" 2 "$video" "$work/clips/notes.txt"
shows "two files" "NOT ALL CHECKED" "The list of every file: $(windows "$work/clips/tambril-check/index.html")"
mkdir -p "$work/other.tambril"
printf 'mine\n' > "$work/other.tambril/keep.txt"
mkdir -p "$work/other"
drop "a folder whose results folder is another's" 2 "$work/other"
shows "a folder whose results folder is another's" "holds files this program did not write"
[ "$(ls "$work/other.tambril")" = keep.txt ] || fail "a folder whose results folder is another's: it was written into"
checked=$((checked + 4))

# Without a key the window stays.
rm -f "$page"
"$wine_run" "$driver" own-nokey "$(windows "$work/screen")" "$prompt" tambril-check "$(windows "$exe")" \
    "$(windows "$video")" > "$work/driver.out" 2>&1 || fail "no key: $(cat "$work/driver.out")"
checked=$((checked + 1))

# From a command prompt (a console shared with it): the ordinary command line.
rm -f "$page"
"$wine_run" "$driver" shared "$(windows "$work/shared.err")" "$(windows "$exe")" --no-report "$(windows "$video")" \
    > "$work/driver.out" 2>&1
status=$?
[ "$status" -eq 1 ] ||
    fail "a shared console: exit $status, expected 1 and no wait: $(cat "$work/driver.out" "$work/shared.err")"
[ ! -e "$page" ] || fail "a shared console: it wrote the page of a dropped file"
checked=$((checked + 1))

# A Japanese user: the same in Japanese. Wine takes the user's language from the locale, a
# locale of our own (LOCPATH) where the system has none; this shell cannot take it itself
# (it was not there when it started), and its warning is no fault.
mkdir -p "$work/locales"
if localedef -i ja_JP -f UTF-8 "$work/locales/ja_JP.UTF-8" > "$work/localedef" 2>&1 || [ -d "$work/locales/ja_JP.UTF-8" ]; then
    prompt="何かキーを押すと、このウィンドウを閉じます。"
    (
        { export LOCPATH=$work/locales LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8; } 2> "$work/setlocale"
        drop "in Japanese" 1 "$video"
        shows "in Japanese" "不合格: 12 フレームのうち 12 フレームに" "レポートのページ: $(windows "$page")"
        grep -q '<html lang="ja">' "$page" || fail "in Japanese: the page is not in Japanese"
        exit $((failures == 0 ? 0 : 1))
    ) || failures=$((failures + 1))
    checked=$((checked + 1))
else
    echo "note: no Japanese locale can be made here ($(head -c 200 "$work/localedef")); the Japanese texts are not tried"
fi

echo "$checked passed, $failures failed"
[ "$failures" -eq 0 ]
