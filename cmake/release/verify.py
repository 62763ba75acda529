#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""Reads a downloaded release as data, for cmake/verify-release.cmake.

    verify.py copy --release DIR --out DIR --manifest FILE
        copies DIR's plain files, each read through the descriptor checked,
        into a new OUT only this user can write; a copy that stops is removed
    verify.py unchanged --release DIR --manifest FILE
        checks DIR still holds what was copied, reading no file past its size
    verify.py unpack --into DIR --from FILE
        unpacks a tar of folders and regular files with plain names only
    verify.py plain --file PATH [--file PATH...]
        refuses any PATH that is not a regular file (a link among them)
    verify.py bring --path PATH --out PATH
        copies a file or folder given from outside to OUT, new, for a root
        to read, following no link and opening no FIFO or device in it
    verify.py record --release DIR [--suite SUITE] [--simulated LOG | --installed]
        prints the build record's checked fields as JSON, and the versions
        that differ from what a root of the suite would hold
    verify.py extract --zip FILE --member NAME --out FILE
        writes one member of a checked zip, read by its exact name
    verify.py signed --pe FILE | --msi FILE --msiinfo PATH
        prints "signed" or "unsigned", read from the file itself
    verify.py signable --file FILE --name NAME
        refuses FILE unless it is what the release's NAME (yeshello.exe,
        yeshello.msi) must be, before it is signed
    verify.py compare --release DIR --rebuild DIR
        compares the release file by file with the rebuild
    verify.py linked --sbom FILE
        prints suite:SUITE, then NAME=VERSION of each linked Debian package
    verify.py settings [--file NAME...] [--doing TEXT] | --names | --lands NAME
        checks the publisher's settings (publisher_settings.py) and key files in the
        environment, or prints the settings' names, or where one lands

