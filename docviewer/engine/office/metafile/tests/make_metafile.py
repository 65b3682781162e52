#!/usr/bin/env python3
"""Writes the metafile tests' fixtures into the folder given: WMF (plain, placeable, behind a
16-bit clipboard header) and EMF files drawing a rectangle, an ellipse, a polygon and a line of
text, and broken copies whose records name more than they hold.

usage: make_metafile.py <folder>
"""
import os
import struct
import sys


def wmf_record(fn, words=b''):
    body = struct.pack('<H', fn) + words
    size = (4 + len(body)) // 2
    return struct.pack('<I', size) + body


def w(*v):
    return struct.pack('<%dh' % len(v), *v)


def wmf_setup():
    """A 1000 by 500 anisotropic window, a red brush and a null pen selected."""
    recs = []
    recs.append(wmf_record(0x0103, w(8)))                    # map mode anisotropic
    recs.append(wmf_record(0x020B, w(0, 0)))                 # window origin (y, x)
    recs.append(wmf_record(0x020C, w(500, 1000)))            # window extent (y, x)
    recs.append(wmf_record(0x02FC, w(0) + struct.pack('<I', 0x0000FF) + w(0)))  # red brush -> slot 0
    recs.append(wmf_record(0x02FA, w(5, 0) + w(0) + struct.pack('<I', 0)))      # null pen -> slot 1
    recs.append(wmf_record(0x012D, w(0)))                    # select brush
    recs.append(wmf_record(0x012D, w(1)))                    # select pen
    return recs


def wmf_body(bad=False):
    recs = wmf_setup()
    recs.append(wmf_record(0x041B, w(300, 500, 100, 100)))   # rectangle: bottom, right, top, left
    recs.append(wmf_record(0x02FC, w(0) + struct.pack('<I', 0xFF0000) + w(0)))  # blue brush -> slot 2
    recs.append(wmf_record(0x012D, w(2)))
    recs.append(wmf_record(0x0418, w(450, 900, 350, 600)))   # ellipse
    pts = [(100, 400), (300, 400), (200, 480)]
    if bad:
        # Claims 200 points but holds three: skipped, and playback goes on.
        recs.append(wmf_record(0x0324, w(200) + b''.join(w(x, y) for x, y in pts)))
    else:
        recs.append(wmf_record(0x0324, w(len(pts)) + b''.join(w(x, y) for x, y in pts)))
    recs.append(wmf_record(0x0209, struct.pack('<I', 0x000000)))   # text colour black
    font = w(-60, 0, 0, 0, 700) + bytes([0, 0, 0, 0, 0, 0, 0, 0]) + b'Arial\0'
    recs.append(wmf_record(0x02FB, font))                    # font -> slot 3
    recs.append(wmf_record(0x012D, w(3)))
    s = b'Hello WMF'
    recs.append(wmf_record(0x0521, w(len(s)) + s + (b'\0' if len(s) % 2 else b'') + w(80, 600)))  # text out: y, x
    recs.append(wmf_record(0x0000))
    return b''.join(recs)


def dib(width=4, height=2):
    """A bottom-up 24-bit DIB: blue on the left half, green on the right."""
    stride = (width * 3 + 3) // 4 * 4
    rows = b''
    for y in range(height):
        row = b''.join(bytes([255, 0, 0]) if x < width // 2 else bytes([0, 160, 0]) for x in range(width))
        rows += row + b'\0' * (stride - len(row))
    return struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0) + rows


def features_wmf_body():
    """A red rectangle as the reference, a pie, a chord, an arc and a stretched bitmap."""
    recs = []
    recs.append(wmf_record(0x0103, w(8)))
    recs.append(wmf_record(0x020B, w(0, 0)))
    recs.append(wmf_record(0x020C, w(500, 1000)))
    recs.append(wmf_record(0x02FC, w(0) + struct.pack('<I', 0x0000FF) + w(0)))
    recs.append(wmf_record(0x012D, w(0)))
    recs.append(wmf_record(0x041B, w(300, 500, 100, 100)))                 # rectangle
    recs.append(wmf_record(0x081A, w(400, 700, 400, 900, 480, 900, 320, 700)))  # pie: end (y,x), start, box b,r,t,l
    recs.append(wmf_record(0x0830, w(50, 600, 50, 900, 100, 900, 10, 600)))     # chord
    recs.append(wmf_record(0x0817, w(450, 100, 450, 300, 490, 300, 410, 100)))  # arc
    bits = dib()
    # Stretched DIB: raster operation, colour use, source h, w, y, x, destination h, w, y, x.
    recs.append(wmf_record(0x0F43, struct.pack('<I', 0x00CC0020) + w(0, 2, 4, 0, 0, 100, 200, 350, 550) + bits))
    recs.append(wmf_record(0x0000))
    return b''.join(recs)


