# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""The Debian package as Debian's tools see it (lintian, dpkg, apt), and the
build record beside it."""

import os
import re
import shutil
import subprocess
import sys

from debian import copyright as dep5, deb822

from common import LINUX_OUTPUT, SOURCE, digest, run
import linked  # the Debian release it runs on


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


def check_copyright(release):
    """The package's copyright file, as python-debian reads it: every license
    a Files paragraph names has a paragraph of its own with its full text,
    or a pointer to /usr/share/common-licenses that holds it (GCC's Runtime
    Library Exception given in full with the GPL); the code linked in is
    named by its paths in its Debian source package, with the copyright
    statements of that package's copyright file."""
    unpacked = os.path.join(release.work, "copyright")
    run(release.options.dpkg_deb, "-x", release.path(release.facts["deb"]), unpacked)
    with open(os.path.join(unpacked, "usr", "share", "doc", "yeshello", "copyright"),
              encoding="utf-8") as text:
        parsed = dep5.Copyright(text, strict=True)
    built_using = run(release.options.dpkg_deb, "-f", release.path(release.facts["deb"]),
                      "Built-Using")
    folders = tuple(linked.source_folder(source, version) + "/" for source, version in
                    re.findall(r"(\S+) \(= (\S+)\)", built_using))
    faults = [] if folders else [f"the package is built using no source package: {built_using!r}"]
    texts = {p.license.synopsis: p.license.text for p in parsed.all_license_paragraphs()}
    for paragraph in parsed.all_files_paragraphs():
        for name in re.split(r",?\s+(?:and|or)\s+", paragraph.license.synopsis):
            text = texts.get(name, "")
            common = re.search(r"/usr/share/common-licenses/([A-Za-z0-9.+-]+)", text)
            if common and not os.path.isfile(common.group(0)):
                faults.append(f"the license {name} points to {common.group(0)}, which is not there")
            elif not common and (not text.strip() or "NOTICES" in text):
                faults.append(f"the license {name} has no text of its own: {text!r}")
        faults += [f"{pattern} is a path neither of yeshello's source nor of a source package "
                   f"it is built using ({', '.join(folders)})" for pattern in paragraph.files
                   if pattern != "*" and not pattern.startswith(folders)
                   and not os.path.isfile(os.path.join(SOURCE, pattern))]
    statements = " ".join(p.copyright for p in parsed.all_files_paragraphs())
    for wanted in ("Free Software Foundation, Inc.", "GCC RUNTIME LIBRARY EXCEPTION"):
        if wanted not in statements + " ".join(texts.values()):
            faults.append(f"the copyright file lacks '{wanted}'")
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
    others = sorted(set(os.listdir(release.dist)) - {os.path.basename(path), release.facts["sums"],
                                                     release.facts["signature"]})
    for field, algorithm in (("Checksums-Md5", "md5"), ("Checksums-Sha1", "sha1"),
                             ("Checksums-Sha256", "sha256")):
        listed = {entry["name"]: (entry["size"], entry[algorithm]) for entry in info[field]}
        if sorted(listed) != others:
            faults.append(f"{field} lists {sorted(listed)}, the release holds {others}")
        for name in set(listed) & set(others):
            actual = (str(os.path.getsize(release.path(name))), digest(release.path(name), algorithm))
            if listed[name] != actual:
                faults.append(f"{field} of {name}: {listed[name]}, the file's {actual}")

    # What the release is built with, and what that needs, as installed
    # here (the root it was built in), each at its version.
    recorded = {}
    for group in info.relations["installed-build-depends"]:
        recorded[group[0]["name"]] = group[0]["version"][1]
    fields = ["Package", "Version", "Depends", "Pre-Depends", "Provides", "db:Status-Abbrev"]
    rows = [dict(zip(fields, line.split("\t"))) for line in run(
        release.options.dpkg_query, "-W", "-f=" + "\\t".join(f"${{{f}}}" for f in fields) + "\\n").splitlines()]
    installed = {r["Package"]: r for r in rows if r["db:Status-Abbrev"].startswith("ii")}
    missing = sorted(set(release.facts["release_packages"]) - set(recorded))
    if missing:
        faults.append(f"the packages the release is built with are not all recorded: {missing}")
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
    suite = linked.debian_release()["suite"]
    if info.get("Build-Suite") != suite:
        faults.append(f"Build-Suite is {info.get('Build-Suite')}, not {suite}")
    indexes = info.get("Build-Archive", "").strip().splitlines()
    if not indexes or not all(re.fullmatch(r"\S+ [0-9a-f]{64} .+ UTC", i.strip()) for i in indexes):
        faults.append(f"Build-Archive does not give each index's suite, SHA-256 and date: {indexes}")
    return faults
