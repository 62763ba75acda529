# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""What the release tests share: the release under test, its names (release.json)
and the tools that read it."""

import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import urllib.parse
import zipfile

# The checkout: the case table lies in tests/, the release's own code in
# cmake/release.
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path[:0] = [os.path.join(SOURCE, "tests"), os.path.join(SOURCE, "cmake", "release")]
from cases import LINE_ENDINGS, LINES, as_written  # noqa: E402
from linked import asks_for_source  # noqa: E402

# What a plain run writes (the case table's), in each system's line endings.
LINUX_OUTPUT = as_written(LINES, LINE_ENDINGS["linux"])
WINDOWS_OUTPUT = as_written(LINES, LINE_ENDINGS["windows"])


KEYRINGS = ["/usr/share/keyrings/debian-keyring.gpg", "/usr/share/keyrings/debian-maintainers.gpg"]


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
        """The Linux archive's notices."""
        folder = self.facts["linux_folder"]
        with tarfile.open(self.path(self.facts["linux_archive"])) as archive:
            return archive.extractfile(f"{folder}/{self.facts['linux_notices']}").read().decode()

    def lgpl_sources(self):
        """(source, version) of each library the SBOM says is linked in under
        a license that asks for its source (the LGPL)."""
        with open(self.path(self.facts["sbom"]), encoding="utf-8") as text:
            sbom = json.load(text)
        found = set()
        for component in sbom["components"]:
            expression = " ".join(l.get("expression", "") for l in component.get("licenses", []))
            upstream = re.search(r"[?&]upstream=([^&]+)", component.get("purl", ""))
            if asks_for_source(expression) and upstream:
                found.add(tuple(urllib.parse.unquote(upstream.group(1)).split("@", 1)))
        return sorted(found)


def archive_listing(path):
    """The files (not folders) an archive holds, each without the one folder
    they all lie in, sorted."""
    if zipfile.is_zipfile(path):
        with zipfile.ZipFile(path) as archive:
            names = [n for n in archive.namelist() if not n.endswith("/")]
    else:
        with tarfile.open(path) as archive:
            names = [m.name for m in archive.getmembers() if not m.isdir()]
    return sorted(name.split("/", 1)[1] for name in names)


def deb_listing(release):
    """The files (not folders) the Debian package holds, sorted."""
    listing = run(release.options.dpkg_deb, "-c", release.path(release.facts["deb"]))
    return sorted(re.findall(r" \./(\S*[^/\s])$", listing, re.M))
