# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""usage: smtp_auth.py [--plain] MECHANISM[,MECHANISM...] NAME PASSWORD

Asks the mail server on 127.0.0.1, port 25, to let NAME in with PASSWORD
as a mail client logs in (SMTP AUTH): over STARTTLS, or over the plain
connection with --plain; by each MECHANISM in turn, on a connection of its
own, whether the server offers it or not: PLAIN, LOGIN, or CRAM-MD5, with
PASSWORD for its secret.  It trusts any certificate: what it asks is who
gets in, not who the server is.

Prints what the server offered (its EHLO's AUTH line) and how it answered
each mechanism.  Exits 0 if every mechanism let NAME in, 1 if the server
refused each (an answer of 5xx), and 2 on anything else: mechanisms that
disagree, or a server that could not be asked.

Only the standard library: the journey runs it in a fresh root."""

import base64
import hashlib
import hmac
import smtplib
import ssl
import sys

HOST, PORT = "127.0.0.1", 25
# Seconds to wait for the server, at most, at each step.
TIMEOUT = 60


def b64(data):
    return base64.b64encode(data).decode()


def ask(mechanism, name, password, plain):
    """Logs in by `mechanism` on a connection of its own: the server's
    answer (code, text) to the last step."""
    with smtplib.SMTP(HOST, PORT, timeout=TIMEOUT) as smtp:
        smtp.ehlo()
        if not plain:
            context = ssl.create_default_context()
            context.check_hostname = False
            context.verify_mode = ssl.CERT_NONE
            smtp.starttls(context=context)
            smtp.ehlo()
        print(f"offered: AUTH {smtp.esmtp_features.get('auth', '(none)').strip()}")
        if mechanism == "PLAIN":
            return smtp.docmd("AUTH", "PLAIN " + b64(b"\0" + name + b"\0" + password))
        if mechanism == "LOGIN":
            code, text = smtp.docmd("AUTH", "LOGIN")
            for answer in (name, password):
                if code != 334:
                    break
                code, text = smtp.docmd(b64(answer))
            return code, text
        if mechanism == "CRAM-MD5":
            code, text = smtp.docmd("AUTH", "CRAM-MD5")
            if code == 334:
                challenge = base64.b64decode(text)
                digest = hmac.new(password, challenge, hashlib.md5).hexdigest()
                code, text = smtp.docmd(b64(name + b" " + digest.encode()))
            return code, text
        print(f"smtp_auth.py: no mechanism {mechanism} here: PLAIN, LOGIN or CRAM-MD5",
              file=sys.stderr)
        sys.exit(2)


def main():
    args = sys.argv[1:]
    plain = args[:1] == ["--plain"]
    if plain:
        args = args[1:]
    if len(args) != 3:
        print(__doc__.split("\n\n", 1)[0], file=sys.stderr)
        sys.exit(2)
    mechanisms, name, password = args[0].split(","), *map(str.encode, args[1:])
    verdicts = set()
    for mechanism in mechanisms:
        try:
            code, text = ask(mechanism, name, password, plain)
        except (OSError, smtplib.SMTPException) as error:
            print(f"{mechanism}: the server could not be asked: {error}")
            sys.exit(2)
        print(f"{mechanism}: {code} {text.decode(errors='replace')}")
        verdicts.add(0 if code == 235 else 1 if 500 <= code < 600 else 2)
    sys.exit(verdicts.pop() if len(verdicts) == 1 else 2)


if __name__ == "__main__":
    main()
