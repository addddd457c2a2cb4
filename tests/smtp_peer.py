#!/usr/bin/python3
"""A real SMTP server on 127.0.0.1 for the e-mail sender's tests (aiosmtpd).

    smtp_peer.py serve MODE OUT_DIR [--cert FILE --key FILE] [--user NAME:PASSWORD ...]
                                    [--refuse ADDRESS ...] [--refuse-data ADDRESS[=CODE] ...]
    smtp_peer.py parse FILE

serve: MODE is "plain" (no TLS offered), "tls" (implicit TLS from the first
byte) or "starttls" (STARTTLS offered and required before anything else);
"refusing" greets every connection with 554 (no service), answers 221 to
QUIT and 503 to anything else, and takes no message.
It binds a free port and writes the port as the first line of its standard
error (the test's process layer captures that stream), then serves until it
is killed. Log-in is required (530 without it) and checked against the
pairs given. A recipient given with --refuse (letter case ignored) is
refused with 550 at RCPT. A message with a recipient given with
--refuse-data (letter case ignored) is taken to its end and then refused
with CODE (554 when none is given), as content filters and size limits
answer; it is not written. Every connection bumps OUT_DIR/connections and
every AUTH attempt OUT_DIR/logins; every message accepted is written as OUT_DIR/msg-N.eml (the bytes after dot-unstuffing)
and OUT_DIR/msg-N.json: envelope, TLS, logged-in user and the summary of
the message as Python's email package reads it.

parse: prints the summary of a message file (the same "message" member).
"""

import asyncio
import ctypes
import email
import email.policy
import hashlib
import json
import os
import signal
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def summarise(data):
    msg = email.message_from_bytes(data, policy=email.policy.default)
    headers = [[name, str(value)] for name, value in msg.items()]
    parts = []
    for part in msg.walk():
        entry = {
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "transfer_encoding": part.get("Content-Transfer-Encoding"),
            "filename": part.get_filename(),
            "disposition": part.get_content_disposition(),
        }
        if part.is_multipart():
            entry["multipart"] = True
        elif part.get_content_maintype() == "text" and entry["disposition"] != "attachment":
            entry["text"] = part.get_content()
        else:
            payload = part.get_payload(decode=True) or b""
            entry["sha256"] = hashlib.sha256(payload).hexdigest()
            entry["size"] = len(payload)
        parts.append(entry)
    defects = [type(d).__name__ for p in msg.walk() for d in p.defects]
    return {"headers": headers, "parts": parts, "defects": defects}


def write_atomically(path, data):
    temporary = path + ".tmp"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


class Recorder:
    def __init__(self, folder, refused=(), refused_data=None):
        self.folder = folder
        self.refused = {address.lower() for address in refused}
        self.refused_data = refused_data or {}
        self.connections = 0
        self.messages = 0
        self.logins = 0
        write_atomically(os.path.join(folder, "connections"), b"0")
        write_atomically(os.path.join(folder, "logins"), b"0")

    def connected(self):
        self.connections += 1
        write_atomically(os.path.join(self.folder, "connections"), str(self.connections).encode())

    def login_attempted(self):
        self.logins += 1
        write_atomically(os.path.join(self.folder, "logins"), str(self.logins).encode())

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refused:
            return "550 5.1.1 Recipient refused"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        for address in envelope.rcpt_tos:
            code = self.refused_data.get(address.lower())
            if code is not None:
                return "%d 5.7.1 Message refused after its content" % code \
                    if code >= 500 else "%d 4.3.0 Message not taken" % code
        self.messages += 1
        base = os.path.join(self.folder, "msg-%d" % self.messages)
        data = envelope.original_content or envelope.content
        summary = {
            "mail_from": envelope.mail_from,
            "rcpt": list(envelope.rcpt_tos),
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "user": session.auth_data if session.authenticated else None,
        }
        try:
            summary["message"] = summarise(data)
        except Exception as error:  # the test reads the reason
            summary["error"] = "%s: %s" % (type(error).__name__, error)
        write_atomically(base + ".eml", data)
        write_atomically(base + ".json", json.dumps(summary, ensure_ascii=False).encode())
        return "250 OK"


class CountingSMTP(SMTP):
    def __init__(self, recorder, *args, **kwargs):
        super().__init__(recorder, *args, **kwargs)
        self.recorder = recorder

    def connection_made(self, transport):
        # STARTTLS calls this again for the same connection.
        if self._original_transport is None:
            self.recorder.connected()
        super().connection_made(transport)


def authenticator(recorder, pairs):
    def check(server, session, envelope, mechanism, auth_data):
        recorder.login_attempted()
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        login = auth_data.login.decode("utf-8", "replace")
        password = auth_data.password.decode("utf-8", "replace")
        if pairs.get(login) == password:
            return AuthResult(success=True, auth_data=login)
        return AuthResult(success=False, handled=False)
    return check


def end_with_parent():
    # A test that dies leaves no server behind: the kernel signals us.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    if os.getppid() == 1:
        raise SystemExit("the test ended before the peer started")


def serve(arguments):
    end_with_parent()
    mode, folder = arguments[0], arguments[1]
    cert = key = None
    pairs = {}
    refused = []
    refused_data = {}
    rest = arguments[2:]
    while rest:
        option, value, rest = rest[0], rest[1], rest[2:]
        if option == "--cert":
            cert = value
        elif option == "--key":
            key = value
        elif option == "--user":
            name, _, password = value.partition(":")
            pairs[name] = password
        elif option == "--refuse":
            refused.append(value)
        elif option == "--refuse-data":
            address, _, code = value.partition("=")
            refused_data[address.lower()] = int(code or "554")
        else:
            raise SystemExit("unknown option " + option)
    if mode == "refusing":
        serve_refusing(folder)
        return
    context = None
    if mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(cert, key)
    recorder = Recorder(folder, refused, refused_data)
    options = dict(auth_required=True, authenticator=authenticator(recorder, pairs), hostname="peer.test")
    if mode == "starttls":
        options.update(tls_context=context, require_starttls=True, auth_require_tls=True)
    else:
        # Without TLS on the SMTP level aiosmtpd would not offer AUTH at all.
        options.update(auth_require_tls=False)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    factory = lambda: CountingSMTP(recorder, loop=loop, **options)
    server = loop.run_until_complete(loop.create_server(
        factory, host="127.0.0.1", port=0, ssl=context if mode == "tls" else None))
    port = server.sockets[0].getsockname()[1]
    sys.stderr.write("%d\n" % port)
    sys.stderr.flush()
    loop.run_forever()


def serve_refusing(folder):
    recorder = Recorder(folder)

    async def session(reader, writer):
        recorder.connected()
        writer.write(b"554 5.3.2 peer.test no service\r\n")
        await writer.drain()
        while True:
            line = await reader.readline()
            if not line:
                break
            if line.strip().upper() == b"QUIT":
                writer.write(b"221 2.0.0 Bye\r\n")
                await writer.drain()
                break
            writer.write(b"503 5.5.1 No service\r\n")
            await writer.drain()
        writer.close()

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(asyncio.start_server(session, host="127.0.0.1", port=0))
    port = server.sockets[0].getsockname()[1]
    sys.stderr.write("%d\n" % port)
    sys.stderr.flush()
    loop.run_forever()


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "serve":
        serve(sys.argv[2:])
    elif len(sys.argv) == 3 and sys.argv[1] == "parse":
        with open(sys.argv[2], "rb") as f:
            print(json.dumps(summarise(f.read()), ensure_ascii=False))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
