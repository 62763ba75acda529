# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""A release's CycloneDX SBOM, checked offline with Debian's own libraries:
against CycloneDX's JSON schema (python3-cyclonedx-lib ships it), and for
what the schema leaves out: package URLs in ECMA-427's canonical form that
read back as Debian spells each package (python3-packageurl), SPDX
expressions (python3-license-expression), unique bom-refs, dependencies
that name known refs, the SHA-256 of each shipped binary, each Debian
package's version as installed here, and what scanners match Debian's
advisories by."""

import hashlib
import json
import re
import subprocess

from cyclonedx.schema import SchemaVersion
from cyclonedx.validation.json import JsonStrictValidator
from license_expression import ExpressionError, get_spdx_licensing
from packageurl import PackageURL

# ECMA-427's canonical form: nothing but A-Z a-z 0-9 . - _ ~ and
# percent-encodings, with : / @ ? = & # as separators.
CANONICAL = re.compile(r"pkg:[a-z]+/(?:[A-Za-z0-9._~:/@?=&#-]|%[0-9A-F]{2})+")
# Some licenses each package (by its source's or its own name) gives what is
# linked: MinGW-w64's gdtoa by its folder, which only the debugging
# information's paths match; libstdc++'s demangler by libiberty's file.
DERIVED = {"glibc": ["LGPL-2.1-or-later"], "mingw-w64": ["ZPL-2.1", "LicenseRef-mingw-w64-Lucent"],
           r"libstdc\+\+-\d+-dev|g\+\+-mingw-w64-x86-64-\w+": ["GPL-2.0-or-later WITH GCC-exception-2.0"]}
LICENSING = get_spdx_licensing()


def sha256(path):
    with open(path, "rb") as data:
        return hashlib.sha256(data.read()).hexdigest()


def spdx_faults(name, expression):
    """An SPDX expression of known identifiers, or LicenseRef-s."""
    try:
        parsed = LICENSING.parse(expression, validate=False)
    except ExpressionError as error:
        return [f"{name}: {expression} is not an SPDX expression: {error}"]
    unknown = [key for key in LICENSING.unknown_license_keys(parsed)
               if not key.startswith("LicenseRef-")]
    return [f"{name}: {expression} names {', '.join(unknown)}, not SPDX identifiers"] if unknown else []


def structure_faults(bom, components):
    """Refs, dependencies, identifiers and compositions."""
    faults = []
    refs = [c["bom-ref"] for c in components]
    faults += [f"bom-ref {ref} is not unique" for ref in set(refs) if refs.count(ref) > 1]
    for dependency in bom["dependencies"]:
        faults += [f"dependency names unknown ref {ref}"
                   for ref in [dependency["ref"], *dependency.get("dependsOn", [])] if ref not in refs]
        if dependency.get("dependsOn") == []:
            faults.append(f"{dependency['ref']} is said to depend on nothing")
    faults += [f"{c['name']} has no purl or CPE" for c in components
               if not c.get("purl") and not c.get("cpe")]
    if not any(c.get("aggregate") == "complete" for c in bom.get("compositions", [])):
        faults.append("no composition says what is complete")
    return faults


def library_faults(component, system):
    """A Debian package: its purl, supplier, linked files, version here,
    source, licenses and copyright."""
    name = component["name"]
    try:
        purl = PackageURL.from_string(component["purl"])
    except ValueError as error:
        return [f"{name}: bad purl {component['purl']}: {error}"]
    faults = []
    if (purl.type, purl.name, purl.version) != ("deb", name, component["version"]):
        faults.append(f"{name}: purl {component['purl']} does not name it")
    supplier = component.get("supplier", {})
    if not (supplier.get("contact") or [{}])[0].get("email") or re.search("[<>]", supplier.get("name", "")):
        faults.append(f"{name}: its supplier is {supplier}, not a name and a contact")
    properties = {p["name"]: p["value"] for p in component.get("properties", [])}
    listed = {f["name"]: h["content"] for f in component.get("components", [])
              for h in f.get("hashes", []) if h["alg"] == "SHA-256"}
    for path in properties["linked-files"].split(" "):
        if listed.get(path) != sha256(path):
            faults.append(f"{name}: {path} has SHA-256 {listed.get(path)}, but is {sha256(path)}")
    installed = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name],
                               capture_output=True, text=True).stdout
    if installed != component["version"]:
        faults.append(f"{name}: version {component['version']}, installed {installed}")
    source, version = properties["debian:source"].split(" ")
    qualifiers = purl.qualifiers or {}
    if qualifiers.get("upstream") != f"{source}@{version}":
        faults.append(f"{name}: purl {component['purl']} has no upstream={source}@{version}")
    if qualifiers.get("distro") != system["distro"]:
        faults.append(f"{name}: purl {component['purl']} has no distro={system['distro']}")
    expression = " ".join(l["expression"] for l in component["licenses"])
    ids = re.split(r"[ ()]+", expression)
    texts = component.get("evidence", {}).get("licenses", [])
    for licence in (i for i in ids if i.startswith("LicenseRef-")):
        if not any(t["license"].get("name") == licence and
                   t["license"].get("text", {}).get("content", "").strip() for t in texts):
            faults.append(f"{name}: {licence} has no text")
    if not component.get("evidence", {}).get("copyright"):
        faults.append(f"{name}: no copyright")
    faults += [f"{name}: {expression} lacks {i}" for key, wanted in DERIVED.items()
               if re.fullmatch(key, source) or re.fullmatch(key, name) for i in wanted
               if i not in ids and i not in expression]
    return faults


def check(path, binaries, system, rows):
    """The faults of the SBOM at path: binaries {name: path of the shipped
    file}, system the Debian release as the release's inventory.py reads
    it, rows [{purl, name, version, qualifiers}] of package URLs the SBOM
    may not hold (an epoch, a ~) that must read back as they were made."""
    with open(path, encoding="utf-8") as data:
        text = data.read()
    bom = json.loads(text)
    faults = []
    error = JsonStrictValidator(SchemaVersion.V1_5).validate_str(text)
    if error is not None:
        faults.append(f"not valid CycloneDX 1.5: {error}")
    components = [bom["metadata"]["component"], *bom["components"]]
    faults += structure_faults(bom, components)
    # Every part carries its license, a library's files the library's; the
    # operating system as a whole has none.
    nested = [*components, *(f for c in components for f in c.get("components", []))]
    faults += [f"{c['name']} ({c['type']}) carries no license" for c in nested
               if c["type"] != "operating-system" and not c.get("licenses")]
    for component in components:
        for licence in component.get("licenses", []):
            faults += spdx_faults(component["name"],
                                  licence.get("expression") or licence.get("license", {}).get("id"))
    libraries = [c for c in bom["components"] if c["type"] == "library"]
    for component in libraries:
        faults += library_faults(component, system)
    # Who made it and with what, the program's supplier and identifier, and
    # the system the Debian packages belong to, supplied by Debian, by its
    # CPE, owning every one of them.
    meta, program = bom["metadata"], bom["metadata"]["component"]
    if not meta.get("authors"):
        faults.append("metadata names no authors")
    if not meta.get("tools", {}).get("components"):
        faults.append("metadata names no tools")
    if program.get("purl") != f"pkg:generic/yeshello@{program['version']}":
        faults.append(f"the program's purl is {program.get('purl')}")
    if not program.get("supplier", {}).get("name"):
        faults.append("the program has no supplier")
    systems = [c for c in bom["components"] if c["type"] == "operating-system"]
    wanted = (system["id"], system["version"] or system["suite"], "Debian", system["cpe"])
    if [(s["name"], s["version"], s.get("supplier", {}).get("name"), s.get("cpe")) for s in systems] != [wanted]:
        faults.append(f"the operating-system component is {systems}, not {wanted}")
    owned = next((d.get("dependsOn", []) for d in bom["dependencies"]
                  if systems and d["ref"] == systems[0]["bom-ref"]), [])
    if sorted(owned) != sorted(c["bom-ref"] for c in libraries):
        faults.append(f"the operating system's dependencies are {owned}, not its packages")
    for name, binary in binaries.items():
        listed = next((h["content"] for c in bom["components"] if c["bom-ref"] == f"yeshello-{name}"
                       for h in c.get("hashes", []) if h["alg"] == "SHA-256"), None)
        if listed != sha256(binary):
            faults.append(f"{name}: SHA-256 {listed}, but {binary} is {sha256(binary)}")
    for purl in [c["purl"] for c in components if c.get("purl")] + [r["purl"] for r in rows]:
        if not CANONICAL.fullmatch(purl):
            faults.append(f"{purl} is not in canonical form")
    for row in rows:
        back = PackageURL.from_string(row["purl"])
        got = {"name": back.name, "version": back.version, "qualifiers": dict(back.qualifiers or {})}
        if got != {key: row[key] for key in ("name", "version", "qualifiers")}:
            faults.append(f"{row['purl']} reads back as {got}, not {row}")
    return [f"{path}: {fault}" for fault in faults]
