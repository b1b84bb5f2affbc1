# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""A user's journey through the docs (journey.py), the README, the guides
beside it and the manual page, every block pasted whole into bash at a
terminal, in the sandbox that tests/launch.py makes before this file starts
(sandbox.for_journey()), with the build under test as `cryptline`; what the
blocks that change the user file do when they meet a name that is a
pattern, other admins at work, and whoever reads the process list; and the
docs' own checks (docs.check_docs()), each on a fault planted in a copy of
the docs.

The readers run on Debian's own configuration, as their packages installed
it (sandbox.py copies it from this machine), with the guides' files added
where their blocks put them: nginx serves on the sandbox's network, Debian's
default site beside the nginx guide's; Dovecot checks passwords through
its passwd-file and PAM, as Debian's conf.d has it; and Exim, started by
Debian's init script, takes SMTP logins there.  A reader that would
replace another package of this machine (Exim, where it has another mail
server) is left out, saying why (readers.displaced_by).  Beside what the sandbox
provides, this sets the environment alone:
  - the blocks run as root of the sandbox, with root's PATH; `sudo` is a
    stand-in that runs the command as it is, as root already;
  - `cryptline` on the PATH is the build under test (under the build's
    emulator, if it has one) until /usr/local/bin has one;
  - the blocks run in a tree of the test's own, where `build-release` is
    the build under test, set to install under /usr/local as the Quick
    start's is, and `tools` the source tree's;
  - the nginx guide's check from any machine runs where the site's name
    leads to 127.0.0.1 and the machine trusts the site's certificate alone
    (journey.Walker.from_anywhere());
  - the sandbox's loopback has a second address, which Exim's questions
    come from as from another machine (readers.NETWORK_ADDRESS);
  - the sandbox's /dev/log is a socket of this test's own, which keeps
    what Dovecot logs, for a failure's message;
  - the blocks that install and remove packages are not run: they change
    the machine's packages (the fresh-root journey runs them); nor the
    block that adds the account a reader's guide gives the users of its
    file, which the sandbox's accounts hold already; nor, in a
    user namespace, those that need other users than root (the readers'
    own, readers.runs_as) or root's group (dpkg)."""

import fcntl
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
from unittest import mock

import docs
import journey
import sandbox
from harness import EMULATOR, EXE, Hung, call, clock, main, say_skipped
from oracle import HASH_LENGTH, check_entry
from readers import DOVECOT, NGINX, PAM, READERS

STRACE = os.environ["CRYPTLINE_STRACE"]

# sudo, where the blocks run as root already.
SUDO = """#!/bin/sh
# sudo, for the sandbox's root: runs the command as it is.
exec "$@"
"""


def keep_syslog(path):
    """Listens on the sandbox's /dev/log, as a machine's journal does, and
    appends what is logged there to `path`, until the test ends."""
    if os.path.exists("/dev/log"):
        return
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind("/dev/log")

    def keep():
        with open(path, "ab", buffering=0) as log:
            while True:
                log.write(sock.recv(65536) + b"\n")
    threading.Thread(target=keep, daemon=True).start()


def for_user(name, user):
    """Block `name` as the user file's guide says to make it for another
    user: the name in alice's place on its first line, in single quotes."""
    text = docs.as_run(name)
    start = docs.USER_BLOCK_START.match(text)
    assert start, f"{docs.home(name)}: expected {name} to start as " \
        f"{docs.USER_BLOCK_START.pattern}"
    return text[:start.start(1)] + shlex.quote(user.decode()) + text[start.end(1):]


def runs_the_tool(execve):
    """Whether a line of `strace -e trace=execve` starts cryptline (under the
    build's emulator, if it has one)."""
    argv = [word.decode() for word in re.findall(rb'"((?:[^"\\]|\\.)*)"',
                                                  execve.partition(b"[")[2])]
    program = argv[len(EMULATOR)] if argv[:len(EMULATOR)] == EMULATOR else argv[0]
    return os.path.basename(program) == "cryptline"


