"""The hardening the build promises, read off the executable, so that a
build change cannot drop it silently."""

import subprocess
import unittest

from harness import EXE


def readelf(*options):
    return subprocess.run(["readelf", "--wide", *options, EXE], check=True,
                          capture_output=True, text=True).stdout


class Hardening(unittest.TestCase):
    def test_pie(self):
        self.assertRegex(readelf("--file-header"), r"Type:\s+DYN")
        self.assertRegex(readelf("--dynamic"), r"FLAGS_1\).*\bPIE\b")

    def test_relro_with_immediate_binding(self):
        self.assertIn("GNU_RELRO", readelf("--program-headers"))
        self.assertRegex(readelf("--dynamic"), r"FLAGS\)\s+BIND_NOW")

    def test_stack_protector_and_fortified_calls(self):
        symbols = readelf("--dyn-syms")
        self.assertIn("__stack_chk_fail", symbols)
        self.assertRegex(symbols, r"__\w+_chk@")


if __name__ == "__main__":
    unittest.main(verbosity=2)
