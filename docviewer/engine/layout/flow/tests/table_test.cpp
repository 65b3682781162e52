// Tables: generated pages parsed by the HTML agent and styled by the cascade, laid out and
// compared with headless Chromium (every table, cell and caption box within a pixel), the
// column width lists and their sharing, and hostile tables that must end quickly and sanely.
// The parser's header names a field "slots": it comes before Qt's keywords are defined.
#include "peerskip.h"
#include "html_fixture.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <ctime>
#include <functional>

#include "edr_url.h"
#include "chromium.h"
#include "table.h"
#include "urlservices.h"

namespace {

struct TableCase {
    const char *name;
    int width;
    std::string html; /* the content of the case's root */
};

const std::string kCaseFont = "font-family: 'DejaVu Sans Mono'; font-size: 16px; line-height: normal";

std::string words(int n, int seed)
{
    static const char *const w[] = {"a", "bb", "ccc", "dddd", "eeeee", "ffffff", "gg", "hhh", "iiiiiiii", "j"};
    std::string s;
    for (int i = 0; i < n; i++)
        s += std::string(i ? " " : "") + w[(i * 7 + seed * 3) % 10];
    return s;
}

std::vector<TableCase> tableCases()
{
    const std::string sp = "cellspacing=2 cellpadding=1";
    return {
        {"ShortAuto", 240,
         "<table " + sp + "><tr><td>a</td><td>bb</td><td>ccc</td></tr><tr><td>dddd</td><td>e</td><td>f</td></tr></table>"},
        {"LongAndShortContent", 240,
         "<table " + sp + "><tr><td>" + words(30, 1) + "</td><td>short</td></tr><tr><td>x</td><td>" + words(12, 2) +
             "</td></tr></table>"},
        {"PercentageWidths", 240,
         "<table width=\"100%\" " + sp + "><tr><td width=\"30%\">p</td><td>" + words(6, 3) +
             "</td><td width=\"20%\">q</td></tr></table>"},
        {"PixelWidths", 240,
         "<table " + sp + "><tr><td width=\"60\">a</td><td width=\"40\">bb</td><td>" + words(5, 4) +
             "</td></tr></table>"},
        {"TableWidthSpread", 240,
         "<table width=\"220\" " + sp + "><tr><td>a</td><td>bbbb</td><td>cc</td></tr></table>"},
        {"FixedLayout", 240,
         "<table style=\"table-layout: fixed; width: 200px\" " + sp +
             "><tr><td style=\"width: 50px\">one</td><td>two</td><td>three</td></tr>"
             "<tr><td>" + words(8, 5) + "</td><td>x</td><td>y</td></tr></table>"},
        {"ColspanRowspan", 240,
         "<table " + sp + "><tr><td colspan=2>" + words(4, 6) + "</td><td rowspan=2>" + words(6, 7) +
             "</td></tr><tr><td>a</td><td>bb</td></tr><tr><td rowspan=2>r</td><td colspan=2>cc dd</td></tr>"
             "<tr><td>e</td><td>f</td></tr></table>"},
        {"PaddingAndSpacing", 240,
         "<table cellpadding=6 cellspacing=4><tr><td>pad</td><td>" + words(5, 8) +
             "</td></tr><tr><td>z</td><td>y</td></tr></table>"},
        {"NoSpacing", 240,
         "<table cellpadding=3 cellspacing=0><tr><td>aa</td><td>bbb</td></tr><tr><td>c</td><td>" + words(7, 9) +
             "</td></tr></table>"},
        {"Borders", 240,
         "<table border=1 " + sp + "><tr><td>a</td><td>bb</td></tr><tr><td>ccc</td><td>" + words(4, 2) +
             "</td></tr></table>"},
        {"Nested", 240,
         "<table " + sp + "><tr><td>out</td><td><table " + sp + "><tr><td>in1</td><td>" + words(4, 3) +
             "</td></tr><tr><td colspan=2>in2</td></tr></table></td></tr><tr><td colspan=2>" + words(6, 4) +
             "</td></tr></table>"},
        {"Caption", 240,
         "<table " + sp + "><caption>" + words(3, 5) + "</caption><tr><td>a</td><td>bb</td></tr></table>"},
        {"HeadBodyFoot", 240,
         "<table " + sp + "><tfoot><tr><td>foot</td><td>f</td></tr></tfoot><thead><tr><th>h1</th><th>h2</th></tr>"
             "</thead><tbody><tr><td>" + words(3, 6) + "</td><td>b</td></tr></tbody></table>"},
        {"CellHeights", 240,
         "<table " + sp + "><tr><td height=\"40\">tall</td><td>x</td></tr><tr><td>y</td><td>z</td></tr></table>"},
        {"ColumnElements", 240,
         "<table " + sp + "><col width=\"80\"><col><tr><td>a</td><td>" + words(4, 1) + "</td></tr></table>"
         "<table " + sp + "><colgroup span=2 width=\"40\"></colgroup><tr><td>a</td><td>b</td><td>c</td></tr></table>"
         "<table " + sp + "><colgroup><col width=\"30\"><col width=\"50\"></colgroup><tr><td>x</td><td>y</td>"
         "</tr></table>"},
        {"CentredAndFloated", 240,
         "<table align=center " + sp + "><tr><td>mid</td><td>dle</td></tr></table>"
         "<table align=right " + sp + "><tr><td>" + words(3, 2) + "</td></tr><tr><td>x</td></tr></table>"
         "<table align=left " + sp + "><tr><td>left</td></tr></table><div>" + words(12, 3) + "</div>"},
        {"WideView", 1024,
         "<table " + sp + "><tr><td>" + words(60, 1) + "</td><td>" + words(20, 2) + "</td><td>c</td></tr>"
             "<tr><td colspan=3>" + words(10, 3) + "</td></tr></table>"},
        {"WideFixedWidths", 1024,
         "<table width=\"900\" " + sp + "><tr><td width=\"25%\">a</td><td width=\"100\">b</td><td>" + words(9, 4) +
             "</td></tr></table>"},
    };
}

const char kTableScript[] = R"(<script>
window.addEventListener('load', function () {
 document.querySelectorAll('.root').forEach(function (rootEl) {
  var root = rootEl.getBoundingClientRect(), out = [];
  rootEl.querySelectorAll('table, td, th, caption').forEach(function (el) {
    var r = el.getBoundingClientRect();
    out.push([el.tagName, r.left - root.left, r.top - root.top, r.width, r.height].join(','));
  });
  rootEl.setAttribute('data-boxes', out.join(';'));
 });
});
</script>)";

