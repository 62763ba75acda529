#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""What a release's files must be, as users get them (run with Debian's own
python3, which has python3-debian):

    release.py ACTION --dist DIST --facts release.json --work DIR [--signed-dist DIST]
               [--TOOL PATH...]

    contents   each archive and the Debian package hold exactly their files
               (cmake/release/contents.cmake), the package's yeshello is the
               tarball's, and the notices carry what their licenses ask for
    sbom       the SBOM is valid CycloneDX and matches the shipped binaries
               and the installed packages (tests/sbom/check.cjs)
    name-free  no package in the archive apt knows has the Debian package's
               name
    lintian    lintian at pedantic level finds nothing, and every override
               says why
    deb-install  installed with dpkg, yeshello runs from PATH and man finds
               its page; removed, it leaves none of its files (root only)
    sources    the corresponding source of each LGPL library linked in is in
               the release, matching its .dsc (and signed, where
               debian-keyring is installed), and the notices name it and
               yeshello's own source archive
    relink     the notices' steps for relinking bin/yeshello, followed with a
               copy of the C library in a folder of its own, link that copy
               and give a program that runs
    own-sources  a file under another license than yeshello's, linked into
               a build of the release's source, is named with its copyright
               and license text in the notices and the SBOM; one that says
               no license, or lacks its license text, stops the inventory
    buildinfo  the .buildinfo is one as deb-buildinfo(5) describes: its
               required fields, the checksums of every other file, the
               epoch, and every package it lists with what each depends on
    windows-text  the zip's and the MSI's text files end lines with CR LF,
               the notices with a UTF-8 byte order mark; the tarball's with LF
    msi-tables the MSI offers no Change, names a project address only when
               one is set, gives yeshello.exe's version and language, and
               keeps Windows Installer's validation rules (MSI_RULES), all
               but the one it breaks on purpose: upgrades at the same
               version
    msi-install   in a new Wine prefix: an install for one user (ALLUSERS="")
               is refused and changes nothing; installed silently, yeshello
               is in Program Files and on the system PATH and runs from a
               new cmd, and Add/Remove Programs shows it; uninstalled, both
               are gone
    msi-custom-folder  installed into a folder given as INSTALLDIR (with a
               space and a non-ASCII letter), repaired and uninstalled: each
               acts on that folder, with one PATH entry while installed
    msi-upgrade   an older version's MSI is replaced by this one, leaving one
               product and one PATH entry; going back is refused
    msi-upgrade-custom-folder  this one, installed into a folder of the
               user's, is upgraded to a newer one in the same folder
    msi-same-version  the signed MSI (--signed-dist) installed over this
               unsigned one of the same version replaces the program
    publisher  the signed release (--signed-dist), given a publisher's name,
               address and web address, gives them in its package, its
               installer's Add/Remove entry and its SBOM, and records them;
               the plain one gives the project's own
    verify-hostile  verify-release.cmake on copies of this release and the
               signed one (--signed-dist) made hostile, a row each: zip
               members that would escape, zips that make Python's zipfile
               raise or hide a name behind a NUL, too many members, special
               files, loose or oversized record fields, packages a root
               would not hold, another suite, a garbage signature; each
               stops before it rebuilds, naming the file or field, writes
               nothing outside its folder and runs no hook. Files swapped
               while it rebuilds, and a tampered zip, are each named as
               differing, and a record's older libc6-dev as a likely
               cause; the untouched unsigned
               release, in a folder with an odd name and files only their
               owner may read, passes

release.json holds the release's names for its version (tests/CMakeLists.txt
writes it from cmake/release/contents.cmake).
"""

import argparse
import collections
import concurrent.futures
import glob
import hashlib
import json
import os
import queue
import re
import shutil
import stat
import subprocess
import struct
import sys
import tarfile
import time
import urllib.parse
import zipfile

from debian import deb822

from cases import LINE_ENDINGS, LINES, as_written

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "cmake", "release"))
import inventory as inventory_py  # noqa: E402  (its package URLs)
import verify as verify_py  # noqa: E402  (its reading of a PE file's certificate table)

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# What a plain run writes (the case table's), in each system's line endings.
LINUX_OUTPUT = as_written(LINES, LINE_ENDINGS["linux"])
WINDOWS_OUTPUT = as_written(LINES, LINE_ENDINGS["windows"])

KEYRINGS = ["/usr/share/keyrings/debian-keyring.gpg", "/usr/share/keyrings/debian-maintainers.gpg"]
def digest(path, algorithm):
    with open(path, "rb") as data:
        return hashlib.new(algorithm, data.read()).hexdigest()


def run(*command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options).stdout


class Release:
    def __init__(self, options):
        self.options = options
        self.dist = options.dist
        with open(options.facts, encoding="utf-8") as text:
            self.facts = json.load(text)
        self.work = options.work
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)

    def path(self, name):
        return os.path.join(self.dist, name)

    def notices(self):
        """The Linux archive's THIRD-PARTY-NOTICES."""
        folder = self.facts["linux_folder"]
        with tarfile.open(self.path(self.facts["linux_archive"])) as archive:
            return archive.extractfile(f"{folder}/THIRD-PARTY-NOTICES").read().decode()

    def lgpl_sources(self):
        """(source, version) of each LGPL library the SBOM says is linked in."""
        with open(self.path(self.facts["sbom"]), encoding="utf-8") as text:
            sbom = json.load(text)
        found = set()
        for component in sbom["components"]:
            expression = " ".join(l.get("expression", "") for l in component.get("licenses", []))
            upstream = re.search(r"[?&]upstream=([^&]+)", component.get("purl", ""))
            if "LGPL" in expression and upstream:
                found.add(tuple(urllib.parse.unquote(upstream.group(1)).split("@", 1)))
        return sorted(found)


def archive_listing(path):
    """The files (not folders) an archive holds, each without the one folder
    they all lie in, sorted."""
    if zipfile.is_zipfile(path):
        with zipfile.ZipFile(path) as archive:
            names = [n for n in archive.namelist() if not n.endswith("/")]
    else:
        with tarfile.open(path) as archive:
            names = [m.name for m in archive.getmembers() if not m.isdir()]
    return sorted(name.split("/", 1)[1] for name in names)


def deb_listing(release):
    """The files (not folders) the Debian package holds, sorted."""
    listing = run(release.options.dpkg_deb, "-c", release.path(release.facts["deb"]))
    return sorted(re.findall(r" \./(\S*[^/\s])$", listing, re.M))


# What the licenses of the linked code ask to be passed on, in the notices
# beside each binary.
NOTICES = {
    "linux": ["GNU LESSER GENERAL PUBLIC LICENSE", "Version 2.1, February 1999",
              "Regents of the University of California", "Internet Software Consortium",
              "Carnegie Mellon", "Intel Corporation", "source package glibc {glibc}",
              "GCC RUNTIME LIBRARY EXCEPTION"],
    "windows": ["License: ZPL-2.1", "Lucent Technologies", "David M. Gay", "Keith Marshall",
                "GCC RUNTIME LIBRARY EXCEPTION"],
}


