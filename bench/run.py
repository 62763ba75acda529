#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""Start-up benchmark: yeshello against the least any program can do.

Builds yeshello twice (static, as shipped, and dynamically linked) and the floor
program (bench/floor.c: two write calls) linked statically both ways, as a
plain static program and as a static PIE, then measures them beside
/usr/bin/printf and /bin/echo in one run. Which of the two floors is cheaper
depends on the C library and GCC (since GCC 13 a plain static program
registers its unwind tables at start-up, and libgcc sorts them then): the
cheaper one is the floor. Run in the benchmark's root, so that the floor and
yeshello are built by the same tools:

  cmake -D FOR=bench -D RUN="python3 bench/run.py" -P cmake/root.cmake

It measures:

  instructions  exec to exit, counted by valgrind --tool=callgrind in an
                empty environment (the C library reads every variable at
                start-up, so the count would move with the caller's shell)
  wall          median of hyperfine -N runs, after warm-up
  paired        median over rounds of (run of X / run of the floor), the
                programs taking turns within each round, so that the drift of
                a shared machine falls on all of them alike
  peak memory   maximum resident set size, from /usr/bin/time -v

Every program measured must first write exactly the lines the case table
(tests/cases.py) says yeshello writes: one that writes less costs less.
Every figure is also given as a ratio to the floor's in the same run. Only
the paired measure gates wall time: a sequential median swings by a third
on a loaded machine.
"""

import argparse
import json
import os
import platform
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))
from cases import LINES  # noqa: E402  (what every program measured must write)

# What the static build must stay within. Of the instructions it adds over
# the floor, about 44 K are libstdc++ building the classic locale and the
# eight standard streams, and 28 K the static PIE relocating itself.
GOALS = {"added_instructions": 80_000, "paired_wall": 1.3, "peak_mib": 1.25}


def build(build_root):
    """Builds what is measured; returns {name: argv}."""
    yeshello = {}
    for name, static in (("yeshello (static)", "ON"), ("yeshello (dynamic)", "OFF")):
        tree = os.path.join(build_root, f"static-{static.lower()}")
        subprocess.run(["cmake", "-S", ROOT, "-B", tree, "-DCMAKE_BUILD_TYPE=Release",
                        f"-DYESHELLO_STATIC={static}"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", tree], check=True, stdout=subprocess.DEVNULL)
        yeshello[name] = [os.path.join(tree, "yeshello")]
    floors = {}
    for name, file, flags in (("floor (static)", "floor-static", ["-static"]),
                              ("floor (static PIE)", "floor-static-pie", ["-fPIE", "-static-pie"])):
        floor = os.path.join(build_root, file)
        subprocess.run([os.environ.get("CC", "cc"), "-O2", *flags, "-o", floor,
                        os.path.join(ROOT, "bench", "floor.c")], check=True)
        floors[name] = [floor]
    escaped = LINES.replace("\\", "\\\\").replace("\n", "\\n")
    return {
        **yeshello,
        **floors,
        "printf": ["/usr/bin/printf", escaped.replace("%", "%%")],
        "echo": ["/bin/echo", "-e", escaped.removesuffix("\\n")],
    }


def wrong_output(programs):
    """The programs that do not write what yeshello writes: a program that
    writes less costs less."""
    return [name for name, argv in programs.items()
            if subprocess.run(argv, capture_output=True).stdout != LINES.encode()]


def progress(text):
    print(text, file=sys.stderr, flush=True)


def instructions(argv):
    done = subprocess.run([shutil.which("valgrind"), "--tool=callgrind",
                           "--callgrind-out-file=/dev/null", *argv],
                          env={}, check=True, capture_output=True, text=True)
    return int(re.search(r"Collected : (\d+)", done.stderr).group(1))


def peak_mib(argv, runs):
    peaks = []
    for _ in range(runs):
        done = subprocess.run(["/usr/bin/time", "-v", *argv], check=True,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        peaks.append(int(re.search(r"Maximum resident set size \(kbytes\): (\d+)",
                                   done.stderr).group(1)))
    return statistics.median(peaks) / 1024


def hyperfine_medians(programs, runs, scratch):
    """Median wall seconds of each program, from one hyperfine run."""
    export = os.path.join(scratch, "hyperfine.json")
    quoted = [shlex.join(argv) for argv in programs.values()]
    done = subprocess.run(["hyperfine", "-N", "--warmup", str(runs // 10), "--runs", str(runs),
                           "--style", "none", "--export-json", export, *quoted],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"hyperfine failed:\n{done.stderr}")
    with open(export, encoding="utf-8") as results:
        medians = [r["median"] for r in json.load(results)["results"]]
    return dict(zip(programs, medians))


def paired_ratios(programs, rounds, floor):
    """Median over rounds of each program's time over the floor's."""
    null = os.open(os.devnull, os.O_WRONLY)
    names = list(programs)
    ratios = {name: [] for name in names}
    for i in range(rounds):
        order = names[i % len(names):] + names[:i % len(names)]
        seconds = {}
        for name in order:
            argv = programs[name]
            start = time.perf_counter_ns()
            pid = os.posix_spawn(argv[0], argv, {}, file_actions=[(os.POSIX_SPAWN_DUP2, null, 1)])
            os.waitpid(pid, 0)
            seconds[name] = time.perf_counter_ns() - start
        for name in names:
            ratios[name].append(seconds[name] / seconds[floor])
    os.close(null)
    return {name: statistics.median(r) for name, r in ratios.items()}


def machine():
    with open("/proc/cpuinfo", encoding="utf-8") as cpuinfo:
        model = re.search(r"model name\s*:\s*(.*)", cpuinfo.read())
    return (f"{model.group(1) if model else platform.processor()}, {os.cpu_count()} cores, "
            f"Linux {platform.release()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=2000, help="hyperfine runs per program")
    parser.add_argument("--rounds", type=int, default=2000, help="rounds of paired runs")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"),
                        help="where to build what is measured")
    options = parser.parse_args()

    progress("Building yeshello (static and dynamic) and the floors")
    programs = build(options.build)
    wrong = wrong_output(programs)
    if wrong:
        sys.exit(f"These do not write {LINES!r}, as yeshello does: {', '.join(wrong)} "
                 "(bench/floor.c writes its lines itself)")
    progress("Counting instructions (callgrind)")
    counted = {name: instructions(argv) for name, argv in programs.items()}
    floor = min((name for name in programs if name.startswith("floor")), key=counted.get)
    progress(f"Timing: hyperfine -N, {options.runs} runs each")
    with tempfile.TemporaryDirectory() as scratch:
        wall = hyperfine_medians(programs, options.runs, scratch)
    progress(f"Timing: {options.rounds} paired rounds")
    paired = paired_ratios(programs, options.rounds, floor)
    progress("Peak memory")
    peaks = {name: peak_mib(argv, 9) for name, argv in programs.items()}

    print(f"Machine: {machine()}")
    print(f"hyperfine -N: {options.runs} runs each; paired: {options.rounds} rounds; "
          f"the floor, the cheaper of the two: {floor}\n")
    print("| program | instructions | x floor | wall, median | x floor | paired, median x floor "
          "| peak memory | x floor |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for name in programs:
        print(f"| {name} | {counted[name] / 1000:,.0f} K | {counted[name] / counted[floor]:.2f} "
              f"| {wall[name] * 1e6:,.0f} us | {wall[name] / wall[floor]:.2f} "
              f"| {paired[name]:.2f} | {peaks[name]:.2f} MiB | {peaks[name] / peaks[floor]:.2f} |")

    yeshello = "yeshello (static)"
    added = counted[yeshello] - counted[floor]
    # (measure, value, goal, unit, and, for wall time, below printf's)
    goals = [
        ("instructions over the floor", added / 1000, GOALS["added_instructions"] / 1000, "K",
         True),
        ("paired wall time", paired[yeshello], GOALS["paired_wall"], "x floor",
         paired[yeshello] < paired["printf"]),
        ("peak memory", peaks[yeshello], GOALS["peak_mib"], "MiB", True),
    ]
    print(f"\nGoals for {yeshello}:")
    met = []
    for what, value, limit, unit, beats_printf in goals:
        met.append(value <= limit and beats_printf)
        below = ", and below printf's" if unit == "x floor" else ""
        print(f"  {what}: {value:,.2f} {unit}, goal <= {limit:,} {unit}{below}: "
              f"{'met' if met[-1] else 'MISSED'}")
    print(f"\n{yeshello}: +{added / 1000:,.1f} K instructions over the floor ({floor}), "
          f"{paired[yeshello]:.2f}x the floor's wall time (printf {paired['printf']:.2f}x), "
          f"{peaks[yeshello]:.2f} MiB peak: {'all goals met' if all(met) else 'goals MISSED'}")
    return 0 if all(met) else 1


if __name__ == "__main__":
    sys.exit(main())
