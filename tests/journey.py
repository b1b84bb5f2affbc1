# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""A user's journey through the docs: the README, the guides beside it
(guides/*.md) and the manual pages.

Every command block a user copies (docs.all_blocks(): the docs' marked
blocks and the manual pages' EXAMPLES) is pasted whole into an interactive
bash at a terminal that does not bracket pastes, in the order a user runs
them (Walker.walk: the README, then each reader's guide in the order the
docs send the reader there, the user file's guide from the nginx guide),
and what each leaves behind is checked there.  Before any block runs, the
docs' own checks (docs.check_docs()) pass: among them, that no block hands
a line of its own to a password prompt when pasted whole.  A block is
pasted as the docs show it, but for a console block's prompt (`$ `, which
a user does not copy), and for the other readers' guides, which have the
user file's guide's commands run with their own user file in place of the
nginx guide's, and a user's own name in alice's.  What a block must show
is written in the docs, in the block marked `<!-- output: NAME -->` after
it, or is a property whatever the wording: no block's output is written
here, and cryptline-users' words of another reader's file are those the
docs show of nginx's, with that file and that reader's name (the readers'
table's).  What the journey knows of each reader of the user file is in
readers.py.

Each block gets a shell at a pseudo-terminal of its own (pexpect's).  A
password is typed there at a program's prompt: at cryptline-users' (and
sudo's) once the prompt has shown, its words the docs' (sudo's own), else
once a program of the block has turned the terminal's echo off for it.  A
block that shows a typed password fails, and so does one whose next line
a program takes for the answer.  The shell's standard
output is kept apart from the terminal, which shows the rest.  Each block
has a time limit of its own, which names the block when it is passed; a
block that hung is not run again in the same process, by any case: each
later run fails at once, naming the case it hung in.

Beside running the blocks, the journey asks the readers as an attacker
would: for the site's files without a password, on every port and path,
whether each HTTPS answer keeps browsers to HTTPS, and whether the site's
answers show nginx's version; what nginx logs of a name typed in error;
with the password of a machine account of the same name as a user of the
file (readers.MACHINE_ACCOUNTS), and what a reader hands such a user once
in; for a change of password; and of a mail server, from another address
(readers.NETWORK_ADDRESS), for mail to another domain without a login,
for logins over old TLS, through a session held open while its user is
changed and removed, and for what its greeting and headers name.

Two set-ups run it.  Each changes the environment, never the text:
  - tests/test_journey.py, in the sandbox that tests/sandbox.py makes;
  - `python3 tests/journey.py` (tools/bootstrap journey), for real, as root
    in a fresh Debian root after `tools/bootstrap example`: the readers are
    installed by the guides' blocks, the package built and installed by
    apt-get, and nginx, Dovecot, Exim, vsftpd (the PAM guide's) and Monit
    really serve, in a network namespace of their own (RealWalker below).
(`python3 tests/docs.py NAME` prints block NAME as it runs.)

Only the standard library, pexpect and the tests' own modules: a fresh
root has nothing else."""

import contextlib
import ctypes
import fcntl
import glob
import grp
import itertools
import os
import re
import secrets
import select
import shutil
import pwd
import signal
import ssl
import subprocess
import sys
import tempfile
import termios
import time

import pexpect

import docs
from harness import (Hung, Result, call, describe, dies_with_parent, make_passable_folder,
                     say_skipped, yescrypt)
from readers import (EXPIRED_ACCOUNT, EXPIRED_AGES, MACHINE_ACCOUNTS, NETWORK_ADDRESS, NGINX,
                     READERS, SBIN_PATH, TABLE, displaced_by, rules_of, service_of)
from sandbox import debian_files, inside

# The languages of the blocks a user pastes into a shell.
COMMANDS = docs.COMMANDS
# The Quick start's blocks, which the walk does not run.
QUICK_START = ("bootstrap-example", "bootstrap-test")
HASH = rb"[./0-9A-Za-z]{13}"

# The readers' table, as a failure names it.
TABLE_NAME = os.path.relpath(TABLE, docs.SOURCE_DIR)

# The passwords typed at the blocks' prompts.
PASSWORD = b"correct horse"
NEW_PASSWORD = b"new horse"
WRONG_PASSWORD = b"not her password"
# A password of 512 bytes, which the crypt library cannot hash.
TOO_LONG = b"p" * 512
# A user whose name holds alice's, there before she is changed and removed:
# what is done to alice must leave her line alone.  Another admin wrote it
# by hand, in the stronger scheme (yescrypt), so that every reader that
# takes that scheme (readers.Reader.yescrypt) shows it does, as the README
# says.
NEIGHBOUR, NEIGHBOUR_PASSWORD = b"malice", b"malice's password"
# The password of a line for Alice, whom a reader that lowercases names
# takes for alice.
CAPITAL_PASSWORD = b"Alice's password"
# A user whose line, made by hand, ends in a carriage return.
CR_USER, CR_PASSWORD = b"carol", b"carol's password"
# Lines of the user file for names of the machine's accounts that no guide
# would add: root's, and that of an expired account.
MACHINE_LINES = {b"root": b"root's line in the file",
                 EXPIRED_ACCOUNT[0]: b"erin's line in the file"}

# The folders whose certificates the machine's programs trust: OpenSSL's
# (/etc/ssl/certs, on Debian), and those whose certificates
# update-ca-certificates adds to it.  The certificate to try the site with
# lies outside them all.
TRUSTED = (os.path.realpath(ssl.get_default_verify_paths().openssl_capath),
           "/usr/share/ca-certificates", "/usr/local/share/ca-certificates")
# The mail of a machine account, as Debian's Dovecot finds it (its INBOX).
MAIL_SPOOL = "/var/mail"

# Seconds any one block may take, so that a block that hangs is named.  Only
# turns a hang into a failure, well under the test's own limit.
BLOCK_TIME_LIMIT = 120
# The blocks that hung in this process, by name: where each hung.  Every
# walker shares it, so that a block that many cases run, and that hangs,
# costs its time limit once, not once for each case (Walker.watching).
HUNG = {}
# Seconds to wait for a program to turn the terminal's echo off before
# typing a line at it all the same.  A password prompt turns it off at once;
# this only bounds the wait at a prompt that never does, where the typed
# line then shows.
ECHO_WAIT = 20

# Where Debian's curl finds the certificates it trusts: ca-certificates's
# bundle, in this folder.
TRUST_FOLDER = "/etc/ssl/certs"
TRUST_BUNDLE = "ca-certificates.crt"
# `python3 -c AS_FROM_ANYWHERE HOSTS FOLDER COMMAND...` runs COMMAND where
# the file HOSTS is /etc/hosts and FOLDER is TRUST_FOLDER, in a mount
# namespace of its own, which nothing else sees; it fails, saying which
# step failed, where it cannot.
AS_FROM_ANYWHERE = f"""
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
CLONE_NEWNS, MS_BIND, MS_REC, MS_PRIVATE = 0x20000, 0x1000, 0x4000, 0x40000
def done(status, what):
    if status != 0:
        sys.exit(f"{{what}}: {{os.strerror(ctypes.get_errno())}}")
hosts, trusted, *command = sys.argv[1:]
done(libc.unshare(CLONE_NEWNS), "a mount namespace of its own")
done(libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None), "its mounts kept to it")
done(libc.mount(hosts.encode(), b"/etc/hosts", None, MS_BIND, None), f"{{hosts}} on /etc/hosts")
done(libc.mount(trusted.encode(), b"{TRUST_FOLDER}", None, MS_BIND, None),
     f"{{trusted}} on {TRUST_FOLDER}")
os.execvp(command[0], command)
"""
# What nginx's version looks like where it shows (`Server: nginx/1.22.1`).
NGINX_VERSION = re.compile(r"nginx/\d[\w.]*")
# The nginx guide's block that shows who may read nginx's logs.
NGINX_LOGS = "nginx-logs"


class JourneyError(AssertionError):
    pass


def opens(password, hashed):
    """Whether `password` gives the hash `hashed`, as a reader checks it
    (the system's crypt(3))."""
    libcrypt = ctypes.CDLL("libcrypt.so.1")
    libcrypt.crypt.restype = ctypes.c_char_p
    libcrypt.crypt.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    return libcrypt.crypt(password, hashed) == hashed


def systemctl(journal):
    """A stand-in for systemctl where there is no systemd (a fresh root, a
    sandbox), for a reader's service: `reload-or-restart`, as readers.py
    says systemd does it, away from the terminal, as systemd starts a
    service (a daemon that kept the terminal open would keep the shell's
    session from ending), what it says kept in the file `journal`; and
    `enable`, which needs no systemd running: systemctl's own, where systemd
    is installed, else what it runs for an init script (systemd-sysv-install:
    update-rc.d's defaults, then enable), which makes the links of the
    systemd unit of its name too.  Nothing else."""
    services = [service_of(reader) for reader in READERS if reader.start]
    cases = "".join(f'"reload-or-restart {service_of(reader)}")\n'
                    f'    ({reader.start}) </dev/null >>{journal} 2>&1 ;;\n'
                    for reader in READERS if reader.start)
    enables = "|".join(f'"enable {service}"' for service in services)
    return f"""#!/bin/sh
# systemctl, where no systemd runs: has a reader read its configuration,
# or starts it; has it start at boot.
case "$*" in
{cases}{enables})
    for real in /usr/bin/systemctl /bin/systemctl; do
        if [ -x "$real" ]; then exec "$real" "$@"; fi
    done
    update-rc.d "$2" defaults && exec update-rc.d "$2" enable ;;
*)
    echo "systemctl: this stand-in knows only reload-or-restart and enable of the readers" >&2
    exit 1 ;;
esac
"""


# What starts at the next boot, by the links of Debian's tools.
BOOT_SERVICES = os.path.join(docs.SOURCE_DIR, "tools", "boot-services")


def release(reader):
    """The version of `reader` installed here, as its guide's blocks name
    it (2.3, 2.4).  Its program is looked for where root's PATH has it too
    (readers.SBIN_PATH)."""
    command, *options = reader.version
    said = call([shutil.which(command, path=SBIN_PATH) or command, *options], check=True,
                capture_output=True, text=True).out
    return re.search(r"\d+\.\d+", said).group(0)


def printed(done):
    """The lines a block printed on standard output, empty ones left out
    (those that end a prompt's line)."""
    return [line for line in done.out.splitlines() if line]


def refusals(lines):
    """Messages of cryptline-users (lines, as bytes) up to what was not
    done, which ends each refusal (`: nothing added`, ...); a line that is
    no refusal, left out."""
    return [line.rpartition(b": nothing ")[0] for line in lines if b": nothing " in line]


def said_last(done):
    """The last line a block said at the terminal, in a list (empty if
    none), the empty lines left out."""
    return [line for line in done.err.splitlines() if line][-1:]


def read_log(path):
    """What a log file holds, for a failure's message."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError as error:
        return f"({error.strerror})"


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
    own (pexpect's), pastes `text` there whole, and types `lines` as a
    person would at password prompts, each of them:
      - a line (bytes), typed once a program has turned the echo off (or
        after `echo_wait` seconds, if none does), the next once that prompt
        is done;
      - or (prompt, line), typed once the terminal has shown `prompt`
        since the line before, as a person reads a prompt before answering
        it.  The echo tells nothing there: under sudo (Debian's use_pty),
        the terminal's echo is off from the moment sudo runs the command,
        in a terminal of sudo's own, long before the command's prompt shows.
        (A prompt is a program's own words, not the block's: the terminal
        shows the pasted block too.)
    The shell's standard output goes to a file; standard error is the
    terminal, which shows the pasted lines, the prompts and what goes to
    standard error.  Returns a Result: the status of the last command the
    shell ran, its standard output, and what the terminal showed from the
    paste on.  Fails with Hung, naming `name`, if it runs past
    `time_limit`."""
    deadline = time.monotonic() + time_limit
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out")
        redirected = ["-c", 'out=$1; shift; exec "$@" >"$out"', "sh", out, *command]
        # Typed at once, and the terminal let go of at once: pexpect's
        # pauses before each send and after the close are for programs that
        # miss what comes too soon, which a shell does not.
        child = pexpect.spawn("/bin/sh", redirected, env={**env, **SHELL_ENV}, cwd=cwd,
                              dimensions=(24, COLUMNS))
        child.delaybeforesend = None
        child.ptyproc.delayafterclose = 0
        shown = b""
        # Whether the shell ended (its output did), or said the status of
        # the block (None: neither yet).
        ended = None
        try:
            child.expect(STATUS, timeout=max(deadline - time.monotonic(), 0))
            child.send(text)
            for line in lines:
                if isinstance(line, tuple):
                    prompt, line = line
                    found = child.expect([re.escape(prompt), pexpect.EOF, STATUS],
                                         timeout=max(deadline - time.monotonic(), 0))
                    shown += child.before + (child.after if found == 0 else b"")
                    if found:
                        ended = found == 1
                        break
                    child.sendline(line)
                    continue
                _until_prompt(child, True, min(echo_wait, deadline - time.monotonic()))
                if not child.isalive():
                    break
                child.sendline(line)
                _until_prompt(child, False, deadline - time.monotonic())
            if ended is None:
                ended = child.expect([pexpect.EOF, STATUS],
                                     timeout=max(deadline - time.monotonic(), 0)) == 0
                shown += child.before
            if not ended:
                status = int(child.match.group(1))
                child.sendline(b"exit")
                child.expect(pexpect.EOF, timeout=max(deadline - time.monotonic(), 0))
        except pexpect.TIMEOUT:
            os.killpg(child.pid, signal.SIGKILL)
            child.close(force=True)
            raise Hung(f"hung: {name} ran past its time limit of {time_limit} s at a terminal "
                       f"and was killed; the terminal showed {shown + child.before!r}") from None
        child.close()
        if ended:
            # The block ended the shell itself.
            status = child.exitstatus if child.signalstatus is None else -child.signalstatus
        with open(out, "rb") as f_out:
            return Result(status, f_out.read(), shown.replace(b"\r\n", b"\n"))


class Walker:
    """Walks the docs' blocks for `case` (what a hang's message names),
    with the files of its own (stand-ins, the check from anywhere's) in
    `folder`.  A set-up says what it changes by overriding `runner`,
    `paster`, `skipped`, `check_installed_runs`, `log`, `close` and
    `block_time_limit`, and through `env` and `cwd`."""

    block_time_limit = BLOCK_TIME_LIMIT
    echo_wait = ECHO_WAIT

    def __init__(self, folder, case):
        self.case = case
        # The blocks that hung, shared with the walkers of other cases.
        self.hung = HUNG
        self.blocks = docs.all_blocks()
        self.site = docs.site()
        self.ran = []
        # The blocks this set-up does not run, by the reason it gives.
        self.not_run = {}
        self.env = dict(os.environ)
        self.cwd = docs.SOURCE_DIR
        self.scratch = folder
        make_passable_folder(self.scratch)
        # The files of Debian's that the readers' include blocks changed.
        self.included = set()
        # Commands of the set-up's own, found first on the PATH.
        self.bin = os.path.join(self.scratch, "bin")
        os.mkdir(self.bin)
        self.journal = os.path.join(self.scratch, "journal")
        self.stand_in("systemctl", systemctl(self.journal))
        self.env["PATH"] = os.pathsep.join([self.bin, self.env.get("PATH", os.defpath)])
        # What the site serves, which only a password may open.
        self.secret = secrets.token_hex(16)
        # A place of its own for each question asked of Dovecot, which
        # holds up the answers to a place after it refused one.
        self.places = (f"192.0.2.{n}" for n in itertools.count(1))

    def close(self):
        """Ends what the set-up started, and removes its folder, if it has
        to.  (Here nothing: in the test's sandbox, its processes end with
        the sandbox's PID namespace, and its folder is in the test's
        scratch folder.)"""

    def log(self):
        """The readers' logs, for a failure's message."""
        logs = "".join(f"\n{reader.name}'s log:\n{read_log(reader.log)}" for reader in READERS
                       if reader.log.startswith("/"))
        return f"what the services said as systemctl started them:\n{read_log(self.journal)}{logs}"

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

    def no_sessions(self, reader):
        """Why this set-up holds no session of `reader`'s open
        (readers.session), or None."""
        return None

    def from_anywhere(self):
        """What the nginx guide's check from any machine runs under, a
        prefix of its command (AS_FROM_ANYWHERE): the site's name leads to
        this machine, by its name lookup (/etc/hosts), and the machine
        trusts the certificate of the guide's block, as it trusts an
        authority's, and no other.  Nothing else sees them: the check on the
        server itself must do without."""
        folder = os.path.join(self.scratch, "from-anywhere")
        trusted = os.path.join(folder, "trusted")
        os.makedirs(trusted, exist_ok=True)
        shutil.copyfile(self.site.certificate, os.path.join(trusted, TRUST_BUNDLE))
        with open("/etc/hosts", encoding="utf-8") as f:
            lines = [*f.read().splitlines(), f"127.0.0.1 {self.site.name}"]
        hosts = os.path.join(folder, "hosts")
        with open(hosts, "w", encoding="utf-8") as f:
            f.writelines(f"{line}\n" for line in lines)
        return [sys.executable, "-c", AS_FROM_ANYWHERE, hosts, trusted]

    # -- running ---------------------------------------------------------

    @contextlib.contextmanager
    def watching(self, name):
        """Around a run of block `name`, however it is run (here at a
        terminal, or by a case of its own): fails at once if the block hung
        earlier in this process, naming the case it hung in, rather than
        wait out its time limit again; and notes a hang of this run (Hung),
        naming this walker's case."""
        if name in self.hung:
            raise Hung(f"hung: the block {name!r} was not run again: it hung earlier, in "
                       f"{self.hung[name]}")
        try:
            yield
        except Hung as error:
            self.hung[name] = self.case
            raise Hung(f"in {self.case}: {error}") from None

    def paster(self, admin=False, group=None):
        """Who pastes a block: the words that start their shell, its
        environment and folder, and the lines typed at the block's prompts
        before its own (sudo's password).  `admin`: a user whose sudo asks
        for their password; `group`: a member of that group.  Here the
        set-up's own user, root, pastes every block."""
        return [], self.env, self.cwd, []

    def run_block(self, name, typed=(), status=0, text=None, prefix=(), admin=False,
                  group=None):
        """Pastes block `name` (or `text`, as if it were that block) whole
        into an interactive bash at a terminal of its own, started under
        `prefix` if given, as the set-up's `admin` or a member of `group`
        where it has them (paster()), and types `typed` at its password
        prompts (lines, as at_terminal() takes them); returns its Result
        (at_terminal()), after checking the exit status of its last command
        (any, if `status` is None) and that the terminal showed no typed
        password.  Returns None, saying so, where the set-up does not run
        it."""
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
        start, env, cwd, before = self.paster(admin, group)
        typed = [*before, *typed]
        with self.watching(name):
            done = at_terminal([*self.runner(name), *prefix, *start, *SHELL], text.encode(),
                               typed, name=f"the block {name!r}",
                               time_limit=self.block_time_limit, echo_wait=self.echo_wait,
                               env=env, cwd=cwd)
        if status is not None and done.status != status:
            raise JourneyError(f"{name}: expected exit status {status}, found {done.status}"
                               f"{self.outside(done.err)}\n{text}\nstandard output: "
                               f"{done.out!r}\nthe terminal showed: "
                               f"{done.err.decode(errors='replace')}")
        shown = done.out + done.err
        self.check(b"\x1b[" not in shown,
                   f"{name}: expected no escape codes at a terminal that says TERM=dumb; the "
                   f"terminal showed {done.err!r}, standard output {done.out!r}")
        for password in (line[1] if isinstance(line, tuple) else line for line in typed):
            self.check(not password or password not in shown,
                       f"{name}: expected the password typed at its prompt to stay off the "
                       f"screen; the terminal showed {done.err!r}, standard output "
                       f"{done.out!r}")
        return done

    def not_run_here(self, names, reason):
        """Blocks `names` are not run by this set-up, for `reason`."""
        self.ran += names
        self.not_run.setdefault(reason, []).extend(names)

    def place(self, name):
        """Puts configuration block `name` (a file, no command) where its
        first line says, if it is for what is installed here."""
        reason = self.skipped(name)
        reader = docs.reader_of(name)
        if not reason and reader.version and re.search(r"-\d+\.\d+$", name):
            written_for = name.rsplit("-", 1)[1]
            installed = release(reader)
            if written_for != installed:
                reason = f"written for {reader.name} {written_for}, and this is {installed}"
        if reason:
            self.not_run_here([name], reason)
            return
        if self.blocks[name][0] in COMMANDS:
            self.make_file(name, reader)
            return
        self.ran.append(name)
        print(f"journey: {name}", file=sys.stderr, flush=True)
        with open(docs.reader_files(name).file, "w", encoding="utf-8") as f:
            f.write(self.blocks[name][1])

    def make_file(self, name, reader):
        """Configuration block `name`, a command that makes the file its
        first line names: named after the program that the file is for, as
        a guide that named a service after its program had it, it refuses
        to write over Debian's file of that name, saying what its guide
        shows (`<!-- output: NAME, another file -->`), and changes nothing;
        then it makes its own file, and run again, changes nothing."""
        path = docs.reader_files(name).file
        program = reader.service or reader.program
        other = os.path.join(os.path.dirname(path), program)
        with open(other, "rb") as f:
            before = f.read()
        said = [line.replace(path.encode(), other.encode())
                for line in docs.output(name, "another file")]
        done = self.run_block(name, status=1, text=docs.as_run(name).replace(path, other))
        with open(other, "rb") as f:
            after = f.read()
        self.check(all(any(line.endswith(words) for line in done.err.splitlines())
                       for words in said) and after == before,
                   f"{name}: expected it, named after {program}, to refuse to write over "
                   f"Debian's {other}, saying {said}, the file unchanged; the terminal showed "
                   f"{done.err!r}{'' if after == before else f', and the file holds {after!r}'}")
        self.run_block(name)
        made = os.stat(path)
        with open(path, "rb") as f:
            text = f.read()
        self.run_block(name)
        again = os.stat(path)
        with open(path, "rb") as f:
            self.check((again.st_ino, again.st_mtime_ns, f.read()) ==
                       (made.st_ino, made.st_mtime_ns, text),
                       f"{name}: expected a second run to leave {path} as the first made it")
        self.check_debian_files(reader)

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

    def ask(self, command, name, typed=None):
        """Runs `command`, the set-up's own question to a reader (not a
        block), where the reader's check block runs; returns its Result."""
        return call([*self.runner(name), *command], capture_output=True, input=typed,
                    env=self.env, cwd=self.cwd, name=" ".join(command[:4]))

    # -- the user file -----------------------------------------------------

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

    def of_file(self, said, users):
        """What the docs show cryptline-users saying of nginx's user file,
        said of `users` instead: its path, and its reader as the readers'
        table calls it (the command names the reader it took the file for,
        after the file)."""
        self.check(rules_of(users), f"expected {users} in a reader's folder of {TABLE_NAME}, as "
                   f"its guide's file: cryptline-users takes it for no reader's")
        ours, theirs = rules_of(self.site.users).called, rules_of(users).called
        return said.replace(f"{self.site.users} ({ours})".encode(),
                            f"{users} ({theirs})".encode()).replace(
                                self.site.users.encode(), users.encode())

    def answers(self, users, *passwords):
        """What is typed at cryptline-users' prompts for alice in `users`:
        each password once its prompt shows, the prompts as the user file's
        guide shows them (add and change ask twice, check once)."""
        prompts = [self.of_file(line, users) for line in docs.output("add-user", "its prompts")]
        return list(zip(prompts, passwords))

    def add_neighbour(self, users, reader):
        if reader.yescrypt:
            line = NEIGHBOUR + b":" + yescrypt(NEIGHBOUR_PASSWORD) + b"\n"
        else:
            line = self.cryptlines_line(NEIGHBOUR, NEIGHBOUR_PASSWORD)
        with open(users, "ab") as f:
            f.write(line)

    def which(self):
        return shutil.which("cryptline", path=self.env["PATH"])

    # -- the walk ----------------------------------------------------------

    def walk(self):
        """Runs the docs' blocks as a user runs them, the README's and then
        each reader's guide's, in the order the docs send a user there, each
        followed by what it must leave behind; then fails if a block of the
        docs was left out.  Fails first where the docs' own checks do."""
        docs.check_docs()
        self.not_run_here(list(QUICK_START), "the Quick start's commands run tools/bootstrap, "
                          "which builds the tool and runs this suite, the journey among it: "
                          "CI runs them in fresh Debian roots (.ci/run)")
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
        # The readers, in the order the docs send a user to their guides;
        # nginx's sends its user to the user file's guide, whose commands
        # the others run on their own user file.
        order = docs.reading_order()
        for reader in sorted(READERS, key=lambda reader: order.index(reader.guide)):
            if reader is NGINX:
                self.walk_nginx()
            else:
                self.walk_reader(reader)
        self.check_manpage_examples()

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
        left_out = sorted(set(self.blocks) - set(self.ran))
        self.check(not left_out, f"expected the walk to run every block of the docs; it left "
                   f"out {left_out}")

    def check_manpage_examples(self):
        """cryptline(1)'s example prints a line for each of bob and carol,
        the password typed at its prompts opening each; cryptline-users(8)'s
        adds them to the user file, beside malice, each with the password it
        prints for them."""
        typed = {b"bob": b"bob's password", b"carol": b"carol's password"}
        done = self.run_block("cryptline.1:1", list(typed.values()))
        lines = dict(line.split(b":", 1) for line in printed(done))
        self.check(list(lines) == list(typed) and all(
            re.fullmatch(HASH, lines[name]) and opens(password, lines[name])
            for name, password in typed.items()),
                   f"cryptline.1:1: expected a line for bob and for carol, each the hash of "
                   f"the password typed for them, {typed}; it printed {done.out!r}")
        done = self.run_block("cryptline-users.8:1")
        given = dict(line.split(b": ", 1) for line in printed(done))
        self.check(list(given) == list(typed) and self.names() == [NEIGHBOUR, *typed],
                   f"cryptline-users.8:1: expected it to add bob and carol after malice, "
                   f"printing the password of each; it printed {done.out!r}, and the file "
                   f"holds {self.lines()}")
        for name, password in given.items():
            self.check_user("cryptline-users.8:1", name, password)

    def installed_packages(self, reader):
        """After its install block, the packages it names are installed."""
        for package in docs.packages(reader):
            done = call(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True)
            self.check(done.out == b"install ok installed",
                       f"{reader.install}: expected the package {package} installed; dpkg "
                       f"says {done.out!r}")

    def walk_nginx(self):
        """The nginx guide: nginx installed, the user file made and alice
        added, the site in place and checked, on the server and as from
        any machine, with what it shows and logs; then her password
        checked, changed and her line removed (the user file's guide), each
        followed by who gets in, and what the commands refuse.  The set-up's
        admin adds, changes and removes, through sudo (paster())."""
        if self.run_block(NGINX.install):
            self.installed_packages(NGINX)

        # The user file: made once, then kept; root's, readable by www-data.
        users = self.site.users
        self.run_block(NGINX.users)
        self.run_block(NGINX.users)
        self.check_reader_file(NGINX, users)

        # A password too long to hash is refused before the file is touched.
        self.check_refused("add-user", self.answers(users, TOO_LONG, TOO_LONG),
                           "a password too long")
        # alice's line, with her password typed at both prompts.
        add = docs.add_block(NGINX)
        self.run_block(add, self.answers(users, PASSWORD, PASSWORD), admin=True)
        self.check(self.names() == [b"alice"],
                   f"{add}: expected alice's line alone; the file holds {self.lines()}")
        self.check_user(add, b"alice", PASSWORD)
        # The lock it made is root's alone: whoever may open it may hold it.
        info = os.stat(docs.lock_file())
        self.check(info.st_uid == 0 and info.st_mode & 0o777 == 0o600,
                   f"{add}: expected the lock {docs.lock_file()} root's, mode 600; found "
                   f"owner {info.st_uid}, mode {info.st_mode & 0o777:o}")
        # A second line for alice is refused: a reader would take her first.
        self.check_refused("add-user", [], "a line already")
        # A neighbour, added by this test: changing and removing alice must
        # leave malice's line alone.
        self.add_neighbour(users, NGINX)
        neighbour = self.line_of(NEIGHBOUR)

        # The site's folder, and the user's pages in it, which only a
        # password opens; the site's certificate, its configuration.
        self.run_block("site-folder")
        for page in ("index.html", "secret.html", "logo.png"):
            with open(os.path.join(self.site.root, page), "w", encoding="utf-8") as f:
                f.write(f"{page}: {self.secret}\n")
        self.run_block(NGINX.certificate)
        self.check_certificate(NGINX.certificate)
        for name in NGINX.configurations:
            self.place(name)
        done = self.run_block(NGINX.reload)
        if done:
            said = docs.output(NGINX.reload)
            self.check(set(said) <= set(done.err.splitlines()),
                       f"{NGINX.reload}: expected nginx to say {said}, as {NGINX.guide} shows; "
                       f"the terminal showed {done.err!r}")
            self.check_starts_at_boot(NGINX)
        served = not self.skipped(NGINX.check)
        if not served:
            self.not_run_here([NGINX.check, NGINX.check_anywhere, NGINX_LOGS],
                              self.skipped(NGINX.check))
        else:
            self.check_site("check", PASSWORD, gets_in=True)
            self.check_site(NGINX.check_anywhere, PASSWORD, gets_in=True,
                            block=NGINX.check_anywhere, prefix=self.from_anywhere())
            url = f"https://{self.site.name}/"
            with_password = ("-u", f"alice:{PASSWORD.decode()}")
            status, headers, body = self.fetch(url, *with_password)
            self.check(status == 200, f"check: expected {url} to answer 200 with alice's "
                       f"password; it answered {status}")
            self.check_strict(url, "with alice's password", headers)
            self.check_no_version(url, "with alice's password", headers, body)
            missing = f"{url}no-such-page"
            status, headers, body = self.fetch(missing, *with_password)
            self.check(status == 404, f"check: expected {missing} to answer 404 with alice's "
                       f"password; it answered {status}")
            self.check_no_version(missing, "a page that is not there", headers, body)
            self.check_asked("check", NGINX, docs.reader_files("server"), NEIGHBOUR,
                             NEIGHBOUR_PASSWORD, gets_in=True)
            self.check_capital("check", NGINX, docs.reader_files("server"))
            self.check_line_before("check", NGINX, docs.reader_files("server"))
            self.check_carriage_return("check", NGINX, docs.reader_files("server"))
            self.check_logs()
            self.check_nothing_served_without_a_password()
        self.check_password(add, PASSWORD, WRONG_PASSWORD)
        done = self.run_block("check-password-as-member", self.answers(users, PASSWORD),
                              group=NGINX.group)
        if done:
            self.check(printed(done) == docs.output("check-password"),
                       f"check-password-as-member: expected a member of {NGINX.group} to find "
                       f"alice's password matching, printing {docs.output('check-password')}; "
                       f"it printed {done.out!r}")

        # Two answers that differ change nothing.
        self.check_refused("change-password", self.answers(users, NEW_PASSWORD, WRONG_PASSWORD),
                           "two answers that differ")
        self.run_block("change-password", self.answers(users, NEW_PASSWORD, NEW_PASSWORD),
                       admin=True)
        self.check(self.names() == [b"alice", NEIGHBOUR],
                   f"change-password: expected alice's line, then malice's; the file holds "
                   f"{self.lines()}")
        self.check_user("change-password", b"alice", NEW_PASSWORD)
        self.check(self.line_of(NEIGHBOUR) == neighbour,
                   f"change-password: expected malice's line {neighbour!r} to stay; found "
                   f"{self.lines()}")
        self.check_password("change-password", NEW_PASSWORD, PASSWORD)
        if served:
            self.check_site("change-password", NEW_PASSWORD, gets_in=True)
            self.check_site("change-password", PASSWORD, gets_in=False)

        # While another holds the lock, and where the file is a link,
        # nothing is removed.
        with open(docs.lock_file(), "rb") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            self.check_refused("remove-user", [], "the lock held")
        self.check_link_refused()
        self.run_block("remove-user", admin=True)
        self.check(self.lines() == [neighbour],
                   f"remove-user: expected malice's line {neighbour!r} alone to stay; the file "
                   f"holds {self.lines()}")
        if served:
            self.check_asked("remove-user", NGINX, docs.reader_files("server"), NEIGHBOUR,
                             NEIGHBOUR_PASSWORD, gets_in=True)
            self.check_site("remove-user", NEW_PASSWORD, gets_in=False)
        # With no line for alice, neither checking nor changing her password
        # can be done, nor removing her line, and each says so.
        self.check_refused("check-password", [], "no line", status=2)
        for name in ("change-password", "remove-user"):
            self.check_refused(name, [], "no line", said_of="check-password")

    def walk_reader(self, reader):
        """The guide of `reader`: installed, its file made, its
        configuration in place, alice added, then the user file's commands
        on its file, each followed by who gets in, the machine's own
        accounts among them; in each layout of Debian's configuration of it;
        and what the commands refuse of the names it reads by rules of its
        own (the readers' table).  Where installing it would remove another
        package, nothing of its guide runs (readers.displaces)."""
        files = docs.users_files(reader)
        users = files.users
        displaced = displaced_by(reader)
        if displaced:
            self.not_run_here(docs.blocks_of(reader), displaced)
            return
        if self.run_block(reader.install):
            self.installed_packages(reader)
        reason = self.skipped(reader.users)
        if reason:
            self.not_run_here([name for name in docs.blocks_of(reader)
                               if name != reader.install], reason)
            return
        if reader.reconfigure:
            debian = self.configuration_of(reader)
            self.twice(reader, reader.reconfigure)
            self.check_needs_its_lines(reader, reader.reconfigure, debian)
        if reader.network:
            self.give_network_address(reader)
        self.run_block(reader.users)
        self.check_reader_file(reader, users)
        if reader.account:
            self.run_block(reader.account)
            self.run_block(reader.account)
        if reader.credential:
            self.check_credential(reader)
        if reader.certificate:
            self.run_block(reader.certificate)
            self.check_certificate(reader.certificate, reader.group)
        for name in reader.configurations:
            self.place(name)
        self.check_debian_files(reader)
        if reader.service and not self.skipped(reader.reload):
            # apt starts it at once, on Debian's configuration, as its guide
            # says: what its blocks then change, it must read anew.
            command = ["systemctl", "reload-or-restart", reader.service]
            done = self.ask(command, reader.reload)
            self.check(done.status == 0, f"{' '.join(command)}: expected {reader.service} "
                       f"started; exit status {done.status}\n{self.log()}")
        if reader.include:
            self.twice(reader, reader.include)
        version = release(reader) if reader.version else None
        if version in reader.reads_no_file:
            self.check_reads_no_file(reader, version)
            return
        if reader.reload and self.run_block(reader.reload) and reader.start:
            self.check_starts_at_boot(reader)
        what = f"{reader.name} ({reader.check})"

        self.run_block(docs.add_block(reader), self.answers(users, PASSWORD, PASSWORD))
        self.add_neighbour(users, reader)
        self.reload_reader(reader)
        self.check_reader(what, reader, PASSWORD, gets_in=True)
        self.check_reader(what, reader, WRONG_PASSWORD, gets_in=False)
        if reader.command_line:
            self.run_block(reader.command_line)
        # The questions asked of the server that runs the reader need it
        # running, which a set-up may not have it do (skipped()).
        served = not self.skipped(reader.service_check or reader.check)
        if reader.service_check and served:
            for password, gets_in in ((PASSWORD, True), (WRONG_PASSWORD, False)):
                self.check_reader(f"{reader.name} ({reader.service_check})", reader, password,
                                  gets_in, block=reader.service_check)
        elif reader.service_check:
            self.not_run_here([reader.service_check], self.skipped(reader.service_check))
        self.check_asked(what, reader, files, NEIGHBOUR, NEIGHBOUR_PASSWORD, gets_in=True)
        if served:
            self.check_refusals(what, reader, files)
        if reader.mail:
            self.check_what_mail_shows(what, reader, files)
        if served and reader.greeting:
            self.check_greeting(what, reader, files)
        self.check_machine_accounts(what, reader, files)
        if served:
            self.check_handed(what, reader, files)
        self.check_capital(what, reader, files)
        self.check_line_before(what, reader, files)
        self.check_carriage_return(what, reader, files)
        self.check_wide_line(what, reader, files)
        if reader.other_layout:
            self.turn_to_other_layout(reader, files)

        self.change_while_held(what, reader, files, "change-password",
                               self.answers(users, NEW_PASSWORD, NEW_PASSWORD), PASSWORD)
        self.reload_reader(reader)
        # (That the old password no longer opens her line, the nginx
        # section shows of the block; each refusal costs a reader's delay.)
        self.check_asked(f"{what}, after change-password", reader, files, b"alice",
                         NEW_PASSWORD, gets_in=True)

        self.change_while_held(what, reader, files, "remove-user", [], NEW_PASSWORD)
        self.reload_reader(reader)
        self.check_asked(f"{what}, after remove-user", reader, files, b"alice", NEW_PASSWORD,
                         gets_in=False)
        self.check_asked(f"{what}, after remove-user", reader, files, NEIGHBOUR,
                         NEIGHBOUR_PASSWORD, gets_in=True)
        self.check_without_a_hash(what, reader, files)
        self.check_no_password_in_configuration(what, reader)
        self.check_debian_files(reader)

    def check_credential(self, reader):
        """The block that makes the login of the reader's own command line
        (readers.credential), run twice: the second run changes nothing, and
        what it made is root's alone."""
        before = self.configuration_of(reader)
        self.twice(reader, reader.credential)
        made = sorted(set(self.configuration_of(reader)) - set(before))
        modes = {path: os.stat(path) for path in made}
        self.check(made and all(info.st_uid == 0 and not info.st_mode & 0o077
                                for info in modes.values()),
                   f"{reader.credential}: expected it to make a file of root's alone; it made "
                   + (", ".join(f"{path} (mode {info.st_mode & 0o777:o}, owner {info.st_uid})"
                                for path, info in modes.items()) or "none"))

    def check_reads_no_file(self, reader, version):
        """On a version of `reader` that reads no user file
        (readers.reads_no_file), its reload block fails, printing what its
        guide shows, and the journey follows the guide no further."""
        said = docs.output(reader.reload, f"{reader.name} {version}")
        done = self.run_block(reader.reload, status=1)
        self.check(all(any(line.endswith(words) for line in done.err.splitlines())
                       for words in said),
                   f"{reader.reload}: expected it to fail on {reader.name} {version}, printing "
                   f"a line that ends {said}, as its guide says; the terminal showed "
                   f"{done.err!r}")
        self.not_run_here([name for name in docs.blocks_of(reader) if name not in self.ran],
                          f"{reader.name} {version} reads no user file, as its guide says "
                          f"(its reload block fails)")

    def check_no_password_in_configuration(self, what, reader):
        """No file of the reader's configuration folder holds a password
        typed at the blocks, or one of the journey's own users: a person's
        password in the clear."""
        passwords = (PASSWORD, NEW_PASSWORD, NEIGHBOUR_PASSWORD, CAPITAL_PASSWORD)
        found = sorted(path for folder, _, names in os.walk(reader.configuration)
                       for path in (os.path.join(folder, name) for name in names)
                       if any(password in self.read_bytes(path) for password in passwords))
        self.check(not found, f"{what}: expected no person's password in the clear in "
                   f"{reader.configuration}; {', '.join(found)} holds one")

    @staticmethod
    def read_bytes(path):
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError:
            return b""

    def cryptlines_line(self, name, password):
        """The line that cryptline writes for `name` with `password`."""
        return call(["cryptline", name, password], capture_output=True, env=self.env,
                    cwd=self.cwd, check=True).out

    @contextlib.contextmanager
    def edited_by_hand(self, reader, files, edit):
        """The reader's user file as `edit` makes it of what it holds, as an
        admin edits it by hand, and read anew by the reader; once the block
        is done, as it was, read anew again (after a failed check, it stays
        as the check found it).  Yields what it held and what it holds."""
        with open(files.users, "rb") as f:
            before = f.read()
        edited = edit(before)
        with open(files.users, "wb") as f:
            f.write(edited)
        self.reload_reader(reader)
        yield before, edited
        with open(files.users, "wb") as f:
            f.write(before)
        self.reload_reader(reader)

    def check_capital(self, what, reader, files):
        """A line for `Alice`, after alice's, lets Alice in with its
        password, unless the readers' table says that `reader` takes
        names of a-z, 0-9 and . _ @ - alone (`plain`: Dovecot lowercases
        the names it is given, Exim finds a name whatever its case), so
        that the real reader shows the table's rule right.  Where it takes
        them alone, its guide's add block refuses `Alice` for its file,
        saying why, as the guide shows, and so a name that holds another
        character the reader refuses."""
        plain = rules_of(files.users).plain
        # (alice has a line of her own, which Alice's password does not open.)
        line = self.cryptlines_line("Alice", CAPITAL_PASSWORD)
        with self.edited_by_hand(reader, files, lambda held: held + line) as (before, _):
            self.check_asked(f"{what}, a line for Alice ({'' if plain else 'no '}plain names "
                             f"alone, as {TABLE_NAME} says)", reader, files, b"Alice",
                             CAPITAL_PASSWORD, gets_in=not plain)
        if not plain:
            return
        add = docs.add_block(reader)
        shown = docs.output(add, "a capital letter")
        for name in ("Alice", "ann+x"):
            written = docs.as_run(add)
            given = docs.USER_COMMAND.match(written)
            text = written[:given.start(3)] + name + written[given.end(3):]
            done = self.run_block(add, status=1, text=text)
            said = [line.replace(b"'Alice'", f"'{name}'".encode()) for line in shown]
            with open(files.users, "rb") as f:
                after = f.read()
            self.check(said_last(done) == said and after == before,
                       f"{what}: expected {add} to refuse {name} for {files.users}, saying "
                       f"{said}, the file unchanged; the terminal showed {done.err!r}")

    def check_line_before(self, what, reader, files):
        """A line made by hand for `Alice`, before alice's, lets alice in
        with Alice's password where the readers' table says that `reader`
        reads a line's name by rules of its own (`strict`: Exim's lsearch
        finds a name whatever its case), and only there, so that the real
        reader shows the table's rule right.  Where it does, the commands,
        its guide's add and the user file's guide's others on the reader's
        file, refuse to work while the line is there, naming it, as its
        guide shows (each up to what it did not do), the file unchanged."""
        strict = rules_of(files.users).strict
        line = self.cryptlines_line("Alice", CAPITAL_PASSWORD)
        with self.edited_by_hand(reader, files, lambda held: line + held) as (_, edited):
            self.check_asked(f"{what}, a line for Alice before alice's ({'' if strict else 'not '}"
                             f"strict lines, as {TABLE_NAME} says)", reader, files, b"alice",
                             CAPITAL_PASSWORD, gets_in=strict)
            if not strict:
                return
            add = docs.add_block(reader)
            said = refusals(docs.output(add, f"a line {reader.name} reads otherwise"))
            for name, status in ((add, 1), ("check-password", 2), ("change-password", 1),
                                 ("remove-user", 1)):
                done = self.run_block(name, status=status, text=docs.as_run(name, files.users))
                with open(files.users, "rb") as f:
                    after = f.read()
                self.check(refusals(said_last(done)) == said and after == edited,
                           f"{what}: expected {name} to refuse to work on {files.users} while "
                           f"its first line is Alice's, saying {said}, the file unchanged; the "
                           f"terminal showed {done.err!r}")

    def check_carriage_return(self, what, reader, files):
        """A line made by hand that ends in a carriage return, as a file
        edited on another system has them, lets its user in, unless the
        readers' table says that `reader` reads it as the hash's last byte
        (CR kept), so that the real reader shows the table's rule right."""
        kept = rules_of(files.users).keeps_cr
        line = self.cryptlines_line(CR_USER, CR_PASSWORD)[:-1] + b"\r\n"
        with self.edited_by_hand(reader, files, lambda held: held + line):
            self.check_asked(f"{what}, a line that ends in a carriage return (CR "
                             f"{'kept' if kept else 'dropped'}, as {TABLE_NAME} says)", reader,
                             files, CR_USER, CR_PASSWORD, gets_in=not kept)

    def check_wide_line(self, what, reader, files):
        """Where the readers' table says that `reader` reads a line wider
        than its WIDTH as several, a comment of that width, then a line for
        carol at its end, lets carol in with the real reader, and its
        guide's add block refuses to work on the file while it stands, the
        file unchanged."""
        width = rules_of(files.users).width
        if not width:
            return
        line = b"#" + b"b" * (width - 1) + self.cryptlines_line(CR_USER, CR_PASSWORD)
        with self.edited_by_hand(reader, files, lambda held: held + line) as (_, wide):
            self.check_asked(f"{what}, carol's line after a comment of {width} bytes (WIDTH, "
                             f"as {TABLE_NAME} says)", reader, files, CR_USER, CR_PASSWORD,
                             gets_in=True)
            add = docs.add_block(reader)
            done = self.run_block(add, status=1, text=docs.as_run(add))
            with open(files.users, "rb") as f:
                after = f.read()
            self.check(after == wide, f"{what}: expected {add} to refuse to work on "
                       f"{files.users} while a line of it is wider than {width} bytes, the file "
                       f"unchanged; the terminal showed {done.err!r}")

    def check_without_a_hash(self, what, reader, files):
        """A line without a hash (`alice:`, a hand edit): the reader lets any
        password in for it, or none, as its guide says; check-password, on
        the reader's file, says it cannot check it (exit status 2), as the
        user file's guide shows."""
        with self.edited_by_hand(reader, files, lambda held: held + b"alice:\n"):
            self.check_asked(f"{what}, a line without a hash", reader, files, b"alice",
                             WRONG_PASSWORD, gets_in=reader.opens_a_line_without_a_hash)
            done = self.run_block("check-password", status=2,
                                  text=docs.as_run("check-password", files.users))
            said = [self.of_file(line, files.users)
                    for line in docs.output("check-password", "no hash")]
            self.check(said_last(done) == said,
                       f"{what}: expected check-password on a line without a hash to say "
                       f"{said}; the terminal showed {done.err!r}")

    @staticmethod
    def at_boot(reader):
        """What runs `reader` that the machine may start at boot, its init
        script (/etc/init.d/NAME) and its systemd unit (NAME.service), those
        of them it has, and which of them start at the next boot, as the
        links that Debian's tools make say (tools/boot-services)."""
        service = service_of(reader)
        has = [path for path in (f"/etc/init.d/{service}",) if os.path.isfile(path)]
        has += [f"{service}.service" for folder in ("/lib/systemd/system",
                                                     "/usr/lib/systemd/system")
                if os.path.isfile(os.path.join(folder, f"{service}.service"))][:1]
        listed = call([BOOT_SERVICES], capture_output=True, text=True, check=True).out
        return has, [name for name in has if name in listed.splitlines()]

    def check_starts_at_boot(self, reader):
        """After its reload block, the service that runs `reader` starts at
        each boot, its init script and its unit, those of them it has.  (The
        Quick start's test command leaves it off, and so does the
        sandbox.)"""
        has, on = self.at_boot(reader)
        self.check(has and on == has,
                   f"{reader.reload}: expected {service_of(reader)} to start at each boot after "
                   f"it, its init script and its unit ({', '.join(has) or 'neither is here'}); "
                   f"by the links that Debian's tools make (tools/boot-services), "
                   f"{', '.join(on) or 'none'} of them does")

    def reload_reader(self, reader):
        """After a change to the file, the reader's reload block, where its
        guide says to run it then."""
        if reader.reload and reader.reload_after_change:
            self.run_block(reader.reload)

    def twice(self, reader, name):
        """Block `name` of the reader's guide that changes Debian's own
        configuration of it (its answers, or the files that read the
        guide's), run twice: the second run changes nothing.  What the
        first changed is noted (self.included)."""
        first = self.configuration_of(reader)
        self.run_block(name)
        before = self.configuration_of(reader)
        self.included |= {path for path in before if before[path] != first.get(path)}
        self.run_block(name)
        after = self.configuration_of(reader)
        changed = sorted(path for path in set(before) | set(after)
                         if before.get(path) != after.get(path))
        self.check(not changed, f"{name}: expected a second run to change nothing; it changed "
                   f"{changed}")

    def check_needs_its_lines(self, reader, name, debian):
        """Block `name`, which changed lines of Debian's configuration of
        `reader` (as `debian` holds it, {path: bytes}), run where one of
        those lines is missing (a hand edit): it changes nothing, saying
        what its guide's `<!-- output: NAME, a line missing -->` says of
        the line that it names (exit status 1)."""
        done = self.configuration_of(reader)
        said = docs.output(name, "a line missing")
        (named,) = set(re.findall(rb"no line (\S+?)=", b"".join(said)))
        for path, text in debian.items():
            changed = set(text.splitlines(True)) - set(done.get(path, b"").splitlines(True))
            for line in sorted(changed):
                with open(path, "wb") as f:
                    f.write(text.replace(line, b"", 1))
                before = self.configuration_of(reader)
                shown = self.run_block(name, status=1)
                expected = [words.replace(named, line.partition(b"=")[0]) for words in said]
                self.check(said_last(shown) == expected and self.configuration_of(reader) == before,
                           f"{name}: expected it, on {path} without its line {line!r}, to say "
                           f"{expected} and change nothing; the terminal showed {shown.err!r}")
            if changed:
                with open(path, "wb") as f:
                    f.write(done[path])

    @staticmethod
    def configuration_of(reader):
        """What the files of `reader`'s configuration folder hold, and its
        files alone in a folder (readers.files): {path: bytes}."""
        found = {}
        paths = [os.path.join(folder, name)
                 for folder, _, names in os.walk(reader.configuration) for name in names]
        for path in paths + list(reader.files):
            if os.path.isfile(path) and os.access(path, os.R_OK):
                with open(path, "rb") as f:
                    found[path] = f.read()
        return found

    def check_debian_files(self, reader):
        """The files that Debian put in `reader`'s configuration folder are
        as Debian installed them (dpkg's and ucf's records), but those its
        guide's include block changes: the guide's own stand beside them."""
        _, changed = debian_files(reader)
        changed = sorted(path for path in changed if inside(path, reader.configuration)
                         and path not in self.included)
        self.check(not changed, f"{reader.name}: expected Debian's files in "
                   f"{reader.configuration} as Debian installed them; {', '.join(changed)} "
                   "changed (dpkg's and ucf's records say so)")

    def turn_to_other_layout(self, reader, files):
        """Debian's configuration of `reader` turned to its other layout
        (readers.other_layout), as Debian's tool leaves it: before the
        guide's include block runs again, the reader's reload fails or lets
        nobody in; after it and the reload, alice gets in, and the reader
        refuses what it must."""
        layout, path, line, other = reader.other_layout
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.check(text.count(f"{line}\n") == 1, f"{reader.name}: expected {path} to hold the "
                   f"line {line!r} once, as Debian installs it; it holds {text!r}")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace(f"{line}\n", f"{other}\n"))
        what = f"{reader.name} ({reader.check}), in {layout}"
        self.run_block(reader.reload, status=None)
        self.check_asked(f"{what}, before {reader.include}", reader, files, b"alice", PASSWORD,
                         gets_in=False)
        self.twice(reader, reader.include)
        self.run_block(reader.reload)
        self.check_reader(what, reader, PASSWORD, gets_in=True)
        self.check_asked(what, reader, files, NEIGHBOUR, NEIGHBOUR_PASSWORD, gets_in=True)
        self.check_refusals(what, reader, files)

    def check_refusals(self, what, reader, files):
        """What `reader` must refuse alice with her password, whatever the
        file holds (readers.refuses): each question fails with exit status
        1, the reader's refusal."""
        for question, command in reader.refuses:
            command = self.question(command, files, b"alice", PASSWORD)
            done = self.ask(command, reader.check)
            self.check(done.status == 1, f"{what}: expected {question} to be refused (exit "
                       f"status 1); {describe(command)} said {done.out!r} {done.err!r}, exit "
                       f"status {done.status}")

    def give_network_address(self, reader):
        """Gives the loopback of the network that `reader` serves on the
        address of another machine's questions (readers.NETWORK_ADDRESS),
        as a machine has one on its network beside 127.0.0.1."""
        call([*self.runner(reader.check), shutil.which("ip", path=SBIN_PATH) or "ip",
              "address", "replace", f"{NETWORK_ADDRESS}/32", "dev", "lo"], check=True)

    def check_what_mail_shows(self, what, reader, files):
        """A mail server (readers.Mail) takes a message from alice, logged
        in, for another domain, and holds it; neither its greeting nor the
        headers it added to the message (its Received:) name its version.
        The message is then removed, so that none waits to leave."""
        mail = reader.mail
        sent = self.ask(self.question(mail.send, files, b"alice", PASSWORD), reader.check)
        taken = re.search(rb"^DATA: 250 .*\bid=(\S+)", sent.out, re.M)
        self.check(sent.status == 0 and taken, f"{what}: expected a message from alice to "
                   f"another domain to be taken (250, naming its id); it said {sent.out!r} "
                   f"{sent.err!r}, exit status {sent.status}")
        message = taken.group(1).decode()
        shown = self.ask([word.format(id=message) for word in mail.headers], reader.check)
        deadline = time.monotonic() + self.block_time_limit
        # (While the server tries to send it on, it holds the message's lock.)
        while self.ask([word.format(id=message) for word in mail.remove], reader.check).status:
            self.check(time.monotonic() < deadline, f"{what}: expected {mail.remove[0]} to "
                       f"remove the message {message}; it kept failing for "
                       f"{self.block_time_limit} s")
            time.sleep(0.1)
        version = self.version_of(what, reader, mail.version)
        greeting = re.search(rb"^greeting: (.*)$", sent.out, re.M).group(1)
        headers = shown.out.partition(b"\n\n")[2]
        self.check(b"Received: " in headers, f"{what}: expected the headers of message "
                   f"{message} to hold the server's Received:; {' '.join(mail.headers)} "
                   f"printed {shown.out!r} {shown.err!r}")
        for where, text in (("greeting", greeting), ("headers added to a message", headers)):
            self.check(version not in text,
                       f"{what}: expected its {where} to name no version; "
                       f"{version.decode()} is there: {text.decode(errors='replace')}")

    def version_of(self, what, reader, command):
        """The version that `reader`'s `command` says it is."""
        said = self.ask(list(command), reader.check).out
        version = re.search(rb"version (\S+)", said)
        self.check(version, f"{what}: expected {' '.join(command)} to say its version; it "
                   f"said {said!r}")
        return version.group(1)

    def check_greeting(self, what, reader, files):
        """The greeting of the server that runs `reader` (readers.greeting)
        names no version."""
        question, command = reader.greeting
        asked = self.question(question, files, b"alice", PASSWORD)
        done = self.ask(asked, reader.check)
        greeting = re.search(rb"^greeting: (.*)$", done.out, re.M)
        self.check(greeting, f"{what}: expected {describe(asked)} to print the greeting; it "
                   f"said {done.out!r} {done.err!r}, exit status {done.status}")
        version = self.version_of(what, reader, command)
        self.check(version not in greeting.group(1),
                   f"{what}: expected its greeting to name no version; {version.decode()} is "
                   f"there: {greeting.group(1).decode(errors='replace')}")

    def change_while_held(self, what, reader, files, name, typed, password):
        """Block `name` of the user file's guide (change-password,
        remove-user) run on the reader's file, `typed` at its prompts
        (at_terminal()), while a session of alice, logged in with
        `password`, is held open.  Where the reader is a mail server
        (readers.Mail.held), that session may send nothing then, its next
        MAIL refused for now, so that its client logs in again.  Where its
        sessions outlive the reload (readers.session), the reload and then
        its guide's block that ends a user's sessions run too, after which
        alice's session is over, and malice's, held beside it, goes on."""
        text = docs.as_run(name, files.users)
        held = reader.mail.held if reader.mail else reader.session
        reason = self.no_sessions(reader) if reader.session else None
        if not held or reason:
            self.run_block(name, typed, text=text)
            if reader.session:
                self.reload_reader(reader)
                done = self.run_block(reader.end_session, status=None)
                said = docs.output(reader.end_session, "no session")
                self.check(done.status != 0 and printed(done) == said,
                           f"{reader.end_session}: expected it, with no session to end, to "
                           f"fail, saying {said}; it said {done.out!r}, exit status "
                           f"{done.status}")
                say_skipped(f"{what}: no session is held around {name}: {reason}")
            return
        sessions = [(b"alice", password)] + ([(NEIGHBOUR, NEIGHBOUR_PASSWORD)]
                                             if reader.session else [])
        deadline = time.monotonic() + self.block_time_limit
        with contextlib.ExitStack() as stack:
            holding = [self.hold(stack, what, reader, held, files, user, secret, name,
                                 deadline) for user, secret in sessions]
            self.run_block(name, typed, text=text)
            if reader.session:
                self.reload_reader(reader)
                self.run_block(reader.end_session)
            ended = []
            for process, said in holding:
                try:
                    out, _ = process.communicate(b"\n",
                                                 timeout=max(deadline - time.monotonic(), 1))
                except subprocess.TimeoutExpired:
                    raise Hung(f"hung: a held session did not end within "
                               f"{self.block_time_limit} s") from None
                ended.append((process.returncode, (said + out).decode(errors="replace")))
        (status, said), *others = ended
        if reader.mail:
            self.check(status == 1 and re.search(r"^MAIL: 4\d\d ", said, re.M),
                       f"{what}: expected alice's session, logged in before {name} and held "
                       f"open while it ran, to be refused for now at its next MAIL (4xx, exit "
                       f"status 1), so that its client logs in again; it said {said}, exit "
                       f"status {status}")
            return
        self.check(status == 1, f"{what}: expected alice's session, logged in before {name}, "
                   f"to be over after the reload and {reader.end_session} (exit status 1); it "
                   f"said {said}, exit status {status}")
        for status, said in others:
            self.check(status == 0, f"{what}: expected malice's session to go on after "
                       f"{name}, the reload and {reader.end_session} (exit status 0); it said "
                       f"{said}, exit status {status}")

    def hold(self, stack, what, reader, command, files, user, password, name, deadline):
        """A session of `user`'s, logged in with `password` by `command` (a
        held question of `reader`'s) before block `name` runs:
        (the process, what it said), once it says it is in; the process is
        killed when `stack` closes, if it still runs."""
        command = self.question(command, files, user, password)
        held = stack.enter_context(subprocess.Popen(
            [*self.runner(reader.check), *command], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=self.env, cwd=self.cwd,
            start_new_session=True))
        stack.callback(lambda: held.poll() is None and os.killpg(held.pid, signal.SIGKILL))
        said = b""
        while b"held: logged in\n" not in said and held.poll() is None:
            if not select.select([held.stdout], [], [],
                                 max(deadline - time.monotonic(), 0))[0]:
                raise Hung(f"hung: {describe(command)} did not log {user!r} in within "
                           f"{self.block_time_limit} s; it said {said!r}")
            said += os.read(held.stdout.fileno(), 65536)
        if b"held: logged in\n" not in said:
            said += held.communicate()[0]
            self.check(False, f"{what}: expected a session of {user!r} to log in before "
                       f"{name}; it said {said!r}, exit status {held.returncode}")
        return held, said

    # -- what a block leaves behind ----------------------------------------

    def check_example(self, name):
        """The example writes a line for its user, as the README shows."""
        (sample,) = [line for line in self.blocks["example"][1].splitlines()
                     if not line.startswith("$ ")]
        user = sample.split(":")[0].encode()
        done = self.run_block("example")
        self.check(re.fullmatch(re.escape(user) + b":" + HASH + b"\n", done.out),
                   f"{name}: expected a line like {sample!r}; it wrote {done.out!r}")

    def check_reader_file(self, reader, users):
        """The reader's user file, as its block made it: empty, root's,
        readable by the reader's group alone (or by root alone), and by
        nobody else."""
        info = os.stat(users)
        mode = info.st_mode & 0o777
        group = grp.getgrgid(info.st_gid).gr_name
        if reader.group:
            right_group = group == reader.group and mode & 0o070 == 0o040
        else:
            right_group = not mode & 0o070
        self.check(info.st_size == 0 and info.st_uid == 0 and right_group and not mode & 0o007,
                   f"{reader.users}: expected an empty file of root's, readable by "
                   f"{reader.group or 'root'} alone; found mode {mode:o}, owner "
                   f"{info.st_uid}:{group}, size {info.st_size}")

    def check_site(self, name, password, gets_in, block="check", prefix=()):
        """Block `block` (a check of the nginx guide's site), under `prefix`,
        with `password` typed for alice: if `gets_in`, it prints what the
        guide says of its checks; else it does not print its first line.
        With a wrong password she never gets in."""
        said = docs.output("check")
        welcome = said[0]
        done = self.run_block(block, [password], status=0 if gets_in else None, prefix=prefix)
        if gets_in:
            self.check(done.out.splitlines() == said,
                       f"{name}: expected {block} to print {said}, as {NGINX.guide} says; "
                       f"it printed {done.out!r}")
        else:
            self.check(welcome not in done.out.splitlines(),
                       f"{name}: expected alice to be refused with {password!r}; the check "
                       f"printed {done.out!r}")

    def fetch(self, url, *options):
        """What the site answers `url` without a password (unless `options`
        give one): (status, headers, body), the headers {name in lower case:
        value}.  The site's name leads to this machine, and its certificate
        is trusted."""
        done = self.ask(["curl", "-sS", "--connect-to", f"{self.site.name}::127.0.0.1:",
                         "--cacert", self.site.certificate, *options, "-D", "-", "-o", "-",
                         "-w", "\n%{http_code}", url], "check")
        self.check(done.status == 0, f"curl {url}: expected an answer; curl said {done.err!r}")
        answer, _, status = done.out.rpartition(b"\n")
        head, _, body = answer.partition(b"\r\n\r\n")
        headers = {}
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.decode(errors="replace").partition(":")
            headers[name.strip().lower()] = value.strip()
        return int(status), headers, body

    def check_strict(self, url, what, headers):
        """An HTTPS answer tells browsers to come back over HTTPS alone
        (Strict-Transport-Security, with a max-age of more than 0)."""
        said = headers.get("strict-transport-security", "")
        age = re.search(r"(?i)\bmax-age=\"?(\d+)", said)
        self.check(age and int(age.group(1)) > 0,
                   f"site: expected {url} ({what}) to tell browsers to keep to HTTPS "
                   f"(Strict-Transport-Security, with a max-age); it said "
                   f"{repr(said) if said else 'nothing of it'}")

    def check_no_version(self, url, what, headers, body):
        """An answer of the nginx guide's site shows no version of nginx,
        in its headers or on its page (NGINX_VERSION)."""
        shown = [f"{name}: {value}" for name, value in headers.items()
                 if NGINX_VERSION.search(value)]
        shown += NGINX_VERSION.findall(body.decode(errors="replace"))
        self.check(not shown, f"site: expected {url} ({what}) to show no version of nginx, in "
                   f"its headers or on its page, as {NGINX.guide} sets it up; it showed {shown}")

    def check_logs(self):
        """A name typed in error (a password in the name field, as the
        nginx guide has it), which has no line: nginx logs it in error.log
        as the guide shows, and in access.log as the request's user; and
        the guide's block shows who may read the logs, as Debian made
        them."""
        (said,) = docs.output("check", "error.log for a name with no line")
        found = re.fullmatch(rb'user "(.+)" was not found in "(.+)"', said)
        self.check(found and found.group(2) == self.site.users.encode(),
                   f"{NGINX.guide}: expected the error.log line of a name with no line to "
                   f"read user \"NAME\" was not found in \"{self.site.users}\"; it reads "
                   f"{said!r}")
        typed = found.group(1)
        logs = {"error.log": NGINX.log,
                "access.log": os.path.join(os.path.dirname(NGINX.log), "access.log")}
        sizes = {label: os.path.getsize(path) for label, path in logs.items()}
        url = f"https://{self.site.name}/"
        status, _, _ = self.fetch(url, "-u", f"{typed.decode()}:{WRONG_PASSWORD.decode()}")
        self.check(status == 401, f"check: expected {url} to answer 401 to the name "
                   f"{typed!r}; it answered {status}")
        # (nginx may write access.log once curl has its answer.)
        as_user = re.compile(rb"^\S+ - " + re.escape(typed) + rb" \[", re.M)
        deadline = time.monotonic() + self.block_time_limit
        while True:
            gained = {}
            for label, path in logs.items():
                with open(path, "rb") as f:
                    f.seek(sizes[label])
                    gained[label] = f.read()
            if said in gained["error.log"] and as_user.search(gained["access.log"]):
                break
            self.check(time.monotonic() < deadline,
                       f"check: expected nginx to log the name {typed!r}, which has no line, "
                       f"in error.log as {said!r} and in access.log as the request's user, as "
                       f"{NGINX.guide} says; in {self.block_time_limit} s they gained {gained}")
            time.sleep(0.05)
        done = self.run_block(NGINX_LOGS)
        shown = docs.output(NGINX_LOGS)
        self.check(printed(done) == shown, f"{NGINX_LOGS}: expected it to print {shown}, as "
                   f"{NGINX.guide} shows; it printed {done.out!r}")

    def check_certificate(self, name, group=None):
        """The certificate that block `name` makes to try a reader with lies
        outside the folders whose certificates the machine trusts (TRUSTED),
        and is no certificate authority, whose key could vouch for any
        name; its key is root's, readable by `group` if given, and by
        nobody else."""
        certificate, key = docs.certificate_made(name)
        info = os.stat(key)
        mode = info.st_mode & 0o777
        readers = {0o040: grp.getgrgid(info.st_gid).gr_name, 0: None}.get(mode & 0o070, "?")
        self.check(info.st_uid == 0 and readers == group and not mode & 0o007,
                   f"{name}: expected the key {key} root's, readable by "
                   f"{group or 'root'} alone; found mode {mode:o}, owner {info.st_uid}:"
                   f"{grp.getgrgid(info.st_gid).gr_name}")
        path = os.path.realpath(certificate)
        trusted = [folder for folder in TRUSTED
                   if os.path.commonpath([path, folder]) == folder]
        done = call(["openssl", "x509", "-in", path, "-noout", "-ext", "basicConstraints"],
                    capture_output=True, text=True)
        self.check(not trusted and done.status == 0
                   and re.search(r"^\s*CA:FALSE\s*$", done.out, re.M),
                   f"{name}: expected the certificate to try the site with outside the folders "
                   f"the machine trusts ({', '.join(TRUSTED)}), and no certificate authority "
                   f"(basicConstraints CA:FALSE); it is {certificate}"
                   f"{', in ' + ', '.join(trusted) if trusted else ''}, and openssl says "
                   f"{done.out.strip() or done.err.strip() or 'no basicConstraints'}")

    def check_nothing_served_without_a_password(self):
        """No page of the site is served without a password: port 80 sends
        the site's name over to HTTPS, over IPv4 and IPv6, and serves other
        names Debian's default site, which holds none of its pages; HTTPS
        asks for the password, with the site's name or without one; and so
        does a `location` that an admin adds to the site's block."""
        name = self.site.name
        # label: (URL, curl's options, the status expected, whether the
        #         guide's site answers, which shows no version)
        cases = {
            "port 80, the site's name": (f"http://{name}/secret.html", (), 301, True),
            "port 80, IPv6, the site's name": ("http://[::1]/secret.html",
                                               ("--header", f"Host: {name}"), 301, True),
            "port 80, another name (Debian's default site)": ("http://localhost/secret.html",
                                                              (), 404, False),
            "HTTPS, the site's name": (f"https://{name}/secret.html", (), 401, True),
            "HTTPS, no name": ("https://127.0.0.1/secret.html", ("--insecure",), 401, True),
            "HTTPS, IPv6, no name": ("https://[::1]/secret.html", ("--insecure",), 401, True),
        }
        for label, (url, options, expected, guides_site) in cases.items():
            status, headers, body = self.fetch(url, *options)
            self.check(status == expected and self.secret.encode() not in body,
                       f"site: expected {url} ({label}) to answer {expected} without a "
                       f"password, serving none of the site's pages; it answered {status}"
                       f"{', with the page' if self.secret.encode() in body else ''}")
            if url.startswith("https:"):
                self.check_strict(url, label, headers)
            if guides_site:
                self.check_no_version(url, label, headers, body)
        # An admin adds locations to the site's block: an ordinary one, for
        # its images; one with headers of its own, which repeats the
        # server's Strict-Transport-Security line, as the nginx guide says;
        # one that does not, which sends none of the server's headers, as
        # the guide warns.  The password is asked in each.
        _, server = self.blocks["server"]
        strict = re.search(r"^\s*add_header\s+Strict-Transport-Security\s.*$", server,
                           re.M | re.I)
        self.check(strict, f"server: expected an `add_header Strict-Transport-Security` line, "
                   f"which {NGINX.guide} says to repeat in a location with headers of its own; "
                   f"the block has none")
        locations = ("    location ~* \\.(png|css|js)$ {\n        expires 7d;\n    }\n"
                     "    location /feeds/ {\n        add_header Cache-Control no-cache;\n"
                     f"    {strict.group(0)}\n    }}\n"
                     "    location /fonts/ {\n        add_header Cache-Control public;\n    }\n")
        with_locations = server[:server.rstrip().rindex("}")].rstrip() + "\n\n" + locations + "}\n"
        # label: (path, whether it keeps to HTTPS)
        cases = {"images": ("/logo.png", True), "headers, the line repeated": ("/feeds/a", True),
                 "headers, the line not repeated": ("/fonts/a", False)}
        for text in (with_locations, server):
            with open(self.site.file, "w", encoding="utf-8") as f:
                f.write(text)
            self.reload_nginx()
            if text != with_locations:
                continue
            for label, (path, keeps) in cases.items():
                url = f"https://{name}{path}"
                status, headers, body = self.fetch(url)
                self.check(status == 401 and self.secret.encode() not in body,
                           f"site: expected {path} to ask for the password from an admin's "
                           f"`location` ({label}); it answered {status}")
                if keeps:
                    self.check_strict(url, f"an admin's `location`, {label}", headers)
                else:
                    self.check("strict-transport-security" not in headers,
                               f"site: expected {path}, from an admin's `location` with an "
                               f"`add_header` of its own, to send none of the server's, as "
                               f"{NGINX.guide} says; it sent {headers}")

    def reload_nginx(self):
        """The nginx guide's reload block, once nginx is running: then the
        workers of its old configuration, which may still answer, are gone
        before it returns (nginx starts the new ones, and ends the old,
        after the block has ended)."""
        with open(os.path.join(NGINX.configuration, "nginx.conf"), encoding="utf-8") as f:
            pid_file = re.search(r"^pid\s+(\S+);", f.read(), re.M).group(1)
        with open(pid_file, encoding="ascii") as f:
            master = f.read().strip()

        def workers():
            found = set()
            for stat in glob.glob("/proc/[0-9]*/stat"):
                try:
                    with open(stat, encoding="ascii", errors="replace") as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                except OSError:
                    continue
                if fields[1] == master and fields[0] != "Z":
                    found.add(stat)
            return found
        old = workers()
        self.run_block(NGINX.reload)
        deadline = time.monotonic() + self.block_time_limit
        while old & workers() or not workers():
            self.check(time.monotonic() < deadline, f"{NGINX.reload}: expected nginx's workers "
                       f"of the old configuration to end; they ran on for "
                       f"{self.block_time_limit} s")
            time.sleep(0.05)

    def check_password(self, name, password, other):
        """Block `check-password` says that `password` matches alice's line
        (exit status 0), and that `other` does not (1), as the user file's
        guide shows."""
        users = self.site.users
        done = self.run_block("check-password", self.answers(users, password))
        self.check(printed(done) == docs.output("check-password"),
                   f"{name}: expected check-password with alice's password to print "
                   f"{docs.output('check-password')}; it printed {done.out!r}")
        done = self.run_block("check-password", self.answers(users, other), status=1)
        self.check(printed(done) == docs.output("check-password", "another password"),
                   f"{name}: expected check-password with another password to print "
                   f"{docs.output('check-password', 'another password')}; it printed "
                   f"{done.out!r}")

    def check_link_refused(self):
        """Where the user file is a symbolic link, to the file that the user
        file's guide shows, remove-user refuses, naming that file, as the
        guide shows, and leaves the link and the file as they were."""
        said = docs.output("remove-user", "a link")
        target = re.search(rb"is a symbolic link to (/\S+): ", said[0]).group(1).decode()
        users = self.site.users
        os.rename(users, target)
        os.symlink(target, users)
        try:
            self.check_refused("remove-user", [], "a link")
            self.check(os.readlink(users) == target, f"remove-user: expected {users} still a "
                       f"link to {target}")
        finally:
            os.unlink(users)
            os.rename(target, users)

    def check_refused(self, name, typed, case, status=1, said_of=None):
        """Block `name` refuses: it fails with `status`, saying at the
        terminal what the docs' `<!-- output: NAME, CASE -->` says (or block
        `said_of`'s, up to what was not done, which each command says of
        its own), printing nothing on standard output, and the file stays
        as it was."""
        before = self.lines()
        done = self.run_block(name, typed, status=status)
        said = docs.output(said_of or name, case)
        shown = done.err.splitlines()
        if said_of:
            said, shown = refusals(said), refusals(shown)
        self.check(all(any(line.endswith(words) for line in shown) for words in said)
                   and not printed(done),
                   f"{name}: expected it to say {said} at the terminal ({case}) and print "
                   f"nothing on standard output, as {docs.home(said_of or name)} shows; it "
                   f"printed {done.out!r}, and the terminal showed {done.err!r}")
        self.check(self.lines() == before, f"{name}: expected the user file unchanged, "
                   f"{before}; it holds {self.lines()}")

    def check_reader(self, what, reader, password, gets_in, block=None):
        """The reader's check block (or its server's, `block`), with
        `password` typed for alice: it lets her in, printing what its guide
        says, or refuses her, printing what the guide says of a refusal,
        with the exit status the reader (or its server) gives one."""
        case = None if gets_in else "another password"
        block = block or reader.check
        refused = (reader.service_refused_status if block == reader.service_check
                   else reader.refused_status)
        said = docs.output(block, case)
        done = self.run_block(block, [password], status=0 if gets_in else None)
        shown = set(done.out.splitlines() + done.err.splitlines())
        self.check(set(said) <= shown and (gets_in or done.status == refused),
                   f"{what}: expected the check with {password!r} to print {said}, with exit "
                   f"status {0 if gets_in else refused}; it printed "
                   f"{done.out!r}, the terminal showed {done.err!r}, and its exit status was "
                   f"{done.status}")

    def question(self, command, files, user, password):
        """A command of a reader's table (readers.py), asking of `user`
        with `password`, the reader's configuration `files`."""
        with open(files.users, "rb") as f:
            lines = [line.split(b":") for line in f.read().splitlines()]
        hashes = [fields[1] for fields in lines if fields[0] == user and len(fields) > 1]
        values = {"user": user.decode(), "password": password.decode(),
                  "service": os.path.basename(files.file), "site": self.site.name,
                  "certificate": self.site.certificate,
                  "place": next(self.places), "python": sys.executable,
                  "tests": os.path.dirname(os.path.abspath(__file__)),
                  "hash": hashes[0].decode() if hashes else ""}
        return [word.format(**values) for word in command]

    def check_asked(self, what, reader, files, user, password, gets_in):
        """`reader`, asked as its check block asks it, lets `user` in with
        `password`, or refuses."""
        command = self.question(reader.ask, files, user, password)
        done = self.ask(command, reader.check, password + b"\n" if reader.typed else None)
        self.check((done.status == 0) == gets_in,
                   f"{what}: expected {user!r} with {password!r} to be "
                   f"{'let in' if gets_in else 'refused'}; {describe(command)} said {done.out!r} "
                   f"{done.err!r}, exit status {done.status}")

    def handed(self, reader, files, user, password):
        """What `reader` hands `user`, logged in with `password`
        (readers.look_up): {field: value}."""
        command = self.question(reader.look_up, files, user, password)
        done = self.ask(command, reader.check)
        userdb = re.search(rb"^userdb.*$", done.out, re.M)
        fields = dict(re.findall(rb"^\s+([\w-]+)=(.*?)\s*$",
                                 done.out[userdb.end():] if userdb else b"", re.M))
        self.check(done.status == 0 and b"uid" in fields,
                   f"{reader.name}: expected {' '.join(command)} to say what it hands "
                   f"{user!r}, a uid among it; it said {done.out!r} {done.err!r}, exit status "
                   f"{done.status}")
        return fields

    def check_handed(self, what, reader, files):
        """What `reader` hands a name it lets in (its userdb): to alice, of
        its file, who is also a machine account, and to malice, of the file
        alone, the uid of the file's users, not the machine alice's, and a
        home of each one's own, not hers; to alice, nothing that names her
        home or her mail (MAIL_SPOOL).  To dora, of the machine alone, her
        own account, as Debian's configuration has it."""
        if not reader.look_up:
            return
        if reader.guest:
            self.check_guest(what, reader, files)
            return
        (alice, _), (dora, dora_password) = MACHINE_ACCOUNTS.items()
        machine = {name: pwd.getpwnam(name.decode()) for name in (alice, dora)}
        uid, home = str(machine[alice].pw_uid).encode(), machine[alice].pw_dir.encode()
        mail = os.path.join(MAIL_SPOOL, alice.decode()).encode()
        given = self.handed(reader, files, alice, PASSWORD)
        self.check(given[b"uid"] != uid and given.get(b"home") not in (None, home)
                   and not [value for value in given.values() if home in value or mail in value],
                   f"{what}: expected alice, of its file, to be handed a uid and a home of the "
                   f"file's users, not the machine alice's (uid {uid!r}, home {home!r}), and "
                   f"nothing that names her home or her mail ({mail!r}); she was handed {given}")
        theirs = self.handed(reader, files, NEIGHBOUR, NEIGHBOUR_PASSWORD)
        self.check(theirs[b"uid"] == given[b"uid"] and theirs.get(b"home") != given[b"home"],
                   f"{what}: expected malice, of the file alone, to be handed alice's uid and a "
                   f"home of her own; alice was handed {given}, malice {theirs}")
        if reader.machine_accounts:
            given = self.handed(reader, files, dora, dora_password)
            self.check(given[b"uid"] == str(machine[dora].pw_uid).encode(),
                       f"{what}: expected dora, of the machine alone, to be handed her account "
                       f"(uid {machine[dora].pw_uid}); she was handed {given}")

    def session(self, reader, files, user, password):
        """What `reader` makes of `user`, logged in with `password`
        (readers.look_up): the exit status of the login, and the session's
        processes, [(uid, the folder it sees as /)]."""
        command = self.question(reader.look_up, files, user, password)
        done = self.ask(command, reader.check)
        processes = [(int(uid), root.decode()) for uid, root in
                     re.findall(rb"^\s+process=\d+ uid=(\d+) root=(\S+)$", done.out, re.M)]
        return done, processes

    def check_guest(self, what, reader, files):
        """`reader` makes every user of its file one account, a guest's
        (readers.guest): alice, who is a machine account too, malice, of the
        file alone, and lines for root and for erin, an expired machine
        account (MACHINE_LINES), each get in as the same account, which
        none of the names is and which is not root, in that account's own
        folder; no process of their sessions runs as root, nor as the
        machine's account of the name.  The machine's accounts' own
        passwords let none of them in."""
        with open(files.users, "rb") as f:
            before = f.read()
        with open(files.users, "ab") as f:
            for name, password in MACHINE_LINES.items():
                call(["cryptline", name, password], stdout=f, env=self.env, check=True)
        names = {name: pwd.getpwnam(name.decode()).pw_uid
                 for name in (*MACHINE_ACCOUNTS, *MACHINE_LINES)}
        guests = set()
        for user, password in ((b"alice", PASSWORD), (NEIGHBOUR, NEIGHBOUR_PASSWORD),
                               *MACHINE_LINES.items()):
            done, processes = self.session(reader, files, user, password)
            # The guest: the account whose own folder its session sees as /.
            guest = {(uid, root) for uid, root in processes
                     if root == pwd.getpwuid(uid).pw_dir}
            guests |= guest
            privileged = sorted({uid for uid, _ in processes} & {0, names.get(user)})
            self.check(done.status == 0 and len(guest) == 1 and not privileged
                       and not {uid for uid, _ in guest} & {0, *names.values()},
                       f"{what}: expected {user!r}, of the file, to get in as a guest: an "
                       f"account of none of the names {sorted(names)} nor root, in its own "
                       f"folder, no process of the session running as root or as the "
                       f"machine's {user!r}; it got {processes or 'no session'} (exit status "
                       f"{done.status}): {done.out!r} {done.err!r}")
        self.check(len(guests) == 1, f"{what}: expected every user of the file to be the same "
                   f"guest, in the same folder; they were {sorted(guests)}")
        with open(files.users, "wb") as f:
            f.write(before)
        for user, password in (*MACHINE_ACCOUNTS.items(), EXPIRED_ACCOUNT):
            done, processes = self.session(reader, files, user, password)
            self.check(done.status == 1 and not processes,
                       f"{what}: expected the machine's {user!r} refused with its own password "
                       f"(exit status 1); it got {processes or 'no session'} (exit status "
                       f"{done.status}): {done.out!r} {done.err!r}")

    def check_machine_accounts(self, what, reader, files):
        """The machine's own accounts (readers.MACHINE_ACCOUNTS): the file
        alone decides for a name it holds, so alice's machine password does
        not open her name; a name that it does not hold goes on to the
        machine's own accounts where its guide says so, and is refused
        where it does not.
        Nor does a reader change a password that is not in its file: PAM's
        service does not go on to pam_unix, which would set alice's machine
        password, or root's."""
        alice, dora = MACHINE_ACCOUNTS.items()
        self.check_asked(f"{what}, the machine's alice", reader, files, *alice, gets_in=False)
        self.check_asked(f"{what}, the machine's dora", reader, files, *dora,
                         gets_in=reader.machine_accounts)
        if not reader.change_password:
            return
        for user in (b"alice", b"root"):
            before = self.shadow_of(user)
            command = self.question(reader.change_password, files, user, b"")
            done = self.ask(command, reader.check, b"new password\n" * 3)
            said = done.out + done.err
            self.check(done.status != 0 and b"password" not in said.lower()
                       and self.shadow_of(user) == before,
                       f"{what}: expected a change of {user!r}'s password to be refused before "
                       f"any prompt, and the machine's password to stay; {command[0]} said "
                       f"{said!r}, exit status {done.status}")

    @staticmethod
    def shadow_of(user):
        """`user`'s line of the machine's shadow file."""
        with open("/etc/shadow", "rb") as f:
            return [line for line in f if line.split(b":")[0] == user]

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


# The admin of RealWalker, a user who may sudo with their own password,
# as Debian's sudoers lets the group sudo: the name and that password.
ADMIN = (b"sam", b"sam's own password")
# sudo's own prompt for the admin's password, which Debian's sudoers
# leaves as it is.
SUDO_PROMPT = "[sudo] password for {user}: "


def user_path():
    """The PATH that Debian gives a user who logs in (login.defs's
    ENV_PATH): /usr/sbin is not on it."""
    with open("/etc/login.defs", encoding="utf-8") as f:
        found = re.search(r"^ENV_PATH\s+PATH=(\S+)\s*$", f.read(), re.M)
    if not found:
        raise JourneyError("expected /etc/login.defs to give a user's PATH (ENV_PATH)")
    return found.group(1)


class RealWalker(Walker):
    """As root, in a fresh Debian root that has run `tools/bootstrap
    example`, made by tools/fresh-debian, where apt answers yes at its
    prompts, as the user would (the blocks run apt through sudo, which
    passes on no configuration of the journey's own).  What it changes, and
    nothing else:
      - the machine has the accounts of readers.MACHINE_ACCOUNTS, which the
        journey adds, with their passwords;
      - and an admin, ADMIN, of the group sudo, whose sudo asks for their
        password (Debian's sudoers), and who pastes nginx's add,
        change-password and remove-user, typing that password at sudo's
        prompt and alice's at cryptline-users' (paster()): the other blocks
        are pasted by root.  The admin, with the group www-data beside
        their own, as a member of nginx's group, checks a password by the
        command's full path (check-password-as-member);
      - the nginx guide's check from any machine runs where the site's
        name leads to this machine and its certificate is trusted
        (Walker.from_anywhere());
      - systemctl is a stand-in that has the readers read their
        configuration, or starts them: a root has no systemd;
      - the machine has erin too, readers.EXPIRED_ACCOUNT, expired;
      - nginx, Dovecot, Exim, vsftpd and Monit, and the commands that ask
        them, run in a network namespace of the journey's own, so that nginx
        may listen where the block says; it lives as long as they do, or
        this process, and its loopback has the address of another machine's
        questions too (readers.NETWORK_ADDRESS)."""

    # apt-get may fetch packages.
    block_time_limit = 600

    def __init__(self):
        super().__init__(os.path.join(tempfile.gettempdir(), f"cryptline-journey-{os.getpid()}"),
                         "the fresh root's journey")
        for name, password in (*MACHINE_ACCOUNTS.items(), EXPIRED_ACCOUNT):
            call(["useradd", "--shell", "/usr/sbin/nologin", name.decode()], check=True)
            call(["chpasswd"], input=name + b":" + password + b"\n", check=True)
        name, password = ADMIN
        call(["useradd", "--create-home", "--shell", "/bin/bash", "--groups", "sudo",
              name.decode()], check=True)
        call(["chpasswd"], input=name + b":" + password + b"\n", check=True)
        call(["chage", *(f"--{age}={days}" for age, days in EXPIRED_AGES.items()),
              EXPIRED_ACCOUNT[0].decode()], check=True)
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

    def paster(self, admin=False, group=None):
        if not admin and not group:
            return super().paster()
        account = pwd.getpwnam(ADMIN[0].decode())
        groups = os.getgrouplist(account.pw_name, account.pw_gid)
        if group:
            groups.append(grp.getgrnam(group).gr_gid)
        start = ["setpriv", f"--reuid={account.pw_uid}", f"--regid={account.pw_gid}",
                 f"--groups={','.join(map(str, groups))}", "--"]
        # What a login gives the user.
        env = {"HOME": account.pw_dir, "USER": account.pw_name, "LOGNAME": account.pw_name,
               "SHELL": account.pw_shell, "PATH": user_path()}
        typed = [(SUDO_PROMPT.format(user=account.pw_name).encode(), ADMIN[1])] if admin else []
        return start, env, account.pw_dir, typed

    def runner(self, name):
        servers = {block for reader in READERS if reader.start
                   for block in (reader.reload, reader.check, reader.check_anywhere,
                                 reader.service_check)}
        return self.network if name in servers else []

    def close(self):
        for reader in READERS:
            if reader.stop and shutil.which(reader.stop.split()[0]):
                call([*self.network, "sh", "-c", reader.stop], capture_output=True)
        self.holder.kill()
        self.holder.wait()
        shutil.rmtree(self.scratch, ignore_errors=True)


def made_for_real():
    """Each path that a fresh root must not have yet: the journey makes
    them."""
    site = docs.site()
    return [site.users, site.certificate, site.key, site.file, site.root,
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
    made += [name.decode() for name in (*MACHINE_ACCOUNTS, EXPIRED_ACCOUNT[0], ADMIN[0])
             if call(["id", name], capture_output=True).status == 0]
    if made:
        sys.exit(f"journey: this machine already has {', '.join(made)}: the journey is for a "
                 "fresh root, where it changes what a user would (tools/fresh-debian)")
    walker = RealWalker()
    try:
        walker.walk()
    except AssertionError as error:
        print(f"journey: FAILED: {error}\n{walker.log()}", file=sys.stderr)
        sys.exit(1)
    finally:
        walker.close()
    print("journey: every block ran as written", file=sys.stderr)


if __name__ == "__main__":
    main()
