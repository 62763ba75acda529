#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""How heavy the test command and CI are on this machine, in the figures
their goals are set in (HACKING, Performance):

    python3 bench/machine.py [--cores LIST] [--ci]

In a clone of the last commit of its own (build/machine-bench/yeshello,
made anew), it runs the test command cold, with nothing cached, then warm;
with --ci, CI itself (.ci/run, as root) in that clone. --cores runs them
on those cores alone (taskset --cpu-list, e.g. 0,1 for a 2-core machine).
For each run it prints the wall time, the CPU time the machine spent
meanwhile (all of it: measure on a machine otherwise quiet), the longest
silence between two lines of its output, how many roots it made and its
verdict; then each goal, met or not."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

CHECKOUT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLONE = os.path.join(CHECKOUT, "build", "machine-bench", "yeshello")
# (run, figure, at most): the goals, measured on 8 quiet cores but CI's,
# which is measured on 2.
GOALS = [("test command, warm", "seconds", 300), ("test command, warm", "cpu", 1500),
         ("test command, warm", "roots", 0), ("test command, cold", "seconds", 600),
         ("CI", "seconds", 3600)] + [(run, "silence", 30) for run in (
             "test command, cold", "test command, warm", "CI")]


def busy(cores):
    """CPU-seconds the machine (or those cores) has spent so far."""
    with open("/proc/stat", encoding="ascii") as stat:
        lines = [line.split() for line in stat if line.startswith("cpu")]
    wanted = [f"cpu{core}" for core in cores] if cores else ["cpu"]
    ticks = os.sysconf("SC_CLK_TCK")
    return sum(sum(int(field) for field in (line[1], line[2], line[3], line[6], line[7], line[8]))
               for line in lines if line[0] in wanted) / ticks


def roots_made(since):
    """The roots the clone's cache holds that were made since then (CI's,
    made in roots of its own, are counted from what it says)."""
    made = 0
    for folder, _, names in os.walk(os.path.join(CLONE, "build")):
        made += sum(1 for name in names if name.endswith((".tar", ".tar.zst"))
                    and os.path.basename(folder) == "cache"
                    and os.stat(os.path.join(folder, name)).st_mtime >= since)
    return made


def measure(name, command, cores):
    """Runs command in the clone, passing its output on; its figures."""
    if cores:
        command = ["taskset", "--cpu-list", ",".join(cores), *command]
    print(f"{name}: {' '.join(command)}", flush=True)
    started, cpu, wall = time.monotonic(), busy(cores), time.time()
    last, silence, roots, verdict = started, 0.0, 0, "no verdict"
    run = subprocess.Popen(command, cwd=CLONE, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, process_group=0)
    try:
        for line in run.stdout:
            now = time.monotonic()
            silence, last = max(silence, now - last), now
            text = line.decode("utf-8", "replace")
            sys.stdout.write(text)
            roots += "Made a root of" in text
            if text.startswith(("PASSED", "FAILED")):
                verdict = text.split(":")[0]
        run.wait()
    finally:
        # Stopped, it stops the run it measures, all of it.
        if run.poll() is None:
            os.killpg(run.pid, signal.SIGTERM)
            run.wait()
    return {"seconds": time.monotonic() - started, "cpu": busy(cores) - cpu,
            "silence": max(silence, time.monotonic() - last), "roots": max(roots, roots_made(wall)),
            "verdict": verdict if run.returncode == 0 or verdict == "FAILED" else "FAILED"}


def shown(figures):
    minutes, seconds = divmod(round(figures["seconds"]), 60)
    return (f"{minutes} min {seconds} s, {figures['cpu']:,.0f} CPU-s, longest silence "
            f"{figures['silence']:.0f} s, {figures['roots']} roots made: {figures['verdict']}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cores", help="the cores to run on, as taskset takes them (0,1)")
    parser.add_argument("--ci", action="store_true", help="CI too (as root)")
    options = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    cores = options.cores.split(",") if options.cores else []
    load = os.getloadavg()[0]
    if options.ci and os.getuid() != 0:
        sys.exit("CI runs as root: run this as root, or without --ci")
    shutil.rmtree(os.path.dirname(CLONE), ignore_errors=True)
    subprocess.run(["git", "clone", "-q", CHECKOUT, CLONE], check=True)
    test = ["cmake", "-P", "cmake/ci.cmake"]
    runs = [("test command, cold", test), ("test command, warm", test)]
    if options.ci:
        runs.append(("CI", ["bash", ".ci/run"]))
    results = {name: measure(name, command, cores) for name, command in runs}
    where = f"on cores {options.cores}" if cores else f"on {os.cpu_count()} cores"
    print(f"\nMeasured {where}, the load {load:.1f} before (over a minute)")
    for name, figures in results.items():
        print(f"{name}: {shown(figures)}")
    for run, figure, most in GOALS:
        if run in results:
            got = results[run][figure]
            print(f"goal: {run}, {figure} at most {most}: {got:,.0f}, "
                  f"{'met' if got <= most else 'NOT met'}")
    return 0 if all(r["verdict"] == "PASSED" for r in results.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
