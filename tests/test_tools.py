# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""The scripts around the tool, and the data they read: every shell script
in the tree is clean to shellcheck, every cross toolchain file holds all
that is needed of its architecture, and CI reads its suite as CMake does,
a sandbox this machine refuses is skipped naming the step it refused,
tests/launch.py empties a test's scratch folder when it starts, removes it
when the test passes, and keeps it, named, when the test fails or the
launcher is killed as CTest's time limit kills it, and tools/test-report
sums up a failed test by its own message, tools/steps.sh's summary
fails for a failed step of a run merged into it, tools/package-list
reads the readers' packages where their guides name them, and
tools/boot-services names what the links of a root start at boot.  (That every tool the
tests run has its package in tools/packages, which tools/bootstrap test
installs, the configure checks itself: see tests/CMakeLists.txt.)"""

import glob
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

import docs
import sandbox
from harness import CMAKE, SOURCE_DIR, call, main
from readers import READERS
from sources import source_files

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

    # How a toolchain file may set its suite, all read alike by CMake:
    # label: (the lines, the suite CMake reads).
    SUITE_LINES = {
        "as the files have it": ("set(cross_ci_suite trixie)", "trixie"),
        "quoted": ('set(cross_ci_suite "trixie")', "trixie"),
        "spaced": ("set( cross_ci_suite   trixie )", "trixie"),
        "in capitals": ("SET(cross_ci_suite trixie)", "trixie"),
        "on two lines": ("set(cross_ci_suite\n    trixie)", "trixie"),
        "set twice": ("set(cross_ci_suite trixie)\nset(cross_ci_suite bookworm)", "bookworm"),
    }

    def test_ci_reads_the_suite_as_cmake_does(self):
        """tools/cross-architectures, which .ci/run and tools/bootstrap
        cross read, run on a copy of the tree whose one toolchain file sets
        its suite in each way: the architecture is listed in the suite
        CMake reads, and in no other."""
        tree = tempfile.mkdtemp()
        for path in ("tools/cross-architectures", "cmake/DebianCross.cmake"):
            os.makedirs(os.path.join(tree, os.path.dirname(path)), exist_ok=True)
            shutil.copy2(os.path.join(SOURCE_DIR, path), os.path.join(tree, path))
        os.makedirs(os.path.join(tree, "cmake", "cross"))
        with open(os.path.join(CROSS, "arm64.cmake"), encoding="utf-8") as f:
            whole = f.read()
        env = dict(os.environ, PATH=f"{os.path.dirname(CMAKE)}:{os.environ['PATH']}")
        for label, (lines, suite) in self.SUITE_LINES.items():
            with self.subTest(label):
                with open(os.path.join(tree, "cmake", "cross", "arm64.cmake"), "w",
                          encoding="utf-8") as f:
                    f.write(whole.replace("set(cross_ci_suite trixie)", lines))
                for asked in ("trixie", "bookworm"):
                    done = call([os.path.join(tree, "tools", "cross-architectures"), asked],
                                capture_output=True, text=True, env=env)
                    expected = [f"arm64 {suite} the common one"] if asked == suite else []
                    self.assertEqual((done.status, done.out.splitlines()), (0, expected),
                                     f"expected `tools/cross-architectures {asked}` to list "
                                     f"{expected} for a file whose suite is set {label}, "
                                     f"{lines!r}; it said:\n{done.err}")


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


class ReadersPackages(unittest.TestCase):
    """The packages of the programs that read the user file are named once,
    in their guides' install blocks: tools/package-list, from which
    tools/bootstrap installs them, reads there what the journey needs
    (docs.packages(), which the configure asks tests/readers.py about)."""

    def test_the_list_readers_is_what_the_guides_install(self):
        done = call([os.path.join(SOURCE_DIR, "tools", "package-list"), "readers"],
                    capture_output=True, text=True)
        wanted = sorted({package for reader in READERS for package in docs.packages(reader)})
        self.assertEqual((done.status, sorted(done.out.splitlines()), done.err),
                         (0, wanted, ""),
                         "expected tools/package-list readers to print, each once, the "
                         "packages of the readers' install blocks (tests/readers.py)")


class BootServices(unittest.TestCase):
    """tools/boot-services, read on a root of links as Debian's tools leave
    them: it names what starts at the next boot, and nothing else, which
    tools/install-packages and CI compare before and after an install."""

    def test_what_the_links_start(self):
        root = tempfile.mkdtemp()
        links = {
            # sysvinit: a start link of a runlevel of the boot, or of rcS.
            "etc/rc2.d/S01nginx": "../init.d/nginx",
            "etc/rc5.d/S01nginx": "../init.d/nginx",
            "etc/rcS.d/S01procps": "../init.d/procps",
            # Disabled (update-rc.d's K link), or started at halt alone.
            "etc/rc2.d/K01vsftpd": "../init.d/vsftpd",
            "etc/rc0.d/S01halt": "../init.d/halt",
            # systemd: a unit that a target wants or requires, by the name
            # of its unit file (a template's, for an instance).
            "etc/systemd/system/multi-user.target.wants/dovecot.service":
                "/lib/systemd/system/dovecot.service",
            "etc/systemd/system/sockets.target.wants/dovecot.socket":
                "/usr/lib/systemd/system/dovecot.socket",
            "etc/systemd/system/getty.target.wants/getty@tty1.service":
                "/usr/lib/systemd/system/getty@.service",
            "etc/systemd/system/sysinit.target.requires/pstore.service": "../pstore.service",
            # A timer, a target, a mask, an alias and a user's unit start
            # no service of the machine's at boot.
            "etc/systemd/system/timers.target.wants/exim4-base.timer":
                "/lib/systemd/system/exim4-base.timer",
            "etc/systemd/system/multi-user.target.wants/remote-fs.target":
                "/lib/systemd/system/remote-fs.target",
            "etc/systemd/system/vsftpd.service": "/dev/null",
            "etc/systemd/system/sshd.service": "/lib/systemd/system/ssh.service",
            "etc/systemd/user/sockets.target.wants/keyboxd.socket":
                "/usr/lib/systemd/user/keyboxd.socket",
        }
        for path, target in links.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            os.symlink(target, os.path.join(root, path))
        # A file that is no link starts nothing.
        with open(os.path.join(root, "etc/rc2.d/S99README"), "w", encoding="utf-8"):
            pass
        expected = ["/etc/init.d/nginx", "/etc/init.d/procps", "dovecot.service",
                    "dovecot.socket", "getty@.service", "pstore.service"]
        for label, where, found in (("links", root, expected),
                                    ("no folder of links", tempfile.mkdtemp(), [])):
            with self.subTest(label):
                done = call([os.path.join(SOURCE_DIR, "tools", "boot-services"), where],
                            capture_output=True, text=True)
                self.assertEqual((done.status, done.out.splitlines(), done.err),
                                 (0, found, ""),
                                 f"expected tools/boot-services to name what starts at boot "
                                 f"in {where}, sorted, and nothing else")


# A test file that says its process id and where its scratch folder is,
# then waits to be killed.
WAITER = """import os, time
print("pid:", os.getpid(), "scratch:", os.environ["TMPDIR"], flush=True)
time.sleep(600)
"""
# A test file that leaves a file in its scratch folder and ends with the
# exit status it is given.
ENDER = """import os, sys
open(os.path.join(os.environ["TMPDIR"], "made"), "w").close()
sys.exit({status})
"""
# Seconds to wait for the launched test to start, and to die: only turns a
# hang into a failure.
WAIT_LIMIT = 60


def running(pid, program):
    """Whether process `pid` runs `program` (a zombie runs nothing).  A
    process that ends between the open and the read is gone as well."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return program.encode() in f.read()
    except (FileNotFoundError, ProcessLookupError):
        return False


