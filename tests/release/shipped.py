# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""What every release carries, whatever the platform: the archives' and the
package's files, the checksums, the notices and the corresponding source the
licenses ask for, the SBOM, and the publisher it was given."""

import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import textwrap
import unicodedata
import zipfile

import yaml
from debian import deb822

from common import (KEYRINGS, LINUX_OUTPUT, SOURCE, archive_listing, deb_listing, digest,
                    run)
import binary  # how windres writes a resource's string back
import linked  # the Debian release it runs on
import publisher_settings  # every setting the signed build is to be given, and where it lands
from publisher_settings import Place
import sbom as sbom_py  # its package URLs
import sbom_check
from windows import msi_table


# What the licenses of the linked code ask to be passed on, in the notices
# beside each binary.
NOTICES = {
    "linux": ["GNU LESSER GENERAL PUBLIC LICENSE", "Version 2.1, February 1999",
              "Regents of the University of California", "Internet Software Consortium",
              "Carnegie Mellon", "Intel Corporation", "source package glibc {glibc}",
              "GCC RUNTIME LIBRARY EXCEPTION", "cp-demangle: GPL-2.0-or-later WITH GCC-exception-2.0",
              "addtf3: LGPL-2.1-or-later WITH GCC-exception-2.0",
              "unlimited permission to link the\n   compiled version of this file",
              "Version 2, June 1991"],
    "windows": ["License: ZPL-2.1", "Lucent Technologies", "David M. Gay", "Keith Marshall",
                "GCC RUNTIME LIBRARY EXCEPTION", "cp-demangle: GPL-2.0-or-later WITH GCC-exception-2.0",
                "unlimited permission to link the\n   compiled version of this file",
                "Version 2, June 1991"],
}


def check_contents(release):
    faults = []
    for kind in ("linux", "windows"):
        name = release.facts[f"{kind}_archive"]
        held = archive_listing(release.path(name))
        if held != sorted(release.facts[f"{kind}_files"]):
            faults.append(f"{name} holds {held}, not {release.facts[f'{kind}_files']}")
    # The package's files: each path in it, and where it comes from.
    pairs = [entry.split("=", 1) for entry in release.facts["deb_files"]]
    held = deb_listing(release)
    if held != sorted(path for path, _ in pairs):
        faults.append(f"{release.facts['deb']} holds {held}, not {pairs}")
    # What the Linux archive ships, the package ships too, or leaves out on purpose.
    taken = {source for _, source in pairs} | set(release.facts["deb_left_out_files"])
    faults += [f"{name}, which the Linux archive ships, is neither in {release.facts['deb']} "
               "(YESHELLO_DEB_FILES) nor left out of it on purpose (YESHELLO_DEB_LEFT_OUT_FILES)"
               for name in release.facts["linux_files"] if name not in taken]

    # What the package takes from the Linux archive is that file, byte for
    # byte, gzipped where its name says so.
    unpacked = os.path.join(release.work, "deb")
    run(release.options.dpkg_deb, "-x", release.path(release.facts["deb"]), unpacked)
    folder = release.facts["linux_folder"]
    with tarfile.open(release.path(release.facts["linux_archive"])) as archive:
        for path, source in pairs:
            if source.startswith("@") or not os.path.isfile(os.path.join(unpacked, path)):
                continue
            with open(os.path.join(unpacked, path), "rb") as data:
                packaged = data.read()
            if path.endswith(".gz") and not source.endswith(".gz"):
                packaged = gzip.decompress(packaged)
            if packaged != archive.extractfile(f"{folder}/{source}").read():
                faults.append(f"{path} of the package is not the tarball's {source}")

    glibc = run(release.options.dpkg_query, "-W", "-f=${source:Version}", "libc6-dev")
    folder = release.facts["windows_folder"]
    with zipfile.ZipFile(release.path(release.facts["windows_archive"])) as archive:
        windows = archive.read(f"{folder}/{release.facts['windows_notices']}").decode("utf-8-sig")
    windows = windows.replace("\r\n", "\n")
    texts = {"linux": release.notices(), "windows": windows}
    for platform, wanted in NOTICES.items():
        faults += [f"the {platform} notices lack '{text.format(glibc=glibc)}'" for text in wanted
                   if text.format(glibc=glibc) not in texts[platform]]
    return faults


def check_sbom(release):
    unpacked = os.path.join(release.work, "unpacked")
    with zipfile.ZipFile(release.path(release.facts["windows_archive"])) as archive:
        archive.extractall(unpacked)
    with tarfile.open(release.path(release.facts["linux_archive"])) as archive:
        archive.extractall(unpacked, filter="data")
    binaries = {platform: os.path.join(unpacked, release.facts[f"{platform}_folder"], binary)
                for platform, binary in (("linux", "bin/yeshello"), ("windows", "yeshello.exe"))}
    # Package URLs of what the SBOM may not hold: an epoch, a ~, a + in a name.
    rows = []
    for name, version, source in (("libstdc++-99-dev", "99.1.0-2", "gcc-99"),
                                  ("libfoo1", "1:2.3~rc1-4+deb13u1", "foo")):
        rows.append({"purl": sbom_py.deb_purl(name, version, "amd64", source, version,
                                                   "debian-13"),
                     "name": name, "version": version,
                     "qualifiers": {"arch": "amd64", "distro": "debian-13",
                                    "upstream": f"{source}@{version}"}})
    return sbom_check.check(release.path(release.facts["sbom"]), binaries, linked.debian_release(),
                            rows)


def check_sources(release):
    faults = []
    notices = release.notices()
    wanted = [release.facts["source"]]
    if not release.lgpl_sources():
        faults.append("the SBOM names no LGPL library linked in")
    for source, version in release.lgpl_sources():
        plain = version.split(":", 1)[-1]
        dsc = release.path(f"{source}_{plain}.dsc")
        source_deb = release.path(f"{source}-source_{plain}_all.deb")
        if os.path.exists(dsc):
            with open(dsc, encoding="utf-8") as text:
                control = deb822.Dsc(text)
            if (control["Source"], control["Version"]) != (source, version):
                faults.append(f"{dsc} is {control['Source']} {control['Version']}")
            wanted.append(os.path.basename(dsc))
            for entry in control["Checksums-Sha256"]:
                path = release.path(entry["name"])
                wanted.append(entry["name"])
                if not os.path.exists(path):
                    faults.append(f"{entry['name']}, named by {dsc}, is not in the release")
                elif (str(os.path.getsize(path)), digest(path, "sha256")) != (entry["size"],
                                                                              entry["sha256"]):
                    faults.append(f"{entry['name']} does not match {dsc}")
            keyrings = [k for k in KEYRINGS if os.path.exists(k)]
            if keyrings:
                done = subprocess.run([release.options.gpgv, *(f"--keyring={k}" for k in keyrings),
                                       dsc], capture_output=True, text=True)
                if done.returncode != 0:
                    faults.append(f"{dsc} is not signed by a Debian uploader: {done.stderr}")
        elif os.path.exists(source_deb):
            fields = run(release.options.dpkg_deb, "-f", source_deb, "Package", "Version", "Source")
            if fields.split("\n")[:3] != [f"Package: {source}-source", f"Version: {version}",
                                         f"Source: {source}"]:
                faults.append(f"{source_deb} is not {source}-source {version}:\n{fields}")
            if f"./usr/src/{source}/" not in run(release.options.dpkg_deb, "-c", source_deb):
                faults.append(f"{source_deb} holds no usr/src/{source}/")
            wanted.append(os.path.basename(source_deb))
        else:
            faults.append(f"the release carries no source of {source} {version}")
    for name in wanted:
        if name not in notices:
            faults.append(f"THIRD-PARTY-NOTICES does not name {name}")
    return faults


def check_relink(release):
    faults = []
    commands = re.findall(r"^    \$ (.*)$", release.notices(), re.M)
    if not commands:
        return ["THIRD-PARTY-NOTICES gives no commands for relinking"]
    # A copy of the C library and its start-up objects, in a folder of its own.
    libc = os.path.join(release.work, "libc")
    os.makedirs(libc)
    parts = ["libc.a", "rcrt1.o", "crti.o", "crtn.o"]
    for path in run(release.options.dpkg_query, "-L", "libc6-dev").splitlines():
        if os.path.basename(path) in parts and not os.path.islink(path):
            shutil.copy(path, libc)
    shutil.copy(release.path(release.facts["source"]), release.work)
    script = " && ".join(command.replace("/path/to/libc", libc) for command in commands)
    done = subprocess.run(["sh", "-c", script], cwd=release.work, capture_output=True, text=True)
    if done.returncode != 0:
        return [f"the relinking steps fail:\n{script}\n{done.stdout}{done.stderr}"]
    tree = os.path.join(release.work, release.facts["source_folder"], "build", "dist-linux")
    with open(os.path.join(tree, "yeshello.map"), encoding="utf-8", errors="replace") as text:
        link_map = text.read()
    for part in parts:
        used = set(re.findall(rf"(/\S*/{re.escape(part)})\b", link_map))
        if used != {os.path.join(libc, part)}:
            faults.append(f"{part} was taken from {sorted(used)}, not from {libc}")
    ran = subprocess.run([os.path.join(tree, "yeshello")], capture_output=True)
    if (ran.returncode, ran.stdout) != (0, LINUX_OUTPUT):
        faults.append(f"the relinked yeshello gives {ran.returncode}, {ran.stdout!r}")
    return faults


STAND_IN = """{header}
// A stand-in for code of others' that a maintainer might vendor: run before
// main, with an effect, so that neither the compiler nor the linker drops it.
volatile int stand_in_ran;
__attribute__((constructor)) static void stand_in() {{ stand_in_ran = 1; }}
"""
# The stand-in's own header, not this file's: reuse skips it.
# REUSE-IgnoreStart
STAND_IN_HEADER = ("// SPDX-FileCopyrightText: 2026 A. Stand-In\n"
                   "// SPDX-License-Identifier: Zlib")
# REUSE-IgnoreEnd


def check_own_sources(release):
    """A file of the project's own under another license, linked into a
    build of the release's source, is named with its copyright and license
    text in the notices and in the SBOM; one that says no license, or whose
    license text is missing, stops the release's inventory."""
    with tarfile.open(release.path(release.facts["source"])) as archive:
        archive.extractall(release.work, filter="data")
    source = os.path.join(release.work, release.facts["source_folder"])
    with open(os.path.join(source, "CMakeLists.txt"), "a", encoding="utf-8") as cmake:
        cmake.write("target_sources(yeshello PRIVATE vendor/stand-in.cpp)\n")
    os.makedirs(os.path.join(source, "vendor"))
    tree = os.path.join(release.work, "build")
    inventory_py = [sys.executable, os.path.join(SOURCE, "cmake", "release", "inventory.py")]
    # (row, the file's header, its license text there?, what the inventory
    # must stop with, or None where it goes on)
    rows = [("under Zlib", STAND_IN_HEADER, True, None),
            ("no SPDX header", "// vendored from elsewhere", True,
             r"vendor/stand-in\.cpp is linked in, but says neither its license"),
            ("no license text", STAND_IN_HEADER, False, r"LICENSES/Zlib\.txt, whose text must go")]
    faults = []
    for row, header, text, stops in rows:
        with open(os.path.join(source, "vendor", "stand-in.cpp"), "w", encoding="utf-8") as out:
            out.write(STAND_IN.format(header=header))
        license_text = os.path.join(source, "LICENSES", "Zlib.txt")
        if text:
            with open(license_text, "w", encoding="utf-8") as out:
                out.write("The stand-in's license text.\n")
        elif os.path.exists(license_text):
            os.remove(license_text)
        run(release.options.cmake, "--preset", "dist-linux", "-B", tree, cwd=source)
        run(release.options.cmake, "--build", tree)
        inventory = os.path.join(release.work, "inventory.json")
        done = subprocess.run([*inventory_py, "link", "--map", f"linux={tree}/yeshello.map",
                               "--sources", source, "--out", inventory],
                              capture_output=True, text=True)
        if stops:
            if done.returncode == 0 or not re.search(stops, done.stderr):
                faults.append(f"{row}: the inventory does not stop saying /{stops}/: "
                              f"{done.stderr}")
            continue
        if done.returncode != 0:
            faults.append(f"{row}: the inventory stops: {done.stderr}")
            continue
        notices, sbom = os.path.join(release.work, "notices"), os.path.join(release.work, "sbom")
        facts_file = os.path.join(release.work, "facts.json")
        with open(facts_file, "w", encoding="utf-8") as out:
            json.dump(release.facts | {"commit": "0" * 40, "source_commit": "0" * 40, "epoch": "0"}, out)
        facts = ["--inventory", inventory, "--facts", facts_file]
        run(*inventory_py, "notices", *facts, "--binary", "linux", "--shipped-as", "bin/yeshello",
            "--sources", release.dist, "--link-flags=", "--out", notices)
        run(*inventory_py, "sbom", *facts, "--binary", f"linux=bin/yeshello={tree}/yeshello",
            "--deb", release.path(release.facts["deb"]), "--out", sbom)
        with open(notices, encoding="utf-8") as read_notices:
            said = read_notices.read()
        faults += [f"{row}: the notices lack '{wanted}'" for wanted in (
            "vendor/stand-in.cpp", "Copyright 2026 A. Stand-In", "license: Zlib",
            "The stand-in's license text.") if wanted not in said]
        with open(sbom, encoding="utf-8") as read_sbom:
            document = json.load(read_sbom)
        found = [c for c in document["components"] if c["name"] == "vendor/stand-in.cpp"]
        if [(c["type"], c["licenses"], c.get("copyright")) for c in found] != [
                ("file", [{"expression": "Zlib"}], "2026 A. Stand-In")]:
            faults.append(f"{row}: the SBOM has {found} for vendor/stand-in.cpp")
        elif not any("file:vendor/stand-in.cpp" in d.get("dependsOn", [])
                     for d in document["dependencies"] if d["ref"] == "yeshello-linux"):
            faults.append(f"{row}: the SBOM's Linux binary does not depend on vendor/stand-in.cpp")
    return faults


