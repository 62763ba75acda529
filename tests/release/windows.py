# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""The Windows files: text as Windows tools read it, and the installer, by
Windows Installer's rules and installed, repaired, upgraded and removed under
Wine."""

import collections
import glob
import json
import os
import re
import shutil
import subprocess
import tarfile
import zipfile

from common import SOURCE, WINDOWS_OUTPUT, digest, run


def windows_text_faults(name, data, crlf, bom):
    faults = []
    if data.startswith(b"\xef\xbb\xbf") != bom:
        faults.append(f"{name} {'lacks' if bom else 'has'} a UTF-8 byte order mark")
    lone = data.count(b"\n") - data.count(b"\r\n")
    if crlf and (lone or not data.endswith(b"\r\n")):
        faults.append(f"{name} has {lone} lines that end in LF alone")
    if not crlf and b"\r" in data:
        faults.append(f"{name} has CR in it")
    return faults


def check_windows_text(release):
    """The text files beside the program in each archive (contents.cmake's
    files at the top of its folder, but the program): CR LF in the zip and
    the MSI, the notices with a byte order mark; LF in the tarball."""
    faults = []
    windows_text = [(name, True, name == release.facts["windows_notices"])
                    for name in release.facts["windows_files"] if not name.endswith(".exe")]
    linux_text = [(name, False, False) for name in release.facts["linux_files"] if "/" not in name]
    folder = release.facts["windows_folder"]
    with zipfile.ZipFile(release.path(release.facts["windows_archive"])) as archive:
        for name, crlf, bom in windows_text:
            faults += windows_text_faults(f"the zip's {name}", archive.read(f"{folder}/{name}"),
                                          crlf, bom)
    folder = release.facts["linux_folder"]
    with tarfile.open(release.path(release.facts["linux_archive"])) as archive:
        for name, crlf, bom in linux_text:
            faults += windows_text_faults(f"the tarball's {name}",
                                          archive.extractfile(f"{folder}/{name}").read(), crlf, bom)
    unpacked = os.path.join(release.work, "msi")
    run(release.options.msiextract, "-C", unpacked, release.path(release.facts["msi"]))
    for name, crlf, bom in windows_text:
        [path] = glob.glob(os.path.join(unpacked, "**", name), recursive=True)
        with open(path, "rb") as data:
            faults += windows_text_faults(f"the MSI's {name}", data.read(), crlf, bom)
    return faults


def msi_table(release, msi, table):
    """A table of an MSI as rows, each {column: value}; none if it has no
    such table."""
    done = subprocess.run([release.options.msiinfo, "export", msi, table], capture_output=True,
                          text=True)
    if done.returncode != 0:
        return []
    lines = done.stdout.splitlines()
    return [dict(zip(lines[0].split("\t"), line.split("\t"))) for line in lines[3:]]


def build_msi(release, name, version, url="", readme=None, maintainer=None, release_version=""):
    """An MSI of the zip's files at another version (and, if given, another
    README, web address or maintainer, or a trial's version), made by the
    release's own step. Returns its path."""
    stage = os.path.join(release.work, name, "stage")
    folder = release.facts["windows_folder"]
    with zipfile.ZipFile(release.path(release.facts["windows_archive"])) as archive:
        archive.extractall(os.path.join(release.work, name))
    os.rename(os.path.join(release.work, name, folder), stage)
    if readme is not None:
        with open(os.path.join(stage, "README.md"), "wb") as out:
            out.write(readme)
    msi = os.path.join(release.work, name, f"{name}.msi")
    facts = os.path.join(release.work, name, "facts.json")
    with open(facts, "w", encoding="utf-8") as out:
        json.dump(release.facts | {"version": version, "release_version": release_version or version,
                                   "url": url, "maintainer": maintainer or release.facts["maintainer"],
                                   "published": "ON" if maintainer else "OFF", "epoch": "0"}, out)
    run(release.options.cmake, f"-DFACTS={facts}", f"-DSTAGE={stage}",
        f"-DWORK={release.work}/{name}/work", f"-DOUT={msi}",
        "-P", os.path.join(SOURCE, "cmake", "release", "msi.cmake"))
    return msi


