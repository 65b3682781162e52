#!/usr/bin/python3
"""Makes floating.doc, the fixture of the Word agent's floating drawings.

LibreOffice Writer converts a flat OpenDocument text written here into Word 97: a filled
rectangle and an ellipse anchored to paragraphs, at given offsets and sizes, with the text
wrapping round them, and a text frame of two paragraphs (a text box in the Word file). LibreOffice then prints the .doc to PNG (its first page) and the script
keeps the ink boxes of the two shapes' colours on that page, in inches from the page's top-left
corner (floating-ink.txt), which the tests compare with the shapes' places. LibreOffice is not
needed to run the tests.

Run: python3 make_floating.py  (writes into the fixtures folder beside this script)
"""
import os
import shutil
import subprocess
import tempfile

from make_fixtures import FODT_HEAD, FODT_TAIL, OUT
from make_headers import doc_and_pdf

# The drawing fixtures (this one and make_chains.py) are laid out on a Letter page with one-inch
# margins.
LETTER_PAGE = """ <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="8.5in" fo:page-height="11in"
  fo:margin-top="1in" fo:margin-bottom="1in" fo:margin-left="1in" fo:margin-right="1in"/></style:page-layout>"""

MASTER = """<office:master-styles>
 <style:master-page style:name="Standard" style:page-layout-name="pm1"/>
</office:master-styles>
<office:body>"""


def drawing_fodt(styles, body, namespaces=""):
    """A flat text holding body on the Letter page, with the drawing namespace (and the namespaces
    given, each led by a space) and the automatic styles given."""
    head = FODT_HEAD.replace(' office:version="1.2"', ' xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"'
                             + namespaces + ' office:version="1.2"', 1)
    head = head.replace("<office:automatic-styles>", "<office:automatic-styles>\n" + styles + LETTER_PAGE, 1)
    return head.replace("<office:body>", MASTER, 1) + body + FODT_TAIL


STYLES = """ <style:style style:name="gr1" style:family="graphic">
  <style:graphic-properties draw:fill="solid" draw:fill-color="#ff0000" draw:stroke="none"
   style:wrap="parallel" style:vertical-pos="from-top" style:vertical-rel="paragraph"
   style:horizontal-pos="from-left" style:horizontal-rel="paragraph"/>
 </style:style>
 <style:style style:name="gr2" style:family="graphic">
  <style:graphic-properties draw:fill="solid" draw:fill-color="#0000ff" draw:stroke="none"
   style:wrap="parallel" style:vertical-pos="from-top" style:vertical-rel="paragraph"
   style:horizontal-pos="from-left" style:horizontal-rel="paragraph"/>
 </style:style>
 <style:style style:name="fr1" style:family="graphic">
  <style:graphic-properties style:wrap="parallel" style:vertical-pos="from-top" style:vertical-rel="paragraph"
   style:horizontal-pos="from-left" style:horizontal-rel="paragraph" fo:border="none"/>
 </style:style>
"""


def fodt():
    words = " ".join(["Text flows beside the drawings."] * 12)
    body = ('<text:p><draw:rect draw:style-name="gr1" text:anchor-type="paragraph" svg:x="0.5in" svg:y="0.25in"'
            ' svg:width="2in" svg:height="1in"/>' + words + '</text:p>\n')
    body += ('<text:p><draw:ellipse draw:style-name="gr2" text:anchor-type="paragraph" svg:x="3.5in" svg:y="0.5in"'
             ' svg:width="1.5in" svg:height="1.5in"/>' + words + '</text:p>\n')
    body += ('<text:p><draw:frame draw:style-name="fr1" text:anchor-type="paragraph" svg:x="1in" svg:y="0.2in"'
             ' svg:width="3in" svg:height="1in"><draw:text-box><text:p>Boxed words inside the frame.</text:p>'
             '<text:p>A second line of the box.</text:p></draw:text-box></draw:frame>' + words + '</text:p>\n')
    return drawing_fodt(STYLES, body)


def ink_boxes(png):
    from PIL import Image
    im = Image.open(png).convert("RGB")
    w, h = im.size
    px = im.load()
    boxes = {"red": [w, h, -1, -1], "blue": [w, h, -1, -1]}
    for y in range(h):
        for x in range(w):
            r, g, b = px[x, y]
            key = "red" if r > 200 and g < 60 and b < 60 else "blue" if b > 200 and r < 60 and g < 60 else None
            if key:
                bx = boxes[key]
                bx[0], bx[1], bx[2], bx[3] = min(bx[0], x), min(bx[1], y), max(bx[2], x + 1), max(bx[3], y + 1)
    # The page is 8.5 inches wide.
    per_inch = w / 8.5
    return {k: [v / per_inch for v in b] for k, b in boxes.items()}


def main():
    work = tempfile.mkdtemp()
    try:
        pdf = doc_and_pdf(work, "floating", fodt())
        subprocess.run(["pdftoppm", "-r", "50", "-png", "-singlefile", pdf,
                        os.path.join(work, "page")], check=True, timeout=60)
        boxes = ink_boxes(os.path.join(work, "page.png"))
        with open(os.path.join(OUT, "floating-ink.txt"), "w") as f:
            for k in ("red", "blue"):
                f.write("%s %s\n" % (k, " ".join("%.3f" % v for v in boxes[k])))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
