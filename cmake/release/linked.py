# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""What went into each binary: its link map read, each input that gave it
bytes traced to its Debian package (version, source package, maintainer,
license) or to a file of the project's own, into inventory.json, which
everything else reads; and the facts of the Debian release it runs on."""

import glob
import hashlib
import json
import os
import re
import subprocess
import sys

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
    # The tags below are what this reads, not this file's own: reuse skips them.
    # REUSE-IgnoreStart
    expressions = re.findall(rf"SPDX-License-Identifier:\s*(.+?){tail}", head, re.M)
    holders = re.findall(rf"SPDX-FileCopyrightText:\s*(.+?){tail}", head, re.M)
    if len(expressions) != 1 or not holders:
        sys.exit(f"{source} is linked in, but says neither its license nor its copyright in an "
                 "SPDX header (SPDX-License-Identifier, SPDX-FileCopyrightText): its code cannot "
                 "be accounted for")
    # REUSE-IgnoreEnd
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


def newer(versions):
    """(package, version, apt's candidate) of each of {package: version}
    whose candidate in the archive apt last read is newer."""
    done = subprocess.run(["apt-cache", "policy", *sorted(versions)], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"apt-cache policy, asking whether a linked package has a newer version, "
                 f"failed ({done.returncode}):\n{done.stderr}")
    behind = []
    for package, candidate in re.findall(r"^(\S+):\n(?:\s+Installed: \S+\n)?\s+Candidate: (\S+)$",
                                         done.stdout, re.M):
        version = versions.get(package)
        if version and candidate not in ("(none)", version) and subprocess.run(
                ["dpkg", "--compare-versions", candidate, "gt", version]).returncode == 0:
            behind.append((package, version, candidate))
    return behind


def outdated(options):
    """Stops when apt has a newer version of a package whose code is linked
    in: a release must not ship a library with a pending (security) update.
    A root made fresh from the archive has none; one that has is not fresh.
    With --package NAME=VERSION... (a published release's), says which of
    those the archive has since updated, and fails if any."""
    if options.package:
        behind = newer(dict(p.split("=", 1) for p in options.package))
        if behind:
            sys.exit("\n".join(
                ["The release links packages that Debian has since updated, so a new release "
                 "is due:", *(f"  {package} {version}, now {candidate}"
                              for package, version, candidate in behind)]))
        print("The release links the newest version of every package it links in.")
        return
    behind = newer({package: version for package, (_, version) in linked_packages().items()})
    if behind:
        lines = [f"  {package} {version}, but apt has {candidate}"
                 for package, version, candidate in behind]
        sys.exit("\n".join(["These packages, whose code the release links in, have newer "
                            "versions:", *lines, "A release is built in a root made fresh from "
                            "the archive, which has the newest: this one is not."]))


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


def sha256(path):
    with open(path, "rb") as data:
        return hashlib.sha256(data.read()).hexdigest()
