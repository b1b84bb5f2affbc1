# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""usage: smtp_auth.py [--at ADDRESS:PORT] [--plain | --tls VERSION[,VERSION...]]
                    [--send-to ADDRESS [--message | --hold]]
                    MECHANISM[,MECHANISM...] NAME PASSWORD

Asks the mail server at ADDRESS:PORT (127.0.0.1:25 unless told otherwise)
to let NAME in with PASSWORD as a mail client logs in (SMTP AUTH): over
STARTTLS, or over the plain connection with --plain; by each MECHANISM in
turn, on a connection of its own, whether the server offers it or not:
PLAIN, LOGIN, CRAM-MD5 (with PASSWORD for its secret), or `none`, which
does not log in at all.  With --tls, each MECHANISM is asked over each
VERSION of TLS in turn (1.0, 1.1, 1.2, 1.3), that version alone; else
over whichever the server and Python agree on.  It trusts any
certificate: what it asks is who gets in, not who the server is.

With --send-to, once in, it asks to send mail from the null sender (to
whom no bounce goes) to ADDRESS: MAIL, then RCPT; with --message, it sends
a short message too (DATA), and leaves it to the server; with --hold, it
says `held: logged in` on a line of its own once in, then waits for a
line on its standard input before it asks.

Prints the server's greeting, what it offered (its EHLO's AUTH line) and
how it answered each step.  Exits 0 if every MECHANISM let NAME in (and
the server took the recipient, and the message); 1 if the server refused
each: an answer of 5xx (or, to MAIL and RCPT, of 4xx: not now), or a TLS
version it does not speak (alert protocol_version); and 2 on anything
else: mechanisms that disagree, or a server that could not be asked.

