#!/usr/bin/python3
"""Makes the Excel fixtures of the agent's tests.

book.xls comes from python3-xlwt (BIFF8: every cell kind, shared strings split over CONTINUE
records and switching between 8- and 16-bit characters, rich text, merged cells, number
formats). biff5.xls is written by the small BIFF5 writer below into a "Book" stream (LibreOffice
no longer writes BIFF5). calc.xls (BIFF8) comes from LibreOffice Calc, which converts a
flat OpenDocument spreadsheet written here; it computes the formulas and stores their results,
hidden rows and a second sheet. For each LibreOffice file the script also keeps LibreOffice's
own CSV export of every sheet with cell contents as shown (<name>.<sheet>.csv), which the tests
compare with the texts the agent shows. LibreOffice is not needed to run the tests.

Run: python3 make_fixtures.py  (writes into the fixtures folder beside this script)
"""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile

import struct

import xlwt

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "word", "tests"))
from make_fixtures import compound_file  # noqa: E402  (the Word tests' compound-file writer)

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures")

# Format codes with the values each is shown with, for the xlwt workbook.
FORMATS = [
    ("General", [0, 1, -1.5, 123456789, 0.1, 1e-7, 3.14159265358979]),
    ("0", [0.4, 2.5, -3.6, 1234.5]),
    ("0.00", [1, 3.14159, -0.005, 1e6]),
    ("#,##0", [1234567.4, -9876, 999]),
    ("#,##0.00", [1234.5, -0.5, 1000000]),
    ("0%", [0.256, 1, -0.5]),
    ("0.00%", [0.12345, 2]),
    ("0.00E+00", [12345, 0.000123, -5e20]),
    ("##0.0E+0", [12345, 123456]),
    ("# ?/?", [1.25, 0.5, 3.333333]),
    ("# ??/??", [2.71828, 0.1]),
    ("dd/mm/yyyy", [38000, 1, 60, 61]),
    ("d-mmm-yy", [38000, 45000.5]),
    ("mmmm d, yyyy", [38000]),
    ("dddd", [38000]),
    ("h:mm", [0.5, 0.75, 38000.25]),
    ("h:mm:ss AM/PM", [0.75, 0, 0.5]),
    ("[h]:mm:ss", [1.5, 2.25]),
    ("mm:ss.0", [0.000123]),
    ("yyyy-mm-dd hh:mm:ss", [38000.123456, 45123.999]),
    ("0.00;[Red]-0.00", [5, -5]),
    ("[>=100]\"big\" 0;\"small\" 0", [150, 50]),
    ("\"Total: \"0.0", [12.34]),
    ("0.0,", [1234567]),
    ("@", []),
]


def xlwt_book(path):
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Cells")
    ws.write(0, 0, "Text")
    ws.write(0, 1, "caf\u00e9 \u20ac")
    ws.write(0, 2, "\u0421\u043b\u043e\u0432\u043e")
    ws.write(1, 0, 42)
    ws.write(1, 1, -7.25)
    ws.write(1, 2, 1e100)
    ws.write(2, 0, True)
    ws.write(2, 1, False)
    ws.write(2, 2, "")
    ws.write_merge(3, 4, 0, 1, "merged over two rows")
    ws.write_rich_text(5, 0, ["plain ", ("bold", xlwt.easyxf("font: bold on").font), " after"])
    # Enough shared text to fill several CONTINUE records, alternating Latin-1 and wider text so
    # that strings switch between 8- and 16-bit characters at record boundaries.
    for i in range(40):
        if i % 2:
            ws.write(10 + i, 0, ("\u0416\u0443\u043a %d " % i) * 90)
        else:
            ws.write(10 + i, 0, ("Latin %d " % i) * 120)
    ws2 = wb.add_sheet("Formats")
    row = 0
    for code, values in FORMATS:
        style = xlwt.easyxf(num_format_str=code)
        ws2.write(row, 0, code)
        for j, v in enumerate(values):
            ws2.write(row, 1 + j, v, style)
        row += 1
    ws2.write(row, 0, "text", xlwt.easyxf(num_format_str='"<"@">"'))
    wb.save(path)


FODS = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <style:style style:name="hid" style:family="table-row"><style:table-row-properties/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet>
<table:table table:name="Sales">
 <table:table-row><table:table-cell office:value-type="string"><text:p>Item</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Price</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Count</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Total</text:p></table:table-cell></table:table-row>
 <table:table-row><table:table-cell office:value-type="string"><text:p>Apples</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="1.25"/><table:table-cell office:value-type="float" office:value="12"/><table:table-cell table:formula="of:=[.B2]*[.C2]"/></table:table-row>
 <table:table-row table:visibility="collapse"><table:table-cell office:value-type="string"><text:p>Hidden</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="9"/><table:table-cell office:value-type="float" office:value="9"/><table:table-cell table:formula="of:=[.B3]*[.C3]"/></table:table-row>
 <table:table-row><table:table-cell office:value-type="string"><text:p>Pears</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="0.5"/><table:table-cell office:value-type="float" office:value="7"/><table:table-cell table:formula="of:=[.B4]*[.C4]"/></table:table-row>
 <table:table-row><table:table-cell office:value-type="string"><text:p>Sum</text:p></table:table-cell><table:table-cell/><table:table-cell table:formula="of:=SUM([.C2:.C4])"/><table:table-cell table:formula="of:=SUM([.D2:.D4])"/></table:table-row>
 <table:table-row><table:table-cell table:formula="of:=&quot;Text &quot;&amp;[.A2]"/><table:table-cell table:formula="of:=[.B2]&gt;1"/><table:table-cell table:formula="of:=1/0"/><table:table-cell table:formula="of:=[.D5]/3"/></table:table-row>