SHORT_NAME = re.compile(r"[\w^$~!#%&{}@'()-]{1,8}(\.[\w^$~!#%&{}@'()-]{1,3})?", re.ASCII)
GUID = re.compile(r"\{[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}\}")
# Folders of a user's profile, which a package for all users keeps out of.
PROFILE_FOLDERS = {"AppDataFolder", "LocalAppDataFolder", "PersonalFolder", "DesktopFolder",
                   "StartMenuFolder", "ProgramMenuFolder", "StartupFolder", "FavoritesFolder",
                   "SendToFolder", "TemplateFolder", "MyPicturesFolder", "NetHoodFolder",
                   "PrintHoodFolder", "RecentFolder"}
SYSTEM_FOLDERS = {"SystemFolder", "System64Folder", "System16Folder", "WindowsFolder"}


def folders_under(tables, wanted):
    """The Directory rows that lie in one of the wanted folders."""
    parents = {row["Directory"]: row["Directory_Parent"] for row in tables["Directory"]}
    found = []
    for folder in parents:
        at = folder
        while at and at not in wanted:
            at = parents.get(at)
        if at:
            found.append(folder)
    return found


def sequence_clashes(tables):
    faults = []
    for table in ("InstallExecuteSequence", "InstallUISequence", "AdminExecuteSequence",
                  "AdminUISequence", "AdvtExecuteSequence"):
        seen = {}
        for row in tables[table]:
            if row["Sequence"] not in ("", "0") and not row["Sequence"].startswith("-"):
                seen.setdefault(row["Sequence"], []).append(row["Action"])
        faults += [f"{table}: {actions} share {number}" for number, actions in seen.items()
                   if len(actions) > 1]
    return faults


def same_version_upgrade(tables):
    """The upgrade row that takes this very version too, so that a rebuilt
    or signed package of it replaces the one installed."""
    version = {r["Property"]: r["Value"] for r in tables["Property"]}["ProductVersion"]
    rows = [r for r in tables["Upgrade"] if r["ActionProperty"] == "WIX_UPGRADE_DETECTED"]
    if len(rows) != 1 or rows[0]["VersionMax"] != version or not int(rows[0]["Attributes"]) & 0x200:
        return [f"the upgrade row does not include version {version}: {rows}"]
    return []


