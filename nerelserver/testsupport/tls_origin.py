#!/usr/bin/env python3
"""An https origin for the tests: the files of a folder over TLS, with a self-signed certificate
made for the run (the gateway in front does not check it).

  tls_origin.py FOLDER CERT_DIR PORT

Prints "LISTEN" once it accepts connections on 127.0.0.1:PORT."""
import os
import ssl
import subprocess
import sys
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer

folder, certs, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
os.makedirs(certs, exist_ok=True)
key, crt = os.path.join(certs, "origin.key"), os.path.join(certs, "origin.crt")
subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                "/CN=127.0.0.1", "-keyout", key, "-out", crt], check=True, capture_output=True)


class Handler(SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=folder, **kwargs)

    def log_message(self, fmt, *args):
        sys.stderr.write(fmt % args + "\n")


server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(crt, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("LISTEN", flush=True)
server.serve_forever()