class SandboxWalker(journey.Walker):
    """The journey in the sandbox, its places as Debian made them on a
    fresh machine with the readers installed."""

    def __init__(self, name):
        """`name`: the case it walks for, which names its folder in the
        test's scratch folder."""
        super().__init__(os.path.join(tempfile.gettempdir(), name), name)
        sandbox.reset()
        self.cwd = sandbox.journey_tree(tempfile.gettempdir())
        self.stand_in("cryptline", f'#!/bin/sh\nexec {" ".join(EMULATOR)} {EXE} "$@"\n')
        self.stand_in("sudo", SUDO)
        # The blocks run as the sandbox's root, with Debian's PATH for root
        # (nginx is in /usr/sbin), whoever started the test; the set-up's
        # own commands come before the system's, the installed ones first.
        self.env.update(HOME=self.scratch, PATH=os.pathsep.join(
            ["/usr/local/sbin", "/usr/local/bin", self.bin, "/usr/sbin", "/usr/bin", "/sbin",
             "/bin"]))
        self.syslog = os.path.join(tempfile.gettempdir(), "syslog")
        keep_syslog(self.syslog)
        self.install_where_the_quick_start_does()

    def install_where_the_quick_start_does(self):
        """The README's build-release installs under /usr/local, as
        `tools/bootstrap example` configures it: the build under test, if it
        was configured for another prefix (a distribution's /usr), is set
        to that one, in the sandbox's copy."""
        with open(os.path.join(self.cwd, sandbox.RELEASE_DIR, "CMakeCache.txt"),
                  encoding="utf-8") as f:
            prefix = re.search(r"^CMAKE_INSTALL_PREFIX:\w+=(.*)$", f.read(), re.M).group(1)
        if prefix != sandbox.INSTALL_PREFIX:
            call([os.environ["CRYPTLINE_CMAKE"], f"-DCMAKE_INSTALL_PREFIX={sandbox.INSTALL_PREFIX}",
                  os.environ["CRYPTLINE_BUILD_DIR"]], check=True, capture_output=True)

    def skipped(self, name):
        if name in ("install-package", "uninstall-package",
                    *(reader.install for reader in READERS)):
            return ("the machine's packages are not the test's to change (the fresh-root "
                    "journey runs these blocks)")
        if name in {reader.account for reader in READERS}:
            return ("the machine's accounts are not the test's to change: the sandbox has the "
                    "account such a block adds (the fresh-root journey runs these blocks)")
        if sandbox.real_root():
            return None
        for reader in READERS:
            if not reader.runs_as or name not in docs.blocks_of(reader):
                continue
            users = " and ".join(reader.runs_as)
            if reader.group not in (None, sandbox.NAMESPACE_GROUP):
                return (f"{reader.name} runs its processes as {users}, and reads its file as "
                        f"the group {reader.group}, whom a user namespace of one user lacks "
                        f"(run as root, the test runs these blocks)")
            if name in (reader.reload, reader.service_check or reader.check,
                        reader.check_anywhere):
                return (f"{reader.service or reader.name} runs its processes as {users}, whom "
                        f"a user namespace of one user lacks (run as root, the test runs these "
                        f"blocks)")
        if name == "package":
            return ("dpkg refuses to run as root of a user namespace, where it cannot take on "
                    "root's group (the package test builds the package, and the fresh-root "
                    "journey runs the block)")
        return None

    def log(self):
        return f"{super().log()}\nDovecot's log (syslog):\n{journey.read_log(self.syslog)}"

    def check_installed_runs(self):
        if EMULATOR:
            say_skipped("cryptline installed in /usr/local/bin is not run: it is the target's "
                        "executable, which only the emulator runs, not from the PATH")
            return
        super().check_installed_runs()


class EveryBlock(unittest.TestCase):
    def test_every_block_in_order(self):
        walker = SandboxWalker(self._testMethodName)
        self.addCleanup(walker.close)
        # As the Quick start's test command leaves them: each guide's reload
        # block must turn its reader on.
        on = {reader.name: walker.at_boot(reader)[1] for reader in sandbox.here()
              if reader.start and walker.at_boot(reader)[1]}
        self.assertEqual(on, {}, "expected the sandbox to leave the readers off at boot, as "
                         "tools/install-packages leaves those it installs")
        try:
            walker.walk()
        except AssertionError as error:
            self.fail(f"{error}\n{walker.log()}")


