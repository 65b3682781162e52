#!/usr/bin/env python3
"""Describes messages the way Python's email package (compat32 policy) reads them, one JSON line
per file: decoded Subject and From, and for every leaf part its content type, charset, transfer
encoding, file name and the SHA-1 of its decoded body. Text bodies are hashed with CR LF turned
into LF and trailing line breaks removed (the mail client trims them); other bodies exactly. A
message/rfc822 leaf is hashed as "subject:" and its decoded subject.
Usage: mimetable.py FILE..."""
import hashlib
import json
import sys
from email import message_from_bytes, policy
from email.header import decode_header, make_header


def decoded(value):
    if value is None:
        return ""
    return " ".join(str(make_header(decode_header(str(value)))).split())


def leaves(m, out):
    if m.get_content_maintype() == "multipart" and m.is_multipart():
        for p in m.get_payload():
            leaves(p, out)
        return
    ctype = m.get_content_type()
    if ctype == "message/rfc822" and isinstance(m.get_payload(), list):
        data = ("subject:" + decoded(m.get_payload()[0]["Subject"])).encode()
    else:
        data = m.get_payload(decode=True) or b""
        if m.get_content_maintype() == "text" or ctype.startswith("multipart/"):
            data = data.replace(b"\r\n", b"\n").rstrip(b"\r\n")
    out.append({
        "type": ctype,
        "charset": m.get_content_charset() or "",
        "cte": str(m.get("Content-Transfer-Encoding", "")).strip().lower(),
        "filename": decoded(m.get_filename()),
        "sha1": hashlib.sha1(data).hexdigest(),
    })


for path in sys.argv[1:]:
    with open(path, "rb") as f:
        m = message_from_bytes(f.read(), policy=policy.compat32)
    parts = []
    leaves(m, parts)
    print(json.dumps({"subject": decoded(m["Subject"]), "from": decoded(m["From"]), "parts": parts}))
