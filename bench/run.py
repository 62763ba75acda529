#!/usr/bin/env python3
"""Start-up benchmark: hello against the least any program can do.

Builds hello twice (static, as shipped, and dynamically linked) and the floor
program (bench/floor.c: two write calls), then measures them beside
/usr/bin/printf and /bin/echo in one run:

  instructions  exec to exit, counted by valgrind --tool=callgrind (repeatable)
  wall          median of hyperfine -N runs, after warm-up
  paired        median over rounds of (run of X / run of the floor), the
                programs taking turns within each round, so that the drift of
                a shared machine falls on all of them alike
  peak memory   maximum resident set size, from /usr/bin/time -v

Every figure is also given as a ratio to the floor's in the same run.
"""

import argparse
import json
import os
import platform
import re
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Ratios to the floor that the static build must stay within.
GOALS = {"instructions": 3.1, "wall": 1.3, "peak_mib": 1.25}


def build(build_root):
    """Builds what is measured; returns {name: argv}."""
    hello = {}
    for name, static in (("hello (static)", "ON"), ("hello (dynamic)", "OFF")):
        tree = os.path.join(build_root, f"static-{static.lower()}")
        subprocess.run(["cmake", "-S", ROOT, "-B", tree, "-DCMAKE_BUILD_TYPE=Release",
                        f"-DHELLO_STATIC={static}"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", tree], check=True, stdout=subprocess.DEVNULL)
        hello[name] = [os.path.join(tree, "hello")]
    floor = os.path.join(build_root, "floor")
    subprocess.run([os.environ.get("CC", "cc"), "-O2", "-static", "-o", floor,
                    os.path.join(ROOT, "bench", "floor.c")], check=True)
    return {
        **hello,
        "floor": [floor],
        "printf": ["/usr/bin/printf", "yes\\nHello\\n"],
        "echo": ["/bin/echo", "-e", "yes\\nHello"],
    }


def instructions(argv):
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *argv],
                          check=True, capture_output=True, text=True)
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


def paired_ratios(programs, rounds):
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
            ratios[name].append(seconds[name] / seconds["floor"])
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

    programs = build(options.build)
    with tempfile.TemporaryDirectory() as scratch:
        wall = hyperfine_medians(programs, options.runs, scratch)
    paired = paired_ratios(programs, options.rounds)
    counted = {name: instructions(argv) for name, argv in programs.items()}
    peaks = {name: peak_mib(argv, 9) for name, argv in programs.items()}

    floor = "floor"
    print(f"Machine: {machine()}")
    print(f"hyperfine -N: {options.runs} runs each; paired: {options.rounds} rounds\n")
    print("| program | instructions | x floor | wall, median | x floor | paired, median x floor "
          "| peak memory | x floor |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for name in programs:
        print(f"| {name} | {counted[name] / 1000:,.0f} K | {counted[name] / counted[floor]:.2f} "
              f"| {wall[name] * 1e6:,.0f} us | {wall[name] / wall[floor]:.2f} "
              f"| {paired[name]:.2f} | {peaks[name]:.2f} MiB | {peaks[name] / peaks[floor]:.2f} |")

    hello = "hello (static)"
    # (measure, value, limit, unit, below printf where that counts)
    goals = [
        ("instructions", counted[hello] / counted[floor], GOALS["instructions"], "x floor", True),
        ("wall, median", wall[hello] / wall[floor], GOALS["wall"], "x floor",
         wall[hello] < wall["printf"]),
        ("paired, median", paired[hello], GOALS["wall"], "x floor", paired[hello] < paired["printf"]),
        ("peak memory", peaks[hello], GOALS["peak_mib"], "MiB", True),
    ]
    print(f"\nGoals for {hello} (wall times also below printf's):")
    met = []
    for what, value, limit, unit, beats_printf in goals:
        met.append(value <= limit and beats_printf)
        print(f"  {what}: {value:.2f}, goal <= {limit} {unit}: {'met' if met[-1] else 'MISSED'}")
    return 0 if all(met) else 1


if __name__ == "__main__":
    sys.exit(main())