A download is hostile input: nothing here follows a link, opens a device,
unpacks by a name it carries or reads more than a release could hold, and
whatever breaks a rule stops it with one sentence naming the rule.
"""

import base64
import hashlib
import json
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tarfile
import urllib.parse
import zipfile
import zlib

import cli
import publisher_settings
from publisher_settings import PUBLISHER

# No file of a release comes near this; anything larger is refused unread.
MAX_SIZE = 1 << 30
# A release holds a dozen files, and its record is about 10 KB.
MAX_FILES = 256
MAX_RECORD = 1 << 20
# The Windows archive holds one folder of four files.
MAX_MEMBERS = 64
# A key or certificate file; and what a root may hand back, in files.
MAX_KEY = 1 << 20
MAX_UNPACKED = 100000
# What a build may leave as the release: its largest file (glibc's source,
# 21 MB) and all of them (about 25 MB) many times over.
MAX_BUILT = 256 << 20
MAX_BUILT_TOTAL = 1 << 30
# Letters, digits and . _ + ~ -, as Debian and this project name files: no
# separators, spaces, control characters, or anything a shell, CMake's
# lists (;) or an option parser (a leading -) would read as syntax.
PLAIN_NAME = re.compile(r"[A-Za-z0-9_+~][A-Za-z0-9._+~-]*")
# A part of a path a root hands back: a plain name, or the "." tar begins with.
PATH_PART = re.compile(r"\.|[A-Za-z0-9_+~][A-Za-z0-9._+~=,@-]*")
# Debian Policy 5.6.1 and 5.6.12.
PACKAGE = re.compile(r"[a-z0-9][a-z0-9+.-]+")
ARCHITECTURE = re.compile(r"[a-z0-9][a-z0-9-]*")
UPSTREAM = re.compile(r"[0-9][A-Za-z0-9.+~-]*")
REVISION = re.compile(r"[A-Za-z0-9+.~]+")
COMMIT = re.compile(r"[0-9a-f]{40}")
SUITE = re.compile(r"[a-z][a-z0-9-]*")
FIELD = re.compile(r"([A-Za-z0-9][A-Za-z0-9-]*):[ \t]*(.*)")


# The settings that name a secret key.
SECRET_KEYS = {"YESHELLO_MINISIGN_KEY", "YESHELLO_AUTHENTICODE_KEY", "YESHELLO_APT_KEY"}
# 1980 (the oldest time a zip can hold) to 2100.
EPOCH_RANGE = (315532800, 4102444800)


def stop(message):
    sys.exit(f"The release cannot be checked: {message}")


def publisher(values, before, after, refuse):
    """The publisher's settings (publisher_settings.py) among values, each checked by its
    rule, by the lower-case name; refuse says what breaks a rule."""
    found = {}
    for key, pattern in PUBLISHER.items():
        value = values.get(key, "")
        if value and not pattern.fullmatch(value):
            refuse(f"{before}{key}{after} must be {pattern.rule}, not {value[:200]!r}")
        try:
            value.encode("cp1252")
        except UnicodeEncodeError as error:
            refuse(f"{before}{key}{after} holds {value[error.start]!r}, which the Windows "
                   f"installer's database cannot: its text is Windows-1252")
        found[key.lower()] = value
    return found


def settings(options):
    if options.names:
        print("\n".join(PUBLISHER))
        return
    if options.lands:
        print(publisher_settings.lands(options.lands))
        return
    def refuse(message):
        sys.exit(f"{options.doing}: {message}.")
    publisher(os.environ, "", "", refuse)
    for name in options.file or []:
        path = os.environ.get(name, "")
        if path:
            key_file(path, f"{name} names {path}, which", refuse, name in SECRET_KEYS)
            with open_plain(path, MAX_KEY) as key:
                wrong = KEY_KINDS.get(name, lambda _: None)(key.read(MAX_KEY))
            if wrong:
                refuse(f"{name} names {path}, which {wrong}")


def minisign_key(data):
    """What keeps data from being a minisign secret key the release can
    sign with, or None: it must have no passphrase (minisign -G -W)."""
    lines = data.decode("ascii", "replace").splitlines()
    try:
        key = base64.b64decode(lines[1], validate=True) if len(lines) > 1 else b""
    except ValueError:
        key = b""
    if len(key) < 6 or key[:2] != b"Ed":
        return "is not a minisign secret key"
    if key[2:4] != b"\0\0":
        return ("is a minisign secret key with a passphrase, which a release cannot give: make "
                "one without (minisign -G -W)")
    return None


def pem_key(data):
    """What keeps data from being an unencrypted PEM private key, or None."""
    if not re.search(rb"-----BEGIN [A-Z ]*PRIVATE KEY-----", data):
        return "is not a PEM private key"
    if b"ENCRYPTED" in data:
        return ("is a private key with a passphrase, which a release cannot give: keep a copy "
                "without one (openssl pkey -in <key> -out <copy>) where only you can read it")
    return None


def minisign_public_key(data):
    """What keeps data from being a minisign public key file, or None."""
    lines = data.decode("ascii", "replace").splitlines()
    try:
        key = base64.b64decode(lines[1], validate=True) if len(lines) == 2 else b""
    except ValueError:
        key = b""
    if not lines[0].startswith("untrusted comment: ") or len(key) != 42 or key[:2] != b"Ed":
        return "is not a minisign public key file (an untrusted comment line, then the key)"
    return None


# What each key file must hold, told from its bytes before anything is made.
KEY_KINDS = {"YESHELLO_MINISIGN_KEY": minisign_key, "YESHELLO_AUTHENTICODE_KEY": pem_key,
             "MINISIGN_PUBLIC_KEY": minisign_public_key}


def key_file(path, named, refuse, secret=False):
    """Refuses a key or certificate file that is not a regular file of a
    key's size, a link among them: a FIFO would hang whatever reads it. A
    secret key that others may read is refused too, as ssh refuses one."""
    regular_file(path, named, refuse, MAX_KEY)
    mode = stat.S_IMODE(os.lstat(path).st_mode)
    if secret and mode & 0o077:
        refuse(f"{named} is a secret key that others may read (mode {mode:04o}): make it its "
               f"owner's alone, with chmod 600 {path}")


def regular_file(path, named, refuse, limit, look=os.lstat):
    """Refuses, saying what it is, what is not a regular file of at most
    limit bytes; lstat by default, so that a link is refused too."""
    try:
        info = look(path)
    except OSError as error:
        refuse(f"{named} cannot be looked at: {error.strerror}")
    if not stat.S_ISREG(info.st_mode):
        refuse(f"{named} is {kind_of(info.st_mode)}, not a regular file")
    if info.st_size > limit:
        refuse(f"{named} is {info.st_size} bytes, more than the {limit} it may be")


def shown(name):
    """A name as it can be printed whatever bytes it holds."""
    return ascii(name)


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


def open_plain(path, limit=MAX_SIZE):
    """A regular file within limit bytes, opened without following a link."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError as error:
        stop(f"{path} cannot be opened: {error.strerror}")
    info = os.fstat(fd)
    if not stat.S_ISREG(info.st_mode) or info.st_size > limit:
        os.close(fd)
        stop(f"{path} is not a regular file within {limit} bytes")
    return os.fdopen(fd, "rb")


