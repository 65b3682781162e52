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


def fill_rect(px, x0, y0, x1, y1, colour):
    """Fills the pixels x0..x1-1, y0..y1-1."""
    for y in range(max(0, y0), min(len(px), y1)):
        for x in range(max(0, x0), min(len(px[0]), x1)):
            px[y][x] = colour
    return px


def badge(px, cx, cy, r, fill, sign=None):
    """A small disc over a corner of a picture, with "+" or "!" in white."""
    for y in range(len(px)):
        for x in range(len(px[0])):
            if math.hypot(x - cx, y - cy) <= r:
                px[y][x] = fill
    if sign == "+":
        strokes(px, [(cx - r * 0.55, cy), (cx + r * 0.55, cy)], (255, 255, 255), 1.4)
        strokes(px, [(cx, cy - r * 0.55), (cx, cy + r * 0.55)], (255, 255, 255), 1.4)
    elif sign == "!":
        strokes(px, [(cx, cy - r * 0.6), (cx, cy + r * 0.1)], (255, 255, 255), 1.3)
        strokes(px, [(cx, cy + r * 0.5), (cx, cy + r * 0.55)], (255, 255, 255), 1.3)
    return px


def padded(px, w, h, dx, dy):
    """The picture placed at dx, dy on a larger transparent ground."""
    out = blank(w, h)
    for y, row in enumerate(px):
        for x, p in enumerate(row):
            out[y + dy][x + dx] = p
    return out


def new_mail_notice():
    """A letter with a red badge: the missed-event notice of new push mail."""
    return badge(padded(envelope(), 22, 18, 0, 4), 17, 4.5, 4.2, (210, 30, 30), "!")


def new_account_notice():
    """A letter with a green badge: a new push mailbox arrived."""
    return badge(padded(envelope(), 22, 18, 0, 4), 17, 4.5, 4.2, (30, 150, 50), "+")


def file_selector(active):
    """A folder: the button that opens a list to choose from; lit while it has the focus."""
    px = blank(20, 18)
    if active:
        fill_rect(px, 0, 0, 20, 18, (60, 110, 200))
    edge = (120, 90, 20)
    fill_rect(px, 2, 3, 9, 6, (230, 180, 60))
    fill_rect(px, 2, 5, 18, 15, (250, 205, 90))
    strokes(px, [(2, 3), (8.5, 3), (9.5, 5), (17.5, 5), (17.5, 14.5), (2, 14.5), (2, 3)], edge, 1.0)
    return px


def attachment(kind, remote):
    """A page with the sign of the attachment's kind; a part still on the server is a grey page
    with a blue arrow pointing down."""
    px = blank(16, 18)
    paper = (225, 225, 225) if remote else (255, 255, 255)
    edge = (120, 120, 120) if remote else (60, 60, 60)
    fill_rect(px, 2, 1, 14, 17, paper)
    strokes(px, [(2, 1), (10, 1), (13.5, 4.5), (13.5, 16.5), (2, 16.5), (2, 1)], edge, 1.0)
    ink = {"audio": (150, 40, 160), "video": (40, 40, 40), "picture": (40, 140, 60), "document": (60, 80, 160),
           "others": (120, 120, 120), "vcard": (200, 110, 20), "vcalendar": (200, 40, 40)}[kind]
    if kind == "audio":
        strokes(px, [(6, 13), (6, 6), (11, 5), (11, 12)], ink, 1.2)
        badge(px, 5, 13, 1.6, ink)
        badge(px, 10, 12, 1.6, ink)
    elif kind == "video":
        fill_rect(px, 4, 6, 12, 13, ink)
        for y in (7, 9, 11):
            px[y][5] = px[y][10] = (255, 255, 255)
    elif kind == "picture":
        strokes(px, [(4, 13), (7, 8), (9, 11), (10.5, 9.5), (12, 13)], ink, 1.4)
        badge(px, 10, 5.5, 1.4, (230, 180, 30))
    elif kind == "document":
        for y in (5, 8, 11, 14):
            strokes(px, [(4, y), (11.5, y)], ink, 1.0)
    elif kind == "others":
        for x in (5, 8, 11):
            badge(px, x, 10, 0.9, ink)
    elif kind == "vcard":
        badge(px, 7.5, 6.5, 2.2, ink)
        strokes(px, [(4, 13.5), (5.5, 10.5), (9.5, 10.5), (11, 13.5)], ink, 1.6)
    elif kind == "vcalendar":
        fill_rect(px, 4, 4, 12, 7, ink)
        for y in (9, 12):
            for x in (5, 8, 11):
                px[y][x] = (80, 80, 80)
    if remote:
        strokes(px, [(12, 9), (12, 16)], (40, 90, 210), 1.6)
        strokes(px, [(9.5, 13.5), (12, 16), (14.5, 13.5)], (40, 90, 210), 1.4)
    return px