class Blocks(unittest.TestCase):
    def setUp(self):
        self.walker = SandboxWalker(self._testMethodName)
        self.addCleanup(self.walker.close)
        self.users = self.walker.site.users

    def add(self, *users):
        """Lines for `users` ((name, password) each), as cryptline makes
        them, in the user file that the nginx guide's block made."""
        for name, password in users:
            with open(self.users, "ab") as f:
                done = call(["cryptline", name, password], stdout=f, env=self.walker.env)
            self.assertEqual(done.status, 0, f"expected cryptline to add {name!r}'s line")

    def start_afresh(self, *paths):
        """Removes the user file and `paths` that a case before left, even
        one that failed, and makes the user file anew with its block."""
        for path in (self.users, *paths):
            if os.path.lexists(path):
                os.unlink(path)
        self.walker.run_block("user-file")

    def run_as_script(self, name, user=b"alice", password=b"", prefix=()):
        """Block `name`, for `user` in alice's place (as it stands, if None),
        run by bash as a script, with `password` typed on its standard
        input: what the blocks do, without a terminal."""
        text = for_user(name, user) if user else docs.as_run(name)
        with self.walker.watching(name):
            return call([*prefix, "bash", "-c", text], input=password + b"\n",
                        capture_output=True, env=self.walker.env, cwd=self.walker.cwd,
                        time_limit=self.walker.block_time_limit,
                        name=f"the block {name!r} for {user!r} (as a script)")

    def test_add_user_takes_the_password_as_typed(self):
        # Spaces at either end and a backslash are part of it; the empty
        # password is refused, saying so.
        self.walker.run_block("user-file")
        windows = {}
        for user, password in ((b"alice", b"correct horse"), (b"bob", b"  back\\slash  ")):
            start = clock()
            self.walker.run_block("add-user", [password], text=for_user("add-user", user))
            windows[user] = (password, range(start, clock() + 1))
        self.walker.run_block("add-user", [b""], status=1, text=for_user("add-user", b"carol"))
        lines = self.walker.lines()
        self.assertEqual(self.walker.names(), [b"alice", b"bob"],
                         f"expected lines for alice and bob, and none for carol, whose password "
                         f"was empty; the file holds {lines}")
        for line in lines:
            user = line.split(b":")[0]
            password, seconds = windows[user]
            with self.subTest(user=user):
                check_entry(self, user, password, line + b"\n", seconds)

    def test_a_failure_fails_the_block(self):
        # A block whose cryptline fails, whose command is missing, or whose
        # append fails (past the file-size limit), exits non-zero and adds
        # nothing; with no user file, or a name that would not make one
        # line, or that the readers take for a comment, it fails before it
        # asks for the password.
        self.walker.run_block("add-user", [], status=1)
        self.walker.run_block("user-file")
        for name in (b"", b"gus:{PLAIN}x", b"two\nlines", b"#bob"):
            with self.subTest(name=name):
                self.walker.run_block("add-user", [], status=1, text=for_user("add-user", name))
        self.walker.run_block("add-user", [b"p" * 512], status=1)   # too long to hash
        # A PATH of one empty folder finds no command, whatever the
        # machine has installed.
        path = self.walker.env["PATH"]
        self.walker.env["PATH"] = os.path.join(self.walker.scratch, "nowhere")
        os.mkdir(self.walker.env["PATH"])
        self.walker.run_block("add-user", [b"secret"], status=127)
        self.walker.env["PATH"] = path
        self.walker.run_block("add-user", [b"secret"], status=1,
                              prefix=["prlimit", "--fsize=0", "--"])
        self.assertEqual(self.walker.lines(), [], "expected the user file to stay empty")

    def test_a_password_shown_at_the_prompt_fails_the_block(self):
        # A prompt that echoes what is typed (read without -s) shows the
        # password at the terminal: the journey says so.  Such a prompt
        # never turns the echo off, so the password is typed after a short
        # wait: earlier or later, it shows.
        self.walker.echo_wait = 1
        self.walker.run_block("user-file")
        _, written = self.walker.blocks["add-user"]
        echoing = written.replace("read -rsp", "read -rp")
        self.assertNotEqual(echoing, written, "expected add-user to read with read -rsp")
        with self.assertRaisesRegex(journey.JourneyError, "expected the password typed at its "
                                    "prompt to stay off the screen; the terminal showed "
                                    ".*correct horse"):
            self.walker.run_block("add-user", [b"correct horse"], text=echoing)

    def test_a_line_pasted_after_a_prompt_is_taken_for_the_answer(self):
        # The terminal brackets no pastes, as a serial console: a program
        # that reads the terminal takes the lines pasted after the one that
        # started it.  So add-user's commands, followed by a line `echo`,
        # hash that line as the password; a journey whose terminal hid that
        # could not catch a block that breaks when pasted.
        self.walker.echo_wait = 1
        self.walker.run_block("user-file")
        text = ("IFS= read -rsp 'Password for alice: ' pw && "
                f'cryptline alice "$pw" >> {self.users}\necho\n')
        try:
            self.walker.run_block("add-user", [b"correct horse"], status=None, text=text)
        except journey.JourneyError:
            pass   # the typed password, run as a command, showed
        line = self.walker.line_of(b"alice")
        self.assertTrue(journey.opens(b"echo", line.split(b":", 1)[1]),
                        f"expected the pasted line `echo` to be read as the password; found "
                        f"{line!r}")

    def test_a_hung_block_is_named_and_not_waited_on_again(self):
        # A block that hangs fails, naming it and the case that ran it; a
        # later case that runs it fails at once, naming that case, rather
        # than wait out the block's limit again.  (A `sleep` planted in a
        # block that many cases run would otherwise cost its limit in each,
        # past the test's own.)  The stand-in never ends, whatever the limit.
        name = "a block that hangs"
        text = "sleep 100000\n"
        later = SandboxWalker("a-later-case")
        self.addCleanup(later.close)
        for walker in (self.walker, later):
            walker.blocks[name] = ("sh", text)
            walker.block_time_limit = 1
        case = self._testMethodName
        with self.assertRaisesRegex(Hung, f"^in {case}: hung: the block '{name}' ran past"):
            self.walker.run_block(name, text=text)
        with self.assertRaisesRegex(Hung, f"the block '{name}' was not run again: it hung "
                                    f"earlier, in {case}$"):
            later.run_block(name, text=text)

    def test_a_write_elsewhere_fails_and_is_named(self):
        # The sandbox fails closed: a block that writes where the sandbox
        # provides nothing fails, the failure names the path, and the
        # machine does not have it afterwards.  (/tmp is the sandbox's own.)
        for path in ("/etc/cryptline-sandbox-test", "/var/tmp/cryptline-sandbox-test",
                     os.path.join(sandbox.LOGS, "cryptline-sandbox-test"),
                     os.path.join(docs.SOURCE_DIR, "cryptline-sandbox-test")):
            with self.subTest(path):
                with self.assertRaisesRegex(journey.JourneyError,
                                            "wrote outside the sandbox: " + re.escape(path)):
                    self.walker.run_block("remove-user", text=f"echo x >> {path}\n")
                self.assertFalse(os.path.lexists(path), f"expected no {path} on the machine")

    def test_a_name_is_text_not_a_pattern_nor_a_number(self):
        # Each name's blocks leave alone the line of another, whom the name
        # read as a pattern or as a number (awk's `==` compares two fields
        # that look like numbers as numbers), or with the shell's or perl's
        # expansions in it, would hit; each run on a file where that other
        # comes first, before the name has a line (which add-user then
        # adds) and after.
        # name: the other
        names = {b"j.doe": b"jxdoe", b"ann@example.org": b"ann.org", b"joe$x": b"joe",
                 b"moe*": b"moee", b"42": b"042", b"1e3": b"1000", b"+7": b"7"}
        for name, other in names.items():
            self.walker.run_block("user-file")
            self.add((other, other + b"'s password"))
            before = dict(line.split(b":", 1) for line in self.walker.lines())
            # label: (block, password typed, exit status, what it prints)
            cases = {
                "no line yet, check-line": ("check-line", b"", 2, []),
                "no line yet, change-password": ("change-password", b"new", 1, []),
                "no line yet, remove-user": ("remove-user", b"", 1, []),
                "add-user": ("add-user", name + b"'s password", 0, []),
                "check-line, its own password": ("check-line", name + b"'s password", 0,
                                                 docs.output("check-line")),
                "check-line, the other's password": ("check-line", other + b"'s password", 1,
                                                     docs.output("check-line",
                                                                        "another password")),
                "change-password": ("change-password", name + b"'s new password", 0, []),
                "remove-user": ("remove-user", b"", 0, []),
            }
            for label, (block, password, status, said) in cases.items():
                with self.subTest(name=name, case=label):
                    done = self.run_as_script(block, name, password)
                    self.assertEqual((done.status, [line.encode() for line in
                                                    done.out.decode().splitlines() if line]),
                                     (status, said), f"{name!r}, {label}: expected exit status "
                                     f"{status} and {said}; stderr {done.err!r}")
                    lines = dict(line.split(b":", 1) for line in self.walker.lines())
                    self.assertEqual(lines.get(other), before[other],
                                     f"{name!r}, {label}: expected {other!r}'s line to stay as "
                                     f"it was; the file holds {self.walker.lines()}")
            self.assertEqual(self.walker.names(), [other], f"expected {name!r}'s line removed")
            os.unlink(self.users)

    def test_a_hand_edited_file(self):
        # A last line without its line feed gets one before add-user adds
        # a line, so that neither is glued onto the other; a line of a name
        # alone is changed or removed as awk found it.  check-line on a
        # line without a hash (which pam_pwdfile opens with any password)
        # says that it cannot check it, with exit status 2, before it asks;
        # it reads the hash as the readers do.
        with self.subTest("a last line without a line feed"):
            self.start_afresh()
            with open(self.users, "wb") as f:
                f.write(self.line(b"alice", b"alice's password"))
            self.run_as_script("add-user", b"bob", b"bob's password")
            self.assertEqual(self.walker.names(), [b"alice", b"bob"],
                             f"expected alice's line, then bob's; the file holds "
                             f"{self.walker.lines()}")
            self.walker.check_user("add-user", b"alice", b"alice's password")
            self.walker.check_user("add-user", b"bob", b"bob's password")
        # A line without a hash, whatever follows the empty field.
        said = docs.output("check-line", "no hash")
        for line in (b"alice:", b"alice::more"):
            with self.subTest("a line without a hash", line=line):
                self.start_afresh()
                with open(self.users, "wb") as f:
                    f.write(line + b"\n")
                done = self.run_as_script("check-line", b"alice", b"any password")
                self.assertEqual((done.status, journey.said_last(done), done.out),
                                 (2, said, b""),
                                 f"expected check-line to fail with exit status 2, saying "
                                 f"{said} and printing nothing; stderr {done.err!r}")
        # The hash as the readers read it: up to the next field, or the
        # carriage return of a line written on another system.
        matches = docs.output("check-line")
        for ending in (b":more", b"\r"):
            with self.subTest("a hash followed by more", ending=ending):
                self.start_afresh()
                with open(self.users, "wb") as f:
                    f.write(self.line(b"alice", b"her password") + ending + b"\n")
                done = self.run_as_script("check-line", b"alice", b"her password")
                self.assertEqual((done.status, journey.printed(done)), (0, matches),
                                 f"expected check-line to find her password matching; "
                                 f"stderr {done.err!r}")
        # A line of a name alone, without a colon: awk finds the name there,
        # and so must perl, which reads the line with its line feed.
        # block: (what is typed, the names after)
        for name, (typed, after) in {"change-password": (b"new", [b"alice", b"bob"]),
                                     "remove-user": (b"", [b"bob"])}.items():
            with self.subTest("a name alone", block=name):
                self.start_afresh()
                with open(self.users, "wb") as f:
                    f.write(b"alice\n" + self.line(b"bob", b"bob's password") + b"\n")
                done = self.run_as_script(name, b"alice", typed)
                self.assertEqual((done.status, self.walker.names()), (0, after),
                                 f"{name}: expected exit status 0 and the names {after}; "
                                 f"found {done.status} and {self.walker.lines()}, stderr "
                                 f"{done.err!r}")

    def test_the_manual_pages_example_on_a_file_of_lines(self):
        # The example adds bob and carol: not a name that has a line
        # already (whose old password would still open the door), not
        # glued onto a last line without its line feed, and not with a
        # password that cryptline cannot hash, which fails before the file
        # is touched.
        zed = self.line(b"zed", b"zed's password")
        # label: (the file, what is typed, exit status, the names after)
        cases = {
            "bob has a line": (self.line(b"bob", b"old") + b"\n", b"new\ncarol's", 1, [b"bob"]),
            "a last line without a line feed": (zed, b"bob's\ncarol's", 0,
                                                [b"zed", b"bob", b"carol"]),
            "a password of 512 bytes": (zed + b"\n", b"p" * 512 + b"\ncarol's", 1, [b"zed"]),
        }
        for label, (before, typed, status, after) in cases.items():
            with self.subTest(label):
                self.start_afresh()
                with open(self.users, "wb") as f:
                    f.write(before)
                done = self.run_as_script("man:1", None, typed)
                self.assertEqual((done.status, self.walker.names()), (status, after),
                                 f"{label}: expected exit status {status} and the names "
                                 f"{after}; found {done.status} and {self.walker.lines()}, "
                                 f"stderr {done.err!r}")
                if status:
                    with open(self.users, "rb") as f:
                        self.assertEqual(f.read(), before, f"{label}: expected the file "
                                         "unchanged")

    def test_a_password_of_512_bytes_or_more(self):
        # libxcrypt hashes no password of 512 bytes or more, and cryptline
        # then fails without a word: the blocks refuse one, saying so, and
        # count bytes, not characters.  511 bytes are taken.
        said = docs.output("add-user", "a password too long")
        # label: (block, password, exit status)
        cases = {
            "add-user, 512 bytes": ("add-user", b"p" * 512, 1),
            "add-user, 256 characters of 2 bytes": ("add-user", "é".encode() * 256, 1),
            "add-user, 511 bytes": ("add-user", b"p" * 511, 0),
            "change-password, 512 bytes": ("change-password", b"p" * 512, 1),
            "change-password, 511 bytes": ("change-password", b"q" * 511, 0),
        }
        for label, (name, password, status) in cases.items():
            with self.subTest(label):
                self.start_afresh()
                if name == "change-password":
                    self.add((b"alice", b"first"))
                before = self.walker.lines()
                done = self.run_as_script(name, b"alice", password)
                # (change-password says `nothing changed`.)
                words = [line.rpartition(b": ")[0] for line in said]
                refused = all(word in done.err for word in words)
                self.assertEqual((done.status, refused), (status, status != 0),
                                 f"{label}: expected exit status {status}"
                                 f"{f', saying {said}' if status else ''}; found "
                                 f"{done.status}, stderr {done.err!r}")
                if status:
                    self.assertEqual(self.walker.lines(), before,
                                     f"{label}: expected the file unchanged")
                else:
                    self.walker.check_user(label, b"alice", password)

    def test_the_lock_is_roots_alone_and_waited_for_a_while(self):
        # An earlier set-up left the lock readable by all (mode 644), and
        # one who may not change the file (www-data) opened it and holds it
        # for ever.  Each block that takes it makes it root's alone again,
        # gives up waiting for it well within a block's time limit, saying
        # so, and changes nothing; then www-data can no longer open it.
        # (In a user namespace of one user, root of the test holds it.)
        lock = docs.lock_file()
        said = docs.output("remove-user", "the lock held")
        as_other = (["setpriv", "--reuid=www-data", "--regid=www-data", "--clear-groups", "--"]
                    if sandbox.real_root() else [])
        # label: (block, for whom, what is typed, what it says)
        cases = {
            "add-user": ("add-user", b"bob", b"bob's password\n", said),
            "change-password": ("change-password", b"alice", b"new\n", said),
            "remove-user": ("remove-user", b"alice", b"", said),
            "the manual page's example": ("man:1", None, b"bob's password\n", []),
        }
        for label, (name, user, typed, words) in cases.items():
            with self.subTest(label):
                self.start_afresh(lock)
                self.add((b"alice", b"first"))
                before = self.walker.lines()
                with open(lock, "wb"):
                    pass
                os.chmod(lock, 0o644)
                holder = subprocess.Popen([*as_other, "flock", lock, "sleep", "100000"],
                                          start_new_session=True)
                try:
                    self.assertTrue(self.holds(lock, holder),
                                    f"expected the planted holder to hold {lock}")
                    text = for_user(name, user) if user else docs.as_run(name)
                    with self.walker.watching(name):
                        done = call(["bash", "-c", text], input=typed, capture_output=True,
                                    env=self.walker.env, cwd=self.walker.cwd,
                                    time_limit=self.walker.block_time_limit,
                                    name=f"the block {name!r} ({label}, as a script)")
                finally:
                    os.killpg(holder.pid, signal.SIGKILL)
                    holder.wait()
                # (Each block's own words: the documented ones up to `nothing`.)
                prefixes = [line.rpartition(b": ")[0] for line in words]
                self.assertTrue(done.status != 0 and all(p in done.err for p in prefixes),
                                f"{label}: expected it to give up waiting for the lock, "
                                f"saying {words}; exit status {done.status}, stderr "
                                f"{done.err!r}")
                self.assertEqual(self.walker.lines(), before,
                                 f"{label}: expected the file unchanged")
                info = os.stat(lock)
                self.assertEqual((info.st_uid, oct(info.st_mode & 0o777)), (0, "0o600"),
                                 f"{label}: expected the lock root's alone, mode 600")
                if as_other:
                    opened = call([*as_other, "flock", "-n", lock, "true"], capture_output=True)
                    self.assertNotEqual(opened.status, 0, f"{label}: expected www-data unable "
                                        f"to open the lock; it took it")

    @staticmethod
    def holds(lock, holder, seconds=30):
        """Whether the process `holder` comes to hold the flock of `lock`
        (/proc/locks lists it, without `->`) while it runs, within
        `seconds`."""
        inode = os.stat(lock).st_ino
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and holder.poll() is None:
            with open("/proc/locks", encoding="ascii") as f:
                if any("->" not in line and line.split()[5].endswith(f":{inode}")
                       for line in f):
                    return True
            time.sleep(0.05)
        return False

    def test_an_interrupted_change_leaves_no_copy(self):
        # Ctrl-C, `kill` or a closed terminal while perl -i writes the file
        # anew: a perl that dies leaves its copy of the file, hashes and
        # all, beside it.  The signal comes at perl's first write (strace
        # sends it): the change is then done all the same, and nothing
        # else is left in the folder but the lock.
        trace = os.path.join(self.walker.scratch, "perl-trace")
        folder = os.path.dirname(self.users)
        # label: (block, what is typed, alice's password after, or None)
        blocks = {"change-password": (b"new", b"new"), "remove-user": (b"", None)}
        for signame in ("INT", "TERM", "HUP"):
            self.walker.stand_in("perl", f'#!/bin/sh\nexec {STRACE} -qq -o {trace} -e '
                                 f'trace=write -e inject=write:signal={signame}:when=1 '
                                 f'/usr/bin/perl "$@"\n')
            for name, (typed, after) in blocks.items():
                with self.subTest(signal=signame, block=name):
                    self.start_afresh()
                    self.add((b"alice", b"first"), (b"bob", b"bob's password"))
                    listing = set(os.listdir(folder)) | {os.path.basename(docs.lock_file())}
                    done = self.run_as_script(name, b"alice", typed)
                    with open(trace, "rb") as f:
                        sent = f"--- SIG{signame} ".encode() in f.read()
                    self.assertTrue(sent, f"expected strace to send perl SIG{signame}")
                    self.assertEqual(sorted(set(os.listdir(folder)) - listing), [],
                                     f"SIG{signame}, {name}: expected no copy of the file "
                                     f"left in {folder} (exit status {done.status})")
                    self.assertEqual(done.status, 0, f"SIG{signame}, {name}: expected the "
                                     f"change done all the same; stderr {done.err!r}")
                    if after:
                        self.walker.check_user(name, b"alice", after)
                    else:
                        self.assertEqual(self.walker.names(), [b"bob"])
        os.unlink(os.path.join(self.walker.bin, "perl"))

    def test_a_link_is_refused(self):
        # A user file that is a symbolic link: each block that changes the
        # file refuses it, naming the file it leads to, and leaves both the
        # link and that file as they were (perl -i would put a plain file
        # in the link's place, the target keeping the line it removed).
        said = docs.output("remove-user", "a link")
        target = os.path.realpath(said[0].rpartition(b", ")[2].decode())
        for name, typed in (("add-user", b"bob's password"), ("change-password", b"new"),
                            ("remove-user", b"")):
            with self.subTest(name):
                self.start_afresh(target)
                os.rename(self.users, target)
                os.symlink(os.path.basename(target), self.users)
                self.add((b"alice", b"first"))
                before = self.walker.lines()
                done = self.run_as_script(name, b"bob" if name == "add-user" else b"alice",
                                          typed)
                self.assertTrue(os.path.islink(self.users), f"{name}: expected {self.users} "
                                f"still a link")
                self.assertEqual((done.status, done.err.splitlines()[-1:], self.walker.lines()),
                                 (1, said, before), f"{name}: expected exit status 1, saying "
                                 f"{said}, the file unchanged")

    def test_no_hash_and_no_password_on_a_command_line(self):
        # Whatever the blocks run shows in the process list to every user:
        # no hash of the file's, and no password but as cryptline's own
        # operand, may stand on a command line.  strace shows every
        # program's command line as it starts.
        self.walker.run_block("user-file")
        self.add((b"alice", b"alice's password"))
        old = self.walker.line_of(b"alice").split(b":", 1)[1]
        trace = os.path.join(self.walker.scratch, "execve")
        for name, password in (("check-line", b"alice's password"),
                               ("change-password", b"alice's new password"),
                               ("check-line", b"alice's new password"),
                               ("remove-user", b"")):
            with self.subTest(name):
                # (LeakSanitizer cannot work under a tracer: a sanitized
                # cryptline looks for no leak here, as it does elsewhere.)
                done = self.run_as_script(name, password=password, prefix=[
                    "env", "ASAN_OPTIONS=detect_leaks=0", STRACE, "-f", "-qq", "-e",
                    "trace=execve", "-s", "1000000", "-o", trace])
                self.assertEqual(done.status, 0, f"{name}: expected exit status 0; stderr "
                                 f"{done.err!r}")
                with open(trace, "rb") as f:
                    started = [line for line in f if b"execve(" in line]
                hashes = {old} | {line.split(b":", 1)[1] for line in self.walker.lines()}
                for line in started:
                    self.assertFalse([h for h in hashes if len(h) == HASH_LENGTH and h in line],
                                     f"{name}: expected no hash of the file on a command line; "
                                     f"found {line!r}")
                    self.assertFalse(password and password in line and not runs_the_tool(line),
                                     f"{name}: expected the password on no command line but "
                                     f"cryptline's; found {line!r}")

    def test_every_change_waits_for_the_lock(self):
        # Another admin holds the lock while a block that changes the file
        # starts: the block waits; the other admin writes the file anew (a
        # new file in its place, as the blocks do) with a line for zed
        # added, or with alice's removed; then lets go.  The block's change
        # then lands on the new file, which loses no line: a block that
        # does not wait, or opened the file before it waited, loses zed's
        # line, or brings alice's back.
        others = {"zed added": lambda lines: lines + [self.line(b"zed", b"zed's password")],
                  "bob added": lambda lines: lines + [self.line(b"bob", b"bob's password")],
                  "alice removed": lambda lines: [line for line in lines
                                                  if not line.startswith(b"alice:")]}
        # label: (block, for whom, what is typed, what the other admin
        #         does, the block's exit status, the names after)
        cases = {
            "add-user": ("add-user", b"bob", b"bob's password\n", "zed added", 0,
                         [b"alice", b"zed", b"bob"]),
            "add-user, bob added meanwhile": ("add-user", b"bob", b"bob's password\n",
                                              "bob added", 1, [b"alice", b"bob"]),
            "change-password": ("change-password", b"alice", b"new\n", "zed added", 0,
                                [b"alice", b"zed"]),
            "remove-user": ("remove-user", b"alice", b"", "zed added", 0, [b"zed"]),
            "change-password, alice removed meanwhile": ("change-password", b"alice", b"new\n",
                                                         "alice removed", 1, []),
            "the manual page's example": ("man:1", None, b"bob's password\ncarol's password\n",
                                          "zed added", 0, [b"alice", b"zed", b"bob", b"carol"]),
        }
        lock = docs.lock_file()
        for label, (name, user, typed, other, status, after) in cases.items():
            with self.subTest(label):
                self.walker.run_block("user-file")
                with open(self.users, "wb") as f:
                    f.write(self.line(b"alice", b"first") + b"\n")
                text = for_user(name, user) if user else docs.as_run(name)
                # (A block that hangs is killed with all it started, in a
                # session of its own, at the walker's limit for a block.)
                limit = self.walker.block_time_limit
                with self.walker.watching(name), open(lock, "ab") as held:
                    fcntl.flock(held, fcntl.LOCK_EX)
                    with subprocess.Popen(["bash", "-c", text], stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          env=self.walker.env, cwd=self.walker.cwd,
                                          start_new_session=True) as block:
                        try:
                            block.stdin.write(typed)
                            block.stdin.flush()
                            waited = self.waits_for(lock, block)
                            before = self.walker.lines()
                            replacement = self.users + ".new"
                            with open(replacement, "wb") as f:
                                f.write(b"".join(line + b"\n"
                                                 for line in others[other](before)))
                            os.rename(replacement, self.users)
                        finally:
                            fcntl.flock(held, fcntl.LOCK_UN)
                        try:
                            _, err = block.communicate(timeout=limit)
                        except subprocess.TimeoutExpired:
                            os.killpg(block.pid, signal.SIGKILL)
                            block.communicate()
                            raise Hung(f"hung: the block {name!r} ({label}, as a script) ran "
                                       f"past its time limit of {limit} s and was killed") from None
                self.assertTrue(waited, f"{label}: expected the block to wait for the lock "
                                f"{lock} before it changed the file; it did not wait (exit "
                                f"status {block.returncode}, the file held {before})")
                self.assertEqual((block.returncode, self.walker.names()), (status, after),
                                 f"{label}: expected exit status {status} and the lines of "
                                 f"{after}, the other admin's change kept; stderr {err!r}")
                os.unlink(self.users)

    def line(self, name, password):
        """A line of the user file, as cryptline makes it."""
        return call(["cryptline", name, password], capture_output=True,
                    env=self.walker.env, check=True).out.rstrip(b"\n")

    @staticmethod
    def waits_for(lock, block, seconds=30):
        """Whether the process `block` comes to wait for the flock of `lock`
        (/proc/locks lists a waiter with `->`) before it ends, within
        `seconds`."""
        inode = os.stat(lock).st_ino
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and block.poll() is None:
            with open("/proc/locks", encoding="ascii") as f:
                if any("->" in line and line.split()[6].endswith(f":{inode}") for line in f):
                    return True
            time.sleep(0.05)
        return False


