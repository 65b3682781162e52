#!/usr/bin/env python3
"""The animation server a package download meets, for the player's tests.

usage: origin_server.py PORT PAYLOAD LOG

POST /pkg.zov or /Pkg.zov  the payload from the Range "bytes=N-" onwards, type application/quibrel-zov
POST /redirect.zov        302 to /Pkg.zov (the mixed case must survive the proxy and the player)
POST /flaky.zov           first request: the header for the rest, half of it, then the connection
                          closes; later requests as /pkg.zov
POST /report              stores the request body (the completion notification) as LOG + ".report"
anything else             404
Every request is appended to LOG as "METHOD PATH RANGE BODY".
"""
import http.server
import socketserver
import sys

PORT = int(sys.argv[1])
PAYLOAD = open(sys.argv[2], "rb").read()
LOG = sys.argv[3]
seen = {}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length > 0 else b""
        rng = self.headers.get("Range", "")
        path = self.path.split("://", 1)[-1]
        path = path[path.find("/"):] if "/" in path else "/"
        with open(LOG, "a") as log:
            log.write("%s %s %s %s\n" % (self.command, path, rng, body.decode("latin-1")))
        seen[path] = seen.get(path, 0) + 1
        start = 0
        if rng.startswith("bytes=") and rng.endswith("-"):
            start = int(rng[6:-1])
        if path in ("/pkg.zov", "/Pkg.zov") or (path == "/flaky.zov" and seen[path] > 1):
            self.send_payload(start, len(PAYLOAD) - start)
        elif path == "/flaky.zov":
            self.send_payload(start, (len(PAYLOAD) - start) // 2)
        elif path == "/redirect.zov":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/Pkg.zov" % PORT)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/report":
            with open(LOG + ".report", "wb") as report:
                report.write(body)
            self.send_response(200)
            self.send_header("Content-Length", "2")
            self.end_headers()
            self.wfile.write(b"OK")
        else:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()

    def send_payload(self, start, count):
        self.send_response(200)
        self.send_header("Content-Type", "application/quibrel-zov")
        self.send_header("Content-Length", str(len(PAYLOAD) - start))
        self.end_headers()
        self.wfile.write(PAYLOAD[start:start + count])
        self.wfile.flush()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


Server(("127.0.0.1", PORT), Handler).serve_forever()
