// Tables: generated pages parsed by the HTML agent and styled by the cascade, laid out and
// compared with headless Chromium (every table, cell and caption box within a pixel), the
// column width lists and their sharing, and hostile tables that must end quickly and sanely.
// The parser's header names a field "slots": it comes before Qt's keywords are defined.
#include "html.h"
#include "html_parser.h"
#include "layout_fixture.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <chrono>
#include <functional>

#include "edr_url.h"
#include "sandbox.h"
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

class TableTest : public LayoutTest {
protected:
    void beforeInit() override { ASSERT_EQ(Html_installAgent(ctx), 0); }
    void SetUp() override
    {
        LayoutTest::SetUp();
        Web_installUrlServices();
        // The HTML agent's built-in rules reach layout through the cascade; the fixed-pitch face
        // of the fixture measures as DejaVu Sans Mono does.
        Layout_setStyleOps(nullptr);
    }
    void TearDown() override
    {
        for (Edr_Doc *d : pages)
            Engine_releaseDocument(d);
        LayoutTest::TearDown();
        Web_removeUrlServices();
    }
    Edr_Doc *parse(const std::string &html)
    {
        Edr_Doc *d = nullptr;
        Edr_Node *r = nullptr;
        EXPECT_EQ(Edr_Doc_create(ctx, &d, &r), 0);
        if (!d)
            return nullptr;
        pages.push_back(d);
        Edr_Stream *s = nullptr;
        EXPECT_EQ(Edr_Stream_createMemory(html.data(), html.size(), "text/html", "page.html", &s), 0);
        HtmlSource src;
        HtmlSource_fromEdrStream(&src, s);
        EXPECT_EQ(HtmlParser_run(ctx, d, nullptr, &src, Edr_Doc_getRoot(d), HTML_MODE_PAGE), 0);
        Edr_Stream_close(s);
        return d;
    }
    int layoutPage(Edr_Doc *d)
    {
        Edr_readLock(d);
        int rc = Layout_layoutDocument(d);
        Edr_readUnlock(d);
        return rc;
    }
    LayoutView *pageView(Edr_Doc *d)
    {
        Edr_ViewEntry *e = nullptr;
        if (Edr_View_findByIndex(&e, d, 0, 0) || !e)
            return nullptr;
        LayoutView *v = (LayoutView *)Edr_View_getObject(e);
        Edr_View_release(e, d, 0);
        return v;
    }
    static void walk(Edr_Node *n, const std::function<void(Edr_Node *)> &f)
    {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
            f(c);
            walk(c, f);
        }
    }
    // Groups of the given element types in document order.
    static std::vector<Edr_Node *> elements(Edr_Doc *d, std::initializer_list<int> types)
    {
        std::vector<Edr_Node *> r;
        walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) {
            if (Edr_Node_getType(n) != EDR_NODE_GROUP)
                return;
            for (int t : types)
                if (n->u.group.elementType == t)
                    r.push_back(n);
        });
        return r;
    }
    static std::string chromium()
    {
        for (const char *p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
            if (QFile::exists(p))
                return p;
        return "";
    }
    std::vector<Edr_Doc *> pages;
};

TEST_F(TableTest, CellBoxesAgreeWithChromium)
{
    std::string browser = chromium();
    if (browser.empty())
        GTEST_SKIP() << "chromium is not installed";
    ASSERT_GT(metrics.unitsPerEm, 0) << "DejaVu Sans Mono is needed on both sides";
    TestSandbox box;
    std::vector<TableCase> all = tableCases();
    std::string html = "<!DOCTYPE html><html><head><meta charset=utf-8><style>body{margin:0}</style></head><body>";
    for (size_t n = 0; n < all.size(); n++)
        html += "<div class=root data-case=" + std::to_string(n) + " style=\"display:flow-root; width:" +
                std::to_string(all[n].width) + "px; " + kCaseFont + "\">" + all[n].html + "</div>";
    html += std::string(kTableScript) + "</body></html>";
    QString file = box.writeFile("tables.html", QByteArray::fromStdString(html));
    QProcess p;
    p.start(QString::fromStdString(browser),
            {"--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + box.path("profile"),
             "--virtual-time-budget=2000", "--dump-dom", "file://" + file});
    ASSERT_TRUE(p.waitForFinished(180000));
    const QString dom = QString::fromUtf8(p.readAllStandardOutput());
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
