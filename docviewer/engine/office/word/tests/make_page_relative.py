#!/usr/bin/python3
"""Makes page-relative.doc, the fixture of the Word agent's drawings placed from the page.

LibreOffice Writer converts a flat OpenDocument text written here into Word 97: a red rectangle
anchored to the second paragraph but placed 3 inches from the top of the page. LibreOffice's
anchor record names the paragraph as the vertical reference and the shape's own properties the
page (vertical relation 1). The tests check that the drawing counts from the page. LibreOffice is
not needed to run the tests.

Run: python3 make_page_relative.py  (writes into the fixtures folder beside this script)
"""
import os
import shutil
import tempfile

from make_fixtures import OUT
from make_floating import STYLES, drawing_fodt
from make_headers import soffice


def fodt():
    styles = STYLES.replace('style:vertical-rel="paragraph"', 'style:vertical-rel="page"', 1)
    words = " ".join(["Text flows beside the drawing."] * 12)
    body = ('<text:p>' + words + '</text:p>\n<text:p><draw:rect draw:style-name="gr1" text:anchor-type="paragraph"'
            ' svg:x="0.5in" svg:y="3in" svg:width="2in" svg:height="1in"/>' + words + '</text:p>\n')
    return drawing_fodt(styles, body)


def main():
    work = tempfile.mkdtemp()
    try:
        src = os.path.join(work, "page-relative.fodt")
        with open(src, "w", encoding="utf-8") as f:
            f.write(fodt())
        soffice(work, ["--convert-to", "doc:MS Word 97", "--outdir", work, src])
        shutil.copy(os.path.join(work, "page-relative.doc"), os.path.join(OUT, "page-relative.doc"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
