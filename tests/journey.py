# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""A user's journey through the README and the manual page, run as written.

Every command block a user copies (docs.all_blocks(): the README's marked
blocks and the manual page's EXAMPLES) is pasted whole, byte for byte, into
an interactive bash at a terminal that does not bracket pastes, in the
order a user runs them (Walker.walk, which reads top to bottom), and what
each leaves behind is checked there.  What a block must show is written in
the README, in the block marked `<!-- output: NAME -->` after it, or is a
property whatever the wording: no block's output is written here.  The
site's files are read from the README's `server` block (docs.site()).

Each block gets a shell at a pseudo-terminal of its own (pexpect's).  A
password is typed there once a program of the block has turned the
terminal's echo off for it: a block that shows it fails, and so does one
whose next line a program takes for the answer.  The shell's standard
output is kept apart from the terminal, which shows the rest.  Each block
has a time limit of its own, which names the block when it is passed.

Two set-ups run it.  Each changes the environment, never the text:
  - tests/test_journey.py, in the sandbox that tests/sandbox.py makes;
  - `python3 tests/journey.py` (tools/bootstrap journey), for real, as root
    in a fresh Debian root after `tools/bootstrap example`: the package is
    built and installed by apt-get, and nginx really serves the site, in a
    network namespace of its own (RealWalker below).
(`python3 tests/docs.py NAME` prints block NAME as it runs.)

Only the standard library, pexpect and the tests' own modules: a fresh
root has nothing else."""

import ctypes
import glob
import grp
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
from typing import NamedTuple, Optional

import pexpect

import docs
from docs import readme_output
from harness import (Result, call, dies_with_parent, make_passable_folder, nginx_log,
                     say_skipped)

# The languages of the blocks a user pastes into a shell.
COMMANDS = {"sh", "bash", "console"}
HASH = rb"[./0-9A-Za-z]{13}"

# The blocks, in the order a user runs them: walk() runs them so, and
# fails if the docs have a block that is not here, or lack one that is.
JOURNEY = ["package", "install-package", "example", "user-file", "add-user", "server",
           "reload", "check", "check-line", "change-password", "remove-user",
           "dovecot-install", "dovecot-users", "dovecot-2.4", "dovecot-2.3", "dovecot-reload",
           "dovecot-check", "pam-install", "pam-users", "pam-service", "pam-check", "man:1",
           "uninstall-package", "install", "uninstall"]


class Reader(NamedTuple):
    """Another reader of the user file, as the README sets it up: its
    blocks, and the group that must read the file (None: its owner alone)."""
    name: str
    install: str
    users: str
    configurations: list
    reload: Optional[str]
    check: str
    group: Optional[str]


READERS = [
    Reader("Dovecot", "dovecot-install", "dovecot-users", ["dovecot-2.4", "dovecot-2.3"],
           "dovecot-reload", "dovecot-check", "dovecot"),
    Reader("PAM", "pam-install", "pam-users", ["pam-service"], None, "pam-check", None),
]
# The blocks whose programs reach a server (nginx, Dovecot): a set-up that
# gives the servers a network of their own runs them there.
NETWORK_BLOCKS = {"reload", "check", "dovecot-reload", "dovecot-check"}

# The passwords typed at the blocks' prompts.
PASSWORD = b"correct horse"
NEW_PASSWORD = b"new horse"
WRONG_PASSWORD = b"not her password"
# A user whose name holds alice's, there before she is changed and removed:
# what is done to alice must leave her line alone.
NEIGHBOUR, NEIGHBOUR_PASSWORD = b"malice", b"malice's password"

# Seconds any one block may take, so that a block that hangs is named.  Only
# turns a hang into a failure, well under the test's own limit.
BLOCK_TIME_LIMIT = 120
# Seconds to wait for a program to turn the terminal's echo off before
# typing a line at it all the same.  A password prompt turns it off at once;
# this only bounds the wait at a prompt that never does, where the typed
# line then shows.
ECHO_WAIT = 20

# Root without the rights that let it read any file whatever its mode
# (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH): to it a file of mode 000 is
# unreadable, as the user file is to a user outside its group.
WITHOUT_READ_RIGHTS = ["setpriv", "--inh-caps=-dac_override,-dac_read_search",
                       "--bounding-set=-dac_override,-dac_read_search", "--"]


class JourneyError(AssertionError):
    pass


def opens(password, hashed):
    """Whether `password` gives the hash `hashed`, as a reader checks it
    (the system's crypt(3))."""
    libcrypt = ctypes.CDLL("libcrypt.so.1")
    libcrypt.crypt.restype = ctypes.c_char_p
    libcrypt.crypt.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    return libcrypt.crypt(password, hashed) == hashed


# A stand-in for systemctl where there is no systemd (a fresh root, a
# sandbox): what the README asks of it for nginx, and nothing else.  nginx
# starts here as the README has it start, from its configuration folder,
# as a daemon, rather than as harness.NginxServer starts a test's own.
SYSTEMCTL = """#!/bin/sh
# systemctl, where no systemd runs: has nginx or Dovecot reload, or starts
# it, away from the terminal, as systemd starts a service (a daemon that kept
# the terminal open would keep the shell's session from ending).
case "$*" in
"reload-or-restart nginx")
    nginx -s reload 2>/dev/null || exec nginx </dev/null >/dev/null 2>&1 ;;
"reload-or-restart dovecot")
    doveadm reload 2>/dev/null || exec dovecot </dev/null >/dev/null 2>&1 ;;
*)
    echo "systemctl: this stand-in knows only reload-or-restart nginx or dovecot" >&2
    exit 1 ;;
esac
"""


def dovecot_release():
    """The release of the Dovecot installed here, as the README's blocks
    name it: 2.3, 2.4.  (The tests say where dovecot is: a user's PATH
    lacks /usr/sbin.)"""
    dovecot = os.environ.get("CRYPTLINE_DOVECOT", "dovecot")
    version = call([dovecot, "--version"], check=True, capture_output=True, text=True).out
    return ".".join(version.split(".")[:2])


def printed(done):
    """The lines a block printed on standard output, empty ones left out
    (those that end a prompt's line)."""
    return [line for line in done.out.splitlines() if line]


# The shell a user pastes a block into: bash, interactive, at a terminal
# that does not bracket pastes (TERM=dumb turns that off in readline).  The
# block's lines reach the shell one by one, and a program that one line
# starts reads the lines still waiting after it, as at such a terminal.
# Its start-up files are the user's, not the docs': they are left out.
SHELL = ["/bin/bash", "--norc", "--noprofile", "-i"]
# The shell's environment beside the set-up's: no prompt of its own, no
# history file, a terminal wide enough that readline shows each line as
# it is, and, before a prompt at which nothing is left to read (so once
# the whole block has been read and run), a line on the terminal with the
# status of the last command.
SHELL_ENV = {
    "TERM": "dumb", "PS1": "", "PS2": "", "HISTFILE": "",
    "PROMPT_COMMAND": ('__journey_status=$?; read -t 0 || '
                       'printf "\\n<<journey: status %s>>\\n" "$__journey_status" >&2'),
}
STATUS = re.compile(rb"<<journey: status (\d+)>>")
COLUMNS = 1000


def _at_password_prompt(child):
    """Whether a program reads the terminal with its echo off, as at a
    password prompt.  The shell's readline turns the echo off too, but
    reads key by key (not lines), with the shell in the foreground: a
    program that the shell runs has a process group of its own there, and
    a builtin `read -s` reads lines."""
    lflag = termios.tcgetattr(child.child_fd)[3]
    shell_in_front = os.tcgetpgrp(child.child_fd) == child.pid
    return not lflag & termios.ECHO and (bool(lflag & termios.ICANON) or not shell_in_front)


def _until_prompt(child, prompt, seconds):
    """Waits until a password prompt is (`prompt`: True) or is not up, or
    the shell has ended, for at most `seconds`."""
    until = time.monotonic() + seconds
    while child.isalive() and _at_password_prompt(child) != prompt and \
            time.monotonic() < until:
        time.sleep(0.01)


def at_terminal(command, text, lines, *, name, time_limit, echo_wait, env, cwd):
    """Starts the interactive shell `command` at a pseudo-terminal of its
    own (pexpect's), pastes `text` there whole, and types `lines` (bytes)
    as a person would at password prompts: each once a program has turned
    the echo off (or after `echo_wait` seconds, if none does), the next once
    that prompt is done.  The shell's standard output goes to a file;
    standard error is the terminal, which shows the pasted lines, the
    prompts and what goes to standard error.  Returns a Result: the status
    of the last command the shell ran, its standard output, and what the
    terminal showed from the paste on.  Fails, naming `name`, if it runs
    past `time_limit`."""
    deadline = time.monotonic() + time_limit
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out")
        redirected = ["-c", 'out=$1; shift; exec "$@" >"$out"', "sh", out, *command]
        child = pexpect.spawn("/bin/sh", redirected, env={**env, **SHELL_ENV}, cwd=cwd,
                              dimensions=(24, COLUMNS))
        shown = b""
        try:
            child.expect(STATUS, timeout=max(deadline - time.monotonic(), 0))
            child.send(text)
            for line in lines:
                _until_prompt(child, True, min(echo_wait, deadline - time.monotonic()))
                if not child.isalive():
                    break
                child.sendline(line)
                _until_prompt(child, False, deadline - time.monotonic())
            ended = child.expect([pexpect.EOF, STATUS],
                                 timeout=max(deadline - time.monotonic(), 0)) == 0
            shown = child.before
            if not ended:
                status = int(child.match.group(1))
                child.sendline(b"exit")
                child.expect(pexpect.EOF, timeout=max(deadline - time.monotonic(), 0))
        except pexpect.TIMEOUT:
            os.killpg(child.pid, signal.SIGKILL)
            child.close(force=True)
            raise AssertionError(f"hung: {name} ran past its time limit of {time_limit} s at a "
                                 f"terminal and was killed; the terminal showed "
                                 f"{shown + child.before!r}") from None
        child.close()
        if ended:
            # The block ended the shell itself.
            status = child.exitstatus if child.signalstatus is None else -child.signalstatus
        with open(out, "rb") as f_out:
            return Result(status, f_out.read(), shown.replace(b"\r\n", b"\n"))


class Walker:
    """Walks the docs' blocks, with the files of its own (stand-ins, curl's
    configuration, nginx's) in `folder`.  A set-up says what it changes by
    overriding `runner`, `skipped`, `serve`, `check_installed_runs`, `log`,
    `close` and `block_time_limit`, and through `env` and `cwd`."""

    block_time_limit = BLOCK_TIME_LIMIT
    echo_wait = ECHO_WAIT

    def __init__(self, folder):
        self.blocks = docs.all_blocks()
        self.site = docs.site()
        self.ran = []
        # The blocks this set-up does not run, by the reason it gives.
        self.not_run = {}
        self.env = dict(os.environ)
        self.cwd = docs.SOURCE_DIR
        self.scratch = folder
        make_passable_folder(self.scratch)
        # Commands of the set-up's own, found first on the PATH.
        self.bin = os.path.join(self.scratch, "bin")
        os.mkdir(self.bin)
        self.stand_in("systemctl", SYSTEMCTL)
        self.env["PATH"] = os.pathsep.join([self.bin, self.env.get("PATH", os.defpath)])
        # curl reaches the site on this machine and trusts its certificate,
        # which serve() makes.
        with open(os.path.join(self.scratch, ".curlrc"), "w", encoding="utf-8") as f:
            f.write(f"connect-to = {self.site.name}:443:127.0.0.1:443\n"
                    f"cacert = {self.site.certificate}\n")
        self.env["CURL_HOME"] = self.scratch

    def close(self):
        """Ends what the set-up started, and removes its folder, if it has
        to.  (Here nothing: in the test's sandbox, its processes end with
        the sandbox's PID namespace, and its folder is in the test's
        scratch folder.)"""

    def log(self):
        """nginx's error log, for a failure's message."""
        return nginx_log("/var/log/nginx")

    def stand_in(self, name, script):
        """Puts `script` on the PATH as `name`."""
        path = os.path.join(self.bin, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(script)
        os.chmod(path, 0o755)

    # -- what a set-up changes -------------------------------------------

    def runner(self, name):
        """What block `name`'s shell runs under: nothing, or a namespace."""
        return []

    def skipped(self, name):
        """Why this set-up does not run block `name`, or None.  The reason
        fits one block or several: walk() says it once for all the blocks
        it kept out."""
        return None

    def serve(self, server):
        """Puts the `server` block where its first line says, with a
        self-signed certificate and key where it names them."""
        for path in (self.site.certificate, self.site.key):
            os.makedirs(os.path.dirname(path), exist_ok=True)
        call(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
              "-subj", f"/CN={self.site.name}", "-addext", f"subjectAltName=DNS:{self.site.name}",
              "-keyout", self.site.key, "-out", self.site.certificate],
             check=True, capture_output=True, env=dict(os.environ, OPENSSL_CONF="/dev/null"))
        with open(self.site.file, "w", encoding="utf-8") as f:
            f.write(server)

    # -- running ---------------------------------------------------------

    def run_block(self, name, typed=(), status=0, text=None, prefix=()):
        """Pastes block `name` (or `text`, as if it were that block) whole
        into an interactive bash at a terminal of its own, started under
        `prefix` if given, and types `typed` (lines, as bytes) at its
        password prompts; returns its Result (at_terminal()), after checking
        the exit status of its last command (any, if `status` is None) and
        that the terminal showed no typed password.  Returns None, saying
        so, where the set-up does not run it."""
        reason = self.skipped(name)
        if reason:
            self.not_run_here([name], reason)
            return None
        language, _ = self.blocks[name]
        text = docs.as_run(name) if text is None else text
        if language not in COMMANDS:
            raise JourneyError(f"{name}: a {language!r} block is no command to paste")
        print(f"journey: {name}", file=sys.stderr, flush=True)
        self.ran.append(name)
        done = at_terminal([*self.runner(name), *prefix, *SHELL], text.encode(), typed,
                           name=f"the block {name!r} (limit {self.block_time_limit} s)",
                           time_limit=self.block_time_limit, echo_wait=self.echo_wait,
                           env=self.env, cwd=self.cwd)
        if status is not None and done.status != status:
            raise JourneyError(f"{name}: expected exit status {status}, found {done.status}"
                               f"{self.outside(done.err)}\n{text}\nstandard output: "
                               f"{done.out!r}\nthe terminal showed: "
                               f"{done.err.decode(errors='replace')}")
        for password in typed:
            self.check(not password or password not in done.out + done.err,
                       f"{name}: expected the password typed at its prompt to stay off the "
                       f"screen; the terminal showed {done.err!r}, standard output "
                       f"{done.out!r}")
        return done

    def not_run_here(self, names, reason):
        """Blocks `names` are not run by this set-up, for `reason`."""
        self.ran += names
        self.not_run.setdefault(reason, []).extend(names)

    @staticmethod
    def outside(err):
        """What a block's standard error says it could not write, if
        anything: a path outside what the set-up provides."""
        for line in err.splitlines():
            before, found, _ = line.partition(b"Read-only file system")
            paths = re.findall(rb"/[^\s:'\"]+", before)
            if found and paths:
                return f" (it wrote outside the sandbox: {paths[-1].decode(errors='replace')})"
        return ""

    def check(self, condition, message):
        if not condition:
            raise JourneyError(message)

    def lines(self):
        with open(self.site.users, "rb") as f:
            return f.read().splitlines()

    def names(self):
        return [line.split(b":")[0] for line in self.lines()]

    def lines_of(self, user):
        """The lines of the user file that name `user`."""
        return [line for line in self.lines() if line.split(b":")[0] == user]

    def line_of(self, user):
        """`user`'s line in the user file (the first, if several)."""
        lines = self.lines_of(user)
        self.check(lines, f"expected a line for {user!r} in the user file; it holds "
                   f"{self.lines()}")
        return lines[0]

    def check_user(self, name, user, password):
        """The user file holds one line for `user`, whose hash `password`
        opens."""
        lines = self.lines_of(user)
        self.check(len(lines) == 1, f"{name}: expected one line for {user!r} in the user "
                   f"file; it holds {self.lines()}")
        hashed = lines[0].split(b":", 1)[1]
        self.check(re.fullmatch(HASH, hashed) and opens(password, hashed),
                   f"{name}: expected {user!r}'s line to hold the hash of {password!r}; "
                   f"found {lines[0]!r}")

    def which(self):
        return shutil.which("cryptline", path=self.env["PATH"])

    def check_site(self, name, password, gets_in):
        """Block `check` (the README's check of the site) with `password`
        typed for alice: if `gets_in`, it prints what the README says; else
        it does not print its first line.  With a wrong password she never
        gets in."""
        welcome, refused = readme_output("check")
        done = self.run_block("check", [password], status=0 if gets_in else None)
        if gets_in:
            self.check(done.out.splitlines() == [welcome, refused],
                       f"{name}: expected the check to print {[welcome, refused]}, as the README "
                       f"says; it printed {done.out!r}")
        else:
            self.check(welcome not in done.out.splitlines(),
                       f"{name}: expected alice to be refused with {password!r}; the check "
                       f"printed {done.out!r}")
        done = self.run_block("check", [WRONG_PASSWORD], status=None)
        self.check(welcome not in done.out.splitlines(),
                   f"{name}: expected a wrong password to be refused; the check printed "
                   f"{done.out!r}")

    def check_line_block(self, name, password, other):
        """Block `check-line` says that `password` matches alice's line (exit
        status 0), and that `other` does not (1), as the README shows (the
        line feed that ends the prompt's line aside)."""
        done = self.run_block("check-line", [password])
        self.check(printed(done) == readme_output("check-line"),
                   f"{name}: expected check-line with alice's password to print "
                   f"{readme_output('check-line')}; it printed {done.out!r}")
        done = self.run_block("check-line", [other], status=1)
        self.check(printed(done) == readme_output("check-line", "another password"),
                   f"{name}: expected check-line with another password to print "
                   f"{readme_output('check-line', 'another password')}; it printed "
                   f"{done.out!r}")

    def check_unreadable(self, name):
        """Block `check-line`, run by one who may not read the user file:
        it fails with status 2, naming the file, and says nothing of a
        match."""
        verdicts = readme_output("check-line") + readme_output("check-line", "another password")
        mode = os.stat(self.site.users).st_mode & 0o777
        os.chmod(self.site.users, 0)
        try:
            done = self.run_block("check-line", status=2, prefix=WITHOUT_READ_RIGHTS)
        finally:
            os.chmod(self.site.users, mode)
        self.check(self.site.users.encode() in done.err and not set(printed(done)) & set(verdicts),
                   f"{name}: expected check-line, unable to read the user file, to say so at "
                   f"the terminal and print no verdict; it printed {done.out!r}, and the "
                   f"terminal showed {done.err!r}")

    def check_no_line(self, name, status):
        """Block `name` (check-line, change-password) with no line for alice:
        it fails with `status`, saying so as the README shows, and the file
        stays as it was."""
        before = self.lines()
        done = self.run_block(name, status=status)
        said = readme_output(name, "no line")
        shown = done.err.splitlines()
        self.check(all(line in shown for line in said) and not printed(done),
                   f"{name}: expected it, with no line for alice, to say {said} at the "
                   f"terminal and print nothing on standard output, as the README shows; it "
                   f"printed {done.out!r}, and the terminal showed {done.err!r}")
        self.check(self.lines() == before, f"{name}: expected the user file unchanged, "
                   f"{before}; it holds {self.lines()}")

    def neighbour_gets_in(self, name):
        """malice, whose line the test added, gets into the site."""
        done = call([*self.runner("check"), "curl", "-fsS", "-o", "/dev/null", "-u",
                     (NEIGHBOUR + b":" + NEIGHBOUR_PASSWORD).decode(),
                     f"https://{self.site.name}/"],
                    name=f"curl as {NEIGHBOUR.decode()}", capture_output=True,
                    env=self.env, cwd=self.cwd)
        self.check(done.status == 0, f"{name}: expected {NEIGHBOUR!r} to still get in; "
                   f"curl said {done.err!r}")

    def walk(self):
        """Runs the docs' blocks as a user runs them, top to bottom, each
        followed by what it must leave behind."""
        names = set(self.blocks)
        self.check(names == set(JOURNEY),
                   f"expected every block of the docs in JOURNEY; not in it: "
                   f"{sorted(names - set(JOURNEY))}; in it but not in the docs: "
                   f"{sorted(set(JOURNEY) - names)}")
        users = self.site.users

        # The Debian package, built as the user, installed as root: then
        # cryptline is /usr/bin/cryptline.
        if self.run_block("package"):
            packages = glob.glob(os.path.join(self.cwd, "build-release", "cryptline_*.deb"))
            self.check(len(packages) == 1, f"package: expected one cryptline_*.deb in "
                       f"build-release; found {packages}")
        if self.run_block("install-package"):
            self.check(self.which() == "/usr/bin/cryptline",
                       f"install-package: expected cryptline to run from /usr/bin; it runs "
                       f"from {self.which()}")

        self.check_example("example")

        # The user file: made once, then kept; root's, readable by www-data.
        self.run_block("user-file")
        self.run_block("user-file")
        info = os.stat(users)
        self.check((info.st_mode & 0o777, info.st_size) == (0o640, 0),
                   f"user-file: expected an empty file of mode 640; found mode "
                   f"{info.st_mode & 0o777:o}, size {info.st_size}")
        self.check((info.st_uid, grp.getgrgid(info.st_gid).gr_name) == (0, "www-data"),
                   f"user-file: expected it owned by root:www-data; found "
                   f"{info.st_uid}:{info.st_gid}")

        # alice's line, with the password typed at the prompt.
        self.run_block("add-user", [PASSWORD])
        self.check(self.names() == [b"alice"],
                   f"add-user: expected alice's line alone; the file holds {self.lines()}")
        self.check_user("add-user", b"alice", PASSWORD)
        # A neighbour, added by this test: changing and removing alice must
        # leave malice's line alone.
        self.add_neighbour(users)
        neighbour = self.line_of(NEIGHBOUR)

        # The server block is no command: it goes where its first line says.
        print("journey: server", file=sys.stderr, flush=True)
        self.ran.append("server")
        self.serve(self.blocks["server"][1])
        self.run_block("reload")
        self.check_site("check", PASSWORD, gets_in=True)
        self.neighbour_gets_in("check")
        self.check_line_block("check-line", PASSWORD, WRONG_PASSWORD)
        self.check_unreadable("check-line")

        self.run_block("change-password", [NEW_PASSWORD])
        self.check(self.names() == [b"alice", NEIGHBOUR],
                   f"change-password: expected alice's line, then malice's; the file holds "
                   f"{self.lines()}")
        self.check_user("change-password", b"alice", NEW_PASSWORD)
        self.check(self.line_of(NEIGHBOUR) == neighbour,
                   f"change-password: expected malice's line {neighbour!r} to stay; found "
                   f"{self.lines()}")
        self.check_line_block("change-password", NEW_PASSWORD, PASSWORD)
        self.check_site("change-password", NEW_PASSWORD, gets_in=True)
        self.check_site("change-password", PASSWORD, gets_in=False)

        self.run_block("remove-user")
        self.check(self.lines() == [neighbour],
                   f"remove-user: expected malice's line {neighbour!r} alone to stay; the file "
                   f"holds {self.lines()}")
        self.neighbour_gets_in("remove-user")
        self.check_site("remove-user", NEW_PASSWORD, gets_in=False)
        # With no line for alice, neither checking nor changing her password
        # can be done, and each says so.
        self.check_no_line("check-line", status=2)
        self.check_no_line("change-password", status=1)

        # The other readers, each with a file of its own, which the same
        # blocks fill, as the README says.
        for reader in READERS:
            self.walk_reader(reader)

        self.run_block("man:1", [b"bob's password", b"carol's password"])
        self.check(self.names() == [NEIGHBOUR, b"bob", b"carol"],
                   f"man:1: expected lines for malice, bob and carol; the file holds "
                   f"{self.lines()}")
        self.check_user("man:1", b"bob", b"bob's password")
        self.check_user("man:1", b"carol", b"carol's password")

        if self.run_block("uninstall-package"):
            self.check(not os.path.exists("/usr/bin/cryptline"),
                       "uninstall-package: expected /usr/bin/cryptline gone; it is there")

        # The other way: `cmake --install`, and its removal, which takes
        # away what the install's manifest lists.
        self.run_block("install")
        installed = self.installed()
        for path in installed:
            self.check(os.path.isfile(path), f"install: expected {path}; it is missing")
        self.check_installed_runs()
        self.run_block("uninstall")
        for path in installed:
            self.check(not os.path.lexists(path), f"uninstall: expected {path} gone; it is there")

        for reason, names in self.not_run.items():
            say_skipped(f"the blocks not run here ({', '.join(names)}): {reason}")
        first_runs = list(dict.fromkeys(self.ran))
        self.check(first_runs == JOURNEY, f"expected the blocks to run first in the order of "
                   f"JOURNEY, {JOURNEY}; they ran as {first_runs}")

    def place(self, name):
        """Puts configuration block `name` (a file, no command) where its
        first line says, if it is for what is installed here."""
        reason = self.skipped(name)
        release = re.fullmatch(r"dovecot-(\d+\.\d+)", name)
        if not reason and release and release.group(1) != dovecot_release():
            reason = (f"written for Dovecot {release.group(1)}, and this is "
                      f"{dovecot_release()}")
        if reason:
            self.not_run_here([name], reason)
            return
        self.ran.append(name)
        print(f"journey: {name}", file=sys.stderr, flush=True)
        with open(docs.reader_files(name).file, "w", encoding="utf-8") as f:
            f.write(self.blocks[name][1])

    def walk_reader(self, reader):
        """The README's section for `reader`: its file made, its
        configuration in place, then the nginx section's blocks on its
        file, each followed by who gets in."""
        (files,) = {docs.reader_files(name) for name in reader.configurations}
        users = files.users
        self.run_block(reader.install)
        reason = self.skipped(reader.users)
        if reason:
            self.not_run_here([name for name in (reader.users, *reader.configurations,
                                                 reader.reload, reader.check) if name],
                              reason)
            return
        self.run_block(reader.users)
        self.check_reader_file(reader, users)
        for name in reader.configurations:
            self.place(name)
        if reader.reload:
            self.run_block(reader.reload)
        what = f"{reader.name} ({reader.check})"
        self.check_reader(f"{what}, no line for alice", reader, PASSWORD, gets_in=False)

        self.run_block("add-user", [PASSWORD], text=docs.as_run("add-user", users))
        self.add_neighbour(users)
        self.reload_reader(reader)
        self.check_reader(what, reader, PASSWORD, gets_in=True)
        self.check_reader(what, reader, WRONG_PASSWORD, gets_in=False)
        self.neighbour_gets_into(reader, files)

        self.run_block("change-password", [NEW_PASSWORD],
                       text=docs.as_run("change-password", users))
        self.reload_reader(reader)
        self.check_reader(f"{what}, after change-password", reader, NEW_PASSWORD, gets_in=True)
        self.check_reader(f"{what}, after change-password", reader, PASSWORD, gets_in=False)

        self.run_block("remove-user", text=docs.as_run("remove-user", users))
        self.reload_reader(reader)
        self.check_reader(f"{what}, after remove-user", reader, NEW_PASSWORD, gets_in=False)
        self.neighbour_gets_into(reader, files)

    def reload_reader(self, reader):
        """After a change to the file, the reader's reload block, if it has
        one, as the README says."""
        if reader.reload:
            self.run_block(reader.reload)

    def check_reader_file(self, reader, users):
        """The reader's user file, as its block made it: empty, root's,
        readable by the reader's group alone (or by root alone), and by
        nobody else."""
        info = os.stat(users)
        mode = info.st_mode & 0o777
        group = grp.getgrgid(info.st_gid).gr_name
        if reader.group:
            right_group = group == reader.group and bool(mode & 0o040)
        else:
            right_group = not mode & 0o070
        self.check(info.st_size == 0 and info.st_uid == 0 and right_group and not mode & 0o007,
                   f"{reader.users}: expected an empty file of root's, readable by "
                   f"{reader.group or 'root'} alone; found mode {mode:o}, owner "
                   f"{info.st_uid}:{group}, size {info.st_size}")

    def check_reader(self, what, reader, password, gets_in):
        """The reader's check block, with `password` typed for alice: it
        lets her in, printing what the README says, or refuses her."""
        said = readme_output(reader.check)
        done = self.run_block(reader.check, [password], status=None)
        shown = set(done.out.splitlines() + done.err.splitlines())
        if gets_in:
            self.check(done.status == 0 and set(said) <= shown,
                       f"{what}: expected alice to get in with {password!r}, the check "
                       f"printing {said}, with exit status 0; it printed {done.out!r}, the "
                       f"terminal showed {done.err!r}, and its exit status was {done.status}")
        else:
            self.check(done.status != 0 and not set(said) & shown,
                       f"{what}: expected alice to be refused with {password!r}; it printed "
                       f"{done.out!r}, the terminal showed {done.err!r}, and its exit status "
                       f"was {done.status}")

    def neighbour_gets_into(self, reader, files):
        """malice, whose line the test added to the reader's file, gets in,
        asked as the reader's check block asks."""
        password = NEIGHBOUR_PASSWORD.decode()
        if reader.name == "Dovecot":
            command, typed = ["doveadm", "auth", "test", NEIGHBOUR.decode(), password], None
        else:
            service = os.path.basename(files.file)
            command, typed = ["pamtester", service, NEIGHBOUR.decode(), "authenticate"], \
                NEIGHBOUR_PASSWORD + b"\n"
        done = call([*self.runner(reader.check), *command], capture_output=True, input=typed,
                    env=self.env, cwd=self.cwd, name=f"{command[0]} for {NEIGHBOUR.decode()}")
        self.check(done.status == 0, f"{reader.name}: expected {NEIGHBOUR!r} to get in; "
                   f"{command[0]} said {done.out!r} {done.err!r}")

    def check_example(self, name):
        """The example writes a line for its user, as the README shows."""
        (sample,) = [line for line in self.blocks["example"][1].splitlines()
                     if not line.startswith("$ ")]
        user = sample.split(":")[0].encode()
        done = self.run_block("example")
        self.check(re.fullmatch(re.escape(user) + b":" + HASH + b"\n", done.out),
                   f"{name}: expected a line like {sample!r}; it wrote {done.out!r}")

    def check_installed_runs(self):
        """After `cmake --install`, cryptline runs from /usr/local/bin."""
        self.check(self.which() == "/usr/local/bin/cryptline",
                   f"install: expected cryptline to run from /usr/local/bin; it runs from "
                   f"{self.which()}")
        self.check_example("install")

    def installed(self):
        """What `cmake --install` installed, as its manifest in the build
        lists it."""
        manifest = os.path.join(self.cwd, "build-release", "install_manifest.txt")
        with open(manifest, encoding="utf-8") as f:
            return f.read().split()

    def add_neighbour(self, users):
        with open(users, "ab") as f:
            done = call(["cryptline", NEIGHBOUR, NEIGHBOUR_PASSWORD], stdout=f, env=self.env,
                        cwd=self.cwd)
        self.check(done.status == 0, f"expected cryptline to add {NEIGHBOUR!r}'s line to "
                   f"{users}; its exit status was {done.status}")


class RealWalker(Walker):
    """As root, in a fresh Debian root that has run `tools/bootstrap
    example`, made by tools/fresh-debian, where apt answers yes at its
    prompts, as the user would (the blocks run apt through sudo, which
    passes on no configuration of the journey's own).  What it changes, and
    nothing else:
      - the certificate and key the server block names are self-signed;
      - curl reaches the site on this machine, and trusts that certificate
        (CURL_HOME);
      - systemctl is a stand-in that starts nginx: a root has no systemd;
      - nginx, and curl that asks it, run in a network namespace of the
        journey's own, so that nginx may listen where the block says; it
        lives as long as nginx does, or this process."""

    # apt-get may fetch packages.
    block_time_limit = 600

    def __init__(self):
        super().__init__(os.path.join(tempfile.gettempdir(), f"cryptline-journey-{os.getpid()}"))
        # The network namespace: held by a process that dies with this one.
        self.holder = subprocess.Popen(  # pylint: disable=consider-using-with
            ["unshare", "--net", "sleep", "infinity"],
            preexec_fn=dies_with_parent(signal.SIGKILL), start_new_session=True)
        own = os.readlink("/proc/self/ns/net")
        deadline = time.monotonic() + self.block_time_limit
        while os.readlink(f"/proc/{self.holder.pid}/ns/net") == own:
            self.check(time.monotonic() < deadline and self.holder.poll() is None,
                       "expected a network namespace of the journey's own; unshare made none")
            time.sleep(0.01)
        self.network = ["nsenter", f"--net=/proc/{self.holder.pid}/ns/net"]
        call([*self.network, "ip", "link", "set", "lo", "up"], check=True)

    def runner(self, name):
        return self.network if name in NETWORK_BLOCKS else []

    def close(self):
        call([*self.network, "nginx", "-s", "stop"], capture_output=True)
        call([*self.network, "doveadm", "stop"], capture_output=True)
        self.holder.kill()
        self.holder.wait()
        shutil.rmtree(self.scratch, ignore_errors=True)


def made_for_real():
    """Each path that a fresh root must not have yet: the journey makes
    them."""
    site = docs.site()
    return [site.users, site.certificate, site.key, site.file,
            "/usr/bin/cryptline", "/usr/local/bin/cryptline"]


def main():
    if os.geteuid() != 0:
        sys.exit("journey: run it as root, in a fresh root (tools/fresh-debian)")
    try:
        root, init_root = os.stat("/"), os.stat("/proc/1/root")
        chroot = (root.st_dev, root.st_ino) != (init_root.st_dev, init_root.st_ino)
    except OSError:
        chroot = False
    if not chroot:
        sys.exit("journey: this is no chroot: the journey installs a package and serves a "
                 "site as a user would, so it runs in a fresh root (tools/fresh-debian)")
    made = [path for path in made_for_real() if os.path.lexists(path)]
    if made:
        sys.exit(f"journey: this machine already has {', '.join(made)}: the journey is for a "
                 "fresh root, where it changes what a user would (tools/fresh-debian)")
    walker = RealWalker()
    try:
        walker.walk()
    except AssertionError as error:
        print(f"journey: FAILED: {error}", file=sys.stderr)
        sys.exit(1)
    finally:
        walker.close()
    print("journey: every block ran as written", file=sys.stderr)


if __name__ == "__main__":
    main()
