# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT
"""Runs independent jobs at the same time, each logging to a file of its
own, and says which still run while they do:

    python3 side-by-side.py <log folder> [--show <name>] --job <name> <command>... [--job ...]

The job named by --show writes to this terminal instead, and says itself
that it is alive. A job that fails has its whole log shown (the folder it
is in may be a throwaway root's); the status is 1 if any failed, and the
file "failed" in the log folder names them, a line each. Every job runs to
its end, so that one failure does not hide another."""

import os
import subprocess
import sys
import time

QUIET_FOR = 15


def jobs_of(arguments):
    jobs = []
    for argument in arguments:
        if argument == "--job":
            jobs.append([])
        elif jobs:
            jobs[-1].append(argument)
        else:
            raise SystemExit(f"side-by-side.py: {argument} comes before the first --job")
    if not jobs or any(len(job) < 2 for job in jobs):
        raise SystemExit("side-by-side.py: each --job needs a name and a command")
    return {job[0]: job[1:] for job in jobs}


def main():
    folder, arguments = sys.argv[1], sys.argv[2:]
    shown = None
    if arguments[:1] == ["--show"]:
        shown, arguments = arguments[1], arguments[2:]
    jobs = jobs_of(arguments)
    os.makedirs(folder, exist_ok=True)
    print(f"Running side by side: {', '.join(jobs)}", flush=True)
    started = time.monotonic()
    running = {}
    for name, command in jobs.items():
        if name == shown:
            running[name] = (subprocess.Popen(command, stdin=subprocess.DEVNULL), None)
            continue
        log = os.path.join(folder, f"{name}.log")
        with open(log, "wb") as out:
            running[name] = (subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out,
                                              stderr=subprocess.STDOUT), log)
    failed = []
    said = time.monotonic()
    while running:
        time.sleep(0.2)
        for name, (process, log) in list(running.items()):
            if process.poll() is None:
                continue
            del running[name]
            seconds = time.monotonic() - started
            if process.returncode == 0:
                print(f"{name}: passed in {seconds:.0f} s", flush=True)
            elif log is None:
                failed.append(name)
                print(f"{name}: failed ({process.returncode}) in {seconds:.0f} s", flush=True)
            else:
                failed.append(name)
                with open(log, encoding="utf-8", errors="replace") as text:
                    print(f"{name}: failed ({process.returncode}) in {seconds:.0f} s; "
                          f"its log:\n{text.read()}", flush=True)
            said = time.monotonic()
        if shown in running:
            said = time.monotonic()
        elif running and time.monotonic() - said >= QUIET_FOR:
            seconds = time.monotonic() - started
            print(f"... {seconds:.0f} s: {', '.join(running)} still running", flush=True)
            said = time.monotonic()
    with open(os.path.join(folder, "failed"), "w", encoding="utf-8") as names:
        names.writelines(f"{name}\n" for name in failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
