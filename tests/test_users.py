# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""cryptline-users, run as a separate process on user files of the test's
own: its command line and exit statuses; the names each reader takes, by
the readers' table (src/users/readers), taken as text; hand-edited files
read as the readers read them; what it refuses to work on (a link, a hard
link, a FIFO, a folder that others may write); the lock, its mode, its
wait (seen in /proc/locks) and its end; many changes at once, losing no
line; the owner, group, mode and ACL of the file kept, from the new file's
first moment on; the password from standard input and at a terminal
(pexpect): without echo, what was typed ahead discarded, asked twice,
the terminal restored after Ctrl-C and after Ctrl-Z, and its echo off
again after fg; no other program run (strace); and its hashes, against
the oracle, each of a salt of its own."""

import contextlib
import errno
import fcntl
import os
import resource
import select
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

import pexpect

from harness import EMULATOR, EXE, USERS_EXE, call, main, run_tool, yescrypt
from oracle import SALT_ALPHABET, entry
from readers import rules_table as readers
from sources import changelog_field
from users import SHARED, nothing, place, run, takes

STRACE = os.environ["CRYPTLINE_STRACE"]
PASSWORD = b"secret"
USAGE = b"usage: cryptline-users [--stdin] [--reader=READER] add|check|change|remove FILE NAME\n"
# How long the program waits for the lock, as it says.
LOCK_WAIT = 10
# Seconds a run that must not hang may take: a hang becomes a failure
# that names it.
PROMPT_LIMIT = 30
READERS = readers()
# Each reader of the table as --reader names it, and no reader at all.
CHOICES = [(reader, ["--reader", reader.word]) for reader in READERS] + [(None, [])]
ROOT = os.geteuid() == 0
# The environment of a run under strace: a sanitized build's
# LeakSanitizer cannot work under a tracer (it says so, and fails).
TRACED = {"ASAN_OPTIONS": "detect_leaks=0"}


def called(reader):
    """What the program's messages call a reader."""
    return reader.called.encode() if reader else SHARED


def hand_line(name, password=b"pw"):
    """A line as cryptline writes it, made by the oracle."""
    return entry(name, password, b"ab")


def check_line(test, name, password, line, what):
    """`line` is NAME:HASH and a line feed, HASH the DES-based hash of the
    password under a salt of the scheme's alphabet, as the oracle makes
    it."""
    test.assertTrue(line.startswith(name + b":") and len(line) == len(name) + 15,
                    f"{what}: expected a line of {name!r}, a colon, 13 characters and a line "
                    f"feed; found {line!r}")
    salt = line[len(name) + 1:len(name) + 3]
    test.assertTrue(set(salt) <= set(SALT_ALPHABET), f"{what}: a salt of {salt!r}")
    test.assertEqual(line, entry(name, password, salt),
                     f"{what}: expected the oracle's line for that salt")


def check_changed(test, found, template, name, password, what):
    """`found` is `template` with a new DES-based hash of `password` where
    it holds HASH (once)."""
    before, after = template.split(b"HASH")
    test.assertTrue(found.startswith(before) and found.endswith(after)
                    and len(found) == len(before) + 13 + len(after),
                    f"{what}: expected {template!r}, a new hash for HASH; found {found!r}")
    check_line(test, name, password, name + b":" + found[len(before):len(before) + 13] + b"\n",
               what)


def check_refused(test, result, action, *words, what, status=None):
    """A refusal of `action`: its status (1, or for check 2), nothing on
    standard output, and on standard error one message that starts with
    the program's name, holds `words` and ends with what was not done."""
    status = status if status is not None else (2 if action == "check" else 1)
    test.assertEqual((result.status, result.out), (status, b""),
                     f"{what}: expected exit status {status} and nothing on standard output; "
                     f"found {result.status}, {result.out!r}, and said {result.err!r}")
    test.assertTrue(result.err.startswith(b"cryptline-users: ") and
                    result.err.endswith(nothing(action)) and result.err.count(b"\n") == 1,
                    f"{what}: expected one message, 'cryptline-users: ...{nothing(action)!r}'; "
                    f"found {result.err!r}")
    for word in words:
        test.assertIn(word, result.err, f"{what}: expected the message to say {word!r}")


def check_done(test, result, what):
    test.assertEqual(result[:2], (0, b""), f"{what}: expected exit status 0 and nothing on "
                     f"standard output; found {result.status}, {result.out!r}, {result.err!r}")
    test.assertEqual(result.err, b"", f"{what}: expected nothing on standard error")


def check_verdict(test, result, matches, what):
    said = b"the password matches\n" if matches else b"the password does not match\n"
    test.assertEqual(result, (0 if matches else 1, said, b""),
                     f"{what}: expected {said!r}, and no message")


class CommandLine(unittest.TestCase):
    """Options before the subcommand, two operands after it, whatever they
    look like; anything else a usage error (status 2), with the usage on
    standard error, which touches no file."""

    USAGE_ERRORS = {
        "nothing": [],
        "options alone": ["--stdin"],
        "an unknown subcommand": ["append", "FILE", "alice"],
        "one operand": ["add", "FILE"],
        "three operands": ["add", "FILE", "alice", "bob"],
        "an option after the subcommand, an operand": ["add", "--stdin", "FILE", "alice"],
        "an unknown option": ["--force", "add", "FILE", "alice"],
        "a short option": ["-s", "add", "FILE", "alice"],
        "an unknown reader": ["--reader=gopher", "add", "FILE", "alice"],
        "a reader in capitals": ["--reader", "NGINX", "add", "FILE", "alice"],
        "--reader without a reader": ["--reader"],
    }

    def test_usage_errors(self):
        for label, args in self.USAGE_ERRORS.items():
            with self.subTest(label):
                users = place(hand_line(b"bob"))
                done = run([users.path if arg == "FILE" else arg for arg in args],
                           password=None, input=PASSWORD + b"\n")
                self.assertEqual((done.status, done.out), (2, b""),
                                 f"expected exit status 2 and nothing on standard output; "
                                 f"said {done.err!r}")
                self.assertTrue(done.err.startswith(b"cryptline-users: ") and
                                done.err.endswith(USAGE),
                                f"expected what is wrong, then the usage; found {done.err!r}")
                self.assertEqual((users.read(), users.listing()), (hand_line(b"bob"), []),
                                 "expected the file untouched, and nothing made beside it")

    def test_help_and_version(self):
        helped = run(["--help"])
        self.assertEqual((helped.status, helped.err), (0, b""), "--help: exit status 0")
        self.assertTrue(helped.out.startswith(USAGE), "--help: the usage first")
        for reader in READERS:
            self.assertIn(reader.word.encode(), helped.out, "--help: the readers of the table")
        self.assertEqual(run(["--stdin", "--version", "add"]),
                         (0, b"cryptline-users (cryptline) %s\n" %
                          changelog_field("Version").encode(), b""),
                         "--version: the project's version, whatever follows")

    def test_operands_are_operands(self):
        # --reader X and --reader=X alike; -- ends the options; after the
        # subcommand, a word that looks like an option is a name.
        users = place()
        for args, name in ((["--reader", "nginx", "add"], b"-n"),
                           (["--reader=nginx", "--", "add"], b"--help"),
                           (["--", "add"], b"--stdin")):
            with self.subTest(args=args):
                check_done(self, run([*args, users.path, name], password=PASSWORD), str(args))
                check_line(self, name, PASSWORD, users.read().splitlines(keepends=True)[-1],
                           str(args))


