# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""Builds are reproducible: the same sources built in trees at different
paths, under different umasks (0022, and 0002 as user private groups give a
user who logs in), give byte-identical Debian packages, dated by
SOURCE_DATE_EPOCH or, without it, by the newest changelog entry."""

import filecmp
import glob
import io
import os
import tarfile
import tempfile
import unittest

from harness import CMAKE, CPACK, SOURCE_DIR, call, main
from sources import changelog_field, copy_source
CXX = os.environ["CRYPTLINE_CXX_COMPILER"]
TOOLCHAIN_FILE = os.environ.get("CRYPTLINE_TOOLCHAIN_FILE", "")
# The compiler this build has: a cross build's toolchain file names it.
COMPILER_OPTION = (f"--toolchain={TOOLCHAIN_FILE}" if TOOLCHAIN_FILE
                   else f"-DCMAKE_CXX_COMPILER={CXX}")


def build_package(tree, source_date_epoch=None, umask=0o022):
    """Copies the sources to `tree`, builds the package there under `umask`
    and returns the path of the .deb."""
    source, build = os.path.join(tree, "cryptline"), os.path.join(tree, "build")
    old_umask = os.umask(umask)
    try:
        return _build_package(source, build, source_date_epoch)
    finally:
        os.umask(old_umask)


def _build_package(source, build, source_date_epoch):
    copy_source(SOURCE_DIR, source)
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    if source_date_epoch is not None:
        env["SOURCE_DATE_EPOCH"] = str(source_date_epoch)
    for command in ([CMAKE, "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                     "-DBUILD_TESTING=OFF", COMPILER_OPTION],
                    [CMAKE, "--build", build],
                    [CPACK, "-G", "DEB", "-B", build]):
        call(command, env=env, cwd=build if command[0] == CPACK else None,
             check=True, capture_output=True)
    (deb,) = glob.glob(os.path.join(build, "*.deb"))
    return deb


def mtimes(deb):
    """The modification times of the files that a .deb installs."""
    data = call(["dpkg-deb", "--fsys-tarfile", deb], check=True, capture_output=True).out
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        return {member.mtime for member in tar.getmembers()}


class Reproducible(unittest.TestCase):
    def test_two_paths_one_package(self):
        changelog_date = int(changelog_field("Timestamp"))
        other_date = changelog_date - 86_400
        work = tempfile.mkdtemp()
        # Paths of different lengths, so that no path can hide in a fixed
        # width.
        short, long = os.path.join(work, "a"), os.path.join(work, "a-much-longer-path", "b")
        plain = build_package(short)
        dated = build_package(long, source_date_epoch=changelog_date, umask=0o002)
        self.assertTrue(filecmp.cmp(plain, dated, shallow=False),
                        "expected one package from builds in two paths, under umask 0022 "
                        f"and 0002; found two that differ: {plain} and {dated}")
        self.assertEqual(mtimes(plain), {changelog_date})

        # SOURCE_DATE_EPOCH, where set, dates the package, and the same
        # one gives the same package from anywhere.
        elsewhere = [build_package(os.path.join(work, tree), source_date_epoch=other_date)
                     for tree in ("c", "d-longer")]
        self.assertTrue(filecmp.cmp(*elsewhere, shallow=False),
                        f"expected one package from builds in two paths; found two that "
                        f"differ: {elsewhere}")
        self.assertEqual(mtimes(elsewhere[0]), {other_date})


if __name__ == "__main__":
    main()
