# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""The hardening the build promises, read off each executable (cryptline,
cryptline-users), so that a build change cannot drop it silently."""

import json
import os
import re
import unittest

from elf import readelf
from harness import BUILD_DIR, EXE, USERS_EXE, main

# The control-flow protection the build compiles with, where the target has
# one (cmake/Hardening.cmake; a cross build's toolchain file names it).
CONTROL_FLOW = os.environ.get("CRYPTLINE_CONTROL_FLOW", "")
# An installed executable under test (CRYPTLINE_TEST_EXECUTABLE,
# CRYPTLINE_USERS_TEST_EXECUTABLE), which this build's compile commands
# did not make.
INSTALLED = (os.environ.get("CRYPTLINE_TEST_EXECUTABLE", "") or
             os.environ.get("CRYPTLINE_USERS_TEST_EXECUTABLE", ""))


EXECUTABLES = (EXE, USERS_EXE)


class Hardening(unittest.TestCase):
    def test_pie(self):
        for path in EXECUTABLES:
            with self.subTest(path):
                self.assertRegex(readelf("--file-header", path=path), r"Type:\s+DYN",
                                 "expected a position-independent executable (type DYN)")
                self.assertRegex(readelf("--dynamic", path=path), r"FLAGS_1\).*\bPIE\b",
                                 "expected the PIE flag in the dynamic section")

    def test_relro_with_immediate_binding(self):
        for path in EXECUTABLES:
            with self.subTest(path):
                self.assertIn("GNU_RELRO", readelf("--program-headers", path=path),
                              "expected a GNU_RELRO segment")
                self.assertRegex(readelf("--dynamic", path=path), r"FLAGS\)\s+BIND_NOW",
                                 "expected immediate binding (BIND_NOW)")

    def test_stack_protector(self):
        for path in EXECUTABLES:
            with self.subTest(path):
                self.assertIn("__stack_chk_fail", readelf("--dyn-syms", path=path),
                              "expected the stack protector's __stack_chk_fail")

    @unittest.skipIf(INSTALLED, f"the executable under test, {INSTALLED}, was not compiled "
                     "by this build's commands")
    def test_compiled_with_every_protection_of_the_target(self):
        # What the executable cannot show: every source of the tool is
        # compiled with these, and control-flow protection is the target's
        # own.
        expected = [r"-D_FORTIFY_SOURCE=[23]\b", r"-fstack-protector-strong\b",
                    r"-fstack-clash-protection\b"]
        expected += [re.escape(CONTROL_FLOW) + r"(\s|$)"] if CONTROL_FLOW else []
        with open(os.path.join(BUILD_DIR, "compile_commands.json"), encoding="utf-8") as f:
            commands = [c for c in json.load(f) if "/src/" in c["file"]]
        self.assertTrue(commands, "expected the tool's sources in compile_commands.json")
        for command in commands:
            for flag in expected:
                self.assertRegex(command["command"], flag,
                                 f"expected {command['file']} compiled with {flag}")


if __name__ == "__main__":
    main()
