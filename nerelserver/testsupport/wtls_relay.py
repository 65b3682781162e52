#!/usr/bin/env python3
"""A secure WAP gateway for the tests: the transport tests' WTLS server (wtls_server.py) in front
of a plain connection-oriented gateway. What the client sends over WTLS goes out in clear to the
gateway, one datagram per record, and each datagram the gateway answers goes back as one record.

  wtls_relay.py WTLS_SERVER_PY CERT_DIR LISTEN_PORT GATEWAY_PORT [redirect=PORT] [warn=DESC]

CERT_DIR holds what "wtls_server.py certs" writes. Prints "LISTEN" once both sockets are open, then
"UP <bytes>" and "DOWN <bytes>" for the traffic it relays. With redirect=PORT it answers every WSP
Connect itself with a Redirect to 127.0.0.1:PORT (printing "REDIRECT") instead of passing it on.
With warn=DESC it answers each ClientHello first with a warning alert of that
description (printing "WARNED").
"""
import os
import select
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(sys.argv[1])))
import wtls_server  # noqa: E402


class Relay(wtls_server.Server):
    def __init__(self, folder, listen, gateway, redirect=None, warn=None):
        super().__init__(folder, 15, 0, None)
        self.redirect = redirect
        self.warn = warn
        self.sock.close()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", listen))
        self.gateway = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.gateway.connect(("127.0.0.1", gateway))

    def connect_tid(self, content):
        """The transaction id of a WTP Invoke carrying a WSP Connect, else None."""
        if len(content) < 5 or (content[0] >> 3) & 0x0F != 1:
            return None
        at, more = 4, bool(content[0] & 0x80)
        while more and at < len(content):
            t = content[at]
            more = bool(t & 0x80)
            at += (2 + content[at + 1]) if (t & 0x04) and at + 1 < len(content) else 1 + (t & 0x03)
        if at >= len(content) or content[at] != 0x01:
            return None
        return (content[1] << 8) | content[2]

    def application_data(self, content):
        tid = self.connect_tid(content) if self.redirect else None
        if tid is not None:
            # A Result (TTR set) from the responder's side of the transaction, holding a Redirect:
            # one address with its port, 127.0.0.1.
            tid ^= 0x8000
            pdu = bytes([0x03, 0x00, 0x44, self.redirect >> 8, self.redirect & 0xFF, 127, 0, 0, 1])
            self.say("REDIRECT")
            self.send([self.record(4, bytes([0x16, tid >> 8, tid & 0xFF]) + pdu)])
            return
        self.say("UP %d" % len(content))
        self.gateway.send(content)

    def serve(self):
        self.say("LISTEN")
        while True:
            ready, _, _ = select.select([self.sock, self.gateway], [], [])
            if self.sock in ready:
                data, peer = self.sock.recvfrom(65535)
                try:
                    self.datagram(data, peer)
                except (IndexError, ValueError) as e:
                    self.say("REFUSED %s" % e)
            if self.gateway in ready:
                try:
                    data = self.gateway.recv(65535)
                except OSError:
                    continue
                if self.peer and self.write:
                    self.say("DOWN %d" % len(data))
                    self.send([self.record(4, data)])


def main(argv):
    redirect = warn = None
    for extra in argv[5:]:
        if extra.startswith("redirect="):
            redirect = int(extra[len("redirect="):])
        if extra.startswith("warn="):
            warn = int(extra[len("warn="):])
    Relay(argv[2], int(argv[3]), int(argv[4]), redirect, warn).serve()


if __name__ == "__main__":
    main(sys.argv)
