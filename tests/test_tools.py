# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""The scripts around the tool, and the data they read: every shell script
in the tree is clean to shellcheck, and every cross toolchain file holds
all that is needed of its architecture."""

import glob
import os
import re
import tempfile
import unittest

from harness import CMAKE, SOURCE_DIR, call, main, source_files

CROSS = os.path.join(SOURCE_DIR, "cmake", "cross")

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
        self.assertIn("tools/bootstrap", scripts, "expected tools/bootstrap among the scripts")
        # As a maintainer runs it, from the top of the tree: .shellcheckrc
        # says how to follow the scripts' sources.
        done = call([SHELLCHECK, "--external-sources", *scripts],
                    cwd=SOURCE_DIR, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, "expected shellcheck to find nothing; it said:\n"
                         f"{done.stdout}{done.stderr}")



class TestPackages(unittest.TestCase):
    """The packages the tests need are named where each test is declared
    (tests/CMakeLists.txt), and installed by the Quick start's test command
    (tools/bootstrap): each one named there must be installed there."""

    def test_the_quick_start_installs_every_test_package(self):
        with open(os.path.join(SOURCE_DIR, "tests", "CMakeLists.txt"), encoding="utf-8") as f:
            declarations = f.read()
        needed = set(re.findall(r"^tool_for_tests\(\w+ \S+ ([\w.+-]+)\)", declarations, re.M))
        needed |= set(re.findall(r"\(Debian package ([\w.+-]+)", declarations))
        with open(os.path.join(SOURCE_DIR, "tools", "bootstrap"), encoding="utf-8") as f:
            listed = re.search(r"^test_packages=\(([^)]*)\)", f.read(), re.M)
        self.assertIsNotNone(listed, "expected test_packages=(...) in tools/bootstrap")
        self.assertTrue(needed, "expected tests/CMakeLists.txt to name the tests' packages")
        installed = set(listed.group(1).split())
        self.assertEqual(needed - installed, set(),
                         "expected tools/bootstrap's test_packages to hold every package that "
                         "tests/CMakeLists.txt names; these are missing from it")


class Toolchains(unittest.TestCase):
    """A Debian architecture is one toolchain file in cmake/cross/: each
    holds all that the build, the tests and CI need, and a file that leaves
    something out fails here, on the maintainer's own machine, naming what."""

    def check(self, path):
        return call([CMAKE, "-P", path], capture_output=True, text=True)

    def test_every_toolchain_file_is_whole(self):
        paths = sorted(glob.glob(os.path.join(CROSS, "*.cmake")))
        self.assertTrue(paths, "expected toolchain files in cmake/cross/")
        for path in paths:
            with self.subTest(os.path.basename(path)):
                done = self.check(path)
                self.assertEqual(done.returncode, 0,
                                 f"expected the file to be whole; cmake said:\n{done.stderr}")

    def test_a_file_that_leaves_something_out_names_it(self):
        with open(os.path.join(CROSS, "arm64.cmake"), encoding="utf-8") as f:
            whole = f.read().replace("${CMAKE_CURRENT_LIST_DIR}/..",
                                     os.path.join(SOURCE_DIR, "cmake"))
        cases = {
            "cross_qemu": re.sub(r"(?m)^set\(cross_qemu .*\n", "", whole),
            "cross_ci_suite": re.sub(r"(?m)^set\(cross_ci_suite .*\n", "", whole),
            "knows no architecture 'mips99'": whole.replace("arch arm64)", "arch mips99)"),
        }
        for missing, text in cases.items():
            with self.subTest(missing):
                path = os.path.join(tempfile.gettempdir(), "new.cmake")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                done = self.check(path)
                self.assertNotEqual(done.returncode, 0,
                                    f"expected cmake to refuse a file without {missing}")
                self.assertIn(path, done.stderr.replace("\n", ""))
                self.assertIn(missing, done.stderr, "expected cmake to name what is missing")

if __name__ == "__main__":
    main()
