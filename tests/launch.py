# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""python3 tests/launch.py [--sandbox KIND] SCRATCH TEST_FILE

How CTest runs a test file (tests/CMakeLists.txt, add_python_test, which
gives test NAME the scratch folder tests/scratch/NAME of the build tree):
this program makes the place the test runs in, runs the file there once,
and ends with its exit status.

  - SCRATCH is the test's own folder, as git's test library keeps its
    trash directory: emptied when the test starts, and TMPDIR for the test
    and every command it starts, so that all the test makes is there.  Its
    path is printed first.  It is removed when the test passes (or is
    skipped), unless CRYPTLINE_KEEP=1; when the test fails it is kept, and
    named again.  Whatever else ends this program (CTest's time limit
    kills it) leaves the folder as it was, named by that first line.
  - With --sandbox KIND (journey, full_disk), the file runs in the bwrap
    sandbox that tests/sandbox.py makes for that test.  Where this machine
    refuses it, the test is skipped, naming the step that was refused.
  - The test reads nothing from the terminal, and dies with this program
    (and, in a sandbox, with bwrap); on Ctrl-C this program waits for it to
    end through its own clean-ups."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import sandbox
from harness import dies_with_parent, make_passable_folder, skip

KEEP = "CRYPTLINE_KEEP"
SANDBOXES = {"journey": sandbox.for_journey, "full_disk": sandbox.for_full_disk}
USAGE = f"usage: tests/launch.py [--sandbox {'|'.join(SANDBOXES)}] SCRATCH TEST_FILE"
# What skip() ends a test with (CTest's SKIP_RETURN_CODE).
SKIPPED = 77


def make_scratch(scratch):
    """Makes the scratch folder anew, empty, and names it."""
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(os.path.dirname(scratch), exist_ok=True)
    make_passable_folder(scratch)
    print(f"scratch folder: {scratch} (kept if the test fails or is killed)", flush=True)


def remove_scratch(scratch):
    """Removes the scratch folder.  A server the test started in a sandbox
    may still be writing there as the kernel ends it: a few tries."""
    for _ in range(50):
        shutil.rmtree(scratch, ignore_errors=True)
        if not os.path.lexists(scratch):
            return
        time.sleep(0.1)


def run(kind, scratch, test_file):
    """Runs the test file, in the sandbox `kind` if given; returns its exit
    status as a shell gives it."""
    command = [sys.executable, test_file]
    if kind is not None:
        layers = SANDBOXES[kind](scratch)
        refused = sandbox.refusal(layers)
        if refused:
            skip(refused)
        command = [*sandbox.command(layers), *command]
    sys.stdout.flush()
    # Its standard input is nobody's: a test never reads the terminal that
    # ctest was started at.
    with subprocess.Popen(command, stdin=subprocess.DEVNULL,
                          preexec_fn=dies_with_parent(signal.SIGKILL)) as test:
        # Ctrl-C reaches the test too, which ends through its clean-ups.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        status = test.wait()
    return status if status >= 0 else 128 - status


def main():
    args = sys.argv[1:]
    kind = None
    if args[:1] == ["--sandbox"] and len(args) > 1:
        kind, args = args[1], args[2:]
    if len(args) != 2 or (kind is not None and kind not in SANDBOXES):
        sys.exit(USAGE)
    scratch, test_file = os.path.abspath(args[0]), args[1]
    make_scratch(scratch)
    os.environ["TMPDIR"] = tempfile.tempdir = scratch
    try:
        status = run(kind, scratch, test_file)
    except SystemExit as end:   # skip(): the sandbox was refused
        status = end.code
    if status in (0, SKIPPED) and os.environ.get(KEEP) != "1":
        remove_scratch(scratch)
    else:
        print(f"the scratch folder is kept: {scratch}", flush=True)
    sys.exit(status)


if __name__ == "__main__":
    main()
