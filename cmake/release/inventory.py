#!/usr/bin/env python3
"""What went into a release, and what it owes to whom.

    inventory.py link --map NAME=MAP... --out inventory.json
    inventory.py notices --inventory J --binary NAME --shipped-as PATH --commit C --out FILE
    inventory.py copyright --inventory J --binary NAME --authors A --license LICENSE --out FILE
    inventory.py built-using --inventory J --binary NAME
    inventory.py sbom --inventory J --binary NAME=FILE... --version V --epoch E --out FILE
    inventory.py buildinfo --inventory J --tool PATH... --version V --commit C --epoch E --out FILE

`link` reads each binary's link map and keeps the inputs that gave it bytes,
and finds for each the Debian package it came from, that package's version,
source package and maintainer, and its license: the one thing here that is
kept by hand, in LICENSES, by source package. Everything else reads the
inventory it writes, so the notices, the Debian copyright file, the SBOM and
the build record always agree with the link.
"""

import argparse
import datetime
import hashlib
import json
import os
import re
import subprocess
import sys
import urllib.parse
import uuid

# Debian source package: its licenses, each an SPDX identifier with the text
# that Debian keeps of it in /usr/share/common-licenses, if it keeps one. A
# source package that is missing here stops the release: its license must be
# looked at first.
LICENSES = {
    "glibc": [("LGPL-2.1-or-later", "LGPL-2.1"), ("BSD-3-Clause", None)],
    "gcc-12": [("GPL-3.0-or-later WITH GCC-exception-3.1", "GPL-3")],
    "gcc-mingw-w64": [("GPL-3.0-or-later WITH GCC-exception-3.1", "GPL-3")],
    # The runtime is ZPL-2.1; gdtoa, which printf and strtod use, carries
    # the notices of Lucent and David M. Gay; some parts are public domain.
    "mingw-w64": [("ZPL-2.1", None), ("LicenseRef-Lucent", None),
                  ("LicenseRef-David-M-Gay", None), ("LicenseRef-public-domain", None)],
}


def expression(source):
    return " AND ".join(spdx for spdx, text in LICENSES[source])


# Input sections that are not code or data the program carries.
NOT_CONTENT = re.compile(r"\.comment|\.note\.GNU-stack|\.debug.*|\.gnu_debuglink")


def dpkg_query(package, fields):
    """The package's fields, from dpkg-query."""
    form = "\\t".join(f"${{{field}}}" for field in fields)
    done = subprocess.run(["dpkg-query", "-W", f"-f={form}", package],
                          check=True, capture_output=True, text=True)
    return dict(zip(fields, done.stdout.split("\t")))


def owner(path):
    """The Debian package that holds path."""
    paths = [os.path.normpath(path), os.path.realpath(path)]
    # Debian 12 merges /bin into /usr/bin, but dpkg knows some files by /bin.
    paths += [re.sub(r"^/usr/(s?bin|lib)/", r"/\1/", p) for p in paths]
    for candidate in dict.fromkeys(paths):
        done = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        if done.returncode == 0:
            return done.stdout.split(":")[0].split(",")[0].strip()
    return None


def link_inputs(map_file):
    """The files (archives, objects) that gave bytes to the output of a link."""
    with open(map_file, encoding="utf-8", errors="replace") as text:
        whole = text.read()
    memory_map = whole[whole.index("\nLinker script and memory map\n"):]
    sizes = {}
    for section, size, where in re.findall(
            r"^ (\S+)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+\.(?:o|obj)|\S+\.a\(\S+\))$",
            memory_map, re.M):
        if section and NOT_CONTENT.fullmatch(section):
            continue
        archive = re.sub(r"\(.*\)$", "", where)
        sizes[archive] = sizes.get(archive, 0) + int(size, 16)
    return sorted(path for path, size in sizes.items() if size > 0)


def link(options):
    inventory = {}
    for pair in options.map:
        name, map_file = pair.split("=", 1)
        packages = {}
        for path in link_inputs(map_file):
            if not os.path.isabs(path):
                continue  # this project's own objects, in the build tree
            package = owner(path)
            if package is None:
                sys.exit(f"{path}, linked into {name}, belongs to no Debian package")
            packages.setdefault(package, []).append(os.path.normpath(path))
        components = []
        for package, files in sorted(packages.items()):
            fields = dpkg_query(package, ["Package", "Version", "Architecture", "source:Package",
                                          "source:Version", "Maintainer"])
            source = fields["source:Package"]
            if source not in LICENSES:
                sys.exit(f"{package} (source {source}) is linked into {name}, and its license "
                         f"is not known: add it to LICENSES in {__file__}")
            components.append({
                "package": package,
                "version": fields["Version"],
                "architecture": fields["Architecture"],
                "source": source,
                "source_version": fields["source:Version"],
                "maintainer": fields["Maintainer"],
                "license": expression(source),
                "license_texts": [text for spdx, text in LICENSES[source] if text],
                "copyright": os.path.realpath(f"/usr/share/doc/{package}/copyright"),
                "files": files,
            })
        inventory[name] = components
    write(options.out, json.dumps(inventory, indent=2, sort_keys=True) + "\n")


