#!/usr/bin/env python3
"""A client of the launcher's profile socket, as the browser is: lists, reads, writes, renames,
deletes profiles and sets the default one, and checks the device-management tree file after each
step, above all that a refused or failed request leaves it byte for byte as it was.

Usage: profile_client.py SOCKET TREE_FILE"""
import socket
import struct
import sys

SOCK, TREE = sys.argv[1], sys.argv[2]
CONF = "./DevDetail/Ext/Conf/Tamsa"


class Client:
    def __init__(self):
        self.s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.s.settimeout(60)
        self.s.connect(SOCK)
        self.tag = 0

    def recv_exact(self, n):
        out = b""
        while len(out) < n:
            chunk = self.s.recv(n - len(out))
            if not chunk:
                raise EOFError("connection closed")
            out += chunk
        return out

    def raw(self, payload):
        self.tag += 1
        self.s.sendall(struct.pack("<II", len(payload), self.tag) + payload)
        length, tag = struct.unpack("<II", self.recv_exact(8))
        assert tag == self.tag, (tag, self.tag)
        return self.recv_exact(length)

    def req(self, mtype, data=b""):
        return self.raw(struct.pack("<I", mtype) + data)


def code(reply):
    return struct.unpack_from("<I", reply)[0]


def only_code(reply):
    assert len(reply) == 4, reply
    return code(reply)


def profile_bytes(name, home=b"http://home/", op=0, user=0, proxy=0, links=(b"wap",)):
    out = name + b"\0" + (b"\x01\0" if home is None else home + b"\0")
    out += struct.pack("<BBI", op, user, proxy) + struct.pack("<I", len(links))
    out += b"".join(l + b"\0" for l in links) + struct.pack("<I", 0)
    return out


def parse_profile(reply):
    assert code(reply) == 0, reply
    at = 4

    def text():
        nonlocal at
        end = reply.index(b"\0", at)
        t = reply[at:end]
        at = end + 1
        return t

    p = {"name": text()}
    if reply[at:at + 1] == b"\x01":
        at += 1
        text()
        p["home"] = None
    else:
        p["home"] = text()
    p["op"], p["user"], p["proxy"] = struct.unpack_from("<BBI", reply, at)
    at += 6
    (n,) = struct.unpack_from("<I", reply, at)
    at += 4
    p["links"] = [text() for _ in range(n)]
    (n,) = struct.unpack_from("<I", reply, at)
    at += 4
    gws = []
    for _ in range(n):
        addr = text()
        (port,) = struct.unpack_from("<H", reply, at)
        at += 2
        gws.append((addr, port))
    p["gateways"] = gws
    return p


def names(reply):
    assert code(reply) == 0, reply
    (n,) = struct.unpack_from("<I", reply, 4)
    parts = reply[8:].split(b"\0")
    assert parts[-1] == b"" and len(parts) == n + 1, reply
    return sorted(parts[:-1])


def tree():
    # The tree's lines as a set: the store may write them in another order.
    try:
        with open(TREE, "rb") as f:
            return frozenset(f.read().split(b"\n")) - {b""}
    except FileNotFoundError:
        return frozenset()


def unchanged(step, reply_code, expected_code):
    before = tree()
    got = reply_code()
    assert got == expected_code, (step, got, expected_code)
    assert tree() == before, step


