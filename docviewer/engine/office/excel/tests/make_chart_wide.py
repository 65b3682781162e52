#!/usr/bin/python3
"""Makes chartwide.xls, a fixture of the chart refresh tests.

LibreOffice Calc converts a flat OpenDocument spreadsheet written here into BIFF8: one sheet
"Data" with names in column A and, in column B of the default width, numbers in the General
format that do not fit that width (the sheet shows "#########" or a rounded number), and one
embedded column chart over column B with the names as its categories. LibreOffice is not needed
to run the tests.

Run: python3 make_chart_wide.py  (writes into the fixtures folder beside this script)
"""
import os
import shutil
import subprocess
import tempfile

from make_chart_cells import NS, OUT, text

DATA = [("Ants", 12345678901.0), ("Bees", 0.123456789), ("Cats", 2.5), ("Dogs", 98765432109.0)]


def chart():
    return ('<draw:frame draw:z-index="0" draw:name="Wide" svg:width="7cm" svg:height="5cm" svg:x="9cm" svg:y="0cm">'
            '<draw:object><office:document office:mimetype="application/vnd.oasis.opendocument.chart" office:version="1.2">'
            '<office:body><office:chart><chart:chart chart:class="chart:bar" svg:width="7cm" svg:height="5cm">'
            '<chart:plot-area chart:data-source-has-labels="both">'
            '<chart:axis chart:dimension="x" chart:name="primary-x"><chart:categories table:cell-range-address="Data.A2:Data.A5"/></chart:axis>'
            '<chart:axis chart:dimension="y" chart:name="primary-y"/>'
            '<chart:series chart:values-cell-range-address="Data.B2:Data.B5" chart:label-cell-address="Data.B1"/>'
            '</chart:plot-area></chart:chart></office:chart></office:body></office:document></draw:object></draw:frame>')


def fods():
    rows = ['<table:table-row>%s%s</table:table-row>' % (text("Name"), text("Count"))]
    for i, (a, b) in enumerate(DATA):
        frames = "<table:table-cell>%s</table:table-cell>" % chart() if i == 0 else ""
        rows.append('<table:table-row>%s<table:table-cell office:value-type="float" office:value="%r"/>%s</table:table-row>'
                    % (text(a), b, frames))
    return ('<?xml version="1.0" encoding="UTF-8"?><office:document %s office:version="1.2" '
            'office:mimetype="application/vnd.oasis.opendocument.spreadsheet"><office:body><office:spreadsheet>'
            '<table:table table:name="Data">%s</table:table></office:spreadsheet></office:body></office:document>'
            % (NS, "".join(rows)))


def main():
    if shutil.which("soffice") is None:
        raise SystemExit("soffice is needed to make the fixture")
    work = tempfile.mkdtemp()
    try:
        src = os.path.join(work, "chartwide.fods")
        with open(src, "w", encoding="utf-8") as f:
            f.write(fods())
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/profile",
                        "--convert-to", "xls:MS Excel 97", "--outdir", work, src],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        shutil.copy(os.path.join(work, "chartwide.xls"), os.path.join(OUT, "chartwide.xls"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
