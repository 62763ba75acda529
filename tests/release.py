#!/usr/bin/python3
"""What a release's files must be, as users get them (run with Debian's own
python3, which has python3-debian):

    release.py ACTION --dist DIST --facts release.json --work DIR [--TOOL PATH...]

    sources    the corresponding source of each LGPL library linked in is in
               the release, matching its .dsc (and signed, where
               debian-keyring is installed), and the notices name it and
               yeshello's own source archive
    relink     the notices' steps for relinking bin/yeshello, followed with a
               copy of the C library in a folder of its own, link that copy
               and give a program that runs
    buildinfo  the .buildinfo is one as deb-buildinfo(5) describes: its
               required fields, the checksums of every other file, the
               epoch, and every package it lists with what each depends on

release.json holds the release's names for its version (tests/CMakeLists.txt
writes it from cmake/release/contents.cmake).
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile

from debian import deb822

KEYRINGS = ["/usr/share/keyrings/debian-keyring.gpg", "/usr/share/keyrings/debian-maintainers.gpg"]
# Packages that changed the release's bytes, which the build record must
# name: the .deb's compression, the MSI's libraries, the stopped clock, the
# compiler proper, the Python library the release's scripts use, the C
# library linked in.
MUST_RECORD = ["liblzma5", "libmsi0", "libgcab-1.0-0", "libgsf-1-114", "zlib1g", "libfaketime",
               "gcc-12", "libpython3.11-stdlib", "libc6-dev"]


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
        with tarfile.open(self.path(f"{folder}.tar.gz")) as archive:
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
                found.add(tuple(upstream.group(1).replace("%40", "@").replace("%2B", "+")
                                .split("@", 1)))
        return sorted(found)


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
    for path in run("dpkg-query", "-L", "libc6-dev").splitlines():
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
    if (ran.returncode, ran.stdout) != (0, b"yes\nHello\n"):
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

    # The packages, at the versions installed here, each with what it needs.
    recorded = {}
    for group in info.relations["installed-build-depends"]:
        recorded[group[0]["name"]] = group[0]["version"][1]
    fields = ["Package", "Version", "Depends", "Pre-Depends", "Provides", "db:Status-Abbrev"]
    rows = [dict(zip(fields, line.split("\t"))) for line in run(
        "dpkg-query", "-W", "-f=" + "\\t".join(f"${{{f}}}" for f in fields) + "\\n").splitlines()]
    installed = {r["Package"]: r for r in rows if r["db:Status-Abbrev"].startswith("ii")}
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
    faults += [f"{name} is not recorded" for name in MUST_RECORD if name not in recorded]
    return faults


ACTIONS = {"sources": check_sources, "relink": check_relink, "buildinfo": check_buildinfo}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("action", choices=ACTIONS)
    parser.add_argument("--dist", required=True)
    parser.add_argument("--facts", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--dpkg-deb", default="dpkg-deb")
    parser.add_argument("--gpgv", default="gpgv")
    options = parser.parse_args()
    release = Release(options)
    faults = ACTIONS[options.action](release)
    for fault in faults:
        print(f"{options.action}: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
