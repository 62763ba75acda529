# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""What went into each binary: its link map read, each input that gave it
bytes traced to its Debian package (version, source package, maintainer,
license) or to a file of the project's own, into inventory.json, which
everything else reads; and the facts of the Debian release it runs on."""

import functools
import glob
import hashlib
import json
import logging
import os
import re
import subprocess
import sys
import tarfile
import textwrap

from debian.copyright import Copyright, globs_to_re

# python3-debian says when it reads an http Format line as https: no news here.
logging.getLogger("debian.copyright").setLevel(logging.ERROR)

# The Debian source packages whose code a link takes in (glibc, GCC's run-time
# libraries, MinGW-w64's), as patterns of their names, so that GCC's next
# major version needs no edit. Their other binaries (compilers, run-time
# libraries) move with them, and the freshness check watches them all. A
# link that takes code from another stops the release: add it here.
LINKED_SOURCES = re.compile(r"glibc|gcc-[0-9]+|gcc-mingw-w64|mingw-w64")

# Debian's short names for licenses (copyright-format 1.0) that are SPDX
# identifiers as they stand or in another case; the GNU licenses are read by
# GNU below; any other name is the package's own, a LicenseRef.
SPDX_NAMES = {name.lower(): name for name in (
    "Apache-2.0", "BSD-2-Clause", "BSD-3-Clause", "BSD-4-Clause", "BSL-1.0", "CC0-1.0", "FSFAP",
    "ISC", "MIT", "MPL-2.0", "Unicode-DFS-2016", "Zlib", "ZPL-2.1")} | {"expat": "MIT"}
GNU = re.compile(r"(A?GPL|LGPL|GFDL)-(\d+)(\.\d+)?(\+)?")
COMMON_LICENSES = "/usr/share/common-licenses"


def spdx_id(name, source):
    """One license of a Debian copyright file, by its SPDX identifier."""
    gnu = GNU.fullmatch(name)
    if gnu:
        family, major, minor, later = gnu.groups()
        return f"{family}-{major}{minor or '.0'}-{'or-later' if later else 'only'}"
    if name.lower() in SPDX_NAMES:
        return SPDX_NAMES[name.lower()]
    return "LicenseRef-" + re.sub(r"[^A-Za-z0-9.-]+", "-", f"{source}-{name.replace('+', '-or-later')}")


def common_license(spdx):
    """The file of /usr/share/common-licenses that holds a license's text, or None."""
    gnu = re.fullmatch(r"(A?GPL|LGPL|GFDL)-(\d+(?:\.\d+)?)-(?:only|or-later)", spdx)
    name = f"{gnu.group(1)}-{gnu.group(2).removesuffix('.0')}" if gnu else spdx
    return name if os.path.isfile(os.path.join(COMMON_LICENSES, name)) else None


def expression_of(line, source):
    """A License field's first line (Debian's "A and B or C") as SPDX."""
    alternatives = [" AND ".join(spdx_id(name, source) for name in re.split(r",?\s+and\s+", part))
                    for part in re.split(r",?\s+or\s+", line.strip())]
    if len(alternatives) == 1:
        return alternatives[0]
    return "(" + " OR ".join(f"({a})" if " AND " in a else a for a in alternatives) + ")"


def combined(expressions):
    """Licenses that all apply, as one SPDX expression, each once."""
    parts = []
    for expression in expressions:
        parts += [expression] if " OR " in expression else expression.split(" AND ")
    return " AND ".join(dict.fromkeys(parts))


def source_folder(source, version):
    """The folder dpkg-source -x unpacks a source package into."""
    return f"{source}-{re.sub(r'^[0-9]+:', '', version).rsplit('-', 1)[0]}"


