#!/usr/bin/env bash
# The main job on the bundled sample: sets up what is missing, builds tambril_filter.dll,
# and has the stand-in host load it with the Windows loader and filter the sample frame.
# Pictures of the frame before and after go to out/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"

out="$root/out"
mkdir -p "$out"
export WINEPREFIX="$root/build/win32/wineprefix"
echo
echo "== tambril_filter.dll in the stand-in host, on samples/outdoor_scene.frame"
# Wine sees the Linux file system as drive Z:, so Linux paths work as they are.
"$root/scripts/wine_run.sh" "$root/build/win32/bin/standin_host.exe" run \
    "$root/build/win32/bin/tambril_filter.dll" "$root/samples/outdoor_scene.frame" "$out"

echo
echo "== tambril-check on samples/pushed_testsrc_160x90.y4m (a clip pushed brighter frame by frame)"
# Delivery rule for the sample: at most 5% of a frame's pixels may clip. The sample breaks it
# from frame 2 on, so the checker answers 1 (some frames fail); 2 would be an error.
status=0
"$root/build/native/bin/tambril-check" "$root/samples/pushed_testsrc_160x90.y4m" --max-share 5 \
    --report "$out/check_report.csv" --png "$out/check_%02d.png" --frames 2 --worst 1 \
    --html "$out/check_report.html" --plot "$out/check_timeline.svg" || status=$?
[ "$status" -le 1 ] || exit "$status"
echo "wrote $out/check_report.csv, $out/check_report.html, $out/check_timeline.svg,"
echo "      $out/check_02.png and $out/check_09.png (the worst frame)"
echo "first lines of the report:"
head -n 4 "$out/check_report.csv"

# The page as a browser shows it: headless Chromium takes a screenshot.
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run --window-size=1100,1900 \
    --screenshot="$out/check_report_screenshot.png" "file://$out/check_report.html" >/dev/null 2>&1 ||
    { echo "demo: the browser could not take the screenshot" >&2; exit 2; }
echo "wrote $out/check_report_screenshot.png (the page in a browser)"
