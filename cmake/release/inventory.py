#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""What went into a release, and what it owes to whom.

    inventory.py outdated
    inventory.py link --map NAME=MAP... --sources DIR --out inventory.json
    inventory.py sources --inventory J --work DIR --out DIR
    inventory.py notices --inventory J --binary NAME --shipped-as PATH --commit C
                 --source-archive NAME --source-folder NAME --sources DIR --link-flags=FLAGS
                 --out FILE
    inventory.py copyright --inventory J --binary NAME --maintainer M --copyright LINE
                 --license LICENSE --out FILE
    inventory.py built-using --inventory J --binary NAME
    inventory.py sbom --inventory J --binary NAME=FILE... --version V --epoch E --authors A
                 --maintainer "NAME <ADDRESS>" --url=URL --out FILE
    inventory.py buildinfo --file PATH... --version V --commit C --suite S
                 --environment NAME=VALUE... --out FILE

`outdated` stops while apt has a newer version of a package whose code is
linked in. `link` reads each binary's link
map and keeps the inputs that gave it bytes, and finds for each the Debian
package it came from, that package's version, source package and maintainer,
and its license: the one thing here that is kept by hand, in LICENSES, by
source package. Everything else reads the inventory it writes, so the
sources shipped, the notices, the Debian copyright file, the SBOM and the
build record always agree with the link.
"""

import argparse
import datetime
import glob
import hashlib
import json
import os
import re
import subprocess
import sys
import urllib.parse
import uuid

# Debian source package (a pattern of its name, so that GCC's next major
# version needs no edit): its licenses, each an SPDX identifier with the text
# that Debian keeps of it in /usr/share/common-licenses, if it keeps one. A
# source package that matches none stops the release: its license must be
# looked at first.
LICENSES = {
    # Most of glibc is LGPL-2.1+; its copyright file adds the notices of
    # 4.4BSD, ISC (the resolver), Intel (string functions) and Carnegie
    # Mellon (Mach support), which travel with the code.
    "glibc": [("LGPL-2.1-or-later", "LGPL-2.1"), ("BSD-3-Clause", None), ("ISC", None),
              ("LicenseRef-Intel", None), ("LicenseRef-CMU", None)],
    r"gcc-[0-9]+": [("GPL-3.0-or-later WITH GCC-exception-3.1", "GPL-3")],
    "gcc-mingw-w64": [("GPL-3.0-or-later WITH GCC-exception-3.1", "GPL-3")],
    # The runtime is ZPL-2.1; gdtoa, which printf and strtod use, carries
    # the notices of Lucent and David M. Gay; mingw_pformat, which printf
    # uses, Keith Marshall's; some parts are public domain.
    "mingw-w64": [("ZPL-2.1", None), ("LicenseRef-Lucent", None),
                  ("LicenseRef-David-M-Gay", None), ("LicenseRef-Keith-Marshall", None),
                  ("LicenseRef-public-domain", None)],
}


def licenses(source):
    """The licenses of a source package, or None if it is not known."""
    for pattern, known in LICENSES.items():
        if re.fullmatch(pattern, source):
            return known
    return None


def expression(source):
    return " AND ".join(spdx for spdx, text in licenses(source))


# yeshello's own license, which its files say in their SPDX headers.
PROJECT_LICENSE = "MIT"

# Input sections that are not code or data the program carries.
NOT_CONTENT = re.compile(r"\.comment|\.note\.GNU-stack|\.debug.*|\.gnu_debuglink")


def dpkg_query(package, fields):
    """The package's fields, from dpkg-query."""
    form = "\\t".join(f"${{{field}}}" for field in fields)
    done = subprocess.run(["dpkg-query", "-W", f"-f={form}", package],
                          check=True, capture_output=True, text=True)
    return dict(zip(fields, done.stdout.split("\t")))


