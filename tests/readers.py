# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""The programs that read the user file, as its guide (guides/NAME.md)
sets each up: one entry a reader, which the journey (journey.py), its
sandbox (sandbox.py) and the docs' reader (docs.py) take everything they
know of it from.  A new reader is an entry here and its guide, which the
README links to.

What a guide itself says (its blocks, the paths they name, what a check
prints) is read off the guide (docs.py); what is here is what the guide
leaves to Debian: its packages, where they keep their configuration, and
how the system runs them.

Only the standard library: a fresh root has nothing else."""

from typing import NamedTuple, Optional


class Reader(NamedTuple):
    """A reader of the user file."""
    name: str
    # Its guide, which holds its blocks: the journey walks the readers in
    # the order the docs send a user to their guides.
    guide: str
    # Its guide's block that installs it, and the Debian packages it
    # installs (the program that reads the file among them).
    install: str
    packages: tuple
    # What reads the file: a server's command, or a PAM module.
    program: str
    # Debian's folder of its configuration, which its blocks write in, and
    # what Debian puts there: the files that the records of `debian`'s
    # packages list in it (dpkg's conffiles, ucf's); the files its scripts
    # make (`made`, here or in a folder its guide's blocks write in); and
    # the links they make, {link: where it leads}.
    configuration: str
    debian: tuple
    made: tuple
    links: dict
    # The folders it writes in as it runs (its state, its log).
    state: tuple
    # How `systemctl reload-or-restart` has it read its configuration, or
    # starts it (a shell command, for a machine without systemd), and how
    # it is stopped; None for a module, which no service runs.
    start: Optional[str]
    stop: Optional[str]
    # The group that reads the user file (None: its owner alone).
    group: Optional[str]
    # How its configuration names the user file: a pattern each, the path
    # its first group.
    names_user_file: tuple
    # The command that says its version (as its first words of the form
    # X.Y), where its guide has a configuration block for each version,
    # named NAME-X.Y; None where one block fits all.
    version: Optional[tuple]
    # Its guide's blocks: the one that makes its user file, the one that
    # adds the machine account its file's users are given (None: none; the
    # account is the last word of its `useradd`), its configuration files
    # (each names its file in its first line), the one that has it read
    # them, and the one that checks alice gets in.
    users: str
    account: Optional[str]
    configurations: tuple
    reload: Optional[str]
    check: str
    # The exit status of its check when alice is refused (what it prints
    # then is its guide's `<!-- output: CHECK, another password -->`).
    refused_status: Optional[int]
    # How the journey asks it, as its check block does, whether a password
    # opens a name (exit status 0 if it does): a command, its words
    # formatted with the {user}, the {password}, the PAM {service}, the
    # {site}'s name and a {place} the question comes from; with `typed`,
    # the password is typed on its standard input instead.  How it is
    # asked to change a password, where it can be.
    ask: tuple
    typed: bool
    change_password: Optional[tuple]
    # Whether a name that is not in its file goes on to the machine's own
    # accounts, as Debian's configuration has it.
    machine_accounts: bool
    # How the journey logs a name in with a password, to see what it hands
    # the name (its userdb: uid, home, mail), a command formatted as `ask`
    # is, which prints them after a line that names the userdb, each
    # `FIELD=VALUE` on a line of its own; None where it hands nothing.
    look_up: Optional[tuple]
    # Whether it lowercases the name it is given before it looks it up, so
    # that a line for a name with a capital letter is never found.
    lowercases_names: bool
    # Whether it lets any password in for a line without a hash (`alice:`).
    opens_a_line_without_a_hash: bool
    # Where it logs, for a failure's message.
    log: str


NGINX = Reader(
    name="nginx", guide="guides/nginx.md", install="nginx-install",
    packages=("nginx", "curl", "openssl"),
    program="nginx",
    configuration="/etc/nginx", debian=("nginx-common",),
    # Its postinst puts the default site's page in the folder that site
    # serves, and enables the site.
    made=("/var/www/html/index.nginx-debian.html",),
    links={"/etc/nginx/sites-enabled/default": "/etc/nginx/sites-available/default"},
    state=("/var/log/nginx", "/var/lib/nginx"),
    start="nginx -s reload 2>/dev/null || exec nginx", stop="nginx -s stop",
    group="www-data", names_user_file=(r"^\s*auth_basic_user_file\s+(/\S+?);",),
    version=None,
    users="user-file", account=None, configurations=("server",), reload="reload",
    check="check",
    refused_status=None,
    ask=("curl", "-fsS", "-o", "/dev/null", "-u", "{user}:{password}", "https://{site}/"),
    typed=False, change_password=None, machine_accounts=False, look_up=None,
    lowercases_names=False, opens_a_line_without_a_hash=False,
    log="/var/log/nginx/error.log")

DOVECOT = Reader(
    name="Dovecot", guide="guides/dovecot.md", install="dovecot-install",
    packages=("dovecot-core",), program="dovecot",
    configuration="/etc/dovecot", debian=("dovecot-core",), made=(),
    # Its postinst gives it the machine's certificate, ssl-cert's.
    links={"/etc/dovecot/private/dovecot.pem": "/etc/ssl/certs/ssl-cert-snakeoil.pem",
           "/etc/dovecot/private/dovecot.key": "/etc/ssl/private/ssl-cert-snakeoil.key"},
    state=("/var/lib/dovecot",),
    start="doveadm reload 2>/dev/null || exec dovecot", stop="doveadm stop",
    group="dovecot",
    # 2.4's passwd_file_path; 2.3's args, the file last.
    names_user_file=(r"^\s*passwd_file_path\s*=\s*(/\S+)\s*$", r"^\s*args\s*=.*\s(/\S+)\s*$"),
    version=("dovecot", "--version"),
    users="dovecot-users", account="dovecot-mail-user",
    configurations=("dovecot-2.4", "dovecot-2.3"),
    reload="dovecot-reload", check="dovecot-check", refused_status=77,
    # It holds up the answers to a place after it refused one there: each
    # question comes from a place of its own.
    ask=("doveadm", "auth", "test", "-x", "rip={place}", "{user}", "{password}"),
    typed=False, change_password=None, machine_accounts=True,
    look_up=("doveadm", "auth", "login", "-x", "rip={place}", "{user}", "{password}"),
    lowercases_names=True, opens_a_line_without_a_hash=False, log="syslog")

PAM = Reader(
    name="PAM", guide="guides/pam.md", install="pam-install",
    packages=("libpam-pwdfile", "pamtester"),
    program="pam_pwdfile.so", configuration="/etc/pam.d",
    # Dovecot's own service is in the folder too.
    debian=("libpam-runtime", "dovecot-core"),
    # pam-auth-update makes the stacks that the services include.
    made=tuple(f"/etc/pam.d/common-{group}"
               for group in ("auth", "account", "password", "session",
                             "session-noninteractive")),
    links={},
    state=(), start=None, stop=None, group=None,
    names_user_file=(r"\bpwdfile=(/\S+)",), version=None,
    users="pam-users", account=None, configurations=("pam-service",), reload=None,
    check="pam-check", refused_status=1,
    ask=("pamtester", "{service}", "{user}", "authenticate"), typed=True,
    change_password=("pamtester", "{service}", "{user}", "chauthtok"),
    machine_accounts=False, look_up=None, lowercases_names=False,
    opens_a_line_without_a_hash=True, log="the program's own output")

READERS = (NGINX, DOVECOT, PAM)

# The machine's own accounts that a journey's machine has (the sandbox's,
# or a fresh root, where the journey adds them), name and password: alice,
# who also has a line in the readers' files, with another password there,
# and dora, who has none.  What a reader makes of them is what it makes of
# the machine's own users.
MACHINE_ACCOUNTS = {b"alice": b"alice's machine password", b"dora": b"dora's machine password"}
