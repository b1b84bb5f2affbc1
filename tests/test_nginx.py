# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""A real web server reads the lines: nginx, started by this test on
127.0.0.1 with basic authentication against a user file that cryptline
wrote, lets each user in with their own password and nobody else.

The server's `location` block is the one the README shows its users."""

import base64
import http.client
import os
import re
import secrets
import tempfile
import unittest

import docs
from harness import NginxServer, main, run_tool

NGINX = os.environ["CRYPTLINE_NGINX"]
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


def readme_location():
    """The `location` block of the README's nginx example."""
    _, server = docs.readme_blocks()["server"]
    users = docs.site().users
    block = re.search(r"^( *)location / \{\n.*?^\1\}", server, re.M | re.S)
    assert block and users in block.group(0), \
        f"README: the server block has no `location / {{ ... }}` that names the user file {users}"
    return block.group(0)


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

        location = readme_location().replace(docs.site().users, users)
        cls.server = NginxServer(cls.dir)
        cls.addClassCleanup(cls.server.stop)
        cls.server.start(lambda port: f"""server {{
    listen 127.0.0.1:{port};
    root {cls.dir}/html;
    add_header X-Cryptline-Test {cls.token} always;
{location}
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
