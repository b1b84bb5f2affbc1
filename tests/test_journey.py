# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""A user's journey through the README and the manual page (journey.py),
every block pasted whole, byte for byte, into bash at a terminal, in the
sandbox that
tests/launch.py makes before this file starts (sandbox.for_journey()), with
the build under test as `cryptline`.  The site is served by a real nginx
over TLS, with the README's whole `server` block where its first line says,
on port 443 of the sandbox's network, from a document root that holds what
a fresh Debian's does.

Beside what the sandbox provides, it sets only the environment:
  - the blocks run as root of the sandbox, with root's PATH; `sudo` is a
    stand-in that runs the command as it is, as root already;
  - `cryptline` on the PATH is the build under test (under the build's
    emulator, if it has one) until /usr/local/bin has one;
  - the blocks run in a tree of the test's own, where `build-release` is
    the build under test and `tools` the source tree's;
  - curl reaches the site on 127.0.0.1 and trusts its self-signed
    certificate alone (CURL_HOME);
  - nginx's main configuration is the test's own (its `server` blocks are
    those of the folder the server block goes in); run by root, its workers
    run as www-data, and in a user namespace, in its one process;
  - the blocks that install and remove the Debian package are not run: they
    change the machine's packages (the fresh-root journey runs them); nor,
    in a user namespace, the one that builds it, since dpkg refuses to run
    there."""

import os
import re
import shutil
import tempfile
import unittest

import docs
import journey
import sandbox
from harness import EMULATOR, EXE, clock, main, nginx_config, nginx_log, say_skipped
from oracle import check_entry


# sudo, where the blocks run as root already.
SUDO = """#!/bin/sh
# sudo, for the sandbox's root: runs the command as it is.
exec "$@"
"""


class SandboxWalker(journey.Walker):
    """The journey in the sandbox, its places empty as on a fresh machine."""

    def __init__(self, name):
        """`name`: the case it walks for, which names its folder in the
        test's scratch folder."""
        super().__init__(os.path.join(tempfile.gettempdir(), name))
        sandbox.empty(self.site)
        self.cwd = sandbox.journey_tree(tempfile.gettempdir())
        self.stand_in("cryptline", f'#!/bin/sh\nexec {" ".join(EMULATOR)} {EXE} "$@"\n')
        self.stand_in("sudo", SUDO)
        # The blocks run as the sandbox's root, with Debian's PATH for root
        # (nginx is in /usr/sbin), whoever started the test; the set-up's
        # own commands come before the system's, the installed ones first.
        self.env.update(HOME=self.scratch, PATH=os.pathsep.join(
            ["/usr/local/sbin", "/usr/local/bin", self.bin, "/usr/sbin", "/usr/bin", "/sbin",
             "/bin"]))
        self.nginx_conf()
        self.dovecot_conf()

    def nginx_conf(self):
        sites = os.path.dirname(self.site.file)
        os.makedirs(sites, exist_ok=True)
        # Root of a user namespace cannot take on another user: nginx runs
        # as root there, in its one process.
        who = "user www-data;" if sandbox.real_root() else "user root www-data; master_process off;"
        with open("/etc/nginx/nginx.conf", "w", encoding="utf-8") as f:
            f.write(nginx_config(self.scratch, who, f"include {sites}/*;"))

    def skipped(self, name):
        if name in ("install-package", "uninstall-package", "dovecot-install", "pam-install"):
            return ("the machine's packages are not the test's to change (the fresh-root "
                    "journey runs these blocks)")
        if name.startswith("dovecot-") and not sandbox.real_root():
            return ("Dovecot runs its processes as the users dovecot and dovenull, which a user "
                    "namespace of one user lacks (run as root, the test runs these blocks)")
        if name == "package" and not sandbox.real_root():
            return ("dpkg refuses to run as root of a user namespace, where it cannot take on "
                    "root's group (the package test builds the package, and the fresh-root "
                    "journey runs the block)")
        return None

    def serve(self, server):
        # The document root, as Debian's nginx package leaves it.
        os.makedirs(self.site.root, exist_ok=True)
        page = os.path.join(self.site.root, "index.nginx-debian.html")
        debian_page = "/usr/share/nginx/html/index.html"
        if os.path.exists(debian_page):
            shutil.copy(debian_page, page)
        else:
            with open(page, "w", encoding="utf-8") as f:
                f.write("<h1>Welcome to nginx!</h1>\n")
        super().serve(server)

    def dovecot_conf(self):
        """Dovecot's main configuration, the test's own: it reads the
        configuration folder's files, as Debian's does, keeps its state and
        log in the walker's folder, serves no protocol (the auth service
        alone runs, for doveadm), and answers a refused password at once
        rather than after its usual two seconds.  Nor does it hold up the
        logins that follow a refusal (by two seconds, then four, up to
        fifteen): the auth process may not reach anvil's penalty socket,
        where it counts them."""
        release = journey.dovecot_release()
        state = os.path.join(self.scratch, "dovecot-state")
        os.mkdir(state)
        versions = (f"dovecot_config_version = {release}.0\n"
                    f"dovecot_storage_version = {release}.0\n" if release != "2.3" else "")
        with open("/etc/dovecot/dovecot.conf", "w", encoding="utf-8") as f:
            f.write(f"{versions}state_dir = {state}\nlog_path = {self.scratch}/dovecot.log\n"
                    "protocols =\nauth_failure_delay = 0\n"
                    "service anvil {\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n"
                    "!include conf.d/*.conf\n")

    def log(self):
        dovecot = os.path.join(self.scratch, "dovecot.log")
        if not os.path.exists(dovecot):
            return nginx_log(self.scratch)
        with open(dovecot, encoding="utf-8", errors="replace") as f:
            return f"{nginx_log(self.scratch)}\nDovecot's log:\n{f.read()}"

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
        try:
            walker.walk()
        except AssertionError as error:
            self.fail(f"{error}\nnginx's log:\n{walker.log()}")


