// Word tables in paged views, opened by the Word agent from the files LibreOffice wrote (the
// office tests' fixtures): a Word row places its cells one after the other at their own widths,
// so a cell over several columns does not widen the first column, and a table the word processor
// centres stands centred on the page, both where LibreOffice prints them.
#include "edr_doc.h"
#include "edr_node.h"
#include "edr_url.h"
#include "edr_view.h"
#include "engine.h"
#include "font.h"
#include "image.h"
#include "config.h"
#include "layout.h"
#include "layout_tree.h"
#include "layout_view.h"
#include "sandbox.h"
#include "screen565.h"
#include "screenshot.h"
#include "word_agent.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string wordFile(const std::string &name)
{
    std::ifstream f(std::string(LAYOUT_TEST_WORD_FILES) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class WordTableLayoutTest : public SandboxedTest {
protected:
    Engine_Context *ctx = nullptr;
    Engine_HostOptions options{};
    Edr_Doc *doc = nullptr;

    void SetUp() override
    {
        ctx = Engine_newContext();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(Word_installAgent(ctx), 0);
        ASSERT_EQ(Font_installEngineModule(ctx), 0);
        ASSERT_EQ(Image_installEngineModules(ctx), 0);
        ASSERT_EQ(Engine_init(ctx, &options), 0);
        const std::string url = "file://root" LAYOUT_TEST_FONT_FOLDER "/";
        std::u16string wide(url.begin(), url.end());
        const std::u16string data = sandbox.path("data").toStdU16String();
        ASSERT_EQ(Engine_start(ctx, nullptr, wide.c_str(), data.c_str(), [](Engine_Context *) { return 0; }), 0);
        ctx->pal.config = Config_create(ctx, u"ZQKWORDTABLES");
    }
    void TearDown() override
    {
        if (doc)
            Edr_Doc_release(doc);
        Engine_destroy(ctx);
        Engine_freeContext(ctx);
    }
    void open(const std::string &bytes)
    {
        ASSERT_FALSE(bytes.empty());
        const Edr_AgentOps *ops = nullptr;
        for (const Edr_AgentEntry *e = ctx->agents ? ctx->agents->first : nullptr; e; e = e->next)
            if ((void *)e->ops.open == (void *)Word_open)
                ops = &e->ops;
        ASSERT_NE(ops, nullptr);
        Edr_Node *root = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        Edr_Stream *s = nullptr;
        ASSERT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), nullptr, "d.doc", &s), 0);
        ASSERT_EQ(ops->open(ctx, ops, nullptr, s, doc, root), 0);
        Edr_readLock(doc);
        const int rc = Layout_layoutDocument(doc);
        Edr_readUnlock(doc);
        ASSERT_EQ(rc, 0);
    }
    LayoutView *view(int index)
    {
        Edr_ViewEntry *e = nullptr;
        if (Edr_View_findByIndex(&e, doc, index, 0) || !e)
            return nullptr;
        LayoutView *v = (LayoutView *)Edr_View_getObject(e);
        Edr_View_release(e, doc, 0);
        return v;
    }
    // Each run's first word with its left and top in inches from the page's corner (the first
    // run of a word wins).
    std::map<std::string, std::pair<double, double>> words(LayoutView *v)
    {
        std::map<std::string, std::pair<double, double>> out;
        for (DisplayItem *i = v ? v->items : nullptr; i; i = i->next) {
            int32_t n = 0;
            const char16_t *chars = Layout_itemKind(i) == ITEM_KIND_TEXT ? Layout_itemText(i, &n) : nullptr;
            std::string run;
            for (int32_t k = 0; k < n; k++)
                run += chars[k] < 128 ? (char)chars[k] : '?';
            const std::string w = run.substr(0, run.find(' '));
            if (!w.empty() && !out.count(w)) {
                const Rect b = Layout_itemBounds(i);
                out[w] = {b.x0 / 65536.0, -b.y1 / 65536.0};
            }
        }
        return out;
    }
    double drawPage(int p, TestScreen565 &s, const QString &name)
    {
        Rect bounds;
        EXPECT_EQ(LayoutView_getBounds(nullptr, doc, 1, p, &bounds), 0);
        const double width = (bounds.x1 - bounds.x0) / 65536.0 / 96, height = (bounds.y1 - bounds.y0) / 65536.0 / 96;
        const double scale = std::min(TestScreen565::W / width, TestScreen565::H / height);
        const Matrix m{int32_t(scale / 96 * 65536), 0, 0, int32_t(scale / 96 * 65536), 0, 0};
        EXPECT_EQ(LayoutView_render(nullptr, doc, 1, p, &m, &s.bitmap, nullptr), 0);
        saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), s.W, s.H, s.W * 2, QImage::Format_RGB16),
                       name);
        return scale;
    }
};

} // namespace

