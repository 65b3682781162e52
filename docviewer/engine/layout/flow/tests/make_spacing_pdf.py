#!/usr/bin/python3
"""Writes spacing-pdf.txt: where LibreOffice prints the words of the Word agent's spacing.doc.

LibreOffice converts the office tests' spacing.doc (a paragraph at one and a half lines, one
exactly 18 points apart, one at least 20 points apart, one with a left tab at 1 inch and a dotted
right tab at 3 inches) to PDF; pdftotext -bbox gives each word's left, top and right in points
from the page's corner. The layout tests compare the laid-out page with these; LibreOffice is not
needed to run them.

Run: python3 make_spacing_pdf.py  (writes beside this script)
"""
import os
import shutil
import tempfile

from lo_words import doc_to_words

HERE = os.path.dirname(os.path.abspath(__file__))
DOC = os.path.join(HERE, "..", "..", "..", "office", "word", "tests", "fixtures", "spacing.doc")


def main():
    work = tempfile.mkdtemp()
    try:
        shutil.copy(DOC, os.path.join(work, "spacing.doc"))
        doc_to_words(work, os.path.join(work, "spacing.doc"), os.path.join(HERE, "spacing-pdf.txt"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
