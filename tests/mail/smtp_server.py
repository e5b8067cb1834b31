#!/usr/bin/python3
"""A real SMTP server for the mail tests: STARTTLS (or TLS from the first byte) on the given
certificate, AUTH LOGIN and PLAIN against one user and password, each message stored whole as a
file in the given folder. It prints "ready <port>" once it listens.

  smtp_server.py --dir D --cert C --key K --user U --password P [--port N] [--tls]
                 [--close-after N]

--close-after N stops taking connections once N messages are stored, as a server that goes down
would; the session on its way ends normally."""

import argparse
import asyncio
import os
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--tls", action="store_true")
    ap.add_argument("--close-after", type=int, default=0)
    a = ap.parse_args()
    os.makedirs(a.dir, exist_ok=True)

    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(a.cert, a.key)

    def authenticator(server, session, envelope, mechanism, data):
        ok = (
            isinstance(data, LoginPassword)
            and data.login.decode() == a.user
            and data.password.decode() == a.password
        )
        # handled=False: the server answers 535 itself.
        return AuthResult(success=ok, handled=False)

    controller = None
    stored = 0

    class Store:
        async def handle_DATA(self, server, session, envelope):
            nonlocal stored
            stored += 1
            name = os.path.join(a.dir, "%04d-%d.eml" % (stored, os.getpid()))
            with open(name + ".part", "wb") as f:
                f.write(envelope.original_content)
            os.rename(name + ".part", name)
            with open(name + ".env", "w") as f:
                f.write(envelope.mail_from + "\n" + "\n".join(envelope.rcpt_tos) + "\n")
            if a.close_after and stored >= a.close_after:
                controller.server.close()
            return "250 stored"

    class Ctl(Controller):
        def factory(self):
            return SMTP(
                self.handler,
                hostname="mail.test",
                tls_context=None if a.tls else ctx,
                require_starttls=not a.tls,
                authenticator=authenticator,
                auth_required=True,
                auth_require_tls=True,
                decode_data=False,
            )

    kw = {"ssl_context": ctx} if a.tls else {}
    controller = Ctl(Store(), hostname="127.0.0.1", port=a.port or 8025, **kw)
    if a.port == 0:
        # Let the system choose: bind a socket ourselves to learn a free port.
        import socket

        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        controller.port = s.getsockname()[1]
        s.close()
    controller.start()
    print("ready", controller.port, flush=True)
    try:
        sys.stdin.read()  # until the test closes our input or ends us
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
