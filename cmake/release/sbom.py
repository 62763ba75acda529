# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""The release's CycloneDX SBOM: the program, each shipped binary, the
system it was built on and every library linked in, with package URLs."""

import datetime
import hashlib
import json
import os
import re
import subprocess
import uuid

from packageurl import PackageURL

from linked import debian_release, load, sha256, write


def deb_purl(package, version, architecture, source, source_version, distribution):
    """The package URL of a Debian package, with the distribution and the
    source package, by which scanners match Debian's advisories."""
    return PackageURL(type="deb", namespace="debian", name=package, version=version,
                      qualifiers={"arch": architecture, "distro": distribution,
                                  "upstream": f"{source}@{source_version}"}).to_string()


def purl(component):
    return deb_purl(component["package"], component["version"], component["architecture"],
                    component["source"], component["source_version"], debian_release()["distro"])


def who(maintainer):
    """A supplier, from "Name <address>": its name, and the address as its
    contact."""
    match = re.fullmatch(r"(.*?)\s*<([^<>]+)>", maintainer)
    if not match:
        return {"name": maintainer}
    return {"name": match.group(1), "contact": [{"name": match.group(1), "email": match.group(2)}]}


def depends(package):
    """The names of the packages a Debian package depends on, by its
    Depends field (each alternative)."""
    field = subprocess.run(["dpkg-query", "-W", "-f=${Depends}", package], check=True,
                           capture_output=True, text=True).stdout
    return {re.split(r"[\s:(]", alternative.strip())[0] for alternative in re.split(r"[,|]", field)
            if alternative.strip()}


def own_purl(version, path=None):
    """yeshello's own package URL, a file of its release by its path as the
    subpath."""
    return PackageURL(type="generic", name="yeshello", version=version, subpath=path).to_string()


def evidence(component):
    """What the package's copyright file says of the code linked in: its
    copyright statements, and the name and text of each license that is the
    package's own (a LicenseRef), which no list of licenses holds."""
    terms = component["terms"]
    texts = {spdx: text for term in terms for spdx, text in term["texts"].items()
             if spdx.startswith("LicenseRef-")}
    found = {"copyright": [{"text": line} for line in
                           dict.fromkeys(line for term in terms for line in term["copyright"])]}
    if texts:
        found["licenses"] = [{"license": {"name": spdx, "text": {
            "contentType": "text/plain", "content": text}}} for spdx, text in sorted(texts.items())]
    return found


def operating_system():
    """The Debian release the parts come from."""
    release = debian_release()
    system = {"type": "operating-system", "bom-ref": release["distro"],
              "supplier": {"name": "Debian", "url": ["https://www.debian.org/"]},
              "name": release["id"], "version": release["version"] or release["suite"],
              # The suite it was built from, which a freshness check asks.
              "properties": [{"name": "debian:suite", "value": release["suite"]}]}
    # NVD's name for the Debian release, by which scanners know it.
    if release["cpe"]:
        system["cpe"] = release["cpe"]
    return system


def library(c):
    """A Debian package linked in: the files of it that were, with their
    hashes, and what its copyright file says of them."""
    return {
        "type": "library", "bom-ref": purl(c), "supplier": who(c["maintainer"]),
        "name": c["package"], "version": c["version"], "purl": purl(c),
        "licenses": [{"expression": c["license"]}],
        "properties": [
            {"name": "debian:source", "value": f"{c['source']} {c['source_version']}"},
            {"name": "linked-files", "value": " ".join(c["files"])},
        ],
        "components": [{"type": "file", "bom-ref": f"{purl(c)}#{path}", "name": path,
                        "hashes": [{"alg": "SHA-256", "content": sha256(path)}],
                        "licenses": [{"expression": c["license"]}]}
                       for path in c["files"]],
        "evidence": evidence(c),
    }


