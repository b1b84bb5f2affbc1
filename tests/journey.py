# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""A user's journey through the README and the manual page, run as written.

Every command block a user copies (the README's, each marked
`<!-- tested: NAME -->` before its fence, and the manual page's EXAMPLES)
is run by the shell it is written for, in the order a user runs them
(JOURNEY), and what each leaves behind is checked.

Two set-ups run it, each changing only what it declares:
  - tests/test_journey.py, in a sandbox of its own (its SUBSTITUTIONS);
  - `python3 tests/journey.py` (tools/bootstrap journey), for real, as root
    in a fresh Debian root after `tools/bootstrap example`: the package is
    built and installed by apt-get, and nginx really serves the site, in a
    network namespace of its own (FOR_REAL below).

Only the standard library: a fresh root has nothing else."""

import ctypes
import grp
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
README = os.path.join(SOURCE_DIR, "README.md")
MANPAGE = os.path.join(SOURCE_DIR, "man", "cryptline.1.in")
SHELLS = {"sh": "/bin/sh", "bash": "/bin/bash", "console": "/bin/sh"}

# What the blocks name.
USERS = "/etc/nginx/users"
SITE = "example.org"
CERTIFICATE = "/etc/ssl/certs/example.org.pem"
KEY = "/etc/ssl/private/example.org.key"
DOCUMENT_ROOT = "/var/www/html"
HASH = rb"[./0-9A-Za-z]{13}"

# The order a user runs them in: the package, the site's users and its
# check, the manual page's example, then the package's removal; then the
# other way to install, and its removal.
JOURNEY = ["install-package", "example", "user-file", "add-user", "server", "reload",
           "check", "check-line", "change-password", "remove-user", "man:1",
           "uninstall-package", "install", "uninstall"]

# Seconds any one block may take: apt-get may fetch packages.  Only turns a
# hang into a failure.
TIME_LIMIT = 600


class JourneyError(AssertionError):
    pass


def _dies_with_parent():
    """A preexec_fn: the process is killed when the journey ends."""
    ctypes.CDLL(None).prctl(1, 9, 0, 0, 0)   # PR_SET_PDEATHSIG, SIGKILL


def readme_blocks():
    """The README's marked blocks: {name: (language, text)}."""
    with open(README, encoding="utf-8") as f:
        found = re.findall(r"^<!-- tested: ([\w-]+) -->\n```(\w+)\n(.*?)^```\n", f.read(),
                           re.M | re.S)
    blocks = {}
    for name, language, text in found:
        if name in blocks:
            raise JourneyError(f"README: two blocks marked {name!r}")
        blocks[name] = (language, text)
    return blocks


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


class Journey:
    """Runs the journey; a set-up says what it changes by overriding
    `runner`, `text`, `where`, `skipped` and `serve`."""

    def __init__(self):
        self.blocks = all_blocks()
        self.env = dict(os.environ)
        self.scratch = tempfile.mkdtemp(prefix="cryptline-journey-")
        os.chmod(self.scratch, 0o711)   # nginx's workers pass through

    def close(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    # -- what a set-up changes -------------------------------------------

    def runner(self, name):
        """What block `name`'s shell runs under: nothing, or a namespace."""
        return []

    def text(self, name, text):
        """The text of block `name` as this set-up runs it."""
        return text

    def where(self, path):
        """Where the file a block names lives in this set-up."""
        return path

    def skipped(self, name):
        """Why this set-up does not run block `name`, or None."""
        return None

    # -- running ---------------------------------------------------------

    def run(self, name, stdin=b"", status=0):
        """Runs block `name` with `stdin` typed at its prompts; returns its
        standard output, after checking its exit status."""
        language, text = self.blocks[name]
        if language not in SHELLS:
            raise JourneyError(f"{name}: no shell for a {language!r} block")
        text = self.text(name, text)
        if language == "console":
            text = "".join(line[2:] + "\n" for line in text.splitlines()
                           if line.startswith("$ "))
        print(f"journey: {name}", file=sys.stderr, flush=True)
        try:
            done = subprocess.run([*self.runner(name), SHELLS[language], "-c", text],
                                  input=stdin,
                                  capture_output=True, env=self.env, timeout=TIME_LIMIT,
                                  check=False)
        except subprocess.TimeoutExpired:
            raise JourneyError(f"{name}: ran past {TIME_LIMIT} s") from None
        if done.returncode != status:
            raise JourneyError(f"{name}: exit status {done.returncode}, not {status}\n"
                               f"{text}\nstandard output: {done.stdout!r}\n"
                               f"standard error: {done.stderr.decode(errors='replace')}")
        return done.stdout

    def check(self, condition, message):
        if not condition:
            raise JourneyError(message)

    def lines(self):
        with open(self.where(USERS), "rb") as f:
            return f.read().splitlines()

    def names(self):
        return [line.split(b":")[0] for line in self.lines()]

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
        out = self.run(name)
        self.check(re.fullmatch(re.escape(user) + b":" + HASH + b"\n", out),
                   f"{name}: wrote {out!r}")

    def step_user_file(self, name):
        self.run(name)
        self.run(name)   # again: it keeps what is there
        info = os.stat(self.where(USERS))
        self.check(info.st_mode & 0o777 == 0o640 and info.st_size == 0,
                   f"{name}: mode {info.st_mode:o}, size {info.st_size}")
        if os.geteuid() == 0:
            self.check((info.st_uid, grp.getgrgid(info.st_gid).gr_name) == (0, "www-data"),
                       f"{name}: owned by {info.st_uid}:{info.st_gid}")

    def step_add_user(self, name):
        out = self.run(name, b"correct horse\n")
        self.check(out == b"\n", f"{name}: showed {out!r}")
        self.check(self.names() == [b"alice"], f"{name}: the file holds {self.lines()}")

    def step_server(self, name):
        print(f"journey: {name}", file=sys.stderr, flush=True)
        self.serve(self.text(name, self.blocks[name][1]))

    def serve(self, server):
        raise NotImplementedError

    def step_reload(self, name):
        self.run(name)

    def step_check(self, name, password=b"correct horse"):
        out = self.run(name, password + b"\n")
        self.check(out == b"alice gets in\n401\n", f"{name}: printed {out!r}")

    def step_check_line(self, name):
        self.check(self.run(name, b"correct horse\n") == b"\nthe password matches\n",
                   f"{name}: alice's password does not match")
        self.run(name, b"not her password\n", status=1)

    def step_change_password(self, name):
        self.run(name, b"new horse\n")
        self.check(self.names() == [b"alice"], f"{name}: the file holds {self.lines()}")
        self.run("check-line", b"new horse\n")
        self.run("check-line", b"correct horse\n", status=1)
        self.step_check("check", b"new horse")

    def step_remove_user(self, name):
        self.run(name)
        self.check(self.names() == [], f"{name}: the file holds {self.lines()}")
        # Changing a user who is not there fails.
        self.run("change-password", b"x\n", status=1)

    def step_man_1(self, name):
        out = self.run(name, b"bob's password\ncarol's password\n")
        self.check(self.names() == [b"bob", b"carol"], f"{name}: the file holds {self.lines()}")
        self.check(out == b"\n\n", f"{name}: showed {out!r}")

    def step_uninstall_package(self, name):
        self.run(name)
        self.check(not os.path.exists("/usr/bin/cryptline"), "the package left /usr/bin/cryptline")

    def step_install(self, name):
        self.run(name)
        for path in self.installed():
            self.check(os.path.isfile(self.where(path)), f"{name}: no {path}")
        cryptline = self.where("/usr/local/bin/cryptline")
        self.check(shutil.which("cryptline", path=self.env["PATH"]) == cryptline,
                   f"after {name}, cryptline does not run from {cryptline}")
        self.step_example("example")

    def step_uninstall(self, name):
        self.run(name)
        for path in self.installed():
            self.check(not os.path.lexists(self.where(path)), f"{name} left {path}")

    @staticmethod
    def installed():
        return ["/usr/local/bin/cryptline", "/usr/local/share/man/man1/cryptline.1.gz",
                "/usr/local/share/doc/cryptline/copyright",
                "/usr/local/share/doc/cryptline/changelog.gz"]

    def certificate(self, certificate, key):
        """A self-signed certificate for the site, at `certificate` and
        `key`."""
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", f"/CN={SITE}", "-addext", f"subjectAltName=DNS:{SITE}",
                        "-keyout", key, "-out", certificate],
                       check=True, capture_output=True, timeout=TIME_LIMIT)

    def curl_reaches(self, address, port):
        """curl, as the blocks run it, reaches the site at `address`:`port`
        and trusts its certificate: through a .curlrc, not the command."""
        with open(os.path.join(self.scratch, ".curlrc"), "w", encoding="utf-8") as f:
            f.write(f"connect-to = {SITE}:443:{address}:{port}\n"
                    f"cacert = {self.where(CERTIFICATE)}\n")
        self.env["CURL_HOME"] = self.scratch


