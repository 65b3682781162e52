#!/usr/bin/python3
"""Writes celltabs.doc and celltabs-pdf.txt: a tab stop in and out of table cells.

LibreOffice Writer converts a flat OpenDocument text written here into Word 97 (a paragraph with
a left tab stop at 1 inch, then a table of a 2-inch and a 3-inch column whose cells hold the same
paragraph), then prints that .doc to PDF; pdftotext -bbox gives each word's left, top and right in points from the page's
corner. The layout tests compare the laid-out page with these; LibreOffice is not needed to run
them.

Run: python3 make_celltabs.py  (writes beside this script)
"""
import os
import re
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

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


def soffice(work, args):
    subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/profile"] + args,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)


def main():
    work = tempfile.mkdtemp()
    try:
        src = os.path.join(work, "celltabs.fodt")
        with open(src, "w", encoding="utf-8") as f:
            f.write(FODT)
        soffice(work, ["--convert-to", "doc:MS Word 97", "--outdir", work, src])
        doc = os.path.join(work, "celltabs.doc")
        shutil.copy(doc, os.path.join(HERE, "celltabs.doc"))
        os.makedirs(os.path.join(work, "pdf"))
        soffice(work, ["--convert-to", "pdf", "--outdir", os.path.join(work, "pdf"), doc])
        xml = subprocess.run(["pdftotext", "-bbox", os.path.join(work, "pdf", "celltabs.pdf"), "-"], check=True,
                             capture_output=True, timeout=60).stdout.decode()
        words = re.findall(r'<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)"[^>]*>([^<]+)</word>', xml)
        with open(os.path.join(HERE, "celltabs-pdf.txt"), "w", encoding="utf-8") as f:
            f.writelines("%s %s %s %s\n" % (w, x0, y0, x1) for x0, y0, x1, w in words)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
