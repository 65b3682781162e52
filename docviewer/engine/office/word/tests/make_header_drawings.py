#!/usr/bin/python3
"""Makes header-drawings.doc, the fixture of the Word agent's drawings in headers.

LibreOffice Writer converts a flat OpenDocument text written here into Word 97: the page's header
holds a paragraph with a green rectangle anchored to it and a text frame of one paragraph (a
header text box in the Word file). LibreOffice then prints the .doc to PNG (its first page) and
the script keeps the green rectangle's ink box on that page, in inches from the page's top-left
corner (header-drawings-ink.txt), which the tests compare with the shape's place and size.
LibreOffice is not needed to run the tests.

Run: python3 make_header_drawings.py  (writes into the fixtures folder beside this script)
"""
import os
import shutil
import subprocess
import tempfile

from make_fixtures import FODT_HEAD, FODT_TAIL, OUT
from make_headers import doc_and_pdf

HEAD = FODT_HEAD.replace(' office:version="1.2"', ' xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"'
                         ' office:version="1.2"', 1)

STYLES = """<office:automatic-styles>
 <style:style style:name="gr1" style:family="graphic">
  <style:graphic-properties draw:fill="solid" draw:fill-color="#00c000" draw:stroke="none"
   style:wrap="parallel" style:vertical-pos="from-top" style:vertical-rel="paragraph"
   style:horizontal-pos="from-left" style:horizontal-rel="paragraph"/>
 </style:style>
 <style:style style:name="fr1" style:family="graphic">
  <style:graphic-properties style:wrap="parallel" style:vertical-pos="from-top" style:vertical-rel="paragraph"
   style:horizontal-pos="from-left" style:horizontal-rel="paragraph" fo:border="none"/>
 </style:style>
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="8.5in" fo:page-height="11in"
  fo:margin-top="1in" fo:margin-bottom="1in" fo:margin-left="1in" fo:margin-right="1in"/>
  <style:header-style><style:header-footer-properties fo:min-height="0.2in"/></style:header-style>
 </style:page-layout>"""

MASTER = """<office:master-styles>
 <style:master-page style:name="Standard" style:page-layout-name="pm1">
  <style:header><text:p><draw:rect draw:style-name="gr1" text:anchor-type="paragraph" svg:x="4in" svg:y="0in"
   svg:width="1.5in" svg:height="0.3in"/>Letterhead of the company</text:p>
  <text:p><draw:frame draw:style-name="fr1" text:anchor-type="paragraph" svg:x="0in" svg:y="0in"
   svg:width="2.5in" svg:height="0.4in"><draw:text-box><text:p>Framed header words</text:p></draw:text-box></draw:frame>Second header line</text:p>
  </style:header>
 </style:master-page>
</office:master-styles>
<office:body>"""


def fodt():
    head = HEAD.replace("<office:automatic-styles>", STYLES, 1).replace("<office:body>", MASTER, 1)
    body = "".join("<text:p>Body paragraph %d under the letterhead.</text:p>\n" % i for i in range(3))
    return head + body + FODT_TAIL


def ink_box(png):
    from PIL import Image
    im = Image.open(png).convert("RGB")
    w, h = im.size
    px = im.load()
    box = [w, h, -1, -1]
    for y in range(h):
        for x in range(w):
            r, g, b = px[x, y]
            if g > 150 and r < 60 and b < 60:
                box = [min(box[0], x), min(box[1], y), max(box[2], x + 1), max(box[3], y + 1)]
    per_inch = w / 8.5
    return [v / per_inch for v in box]


def main():
    work = tempfile.mkdtemp()
    try:
        pdf = doc_and_pdf(work, "header-drawings", fodt())
        subprocess.run(["pdftoppm", "-r", "100", "-png", "-singlefile", pdf,
                        os.path.join(work, "page")], check=True, timeout=60)
        with open(os.path.join(OUT, "header-drawings-ink.txt"), "w") as f:
            f.write("green %s\n" % " ".join("%.3f" % v for v in ink_box(os.path.join(work, "page.png"))))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
