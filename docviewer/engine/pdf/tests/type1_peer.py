#!/usr/bin/env python3
"""Reference data for the Type 1 font tests, from fontTools: one line per named glyph of a Type 1
font with its Unicode value, advance width and ink box ("unicode advance xMin yMin xMax yMax", no
box: four zeros), and a one-page PDF that embeds the font program as a FontFile stream and shows
the text with it at 24 points.
usage: type1_peer.py FONT.t1 OUT.txt OUT.pdf TEXT"""
import sys
import zlib

from fontTools.agl import toUnicode
from fontTools.pens.boundsPen import BoundsPen
from fontTools.t1Lib import T1Font

font = T1Font(sys.argv[1])
glyphs = font.getGlyphSet()
seen = set()
with open(sys.argv[2], 'w') as out:
    for name in sorted(glyphs.keys()):
        u = toUnicode(name)
        if len(u) != 1 or ord(u) > 0xFFFF or u in seen or name.startswith('.'):
            continue
        seen.add(u)
        pen = BoundsPen(glyphs)
        glyphs[name].draw(pen)
        box = pen.bounds or (0, 0, 0, 0)
        out.write('%d %d %d %d %d %d\n' % (ord(u), glyphs[name].width, *[round(v) for v in box]))

program = open(sys.argv[1], 'rb').read()
clear = program.index(b'eexec') + len(b'eexec')
while program[clear:clear + 1] in (b'\r', b'\n'):
    clear += 1
trailer = program.rfind(b'0000000000')
trailer = program.rfind(b'\n', 0, trailer) + 1 if trailer > 0 else len(program)
name = font['FontName']
text = sys.argv[4]
widths = [glyphs[font['Encoding'][c]].width if font['Encoding'][c] in glyphs else 0 for c in range(32, 127)]
content = b'BT /F1 24 Tf 40 100 Td (' + text.encode('latin-1') + b') Tj ET'
objects = [
    b'<< /Type /Catalog /Pages 2 0 R >>',
    b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    b'<< /Length %d >>\nstream\n' % len(content) + content + b'\nendstream',
    ('<< /Type /Font /Subtype /Type1 /BaseFont /%s /FirstChar 32 /LastChar 126 /Widths [%s] '
     '/FontDescriptor 6 0 R >>' % (name, ' '.join(map(str, widths)))).encode(),
    ('<< /Type /FontDescriptor /FontName /%s /Flags 34 /FontBBox [-200 -300 1200 1000] /ItalicAngle 0 '
     '/Ascent 700 /Descent -200 /CapHeight 700 /StemV 80 /FontFile 7 0 R >>' % name).encode(),
]
packed = zlib.compress(program)
objects.append(b'<< /Length %d /Filter /FlateDecode /Length1 %d /Length2 %d /Length3 %d >>\nstream\n'
               % (len(packed), clear, trailer - clear, len(program) - trailer) + packed + b'\nendstream')
pdf = b'%PDF-1.4\n'
offsets = []
for i, body in enumerate(objects):
    offsets.append(len(pdf))
    pdf += b'%d 0 obj\n' % (i + 1) + body + b'\nendobj\n'
xref = len(pdf)
pdf += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
for o in offsets:
    pdf += b'%010d 00000 n \n' % o
pdf += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref)
open(sys.argv[3], 'wb').write(pdf)
