#!/usr/bin/python3
"""Writes celltabs.doc and celltabs-pdf.txt: a tab stop in and out of table cells.

LibreOffice Writer converts a flat OpenDocument text written here into Word 97 (a paragraph with
a left tab stop at 1 inch, then a table of a 2-inch and a 3-inch column whose cells hold the same
paragraph), then prints that .doc to PDF; pdftotext -bbox gives each word's left, top and right in points from the page's
corner. The layout tests compare the laid-out page with these; LibreOffice is not needed to run
them.

Run: python3 make_celltabs.py  (writes beside this script)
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
 <style:style style:name="T" style:family="table"><style:table-properties style:width="5in" table:align="left"/></style:style>
 <style:style style:name="T.A" style:family="table-column"><style:table-column-properties style:column-width="2in"/></style:style>
 <style:style style:name="T.B" style:family="table-column"><style:table-column-properties style:column-width="3in"/></style:style>
 <style:style style:name="Tab" style:family="paragraph"><style:paragraph-properties><style:tab-stops>
  <style:tab-stop style:position="1in"/>
 </style:tab-stops></style:paragraph-properties></style:style>
</office:automatic-styles>
<office:body><office:text>
<text:p text:style-name="Tab">Pout<text:tab/>Qout</text:p>
<table:table table:name="T" table:style-name="T"><table:table-column table:style-name="T.A"/>
<table:table-column table:style-name="T.B"/>
<table:table-row>
 <table:table-cell><text:p text:style-name="Tab">Pa<text:tab/>Qa</text:p></table:table-cell>
 <table:table-cell><text:p text:style-name="Tab">Pb<text:tab/>Qb</text:p></table:table-cell>
</table:table-row>
</table:table>
</office:text></office:body></office:document>
"""


def main():
    make_doc_and_words("celltabs", FODT)


if __name__ == "__main__":
    main()