def dep5_terms(package, text, objects, source, folder):
    """What a machine-readable copyright file says of the linked objects,
    each (its source paths, as the build recorded them, its name): the
    paragraph python3-debian finds for each path, the last that covers it,
    as the format says (every path's, where the record names several). An
    object whose file no record names takes what the package states for
    itself as a whole (Files: *), said so in the term's "whole"; never the
    paragraph of a file of the same name."""
    parsed = Copyright(text.splitlines(), strict=False)
    files = list(parsed.all_files_paragraphs())
    matched, whole = {}, {}
    for paths, stem in objects:
        for path in paths or ["*"]:
            if path == "*":
                paragraph = next((p for p in reversed(files) if "*" in p.files), None)
            else:
                paragraph = parsed.find_files_paragraph(path)
            if paragraph is None or paragraph.license is None:
                sys.exit(f"No Files paragraph of {package}'s copyright file covers "
                         f"{path if paths else stem} with a License, which is linked in: its "
                         "license cannot be told")
            index = next(i for i, p in enumerate(files) if p is paragraph)
            for pattern in paragraph.files:
                if pattern == path or (path != "*" and globs_to_re([pattern]).match(path)):
                    matched.setdefault(index, []).append(pattern)
                    if not paths:
                        whole.setdefault(index, []).append(stem)
    # Each license's text: the body of a License paragraph of its own, or of
    # a Files paragraph that names it alone.
    bodies = {}
    for p in [*parsed.all_license_paragraphs(), *files]:
        if p.license and p.license.text:
            bodies.setdefault(p.license.synopsis, p.license.text)
    terms = []
    for index in sorted(matched):
        paragraph = files[index]
        synopsis = paragraph.license.synopsis
        names = re.split(r",?\s+(?:and|or)\s+", synopsis.strip())
        terms.append({
            "files": [f"{folder}/{pattern}" for pattern in dict.fromkeys(matched[index])],
            "copyright": [line.strip() for line in (paragraph.copyright or "").split("\n")
                          if line.strip()],
            "license": expression_of(synopsis, source),
            "texts": {spdx: None if common_license(spdx) else bodies.get(name)
                      for spdx, name in ((spdx_id(name, source), name) for name in names)},
            "whole": sorted(set(whole.get(index, []))),
            # Every pattern of the paragraph: its Copyright lines are for all of them.
            "group": list(paragraph.files),
        })
    return terms


# How GCC's copyright file (not machine-readable) says which run-time
# libraries are under the GPL with the GCC Runtime Library Exception, and
# which of those each linked file belongs to.
GCC_RUNTIME = re.compile(
    r"The following runtime libraries are licensed under the terms of the\s+GNU General Public "
    r"License \(v3 or later\) with version 3\.1 of the GCC\s+Runtime Library Exception "
    r"\(included in this file\):\n\n((?: - .*\n(?:   .*\n)*)+)")
GCC_LIBRARIES = [(re.compile(r"lib(std|sup)c\+\+\.a"), "libstdc++-v3"),
                 (re.compile(r"libgcc(_eh)?\.a|crt(begin|end)\w*\.o"), "libgcc")]
GCC_EXCEPTION = re.compile(r"^GCC RUNTIME LIBRARY EXCEPTION\n.*?(?=\n\n\n)", re.M | re.S)
GCC_COPYRIGHT = re.compile(r"^GCC is Copyright \(C\) (.+(?:\n.+)*)", re.M)


def gcc_terms(package, text, inputs, folder, headers=None):
    """What GCC's copyright file says of its run-time libraries linked in,
    {archive or object: [member]}: of each library as a whole, since no
    record names the file each object comes from; but where a member's own
    source file (in headers, read from GCC's source by gcc_headers) states
    other terms, the member takes those."""
    runtime, exception, holder = (GCC_RUNTIME.search(text), GCC_EXCEPTION.search(text),
                                  GCC_COPYRIGHT.search(text))
    if not (runtime and exception and holder):
        return None
    listed = re.findall(r"^ - (\S+)", runtime.group(1), re.M)
    libraries = []
    for archive in sorted(inputs):
        library = next((name for pattern, name in GCC_LIBRARIES
                        if pattern.fullmatch(os.path.basename(archive))), None)
        if library not in listed:
            sys.exit(f"{archive} of {package} is linked in, but its copyright file does not "
                     "list it among GCC's run-time libraries under the GCC Runtime Library "
                     "Exception: its license cannot be told")
        libraries.append(library)
    stems = sorted({re.sub(r"\.[^.]*$", "", member) for archive, members in inputs.items()
                    for member in members or [os.path.basename(archive)]})
    headers = headers or {"from": None, "files": {}}
    own = [term for term in (member_term(stem, headers["files"].get(stem, []), folder,
                                         headers["from"]) for stem in stems) if term]
    whole = [stem for stem in stems if not any(stem in term["members"] for term in own)]
    return [{"files": [f"{folder}/{library}/*" for library in dict.fromkeys(libraries)],
             "copyright": [" ".join(holder.group(1).split())],
             "license": "GPL-3.0-or-later WITH GCC-exception-3.1",
             "texts": {"GPL-3.0-or-later": None, "GCC-exception-3.1": exception.group(0)},
             "whole": whole}] + own


