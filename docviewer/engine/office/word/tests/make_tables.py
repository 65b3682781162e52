#!/usr/bin/python3
"""Makes tables.doc, the fixture of the Word agent's table cell widths.

LibreOffice Writer converts a flat OpenDocument text written here into Word 97: a table of two
rows whose columns are 1, 3 and 2 inches wide. The tests compare each cell's width with them (the
row's cell boundaries in the file). LibreOffice is not needed to run the tests.

Run: python3 make_tables.py  (writes into the fixtures folder beside this script)
"""
import os
import shutil
import tempfile

from make_fixtures import FODT_HEAD, FODT_TAIL, OUT
from make_headers import soffice

STYLES = """<office:automatic-styles>
 <style:style style:name="T" style:family="table"><style:table-properties style:width="6in" table:align="left"/></style:style>
 <style:style style:name="T.A" style:family="table-column"><style:table-column-properties style:column-width="1in"/></style:style>
 <style:style style:name="T.B" style:family="table-column"><style:table-column-properties style:column-width="3in"/></style:style>
 <style:style style:name="T.C" style:family="table-column"><style:table-column-properties style:column-width="2in"/></style:style>"""


def fodt():
    head = FODT_HEAD.replace("<office:automatic-styles>", STYLES, 1)
    cells = lambda row: "".join("<table:table-cell><text:p>%s%d</text:p></table:table-cell>" % (c, row) for c in "ABC")
    body = ('<table:table table:name="T" table:style-name="T"><table:table-column table:style-name="T.A"/>'
            '<table:table-column table:style-name="T.B"/><table:table-column table:style-name="T.C"/>'
            + "".join("<table:table-row>%s</table:table-row>" % cells(r) for r in (1, 2)) + "</table:table>\n"
            "<text:p>After the table.</text:p>\n")
    return head + body + FODT_TAIL


def main():
    work = tempfile.mkdtemp()
    try:
        src = os.path.join(work, "tables.fodt")
        with open(src, "w", encoding="utf-8") as f:
            f.write(fodt())
        soffice(work, ["--convert-to", "doc:MS Word 97", "--outdir", work, src])
        shutil.copy(os.path.join(work, "tables.doc"), os.path.join(OUT, "tables.doc"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
