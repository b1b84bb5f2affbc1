# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""The commands the README gives its users, run as written by the shell
they are written for: the install command at a DESTDIR of the test's own,
and the commands that make the nginx user file and add a user to it, with
the file in a scratch folder and the password on standard input.  (The
README's curl check is run by the nginx test, against its server.)"""

import grp
import json
import os
import re
import stat
import tempfile
import unittest

from harness import (BUILD_DIR, EMULATOR, EXE, README, README_USER_FILE, SOURCE_DIR, Result, call,
                     check_line, clock, readme_block, run_timed)



def release_dir():
    """The directory the Quick start builds the tool in: the `release`
    preset's, which `tools/bootstrap example` builds."""
    with open(os.path.join(SOURCE_DIR, "CMakePresets.json"), encoding="utf-8") as f:
        presets = json.load(f)["configurePresets"]
    (preset,) = [p for p in presets if p["name"] == "release"]
    return preset["binaryDir"].removeprefix("${sourceDir}/")


def user_file_commands(users):
    """The README's commands that make the user file, for the file `users`.
    Only root may give a file away: as anyone else, the file stays theirs."""
    shell, text = readme_block("user-file")
    assert README_USER_FILE in text, text
    text = text.replace(README_USER_FILE, users)
    if os.geteuid() != 0:
        text = text.replace(" -o root -g www-data", "")
    return [shell, "-c", text]


class Install(unittest.TestCase):
    def test_directories_are_the_quick_starts(self):
        with open(README, encoding="utf-8") as f:
            named = set(re.findall(r"\bbuild(?:-[a-z]+)+|\bbuild/", f.read()))
        self.assertEqual(named, {release_dir()})

    def test_install_command(self):
        shell, text = readme_block("install")
        self.assertIn(release_dir(), text)
        with tempfile.TemporaryDirectory() as destdir:
            # The build under test stands in for the Quick start's.
            done = call([shell, "-c", text.replace(release_dir(), BUILD_DIR)],
                        env=dict(os.environ, DESTDIR=destdir), capture_output=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            prefix = os.path.join(destdir, "usr/local")
            for path in ("bin/cryptline", "share/man/man1/cryptline.1.gz",
                         "share/doc/cryptline/copyright", "share/doc/cryptline/changelog.gz"):
                self.assertTrue(os.path.isfile(os.path.join(prefix, path)), path)
            result, seconds = run_timed(["alice", "secret"],
                                        exe=os.path.join(prefix, "bin/cryptline"))
            check_line(self, b"alice", b"secret", result, seconds)


class UserFile(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.users = os.path.join(scratch.name, "users")
        # `cryptline` on the PATH, as after the install: the executable under
        # test, or a script that runs it under the build's emulator.
        bin_dir = os.path.join(scratch.name, "bin")
        os.mkdir(bin_dir)
        command = os.path.join(bin_dir, "cryptline")
        if EMULATOR:
            with open(command, "w", encoding="utf-8") as f:
                f.write(f'#!/bin/sh\nexec {" ".join(EMULATOR)} {EXE} "$@"\n')
            os.chmod(command, 0o755)
        else:
            os.symlink(EXE, command)
        self.env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])

    def make_user_file(self):
        done = call(user_file_commands(self.users), capture_output=True)
        self.assertEqual((done.returncode, done.stderr), (0, b""))

    def test_made_once_for_root_and_nginx_alone(self):
        self.make_user_file()
        info = os.stat(self.users)
        self.assertEqual((stat.S_IMODE(info.st_mode), info.st_size), (0o640, 0))
        if os.geteuid() == 0:
            self.assertEqual((info.st_uid, grp.getgrgid(info.st_gid).gr_name), (0, "www-data"))
        # Made again, it keeps the users it has.
        with open(self.users, "ab") as f:
            f.write(b"bob:abJnggxhB/yWI\n")
        self.make_user_file()
        with open(self.users, "rb") as f:
            self.assertEqual(f.read(), b"bob:abJnggxhB/yWI\n")

    def test_add_user(self):
        shell, text = readme_block("add-user")
        text = text.replace(README_USER_FILE, self.users)
        self.make_user_file()
        # Each password as typed: spaces at either end and a backslash are
        # part of it.
        passwords = [b"correct horse", b"  back\\slash  ", b""]
        windows = []
        for password in passwords:
            start = clock()
            done = call([shell, "-c", text], input=password + b"\n", env=self.env,
                        capture_output=True)
            windows.append(range(start, clock() + 1))
            # The line break after the hidden password is all it shows.
            self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"\n", b""))
        with open(self.users, "rb") as f:
            lines = f.read().splitlines(keepends=True)
        self.assertEqual(len(lines), len(passwords))
        for line, password, seconds in zip(lines, passwords, windows):
            with self.subTest(password=password):
                check_line(self, b"alice", password, Result(0, line, b""), seconds)


if __name__ == "__main__":
    unittest.main(verbosity=2)
