# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""The programs that read the user file, as its guide (guides/NAME.md)
sets each up: one entry a reader, which the journey (journey.py), its
sandbox (sandbox.py) and the docs' reader (docs.py) take everything they
know of it from.  What else a new reader touches is listed in
CONTRIBUTING, What a change touches.

What a guide itself says (its blocks, the paths they name, what a check
prints, the packages its install block installs) is read off the guide
(docs.py); what is here is what the guide leaves to Debian: what its
packages conflict with, where they keep their configuration, and how the
system runs them.

`python3 tests/readers.py missing` prints what of the readers' packages
this machine lacks, for the readers whose guides the journey follows here,
and `python3 tests/readers.py left-out` the readers it leaves out, and why
(displaced_by()), one a line (exit status 1 where it leaves out none): the
configure reads them (tests/CMakeLists.txt), and CI.  The names each
reader takes are cryptline-users' own rules, read from its readers' table
(rules_of()).

Only the standard library: a fresh root has nothing else."""

import os
import shutil
import subprocess
import sys
from typing import NamedTuple, Optional


class Mail(NamedTuple):
    """What the journey asks of a reader that is a mail server: each a
    command formatted as Reader.ask is, with the {id} of a message too."""
    # Takes a message from {user}, logged in with {password}, for another
    # domain, and prints the server's greeting (`greeting: ...`) and its
    # answer to the message (`DATA: 250 ...`), which names its id: the
    # server holds it (the journey's network leads nowhere).
    send: tuple
    # Prints the headers of message {id} that the server holds, and
    # removes it, so that none is left waiting to leave.
    headers: tuple
    remove: tuple
    # Says its version (`version X.Y...`), which neither its greeting nor
    # the headers it adds name.
    version: tuple
    # Holds a session of {user}, logged in with {password}, open: it says
    # `held: logged in` on a line of its own once in, then waits for a
    # line on its standard input before it asks to send.  Exit status 0 if
    # the server takes the recipient, 1 if it refuses to: a change of the
    # user's line while the session waits must end what it may send, its
    # next MAIL refused for now (4xx), so that its client logs in again.
    held: tuple


class Reader(NamedTuple):
    """A reader of the user file."""
    name: str
    # Its guide, which holds its blocks: the journey walks the readers in
    # the order the docs send a user to their guides.
    guide: str
    # Its guide's block that installs it: `sudo apt-get install` and the
    # Debian packages it installs (the program that reads the file among
    # them, and what its checks run), which the tests install and the
    # journey needs (docs.packages()).
    install: str
    # A file that each program it conflicts with installs, where it
    # replaces any other program of its kind (Debian's mail servers each
    # have /usr/sbin/sendmail, and conflict): where another package's is
    # here, installing it would remove that package, so the journey leaves
    # its guide out, saying so; None where it conflicts with nothing.
    displaces: Optional[str]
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
    # The folders it writes in as it runs (its state, its log), and the
    # machine's users its processes run as, beside root (a user namespace
    # of one user has none of them).
    state: tuple
    runs_as: tuple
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
    # account is the last word of its `useradd`), the one that makes the
    # certificate to try it with (None: none), its configuration files
    # (each names its file in its first line; one names the user file, as
    # names_user_file finds it), the one that has Debian's configuration
    # read them (None: Debian's reads them where they are), the one that
    # has it read them, and the one that checks alice gets in.
    users: str
    account: Optional[str]
    certificate: Optional[str]
    configurations: tuple
    include: Optional[str]
    reload: Optional[str]
    check: str
    # Whether it reads the user file anew only when its reload block has
    # it read its configuration (else at each question, as the guide says).
    reload_after_change: bool
    # Where Debian's configuration of it comes in another layout too, which
    # its guide's blocks work with: what the layout is, and how the journey
    # turns to it as Debian's own tool leaves it: a file of the
    # configuration folder, a line of it as Debian installs it, and the
    # line in its place.  None: one layout.
    other_layout: Optional[tuple]
    # The exit status of its check when alice is refused (what it prints
    # then is its guide's `<!-- output: CHECK, another password -->`).
    refused_status: Optional[int]
    # How the journey asks it, as its check block does, whether a password
    # opens a name (exit status 0 if it does): a command, its words
    # formatted with the {user}, the {password}, the PAM {service}, the
    # {site}'s name and its {certificate}, and a {place} the question comes
    # from; with `typed`, the password is typed on its standard input
    # instead; a {python} and the {tests} folder, for a question the tests
    # ask with a script of their own.  How it is asked to change a password, where it can be.
    ask: tuple
    typed: bool
    change_password: Optional[tuple]
    # The questions it must refuse alice with her password, whatever the
    # file holds: (what the question is, a command formatted as `ask` is,
    # with the {hash} of her line too), each refused with exit status 1.
    refuses: tuple
    # Whether a name that is not in its file goes on to the machine's own
    # accounts, as Debian's configuration has it.
    machine_accounts: bool
    # How the journey logs a name in with a password, to see what it hands
    # the name (its userdb: uid, home, mail), a command formatted as `ask`
    # is, which prints them after a line that names the userdb, each
    # `FIELD=VALUE` on a line of its own; None where it hands nothing.
    look_up: Optional[tuple]
    # Whether it lets any password in for a line without a hash (`alice:`).
    opens_a_line_without_a_hash: bool
    # Where it logs, for a failure's message.
    log: str
    # Its guide's check of the set-up for real, where that differs from
    # `check`, which tries it on the machine itself (None: it does not):
    # nginx's, from any machine, once the site's name leads to the server
    # and its certificate is an authority's.  The journey runs it as
    # written where the name leads to this machine and the machine trusts
    # the certificate that the guide's block made.
    check_anywhere: Optional[str] = None
    # Where what reads the file is a module that a server runs (PAM's), the
    # server of its guide's worked case, which start, stop, runs_as and log
    # above are of, and whom refuses and look_up ask: the systemd service
    # its guide's blocks name (None: `program`), its guide's block that
    # checks alice gets in through it, and that block's exit status when she
    # is refused.
    service: Optional[str] = None
    service_check: Optional[str] = None
    service_refused_status: Optional[int] = None
    # The files outside its folders that its blocks or it write, each alone
    # in a folder of the machine that none of them may write in otherwise
    # (its settings in /etc, its log in /var/log).
    files: tuple = ()
    # Whether it makes every user of its file one account, a guest's, in
    # that account's folder, whatever machine account has the name: look_up
    # then shows the processes of the session.
    guest: bool = False
    # Its guide's block that changes lines of the answers Debian's
    # configuration of it is made from, before its own files (None: none):
    # a second run changes nothing, nor does a run where one of those lines
    # is missing, which says so, as its guide's
    # `<!-- output: NAME, a line missing -->` does.
    reconfigure: Optional[str] = None
    # What the journey asks of it as a mail server, beyond logins (None:
    # it is none).
    mail: Optional[Mail] = None
    # Where the journey reads the greeting of the server that runs it,
    # beside a mail server's (Mail): a question formatted as `ask` is,
    # which prints the greeting on a line `greeting: ...`, and the command
    # that says its version (`version X.Y...`), which the greeting must
    # not name; None: none is read.
    greeting: Optional[tuple] = None
    # Where a session logged in before a user's line changed goes on after
    # its reload, as Dovecot's IMAP sessions do: how the journey holds one
    # of {user}'s open, logged in with {password} (a command formatted as
    # `ask` is, which says `held: logged in` on a line of its own once in,
    # then waits for a line on its standard input and asks again: exit
    # status 0 if the session still answers, 1 if it was ended), and its
    # guide's block that ends the user's sessions, after the reload.
    session: Optional[tuple] = None
    end_session: Optional[str] = None
    # Whether it serves other machines, which the journey asks from another
    # address of its network (NETWORK_ADDRESS).
    network: bool = False
    # Whether it takes lines of the stronger scheme, yescrypt's, beside the
    # DES-based ones: the line for malice, which another admin wrote by
    # hand, is of that scheme where it does, else cryptline's.
    yescrypt: bool = True
    # Its guide's block that makes the login of its own command line, which
    # no person types (None: none), and the block that runs that command
    # line, which must succeed on that login.
    credential: Optional[str] = None
    command_line: Optional[str] = None
    # The versions of it (X.Y, as `version` says them) that read no user
    # file at all, as its guide says: there its reload block fails,
    # printing what its `<!-- output: RELOAD, NAME X.Y -->` shows, and the
    # journey follows its guide no further.
    reads_no_file: tuple = ()


NGINX = Reader(
    name="nginx", guide="guides/nginx.md", install="nginx-install", displaces=None,
    program="nginx",
    configuration="/etc/nginx", debian=("nginx-common",),
    # Its postinst puts the default site's page in the folder that site
    # serves, and enables the site; it makes the logs, empty, for
    # www-data and the group adm to read.
    made=("/var/www/html/index.nginx-debian.html", "/var/log/nginx/access.log",
          "/var/log/nginx/error.log"),
    links={"/etc/nginx/sites-enabled/default": "/etc/nginx/sites-available/default"},
    state=("/var/log/nginx", "/var/lib/nginx"), runs_as=("www-data",),
    start="nginx -s reload 2>/dev/null || exec nginx", stop="nginx -s stop",
    group="www-data", names_user_file=(r"^\s*auth_basic_user_file\s+(/\S+?);",),
    version=None,
    users="user-file", account=None, certificate="self-signed", configurations=("server",),
    include=None, reload="reload", check="check", reload_after_change=False,
    other_layout=None,
    refused_status=None,
    ask=("curl", "-fsS", "-o", "/dev/null", "--connect-to", "{site}::127.0.0.1:", "--cacert",
         "{certificate}", "-u", "{user}:{password}", "https://{site}/"),
    typed=False, change_password=None, refuses=(), machine_accounts=False, look_up=None,
    opens_a_line_without_a_hash=False, log="/var/log/nginx/error.log",
    check_anywhere="check-anywhere")

DOVECOT = Reader(
    name="Dovecot", guide="guides/dovecot.md", install="dovecot-install",
    displaces=None, program="dovecot",
    configuration="/etc/dovecot", debian=("dovecot-core",), made=(),
    # Its postinst gives it the machine's certificate, ssl-cert's.
    links={"/etc/dovecot/private/dovecot.pem": "/etc/ssl/certs/ssl-cert-snakeoil.pem",
           "/etc/dovecot/private/dovecot.key": "/etc/ssl/private/ssl-cert-snakeoil.key"},
    state=("/var/lib/dovecot",), runs_as=("dovecot", "dovenull"),
    start="doveadm reload 2>/dev/null || exec dovecot", stop="doveadm stop",
    group="dovecot",
    # 2.4's passwd_file_path; 2.3's args, the file last.
    names_user_file=(r"^\s*passwd_file_path\s*=\s*(/\S+)\s*$", r"^\s*args\s*=.*\s(/\S+)\s*$"),
    version=("dovecot", "--version"),
    users="dovecot-users", account="dovecot-mail-user", certificate=None,
    configurations=("dovecot-2.4", "dovecot-2.3"), include=None,
    reload="dovecot-reload", check="dovecot-check", reload_after_change=True,
    other_layout=None, refused_status=77,
    # It holds up the answers to a place after it refused one there: each
    # question comes from a place of its own.
    ask=("doveadm", "auth", "test", "-x", "rip={place}", "{user}", "{password}"),
    typed=False, change_password=None, refuses=(), machine_accounts=True,
    look_up=("doveadm", "auth", "login", "-x", "rip={place}", "{user}", "{password}"),
    opens_a_line_without_a_hash=False, log="syslog",
    session=("{python}", "{tests}/imap_login.py", "{user}", "{password}"),
    end_session="dovecot-kick")

# vsftpd's questions: tests/ftp_login.py, over TLS unless told otherwise.
FTP_LOGIN = ("{python}", "{tests}/ftp_login.py")

PAM = Reader(
    name="PAM", guide="guides/pam.md", install="pam-install", displaces=None,
    program="pam_pwdfile.so", configuration="/etc/pam.d",
    # Dovecot's own service is in the folder too, and vsftpd's.
    debian=("libpam-runtime", "dovecot-core", "vsftpd"),
    # pam-auth-update makes the stacks that the services include.
    made=tuple(f"/etc/pam.d/common-{group}"
               for group in ("auth", "account", "password", "session",
                             "session-noninteractive")),
    links={},
    # vsftpd runs a session as its guest (ftp), and its helpers as its
    # unprivileged user (nobody), chrooted in its secure_chroot_dir, which
    # its systemd unit makes before it starts it in the foreground; the
    # unit's reload is a SIGHUP.
    state=(), runs_as=("ftp", "nobody"),
    start=("if start-stop-daemon --status --pidfile /run/vsftpd/vsftpd.pid; then exec "
           "start-stop-daemon --stop --signal HUP --pidfile /run/vsftpd/vsftpd.pid; fi; "
           "mkdir -p /var/run/vsftpd/empty && exec start-stop-daemon --start --background "
           "--make-pidfile --pidfile /run/vsftpd/vsftpd.pid --exec /usr/sbin/vsftpd -- "
           "/etc/vsftpd.conf"),
    stop=("start-stop-daemon --stop --oknodo --retry 30 --remove-pidfile "
          "--pidfile /run/vsftpd/vsftpd.pid --exec /usr/sbin/vsftpd"),
    group=None, names_user_file=(r"\bpwdfile=(/\S+)",), version=None,
    users="pam-users", account=None, certificate=None, configurations=("pam-service",),
    include="vsftpd-conf", reload="vsftpd-reload", check="pam-check",
    reload_after_change=False, other_layout=None, refused_status=1,
    ask=("pamtester", "{service}", "{user}", "authenticate"), typed=True,
    change_password=("pamtester", "{service}", "{user}", "chauthtok"),
    refuses=(("a login without TLS", (*FTP_LOGIN, "--plain", "{user}", "{password}")),
             # The file's users are vsftpd's guests, whose data goes by
             # anonymous FTP's rule (force_anon_data_ssl).
             ("a listing over a data connection without TLS",
              (*FTP_LOGIN, "--clear-data", "{user}", "{password}"))),
    machine_accounts=False, look_up=(*FTP_LOGIN, "{user}", "{password}"),
    opens_a_line_without_a_hash=True, log="/var/log/vsftpd.log",
    service="vsftpd", service_check="vsftpd-check", service_refused_status=67,
    files=("/etc/vsftpd.conf", "/var/log/vsftpd.log"), guest=True,
    # (vsftpd -v writes on its standard input.)
    greeting=((*FTP_LOGIN, "{user}", "{password}"), ("sh", "-c", "vsftpd -v 0>&1")))

# The address that the journey's network namespace gives its loopback
# beside 127.0.0.1, which questions from another machine are asked at and
# come from: Debian's Exim lets 127.0.0.1 relay without a login.
NETWORK_ADDRESS = "198.51.100.1"
# An address of another domain: mail for it could only leave the machine,
# and none does, since the journey's network leads nowhere.
ELSEWHERE = "nobody@example.net"

# Exim's questions: tests/smtp_auth.py, over TLS unless told otherwise,
# from another machine on the submission port, or on port 25.
SMTP_AUTH = ("{python}", "{tests}/smtp_auth.py", "--at", f"{NETWORK_ADDRESS}:587")
SMTP_AUTH_25 = ("{python}", "{tests}/smtp_auth.py", "--at", f"{NETWORK_ADDRESS}:25")

EXIM = Reader(
    name="Exim", guide="guides/exim.md", install="exim-install",
    displaces="/usr/sbin/sendmail", program="exim4",
    configuration="/etc/exim4", debian=("exim4-config",),
    # Its postinst writes debconf's answers there.
    made=("/etc/exim4/update-exim4.conf.conf",),
    links={},
    # Its spool and log are Debian-exim's; update-exim4.conf writes the
    # configuration it reads in /var/lib/exim4.
    state=("/var/spool/exim4", "/var/log/exim4", "/var/lib/exim4"), runs_as=("Debian-exim",),
    # Debian runs it from its init script, which systemd runs too.  A
    # reload has it re-execute itself, and regain root by its setuid bit,
    # which no program gains in the journey's sandbox: it restarts instead.
    start=("if /etc/init.d/exim4 status >/dev/null; then exec /etc/init.d/exim4 restart; "
           "else exec /etc/init.d/exim4 start; fi"),
    stop="/etc/init.d/exim4 stop",
    group="Debian-exim", names_user_file=(r"\blsearch\{(/[^}]+)\}",), version=None,
    users="exim-users", account=None, certificate="exim-certificate",
    configurations=("exim-macros", "exim-authenticators"), include="exim-include",
    reload="exim-reload", check="exim-check", reload_after_change=False,
    # As `dpkg-reconfigure exim4-config` leaves it when told to split.
    other_layout=("split files", "/etc/exim4/update-exim4.conf.conf",
                  "dc_use_split_config='false'", "dc_use_split_config='true'"),
    refused_status=28,
    # Logged in over TLS 1.2 and 1.3, a user may send to another domain.
    ask=(*SMTP_AUTH, "--tls", "1.2,1.3", "--send-to", ELSEWHERE, "PLAIN,LOGIN", "{user}",
         "{password}"),
    typed=False, change_password=None,
    refuses=(("a login over a connection without TLS",
              (*SMTP_AUTH, "--plain", "PLAIN,LOGIN", "{user}", "{password}")),
             ("a login over TLS 1.0", (*SMTP_AUTH, "--tls", "1.0", "PLAIN", "{user}",
                                       "{password}")),
             ("a login over TLS 1.1", (*SMTP_AUTH, "--tls", "1.1", "PLAIN", "{user}",
                                       "{password}")),
             ("CRAM-MD5 with an empty secret", (*SMTP_AUTH, "CRAM-MD5", "{user}", "")),
             ("CRAM-MD5 with her line's hash for the secret",
              (*SMTP_AUTH, "CRAM-MD5", "{user}", "{hash}")),
             ("mail to another domain without a login, on the submission port",
              (*SMTP_AUTH, "--send-to", ELSEWHERE, "none", "{user}", "{password}")),
             ("mail to another domain without a login, on port 25",
              (*SMTP_AUTH_25, "--send-to", ELSEWHERE, "none", "{user}", "{password}"))),
    machine_accounts=False, look_up=None, opens_a_line_without_a_hash=False,
    log="/var/log/exim4/mainlog",
    reconfigure="exim-network", network=True,
    mail=Mail(send=(*SMTP_AUTH, "--send-to", ELSEWHERE, "--message", "PLAIN", "{user}",
                    "{password}"),
              headers=("exim4", "-Mvh", "{id}"), remove=("exim4", "-Mrm", "{id}"),
              version=("exim4", "-bV"),
              held=(*SMTP_AUTH, "--send-to", ELSEWHERE, "--hold", "PLAIN", "{user}",
                    "{password}")))

# Monit's questions: curl, over TLS unless told otherwise, from another
# machine, its exit status 1 where it fails (a refusal); the interface's
# certificate is the guide's own, self-signed.
MONIT_URL = f"{NETWORK_ADDRESS}:2812"
CURL = ("sh", "-c", 'curl -sS -o /dev/null -f "$@" || exit 1', "curl")

MONIT = Reader(
    name="Monit", guide="guides/monit.md", install="monit-install", displaces=None,
    program="monit",
    configuration="/etc/monit", debian=("monit",), made=(), links={},
    # Its id, state and events; its log, alone in /var/log (files).
    state=("/var/lib/monit",), runs_as=(),
    # Debian's unit reloads it with `monit reload`, a signal that it acts on
    # a moment later: here it is stopped (its process waited for, by its
    # pid file) and started instead; where it says it starts its web
    # interface, it is waited for until its command line connects there
    # (whether or not it may log in).
    start=("if pid=$(cat /run/monit.pid 2>/dev/null); then monit quit >/dev/null 2>&1; "
           "while kill -0 \"$pid\" 2>/dev/null; do sleep 0.1; done; fi; "
           "started=$(monit 2>&1); status=$?; printf '%s\\n' \"$started\"; "
           "[ \"$status\" = 0 ] || exit \"$status\"; case $started in *'http interface'*) "
           "until said=$(monit summary 2>&1) || [ -n \"${said##*onnect*}\" ]; do sleep 0.1; "
           "done ;; esac"),
    stop="monit quit",
    group=None, names_user_file=(r"^\s*allow\s+crypt\s+(/\S+)\s*$",),
    version=("monit", "-V"),
    users="monit-users", account=None, certificate="monit-certificate",
    configurations=("monit-web",), include=None, reload="monit-reload", check="monit-check",
    reload_after_change=True, other_layout=None, refused_status=22,
    ask=(*CURL, "-k", "-u", "{user}:{password}", f"https://{MONIT_URL}/"),
    typed=False, change_password=None,
    refuses=(("a login without TLS, from another machine",
              (*CURL, "-u", "{user}:{password}", f"http://{MONIT_URL}/")),
             ("a login without TLS, on the machine itself",
              (*CURL, "-u", "{user}:{password}", "http://127.0.0.1:2812/")),
             ("an action of a user of the file (the interface is read-only)",
              (*CURL, "-k", "-u", "{user}:{password}", "-b", "securitytoken=t", "-d",
               "securitytoken=t", "-d", "action=validate", f"https://{MONIT_URL}/_runtime")),
             ("Debian's example login, admin:monit",
              (*CURL, "-k", "-u", "admin:monit", f"https://{MONIT_URL}/"))),
    machine_accounts=False, look_up=None, opens_a_line_without_a_hash=False,
    log="/var/log/monit.log", files=("/var/log/monit.log",), network=True, yescrypt=False,
    credential="monit-cli", command_line="monit-summary", reads_no_file=("5.34",),
    # What a client that has not logged in is told: the Server: header.
    greeting=(("sh", "-c", f"curl -sSk -o /dev/null -D - https://{MONIT_URL}/ | "
               "sed -n 's/^[Ss]erver: */greeting: /p'"), ("monit", "-V")))

READERS = (NGINX, DOVECOT, PAM, EXIM, MONIT)

# cryptline-users' readers' table: the one home of the names each reader
# takes, which the program, its manual page and the tests read.
TABLE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "src",
                     "users", "readers")


class Rules(NamedTuple):
    """A row of the readers' table (its header says what each column
    means)."""
    word: str
    folder: str
    called: str
    plain: bool
    becomes_folder: bool
    strict: bool
    longest: Optional[int]
    keeps_cr: bool
    width: Optional[int]


def rules_table():
    """The rows of the readers' table."""
    rows = []
    with open(TABLE, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            word, folder, called, names, home, lines, longest, cr, width = line.split()
            rows.append(Rules(word, folder, called, names == "plain", home == "yes",
                              lines == "strict", None if longest == "-" else int(longest),
                              cr == "kept", None if width == "-" else int(width)))
    return rows


def rules_of(path):
    """The row of the readers' table whose folder holds the file `path`, as
    cryptline-users chooses a file's reader; None where none does."""
    folder = os.path.realpath(os.path.dirname(path))
    for row in rules_table():
        top = os.path.realpath(row.folder)
        if folder == top or folder.startswith(top + "/"):
            return row
    return None

# Where root's PATH finds the readers' programs: a user's lacks /usr/sbin.
SBIN_PATH = os.pathsep.join([os.environ.get("PATH", os.defpath), "/usr/sbin", "/sbin"])


def displaced_by(reader):
    """Why `reader`'s guide is not followed on this machine, if installing
    it would remove another package (Reader.displaces), naming that
    package; None if it is installed, or would remove none."""
    if not reader.displaces:
        return None
    if shutil.which(reader.program, path=SBIN_PATH):
        return None
    done = subprocess.run(["dpkg-query", "-S", reader.displaces], capture_output=True,
                          text=True, check=False)
    others = sorted({owner.strip() for line in done.stdout.splitlines()
                     for owner in line.rpartition(":")[0].split(",")})
    if done.returncode != 0 or not others:
        return None
    return (f"{', '.join(others)}, installed here, has {reader.displaces}, and installing "
            f"{reader.name} would remove it (Debian's packages of the kind conflict): its "
            f"guide is left out, and nothing is removed")


def service_of(reader):
    """The service that runs `reader`, as systemd and the init scripts name
    it (its unit NAME.service, its script /etc/init.d/NAME)."""
    return reader.service or reader.program


def installed(packages):
    """Those of the Debian `packages` that dpkg has installed here."""
    try:
        done = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${db:Status-Status}\n",
                               *packages], capture_output=True, text=True, check=False)
    except FileNotFoundError:
        return set()
    return {line.split()[0] for line in done.stdout.splitlines()
            if line.split()[1:] == ["installed"]}


