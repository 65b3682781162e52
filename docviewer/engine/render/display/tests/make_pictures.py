#!/usr/bin/env python3
"""Pictures for the picture-item tests, drawn here with Pillow, and what Pillow decodes them to.

Usage: make_pictures.py OUTDIR

For every picture NAME.EXT it writes NAME.EXT.ref: a line "W H" then W*H*4 bytes of RGBA as
Pillow reads the file back, which the tests hand to cairo as the reference.
"""
import math
import os
import sys

from PIL import Image, ImageDraw

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)


def path(name):
    return os.path.join(OUT, name)


def write_ref(name):
    img = Image.open(path(name)).convert("RGBA")
    with open(path(name) + ".ref", "wb") as f:
        f.write(b"%d %d\n" % img.size)
        f.write(img.tobytes())


def scene(w, h):
    """Smooth gradients with a few hard edges, so both smoothing and placement show."""
    img = Image.new("RGB", (w, h))
    px = img.load()
    for y in range(h):
        for x in range(w):
            r = int(255 * x / max(1, w - 1))
            g = int(255 * y / max(1, h - 1))
            b = int(127 + 127 * math.sin(x / 5.0) * math.cos(y / 7.0))
            px[x, y] = (r, g, b)
    d = ImageDraw.Draw(img)
    d.ellipse((w // 4, h // 4, w // 4 + w // 3, h // 4 + h // 3), fill=(250, 250, 40))
    d.rectangle((w - w // 4, 2, w - 3, h // 2), fill=(20, 20, 120))
    d.line((0, h - 1, w - 1, h // 2), fill=(255, 255, 255), width=2)
    return img


photo = scene(48, 36)
photo.save(path("photo.png"))
photo.save(path("photo.jpg"), quality=95, subsampling=0)

# A palette picture with a transparent background.
logo = Image.new("P", (40, 30), 0)
logo.putpalette([255, 0, 255, 200, 30, 30, 30, 120, 220, 250, 210, 20] + [0] * (256 * 3 - 12))
d = ImageDraw.Draw(logo)
d.ellipse((2, 2, 26, 26), fill=1)
d.rectangle((18, 8, 37, 27), fill=2)
d.polygon([(8, 26), (20, 4), (32, 26)], fill=3)
logo.save(path("logo.gif"), transparency=0)

# Graded transparency.
alpha = Image.new("RGBA", (40, 30))
px = alpha.load()
for y in range(30):
    for x in range(40):
        px[x, y] = (30 + 5 * x, 200 - 6 * y, 120, min(255, 12 * x + 20))
alpha.save(path("alpha.png"))

# Big enough that a quarter-turn copy of it at full size does not fit the test's memory limit.
scene(256, 192).resize((1024, 768), Image.BILINEAR).save(path("big.jpg"), quality=90)

for name in ("photo.png", "photo.jpg", "logo.gif", "alpha.png"):
    write_ref(name)
