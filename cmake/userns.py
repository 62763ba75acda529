#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""Runs a command as root of a user namespace of its own, whose ids 0 to
65535 are the machine's FIRST to FIRST+65535: for root, what util-linux's
unshare --map-auto gives an ordinary user through newuidmap. Whatever runs
there as root, a package's maintainer scripts among them, is then no one
on the machine and has no privilege over it.

    userns.py FIRST COMMAND...

Only root can give a namespace ids of its choice, so only root runs this.
"""

import ctypes
import os
import signal
import sys

CLONE_NEWUSER = 0x10000000
PR_SET_PDEATHSIG = 1
COUNT = 65536


def main():
    first, command = int(sys.argv[1]), sys.argv[2:]
    if os.geteuid() != 0 or not command:
        sys.exit("userns.py: run as root, with the first id and a command")
    libc = ctypes.CDLL(None, use_errno=True)
    unshared_r, unshared_w = os.pipe()
    mapped_r, mapped_w = os.pipe()
    parent = os.getpid()
    child = os.fork()
    if child == 0:
        # Still the machine's root: writes the maps of the namespace that
        # the parent has just made, then goes.
        os.close(unshared_w)
        os.close(mapped_r)
        os.read(unshared_r, 1)
        try:
            for kind in ("uid", "gid"):
                with open(f"/proc/{parent}/{kind}_map", "w", encoding="ascii") as mapping:
                    mapping.write(f"0 {first} {COUNT}\n")
            os.write(mapped_w, b"y")
        finally:
            os._exit(0)
    os.close(unshared_r)
    os.close(mapped_w)
    if libc.unshare(CLONE_NEWUSER) != 0:
        sys.exit(f"userns.py: no user namespace: {os.strerror(ctypes.get_errno())}")
    os.close(unshared_w)
    mapped = os.read(mapped_r, 1)
    os.waitpid(child, 0)
    if mapped != b"y":
        sys.exit("userns.py: the user namespace's ids could not be mapped")
    os.setgroups([])
    os.setresgid(0, 0, 0)
    os.setresuid(0, 0, 0)
    # A change of ids clears the parent-death signal: whatever ends the
    # caller ends this too.
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    os.execvp(command[0], command)


if __name__ == "__main__":
    main()