</table:table>
<table:table table:name="Second">
 <table:table-row><table:table-cell office:value-type="string"><text:p>Only a line</text:p></table:table-cell></table:table-row>
</table:table>
</office:spreadsheet></office:body></office:document>
"""


def soffice(work, args):
    subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/profile"] + args,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)


def calc_books():
    work = tempfile.mkdtemp()
    try:
        src = os.path.join(work, "calc.fods")
        with open(src, "w", encoding="utf-8") as f:
            f.write(FODS)
        soffice(work, ["--convert-to", "xls:MS Excel 97", "--outdir", work, src])
        shutil.copy(os.path.join(work, "calc.xls"), os.path.join(OUT, "calc.xls"))
        # Every sheet as shown (token 9 "true"), UTF-8 (76), comma-separated, quoted text.
        for name in ("calc", "book"):
            book = os.path.join(OUT, name + ".xls")
            csvdir = os.path.join(work, "csv-" + name)
            os.makedirs(csvdir)
            soffice(work, ["--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1",
                           "--outdir", csvdir, book])
            for f in os.listdir(csvdir):
                shutil.copy(os.path.join(csvdir, f), os.path.join(OUT, f))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def record(kind, body):
    return struct.pack("<HH", kind, len(body)) + body


def biff5_book():
    """A BIFF5 workbook: globals with a date mode, a format and cell formats, two sheets."""
    def label(row, col, text, xf=0):
        raw = text.encode("cp1252")
        return record(0x0204, struct.pack("<HHHH", row, col, xf, len(raw)) + raw)

    def number(row, col, value, xf=0):
        return record(0x0203, struct.pack("<HHHd", row, col, xf, value))

    def rk(row, col, value, xf=0):
        return record(0x027E, struct.pack("<HHHI", row, col, xf, (value << 2) | 2))

    def sheet(cells):
        return record(0x0809, struct.pack("<HHHH", 0x0500, 0x10, 0, 0)) + b"".join(cells) + record(0x000A, b"")

    sheets = [("First", sheet([label(0, 0, "Caf\u00e9 \u20ac"), number(0, 1, 3.5), rk(1, 0, 42),
                               number(1, 1, 38000, xf=1), number(2, 0, 1234.5, xf=2)])),
              ("Zweite", sheet([label(0, 0, "Hallo")]))]
    fmt = b"0.00"
    globals_ = [record(0x0809, struct.pack("<HHHH", 0x0500, 0x05, 0, 0)),
                record(0x0042, struct.pack("<H", 1252)),
                record(0x0022, struct.pack("<H", 0)),
                record(0x041E, struct.pack("<HB", 164, len(fmt)) + fmt),
                record(0x00E0, struct.pack("<HH", 0, 0) + b"\0" * 12),
                record(0x00E0, struct.pack("<HH", 0, 14) + b"\0" * 12),
                record(0x00E0, struct.pack("<HH", 0, 164) + b"\0" * 12)]
    bound_size = sum(len(record(0x0085, b"\0" * 6 + bytes([len(n)]) + n.encode())) for n, _ in sheets)
    at = sum(len(r) for r in globals_) + bound_size + len(record(0x000A, b""))
    bounds = []
    for name, body in sheets:
        bounds.append(record(0x0085, struct.pack("<IBB", at, 0, 0) + bytes([len(name)]) + name.encode()))
        at += len(body)
    stream = b"".join(globals_ + bounds) + record(0x000A, b"") + b"".join(b for _, b in sheets)
    return compound_file([("Book", stream)])


def fuzz_seeds():
    """Seeds of the reader's fuzz replay: the workbook stream of each fixture."""
    import olefile
    for name in ("book", "calc", "biff5"):
        ole = olefile.OleFileIO(os.path.join(OUT, name + ".xls"))
        stream = "Workbook" if ole.exists("Workbook") else "Book"
        with open(os.path.join(OUT, name + ".seed"), "wb") as f:
            f.write(ole.openstream(stream).read())


def main():
    os.makedirs(OUT, exist_ok=True)
    if "--seeds-only" in sys.argv:
        fuzz_seeds()
        return
    xlwt_book(os.path.join(OUT, "book.xls"))
    with open(os.path.join(OUT, "biff5.xls"), "wb") as f:
        f.write(biff5_book())
    if shutil.which("soffice") is None:
        sys.exit("soffice is needed for the LibreOffice fixtures")
    calc_books()
    fuzz_seeds()


if __name__ == "__main__":
    main()
