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

# sepia: grey by lightness, the brightness and contrast table (-20, -40), then the brown tint
SEPIA_RED = [
    0, 1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, 16, 18, 19,
    20, 21, 23, 24, 25, 27, 28, 29, 30, 32, 33, 34, 35, 37, 38, 39,
    40, 42, 43, 44, 45, 46, 48, 49, 50, 51, 53, 54, 55, 56, 57, 59,
    60, 61, 62, 63, 65, 66, 67, 68, 69, 70, 72, 73, 74, 75, 76, 77,
    79, 80, 81, 82, 83, 84, 85, 87, 88, 89, 90, 91, 92, 93, 95, 96,
    97, 98, 99, 100, 101, 102, 103, 105, 106, 107, 108, 109, 110, 111, 112, 113,
    114, 115, 116, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130,
    131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 145, 146, 147,
    148, 149, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162,
    163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 174, 175, 176, 177,
    178, 179, 180, 181, 182, 183, 184, 185, 185, 186, 187, 188, 189, 190, 191, 192,
    193, 193, 194, 195, 196, 197, 198, 199, 199, 200, 201, 202, 203, 204, 205, 205,
    206, 207, 208, 209, 210, 210, 211, 212, 213, 214, 215, 215, 216, 217, 218, 219,
    219, 220, 221, 222, 223, 223, 224, 225, 226, 226, 227, 228, 229, 230, 230, 231,
    232, 233, 233, 234, 235, 236, 236, 237, 238, 239, 239, 240, 241, 241, 242, 243,
    244, 244, 245, 246, 247, 247, 248, 249, 249, 250, 251, 251, 252, 253, 254, 255,
]
SEPIA_BLUE = [
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
    2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
    18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 29, 30, 31, 32, 33, 34,
    35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50,
    51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66,
    67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82,
    83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 96, 97, 98, 99,
    100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115,
    116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 132,
    133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148,
    149, 150, 151, 152, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165,
    166, 167, 168, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 181, 182, 183,
    184, 185, 186, 187, 188, 190, 191, 192, 193, 194, 195, 196, 198, 199, 200, 201,
    202, 204, 205, 206, 207, 209, 210, 211, 213, 214, 215, 217, 218, 219, 221, 222,
    224, 225, 227, 228, 230, 232, 233, 235, 237, 239, 241, 243, 246, 248, 250, 253,
]


def rgb_to_hs(R, G, B):
    mn, mx = min(R, G, B), max(R, G, B)
    if mn == mx:
        return 0, 0
    d = mx + mn if (mx + mn) >> 1 <= 127 else 511 - (mx + mn)
    s = int((mx - mn) * 255 / d)
    D = 2 * (mx - mn)
    if R == mx:
        hh = int((G - B) * 85 / D)
    elif G == mx:
        hh = int((B - R) * 85 / D) + 85
    else:
        hh = int((R - G) * 85 / D) + 170
    if hh < 0:
        hh += 255
    elif hh > 255:
        hh -= 255
    return hh, s


tint = np.zeros((3, 256), dtype=np.int64)
for i in range(256):
    hh, s = rgb_to_hs(SEPIA_RED[i], i, SEPIA_BLUE[i])
    if s == 0:
        tint[:, i] = i
        continue
    e = i * (255 + s) if i <= 127 else (i + s) * 255 - i * s
    f = 510 * i - e
    k = 2 * (e - f)
    for part, t in enumerate((hh + 85, hh, hh - 85)):
        if t < 0:
            t += 255
        elif t > 255:
            t -= 255
        if t <= 42:
            v = f + int(t * k / 85)
        elif t <= 127:
            v = e
        elif t <= 169:
            v = f + int((170 - t) * k / 85)
        else:
            v = f
        tint[part, i] = (v + (v >> 8)) >> 8
lightness = (p.max(axis=2) + p.min(axis=2)) >> 1
g = bc_table(-20, -40)[lightness.astype(np.uint8)]
np.stack([tint[2][g], tint[1][g], tint[0][g]], axis=2).astype(np.uint8).tofile(out + '/sepia')

