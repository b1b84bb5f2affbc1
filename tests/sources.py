# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""The project's own files, as the tests read them: LICENSE, CHANGELOG and
the source tree."""

import fnmatch
import os
import shutil
import sys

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
    it: in a git checkout those git tracks or would track, elsewhere every
    file but .git and what .gitignore ignores; in both, without what the
    rule above leaves out."""
    source = os.path.realpath(source)
    listed = _git_files(source)
    if listed is None:
        listed = _walk(source)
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

    return [path for path in listed
            if path.split("/", 1)[0] not in PACKAGERS_OWN and not in_build_tree(path)]


def _git_files(source):
    """The files that git tracks or would track in `source`, if `source` is
    the top of a git checkout (not a folder inside another's); else None."""
    if not shutil.which("git"):
        return None
    top = call(["git", "-C", source, "rev-parse", "--show-toplevel"], capture_output=True)
    if top.status != 0 or os.path.realpath(os.fsdecode(top.out).strip()) != source:
        return None
    listed = call(["git", "-C", source, "ls-files", "-z", "--cached", "--others",
                   "--exclude-standard"], check=True, capture_output=True)
    return [path for path in os.fsdecode(listed.out).split("\0")
            if path and os.path.lexists(os.path.join(source, path))]


def _walk(source):
    """Every file under `source` but .git and what its .gitignore ignores."""
    ignored = _gitignore(os.path.join(source, ".gitignore"))
    files = []
    for top, dirs, names in os.walk(source):
        relative = os.path.relpath(top, source)
        relative = "" if relative == "." else relative + "/"
        dirs[:] = [d for d in dirs if d != ".git" and not ignored(relative + d, True)]
        files += [relative + n for n in names if not ignored(relative + n, False)]
    return files


def _gitignore(path):
    """Whether .gitignore at `path` ignores a path (relative to its folder;
    a folder or not), for the forms of pattern git documents that hold no
    `!` and no `**`: a trailing / matches folders alone, and a pattern with
    another / is matched against the whole path, one without against the
    last name.  A pattern of another form stops the test, naming it."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        lines = []
    patterns = []
    for line in lines:
        if not line.strip() or line.startswith("#"):
            continue
        if line.startswith("!") or "**" in line:
            raise AssertionError(f"{path}: tests/sources.py reads no pattern like {line!r}")
        folders_only, pattern = line.endswith("/"), line.rstrip("/")
        patterns.append((folders_only, "/" in pattern, pattern.lstrip("/").split("/")))

    def ignored(relative, is_folder):
        names = relative.split("/")
        for folders_only, anchored, parts in patterns:
            if folders_only and not is_folder:
                continue
            against = names if anchored else names[-1:]
            if len(against) == len(parts) and all(map(fnmatch.fnmatchcase, against, parts)):
                return True
        return False
    return ignored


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
