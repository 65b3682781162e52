#!/usr/bin/python3
"""Makes border-styles.doc, the fixture of the widths of Word's two-line border forms.

LibreOffice Writer converts a flat OpenDocument text written here into Word 97: a table of one
2-inch column whose rows each have a bottom border of another kind: a 3 pt solid line, a 3 pt double
line of equal lines, and double lines whose two lines differ (thin over thick and thick over thin,
with small, medium and large gaps), which LibreOffice writes as Word's thin-thick and thick-thin
forms. Each row holds one word (R1, R2, ...); the tests compare the distance from one row's word to
the next with the one LibreOffice prints (border-styles-pdf.txt: each word's left and top in
points).
LibreOffice is not needed to run the tests.

LibreOffice does not write Word's thin-thick-thin forms (codes 13, 16 and 19), so a copy of the
file, border-styles-three.doc, has the small, medium and large gap thin-thick borders (codes 11, 14
and 17, rows R3, R6 and R7) turned into them, byte for byte, and LibreOffice prints that copy too
(border-styles-three-pdf.txt).

Another copy, border-styles-triple.doc, has four of the rows' borders (R2, R3, R6 and R7) turned
into Word's triple line (code 10) of the same stored width; LibreOffice prints it too
(border-styles-triple-pdf.txt). LibreOffice reads a triple line as wide as its three lines and two
gaps together (five times the stored width) and draws it as a double line each of whose lines and
gap is that wide, so it prints three times the room.

Run: python3 make_border_styles.py  (writes into the fixtures folder beside this script)
"""
import os
import shutil
import sys
import tempfile

from make_fixtures import FODT_HEAD, FODT_TAIL, OUT
from make_headers import soffice
from make_table_styles import keep_word_places

# (total width, (inner line, gap, outer line)) of each row's bottom border; None: a solid line.
# LibreOffice writes them as Word's single line (code 1), double line (3), thin-thick and
# thick-thin with a small gap (11, 12), thin-thick with a medium gap (14) and thin-thick and
# thick-thin with a large gap (17, 18), the stored width being one line's.
BORDERS = [
    ('3pt', None),
    ('3pt', ('1pt', '1pt', '1pt')),
    ('3pt', ('0.75pt', '0.75pt', '1.5pt')),
    ('3pt', ('1.5pt', '0.75pt', '0.75pt')),
    ('4.5pt', ('0.75pt', '0.75pt', '3pt')),
    ('2pt', ('0.5pt', '0.5pt', '1pt')),
    ('4.5pt', ('0.75pt', '2.25pt', '1.5pt')),
    ('4.5pt', ('1.5pt', '2.25pt', '0.75pt')),
    ('5.25pt', ('0.75pt', '3pt', '1.5pt')),
]


def fodt():
    styles = ['<office:automatic-styles>',
              ' <style:style style:name="T" style:family="table"><style:table-properties style:width="2in" '
              'table:align="left"/></style:style>',
              ' <style:style style:name="T.A" style:family="table-column"><style:table-column-properties '
              'style:column-width="2in"/></style:style>']
    for i, (width, lines) in enumerate(BORDERS):
        if lines:
            props = ('fo:border-bottom="%s double #000000" style:border-line-width-bottom="%s %s %s"'
                     % (width, lines[0], lines[1], lines[2]))
        else:
            props = 'fo:border-bottom="%s solid #000000"' % width
        styles.append(' <style:style style:name="C%d" style:family="table-cell"><style:table-cell-properties '
                      'fo:padding="0in" %s/></style:style>' % (i + 1, props))
    head = FODT_HEAD.replace("<office:automatic-styles>", "\n".join(styles), 1)
    rows = "".join('<table:table-row><table:table-cell table:style-name="C%d"><text:p>R%d</text:p>'
                   '</table:table-cell></table:table-row>' % (i + 1, i + 1) for i in range(len(BORDERS)))
    body = ('<table:table table:name="T" table:style-name="T"><table:table-column table:style-name="T.A"/>'
            + rows + '</table:table>\n<text:p>After</text:p>\n')
    return head + body + FODT_TAIL