class Names(unittest.TestCase):
    """A name is text: no pattern, no number.  Each reader's rules are the
    table's: what add refuses, it refuses before it asks for the password
    or touches the file, naming the reader."""

    # With a line for the first of each pair, the second has none.
    TEXT = [(b"jxdoe", b"j.doe"), (b"042", b"42"), (b"1000", b"1e3"), (b"7", b"+7"),
            (b"moee", b"moe*"), (b"joe", b"joe$x"), (b"ann@example.org", b"ann"),
            (b"alice", b"Alice"), (b"a\\b", b"ab")]

    # Names for every reader, and for each the longest it takes and one
    # more byte.
    NAMES = [b"alice", b"j.doe_1@example.org-x", b"-n", b"", b"a:b", b"a\nb", b"a\rb",
             b"#alice", b"al#ice", b"Alice", b"a b", b"a\tb", b".", b"..", b"a/b", b"../x",
             "jürgen".encode(), b"x*"]

    def test_text_not_a_pattern(self):
        for reader, choice in CHOICES:
            for present, asked in self.TEXT:
                what = f"{asked!r} with a line for {present!r} alone, for {called(reader)!r}"
                if reader and reader.strict and not takes(reader, present):
                    continue   # such a file is refused whole (test_strict_lines)
                with self.subTest(what):
                    users = place(hand_line(present))
                    for action in ("check", "change", "remove"):
                        check_refused(self, run([*choice, action, users.path, asked],
                                                password=PASSWORD), action, b"has no line",
                                      what=f"{what}: {action}")
                    self.assertEqual(users.read(), hand_line(present), f"{what}: the file")
                    if takes(reader, asked):
                        check_done(self, run([*choice, "add", users.path, asked],
                                             password=PASSWORD), what)
                        self.assertTrue(users.read().startswith(hand_line(present)))
                        check_line(self, asked, PASSWORD, users.read()[len(hand_line(present)):],
                                   f"{what}: add")
                        # Its line changed and removed, the other's stays.
                        check_done(self, run([*choice, "change", users.path, asked],
                                             password=b"new"), f"{what}: change")
                        self.assertTrue(users.read().startswith(hand_line(present)))
                        check_line(self, asked, b"new", users.read()[len(hand_line(present)):],
                                   f"{what}: change")
                        check_done(self, run([*choice, "remove", users.path, asked]),
                                   f"{what}: remove")
                        self.assertEqual(users.read(), hand_line(present), f"{what}: remove")

    def test_each_readers_rules(self):
        for reader, choice in CHOICES:
            longest = [b"n" * reader.longest, b"n" * (reader.longest + 1)] \
                if reader and reader.longest else []
            for name in self.NAMES + longest:
                shown = name if len(name) < 20 else f"{len(name)} bytes".encode()
                what = f"add {shown!r} for {called(reader)!r}"
                with self.subTest(what):
                    users = place(hand_line(b"bob"))
                    # No terminal, no --stdin: a refused name is refused
                    # before the password is asked.
                    done = run([*choice, "add", users.path, name],
                               password=PASSWORD if takes(reader, name) else None)
                    if takes(reader, name):
                        check_done(self, done, what)
                        check_line(self, name, PASSWORD, users.read()[len(hand_line(b"bob")):],
                                   what)
                    else:
                        check_refused(self, done, "add", called(reader), what=what)
                        self.assertNotIn(b"--stdin", done.err,
                                         f"{what}: expected the name refused first")
                        self.assertEqual((users.read(), users.listing()),
                                         (hand_line(b"bob"), []),
                                         f"{what}: expected the file untouched, and no lock")

    def test_strict_lines(self):
        # A reader whose lines are strict reads a line's name by rules of
        # its own: while one holds a name of other characters, every
        # subcommand refuses, naming the line; a loose one's goes on.
        for reader, choice in CHOICES:
            for bad in (b"Bob", b"b ob", b""):
                contents = b"# a comment\n\n" + hand_line(b"carol") + hand_line(bad)
                what = f"a line for {bad!r}, for {called(reader)!r}"
                with self.subTest(what):
                    users = place(contents)
                    for action, name in (("add", b"dave"), ("check", b"carol"),
                                         ("change", b"carol"), ("remove", b"carol")):
                        done = run([*choice, action, users.path, name], password=PASSWORD)
                        if reader and reader.strict:
                            check_refused(self, done, action, b"line 4 of " +
                                          users.path.encode(), b"mend that line first",
                                          what=f"{what}: {action}")
                            self.assertEqual(users.read(), contents, f"{what}: {action}")
                        else:
                            self.assertIn(done.status, (0, 1) if action == "check" else (0,),
                                          f"{what}: {action}: said {done.err!r}")

    def test_wide_lines(self):
        # A reader that reads a line wider than its width as several lines
        # (the table's WIDTH) may read a name in the rest of one, a
        # comment's too: while such a line stands, every subcommand
        # refuses, naming it; one of its width is read whole.
        for reader, choice in [(reader, choice) for reader, choice in CHOICES
                               if reader and reader.width]:
            for width, refused in ((reader.width, False), (reader.width + 1, True)):
                for label, line in (("a comment", b"#" + b"b" * (width - 1) + b"\n"),
                                    ("a line, its carriage return counted",
                                     b"x" * (width - 14) + b":" + b"y" * 12 + b"\r\n")):
                    contents = hand_line(b"carol") + line
                    what = f"{label} of {width} bytes, for {called(reader)!r}"
                    with self.subTest(what):
                        users = place(contents)
                        for action, name in (("add", b"dave"), ("check", b"carol"),
                                             ("remove", b"carol")):
                            done = run([*choice, action, users.path, name], password=b"pw")
                            if refused:
                                check_refused(self, done, action, b"line 2 of " +
                                              users.path.encode(), b"as several",
                                              what=f"{what}: {action}")
                                self.assertEqual(users.read(), contents, f"{what}: {action}")
                            else:
                                self.assertEqual(done.status, 0,
                                                 f"{what}: {action}: said {done.err!r}")

    def test_the_reader_of_a_folder(self):
        # The canonical folder, the folder itself or below it, names the
        # reader; a --reader that contradicts it is refused, naming both.
        # (The files need not exist: the message names the reader.)
        for reader in READERS:
            for path in (f"{reader.folder}/no-such-file",
                         f"{reader.folder}/no-such-folder/users",
                         f"/no-such-folder/..{reader.folder}/no-such-file"):
                with self.subTest(path):
                    done = run(["check", path, "alice"])
                    check_refused(self, done, "check", b" (" + reader.called.encode() + b")",
                                  what=path)
                    other = next(r for r in READERS if r != reader)
                    done = run(["--reader", other.word, "check", path, "alice"])
                    check_refused(self, done, "check", b"--reader=" + other.word.encode(),
                                  b"contradicts", reader.called.encode(), what=path)
            done = run(["check", reader.folder + "x/users", "alice"])
            check_refused(self, done, "check", b"(" + SHARED + b")",
                          what="a folder whose name starts as a reader's does")