def welcome():
    """The welcome screen's banner: a letter carried down to a phone on a blue ground."""
    w, h = 240, 96
    px = blank(w, h)
    for y in range(h):
        shade = y * 12 // h
        colour = (70 + shade * 8, 130 + shade * 7, 210 + shade * 3)
        for x in range(w):
            px[y][x] = colour
    # The letter.
    paper, edge = (255, 252, 225), (70, 70, 90)
    fill_rect(px, 40, 30, 120, 82, paper)
    strokes(px, [(40, 30), (119, 30), (119, 81), (40, 81), (40, 30)], edge, 2.0)
    strokes(px, [(40, 30), (79.5, 60), (119, 30)], edge, 2.0)
    # The phone.
    fill_rect(px, 170, 18, 206, 84, (45, 45, 55))
    fill_rect(px, 174, 24, 202, 64, (200, 235, 255))
    for y in (70, 76):
        for x in (178, 186, 194):
            fill_rect(px, x, y, x + 5, y + 3, (150, 150, 160))
    # A small letter on the phone's screen.
    fill_rect(px, 180, 36, 196, 48, paper)
    strokes(px, [(180, 36), (188, 42), (195.5, 36)], edge, 1.0)
    # The push: an arrow from the letter to the phone.
    arrow = (250, 200, 40)
    strokes(px, [(126, 56), (160, 44)], arrow, 4.0)
    strokes(px, [(150, 37), (161, 44), (153, 55)], arrow, 4.0)
    # Waves over the phone.
    for r in (8, 14):
        pts = [(188 + r * math.cos(math.radians(a)), 14 - r * math.sin(math.radians(a)) + 2) for a in range(40, 141, 10)]
        strokes(px, pts, (255, 255, 255), 1.6)
    return px


# ---- The picture editor's tool buttons (24 x 24, a pressed picture with "_A") ----

INK = (30, 40, 70)


def tool_ground(pressed=False, lit=None):
    """A rounded button face; darker while pressed, or tinted by lit (a channel that is on)."""
    px = blank(24, 24)
    face = lit if lit else ((95, 115, 160) if pressed else (218, 224, 236))
    edge = (255, 255, 255) if pressed else (70, 75, 95)
    for y in range(24):
        for x in range(24):
            # corners cut by a radius of 3
            dx = max(0, 3 - x, x - 20)
            dy = max(0, 3 - y, y - 20)
            if math.hypot(dx, dy) <= 3.2:
                px[y][x] = face
    strokes(px, [(3, 0.5), (20, 0.5)], edge, 1.0)
    strokes(px, [(3, 23), (20, 23)], edge, 1.0)
    strokes(px, [(0.5, 3), (0.5, 20)], edge, 1.0)
    strokes(px, [(23, 3), (23, 20)], edge, 1.0)
    return px


def ink(pressed):
    return (255, 255, 255) if pressed else INK


def mirrored(px):
    return [list(reversed(row)) for row in px]


def fill_polygon(px, pts, colour):
    for y in range(len(px)):
        for x in range(len(px[0])):
            inside = False
            for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1]):
                if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
                    inside = not inside
            if inside:
                px[y][x] = colour
    return px


def full_screen(pressed):
    """Four corner brackets: the picture over the whole screen."""
    px, c = tool_ground(pressed), ink(pressed)
    for (ax, ay), (bx, by), (cx, cy) in [((5, 10), (5, 5), (10, 5)), ((13, 5), (18, 5), (18, 10)),
                                         ((5, 13), (5, 18), (10, 18)), ((13, 18), (18, 18), (18, 13))]:
        strokes(px, [(ax, ay), (bx, by), (cx, cy)], c, 2.0)
    return px