def owner(path):
    """The Debian package that holds path."""
    paths = [os.path.normpath(path), os.path.realpath(path)]
    # Debian 12 merges /bin into /usr/bin, but dpkg knows some files by /bin.
    paths += [re.sub(r"^/usr/(s?bin|lib)/", r"/\1/", p) for p in paths]
    for candidate in dict.fromkeys(paths):
        done = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        if done.returncode == 0:
            return done.stdout.split(":")[0].split(",")[0].strip()
    return None


def link_inputs(map_file):
    """The files (archives, objects) that gave bytes to the output of a link:
    a library by its archive, one of this project's own objects (whose path
    is relative) as the map names it, member and all."""
    with open(map_file, encoding="utf-8", errors="replace") as text:
        whole = text.read()
    memory_map = whole[whole.index("\nLinker script and memory map\n"):]
    sizes = {}
    for section, size, where in re.findall(
            r"^ (\S+)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+\.(?:o|obj)|\S+\.a\(\S+\))$",
            memory_map, re.M):
        if section and NOT_CONTENT.fullmatch(section):
            continue
        archive = re.sub(r"\(.*\)$", "", where) if os.path.isabs(where) else where
        sizes[archive] = sizes.get(archive, 0) + int(size, 16)
    return sorted(path for path, size in sizes.items() if size > 0)


def own_source(build, path, sources):
    """The source file of one of this project's own objects, from the path
    the link map gives it, relative to the build folder: CMake's
    CMakeFiles/<target>.dir/<source>.o, or a member of an objects.a there,
    which has the object's name alone. None if it cannot be told."""
    member = re.fullmatch(r"(CMakeFiles/[^/]+\.dir)/[^/()]+\.a\((.+)\)", path)
    if member:
        folder = os.path.join(build, member.group(1))
        found = glob.glob(os.path.join(glob.escape(folder), "**", glob.escape(member.group(2))),
                          recursive=True)
        if len(found) != 1:
            return None
        relative = os.path.relpath(found[0], folder)
    else:
        object_path = re.fullmatch(r"CMakeFiles/[^/]+\.dir/(.+)", path)
        if not object_path:
            return None
        relative = object_path.group(1)
    relative = re.sub(r"\.(o|obj|res)$", "", relative)
    # CMake writes a source outside its folder's tree with __ for each ..
    relative = "/".join(".." if part == "__" else part for part in relative.split("/"))
    for base in (sources, build):
        candidate = os.path.normpath(os.path.join(base, relative))
        if os.path.isfile(candidate):
            return candidate
    return None


def own_file(source, sources):
    """A source file of the project's, by its SPDX header: its license and
    copyright, and the texts of its licenses (REUSE's LICENSES/<id>.txt)."""
    with open(source, encoding="utf-8", errors="replace") as text:
        head = text.read(4096)
    tail = r"\s*(?:\*/|-->)?\s*$"
    expressions = re.findall(rf"SPDX-License-Identifier:\s*(.+?){tail}", head, re.M)
    holders = re.findall(rf"SPDX-FileCopyrightText:\s*(.+?){tail}", head, re.M)
    if len(expressions) != 1 or not holders:
        sys.exit(f"{source} is linked in, but says neither its license nor its copyright in an "
                 "SPDX header (SPDX-License-Identifier, SPDX-FileCopyrightText): its code cannot "
                 "be accounted for")
    expression_text = expressions[0]
    texts = []
    for identifier in sorted(set(re.findall(r"[A-Za-z0-9.+-]+", expression_text))
                             - {"AND", "OR", "WITH"}):
        text = os.path.join(sources, "LICENSES", f"{identifier}.txt")
        if not os.path.isfile(text):
            sys.exit(f"{source} is under {expression_text}, but LICENSES/{identifier}.txt, "
                     "whose text must go with it, is missing")
        texts.append(text)
    return {"file": os.path.relpath(source, sources), "license": expression_text,
            "copyright": holders, "license_texts": texts}


