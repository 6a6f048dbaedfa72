#!/usr/bin/env bash
# The layer check (layers.cmake) passes the tree as it is and stops on an include against
# the direction: check/ including report/, and anything including cli/.
# usage: layers_test.sh CMAKE TOOL_FOLDER
set -euo pipefail
cmake=$1 root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" -DROOT="$root" -DSTAMP="$work/stamp" -P "$root/layers.cmake"
[ -f "$work/stamp" ] || { echo "the tree as it is: no stamp written"; exit 1; }

# Each case: a file of a layer and the include it gains; the check must name both.
while read -r file include; do
    rm -rf "$work/tree" "$work/stamp"
    mkdir "$work/tree"
    cp -r "$root"/base "$root"/input "$root"/check "$root"/render "$root"/files "$root"/report "$root"/run "$root"/batch "$root"/cli \
        "$root/layers.cmake" "$work/tree/"
    printf '#include "tools/tambril_check/%s"\n' "$include" >> "$work/tree/$file"
    if "$cmake" -DROOT="$work/tree" -DSTAMP="$work/stamp" -P "$work/tree/layers.cmake" > "$work/out" 2>&1; then
        echo "$file including $include: not refused"; exit 1
    fi
    grep -q "$file: #include \"tools/tambril_check/$include\"" "$work/out" || { cat "$work/out"; exit 1; }
    [ ! -f "$work/stamp" ] || { echo "$file including $include: stamp written"; exit 1; }
done <<'CASES'
check/frame_check.cpp report/report.h
check/timeline.h render/caption.h
report/report.cpp cli/options.h
input/y4m.cpp check/frame_check.h
files/output_files.h report/png_output.h
render/caption.cpp files/output_files.h
batch/batch.cpp cli/options.h
run/check_run.cpp batch/batch.h
CASES
echo "layers: the tree passes, and each include against the direction is refused"
