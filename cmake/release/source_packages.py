# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""The Debian source packages whose licenses ask for their source to go with
the binary: fetched with apt, each checked against its .dsc and signature."""

import glob
import os
import re
import shutil
import subprocess
import sys
import urllib.parse

from linked import asks_for_source, load, read, sha256, source_licenses, write


# The source packages linked in whose licenses ask for their source to go
# with the binary (glibc's LGPL), fetched before the build, which has no
# network: a build that needs another stops, naming it.
SHIPPED_SOURCES = ("glibc",)
# Where a root keeps the source packages fetched once for every release
# built in it (the tests build many): each is checked again before use.
CACHE = "/var/cache/yeshello/sources"
# Keyrings of those who may upload to Debian: a source package's .dsc is
# signed by one of them.
UPLOADER_KEYRINGS = ["/usr/share/keyrings/debian-keyring.gpg",
                     "/usr/share/keyrings/debian-maintainers.gpg"]


def shipped_sources(inventory):
    """The source packages whose license asks for their source to go with
    the binary: (source, version), once each."""
    licenses = source_licenses(c for components in inventory.values() for c in components)
    return [source for source, license in licenses.items() if asks_for_source(license)]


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


def installed_sources():
    """(source, version) of each source package that SHIPPED_SOURCES names
    and some installed package is built from."""
    done = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}\\t${source:Package}\\t"
                           "${source:Version}\\n"], check=True, capture_output=True, text=True)
    return sorted({(source, version) for status, source, version in
                   (line.split("\t") for line in done.stdout.splitlines())
                   if status.startswith("ii") and source in SHIPPED_SOURCES})


def cached(source, version, out, keyrings):
    """Copies a source package from CACHE into out, checked as a download
    is: the .dsc's files against it and its signature, or Debian's
    <source>-source package against apt's signed index. Whether it was
    there."""
    files = source_files(CACHE, source, version) if os.path.isdir(CACHE) else []
    if not files:
        return False
    if files[0].endswith(".dsc"):
        checked_source_package(CACHE, source, version, keyrings)
    else:
        shown = subprocess.run(["apt-cache", "show", "--no-all-versions",
                                f"{source}-source={version}"], capture_output=True, text=True)
        listed = re.search(r"^SHA256: ([0-9a-f]{64})$", shown.stdout, re.M)
        if not listed or sha256(os.path.join(CACHE, files[0])) != listed.group(1):
            sys.exit(f"{files[0]} in {CACHE} is not the one apt's index lists")
    for name in files:
        shutil.copyfile(os.path.join(CACHE, name), os.path.join(out, name))
    return True


def prefetch(options):
    """Downloads into --out, before the build (which has no network), the
    source package of each installed version of SHIPPED_SOURCES, checking
    each file against its .dsc and the .dsc's signature, unless CACHE has
    it. apt is given a configuration of its own, in --work, so that the
    root's stays as it is."""
    keyrings = [k for k in UPLOADER_KEYRINGS if os.path.exists(k)]
    into_cache = os.path.abspath(options.out) == CACHE
    needed = [(source, version) for source, version in installed_sources()
              if into_cache or not cached(source, version, options.out, keyrings)]
    if not needed:
        return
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
    for source, version in needed:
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


def fetch_sources(options):
    """Copies into --out, from the folder --from that prefetch filled, the
    source packages that must go with the binaries, and prints the names
    of their files."""
    names = []
    for source, version in shipped_sources(load(options)):
        files = source_files(getattr(options, "from"), source, version)
        if not files:
            sys.exit(f"The source of {source} {version}, which is linked in under a license that "
                     f"asks for it, was not fetched before the build: add {source} to "
                     f"SHIPPED_SOURCES in {__file__}.")
        for name in files:
            shutil.copyfile(os.path.join(getattr(options, "from"), name),
                            os.path.join(options.out, name))
        names += files
    print(";".join(names), end="")