Only the standard library: the journey runs it in a fresh root."""

import base64
import hashlib
import hmac
import smtplib
import ssl
import sys
import traceback
import warnings

AT = ("127.0.0.1", 25)
# Seconds to wait for the server, at most, at each step.
TIMEOUT = 60
TLS_VERSIONS = {"1.0": "TLSv1", "1.1": "TLSv1_1", "1.2": "TLSv1_2", "1.3": "TLSv1_3"}
MESSAGE = b"Subject: a message from smtp_auth.py\r\n\r\nIt asks who may send.\r\n"


class Refused(Exception):
    """The server refused a step: the verdict is 1."""


class Client(smtplib.SMTP):
    """smtplib's client, which keeps the server's greeting."""
    greeting = (None, b"")

    def connect(self, host="localhost", port=0, source_address=None):
        self.greeting = super().connect(host, port, source_address)
        return self.greeting


def b64(data):
    return base64.b64encode(data).decode()


def tls_context(version):
    """A context that trusts any certificate, for TLS `version` alone (one
    of TLS_VERSIONS), or for any version Python takes (None)."""
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    if version:
        with warnings.catch_warnings():
            # (Python warns of the old versions, which it is told to ask.)
            warnings.simplefilter("ignore", DeprecationWarning)
            pinned = getattr(ssl.TLSVersion, TLS_VERSIONS[version])
            context.minimum_version = context.maximum_version = pinned
        if version in ("1.0", "1.1"):
            # OpenSSL's default security level leaves these no cipher.
            context.set_ciphers("DEFAULT:@SECLEVEL=0")
    return context


def step(smtp, name, *command):
    """Sends a command, prints the server's answer, and returns it (code,
    text); raises Refused at an answer of 5xx."""
    code, text = smtp.docmd(*command)
    print(f"{name}: {code} {text.decode(errors='replace')}")
    if 500 <= code < 600:
        raise Refused()
    return code, text


def log_in(smtp, mechanism, name, password):
    """Logs in by `mechanism`; raises Refused if the server refuses, and
    returns whether it let `name` in."""
    if mechanism == "PLAIN":
        code, _ = step(smtp, mechanism, "AUTH", "PLAIN " + b64(b"\0" + name + b"\0" + password))
    elif mechanism == "LOGIN":
        code, _ = step(smtp, mechanism, "AUTH", "LOGIN")
        for answer in (name, password):
            if code != 334:
                break
            code, _ = step(smtp, mechanism, b64(answer))
    else:
        # CRAM-MD5: the challenge, answered with the digest of PASSWORD.
        code, challenge = step(smtp, mechanism, "AUTH", "CRAM-MD5")
        if code == 334:
            digest = hmac.new(password, base64.b64decode(challenge), hashlib.md5).hexdigest()
            code, _ = step(smtp, mechanism, b64(name + b" " + digest.encode()))
    return code == 235


def ask(at, mechanism, name, password, tls, options):
    """Logs in by `mechanism` on a connection of its own, over TLS `tls`
    (a version of TLS_VERSIONS; None: any; False: none, the plain
    connection), then sends as `options` say: the verdict, 0 or 2 (1 is
    Refused)."""
    with Client(*at, timeout=TIMEOUT) as smtp:
        code, text = smtp.greeting
        print(f"greeting: {code} {text.decode(errors='replace')}")
        smtp.ehlo()
        if tls is not False:
            try:
                smtp.starttls(context=tls_context(tls))
            except ssl.SSLError as error:
                if error.reason == "TLSV1_ALERT_PROTOCOL_VERSION":
                    print(f"TLS {tls}: the server does not speak it: {error}")
                    raise Refused() from None
                raise
            print(f"TLS: {smtp.sock.version()}")
            smtp.ehlo()
        print(f"offered: AUTH {smtp.esmtp_features.get('auth', '(none)').strip()}")
        if mechanism != "none" and not log_in(smtp, mechanism, name, password):
            return 2
        if not options["send-to"]:
            return 0
        if options["hold"]:
            print("held: logged in", flush=True)
            sys.stdin.readline()
        for label, command in (("MAIL", "MAIL FROM:<>"),
                               ("RCPT", f"RCPT TO:<{options['send-to']}>")):
            if step(smtp, label, command)[0] // 100 == 4:
                raise Refused()
        if options["message"]:
            code, text = smtp.data(MESSAGE)
            print(f"DATA: {code} {text.decode(errors='replace')}")
            if code != 250:
                return 2
        return 0


def usage():
    print(__doc__.split("\n\n", 1)[0], file=sys.stderr)
    sys.exit(2)


def main():
    args = sys.argv[1:]
    at, tls_versions = AT, [None]
    options = {"send-to": None, "message": False, "hold": False}
    while args and args[0].startswith("--"):
        option = args.pop(0)
        if option == "--plain":
            tls_versions = [False]
        elif option in ("--message", "--hold"):
            options[option[2:]] = True
        elif option in ("--at", "--tls", "--send-to") and args:
            value = args.pop(0)
            if option == "--at":
                address, _, port = value.rpartition(":")
                at = (address, int(port))
            elif option == "--tls":
                tls_versions = value.split(",")
                if not set(tls_versions) <= set(TLS_VERSIONS):
                    usage()
            else:
                options["send-to"] = value
        else:
            usage()
    if len(args) != 3 or (options["message"] or options["hold"]) and not options["send-to"]:
        usage()
    mechanisms, name, password = args[0].split(","), *map(str.encode, args[1:])
    verdicts = set()
    for mechanism in mechanisms:
        if mechanism not in ("PLAIN", "LOGIN", "CRAM-MD5", "none"):
            print(f"smtp_auth.py: no mechanism {mechanism} here: PLAIN, LOGIN, CRAM-MD5 or none",
                  file=sys.stderr)
            sys.exit(2)
        for tls in tls_versions:
            try:
                verdicts.add(ask(at, mechanism, name, password, tls, options))
            except Refused:
                verdicts.add(1)
            except (OSError, smtplib.SMTPException) as error:
                print(f"{mechanism}: the server at {at[0]}:{at[1]} could not be asked: {error}")
                sys.exit(2)
    sys.exit(verdicts.pop() if len(verdicts) == 1 else 2)


if __name__ == "__main__":
    try:
        main()
    except Exception:  # pylint: disable=broad-exception-caught
        # Anything unforeseen is no refusal (1): it says so, with status 2.
        traceback.print_exc()
        sys.exit(2)
