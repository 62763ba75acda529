#!/usr/bin/env python3
"""What the built executable must be, read from its headers.

    binary.py KIND [--objdump PATH] [--readelf PATH] FILE

A linker flag that silently drops (a DLL that creeps into the imports, a
hardening bit that goes missing) changes nothing the program prints, so these
properties are checked here instead.
"""

import argparse
import re
import subprocess
import sys

HARDENED_ELF = [
    ("position-independent", "readelf", r"Type:\s+DYN \(Position-Independent Executable file\)"),
    ("read-only relocations (RELRO)", "readelf", r"\n\s+GNU_RELRO\s"),
    ("immediate binding", "readelf", r"\(FLAGS\)\s+BIND_NOW"),
    ("non-executable stack", "readelf", r"\n\s+GNU_STACK(\s+0x[0-9a-f]+){5}\s+RW\s"),
]

# KIND: [(property, tool, regular expression that its output must match)]
# A pattern with a group instead lists every match: the list must be exactly
# the one given.
CHECKS = {
    "linux-static": HARDENED_ELF + [
        ("static: no program interpreter", "readelf", (r"\n\s+(INTERP)\s", [])),
        ("static: no shared library", "readelf", (r"\(NEEDED\)\s+Shared library: \[(.*)\]", [])),
        ("packed relative relocations", "readelf", r"\(RELR\)"),
    ],
    "linux-dynamic": HARDENED_ELF,
    "windows": [
        ("PE32+ for x86-64", "objdump", r"file format pei-x86-64\n(.|\n)*\nMagic\s+020b\s+\(PE32\+\)"),
        ("console program", "objdump", r"\nSubsystem\s+00000003\s+\(Windows CUI\)"),
        ("address space layout randomisation", "objdump", r"\n\s+DYNAMIC_BASE\n"),
        ("64-bit address space layout randomisation", "objdump", r"\n\s+HIGH_ENTROPY_VA\n"),
        ("data execution prevention", "objdump", r"\n\s+NX_COMPAT\n"),
        ("imports only what every Windows has", "objdump",
         (r"DLL Name: (\S+)", ["KERNEL32.dll", "msvcrt.dll"])),
    ],
}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=CHECKS)
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--readelf", default="readelf")
    parser.add_argument("file")
    options = parser.parse_args()

    tools = {
        "objdump": [options.objdump, "-p"],
        "readelf": [options.readelf, "-hldnW"],
    }
    outputs = {}
    faults = []
    for what, tool, pattern in CHECKS[options.kind]:
        if tool not in outputs:
            outputs[tool] = subprocess.run([*tools[tool], options.file], check=True,
                                           capture_output=True, text=True).stdout
        if isinstance(pattern, tuple):
            pattern, want = pattern
            got = re.findall(pattern, outputs[tool])
            if sorted(got) != sorted(want):
                faults.append(f"{what}: expected {want}, found {got}")
        elif not re.search(pattern, outputs[tool]):
            faults.append(f"{what}: {tool} shows no match for {pattern!r}")
    for fault in faults:
        print(f"{options.file}: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
