# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""Every system call that cryptline makes of its own, made to fail in turn
with the errors a file system returns, while it appends to a file that
already holds lines.  Each run may end one of two ways:

  - exit status 0, and the file has gained exactly one whole line;
  - exit status 1, and the file is byte for byte as it was.

The one exception is the close of standard output, which the tool makes
itself after its write (NFS and some FUSE file systems report a failed
write only there): when it fails, exit status 1 with the whole line in the
file, as the manual page says, and nothing else.  A normal run must make
that close: a failure reported only there would go unseen otherwise.
Nothing is ever written to standard error.

The same holds when the tool is killed at any of those calls (SIGKILL, as
an out-of-memory killer or a time limit sends it), for a short name and
for names so long that a buffered stream would have written the line in
pieces: the line leaves in one write, so a kill leaves the whole line or
none of it, never a fragment that the next line appended would join.

The calls come from a trace of a normal run: those from the first one made
under main() on, that is once the dynamic loader is done, each numbered
among the calls of its name, so that a call added to the tool later is
covered without editing this file.  exit_group, which never returns, cannot
fail, and is left out.  strace's fault injection makes them
fail (strace -e inject)."""

import os
import re
import signal
import subprocess
import tempfile
import unittest

from elf import readelf
from harness import EXE, call, clock, main, skip
from oracle import USER_FILE_LINES, check_entry

STRACE = os.environ["CRYPTLINE_STRACE"]

# The errors a file system (or a signal, or a closed descriptor) can return.
ERRNOS = ["EIO", "ENOSPC", "EDQUOT", "EFBIG", "EINTR", "EAGAIN", "EPERM", "EBADF"]

# What the reservation's errors must do: those that say there is no room
# refuse the line; one that says the file system cannot reserve lets the
# write go ahead.
RESERVATION = {"ENOSPC": "refused", "EDQUOT": "refused", "EFBIG": "refused",
               "EOPNOTSUPP": "written"}

# The calls from which the kernel never returns: no failure of theirs can
# happen, and glibc has no path for one (trixie's crashes).
NEVER_RETURN = {"exit_group", "exit"}

NAME, PASSWORD = b"alice", b"secret"

# Names by length: an ordinary one; one just past a stream buffer of 8 KiB
# (BUFSIZ); one well past it; and the longest operand Linux passes
# (MAX_ARG_STRLEN, 128 KiB with its NUL).
NAME_LENGTHS = [5, 8_200, 12_000, 131_071]

# The system calls that write to a descriptor.
WRITES = {"write", "writev", "pwrite64", "pwritev", "pwritev2"}


def name_of(length):
    return b"n" * length


def strace(*options, name=NAME):
    """The command that runs cryptline under strace with `options`; strace's
    own output goes nowhere."""
    return [STRACE, "-qq", "-o", os.devnull, *options, EXE, name, PASSWORD]


# The close of standard output, as tool_calls() gives it: (name, first
# argument).
CLOSE_OUTPUT = ("close", "1")


def tool_calls(trace):
    """From an `strace -k` trace: the system calls made from the first one
    under main() on, as (name, number among the calls of that name, first
    argument as strace prints it)."""
    calls, seen, started = [], {}, False
    last = None
    for line in trace.splitlines():
        syscall = re.match(r"(\w+)\(([^,)]*)", line)
        if syscall:
            name = syscall.group(1)
            seen[name] = seen.get(name, 0) + 1
            last = (name, seen[name], syscall.group(2))
            if started:
                calls.append(last)
        elif not started and last and re.match(r" > .*\(main\+0x", line):
            started = True
            calls.append(last)
    return calls


class Faults(unittest.TestCase):
    def setUp(self):
        folder = tempfile.mkdtemp()
        self.users = os.path.join(folder, "users")

    def append(self, command):
        """Runs `command` with its standard output appended to a file that
        holds USER_FILE_LINES; returns the result, the seconds it may have started
        in, and the file's new contents."""
        with open(self.users, "wb") as f:
            f.write(USER_FILE_LINES)
        with open(self.users, "ab") as out:
            start = clock()
            proc = call(command, stdout=out, stderr=subprocess.PIPE, env={})
            seconds = range(start, clock() + 1)
        with open(self.users, "rb") as f:
            return proc, seconds, f.read()

    def check_outcome(self, what, proc, seconds, contents, allowed, name=NAME):
        """`contents` is USER_FILE_LINES, unchanged, or USER_FILE_LINES and `name`'s whole
        line, each with a status that `allowed` lists for it."""
        self.assertEqual(proc.err, b"", f"{what}: expected nothing on standard error")
        self.assertTrue(contents.startswith(USER_FILE_LINES),
                        f"{what}: expected the lines already there to stay; found {contents!r}")
        added = contents[len(USER_FILE_LINES):]
        if not added:
            self.assertIn(("unchanged", proc.status), allowed,
                          f"{what}: the file is unchanged, and the exit status is "
                          f"{proc.status}")
            return
        shown = added if len(added) <= 100 else added[:40] + b"..." + added[-40:]
        self.assertIn(("line", proc.status), allowed,
                      f"{what}: the file gained {shown!r} ({len(added)} bytes), and the exit "
                      f"status is {proc.status}")
        # The status is checked above: here, that what was added is the
        # whole line.
        check_entry(self, name, PASSWORD, added, seconds)

    def normal_calls(self, name=NAME):
        proc, _, contents = self.append([STRACE, "-qq", "-k", "-o", "/dev/stderr", EXE, name,
                                         PASSWORD])
        self.assertEqual(proc.status, 0, f"the traced run: expected exit status 0\n"
                         f"{proc.err.decode(errors='replace')}")
        self.assertNotEqual(contents, USER_FILE_LINES, "the traced run: expected a line")
        calls = tool_calls(proc.err.decode(errors="replace"))
        print(f"the calls the tool makes of its own, for a name of {len(name)} bytes:",
              ", ".join(f"{n}({a}) #{k}" for n, k, a in calls))
        self.assertTrue(calls, "expected system calls made under main(); found none in "
                        f"the trace:\n{proc.err.decode(errors='replace')}")
        writes = [i for i, (n, _, _) in enumerate(calls) if n in WRITES]
        self.assertEqual(len(writes), 1, f"expected the line to leave in one write, for a name "
                         f"of {len(name)} bytes; found the calls {calls}")
        after = [(n, a) for n, _, a in calls[writes[0] + 1:]]
        self.assertIn(CLOSE_OUTPUT, after, "expected the tool to close standard output (close(1)) "
                      "after its write, so that a failure reported only there is seen; found "
                      f"the calls {calls}")
        return calls

    def test_every_call_fails_safely(self):
        for name, number, argument in self.normal_calls():
            if name in NEVER_RETURN:
                continue
            # The line is written before standard output is closed: a
            # failed close leaves it there, and the status says so.
            allowed = {("line", 1)} if (name, argument) == CLOSE_OUTPUT \
                else {("line", 0), ("unchanged", 1)}
            for errno in ERRNOS:
                what = f"{name}({argument}) (call {number} of its name) failing with {errno}"
                with self.subTest(what):
                    proc, seconds, contents = self.append(strace(
                        "-e", f"trace={name}", "-e", f"inject={name}:error={errno}:when={number}"))
                    self.check_outcome(what, proc, seconds, contents, allowed)

    def test_a_kill_at_any_call_leaves_no_fragment(self):
        for length in NAME_LENGTHS:
            name = name_of(length)
            for call_name, number, _ in self.normal_calls(name):
                if call_name in NEVER_RETURN:
                    continue
                what = (f"a name of {length} bytes, killed at {call_name} (call {number} of "
                        "its name)")
                with self.subTest(what):
                    proc, seconds, contents = self.append(strace(
                        "-e", f"trace={call_name}",
                        "-e", f"inject={call_name}:signal=KILL:when={number}", name=name))
                    killed = -signal.SIGKILL
                    self.check_outcome(what, proc, seconds, contents,
                                       {("line", killed), ("unchanged", killed)}, name)

    def test_the_reservation_decides(self):
        calls = self.normal_calls()
        found = [number for name, number, _ in calls if name == "fallocate"]
        self.assertEqual(len(found), 1, f"expected one fallocate in the trace; found {calls}")
        for errno, expected in RESERVATION.items():
            what = f"the reservation failing with {errno}"
            with self.subTest(what):
                proc, seconds, contents = self.append(strace(
                    "-e", "trace=fallocate", "-e", f"inject=fallocate:error={errno}"))
                allowed = {("line", 0)} if expected == "written" else {("unchanged", 1)}
                self.check_outcome(f"{what}: expected the line {expected}", proc, seconds,
                                   contents, allowed)


def require_tracing():
    """Skips the test where this machine lets no process trace another
    (ptrace refused, as in some containers)."""
    done = call([STRACE, "-qq", "-o", os.devnull, "true"], capture_output=True, text=True)
    if done.status != 0:
        skip(f"strace cannot trace here ({done.err.strip()}); ptrace is refused to this "
             "process: run the test where it is allowed (a machine or virtual machine, or a "
             "container given CAP_SYS_PTRACE)")


def require_main_symbol():
    """Skips the test where the executable has no symbol main (stripped, as
    an installed package's is, CRYPTLINE_TEST_EXECUTABLE): its trace could
    not tell the calls made under main() from the loader's."""
    if not re.search(r"\bFUNC\b.*\smain$", readelf("--syms"), re.M):
        skip(f"{EXE} is stripped (it has no symbol main), so a trace cannot tell the calls "
             "it makes under main() from the loader's: run the tests against the build")


if __name__ == "__main__":
    require_tracing()
    require_main_symbol()
    main()