# Windows Installer's validation rules (ICEs) that apply to a package like
# this one, checked on its tables, since wixl runs none: (rule, what it
# holds, the faults). A rule broken on purpose says why, and the check is
# that it is broken in just that way.
MSI_RULES = [
    ("ICE03", "every GUID is upper case", lambda t: [
        f"{table}: {value}" for table in ("Property", "Component", "Upgrade")
        for row in t[table] for value in row.values() if GUID.fullmatch(value) and value != value.upper()]),
    ("ICE03", "a file's long name has an 8.3 short name beside it", lambda t: [
        f"{row['File']}: {row['FileName']}" for row in t["File"]
        if not SHORT_NAME.fullmatch(row["FileName"].split("|")[0])]),
    ("ICE09", "nothing is installed into a system folder", lambda t: [
        f"{folder} lies in a system folder" for folder in folders_under(t, SYSTEM_FOLDERS)]),
    ("ICE18", "every component has a key path", lambda t: [
        f"{row['Component']} has none" for row in t["Component"] if not row["KeyPath"]]),
    ("ICE30", "no two components install a file of the same name into one folder", lambda t: [
        f"{name} in {folder}" for (folder, name), count in collections.Counter(
            (next(c["Directory_"] for c in t["Component"] if c["Component"] == f["Component_"]),
             f["FileName"].split("|")[-1].lower()) for f in t["File"]).items() if count > 1]),
    ("ICE38, ICE43, ICE64, ICE91", "nothing goes into a user's profile", lambda t: [
        f"{folder} lies in a user's profile" for folder in folders_under(t, PROFILE_FOLDERS)]),
    ("ICE57", "no registry of a user (HKCU) in a package for all users", lambda t: [
        f"{row['Registry']} is under HKCU" for row in t["Registry"] if row["Root"] in ("1", "-1")]),
    ("ICE60", "a file with a version has a language", lambda t: [
        f"{row['File']} has version {row['Version']} and no language" for row in t["File"]
        if row["Version"] and not row["Language"]]),
    ("MsiFileHash", "only files without a version are hashed", lambda t: [
        f"{row['File_']} is hashed and has a version" for row in t["MsiFileHash"]
        if any(f["File"] == row["File_"] and f["Version"] for f in t["File"])]),
    ("ICE82", "no two actions of a sequence share its number", sequence_clashes),
    ("LaunchCondition", "an install that is not for all users is refused", lambda t: [] if any(
        row["Description"] == "yeshello installs for all users" and "ALLUSERS = 1" in row["Condition"]
        for row in t["LaunchCondition"]) else [f"no such condition: {t['LaunchCondition']}"]),
]
# ICE61 warns that the Upgrade table takes the product's own version; this
# one does, on purpose: a rebuilt or signed package of the same version
# replaces the one installed.
MSI_RULES_BROKEN = [("ICE61", "the same version is taken as an upgrade", same_version_upgrade)]
MSI_TABLES = ["Property", "Component", "Upgrade", "Directory", "File", "Registry", "MsiFileHash",
              "LaunchCondition", "InstallExecuteSequence", "InstallUISequence",
              "AdminExecuteSequence", "AdminUISequence", "AdvtExecuteSequence"]


def package_code(release, msi):
    summary = run(release.options.msiinfo, "suminfo", msi)
    return re.search(r"^Revision number \(UUID\): (.*)$", summary, re.M).group(1)


def check_msi_tables(release):
    faults = []
    msi = release.path(release.facts["msi"])
    url = "https://example.org/y?a=1&b=2"
    with_url = build_msi(release, "with-url", "0.9.0", url)
    for package, address in ((msi, None), (with_url, url)):
        properties = {r["Property"]: r["Value"] for r in msi_table(release, package, "Property")}
        if properties.get("ARPNOMODIFY") != "1":
            faults.append(f"{package}: ARPNOMODIFY is {properties.get('ARPNOMODIFY')}, not 1")
        for name in ("ARPURLINFOABOUT", "ARPHELPLINK"):
            if properties.get(name) != address:
                faults.append(f"{package}: {name} is {properties.get(name)}, not {address}")
    # Windows Installer takes two packages of one package code for one
    # database: any other byte, as another publisher's, is another code; the
    # same settings give the same bytes.
    again = build_msi(release, "with-url-again", "0.9.0", url)
    other = build_msi(release, "other-publisher", "0.9.0", url, maintainer="B. Other <b@example.org>")
    if digest(again, "sha256") != digest(with_url, "sha256"):
        faults.append(f"{with_url} and {again}, of the same settings, differ")
    codes = [package_code(release, package) for package in (with_url, other)]
    if not GUID.fullmatch(codes[0]) or codes[0] == codes[1]:
        faults.append(f"the MSIs of two publishers share the package code {codes[0]}")
    # Nor are they one product: each its own product and upgrade codes, and
    # its publisher the summary's author.
    for code in ("ProductCode", "UpgradeCode"):
        values = [{r["Property"]: r["Value"] for r in msi_table(release, package, "Property")}[code]
                  for package in (with_url, other)]
        if values[0] == values[1]:
            faults.append(f"the MSIs of two publishers share the {code} {values[0]}")
    author = re.search(r"^Author: (.*)$", run(release.options.msiinfo, "suminfo", other), re.M)
    if not author or author.group(1) != "B. Other":
        faults.append(f"{other}: the summary's author is {author and author.group(1)}, not B. Other")
    tables = {table: msi_table(release, msi, table) for table in MSI_TABLES}
    exe = [row for row in tables["File"] if row["FileName"].endswith("yeshello.exe")]
    version = f"{release.facts['version']}.0"
    if [(row["Version"], row["Language"]) for row in exe] != [(version, "1033")]:
        faults.append(f"the File table gives yeshello.exe {exe}, not version {version}, "
                      "language 1033")
    for rule, what, broken in MSI_RULES + MSI_RULES_BROKEN:
        faults += [f"{rule} ({what}): {fault}" for fault in broken(tables)]
    return faults


