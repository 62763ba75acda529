# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""The build record: Debian's, with what it lacks added."""

import glob
import os
import re
import subprocess
import sys

from linked import read, sha256, write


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


def escaped(value):
    """A value as deb-buildinfo(5) quotes it."""
    return re.sub(r'(["\\])', r"\\\1", value)


def buildinfo(options):
    """What built the release: Debian's record of the build (--debian, by
    dpkg-genbuildinfo: the files made, the packages the build depends on,
    the environment Debian's tool keeps), with what it lacks: the suite and
    the state of the archive those packages came from, the rest of the
    environment given (--environment), and the commit it was built from.
    Build-Date is left out: it is the time of the build, which no rebuild
    can give again. Binary and Architecture are the package's (--deb):
    dpkg-genbuildinfo takes every .deb among the files for one built, and
    the release ships Debian's glibc-source package as corresponding
    source."""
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
    # deb-buildinfo(5): values in double quotes, backslashes and quotes
    # escaped by a backslash.
    given = dict(e.split("=", 1) for e in options.environment)
    kept = {name: re.sub(r'\\(.)', r"\1", value) for name, value in (
        re.fullmatch(r' ([A-Za-z_][A-Za-z0-9_]*)="(.*)"', line).groups()
        for line in record["Environment"][1:])}
    environment = {**kept, **given}
    package = subprocess.run(["dpkg-deb", "-f", options.deb, "Package", "Architecture"], check=True,
                             capture_output=True, text=True).stdout
    built = dict(re.findall(r"^(Package|Architecture): (\S+)$", package, re.M))
    record["Binary"] = [f"Binary: {built['Package']}"]
    record["Architecture"] = [f"Architecture: {built['Architecture']}"]
    record["Environment"] = ["Environment:"] + [f' {key}="{escaped(value)}"'
                                                for key, value in sorted(environment.items())]
    record["Build-Architecture"] += [f"Build-Suite: {options.facts['suite']}", "Build-Archive:"] + [
        f" {line}" for line in archive_indexes()]
    order = [name for name, _ in fields if name != "Build-Date"]
    # A trial build ships its changes as a commit of their own on top.
    commit, source_commit = options.facts["commit"], options.facts["source_commit"]
    commits = [f"Git-Commit: {commit}"]
    if source_commit != commit:
        commits.append(f"Git-Trial-Commit: {source_commit}")
    write(options.out, "\n".join([line for name in order for line in record[name]] + commits)
          + "\n")