# A stand-in package's machine-readable copyright file: a default, a file
# named, a folder taken whole, a file named in it, and one license with no
# text anywhere.
STAND_IN_COPYRIGHT = """Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/

Files: *
Copyright: 2001 Main Holder
License: LGPL-2.1+

Files: lib/named.c
Copyright: 2002 Named Holder
License: Stand-In

Files: folder/*
Copyright: 2003 Folder Holder
License: BSD-3-clause and ISC

Files: folder/exact.c
Copyright: 2004 Exact Holder
License: GPL-2+ or Stand-In

Files: other/untold.c
Copyright: 2005 Untold Holder
License: Untold

License: Stand-In
 The stand-in's own terms,
 .
   indented as they were.

License: BSD-3-clause
 The stand-in's BSD text.

License: ISC
 The stand-in's ISC text.
"""
STAND_IN_GCC = """GCC is Copyright (C) 1986-2024
Free Software Foundation, Inc.

The following runtime libraries are licensed under the terms of the
GNU General Public License (v3 or later) with version 3.1 of the GCC
Runtime Library Exception (included in this file):

 - libgcc (libgcc/, gcc/crtstuff.c).
 - libstdc++-v3


GCC RUNTIME LIBRARY EXCEPTION

The exception's text.


"""
# Files of GCC's source, as gcc_headers reads them: {name: [(path, its
# first lines, whether Debian's patches change it)]}.
LINK_ANYWHERE = ("In addition to the permissions in the GNU General Public License, the\n"
                 "   Free Software Foundation gives you unlimited permission to link the\n"
                 "   compiled version of this file into combinations with other programs,\n"
                 "   and the rest of it.  (The General Public License restrictions\n"
                 "   do apply in other respects; for example, they cover modification of\n"
                 "   the file, and distribution when not linked into a combined\n"
                 "   executable.)")
