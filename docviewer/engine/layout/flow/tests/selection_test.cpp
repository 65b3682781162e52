// The text selection on laid-out HTML pages in a fixed-pitch face, whose advances give the
// expected places independently of layout: the units around an offset (the line from the line
// boxes), the character under a point on a later line, the highlight's pixels over the selected
// words only (also over two lines and a link), clearing, and the caret's boxes.
#include "html_fixture.h"

#include <QImage>
#include <algorithm>
#include <array>
#include <cmath>

#include "config.h"
#include "edr_selection.h"
#include "flow_selection.h"
#include "font.h"
#include "layout_install.h"
#include "layout_view.h"
#include "pal_mem.h"
#include "rectlist.h"
#include "screen565.h"
#include "screenshot.h"

namespace {

// DejaVu Sans Mono at 16 px: 1233 of 2048 units to the em.
const double kAdvance = 16.0 * 1233 / 2048;
const int kLeft = 10; /* the body's margin */

class SelectionTest : public HtmlLayoutTest {
protected:
    void beforeInit() override
    {
        HtmlLayoutTest::beforeInit();
        ASSERT_EQ(Font_installEngineModule(ctx), 0);
        fontFolder = u"file://root" + u(LAYOUT_TEST_FONT_FOLDER) + u"/";
    }
    void SetUp() override
    {
        HtmlLayoutTest::SetUp();
        ASSERT_EQ(Render_createState(ctx), 0);
        Layout_setFontOps(nullptr);
        Layout_installCoreServices();
        // Opaque blue: the highlight is told from text and page at every pixel.
        Config_setIntA(ctx, ctx->pal.config, nullptr, "Drovan_SelectionFillColour", 0x0000FFFF, 0);
    }
    void TearDown() override
    {
        for (Edr_Doc *d : pages) {
            Edr_Doc_clearSelection(d);
            Engine_releaseDocument(d);
        }
        pages.clear();
        Edr_Module_setReflowMode(ctx, nullptr, 0, nullptr);
        Render_destroyState(ctx);
        HtmlLayoutTest::TearDown();
    }
    Edr_Doc *page(const std::string &body)
    {
        Edr_Doc *d = parse("<html><body style='margin:10px;font:16px \"DejaVu Sans Mono\";color:black'>" + body +
                           "</body></html>");
        if (!d)
            return nullptr;
        EXPECT_EQ(Layout_setViewSize(ctx, d, TestScreen565::W, TestScreen565::H), 0);
        EXPECT_EQ(layoutPage(d), 0);
        return d;
    }
    // The text nodes that hold more than white space, in document order.
    static std::vector<Edr_Node *> texts(Edr_Doc *d)
    {
        std::vector<Edr_Node *> r;
        walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) {
            if (Edr_Node_getType(n) == EDR_NODE_TEXT &&
                std::any_of(n->u.text.chars, n->u.text.chars + n->u.text.count, [](char16_t c) { return c > ' '; }))
                r.push_back(n);
        });
        return r;
    }
    static std::u16string selected(Edr_Doc *d)
    {
        char16_t *t = nullptr;
        EXPECT_EQ(Edr_Doc_getSelectedText(d, &t, nullptr), 0);
        std::u16string s = t ? t : u"";
        Pal_Mem_free(t);
        return s;
    }
    static std::string narrow(const std::u16string &s) { return std::string(s.begin(), s.end()); }
    static std::string trimmed(const std::u16string &s)
    {
        std::string n = narrow(s);
        while (!n.empty() && n.back() == ' ')
            n.pop_back();
        return n;
    }
    // The top and bottom pixel rows of each line of the node's text, from its items.
    std::vector<std::pair<int, int>> lineRows(Edr_Doc *d, Edr_Node *node)
    {
        std::vector<std::pair<int, int>> rows;
        for (DisplayItem *i : items(pageView(d)))
            if (Layout_itemKind(i) == ITEM_KIND_TEXT && i->node == node) {
                const Rect b = Layout_itemBounds(i);
                rows.push_back({int(std::lround(-b.y1 * 96.0 / 65536)), int(std::lround(-b.y0 * 96.0 / 65536))});
            }
        return rows;
    }
    void draw(Edr_Doc *d, TestScreen565 &s, const char *name)
    {
        const Matrix m{0x10000, 0, 0, 0x10000, 0, 0};
        ASSERT_EQ(LayoutView_render(nullptr, d, 0, 0, &m, &s.bitmap, nullptr), 0);
        saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), TestScreen565::W, TestScreen565::H,
                              TestScreen565::W * 2, QImage::Format_RGB16),
                       name);
    }
    static bool blue(uint32_t c) { return (c & 0xFF) > 200 && (c >> 16 & 0xFF) < 80 && (c >> 8 & 0xFF) < 80; }
    static bool ink(uint32_t c) { return ((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) < 150; }
    static int column(double chars) { return int(kLeft + chars * kAdvance); }

    // A rectangle of pixels (x0..x1, y0..y1 exclusive) expected highlighted: mostly blue, the
    // selected text still drawn over it.
    void expectHighlighted(const TestScreen565 &s, int x0, int x1, int y0, int y1, const char *what)
    {
        int blues = 0, inked = 0, all = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++, all++) {
                blues += blue(s.rgb(x, y));
                inked += ink(s.rgb(x, y));
            }
        EXPECT_GT(blues, all / 2) << what;
        EXPECT_GT(inked, 10) << what << ": the selected text shows over the fill";
    }
    // Every pixel outside the allowed rectangles is as on the page without a selection.
    void expectUnchangedOutside(const TestScreen565 &plain, const TestScreen565 &s,
                                const std::vector<std::array<int, 4>> &allowed, const char *what)
    {
        int changed = 0;
        for (int y = 0; y < TestScreen565::H; y++)
            for (int x = 0; x < TestScreen565::W; x++) {
                bool inside = false;
                for (const auto &a : allowed)
                    inside = inside || (x >= a[0] && x < a[2] && y >= a[1] && y < a[3]);
                if (!inside && plain.rgb(x, y) != s.rgb(x, y) && changed++ < 5)
                    ADD_FAILURE() << what << ": pixel " << x << "," << y << " changed";
            }
        EXPECT_EQ(changed, 0) << what;
    }
};

