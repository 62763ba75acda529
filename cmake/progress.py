#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""Shows how far mmdebstrap has got, from its --verbose output on standard
input, which goes whole to LOG: its own notes (I:), warnings and errors
(W:, E:) as they come, and every 15 seconds how many packages apt has
fetched, unpacked and set up, of how many, so that making a root is never
silent for long.

    mmdebstrap --verbose ... 2>&1 | progress.py LOG
"""

import os
import re
import select
import sys
import time

EVERY = 15


def main():
    counts = {"fetched": 0, "unpacked": 0, "set up": 0}
    # apt's Get: lines for packages, not for its indexes.
    patterns = {"fetched": re.compile(r"^Get:\d+ (?!.*(InRelease|Packages|Translation))"),
                "unpacked": re.compile(r"^Unpacking "),
                "set up": re.compile(r"^Setting up ")}
    total = 0
    started = last = time.monotonic()
    shown = None
    pending = b""
    with open(sys.argv[1], "w", encoding="utf-8", errors="replace") as log:
        while True:
            ready, _, _ = select.select([0], [], [], EVERY)
            chunk = os.read(0, 1 << 16) if ready else b""
            if ready and not chunk:
                break
            *lines, pending = (pending + chunk).split(b"\n")
            for raw in lines:
                line = raw.decode("utf-8", "replace")
                log.write(line + "\n")
                if line.startswith(("I: ", "W: ", "E: ")) and "skipping" not in line:
                    print(f"   {line}", flush=True)
                elif match := re.search(r"(\d+) newly installed", line):
                    total += int(match.group(1))
                for name, pattern in patterns.items():
                    if pattern.match(line):
                        counts[name] += 1
            now = time.monotonic()
            if now - last >= EVERY:
                last = now
                state = ", ".join(f"{value} {name}" for name, value in counts.items())
                of = f" of {total}" if total else ""
                said = "packages" if state != shown else "still at"
                print(f"   ... {int(now - started)} s: {said} {state}{of}", flush=True)
                shown = state
        log.write(pending.decode("utf-8", "replace"))


if __name__ == "__main__":
    main()
