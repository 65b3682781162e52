#!/usr/bin/env python3
"""Pictures for the image decoder tests and what the reference decoders make of them.

Usage: make_fixtures.py OUTDIR

For every fixture NAME.EXT it writes NAME.EXT.ref: a line "W H" then W*H*4 bytes of RGBA as the
reference decoder (Pillow, ImageMagick or gifsicle+Pillow) reads the file. Frames of animations
are NAME.gif.fN.ref. PNG and BMP files are encoded here by hand so that every colour type, bit
depth and layout is covered whatever the encoders of the day choose to write.
"""
import os
import struct
import subprocess
import sys
import zlib

from PIL import Image, ImageSequence

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)


def path(name):
    return os.path.join(OUT, name)


def write_ref(name, img):
    if img.mode.startswith("I"):
        # 16-bit grey: Pillow would clip on conversion; the top byte is the 8-bit sample.
        img = img.point(lambda v: v / 256).convert("L")
    img = img.convert("RGBA")
    with open(path(name) + ".ref", "wb") as f:
        f.write(b"%d %d\n" % img.size)
        f.write(img.tobytes())


def pattern(w, h, alpha=False):
    """A picture with gradients, hard edges and (optionally) graded transparency."""
    px = []
    for y in range(h):
        for x in range(w):
            r = (x * 255) // max(1, w - 1)
            g = (y * 255) // max(1, h - 1)
            b = 255 if (x // 4 + y // 4) % 2 else 40
            a = ((x + y) * 255) // max(1, w + h - 2) if alpha else 255
            px.append((r, g, b, a))
    return px


# ---- PNG, by hand ----

def png_chunk(kind, data):
    c = struct.pack(">I", len(data)) + kind + data
    return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def pack_row(samples, depth):
    if depth >= 8:
        fmt = ">%d%s" % (len(samples), "B" if depth == 8 else "H")
        return struct.pack(fmt, *samples)
    out = bytearray()
    per = 8 // depth
    for i in range(0, len(samples), per):
        v = 0
        for j in range(per):
            s = samples[i + j] if i + j < len(samples) else 0
            v = (v << depth) | s
        out.append(v)
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def write_png(name, w, h, ctype, depth, rows, interlace=False, trns=None, plte=None, phys=None):
    """rows[y][x] is a tuple of samples of the colour type."""
    raw = bytearray()
    if not interlace:
        for y in range(h):
            raw += b"\0" + pack_row([s for px in rows[y] for s in px], depth)
    else:
        for x0, y0, dx, dy in ADAM7:
            for y in range(y0, h, dy):
                line = [rows[y][x] for x in range(x0, w, dx)]
                if line:
                    raw += b"\0" + pack_row([s for px in line for s in px], depth)
    data = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ctype, 0, 0, 1 if interlace else 0))
    if phys:
        data += png_chunk(b"pHYs", struct.pack(">IIB", phys, phys, 1))
    if plte:
        data += png_chunk(b"PLTE", b"".join(bytes(c) for c in plte))
    if trns is not None:
        data += png_chunk(b"tRNS", trns)
    data += png_chunk(b"IDAT", zlib.compress(bytes(raw))) + png_chunk(b"IEND", b"")
    with open(path(name), "wb") as f:
        f.write(data)
    write_ref(name, Image.open(path(name)))