def kind_of(mode):
    return ("a symbolic link" if stat.S_ISLNK(mode) else
            "a folder" if stat.S_ISDIR(mode) else
            "a FIFO" if stat.S_ISFIFO(mode) else
            "a socket" if stat.S_ISSOCK(mode) else
            "a device" if stat.S_ISCHR(mode) or stat.S_ISBLK(mode) else
            "not a regular file")


def check_folder(folder):
    """The release's file names, once each is known to be a plain regular
    file with a plain name."""
    try:
        names = os.listdir(folder)
    except OSError as error:
        stop(f"{folder} cannot be listed: {error.strerror}")
    if len(names) > MAX_FILES:
        stop(f"{folder} holds {len(names)} files; a release holds at most {MAX_FILES}")
    for name in sorted(names):
        if not PLAIN_NAME.fullmatch(name):
            stop(f"{shown(name)} in {folder} is not a plain file name (letters, digits and "
                 ". _ + ~ -, not starting with . or -)")
        regular_file(os.path.join(folder, name), f"{name} in {folder}", stop, MAX_SIZE)
    return sorted(names)


def hash_of(data, limit=MAX_SIZE + 1, out=None):
    """The SHA-256 of what data holds, read to limit bytes at most, and
    written to out as it is read where out is given."""
    digest = hashlib.sha256()
    while limit > 0 and (chunk := data.read(min(1 << 20, limit))):
        digest.update(chunk)
        limit -= len(chunk)
        if out:
            out.write(chunk)
    return digest.hexdigest()


def refuse_built(message):
    sys.exit(f"Nothing the build left is taken: {message}.")


def kind_below(fd, name):
    """What name below the folder fd is, without following it."""
    try:
        return kind_of(os.stat(name, dir_fd=fd, follow_symlinks=False).st_mode)
    except OSError as error:
        return f"not there ({error.strerror})"


def descend(tree, path):
    """The folder path below tree, each level opened from the one above
    without following a link: a link anywhere on the way refuses it."""
    fd = os.open(tree, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
    walked = []
    for part in path.split("/"):
        walked.append(part)
        try:
            inner = os.open(part, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC,
                            dir_fd=fd)
        except OSError:
            refuse_built(f"the build's {'/'.join(walked)} is {kind_below(fd, part)}, not a folder")
        os.close(fd)
        fd = inner
    return fd


def built_file(folder, name, where):
    """A descriptor of name in folder and its fstat, once it is a plain
    regular file of a size a release's file can be, holes and all."""
    if not PLAIN_NAME.fullmatch(name):
        refuse_built(f"{shown(name)} in {where} is not a plain file name")
    try:
        fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC, dir_fd=folder)
    except OSError:
        refuse_built(f"{name} in {where} is {kind_below(folder, name)}, not a regular file")
    info = os.fstat(fd)
    if not stat.S_ISREG(info.st_mode):
        refuse_built(f"{name} in {where} is {kind_of(info.st_mode)}, not a regular file")
    if info.st_nlink != 1:
        refuse_built(f"{name} in {where} is a hard link: it has {info.st_nlink} names")
    if info.st_size > MAX_BUILT:
        refuse_built(f"{name} in {where} is {info.st_size} bytes, more than the {MAX_BUILT} a "
                     "release's file may be; it is not read")
    if info.st_blocks * 512 + (1 << 20) < info.st_size:
        refuse_built(f"{name} in {where} is a sparse file ({info.st_size} bytes, "
                     f"{info.st_blocks * 512} of them written); it is not read")
    return fd, info


def take(tree, dist, out, expect, sums, same_as=None):
    """Copies from the build's tree what the release names (expect), read
    from dist below it as data, into the empty folder out, and writes sums
    (SHA256SUMS) there from the bytes copied. Anything else the build left
    stops it, naming it, before anything is copied; so does a file of
    same_as, the trusted side's own fetch, that the build did not ship as
    it is. A build's own sums are not taken."""
    where = f"the build's {dist}"
    folder = descend(tree, dist)
    names = sorted(os.listdir(folder))
    if len(names) > MAX_FILES:
        refuse_built(f"{where} holds {len(names)} files; a release holds at most {MAX_FILES}")
    opened = {name: built_file(folder, name, where) for name in names}
    left = set(names) - {sums}
    if left - set(expect):
        refuse_built(f"the build left {', '.join(sorted(left - set(expect)))} in {where}, which "
                     "the release does not hold")
    if set(expect) - left:
        refuse_built(f"the build did not make {', '.join(sorted(set(expect) - left))}, which the "
                     "release holds")
    total = sum(opened[name][1].st_size for name in expect)
    if total > MAX_BUILT_TOTAL:
        refuse_built(f"{where} holds {total} bytes, more than the {MAX_BUILT_TOTAL} a release may")
    into = os.open(out, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
    if os.listdir(into):
        refuse_built(f"{out}, where it goes, is not empty")
    digests = {}
    for name in sorted(expect):
        fd, info = opened[name]
        digests[name] = copy_built(fd, info, into, name, where)
    for name in sorted(os.listdir(same_as) if same_as else []):
        with open_plain(os.path.join(same_as, name)) as fetched:
            if hash_of(fetched) != digests.get(name):
                refuse_built(f"{name}, the source package fetched before the build, is not what "
                             "the build shipped under that name")
    write_below(into, sums, "".join(f"{digests[n]}  {n}\n" for n in sorted(digests)).encode())
    os.fchmod(into, 0o755)
    return digests


def write_below(folder, name, data):
    fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o444,
                 dir_fd=folder)
    with os.fdopen(fd, "wb") as out:
        out.write(data)