def camera(pressed):
    """A camera body with its lens."""
    px, c = tool_ground(pressed), ink(pressed)
    fill_rect(px, 4, 8, 20, 18, c)
    fill_rect(px, 8, 6, 13, 8, c)
    face = px[2][12]
    for y in range(24):
        for x in range(24):
            d = math.hypot(x - 11.5, y - 12.5)
            if d <= 3.6:
                px[y][x] = face if d > 2.0 else (120, 170, 230)
    return px


def crop(pressed):
    """The two crossed corners of a cropping frame."""
    px, c = tool_ground(pressed), ink(pressed)
    strokes(px, [(8, 3), (8, 16), (21, 16)], c, 2.0)
    strokes(px, [(3, 8), (16, 8), (16, 21)], c, 2.0)
    return px


def pencil(pressed, ground=True):
    """A pencil held at a slant: drawing on the picture."""
    px = tool_ground(pressed) if ground else blank(24, 24)
    c = ink(pressed) if ground else INK
    strokes(px, [(17, 4), (20, 7)], (220, 90, 90), 3.2)
    strokes(px, [(16, 6), (7, 15)], (235, 185, 50), 4.2)
    fill_polygon(px, [(5, 14), (9, 18), (4, 19.5)], (235, 205, 160))
    strokes(px, [(4.5, 19), (5.5, 18)], c, 1.4)
    return px


def turn(pressed):
    """Three quarters of a circle ending in an arrow head, turning clockwise."""
    px, c = tool_ground(pressed), ink(pressed)
    arc = [(12 + 6.5 * math.cos(math.radians(a)), 12.5 + 6.5 * math.sin(math.radians(a))) for a in range(-210, 61, 15)]
    strokes(px, arc, c, 2.0)
    ex, ey = arc[-1]
    fill_polygon(px, [(ex - 4.5, ey - 0.5), (ex + 3.5, ey - 3.5), (ex + 1.5, ey + 4.5)], c)
    return px


def mirror(pressed, vertical):
    """An outlined and a filled triangle facing each other over a dashed axis."""
    px, c = tool_ground(pressed), ink(pressed)
    for y in range(3, 21, 3):
        strokes(px, [(12, y), (12, y + 1.5)], c, 1.2)
    fill_polygon(px, [(10, 5), (10, 19), (3, 19)], c)
    strokes(px, [(14, 5), (14, 19), (21, 19), (14, 5)], c, 1.2)
    if vertical:
        px = [list(col) for col in zip(*px)]
    return px


def arrow(pressed, right):
    """A solid triangle pointing left or right: the previous or next border."""
    px, c = tool_ground(pressed), ink(pressed)
    fill_polygon(px, [(15, 5), (15, 19), (7, 12)], c)
    return mirrored(px) if right else px


def redeye_delete(pressed):
    """A red eye struck through: the chosen red-eye area is dropped."""
    px, c = tool_ground(pressed), ink(pressed)
    for y in range(24):
        for x in range(24):
            if ((x - 12) / 8.5) ** 2 + ((y - 12) / 5.0) ** 2 <= 1.0:
                px[y][x] = (250, 250, 250)
            if math.hypot(x - 12, y - 12) <= 3.2:
                px[y][x] = (210, 30, 30)
    strokes(px, [(5, 19), (19, 5)], c, 2.0)
    return px


def channel(colour, on):
    """A disc of the channel's colour; the button that is on has a lit face."""
    px = tool_ground(False, (250, 235, 140) if on else None)
    for y in range(24):
        for x in range(24):
            d = math.hypot(x - 11.5, y - 11.5)
            if d <= 7.5:
                px[y][x] = (40, 40, 40) if d > 6.3 else colour
    return px


