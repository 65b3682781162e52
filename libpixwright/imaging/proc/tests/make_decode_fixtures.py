#!/usr/bin/python3
"""Pictures of every depth the codecs deliver, made with PIL and ImageMagick, each with the
R, G, B picture the library must decode it to (alpha laid over white by opacity, a GIF's
transparent colour white). Writes NAME, NAME.rgb and a line "NAME width height tolerance" of
manifest.txt into the folder given."""
import os
import random
import struct
import subprocess
import sys

from PIL import Image

out = sys.argv[1]
manifest = []
rng = random.Random(35)


def noise(w, h, mode='RGB'):
    im = Image.new('RGB', (w, h))
    im.putdata([((x * 7 + y * 3) & 255, rng.randrange(256), (x * y) & 255) for y in range(h) for x in range(w)])
    return im.convert(mode) if mode != 'RGB' else im


def over_white(c, a):
    if a == 255:
        return c
    if a == 0:
        return 255
    return (((a * (c - 255)) >> 8) - 1) & 255


def add(name, ref, tol=0):
    ref.save(os.path.join(out, name + '.ppm'))
    with open(os.path.join(out, name + '.rgb'), 'wb') as f:
        f.write(ref.convert('RGB').tobytes())
    manifest.append('%s %d %d %d' % (name, ref.width, ref.height, tol))


def path(name):
    return os.path.join(out, name)


W, H = 37, 23
rgb = noise(W, H)
rgb.save(path('rgb24.bmp'))
add('rgb24.bmp', rgb)
pal = rgb.convert('P', palette=Image.ADAPTIVE, colors=200)
pal.save(path('pal8.bmp'))
add('pal8.bmp', pal.convert('RGB'))
mono = rgb.convert('1')
mono.save(path('mono1.bmp'))
add('mono1.bmp', mono.convert('RGB'))
rgba = noise(W, H, 'RGBA')
rgba.putalpha(Image.frombytes('L', (W, H), bytes(rng.randrange(256) for _ in range(W * H))))
clear = rgb.copy()
clear.putalpha(0)
clear.save(path('rgba32.bmp'))  # the fourth byte of a BMP pixel is transparency: 0 keeps the colour
add('rgba32.bmp', rgb)
subprocess.run(['convert', path('pal8.bmp'), '-colors', '12', '-type', 'Palette', 'BMP3:' + path('pal4.bmp')], check=True)
add('pal4.bmp', Image.open(path('pal4.bmp')).convert('RGB'))


def bmp16(name, masks, pack, unpack):
    # written here: the ImageMagick at hand leaves the bit fields out of its 5-6-5 files
    stride = (W * 2 + 3) & ~3
    data = b''
    for y in reversed(range(H)):
        row = b''.join(struct.pack('<H', pack(*rgb.getpixel((x, y)))) for x in range(W))
        data += row + b'\0' * (stride - len(row))
    extra = struct.pack('<III', *masks) if masks else b''
    off = 54 + len(extra)
    head = b'BM' + struct.pack('<IHHI', off + len(data), 0, 0, off)
    info = struct.pack('<IiiHHIIiiII', 40, W, H, 1, 16, 3 if masks else 0, len(data), 2835, 2835, 0, 0)
    with open(path(name), 'wb') as f:
        f.write(head + info + extra + data)
    ref = Image.new('RGB', (W, H))
    ref.putdata([unpack(*p) for p in rgb.getdata()])
    add(name, ref)


bmp16('rgb565.bmp', (0xF800, 0x07E0, 0x001F), lambda r, g, b: (r >> 3) << 11 | (g >> 2) << 5 | b >> 3,
      lambda r, g, b: (r & 0xF8, g & 0xFC, b & 0xF8))
bmp16('rgb555.bmp', None, lambda r, g, b: (r >> 3) << 10 | (g >> 3) << 5 | b >> 3,
      lambda r, g, b: (r & 0xF8, g & 0xF8, b & 0xF8))

rgb.save(path('rgb24.png'))
add('rgb24.png', rgb)
grey = rgb.convert('L')
grey.save(path('grey8.png'))
add('grey8.png', grey.convert('RGB'))
mono.save(path('grey1.png'))
add('grey1.png', mono.convert('RGB'))
pal.save(path('pal8.png'))
add('pal8.png', pal.convert('RGB'))
rgba.save(path('rgba.png'))
ref = Image.new('RGB', (W, H))
ref.putdata([tuple(over_white(c, p[3]) for c in p[:3]) for p in rgba.getdata()])
add('rgba.png', ref)
la = rgba.convert('LA')
la.save(path('greyalpha.png'))
ref = Image.new('RGB', (W, H))
ref.putdata([(g, g, g) for g, a in la.getdata()])  # grey rows without a palette keep their grey, alpha unread
add('greyalpha.png', ref)
subprocess.run(['convert', path('rgb24.png'), '-interlace', 'PNG', path('interlaced.png')], check=True)
add('interlaced.png', rgb)

pal.save(path('pal.gif'))
add('pal.gif', pal.convert('RGB'))
tr = pal.copy()
tr.info['transparency'] = 5
tr.save(path('transparent.gif'), transparency=5)
ref = pal.convert('RGB')
ref.putdata([(255, 255, 255) if i == 5 else c for i, c in zip(pal.getdata(), ref.getdata())])
add('transparent.gif', ref)
frames = [noise(W, H).convert('P', palette=Image.ADAPTIVE, colors=64) for _ in range(3)]
frames[0].save(path('animated.gif'), save_all=True, append_images=frames[1:], duration=50)
add('animated.gif', frames[0].convert('RGB'))
subprocess.run(['convert', '-size', '10x10', 'xc:#0000ff', '-repage', '20x20+5+5', path('offset.gif')], check=True)
ref = Image.new('RGB', (20, 20), (255, 255, 255))
ref.paste((0, 0, 255), (5, 5, 15, 15))
add('offset.gif', ref)

with open(path('manifest.txt'), 'w') as f:
    f.write('\n'.join(manifest) + '\n')