const char *kParagraph = "<p style='margin:0;width:120px'>Hello brave new world. Second one here</p>";

TEST_F(SelectionTest, UnitsAroundAnOffsetAndTheCharacterUnderAPointOnALaterLine)
{
    Edr_Doc *d = page(kParagraph);
    ASSERT_NE(d, nullptr);
    const auto ts = texts(d);
    ASSERT_EQ(ts.size(), 1u);
    Edr_Node *text = ts[0];

    struct Case {
        int unit;
        int32_t offset;
        const char16_t *want;
    } cases[] = {
        {EDR_SELECT_CHARACTER, 1, u"e"},
        {EDR_SELECT_WORD, 7, u"brave "},
        {EDR_SELECT_SENTENCE, 25, u"Second one here"},
        {EDR_SELECT_PARAGRAPH, 3, u"Hello brave new world. Second one here"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Edr_Doc_select(d, text, c.offset, c.offset, c.unit), 0) << c.unit;
        EXPECT_EQ(narrow(selected(d)), narrow(c.want)) << c.unit;
    }

    // Twelve characters fit in 120 px: the lines wrap between words, and the line unit gives
    // each line from its line boxes whichever offset in it is asked.
    const char *lines[] = {"Hello brave", "new world.", "Second one", "here"};
    const int32_t starts[] = {0, 12, 23, 34};
    for (int i = 0; i < 4; i++)
        for (int32_t at : {starts[i], starts[i] + 2}) {
            ASSERT_EQ(Edr_Doc_select(d, text, at, at, EDR_SELECT_LINE), 0) << at;
            EXPECT_EQ(trimmed(selected(d)), lines[i]) << at;
        }

    // A point on the third line over the right half of "c" of "Second": the node's offset 25.
    const auto rows = lineRows(d, text);
    ASSERT_EQ(rows.size(), 4u);
    Edr_Node *hit = nullptr;
    int32_t index = -1;
    int after = 0;
    const int32_t y = (rows[2].first + rows[2].second) / 2 * 65536;
    const int32_t x = int32_t((kLeft + 2.7 * kAdvance) * 65536);
    ASSERT_EQ(LayoutView_nodeAtPoint(nullptr, d, 0, 0, x, y, &hit, &index, &after), 0);
    ASSERT_EQ(hit, text);
    Edr_Obj_release(d, hit);
    EXPECT_EQ(index, 25);
    EXPECT_EQ(after, 1);
}

