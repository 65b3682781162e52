#!/usr/bin/env python3
"""A secure WAP gateway for the tests: the transport tests' WTLS server (wtls_server.py) in front
of a plain connection-oriented gateway. What the client sends over WTLS goes out in clear to the
gateway, one datagram per record, and each datagram the gateway answers goes back as one record.

  wtls_relay.py WTLS_SERVER_PY CERT_DIR LISTEN_PORT GATEWAY_PORT [redirect=PORT] [warn=DESC]
                [alert=LEVEL.DESC[.COUNT]]

CERT_DIR holds what "wtls_server.py certs" writes. Prints "LISTEN" once both sockets are open, then
"UP <bytes>" and "DOWN <bytes>" for the traffic it relays. With redirect=PORT it answers every WSP
Connect itself with a Redirect to 127.0.0.1:PORT (printing "REDIRECT") instead of passing it on.
With warn=DESC it answers each ClientHello first with a warning alert of that
description (printing "WARNED"). With alert=LEVEL.DESC it answers the first COUNT ClientHellos (1 if
not given) with an alert of that level and description instead of a ServerHello, printing
"ALERTED DESC kx=<key exchanges offered>". Each ClientHello's cipher suites are printed as "SUITES bulk.mac,..."
(before ALERTED, after the lines of a hello that is served). A ClientHello that offers no key exchange with a server
certificate is served with the anonymous Diffie-Hellman exchange.
"""
import os
import select
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(sys.argv[1])))
import wtls_server  # noqa: E402


class Relay(wtls_server.Server):
    def __init__(self, folder, listen, gateway, redirect=None, warn=None, alert=None):
        super().__init__(folder, 15, 0, None)
        self.redirect = redirect
        self.warn = warn
        self.alert, self.alerts_left = None, 0
        if alert:
            parts = [int(x) for x in alert.split(".")]
            self.alert = (parts[0], parts[1])
            self.alerts_left = parts[2] if len(parts) > 2 else 1
        self.sock.close()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", listen))
        self.gateway = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.gateway.connect(("127.0.0.1", gateway))

    @staticmethod
    def offered(body):
        """The key exchanges and the (bulk, MAC) cipher suites a ClientHello body offers, in order."""
        p = 17
        p += 1 + body[p]
        end = p + 2 + int.from_bytes(body[p:p + 2], "big")
        keys, q = [], p + 2
        while q < end:
            keys.append(body[q])
            idtype = body[q + 2]
            q += 3
            if idtype == 2:
                q += 1 + body[q]
        p = end
        p += 2 + int.from_bytes(body[p:p + 2], "big")
        suites = [(body[p + 1 + i], body[p + 2 + i]) for i in range(0, body[p], 2)]
        return keys, suites

    def client_hello(self, body):
        keys, suites = self.offered(body)
        offer = "SUITES %s" % ",".join("%d.%d" % s for s in suites)
        if self.alert and self.alerts_left > 0:
            self.say(offer)
            self.alerts_left -= 1
            level, desc = self.alert
            # In clear, answering the ClientHello record (its checksum), as the client checks.
            self.send([self.record(2, bytes([level, desc]) + self.last_in, protect=False)])
            self.say("ALERTED %d kx=%s" % (desc, ",".join(map(str, keys))))
            return
        self.anon = None if any(k in wtls_server.KX_MODULUS for k in keys) else "dh"
        super().client_hello(body)
        self.say(offer)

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
    redirect = warn = alert = None
    for extra in argv[5:]:
        if extra.startswith("alert="):
            alert = extra[len("alert="):]
        if extra.startswith("redirect="):
            redirect = int(extra[len("redirect="):])
        if extra.startswith("warn="):
            warn = int(extra[len("warn="):])
    Relay(argv[2], int(argv[3]), int(argv[4]), redirect, warn, alert).serve()


if __name__ == "__main__":
    main(sys.argv)
