#!/usr/bin/python3
"""A real mail server (Debian's python3-aiosmtpd) behind a recording proxy, for the e-mail tests.

Every byte a client sends goes unchanged to aiosmtpd and is appended to the transcript file, so
tests can compare what went over the wire, not only what aiosmtpd made of it (it tolerates bare
LF, blanks before "<" and missing dot-stuffing); with TLS the transcript holds what crossed the
wire, ciphertext after the handshake. Prints "PORT <n>" once listening on 127.0.0.1, then serves
until --lifetime seconds have passed.

--security starttls offers STARTTLS and, with --login, requires AUTH after it; tls speaks TLS
from the first byte. --parsed writes each message as Python's email package reads it (JSON).
"""
import argparse
import asyncio
import base64
import email
import email.policy
import json
import ssl
import sys

try:
    from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword
except ImportError:
    print("NO-AIOSMTPD", flush=True)
    sys.exit(3)


class Handler:
    def __init__(self, reject, messages, parsed):
        self.reject = set(reject)
        self.messages = messages
        self.parsed = parsed

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.strip() in self.reject:
            return "550 5.1.1 <%s>: Recipient address rejected" % address.strip()
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.messages:
            with open(self.messages, "ab") as f:
                f.write(envelope.original_content or b"")
        if self.parsed:
            with open(self.parsed, "a") as f:
                f.write(json.dumps(parse(envelope)) + "\n")
        return "250 Message accepted for delivery"


def parse(envelope):
    """The message as a mail program would read it: headers decoded, parts decoded to bytes."""
    raw = envelope.original_content or b""
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    parts = []
    for part in (msg.walk() if msg.is_multipart() else [msg]):
        if part.is_multipart():
            continue
        parts.append({
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset() or "",
            "encoding": part.get("Content-Transfer-Encoding", ""),
            "filename": part.get_filename() or "",
            "disposition": part.get_content_disposition() or "",
            "payload": base64.b64encode(part.get_payload(decode=True) or b"").decode(),
        })
    headers = {k: str(msg[k]) for k in ("From", "To", "Subject", "Date", "Message-ID", "MIME-Version",
                                       "Content-Type") if msg[k] is not None}
    date_ok = False
    try:
        date_ok = msg["Date"] is not None and msg["Date"].datetime is not None
    except Exception:
        pass
    return {"headers": headers, "date_ok": date_ok, "defects": [str(d) for d in msg.defects],
            "mail_from": envelope.mail_from, "mail_options": envelope.mail_options,
            "rcpt_tos": envelope.rcpt_tos, "parts": parts}


class Login:
    def __init__(self, user, password):
        self.user = user.encode()
        self.password = password.encode()

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login == self.user \
            and auth_data.password == self.password
        return AuthResult(success=ok, handled=False)


async def pump(reader, writer, record):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            if record:
                with open(record, "ab") as f:
                    f.write(data)
            writer.write(data)
            await writer.drain()
    except (ConnectionError, asyncio.CancelledError):
        pass
    finally:
        try:
            writer.close()
        except Exception:
            pass


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--transcript", required=True, help="file that receives the client's raw bytes")
    ap.add_argument("--messages", help="file that receives each message as aiosmtpd parsed it")
    ap.add_argument("--reject", action="append", default=[], help="recipient to answer with 550")
    ap.add_argument("--lifetime", type=float, default=60.0)
    ap.add_argument("--parsed", help="file that receives each message as Python's email package reads it")
    ap.add_argument("--security", choices=["none", "starttls", "tls"], default="none")
    ap.add_argument("--cert", help="PEM certificate chain of the server")
    ap.add_argument("--key", help="PEM key of the server")
    ap.add_argument("--login", help="USER:PASSWORD that AUTH must give; AUTH is then required")
    ap.add_argument("--size", type=int, default=0, help="the SIZE limit offered (0: none)")
    ap.add_argument("--no-8bitmime", action="store_true", help="do not offer 8BITMIME")
    args = ap.parse_args()

    loop = asyncio.get_running_loop()
    handler = Handler(args.reject, args.messages, args.parsed)
    context = None
    if args.security != "none":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    options = dict(hostname="mail.test.invalid", decode_data=args.no_8bitmime,
                   **({"data_size_limit": args.size} if args.size else {}))
    if args.security == "starttls":
        options.update(tls_context=context, require_starttls=True)
    if args.login:
        user, password = args.login.split(":", 1)
        # With TLS from the first byte the whole connection is secured already.
        options.update(authenticator=Login(user, password), auth_required=True,
                       auth_require_tls=args.security == "starttls")
    backend = await loop.create_server(
        lambda: SMTP(handler, **options), "127.0.0.1", 0,
        ssl=context if args.security == "tls" else None)
    backend_port = backend.sockets[0].getsockname()[1]

    async def client_connected(client_reader, client_writer):
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", backend_port)
        await asyncio.gather(pump(client_reader, server_writer, args.transcript),
                             pump(server_reader, client_writer, None))

    front = await asyncio.start_server(client_connected, "127.0.0.1", 0)
    print("PORT %d" % front.sockets[0].getsockname()[1], flush=True)
    await asyncio.sleep(args.lifetime)


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
