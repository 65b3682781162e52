#!/usr/bin/python3
"""Makes columns.doc, the fixture of the Word agent's section columns, page borders and page-number
format.

LibreOffice Writer converts a flat OpenDocument text written here into Word 97: a Letter page with
1.25-inch side margins, two columns half an inch apart, a red border round the page and page
numbers in lower-case roman, shown by a PAGE field in the header and in the footer. LibreOffice
then prints the .doc to PDF and pdftotext -layout keeps the text of each page (columns-pdf.txt),
which the tests compare with what the agent shows. LibreOffice is not needed to run the tests.

Run: python3 make_columns.py  (writes into the fixtures folder beside this script)
"""
import shutil
import tempfile

from make_fixtures import FODT_HEAD, FODT_TAIL
from make_headers import doc_and_pdf, keep_printed_text

STYLES = """<office:automatic-styles>
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="8.5in" fo:page-height="11in"
  fo:margin-top="1in" fo:margin-bottom="1in" fo:margin-left="1.25in" fo:margin-right="1.25in" style:num-format="i"
  fo:border="1.5pt solid #ff0000" fo:padding="0.1in">
  <style:columns fo:column-count="2" fo:column-gap="0.5in"/></style:page-layout-properties>
  <style:header-style><style:header-footer-properties fo:min-height="0.5cm"/></style:header-style>
  <style:footer-style><style:header-footer-properties fo:min-height="0.5cm"/></style:footer-style>
 </style:page-layout>"""

MASTER = """<office:master-styles>
 <style:master-page style:name="Standard" style:page-layout-name="pm1">
  <style:header><text:p>Header of page <text:page-number text:select-page="current">i</text:page-number></text:p></style:header>
  <style:footer><text:p>Footer of page <text:page-number text:select-page="current">i</text:page-number></text:p></style:footer>
 </style:master-page>
</office:master-styles>
<office:body>"""


def fodt():
    head = FODT_HEAD.replace("<office:automatic-styles>", STYLES, 1).replace("<office:body>", MASTER, 1)
    body = "".join("<text:p>Line %d of the columns.</text:p>\n" % i for i in range(1, 121))
    return head + body + FODT_TAIL


def main():
    work = tempfile.mkdtemp()
    try:
        keep_printed_text(doc_and_pdf(work, "columns", fodt()), "columns-pdf.txt")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
