#!/usr/bin/python3
"""Makes charts.xls, the chart fixture of the Excel agent's tests.

LibreOffice Calc converts a flat OpenDocument spreadsheet written here into BIFF8: one data sheet
with a column chart (two series), a line chart and a pie chart over the same cells, a second
sheet with a stacked column chart whose value axis has a fixed range, and a third sheet with two
shapes (a red rectangle with a line of text and a blue ellipse). LibreOffice writes each as
an embedded chart (an OBJ record followed by the chart's substream) whose series name their
cells. python3-xlrd then lists the cells those series name (charts-cells.txt), which the tests
compare with the values the agent's charts take. LibreOffice is not needed to run the tests.

Run: python3 make_charts.py  (writes into the fixtures folder beside this script)
"""
import os
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures")

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:chart="urn:oasis:names:tc:opendocument:xmlns:chart:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink"')

DATA = [("Apples", 12, 3), ("Pears", 7, 5), ("Plums", 20, 6), ("Figs", 4.5, 9)]


def cell(v):
    if isinstance(v, str):
        return '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % v
    return '<table:table-cell office:value-type="float" office:value="%s"/>' % v


def chart(name, cls, x, y, sheet, series, extra_plot="", stacked=False, axis_range=None):
    """An embedded chart frame: series are (values range, label cell)."""
    attrs = ' chart:stacked="true"' if stacked else ""
    yaxis = '<chart:axis chart:dimension="y" chart:name="primary-y"><chart:grid chart:class="major"/></chart:axis>'
    style = ""
    if axis_range:
        style = ('<office:automatic-styles><style:style style:name="ax" style:family="chart">'
                 '<style:chart-properties chart:minimum="%s" chart:maximum="%s" chart:interval-major="%s"/>'
                 '</style:style></office:automatic-styles>' % axis_range)
        yaxis = yaxis.replace('chart:name="primary-y"', 'chart:name="primary-y" chart:style-name="ax"')
    plot_attrs = ' chart:style-name="plot"' if stacked else ""
    if stacked:
        style = style.replace("</office:automatic-styles>", "") if style else "<office:automatic-styles>"
        style += ('<style:style style:name="plot" style:family="chart"><style:chart-properties chart:stacked="true"/>'
                  '</style:style></office:automatic-styles>')
    ser = "".join('<chart:series chart:values-cell-range-address="%s" chart:label-cell-address="%s"/>' % s
                  for s in series)
    return ('<draw:frame draw:z-index="0" draw:name="%s" svg:width="7cm" svg:height="5cm" svg:x="%scm" svg:y="%scm">'
            '<draw:object><office:document office:mimetype="application/vnd.oasis.opendocument.chart" office:version="1.2">'
            '%s<office:body><office:chart><chart:chart chart:class="chart:%s" svg:width="7cm" svg:height="5cm">'
            '<chart:title><text:p>%s</text:p></chart:title><chart:legend chart:legend-position="end"/>'
            '<chart:plot-area%s chart:data-source-has-labels="both">'
            '<chart:axis chart:dimension="x" chart:name="primary-x"><chart:categories table:cell-range-address="%s.A2:%s.A5"/></chart:axis>'
            '%s%s%s</chart:plot-area></chart:chart></office:chart></office:body></office:document></draw:object></draw:frame>'
            % (name, x, y, style, cls, name, plot_attrs, sheet, sheet, yaxis, ser, extra_plot)) + ("" if not attrs else "")


def sheet(name, frames):
    rows = ['<table:table-row>%s%s%s</table:table-row>' % (cell("Fruit"), cell("Sold"), cell("Kept"))]
    for i, (a, b, c) in enumerate(DATA):
        extra = ""
        if i == 0:
            extra = "<table:table-cell>%s</table:table-cell>" % "".join(frames)
        rows.append('<table:table-row>%s%s%s%s</table:table-row>' % (cell(a), cell(b), cell(c), extra))
    return '<table:table table:name="%s">%s</table:table>' % (name, "".join(rows))


def fods():
    s = "Data"
    two = [("%s.B2:%s.B5" % (s, s), "%s.B1" % s), ("%s.C2:%s.C5" % (s, s), "%s.C1" % s)]
    frames = [chart("Bars", "bar", 0, 0, s, two),
              chart("Lines", "line", 8, 0, s, two),
              chart("Pie", "circle", 0, 6, s, two[:1])]
    t = "Stack"
    stack = [("%s.B2:%s.B5" % (t, t), "%s.B1" % t), ("%s.C2:%s.C5" % (t, t), "%s.C1" % t)]
    # Shapes on the third sheet: a red rectangle over B2:C4 and a blue ellipse beside it.
    shapes = ('<draw:rect draw:style-name="red" draw:z-index="0" svg:width="3cm" svg:height="2cm" svg:x="1cm" svg:y="0.5cm">'
              '<text:p>Boxed words</text:p></draw:rect>'
              '<draw:ellipse draw:style-name="blue" draw:z-index="1" svg:width="2cm" svg:height="2cm" svg:x="5cm" svg:y="0.5cm"/>')
    styles = ('<office:automatic-styles>'
              '<style:style style:name="red" style:family="graphic"><style:graphic-properties draw:fill="solid" '
              'draw:fill-color="#ff0000" draw:stroke="none"/></style:style>'
              '<style:style style:name="blue" style:family="graphic"><style:graphic-properties draw:fill="solid" '
              'draw:fill-color="#0000ff" draw:stroke="none"/></style:style></office:automatic-styles>')
    third = ('<table:table table:name="Shapes"><table:shapes>%s</table:shapes>'
             '<table:table-row><table:table-cell office:value-type="string"><text:p>Shapes</text:p></table:table-cell>'
             '</table:table-row></table:table>' % shapes)
    return ('<?xml version="1.0" encoding="UTF-8"?><office:document %s office:version="1.2" '
            'office:mimetype="application/vnd.oasis.opendocument.spreadsheet">%s<office:body><office:spreadsheet>%s%s%s'
            '</office:spreadsheet></office:body></office:document>'
            % (NS, styles, sheet(s, frames), sheet(t, [chart("Stacked", "bar", 0, 0, t, stack, stacked=True, axis_range=("0", "40", "8"))]),
               third))


def main():
    if shutil.which("soffice") is None:
        raise SystemExit("soffice is needed to make the chart fixture")
    work = tempfile.mkdtemp()
    try:
        src = os.path.join(work, "charts.fods")
        with open(src, "w", encoding="utf-8") as f:
            f.write(fods())
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/profile",
                        "--convert-to", "xls:MS Excel 97", "--outdir", work, src],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        shutil.copy(os.path.join(work, "charts.xls"), os.path.join(OUT, "charts.xls"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    # The workbook stream, a seed of the reader's fuzz replay.
    import olefile
    with open(os.path.join(OUT, "charts.seed"), "wb") as f:
        f.write(olefile.OleFileIO(os.path.join(OUT, "charts.xls")).openstream("Workbook").read())
    # Every cell of every sheet as xlrd reads it: sheet, row, column, value.
    import xlrd
    book = xlrd.open_workbook(os.path.join(OUT, "charts.xls"))
    with open(os.path.join(OUT, "charts-cells.txt"), "w", encoding="utf-8") as f:
        for sh in book.sheets():
            for r in range(sh.nrows):
                for c in range(sh.ncols):
                    v = sh.cell_value(r, c)
                    if v != "":
                        f.write("%s\t%d\t%d\t%s\n" % (sh.name, r, c, repr(v)))


if __name__ == "__main__":
    main()