def link(options):
    inventory = {"packages": {}, "own": {}}
    for pair in options.map:
        name, map_file = pair.split("=", 1)
        build = os.path.dirname(os.path.abspath(map_file))
        packages, own = {}, []
        for path in link_inputs(map_file):
            if not os.path.isabs(path):
                # One of this project's own objects: its source's SPDX header
                # says under which license it is.
                source = own_source(build, path, options.sources)
                if source is None:
                    sys.exit(f"{path}, linked into {name}, comes from no source file that can be "
                             "told: its code cannot be accounted for")
                own.append(own_file(source, options.sources))
                continue
            package = owner(path)
            if package is None:
                sys.exit(f"{path}, linked into {name}, belongs to no Debian package")
            packages.setdefault(package, []).append(os.path.normpath(path))
        components = []
        for package, files in sorted(packages.items()):
            fields = dpkg_query(package, ["Package", "Version", "Architecture", "source:Package",
                                          "source:Version", "Maintainer"])
            source = fields["source:Package"]
            if licenses(source) is None:
                sys.exit(f"{package} (source {source}) is linked into {name}, and its license "
                         f"is not known: add it to LICENSES in {__file__}")
            components.append({
                "package": package,
                "version": fields["Version"],
                "architecture": fields["Architecture"],
                "source": source,
                "source_version": fields["source:Version"],
                "maintainer": fields["Maintainer"],
                "license": expression(source),
                "license_texts": [text for spdx, text in licenses(source) if text],
                "copyright": os.path.realpath(f"/usr/share/doc/{package}/copyright"),
                "files": files,
            })
        inventory["packages"][name] = components
        # Under the project's own license, a file is yeshello's; under any
        # other, it is named in the notices and the SBOM.
        inventory["own"][name] = sorted((f for f in own if f["license"] != PROJECT_LICENSE),
                                        key=lambda f: f["file"])
    write(options.out, json.dumps(inventory, indent=2, sort_keys=True) + "\n")


def linked_packages():
    """The installed binary packages of the source packages whose code is
    linked in: {package: (source, version)}. The same source packages' other
    binaries (compilers, run-time libraries) move with them."""
    done = subprocess.run(["dpkg-query", "-W", "-f=${Package}\\t${source:Package}\\t"
                           "${db:Status-Abbrev}\\t${Version}\\n"],
                          check=True, capture_output=True, text=True)
    rows = [line.split("\t") for line in done.stdout.splitlines()]
    return {package: (source, version) for package, source, status, version in rows
            if licenses(source) is not None and status.startswith("ii")}


def outdated(options):
    """Stops when apt has a newer version of a package whose code is linked
    in: a release must not ship a library with a pending (security) update.
    A root made fresh from the archive has none; one that has is not fresh."""
    installed = linked_packages()
    done = subprocess.run(["apt-cache", "policy", *sorted(installed)],
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"apt-cache policy, asking whether a linked package has a newer version, "
                 f"failed ({done.returncode}):\n{done.stderr}")
    behind = []
    for package, version, candidate in re.findall(
            r"^(\S+):\n\s+Installed: (\S+)\n\s+Candidate: (\S+)$", done.stdout, re.M):
        if candidate not in ("(none)", version) and subprocess.run(
                ["dpkg", "--compare-versions", candidate, "gt", version]).returncode == 0:
            behind.append((package, version, candidate))
    if behind:
        lines = [f"  {package} {version}, but apt has {candidate}"
                 for package, version, candidate in behind]
        sys.exit("\n".join(["These packages, whose code the release links in, have newer "
                            "versions:", *lines, "A release is built in a root made fresh from "
                            "the archive, which has the newest: this one is not."]))


# Keyrings of those who may upload to Debian: a source package's .dsc is
# signed by one of them.
UPLOADER_KEYRINGS = ["/usr/share/keyrings/debian-keyring.gpg",
                     "/usr/share/keyrings/debian-maintainers.gpg"]


def shipped_sources(inventory):
    """The source packages whose license asks for their source to go with
    the binary: (source, version), once each."""
    return [(source, version) for source, version in
            sources(c for components in inventory.values() for c in components)
            if "LGPL" in expression(source)]


