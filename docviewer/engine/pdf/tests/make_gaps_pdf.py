#!/usr/bin/env python3
"""A one-page PDF (300 by 300 points) holding what the agent draws differently from MuPDF and
poppler beside what it draws as they do: solid shapes and text; a dashed stroke (drawn solid); an
axial shading (not painted); Lab and Separation fills (mid-grey at half opacity); an accented glyph
of an embedded Type 1 font made with seac (no outline). The Type 1 font is written here: an "A"
box, an "acute" wedge and "Aacute" as seac of the two.
usage: make_gaps_pdf.py OUT.pdf"""
import sys
import zlib

from make_pdf import Pdf


def t1num(v):
    if -107 <= v <= 107:
        return bytes([v + 139])
    if 108 <= v <= 1131:
        v -= 108
        return bytes([(v >> 8) + 247, v & 0xFF])
    if -1131 <= v <= -108:
        v = -v - 108
        return bytes([(v >> 8) + 251, v & 0xFF])
    return b'\xff' + (v & 0xFFFFFFFF).to_bytes(4, 'big')


OPS = {'hsbw': b'\x0d', 'rmoveto': b'\x15', 'rlineto': b'\x05', 'closepath': b'\x09', 'endchar': b'\x0e',
       'seac': b'\x0c\x06'}


def charstring(program):
    out = b''
    for item in program:
        out += OPS[item] if isinstance(item, str) else t1num(item)
    return out


def encrypt(data, r, skip):
    out = bytearray()
    for b in bytes(skip) + data:
        c = b ^ (r >> 8)
        r = ((c + r) * 52845 + 22719) & 0xFFFF
        out.append(c)
    return bytes(out)


def type1_font():
    glyphs = {
        '.notdef': [0, 500, 'hsbw', 'endchar'],
        'A': [50, 600, 'hsbw', 0, 0, 'rmoveto', 500, 0, 'rlineto', 0, 600, 'rlineto', -500, 0, 'rlineto',
              'closepath', 'endchar'],
        'acute': [100, 400, 'hsbw', 0, 650, 'rmoveto', 200, 0, 'rlineto', -100, 150, 'rlineto', 'closepath',
                  'endchar'],
        # seac: accent side bearing, accent offset, StandardEncoding codes of "A" (65) and "acute" (194).
        'Aacute': [50, 600, 'hsbw', 100, 100, 0, 65, 194, 'seac', 'endchar'],
    }
    clear = (b'%!PS-AdobeFont-1.0: GapsTest 001.000\n'
             b'12 dict begin\n/FontName /GapsTest def\n/PaintType 0 def\n/FontType 1 def\n'
             b'/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {0 0 700 900} readonly def\n'
             b'/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n'
             b'dup 65 /A put\ndup 66 /Aacute put\ndup 194 /acute put\nreadonly def\n'
             b'currentdict end\ncurrentfile eexec\n')
    private = (b'dup /Private 8 dict dup begin\n/RD {string currentfile exch readstring pop} executeonly def\n'
               b'/ND {noaccess def} executeonly def\n/NP {noaccess put} executeonly def\n'
               b'/lenIV 4 def\n/password 5839 def\n/MinFeature {16 16} def\n'
               b'/Subrs 0 array\nND\n2 index /CharStrings %d dict dup begin\n' % len(glyphs))
    for name, program in glyphs.items():
        cs = encrypt(charstring(program), 4330, 4)
        private += b'/%s %d RD ' % (name.encode(), len(cs)) + cs + b' ND\n'
    private += b'end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n'
    encrypted = encrypt(private, 55665, 4)
    trailer = (b'0' * 64 + b'\n') * 8 + b'cleartomark\n'
    return clear, encrypted, trailer


def main():
    clear, encrypted, trailer = type1_font()
    program = clear + encrypted + trailer
    content = (
        # Drawn as the peers draw: a blue box, a solid line, text, the font's plain "A".
        b'0 0 1 rg 20 240 60 40 re f\n'
        b'0 g 3 w 100 260 m 280 260 l S\n'
        b'BT /F1 18 Tf 100 236 Td (Gaps) Tj ET\n'
        b'BT /F2 80 Tf 20 20 Td (A) Tj ET\n'
        # Gaps: a dashed line, an axial shading, Lab and Separation fills, the seac glyph.
        b'0 g 4 w [12 12] 0 d 20 205 m 280 205 l S [] 0 d\n'
        b'q 20 120 120 60 re W n /Sh1 sh Q\n'
        b'/CS0 cs 60 70 40 scn 160 120 50 60 re f\n'
        b'/CS1 cs 1 scn 230 120 50 60 re f\n'
        b'0 g BT /F2 80 Tf 160 20 Td (B) Tj ET\n')
    packed = zlib.compress(program)
    pdf = Pdf(b'%PDF-1.4\n')
    for body in [
        b'<< /Type /Catalog /Pages 2 0 R >>',
        b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << '
        b'/Font << /F1 5 0 R /F2 6 0 R >> /Shading << /Sh1 9 0 R >> '
        b'/ColorSpace << /CS0 [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>] '
        b'/CS1 [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] '
        b'/C1 [0 1 1 0] /N 1 >>] >> >> >>',
        b'<< /Length %d >>\nstream\n' % len(content) + content + b'\nendstream',
        b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
        b'<< /Type /Font /Subtype /Type1 /BaseFont /GapsTest /FirstChar 65 /LastChar 66 /Widths [600 600] '
        b'/FontDescriptor 7 0 R >>',
        b'<< /Type /FontDescriptor /FontName /GapsTest /Flags 32 /FontBBox [0 0 700 900] /ItalicAngle 0 '
        b'/Ascent 900 /Descent 0 /CapHeight 600 /StemV 80 /FontFile 8 0 R >>',
        b'<< /Length %d /Filter /FlateDecode /Length1 %d /Length2 %d /Length3 %d >>\nstream\n'
        % (len(packed), len(clear), len(encrypted), len(trailer)) + packed + b'\nendstream',
        b'<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 140 0] /Extend [true true] '
        b'/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0.8 0] /N 1 >> >>',
    ]:
        pdf.add(body)
    open(sys.argv[1], 'wb').write(pdf.build())


main()