// LibreOffice's centred table of three 1-inch columns (table-styles.doc): its second row is one
// yellow cell over all three columns, the first cell of rows 3 and 4 spans both. Every word stands
// where LibreOffice prints it (table-styles-pdf.txt, points from the page's corner); the spanning
// cell's yellow reaches over the third column and not past the table.
TEST_F(WordTableLayoutTest, CentredTableWithSpanningCellStandsWherePrinted)
{
    open(wordFile("table-styles.doc"));
    std::map<std::string, std::pair<double, double>> printed;
    std::istringstream in(wordFile("table-styles-pdf.txt"));
    for (std::string word; in >> word;) {
        double x = 0, y = 0;
        in >> x >> y;
        printed[word] = {x / 72, y / 72};
    }
    ASSERT_EQ(printed.size(), 12u);
    auto laid = words(view(0));
    for (const char *w : {"Red", "Blue", "Green", "Wide", "Tall", "B3", "C3", "B4", "C4", "After"}) {
        SCOPED_TRACE(w);
        ASSERT_TRUE(laid.count(w));
        EXPECT_NEAR(laid[w].first, printed[w].first, 0.03) << "across";
    }
    // Rows keep their order and the rows after the spanning one their columns.
    EXPECT_LT(laid["Red"].second, laid["Wide"].second);
    EXPECT_LT(laid["Wide"].second, laid["B3"].second);

    TestScreen565 s;
    const double scale = drawPage(0, s, "layout_word_centred_table");
    const QImage shot(reinterpret_cast<const uchar *>(s.pixels.data()), s.W, s.H, s.W * 2, QImage::Format_RGB16);
    // Yellow pixels in the spanning row's band between two distances across (inches).
    auto yellow = [&](double from, double to) {
        const double y0 = laid["Wide"].second;
        int n = 0;
        for (int y = int(y0 * scale); y < int((y0 + 0.12) * scale) && y < s.H; y++)
            for (int x = int(from * scale); x < int(to * scale) && x < s.W; x++)
                n += (shot.pixel(x, y) & 0xF0F0F0) == (qRgb(255, 255, 0) & 0xF0F0F0);
        return n;
    };
    const double green = printed["Green"].first;
    EXPECT_GT(yellow(green + 0.2, green + 0.8), 20) << "yellow under the third column";
    EXPECT_EQ(yellow(green + 1.05, green + 2), 0) << "nothing past the table's right edge";
    EXPECT_EQ(yellow(printed["Red"].first - 1, printed["Red"].first - 0.1), 0) << "nothing left of the table";
}

// LibreOffice's table of three equal columns and 80 rows over several pages (wide-tables.doc),
// whose rows 1 and 75 are one cell over all three columns (the second past the first 200 cells
// the Word agent keeps for its spans): every other row's three cells start at the same three
// places, a third of the table apart, and the spanning rows' text at the first.
TEST_F(WordTableLayoutTest, RowsAfterSpanningRowsKeepTheirColumns)
{
    open(wordFile("wide-tables.doc"));
    std::map<int, std::vector<double>> rows; /* row number: its cells' lefts, in inches */
    double pageWidth = 0;
    for (int p = 0; view(p); p++) {
        Rect bounds;
        ASSERT_EQ(LayoutView_getBounds(nullptr, doc, 1, p, &bounds), 0);
        pageWidth = (bounds.x1 - bounds.x0) / 65536.0 / 96;
        for (DisplayItem *i = view(p)->items; i; i = i->next) {
            int32_t n = 0;
            const char16_t *chars = Layout_itemKind(i) == ITEM_KIND_TEXT ? Layout_itemText(i, &n) : nullptr;
            std::string t;
            for (int32_t k = 0; k < n; k++)
                t += chars[k] < 128 ? (char)chars[k] : '?';
            if (t.size() < 2 || t[0] != 'r' || t.find_first_not_of("0123456789", 1) != std::string::npos)
                continue;
            rows[std::stoi(t.substr(1))].push_back(Layout_itemBounds(i).x0 / 65536.0);
        }
    }
    ASSERT_EQ(rows.size(), 80u);
    std::vector<double> columns = rows[0];
    std::sort(columns.begin(), columns.end());
    ASSERT_EQ(columns.size(), 3u);
    const double third = columns[1] - columns[0];
    EXPECT_GT(third, 1.5);
    EXPECT_NEAR(columns[2] - columns[1], third, 0.02);
    EXPECT_LT(columns[2] + third, pageWidth) << "the table inside the page";
    for (auto &[row, lefts] : rows) {
        SCOPED_TRACE(row);
        std::sort(lefts.begin(), lefts.end());
        if (row == 1 || row == 75) {
            ASSERT_EQ(lefts.size(), 1u);
            EXPECT_NEAR(lefts[0], columns[0], 0.01);
            continue;
        }
        ASSERT_EQ(lefts.size(), 3u);
        for (size_t k = 0; k < 3; k++)
            EXPECT_NEAR(lefts[k], columns[k], 0.01) << k;
    }
}
