#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""What configuring yeshello says, and what it builds, with a compiler that
lacks something.

    configure.py --platform linux|windows --compiler PATH --tree DIR
                 [--cmake PATH] [--readelf PATH]

Each case of the platform configures the project afresh in DIR/CASE with a
stand-in for COMPILER, made in DIR, that behaves like the real one but for
one thing, and checks what the configure says and, where it succeeds, that
the build runs.
"""

import argparse
import os
import re
import subprocess
import sys
from dataclasses import dataclass

from cases import LINES

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOLCHAINS = {"linux": [], "windows": ["--toolchain", os.path.join(SOURCE, "cmake",
                                                                   "mingw-w64-x86_64.cmake")]}

# What each stand-in does differently, as a shell case branch on one argument.
STAND_INS = {
    # A system without static C and C++ libraries.
    "no-static": '-static|-static-pie) echo "$0: no static C or C++ library here" >&2; exit 1 ;;',
    # The MinGW compiler of the other thread model, which links another
    # runtime into the program.
    "posix": ('-v) "{compiler}" "$@" 2>&1 | sed "s/Thread model: win32/Thread model: posix/" >&2;'
              " exit ;;"),
}
STAND_IN = """#!/bin/sh
for argument; do
  case $argument in
    {branch}
  esac
done
exec "{compiler}" "$@"
"""


@dataclass(frozen=True)
class Case:
    name: str
    platform: str
    stand_in: str
    settings: tuple
    succeeds: bool
    says: str  # a regular expression, matched with white space folded
    warnings: int = 0


CASES = [
    # The Quick start still gives a working program, linked dynamically.
    Case("static-unavailable", "linux", "no-static", (), True,
         r"yeshello is linked dynamically, since .* cannot link a static PIE", warnings=1),
    # The release and CI stop instead.
    Case("static-required-unavailable", "linux", "no-static", ("-DYESHELLO_STATIC_REQUIRED=ON",),
         False, r"yeshello must be linked statically \(YESHELLO_STATIC_REQUIRED\)"),
    # Asked for a dynamic link, there is nothing to say.
    Case("dynamic-chosen", "linux", "no-static", ("-DYESHELLO_STATIC=OFF",), True, r""),
    Case("posix-thread-model", "windows", "posix", (), False,
         r"not the win32 thread model: Thread model: posix"),
]


def check(case, options):
    tree = os.path.join(options.tree, case.name)
    compiler = os.path.join(options.tree, case.stand_in)
    done = subprocess.run([options.cmake, "--fresh", "-S", SOURCE, "-B", tree,
                           *TOOLCHAINS[case.platform], f"-DCMAKE_CXX_COMPILER={compiler}",
                           *case.settings], capture_output=True, text=True)
    said = done.stdout + done.stderr
    faults = []
    if (done.returncode == 0) != case.succeeds:
        faults.append(f"configure {'failed' if case.succeeds else 'succeeded'}:\n{said}")
    if not re.search(case.says, " ".join(said.split())):
        faults.append(f"configure does not say /{case.says}/:\n{said}")
    if said.count("CMake Warning") != case.warnings:
        faults.append(f"configure gives {said.count('CMake Warning')} warnings, not "
                      f"{case.warnings}:\n{said}")
    if faults or not case.succeeds:
        return faults

    built = subprocess.run([options.cmake, "--build", tree], capture_output=True, text=True)
    if built.returncode != 0:
        return [f"the build fails:\n{built.stdout}{built.stderr}"]
    program = os.path.join(tree, "yeshello")
    ran = subprocess.run([program], capture_output=True)
    if (ran.returncode, ran.stdout, ran.stderr) != (0, LINES.encode(), b""):
        faults.append(f"{program} gives {ran.returncode}, {ran.stdout!r}, {ran.stderr!r}")
    headers = subprocess.run([options.readelf, "-lW", program], check=True,
                             capture_output=True, text=True).stdout
    if not re.search(r"\n\s+INTERP\s", headers):
        faults.append(f"{program} is not linked dynamically:\n{headers}")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--platform", choices=TOOLCHAINS, required=True)
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--tree", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--readelf", default="readelf")
    options = parser.parse_args()

    cases = [case for case in CASES if case.platform == options.platform]
    os.makedirs(options.tree, exist_ok=True)
    for stand_in in {case.stand_in for case in cases}:
        path = os.path.join(options.tree, stand_in)
        with open(path, "w", encoding="utf-8") as script:
            script.write(STAND_IN.replace("{branch}", STAND_INS[stand_in])
                         .replace("{compiler}", options.compiler))
        os.chmod(path, 0o755)

    faults = [f"{case.name}: {fault}" for case in cases for fault in check(case, options)]
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
