# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""A user's journey through the README and the manual page, run as written.

Every command block a user copies (the README's, each marked
`<!-- tested: NAME -->` before its fence, and the manual page's EXAMPLES)
is run byte for byte by the shell it is written for, in the order a user
runs them (Journey.walk, which reads top to bottom), and what each leaves
behind is checked there.  What a block must show is written in the README,
in the block marked `<!-- output: NAME -->` after it, or is a property
whatever the wording: no block's output is written here.  The site's files
are read from the README's `server` block (site()).

A block that asks for a password runs at a pseudo-terminal of its own, and
the password is typed there once the block has turned the terminal's echo
off: a block that shows it fails.  Every other block runs with no
controlling terminal.  Each block has a time limit of its own, which names
the block when it is passed.

Two set-ups run it.  Each changes the environment, never the text:
  - tests/test_journey.py, in a sandbox of its own (tests/sandbox.py);
  - `python3 tests/journey.py` (tools/bootstrap journey), for real, as root
    in a fresh Debian root after `tools/bootstrap example`: the package is
    built and installed by apt-get, and nginx really serves the site, in a
    network namespace of its own (ForReal below).

Only the standard library and harness.py: a fresh root has nothing else."""

import ctypes
import grp
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from typing import NamedTuple

from harness import ECHO_WAIT, Typed, at_terminal, call, dies_with_parent

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
README = os.path.join(SOURCE_DIR, "README.md")
MANPAGE = os.path.join(SOURCE_DIR, "man", "cryptline.1.in")
SHELLS = {"sh": "/bin/sh", "bash": "/bin/bash", "console": "/bin/sh"}
HASH = rb"[./0-9A-Za-z]{13}"

# The blocks, in the order a user runs them: walk() runs them so, and
# fails if the docs have a block that is not here, or lack one that is.
JOURNEY = ["install-package", "example", "user-file", "add-user", "server", "reload",
           "check", "check-line", "change-password", "remove-user", "man:1",
           "uninstall-package", "install", "uninstall"]

# The passwords typed at the blocks' prompts.
PASSWORD = b"correct horse"
NEW_PASSWORD = b"new horse"
WRONG_PASSWORD = b"not her password"
# A user whose name holds alice's, there before she is changed and removed:
# what is done to alice must leave her line alone.
NEIGHBOUR, NEIGHBOUR_PASSWORD = b"malice", b"malice's password"


class JourneyError(AssertionError):
    pass


# -- the docs --------------------------------------------------------------

def _readme():
    with open(README, encoding="utf-8") as f:
        return f.read()


def readme_blocks():
    """The README's marked blocks: {name: (language, text)}."""
    found = re.findall(r"^<!-- tested: ([\w-]+) -->\n```(\w+)\n(.*?)^```\n", _readme(),
                       re.M | re.S)
    blocks = {}
    for name, language, text in found:
        if name in blocks:
            raise JourneyError(f"README: two blocks marked {name!r}")
        blocks[name] = (language, text)
    return blocks


def output(name, case=None):
    """What the README says block `name` prints (in `case`, if given): the
    lines of the text block marked `<!-- output: NAME -->` (or
    `<!-- output: NAME, CASE -->`), as bytes."""
    marker = name if case is None else f"{name}, {case}"
    found = re.findall(rf"^<!-- output: {re.escape(marker)} -->\n```text\n(.*?)^```\n",
                       _readme(), re.M | re.S)
    if len(found) != 1:
        raise JourneyError(f"README: expected one block marked `<!-- output: {marker} -->`, "
                           f"found {len(found)}")
    return [line.encode() for line in found[0].splitlines()]


class Site(NamedTuple):
    """What the README's `server` block names."""
    file: str           # where the block goes: its first line, a comment
    name: str
    certificate: str
    key: str
    root: str
    users: str


SITE_DIRECTIVES = {"name": "server_name", "certificate": "ssl_certificate",
                   "key": "ssl_certificate_key", "root": "root", "users": "auth_basic_user_file"}


def site():
    """The site the README's `server` block sets up, read off the block."""
    _, server = readme_blocks()["server"]
    values = {}
    first = re.match(r"# (/\S+)\n", server)
    if not first:
        raise JourneyError("README: expected the server block's first line to name its file, "
                           "as `# /etc/nginx/sites-enabled/NAME`; found "
                           f"{server.splitlines()[0]!r}")
    values["file"] = first.group(1)
    for field, directive in SITE_DIRECTIVES.items():
        found = re.findall(rf"^\s*{directive}\s+(\S+?);", server, re.M)
        if len(found) != 1:
            raise JourneyError(f"README: expected the server block to name one `{directive}`; "
                               f"found {found}")
        values[field] = found[0]
    return Site(**values)


# The roff escapes the manual page's examples may use, and their text.
ROFF = {r"\-": "-", r"\(aq": "'", r"\(rs": "\\", r"\(dq": '"', r"\e": "\\", r"\&": ""}


def manpage_examples():
    """The manual page's EXAMPLES, as the reader sees them: {"man:N": text},
    each a bash command (the section says so)."""
    with open(MANPAGE, encoding="utf-8") as f:
        page = f.read()
    section = re.search(r"^\.SH EXAMPLES\n(.*?)(?=^\.SH )", page, re.M | re.S)
    if not section:
        raise JourneyError("the manual page has no EXAMPLES")
    if not re.search(r"\bbash\b", section.group(1)):
        raise JourneyError("the manual page's EXAMPLES do not say which shell they are for")
    examples = {}
    for number, text in enumerate(re.findall(r"^\.nf\n(.*?)^\.fi\n", section.group(1),
                                             re.M | re.S), 1):
        text = re.sub("|".join(map(re.escape, ROFF)), lambda m: ROFF[m.group(0)], text)
        if "\\" in text.replace("\\\\", ""):
            raise JourneyError(f"man:{number}: a roff escape this reader does not know")
        examples[f"man:{number}"] = ("bash", text)
    return examples


def all_blocks():
    return readme_blocks() | manpage_examples()


def opens(password, hashed):
    """Whether `password` gives the hash `hashed`, as a reader checks it
    (the system's crypt(3))."""
    libcrypt = ctypes.CDLL("libcrypt.so.1")
    libcrypt.crypt.restype = ctypes.c_char_p
    libcrypt.crypt.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    return libcrypt.crypt(password, hashed) == hashed


# A stand-in for systemctl where there is no systemd (a fresh root, a
# sandbox): what the README asks of it for nginx, and nothing else.
SYSTEMCTL = """#!/bin/sh
# systemctl, where no systemd runs: has nginx reload, or starts it.
if [ "$*" = "reload-or-restart nginx" ]; then
    nginx -s reload 2>/dev/null || exec nginx
    exit
fi
echo "systemctl: this stand-in knows only reload-or-restart nginx" >&2
exit 1
"""


def printed(done):
    """The lines a block printed on standard output, empty ones left out
    (those that end a prompt's line)."""
    return [line for line in done.out.splitlines() if line]


# -- the journey -------------------------------------------------------------

class Journey:
    """Runs the journey.  A set-up says what it changes by overriding
    `runner`, `skipped`, `serve` and `block_time_limit`, and through `env`
    and `cwd`."""

    # Seconds any one block may take, well under the test's own limit, so
    # that a block that hangs is named.  Only turns a hang into a failure.
    block_time_limit = 120
    # Seconds to wait for a password prompt to turn the echo off.
    echo_wait = ECHO_WAIT

    def __init__(self):
        self.blocks = all_blocks()
        self.site = site()
        self.ran = []
        self.env = dict(os.environ)
        self.cwd = SOURCE_DIR
        self.scratch = tempfile.mkdtemp(prefix="cryptline-journey-")
        os.chmod(self.scratch, 0o711)   # nginx's workers pass through
        # Commands of the set-up's own, found first on the PATH.
        self.bin = os.path.join(self.scratch, "bin")
        os.mkdir(self.bin)
        self.command("systemctl", SYSTEMCTL)
        self.env["PATH"] = os.pathsep.join([self.bin, self.env.get("PATH", os.defpath)])
        # curl reaches the site on this machine and trusts its certificate,
        # which serve() makes.
        with open(os.path.join(self.scratch, ".curlrc"), "w", encoding="utf-8") as f:
            f.write(f"connect-to = {self.site.name}:443:127.0.0.1:443\n"
                    f"cacert = {self.site.certificate}\n")
        self.env["CURL_HOME"] = self.scratch

    def close(self):
        """Ends what the set-up started.  (Its folder is in the test's
        scratch folder, which goes with the test.)"""

    def command(self, name, script):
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
        """Why this set-up does not run block `name`, or None."""
        return None

    def serve(self, server):
        """Puts the `server` block where its first line says, with the
        certificate it names."""
        raise NotImplementedError

    # -- running ---------------------------------------------------------

    def run(self, name, typed=(), status=0, text=None):
        """Runs block `name` (or `text`, as if it were that block), typing
        `typed` (lines, as bytes) at its password prompts at a terminal of
        its own; returns what it printed and showed (harness.Typed), after
        checking its exit status (any, if `status` is None) and that it
        showed no typed password.  Returns None, saying so, where the set-up
        does not run it."""
        reason = self.skipped(name)
        if reason:
            print(f"journey: {name}: not run here: {reason}", file=sys.stderr, flush=True)
            self.ran.append(name)
            return None
        language, _ = self.blocks[name]
        text = as_run(name) if text is None else text
        if language not in SHELLS:
            raise JourneyError(f"{name}: no shell for a {language!r} block")
        print(f"journey: {name}", file=sys.stderr, flush=True)
        self.ran.append(name)
        command = [*self.runner(name), SHELLS[language], "-c", text]
        label = f"the block {name!r} (limit {self.block_time_limit} s)"
        if typed:
            done = at_terminal(command, [line + b"\n" for line in typed], name=label,
                               time_limit=self.block_time_limit, echo_wait=self.echo_wait,
                               env=self.env, cwd=self.cwd)
        else:
            proc = call(command, name=label, time_limit=self.block_time_limit,
                        capture_output=True, stdin=subprocess.DEVNULL, env=self.env,
                        cwd=self.cwd)
            done = Typed(proc.returncode, proc.stdout, proc.stderr, b"")
        if status is not None and done.status != status:
            raise JourneyError(f"{name}: expected exit status {status}, found {done.status}"
                               f"{self.outside(done.err)}\n{text}\nstandard output: "
                               f"{done.out!r}\nstandard error: "
                               f"{done.err.decode(errors='replace')}")
        for password in typed:
            self.check(not password or password not in done.shown + done.out + done.err,
                       f"{name}: expected the password typed at its prompt to stay off the "
                       f"screen; the terminal showed {done.shown!r}, standard output "
                       f"{done.out!r}, standard error {done.err!r}")
        return done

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
        welcome, refused = output("check")
        done = self.run("check", [password], status=0 if gets_in else None)
        if gets_in:
            self.check(done.out.splitlines() == [welcome, refused],
                       f"{name}: expected the check to print {[welcome, refused]}, as the README "
                       f"says; it printed {done.out!r}")
        else:
            self.check(welcome not in done.out.splitlines(),
                       f"{name}: expected alice to be refused with {password!r}; the check "
                       f"printed {done.out!r}")
        done = self.run("check", [WRONG_PASSWORD], status=None)
        self.check(welcome not in done.out.splitlines(),
                   f"{name}: expected a wrong password to be refused; the check printed "
                   f"{done.out!r}")

    def check_line_block(self, name, password, other):
        """Block `check-line` says that `password` matches alice's line, and
        that `other` does not, as the README shows (the line feed that ends
        the prompt's line aside)."""
        done = self.run("check-line", [password])
        self.check(printed(done) == output("check-line"),
                   f"{name}: expected check-line with alice's password to print "
                   f"{output('check-line')}; it printed {done.out!r}")
        done = self.run("check-line", [other], status=1)
        self.check(printed(done) == output("check-line", "another password"),
                   f"{name}: expected check-line with another password to print "
                   f"{output('check-line', 'another password')}; it printed {done.out!r}")

    def neighbour_gets_in(self, name):
        """malice, whose line the test added, gets into the site."""
        done = call([*self.runner("check"), "curl", "-fsS", "-o", "/dev/null", "-u",
                     (NEIGHBOUR + b":" + NEIGHBOUR_PASSWORD).decode(),
                     f"https://{self.site.name}/"],
                    name=f"curl as {NEIGHBOUR.decode()}", capture_output=True,
                    env=self.env, cwd=self.cwd)
        self.check(done.returncode == 0, f"{name}: expected {NEIGHBOUR!r} to still get in; "
                   f"curl said {done.stderr!r}")

    def walk(self):
        """Runs the docs' blocks as a user runs them, top to bottom, each
        followed by what it must leave behind."""
        names = set(self.blocks)
        self.check(names == set(JOURNEY),
                   f"expected every block of the docs in JOURNEY; not in it: "
                   f"{sorted(names - set(JOURNEY))}; in it but not in the docs: "
                   f"{sorted(set(JOURNEY) - names)}")
        users = self.site.users

        # The Debian package: cryptline is then /usr/bin/cryptline.
        if self.run("install-package"):
            self.check(self.which() == "/usr/bin/cryptline",
                       f"install-package: expected cryptline to run from /usr/bin; it runs "
                       f"from {self.which()}")

        self.check_example("example")

        # The user file: made once, then kept; root's, readable by www-data.
        self.run("user-file")
        self.run("user-file")
        info = os.stat(users)
        self.check((info.st_mode & 0o777, info.st_size) == (0o640, 0),
                   f"user-file: expected an empty file of mode 640; found mode "
                   f"{info.st_mode & 0o777:o}, size {info.st_size}")
        self.check((info.st_uid, grp.getgrgid(info.st_gid).gr_name) == (0, "www-data"),
                   f"user-file: expected it owned by root:www-data; found "
                   f"{info.st_uid}:{info.st_gid}")

        # alice's line, with the password typed at the prompt.
        self.run("add-user", [PASSWORD])
        self.check(self.names() == [b"alice"],
                   f"add-user: expected alice's line alone; the file holds {self.lines()}")
        self.check_user("add-user", b"alice", PASSWORD)
        # A neighbour, added by this test: changing and removing alice must
        # leave malice's line alone.
        self.add_neighbour()
        neighbour = self.line_of(NEIGHBOUR)

        # The server block is no command: it goes where its first line says.
        print("journey: server", file=sys.stderr, flush=True)
        self.ran.append("server")
        self.serve(self.blocks["server"][1])
        self.run("reload")
        self.check_site("check", PASSWORD, gets_in=True)
        self.neighbour_gets_in("check")
        self.check_line_block("check-line", PASSWORD, WRONG_PASSWORD)

        self.run("change-password", [NEW_PASSWORD])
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

        self.run("remove-user")
        self.check(self.lines() == [neighbour],
                   f"remove-user: expected malice's line {neighbour!r} alone to stay; the file "
                   f"holds {self.lines()}")
        self.neighbour_gets_in("remove-user")
        self.check_site("remove-user", NEW_PASSWORD, gets_in=False)
        # Changing a user who is not there fails.
        self.run("change-password", [b"x"], status=1)

        self.run("man:1", [b"bob's password", b"carol's password"])
        self.check(self.names() == [NEIGHBOUR, b"bob", b"carol"],
                   f"man:1: expected lines for malice, bob and carol; the file holds "
                   f"{self.lines()}")
        self.check_user("man:1", b"bob", b"bob's password")
        self.check_user("man:1", b"carol", b"carol's password")

        if self.run("uninstall-package"):
            self.check(not os.path.exists("/usr/bin/cryptline"),
                       "uninstall-package: expected /usr/bin/cryptline gone; it is there")

        # The other way: `cmake --install`, and its removal, which takes
        # away what the install's manifest lists.
        self.run("install")
        installed = self.installed()
        for path in installed:
            self.check(os.path.isfile(path), f"install: expected {path}; it is missing")
        self.check_installed_runs()
        self.run("uninstall")
        for path in installed:
            self.check(not os.path.lexists(path), f"uninstall: expected {path} gone; it is there")

        first_runs = list(dict.fromkeys(self.ran))
        self.check(first_runs == JOURNEY, f"expected the blocks to run first in the order of "
                   f"JOURNEY, {JOURNEY}; they ran as {first_runs}")

    def check_example(self, name):
        """The example writes a line for its user, as the README shows."""
        (sample,) = [line for line in self.blocks["example"][1].splitlines()
                     if not line.startswith("$ ")]
        user = sample.split(":")[0].encode()
        done = self.run("example")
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

    def add_neighbour(self):
        with open(self.site.users, "ab") as users:
            done = call(["cryptline", NEIGHBOUR, NEIGHBOUR_PASSWORD], stdout=users,
                        env=self.env, cwd=self.cwd)
        self.check(done.returncode == 0, f"expected cryptline to add {NEIGHBOUR!r}'s line; "
                   f"its exit status was {done.returncode}")

    def certificate(self):
        """A self-signed certificate for the site, where the server block
        names it."""
        for path in (self.site.certificate, self.site.key):
            os.makedirs(os.path.dirname(path), exist_ok=True)
        call(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
              "-subj", f"/CN={self.site.name}", "-addext", f"subjectAltName=DNS:{self.site.name}",
              "-keyout", self.site.key, "-out", self.site.certificate],
             check=True, capture_output=True, env=dict(os.environ, OPENSSL_CONF="/dev/null"))