def missing():
    """What the journey needs of the readers and this machine lacks, in
    words, or None: the packages of their guides' install blocks that are
    not installed, of the readers whose guides it follows here (all but
    those that displaced_by() leaves out)."""
    import docs  # pylint: disable=import-outside-toplevel # (docs reads this table)
    lacking = []
    for reader in READERS:
        if not displaced_by(reader):
            wanted = docs.packages(reader)
            here = installed(wanted)
            if set(wanted) - here:
                lacking.append(f"{' '.join(p for p in wanted if p not in here)} "
                               f"({reader.guide})")
    if not lacking:
        return None
    return f"Debian packages that the readers' guides install: {', '.join(lacking)}"


def main():
    if sys.argv[1:] == ["missing"]:
        said = missing()
        if said:
            print(said)
    elif sys.argv[1:] == ["left-out"]:
        left = [f"{reader.name}: {why}" for reader in READERS for why in [displaced_by(reader)]
                if why]
        print("".join(f"{line}\n" for line in left), end="")
        sys.exit(0 if left else 1)
    else:
        sys.exit("usage: tests/readers.py missing | left-out")

# The machine's own accounts that a journey's machine has (the sandbox's,
# or a fresh root, where the journey adds them), name and password: alice,
# who also has a line in the readers' files, with another password there,
# and dora, who has none.  What a reader makes of them is what it makes of
# the machine's own users.
MACHINE_ACCOUNTS = {b"alice": b"alice's machine password", b"dora": b"dora's machine password"}
# And one more, erin, whose password expired long ago, and with it the
# account: her password last changed on day 1, to last 1 day, with no day
# of grace after (chage's options, and so shadow's fields).
EXPIRED_ACCOUNT = (b"erin", b"erin's machine password")
EXPIRED_AGES = {"lastday": 1, "maxdays": 1, "inactive": 0}


if __name__ == "__main__":
    main()
