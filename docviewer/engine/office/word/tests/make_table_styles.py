#!/usr/bin/python3
"""Makes table-styles.doc, the fixture of the Word agent's table borders, shading, spans and rows.

LibreOffice Writer converts a flat OpenDocument text written here into Word 97: a centred table
of three 1-inch columns. Row 1: a red 0.5 pt solid border round the first cell and a 3 pt blue
double one under the second, a green (#00FF00) background on the third. Row 2: one cell over all
three columns (background #FFFF00). Rows 3 and 4: the first cell spans both rows, the row height
of row 3 is exactly 0.5 inch. The tests compare the cells' rules with these, and the laid-out words
with the places LibreOffice prints them at (table-styles-pdf.txt). LibreOffice is not needed to run
the tests.

Run: python3 make_table_styles.py  (writes into the fixtures folder beside this script)
"""
import os
import re
import shutil
import subprocess
import tempfile

from make_fixtures import FODT_HEAD, FODT_TAIL, OUT
from make_headers import soffice

STYLES = """<office:automatic-styles>
 <style:style style:name="T" style:family="table"><style:table-properties style:width="3in" table:align="center"/></style:style>
 <style:style style:name="T.A" style:family="table-column"><style:table-column-properties style:column-width="1in"/></style:style>
 <style:style style:name="R3" style:family="table-row"><style:table-row-properties style:row-height="0.5in"/></style:style>
 <style:style style:name="Red" style:family="table-cell"><style:table-cell-properties fo:border="0.5pt solid #ff0000"/></style:style>
 <style:style style:name="Blue" style:family="table-cell"><style:table-cell-properties fo:border-bottom="3pt double #0000ff"/></style:style>
 <style:style style:name="Green" style:family="table-cell"><style:table-cell-properties fo:background-color="#00ff00"/></style:style>
 <style:style style:name="Yellow" style:family="table-cell"><style:table-cell-properties fo:background-color="#ffff00"/></style:style>"""


def cell(text, style=None, attrs=""):
    s = ' table:style-name="%s"' % style if style else ""
    return "<table:table-cell%s%s><text:p>%s</text:p></table:table-cell>" % (s, attrs, text)


def fodt():
    head = FODT_HEAD.replace("<office:automatic-styles>", STYLES, 1)
    rows = [
        "<table:table-row>%s%s%s</table:table-row>" % (cell("Red", "Red"), cell("Blue", "Blue"), cell("Green", "Green")),
        "<table:table-row>%s<table:covered-table-cell/><table:covered-table-cell/></table:table-row>"
        % cell("Wide", "Yellow", ' table:number-columns-spanned="3"'),
        '<table:table-row table:style-name="R3">%s%s%s</table:table-row>'
        % (cell("Tall", None, ' table:number-rows-spanned="2"'), cell("B3"), cell("C3")),
        "<table:table-row><table:covered-table-cell/>%s%s</table:table-row>" % (cell("B4"), cell("C4")),
    ]
    body = ('<table:table table:name="T" table:style-name="T"><table:table-column table:style-name="T.A" '
            'table:number-columns-repeated="3"/>' + "".join(rows) + "</table:table>\n"
            "<text:p>After the table.</text:p>\n")
    return head + body + FODT_TAIL


def keep_word_places(pdf, name="table-styles-pdf.txt"):
    """Each printed word with its left and top in points (pdftotext -bbox) into name."""
    xml = subprocess.run(["pdftotext", "-bbox", pdf, "-"], check=True, capture_output=True, timeout=60).stdout.decode()
    words = re.findall(r'<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>([^<]+)</word>', xml)
    with open(os.path.join(OUT, name), "w", encoding="utf-8") as f:
        f.writelines("%s %s %s\n" % (w, x, y) for x, y, w in words)


def main():
    work = tempfile.mkdtemp()
    try:
        src = os.path.join(work, "table-styles.fodt")
        with open(src, "w", encoding="utf-8") as f:
            f.write(fodt())
        soffice(work, ["--convert-to", "doc:MS Word 97", "--outdir", work, src])
        shutil.copy(os.path.join(work, "table-styles.doc"), os.path.join(OUT, "table-styles.doc"))
        os.makedirs(os.path.join(work, "pdf"))
        soffice(work, ["--convert-to", "pdf", "--outdir", os.path.join(work, "pdf"), os.path.join(work, "table-styles.doc")])
        keep_word_places(os.path.join(work, "pdf", "table-styles.pdf"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
