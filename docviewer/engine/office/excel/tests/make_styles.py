#!/usr/bin/python3
"""Makes styles.xls, the cell-format fixture of the Excel grid tests, with python3-xlwt.

Sheet "Styled": borders of several styles and colours, solid and patterned fills, a fill over a
merged range, horizontal and vertical alignment, wrapped text, a rotated cell, fonts with colour,
size, underline and a face name, a number format with a colour section, a changed palette entry
zero values shown, page margins and a header. Sheet "Plain": gridlines hidden, zero values hidden,
right to left. Sheet "Hidden": hidden, with one cell.

Run: /usr/bin/python3 make_styles.py  (writes fixtures/styles.xls and its workbook stream,
fixtures/styles.seed, beside this script)
"""
import os

import olefile
import xlwt

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    xlwt.add_palette_colour("custom_teal", 0x21)
    wb = xlwt.Workbook(encoding="utf-8")
    # Palette entry 0x21 (slot 25) becomes a colour of our own.
    wb.set_colour_RGB(0x21, 0x12, 0x9A, 0x7E)
    ws = wb.add_sheet("Styled")
    ws.col(0).width = 12 * 256
    ws.col(1).width = 12 * 256
    ws.col(2).width = 12 * 256
    ws.col(3).width = 12 * 256
    # B2: a thick red box; C2 to its right: a thin blue left border that meets B2's right one.
    ws.write(1, 1, "box", xlwt.easyxf("borders: left thick, right thick, top thick, bottom thick, "
                                       "left_colour red, right_colour red, top_colour red, bottom_colour red"))
    ws.write(1, 2, "next", xlwt.easyxf("borders: left thin, left_colour blue"))
    # B4: solid yellow fill, no border; C4: a pattern of two colours.
    ws.write(3, 1, "yellow", xlwt.easyxf("pattern: pattern solid, fore_colour yellow"))
    ws.write(3, 2, "dots", xlwt.easyxf("pattern: pattern fine_dots, fore_colour black, back_colour white"))
    # B6:C7 merged with a fill of the custom palette colour.
    ws.write_merge(5, 6, 1, 2, "merged fill", xlwt.easyxf("pattern: pattern solid, fore_colour custom_teal; "
                                                         "align: horiz center, vert center"))
    # Alignments, wrapping and rotation in row 9.
    ws.write(8, 0, "right", xlwt.easyxf("align: horiz right, vert top"))
    ws.write(8, 1, "centre", xlwt.easyxf("align: horiz center, vert center"))
    ws.write(8, 2, "a long text that wraps", xlwt.easyxf("align: wrap on, vert justified"))
    ws.write(8, 3, "turned", xlwt.easyxf("align: rotation 45"))
    ws.write(8, 4, "down", xlwt.easyxf("align: rotation -90"))
    ws.write(8, 5, "indented", xlwt.easyxf("align: horiz left, indent 2"))
    ws.row(8).height_mismatch = True
    ws.row(8).height = 900
    # Fonts in row 11: coloured, large bold italic Courier, underlined double.
    ws.write(10, 0, "green", xlwt.easyxf("font: colour green"))
    ws.write(10, 1, "big", xlwt.easyxf("font: name Courier New, height 400, bold on, italic on"))
    ws.write(10, 2, "under", xlwt.easyxf("font: underline double"))
    ws.write(10, 3, "light", xlwt.easyxf("font: name Arial; font: bold off"))
    # Numbers in row 13: a coloured negative section, zero shown, a plain number, a boolean.
    red = xlwt.easyxf(num_format_str="0.00;[Red]-0.00")
    ws.write(12, 0, -5, red)
    ws.write(12, 1, 5, red)
    ws.write(12, 2, 0)
    ws.write(12, 3, True)
    ws.write(12, 4, 7, xlwt.easyxf(num_format_str="[Blue]0;[Magenta]-0"))
    # Row 17: a title centred across A17:C17 (two blank cells centred across after it), and D17
    # blank and centred across but not after a centred text.
    across = xlwt.easyxf("align: horiz centre_across_selection")
    ws.write(16, 0, "across the three", across)
    ws.write(16, 1, None, across)
    ws.write(16, 2, None, across)
    ws.write(16, 4, None, across)
    # A blank cell that only carries a bottom border, beyond the text: it widens the grid.
    ws.write(14, 6, None, xlwt.easyxf("borders: bottom double, bottom_colour green"))

    ws.left_margin = 0.5
    ws.right_margin = 0.25
    ws.top_margin = 0.05
    ws.bottom_margin = 2.0
    ws.header_str = b"&LPage &P of &N&RSheet &A"

    plain = wb.add_sheet("Plain")
    plain.show_grid = False
    plain.show_zero_values = False
    plain.cols_right_to_left = True
    plain.write(0, 0, "first")
    plain.write(0, 1, 0)
    plain.write(1, 0, 3)
    plain.write(2, 2, "edge", xlwt.easyxf("borders: right medium"))
    hidden = wb.add_sheet("Hidden")
    hidden.visibility = 1
    hidden.write(0, 0, "unseen")
    path = os.path.join(HERE, "fixtures", "styles.xls")
    wb.save(path)
    # The workbook stream alone seeds the reader's fuzz replay.
    with olefile.OleFileIO(path) as ole, open(os.path.join(HERE, "fixtures", "styles.seed"), "wb") as seed:
        seed.write(ole.openstream("Workbook").read())


if __name__ == "__main__":
    main()
