# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""Valgrind's memcheck over runs that take each path through the tool: no
error, and no heap allocation at all; and over cryptline-users' main
paths: no error, and no leak (it keeps the user file on the heap)."""

import os
import subprocess
import tempfile
import unittest

from harness import EXE, USERS_EXE, call, main
from users import place

VALGRIND = os.environ["CRYPTLINE_VALGRIND"]

# label: (operands, where standard output goes, exit status)
CASES = {
    "ordinary": (["alice", "secret"], os.devnull, 0),
    "long operands": (["n" * 100_000, "p" * 511], os.devnull, 0),
    "wrong operand count": (["alice"], os.devnull, 1),
    "refused password": (["alice", "p" * 512], os.devnull, 1),
    "full device": (["alice", "secret"], "/dev/full", 1),
}


# label: (operands, standard input, exit status)
USERS_CASES = {
    "add": (["--stdin", "add", "FILE", "carol"], b"secret\n", 0),
    "change": (["--stdin", "change", "FILE", "bob"], b"secret\n", 0),
    "remove": (["remove", "FILE", "bob"], b"", 0),
    "check": (["--stdin", "check", "FILE", "bob"], b"secret\n", 1),
    "refused": (["--stdin", "add", "FILE", "bob"], b"secret\n", 1),
    "usage error": (["add", "FILE"], b"", 2),
}


def memcheck(args, log, **popen):
    return call([VALGRIND, "--error-exitcode=99", "--leak-check=full", "--show-leak-kinds=all",
                 "--errors-for-leak-kinds=all", f"--log-file={log}", *args],
                stderr=subprocess.PIPE, env={}, **popen)


class Memcheck(unittest.TestCase):
    def test_users_paths(self):
        for label, (args, given, status) in USERS_CASES.items():
            with self.subTest(label), tempfile.NamedTemporaryFile("r") as log:
                users = place(b"alice:abJnggxhB/yWI\nbob:cd2Wq3gUVvOoI\n")
                proc = memcheck([USERS_EXE, *(users.path if a == "FILE" else a for a in args)],
                                log.name, input=given, stdout=subprocess.DEVNULL)
                report = log.read()
                self.assertEqual(proc.status, status, f"expected exit status {status}; it said "
                                 f"{proc.err!r}; valgrind's report:\n{report}")
                self.assertIn("ERROR SUMMARY: 0 errors", report, "expected no memory error")
                self.assertIn("in use at exit: 0 bytes in 0 blocks", report, "expected no leak")

    def test_paths(self):
        for label, (args, target, status) in CASES.items():
            with self.subTest(label), tempfile.NamedTemporaryFile("r") as log, \
                    open(target, "wb") as out:
                proc = memcheck([EXE, *args], log.name, stdout=out)
                report = log.read()
                self.assertEqual((proc.status, proc.err), (status, b""),
                                 f"expected exit status {status} and nothing on standard "
                                 f"error; valgrind's report:\n{report}")
                self.assertIn("ERROR SUMMARY: 0 errors", report, "expected no memory error")
                self.assertIn("total heap usage: 0 allocs", report,
                              "expected no heap allocation")


if __name__ == "__main__":
    main()