# emboss: each pixel against its neighbour at level pixels in one of eight directions; the
# outer frame of level pixels takes the mode's edge value
def emboss(img, level, mode, direction, colour=0):
    hh, ww, nb = img.shape
    dy, dx = {1: (1, -1), 8: (1, -1), 2: (1, 0), 7: (1, 0), 3: (1, 1), 6: (1, 1), 4: (0, 1), 5: (0, 1)}[direction]
    dy, dx = dy * level, dx * level
    fwd = direction in (8, 7, 6, 4)
    res = img.copy()
    cb = [(colour >> 16) & 255, (colour >> 8) & 255, colour & 255]
    for y in range(hh):
        for x in range(ww):
            frame = y < level or y >= hh - level or x < min(level, ww) or x >= ww - min(level, ww)
            px = img[y, x]
            if frame:
                if mode == 1:
                    continue
                res[y, x] = (cb if nb == 3 else [colour & 255]) if mode == 4 else 128
                continue
            npl, nmi = img[y + dy, x + dx], img[y - dy, x - dx]
            D = npl - nmi if fwd else nmi - npl
            d = npl - px if fwd else px - npl
            if mode == 1:
                v = px + (int(D.sum() / 3) if nb == 3 else D)
            elif mode == 2:
                v = d + 128
            elif mode == 3:
                v = np.full(nb, int(d.sum() / 3) + 128) if nb == 3 else d + 128
            else:
                v = (np.array(cb) if nb == 3 else np.array([cb[0]])) + d
            res[y, x] = np.clip(v, 0, 255)
    return res


small = p[:20, :23]
for level, mode, direction in ((1, 1, 1), (3, 1, 4), (2, 2, 7), (1, 3, 5), (3, 3, 2), (2, 4, 6), (1, 4, 8)):
    emboss(small, level, mode, direction, 0x123456).astype(np.uint8).tofile(
        out + '/emboss_%d_%d_%d' % (level, mode, direction))
    emboss(grey[:20, :23, None], level, mode, direction, 0x123456).astype(np.uint8).tofile(
        out + '/embossgrey_%d_%d_%d' % (level, mode, direction))


# fine emboss: direction 1 at a Q15 distance, each neighbour the weighted mean of the four pixels
# around it (weights in 1/65536, truncated); the frame of whole + 1 pixels keeps (mode 1) or greys
def emboss_fine(img, level, mode):
    hh, ww, nb = img.shape
    i, t = level >> 15, (level >> 7) & 255
    m = i + 1
    wn, ws, wf = (256 - t) ** 2, t * (256 - t), t * t
    res = img.copy()
    for y in range(hh):
        for x in range(ww):
            if y < m or y >= hh - m or x < min(m, ww) or x >= ww - min(m, ww):
                if mode == 3:
                    res[y, x] = 128
                continue
            px = img[y, x]
            npl = (img[y + i, x - i] * wn + img[y + i, x - i - 1] * ws + img[y + i + 1, x - i] * ws +
                   img[y + i + 1, x - i - 1] * wf) >> 16
            nmi = (img[y - i, x + i] * wn + img[y - i, x + i + 1] * ws + img[y - i - 1, x + i] * ws +
                   img[y - i - 1, x + i + 1] * wf) >> 16
            if mode == 1:
                D = nmi - npl
                v = px + (int(D.sum() / 3) if nb == 3 else D)
            else:
                v = np.full(nb, int((px.sum() - npl.sum()) / 3) + 128) if nb == 3 else px - npl + 128
            res[y, x] = np.clip(v, 0, 255)
    return res


for level, mode in ((32768, 1), (49152, 3), (3 * 32768 + 5000, 1), (20000, 3), (65536, 3)):
    emboss_fine(small, level, mode).astype(np.uint8).tofile(out + '/embossfine_%d_%d' % (level, mode))
    emboss_fine(grey[:20, :23, None], level, mode).astype(np.uint8).tofile(
        out + '/embossfinegrey_%d_%d' % (level, mode))