# The Quick start as it was: two commands in one block, the first of which
# may ask for sudo's password.
TWO_COMMANDS = """```sh
tools/bootstrap example   # build the tool, and run it on an example
tools/bootstrap test      # build every variant, and run every test
```
"""


class PastedWhole(unittest.TestCase):
    """docs.paste_faults(): a command that may ask for a password, run by
    bash before it has read the rest of the block, hands the prompt the
    block's next line."""

    def test_what_a_prompt_takes(self):
        # label: (the block's commands, [(line, what asks)] at fault)
        cases = {
            "the old Quick start": ("tools/bootstrap example   # build\n"
                                    "tools/bootstrap test      # test\n",
                                    [(1, "tools/bootstrap")]),
            "sudo, then a line": ("sudo apt-get install nginx\nnginx -t\n", [(1, "sudo")]),
            "sudo in a subshell, then a line": ("(sudo true)\necho\n", [(1, "sudo")]),
            "from ./, then a comment": ("./tools/bootstrap test\n# done\n",
                                        [(1, "tools/bootstrap")]),
            "sudo twice, a blank line between": ("sudo a\n\nsudo b\necho\n",
                                                 [(1, "sudo"), (3, "sudo")]),
            "sudo last": ("cd build\nsudo make install\n", []),
            "one line": ("sudo -v; echo ok\n", []),
            "lines joined by &&": ("sudo rm -f a &&\n    sudo rm -rf b\n", []),
            "a line continued": ("sudo apt-get install \\\n    nginx\n", []),
            "braces": ("{ sudo true\n  echo; }\n", []),
            "a here-document": ("sudo tee /tmp/x <<EOF\nline\nEOF\n", []),
            "a quote over two lines": ("sudo sh -c 'echo\n'\n", []),
            "sudo only in a comment": ("# as root, leave out sudo\necho\n", []),
            "sudo only in a word": ("echo pseudo\nvisudo -c\necho\n", []),
        }
        for label, (text, faults) in cases.items():
            with self.subTest(label):
                found = [(line, asker) for line, asker, _, _ in docs.paste_faults(text)]
                self.assertEqual(found, faults, f"{label}: {text!r}")


