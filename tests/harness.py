"""Runs the built cryptline as a separate process and computes, without it,
what it should write.

CTest passes the set-up through the environment:
  CRYPTLINE                  the executable under test
  CRYPTLINE_STATIC           "1" when it is statically linked
  CRYPTLINE_RUNTIME_PRELOAD  a runtime that must be preloaded first whenever
                             anything is preloaded (the sanitizer runtime)
  CRYPTLINE_FAKETIME_LIB     libfaketime, to pin the clock
  CRYPTLINE_FAKE_CRYPT_LIB   the stand-in crypt() built with the tests

The expected hash comes from passlib's pure-Python DES crypt, and the expected
salt from libc's own srand/rand: neither shares code with the tool.
"""

import ctypes
import os
import subprocess
import sys
from typing import NamedTuple

from passlib.hash import des_crypt

des_crypt.set_backend("builtin")

EXE = os.environ["CRYPTLINE"]
STATIC = os.environ.get("CRYPTLINE_STATIC") == "1"
RUNTIME_PRELOAD = os.environ.get("CRYPTLINE_RUNTIME_PRELOAD", "")
FAKETIME_LIB = os.environ.get("CRYPTLINE_FAKETIME_LIB", "")
FAKE_CRYPT_LIB = os.environ.get("CRYPTLINE_FAKE_CRYPT_LIB", "")

SALT_ALPHABET = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789./"
HASH_LENGTH = 13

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
              "(libfaketime, the stand-in crypt) cannot reach it")


def require_preload():
    """Ends a test file that needs a preloaded library, as skipped (exit 77,
    which CTest reports as such), when the executable cannot take one."""
    if STATIC:
        print(f"SKIPPED: {NO_PRELOAD}")
        sys.exit(77)


def run(args, *, preload=(), env=None, exe=EXE, **popen):
    """Runs cryptline (`exe`) with the operands `args` (str or bytes) in an
    environment of nothing but `env` and the preloads."""
    child_env = dict(env or {})
    if preload:
        libs = [RUNTIME_PRELOAD] if RUNTIME_PRELOAD else []
        child_env["LD_PRELOAD"] = ":".join(libs + list(preload))
    popen.setdefault("stdout", subprocess.PIPE)
    proc = subprocess.run([exe, *args], env=child_env, stderr=subprocess.PIPE,
                          check=False, **popen)
    return Result(proc.returncode, proc.stdout, proc.stderr)


def pinned(second):
    """run() keyword arguments that stop the clock at `second` since the Epoch."""
    return {"preload": [FAKETIME_LIB],
            "env": {"FAKETIME": str(second), "FAKETIME_FMT": "%s"}}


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


def run_timed(args, **kwargs):
    """run() on the real clock; returns the result and the seconds that the
    run may have started in."""
    # libc's time() reads a clock that may lag time.time() by a tick, so the
    # window is read with the very function the tool uses.
    start = _libc.time(None)
    result = run(args, **kwargs)
    return result, range(start, _libc.time(None) + 1)


def check_line(test, name, password, result, seconds):
    """Asserts that `result` is a successful run that wrote exactly the entry
    for `name` and `password` under the salt of one of `seconds`."""
    test.assertEqual((result.status, result.err), (0, b""))
    test.assertEqual(len(result.out), len(name) + 1 + HASH_LENGTH + 1)
    salt = result.out[len(name) + 1:len(name) + 3]
    test.assertIn(salt, {expected_salt(s) for s in seconds},
                  "salt is not that of the second the run started in")
    test.assertEqual(result.out, entry(name, password, salt))