def check_contents(release):
    faults = []
    for kind in ("linux", "windows"):
        name = release.facts[f"{kind}_archive"]
        held = archive_listing(release.path(name))
        if held != sorted(release.facts[f"{kind}_files"]):
            faults.append(f"{name} holds {held}, not {release.facts[f'{kind}_files']}")
    held = deb_listing(release)
    if held != sorted(release.facts["deb_files"]):
        faults.append(f"{release.facts['deb']} holds {held}, not {release.facts['deb_files']}")

    unpacked = os.path.join(release.work, "deb")
    run(release.options.dpkg_deb, "-x", release.path(release.facts["deb"]), unpacked)
    folder = release.facts["linux_folder"]
    with tarfile.open(release.path(release.facts["linux_archive"])) as archive:
        tarball = archive.extractfile(f"{folder}/bin/yeshello").read()
    with open(os.path.join(unpacked, "usr", "bin", "yeshello"), "rb") as deb:
        if deb.read() != tarball:
            faults.append("usr/bin/yeshello of the package is not the tarball's bin/yeshello")

    glibc = run(release.options.dpkg_query, "-W", "-f=${source:Version}", "libc6-dev")
    folder = release.facts["windows_folder"]
    with zipfile.ZipFile(release.path(release.facts["windows_archive"])) as archive:
        windows = archive.read(f"{folder}/THIRD-PARTY-NOTICES.txt").decode("utf-8-sig")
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
    arguments = []
    for platform, binary in (("linux", "bin/yeshello"), ("windows", "yeshello.exe")):
        folder = release.facts[f"{platform}_folder"]
        arguments += ["--binary", f"{platform}={os.path.join(unpacked, folder, binary)}"]
    system = inventory_py.debian_release()
    arguments += ["--system", json.dumps({key: system[key] for key in
                                          ("id", "version", "suite", "distro", "cpe")})]
    # Package URLs of what the SBOM may not hold: an epoch, a ~, a + in a name.
    rows = []
    for name, version, source in (("libstdc++-99-dev", "99.1.0-2", "gcc-99"),
                                  ("libfoo1", "1:2.3~rc1-4+deb13u1", "foo")):
        rows.append({"purl": inventory_py.deb_purl(name, version, "amd64", source, version,
                                                   "debian-13"),
                     "name": name, "version": version,
                     "qualifiers": {"arch": "amd64", "distro": "debian-13",
                                    "upstream": f"{source}@{version}"}})
    with open(os.path.join(release.work, "purls.json"), "w", encoding="utf-8") as out:
        json.dump(rows, out)
    arguments += ["--purl-rows", os.path.join(release.work, "purls.json")]
    done = subprocess.run([release.options.node, os.path.join(SOURCE, "tests", "sbom", "check.cjs"),
                           release.path(release.facts["sbom"]), *arguments],
                          env={**os.environ, "NODE_PATH": release.options.node_path},
                          capture_output=True, text=True)
    return [done.stdout + done.stderr] if done.returncode else []


def check_name_free(release):
    """No package in the archive apt knows has the .deb's name: apt would take
    it for another version of ours, and upgrade or downgrade users to it.
    dpkg is in every archive, so an empty answer means something."""
    package = run(release.options.dpkg_deb, "-f", release.path(release.facts["deb"]),
                  "Package").strip()
    if not run(release.options.apt_cache, "madison", "dpkg"):
        return ["apt knows no archive to look in: run apt-get update first"]
    found = run(release.options.apt_cache, "madison", package)
    return [f"the archive has packages named {package}:\n{found}"] if found else []


def check_lintian(release):
    faults = []
    done = subprocess.run([release.options.lintian, "-EvIL", "+pedantic", "--fail-on",
                           "error,warning,info", release.path(release.facts["deb"])],
                          capture_output=True, text=True)
    if done.returncode:
        faults.append(f"lintian finds fault with the package:\n{done.stdout}{done.stderr}")
    # Every override says why, in a comment just above it.
    reason = False
    with open(os.path.join(SOURCE, "packaging", "debian", "lintian-overrides"),
              encoding="utf-8") as overrides:
        for line in overrides:
            if line.startswith("#"):
                reason = True
            elif line.strip() and not reason:
                faults.append(f"this lintian override says not why: {line.strip()}")
            else:
                reason = False
    return faults


def check_deb_install(release):
    if os.geteuid() != 0:
        print("skipped: installing a package needs root")
        return []
    if not release.options.private_dpkg:
        # Installed with a copy of dpkg's database, bound over it in a mount
        # namespace of this test's own: the releases and verify-release that
        # run beside it read the database, and would see it half-written.
        # (Beside the work folder, which the run inside starts by emptying.)
        copy = f"{release.work}.dpkg"
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree("/var/lib/dpkg", copy, symlinks=True)
        done = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                               'mount --bind "$0" /var/lib/dpkg && exec "$@"', copy,
                               sys.executable, *sys.argv, "--private-dpkg"])
        shutil.rmtree(copy)
        return ["installing it with a database of its own failed (above)"] if done.returncode else []
    dpkg = release.options.dpkg
    package = run(release.options.dpkg_deb, "-f", release.path(release.facts["deb"]),
                  "Package").strip()
    installed = subprocess.run([release.options.dpkg_query, "-W", "-f=${db:Status-Abbrev}",
                                package], capture_output=True, text=True).stdout
    if installed.startswith("ii"):
        return [f"a {package} package is installed already: this test would remove it"]
    done = subprocess.run([dpkg, "-i", release.path(release.facts["deb"])], capture_output=True,
                          text=True)
    if done.returncode:
        return [f"dpkg -i failed: {done.stderr}"]
    faults = []
    try:
        listed = run(dpkg, "-L", package).splitlines()
        ran = subprocess.run(["sh", "-c", "cd / && exec yeshello"], capture_output=True)
        if (ran.returncode, ran.stdout, ran.stderr) != (0, LINUX_OUTPUT, b""):
            faults.append(f"yeshello from PATH gives {ran.returncode}, {ran.stdout!r}, {ran.stderr!r}")
        page = subprocess.run([release.options.man, "-w", "yeshello"], capture_output=True,
                              text=True).stdout
        if page != "/usr/share/man/man1/yeshello.1.gz\n":
            faults.append(f"man -w yeshello gives {page!r}")
    finally:
        subprocess.run([dpkg, "-r", package], capture_output=True)
    left = [path for path in listed if os.path.isfile(path)]
    if left:
        faults.append(f"dpkg -r leaves {left}")
    return faults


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