class HandEdited(unittest.TestCase):
    """Files edited by hand, read as the readers read them; the lines a
    change does not touch stay byte for byte."""

    H = hand_line(b"x")[2:-1]   # a hash, of "pw" under "ab"

    # label: (contents, action, name, what the file becomes, HASH standing
    # for the new hash; or, for a refusal, the words of the message)
    CASES = {
        "no last line feed, mended": (b"bob:" + H, "add", b"alice", b"bob:" + H + b"\nalice:HASH\n"),
        "carriage returns kept": (b"bob:" + H + b"\r\nal:" + H + b"\r\n", "change", b"bob",
                                  b"bob:HASH\r\nal:" + H + b"\r\n"),
        "carriage returns, a line removed": (b"bob:" + H + b"\r\nal:" + H + b"\r\n", "remove",
                                             b"al", b"bob:" + H + b"\r\n"),
        "a name alone changed": (b"alice\nbob:" + H + b"\n", "change", b"alice",
                                 b"alice:HASH\nbob:" + H + b"\n"),
        "a name alone removed": (b"alice\nbob:" + H + b"\n", "remove", b"alice",
                                 b"bob:" + H + b"\n"),
        "a line without a hash changed": (b"alice:\n", "change", b"alice", b"alice:HASH\n"),
        "further fields kept": (b"alice::more\n", "change", b"alice", b"alice:HASH:more\n"),
        "a hash and fields": (b"alice:" + H + b":1000::/home/alice\n", "change", b"alice",
                              b"alice:HASH:1000::/home/alice\n"),
        "a comment is no line": (b"#alice:" + H + b"\n", "add", b"alice",
                                 b"#alice:" + H + b"\nalice:HASH\n"),
        "empty lines kept": (b"\nbob:" + H + b"\n\r\n\n", "remove", b"bob", b"\n\r\n\n"),
        "the last line, without its line feed": (b"bob:" + H + b"\nalice:" + H, "remove",
                                                 b"alice", b"bob:" + H + b"\n"),
        "a comment, not a line to remove": (b"#alice:" + H + b"\n", "remove", b"alice",
                                            [b"alice has no line"]),
        "white space is part of a name": (b" alice:" + H + b"\n", "change", b"alice",
                                          [b"alice has no line"]),
        "two lines of a name, changed": (b"alice:1\nbob:2\nalice:3\n", "change", b"alice",
                                         [b"alice has 2 lines in", b"lines 1 and 3"]),
        "two lines of a name, removed": (b"alice:1\nalice:2\nbob:3\nalice:4\n", "remove",
                                         b"alice", [b"alice has 3 lines", b"lines 1, 2 and 4"]),
        "two lines of a name, checked": (b"alice:" + H + b"\nalice:" + H + b"\n", "check",
                                         b"alice", [b"alice has 2 lines"]),
        "a name alone, checked": (b"alice\n", "check", b"alice", [b"no colon"]),
        "a line without a hash, checked": (b"alice:\n", "check", b"alice",
                                           [b"no hash", b"pam_pwdfile lets any password in"]),
        "an empty hash with more fields, checked": (b"alice::x\n", "check", b"alice",
                                                    [b"no hash"]),
        "a line already": (b"alice:" + H + b"\n", "add", b"alice",
                           [b"alice has a line already in"]),
    }

    def test_hand_edited(self):
        for label, (contents, action, name, expected) in self.CASES.items():
            with self.subTest(label):
                users = place(contents)
                done = run([action, users.path, name], password=PASSWORD)
                if isinstance(expected, list):
                    check_refused(self, done, action, *expected, users.path.encode(), what=label)
                    self.assertEqual(users.read(), contents, f"{label}: the file unchanged")
                elif b"HASH" in expected:
                    check_done(self, done, label)
                    check_changed(self, users.read(), expected, name, PASSWORD, label)
                else:
                    check_done(self, done, label)
                    self.assertEqual(users.read(), expected, label)

    def test_carriage_returns_as_each_reader_reads_them(self):
        """Where the table says that a reader reads a line's carriage
        return as its hash's last byte (CR), check cannot check such a line
        and change refuses it, as no password opens it; elsewhere both
        work.  remove removes it for every reader."""
        line = hand_line(b"alice")[:-1] + b"\r\n"
        for reader, choice in CHOICES:
            what = f"a carriage return, for {called(reader)!r}"
            with self.subTest(what):
                users = place(hand_line(b"bob") + line)
                checked = run([*choice, "check", users.path, "alice"], password=b"pw")
                changed = run([*choice, "change", users.path, "alice"], password=PASSWORD)
                if reader and reader.keeps_cr:
                    for action, done in (("check", checked), ("change", changed)):
                        check_refused(self, done, action, b"carriage return",
                                      called(reader), what=f"{what}, {action}")
                    self.assertEqual(users.read(), hand_line(b"bob") + line, what)
                else:
                    check_verdict(self, checked, True, what)
                    check_done(self, changed, what)
                done = run([*choice, "remove", users.path, "alice"])
                check_done(self, done, f"{what}, remove")
                self.assertEqual(users.read(), hand_line(b"bob"), what)

    def test_check_reads_the_hash_as_the_readers_do(self):
        for label, line in (("a carriage return after it", hand_line(b"alice")[:-1] + b"\r\n"),
                            ("further fields", hand_line(b"alice")[:-1] + b":1000:x\n"),
                            ("no line feed", hand_line(b"alice")[:-1])):
            with self.subTest(label):
                users = place(hand_line(b"bob") + line)
                check_verdict(self, run(["check", users.path, "alice"], password=b"pw"), True,
                              label)
                check_verdict(self, run(["check", users.path, "alice"], password=b"pW"), False,
                              label)


