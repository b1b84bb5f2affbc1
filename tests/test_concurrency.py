# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""Runs started at once: each writes its own well-formed line, runs
appending to one file leave only whole lines there, however long, and runs
started within one second share their salt.

No verdict here depends on how fast the machine is.  On the real clock each
line is checked against the seconds its own run may have started in, which
a slow run only widens.  That runs within one second write the same line is
proved on a pinned clock; on the real clock it is checked whenever two runs
are seen to start and end within one second, and a machine too busy to show
that within a bounded number of tries skips the check, saying so, rather
than passing on nothing or failing."""

import os
import tempfile
import unittest
from collections import defaultdict
from concurrent.futures import ThreadPoolExecutor

from harness import NO_PRELOAD, clock, main, pinned, run_tool, run_tool_timed
from oracle import check_entry, check_run, expected_line

PASSWORD = b"secret"
# Runs at once: enough to overlap on any machine, few enough that a
# sanitized build on a busy two-core machine is not starved.
WORKERS = 8
# Names longer than a stream buffer of 8 KiB (BUFSIZ), up to the longest
# operand Linux passes: a line written in pieces would let another run's
# line in between them.  Whether two runs meet there is up to the
# scheduler: with this many runs a tool that writes in pieces is caught
# nearly every time, and test_faults catches it every time.
LONG_NAME_LENGTHS = [8_200, 12_000, 131_071]
APPENDERS = 256


def in_parallel(task, count):
    with ThreadPoolExecutor(max_workers=WORKERS) as pool:
        return list(pool.map(task, range(count)))


class Parallel(unittest.TestCase):
    def test_every_line_is_its_own(self):
        names = [b"user%d" % i for i in range(64)]
        runs = in_parallel(lambda i: run_tool_timed([names[i], PASSWORD]), len(names))
        for name, (result, seconds) in zip(names, runs):
            with self.subTest(name=name):
                check_run(self, name, PASSWORD, result, seconds)

    def test_appenders_of_long_lines_leave_whole_lines(self):
        folder = tempfile.mkdtemp()
        for length in LONG_NAME_LENGTHS:
            with self.subTest(name_length=length):
                names = [b"%03d" % i + b"n" * (length - 3) for i in range(APPENDERS)]
                users = os.path.join(folder, f"users-{length}")
                start = clock()
                with open(users, "ab") as out:
                    runs = in_parallel(lambda i, out=out: run_tool([names[i], PASSWORD],
                                                                   stdout=out), len(names))
                seconds = range(start, clock() + 1)
                for result in runs:
                    self.assertEqual((result.status, result.err), (0, b""),
                                     "expected exit status 0 and nothing on standard error")
                with open(users, "rb") as f:
                    lines = f.read().splitlines(keepends=True)
                found = sorted(line[:3] for line in lines)
                self.assertEqual(found, sorted(name[:3] for name in names),
                                 f"expected one whole line for each of the {len(names)} runs; "
                                 f"found {len(lines)} lines, starting {found}")
                for line in lines:
                    check_entry(self, names[int(line[:3])], PASSWORD, line, seconds)

    def test_same_second_same_line_on_the_real_clock(self):
        tries = 20
        lines_by_second = defaultdict(list)
        for _ in range(tries):
            for result, seconds in in_parallel(lambda _: run_tool_timed([b"eve", PASSWORD]),
                                               WORKERS):
                check_run(self, b"eve", PASSWORD, result, seconds)
                # Only a run that started and ended within one second is
                # known to have started in it.
                if len(seconds) == 1:
                    lines_by_second[seconds[0]].append(result.out)
            if any(len(lines) > 1 for lines in lines_by_second.values()):
                break
        else:
            self.skipTest(f"in {tries} batches of {WORKERS} runs, no two runs started and "
                          "ended within one second: the machine is too busy to show it "
                          "(test_pinned_clock proves it)")
        for second, lines in lines_by_second.items():
            self.assertEqual(len(set(lines)), 1, f"runs within second {second} differ")

    @unittest.skipIf(NO_PRELOAD, NO_PRELOAD)
    def test_pinned_clock(self):
        second = 1796865380
        results = in_parallel(lambda i: run_tool([b"eve", PASSWORD], **pinned(second)), 64)
        expected = (0, expected_line(b"eve", PASSWORD, second), b"")
        self.assertEqual(set(results), {expected},
                         "expected every run on the pinned clock to write the oracle's line")


if __name__ == "__main__":
    main()
