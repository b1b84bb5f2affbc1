# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""python3 tests/scratch_guard.py FOLDER DEVICE INODE

Removes a test's scratch folder once the test has ended, however it ends
(tests/launch.py starts it).  Its standard input is a pipe whose write end
only the launcher holds: it waits there until the launcher is gone (end of
file).  It removes FOLDER only if it is still the one made for the test
(DEVICE and INODE), so that a folder of the same name made later stays.  A
program of its own, in a session of its own: nothing that stops the test
(CTest's time limit, Ctrl-C, a kill by the test's name) stops it."""

import os
import shutil
import sys
import time


def main():
    folder, device, inode = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    os.read(0, 1)
    # A server the test started may still be writing there as it stops.
    for _ in range(50):
        try:
            now = os.stat(folder)
        except FileNotFoundError:
            return
        if (now.st_dev, now.st_ino) != (device, inode):
            return
        shutil.rmtree(folder, ignore_errors=True)
        time.sleep(0.1)


if __name__ == "__main__":
    main()