def check_buildinfo(release):
    faults = []
    path = release.path(release.facts["buildinfo"])
    with open(path, encoding="utf-8") as text:
        info = deb822.BuildInfo(text)
    required = ["Format", "Source", "Binary", "Architecture", "Version", "Checksums-Md5",
                "Checksums-Sha1", "Checksums-Sha256", "Build-Architecture",
                "Installed-Build-Depends", "Environment"]
    faults += [f"no {field} field" for field in required if field not in info]
    if faults:
        return faults
    package = run(release.options.dpkg_deb, "-f", release.path(release.facts["deb"]), "Package")
    if package.strip() not in info.get_binary():
        faults.append(f"Binary is {info.get_binary()}, without the package {package.strip()}")
    if info["Version"] != release.facts["deb_version"]:
        faults.append(f"Version is {info['Version']}, not the package's {release.facts['deb_version']}")
    if not re.fullmatch(r"[0-9]+", info.get_environment().get("SOURCE_DATE_EPOCH", "")):
        faults.append(f"the Environment has no SOURCE_DATE_EPOCH: {info.get_environment()}")

    # Every other file of the release, with its size and sums.
    others = sorted(set(os.listdir(release.dist)) - {os.path.basename(path), "SHA256SUMS",
                                                     "SHA256SUMS.minisig"})
    for field, algorithm in (("Checksums-Md5", "md5"), ("Checksums-Sha1", "sha1"),
                             ("Checksums-Sha256", "sha256")):
        listed = {entry["name"]: (entry["size"], entry[algorithm]) for entry in info[field]}
        if sorted(listed) != others:
            faults.append(f"{field} lists {sorted(listed)}, the release holds {others}")
        for name in set(listed) & set(others):
            actual = (str(os.path.getsize(release.path(name))), digest(release.path(name), algorithm))
            if listed[name] != actual:
                faults.append(f"{field} of {name}: {listed[name]}, the file's {actual}")

    # Every package of the root it was built in, which is this one, at its
    # version, each with what it needs.
    recorded = {}
    for group in info.relations["installed-build-depends"]:
        recorded[group[0]["name"]] = group[0]["version"][1]
    fields = ["Package", "Version", "Depends", "Pre-Depends", "Provides", "db:Status-Abbrev"]
    rows = [dict(zip(fields, line.split("\t"))) for line in run(
        release.options.dpkg_query, "-W", "-f=" + "\\t".join(f"${{{f}}}" for f in fields) + "\\n").splitlines()]
    installed = {r["Package"]: r for r in rows if r["db:Status-Abbrev"].startswith("ii")}
    if sorted(installed) != sorted(recorded):
        faults.append(f"not recorded: {sorted(set(installed) - set(recorded))}; recorded, not "
                      f"installed: {sorted(set(recorded) - set(installed))}")
    provided = {name for r in installed.values() if r["Package"] in recorded
                for name in re.findall(r"([^\s,(]+)(?:\s*\([^)]*\))?", r["Provides"])}
    for name, version in recorded.items():
        if name not in installed or installed[name]["Version"] != version:
            faults.append(f"{name} (= {version}) is not what is installed here")
            continue
        row = installed[name]
        for group in f"{row['Depends']},{row['Pre-Depends']}".split(","):
            names = {a.strip().split(" ")[0].split(":")[0] for a in group.split("|")} - {""}
            if names and not names & (set(recorded) | provided):
                faults.append(f"{name} depends on {group.strip()}, which is not recorded")
    # The suite, and the archive's state: an index for each of its suites.
    suite = inventory_py.debian_release()["suite"]
    if info.get("Build-Suite") != suite:
        faults.append(f"Build-Suite is {info.get('Build-Suite')}, not {suite}")
    indexes = info.get("Build-Archive", "").strip().splitlines()
    if not indexes or not all(re.fullmatch(r"\S+ [0-9a-f]{64} .+ UTC", i.strip()) for i in indexes):
        faults.append(f"Build-Archive does not give each index's suite, SHA-256 and date: {indexes}")
    return faults


STAND_IN = """{header}
// A stand-in for code of others' that a maintainer might vendor: run before
// main, with an effect, so that neither the compiler nor the linker drops it.
volatile int stand_in_ran;
__attribute__((constructor)) static void stand_in() {{ stand_in_ran = 1; }}
"""
STAND_IN_HEADER = ("// SPDX-FileCopyrightText: 2026 A. Stand-In\n"
                   "// SPDX-License-Identifier: Zlib")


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
        run(*inventory_py, "notices", "--inventory", inventory, "--binary", "linux",
            "--shipped-as", "bin/yeshello", "--commit", "0" * 40,
            "--source-archive", release.facts["source"],
            "--source-folder", release.facts["source_folder"], "--sources", release.dist,
            "--link-flags=", "--out", notices)
        run(*inventory_py, "sbom", "--inventory", inventory, "--binary",
            f"linux={tree}/yeshello", "--version", release.facts["version"], "--epoch", "0",
            "--authors", release.facts["authors"], "--maintainer", "M <m@example.org>", "--url=",
            "--out", sbom)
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
        elif not any(f"file:vendor/stand-in.cpp" in d.get("dependsOn", [])
                     for d in document["dependencies"] if d["ref"] == "yeshello-linux"):
            faults.append(f"{row}: the SBOM's Linux binary does not depend on vendor/stand-in.cpp")
    return faults


def windows_text_faults(name, data, crlf, bom):
    faults = []
    if data.startswith(b"\xef\xbb\xbf") != bom:
        faults.append(f"{name} {'lacks' if bom else 'has'} a UTF-8 byte order mark")
    lone = data.count(b"\n") - data.count(b"\r\n")
    if crlf and (lone or not data.endswith(b"\r\n")):
        faults.append(f"{name} has {lone} lines that end in LF alone")
    if not crlf and b"\r" in data:
        faults.append(f"{name} has CR in it")
    return faults


# The text files each archive holds: (name, CR LF, byte order mark).
WINDOWS_TEXT = [("README.md", True, False), ("LICENSE", True, False),
                ("THIRD-PARTY-NOTICES.txt", True, True)]
LINUX_TEXT = [("README.md", False, False), ("LICENSE", False, False),
              ("THIRD-PARTY-NOTICES", False, False)]


def check_windows_text(release):
    faults = []
    folder = release.facts["windows_folder"]
    with zipfile.ZipFile(release.path(release.facts["windows_archive"])) as archive:
        for name, crlf, bom in WINDOWS_TEXT:
            faults += windows_text_faults(f"the zip's {name}", archive.read(f"{folder}/{name}"),
                                          crlf, bom)
    folder = release.facts["linux_folder"]
    with tarfile.open(release.path(release.facts["linux_archive"])) as archive:
        for name, crlf, bom in LINUX_TEXT:
            faults += windows_text_faults(f"the tarball's {name}",
                                          archive.extractfile(f"{folder}/{name}").read(), crlf, bom)
    unpacked = os.path.join(release.work, "msi")
    run(release.options.msiextract, "-C", unpacked, release.path(release.facts["msi"]))
    for name, crlf, bom in WINDOWS_TEXT:
        [path] = glob.glob(os.path.join(unpacked, "**", name), recursive=True)
        with open(path, "rb") as data:
            faults += windows_text_faults(f"the MSI's {name}", data.read(), crlf, bom)
    return faults


def msi_table(release, msi, table):
    """A table of an MSI as rows, each {column: value}; none if it has no
    such table."""
    done = subprocess.run([release.options.msiinfo, "export", msi, table], capture_output=True,
                          text=True)
    if done.returncode != 0:
        return []
    lines = done.stdout.splitlines()
    return [dict(zip(lines[0].split("\t"), line.split("\t"))) for line in lines[3:]]


def build_msi(release, name, version, url="", readme=None):
    """An MSI of the zip's files at another version (and, if given, another
    README), made by the release's own step. Returns its path."""
    stage = os.path.join(release.work, name, "stage")
    folder = release.facts["windows_folder"]
    with zipfile.ZipFile(release.path(release.facts["windows_archive"])) as archive:
        archive.extractall(os.path.join(release.work, name))
    os.rename(os.path.join(release.work, name, folder), stage)
    if readme is not None:
        with open(os.path.join(stage, "README.md"), "wb") as out:
            out.write(readme)
    msi = os.path.join(release.work, name, f"{name}.msi")
    run(release.options.cmake, f"-DSTAGE={stage}", f"-DVERSION={version}", "-DEPOCH=0",
        f"-DAUTHORS={release.facts['authors']}", f"-DDESCRIPTION={release.facts['description']}",
        f"-DURL={url}", f"-DWORK={release.work}/{name}/work", f"-DOUT={msi}",
        "-P", os.path.join(SOURCE, "cmake", "release", "msi.cmake"))
    return msi


