#!/usr/bin/env python3
"""What goes into a run of hello and exactly what must come out of it.

    cases.py list
    cases.py run NAME [--platform linux|windows] [--strace PATH] -- COMMAND...

COMMAND starts the program under test: its path, or a launcher followed by
it (an emulator, a checker), so that one table serves every build. In the
table every "\\n" stands for the line ending that the platform's text mode
writes.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
from dataclasses import dataclass

LINES = "yes\nHello\n"
LINE_ENDINGS = {"linux": "\n", "windows": "\r\n"}

# Bounds every run: a program that waits for input fails instead of hanging.
TIMEOUT_SECONDS = 20


@dataclass(frozen=True)
class Case:
    name: str
    args: tuple = ()
    env: dict | None = None  # None: the runner's own environment
    stdin: str = "empty"  # empty | closed | silent-pipe (open, never written)
    stdout: str = "pipe"  # pipe | file | read-only (a file) | full (/dev/full) | closed
    room: str | None = None  # with a file: it takes these bytes and no more
    out: str = LINES
    err: str | dict = ""  # or, where the systems word it apart, by platform
    status: int = 0
    # Trace the writes: each line, on stdout and on stderr, must reach the
    # system whole, in a write of its own, so that nothing written to the
    # same file or terminal at the same time can land inside it.
    one_write_per_line: bool = False
    platforms: tuple = tuple(LINE_ENDINGS)


NO_SPACE = "hello: write error: No space left on device\n"
BAD_FD = "hello: write error: Bad file descriptor\n"

CASES = [
    Case("no-arguments"),
    Case("many-arguments", args=tuple(f"argument-{i}" for i in range(200))),
    Case("option-like-arguments", args=("--help", "-h", "/?", "--version", "-")),
    Case("empty-and-non-ascii-arguments", args=("", " ", "héllo", "日本語", "a\tb")),
    Case("empty-environment", env={}),
    Case("stdin-closed", stdin="closed"),
    Case("stdin-silent-pipe", stdin="silent-pipe"),
    Case("stdout-file", stdout="file"),
    Case("stdout-pipe-one-write-per-line", one_write_per_line=True),
    Case("stdout-file-one-write-per-line", stdout="file", one_write_per_line=True),
    Case("stdout-full-device", stdout="full", out="", err=NO_SPACE, status=1,
         one_write_per_line=True),
    Case("stdout-read-only", stdout="read-only", out="", err=BAD_FD, status=1,
         one_write_per_line=True),
    # Not under Wine: its own start-up takes the free descriptor 1 before the
    # program runs, so what the program is handed depends on Wine's timing.
    Case("stdout-closed", stdout="closed", out="", err=BAD_FD, status=1, platforms=("linux",),
         one_write_per_line=True),
    # Wine hands Windows programs the file size limit's EFBIG as EINVAL.
    Case("stdout-file-full-after-first-line", stdout="file", room="yes\n", out="yes\n",
         err={"linux": "hello: write error: File too large\n",
              "windows": "hello: write error: Invalid argument\n"},
         status=1, one_write_per_line=True),
]


def traced_writes(trace_file, target):
    """The bytes of each write that went whole to target, in order.

    A write is known by what its descriptor is open on (strace -y), not by its
    number: under Wine the descriptor is Wine's own. Writes that failed or
    were empty (valgrind makes one at exit) are left out: they put nothing
    anywhere."""
    def unhex(text):
        return bytes.fromhex(text.replace("\\x", ""))

    with open(trace_file, encoding="ascii") as trace:
        found = re.findall(r'write\(\d+<((?:\\x[0-9a-f]{2})*)>, "((?:\\x[0-9a-f]{2})*)", \d+\) += (\d+)',
                           trace.read())
    return [unhex(data) for where, data, written in found
            if unhex(where).decode(errors="replace") == target
            and int(written) == len(unhex(data)) > 0]


def pipe_name(pipe):
    return f"pipe:[{os.fstat(pipe.fileno()).st_ino}]"


def as_written(text, eol):
    return text.replace("\n", eol).encode()


def run(case, command, platform, strace):
    """Runs one case; returns a list of what differs from the table."""
    eol = LINE_ENDINGS[platform]
    err = case.err[platform] if isinstance(case.err, dict) else case.err
    closing = {"stdin": 0, "stdout": 1}
    to_close = [fd for where, fd in closing.items() if getattr(case, where) == "closed"]

    def set_up_child():
        for fd in to_close:
            os.close(fd)
        if case.room is not None:
            # Past the limit a write fails with EFBIG instead of killing the
            # writer, once SIGXFSZ is ignored (which exec keeps).
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

    if case.room is not None:
        # Set just inside strace, which must still write its whole trace.
        room = len(as_written(case.room, eol))
        command = [shutil.which("prlimit"), f"--fsize={room}", *command]

    with tempfile.TemporaryDirectory() as scratch:
        trace_file = os.path.join(scratch, "trace")
        if case.one_write_per_line:
            # LeakSanitizer refuses to run under ptrace. These cases are about
            # the writes; every other case still runs with leak checking.
            command = [strace, "-f", "-qq", "-xx", "-y", "-s", "256", "-e", "trace=write",
                       "-E", "LSAN_OPTIONS=detect_leaks=0", "-o", trace_file, "--", *command]
        out_path = os.path.join(os.path.realpath(scratch), "out")
        stdout_path = {"file": out_path, "read-only": out_path, "full": "/dev/full"}.get(case.stdout)
        if case.stdout == "read-only":
            open(out_path, "wb").close()
            stdout = open(out_path, "rb")
        elif case.stdout in ("file", "full"):
            stdout = open(stdout_path, "wb")
        else:
            # A closed stdout starts as /dev/null and is closed in the child.
            stdout = subprocess.PIPE if case.stdout == "pipe" else subprocess.DEVNULL
        # An empty stdin is a pipe already closed by its writer; a silent one
        # stays open, so a program that read it would wait forever.
        stdin, writer = os.pipe()
        if case.stdin != "silent-pipe":
            os.close(writer)
        try:
            with subprocess.Popen([*command, *case.args], stdin=stdin, stdout=stdout,
                                  stderr=subprocess.PIPE, env=case.env,
                                  preexec_fn=set_up_child) as child:
                # What strace -y names each stream's descriptor by.
                targets = {
                    "stdout": pipe_name(child.stdout) if child.stdout else stdout_path,
                    "stderr": pipe_name(child.stderr),
                }
                try:
                    got_out, got_err = child.communicate(timeout=TIMEOUT_SECONDS)
                except subprocess.TimeoutExpired:
                    child.kill()
                    return [f"still running after {TIMEOUT_SECONDS} s"]
        finally:
            os.close(stdin)
            if case.stdin == "silent-pipe":
                os.close(writer)
            if case.stdout in ("file", "read-only", "full"):
                stdout.close()

        if case.stdout in ("file", "read-only"):
            with open(out_path, "rb") as written:
                got_out = written.read()
        got_out = got_out or b""

        faults = []
        for what, want, got in (
            ("exit status", case.status, child.returncode),
            ("stdout", as_written(case.out, eol), got_out),
            ("stderr", as_written(err, eol), got_err),
        ):
            if want != got:
                faults.append(f"{what}: expected {want!r}, got {got!r}")
        if case.one_write_per_line:
            for stream, text in (("stdout", case.out), ("stderr", err)):
                want = [as_written(line + "\n", eol) for line in text.splitlines()]
                got = traced_writes(trace_file, targets[stream])
                if want != got:
                    faults.append(f"writes to {stream}: expected {want!r}, got {got!r}")
        return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="action", required=True)
    listing = sub.add_parser("list", help="print the names of the cases for a platform")
    listing.add_argument("--platform", choices=LINE_ENDINGS, default="linux")
    one = sub.add_parser("run", help="run one case")
    one.add_argument("name", choices=[case.name for case in CASES])
    one.add_argument("--platform", choices=LINE_ENDINGS, default="linux")
    one.add_argument("--strace", default="strace")
    one.add_argument("command", nargs="+")
    options = parser.parse_args()

    if options.action == "list":
        print(";".join(case.name for case in CASES if options.platform in case.platforms), end="")
        return 0
    case = next(case for case in CASES if case.name == options.name)
    faults = run(case, options.command, options.platform, options.strace)
    for fault in faults:
        print(f"{case.name}: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
