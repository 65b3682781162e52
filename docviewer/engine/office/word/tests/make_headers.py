#!/usr/bin/python3
"""Makes headers.doc, the header and footer fixture of the Word agent's tests.

LibreOffice Writer converts a flat OpenDocument text written here, whose page style has a header
and a footer with a page-number field, into Word 97; LibreOffice then prints the .doc to PDF and
pdftotext -layout keeps the text of each page (headers-pdf.txt), which the tests compare with the
header and footer the agent shows. LibreOffice is not needed to run the tests.

Run: python3 make_headers.py  (writes into the fixtures folder beside this script)
"""
import os
import shutil
import subprocess
import tempfile

from make_fixtures import FODT_HEAD, FODT_TAIL, OUT

STYLES = """<office:automatic-styles>
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm"
  fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/>
  <style:header-style><style:header-footer-properties fo:min-height="0.5cm"/></style:header-style>
  <style:footer-style><style:header-footer-properties fo:min-height="0.5cm"/></style:footer-style>
 </style:page-layout>"""

MASTER = """<office:master-styles>
 <style:master-page style:name="Standard" style:page-layout-name="pm1">
  <style:header><text:p>Quarterly report header</text:p></style:header>
  <style:footer><text:p>Footer line, page <text:page-number text:select-page="current">1</text:page-number></text:p></style:footer>
 </style:master-page>
</office:master-styles>
<office:body>"""


def fodt():
    head = FODT_HEAD.replace("<office:automatic-styles>", STYLES, 1).replace("<office:body>", MASTER, 1)
    body = "".join("<text:p>Body paragraph %d of the report.</text:p>\n" % i for i in range(3))
    return head + body + FODT_TAIL


def soffice(work, args):
    subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/profile"] + args,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)


def doc_and_pdf(work, name, text):
    """Writes name.fodt in work, has LibreOffice convert it into name.doc (copied into the fixtures
    folder) and print that .doc to PDF; returns the PDF's path."""
    src = os.path.join(work, name + ".fodt")
    with open(src, "w", encoding="utf-8") as f:
        f.write(text)
    soffice(work, ["--convert-to", "doc:MS Word 97", "--outdir", work, src])
    doc = os.path.join(work, name + ".doc")
    shutil.copy(doc, os.path.join(OUT, name + ".doc"))
    os.makedirs(os.path.join(work, "pdf"))
    soffice(work, ["--convert-to", "pdf", "--outdir", os.path.join(work, "pdf"), doc])
    return os.path.join(work, "pdf", name + ".pdf")


def keep_printed_text(pdf, name):
    """pdftotext -layout of the PDF into the fixtures folder as name."""
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], check=True, capture_output=True, timeout=60).stdout.decode()
    with open(os.path.join(OUT, name), "w", encoding="utf-8") as f:
        f.write(text)


def main():
    work = tempfile.mkdtemp()
    try:
        keep_printed_text(doc_and_pdf(work, "headers", fodt()), "headers-pdf.txt")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
