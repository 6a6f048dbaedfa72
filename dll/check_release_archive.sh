#!/usr/bin/env bash
# The release archive holds exactly the DLL, the README and the licence, and its DLL is
# the one just built.  usage: check_release_archive.sh <zip> <dll>
set -euo pipefail
zip=$1 dll=$2
listing=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
if [ "$listing" != "LICENSE README.md tambril_filter.dll " ]; then
    echo "FAIL: $zip holds: $listing"
    exit 1
fi
if ! unzip -p "$zip" tambril_filter.dll | cmp -s - "$dll"; then
    echo "FAIL: the DLL in $zip is not the one built"
    exit 1
fi
echo "$zip: $listing"