class TableTest : public HtmlLayoutTest {
protected:
};

TEST_F(TableTest, CellBoxesAgreeWithChromium)
{
    std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    ASSERT_GT(metrics.unitsPerEm, 0) << "DejaVu Sans Mono is needed on both sides";
    TestSandbox box;
    std::vector<TableCase> all = tableCases();
    std::string html = "<!DOCTYPE html><html><head><meta charset=utf-8><style>body{margin:0}</style></head><body>";
    for (size_t n = 0; n < all.size(); n++)
        html += "<div class=root data-case=" + std::to_string(n) + " style=\"display:flow-root; width:" +
                std::to_string(all[n].width) + "px; " + kCaseFont + "\">" + all[n].html + "</div>";
    html += std::string(kTableScript) + "</body></html>";
    const QString dom = chromiumDom(box, browser, "tables.html", html);
    ASSERT_FALSE(dom.isEmpty());
    std::map<int, std::vector<std::vector<double>>> want;
    QRegularExpression re("data-case=\"(\\d+)\"[^>]*data-boxes=\"([^\"]*)\"");
    for (auto it = re.globalMatch(dom); it.hasNext();) {
        auto m = it.next();
        for (const QString &b : m.captured(2).split(';', Qt::SkipEmptyParts)) {
            std::vector<double> r;
            for (const QString &f : b.split(',').mid(1))
                r.push_back(f.toDouble());
            want[m.captured(1).toInt()].push_back(r);
        }
    }
    ASSERT_EQ(want.size(), all.size()) << dom.toStdString().substr(0, 2000);

    for (size_t n = 0; n < all.size(); n++) {
        const TableCase &c = all[n];
        SCOPED_TRACE(c.name);
        Edr_Doc *d = parse("<!DOCTYPE html><html><body style=\"margin: 0\"><div style=\"width: " +
                           std::to_string(c.width) + "px; " + kCaseFont + "\">" + c.html + "</div></body></html>");
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(layoutPage(d), 0);
        LayoutView *v = pageView(d);
        ASSERT_NE(v, nullptr);
        std::vector<Edr_Node *> divs = elements(d, {37});
        ASSERT_FALSE(divs.empty());
        double origin[4];
        ASSERT_TRUE(blockRect(v, divs[0], origin));
        std::vector<Edr_Node *> parts = elements(d, {104, 106, 109, 27});
        ASSERT_EQ(parts.size(), want[(int)n].size());
        for (size_t k = 0; k < parts.size(); k++) {
            if (parts[k]->u.group.elementType == 104 && c.html.find("<caption") != std::string::npos)
                continue; /* the browser's table box holds its caption */
            double r[4];
            ASSERT_TRUE(blockRect(v, parts[k], r)) << "part " << k;
            r[0] -= origin[0];
            r[1] -= origin[1];
            const std::vector<double> &w = want[(int)n][k];
            for (int q = 0; q < 4; q++)
                EXPECT_NEAR(r[q], w[q], 1.0) << "part " << k << " (element " << parts[k]->u.group.elementType
                                             << ") field " << q;
        }
    }
}

} // namespace

