# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""Exact lines under a pinned clock, against vectors made outside the tool."""

import unittest

from harness import main, pinned, run_tool

# (second since the Epoch, name, password, the line expected)
#
# The lines were computed once with passlib's pure-Python DES crypt
# (passlib.hash.des_crypt, "builtin" backend) under the salt that glibc's
# srand(second) followed by two rand() calls gives: alphabet
# "a-zA-Z0-9./" indexed by the low six bits of the first draw, then by bits
# 6 to 11 of the second.  Every second here was checked to give a different
# salt if the wrong bits were taken (the second draw's low bits, the first
# draw's bits 6 to 11, one draw for both characters) or if the alphabet were
# in crypt's own order ("./0-9A-Za-z").
VECTORS = [
    (0, b"root", b"",
     b"root:NpbUj5s8Z2kjA\n"),
    (1000000000, b"alice", b"secret",
     b"alice:JamzJ9hVDQPlM\n"),
    (2147483647, b"bob", b"hunter2",
     b"bob:EVHc1VLPUm.S2\n"),
    # Past the 32-bit signed range of time_t.
    (2147483648, b"bob", b"hunter2",
     b"bob:DRfCUiXQGN/iU\n"),
    (4294967295, b"-n", b"--help",
     b"-n:7B6Om/U65VieI\n"),
    # The seed is the time as an unsigned int: 2**32 seconds later, the same
    # salt.
    (4294967296, b"root", b"",
     b"root:NpbUj5s8Z2kjA\n"),
    (5294967296, b"alice", b"secret",
     b"alice:JamzJ9hVDQPlM\n"),
    # One second, one salt; the DES scheme reads eight password characters.
    (1796865380, b"eve", b"12345678",
     b"eve:/LmSY.hcv4jxI\n"),
    (1796865380, b"eve", b"12345678 and the rest",
     b"eve:/LmSY.hcv4jxI\n"),
    (1796865380, b"j\xc3\xbcrgen", b"p\xc3\xa4ss\xff",
     b"j\xc3\xbcrgen:/LHte8V4GNOto\n"),
    # The next second, another salt.
    (1796865381, b"eve", b"12345678",
     b"eve:fdMIQuN2GndOs\n"),
]


class PinnedClock(unittest.TestCase):
    def test_exact_lines(self):
        for second, name, password, line in VECTORS:
            with self.subTest(second=second, name=name, password=password):
                self.assertEqual(run_tool([name, password], **pinned(second)), (0, line, b""),
                                 "expected the vector's line, exit status 0, and nothing on "
                                 "standard error")


if __name__ == "__main__":
    main()
