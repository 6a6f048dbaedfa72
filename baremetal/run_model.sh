#!/usr/bin/env bash
# Boots the bare-metal payload under bochs (full-system emulation, Debian's package) on one
# CPU model, with tambril_filter.dll, and judges what it reports: every call passed, no
# fault, and each operating-system state ran the row expected of it.
#
#   run_model.sh --model NAME --expect "STATE:ROW;..." --payload payload.bin --boot boot.bin
#                --cases cases.bin --dll FILE [--seconds N]
#
# TAMBRIL_BAREMETAL_DLL, when set, names the DLL instead of --dll (a release file, or a
# damaged copy that must fail). A fault's address is named by function when the unstripped
# copy, FILE.debug, lies beside the DLL. Bochs runs in a temporary folder and is ended by
# its pid after --seconds (default 150, or TAMBRIL_BAREMETAL_SECONDS): a run that hangs
# fails. TAMBRIL_BAREMETAL_KEEP=1 keeps that folder (disk, bochsrc, log) for a closer look.
set -uo pipefail

model='' expect='' payload='' boot='' cases='' dll='' seconds=${TAMBRIL_BAREMETAL_SECONDS:-150}
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || { echo "run_model: '$1' needs a value" >&2; exit 2; }
    case $1 in
        --model) model=$2 ;;
        --expect) expect=$2 ;;
        --payload) payload=$2 ;;
        --boot) boot=$2 ;;
        --cases) cases=$2 ;;
        --dll) dll=$2 ;;
        --seconds) seconds=$2 ;;
        *) echo "run_model: unknown argument '$1'" >&2; exit 2 ;;
    esac
    shift 2
done
dll=${TAMBRIL_BAREMETAL_DLL:-$dll}
for f in "$payload" "$boot" "$cases" "$dll"; do
    [ -f "$f" ] || { echo "run_model: no file '$f' (build the native and win32 trees: scripts/build.sh)" >&2; exit 2; }
done
command -v bochs >/dev/null || { echo "run_model: bochs is not installed (scripts/setup.sh installs it)" >&2; exit 2; }
bios=/usr/share/bochs/BIOS-bochs-latest vgabios=/usr/share/bochs/VGABIOS-lgpl-latest
[ -f "$vgabios" ] || vgabios=/usr/share/vgabios/vgabios.bin