def until(condition):
    """Waits until `condition()` holds, for at most WAIT_LIMIT seconds;
    returns whether it held."""
    deadline = time.monotonic() + WAIT_LIMIT
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.1)
    return condition()


class Launcher(unittest.TestCase):
    """tests/launch.py, with a launched test's scratch folder in this
    test's own: emptied at the start, removed when the test passes, kept and
    named when it fails, and kept when the launcher is killed with SIGKILL,
    as CTest's time limit kills it; the test dies with it."""

    def setUp(self):
        self.leave_a_stale_scratch()

    def leave_a_stale_scratch(self):
        self.folder = tempfile.mkdtemp()
        self.scratch = os.path.join(self.folder, "scratch", "launched")
        # What an earlier run left there: the launcher empties the folder.
        os.makedirs(self.scratch)
        open(os.path.join(self.scratch, "stale"), "w", encoding="utf-8").close()

    def write_test_file(self, text):
        path = os.path.join(self.folder, "test_launched.py")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def launcher(self, test_file):
        return [sys.executable, os.path.join(SOURCE_DIR, "tests", "launch.py"), self.scratch,
                test_file]

    def kill_a_launched_test(self):
        """Launches WAITER, kills the launcher with SIGKILL once the test
        runs, and returns what the launcher printed, the test's process id
        and the test file."""
        waiter = self.write_test_file(WAITER)
        # The test's whole line, however the pipe cuts it.
        line = re.compile(rb"^pid: (\d+) scratch: (.*)\n", re.M)
        printed = b""
        with subprocess.Popen(self.launcher(waiter), stdout=subprocess.PIPE,
                              stdin=subprocess.DEVNULL,
                              env=dict(os.environ, CRYPTLINE_KEEP="0")) as launcher:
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
        self.assertEqual(said.group(2).decode(), self.scratch,
                         "expected the test's TMPDIR to be the scratch folder it was given")
        return printed.decode(), int(said.group(1)), waiter

    def test_killed_the_folder_stays_named(self):
        printed, pid, waiter = self.kill_a_launched_test()
        self.assertIn(f"scratch folder: {self.scratch} ", printed,
                      "expected the launcher to name the folder before the kill")
        until(lambda: not running(pid, waiter))
        self.assertEqual(os.listdir(self.scratch), [],
                         f"expected {self.scratch} kept after the kill, emptied at the start; "
                         f"it holds {os.listdir(self.scratch)}")

    def test_the_test_dies_with_the_launcher(self):
        _, pid, waiter = self.kill_a_launched_test()
        self.assertTrue(until(lambda: not running(pid, waiter)),
                        f"expected the launched test (process {pid}) to die with its launcher; "
                        f"it ran {WAIT_LIMIT} s on")

    def test_the_end_decides(self):
        # label: (the test's exit status, CRYPTLINE_KEEP, whether the
        # folder stays)
        cases = {"a test that passes": (0, "0", False),
                 "a skipped one": (77, "0", False),
                 "a test that fails": (1, "0", True),
                 "one that passes, with CRYPTLINE_KEEP=1": (0, "1", True)}
        for label, (status, keep, kept) in cases.items():
            with self.subTest(label):
                self.leave_a_stale_scratch()
                done = call(self.launcher(self.write_test_file(ENDER.format(status=status))),
                            capture_output=True, text=True, stdin=subprocess.DEVNULL,
                            env=dict(os.environ, CRYPTLINE_KEEP=keep))
                self.assertEqual(done.status, status,
                                 f"expected the launcher to end with the test's status {status}; "
                                 f"found {done.status}; it printed {done.out!r}")
                if not kept:
                    self.assertFalse(os.path.lexists(self.scratch),
                                     f"expected {self.scratch} removed; it is there")
                    continue
                self.assertIn(f"the scratch folder is kept: {self.scratch}\n", done.out,
                              "expected the launcher to name the kept folder at the end")
                self.assertEqual(os.listdir(self.scratch), ["made"],
                                 f"expected {self.scratch} to hold what the test made alone; "
                                 f"it holds {os.listdir(self.scratch)}")

