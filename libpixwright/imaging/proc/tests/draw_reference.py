#!/usr/bin/python3
"""Scaled drawing of a tiled image written from its rules: 8.8 positions per column and row, blends
with 8-bit weights where at most two source pixels meet one destination pixel, then the display
format's packing. Arguments: W H BPP IN X0 Y0 X1 Y1 DW DH DX0 DY0 DX1 DY1 FORMAT TOPDOWN SMOOTH OUT
(source rectangle in 17.15); writes the whole destination buffer, zero outside the rectangle."""
import math
import sys

import numpy as np

a = sys.argv[1:]
w, h, bpp, src = int(a[0]), int(a[1]), int(a[2]), a[3]
x0, y0, x1, y1, dw, dh, dx0, dy0, dx1, dy1, fmt, topdown, smooth = map(int, a[4:17])
out = a[17]
P = np.fromfile(src, dtype=np.uint8).reshape(h, w, bpp // 8).astype(np.int64)
if bpp == 8:
    P = np.repeat(P, 3, axis=2)
cols, rows = dx1 - dx0, dy1 - dy0
ox, oy = x0 / 32768, y0 / 32768
sx, sy = cols / ((x1 - x0) / 32768), rows / ((y1 - y0) / 32768)
xs = [int(math.trunc((ox + j / sx) * 256)) for j in range(cols)]
ys = [int(math.trunc((oy + k / sy) * 256)) for k in range(rows)]
vs = smooth == 1 and 1 / sy <= 2.0
hs = vs and 1 / sx <= 2.0


def row(r):
    o = np.zeros((cols, 3), dtype=np.int64)
    for j, x in enumerate(xs):
        i, wt = x >> 8, (x & 255) if hs else 0
        i2 = i + 1 if i + 1 < w else i
        o[j] = (P[r, i] * (256 - wt) + P[r, i2] * wt) >> 8
    return o


bits = {1: 24, 2: 24, 3: 24, 4: 24, 5: 16, 6: 16, 16: 8, 4101: 16}[fmt]
stride = ((dw * bits + 31) // 32) * 4
buf = bytearray(stride * dh)
for k, y in enumerate(ys):
    i, wt = y >> 8, (y & 255) if vs else 0
    i2 = i + 1 if i + 1 < h else i
    line = (row(i) * (256 - wt) + row(i2) * wt) >> 8
    dy = dy0 + k
    base = (dy if topdown else dh - 1 - dy) * stride + dx0 * bits // 8
    for j in range(cols):
        B, G, R = (int(v) for v in line[j])
        if fmt == 1:
            px = bytes([R, G, B])
        elif fmt == 2:
            px = bytes([B, G, R])
        elif fmt in (3, 4):
            v = ((R >> 2) << 12 | (G >> 2) << 6 | (B >> 2)) if fmt == 3 else ((B >> 2) << 12 | (G >> 2) << 6 | (R >> 2))
            px = v.to_bytes(3, 'little')
        elif fmt in (5, 6):
            v = ((R & 0xF8) << 8 | (G & 0xFC) << 3 | B >> 3) if fmt == 5 else ((B & 0xF8) << 8 | (G & 0xFC) << 3 | R >> 3)
            px = v.to_bytes(2, 'little')
        elif fmt == 4101:
            v = ((G << 11) & 0xE000) | ((B << 5) & 0x1F00) | (R & 0xF8) | G >> 5
            px = v.to_bytes(2, 'little')
        else:
            px = bytes([(150 * G + 76 * R + 29 * B) // 255])
        o = base + j * len(px)
        buf[o:o + len(px)] = px
open(out, 'wb').write(bytes(buf))
