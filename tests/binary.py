#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""What a build of yeshello must be, read from what it made.

    binary.py KIND [--project-version X.Y.Z --description TEXT --copyright TEXT --company TEXT]
              [--objdump PATH] [--readelf PATH] [--objcopy PATH] [--windres PATH]
              [--unstripped PATH] PATH

PATH is the executable: its headers, resources and code are read.

A linker flag that silently drops (a DLL that creeps into the imports, a
hardening bit that goes missing) or a resource left behind by the version
changes nothing the program prints, so these properties are checked here.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

# Patterns match both GNU readelf and llvm-readelf.
HARDENED_ELF = [
    ("position-independent", "readelf", r"\(FLAGS_1\)\s+(Flags:\s+)?.*\bPIE\b"),
    ("read-only relocations (RELRO)", "readelf", r"\n\s+GNU_RELRO\s"),
    ("immediate binding", "readelf", r"\(FLAGS\)\s+BIND_NOW"),
    ("non-executable stack", "readelf", r"\n\s+GNU_STACK(\s+0x[0-9a-f]+){5}\s+RW\s"),
    # The one function of ours with something on its stack to overwrite. A
    # stripped binary has no main to find it by: it is found in an unstripped
    # link of the same code (--unstripped), whose code must be the same bytes.
    ("stack protector in main", "main", r"call\s.*<__stack_chk_fail(@plt)?>"),
]

# KIND: [(property, tool, regular expression that its output must match)]
# A pattern with a group instead lists every match: the list must be exactly
# the one given.
CHECKS = {
    "linux-static": HARDENED_ELF + [
        ("static: no program interpreter", "readelf", (r"\n\s+(INTERP)\s", [])),
        ("static: no shared library", "readelf", (r"\(NEEDED\)\s+Shared library: \[(.*)\]", [])),
        ("packed relative relocations", "readelf", r"\(RELR\)"),
        # A plain static link starts with crtbeginT.o, whose frame_dummy
        # registers the unwind tables before main, and libgcc since GCC 13
        # sorts every entry then: more than the rest of start-up together.
        # A static PIE finds them through PT_GNU_EH_FRAME when it needs them.
        ("start-up code (frame_dummy) found", "frame_dummy", r"\S"),
        ("no unwind tables registered at start-up", "frame_dummy",
         (r"(?:call|jmp)\s.*<(__register_frame_info\w*)", [])),
    ],
    "linux-dynamic": HARDENED_ELF,
    "windows": [
        ("PE32+ for x86-64", "objdump", r"file format pei-x86-64\n(.|\n)*\nMagic\s+020b\s+\(PE32\+\)"),
        ("console program", "objdump", r"\nSubsystem\s+00000003\s+\(Windows CUI\)"),
        ("address space layout randomisation", "objdump", r"\n\s+DYNAMIC_BASE\n"),
        ("64-bit address space layout randomisation", "objdump", r"\n\s+HIGH_ENTROPY_VA\n"),
        ("data execution prevention", "objdump", r"\n\s+NX_COMPAT\n"),
        ("aware of terminal services", "objdump", r"\n\s+TERMINAL_SERVICE_AWARE\n"),
        ("Windows Vista's subsystem, 6.0", "objdump",
         r"\nMajorSubsystemVersion\s+6\nMinorSubsystemVersion\s+0\n"),
        ("Windows Vista's operating system version, 6.0", "objdump",
         r"\nMajorOSystemVersion\s+6\nMinorOSystemVersion\s+0\n"),
        ("imports only what every Windows has", "objdump",
         (r"DLL Name: (\S+)", ["KERNEL32.dll", "msvcrt.dll"])),
        ("U.S. English, Unicode version strings", "windres",
         r'BLOCK "040904B0"(.|\n)*"Translation", 0x409, 1200'),
        ("never asks for elevation", "manifest",
         r'<requestedExecutionLevel level="asInvoker" uiAccess="false"/>'),
        ("supported on Windows 7 to 11", "manifest", (r'<supportedOS Id="\{([-0-9a-f]+)\}"/>', [
            "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",  # 10 and 11
            "1f676c76-80e1-4239-95bb-83d0f6d0da78",  # 8.1
            "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",  # 8
            "35138b9a-5d96-4fbd-8e2d-a2440225f93a",  # 7
        ])),
        # msvcrt.dll does not honour a UTF-8 code page.
        ("no code page of its own", "manifest", (r"(activeCodePage)", [])),
    ],
}


