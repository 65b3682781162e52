#!/usr/bin/env python3
"""Draws the file-type pictures of the explorer and the history and bookmark lists.

Each kind (folder, file, image, html, pdf, ppt, word, excel, text) gets a 32x32 picture for the
icon layout and a 16x16 one for the list layout, written as GIF files "32x32-<kind>.gif" and
"16x16-<kind>.gif" into the folder given as the only argument. Colour 0 is transparent.
"""
import os
import struct
import sys

# Palette: index -> 0xRRGGBB. 0 is the transparent background.
PALETTE = [
    0xFF00FF,  # 0 transparent
    0x000000,  # 1 outline
    0xFFFFFF,  # 2 paper
    0xC8C8C8,  # 3 fold
    0xF0C040,  # 4 folder
    0xC89820,  # 5 folder shade
    0x2060C0,  # 6 blue (html, word)
    0xC02020,  # 7 red (pdf)
    0xE07020,  # 8 orange (ppt)
    0x208040,  # 9 green (excel, image hills)
    0x808080,  # 10 text lines
    0x80C0F0,  # 11 sky
    0xF0E040,  # 12 sun
]


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[0] * size for _ in range(size)]

    def rect(self, x0, y0, x1, y1, c):
        """Fills x0 <= x < x1, y0 <= y < y1, in units of the picture's own size."""
        for y in range(max(0, y0), min(self.size, y1)):
            for x in range(max(0, x0), min(self.size, x1)):
                self.px[y][x] = c

    def frame(self, x0, y0, x1, y1, c):
        self.rect(x0, y0, x1, y0 + 1, c)
        self.rect(x0, y1 - 1, x1, y1, c)
        self.rect(x0, y0, x0 + 1, y1, c)
        self.rect(x1 - 1, y0, x1, y1, c)


def s(v, size):
    """Scales a coordinate given for a 32-pixel picture."""
    return v * size // 32


def page(c):
    """A sheet of paper with its top right corner folded."""
    n = c.size
    x0, x1, y0, y1 = s(5, n), s(27, n), s(2, n), s(30, n)
    fold = s(7, n)
    c.rect(x0, y0, x1, y1, 2)
    c.frame(x0, y0, x1, y1, 1)
    for i in range(fold):
        # Cut the corner: above the diagonal is background, the fold itself grey.
        for x in range(x1 - fold + i, x1):
            c.px[y0 + i][x] = 0
        c.px[y0 + i][x1 - fold + i] = 1
        c.rect(x1 - fold, y0 + i, x1 - fold + i, y0 + i + 1, 3)
    c.rect(x1 - fold, y0 + fold, x1, y0 + fold + 1, 1)
    c.rect(x1 - fold, y0, x1 - fold + 1, y0 + fold, 1)


def band(c, colour):
    """A coloured band across the sheet, the mark of an office format."""
    n = c.size
    c.rect(s(6, n), s(12, n), s(26, n), s(21, n), colour)


def lines(c, y_from, y_to, colour=10):
    n = c.size
    step = max(2, s(4, n))
    for y in range(s(y_from, n), s(y_to, n), step):
        c.rect(s(8, n), y, s(24, n), y + max(1, s(2, n) // 2), colour)


def draw(kind, size):
    c = Canvas(size)
    n = size
    if kind == "folder":
        c.rect(s(2, n), s(6, n), s(14, n), s(10, n), 5)
        c.frame(s(2, n), s(6, n), s(14, n), s(11, n), 1)
        c.rect(s(2, n), s(10, n), s(30, n), s(27, n), 4)
        c.frame(s(2, n), s(10, n), s(30, n), s(27, n), 1)
        c.rect(s(3, n), s(11, n), s(29, n), s(12, n) + 1, 5)
        return c
    page(c)
    if kind == "file":
        pass
    elif kind == "text":
        lines(c, 10, 28)
    elif kind == "image":
        c.rect(s(7, n), s(11, n), s(25, n), s(27, n), 11)
        c.rect(s(18, n), s(13, n), s(22, n), s(17, n), 12)
        for i in range(s(9, n)):
            c.rect(s(7, n) + i, s(27, n) - i, s(25, n) - i, s(27, n) - i + 1, 9)
        c.frame(s(7, n), s(11, n), s(25, n), s(27, n), 1)
    elif kind == "html":
        # A globe: a blue disc with a white meridian and equator.
        cx, cy, r = s(16, n), s(18, n), s(8, n)
        for y in range(cy - r, cy + r + 1):
            for x in range(cx - r, cx + r + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    c.px[y][x] = 6
        c.rect(cx - r + 1, cy, cx + r, cy + 1, 2)
        c.rect(cx, cy - r + 1, cx + 1, cy + r, 2)
    elif kind in ("pdf", "ppt", "word", "excel"):
        colour = {"pdf": 7, "ppt": 8, "word": 6, "excel": 9}[kind]
        band(c, colour)
        lines(c, 23, 29)
        if kind == "excel":
            for x in range(s(6, n), s(26, n), max(2, s(5, n))):
                c.rect(x, s(12, n), x + 1, s(21, n), 2)
    return c


def lzw_literals(indices):
    """GIF image data with 8-bit codes, sending each pixel as a literal and a clear code before
    the code width would grow (valid for every decoder, simple to write)."""
    clear, end = 256, 257
    codes = [clear]
    run = 0
    for p in indices:
        if run == 250:
            codes.append(clear)
            run = 0
        codes.append(p)
        run += 1
    codes.append(end)
    out = bytearray()
    acc = bits = 0
    for code in codes:
        acc |= code << bits
        bits += 9
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 0xFF)
    data = bytearray([8])
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        data.append(len(chunk))
        data += chunk
    data.append(0)
    return bytes(data)


def gif(canvas):
    n = canvas.size
    table = bytearray()
    for i in range(256):
        c = PALETTE[i] if i < len(PALETTE) else 0
        table += bytes([(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF])
    head = b"GIF89a" + struct.pack("<HHBBB", n, n, 0xF7, 0, 0) + bytes(table)
    gce = b"\x21\xF9\x04\x01\x00\x00\x00\x00"  # transparent colour 0
    image = b"\x2C" + struct.pack("<HHHHB", 0, 0, n, n, 0)
    flat = [p for row in canvas.px for p in row]
    return head + gce + image + lzw_literals(flat) + b"\x3B"


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for kind in ("folder", "file", "image", "html", "pdf", "ppt", "word", "excel", "text"):
        for size in (32, 16):
            with open(os.path.join(folder, "%dx%d-%s.gif" % (size, size, kind)), "wb") as f:
                f.write(gif(draw(kind, size)))


if __name__ == "__main__":
    main()
