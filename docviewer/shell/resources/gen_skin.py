#!/usr/bin/env python3
"""Generates the viewer's interface pictures and their map, rawimage-map.txt.

Each picture is a raw file of 16-bit RGB565 pixels (little endian, rows of the picture's width);
each line of the map reads: number, file name, width, height.
"""
import os
import struct
import sys

# number, name, width, height, fill colour (0xRRGGBB), border colour
PICTURES = [
    (67, "button.raw", 56, 20, 0xD8D8E0, 0x404040),
    (68, "button_pressed.raw", 56, 20, 0x9090A8, 0x202020),
    (70, "scroll_thumb.raw", 6, 24, 0x707070, 0x404040),
    (71, "scroll_track.raw", 6, 24, 0xE0E0E0, 0xC0C0C0),
    (80, "page_marker.raw", 8, 8, 0x2060C0, 0x103060),
]


def rgb565(c):
    r, g, b = (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF
    return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)


def picture(w, h, fill, border):
    out = bytearray()
    for y in range(h):
        for x in range(w):
            edge = x in (0, w - 1) or y in (0, h - 1)
            out += struct.pack("<H", rgb565(border if edge else fill))
    return bytes(out)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    lines = []
    for number, name, w, h, fill, border in PICTURES:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(picture(w, h, fill, border))
        lines.append(f"{number} {name} {w} {h}")
    with open(os.path.join(folder, "rawimage-map.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
