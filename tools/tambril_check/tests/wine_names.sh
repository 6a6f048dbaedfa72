#!/usr/bin/env bash
# The Windows tambril-check under Wine with names in any script, whatever the ANSI code page:
# a Y4M file named in Japanese and one named with characters outside code page 932 (Latin
# with diaeresis, Hangul, Devanagari, one outside the BMP) open and are checked; every output
# named so (in a folder named so) is written, replaces an earlier file whole, and after a cut
# input stays as the other outputs do; the summary names the input in UTF-8; the input is
# refused as an output, as are two outputs whose names differ only in case; a missing file
# is named as given; and on a console (a pseudo-terminal, where Wine makes one) the messages
# show the names. All of it with Wine's default code page and again in a Japanese locale
# (code page 932) when one can be made here, where the page and the summary lines are in
# Japanese (wine_language.sh tests the language itself).
# Usage: wine_names.sh WINE_RUN TAMBRIL_CHECK_EXE SAMPLES_DIR
set -uo pipefail
wine_run=$1 exe=$2 samples=$3
sample=$samples/pushed_testsrc_160x90.y4m
expected=$samples/pushed_testsrc_160x90.csv
failures=0 label= place=
verdict_shown=FAIL checked_in='(rawvideoinyuv4mpegpipe):'  # as the locale's language says them
fail() { echo "FAIL: [$label] $*" >&2; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$work/empty"
mkdir "$work/locales"

# Whether a file is UTF-8 that holds `text`.
utf8_holds() {
    python3 -c 'import sys; t = open(sys.argv[1], encoding="utf-8").read(); sys.exit(0 if sys.argv[2] in t else 1)' "$1" "$2" 2>/dev/null
}

# What a program showed on a pseudo-terminal, run by a script of its own (so that the names
# are in no command line the typescript repeats), without the terminal's control sequences,
# spaces and line ends (the terminal wraps long lines).
on_terminal() {
    local runner=$work/on_terminal.sh
    { echo '#!/bin/sh'; printf 'exec'; printf ' %q' "$@"; echo; } > "$runner"
    chmod +x "$runner"
    script -qec "$runner" "$work/typescript" > "$work/terminal.out" 2>&1 < "$work/empty"
    sed '1d;/^Script done on/d' "$work/typescript" | perl -pe 's/\e\[[?0-9;]*[a-zA-Z]//g; s/\e[()][0-9A-Za-z]//g' | tr -d ' \r\n'
}

check_names() {
    local dir=$work/$place
    mkdir "$dir"
    local base
    for base in "クリップ" "clip_ünï_한글_हिन्दी_😀"; do
        local in="$dir/$base.y4m" out="$dir/出力_$base" what="$base"
        cp "$sample" "$in"
        mkdir "$out"
        local report="$out/報告_$base.csv" summary="$out/要約_$base.json" page="$out/頁_$base.html"
        local plot="$out/図_$base.svg" pictures="$out/絵_${base}_%d.png"
        for f in "$report" "$summary" "$page" "$plot" "$out/絵_${base}_0.png"; do echo PREV > "$f"; done

        "$wine_run" "$exe" "$in" -q --report "$report" --summary "$summary" --html "$page" --plot "$plot" \
            --png "$pictures" --frames 0,9 --no-caption > "$work/stdout" 2> "$work/stderr"
        local status=$?
        [ "$status" -eq 1 ] || fail "$what: exit $status, expected 1: $(cat "$work/stderr")"
        tr -d '\r' < "$report" 2>/dev/null | cmp -s - "$expected" || fail "$what: the report is not the sample's"
        python3 - "$summary" "$in" <<'EOF' || fail "$what: the summary: $(head -c 300 "$summary")"
import json, sys
try:
    with open(sys.argv[1], encoding="utf-8") as f:
        s = json.load(f)
except ValueError as e:  # not UTF-8, or not JSON
    sys.exit(f"not UTF-8 JSON: {e}")
if s["input"]["name"] != sys.argv[2]:
    sys.exit(f"names the input {s['input']['name']!r}")
if s["frames"] != 10:
    sys.exit(f"{s['frames']} frames")
EOF
        grep -qF "id=\"verdict\">$verdict_shown<" "$page" 2>/dev/null && utf8_holds "$page" "$in" ||
            fail "$what: the page: $(head -c 300 "$page")"
        grep -q '<svg' "$plot" 2>/dev/null || fail "$what: the plot: $(head -c 100 "$plot")"
        local n
        for n in 0 9; do
            local picture="$out/絵_${base}_$n.png"
            ffmpeg -v error -nostdin -y -i "$picture" -f rawvideo -pix_fmt rgb24 "$work/frame.rgb" 2> "$work/ffmpeg" &&
                [ "$(stat -c %s "$work/frame.rgb")" = 43200 ] ||
                fail "$what: picture $n does not decode at 160x90: $(cat "$work/ffmpeg")"
        done
        [ -z "$(ls -A "$out" | grep tambril)" ] || fail "$what: temporaries left: $(ls -A "$out")"

        # The input is no output, by this name either; it stays as it is.
        "$wine_run" "$exe" "$in" -q --report "$in" 2> "$work/stderr"
        status=$?
        [ "$status" -eq 2 ] && grep -qF -- "--report $in is the input" "$work/stderr" && cmp -s "$in" "$sample" ||
            fail "$what: --report over the input: exit $status, $(cat "$work/stderr")"

        # A cut input: the report of what was checked replaces the earlier one, the clip view
        # named so stays as it was, and nothing is left beside them.
        local cut="$dir/切_$base.y4m" view="$out/映像_$base.y4m"
        head -c 30000 "$sample" > "$cut"
        echo PREV > "$view"
        "$wine_run" "$exe" "$cut" -q --report "$report" --output "$view" 2> "$work/stderr"
        status=$?
        [ "$status" -eq 2 ] && [ "$(grep -c . "$report")" -eq 3 ] && tail -n 1 "$report" | grep -q '^# INCOMPLETE: ' &&
            [ "$(cat "$view")" = PREV ] && [ -z "$(ls -A "$out" | grep tambril)" ] ||
            fail "$what: cut input: exit $status, $(cat "$work/stderr"), $(ls -A "$out")"

        # A missing file is named as it was given.
        "$wine_run" "$exe" "$dir/ない_$base.y4m" -q 2> "$work/stderr"
        status=$?
        [ "$status" -eq 2 ] && grep -qF "tambril-check: $dir/ない_$base.y4m: cannot open" "$work/stderr" ||
            fail "$what: a missing file: exit $status, $(cat "$work/stderr")"
    done

    # Names that differ only in the case of a letter outside ASCII name one file on Windows.
    "$wine_run" "$exe" "$dir/クリップ.y4m" -q --report "$dir/Ünï.csv" --summary "$dir/ünï.csv" 2> "$work/stderr"
    local status=$?
    [ "$status" -eq 2 ] && grep -qF "are the same file" "$work/stderr" && [ ! -e "$dir/Ünï.csv" ] && [ ! -e "$dir/ünï.csv" ] ||
        fail "two outputs named alike but for the case of Ü: exit $status, $(cat "$work/stderr")"

    # On a console. Wine's console shows a character outside the BMP as its two halves, so
    # these names keep to the BMP.
    if [ -n "$(command -v script)" ]; then
        local shown="$dir/画面_ünï_한글.y4m"
        cp "$sample" "$shown"
        local seen
        seen=$(on_terminal "$wine_run" "$exe" "$dir/ない_ünï_한글.y4m")
        grep -qF "tambril-check:$dir/ない_ünï_한글.y4m:cannotopen" <<<"$seen" ||
            fail "a missing file, on a console: $(head -c 400 <<<"$seen")"
        seen=$(on_terminal "$wine_run" "$exe" "$shown" --no-report)
        grep -qF "tambril-check:$shown$checked_in" <<<"$seen" ||
            fail "the summary lines, on a console: $(tail -c 400 <<<"$seen")"
        # A report shown on the console: its summary record names the input.
        seen=$(on_terminal "$wine_run" "$exe" "$shown" -q --format jsonl --report -)
        grep -qF "\"input\":{\"name\":\"$shown\"" <<<"$seen" ||
            fail "the report, on a console: $(tail -c 600 <<<"$seen")"
    else
        echo "note: no script(1) here for a pseudo-terminal; the console is not tried"
    fi
}

label="Wine's default code page" place=default
check_names

# A Japanese locale of our own (LOCPATH), where the system has none: Wine then takes code
# page 932 as the ANSI code page.
label="ja_JP.UTF-8, code page 932" place=ja
if [ -n "$(command -v localedef)" ] && localedef -i ja_JP -f UTF-8 "$work/locales/ja_JP.UTF-8" > "$work/localedef" 2>&1 ||
    [ -d "$work/locales/ja_JP.UTF-8" ]; then
    (
        # This shell cannot take the locale itself (it was not there when it started): its warning is no fault.
        { export LOCPATH=$work/locales LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8; } 2> "$work/setlocale"
        verdict_shown=不合格 checked_in='（yuv4mpegpipeのrawvideo）:'
        check_names
        exit $((failures == 0 ? 0 : 1))
    ) || failures=$((failures + 1))
else
    echo "note: no Japanese locale can be made here ($(head -c 200 "$work/localedef")); tried with the default code page alone"
fi

echo "$((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
exit $((failures == 0 ? 0 : 1))
