# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""bench/users.py WORK USERS REPLACE ROUNDS RUNS

Times cryptline-users (USERS) adding, checking, changing and removing a
line, each with --stdin, in user files of 10 and of 100,000 lines, beside
the floor of a change (REPLACE, bench/replace.c: the same file copied into
a new one in its folder, synced and renamed into place) and of a check
(REPLACE --read: the file read).  Each run is started as hyperfine starts
one, by posix_spawn, here with the password's file as its standard input,
which hyperfine cannot give on Debian 12; a file a run changes is made
anew before it, untimed.  Each round times every command RUNS times, one
command after another, starting with another each round.  Writes
{label: [seconds, ...]} as JSON to standard output; the files live in
WORK."""

import ctypes
import json
import os
import shutil
import sys
import time

SIZES = (10, 100_000)
PASSWORD = b"secret"


def des_hash(password, salt):
    crypt = ctypes.CDLL("libcrypt.so.1")
    crypt.crypt.restype = ctypes.c_char_p
    return crypt.crypt(password, salt)


def make_files(work, lines):
    """The user file of `lines` lines, alice's last, and the same without
    hers: (with, without)."""
    filler = des_hash(b"other", b"ab")
    body = b"".join(b"user%06d:%s\n" % (i, filler) for i in range(lines - 1))
    without = os.path.join(work, f"without-{lines}")
    with_alice = os.path.join(work, f"with-{lines}")
    with open(without, "wb") as f:
        f.write(body)
    with open(with_alice, "wb") as f:
        f.write(body + b"alice:" + des_hash(PASSWORD, b"cd") + b"\n")
    return with_alice, without


def spawn(argv, password_file):
    """One run: its time in seconds (it must exit 0)."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, password_file, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, {}, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    took = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"bench/users.py: {' '.join(argv)} ended with exit status "
                 f"{os.waitstatus_to_exitcode(status)}")
    return took


def commands(work, users, replace):
    """label: (argv, the file to make its file from before each run, or
    None); each command has a file in a folder of its own, alice's line
    last."""
    table = {}
    for lines in SIZES:
        with_alice, without = make_files(work, lines)
        for action, source in (("add", without), ("check", None), ("change", None),
                               ("remove", with_alice), ("copy", None), ("read", None)):
            folder = os.path.join(work, f"{action}-{lines}")
            os.mkdir(folder, 0o755)
            target = os.path.join(folder, "users")
            shutil.copyfile(with_alice, target)
            if action == "copy":
                label, argv = f"floor: copy, sync, rename, {lines:,} lines", [replace, target]
            elif action == "read":
                label, argv = f"floor: read, {lines:,} lines", [replace, "--read", target]
            else:
                label = f"cryptline-users --stdin {action}, {lines:,} lines"
                argv = [users, "--stdin", action, target, "alice"]
            table[label] = (argv, target, source)
    return table


def main(work, users, replace, rounds, runs):
    password_file = os.path.join(work, "password")
    with open(password_file, "wb") as f:
        f.write(PASSWORD + b"\n")
    table = commands(work, users, replace)
    labels = list(table)
    times = {label: [] for label in labels}
    for round_number in range(int(rounds)):
        print(f"bench: cryptline-users, round {round_number + 1} of {rounds}", file=sys.stderr)
        for k in range(len(labels)):
            label = labels[(k + round_number) % len(labels)]
            argv, target, source = table[label]
            for run in range(int(runs) + (3 if round_number == 0 else 0)):
                if source:
                    shutil.copyfile(source, target)
                took = spawn(argv, password_file)
                if round_number > 0 or run >= 3:   # the first round warms up
                    times[label].append(took)
    json.dump(times, sys.stdout)


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit("usage: bench/users.py WORK USERS REPLACE ROUNDS RUNS")
    main(*sys.argv[1:])
