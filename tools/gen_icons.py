#!/usr/bin/env python3
"""Draws the phone's interface icons that a program names, as GIF files.

usage: gen_icons.py OUTDIR NAME...

Each NAME is one of the icons below; the file OUTDIR/NAME is written (folders made). The pictures
are simple shapes on a transparent background, drawn here so that no third-party artwork is used.
"""
import math
import os
import sys

TRANSPARENT = (255, 0, 255)


def clock(size=18):
    """A clock face with its hands at ten past ten: the time picker's button."""
    c = (size - 1) / 2.0
    r = c - 0.5
    px = [[TRANSPARENT] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            d = math.hypot(x - c, y - c)
            if d <= r:
                px[y][x] = (40, 60, 120) if d > r - 1.6 else (250, 250, 240)
    def hand(angle, length):
        for i in range(int(length * 4) + 1):
            t = i / 4.0
            x = int(round(c + math.sin(angle) * t))
            y = int(round(c - math.cos(angle) * t))
            px[y][x] = (20, 20, 20)
    hand(math.radians(300), r * 0.55)  # hour hand at ten
    hand(math.radians(60), r * 0.8)    # minute hand at ten past
    return px


def error(size=32):
    """A red disc with a white cross: the error notice's picture."""
    c = (size - 1) / 2.0
    r = c - 0.5
    px = [[TRANSPARENT] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            if math.hypot(x - c, y - c) <= r:
                px[y][x] = (200, 30, 30)
            a, b = x - c, y - c
            if math.hypot(a, b) <= r * 0.6 and (abs(a - b) < 1.6 or abs(a + b) < 1.6):
                px[y][x] = (255, 255, 255)
    return px


def blank(w, h):
    return [[TRANSPARENT] * w for _ in range(h)]


def disc(size, fill):
    """A filled disc with a dark rim, the ground of the notices' pictures."""
    c = (size - 1) / 2.0
    r = c - 0.5
    px = blank(size, size)
    for y in range(size):
        for x in range(size):
            d = math.hypot(x - c, y - c)
            if d <= r:
                px[y][x] = (60, 60, 60) if d > r - 1.2 else fill
    return px


def strokes(px, points, colour, width=1.6):
    """Joins the points with straight strokes of the given width."""
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        for y in range(len(px)):
            for x in range(len(px[0])):
                dx, dy = x1 - x0, y1 - y0
                t = 0.0 if dx == dy == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / float(dx * dx + dy * dy)))
                if math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) < width / 2.0:
                    px[y][x] = colour
    return px


def exclamation(size=32):
    """A yellow disc with a black exclamation mark: the warning notice's picture."""
    px = disc(size, (250, 210, 40))
    k = size / 32.0
    strokes(px, [(15.5 * k, 7 * k), (15.5 * k, 18 * k)], (0, 0, 0), 3.2 * k)
    strokes(px, [(15.5 * k, 23 * k), (15.5 * k, 23.5 * k)], (0, 0, 0), 3.4 * k)
    return px


def question(size=32):
    """A blue disc with a white question mark: the question's picture."""
    px = disc(size, (50, 90, 190))
    hook = [(11, 11), (13, 8), (16, 7), (19, 8), (21, 11), (20, 14), (16, 17), (16, 19.5)]
    strokes(px, hook, (255, 255, 255), 3.0)
    strokes(px, [(16, 24), (16, 24.5)], (255, 255, 255), 3.2)
    return px


def complete(size=32):
    """A green disc with a white tick: the done notice's picture."""
    px = disc(size, (40, 160, 60))
    return strokes(px, [(9, 16), (14, 21), (23, 11)], (255, 255, 255), 3.2)


def envelope(read=False, band=None, mark=None):
    """A letter, its flap shut when unread and open when read; band colours the lower edge (the
    kind of meeting mail) and mark draws a sign on it (deleted, answers)."""
    w, h = 18, 14
    px = blank(w, h)
    paper = (235, 235, 225) if read else (255, 250, 210)
    edge = (90, 90, 90)
    top = 4 if read else 2
    for y in range(top, h - 1):
        for x in range(1, w - 1):
            border = y in (top, h - 2) or x in (1, w - 2)
            px[y][x] = edge if border else paper
    if read:
        strokes(px, [(1, top), (8.5, 0.5), (16, top)], edge, 1.0)
    strokes(px, [(1, top), (8.5, top + 5), (16, top)], edge, 1.0)
    if band:
        for y in range(h - 4, h - 2):
            for x in range(2, w - 2):
                px[y][x] = band
    if mark == "cross":
        strokes(px, [(5, 4), (12, 11)], (210, 20, 20), 2.0)
        strokes(px, [(12, 4), (5, 11)], (210, 20, 20), 2.0)
    elif mark == "tick":
        strokes(px, [(5, 8), (8, 11), (13, 5)], (20, 150, 40), 2.0)
    elif mark == "query":
        strokes(px, [(7, 6), (8.5, 4.5), (10.5, 5.5), (8.5, 8.5), (8.5, 9)], (220, 120, 0), 1.6)
        strokes(px, [(8.5, 11), (8.5, 11.2)], (220, 120, 0), 1.6)
    return px


