# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""What the binaries owe in words: the notices beside each, and the Debian
package's copyright file and Built-Using field."""

import os
import re
import textwrap

from linked import asks_for_source, common_license, common_texts, debian_release, load, read, source_licenses, sources, write
from source_packages import source_files


def notices(options):
    facts = options.facts
    components = load(options)[options.binary]
    own = load(options, "own")[options.binary]
    lines = [f"Third-party software in {options.shipped_as}, yeshello {facts['release_version']}", ""]
    if facts['source_commit'] != facts['commit']:
        lines += [f"This is a trial build of changes to commit {facts['commit']} that were",
                  f"never committed; its source is {facts['source']}, as commit",
                  f"{facts['source_commit']}.", ""]
    lines += [
        f"yeshello itself is under the MIT license (LICENSE). {options.shipped_as} is linked",
        "statically, so it also carries code from these packages of "
        f"{debian_release()['label']}:",
        "",
    ]
    for c in components:
        lines += [f"  {c['package']} {c['version']} (source package {c['source']} "
                  f"{c['source_version']})",
                  f"      {', '.join(os.path.basename(f) for f in c['files'])}",
                  f"      license: {c['license']}"]
        whole = sorted({stem for term in c["terms"] for stem in term.get("whole", [])})
        if whole:
            lines += textwrap.wrap(
                f"No record of the build names the source files of {', '.join(whole)}: theirs is "
                f"the license {c['source']} states for itself as a whole.", 76,
                initial_indent=" " * 6, subsequent_indent=" " * 6, break_on_hyphens=False)
        for term in (t for t in c["terms"] if t.get("members")):
            lines += textwrap.wrap(
                f"{', '.join(term['members'])}: {term['license']}, as its own source file, "
                f"{term['source_file']}, states (its notice is below).", 76,
                initial_indent=" " * 6, subsequent_indent=" " * 6, break_on_hyphens=False)
    if own:
        lines += ["", "and these files of yeshello's source, which are under other licenses (their",
                  "texts are below):", ""]
        for f in own:
            lines += [f"  {f['file']}", *(f"      Copyright {holder}" for holder in f["copyright"]),
                      f"      license: {f['license']}"]
    for (source, version), license in source_licenses(components).items():
        if asks_for_source(license):
            files = source_files(options.sources, source, version)
            if files[0].endswith(".dsc"):
                what = [f"package {source} {version}, which is in this same release, beside",
                        f"{options.shipped_as}, under Debian's own names:"]
                unpack = f"`dpkg-source -x {files[0]}` checks and unpacks it."
            else:
                what = [f"tree {source} {version}, as Debian's {source}-source package carries",
                        "it (the upstream source and Debian's changes, in /usr/src), which is",
                        f"in this same release, beside {options.shipped_as}:"]
                unpack = f"`dpkg-deb -x {files[0]} .` unpacks it."
            lines += [
                "", f"{source}: corresponding source and relinking", "",
                f"{source} is used here under the GNU Lesser General Public License (its",
                "text is below). Its complete corresponding source is Debian's source",
                *what, "", *(f"    {name}" for name in files), "",
                unpack, "",
                f"yeshello's own source, commit {facts['source_commit']},",
                f"is in the same release too: {facts['source']}.", "",
                f"To relink {options.shipped_as} with a modified {source}, put its libc.a and",
                "its start-up objects (rcrt1.o, crti.o, crtn.o) into one folder,",
                "/path/to/libc below, and build yeshello as the release does, on",
                f"{debian_release()['label']} with g++, cmake and make (-B takes the",
                "start-up objects from that folder, -L the library):", "",
                f"    $ tar -xzf {facts['source']} && cd {facts['source_folder']}",
                "    $ cmake --preset dist-linux \"-DCMAKE_EXE_LINKER_FLAGS="
                f"{options.link_flags} -B/path/to/libc/ -L/path/to/libc\"",
                "    $ cmake --build --preset dist-linux", "",
                "The program is build/dist-linux/yeshello, and build/dist-linux/yeshello.map",
                "names every file that went into it.",
            ]
        if "GCC-exception-3.1" in license:
            lines += [
                "", f"{source}: the GCC Runtime Library Exception", "",
                "The GCC runtime libraries (libstdc++, libgcc) are under the GNU General",
                "Public License version 3 or later with the GCC Runtime Library Exception,",
                "version 3.1 (both texts are below). yeshello is compiled by GCC, an Eligible",
                "Compilation Process, so the Exception allows it to be conveyed under its",
                "own terms. The members named above with their own source files are under",
                "those files' terms, which allow linking them into any program.",
            ]
    lines += ["", "The copyright and license notices of those packages, as Debian ships them,",
              "and the texts of the licenses they refer to, follow.", ""]
    text = "\n".join(lines) + "\n"
    for path in dict.fromkeys(c["copyright"] for c in components):
        text += banner(path) + read(path)
    for term in (t for c in components for t in c["terms"] if t.get("notice")):
        text += banner(term["source_file"]) + term["notice"] + "\n"
    for name in common_texts(components):
        text += banner(f"/usr/share/common-licenses/{name}") + read(
            f"/usr/share/common-licenses/{name}")
    for path in dict.fromkeys(t for f in own for t in f["license_texts"]):
        text += banner(os.path.basename(path)) + read(path)
    write(options.out, text)


