#!/usr/bin/env python3
"""Generates the viewer's interface pictures and their map, rawimage-map.txt.

Each map line names a file in the folder, then groups of five numbers (slot, height, width, stride
in bytes, mask stride in bytes), all separated by commas, and ends with a line feed. ".raw" files
hold 16-bit RGB565 pixels (little endian) a group after the other, each followed by its 8-bit mask
rows when the mask stride is not 0; picture files (here a BMP) are cut into bands from the top, a
group's height 0 taking the rows that are left.
"""
import os
import struct
import sys

# slot, width, height, fill colour (0xRRGGBB), border colour, with a mask (rounded corners)
RAW_FILES = [
    # 66: the bookmark list's delete button.
    ("buttons.raw", [(67, 56, 20, 0xD8D8E0, 0x404040, True), (68, 56, 20, 0x9090A8, 0x202020, False),
                     (66, 56, 20, 0xD8D8E0, 0x404040, True)]),
    ("scroll.raw", [(70, 6, 24, 0x707070, 0x404040, False), (71, 6, 24, 0xE0E0E0, 0xC0C0C0, False)]),
    ("page_marker.raw", [(80, 8, 8, 0x2060C0, 0x103060, False)]),
    # The explorer: its up button, folders and the files' types (web, picture, PDF, slides, Word,
    # sheet, text, other), small for its rows and large for its icons.
    ("explore.raw", [(40, 16, 16, 0xB0B0C0, 0x404050, True), (43, 16, 16, 0xF0C040, 0x806010, False),
                     (41, 32, 32, 0xF0C040, 0x806010, True)]
     + [(slot, 16, 16, fill, 0x303030, False) for slot, fill in
        ((46, 0x4080F0), (47, 0x40B060), (48, 0xE04040), (49, 0xF08030), (50, 0x3050C0), (140, 0x209040),
         (119, 0xE0E0E0), (42, 0xA0A0A0))]
     + [(slot, 32, 32, fill, 0x303030, True) for slot, fill in
        ((52, 0x4080F0), (53, 0x40B060), (54, 0xE04040), (55, 0xF08030), (56, 0x3050C0), (141, 0x209040),
         (120, 0xE0E0E0), (44, 0xA0A0A0))]),
]

GREY, INK = 0xC0C0C0, 0x2040A0


def rgb565(c):
    r, g, b = (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF
    return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)


def raw_group(w, h, fill, border, masked):
    stride = w * 2
    pixels = bytearray()
    for y in range(h):
        for x in range(w):
            edge = x in (0, w - 1) or y in (0, h - 1)
            pixels += struct.pack("<H", rgb565(border if edge else fill))
    mask = bytearray()
    if masked:
        for y in range(h):
            for x in range(w):
                corner = x in (0, w - 1) and y in (0, h - 1)
                mask.append(0 if corner else 255)
    return stride, (w if masked else 0), bytes(pixels) + bytes(mask)


def fit_icons():
    """20 x 40: the fit-page icon (a page outline) above the fit-width icon (two arrows apart)."""
    w, h = 20, 40
    rows = [[GREY] * w for _ in range(h)]
    cx, cy = 10, 10
    for x in range(cx - 5, cx + 6):
        rows[cy - 7][x] = rows[cy + 7][x] = INK
    for y in range(cy - 7, cy + 8):
        rows[y][cx - 5] = rows[y][cx + 5] = INK
    cy = 30
    for x in range(cx - 7, cx + 8):
        rows[cy][x] = INK
    for i in range(4):
        for y in range(cy - i, cy + i + 1):
            rows[y][cx - 7 + i] = rows[y][cx + 7 - i] = INK
    return w, h, rows


STRIP, DARK, LIGHT = 0x303030, 0x404040, 0xFFFFFF


def end_buttons():
    """16 x 28: the strip's first-page button (a bar and a triangle pointing left) above the
    last-page button (the same pointing right), white on the strip's grey."""
    w, h = 16, 14
    rows = [[STRIP] * w for _ in range(2 * h)]
    cy = h // 2
    for top, first in ((0, True), (h, False)):
        bar = 3 if first else w - 5
        for y in range(cy - 5, cy + 6):
            rows[top + y][bar] = rows[top + y][bar + 1] = LIGHT
        for i in range(6):
            x = bar + 3 + i if first else bar - 2 - i
            for y in range(cy - i, cy + i + 1):
                rows[top + y][x] = LIGHT
    return w, 2 * h, rows


def mode_icons():
    """20 x 60: the view's mode button for the normal mode (a cross of arrows), for keys that
    turn pages or zoom (a plus) and for the focus (a frame), light on a dark square."""
    n = 20
    rows = [[DARK] * n for _ in range(3 * n)]
    c, r = n // 2, n // 2 - 4
    for k in range(3):
        top = k * n
        if k == 2:
            for i in range(-r, r + 1):
                rows[top + c - r][c + i] = rows[top + c + r][c + i] = LIGHT
                rows[top + c + i][c - r] = rows[top + c + i][c + r] = LIGHT
            continue
        for i in range(-r, r + 1):
            for d in (-1, 0, 1):
                rows[top + c + d][c + i] = LIGHT
                rows[top + c + i][c + d] = LIGHT
        if k == 0:
            for i in (1, 2):
                for j in range(-1 - i, 2 + i):
                    rows[top + c + j][c - r + i] = rows[top + c + j][c + r - i] = LIGHT
                    rows[top + c - r + i][c + j] = rows[top + c + r - i][c + j] = LIGHT
    return n, 3 * n, rows


def bmp(w, h, rows):
    """A 24-bit BMP, bottom-up rows padded to four bytes."""
    pad = (4 - (w * 3) % 4) % 4
    data = bytearray()
    for row in reversed(rows):
        for c in row:
            data += bytes((c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF))
        data += b"\0" * pad
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + bytes(data)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    lines = []
    for name, groups in RAW_FILES:
        fields, data = [name], bytearray()
        for slot, w, h, fill, border, masked in groups:
            stride, mask_stride, part = raw_group(w, h, fill, border, masked)
            fields += [str(v) for v in (slot, h, w, stride, mask_stride)]
            data += part
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        lines.append(",".join(fields))
    w, h, rows = fit_icons()
    with open(os.path.join(folder, "fit.bmp"), "wb") as f:
        f.write(bmp(w, h, rows))
    lines.append("fit.bmp,175,20,0,0,0,180,0,0,0,0")
    w, h, rows = end_buttons()
    with open(os.path.join(folder, "strip_ends.bmp"), "wb") as f:
        f.write(bmp(w, h, rows))
    lines.append("strip_ends.bmp,31,14,0,0,0,32,0,0,0,0")
    w, h, rows = mode_icons()
    with open(os.path.join(folder, "modes.bmp"), "wb") as f:
        f.write(bmp(w, h, rows))
    lines.append("modes.bmp,27,20,0,0,0,153,20,0,0,0,154,0,0,0,0")
    with open(os.path.join(folder, "rawimage-map.txt"), "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
