#!/usr/bin/python3
"""The neighbourhood and pixel-moving effects written from their rules with numpy and plain Python:
reads a top-down picture (WIDTH HEIGHT BPP IN OUTDIR; blue, green, red bytes for 24 bits) and writes
what each effect must give, one file per effect and parameter."""
import math
import sys

import numpy as np

w, h, bpp, src, out = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
ch = bpp // 8
P = np.fromfile(src, dtype=np.uint8).reshape(h, w, ch).astype(np.int64)


def save(name, a):
    np.asarray(a).astype(np.uint8).tofile(out + '/' + name)


def cx(i):
    return np.clip(i, 0, w - 1)


def cy(i):
    return np.clip(i, 0, h - 1)


# horizontal box blur, window n, rounded mean with edges replicated
for n in (1, 3, 4, 7, 15, 20):
    nn = min(15, max(3, n))
    half = nn >> 1
    acc = np.zeros_like(P)
    for k in range(-half, nn - half):
        acc += P[:, cx(np.arange(w) + k)]
    save('blur_%d' % n, np.minimum(255, (acc + half) // nn))

# fractional window length in 17.15
for L in (3 * 32768, 5 * 32768 + 12000, 2 * 32768 + 40000):
    k = (L - 32768) >> 16
    f = ((L - 32768) >> 8) & 255
    xs = np.arange(w)
    s = np.zeros_like(P)
    for j in range(-k, k + 1):
        s += P[:, cx(xs + j)]
    s += (P[:, cx(xs + k + 1)] * f) >> 8
    s += (P[:, cx(xs - k - 1)] * f) >> 8
    save('fine_%d' % L, np.minimum(255, (s << 15) // L))

# edge-preserving smoothing
U = P[cy(np.arange(h) - 1)]
D = P[cy(np.arange(h) + 1)]
M = P
l, r = cx(np.arange(w) - 1), cx(np.arange(w) + 1)
gy = (D[:, l] + 2 * D + D[:, r]) - (U[:, l] + 2 * U + U[:, r])
gx = (U[:, r] + 2 * M[:, r] + D[:, r]) - (U[:, l] + 2 * M[:, l] + D[:, l])
total = sum(X[:, c] for X in (U, M, D) for c in (l, np.arange(w), r))
save('smooth', np.where(np.abs(gx) + np.abs(gy) >= 128, M, np.minimum(255, (total + 4) // 9)))


# oil paint: the most frequent 8-level bin, lowest bin on ties; weights for the fractional radius
def oil(d, wgt):
    reach = d + 1 if wgt is not None else d
    o = np.zeros_like(P)
    for y in range(h):
        for x in range(w):
            for c in range(ch):
                hist = [0] * 32
                for dy in range(-reach, reach + 1):
                    for dx in range(-reach, reach + 1):
                        v = P[cy(y + dy), cx(x + dx), c]
                        inner = abs(dx) <= d and abs(dy) <= d
                        hist[v >> 3] += 256 if inner else (wgt or 0)
                o[y, x, c] = 8 * hist.index(max(hist))
    return o


save('oil_1', oil(1, None))
save('oil_3', oil(3, None))
save('oilq_%d' % (32768 + 16384), oil(1, ((32768 + 16384) >> 7) & 255))


# edges and sketch: Sobel magnitude, border pixels and the image's first and last rows
def edges(th, mode):
    o = np.full_like(P, 255 if mode else 0)
    for y in range(1, h - 1):
        for x in range(1, w - 1):
            m = []
            for c in range(ch):
                T, Mi, B = P[y - 1, :, c], P[y, :, c], P[y + 1, :, c]
                gxx = (T[x + 1] + 2 * Mi[x + 1] + B[x + 1]) - (T[x - 1] + 2 * Mi[x - 1] + B[x - 1])
                gyy = (T[x - 1] + 2 * T[x] + T[x + 1]) - (B[x - 1] + 2 * B[x] + B[x + 1])
                m.append(abs(gxx) + abs(gyy))
            if mode == 0:
                o[y, x] = [0 if v < th else min(v, 255) for v in m]
            else:
                v = sum(min(v, 255) for v in m) // len(m)
                o[y, x] = 255 if v < th else 255 - v
    return o


for th, mode in ((0, 0), (60, 0), (30, 1), (0, 1)):
    save('edges_%d_%d' % (th, mode), edges(th, mode))


# luminance sharpening through the JFIF tables in 16.16
def to_ycc(p):
    B, G, R = p[..., 0], p[..., 1], p[..., 2]
    Y = (19595 * R + 38470 * G + 7471 * B + 32768) >> 16
    Cb = (-11059 * R - 21709 * G + 32768 * B + 8421375) >> 16
    Cr = (32768 * R + 8421375 - 27439 * G - 5329 * B) >> 16
    return np.stack([Y, Cb, Cr], axis=-1)


def to_rgb(p):
    i = np.arange(256)
    rr = (91881 * i - 11728000) >> 16
    bb = (116130 * i - 14831872) >> 16
    gcr = (5990656 - 46802 * i) >> 16
    gcb = (2919680 - 22554 * i) >> 16
    Y, Cb, Cr = p[..., 0], p[..., 1], p[..., 2]
    return np.stack([np.clip(Y + bb[Cb], 0, 255), np.clip(Y + gcb[Cb] + gcr[Cr], 0, 255),
                     np.clip(Y + rr[Cr], 0, 255)], axis=-1)


def sharpen(s):
    q = to_ycc(P) if ch == 3 else P.copy()
    v = q[..., 0].copy()
    hs = v[:, cx(np.arange(w) - 1)] + v + v[:, cx(np.arange(w) + 1)]
    S = hs[cy(np.arange(h) - 1)] + hs + hs[cy(np.arange(h) + 1)]
    g = 9 * v - S
    res = v.copy()
    for y in range(h):
        for x in range(w):
            if -48 <= g[y, x] <= 48:
                continue
            dx = x - w // 2
            t = (s * (dx * dx + (h * h) // 4)) // max(1, (w * w + h * h) // 4)
            k = ((s + t) * 384) >> 8
            res[y, x] = min(255, max(0, v[y, x] + ((k * g[y, x]) >> 8)))
    q[..., 0] = res
    return to_rgb(q) if ch == 3 else q


for s in (1, 40, 100):
    save('sharpen_%d' % s, sharpen(s))


# twirl, bulge and pinch inside the inscribed ellipse
def geometry():
    a, b = (w - 1) ** 2, (h - 1) ** 2
    n = (a + b).bit_length()
    sh = 9
    if 31 - n < 9:
        sh = 31 - n
        a >>= 9 - sh
        b >>= 9 - sh
    return max(a, 1), max(b, 1), sh


def radial_apply(rule):
    a, b, sh = geometry()
    X0, Y0 = w * 16384 - 8192, h * 16384 - 8192
    o = P.copy()
    for y in range(h):
        for x in range(w):
            t, c = 2 * x - w + 1, h - 1 - 2 * y
            v = ((c * c) << sh) // b + ((t * t) << sh) // a
            if v > 511:
                continue
            v = max(v, 1)
            sx, u = rule(t, c, v, X0, Y0)
            sx = min(max(sx >> 15, 0), w - 1)
            u = min(max(u >> 15, 0), h - 1)
            o[y, x] = P[h - 1 - u, sx]
    return o


def twirl(s):
    cs, sn = [0] * 512, [0] * 512
    for i in range(1, 512):
        rho = math.sqrt(i / 512)
        th = -(s * math.pi / 50) * (rho - 1) ** 2
        cs[i], sn[i] = int(math.cos(th) * 16384), int(math.sin(th) * 16384)
    return radial_apply(lambda t, c, v, X0, Y0: (t * cs[v] - c * sn[v] + X0, t * sn[v] + c * cs[v] + Y0))


def radial(s, mode):
    tab = [0] * 512
    for i in range(1, 512):
        tab[i] = int(math.pow(i / 512, 0.0075 * s) * 16384) if mode else int(16384 / math.pow(i / 512, 0.003 * s))
    return radial_apply(lambda t, c, v, X0, Y0: (t * tab[v] + X0, c * tab[v] + Y0))


for s in (20, 100):
    save('twirl_%d' % s, twirl(s))
for s in (30, 100):
    save('bulge_%d' % s, radial(s, 1))
    save('pinch_%d' % s, radial(s, 0))


# curve distortions
def curve(s):
    c = []
    for i in range(256):
        if s > 0:
            E = (30 - s) ** 3 // 30
            v = math.sqrt((E + 255) ** 2 + E * E - (i - E - 255) ** 2) - E
        else:
            E = (s + 30) ** 3 // 30
            v = (E + 255) - math.sqrt((E + 255) ** 2 + E * E - (i + E) ** 2)
        c.append(int(min(255, max(0, v))))
    c[0], c[255] = 0, 255
    return c


def at(c, x):
    k = int(x)
    v = c[k] * (k + 1 - x)
    if k <= 254:
        v += c[k + 1] * (x - k)
    return v


def coord_map(c, n):
    n = max(2, n)
    m, x = [], 0.0
    for i in range(n):
        m.append(int(at(c, min(x, 255.0)) * (n - 1) / 255 + 0.5))
        x += 255 / (n - 1)
    return m


FILL = 0xEEEEEE
fillpx = [0xEE, 0xEE, 0xEE] if ch == 3 else [(0xEE * 150 + 0xEE * 76 + 0xEE * 29) // 255]


def curve_distort(typ, s):
    c = curve(s)
    o = P.copy()
    if typ in (0, 1):
        m = coord_map(c, w if typ == 0 else h)
        for y in range(h):
            for x in range(w):
                sx, sy = (m[x], y) if typ == 0 else (x, m[y])
                o[y, x] = P[sy, sx] if sx < w and sy < h else fillpx
        return o
    tab = [0] * 1024
    for i in range(1 if typ == 2 else 0, 512):
        x = i * 255 / 512
        d = x - at(c, x)
        if typ == 2:
            tab[i] = int((1 + 0.01 * d if d >= 0 else 1 / (1 - 0.01 * d)) * 16384)
        else:
            tab[i], tab[512 + i] = int(math.cos(d * math.pi / 100) * 16384), int(math.sin(d * math.pi / 100) * 16384)
    Lx, Ly, sh = (1 - w) ** 2, (1 - h) ** 2, 9
    n = (Lx + Ly).bit_length()
    if n > 22:
        sh = 31 - n
        Lx >>= 9 - sh
        Ly >>= 9 - sh
    Lx, Ly = max(Lx, 1), max(Ly, 1)
    Cx, Cy = w * 16384 - 8192, h * 16384 - 8192
    for y in range(h):
        for x in range(w):
            B, A = 2 * x - w + 1, 2 * y - h + 1
            D = ((B * B) << sh) // Lx + ((A * A) << sh) // Ly
            if D >= 512:
                continue
            D = max(D, 1)
            if typ == 2:
                X, Y = (tab[D] * B + Cx) >> 15, (tab[D] * A + Cy) >> 15
            else:
                cc, ss = tab[D], tab[512 + D]
                X, Y = (cc * B - ss * A + Cx) >> 15, (ss * B + cc * A + Cy) >> 15
            o[y, x] = P[min(max(Y, 0), h - 1), min(max(X, 0), w - 1)]
    return o


for typ in range(4):
    for s in (30, -12):
        save('curve_%d_%d' % (typ, s), curve_distort(typ, s))
