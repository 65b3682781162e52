#!/usr/bin/python3
"""Makes firstpage.doc, the fixture of the title-page and even-page headers of the Word agent's tests.

LibreOffice Writer converts a flat OpenDocument text written here into Word 97: its first page
takes a page style of its own ("title page" in the Word file) with its own header and footer, and
the pages after it have different headers and footers on left (even) and right (odd) pages.
LibreOffice then prints the .doc to PDF and pdftotext -layout keeps the text of each page
(firstpage-pdf.txt), which the tests compare with what the agent shows. LibreOffice is not needed
to run the tests.

Run: python3 make_firstpage.py  (writes into the fixtures folder beside this script)
"""
import shutil
import tempfile

from make_fixtures import FODT_HEAD, FODT_TAIL
from make_headers import doc_and_pdf, keep_printed_text

STYLES = """<office:automatic-styles>
 <style:style style:name="P1" style:family="paragraph" style:master-page-name="First_20_Page"/>
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm"
  fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm" style:page-usage="mirrored"/>
  <style:header-style><style:header-footer-properties fo:min-height="0.5cm"/></style:header-style>
  <style:footer-style><style:header-footer-properties fo:min-height="0.5cm"/></style:footer-style>
 </style:page-layout>"""

MASTER = """<office:master-styles>
 <style:master-page style:name="Standard" style:page-layout-name="pm1">
  <style:header><text:p>Odd page header</text:p></style:header>
  <style:header-left><text:p>Even page header</text:p></style:header-left>
  <style:footer><text:p>Odd page footer</text:p></style:footer>
  <style:footer-left><text:p>Even page footer</text:p></style:footer-left>
 </style:master-page>
 <style:master-page style:name="First_20_Page" style:display-name="First Page" style:page-layout-name="pm1"
  style:next-style-name="Standard">
  <style:header><text:p>Title page header</text:p></style:header>
  <style:footer><text:p>Title page footer</text:p></style:footer>
 </style:master-page>
</office:master-styles>
<office:body>"""


def fodt():
    head = FODT_HEAD.replace("<office:automatic-styles>", STYLES, 1).replace("<office:body>", MASTER, 1)
    body = '<text:p text:style-name="P1">The title page.</text:p>\n'
    body += '<text:p text:style-name="PB">The second page.</text:p>\n'
    body += '<text:p text:style-name="PB">The third page.</text:p>\n'
    return head + body + FODT_TAIL


def main():
    work = tempfile.mkdtemp()
    try:
        keep_printed_text(doc_and_pdf(work, "firstpage", fodt()), "firstpage-pdf.txt")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
