#!/usr/bin/env python3
"""A secure WAP gateway for the tests: the transport tests' WTLS server (wtls_server.py) in front
of a plain connection-oriented gateway. What the client sends over WTLS goes out in clear to the
gateway, one datagram per record, and each datagram the gateway answers goes back as one record.

  wtls_relay.py WTLS_SERVER_PY CERT_DIR LISTEN_PORT GATEWAY_PORT

CERT_DIR holds what "wtls_server.py certs" writes. Prints "LISTEN" once both sockets are open, then
"UP <bytes>" and "DOWN <bytes>" for the traffic it relays.
"""
import os
import select
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(sys.argv[1])))
import wtls_server  # noqa: E402


class Relay(wtls_server.Server):
    def __init__(self, folder, listen, gateway):
        super().__init__(folder, 15, 0, None)
        self.sock.close()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", listen))
        self.gateway = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.gateway.connect(("127.0.0.1", gateway))

    def application_data(self, content):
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
    Relay(argv[2], int(argv[3]), int(argv[4])).serve()


if __name__ == "__main__":
    main(sys.argv)
