#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""What goes into a run of yeshello and exactly what must come out of it.

    cases.py list [--platform linux|windows] [--launched]
    cases.py run NAME [--platform linux|windows] [--strace PATH] [--prlimit PATH]
                 -- COMMAND...
    cases.py output [--platform linux|windows]
    cases.py documented FILE...

`list` prints the names of the cases for a platform (with --launched, only
those that can run under a launcher), separated by semicolons, as CMake
reads a list. `output` prints what a plain run writes, byte for byte: every
other check of the output (the package's install check, CI's, the
benchmark's) asks for it here, and the Python ones import LINES. `documented`
checks that each file's example of a plain run (README's indented block
after "$ yeshello", the manual page's literal display) shows those lines.

COMMAND starts the program under test: its path, or a launcher followed by
it (an emulator, a checker), so that one table serves every build. In the
table every "\\n" stands for the line ending that the platform's text mode
writes.
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
from dataclasses import dataclass

LINES = "yes\nHello\n"
# A file with room for all but the last line: the failure comes at the last.
BUT_LAST = LINES[:LINES.rstrip("\n").rfind("\n") + 1]
LINE_ENDINGS = {"linux": "\n", "windows": "\r\n"}

# Bounds every run: a program that waits for input fails instead of hanging.
# Only a hang meets it: ctest's own default limit, which no load a machine
# can bear brings a run of yeshello near, under valgrind or Wine.
TIMEOUT_SECONDS = 1500


@dataclass(frozen=True)
class Case:
    name: str
    args: tuple = ()
    env: dict | None = None  # None: the runner's own environment
    stdin: str = "empty"  # empty | closed | silent-pipe (open, never written)
    # pipe | file | read-only (a file) | full (/dev/full) | closed
    # | broken-pipe (its reader gone before the program starts)
    stdout: str = "pipe"
    room: str | None = None  # with a file: it takes these bytes and no more
    close_error: str | None = None  # with a file: closing it fails with this errno
    ignore: tuple = ()  # signals the parent ignores, which exec keeps ignored
    out: str = LINES
    # These two may also be given by platform, where the systems differ.
    err: str | dict = ""
    status: int | dict = 0  # negative: killed by that signal
    # Trace the writes: each line, on stdout and on stderr, must reach the
    # system whole, in a write of its own, so that nothing written to the
    # same file or terminal at the same time can land inside it.
    one_write_per_line: bool = False
    platforms: tuple = tuple(LINE_ENDINGS)
    launched: bool = True  # also run under a launcher (valgrind, Wine)


NO_SPACE = "yeshello: write error: No space left on device\n"
BAD_FD = "yeshello: write error: Bad file descriptor\n"
# Wine hands Windows programs a broken pipe's EPIPE, and the file size
# limit's EFBIG, as EINVAL.
WINE_EINVAL = "yeshello: write error: Invalid argument\n"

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
    Case("stdout-file-full-before-last-line", stdout="file", room=BUT_LAST, ignore=("SIGXFSZ",),
         out=BUT_LAST, err={"linux": "yeshello: write error: File too large\n", "windows": WINE_EINVAL},
         status=1, one_write_per_line=True),
    Case("stdout-broken-pipe-sigpipe-ignored", stdout="broken-pipe", ignore=("SIGPIPE",), out="",
         err={"linux": "yeshello: write error: Broken pipe\n", "windows": WINE_EINVAL}, status=1,
         one_write_per_line=True),
    # Where the parent leaves these signals at their default, they end yeshello
    # as they end any Unix program, with nothing said. Wine ignores SIGPIPE
    # for the programs it runs.
    Case("stdout-broken-pipe", stdout="broken-pipe", out="",
         err={"linux": "", "windows": WINE_EINVAL},
         status={"linux": -signal.SIGPIPE, "windows": 1}),
    # Not under valgrind, whose own files go past the limit before yeshello runs.
    Case("stdout-file-size-limit", stdout="file", room=BUT_LAST, out=BUT_LAST,
         status=-signal.SIGXFSZ, platforms=("linux",), launched=False),
    # Some file systems report a lost write only when the file is closed. Not
    # under Wine: its close of a file handle never reports the system's error.
    Case("stdout-close-fails", stdout="file", close_error="EIO",
         err="yeshello: write error: Input/output error\n", status=1, platforms=("linux",)),
]


def traced_calls(trace_file, target):
    """The writes and the closes that strace saw go to target, in order.

    A descriptor is known by what it is open on (strace -y), not by its
    number: under Wine the descriptor is Wine's own. Writes that failed or
    were empty (valgrind makes one at exit), and closes that failed, are left
    out: they put nothing anywhere. Returns (bytes of each write, number of
    closes)."""
    def unhex(text):
        return bytes.fromhex(text.replace("\\x", ""))

    with open(trace_file, encoding="ascii") as trace:
        found = re.findall(r'(write|close)\(\d+<((?:\\x[0-9a-f]{2})*)>'
                           r'(?:, "((?:\\x[0-9a-f]{2})*)", \d+)?\) += (-?\d+)', trace.read())
    here = [(call, unhex(data), int(result)) for call, where, data, result in found
            if unhex(where).decode(errors="replace") == target]
    writes = [data for call, data, result in here if call == "write" and result == len(data) > 0]
    closes = sum(1 for call, data, result in here if call == "close" and result == 0)
    return writes, closes


def fd_name(fd):
    """What strace -y calls a pipe's descriptor."""
    return f"pipe:[{os.fstat(fd).st_ino}]"


def as_written(text, eol):
    return text.replace("\n", eol).encode()


def by_platform(value, platform):
    return value[platform] if isinstance(value, dict) else value