def png_fixtures():
    w, h = 37, 23
    base = pattern(w, h, alpha=True)
    at = lambda x, y: base[y * w + x]
    for il in (False, True):
        sfx = "_i" if il else ""
        for depth in (1, 2, 4, 8, 16):
            m = (1 << depth) - 1
            rows = [[(((at(x, y)[0] + at(x, y)[1]) // 2) * m // 255,) for x in range(w)] for y in range(h)]
            write_png("grey%d%s.png" % (depth, sfx), w, h, 0, depth, rows, il)
        write_png("grey8_trns%s.png" % sfx, w, h, 0, 8, [[(x * 7 % 256,) for x in range(w)] for y in range(h)], il,
                  trns=struct.pack(">H", 14))
        for depth in (8, 16):
            m = (1 << depth) - 1
            rows = [[tuple(c * m // 255 for c in at(x, y)[:3]) for x in range(w)] for y in range(h)]
            write_png("rgb%d%s.png" % (depth, sfx), w, h, 2, depth, rows, il)
            rows = [[tuple(c * m // 255 for c in at(x, y)) for x in range(w)] for y in range(h)]
            write_png("rgba%d%s.png" % (depth, sfx), w, h, 6, depth, rows, il)
            rows = [[(at(x, y)[0] * m // 255, at(x, y)[3] * m // 255) for x in range(w)] for y in range(h)]
            write_png("greya%d%s.png" % (depth, sfx), w, h, 4, depth, rows, il)
        write_png("rgb8_trns%s.png" % sfx, w, h, 2, 8, [[(x * 6, y * 10, 99) for x in range(w)] for y in range(h)], il,
                  trns=struct.pack(">HHH", 60, 100, 99))
        for depth in (1, 2, 4, 8):
            n = 1 << depth
            plte = [((i * 97) % 256, (i * 31) % 256, (i * 200) % 256) for i in range(n)]
            rows = [[((x + 2 * y) % n,) for x in range(w)] for y in range(h)]
            write_png("pal%d%s.png" % (depth, sfx), w, h, 3, depth, rows, il, plte=plte,
                      trns=bytes([0, 128]) if depth >= 2 else None)
    # A picture tall enough for subsampling bands, and one with a resolution.
    bw, bh = 1200, 900
    rows = [[((x * 255) // bw, (y * 255) // bh, ((x ^ y) & 255)) for x in range(bw)] for y in range(bh)]
    write_png("big.png", bw, bh, 2, 8, rows)
    write_png("dpi.png", 4, 4, 2, 8, [[(1, 2, 3)] * 4] * 4, phys=2835)


# ---- GIF, with Pillow; animation compositing through gifsicle ----

def gif_fixtures():
    w, h = 40, 30
    img = Image.new("P", (w, h))
    img.putpalette([v for i in range(256) for v in ((i * 5) % 256, (i * 11) % 256, (i * 3) % 256)])
    img.putdata([(x + y * 3) % 64 for y in range(h) for x in range(w)])
    img.save(path("still.gif"), interlace=False)
    write_ref("still.gif", Image.open(path("still.gif")))
    img.save(path("interlaced.gif"), interlace=True)
    write_ref("interlaced.gif", Image.open(path("interlaced.gif")))
    img.save(path("transparent.gif"), transparency=5, interlace=False)
    write_ref("transparent.gif", Image.open(path("transparent.gif")))
    # Three frames: a full first frame, a smaller second one restoring to background, a third.
    f1 = img.copy()
    f2 = Image.new("P", (w, h), 0)
    f2.putpalette(img.getpalette())
    f2.putdata([40 if 10 <= x < 30 and 5 <= y < 20 else 0 for y in range(h) for x in range(w)])
    f3 = Image.new("P", (w, h), 0)
    f3.putpalette(img.getpalette())
    f3.putdata([20 if (x // 5 + y // 5) % 2 else 0 for y in range(h) for x in range(w)])
    f1.save(path("anim.gif"), save_all=True, append_images=[f2, f3], duration=[50, 100, 250], disposal=[1, 2, 1],
            loop=2, transparency=0, optimize=False)
    frames = path("anim_frames.gif")
    subprocess.run(["gifsicle", "-U", "-o", frames, path("anim.gif")], check=True)
    for i, fr in enumerate(ImageSequence.Iterator(Image.open(frames))):
        write_ref("anim.gif.f%d" % i, fr.copy())
    # Three frames: the first clears to background (disposal 2), the second restores what was
    # under it (disposal 3), so the third is drawn on the cleared first.
    r2 = Image.new("P", (w, h), 0)
    r2.putpalette(img.getpalette())
    r2.putdata([50 if 5 <= x < 25 and 8 <= y < 18 else 0 for y in range(h) for x in range(w)])
    r3 = Image.new("P", (w, h), 0)
    r3.putpalette(img.getpalette())
    r3.putdata([30 if (x + y) % 7 == 0 else 0 for y in range(h) for x in range(w)])
    f1.save(path("restore.gif"), save_all=True, append_images=[r2, r3], duration=[50, 100, 250],
            disposal=[2, 3, 1], loop=2, transparency=0, optimize=False)
    frames = path("restore_frames.gif")
    subprocess.run(["gifsicle", "-U", "-o", frames, path("restore.gif")], check=True)
    for i, fr in enumerate(ImageSequence.Iterator(Image.open(frames))):
        write_ref("restore.gif.f%d" % i, fr.copy())
    # Two full frames looping for ever, 100 ms each: the still picture and its negative.
    neg = Image.new("P", (w, h))
    neg.putpalette(img.getpalette())
    neg.putdata([63 - (x + y * 3) % 64 for y in range(h) for x in range(w)])
    img.save(path("blink.gif"), save_all=True, append_images=[neg], duration=[100, 100], loop=0, optimize=False)
    # Truncated in the middle of the picture data.
    data = open(path("still.gif"), "rb").read()
    with open(path("truncated.gif"), "wb") as f:
        f.write(data[: len(data) * 2 // 3])


# ---- BMP and WBMP by hand; ImageMagick reads the reference ----

def magick_ref(name, fmt=""):
    out = subprocess.run(["convert", fmt + path(name), "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
    ident = subprocess.run(["identify", "-format", "%w %h", fmt + path(name)], check=True,
                           capture_output=True).stdout.split()
    with open(path(name) + ".ref", "wb") as f:
        f.write(b"%s %s\n" % (ident[0], ident[1]))
        f.write(out)


def bmp(name, w, h, bits, rows_bytes, palette=None, compression=0, masks=None, topdown=False, os2=False,
        colours_used=None):
    if os2:
        header = struct.pack("<IHHHH", 12, w, h, 1, bits)
        pal = b"".join(bytes((b, g, r)) for r, g, b in (palette or []))
    else:
        n = len(palette) if palette else 0
        header = struct.pack("<IiiHHIIiiII", 40, w, -h if topdown else h, 1, bits, compression, len(rows_bytes), 2835,
                             2835, n if colours_used is None else colours_used, 0)
        pal = b"".join(bytes((b, g, r, 0)) for r, g, b in (palette or []))
        if masks:
            pal = struct.pack("<III", *masks)
    offset = 14 + len(header) + len(pal)
    data = b"BM" + struct.pack("<IHHI", offset + len(rows_bytes), 0, 0, offset) + header + pal + rows_bytes
    with open(path(name), "wb") as f:
        f.write(data)
    magick_ref(name)


def bmp_rows(w, h, bits, value, bottom_up=True):
    out = b""
    order = range(h - 1, -1, -1) if bottom_up else range(h)
    for y in order:
        if bits >= 8:
            row = b"".join(value(x, y) for x in range(w))
        else:
            samples = [value(x, y) for x in range(w)]
            row = pack_row(samples, bits)
        out += row + b"\0" * ((4 - len(row) % 4) % 4)
    return out


def rle8(w, h, value):
    out = b""
    for y in range(h - 1, -1, -1):
        x = 0
        while x < w:
            v = value(x, y)
            n = 1
            while x + n < w and n < 255 and value(x + n, y) == v:
                n += 1
            out += bytes((n, v))
            x += n
        out += b"\0\0"
    return out + b"\0\1"


def bmp_fixtures():
    w, h = 19, 13
    pal256 = [((i * 37) % 256, (i * 91) % 256, (i * 13) % 256) for i in range(256)]
    bmp("bmp24.bmp", w, h, 24, bmp_rows(w, h, 24, lambda x, y: bytes(((x * 13) % 256, (y * 19) % 256, (x * y) % 256))))
    bmp("bmp24_topdown.bmp", w, h, 24,
        bmp_rows(w, h, 24, lambda x, y: bytes(((x * 13) % 256, (y * 19) % 256, (x * y) % 256)), bottom_up=False),
        topdown=True)
    bmp("bmp32.bmp", w, h, 32, bmp_rows(w, h, 32, lambda x, y: bytes((x * 9 % 256, y * 17 % 256, 200, 0))))
    bmp("bmp8.bmp", w, h, 8, bmp_rows(w, h, 8, lambda x, y: bytes(((x + y * 7) % 256,))), palette=pal256)
    bmp("bmp4.bmp", w, h, 4, bmp_rows(w, h, 4, lambda x, y: (x + y) % 16), palette=pal256[:16])
    bmp("bmp1.bmp", w, h, 1, bmp_rows(w, h, 1, lambda x, y: (x ^ y) & 1), palette=[(0, 0, 0), (255, 255, 255)])
    bmp("bmp16_555.bmp", w, h, 16,
        bmp_rows(w, h, 16, lambda x, y: struct.pack("<H", ((x % 32) << 10) | ((y % 32) << 5) | ((x + y) % 32))))
    bmp("bmp16_565.bmp", w, h, 16,
        bmp_rows(w, h, 16, lambda x, y: struct.pack("<H", ((x % 32) << 11) | ((y * 3 % 64) << 5) | ((x + y) % 32))),
        compression=3, masks=(0xF800, 0x07E0, 0x001F))
    bmp("bmp_rle8.bmp", w, h, 8, rle8(w, h, lambda x, y: (x // 4 + y) % 256), palette=pal256, compression=1)
    bmp("bmp_os2.bmp", w, h, 8, bmp_rows(w, h, 8, lambda x, y: bytes(((x * 3 + y) % 256,))), palette=pal256, os2=True)
    # WBMP type 0.
    ww, wh = 21, 9
    rows = b"".join(pack_row([(x + y) % 3 == 0 for x in range(ww)], 1) for y in range(wh))
    with open(path("pic.wbmp"), "wb") as f:
        f.write(bytes((0, 0, ww, wh)) + rows)
    magick_ref("pic.wbmp", "wbmp:")


# ---- JPEG with an Adobe CMYK body; Pillow reads the reference ----

def jpeg_fixtures():
    w, h = 48, 32
    img = Image.new("CMYK", (w, h))
    img.putdata([((x * 5) % 256, (y * 8) % 256, 60, (x + y) % 80) for y in range(h) for x in range(w)])
    img.save(path("cmyk.jpg"), quality=95)
    # Pillow gives the decoded inks; the engine's rule is R = 255 - C - K (and so on), clamped.
    inks = Image.open(path("cmyk.jpg"))
    rgb = Image.new("RGB", inks.size)
    rgb.putdata([tuple(max(0, 255 - v - k) for v in (c, m, y)) for c, m, y, k in inks.getdata()])
    write_ref("cmyk.jpg", rgb)


png_fixtures()
gif_fixtures()
bmp_fixtures()
jpeg_fixtures()