TEST_F(SelectionTest, HighlightCoversTheSelectedWordOnlyAndClearingRemovesIt)
{
    Edr_Doc *d = page(kParagraph);
    ASSERT_NE(d, nullptr);
    Edr_Node *text = texts(d).at(0);
    const auto rows = lineRows(d, text);
    ASSERT_EQ(rows.size(), 4u);

    TestScreen565 plain;
    draw(d, plain, "layout_selection_none");
    // "new " on the second line: from column 0 to the start of "world".
    ASSERT_EQ(Edr_Doc_select(d, text, 13, 13, EDR_SELECT_WORD), 0);
    ASSERT_EQ(narrow(selected(d)), "new ");
    TestScreen565 word;
    draw(d, word, "layout_selection_word");
    expectHighlighted(word, column(0) + 1, column(3) - 1, rows[1].first + 2, rows[1].second - 2, "new");
    expectUnchangedOutside(plain, word, {{column(0) - 1, rows[1].first - 1, column(4) + 1, rows[1].second + 1}},
                           "one word");
    // The space inside the selection is blue, the "w" after it is not.
    EXPECT_TRUE(blue(word.rgb(int(kLeft + 3.5 * kAdvance), (rows[1].first + rows[1].second) / 2)));
    EXPECT_FALSE(blue(word.rgb(column(4) + 2, (rows[1].first + rows[1].second) / 2)));

    // The line unit on the first line: the selection reaches past the line's end, so a sliver
    // after its last letter is highlighted as well.
    ASSERT_EQ(Edr_Doc_select(d, text, 2, 2, EDR_SELECT_LINE), 0);
    TestScreen565 line;
    draw(d, line, "layout_selection_line");
    expectHighlighted(line, column(0) + 1, column(11) - 1, rows[0].first + 2, rows[0].second - 2, "line");
    expectUnchangedOutside(plain, line, {{column(0) - 1, rows[0].first - 1, column(12) + 1, rows[0].second + 1}},
                           "one line");

    Edr_Doc_clearSelection(d);
    TestScreen565 cleared;
    draw(d, cleared, "layout_selection_cleared");
    EXPECT_TRUE(cleared.pixels == plain.pixels) << "clearing leaves the page as it was";
    EXPECT_EQ(selected(d), u"");
}

TEST_F(SelectionTest, HighlightAcrossTwoLinesAndALink)
{
    Edr_Doc *d = page("<p style='margin:0;width:120px'>Hello <a href='x.html' style='color:black;"
                      "text-decoration:none'>brave new</a> world. Second</p>");
    ASSERT_NE(d, nullptr);
    const auto ts = texts(d);
    ASSERT_EQ(ts.size(), 3u);
    TestScreen565 plain;
    draw(d, plain, "layout_selection_link_none");

    // From "brave" in the link to "wor" after it, over the line break.
    ASSERT_EQ(Edr_Doc_select(d, ts[1], 1, 1, EDR_SELECT_WORD), 0);
    ASSERT_EQ(Edr_Doc_select(d, ts[2], 4, 4, EDR_SELECT_EXTEND_FORWARD), 0);
    EXPECT_EQ(narrow(selected(d)), "brave new wor");
    TestScreen565 s;
    draw(d, s, "layout_selection_link");
    const auto first = lineRows(d, ts[0]);
    const auto second = lineRows(d, ts[2]);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_FALSE(second.empty());
    const auto &r1 = first[0], &r2 = second[0];
    ASSERT_GT(r2.first, r1.first) << "the text after the link starts on the second line";
    expectHighlighted(s, column(6) + 1, column(11) - 1, r1.first + 2, r1.second - 2, "brave");
    expectHighlighted(s, column(0) + 1, column(7) - 1, r2.first + 2, r2.second - 2, "new wor");
    // The line end of "brave" is in the selection; "Hello " and "ld." are not.
    EXPECT_TRUE(blue(s.rgb(column(11) + 1, (r1.first + r1.second) / 2)));
    expectUnchangedOutside(plain, s,
                           {{column(6) - 1, r1.first - 1, column(12) + 1, r1.second + 1},
                            {column(0) - 1, r2.first - 1, column(7) + 1, r2.second + 1}},
                           "two lines");
}

