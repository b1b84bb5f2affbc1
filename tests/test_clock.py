# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""The tool reads a 64-bit clock on every target, read off the executable
itself rather than through the stand-in time(), which could hide a 32-bit
one.

glibc's time() with a 32-bit time_t fails from 2038-01-19 03:14:08 UTC on,
and every run would then seed the generator alike: one salt for every line.
A 32-bit build reads the clock right only through __time64, the function
that a 64-bit time_t selects."""

import unittest

from elf import dynamic_functions, elf_header
from harness import FAKE_TIME_LIB, main


class Clock(unittest.TestCase):
    def clock_functions(self):
        return dynamic_functions() & {"time", "__time64"}

    def test_the_clock_is_64_bits_wide(self):
        if elf_header()["Class"] == "ELF32":
            self.assertEqual(self.clock_functions(), {"__time64"},
                             "expected a 32-bit build to read the clock through __time64 alone")
        else:
            # On a 64-bit target time() is 64 bits wide, and the only one.
            self.assertEqual(self.clock_functions(), {"time"},
                             "expected a 64-bit build to read the clock through time() alone")

    def test_the_stand_in_replaces_that_very_clock(self):
        # Else the pinned tests would run on the real clock.
        self.assertLessEqual(self.clock_functions(),
                             dynamic_functions(FAKE_TIME_LIB, defined=True),
                             "expected the stand-in time() to define every clock function "
                             "that the tool imports")


if __name__ == "__main__":
    main()