GUID = re.compile(r"\{[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}\}")
# Folders of a user's profile, which a package for all users keeps out of.
PROFILE_FOLDERS = {"AppDataFolder", "LocalAppDataFolder", "PersonalFolder", "DesktopFolder",
                   "StartMenuFolder", "ProgramMenuFolder", "StartupFolder", "FavoritesFolder",
                   "SendToFolder", "TemplateFolder", "MyPicturesFolder", "NetHoodFolder",
                   "PrintHoodFolder", "RecentFolder"}
SYSTEM_FOLDERS = {"SystemFolder", "System64Folder", "System16Folder", "WindowsFolder"}


def folders_under(tables, wanted):
    """The Directory rows that lie in one of the wanted folders."""
    parents = {row["Directory"]: row["Directory_Parent"] for row in tables["Directory"]}
    found = []
    for folder in parents:
        at = folder
        while at and at not in wanted:
            at = parents.get(at)
        if at:
            found.append(folder)
    return found


def sequence_clashes(tables):
    faults = []
    for table in ("InstallExecuteSequence", "InstallUISequence", "AdminExecuteSequence",
                  "AdminUISequence", "AdvtExecuteSequence"):
        seen = {}
        for row in tables[table]:
            if row["Sequence"] not in ("", "0") and not row["Sequence"].startswith("-"):
                seen.setdefault(row["Sequence"], []).append(row["Action"])
        faults += [f"{table}: {actions} share {number}" for number, actions in seen.items()
                   if len(actions) > 1]
    return faults


def same_version_upgrade(tables):
    """The upgrade row that takes this very version too, so that a rebuilt
    or signed package of it replaces the one installed."""
    version = {r["Property"]: r["Value"] for r in tables["Property"]}["ProductVersion"]
    rows = [r for r in tables["Upgrade"] if r["ActionProperty"] == "WIX_UPGRADE_DETECTED"]
    if len(rows) != 1 or rows[0]["VersionMax"] != version or not int(rows[0]["Attributes"]) & 0x200:
        return [f"the upgrade row does not include version {version}: {rows}"]
    return []


# Windows Installer's validation rules (ICEs) that apply to a package like
# this one, checked on its tables, since wixl runs none: (rule, what it
# holds, the faults). A rule broken on purpose says why, and the check is
# that it is broken in just that way.
MSI_RULES = [
    ("ICE03", "every GUID is upper case", lambda t: [
        f"{table}: {value}" for table in ("Property", "Component", "Upgrade")
        for row in t[table] for value in row.values() if GUID.fullmatch(value) and value != value.upper()]),
    ("ICE09", "nothing is installed into a system folder", lambda t: [
        f"{folder} lies in a system folder" for folder in folders_under(t, SYSTEM_FOLDERS)]),
    ("ICE18", "every component has a key path", lambda t: [
        f"{row['Component']} has none" for row in t["Component"] if not row["KeyPath"]]),
    ("ICE30", "no two components install a file of the same name into one folder", lambda t: [
        f"{name} in {folder}" for (folder, name), count in collections.Counter(
            (next(c["Directory_"] for c in t["Component"] if c["Component"] == f["Component_"]),
             f["FileName"].split("|")[-1].lower()) for f in t["File"]).items() if count > 1]),
    ("ICE38, ICE43, ICE64, ICE91", "nothing goes into a user's profile", lambda t: [
        f"{folder} lies in a user's profile" for folder in folders_under(t, PROFILE_FOLDERS)]),
    ("ICE57", "no registry of a user (HKCU) in a package for all users", lambda t: [
        f"{row['Registry']} is under HKCU" for row in t["Registry"] if row["Root"] in ("1", "-1")]),
    ("ICE60", "a file with a version has a language", lambda t: [
        f"{row['File']} has version {row['Version']} and no language" for row in t["File"]
        if row["Version"] and not row["Language"]]),
    ("MsiFileHash", "only files without a version are hashed", lambda t: [
        f"{row['File_']} is hashed and has a version" for row in t["MsiFileHash"]
        if any(f["File"] == row["File_"] and f["Version"] for f in t["File"])]),
    ("ICE82", "no two actions of a sequence share its number", sequence_clashes),
    ("LaunchCondition", "an install that is not for all users is refused", lambda t: [] if any(
        row["Description"] == "yeshello installs for all users" and "ALLUSERS = 1" in row["Condition"]
        for row in t["LaunchCondition"]) else [f"no such condition: {t['LaunchCondition']}"]),
]
# ICE61 warns that the Upgrade table takes the product's own version; this
# one does, on purpose: a rebuilt or signed package of the same version
# replaces the one installed.
MSI_RULES_BROKEN = [("ICE61", "the same version is taken as an upgrade", same_version_upgrade)]
MSI_TABLES = ["Property", "Component", "Upgrade", "Directory", "File", "Registry", "MsiFileHash",
              "LaunchCondition", "InstallExecuteSequence", "InstallUISequence",
              "AdminExecuteSequence", "AdminUISequence", "AdvtExecuteSequence"]


def check_msi_tables(release):
    faults = []
    msi = release.path(release.facts["msi"])
    url = "https://example.org/yeshello"
    for package, address in ((msi, None), (build_msi(release, "with-url", "0.9.0", url), url)):
        properties = {r["Property"]: r["Value"] for r in msi_table(release, package, "Property")}
        if properties.get("ARPNOMODIFY") != "1":
            faults.append(f"{package}: ARPNOMODIFY is {properties.get('ARPNOMODIFY')}, not 1")
        for name in ("ARPURLINFOABOUT", "ARPHELPLINK"):
            if properties.get(name) != address:
                faults.append(f"{package}: {name} is {properties.get(name)}, not {address}")
    tables = {table: msi_table(release, msi, table) for table in MSI_TABLES}
    exe = [row for row in tables["File"] if row["FileName"].endswith("yeshello.exe")]
    version = f"{release.facts['version']}.0"
    if [(row["Version"], row["Language"]) for row in exe] != [(version, "1033")]:
        faults.append(f"the File table gives yeshello.exe {exe}, not version {version}, "
                      "language 1033")
    for rule, what, broken in MSI_RULES + MSI_RULES_BROKEN:
        faults += [f"{rule} ({what}): {fault}" for fault in broken(tables)]
    return faults