// A grid's cell hook can hide nodes of the selection: they get no highlight, the rest keeps it.
Edr_Node *g_hiddenCell = nullptr;
int hideOneCell(Edr_Doc *, void *cell, void *out)
{
    *static_cast<int *>(out) = cell == g_hiddenCell ? 0 : 1;
    return 0;
}

TEST_F(SelectionTest, NodesTheCellHookHidesGetNoHighlight)
{
    Edr_Doc *d = page("<p style='margin:0'>one <b>two</b> three</p>");
    ASSERT_NE(d, nullptr);
    const auto ts = texts(d);
    ASSERT_EQ(ts.size(), 3u);
    ASSERT_EQ(Edr_Doc_select(d, ts[0], 0, 0, EDR_SELECT_PARAGRAPH), 0);
    const auto rows = lineRows(d, ts[0]);
    ASSERT_EQ(rows.size(), 1u);
    TestScreen565 all;
    draw(d, all, "layout_selection_cells_all");
    g_hiddenCell = ts[1];
    Edr_Doc_setCellHook(d, hideOneCell);
    TestScreen565 some;
    draw(d, some, "layout_selection_cells_hidden");
    Edr_Doc_setCellHook(d, nullptr);
    // Over each node's own item: blue for the shown ones, none for the hidden one (which had it
    // before the hook hid it).
    auto blues = [&](const TestScreen565 &s, Edr_Node *node) {
        int n = 0;
        for (DisplayItem *i : items(pageView(d)))
            if (Layout_itemKind(i) == ITEM_KIND_TEXT && i->node == node) {
                const Rect b = Layout_itemBounds(i);
                const int x0 = int(std::ceil(b.x0 * 96.0 / 65536)) + 1, x1 = int(b.x1 * 96.0 / 65536) - 1;
                for (int x = x0; x < x1; x++)
                    for (int y = rows[0].first + 2; y < rows[0].second - 2; y++)
                        n += blue(s.rgb(x, y));
            }
        return n;
    };
    EXPECT_GT(blues(some, ts[0]), 20);
    EXPECT_GT(blues(some, ts[2]), 20);
    EXPECT_EQ(blues(some, ts[1]), 0);
    EXPECT_GT(blues(all, ts[1]), 20);
}

TEST_F(SelectionTest, CaretBoxesAtOffsets)
{
    Edr_Doc *d = page(kParagraph);
    ASSERT_NE(d, nullptr);
    Edr_Node *text = texts(d).at(0);
    const auto rows = lineRows(d, text);
    ASSERT_EQ(rows.size(), 4u);
    struct Case {
        int32_t offset;
        int line;
        double chars; /* characters before the caret on its line */
    } cases[] = {{2, 0, 2}, {25, 2, 2}, {37, 3, 3}};
    for (const Case &c : cases) {
        ASSERT_EQ(Edr_Doc_select(d, text, c.offset, c.offset, EDR_SELECT_CARET), 0);
        RectListNode *boxes = nullptr;
        int view = -1;
        ASSERT_EQ(Edr_Doc_getCaretRectangle(d, &boxes, &view), 0) << c.offset;
        ASSERT_NE(boxes, nullptr);
        EXPECT_EQ(view, 0);
        int count = 0;
        for (RectListNode *n = boxes; n; n = n->next) {
            if (!n->used)
                continue;
            count++;
            EXPECT_EQ(n->x0, n->x1) << "zero width";
            EXPECT_NEAR(n->x0 / 65536.0, kLeft + c.chars * kAdvance, 1.0) << c.offset;
            EXPECT_NEAR(n->y0 / 65536.0, rows[(size_t)c.line].first, 1.0) << c.offset;
            EXPECT_NEAR(n->y1 / 65536.0, rows[(size_t)c.line].second, 1.0) << c.offset;
        }
        EXPECT_EQ(count, 1) << c.offset;
        RectList_destroy(&boxes);
    }
}