class Wine:
    """A new Wine prefix, for one scenario, with its server stopped at the
    end whatever happens."""
    ENVIRONMENT_KEY = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment"
    UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"

    def __init__(self, release, name):
        self.release = release
        self.prefix = os.path.join(release.work, name)
        self.env = {**os.environ, "WINEPREFIX": self.prefix, "WINEDEBUG": "-all",
                    "LC_ALL": "C.UTF-8"}

    def __enter__(self):
        shutil.rmtree(self.prefix, ignore_errors=True)
        if not self.release.options.wine_prefix:
            self.run("wineboot", "-i", check=True)
        else:
            self.copy_prefix()
        self.original_path, self.removed = self.system_path(), False
        return self

    def copy_prefix(self):
        # A copy of the tests' prefix: seconds sooner than a new one, and
        # its hundreds of megabytes of DLLs, which nothing here writes,
        # shared by hard links. The registry's files at its top are copied
        # whole, since each scenario writes its own.
        run("cp", "-al", self.release.options.wine_prefix, self.prefix)
        for entry in os.scandir(self.prefix):
            if entry.is_file(follow_symlinks=False):
                shutil.copy2(entry.path, entry.path + ".copy")
                os.replace(entry.path + ".copy", entry.path)

    def __exit__(self, *exception):
        subprocess.run([self.release.options.wineserver, "-k"], env=self.env)
        # Hundreds of megabytes each, and of no use once the scenario ends.
        shutil.rmtree(self.prefix, ignore_errors=True)

    def run(self, *arguments, check=False, debug="-all"):
        done = subprocess.run([self.release.options.wine, *arguments],
                              env={**self.env, "WINEDEBUG": debug}, capture_output=True)
        if check and done.returncode != 0:
            raise RuntimeError(f"wine {' '.join(arguments)} failed: {done.stderr!r}")
        return done

    def msiexec(self, action, msi, *properties, debug="-all"):
        """Runs msiexec quietly as a user types it at a prompt, properties
        and all (INSTALLDIR="C:\\a b\\"), from a batch file: Wine 10's
        msiexec takes an argument that Wine quoted whole ("NAME=a b") for
        unbalanced quotes, and cmd reads a batch file in the OEM code page."""
        line = " ".join(["msiexec", action, f'"Z:{os.path.abspath(msi)}"'.replace("/", "\\"),
                         *properties, "/qn"])
        with open(os.path.join(self.prefix, "drive_c", "msiexec.bat"), "w", encoding="cp437",
                  newline="\r\n") as batch:
            batch.write(f"@{line}\n")
        installed = self.product_codes()
        done = self.run("cmd", "/c", "C:\\msiexec.bat", debug=debug)
        self.removed |= bool(installed - self.product_codes())
        return done

    def unix(self, path):
        """Where a C:\\ path lies in the prefix."""
        return os.path.join(self.prefix, "drive_c", *path[3:].rstrip("\\").split("\\"))

    def query(self, key, *arguments):
        # Wine writes to a pipe in the OEM code page of its locale (C.UTF-8).
        return self.run("reg", "query", key, *arguments).stdout.decode("cp437")

    def system_path(self):
        """The system PATH's entries, as the registry holds them, each
        without a final backslash."""
        found = re.search(r"REG_EXPAND_SZ\s+(.*)", self.query(self.ENVIRONMENT_KEY, "/v", "PATH"))
        return [entry.strip().rstrip("\\") for entry in found.group(1).split(";")] if found else []

    def path_faults(self, folder=None):
        """How the system PATH differs from the prefix's own with folder, where
        yeshello is installed, appended once. Wine's msiexec takes an appended
        entry out with the separator after it, never the one before, so once a
        product was removed (uninstalled or upgraded) one empty entry may
        stand where the prefix's PATH ended: that much is Wine's."""
        now, added = self.system_path(), [folder.rstrip("\\")] if folder else []
        if now == self.original_path + added or (
                self.removed and now == self.original_path + [""] + added):
            return []
        return [f"the system PATH is {';'.join(now)}, "
                f"not {';'.join(self.original_path + added)}"]

    def product_codes(self):
        """The product codes of what Add/Remove Programs lists."""
        return set(re.findall(r"\\Uninstall\\(\{[0-9A-F-]+\})", self.query(self.UNINSTALL_KEY)))

    def products(self):
        """The versions Add/Remove Programs lists."""
        return re.findall(r"DisplayVersion\s+REG_SZ\s+(\S+)", self.query(self.UNINSTALL_KEY, "/s"))

    def runs_from_path(self):
        """Whether a new cmd finds yeshello on the system PATH and it writes
        its lines (cmd prints nothing for a program it cannot find, and
        exits 0). Wine 10's msiexec still leaves an empty entry behind when
        it takes one out (after an upgrade, say), and its cmd, as Windows',
        skips it."""
        done = self.run("cmd", "/c", "cd /d C:\\ && yeshello")
        return (done.returncode, done.stdout) == (0, WINDOWS_OUTPUT)


