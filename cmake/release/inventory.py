#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""What went into a release, and what it owes to whom. linked.py reads the
link maps (link, outdated); source_packages.py fetches the source packages before
the build (prefetch) and takes those it ships (sources); notices.py writes the notices, the copyright file and Built-Using;
sbom.py the SBOM; buildinfo.py the build record.

    inventory.py outdated [--package NAME=VERSION...]
    inventory.py link --map NAME=MAP... --sources DIR --out inventory.json
    inventory.py prefetch --work DIR --out DIR
    inventory.py sources --inventory J --from DIR --out DIR
    inventory.py notices --inventory J --facts F --binary NAME --shipped-as PATH
                 --sources DIR --link-flags=FLAGS --out FILE
    inventory.py copyright --inventory J --facts F --binary NAME --license LICENSE --out FILE
    inventory.py built-using --inventory J --binary NAME
    inventory.py sbom --inventory J --facts F --binary NAME=SHIPPED_AS=FILE... --deb PACKAGE --out FILE
    inventory.py buildinfo --debian DPKG_GENBUILDINFO_OUTPUT --deb PACKAGE --facts F
                 --environment NAME=VALUE... --out FILE

`outdated` stops while apt has a newer version of a package whose code is
linked in (given packages, those of a published release: whether Debian has
since updated one). `link` reads each binary's link map and keeps the
inputs that gave it bytes, and finds for each the Debian package it came
from, that package's version, source package and maintainer, and the
license terms its copyright file gives the files linked in. Everything else
reads the inventory it writes, so the sources shipped, the notices, the
Debian copyright file, the SBOM and the build record always agree with the
link.
"""

import buildinfo
import cli
import linked
import notices
import sbom
import source_packages


# Each action: what it runs, and its options (cli.py).
ACTIONS = {
    "outdated": (linked.outdated, ["--package*"]),
    "link": (linked.link, ["--map...", "--sources", "--out"]),
    "prefetch": (source_packages.prefetch, ["--work", "--out"]),
    "sources": (source_packages.fetch_sources, ["--inventory", "--from", "--out"]),
    "notices": (notices.notices, ["--inventory", "--facts@", "--binary", "--shipped-as", "--sources",
                                  "--link-flags", "--out"]),
    "copyright": (notices.copyright_file, ["--inventory", "--facts@", "--binary", "--license", "--out"]),
    "built-using": (notices.built_using, ["--inventory", "--binary"]),
    "sbom": (sbom.sbom, ["--inventory", "--facts@", "--binary...", "--deb", "--out"]),
    "buildinfo": (buildinfo.buildinfo, ["--debian", "--deb", "--facts@", "--environment...", "--out"]),
}


def main():
    options = cli.parser(__doc__, ACTIONS)[0].parse_args()
    options.run(options)


if __name__ == "__main__":
    main()