def copy_built(fd, info, into, name, where):
    """The SHA-256 of the file at fd, copied to name in the folder into,
    read to one byte past the size fstat gave at most."""
    target = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                     0o444, dir_fd=into)
    with os.fdopen(fd, "rb") as data, os.fdopen(target, "wb") as copied:
        digest = hash_of(data, info.st_size + 1, copied)
        if copied.tell() != info.st_size:
            refuse_built(f"{name} in {where} changed while it was copied")
    return digest


def copy(options):
    """Each file is read once, through the descriptor whose kind and size
    were checked, into a folder this user makes and alone can write; a
    file that is not the one listed, or that changes while it is read,
    stops it, and the copy is removed. Everything after reads the copy."""
    names = check_folder(options.release)
    need = sum(os.lstat(os.path.join(options.release, name)).st_size for name in names)
    disk = os.statvfs(os.path.dirname(os.path.abspath(options.out)))
    if need > disk.f_bavail * disk.f_frsize:
        stop(f"copying {options.release} needs {need >> 20} MiB, and the disk of "
             f"{os.path.dirname(os.path.abspath(options.out))} has "
             f"{disk.f_bavail * disk.f_frsize >> 20} MiB free: make room there")
    os.mkdir(options.out, 0o700)
    try:
        sums = copy_files(options, names)
    except BaseException:
        shutil.rmtree(options.out, ignore_errors=True)
        raise
    # Readable by the user the rebuild runs as, whatever this user's umask.
    os.chmod(options.out, 0o755)
    with open(options.manifest, "x", encoding="utf-8") as manifest:
        json.dump(sums, manifest, indent=0, sort_keys=True)


def copy_files(options, names):
    """{name: [SHA-256, size]} of the files copied."""
    sums = {}
    for name in names:
        path = os.path.join(options.release, name)
        listed = os.lstat(path)
        with open_plain(path) as data:
            before = os.fstat(data.fileno())
            if (before.st_dev, before.st_ino) != (listed.st_dev, listed.st_ino):
                stop(f"{name} in {options.release} was replaced while it was being checked")
            fd = os.open(os.path.join(options.out, name),
                         os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o644)
            os.fchmod(fd, 0o444)
            with os.fdopen(fd, "wb") as out:
                digest = hash_of(data, MAX_SIZE + 1, out)
                size = out.tell()
            if size > MAX_SIZE:
                stop(f"{name} in {options.release} grew past {MAX_SIZE} bytes as it was read")
            after = os.fstat(data.fileno())
        if (size != before.st_size or
                (after.st_size, after.st_mtime_ns, after.st_ctime_ns) !=
                (before.st_size, before.st_mtime_ns, before.st_ctime_ns)):
            stop(f"{name} in {options.release} changed while it was being copied")
        sums[name] = [digest, size]
    return sums


def unchanged(options):
    """The download still holds exactly what was copied from it. A file of
    another size has changed, unread; one is read to one byte past its
    size at the copy, however large it now says it is."""
    with open_plain(options.manifest) as manifest:
        sums = json.load(manifest)
    try:
        names = sorted(os.listdir(options.release))
    except OSError as error:
        stop(f"{options.release} cannot be listed any more: {error.strerror}")
    changed = sorted(set(names) ^ set(sums))
    for name in sorted(set(names) & set(sums)):
        path = os.path.join(options.release, name)
        try:
            fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
        except OSError:
            changed.append(name)
            continue
        digest, size = sums[name]
        with os.fdopen(fd, "rb") as data:
            info = os.fstat(data.fileno())
            if (not stat.S_ISREG(info.st_mode) or info.st_size != size
                    or hash_of(data, size + 1) != digest):
                changed.append(name)
    if changed:
        sys.exit(f"These files of {options.release} changed after they were copied, while the "
                 f"release was being verified, so they are not what was checked: "
                 f"{', '.join(shown(n) for n in sorted(changed))}")