def drawing_tool(kind):
    """The drawing row's tools: selection, eraser, line, pencil, rectangle, ellipse."""
    px, c = blank(24, 24), INK
    if kind == "selection":
        for i in range(4, 20, 4):
            strokes(px, [(i, 4), (i + 2, 4)], c, 1.2)
            strokes(px, [(i, 19), (i + 2, 19)], c, 1.2)
            strokes(px, [(4, i), (4, i + 2)], c, 1.2)
            strokes(px, [(19, i), (19, i + 2)], c, 1.2)
    elif kind == "eraser":
        fill_polygon(px, [(4, 15), (13, 6), (20, 13), (11, 22)], (240, 150, 170))
        strokes(px, [(4, 15), (13, 6), (20, 13), (11, 22), (4, 15)], c, 1.2)
        strokes(px, [(8, 11), (15, 18)], c, 1.2)
    elif kind == "line":
        strokes(px, [(4, 19), (19, 4)], c, 2.0)
    elif kind == "pencil":
        px = pencil(False, ground=False)
    elif kind == "rectangle":
        strokes(px, [(4, 6), (19, 6), (19, 17), (4, 17), (4, 6)], c, 1.6)
    elif kind == "ellipse":
        pts = [(11.5 + 8 * math.cos(math.radians(a)), 11.5 + 6 * math.sin(math.radians(a))) for a in range(0, 361, 15)]
        strokes(px, pts, c, 1.6)
    return px


def tool_option(kind, option):
    """A tool's option: the pen or eraser size, or a shape with or without its outline."""
    px, c = blank(24, 24), INK
    if kind == "eraser":
        half = {"S": 2, "M": 4, "L": 6}[option]
        fill_rect(px, 12 - half, 12 - half, 12 + half, 12 + half, (240, 150, 170))
        strokes(px, [(12 - half, 12 - half), (11 + half, 12 - half), (11 + half, 11 + half), (12 - half, 11 + half),
                     (12 - half, 12 - half)], c, 1.0)
    elif kind == "line":
        strokes(px, [(3, 12), (20, 12)], c, {"S": 1.2, "M": 3.0, "L": 5.0}[option])
    else:
        if kind == "rectangle":
            outline = [(4, 6), (19, 6), (19, 17), (4, 17), (4, 6)]
        else:
            outline = [(11.5 + 8 * math.cos(math.radians(a)), 11.5 + 6 * math.sin(math.radians(a))) for a in range(0, 361, 15)]
        fill_polygon(px, outline[:-1], (120, 170, 230))
        if option == "Border":
            strokes(px, outline, c, 1.8)
    return px


def editor_icons():
    icons = {}
    def button(name, draw):
        icons[name + ".gif"] = lambda: draw(False)
        icons[name + "_A.gif"] = lambda: draw(True)
    button("Brunzel_FullScreenView", full_screen)
    button("Brunzel_ImportCamera", camera)
    button("Brunzel_Crop", crop)
    button("Brunzel_AutoEnhance", pencil)
    button("Dialog_CW_90", turn)
    button("Dialog_CCW_90", lambda p: mirrored(turn(p)))
    button("Dialog_Hor", lambda p: mirror(p, False))
    button("Dialog_Ver", lambda p: mirror(p, True))
    button("Brunzel_LeftArrow", lambda p: arrow(p, False))
    button("Brunzel_RightArrow", lambda p: arrow(p, True))
    button("Brunzel_DeRedeye_Delete", redeye_delete)
    for name, colour in (("Red", (220, 40, 40)), ("Green", (40, 170, 60)), ("Blue", (40, 80, 220))):
        button("Brunzel_Adjusting_" + name, lambda on, colour=colour: channel(colour, on))
    for kind in ("Selection", "Eraser", "Line", "Pencil", "Rectangle", "Ellipse"):
        icons["Brunzel_%s_Tool.gif" % kind] = lambda kind=kind: drawing_tool(kind.lower())
    for kind, options in (("Eraser", "SML"), ("Line", "SML")):
        for o in options:
            icons["Brunzel_%s_Tool_Opt_%s.gif" % (kind, o)] = lambda kind=kind, o=o: tool_option(kind.lower(), o)
    for kind in ("Rectangle", "Ellipse"):
        icons["Brunzel_%s_Tool_Opt_Border.gif" % kind] = lambda kind=kind: tool_option(kind.lower(), "Border")
        icons["Brunzel_%s_Tool_Opt_N_Border.gif" % kind] = lambda kind=kind: tool_option(kind.lower(), "None")
    return icons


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
    "CLI_Missed_PushEmail.gif": new_mail_notice,
    "UMsg_U_SMS_P.gif": new_account_notice,
    "PersonalSetup_File_Selector.gif": lambda: file_selector(False),
    "PersonalSetup_File_Selector_A.gif": lambda: file_selector(True),
    "PushEmail_HomeShow.gif": welcome,
    "Email_Attach_Audio.gif": lambda: attachment("audio", False),
    "Email_Attach_Audio_U.gif": lambda: attachment("audio", True),
    "Email_Attach_Video.gif": lambda: attachment("video", False),
    "Email_Attach_Video_U.gif": lambda: attachment("video", True),
    "Email_Attach_Pciture.gif": lambda: attachment("picture", False),
    "Email_Attach_Pciture_U.gif": lambda: attachment("picture", True),
    "Email_Attach_Document.gif": lambda: attachment("document", False),
    "Email_Attach_Document_U.gif": lambda: attachment("document", True),
    "Email_Attach_Others.gif": lambda: attachment("others", False),
    "Email_Attach_Others_U.gif": lambda: attachment("others", True),
    "Email_Attach_Vcard.gif": lambda: attachment("vcard", False),
    "Email_Attach_Vcard_U.gif": lambda: attachment("vcard", True),
    "Email_Attach_Vcalendar.gif": lambda: attachment("vcalendar", False),
    "Email_Attach_Vcalendar_U.gif": lambda: attachment("vcalendar", True),
}
ICONS.update(editor_icons())


