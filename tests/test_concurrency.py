# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""Many runs started at once: each writes its own well-formed line, and runs
started within one second share their salt."""

import unittest
from collections import defaultdict
from concurrent.futures import ThreadPoolExecutor

from harness import NO_PRELOAD, STATIC, check_line, expected_line, pinned, run, run_timed

RUNS = 300
PASSWORD = b"secret"


def in_parallel(task):
    with ThreadPoolExecutor(max_workers=RUNS) as pool:
        return list(pool.map(task, range(RUNS)))


class Parallel(unittest.TestCase):
    def test_real_clock(self):
        names = [b"user%d" % i for i in range(RUNS)]
        runs = in_parallel(lambda i: run_timed([names[i], PASSWORD]))
        lines_by_second = defaultdict(set)
        for name, (result, seconds) in zip(names, runs):
            check_line(self, name, PASSWORD, result, seconds)
            if len(seconds) == 1:
                lines_by_second[seconds[0]].add(result.out[len(name):])
        self.assertTrue(lines_by_second, "no run started and ended within one second")
        for second, lines in lines_by_second.items():
            self.assertEqual(len(lines), 1, f"runs in second {second} differ")

    def test_pinned_clock(self):
        if STATIC:
            self.skipTest(NO_PRELOAD)
        second = 1796865380
        results = in_parallel(lambda i: run([b"eve", PASSWORD], **pinned(second)))
        expected = (0, expected_line(b"eve", PASSWORD, second), b"")
        self.assertEqual(set(results), {expected})


if __name__ == "__main__":
    unittest.main(verbosity=2)
