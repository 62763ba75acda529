# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""The publisher's settings, in the release's environment: each one's name,
the rule its value keeps, and where it lands. A release checks them by
these rules before anything is made (verify.py settings) and says where the
placeholder publisher lands (--lands); verify-release reads a build
record's by them; the release tests hold the signed build to having been
given every one, and read each back from every place it lands
(release.publisher)."""

import collections
import re


class Rule:
    """A pattern with the words that say what it takes."""
    def __init__(self, pattern, rule):
        self.pattern, self.rule = re.compile(pattern), rule

    def fullmatch(self, text):
        return self.pattern.fullmatch(text)


# The publisher's values go into CMake's lists (no ; nor [ ], which CMake
# reads as brackets), Debian's one-line fields (no control characters, nor
# spaces at either end), command lines (no - first), XML, the MSI and JSON,
# as UTF-8 text (no bytes that are not: Python holds them as lone surrogates).
NOT_TEXT = r"<>;\[\]\x00-\x1f\x7f-\x9f\ud800-\udfff"
TEXT_RULE = "UTF-8 text without ; < > [ ] or control characters"
# Where a value lands: a file, a field of it, and in what form: the value,
# the name or address of "Name <address>", the name in ASCII (without its
# accents), or the folder the file's own name is joined to.
Place = collections.namedtuple("Place", "file field form")
FILES = {"deb": "the package's", "msi": "the installer's", "msi summary": "the installer's summary's",
         "exe": "yeshello.exe's", "sbom": "the SBOM's", "winget": "the winget manifests'",
         "scoop": "the Scoop manifest's"}
Setting = collections.namedtuple("Setting", "rule lands")
SETTINGS = {
    "YESHELLO_MAINTAINER": Setting(
        Rule(rf"[^-\s{NOT_TEXT}](?:[^{NOT_TEXT}]*[^\s{NOT_TEXT}])? <[^@\s{NOT_TEXT}]+@[^@\s{NOT_TEXT}]+>",
             f"'Name <address>', the name not starting with -, {TEXT_RULE}"),
        (Place("deb", "Maintainer", "value"), Place("msi", "Manufacturer", "name"),
         Place("msi", "ARPCONTACT", "value"), Place("msi summary", "Author", "ASCII name"),
         Place("exe", "CompanyName", "name"), Place("sbom", "supplier", "name"),
         Place("sbom", "supplier's email", "address"))),
    "YESHELLO_URL": Setting(
        Rule(rf"https?://[^\s{NOT_TEXT}]+", f"an http or https address without spaces, {TEXT_RULE}"),
        (Place("deb", "Homepage", "value"), Place("msi", "ARPURLINFOABOUT", "value"),
         Place("msi", "ARPHELPLINK", "value"), Place("sbom", "supplier's url", "value"),
         Place("winget", "PackageUrl", "value"), Place("scoop", "homepage", "value"))),
    # The release's file names are joined to it, so it ends in its path.
    "YESHELLO_DOWNLOAD_URL": Setting(
        Rule(rf"https?://[^\s?#{NOT_TEXT}]+",
             "an http or https address of a folder without a query (?), fragment (#) or "
             f"spaces, {TEXT_RULE}"),
        (Place("winget", "InstallerUrl", "folder"), Place("scoop", "url", "folder"))),
    # winget's PackageIdentifier: two to eight parts, joined by dots.
    "YESHELLO_WINGET_ID": Setting(
        Rule(rf'[^-.\s\\/:*?"|{NOT_TEXT}][^.\s\\/:*?"|{NOT_TEXT}]{{0,31}}'
             rf'(?:\.[^.\s\\/:*?"|{NOT_TEXT}]{{1,32}}){{1,7}}',
             "winget's Publisher.Package form: two to eight parts of at most 32 characters, "
             "joined by dots, not starting with -, without spaces, control characters or "
             "\\ / : * ? \" < > | ; [ ]"),
        (Place("winget", "PackageIdentifier", "value"),)),
}


def lands(name):
    """Where a setting lands, in words."""
    return ", ".join(f"{FILES[place.file]} {place.field}" for place in SETTINGS[name].lands)


# Each setting's rule, by its name.
PUBLISHER = {name: setting.rule for name, setting in SETTINGS.items()}
