# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""The command-line contract on the real clock: operands, the exact line,
standard error, and every exit status."""

import os
import signal
import unittest

from harness import main, run_tool, run_tool_timed
from oracle import check_run

LONG_NAME = b"n" * 100_000


class OperandCount(unittest.TestCase):
    """Any number of operands but two: exit 1, nothing written anywhere.
    Each case runs in an empty environment and in this test's own: past the
    end of the operands lies the environment, so a tool that reads operands
    it was not given would find strings there (or crash) rather than a null
    pointer."""

    CASES = [
        [],
        ["alice"],
        ["--help"],
        ["--version"],
        ["alice", "secret", "extra"],
        ["alice", "secret", "--"],
        ["x"] * 20,
    ]

    ENVIRONMENTS = {"empty environment": {}, "the test's own environment": os.environ}

    def test_wrong_count_fails_silently(self):
        for args in self.CASES:
            for label, env in self.ENVIRONMENTS.items():
                with self.subTest(args=args, environment=label):
                    self.assertEqual(run_tool(args, env=env), (1, b"", b""),
                                     "expected exit status 1 and nothing written anywhere")


class Line(unittest.TestCase):
    """Two operands: one line, NAME:HASH, the name unchanged and the hash that
    of the whole password under the salt of the second the run started in."""

    CASES = {
        "ordinary": (b"alice", b"secret"),
        "empty name": (b"", b"secret"),
        "empty password": (b"alice", b""),
        "both empty": (b"", b""),
        "hyphen-leading operands are not options": (b"-n", b"--help"),
        "colon and space in the name": (b"a:b c", b"pw"),
        "line break and tab in the name": (b"a\nb\tc\r", b"pw"),
        "printf directives are data": (b"%s%n%x", b"%s%n"),
        "high-bit bytes": (b"j\xc3\xbcrgen\xff", b"p\xe4ss\x80\xff"),
        "name larger than the output buffer": (LONG_NAME, b"secret"),
        "longest password the library takes": (b"alice", b"p" * 511),
    }

    def test_line(self):
        for label, (name, password) in self.CASES.items():
            with self.subTest(label):
                result, seconds = run_tool_timed([name, password])
                check_run(self, name, password, result, seconds)


class CryptRefusal(unittest.TestCase):
    """libxcrypt refuses passwords of 512 bytes or more; the tool must not
    turn its failure token into an entry."""

    def test_overlong_password_fails_silently(self):
        for length in (512, 513, 65_536):
            with self.subTest(length=length):
                self.assertEqual(run_tool(["alice", b"p" * length]), (1, b"", b""),
                                 "expected exit status 1 and nothing written anywhere")


class WriteFailure(unittest.TestCase):
    """A line that could not be written whole is a failure, reported by the
    exit status alone."""

    @staticmethod
    def _closed_stdout():
        os.close(1)

    def test_unwritable_stdout_fails_silently(self):
        targets = {
            "full device": lambda: {"stdout": open("/dev/full", "wb")},
            "read-only descriptor": lambda: {"stdout": open(os.devnull, "rb")},
            "closed descriptor": lambda: {"stdout": None,
                                          "preexec_fn": self._closed_stdout},
        }
        for label, target in targets.items():
            for name in (b"alice", LONG_NAME):
                with self.subTest(label, name_length=len(name)):
                    popen = target()
                    try:
                        result = run_tool([name, b"secret"], **popen)
                    finally:
                        if popen["stdout"] is not None:
                            popen["stdout"].close()
                    self.assertEqual((result.status, result.err), (1, b""),
                                     "expected exit status 1 and nothing on standard error")

    def test_pipe_nobody_reads(self):
        # SIGPIPE ends the tool as it ends other tools; where it is ignored,
        # the write fails instead.
        for ignored, status in ((False, -signal.SIGPIPE), (True, 1)):
            read_end, write_end = os.pipe()
            os.close(read_end)
            popen = {"stdout": write_end}
            if ignored:
                popen["preexec_fn"] = lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)
            try:
                result = run_tool([b"alice", b"secret"], **popen)
            finally:
                os.close(write_end)
            with self.subTest(sigpipe_ignored=ignored):
                self.assertEqual(result, (status, None, b""),
                                 f"expected exit status {status} and nothing on standard "
                                 "error")


if __name__ == "__main__":
    main()
