#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""Reads a downloaded release as data, for cmake/verify-release.cmake.

    verify.py record --release DIR
        checks that DIR holds plain files with plain names, and prints the
        build record's checked fields as JSON
    verify.py extract --zip FILE --member NAME --out FILE
        writes one member of a zip, read by its exact name, to FILE, once
        every member of the zip is checked
    verify.py signed --pe FILE | --msi FILE --msiinfo PATH
        prints "signed" or "unsigned", read from the file itself

A download is hostile input: nothing here follows a link, opens a device,
unpacks by the names a file carries or passes on a value it has not
checked. Whatever breaks a rule stops the script, naming the file or field
and the rule.
"""

import argparse
import json
import os
import re
import stat
import struct
import subprocess
import sys
import zipfile

# No file of a release comes near this; anything larger is refused unread.
MAX_SIZE = 1 << 30
# Letters, digits and . _ + ~ -, as Debian and this project name files: no
# separators, spaces, control characters, or anything a shell, CMake's
# lists (;) or an option parser (a leading -) would read as syntax.
PLAIN_NAME = re.compile(r"[A-Za-z0-9_+~][A-Za-z0-9._+~-]*")
# Debian Policy 5.6.1 and 5.6.12.
PACKAGE = re.compile(r"[a-z0-9][a-z0-9+.-]+")
ARCHITECTURE = re.compile(r"[a-z0-9][a-z0-9-]*")
UPSTREAM = re.compile(r"[0-9][A-Za-z0-9.+~-]*")
REVISION = re.compile(r"[A-Za-z0-9+.~]+")
COMMIT = re.compile(r"[0-9a-f]{40}")
SUITE = re.compile(r"[a-z][a-z0-9-]*")
class Rule:
    """A pattern with the words that say what it takes."""
    def __init__(self, pattern, rule):
        self.pattern, self.rule = re.compile(pattern), rule

    def fullmatch(self, text):
        return self.pattern.fullmatch(text)


MAINTAINER = Rule(r"[^<>;\x00-\x1f\x7f]+ <[^<>;@\s]+@[^<>;@\s]+>", "'Name <address>'")
URL = Rule(r"https?://[^\s;<>\x00-\x1f\x7f]+", "an http or https address without ;")
# 1980 (the oldest time a zip can hold) to 2100.
EPOCH_RANGE = (315532800, 4102444800)


def stop(message):
    sys.exit(f"The release cannot be checked: {message}")


def debian_version(text):
    """Whether text is a version as Debian Policy 5.6.12 spells one."""
    epoch, colon, rest = text.partition(":")
    if not colon:
        epoch, rest = "0", text
    if not epoch.isdigit() or not epoch.isascii():
        return False
    upstream, hyphen, revision = rest.rpartition("-")
    if not hyphen:
        return bool(UPSTREAM.fullmatch(rest)) and "-" not in rest
    return bool(UPSTREAM.fullmatch(upstream) and REVISION.fullmatch(revision))


def open_plain(path):
    """A regular file, opened without following a link, within MAX_SIZE."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError as error:
        stop(f"{path} cannot be opened: {error.strerror}")
    info = os.fstat(fd)
    if not stat.S_ISREG(info.st_mode) or info.st_size > MAX_SIZE:
        os.close(fd)
        stop(f"{path} is not a regular file within {MAX_SIZE} bytes")
    return os.fdopen(fd, "rb")


def check_folder(folder):
    """The release's file names, once each is known to be a plain regular
    file with a plain name."""
    try:
        names = os.listdir(folder)
    except OSError as error:
        stop(f"{folder} cannot be listed: {error.strerror}")
    for name in sorted(names):
        shown = name.encode("utf-8", "backslashreplace").decode("ascii", "backslashreplace")
        if not PLAIN_NAME.fullmatch(name):
            stop(f"{shown!r} in {folder} is not a plain file name (letters, digits and . _ + ~ -, "
                 "not starting with . or -)")
        info = os.lstat(os.path.join(folder, name))
        if not stat.S_ISREG(info.st_mode):
            kind = ("a symbolic link" if stat.S_ISLNK(info.st_mode) else
                    "a folder" if stat.S_ISDIR(info.st_mode) else
                    "a FIFO" if stat.S_ISFIFO(info.st_mode) else
                    "a device" if stat.S_ISCHR(info.st_mode) or stat.S_ISBLK(info.st_mode) else
                    "not a regular file")
            stop(f"{name} in {folder} is {kind}, not a regular file")
        if info.st_size > MAX_SIZE:
            stop(f"{name} in {folder} is larger than {MAX_SIZE} bytes")
    return sorted(names)


