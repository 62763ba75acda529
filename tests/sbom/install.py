# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT
"""Installs the packages that package-lock.json pins, as
`npm ci --omit=optional --ignore-scripts` would, into <folder>/node_modules:

    python3 install.py <package-lock.json> <folder>

Debian's npm would bring some 350 packages into the root of the tests for
the twenty tarballs the SBOM check needs. Each tarball is fetched from the
registry, checked against the lock file's integrity hash before it is read,
and unpacked as data: regular files and folders only, each under its own
package's folder, whatever names the tarball carries."""

import base64
import hashlib
import io
import json
import os
import posixpath
import sys
import tarfile
import urllib.request

REGISTRY = "https://registry.npmjs.org"


def tarball_url(path, entry):
    if entry.get("resolved"):
        return entry["resolved"]
    name = path.rsplit("node_modules/", 1)[1]
    return f"{REGISTRY}/{name}/-/{name.rsplit('/', 1)[-1]}-{entry['version']}.tgz"


def fetch(url, integrity):
    algorithm, _, expected = integrity.partition("-")
    with urllib.request.urlopen(url, timeout=60) as response:
        data = response.read()
    if algorithm not in ("sha512", "sha384", "sha256") or \
            base64.b64encode(hashlib.new(algorithm, data).digest()).decode() != expected:
        raise ValueError(f"{url} does not match the lock file's {integrity[:20]}...")
    return data


def unpack(data, folder, url):
    # npm drops each member's first folder ("package/" as a rule).
    with tarfile.open(fileobj=io.BytesIO(data), mode="r:gz") as archive:
        for member in archive:
            parts = posixpath.normpath(member.name).split("/")[1:]
            if not parts or parts[0] in ("", ".", "..") or ".." in parts:
                continue
            target = os.path.join(folder, *parts)
            if member.isdir():
                os.makedirs(target, exist_ok=True)
            elif member.isfile():
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as out:
                    out.write(archive.extractfile(member).read())
            else:
                raise ValueError(f"{url} holds {member.name}, neither a file nor a folder")


def main():
    lock_file, folder = sys.argv[1:]
    with open(lock_file, encoding="utf-8") as lock:
        packages = json.load(lock)["packages"]
    wanted = {path: entry for path, entry in packages.items()
              if path.startswith("node_modules/") and not entry.get("optional")
              and not entry.get("dev")}
    for path, entry in sorted(wanted.items()):
        url = tarball_url(path, entry)
        unpack(fetch(url, entry["integrity"]), os.path.join(folder, *path.split("/")), url)
    print(f"{len(wanted)} packages from {lock_file} in {folder}/node_modules")


if __name__ == "__main__":
    try:
        main()
    except (OSError, ValueError, KeyError, tarfile.TarError) as error:
        sys.exit(f"install.py: {error}")