namespace {

// Trees built node by node with the basic style source (HTML's table displays).
class TableTreeTest : public LayoutTest {
protected:
    enum { TABLE = 104, TR = 112, TD = 106 };
    // A group with an integer engine property (a span), as the HTML agent stores colspan.
    Edr_Node *cell(Edr_Node *row, const std::string &t, int colspan = 0, int rowspan = 0)
    {
        Edr_Node *c = group(row, TD);
        if (colspan || rowspan) {
            Edr_Rule *rule = nullptr;
            EXPECT_EQ(Edr_Rule_create(&rule), 0);
            int changed = 0;
            Edr_StyleValue v;
            if (colspan) {
                Edr_Style_initInteger(&v, PROP_ENGINE_COLSPAN, colspan);
                EXPECT_EQ(Edr_Rule_setProperty(rule, &v, &changed), 0);
            }
            if (rowspan) {
                Edr_Style_initInteger(&v, PROP_ENGINE_ROWSPAN, rowspan);
                EXPECT_EQ(Edr_Rule_setProperty(rule, &v, &changed), 0);
            }
            EXPECT_EQ(Edr_Obj_setStyleProps(doc, c, rule), 0);
        }
        if (!t.empty())
            text(c, t);
        return c;
    }
    bool box(Edr_Node *n, double r[4])
    {
        LayoutView *v = view();
        return v && blockRect(v, n, r);
    }
    // A pass on a private Layout record, for measuring outside a pass.
    struct Pass {
        Layout L;
        std::vector<LayoutStyle *> styles;
        Pass(Edr_Doc *doc, Engine_Context *ctx, const LayoutFontOps &font)
        {
            memset((void *)&L, 0, sizeof L);
            L.doc = doc;
            L.ctx = ctx;
            L.ops = &LayoutBasicStyle_ops;
            L.fonts.ops = font;
        }
        ~Pass()
        {
            for (LayoutStyle *s : styles)
                L.ops->release(s);
            Table_purgeCache(&L);
            FontCache_destroy(&L.fonts);
        }
        // The style of the last node, computed down the chain from the root.
        LayoutStyle *style(std::initializer_list<Edr_Node *> chain)
        {
            LayoutStyle *s = nullptr;
            L.ops->compute(L.ops->user, L.doc, nullptr, nullptr, &s);
            styles.push_back(s);
            for (Edr_Node *n : chain) {
                LayoutStyle *c = nullptr;
                L.ops->compute(L.ops->user, L.doc, s, n, &c);
                styles.push_back(c);
                s = c;
            }
            return s;
        }
    };
    LayoutUnit charWidth() const { return (LayoutUnit)((int64_t)metrics.advance * LAYOUT_DEFAULT_FONT_SIZE / metrics.unitsPerEm); }
};

TEST_F(TableTreeTest, ColumnWidthListsMergeSpreadAndShare)
{
    ColumnWidths *l = ColumnWidths_create();
    ASSERT_NE(l, nullptr);
    // Two cells of span 3 ending in one column keep one record with the larger values.
    ASSERT_EQ(ColumnWidths_addCell(l, 100, 10, 0, 3), 0);
    ASSERT_EQ(ColumnWidths_addCell(l, 300, 5, 0, 3), 0);
    ASSERT_EQ(ColumnWidths_addCell(l, 50, 0, 1, 2), 0);
    ASSERT_NE(l->spans[2], nullptr);
    EXPECT_EQ(l->spans[2]->span, 2);
    ASSERT_NE(l->spans[2]->next, nullptr);
    EXPECT_EQ(l->spans[2]->next->span, 3);
    EXPECT_EQ(l->spans[2]->next->width, 300);
    EXPECT_EQ(l->spans[2]->next->percent, 10);
    EXPECT_EQ(l->spans[2]->next->next, nullptr);
    EXPECT_EQ(ColumnWidths_dropSpans(l), 3);
    // Out of range indexes are refused and leave the list as it was.
    EXPECT_EQ(ColumnWidths_reserve(l, -1), 1);
    EXPECT_EQ(ColumnWidths_reserve(l, INT32_MAX), 1);
    EXPECT_EQ(ColumnWidths_addCell(l, 1, 0, INT32_MAX - 1, 5), 1);
    EXPECT_EQ(l->count, 3);
    ColumnWidths_destroy(l);

    // A 300-unit cell over columns of 100 and 50 (weights the widths) raises them to 200 and 100.
    l = ColumnWidths_create();
    ASSERT_EQ(ColumnWidths_addCell(l, 100, 0, 0, 1), 0);
    ASSERT_EQ(ColumnWidths_addCell(l, 50, 0, 1, 1), 0);
    ASSERT_EQ(ColumnWidths_addCell(l, 300, 0, 0, 2), 0);
    EXPECT_EQ(ColumnWidths_spreadSpans(l, l, nullptr), 2);
    EXPECT_EQ(l->widths[0], 200);
    EXPECT_EQ(l->widths[1], 100);
    // A column marked by a wider content stops taking single-column widths.
    l->widths[1] = -1;
    ASSERT_EQ(ColumnWidths_addCell(l, 500, 0, 1, 1), 0);
    EXPECT_EQ(l->widths[1], -1);
    ColumnWidths_destroy(l);

    // Sharing: automatic columns fill to their maximum, then the rest goes 1:2:3, the last
    // column taking the remainder.
    ColumnWidths *result = ColumnWidths_create(), *fixed = ColumnWidths_create(), *maximum = ColumnWidths_create();
    for (int c = 0; c < 3; c++) {
        ASSERT_EQ(ColumnWidths_addCell(result, 10, 0, c, 1), 0);
        ASSERT_EQ(ColumnWidths_addCell(fixed, 0, 0, c, 1), 0);
        ASSERT_EQ(ColumnWidths_addCell(maximum, 100 * (c + 1), 0, c, 1), 0);
    }
    TableWidthInput in{fixed, maximum, 1030, 1030, 0, 1, 0};
    Table_distributeWidth(result, &in);
    EXPECT_EQ(result->widths[0], 171);
    EXPECT_EQ(result->widths[1], 343);
    EXPECT_EQ(result->widths[2], 516);
    // Percentages above 100 in all: the later column gets what is left, 40.
    for (int c = 0; c < 3; c++)
        result->widths[c] = 0;
    fixed->percents[0] = 60;
    fixed->percents[1] = 60;
    in = TableWidthInput{fixed, maximum, 1000, 1000, 0, 1, 0};
    Table_distributeWidth(result, &in);
    EXPECT_EQ(result->widths[0], 600);
    EXPECT_EQ(result->widths[1], 400);
    EXPECT_EQ(result->widths[2], 0);
    ColumnWidths_destroy(result);
    ColumnWidths_destroy(fixed);
    ColumnWidths_destroy(maximum);
}

TEST_F(TableTreeTest, ContentWidthsOfCells)
{
    ASSERT_GT(metrics.unitsPerEm, 0);
    Edr_Node *table = group(section, TABLE);
    Edr_Node *row = group(table, TR);
    Edr_Node *words = cell(row, "a bb ccc");
    Edr_Node *nowrap = group(row, TD, "white-space: nowrap");
    text(nowrap, "a bb ccc");
    Edr_Node *hidden = group(row, TD, "width: 100px; overflow: hidden");
    text(hidden, "a long text that is wider than a hundred pixels");
    Edr_Node *floats = group(row, TD);
    group(floats, 63, "float: left; width: 30px; height: 10px");
    group(floats, 63, "float: left; width: 40px; height: 10px");
    Pass pass(doc, ctx, fontOps);
    const LayoutUnit ch = charWidth();
    struct Row {
        Edr_Node *node;
        LayoutUnit min, max;
    } rows[] = {
        {words, 3 * ch + 1, 8 * ch + 1},
        {nowrap, 8 * ch, 8 * ch + 1},
        {hidden, Layout_fromPx(100), Layout_fromPx(100)},
        {floats, Layout_fromPx(40), Layout_fromPx(70)},
    };
    for (const Row &r : rows) {
        WidthMeasure m;
        LayoutStyle *s = pass.style({section, table, row, r.node});
        WidthMeasure_init(&m, &pass.L, s);
        ASSERT_EQ(Layout_measureContent(&m, r.node, s, 0), 0);
        EXPECT_NEAR(m.minimum, r.min, 8) << "element " << (&r - rows);
        EXPECT_NEAR(m.maximum, r.max, 8) << "element " << (&r - rows);
    }
}

TEST_F(TableTreeTest, SpansRowsFootersAndCaptionsPlaceCellsInTheirGrid)
{
    sectionStyle("width: 240px");
    Edr_Node *table = group(section, TABLE, "border-spacing: 0");
    Edr_Node *r0 = group(table, TR);
    Edr_Node *tall = cell(r0, "t", 0, 3);
    Edr_Node *a = cell(r0, "a");
    Edr_Node *r1 = group(table, TR);
    Edr_Node *b = cell(r1, "b");
    Edr_Node *r2 = group(table, TR);
    Edr_Node *c = cell(r2, "c");
    Edr_Node *collapsed = group(table, TR, "visibility: collapse");
    Edr_Node *gone = cell(collapsed, "gone");
    ASSERT_EQ(layout(), 0);
    double rt[4], ra[4], rb[4], rc[4], rg[4];
    ASSERT_TRUE(box(tall, rt));
    ASSERT_TRUE(box(a, ra));
    ASSERT_TRUE(box(b, rb));
    ASSERT_TRUE(box(c, rc));
    // The cells of rows 1 and 2 start in column 1, beside the cell spanning three rows.
    EXPECT_NEAR(ra[0], rb[0], 0.01);
    EXPECT_NEAR(rb[0], rc[0], 0.01);
    EXPECT_NEAR(rt[0] + rt[2], ra[0], 0.01);
    EXPECT_NEAR(rt[3], ra[3] + rb[3] + rc[3], 0.02);
    EXPECT_LT(ra[1], rb[1]);
    EXPECT_LT(rb[1], rc[1]);
    // A collapsed row has no cells.
    EXPECT_FALSE(box(gone, rg));
}

TEST_F(TableTreeTest, HostileTablesEndQuicklyAndSanely)
{
    sectionStyle("width: 240px");
    // The bound is on the processor time the test's process used, not the wall clock: a machine
    // busy with other work stretched the same layout past two minutes of wall time.
    const auto cpuSeconds = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    const double start = cpuSeconds();
    // 5,000 rows of 20 cells: 100,000 cells.
    Edr_Node *big = group(section, TABLE);
    Edr_Node *firstCell = nullptr, *lastCell = nullptr;
    for (int r = 0; r < 5000; r++) {
        Edr_Node *row = group(big, TR);
        for (int c = 0; c < 20; c++) {
            Edr_Node *n = cell(row, "x");
            if (!firstCell)
                firstCell = n;
            lastCell = n;
        }
    }
    // Spans far beyond what a table keeps, and a row asking for 200 x 1000 columns.
    Edr_Node *spans = group(section, TABLE);
    Edr_Node *row = group(spans, TR);
    Edr_Node *wide = cell(row, "w", INT32_MAX, INT32_MAX);
    cell(row, "v", 1000000000, 0);
    Edr_Node *row2 = group(spans, TR);
    for (int c = 0; c < 200; c++)
        cell(row2, "", 1000, 65534);
    Edr_Node *after = group(section, 37, "height: 10px");
    ASSERT_EQ(layout(), 0);
    double f[4], l[4], w[4], p[4];
    ASSERT_TRUE(box(firstCell, f));
    ASSERT_TRUE(box(lastCell, l));
    EXPECT_GT(l[1], f[1] + 4999 * 10);
    ASSERT_TRUE(box(wide, w));
    EXPECT_GT(w[2], 0);
    EXPECT_LT(w[2], 1e7);
    ASSERT_TRUE(box(after, p));
    EXPECT_GT(p[1], l[1]);
    EXPECT_LT(cpuSeconds() - start, 120.0);
}

TEST_F(TableTreeTest, TablesNestedTenThousandDeepEndWithoutAFault)
{
    sectionStyle("width: 240px");
    Edr_Node *parent = section;
    for (int d = 0; d < 10000; d++) {
        Edr_Node *t = group(parent, TABLE);
        Edr_Node *r = group(t, TR);
        parent = cell(r, d % 100 == 0 ? "level" : "");
    }
    Edr_Node *after = group(section, 37, "height: 10px");
    // The stack runs short long before the bottom: the pass drops what it cannot reach and
    // goes on with what follows.
    ASSERT_EQ(layout(), 0);
    double r[4];
    EXPECT_TRUE(box(after, r));
}

} // namespace

