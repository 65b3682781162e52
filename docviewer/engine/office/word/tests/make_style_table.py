#!/usr/bin/python3
"""Makes style-table.doc, the fixture of table opcodes that reach a table's rows from the paragraph
styles (a style's table opcodes apply to the rows whose marks use it, base styles first).

LibreOffice Writer converts a flat OpenDocument text written here into Word 97: a paragraph, a
table of two rows of two cells with no row heights or alignment of their own, and a paragraph
after it. Writer never puts table opcodes in a style, so the style sheet is then rewritten: the
normal style (every style's base) gains a centred table justification and an exact row height of
half an inch, the rewritten sheet goes at the end of the table stream and the file information
block points to it. The compound file is written again by the OLE tests' writer. LibreOffice and
python3-olefile are not needed to run the tests.

Run: python3 make_style_table.py  (writes into the fixtures folder beside this script)
"""
import os
import struct
import sys
import tempfile

from make_fixtures import FODT_HEAD, FODT_TAIL, OUT
from make_headers import soffice

TEXT = FODT_HEAD + """
<text:p>Before the table</text:p>
<table:table table:name="T"><table:table-column table:number-columns-repeated="2"/>
<table:table-row><table:table-cell><text:p>North</text:p></table:table-cell><table:table-cell><text:p>South</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell><text:p>East</text:p></table:table-cell><table:table-cell><text:p>West</text:p></table:table-cell></table:table-row>
</table:table>
<text:p>After the table</text:p>
""" + FODT_TAIL

# Table justification 1 (centred) and an exact row height of 720 twips (a negative height).
OPCODES = struct.pack("<HH", 0x5400, 1) + struct.pack("<Hh", 0x9407, -720)

FC_STSHF = 154 + 2 * 4  # the file information block's style sheet pair (fcStshf, lcbStshf)


def add_to_normal_style(stsh, opcodes):
    """The style sheet with opcodes appended to style 0's paragraph properties."""
    cb_stshi = struct.unpack_from("<H", stsh, 0)[0]
    stshi = stsh[2:2 + cb_stshi]
    base_size = struct.unpack_from("<H", stshi, 2)[0]
    at = 2 + cb_stshi
    cb_std = struct.unpack_from("<H", stsh, at)[0]
    std = stsh[at + 2:at + 2 + cb_std]
    if struct.unpack_from("<H", std, 2)[0] & 0xF != 1:
        sys.exit("style 0 is not a paragraph style")
    # The name: a length, the characters and a terminator.
    name_length = struct.unpack_from("<H", std, base_size)[0]
    upx = base_size + 2 + 2 * (name_length + 1)
    upx += upx & 1
    cb_upx = struct.unpack_from("<H", std, upx)[0]
    papx = std[upx + 2:upx + 2 + cb_upx] + opcodes
    rest = std[upx + 2 + cb_upx + (cb_upx & 1):]
    new_std = std[:upx] + struct.pack("<H", len(papx)) + papx + (b"\0" if len(papx) & 1 else b"") + rest
    return stsh[:at] + struct.pack("<H", len(new_std)) + new_std + stsh[at + 2 + cb_std:]


def main():
    import olefile
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ole", "tests"))
    import make_ole
    with tempfile.TemporaryDirectory() as work:
        src = os.path.join(work, "style-table.fodt")
        with open(src, "w", encoding="utf-8") as f:
            f.write(TEXT)
        soffice(work, ["--convert-to", "doc:MS Word 97", "--outdir", work, src])
        ole = olefile.OleFileIO(os.path.join(work, "style-table.doc"))
        streams = {e[0]: ole.openstream(e).read() for e in ole.listdir() if len(e) == 1}
        ole.close()
    word = bytearray(streams["WordDocument"])
    table_name = "1Table" if struct.unpack_from("<H", word, 10)[0] & 0x200 else "0Table"
    table = streams[table_name]
    fc, lcb = struct.unpack_from("<II", word, FC_STSHF)
    stsh = add_to_normal_style(table[fc:fc + lcb], OPCODES)
    struct.pack_into("<II", word, FC_STSHF, len(table), len(stsh))
    streams[table_name] = table + stsh
    streams["WordDocument"] = bytes(word)
    nodes = [make_ole.Node(name, data) for name, data in streams.items() if name != "\x05SummaryInformation"]
    with open(os.path.join(OUT, "style-table.doc"), "wb") as f:
        f.write(make_ole.build(nodes))


if __name__ == "__main__":
    main()