STAND_IN_HEADERS = {
    "cp-demangle": [("libiberty/cp-demangle.c", "/* Demangler.\n   Copyright (C) 2003-2024 Free "
                     "Software Foundation, Inc.\n   under the GNU General Public License as "
                     "published by the Free Software Foundation; either version 2 of the "
                     "License, or\n   (at your option) any later version.\n\n   "
                     + LINK_ANYWHERE + " */", False)],
    "unwind": [("libgcc/unwind.c", "/* under the GCC Runtime Library Exception */", False)],
    "twice": [("libgcc/a/twice.c", "/* under the GCC Runtime Library Exception */", False),
              ("libgcc/b/twice.c", "/* GNU Lesser General Public License as published by the "
               "Free Software Foundation; either version 2.1 of the License, or (at your "
               "option) any later version. " + LINK_ANYWHERE + " */", False)],
    "patched": [("libgcc/patched.c", "/* GNU General Public License as published by the Free "
                 "Software Foundation; either version 2, or (at your option) any later "
                 "version. " + LINK_ANYWHERE + " */", True)],
}


def check_license_terms(_release):
    """What a package's copyright file says of the code linked from it: a
    file whose path the build recorded (in its debugging information, or its
    shared twin's) takes the last paragraph that covers it, each path's where
    several are recorded; one that no record names, what the package states
    for itself as a whole (Files: *), said so, and never the paragraph of a
    file of the same name elsewhere (glibc's raise.o is sysdeps/posix's, not
    the Hurd's sysdeps/htl/raise.c); GCC's file, not machine-readable, by its
    list of run-time libraries, as wholes. Where the terms cannot be told or
    passed on, the release stops naming the package."""
    # (row, the copyright file, what was linked: (source paths, name) pairs
    # or GCC's {archive: members}, the license, the files, or what the
    # release stops with)
    rows = [
        ("no record: the package as a whole", STAND_IN_COPYRIGHT, [([], "other")],
         "LGPL-2.1-or-later", ["s-1.0/*"]),
        ("no record: not a same-named file's", STAND_IN_COPYRIGHT, [([], "named")],
         "LGPL-2.1-or-later", ["s-1.0/*"]),
        ("recorded elsewhere than a same-named file", STAND_IN_COPYRIGHT,
         [(["sysdeps/posix/named.c"], "named")], "LGPL-2.1-or-later", ["s-1.0/*"]),
        ("recorded, a folder's", STAND_IN_COPYRIGHT, [(["folder/inner.c"], "inner")],
         "BSD-3-Clause AND ISC", ["s-1.0/folder/*"]),
        ("recorded, the last that covers it", STAND_IN_COPYRIGHT, [(["folder/exact.c"], "exact")],
         "(GPL-2.0-or-later OR LicenseRef-s-Stand-In)", ["s-1.0/folder/exact.c"]),
        ("recorded twice, each", STAND_IN_COPYRIGHT, [(["lib/named.c", "folder/inner.c"], "named")],
         "LicenseRef-s-Stand-In AND BSD-3-Clause AND ISC", ["s-1.0/lib/named.c", "s-1.0/folder/*"]),
        ("a license with no text", STAND_IN_COPYRIGHT, [(["other/untold.c"], "untold")],
         r"names the license LicenseRef-s-Untold for s-1\.0/other/untold\.c but holds no text", None),
        ("no paragraph covers it", STAND_IN_COPYRIGHT.split("\n\nFiles: *")[0], [([], "x")],
         r"No Files paragraph of stand-in's copyright file covers x", None),
        ("GCC's run-time libraries", STAND_IN_GCC, {"/l/libgcc_eh.a": ["unwind.o"], "/l/crtbeginS.o": []},
         "GPL-3.0-or-later WITH GCC-exception-3.1", ["s-1.0/libgcc/*"]),
        ("GCC's, a member under its own file's terms", STAND_IN_GCC,
         {"/l/libstdc++.a": ["cp-demangle.o"], "/l/libgcc_eh.a": ["unwind.o"]},
         "GPL-3.0-or-later WITH GCC-exception-3.1 AND GPL-2.0-or-later WITH GCC-exception-2.0",
         ["s-1.0/libgcc/*", "s-1.0/libstdc++-v3/*", "s-1.0/libiberty/cp-demangle.c"]),
        ("GCC's, files of one name under different terms", STAND_IN_GCC, {"/l/libgcc.a": ["twice.o"]},
         r"files named like twice, which is linked in, under different terms", None),
        ("GCC's, a member's file changed by Debian", STAND_IN_GCC, {"/l/libgcc.a": ["patched.o"]},
         r"Debian's patches change libgcc/patched\.c, the source of patched", None),
        ("a GCC library not listed", STAND_IN_GCC, {"/l/libquadmath.a": []},
         r"/l/libquadmath\.a of stand-in is linked in, but its copyright file does not list it", None),
        ("neither form", "Some words about the package.\n", {"/l/libx.a": []},
         r"stand-in's copyright file \(copyright\) is neither machine-readable nor GCC's", None),
    ]
    faults = []
    for row, text, inputs, license, files in rows:
        try:
            if text.startswith("Format:"):
                terms = linked.dep5_terms("stand-in", text, inputs, "s", "s-1.0")
            else:
                terms = linked.gcc_terms("stand-in", text, inputs, "s-1.0",
                                         {"from": "s 1.0", "files": STAND_IN_HEADERS})
            terms = linked.checked("stand-in", "copyright", terms)
        except SystemExit as stop:
            if files is not None or not re.search(license, str(stop)):
                faults.append(f"{row}: stops with '{stop}'")
            continue
        got = (linked.combined(t["license"] for t in terms), [f for t in terms for f in t["files"]])
        if files is None or got != (license, files):
            faults.append(f"{row}: {got}, not {(license, files) if files else 'a stop: ' + license}")
    # The texts go on as the file gives them, and the holders as it states them.
    terms = linked.checked("stand-in", "copyright", linked.dep5_terms(
        "stand-in", STAND_IN_COPYRIGHT, [(["lib/named.c"], "named"), ([], "other")], "s", "s-1.0"))
    if terms[1]["texts"] != {"LicenseRef-s-Stand-In": "The stand-in's own terms,\n\n  indented as they were."}:
        faults.append(f"the stand-in's own license reads {terms[1]['texts']}")
    # Which objects take the package's terms as a whole is said.
    if [t["whole"] for t in terms] != [["other"], []]:
        faults.append(f"the objects taken as the package's whole are {[t['whole'] for t in terms]}")
    gcc = linked.gcc_terms("stand-in", STAND_IN_GCC, {"/l/libgcc.a": ["addtf3.o"]}, "s-1.0")
    if (gcc[0]["copyright"], gcc[0]["texts"]) != (
            ["1986-2024 Free Software Foundation, Inc."],
            {"GPL-3.0-or-later": None,
             "GCC-exception-3.1": "GCC RUNTIME LIBRARY EXCEPTION\n\nThe exception's text."}) or (
            gcc[0]["whole"] != ["addtf3"]):
        faults.append(f"GCC's terms read {gcc}")
    # A member's own terms: its file's holders and permission, and which file.
    own = linked.gcc_terms("stand-in", STAND_IN_GCC, {"/l/libstdc++.a": ["cp-demangle.o"]}, "s-1.0",
                           {"from": "s 1.0", "files": STAND_IN_HEADERS})[1]
    if (own["copyright"], own["texts"], own["source_file"], own["members"]) != (
            ["2003-2024 Free Software Foundation, Inc."],
            {"GPL-2.0-or-later": None, "GCC-exception-2.0": textwrap.fill(" ".join(LINK_ANYWHERE.split()), 72)},
            "libiberty/cp-demangle.c of s 1.0", ["cp-demangle"]):
        faults.append(f"the demangler's own terms read {own}")
    return faults


