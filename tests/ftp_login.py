# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""usage: ftp_login.py [--plain | --clear-data] NAME PASSWORD

Logs NAME in with PASSWORD to the FTP server on 127.0.0.1, port 21, as an
FTP client does: over TLS (AUTH TLS, then the data connections encrypted
too), or over the plain connection with --plain.  With --clear-data, it
logs in over TLS, then asks for the data connections without it (PROT C),
as a client may.  It trusts any certificate: what it asks is who gets in,
not who the server is.

Prints the server's greeting (`greeting: ...`) and its answer to the
login.  Once in, it prints what the session runs as, after a line
`session: ...`: each process of the server that holds the connection, as
/proc shows it, on a line of its own, `  process=PID uid=UID root=FOLDER`
(the folder it sees as /: its chroot); then it lists that folder, as a
client would, over a data connection.

Exits 0 if NAME got in and the folder was listed; 1 if the server refused
what was asked: the login (an answer of 530), or, with --clear-data, the
listing over a data connection without TLS (522); and 2 on anything else:
another answer (vsftpd's `500 OOPS` for a session it could not set up), a
server that could not be asked, or a session whose process was not
found.

Only the standard library: the journey runs it in a fresh root."""

import ftplib
import glob
import os
import ssl
import sys

HOST, PORT = "127.0.0.1", 21
# Seconds to wait for the server, at most, at each step.
TIMEOUT = 60


def holding(local_port):
    """The processes that hold the server's end of the connection whose
    client end is `local_port`, by pid: the socket is found in the
    network's table (/proc/net/tcp, tcp6), its holders by their
    descriptors."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table, encoding="ascii") as f:
            for row in f.read().splitlines()[1:]:
                fields = row.split()
                local, remote = fields[1], fields[2]
                if int(local.rsplit(":", 1)[1], 16) == PORT and \
                        int(remote.rsplit(":", 1)[1], 16) == local_port:
                    inodes.add(f"socket:[{fields[9]}]")
    found = []
    for folder in glob.glob("/proc/[0-9]*"):
        try:
            if inodes & {os.readlink(fd) for fd in glob.glob(f"{folder}/fd/*")}:
                found.append(int(os.path.basename(folder)))
        except OSError:
            continue   # a process that ended meanwhile
    return sorted(found)


class TLSClient(ftplib.FTP_TLS):
    """An FTP client over TLS whose data connections take up the control
    connection's TLS session, as servers may require (vsftpd's
    require_ssl_reuse) and ftplib does not do by itself."""

    def ntransfercmd(self, cmd, rest=None):
        conn, size = ftplib.FTP.ntransfercmd(self, cmd, rest)
        if self._prot_p:   # pylint: disable=protected-access
            conn = self.context.wrap_socket(conn, server_hostname=self.host,
                                            session=self.sock.session)
        return conn, size


def session(client):
    """The processes of the server that hold `client`'s connection:
    [(pid, uid, root)], by pid."""
    found = []
    for pid in holding(client.sock.getsockname()[1]):
        try:
            with open(f"/proc/{pid}/status", encoding="ascii") as f:
                uid = next(line.split()[1] for line in f if line.startswith("Uid:"))
            found.append((pid, int(uid), os.readlink(f"/proc/{pid}/root")))
        except OSError:
            continue
    return found


def main():
    args = sys.argv[1:]
    plain, clear_data = args[:1] == ["--plain"], args[:1] == ["--clear-data"]
    if plain or clear_data:
        args = args[1:]
    if len(args) != 2:
        print(__doc__.split("\n\n", 1)[0], file=sys.stderr)
        sys.exit(2)
    name, password = args
    if plain:
        client = ftplib.FTP(timeout=TIMEOUT)
    else:
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        client = TLSClient(context=context, timeout=TIMEOUT)
    try:
        print(f"greeting: {client.connect(HOST, PORT)}")
        if not plain:
            client.auth()
        print(client.login(name, password))
        if clear_data:
            client.voidcmd("PBSZ 0")
            client.prot_c()
        elif not plain:
            client.prot_p()
        found = session(client)
        if not found:
            print("no process of the server holds the connection")
            sys.exit(2)
        print("session: its processes, as /proc shows them")
        for pid, uid, root in found:
            print(f"  process={pid} uid={uid} root={root}")
        print("listed:", *client.nlst())
        client.quit()
    except ftplib.error_perm as error:
        print(error)
        sys.exit(1 if str(error).startswith("522" if clear_data else "530") else 2)
    except (OSError, EOFError, ftplib.Error) as error:
        print(f"the server could not be asked: {error!r}")
        sys.exit(2)
    sys.exit(0)


if __name__ == "__main__":
    main()