# A source file of GCC's run-time libraries under the GPL or LGPL with the
# older permission to link it into any program (libiberty's demangler,
# glibc's soft-fp), as its header says it in words.
LINK_PERMISSION = re.compile(
    r"In addition to the permissions in the GNU (?:Lesser )?General Public License, the Free "
    r"Software Foundation gives you unlimited permission to link the compiled version of this "
    r"file into combinations with other programs, .*? when not linked into a combined? "
    r"executable\.\)")
GNU_VERSION = re.compile(r"GNU (Lesser )?General Public License as published by the Free "
                         r"Software Foundation; either version (2|2\.1|3)(?: of the License)?, "
                         r"or \(at your option\) any later version")
# Where GCC's run-time libraries' members come from in its source tree.
GCC_MEMBER_TREES = ("libgcc", "libstdc++-v3", "libiberty")


def member_term(stem, candidates, folder, tree):
    """The terms a member's own source file states, where they are not the
    libraries' whole: GPL or LGPL with the permission to link. None where no
    file of its name says so; the release stops where files of its name
    disagree, since which one was built cannot be told, or where Debian's
    patches change the file."""
    found = {}
    for path, header, patched in candidates:
        words = " ".join(header.split())
        permission, version = LINK_PERMISSION.search(words), GNU_VERSION.search(words)
        if "Runtime Library Exception" in words:
            found[path] = None
        elif permission and version:
            family = "LGPL" if version.group(1) else "GPL"
            number = {"2": "2.0", "2.1": "2.1", "3": "3.0"}[version.group(2)]
            found[path] = (f"{family}-{number}-or-later WITH GCC-exception-2.0",
                           permission.group(0), header, patched)
    if len({term and term[0] for term in found.values()}) > 1:
        sys.exit(f"GCC's source holds files named like {stem}, which is linked in, under "
                 f"different terms ({', '.join(sorted(found))}): its license cannot be told")
    path, term = next(((p, t) for p, t in sorted(found.items()) if t), (None, None))
    if not term:
        return None
    license, permission, header, patched = term
    if patched:
        sys.exit(f"Debian's patches change {path}, the source of {stem}, which is linked in: "
                 "its license is read from the file as GCC has it, and may no longer hold")
    return {"files": [f"{folder}/{path}"], "source_file": f"{path} of {tree}",
            "copyright": [" ".join(line.split()) for line in re.findall(r"Copyright \(C\) (.+)", header)],
            "license": license,
            "texts": {license.split(" WITH ")[0]: None, "GCC-exception-2.0": textwrap.fill(permission, 72)},
            "members": [stem], "notice": header, "whole": []}


def gcc_headers(package, source, version):
    """The first lines of each file of GCC's run-time libraries in the source
    the package was built from, {"from": that source, "files": {name without
    extension: [(path, lines, whether Debian's patches change the file)]}}:
    Debian's gcc-<N>-source of that version (of the version the package's
    Built-Using names, for MinGW-w64's GCC), which must be installed, and
    whose patches must leave those files as they are."""
    gcc = (source, version)
    if not re.fullmatch(r"gcc-\d+", source):
        used = re.search(r"\b(gcc-\d+) \(= ([^)]+)\)", dpkg_query(package, ["Built-Using"])["Built-Using"])
        if not used:
            sys.exit(f"{package} names no GCC source it was built from (Built-Using): the license "
                     "of each of its members linked in cannot be read from its own source file")
        gcc = used.groups()
    done = subprocess.run(["dpkg-query", "-W", "-f=${Version}", f"{gcc[0]}-source"],
                          capture_output=True, text=True)
    if done.stdout != gcc[1]:
        sys.exit(f"{package}'s code is linked in, and the license of each member is read from its "
                 f"own source file, in {gcc[0]}-source {gcc[1]}, which is not installed here "
                 f"({done.stdout or 'none'}): add {gcc[0]}-source to the release's packages in "
                 "cmake/deps.cmake")
    return {"from": f"{gcc[0]} {gcc[1]}", "files": read_gcc_tree(gcc[0])}