def landed(release, dist, place):
    """What the release in dist holds where a publisher's setting lands."""
    facts = release.facts
    if place.file == "deb":
        return run(release.options.dpkg_deb, "-f", os.path.join(dist, facts["deb"]),
                   place.field).strip()
    msi = os.path.join(dist, facts["msi"])
    if place.file == "msi":
        return {r["Property"]: r["Value"] for r in msi_table(release, msi, "Property")}.get(place.field)
    if place.file == "msi summary":
        said = re.search(rf"^{place.field}: +(.*)$", run(release.options.msiinfo, "suminfo", msi), re.M)
        return said and said.group(1)
    if place.file == "exe":
        exe = os.path.join(release.work, "publisher.exe")
        with zipfile.ZipFile(os.path.join(dist, facts["windows_archive"])) as archive, \
                open(exe, "wb") as out:
            out.write(archive.read(f"{facts['windows_folder']}/yeshello.exe"))
        said = re.search(rf'VALUE "{place.field}", (L?"(?:[^"]|"")*")',
                         run(release.options.windres, "-J", "coff", "-O", "rc", "-i", exe))
        return said and said.group(1)
    if place.file == "sbom":
        with open(os.path.join(dist, facts["sbom"]), encoding="utf-8") as text:
            supplier = json.load(text)["metadata"]["supplier"]
        return {"supplier": supplier["name"], "supplier's email": supplier["contact"][0]["email"],
                "supplier's url": (supplier.get("url") or [None])[0]}[place.field]
    names = {"winget": ["winget_version", "winget_installer", "winget_locale"], "scoop": ["scoop"]}
    found = []
    for key in names[place.file]:
        with open(os.path.join(dist, facts[key]), encoding="utf-8") as text:
            manifest = yaml.safe_load(text)
        found += [manifest.get(place.field)] + [i.get(place.field) for i in manifest.get("Installers", [])]
    return next((value for value in found if value), None)


