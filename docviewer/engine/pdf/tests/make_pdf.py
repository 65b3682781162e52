#!/usr/bin/python3
"""Writes the PDF files the agent's tests read, each built byte by byte so that its structure
(offsets, cross-reference tables, filters, damage) is exactly what a case needs.

usage: make_pdf.py OUTPUT_FOLDER   (writes every fixture below into the folder)
"""
import os
import sys
import zlib


def esc(s):
    return s.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)")


class Pdf:
    """Objects numbered from 1; build() lays them out with a classic cross-reference table."""

    def __init__(self, header=b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"):
        self.objects = {}
        self.header = header

    def add(self, body, number=None):
        if number is None:
            number = max(self.objects, default=0) + 1
        self.objects[number] = body if isinstance(body, bytes) else body.encode("latin-1")
        return number

    def stream(self, data, extra=b"", number=None):
        if isinstance(extra, str):
            extra = extra.encode()
        return self.add(b"<< /Length %d %s>>\nstream\n" % (len(data), extra) + data + b"\nendstream", number)

    def build(self, root=1, trailer_extra=b"", prefix=b""):
        out = bytearray(prefix + self.header)
        offsets = {}
        for n in sorted(self.objects):
            offsets[n] = len(out) - len(prefix)
            out += b"%d 0 obj\n" % n + self.objects[n] + b"\nendobj\n"
        size = max(self.objects) + 1
        xref = len(out) - len(prefix)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % size
        for n in range(1, size):
            if n in offsets:
                out += b"%010d 00000 n \n" % offsets[n]
            else:
                out += b"0000000000 65535 f \n"
        out += b"trailer\n<< /Size %d /Root %d 0 R %s>>\nstartxref\n%d\n%%%%EOF\n" % (size, root, trailer_extra, xref)
        return bytes(out)


def page_doc(content, resources=b"<< /Font << /F1 5 0 R >> >>", media=b"[0 0 612 792]", page_extra=b"",
             extra_objects=None, filter_=None):
    """A one-page document: catalog 1, pages 2, page 3, content 4, Helvetica 5, then extras from 6."""
    p = Pdf()
    p.add(b"<< /Type /Catalog /Pages 2 0 R >>")
    p.add(b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    p.add(b"<< /Type /Page /Parent 2 0 R /MediaBox " + media + b" /Resources " + resources +
          b" /Contents 4 0 R " + page_extra + b">>")
    if filter_ == "flate":
        p.stream(zlib.compress(content), b"/Filter /FlateDecode ")
    else:
        p.stream(content)
    p.add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    for body in extra_objects or []:
        p.add(body)
    return p


HELLO = b"BT /F1 12 Tf 72 720 Td (Hello, PDF) Tj ET"


def ascii85(data):
    out = bytearray()
    for i in range(0, len(data), 4):
        chunk = data[i:i + 4]
        n = len(chunk)
        v = int.from_bytes(chunk + b"\0" * (4 - n), "big")
        if v == 0 and n == 4:
            out += b"z"
            continue
        digits = []
        for _ in range(5):
            digits.append(v % 85)
            v //= 85
        enc = bytes(33 + d for d in reversed(digits))
        out += enc[:n + 1]
    return bytes(out) + b"~>"


def lzw(data):
    """LZW with early change, 9 to 12-bit codes, as PDF writes it."""
    table = {bytes([i]): i for i in range(256)}
    next_code, width = 258, 9
    bits, nbits = 0, 0
    out = bytearray()

    def emit(code):
        nonlocal bits, nbits
        bits = (bits << width) | code
        nbits += width
        while nbits >= 8:
            out.append((bits >> (nbits - 8)) & 0xFF)
            nbits -= 8

    emit(256)
    w = b""
    for c in data:
        wc = w + bytes([c])
        if wc in table:
            w = wc
            continue
        emit(table[w])
        table[wc] = next_code
        next_code += 1
        if next_code + 1 > (1 << width) and width < 12:
            width += 1
        if next_code >= 4094:
            emit(256)
            table = {bytes([i]): i for i in range(256)}
            next_code, width = 258, 9
        w = bytes([c])
    if w:
        emit(table[w])
    emit(257)
    if nbits:
        out.append((bits << (8 - nbits)) & 0xFF)
    return bytes(out)


def fixtures():
    f = {}
    f["hello.pdf"] = page_doc(HELLO).build()
    f["hello_flate.pdf"] = page_doc(HELLO, filter_="flate").build()
    f["prefixed.pdf"] = page_doc(HELLO).build(prefix=b"GARBAGE BEFORE THE HEADER\n")
    ps = page_doc(HELLO)
    ps.header = b"%!PS-Adobe-3.0 PDF-1.4\n"
    f["psheader.pdf"] = ps.build()

    # Every filter of the table, one content stream each, all drawing the same text.
    text = HELLO
    for name, data, filt in [
        ("filter_hex.pdf", text.hex().encode() + b">", b"/Filter /ASCIIHexDecode "),
        ("filter_a85.pdf", ascii85(text), b"/Filter /A85 "),
        ("filter_lzw.pdf", lzw(text), b"/Filter /LZW "),
        ("filter_chain.pdf", ascii85(zlib.compress(text)), b"/Filter [/ASCII85Decode /FlateDecode] "),
        ("filter_unknown.pdf", text, b"/Filter /RunLengthDecode "),
    ]:
        p = page_doc(b"")
        p.stream(data, filt, number=4)
        f[name] = p.build()

    # Contents as an array of three streams: an operator is never joined across two.
    p = page_doc(b"")
    p.add(b"[6 0 R 7 0 R 8 0 R]", 4)
    p.stream(b"BT /F1 12 Tf", number=6)
    p.stream(b"72 720 Td (Three) Tj", number=7)
    p.stream(b"ET", number=8)
    f["contents_array.pdf"] = p.build()

    # An incremental update replaces the content stream.
    base = page_doc(HELLO).build()
    prev = int(base.rsplit(b"startxref\n", 1)[1].split(b"\n")[0])
    newer = b"BT /F1 12 Tf 72 700 Td (Updated) Tj ET"
    upd = bytearray(base)
    off = len(upd)
    upd += b"4 0 obj\n<< /Length %d >>\nstream\n" % len(newer) + newer + b"\nendstream\nendobj\n"
    x = len(upd)
    upd += b"xref\n4 1\n%010d 00000 n \ntrailer\n<< /Size 6 /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
        off, prev, x)
    f["incremental.pdf"] = bytes(upd)

    # A Prev chain that comes back: the newest section points at the first, whose trailer
    # points at the newest again (the number is written with a fixed width so that it can be
    # filled in after the fact).
    loop = bytearray(base.replace(b"/Root 1 0 R >>", b"/Root 1 0 R /Prev 0000000000 >>"))
    x = len(loop)
    loop = loop.replace(b"/Prev 0000000000", b"/Prev %010d" % x)
    loop += b"xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 6 /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
        prev, x)
    f["prev_loop.pdf"] = bytes(loop)

    # A page tree whose Kids lead back to the root.
    p = page_doc(HELLO)
    p.add(b"<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 5 >>", 2)
    f["kids_cycle.pdf"] = p.build()
    # Count claims more pages than there are.
    p = page_doc(HELLO)
    p.add(b"<< /Type /Pages /Kids [3 0 R] /Count 3 >>", 2)
    f["short_kids.pdf"] = p.build()

    f["truncated.pdf"] = base[: len(base) // 2]
    f["no_header.pdf"] = base.replace(b"%PDF-1.4", b"%XYZ-1.4", 1)
    f["xref_stream.pdf"] = base.replace(b"\nxref\n", b"\nXREF\n")
    bad = bytearray(base)
    i = bad.rfind(b" n \n")
    bad[i + 1:i + 2] = b"x"
    f["bad_xref_type.pdf"] = bytes(bad)
    f["damaged_offset.pdf"] = base.replace(b"startxref\n%d" % prev, b"startxref\n%d" % (prev + 7))
    f["eof_far.pdf"] = base + b" " * 1100

    # Two pages, the second rotated and inheriting its box from the tree.
    p = Pdf()
    p.add(b"<< /Type /Catalog /Pages 2 0 R >>")
    p.add(b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] "
          b"/Resources << /Font << /F1 6 0 R >> >> >>")
    p.add(b"<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>")
    p.add(b"<< /Type /Page /Parent 2 0 R /Rotate 90 /Contents 5 0 R >>")
    p.stream(HELLO)
    p.add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    f["two_pages.pdf"] = p.build()

    # Links: an http URI, a javascript URI (refused), a remote file inside the folder and one outside.
    annots = b"[6 0 R 7 0 R 8 0 R 9 0 R]"
    p = page_doc(HELLO, page_extra=b"/Annots " + annots + b" ", extra_objects=[
        b"<< /Type /Annot /Subtype /Link /Rect [72 700 200 720] /Border [0 0 0] "
        b"/A << /S /URI /URI (http://example.org/a\nsecond line) >> >>",
        b"<< /Type /Annot /Subtype /Link /Rect [72 600 200 620] /A << /S /URI /URI (javascript:alert(1)) >> >>",
        b"<< /Type /Annot /Subtype /Link /Rect [72 500 200 520] /A << /S /GoToR /F << /F (other.pdf) >> >> >>",
        b"<< /Type /Annot /Subtype /Link /Rect [72 400 200 420] /A << /S /GoToR /F (../../etc/passwd) >> >>",
    ])
    f["links.pdf"] = p.build()

    # An inline image whose data holds the bytes "EI" not preceded by white space, then text.
    img = b"q 10 0 0 10 100 100 cm BI /W 4 /H 1 /BPC 8 /CS /G ID \x00EI\xff\x80 EI Q " + HELLO
    f["inline_image.pdf"] = page_doc(img).build()

    # A form that draws itself.
    p = page_doc(b"/X1 Do " + HELLO, resources=b"<< /Font << /F1 5 0 R >> /XObject << /X1 6 0 R >> >>")
    p.stream(b"0 0 10 10 re f /X1 Do", b"/Type /XObject /Subtype /Form /BBox [0 0 10 10] "
             b"/Resources << /XObject << /X1 6 0 R >> >> ")
    f["self_form.pdf"] = p.build()

    # Drawing: a filled square rotated 45 degrees, a clip and a stroked line.
    draw = (b"q 0.7071 0.7071 -0.7071 0.7071 300 400 cm 1 0 0 rg 0 0 100 100 re f Q "
            b"q 0 0 200 200 re W n 0 0 1 RG 2 w 10 10 m 190 190 l S Q")
    f["drawing.pdf"] = page_doc(draw).build()

    # A string with a zero byte, a literal with a bare line feed, TJ adjustments, Differences.
    text = (b"BT /F2 10 Tf 72 600 Td (A\\000B) Tj ET "
            b"BT /F1 10 Tf 72 580 Td [(A) -500 (B)] TJ ET")
    p = page_doc(text, resources=b"<< /Font << /F1 5 0 R /F2 6 0 R >> >>", extra_objects=[
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold "
        b"/Encoding << /Differences [65 /Euro /B] >> >>"])
    f["strings.pdf"] = p.build()
    f.update(image_fixtures())
    return f


