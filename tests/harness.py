# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""Runs the built cryptline as a separate process and computes, without it,
what it should write.

CTest passes the set-up through the environment:
  CRYPTLINE                  the executable under test
  CRYPTLINE_STATIC           "1" when it is statically linked
  CRYPTLINE_RUNTIME_PRELOAD  a runtime that must be preloaded first whenever
                             anything is preloaded (the sanitizer runtime)
  CRYPTLINE_FAKE_TIME_LIB    the stand-in time() built with the tests, to
                             pin the clock
  CRYPTLINE_FAKE_CRYPT_LIB   the stand-in crypt() built with the tests
  CRYPTLINE_CXX_COMPILER_ID  CMake's name for the compiler (GNU, Clang)
  CRYPTLINE_EMULATOR         for a cross build, the command that runs the
                             target's executables here (qemu-user), with
                             its arguments, separated by spaces

The expected hash comes from passlib's pure-Python DES crypt, and the expected
salt from libc's own srand/rand: neither shares code with the tool.
"""

import atexit
import ctypes
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
from typing import NamedTuple

from passlib.hash import des_crypt

des_crypt.set_backend("builtin")

EXE = os.environ["CRYPTLINE"]
STATIC = os.environ.get("CRYPTLINE_STATIC") == "1"
RUNTIME_PRELOAD = os.environ.get("CRYPTLINE_RUNTIME_PRELOAD", "")
FAKE_TIME_LIB = os.environ.get("CRYPTLINE_FAKE_TIME_LIB", "")
FAKE_CRYPT_LIB = os.environ.get("CRYPTLINE_FAKE_CRYPT_LIB", "")
COMPILER = os.environ.get("CRYPTLINE_CXX_COMPILER_ID", "")
EMULATOR = shlex.split(os.environ.get("CRYPTLINE_EMULATOR", ""))

SALT_ALPHABET = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789./"
HASH_LENGTH = 13

# A test leaves /tmp as it found it: its own scratch files, and those of every
# tool it starts (lintian's, cmake's, ...), go to a folder of its own, which
# goes when the test ends.  Others may pass through it (nginx's workers run
# as nobody), but not list it.
SCRATCH = tempfile.mkdtemp(prefix="cryptline-test-")
os.chmod(SCRATCH, 0o711)
os.environ["TMPDIR"] = tempfile.tempdir = SCRATCH
atexit.register(shutil.rmtree, SCRATCH, ignore_errors=True)

_libc = ctypes.CDLL(None)
_libc.srand.argtypes = [ctypes.c_uint]
_libc.rand.restype = ctypes.c_int
_libc.time.argtypes = [ctypes.c_void_p]
_libc.time.restype = ctypes.c_int64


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


def describe(command):
    """The command, readable: long operands are cut short."""
    def short(arg):
        text = repr(os.fsdecode(arg) if isinstance(arg, bytes) else str(arg))
        return text if len(text) <= 60 else f"{text[:50]}...' ({len(arg)} bytes)"
    return " ".join(short(arg) for arg in command)


def call(command, *, time_limit=TIME_LIMIT, check=False, capture_output=False, input=None,
         **popen):
    """subprocess.run() within a time limit.  A command that runs past it is
    killed with everything it started, and the test fails naming it."""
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
            raise AssertionError(f"hung: {describe(command)} ran past its time limit "
                                 f"of {time_limit} s and was killed") from None
    if check and proc.returncode != 0:
        raise subprocess.CalledProcessError(proc.returncode, describe(command), out, err)
    return subprocess.CompletedProcess(command, proc.returncode, out, err)


def printf_fortified():
    """Whether this build's compiler can fortify printf (the one call of the
    tool's that fortification reaches).  GCC can.  Clang can with a glibc of
    2.40 or later; with an older one it cannot at all, since glibc's wrapper
    needs __builtin_va_arg_pack, which only GCC has."""
    glibc = tuple(int(n) for n in os.confstr("CS_GNU_LIBC_VERSION").split()[1].split("."))
    return COMPILER == "GNU" or glibc >= (2, 40)


def require_preload():
    """Ends a test file that needs a preloaded library, as skipped (exit 77,
    which CTest reports as such), when the executable cannot take one."""
    if STATIC:
        print(f"SKIPPED: {NO_PRELOAD}")
        sys.exit(77)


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


# Debian's architecture for each ELF machine (readelf's name) and class.
DEBIAN_ARCH = {
    ("Advanced Micro Devices X86-64", "ELF64"): "amd64",
    ("Intel 80386", "ELF32"): "i386",
    ("AArch64", "ELF64"): "arm64",
    ("ARM", "ELF32"): "armhf",
    ("IBM S/390", "ELF64"): "s390x",
    ("PowerPC64", "ELF64"): "ppc64el",
    ("RISC-V", "ELF64"): "riscv64",
}


def readelf(*options, path=EXE):
    """What readelf shows of an executable (of any architecture)."""
    return call(["readelf", "--wide", *options, path], check=True,
                capture_output=True, text=True).stdout


def elf_header(path=EXE):
    """The executable's ELF header, as readelf names its fields."""
    return dict(re.findall(r"^\s*([^:\n]+):\s*(.*?)\s*$",
                           readelf("--file-header", path=path), re.M))


