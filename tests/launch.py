# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""python3 tests/launch.py [--sandbox KIND] TEST_FILE

How CTest runs a test file (tests/CMakeLists.txt, add_python_test): this
program makes the place the test runs in, runs the file there once, and
ends with its exit status.

  - A scratch folder of the test's own, /tmp/cryptline-test-XXXXXXXX, is
    TMPDIR for the test and for every command it starts.  It goes when
    this program has ended, however it ends (CTest's time limit and a kill
    included): tests/scratch_guard.py removes it.  With CRYPTLINE_KEEP=1 it
    stays, whatever ends the test, and its path is printed as soon as it is
    made.
  - With --sandbox KIND (journey, full_disk), the file runs in the bwrap
    sandbox that tests/sandbox.py makes for that test.  Where this machine
    refuses it, the test is skipped, naming the step that was refused.
  - The test reads nothing from the terminal, and dies with this program
    (and, in a sandbox, with bwrap); on Ctrl-C this program waits for it to
    end through its own clean-ups."""

import os
import signal
import subprocess
import sys
import tempfile

import sandbox
from harness import call, dies_with_parent, skip

KEEP = "CRYPTLINE_KEEP"
GUARD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scratch_guard.py")
SANDBOXES = {"journey": sandbox.for_journey, "full_disk": sandbox.for_full_disk}
USAGE = f"usage: tests/launch.py [--sandbox {'|'.join(SANDBOXES)}] TEST_FILE"


def scratch_folder():
    """Makes the test's scratch folder: kept, and named, with
    CRYPTLINE_KEEP=1; else guarded."""
    scratch = tempfile.mkdtemp(prefix="cryptline-test-")
    # Others may pass through it (nginx's workers run as nobody), but not
    # list it.
    os.chmod(scratch, 0o711)
    if os.environ.get(KEEP) == "1":
        print(f"{KEEP}=1: the scratch folder is kept: {scratch}", flush=True)
    else:
        guard(scratch)
    return scratch


def guard(scratch):
    """Starts tests/scratch_guard.py, which removes `scratch` once this
    process has ended.  It waits on a pipe whose write end only this process
    holds (it is not inherited), so it sees the end however it comes.  It is
    no child of this process (setsid --fork): CTest, on a time-out, kills the
    test's processes."""
    made = os.stat(scratch)
    read_end, _ = os.pipe()   # the write end stays open until this process ends
    call(["setsid", "--fork", sys.executable, GUARD, scratch, str(made.st_dev),
          str(made.st_ino)], check=True, stdin=read_end, stdout=subprocess.DEVNULL,
         stderr=subprocess.DEVNULL)
    os.close(read_end)


def main():
    args = sys.argv[1:]
    kind = None
    if args[:1] == ["--sandbox"] and len(args) > 1:
        kind, args = args[1], args[2:]
    if len(args) != 1 or (kind is not None and kind not in SANDBOXES):
        sys.exit(USAGE)
    scratch = scratch_folder()
    os.environ["TMPDIR"] = tempfile.tempdir = scratch
    command = [sys.executable, args[0]]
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
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