def png_rows(rows, bpp):
    """Each row behind a PNG filter byte, cycling through filters 0 to 4."""
    out = bytearray()
    prev = bytes(len(rows[0]))
    for r, row in enumerate(rows):
        ft = r % 5
        enc = bytearray()
        for i, x in enumerate(row):
            left = row[i - bpp] if i >= bpp else 0
            up = prev[i]
            ul = prev[i - bpp] if i >= bpp else 0
            if ft == 0:
                p = 0
            elif ft == 1:
                p = left
            elif ft == 2:
                p = up
            elif ft == 3:
                p = (left + up) // 2
            else:
                pa, pb, pc = abs(up - ul), abs(left - ul), abs(left + up - 2 * ul)
                p = left if pa <= pb and pa <= pc else (up if pb <= pc else ul)
            enc.append((x - p) & 0xFF)
        out += bytes([ft]) + enc
        prev = row
    return bytes(out)


def image_fixtures():
    """Images on one page, each drawn 20 points square, listed left to right:
    0 RGB 4x5 behind Flate with PNG predictors, 1 grey 2x1 with Decode [1 0],
    2 Indexed 3x1 over RGB whose lookup is one entry short, 3 a 1-bit stencil mask 8x1,
    4 an inline 2x2 grey image, 5 the RGB image again (decoded once)."""
    f = {}
    rgb_rows = [bytes((r * 40 + c * 10) & 0xFF for c in range(12)) for r in range(5)]
    rgb = png_rows(rgb_rows, 3)
    objs = [
        b"<< /Type /XObject /Subtype /Image /Width 4 /Height 5 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        b"/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /Columns 4 >> /Length %d >>\nstream\n"
        % len(zlib.compress(rgb)) + zlib.compress(rgb) + b"\nendstream",
        b"<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
        b"/Decode [1 0] /Length 2 >>\nstream\n\x00\x40\nendstream",
        b"<< /Type /XObject /Subtype /Image /Width 3 /Height 1 /ColorSpace [/Indexed /DeviceRGB 2 <FF000000FF>] "
        b"/BitsPerComponent 8 /Length 3 >>\nstream\n\x00\x01\x02\nendstream",
        b"<< /Type /XObject /Subtype /Image /Width 8 /Height 1 /ImageMask true /Length 1 >>\nstream\n\x0f\nendstream",
    ]
    content = (b"q 20 0 0 20 10 700 cm /I0 Do Q q 20 0 0 20 40 700 cm /I1 Do Q "
               b"q 20 0 0 20 70 700 cm /I2 Do Q q 0 0 1 rg 20 0 0 20 100 700 cm /I3 Do Q "
               b"q 20 0 0 20 130 700 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x10\x20\x30\x40 EI Q "
               b"q 20 0 0 20 160 700 cm /I0 Do Q BT /F1 12 Tf 72 600 Td (After) Tj ET")
    res = b"<< /Font << /F1 5 0 R >> /XObject << /I0 6 0 R /I1 7 0 R /I2 8 0 R /I3 9 0 R >> >>"
    f["images.pdf"] = page_doc(content, resources=res, extra_objects=objs).build()
    # Sizes no image has, and a predictor row filter that does not exist.
    bad = [
        b"<< /Type /XObject /Subtype /Image /Width 2147483647 /Height 2147483647 /ColorSpace /DeviceRGB "
        b"/BitsPerComponent 8 /Length 3 >>\nstream\nabc\nendstream",
        b"<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 0 <>] "
        b"/BitsPerComponent 8 /Length 2 >>\nstream\n\x05\x09\nendstream",
    ]
    content = b"q 20 0 0 20 10 700 cm /I0 Do Q q 20 0 0 20 40 700 cm /I1 Do Q BT /F1 12 Tf 72 600 Td (After) Tj ET"
    res = b"<< /Font << /F1 5 0 R >> /XObject << /I0 6 0 R /I1 7 0 R >> >>"
    f["bad_images.pdf"] = page_doc(content, resources=res, extra_objects=bad).build()

    # A JPEG image: the left half red, the right half blue, for the image library's decoder.
    try:
        import io
        from PIL import Image
        img = Image.new("RGB", (16, 8), (255, 0, 0))
        img.paste((0, 0, 255), (8, 0, 16, 8))
        buf = io.BytesIO()
        img.save(buf, "JPEG", quality=95)
        jpeg = buf.getvalue()
        dct = (b"<< /Type /XObject /Subtype /Image /Width 16 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
               b"/Filter /DCTDecode /Length %d >>\nstream\n" % len(jpeg) + jpeg + b"\nendstream")
        f["dct.pdf"] = page_doc(b"q 160 0 0 80 10 600 cm /I0 Do Q",
                                resources=b"<< /XObject << /I0 6 0 R >> >>", extra_objects=[dct]).build()
    except ImportError:
        pass

    # Images with masks of their own (I0 to I5), beside a colour-key image whose key hides nothing
    # that its soft mask shows: an 8-bit SMask; one read through Decode [1 0] behind Flate with
    # PNG predictors; a stencil Mask stream (0 shows); an SMask of 2 by 1 stretched over 8 by 2
    # pixels; and a JPEG (the image library's decoder) under a 2 by 1 SMask.
    red4 = b"\xff\x00\x00" * 4
    grey4 = b"\x00\x55\xaa\xff"
    masks = [
        b"<< /Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        b"/SMask 7 0 R /Length 12 >>\nstream\n" + red4 + b"\nendstream",
        b"<< /Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
        b"/Length 4 >>\nstream\n" + grey4 + b"\nendstream",
    ]
    smask_rows = zlib.compress(png_rows([grey4, grey4], 1))
    masks += [
        b"<< /Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        b"/SMask 9 0 R /Length 24 >>\nstream\n" + red4 * 2 + b"\nendstream",
        b"<< /Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
        b"/Decode [1 0] /Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 4 >> /Length %d >>"
        b"\nstream\n" % len(smask_rows) + smask_rows + b"\nendstream",
        b"<< /Type /XObject /Subtype /Image /Width 8 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        b"/Mask 11 0 R /Length 24 >>\nstream\n" + red4 * 2 + b"\nendstream",
        b"<< /Type /XObject /Subtype /Image /Width 8 /Height 1 /ImageMask true /Length 1 >>\nstream\n\x0f\nendstream",
        b"<< /Type /XObject /Subtype /Image /Width 8 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        b"/SMask 13 0 R /Mask [0 255 0 255 0 255] /Length 48 >>\nstream\n" + red4 * 4 + b"\nendstream",
        b"<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
        b"/Length 2 >>\nstream\n\x00\xff\nendstream",
    ]
    # I5: a stencil Mask behind a filter no mask is read through (its data cannot be copied).
    masks += [
        b"<< /Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        b"/Mask 15 0 R /Length 12 >>\nstream\n" + red4 + b"\nendstream",
        b"<< /Type /XObject /Subtype /Image /Width 4 /Height 1 /ImageMask true /Filter /CCITTFaxDecode "
        b"/Length 2 >>\nstream\n\x00\x00\nendstream",
    ]
    try:
        import io
        from PIL import Image
        buf = io.BytesIO()
        Image.new("RGB", (16, 8), (0, 0, 255)).save(buf, "JPEG", quality=95)
        jpeg = buf.getvalue()
        masks += [
            b"<< /Type /XObject /Subtype /Image /Width 16 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
            b"/SMask 13 0 R /Filter /DCTDecode /Length %d >>\nstream\n" % len(jpeg) + jpeg + b"\nendstream"]
        jpeg_use = b" q 160 0 0 80 10 400 cm /I4 Do Q"
        jpeg_res = b" /I4 16 0 R"
    except ImportError:
        jpeg_use = jpeg_res = b""
    f["own_masks.pdf"] = page_doc(
        b"q 40 0 0 10 10 700 cm /I0 Do Q q 40 0 0 20 60 700 cm /I1 Do Q q 80 0 0 10 110 700 cm /I2 Do Q "
        b"q 80 0 0 20 200 700 cm /I3 Do Q q 40 0 0 10 300 700 cm /I5 Do Q" + jpeg_use,
        resources=b"<< /XObject << /I0 6 0 R /I1 8 0 R /I2 10 0 R /I3 12 0 R /I5 14 0 R" + jpeg_res + b" >> >>",
        extra_objects=masks).build()

    # An annotation whose appearance box does not start at the origin, drawn into its Rect.
    ap = b"0 0 1 rg 10 10 100 50 re f"
    annot = [b"<< /Type /Annot /Subtype /Square /Rect [200 300 400 400] /AP << /N 7 0 R >> >>",
             b"<< /Type /XObject /Subtype /Form /BBox [10 10 110 60] /Length %d >>\nstream\n" % len(ap) + ap +
             b"\nendstream"]
    f["appearance.pdf"] = page_doc(b"", page_extra=b"/Annots [6 0 R] ", extra_objects=annot).build()
    return f


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in fixtures().items():
        with open(os.path.join(folder, name), "wb") as fh:
            fh.write(data)


if __name__ == "__main__":
    main()
