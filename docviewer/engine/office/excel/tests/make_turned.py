#!/usr/bin/python3
"""Makes turned.xls, the fixture of the Excel grid's row formats, turned cells and fill order,
with python3-xlwt.

Sheet "Turned": row 3 has a format of its own (a solid yellow fill and a thin bottom border)
with one cell of its own in B3; C5 and D5 hold text turned by 45 and 30 degrees with thin
borders and a fill, E5 plain text with a left border, F5 text turned by 90 degrees with borders;
in row 7 three unmerged fills of three patterns. Sheet "Merged": a merged range with a fill
(its covered cells carry the fill too) among fills of other colours.

Run: /usr/bin/python3 make_turned.py  (writes fixtures/turned.xls beside this script)
"""
import os

import xlwt

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Turned")
    ws.row(2).set_style(xlwt.easyxf("pattern: pattern solid, fore_colour yellow; "
                                    "borders: bottom thin, bottom_colour green"))
    ws.write(2, 1, "own", xlwt.easyxf("font: bold on"))
    box = "borders: left thin, right thin, top thin, bottom thin; pattern: pattern solid, fore_colour light_turquoise; "
    ws.write(4, 2, "forty-five", xlwt.easyxf(box + "align: rotation 45"))
    ws.write(4, 3, "thirty", xlwt.easyxf(box + "align: rotation 30"))
    ws.write(4, 4, "plain", xlwt.easyxf("borders: left thin"))
    ws.write(4, 5, "up", xlwt.easyxf(box + "align: rotation 90"))
    ws.row(4).height_mismatch = True
    ws.row(4).height = 900
    ws.write(6, 1, "solid", xlwt.easyxf("pattern: pattern solid, fore_colour red"))
    ws.write(6, 2, "dots", xlwt.easyxf("pattern: pattern fine_dots, fore_colour black, back_colour white"))
    ws.write(6, 3, "grey", xlwt.easyxf("pattern: pattern sparse_dots, fore_colour blue, back_colour white"))
    merged = wb.add_sheet("Merged")
    merged.write(0, 0, "red", xlwt.easyxf("pattern: pattern solid, fore_colour red"))
    merged.write_merge(1, 2, 0, 1, "range", xlwt.easyxf("pattern: pattern solid, fore_colour blue"))
    merged.write(3, 0, "green", xlwt.easyxf("pattern: pattern solid, fore_colour green"))
    column = wb.add_sheet("Column")
    column.col(2).set_style(xlwt.easyxf("pattern: pattern solid, fore_colour green"))
    column.write(0, 0, "a")
    column.write(0, 4, "e")
    column.write(3, 0, "only a")
    every = wb.add_sheet("Every")
    blue = xlwt.easyxf("pattern: pattern solid, fore_colour blue")
    for c in range(256):
        every.col(c).set_style(blue)
    every.write(0, 1, "b")
    every.write(2, 1, "b")
    wb.save(os.path.join(HERE, "fixtures", "turned.xls"))


if __name__ == "__main__":
    main()
