# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""A user's journey through the README and the manual page (journey.py),
every block run byte for byte as written, in a sandbox of the test's own
(sandbox.py, whose PROVIDED lists all it changes), with the build under
test as `cryptline`.  The site is served by a real nginx over TLS, with the
README's whole `server` block in /etc/nginx/sites-enabled/, on port 443 of
the sandbox's network, from a document root that holds what a fresh
Debian's does.

Beside what PROVIDED lists, the sandbox sets only the environment:
  - the blocks run as root of the sandbox, with root's PATH;
  - `cryptline` on the PATH is the build under test (under the build's
    emulator, if it has one) until /usr/local/bin has one;
  - curl trusts the site's self-signed certificate alone;
  - nginx's main configuration is the test's own (its `server` blocks are
    those of /etc/nginx/sites-enabled/); run by root, its workers run as
    www-data, and in a user namespace, in its one process;
  - the blocks that install and remove the Debian package are not run: they
    change the machine's packages (the fresh-root journey runs them)."""

# pylint: disable=wrong-import-position
import harness
import sandbox

harness.keep_scratch_across_exec()
sandbox.enter()

import os
import re
import shutil
import unittest

import journey
from harness import (BUILD_DIR, EMULATOR, EXE, SCRATCH, Result, check_line, clock, nginx_config,
                     nginx_log)

RELEASE_DIR = "build-release"

sandbox.set_up(SCRATCH, journey.site().name)


class Sandbox(journey.Journey):
    def __init__(self):
        self.unmount = sandbox.fresh_places()
        super().__init__()
        # `build-release`, where the blocks run, is the build under test.
        self.cwd = os.path.join(self.scratch, "tree")
        os.mkdir(self.cwd)
        os.symlink(BUILD_DIR, os.path.join(self.cwd, RELEASE_DIR))
        self.command("cryptline", f'#!/bin/sh\nexec {" ".join(EMULATOR)} {EXE} "$@"\n')
        # The blocks run as the sandbox's root, with Debian's PATH for root
        # (nginx is in /usr/sbin), whoever started the test; the set-up's
        # own commands come before the system's, the installed ones first.
        self.env.update(HOME=self.scratch, PATH=os.pathsep.join(
            ["/usr/local/sbin", "/usr/local/bin", self.bin, "/usr/sbin", "/usr/bin", "/sbin",
             "/bin"]))
        self.nginx_conf()

    def nginx_conf(self):
        os.makedirs("/etc/nginx/sites-enabled", exist_ok=True)
        # Root of a user namespace cannot take on another user: nginx runs
        # as root there, in its one process.
        who = "user www-data;" if sandbox.REAL_ROOT else "user root www-data; master_process off;"
        with open("/etc/nginx/nginx.conf", "w", encoding="utf-8") as f:
            f.write(nginx_config(self.scratch, who, "include /etc/nginx/sites-enabled/*;"))

    def skipped(self, name):
        if name in ("install-package", "uninstall-package"):
            return "it changes the machine's packages (the fresh-root journey runs it)"
        return None

    def serve(self, server):
        os.makedirs(self.site.root, exist_ok=True)
        page = os.path.join(self.site.root, "index.nginx-debian.html")
        debian_page = "/usr/share/nginx/html/index.html"
        if os.path.exists(debian_page):
            shutil.copy(debian_page, page)
        else:
            with open(page, "w", encoding="utf-8") as f:
                f.write("<h1>Welcome to nginx!</h1>\n")
        self.certificate()
        with open("/etc/nginx/sites-enabled/" + self.site.name, "w", encoding="utf-8") as f:
            f.write(server)
        # curl trusts this certificate, and no other.
        shutil.copy(self.site.certificate, "/etc/ssl/certs/ca-certificates.crt")

    def log(self):
        return nginx_log(self.scratch)

    def close(self):
        super().close()
        self.unmount()

    def step_install(self, name):
        if EMULATOR:
            # The installed executable is the target's: only the emulator
            # runs it, and not from the PATH.
            self.run(name)
            for path in self.installed():
                self.check(os.path.isfile(path), f"{name}: no {path}")
            return
        super().step_install(name)


class Journey(unittest.TestCase):
    def test_every_block_in_order(self):
        sandbox_ = Sandbox()
        self.addCleanup(sandbox_.close)
        try:
            sandbox_.walk()
        except journey.JourneyError as error:
            self.fail(f"{error}\nnginx's log:\n{sandbox_.log()}")


class Blocks(unittest.TestCase):
    def setUp(self):
        self.sandbox = Sandbox()
        self.addCleanup(self.sandbox.close)

    def test_the_build_directory_is_the_quick_starts(self):
        # The README names the directory that `tools/bootstrap example`
        # builds, and no other.
        with open(journey.README, encoding="utf-8") as f:
            readme = f.read()
        self.assertEqual(set(re.findall(r"\bbuild(?:-[a-z]+)+|\bbuild/", readme)),
                         {RELEASE_DIR})
        with open(os.path.join(journey.SOURCE_DIR, "tools/bootstrap"), encoding="utf-8") as f:
            self.assertIn("build-release/cryptline alice", f.read())

    def test_add_user_takes_the_password_as_typed(self):
        # Spaces at either end and a backslash are part of it, and the empty
        # password makes a line too.
        self.sandbox.run("user-file")
        passwords = [b"correct horse", b"  back\\slash  ", b""]
        windows = []
        for password in passwords:
            start = clock()
            self.sandbox.run("add-user", password + b"\n")
            windows.append(range(start, clock() + 1))
        lines = self.sandbox.lines()
        self.assertEqual(len(lines), len(passwords))
        for line, password, seconds in zip(lines, passwords, windows):
            with self.subTest(password=password):
                check_line(self, b"alice", password, Result(0, line + b"\n", b""), seconds)

    def test_a_failure_fails_the_block(self):
        # A block whose cryptline fails, whose command is missing, or whose
        # append fails (to a full disk), exits non-zero and adds nothing.
        self.sandbox.run("user-file")
        self.sandbox.run("add-user", b"p" * 512 + b"\n", status=1)   # refused by crypt
        path = self.sandbox.env["PATH"]
        self.sandbox.env["PATH"] = "/nonexistent:/usr/bin:/bin"
        self.sandbox.run("add-user", b"secret\n", status=127)
        self.sandbox.env["PATH"] = path
        users = self.sandbox.site.users
        sandbox.mount("--bind", "/dev/full", users)
        try:
            self.sandbox.run("add-user", b"secret\n", status=1)
        finally:
            sandbox.mount(users, command="umount")
        self.assertEqual(self.sandbox.lines(), [])

    def test_a_write_elsewhere_fails_and_is_named(self):
        # The sandbox fails closed: a block that writes where the sandbox
        # provides nothing fails, the failure names the path, and the
        # machine does not have it afterwards.
        for path in ("/etc/cryptline-sandbox-test", "/tmp/cryptline-sandbox-test",
                     os.path.join(journey.SOURCE_DIR, "cryptline-sandbox-test")):
            with self.subTest(path):
                with self.assertRaisesRegex(journey.JourneyError,
                                            "wrote outside the sandbox: " + re.escape(path)):
                    self.sandbox.run("remove-user", text=f"echo x >> {path}\n")
                self.assertFalse(os.path.lexists(path))


if __name__ == "__main__":
    unittest.main(verbosity=2)
