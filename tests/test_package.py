"""What an administrator gets: the installed tree and the Debian package."""

import os
import tempfile
import unittest

from harness import call, check_line, run_timed

BUILD_DIR = os.environ["CRYPTLINE_BUILD_DIR"]
CMAKE = os.environ["CRYPTLINE_CMAKE"]
CPACK = os.environ["CRYPTLINE_CPACK"]
VERSION = os.environ["CRYPTLINE_VERSION"]

INSTALLED = ["usr/bin/cryptline", "usr/share/man/man1/cryptline.1.gz"]


def output(*command):
    return call(command, check=True, capture_output=True, text=True).stdout


class Installed(unittest.TestCase):
    def check_tree(self, root):
        for path in INSTALLED:
            self.assertTrue(os.path.isfile(os.path.join(root, path)), path)
        self.assertIn(b".TH CRYPTLINE 1", call(
            ["gzip", "-dc", os.path.join(root, INSTALLED[1])],
            check=True, capture_output=True).stdout)
        exe = os.path.join(root, INSTALLED[0])
        result, seconds = run_timed(["alice", "secret"], exe=exe)
        check_line(self, b"alice", b"secret", result, seconds)

    def test_destdir_install(self):
        with tempfile.TemporaryDirectory() as destdir:
            call([CMAKE, "--install", BUILD_DIR, "--prefix", "/usr"],
                 env=dict(os.environ, DESTDIR=destdir), check=True, capture_output=True)
            self.check_tree(destdir)

    def test_debian_package(self):
        arch = output("dpkg", "--print-architecture").strip()
        with tempfile.TemporaryDirectory() as work:
            call([CPACK, "-G", "DEB", "-B", work], cwd=BUILD_DIR,
                 check=True, capture_output=True)
            deb = os.path.join(work, f"cryptline_{VERSION}_{arch}.deb")
            fields = dict(line.split(": ", 1) for line in output(
                "dpkg-deb", "-f", deb, "Package", "Version", "Architecture",
                "Section", "Priority", "Maintainer", "Depends").splitlines())
            self.assertEqual(
                {k: fields[k] for k in ("Package", "Version", "Architecture",
                                        "Section", "Priority")},
                {"Package": "cryptline", "Version": VERSION, "Architecture": arch,
                 "Section": "admin", "Priority": "optional"})
            self.assertRegex(fields["Maintainer"], r"^[^<>]+ <[^<>@]+@[^<>@]+>$")
            depends = {d.split()[0] for d in fields["Depends"].split(", ")}
            self.assertEqual(depends, {"libc6", "libcrypt1"})
            files = {line.split()[-1].removeprefix("./")
                     for line in output("dpkg-deb", "-c", deb).splitlines()
                     if not line.startswith("d")}
            self.assertEqual(files, set(INSTALLED))
            root = os.path.join(work, "root")
            call(["dpkg-deb", "-x", deb, root], check=True)
            self.check_tree(root)


if __name__ == "__main__":
    unittest.main(verbosity=2)
