# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""What the tool does with each kind of result from crypt(3), reached through
a stand-in crypt preloaded in place of the library's."""

import unittest

from harness import FAKE_CRYPT_LIB, main, run_tool


class CryptResult(unittest.TestCase):
    def _run(self, result=None):
        env = {} if result is None else {"FAKE_CRYPT_RESULT": result}
        return run_tool(["alice", "secret"], preload=[FAKE_CRYPT_LIB], env=env)

    def test_failure_is_not_an_entry(self):
        # A null pointer, and libxcrypt's failure tokens: "*0", or "*1" when
        # the setting itself began "*0".
        for result in (None, "*0", "*1", "*"):
            with self.subTest(result=result):
                self.assertEqual(self._run(result), (1, b"", b""),
                                 "expected exit status 1 and nothing written anywhere")

    def test_hash_is_written_as_returned(self):
        self.assertEqual(self._run("abJnggxhB/yWI"), (0, b"alice:abJnggxhB/yWI\n", b""),
                         "expected the hash written as crypt() returned it")


if __name__ == "__main__":
    main()