namespace {

class TableAlongRowsTest : public TableTreeTest {
protected:
    // A fresh engine and document for the next case of a table.
    void restart()
    {
        TearDown();
        held.clear();
        SetUp();
    }
    // Engine keywords and integers on a node beside its CSS (as the Word agent writes them).
    void engine(Edr_Node *n, std::initializer_list<std::pair<int, int>> keywords,
                std::initializer_list<std::pair<int, int>> integers, const std::string &css)
    {
        Edr_Rule *rule = nullptr;
        ASSERT_EQ(Edr_Rule_create(&rule), 0);
        std::u16string t = u(css);
        ASSERT_EQ(Css_parseDeclarations(t.c_str(), t.size(), rule), 0);
        Edr_StyleValue v;
        for (auto [prop, kw] : keywords) {
            Edr_Style_clearHeader(&v);
            Edr_Style_initKeyword(&v, prop, (uint16_t)kw);
            ASSERT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
        }
        for (auto [prop, value] : integers) {
            Edr_Style_clearHeader(&v);
            Edr_Style_initInteger(&v, prop, value);
            ASSERT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
        }
        ASSERT_EQ(Edr_Obj_setStyleProps(doc, n, rule), 0);
    }
    // A word processor's table (table-layout keyword 190) in the section, no spacing around it.
    Edr_Node *wordTable()
    {
        Edr_Node *table = group(section, TABLE);
        engine(table, {{PROP_TABLE_LAYOUT, TABLE_LAYOUT_SPREADSHEET}}, {}, "border-spacing: 0; margin: 0");
        return table;
    }
    // A cell holding "x" at its own width, over span columns when given one (its span written too).
    Edr_Node *cellOf(Edr_Node *row, int width, int span = 0)
    {
        Edr_Node *c = group(row, TD);
        const std::string css = "padding: 0; width: " + std::to_string(width) + "px";
        if (span)
            engine(c, {}, {{PROP_ENGINE_COLSPAN, span}}, css);
        else
            engine(c, {}, {}, css);
        text(c, "x");
        return c;
    }
    struct CellPlace {
        Edr_Node *cell;
        double left, width;
    };
    // Each laid-out cell's left and width.
    void expectCellPlaces(std::initializer_list<CellPlace> wants)
    {
        size_t k = 0;
        for (const CellPlace &w : wants) {
            SCOPED_TRACE(k++);
            double r[4];
            ASSERT_TRUE(box(w.cell, r));
            EXPECT_NEAR(r[0], w.left, 0.01);
            EXPECT_NEAR(r[2], w.width, 0.01);
        }
    }
};

} // namespace