def dsc_name(source, version):
    """The .dsc's name, as Debian writes it: the version without its epoch."""
    return f"{source}_{version.split(':', 1)[-1]}.dsc"


def dsc_files(dsc):
    """The files a .dsc names: [(name, size, sha256)]."""
    block = re.search(r"^Checksums-Sha256:\n((?: .*\n)+)", read(dsc), re.M)
    return [(name, int(size), digest) for digest, size, name in
            (line.split() for line in block.group(1).splitlines())]


def source_files(folder, source, version):
    """The files in folder that carry a source package's version: its .dsc
    and the files it names, or else Debian's <source>-source package."""
    dsc = dsc_name(source, version)
    if os.path.exists(os.path.join(folder, dsc)):
        return [dsc] + [name for name, _, _ in dsc_files(os.path.join(folder, dsc))]
    return [os.path.basename(path) for path in glob.glob(os.path.join(
        folder, f"{source}-source_{glob.escape(version.split(':', 1)[-1])}_all.deb"))]


def debian_archive():
    """The machine's Debian archive, as apt knows it: (URI, suite,
    component) of its stable suites, never backports."""
    done = subprocess.run(["apt-get", "indextargets", "--format",
                           "$(REPO_URI) $(RELEASE) $(COMPONENT)", "Created-By: Packages",
                           "Origin: Debian"], check=True, capture_output=True, text=True)
    return sorted({tuple(line.split()) for line in done.stdout.splitlines()
                   if not line.split()[1].endswith("-backports")})


def checked_source_package(folder, source, version, keyrings):
    """The files of a downloaded source package, each checked against its
    .dsc, and the .dsc's signature against the keyrings given."""
    dsc = os.path.join(folder, dsc_name(source, version))
    files = [os.path.basename(dsc)]
    for name, size, digest in dsc_files(dsc):
        path = os.path.join(folder, name)
        if os.path.getsize(path) != size or sha256(path) != digest:
            sys.exit(f"{name} does not match {dsc}")
        files.append(name)
    if keyrings:
        done = subprocess.run(["gpgv", *(f"--keyring={k}" for k in keyrings), dsc],
                              capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"{dsc} is not signed by a Debian uploader:\n{done.stderr}")
    return files


def fetch_sources(options):
    """Downloads into --out the Debian source packages that must go with the
    binaries, checks each file against its .dsc and the .dsc's signature, and
    prints the names of the files. apt is given a configuration of its own,
    in --work, so that the machine's stays as it is."""
    archive = debian_archive()
    if not archive:
        sys.exit("apt knows no Debian archive to take source packages from")
    # apt takes a relative Dir:: path as relative to /etc/apt.
    options.work = os.path.abspath(options.work)
    os.makedirs(os.path.join(options.work, "lists", "partial"), exist_ok=True)
    os.makedirs(os.path.join(options.work, "parts"), exist_ok=True)
    source_list = os.path.join(options.work, "sources.list")
    write(source_list, "".join(f"{kind} {uri} {suite} {component}\n"
                               for uri, suite, component in archive for kind in ("deb", "deb-src")))
    apt = ["apt-get", "-q", "-o", f"Dir::Etc::SourceList={source_list}",
           "-o", f"Dir::Etc::SourceParts={options.work}/parts",
           "-o", f"Dir::State::Lists={options.work}/lists", "-o", f"Dir::Cache={options.work}",
           "-o", "Debug::NoLocking=1"]
    done = subprocess.run([*apt, "update"], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"apt-get update, for the source packages, failed:\n{done.stdout}{done.stderr}")
    keyrings = [k for k in UPLOADER_KEYRINGS if os.path.exists(k)]
    names = []
    for source, version in shipped_sources(load(options)):
        done = subprocess.run([*apt, "source", "--download-only", f"{source}={version}"],
                              cwd=options.work, capture_output=True, text=True)
        if done.returncode == 0:
            files = checked_source_package(options.work, source, version, keyrings)
        else:
            # Some archives carry a version's binaries but not (yet) its
            # source package: then Debian's <source>-source package of the
            # same version, the whole source tree with Debian's changes,
            # which apt checks against the archive's signed index.
            fallback = subprocess.run([*apt, "download", f"{source}-source={version}"],
                                      cwd=options.work, capture_output=True, text=True)
            if fallback.returncode != 0:
                snapshot = ("https://snapshot.debian.org/package/"
                            f"{source}/{urllib.parse.quote(version, safe='')}/")
                sys.exit(f"The source of {source} {version}, which is linked in, must go with "
                         f"the release, but the archive ({', '.join(' '.join(a) for a in archive)}"
                         f") has neither its source package nor {source}-source {version}; "
                         f"Debian's snapshot archive keeps it at {snapshot}. Upgrade to the "
                         f"archive's version and release again.\n{done.stderr}{fallback.stderr}")
            files = source_files(options.work, source, version)
        for name in files:
            os.replace(os.path.join(options.work, name), os.path.join(options.out, name))
        names += files
    print(";".join(names), end="")