class DocsChecks(unittest.TestCase):
    """docs.check_docs() on a copy of the docs with one fault planted: it
    fails, naming the file, what is wrong and, where a block is at fault,
    the line."""

    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix="docs-")
        self.addCleanup(shutil.rmtree, self.tree)
        for path in ("README.md", "guides", "man"):
            source = os.path.join(docs.SOURCE_DIR, path)
            copy = shutil.copytree if os.path.isdir(source) else shutil.copy
            copy(source, os.path.join(self.tree, path))
        for name, value in (("SOURCE_DIR", self.tree),
                            ("MANPAGE", os.path.join(self.tree, "man", "cryptline.1.in"))):
            patch = mock.patch.object(docs, name, value)
            patch.start()
            self.addCleanup(patch.stop)

    def read(self, doc):
        with open(os.path.join(self.tree, doc), encoding="utf-8") as f:
            return f.read()

    def write(self, doc, text):
        with open(os.path.join(self.tree, doc), "w", encoding="utf-8") as f:
            f.write(text)

    @staticmethod
    def marked(name):
        """Block `name` of the docs, marker and fences, as it stands."""
        language, text = docs.marked_blocks()[name]
        return f"<!-- tested: {name} -->\n```{language}\n{text}```\n"

    def test_a_fault_is_named(self):
        def add(text):
            return lambda doc: doc + "\n" + text

        def take(text):
            return lambda doc: doc.replace(text, "")

        def unlinked(doc):
            return re.sub(r"\[([^\]]*)\]\(users\.md[^)]*\)", r"\1", doc)
        sudo_then_a_line = "sudo apt-get install pamtester\npamtester --version\n"
        # label: (the plant, {doc: how it changes it}, what the failure says)
        cases = {
            "the Quick start's two commands in one block": (
                {"README.md": add(TWO_COMMANDS)},
                r"README\.md:\d+, line 1 of the block: `tools/bootstrap example .*` runs "
                r"tools/bootstrap, which may ask for a password .* takes the next line, "
                r"`tools/bootstrap test .*`, for the password.* Give that command a block of "
                r"its own"),
            "sudo, then a line, in a guide": (
                {PAM.guide: add(f"<!-- tested: planted -->\n```sh\n{sudo_then_a_line}```\n")},
                rf"{re.escape(PAM.guide)}:\d+ \(<!-- tested: planted -->\), line 1 of the "
                r"block: `sudo apt-get install pamtester` runs sudo"),
            "a block a user pastes, unmarked": (
                {NGINX.guide: add("```sh\necho\n```\n")},
                rf"{re.escape(NGINX.guide)}:\d+: a sh block a user pastes, with no marker"),
            "a name marked twice": (
                {PAM.guide: add(self.marked(NGINX.check))},
                rf"{re.escape(PAM.guide)}:\d+: a second block marked '{NGINX.check}'; the "
                rf"first is {re.escape(NGINX.guide)}:\d+"),
            "a guide that no doc links to": (
                {"guides/planted.md": add("# Planted\n")},
                r"guides/planted\.md: no doc links there"),
            "a reader's guide without a link to the user file's blocks": (
                {DOVECOT.guide: unlinked},
                rf"{re.escape(DOVECOT.guide)}: expected a link to guides/users\.md"),
            "an install block of two commands": (
                {NGINX.guide: lambda doc: doc.replace(
                    "sudo apt-get install nginx curl openssl\n",
                    "sudo apt-get install nginx curl openssl &&\n"
                    "    sudo systemctl enable nginx\n")},
                rf"{re.escape(NGINX.guide)}: expected block {NGINX.install} to be one line, "
                r"`sudo apt-get install PACKAGE\.\.\.`"),
            "a package installed outside an install block": (
                {DOVECOT.guide: add("<!-- tested: planted -->\n```sh\n"
                                    "sudo apt-get install planted\n```\n")},
                rf"{re.escape(DOVECOT.guide)}:\d+: `sudo apt-get install planted` installs "
                r"packages outside a reader's install block"),
            "a reader's block in another guide": (
                {DOVECOT.guide: take(self.marked(DOVECOT.install)),
                 PAM.guide: add(self.marked(DOVECOT.install))},
                rf"{re.escape(PAM.guide)}: holds block {DOVECOT.install} of Dovecot, whose "
                rf"guide is {re.escape(DOVECOT.guide)}"),
        }
        docs.check_docs()   # the copy, as it stands, passes
        pristine = {doc: self.read(doc) for doc in ("README.md", *docs.guides())}
        for label, (plant, said) in cases.items():
            with self.subTest(label):
                for doc, change in plant.items():
                    before = pristine.get(doc, "")
                    self.assertNotEqual(change(before), before, f"{label}: nothing planted")
                    self.write(doc, change(before))
                with self.assertRaisesRegex(docs.DocsError, said):
                    docs.check_docs()
                for doc in set(docs.guides()) - set(pristine):
                    os.unlink(os.path.join(self.tree, doc))
                for doc, text in pristine.items():
                    self.write(doc, text)

if __name__ == "__main__":
    main()
