#!/usr/bin/python3
"""Makes marks.doc, the fixture of the Word agent's run colours, highlight, raised text and
revision marks.

LibreOffice Writer converts a flat OpenDocument text written here into Word 97: one paragraph
with a run in the colour #336699 (no Word colour index has it), a run highlighted yellow, a run
raised 3 points without being made smaller, two CJK characters whose East
Asian font is "Noto Serif CJK JP", and tracked changes: a deleted word and an inserted
word. The tests compare the runs' rules with these. LibreOffice is not needed to run the tests.

Run: python3 make_marks.py  (writes into the fixtures folder beside this script)
"""
import os
import shutil
import tempfile

from make_fixtures import FODT_HEAD, FODT_TAIL, OUT
from make_headers import soffice

STYLES = """<office:automatic-styles>
 <style:style style:name="Rgb" style:family="text"><style:text-properties fo:color="#336699"/></style:style>
 <style:style style:name="Hi" style:family="text"><style:text-properties fo:background-color="#ffff00"/></style:style>
 <style:style style:name="Up" style:family="text"><style:text-properties style:text-position="25% 100%"/></style:style>
 <style:style style:name="Cjk" style:family="text"><style:text-properties style:font-name-asian="Noto Serif CJK JP"/></style:style>"""

CHANGES = """<text:tracked-changes text:track-changes="false">
 <text:changed-region xml:id="ct1" text:id="ct1"><text:deletion><office:change-info><dc:creator>A</dc:creator><dc:date>2020-01-01T00:00:00</dc:date></office:change-info><text:p>gone</text:p></text:deletion></text:changed-region>
 <text:changed-region xml:id="ct2" text:id="ct2"><text:insertion><office:change-info><dc:creator>A</dc:creator><dc:date>2020-01-01T00:00:00</dc:date></office:change-info></text:insertion></text:changed-region>
</text:tracked-changes>
"""


def fodt():
    head = FODT_HEAD.replace("<office:automatic-styles>", STYLES, 1)
    head = head.replace("</office:font-face-decls>", ' <style:font-face style:name="Noto Serif CJK JP" '
                        'svg:font-family="&apos;Noto Serif CJK JP&apos;"/>\n</office:font-face-decls>', 1)
    head = head.replace("<office:document ", '<office:document xmlns:dc="http://purl.org/dc/elements/1.1/" ', 1)
    body = (CHANGES +
            '<text:p>Plain <text:span text:style-name="Rgb">blue</text:span> '
            '<text:span text:style-name="Hi">marked</text:span> '
            '<text:span text:style-name="Up">raised</text:span> '
            '<text:span text:style-name="Cjk">\u6f22\u5b57</text:span> '
            'kept<text:change text:change-id="ct1"/> '
            '<text:change-start text:change-id="ct2"/>added<text:change-end text:change-id="ct2"/></text:p>\n')
    return head + body + FODT_TAIL


# LibreOffice writes a character background as shading unless told to write it as a highlight.
REGISTRY = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema"
 xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Filter/Microsoft/Export"><prop oor:name="CharBackgroundToHighlighting" oor:op="fuse"><value>true</value></prop></item>
</oor:items>
"""


def main():
    work = tempfile.mkdtemp()
    try:
        os.makedirs(os.path.join(work, "profile", "user"))
        with open(os.path.join(work, "profile", "user", "registrymodifications.xcu"), "w", encoding="utf-8") as f:
            f.write(REGISTRY)
        src = os.path.join(work, "marks.fodt")
        with open(src, "w", encoding="utf-8") as f:
            f.write(fodt())
        soffice(work, ["--convert-to", "doc:MS Word 97", "--outdir", work, src])
        shutil.copy(os.path.join(work, "marks.doc"), os.path.join(OUT, "marks.doc"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
