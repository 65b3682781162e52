#!/usr/bin/env python3
"""Draws the phone's interface icons that a program names, as GIF files.

usage: gen_icons.py OUTDIR NAME...

Each NAME is one of the icons below; the file OUTDIR/NAME is written (folders made). The pictures
are simple shapes on a transparent background, drawn here so that no third-party artwork is used.
"""
import math
import os
import sys

TRANSPARENT = (255, 0, 255)


def clock(size=18):
    """A clock face with its hands at ten past ten: the time picker's button."""
    c = (size - 1) / 2.0
    r = c - 0.5
    px = [[TRANSPARENT] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            d = math.hypot(x - c, y - c)
            if d <= r:
                px[y][x] = (40, 60, 120) if d > r - 1.6 else (250, 250, 240)
    def hand(angle, length):
        for i in range(int(length * 4) + 1):
            t = i / 4.0
            x = int(round(c + math.sin(angle) * t))
            y = int(round(c - math.cos(angle) * t))
            px[y][x] = (20, 20, 20)
    hand(math.radians(300), r * 0.55)  # hour hand at ten
    hand(math.radians(60), r * 0.8)    # minute hand at ten past
    return px


def error(size=32):
    """A red disc with a white cross: the error notice's picture."""
    c = (size - 1) / 2.0
    r = c - 0.5
    px = [[TRANSPARENT] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            if math.hypot(x - c, y - c) <= r:
                px[y][x] = (200, 30, 30)
            a, b = x - c, y - c
            if math.hypot(a, b) <= r * 0.6 and (abs(a - b) < 1.6 or abs(a + b) < 1.6):
                px[y][x] = (255, 255, 255)
    return px


ICONS = {
    "InSet_Picker_Time.gif": clock,
    "Dialog_Error.gif": error,
}


def gif(px):
    """A GIF89a file of the picture: a 256-entry palette, the first colour transparent, and
    uncompressed LZW (a clear code before the table would grow past 9-bit codes)."""
    h, w = len(px), len(px[0])
    colours = [TRANSPARENT]
    for row in px:
        for p in row:
            if p not in colours:
                colours.append(p)
    if len(colours) > 256:
        raise ValueError("too many colours")
    index = {p: i for i, p in enumerate(colours)}
    palette = b"".join(bytes(p) for p in colours) + b"\0" * 3 * (256 - len(colours))
    out = bytearray(b"GIF89a")
    out += w.to_bytes(2, "little") + h.to_bytes(2, "little") + bytes([0xF7, 0, 0]) + palette
    out += bytes([0x21, 0xF9, 4, 1, 0, 0, 0, 0])  # transparent colour 0
    out += b"," + bytes(4) + w.to_bytes(2, "little") + h.to_bytes(2, "little") + b"\0"
    clear, end = 256, 257
    codes = []
    run = 0
    for row in px:
        for p in row:
            if run == 0:
                codes.append(clear)
            codes.append(index[p])
            run = (run + 1) % 250
    codes.append(end)
    bits, nbits, data = 0, 0, bytearray()
    for code in codes:
        bits |= code << nbits
        nbits += 9
        while nbits >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits & 0xFF)
    out.append(8)
    for i in range(0, len(data), 255):
        block = data[i:i + 255]
        out.append(len(block))
        out += block
    out += b"\0;"
    return bytes(out)


def main(argv):
    if len(argv) < 3 or any(n not in ICONS for n in argv[2:]):
        sys.stderr.write("usage: gen_icons.py OUTDIR NAME...\nNAME is one of: %s\n" % " ".join(sorted(ICONS)))
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for name in argv[2:]:
        path = os.path.join(argv[1], name)
        with open(path + ".tmp", "wb") as f:
            f.write(gif(ICONS[name]()))
        os.replace(path + ".tmp", path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