def banner(title):
    rule = "=" * 76
    return f"\n{rule}\n{title}\n{rule}\n\n"


def built_using(options):
    components = load(options)[options.binary]
    print(", ".join(f"{source} (= {version})" for source, version in sources(components)), end="")


def copyright_file(options):
    """The Debian package's machine-readable copyright file: yeshello's own
    files, then the source files of each package whose code is linked in, as
    paths in its source package unpacked, with the copyright and license
    that package's copyright file gives them; then the text of each license,
    in full where /usr/share/common-licenses lacks it."""
    components = load(options)[options.binary]
    own = load(options, "own")[options.binary]
    license_text = read(options.license)
    facts = options.facts
    holder = facts["copyright"].removeprefix("Copyright (c) ")
    texts = {"MIT": license_text[license_text.index("Permission is hereby granted"):]}
    files, own_texts = [([holder], "MIT", ["*"], [])], {}
    for f in own:
        files.append((f["copyright"], f["license"], [f["file"]], []))
        for path in f["license_texts"]:
            texts.setdefault(os.path.basename(path).removesuffix(".txt"), read(path))
    for c in components:
        for number, term in enumerate(c["terms"]):
            comment = [f"Linked statically into usr/bin/yeshello from {c['package']}",
                       f"{c['version']}: the paths are those of Debian's source package",
                       f"{c['source']} {c['source_version']}, unpacked."] if number == 0 else []
            if term.get("whole"):
                comment += textwrap.wrap(
                    f"No record of the build names the source files of {', '.join(term['whole'])}: "
                    f"for them, this is what {c['source']} states for itself as a whole.", 78,
                    break_on_hyphens=False)
            group = term.get("group", [])
            if len(group) > 1 or (group != ["*"] and any(ch in "".join(group) for ch in "*?")):
                comment += textwrap.wrap(
                    f"The Copyright lines are those {c['package']}'s copyright file gives "
                    f"the files it lists together with these ({' '.join(group[:3])}"
                    f"{' ...' if len(group) > 3 else ''}), not each file's own.", 78,
                    break_on_hyphens=False)
            files.append((term["copyright"], term["license"], term["files"], comment))
            for spdx, text in term["texts"].items():
                if text:
                    texts.setdefault(spdx, text)
            # An exception's words as the file of this license gave them
            # (GCC's link permission reads "Lesser" in glibc's soft-fp).
            own_texts.setdefault(term["license"], {k: v for k, v in term["texts"].items() if v})
    paragraphs = [["Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
                   "Upstream-Name: yeshello", f"Upstream-Contact: {facts['maintainer']}"]]
    for holders, license, paths, comment in files:
        paragraph = [*field("Files", paths), *field("Copyright", holders),
                     f"License: {dep5_name(license)}", *field("Comment", comment)]
        if paragraph not in paragraphs:
            paragraphs.append(paragraph)
    atoms = dict.fromkeys(atom for _, license, _, _ in files
                          for atom in re.findall(r"[^\s()]+(?: WITH [^\s()]+)?", license)
                          if atom not in ("AND", "OR"))
    for atom in atoms:
        text = "\n\n".join(license_text_of(part, {**texts, **own_texts.get(atom, {})})
                             for part in atom.split(" WITH "))
        paragraphs.append([f"License: {dep5_name(atom)}",
                           *(f" {line}" if line.strip() else " ." for line in text.strip("\n").split("\n"))])
    write(options.out, "\n\n".join("\n".join(p) for p in paragraphs) + "\n")


def field(name, lines):
    """A deb822 field of one or more lines, or none if there are no lines."""
    return [f"{name}: {lines[0]}", *(f" {line}" for line in lines[1:])] if lines else []


def license_text_of(spdx, texts):
    """A license's text, or where Debian keeps it in /usr/share/common-licenses, where."""
    if spdx in texts:
        return texts[spdx]
    common = common_license(spdx)
    return (f"On Debian systems, the complete text of the {text_name(common)} can be found"
            f" in `/usr/share/common-licenses/{common}'.")


def dep5_name(spdx):
    """An SPDX expression in the words of Debian's copyright format."""
    name = re.sub(r"\b(A?GPL|LGPL|GFDL)-(\d+(?:\.\d+)?)-(only|or-later)\b",
                  lambda m: m[1] + "-" + m[2].removesuffix(".0") + ("+" if m[3] == "or-later" else ""),
                  spdx)
    name = re.sub(r" WITH (\S+)", r" with \1 exception", name)
    name = re.sub(r"\bBSD-(\d)-Clause\b", r"BSD-\1-clause", re.sub(r"\bMIT\b", "Expat", name))
    return name.replace(" AND ", " and ").replace(" OR ", " or ")


def text_name(common_license):
    return {"LGPL-2.1": "GNU Lesser General Public License version 2.1",
            "LGPL-3": "GNU Lesser General Public License version 3",
            "GPL-2": "GNU General Public License version 2",
            "GPL-3": "GNU General Public License version 3"}.get(common_license, common_license)