// Under text-transform the run shows a copy and the node keeps its own characters: a point over
// the k-th shown character hits the node's k-th character, and a selection reads the node's text.
TEST_F(SelectionTest, TransformedRunKeepsItsNodesCharactersAndOffsets)
{
    Edr_Doc *d = page("<p style='margin:0;text-transform:capitalize'>alpha beta gamma</p>");
    ASSERT_NE(d, nullptr);
    const auto ts = texts(d);
    ASSERT_EQ(ts.size(), 1u);
    Edr_Node *text = ts[0];
    EXPECT_EQ(std::u16string(text->u.text.chars, text->u.text.count), u"alpha beta gamma");
    DisplayItem *run = nullptr;
    for (DisplayItem *i : items(pageView(d)))
        if (Layout_itemKind(i) == ITEM_KIND_TEXT && i->node == text)
            run = i;
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(textOf(run), "Alpha Beta Gamma");
    // Selected first: the selection holds the node, as it does when a tap follows one.
    ASSERT_EQ(Edr_Doc_select(d, text, 7, 7, EDR_SELECT_WORD), 0);
    EXPECT_EQ(narrow(selected(d)), "beta ");
    const auto rows = lineRows(d, text);
    ASSERT_EQ(rows.size(), 1u);
    const int32_t y = (rows[0].first + rows[0].second) / 2 * 65536;
    for (int32_t k : {0, 5, 6, 11, 15}) {
        Edr_Node *hit = nullptr;
        int32_t index = -1;
        int after = -1;
        const int32_t x = int32_t((kLeft + (k + 0.25) * kAdvance) * 65536);
        ASSERT_EQ(LayoutView_nodeAtPoint(nullptr, d, 0, 0, x, y, &hit, &index, &after), 0) << k;
        ASSERT_EQ(hit, text) << k;
        Edr_Obj_release(d, hit);
        EXPECT_EQ(index, k);
        EXPECT_EQ(after, 0) << k;
    }
}

// The block around a node on a parsed page: inline elements (however deep) belong to the block
// they sit in, which the cascade decides from each element's real ancestors.
TEST_F(SelectionTest, BlockAncestorOnAParsedPageIsTheEnclosingBlock)
{
    Edr_Doc *d = page("<p>one <b>bold</b> <a href='#x'>link</a> <span>span <i><b>deep</b></i></span></p>"
                      "<table><tr><td>x <b>cell</b></td></tr></table>"
                      "<ul><li>item <em>stressed</em></li></ul>"
                      "<div>div <span>inside</span></div>");
    ASSERT_NE(d, nullptr);
    auto find = [&](const char16_t *word) -> Edr_Node * {
        for (Edr_Node *t : texts(d))
            if (std::u16string(t->u.text.chars, t->u.text.count) == word)
                return t;
        return nullptr;
    };
    auto up = [](Edr_Node *n, int levels) {
        while (n && levels-- > 0)
            n = Edr_Node_getParent(n);
        return n;
    };
    // from: the text node, or its parent group when 'element'; levels: from the text to the block.
    struct Case {
        const char16_t *word;
        bool element;
        int levels;
    } cases[] = {
        {u"one ", false, 1},  {u"bold", false, 2},  {u"bold", true, 2},   {u"link", false, 2},
        {u"deep", false, 4},  {u"deep", true, 4},   {u"cell", false, 2},  {u"stressed", false, 2},
        {u"inside", false, 2}, {u"item ", false, 1},
    };
    Edr_readLock(d);
    for (const Case &c : cases) {
        Edr_Node *text = find(c.word);
        ASSERT_NE(text, nullptr) << narrow(c.word);
        Edr_Node *expected = up(text, c.levels);
        ASSERT_NE(expected, nullptr) << narrow(c.word);
        Edr_Node *found = nullptr;
        EXPECT_EQ(Layout_findBlockAncestor(d, c.element ? Edr_Node_getParent(text) : text, &found), 0);
        EXPECT_EQ(found, expected) << narrow(c.word) << (c.element ? " (element)" : "");
    }
    Edr_readUnlock(d);
}