PROGRAM_FILES = "C:\\Program Files\\yeshello"
CHOSEN = "C:\\Tools\\yes h\u00e4llo"


def installed_faults(wine, folder, version):
    """What must hold while version is installed in folder."""
    faults = []
    for name in wine.release.facts["windows_files"]:
        if not os.path.exists(os.path.join(wine.unix(folder), name)):
            faults.append(f"{folder}\\{name} is not installed")
    if folder != PROGRAM_FILES and os.path.exists(wine.unix(PROGRAM_FILES)):
        faults.append(f"{PROGRAM_FILES} is there too")
    faults += wine.path_faults(folder)
    if not wine.runs_from_path():
        faults.append("a new cmd does not run yeshello from PATH")
    if wine.products() != [version]:
        faults.append(f"Add/Remove Programs lists {wine.products()}, not {version}")
    return faults


def removed_faults(wine, folder):
    faults = []
    left = [name for name in wine.release.facts["windows_files"]
            if os.path.exists(os.path.join(wine.unix(folder), name))]
    if left:
        faults.append(f"uninstalling leaves {left} in {folder}")
    faults += [f"uninstalled: {fault}" for fault in wine.path_faults()]
    if wine.products():
        faults.append(f"uninstalling leaves {wine.products()} in Add/Remove Programs")
    return faults


def check_msi_install(release):
    msi = release.path(release.facts["msi"])
    version = release.facts["version"]
    with Wine(release, "default") as wine:
        # An install for one user is refused by the package's launch
        # condition, and changes nothing. Wine 10 shows no launch
        # condition's message in a quiet install, nor logs it: its trace
        # names the action that refused.
        done = wine.msiexec("/i", msi, 'ALLUSERS=""', debug="+msi")
        faults = []
        if done.returncode == 0 or b'action L"LaunchConditions" returned 1603' not in done.stderr:
            faults.append(f'ALLUSERS="" was not refused by the launch condition ({done.returncode})')
        left = [what for what, there in (
            (PROGRAM_FILES, os.path.exists(wine.unix(PROGRAM_FILES))),
            ("an Add/Remove entry", wine.products()),
            ("a PATH entry", wine.path_faults()),
            ("HKLM\\Software\\yeshello", "InstallDir" in wine.query("HKLM\\Software\\yeshello")))
            if there]
        if left:
            faults.append(f"the refused install for one user left {left}")
        if wine.msiexec("/i", msi).returncode:
            return faults + ["msiexec /i failed"]
        faults += installed_faults(wine, PROGRAM_FILES, version)
        entry = wine.query(Wine.UNINSTALL_KEY, "/s")
        for value in ("DisplayName +REG_SZ +yeshello", f"DisplayVersion +REG_SZ +{version}",
                      f"Publisher +REG_SZ +{re.escape(release.facts['authors'])}",
                      r"InstallLocation +REG_SZ +C:\\Program Files\\yeshello",
                      "NoModify +REG_DWORD +0x1"):
            if not re.search(value, entry):
                faults.append(f"Add/Remove Programs lacks /{value}/:\n{entry}")
        if wine.msiexec("/x", msi).returncode:
            faults.append("msiexec /x failed")
        return faults + removed_faults(wine, PROGRAM_FILES)


