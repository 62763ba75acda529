#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""The manifests that Windows package managers install a release from: winget's
three (version, installer, default locale; manifest version 1.10.0) for the
MSI, and Scoop's for the zip, each naming the file at the address the
release is served from.

    manifests.py write --facts FACTS --dist DIST

The release's facts (facts.cmake's release_facts) name the files in
DIST, read and written, and the publisher's download address, winget
identifier and web address.

What the MSI holds (its product and upgrade codes, name, version and
publisher) is read from the MSI itself, so the manifests cannot say
otherwise."""

import json
import os
import re
import subprocess
import sys

import cli
from linked import PROJECT_LICENSE, sha256, write

MANIFEST_VERSION = "1.10.0"
LOCALE = "en-US"


def msi_properties(msi):
    """The MSI's Property table, {property: value}."""
    done = subprocess.run(["msiinfo", "export", msi, "Property"], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"msiinfo cannot read the Property table of {msi}: {done.stderr}")
    rows = [line.split("\t", 1) for line in done.stdout.splitlines()[3:]]
    return {row[0]: row[1] for row in rows if len(row) == 2}


def yaml(fields, comment):
    """A YAML document of {key: value}, values being text or lists of text or
    of {key: text}: each text written as a JSON string, which YAML reads as
    the same text."""
    lines = [f"# {comment}"]
    for key, value in fields.items():
        if isinstance(value, str):
            lines.append(f"{key}: {json.dumps(value, ensure_ascii=False)}")
            continue
        lines.append(f"{key}:")
        for item in value:
            if isinstance(item, str):
                lines.append(f"  - {json.dumps(item, ensure_ascii=False)}")
                continue
            for index, (name, text) in enumerate(item.items()):
                lines.append(f"  {'- ' if index == 0 else '  '}{name}: "
                             f"{json.dumps(text, ensure_ascii=False)}")
    return "\n".join(lines) + "\n"


def manifests(options):
    facts, dist = options.facts, options.dist
    msi_file, zip_file = facts["msi"], facts["windows_archive"]
    version, folder, homepage = facts["release_version"], facts["windows_folder"], facts.get("url")
    identifier = facts.get("winget_id") or facts["winget_id_default"]
    msi = msi_properties(os.path.join(dist, msi_file))
    base = facts["download_url"].rstrip("/")
    msi_url, zip_url = f"{base}/{msi_file}", f"{base}/{zip_file}"
    # The line by which editors find each manifest's schema, as winget's own
    # tools write it.
    schema = "yaml-language-server: $schema=https://aka.ms/winget-manifest.{}." + MANIFEST_VERSION + ".schema.json"
    head = {"PackageIdentifier": identifier, "PackageVersion": version}
    tail = {"ManifestVersion": MANIFEST_VERSION}

    write(os.path.join(dist, facts["winget_version"]), yaml(
        {**head, "DefaultLocale": LOCALE, "ManifestType": "version", **tail}, schema.format("version")))
    write(os.path.join(dist, facts["winget_installer"]), yaml({
        **head,
        "InstallerType": "wix",
        "Scope": "machine",
        "UpgradeBehavior": "install",
        "Commands": ["yeshello"],
        "ProductCode": msi["ProductCode"],
        "AppsAndFeaturesEntries": [{
            "DisplayName": msi["ProductName"],
            "Publisher": msi["Manufacturer"],
            "DisplayVersion": msi["ProductVersion"],
            "ProductCode": msi["ProductCode"],
            "UpgradeCode": msi["UpgradeCode"],
        }],
        "Installers": [{"Architecture": "x64", "InstallerUrl": msi_url,
                        "InstallerSha256": sha256(os.path.join(dist, msi_file)).upper()}],
        "ManifestType": "installer", **tail}, schema.format("installer")))
    locale = {**head, "PackageLocale": LOCALE, "Publisher": msi["Manufacturer"]}
    if homepage:
        locale |= {"PublisherUrl": homepage, "PackageUrl": homepage}
    locale |= {"PackageName": "yeshello", "License": PROJECT_LICENSE,
               "ShortDescription": facts["description"], "Moniker": "yeshello",
               "ManifestType": "defaultLocale", **tail}
    write(os.path.join(dist, facts["winget_locale"]), yaml(locale, schema.format("defaultLocale")))

    # Scoop finds a newer version in the listing of the address the files
    # are served from, and fetches it by the same pattern: where the address
    # names a version itself, there is no listing of all versions to read.
    scoop = {
        "version": version,
        "description": facts["description"],
        "homepage": homepage or base,
        "license": PROJECT_LICENSE,
        "url": zip_url,
        "hash": sha256(os.path.join(dist, zip_file)),
        "extract_dir": folder,
        "bin": "yeshello.exe",
    }
    if version not in base:
        scoop["checkver"] = {"url": f"{base}/", "regex": re.escape(zip_file).replace(
            re.escape(version), r"([\d.]+)")}
        scoop["autoupdate"] = {"url": zip_url.replace(version, "$version"),
                               "extract_dir": folder.replace(version, "$version")}
    write(os.path.join(dist, facts["scoop"]), json.dumps(scoop, indent=4, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    options = cli.parser(__doc__, {"write": (manifests, ["--facts@", "--dist"])})[0].parse_args()
    options.run(options)
