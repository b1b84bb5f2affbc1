# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""A user's journey through the README and the manual page, run as written.

Every command block a user copies (the README's, each marked
`<!-- tested: NAME -->` before its fence, and the manual page's EXAMPLES)
is run byte for byte by the shell it is written for, in the order a user
runs them (JOURNEY), and what each leaves behind is checked.  What a block
must show is read from the README beside it, or is a property whatever the
wording: no block's output is written here.  The files the site uses are
read from the README's `server` block (site()).

Two set-ups run it.  Each changes the environment, never the text:
  - tests/test_journey.py, in a sandbox of namespaces of its own
    (tests/sandbox.py);
  - `python3 tests/journey.py` (tools/bootstrap journey), for real, as root
    in a fresh Debian root after `tools/bootstrap example`: the package is
    built and installed by apt-get, and nginx really serves the site, in a
    network namespace of its own (ForReal below).

Every command runs in a session of its own, with no controlling terminal:
a prompt reads the standard input given here, or fails at once.

Only the standard library: a fresh root has nothing else."""

import ctypes
import ctypes.util
import functools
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

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
README = os.path.join(SOURCE_DIR, "README.md")
MANPAGE = os.path.join(SOURCE_DIR, "man", "cryptline.1.in")
SHELLS = {"sh": "/bin/sh", "bash": "/bin/bash", "console": "/bin/sh"}
HASH = rb"[./0-9A-Za-z]{13}"

# The order a user runs them in: the package, the site's users and its
# check, the manual page's example, then the package's removal; then the
# other way to install, and its removal.
JOURNEY = ["install-package", "example", "user-file", "add-user", "server", "reload",
           "check", "check-line", "change-password", "remove-user", "man:1",
           "uninstall-package", "install", "uninstall"]

# The passwords typed at the blocks' prompts.
PASSWORD = b"correct horse"
NEW_PASSWORD = b"new horse"
WRONG_PASSWORD = b"not her password"

# Seconds any one block may take: apt-get may fetch packages.  Only turns a
# hang into a failure.
TIME_LIMIT = 600


class JourneyError(AssertionError):
    pass


def _dies_with_parent():
    """A preexec_fn: the process is killed when the journey ends."""
    ctypes.CDLL(None).prctl(1, signal.SIGKILL, 0, 0, 0)   # PR_SET_PDEATHSIG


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


def said_after(name):
    """What the README says block `name` shows: the `quoted` texts of the
    paragraph right after it."""
    after = re.search(rf"^<!-- tested: {re.escape(name)} -->\n```\w+\n.*?^```\n\n(.*?)(?:\n\n|\Z)",
                      _readme(), re.M | re.S)
    said = re.findall(r"`([^`]+)`", after.group(1)) if after else []
    if not said:
        raise JourneyError(f"README: the paragraph after the block {name!r} does not say, "
                           "in `quotes`, what it shows")
    return [text.encode() for text in said]


class Site(NamedTuple):
    """What the README's `server` block names."""
    name: str
    certificate: str
    key: str
    root: str
    users: str


SITE_DIRECTIVES = {"name": "server_name", "certificate": "ssl_certificate",
                   "key": "ssl_certificate_key", "root": "root", "users": "auth_basic_user_file"}


@functools.cache
def site():
    """The site the README's `server` block sets up, read off the block."""
    _, server = readme_blocks()["server"]
    values = {}
    for field, directive in SITE_DIRECTIVES.items():
        found = re.findall(rf"^\s*{directive}\s+(\S+?);", server, re.M)
        if len(found) != 1:
            raise JourneyError(f"README: the server block names no single `{directive}` "
                               f"(found {found})")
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


_libcrypt = ctypes.CDLL(ctypes.util.find_library("crypt") or "libcrypt.so.1")
_libcrypt.crypt.restype = ctypes.c_char_p
_libcrypt.crypt.argtypes = [ctypes.c_char_p, ctypes.c_char_p]


def opens(password, hashed):
    """Whether `password` gives the hash `hashed`, as a reader checks it."""
    return _libcrypt.crypt(password, hashed) == hashed


# A stand-in for systemctl where there is no systemd (a fresh root, a
# namespace): what the README asks of it for nginx, and nothing else.
SYSTEMCTL = """#!/bin/sh
# systemctl, where no systemd runs: has nginx reload, or starts it.
if [ "$*" = "reload-or-restart nginx" ]; then
    nginx -s reload 2>/dev/null || exec nginx
    exit
fi
echo "systemctl: this stand-in knows only reload-or-restart nginx" >&2
exit 1
"""

class Journey:
    """Runs the journey; a set-up says what it changes by overriding
    `runner`, `skipped` and `serve`, and through `env` and `cwd`."""

    def __init__(self):
        self.blocks = all_blocks()
        self.site = site()
        self.env = dict(os.environ)
        self.cwd = SOURCE_DIR
        self.scratch = tempfile.mkdtemp(prefix="cryptline-journey-")
        os.chmod(self.scratch, 0o711)   # nginx's workers pass through
        # Commands of the set-up's own, found first on the PATH.
        self.bin = os.path.join(self.scratch, "bin")
        os.mkdir(self.bin)
        self.command("systemctl", SYSTEMCTL)
        self.env["PATH"] = os.pathsep.join([self.bin, self.env.get("PATH", os.defpath)])

    def close(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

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
        """Puts the `server` block where the README says, with the
        certificate it names."""
        raise NotImplementedError

    # -- running ---------------------------------------------------------

    def run(self, name, stdin=b"", status=0, text=None):
        """Runs block `name` (or `text`, as if it were that block) with
        `stdin` typed at its prompts; returns its standard output and
        standard error, after checking its exit status (any, if `status` is
        None)."""
        language, written = self.blocks[name]
        text = written if text is None else text
        if language not in SHELLS:
            raise JourneyError(f"{name}: no shell for a {language!r} block")
        if language == "console":
            text = "".join(line[2:] + "\n" for line in text.splitlines()
                           if line.startswith("$ "))
        print(f"journey: {name}", file=sys.stderr, flush=True)
        command = [*self.runner(name), SHELLS[language], "-c", text]
        with subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=self.env, cwd=self.cwd,
                              start_new_session=True) as proc:
            try:
                out, err = proc.communicate(stdin, timeout=TIME_LIMIT)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.communicate()
                raise JourneyError(f"{name}: ran past {TIME_LIMIT} s") from None
        if status is not None and proc.returncode != status:
            raise JourneyError(f"{name}: exit status {proc.returncode}, not {status}"
                               f"{self.outside(err)}\n{text}\nstandard output: {out!r}\n"
                               f"standard error: {err.decode(errors='replace')}")
        return out, err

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

    def check_user(self, name, user, password, typed):
        """The user file holds one line for `user`, whose hash `password`
        opens, and the block's output (`typed`) never shows it."""
        lines = [line for line in self.lines() if line.split(b":")[0] == user]
        self.check(len(lines) == 1, f"{name}: the user file holds {self.lines()}")
        hashed = lines[0].split(b":", 1)[1]
        self.check(re.fullmatch(HASH, hashed) and opens(password, hashed),
                   f"{name}: {user.decode()}'s line {lines[0]!r} is not her password's")
        for shown in typed:
            self.check(password not in shown, f"{name}: showed the password: {shown!r}")

    # -- the steps, and what each must leave behind ------------------------

    def walk(self):
        """Runs every block of JOURNEY, in order, and checks each."""
        named = set(self.blocks)
        self.check(named == set(JOURNEY),
                   f"blocks not in the journey: {sorted(named - set(JOURNEY))}; "
                   f"in the journey but not in the docs: {sorted(set(JOURNEY) - named)}")
        for name in JOURNEY:
            reason = self.skipped(name)
            if reason:
                print(f"journey: {name}: not run here: {reason}", file=sys.stderr)
                continue
            getattr(self, "step_" + re.sub(r"\W", "_", name))(name)

    def step_install_package(self, name):
        self.run(name)
        self.check(shutil.which("cryptline", path=self.env["PATH"]) == "/usr/bin/cryptline",
                   "after the package, cryptline does not run from /usr/bin")

    def step_example(self, name):
        (sample,) = [line for line in self.blocks[name][1].splitlines()
                     if not line.startswith("$ ")]
        user = sample.split(":")[0].encode()
        out, _ = self.run(name)
        self.check(re.fullmatch(re.escape(user) + b":" + HASH + b"\n", out),
                   f"{name}: wrote {out!r}")

    def step_user_file(self, name):
        self.run(name)
        self.run(name)   # again: it keeps what is there
        info = os.stat(self.site.users)
        self.check(info.st_mode & 0o777 == 0o640 and info.st_size == 0,
                   f"{name}: mode {info.st_mode:o}, size {info.st_size}")
        self.check((info.st_uid, grp.getgrgid(info.st_gid).gr_name) == (0, "www-data"),
                   f"{name}: owned by {info.st_uid}:{info.st_gid}")

    def step_add_user(self, name):
        typed = self.run(name, PASSWORD + b"\n")
        self.check(self.names() == [b"alice"], f"{name}: the file holds {self.lines()}")
        self.check_user(name, b"alice", PASSWORD, typed)

    def step_server(self, name):
        print(f"journey: {name}", file=sys.stderr, flush=True)
        self.serve(self.blocks[name][1])

    def step_reload(self, name):
        self.run(name)

    def step_check(self, name, password=PASSWORD, gets_in=True):
        """The check as the README has it: alice gets in with `password` if
        `gets_in`, and the second command shows that she is refused with
        another; and with a wrong password, she does not get in."""
        welcome, refused = said_after(name)
        out, _ = self.run(name, password + b"\n", status=None if not gets_in else 0)
        shown = out.splitlines()
        if gets_in:
            self.check(shown == [welcome, refused], f"{name}: printed {out!r}, where the "
                       f"README says {welcome!r}, then {refused!r}")
        else:
            self.check(welcome not in shown,
                       f"{name}: the check let a refused password through: printed {out!r}")
        out, _ = self.run(name, WRONG_PASSWORD + b"\n", status=None)
        self.check(welcome not in out.splitlines(),
                   f"{name}: the check let a wrong password through: printed {out!r}")

    def step_check_line(self, name, password=PASSWORD, old=WRONG_PASSWORD):
        matches, differs = said_after(name)
        out, err = self.run(name, password + b"\n")
        self.check(matches in out + err, f"{name}: alice's password: printed {out + err!r}, "
                   f"not {matches!r}")
        out, err = self.run(name, old + b"\n", status=1)
        self.check(differs in out + err and matches not in out + err,
                   f"{name}: another password: printed {out + err!r}, not {differs!r}")

    def step_change_password(self, name):
        typed = self.run(name, NEW_PASSWORD + b"\n")
        self.check(self.names() == [b"alice"], f"{name}: the file holds {self.lines()}")
        self.check_user(name, b"alice", NEW_PASSWORD, typed)
        self.step_check_line("check-line", NEW_PASSWORD, PASSWORD)
        self.step_check("check", NEW_PASSWORD)
        self.step_check("check", PASSWORD, gets_in=False)

    def step_remove_user(self, name):
        self.run(name)
        self.check(b"alice" not in self.names(), f"{name}: the file holds {self.lines()}")
        self.step_check("check", NEW_PASSWORD, gets_in=False)
        # Changing a user who is not there fails.
        self.run("change-password", b"x\n", status=1)

    def step_man_1(self, name):
        typed = self.run(name, b"bob's password\ncarol's password\n")
        self.check(self.names() == [b"bob", b"carol"], f"{name}: the file holds {self.lines()}")
        self.check_user(name, b"bob", b"bob's password", typed)
        self.check_user(name, b"carol", b"carol's password", typed)

    def step_uninstall_package(self, name):
        self.run(name)
        self.check(not os.path.exists("/usr/bin/cryptline"), "the package left /usr/bin/cryptline")

    def step_install(self, name):
        self.run(name)
        for path in self.installed():
            self.check(os.path.isfile(path), f"{name}: no {path}")
        self.check(shutil.which("cryptline", path=self.env["PATH"]) == "/usr/local/bin/cryptline",
                   f"after {name}, cryptline does not run from /usr/local/bin")
        self.step_example("example")

    def step_uninstall(self, name):
        self.run(name)
        for path in self.installed():
            self.check(not os.path.lexists(path), f"{name} left {path}")

    @staticmethod
    def installed():
        return ["/usr/local/bin/cryptline", "/usr/local/share/man/man1/cryptline.1.gz",
                "/usr/local/share/doc/cryptline/copyright",
                "/usr/local/share/doc/cryptline/changelog.gz"]

    def certificate(self):
        """A self-signed certificate for the site, where the server block
        names it."""
        for path in (self.site.certificate, self.site.key):
            os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", f"/CN={self.site.name}",
                        "-addext", f"subjectAltName=DNS:{self.site.name}",
                        "-keyout", self.site.key, "-out", self.site.certificate],
                       check=True, capture_output=True, timeout=TIME_LIMIT,
                       start_new_session=True, env=dict(os.environ, OPENSSL_CONF="/dev/null"))