def fields(text, name):
    """A deb822 paragraph's fields: {field: value}, continuation lines kept
    with their newlines. A field given twice is refused. Linear in the
    size of the text."""
    found = {}
    seen = set()
    current = None
    for number, line in enumerate(text.split("\n"), 1):
        if line.startswith((" ", "\t")) and current:
            found[current].append(line.strip())
        elif match := FIELD.fullmatch(line):
            current = match.group(1)
            if current.lower() in seen:
                stop(f"{name}: the field {current} is given twice")
            seen.add(current.lower())
            found[current] = [match.group(2).strip()]
        elif line.strip():
            stop(f"{name}, line {number}: not a field or its continuation")
    return {key: "\n".join(lines) for key, lines in found.items()}


def held_packages(options):
    """What the root holds or would hold, {name: version}, with names
    qualified by an architecture only where it is foreign; or None."""
    if not (options.simulated or options.installed):
        return None
    native = subprocess.run(["dpkg", "--print-architecture"], check=True,
                            capture_output=True, text=True).stdout.strip()
    held = {}
    if options.simulated:
        with open_plain(options.simulated) as log:
            text = log.read().decode("utf-8", "replace")
        for name, version in re.findall(r"(?m)^Inst (\S+) \((\S+) ", text):
            held[name] = version
        if not held:
            stop(f"apt's simulated install of the root ({options.simulated}) names no package")
    else:
        done = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}\\t${Package}\\t"
                               "${Architecture}\\t${Version}\\n"],
                              check=True, capture_output=True, text=True)
        for line in done.stdout.splitlines():
            status, name, arch, version = line.split("\t")
            if status.startswith("ii"):
                held[name if arch in (native, "all") else f"{name}:{arch}"] = version
    return {name.removesuffix(f":{native}"): version for name, version in held.items()}


def record(options):
    names = check_folder(options.release)
    buildinfos = [n for n in names if n.endswith(".buildinfo")]
    if len(buildinfos) != 1:
        stop(f"{options.release} must hold one .buildinfo, not {len(buildinfos)}")
    [name] = buildinfos
    size = os.lstat(os.path.join(options.release, name)).st_size
    if size > MAX_RECORD:
        stop(f"{name} is {size} bytes, more than a build record can be ({MAX_RECORD}): "
             "it is not read")
    with open_plain(os.path.join(options.release, name), MAX_RECORD) as data:
        raw = data.read(MAX_RECORD + 1)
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
    if options.suite and result["suite"] != options.suite:
        stop(f"{name}: Build-Suite is {result['suite']}, but commit {result['commit']} builds "
             f"on {options.suite} (its cmake/suite.cmake)")
    without_epoch = version.split(":", 1)[-1]
    result["upstream_version"] = without_epoch.rpartition("-")[0] or without_epoch

    # deb-buildinfo(5): each value in double quotes, with backslashes and
    # quotes escaped by a backslash.
    environment = {}
    for line in info.get("Environment", "").split("\n"):
        if not line:
            continue
        match = re.fullmatch(r'([A-Z_][A-Z0-9_]*)="((?:[^"\\]|\\["\\])*)"', line)
        if not match:
            stop(f"{name}: Environment must hold NAME=\"value\" lines, with \\ and \" "
                 f"escaped, not {line[:200]!r}")
        environment[match.group(1)] = re.sub(r'\\(["\\])', r"\1", match.group(2))
    epoch = environment.get("SOURCE_DATE_EPOCH", "")
    if not (epoch.isascii() and epoch.isdigit() and len(epoch) <= 10
            and EPOCH_RANGE[0] <= int(epoch) <= EPOCH_RANGE[1]):
        stop(f"{name}: SOURCE_DATE_EPOCH in Environment must be whole seconds from 1980 to 2100, "
             f"not {epoch[:200]!r}")
    result["epoch"] = epoch
    # Who published it, which the rebuild must say too.
    result.update(publisher(environment, f"{name}: ", " in Environment", stop))

    # Only versions of what the root holds: the root itself is made from the
    # commit's own list of packages, never from this one.
    held = held_packages(options)
    differ = []
    count = 0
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
        count += 1
        if held is not None:
            here = held.get(match.group(1))
            if here is None:
                stop(f"{name}: Installed-Build-Depends names {entry[:200]!r}, which a root of "
                     f"{result['suite']} made for commit {result['commit']} does not hold")
            if here != match.group(2):
                differ.append(f"{match.group(1)}: the release was built with {match.group(2)}, "
                              f"here {here}")
    if not count:
        stop(f"{name} names no Installed-Build-Depends")
    result["differ"] = differ
    json.dump(result, sys.stdout)


