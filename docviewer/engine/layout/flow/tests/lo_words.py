"""What the layout tests' fixture scripts share: LibreOffice run headless with a profile of its own,
and the words of a PDF it printed, each with its left, top and right in points from the page's
corner (pdftotext -bbox), written one per line as "word left top right"."""
import os
import re
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def soffice(work, args):
    subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/profile"] + args,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)


def write_pdf_words(pdf, out):
    xml = subprocess.run(["pdftotext", "-bbox", pdf, "-"], check=True, capture_output=True, timeout=60).stdout.decode()
    words = re.findall(r'<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)"[^>]*>([^<]+)</word>', xml)
    with open(out, "w", encoding="utf-8") as f:
        f.writelines("%s %s %s %s\n" % (w, x0, y0, x1) for x0, y0, x1, w in words)


def doc_to_words(work, doc, out):
    """Prints a Word file to PDF and writes its words to out."""
    pdfdir = os.path.join(work, "pdf")
    os.makedirs(pdfdir, exist_ok=True)
    soffice(work, ["--convert-to", "pdf", "--outdir", pdfdir, doc])
    write_pdf_words(os.path.join(pdfdir, os.path.splitext(os.path.basename(doc))[0] + ".pdf"), out)


def make_doc_and_words(name, fodt):
    """Converts a flat OpenDocument text into Word 97 as <name>.doc beside the scripts, prints that
    .doc and writes its words as <name>-pdf.txt."""
    work = tempfile.mkdtemp()
    try:
        src = os.path.join(work, name + ".fodt")
        with open(src, "w", encoding="utf-8") as f:
            f.write(fodt)
        soffice(work, ["--convert-to", "doc:MS Word 97", "--outdir", work, src])
        doc = os.path.join(work, name + ".doc")
        shutil.copy(doc, os.path.join(HERE, name + ".doc"))
        doc_to_words(work, doc, os.path.join(HERE, name + "-pdf.txt"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
