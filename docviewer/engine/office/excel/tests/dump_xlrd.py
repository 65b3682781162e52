#!/usr/bin/python3
"""Prints every cell that python3-xlrd reads from a workbook, one a line:
sheet index, row, column, kind (number, text, bool, error) and the value (numbers with repr,
texts with backslash, tab and newline escaped)."""
import sys

import xlrd

KINDS = {xlrd.XL_CELL_NUMBER: "number", xlrd.XL_CELL_DATE: "number", xlrd.XL_CELL_TEXT: "text",
         xlrd.XL_CELL_BOOLEAN: "bool", xlrd.XL_CELL_ERROR: "error"}

book = xlrd.open_workbook(sys.argv[1], formatting_info=False)
out = sys.stdout.buffer
for si, sheet in enumerate(book.sheets()):
    for r in range(sheet.nrows):
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            kind = KINDS.get(cell.ctype)
            if kind is None:
                continue
            if kind == "number":
                value = repr(float(cell.value))
            elif kind == "text":
                value = cell.value.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            else:
                value = str(int(cell.value))
            out.write(("%d\t%d\t%d\t%s\t%s\n" % (si, r, c, kind, value)).encode("utf-8"))