work=$(mktemp -d "${TMPDIR:-/tmp}/tambril-baremetal.XXXXXX")
bochs_pid=''
cleanup() {
    [ -n "$bochs_pid" ] && kill -KILL "$bochs_pid" 2>/dev/null
    if [ -n "${TAMBRIL_BAREMETAL_KEEP:-}" ]; then echo "run_model: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# The disk (layout.h): boot sector, payload, run record, DLL, case file; whole cylinders
# of 16 heads and 63 sectors, as bochs wants a flat image.
cylinders=$(python3 - "$boot" "$payload" "$dll" "$cases" "$work/disk.img" <<'EOF'
import struct, sys
boot, payload, dll, cases = (open(p, 'rb').read() for p in sys.argv[1:5])
def sectors(data):
    return data + bytes(-len(data) % 512)
if len(boot) != 512 or len(payload) > 128 * 512:
    sys.exit('run_model: the boot sector must be 512 bytes and the payload at most 64 KiB')
fnv = 2166136261
for b in dll:
    fnv = ((fnv ^ b) * 16777619) & 0xFFFFFFFF
dll_sector = 130
cases_sector = dll_sector + len(sectors(dll)) // 512
record = b'TBMRUN2\0' + struct.pack('<5I', dll_sector, len(dll), fnv, cases_sector, len(cases))
disk = boot + payload + bytes(128 * 512 - len(payload)) + sectors(record) + sectors(dll) + sectors(cases)
cylinder = 16 * 63 * 512
disk += bytes(-len(disk) % cylinder)
open(sys.argv[5], 'wb').write(disk)
print(len(disk) // cylinder)
EOF
) || exit 2

cat > "$work/bochsrc" <<EOF
megs: 128
cpu: model=$model, reset_on_triple_fault=0
romimage: file=$bios
vgaromimage: file=$vgabios
ata0-master: type=disk, path=$work/disk.img, mode=flat, cylinders=$cylinders, heads=16, spt=63
boot: disk
port_e9_hack: enabled=1
display_library: term
clock: sync=none
speaker: enabled=0
log: $work/bochs.log
panic: action=fatal
error: action=report
EOF
echo c > "$work/commands"  # the built-in debugger waits at a prompt unless told to go on

echo "bochs $model: full-system emulation (instruction-exact; its times say nothing of speed)"
echo "dll: $dll"
started=$(date +%s)
# The text display opens a terminal of its own and needs a TERM it can look up, even where
# the test runs with none (CI); "dumb" is in every ncurses installation.
(cd "$work" && TERM=dumb exec bochs -q -f bochsrc -rc commands </dev/null >output 2>errors) &
bochs_pid=$!
timed_out=0
while kill -0 "$bochs_pid" 2>/dev/null; do
    if [ $(( $(date +%s) - started )) -ge "$seconds" ]; then
        kill -KILL "$bochs_pid" 2>/dev/null
        timed_out=1
        break
    fi
    sleep 0.2
done
wait "$bochs_pid" 2>/dev/null
bochs_pid=''
elapsed=$(( $(date +%s) - started ))

# What the payload said: the lines between its start and end marks.
report=$(sed -n '/^tambril-baremetal: start$/,/^tambril-baremetal: end$/p' "$work/output" | tr -d '\r')
echo "$report"

failures=()
starts=$(grep -c '^tambril-baremetal: start$' <<<"$report")
[ "$starts" -eq 1 ] || failures+=("the payload started $starts times (0: it never ran; more: the machine restarted)")
[ "$timed_out" -eq 0 ] || failures+=("no end after $seconds s: the run hung")
grep -q '^tambril-baremetal: end$' <<<"$report" || failures+=("the payload never reached its end")
grep -qE '^tambril-baremetal: [1-9][0-9]* passed, 0 failed$' <<<"$report" || failures+=("not every call passed")
if grep -q '^FAULT' <<<"$report"; then
    failures+=("a fault stopped the run")
    # Name the function: the unstripped DLL's symbols at the address it was linked for.
    symbols=$dll.debug
    offset=$(grep '^FAULT' <<<"$report" | grep -oE 'dll\+0x[0-9a-f]+' | head -n 1 | sed 's/dll+//')
    base=$(grep -oE 'linked for 0x[0-9a-f]+' <<<"$report" | sed 's/linked for //')
    if [ -n "$offset" ] && [ -n "$base" ] && [ -f "$symbols" ] && command -v i686-w64-mingw32-nm >/dev/null; then
        address=$(( base + offset )) name='' at=0
        while read -r value type symbol; do
            [[ $type == [tT] && $symbol != .* ]] || continue
            (( 16#$value <= address )) || break
            name=$symbol at=$(( 16#$value ))
        done < <(i686-w64-mingw32-nm -n "$symbols")
        [ -n "$name" ] && printf 'the fault lies in %s+0x%x (%s)\n' "$name" $(( address - at )) "$symbols"
    fi
fi

# Each state's row, in order, against what the test expects.
rows=$(sed -nE 's/^state ([^:]+): row ([a-z0-9]+) .*/\1:\2/p' <<<"$report" | tr '\n' ' ' | sed 's/ $//')
wanted=$(tr ';' ' ' <<<"$expect" | xargs)
[ "$rows" = "$wanted" ] || failures+=("rows by state: ran '$rows', expected '$wanted'")

if [ ${#failures[@]} -gt 0 ]; then
    printf 'FAIL: %s\n' "${failures[@]}"
    echo "--- the emulator's last log lines ($work/bochs.log):"
    tail -n 15 "$work/bochs.log" 2>/dev/null
    grep -v '^ALSA' "$work/errors" 2>/dev/null | tail -n 5
    echo "baremetal $model: FAIL after $elapsed s"
    exit 1
fi
echo "baremetal $model: PASS in $elapsed s ($rows)"