class ForReal(Journey):
    """As root, in a fresh Debian root that has run `tools/bootstrap
    example`.  What it changes, and nothing else:
      - apt-get answers yes at its prompt (APT_CONFIG), as the user would;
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
        super().__init__()
        config = os.path.join(self.scratch, "apt.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write('APT::Get::Assume-Yes "true";\n')
        self.env["APT_CONFIG"] = config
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
        return self.network if name in ("reload", "check") else []

    def serve(self, server):
        self.certificate()
        with open(self.site.file, "w", encoding="utf-8") as f:
            f.write(server)

    def close(self):
        call([*self.network, "nginx", "-s", "stop"], capture_output=True)
        self.holder.kill()
        self.holder.wait()
        shutil.rmtree(self.scratch, ignore_errors=True)


def made_for_real():
    """Each path that a fresh root must not have yet: the journey makes
    them."""
    return [site().users, site().certificate, site().key, site().file,
            "/usr/bin/cryptline", "/usr/local/bin/cryptline"]


def as_run(name):
    """Block `name` as the journey runs it: a console block's commands
    alone, a manual page example's roff escapes read."""
    language, text = all_blocks()[name]
    if language == "console":
        text = "".join(line[2:] + "\n" for line in text.splitlines() if line.startswith("$ "))
    return text


def main():
    if sys.argv[1:2] == ["--print"]:
        # tests/journey.py --print NAME: the block, to run it again by hand.
        names = sys.argv[2:]
        if len(names) != 1 or names[0] not in all_blocks():
            sys.exit(f"usage: tests/journey.py --print NAME, NAME one of {sorted(all_blocks())}")
        print(as_run(names[0]), end="")
        return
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
    journey = ForReal()
    try:
        journey.walk()
    except JourneyError as error:
        print(f"journey: FAILED: {error}", file=sys.stderr)
        sys.exit(1)
    finally:
        journey.close()
    print("journey: every block ran as written", file=sys.stderr)


if __name__ == "__main__":
    main()
