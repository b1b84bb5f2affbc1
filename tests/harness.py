# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""What every test shares, in reading order:

1. The build under test, as CTest describes it in the environment
   (tests/CMakeLists.txt).
2. The runner: runs cryptline, and every other command a test starts, as a
   separate process within a time limit.
3. main(): what a test file calls at its end to run its cases.  The file
   runs once, in the scratch folder (and the sandbox, for some) that
   tests/launch.py made for it before it started.

What only some tests need lives in modules of its own: the oracle
(oracle.py), the project's files (sources.py), the readers of executables
(elf.py), the docs (docs.py) and the readers of the user file (readers.py).

Importing it only defines these: a test file's work starts in main().
It needs nothing but Python's standard library, so that journey.py may
use it in a fresh root."""

import ctypes
import os
import shlex
import signal
import subprocess
import sys
import unittest
from typing import NamedTuple

# 1. The build under test ------------------------------------------------------

# CTest passes these through the environment (tests/CMakeLists.txt); main()
# stops a test that runs without them.
EXE = os.environ.get("CRYPTLINE", "")                   # the executable under test
USERS_EXE = os.environ.get("CRYPTLINE_USERS", "")       # and cryptline-users
SOURCE_DIR = os.environ.get("CRYPTLINE_SOURCE_DIR", "")
BUILD_DIR = os.environ.get("CRYPTLINE_BUILD_DIR", "")
CMAKE = os.environ.get("CRYPTLINE_CMAKE", "")
CPACK = os.environ.get("CRYPTLINE_CPACK", "")
# A runtime that must be preloaded first whenever anything is preloaded (the
# sanitizer runtime).
RUNTIME_PRELOAD = os.environ.get("CRYPTLINE_RUNTIME_PRELOAD", "")
FAKE_TIME_LIB = os.environ.get("CRYPTLINE_FAKE_TIME_LIB", "")    # the stand-in time()
FAKE_CRYPT_LIB = os.environ.get("CRYPTLINE_FAKE_CRYPT_LIB", "")  # the stand-in crypt()
# Why nothing can be preloaded into this build, if it cannot (empty if it can).
NO_PRELOAD = os.environ.get("CRYPTLINE_NO_PRELOAD", "")
COMPILER = os.environ.get("CRYPTLINE_CXX_COMPILER_ID", "")       # CMake's name: GNU, Clang
# For a cross build, the command that runs the target's executables here
# (qemu-user), with its arguments.
EMULATOR = shlex.split(os.environ.get("CRYPTLINE_EMULATOR", ""))

_libc = ctypes.CDLL(None)
_libc.time.argtypes = [ctypes.c_void_p]
_libc.time.restype = ctypes.c_int64
_PR_SET_PDEATHSIG = 1

# 2. The runner ---------------------------------------------------------------


class Result(NamedTuple):
    """What a command did: its exit status (or, if a signal killed it,
    minus the signal's number), and what it wrote on standard output and
    standard error (None where it was not captured)."""
    status: int
    out: bytes
    err: bytes


# Seconds that any one command a test runs may take.  An honest run of the
# tool takes milliseconds, a package build seconds; this only turns a hang
# into a failure that names the command, well before CTest's own limit.
TIME_LIMIT = 120


class Hung(AssertionError):
    """A command ran past its time limit and was killed: a failure that a
    caller may tell from the others."""


def dies_with_parent(signal_number):
    """A preexec_fn for a process that must not outlive the one that starts
    it (a server, a test): it gets `signal_number` when its parent ends,
    however it ends.  (Not for commands run from threads: preexec_fn is
    unsafe there.)"""
    parent = os.getpid()

    def arm():
        _libc.prctl(_PR_SET_PDEATHSIG, int(signal_number), 0, 0, 0)
        if os.getppid() != parent:   # the parent ended before the call
            os.kill(os.getpid(), signal_number)
    return arm


def make_passable_folder(path):
    """Makes the folder `path`, which others may pass through but not list:
    nginx's workers, which run as another user, reach their files there."""
    os.mkdir(path)
    os.chmod(path, 0o711)   # whatever the umask


def describe(command):
    """The command, readable: long operands are cut short."""
    def short(arg):
        text = repr(os.fsdecode(arg) if isinstance(arg, bytes) else str(arg))
        return text if len(text) <= 60 else f"{text[:50]}...' ({len(arg)} bytes)"
    return " ".join(short(arg) for arg in command)


def call(command, *, time_limit=TIME_LIMIT, name=None, check=False, capture_output=False,
         input=None, **popen):
    """Runs `command` within a time limit, in a session of its own (so with
    no controlling terminal), as subprocess.run() does, and returns its
    Result.  A command that runs past the limit is killed with everything
    it started, and the test fails naming it (or `name`, if given), with
    Hung."""
    if capture_output:
        popen.update(stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if input is not None:
        popen["stdin"] = subprocess.PIPE
    with subprocess.Popen(command, start_new_session=True, **popen) as proc:
        try:
            out, err = proc.communicate(input, timeout=time_limit)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.communicate()
            raise Hung(f"hung: {name or describe(command)} ran past its time limit of "
                       f"{time_limit} s and was killed") from None
    if check and proc.returncode != 0:
        raise subprocess.CalledProcessError(proc.returncode, name or describe(command), out, err)
    return Result(proc.returncode, out, err)


def stdout_of(*command):
    """The standard output of a command that must succeed, as text."""
    return call(command, check=True, capture_output=True, text=True).out


def run_tool(args, *, preload=(), env=None, exe=EXE, **popen):
    """Runs cryptline (`exe`) with the operands `args` (str or bytes) in an
    environment of nothing but `env` and the preloads; under the emulator,
    if the build has one."""
    child_env = dict(env or {})
    if preload:
        libs = [RUNTIME_PRELOAD] if RUNTIME_PRELOAD else []
        preloads = ":".join(libs + list(preload))
        if EMULATOR:
            # The preload is for the guest's loader: qemu, a program of the
            # build machine, must not see it (its loader would complain on
            # standard error that the library has the wrong class).
            child_env["QEMU_SET_ENV"] = "LD_PRELOAD=" + preloads
        else:
            child_env["LD_PRELOAD"] = preloads
    popen.setdefault("stdout", subprocess.PIPE)
    return call([*EMULATOR, exe, *args], env=child_env, stderr=subprocess.PIPE, **popen)


def pinned(second):
    """run_tool() keyword arguments that stop the clock at `second` since the Epoch."""
    return {"preload": [FAKE_TIME_LIB], "env": {"FAKE_TIME_SECONDS": str(second)}}


def clock():
    """The current second as the tool reads it.  libc's time() reads a clock
    that may lag time.time() by a tick, so it is read with the very function
    the tool uses."""
    return _libc.time(None)


def run_tool_timed(args, **kwargs):
    """run_tool() on the real clock; returns the result and the seconds that
    the run may have started in."""
    start = clock()
    result = run_tool(args, **kwargs)
    return result, range(start, clock() + 1)


def yescrypt(password):
    """A yescrypt hash of `password`, made by the crypt library, as
    `mkpasswd -m yescrypt` makes one: the stronger scheme that the guides
    advise where a reader takes it."""
    crypt = ctypes.CDLL("libcrypt.so.1")
    crypt.crypt_gensalt.restype = ctypes.c_char_p
    crypt.crypt.restype = ctypes.c_char_p
    return crypt.crypt(password, crypt.crypt_gensalt(b"$y$", 0, None, 0))


# 3. main() ------------------------------------------------------------------

# unittest's options for a run, through CTest's environment: `-k PATTERN`
# runs only the cases whose names hold PATTERN.
TEST_ARGS = "CRYPTLINE_TEST_ARGS"


def say_skipped(reason, stream=None):
    """Says that a case, or a part of one, was skipped, in one fixed line,
    `CASE SKIPPED: REASON`, whatever the reason holds, for tools/test-report
    to read."""
    print(f"CASE SKIPPED: {reason}", file=stream or sys.stderr, flush=True)


class _Result(unittest.TextTestResult):
    """unittest's verbose result, which also says each skipped case with
    say_skipped()."""

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        say_skipped(reason, self.stream)


def main():
    """Runs the test file's cases, verbosely, with the options that
    CRYPTLINE_TEST_ARGS gives unittest, and fails if none ran.  SIGTERM ends
    it as SIGINT does, through its clean-ups."""
    if not (EXE and SOURCE_DIR and BUILD_DIR):
        sys.exit(f"{sys.argv[0]}: run the tests through ctest, which says where the build is "
                 "(ctest --preset default -R NAME -V)")
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    argv = [sys.argv[0], *shlex.split(os.environ.get(TEST_ARGS, ""))]
    runner = unittest.TextTestRunner(verbosity=2, resultclass=_Result)
    result = unittest.main(argv=argv, testRunner=runner, exit=False).result
    if result.testsRun == 0:
        sys.exit(f"expected at least one case to run; none matched {TEST_ARGS}="
                 f"{os.environ.get(TEST_ARGS, '')!r}")
    sys.exit(0 if result.wasSuccessful() else 1)


def skip(reason):
    """Ends the whole test file as skipped (exit status 77, which CTest
    reports as such), saying why in one fixed line, `SKIPPED: REASON`."""
    print(f"SKIPPED: {reason}", flush=True)
    sys.exit(77)
