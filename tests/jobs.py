#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""A run of cmake/side-by-side.py, which every command runs its jobs with,
stopped mid-way, a row each way it can be stopped (one of its jobs failing,
with --stop-at-failure, among them), leaves nothing of its jobs running,
their children neither:

    jobs.py --side-by-side cmake/side-by-side.py --work DIR"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

# How it is stopped: Ctrl-C (SIGINT to it), a kill (SIGTERM to it), the
# end of what started it (SIGKILL to its parent, a shell), and a job of its
# own that fails.
ROWS = [("Ctrl-C", "self", signal.SIGINT), ("a kill", "self", signal.SIGTERM),
        ("its parent killed", "parent", signal.SIGKILL), ("a job failed", "failure", None)]
# Each job leaves a child of its own behind it, and the shown one too.
JOB = 'sleep 1500 & sleep 1500 & wait'
# Only a hang meets it.
LIMIT = 1500


def marked(marker):
    """The processes whose environment holds marker."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as environ:
                if marker.encode() in environ.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:
            pass
    return found


def wait_for(condition):
    deadline = time.monotonic() + LIMIT
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def row(name, whom, number, side_by_side, work):
    marker = f"YESHELLO_JOBS_TEST={os.getpid()}-{name.replace(' ', '-')}"
    # With a job that fails when told to, once the others have started.
    fail = os.path.join(work, f"{name.replace(' ', '-')}.fail")
    failing = ["--stop-at-failure", "--job", "failing", "sh", "-c",
               'until [ -e "$0" ]; do sleep 0.1; done; exit 3', fail] if whom == "failure" else []
    command = [sys.executable, side_by_side, os.path.join(work, name.replace(" ", "-")),
               "--show", "shown", *failing[:1], "--job", "shown", "sh", "-c", JOB,
               "--job", "logged", "sh", "-c", JOB, "--job", "after", "--after", "logged", "true",
               *failing[1:]]
    key, value = marker.split("=")
    parent = subprocess.Popen(["sh", "-c", '"$@"; :', "sh", *command], env={**os.environ, key: value},
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Its own process, the two shells of the jobs and their four sleeps.
    if not wait_for(lambda: len(marked(marker)) >= 8):
        parent.kill()
        return [f"{name}: the jobs did not start ({len(marked(marker))} processes)"]
    target = parent.pid
    if whom == "failure":
        open(fail, "w", encoding="ascii").close()
    elif whom == "self":
        target = next(pid for pid in marked(marker) if pid != parent.pid and open(
            f"/proc/{pid}/cmdline", "rb").read().split(b"\0")[1:2] == [side_by_side.encode()])
    if number:
        os.kill(target, number)
    parent.wait()
    if not wait_for(lambda: not marked(marker)):
        left = marked(marker)
        for pid in left:
            os.kill(pid, signal.SIGKILL)
        return [f"{name}: {len(left)} of its processes still run after it stopped"]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--side-by-side", required=True)
    parser.add_argument("--work", required=True)
    options = parser.parse_args()
    os.makedirs(options.work, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=options.work) as work:
        faults = [fault for name, whom, number in ROWS
                  for fault in row(name, whom, number, os.path.abspath(options.side_by_side), work)]
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
