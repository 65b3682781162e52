#!/usr/bin/python3
"""Messages for the MIME round trip, and what Python's email package reads in a message.

  mimeroundtrip.py make DIR        writes the messages DIR/1.eml ... as other mail programs do
  mimeroundtrip.py describe FILE   prints the message as Python's email reads it: decoded Subject
                                   and From, then one line per leaf part: content type, charset,
                                   file name and the SHA-1 of the decoded body
"""
import hashlib
import sys
from email import policy
from email.message import EmailMessage
from email.parser import BytesParser

PDF = b"%PDF-1.4\n" + bytes(range(256)) * 8
PNG = b"\x89PNG\r\n\x1a\n" + bytes((i * 37) & 0xFF for i in range(3000))


def messages():
    out = []
    # Nested alternative inside mixed, base64 PDF with an RFC 2231 name, Latin-1 subject.
    m = EmailMessage()
    m["From"] = "Zoë Writer <zoe@example.org>"
    m["To"] = "alice@example.org"
    m["Subject"] = "Café menu for the week"
    m.set_content("Plain text of the menu.\nSecond line.\n")
    m.add_alternative("<p>HTML text of the menu.</p>\n", subtype="html")
    m.add_attachment(PDF, maintype="application", subtype="pdf", filename="naïve résumé.pdf")
    m.replace_header("Subject", m["Subject"])
    out.append(m.as_bytes(policy=policy.SMTP.clone(utf8=False)))

    # An 8-bit UTF-8 text body and a KOI8-R encoded-word subject.
    raw = ("From: boris@example.org\r\nTo: alice@example.org\r\n"
           "Subject: =?koi8-r?b?8NLJ18XUINPP18XUINPUwdLB?=\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
           "Grüße aus Köln, привет!\r\nZweite Zeile.\r\n").encode("utf-8")
    out.append(raw)

    # Quoted-printable text attachment, a PNG in base64, a GB2312 subject, a continued 2231 name.
    raw = ("From: =?gb2312?b?1cXI/Q==?= <zhang@example.org>\r\nTo: alice@example.org\r\n"
           "Subject: =?gb2312?b?u+HS6bzNwrw=?=\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"==outer==\"\r\n\r\n"
           "--==outer==\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nSee the files.\r\n"
           "--==outer==\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n"
           "Content-Disposition: attachment; filename*0*=iso-8859-1''r%E9sum%E9;\r\n filename*1*=%20final.txt\r\n\r\n"
           "Ligne =E0 la fin=3D ok\r\nsoft=\r\n break\r\n"
           "--==outer==\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; filename=\"chart.png\"\r\n\r\n").encode("ascii")
    import base64
    raw += base64.encodebytes(PNG).replace(b"\n", b"\r\n") + b"--==outer==--\r\n"
    out.append(raw)
    return out


def describe(path):
    msg = BytesParser(policy=policy.default).parse(open(path, "rb"))
    print("Subject:", str(msg.get("Subject", "")))
    print("From:", str(msg.get("From", "")))
    for part in msg.walk():
        if part.is_multipart():
            continue
        body = part.get_payload(decode=True) or b""
        if part.get_content_maintype() == "text":
            # Line ends are the transport's: compare the text by its lines.
            body = body.replace(b"\r\n", b"\n").rstrip(b"\n")
        charset = part.get_content_charset() if part.get_content_maintype() == "text" else None
        print("%s %s %s %s" % (part.get_content_type(), (charset or "-").lower(),
                               part.get_filename() or "-", hashlib.sha1(body).hexdigest()))


def main():
    if sys.argv[1] == "make":
        for i, m in enumerate(messages(), 1):
            with open("%s/%d.eml" % (sys.argv[2], i), "wb") as f:
                f.write(m)
    else:
        describe(sys.argv[2])


if __name__ == "__main__":
    main()