@functools.cache
def read_gcc_tree(gcc):
    """gcc_headers' reading of /usr/src/<gcc>, once per run."""
    tarballs = glob.glob(f"/usr/src/{gcc}/gcc-*.tar.xz")
    if len(tarballs) != 1:
        sys.exit(f"/usr/src/{gcc} holds {len(tarballs)} tarballs of GCC's source, not one")
    patched = set()
    for patch in glob.glob(f"/usr/src/{gcc}/debian/patches/*"):
        with open(patch, encoding="utf-8", errors="replace") as text:
            # Debian's patches name GCC's tree src/ (+++ b/src/libiberty/...).
            patched |= set(re.findall(r"^\+\+\+ (?:[ab]/)?src/(\S+)", text.read(), re.M))
    headers = {}
    with tarfile.open(tarballs[0]) as tree:
        for member in tree:
            path = member.name.split("/", 1)[-1]
            name, suffix = os.path.splitext(os.path.basename(path))
            if (member.isfile() and path.split("/")[0] in GCC_MEMBER_TREES
                    and suffix in (".c", ".cc", ".S") and "/testsuite/" not in path):
                header = tree.extractfile(member).read(4096).decode("utf-8", "replace")
                end = header.find("*/")
                headers.setdefault(name, []).append(
                    (path, header[:end + 2] if end >= 0 else header, path in patched))
    return headers


def dwarf_units(path):
    """{object file name: [(name, compilation folder)]} of the compilation
    units that a file's (or an archive's members') debugging information
    names."""
    done = subprocess.run(["objdump", "--dwarf=info", "--dwarf-depth=1", path],
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"objdump cannot read {path}, which is linked in, to tell its source "
                 f"files ({done.returncode}):\n{done.stderr}")
    units, current = {}, os.path.basename(path)
    for line in done.stdout.splitlines():
        if match := re.match(r"^(\S+):\s+file format ", line):
            current = os.path.basename(match.group(1))
        elif "Compilation Unit @" in line:
            units.setdefault(current, []).append({})
        elif match := re.search(r"DW_AT_(name|comp_dir)\s*:(?:.*?: |\s*)(\S+)$", line):
            if units.get(current):
                units[current][-1].setdefault(match.group(1), match.group(2))
    return {name: [(u["name"], u.get("comp_dir", "")) for u in found if "name" in u]
            for name, found in units.items()}


def in_source(name, folder):
    """A compilation unit's file as a path in its source package, or None
    where it lies outside it. A relative compilation folder is one in the
    source (glibc's ./signal); an absolute one, the build's root mapped
    (MinGW-w64's /build), which the file's name is relative to."""
    if os.path.isabs(name):
        return None
    path = os.path.normpath(name if os.path.isabs(folder) else os.path.join(folder, name))
    return None if path.startswith("..") else path


def twins(archive):
    """A static library's shared twins: lib<name>.so.* beside it, and the
    program interpreter a twin names (libc.so.6's ld.so, which holds the
    dynamic loader's part of the C library, the dl-* files of libc.a)."""
    folder, name = os.path.split(os.path.realpath(archive))
    found = sorted(glob.glob(os.path.join(folder, re.sub(r"\.a$", ".so.*", name))))
    for shared in list(found):
        headers = subprocess.run(["readelf", "-l", shared], capture_output=True, text=True).stdout
        interpreter = re.search(r"program interpreter: (/[^\]]+)\]", headers)
        if interpreter and os.path.isfile(interpreter[1]):
            found.append(os.path.realpath(interpreter[1]))
    return list(dict.fromkeys(found))


