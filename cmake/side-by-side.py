# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT
"""Runs independent jobs at the same time, each logging to a file of its
own, and says which still run while they do:

    python3 side-by-side.py <log folder> [--show <name>] [--stop-at-failure]
        --job <name> [--after <name>] <command>... [--job ...]

A job given --after starts once that job has passed, and fails unrun if it
failed. The job named by --show writes to this terminal instead, through
this script, which says which jobs still run whenever none has said
anything for QUIET_FOR seconds. A job that fails has its whole log shown (the
folder it is in may be a throwaway root's); the status is 1 if any failed,
and the file "failed" in the log folder names them, a line each, with
" (timed out)" after one whose log says a check met its time limit. Every
job runs to its end, so that one failure does not hide another, but with
--stop-at-failure, where the first failure ends the others, each named
with " (stopped)"; stopped itself (Ctrl-C, a kill, or the end of the
process that started it), it ends every job, and what each started, first."""

import contextlib
import ctypes
import os
import re
import signal
import subprocess
import sys
import threading
import time

QUIET_FOR = 15
# What says a check met its time limit, a hang rather than a fault: ctest's
# word, and the case runner's.
TIMED_OUT = re.compile(r"\*\*\*Timeout|still running after [0-9]+ s")


def jobs_of(arguments):
    """{name: (the job it waits for or None, its command)}, in order."""
    jobs = []
    for argument in arguments:
        if argument == "--job":
            jobs.append([])
        elif jobs:
            jobs[-1].append(argument)
        else:
            raise SystemExit(f"side-by-side.py: {argument} comes before the first --job")
    parsed = {}
    for job in jobs:
        name, rest = job[0] if job else None, job[1:]
        after = None
        if rest[:1] == ["--after"] and len(rest) > 1:
            after, rest = rest[1], rest[2:]
        if not name or not rest or (after and after not in parsed):
            raise SystemExit("side-by-side.py: each --job needs a name and a command, and "
                             "--after an earlier job's name")
        parsed[name] = (after, rest)
    if not parsed:
        raise SystemExit("side-by-side.py: give at least one --job")
    return parsed


def stop(running):
    """Ends each job still running and what it started: all are in its
    process group, but for roots, which end with their command."""
    for process, _ in running.values():
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGTERM)
    deadline = time.monotonic() + 10
    for process, _ in running.values():
        with contextlib.suppress(subprocess.TimeoutExpired):
            process.wait(max(0.0, deadline - time.monotonic()))
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)


# The signal that stops it, once one has: the loop looks at it between two
# steps, so that no job is ever started and not yet counted as running.
STOPPED = []


def main():
    # Stopped however it is, it stops its jobs: when what started it ends too.
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, lambda number, _frame: STOPPED.append(number))
    running = {}
    try:
        status = run(running)
    finally:
        if STOPPED and running:
            print(f"Stopped: ending {', '.join(running)}", flush=True)
        stop(running)
    return 128 + STOPPED[0] if STOPPED else status


def run(running):
    folder, arguments = sys.argv[1], sys.argv[2:]
    shown = None
    if arguments[:1] == ["--show"]:
        shown, arguments = arguments[1], arguments[2:]
    fail_fast = arguments[:1] == ["--stop-at-failure"]
    arguments = arguments[fail_fast:]
    jobs = jobs_of(arguments)
    os.makedirs(folder, exist_ok=True)
    print(f"Running side by side: {', '.join(jobs)}", flush=True)
    started = time.monotonic()
    waiting, passed, failed = dict(jobs), set(), []

    said = [time.monotonic()]

    def echo(process):
        for line in iter(process.stdout.readline, b""):
            sys.stdout.buffer.write(line)
            sys.stdout.flush()
            said[0] = time.monotonic()

    def start(name, command):
        # Each in a process group of its own, killed if this dies unawares.
        command = ["setpriv", "--pdeathsig", "KILL", *command]
        if name == shown:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT, process_group=0)
            threading.Thread(target=echo, args=(process,), daemon=True).start()
            running[name] = (process, None)
            return
        log = os.path.join(folder, f"{name}.log")
        with open(log, "wb") as out:
            running[name] = (subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out,
                                              stderr=subprocess.STDOUT, process_group=0), log)

    while (waiting or running) and not STOPPED:
        for name, (after, command) in list(waiting.items()):
            if after is None or after in passed:
                del waiting[name]
                start(name, command)
            elif after in failed or f"{after} (timed out)" in failed:
                del waiting[name]
                failed.append(name)
                print(f"{name}: not run, since {after} failed", flush=True)
        time.sleep(0.2)
        for name, (process, log) in list(running.items()):
            if process.poll() is None:
                continue
            del running[name]
            seconds = time.monotonic() - started
            if process.returncode == 0:
                passed.add(name)
                print(f"{name}: passed in {seconds:.0f} s", flush=True)
            elif log is None:
                failed.append(name)
                print(f"{name}: failed ({process.returncode}) in {seconds:.0f} s", flush=True)
            else:
                with open(log, encoding="utf-8", errors="replace") as text:
                    said_log = text.read()
                how = "timed out" if TIMED_OUT.search(said_log) else "failed"
                failed.append(name if how == "failed" else f"{name} (timed out)")
                print(f"{name}: {how} ({process.returncode}) in {seconds:.0f} s; "
                      f"its log:\n{said_log}", flush=True)
            said[0] = time.monotonic()
        if failed and fail_fast and (running or waiting):
            print(f"Stopping {', '.join([*running, *waiting])}, since {failed[0]} failed",
                  flush=True)
            stop(running)
            failed += [f"{name} (stopped)" for name in [*running, *waiting]]
            running.clear()
            waiting.clear()
        if running and time.monotonic() - said[0] >= QUIET_FOR:
            seconds = time.monotonic() - started
            print(f"... {seconds:.0f} s: {', '.join(running)} still running", flush=True)
            said[0] = time.monotonic()
    with open(os.path.join(folder, "failed"), "w", encoding="utf-8") as names:
        names.writelines(f"{name}\n" for name in failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