def check_member(info, seen):
    """Refuses a member that could land anywhere but in its own place, or
    that could not be read as it is."""
    name = info.orig_filename
    mode = info.external_attr >> 16
    if (name.startswith("/") or re.match(r"[A-Za-z]:", name) or "\\" in name
            or any(ord(c) < 32 or ord(c) == 127 for c in name)):
        return (f"the member {shown(name)} has an absolute path, a backslash or a control "
                "character")
    if ".." in name.split("/") or "." in name.split("/") or "" in name.split("/"):
        return f"the member {shown(name)} has an empty, '.' or '..' component"
    if info.is_dir() or (stat.S_IFMT(mode) and not stat.S_ISREG(mode)):
        return f"the member {shown(name)} is not a regular file (a folder, a symbolic link or other)"
    if name in seen:
        return f"the member {shown(name)} is there twice"
    if info.flag_bits & 0x1:
        return f"the member {shown(name)} is encrypted"
    if 0xFFFFFFFF in (info.file_size, info.compress_size, info.header_offset) or any(
            tag == 1 for tag, _ in extra_fields(info.extra)):
        return (f"the member {shown(name)} has zip64 sizes, which no release's zip needs "
                "(its files are a few MB)")
    return None


def extra_fields(extra):
    """The (tag, data) records of a zip entry's extra field."""
    found = []
    while len(extra) >= 4:
        tag, size = struct.unpack_from("<HH", extra)
        found.append((tag, extra[4:4 + size]))
        extra = extra[4 + size:]
    return found


def member_count(data, path):
    """The number of entries the central directory says it holds, read from
    its end record before any entry is."""
    data.seek(0, os.SEEK_END)
    size = data.tell()
    tail_size = min(size, 22 + 0xFFFF)
    data.seek(size - tail_size)
    tail = data.read(tail_size)
    at = tail.rfind(b"PK\x05\x06")
    if at < 0 or at + 22 > len(tail):
        stop(f"{path} is not a zip archive: it has no end of central directory")
    if tail.rfind(b"PK\x06\x07", 0, at) >= 0:
        stop(f"{path} is a zip64 archive, which no release's zip needs (its files are a few MB)")
    count = struct.unpack_from("<H", tail, at + 10)[0]
    data.seek(0)
    return count


def extract(options):
    with open_plain(options.zip) as data:
        count = member_count(data, options.zip)
        if count > MAX_MEMBERS:
            stop(f"{options.zip} holds {count} members; a release's zip holds at most {MAX_MEMBERS}")
        try:
            archive = zipfile.ZipFile(data)
        except (zipfile.BadZipFile, UnicodeDecodeError, ValueError, EOFError, OSError) as error:
            stop(f"{options.zip} is not a zip archive that can be read: {error}")
        seen = set()
        for info in archive.infolist():
            fault = check_member(info, seen)
            if fault:
                stop(f"{options.zip}: {fault}")
            seen.add(info.orig_filename)
        # A name that is a file and also a folder of other members.
        for name in seen:
            parts = name.split("/")
            for depth in range(1, len(parts)):
                if "/".join(parts[:depth]) in seen:
                    stop(f"{options.zip}: the member {shown(name)} lies under "
                         f"{shown('/'.join(parts[:depth]))}, which is a file")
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
        except (zipfile.BadZipFile, zlib.error, EOFError, ValueError, RuntimeError, OSError,
                NotImplementedError) as error:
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


def console_program(data):
    """Whether data is a 64-bit Windows console program (PE32+, x86-64), not
    a DLL: what yeshello.exe is."""
    def field(offset, form):
        return struct.unpack_from(form, data, offset)[0] if offset + 8 <= len(data) else None
    header = field(0x3C, "<I") if data[:2] == b"MZ" else None
    if header is None or data[header:header + 4] != b"PE\0\0":
        return False
    machine, characteristics = field(header + 4, "<H"), field(header + 22, "<H")
    magic, subsystem = field(header + 24, "<H"), field(header + 24 + 68, "<H")
    return bool(machine == 0x8664 and characteristics & 0x2 and not characteristics & 0x2000
                and magic == 0x20B and subsystem == 3)