def load(options, part="packages"):
    """The inventory's Debian packages, {binary: [component]}, or, as part
    "own", the project's own files that are under another license."""
    with open(options.inventory, encoding="utf-8") as text:
        return json.load(text)[part]


def write(path, text):
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write(text)


def read(path):
    with open(path, encoding="utf-8") as text:
        return text.read()


ROOT_MARKER = "/etc/yeshello-root"


def debian_release():
    """Which Debian release this is, read once, here, for everything that
    names it: its ID; its version ("13"; none for testing and unstable); its
    suite (the one the root was made of, as cmake/root.cmake marks it, else
    the codename: on unstable the codename is testing's); the purl's distro
    qualifier ("debian-13", or the suite where there is no version); how the
    notices name it ("Debian 13", "Debian sid"); and NVD's CPE, where there is
    a version to give."""
    fields = dict(re.findall(r'^(\w+)="?([^"\n]*)"?$', read("/etc/os-release"), re.M))
    name, version = fields.get("ID", "debian"), fields.get("VERSION_ID", "")
    suite = fields.get("VERSION_CODENAME", "")
    if os.path.exists(ROOT_MARKER):
        suite = read(ROOT_MARKER).strip()
    return {"id": name, "version": version, "suite": suite,
            "distro": f"{name}-{version}" if version else suite,
            "label": f"{name.capitalize()} {version or suite}",
            "cpe": f"cpe:2.3:o:debian:debian_linux:{version}:*:*:*:*:*:*:*" if version else None}


def sources(components):
    """The Debian source packages of the components, once each, in order."""
    return list(dict.fromkeys((c["source"], c["source_version"]) for c in components))


