# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""Every system call that cryptline-users makes of its own, as it adds,
changes and removes a line in a file of a few lines, made to fail in turn
with the errors a file system returns, killed at it (SIGKILL), and sent
SIGINT, SIGTERM and SIGHUP at it.  After each:

  - the file is whole, byte for byte as it was (old) or as the change
    makes it (new), never anything else;
  - the exit status tells the truth: 0 only with the new file and no
    message; 1 with the old one, saying what was not done; 1 with the new
    one only where the folder's sync failed, saying that the change might
    not survive a crash; death by the signal that killed it, with either;
  - SIGINT, SIGTERM and SIGHUP end it, with the old file, before it holds
    off signals (once it holds the lock), and never after: it then makes
    the change, and exits 0;
  - nothing is left in the folder but the file and its lock, but for
    FILE.new after a kill between its making and its rename, which the
    next change removes.

The calls come from a trace of a normal run, as tests/test_faults.py
takes them for cryptline (the first under main() on, each numbered among
the calls of its name), so that a call added to the program later is
covered without editing this file; strace's fault injection makes them
fail (strace -e inject)."""

import os
import re
import signal
import unittest
from concurrent.futures import ThreadPoolExecutor
from typing import NamedTuple

from elf import readelf
from harness import USERS_EXE, Result, call, main, skip
from oracle import SALT_ALPHABET, entry
from test_faults import ERRNOS, NEVER_RETURN, require_tracing, tool_calls
from users import Place, nothing, place

STRACE = os.environ["CRYPTLINE_STRACE"]
PASSWORD = b"secret"
LINES = [entry(b"root", b"pw", b"ab"), entry(b"bob", b"pw", b"cd"), entry(b"carol", b"pw", b"ef")]
OLD = b"".join(LINES)
# Each subcommand, and the name it works on.
JOBS = {"add": b"alice", "change": b"bob", "remove": b"carol"}
SIGNALS = {"INT": signal.SIGINT, "TERM": signal.SIGTERM, "HUP": signal.SIGHUP}
NOT_DURABLE = b"the change was made, but might not survive a crash\n"
# brk, which the kernel never fails with an error (it returns the break
# as it was, and glibc's malloc then maps memory instead): glibc reads an
# error there as a break, and crashes.
NOT_FAILED = {"brk"}
# Runs at once: each is a process of its own, in a folder of its own.
WORKERS = 2 * (os.cpu_count() or 1)


def is_new(action, contents):
    """Whether `contents` is the file as the change makes it: for add and
    change, with a DES-based hash of the password, as the oracle makes it."""
    if action == "remove":
        return contents == LINES[0] + LINES[1]
    name = JOBS[action]
    before, after = (OLD, b"") if action == "add" else (LINES[0], LINES[2])
    line = contents[len(before):len(contents) - len(after)]
    salt = line[len(name) + 1:len(name) + 3]
    return (contents.startswith(before) and contents.endswith(after) and
            len(line) == len(name) + 15 and set(salt) <= set(SALT_ALPHABET) and
            line == entry(name, PASSWORD, salt))


class Outcome(NamedTuple):
    done: Result
    # What the file became: "old", "new", or its bytes.
    became: object
    users: Place
    # What its folder held beside it, right after the run.
    left: list


def attempt(action, options):
    """Runs the subcommand under strace with `options` on a file of LINES."""
    users = place(OLD)
    done = call([STRACE, "-qq", "-o", os.devnull, *options, USERS_EXE, "--stdin", action,
                 users.path, JOBS[action]], input=PASSWORD + b"\n", capture_output=True, env={})
    contents = users.read()
    became = "old" if contents == OLD else "new" if is_new(action, contents) else contents
    return Outcome(done, became, users, users.listing())


class Faults(unittest.TestCase):
    def normal_calls(self, action):
        users = place(OLD)
        done = call([STRACE, "-qq", "-k", "-o", "/dev/stderr", USERS_EXE, "--stdin", action,
                     users.path, JOBS[action]], input=PASSWORD + b"\n", capture_output=True,
                    env={})
        trace = done.err.decode(errors="replace")
        self.assertEqual(done.status, 0, f"the traced {action}: expected exit status 0\n{trace}")
        self.assertTrue(is_new(action, users.read()), f"the traced {action}: expected the change")
        calls = [c for c in tool_calls(trace) if c[0] not in NEVER_RETURN]
        self.assertTrue(calls, f"expected system calls made under main(); found none in:\n{trace}")
        names = [name for name, _, _ in calls]
        renamed = names.index("renameat") if "renameat" in names else None
        self.assertTrue(renamed and "fsync" in names[names.index("writev"):renamed] and
                        "fsync" in names[renamed:],
                        f"{action}: expected the new file synced before its rename, and the "
                        f"folder after it; found the calls {names}")
        print(f"the calls {action} makes of its own:",
              ", ".join(f"{n}({a}) #{k}" for n, k, a in calls))
        return calls

    def check(self, what, action, outcome, killed=None):
        """The file whole, the status and the message true, the folder
        clean."""
        done, became, users = outcome.done, outcome.became, outcome.users
        self.assertIn(became, ("old", "new"), f"{what}: expected the file whole, old or new; "
                      f"found {became!r} (exit status {done.status}, said {done.err!r})")
        if killed is not None:
            self.assertEqual(done.status, -killed, f"{what}: expected death by the signal")
        elif done.status == 0:
            # (A lock it cannot take at once, it says it waits for.)
            waiting = b"cryptline-users: " + users.path.encode() + \
                b".lock is held by another; waiting 10 seconds at most\n"
            self.assertEqual(became, "new", f"{what}: exit status 0: expected the new file")
            self.assertIn(done.err, (b"", waiting), f"{what}: exit status 0: expected no "
                          "message")
        else:
            self.assertEqual(done.status, 1, f"{what}: expected exit status 0 or 1; said "
                             f"{done.err!r}")
            ending = NOT_DURABLE if became == "new" else nothing(action)
            self.assertTrue(done.err.startswith(b"cryptline-users: ") and
                            done.err.endswith(ending) and done.err.count(b"\n") == 1,
                            f"{what}: exit status 1 with the {became} file: expected one message "
                            f"ending {ending!r}; found {done.err!r}")
        left = set(outcome.left) - {"users.lock"}
        allowed = {"users.new"} if killed == signal.SIGKILL else set()
        self.assertLessEqual(left, allowed, f"{what}: expected nothing left beside the file but "
                             f"its lock; found {sorted(left)}")
        if left:
            # The next change removes it.
            again = call([USERS_EXE, "--stdin", "add", users.path, "zed"],
                         input=PASSWORD + b"\n", capture_output=True, env={})
            self.assertEqual((again.status, users.listing()), (0, ["users.lock"]),
                             f"{what}: expected the next change to remove users.new; it said "
                             f"{again.err!r}")

    def every(self, cases):
        """Runs (what, action, options, killed) cases at once, then checks
        each."""
        with ThreadPoolExecutor(max_workers=WORKERS) as pool:
            runs = list(pool.map(lambda case: attempt(case[1], case[2]), cases))
        for (what, action, _, killed), outcome in zip(cases, runs):
            with self.subTest(what):
                self.check(what, action, outcome, killed)
        return runs

    def test_every_call_fails_safely(self):
        cases, folder_syncs = [], set()
        for action in JOBS:
            calls = self.normal_calls(action)
            renamed = [name for name, _, _ in calls].index("renameat")
            name, number, argument = next(c for c in calls[renamed:] if c[0] == "fsync")
            folder_syncs.add(f"{action}: {name}({argument}) (call {number} of its name)")
            for name, number, argument in calls:
                for error in ERRNOS if name not in NOT_FAILED else ():
                    cases.append((f"{action}: {name}({argument}) (call {number} of its name) "
                                  f"failing with {error}", action,
                                  ["-e", f"trace={name}",
                                   "-e", f"inject={name}:error={error}:when={number}"], None))
        runs = self.every(cases)
        # The folder's sync alone, after the rename, leaves the new file
        # with exit status 1, for each subcommand.
        not_durable = {what.split(" failing")[0] for (what, *_), outcome in zip(cases, runs)
                       if outcome.done.status == 1 and outcome.became == "new"}
        self.assertEqual(not_durable, folder_syncs,
                         "expected the folder's sync, and it alone, to fail after the rename")

    def test_a_kill_at_any_call(self):
        cases, between = [], set()
        for action in JOBS:
            calls = self.normal_calls(action)
            # The calls from the new file's making (the openat after the
            # stale one's removal) to its rename, which a kill cuts short.
            made = next(i for i, (name, _, _) in enumerate(calls) if name == "unlinkat") + 1
            renamed = next(i for i, (name, _, _) in enumerate(calls) if name == "renameat")
            for i, (name, number, argument) in enumerate(calls):
                what = f"{action}: killed at {name}({argument}) (call {number} of its name)"
                cases.append((what, action, ["-e", f"trace={name}",
                                             "-e", f"inject={name}:signal=KILL:when={number}"],
                              signal.SIGKILL))
                if made < i <= renamed:
                    between.add(what)
        runs = self.every(cases)
        left = {what for (what, *_), outcome in zip(cases, runs) if "users.new" in outcome.left}
        print("the kills that left users.new, which the next change removed:", sorted(left))
        self.assertEqual(left, between, "expected users.new left by a kill between its making "
                         "and its rename, and by no other")

    def test_signals_wait_once_the_lock_is_held(self):
        cases = []
        for action in JOBS:
            calls = self.normal_calls(action)
            # Its own block, once it holds the lock (glibc blocks signals
            # for a moment of its own too, drawing random bytes on Debian
            # 13, say).
            locked = next(i for i, (name, _, _) in enumerate(calls) if name == "flock")
            held = next(i for i, (name, _, argument) in enumerate(calls)
                        if i > locked and name == "rt_sigprocmask" and argument == "SIG_BLOCK")
            for i, (name, number, argument) in enumerate(calls):
                for word, number_of_signal in SIGNALS.items():
                    when = "once signals are held" if i >= held else "before the lock"
                    cases.append((f"{action}: SIG{word} at {name}({argument}) (call {number} "
                                  f"of its name), {when}", action,
                                  ["-e", f"trace={name}",
                                   "-e", f"inject={name}:signal={word}:when={number}"],
                                  None if i >= held else number_of_signal))
        runs = self.every(cases)
        for (what, _, _, killed), outcome in zip(cases, runs):
            with self.subTest(what):
                if killed is None:
                    self.assertEqual((outcome.done.status, outcome.became), (0, "new"),
                                     f"{what}: expected the change made, exit status 0")
                else:
                    self.assertEqual(outcome.became, "old",
                                     f"{what}: expected the file as it was")


def require_main_symbol():
    """Skips the test where cryptline-users has no symbol main (stripped,
    as an installed package's is): its trace could not tell the calls made
    under main() from the loader's."""
    if not re.search(r"\bFUNC\b.*\smain$", readelf("--syms", path=USERS_EXE), re.M):
        skip(f"{USERS_EXE} is stripped (it has no symbol main), so a trace cannot tell the "
             "calls it makes under main() from the loader's: run the tests against the build")


if __name__ == "__main__":
    require_tracing()
    require_main_symbol()
    main()
