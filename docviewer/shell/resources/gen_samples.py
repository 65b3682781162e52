#!/usr/bin/env python3
"""Writes the viewer's sample files: a web page with a heading, text, a coloured block, the
picture at half its size and links to the others, a plain-text file, a page with a form, a
two-page PDF and a PNG picture."""
import os
import struct
import sys
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
words = ("The document viewer lays this page out to the width of the window, so the words "
         "wrap from one line to the next. ")
page = f"""<!DOCTYPE html>
<html><head><title>Sample page</title>
<style>
body {{ font-family: sans-serif }}
h1 {{ color: #003399; font-size: 20px }}
.block {{ background: #cc3322; color: #ffffff; padding: 8px; margin: 8px 0 }}
</style></head>
<body>
<h1>Sample page</h1>
<p>{words * 2}</p>
<div class="block">A coloured block</div>
<p><img src="picture.png" width="100" height="75" alt="The sample picture"> The sample picture, drawn at half its size.</p>
<p>Use the arrow and page keys to move down the page.</p>
<p><a href="notes.txt">Open the notes</a></p>
<p><a href="form.html">A form</a>, <a href="sample.pdf">a PDF</a>, <a href="picture.png">a picture</a></p>
{''.join(f'<p>Paragraph {i}: {words}</p>' for i in range(1, 13))}
</body></html>
"""
with open(os.path.join(out, "sample.html"), "w", encoding="utf-8") as f:
    f.write(page)
with open(os.path.join(out, "notes.txt"), "w", encoding="utf-8") as f:
    f.write("Notes\n\nThe first line of a plain-text file shows at the top of the page.\n")
    for i in range(1, 41):
        f.write(f"Line {i} of the notes.\n")

with open(os.path.join(out, "form.html"), "w", encoding="utf-8") as f:
    f.write("""<!DOCTYPE html>
<html><head><title>Sample form</title></head>
<body>
<h2>Sample form</h2>
<form action="form.html" method="get">
<p>Name: <input name="name" value="Ada"></p>
<p><input type="checkbox" name="news" checked> Send me news</p>
<p><input type="radio" name="size" value="s"> Small <input type="radio" name="size" value="l" checked> Large</p>
<p>Colour: <select name="colour"><option>red<option selected>green<option>blue</select></p>
<p><input type="submit" value="Send"> <input type="reset"></p>
</form>
<p><a href="sample.html">Back to the sample page</a></p>
</body></html>
""")

# A two-page PDF written here: a coloured band, a heading and text on each page, in the
# standard Helvetica and Times fonts every PDF reader has.
def pdf(path, pages):
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"]
    kids = []
    for content in pages:
        stream = content.encode("latin-1")
        objects.append(b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream")
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents %d 0 R "
                       b"/Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> >>" % len(objects))
        kids.append(b"%d 0 R" % len(objects))
    objects[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % len(kids)
    body = b"%PDF-1.4\n"
    offsets = []
    for n, obj in enumerate(objects, start=1):
        offsets.append(len(body))
        body += b"%d 0 obj\n" % n + obj + b"\nendobj\n"
    xref = len(body)
    body += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    body += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    body += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(body)


def pdf_page(n, colour):
    lines = "".join(f"BT /F2 14 Tf 20 {280 - 22 * i} Td (Line {i + 1} of page {n}.) Tj ET\n" for i in range(12))
    return (f"{colour} rg 0 320 300 80 re f\n"
            f"1 1 1 rg BT /F1 22 Tf 20 350 Td (Sample PDF, page {n}) Tj ET\n"
            f"0 0 0 rg\n{lines}")


pdf(os.path.join(out, "sample.pdf"), [pdf_page(1, "0 0.2 0.6"), pdf_page(2, "0.8 0.2 0.13")])


def png(path, width, height, pixel):
    """A truecolour PNG written with zlib alone."""
    rows = b"".join(b"\0" + bytes(v for x in range(width) for v in pixel(x, y)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


# A picture: a colour wheel-like gradient with a white disc in the middle.
png(os.path.join(out, "picture.png"), 200, 150,
    lambda x, y: (255, 255, 255) if (x - 100) ** 2 + (y - 75) ** 2 < 30 ** 2
    else (x * 255 // 199, y * 255 // 149, 255 - x * 255 // 199))