// A word processor's table (table-layout keyword 190): each row's cells stand one after the
// other at their own widths from the row's own left edge, a cell over several columns (its span
// written too) widening no column of the other rows; the table is as wide as its widest row.
TEST_F(TableAlongRowsTest, CellsFollowOneAnotherAtTheirWidthsFromTheRowsEdge)
{
    sectionStyle("width: 600px; margin: 0");
    Edr_Node *table = wordTable();
    Edr_Node *r0 = group(table, TR), *r1 = group(table, TR), *r2 = group(table, TR);
    Edr_Node *a = cellOf(r0, 100), *b = cellOf(r0, 100), *c = cellOf(r0, 100);
    Edr_Node *wide = cellOf(r1, 300, 3);
    engine(r2, {}, {}, "margin-left: 50px");
    Edr_Node *d = cellOf(r2, 100), *e = cellOf(r2, 200);
    ASSERT_EQ(layout(), 0);
    ASSERT_NO_FATAL_FAILURE(
        expectCellPlaces({{a, 0, 100}, {b, 100, 100}, {c, 200, 100}, {wide, 0, 300}, {d, 50, 100}, {e, 150, 200}}));
    double t[4];
    ASSERT_TRUE(box(table, t));
    EXPECT_NEAR(t[2], 350, 0.01) << "the widest row, its indent included";
}

