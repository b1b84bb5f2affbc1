# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""The project's own files, as the tests read them: LICENSE, CHANGELOG and
the source tree."""

import os
import shutil
import sys
import tempfile

from harness import SOURCE_DIR, call, stdout_of

CHANGELOG = os.path.join(SOURCE_DIR, "CHANGELOG")


def license_facts(source=SOURCE_DIR):
    """The holder named by the copyright line of LICENSE in `source`, and
    the license text that follows it."""
    with open(os.path.join(source, "LICENSE"), encoding="utf-8") as f:
        title, _, copyright_line, _, *text = f.read().rstrip("\n").split("\n")
    assert title == "MIT License", title
    return copyright_line.removeprefix("Copyright (c) "), "\n".join(text)


def changelog_field(field, path=CHANGELOG):
    """A field of the newest entry of a changelog, as dpkg reads it."""
    return stdout_of("dpkg-parsechangelog", "-l", path, f"-S{field}").strip()


# What lies in a source tree beside the project's own files.  One rule,
# for a git checkout and for a tree without .git (an unpacked release, a
# packager's tree), so that every test that reads the sources reads the
# same files:
#   - every build tree, wherever CMake put it: a folder holding a
#     CMakeCache.txt (build*/, debhelper's obj-<triplet>/, ...);
#   - what a packager adds at the top: debian/ (the project ships none:
#     Debian packages it its own way) and quilt's .pc/;
#   - what .gitignore ignores.
BUILD_TREE_MARK = "CMakeCache.txt"
PACKAGERS_OWN = ("debian", ".pc")


def source_files(source=SOURCE_DIR):
    """The project's own files in the source tree at `source`, relative to
    it, by the rule above.  git reads .gitignore (through a repository of
    its own, which knows no file of the tree: so a tree with its own .git,
    one without, and one inside another checkout are read alike)."""
    source = os.path.realpath(source)
    with tempfile.TemporaryDirectory() as repository:
        call(["git", "init", "--quiet", repository], check=True)
        # (git lists the files of the folder it runs in.)
        listed = call(["git", "--git-dir", os.path.join(repository, ".git"), "--work-tree",
                       source, "ls-files", "-z", "--others", "--exclude-standard"],
                      check=True, capture_output=True, cwd=source)
    build_trees = {}

    def in_build_tree(path):
        folder = os.path.dirname(path)
        while folder:
            if folder not in build_trees:
                build_trees[folder] = os.path.exists(
                    os.path.join(source, folder, BUILD_TREE_MARK))
            if build_trees[folder]:
                return True
            folder = os.path.dirname(folder)
        return False

    return [path for path in os.fsdecode(listed.out).split("\0")
            if path and path.split("/", 1)[0] not in PACKAGERS_OWN
            and not in_build_tree(path)]


def copy_source(source, dest):
    """Copies the source tree at `source` to `dest` as it stands."""
    for path in source_files(source):
        os.makedirs(os.path.join(dest, os.path.dirname(path)), exist_ok=True)
        shutil.copy2(os.path.join(source, path), os.path.join(dest, path),
                     follow_symlinks=False)


if __name__ == "__main__":
    # How tools/packager starts a packager's tree: the project's own files.
    if len(sys.argv) != 3:
        sys.exit("usage: python3 tests/sources.py SOURCE DEST: copies the project's own files")
    copy_source(*sys.argv[1:])
