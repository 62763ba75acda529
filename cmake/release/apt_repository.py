#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""An APT repository of yeshello's Debian packages, signed, made anew from the
packages an earlier one holds and those given, and published into the
publisher's folder:

    apt_repository.py make --deb DEB... --record BUILDINFO... [--existing DIR] --out DIR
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
epoch (SOURCE_DATE_EPOCH), and valid until that many days after it. Every
package is yeshello's, as its control says, at the version its file name
says; each one given is listed, by its SHA-256, in a release's build record
(--record) of that version.

`check` refuses a folder in which any path a repository has is a link, a
device or a FIFO. `publish` checks every path it will write, and the
.new beside each, the same way before it writes any; then it writes what `make` made into it, each file
whole beside its place and renamed there, in an order that leaves apt a
repository it accepts, the old or the new, wherever it is interrupted: the
packages, the indexes by hash, the indexes, then the Release files,
InRelease last."""

import email.utils
import gzip
import hashlib
import os
import re
import shutil
import stat
import subprocess
import sys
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


def records(paths):
    """{package file: SHA-256} of the packages the build records list."""
    listed = {}
    for path in paths:
        with verify.open_plain(path, verify.MAX_RECORD) as data:
            info = verify.fields(data.read().decode("utf-8", "replace"), path)
        if info.get("Source") != PACKAGE:
            sys.exit(f"{path} is not the build record of a release of {PACKAGE}")
        for line in info.get("Checksums-Sha256", "").split("\n"):
            digest, _, name = (line.split() + ["", "", ""])[:3]
            if name.endswith(".deb"):
                listed[name] = digest
    return listed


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
    recorded = records(options.record)
    for path in options.deb:
        name = os.path.basename(path)
        with verify.open_plain(path) as data:
            digest = verify.hash_of(data)
        if recorded.get(name) != digest:
            sys.exit(f"{name} is not the package of the release given: its build record "
                     f"({', '.join(options.record)}) does not list it with its SHA-256")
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


def kind(path):
    """None for a folder or regular file that is itself, not a link to one;
    otherwise what it is."""
    mode = os.lstat(path).st_mode
    if stat.S_ISDIR(mode) or stat.S_ISREG(mode):
        return None
    return ("a symbolic link" if stat.S_ISLNK(mode) else "a FIFO" if stat.S_ISFIFO(mode)
            else "a socket" if stat.S_ISSOCK(mode) else "a device")


def check(options):
    """Refuses a repository folder where a path it holds, or that publish
    would write, is anything but a folder or a regular file."""
    root = options.repository
    if not os.path.lexists(root):
        return 0
    paths = [root]
    for top in ("pool", "dists", KEYRING):
        for folder, folders, files in os.walk(os.path.join(root, top)):
            paths += [os.path.join(folder, name) for name in folders + files]
        paths.append(os.path.join(root, top))
    for path in paths:
        if os.path.lexists(path) and kind(path):
            sys.exit(f"The repository cannot be written: {path} is {kind(path)}, not a folder or "
                     "a regular file. A repository is written as a folder of its own: make it one.")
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
    for name in planned(made):
        parts = name.split("/")
        above = [os.path.join(repository, *parts[:depth]) for depth in range(1, len(parts))]
        target = os.path.join(repository, name)
        for path, folder in [(p, True) for p in above] + [(target, False), (target + ".new", False)]:
            if not os.path.lexists(path):
                continue
            mode = os.lstat(path).st_mode
            if not (stat.S_ISDIR(mode) if folder else stat.S_ISREG(mode)):
                sys.exit(f"The repository cannot be written: {path} is {verify.kind_of(mode)}, "
                         f"not {'a folder' if folder else 'a regular file'}. Nothing was written.")


def publishing(made, repository):
    """Writes each file of made into repository in ORDER, yielding after
    each rename; one already there with the same bytes is kept."""
    for name in planned(made):
        target = os.path.join(repository, name)
        with open(os.path.join(made, name), "rb") as data:
            content = data.read()
        if os.path.lexists(target):
            if kind(target):
                sys.exit(f"The repository cannot be written: {target} is {kind(target)}")
            with open(target, "rb") as data:
                if data.read() == content:
                    continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        fd = os.open(target + ".new",
                     os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW | os.O_NONBLOCK, 0o644)
        with os.fdopen(fd, "wb") as out:
            out.write(content)
            out.flush()
            os.fsync(out.fileno())
        os.replace(target + ".new", target)
        yield name


def publish(options):
    check(options)
    os.makedirs(options.repository, exist_ok=True)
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
    "make": (make, ["--deb...", "--record...", "--existing=", "--out", "--key", "--epoch#", "--valid-days#"]),
    "check": (check, ["--repository"]),
    "publish": (publish, ["--made", "--repository"]),
}


def main():
    options = cli.parser(__doc__, ACTIONS)[0].parse_args()
    sys.exit(options.run(options))


if __name__ == "__main__":
    main()
