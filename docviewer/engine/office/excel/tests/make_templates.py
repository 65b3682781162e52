#!/usr/bin/python3
"""Makes templates.xls (python3-xlwt): a sheet of digit-template and conditional number formats
(telephone numbers, postal codes, identity numbers) applied to whole numbers, and a sheet of
fractions over a denominator the format names; and LibreOffice's CSV export of each sheet with
cell contents as shown (templates-Templates.csv, templates-Fractions.csv), which the tests
compare with the texts the reader shows. LibreOffice is not needed to run the tests.

Run: python3 make_templates.py  (writes into the fixtures folder beside this script)
"""
import os
import shutil
import subprocess
import tempfile

import xlwt

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures")

FORMATS = [
    ("###-####", [5551234, 123, 123456789]),
    ("(###) ###-####", [5551234567, 5551234]),
    ("[<=9999999]###-####;(###) ###-####", [5551234, 5551234567]),
    ("000-00-0000", [123456789, 12345]),
    ("00000", [123, 98765]),
    ("##\\-##", [1234, 56]),
    ("0-0-0", [7, 123]),
    ("\"No. \"###-###", [123456]),
    ("[>=100]\"big\" 00;\"small\" 00", [150, 5]),
]

FRACTIONS = [
    ("# ?/8", [0.5, 2.3, 2.25, -1.75, 3]),
    ("# ??/16", [0.5, 2.3, 2.25, -1.75, 0.99]),
    ("?/4", [0.5, 2.3, 2.25, -1.75, 0.1]),
    ("# ?/100", [0.5, 2.333, 0.015, -1.75, 7.1]),
]


def main():
    wb = xlwt.Workbook()
    ws = wb.add_sheet("Templates")
    for row, (code, values) in enumerate(FORMATS):
        ws.write(row, 0, code)
        style = xlwt.easyxf(num_format_str=code)
        for j, v in enumerate(values):
            ws.write(row, 1 + j, v, style)
    ws = wb.add_sheet("Fractions")
    for row, (code, values) in enumerate(FRACTIONS):
        ws.write(row, 0, code)
        style = xlwt.easyxf(num_format_str=code)
        for j, v in enumerate(values):
            ws.write(row, 1 + j, v, style)
    book = os.path.join(OUT, "templates.xls")
    wb.save(book)
    work = tempfile.mkdtemp()
    try:
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/profile",
                        "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1",
                        "--outdir", work, book], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=300)
        for f in os.listdir(work):
            if f.endswith(".csv"):
                shutil.copy(os.path.join(work, f), os.path.join(OUT, f))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    # The workbook stream, a seed of the reader's fuzz replay.
    import olefile
    with open(os.path.join(OUT, "templates.seed"), "wb") as f:
        f.write(olefile.OleFileIO(book).openstream("Workbook").read())


if __name__ == "__main__":
    main()