def sbom(options):
    """One CycloneDX document for the release: the program, each shipped
    binary, what each is made of, and the system those parts come from."""
    inventory, facts = load(options), options.facts
    timestamp = datetime.datetime.fromtimestamp(int(facts["epoch"]), datetime.timezone.utc)
    # The publisher supplies the program; its authors hold the copyright.
    version, url = facts["release_version"], facts.get("url")
    supplier = who(facts["maintainer"])
    if url:
        supplier["url"] = [url]
    authors = [{"name": facts["authors"]}]
    system = operating_system()
    binaries, libraries, dependencies, depended = [], {}, [], {}
    for pair in options.binary:
        platform, shipped_as, path = pair.split("=", 2)
        ref = f"yeshello-{platform}"
        binaries.append({
            "type": "application", "bom-ref": ref, "supplier": supplier,
            "name": os.path.basename(path), "version": version,
            "purl": own_purl(version, shipped_as),
            "description": f"yeshello for {platform}",
            "hashes": [{"alg": "SHA-256", "content": sha256(path)}],
            "licenses": [{"license": {"id": "MIT"}}],
        })
        # Each package's files that were linked in, with their hashes; and
        # which of the others linked in it depends on, by its Depends.
        here = {c["package"]: purl(c) for c in inventory[platform]}
        for c in inventory[platform]:
            libraries[purl(c)] = library(c)
            depended.setdefault(purl(c), set()).update(
                here[name] for name in depends(c["package"]) if name in here)
        files = []
        for f in load(options, "own")[platform]:
            files.append(f"file:{f['file']}")
            libraries[files[-1]] = {
                "type": "file", "bom-ref": files[-1], "name": f["file"],
                "purl": own_purl(version, f["file"]),
                "licenses": [{"expression": f["license"]}],
                "copyright": "; ".join(f["copyright"]),
            }
        dependencies.append({"ref": ref,
                             "dependsOn": sorted([purl(c) for c in inventory[platform]] + files)})
    # The system's packages belong to it, as scanners that match by
    # distribution read it.
    dependencies += [{"ref": system["bom-ref"],
                      "dependsOn": sorted(r for r in libraries if r.startswith("pkg:"))}]
    # A package's dependencies among those linked in, where it has any; an
    # empty list would say it depends on nothing, which no one knows.
    dependencies += [{"ref": ref, "dependsOn": sorted(depended[ref])}
                     for ref in sorted(depended) if depended[ref]]
    program = {"type": "application", "bom-ref": "yeshello", "supplier": supplier,
               "author": facts["authors"], "name": "yeshello", "version": version,
               "purl": own_purl(version),
               "licenses": [{"license": {"id": "MIT"}}]}
    if url:
        program["externalReferences"] = [{"type": "website", "url": url}]
    # The Debian package holds the Linux binary.
    deb_name, deb_version, deb_architecture = re.fullmatch(
        r"([^_]+)_([^_]+)_([^_]+)[.]deb", os.path.basename(options.deb)).groups()
    package = {"type": "application", "bom-ref": "yeshello-deb", "supplier": supplier,
               "name": deb_name, "version": deb_version,
               "purl": PackageURL(type="deb", namespace="yeshello", name=deb_name, version=deb_version,
                                  qualifiers={"arch": deb_architecture}).to_string(),
               "hashes": [{"alg": "SHA-256", "content": sha256(options.deb)}],
               "licenses": [{"license": {"id": "MIT"}}]}
    document = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        "version": 1,
        "metadata": {
            "timestamp": timestamp.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "tools": {"components": [{"type": "application", "supplier": supplier,
                                      "name": "yeshello release (inventory.py)",
                                      "version": version}]},
            "authors": authors,
            "supplier": supplier,
            "component": program,
        },
        "components": binaries + [package, system] + [libraries[ref] for ref in sorted(libraries)],
        "dependencies": [{"ref": "yeshello", "dependsOn": [b["bom-ref"] for b in binaries]},
                         {"ref": "yeshello-deb", "dependsOn": ["yeshello-linux"]}]
                        + dependencies,
        # What is linked into each binary is all there is (its link map
        # says); what the packages linked in depend on beyond each other is
        # not known here.
        "compositions": [
            {"aggregate": "complete",
             "assemblies": ["yeshello", "yeshello-deb"] + [b["bom-ref"] for b in binaries],
             "dependencies": ["yeshello", "yeshello-deb"] + [b["bom-ref"] for b in binaries]},
            {"aggregate": "unknown", "dependencies": sorted(r for r in libraries
                                                            if r.startswith("pkg:"))},
        ],
    }
    # The serial number names this content: the same release, the same number.
    content = json.dumps(document, sort_keys=True).encode()
    serial = uuid.UUID(bytes=hashlib.sha256(content).digest()[:16], version=5)
    document = {"bomFormat": "CycloneDX", "specVersion": "1.5",
                "serialNumber": f"urn:uuid:{serial}", **document}
    write(options.out, json.dumps(document, indent=2) + "\n")