def version_checks(options):
    """What Properties > Details shows of yeshello.exe, from the project's facts."""
    version = options.project_version
    numbers = ", ".join(version.split(".") + ["0"])
    strings = {
        "CompanyName": options.company,
        "FileDescription": options.description,
        "FileVersion": version,
        "ProductVersion": version,
        "ProductName": "yeshello",
        "InternalName": "yeshello",
        "OriginalFilename": "yeshello.exe",
        "LegalCopyright": options.copyright,
    }
    return [(f"{field} {numbers}", "windres", rf"\n\s*{field} {numbers}\n")
            for field in ("FILEVERSION", "PRODUCTVERSION")] + [
        (f"{name} {value}", "windres", rf'\n\s*VALUE "{name}", {re.escape(windres_text(value))}\n')
        for name, value in strings.items()]


def windres_text(value):
    """A string as windres writes a resource's back: quotes doubled, and
    one beyond ASCII wide, its characters so in octal."""
    text = value.replace('"', '""')
    if text.isascii():
        return f'"{text}"'
    return 'L"' + "".join(c if c.isascii() else f"\\{ord(c):o}" for c in text) + '"'


def manifest(resources):
    """The manifest's text, from the string lines windres prints it as."""
    block = re.search(r"\n1 24 .*\nBEGIN\n(.*?)\nEND", resources, re.S)
    if not block:
        return ""
    lines = re.findall(r'^\s*"(.*)"$', block.group(1), re.M)
    return "".join(line.replace('""', '"').replace("\\n", "\n") for line in lines)


def code(objcopy, path):
    """The bytes of a binary's .text section."""
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run([objcopy, "-O", "binary", "--only-section=.text", path,
                        os.path.join(scratch, "text")], check=True)
        with open(os.path.join(scratch, "text"), "rb") as text:
            return text.read()


def function(disassembly, name):
    """One function's code, as GNU's or LLVM's objdump -d prints it."""
    found = re.search(rf"<{name}>:\n(.*?)\n\n", disassembly, re.S)
    return found.group(1) if found else ""


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=CHECKS)
    parser.add_argument("--project-version", help="the version in project(), X.Y.Z (windows)")
    parser.add_argument("--description", help="project()'s description (windows)")
    parser.add_argument("--copyright", help="LICENSE's copyright line (windows)")
    parser.add_argument("--company", help="the publisher's name, or the authors (windows)")
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--readelf", default="readelf")
    parser.add_argument("--objcopy", default="objcopy")
    parser.add_argument("--unstripped", help="an unstripped link of the same code, when PATH is "
                        "stripped (linux)")
    parser.add_argument("--windres", default="windres")
    parser.add_argument("path")
    options = parser.parse_args()
    if options.kind == "windows" and not (options.project_version and options.description
                                          and options.copyright and options.company):
        parser.error("windows needs --project-version, --description, --copyright and --company")

    def run(*command, path=options.path):
        done = subprocess.run([*command, path], capture_output=True, text=True)
        if done.returncode != 0:
            print(f"{command[0]}: {done.stderr.strip()}", file=sys.stderr)
        return done.stdout

    def disassembly():
        """The code with its function names, from the binary or, when it is
        stripped, from the unstripped link of the same code; None if there
        is none."""
        if ".symtab" in run(options.readelf, "-SW"):
            return run(options.objdump, "-d")
        if not options.unstripped:
            return None
        if code(options.objcopy, options.path) != code(options.objcopy, options.unstripped):
            print(f"{options.unstripped} does not hold the same code as {options.path}",
                  file=sys.stderr)
            return ""
        return run(options.objdump, "-d", path=options.unstripped)

    def code_of(name):
        text = output("disassembly")
        return None if text is None else function(text, name)

    readers = {
        "objdump": lambda: run(options.objdump, "-p"),
        "readelf": lambda: run(options.readelf, "-hldnW"),
        "windres": lambda: run(options.windres, "-J", "coff", "-O", "rc", "-i"),
        "manifest": lambda: manifest(output("windres")),
        "disassembly": disassembly,
        "main": lambda: code_of("main"),
        "frame_dummy": lambda: code_of("frame_dummy"),
    }
    outputs = {}

    def output(tool):
        if tool not in outputs:
            outputs[tool] = readers[tool]()
        return outputs[tool]

    checks = CHECKS[options.kind]
    if options.kind == "windows":
        checks = checks + version_checks(options)
    faults = []
    for what, tool, pattern in checks:
        text = output(tool)
        if text is None:
            faults.append(f"{what}: {options.path} is stripped; give the unstripped link of the "
                          "same code with --unstripped")
            continue
        if isinstance(pattern, tuple):
            pattern, want = pattern
            got = re.findall(pattern, text)
            if sorted(got) != sorted(want):
                faults.append(f"{what}: expected {want}, found {got}")
        elif not re.search(pattern, text):
            faults.append(f"{what}: {tool} shows no match for {pattern!r}")
    for fault in faults:
        print(f"{options.path}: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
