# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""Builds are reproducible, for the build as it was configured: its build
type, compiler, flags (a packager's -g and -ffile-prefix-map included),
toolchain, options and prefix, which tests/CMakeLists.txt records, are those
of each build here (tests/rebuild.py).  Debian's reprotest builds the
project's files twice, in trees at paths of different lengths, under the
umasks 0022 and 0002 (as user private groups give a user who logs in), and
with another environment, home, locale, time zone, kernel name, address
layout and number of processors: the two Debian packages are the same to
the byte, dated by the newest changelog entry.  A third build, in a tree of
its own, is dated by SOURCE_DATE_EPOCH."""

import difflib
import glob
import io
import os
import shlex
import sys
import tarfile
import tempfile
import unittest

from harness import SOURCE_DIR, call, main, stdout_of
from sources import changelog_field, copy_source

REPROTEST = os.environ["CRYPTLINE_REPROTEST"]
SETTINGS = os.environ["CRYPTLINE_BUILD_SETTINGS"]
REBUILD = [sys.executable, os.path.join(SOURCE_DIR, "tests", "rebuild.py"), SETTINGS, "obj"]
VARIATIONS = ("-all,+build_path,+umask,+environment,+home,+locales,+exec_path,+timezone,"
              "+kernel,+aslr,+num_cpus")
# Seconds, only to turn a hang into a failure: a build takes seconds.
BUILD_TIME_LIMIT = 300


def undated_environment():
    """The test's environment without SOURCE_DATE_EPOCH (which
    dpkg-buildpackage sets), so that the changelog dates the package."""
    return {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}


def sources_copy(name):
    """A copy of the project's files in the test's folder `name`."""
    tree = os.path.join(tempfile.gettempdir(), name, "cryptline")
    copy_source(SOURCE_DIR, tree)
    return tree


def mtimes(deb):
    """The modification times of the files that a .deb installs."""
    data = call(["dpkg-deb", "--fsys-tarfile", deb], check=True, capture_output=True).out
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        return {member.mtime for member in tar.getmembers()}


def contents(deb):
    """What a package holds, as lines to compare: the archive's members and
    the files they hold, with their modes, owners and times, and the
    checksums of the files."""
    return (stdout_of("ar", "tv", deb) + stdout_of("dpkg-deb", "--contents", deb) +
            stdout_of("dpkg-deb", "--info", deb, "md5sums")).splitlines()


def last_lines(result):
    """The end of what a command said, to show where it failed."""
    return "\n".join((result.out + result.err).splitlines()[-20:])


def difference(first, second):
    """How two packages differ, readably."""
    lines = list(difflib.unified_diff(contents(first), contents(second), first, second,
                                      lineterm=""))
    return "\n".join(lines) or ("their members, modes, times and checksums agree: the "
                                "difference lies in the compressed members' bytes")


class Reproducible(unittest.TestCase):
    def test_two_builds_one_package_dated_by_the_changelog(self):
        store = os.path.join(tempfile.gettempdir(), "reprotest")
        done = call([REPROTEST, f"--vary={VARIATIONS}", "--no-diffoscope",
                     f"--store-dir={store}", "--source-root", sources_copy("reprotest-sources"),
                     shlex.join(REBUILD), "obj/*.deb"],
                    env=undated_environment(), capture_output=True, text=True,
                    time_limit=2 * BUILD_TIME_LIMIT)
        control = glob.glob(os.path.join(store, "control", "**", "*.deb"), recursive=True)
        experiment = glob.glob(os.path.join(store, "experiment-1", "**", "*.deb"),
                               recursive=True)
        said = last_lines(done)
        if done.status == 1 and len(control) == len(experiment) == 1:
            self.fail("expected one package from two builds at different paths, under the "
                      "umasks 0022 and 0002 and with other variations; found two that differ:\n"
                      f"{difference(control[0], experiment[0])}\nreprotest said:\n{said}")
        self.assertEqual((done.status, len(control)), (0, 1),
                         "expected reprotest to build twice and find one package; it ended "
                         f"with exit status {done.status}, keeping {control + experiment}, "
                         f"and said:\n{said}")
        changelog_date = int(changelog_field("Timestamp"))
        self.assertEqual(mtimes(control[0]), {changelog_date},
                         "expected the package dated by the newest changelog entry "
                         "(SOURCE_DATE_EPOCH unset)")

    def test_dated_by_source_date_epoch(self):
        other_date = int(changelog_field("Timestamp")) - 86_400
        tree = sources_copy("dated")
        done = call(REBUILD, cwd=tree, capture_output=True, text=True,
                    env=dict(undated_environment(), SOURCE_DATE_EPOCH=str(other_date)),
                    time_limit=BUILD_TIME_LIMIT)
        self.assertEqual(done.status, 0,
                         f"expected the build in {tree} to pass; it said:\n{last_lines(done)}")
        (deb,) = glob.glob(os.path.join(tree, "obj", "*.deb"))
        self.assertEqual(mtimes(deb), {other_date},
                         f"expected the package dated by SOURCE_DATE_EPOCH={other_date}")


if __name__ == "__main__":
    main()
