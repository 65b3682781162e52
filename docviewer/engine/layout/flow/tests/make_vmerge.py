#!/usr/bin/python3
"""Writes vmerge.doc and vmerge-pdf.txt: a Word table whose first column merges two rows.

LibreOffice Writer converts a flat OpenDocument text written here into Word 97 (which keeps the
merge as flags on the cells of both rows, the first cell holding three lines), then prints that
.doc to PDF; pdftotext -bbox gives each word's left, top and right in points from the page's
corner. The layout tests compare the laid-out page with these; LibreOffice is not needed to run
them.

Run: python3 make_vmerge.py  (writes beside this script)
"""
from lo_words import make_doc_and_words

FODT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
 <style:style style:name="T" style:family="table"><style:table-properties style:width="4.5in" table:align="left"/></style:style>
 <style:style style:name="T.A" style:family="table-column"><style:table-column-properties style:column-width="1.5in"/></style:style>
 <style:style style:name="T.B" style:family="table-column"><style:table-column-properties style:column-width="1.5in"/></style:style>
 <style:style style:name="T.C" style:family="table-column"><style:table-column-properties style:column-width="1.5in"/></style:style>
 <style:style style:name="Cell" style:family="table-cell"><style:table-cell-properties fo:border="0.5pt solid #000000" fo:padding="0in"/></style:style>
</office:automatic-styles>
<office:body><office:text>
<table:table table:name="T" table:style-name="T"><table:table-column table:style-name="T.A"/>
<table:table-column table:style-name="T.B"/><table:table-column table:style-name="T.C"/>
<table:table-row>
 <table:table-cell table:style-name="Cell" table:number-rows-spanned="2"><text:p>Mone</text:p><text:p>Mtwo</text:p><text:p>Mthree</text:p></table:table-cell>
 <table:table-cell table:style-name="Cell"><text:p>Bone</text:p></table:table-cell>
 <table:table-cell table:style-name="Cell"><text:p>Cone</text:p></table:table-cell>
</table:table-row>
<table:table-row>
 <table:covered-table-cell/>
 <table:table-cell table:style-name="Cell"><text:p>Btwo</text:p></table:table-cell>
 <table:table-cell table:style-name="Cell"><text:p>Ctwo</text:p></table:table-cell>
</table:table-row>
<table:table-row>
 <table:table-cell table:style-name="Cell"><text:p>Athree</text:p></table:table-cell>
 <table:table-cell table:style-name="Cell"><text:p>Bthree</text:p></table:table-cell>
 <table:table-cell table:style-name="Cell"><text:p>Cthree</text:p></table:table-cell>
</table:table-row>
</table:table>
<text:p>After.</text:p>
</office:text></office:body></office:document>
"""


def main():
    make_doc_and_words("vmerge", FODT)


if __name__ == "__main__":
    main()
