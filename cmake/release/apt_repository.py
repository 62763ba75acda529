#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""An APT repository of yeshello's Debian packages, signed, made anew from the
packages an earlier one holds and those given:

    apt_repository.py --deb DEB... [--existing DIR] --out DIR --key KEY
                      --epoch SECONDS --valid-days DAYS

The layout is Debian's: pool/main/ holds the packages, dists/stable/ the
indexes (main/binary-amd64/Packages, .gz and .xz) and the Release file that
lists their hashes, signed inline (InRelease) and apart (Release.gpg, for
older clients) with the OpenPGP secret key in KEY; the public key is
yeshello-archive-keyring.pgp, for /etc/apt/keyrings. Debian's apt-ftparchive
writes the indexes and the Release file, gpg signs them. The same packages,
key, epoch and days give the same bytes: the Release file is dated at the
epoch (SOURCE_DATE_EPOCH), and valid until that many days after it."""

import argparse
import email.utils
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

SUITE = "stable"
COMPONENT = "main"
ARCHITECTURE = "amd64"
KEYRING = "yeshello-archive-keyring.pgp"
# A package's file name, as Debian writes one.
DEB_NAME = re.compile(r"[a-z0-9][a-z0-9+.-]*_[A-Za-z0-9.+~-]+_[a-z0-9-]+\.deb")


def run(*command, **options):
    done = subprocess.run(command, capture_output=True, **options)
    if done.returncode != 0:
        said = done.stderr.decode(errors="replace")
        if "Time conflict" in said:
            said += ("The repository is signed at SOURCE_DATE_EPOCH, which is before the key was "
                     "made: give a later time, or none (now).\n")
        sys.exit(f"{command[0]} failed ({done.returncode}):\n{said}")
    return done.stdout


def same(one, two):
    with open(one, "rb") as a, open(two, "rb") as b:
        return a.read() == b.read()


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


def indexes(out):
    """Packages, in order of file name (apt-ftparchive keeps the folder's),
    and compressed as apt fetches it."""
    text = run("apt-ftparchive", "packages", f"pool/{COMPONENT}", cwd=out).decode()
    stanzas = [s for s in text.strip("\n").split("\n\n") if s]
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


def release(out, epoch, days):
    """The Release file, dated at the epoch and valid for that many days."""
    # As Debian's archive writes them (RFC 1123, in any locale).
    date, until = (email.utils.formatdate(when, usegmt=True).replace("GMT", "UTC")
                   for when in (epoch, epoch + days * 86400))
    fields = {"Origin": "yeshello", "Label": "yeshello", "Suite": SUITE, "Codename": SUITE,
              "Architectures": ARCHITECTURE, "Components": COMPONENT,
              "Description": "yeshello's Debian packages", "Date": date, "Valid-Until": until}
    # apt-ftparchive writes Valid-Until only when given ValidTime, which it
    # counts from now: the field given names the time itself.
    fields["ValidTime"] = str(days * 86400)
    settings = [f"-oAPT::FTPArchive::Release::{key}={value}" for key, value in fields.items()]
    text = run("apt-ftparchive", *settings, "release", ".",
               cwd=os.path.join(out, "dists", SUITE)).decode()
    # Each list of hashes in order of file name, whatever order the folder gave.
    text = re.sub(r"((?:^ .*\n)+)", lambda m: "".join(sorted(
        m.group(1).splitlines(keepends=True), key=lambda line: line.split()[-1])), text, flags=re.M)
    with open(os.path.join(out, "dists", SUITE, "Release"), "w", encoding="utf-8") as out_file:
        out_file.write(text)


def sign(out, key, epoch, existing):
    """InRelease and Release.gpg, made at the epoch with the secret key in
    key, and the public key beside the repository, which must be the one
    an existing repository has."""
    with tempfile.TemporaryDirectory() as home:
        gpg = ["gpg", "--homedir", home, "--batch", "--no-tty", "--quiet"]
        run(*gpg, "--import", key)
        keys = re.findall(r"^fpr:+([0-9A-F]+):", run(
            *gpg, "--with-colons", "--list-secret-keys").decode(), re.M)
        if not keys:
            sys.exit("YESHELLO_APT_KEY holds no OpenPGP secret key: give an unencrypted one "
                     "(gpg --export-secret-keys)")
        primary = keys[0]
        at = [f"--faked-system-time={epoch}!", "--local-user", primary, "--digest-algo", "SHA512"]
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


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--deb", action="append", required=True)
    parser.add_argument("--existing")
    parser.add_argument("--out", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--valid-days", type=int, required=True)
    options = parser.parse_args()
    if os.path.exists(options.out):
        shutil.rmtree(options.out)
    gather(options, os.path.join(options.out, "pool", COMPONENT))
    indexes(options.out)
    release(options.out, options.epoch, options.valid_days)
    sign(options.out, options.key, options.epoch, options.existing)


if __name__ == "__main__":
    main()
