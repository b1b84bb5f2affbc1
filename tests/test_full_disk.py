# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""A full disk, or a file-size limit, takes no part of a line.

On a 16 KiB tmpfs, a line that does not fit where it would land is refused
whole: exit status 1, and the file byte for byte as it was, where a
fragment would join onto the next entry appended to it.  A line that fits
is written whole.  The same holds for a line that would end past the
process's file-size limit (RLIMIT_FSIZE: `ulimit -f`, systemd's
LimitFSIZE=), whether SIGXFSZ is left to kill the process or ignored: the
tool is not killed, and the next append is clean.

The test runs in the sandbox that tests/launch.py makes for it
(sandbox.for_full_disk()) before it starts: the machine as it is, and the
small file system mounted in the scratch folder, which goes with the test
however the test ends."""

import os
import resource
import signal
import tempfile
import unittest

from harness import main, run_tool_timed
from oracle import USER_FILE_LINES, check_run, entry
from sandbox import FULL_DISK_SIZE as SIZE

PAGE = os.sysconf("SC_PAGE_SIZE")
LINE = len(entry(b"alice", b"secret", b"ab"))

# label: (bytes in the file already, bytes of other files, name, whether the
#         line fits).  The tmpfs holds SIZE bytes in pages.
CASES = {
    "room to spare": (0, 0, b"alice", True),
    "the line just fits the last page": (PAGE - LINE, SIZE - PAGE, b"alice", True),
    "the last page is one byte short of the line": (PAGE - LINE + 1, SIZE - PAGE, b"alice", False),
    "the last page has 6 bytes free": (PAGE - 6, SIZE - PAGE, b"alice", False),
    "the disk is full to the page": (PAGE, SIZE - PAGE, b"alice", False),
    "a line larger than the empty disk": (0, 0, b"n" * (SIZE + 1), False),
}


def disk():
    """Where the sandbox mounts the small file system: in the scratch folder."""
    return os.path.join(tempfile.gettempdir(), "disk")


class FullDisk(unittest.TestCase):
    def small_disk(self):
        """The small file system, empty."""
        for name in os.listdir(disk()):
            os.unlink(os.path.join(disk(), name))
        return disk()

    def check_case(self, label, before, others, name, fits, open_flags):
        folder = self.small_disk()
        for path, size in (("users", before), ("others", others)):
            with open(os.path.join(folder, path), "wb") as f:
                f.write(b"x" * size)
        users = os.path.join(folder, "users")
        with open(users, "rb") as f:
            old = f.read()
        fd = os.open(users, open_flags)
        try:
            if not open_flags & os.O_APPEND:
                os.lseek(fd, 0, os.SEEK_END)
            with os.fdopen(fd, "wb", closefd=False) as out:
                result, seconds = run_tool_timed([name, b"secret"], stdout=out)
        finally:
            os.close(fd)
        with open(users, "rb") as f:
            new = f.read()
        if fits:
            check_run(self, name, b"secret", result._replace(out=new[len(old):]), seconds)
            self.assertEqual(new[:len(old)], old, "expected what the file held to stay")
        else:
            self.assertEqual((result.status, result.err), (1, b""),
                             f"{label}: expected exit status 1 and nothing on standard error")
            self.assertEqual(new, old, f"{label}: expected the file unchanged")

    def test_appending(self):
        # Opened as `>>` opens it, at offset 0: the line lands at the end,
        # and is reserved there.
        for label, case in CASES.items():
            with self.subTest(label):
                self.check_case(label, *case, os.O_WRONLY | os.O_APPEND)

    def test_writing_at_the_offset(self):
        # Opened without O_APPEND, at its end: the line lands at the offset,
        # and is reserved there.
        for label, case in CASES.items():
            with self.subTest(label):
                self.check_case(label, *case, os.O_WRONLY)


# label: where the file-size limit falls, in bytes from the end of the file
# as it was (the line is LINE bytes long), and whether the line fits.
LIMITS = {
    "the limit inside the line": (3, False),
    "the limit one byte short of the line's end": (LINE - 1, False),
    "the limit exactly at the line's end": (LINE, True),
    "the limit at the end of the file": (0, False),
    "the limit below the end of the file": (-1, False),
}


class FileSizeLimit(unittest.TestCase):
    def append(self, users, preexec_fn=None):
        with open(users, "ab") as out:
            return run_tool_timed([b"alice", b"secret"], stdout=out, preexec_fn=preexec_fn)

    def test_a_line_past_the_limit_is_refused_whole(self):
        for label, (room, fits) in LIMITS.items():
            for disposition in (signal.SIG_DFL, signal.SIG_IGN):
                with self.subTest(label, SIGXFSZ=disposition.name):
                    users = os.path.join(tempfile.mkdtemp(), "users")
                    with open(users, "wb") as f:
                        f.write(USER_FILE_LINES)

                    def limit(room=room, disposition=disposition):
                        signal.signal(signal.SIGXFSZ, disposition)
                        limit = len(USER_FILE_LINES) + room
                        resource.setrlimit(resource.RLIMIT_FSIZE,
                                           (limit, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))

                    result, seconds = self.append(users, limit)
                    with open(users, "rb") as f:
                        new = f.read()
                    self.assertEqual(result.err, b"", "expected nothing on standard error")
                    if fits:
                        check_run(self, b"alice", b"secret",
                                   result._replace(out=new[len(USER_FILE_LINES):]), seconds)
                    else:
                        self.assertEqual(result.status, 1,
                                         f"expected exit status 1 (not death by SIGXFSZ, "
                                         f"{-signal.SIGXFSZ}), found {result.status}")
                        self.assertEqual(new, USER_FILE_LINES, "expected the file unchanged")
                    self.assertEqual(new[:len(USER_FILE_LINES)], USER_FILE_LINES,
                                     "expected the lines already there to stay")

                    # With no limit, the next line lands clean on what is there.
                    again, seconds = self.append(users)
                    with open(users, "rb") as f:
                        after = f.read()
                    check_run(self, b"alice", b"secret", again._replace(out=after[len(new):]),
                               seconds)
                    self.assertEqual(after[:len(new)], new,
                                     "expected what the file held to stay")


if __name__ == "__main__":
    main()
