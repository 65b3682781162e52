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
import re
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DOC = os.path.join(HERE, "..", "..", "..", "office", "word", "tests", "fixtures", "spacing.doc")


def main():
    work = tempfile.mkdtemp()
    try:
        shutil.copy(DOC, os.path.join(work, "spacing.doc"))
        subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(work, "profile"), "--headless",
                        "--convert-to", "pdf", "--outdir", work, os.path.join(work, "spacing.doc")],
                       check=True, capture_output=True, timeout=300)
        xml = subprocess.run(["pdftotext", "-bbox", os.path.join(work, "spacing.pdf"), "-"], check=True,
                             capture_output=True, timeout=60).stdout.decode()
        words = re.findall(r'<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)"[^>]*>([^<]+)</word>', xml)
        with open(os.path.join(HERE, "spacing-pdf.txt"), "w", encoding="utf-8") as f:
            f.writelines("%s %s %s %s\n" % (w, x0, y0, x1) for x0, y0, x1, w in words)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