def check_msi_custom_folder(release):
    msi = release.path(release.facts["msi"])
    version = release.facts["version"]
    with Wine(release, "custom") as wine:
        if wine.msiexec("/i", msi, f'INSTALLDIR="{CHOSEN}\\"').returncode:
            return ["msiexec /i with INSTALLDIR failed"]
        faults = [f"installed: {f}" for f in installed_faults(wine, CHOSEN, version)]
        # Wine's msiexec has no /fa: this is what it stands for.
        if wine.msiexec("/i", msi, "REINSTALL=ALL", "REINSTALLMODE=amus").returncode:
            faults.append("repairing failed")
        faults += [f"repaired: {f}" for f in installed_faults(wine, CHOSEN, version)]
        if wine.msiexec("/x", msi).returncode:
            faults.append("msiexec /x failed")
        return faults + removed_faults(wine, CHOSEN)


def check_msi_upgrade(release):
    msi = release.path(release.facts["msi"])
    version = release.facts["version"]
    older = build_msi(release, "older", "0.9.0")
    faults = []
    with Wine(release, "upgrade") as wine:
        if wine.msiexec("/i", older).returncode or wine.msiexec("/i", msi).returncode:
            return ["installing 0.9.0, then this version, failed"]
        faults += [f"upgraded: {f}" for f in installed_faults(wine, PROGRAM_FILES, version)]
        if wine.msiexec("/i", older).returncode == 0:
            faults.append("installing 0.9.0 over this version was not refused")
        if wine.products() != [version]:
            faults.append(f"after the refused downgrade, {wine.products()} are installed")
    return faults


def check_msi_upgrade_custom_folder(release):
    msi = release.path(release.facts["msi"])
    marker = b"the newer version's README\r\n"
    newer = build_msi(release, "newer", "99.0.0", readme=marker)
    with Wine(release, "upgrade-custom") as wine:
        if (wine.msiexec("/i", msi, f'INSTALLDIR="{CHOSEN}\\"').returncode
                or wine.msiexec("/i", newer).returncode):
            return ["installing into a folder of the user's, then upgrading, failed"]
        faults = [f"upgraded in {CHOSEN}: {f}" for f in installed_faults(wine, CHOSEN, "99.0.0")]
        with open(os.path.join(wine.unix(CHOSEN), "README.md"), "rb") as readme:
            if readme.read() != marker:
                faults.append(f"{CHOSEN}\\README.md is not the newer version's")
    return faults


