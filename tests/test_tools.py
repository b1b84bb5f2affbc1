# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""The scripts around the tool, and the data they read: every shell script
in the tree is clean to shellcheck, every cross toolchain file holds all
that is needed of its architecture, the Quick start installs every tool the
tests run, a sandbox this machine refuses is skipped naming the step it
refused, and tests/launch.py, killed as CTest's time limit kills it, keeps
the scratch folder with CRYPTLINE_KEEP=1 and removes it without."""

import glob
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import sandbox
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
        self.assertEqual(done.status, 0, "expected shellcheck to find nothing; it said:\n"
                         f"{done.out}{done.err}")


class Packages(unittest.TestCase):
    """tools/packages names every Debian package, and both tools/bootstrap
    and tests/CMakeLists.txt read it: every package that the tests' tools
    come from is in the list that the Quick start's test command installs."""

    def test_every_tool_of_the_tests_is_installed_by_the_quick_start(self):
        with open(os.path.join(SOURCE_DIR, "tests", "CMakeLists.txt"), encoding="utf-8") as f:
            declarations = f.read()
        looked_for = set(re.findall(r"^\s*tool_for_tests\(\w+ (\S+)\)", declarations, re.M))
        with open(os.path.join(SOURCE_DIR, "tools", "packages"), encoding="utf-8") as f:
            lines = [line.split() for line in f if line.strip() and not line.startswith("#")]
        listed = {words[2] for words in lines if words[0] == "test" and len(words) == 3}
        self.assertTrue(looked_for, "expected tests/CMakeLists.txt to look for tools")
        self.assertEqual(looked_for - listed, set(),
                         "expected a line `test PACKAGE PROGRAM` in tools/packages for every "
                         "program that tests/CMakeLists.txt looks for; these have none")
        with open(os.path.join(SOURCE_DIR, "tools", "bootstrap"), encoding="utf-8") as f:
            self.assertRegex(f.read(), r"(?m)^test\)\n\s*install_lists build test$",
                             "expected tools/bootstrap test to install the lists build and test")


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
                self.assertEqual(done.status, 0,
                                 f"expected the file to be whole; cmake said:\n{done.err}")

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
                self.assertNotEqual(done.status, 0,
                                    f"expected cmake to refuse a file without {missing}")
                self.assertIn(path, done.err.replace("\n", ""))
                self.assertIn(missing, done.err, "expected cmake to name what is missing")


class SandboxRefusal(unittest.TestCase):
    """Where the machine refuses a layer of a sandbox, the skip names that
    layer, the first that failed, and what it said: never a later one, nor
    a guess.  Each layer here is a command that runs the next."""

    def test_the_first_refused_layer_is_named(self):
        fails = ["sh", "-c", 'echo "loopback: Failed RTM_NEWADDR" >&2; exit 1', "sh"]
        cases = {
            "the first": ([("namespaces", fails), ("a network", ["env"])],
                          "namespaces"),
            "a later one": ([("namespaces", ["env"]), ("a network", fails),
                             ("never tried", ["env"])], "a network"),
        }
        for label, (layers, refused) in cases.items():
            with self.subTest(label):
                said = sandbox.refusal(layers)
                self.assertIsNotNone(said, "expected the sandbox to be refused")
                self.assertRegex(said, rf"^the sandbox was refused: {refused} \(.*\), tried as "
                                 r".*, failed: loopback: Failed RTM_NEWADDR$",
                                 f"expected the refusal to name {refused!r} and what it said")

    def test_a_sandbox_allowed_whole_is_not_refused(self):
        self.assertIsNone(sandbox.refusal([("namespaces", ["env"]), ("a network", ["env"])]),
                          "expected no refusal where every layer runs")


# A test file that says its process id and where its scratch folder is,
# then waits to be killed.
WAITER = """import os, time
print("pid:", os.getpid(), "scratch:", os.environ["TMPDIR"], flush=True)
time.sleep(600)
"""
# Seconds to wait for the launched test to start, and for the guard to
# remove a folder: only turns a hang into a failure.
WAIT_LIMIT = 60


def running(pid, program):
    """Whether process `pid` runs `program` (a zombie runs nothing)."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return program.encode() in f.read()
    except FileNotFoundError:
        return False


def until(condition):
    """Waits until `condition()` holds, for at most WAIT_LIMIT seconds;
    returns whether it held."""
    deadline = time.monotonic() + WAIT_LIMIT
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.1)
    return condition()


class Launcher(unittest.TestCase):
    """tests/launch.py killed by SIGKILL, as CTest's time limit kills it:
    the test it ran dies with it, and its scratch folder stays with
    CRYPTLINE_KEEP=1 (named before the kill), and goes without.  (The
    launched test's scratch is in this test's own.)"""

    def kill_a_launched_test(self, keep):
        """Launches WAITER, kills the launcher with SIGKILL once the test
        runs, and returns what the launcher printed, the test's process id,
        the test file and its scratch folder."""
        waiter = os.path.join(tempfile.mkdtemp(), "waiter.py")
        with open(waiter, "w", encoding="utf-8") as f:
            f.write(WAITER)
        env = dict(os.environ, CRYPTLINE_KEEP="1" if keep else "0")
        # The test's whole line, however the pipe cuts it.
        line = re.compile(rb"^pid: (\d+) scratch: (.*)\n", re.M)
        printed = b""
        with subprocess.Popen([sys.executable, os.path.join(SOURCE_DIR, "tests", "launch.py"),
                               waiter], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                              env=env) as launcher:
            deadline = time.monotonic() + WAIT_LIMIT
            try:
                while not line.search(printed):
                    ready, _, _ = select.select([launcher.stdout], [], [],
                                                max(deadline - time.monotonic(), 0))
                    chunk = os.read(launcher.stdout.fileno(), 4096) if ready else b""
                    if not chunk:
                        break
                    printed += chunk
            finally:
                launcher.send_signal(signal.SIGKILL)
        said = line.search(printed)
        self.assertIsNotNone(said, f"expected the launched test to start within {WAIT_LIMIT} s "
                             f"and say where its scratch folder is; the launcher printed "
                             f"{printed!r}")
        return printed.decode(), int(said.group(1)), waiter, said.group(2).decode()

    def test_kept_and_named_with_the_switch(self):
        printed, _, _, scratch = self.kill_a_launched_test(keep=True)
        self.assertIn(f"CRYPTLINE_KEEP=1: the scratch folder is kept: {scratch}\n", printed,
                      "expected the launcher to name the kept folder before the kill")
        time.sleep(1)
        self.assertTrue(os.path.isdir(scratch), f"expected {scratch} kept after the kill")

    def test_removed_without_it(self):
        _, _, _, scratch = self.kill_a_launched_test(keep=False)
        self.assertTrue(until(lambda: not os.path.lexists(scratch)),
                        f"expected {scratch} removed once the launcher was killed; it stayed "
                        f"{WAIT_LIMIT} s")

    def test_the_test_dies_with_the_launcher(self):
        _, pid, waiter, _ = self.kill_a_launched_test(keep=False)
        self.assertTrue(until(lambda: not running(pid, waiter)),
                        f"expected the launched test (process {pid}) to die with its launcher; "
                        f"it ran {WAIT_LIMIT} s on")


if __name__ == "__main__":
    main()
