#!/usr/bin/python3
"""The whole-image operations written from their formulas with numpy: reads a top-down picture of
blue, green, red bytes (WIDTH HEIGHT IN OUTDIR) and writes what each operation must give."""
import sys

import numpy as np

w, h, src, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
p = np.fromfile(src, dtype=np.uint8).reshape(h, w, 3).astype(np.int64)
b, g, r = p[..., 0], p[..., 1], p[..., 2]
desat = (150 * g + 76 * r + 30 * b) >> 8
np.repeat(desat[..., None], 3, axis=2).astype(np.uint8).tofile(out + '/desaturate')
grey = (150 * g + 76 * r + 29 * b) // 255
grey.astype(np.uint8).tofile(out + '/grey8')
np.repeat(grey[..., None], 3, axis=2).astype(np.uint8).tofile(out + '/rgb24')
p[:, ::-1].astype(np.uint8).tofile(out + '/mirror')
p[::-1].astype(np.uint8).tofile(out + '/flip')
p[::-1, ::-1].astype(np.uint8).tofile(out + '/turn180')

# nearest resizing: new column j takes source column (j * W) // new width, rows likewise
for nw, nh in ((65, 33), (262, 134), (7, 200), (1, 1), (300, 5)):
    cols = np.arange(nw) * w // nw
    rows = np.arange(nh) * h // nh
    p[rows][:, cols].astype(np.uint8).tofile(out + '/resize_%dx%d' % (nw, nh))

# crops, and pastes of the picture's top-left 40 x 30 at several places, grey and colour
for x0, y0, x1, y1 in ((10, 5, 100, 60), (0, 0, w, h), (120, 50, w, h), (3, 3, 4, 4)):
    p[y0:y1, x0:x1].astype(np.uint8).tofile(out + '/crop_%d_%d_%d_%d' % (x0, y0, x1, y1))
part = p[:30, :40]
for x, y in ((5, 7), (-10, -4), (120, 60), (w, 0)):
    t = p[::-1, ::-1].copy()
    tx0, ty0 = max(0, x), max(0, y)
    tx1, ty1 = min(w, x + 40), min(h, y + 30)
    if tx1 > tx0 and ty1 > ty0:
        t[ty0:ty1, tx0:tx1] = part[ty0 - y:ty1 - y, tx0 - x:tx1 - x]
    t.astype(np.uint8).tofile(out + '/paste_%d_%d' % (x, y))
    # the colour part into a grey target: the target widens, grey as three equal bytes
    gt = grey[::-1, ::-1].copy()
    g3 = np.repeat(gt[..., None], 3, axis=2)
    if tx1 > tx0 and ty1 > ty0:
        g3[ty0:ty1, tx0:tx1] = part[ty0 - y:ty1 - y, tx0 - x:tx1 - x]
    g3.astype(np.uint8).tofile(out + '/pastegrey_%d_%d' % (x, y))

# brightness and contrast tables, and colour balance, from their formulas
def bc_table(b, c):
    b, c = max(-128, min(127, b)), max(-128, min(127, c))
    span = 255 - 2 * c
    t = []
    for i in range(256):
        e = i + b
        if e < c:
            v = 0
        elif e > 255 - c:
            v = 255
        else:
            v = int(((e - c) * 255 + int(span / 2)) / span)
        t.append(max(0, min(255, v)))
    return np.array(t, dtype=np.uint8)


for b, c in ((0, 0), (200, 0), (0, 127), (-128, 0), (40, -128), (-20, 60)):
    bc_table(b, c)[p.astype(np.uint8)].tofile(out + '/bc_%d_%d' % (b, c))


def cb_table(v):
    i = np.arange(256)
    if 1 <= v <= 100:
        return np.minimum(255, i * (100 + v) // 100)
    if -100 <= v <= -1:
        return i * (100 + v) // 100
    return i


for r, g, bl in ((50, 0, 0), (0, -100, 30), (-7, 100, -55)):
    q = p.copy()
    q[..., 2] = cb_table(r)[q[..., 2]]
    q[..., 1] = cb_table(g)[q[..., 1]]
    q[..., 0] = cb_table(bl)[q[..., 0]]
    q.astype(np.uint8).tofile(out + '/cb_%d_%d_%d' % (r, g, bl))

# quarter turns clockwise on screen, and free angles sampled as the rotation's text says, with
# the engine's own sine polynomial
for a in (90, 180, 270):
    np.rot90(p, -a // 90).astype(np.uint8).tofile(out + '/turn_%d' % a)


def engine_sin(x):
    pi = np.pi
    while x < -pi / 2:
        x += 2 * pi
    while x > 3 * pi / 2:
        x -= 2 * pi
    neg = x > pi / 2
    if neg:
        x -= pi
    u = x / 1.57079632679
    s = u * u
    r = u * (1.57079631847 - s * (0.64596371106 - s * (0.07968967928 - s * (0.00467376557 - s * 0.00015148419))))
    return -r if neg else r


fill = np.array([0x12, 0x34, 0x56])  # the colour word 0x123456 (red in the low byte) as blue, green, red
for a in (17, 45, 300):
    th = a * (np.pi / 2) / 90
    cs, sn = engine_sin(th + np.pi / 2), engine_sin(th)
    xs = [int(w * cs), int(-h * sn), int(w * cs - h * sn), 0]
    ys = [int(w * sn), int(h * cs), int(w * sn + h * cs), 0]
    nw, nh = max(1, max(max(xs), 0) - min(xs)), max(1, max(max(ys), 0) - min(ys))
    X, Y = np.meshgrid(np.arange(nw) + min(xs), np.arange(nh) + min(ys))
    sx = np.trunc(X * cs + Y * sn - 0.5).astype(np.int64)
    sy = np.trunc(Y * cs - X * sn - 0.5).astype(np.int64)
    inside = (sx >= 0) & (sx < w) & (sy >= 0) & (sy < h)
    r = np.where(inside[..., None], p[np.clip(sy, 0, h - 1), np.clip(sx, 0, w - 1)], fill)
    r.astype(np.uint8).tofile(out + '/rotate_%d_%dx%d' % (a, nw, nh))
