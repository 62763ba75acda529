#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""What Visual Studio's compiler and linker would be given for yeshello.

    msvc.py --arch x64|ARM64 --generator G --tree DIR [--cmake PATH] -- CMAKE_ARGUMENTS...

Nothing builds for MSVC on this machine, but CMake can configure the project
for clang-cl (tests/clang-cl.cmake). This configures it afresh in DIR, with a
query for CMake's File API, and checks the flags of the yeshello target that the
File API reports for the default configuration.
"""

import argparse
import glob
import json
import os
import re
import subprocess
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Spelled the GCC way, which cl.exe rejects and clang-cl may read otherwise.
GNU_ONLY = re.compile(r"-W\S*|-f\S+|-static\S*|-pie|-pedantic|-Wl,\S*")

# (what, where, flag or file, whether it must be there); where is the
# compile line, the compile definitions, the link line or the source names.
COMMON = [
    ("optimised", "compile", "/O2", True),
    ("assertions off", "compile", "/DNDEBUG", True),
    ("warnings", "compile", "/W4", True),
    ("standard conformance", "compile", "/permissive-", True),
    ("static C++ runtime", "compile", "-MT", True),
    ("Control Flow Guard, compiled", "compile", "/guard:cf", True),
    ("strerror without deprecation warnings", "defines", "_CRT_SECURE_NO_WARNINGS", True),
    ("Control Flow Guard, linked", "link", "/guard:cf", True),
    ("the manifest only from the resources", "link", "/MANIFEST:NO", True),
    ("resources linked in", "sources", "yeshello.rc", True),
]
BY_ARCH = {
    "x64": [
        ("x64", "link", "/machine:x64", True),
        ("CET shadow stack compatible", "link", "/CETCOMPAT", True),
    ],
    # link.exe rejects /CETCOMPAT for anything but x64.
    "ARM64": [
        ("ARM64", "link", "/machine:ARM64", True),
        ("no CET, which ARM64 lacks", "link", "/CETCOMPAT", False),
    ],
}


def reply(tree, pattern):
    [path] = glob.glob(os.path.join(tree, ".cmake", "api", "v1", "reply", pattern))
    with open(path, encoding="utf-8") as text:
        return json.load(text)


def yeshello_target(tree):
    """The default configuration's name and the File API's yeshello target."""
    codemodel = reply(tree, "codemodel-v2-*.json")
    # Multi-config generators default to the first configuration.
    configuration = codemodel["configurations"][0]
    target = next(t for t in configuration["targets"] if t["name"] == "yeshello")
    return configuration["name"], reply(tree, target["jsonFile"])


def flags(fragments):
    return [flag for fragment in fragments for flag in fragment["fragment"].split()]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--arch", choices=BY_ARCH, required=True)
    parser.add_argument("--generator", required=True)
    parser.add_argument("--tree", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("cmake_arguments", nargs="*")
    options = parser.parse_args()

    query = os.path.join(options.tree, ".cmake", "api", "v1", "query")
    os.makedirs(query, exist_ok=True)
    open(os.path.join(query, "codemodel-v2"), "w").close()
    done = subprocess.run([options.cmake, "--fresh", "-S", SOURCE, "-B", options.tree,
                           "-G", options.generator, f"-DYESHELLO_MSVC_ARCH={options.arch}",
                           "--toolchain", os.path.join(SOURCE, "tests", "clang-cl.cmake"),
                           *options.cmake_arguments],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        print(f"configuring for clang-cl failed:\n{done.stderr}", file=sys.stderr)
        return 1

    configuration, target = yeshello_target(options.tree)
    compile_group = next(g for g in target["compileGroups"] if g["language"] == "CXX")
    seen = {
        "compile": flags(compile_group["compileCommandFragments"]),
        "defines": [d["define"] for d in compile_group.get("defines", [])],
        "link": flags(target["link"]["commandFragments"]),
        "sources": [os.path.basename(s["path"]) for s in target["sources"]],
    }
    faults = []
    if configuration != "Release":
        faults.append(f"the default configuration is {configuration}, not Release")
    for what, where, item, wanted in COMMON + BY_ARCH[options.arch]:
        if (item in seen[where]) != wanted:
            faults.append(f"{what}: {item} {'missing from' if wanted else 'found in'} "
                          f"the {where}: {seen[where]}")
    gnu = [flag for flag in seen["compile"] + seen["link"] if GNU_ONLY.fullmatch(flag)]
    if gnu:
        faults.append(f"GCC-only flags: {gnu}")
    for fault in faults:
        print(f"{options.arch}, {options.generator}: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
