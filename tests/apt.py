#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""The APT repository as apt uses it.

    apt.py make --deb DEB --out DIR
        (in the root of the tests) makes, with throwaway keys, the
        repositories below with cmake/release/apt_repository.py, and checks
        what it and cmake/apt-repository.cmake must refuse
    apt.py client --repositories DIR
        (in a fresh root of a Debian release people use, as root) serves
        them over HTTP on 127.0.0.1, in a network namespace of its own, and
        runs apt as README tells users to: installs from v1, upgrades to v2,
        and must be refused by each of the rest, showing apt's words

The repositories: v1, the release's package; v2, v1 with a newer version
added; interrupted-<n>, v1 with v2's publishing stopped after its n-th
file, as a kill would leave it, which apt must take as v1 or v2;
tampered, v2 with Packages changed after it was signed; other-key, v2's
packages signed with a key the user does not trust; expired, v2's
packages dated past their Valid-Until."""

import argparse
import fcntl
import functools
import glob
import hashlib
import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "cmake", "release"))
import apt_repository  # noqa: E402  its publishing, stopped part of the way
from cases import LINE_ENDINGS, LINES, as_written  # noqa: E402  what a run writes

MAKE = [sys.executable, apt_repository.__file__, "make"]
KEYRING = apt_repository.KEYRING
# What apt must say of each repository it must refuse.
REFUSALS = {"tampered": r"Hash Sum mismatch|unexpected size",
            "other-key": r"NO_PUBKEY|is not signed|[Mm]issing key|could(n't| not) be verified",
            "expired": r"is expired"}


def run(*command, **options):
    done = subprocess.run(command, capture_output=True, text=True, **options)
    if done.returncode:
        sys.exit(f"{' '.join(command)} failed ({done.returncode}):\n{done.stderr}")
    return done.stdout


def throwaway_key(home, name, out, made, expires="never", passphrase="", mode=0o600):
    """A new Ed25519 signing key, made at the time made (a key signs nothing
    dated before it), its secret exported to out (of that mode),
    unencrypted unless a passphrase is given."""
    gpg = ["gpg", "--homedir", home, "--batch", "--no-tty", "--quiet", "--pinentry-mode", "loopback",
           "--passphrase", passphrase]
    run(*gpg, f"--faked-system-time={made}!", "--quick-gen-key", f"{name} <{name}@example.org>",
        "ed25519", "sign", expires)
    with os.fdopen(os.open(out, os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode), "wb") as secret:
        secret.write(subprocess.run([*gpg, "--export-secret-keys", f"{name}@example.org"],
                                    check=True, capture_output=True).stdout)
    os.chmod(out, mode)


def signed_sums(folder, debs, key):
    """A release's SHA256SUMS listing debs, and its minisign signature by
    key (a throwaway key pair, key and key.pub), in folder."""
    os.makedirs(folder, exist_ok=True)
    sums = os.path.join(folder, "SHA256SUMS")
    with open(sums, "w", encoding="utf-8") as text:
        for deb in debs:
            with open(deb, "rb") as data:
                text.write(f"{hashlib.sha256(data.read()).hexdigest()}  {os.path.basename(deb)}\n")
    run("minisign", "-S", "-s", key, "-m", sums, stdin=subprocess.DEVNULL)
    return sums


def minisign_key(path):
    run("minisign", "-G", "-W", "-p", f"{path}.pub", "-s", path, stdin=subprocess.DEVNULL)
    return path


def shipped(deb):
    """make's options for what the release's own package holds: its files,
    and those that run."""
    options = []
    for line in run("dpkg-deb", "-c", deb).splitlines():
        mode, path = line.split()[0], line.split()[-1].removeprefix("./")
        if mode.startswith("-"):
            options += ["--ships", path] + (["--executable", path] if "x" in mode else [])
    return options


def repacked(deb, work, name, package=None, version=None, change=None):
    """The package again, named name, its control saying another package
    or version (by default one newer); change, given the unpacked folder,
    alters it further."""
    unpacked = os.path.join(work, f"unpacked-{name}")
    run("dpkg-deb", "-R", deb, unpacked)
    if change:
        change(unpacked)
    control = os.path.join(unpacked, "DEBIAN", "control")
    with open(control, encoding="utf-8") as text:
        fields = text.read()
    old = re.search(r"^Version: (\S+)$", fields, re.M).group(1)
    fields = fields.replace(f"Version: {old}\n", f"Version: {version or old + '+upgrade1'}\n")
    if package:
        fields = re.sub(r"^Package: .*$", f"Package: {package}", fields, flags=re.M)
    with open(control, "w", encoding="utf-8") as text:
        text.write(fields)
    out = os.path.join(work, name or os.path.basename(deb).replace(f"_{old}_", f"_{old}+upgrade1_"))
    run("dpkg-deb", "--root-owner-group", "-b", unpacked, out)
    return out


def files(folder):
    """{path: bytes} of every file under folder."""
    found = {}
    for path in sorted(glob.glob(os.path.join(folder, "**"), recursive=True)):
        if os.path.isfile(path):
            with open(path, "rb") as data:
                found[os.path.relpath(path, folder)] = data.read()
    return found


def make(options):
    shutil.rmtree(options.out, ignore_errors=True)
    os.makedirs(options.out)
    faults = []
    with tempfile.TemporaryDirectory() as work:
        now = int(time.time())
        keys = {}
        # (name, when it expires, its passphrase, its mode), made 100 days ago
        for name, expires, passphrase, mode in (
                ("trusted", "never", "", 0o600), ("stranger", "never", "", 0o600),
                ("expired", "1d", "", 0o600), ("locked", "never", "secret", 0o600),
                ("short-lived", "110d", "", 0o600), ("readable", "never", "", 0o644)):
            os.makedirs(os.path.join(work, name), mode=0o700)
            keys[name] = os.path.join(work, f"{name}.key")
            throwaway_key(os.path.join(work, name), name, keys[name], now - 100 * 86400,
                          expires, passphrase, mode)
        upgrade = repacked(options.deb, work, None)
        # The publisher's minisign key, and a stranger's; the releases'
        # sums, signed, list every package made here that they name.
        publisher = minisign_key(os.path.join(work, "publisher.minisign"))
        stranger = minisign_key(os.path.join(work, "stranger.minisign"))
        made_here = [options.deb]

        def repository(folder, debs, key="trusted", epoch=now, existing=None, at=(), signer=None):
            release = os.path.join(work, f"release-of-{os.path.basename(folder)}")
            sums = signed_sums(release, made_here, signer or publisher)
            return subprocess.run(
                [*at, *MAKE, *(f"--deb={deb}" for deb in debs), "--sums", sums,
                 "--signature", f"{sums}.minisig", "--public-key", f"{publisher}.pub",
                 *shipped(options.deb), "--out", folder, "--key", keys[key], "--epoch", str(epoch),
                 "--valid-days", "30", *(["--existing", existing] if existing else [])],
                capture_output=True, text=True)

        out = {name: os.path.join(options.out, name) for name in ("v1", "v2", *REFUSALS)}
        # v1 an hour before v2, as a later release is dated later.
        # Expired: made 40 days ago, when it was valid for 30 more.
        made_here.append(upgrade)
        made = [repository(out["v1"], [options.deb], epoch=now - 3600),
                repository(out["v2"], [upgrade], existing=out["v1"]),
                repository(out["other-key"], [options.deb, upgrade], key="stranger"),
                repository(out["expired"], [options.deb, upgrade], epoch=now - 40 * 86400,
                           at=["faketime", f"@{now - 39 * 86400}"])]
        faults += [f"the repository was not made: {done.stderr}" for done in made if done.returncode]
        if faults:
            print(*faults, sep="\n", file=sys.stderr)
            return 1
        faults += interrupted(out["v1"], out["v2"], options.out)
        # The fingerprint it gives is the one gpg --show-keys reads from the
        # key users fetch, as README has them compare.
        shown = re.search(r"^fpr:+([0-9A-F]+):", run(
            "gpg", "--show-keys", "--with-colons", os.path.join(out["v1"], KEYRING)), re.M).group(1)
        with open(os.path.join(out["v1"], "fingerprint"), encoding="ascii") as given:
            if given.read().strip() != shown:
                faults.append(f"the repository gives another fingerprint than gpg reads: {shown}")
        faults += refused_folders(options.deb, keys, work, publisher, out["v1"])
        faults += refused_writes(out["v1"], work)
        faults += dists_swapped(out["v1"], out["v2"], work)
        # The same packages, key and time: the same bytes.
        again = os.path.join(work, "again")
        repository(again, [upgrade], existing=out["v1"])
        if files(again) != files(out["v2"]):
            faults.append("v2, made again from the same packages, key and time, differs")
        # Changed after it was signed: the index, where apt fetches it by
        # name and by hash, no longer matches Release.
        shutil.copytree(out["v2"], out["tampered"])
        folder = os.path.join(out["tampered"], apt_repository.INDEXES)
        index = os.path.join(folder, "Packages")
        by_hash = {name: os.path.join(folder, "by-hash", "SHA256", hashlib.sha256(
            files(folder)[name]).hexdigest()) for name in ("Packages", "Packages.gz", "Packages.xz")}
        with open(index, "r+", encoding="utf-8") as text:
            changed = text.read().replace("Description: ", "Description: (changed) ", 1)
            text.seek(0)
            text.write(changed)
        for compressed, command in ((".gz", ["gzip", "-9nc"]), (".xz", ["xz", "-9c"])):
            with open(index, "rb") as data, open(index + compressed, "wb") as packed:
                packed.write(subprocess.run(command, stdin=data, check=True,
                                            capture_output=True).stdout)
        for name, path in by_hash.items():
            shutil.copyfile(os.path.join(folder, name), path)
        # What it must refuse: changed bytes, another key, a past Valid-Until,
        # a package apt-ftparchive cannot index.
        broken_deb = os.path.join(work, "broken", "yeshello_9.9-1_amd64.deb")
        os.makedirs(os.path.dirname(broken_deb))
        with open(broken_deb, "wb") as broken:
            broken.write(b"!<arch>\nnot a package\n")
        changed_deb = os.path.join(work, "changed", os.path.basename(options.deb))
        os.makedirs(os.path.dirname(changed_deb))
        with open(options.deb, "rb") as original, open(changed_deb, "wb") as copy:
            copy.write(original.read() + b"\n")
        # Named as the next release's package, but another's inside.
        foreign_deb = repacked(options.deb, work, "yeshello_1.0.2-1_amd64.deb", "sudo", "99:9.9-1")
        unrecorded_deb = repacked(options.deb, work, "yeshello_1.0.3-1_amd64.deb", None, "1.0.3-1")
        # What runs as root on every client: a set-user-ID file, a maintainer
        # script, a file beside the program's.
        setuid_deb = repacked(options.deb, work, "yeshello_1.0.4-1_amd64.deb", None, "1.0.4-1",
                              lambda tree: os.chmod(os.path.join(tree, "usr/bin/yeshello"), 0o4755))
        script_deb = repacked(options.deb, work, "yeshello_1.0.5-1_amd64.deb", None, "1.0.5-1",
                              lambda tree: plant(os.path.join(tree, "DEBIAN/postinst"), 0o755))
        extra_deb = repacked(options.deb, work, "yeshello_1.0.6-1_amd64.deb", None, "1.0.6-1",
                             lambda tree: plant(os.path.join(tree, "usr/bin/yeshello-rootshell"),
                                                0o4755))
        made_here += [broken_deb, changed_deb, foreign_deb, setuid_deb, script_deb, extra_deb]
        for row, done, said in (
                ("a version with other bytes", repository(
                    os.path.join(work, "r1"), [changed_deb], existing=out["v1"]), "other contents"),
                ("another key", repository(
                    os.path.join(work, "r2"), [upgrade], key="stranger", existing=out["v1"]),
                 "signed with another key"),
                ("Valid-Until past", repository(
                    os.path.join(work, "r3"), [upgrade], epoch=now - 40 * 86400), "which has passed"),
                ("a package that is not one", repository(
                    os.path.join(work, "r4"), [broken_deb]), "is not a package dpkg-deb can read"),
                ("an expired key", repository(
                    os.path.join(work, "r5"), [upgrade], key="expired"), "expired on"),
                ("a key with a passphrase", repository(
                    os.path.join(work, "r6"), [upgrade], key="locked"),
                 "the key must have no passphrase"),
                ("a key that expires before Valid-Until", repository(
                    os.path.join(work, "r7"), [upgrade], key="short-lived"),
                 "before the repository's Valid-Until"),
                ("another package under yeshello's name", repository(
                    os.path.join(work, "r8"), [foreign_deb]),
                 "holds the package sudo 99:9.9-1 for amd64, not yeshello"),
                ("a package the release does not list", repository(
                    os.path.join(work, "r9"), [unrecorded_deb]),
                 "is not the package of the release given"),
                ("a release its publisher did not sign", repository(
                    os.path.join(work, "r10"), [upgrade], signer=stranger),
                 "is not the signature of"),
                ("a set-user-ID program", repository(os.path.join(work, "r11"), [setuid_deb]),
                 "usr/bin/yeshello (mode 4755"),
                ("a maintainer script", repository(os.path.join(work, "r12"), [script_deb]),
                 "postinst in its control archive"),
                ("a file the release does not ship", repository(
                    os.path.join(work, "r13"), [extra_deb]),
                 "usr/bin/yeshello-rootshell (a file a release does not ship)")):
            if done.returncode == 0 or said not in done.stderr:
                faults.append(f"{row}: the repository is not refused with '{said}': {done.stderr}")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


def interrupted(v1, v2, out):
    """Copies of v1 with v2 published into each, stopped after its first
    file, its second..., as a kill would leave them."""
    steps = len(list(apt_repository.publishing(v2, tempfile.mkdtemp())))
    for count in range(1, steps):
        folder = os.path.join(out, f"interrupted-{count}")
        shutil.copytree(v1, folder)
        for done, _ in enumerate(apt_repository.publishing(v2, folder), 1):
            if done == count:
                break
    return [] if steps > 5 else [f"publishing v2 takes {steps} steps: its indexes are missing"]


def plant(path, mode):
    """A small script at path, of that mode."""
    with open(path, "w", encoding="ascii") as script:
        script.write("#!/bin/sh\nexec /bin/sh\n")
    os.chmod(path, mode)


def refused_folders(deb, keys, work, publisher, v1):
    """cmake/apt-repository.cmake, before any root is made, refuses a key
    that is a FIFO or that others may read, a release that is not signed
    or whose package is a link (the file it leads to keeps its mode), a
    repository of another user's or whose dists or pool/main is a link,
    writing nothing through the link, a key other than the one the
    repository has, and a second run in a clone while one runs."""
    faults = []
    elsewhere = os.path.join(work, "elsewhere")
    os.makedirs(elsewhere)
    fifo = os.path.join(work, "fifo-key")
    os.mkfifo(fifo)
    secret = os.path.join(work, "root-only")
    with os.fdopen(os.open(secret, os.O_WRONLY | os.O_CREAT, 0o600), "w") as text:
        text.write("secret\n")
    releases = {}
    for kind in ("signed", "unsigned", "linked"):
        releases[kind] = os.path.join(work, f"{kind}-release")
        os.makedirs(releases[kind])
        copy = os.path.join(releases[kind], os.path.basename(deb))
        shutil.copyfile(deb, copy)
        signed_sums(releases[kind], [deb], publisher)
        if kind == "unsigned":
            os.remove(os.path.join(releases[kind], "SHA256SUMS.minisig"))
        if kind == "linked":
            os.remove(copy)
            os.symlink(secret, copy)
    signed_before = os.path.join(work, "signed-before")
    shutil.copytree(v1, signed_before)
    others = os.path.join(work, "others")
    os.makedirs(others)
    os.chown(others, 65534, 65534)
    rows = [("a FIFO as the key", "signed", None, fifo,
             r"YESHELLO_APT_KEY names .*fifo-key, which is a FIFO"),
            ("a key others may read", "signed", None, keys["readable"],
             r"readable\.key, which is a secret key that others may read \(mode 0644\)"),
            ("a release that is not signed", "unsigned", None, keys["trusted"],
             r"holds no SHA256SUMS\.minisig"),
            ("a release whose package is a link", "linked", None, keys["trusted"],
             r"yeshello_[^ ]*\.deb is a symbolic link, not a regular file"),
            ("a repository of another user's", "signed", others, keys["trusted"],
             r"others belongs to another user \(uid 65534\)"),
            ("another key than the repository's", "signed", signed_before, keys["stranger"],
             r"The repository is signed with another key"),
            ("a run while another uses the clone", "signed", None, keys["trusted"],
             r"Another apt-repository runs in this clone")]
    for linked in ("dists", "pool/main"):
        repository = os.path.join(work, f"linked-{linked.replace('/', '-')}")
        os.makedirs(os.path.dirname(os.path.join(repository, linked)), exist_ok=True)
        os.symlink(elsewhere, os.path.join(repository, linked))
        rows.append((f"{linked} a link", "signed", repository, keys["trusted"],
                     rf"{re.escape(linked)} is a symbolic link"))
    lock = os.path.join(SOURCE, "build", "apt-repository.lock")
    os.makedirs(os.path.dirname(lock), exist_ok=True)
    for row, release, repository, key_file, said in rows:
        with open(lock, "a", encoding="utf-8") as held:
            if row.startswith("a run while"):
                fcntl.lockf(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            done = subprocess.run(
                ["cmake", f"-DRELEASE={releases[release]}", f"-DMINISIGN_PUBLIC_KEY={publisher}.pub",
                 f"-DREPOSITORY={repository or os.path.join(work, 'new')}",
                 "-P", os.path.join(SOURCE, "cmake", "apt-repository.cmake")],
                env={**os.environ, "YESHELLO_APT_KEY": key_file}, capture_output=True, text=True,
                timeout=1500)
        said_all = re.sub(r"\s+", " ", done.stdout + done.stderr)
        if (done.returncode == 0 or not re.search(said, said_all) or os.listdir(elsewhere)
                or os.stat(secret).st_mode & 0o077 or os.path.exists(os.path.join(work, "new"))):
            faults.append(f"{row}: apt-repository.cmake is not refused saying /{said}/, wrote "
                          "through the link, changed what it leads to, or left a folder it made: "
                          f"{done.stdout}{done.stderr}")
    return faults


def dists_swapped(v1, v2, work):
    """Publishing into a repository whose dists/ becomes a link to another
    folder once pool/ is written writes nothing there, and stops."""
    repository = os.path.join(work, "swapped")
    shutil.copytree(v1, repository)
    elsewhere = os.path.join(work, "swapped-elsewhere")
    os.makedirs(elsewhere)
    try:
        for name in apt_repository.publishing(v2, repository):
            if name.startswith("pool/") and not os.path.islink(os.path.join(repository, "dists")):
                os.rename(os.path.join(repository, "dists"), os.path.join(work, "swapped-dists"))
                os.symlink(elsewhere, os.path.join(repository, "dists"))
    except SystemExit as stop:
        if "is a symbolic link, not a folder" in str(stop) and not os.listdir(elsewhere):
            return []
        return [f"dists/ a link during publishing: {stop}; written there: {os.listdir(elsewhere)}"]
    return [f"dists/ a link during publishing: published through it: {os.listdir(elsewhere)}"]


def refused_writes(made, work):
    """Publishing into a new repository where a .new file it writes through
    is a FIFO or a link stops before anything is written."""
    faults = []
    for row, plant, said in (("a FIFO", os.mkfifo, "is a FIFO"),
                             ("a link", lambda path: os.symlink("/dev/null", path),
                              "is a symbolic link")):
        repository = os.path.join(work, f"planted-{row[2:]}")
        os.makedirs(repository)
        plant(os.path.join(repository, f"{KEYRING}.new"))
        done = subprocess.run([sys.executable, apt_repository.__file__, "publish", "--made", made,
                               "--repository", repository], capture_output=True, text=True,
                              timeout=1500)
        if (done.returncode == 0 or said not in done.stderr
                or os.listdir(repository) != [f"{KEYRING}.new"]):
            faults.append(f"{row} at a new repository's {KEYRING}.new: publishing is not refused "
                          f"saying '{said}' before it writes: {os.listdir(repository)} "
                          f"{done.stderr}")
    return faults


def forget_indexes():
    """apt as a client that has seen none of the repositories yet."""
    for path in glob.glob("/var/lib/apt/lists/*"):
        if os.path.isfile(path):
            os.remove(path)


def loopback_up():
    """Brings up lo in this network namespace, as `ip link set lo up` does."""
    import fcntl
    import socket
    import struct
    form = "16sH14x"
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as handle:
        flags = struct.unpack(form, fcntl.ioctl(handle, 0x8913, struct.pack(form, b"lo", 0)))[1]
        fcntl.ioctl(handle, 0x8914, struct.pack(form, b"lo", flags | 1))


def client(options):
    if "YESHELLO_APT_NETNS" not in os.environ:
        # Again, in a network namespace of its own: 127.0.0.1 is this test's.
        os.environ["YESHELLO_APT_NETNS"] = "1"
        os.execvp("unshare", ["unshare", "--net", sys.executable, *sys.argv])
    loopback_up()
    served = tempfile.mkdtemp()
    handler = functools.partial(QuietHandler, directory=served)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/yeshello"

    def serve(name):
        link = os.path.join(served, "yeshello")
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(os.path.join(options.repositories, name), link)

    faults = []
    # Only this repository: the root's own sources would reach the network.
    for path in glob.glob("/etc/apt/sources.list*") + glob.glob("/etc/apt/sources.list.d/*"):
        if os.path.isfile(path):
            os.remove(path)
    # README's lines as they stand, with what a minimal Debian has; apt's
    # own install and upgrade below, without questions.
    serve("v1")
    blocks = readme_blocks()

    def readme(block, skip=r"^apt "):
        for line in block:
            if re.match(skip, line):
                continue
            done = subprocess.run(["sh", "-c", line.replace("<repository>", url)],
                                  capture_output=True, text=True)
            if done.returncode or re.search(r"^(E|W):", done.stdout + done.stderr, re.M):
                faults.append(f"README's line fails: {line}\n{done.stdout}{done.stderr}")
    readme(blocks[0])
    if os.path.exists("/tmp/yeshello.pgp"):
        faults.append("README's lines leave /tmp/yeshello.pgp behind")
    apt = ["apt-get", "-q", "-y", "-o", "Acquire::Retries=0"]

    def installed():
        return subprocess.run(["dpkg-query", "-W", "-f=${Version}", "yeshello"],
                              capture_output=True, text=True).stdout

    for name, steps in (("v1", ["install", "yeshello"]), ("v2", ["upgrade"])):
        serve(name)
        for command in (["update"], steps):
            done = subprocess.run([*apt, *command], capture_output=True, text=True)
            if done.returncode:
                faults.append(f"{name}: apt-get {' '.join(command)} failed:\n{done.stdout}{done.stderr}")
        print(f"{name}: apt-get update && apt-get {' '.join(steps)} gives yeshello {installed()}")
    if not installed().endswith("+upgrade1"):
        faults.append(f"the upgrade left yeshello {installed()!r}, not the newer version")
    elif (subprocess.run(["yeshello"], capture_output=True).stdout
          != as_written(LINES, LINE_ENDINGS["linux"])):
        faults.append("the upgraded yeshello does not write what the case table says it writes")
    # A client after a publishing of v2 that stopped part of the way, one
    # that has v1's indexes and one that has none (which fetches every index,
    # by hash): the old repository or the new one, never a mismatch. (One
    # that has seen v2 keeps its indexes.)
    for name in sorted(n for n in os.listdir(options.repositories) if n.startswith("interrupted-")):
        for seen in (("v1", name), (name,)):
            forget_indexes()
            for repository in seen:
                serve(repository)
                done = subprocess.run([*apt, "update"], capture_output=True, text=True)
                after = "v1" if len(seen) > 1 else "no index"
                if done.returncode or re.search(r"^(E|W|Err):", done.stdout + done.stderr, re.M):
                    faults.append(f"{repository}: apt-get update fails, after {after}, on a "
                                  f"publishing of v2 stopped part of the way:\n"
                                  f"{done.stdout}{done.stderr}")
    print("interrupted publishing: apt-get update takes each, as the old repository or the new, "
          "after v1 and with no index")
    for name, said in REFUSALS.items():
        serve(name)
        forget_indexes()
        done = subprocess.run([*apt, "update"], capture_output=True, text=True)
        words = [line for line in (done.stdout + done.stderr).splitlines()
                 if re.match(r"(E|W|Err):", line)]
        print(f"{name}: apt-get update exits {done.returncode}:", *words, sep="\n  ")
        if done.returncode == 0 or not re.search(said, done.stdout + done.stderr):
            faults.append(f"{name}: apt-get update is not refused saying /{said}/:\n"
                          f"{done.stdout}{done.stderr}")
    # README's lines that take it away again leave apt as it was.
    serve("v2")
    subprocess.run([*apt, "remove", "yeshello"], capture_output=True)
    readme(blocks[-1], skip=r"^apt remove ")
    left = [path for path in ("/etc/apt/sources.list.d/yeshello.sources",
                              "/etc/apt/keyrings/yeshello.pgp") if os.path.exists(path)]
    if left or installed():
        faults.append(f"README's lines to take the repository away leave {left} {installed()}")
    print("README's lines take the repository and the package away again")
    server.shutdown()
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


def readme_blocks():
    """The blocks of lines README's Install section gives for the APT
    repository: the first adds it, the last takes it away."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as readme:
        text = readme.read()
    part = text.split("**Debian and Ubuntu, with updates**", 1)[1].split("\n\n**", 1)[0]
    blocks = [re.findall(r"^    (\S.*)$", block, re.M) for block in part.split("\n\n")]
    blocks = [block for block in blocks if block]
    if len(blocks) < 2 or not any(KEYRING in line for line in blocks[0]):
        sys.exit(f"README's Install section gives no lines that fetch {KEYRING}, or none that "
                 "take the repository away")
    return blocks


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Serves each file whole, whatever time apt's copy says it has: the
    repositories served in turn were made within the same second."""
    def send_head(self):
        del self.headers["If-Modified-Since"]
        return super().send_head()

    def log_message(self, *_):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="action", required=True)
    made = sub.add_parser("make")
    made.add_argument("--deb", required=True)
    made.add_argument("--out", required=True)
    used = sub.add_parser("client")
    used.add_argument("--repositories", required=True)
    options = parser.parse_args()
    sys.exit(make(options) if options.action == "make" else client(options))


if __name__ == "__main__":
    main()
