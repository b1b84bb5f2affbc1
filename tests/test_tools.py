# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""The scripts around the tool, and the data they read: every shell script
in the tree is clean to shellcheck, and CI tests every cross toolchain in
exactly one fresh Debian root."""

import os
import re
import unittest

from harness import SOURCE_DIR, call, source_files

SHELLCHECK = os.environ["CRYPTLINE_SHELLCHECK"]


def shell_scripts():
    """The source files that a shell runs: named *.sh, or with a shell's
    #! line."""
    scripts = []
    for path in source_files():
        with open(os.path.join(SOURCE_DIR, path), "rb") as f:
            first = f.readline()
        if path.endswith(".sh") or re.match(rb"#!\s*\S*/(env\s+)?(ba)?sh\b", first):
            scripts.append(path)
    return sorted(scripts)


class Scripts(unittest.TestCase):
    def test_shellcheck(self):
        scripts = shell_scripts()
        self.assertIn("tools/bootstrap", scripts)
        done = call([SHELLCHECK, "--external-sources", "--source-path=SCRIPTDIR", *scripts],
                    cwd=SOURCE_DIR, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_every_architecture_has_one_root(self):
        toolchains = {name.removesuffix(".cmake")
                      for name in os.listdir(os.path.join(SOURCE_DIR, "cmake/cross"))
                      if name.endswith(".cmake")}
        with open(os.path.join(SOURCE_DIR, "cmake/cross/suites"), encoding="utf-8") as f:
            rows = [line.split()[:2] for line in f
                    if line.strip() and not line.startswith("#")]
        self.assertEqual(sorted(arch for arch, _ in rows), sorted(toolchains))
        for arch, suite in rows:
            self.assertIn(suite, {"trixie", "bookworm"}, arch)


if __name__ == "__main__":
    unittest.main(verbosity=2)