def main():
    c = Client()
    # Nothing stored yet: no profiles node, no default.
    assert only_code(c.req(1)) == 2
    assert only_code(c.req(6)) == 3
    # Socket-level refusals.
    assert only_code(c.req(50)) == 127
    assert only_code(c.raw(b"\x01\x00")) == 127

    slashed = b"home/page\t"
    assert only_code(c.req(3, struct.pack("<I", 0) + profile_bytes(slashed, proxy=2))) == 0
    t = b"\n".join(sorted(tree())).decode()
    assert "I\t" + CONF + "/Profiles/home%2Fpage%09\n" in t, t
    for leaf in ("HomePage", "OperatorLocked", "UserLocked", "ConnectionProfile", "CookieProxy"):
        assert CONF + "/Profiles/home%2Fpage%09/" + leaf + "\t" in t, (leaf, t)
    assert names(c.req(1)) == [slashed]

    p = parse_profile(c.req(2, slashed + b"\0"))
    assert p == {"name": slashed, "home": b"http://home/", "op": 0, "user": 0, "proxy": 2,
                 "links": [b"wap"], "gateways": [(b"10.1.2.3", 9201)]}, p

    # Writing onto an existing name without overwrite: 1, nothing changed; with it: new values.
    unchanged("write existing", lambda: only_code(c.req(3, struct.pack("<I", 0) + profile_bytes(slashed, b"x"))), 1)
    assert only_code(c.req(3, struct.pack("<I", 1) + profile_bytes(slashed, b"http://new/", user=1, proxy=5,
                                                                    links=(b"nogw",)))) == 0
    p = parse_profile(c.req(2, slashed + b"\0"))
    assert (p["home"], p["user"], p["proxy"], p["links"], p["gateways"]) == (b"http://new/", 1, 0, [b"nogw"], []), p

    # Default profile.
    unchanged("default of a missing profile", lambda: only_code(c.req(7, b"nope\0")), 2)
    assert only_code(c.req(7, slashed + b"\0")) == 0
    assert c.req(6) == struct.pack("<I", 0) + slashed + b"\0"

    # Rename onto an existing name: 1 and nothing changed; then the default follows a rename.
    assert only_code(c.req(3, struct.pack("<I", 0) + profile_bytes(b"other", None))) == 0
    assert parse_profile(c.req(2, b"other\0"))["home"] is None
    unchanged("rename onto existing", lambda: only_code(c.req(5, slashed + b"\0other\0")), 1)
    unchanged("rename of a missing profile", lambda: only_code(c.req(5, b"ghost\0fresh\0")), 2)
    assert only_code(c.req(5, slashed + b"\0renamed\0")) == 0
    assert names(c.req(1)) == [b"other", b"renamed"]
    assert c.req(6) == struct.pack("<I", 0) + b"renamed\0"

    # A write that fails half-way (a leaf name taken by an interior node) is rolled back whole.
    with open(TREE, "ab") as f:
        f.write(("I\t%s/Profiles/broken\nL\t%s/Profiles/broken/HomePage\tSold\n"
                 "I\t%s/Profiles/broken/UserLocked\n" % (CONF, CONF, CONF)).encode())
    unchanged("failed write", lambda: only_code(c.req(3, struct.pack("<I", 1) + profile_bytes(b"broken", b"new"))), 127)

    # Deleting another profile leaves the default; deleting the default empties it.
    unchanged("delete missing", lambda: only_code(c.req(4, b"ghost\0")), 2)
    assert only_code(c.req(4, b"other\0")) == 0
    assert c.req(6) == struct.pack("<I", 0) + b"renamed\0"
    assert only_code(c.req(4, b"renamed\0")) == 0
    assert c.req(6) == struct.pack("<I", 0) + b"\0"

    # Hostile requests: names without their NUL, cut-short profiles, huge counts.
    for step, mtype, data, expected in [
        ("read without NUL", 2, b"broken", 2),
        ("rename without second name", 5, b"broken\0fresh", 2),
        ("write cut short", 3, struct.pack("<I", 1) + profile_bytes(b"cut")[:-3], 5),
        ("write with huge count", 3, struct.pack("<I", 1) + b"big\0\0" + struct.pack("<BBII", 0, 0, 0, 0xFFFFFFFF), 5),
        ("write without flag", 3, b"\1", 5),
    ]:
        unchanged(step, lambda: only_code(c.req(mtype, data)), expected)
    print("profile client: all checks passed")


if __name__ == "__main__":
    main()