class Wine:
    """A new Wine prefix, for one scenario, with its server stopped at the
    end whatever happens."""
    ENVIRONMENT_KEY = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment"
    UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"

    def __init__(self, release, name):
        self.release = release
        self.prefix = os.path.join(release.work, name)
        self.env = {**os.environ, "WINEPREFIX": self.prefix, "WINEDEBUG": "-all",
                    "LC_ALL": "C.UTF-8"}

    def __enter__(self):
        shutil.rmtree(self.prefix, ignore_errors=True)
        if not self.release.options.wine_prefix:
            self.run("wineboot", "-i", check=True)
            return self
        # A copy of the tests' prefix: seconds sooner than a new one, and
        # its hundreds of megabytes of DLLs, which nothing here writes,
        # shared by hard links. The registry's files at its top are copied
        # whole, since each scenario writes its own.
        run("cp", "-al", self.release.options.wine_prefix, self.prefix)
        for entry in os.scandir(self.prefix):
            if entry.is_file(follow_symlinks=False):
                shutil.copy2(entry.path, entry.path + ".copy")
                os.replace(entry.path + ".copy", entry.path)
        return self

    def __exit__(self, *exception):
        subprocess.run([self.release.options.wineserver, "-k"], env=self.env)
        # Hundreds of megabytes each, and of no use once the scenario ends.
        shutil.rmtree(self.prefix, ignore_errors=True)

    def run(self, *arguments, check=False, debug="-all"):
        done = subprocess.run([self.release.options.wine, *arguments],
                              env={**self.env, "WINEDEBUG": debug}, capture_output=True)
        if check and done.returncode != 0:
            raise RuntimeError(f"wine {' '.join(arguments)} failed: {done.stderr!r}")
        return done

    def msiexec(self, action, msi, *properties, debug="-all"):
        """Runs msiexec quietly as a user types it at a prompt, properties
        and all (INSTALLDIR="C:\\a b\\"), from a batch file: Wine 10's
        msiexec takes an argument that Wine quoted whole ("NAME=a b") for
        unbalanced quotes, and cmd reads a batch file in the OEM code page."""
        line = " ".join(["msiexec", action, f'"Z:{os.path.abspath(msi)}"'.replace("/", "\\"),
                         *properties, "/qn"])
        with open(os.path.join(self.prefix, "drive_c", "msiexec.bat"), "w", encoding="cp437",
                  newline="\r\n") as batch:
            batch.write(f"@{line}\n")
        return self.run("cmd", "/c", "C:\\msiexec.bat", debug=debug)

    def unix(self, path):
        """Where a C:\\ path lies in the prefix."""
        return os.path.join(self.prefix, "drive_c", *path[3:].rstrip("\\").split("\\"))

    def query(self, key, *arguments):
        # Wine writes to a pipe in the OEM code page of its locale (C.UTF-8).
        return self.run("reg", "query", key, *arguments).stdout.decode("cp437")

    def system_path(self):
        """The system PATH's entries, as the registry holds them."""
        found = re.search(r"REG_EXPAND_SZ\s+(.*)", self.query(self.ENVIRONMENT_KEY, "/v", "PATH"))
        return [entry.strip() for entry in found.group(1).split(";")] if found else []

    def path_entries(self, folder):
        """How many times folder is on the system PATH."""
        return [entry.rstrip("\\") for entry in self.system_path()].count(folder.rstrip("\\"))

    def products(self):
        """The versions Add/Remove Programs lists."""
        return re.findall(r"DisplayVersion\s+REG_SZ\s+(\S+)", self.query(self.UNINSTALL_KEY, "/s"))

    def runs_from_path(self):
        """Whether a new cmd finds yeshello on the system PATH and it writes
        its lines (cmd prints nothing for a program it cannot find, and
        exits 0). Wine 10's msiexec still leaves an empty entry behind when
        it takes one out (after an upgrade, say), and its cmd, as Windows',
        skips it."""
        done = self.run("cmd", "/c", "cd /d C:\\ && yeshello")
        return (done.returncode, done.stdout) == (0, WINDOWS_OUTPUT)


PROGRAM_FILES = "C:\\Program Files\\yeshello"
CHOSEN = "C:\\Tools\\yes h\u00e4llo"


def installed_faults(wine, folder, version):
    """What must hold while version is installed in folder."""
    faults = []
    for name in ("yeshello.exe", "README.md", "LICENSE", "THIRD-PARTY-NOTICES.txt"):
        if not os.path.exists(os.path.join(wine.unix(folder), name)):
            faults.append(f"{folder}\\{name} is not installed")
    if folder != PROGRAM_FILES and os.path.exists(wine.unix(PROGRAM_FILES)):
        faults.append(f"{PROGRAM_FILES} is there too")
    if wine.path_entries(folder) != 1:
        faults.append(f"{folder} is on the system PATH {wine.path_entries(folder)} times")
    if not wine.runs_from_path():
        faults.append("a new cmd does not run yeshello from PATH")
    if wine.products() != [version]:
        faults.append(f"Add/Remove Programs lists {wine.products()}, not {version}")
    return faults


def removed_faults(wine, folder):
    faults = []
    left = [name for name in ("yeshello.exe", "README.md", "LICENSE", "THIRD-PARTY-NOTICES.txt")
            if os.path.exists(os.path.join(wine.unix(folder), name))]
    if left:
        faults.append(f"uninstalling leaves {left} in {folder}")
    if wine.path_entries(folder):
        faults.append(f"uninstalling leaves {folder} on the system PATH")
    if wine.products():
        faults.append(f"uninstalling leaves {wine.products()} in Add/Remove Programs")
    return faults


def check_msi_install(release):
    msi = release.path(release.facts["msi"])
    version = release.facts["version"]
    with Wine(release, "default") as wine:
        # An install for one user is refused by the package's launch
        # condition, and changes nothing. Wine 10 shows no launch
        # condition's message in a quiet install, nor logs it: its trace
        # names the action that refused.
        done = wine.msiexec("/i", msi, 'ALLUSERS=""', debug="+msi")
        faults = []
        if done.returncode == 0 or b'action L"LaunchConditions" returned 1603' not in done.stderr:
            faults.append(f"ALLUSERS="" was not refused by the launch condition ({done.returncode})")
        left = [what for what, there in (
            (PROGRAM_FILES, os.path.exists(wine.unix(PROGRAM_FILES))),
            ("an Add/Remove entry", wine.products()),
            ("a PATH entry", wine.path_entries(PROGRAM_FILES)),
            ("HKLM\\Software\\yeshello", "InstallDir" in wine.query("HKLM\\Software\\yeshello")))
            if there]
        if left:
            faults.append(f"the refused install for one user left {left}")
        if wine.msiexec("/i", msi).returncode:
            return faults + ["msiexec /i failed"]
        faults += installed_faults(wine, PROGRAM_FILES, version)
        entry = wine.query(Wine.UNINSTALL_KEY, "/s")
        for value in ("DisplayName +REG_SZ +yeshello", f"DisplayVersion +REG_SZ +{version}",
                      f"Publisher +REG_SZ +{re.escape(release.facts['authors'])}",
                      r"InstallLocation +REG_SZ +C:\\Program Files\\yeshello",
                      "NoModify +REG_DWORD +0x1"):
            if not re.search(value, entry):
                faults.append(f"Add/Remove Programs lacks /{value}/:\n{entry}")
        if wine.msiexec("/x", msi).returncode:
            faults.append("msiexec /x failed")
        return faults + removed_faults(wine, PROGRAM_FILES)


def check_msi_custom_folder(release):
    msi = release.path(release.facts["msi"])
    version = release.facts["version"]
    with Wine(release, "custom") as wine:
        if wine.msiexec("/i", msi, f'INSTALLDIR="{CHOSEN}\\"').returncode:
            return ["msiexec /i with INSTALLDIR failed"]
        faults = [f"installed: {f}" for f in installed_faults(wine, CHOSEN, version)]
        # Wine's msiexec has no /fa: this is what it stands for.
        if wine.msiexec("/i", msi, "REINSTALL=ALL", "REINSTALLMODE=amus").returncode:
            faults.append("repairing failed")
        faults += [f"repaired: {f}" for f in installed_faults(wine, CHOSEN, version)]
        if wine.msiexec("/x", msi).returncode:
            faults.append("msiexec /x failed")
        return faults + removed_faults(wine, CHOSEN)


