# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""What the binaries owe in words: the notices beside each, and the Debian
package's copyright file and Built-Using field."""

import os
import re

from linked import debian_release, expression, licenses, load, read, sources, write
from source_packages import source_files


def notices(options):
    components = load(options)[options.binary]
    own = load(options, "own")[options.binary]
    lines = [f"Third-party software in {options.shipped_as}, yeshello {options.version}", ""]
    if options.source_commit != options.commit:
        lines += [f"This is a trial build of changes to commit {options.commit} that were",
                  f"never committed; its source is {options.source_archive}, as commit",
                  f"{options.source_commit}.", ""]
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
    if own:
        lines += ["", "and these files of yeshello's source, which are under other licenses (their",
                  "texts are below):", ""]
        for f in own:
            lines += [f"  {f['file']}", *(f"      Copyright {holder}" for holder in f["copyright"]),
                      f"      license: {f['license']}"]
    for source, version in sources(components):
        if "LGPL" in expression(source):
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
                f"yeshello's own source, commit {options.source_commit},",
                f"is in the same release too: {options.source_archive}.", "",
                f"To relink {options.shipped_as} with a modified {source}, put its libc.a and",
                "its start-up objects (rcrt1.o, crti.o, crtn.o) into one folder,",
                "/path/to/libc below, and build yeshello as the release does, on",
                f"{debian_release()['label']} with g++, cmake and make (-B takes the",
                "start-up objects from that folder, -L the library):", "",
                f"    $ tar -xzf {options.source_archive} && cd {options.source_folder}",
                "    $ cmake --preset dist-linux \"-DCMAKE_EXE_LINKER_FLAGS="
                f"{options.link_flags} -B/path/to/libc/ -L/path/to/libc\"",
                "    $ cmake --build --preset dist-linux", "",
                "The program is build/dist-linux/yeshello, and build/dist-linux/yeshello.map",
                "names every file that went into it.",
            ]
        if "GCC-exception" in expression(source):
            lines += [
                "", f"{source}: the GCC Runtime Library Exception", "",
                "The GCC runtime libraries (libstdc++, libgcc) are under the GNU General",
                "Public License version 3 or later with the GCC Runtime Library Exception,",
                "version 3.1 (both texts are below). yeshello is compiled by GCC, an Eligible",
                "Compilation Process, so the Exception allows it to be conveyed under its",
                "own terms.",
            ]
    lines += ["", "The copyright and license notices of those packages, as Debian ships them,",
              "and the texts of the licenses they refer to, follow.", ""]
    text = "\n".join(lines) + "\n"
    for path in dict.fromkeys(c["copyright"] for c in components):
        text += banner(path) + read(path)
    for name in dict.fromkeys(t for c in components for t in c["license_texts"]):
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
    """The Debian package's machine-readable copyright file."""
    components = load(options)[options.binary]
    own = load(options, "own")[options.binary]
    license_text = read(options.license)
    holder = options.copyright.removeprefix("Copyright (c) ")
    mit = license_text[license_text.index("Permission is hereby granted"):]
    linked = sources(components)
    texts = {dep5_name(spdx): text for source, _ in linked for spdx, text in licenses(source)}
    texts.update({f["license"]: None for f in own})
    notices_file = "/usr/share/doc/yeshello/THIRD-PARTY-NOTICES.gz"
    paragraphs = [
        ["Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
         "Upstream-Name: yeshello",
         f"Upstream-Contact: {options.maintainer}"],
        ["Files: *", f"Copyright: {holder}", "License: Expat"],
        ["Files: usr/bin/yeshello", f"Copyright: {holder}"]
        + [f" the authors of {source} {version}, as listed in its copyright file"
           for source, version in linked]
        + [f" {holder} ({f['file']})" for f in own for holder in f["copyright"]]
        + [f"License: {' and '.join(['Expat', *texts])}",
           "Comment: usr/bin/yeshello is linked statically with code from these Debian",
           " packages: " + ", ".join(f"{c['package']} {c['version']}" for c in components) + ".",
           f" Their copyright files, with every notice they carry, are in {notices_file}."],
        ["License: Expat"] + [f" {line}" if line else " ." for line in mit.rstrip("\n").split("\n")],
    ]
    for name, text in texts.items():
        paragraphs.append([f"License: {name}", (
            f" On Debian systems, the complete text of the {text_name(text)} can be found"
            f" in `/usr/share/common-licenses/{text}'." if text else
            f" The notices under this license are reproduced in {notices_file}.")])
    write(options.out, "\n\n".join("\n".join(p) for p in paragraphs) + "\n")


def dep5_name(spdx):
    """One SPDX license in the words of Debian's copyright format."""
    name = re.sub(r"-(\d+)(\.0)?-or-later", r"-\1+", spdx).replace("-or-later", "+")
    name = name.replace(" WITH GCC-exception-3.1", " with GCC-exception-3.1 exception")
    return name.replace("BSD-3-Clause", "BSD-3-clause")


def text_name(common_license):
    return {"LGPL-2.1": "GNU Lesser General Public License version 2.1",
            "GPL-3": "GNU General Public License version 3"}.get(common_license, common_license)
