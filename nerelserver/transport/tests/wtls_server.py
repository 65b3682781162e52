#!/usr/bin/env python3
"""A WTLS server for the tests, written from the WTLS rules (records with explicit sequence numbers,
the handshake, the P_hash PRF, key blocks, RSA key exchange, WTLS certificates), with RSA, 3DES,
SHA-1, MD5 and HMAC from the 'cryptography' module and RC5 from wtls_ciphers.py. It is independent
of the stack's own code.

  wtls_server.py certs DIR [--expired] [--name NAME]
      writes DIR/root.crt (the trusted root, a WTLS certificate), DIR/other.crt (an unrelated root),
      DIR/server.der (the server's RSA key) and DIR/chain.bin (the Certificate list: server
      certificate, then an intermediate CA). --expired: the server certificate expired a day ago.
      --name: the server certificate's name (its subject's first field; "wap.example.com" if not given).
  wtls_server.py serve DIR [--make [--expired]] [--refresh N] [--drop-hellos N] [--slow-hello SECONDS]
                          [--anon dh|baddh] [--certreq none|named|badid] [--bulk CODES] [--warn DESC]
                          [--critical DESC]
      serves on 127.0.0.1 and prints "LISTEN", then "PORT data control"; then one event a line:
      HELLO sid=<hex> kx=<list> [id=<client identity>], FULL ok|bad, RESUMED ok|bad, DATA <hex>, ALERT <level> <desc>, REFUSED <why>.
      Application data is answered with "echo:" and the data. Datagrams to the control port:
      --anon: the server takes the anonymous Diffie-Hellman exchange (baddh: with the generator 1).
      --warn: each ClientHello is answered first with a warning alert of that description (printing
      "WARNED").
      --critical: each ClientHello is answered with a critical alert of that description alone
      (printing "REFUSED critical").
      --bulk: the bulk cipher codes the server takes, comma-separated (all it knows if not given);
      the suite chosen is printed as "SUITE <bulk> <mac>".
      --make: writes the certificates as "certs" does first (one interpreter start less).
      --drop-hellos: the first N ClientHellos go unanswered.
      --slow-hello: the first ClientHello is answered only after SECONDS, as by a server (or to a
      client) slower than the client's retransmission.
      A ClientHello sent again, the same to the byte, gets the answer the first one got (printing
      "HELLO AGAIN"): the handshake under way goes on.
      --certreq none|named|badid: the server asks for a client certificate (a CertificateRequest
      before ServerHelloDone) with no authority, one named authority, or one whose identifier has
      an unknown type; the client's Certificate is printed as "CLIENTCERT <hex body>".
      "garble" sends an application record with one bit flipped; "replay" sends the last
      application record again; "swap" sends two application records, the second one first;
      "alert LEVEL DESC [plain] [forged]" sends an alert to the client (forged: a checksum of
      no record the client sent), "hello" a HelloRequest.
"""
import os
import select
import socket
import struct
import sys
import time

from cryptography.hazmat.primitives import hashes, hmac, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa

from wtls_ciphers import KEYS, crypt, final_key_iv

MACS = {0: (0, 0), 1: (20, 5), 2: (20, 10), 3: (20, 20), 5: (16, 5), 6: (16, 10), 7: (16, 16)}
KX_MODULUS = {8: 128, 9: 64, 10: 96}
# A public 512-bit group for the anonymous Diffie-Hellman exchange (DH_ANON_512).
DH_P = int("faf30c63d171e54a8131cd331d7c8d6c8aed41b0354e1a29d8dad03e2e67ff8e"
           "00053a07fd28a1ee6af199fd70330ea8c4c602b86edfbf47fd1d7bfb6456bd57", 16)
DH_G = int("e7734ebbcf50893c760181b2aa2db0acf2d5b6e775ee88bafc7aa5a6bb20a64e"
           "b9f54301141f90291b7b37513539450481c9f9cb2ba3e67b4580e2153fd22b80", 16)


# ---- certificates ----

def text_id(name):
    b = name.encode()
    return bytes([1]) + struct.pack(">HB", 106, len(b)) + b


def rsa_sign_raw(key, tbs):
    """PKCS #1 v1.5 block type 1 holding the bare SHA-1 of the signed bytes, raised to d."""
    d = hashes.Hash(hashes.SHA1())
    d.update(tbs)
    digest = d.finalize()
    nums = key.private_numbers()
    k = (nums.public_numbers.n.bit_length() + 7) // 8
    block = b"\x00\x01" + b"\xff" * (k - 3 - len(digest)) + b"\x00" + digest
    sig = pow(int.from_bytes(block, "big"), nums.d, nums.public_numbers.n)
    return sig.to_bytes(k, "big")


