#!/usr/bin/python3
"""Makes chains.doc, the fixture of the Word agent's chained text boxes and field data.

LibreOffice Writer converts a flat OpenDocument text written here into Word 97: two text frames
linked into one chain (the text of the first runs on into the second, so the Word file keeps one
story parted by its text-box break table), a paragraph holding a link (a HYPERLINK field in the
Word file) and a paragraph that starts a new page. LibreOffice also prints the .doc, and the
text it prints (pdftotext -layout) is kept as chains-pdf.txt for the tests. LibreOffice is not
needed to run the tests.

Run: python3 make_chains.py  (writes into the fixtures folder beside this script)
"""
import os
import shutil
import tempfile

from make_floating import drawing_fodt
from make_headers import doc_and_pdf, keep_printed_text

STYLES = """ <style:style style:name="fr1" style:family="graphic">
  <style:graphic-properties style:wrap="none" style:vertical-pos="from-top" style:vertical-rel="paragraph"
   style:horizontal-pos="from-left" style:horizontal-rel="paragraph" fo:border="none"
   draw:auto-grow-height="false"/>
 </style:style>
 <style:style style:name="PB" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>
"""

BOX_WORDS = ["Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel", "India", "Juliet",
             "Kilo", "Lima", "Mike", "November", "Oscar", "Papa", "Quebec", "Romeo", "Sierra", "Tango"]


def fodt():
    # Two small frames, the first chained to the second: twenty paragraphs cannot fit the first.
    paras = "".join("<text:p>%s</text:p>" % w for w in BOX_WORDS)
    body = ('<text:p><draw:frame draw:style-name="fr1" draw:name="First" text:anchor-type="paragraph"'
            ' svg:x="0.5in" svg:y="0.2in" svg:width="2in" svg:height="1.2in">'
            '<draw:text-box draw:chain-next-name="Second">' + paras + '</draw:text-box></draw:frame>'
            '<draw:frame draw:style-name="fr1" draw:name="Second" text:anchor-type="paragraph"'
            ' svg:x="4in" svg:y="0.2in" svg:width="2in" svg:height="3in"><draw:text-box/></draw:frame>'
            'The page text beside the boxes.</text:p>\n')
    body += ('<text:p>Read <text:a xlink:type="simple" xlink:href="http://example.com/page">the linked words'
             '</text:a> here.</text:p>\n')
    body += '<text:p text:style-name="PB">Text of the second page.</text:p>\n'
    return drawing_fodt(STYLES, body, ' xmlns:xlink="http://www.w3.org/1999/xlink"')


def main():
    work = tempfile.mkdtemp()
    try:
        keep_printed_text(doc_and_pdf(work, "chains", fodt()), "chains-pdf.txt")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
