# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""The project's own files, as the tests read them: LICENSE, CHANGELOG and
the source tree."""

import os
import shutil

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


def source_files(source=SOURCE_DIR):
    """The files of the source tree at `source`, relative to it, without
    build trees: in a git checkout those git tracks or would track,
    elsewhere everything but build*/ and caches."""
    listed = call(["git", "-C", source, "ls-files", "-z", "--cached", "--others",
                   "--exclude-standard"], capture_output=True) if shutil.which("git") else None
    if listed is not None and listed.status == 0:
        return [path for path in os.fsdecode(listed.out).split("\0")
                if path and os.path.lexists(os.path.join(source, path))]
    files = []
    for top, dirs, names in os.walk(source):
        dirs[:] = [d for d in dirs if not d.startswith("build")
                   and d not in (".git", "__pycache__")]
        files += [os.path.relpath(os.path.join(top, n), source) for n in names]
    return files


def copy_source(source, dest):
    """Copies the source tree at `source` to `dest` as it stands."""
    for path in source_files(source):
        os.makedirs(os.path.join(dest, os.path.dirname(path)), exist_ok=True)
        shutil.copy2(os.path.join(source, path), os.path.join(dest, path),
                     follow_symlinks=False)