def priority(high):
    """A red exclamation mark (high) or a blue arrow pointing down (low)."""
    px = blank(8, 14)
    if high:
        strokes(px, [(3.5, 1), (3.5, 8)], (210, 20, 20), 2.4)
        strokes(px, [(3.5, 11.5), (3.5, 11.7)], (210, 20, 20), 2.6)
    else:
        strokes(px, [(3.5, 1), (3.5, 12)], (40, 80, 200), 2.0)
        strokes(px, [(0.5, 9), (3.5, 12), (6.5, 9)], (40, 80, 200), 1.6)
    return px


def paperclip():
    """A grey paper clip: the message has attachments."""
    px = blank(10, 16)
    clip = [(6.5, 5), (6.5, 12), (5, 14), (3.5, 12), (3.5, 3), (5, 1), (7.5, 1.5), (8.5, 3.5), (8.5, 12.5)]
    return strokes(px, clip, (110, 110, 120), 1.2)


def default_mark():
    """A yellow star: the default mailbox."""
    px = blank(16, 16)
    pts = []
    for i in range(11):
        r = 7.2 if i % 2 == 0 else 3.0
        a = math.radians(-90 + 36 * i)
        pts.append((7.5 + r * math.cos(a), 8 + r * math.sin(a)))
    for y in range(16):
        for x in range(16):
            inside = False
            for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
                if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
                    inside = not inside
            if inside:
                px[y][x] = (240, 190, 20)
    return strokes(px, pts, (150, 110, 0), 0.9)


MEETING = (60, 110, 200)
CANCELLED = (200, 60, 60)


ICONS = {
    "InSet_Picker_Time.gif": clock,
    "Dialog_Error.gif": error,
    "Dialog_Exclamatory_Mark.gif": exclamation,
    "Dialog_Question_Mark.gif": question,
    "Dialog_Complete.gif": complete,
    "Email_Message.gif": lambda: envelope(),
    "Email_Message_Read.gif": lambda: envelope(read=True),
    "Email_Deleted_Msg_Unread.gif": lambda: envelope(mark="cross"),
    "Email_Deleted_Msg_Read.gif": lambda: envelope(read=True, mark="cross"),
    "Email_Meeting_Request.gif": lambda: envelope(band=MEETING),
    "Email_Meeting_Request_Read.gif": lambda: envelope(read=True, band=MEETING),
    "Email_Meeting_Cancel.gif": lambda: envelope(band=CANCELLED),
    "Email_Meeting_Cancel_Open.gif": lambda: envelope(read=True, band=CANCELLED),
    "Email_Response_Accept.gif": lambda: envelope(band=MEETING, mark="tick"),
    "Email_Response_Accept_Read.gif": lambda: envelope(read=True, band=MEETING, mark="tick"),
    "Email_Response_Decline.gif": lambda: envelope(band=MEETING, mark="cross"),
    "Email_Response_Decline_Read.gif": lambda: envelope(read=True, band=MEETING, mark="cross"),
    "Email_Response_Tentative.gif": lambda: envelope(band=MEETING, mark="query"),
    "Email_Response_Tentative_Read.gif": lambda: envelope(read=True, band=MEETING, mark="query"),
    "Email_High_Priority.gif": lambda: priority(True),
    "Email_Low_Priority.gif": lambda: priority(False),
    "MessCe_Msg_Attach.gif": paperclip,
    "Email_Default.gif": default_mark,
}


def gif(px):
    """A GIF89a file of the picture: a 256-entry palette, the first colour transparent, and
    uncompressed LZW (a clear code before the table would grow past 9-bit codes)."""
    h, w = len(px), len(px[0])
    colours = [TRANSPARENT]
    for row in px:
        for p in row:
            if p not in colours:
                colours.append(p)
    if len(colours) > 256:
        raise ValueError("too many colours")
    index = {p: i for i, p in enumerate(colours)}
    palette = b"".join(bytes(p) for p in colours) + b"\0" * 3 * (256 - len(colours))
    out = bytearray(b"GIF89a")
    out += w.to_bytes(2, "little") + h.to_bytes(2, "little") + bytes([0xF7, 0, 0]) + palette
    out += bytes([0x21, 0xF9, 4, 1, 0, 0, 0, 0])  # transparent colour 0
    out += b"," + bytes(4) + w.to_bytes(2, "little") + h.to_bytes(2, "little") + b"\0"
    clear, end = 256, 257
    codes = []
    run = 0
    for row in px:
        for p in row:
            if run == 0:
                codes.append(clear)
            codes.append(index[p])
            run = (run + 1) % 250
    codes.append(end)
    bits, nbits, data = 0, 0, bytearray()
    for code in codes:
        bits |= code << nbits
        nbits += 9
        while nbits >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits & 0xFF)
    out.append(8)
    for i in range(0, len(data), 255):
        block = data[i:i + 255]
        out.append(len(block))
        out += block
    out += b"\0;"
    return bytes(out)


def main(argv):
    if len(argv) < 3 or any(n not in ICONS for n in argv[2:]):
        sys.stderr.write("usage: gen_icons.py OUTDIR NAME...\nNAME is one of: %s\n" % " ".join(sorted(ICONS)))
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for name in argv[2:]:
        path = os.path.join(argv[1], name)
        with open(path + ".tmp", "wb") as f:
            f.write(gif(ICONS[name]()))
        os.replace(path + ".tmp", path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