def carrier_tile(colour, glyph):
    """The carrier programs' list icons: a rounded tile of the service's colour with a white sign."""
    size = 20
    px = blank(size, size)
    for y in range(size):
        for x in range(size):
            # Corners cut round with a radius of 4.
            cx = min(max(x, 4), size - 5)
            cy = min(max(y, 4), size - 5)
            if math.hypot(x - cx, y - cy) <= 4.2:
                px[y][x] = colour
    white = (255, 255, 255)
    for line in CARRIER_GLYPHS[glyph]:
        strokes(px, line, white, 1.8)
    return px


# Signs on a 20x20 tile, as polylines.
CARRIER_GLYPHS = {
    "book": [[(5, 5), (10, 7), (15, 5), (15, 14), (10, 16), (5, 14), (5, 5)], [(10, 7), (10, 16)]],
    "star": [[(10, 3), (12, 8), (17, 8), (13, 11), (15, 16), (10, 13), (5, 16), (7, 11), (3, 8), (8, 8), (10, 3)]],
    "handset": [[(5, 5), (7, 4), (9, 7), (8, 9), (11, 12), (13, 11), (16, 13), (15, 15), (12, 16), (5, 9), (5, 5)]],
    "person": [[(8, 5), (12, 5), (12, 9), (8, 9), (8, 5)], [(4, 16), (6, 11), (14, 11), (16, 16)]],
    "clock": [[(10, 4), (15, 6), (16, 10), (15, 14), (10, 16), (5, 14), (4, 10), (5, 6), (10, 4)],
              [(10, 6), (10, 10), (13, 12)]],
    "globe": [[(10, 4), (15, 6), (16, 10), (15, 14), (10, 16), (5, 14), (4, 10), (5, 6), (10, 4)],
              [(4, 10), (16, 10)], [(10, 4), (8, 10), (10, 16)], [(10, 4), (12, 10), (10, 16)]],
    "gear": [[(10, 3), (10, 6)], [(10, 14), (10, 17)], [(3, 10), (6, 10)], [(14, 10), (17, 10)],
             [(10, 6), (14, 10), (10, 14), (6, 10), (10, 6)]],
    "letter": [[(4, 6), (16, 6), (16, 15), (4, 15), (4, 6)], [(4, 6), (10, 11), (16, 6)]],
    "arrows": [[(4, 8), (15, 8)], [(12, 5), (15, 8), (12, 11)], [(16, 13), (5, 13)], [(8, 10), (5, 13), (8, 16)]],
    "case": [[(4, 8), (16, 8), (16, 16), (4, 16), (4, 8)], [(8, 8), (8, 5), (12, 5), (12, 8)]],
    "bubble": [[(4, 5), (16, 5), (16, 12), (9, 12), (5, 16), (6, 12), (4, 12), (4, 5)]],
    "picture": [[(4, 5), (16, 5), (16, 15), (4, 15), (4, 5)], [(4, 14), (9, 9), (12, 12), (14, 10), (16, 12)]],
    "note": [[(8, 15), (8, 5), (15, 4), (15, 13)], [(6, 13), (8, 15), (6, 16), (5, 14), (6, 13)],
             [(13, 12), (15, 13), (13, 15), (12, 13), (13, 12)]],
    "film": [[(4, 5), (16, 5), (16, 15), (4, 15), (4, 5)], [(7, 5), (7, 15)], [(13, 5), (13, 15)]],
    "coin": [[(10, 4), (15, 6), (16, 10), (15, 14), (10, 16), (5, 14), (4, 10), (5, 6), (10, 4)], [(10, 7), (10, 13)]],
    "pad": [[(6, 3), (14, 3), (14, 17), (6, 17), (6, 3)], [(8, 6), (12, 6)], [(8, 9), (12, 9)], [(8, 12), (12, 12)]],
    "card": [[(5, 3), (12, 3), (15, 6), (15, 17), (5, 17), (5, 3)], [(8, 9), (12, 9), (12, 14), (8, 14), (8, 9)]],
    "house": [[(4, 10), (10, 4), (16, 10)], [(6, 9), (6, 16), (14, 16), (14, 9)]],
    "query": [[(7, 7), (10, 4), (13, 7), (10, 10), (10, 12)], [(10, 15), (10, 16)]],
    "list": [[(5, 6), (15, 6)], [(5, 10), (15, 10)], [(5, 14), (15, 14)]],
    "wave": [[(4, 12), (7, 8), (10, 12), (13, 8), (16, 12)]],
}