def three_line_copy(doc, out):
    """The .doc again with its thin-thick borders of codes 11, 14 and 17 (as LibreOffice wrote them:
    1.5, 1 and 2.25 points) turned into the thin-thick-thin ones, 13, 16 and 19, in both border
    forms of the table (the four-byte one of the row's cell definitions, then the eight-byte one)."""
    import olefile
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'ole', 'tests'))
    import make_ole
    ole = olefile.OleFileIO(doc)
    data = bytearray(ole.openstream('WordDocument').read())
    for width, code, new in ((12, 11, 13), (8, 14, 16), (18, 17, 19)):
        for pattern, at in ((bytes([width, code, 1, 0]), 1), (bytes([0, 0, 0, 0, width, code]), 5)):
            i = data.find(pattern)
            while i >= 0:
                data[i + at] = new
                i = data.find(pattern, i + 1)
    top = [make_ole.Node(e[0], bytes(data) if e[0] == 'WordDocument' else ole.openstream(e).read())
           for e in ole.listdir() if len(e) == 1]
    ole.close()
    with open(out, 'wb') as f:
        f.write(make_ole.build(top))


def triple_copy(doc, out):
    """The .doc again with the borders of rows R2, R3, R6 and R7 (a double line of 1 point and the
    thin-thick ones of 1.5, 1 and 2.25 points, as LibreOffice wrote them) turned into Word's triple
    line (code 10) of the same stored width, in both border forms of the table."""
    import olefile
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'ole', 'tests'))
    import make_ole
    ole = olefile.OleFileIO(doc)
    data = bytearray(ole.openstream('WordDocument').read())
    for width, code in ((8, 3), (12, 11), (8, 14), (18, 17)):
        found = 0
        for pattern, at in ((bytes([width, code, 1, 0]), 1), (bytes([0, 0, 0, 0, width, code]), 5)):
            i = data.find(pattern)
            while i >= 0:
                data[i + at] = 10
                found += 1
                i = data.find(pattern, i + 1)
        if found != 2:
            raise SystemExit('expected the border of code %d in both forms, found %d' % (code, found))
    top = [make_ole.Node(e[0], bytes(data) if e[0] == 'WordDocument' else ole.openstream(e).read())
           for e in ole.listdir() if len(e) == 1]
    ole.close()
    with open(out, 'wb') as f:
        f.write(make_ole.build(top))


def main():
    work = tempfile.mkdtemp()
    try:
        src = os.path.join(work, "border-styles.fodt")
        with open(src, "w", encoding="utf-8") as f:
            f.write(fodt())
        soffice(work, ["--convert-to", "doc:MS Word 97", "--outdir", work, src])
        shutil.copy(os.path.join(work, "border-styles.doc"), os.path.join(OUT, "border-styles.doc"))
        os.makedirs(os.path.join(work, "pdf"))
        soffice(work, ["--convert-to", "pdf", "--outdir", os.path.join(work, "pdf"),
                       os.path.join(work, "border-styles.doc")])
        keep_word_places(os.path.join(work, "pdf", "border-styles.pdf"), "border-styles-pdf.txt")
        three = os.path.join(OUT, "border-styles-three.doc")
        three_line_copy(os.path.join(work, "border-styles.doc"), three)
        soffice(work, ["--convert-to", "pdf", "--outdir", os.path.join(work, "pdf"), three])
        keep_word_places(os.path.join(work, "pdf", "border-styles-three.pdf"), "border-styles-three-pdf.txt")
        triple = os.path.join(OUT, "border-styles-triple.doc")
        triple_copy(os.path.join(work, "border-styles.doc"), triple)
        soffice(work, ["--convert-to", "pdf", "--outdir", os.path.join(work, "pdf"), triple])
        keep_word_places(os.path.join(work, "pdf", "border-styles-triple.pdf"), "border-styles-triple-pdf.txt")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
