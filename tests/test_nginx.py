# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""A real web server reads the lines: nginx, started by this test on
127.0.0.1 with basic authentication against a user file that cryptline
wrote, lets each user in with their own password and nobody else.

The server asks for the password as the nginx guide's site does: with its
`auth_basic` directives."""

import base64
import http.client
import os
import re
import secrets
import signal
import socket
import subprocess
import tempfile
import time
import unittest

import docs
from harness import dies_with_parent, main, run_tool

NGINX = os.environ["CRYPTLINE_NGINX"]


class NginxServer:
    """A real nginx of the test's own, in `folder`, on 127.0.0.1 at a free
    port, with its pid file, log and temporary files there.  It dies with
    the test, however the test ends, and stop() stops it and its workers on
    every path.  (The journey starts nginx otherwise, as the nginx guide has
    the user start it, on Debian's configuration, through `systemctl`: that
    start is part of what it checks.)"""

    # Seconds, only to turn a hang into a failure: nginx starts in
    # milliseconds, and a busy machine may stretch that a hundredfold.
    START_TIME_LIMIT = 60

    def __init__(self, folder):
        self.folder = folder
        self.conf = os.path.join(folder, "nginx.conf")
        self.proc = self.port = None

    def start(self, server):
        """Starts it with the `server` block that `server(port)` gives; tries
        another port should another process take the first."""
        for _ in range(3):
            self.port = self._free_port()
            self._write(server(self.port))
            self.proc = subprocess.Popen(  # pylint: disable=consider-using-with
                [NGINX, "-p", self.folder, "-c", self.conf, "-e", self.error_log()],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                # Should the test die, the master is told to stop, and stops
                # its workers.
                start_new_session=True, preexec_fn=dies_with_parent(signal.SIGTERM))
            if self._listening():
                return
            self.stop()
        raise AssertionError(f"nginx did not start; its log:\n{self.log()}")

    def stop(self):
        """Stops the server and its workers (its own process group), and
        waits for them."""
        if self.proc is None:
            return
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()
        self.proc = None

    def error_log(self):
        return os.path.join(self.folder, "error.log")

    def log(self):
        try:
            with open(self.error_log(), encoding="utf-8") as f:
                return f.read()
        except OSError:
            return "(none)"

    def _write(self, server):
        # Its workers run as whoever runs the test, root too: the folder is
        # in the build tree, which may lie in a home that no other user may
        # enter (Debian 13's are 0700).  (The journey checks the guide's
        # owners and modes, with workers of www-data, in its sandbox.)
        user = "user root;" if os.geteuid() == 0 else ""
        temp = "".join(f"{kind}_temp_path {self.folder}/{kind}; "
                       for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        with open(self.conf, "w", encoding="utf-8") as f:
            f.write(f"""daemon off;
