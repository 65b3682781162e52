#!/usr/bin/env python3
"""Writes the four placeholder pictures the viewer shows for pictures it cannot show (yet).

Usage: gen_placeholders.py OUTDIR   (writes OUTDIR/placeholder.png, broken.png, unreachable.png,
unknown.png: 16 by 16 RGBA icons drawn here, so no picture of anyone else is copied).
"""
import os
import struct
import sys
import zlib

SIZE = 16
FRAME = (96, 96, 96, 255)
PAPER = (240, 240, 240, 255)


def icon(mark, colour):
    """A framed sheet with a mark drawn by the predicate mark(x, y)."""
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            if x in (0, SIZE - 1) or y in (0, SIZE - 1):
                row.append(FRAME)
            elif mark(x, y):
                row.append(colour)
            else:
                row.append(PAPER)
        rows.append(row)
    return rows


def png(rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


ICONS = {
    # Not loaded yet: three dots.
    "placeholder.png": icon(lambda x, y: y == 8 and x in (4, 8, 12), (60, 60, 200, 255)),
    # Corrupt: a red diagonal cross.
    "broken.png": icon(lambda x, y: 3 <= x <= 12 and (x == y or x == SIZE - 1 - y), (200, 30, 30, 255)),
    # Missing: a broken link, two short bars apart.
    "unreachable.png": icon(lambda x, y: y in (7, 8) and (3 <= x <= 6 or 9 <= x <= 12), (200, 120, 0, 255)),
    # Unsupported: a question mark.
    "unknown.png": icon(lambda x, y: (y == 4 and 6 <= x <= 9) or (x == 10 and 5 <= y <= 6) or
                        (y == 7 and 8 <= x <= 9) or (x == 8 and y == 8) or (x == 8 and y == 11), (30, 30, 30, 255)),
}

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for name, rows in ICONS.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(png(rows))