def run(case, command, platform, tools):
    """Runs one case; returns a list of what differs from the table."""
    eol = LINE_ENDINGS[platform]
    err = by_platform(case.err, platform)
    status = by_platform(case.status, platform)
    closing = {"stdin": 0, "stdout": 1}
    to_close = [fd for where, fd in closing.items() if getattr(case, where) == "closed"]

    def set_up_child():
        for fd in to_close:
            os.close(fd)
        for name in case.ignore:
            signal.signal(getattr(signal, name), signal.SIG_IGN)

    if case.room is not None:
        # Set just inside strace, which must still write its whole trace.
        room = len(as_written(case.room, eol))
        command = [tools.prlimit, f"--fsize={room}", *command]

    with tempfile.TemporaryDirectory() as scratch:
        out_path = os.path.join(os.path.realpath(scratch), "out")
        trace_file = os.path.join(scratch, "trace")
        tracing = []
        if case.one_write_per_line:
            tracing = ["-e", "trace=write,close"]
        if case.close_error:
            # Only the close of that file fails (-P): a launcher's own closes
            # go through.
            tracing = ["-P", out_path, "-e", "trace=close",
                       "-e", f"inject=close:error={case.close_error}"]
        if tracing:
            # LeakSanitizer refuses to run under ptrace. These cases are about
            # the system calls; every other case still runs with leak checking.
            command = [tools.strace, "-f", "-qq", "-xx", "-y", "-s", "256", *tracing,
                       "-E", "LSAN_OPTIONS=detect_leaks=0", "-o", trace_file, "--", *command]

        stdout_path = {"file": out_path, "read-only": out_path, "full": "/dev/full"}.get(case.stdout)
        stdout_pipe = None
        if case.stdout == "read-only":
            open(out_path, "wb").close()
            stdout = open(out_path, "rb")
        elif case.stdout in ("file", "full"):
            stdout = open(stdout_path, "wb")
        elif case.stdout == "broken-pipe":
            reader, stdout_pipe = os.pipe()
            os.close(reader)
            stdout = stdout_pipe
            stdout_path = fd_name(stdout_pipe)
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
                targets = {
                    "stdout": fd_name(child.stdout.fileno()) if child.stdout else stdout_path,
                    "stderr": fd_name(child.stderr.fileno()),
                }
                if stdout_pipe is not None:
                    os.close(stdout_pipe)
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
            ("exit status", status, child.returncode),
            ("stdout", as_written(case.out, eol), got_out),
            ("stderr", as_written(err, eol), got_err),
        ):
            if want != got:
                faults.append(f"{what}: expected {want!r}, got {got!r}")
        if tracing and not os.path.exists(trace_file):
            return faults + [f"strace could not trace the run: {got_err.decode(errors='replace')}"]
        if case.one_write_per_line:
            for stream, text in (("stdout", case.out), ("stderr", err)):
                want = [as_written(line + "\n", eol) for line in text.splitlines()]
                got, closes = traced_calls(trace_file, targets[stream])
                if want != got:
                    faults.append(f"writes to {stream}: expected {want!r}, got {got!r}")
                # yeshello closes stdout itself once both lines are out, so that
                # an error at close is still reported. (Under Wine the closes
                # are Wine's own.)
                want_closes = int(stream == "stdout" and status == 0)
                if platform == "linux" and closes != want_closes:
                    faults.append(f"closes of {stream}: expected {want_closes}, got {closes}")
        return faults


def documented_faults(path):
    """What the file's example of a plain run shows, where it is not LINES."""
    with open(path, encoding="utf-8") as file:
        text = file.read()
    if path.endswith(".md"):
        found = re.search(r"\n    \$ yeshello\n((?:    \S.*\n)*)", text)
        shown = found and re.sub(r"(?m)^    ", "", found.group(1))
    else:
        found = re.search(r"\n\.Bd -literal[^\n]*\n\$ yeshello\n(.*?)\.Ed\n", text, re.S)
        shown = found and found.group(1)
    if shown is None:
        return [f"{path} has no example of a plain run"]
    return [] if shown == LINES else [f"{path} shows {shown!r}, but yeshello writes {LINES!r}"]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="action", required=True)
    listing = sub.add_parser("list", help="print the names of the cases for a platform")
    listing.add_argument("--platform", choices=LINE_ENDINGS, default="linux")
    listing.add_argument("--launched", action="store_true",
                         help="only the cases that can run under a launcher")
    one = sub.add_parser("run", help="run one case")
    one.add_argument("name", choices=[case.name for case in CASES])
    one.add_argument("--platform", choices=LINE_ENDINGS, default="linux")
    one.add_argument("--strace", default="strace")
    one.add_argument("--prlimit", default="prlimit")
    one.add_argument("command", nargs="+")
    output = sub.add_parser("output", help="print what a plain run writes")
    output.add_argument("--platform", choices=LINE_ENDINGS, default="linux")
    documented = sub.add_parser("documented", help="check the files' examples of a plain run")
    documented.add_argument("files", nargs="+")
    options = parser.parse_args()

    if options.action == "output":
        sys.stdout.buffer.write(as_written(LINES, LINE_ENDINGS[options.platform]))
        return 0
    if options.action == "documented":
        faults = [fault for path in options.files for fault in documented_faults(path)]
        print("\n".join(faults), file=sys.stderr, end="\n" if faults else "")
        return 1 if faults else 0
    if options.action == "list":
        print(";".join(case.name for case in CASES if options.platform in case.platforms
                       and (case.launched or not options.launched)), end="")
        return 0
    case = next(case for case in CASES if case.name == options.name)
    faults = run(case, options.command, options.platform, options)
    for fault in faults:
        print(f"{case.name}: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
