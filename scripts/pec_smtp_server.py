#!/usr/bin/python3
"""A small SMTP server that stands in for a PEC provider on this machine (the
demo folder's account and the mail tests point at it). Every accepted message
is written, byte for byte as received, to OUT/<n>.eml with its envelope in
OUT/<n>.env; the sessions' logins and refusals go to OUT/events.log. It prints
READY when it listens and runs until it is stopped."""

import argparse
import os
import signal
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def on_tls(server):
    transport = server.transport
    return transport is not None and transport.get_extra_info("ssl_object") is not None


def log(out, line):
    with open(os.path.join(out, "events.log"), "a", encoding="utf-8") as f:
        f.write(line + "\n")


class Handler:
    def __init__(self, args):
        self.args = args
        self.count = 0

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        log(self.args.out, "EHLO " + hostname)
        session.host_name = hostname
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.args.refuse_rcpt:
            log(self.args.out, "REFUSED RCPT " + address)
            return "550 5.1.1 <" + address + ">: destinatario\x07 sconosciuto"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.args.refuse_data:
            log(self.args.out, "REFUSED DATA")
            return "554 5.6.0 messaggio rifiutato"
        self.count += 1
        base = os.path.join(self.args.out, "%03d" % self.count)
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".env", "w", encoding="utf-8") as f:
            f.write("FROM " + (envelope.mail_from or "") + "\n")
            for r in envelope.rcpt_tos:
                f.write("TO " + r + "\n")
            f.write("TLS " + ("1" if on_tls(server) else "0") + "\n")
        os.rename(base + ".eml.part", base + ".eml")
        log(self.args.out, "DATA %03d" % self.count)
        return "250 OK accettato"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=465)
    p.add_argument("--tls", choices=["implicit", "starttls", "none"], default="implicit")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--auth-required", action="store_true",
                   help="a plain session that wants a login before MAIL")
    p.add_argument("--refuse-rcpt", action="append", default=[])
    p.add_argument("--refuse-data", action="store_true")
    p.add_argument("--out", required=True)
    args = p.parse_args()
    os.makedirs(args.out, exist_ok=True)

    def authenticator(server, session, envelope, mechanism, auth_data):
        user = password = ""
        if isinstance(auth_data, LoginPassword):
            user = auth_data.login.decode("utf-8", "replace")
            password = auth_data.password.decode("utf-8", "replace")
        ok = bool(args.user) and user == args.user and password == args.password
        log(args.out, "AUTH %s %s %s %s" % (mechanism, user, "ok" if ok else "bad",
                                           "tls" if on_tls(server) else "plain"))
        return AuthResult(success=ok, handled=False)

    context = None
    if args.tls != "none":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)

    # On 465 the whole session is TLS, which the library does not count as such:
    # only a STARTTLS server must wait for the handshake before offering a login.
    kwargs = dict(authenticator=authenticator, auth_require_tls=args.tls == "starttls",
                  auth_required=args.auth_required)
    if args.tls == "implicit":
        controller = Controller(Handler(args), hostname=args.host, port=args.port,
                                ssl_context=context, **kwargs)
    elif args.tls == "starttls":
        controller = Controller(Handler(args), hostname=args.host, port=args.port,
                                tls_context=context, require_starttls=True, **kwargs)
    else:
        controller = Controller(Handler(args), hostname=args.host, port=args.port, **kwargs)
    controller.start()
    print("READY", flush=True)
    signal.signal(signal.SIGTERM, lambda *_: (controller.stop(), sys.exit(0)))
    try:
        signal.pause()
    except KeyboardInterrupt:
        controller.stop()


if __name__ == "__main__":
    main()