def landing(value, form, release):
    """A setting's value in the form a place holds it."""
    name, _, address = value.partition(" <")
    ascii_name = "".join(c for c in unicodedata.normalize("NFKD", name)
                         if not unicodedata.combining(c)).encode("ascii", "replace").decode()
    return {"value": value, "name": name, "address": address.rstrip(">"),
            "ASCII name": ascii_name, "folder": value}[form]


def check_publisher(release):
    """The signed release was given a publisher whose values every format
    must escape, a value for every setting publisher_settings.py declares;
    its build record (as python-debian reads it) gives each, and each reads
    back exactly from every place publisher_settings.py says it lands. The
    plain one, given none, says the project's placeholder, and its record
    names no publisher."""
    facts = release.facts
    signed = facts["signed_publisher"]
    faults = [f"the signed release is not given {name}, which publisher_settings.py declares: "
              "give it a value in tests/release-check.cmake (publisher)"
              for name in sorted(set(publisher_settings.SETTINGS) - set(signed))]
    for dist, given in ((release.options.signed_dist, signed), (release.dist, {})):
        with open(os.path.join(dist, facts["buildinfo"]), encoding="utf-8") as text:
            environment = deb822.BuildInfo(text).get_environment()
        recorded = {name: value for name, value in environment.items() if name.startswith("YESHELLO_")}
        if recorded != given:
            faults.append(f"{dist}: the build record gives the publisher {recorded}, not {given}")
    dist = release.options.signed_dist
    for name, setting in publisher_settings.SETTINGS.items():
        for place in setting.lands:
            wanted = landing(signed.get(name, ""), place.form, release)
            there = landed(release, dist, place)
            if place.file == "exe":
                wanted = binary.windres_text(wanted)
            elif place.form == "folder":
                there = there and there.rsplit("/", 1)[0]
            if there != wanted:
                faults.append(f"{name} lands in {publisher_settings.FILES[place.file]} "
                              f"{place.field} as {there!r}, not {wanted!r}")
    # Given none, the project's own: the placeholder, and no web address.
    name, address = re.fullmatch(r"(.*) <(.*)>", facts["maintainer"]).groups()
    plain = {Place("deb", "Maintainer", "value"): facts["maintainer"],
             Place("deb", "Homepage", "value"): "",
             Place("msi", "Manufacturer", "name"): name,
             Place("msi", "ARPURLINFOABOUT", "value"): None,
             Place("msi summary", "Author", "ASCII name"): facts["authors"],
             Place("sbom", "supplier's email", "address"): address}
    faults += [f"{release.dist}: {place.file} {place.field} is {there!r}, not {wanted!r}"
               for place, wanted in plain.items()
               if (there := landed(release, release.dist, place)) != wanted]
    return faults


