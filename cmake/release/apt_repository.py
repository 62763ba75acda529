#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""An APT repository of yeshello's Debian packages, signed, made anew from the
packages an earlier one holds and those given, and published into the
publisher's folder:

    apt_repository.py make --deb DEB... --sums SHA256SUMS --signature MINISIG --public-key KEY
                      --ships PATH... --executable PATH... [--existing DIR] --out DIR
                      --key KEY --epoch SECONDS --valid-days DAYS
    apt_repository.py check --repository DIR
    apt_repository.py publish --made DIR --repository DIR

The layout is Debian's: pool/main/ holds the packages, dists/stable/ the
indexes (main/binary-amd64/Packages, .gz and .xz, each also under by-hash/
by its SHA-256, as Acquire-By-Hash says) and the Release file that lists
their hashes, signed inline (InRelease) and apart (Release.gpg, for older
clients) with the OpenPGP secret key in KEY; the public key is
yeshello-archive-keyring.pgp, for /etc/apt/keyrings. Debian's apt-ftparchive
writes the indexes and the Release file, gpg signs them. The same packages,
key, epoch and days give the same bytes: the Release file is dated at the
epoch (SOURCE_DATE_EPOCH), and valid until that many days after it. Only
what the publisher released and signed is published: each package given
is listed, by its SHA-256, in a release's SHA256SUMS whose minisign
signature (MINISIG) the publisher's public key verifies, and holds exactly
the files a release ships (--ships, those of --executable mode 0755, the
rest 0644, its folders 0755, all root's), a control file and md5sums, and
nothing else: no maintainer script, no set-user-ID file. Every package is
yeshello's, as its control says, at the version its file name says.

`check` refuses a folder that another user owns, that others may write,
or in which any path a repository has is a link, a device or a FIFO,
looking through none. `publish` checks every path it will write, and the
.new beside each, the same way before it writes any; then it writes what
`make` made into it, each file whole beside its place and renamed there,
every folder on the way opened from the one above without following a
link, in an order that leaves apt a repository it accepts, the old or the
new, wherever it is interrupted: the packages, the indexes by hash, the
indexes, then the Release files, InRelease last."""

import email.utils
import gzip
import hashlib
import io
import os
import re
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import time

import cli
import verify

SUITE = "stable"
COMPONENT = "main"
ARCHITECTURE = "amd64"
KEYRING = "yeshello-archive-keyring.pgp"
PACKAGE = "yeshello"
# A package's file name, as Debian writes one.
DEB_NAME = re.compile(r"[a-z0-9][a-z0-9+.-]*_[A-Za-z0-9.+~-]+_[a-z0-9-]+\.deb")
INDEXES = f"dists/{SUITE}/{COMPONENT}/binary-{ARCHITECTURE}"
# What publish writes, in this order: each pattern's files, sorted.
ORDER = [r"pool/.*", rf"{INDEXES}/by-hash/.*", rf"{INDEXES}/Packages.*", rf"dists/{SUITE}/Release",
         rf"dists/{SUITE}/Release\.gpg", re.escape(KEYRING), rf"dists/{SUITE}/InRelease"]


def run(*command, **options):
    done = subprocess.run(command, capture_output=True, **options)
    if done.returncode != 0:
        said = done.stderr.decode(errors="replace")
        if "Time conflict" in said:
            said += ("The repository is signed at SOURCE_DATE_EPOCH, which is before the key was "
                     "made: give a later time, or none (now).\n")
        if "Bad passphrase" in said or "No passphrase given" in said:
            sys.exit("YESHELLO_APT_KEY: the key must have no passphrase (gpg --passwd, with an "
                     "empty one, on a copy kept for signing the repository).")
        sys.exit(f"{command[0]} failed ({done.returncode}):\n{said}")
    return done.stdout


def same(one, two):
    with open(one, "rb") as a, open(two, "rb") as b:
        return a.read() == b.read()


def released(options):
    """{package file: SHA-256} of the release's SHA256SUMS, once the
    publisher's minisign key verifies its signature."""
    done = subprocess.run(["minisign", "-V", "-q", "-p", options.public_key, "-m", options.sums,
                           "-x", options.signature], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{options.signature} is not the signature of {options.sums} by the publisher's "
                 f"key (MINISIGN_PUBLIC_KEY): only a release its publisher signed is published. "
                 f"{done.stdout}{done.stderr}".strip())
    listed = {}
    with verify.open_plain(options.sums, verify.MAX_RECORD) as data:
        for line in data.read().decode("utf-8", "replace").splitlines():
            digest, _, name = line.partition("  ")
            listed[name] = digest
    return listed


def members(deb, part):
    """The members of a package's data (part "--fsys-tarfile") or control
    (part "--ctrl-tarfile") archive, as dpkg-deb reads them."""
    done = subprocess.run(["dpkg-deb", part, deb], capture_output=True)
    if done.returncode != 0:
        sys.exit(f"{os.path.basename(deb)} is not a package dpkg-deb can read:\n"
                 f"{done.stderr.decode(errors='replace')}")
    with tarfile.open(fileobj=io.BytesIO(done.stdout), mode="r:") as archive:
        return [("" if member.name in (".", "./") else member.name.removeprefix("./").rstrip("/"),
                 member) for member in archive.getmembers()]


def shipped(deb, ships, executables):
    """Refuses a package that holds anything a release does not ship: a
    file, folder, mode or owner other than the release's, or a control
    member but the control file and md5sums (a maintainer script runs as
    root on every client)."""
    name = os.path.basename(deb)
    folders = {"/".join(path.split("/")[:depth]) for path in ships
               for depth in range(0, path.count("/") + 1)}
    wrong = []
    for path, member in members(deb, "--fsys-tarfile"):
        mode = member.mode & 0o7777
        if member.isdir() and path in folders:
            wanted = 0o755
        elif member.isreg() and path in ships:
            wanted = 0o755 if path in executables else 0o644
        else:
            wrong.append(f"{path or '.'} ({'a folder' if member.isdir() else 'a file'} a release "
                         "does not ship)")
            continue
        if mode != wanted or (member.uid, member.gid) != (0, 0):
            wrong.append(f"{path} (mode {mode:04o}, owner {member.uid}:{member.gid}, not "
                         f"{wanted:04o} and root's)")
    for path, member in members(deb, "--ctrl-tarfile"):
        if path not in ("", "control", "md5sums") or not (member.isdir() or member.isreg()):
            wrong.append(f"{path} in its control archive (only control and md5sums)")
    if wrong:
        sys.exit(f"{name} holds what a release of yeshello does not: {'; '.join(wrong[:10])}. "
                 "It is not published.")


def gather(options, pool):
    """The packages of the earlier repository, and those given, in pool. A
    package of a name already there must be that very file: apt and its
    caches know a version by its hash."""
    os.makedirs(pool)
    found = []
    if options.existing:
        folder = os.path.join(options.existing, "pool", COMPONENT)
        if os.path.isdir(folder):
            found = [os.path.join(folder, name) for name in sorted(os.listdir(folder))
                     if DEB_NAME.fullmatch(name)
                     and os.path.isfile(os.path.join(folder, name))
                     and not os.path.islink(os.path.join(folder, name))]
    listed = released(options)
    for path in options.deb:
        name = os.path.basename(path)
        with verify.open_plain(path) as data:
            digest = verify.hash_of(data)
        if listed.get(name) != digest:
            sys.exit(f"{name} is not the package of the release given: its signed "
                     f"{os.path.basename(options.sums)} does not list it with its SHA-256")
        shipped(path, options.ships, options.executable)
    for path in [*found, *options.deb]:
        name = os.path.basename(path)
        if not DEB_NAME.fullmatch(name):
            sys.exit(f"{path} is not named as a Debian package is (name_version_arch.deb)")
        target = os.path.join(pool, name)
        if os.path.exists(target):
            if not same(path, target):
                sys.exit(f"The repository already holds {name}, with other contents: a version, "
                         "once published, keeps its bytes. Give the new package a new version.")
            continue
        shutil.copyfile(path, target)


def package_is_named(stanza):
    """Refuses a package whose control is not yeshello's, for amd64, at the
    version its file name says: apt takes the control for the truth."""
    field = {key: value for key, value in re.findall(r"^([A-Za-z-]+): (.*)$", stanza, re.M)}
    filename = field.get("Filename", "")
    version = field.get("Version", "")
    wanted = f"pool/{COMPONENT}/{PACKAGE}_{version.split(':', 1)[-1]}_{ARCHITECTURE}.deb"
    if (field.get("Package"), field.get("Architecture"), filename) != (PACKAGE, ARCHITECTURE, wanted):
        sys.exit(f"{os.path.basename(filename)} holds the package {field.get('Package')} "
                 f"{version} for {field.get('Architecture')}, not {PACKAGE} for {ARCHITECTURE} "
                 "at the version its name says: only yeshello's own packages are published")


def indexes(out):
    """Packages, in order of file name (apt-ftparchive keeps the folder's),
    and compressed as apt fetches it, each also by its hash. A package
    apt-ftparchive warns of, or leaves out, stops it."""
    done = subprocess.run(["apt-ftparchive", "packages", f"pool/{COMPONENT}"], cwd=out,
                          capture_output=True)
    said = done.stderr.decode(errors="replace").strip()
    if done.returncode != 0 or said:
        sys.exit(f"apt-ftparchive does not take the packages as they are:\n{said}")
    text = done.stdout.decode()
    stanzas = [s for s in text.strip("\n").split("\n\n") if s]
    listed = {re.search(r"^Filename: (.*)$", s, re.M).group(1) for s in stanzas}
    missing = sorted(set(f"pool/{COMPONENT}/{n}" for n in os.listdir(
        os.path.join(out, "pool", COMPONENT))) - listed)
    if missing:
        sys.exit(f"apt-ftparchive leaves out {', '.join(missing)}: not a package it can index")
    for stanza in stanzas:
        package_is_named(stanza)
    stanzas.sort(key=lambda s: re.search(r"^Filename: (.*)$", s, re.M).group(1))
    data = ("\n\n".join(stanzas) + "\n").encode() if stanzas else b""
    folder = os.path.join(out, "dists", SUITE, COMPONENT, f"binary-{ARCHITECTURE}")
    os.makedirs(folder)
    with open(os.path.join(folder, "Packages"), "wb") as plain:
        plain.write(data)
    with open(os.path.join(folder, "Packages.gz"), "wb") as packed:
        packed.write(gzip.compress(data, 9, mtime=0))
    with open(os.path.join(folder, "Packages.xz"), "wb") as packed:
        packed.write(run("xz", "-9", "-c", input=data))
    by_hash = os.path.join(folder, "by-hash", "SHA256")
    os.makedirs(by_hash)
    for name in ("Packages", "Packages.gz", "Packages.xz"):
        with open(os.path.join(folder, name), "rb") as index:
            shutil.copyfile(os.path.join(folder, name),
                            os.path.join(by_hash, hashlib.sha256(index.read()).hexdigest()))


def release(out, epoch, days):
    """The Release file, dated at the epoch and valid for that many days."""
    # As Debian's archive writes them (RFC 1123, in any locale).
    date, until = (email.utils.formatdate(when, usegmt=True).replace("GMT", "UTC")
                   for when in (epoch, epoch + days * 86400))
    fields = {"Origin": "yeshello", "Label": "yeshello", "Suite": SUITE, "Codename": SUITE,
              "Architectures": ARCHITECTURE, "Components": COMPONENT,
              "Description": "yeshello's Debian packages", "Date": date, "Valid-Until": until,
              "Acquire-By-Hash": "yes"}
    # apt-ftparchive writes Valid-Until only when given ValidTime, which it
    # counts from now: the field given names the time itself.
    fields["ValidTime"] = str(days * 86400)
    settings = [f"-oAPT::FTPArchive::Release::{key}={value}" for key, value in fields.items()]
    # The hashes Debian's own archive lists; apt fetches by-hash/SHA256.
    settings += ["-oAPT::FTPArchive::SHA1=false", "-oAPT::FTPArchive::SHA512=false"]
    text = run("apt-ftparchive", *settings, "release", ".",
               cwd=os.path.join(out, "dists", SUITE)).decode()
    # Only the indexes, not the by-hash copies of them.
    text = re.sub(r"(?m)^ \S+ +\d+ \S*/by-hash/.*\n", "", text)
    # Each list of hashes in order of file name, whatever order the folder gave.
    text = re.sub(r"((?:^ .*\n)+)", lambda m: "".join(sorted(
        m.group(1).splitlines(keepends=True), key=lambda line: line.split()[-1])), text, flags=re.M)
    with open(os.path.join(out, "dists", SUITE, "Release"), "w", encoding="utf-8") as out_file:
        out_file.write(text)


def signing_key(gpg):
    """The fingerprint of the secret key imported, and the first time a
    signature by it stops being good: when it, or a subkey that can sign,
    expires (infinity for never)."""
    listed = run(*gpg, "--with-colons", "--list-secret-keys").decode()
    keys = re.findall(r"^fpr:+([0-9A-F]+):", listed, re.M)
    if not keys:
        sys.exit("YESHELLO_APT_KEY holds no OpenPGP secret key: give an unencrypted one "
                 "(gpg --export-secret-keys)")
    expiries = [int(fields[6]) if fields[6] else float("inf")
                for fields in (line.split(":") for line in listed.splitlines())
                if fields[0] == "sec" or (fields[0] == "ssb" and "s" in fields[11])]
    return keys[0], min(expiries)


def sign(out, key, epoch, until, existing):
    """InRelease and Release.gpg, made at the epoch with the secret key in
    key, and the public key beside the repository, which must be the one
    an existing repository has."""
    with tempfile.TemporaryDirectory() as home:
        gpg = ["gpg", "--homedir", home, "--batch", "--no-tty", "--quiet"]
        run(*gpg, "--import", key)
        primary, expires = signing_key(gpg)
        if expires <= time.time():
            sys.exit(f"YESHELLO_APT_KEY ({primary}) expired on {time.ctime(expires)}: apt "
                     "refuses what it signs. Extend it (gpg --quick-set-expire) or make a new one.")
        if expires < until:
            sys.exit(f"YESHELLO_APT_KEY ({primary}) expires on {time.ctime(expires)}, before "
                     f"the repository's Valid-Until, {time.ctime(until)}: apt would refuse the "
                     "repository from then on (EXPKEYSIG). Extend the key (gpg "
                     "--quick-set-expire) or give fewer YESHELLO_APT_VALID_DAYS.")
        at = [f"--faked-system-time={epoch}!", "--local-user", primary, "--digest-algo", "SHA512",
              "--pinentry-mode", "loopback", "--passphrase", ""]
        folder = os.path.join(out, "dists", SUITE)
        release_file = os.path.join(folder, "Release")
        run(*gpg, *at, "--clearsign", "--output", os.path.join(folder, "InRelease"), release_file)
        run(*gpg, *at, "--armor", "--detach-sign", "--output", os.path.join(folder, "Release.gpg"),
            release_file)
        public = run(*gpg, "--export", "--export-options", "export-minimal", primary)
    # Users trust the key the repository first had: another would fail them all.
    if existing and os.path.isfile(os.path.join(existing, KEYRING)):
        with open(os.path.join(existing, KEYRING), "rb") as before:
            if before.read() != public:
                sys.exit(f"The repository is signed with another key ({KEYRING} there is not "
                         f"YESHELLO_APT_KEY's, {primary}): its users trust that one. Sign with it.")
    with open(os.path.join(out, KEYRING), "wb") as keyring:
        keyring.write(public)
    # What users compare the key they fetched with; publish leaves it out.
    with open(os.path.join(out, "fingerprint"), "w", encoding="ascii") as fingerprint:
        fingerprint.write(primary + "\n")


def refuse(message, partly=False):
    """Stops, saying why; partly, where publish has written some files
    (apt still reads the old InRelease and what it lists)."""
    sys.exit(f"The repository cannot be written: {message}. "
             + ("It was written up to there: run this again once the folder is right."
                if partly else "Nothing was written."))


def repository_folder(path):
    """A descriptor of the repository's folder, opened without following a
    link, once it is a folder of this user's or root's that no one else
    may write (as ssh and gpg want theirs); None where there is none."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
    except FileNotFoundError:
        return None
    except OSError:
        refuse(f"{path} is {verify.kind_of(os.lstat(path).st_mode)}, not a folder")
    info = os.fstat(fd)
    if info.st_uid not in (0, os.getuid()):
        refuse(f"{path} belongs to another user (uid {info.st_uid}), who could change it while it "
               "is written: publish into a folder of your own")
    if info.st_mode & 0o022:
        refuse(f"others may write in {path} (mode {stat.S_IMODE(info.st_mode):04o}): make it "
               f"yours alone to write (chmod go-w {path})")
    return fd


def entry(fd, name):
    """What name below the folder fd is, not following it: "folder",
    "file", None where there is none, or what else it is."""
    try:
        mode = os.stat(name, dir_fd=fd, follow_symlinks=False).st_mode
    except FileNotFoundError:
        return None
    return "folder" if stat.S_ISDIR(mode) else "file" if stat.S_ISREG(mode) else verify.kind_of(mode)


def below(folder, path, where, make=False):
    """A descriptor of the folder path below the folder descriptor given,
    each level opened from the one above without following a link; made
    where it is missing, and by publish, where make says so."""
    fd = os.dup(folder)
    for part in path.split("/") if path else []:
        if make:
            try:
                os.mkdir(part, 0o755, dir_fd=fd)
            except FileExistsError:
                pass
        try:
            inner = os.open(part, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC,
                            dir_fd=fd)
        except OSError:
            refuse(f"{os.path.join(where, part)} is {entry(fd, part)}, not a folder", make)
        os.close(fd)
        fd, where = inner, os.path.join(where, part)
    return fd


# OpenPGP public-key algorithms (RFC 9580, 9.1): what their public key
# material is, as MPIs ("m"), curve OIDs ("o"), KDF parameters ("k") or
# bytes of a fixed length.
KEY_MATERIAL = {1: "mm", 2: "mm", 3: "mm", 16: "mmm", 17: "mmmm", 18: "omk", 19: "om", 22: "om",
                25: 32, 26: 56, 27: 32, 28: 57}


def primary_key(data):
    """The primary key's public part (version, time, algorithm, material)
    of an OpenPGP key file, secret or public, or None where it is not one
    this can read."""
    if not data or not data[0] & 0x80:
        return None
    if data[0] & 0x40:
        tag, first = data[0] & 0x3F, data[1]
        length, start = ((first, 2) if first < 192 else
                         (((first - 192) << 8) + data[2] + 192, 3) if first < 224 else
                         (int.from_bytes(data[2:6], "big"), 6))
    else:
        tag, size = (data[0] >> 2) & 0x0F, {0: 1, 1: 2, 2: 4}.get(data[0] & 3, 0)
        length, start = int.from_bytes(data[1:1 + size], "big"), 1 + size
    body = data[start:start + length]
    if tag not in (5, 6) or len(body) < 6 or body[0] not in (4, 5, 6):
        return None
    at = 6 + (4 if body[0] != 4 else 0)
    layout = KEY_MATERIAL.get(body[5])
    if isinstance(layout, int):
        at += layout
    for part in layout or ():
        at += (1 + body[at] if part in "ok" else 2 + (int.from_bytes(body[at:at + 2], "big") + 7) // 8)
    return bytes(body[:at]) if layout and at <= len(body) else None


def same_key(repository_fd, key, where):
    """Refuses a key other than the one the repository's users trust, in
    the first second: the secret key's public part against its keyring's."""
    if entry(repository_fd, KEYRING) != "file":
        return
    with verify.open_plain(key, verify.MAX_KEY) as secret:
        ours = primary_key(secret.read())
    fd = os.open(KEYRING, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=repository_fd)
    with os.fdopen(fd, "rb") as public:
        theirs = primary_key(public.read(verify.MAX_KEY))
    if ours and theirs and ours != theirs:
        sys.exit(f"The repository is signed with another key ({KEYRING} in {where} is not "
                 "YESHELLO_APT_KEY's): its users trust that one. Sign with it.")


def check(options):
    """Refuses a repository folder that is not the publisher's alone, or
    where a path it holds, or that publish would write, is anything but a
    folder or a regular file; it looks into no link. Given the key, one
    other than the repository's own."""
    root = repository_folder(options.repository)
    if root is None:
        return 0
    if getattr(options, "key", None):
        same_key(root, options.key, options.repository)
    for top, wanted in (("pool", "folder"), ("dists", "folder"), (KEYRING, "file")):
        kind = entry(root, top)
        if kind not in (None, wanted):
            refuse(f"{os.path.join(options.repository, top)} is {kind}, not a {wanted}")
        if kind != "folder":
            continue
        for folder, folders, files, fd in os.fwalk(top, dir_fd=root, follow_symlinks=False):
            for name in folders + files:
                if entry(fd, name) not in ("folder", "file"):
                    refuse(f"{os.path.join(options.repository, folder, name)} is "
                           f"{entry(fd, name)}, not a folder or a regular file")
    os.close(root)
    return 0


def planned(made):
    """What publish writes, relative to the repository, in ORDER."""
    files = []
    for folder, _, names in os.walk(made):
        files += [os.path.relpath(os.path.join(folder, name), made) for name in names]
    return [name for pattern in ORDER for name in sorted(f for f in files if re.fullmatch(pattern, f))]


def check_writes(made, repository):
    """Every path publish will write, the .new beside it and the folders
    above it, before the first write: anything there but a folder above,
    or a regular file, stops it with nothing written."""
    root = repository_folder(repository)
    for name in planned(made):
        folder, _, leaf = name.rpartition("/")
        parts = folder.split("/") if folder else []
        fd = os.dup(root)
        for depth, part in enumerate(parts):
            if entry(fd, part) is None:
                break
            inner = below(fd, part, os.path.join(repository, *parts[:depth]))
            os.close(fd)
            fd = inner
        else:
            for target in (leaf, leaf + ".new"):
                if entry(fd, target) not in (None, "file"):
                    refuse(f"{os.path.join(repository, folder, target)} is {entry(fd, target)}, "
                           "not a regular file")
        os.close(fd)
    os.close(root)


def publishing(made, repository):
    """Writes each file of made into repository in ORDER, yielding after
    each rename; one already there with the same bytes is kept."""
    root = repository_folder(repository)
    for name in planned(made):
        folder, _, leaf = name.rpartition("/")
        fd = below(root, folder, repository, make=True)
        with open(os.path.join(made, name), "rb") as data:
            content = data.read()
        try:
            old = os.open(leaf, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC, dir_fd=fd)
        except FileNotFoundError:
            old = None
        except OSError:
            refuse(f"{os.path.join(repository, name)} is {entry(fd, leaf)}, not a regular file", True)
        if old is not None:
            with os.fdopen(old, "rb") as data:
                if not stat.S_ISREG(os.fstat(data.fileno()).st_mode):
                    refuse(f"{os.path.join(repository, name)} is not a regular file", True)
                if data.read() == content:
                    os.close(fd)
                    continue
        new = os.open(leaf + ".new", os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW
                      | os.O_NONBLOCK | os.O_CLOEXEC, 0o644, dir_fd=fd)
        with os.fdopen(new, "wb") as out:
            if not stat.S_ISREG(os.fstat(out.fileno()).st_mode):
                refuse(f"{os.path.join(repository, name)}.new is not a regular file", True)
            out.write(content)
            out.flush()
            os.fsync(out.fileno())
        os.rename(leaf + ".new", leaf, src_dir_fd=fd, dst_dir_fd=fd)
        os.close(fd)
        yield name
    os.close(root)


def publish(options):
    check(options)
    os.makedirs(options.repository, mode=0o755, exist_ok=True)
    check_writes(options.made, options.repository)
    for _ in publishing(options.made, options.repository):
        pass
    return check(options)


def make(options):
    if os.path.exists(options.out):
        shutil.rmtree(options.out)
    until = options.epoch + options.valid_days * 86400
    if until <= time.time():
        sys.exit(f"The repository would be valid until {time.ctime(until)}, which has passed: "
                 "apt refuses it. Give a later SOURCE_DATE_EPOCH (or none: now), or more "
                 "YESHELLO_APT_VALID_DAYS.")
    gather(options, os.path.join(options.out, "pool", COMPONENT))
    indexes(options.out)
    release(options.out, options.epoch, options.valid_days)
    sign(options.out, options.key, options.epoch, until, options.existing)
    return 0


# Each action: what it runs, and its options (cli.py).
ACTIONS = {
    "make": (make, ["--deb...", "--sums", "--signature", "--public-key", "--ships...",
                    "--executable...", "--existing=", "--out", "--key", "--epoch#", "--valid-days#"]),
    "check": (check, ["--repository", "--key="]),
    "publish": (publish, ["--made", "--repository"]),
}


def main():
    options = cli.parser(__doc__, ACTIONS)[0].parse_args()
    sys.exit(options.run(options))


if __name__ == "__main__":
    main()
