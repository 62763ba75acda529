#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""The release's build, bounded, for cmake/sandbox.cmake. In a user and mount
namespace of its own (unshare --user --map-root-user --mount), it runs

    bounded.py build --tree DIR --source TAR --dist PATH --out DIR --expect NAME...
                     --sums NAME [--same-as DIR] -- COMMAND...

which mounts a file system in memory of LIMITS' size and files at DIR,
unpacks the source there, runs COMMAND (the sandboxed build) with at most
LIMITS' processes and open files for as long as LIMITS allows, and stops
it, naming the limit, when it meets one; then, once every process of it
has ended, takes what the release names from PATH below DIR, as data
(verify.take), into OUT."""

import os
import resource
import signal
import subprocess
import sys
import time

import cli
import verify

# What only a runaway build meets: a build's tree is about 40 MB in 300
# files, made in a minute by a dozen processes (README, "To build a release").
LIMITS = {"tree": 1 << 30, "files": 20000, "processes": 512, "open files": 4096,
          "seconds": 3600}
# How often the build is looked at.
TICK = 0.25


def stopped(what):
    sys.exit(f"The build was stopped: it met its limit of {what}. Nothing it left is taken.")


def descendants(root):
    """The processes below root, root among them, by /proc's parent links."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat", "rb") as stat:
                    parent = int(stat.read().rsplit(b")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(parent, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo += children.get(pid, [])
    return found


def open_files(pids):
    total = 0
    for pid in pids:
        try:
            total += len(os.listdir(f"/proc/{pid}/fd"))
        except OSError:
            pass
    return total


def tree_met(tree):
    """The limit of its tree the build has met, or None."""
    disk = os.statvfs(tree)
    if disk.f_bavail * disk.f_frsize < 1 << 20:
        return f"{LIMITS['tree'] >> 20} MiB for its tree"
    if disk.f_favail < 16:
        return f"{LIMITS['files']} files in its tree"
    return None


def met(tree, build, started):
    """The limit the build meets now, or None."""
    limit = tree_met(tree)
    if limit:
        return limit
    pids = descendants(build.pid)
    if len(pids) >= LIMITS["processes"]:
        return f"{LIMITS['processes']} processes at once"
    if open_files(pids) >= LIMITS["open files"]:
        return f"{LIMITS['open files']} open files at once"
    if time.monotonic() - started > LIMITS["seconds"]:
        return f"{LIMITS['seconds'] // 60} minutes"
    return None


def confined():
    """In the build's processes: the kernel holds them to the limits too,
    a little past where they are stopped, so that they are seen meeting
    them."""
    resource.setrlimit(resource.RLIMIT_NPROC, (LIMITS["processes"] + 64,) * 2)
    resource.setrlimit(resource.RLIMIT_NOFILE, (1024, 1024))
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def run(tree, command):
    """Runs the build; its status, or a stop that names the limit it met."""
    started = time.monotonic()
    build = subprocess.Popen(command, stdin=subprocess.DEVNULL, preexec_fn=confined)
    try:
        while build.poll() is None:
            limit = met(tree, build, started)
            if limit:
                stopped(limit)
            time.sleep(TICK)
    finally:
        # Its sandbox dies with it (bwrap --die-with-parent, a PID namespace).
        if build.poll() is None:
            build.kill()
            build.wait()
    # A build may fill its tree and end between two looks.
    limit = tree_met(tree)
    if limit:
        stopped(limit)
    return build.returncode


def build(options):
    tree = os.path.abspath(options.tree)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={LIMITS['tree']},"
                    f"nr_inodes={LIMITS['files']},mode=0755,nosuid,nodev", "yeshello-build", tree],
                   check=True)
    for folder in ("home", "tmp"):
        os.mkdir(os.path.join(tree, folder))
    subprocess.run(["tar", "-x", "--no-same-owner", "-C", tree, "-f", options.source], check=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("The build was ended from outside."))
    status = run(tree, options.command)
    if status:
        sys.exit(f"The build failed in its sandbox ({status}; see above). Nothing it left is taken.")
    verify.take(tree, options.dist, options.out, options.expect, options.sums, options.same_as)
    return 0


# Each action: what it runs, and its options (cli.py).
ACTIONS = {
    "build": (build, ["--tree", "--source", "--dist", "--out", "--expect...", "--sums",
                      "--same-as=", "command+"]),
}


def main():
    options = cli.parser(__doc__, ACTIONS)[0].parse_args()
    sys.exit(options.run(options))


if __name__ == "__main__":
    main()
