#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""The release's build, bounded, for cmake/sandbox.cmake. As the first
process of user, mount and PID namespaces of its own (unshare --user
--map-root-user --mount --pid --fork --mount-proc), it runs

    bounded.py build --tree DIR --source TAR --dist PATH --out DIR --expect NAME...
                     --sums NAME [--same-as DIR] -- COMMAND...

which mounts a file system in memory of LIMITS' size and files at DIR,
unpacks the source there, runs COMMAND (the sandboxed build), passing on
its output, and stops it, naming the limit, when it meets one of LIMITS;
when COMMAND ends, whatever it left running ends too. Then it takes what
the release names from PATH below DIR, as data (verify.take), into OUT."""

import os
import resource
import signal
import subprocess
import sys
import threading
import time

import cli
import verify

# What only a runaway build meets: a build's tree is about 40 MB in 300
# files, made in a minute by a dozen processes of a few hundred MB, and its
# log is about 20 KB (PUBLISHING.md, "Building a release").
LIMITS = {"tree": 1 << 30, "files": 20000, "tasks": 512, "open files": 4096,
          "memory": 2 << 30, "output": 16 << 20, "seconds": 3600}
# How often the build is looked at, and how long what it left may take to end.
TICK = 0.25
PATIENCE = 10


def stopped(what):
    os.kill(-1, signal.SIGKILL)
    sys.exit(f"The build was stopped: it met its limit of {what}. Nothing it left is taken.")


def processes():
    """Every process of this PID namespace but this one: what the build
    runs, whatever it left or detached."""
    return [int(entry) for entry in os.listdir("/proc") if entry.isdigit() and entry != "1"]


def counted(pids):
    """Threads, open files and private memory (bytes) of pids, as /proc has them."""
    tasks = files = memory = 0
    for pid in pids:
        try:
            tasks += len(os.listdir(f"/proc/{pid}/task"))
            files += len(os.listdir(f"/proc/{pid}/fd"))
            with open(f"/proc/{pid}/status", encoding="ascii", errors="replace") as status:
                for line in status:
                    if line.startswith("RssAnon:"):
                        memory += int(line.split()[1]) << 10
        except (OSError, ValueError):
            pass
    return tasks, files, memory


def tree_met(tree):
    """The limit of its tree the build has met, or None."""
    disk = os.statvfs(tree)
    if disk.f_bavail * disk.f_frsize < 1 << 20:
        return f"{LIMITS['tree'] >> 20} MiB for its tree"
    if disk.f_favail < 16:
        return f"{LIMITS['files']} files in its tree"
    return None


def met(tree, output, started):
    """The limit the build meets now, or None."""
    tasks, files, memory = counted(processes())
    for limit, said in ((tree_met(tree), None),
                        (tasks >= LIMITS["tasks"], f"{LIMITS['tasks']} processes and threads at once"),
                        (files >= LIMITS["open files"], f"{LIMITS['open files']} open files at once"),
                        (memory >= LIMITS["memory"], f"{LIMITS['memory'] >> 20} MiB of memory at once"),
                        (output[0] > LIMITS["output"], f"{LIMITS['output'] >> 20} MiB of output"),
                        (time.monotonic() - started > LIMITS["seconds"],
                         f"{LIMITS['seconds'] // 60} minutes")):
        if limit:
            return said or limit
    return None


def stopped_from_outside():
    os.kill(-1, signal.SIGKILL)
    sys.exit("The build was ended from outside.")


def confined():
    """In the build's processes: the kernel holds them to the limits too,
    a little past where they are stopped, so that they are seen meeting
    them; and no one process may map more than twice the memory."""
    resource.setrlimit(resource.RLIMIT_NPROC, (LIMITS["tasks"] + 64,) * 2)
    resource.setrlimit(resource.RLIMIT_NOFILE, (1024, 1024))
    resource.setrlimit(resource.RLIMIT_AS, (2 * LIMITS["memory"],) * 2)
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def passed_on(stream, output):
    """Passes the build's output on, counting it, until no process holds it."""
    while chunk := os.read(stream, 1 << 16):
        output[0] += len(chunk)
        if output[0] <= LIMITS["output"]:
            os.write(sys.stdout.fileno(), chunk)


def run(tree, command):
    """Runs the build; its status, or a stop that names the limit it met."""
    started = time.monotonic()
    reading, writing = os.pipe()
    build = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=writing, stderr=writing,
                             preexec_fn=confined)
    os.close(writing)
    output = [0]
    reader = threading.Thread(target=passed_on, args=(reading, output), daemon=True)
    reader.start()
    while build.poll() is None:
        limit = met(tree, output, started)
        if limit:
            stopped(limit)
        time.sleep(TICK)
    # What it started and left, detached or not, ends with it.
    os.kill(-1, signal.SIGKILL)
    reader.join(PATIENCE)
    limit = tree_met(tree) or (output[0] > LIMITS["output"] and f"{LIMITS['output'] >> 20} MiB of output")
    if limit:
        stopped(limit)
    return build.returncode


def build(options):
    # Only there does "every process" mean the build's.
    if os.getpid() != 1:
        sys.exit("bounded.py runs as the first process of a PID namespace of its own.")
    tree = os.path.abspath(options.tree)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={LIMITS['tree']},"
                    f"nr_inodes={LIMITS['files']},mode=0755,nosuid,nodev", "yeshello-build", tree],
                   check=True)
    for folder in ("home", "tmp"):
        os.mkdir(os.path.join(tree, folder))
    subprocess.run(["tar", "-x", "--no-same-owner", "-C", tree, "-f", options.source], check=True)
    # The first process of a namespace takes only the signals it handles.
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, lambda *_: stopped_from_outside())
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
