# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""Every file of the project says who holds it and under which license
(REUSE), and says the same as LICENSE.  The project's files are those that
tests/sources.py names, in a git checkout and in a tree without .git (a
packager's): build trees, wherever CMake put them, and what a packager adds
beside the sources are not the project's, and are not judged."""

import os
import re
import tempfile
import unittest

from harness import SOURCE_DIR, call, main
from sources import copy_source, license_facts, source_files
REUSE = os.environ["CRYPTLINE_REUSE"]
GIT = os.environ["CRYPTLINE_GIT"]

# A tree as a packager has it: the project's files, and beside them what
# is not the project's.
PROJECTS = ["CMakeLists.txt", "src/main.cpp", ".gitignore", "tools/debian/notes",
            "tests/obj/data", "debian.txt"]
NOT_PROJECTS = [
    "debian/control",                               # the packager's own
    "debian/rules",
    ".pc/applied-patches",                          # quilt's
    "obj-x86_64-linux-gnu/CMakeCache.txt",          # debhelper's build tree
    "obj-x86_64-linux-gnu/cryptline",
    "obj-x86_64-linux-gnu/tests/scratch/x",
    "src/nested-build/CMakeCache.txt",              # a build tree anywhere
    "src/nested-build/main.o",
    "build-release/cryptline",                      # what .gitignore ignores
    "tests/__pycache__/harness.cpython-311.pyc",
    "test-logs/default/results.xml",
]
GITIGNORE = "/build*/\n__pycache__/\n/test-logs/\n"


class ProjectFiles(unittest.TestCase):
    def test_the_projects_files_alone(self):
        def git(folder, *args):
            call([GIT, "-C", folder, *args], check=True, capture_output=True)

        def checkout(tree):
            git(tree, "init", "--quiet")
            git(tree, "add", "CMakeLists.txt", "src/main.cpp")   # the rest untracked

        def inside_another_checkout(tree):
            # A packager's tree in a repository of theirs that ignores it:
            # git's answer there is the other checkout's, not the tree's.
            outer = os.path.dirname(tree)
            git(outer, "init", "--quiet")
            with open(os.path.join(outer, ".gitignore"), "w", encoding="utf-8") as f:
                f.write("/cryptline/\n")
        for label, make in {"a tree without .git": None, "a git checkout": checkout,
                            "a tree inside another checkout": inside_another_checkout}.items():
            with self.subTest(label):
                tree = os.path.join(tempfile.mkdtemp(), "cryptline")
                for path in PROJECTS + NOT_PROJECTS:
                    os.makedirs(os.path.join(tree, os.path.dirname(path)), exist_ok=True)
                    with open(os.path.join(tree, path), "w", encoding="utf-8") as f:
                        f.write(GITIGNORE if path == ".gitignore" else path)
                if make:
                    make(tree)
                self.assertEqual(sorted(source_files(tree)), sorted(PROJECTS),
                                 f"expected the project's files alone, in {tree}")

    def test_reuse_lint_and_one_holder(self):
        tree = tempfile.mkdtemp()
        # A copy of the project's files alone: build trees, untracked files
        # and a packager's debian/ are no part of what is licensed.
        copy_source(SOURCE_DIR, os.path.join(tree, "cryptline"))
        root = os.path.join(tree, "cryptline")
        lint = call([REUSE, "--root", root, "lint"], capture_output=True, text=True)
        self.assertEqual(lint.status, 0,
                         f"expected reuse lint to pass; it said:\n{lint.out}{lint.err}")

        holder, _ = license_facts(root)
        tags = re.compile(r"SPDX-(FileCopyrightText|License-Identifier): (.*?)(?: \*/)?$")
        for directory, _, files in os.walk(root):
            for name in files:
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    found = {m.group(1): m.group(2)
                             for m in map(tags.search, f.read().splitlines()[:6]) if m}
                if found:
                    self.assertEqual(found, {"FileCopyrightText": holder,
                                             "License-Identifier": "MIT"},
                                     f"expected {os.path.relpath(path, root)} to name "
                                     "LICENSE's holder and the MIT license")


if __name__ == "__main__":
    main()