class Blocks(unittest.TestCase):
    def setUp(self):
        self.walker = SandboxWalker(self._testMethodName)
        self.addCleanup(self.walker.close)

    def test_the_build_directory_is_the_quick_starts(self):
        # The README names the directory that `tools/bootstrap example`
        # builds, and no other.
        with open(docs.README, encoding="utf-8") as f:
            readme = f.read()
        self.assertEqual(set(re.findall(r"\bbuild(?:-[a-z]+)+|\bbuild/", readme)),
                         {sandbox.RELEASE_DIR}, "expected the README to name build-release alone")
        with open(os.path.join(docs.SOURCE_DIR, "tools/bootstrap"), encoding="utf-8") as f:
            self.assertIn("build-release/cryptline alice", f.read(),
                          "expected tools/bootstrap example to run build-release/cryptline")

    def test_add_user_takes_the_password_as_typed(self):
        # Spaces at either end and a backslash are part of it, and the empty
        # password makes a line too.
        self.walker.run_block("user-file")
        passwords = [b"correct horse", b"  back\\slash  ", b""]
        windows = []
        for password in passwords:
            start = clock()
            self.walker.run_block("add-user", [password])
            windows.append(range(start, clock() + 1))
        lines = self.walker.lines()
        self.assertEqual(len(lines), len(passwords),
                         f"expected a line for each password; the file holds {lines}")
        for line, password, seconds in zip(lines, passwords, windows):
            with self.subTest(password=password):
                check_entry(self, b"alice", password, line + b"\n", seconds)

    def test_a_failure_fails_the_block(self):
        # A block whose cryptline fails, whose command is missing, or whose
        # append fails (to a full disk), exits non-zero and adds nothing.
        self.walker.run_block("user-file")
        self.walker.run_block("add-user", [b"p" * 512], status=1)   # refused by crypt
        # A PATH of one empty folder finds no cryptline, whatever the
        # machine has installed.
        path = self.walker.env["PATH"]
        self.walker.env["PATH"] = os.path.join(self.walker.scratch, "nowhere")
        os.mkdir(self.walker.env["PATH"])
        self.walker.run_block("add-user", [b"secret"], status=127)
        self.walker.env["PATH"] = path
        users = self.walker.site.users
        os.rename(users, users + ".kept")
        os.symlink("/dev/full", users)
        try:
            self.walker.run_block("add-user", [b"secret"], status=1)
        finally:
            os.replace(users + ".kept", users)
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
                f'cryptline alice "$pw" >> {self.walker.site.users}\necho\n')
        try:
            self.walker.run_block("add-user", [b"correct horse"], status=None, text=text)
        except journey.JourneyError:
            pass   # the typed password, run as a command, showed
        line = self.walker.line_of(b"alice")
        self.assertTrue(journey.opens(b"echo", line.split(b":", 1)[1]),
                        f"expected the pasted line `echo` to be read as the password; found "
                        f"{line!r}")

    def test_a_write_elsewhere_fails_and_is_named(self):
        # The sandbox fails closed: a block that writes where the sandbox
        # provides nothing fails, the failure names the path, and the
        # machine does not have it afterwards.  (/tmp is the sandbox's own.)
        for path in ("/etc/cryptline-sandbox-test", "/var/tmp/cryptline-sandbox-test",
                     os.path.join(docs.SOURCE_DIR, "cryptline-sandbox-test")):
            with self.subTest(path):
                with self.assertRaisesRegex(journey.JourneyError,
                                            "wrote outside the sandbox: " + re.escape(path)):
                    self.walker.run_block("remove-user", text=f"echo x >> {path}\n")
                self.assertFalse(os.path.lexists(path), f"expected no {path} on the machine")


if __name__ == "__main__":
    main()
