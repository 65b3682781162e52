#!/usr/bin/python3
"""Writes exactlines.doc and exactlines-pdf.txt: lines exactly closer than their font.

LibreOffice Writer converts a flat OpenDocument text written here into Word 97 (a paragraph of
two lines at single spacing, one of three lines exactly 10 points apart in a 12-point font, then
one more line), then prints that .doc to PDF; pdftotext -bbox gives each word's left, top and
right in points from the page's corner. The layout tests compare the laid-out page with these; LibreOffice is not needed to run
them.

Run: python3 make_exactlines.py  (writes beside this script)
"""
from lo_words import make_doc_and_words

FODT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
 <style:style style:name="Exact" style:family="paragraph"><style:paragraph-properties fo:line-height="10pt"/></style:style>
 <style:style style:name="Single" style:family="paragraph"><style:paragraph-properties fo:line-height="100%"/></style:style>
</office:automatic-styles>
<office:body><office:text>
<text:p text:style-name="Single">Sone<text:line-break/>Stwo</text:p>
<text:p text:style-name="Exact">Tone<text:line-break/>Ttwo<text:line-break/>Tthree</text:p>
<text:p text:style-name="Single">After</text:p>
</office:text></office:body></office:document>
"""


def main():
    make_doc_and_words("exactlines", FODT)


if __name__ == "__main__":
    main()