def bitmap16(width, height):
    """A one-bit device-dependent bitmap, rows from the top: black left half, white right half."""
    width_bytes = (width + 15) // 16 * 2
    row = bytearray(width_bytes)
    for x in range(width // 2, width):
        row[x // 8] |= 0x80 >> (x % 8)
    return struct.pack('<hhhhBB', 0, width, height, width_bytes, 1, 1) + bytes(row) * height


def blits_wmf_body():
    """A red rectangle as the reference, a pattern blit in a green brush, DIB bits to the device
    and a bit-block and a stretched blit of device-dependent bitmaps."""
    recs = []
    recs.append(wmf_record(0x0103, w(8)))
    recs.append(wmf_record(0x020B, w(0, 0)))
    recs.append(wmf_record(0x020C, w(500, 1000)))
    recs.append(wmf_record(0x02FC, w(0) + struct.pack('<I', 0x0000FF) + w(0)))  # red brush -> slot 0
    recs.append(wmf_record(0x012D, w(0)))
    recs.append(wmf_record(0x041B, w(300, 500, 100, 100)))                       # rectangle
    recs.append(wmf_record(0x02FC, w(0) + struct.pack('<I', 0x00A000) + w(0)))  # green brush -> slot 1
    recs.append(wmf_record(0x012D, w(1)))
    recs.append(wmf_record(0x061D, struct.pack('<I', 0x00F00021) + w(100, 100, 350, 600)))  # pattern blit
    bits = dib(40, 20)
    recs.append(wmf_record(0x0D33, w(0, 20, 0, 0, 0, 20, 40, 350, 100) + bits))  # DIB bits at (100, 350)
    recs.append(wmf_record(0x0922, struct.pack('<I', 0x00CC0020) + w(0, 0, 80, 160, 350, 300) + bitmap16(160, 80)))
    recs.append(wmf_record(0x0B23, struct.pack('<I', 0x00CC0020) + w(8, 16, 0, 0, 100, 150, 380, 800) + bitmap16(16, 8)))
    recs.append(wmf_record(0x0000))
    return b''.join(recs)


def blits_emf():
    """A pattern blit, a bit-block blit, a stretched blit and DIB bits to the device."""
    recs = []
    recs.append(emf_record(17, struct.pack('<I', 8)))
    recs.append(emf_record(9, struct.pack('<ii', 1000, 500)))
    recs.append(emf_record(11, struct.pack('<ii', 1000, 500)))
    recs.append(emf_record(39, struct.pack('<IIII', 1, 0, 0x00A000, 0)))
    recs.append(emf_record(37, struct.pack('<I', 1)))
    xform = struct.pack('<ffffff', 1, 0, 0, 1, 0, 0)
    # Pattern blit: no bitmap, PATCOPY over (50, 50)-(150, 150).
    recs.append(emf_record(76, struct.pack('<iiii', 0, 0, 0, 0) + struct.pack('<iiiiIii', 50, 50, 100, 100, 0x00F00021, 0, 0)
                           + xform + struct.pack('<IIIIII', 0, 0, 0, 0, 0, 0)))
    bits = dib()
    head, data = bits[:40], bits[40:]

    def blit(t, dest, extra):
        fixed = 8 + 16 + 16 + 4 + 8 + 24 + 8 + 16 + len(extra)
        body = struct.pack('<iiii', 0, 0, 0, 0) + struct.pack('<iiii', *dest) + struct.pack('<Iii', 0x00CC0020, 0, 0) + xform
        body += struct.pack('<II', 0, 0) + struct.pack('<IIII', fixed, len(head), fixed + len(head), len(data)) + extra
        return emf_record(t, body + head + data)
    recs.append(blit(76, (200, 50, 4, 2), b''))                                   # drawn at its own size
    recs.append(blit(77, (300, 50, 200, 100), struct.pack('<ii', 4, 2)))          # stretched
    fixed = 8 + 16 + 24 + 16 + 12
    body = struct.pack('<iiii', 0, 0, 0, 0) + struct.pack('<iiiiii', 600, 50, 0, 0, 4, 2)
    body += struct.pack('<IIIIIII', fixed, len(head), fixed + len(head), len(data), 0, 0, 2)
    recs.append(emf_record(80, body + head + data))
    return emf_file(recs, 2)


def features_emf():
    """A world transform moving a rectangle, a pie, and stretched DIB bits."""
    recs = emf_setup()
    recs.append(emf_record(35, struct.pack('<ffffff', 1, 0, 0, 1, 100, 50)))          # translate (100, 50)
    recs.append(emf_record(43, struct.pack('<iiii', 0, 0, 200, 100)))                  # at (100, 50)-(300, 150)
    recs.append(emf_record(36, struct.pack('<ffffffI', 0, 0, 0, 0, 0, 0, 1)))         # back to identity
    recs.append(emf_record(47, struct.pack('<iiiiiiii', 600, 50, 800, 250, 800, 150, 700, 50)))  # pie, a quarter
    bits = dib()
    head, data = bits[:40], bits[40:]
    body = struct.pack('<iiii', 0, 0, 0, 0) + struct.pack('<iiiiii', 400, 300, 0, 0, 4, 2)
    body += struct.pack('<IIIIIIii', 80, len(head), 80 + len(head), len(data), 0, 0x00CC0020, 200, 100)
    recs.append(emf_record(81, body + head + data))
    return emf_file(recs, 2)


def clips_wmf_body():
    """A clip inside a saved level, a rectangle cut by it, the level restored, a rectangle drawn
    whole, then a clip left open over an ellipse."""
    recs = wmf_setup()
    recs.append(wmf_record(0x001E))                          # save
    recs.append(wmf_record(0x0416, w(300, 500, 100, 100)))   # intersect clip: bottom, right, top, left
    recs.append(wmf_record(0x041B, w(400, 900, 50, 50)))     # rectangle beyond the clip
    recs.append(wmf_record(0x0127, w(-1)))                   # restore
    recs.append(wmf_record(0x041B, w(450, 950, 420, 600)))
    recs.append(wmf_record(0x0416, w(480, 980, 20, 20)))     # left open at the end
    recs.append(wmf_record(0x0418, w(450, 900, 350, 600)))
    recs.append(wmf_record(0x0000))
    return b''.join(recs)


def clips_emf():
    """A saved level whose clip is a path bracket (a rectangle, winding fill), an ellipse under
    it, the level restored."""
    recs = []
    recs.append(emf_record(17, struct.pack('<I', 8)))
    recs.append(emf_record(9, struct.pack('<ii', 1000, 500)))
    recs.append(emf_record(11, struct.pack('<ii', 1000, 500)))
    recs.append(emf_record(39, struct.pack('<IIII', 1, 0, 0x0000FF, 0)))
    recs.append(emf_record(37, struct.pack('<I', 1)))
    recs.append(emf_record(37, struct.pack('<I', 0x80000008)))
    recs.append(emf_record(19, struct.pack('<I', 2)))                    # winding
    recs.append(emf_record(33, b''))                                      # save
    recs.append(emf_record(59, b''))                                      # begin path
    recs.append(emf_record(43, struct.pack('<iiii', 200, 100, 400, 300)))
    recs.append(emf_record(60, b''))                                      # end path
    recs.append(emf_record(67, struct.pack('<I', 5)))                     # select clip path (copy)
    recs.append(emf_record(42, struct.pack('<iiii', 100, 50, 900, 450)))  # ellipse, cut
    recs.append(emf_record(34, struct.pack('<i', -1)))                    # restore
    recs.append(emf_record(30, struct.pack('<iiii', 0, 0, 10, 10)))       # a clip the end undoes
    return emf_file(recs, 2)


def viewports_wmf_body():
    """A 1000 by 500 window drawn through viewports that would scale, move, square and flip it:
    twice the window, moved by half of it, isotropic over a square, and flipped upwards. LibreOffice
    draws every rectangle where the window alone puts it."""
    recs = []
    def brush(slot, colour):
        recs.append(wmf_record(0x02FC, w(0) + struct.pack('<I', colour) + w(0)))
        recs.append(wmf_record(0x012D, w(slot)))
    recs.append(wmf_record(0x02FA, w(5, 0) + w(0) + struct.pack('<I', 0)))   # null pen -> slot 0
    recs.append(wmf_record(0x012D, w(0)))
    recs.append(wmf_record(0x0103, w(8)))                    # anisotropic
    recs.append(wmf_record(0x020B, w(0, 0)))                 # window origin (y, x)
    recs.append(wmf_record(0x020C, w(500, 1000)))            # window extent (y, x)
    recs.append(wmf_record(0x020D, w(0, 0)))                 # viewport origin (y, x)
    recs.append(wmf_record(0x020E, w(1000, 2000)))           # viewport extent: twice the window
    brush(1, 0x0000FF)
    recs.append(wmf_record(0x041B, w(300, 500, 100, 100)))   # red (100, 100)-(500, 300)
    recs.append(wmf_record(0x020D, w(0, 1000)))              # viewport origin: half the viewport across
    brush(2, 0xFF0000)
    recs.append(wmf_record(0x041B, w(200, 300, 100, 100)))   # blue (100, 100)-(300, 200)
    recs.append(wmf_record(0x0103, w(7)))                    # isotropic over a square viewport
    recs.append(wmf_record(0x020D, w(0, 0)))
    recs.append(wmf_record(0x020E, w(1000, 1000)))
    brush(3, 0x00FF00)
    recs.append(wmf_record(0x041B, w(450, 900, 350, 600)))   # green (600, 350)-(900, 450)
    recs.append(wmf_record(0x0103, w(8)))                    # flipped upwards
    recs.append(wmf_record(0x020E, w(-500, 1000)))
    recs.append(wmf_record(0x020D, w(500, 0)))
    brush(4, 0x00FFFF)
    recs.append(wmf_record(0x041B, w(150, 900, 50, 700)))    # yellow (700, 50)-(900, 150)
    recs.append(wmf_record(0x0000))
    return b''.join(recs)


def viewport_offset_wmf_body():
    """A 1000 by 500 window whose viewport origin is offset twice by the record that moves it by a
    distance (0x0211), each time before a rectangle: the record is not one the player acts on, so
    every rectangle stays where the window puts it and playback goes on past it."""
    recs = []
    def brush(slot, colour):
        recs.append(wmf_record(0x02FC, w(0) + struct.pack('<I', colour) + w(0)))
        recs.append(wmf_record(0x012D, w(slot)))
    def rect(left, top, right, bottom):
        recs.append(wmf_record(0x041B, w(bottom, right, top, left)))
    recs.append(wmf_record(0x02FA, w(5, 0) + w(0) + struct.pack('<I', 0)))   # null pen -> slot 0
    recs.append(wmf_record(0x012D, w(0)))
    recs.append(wmf_record(0x0103, w(8)))                    # anisotropic
    recs.append(wmf_record(0x020B, w(0, 0)))                 # window origin (y, x)
    recs.append(wmf_record(0x020C, w(500, 1000)))            # window extent (y, x)
    brush(1, 0x0000FF)
    rect(0, 0, 100, 100)
    recs.append(wmf_record(0x0211, w(100, 200)))             # offset viewport origin (y, x)
    brush(2, 0xFF0000)
    rect(300, 100, 400, 200)
    recs.append(wmf_record(0x0211, w(-50, -100)))
    brush(3, 0x00FF00)
    rect(600, 300, 700, 400)
    recs.append(wmf_record(0x0000))
    return b''.join(recs)


def viewport_scale_wmf_body(rules=False):
    """A 1000 by 500 anisotropic window whose viewport is scaled as it goes: a red square drawn
    before any scaling, then x by 2 and y by 1/2, then (on top) x by 1/2 and y by 3 (x 1, y 1.5),
    then x by 2/3... (x 2/3). With rules set, the cases libwmf cannot show: an isotropic mapping
    after x by 2 (the smaller scale, 1.5, on both axes), zero denominators (nothing changes) and
    the text mode (no scaling)."""
    recs = []
    def brush(slot, colour):
        recs.append(wmf_record(0x02FC, w(0) + struct.pack('<I', colour) + w(0)))
        recs.append(wmf_record(0x012D, w(slot)))
    def rect(left, top, right, bottom):
        recs.append(wmf_record(0x041B, w(bottom, right, top, left)))
    def scale(xn, xd, yn, yd):
        recs.append(wmf_record(0x0412, w(yd, yn, xd, xn)))
    recs.append(wmf_record(0x02FA, w(5, 0) + w(0) + struct.pack('<I', 0)))   # null pen -> slot 0
    recs.append(wmf_record(0x012D, w(0)))
    recs.append(wmf_record(0x0103, w(8)))                    # anisotropic
    recs.append(wmf_record(0x020B, w(0, 0)))                 # window origin (y, x)
    recs.append(wmf_record(0x020C, w(500, 1000)))            # window extent (y, x)
    brush(1, 0x0000FF)
    rect(0, 0, 100, 100)
    scale(2, 1, 1, 2)
    brush(2, 0xFF0000)
    rect(100, 200, 200, 400)                                 # at (200, 100)-(400, 200)
    scale(1, 2, 3, 1)
    brush(3, 0x00FF00)
    rect(300, 100, 400, 200)                                 # at (300, 150)-(400, 300)
    scale(2, 3, 1, 1)
    brush(4, 0x00FFFF)
    rect(900, 100, 1050, 200)                                # at (600, 150)-(700, 300)
    if rules:
        scale(3, 1, 1, 1)                                    # x 2, y 1.5
        recs.append(wmf_record(0x0103, w(7)))
        brush(5, 0xFF00FF)
        rect(100, 0, 200, 100)                               # at (150, 0)-(300, 150)
        recs.append(wmf_record(0x0103, w(8)))
        scale(5, 0, 7, 0)                                    # zero denominators: x 2, y 1.5 still
        brush(6, 0x808080)
        rect(100, 200, 200, 300)                             # at (200, 300)-(400, 450)
        recs.append(wmf_record(0x0103, w(1)))
        brush(7, 0x404040)
        rect(800, 400, 900, 500)                             # text mode: where the window puts it
    recs.append(wmf_record(0x0000))
    return b''.join(recs)


def wmf2svg_rects(path):
    """Every rectangle of a WMF where libwmf puts it, in units of its first rectangle (a square of
    100 window units drawn before any scaling), one line per rectangle: left, top, right, bottom.
    None without wmf2svg."""
    import re
    import shutil
    import subprocess
    if not shutil.which('wmf2svg'):
        return None
    svg = subprocess.run(['wmf2svg', path], capture_output=True, check=True, timeout=60).stdout.decode()
    rects = [[float(v) for v in m.groups()] for m in
             re.finditer(r'<rect x="([-\d.]+)" y="([-\d.]+)" width="([-\d.]+)" height="([-\d.]+)"', svg)]
    ux, uy = rects[0][2] / 100, rects[0][3] / 100
    out = ''
    for x, y, width, height in rects:
        left, top = (x - rects[0][0]) / ux, (y - rects[0][1]) / uy
        out += '%f %f %f %f\n' % (left, top, left + width / ux, top + height / uy)
    return out


def wmf(bad=False, body=None, objects=4):
    body = body or wmf_body(bad)
    size_words = (18 + len(body)) // 2
    # The largest record, in words (readers such as libwmf hold records to it).
    largest, at = 0, 0
    while at + 4 <= len(body):
        size = struct.unpack_from('<I', body, at)[0]
        largest = max(largest, size)
        at += 2 * size if size else len(body)
    header = struct.pack('<HHHIHIH', 1, 9, 0x300, size_words, objects, max(100, largest), 0)
    return header + body


def placeable(data, bbox=(0, 0, 1000, 500), inch=1000):
    head = struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, *bbox, inch, 0)
    x = 0
    for i in range(10):
        x ^= struct.unpack_from('<H', head, 2 * i)[0]
    return head + struct.pack('<H', x) + data


def mapping_emf():
    """Window-to-viewport mappings: an isotropic square, a viewport extent scaled by a fraction and
    by a zero denominator, and an isotropic mapping flipped upwards."""
    recs = []
    def brush(slot, colour):
        recs.append(emf_record(39, struct.pack('<IIII', slot, 0, colour, 0)))
        recs.append(emf_record(37, struct.pack('<I', slot)))
    recs.append(emf_record(37, struct.pack('<I', 0x80000008)))             # null pen
    recs.append(emf_record(17, struct.pack('<I', 7)))                      # isotropic
    recs.append(emf_record(9, struct.pack('<ii', 1000, 1000)))             # window extent
    recs.append(emf_record(11, struct.pack('<ii', 1000, 500)))             # viewport extent: half both ways
    brush(1, 0x0000FF)
    recs.append(emf_record(43, struct.pack('<iiii', 0, 0, 1000, 1000)))    # at (0, 0)-(500, 500)
    recs.append(emf_record(17, struct.pack('<I', 8)))                      # anisotropic: (1, 0.5)
    recs.append(emf_record(31, struct.pack('<iiii', 1, 2, 1, 1)))          # x halved: (0.5, 0.5)
    brush(2, 0xFF0000)
    recs.append(emf_record(43, struct.pack('<iiii', 1200, 0, 1600, 800)))  # at (600, 0)-(800, 400)
    recs.append(emf_record(31, struct.pack('<iiii', 1, 0, 1, 1)))          # zero denominator: as it was
    brush(3, 0x00FF00)
    recs.append(emf_record(43, struct.pack('<iiii', 1800, 200, 1900, 400)))  # at (900, 100)-(950, 200)
    recs.append(emf_record(17, struct.pack('<I', 7)))                      # isotropic, y upwards from 500
    recs.append(emf_record(11, struct.pack('<ii', 1000, -500)))
    recs.append(emf_record(12, struct.pack('<ii', 0, 500)))
    brush(4, 0x00FFFF)                                                     # a slot of its own
    recs.append(emf_record(43, struct.pack('<iiii', 0, 0, 200, 200)))      # at (0, 400)-(100, 500)
    return emf_file(recs, 4)


def objects_emf():
    """Stock brushes 1 to 3 fill three rectangles; a blue brush selected and then deleted leaves
    no brush, so the fourth rectangle (under the stock black pen) is only outlined; then a path
    bracket of one figure: a move, a line, a curve from the current position, a line, closed and
    filled."""
    recs = []
    recs.append(emf_record(37, struct.pack('<I', 0x80000008)))             # null pen
    for n, left in ((1, 0), (2, 100), (3, 200)):
        recs.append(emf_record(37, struct.pack('<I', 0x80000000 + n)))     # stock brush n
        recs.append(emf_record(43, struct.pack('<iiii', left, 0, left + 50, 50)))
    recs.append(emf_record(39, struct.pack('<IIII', 1, 0, 0xFF0000, 0)))   # blue brush, index 1
    recs.append(emf_record(37, struct.pack('<I', 1)))
    recs.append(emf_record(40, struct.pack('<I', 1)))                      # deleted while selected
    recs.append(emf_record(37, struct.pack('<I', 0x80000007)))             # black pen
    recs.append(emf_record(43, struct.pack('<iiii', 300, 0, 350, 50)))
    recs.append(emf_record(37, struct.pack('<I', 0x80000000)))             # white brush
    recs.append(emf_record(59, b''))                                       # begin path
    recs.append(emf_record(27, struct.pack('<ii', 100, 100)))              # move to
    recs.append(emf_record(54, struct.pack('<ii', 500, 100)))              # line to
    recs.append(emf_record(5, struct.pack('<iiiiI', 500, 100, 600, 300, 3) +
                           struct.pack('<6i', 600, 100, 600, 300, 500, 300)))  # curve to (500, 300)
    recs.append(emf_record(54, struct.pack('<ii', 100, 300)))
    recs.append(emf_record(61, b''))                                       # close figure
    recs.append(emf_record(60, b''))                                       # end path
    recs.append(emf_record(62, struct.pack('<iiii', 100, 100, 600, 300)))  # fill path
    return emf_file(recs, 2)


def object_error_files():
    """Files that break the object table, the saved states or the fill rule after drawing a
    rectangle: a WMF whose table of one slot is full, an EMF brush made again in its slot, an EMF
    brush of a style no brush has, a WMF restore with nothing saved and an EMF fill mode 3."""
    def wmf_rect():
        return wmf_record(0x041B, w(300, 500, 100, 100))
    brush = wmf_record(0x02FC, w(0) + struct.pack('<I', 0x0000FF) + w(0))
    full = b''.join([wmf_rect(), brush, brush, wmf_rect(), wmf_record(0x0000)])
    restore = b''.join([wmf_rect(), wmf_record(0x0127, w(-1)), wmf_rect(), wmf_record(0x0000)])
    def emf_rect():
        return emf_record(43, struct.pack('<iiii', 100, 100, 500, 300))
    again = [emf_rect(), emf_record(39, struct.pack('<IIII', 1, 0, 0xFF, 0)),
             emf_record(39, struct.pack('<IIII', 1, 0, 0xFF00, 0)), emf_rect()]
    style = [emf_rect(), emf_record(39, struct.pack('<IIII', 1, 3, 0xFF, 0)), emf_rect()]
    fill = [emf_rect(), emf_record(19, struct.pack('<I', 3)), emf_rect()]
    return {
        'table_full.wmf': placeable(wmf(body=full, objects=1)),
        'slot_in_use.emf': emf_file(again, 2),
        'brush_style.emf': emf_file(style, 2),
        'fill_mode.emf': emf_file(fill, 2),
        'restore_unsaved.wmf': placeable(wmf(body=restore)),
    }


def emf_record(t, body):
    return struct.pack('<II', t, 8 + len(body)) + body


def emf_setup():
    """A 1000 by 500 anisotropic window and viewport, a red brush and the null pen selected."""
    recs = []
    recs.append(emf_record(17, struct.pack('<I', 8)))                      # map mode
    recs.append(emf_record(9, struct.pack('<ii', 1000, 500)))              # window extent
    recs.append(emf_record(11, struct.pack('<ii', 1000, 500)))             # viewport extent
    recs.append(emf_record(39, struct.pack('<IIII', 1, 0, 0x0000FF, 0)))   # red brush, index 1
    recs.append(emf_record(37, struct.pack('<I', 1)))
    recs.append(emf_record(37, struct.pack('<I', 0x80000008)))             # null pen
    return recs


def emf(bad=False):
    recs = emf_setup()
    recs.append(emf_record(43, struct.pack('<iiii', 100, 100, 500, 300)))  # rectangle
    recs.append(emf_record(39, struct.pack('<IIII', 2, 0, 0xFF0000, 0)))
    recs.append(emf_record(37, struct.pack('<I', 2)))
    recs.append(emf_record(42, struct.pack('<iiii', 600, 350, 900, 450)))  # ellipse
    pts = [(100, 400), (300, 400), (200, 480)]
    count = 5000 if bad else len(pts)
    recs.append(emf_record(86, struct.pack('<iiiiI', 100, 400, 300, 480, count) +
                           b''.join(struct.pack('<hh', x, y) for x, y in pts)))
    recs.append(emf_record(24, struct.pack('<I', 0)))
    font = struct.pack('<iiiiiBBBBBBBB', -60, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0)
    font = struct.pack('<I', 3) + font + 'Arial'.encode('utf-16-le').ljust(64, b'\0') + b'\0' * 36
    recs.append(emf_record(82, font))
    recs.append(emf_record(37, struct.pack('<I', 3)))
    s = 'Hello EMF'.encode('utf-16-le')
    text = struct.pack('<iiiiIff', 0, 0, 0, 0, 1, 1.0, 1.0)
    text += struct.pack('<iiIIIiiiiI', 600, 80, len(s) // 2, 76, 0, 0, 0, 0, 0, 0) + s
    recs.append(emf_record(84, text))
    return emf_file(recs, 4)


def emf_file(recs, handles):
    """The records behind an EMF header for a 1000 by 500 picture, ended by an end-of-file record."""
    recs = recs + [emf_record(14, struct.pack('<III', 0, 16, 20))]
    body = b''.join(recs)
    header_size = 108
    total = header_size + len(body)
    header = struct.pack('<II', 1, header_size) + struct.pack('<iiii', 0, 0, 999, 499)
    header += struct.pack('<iiii', 0, 0, 26458, 13229) + struct.pack('<IIIIHH', 0x464D4520, 0x10000, total,
                                                                      len(recs), handles, 0)
    header += struct.pack('<III', 0, 0, 0) + struct.pack('<iiii', 1000, 500, 264, 132)
    header += struct.pack('<III', 0, 0, 0)
    header += b'\0' * (header_size - len(header))  # the micrometre size
    assert len(header) == header_size, len(header)
    return header + body


def wmf2svg_reference(path):
    """libwmf's reading of a WMF, put relative to its red rectangle (0..1 across its width and
    height): ellipse centre and radii, the triangle's lowest point, the text's start. None when
    wmf2svg is not installed."""
    import re
    import shutil
    import subprocess
    if not shutil.which('wmf2svg'):
        return None
    svg = subprocess.run(['wmf2svg', path], capture_output=True, check=True, timeout=60).stdout.decode()
    rect = [float(v) for v in re.search(r'<rect x="([-\d.]+)" y="([-\d.]+)" width="([-\d.]+)" height="([-\d.]+)"', svg).groups()]
    ell = [float(v) for v in re.search(r'<ellipse cx="([-\d.]+)" cy="([-\d.]+)" rx="([-\d.]+)" ry="([-\d.]+)"', svg).groups()]
    pts = [float(v) for v in re.findall(r'([-\d.]+),([-\d.]+)', re.search(r'<polygon points="([^"]*)"', svg).group(1)) for v in v]
    tx = float(re.search(r'matrix\([-\d.]+ [-\d.]+ [-\d.]+ [-\d.]+ ([-\d.]+) ([-\d.]+)\)', svg).group(1))
    u = lambda x: (x - rect[0]) / rect[2]
    v = lambda y: (y - rect[1]) / rect[3]
    return '%f %f %f %f %f %f\n' % (u(ell[0]), v(ell[1]), ell[2] / rect[2], ell[3] / rect[3],
                                     max(v(y) for y in pts[1::2]), u(tx))


def wmf2svg_image(path):
    """Where libwmf puts the stretched bitmap of features.wmf, relative to its red rectangle:
    left, top, width and height. None without wmf2svg."""
    import re
    import shutil
    import subprocess
    if not shutil.which('wmf2svg'):
        return None
    svg = subprocess.run(['wmf2svg', path], capture_output=True, check=True, timeout=60).stdout.decode()
    rect = [float(v) for v in re.search(r'<rect x="([-\d.]+)" y="([-\d.]+)" width="([-\d.]+)" height="([-\d.]+)"', svg).groups()]
    img = re.search(r'<image[^>]*>', svg).group(0)
    val = lambda k: float(re.search(k + r'="([-\d.]+)"', img).group(1))
    return '%f %f %f %f\n' % ((val('x') - rect[0]) / rect[2], (val('y') - rect[1]) / rect[3],
                               val('width') / rect[2], val('height') / rect[3])


def wmf2svg_images(path):
    """Every picture and the green box of blits.wmf where libwmf puts them, relative to its red
    rectangle: one line per picture (left, top, width, height) in the file's order. None without
    wmf2svg."""
    import re
    import shutil
    import subprocess
    if not shutil.which('wmf2svg'):
        return None
    svg = subprocess.run(['wmf2svg', path], capture_output=True, check=True, timeout=60).stdout.decode()
    rects = [[float(v) for v in m.groups()] for m in
             re.finditer(r'<rect x="([-\d.]+)" y="([-\d.]+)" width="([-\d.]+)" height="([-\d.]+)"', svg)]
    rect = rects[0]
    out = ''
    for img in re.findall(r'<image[^>]*>', svg):
        val = lambda k: float(re.search(k + r'="([-\d.]+)"', img).group(1))
        out += '%f %f %f %f\n' % ((val('x') - rect[0]) / rect[2], (val('y') - rect[1]) / rect[3],
                                   val('width') / rect[2], val('height') / rect[3])
    return out


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = {
        'plain.wmf': wmf(),
        'placeable.wmf': placeable(wmf()),
        'clip16.wmf': struct.pack('<hhhh', 8, 1000, 500, 0) + wmf(),
        'picture.emf': emf(),
        'bad_polygon.wmf': placeable(wmf(bad=True)),
        'bad_polygon.emf': emf(bad=True),
        'zero_size.emf': emf_file([emf_record(43, struct.pack('<iiii', 100, 100, 500, 300)), struct.pack('<II', 70, 0),
                                   emf_record(43, struct.pack('<iiii', 600, 100, 900, 300))], 2),
        'bad_checksum.wmf': placeable(wmf())[:20] + b'\x00\x00' + wmf(),
        'features.wmf': placeable(wmf(body=features_wmf_body())),
        'features.emf': features_emf(),
        'blits.wmf': placeable(wmf(body=blits_wmf_body())),
        'blits.emf': blits_emf(),
        'clips.wmf': placeable(wmf(body=clips_wmf_body())),
        'clips.emf': clips_emf(),
        'mapping.emf': mapping_emf(),
        'objects.emf': objects_emf(),
        'viewports.wmf': placeable(wmf(body=viewports_wmf_body(), objects=5)),
        'viewports_plain.wmf': wmf(body=viewports_wmf_body(), objects=5),
        'viewport_scale.wmf': placeable(wmf(body=viewport_scale_wmf_body(), objects=8)),
        'viewport_offset.wmf': placeable(wmf(body=viewport_offset_wmf_body())),
        'viewport_offset_plain.wmf': wmf(body=viewport_offset_wmf_body()),
        'viewport_scale_rules.wmf': placeable(wmf(body=viewport_scale_wmf_body(rules=True), objects=8)),
    }
    files.update(object_error_files())
    for name, b in files.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(b)
    ref = wmf2svg_reference(os.path.join(out, 'placeable.wmf'))
    if ref:
        with open(os.path.join(out, 'placeable.wmf.ref'), 'w') as f:
            f.write(ref)
    ref = wmf2svg_images(os.path.join(out, 'blits.wmf'))
    if ref:
        with open(os.path.join(out, 'blits.wmf.ref'), 'w') as f:
            f.write(ref)
    ref = wmf2svg_rects(os.path.join(out, 'viewport_scale.wmf'))
    if ref:
        with open(os.path.join(out, 'viewport_scale.wmf.ref'), 'w') as f:
            f.write(ref)
    ref = wmf2svg_image(os.path.join(out, 'features.wmf'))
    if ref:
        with open(os.path.join(out, 'features.wmf.ref'), 'w') as f:
            f.write(ref)


if __name__ == '__main__':
    main()
