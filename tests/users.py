# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""What the tests of cryptline-users share: the program under test and
how it is run, the rows of the readers' table (src/users/readers, the one
home of the readers' rules, which the program and its manual page read
too, as readers.py reads it), what each reader takes as a name, by that
table, and the user files the tests make, each in a folder of its own in
the test's scratch folder."""

import os
import re
import tempfile
from typing import NamedTuple

from harness import USERS_EXE, run_tool

# What the program calls a file's reader where no folder of the table
# holds the file and no --reader names one.
SHARED = b"no known reader: the rules every reader shares"

# The characters of a name for a reader whose NAMES are plain.
PLAIN = re.compile(rb"[a-z0-9._@-]*")


def takes(reader, name):
    """Whether cryptline-users should add `name` for `reader` (None: a file
    in no known folder), as the table's rules and every reader's say."""
    if not name or b":" in name or b"\n" in name or b"\r" in name or name.startswith(b"#"):
        return False
    if reader is None:
        return True
    if reader.plain and not PLAIN.fullmatch(name):
        return False
    if reader.becomes_folder and (name in (b".", b"..") or b"/" in name):
        return False
    return reader.longest is None or len(name) <= reader.longest


def run(args, *, password=None, **popen):
    """Runs cryptline-users with `args`; with `password` (bytes), `--stdin`
    first and the password and a line feed on standard input."""
    if password is not None:
        args = ["--stdin", *args]
        popen["input"] = password + b"\n"
    return run_tool(args, exe=USERS_EXE, **popen)


def nothing(action):
    """How a refusal of `action` ends."""
    return b": nothing " + {"add": b"added", "change": b"changed", "remove": b"removed",
                             "check": b"checked"}[action] + b"\n"


class Place(NamedTuple):
    """A user file in a folder of its own."""
    folder: str
    path: str

    def read(self):
        with open(self.path, "rb") as f:
            return f.read()

    def write(self, contents):
        with open(self.path, "wb") as f:
            f.write(contents)

    def listing(self):
        """What the folder holds, but the file itself."""
        return sorted(set(os.listdir(self.folder)) - {os.path.basename(self.path)})


def place(contents=b"", *, mode=0o640, within=None):
    """A new folder (mode 755, in `within` or the scratch folder) holding a
    user file, `users`, of `contents` and `mode`."""
    folder = tempfile.mkdtemp(dir=within)
    os.chmod(folder, 0o755)
    made = Place(folder, os.path.join(folder, "users"))
    made.write(contents)
    os.chmod(made.path, mode)
    return made
