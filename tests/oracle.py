# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""The oracle: what cryptline should write, computed without it.  The hash
comes from passlib's pure-Python DES crypt, which shares no code with
libcrypt.  The salt comes from libc's own srand and rand, which the tool
calls too: the clock's second and the generator are the platform's, and
what the oracle restates is the tool's own rule, which draws it takes and
which bits of them (see CONTRIBUTING, What a change touches)."""

import ctypes

_libc = ctypes.CDLL(None)
_libc.srand.argtypes = [ctypes.c_uint]
_libc.rand.restype = ctypes.c_int

SALT_ALPHABET = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789./"
# The lines of a user file that already holds entries, for the tests that
# append to one and check that they stay.
USER_FILE_LINES = b"root:abJnggxhB/yWI\nbob:cd2Wq3gUVvOoI\n"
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


def check_run(test, name, password, result, seconds):
    """Asserts that `result` is a successful run, exit status 0 and nothing
    on standard error, that wrote exactly the entry for `name` and
    `password` under the salt of one of `seconds`."""
    test.assertEqual((result.status, result.err), (0, b""),
                     f"expected exit status 0 and nothing on standard error; found status "
                     f"{result.status} and {result.err!r}")
    check_entry(test, name, password, result.out, seconds)


def check_entry(test, name, password, written, seconds):
    """Asserts that `written` (bytes: what a run wrote, or what a file
    gained) is exactly the entry for `name` and `password` under the salt
    of one of `seconds`."""
    test.assertEqual(len(written), len(name) + 1 + HASH_LENGTH + 1,
                     f"expected one line of the name, a colon, {HASH_LENGTH} hash characters "
                     f"and a line feed; found {written!r}")
    salt = written[len(name) + 1:len(name) + 3]
    test.assertIn(salt, {expected_salt(s) for s in seconds},
                  f"expected the salt of a second the run may have started in, "
                  f"{sorted(expected_salt(s) for s in seconds)}; found {salt!r}")
    test.assertEqual(written, entry(name, password, salt),
                     "expected the oracle's line for that salt")