class Refusals(unittest.TestCase):
    """What it refuses to work on, whatever the subcommand, saying why,
    leaving everything as it was."""

    ACTIONS = ("add", "check", "change", "remove")

    def refused_everywhere(self, users, *words, what):
        for action in self.ACTIONS:
            with self.subTest(f"{what}: {action}"):
                done = call([*EMULATOR, USERS_EXE, "--stdin", action, users.path, "alice"],
                            input=PASSWORD + b"\n", capture_output=True, env={},
                            time_limit=PROMPT_LIMIT, name=f"{action} of {what}")
                check_refused(self, done, action, *words, what=f"{what}: {action}")

    def test_link(self):
        users = place()
        os.rename(users.path, users.path + ".real")
        with open(users.path + ".real", "wb") as f:
            f.write(hand_line(b"alice"))
        os.symlink("users.real", users.path)
        self.refused_everywhere(users, b"is a symbolic link to users.real",
                                b"name the file itself", what="a link")
        self.assertEqual(os.readlink(users.path), "users.real", "expected the link as it was")
        self.assertEqual(users.read(), hand_line(b"alice"), "expected its target as it was")
        self.assertEqual(users.listing(), ["users.real"], "expected nothing made beside it")

    def test_hard_link(self):
        users = place(hand_line(b"alice"))
        os.link(users.path, users.path + ".other")
        self.refused_everywhere(users, b"has 2 hard links", what="a hard link")
        self.assertEqual((users.read(), users.listing()), (hand_line(b"alice"), ["users.other"]),
                         "expected the file untouched, and nothing made beside it")

    def test_not_a_regular_file(self):
        for kind, make in (("a FIFO", os.mkfifo), ("a folder", os.mkdir)):
            users = place()
            os.unlink(users.path)
            make(users.path)
            # A FIFO nobody writes to: a run that waited on it would hang.
            self.refused_everywhere(users, b"is " + kind.encode() + b", not a regular file",
                                    what=kind)
            self.assertEqual(users.listing(), [], f"{kind}: expected nothing made beside it")

    def test_missing_file(self):
        users = place()
        os.unlink(users.path)
        self.refused_everywhere(users, b"does not exist", what="a missing file")
        self.assertFalse(os.path.lexists(users.path), "expected no file made")
        self.assertEqual(users.listing(), [], "expected nothing made in its place")

    def test_folders_that_others_may_write(self):
        for mode in (0o777, 0o757, 0o1777):
            users = place(hand_line(b"alice"))
            os.chmod(users.folder, mode)
            self.refused_everywhere(users, b"the folder of", b"may be written by others",
                                    what=f"a folder of mode {mode:o}")
            self.assertEqual((users.read(), users.listing()), (hand_line(b"alice"), []))
        above = place().folder
        os.chmod(above, 0o777)
        users = place(hand_line(b"alice"), within=above)
        self.refused_everywhere(users, b"a folder above", b"may be written by others",
                                what="a folder above it of mode 777")
        # The sticky bit keeps each folder in it its owner's, as in /tmp.
        os.chmod(above, 0o1777)
        done = run(["check", users.path, "alice"], password=b"pw")
        check_verdict(self, done, True, "a folder above it of mode 1777")

    def test_a_group_may_write(self):
        # A group-writable folder is refused but where the group is the
        # user's own private group (Debian's, which its umask 0002 makes
        # every folder of the user's writable to), as /etc/passwd and
        # /etc/group show it.
        groups = {os.getegid()} | ({65534} if ROOT else set(os.getgroups()))
        for group in groups:
            users = place(hand_line(b"alice"))
            os.chown(users.folder, -1, group)
            os.chmod(users.folder, 0o775)
            done = run(["check", users.path, "alice"], password=b"pw")
            if private_group(group):
                check_verdict(self, done, True, f"a folder its group {group} may write, the "
                              "user's private group")
            else:
                check_refused(self, done, "check", b"may be written by others",
                              what=f"a folder its group {group} may write")

    def test_file_size_limit(self):
        # A limit below the new file's size fails its write, cleanly.
        users = place(hand_line(b"bob") * 100)
        before = users.read()
        limit = len(before) + 4
        done = run(["add", users.path, "alice"], password=PASSWORD, preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
        check_refused(self, done, "add", b"File too large", what="past the file-size limit")
        self.assertEqual((users.read(), users.listing()), (before, ["users.lock"]),
                         "expected the file as it was, and nothing left beside it")

    @unittest.skipUnless(ROOT, "only root can give a folder to another user")
    def test_a_folder_of_another_user(self):
        users = place(hand_line(b"alice"))
        os.chown(users.folder, 65534, -1)
        self.refused_everywhere(users, b"is owned by another user (uid 65534)",
                                what="a folder of another user's")

    @unittest.skipIf(ROOT, "root reads any file")
    def test_an_unreadable_file(self):
        users = place(hand_line(b"alice"), mode=0o200)
        self.refused_everywhere(users, b"Permission denied", what="an unreadable file")


def private_group(group):
    """The oracle of a private group: of the user's name, the user's
    primary group, no other user's, and of no other member."""
    with open("/etc/passwd", encoding="utf-8", errors="replace") as f:
        accounts = [line.split(":") for line in f.read().splitlines() if line.count(":") >= 3]
    mine = [a for a in accounts if a[2] == str(os.geteuid())]
    if not mine or any(a[3] == str(group) and a[2] != str(os.geteuid()) for a in accounts):
        return False
    with open("/etc/group", encoding="utf-8", errors="replace") as f:
        rows = [line.split(":") for line in f.read().splitlines() if line.count(":") >= 3]
    row = next((r for r in rows if r[2] == str(group)), None)
    return (mine[0][3] == str(group) and row is not None and row[0] == mine[0][0]
            and all(m == mine[0][0] for m in row[3].split(",") if m))


def start(args, password):
    """cryptline-users started with `args` and --stdin, its password given."""
    started = subprocess.Popen([*EMULATOR, USERS_EXE, "--stdin", *args], env={},
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    started.stdin.write(password + b"\n")
    started.stdin.close()
    return started


def finish(started, limit):
    """What a started program did: its status, its standard output and the
    rest of its standard error."""
    started.wait(timeout=limit)
    return started.returncode, started.stdout.read(), started.stderr.read()


@contextlib.contextmanager
def held(users):
    """The lock of a user file held, as another admin's change holds it."""
    with open(users.path + ".lock", "ab") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield lock


def first_line(stream, limit):
    """The first line of a pipe, within `limit` seconds."""
    line = b""
    deadline = time.monotonic() + limit
    while not line.endswith(b"\n"):
        ready, _, _ = select.select([stream], [], [], max(0, deadline - time.monotonic()))
        if not ready:
            raise AssertionError(f"expected a line within {limit} s; found {line!r}")
        byte = os.read(stream.fileno(), 1)
        if not byte:
            break
        line += byte
    return line


def waiters(lock_path, pid):
    """The lines of /proc/locks that show `pid` waiting for the lock."""
    info = os.stat(lock_path)
    inode = f"{os.major(info.st_dev):02x}:{os.minor(info.st_dev):02x}:{info.st_ino}"
    with open("/proc/locks", encoding="utf-8") as f:
        return [line for line in f if "->" in line and f" {pid} " in line and inode in line]


class Lock(unittest.TestCase):
    """FILE.lock beside the file: made once, its owner's alone, waited for
    10 seconds at most, saying so; check takes none."""

    def test_mode(self):
        for before in (None, 0o644, 0o666, 0o400):
            with self.subTest(before=before):
                users = place()
                if before is not None:
                    with open(users.path + ".lock", "wb"):
                        pass
                    os.chmod(users.path + ".lock", before)
                check_done(self, run(["add", users.path, "alice"], password=PASSWORD),
                           "add")
                info = os.stat(users.path + ".lock")
                self.assertEqual((f"{stat.S_IMODE(info.st_mode):o}", info.st_size), ("600", 0),
                                 "expected the lock empty, and its owner's alone (mode 600)")
                self.assertEqual(users.listing(), ["users.lock"], "expected the lock kept")

    def test_waits_then_goes_on(self):
        users = place(hand_line(b"bob"))
        with held(users):
            adding = start(["add", users.path, "alice"], PASSWORD)
            said = first_line(adding.stderr, PROMPT_LIMIT)
            self.assertEqual(said, b"cryptline-users: " + users.path.encode() +
                             b".lock is held by another; waiting 10 seconds at most\n",
                             "expected it to say at once that it waits, and how long")
            deadline = time.monotonic() + PROMPT_LIMIT
            while not waiters(users.path + ".lock", adding.pid):
                if time.monotonic() > deadline:
                    self.fail("expected /proc/locks to show it waiting for the lock (->)")
                time.sleep(0.01)
        self.assertEqual(finish(adding, PROMPT_LIMIT), (0, b"", b""),
                         "expected the add done once the lock was free, saying nothing more")
        check_line(self, b"alice", PASSWORD, users.read()[len(hand_line(b"bob")):], "add")

    def test_checked_again_under_the_lock(self):
        # Another admin's change, made while this one waited: alice's line
        # removed, bob's added.
        for action, name in (("change", b"alice"), ("remove", b"alice"), ("add", b"bob")):
            with self.subTest(action):
                users = place(hand_line(b"alice"))
                with held(users):
                    waiting = start([action, users.path, name], PASSWORD)
                    first_line(waiting.stderr, PROMPT_LIMIT)
                    users.write(hand_line(b"bob"))
                status, out, err = finish(waiting, PROMPT_LIMIT)
                self.assertEqual((status, out), (1, b""), f"{action}: said {err!r}")
                self.assertIn(b"has no line" if action != "add" else b"has a line already", err)
                self.assertEqual(users.read(), hand_line(b"bob"),
                                 f"{action}: expected the other admin's file, as it was")

    def test_check_takes_no_lock(self):
        users = place(hand_line(b"alice"))
        check_verdict(self, run(["check", users.path, "alice"], password=b"pw"), True, "check")
        self.assertEqual(users.listing(), [], "expected check to make no lock")
        with held(users):
            check_verdict(self, run(["check", users.path, "alice"], password=b"pw"), True,
                          "check while another holds the lock")


class Concurrency(unittest.TestCase):
    """Many adds and removes at once lose no line: each change reads the
    file under the lock."""

    def test_many_at_once(self):
        kept = [hand_line(b"keep%d" % i) for i in range(20)]
        gone = [b"gone%d" % i for i in range(30)]
        added = [b"new%d" % i for i in range(30)]
        users = place(b"".join(kept[:10] + [hand_line(n) for n in gone] + kept[10:]))
        jobs = [("remove", n) for n in gone] + [("add", n) for n in added]
        jobs = [job for pair in zip(jobs[:30], jobs[30:]) for job in pair]
        with ThreadPoolExecutor(max_workers=16) as pool:
            results = list(pool.map(
                lambda job: run([job[0], users.path, job[1]], password=PASSWORD), jobs))
        waiting = b"cryptline-users: " + users.path.encode() + \
            b".lock is held by another; waiting 10 seconds at most\n"
        for (action, name), done in zip(jobs, results):
            self.assertEqual(done.status, 0, f"{action} {name!r}: said {done.err!r}")
            self.assertIn(done.err, (b"", waiting), f"{action} {name!r}: expected no message "
                          "but that it waits for the lock")
        lines = users.read().splitlines(keepends=True)
        self.assertEqual([line for line in lines if line.startswith(b"keep")], kept,
                         "expected the lines no change touched, in their order")
        new = sorted(line for line in lines if line.startswith(b"new"))
        self.assertEqual(sorted(line.split(b":")[0] for line in new), sorted(added),
                         f"expected a line for each name added; found {len(new)}")
        for line in new:
            check_line(self, line.split(b":")[0], PASSWORD, line, "a line added at once")
        self.assertEqual(len(lines), len(kept) + len(added), f"expected nothing else: {lines}")


    @unittest.skipIf(EMULATOR, "the emulator's own calls would be stopped, not the program's")
    def test_replaced_as_it_is_opened(self):
        # Stopped right after it opens the file (the first openat in its
        # folder), while another change puts a new file in its place: the
        # file it opened then has no name, and it opens the new one.
        require_tracing(self)
        users = place(hand_line(b"alice"))
        log = os.path.join(tempfile.mkdtemp(), "trace")
        tracer = subprocess.Popen(
            [STRACE, "-qq", "-o", log, "-P", users.folder, "-e", "trace=openat", "-e",
             "inject=openat:signal=STOP:when=1", USERS_EXE, "--stdin", "change", users.path,
             "alice"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=TRACED)
        tracer.stdin.write(PASSWORD + b"\n")
        tracer.stdin.close()
        program = stopped_child(tracer.pid, log, PROMPT_LIMIT)
        with open(users.path + ".other", "wb") as f:
            f.write(hand_line(b"alice") + hand_line(b"bob"))
        os.rename(users.path + ".other", users.path)
        os.kill(program, signal.SIGCONT)
        self.assertEqual(finish(tracer, PROMPT_LIMIT), (0, b"", b""),
                         "expected the change made in the file that took the old one's place")
        check_changed(self, users.read(), b"alice:HASH\n" + hand_line(b"bob"), b"alice",
                      PASSWORD, "a change after another")


# POSIX ACLs as Linux keeps them in system.posix_acl_access: a version,
# then (tag, permissions, id) for each entry.
ACL_VERSION = 2
USER_OBJ, USER, GROUP_OBJ, MASK, OTHER = 0x01, 0x02, 0x04, 0x10, 0x20
NOBODY = 65534


def acl(*entries):
    return struct.pack("<I", ACL_VERSION) + b"".join(struct.pack("<HHI", *e) for e in entries)


def access_acl(path):
    try:
        return os.getxattr(path, "system.posix_acl_access", follow_symlinks=False)
    except OSError as error:
        if error.errno in (errno.ENODATA, errno.ENOTSUP):
            return None
        raise


class Ownership(unittest.TestCase):
    """The new file has the old one's owner, group, mode and access ACL,
    before a byte of it is written."""

    def owned(self, mode):
        users = place(hand_line(b"alice") + hand_line(b"bob"), mode=mode)
        if ROOT:
            os.chown(users.path, NOBODY, NOBODY)
        return users

    def test_kept(self):
        for mode in (0o600, 0o640, 0o644, 0o400, 0o2640):
            for action, name in (("add", b"carol"), ("change", b"alice"), ("remove", b"bob")):
                with self.subTest(mode=f"{mode:o}", action=action):
                    users = self.owned(mode)
                    before = os.stat(users.path)
                    check_done(self, run([action, users.path, name], password=PASSWORD), action)
                    after = os.stat(users.path)
                    self.assertEqual((after.st_uid, after.st_gid, stat.S_IMODE(after.st_mode)),
                                     (before.st_uid, before.st_gid, stat.S_IMODE(before.st_mode)),
                                     "expected the owner, group and mode kept")
                    self.assertNotEqual(after.st_ino, before.st_ino, "expected a new file")
                    self.assertEqual(users.listing(), ["users.lock"])

    def with_acls(self):
        """A file that has an access ACL: nobody may read it, its group not."""
        users = self.owned(0o640)
        given = acl((USER_OBJ, 6, 0xFFFFFFFF), (USER, 4, NOBODY), (GROUP_OBJ, 0, 0xFFFFFFFF),
                    (MASK, 4, 0xFFFFFFFF), (OTHER, 0, 0xFFFFFFFF))
        try:
            os.setxattr(users.path, "system.posix_acl_access", given)
        except OSError as error:
            if error.errno == errno.ENOTSUP:
                self.skipTest(f"the file system of {users.folder} keeps no ACLs")
            raise
        return users, given

    def test_acl_kept(self):
        users, given = self.with_acls()
        mode = stat.S_IMODE(os.stat(users.path).st_mode)
        check_done(self, run(["change", users.path, "alice"], password=PASSWORD), "change")
        self.assertEqual((access_acl(users.path), stat.S_IMODE(os.stat(users.path).st_mode)),
                         (given, mode), "expected the access ACL and the mode kept")

    def test_no_acl_from_the_folder(self):
        # The folder's default ACL would give the new file what the old
        # one did not have.
        users = self.owned(0o640)
        try:
            os.setxattr(users.folder, "system.posix_acl_default",
                        acl((USER_OBJ, 7, 0xFFFFFFFF), (USER, 7, NOBODY),
                            (GROUP_OBJ, 7, 0xFFFFFFFF), (MASK, 7, 0xFFFFFFFF),
                            (OTHER, 7, 0xFFFFFFFF)))
        except OSError as error:
            if error.errno == errno.ENOTSUP:
                self.skipTest(f"the file system of {users.folder} keeps no ACLs")
            raise
        check_done(self, run(["change", users.path, "alice"], password=PASSWORD), "change")
        self.assertEqual((access_acl(users.path), stat.S_IMODE(os.stat(users.path).st_mode)),
                         (None, 0o640), "expected no ACL, and the old mode")

    # Where the program is stopped on its way: once the new file has its
    # mode (the last of what it takes on; SIGSTOP comes as fchmod returns),
    # and as it starts to write it (its first writev made to fail with
    # EINTR, which it makes again).
    STOPS = {"once it has its mode": "inject=fchmod:signal=STOP:when=1",
             "as it is written": "inject=writev:error=EINTR:signal=STOP:when=1"}

    @unittest.skipIf(EMULATOR, "the emulator's own calls would be stopped, not the program's")
    def test_while_it_is_written(self):
        # Stopped on its way, the new file must be as readable as the old
        # one is, and by no one else (the group's bits of a mode given
        # before the ACL would be the group's, not the ACL's mask).
        require_tracing(self)
        for label, inject in self.STOPS.items():
            with self.subTest(label):
                users, given = self.with_acls()
                before = os.stat(users.path)
                fresh = users.path + ".new"
                log = os.path.join(tempfile.mkdtemp(), "trace")
                tracer = subprocess.Popen(
                    [STRACE, "-qq", "-o", log, "-P", fresh, "-e", inject, USERS_EXE, "--stdin",
                     "change", users.path, "alice"], stdin=subprocess.PIPE,
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=TRACED)
                tracer.stdin.write(PASSWORD + b"\n")
                tracer.stdin.close()
                program = stopped_child(tracer.pid, log, PROMPT_LIMIT)
                info = os.stat(fresh)
                seen = (info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode),
                        access_acl(fresh), info.st_size)
                os.kill(program, signal.SIGCONT)
                done = finish(tracer, PROMPT_LIMIT)
                self.assertEqual(seen, (before.st_uid, before.st_gid,
                                        stat.S_IMODE(before.st_mode), given, 0),
                                 f"expected the new file, {label}, before its first byte, to "
                                 "have the old one's owner, group, mode and ACL")
                self.assertEqual(done, (0, b"", b""), "expected it done")


def stopped_child(parent, log, limit):
    """The pid of `parent`'s child (strace's), once the strace log `log`
    says it is stopped."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        with open(log, "ab+") as f:
            f.seek(0)
            if b"--- stopped by SIGSTOP ---" in f.read():
                with open(f"/proc/{parent}/task/{parent}/children", encoding="utf-8") as f:
                    return int(f.read().split()[0])
        time.sleep(0.01)
    raise AssertionError(f"expected the traced program stopped within {limit} s")


def require_tracing(test):
    done = call([STRACE, "-qq", "-o", os.devnull, "true"], capture_output=True, text=True)
    if done.status != 0:
        test.skipTest(f"strace cannot trace here ({done.err.strip()}): ptrace is refused")


class Passwords(unittest.TestCase):
    """The password: one line of standard input with --stdin, read to its
    line feed and no further; its limits; and no terminal, no --stdin."""

    LIMITS = {
        "511 bytes": (b"p" * 511, True),
        "512 bytes": (b"p" * 512, False),
        "255 two-byte characters and a byte": ("é".encode() * 255 + b"x", True),
        "256 two-byte characters": ("é".encode() * 256, False),
        "65536 bytes": (b"p" * 65536, False),
    }

    def test_limits(self):
        for label, (password, hashed) in self.LIMITS.items():
            with self.subTest(label):
                users = place(hand_line(b"bob"))
                for action, name in (("add", b"alice"), ("change", b"bob")):
                    done = run([action, users.path, name], password=password)
                    if hashed:
                        check_done(self, done, f"{label}: {action}")
                    else:
                        check_refused(self, done, action, b"a password of 512 bytes or more, "
                                      b"too long to hash", what=f"{label}: {action}")
                        self.assertEqual((users.read(), users.listing()),
                                         (hand_line(b"bob"), []),
                                         f"{label}: {action}: expected the file untouched, "
                                         "and no lock")
                done = run(["check", users.path, "alice" if hashed else "bob"], password=password)
                if hashed:
                    check_verdict(self, done, True, f"{label}: check")
                    check_line(self, b"alice", password, users.read().splitlines(True)[1], label)
                else:
                    check_refused(self, done, "check", b"512 bytes or more", what=label)

    def test_lines_of_standard_input(self):
        users = place(hand_line(b"bob"))
        for number, (label, given, action, outcome) in enumerate((
                ("no line feed at its end", b"secret", "add", "added"),
                ("spaces at either end and a backslash", b"  back\\slash  \n", "add",
                 "added"),
                ("an empty line, for add", b"\n", "add", b"no password given"),
                ("a NUL byte", b"sec\0ret\n", "change", b"NUL byte"),
                ("a NUL byte, checked", b"sec\0ret\n", "check", b"NUL byte"),
                ("nothing at all", b"", "change", b"no password given"),
                ("an empty line", b"\n", "change", b"no password given"),
                ("nothing at all, checked", b"", "check", b"no password given"))):
            with self.subTest(label):
                before = users.read()
                # (Each add for a name of its own.)
                name = b"alice%d" % number if action == "add" else b"bob"
                done = run(["--stdin", action, users.path, name], input=given)
                if outcome == "added":
                    check_done(self, done, label)
                    check_line(self, name, given.removesuffix(b"\n"), users.read()[len(before):],
                               label)
                else:
                    check_refused(self, done, action, outcome, what=label)
                    self.assertEqual(users.read(), before, f"{label}: the file unchanged")

    def test_an_empty_password_checked(self):
        made = run_tool([b"alice", b""], exe=EXE)
        users = place(made.out)
        check_verdict(self, run(["check", users.path, "alice"], password=b""), True,
                      "the empty password of a line made with one")
        check_verdict(self, run(["check", users.path, "alice"], password=b"x"), False, "another")

    def test_nothing_read_past_the_line(self):
        users = place()
        read_end, write_end = os.pipe()
        os.write(write_end, PASSWORD + b"\nthe next line\n")
        os.close(write_end)
        with os.fdopen(read_end, "rb") as given:
            check_done(self, run(["--stdin", "add", users.path, "alice"], stdin=given), "add")
            left = given.read()
        self.assertEqual(left, b"the next line\n", "expected what follows the line left unread")
        check_line(self, b"alice", PASSWORD, users.read(), "add")

    def test_neither_a_terminal_nor_stdin(self):
        # The runner gives each run a session of its own: no terminal.
        users = place(hand_line(b"bob"))
        for action, name in (("add", b"alice"), ("change", b"bob"), ("check", b"bob")):
            with self.subTest(action):
                done = run([action, users.path, name], input=PASSWORD + b"\n")
                check_refused(self, done, action, b"no terminal", b"--stdin", what=action)
                self.assertEqual((users.read(), users.listing()), (hand_line(b"bob"), []))


class BeforeThePassword(unittest.TestCase):
    """What the file must hold for a subcommand is checked before the
    password is asked: without a terminal or --stdin, the refusal is the
    file's, not the missing terminal's."""

    CASES = {
        "add, a line already": (hand_line(b"alice"), [], "add", b"alice",
                                b"has a line already"),
        "change, no line": (hand_line(b"bob"), [], "change", b"alice", b"has no line"),
        "check, no line": (hand_line(b"bob"), [], "check", b"alice", b"has no line"),
        "check, no hash": (b"alice:\n", [], "check", b"alice", b"has no hash"),
        "check, a hash of no known scheme": (b"alice:!" + hand_line(b"x")[2:], [], "check",
                                             b"alice", b"no scheme the crypt library knows"),
        "change, a stronger hash": (None, [], "change", b"alice", b"stronger scheme"),
        "a line that Exim reads otherwise": (b"Bob:x\n", ["--reader=exim"], "add", b"alice",
                                             b"line 1 of"),
        "a name that Dovecot does not take": (b"", ["--reader=dovecot"], "add", b"Alice",
                                              b"'Alice'"),
    }

    def test_refused_first(self):
        for label, (contents, choice, action, name, words) in self.CASES.items():
            with self.subTest(label):
                users = place(contents if contents is not None else b"alice:" + yescrypt(b"pw") + b"\n")
                done = run([*choice, action, users.path, name])
                check_refused(self, done, action, words, what=label)
                self.assertNotIn(b"terminal", done.err, f"{label}: refused before the password")


class Hashes(unittest.TestCase):
    """New hashes are DES-based, as the oracle makes them, each under a
    salt of the library's generator; check knows every hash the crypt
    library knows, and change does not turn a stronger one into one."""

    def test_salts_of_their_own(self):
        # 40 adds in a row, most within a second: on the clock's salt they
        # would share one.
        users = place()
        names = [b"user%d" % i for i in range(40)]
        for name in names:
            check_done(self, run(["add", users.path, name], password=PASSWORD), "add")
        lines = users.read().splitlines(keepends=True)
        for name, line in zip(names, lines):
            check_line(self, name, PASSWORD, line, "add")
        salts = {line.split(b":")[1][:2] for line in lines}
        self.assertGreater(len(salts), 1, f"expected salts of their own; all are {salts}")

    def test_a_stronger_hash(self):
        line = b"alice:" + yescrypt(b"long secret") + b"\n"
        users = place(line)
        check_verdict(self, run(["check", users.path, "alice"], password=b"long secret"), True,
                      "a yescrypt line")
        check_verdict(self, run(["check", users.path, "alice"], password=b"long secreT"), False,
                      "a yescrypt line, another password")
        done = run(["change", users.path, "alice"], password=b"new")
        check_refused(self, done, "change", b"stronger scheme", b"mkpasswd", what="change")
        self.assertEqual(users.read(), line, "expected the yescrypt line kept")

    def test_cryptlines_own_line(self):
        made = run_tool([b"alice", b"correct horse"], exe=EXE)
        users = place(made.out)
        check_verdict(self, run(["check", users.path, "alice"], password=b"correct horse"), True,
                      "cryptline's line")
        check_verdict(self, run(["check", users.path, "alice"], password=b"correct"), False,
                      "cryptline's line, another password")


class Terminal(unittest.TestCase):
    """At a terminal (pexpect's pseudo-terminal): the password is asked
    there, without echo, after a prompt that names the user, the file and
    the reader."""

    def spawn(self, program, args):
        return pexpect.spawn(program, args, env={"TERM": "dumb"}, timeout=PROMPT_LIMIT)

    def users_at_terminal(self, args):
        command = [*EMULATOR, USERS_EXE, *args]
        return self.spawn(command[0], command[1:])

    @staticmethod
    def echo(child):
        return bool(termios.tcgetattr(child.child_fd)[3] & termios.ECHO)

    def prompt(self, users, first=True, name=b"alice"):
        words = b"Password for " if first else b"The same password again, for "
        return words + name + b" in " + users.path.encode() + b" (" + SHARED + b"): "

    def answer(self, child, prompt, password):
        child.expect_exact(prompt)
        self.assertFalse(self.echo(child), f"expected the echo off at {prompt!r}")
        child.send(password + b"\r")
        child.expect_exact(b"\r\n")

    def test_asked_twice_without_echo(self):
        # Its standard output and error elsewhere: the prompts are the
        # terminal's.
        users = place()
        elsewhere = os.path.join(tempfile.mkdtemp(), "output")
        child = self.spawn("sh", ["-c", 'exec "$@" >"$0" 2>&1', elsewhere, *EMULATOR, USERS_EXE,
                                  "add", users.path, "alice"])
        self.answer(child, self.prompt(users), PASSWORD)
        self.answer(child, self.prompt(users, first=False), PASSWORD)
        child.expect(pexpect.EOF)
        shown = child.before
        echo = self.echo(child)
        child.close()
        with open(elsewhere, "rb") as f:
            said = f.read()
        self.assertEqual((child.exitstatus, said), (0, b""),
                         "expected add done, and nothing on standard output or error")
        self.assertNotIn(PASSWORD, shown, "expected the password shown nowhere")
        self.assertTrue(echo, "expected the echo on again")
        check_line(self, b"alice", PASSWORD, users.read(), "add at a terminal")

    def test_answers_that_differ(self):
        users = place()
        child = self.users_at_terminal(["add", users.path, "alice"])
        self.answer(child, self.prompt(users), b"one")
        self.answer(child, self.prompt(users, first=False), b"two")
        child.expect_exact(b"the passwords differ for alice in ")
        child.expect(pexpect.EOF)
        child.close()
        self.assertEqual(child.exitstatus, 1, "expected add refused")
        self.assertEqual((users.read(), users.listing()), (b"", []))

    def test_typed_ahead_not_taken(self):
        # What is typed before the prompt (here: once the terminal has
        # echoed it, so that it waits there) is not the answer.
        users = place(hand_line(b"alice", b"right"))
        barrier = os.path.join(users.folder, "barrier")
        os.mkfifo(barrier)
        child = self.spawn("sh", ["-c", 'read go < "$0" && exec "$@"', barrier, *EMULATOR,
                                  USERS_EXE, "check", users.path, "alice"])
        child.send(b"wrong\r")
        child.expect_exact(b"wrong")
        with open(barrier, "wb") as go:
            go.write(b"go\n")
        child.expect_exact(self.prompt(users))
        child.send(b"right\r")
        taken = child.expect_exact([b"the password matches", b"the password does not match"])
        child.expect(pexpect.EOF)
        child.close()
        self.assertEqual((taken, child.exitstatus), (0, 0), "expected the answer typed after the "
                         "prompt to be taken, not what was typed before it")

    def test_ctrl_c(self):
        users = place()
        child = self.users_at_terminal(["add", users.path, "alice"])
        child.expect_exact(self.prompt(users))
        child.sendintr()
        child.expect(pexpect.EOF)
        echo = self.echo(child)
        child.close()
        self.assertEqual(child.signalstatus, signal.SIGINT, "expected it ended by SIGINT")
        self.assertTrue(echo, "expected the terminal's echo on again")
        self.assertEqual((users.read(), users.listing()), (b"", []))

    def test_ctrl_z_then_fg(self):
        # A shell with job control stops it, and then runs fg: the echo is
        # on while it is stopped, and off again once it goes on.
        users = place()
        child = self.spawn("sh", ["-c", 'set -m; "$@"; echo "stopped $?"; read go; fg; '
                                  'echo "done $?"', "sh", *EMULATOR, USERS_EXE, "add", users.path,
                                  "alice"])
        child.expect_exact(self.prompt(users))
        child.sendcontrol("z")
        child.expect_exact(b"stopped 148")
        self.assertTrue(self.echo(child), "expected the echo on while it is stopped")
        child.send(b"go\r")
        deadline = time.monotonic() + PROMPT_LIMIT
        while self.echo(child):
            if time.monotonic() > deadline:
                self.fail(f"expected the echo off again after fg, within {PROMPT_LIMIT} s")
            time.sleep(0.01)
        child.send(PASSWORD + b"\r")
        self.answer(child, self.prompt(users, first=False), PASSWORD)
        child.expect_exact(b"done 0")
        self.assertNotIn(PASSWORD, child.before, "expected the answer after fg unseen")
        child.expect(pexpect.EOF)
        child.close()
        check_line(self, b"alice", PASSWORD, users.read(), "add after a stop")


class NoOtherProgram(unittest.TestCase):
    """It starts no other program (one execve, its own), so its password is
    on no command line."""

    def test_one_program(self):
        require_tracing(self)
        users = place()
        log = os.path.join(users.folder, "trace")
        secret = b"a password on no command line"
        # (strace, in an empty environment, looks for no emulator on a PATH.)
        emulator = [shutil.which(EMULATOR[0]), *EMULATOR[1:]] if EMULATOR else []
        done = call([STRACE, "-f", "-qq", "-s", "4096", "-e", "trace=execve,execveat", "-o", log,
                     *emulator, USERS_EXE, "--stdin", "add", users.path, "alice"],
                    input=secret + b"\n", capture_output=True, env=TRACED)
        check_done(self, done, "add, traced")
        with open(log, "rb") as f:
            started = [line for line in f if b"exec" in line]
        self.assertEqual(len(started), 1, f"expected one program started, its own; found {started}")
        self.assertNotIn(secret, started[0], "expected the password on no command line")
        check_line(self, b"alice", secret, users.read(), "add, traced")


class GivingUp:
    """A change that waits for a lock that another holds until it gives up,
    ten seconds later: started before the cases run (setUpModule()), so
    that its wait passes beside theirs, and judged by WaitedOut, the last
    case to run.  `waited` is the time from its start to its end, which a
    thread notes as it ends."""

    def __init__(self):
        self.users = place(hand_line(b"bob"))
        # pylint: disable=consider-using-with
        self.lock = open(self.users.path + ".lock", "ab")
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        # (Taken before the start: the program may begin its wait before
        # start() returns.)
        began = time.monotonic()
        self.started = start(["change", self.users.path, "bob"], PASSWORD)
        self.waited = None
        self.ended = threading.Event()

        def note_the_end():
            self.started.wait()
            self.waited = time.monotonic() - began
            self.ended.set()
        threading.Thread(target=note_the_end, daemon=True).start()

    def close(self):
        if self.started.poll() is None:
            self.started.kill()
            self.started.wait()
        self.lock.close()


GIVING_UP = None


def setUpModule():  # pylint: disable=invalid-name
    global GIVING_UP  # pylint: disable=global-statement
    GIVING_UP = GivingUp()


def tearDownModule():  # pylint: disable=invalid-name
    GIVING_UP.close()


class WaitedOut(unittest.TestCase):
    """The lock waited for ten seconds at most, then given up, saying so,
    the file unchanged: the change that waits was started before every
    case (setUpModule()), and is judged here, in the class that unittest
    runs last (it runs them in the order of their names), so that the
    ten seconds pass beside the other cases rather than after them."""

    def test_gives_up_after_10_seconds(self):
        giving_up = GIVING_UP
        self.assertTrue(giving_up.ended.wait(LOCK_WAIT + PROMPT_LIMIT),
                        f"expected it to give up within {LOCK_WAIT} s; it waits on")
        status, out, err = finish(giving_up.started, 0)
        fcntl.flock(giving_up.lock, fcntl.LOCK_UN)
        path = giving_up.users.path.encode()
        self.assertEqual((status, out, err), (
            1, b"", b"cryptline-users: " + path + b".lock is held by another; waiting 10 "
            b"seconds at most\ncryptline-users: " + path + b".lock is held by another: nothing "
            b"changed\n"), "expected it to wait, then give up, saying so")
        self.assertGreaterEqual(giving_up.waited, LOCK_WAIT, "expected it to wait 10 seconds")
        self.assertEqual((giving_up.users.read(), giving_up.users.listing()),
                         (hand_line(b"bob"), ["users.lock"]))


if __name__ == "__main__":
    main()
