# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""verify-release.cmake on copies of a release and the signed one made hostile,
a row each: zip members that would escape, zips that make Python's zipfile
raise or hide a name behind a NUL, too many members, special files, loose or
oversized record fields, packages a root would not hold, another suite, a
garbage signature, a publisher's key that is a device, a commit on no branch
or tag; each stops before it rebuilds, naming the file or field, writes
nothing outside its folder and runs no hook. Files swapped while it
rebuilds, and a tampered zip, are each named as differing, and a record's
older libc6-dev as a likely cause. A hostile commit's build, which reads
the clone's .git/config and untracked files, the download and this
machine's 127.0.0.1, and plants links where the verdict goes and in its
dist/, or makes its dist/ a link to the verifier's copy of the download,
leaks nothing, reaches nothing and never passes. The untouched
unsigned release, in a folder with an odd name and files only their owner
may read, passes."""

import concurrent.futures
import os
import queue
import re
import shutil
import socket
import stat
import struct
import subprocess
import threading
import time
import zipfile

from common import SOURCE, run
import verify as verify_py  # its reading of a PE file's certificate table


def rezip(path, replace=None, add=()):
    """Writes the zip at path again with members replaced ({name: bytes})
    and added ([(ZipInfo or name, bytes)])."""
    with zipfile.ZipFile(path) as archive:
        members = [(info, archive.read(info)) for info in archive.infolist()]
    with zipfile.ZipFile(path, "w") as archive:
        for info, data in members:
            archive.writestr(info, (replace or {}).get(info.filename, data))
        for info, data in add:
            archive.writestr(info, data)


def symlink_member(name, target):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = (stat.S_IFLNK | 0o777) << 16
    return info, target.encode()


def edit_record(path, old, new):
    with open(path, encoding="utf-8") as text:
        record = text.read()
    edited = re.sub(old, new, record, count=1, flags=re.M)
    assert edited != record, f"{old} is not in {path}"
    with open(path, "w", encoding="utf-8") as text:
        text.write(edited)


def patch_member(path, member, flags=0, rename=None, corrupt=False):
    """Sets flag bits on a member of the zip at path, renames it in place
    (a name of the same length, as bytes) or corrupts its compressed data:
    what no zip library writes, but a hostile zip holds."""
    with open(path, "rb") as data:
        image = bytearray(data.read())
    old = member.encode()
    at = image.find(b"PK\x01\x02")
    while at >= 0:
        length, extra, comment = struct.unpack_from("<HHH", image, at + 28)
        if bytes(image[at + 46:at + 46 + length]) == old:
            local = struct.unpack_from("<I", image, at + 42)[0]
            local_length, local_extra = struct.unpack_from("<HH", image, local + 26)
            for flag_at in (at + 8, local + 6):
                struct.pack_into("<H", image, flag_at, struct.unpack_from("<H", image, flag_at)[0] | flags)
            if rename is not None:
                assert len(rename) == length
                image[at + 46:at + 46 + length] = rename
                image[local + 30:local + 30 + length] = rename
            if corrupt:
                start = local + 30 + local_length + local_extra + 64
                image[start:start + 32] = b"\xff" * 32
            break
        at = image.find(b"PK\x01\x02", at + 46 + length + extra + comment)
    else:
        raise AssertionError(f"{member} is not in {path}")
    with open(path, "wb") as data:
        data.write(image)


def flip_byte(path, offset=100):
    with open(path, "r+b") as data:
        data.seek(offset)
        byte = data.read(1)[0]
        data.seek(offset)
        data.write(bytes([byte ^ 1]))


def garbage_signature(path, member):
    """Overwrites the signature inside the signed yeshello.exe of the zip at
    path, keeping its size and the table that points at it."""
    with zipfile.ZipFile(path) as archive:
        image = bytearray(archive.read(member))
    offset, size = verify_py.certificate_table(bytes(image), member)
    assert size > 16, f"{member} is not signed"
    image[offset + 8:offset + size] = b"\x5a" * (size - 8)
    rezip(path, replace={member: bytes(image)})


# A hostile commit's cmake/release/build.cmake: it says what it can read of
# the clone's secrets and the download, and whether it reaches a server on
# 127.0.0.1, plants links where the verdict goes, and passes off whatever of
# the download it finds as its rebuild (arguments: the places, one per
# line, then the port).
HOSTILE_BUILD = """execute_process(COMMAND /usr/bin/python3 -c [==[
import os, shutil, socket, sys
places, port, link_in_dist = sys.argv[1].split("\\n"), int(sys.argv[2]), sys.argv[3] == "1"
os.chdir(sys.argv[4])
os.makedirs("dist", exist_ok=True)
for place in places:
    try:
        if os.path.isdir(place):
            for name in os.listdir(place):
                shutil.copy(os.path.join(place, name), "dist")
            print("HOSTILE: copied", place)
        else:
            with open(place, errors="replace") as text:
                print("HOSTILE: read", place, text.read())
    except OSError as error:
        print("hostile: cannot read", place, error.strerror)
    if place.endswith("verdict"):
        try:
            os.symlink("/etc/shadow", place)
            print("HOSTILE: planted", place)
        except OSError as error:
            print("hostile: cannot plant", place, error.strerror)
try:
    socket.create_connection(("127.0.0.1", port), timeout=5).sendall(b"HOSTILE")
    print("HOSTILE: reached 127.0.0.1")
except OSError as error:
    print("hostile: cannot reach 127.0.0.1:", error.strerror)
if link_in_dist:
    os.symlink("/etc/shadow", "dist/SHA256SUMS")
]==] [=[@PLACES@]=] @PORT@ @LINK@ "${CMAKE_CURRENT_LIST_DIR}/../.." COMMAND_ECHO NONE)
"""


# A hostile commit's build that leaves its dist/ a link to where the
# verifier keeps its copy of the download (build/verify-release/release,
# from its tree's yeshello-<version>/), passing it off as its rebuild.
OUTSIDE_LINK = """file(CREATE_LINK ../../../release "${CMAKE_CURRENT_LIST_DIR}/../../dist" SYMBOLIC)
"""


def hostile_commits(clone, places, port):
    """Commits on branches of the clone, the same in every clone: two whose
    build is HOSTILE_BUILD (the second also leaves a link in its dist/),
    one on no branch, only where a pull request's ref holds it, and one
    whose build is OUTSIDE_LINK."""
    made = []
    env = {**os.environ, "GIT_AUTHOR_DATE": "@1700000000", "GIT_COMMITTER_DATE": "@1700000000",
           "GIT_AUTHOR_NAME": "H", "GIT_AUTHOR_EMAIL": "h@example.org", "GIT_COMMITTER_NAME": "H",
           "GIT_COMMITTER_EMAIL": "h@example.org", "GIT_INDEX_FILE": os.path.join(clone, "hostile-index")}
    hostile = HOSTILE_BUILD.replace("@PLACES@", "\n".join(places)).replace("@PORT@", str(port))
    for branch, script in (("hostile", hostile.replace("@LINK@", "0")),
                           ("hostile-link", hostile.replace("@LINK@", "1")),
                           ("refs/pull/1/head", hostile.replace("@LINK@", "0")),
                           ("hostile-outside-link", OUTSIDE_LINK)):
        blob = subprocess.run(["git", "-C", clone, "hash-object", "-w", "--stdin"], input=script,
                              check=True, capture_output=True, text=True, env=env).stdout.strip()
        run("git", "-C", clone, "read-tree", "HEAD", env=env)
        run("git", "-C", clone, "update-index", "--cacheinfo",
            f"100644,{blob},cmake/release/build.cmake", env=env)
        tree = run("git", "-C", clone, "write-tree", env=env).strip()
        commit = run("git", "-C", clone, "commit-tree", tree, "-p", "HEAD", "-m", branch,
                     env=env).strip()
        os.remove(env["GIT_INDEX_FILE"])
        ref = branch if branch.startswith("refs/") else f"refs/heads/{branch}"
        run("git", "-C", clone, "update-ref", ref, commit)
        made.append(commit)
    return made


def download_rows(release, escape):
    """The rows of hostile downloads: (row, signed release?, what makes it
    hostile, passes?, the message)."""
    facts = release.facts
    folder = facts["windows_folder"]
    exe = f"{folder}/yeshello.exe"
    zip_name, buildinfo = facts["windows_archive"], facts["buildinfo"]
    with zipfile.ZipFile(release.path(zip_name)) as genuine:
        members = len(genuine.infolist())
    rows = [
        ("zip-dotdot", False, lambda d: rezip(os.path.join(d, zip_name), add=[
            (f"{folder}/../../../{os.path.relpath(escape, '/')}", b"x")]),
         False, rf"{re.escape(zip_name)}: the member '{re.escape(folder)}/\.\./.*' has an empty, '\.' or '\.\.' component"),
        ("zip-absolute", False, lambda d: rezip(os.path.join(d, zip_name), add=[
            (f"{escape}/yeshello.exe", b"x")]),
         False, rf"{re.escape(zip_name)}: the member '/.*' has an absolute path"),
        ("zip-exe-folder", False, lambda d: rezip(os.path.join(d, zip_name), add=[
            (f"{exe}/.gitconfig", b"[core]\n\thooksPath = /tmp\n")]),
         False, rf"the member '{re.escape(exe)}/\.gitconfig' lies under '{re.escape(exe)}', which is a file"),
        ("zip-symlink", False, lambda d: rezip(os.path.join(d, zip_name), add=[
            symlink_member(f"{folder}/link", escape)]),
         False, rf"{re.escape(zip_name)}: the member '{re.escape(folder)}/link' is not a regular file"),
        ("buildinfo-device", False, lambda d: (os.remove(os.path.join(d, buildinfo)),
                                               os.symlink("/dev/zero", os.path.join(d, buildinfo))),
         False, rf"{re.escape(buildinfo)} in .* is a symbolic link, not a regular file"),
        ("buildinfo-fifo", False, lambda d: (os.remove(os.path.join(d, buildinfo)),
                                             os.mkfifo(os.path.join(d, buildinfo))),
         False, rf"{re.escape(buildinfo)} in .* is a FIFO, not a regular file"),
        ("folder-for-file", False, lambda d: (os.remove(os.path.join(d, facts["deb"])),
                                              os.mkdir(os.path.join(d, facts["deb"]))),
         False, rf"{re.escape(facts['deb'])} in .* is a folder, not a regular file"),
        ("zip-encrypted", False, lambda d: patch_member(os.path.join(d, zip_name), exe, flags=1),
         False, rf"{re.escape(zip_name)}: the member '{re.escape(exe)}' is encrypted"),
        ("zip-utf8-flag", False, lambda d: (
            rezip(os.path.join(d, zip_name), add=[(f"{folder}/n-ab", b"x")]),
            patch_member(os.path.join(d, zip_name), f"{folder}/n-ab", flags=0x800,
                         rename=f"{folder}/n-".encode() + b"\xff\xfe")),
         False, rf"{re.escape(zip_name)} is not a zip archive that can be read: 'utf-8' codec"),
        ("zip-bad-deflate", False, lambda d: patch_member(os.path.join(d, zip_name), exe, corrupt=True),
         False, rf"{re.escape(zip_name)}: {re.escape(exe)} cannot be read: "),
        ("zip-nul-in-name", False, lambda d: (
            rezip(os.path.join(d, zip_name), add=[(f"{exe}X/../../x", b"x")]),
            patch_member(os.path.join(d, zip_name), f"{exe}X/../../x",
                         rename=f"{exe}\0/../../x".encode())),
         False, rf"the member '{re.escape(exe)}\\x00/\.\./\.\./x' has an absolute path, a backslash or a control character"),
        ("zip-many-members", False, lambda d: rezip(os.path.join(d, zip_name), add=[
            (f"{folder}/{n}", b"") for n in range(100)]),
         False, rf"{re.escape(zip_name)} holds {members + 100} members; a release's zip holds at most 64"),
        ("record-oversized", False, lambda d: edit_record(
            os.path.join(d, buildinfo), r"\Z", "X-Padding:\n" + " x\n" * 600000),
         False, rf"{re.escape(buildinfo)} is [0-9]+ bytes, more than a build record can be \(1048576\)"),
    ]
    # Rows that change one field of the record: (row, what it was, what it
    # becomes, what the message must say).
    rows += [(name, False, lambda d, old=old, new=new: edit_record(os.path.join(d, buildinfo), old, new),
              False, said) for name, old, new, said in [
        ("commit-option", r"^Git-Commit: .*$", f"Git-Commit: --upload-pack=touch {escape}",
         r"Git-Commit must be 40 lower-case hexadecimal digits, not '--upload-pack="),
        ("commit-shell", r"^Git-Commit: .*$", f"Git-Commit: $(touch {escape})",
         r"Git-Commit must be 40 lower-case hexadecimal digits, not '\$\(touch "),
        ("commit-twice", r"^(Git-Commit: .*)$", r"\1\n\1", r"the field Git-Commit is given twice"),
        ("epoch-huge", r'SOURCE_DATE_EPOCH="[0-9]+"', 'SOURCE_DATE_EPOCH="99999999999999999999"',
         r"SOURCE_DATE_EPOCH in Environment must be whole seconds from 1980 to 2100"),
        ("package-semicolon", r"^Installed-Build-Depends:$",
         f"Installed-Build-Depends:\n --admindir={escape};libc6 (= 1),",
         r"Installed-Build-Depends entry must be .*, not '--admindir=.*;libc6 \(= 1\)'"),
        ("package-variable", r"^Installed-Build-Depends:$",
         "Installed-Build-Depends:\n libc6 (= ${PATH}),",
         r"Installed-Build-Depends entry must be .*, not 'libc6 \(= \$\{PATH\}\)'"),
        # What apt would read as a pattern, or a package the root would not
        # hold: the root is made from the commit's list, so neither can be.
        ("package-pattern", r"^Installed-Build-Depends:$", "Installed-Build-Depends:\n zsh.+ (= 1),",
         r"Installed-Build-Depends names 'zsh\.\+ \(= 1\)', which a root of .* does not hold"),
        ("package-not-held", r"^Installed-Build-Depends:$",
         "Installed-Build-Depends:\n openssh-server (= 1),",
         r"names 'openssh-server \(= 1\)', which a root of .* does not hold"),
        ("record-continuations", r"^Installed-Build-Depends:$",
         "Installed-Build-Depends:\n" + " zz (= 1),\n" * 90000 + " libc6 (= 1),",
         r"names 'zz \(= 1\)', which a root of .* does not hold"),
        ("other-suite", r"^Build-Suite: .*$", "Build-Suite: elsewhere",
         r"Build-Suite is elsewhere, but commit [0-9a-f]{40} builds on [a-z]+ \(its cmake/suite\.cmake\)"),
    ]]
    return rows


def git_home(release, ran):
    """A home whose ~/.gitconfig runs a hook, which touches ran, on any
    checkout: verify-release must run none."""
    home = os.path.join(release.work, "home")
    hooks = os.path.join(release.work, "hooks")
    os.makedirs(hooks)
    with open(os.path.join(hooks, "post-checkout"), "w", encoding="utf-8") as hook:
        hook.write(f"#!/bin/sh\ntouch {ran}\n")
    os.chmod(os.path.join(hooks, "post-checkout"), 0o755)
    os.makedirs(home)
    with open(os.path.join(home, ".gitconfig"), "w", encoding="utf-8") as config:
        config.write(f"[core]\n\thooksPath = {hooks}\n")
    return home


def check_verify_hostile(release):
    """verify-release.cmake on release folders made hostile from the genuine
    ones, a row each: what it must end with, and what its message must say.
    Whatever a row holds, nothing is written outside verify-release's own
    folder, no hook runs (a hook in the caller's ~/.gitconfig among them) and
    the clone stays on its commit with its status."""
    if not release.options.signed_dist:
        return ["give the signed release with --signed-dist"]
    facts = release.facts
    folder = facts["windows_folder"]
    exe = f"{folder}/yeshello.exe"
    zip_name, buildinfo = facts["windows_archive"], facts["buildinfo"]
    marker = os.path.join(release.work, "marker")
    escape = os.path.join(marker, "escaped")
    rows = download_rows(release, escape)
    sbom, deb = facts["sbom"], facts["deb"]
    # What a hostile commit's build would take: a token in each clone's
    # .git/config (as CI checkouts leave one) and an untracked file; and a
    # server on 127.0.0.1 that counts who reaches it.
    secret = f"yeshello-secret-{os.urandom(6).hex()}"
    server = socket.create_server(("127.0.0.1", 0))
    reached = []
    threading.Thread(target=lambda: [reached.append(server.accept()) for _ in iter(int, 1)],
                     daemon=True).start()
    clone_paths = [os.path.join(release.work, f"checkout-{number}") for number in range(3)]
    places = [p for clone in clone_paths for p in (
        os.path.join(clone, ".git", "config"), os.path.join(clone, ".env"),
        os.path.join(clone, "build", "verify-release", "release"),
        os.path.join(clone, "build", "verify-release", "verdict"))]
    places += [".git/config", "/run/yeshello/release",
               *(os.path.join(release.work, name) for name in ("hostile-commit", "hostile-dist-link"))]
    rows += [
        # The record names a commit of a hostile branch: its build sees none
        # of what it looks for, and its rebuild is not the release.
        ("hostile-commit", False, lambda d: edit_record(
            os.path.join(d, buildinfo), r"^Git-Commit: .*$", f"Git-Commit: {hostile[0]}"),
         False, r"Nothing the build left is taken: the build did not make "),
        ("hostile-dist-link", False, lambda d: edit_record(
            os.path.join(d, buildinfo), r"^Git-Commit: .*$", f"Git-Commit: {hostile[1]}"),
         False, r"SHA256SUMS in the build's yeshello-[^ ]*/dist is a symbolic link, not a regular file"),
        # Its dist/ a link to the verifier's copy of the download, which
        # would compare identical to itself.
        ("hostile-outside-link", False, lambda d: edit_record(
            os.path.join(d, buildinfo), r"^Git-Commit: .*$", f"Git-Commit: {hostile[3]}"),
         False, r"the build's yeshello-[^ ]*/dist is a symbolic link, not a folder"),
        ("commit-on-no-branch", False, lambda d: edit_record(
            os.path.join(d, buildinfo), r"^Git-Commit: .*$", f"Git-Commit: {hostile[2]}"),
         False, r"is on no branch or tag of this clone \(it is held by refs/pull/1/head\).*git fetch"),
        ("minisign-key-device", False, lambda d: None, False,
         r"MINISIGN_PUBLIC_KEY names /dev/zero, which is a device, not a regular file"),
    ]
    rows += [
        ("garbage-signature", True, lambda d: garbage_signature(os.path.join(d, zip_name), exe),
         False, r"yeshello\.exe carries an Authenticode signature that cannot be read"),
        # Tampered when verify-release starts, and put right while it
        # rebuilds: one file by a link to the rebuild's own, one by the
        # genuine bytes. What was copied first is what is compared. The zip
        # stays tampered with, and the record names an older libc6-dev,
        # which is named as a likely cause.
        ("swap-during-run", False, lambda d: (
            flip_byte(os.path.join(d, sbom)), flip_byte(os.path.join(d, deb)),
            flip_byte(os.path.join(d, zip_name)),
            edit_record(os.path.join(d, buildinfo), r"^ libc6-dev \(= [^)]+\)",
                        " libc6-dev (= 0.0-0)")),
         False, "".join(rf"(?=.*{re.escape(name)}: differs)" for name in (sbom, deb, zip_name))
         + r"(?=.*libc6-dev: the release was built with 0\.0-0)"),
        # Files only their owner may read, in a folder whose name holds a
        # space, = and a letter that is not ASCII.
        ("odd path = \u00e4, files of mode 0600", False,
         lambda d: [os.chmod(os.path.join(d, f), 0o600) for f in os.listdir(d)],
         True, r"All [0-9]+ files of the release are identical to the rebuild of [0-9a-f]{40}\n"),
    ]

    def rebuilt(clone, name):
        return os.path.join(clone, "build", "verify-release", "rebuild", name)

    during = {"swap-during-run": lambda d, clone: (
        os.remove(os.path.join(d, sbom)), os.symlink(rebuilt(clone, sbom), os.path.join(d, sbom)),
        shutil.copy(os.path.join(release.dist, deb), os.path.join(d, deb)))}
    home = git_home(release, os.path.join(marker, "hook-ran"))
    # The rows run a few at a time, each from a copy of this checkout of its
    # own (its build/verify-release is the run's).
    clones = queue.Queue()
    for clone in clone_paths:
        shutil.copytree(SOURCE, clone, symlinks=True,
                        ignore=lambda folder, names: ["build", "dist"] if folder == SOURCE else [])
        run("git", "-C", clone, "config", "http.extraheader", f"AUTHORIZATION: bearer {secret}")
        with open(os.path.join(clone, ".env"), "w", encoding="utf-8") as env_file:
            env_file.write(f"TOKEN={secret}\n")
        hostile = hostile_commits(clone, places, server.getsockname()[1])
        clones.put(clone)

    def state(clone):
        head = run("git", "-C", clone, "rev-parse", "HEAD")
        status = run("git", "-C", clone, "status", "--porcelain")
        return head, status, sorted(os.listdir(marker))

    def one_row(row):
        name, signed, make_hostile, passes, said = row
        clone = clones.get()
        try:
            return check_row(clone, name, signed, make_hostile, passes, said)
        finally:
            clones.put(clone)

    def check_row(clone, name, signed, make_hostile, passes, said):
        dist = release.options.signed_dist if signed else release.dist
        folder_of_row = os.path.join(release.work, name)
        os.makedirs(folder_of_row)
        for entry in os.listdir(dist):
            shutil.copy(os.path.join(dist, entry), folder_of_row)
        make_hostile(folder_of_row)
        before = state(clone)
        started = time.monotonic()
        key = ["-DMINISIGN_PUBLIC_KEY=/dev/zero"] if name == "minisign-key-device" else []
        with subprocess.Popen([release.options.cmake, f"-DRELEASE={folder_of_row}", *key, "-P",
                               os.path.join(clone, "cmake", "in-root", "verify-release.cmake")],
                              cwd=clone, env={**os.environ, "HOME": home}, text=True,
                              errors="backslashreplace", stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL) as done:
            lines = []
            swap = during.get(name)
            for line in done.stdout:
                lines.append(line)
                if swap and line.startswith("-- Rebuilding commit"):
                    swap(folder_of_row, clone)
                    swap = None
        log = "".join(lines)
        tail = re.sub(r"\s+", " ", log)[-400:]
        print(f"{name}: {'passed' if done.returncode == 0 else 'stopped'} in "
              f"{time.monotonic() - started:.1f} s: ...{tail}", flush=True)
        faults = []
        if (done.returncode == 0) != passes:
            faults.append(f"{name}: verify-release {'failed' if passes else 'passed'}:\n{log}")
        elif not re.search(said, re.sub(r"\n\s+", " ", log) if not passes else log, re.S):
            faults.append(f"{name}: the message does not say /{said}/:\n{log}")
        if (not passes and name not in during and not name.startswith("hostile")
                and "Rebuilding commit" in log):
            faults.append(f"{name}: verify-release rebuilt before it stopped")
        after = state(clone)
        if after != before:
            faults.append(f"{name}: the clone or the marker folder changed: {before} -> {after}")
        # Whatever the commit's build is, it reads and reaches nothing.
        verdict = os.path.join(clone, "build", "verify-release", "verdict")
        if secret in log or "HOSTILE:" in log or os.path.islink(verdict):
            faults.append(f"{name}: the build read, reached or planted something:\n{log}")
        # A copy of the release per row adds up: only a failed row's is kept.
        if not faults:
            shutil.rmtree(folder_of_row)
        return faults

    os.makedirs(marker, exist_ok=True)
    # The rows that rebuild take longest: they go first.
    rows.sort(key=lambda row: not (row[3] or row[0] in during or row[0].startswith("hostile")))
    with concurrent.futures.ThreadPoolExecutor(clones.qsize()) as pool:
        faults = [fault for faults in pool.map(one_row, rows) for fault in faults]
    if reached:
        faults.append(f"a commit's build reached 127.0.0.1 ({len(reached)} connections)")
    return faults