def load(options):
    with open(options.inventory, encoding="utf-8") as text:
        return json.load(text)


def write(path, text):
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write(text)


def read(path):
    with open(path, encoding="utf-8") as text:
        return text.read()


def distro():
    """Debian's ID and release, as in /etc/os-release: ("debian", "12")."""
    fields = dict(re.findall(r'^(\w+)="?([^"\n]*)"?$', read("/etc/os-release"), re.M))
    return fields.get("ID", "debian"), fields.get("VERSION_ID", "")


def sources(components):
    """The Debian source packages of the components, once each, in order."""
    return list(dict.fromkeys((c["source"], c["source_version"]) for c in components))


def notices(options):
    components = load(options)[options.binary]
    lines = [
        f"Third-party software in {options.shipped_as}",
        "",
        f"yeshello itself is under the MIT license (LICENSE). {options.shipped_as} is linked",
        "statically, so it also carries code from these packages of Debian "
        f"{distro()[1]}:",
        "",
    ]
    for c in components:
        lines += [f"  {c['package']} {c['version']} (source package {c['source']} "
                  f"{c['source_version']})",
                  f"      {', '.join(os.path.basename(f) for f in c['files'])}",
                  f"      license: {c['license']}"]
    for source, version in sources(components):
        if "LGPL" in expression(source):
            lines += [
                "", f"{source}: source and relinking", "",
                f"{source} is used here under the GNU Lesser General Public License (its",
                "text is below). Its corresponding source is Debian's source package",
                f"{source} {version}, from",
                f"    https://snapshot.debian.org/package/{source}/{version}/",
                f"or, on Debian with source archives enabled, `apt-get source {source}={version}`.",
                f"To relink {options.shipped_as} with a modified {source}, take yeshello's complete",
                f"source at commit {options.commit} and build it as the release does",
                "(`cmake --preset dist-linux && cmake --build --preset dist-linux`), with the",
                "modified library found first by the linker (for example through",
                "CMAKE_EXE_LINKER_FLAGS=-L<folder>).",
            ]
        if "GCC-exception" in expression(source):
            lines += [
                "", f"{source}: the GCC Runtime Library Exception", "",
                "The GCC runtime libraries (libstdc++, libgcc) are under the GNU General",
                "Public License version 3 or later with the GCC Runtime Library Exception,",
                "version 3.1 (both texts are below). yeshello is compiled by GCC, an Eligible",
                "Compilation Process, so the Exception allows it to be conveyed under its",
                "own terms.",
            ]
    lines += ["", "The copyright and license notices of those packages, as Debian ships them,",
              "and the texts of the licenses they refer to, follow.", ""]
    text = "\n".join(lines) + "\n"
    for path in dict.fromkeys(c["copyright"] for c in components):
        text += banner(path) + read(path)
    for name in dict.fromkeys(t for c in components for t in c["license_texts"]):
        text += banner(f"/usr/share/common-licenses/{name}") + read(
            f"/usr/share/common-licenses/{name}")
    write(options.out, text)


def banner(title):
    rule = "=" * 76
    return f"\n{rule}\n{title}\n{rule}\n\n"


def built_using(options):
    components = load(options)[options.binary]
    print(", ".join(f"{source} (= {version})" for source, version in sources(components)), end="")


def copyright_file(options):
    """The Debian package's machine-readable copyright file."""
    components = load(options)[options.binary]
    license_text = read(options.license)
    holder = re.search(r"^Copyright \(c\) (.*)$", license_text, re.M).group(1)
    mit = license_text[license_text.index("Permission is hereby granted"):]
    linked = sources(components)
    texts = {dep5_name(spdx): text for source, _ in linked for spdx, text in LICENSES[source]}
    notices_file = "/usr/share/doc/yeshello/THIRD-PARTY-NOTICES.gz"
    paragraphs = [
        ["Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
         "Upstream-Name: yeshello",
         f"Upstream-Contact: {options.maintainer}"],
        ["Files: *", f"Copyright: {holder}", "License: Expat"],
        ["Files: usr/bin/yeshello", f"Copyright: {holder}"]
        + [f" the authors of {source} {version}, as listed in its copyright file"
           for source, version in linked]
        + [f"License: {' and '.join(['Expat', *texts])}",
           "Comment: usr/bin/yeshello is linked statically with code from these Debian",
           " packages: " + ", ".join(f"{c['package']} {c['version']}" for c in components) + ".",
           f" Their copyright files, with every notice they carry, are in {notices_file}."],
        ["License: Expat"] + [f" {line}" if line else " ." for line in mit.rstrip("\n").split("\n")],
    ]
    for name, text in texts.items():
        paragraphs.append([f"License: {name}", (
            f" On Debian systems, the complete text of the {text_name(text)} can be found"
            f" in `/usr/share/common-licenses/{text}'." if text else
            f" The notices under this license are reproduced in {notices_file}.")])
    write(options.out, "\n\n".join("\n".join(p) for p in paragraphs) + "\n")


