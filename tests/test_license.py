# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""Every file of the project says who holds it and under which license
(REUSE), and says the same as LICENSE."""

import os
import re
import tempfile
import unittest

from harness import SOURCE_DIR, call, main
from sources import copy_source, license_facts
REUSE = os.environ["CRYPTLINE_REUSE"]


class License(unittest.TestCase):
    def test_reuse_lint_and_one_holder(self):
        tree = tempfile.mkdtemp()
        # A copy of the sources alone: build trees and untracked files
        # are no part of what is licensed.
        copy_source(SOURCE_DIR, os.path.join(tree, "cryptline"))
        root = os.path.join(tree, "cryptline")
        lint = call([REUSE, "--root", root, "lint"], capture_output=True, text=True)
        self.assertEqual(lint.status, 0,
                         f"expected reuse lint to pass; it said:\n{lint.out}{lint.err}")

        holder, _ = license_facts(root)
        tags = re.compile(r"SPDX-(FileCopyrightText|License-Identifier): (.*?)(?: \*/)?$")
        for directory, _, files in os.walk(root):
            for name in files:
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    found = {m.group(1): m.group(2)
                             for m in map(tags.search, f.read().splitlines()[:6]) if m}
                if found:
                    self.assertEqual(found, {"FileCopyrightText": holder,
                                             "License-Identifier": "MIT"},
                                     f"expected {os.path.relpath(path, root)} to name "
                                     "LICENSE's holder and the MIT license")


if __name__ == "__main__":
    main()
