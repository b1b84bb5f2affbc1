# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""A user's journey through the docs (journey.py), the README, the guides
beside it and the manual pages, every block pasted whole into bash at a
terminal, in the sandbox that tests/launch.py makes before this file starts
(sandbox.for_journey()), with the build under test as `cryptline` and
`cryptline-users`; what the journey's terminal does with a block that
hangs, writes outside the sandbox, shows a typed password, hands a prompt
its next line, or shows its prompt long after the echo went off; and the
docs' own checks (docs.check_docs()), each on a fault planted in a copy of
the docs.

The readers run on Debian's own configuration, as their packages installed
it (sandbox.py copies it from this machine), with the guides' files added
where their blocks put them: nginx serves on the sandbox's network, Debian's
default site beside the nginx guide's; Dovecot checks passwords through
its passwd-file and PAM, as Debian's conf.d has it; and Exim, started by
Debian's init script, takes SMTP logins there.  A reader that would
replace another package of this machine (Exim, where it has another mail
server) is left out, saying why (readers.displaced_by).  Beside what the sandbox
provides, this sets the environment alone:
  - the blocks run as root of the sandbox, with root's PATH; `sudo` is a
    stand-in that runs the command as it is, as root already;
  - `cryptline` and `cryptline-users` on the PATH are the build under test
    (under the build's emulator, if it has one) until /usr/local/bin and
    /usr/local/sbin have them, and come before /usr/sbin;
  - the blocks run in a tree of the test's own, where `build-release` is
    the build under test, set to install under /usr/local as the Quick
    start's is, and `tools` the source tree's;
  - the nginx guide's check from any machine runs where the site's name
    leads to 127.0.0.1 and the machine trusts the site's certificate alone
    (journey.Walker.from_anywhere());
  - the sandbox's loopback has a second address, which Exim's questions
    come from as from another machine (readers.NETWORK_ADDRESS);
  - the sandbox's /dev/log is a socket of this test's own, which keeps
    what Dovecot logs, for a failure's message;
  - the blocks that install and remove packages are not run: they change
    the machine's packages (the fresh-root journey runs them); nor the
    block that adds the account a reader's guide gives the users of its
    file, which the sandbox's accounts hold already; nor the check of a
    password by cryptline-users' installed path, which the package alone
    puts there; nor, in a user namespace, those that need other users than
    root (the readers' own, readers.runs_as) or root's group (dpkg)."""

import os
import re
import shutil
import socket
import tempfile
import threading
import unittest
from unittest import mock

import docs
import journey
import sandbox
from harness import EMULATOR, EXE, USERS_EXE, Hung, call, main, say_skipped
from readers import DOVECOT, NGINX, PAM, READERS

# sudo, where the blocks run as root already.
SUDO = """#!/bin/sh
# sudo, for the sandbox's root: runs the command as it is.
exec "$@"
"""


def keep_syslog(path):
    """Listens on the sandbox's /dev/log, as a machine's journal does, and
    appends what is logged there to `path`, until the test ends."""
    if os.path.exists("/dev/log"):
        return
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind("/dev/log")

    def keep():
        with open(path, "ab", buffering=0) as log:
            while True:
                log.write(sock.recv(65536) + b"\n")
    threading.Thread(target=keep, daemon=True).start()


class SandboxWalker(journey.Walker):
    """The journey in the sandbox, its places as Debian made them on a
    fresh machine with the readers installed."""

    def __init__(self, name):
        """`name`: the case it walks for, which names its folder in the
        test's scratch folder."""
        super().__init__(os.path.join(tempfile.gettempdir(), name), name)
        sandbox.reset()
        self.cwd = sandbox.journey_tree(tempfile.gettempdir())
        for command, executable in (("cryptline", EXE), ("cryptline-users", USERS_EXE)):
            self.stand_in(command, f'#!/bin/sh\nexec {" ".join(EMULATOR)} {executable} "$@"\n')
        self.stand_in("sudo", SUDO)
        # The blocks run as the sandbox's root, with Debian's PATH for root
        # (nginx is in /usr/sbin), whoever started the test; the set-up's
        # own commands come before the system's, the installed ones first.
        self.env.update(HOME=self.scratch, PATH=os.pathsep.join(
            ["/usr/local/sbin", "/usr/local/bin", self.bin, "/usr/sbin", "/usr/bin", "/sbin",
             "/bin"]))
        self.syslog = os.path.join(tempfile.gettempdir(), "syslog")
        keep_syslog(self.syslog)
        self.install_where_the_quick_start_does()

    def install_where_the_quick_start_does(self):
        """The README's build-release installs under /usr/local, as
        `tools/bootstrap example` configures it: the build under test, if it
        was configured for another prefix (a distribution's /usr), is set
        to that one, in the sandbox's copy."""
        with open(os.path.join(self.cwd, sandbox.RELEASE_DIR, "CMakeCache.txt"),
                  encoding="utf-8") as f:
            prefix = re.search(r"^CMAKE_INSTALL_PREFIX:\w+=(.*)$", f.read(), re.M).group(1)
        if prefix != sandbox.INSTALL_PREFIX:
            call([os.environ["CRYPTLINE_CMAKE"], f"-DCMAKE_INSTALL_PREFIX={sandbox.INSTALL_PREFIX}",
                  os.environ["CRYPTLINE_BUILD_DIR"]], check=True, capture_output=True)

    def skipped(self, name):
        if name in ("install-package", "uninstall-package",
                    *(reader.install for reader in READERS)):
            return ("the machine's packages are not the test's to change (the fresh-root "
                    "journey runs these blocks)")
        if name in {reader.account for reader in READERS}:
            return ("the machine's accounts are not the test's to change: the sandbox has the "
                    "account such a block adds (the fresh-root journey runs these blocks)")
        if name == "check-password-as-member":
            return ("/usr/sbin/cryptline-users is the package's, which the test does not "
                    "install (the fresh-root journey runs this block)")
        if sandbox.real_root():
            return None
        for reader in READERS:
            if not reader.runs_as or name not in docs.blocks_of(reader):
                continue
            users = " and ".join(reader.runs_as)
            if reader.group not in (None, sandbox.NAMESPACE_GROUP):
                return (f"{reader.name} runs its processes as {users}, and reads its file as "
                        f"the group {reader.group}, whom a user namespace of one user lacks "
                        f"(run as root, the test runs these blocks)")
            if name in (reader.reload, reader.service_check or reader.check,
                        reader.check_anywhere):
                return (f"{reader.service or reader.name} runs its processes as {users}, whom "
                        f"a user namespace of one user lacks (run as root, the test runs these "
                        f"blocks)")
        for reader in READERS:
            if name != reader.users:
                continue
            hidden = [path for path in sandbox.debian_files(reader)[0]
                      if sandbox.inside(path, reader.configuration)
                      and not os.access(path, os.R_OK)]
            if hidden:
                return (f"{reader.name}'s configuration, {', '.join(hidden)}, may be read by "
                        f"root alone, so the sandbox has no copy of it for a user (run as "
                        f"root, the test runs these blocks)")
        if name == "package":
            return ("dpkg refuses to run as root of a user namespace, where it cannot take on "
                    "root's group (the package test builds the package, and the fresh-root "
                    "journey runs the block)")
        return None

    def no_sessions(self, reader):
        if reader.account:
            return (f"the sandbox has no folder for the mail of the users of "
                    f"{reader.name}'s file, which {reader.account} makes (the fresh-root "
                    f"journey holds them)")
        return None

    def log(self):
        return f"{super().log()}\nDovecot's log (syslog):\n{journey.read_log(self.syslog)}"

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
        # As the Quick start's test command leaves them: each guide's reload
        # block must turn its reader on.
        on = {reader.name: walker.at_boot(reader)[1] for reader in sandbox.here()
              if reader.start and walker.at_boot(reader)[1]}
        self.assertEqual(on, {}, "expected the sandbox to leave the readers off at boot, as "
                         "tools/install-packages leaves those it installs")
        try:
            walker.walk()
        except AssertionError as error:
            self.fail(f"{error}\n{walker.log()}")


class Blocks(unittest.TestCase):
    """What the journey makes of a block at its terminal, in the sandbox: a
    planted one, named after the case, whatever the docs' blocks say."""

    def setUp(self):
        self.walker = SandboxWalker(self._testMethodName)
        self.addCleanup(self.walker.close)
        self.planted = f"planted in {self._testMethodName}"

    def plant(self, text, walker=None):
        """The planted block, of `text`, for the walker."""
        (walker or self.walker).blocks[self.planted] = ("sh", text)
        return text

    def test_a_password_shown_at_the_prompt_fails_the_block(self):
        # A prompt that echoes what is typed (read without -s) shows the
        # password at the terminal: the journey says so, whether it typed
        # once the echo went off (never, here: after a short wait) or once
        # the prompt showed.  (The prompt's words are made as the block
        # runs: the terminal shows the block's own text too.)
        self.walker.echo_wait = 1
        text = self.plant("IFS= read -rp \"$(printf 'Pass%s: ' word)\" pw\n")
        for label, typed in (("once the echo is off", [b"correct horse"]),
                             ("once its prompt shows", [(b"Password: ", b"correct horse")])):
            with self.subTest(label):
                with self.assertRaisesRegex(journey.JourneyError, "expected the password typed "
                                            "at its prompt to stay off the screen; the "
                                            "terminal showed .*correct horse",
                                            msg="expected the journey to fail a block whose "
                                            "prompt shows the password typed there"):
                    self.walker.run_block(self.planted, typed, text=text)

    def test_a_line_pasted_after_a_prompt_is_taken_for_the_answer(self):
        # The terminal brackets no pastes, as a serial console: a program
        # that reads the terminal takes the lines pasted after the one that
        # started it.  So a prompt followed by a line `echo` takes that line
        # for the password; a journey whose terminal hid that could not
        # catch a block that breaks when pasted.
        self.walker.echo_wait = 1
        taken = os.path.join(self.walker.scratch, "taken")
        text = self.plant(f"IFS= read -rsp 'Password: ' pw && printf %s \"$pw\" > {taken}\n"
                          f"echo\n")
        try:
            self.walker.run_block(self.planted, [b"correct horse"], status=None, text=text)
        except journey.JourneyError:
            pass   # the typed password, run as a command, showed
        with open(taken, "rb") as f:
            self.assertEqual(f.read(), b"echo", "expected the pasted line `echo` to be read as "
                             "the password")

    def test_a_line_is_typed_once_its_prompt_shows(self):
        # Under sudo (Debian's use_pty) the terminal's echo is off from the
        # moment the command starts, long before cryptline-users asks, and
        # cryptline-users drops what was typed before its prompt showed: a
        # line typed because the echo was off would be lost, and the block
        # would wait for it until its time limit.  Typed once the prompt
        # shows, as the user file's guide shows it, it is taken.
        self.walker.run_block(NGINX.users)
        users = self.walker.site.users
        command = docs.as_run(docs.add_block(NGINX))
        text = self.plant(f"stty -echo; sleep 1; {command}")
        self.walker.run_block(self.planted, self.walker.answers(users, b"secret", b"secret"),
                              text=text)
        self.walker.check_user(self.planted, b"alice", b"secret")

    def test_a_hung_block_is_named_and_not_waited_on_again(self):
        # A block that hangs fails, naming it and the case that ran it; a
        # later case that runs it fails at once, naming that case, rather
        # than wait out the block's limit again.  (A `sleep` planted in a
        # block that many cases run would otherwise cost its limit in each,
        # past the test's own.)  The stand-in never ends, whatever the limit.
        later = SandboxWalker("a-later-case")
        self.addCleanup(later.close)
        for walker in (self.walker, later):
            text = self.plant("sleep 100000\n", walker)
            walker.block_time_limit = 1
        case = self._testMethodName
        with self.assertRaisesRegex(Hung, f"^in {case}: hung: the block '{self.planted}' ran "
                                    f"past"):
            self.walker.run_block(self.planted, text=text)
        with self.assertRaisesRegex(Hung, f"the block '{self.planted}' was not run again: it "
                                    f"hung earlier, in {case}$"):
            later.run_block(self.planted, text=text)

    def test_a_write_elsewhere_fails_and_is_named(self):
        # The sandbox fails closed: a block that writes where the sandbox
        # provides nothing fails, the failure names the path, and the
        # machine does not have it afterwards.  (/tmp is the sandbox's own.)
        for path in ("/cryptline-sandbox-test", "/etc/cryptline-sandbox-test",
                     "/var/tmp/cryptline-sandbox-test",
                     os.path.join(sandbox.LOGS, "cryptline-sandbox-test"),
                     os.path.join(docs.SOURCE_DIR, "cryptline-sandbox-test")):
            with self.subTest(path):
                text = self.plant(f"echo x >> {path}\n")
                with self.assertRaisesRegex(journey.JourneyError,
                                            "wrote outside the sandbox: " + re.escape(path)):
                    self.walker.run_block(self.planted, text=text)
                self.assertFalse(os.path.lexists(path), f"expected no {path} on the machine")


# The Quick start as it was: two commands in one block, the first of which
# may ask for sudo's password.
TWO_COMMANDS = """```sh
tools/bootstrap example   # build the tool, and run it on an example
tools/bootstrap test      # build every variant, and run every test
```
"""


class PastedWhole(unittest.TestCase):
    """docs.paste_faults(): a command that may ask for a password, run by
    bash before it has read the rest of the block, hands the prompt the
    block's next line."""

    def test_what_a_prompt_takes(self):
        # label: (the block's commands, [(line, what asks)] at fault)
        cases = {
            "the old Quick start": ("tools/bootstrap example   # build\n"
                                    "tools/bootstrap test      # test\n",
                                    [(1, "tools/bootstrap")]),
            "sudo, then a line": ("sudo apt-get install nginx\nnginx -t\n", [(1, "sudo")]),
            "sudo in a subshell, then a line": ("(sudo true)\necho\n", [(1, "sudo")]),
            "from ./, then a comment": ("./tools/bootstrap test\n# done\n",
                                        [(1, "tools/bootstrap")]),
            "sudo twice, a blank line between": ("sudo a\n\nsudo b\necho\n",
                                                 [(1, "sudo"), (3, "sudo")]),
            "sudo last": ("cd build\nsudo make install\n", []),
            "one line": ("sudo -v; echo ok\n", []),
            "lines joined by &&": ("sudo rm -f a &&\n    sudo rm -rf b\n", []),
            "a line continued": ("sudo apt-get install \\\n    nginx\n", []),
            "braces": ("{ sudo true\n  echo; }\n", []),
            "a here-document": ("sudo tee /tmp/x <<EOF\nline\nEOF\n", []),
            "a quote over two lines": ("sudo sh -c 'echo\n'\n", []),
            "sudo only in a comment": ("# as root, leave out sudo\necho\n", []),
            "sudo only in a word": ("echo pseudo\nvisudo -c\necho\n", []),
        }
        for label, (text, faults) in cases.items():
            with self.subTest(label):
                found = [(line, asker) for line, asker, _, _ in docs.paste_faults(text)]
                self.assertEqual(found, faults, f"{label}: {text!r}")


class DocsChecks(unittest.TestCase):
    """docs.check_docs() on a copy of the docs with one fault planted: it
    fails, naming the file, what is wrong and, where a block is at fault,
    the line."""

    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix="docs-")
        self.addCleanup(shutil.rmtree, self.tree)
        for path in ("README.md", "guides", "man"):
            source = os.path.join(docs.SOURCE_DIR, path)
            copy = shutil.copytree if os.path.isdir(source) else shutil.copy
            copy(source, os.path.join(self.tree, path))
        patch = mock.patch.object(docs, "SOURCE_DIR", self.tree)
        patch.start()
        self.addCleanup(patch.stop)

    def read(self, doc):
        with open(os.path.join(self.tree, doc), encoding="utf-8") as f:
            return f.read()

    def write(self, doc, text):
        with open(os.path.join(self.tree, doc), "w", encoding="utf-8") as f:
            f.write(text)

    @staticmethod
    def marked(name):
        """Block `name` of the docs, marker and fences, as it stands."""
        language, text = docs.marked_blocks()[name]
        return f"<!-- tested: {name} -->\n```{language}\n{text}```\n"

    def test_a_fault_is_named(self):
        def add(text):
            return lambda doc: doc + "\n" + text

        def take(text):
            return lambda doc: doc.replace(text, "")

        def unlinked(doc):
            return re.sub(r"\[([^\]]*)\]\(users\.md[^)]*\)", r"\1", doc)
        sudo_then_a_line = "sudo apt-get install pamtester\npamtester --version\n"
        dovecot_users = docs.users_files(DOVECOT).users
        by_hand = 'IFS= read -rsp "Password: " pw && cryptline alice "$pw" >> /etc/nginx/users\n'
        page = docs.MANPAGES["cryptline.1"]
        # label: (the plant, {doc: how it changes it}, what the failure says)
        cases = {
            "the Quick start's two commands in one block": (
                {"README.md": add(TWO_COMMANDS)},
                r"README\.md:\d+, line 1 of the block: `tools/bootstrap example .*` runs "
                r"tools/bootstrap, which may ask for a password .* takes the next line, "
                r"`tools/bootstrap test .*`, for the password.* Give that command a block of "
                r"its own"),
            "sudo, then a line, in a guide": (
                {PAM.guide: add(f"<!-- tested: planted -->\n```sh\n{sudo_then_a_line}```\n")},
                rf"{re.escape(PAM.guide)}:\d+ \(<!-- tested: planted -->\), line 1 of the "
                r"block: `sudo apt-get install pamtester` runs sudo"),
            "a block a user pastes, unmarked": (
                {NGINX.guide: add("```sh\necho\n```\n")},
                rf"{re.escape(NGINX.guide)}:\d+: a sh block a user pastes, with no marker"),
            "a name marked twice": (
                {PAM.guide: add(self.marked(NGINX.check))},
                rf"{re.escape(PAM.guide)}:\d+: a second block marked '{NGINX.check}'; the "
                rf"first is {re.escape(NGINX.guide)}:\d+"),
            "a guide that no doc links to": (
                {"guides/planted.md": add("# Planted\n")},
                r"guides/planted\.md: no doc links there"),
            "a reader's guide without a link to the user file's guide": (
                {DOVECOT.guide: unlinked},
                rf"{re.escape(DOVECOT.guide)}: expected a link to guides/users\.md"),
            "an install block of two commands": (
                {NGINX.guide: lambda doc: doc.replace(
                    "sudo apt-get install nginx curl openssl\n",
                    "sudo apt-get install nginx curl openssl &&\n"
                    "    sudo systemctl enable nginx\n")},
                rf"{re.escape(NGINX.guide)}: expected block {NGINX.install} to be one line, "
                r"`sudo apt-get install PACKAGE\.\.\.`"),
            "a package installed outside an install block": (
                {DOVECOT.guide: add("<!-- tested: planted -->\n```sh\n"
                                    "sudo apt-get install planted\n```\n")},
                rf"{re.escape(DOVECOT.guide)}:\d+: `sudo apt-get install planted` installs "
                r"packages outside a reader's install block"),
            "a reader's guide that adds alice to nginx's file": (
                {DOVECOT.guide: lambda doc: doc.replace(f" {dovecot_users} alice\n",
                                                        f" {docs.site().users} alice\n")},
                rf"{re.escape(DOVECOT.guide)}: expected one block of cryptline-users, which "
                rf"adds alice to Dovecot's file, `sudo cryptline-users add "
                rf"{re.escape(dovecot_users)} alice`; found .*/etc/nginx/users"),
            "a user added by hand": (
                {"guides/users.md": add(f"<!-- tested: planted -->\n```bash\n{by_hand}```\n")},
                r"guides/users\.md:\d+ \(<!-- tested: planted -->\): appends cryptline's line "
                r"to a file by hand"),
            "the manual page's example, adding users by hand": (
                {page: lambda doc: doc.replace('cryptline "$user" "$pw" ||',
                                               'cryptline "$user" "$pw" >> /etc/nginx/users ||')},
                rf"{re.escape(page)} \(cryptline\.1:1\): appends cryptline's line to a file by "
                r"hand"),
            "a reader's block in another guide": (
                {DOVECOT.guide: take(self.marked(DOVECOT.install)),
                 PAM.guide: add(self.marked(DOVECOT.install))},
                rf"{re.escape(PAM.guide)}: holds block {DOVECOT.install} of Dovecot, whose "
                rf"guide is {re.escape(DOVECOT.guide)}"),
        }
        docs.check_docs()   # the copy, as it stands, passes
        pristine = {doc: self.read(doc)
                    for doc in ("README.md", *docs.guides(), *docs.MANPAGES.values())}
        for label, (plant, said) in cases.items():
            with self.subTest(label):
                for doc, change in plant.items():
                    before = pristine.get(doc, "")
                    self.assertNotEqual(change(before), before, f"{label}: nothing planted")
                    self.write(doc, change(before))
                with self.assertRaisesRegex(docs.DocsError, said):
                    docs.check_docs()
                for doc in set(docs.guides()) - set(pristine):
                    os.unlink(os.path.join(self.tree, doc))
                for doc, text in pristine.items():
                    self.write(doc, text)


if __name__ == "__main__":
    main()