// Outside web pages a table that does not float stands where its text-align puts it in the room
// beside it; in a web page (the HTML agent's document state) it stays at the left, as browsers
// keep it.
TEST_F(TableAlongRowsTest, TablesOutsideWebPagesFollowTheirTextAlign)
{
    struct Case {
        const char *css;
        bool webPage;
        double left;
    } cases[] = {
        {"text-align: center", false, 150}, {"text-align: right", false, 300}, {"text-align: left", false, 0},
        {"text-align: center; float: left", false, 0},   {"text-align: center", true, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.css) + (k.webPage ? " in a web page" : ""));
        restart();
        if (k.webPage)
            Edr_Doc_setKind(doc, EDR_STATE_HTML);
        sectionStyle("width: 400px; margin: 0");
        Edr_Node *table = group(section, TABLE, std::string("border-spacing: 0; margin: 0; ") + k.css);
        text(group(group(table, TR), TD, "padding: 0; width: 100px"), "x");
        ASSERT_EQ(layout(), 0);
        double t[4];
        ASSERT_TRUE(box(table, t));
        EXPECT_NEAR(t[0], k.left, 0.01);
        EXPECT_NEAR(t[2], 100, 0.01);
    }
}

// A word processor's row may hold a cell of no width (its boundaries coincide), a row may hold no
// cell at all, and a row may start left of the table's edge: the zero-width cell takes no room
// (the cells after it stay at the row's edge, whatever width other rows' cells give that
// column), the empty row places nothing and the table is as wide as its widest row.
TEST_F(TableAlongRowsTest, ZeroWidthCellsEmptyRowsAndNegativeIndentsKeepEachRowsOwnWidths)
{
    sectionStyle("width: 600px; margin: 0");
    Edr_Node *table = wordTable();
    Edr_Node *r0 = group(table, TR);
    group(table, TR); /* no cells */
    Edr_Node *r2 = group(table, TR), *r3 = group(table, TR);
    engine(r3, {}, {}, "margin-left: -50px");
    Edr_Node *wide = cellOf(r0, 300), *after = nullptr, *shifted = nullptr;
    cellOf(r2, 0);
    after = cellOf(r2, 100);
    cellOf(r3, 0);
    shifted = cellOf(r3, 120);
    ASSERT_EQ(layout(), 0);
    ASSERT_NO_FATAL_FAILURE(expectCellPlaces({{wide, 0, 300}, {after, 0, 100}, {shifted, -50, 120}}));
    double t[4];
    ASSERT_TRUE(box(table, t));
    EXPECT_NEAR(t[2], 300, 0.01) << "the widest row";
}
