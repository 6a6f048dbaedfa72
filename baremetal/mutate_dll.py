#!/usr/bin/env python3
"""Writes a copy of tambril_filter.dll with one instruction changed, for showing that the
bare-metal suite notices it.

usage: mutate_dll.py KIND DLL SYMBOLS OUT

  avx512-add16  the first add of words on zmm registers in the code reached from
                ClipRowAvx512 becomes a subtract (one of the first look's)
  avx512-add32  the same for the first add of dwords (one of the exact decision's)
  avx2-add16    the same for VEX adds on ymm registers, from ClipRowAvx2
  avx2-add32
  no-avx512     DetectCpuFeatures compares the AVX-512 bits with a value no CPU reports: the
                AVX2 row runs where the AVX-512 row should
  avx512-ud2    the avx512-add16 instruction becomes UD2, an invalid opcode
  hang          ProcessFrame's first instruction jumps to itself

SYMBOLS is the unstripped copy of the same link (DLL.debug): it names the functions the
stripped file's addresses belong to. Prints what it changed.
"""
import re
import subprocess
import sys

OBJDUMP, NM = 'i686-w64-mingw32-objdump', 'i686-w64-mingw32-nm'
SUBTRACT = {0xFE: 0xFA, 0xFD: 0xF9}  # vpaddd -> vpsubd, vpaddw -> vpsubw


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def instructions(dll):
    """(address, bytes, text) of every instruction of the file's code."""
    out = []
    for line in run(OBJDUMP, '-d', '-w', dll).splitlines():
        m = re.match(r'\s*([0-9a-f]+):\s+((?:[0-9a-f]{2} )+)\s*(.*)', line)
        if m:
            out.append((int(m.group(1), 16), bytes.fromhex(m.group(2)), m.group(3).strip()))
    return out


def functions(symbols):
    """Sorted (start, name) of the code symbols."""
    found = {}
    for line in run(NM, '-n', symbols).splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in 'tT' and not parts[2].startswith('.text'):
            found.setdefault(int(parts[0], 16), parts[2])
    return sorted(found.items())


def text_section(dll):
    for line in run(OBJDUMP, '-h', dll).splitlines():
        parts = line.split()
        if len(parts) >= 6 and parts[1] == '.text':
            return int(parts[3], 16), int(parts[5], 16)  # VMA, file offset
    sys.exit('mutate_dll: no .text section')


def reachable(code, starts, entry_name):
    """Addresses of the instructions in the functions that entry_name reaches by direct calls and jumps."""
    bounds = [s for s, _ in starts] + [1 << 32]
    def function_of(address):
        for i in range(len(starts)):
            if bounds[i] <= address < bounds[i + 1]:
                return bounds[i], bounds[i + 1]
        return None
    entry = [s for s, name in starts if name.endswith(entry_name)]
    if not entry:
        sys.exit(f'mutate_dll: no symbol {entry_name}')
    todo, seen, chosen = [function_of(entry[0])], set(), []
    while todo:
        f = todo.pop()
        if f is None or f in seen:
            continue
        seen.add(f)
        for address, raw, text in code:
            if f[0] <= address < f[1]:
                chosen.append((address, raw, text))
                m = re.match(r'(?:call|jmp|j[a-z]+)\s+(?:0x)?([0-9a-f]+)\b', text)
                if m:
                    todo.append(function_of(int(m.group(1), 16)))
    return sorted(chosen)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    kind, dll, symbols, out = sys.argv[1:]
    code = instructions(dll)
    starts = functions(symbols)
    rows = {'avx512': ('ClipRowAvx512P10YCbCrPixeliRK12ClipSettings', '%zmm', (0x62,)),
            'avx2': ('ClipRowAvx2P10YCbCrPixeliRK12ClipSettings', '%ymm', (0xC4, 0xC5))}
    m = re.fullmatch(r'(avx512|avx2)-add(16|32)|(avx512)-ud2', kind)
    if m:
        entry, registers, prefixes = rows[m.group(1) or m.group(3)]
        mnemonic = 'vpaddd' if m.group(2) == '32' else 'vpaddw'
        opcode_at = {0x62: 4, 0xC4: 3, 0xC5: 2}  # after the EVEX, three-byte or two-byte VEX prefix
        candidates = [(a, r, t, 0 if m.group(3) else opcode_at[r[0]]) for a, r, t in reachable(code, starts, entry)
                      if r[0] in prefixes and t.startswith(mnemonic + ' ') and registers in t]
    elif kind == 'hang':
        entry = [s for s, name in starts if name == '_ProcessFrame']
        candidates = [(a, r, t, 0) for a, r, t in code if entry and a == entry[0]]
    elif kind == 'no-avx512':
        candidates = [(a, r, t, len(r) - 4) for a, r, t in code if re.match(r'cmp\s+\$0xc0010000,', t)]
    else:
        sys.exit(__doc__)
    if not candidates:
        sys.exit(f'mutate_dll: nothing to change for {kind}')
    address, raw, text, at = candidates[0]
    vma, offset = text_section(dll)
    data = bytearray(open(dll, 'rb').read())
    where = address - vma + offset + at
    if kind == 'no-avx512':
        data[where] ^= 0x01  # 0xc0010000 becomes 0xc0010001
    elif kind == 'avx512-ud2':
        data[where:where + 2] = b'\x0f\x0b'
    elif kind == 'hang':
        data[where:where + 2] = b'\xeb\xfe'  # jmp to itself
    else:
        data[where] = SUBTRACT[data[where]]
    open(out, 'wb').write(data)
    name = [n for s, n in starts if s <= address][-1]
    print(f'mutate_dll: {kind}: "{text}" at {address:#x} in {name} changed (file offset {where:#x})')


if __name__ == '__main__':
    main()
