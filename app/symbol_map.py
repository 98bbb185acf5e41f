#!/usr/bin/env python3
"""Writes the symbol map that the Windows crash handler reads when DbgHelp finds no symbols.

DbgHelp reads PDB files; the mingw build carries DWARF instead. This map holds, relative to the image
base, every function's start with its demangled name ("F rva name") and the line table
("L rva line file"), both sorted by address, so a crash trace can name functions and lines.
Usage: symbol_map.py <exe> <out.map> <nm> <objdump>
"""
import subprocess
import sys


def main():
    exe, out, nm, objdump = sys.argv[1:5]
    header = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    base = 0
    for line in header.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] == "ImageBase":
            base = int(parts[1], 16)
    funcs = []
    syms = subprocess.run([nm, "-C", "-n", "--defined-only", exe], capture_output=True, text=True, check=True).stdout
    for line in syms.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in ("T", "t", "W", "w"):
            addr = int(parts[0], 16)
            if addr >= base:
                funcs.append((addr - base, parts[2][:255]))
    rows = []
    table = subprocess.run([objdump, "--dwarf=decodedline", exe], capture_output=True, text=True, check=True).stdout
    last = None
    for line in table.splitlines():
        parts = line.split()
        if len(parts) < 3 or not parts[1].isdigit() or not parts[2].startswith("0x"):
            continue
        addr = int(parts[2], 16)
        if addr < base:
            continue
        key = (parts[0], parts[1])
        if key == last:
            continue
        last = key
        rows.append((addr - base, int(parts[1]), parts[0]))
    rows.sort()
    with open(out, "w") as f:
        f.write("QBMAP 1\n")
        for rva, name in sorted(funcs):
            f.write("F %x %s\n" % (rva, name))
        for rva, num, name in rows:
            f.write("L %x %d %s\n" % (rva, num, name))


if __name__ == "__main__":
    main()