# What the release signs: each name, what the file must be, and that in words.
SIGNABLE = {"yeshello.exe": (console_program, "a 64-bit Windows console program"),
            "yeshello.msi": (lambda data: data[:8] == bytes.fromhex("d0cf11e0a1b11ae1"),
                             "a Windows Installer database")}


def signable(options):
    """The publisher's key signs only the release's own files, of the kind each must be."""
    check, kind = SIGNABLE[options.name]
    with open_plain(options.file, MAX_BUILT) as data:
        if not check(data.read()):
            sys.exit(f"What the build made as {options.name} is not {kind}: it is not signed.")


def signed(options):
    if options.pe:
        print("signed" if pe_signed(options.pe) else "unsigned")
    else:
        print("signed" if msi_signed(options.msi, options.msiinfo) else "unsigned")


def compare(options):
    """File by file, each named with its SHA-256 sum, but for the publisher's
    signature (--signature), which no rebuild makes. Exits 1 where any
    differs."""
    released = set(check_folder(options.release)) - {options.signature}
    rebuilt = set(check_folder(options.rebuild))
    lines, differ = [], 0
    for name in sorted(released | rebuilt):
        if name not in rebuilt:
            lines.append(f"  {name}: not made by the rebuild")
        elif name not in released:
            lines.append(f"  {name}: missing from the release")
        else:
            with open_plain(os.path.join(options.release, name)) as data:
                ours = hash_of(data)
            with open_plain(os.path.join(options.rebuild, name)) as data:
                theirs = hash_of(data)
            if ours == theirs:
                lines.append(f"  {name}: identical, sha256 {ours}")
                continue
            lines.append(f"  {name}: differs, sha256 {ours} here, {theirs} rebuilt")
        differ += 1
    print("\n".join(lines))
    sys.exit(1 if differ else 0)


def unpack(options):
    """What a root hands back, as data: its folders and regular files, each
    written new under --into; a link, device, FIFO, odd name or oversized
    file stops it, whoever made it in the root."""
    count = 0
    try:
        with open_plain(getattr(options, "from"), 1 << 40) as data, \
                tarfile.open(fileobj=data, mode="r|") as stream:
            for member in stream:
                count += 1
                parts = member.name.rstrip("/").split("/")
                if (count > MAX_UNPACKED or member.name.startswith("/")
                        or not all(PATH_PART.fullmatch(part) for part in parts)):
                    sys.exit(f"The root handed back {shown(member.name)}, which is not a plain "
                             "relative path: nothing after it is taken")
                path = os.path.join(options.into, *parts)
                if member.isdir():
                    os.makedirs(path, exist_ok=True)
                elif not member.isreg() or member.size > MAX_SIZE:
                    sys.exit(f"The root handed back {shown(member.name)}, which is not a regular "
                             f"file within {MAX_SIZE} bytes: nothing after it is taken")
                else:
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW,
                                 0o777 if member.mode & 0o111 else 0o666)
                    with os.fdopen(fd, "wb") as out:
                        shutil.copyfileobj(stream.extractfile(member), out)
    except tarfile.TarError as error:
        sys.exit(f"What the root handed back is not a tar stream: {error}")


def plain(options):
    for path in options.file:
        regular_file(path, path, lambda message: sys.exit(f"{message}: it is not taken."), MAX_SIZE)