# A test file whose cases fail as the tests' do, and which unittest reports
# as it reports theirs: an error, an assertion with a message of two lines
# and a blank one between them, and four failed subtests.
FAILING = """import unittest
class Case(unittest.TestCase):
    def test_error(self):
        raise OSError("no such file: here")
    def test_message(self):
        self.assertEqual(1, 2, "expected one thing\\n\\nfound another")
    def test_subtests(self):
        for n in range(4):
            with self.subTest(n=n):
                self.fail(f"case {n} failed")
unittest.main(verbosity=2)
"""


class TestReport(unittest.TestCase):
    """tools/test-report, whose lines tools/bootstrap's summary holds: a
    failed test with its log and its kept scratch folder, and its own
    message: what unittest says of the first failed cases, else the end of
    its output; where no test ran, the end of the build's output."""

    def report(self, outputs, build_log=None):
        """What tools/test-report prints of a folder whose results.xml has a
        failed test NAME for each NAME: OUTPUT of `outputs` (none if
        empty), beside build.log holding `build_log`."""
        folder = tempfile.mkdtemp()
        if outputs:
            suite = ElementTree.Element("testsuite")
            for name, output in outputs.items():
                case = ElementTree.SubElement(suite, "testcase", name=name, status="fail")
                ElementTree.SubElement(case, "system-out").text = output
            ElementTree.ElementTree(suite).write(os.path.join(folder, "results.xml"))
        if build_log is not None:
            with open(os.path.join(folder, "build.log"), "w", encoding="utf-8") as f:
                f.write(build_log)
        done = call([os.path.join(SOURCE_DIR, "tools", "test-report"), folder],
                    capture_output=True, text=True)
        self.assertEqual((done.status, done.err), (0, ""),
                         "expected tools/test-report to succeed, saying nothing on error")
        return folder, done.out

    def test_a_failure_is_summed_up_by_its_own_message(self):
        """A failed test in results.xml, and a failed step's output in a
        file, as a terminal writes it (tools/fresh-debian)."""
        path = os.path.join(tempfile.mkdtemp(), "test_failing.py")
        with open(path, "w", encoding="utf-8") as f:
            f.write(FAILING)
        ran = call([sys.executable, path], capture_output=True, text=True)
        outputs = {"unit": ran.err, "other": "".join(f"line {n}\n" for n in range(1, 13))}
        kept = "the scratch folder is kept: /scratch/NAME\n"
        folder, said = self.report({name: output + kept for name, output in outputs.items()})
        cases = {
            "unit": ("  ERROR: test_error (__main__.Case.test_error)\n"
                     "    OSError: no such file: here\n"
                     "  FAIL: test_message (__main__.Case.test_message)\n"
                     "    AssertionError: 1 != 2 : expected one thing\n"
                     "    found another\n"
                     "  FAIL: test_subtests (__main__.Case.test_subtests) (n=0)\n"
                     "    AssertionError: case 0 failed\n"
                     "  and 3 more failed cases\n"),
            "other": "".join(f"  line {n}\n" for n in range(5, 13)),
        }
        for name, message in cases.items():
            with self.subTest(name):
                header = (f"FAILED: {name}, its output in {folder}/{name}.log, its scratch "
                          "folder kept in /scratch/NAME\n")
                self.assertIn(header + message, said,
                              f"expected the failure of {name} summed up as\n{header}{message}"
                              f"found:\n{said}")
            with self.subTest(f"{name}, a step's output"):
                step = os.path.join(folder, f"{name}.out")
                with open(step, "w", encoding="utf-8", newline="\r\n") as f:
                    f.write("$ a step\n" + outputs[name])
                done = call([os.path.join(SOURCE_DIR, "tools", "test-report"), step],
                            capture_output=True, text=True)
                self.assertEqual(done.out, message,
                                 f"expected what {step} says of its failure")

    def test_no_test_ran_the_build_is_shown(self):
        # make's progress, among the lines, is left out.
        build = "".join(f"build line {n}\n[ 88%] Built target fake_time\n"
                        "gmake[1]: *** Waiting for unfinished jobs....\n" for n in range(1, 21))
        folder, said = self.report({}, build)
        expected = (f"no test ran; the end of the build's output, in {folder}/build.log:\n" +
                    "".join(f"  build line {n}\n" for n in range(13, 21)))
        self.assertEqual(said, expected, "expected the end of the build's output, but make's "
                         "progress")