class ForReal(Journey):
    """As root, in a fresh Debian root that has run `tools/bootstrap
    example`.  What it changes, and nothing else:
      - apt-get answers yes at its prompt (APT_CONFIG), as the user would;
      - the certificate and key the server block names are self-signed;
      - curl reaches example.org on this machine, and trusts that
        certificate (CURL_HOME);
      - `systemctl reload nginx` starts nginx instead: a root has no
        systemd;
      - the server block goes into /etc/nginx/sites-enabled/example.org;
      - nginx, and curl that asks it, run in a network namespace of the
        journey's own, so that nginx may listen where the block says; it
        lives as long as nginx does, or this process."""

    def __init__(self):
        super().__init__()
        config = os.path.join(self.scratch, "apt.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write('APT::Get::Assume-Yes "true";\n')
        self.env["APT_CONFIG"] = config
        # The build directory the blocks name is the source tree's.
        os.chdir(SOURCE_DIR)
        # The network namespace: held by a process that dies with this one.
        self.holder = subprocess.Popen(  # pylint: disable=consider-using-with
            ["unshare", "--net", "sleep", "infinity"], preexec_fn=_dies_with_parent)
        own = os.readlink("/proc/self/ns/net")
        deadline = time.monotonic() + TIME_LIMIT
        while os.readlink(f"/proc/{self.holder.pid}/ns/net") == own:
            self.check(time.monotonic() < deadline and self.holder.poll() is None,
                       "no network namespace")
            time.sleep(0.01)
        self.network = ["nsenter", f"--net=/proc/{self.holder.pid}/ns/net"]
        subprocess.run([*self.network, "ip", "link", "set", "lo", "up"], check=True)

    def runner(self, name):
        return self.network if name in ("reload", "check") else []

    def text(self, name, text):
        if name == "reload":
            return text.replace("systemctl reload nginx", "nginx")
        return text

    def serve(self, server):
        self.certificate(CERTIFICATE, KEY)
        with open("/etc/nginx/sites-enabled/" + SITE, "w", encoding="utf-8") as f:
            f.write(server)
        self.curl_reaches("127.0.0.1", 443)

    def close(self):
        subprocess.run(["nginx", "-s", "stop"], capture_output=True, check=False)
        self.holder.kill()
        self.holder.wait()
        super().close()


# Each path that a fresh root must not have yet: the journey makes them.
MADE_FOR_REAL = [USERS, CERTIFICATE, KEY, "/etc/nginx/sites-enabled/" + SITE,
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
    made = [path for path in MADE_FOR_REAL if os.path.lexists(path)]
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