def build_record(archive):
    """What the build of a static library's package recorded of the source
    file of each of its objects, where the archive itself keeps no
    debugging information (glibc strips it): the debugging information of
    its shared twins (twins), made by the same build from the same sources,
    found by their build IDs where a -dbg package holds it (libc6-dbg).
    {object name without extension: [source paths]}."""
    found = {}
    for shared in twins(archive):
        notes = subprocess.run(["readelf", "-n", shared], capture_output=True, text=True).stdout
        build_id = re.search(r"Build ID: ([0-9a-f]{3,})", notes)
        debug = build_id and f"/usr/lib/debug/.build-id/{build_id[1][:2]}/{build_id[1][2:]}.debug"
        if not debug or not os.path.isfile(debug):
            continue
        for units in dwarf_units(debug).values():
            for unit, unit_folder in units:
                path = in_source(unit, unit_folder)
                if path:
                    found.setdefault(re.sub(r"\.[^./]*$", "", os.path.basename(path)), set()).add(path)
    return {stem: sorted(paths) for stem, paths in found.items()}


def objects_of(inputs):
    """(source paths, name without extension) of each linked object, from
    {archive or object file: [archive member]}: the path from the object's
    debugging information, where it has any (MinGW-w64's), else from its
    build's record (build_record); no paths where neither names it."""
    objects = []
    for path, members in inputs.items():
        named = {member: in_source(*units[0]) for member, units in dwarf_units(path).items() if units}
        record = None
        for member in members or [os.path.basename(path)]:
            stem = re.sub(r"\.[^.]*$", "", member)
            if named.get(member):
                objects.append(([named[member]], stem))
                continue
            if record is None:
                record = build_record(path)
            objects.append((record.get(stem, []), stem))
    return objects


def license_terms(package, source, version, inputs):
    """The license terms of the code linked from a Debian package, derived
    from its copyright file, as [{files, copyright, license, texts}]: the
    files as paths in its source package, unpacked; texts the text of each
    license, None where /usr/share/common-licenses holds it."""
    path = os.path.realpath(f"/usr/share/doc/{package}/copyright")
    text = read(path)
    folder = source_folder(source, version)
    if re.match(r"Format:\s*https?://www\.debian\.org/doc/packaging-manuals/copyright-format/1\.0",
                text):
        terms = dep5_terms(package, text, objects_of(inputs), source, folder)
    else:
        terms = gcc_terms(package, text, inputs, folder, gcc_headers(package, source, version))
    return checked(package, path, terms)