def check_msi_other_publisher(release):
    """Another publisher's yeshello, of its own components, is refused while
    this one is installed, naming this one's publisher, and leaves it as it
    was; once this one is removed, it installs, as its publisher's."""
    msi = release.path(release.facts["msi"])
    version = release.facts["version"]
    other = build_msi(release, "another-publisher", version, maintainer="B. Other <b@example.org>")
    faults = []
    guids = [{r["Component"]: r["ComponentId"] for r in msi_table(release, package, "Component")}
             for package in (msi, other)]
    shared = sorted(set(guids[0].values()) & set(guids[1].values()))
    if shared:
        faults.append(f"two publishers' packages share the components {shared}")
    said = [r["Description"] for r in msi_table(release, other, "LaunchCondition")]
    if not any("yeshello of another publisher, [INSTALLED_PUBLISHER_NAME]" in d for d in said):
        faults.append(f"no launch condition names the other publisher: {said}")
    with Wine(release, "two-publishers") as wine:
        if wine.msiexec("/i", msi).returncode:
            return faults + ["installing this package failed"]
        done = wine.msiexec("/i", other, debug="+msi")
        if done.returncode == 0 or b'action L"LaunchConditions" returned 1603' not in done.stderr:
            faults.append("another publisher's package was not refused by its launch condition")
        faults += [f"after the refusal: {f}" for f in installed_faults(wine, PROGRAM_FILES, version)]
        if wine.msiexec("/x", msi).returncode or wine.msiexec("/i", other).returncode:
            return faults + ["removing this package, then installing the other publisher's, failed"]
        faults += [f"the other publisher's: {f}"
                   for f in installed_faults(wine, PROGRAM_FILES, version)]
        if not re.search(r"Publisher +REG_SZ +B\. Other", wine.query(Wine.UNINSTALL_KEY, "/s")):
            faults.append("Add/Remove Programs does not name the other publisher")
    return faults


def check_msi_same_version(release):
    if not release.options.signed_dist:
        return ["give the signed release with --signed-dist"]
    folder = release.facts["windows_folder"]
    with zipfile.ZipFile(os.path.join(release.options.signed_dist,
                                      release.facts["windows_archive"])) as archive:
        signed_exe = archive.read(f"{folder}/yeshello.exe")
    # The signed release's publisher's own unsigned package of the version.
    publisher = release.facts["signed_publisher"]
    unsigned = build_msi(release, "unsigned", release.facts["version"], publisher["YESHELLO_URL"],
                         maintainer=publisher["YESHELLO_MAINTAINER"])
    with Wine(release, "same-version") as wine:
        if wine.msiexec("/i", unsigned).returncode:
            return ["installing the unsigned MSI failed"]
        signed_msi = os.path.join(release.options.signed_dist, release.facts["msi"])
        if wine.msiexec("/i", signed_msi).returncode:
            return ["installing the signed MSI over the unsigned one failed"]
        faults = installed_faults(wine, PROGRAM_FILES, release.facts["version"])
        with open(os.path.join(wine.unix(PROGRAM_FILES), "yeshello.exe"), "rb") as exe:
            if exe.read() != signed_exe:
                faults.append("the installed yeshello.exe is not the signed one")
        return faults


def check_msi_trial(release):
    """A trial build of this version and the published one never replace
    each other unseen: each is refused over the other, saying why, and
    leaves it installed."""
    msi = release.path(release.facts["msi"])
    version = release.facts["version"]
    trial = build_msi(release, "trial", version, release_version=f"{version}~dirty")
    key = "HKLM\\Software\\yeshello"
    faults = []
    with Wine(release, "trial-install") as wine:
        for first, then, what in ((msi, trial, "the trial over the published package"),
                                  (trial, msi, "the published package over the trial")):
            if wine.msiexec("/i", first).returncode:
                faults.append(f"installing {first} failed")
                continue
            before = wine.query(key, "/s")
            # Refused by a launch condition (Wine's trace names the action).
            done = wine.msiexec("/i", then, debug="+msi")
            refused = done.returncode != 0 and b'action L"LaunchConditions" returned 1603' in done.stderr
            if not refused or wine.query(key, "/s") != before or wine.products() != [version]:
                faults.append(f"{what}: refused {refused}; the registry went from {before} to "
                              f"{wine.query(key, '/s')}, and {wine.products()} are installed")
            if wine.msiexec("/x", first).returncode or wine.products():
                faults.append(f"removing {first} failed, or left {wine.products()}")
    return faults



# Each manifest a release with a download address adds, and the official
# schema it must meet.
MANIFEST_SCHEMAS = {"winget_version": "winget-1.10.0/manifest.version.1.10.0.json",
                    "winget_installer": "winget-1.10.0/manifest.installer.1.10.0.json",
                    "winget_locale": "winget-1.10.0/manifest.defaultLocale.1.10.0.json",
                    "scoop": "scoop/schema.json"}


