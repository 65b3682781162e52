#!/usr/bin/env python3
"""Writes the Office benchmark's inputs into the folder given: a 100 MB compound file, a WMF of
10,000 records, a 200-slide presentation (LibreOffice Impress), a Word document of about 300
pages and one twice as long (LibreOffice Writer), BIFF8 workbooks of 100,000 and 200,000 cells
(xlwt). The doubled inputs show whether a reader's time grows faster than its input.

usage: make_bench_inputs.py <folder> [ole|wmf|ppt|doc|xls ...]
"""
import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'ole', 'tests'))
sys.path.insert(0, os.path.join(HERE, '..', 'metafile', 'tests'))
sys.path.insert(0, os.path.join(HERE, '..', 'ppt', 'tests'))

WORDS = ('the report shows sales rising in every region while costs held steady through the year '
         'and the board agreed new plans for growth in markets abroad').split()


def compound_file(path):
    import make_ole
    rnd = random.Random(25)
    # Twenty large streams, a storage of mid-sized ones and many small ones in the mini stream.
    tree = [make_ole.Node('Big%02d' % i, rnd.randbytes(4_700_000 + i * 1000)) for i in range(20)]
    tree.append(make_ole.Node('Parts', None, [make_ole.Node('Part%03d' % i, rnd.randbytes(20_000 + i)) for i in range(200)]))
    tree += [make_ole.Node('Small%04d' % i, rnd.randbytes(64 + i % 4000)) for i in range(1000)]
    with open(path, 'wb') as f:
        f.write(make_ole.build(tree))


def metafile(path, records=10_000):
    import make_metafile as m
    w, rec = m.w, m.wmf_record
    rnd = random.Random(26)
    recs = m.wmf_setup()
    font = w(-60, 0, 0, 0, 400) + bytes(8) + b'Arial\0'
    while len(recs) < records - 1:
        x, y = rnd.randrange(0, 900), rnd.randrange(0, 400)
        kind = len(recs) % 6
        if kind == 0:   # a brush made, selected, used and deleted: the object table stays small
            recs.append(rec(0x02FC, w(0) + struct.pack('<I', rnd.randrange(1 << 24)) + w(0)))
            recs.append(rec(0x012D, w(2)))
            recs.append(rec(0x041B, w(y + 80, x + 90, y, x)))
            recs.append(rec(0x01F0, w(2)))
        elif kind == 1:
            recs.append(rec(0x0418, w(y + 60, x + 70, y, x)))
        elif kind == 2:
            pts = [(x + rnd.randrange(100), y + rnd.randrange(100)) for _ in range(8)]
            recs.append(rec(0x0324, w(len(pts)) + b''.join(w(a, b) for a, b in pts)))
        elif kind == 3:
            pts = [(x + rnd.randrange(100), y + rnd.randrange(100)) for _ in range(6)]
            recs.append(rec(0x0325, w(len(pts)) + b''.join(w(a, b) for a, b in pts)))
        elif kind == 4:
            recs.append(rec(0x02FB, font))
            recs.append(rec(0x012D, w(2)))
            s = b'word %d' % len(recs)
            recs.append(rec(0x0521, w(len(s)) + s + (b'\0' if len(s) % 2 else b'') + w(y, x)))
            recs.append(rec(0x01F0, w(2)))
        else:
            recs.append(rec(0x001E))                     # save
            recs.append(rec(0x0416, w(y + 200, x + 200, y, x)))  # intersect clip
            recs.append(rec(0x041B, w(y + 150, x + 150, y + 10, x + 10)))
            recs.append(rec(0x0127, w(-1)))              # restore
    recs.append(rec(0x0000))
    with open(path, 'wb') as f:
        f.write(m.placeable(m.wmf(body=b''.join(recs))))
    return len(recs)


