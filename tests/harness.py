# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""What the tests share, in reading order:

1. The build under test, as CTest describes it in the environment
   (tests/CMakeLists.txt).
2. The runner: runs cryptline, and every other command a test starts, as a
   separate process within a time limit.
3. main(): what a test file calls to run its cases, with a scratch folder of
   its own, and, if it asks, in a sandbox of its own (bwrap).
4. A real nginx of a test's own.
5. The oracle: what cryptline should write, computed without it.  The hash
   comes from passlib's pure-Python DES crypt and the salt from libc's own
   srand/rand: neither shares code with the tool.
6. The readers of the files the tests check against: LICENSE, CHANGELOG
   and the source tree.  (The README and the manual page's examples are read
   by journey.py.)
7. The readers of executables, of any architecture, through readelf.

Importing it only defines these: a test file's work starts in main().
It needs nothing but Python's standard library (passlib is imported by the
oracle alone), so that journey.py may use it in a fresh root."""

import ctypes
import fcntl
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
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
STATIC = os.environ.get("CRYPTLINE_STATIC") == "1"      # statically linked
# A runtime that must be preloaded first whenever anything is preloaded (the
# sanitizer runtime).
RUNTIME_PRELOAD = os.environ.get("CRYPTLINE_RUNTIME_PRELOAD", "")
FAKE_TIME_LIB = os.environ.get("CRYPTLINE_FAKE_TIME_LIB", "")    # the stand-in time()
FAKE_CRYPT_LIB = os.environ.get("CRYPTLINE_FAKE_CRYPT_LIB", "")  # the stand-in crypt()
COMPILER = os.environ.get("CRYPTLINE_CXX_COMPILER_ID", "")       # CMake's name: GNU, Clang
# For a cross build, the command that runs the target's executables here
# (qemu-user), with its arguments.
EMULATOR = shlex.split(os.environ.get("CRYPTLINE_EMULATOR", ""))

_libc = ctypes.CDLL(None)
_libc.srand.argtypes = [ctypes.c_uint]
_libc.rand.restype = ctypes.c_int
_libc.time.argtypes = [ctypes.c_void_p]
_libc.time.restype = ctypes.c_int64
_PR_SET_PDEATHSIG = 1

# 2. The runner ---------------------------------------------------------------


class Result(NamedTuple):
    status: int
    out: bytes
    err: bytes


NO_PRELOAD = ("the executable is statically linked, so a preloaded library "
              "(the stand-in time or crypt) cannot reach it")

# Seconds that any one command a test runs may take.  An honest run of the
# tool takes milliseconds, a package build seconds; this only turns a hang
# into a failure that names the command, well before CTest's own limit.
TIME_LIMIT = 120


def dies_with_parent(signal_number):
    """A preexec_fn for a server: it gets `signal_number` when the test
    process ends, however it ends, so that it does not outlive the test.
    (Not for commands run from threads: preexec_fn is unsafe there.)"""
    parent = os.getpid()

    def arm():
        _libc.prctl(_PR_SET_PDEATHSIG, int(signal_number), 0, 0, 0)
        if os.getppid() != parent:   # the test ended before the call
            os.kill(os.getpid(), signal_number)
    return arm


def describe(command):
    """The command, readable: long operands are cut short."""
    def short(arg):
        text = repr(os.fsdecode(arg) if isinstance(arg, bytes) else str(arg))
        return text if len(text) <= 60 else f"{text[:50]}...' ({len(arg)} bytes)"
    return " ".join(short(arg) for arg in command)


def call(command, *, time_limit=TIME_LIMIT, name=None, check=False, capture_output=False,
         input=None, **popen):
    """subprocess.run() within a time limit, in a session of its own (so
    with no controlling terminal).  A command that runs past the limit is
    killed with everything it started, and the test fails naming it (or
    `name`, if given)."""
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
    return subprocess.CompletedProcess(command, proc.returncode, out, err)


# Seconds to wait for a program to turn the terminal's echo off before
# typing a line at it all the same.  A password prompt turns it off at once;
# this only bounds the wait at a prompt that never does, where the typed
# line then shows.
ECHO_WAIT = 20


class Typed(NamedTuple):
    """What at_terminal() saw."""
    status: int
    out: bytes
    err: bytes
    shown: bytes    # what the terminal showed of the lines typed: its echo


def at_terminal(command, lines, *, time_limit=TIME_LIMIT, name=None, echo_wait=ECHO_WAIT,
                **popen):
    """Runs `command` with a pseudo-terminal of its own as its standard input
    and controlling terminal, and types `lines` (bytes, each ending in a
    line feed) at it as a person would at a password prompt: each once the
    program has turned the terminal's echo off, or after `echo_wait`
    seconds if it never does.  Standard output and standard error are captured
    apart.  Fails the test, naming the command (or `name`), if it runs past
    `time_limit`."""
    master, terminal = os.openpty()

    def take_terminal():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    shown = bytearray()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        try:
            with subprocess.Popen(command, stdin=terminal, stdout=out, stderr=err,
                                  start_new_session=True, preexec_fn=take_terminal,
                                  **popen) as proc:
                try:
                    _type(proc, terminal, master, lines, shown, echo_wait,
                          time.monotonic() + time_limit)
                finally:
                    hung = proc.poll() is None
                    if hung:
                        os.killpg(proc.pid, signal.SIGKILL)
                        proc.wait()
            _drain(master, shown)
        finally:
            os.close(master)
            os.close(terminal)
        if hung:
            raise AssertionError(f"hung: {name or describe(command)} ran past its time limit "
                                 f"of {time_limit} s at a terminal and was killed; the "
                                 f"terminal showed {bytes(shown)!r}")
        out.seek(0)
        err.seek(0)
        return Typed(proc.returncode, out.read(), err.read(), bytes(shown))


def _type(proc, terminal, master, lines, shown, echo_wait, deadline):
    """Types `lines` at the terminal as at_terminal() says, then waits for
    the program to end, until `deadline`."""
    def wait():
        return min(echo_wait, deadline - time.monotonic())

    for line in lines:
        _when(lambda: not _echoing(terminal) or proc.poll() is not None, wait(), master, shown)
        if proc.poll() is not None:
            return
        os.write(master, line)
        # The line read, and the echo back on before the next prompt.
        _when(lambda: _echoing(terminal) or proc.poll() is not None, wait(), master, shown)
    _when(lambda: proc.poll() is not None, deadline - time.monotonic(), master, shown)


def _echoing(terminal):
    return bool(termios.tcgetattr(terminal)[3] & termios.ECHO)


def _when(condition, seconds, master, shown):
    """Waits until `condition()` holds, or `seconds` have passed, reading
    what the terminal shows into `shown` meanwhile."""
    deadline = time.monotonic() + max(seconds, 0)
    while not condition() and time.monotonic() < deadline:
        _drain(master, shown)
        time.sleep(0.01)
    _drain(master, shown)


def _drain(master, shown):
    """Reads what the terminal has shown so far, without waiting."""
    flags = fcntl.fcntl(master, fcntl.F_GETFL)
    fcntl.fcntl(master, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    try:
        while True:
            shown += os.read(master, 4096)
    except (BlockingIOError, OSError):
        pass
    finally:
        fcntl.fcntl(master, fcntl.F_SETFL, flags)


def output(*command):
    """The standard output of a command that must succeed, as text."""
    return call(command, check=True, capture_output=True, text=True).stdout


def run(args, *, preload=(), env=None, exe=EXE, **popen):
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
    proc = call([*EMULATOR, exe, *args], env=child_env, stderr=subprocess.PIPE, **popen)
    return Result(proc.returncode, proc.stdout, proc.stderr)


def skip(reason):
    """Ends the whole test file as skipped (exit status 77, which CTest
    reports as such), saying why."""
    print(f"SKIPPED: {reason}", flush=True)
    sys.exit(77)


def require_preload():
    """Ends a test file that needs a preloaded library, as skipped, when the
    executable cannot take one."""
    if STATIC:
        skip(NO_PRELOAD)


def pinned(second):
    """run() keyword arguments that stop the clock at `second` since the Epoch."""
    return {"preload": [FAKE_TIME_LIB], "env": {"FAKE_TIME_SECONDS": str(second)}}


def clock():
    """The current second as the tool reads it.  libc's time() reads a clock
    that may lag time.time() by a tick, so it is read with the very function
    the tool uses."""
    return _libc.time(None)


def run_timed(args, **kwargs):
    """run() on the real clock; returns the result and the seconds that the
    run may have started in."""
    start = clock()
    result = run(args, **kwargs)
    return result, range(start, clock() + 1)


# 3. main() ------------------------------------------------------------------

# Set to 1, a test that fails keeps its scratch folder, and says where.
KEEP = "CRYPTLINE_KEEP"
# Passed to the run of a test file inside its sandbox: the scratch folder of
# the first run, and the guard's pipe.
_SCRATCH = "CRYPTLINE_TEST_SCRATCH"
_GUARD = "CRYPTLINE_TEST_GUARD"


def main(sandbox=None):
    """Runs the test file's cases (unittest's, verbosely) the way every test
    file runs them:

      - in a scratch folder of its own, /tmp/cryptline-test-XXXXXXXX, which
        is TMPDIR for the test and every command it starts, and which goes
        when the test has ended, however it ends (see _guard), unless the
        test failed with CRYPTLINE_KEEP=1 set;
      - with `sandbox`, a function of the scratch folder that gives the
        command that makes the test's sandbox (bwrap and its options, up to
        the program it runs), inside that sandbox: the file runs again
        under it, in this very process (exec), and is skipped, saying what
        was refused, where the sandbox cannot be made;
      - SIGTERM ends it as SIGINT does, through its clean-ups."""
    if not (EXE and SOURCE_DIR and BUILD_DIR):
        sys.exit(f"{sys.argv[0]}: run the tests through ctest, which says where the build is "
                 "(ctest --preset default -R NAME -V)")
    if _SCRATCH in os.environ:
        # This is the run inside the sandbox.
        scratch, guard = os.environ.pop(_SCRATCH), int(os.environ.pop(_GUARD))
        os.set_inheritable(guard, False)
    else:
        scratch = tempfile.mkdtemp(prefix="cryptline-test-")
        # Others may pass through it (nginx's workers run as nobody), but not
        # list it.
        os.chmod(scratch, 0o711)
        guard = _guard(scratch)
        if sandbox is not None:
            _run_again_in_sandbox(sandbox(scratch), scratch, guard)
    os.environ["TMPDIR"] = tempfile.tempdir = scratch
    signal.signal(signal.SIGTERM, signal.default_int_handler)

    passed = unittest.main(verbosity=2, exit=False).result.wasSuccessful()
    if not passed and os.environ.get(KEEP) == "1":
        os.write(guard, b"k")
        print(f"{KEEP}=1: the scratch folder is kept: {scratch}", flush=True)
    sys.exit(0 if passed else 1)


def _guard(scratch):
    """Starts tests/scratch_guard.py, which removes `scratch` once the test
    has ended, however it ends, SIGKILL (CTest's time limit) included, and
    returns the write end of the pipe it waits on, which only the test
    process holds (not inherited by the commands it runs).  Nothing else
    removes the folder, so no test's scratch goes while its test runs.  The
    guard is no child of the test (setsid --fork): CTest, on a timeout,
    kills the test's children."""
    made = os.stat(scratch)
    read_end, write_end = os.pipe()
    guard = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scratch_guard.py")
    call(["setsid", "--fork", sys.executable, guard, scratch, str(made.st_dev),
          str(made.st_ino)], check=True, stdin=read_end, stdout=subprocess.DEVNULL,
         stderr=subprocess.DEVNULL)
    os.close(read_end)
    return write_end


def _run_again_in_sandbox(command, scratch, guard):
    """Runs this test file again under `command` (the sandbox's), in this
    process, with the same scratch folder and guard; skips the test, saying
    what was refused, where the sandbox cannot be made."""
    probe = call([*command, "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        tools = ", then ".join(word for word in command if word in ("unshare", "bwrap"))
        who = "root" if os.geteuid() == 0 else "a user, in a user namespace of its own"
        skip(f"the sandbox was refused: {tools}, run by {who} to make namespaces of the "
             f"test's own and mounts in them, said: "
             f"{probe.stderr.strip()}.  A machine or virtual machine allows that; a "
             "container allows it only if it lets its processes make namespaces and mount "
             "(as one started privileged does)")
    os.set_inheritable(guard, True)
    os.environ[_SCRATCH], os.environ[_GUARD] = scratch, str(guard)
    sys.stdout.flush()
    os.execvp(command[0], [*command, sys.executable, *sys.argv])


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
    and its workers on every path."""

    # Seconds, only to turn a hang into a failure: nginx starts in
    # milliseconds, and a busy machine may stretch that a hundredfold.
    START_TIME_LIMIT = 60

    def __init__(self, folder, user):
        """`user`: the user and group its workers run as, when started by
        root."""
        self.folder, self.user = folder, user
        self.conf = os.path.join(folder, "nginx.conf")
        self.proc = self.port = None

    def command(self, *options):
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
                done = call(self.command("-t"), capture_output=True, text=True)
                assert done.returncode == 0, f"nginx -t:\n{done.stderr}"
            self.proc = subprocess.Popen(  # pylint: disable=consider-using-with
                self.command(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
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
        user = f"user {self.user};" if os.geteuid() == 0 else ""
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


# 5. The oracle ---------------------------------------------------------------

SALT_ALPHABET = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789./"
HASH_LENGTH = 13


def expected_salt(start):
    """The salt of a run started at second `start`: libc's generator seeded
    with it as an unsigned int, then six bits of each of the next two draws."""
    _libc.srand(start % 2**32)
    first, second = _libc.rand(), _libc.rand()
    return bytes([SALT_ALPHABET[first & 0x3F], SALT_ALPHABET[(second >> 6) & 0x3F]])


def entry(name, password, salt):
    """The line for `name` and `password` under `salt`, the hash made by the
    traditional DES-based crypt."""
    # passlib is imported here, by the tests that use the oracle alone
    # (tests/CMakeLists.txt says which).
    from passlib.hash import des_crypt  # pylint: disable=import-outside-toplevel
    des_crypt.set_backend("builtin")
    return name + b":" + des_crypt.using(salt=salt.decode()).hash(password).encode() + b"\n"


def expected_line(name, password, start):
    return entry(name, password, expected_salt(start))


def check_line(test, name, password, result, seconds):
    """Asserts that `result` is a successful run that wrote exactly the entry
    for `name` and `password` under the salt of one of `seconds`."""
    test.assertEqual((result.status, result.err), (0, b""),
                     "expected exit status 0 and nothing on standard error")
    test.assertEqual(len(result.out), len(name) + 1 + HASH_LENGTH + 1,
                     f"expected one line of the name, a colon, {HASH_LENGTH} hash characters "
                     f"and a line feed; found {result.out!r}")
    salt = result.out[len(name) + 1:len(name) + 3]
    test.assertIn(salt, {expected_salt(s) for s in seconds},
                  "salt is not that of the second the run started in")
    test.assertEqual(result.out, entry(name, password, salt),
                     "expected the oracle's line for that salt")


# 6. The readers of files -----------------------------------------------------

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
    return output("dpkg-parsechangelog", "-l", path, f"-S{field}").strip()


def source_files(source=SOURCE_DIR):
    """The files of the source tree at `source`, relative to it, without
    build trees: in a git checkout those git tracks or would track,
    elsewhere everything but build*/ and caches."""
    listed = call(["git", "-C", source, "ls-files", "-z", "--cached", "--others",
                   "--exclude-standard"], capture_output=True) if shutil.which("git") else None
    if listed is not None and listed.returncode == 0:
        return [path for path in os.fsdecode(listed.stdout).split("\0")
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


# 7. The readers of executables -----------------------------------------------

def readelf(*options, path=EXE):
    """What readelf shows of an executable (of any architecture)."""
    return output("readelf", "--wide", *options, path)


def elf_header(path=EXE):
    """The executable's ELF header, as readelf names its fields."""
    return dict(re.findall(r"^\s*([^:\n]+):\s*(.*?)\s*$",
                           readelf("--file-header", path=path), re.M))


def debian_arch():
    """The Debian architecture the build is for: a cross build's, as its
    toolchain file names it, else this machine's."""
    return os.environ.get("CRYPTLINE_DEBIAN_ARCH") or output("dpkg", "--print-architecture").strip()


def elf_identity(path=EXE):
    """What an ELF header says of the machine a file is for: machine,
    class, byte order, and the ABI words of its flags (armhf's hard-float,
    armel's soft-float, ppc64el's ELFv2, ...)."""
    header = elf_header(path)
    abi = [word for word in header["Flags"].split(", ") if "ABI" in word or "abi" in word]
    return header["Machine"], header["Class"], header["Data"], abi


def c_library(arch):
    """The C library of a Debian architecture, where multiarch puts it (as
    dpkg-architecture says)."""
    multiarch = output("dpkg-architecture", "-a", arch, "-qDEB_HOST_MULTIARCH").strip()
    for folder in ("/usr/lib", "/lib"):
        path = os.path.join(folder, multiarch, "libc.so.6")
        if os.path.exists(path):
            return path
    raise AssertionError(f"no C library of {arch} in /usr/lib/{multiarch}")


# A line of `readelf --dyn-syms`: number, value, size, type, binding,
# visibility, then ppc64's "[<localentry>: 8]" where it has one, section
# index and name.
_SYMBOL = re.compile(r"^\s*\d+:\s+\S+\s+\S+\s+(?P<type>\S+)\s+\S+\s+\S+"
                     r"(?:\s+\[[^]]*\])?\s+(?P<ndx>\S+)\s+(?P<name>\S+)")


def dynamic_functions(path=EXE, defined=False):
    """The names of the functions `path` imports (or, with `defined`,
    exports), without their versions."""
    names = set()
    for line in readelf("--dyn-syms", path=path).splitlines():
        symbol = _SYMBOL.match(line)
        if symbol and symbol["type"] == "FUNC" and (symbol["ndx"] != "UND") == defined:
            names.add(re.sub(r"@.*", "", symbol["name"]))
    return names


def printf_fortified():
    """Whether this build's compiler can fortify printf (the one call of the
    tool's that fortification reaches).  GCC can.  Clang can with a glibc of
    2.40 or later; with an older one it cannot at all, since glibc's wrapper
    needs __builtin_va_arg_pack, which only GCC has."""
    glibc = tuple(int(n) for n in os.confstr("CS_GNU_LIBC_VERSION").split()[1].split("."))
    return COMPILER == "GNU" or glibc >= (2, 40)
