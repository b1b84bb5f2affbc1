# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""Random operands under random pinned clocks, each line compared with an
independent DES crypt under the salt that libc's own generator gives.

Seeded: a failure names the seed, and CRYPTLINE_TEST_SEED=<seed> replays it.
"""

import os
import random
import unittest

from harness import main, pinned, run_tool
from oracle import expected_line

SEED = int(os.environ.get("CRYPTLINE_TEST_SEED") or random.SystemRandom().randrange(2**32))
RUNS = 300
MAX_LENGTH = 300


def random_operand(rng):
    # Every byte but NUL, which no operand can hold.
    return bytes(rng.randrange(1, 256) for _ in range(rng.randrange(MAX_LENGTH + 1)))


class Differential(unittest.TestCase):
    def test_random_operands_and_clocks(self):
        rng = random.Random(SEED)
        for i in range(RUNS):
            name, password = random_operand(rng), random_operand(rng)
            second = rng.randrange(2**33)
            with self.subTest(run=i, second=second):
                self.assertEqual(run_tool([name, password], **pinned(second)),
                                 (0, expected_line(name, password, second), b""),
                                 f"expected the oracle's line; replay with "
                                 f"CRYPTLINE_TEST_SEED={SEED}")


if __name__ == "__main__":
    print(f"seed {SEED}")
    main()
