#!/usr/bin/env python3
"""Builds the font engine's test fonts with fontTools and writes what fontTools reads from them
(and from the installed DejaVu and Liberation fonts) as an oracle file of plain lines:

  cmap FILE CODE GLYPH         the glyph fontTools maps CODE to (0 when unmapped)
  hmtx FILE GLYPH ADVANCE LSB  in font units; "upem FILE UNITS" gives the units per em
  kern FILE LEFT RIGHT VALUE   pairs of the format-0 kern subtable
  glyph FILE GLYPH N x y on end ...   flattened outline points

usage: make_test_fonts.py OUTPUT_DIR
"""
import os
import random
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables import _c_m_a_p
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphComponent
from fontTools.ttLib.tables.DefaultTable import DefaultTable
from fontTools.ttLib.ttCollection import TTCollection

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)
oracle = []


def box(pen, x0, y0, x1, y1, quad=False):
    pen.moveTo((x0, y0))
    if quad:
        pen.qCurveTo((x0, y1), ((x0 + x1) // 2, y1))
        pen.lineTo((x1, y1))
    else:
        pen.lineTo((x0, y1))
        pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()


def simple(seed):
    pen = TTGlyphPen(None)
    box(pen, 50 + seed * 7, -10 * seed, 400 + seed * 3, 600 + seed * 5, quad=seed % 2 == 1)
    box(pen, 100 + seed, 100, 200 + seed, 300)
    return pen.glyph()


def build(path, codes, subtable_format=4, platform=(3, 1), extra=None, name="Test", style="Regular", upem=1000):
    names = [".notdef"] + ["g%d" % i for i in range(1, len(codes) + 1)]
    fb = FontBuilder(upem, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({})
    glyphs = {n: simple(i) for i, n in enumerate(names)}
    if extra:
        extra(glyphs, names)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (500 + 10 * i, glyphs[n].xMin if hasattr(glyphs[n], "xMin") else 0)
                               for i, n in enumerate(fb.font.getGlyphOrder())})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": name, "styleName": style})
    fb.setupOS2(sTypoAscender=800, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    st = _c_m_a_p.CmapSubtable.newSubtable(subtable_format)
    st.platformID, st.platEncID, st.language = platform[0], platform[1], 0
    st.cmap = {c: names[i + 1] for i, c in enumerate(codes)}
    fb.font["cmap"].tables = [st]
    fb.save(path)
    return path


def record(path, codes_to_check):
    f = TTFont(path)
    base = os.path.basename(path)
    order = f.getGlyphOrder()
    sub = f["cmap"].tables[0] if len(f["cmap"].tables) == 1 else (f["cmap"].getcmap(3, 1) or f["cmap"].getcmap(0, 3))
    for c in codes_to_check:
        g = sub.cmap.get(c)
        oracle.append("cmap %s %d %d" % (base, c, f.getGlyphID(g) if g else 0))
    oracle.append("upem %s %d" % (base, f["head"].unitsPerEm))
    for gid, gname in enumerate(order):
        adv, lsb = f["hmtx"][gname]
        oracle.append("hmtx %s %d %d %d" % (base, gid, adv, lsb))
    if "kern" in f:
        for t in f["kern"].kernTables:
            if getattr(t, "format", None) == 0 and t.coverage == 1:
                for (l, r), v in sorted(t.kernTable.items()):
                    oracle.append("kern %s %d %d %d" % (base, f.getGlyphID(l), f.getGlyphID(r), v))
                break
    return f


def record_glyphs(f, base, gids):
    glyf = f["glyf"]
    order = f.getGlyphOrder()
    for gid in gids:
        g = glyf[order[gid]]
        coords, ends, flags = g.getCoordinates(glyf)
        items = []
        endset = set(ends)
        for i, (x, y) in enumerate(coords):
            items.append("%d %d %d %d" % (round(x), round(y), flags[i] & 1, 1 if i in endset else 0))
        oracle.append(("glyph %s %d %d %s" % (base, gid, len(coords), " ".join(items))).rstrip())


# ---- Character-map formats ----
codes4 = [0x20, 0x41, 0x42, 0x43, 0x61, 0x100, 0x1234, 0x1236, 0x4E00, 0xFFFD]
p = build(os.path.join(OUT, "cmap4.ttf"), codes4, 4)
record(p, codes4 + [0x44, 0x1235, 0xFFFF, 0x10])
codes0 = [0x20, 0x41, 0x7A, 0xE9]
p = build(os.path.join(OUT, "cmap0.ttf"), codes0, 0)
record(p, codes0 + [0x42, 0x100])
codes6 = list(range(0x3000, 0x3010))
p = build(os.path.join(OUT, "cmap6.ttf"), codes6, 6)
record(p, codes6 + [0x2FFF, 0x3010])
codes2 = [0x41, 0x42, 0x8140, 0x8141, 0x8250, 0x9F00]
try:
    p = build(os.path.join(OUT, "cmap2.ttf"), codes2, 2, platform=(3, 1))
    record(p, codes2 + [0x8142, 0x8000])
except Exception as e:  # a fontTools without format 2 compilation: the test skips it
    sys.stderr.write("format 2 not built: %s\n" % e)
# A Macintosh Roman font loads with character-map kind 60.
p = build(os.path.join(OUT, "macroman.ttf"), [0x41], 0, platform=(1, 0))


# A Windows symbol font, and a font whose Unicode subtables disagree.
p = build(os.path.join(OUT, "symbol.ttf"), [0xF041, 0xF042, 0x43], 4, platform=(3, 0), name="Sym")
p = build(os.path.join(OUT, "twocmaps.ttf"), [0x41, 0x42], 4, platform=(0, 3), name="Two")
f = TTFont(p)
st = _c_m_a_p.CmapSubtable.newSubtable(4)
st.platformID, st.platEncID, st.language = 3, 1, 0
st.cmap = {0x41: "g2"}
f["cmap"].tables[0].cmap = {0x41: "g1"}
f["cmap"].tables.append(st)
f.save(p)


# ---- Composites, kerning and a name table whose strings start after a gap ----
def composites(glyphs, names):
    pen = TTGlyphPen(glyphs)
    pen.addComponent(names[1], (1, 0, 0, 1, 100, 50))
    pen.addComponent(names[2], (0.5, 0, 0, 0.5, 300, 0))
    glyphs[names[3]] = pen.glyph()


p = build(os.path.join(OUT, "composite.ttf"), [0x41, 0x42, 0x43, 0x44], 4, extra=composites, name="Comp")
f = TTFont(p)
kern = newTable("kern")
kern.version = 0
from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0
kt = KernTable_format_0()
kt.coverage, kt.format, kt.version = 1, 0, 0
order = f.getGlyphOrder()
kt.kernTable = {(order[1], order[2]): -120, (order[2], order[1]): 60}
kern.kernTables = [kt]
f["kern"] = kern
# The name table: records, then 10 bytes of padding, then the strings (at the storage offset).
recs, data = [], b""
for nid, text in ((1, "Gap Family"), (2, "Bold Italic"), (4, "Gap Family Bold Italic")):
    s = text.encode("utf-16-be")
    recs.append(struct.pack(">6H", 3, 1, 1033, nid, len(s), len(data)))
    data += s
storage = 6 + 12 * len(recs) + 10
raw = struct.pack(">3H", 0, len(recs), storage) + b"".join(recs) + b"\0" * 10 + data
t = DefaultTable("name")
t.data = raw
f["name"] = t
f.save(p)
f = record(p, [0x41, 0x42, 0x43, 0x44])
record_glyphs(f, "composite.ttf", [1, 2, 3, 4])


# ---- Hostile composites: one names itself, two name each other, one nests too deep ----
def hostile(glyphs, names):
    for n in names[1:]:
        glyphs[n] = simple(1)


p = build(os.path.join(OUT, "cycles.ttf"), [0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C],
          4, extra=hostile, name="Cycles")
f = TTFont(p)
f.recalcBBoxes = False
glyf = f["glyf"]
order = f.getGlyphOrder()


def comp(target_names):
    g = Glyph()
    g.numberOfContours = -1
    g.components = []
    for n in target_names:
        c = GlyphComponent()
        c.glyphName, c.x, c.y, c.flags = n, 10, 0, 0x4 | 0x2
        g.components.append(c)
    g.xMin = g.yMin = 0
    g.xMax = g.yMax = 100
    return g


glyf.glyphs[order[1]] = comp([order[1]])  # A: itself
glyf.glyphs[order[2]] = comp([order[3]])  # B -> C -> B
glyf.glyphs[order[3]] = comp([order[2]])
for i in range(4, 12):                     # D -> E -> ... -> L (nine levels), L simple
    glyf.glyphs[order[i]] = comp([order[i + 1]])
f.save(p)

# ---- Collections ----
faces = []
for i, nm in enumerate(["CollA", "CollB"]):
    faces.append(TTFont(build(os.path.join(OUT, "_c%d.ttf" % i), [0x41 + i], 4, name=nm)))
c = TTCollection()
c.fonts = faces
c.save(os.path.join(OUT, "pair.ttc"))
seven = [TTFont(build(os.path.join(OUT, "_s%d.ttf" % i), [0x41], 4, name="Seven%d" % i)) for i in range(7)]
c = TTCollection()
c.fonts = seven
c.save(os.path.join(OUT, "seven.ttc"))
for i in range(7):
    os.remove(os.path.join(OUT, "_s%d.ttf" % i))
for i in range(2):
    os.remove(os.path.join(OUT, "_c%d.ttf" % i))

# ---- Mutations of a good font for the fuzz replay: deterministic byte changes and cuts ----
good = open(os.path.join(OUT, "composite.ttf"), "rb").read()
rng = random.Random(16)
os.makedirs(os.path.join(OUT, "fuzz"), exist_ok=True)
for i in range(150):
    b = bytearray(good)
    if i % 5 == 0:
        b = b[: rng.randrange(12, len(b))]
    else:
        for _ in range(rng.randrange(1, 12)):
            at = rng.randrange(0, len(b))
            b[at] = rng.choice([0, 0xFF, 0x7F, 0x80, rng.randrange(256)])
    open(os.path.join(OUT, "fuzz", "m%03d.bin" % i), "wb").write(bytes(b))

# ---- The installed fonts ----
for path in ["/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
             "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf"]:
    if not os.path.exists(path):
        continue
    base = os.path.basename(path)
    f = TTFont(path)
    sub = f["cmap"].getcmap(3, 1)
    codes = sorted(c for c in sub.cmap if c <= 0xFFFF)
    record(path, codes + [0x0378, 0xE000, 0xFFFF])
    order = f.getGlyphOrder()
    gids = list(range(0, min(len(order), 400))) + [f.getGlyphID(sub.cmap[c]) for c in (0xC5, 0xE9, 0x1E9E) if c in sub.cmap]
    record_glyphs(f, base, gids)

with open(os.path.join(OUT, "oracle.txt"), "w") as out:
    out.write("\n".join(oracle) + "\n")