BLUE, GREEN, ORANGE, RED, PURPLE, TEAL, GREY = ((40, 90, 180), (40, 140, 70), (220, 120, 20), (190, 40, 40),
                                              (120, 60, 160), (20, 130, 140), (110, 110, 120))

ICONS.update({
    # The customer-service program's menus.
    "Qrtn_Guide.gif": lambda: carrier_tile(BLUE, "book"),
    "Qrtn_Club_Servies.gif": lambda: carrier_tile(ORANGE, "star"),
    "Qrtn_Line.gif": lambda: carrier_tile(GREEN, "handset"),
    "Qrtn_Manager.gif": lambda: carrier_tile(PURPLE, "person"),
    "Qrtn_SEC.gif": lambda: carrier_tile(TEAL, "clock"),
    "Qrtn_My_Portal.gif": lambda: carrier_tile(BLUE, "house"),
    "Qrtn_Servies_Setup.gif": lambda: carrier_tile(GREY, "gear"),
    "Qrtn_Replace_Mess.gif": lambda: carrier_tile(GREEN, "letter"),
    "Qrtn_Transfer.gif": lambda: carrier_tile(TEAL, "arrows"),
    "Qrtn_Business.gif": lambda: carrier_tile(PURPLE, "case"),
    "Qrtn_Internet.gif": lambda: carrier_tile(BLUE, "globe"),
    "Qrtn_SMS.gif": lambda: carrier_tile(GREEN, "bubble"),
    "Qrtn_MMS.gif": lambda: carrier_tile(ORANGE, "picture"),
    # The portal's links.
    "Qrtn_Commend.gif": lambda: carrier_tile(RED, "star"),
    "Qrtn_News.gif": lambda: carrier_tile(BLUE, "list"),
    "Qrtn_Pic_Ring.gif": lambda: carrier_tile(PURPLE, "picture"),
    "Qrtn_Game.gif": lambda: carrier_tile(GREEN, "pad"),
    "Qrtn_Chat.gif": lambda: carrier_tile(TEAL, "bubble"),
    "Qrtn_Financing.gif": lambda: carrier_tile(ORANGE, "coin"),
    "Qrtn_Book.gif": lambda: carrier_tile(BLUE, "book"),
    "Qrtn_Demand.gif": lambda: carrier_tile(GREY, "query"),
    "Qrtn_Movie.gif": lambda: carrier_tile(RED, "film"),
    "Qrtn_MusicChannel.gif": lambda: carrier_tile(PURPLE, "note"),
    "Qrtn_Net.gif": lambda: carrier_tile(TEAL, "globe"),
    "Qrtn_Number_Manage.gif": lambda: carrier_tile(GREY, "handset"),
    "Qrtn_Portal.gif": lambda: carrier_tile(BLUE, "house"),
    "Qrtn_SIM.gif": lambda: carrier_tile(GREEN, "card"),
    "Qrtn_Self_Help.gif": lambda: carrier_tile(ORANGE, "wave"),
})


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
