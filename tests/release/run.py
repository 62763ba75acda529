#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""What a release's files must be, as users get them (run with Debian's own
python3, which has python3-debian):

    run.py CHECK --dist DIST --facts release.json --work DIR [--signed-dist DIST]
           [--TOOL PATH...]
    run.py list --platform linux|windows [--publisher [--signed]]

CHECKS (below) names each check, the platform whose tests run it, the files
of the release whose contents it checks and what it needs; `list` gives
tests/CMakeLists.txt the checks of a platform as JSON. release.json holds the
release's names for its version (tests/CMakeLists.txt writes it from
cmake/release/contents.cmake): a file of the release that no check names
fails the check `coverage`.

"""

import argparse
import collections
import json
import sys

from common import Release
import deb
import hostile
import shipped
import windows

# files: the keys of release.json whose files the check reads for their
# contents. needs: "publisher" (the release made for the test publisher,
# --signed-dist), "signed" (that release signed, not the quick loop's), "long"
# (started first), "wine" (a Wine prefix made once, to copy), "dpkg"
# (waits while another changes what dpkg says).
Check = collections.namedtuple("Check", "run platform files needs")


def check_coverage(release):
    """Every file of the release is read for its contents by some check."""
    checked = {key for check in CHECKS.values() for key in check.files}
    return [f"{release.facts[key]} ({'YESHELLO_' + key.upper()} in cmake/release/contents.cmake) "
            "has no check of its contents: name it among the files of a check in "
            "tests/release/run.py" for key in release.facts["dist"] if key not in checked]


CHECKS = {
    # contents: each archive and the Debian package hold exactly their files
    # (cmake/release/contents.cmake), each file the package takes from the
    # Linux archive is that file, and the notices carry what their licenses
    # ask for
    "contents": Check(shipped.check_contents, "linux", ["linux_archive", "windows_archive", "deb"],
                      ["dpkg"]),
    # the package's copyright file holds every license text it names, and
    # the linked code's copyright as its packages state it
    "copyright": Check(deb.check_copyright, "linux", ["deb"], []),
    # the checksums of every other file, and nothing else
    "checksums": Check(shipped.check_checksums, "linux", ["sums"], []),
    # the SBOM is valid CycloneDX and matches the shipped binaries and the
    # installed packages (sbom_check.py)
    "sbom": Check(shipped.check_sbom, "linux", ["sbom"], ["dpkg"]),
    # the corresponding source of each LGPL library linked in is in the
    # release, matching its .dsc (and signed, where debian-keyring is
    # installed), and the notices name it and yeshello's own source archive
    "sources": Check(shipped.check_sources, "linux", ["source"], ["dpkg"]),
    # the notices' steps for relinking bin/yeshello, followed with a copy of
    # the C library in a folder of its own, link that copy and give a program
    # that runs
    "relink": Check(shipped.check_relink, "linux", ["source"], ["dpkg"]),
    # each linked package's license terms, derived from its copyright file
    # (stand-ins: the forms it may take, and the stops)
    "license-terms": Check(shipped.check_license_terms, "linux", [], []),
    # a file under another license than yeshello's, linked into a build of
    # the release's source, is named with its copyright and license text in
    # the notices and the SBOM; one that says no license, or lacks its
    # license text, stops the inventory
    "own-sources": Check(shipped.check_own_sources, "linux", ["source"], ["long"]),
    # no package in the archive apt knows has the Debian package's name
    "name-free": Check(deb.check_name_free, "linux", [], []),
    # lintian at pedantic level finds nothing, and every override says why
    "lintian": Check(deb.check_lintian, "linux", ["deb"], []),
    # installed with dpkg, yeshello runs from PATH and man finds its page;
    # removed, it leaves none of its files
    "deb-install": Check(deb.check_deb_install, "linux", ["deb"], ["dpkg"]),
    # the .buildinfo is one as deb-buildinfo(5) describes: its required
    # fields, the checksums of every other file, the epoch, and every
    # package it lists with what each depends on
    "buildinfo": Check(deb.check_buildinfo, "linux", ["buildinfo"], ["dpkg"]),
    # verify-release.cmake on copies of this release and the signed one made
    # hostile, a row each (hostile.py)
    "verify-hostile": Check(hostile.check_verify_hostile, "linux", [],
                            ["publisher", "signed", "long"]),
    # the freshness check (cmake/freshness.cmake) finds the release current,
    # and names libc6-dev with both versions in an SBOM that pins it older
    "freshness": Check(shipped.check_freshness, "linux", ["sbom"], []),
    "coverage": Check(check_coverage, "linux", [], []),
    # the zip's and the MSI's text files end lines with CR LF, the notices
    # with a UTF-8 byte order mark; the tarball's with LF
    "windows-text": Check(windows.check_windows_text, "windows",
                          ["windows_archive", "msi", "linux_archive"], []),
    # the signed release's winget and Scoop manifests: their schemas, and
    # what they say of the MSI and the zip beside them
    "manifests": Check(windows.check_manifests, "windows",
                       ["winget_version", "winget_installer", "winget_locale", "scoop"],
                       ["publisher"]),
    # the MSI offers no Change, names a project address only when one is
    # set, gives yeshello.exe's version and language, and keeps Windows
    # Installer's validation rules (MSI_RULES), all but the one it breaks on
    # purpose: upgrades at the same version
    "msi-tables": Check(windows.check_msi_tables, "windows", ["msi"], []),
    # in a new Wine prefix: an install for one user (ALLUSERS="") is refused
    # and changes nothing; installed silently, yeshello is in Program Files
    # and on the system PATH and runs from a new cmd, and Add/Remove
    # Programs shows it; uninstalled, both are gone
    "msi-install": Check(windows.check_msi_install, "windows", ["msi"], ["long", "wine"]),
    # installed into a folder given as INSTALLDIR (with a space and a
    # non-ASCII letter), repaired and uninstalled: each acts on that folder,
    # with one PATH entry while installed
    "msi-custom-folder": Check(windows.check_msi_custom_folder, "windows", ["msi"], ["long", "wine"]),
    # an older version's MSI is replaced by this one, leaving one product and
    # one PATH entry; going back is refused
    "msi-upgrade": Check(windows.check_msi_upgrade, "windows", ["msi"], ["long", "wine"]),
    # this one, installed into a folder of the user's, is upgraded to a newer
    # one in the same folder
    "msi-upgrade-custom-folder": Check(windows.check_msi_upgrade_custom_folder, "windows", ["msi"],
                                       ["long", "wine"]),
    # the signed MSI installed over its publisher's unsigned one of the same
    # version replaces the program
    "msi-same-version": Check(windows.check_msi_same_version, "windows", ["msi"],
                              ["publisher", "signed", "long", "wine"]),
    # a trial build's MSI of this version is refused over this one, and
    # this one over the trial, each leaving the other installed
    "msi-trial": Check(windows.check_msi_trial, "windows", ["msi"], ["long", "wine"]),
    # another publisher's MSI, of components of its own, is refused while
    # this one is installed, naming its publisher, and installs once it goes
    "msi-other-publisher": Check(windows.check_msi_other_publisher, "windows", ["msi"],
                                 ["long", "wine"]),
    # the signed release, given a publisher's name, address and web address,
    # gives them in its package, its installer's Add/Remove entry and its
    # SBOM, and records them; the plain one gives the project's own
    "publisher": Check(shipped.check_publisher, "windows", ["deb", "msi", "sbom", "buildinfo"],
                       ["publisher"]),
}


def main():
    if sys.argv[1:2] == ["list"]:
        parser = argparse.ArgumentParser(prog="run.py list")
        parser.add_argument("--platform", choices=["linux", "windows"], required=True)
        parser.add_argument("--publisher", action="store_true")
        parser.add_argument("--signed", action="store_true")
        options = parser.parse_args(sys.argv[2:])
        given = {need for need in ("publisher", "signed") if getattr(options, need)}
        print(json.dumps({name: check.needs for name, check in CHECKS.items()
                          if check.platform == options.platform
                          and not {"publisher", "signed"} & set(check.needs) - given}))
        return 0
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("check", choices=CHECKS)
    parser.add_argument("--dist", required=True)
    parser.add_argument("--facts", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--signed-dist")
    for tool in ("dpkg-deb", "gpgv", "dpkg", "dpkg-query", "apt-cache", "lintian", "man",
                 "cmake", "msiinfo", "msiextract", "windres", "wine", "wineserver"):
        parser.add_argument(f"--{tool}", default=tool)
    parser.add_argument("--wine-prefix", help="a Wine prefix to start each scenario from")
    parser.add_argument("--private-dpkg", action="store_true",
                        help="(deb-install) dpkg's database here is this test's own copy")
    options = parser.parse_args()
    release = Release(options)
    faults = CHECKS[options.check].run(release)
    for fault in faults:
        print(f"{options.check}: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
