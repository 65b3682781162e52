#!/usr/bin/python3
"""Makes chart-gradient.xls, the fixture of the Excel agent's gradient-filled chart areas.

LibreOffice Calc converts a flat OpenDocument spreadsheet written here into BIFF8: the data sheet
of make_charts.py with one bar chart whose chart area is a linear gradient from red to blue.
LibreOffice writes the gradient as a GELFRAME whose colours name palette entries. The tests check
that the chart area is painted with that ramp. LibreOffice is not needed to run the tests.

Run: python3 make_chart_gradient.py  (writes into the fixtures folder beside this script)
"""
import os
import shutil
import subprocess
import tempfile

from make_charts import NS, OUT, chart, sheet

GRADIENT = ('<office:styles><draw:gradient draw:name="g1" draw:style="linear" draw:start-color="#ff0000" '
            'draw:end-color="#0000ff" draw:angle="0" draw:border="0%"/></office:styles>'
            '<office:automatic-styles><style:style style:name="bg" style:family="chart">'
            '<style:graphic-properties draw:fill="gradient" draw:fill-gradient-name="g1"/></style:style>'
            '</office:automatic-styles>')


def fods():
    s = "Data"
    frame = chart("Bars", "bar", 0, 0, s, [("%s.B2:%s.B5" % (s, s), "%s.B1" % s)])
    frame = frame.replace('office:version="1.2">', 'office:version="1.2">' + GRADIENT, 1)
    frame = frame.replace("<chart:chart ", '<chart:chart chart:style-name="bg" ', 1)
    return ('<?xml version="1.0" encoding="UTF-8"?><office:document %s office:version="1.2" '
            'office:mimetype="application/vnd.oasis.opendocument.spreadsheet"><office:body><office:spreadsheet>%s'
            '</office:spreadsheet></office:body></office:document>' % (NS, sheet(s, [frame])))


def main():
    work = tempfile.mkdtemp()
    try:
        src = os.path.join(work, "chart-gradient.fods")
        with open(src, "w", encoding="utf-8") as f:
            f.write(fods())
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/profile",
                        "--convert-to", "xls:MS Excel 97", "--outdir", work, src],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        shutil.copy(os.path.join(work, "chart-gradient.xls"), os.path.join(OUT, "chart-gradient.xls"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
