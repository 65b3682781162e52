#!/usr/bin/env python3
"""Reference for the 8-bit indexed format, written from the format's description: the inverse map
of a colour table and the index bytes of rows of colours in the three dither modes.

usage: dither_reference.py COLOURS WIDTH HEIGHT PIXELS
COLOURS: comma-separated 0xRRGGBB words; PIXELS: comma-separated r:g:b values, row by row.
Prints the 4096 map entries on one line, then per mode 0, 1, 2 one line of index bytes.
"""
import sys

D8 = [[0, 8, 0, 8, 1, 9, 15, 7], [10, 6, 2, 14, 11, 7, 3, 13], [4, 14, 10, 2, 5, 15, 11, 1],
      [12, 4, 12, 6, 13, 3, 5, 9], [1, 9, 15, 7, 2, 10, 0, 6], [11, 7, 3, 13, 12, 8, 4, 12],
      [5, 15, 9, 1, 6, 14, 10, 0], [13, 3, 11, 5, 14, 2, 4, 8]]
N8 = [[7, 0, 0, 7, 0, 7, 7, 0], [0, 7, 0, 7, 0, 7, 0, 7], [0, 7, 7, 0, 7, 0, 7, 7], [0, 7, 7, 0, 7, 0, 7, 7],
      [7, 0, 7, 0, 0, 7, 0, 7], [0, 7, 0, 7, 7, 0, 7, 0], [7, 7, 0, 7, 0, 7, 0, 0], [0, 7, 7, 0, 7, 0, 7, 7]]

colours = [int(c, 16) for c in sys.argv[1].split(",")]
width, height = int(sys.argv[2]), int(sys.argv[3])
pixels = [tuple(int(v) for v in p.split(":")) for p in sys.argv[4].split(",")]

dist = [255] * 4096
inverse = [0] * 4096
empty = 4096
for k in range(3, 16):
    if empty <= 0:
        break
    for j, c in enumerate(colours):
        R, G, B = c >> 16 & 255, c >> 8 & 255, c & 255
        cr, cg, cb = R >> 4, G >> 4, B >> 4
        for i in range(max(0, cr - k), min(15, cr + k) + 1):
            for g in range(max(0, cg - k), min(15, cg + k) + 1):
                for l in range(max(0, cb - k), min(15, cb + k) + 1):
                    rep = [255 if v == 15 else v * 16 for v in (i, g, l)]
                    d = min(254, abs(rep[0] - R) + abs(rep[1] - G) + abs(rep[2] - B))
                    cell = i << 8 | g << 4 | l
                    if d < dist[cell]:
                        if dist[cell] == 255:
                            empty -= 1
                        dist[cell] = d
                        inverse[cell] = j
print(" ".join(map(str, inverse)))


def clamp(v):
    return 0 if v < 0 else 15 if v > 15 else v


for mode in (0, 1, 2):
    out = []
    cur = [[0, 0, 0] for _ in range(width + 2)]
    nxt = [[0, 0, 0] for _ in range(width + 2)]
    for y in range(height):
        cur, nxt = nxt, [[0, 0, 0] for _ in range(width + 2)]
        if y == 0:
            cur = [[0, 0, 0] for _ in range(width + 2)]
        for x in range(width):
            r, g, b = pixels[y * width + x]
            if mode == 0:
                idx = inverse[(r >> 4) << 8 | (g >> 4) << 4 | b >> 4]
            elif mode == 1:
                d = D8[y & 7][x & 7]
                idx = inverse[clamp((r + d) >> 4) << 8 | clamp((g + d) >> 4) << 4 | clamp((b + d) >> 4)]
            else:
                v = [r + cur[x + 1][0], g + cur[x + 1][1], b + cur[x + 1][2]]
                n = N8[y & 7][x & 7]
                idx = inverse[clamp((v[0] + n) >> 4) << 8 | clamp((v[1] + n) >> 4) << 4 | clamp((v[2] + n) >> 4)]
                c = colours[idx]
                ch = [c >> 16 & 255, c >> 8 & 255, c & 255]
                for k in range(3):
                    e = v[k] - ch[k]
                    cur[x + 2][k] += e >> 1
                    nxt[x][k] += e >> 2
                    nxt[x + 1][k] += e >> 2
            out.append(idx)
    print(" ".join(map(str, out)))
