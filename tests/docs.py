# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""The readers of the docs a user copies commands from: the README's
marked blocks and the manual page's EXAMPLES, as the journey
(tests/journey.py) runs them, what the README says they print, and the
site its `server` block sets up.

`python3 tests/docs.py NAME` prints block NAME as the journey runs it, to
run it by hand (or in a fresh root: tools/fresh-debian).

Only the standard library: a fresh root has nothing else."""

import os
import re
import sys
from typing import NamedTuple

from readers import READERS

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
README = os.path.join(SOURCE_DIR, "README.md")
MANPAGE = os.path.join(SOURCE_DIR, "man", "cryptline.1.in")


class DocsError(AssertionError):
    """The docs are not as the tests read them."""


def _readme():
    with open(README, encoding="utf-8") as f:
        return f.read()


def readme_blocks():
    """The README's blocks marked `<!-- tested: NAME -->`:
    {name: (language, text)}."""
    found = re.findall(r"^<!-- tested: ([\w.-]+) -->\n```(\w+)\n(.*?)^```\n", _readme(),
                       re.M | re.S)
    blocks = {}
    for name, language, text in found:
        if name in blocks:
            raise DocsError(f"README: two blocks marked {name!r}")
        blocks[name] = (language, text)
    return blocks


def readme_output(name, case=None):
    """What the README says block `name` prints (in `case`, if given): the
    lines of the text block marked `<!-- output: NAME -->` (or
    `<!-- output: NAME, CASE -->`), as bytes."""
    marker = name if case is None else f"{name}, {case}"
    found = re.findall(rf"^<!-- output: {re.escape(marker)} -->\n```text\n(.*?)^```\n",
                       _readme(), re.M | re.S)
    if len(found) != 1:
        raise DocsError(f"README: expected one block marked `<!-- output: {marker} -->`, "
                        f"found {len(found)}")
    return [line.encode() for line in found[0].splitlines()]


class Site(NamedTuple):
    """What the README's `server` block names."""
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
        raise DocsError(f"README: expected block {name}'s first line to name its file, as "
                        f"`# /etc/...`; found {text.splitlines()[0]!r}")
    return first.group(1)


def site():
    """The site the README's `server` block sets up, read off the block: a
    directive may stand in more than one of its `server`s, with one value."""
    _, server = readme_blocks()["server"]
    values = {"file": first_line_file("server", server)}
    for field, directive in SITE_DIRECTIVES.items():
        found = set(re.findall(rf"^\s*{directive}\s+(\S+?);", server, re.M))
        if len(found) != 1:
            raise DocsError(f"README: expected the server block to give `{directive}` one "
                            f"value; found {sorted(found)}")
        values[field] = found.pop()
    return Site(**values)


# How the blocks that change the user file begin: the name and the file
# they are for, which the README has users put in alice's place and the
# nginx section's file's.
USER_BLOCK_START = re.compile(r"\A\(export user=(\S+) file=(\S+)\n")


def lock_file():
    """The lock that the README's blocks take before they change the user
    file, `exec 9>>"$file.lock"`: the user file's, with .lock added."""
    blocks = readme_blocks()
    takers = [name for name in ("add-user", "change-password", "remove-user")
              if 'exec 9>>"$file.lock"' in blocks[name][1]]
    if not takers:
        raise DocsError("README: expected the blocks that change the user file to take the "
                        "lock `exec 9>>\"$file.lock\"`; none does")
    return site().users + ".lock"


class ReaderFiles(NamedTuple):
    """What a configuration block of a reader of the user file names."""
    file: str           # where the block goes: its first line, a comment
    users: str          # the user file it has the reader check


def reader_of(name):
    """The reader (readers.py) that README block `name` is one of."""
    for reader in READERS:
        if name in (reader.install, reader.users, *reader.configurations, reader.reload,
                    reader.check):
            return reader
    raise DocsError(f"no reader in tests/readers.py has a block {name!r}")


def reader_files(name):
    """The files that the README's configuration block `name` names, read
    off the block as its reader's configuration names the user file."""
    _, text = readme_blocks()[name]
    found = {path for pattern in reader_of(name).names_user_file
             for path in re.findall(pattern, text, re.M)}
    if len(found) != 1:
        raise DocsError(f"README: expected block {name} to name one user file; found "
                        f"{sorted(found)}")
    return ReaderFiles(first_line_file(name, text), found.pop())


# The roff escapes the manual page's examples may use, and their text.
ROFF = {r"\-": "-", r"\(aq": "'", r"\(rs": "\\", r"\(dq": '"', r"\e": "\\", r"\&": ""}


def manpage_examples():
    """The manual page's EXAMPLES, as the reader sees them: {"man:N": text},
    each a bash command (the section says so)."""
    with open(MANPAGE, encoding="utf-8") as f:
        page = f.read()
    section = re.search(r"^\.SH EXAMPLES\n(.*?)(?=^\.SH )", page, re.M | re.S)
    if not section:
        raise DocsError("the manual page has no EXAMPLES")
    if not re.search(r"\bbash\b", section.group(1)):
        raise DocsError("the manual page's EXAMPLES do not say which shell they are for")
    examples = {}
    for number, text in enumerate(re.findall(r"^\.nf\n(.*?)^\.fi\n", section.group(1),
                                             re.M | re.S), 1):
        text = re.sub("|".join(map(re.escape, ROFF)), lambda m: ROFF[m.group(0)], text)
        if "\\" in text.replace("\\\\", ""):
            raise DocsError(f"man:{number}: a roff escape this reader does not know")
        examples[f"man:{number}"] = ("bash", text)
    return examples


def all_blocks():
    """Every block a user copies, the README's and the manual page's:
    {name: (language, text)}."""
    return readme_blocks() | manpage_examples()


def as_run(name, users=None):
    """Block `name` as the journey runs it: a console block's commands
    alone, a manual page example's roff escapes read; with `users`, that
    file in place of the nginx section's user file, as the README has the
    other readers' users use its blocks."""
    language, text = all_blocks()[name]
    if language == "console":
        text = "".join(line[2:] + "\n" for line in text.splitlines() if line.startswith("$ "))
    if users is not None:
        text = text.replace(site().users, users)
    return text


def main():
    names = sys.argv[1:]
    if len(names) != 1 or names[0] not in all_blocks():
        sys.exit(f"usage: tests/docs.py NAME, NAME one of {sorted(all_blocks())}")
    print(as_run(names[0]), end="")


if __name__ == "__main__":
    main()