def fields(text, name):
    """A deb822 paragraph's fields: {field: value}, continuation lines kept
    with their newlines. A field given twice is refused."""
    found = {}
    current = None
    for number, line in enumerate(text.split("\n"), 1):
        if line.startswith((" ", "\t")) and current:
            found[current] += "\n" + line.strip()
        elif match := re.fullmatch(r"([A-Za-z0-9][A-Za-z0-9-]*):[ \t]*(.*)", line):
            current = match.group(1)
            if current.lower() in (f.lower() for f in found):
                stop(f"{name}: the field {current} is given twice")
            found[current] = match.group(2).strip()
        elif line.strip():
            stop(f"{name}, line {number}: not a field or its continuation")
    return found


def record(options):
    names = check_folder(options.release)
    buildinfos = [n for n in names if n.endswith(".buildinfo")]
    if len(buildinfos) != 1:
        stop(f"{options.release} must hold one .buildinfo, not {len(buildinfos)}")
    [name] = buildinfos
    with open_plain(os.path.join(options.release, name)) as data:
        raw = data.read()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        stop(f"{name} is not UTF-8 text")
    info = fields(text, name)

    def field(key, rule, pattern):
        value = info.get(key)
        if value is None:
            stop(f"{name} has no {key} field")
        if not pattern.fullmatch(value):
            stop(f"{name}: {key} must be {rule}, not {value[:200]!r}")
        return value

    # Lists as CMake takes them: every name and value is checked to hold no ;
    result = {"buildinfo": name, "files": ";".join(names)}
    result["source"] = field("Source", "yeshello", re.compile("yeshello"))
    result["commit"] = field("Git-Commit", "40 lower-case hexadecimal digits", COMMIT)
    version = info.get("Version", "")
    if not debian_version(version):
        stop(f"{name}: Version must be a Debian version, not {version[:200]!r}")
    result["version"] = version
    result["suite"] = field("Build-Suite", "a Debian suite's name", SUITE)
    without_epoch = version.split(":", 1)[-1]
    result["upstream_version"] = without_epoch.rpartition("-")[0] or without_epoch

    environment = {}
    for line in info.get("Environment", "").split("\n"):
        if not line:
            continue
        match = re.fullmatch(r'([A-Z_][A-Z0-9_]*)="([^"\\$`]*)"', line)
        if not match:
            stop(f"{name}: Environment must hold NAME=\"value\" lines, not {line[:200]!r}")
        environment[match.group(1)] = match.group(2)
    epoch = environment.get("SOURCE_DATE_EPOCH", "")
    if not (epoch.isascii() and epoch.isdigit() and len(epoch) <= 10
            and EPOCH_RANGE[0] <= int(epoch) <= EPOCH_RANGE[1]):
        stop(f"{name}: SOURCE_DATE_EPOCH in Environment must be whole seconds from 1980 to 2100, "
             f"not {epoch[:200]!r}")
    result["epoch"] = epoch
    # Who published it, which the rebuild must say too.
    for key, pattern in (("YESHELLO_MAINTAINER", MAINTAINER), ("YESHELLO_URL", URL)):
        value = environment.get(key, "")
        if value and not pattern.fullmatch(value):
            stop(f"{name}: {key} in Environment must be {pattern.rule}, not {value[:200]!r}")
        result[key.lower()] = value

    packages = []
    for entry in info.get("Installed-Build-Depends", "").split("\n"):
        entry = entry.strip().removesuffix(",")
        if not entry:
            continue
        match = re.fullmatch(r"(\S+) \(= (\S+)\)", entry)
        package, _, architecture = (match.group(1) if match else "").partition(":")
        if not (match and PACKAGE.fullmatch(package) and debian_version(match.group(2))
                and (not architecture or ARCHITECTURE.fullmatch(architecture))):
            stop(f"{name}: each Installed-Build-Depends entry must be a Debian package name, "
                 f"with an architecture if any, and its version, as 'name (= version)', "
                 f"not {entry[:200]!r}")
        packages.append((match.group(1), match.group(2)))
    if not packages:
        stop(f"{name} names no Installed-Build-Depends")
    result["packages"] = ";".join(package for package, _ in packages)
    result["versions"] = ";".join(version for _, version in packages)
    json.dump(result, sys.stdout)