def check_msi_upgrade(release):
    msi = release.path(release.facts["msi"])
    version = release.facts["version"]
    older = build_msi(release, "older", "0.9.0")
    faults = []
    with Wine(release, "upgrade") as wine:
        if wine.msiexec("/i", older).returncode or wine.msiexec("/i", msi).returncode:
            return ["installing 0.9.0, then this version, failed"]
        faults += [f"upgraded: {f}" for f in installed_faults(wine, PROGRAM_FILES, version)]
        if wine.msiexec("/i", older).returncode == 0:
            faults.append("installing 0.9.0 over this version was not refused")
        if wine.products() != [version]:
            faults.append(f"after the refused downgrade, {wine.products()} are installed")
    return faults


def check_msi_upgrade_custom_folder(release):
    msi = release.path(release.facts["msi"])
    marker = b"the newer version's README\r\n"
    newer = build_msi(release, "newer", "99.0.0", readme=marker)
    with Wine(release, "upgrade-custom") as wine:
        if (wine.msiexec("/i", msi, f'INSTALLDIR="{CHOSEN}\\"').returncode
                or wine.msiexec("/i", newer).returncode):
            return ["installing into a folder of the user's, then upgrading, failed"]
        faults = [f"upgraded in {CHOSEN}: {f}" for f in installed_faults(wine, CHOSEN, "99.0.0")]
        with open(os.path.join(wine.unix(CHOSEN), "README.md"), "rb") as readme:
            if readme.read() != marker:
                faults.append(f"{CHOSEN}\\README.md is not the newer version's")
    return faults


def check_msi_same_version(release):
    if not release.options.signed_dist:
        return ["give the signed release with --signed-dist"]
    folder = release.facts["windows_folder"]
    with zipfile.ZipFile(os.path.join(release.options.signed_dist,
                                      release.facts["windows_archive"])) as archive:
        signed_exe = archive.read(f"{folder}/yeshello.exe")
    with Wine(release, "same-version") as wine:
        if wine.msiexec("/i", release.path(release.facts["msi"])).returncode:
            return ["installing the unsigned MSI failed"]
        signed_msi = os.path.join(release.options.signed_dist, release.facts["msi"])
        if wine.msiexec("/i", signed_msi).returncode:
            return ["installing the signed MSI over the unsigned one failed"]
        faults = installed_faults(wine, PROGRAM_FILES, release.facts["version"])
        with open(os.path.join(wine.unix(PROGRAM_FILES), "yeshello.exe"), "rb") as exe:
            if exe.read() != signed_exe:
                faults.append("the installed yeshello.exe is not the signed one")
        return faults


def rezip(path, replace=None, add=()):
    """Writes the zip at path again with members replaced ({name: bytes})
    and added ([(ZipInfo or name, bytes)])."""
    with zipfile.ZipFile(path) as archive:
        members = [(info, archive.read(info)) for info in archive.infolist()]
    with zipfile.ZipFile(path, "w") as archive:
        for info, data in members:
            archive.writestr(info, (replace or {}).get(info.filename, data))
        for info, data in add:
            archive.writestr(info, data)


def symlink_member(name, target):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = (stat.S_IFLNK | 0o777) << 16
    return info, target.encode()


def edit_record(path, old, new):
    with open(path, encoding="utf-8") as text:
        record = text.read()
    edited = re.sub(old, new, record, count=1, flags=re.M)
    assert edited != record, f"{old} is not in {path}"
    with open(path, "w", encoding="utf-8") as text:
        text.write(edited)


def patch_member(path, member, flags=0, rename=None, corrupt=False):
    """Sets flag bits on a member of the zip at path, renames it in place
    (a name of the same length, as bytes) or corrupts its compressed data:
    what no zip library writes, but a hostile zip holds."""
    with open(path, "rb") as data:
        image = bytearray(data.read())
    old = member.encode()
    at = image.find(b"PK\x01\x02")
    while at >= 0:
        length, extra, comment = struct.unpack_from("<HHH", image, at + 28)
        if bytes(image[at + 46:at + 46 + length]) == old:
            local = struct.unpack_from("<I", image, at + 42)[0]
            local_length, local_extra = struct.unpack_from("<HH", image, local + 26)
            for flag_at in (at + 8, local + 6):
                struct.pack_into("<H", image, flag_at, struct.unpack_from("<H", image, flag_at)[0] | flags)
            if rename is not None:
                assert len(rename) == length
                image[at + 46:at + 46 + length] = rename
                image[local + 30:local + 30 + length] = rename
            if corrupt:
                start = local + 30 + local_length + local_extra + 64
                image[start:start + 32] = b"\xff" * 32
            break
        at = image.find(b"PK\x01\x02", at + 46 + length + extra + comment)
    else:
        raise AssertionError(f"{member} is not in {path}")
    with open(path, "wb") as data:
        data.write(image)


def flip_byte(path, offset=100):
    with open(path, "r+b") as data:
        data.seek(offset)
        byte = data.read(1)[0]
        data.seek(offset)
        data.write(bytes([byte ^ 1]))


def garbage_signature(path, member):
    """Overwrites the signature inside the signed yeshello.exe of the zip at
    path, keeping its size and the table that points at it."""
    with zipfile.ZipFile(path) as archive:
        image = bytearray(archive.read(member))
    offset, size = verify_py.certificate_table(bytes(image), member)
    assert size > 16, f"{member} is not signed"
    image[offset + 8:offset + size] = b"\x5a" * (size - 8)
    rezip(path, replace={member: bytes(image)})


def check_publisher(release):
    """The signed release was given a publisher (YESHELLO_MAINTAINER,
    YESHELLO_URL), which its build record keeps: the package's Maintainer
    and Homepage, the installer's Add/Remove links and the SBOM's supplier
    say it. The plain one, given none, says the project's own."""
    faults = []
    for dist, given in ((release.options.signed_dist, True), (release.dist, False)):
        with open(os.path.join(dist, release.facts["buildinfo"]), encoding="utf-8") as text:
            environment = deb822.BuildInfo(text).get_environment()
        maintainer = environment.get("YESHELLO_MAINTAINER")
        url = environment.get("YESHELLO_URL")
        if bool(maintainer and url) != given:
            faults.append(f"{dist}: the build record gives the publisher {maintainer}, {url}")
            continue
        wanted_maintainer = maintainer or release.facts["maintainer"]
        deb = os.path.join(dist, release.facts["deb"])
        fields = dict(re.findall(r"^(Maintainer|Homepage): (.*)$",
                                 run(release.options.dpkg_deb, "-f", deb, "Maintainer", "Homepage"),
                                 re.M))
        if fields != {"Maintainer": wanted_maintainer, **({"Homepage": url} if url else {})}:
            faults.append(f"{deb} says {fields}")
        properties = {r["Property"]: r["Value"] for r in msi_table(
            release, os.path.join(dist, release.facts["msi"]), "Property")}
        links = {name: properties.get(name) for name in ("ARPURLINFOABOUT", "ARPHELPLINK")}
        if links != dict.fromkeys(links, url):
            faults.append(f"{dist}: the MSI links to {links}")
        with open(os.path.join(dist, release.facts["sbom"]), encoding="utf-8") as text:
            sbom = json.load(text)
        supplier = sbom["metadata"]["supplier"]
        name, address = re.fullmatch(r"(.*) <(.*)>", wanted_maintainer).groups()
        if (supplier["name"], supplier["contact"][0]["email"], supplier.get("url")) != (
                name, address, [url] if url else None):
            faults.append(f"{dist}: the SBOM's supplier is {supplier}")
    return faults