def check_manifests(release):
    """The signed release, given a download address and a winget identifier,
    holds winget's and Scoop's manifests: each meets its official schema, and
    says what the MSI and the zip beside it are (codes, name, version,
    publisher, hashes, where each is served, the file to put on PATH); the
    plain release, given no address, holds none."""
    import jsonschema
    import yaml
    facts, signed = release.facts, release.options.signed_dist
    faults = [f"{release.dist} holds {facts[key]}, though it was given no download address"
              for key in MANIFEST_SCHEMAS if os.path.exists(release.path(facts[key]))]
    manifests = {}
    for key, schema_path in MANIFEST_SCHEMAS.items():
        with open(os.path.join(SOURCE, "tests", "schemas", schema_path), encoding="utf-8") as text:
            schema = json.load(text)
        with open(os.path.join(signed, facts[key]), encoding="utf-8") as text:
            manifests[key] = yaml.safe_load(text)
        faults += [f"{facts[key]}: {error.message} (at {'/'.join(map(str, error.path))})"
                   for error in jsonschema.Draft7Validator(schema).iter_errors(manifests[key])]
    msi, archive = os.path.join(signed, facts["msi"]), os.path.join(signed, facts["windows_archive"])
    properties = {row["Property"]: row["Value"] for row in msi_table(release, msi, "Property")}
    publisher = facts["signed_publisher"]
    base, url = publisher["YESHELLO_DOWNLOAD_URL"], publisher["YESHELLO_URL"]
    winget = {"PackageIdentifier": publisher["YESHELLO_WINGET_ID"], "PackageVersion": facts["version"]}
    scoop = manifests["scoop"]
    with zipfile.ZipFile(archive) as held:
        names = held.namelist()
    wanted = [
        (manifests["winget_version"], {**winget, "DefaultLocale": "en-US"}),
        (manifests["winget_installer"], {
            **winget, "InstallerType": "wix", "Scope": "machine", "Commands": ["yeshello"],
            "ProductCode": properties["ProductCode"],
            "AppsAndFeaturesEntries": [{
                "DisplayName": properties["ProductName"], "Publisher": properties["Manufacturer"],
                "DisplayVersion": properties["ProductVersion"],
                "ProductCode": properties["ProductCode"], "UpgradeCode": properties["UpgradeCode"]}],
            "Installers": [{"Architecture": "x64", "InstallerUrl": f"{base}/{facts['msi']}",
                            "InstallerSha256": digest(msi, "sha256").upper()}]}),
        (manifests["winget_locale"], {
            **winget, "Publisher": properties["Manufacturer"], "PackageName": "yeshello",
            "PackageUrl": url, "License": "MIT",
            "ShortDescription": facts["description"]}),
        (scoop, {"version": facts["version"], "url": f"{base}/{facts['windows_archive']}",
                 "hash": digest(archive, "sha256"), "homepage": url,
                 "license": "MIT", "description": facts["description"],
                 "extract_dir": facts["windows_folder"], "bin": "yeshello.exe"}),
    ]
    for manifest, fields in wanted:
        faults += [f"{key} is {manifest.get(key)!r}, not {value!r}"
                   for key, value in fields.items() if manifest.get(key) != value]
    if f"{scoop.get('extract_dir')}/{scoop.get('bin')}" not in names:
        faults.append(f"Scoop's bin, {scoop.get('bin')} in {scoop.get('extract_dir')}, is not "
                      f"a file the zip holds: {names}")
    # Scoop's next version is found and fetched by the same names.
    update = scoop.get("autoupdate", {})
    version = facts["version"]
    if (update.get("url", "").replace("$version", version), update.get("extract_dir", "").replace(
            "$version", version)) != (scoop.get("url"), scoop.get("extract_dir")) or not re.search(
            scoop.get("checkver", {}).get("regex", "^$"), facts["windows_archive"]):
        faults.append(f"Scoop's checkver and autoupdate do not give this version back: "
                      f"{scoop.get('checkver')}, {update}")
    return faults
