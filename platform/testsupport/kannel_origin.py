#!/usr/bin/env python3
"""The web origin behind the tests' Kannel gateway: files of a folder (with byte ranges), and the
answers a WAP browser must handle: a redirect (one with its Location folded over two lines), a
multipart reply, a cookie, a challenge, a refusal of the request's size (413), an echo of the
request's headers (for a Get or a Post) and of a posted body (or its length and digest).

  kannel_origin.py PORT FOLDER [PORT_FILE]"""
import hashlib
import os
import sys
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = sys.argv[2]
TYPES = {".txt": "text/plain", ".png": "image/png", ".gif": "image/gif", ".wml": "text/vnd.wap.wml; charset=utf-8",
         ".wmlc": "application/vnd.wap.wmlc", ".html": "text/html",
         ".wmpc": "application/vnd.wap.multipart.mixed"}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):
        sys.stderr.write(fmt % args + "\n")

    def answer(self, status, ctype, body, extra=()):
        self.send_response(status)
        if ctype:
            self.send_header("Content-Type", ctype)
        for k, v in extra:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(n)
        if self.path == "/echo":
            self.answer(200, "application/octet-stream", body)
        elif self.path == "/echo.txt":
            # Kannel gives application/octet-stream a code a WAP client does not know; text passes.
            self.answer(200, "text/plain", body)
        elif self.path == "/digest":
            # What arrived, told in a few octets: its length and SHA-1.
            self.answer(200, "text/plain", b"%d %s" % (len(body), hashlib.sha1(body).hexdigest().encode()))
        elif self.path == "/too-large":
            self.answer(413, "text/plain", b"request entity too large\n")
        elif self.path == "/headers":
            # The request's headers as they arrived, as the Get of the same path answers them.
            text = "".join("%s: %s\n" % (k.lower(), v) for k, v in self.headers.items())
            self.answer(200, "text/plain", text.encode())
        else:
            self.answer(404, "text/plain", b"no such page\n")

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        host = self.headers.get("Host", "127.0.0.1")
        if self.path == "/redirect":
            self.answer(302, "text/plain", b"moved\n", [("Location", "http://%s/page.txt" % host)])
            return
        if self.path == "/multipart":
            b = b"--XYZ\r\nContent-Type: text/plain\r\n\r\nfirst part\r\n--XYZ\r\nContent-Type: image/gif\r\n\r\nGIF89a\r\n--XYZ--\r\n"
            self.answer(200, "multipart/mixed; boundary=XYZ", b)
            return
        if self.path == "/cookie":
            self.answer(200, "text/plain", b"cookie set\n", [("Set-Cookie", "sid=42; Path=/"),
                                                           ("Cache-Control", "no-cache")])
            return
        if self.path == "/split-redirect":
            # The Location's value folded onto a second line, as old servers still send it.
            self.answer(302, "text/plain", b"moved\n", [("Location", "http://%s/\r\n page.txt" % host)])
            return
        if self.path == "/too-large":
            self.answer(413, "text/plain", b"request entity too large\n")
            return
        if self.path == "/auth":
            self.answer(401, "text/plain", b"who are you\n", [("WWW-Authenticate", 'Basic realm="phone"')])
            return
        if self.path == "/slow":
            # Counts its callers in the folder (a test waits on the count), then answers late, so
            # that the request is still open at the gateway meanwhile.
            with open(os.path.join(ROOT, "slow.hits"), "a") as f:
                f.write("hit\n")
            time.sleep(3)
            self.answer(200, "text/plain", b"slow page\n")
            return
        if self.path.startswith("/status/"):
            # A chosen status, "/status/NNN[?header=Name:Value&body=text]" (the header and body
            # given, nothing else); each call adds the Encoding-Version it carried to status.hits.
            path, _, query = self.path.partition("?")
            args = urllib.parse.parse_qs(query)
            with open(os.path.join(ROOT, "status.hits"), "a") as f:
                f.write(self.headers.get("Encoding-Version", "-") + "\n")
            extra = [tuple(h.split(":", 1)) for h in args.get("header", [])]
            self.answer(int(path[8:]), None, args.get("body", [""])[0].encode(), extra)
            return
        if self.path == "/headers":
            text = "".join("%s: %s\n" % (k.lower(), v) for k, v in self.headers.items())
            self.answer(200, "text/plain", text.encode())
            return
        name = os.path.normpath(self.path.split("?")[0]).lstrip("/")
        path = os.path.join(ROOT, name)
        if name.startswith("..") or not os.path.isfile(path):
            self.answer(404, "text/plain", b"no such page\n")
            return
        with open(path, "rb") as f:
            data = f.read()
        ctype = TYPES.get(os.path.splitext(path)[1], "application/octet-stream")
        # "?whole" answers every request in full: Kannel drops the Content-Range of a partial
        # answer, which leaves a phone that asked for a range nothing to place it by.
        rng = "" if self.path.endswith("?whole") else self.headers.get("Range", "")
        if rng.replace(" ", "").startswith("bytes="):
            first, _, last = rng.replace(" ", "")[6:].split(",")[0].partition("-")
            try:
                a = int(first) if first else len(data) - int(last)
                z = int(last) if first and last else len(data) - 1
            except ValueError:
                a, z = 1, 0
            if 0 <= a <= z < len(data):
                self.answer(206, ctype, data[a:z + 1],
                            [("Content-Range", "bytes %d-%d/%d" % (a, z, len(data)))])
                return
        self.answer(200, ctype, data)


server = ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler)
if len(sys.argv) > 3:
    # Port 0 lets the system choose: the port taken is named in this file, written whole at once.
    with open(sys.argv[3] + ".part", "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.rename(sys.argv[3] + ".part", sys.argv[3])
server.serve_forever()