def wtls_cert(issuer, subject, key, signer, not_before, not_after):
    pub = key.public_key().public_numbers()
    e = pub.e.to_bytes((pub.e.bit_length() + 7) // 8, "big")
    n = pub.n.to_bytes((pub.n.bit_length() + 7) // 8, "big")
    tbs = (bytes([1, 2]) + text_id(issuer) + struct.pack(">II", not_before, not_after) + text_id(subject) +
           bytes([2, 0]) + struct.pack(">H", len(e)) + e + struct.pack(">H", len(n)) + n)
    sig = rsa_sign_raw(signer, tbs)
    return tbs + struct.pack(">H", len(sig)) + sig


def make_certs(out, expired, name="wap.example.com"):
    os.makedirs(out, exist_ok=True)
    now = int(time.time())
    gen = lambda: rsa.generate_private_key(public_exponent=65537, key_size=1024)
    root_key, inter_key, server_key, other_key = gen(), gen(), gen(), gen()
    root_name = "WTLS Test Root CA"
    inter_subject = "Test Intermediate;Example;FI;CAsubjct"
    inter_issued = inter_subject[:-8] + "T=ca"  # how certificates the intermediate signs name it
    root = wtls_cert(root_name, root_name, root_key, root_key, now - 86400, now + 86400 * 365)
    other = wtls_cert("Other Root", "Other Root", other_key, other_key, now - 86400, now + 86400 * 365)
    inter = wtls_cert(root_name, inter_subject, inter_key, root_key, now - 86400, now + 86400 * 365)
    until = now - 86400 if expired else now + 86400 * 30
    server = wtls_cert(inter_issued, name + ";Example Ltd;FI;Gateway", server_key, inter_key,
                       now - 86400 * 60, until)
    with open(os.path.join(out, "root.crt"), "wb") as f:
        f.write(root)
    with open(os.path.join(out, "other.crt"), "wb") as f:
        f.write(other)
    with open(os.path.join(out, "chain.bin"), "wb") as f:
        f.write(b"\x01" + server + b"\x01" + inter)
    with open(os.path.join(out, "server.der"), "wb") as f:
        f.write(server_key.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                                         serialization.NoEncryption()))


# ---- keys and records ----

def hm(h, key, data):
    m = hmac.HMAC(key, h())
    m.update(data)
    return m.finalize()


def prf(h, secret, label, seed, n):
    ls = label + seed
    a = hm(h, secret, ls)
    out = b""
    while len(out) < n:
        out += hm(h, secret, a + ls)
        a = hm(h, secret, a)
    return out[:n]


def hash_of(mac):
    return hashes.SHA1 if mac <= 4 else hashes.MD5


def digest(mac, data):
    d = hashes.Hash(hash_of(mac)())
    d.update(data)
    return d.finalize()


def checksum(rec):
    s = bytearray(4)
    for i, b in enumerate(rec):
        s[i % 4] ^= b
    return bytes(s)


class Epoch:
    """Keys of one direction of one cipher-spec epoch."""

    def __init__(self, master, cr, sr, bulk, mac, label, exp):
        self.master, self.cr, self.sr, self.bulk, self.mac, self.label, self.exp = master, cr, sr, bulk, mac, label, exp

    def keys(self, seq):
        h = hash_of(self.mac)
        secret, size = MACS[self.mac]
        ivs = 8 if self.bulk else 0
        point = (seq >> self.exp) << self.exp
        block = prf(h, self.master, self.label, point.to_bytes(2, "big") + self.sr + self.cr,
                    secret + KEYS[self.bulk] + ivs)
        mk, key, iv = block[:secret], block[secret:secret + KEYS[self.bulk]], block[secret + KEYS[self.bulk]:]
        key, iv = final_key_iv(prf, h, self.bulk, key, iv, point, self.cr, self.sr, self.label.split(b" ")[0])
        iv = bytearray(iv)
        for i in range(0, len(iv), 2):
            iv[i] ^= seq >> 8
            iv[i + 1] ^= seq & 0xFF
        return h, mk, size, key, bytes(iv)

    def seal(self, seq, tbyte, content):
        h, mk, size, key, iv = self.keys(seq)
        frag = content
        if size:
            frag += hm(h, mk, seq.to_bytes(2, "big") + bytes([tbyte]) + len(content).to_bytes(2, "big") + content)[:size]
        if self.bulk:
            pad = (8 - (len(frag) + 1) % 8) % 8
            frag += bytes([pad]) * (pad + 1)
            frag = crypt(self.bulk, key, iv, frag, True)
        return frag

    def open(self, seq, tbyte, frag):
        h, mk, size, key, iv = self.keys(seq)
        if self.bulk:
            if not frag or len(frag) % 8:
                return None
            frag = crypt(self.bulk, key, iv, frag, False)
            pad = frag[-1]
            if pad + 1 + size > len(frag) or frag[len(frag) - pad - 1:] != bytes([pad]) * (pad + 1):
                return None
            frag = frag[:len(frag) - pad - 1]
        content, got = frag[:len(frag) - size], frag[len(frag) - size:]
        if size and hm(h, mk, seq.to_bytes(2, "big") + bytes([tbyte]) + len(content).to_bytes(2, "big") +
                       content)[:size] != got:
            return None
        return content


def split_records(data):
    pos, out = 0, []
    while pos < len(data):
        start, tbyte = pos, data[pos]
        seq = int.from_bytes(data[pos + 1:pos + 3], "big")
        pos += 3
        if tbyte & 0x80:
            n = int.from_bytes(data[pos:pos + 2], "big")
            pos += 2
        else:
            n = len(data) - pos
        frag = data[pos:pos + n]
        pos += n
        out.append((tbyte, seq, frag, data[start:pos]))
        if not tbyte & 0x80:
            break
    return out


def hs(mtype, body):
    return bytes([mtype]) + struct.pack(">H", len(body)) + body


# ---- the server ----

class Server:
    def __init__(self, folder, refresh, drop_hellos, anon):
        self.anon = anon
        self.certreq = None
        self.warn = None
        self.critical = None
        self.bulks = list(KEYS)
        self.key = serialization.load_der_private_key(open(os.path.join(folder, "server.der"), "rb").read(), None)
        self.chain = open(os.path.join(folder, "chain.bin"), "rb").read()
        self.refresh = refresh
        self.drop_hellos = drop_hellos
        self.slow_hello = 0
        self.hello_in = None   # the ClientHello the handshake under way answers
        self.answer = None     # the datagram that answered it
        self.last_sent = None
        self.last_app = None
        self.sessions = {}
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.ctl = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.ctl.bind(("127.0.0.1", 0))
        self.peer = None
        self.reset()

    def reset(self):
        self.wseq = 0
        self.write = None   # server -> client epoch once switched
        self.read = None    # client -> server epoch once switched
        self.pending = None
        self.transcript = b""
        self.last = b"\0\0\0\0"
        self.resumed = False

    def say(self, line):
        print(line, flush=True)

    def record(self, ctype, content, protect=True):
        tbyte = ctype | 0x40 | 0x80
        if protect and self.write:
            tbyte |= 0x20
            content = self.write.seal(self.wseq, tbyte, content)
        rec = bytes([tbyte]) + self.wseq.to_bytes(2, "big") + len(content).to_bytes(2, "big") + content
        self.wseq += 1
        return rec

    def send(self, recs):
        self.last_sent = b"".join(recs)
        self.sock.sendto(self.last_sent, self.peer)

    def switch_write(self):
        self.write = Epoch(self.master, self.cr, self.sr, self.bulk, self.mac, b"server expansion", self.refresh)
        self.wseq = 0

    def client_hello(self, body):
        if self.critical is not None:
            # The handshake is refused outright: a critical alert answering the ClientHello.
            self.send([self.record(2, bytes([2, self.critical]) + self.last_in, protect=False)])
            self.say("REFUSED critical")
            return
        if self.warn is not None:
            # In clear, answering the ClientHello record (its checksum), as the client checks.
            self.send([self.record(2, bytes([1, self.warn]) + self.last_in, protect=False)])
            self.say("WARNED")
        p = 0
        p += 1
        self.cr = body[p:p + 16]
        p += 16
        n = body[p]
        sid = body[p + 1:p + 1 + n]
        p += 1 + n
        klen = int.from_bytes(body[p:p + 2], "big")
        keys, ident, q = [], b"", p + 2
        while q < p + 2 + klen:
            suite, _param, idtype = body[q], body[q + 1], body[q + 2]
            q += 3
            if idtype == 2:
                ident = body[q + 1:q + 1 + body[q]]
                q += 1 + body[q]
            keys.append(suite)
        p += 2 + klen
        tlen = int.from_bytes(body[p:p + 2], "big")
        p += 2 + tlen
        slen = body[p]
        suites = [(body[p + 1 + i], body[p + 2 + i]) for i in range(0, slen, 2)]
        self.say("HELLO sid=%s kx=%s%s" % (sid.hex(), ",".join(map(str, keys)),
                                           " id=" + ident.decode() if ident else ""))
        self.sr = struct.pack(">I", int(time.time())) + os.urandom(12)
        if sid and sid in self.sessions:
            self.master, self.bulk, self.mac, kx = self.sessions[sid]
            self.resumed = True
            sh = hs(2, bytes([1]) + self.sr + bytes([len(sid)]) + sid + bytes([1, self.bulk, self.mac, 0, 2, self.refresh]))
            self.transcript += sh
            recs = [self.record(3, sh)]
            recs.append(self.record(1, b"\x01"))
            self.switch_write()
            fin = prf(hash_of(self.mac), self.master, b"server finished", digest(self.mac, self.transcript), 12)
            self.transcript += hs(20, fin)
            recs.append(self.record(3, hs(20, fin)))
            self.send(recs)
            return
        nbytes = (self.key.key_size + 7) // 8
        if self.anon:
            kid = next((i + 1 for i, k in enumerate(keys) if k == 3), 0)
        else:
            kid = next((i + 1 for i, k in enumerate(keys) if KX_MODULUS.get(k) == nbytes), 0)
        choice = next(((b, m) for b, m in suites if b in self.bulks and m in MACS), None)
        if not kid or not choice:
            self.say("REFUSED no common suite")
            return
        self.kx = keys[kid - 1]
        self.bulk, self.mac = choice
        self.say("SUITE %d %d" % choice)
        self.sid = os.urandom(8)
        sh = hs(2, bytes([1]) + self.sr + bytes([len(self.sid)]) + self.sid +
                bytes([kid, self.bulk, self.mac, 0, 2, self.refresh]))
        if self.anon:
            self.dh_x = int.from_bytes(os.urandom(20), "big")
            g = 1 if self.anon == "baddh" else DH_G
            params = bytes([20]) + struct.pack(">H", 64) + DH_P.to_bytes(64, "big") + struct.pack(">H", 64) + \
                g.to_bytes(64, "big")
            y = pow(g, self.dh_x, DH_P).to_bytes(64, "big")
            middle = hs(12, bytes([255]) + struct.pack(">H", len(params)) + params + struct.pack(">H", 64) + y)
        else:
            middle = hs(11, struct.pack(">H", len(self.chain)) + self.chain)
        flight = [sh, middle]
        if self.certreq:
            authorities = {"none": b"",
                           "named": bytes([8, 0, 1, 0, 4, 7]) + b"Root CA",
                           "badid": bytes([8, 0, 3, 1, 0x41])}[self.certreq]
            flight.append(hs(13, struct.pack(">H", len(authorities)) + authorities))
        flight.append(hs(14, b""))
        self.transcript += b"".join(flight)
        self.send([self.record(3, m) for m in flight])

    def key_exchange(self, body):
        n = int.from_bytes(body[:2], "big")
        if self.anon:
            z = pow(int.from_bytes(body[2:2 + n], "big"), self.dh_x, DH_P).to_bytes(64, "big")
            self.master = prf(hash_of(self.mac), z, b"master secret", self.cr + self.sr, 20)
            return
        try:
            secret = self.key.decrypt(body[2:2 + n], padding.PKCS1v15())
        except ValueError:
            self.say("REFUSED bad key exchange")
            return
        pub = self.key.public_key().public_numbers()
        e = pub.e.to_bytes((pub.e.bit_length() + 7) // 8, "big")
        nn = pub.n.to_bytes((pub.n.bit_length() + 7) // 8, "big")
        pre = secret + struct.pack(">H", len(e)) + e + struct.pack(">H", len(nn)) + nn
        self.master = prf(hash_of(self.mac), pre, b"master secret", self.cr + self.sr, 20)

    def finished(self, body):
        expect = prf(hash_of(self.mac), self.master, b"client finished", digest(self.mac, self.transcript), 12)
        ok = expect == body
        self.transcript += hs(20, body)
        if self.resumed:
            self.say("RESUMED " + ("ok" if ok else "bad"))
            return
        self.say("FULL " + ("ok" if ok else "bad"))
        if not ok:
            return
        self.sessions[self.sid] = (self.master, self.bulk, self.mac, self.kx)
        recs = [self.record(1, b"\x01")]
        self.switch_write()
        fin = prf(hash_of(self.mac), self.master, b"server finished", digest(self.mac, self.transcript), 12)
        recs.append(self.record(3, hs(20, fin)))
        self.send(recs)

    def datagram(self, data, peer):
        if self.peer != peer:
            self.peer = peer
        for tbyte, seq, frag, raw in split_records(data):
            ctype = tbyte & 0x0F
            if ctype != 2:
                self.last = self.last_in = checksum(raw)
            content = frag
            if tbyte & 0x20:
                if not self.read:
                    self.say("REFUSED protected record without keys")
                    return
                content = self.read.open(seq, tbyte, frag)
                if content is None:
                    self.say("REFUSED bad record")
                    return
            if ctype == 1:
                self.read = Epoch(self.master, self.cr, self.sr, self.bulk, self.mac, b"client expansion", self.refresh)
            elif ctype == 2:
                self.say("ALERT %d %d" % (content[0], content[1]))
            elif ctype == 3:
                mtype, body = content[0], content[3:]
                if mtype == 1:
                    if self.drop_hellos > 0:
                        self.drop_hellos -= 1
                        self.say("DROPPED hello")
                        return
                    if not tbyte & 0x20 and content == self.hello_in and self.answer:
                        # The client's retransmission crossed the answer, which it takes: a new
                        # handshake here would give this side another random and session than the
                        # client goes on with, and the two would never agree on the keys.
                        self.say("HELLO AGAIN")
                        self.sock.sendto(self.answer, self.peer)
                        return
                    if self.slow_hello:
                        time.sleep(self.slow_hello)
                        self.slow_hello = 0
                    if self.write is None or not tbyte & 0x20:
                        self.reset()
                    else:
                        # A renegotiation: it runs under the current keys until each side's
                        # change_cipher_spec.
                        self.say("RENEGOTIATE")
                        self.resumed = False
                    self.transcript = content
                    self.last_sent = None
                    self.client_hello(body)
                    self.hello_in, self.answer = content, self.last_sent
                    return
                if mtype == 11:
                    self.transcript += content
                    self.say("CLIENTCERT " + body.hex())
                if mtype == 16:
                    self.transcript += content
                    self.key_exchange(body)
                elif mtype == 20:
                    self.finished(body)
            elif ctype == 4:
                self.application_data(content)

    def application_data(self, content):
        self.say("DATA " + content.hex())
        self.last_app = self.record(4, b"echo:" + content)
        self.send([self.last_app])

    def control(self, line):
        words = line.split()
        if words[0] == "alert" and self.peer:
            forged = "forged" in words[3:]
            body = bytes([int(words[1]), int(words[2])]) + (b"\xde\xad\xbe\xef" if forged else self.last)
            self.send([self.record(2, body, protect="plain" not in words[3:])])
        elif words[0] == "garble" and self.peer:
            rec = bytearray(self.record(4, b"tampered data"))
            rec[-1] ^= 1
            self.send([bytes(rec)])
        elif words[0] == "replay" and self.last_app:
            self.send([self.last_app])
        elif words[0] == "swap" and self.peer:
            first, second = self.record(4, b"first"), self.record(4, b"second")
            self.send([second])
            self.send([first])
        elif words[0] == "hello" and self.peer:
            self.send([self.record(3, hs(0, b""), protect=False)])

    def serve(self):
        self.say("LISTEN")
        self.say("PORT %d %d" % (self.sock.getsockname()[1], self.ctl.getsockname()[1]))
        while True:
            ready, _, _ = select.select([self.sock, self.ctl], [], [])
            if self.sock in ready:
                data, peer = self.sock.recvfrom(65535)
                try:
                    self.datagram(data, peer)
                except (IndexError, ValueError) as e:
                    self.say("REFUSED %s" % e)
            if self.ctl in ready:
                self.control(self.ctl.recv(1000).decode())


def main(argv):
    if argv[1] == "certs":
        name = argv[argv.index("--name") + 1] if "--name" in argv else "wap.example.com"
        make_certs(argv[2], "--expired" in argv, name)
        return
    if "--make" in argv:
        make_certs(argv[2], "--expired" in argv)
    refresh = int(argv[argv.index("--refresh") + 1]) if "--refresh" in argv else 15
    anon = argv[argv.index("--anon") + 1] if "--anon" in argv else None
    drops = int(argv[argv.index("--drop-hellos") + 1]) if "--drop-hellos" in argv else 0
    server = Server(argv[2], refresh, drops, anon)
    server.slow_hello = float(argv[argv.index("--slow-hello") + 1]) if "--slow-hello" in argv else 0
    server.certreq = argv[argv.index("--certreq") + 1] if "--certreq" in argv else None
    server.warn = int(argv[argv.index("--warn") + 1]) if "--warn" in argv else None
    server.critical = int(argv[argv.index("--critical") + 1]) if "--critical" in argv else None
    if "--bulk" in argv:
        server.bulks = [int(b) for b in argv[argv.index("--bulk") + 1].split(",")]
    server.serve()


if __name__ == "__main__":
    main(sys.argv)