def notices(options):
    components = load(options)[options.binary]
    own = load(options, "own")[options.binary]
    lines = [
        f"Third-party software in {options.shipped_as}",
        "",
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
                f"yeshello's own source, commit {options.commit},",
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


def purl_part(text):
    """A part of a package URL as ECMA-427 writes it canonically: every
    character but A-Z a-z 0-9 . - _ ~ and the ':' of an epoch
    percent-encoded, '+' and '@' too."""
    return urllib.parse.quote(text, safe=":")


def deb_purl(package, version, architecture, source, source_version, distribution):
    """The package URL of a Debian package, with the distribution and the
    source package, by which scanners match Debian's advisories."""
    qualifiers = {"arch": architecture, "distro": distribution,
                  "upstream": f"{source}@{source_version}"}
    return (f"pkg:deb/debian/{purl_part(package)}@{purl_part(version)}?"
            + "&".join(f"{key}={purl_part(value)}" for key, value in sorted(qualifiers.items())))


def purl(component):
    return deb_purl(component["package"], component["version"], component["architecture"],
                    component["source"], component["source_version"], debian_release()["distro"])


def sha256(path):
    with open(path, "rb") as data:
        return hashlib.sha256(data.read()).hexdigest()


def sbom(options):
    """One CycloneDX document for the release: the program, each shipped
    binary, what each is made of, and the system those parts come from."""
    inventory = load(options)
    timestamp = datetime.datetime.fromtimestamp(int(options.epoch), datetime.timezone.utc)
    # The publisher supplies the program; its authors hold the copyright.
    who = re.fullmatch(r"(.*?)\s*<([^<>]+)>", options.maintainer)
    supplier = ({"name": who.group(1), "contact": [{"name": who.group(1), "email": who.group(2)}]}
                if who else {"name": options.maintainer})
    if options.url:
        supplier["url"] = [options.url]
    authors = [{"name": options.authors}]
    release = debian_release()
    system = {"type": "operating-system", "bom-ref": release["distro"],
              "supplier": {"name": "Debian", "url": ["https://www.debian.org/"]},
              "name": release["id"], "version": release["version"] or release["suite"]}
    # NVD's name for the Debian release, by which scanners know it.
    if release["cpe"]:
        system["cpe"] = release["cpe"]
    binaries, libraries, dependencies = [], {}, []
    for pair in options.binary:
        platform, path = pair.split("=", 1)
        ref = f"yeshello-{platform}"
        binaries.append({
            "type": "application", "bom-ref": ref, "supplier": supplier,
            "name": os.path.basename(path), "version": options.version,
            "description": f"yeshello for {platform}",
            "hashes": [{"alg": "SHA-256", "content": sha256(path)}],
            "licenses": [{"license": {"id": "MIT"}}],
        })
        for c in inventory[platform]:
            libraries[purl(c)] = {
                "type": "library", "bom-ref": purl(c), "supplier": {"name": c["maintainer"]},
                "name": c["package"], "version": c["version"], "purl": purl(c),
                "licenses": [{"expression": c["license"]}],
                "properties": [
                    {"name": "debian:source", "value": f"{c['source']} {c['source_version']}"},
                    {"name": "linked-files", "value": " ".join(c["files"])},
                ],
            }
        files = []
        for f in load(options, "own")[platform]:
            files.append(f"file:{f['file']}")
            libraries[files[-1]] = {
                "type": "file", "bom-ref": files[-1], "name": f["file"],
                "licenses": [{"expression": f["license"]}],
                "copyright": "; ".join(f["copyright"]),
            }
        dependencies.append({"ref": ref,
                             "dependsOn": sorted([purl(c) for c in inventory[platform]] + files)})
    # The system's packages belong to it, as scanners that match by
    # distribution read it.
    dependencies += [{"ref": system["bom-ref"],
                      "dependsOn": sorted(r for r in libraries if r.startswith("pkg:"))}]
    dependencies += [{"ref": ref, "dependsOn": []} for ref in sorted(libraries)]
    program = {"type": "application", "bom-ref": "yeshello", "supplier": supplier,
               "author": options.authors, "name": "yeshello", "version": options.version,
               "purl": f"pkg:generic/yeshello@{purl_part(options.version)}",
               "licenses": [{"license": {"id": "MIT"}}]}
    if options.url:
        program["externalReferences"] = [{"type": "website", "url": options.url}]
    document = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        "version": 1,
        "metadata": {
            "timestamp": timestamp.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "tools": {"components": [{"type": "application", "supplier": supplier,
                                      "name": "yeshello release (inventory.py)",
                                      "version": options.version}]},
            "authors": authors,
            "supplier": supplier,
            "component": program,
        },
        "components": binaries + [system] + [libraries[ref] for ref in sorted(libraries)],
        "dependencies": [{"ref": "yeshello", "dependsOn": [b["bom-ref"] for b in binaries]}]
                        + dependencies,
    }
    # The serial number names this content: the same release, the same number.
    content = json.dumps(document, sort_keys=True).encode()
    serial = uuid.UUID(bytes=hashlib.sha256(content).digest()[:16], version=5)
    document = {"bomFormat": "CycloneDX", "specVersion": "1.5",
                "serialNumber": f"urn:uuid:{serial}", **document}
    write(options.out, json.dumps(document, indent=2) + "\n")