def check_verify_hostile(release):
    """verify-release.cmake on release folders made hostile from the genuine
    ones, a row each: what it must end with, and what its message must say.
    Whatever a row holds, nothing is written outside verify-release's own
    folder, no hook runs (a hook in the caller's ~/.gitconfig among them) and
    the clone stays on its commit with its status."""
    if not release.options.signed_dist:
        return ["give the signed release with --signed-dist"]
    facts = release.facts
    folder = facts["windows_folder"]
    exe = f"{folder}/yeshello.exe"
    zip_name, buildinfo = facts["windows_archive"], facts["buildinfo"]
    marker = os.path.join(release.work, "marker")
    escape = os.path.join(marker, "escaped")
    # (row, signed release?, what makes it hostile, passes?, the message)
    rows = [
        ("zip-dotdot", False, lambda d: rezip(os.path.join(d, zip_name), add=[
            (f"{folder}/../../../{os.path.relpath(escape, '/')}", b"x")]),
         False, rf"{re.escape(zip_name)}: the member '{re.escape(folder)}/\.\./.*' has an empty, '\.' or '\.\.' component"),
        ("zip-absolute", False, lambda d: rezip(os.path.join(d, zip_name), add=[
            (f"{escape}/yeshello.exe", b"x")]),
         False, rf"{re.escape(zip_name)}: the member '/.*' has an absolute path"),
        ("zip-exe-folder", False, lambda d: rezip(os.path.join(d, zip_name), add=[
            (f"{exe}/.gitconfig", b"[core]\n\thooksPath = /tmp\n")]),
         False, rf"the member '{re.escape(exe)}/\.gitconfig' lies under '{re.escape(exe)}', which is a file"),
        ("zip-symlink", False, lambda d: rezip(os.path.join(d, zip_name), add=[
            symlink_member(f"{folder}/link", escape)]),
         False, rf"{re.escape(zip_name)}: the member '{re.escape(folder)}/link' is not a regular file"),
        ("buildinfo-device", False, lambda d: (os.remove(os.path.join(d, buildinfo)),
                                               os.symlink("/dev/zero", os.path.join(d, buildinfo))),
         False, rf"{re.escape(buildinfo)} in .* is a symbolic link, not a regular file"),
        ("buildinfo-fifo", False, lambda d: (os.remove(os.path.join(d, buildinfo)),
                                             os.mkfifo(os.path.join(d, buildinfo))),
         False, rf"{re.escape(buildinfo)} in .* is a FIFO, not a regular file"),
        ("folder-for-file", False, lambda d: (os.remove(os.path.join(d, facts["deb"])),
                                              os.mkdir(os.path.join(d, facts["deb"]))),
         False, rf"{re.escape(facts['deb'])} in .* is a folder, not a regular file"),
        ("zip-encrypted", False, lambda d: patch_member(os.path.join(d, zip_name), exe, flags=1),
         False, rf"{re.escape(zip_name)}: the member '{re.escape(exe)}' is encrypted"),
        ("zip-utf8-flag", False, lambda d: (
            rezip(os.path.join(d, zip_name), add=[(f"{folder}/n-ab", b"x")]),
            patch_member(os.path.join(d, zip_name), f"{folder}/n-ab", flags=0x800,
                         rename=f"{folder}/n-".encode() + b"\xff\xfe")),
         False, rf"{re.escape(zip_name)} is not a zip archive that can be read: 'utf-8' codec"),
        ("zip-bad-deflate", False, lambda d: patch_member(os.path.join(d, zip_name), exe, corrupt=True),
         False, rf"{re.escape(zip_name)}: {re.escape(exe)} cannot be read: "),
        ("zip-nul-in-name", False, lambda d: (
            rezip(os.path.join(d, zip_name), add=[(f"{exe}X/../../x", b"x")]),
            patch_member(os.path.join(d, zip_name), f"{exe}X/../../x",
                         rename=f"{exe}\0/../../x".encode())),
         False, rf"the member '{re.escape(exe)}\\x00/\.\./\.\./x' has an absolute path, a backslash or a control character"),
        ("zip-many-members", False, lambda d: rezip(os.path.join(d, zip_name), add=[
            (f"{folder}/{n}", b"") for n in range(100)]),
         False, rf"{re.escape(zip_name)} holds 104 members; a release's zip holds at most 64"),
        ("record-oversized", False, lambda d: edit_record(
            os.path.join(d, buildinfo), r"\Z", "X-Padding:\n" + " x\n" * 600000),
         False, rf"{re.escape(buildinfo)} is [0-9]+ bytes, more than a build record can be \(1048576\)"),
    ]
    # Rows that change one field of the record: (row, what it was, what it
    # becomes, what the message must say).
    rows += [(name, False, lambda d, old=old, new=new: edit_record(os.path.join(d, buildinfo), old, new),
              False, said) for name, old, new, said in [
        ("commit-option", r"^Git-Commit: .*$", f"Git-Commit: --upload-pack=touch {escape}",
         r"Git-Commit must be 40 lower-case hexadecimal digits, not '--upload-pack="),
        ("commit-shell", r"^Git-Commit: .*$", f"Git-Commit: $(touch {escape})",
         r"Git-Commit must be 40 lower-case hexadecimal digits, not '\$\(touch "),
        ("commit-twice", r"^(Git-Commit: .*)$", r"\1\n\1", r"the field Git-Commit is given twice"),
        ("epoch-huge", r'SOURCE_DATE_EPOCH="[0-9]+"', 'SOURCE_DATE_EPOCH="99999999999999999999"',
         r"SOURCE_DATE_EPOCH in Environment must be whole seconds from 1980 to 2100"),
        ("package-semicolon", r"^Installed-Build-Depends:$",
         f"Installed-Build-Depends:\n --admindir={escape};libc6 (= 1),",
         r"Installed-Build-Depends entry must be .*, not '--admindir=.*;libc6 \(= 1\)'"),
        ("package-variable", r"^Installed-Build-Depends:$",
         "Installed-Build-Depends:\n libc6 (= ${PATH}),",
         r"Installed-Build-Depends entry must be .*, not 'libc6 \(= \$\{PATH\}\)'"),
        # What apt would read as a pattern, or a package the root would not
        # hold: the root is made from the commit's list, so neither can be.
        ("package-pattern", r"^Installed-Build-Depends:$", "Installed-Build-Depends:\n zsh.+ (= 1),",
         r"Installed-Build-Depends names 'zsh\.\+ \(= 1\)', which a root of .* does not hold"),
        ("package-not-held", r"^Installed-Build-Depends:$",
         "Installed-Build-Depends:\n openssh-server (= 1),",
         r"names 'openssh-server \(= 1\)', which a root of .* does not hold"),
        ("record-continuations", r"^Installed-Build-Depends:$",
         "Installed-Build-Depends:\n" + " zz (= 1),\n" * 90000 + " libc6 (= 1),",
         r"names 'zz \(= 1\)', which a root of .* does not hold"),
        ("other-suite", r"^Build-Suite: .*$", "Build-Suite: elsewhere",
         r"Build-Suite is elsewhere, but commit [0-9a-f]{40} builds on [a-z]+ \(its cmake/suite\.cmake\)"),
    ]]
    sbom, deb = facts["sbom"], facts["deb"]
    rows += [
        ("garbage-signature", True, lambda d: garbage_signature(os.path.join(d, zip_name), exe),
         False, r"yeshello\.exe carries an Authenticode signature that cannot be read"),
        # Tampered when verify-release starts, and put right while it
        # rebuilds: one file by a link to the rebuild's own, one by the
        # genuine bytes. What was copied first is what is compared. The zip
        # stays tampered with, and the record names an older libc6-dev,
        # which is named as a likely cause.
        ("swap-during-run", False, lambda d: (
            flip_byte(os.path.join(d, sbom)), flip_byte(os.path.join(d, deb)),
            flip_byte(os.path.join(d, zip_name)),
            edit_record(os.path.join(d, buildinfo), r"^ libc6-dev \(= [^)]+\)",
                        " libc6-dev (= 0.0-0)")),
         False, "".join(rf"(?=.*{re.escape(name)}: differs)" for name in (sbom, deb, zip_name))
         + r"(?=.*libc6-dev: the release was built with 0\.0-0)"),
        # Files only their owner may read, in a folder whose name holds a
        # space, = and a letter that is not ASCII.
        ("odd path = \u00e4, files of mode 0600", False,
         lambda d: [os.chmod(os.path.join(d, f), 0o600) for f in os.listdir(d)],
         True, r"All [0-9]+ files of the release are identical to the rebuild of [0-9a-f]{40}\n"),
    ]

    def rebuilt(clone, name):
        return os.path.join(clone, "build", "verify-release", "source", "dist", name)

    during = {"swap-during-run": lambda d, clone: (
        os.remove(os.path.join(d, sbom)), os.symlink(rebuilt(clone, sbom), os.path.join(d, sbom)),
        shutil.copy(os.path.join(release.dist, deb), os.path.join(d, deb)))}
    home = os.path.join(release.work, "home")
    hooks = os.path.join(release.work, "hooks")
    os.makedirs(hooks)
    ran = os.path.join(marker, "hook-ran")
    with open(os.path.join(hooks, "post-checkout"), "w", encoding="utf-8") as hook:
        hook.write(f"#!/bin/sh\ntouch {ran}\n")
    os.chmod(os.path.join(hooks, "post-checkout"), 0o755)
    os.makedirs(home)
    with open(os.path.join(home, ".gitconfig"), "w", encoding="utf-8") as config:
        config.write(f"[core]\n\thooksPath = {hooks}\n")
    # The rows run a few at a time, each from a copy of this checkout of its
    # own (its build/verify-release is the run's).
    clones = queue.Queue()
    for number in range(3):
        clone = os.path.join(release.work, f"checkout-{number}")
        shutil.copytree(SOURCE, clone, symlinks=True,
                        ignore=lambda folder, names: ["build", "dist"] if folder == SOURCE else [])
        clones.put(clone)

    def state(clone):
        head = run("git", "-C", clone, "rev-parse", "HEAD")
        status = run("git", "-C", clone, "status", "--porcelain")
        return head, status, sorted(os.listdir(marker))

    def one_row(row):
        name, signed, make_hostile, passes, said = row
        clone = clones.get()
        try:
            return check_row(clone, name, signed, make_hostile, passes, said)
        finally:
            clones.put(clone)

    def check_row(clone, name, signed, make_hostile, passes, said):
        dist = release.options.signed_dist if signed else release.dist
        folder_of_row = os.path.join(release.work, name)
        os.makedirs(folder_of_row)
        for entry in os.listdir(dist):
            shutil.copy(os.path.join(dist, entry), folder_of_row)
        make_hostile(folder_of_row)
        before = state(clone)
        started = time.monotonic()
        with subprocess.Popen([release.options.cmake, f"-DRELEASE={folder_of_row}", "-P",
                               os.path.join(clone, "cmake", "verify-release.cmake")],
                              cwd=clone, env={**os.environ, "HOME": home}, text=True,
                              errors="backslashreplace", stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL) as done:
            lines = []
            swap = during.get(name)
            for line in done.stdout:
                lines.append(line)
                if swap and line.startswith("-- Rebuilding commit"):
                    swap(folder_of_row, clone)
                    swap = None
        log = "".join(lines)
        tail = re.sub(r"\s+", " ", log)[-400:]
        print(f"{name}: {'passed' if done.returncode == 0 else 'stopped'} in "
              f"{time.monotonic() - started:.1f} s: ...{tail}", flush=True)
        faults = []
        if (done.returncode == 0) != passes:
            faults.append(f"{name}: verify-release {'failed' if passes else 'passed'}:\n{log}")
        elif not re.search(said, re.sub(r"\n\s+", " ", log) if not passes else log, re.S):
            faults.append(f"{name}: the message does not say /{said}/:\n{log}")
        if not passes and name not in during and "Rebuilding commit" in log:
            faults.append(f"{name}: verify-release rebuilt before it stopped")
        after = state(clone)
        if after != before:
            faults.append(f"{name}: the clone or the marker folder changed: {before} -> {after}")
        # A copy of the release per row adds up: only a failed row's is kept.
        if not faults:
            shutil.rmtree(folder_of_row)
        return faults

    os.makedirs(marker, exist_ok=True)
    # The rows that rebuild take longest: they go first.
    rows.sort(key=lambda row: not (row[3] or row[0] in during))
    with concurrent.futures.ThreadPoolExecutor(clones.qsize()) as pool:
        return [fault for faults in pool.map(one_row, rows) for fault in faults]