def debian_arch(path=EXE):
    """The Debian architecture an executable is for, read off its header."""
    header = elf_header(path)
    key = (header["Machine"], header["Class"])
    assert key in DEBIAN_ARCH, f"no Debian architecture known for {key}"
    return DEBIAN_ARCH[key]


def pinned(second):
    """run() keyword arguments that stop the clock at `second` since the Epoch."""
    return {"preload": [FAKE_TIME_LIB], "env": {"FAKE_TIME_SECONDS": str(second)}}


def expected_salt(start):
    """The salt of a run started at second `start`: libc's generator seeded
    with it as an unsigned int, then six bits of each of the next two draws."""
    _libc.srand(start % 2**32)
    first, second = _libc.rand(), _libc.rand()
    return bytes([SALT_ALPHABET[first & 0x3F], SALT_ALPHABET[(second >> 6) & 0x3F]])


def entry(name, password, salt):
    """The line for `name` and `password` under `salt`, the hash made by the
    traditional DES-based crypt."""
    return name + b":" + des_crypt.using(salt=salt.decode()).hash(password).encode() + b"\n"


def expected_line(name, password, start):
    return entry(name, password, expected_salt(start))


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


def check_line(test, name, password, result, seconds):
    """Asserts that `result` is a successful run that wrote exactly the entry
    for `name` and `password` under the salt of one of `seconds`."""
    test.assertEqual((result.status, result.err), (0, b""))
    test.assertEqual(len(result.out), len(name) + 1 + HASH_LENGTH + 1)
    salt = result.out[len(name) + 1:len(name) + 3]
    test.assertIn(salt, {expected_salt(s) for s in seconds},
                  "salt is not that of the second the run started in")
    test.assertEqual(result.out, entry(name, password, salt))


def copy_source(source, dest):
    """Copies the source tree at `source` to `dest` as it stands, without
    build trees: in a git checkout the files git tracks or would track,
    elsewhere everything but build*/ and caches."""
    listed = call(["git", "-C", source, "ls-files", "-z", "--cached", "--others",
                   "--exclude-standard"], capture_output=True) if shutil.which("git") else None
    if listed is None or listed.returncode != 0:
        shutil.copytree(source, dest, ignore=shutil.ignore_patterns(
            "build*", ".git", "__pycache__"))
        return
    for path in os.fsdecode(listed.stdout).split("\0"):
        if path and os.path.lexists(os.path.join(source, path)):
            os.makedirs(os.path.join(dest, os.path.dirname(path)), exist_ok=True)
            shutil.copy2(os.path.join(source, path), os.path.join(dest, path),
                         follow_symlinks=False)


README = os.path.join(os.environ.get("CRYPTLINE_SOURCE_DIR", ""), "README.md")
# The nginx user file that the README's examples write to.
README_USER_FILE = "/etc/nginx/users"
# The shells that the README's code blocks name.
SHELLS = {"sh": "/bin/sh", "bash": "/bin/bash"}


def readme_block(name):
    """The README's code block marked `<!-- tested: name -->`: the shell it
    is written for, and its text."""
    with open(README, encoding="utf-8") as f:
        found = re.findall(rf"^<!-- tested: {re.escape(name)} -->\n```(\w+)\n(.*?)^```\n",
                           f.read(), re.M | re.S)
    assert len(found) == 1, f"the README has {len(found)} blocks marked {name!r}"
    (language, text), = found
    assert language in SHELLS, f"block {name!r}: no shell known for {language!r}"
    return SHELLS[language], text


def license_facts(source):
    """The holder named by the copyright line of LICENSE in `source`, and
    the license text that follows it."""
    with open(os.path.join(source, "LICENSE"), encoding="utf-8") as f:
        title, _, copyright_line, _, *text = f.read().rstrip("\n").split("\n")
    assert title == "MIT License", title
    return copyright_line.removeprefix("Copyright (c) "), "\n".join(text)