class ForReal(Journey):
    """As root, in a fresh Debian root that has run `tools/bootstrap
    example`.  What it changes, and nothing else:
      - apt-get answers yes at its prompt (APT_CONFIG), as the user would;
      - the certificate and key the server block names are self-signed;
      - curl reaches the site on this machine, and trusts that certificate
        (CURL_HOME);
      - systemctl is a stand-in that starts nginx: a root has no systemd;
      - the server block goes into /etc/nginx/sites-enabled/;
      - nginx, and curl that asks it, run in a network namespace of the
        journey's own, so that nginx may listen where the block says; it
        lives as long as nginx does, or this process."""

    def __init__(self):
        super().__init__()
        config = os.path.join(self.scratch, "apt.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write('APT::Get::Assume-Yes "true";\n')
        self.env["APT_CONFIG"] = config
        # The network namespace: held by a process that dies with this one.
        self.holder = subprocess.Popen(  # pylint: disable=consider-using-with
            ["unshare", "--net", "sleep", "infinity"], preexec_fn=_dies_with_parent,
            start_new_session=True)
        own = os.readlink("/proc/self/ns/net")
        deadline = time.monotonic() + TIME_LIMIT
        while os.readlink(f"/proc/{self.holder.pid}/ns/net") == own:
            self.check(time.monotonic() < deadline and self.holder.poll() is None,
                       "no network namespace")
            time.sleep(0.01)
        self.network = ["nsenter", f"--net=/proc/{self.holder.pid}/ns/net"]
        subprocess.run([*self.network, "ip", "link", "set", "lo", "up"], check=True,
                       start_new_session=True)

    def runner(self, name):
        return self.network if name in ("reload", "check") else []

    def serve(self, server):
        self.certificate()
        with open("/etc/nginx/sites-enabled/" + self.site.name, "w", encoding="utf-8") as f:
            f.write(server)
        with open(os.path.join(self.scratch, ".curlrc"), "w", encoding="utf-8") as f:
            f.write(f"connect-to = {self.site.name}:443:127.0.0.1:443\n"
                    f"cacert = {self.site.certificate}\n")
        self.env["CURL_HOME"] = self.scratch

    def close(self):
        subprocess.run([*self.network, "nginx", "-s", "stop"], capture_output=True, check=False,
                       start_new_session=True)
        self.holder.kill()
        self.holder.wait()
        super().close()


def made_for_real():
    """Each path that a fresh root must not have yet: the journey makes
    them."""
    return [site().users, site().certificate, site().key,
            "/etc/nginx/sites-enabled/" + site().name,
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
