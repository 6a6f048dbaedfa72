#!/usr/bin/env bash
# The Windows tambril-check under Wine speaks the user's language: started in a Japanese
# locale (which Wine turns into a Japanese display language for the user), it writes the
# page, the plot and the summary lines on standard error in Japanese, and in English with
# --lang en; in an English locale it writes English, and Japanese with --lang ja. The CSV and
# JSON Lines reports and the JSON summary are the same bytes in all four runs but for the
# time taken, and the CSV is the sample's. The Japanese locale is made here (localedef into
# a folder of the test's, LOCPATH), as wine_names.sh does; where it cannot be, only the
# English locale's two runs are tried.
# Usage: wine_language.sh WINE_RUN TAMBRIL_CHECK_EXE SAMPLES_DIR
set -uo pipefail
wine_run=$1 exe=$2 samples=$3
sample=$samples/pushed_testsrc_160x90.y4m
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/locales"

# One run in the locale given (variables for env) with the arguments after --, its outputs in
# $work/NAME; then a run for the JSON Lines report.
run() {
    local name=$1 out=$work/$1
    shift
    local locale=()
    while [ "$1" != -- ]; do locale+=("$1"); shift; done
    shift
    mkdir "$out"
    env -u LC_ALL -u LC_MESSAGES -u LANG -u LANGUAGE "${locale[@]}" "$wine_run" "$exe" "$sample" \
        --report "$out/r.csv" --summary "$out/s.json" --html "$out/p.html" --plot "$out/t.svg" "$@" \
        > "$out/stdout" 2> "$out/stderr"
    local status=$?
    [ "$status" -eq 1 ] || fail "$name: exit $status, expected 1: $(cat "$out/stderr")"
    env -u LC_ALL -u LC_MESSAGES -u LANG -u LANGUAGE "${locale[@]}" "$wine_run" "$exe" "$sample" -q \
        --format jsonl --report "$out/r.jsonl" "$@" 2> /dev/null
}

# What a run wrote for people, in the language named.
expect_language() {
    local name=$1 language=$2 out=$work/$1
    local html verdict aria checked
    if [ "$language" = ja ]; then
        html='<html lang="ja">' verdict='id="verdict">不合格<' aria='aria-label="フレームごとの範囲外の画素の割合"'
        checked='フレームを検査、'
    else
        html='<html lang="en">' verdict='id="verdict">FAIL<' aria='aria-label="share of pixels out of range per frame"'
        checked=' frames checked, '
    fi
    grep -qF "$html" "$out/p.html" 2>/dev/null && grep -qF "$verdict" "$out/p.html" && grep -qF "$aria" "$out/p.html" ||
        fail "$name: the page is not in $language: $(head -c 300 "$out/p.html" 2>/dev/null)"
    grep -qF "$aria" "$out/t.svg" 2>/dev/null && grep -qF 'data-series="R below"' "$out/t.svg" ||
        fail "$name: the plot is not in $language: $(head -c 300 "$out/t.svg" 2>/dev/null)"
    [ "$(grep -c '^tambril-check: ' "$out/stderr")" -eq 2 ] && grep -qF -- "$checked" "$out/stderr" ||
        fail "$name: standard error is not in $language: $(cat "$out/stderr")"
}

# The reports of a run against the first English run's: the same bytes, but for the time.
expect_same_reports() {
    local name=$1 kind
    for kind in r.csv r.jsonl s.json; do
        cmp -s <(sed 's/"elapsed_seconds":[0-9.]*/"elapsed_seconds":T/' "$work/$name/$kind" 2>/dev/null) \
            <(sed 's/"elapsed_seconds":[0-9.]*/"elapsed_seconds":T/' "$work/en/$kind") ||
            fail "$name: $kind differs from the English run's"
    done
}

run en LANG=C.UTF-8 --
expect_language en en
tr -d '\r' < "$work/en/r.csv" | cmp -s - "$samples/pushed_testsrc_160x90.csv" ||
    fail "the report is not pushed_testsrc_160x90.csv"
run en_asked_ja LANG=C.UTF-8 -- --lang ja
expect_language en_asked_ja ja
expect_same_reports en_asked_ja

# Wine takes the display language from the locale it starts in; the locale must exist.
if [ -n "$(command -v localedef)" ] && localedef -i ja_JP -f UTF-8 "$work/locales/ja_JP.UTF-8" > "$work/localedef" 2>&1 ||
    [ -d "$work/locales/ja_JP.UTF-8" ]; then
    run ja "LOCPATH=$work/locales" LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8 --
    expect_language ja ja
    expect_same_reports ja
    run ja_asked_en "LOCPATH=$work/locales" LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8 -- --lang en
    expect_language ja_asked_en en
    expect_same_reports ja_asked_en
    # The page and plot asked for in English are those of the English locale, byte for byte.
    cmp -s "$work/ja_asked_en/t.svg" "$work/en/t.svg" || fail "--lang en in the Japanese locale: another plot"
else
    echo "note: no Japanese locale can be made here ($(head -c 200 "$work/localedef")); tried in English alone"
fi

echo "$((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
exit $((failures == 0 ? 0 : 1))