def checked(package, path, terms):
    """The terms, if they say all that must be passed on; else stops,
    naming the package and what is missing."""
    if not terms:
        sys.exit(f"{package}'s copyright file ({path}) is neither machine-readable nor GCC's: "
                 "the license of its code that is linked in cannot be told")
    for term in terms:
        if not term["copyright"]:
            sys.exit(f"{package}'s copyright file gives no Copyright for {' '.join(term['files'])}, "
                     "which is linked in: its notice cannot be passed on")
        for spdx, body in term["texts"].items():
            if body is None and not common_license(spdx):
                sys.exit(f"{package}'s copyright file names the license {spdx} for "
                         f"{' '.join(term['files'])} but holds no text of it, and "
                         f"{COMMON_LICENSES} has none: its terms cannot be passed on")
    return terms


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
    """The files (archives, objects) that gave bytes to the output of a link,
    {path: [archive member]}: a library by its archive and the members it
    gave; one of this project's own objects (whose path is relative) as the
    map names it, member and all."""
    with open(map_file, encoding="utf-8", errors="replace") as text:
        whole = text.read()
    memory_map = whole[whole.index("\nLinker script and memory map\n"):]
    sizes = {}
    for section, size, where in re.findall(
            r"^ (\S+)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+\.(?:o|obj)|\S+\.a\(\S+\))$",
            memory_map, re.M):
        if section and NOT_CONTENT.fullmatch(section):
            continue
        sizes[where] = sizes.get(where, 0) + int(size, 16)
    inputs = {}
    for where in sorted(path for path, size in sizes.items() if size > 0):
        archive = re.fullmatch(r"(.+)\((.+)\)", where) if os.path.isabs(where) else None
        if archive:
            inputs.setdefault(archive.group(1), []).append(archive.group(2))
        else:
            inputs.setdefault(where, [])
    return inputs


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
        for path, members in link_inputs(map_file).items():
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
            packages.setdefault(package, {})[os.path.normpath(path)] = members
        components = []
        for package, inputs in sorted(packages.items()):
            fields = dpkg_query(package, ["Package", "Version", "Architecture", "source:Package",
                                          "source:Version", "Maintainer"])
            source = fields["source:Package"]
            if not LINKED_SOURCES.fullmatch(source):
                sys.exit(f"{package} (source {source}) is linked into {name}, but the freshness "
                         f"check does not watch it: add its source to LINKED_SOURCES in {__file__}")
            terms = license_terms(package, source, fields["source:Version"], inputs)
            components.append({
                "package": package,
                "version": fields["Version"],
                "architecture": fields["Architecture"],
                "source": source,
                "source_version": fields["source:Version"],
                "maintainer": fields["Maintainer"],
                "license": combined(term["license"] for term in terms),
                "terms": terms,
                "copyright": os.path.realpath(f"/usr/share/doc/{package}/copyright"),
                "files": sorted(inputs),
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
            if LINKED_SOURCES.fullmatch(source) and status.startswith("ii")}


def newer(versions):
    """(package, version, apt's candidate) of each of {package: version}
    whose candidate in the archive apt last read is newer; the candidate is
    None for a package the archive no longer has."""
    done = subprocess.run(["apt-cache", "policy", *sorted(versions)], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"apt-cache policy, asking whether a linked package has a newer version, "
                 f"failed ({done.returncode}):\n{done.stderr}")
    candidates = dict(re.findall(r"^(\S+):\n(?:\s+Installed: \S+\n)?\s+Candidate: (\S+)$",
                                 done.stdout, re.M))
    behind = []
    for package, version in sorted(versions.items()):
        candidate = candidates.get(package, "(none)")
        if candidate == "(none)":
            behind.append((package, version, None))
        elif candidate != version and subprocess.run(
                ["dpkg", "--compare-versions", candidate, "gt", version]).returncode == 0:
            behind.append((package, version, candidate))
    return behind


def outdated(options):
    """Stops when apt has a newer version of a package whose code is linked
    in: a release must not ship a library with a pending (security) update.
    A root made fresh from the archive has none; one that has is not fresh.
    With --package NAME=VERSION... (a published release's), says which of
    those the archive has since updated or no longer has, and fails if any."""
    if options.package:
        behind = newer(dict(p.split("=", 1) for p in options.package))
        if behind:
            sys.exit("\n".join(
                ["The release links packages that Debian has since updated or dropped, so a new "
                 "release is due:", *(f"  {package} {version}, now {candidate}" if candidate else
                                      f"  {package} {version}, which the archive no longer has"
                                      for package, version, candidate in behind)]))
        print("The release links the newest version of every package it links in.")
        return
    behind = newer({package: version for package, (_, version) in linked_packages().items()})
    if behind:
        lines = [f"  {package} {version}, but apt has {candidate or 'none'}"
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


def source_licenses(components):
    """{(source, version): the license of all its code linked in}."""
    found = {}
    for c in components:
        found.setdefault((c["source"], c["source_version"]), []).append(c["license"])
    return {source: combined(licenses) for source, licenses in found.items()}


# The LGPL asks for the library's source to go with the program, but not
# with GCC's permission to link the file into any program (glibc's soft-fp).
SOURCE_ASKED = re.compile(r"\bLGPL-[\d.]+-(?:only|or-later)\b(?! WITH GCC-exception-2\.0)")


def asks_for_source(license):
    return bool(SOURCE_ASKED.search(license))


def common_texts(components):
    """The files of /usr/share/common-licenses whose licenses the components' terms name."""
    return list(dict.fromkeys(common_license(spdx) for c in components for term in c["terms"]
                              for spdx, text in term["texts"].items() if text is None))


def sha256(path):
    with open(path, "rb") as data:
        return hashlib.sha256(data.read()).hexdigest()