def archive_indexes(lists="/var/lib/apt/lists"):
    """The archive's state as apt last read it: for each suite's InRelease,
    its suite, SHA-256 and Date, sorted."""
    indexes = []
    for path in sorted(glob.glob(os.path.join(lists, "*_InRelease"))):
        text = read(path)
        suite = re.search(r"^Suite: (\S+)$", text, re.M)
        date = re.search(r"^Date: (.+)$", text, re.M)
        indexes.append(f"{suite.group(1) if suite else '?'} {sha256(path)} "
                       f"{date.group(1) if date else '?'}")
    return sorted(indexes)


def buildinfo(options):
    """What built the release: Debian's record of the build (--debian, by
    dpkg-genbuildinfo: the files made, the packages the build depends on,
    the environment Debian's tool keeps), with what it lacks: the suite and
    the state of the archive those packages came from, the rest of the
    environment given (--environment), and the commit it was built from.
    Build-Date is left out: it is the time of the build, which no rebuild
    can give again."""
    fields = []
    for line in read(options.debian).splitlines():
        if line.startswith((" ", "\t")):
            fields[-1][1].append(line)
        elif line:
            name, _, value = line.partition(":")
            fields.append((name, [f"{name}:{value}"]))
    record = {name: lines for name, lines in fields}
    for name in ("Format", "Build-Architecture", "Installed-Build-Depends", "Environment"):
        if name not in record:
            sys.exit(f"{options.debian} has no {name} field")
    given = dict(e.split("=", 1) for e in options.environment)
    kept = dict(re.fullmatch(r' ([A-Za-z_][A-Za-z0-9_]*)="(.*)"', line).groups()
                for line in record["Environment"][1:])
    environment = {**kept, **given}
    record["Environment"] = ["Environment:"] + [f' {key}="{value}"'
                                                for key, value in sorted(environment.items())]
    record["Build-Architecture"] += [f"Build-Suite: {options.suite}", "Build-Archive:"] + [
        f" {line}" for line in archive_indexes()]
    order = [name for name, _ in fields if name != "Build-Date"]
    write(options.out, "\n".join([line for name in order for line in record[name]]
                                 + [f"Git-Commit: {options.commit}"]) + "\n")


# Each action: what it runs, its options (those ending in "..." may be given
# more than once; those ending in "?" are flags).
ACTIONS = {
    "outdated": (outdated, []),
    "link": (link, ["--map...", "--sources", "--out"]),
    "sources": (fetch_sources, ["--inventory", "--work", "--out"]),
    "notices": (notices, ["--inventory", "--binary", "--shipped-as", "--commit",
                          "--source-archive", "--source-folder", "--sources", "--link-flags",
                          "--out"]),
    "copyright": (copyright_file, ["--inventory", "--binary", "--maintainer", "--copyright",
                                   "--license", "--out"]),
    "built-using": (built_using, ["--inventory", "--binary"]),
    "sbom": (sbom, ["--inventory", "--binary...", "--version", "--epoch", "--authors",
                    "--maintainer", "--url", "--out"]),
    "buildinfo": (buildinfo, ["--debian", "--commit", "--suite", "--environment...", "--out"]),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="action", required=True)
    for name, (run, arguments) in ACTIONS.items():
        step = sub.add_parser(name)
        for argument in arguments:
            if argument.endswith("..."):
                step.add_argument(argument[:-3], action="append", required=True)
            elif argument.endswith("?"):
                step.add_argument(argument[:-1], action="store_true")
            else:
                step.add_argument(argument, required=True)
        step.set_defaults(run=run)
    options = parser.parse_args()
    options.run(options)


if __name__ == "__main__":
    main()