class Steps(unittest.TestCase):
    """tools/steps.sh, whose summary decides CI's exit status: the records
    of a run beside this one (.ci/run's other lane), merged, fail the
    summary where one of its steps failed, and only then."""

    def test_a_merged_failure_fails_the_summary(self):
        # records of the other run: whether the summary fails with them
        cases = {
            "a step failed": (["b: FAILED (exit status 1) in 3 s", "    what it said"], 1),
            "a step could not run": (["b: FAILED: no root"], 1),
            "all passed, a note that quotes a failure": (
                ["b: passed in 3 s", "    c: FAILED in an earlier run"], 0),
        }
        for label, (lines, status) in cases.items():
            with self.subTest(label):
                folder = tempfile.mkdtemp()
                with open(os.path.join(folder, "other"), "w", encoding="utf-8") as f:
                    f.write("".join(line + "\n" for line in lines))
                script = '. "$1"; not_run a "nothing to do"; merge other; summary "ci summary"'
                done = call(["bash", "-c", script, "bash",
                             os.path.join(SOURCE_DIR, "tools", "steps.sh")],
                            cwd=folder, capture_output=True, text=True)
                expected = "".join(line + "\n" for line in [
                    "", "== ci summary", "a: not run: nothing to do", *lines])
                self.assertEqual((done.status, done.out), (status, expected),
                                 f"expected the summary to hold the merged records, and to "
                                 f"{'fail' if status else 'pass'}")

if __name__ == "__main__":
    main()
