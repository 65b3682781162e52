#!/usr/bin/python3
"""Makes wide-tables.doc, the fixture of the Word agent's row limits.

LibreOffice Writer converts a flat OpenDocument text written here into Word 97: a table of 70
columns and two rows (cell texts "c<row>_<column>"), whose row-end properties are too long for a
formatted disk page and stand in the data stream; a paragraph "Between."; a table of three columns
and 80 rows (texts "r<row>") whose rows 1 and 75 (from 0) are one cell over all three columns, so
the second one comes after the first 200 cells; then "After.". LibreOffice is not needed to run
the tests.

Run: python3 make_wide_tables.py  (writes into the fixtures folder beside this script)
"""
import os
import shutil
import tempfile

from make_fixtures import FODT_HEAD, FODT_TAIL, OUT
from make_headers import soffice


def cell(text, attrs=""):
    return "<table:table-cell%s><text:p>%s</text:p></table:table-cell>" % (attrs, text)


def fodt():
    wide = ['<table:table table:name="Wide"><table:table-column table:number-columns-repeated="70"/>']
    for r in range(2):
        wide.append("<table:table-row>%s</table:table-row>" % "".join(cell("c%d_%d" % (r, c)) for c in range(70)))
    wide.append("</table:table>")
    long = ['<table:table table:name="Long"><table:table-column table:number-columns-repeated="3"/>']
    for r in range(80):
        if r in (1, 75):
            long.append("<table:table-row>%s<table:covered-table-cell/><table:covered-table-cell/></table:table-row>"
                        % cell("r%d" % r, ' table:number-columns-spanned="3"'))
        else:
            long.append("<table:table-row>%s</table:table-row>" % "".join(cell("r%d" % r) for _ in range(3)))
    long.append("</table:table>")
    return (FODT_HEAD + "".join(wide) + "<text:p>Between.</text:p>\n" + "".join(long)
            + "<text:p>After.</text:p>\n" + FODT_TAIL)


def main():
    work = tempfile.mkdtemp()
    try:
        src = os.path.join(work, "wide-tables.fodt")
        with open(src, "w", encoding="utf-8") as f:
            f.write(fodt())
        soffice(work, ["--convert-to", "doc:MS Word 97", "--outdir", work, src])
        shutil.copy(os.path.join(work, "wide-tables.doc"), os.path.join(OUT, "wide-tables.doc"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
