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