def bring(options):
    """A file or folder given from outside (a package, a record, a public
    key, a repository) copied to a new out for a root to read: each level
    opened relative to the one above, refusing links, FIFOs and devices,
    so that nothing a name there points to is read or changed; folders
    0755 and files 0644 (0755 where executable), whatever they were."""
    taken = [0, 0]

    def copy_at(folder, name, into, target, where):
        # Looked at before it is opened: opening a device may do something.
        try:
            seen = os.stat(name, dir_fd=folder, follow_symlinks=False)
            if not (stat.S_ISDIR(seen.st_mode) or stat.S_ISREG(seen.st_mode)):
                raise OSError
            fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC,
                         dir_fd=folder)
        except OSError:
            sys.exit(f"{where} cannot be taken: it is {kind_below(folder, name)}, not a folder or "
                     "a regular file")
        info = os.fstat(fd)
        if (info.st_dev, info.st_ino) != (seen.st_dev, seen.st_ino):
            sys.exit(f"{where} was replaced while it was taken")
        taken[0] += 1
        taken[1] += info.st_size
        if taken[0] > MAX_UNPACKED or taken[1] > MAX_SIZE:
            sys.exit(f"{options.path} holds more than {MAX_UNPACKED} files or {MAX_SIZE} bytes: "
                     "it is not taken")
        if stat.S_ISDIR(info.st_mode):
            os.mkdir(target, 0o755, dir_fd=into)
            inner = os.open(target, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC,
                            dir_fd=into)
            os.fchmod(inner, 0o755)
            for entry in sorted(os.listdir(fd)):
                copy_at(fd, entry, inner, entry, os.path.join(where, entry))
            os.close(inner)
            os.close(fd)
        elif stat.S_ISREG(info.st_mode):
            mode = 0o755 if info.st_mode & 0o111 else 0o644
            copied = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW
                             | os.O_CLOEXEC, mode, dir_fd=into)
            os.fchmod(copied, mode)
            with os.fdopen(fd, "rb") as data, os.fdopen(copied, "wb") as out:
                hash_of(data, info.st_size + 1, out)
        else:
            sys.exit(f"{where} cannot be taken: it is {kind_of(info.st_mode)}, not a folder or a "
                     "regular file")

    path, out = os.path.abspath(options.path), os.path.abspath(options.out)
    above = os.open(os.path.dirname(path), os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    into = os.open(os.path.dirname(out), os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
    copy_at(above, os.path.basename(path), into, os.path.basename(out), path)


def linked(options):
    """The Debian packages linked in, by their package URLs in the SBOM."""
    with open_plain(options.sbom, MAX_RECORD) as data:
        try:
            document = json.loads(data.read(MAX_RECORD + 1).decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            stop(f"{options.sbom} is not JSON in UTF-8")
        except RecursionError:
            stop(f"{options.sbom} nests its JSON deeper than any SBOM does")
    components = document.get("components") if isinstance(document, dict) else None
    if not isinstance(components, list):
        stop(f"{options.sbom} has no list of components")
    found, suite = {}, ""
    for component in components:
        if isinstance(component, dict) and component.get("type") == "operating-system":
            suite = next((p.get("value") for p in component.get("properties") or []
                          if isinstance(p, dict) and p.get("name") == "debian:suite"), "")
            if not isinstance(suite, str) or (suite and not SUITE.fullmatch(suite)):
                stop(f"{options.sbom}: its Debian suite must be a suite's name, not {str(suite)[:200]!r}")
        purl = component.get("purl") if isinstance(component, dict) else None
        # Debian's own packages (the release's .deb is its publisher's).
        if not isinstance(purl, str) or not purl.startswith("pkg:deb/debian/"):
            continue
        match = re.fullmatch(r"pkg:deb/debian/([^@?#/]+)@([^?#/]+)(\?[^#]*)?", purl)
        name, version = (urllib.parse.unquote(part) for part in (
            match.groups()[:2] if match else ("", "")))
        if not (PACKAGE.fullmatch(name) and debian_version(version)):
            stop(f"{options.sbom}: a package URL must name a Debian package and its version, "
                 f"not {purl[:200]!r}")
        found[name] = version
    if not found:
        stop(f"{options.sbom} names no Debian package")
    # The suite first, by a name no package has.
    print(f"suite:{suite}")
    print("".join(f"{name}={version}\n" for name, version in sorted(found.items())), end="")


# Each action: what it runs, and its options (cli.py).
ACTIONS = {
    "linked": (linked, ["--sbom"]),
    "copy": (copy, ["--release", "--out", "--manifest"]),
    "unchanged": (unchanged, ["--release", "--manifest"]),
    "extract": (extract, ["--zip", "--member", "--out"]),
    "compare": (compare, ["--release", "--rebuild", "--signature"]),
    "unpack": (unpack, ["--into", "--from"]),
    "bring": (bring, ["--path", "--out"]),
    "plain": (plain, ["--file..."]),
    "settings": (settings, []),
    "record": (record, ["--release", "--suite="]),
    "signed": (signed, ["--msiinfo="]),
    "signable": (signable, ["--file", "--name"]),
}


def main():
    parser, steps = cli.parser(__doc__, ACTIONS)
    steps["settings"].add_argument("--file", action="extend", nargs="+")
    steps["settings"].add_argument("--doing", default="The release cannot be made")
    steps["settings"].add_argument("--names", action="store_true")
    steps["settings"].add_argument("--lands", choices=PUBLISHER)
    held = steps["record"].add_mutually_exclusive_group()
    held.add_argument("--simulated")
    held.add_argument("--installed", action="store_true")
    kind = steps["signed"].add_mutually_exclusive_group(required=True)
    kind.add_argument("--pe")
    kind.add_argument("--msi")
    steps["signed"].set_defaults(msiinfo="msiinfo")
    options = parser.parse_args()
    try:
        options.run(options)
    except OSError as error:
        stop(f"{error.filename or 'a file'}: {error.strerror}")


if __name__ == "__main__":
    main()
