#!/usr/bin/env python3
"""Makes test messages with Python's email package and describes messages the way the tests
compare them: decoded subject and sender, top-level type, and every leaf part's type, file name
and decoded bytes (hex). Usage: mimefixtures.py make DIR | mimefixtures.py describe FILE..."""
import json
import os
import random
import sys
from email import message_from_bytes, policy
from email.header import Header, decode_header, make_header
from email.mime.application import MIMEApplication
from email.mime.image import MIMEImage
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.charset import Charset, QP, BASE64


def text_part(body, subtype="plain", charset="utf-8", cte=None):
    part = MIMEText(body, subtype, charset)
    if cte:
        del part["Content-Transfer-Encoding"]
        cs = Charset(charset)
        if cte == "quoted-printable":
            cs.body_encoding = QP
        elif cte == "base64":
            cs.body_encoding = BASE64
        else:
            cs.body_encoding = None
        part = MIMEText(body, subtype, cs)
    return part


def attach(data, maintype, subtype, name):
    if maintype == "image":
        part = MIMEImage(data, subtype)
    else:
        part = MIMEApplication(data, subtype)
    part.add_header("Content-Disposition", "attachment", filename=name)
    return part


def headers(msg, subject, charset):
    msg["From"] = str(Header("Zhang San", "utf-8")) + " <zs@example.com>"
    msg["To"] = "Bob <bob@example.com>, carol@example.com"
    msg["Subject"] = Header(subject, charset) if charset else subject
    msg["Date"] = "Tue, 14 Mar 2023 09:05:00 +0800"
    msg["Message-ID"] = "<fixture@example.com>"
    return msg


def make(out):
    rng = random.Random(1234)
    blob = lambda n: bytes(rng.getrandbits(8) for _ in range(n))
    msgs = {}

    m = MIMEMultipart("mixed")
    m.attach(text_part("Hello wörld,\nsecond line = with equals\n", cte="quoted-printable"))
    m.attach(attach(blob(70000), "application", "octet-stream", "data.bin"))
    msgs["mixed_qp_b64"] = (headers(m, "Grüße aus Köln", "utf-8"), "\r\n")

    m = MIMEMultipart("alternative")
    m.attach(text_part("plain version\n"))
    m.attach(text_part("<p>html version</p>\n", "html"))
    msgs["alternative_lf"] = (headers(m, "中文主题测试", "gb2312"), "\n")

    related = MIMEMultipart("related")
    related.attach(text_part("<img src=cid:logo>\n", "html"))
    img = attach(blob(3000), "image", "png", "logo.png")
    img["Content-ID"] = "<logo>"
    related.attach(img)
    alt = MIMEMultipart("alternative")
    alt.attach(text_part("see the logo\n", cte="8bit"))
    alt.attach(related)
    m = MIMEMultipart("mixed")
    m.attach(alt)
    m.attach(attach(blob(12345), "application", "pdf", "report.pdf"))
    msgs["nested_related"] = (headers(m, "中文標題測試", "big5"), "\r\n")

    inner = headers(MIMEText("inner body\n"), "Inner subject", None)
    m = MIMEMultipart("mixed")
    m.attach(text_part("see attached message\n"))
    m.attach(MIMEMessage(inner))
    msgs["rfc822"] = (headers(m, "สวัสดีครับ", "tis-620"), "\r\n")

    m = text_part("Eight bit: naïve café\nline two\n", cte="8bit")
    long_subject = "A rather long subject line that Python will fold " * 3
    msgs["single_8bit_folded"] = (headers(m, long_subject, None), "\n")

    m = MIMEApplication(blob(5000), "zip")
    m.add_header("Content-Disposition", "attachment", filename="archive.zip")
    msgs["single_binary"] = (headers(m, "binary only", None), "\r\n")

    # GB18030 text whose euro sign is A2E3 (a private character in the GBK table), in the body
    # and in the subject.
    m = MIMEMultipart("mixed")
    m.attach(text_part("价格 €5，〇号\n", charset="gb18030", cte="base64"))
    msgs["gb18030_euro"] = (headers(m, "报价 €12", "gb18030"), "\r\n")

    # An RFC 2231 file name in ISO-2022-JP: its bytes are all 7-bit escapes and letters.
    m = MIMEMultipart("mixed")
    m.attach(text_part("添付します\n"))
    part = MIMEApplication(blob(700), "octet-stream")
    part.add_header("Content-Disposition", "attachment", filename=("iso-2022-jp", "", "報告書.txt"))
    m.attach(part)
    msgs["rfc2231_iso2022jp"] = (headers(m, "報告", "iso-2022-jp"), "\r\n")

    for name, (msg, sep) in msgs.items():
        data = msg.as_bytes(policy=policy.compat32.clone(linesep=sep))
        path = os.path.join(out, name + ".eml")
        with open(path, "wb") as f:
            f.write(data)
        print(path)


def leaves(m, out):
    ctype = m.get_content_type()
    if m.get_content_maintype() == "multipart":
        for p in m.get_payload():
            leaves(p, out)
        return
    if ctype == "message/rfc822":
        inner = m.get_payload()[0]
        out.append({"type": ctype, "filename": "", "data": ("subject:" + str(inner["Subject"])).encode().hex(), "text": ""})
        return
    data = m.get_payload(decode=True) or b""
    text = ""
    if m.get_content_maintype() == "text":
        data = data.replace(b"\r\n", b"\n").rstrip(b"\r\n")
        text = data.decode(m.get_content_charset() or "us-ascii", "replace")
    out.append({"type": ctype, "filename": m.get_filename() or "", "data": data.hex(), "text": text})


def describe(path):
    with open(path, "rb") as f:
        m = message_from_bytes(f.read())
    subject = str(make_header(decode_header(m["Subject"]))) if m["Subject"] else ""
    parts = []
    leaves(m, parts)
    return {"subject": " ".join(subject.split()), "type": m.get_content_type(), "leaves": parts}


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        for path in sys.argv[2:]:
            print(json.dumps(describe(path)))
