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
import socket
import subprocess
import sys
import time
import unittest
from typing import NamedTuple

# 1. The build under test ------------------------------------------------------

# CTest passes these through the environment (tests/CMakeLists.txt); main()
# stops a test that runs without them.
EXE = os.environ.get("CRYPTLINE", "")                   # the executable under test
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
    it started, and the test fails naming it (or `name`, if given)."""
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
            raise AssertionError(f"hung: {name or describe(command)} ran past its time limit "
                                 f"of {time_limit} s and was killed") from None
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


# 4. A real nginx of the test's own ---------------------------------------------

def nginx_config(folder, main, http):
    """nginx's main configuration for a server of the test's own: its pid
    file, log and temporary files in `folder`, the directives `main`, and
    `http` in its http block."""
    temp = "".join(f"{kind}_temp_path {folder}/{kind}; "
                   for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    return f"""{main}
pid {folder}/nginx.pid;
error_log {folder}/error.log;
events {{ worker_connections 16; }}
http {{
access_log off;
{temp}
{http}
}}
"""


def nginx_log(folder):
    """The error log of the server whose files are in `folder`."""
    try:
        with open(os.path.join(folder, "error.log"), encoding="utf-8") as f:
            return f.read()
    except OSError:
        return "(none)"


class NginxServer:
    """A real nginx of the test's own, in `folder`, on 127.0.0.1 at a free
    port.  It dies with the test, however the test ends, and stop() stops it
    and its workers on every path.  (The journey starts nginx otherwise, as
    the README has the user start it, from Debian's configuration folder
    through `systemctl`: that start is part of what it checks.)"""

    # Seconds, only to turn a hang into a failure: nginx starts in
    # milliseconds, and a busy machine may stretch that a hundredfold.
    START_TIME_LIMIT = 60

    def __init__(self, folder):
        self.folder = folder
        self.conf = os.path.join(folder, "nginx.conf")
        self.proc = self.port = None

    def nginx_command(self, *options):
        return [os.environ["CRYPTLINE_NGINX"], "-p", self.folder, "-c", self.conf,
                "-e", os.path.join(self.folder, "error.log"), *options]

    def start(self, server, check_config=False):
        """Starts it with the `server` block that `server(port)` gives, first
        checked with `nginx -t` if asked; tries another port should another
        process take the first."""
        for _ in range(3):
            self.port = self._free_port()
            self._write(server(self.port))
            if check_config:
                done = call(self.nginx_command("-t"), capture_output=True, text=True)
                assert done.status == 0, f"nginx -t:\n{done.err}"
            self.proc = subprocess.Popen(  # pylint: disable=consider-using-with
                self.nginx_command(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
                # Should the test die, the master is told to stop, and stops
                # its workers.
                start_new_session=True, preexec_fn=dies_with_parent(signal.SIGTERM))
            if self._listening():
                return
            self.stop()
        raise AssertionError(f"nginx did not start; its log:\n{self.log()}")

    def stop(self):
        """Stops the server and its workers (its own process group), and
        waits for them."""
        if self.proc is None:
            return
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()
        self.proc = None

    def log(self):
        return nginx_log(self.folder)

    def _write(self, server):
        # Its workers run as whoever runs the test, root too: the folder is
        # in the build tree, which may lie in a home that no other user may
        # enter (Debian 13's are 0700).  (The journey checks the README's
        # owners and modes, with workers of www-data, in its sandbox.)
        user = "user root;" if os.geteuid() == 0 else ""
        with open(self.conf, "w", encoding="utf-8") as f:
            f.write(nginx_config(self.folder, f"daemon off;\nworker_processes 1;\n{user}",
                                 server))

    @staticmethod
    def _free_port():
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            return s.getsockname()[1]

    def _listening(self):
        deadline = time.monotonic() + self.START_TIME_LIMIT
        while time.monotonic() < deadline and self.proc.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                time.sleep(0.05)
        return False