def check_checksums(release):
    """SHA256SUMS gives the SHA-256 of every other file of the release, once
    each, in the order of their names."""
    sums = release.facts["sums"]
    with open(release.path(sums), encoding="utf-8") as text:
        listed = text.read()
    others = sorted(set(os.listdir(release.dist)) - {sums, release.facts["signature"]})
    wanted = "".join(f"{digest(release.path(name), 'sha256')}  {name}\n" for name in others)
    return [] if listed == wanted else [f"{sums} holds\n{listed}not\n{wanted}"]


def check_freshness(release):
    """The freshness check of cmake/freshness.cmake, run here with the
    archive this root's apt knows: the release as built here links the
    newest of each package, and names this root's suite; a stand-in of its
    SBOM that pins libc6-dev at an older version and links a package the
    archive lacks is due for a new release, naming both; one nested deeper
    than Python's parser goes is refused in a sentence."""
    with open(release.path(release.facts["sbom"]), encoding="utf-8") as text:
        document = json.load(text)
    candidate = re.search(r"^\s+Candidate: (\S+)$", run("apt-cache", "policy", "libc6-dev"),
                          re.M).group(1)
    for component in list(document["components"]):
        if component.get("purl", "").startswith("pkg:deb/debian/libc6-dev@"):
            component["purl"] = re.sub(r"@[^?]*", "@2.0-1", component["purl"])
            document["components"].append({**component, "purl": re.sub(
                r"libc6-dev@[^?]*", "libyeshello-gone-dev@1.0-1", component["purl"])})
    stand_in = os.path.join(release.work, "stand-in.cdx.json")
    with open(stand_in, "w", encoding="utf-8") as out:
        json.dump(document, out)
    suite = linked.debian_release()["suite"]
    faults = []
    for sbom, wanted in ((release.path(release.facts["sbom"]), ["The release links the newest"]),
                         (stand_in, [f"\n  libc6-dev 2.0-1, now {candidate}\n",
                                     "\n  libyeshello-gone-dev 1.0-1, which the archive no longer has"])):
        said = run("/usr/bin/python3", os.path.join(SOURCE, "cmake", "release", "verify.py"),
                   "linked", "--sbom", sbom).split()
        if said[0] != f"suite:{suite}":
            faults.append(f"{sbom} names the suite {said[0]}, not {suite}")
        done = subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "cmake", "release",
                                                                  "inventory.py"), "outdated",
                               *(f"--package={p}" for p in said[1:])],
                              capture_output=True, text=True)
        output = done.stdout + done.stderr + "\n"
        if any(line not in output for line in wanted) or bool(done.returncode) != (sbom == stand_in):
            faults.append(f"the freshness check of {sbom} says ({done.returncode}):\n{output}")
    nested = os.path.join(release.work, "nested.cdx.json")
    with open(nested, "w", encoding="utf-8") as out:
        out.write("[" * 100000 + "]" * 100000)
    done = subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "cmake", "release", "verify.py"),
                           "linked", "--sbom", nested], capture_output=True, text=True)
    if done.returncode == 0 or "nests its JSON deeper than any SBOM does" not in done.stderr:
        faults.append(f"an SBOM nested 100000 deep is not refused in a sentence:\n{done.stderr}")
    return faults