worker_processes 1;
{user}
pid {self.folder}/nginx.pid;
error_log {self.error_log()};
events {{ worker_connections 16; }}
http {{
access_log off;
{temp}
{server}
}}
""")

    @staticmethod
    def _free_port():
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            return s.getsockname()[1]

    def _listening(self):
        deadline = time.monotonic() + self.START_TIME_LIMIT
        while time.monotonic() < deadline and self.proc.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                time.sleep(0.05)
        return False


# Seconds, only to turn a hang into a failure: nginx answers in
# milliseconds, and a busy machine may stretch that a hundredfold.
REQUEST_TIME_LIMIT = 30

# What each user shows, name and password: each line is written by a
# separate run of cryptline, appended to one file.  Each user gets in with
# their own password.
USERS = {
    "several users in one file": (b"alice", b"correct horse"),
    "and another": (b"bob", b"hunter2"),
    "a name with a dot, a dash and digits": (b"carol.smith-42", b"s3cret"),
    "a password longer than eight characters": (b"dave", b"longpassword123"),
    "a UTF-8 password, its exact bytes": (b"erin", "pässwörd".encode("utf-8")),
    # Eight characters, all of which count.
    "a space, quotes, $, a backslash and a colon": (b"frank", b"a \"'$\\:b"),
    "a one-character password": (b"grace", b"x"),
    # The tool writes a line for the empty password, and nginx checks it like
    # any other: the empty password opens the door.
    "the empty password": (b"heidi", b""),
}

# label: (name, password as sent, status expected)
CASES = {label + ": the password itself": (name, password, 200)
         for label, (name, password) in USERS.items()} | {
    "alice with bob's password": (b"alice", b"hunter2", 401),
    "bob with alice's password": (b"bob", b"correct horse", 401),
    "an unknown user": (b"mallory", b"correct horse", 401),
    "the name cut short": (b"carol", b"s3cret", 401),
    "a long password, its first eight characters alone": (b"dave", b"longpass", 200),
    "other characters from the ninth on": (b"dave", b"longpass-anything", 200),
    "another eighth character": (b"dave", b"longpasX" + b"word123", 401),
    "the same text in Latin-1": (b"erin", "pässwörd".encode("latin-1"), 401),
    "the same but for the colon": (b"frank", b"a \"'$\\;b", 401),
    "another one-character password": (b"grace", b"y", 401),
    "a password for a user whose password is empty": (b"heidi", b"x", 401),
}


def guide_auth():
    """The `auth_basic` directives of the nginx guide's site."""
    _, server = docs.marked_blocks()["server"]
    users = docs.site().users
    found = re.findall(r"^ *auth_basic(?:_user_file)? .*;$", server, re.M)
    assert len(found) == 2 and users in found[1], \
        f"{docs.home('server')}: expected the server block to name `auth_basic` and the " \
        f"user file {users}; found {found}"
    return "\n".join(found)


class Nginx(unittest.TestCase):
    """One server for the whole table, started once and stopped on every
    path."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="nginx-")
        cls.token = secrets.token_hex(16)
        os.mkdir(os.path.join(cls.dir, "html"))
        with open(os.path.join(cls.dir, "html", "index.html"), "w", encoding="utf-8") as f:
            f.write(cls.token)

        users = os.path.join(cls.dir, "users")
        for name, password in USERS.values():
            with open(users, "ab") as f:
                result = run_tool([name, password], stdout=f)
            assert (result.status, result.err) == (0, b""), (name, result)
        with open(users, "rb") as f:
            lines = f.read().splitlines()
        assert [line.split(b":")[0] for line in lines] == [n for n, _ in USERS.values()], lines

        auth = guide_auth().replace(docs.site().users, users)
        cls.server = NginxServer(cls.dir)
        cls.addClassCleanup(cls.server.stop)
        cls.server.start(lambda port: f"""server {{
    listen 127.0.0.1:{port};
    root {cls.dir}/html;
    add_header X-Cryptline-Test {cls.token} always;
{auth}
}}""")
        cls.port = cls.server.port

    @classmethod
    def log(cls):
        return cls.server.log()

    def get(self, name=None, password=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=REQUEST_TIME_LIMIT)
        try:
            conn.putrequest("GET", "/")
            if name is not None:
                conn.putheader("Authorization",
                               b"Basic " + base64.b64encode(name + b":" + password))
            conn.endheaders()
            response = conn.getresponse()
            return response.status, response.getheader("X-Cryptline-Test"), response.read()
        finally:
            conn.close()

    def test_the_server_is_ours(self):
        with open(os.path.join(self.dir, "nginx.pid"), encoding="ascii") as f:
            self.assertEqual(int(f.read()), self.server.proc.pid,
                             "expected the pid file to name the server this test started")
        status, token, _ = self.get()
        self.assertEqual((status, token), (401, self.token),
                         "expected this test's server to refuse a request without a password")
        self.assertEqual(self.get(b"alice", b"correct horse"),
                         (200, self.token, self.token.encode()),
                         "expected this test's server to let alice in")

    def test_who_gets_in(self):
        for label, (name, password, status) in CASES.items():
            with self.subTest(label):
                self.assertEqual(self.get(name, password)[:2], (status, self.token),
                                 f"expected the status {status}; the server's log:\n{self.log()}")


if __name__ == "__main__":
    main()
