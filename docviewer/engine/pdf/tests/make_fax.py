#!/usr/bin/env python3
"""Fax pages for the CCITT decoder's tests, coded by libtiff.

usage: make_fax.py OUT_DIR

Draws a 203 by 61 one-bit picture (shapes, diagonals, single pixels and long runs), has
ImageMagick write it as an uncompressed TIFF and libtiff's tiffcp code it as Group 4, Group 3
one-dimensional, Group 3 two-dimensional and Group 3 two-dimensional with fill bits, then puts the
coded strip of each, as it is, into a one-page PDF whose page is the picture's size:
fax-<name>.pdf. fax-mask.pdf holds the Group 4 data as an image mask with Decode [1 0];
fax-damaged-<n>.pdf the one-dimensional data with two rows damaged, n of them allowed.
"""
import os
import re
import struct
import subprocess
import sys

W, H = 203, 61


def picture():
    px = [[0] * W for _ in range(H)]  # 1 is black
    for y in range(H):
        for x in range(W):
            if 10 <= x < 60 and 5 <= y < 30:
                px[y][x] = 1
            if (x - 100) ** 2 + (y - 30) ** 2 < 400:
                px[y][x] ^= 1
            if x == y * 3 % W or (x + y) % 37 == 0:
                px[y][x] = 1
            if y == 50 and x > 120:
                px[y][x] = 1
            if (x * 7 + y * 13) % 97 == 0:
                px[y][x] ^= 1
    return px


def write_pbm(path, px):
    with open(path, "wb") as f:
        f.write(b"P4\n%d %d\n" % (W, H))
        for row in px:
            bits = bytearray((W + 7) // 8)
            for x, v in enumerate(row):
                if v:
                    bits[x // 8] |= 0x80 >> (x % 8)
            f.write(bits)


def tiff_strip(path):
    """(compression, t4options, photometric, data) of a one-strip TIFF."""
    data = open(path, "rb").read()
    end = "<" if data[:2] == b"II" else ">"
    (ifd,) = struct.unpack(end + "I", data[4:8])
    (n,) = struct.unpack(end + "H", data[ifd:ifd + 2])
    tags = {}
    for i in range(n):
        tag, kind, count, value = struct.unpack(end + "HHII", data[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
        if kind == 3 and count == 1:
            value = struct.unpack(end + "H", data[ifd + 10 + 12 * i:ifd + 12 + 12 * i])[0]
        tags[tag] = (count, value)
    assert tags[273][0] == 1, "one strip expected"
    offset, length = tags[273][1], tags[279][1]
    return tags[259][1], tags.get(292, (1, 0))[1], tags[262][1], data[offset:offset + length]


def write_pdf(path, image_dict, data, page=(W, H)):
    """A one-page PDF of the page size (points) whose page the image fills."""
    content = b"q %d 0 0 %d 0 0 cm /Im Do Q" % page
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /XObject << /Im 5 0 R >> >> "
        b"/Contents 4 0 R >>" % page,
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        image_dict + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, o in enumerate(objs):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    open(path, "wb").write(out)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pbm, plain = os.path.join(out, "fax.pbm"), os.path.join(out, "fax.tif")
    write_pbm(pbm, picture())
    subprocess.check_call(["convert", pbm, "-compress", "None", plain])
    for name, scheme in [("g4", "g4"), ("g3-1d", "g3:1d"), ("g3-2d", "g3:2d"), ("g3-fill", "g3:2d:fill")]:
        coded = os.path.join(out, "fax-%s.tif" % name)
        subprocess.check_call(["tiffcp", "-r", "100000", "-c", scheme, plain, coded])
        compression, options, photometric, data = tiff_strip(coded)
        k = -1 if compression == 4 else (1 if options & 1 else 0)
        params = b"/K %d /Columns %d /Rows %d" % (k, W, H)
        if compression == 3:
            params += b" /EndOfLine true"
        # In the coding, white runs are the runs of 0 bits; min-is-black data codes black as white.
        if photometric == 1:
            params += b" /BlackIs1 true"
        image = (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                 b"/BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << " % (W, H) + params + b" >>")
        write_pdf(os.path.join(out, "fax-%s.pdf" % name), image, data)
        if name == "g3-1d":
            # Two rows damaged: a byte of 1 bits in the middle of rows 20 and 40, away from their
            # end-of-line codes.
            damaged = bytearray(data)
            bits = "".join("{:08b}".format(b) for b in data)
            eols = [(m.start(), m.end()) for m in re.finditer("0{11}1", bits)]
            for row in (20, 40):
                start, end = eols[row][1], eols[row + 1][0]
                at = (start + end) // 16
                assert at * 8 >= start and at * 8 + 8 <= end
                damaged[at] = 0xFF
            for allowed in (1, 2):
                image = (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                         b"/BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << " % (W, H) + params +
                         b" /DamagedRowsBeforeError %d >>" % allowed)
                write_pdf(os.path.join(out, "fax-damaged-%d.pdf" % allowed), image, bytes(damaged))
        if name == "g4":
            mask = (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ImageMask true /Decode [1 0] "
                    b"/Filter /CCITTFaxDecode /DecodeParms << " % (W, H) + params + b" >>")
            write_pdf(os.path.join(out, "fax-mask.pdf"), mask, data)


if __name__ == "__main__":
    main()
