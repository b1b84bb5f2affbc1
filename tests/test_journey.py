# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""A user's journey through the README and the manual page (journey.py),
run in a sandbox of the test's own, with the build under test as
`cryptline`.  The site is served by a real nginx over TLS, with the README's
whole `server` block, from a document root that holds what a fresh Debian's
does, and the README's curl check must print `alice gets in`, then `401`.

What the sandbox changes, and nothing else (SUBSTITUTIONS):
  - /etc/nginx/users, the certificate and key, and /var/www/html are files
    of the sandbox;
  - build-release is the build under test, installed at a DESTDIR of the
    sandbox, where the uninstall block removes it from;
  - the server listens on 127.0.0.1 at a free port, and curl reaches
    example.org there and trusts the sandbox's certificate (CURL_HOME);
  - `nginx -t && systemctl reload nginx` checks and starts the sandbox's own
    nginx, which dies with the test;
  - not root: the user file is not given to root:www-data;
  - the blocks that install and remove the Debian package are not run: they
    change the machine (the fresh-root journey runs them)."""

import os
import re
import shutil
import unittest

import journey
from harness import BUILD_DIR, EMULATOR, EXE, NginxServer, Result, check_line, clock
RELEASE_DIR = "build-release"


class Sandbox(journey.Journey):
    def __init__(self):
        super().__init__()
        self.destdir = os.path.join(self.scratch, "destdir")
        self.paths = {
            journey.USERS: os.path.join(self.scratch, "users"),
            journey.CERTIFICATE: os.path.join(self.scratch, "example.org.pem"),
            journey.KEY: os.path.join(self.scratch, "example.org.key"),
            journey.DOCUMENT_ROOT: os.path.join(self.scratch, "html"),
            "/usr/local": os.path.join(self.destdir, "usr/local"),
        }
        # `cryptline` on the PATH: the build under test (under the build's
        # emulator, if it has one), and once installed, the installed one.
        bin_dir = os.path.join(self.scratch, "bin")
        os.mkdir(bin_dir)
        command = os.path.join(bin_dir, "cryptline")
        with open(command, "w", encoding="utf-8") as f:
            f.write(f'#!/bin/sh\nexec {" ".join(EMULATOR)} {EXE} "$@"\n')
        os.chmod(command, 0o755)
        self.env.update(DESTDIR=self.destdir, PATH=os.pathsep.join(
            [self.where("/usr/local/bin"), bin_dir, os.environ["PATH"]]))
        self.nginx = NginxServer(self.scratch, "www-data www-data")
        self.server = None

    def where(self, path):
        for real, here in self.paths.items():
            if path == real or path.startswith(real + "/"):
                return here + path[len(real):]
        return path

    def text(self, name, text):
        text = text.replace(RELEASE_DIR, BUILD_DIR)
        for real, here in self.paths.items():
            text = text.replace(real, here)
        if os.geteuid() != 0:
            text = text.replace(" -o root -g www-data", "")
        return text

    def skipped(self, name):
        if name in ("install-package", "uninstall-package"):
            return "it changes the machine's packages (the fresh-root journey runs it)"
        return None

    def serve(self, server):
        html = self.where(journey.DOCUMENT_ROOT)
        os.mkdir(html)
        debian_page = "/usr/share/nginx/html/index.html"
        if os.path.exists(debian_page):
            shutil.copy(debian_page, os.path.join(html, "index.nginx-debian.html"))
        else:
            with open(os.path.join(html, "index.nginx-debian.html"), "w", encoding="utf-8") as f:
                f.write("<h1>Welcome to nginx!</h1>\n")
        self.certificate(self.where(journey.CERTIFICATE), self.where(journey.KEY))
        os.chmod(self.where(journey.KEY), 0o640)
        if os.geteuid() == 0:
            shutil.chown(self.where(journey.KEY), group="www-data")
        self.server = server

    def step_reload(self, name):
        # The server listens where the sandbox says: 127.0.0.1, a free port.
        self.nginx.start(lambda port: re.sub(r"^(\s*listen\s+)443 ssl;",
                                             rf"\g<1>127.0.0.1:{port} ssl;", self.server,
                                             flags=re.M),
                         check_config=True)
        self.curl_reaches("127.0.0.1", self.nginx.port)

    def step_install(self, name):
        if EMULATOR:
            # The installed executable is the target's: only the emulator
            # runs it, and not from the PATH.
            self.run(name)
            for path in self.installed():
                self.check(os.path.isfile(self.where(path)), f"{name}: no {path}")
            return
        super().step_install(name)

    def close(self):
        self.nginx.stop()
        super().close()


class Journey(unittest.TestCase):
    def test_every_block_in_order(self):
        sandbox = Sandbox()
        self.addCleanup(sandbox.close)
        try:
            sandbox.walk()
        except journey.JourneyError as error:
            self.fail(f"{error}\nnginx's log:\n{sandbox.nginx.log()}")


class Blocks(unittest.TestCase):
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
        sandbox = Sandbox()
        self.addCleanup(sandbox.close)
        sandbox.run("user-file")
        passwords = [b"correct horse", b"  back\\slash  ", b""]
        windows = []
        for password in passwords:
            start = clock()
            sandbox.run("add-user", password + b"\n")
            windows.append(range(start, clock() + 1))
        lines = sandbox.lines()
        self.assertEqual(len(lines), len(passwords))
        for line, password, seconds in zip(lines, passwords, windows):
            with self.subTest(password=password):
                check_line(self, b"alice", password, Result(0, line + b"\n", b""), seconds)

    def test_a_failure_fails_the_block(self):
        # A block whose cryptline fails, or whose append fails, exits non-zero.
        sandbox = Sandbox()
        self.addCleanup(sandbox.close)
        sandbox.run("user-file")
        sandbox.run("add-user", b"p" * 512 + b"\n", status=1)   # refused by crypt
        os.chmod(sandbox.where(journey.USERS), 0o440)
        if os.geteuid() != 0:   # root writes a read-only file all the same
            sandbox.run("add-user", b"secret\n", status=1)
        sandbox.env["PATH"] = "/nonexistent:/usr/bin:/bin"
        sandbox.run("add-user", b"secret\n", status=127)
        self.assertEqual(sandbox.lines(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