def check_member(info, seen):
    """Refuses a member that could land anywhere but in its own place."""
    name = info.filename
    shown = ascii(name)
    mode = info.external_attr >> 16
    if (name.startswith("/") or re.match(r"[A-Za-z]:", name) or "\\" in name
            or any(ord(c) < 32 or ord(c) == 127 for c in name)):
        return f"the member {shown} has an absolute path, a backslash or a control character"
    if ".." in name.split("/") or "." in name.split("/") or "" in name.split("/"):
        return f"the member {shown} has an empty, '.' or '..' component"
    if info.is_dir() or (stat.S_IFMT(mode) and not stat.S_ISREG(mode)):
        return f"the member {shown} is not a regular file (a folder, a symbolic link or other)"
    if name in seen:
        return f"the member {shown} is there twice"
    return None


def extract(options):
    with open_plain(options.zip) as data:
        try:
            archive = zipfile.ZipFile(data)
        except zipfile.BadZipFile as error:
            stop(f"{options.zip} is not a zip archive: {error}")
        seen = set()
        for info in archive.infolist():
            fault = check_member(info, seen)
            if fault:
                stop(f"{options.zip}: {fault}")
            seen.add(info.filename)
        # A name that is a file and also a folder of other members.
        for name in seen:
            parts = name.split("/")
            for depth in range(1, len(parts)):
                if "/".join(parts[:depth]) in seen:
                    stop(f"{options.zip}: the member {ascii(name)} lies under "
                         f"{ascii('/'.join(parts[:depth]))}, which is a file")
        if options.member not in seen:
            stop(f"{options.zip} has no member {options.member}")
        info = archive.getinfo(options.member)
        if info.file_size > MAX_SIZE:
            stop(f"{options.zip}: {options.member} is larger than {MAX_SIZE} bytes")
        written = 0
        try:
            with archive.open(info) as member, open(options.out, "xb") as out:
                while chunk := member.read(1 << 20):
                    written += len(chunk)
                    if written > info.file_size:
                        stop(f"{options.zip}: {options.member} is larger than it says")
                    out.write(chunk)
        except (zipfile.BadZipFile, OSError, NotImplementedError) as error:
            stop(f"{options.zip}: {options.member} cannot be read: {error}")


def certificate_table(image, path):
    """Where a PE file's certificate table, data directory 4, lies: (offset,
    size), size 0 if the file carries no Authenticode signature."""
    def field(offset, form):
        if offset < 0 or offset + struct.calcsize(form) > len(image):
            stop(f"{path} is not a PE file: its headers end early")
        return struct.unpack_from(form, image, offset)[0]
    if image[:2] != b"MZ":
        stop(f"{path} is not a PE file")
    header = field(0x3C, "<I")
    if image[header:header + 4] != b"PE\0\0":
        stop(f"{path} is not a PE file")
    optional = header + 24
    magic = field(optional, "<H")
    if magic not in (0x10B, 0x20B):
        stop(f"{path} has an optional header of unknown kind {magic:#x}")
    directories = optional + (96 if magic == 0x10B else 112)
    if field(directories - 4, "<I") <= 4:
        return 0, 0
    offset, size = field(directories + 32, "<I"), field(directories + 36, "<I")
    if size and offset + size > len(image):
        stop(f"{path}: its certificate table lies outside the file")
    return offset, size


def pe_signed(path):
    with open_plain(path) as data:
        return certificate_table(data.read(), path)[1] != 0


def msi_signed(path, msiinfo):
    """Whether an MSI carries an Authenticode signature: it has a
    \\005DigitalSignature stream."""
    open_plain(path).close()
    done = subprocess.run([msiinfo, "streams", path], capture_output=True)
    if done.returncode != 0:
        stop(f"{path} is not an MSI that msiinfo can read: "
             f"{done.stderr.decode('utf-8', 'replace').strip()}")
    return b"\x05DigitalSignature" in done.stdout.split(b"\n")


def signed(options):
    if options.pe:
        print("signed" if pe_signed(options.pe) else "unsigned")
    else:
        print("signed" if msi_signed(options.msi, options.msiinfo) else "unsigned")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="action", required=True)
    step = sub.add_parser("record")
    step.add_argument("--release", required=True)
    step.set_defaults(run=record)
    step = sub.add_parser("extract")
    step.add_argument("--zip", required=True)
    step.add_argument("--member", required=True)
    step.add_argument("--out", required=True)
    step.set_defaults(run=extract)
    step = sub.add_parser("signed")
    kind = step.add_mutually_exclusive_group(required=True)
    kind.add_argument("--pe")
    kind.add_argument("--msi")
    step.add_argument("--msiinfo", default="msiinfo")
    step.set_defaults(run=signed)
    options = parser.parse_args()
    options.run(options)


if __name__ == "__main__":
    main()
