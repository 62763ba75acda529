#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""PUBLISHING.md's first release, its blocks run as they stand, in order,
in one shell, in a clone of the last commit and a home of its own (in the
root of the tests, as its root):

    first_release.py --checkout DIR --work DIR

What a person does between them, the test does: it sets a new version in
project() before the block that commits, gives the clone an origin to
push to, and runs the release's half in this root (cmake/in-root/
release.cmake), where the guide's command would make a root of its own.
The release must then be signed, by the keys the blocks made."""

import argparse
import os
import re
import shutil
import subprocess
import sys

VERSION = "9.8.7"


def blocks(checkout):
    """The guide's blocks of its first release, each a list of lines."""
    with open(os.path.join(checkout, "PUBLISHING.md"), encoding="utf-8") as guide:
        part = guide.read().split("## A first release\n", 1)[1].split("\n## ", 1)[0]
    found = [re.findall(r"^ {7}(.*\S.*)$", block, re.M) for block in part.split("\n\n")]
    return [block for block in found if block]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--checkout", required=True)
    parser.add_argument("--work", required=True)
    options = parser.parse_args()
    shutil.rmtree(options.work, ignore_errors=True)
    home, clone, origin = (os.path.join(options.work, name) for name in ("home", "clone", "origin.git"))
    os.makedirs(home, mode=0o700)
    subprocess.run(["git", "clone", "-q", "--bare", options.checkout, origin], check=True)
    subprocess.run(["git", "clone", "-q", origin, clone], check=True)
    script = ["set -e"]
    for block in blocks(options.checkout):
        text = "\n".join(block)
        if "git commit" in text:
            script.append(f"sed -i 's/^project(yeshello VERSION [0-9.]*/project(yeshello VERSION "
                          f"{VERSION}/' CMakeLists.txt")
        script.append(text.replace("cmake -P cmake/release.cmake",
                                   "cmake -P cmake/in-root/release.cmake"))
    environment = {"PATH": os.environ["PATH"], "HOME": home, "LC_ALL": "C.UTF-8",
                   "GIT_AUTHOR_NAME": "Your Name", "GIT_AUTHOR_EMAIL": "you@example.org",
                   "GIT_COMMITTER_NAME": "Your Name", "GIT_COMMITTER_EMAIL": "you@example.org"}
    done = subprocess.run(["sh", "-c", "\n".join(script)], cwd=clone, env=environment,
                          stdin=subprocess.DEVNULL)
    faults = [] if done.returncode == 0 else [f"the guide's blocks fail ({done.returncode}), "
                                              "as written: see above"]
    dist = os.path.join(clone, "dist")
    if not faults:
        checked = subprocess.run(["minisign", "-V", "-p", os.path.join(home, "yeshello-keys",
                                  "minisign.pub"), "-m", os.path.join(dist, "SHA256SUMS")],
                                 capture_output=True, text=True)
        if checked.returncode or not any(VERSION in name for name in os.listdir(dist)):
            faults.append(f"the release is not of {VERSION}, signed by the guide's key: "
                          f"{os.listdir(dist)} {checked.stdout}{checked.stderr}")
    for fault in faults:
        print(fault, file=sys.stderr)
    if not faults:
        print(f"PUBLISHING.md's first release, as written, releases {VERSION}, signed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
