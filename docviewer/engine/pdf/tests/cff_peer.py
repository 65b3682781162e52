#!/usr/bin/env python3
"""Reference data for the compact-font tests, from fontTools: writes the CFF table of an OpenType
font (whole, or a subset of the given text) and one line per named glyph with its Unicode value,
advance width and ink box: "unicode advance xMin yMin xMax yMax" (no box: four zeros).
usage: cff_peer.py FONT.otf OUT.cff OUT.txt [SUBSET-TEXT]"""
import io
import sys

from fontTools.agl import toUnicode
from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1])
if len(sys.argv) > 4:
    from fontTools import subset
    options = subset.Options()
    options.glyph_names = True
    options.notdef_outline = True
    sub = subset.Subsetter(options)
    sub.populate(text=sys.argv[4])
    sub.subset(font)
cff = font['CFF ']
data = io.BytesIO()
cff.cff.compile(data, font)
open(sys.argv[2], 'wb').write(data.getvalue())
glyphs = font.getGlyphSet()
seen = set()
with open(sys.argv[3], 'w') as out:
    for name in font.getGlyphOrder():
        u = toUnicode(name)
        if len(u) != 1 or ord(u) > 0xFFFF or u in seen or name.startswith('.'):
            continue
        seen.add(u)
        pen = BoundsPen(glyphs)
        glyphs[name].draw(pen)
        box = pen.bounds or (0, 0, 0, 0)
        out.write('%d %d %d %d %d %d\n' % (ord(u), glyphs[name].width, *[round(v) for v in box]))