def presentation(folder, slides=200):
    import make_ppt as p
    s = p.HEAD
    for i in range(slides):
        items = [' '.join(WORDS[(i + j) % len(WORDS):][:6]) or 'item' for j in range(5)]
        shape = '' if i % 2 else (
            '<draw:custom-shape draw:style-name="%s" svg:x="15cm" svg:y="12cm" svg:width="6cm" svg:height="4cm">'
            '<draw:enhanced-geometry draw:type="%s"/></draw:custom-shape>'
            % ('red' if i % 4 else 'blue', ('ellipse', 'right-arrow', 'diamond', 'rectangle')[i // 2 % 4]))
        s += ('<draw:page draw:name="s%d">' % i + p.title_box('Slide %d of the review' % (i + 1)) +
              p.body_box(items) + shape + '</draw:page>')
    p.convert(s + p.TAIL, 'slides200', folder)


FODT_HEAD = '''<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
'''


def word_document(folder, name, paragraphs):
    """Paragraphs in many sizes, indents and colours, each with bold and coloured runs, so the
    document carries many distinct paragraph and character formats."""
    import make_fixtures as f
    styles = []
    for i in range(60):
        styles.append('<style:style style:name="P%d" style:family="paragraph"><style:paragraph-properties '
                      'fo:margin-left="%.2fcm" fo:text-align="%s"/><style:text-properties fo:font-size="%dpt"/>'
                      '</style:style>' % (i, (i % 7) * 0.3, ('start', 'justify', 'center')[i % 3], 9 + i % 5))
    for i in range(120):
        styles.append('<style:style style:name="T%d" style:family="text"><style:text-properties '
                      'fo:color="#%06x" fo:font-weight="%s" fo:font-style="%s"/></style:style>'
                      % (i, (i * 0x2F1B3) & 0x7F7F7F, 'bold' if i % 2 else 'normal', 'italic' if i % 3 == 0 else 'normal'))
    body = []
    for p in range(paragraphs):
        words = [WORDS[(p * 7 + k) % len(WORDS)] for k in range(70)]
        runs = ' '.join(words[:20]) + ' <text:span text:style-name="T%d">%s</text:span> %s' % (
            (p * 13) % 120, ' '.join(words[20:30]), ' '.join(words[30:]))
        body.append('<text:p text:style-name="P%d">%s</text:p>' % (p % 60, runs))
    fodt = (FODT_HEAD + ''.join(styles) + '</office:automatic-styles><office:body><office:text>' +
            ''.join(body) + '</office:text></office:body></office:document>\n')
    f.OUT = folder
    f.convert(name, fodt)


def workbook(path, rows, cols=100):
    """Numbers, dates, repeated and distinct strings and booleans in 40 cell formats."""
    import xlwt
    wb = xlwt.Workbook(encoding='utf-8')
    formats = [xlwt.easyxf('font: bold %s, height %d; pattern: pattern solid, fore_colour %s; align: horiz %s'
                           % (('on', 'off')[i % 2], 180 + 20 * (i % 5), ('yellow', 'light_green', 'ice_blue', 'white')[i % 4],
                              ('left', 'right', 'center')[i % 3]), num_format_str=('0.00', '#,##0', 'yyyy-mm-dd', 'General')[i % 4])
               for i in range(40)]
    sheets = (rows + 9999) // 10000
    for s in range(sheets):
        ws = wb.add_sheet('Data %d' % (s + 1))
        for r in range(min(10000, rows - s * 10000)):
            row = s * 10000 + r
            for c in range(cols):
                kind = (row + c) % 5
                v = (row * 31 + c * 7) % 100000 / 7.0 if kind in (0, 1) else \
                    'Item %d' % (c % 50) if kind == 2 else \
                    'Note %d.%d' % (row, c) if kind == 3 else (row + c) % 2 == 0
                ws.write(r, c, v, formats[(row + c * 3) % 40])
    wb.save(path)


def main():
    out = sys.argv[1]
    what = sys.argv[2:] or ['ole', 'wmf', 'ppt', 'doc', 'xls']
    os.makedirs(out, exist_ok=True)
    if 'ole' in what:
        compound_file(os.path.join(out, 'big.ole'))
    if 'wmf' in what:
        metafile(os.path.join(out, 'records.wmf'))
    if 'ppt' in what:
        presentation(out)
    if 'doc' in what:
        sys.path.insert(0, os.path.join(HERE, '..', 'word', 'tests'))
        word_document(out, 'report300', 3800)
        word_document(out, 'report600', 7600)
    if 'xls' in what:
        workbook(os.path.join(out, 'cells100k.xls'), 1000)
        workbook(os.path.join(out, 'cells200k.xls'), 2000)


if __name__ == '__main__':
    main()
