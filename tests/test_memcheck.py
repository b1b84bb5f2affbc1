# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""Valgrind's memcheck over runs that take each path through the tool: no
error, and no heap allocation at all."""

import os
import subprocess
import tempfile
import unittest

from harness import EXE, call, main

VALGRIND = os.environ["CRYPTLINE_VALGRIND"]

# label: (operands, where standard output goes, exit status)
CASES = {
    "ordinary": (["alice", "secret"], os.devnull, 0),
    "long operands": (["n" * 100_000, "p" * 511], os.devnull, 0),
    "wrong operand count": (["alice"], os.devnull, 1),
    "refused password": (["alice", "p" * 512], os.devnull, 1),
    "full device": (["alice", "secret"], "/dev/full", 1),
}


class Memcheck(unittest.TestCase):
    def test_paths(self):
        for label, (args, target, status) in CASES.items():
            with self.subTest(label), tempfile.NamedTemporaryFile("r") as log, \
                    open(target, "wb") as out:
                proc = call(
                    [VALGRIND, "--error-exitcode=99", "--leak-check=full",
                     "--show-leak-kinds=all", "--errors-for-leak-kinds=all",
                     f"--log-file={log.name}", EXE, *args],
                    stdout=out, stderr=subprocess.PIPE, env={})
                report = log.read()
                self.assertEqual((proc.status, proc.err), (status, b""),
                                 f"expected exit status {status} and nothing on standard "
                                 f"error; valgrind's report:\n{report}")
                self.assertIn("ERROR SUMMARY: 0 errors", report, "expected no memory error")
                self.assertIn("total heap usage: 0 allocs", report,
                              "expected no heap allocation")


if __name__ == "__main__":
    main()
