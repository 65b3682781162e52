#!/usr/bin/python3
"""Makes the Word fixtures of the agent's tests.

Word 97 files come from LibreOffice Writer, which converts flat OpenDocument files written here
(LibreOffice is not needed to run the tests: the .doc files it makes are committed). Word 6/95
files, which LibreOffice cannot write, come from the small writer below: a FIB of identifier
0xA5DC, text in one stretch without a piece table, one character and one paragraph page.

Run: python3 make_fixtures.py  (writes into the fixtures folder beside this script)
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures")

FODT_HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls>
 <style:font-face style:name="Symbol" svg:font-family="Symbol" style:font-charset="x-symbol"/>
</office:font-face-decls>
<office:styles>
 <style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph" style:default-outline-level="1">
  <style:text-properties fo:font-size="18pt" fo:font-weight="bold"/>
 </style:style>
</office:styles>
<office:automatic-styles>
 <style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
 <style:style style:name="I" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
 <style:style style:name="Big" style:family="text"><style:text-properties fo:font-size="16pt"/></style:style>
 <style:style style:name="C" style:family="paragraph"><style:paragraph-properties fo:text-align="center"/></style:style>
 <style:style style:name="PB" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>
 <style:style style:name="Sym" style:family="text"><style:text-properties style:font-name="Symbol" fo:font-family="Symbol" style:font-charset="x-symbol"/></style:style>
</office:automatic-styles>
<office:body><office:text>
"""
FODT_TAIL = "</office:text></office:body></office:document>\n"

LETTER = FODT_HEAD + """
<text:p text:style-name="C"><text:span text:style-name="Big">Dear reader</text:span></text:p>
<text:p>This letter has <text:span text:style-name="B">bold</text:span> and <text:span text:style-name="I">italic</text:span> words.</text:p>
<text:p/>
<text:p>Prices: 12 \u20ac, caf\u00e9, na\u00efve, \u0421\u043b\u043e\u0432\u043e.</text:p>
<text:p>Today is page <text:page-number text:select-page="current">1</text:page-number> of the letter.</text:p>
<table:table table:name="T"><table:table-column table:number-columns-repeated="2"/>
<table:table-row><table:table-cell><text:p>North</text:p></table:table-cell><table:table-cell><text:p>South</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell><text:p>East</text:p></table:table-cell><table:table-cell><text:p>West</text:p></table:table-cell></table:table-row>
</table:table>
<text:p text:style-name="PB">Second page text.</text:p>
<text:p>Yours sincerely</text:p>
<text:h text:style-name="Heading_20_1" text:outline-level="1">A heading</text:h>
<text:p>Alpha <text:span text:style-name="Sym">a</text:span> sign</text:p>
""" + FODT_TAIL


LISTS = FODT_HEAD.replace("<office:automatic-styles>", """<office:automatic-styles>
 <text:list-style style:name="N">
  <text:list-level-style-number text:level="1" style:num-format="1" style:num-suffix="."/>
  <text:list-level-style-number text:level="2" style:num-format="a" style:num-suffix=")"/>
  <text:list-level-style-number text:level="3" style:num-format="I" style:num-suffix="." text:display-levels="1"/>
 </text:list-style>
 <text:list-style style:name="L">
  <text:list-level-style-bullet text:level="1" text:bullet-char="•"/>
 </text:list-style>""") + """
<text:p>Before the list</text:p>
<text:list text:style-name="N">
 <text:list-item><text:p>First</text:p></text:list-item>
 <text:list-item><text:p>Second</text:p>
  <text:list><text:list-item><text:p>Inner one</text:p></text:list-item><text:list-item><text:p>Inner two</text:p>
   <text:list><text:list-item><text:p>Deep</text:p></text:list-item></text:list>
  </text:list-item></text:list>
 </text:list-item>
 <text:list-item><text:p>Third</text:p></text:list-item>
</text:list>
<text:list text:style-name="L"><text:list-item><text:p>Dot</text:p></text:list-item></text:list>
<text:p>After the list</text:p>
""" + FODT_TAIL


