#!/usr/bin/python3
"""Writes vmerge.doc and vmerge-pdf.txt: a Word table whose first column merges two rows.

LibreOffice Writer converts a flat OpenDocument text written here into Word 97 (which keeps the
merge as flags on the cells of both rows, the first cell holding three lines), then prints that
.doc to PDF; pdftotext -bbox gives each word's left, top and right in points from the page's
corner. The layout tests compare the laid-out page with these; LibreOffice is not needed to run
them.

Run: python3 make_vmerge.py  (writes beside this script)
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


def soffice(work, args):
    subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/profile"] + args,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)


def main():
    work = tempfile.mkdtemp()
    try:
        src = os.path.join(work, "vmerge.fodt")
        with open(src, "w", encoding="utf-8") as f:
            f.write(FODT)
        soffice(work, ["--convert-to", "doc:MS Word 97", "--outdir", work, src])
        doc = os.path.join(work, "vmerge.doc")
        shutil.copy(doc, os.path.join(HERE, "vmerge.doc"))
        os.makedirs(os.path.join(work, "pdf"))
        soffice(work, ["--convert-to", "pdf", "--outdir", os.path.join(work, "pdf"), doc])
        xml = subprocess.run(["pdftotext", "-bbox", os.path.join(work, "pdf", "vmerge.pdf"), "-"], check=True,
                             capture_output=True, timeout=60).stdout.decode()
        words = re.findall(r'<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)"[^>]*>([^<]+)</word>', xml)
        with open(os.path.join(HERE, "vmerge-pdf.txt"), "w", encoding="utf-8") as f:
            f.writelines("%s %s %s %s\n" % (w, x0, y0, x1) for x0, y0, x1, w in words)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