ACTIONS = {"contents": check_contents, "sbom": check_sbom, "name-free": check_name_free,
           "lintian": check_lintian, "deb-install": check_deb_install,
           "sources": check_sources, "relink": check_relink, "buildinfo": check_buildinfo,
           "own-sources": check_own_sources,
           "windows-text": check_windows_text, "msi-tables": check_msi_tables,
           "msi-install": check_msi_install, "msi-custom-folder": check_msi_custom_folder,
           "msi-upgrade": check_msi_upgrade,
           "msi-upgrade-custom-folder": check_msi_upgrade_custom_folder, "msi-same-version": check_msi_same_version,
           "verify-hostile": check_verify_hostile, "publisher": check_publisher}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("action", choices=ACTIONS)
    parser.add_argument("--dist", required=True)
    parser.add_argument("--facts", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--dpkg-deb", default="dpkg-deb")
    parser.add_argument("--gpgv", default="gpgv")
    parser.add_argument("--signed-dist")
    parser.add_argument("--dpkg", default="dpkg")
    parser.add_argument("--dpkg-query", default="dpkg-query")
    parser.add_argument("--apt-cache", default="apt-cache")
    parser.add_argument("--lintian", default="lintian")
    parser.add_argument("--man", default="man")
    parser.add_argument("--node", default="node")
    parser.add_argument("--node-path", default="")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--msiinfo", default="msiinfo")
    parser.add_argument("--msiextract", default="msiextract")
    parser.add_argument("--wine", default="wine")
    parser.add_argument("--wineserver", default="wineserver")
    parser.add_argument("--wine-prefix", help="a Wine prefix to start each scenario from")
    parser.add_argument("--private-dpkg", action="store_true",
                        help="(deb-install) dpkg's database here is this test's own copy")
    options = parser.parse_args()
    release = Release(options)
    faults = ACTIONS[options.action](release)
    for fault in faults:
        print(f"{options.action}: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
