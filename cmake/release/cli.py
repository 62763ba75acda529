# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""The command line of the release's scripts: one action a run, each with
its options, written as a table."""

import argparse
import json
import re

# How an option's name ends says what it takes: nothing, a required value;
# "=", an optional one; "...", one or more; "*", any number; "?", a flag;
# "#", a required whole number; "+", one or more words at the end; "@", a
# JSON file, read (the release's facts).
KINDS = {"": {"required": True}, "=": {}, "...": {"action": "append", "required": True},
         "*": {"action": "append"}, "?": {"action": "store_true"},
         "#": {"type": int, "required": True}, "+": {"nargs": "+"},
         "@": {"type": lambda path: json.load(open(path, encoding="utf-8")), "required": True}}


def parser(doc, actions):
    """A parser of {action: (what it runs, [option...])}, and its actions'
    parsers by name, for options a table cannot say."""
    top = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = top.add_subparsers(dest="action", required=True)
    steps = {}
    for action, (run, options) in actions.items():
        steps[action] = sub.add_parser(action)
        for option in options:
            name, kind = re.fullmatch(r"(.*?)(\.\.\.|[=*?#+@]?)", option).groups()
            steps[action].add_argument(name, **KINDS[kind])
        steps[action].set_defaults(run=run)
    return top, steps
