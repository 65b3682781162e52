#!/usr/bin/env python3
"""The PDF benchmark's corpus, written into OUT_DIR.

usage: make_bench_corpus.py OUT_DIR

report.pdf   50 pages of text in an OpenType (CFF) face, which cairo embeds as compact font subsets
map.pdf      one page of 50,000 stroked and filled paths, as a vector map has
scan.pdf     one page holding a 3000 by 4000 JPEG (DCT) scan, made by Pillow
fax.pdf      one Group 4 fax page of 1728 by 2200 bits, coded by libtiff's tiffcp
cjk.pdf      one page of Chinese and Japanese text (Identity-H over a TrueType subset)
manual.pdf   a manual page of about 85 pages typeset by groff and made a PDF by Ghostscript (ps2pdf,
             fonts embedded as CFF subsets; justified lines set word and character spacing); left
             out when groff or ps2pdf is missing
bash.pdf     the same made of bash's own manual page where the system has it (about 87 pages; its
             lines carry thousands of different word and character spacings)
writer.pdf   a 30-page text document with headings and a table a page, saved as PDF by
             LibreOffice; left out when soffice is missing
"""
import io
import os
import random
import struct
import subprocess
import sys

import cairo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_fax  # noqa: E402

WORDS = ("the quarterly figures show growth in every region while costs held steady and the new "
         "products reached their first customers ahead of plan").split()


def report(path):
    s = cairo.PDFSurface(path, 595, 842)
    c = cairo.Context(s)
    rng = random.Random(1)
    c.select_font_face("Nimbus Sans")
    for page in range(50):
        c.set_source_rgb(0, 0, 0)
        c.set_font_size(18)
        c.move_to(60, 70)
        c.show_text("Section %d: regional results" % (page + 1))
        c.set_font_size(10)
        for line in range(60):
            c.move_to(60, 100 + 12 * line)
            c.show_text(" ".join(rng.choice(WORDS) for _ in range(14)))
        c.show_page()
    s.finish()


def vector_map(path):
    s = cairo.PDFSurface(path, 800, 800)
    c = cairo.Context(s)
    rng = random.Random(2)
    c.set_line_width(0.5)
    for i in range(50000):
        x, y = rng.uniform(0, 800), rng.uniform(0, 800)
        c.move_to(x, y)
        for _ in range(3):
            x += rng.uniform(-8, 8)
            y += rng.uniform(-8, 8)
            c.line_to(x, y)
        if i % 3 == 0:
            c.close_path()
            c.set_source_rgb(rng.random(), rng.random(), rng.random())
            c.fill()
        else:
            c.set_source_rgb(0.2, 0.2, 0.5)
            c.stroke()
    s.finish()


def scan(path):
    from PIL import Image, ImageDraw
    w, h = 3000, 4000
    im = Image.new("RGB", (w, h), (245, 240, 230))
    d = ImageDraw.Draw(im)
    rng = random.Random(3)
    for y in range(200, h - 200, 60):
        x = 200
        while x < w - 300:
            length = rng.randint(40, 220)
            d.rectangle([x, y, x + length, y + 28], fill=(40, 40, 60))
            x += length + 30
    d.ellipse([1800, 300, 2700, 1200], fill=(200, 60, 40))
    buf = io.BytesIO()
    im.save(buf, "JPEG", quality=85)
    image = (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
             b"/BitsPerComponent 8 /Filter /DCTDecode" % (w, h))
    make_fax.write_pdf(path, image, buf.getvalue(), page=(612, 816))


