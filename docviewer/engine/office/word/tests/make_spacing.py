#!/usr/bin/python3
"""Makes spacing.doc, the fixture of the Word agent's paragraph line spacing and tab stops.

LibreOffice Writer converts a flat OpenDocument text written here into Word 97: a paragraph at
one and a half lines, one exactly 18 points apart, one at least 20 points apart, and one with tab
stops at 1 inch (left) and 3 inches (right, dotted leader), then one in a red 1.5-point box. The tests compare the paragraphs'
rules with these. LibreOffice is not needed to run the tests.

Run: python3 make_spacing.py  (writes into the fixtures folder beside this script)
"""
import os
import shutil
import tempfile

from make_fixtures import FODT_HEAD, FODT_TAIL, OUT
from make_headers import soffice

STYLES = """<office:automatic-styles>
 <style:style style:name="Half" style:family="paragraph"><style:paragraph-properties fo:line-height="150%"/></style:style>
 <style:style style:name="Exact" style:family="paragraph"><style:paragraph-properties fo:line-height="18pt"/></style:style>
 <style:style style:name="Least" style:family="paragraph"><style:paragraph-properties style:line-height-at-least="20pt"/></style:style>
 <style:style style:name="Boxed" style:family="paragraph"><style:paragraph-properties fo:border="1.5pt solid #ff0000" fo:padding="0.05in"/></style:style>
 <style:style style:name="Tabs" style:family="paragraph"><style:paragraph-properties><style:tab-stops>
  <style:tab-stop style:position="1in"/>
  <style:tab-stop style:position="3in" style:type="right" style:leader-style="dotted" style:leader-text="."/>
 </style:tab-stops></style:paragraph-properties></style:style>"""


def fodt():
    head = FODT_HEAD.replace("<office:automatic-styles>", STYLES, 1)
    body = ('<text:p text:style-name="Half">Half again.</text:p>\n'
            '<text:p text:style-name="Exact">Exactly eighteen.</text:p>\n'
            '<text:p text:style-name="Least">At least twenty.</text:p>\n'
            '<text:p text:style-name="Tabs">A<text:tab/>B<text:tab/>C</text:p>\n'
            '<text:p text:style-name="Boxed">In a red box.</text:p>\n')
    return head + body + FODT_TAIL


def main():
    work = tempfile.mkdtemp()
    try:
        src = os.path.join(work, "spacing.fodt")
        with open(src, "w", encoding="utf-8") as f:
            f.write(fodt())
        soffice(work, ["--convert-to", "doc:MS Word 97", "--outdir", work, src])
        shutil.copy(os.path.join(work, "spacing.doc"), os.path.join(OUT, "spacing.doc"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
