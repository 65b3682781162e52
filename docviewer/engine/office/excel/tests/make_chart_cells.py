#!/usr/bin/python3
"""Makes chartcells.xls, the fixture of the chart refresh tests.

LibreOffice Calc converts a flat OpenDocument spreadsheet written here into BIFF8: one sheet
"Data" whose second row is hidden, with shares formatted "0%" in column B and weights formatted
"0" in column C below it (what the sheet shows is not the number: "25%" for 0.25, "13" for
12.5), and two embedded column charts, one over each column, with the fruit names of column A
as their categories. python3-xlrd then lists every cell (chartcells-cells.txt), which the tests
compare with the values the charts take. LibreOffice is not needed to run the tests.

Run: python3 make_chart_cells.py  (writes into the fixtures folder beside this script)
"""
import os
import shutil
import subprocess
import tempfile

import xlrd

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures")

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:chart="urn:oasis:names:tc:opendocument:xmlns:chart:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink"')

DATA = [("Apples", 0.25, 12.5), ("Pears", 0.5, 7.25), ("Plums", 0.75, 20.5), ("Figs", 0.125, 4.75)]


def text(t):
    return '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % t


def chart(name, x, column):
    return ('<draw:frame draw:z-index="0" draw:name="%s" svg:width="7cm" svg:height="5cm" svg:x="%scm" svg:y="0cm">'
            '<draw:object><office:document office:mimetype="application/vnd.oasis.opendocument.chart" office:version="1.2">'
            '<office:body><office:chart><chart:chart chart:class="chart:bar" svg:width="7cm" svg:height="5cm">'
            '<chart:legend chart:legend-position="end"/>'
            '<chart:plot-area chart:data-source-has-labels="both">'
            '<chart:axis chart:dimension="x" chart:name="primary-x"><chart:categories table:cell-range-address="Data.A3:Data.A6"/></chart:axis>'
            '<chart:axis chart:dimension="y" chart:name="primary-y"/>'
            '<chart:series chart:values-cell-range-address="Data.%s3:Data.%s6" chart:label-cell-address="Data.%s1"/>'
            '</chart:plot-area></chart:chart></office:chart></office:body></office:document></draw:object></draw:frame>'
            % (name, x, column, column, column))


def fods():
    styles = ('<office:automatic-styles>'
              '<number:percentage-style style:name="pct"><number:number number:decimal-places="0" number:min-integer-digits="1"/>'
              '<number:text>%</number:text></number:percentage-style>'
              '<number:number-style style:name="whole"><number:number number:decimal-places="0" number:min-integer-digits="1"/>'
              '</number:number-style>'
              '<style:style style:name="cp" style:family="table-cell" style:data-style-name="pct"/>'
              '<style:style style:name="cw" style:family="table-cell" style:data-style-name="whole"/>'
              '</office:automatic-styles>')
    rows = ['<table:table-row>%s%s%s</table:table-row>' % (text("Fruit"), text("Share"), text("Weight")),
            '<table:table-row table:visibility="collapse">%s</table:table-row>' % text("Note")]
    for i, (a, b, c) in enumerate(DATA):
        frames = ""
        if i == 0:
            frames = "<table:table-cell>%s%s</table:table-cell>" % (chart("Shares", 9, "B"), chart("Weights", 17, "C"))
        rows.append('<table:table-row>%s<table:table-cell table:style-name="cp" office:value-type="percentage" office:value="%s"/>'
                    '<table:table-cell table:style-name="cw" office:value-type="float" office:value="%s"/>%s</table:table-row>'
                    % (text(a), b, c, frames))
    return ('<?xml version="1.0" encoding="UTF-8"?><office:document %s office:version="1.2" '
            'office:mimetype="application/vnd.oasis.opendocument.spreadsheet">%s<office:body><office:spreadsheet>'
            '<table:table table:name="Data">%s</table:table></office:spreadsheet></office:body></office:document>'
            % (NS, styles, "".join(rows)))


def main():
    if shutil.which("soffice") is None:
        raise SystemExit("soffice is needed to make the fixture")
    work = tempfile.mkdtemp()
    try:
        src = os.path.join(work, "chartcells.fods")
        with open(src, "w", encoding="utf-8") as f:
            f.write(fods())
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/profile",
                        "--convert-to", "xls:MS Excel 97", "--outdir", work, src],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        shutil.copy(os.path.join(work, "chartcells.xls"), os.path.join(OUT, "chartcells.xls"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    book = xlrd.open_workbook(os.path.join(OUT, "chartcells.xls"), formatting_info=True)
    with open(os.path.join(OUT, "chartcells-cells.txt"), "w", encoding="utf-8") as f:
        for sh in book.sheets():
            for r in range(sh.nrows):
                for c in range(sh.ncols):
                    v = sh.cell_value(r, c)
                    if v != "":
                        f.write("%s\t%d\t%d\t%s\t%d\n" % (sh.name, r, c, repr(v), sh.rowinfo_map[r].hidden if r in sh.rowinfo_map else 0))


if __name__ == "__main__":
    main()
