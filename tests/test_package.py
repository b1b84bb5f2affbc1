# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""What an administrator gets: the installed tree and the Debian package
(cryptline and cryptline-users, each with its manual page),
whose version, date, changelog and copyright must agree with the project's
CHANGELOG and LICENSE, and in which lintian finds nothing."""

import email.utils
import gzip
import os
import re
import tempfile
import unittest

from elf import c_library, debian_arch, elf_identity, readelf
from harness import EXE as BUILT_EXE
from harness import BUILD_DIR, CMAKE, CPACK, call, main, run_tool, run_tool_timed, stdout_of
from oracle import check_run
from sources import CHANGELOG as SOURCE_CHANGELOG
from sources import changelog_field, license_facts

EXE = "usr/bin/cryptline"
USERS = "usr/sbin/cryptline-users"
MANPAGE = "usr/share/man/man1/cryptline.1.gz"
USERS_MANPAGE = "usr/share/man/man8/cryptline-users.8.gz"
CHANGELOG = "usr/share/doc/cryptline/changelog.gz"
COPYRIGHT = "usr/share/doc/cryptline/copyright"
INSTALLED = {EXE, USERS, MANPAGE, USERS_MANPAGE, CHANGELOG, COPYRIGHT}
# Each manual page, and the title line it must have.
TITLES = {MANPAGE: ("CRYPTLINE 1", "User Commands"),
          USERS_MANPAGE: ("CRYPTLINE-USERS 8", "System Administration")}


def dep5(text):
    """Debian's machine-readable copyright format: its paragraphs, each a
    dict of fields, a continued field's lines joined, " ." read as empty."""
    paragraphs = []
    for block in text.strip("\n").split("\n\n"):
        fields, name = {}, None
        for line in block.split("\n"):
            if line.startswith(" "):
                fields[name] += "\n" + ("" if line == " ." else line[1:])
            else:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
        paragraphs.append(fields)
    return paragraphs


class Installed(unittest.TestCase):
    def check_tree(self, root):
        for path in INSTALLED:
            self.assertTrue(os.path.isfile(os.path.join(root, path)),
                            f"expected {path} installed")

        # The manual pages name the release that the changelog names.
        date = email.utils.parsedate_to_datetime(changelog_field("Date")).date()
        for page, (name, section) in TITLES.items():
            with gzip.open(os.path.join(root, page), "rt", encoding="utf-8") as f:
                title = next(line for line in f if line.startswith(".TH "))
            self.assertEqual(
                title, f'.TH {name} "{date}" "cryptline {changelog_field("Version")}" '
                f'"{section}"\n', f"expected the title of {page} to name the release")

        # The changelog is the project's, whole.
        with gzip.open(os.path.join(root, CHANGELOG)) as installed, \
                open(SOURCE_CHANGELOG, "rb") as source:
            self.assertEqual(installed.read(), source.read(),
                             "expected the installed changelog to be CHANGELOG, whole")

        # The copyright file says what LICENSE says, in Debian's format.
        with open(os.path.join(root, COPYRIGHT), encoding="utf-8") as f:
            header, files = dep5(f.read())
        holder, text = license_facts()
        self.assertEqual(header["Format"],
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
                         "expected the copyright file in Debian's machine-readable format")
        self.assertEqual(header["Upstream-Name"], "cryptline",
                         "expected the copyright file to name cryptline")
        self.assertEqual(files, {"Files": "*", "Copyright": holder,
                                 "License": "Expat\n" + text},
                         "expected the copyright file to say what LICENSE says")

        result, seconds = run_tool_timed(["alice", "secret"], exe=os.path.join(root, EXE))
        check_run(self, b"alice", b"secret", result, seconds)
        self.assertEqual(run_tool(["--version"], exe=os.path.join(root, USERS)),
                         (0, f"cryptline-users (cryptline) {changelog_field('Version')}\n"
                          .encode(), b""), "expected cryptline-users installed, and to run")

    def test_destdir_install(self):
        destdir = tempfile.mkdtemp()
        call([CMAKE, "--install", BUILD_DIR, "--prefix", "/usr"],
             env=dict(os.environ, DESTDIR=destdir), check=True, capture_output=True)
        self.check_tree(destdir)

    def test_debian_package(self):
        # The package is for the architecture the build is for, which is not
        # this machine's in a cross build, and the executable is for the
        # machine that architecture's C library is for.
        arch = debian_arch()
        self.assertEqual(elf_identity(BUILT_EXE), elf_identity(c_library(arch)),
                         f"expected the executable to be for {arch}")
        version = changelog_field("Version")
        work = tempfile.mkdtemp()
        call([CPACK, "-G", "DEB", "-B", work], cwd=BUILD_DIR,
             check=True, capture_output=True)
        deb = os.path.join(work, f"cryptline_{version}_{arch}.deb")
        fields = dict(line.split(": ", 1) for line in stdout_of(
            "dpkg-deb", "-f", deb, "Package", "Version", "Architecture",
            "Section", "Priority", "Maintainer", "Depends").splitlines())
        self.assertEqual(
            {k: fields[k] for k in ("Package", "Version", "Architecture",
                                    "Section", "Priority", "Maintainer")},
            {"Package": "cryptline", "Version": version, "Architecture": arch,
             "Section": "admin", "Priority": "optional",
             "Maintainer": changelog_field("Maintainer")},
            "expected the package's fields from CHANGELOG and the build")
        depends = {d.split()[0] for d in fields["Depends"].split(", ")}
        self.assertEqual(depends, {"libc6", "libcrypt1"},
                         "expected the package to depend on the C and crypt libraries alone")
        files = {line.split()[-1].removeprefix("./")
                 for line in stdout_of("dpkg-deb", "-c", deb).splitlines()
                 if not line.startswith("d")}
        self.assertEqual(files, INSTALLED, "expected the package to hold these files alone")

        root = os.path.join(work, "root")
        call(["dpkg-deb", "-x", deb, root], check=True)
        self.check_tree(root)
        self.assertEqual(changelog_field("Version", os.path.join(root, CHANGELOG)), version,
                         "expected the installed changelog's version to be the package's")
        # Stripped as Debian strips: no compiler identification.
        for program in (EXE, USERS):
            sections = re.findall(r"\] (\S+)", readelf("--section-headers",
                                                       path=os.path.join(root, program)))
            self.assertIn(".text", sections, f"expected {program} with code")
            self.assertNotIn(".comment", sections,
                             f"expected the compilers' identification stripped from {program}")

        # Every tag lintian knows, down to the pedantic and experimental.
        lintian = call(["lintian", "--pedantic", "-I", "-E", "--display-experimental",
                        deb], capture_output=True, text=True)
        self.assertEqual((lintian.status, lintian.out), (0, ""),
                         "expected lintian to find nothing in the package")


if __name__ == "__main__":
    main()