def dep5_name(spdx):
    """One SPDX license in the words of Debian's copyright format."""
    name = re.sub(r"-(\d+)(\.0)?-or-later", r"-\1+", spdx).replace("-or-later", "+")
    name = name.replace(" WITH GCC-exception-3.1", " with GCC-exception-3.1 exception")
    return name.replace("BSD-3-Clause", "BSD-3-clause")


def text_name(common_license):
    return {"LGPL-2.1": "GNU Lesser General Public License version 2.1",
            "GPL-3": "GNU General Public License version 3"}.get(common_license, common_license)


def purl(component):
    name, release = distro()
    return (f"pkg:deb/{name}/{component['package']}@{urllib.parse.quote(component['version'], safe='')}"
            f"?arch={component['architecture']}&distro={name}-{release}")


def sha256(path):
    with open(path, "rb") as data:
        return hashlib.sha256(data.read()).hexdigest()


def sbom(options):
    """One CycloneDX document for the release: each shipped binary, and what
    each is made of."""
    inventory = load(options)
    timestamp = datetime.datetime.fromtimestamp(int(options.epoch), datetime.timezone.utc)
    binaries, libraries, dependencies = [], {}, []
    for pair in options.binary:
        name, path = pair.split("=", 1)
        ref = f"yeshello-{name}"
        binaries.append({
            "type": "application", "bom-ref": ref, "name": os.path.basename(path),
            "version": options.version,
            "description": f"yeshello for {name}",
            "hashes": [{"alg": "SHA-256", "content": sha256(path)}],
            "licenses": [{"license": {"id": "MIT"}}],
        })
        for c in inventory[name]:
            libraries[purl(c)] = {
                "type": "library", "bom-ref": purl(c), "name": c["package"],
                "version": c["version"], "purl": purl(c),
                "supplier": {"name": c["maintainer"]},
                "licenses": [{"expression": c["license"]}],
                "properties": [
                    {"name": "debian:source", "value": f"{c['source']} {c['source_version']}"},
                    {"name": "linked-files", "value": " ".join(c["files"])},
                ],
            }
        dependencies.append({"ref": ref, "dependsOn": sorted(purl(c) for c in inventory[name])})
    dependencies += [{"ref": ref, "dependsOn": []} for ref in sorted(libraries)]
    document = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        "version": 1,
        "metadata": {
            "timestamp": timestamp.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "component": {"type": "application", "bom-ref": "yeshello", "name": "yeshello",
                          "version": options.version, "licenses": [{"license": {"id": "MIT"}}]},
        },
        "components": binaries + [libraries[ref] for ref in sorted(libraries)],
        "dependencies": [{"ref": "yeshello", "dependsOn": [b["bom-ref"] for b in binaries]}]
                        + dependencies,
    }
    # The serial number names this content: the same release, the same number.
    content = json.dumps(document, sort_keys=True).encode()
    serial = uuid.UUID(bytes=hashlib.sha256(content).digest()[:16], version=5)
    document = {"bomFormat": "CycloneDX", "specVersion": "1.5",
                "serialNumber": f"urn:uuid:{serial}", **document}
    write(options.out, json.dumps(document, indent=2) + "\n")


def buildinfo(options):
    """What built the release, in the spirit of Debian's .buildinfo files."""
    packages = {c["package"] for components in load(options).values() for c in components}
    for tool in options.tool:
        package = owner(os.path.realpath(tool))
        if package is None:
            sys.exit(f"{tool} belongs to no Debian package")
        packages.add(package)
    name, release = distro()
    architecture = subprocess.run(["dpkg", "--print-architecture"], check=True,
                                  capture_output=True, text=True).stdout.strip()
    versions = [f" {p} (= {dpkg_query(p, ['Version'])['Version']})" for p in sorted(packages)]
    write(options.out, "\n".join([
        "Format: 1.0",
        "Source: yeshello",
        f"Version: {options.version}",
        f"Git-Commit: {options.commit}",
        f"Source-Date-Epoch: {options.epoch}",
        f"Build-Origin: {name} {release}",
        f"Build-Architecture: {architecture}",
        "Installed-Build-Depends:",
        ",\n".join(versions),
    ]) + "\n")


# Each action: what it runs, its options (those ending in "..." may be given
# more than once).
ACTIONS = {
    "link": (link, ["--map...", "--out"]),
    "notices": (notices, ["--inventory", "--binary", "--shipped-as", "--commit", "--out"]),
    "copyright": (copyright_file, ["--inventory", "--binary", "--maintainer", "--license", "--out"]),
    "built-using": (built_using, ["--inventory", "--binary"]),
    "sbom": (sbom, ["--inventory", "--binary...", "--version", "--epoch", "--out"]),
    "buildinfo": (buildinfo, ["--inventory", "--tool...", "--version", "--commit", "--epoch",
                              "--out"]),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="action", required=True)
    for name, (run, arguments) in ACTIONS.items():
        step = sub.add_parser(name)
        for argument in arguments:
            if argument.endswith("..."):
                step.add_argument(argument[:-3], action="append", required=True)
            else:
                step.add_argument(argument, required=True)
        step.set_defaults(run=run)
    options = parser.parse_args()
    options.run(options)


if __name__ == "__main__":
    main()
