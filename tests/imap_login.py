# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""usage: imap_login.py NAME PASSWORD

Logs NAME in with PASSWORD to the IMAP server on 127.0.0.1, port 993
(IMAP over TLS), as a mail client does, and holds the session open: it
says `held: logged in` on a line of its own once in, then waits for a line
on its standard input, and asks again (NOOP), as a client that stays
connected does.  It trusts any certificate: what it asks is who gets in,
not who the server is.

Prints the server's answer to each step.  Exits 0 if the session still
answers the NOOP; 1 if the server ended it meanwhile (it closed the
connection, or said BYE); and 2 on anything else: a login refused, or a
server that could not be asked.

Only the standard library: the journey runs it in a fresh root."""

import imaplib
import ssl
import sys

HOST, PORT = "127.0.0.1", 993
# Seconds to wait for the server, at most, at each step.
TIMEOUT = 60


def main():
    if len(sys.argv) != 3:
        print(__doc__.split("\n\n", 1)[0], file=sys.stderr)
        sys.exit(2)
    name, password = sys.argv[1:]
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    try:
        client = imaplib.IMAP4_SSL(HOST, PORT, ssl_context=context, timeout=TIMEOUT)
        print("LOGIN:", *client.login(name, password))
    except (OSError, imaplib.IMAP4.error) as error:
        print(f"the server could not be asked, or refused the login: {error!r}")
        sys.exit(2)
    print("held: logged in", flush=True)
    sys.stdin.readline()
    try:
        print("NOOP:", *client.noop())
    except (OSError, imaplib.IMAP4.abort) as error:
        print(f"the session was ended: {error!r}")
        sys.exit(1)
    except imaplib.IMAP4.error as error:
        print(f"the server could not be asked: {error!r}")
        sys.exit(2)
    sys.exit(0)


if __name__ == "__main__":
    main()