def fax(path, work):
    w, h = 1728, 2200
    rng = random.Random(4)
    rows = [bytearray(w) for _ in range(h)]
    for y in range(100, h - 100, 40):
        x = 100
        while x < w - 200:
            length = rng.randint(20, 150)
            for yy in range(y, y + 22):
                row = rows[yy]
                for xx in range(x, x + length):
                    row[xx] = 1
            x += length + 24
    pbm = os.path.join(work, "bench-fax.pbm")
    with open(pbm, "wb") as f:
        f.write(b"P4\n%d %d\n" % (w, h))
        for row in rows:
            packed = bytearray((w + 7) // 8)
            for x in range(w):
                if row[x]:
                    packed[x // 8] |= 0x80 >> (x % 8)
            f.write(packed)
    plain, coded = os.path.join(work, "bench-fax.tif"), os.path.join(work, "bench-fax-g4.tif")
    subprocess.check_call(["convert", pbm, "-compress", "None", plain])
    subprocess.check_call(["tiffcp", "-r", "100000", "-c", "g4", plain, coded])
    compression, options, photometric, data = make_fax.tiff_strip(coded)
    params = b"/K -1 /Columns %d /Rows %d" % (w, h)
    if photometric == 1:
        params += b" /BlackIs1 true"
    image = (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
             b"/BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << " % (w, h) + params + b" >>")
    make_fax.write_pdf(path, image, data, page=(612, 779))


def cjk(path):
    s = cairo.PDFSurface(path, 595, 842)
    c = cairo.Context(s)
    c.select_font_face("Droid Sans Fallback")
    c.set_font_size(16)
    line = "中文字體日本語の文章を表示する試験頁面季度報告顯示各地區增長"
    for i in range(40):
        c.move_to(40, 60 + 19 * i)
        c.show_text(line[i % 7:] + line[:i % 7])
    s.finish()


def typeset(src, path, out):
    """groff -man, then ps2pdf with the fonts embedded (CFF subsets, as /prepress makes them)."""
    ps = path[:-4] + ".ps"
    try:
        with open(ps, "wb") as fh:
            subprocess.run(["groff", "-man", "-Tps", src], stdout=fh, stderr=subprocess.DEVNULL, check=True)
        subprocess.run(["ps2pdf", "-dPDFSETTINGS=/prepress", ps, path], check=True)
    except (OSError, subprocess.CalledProcessError):
        if os.path.exists(path):
            os.remove(path)


def bash_manual(path, out):
    page = "/usr/share/man/man1/bash.1.gz"
    if not os.path.exists(page):
        return
    import gzip
    src = os.path.join(out, "bash.man")
    with gzip.open(page) as fh, open(src, "wb") as dst:
        dst.write(fh.read())
    typeset(src, path, out)


def manual(path, out):
    """A generated manual page: sections of justified paragraphs and tagged items."""
    rng = random.Random(3)
    words = ("the shell reads its input from a file or from the terminal and executes each command "
             "expansion quoting parameter variable redirection pipeline history job control builtin "
             "option argument signal trap function arithmetic pattern matching").split()

    def sentence(n):
        return " ".join(rng.choice(words) for _ in range(n)).capitalize() + "."

    lines = ['.TH BENCH 1 "2026" "bench" "General Commands Manual"']
    for section in range(140):
        lines.append(".SH SECTION %d" % (section + 1))
        for _ in range(4):
            lines.append(".PP")
            lines.append(" ".join(sentence(rng.randint(8, 16)) for _ in range(5)))
        for item in range(4):
            lines.append(".TP")
            lines.append(".B \\-%s" % rng.choice(words))
            lines.append("\\fI%s\\fP " % rng.choice(words) + " ".join(sentence(10) for _ in range(2)))
    src = os.path.join(out, "manual.man")
    with open(src, "w") as fh:
        fh.write("\n".join(lines) + "\n")
    typeset(src, path, out)


def writer(path, out):
    """An HTML document turned into a PDF by LibreOffice Writer in a profile of its own."""
    rng = random.Random(4)
    parts = ["<html><body>"]
    for page in range(30):
        parts.append("<h1 style='page-break-before:always'>Chapter %d</h1>" % (page + 1))
        for _ in range(5):
            parts.append("<p>%s</p>" % " ".join(rng.choice(WORDS) for _ in range(60)))
        parts.append("<table border='1'>" + "".join(
            "<tr>" + "".join("<td>%d</td>" % rng.randint(0, 9999) for _ in range(5)) + "</tr>"
            for _ in range(6)) + "</table>")
    parts.append("</body></html>")
    src = os.path.join(out, "writer.html")
    with open(src, "w") as fh:
        fh.write("\n".join(parts))
    try:
        subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(out, "lo-profile"),
                        "--headless", "--convert-to", "pdf:writer_pdf_Export", "--outdir", out, src],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=240, check=True)
    except (OSError, subprocess.SubprocessError):
        pass


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    report(os.path.join(out, "report.pdf"))
    vector_map(os.path.join(out, "map.pdf"))
    scan(os.path.join(out, "scan.pdf"))
    fax(os.path.join(out, "fax.pdf"), out)
    cjk(os.path.join(out, "cjk.pdf"))
    manual(os.path.join(out, "manual.pdf"), out)
    bash_manual(os.path.join(out, "bash.pdf"), out)
    writer(os.path.join(out, "writer.pdf"), out)


if __name__ == "__main__":
    main()