// Paragraph, sentence and style-run units asked on a word inside <b> or <a> cover the paragraph
// around it, not the inline element alone; the selection's block is that paragraph.
TEST_F(SelectionTest, UnitsOnAWordInsideAnInlineElementCoverItsParagraph)
{
    Edr_Doc *d = page("<p>First one here. Then <b>bold words</b> and <a href='#x'>a link</a> end.</p><p>Next.</p>");
    ASSERT_NE(d, nullptr);
    const auto ts = texts(d);
    ASSERT_EQ(ts.size(), 6u);
    Edr_Node *bold = ts[1], *link = ts[3];
    ASSERT_EQ(narrow(std::u16string(bold->u.text.chars, bold->u.text.count)), "bold words");
    ASSERT_EQ(narrow(std::u16string(link->u.text.chars, link->u.text.count)), "a link");
    Edr_Node *paragraph = Edr_Node_getParent(ts[0]);
    const std::string whole = "First one here. Then bold words and a link end.";
    struct Case {
        Edr_Node *node;
        int32_t offset;
        int unit;
        std::string want;
    } cases[] = {
        {bold, 2, EDR_SELECT_PARAGRAPH, whole},
        {link, 3, EDR_SELECT_PARAGRAPH, whole},
        {bold, 6, EDR_SELECT_SENTENCE, "Then bold words and a link end."},
        {link, 0, EDR_SELECT_SENTENCE, "Then bold words and a link end."},
        {bold, 1, EDR_SELECT_STYLE_RUN, whole},
        {bold, 6, EDR_SELECT_WORD, "words"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Edr_Doc_select(d, c.node, c.offset, c.offset, c.unit), 0) << c.unit;
        EXPECT_EQ(trimmed(selected(d)), c.want) << c.unit << " at " << c.offset;
        Edr_Node *block = nullptr;
        ASSERT_EQ(Edr_Doc_getSelectionBlock(d, &block), 0);
        EXPECT_EQ(block, paragraph) << c.unit;
        if (block)
            Edr_Obj_release(d, block);
    }
}

// A form control's text stays the control's own: a unit asked in a text area is the control's
// caret, not its paragraph's text, though the control lays out inline.
TEST_F(SelectionTest, TextInsideAnInlineControlStaysInTheControl)
{
    Edr_Doc *d = page("<p>Before <textarea>typed words</textarea> after.</p>");
    ASSERT_NE(d, nullptr);
    Edr_Node *typed = nullptr;
    for (Edr_Node *t : texts(d))
        if (std::u16string(t->u.text.chars, t->u.text.count) == u"typed words")
            typed = t;
    ASSERT_NE(typed, nullptr);
    Edr_Node *control = Edr_Node_getParent(typed);
    ASSERT_TRUE(Edr_Node_isWidgetGroup(control));
    ASSERT_EQ(Edr_Doc_select(d, typed, 2, 2, EDR_SELECT_PARAGRAPH), 0);
    EXPECT_EQ(narrow(selected(d)), "");
    Edr_Node *block = nullptr;
    ASSERT_EQ(Edr_Doc_getSelectionBlock(d, &block), 0);
    EXPECT_EQ(block, control);
    if (block)
        Edr_Obj_release(d, block);
}

} // namespace