def png(width, height, colour_of):
    """A small RGB PNG whose pixel (x, y) has colour_of(x, y)."""
    import zlib
    rows = b"".join(b"\0" + b"".join(bytes(colour_of(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def picture_text():
    """A paragraph with an inline 8 by 4 picture (blue left half, green right half) shown 4 by 2 cm
    between two words, and a second paragraph with the same picture again."""
    import base64
    data = base64.b64encode(png(8, 4, lambda x, y: (0, 0, 255) if x < 4 else (0, 160, 0))).decode()
    head = FODT_HEAD.replace('office:version=', 'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
                             'xmlns:xlink="http://www.w3.org/1999/xlink" office:version=', 1)
    frame = ('<draw:frame text:anchor-type="as-char" svg:width="4cm" svg:height="2cm">'
             '<draw:image><office:binary-data>%s</office:binary-data></draw:image></draw:frame>' % data)
    return head + '<text:p>Before %s After</text:p>\n<text:p>Again %s</text:p>\n' % (frame, frame) + FODT_TAIL


def object_text():
    """A paragraph with an embedded drawing object (a red rectangle) shown as characters between two
    words: Writer writes it as an EMBED field whose result is the object's picture."""
    head = FODT_HEAD.replace('office:version=', 'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
                             'xmlns:xlink="http://www.w3.org/1999/xlink" office:version=', 1)
    frame = ('<draw:frame draw:name="Drawing" text:anchor-type="as-char" svg:width="2cm" svg:height="1cm"><draw:object>'
             '<office:document office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.graphics">'
             '<office:body><office:drawing><draw:page draw:name="one">'
             '<draw:rect svg:x="0cm" svg:y="0cm" svg:width="2cm" svg:height="1cm"/>'
             '</draw:page></office:drawing></office:body></office:document></draw:object></draw:frame>')
    return head + '<text:p>Before %s After</text:p>\n' % frame + FODT_TAIL


def long_text(paragraphs):
    body = "".join("<text:p>Paragraph %d of a long letter, written to fill the pages of the document with words.</text:p>\n" % i
                   for i in range(paragraphs))
    return FODT_HEAD + body + FODT_TAIL


def convert(name, fodt, text=False):
    work = tempfile.mkdtemp()
    try:
        src = os.path.join(work, name + ".fodt")
        with open(src, "w", encoding="utf-8") as f:
            f.write(fodt)
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/profile",
                        "--convert-to", "doc:MS Word 97", "--outdir", work, src],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        shutil.copy(os.path.join(work, name + ".doc"), os.path.join(OUT, name + ".doc"))
        if text:
            # LibreOffice's own text export of the .doc, with its list labels.
            doc = os.path.join(work, name + ".doc")
            os.makedirs(os.path.join(work, "txt"))
            subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/profile",
                            "--convert-to", "txt:Text (encoded):UTF8", "--outdir", os.path.join(work, "txt"), doc],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
            shutil.copy(os.path.join(work, "txt", name + ".txt"), os.path.join(OUT, name + ".txt"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


# ---- A compound file of one storage level, every stream in regular 512-byte sectors ----
END, FREE, FATSECT = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD


def compound_file(streams):
    """streams: list of (name, bytes); each is padded to 4096 bytes so no mini stream is needed."""
    sectors = []
    chains = []
    for name, data in streams:
        data = data + b"\0" * (max(4096, (len(data) + 511) // 512 * 512) - len(data))
        first = len(sectors)
        for i in range(0, len(data), 512):
            sectors.append(data[i:i + 512])
        chains.append((name, first, len(data) // 512))
    dir_sector = len(sectors)
    entries = []

    def entry(name, kind, left, right, child, start, size):
        n = name.encode("utf-16-le") + b"\0\0"
        return (n + b"\0" * (64 - len(n)) + struct.pack("<HBBIII", len(n), kind, 1, left, right, child)
                + b"\0" * 16 + b"\0" * 4 + b"\0" * 16 + struct.pack("<III", start, size, 0))

    # The root's child is the first stream; the others hang off right links (names are short
    # enough that a list is a valid red-black tree when every node is black... and readers accept it).
    n = len(chains)
    entries.append(entry("Root Entry", 5, FREE, FREE, 1 if n else FREE, END, 0))
    for i, (name, first, count) in enumerate(chains):
        entries.append(entry(name, 2, FREE, i + 2 if i + 1 < n else FREE, FREE, first, count * 512))
    while len(entries) % 4:
        entries.append(b"\0" * 64 + struct.pack("<HBB", 0, 0, 0) + struct.pack("<III", FREE, FREE, FREE) + b"\0" * 48)
    dir_bytes = b"".join(entries)
    for i in range(0, len(dir_bytes), 512):
        sectors.append(dir_bytes[i:i + 512])
    dir_count = len(dir_bytes) // 512
    fat_sector = len(sectors)
    fat = [FREE] * 128
    for _, first, count in chains:
        for k in range(count):
            fat[first + k] = first + k + 1 if k + 1 < count else END
    for k in range(dir_count):
        fat[dir_sector + k] = dir_sector + k + 1 if k + 1 < dir_count else END
    fat[fat_sector] = FATSECT
    sectors.append(struct.pack("<128I", *fat))
    header = (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 16 + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6)
              + b"\0" * 6 + struct.pack("<IIIIIIIII", 0, 1, dir_sector, 0, 4096, END, 0, END, 0)
              + struct.pack("<I", fat_sector) + struct.pack("<108I", *([FREE] * 108)))
    return header + b"".join(sectors)


def word6(text, lid=0x0409, flags=0, extra_pages=True, formatted=False, headers=None, title_page=False, facing=False,
          split=None, sections=None, section_sprms=b""):
    """A Word 6 document: FIB, text at 0x300, a character page and a paragraph page, tables after.
    formatted: the first paragraph's run is bold and 16 points (opcodes 85 and 99), the second
    paragraph centred with a half-inch left indent (opcodes 5 and 17).
    headers: (separator stories, {file story number 0-5: text}): the header stories after the
    main text, the note separators' first (the document's mask, bits 5 to 7), then the section's
    (its own mask, opcode 0x3014, number 153 in Word 6); title_page sets opcode 0x300A (143);
    facing sets the document's facing-pages flag (even pages have stories of their own); split: the
    CP where a second section begins, one without a property list of its own (so without stories).
    sections: [(end CP, {file story number: text}), ...] for several sections, each with the
    stories it names (none: no property list), in place of headers' own stories and split.
    section_sprms: more Word 6 opcodes for the list of every section that has stories."""
    main_text = text
    main_length = len(main_text.encode("cp1252"))
    stories = []
    layout = []
    if headers:
        separators, own = headers
        if sections is None:
            sections = [(split, own), (main_length, {})] if split else [(main_length, own)]
        stories = list(separators) + [t for _, own in sections for k, t in sorted(own.items())]
        text = text + "".join(s + "\r" for s in stories) + "\r"
        layout = sections
    raw = text.encode("cp1252")
    fc_min = 0x300
    fc_mac = fc_min + len(raw)
    chp_page = (fc_mac + 511) // 512
    pap_page = chp_page + 1
    tables_at = (pap_page + 1) * 512
    # The character page: one run over all the text without properties.
    chp = bytearray(512)
    struct.pack_into("<II", chp, 0, fc_min, fc_mac)
    chp[511] = 1
    first_end = fc_min + raw.index(b"\r") + 1
    if formatted:
        # Two runs: the first paragraph with its list at word 200, then the rest plain.
        struct.pack_into("<III", chp, 0, fc_min, first_end, fc_mac)
        chp[12] = 200
        chp[13] = 0
        chp[400:406] = bytes([5, 85, 1, 99, 32, 0])
        chp[511] = 2
    # The paragraph page: one entry per paragraph mark, without property lists.
    marks = [fc_min + i + 1 for i, c in enumerate(raw) if c == 13]
    if not marks or marks[-1] != fc_mac:
        marks.append(fc_mac)
    pap = bytearray(512)
    fcs = [fc_min] + marks
    for i, fc in enumerate(fcs):
        struct.pack_into("<I", pap, 4 * i, fc)
    pap[511] = len(marks)
    if formatted and len(marks) > 1:
        # The second paragraph's entry (7 bytes each after the positions) names its list at word
        # 200: 4 words of style index and opcodes.
        entries = 4 * (len(marks) + 1)
        pap[entries + 7] = 200
        pap[400:409] = bytes([4, 0, 0, 5, 1, 17]) + struct.pack("<H", 720) + b"\0"
    # Bin tables (u16 page numbers) and a section table of one section (or two, split).
    chp_bins = struct.pack("<IIH", fc_min, fc_mac, chp_page)
    pap_bins = struct.pack("<IIH", fc_min, fc_mac, pap_page)
    if len(layout) > 1:
        ends = [0] + [end for end, _ in layout]
        sections = struct.pack("<%dI" % len(ends), *ends) + b"".join(
            b"\0" * 12 if own else b"\0\0\xff\xff\xff\xff" + b"\0" * 6 for _, own in layout)
    elif split:
        sections = struct.pack("<III", 0, split, main_length) + b"\0" * 12 + b"\0\0\xff\xff\xff\xff" + b"\0" * 6
    else:
        sections = struct.pack("<II", 0, main_length) + b"\0" * 12
    tables = b""
    pairs = {}
    # An empty style sheet header and document properties, which readers look for.
    styles = struct.pack("<HHHHHHH", 14, 0, 0, 0, 0, 0, 0)
    dop = bytearray(84)
    dop[0] = 1 if facing else 0
    blobs = [(1, styles), (6, sections), (12, chp_bins), (13, pap_bins), (31, dop)]
    sepxs = []
    if headers:
        separators, own = headers
        dop[1] = [0, 0x20, 0x60, 0xE0][len(separators)]
        for i, (_, own) in enumerate(layout):
            if own:
                mask = sum(1 << k for k in own)
                sepxs.append((i, bytes([153, mask]) + (bytes([143, 1]) if title_page else b"") + section_sprms))
        cps, at = [], 0
        for s in stories:
            cps.append(at)
            at += len(s) + 1
        cps.append(at)
        blobs.append((11, b"".join(struct.pack("<I", c) for c in cps)))
    for pair, blob in blobs:
        pairs[pair] = (tables_at + len(tables), len(blob))
        tables += blob
    fib = bytearray(682)
    struct.pack_into("<HHHHhH", fib, 0, 0xA5DC, 101, 0x6027, lid, 0, flags)
    struct.pack_into("<II", fib, 0x18, fc_min, fc_mac)
    struct.pack_into("<i", fib, 0x34, main_length)
    if headers:
        struct.pack_into("<i", fib, 0x3C, len(raw) - main_length)
    struct.pack_into("<hhHH", fib, 0x18A, chp_page, pap_page, 1, 1)
    for pair, (fc, lcb) in pairs.items():
        off = 0x58 + 8 * pair if pair <= 15 else 0xD8 + 8 * (pair - 16)
        struct.pack_into("<iI", fib, off, fc, lcb)
    body = bytearray(tables_at)
    body[0:682] = fib
    body[fc_min:fc_mac] = raw
    body[chp_page * 512:chp_page * 512 + 512] = chp
    body[pap_page * 512:pap_page * 512 + 512] = pap
    # The sections' property lists after the tables, each named by its section entry.
    tables = bytearray(tables)
    for i, sepx in sepxs:
        entry = pairs[6][0] - tables_at + 4 * (len(layout) + 1) + 12 * i
        struct.pack_into("<I", tables, entry + 2, tables_at + len(tables))
        tables += struct.pack("<H", len(sepx)) + sepx
    return bytes(body) + bytes(tables)


def fuzz_seeds():
    """Seeds of the reader's fuzz replay: the main stream's length (u32), the main stream and the
    table stream of each fixture, read with python3-olefile."""
    import olefile
    for name in ("letter", "lists", "word6", "headers", "tables", "table-styles"):
        ole = olefile.OleFileIO(os.path.join(OUT, name + ".doc"))
        main = ole.openstream("WordDocument").read()
        table = b""
        for t in ("1Table", "0Table"):
            if ole.exists(t):
                table = ole.openstream(t).read()
                break
        with open(os.path.join(OUT, name + ".seed"), "wb") as f:
            f.write(struct.pack("<I", len(main)) + main + table)


def main():
    os.makedirs(OUT, exist_ok=True)
    if "--seeds-only" in sys.argv:
        fuzz_seeds()
        return
    w6 = "A Word 6 letter\rIt has two paragraphs, caf\u00e9 and \u20ac.\rThe end\r"
    with open(os.path.join(OUT, "word6.doc"), "wb") as f:
        f.write(compound_file([("WordDocument", word6(w6))]))
    with open(os.path.join(OUT, "word6-formatted.doc"), "wb") as f:
        f.write(compound_file([("WordDocument", word6(w6, formatted=True))]))
    with open(os.path.join(OUT, "word6-encrypted.doc"), "wb") as f:
        f.write(compound_file([("WordDocument", word6(w6, flags=0x0100))]))
    stories = (["Footnote separator"], {1: "Odd header six", 3: "Odd footer six", 4: "First header six",
                                        5: "First footer six"})
    for name, first in (("word6-headers.doc", False), ("word6-titlepage.doc", True)):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(compound_file([("WordDocument", word6(w6, headers=stories, title_page=first))]))
    # Three pages (page breaks in the text) with a title page and even and odd stories.
    pages = "Text of page one\x0cText of page two\x0cText of page three\r"
    stories = (["Footnote separator"], {0: "Even header", 1: "Odd header", 2: "Even footer", 3: "Odd footer",
                                        4: "Title header", 5: "Title footer"})
    with open(os.path.join(OUT, "word6-pages.doc"), "wb") as f:
        f.write(compound_file([("WordDocument", word6(pages, headers=stories, title_page=True, facing=True))]))
    # Two sections: the second has no stories of its own and keeps the first one's.
    two = "Text of section one\rText of section two\r"
    stories = (["Footnote separator"], {1: "Odd header six", 3: "Odd footer six"})
    with open(os.path.join(OUT, "word6-sections.doc"), "wb") as f:
        f.write(compound_file([("WordDocument", word6(two, headers=stories, split=two.index("\r") + 1))]))
    # Three sections, the second without text of its own (a damaged file) but with stories: the
    # third section's stories come after the second's.
    three = "Text of section one\rText of section three\r"
    cut = three.index("\r") + 1
    layout = [(cut, {1: "First odd header", 3: "First odd footer"}), (cut, {1: "Empty odd header"}),
              (len(three), {1: "Third odd header", 3: "Third odd footer"})]
    with open(os.path.join(OUT, "word6-empty-section.doc"), "wb") as f:
        f.write(compound_file([("WordDocument", word6(three, headers=(["Footnote separator"], {}), sections=layout))]))
    # Column sections: three columns of their own widths and gaps with a line between (opcodes
    # 144, 138, 136, 137 and 158; a width for column 80, past the 80 a section holds, is dropped),
    # and 200 evenly spaced columns, cut to 80, on a page too narrow for their gaps.
    odd = (["Footnote separator"], {1: "Odd header"})
    own = struct.pack("<BH", 144, 2) + bytes([138, 0, 158, 1])
    for i, (width, gap) in enumerate([(1440, 360), (2880, 720), (2160, 0)]):
        own += struct.pack("<BBH", 136, i, width) + struct.pack("<BBH", 137, i, gap)
    own += struct.pack("<BBH", 136, 80, 999)
    for name, sprms in (("word6-columns.doc", own), ("word6-many-columns.doc", struct.pack("<BH", 144, 199))):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(compound_file([("WordDocument", word6("Text in columns\r", headers=odd, section_sprms=sprms))]))
    if "--word6-only" in sys.argv:
        return
    if shutil.which("soffice") is None:
        sys.exit("soffice is needed for the Word 97 fixtures")
    if "--picture-only" in sys.argv:
        convert("picture", picture_text())
        return
    if "--object-only" in sys.argv:
        convert("object", object_text())
        return
    if "--lists-only" not in sys.argv:
        convert("letter", LETTER)
    if "--letter-only" in sys.argv:
        return
    convert("lists", LISTS, text=True)
    if "--lists-only" not in sys.argv:
        convert("long", long_text(400))
        convert("picture", picture_text())
    fuzz_seeds()


if __name__ == "__main__":
    main()
