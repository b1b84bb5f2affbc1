# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""The readers of the docs a user copies commands from: the marked blocks
of the README and of the guides beside it (guides/*.md), and the manual
pages' EXAMPLES, as the journey (tests/journey.py) runs them, what the
docs say they print, and the site that the nginx guide's `server` block
sets up; and the checks of the docs that need no block run
(check_docs()).

`python3 tests/docs.py NAME` prints block NAME as the journey runs it, to
run it by hand (or in a fresh root: tools/fresh-debian).

Only the standard library: a fresh root has nothing else."""

import glob
import os
import re
import subprocess
import sys
from typing import NamedTuple, Optional

from readers import READERS

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The docs, by their paths in the source tree, as the failures name them.
README = "README.md"
GUIDES = "guides"
# The manual pages, by the name of each as installed: their EXAMPLES are
# named PAGE:N (cryptline.1:1).
MANPAGES = {"cryptline.1": os.path.join("man", "cryptline.1.in"),
            "cryptline-users.8": os.path.join("man", "cryptline-users.8.in")}

# The languages of the blocks a user pastes into a shell.
COMMANDS = {"sh", "bash", "console"}
# The blocks that manage the user file, which every reader's guide sends
# its reader to, with its own file in the nginx guide's place; each is one
# cryptline-users command (USER_COMMAND).
USER_BLOCKS = ("add-user", "check-password", "check-password-as-member", "change-password",
               "remove-user")
# A block that is one cryptline-users command, on the user file's guide's
# file or a reader's own: its subcommand, file and name.
USER_COMMAND = re.compile(r"\A(?:sudo |/usr/sbin/)?cryptline-users (add|check|change|remove) "
                          r"(/\S+) (\S+)\n\Z")


class DocsError(AssertionError):
    """The docs are not as the tests read them."""


def _read(doc):
    with open(os.path.join(SOURCE_DIR, doc), encoding="utf-8") as f:
        return f.read()


def guides():
    """The guides beside the README, by their paths in the source tree."""
    return sorted(os.path.relpath(path, SOURCE_DIR)
                  for path in glob.glob(os.path.join(SOURCE_DIR, GUIDES, "*.md")))


def links(doc):
    """The guides that `doc` links to, in the order it first does."""
    found = []
    for target in re.findall(r"\]\(([^)#\s]+\.md)(?:#[^)\s]*)?\)", _read(doc)):
        path = os.path.normpath(os.path.join(os.path.dirname(doc), target))
        if path.startswith(GUIDES + os.sep) and path not in found:
            found.append(path)
    return found


def reading_order():
    """The docs in the order a user reads them: the README, then the
    guides as the docs send the reader there, the README's links first,
    each guide's own after them.  Fails for a guide that no doc links to,
    and for a link to a guide that is not there."""
    order = [README]
    for doc in order:
        for guide in links(doc):
            if not os.path.isfile(os.path.join(SOURCE_DIR, guide)):
                raise DocsError(f"{doc}: links to {guide}, which is not there")
            if guide not in order:
                order.append(guide)
    unread = [guide for guide in guides() if guide not in order]
    if unread:
        raise DocsError(f"{', '.join(unread)}: no doc links there, from the README on, so no "
                        f"reader finds it; link it where the reader needs it")
    return order


class Fenced(NamedTuple):
    """A fenced block of the docs."""
    doc: str                # the file that holds it
    line: int               # the line of its opening fence
    marker: Optional[str]   # what its marker says ("tested: NAME"), or None
    language: str
    text: str

    def where(self):
        """The block, as a failure names it."""
        return f"{self.doc}:{self.line}" + (f" (<!-- {self.marker} -->)" if self.marker else "")


def fenced(doc):
    """The fenced blocks of `doc`, each with the marker of the line before
    it, if it has one.  Fails for a marker that no block follows."""
    blocks = []
    lines = _read(doc).splitlines()
    number = 0
    while number < len(lines):
        marker = re.fullmatch(r"<!-- ((?:tested|output): .*?) -->", lines[number])
        start = number + 1 if marker else number
        opening = re.fullmatch(r"```(\w*)", lines[start]) if start < len(lines) else None
        if marker and not opening:
            raise DocsError(f"{doc}:{number + 1}: expected a fenced block right after the marker "
                            f"{lines[number]}")
        if not opening:
            number += 1
            continue
        end = next((end for end in range(start + 1, len(lines)) if lines[end] == "```"), None)
        if end is None:
            raise DocsError(f"{doc}:{start + 1}: a fenced block that does not end")
        text = "".join(line + "\n" for line in lines[start + 1:end])
        blocks.append(Fenced(doc, start + 1, marker.group(1) if marker else None,
                             opening.group(1), text))
        number = end + 1
    return blocks


def every_fenced():
    """The fenced blocks of every doc, the README's and the guides'."""
    return [block for doc in [README, *guides()] for block in fenced(doc)]


def _marked():
    """The blocks marked `<!-- tested: NAME -->`: {name: Fenced}, the names
    unique across the docs."""
    blocks = {}
    for block in every_fenced():
        kind, _, name = (block.marker or "").partition(": ")
        if kind != "tested":
            continue
        if not re.fullmatch(r"[\w.-]+", name) or not block.language:
            raise DocsError(f"{block.where()}: expected a name of letters, digits, `.` and `-`, "
                            f"and a fence that names its language")
        if name in blocks:
            raise DocsError(f"{block.doc}:{block.line}: a second block marked {name!r}; the "
                            f"first is {blocks[name].where()}: names are unique across the docs")
        blocks[name] = block
    return blocks


def marked_blocks():
    """The docs' blocks marked `<!-- tested: NAME -->`: {name: (language,
    text)}."""
    return {name: (block.language, block.text) for name, block in _marked().items()}


def home(name):
    """The doc that holds block `name` (a manual page, for its
    examples)."""
    page = name.partition(":")[0]
    if page in MANPAGES:
        return MANPAGES[page]
    marked = _marked()
    if name not in marked:
        raise DocsError(f"no doc has a block marked {name!r}")
    return marked[name].doc


def output(name, case=None):
    """What the docs say block `name` prints (in `case`, if given): the
    lines of the text block marked `<!-- output: NAME -->` (or
    `<!-- output: NAME, CASE -->`), as bytes, wherever it stands."""
    marker = name if case is None else f"{name}, {case}"
    found = [block for block in every_fenced()
             if block.marker == f"output: {marker}" and block.language == "text"]
    if len(found) != 1:
        raise DocsError(f"{home(name) if name in _marked() else 'the docs'}: expected one text "
                        f"block marked `<!-- output: {marker} -->`, found "
                        f"{len(found)}{': ' if found else ''}"
                        f"{', '.join(block.where() for block in found)}")
    return [line.encode() for line in found[0].text.splitlines()]


class Site(NamedTuple):
    """What the nginx guide's `server` block names."""
    file: str           # where the block goes: its first line, a comment
    name: str
    certificate: str
    key: str
    root: str
    users: str


SITE_DIRECTIVES = {"name": "server_name", "certificate": "ssl_certificate",
                   "key": "ssl_certificate_key", "root": "root", "users": "auth_basic_user_file"}


def first_line_file(name, text):
    """The file that configuration block `name` goes in, as its first line
    names it."""
    first = re.match(r"# (/\S+)\n", text)
    if not first:
        raise DocsError(f"{home(name)}: expected block {name}'s first line to name its file, "
                        f"as `# /etc/...`; found {text.splitlines()[0]!r}")
    return first.group(1)


def site():
    """The site that the nginx guide's `server` block sets up, read off the
    block: a directive may stand in more than one of its `server`s, with
    one value."""
    _, server = marked_blocks()["server"]
    values = {"file": first_line_file("server", server)}
    for field, directive in SITE_DIRECTIVES.items():
        found = set(re.findall(rf"^\s*{directive}\s+(\S+?);", server, re.M))
        if len(found) != 1:
            raise DocsError(f"{home('server')}: expected the server block to give "
                            f"`{directive}` one value; found {sorted(found)}")
        values[field] = found.pop()
    return Site(**values)


def lock_file():
    """The lock that cryptline-users takes before it changes the user file,
    as the user file's guide shows it held: `FILE.lock`, of the file the
    guide's commands name."""
    said = b"".join(output("remove-user", "the lock held"))
    found = set(re.findall(rb"(/\S+) is held by another", said))
    if found != {site().users.encode() + b".lock"}:
        raise DocsError(f"{home('remove-user')}: expected the lock held to be named as "
                        f"{site().users}.lock; found {sorted(found)}")
    return found.pop().decode()


class ReaderFiles(NamedTuple):
    """What a configuration block of a reader of the user file names."""
    file: str               # where the block goes: its first line, a comment
    users: Optional[str]    # the user file it has the reader check, if any


# A reader's install block: one command, that installs its packages, named
# in the guide for the user, and read from there by tools/package-list (the
# list `readers`, for tools/bootstrap) and by packages() here: that line, and
# no other of the guides, installs a package.
INSTALL = re.compile(r"sudo apt-get install((?: [a-z0-9][a-z0-9+.-]+)+)\n")
INSTALL_LINE = "sudo apt-get install "


def packages(reader):
    """The Debian packages that `reader`'s guide installs, as its install
    block names them."""
    blocks = marked_blocks()
    if reader.install not in blocks:
        raise DocsError(f"{reader.guide}: expected a block marked {reader.install}, which "
                        f"tests/readers.py names as {reader.name}'s install block")
    found = INSTALL.fullmatch(blocks[reader.install][1])
    if not found:
        raise DocsError(f"{home(reader.install)}: expected block {reader.install} to be one "
                        f"line, `{INSTALL_LINE}PACKAGE...`, which tools/package-list reads")
    return found.group(1).split()


def commands_of(doc):
    """The names of the blocks of `doc` that are one cryptline-users
    command (USER_COMMAND)."""
    return [name for name, block in _marked().items()
            if block.doc == doc and USER_COMMAND.match(block.text)]


def blocks_of(reader):
    """The names of the blocks of `reader`'s guide, as readers.py lists
    them, and its cryptline-users command."""
    return [name for name in (reader.install, reader.reconfigure, reader.users, reader.account,
                              reader.credential, reader.certificate, *reader.configurations,
                              reader.include, reader.reload, reader.check, reader.check_anywhere,
                              reader.service_check, reader.command_line, reader.end_session) if name] + \
        commands_of(reader.guide)


def add_block(reader):
    """The block of `reader`'s guide that adds alice to its user file, the
    file its configuration names (users_files())."""
    found = commands_of(reader.guide)
    commands = [USER_COMMAND.match(marked_blocks()[name][1]).groups() for name in found]
    users = users_files(reader).users
    if commands != [("add", users, "alice")]:
        raise DocsError(f"{reader.guide}: expected one block of cryptline-users, which adds "
                        f"alice to {reader.name}'s file, `sudo cryptline-users add {users} "
                        f"alice`; found {dict(zip(found, commands)) or 'none'}")
    return found[0]


def reader_of(name):
    """The reader (readers.py) whose guide block `name` is one of."""
    for reader in READERS:
        if name in blocks_of(reader):
            return reader
    raise DocsError(f"no reader in tests/readers.py has a block {name!r}")


def account(reader):
    """The machine account that `reader`'s guide gives the users of its
    file, as its block reader.account adds it (the last word of its
    `useradd`), or None."""
    if not reader.account:
        return None
    _, text = marked_blocks()[reader.account]
    found = re.findall(r"^.*\buseradd\b.*\s([a-z_][a-z0-9_-]*)$", text, re.M)
    if len(found) != 1:
        raise DocsError(f"{home(reader.account)}: expected block {reader.account} to add one "
                        f"account with useradd, named last on its line; found {found}")
    return found[0]


def reader_files(name):
    """The files that configuration block `name` of a reader's guide names,
    read off the block as its reader's configuration names the user file
    (a block may name none)."""
    _, text = marked_blocks()[name]
    found = {path for pattern in reader_of(name).names_user_file
             for path in re.findall(pattern, text, re.M)}
    if len(found) > 1:
        raise DocsError(f"{home(name)}: expected block {name} to name one user file at most; "
                        f"found {sorted(found)}")
    return ReaderFiles(first_line_file(name, text), found.pop() if found else None)


def users_files(reader):
    """The configuration file of `reader` that names its user file, and
    that file, as its guide's configuration blocks name them: each block
    that names one names the same."""
    found = {files for files in map(reader_files, reader.configurations) if files.users}
    if len(found) != 1:
        raise DocsError(f"{reader.guide}: expected {reader.name}'s configuration blocks "
                        f"({', '.join(reader.configurations)}) to name one user file, in one "
                        f"file; found {sorted(found)}")
    return found.pop()


def certificate_made(name):
    """The certificate and its key that block `name` makes, as its
    `openssl req` names them (-out, -keyout)."""
    _, text = marked_blocks()[name]
    found = [re.findall(rf"\s-{option}\s+(/\S+)", text) for option in ("out", "keyout")]
    if [len(paths) for paths in found] != [1, 1]:
        raise DocsError(f"{home(name)}: expected block {name} to make one certificate and its "
                        f"key, with openssl's -out and -keyout; found {found}")
    return found[0][0], found[1][0]


# The roff escapes the manual page's examples may use, and their text.
ROFF = {r"\-": "-", r"\(aq": "'", r"\(rs": "\\", r"\(dq": '"', r"\e": "\\", r"\&": ""}


def manpage_examples():
    """The manual pages' EXAMPLES, as the reader sees them: {"PAGE:N":
    text}, each a bash command (the section says so)."""
    examples = {}
    known = "|".join(map(re.escape, ROFF))
    for name, path in MANPAGES.items():
        section = re.search(r"^\.SH EXAMPLES\n(.*?)(?=^\.SH )", _read(path), re.M | re.S)
        if not section:
            raise DocsError(f"{path}: no EXAMPLES")
        if not re.search(r"\bbash\b", section.group(1)):
            raise DocsError(f"{path}: the EXAMPLES do not say which shell they are for")
        for number, text in enumerate(re.findall(r"^\.nf\n(.*?)^\.fi\n", section.group(1),
                                                 re.M | re.S), 1):
            if "\\" in re.sub(known, "", text):
                raise DocsError(f"{path} ({name}:{number}): a roff escape this reader does "
                                f"not know")
            examples[f"{name}:{number}"] = ("bash", re.sub(known, lambda m: ROFF[m.group(0)],
                                                           text))
    return examples


def all_blocks():
    """Every block a user copies, the docs' marked blocks and the manual
    page's examples: {name: (language, text)}."""
    return marked_blocks() | manpage_examples()


def commands(language, text):
    """What a user pastes of a block: a console block's commands alone,
    without their prompt `$ `."""
    if language == "console":
        return "".join(line[2:] + "\n" for line in text.splitlines() if line.startswith("$ "))
    return text


def as_run(name, users=None):
    """Block `name` as the journey runs it: a console block's commands
    alone, a manual page example's roff escapes read; with `users`, that
    file in place of the nginx guide's user file, as the other readers'
    guides have their readers use the user file's commands."""
    text = commands(*all_blocks()[name])
    if users is not None:
        text = text.replace(site().users, users)
    return text


# -- pasted whole at a terminal -----------------------------------------------

# The commands that may ask for a password at the terminal as they start:
# sudo, and tools/bootstrap, which may call it.  At a terminal that does
# not bracket pastes, such a prompt reads the next line of the block that
# is still waiting, as its answer.
ASKS_FOR_A_PASSWORD = re.compile(
    r"(?:^|[\s;&|({`]|\$\()(?:\./)?(sudo|tools/bootstrap)(?=$|[\s;&|)`])", re.M)


def _complete(text):
    """Whether bash reads `text` as whole commands, needing no more lines
    before it runs them: no quote, brace, `&&`, here-document or line
    continued with a backslash left open."""
    if re.search(r"(?<!\\)(?:\\\\)*\\\n?\Z", text):
        return False   # a line continued, which bash -n takes for a whole one at the end
    done = subprocess.run(["bash", "-n"], input=text.encode(), capture_output=True,
                          timeout=60, check=False)
    return done.returncode == 0 and b"here-document" not in done.stderr


def as_read(text):
    """The commands of `text`, pasted whole into interactive bash, as bash
    reads and runs them one after the other: [(first line, text)], each
    the lines up to the first that ends a whole command, a blank line
    going with the command before it."""
    lines = text.splitlines(keepends=True)
    read, start = [], 0
    for end in range(1, len(lines) + 1):
        chunk = "".join(lines[start:end])
        if chunk.strip() and _complete(chunk):
            read.append((start + 1, chunk))
            start = end
        elif not chunk.strip() and read:
            read[-1] = (read[-1][0], read[-1][1] + chunk)
            start = end
    if "".join(lines[start:]).strip():
        read.append((start + 1, "".join(lines[start:])))
    return read


def paste_faults(text):
    """Where pasting `text` whole at a terminal that does not bracket pastes
    hands a password prompt a line of the block: [(line, what asks, its
    command, the line taken for the password)], for each command that may
    ask (ASKS_FOR_A_PASSWORD) and that bash runs before it has read the
    rest of the block."""
    faults = []
    read = as_read(text)
    for (line, command), (_, after) in zip(read, read[1:]):
        spoken = "\n".join(re.sub(r"(?:^|\s)#.*", "", part) for part in command.splitlines())
        asks = ASKS_FOR_A_PASSWORD.search(spoken)
        if asks:
            faults.append((line, asks.group(1), command.strip(), after.strip().splitlines()[0]))
    return faults


def paste_message(where, faults):
    """What check_docs() says of block `where` and its paste_faults()."""
    return "\n".join(
        f"{where}, line {line} of the block: `{command}` runs {asker}, which may ask for a "
        f"password (sudo's), while the block has more after it: pasted whole at a terminal "
        f"that does not bracket pastes, the password prompt takes the next line, `{taken}`, "
        f"for the password, and the password the user then types is shown and run as a "
        f"command. Give that command a block of its own, or make it the block's last; or "
        f"have bash read the whole block before it runs any of it (braces around its lines, "
        f"or each line but the last ending in `&&`)"
        for line, asker, command, taken in faults)


# -- the docs' own checks ---------------------------------------------------

# A block that appends cryptline's line to a file, as a user file's
# commands did before cryptline-users.
APPENDS_A_LINE = re.compile(r"\bcryptline\s[^|;&\n]*>>")


def check_docs():
    """Fails, naming the file, where the docs are not as a reader and the
    journey need them: a guide that no doc links to; a block a user pastes
    that is not marked `<!-- tested: NAME -->`, for the journey to run; a
    reader's block outside its guide (readers.py), or a user file's block
    outside the one doc that every reader's guide links to; a reader's
    install block that is not one line, `sudo apt-get install PACKAGE...`,
    and a line of a guide that installs packages outside an install block
    (packages()); a reader's guide without its block that adds alice to its
    own user file (add_block()); a block that a password prompt breaks when
    pasted whole (paste_faults()); a block that appends cryptline's line to a
    file, by hand, where cryptline-users adds users under the file's lock."""
    problems = []
    order = reading_order()
    problems += [f"{block.where()}: a {block.language} block a user pastes, with no marker "
                 f"`<!-- tested: NAME -->` on the line before it, for the journey to run it"
                 for block in every_fenced()
                 if block.language in COMMANDS and not (block.marker or "").startswith("tested: ")]
    marked = _marked()
    for reader in READERS:
        problems += [f"{marked[name].doc}: holds block {name} of {reader.name}, whose guide "
                     f"is {reader.guide} (tests/readers.py)"
                     for name in blocks_of(reader) if name in marked
                     and marked[name].doc != reader.guide]
    user_docs = {marked[name].doc for name in USER_BLOCKS if name in marked}
    if len(user_docs) > 1:
        problems.append(f"{', '.join(sorted(user_docs))}: expected the user file's blocks "
                        f"({', '.join(USER_BLOCKS)}) in one doc, which every reader's guide "
                        f"links to")
    missing = [reader for reader in READERS
               if not os.path.isfile(os.path.join(SOURCE_DIR, reader.guide))]
    # The tests install what each line of the guides that starts as an
    # install block installs (tools/package-list): each such line is a
    # reader's install block, as packages() reads it.
    install_blocks = {marked[reader.install].text for reader in READERS
                      if reader.install in marked}
    for reader in READERS:
        if reader.install in marked:
            try:
                packages(reader)
            except DocsError as error:
                problems.append(str(error))
    for guide in guides():
        for number, line in enumerate(_read(guide).splitlines(), 1):
            if line.startswith(INSTALL_LINE) and line + "\n" not in install_blocks:
                problems.append(f"{guide}:{number}: `{line}` installs packages outside a "
                                f"reader's install block (tests/readers.py): tools/bootstrap "
                                f"would install them for the tests, and the journey not need "
                                f"them")
    problems += [f"{reader.guide}: not there, and tests/readers.py names it as "
                 f"{reader.name}'s guide" for reader in missing]
    for reader in READERS:
        if reader not in missing:
            try:
                add_block(reader)
            except DocsError as error:
                problems.append(str(error))
    for users in user_docs & set(order):
        problems += [f"{reader.guide}: expected a link to {users}, which holds the commands "
                     f"that check, change and remove its users"
                     for reader in READERS if reader not in missing
                     and users not in links(reader.guide)]
    # Every block a user pastes, marked or not.
    pasted = [(block.where(), block.language, block.text) for block in every_fenced()]
    pasted += [(f"{home(name)} ({name})", language, text)
                for name, (language, text) in manpage_examples().items()]
    for where, language, text in pasted:
        if language in COMMANDS:
            faults = paste_faults(commands(language, text))
            if faults:
                problems.append(paste_message(where, faults))
            if APPENDS_A_LINE.search(text):
                problems.append(f"{where}: appends cryptline's line to a file by hand; a "
                                f"reader's users are added with cryptline-users, under the "
                                f"file's lock")
    if problems:
        raise DocsError("the docs:\n" + "\n".join(f"- {problem}" for problem in problems))


def main():
    names = sys.argv[1:]
    if len(names) != 1 or names[0] not in all_blocks():
        sys.exit(f"usage: tests/docs.py NAME, NAME one of {sorted(all_blocks())}")
    print(as_run(names[0]), end="")


if __name__ == "__main__":
    main()
