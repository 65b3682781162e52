# Writes the test messages of the mail client's end-to-end test, made with Python's email package:
#   makemail.py OUTDIR  ->  OUTDIR/<n>.eml and OUTDIR/att.bin (the attachment's bytes)
import sys, os
from email.message import EmailMessage
from email.headerregistry import Address

out = sys.argv[1]
png = bytes([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]) + bytes((i * 37) % 256 for i in range(3000))

m = EmailMessage()
m["From"] = Address("Bob Sender", "bob", "example.net")
m["To"] = "alice@example.org, carol@example.net"
m["Cc"] = "Alice@Example.org"
m["Subject"] = "Grüße"
m["Date"] = "Mon, 7 Dec 2026 10:00:00 +0000"
m.set_content("Hello Alice,\nthe picture is attached.\n")
m.add_alternative("<p>Hello Alice, the picture is attached.</p>", subtype="html")
m.add_attachment(png, maintype="image", subtype="png", filename="picture.png")
m.add_attachment(b"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Sender;Bob\r\nEND:VCARD\r\n", maintype="text",
                 subtype="x-vcard", filename="../../etc/bob.vcf")
open(os.path.join(out, "1.eml"), "wb").write(bytes(m))
open(os.path.join(out, "att.bin"), "wb").write(png)

m = EmailMessage()
m["From"] = "carol@example.net"
m["To"] = "alice@example.org"
m["Subject"] = "Plain note"
m["Date"] = "Mon, 7 Dec 2026 11:00:00 +0000"
m.set_content("Just text.\n")
open(os.path.join(out, "2.eml"), "wb").write(bytes(m))

# Damaged: a multipart whose boundary never comes and a broken encoded word.
open(os.path.join(out, "3.eml"), "wb").write(
    b"From: mallory@example.net\r\nTo: alice@example.org\r\nSubject: =?utf-8?B?broken\r\n"
    b"Date: Mon, 7 Dec 2026 12:00:00 +0000\r\nMIME-Version: 1.0\r\n"
    b"Content-Type: multipart/mixed; boundary=\"nowhere\"\r\n\r\nno parts at all\r\n")
