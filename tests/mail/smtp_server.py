#!/usr/bin/python3
"""A real mail server (Debian's python3-aiosmtpd) behind a recording proxy, for the e-mail tests.

Every byte a client sends goes unchanged to aiosmtpd and is appended to the transcript file, so
tests can compare what went over the wire, not only what aiosmtpd made of it (it tolerates bare
LF, blanks before "<" and missing dot-stuffing). Prints "PORT <n>" once listening on 127.0.0.1,
then serves until --lifetime seconds have passed.
"""
import argparse
import asyncio
import sys

try:
    from aiosmtpd.smtp import SMTP
except ImportError:
    print("NO-AIOSMTPD", flush=True)
    sys.exit(3)


class Handler:
    def __init__(self, reject, messages):
        self.reject = set(reject)
        self.messages = messages

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.strip() in self.reject:
            return "550 5.1.1 <%s>: Recipient address rejected" % address.strip()
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.messages:
            with open(self.messages, "ab") as f:
                f.write(envelope.original_content or b"")
        return "250 Message accepted for delivery"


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
    args = ap.parse_args()

    loop = asyncio.get_running_loop()
    handler = Handler(args.reject, args.messages)
    backend = await loop.create_server(
        lambda: SMTP(handler, hostname="mail.test.invalid", decode_data=False), "127.0.0.1", 0)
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
