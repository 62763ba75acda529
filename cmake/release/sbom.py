# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""The release's CycloneDX SBOM: the program, each shipped binary, the
system it was built on and every library linked in, with package URLs."""

import datetime
import hashlib
import json
import os
import re
import urllib.parse
import uuid

from linked import debian_release, load, sha256, write


def purl_part(text):
    """A part of a package URL as ECMA-427 writes it canonically: every
    character but A-Z a-z 0-9 . - _ ~ and the ':' of an epoch
    percent-encoded, '+' and '@' too."""
    return urllib.parse.quote(text, safe=":")


def deb_purl(package, version, architecture, source, source_version, distribution):
    """The package URL of a Debian package, with the distribution and the
    source package, by which scanners match Debian's advisories."""
    qualifiers = {"arch": architecture, "distro": distribution,
                  "upstream": f"{source}@{source_version}"}
    return (f"pkg:deb/debian/{purl_part(package)}@{purl_part(version)}?"
            + "&".join(f"{key}={purl_part(value)}" for key, value in sorted(qualifiers.items())))


def purl(component):
    return deb_purl(component["package"], component["version"], component["architecture"],
                    component["source"], component["source_version"], debian_release()["distro"])


def sbom(options):
    """One CycloneDX document for the release: the program, each shipped
    binary, what each is made of, and the system those parts come from."""
    inventory = load(options)
    timestamp = datetime.datetime.fromtimestamp(int(options.epoch), datetime.timezone.utc)
    # The publisher supplies the program; its authors hold the copyright.
    who = re.fullmatch(r"(.*?)\s*<([^<>]+)>", options.maintainer)
    supplier = ({"name": who.group(1), "contact": [{"name": who.group(1), "email": who.group(2)}]}
                if who else {"name": options.maintainer})
    if options.url:
        supplier["url"] = [options.url]
    authors = [{"name": options.authors}]
    release = debian_release()
    system = {"type": "operating-system", "bom-ref": release["distro"],
              "supplier": {"name": "Debian", "url": ["https://www.debian.org/"]},
              "name": release["id"], "version": release["version"] or release["suite"]}
    # NVD's name for the Debian release, by which scanners know it.
    if release["cpe"]:
        system["cpe"] = release["cpe"]
    binaries, libraries, dependencies = [], {}, []
    for pair in options.binary:
        platform, path = pair.split("=", 1)
        ref = f"yeshello-{platform}"
        binaries.append({
            "type": "application", "bom-ref": ref, "supplier": supplier,
            "name": os.path.basename(path), "version": options.version,
            "description": f"yeshello for {platform}",
            "hashes": [{"alg": "SHA-256", "content": sha256(path)}],
            "licenses": [{"license": {"id": "MIT"}}],
        })
        for c in inventory[platform]:
            libraries[purl(c)] = {
                "type": "library", "bom-ref": purl(c), "supplier": {"name": c["maintainer"]},
                "name": c["package"], "version": c["version"], "purl": purl(c),
                "licenses": [{"expression": c["license"]}],
                "properties": [
                    {"name": "debian:source", "value": f"{c['source']} {c['source_version']}"},
                    {"name": "linked-files", "value": " ".join(c["files"])},
                ],
            }
        files = []
        for f in load(options, "own")[platform]:
            files.append(f"file:{f['file']}")
            libraries[files[-1]] = {
                "type": "file", "bom-ref": files[-1], "name": f["file"],
                "licenses": [{"expression": f["license"]}],
                "copyright": "; ".join(f["copyright"]),
            }
        dependencies.append({"ref": ref,
                             "dependsOn": sorted([purl(c) for c in inventory[platform]] + files)})
    # The system's packages belong to it, as scanners that match by
    # distribution read it.
    dependencies += [{"ref": system["bom-ref"],
                      "dependsOn": sorted(r for r in libraries if r.startswith("pkg:"))}]
    dependencies += [{"ref": ref, "dependsOn": []} for ref in sorted(libraries)]
    program = {"type": "application", "bom-ref": "yeshello", "supplier": supplier,
               "author": options.authors, "name": "yeshello", "version": options.version,
               "purl": f"pkg:generic/yeshello@{purl_part(options.version)}",
               "licenses": [{"license": {"id": "MIT"}}]}
    if options.url:
        program["externalReferences"] = [{"type": "website", "url": options.url}]
    document = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        "version": 1,
        "metadata": {
            "timestamp": timestamp.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "tools": {"components": [{"type": "application", "supplier": supplier,
                                      "name": "yeshello release (inventory.py)",
                                      "version": options.version}]},
            "authors": authors,
            "supplier": supplier,
            "component": program,
        },
        "components": binaries + [system] + [libraries[ref] for ref in sorted(libraries)],
        "dependencies": [{"ref": "yeshello", "dependsOn": [b["bom-ref"] for b in binaries]}]
                        + dependencies,
    }
    # The serial number names this content: the same release, the same number.
    content = json.dumps(document, sort_keys=True).encode()
    serial = uuid.UUID(bytes=hashlib.sha256(content).digest()[:16], version=5)
    document = {"bomFormat": "CycloneDX", "specVersion": "1.5",
                "serialNumber": f"urn:uuid:{serial}", **document}
    write(options.out, json.dumps(document, indent=2) + "\n")
