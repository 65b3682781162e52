// Paged sections, built as the word-processing reader builds them: a section with a page size and
// margins whose style names headers and footers (the document's shared groups) for the first,
// odd and even pages; the body flows from page to page between the margins.
#include "layout_fixture.h"

#include <algorithm>
#include <map>

#include "edr_style.h"
#include "flow_path.h"
#include "layout_view.h"
#include "displaylist.h"
#include "screen565.h"
#include "table.h"

// The style layer's column lists (stylevalues.h, whose Gradient record is not the display's).
struct ColumnList;
int ColumnList_create(ColumnList **out, int count, uint32_t flags, uint32_t third);
void ColumnList_setColumn(ColumnList *list, int index, int32_t width, int32_t space);
void StyleValues_installPayloadOps(void);

namespace {

class PagesTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        Edr_Doc_setKind(doc, EDR_STATE_WORD); /* as the word-processing reader names its documents */
    }
    // Engine values of a rule, appended to node's style.
    void engineValues(Edr_Node *node, const std::vector<std::pair<int, int32_t>> &integers,
                      const std::vector<std::pair<int, int>> &keywords = {}, const std::string &css = "")
    {
        Edr_Rule *rule = nullptr;
        ASSERT_EQ(Edr_Rule_create(&rule), 0);
        if (!css.empty()) {
            std::u16string t = u(css);
            ASSERT_EQ(Css_parseDeclarations(t.c_str(), t.size(), rule), 0);
        }
        Edr_StyleValue v;
        for (auto [prop, value] : integers) {
            Edr_Style_clearHeader(&v);
            Edr_Style_initInteger(&v, prop, value);
            ASSERT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
        }
        for (auto [prop, kw] : keywords) {
            Edr_Style_clearHeader(&v);
            Edr_Style_initKeyword(&v, prop, (uint16_t)kw);
            ASSERT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
        }
        ASSERT_EQ(Edr_Obj_setStyleProps(doc, node, rule), 0);
    }
    // A section of css (its size and margins) naming the page parts in slots.
    void pagedSection(const std::string &css, const std::vector<std::pair<int, int32_t>> &slots)
    {
        // The CSS declarations and the engine's slots in one rule.
        {
            Edr_Rule *rule = nullptr;
            ASSERT_EQ(Edr_Rule_create(&rule), 0);
            std::u16string t = u(css);
            ASSERT_EQ(Css_parseDeclarations(t.c_str(), t.size(), rule), 0);
            Edr_StyleValue v;
            for (auto [prop, value] : slots) {
                Edr_Style_clearHeader(&v);
                Edr_Style_initInteger(&v, prop, value);
                ASSERT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
            }
            ASSERT_EQ(Edr_Obj_setStyleProps(doc, section, rule), 0);
        }
    }
    // Shared group key/variant holding one line of text (a block of css).
    Edr_Node *part(int32_t key, int variant, const std::string &words, const std::string &css = "margin: 0")
    {
        Edr_Node *g = nullptr;
        EXPECT_EQ(Edr_Doc_getSharedGroup(doc, key, variant, &g), 0);
        held.push_back(g);
        Edr_Node *p = group(g, 37, "font-family: monospace; font-size: 16px; line-height: 20px; " + css);
        text(p, words);
        return p;
    }
    Edr_Node *paragraph(const std::string &words, const std::string &css = "")
    {
        Edr_Node *p = group(section, 37, "font-family: monospace; font-size: 16px; line-height: 20px; margin: 0; " + css);
        text(p, words);
        return p;
    }
    // A fresh engine and document for the next case of a table.
    void restart()
    {
        TearDown();
        held.clear();
        SetUp();
    }
    int pageCount()
    {
        int n = 0;
        while (view(n))
            n++;
        return n;
    }
    struct Line {
        std::string text;
        double top, bottom; /* px from the page's top */
    };
    // The text items of page index, top to bottom.
    std::vector<Line> lines(int index)
    {
        std::vector<Line> r;
        for (DisplayItem *i : items(view(index)))
            if (Layout_itemKind(i) == ITEM_KIND_TEXT && textCount(i) > 0) {
                Rect b = Layout_itemBounds(i);
                std::string t = textOf(i);
                while (!t.empty() && t.back() == ' ')
                    t.pop_back();
                if (!t.empty())
                    r.push_back({t, -Layout_toPx(b.y1), -Layout_toPx(b.y0)});
            }
        std::stable_sort(r.begin(), r.end(), [](const Line &a, const Line &b) { return a.top < b.top; });
        return r;
    }
    // Whether the box items of node on page index come before every text item there (the
    // background under the text, not over it).
    bool boxUnderText(int index, Edr_Node *node)
    {
        bool box = false, text = false;
        for (DisplayItem *i : items(view(index))) {
            if (Layout_itemKind(i) == ITEM_KIND_BOX && i->node == node) {
                if (text)
                    return false;
                box = true;
            }
            text = text || Layout_itemKind(i) == ITEM_KIND_TEXT;
        }
        return box && text;
    }
    bool has(int index, const std::string &word)
    {
        for (const Line &l : lines(index))
            if (l.text.find(word) != std::string::npos)
                return true;
        return false;
    }
};

const char kPage[] = "width: 400px; height: 300px; margin: 40px 20px";

TEST_F(PagesTest, BodyFlowsFromPageToPageBetweenTheMargins)
{
    pagedSection(kPage, {});
    // 30 lines of 20 px: 11 fit between 40 px margins on a 300 px page (220 px).
    for (int i = 0; i < 30; i++)
        paragraph("line" + std::to_string(i));
    ASSERT_EQ(layout(), 0);
    ASSERT_EQ(pageCount(), 3);
    int next = 0;
    for (int p = 0; p < 3; p++) {
        LayoutView *v = view(p);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->pageIndex, p);
        EXPECT_NEAR(Layout_toPx(v->header.rect.y1 - v->header.rect.y0), 300, 0.01);
        std::vector<Line> ls = lines(p);
        ASSERT_FALSE(ls.empty());
        EXPECT_NEAR(ls.front().top, 40, 1) << "page " << p;
        for (const Line &l : ls) {
            EXPECT_EQ(l.text, "line" + std::to_string(next)) << "page " << p;
            next++;
            EXPECT_GE(l.top, 40 - 1);
            EXPECT_LE(l.bottom, 260 + 0.5) << l.text;
        }
        EXPECT_EQ(ls.size(), p < 2 ? 11u : 8u);
    }
    EXPECT_EQ(next, 30); /* every line once, in order */
}

// A word-processing section's page borders (its section style's borders, as the reader writes
// them) stand round the body on every page, in the margins just outside it: the text keeps the
// place the margins give it.
TEST_F(PagesTest, SectionBordersStandRoundEveryPagesBody)
{
    pagedSection(std::string(kPage) + "; border: 2px solid rgb(255, 0, 0); border-left: 4px double rgb(0, 0, 255)", {});
    for (int i = 0; i < 30; i++)
        paragraph("line" + std::to_string(i));
    ASSERT_EQ(layout(), 0);
    const int pages = pageCount();
    ASSERT_EQ(pages, 3) << "220 px of body hold 11 lines a page";
    int next = 0;
    for (int p = 0; p < pages; p++) {
        std::vector<const DisplayItem *> borders;
        for (DisplayItem *i : items(view(p)))
            if (Layout_itemKind(i) == ITEM_KIND_BOX && !i->node && Layout_boxItem(i)->side[BORDER_TOP].width > 0)
                borders.push_back(i);
        ASSERT_EQ(borders.size(), 1u) << "page " << p;
        const Rect b = Layout_itemBounds(borders[0]);
        EXPECT_NEAR(Layout_toPx(b.x0), 20 - 4, 0.01);
        EXPECT_NEAR(Layout_toPx(b.x1), 380 + 2, 0.01);
        EXPECT_NEAR(-Layout_toPx(b.y1), 40 - 2, 0.01);
        EXPECT_NEAR(-Layout_toPx(b.y0), 260 + 2, 0.01);
        const BoxItem *box = Layout_boxItem(const_cast<DisplayItem *>(borders[0]));
        EXPECT_EQ(box->background.data, 0u) << "a border, not a fill over the text";
        EXPECT_NEAR(Layout_toPx(box->side[BORDER_TOP].width), 2, 0.01);
        EXPECT_NEAR(Layout_toPx(box->side[BORDER_LEFT].width), 4, 0.01);
        EXPECT_EQ(box->side[BORDER_TOP].style, BORDER_SOLID);
        EXPECT_EQ(box->side[BORDER_LEFT].style, BORDER_DOUBLE);
        const uint8_t red[4] = {255, 0, 0, 255};
        EXPECT_EQ(box->side[BORDER_BOTTOM].colour, Layout_colourWord(red));
        // The text where it stands without borders: between the margins.
        std::vector<Line> ls = lines(p);
        ASSERT_FALSE(ls.empty());
        EXPECT_NEAR(ls.front().top, 40, 1) << "page " << p;
        for (const Line &l : ls) {
            EXPECT_EQ(l.text, "line" + std::to_string(next++));
            EXPECT_LE(l.bottom, 260 + 0.5) << l.text;
        }
        EXPECT_EQ(ls.size(), p < 2 ? 11u : 8u);
        for (DisplayItem *i : items(view(p)))
            if (Layout_itemKind(i) == ITEM_KIND_TEXT && textCount(i) > 0) {
                EXPECT_GE(Layout_toPx(Layout_itemBounds(i).x0), 20 - 0.01) << textOf(i);
            }
    }
    EXPECT_EQ(next, 30);
}

TEST_F(PagesTest, FirstOddAndEvenHeadersAndFooters)
{
    // 116-118 headers of the first, odd-index and other pages; 119-121 footers by the same rule.
    pagedSection(kPage, {{116, 1}, {117, 2}, {118, 3}, {119, 4}, {120, 5}, {121, 6}});
    part(1, 0, "HeadFirst");
    part(2, 0, "HeadOddIndex");
    part(3, 0, "HeadOther");
    part(4, 1, "FootFirst");
    part(5, 1, "FootOddIndex");
    part(6, 1, "FootOther");
    for (int i = 0; i < 50; i++)
        paragraph("body" + std::to_string(i));
    ASSERT_EQ(layout(), 0);
    ASSERT_EQ(pageCount(), 5);
    const char *heads[] = {"HeadFirst", "HeadOddIndex", "HeadOther", "HeadOddIndex", "HeadOther"};
    const char *feet[] = {"FootFirst", "FootOddIndex", "FootOther", "FootOddIndex", "FootOther"};
    for (int p = 0; p < 5; p++) {
        std::vector<Line> ls = lines(p);
        ASSERT_GE(ls.size(), 2u);
        EXPECT_EQ(ls.front().text, heads[p]) << "page " << p;
        EXPECT_NEAR(ls.front().top, 0, 1);
        EXPECT_EQ(ls.back().text, feet[p]) << "page " << p;
        EXPECT_NEAR(ls.back().bottom, 300, 1); /* at the page's bottom edge */
    }
}

TEST_F(PagesTest, WholePageDefinitionWinsOverHeaderSlots)
{
    // 113 names a whole definition for the first page: header, footer and background.
    pagedSection(kPage, {{113, 7}, {116, 1}, {117, 1}, {118, 1}});
    part(1, 0, "PlainHead");
    part(7, 0, "TitleHead");
    part(7, 1, "TitleFoot");
    part(7, 2, "Watermark", "margin: 0; margin-top: 140px");
    for (int i = 0; i < 15; i++)
        paragraph("b" + std::to_string(i));
    ASSERT_EQ(layout(), 0);
    ASSERT_EQ(pageCount(), 2);
    EXPECT_TRUE(has(0, "TitleHead"));
    EXPECT_TRUE(has(0, "TitleFoot"));
    EXPECT_TRUE(has(0, "Watermark"));
    EXPECT_FALSE(has(0, "PlainHead"));
    EXPECT_TRUE(has(1, "PlainHead"));
    EXPECT_FALSE(has(1, "TitleHead"));
    EXPECT_FALSE(has(1, "Watermark"));
    // The background element paints first, under the body.
    std::vector<DisplayItem *> all = items(view(0));
    int watermark = -1, body = -1;
    for (size_t k = 0; k < all.size(); k++) {
        if (Layout_itemKind(all[k]) != ITEM_KIND_TEXT)
            continue;
        std::string t = textOf(all[k]);
        if (t.find("Watermark") == 0 && watermark < 0)
            watermark = (int)k;
        if (t.find("b0") == 0 && body < 0)
            body = (int)k;
    }
    ASSERT_GE(watermark, 0);
    ASSERT_GE(body, 0);
    EXPECT_LT(watermark, body);
}

TEST_F(PagesTest, HeaderTallerThanTheMarginPushesTheBodyDown)
{
    const struct {
        const char *name;
        const char *css;
        double bodyTop;
    } cases[] = {
        {"header of 60 px under a 40 px margin", "width: 400px; height: 300px; margin: 40px 20px", 60},
        {"margin larger than the header", "width: 400px; height: 300px; margin: 90px 20px", 90},
        {"negative margin: exact, the header overlaps", "width: 400px; height: 300px; margin: -30px 20px", 30},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        pagedSection(c.css, {{116, 1}});
        part(1, 0, "Head", "margin: 0; margin-top: 40px");
        paragraph("Body");
        ASSERT_EQ(layout(), 0);
        std::map<std::string, double> top;
        for (const Line &l : lines(0))
            top[l.text] = l.top;
        ASSERT_EQ(top.size(), 2u);
        EXPECT_NEAR(top["Head"], 40, 1);
        EXPECT_NEAR(top["Body"], c.bodyTop, 1);
    }
}

TEST_F(PagesTest, FooterTallerThanThePageIsDropped)
{
    pagedSection(kPage, {{119, 1}});
    Edr_Node *g = nullptr;
    ASSERT_EQ(Edr_Doc_getSharedGroup(doc, 1, 1, &g), 0);
    held.push_back(g);
    text(group(g, 37, "font-family: monospace; font-size: 16px; line-height: 20px; margin: 0; height: 400px"), "Huge");
    paragraph("Body");
    ASSERT_EQ(layout(), 0);
    ASSERT_EQ(pageCount(), 1);
    EXPECT_FALSE(has(0, "Huge"));
    std::vector<Line> ls = lines(0);
    ASSERT_EQ(ls.size(), 1u);
    EXPECT_NEAR(ls[0].top, 40, 1); /* no footer: the bottom margin as given */
}

TEST_F(PagesTest, PageBreaksBeforeBlocksAndInsideLines)
{
    pagedSection(kPage, {});
    paragraph("one");
    Edr_Node *p = paragraph("two");
    // A break element inside a paragraph ends its line: what follows starts the next page.
    Edr_Node *brk = group(p, 37);
    engineValues(brk, {}, {{112, 179}});
    text(p, "after");
    Edr_Node *blockBreak = paragraph("three");
    engineValues(blockBreak, {}, {{112, 179}});
    // A break at a page's top makes no empty page.
    Edr_Node *again = paragraph("four");
    engineValues(again, {}, {{112, 179}});
    Edr_Node *first = paragraph("five", "margin-top: 30px");
    (void)first;
    ASSERT_EQ(layout(), 0);
    ASSERT_EQ(pageCount(), 4);
    EXPECT_TRUE(has(0, "one"));
    EXPECT_TRUE(has(0, "two"));
    EXPECT_TRUE(has(1, "after"));
    EXPECT_TRUE(has(2, "three"));
    EXPECT_TRUE(has(3, "four"));
    EXPECT_TRUE(has(3, "five"));
    EXPECT_NEAR(lines(1)[0].top, 40, 1);
    EXPECT_NEAR(lines(2)[0].top, 40, 1);
}

TEST_F(PagesTest, BlockBackgroundContinuesOnTheNextPage)
{
    pagedSection(kPage, {});
    Edr_Node *box = group(section, 37, "background-color: rgb(0, 0, 255); margin: 0; padding: 0");
    for (int i = 0; i < 15; i++)
        text(group(box, 37, "font-family: monospace; font-size: 16px; line-height: 20px; margin: 0"), "x" + std::to_string(i));
    ASSERT_EQ(layout(), 0);
    ASSERT_EQ(pageCount(), 2);
    double r0[4], r1[4];
    ASSERT_TRUE(blockRect(view(0), box, r0));
    ASSERT_TRUE(blockRect(view(1), box, r1));
    EXPECT_NEAR(r0[1], 40, 1);
    EXPECT_NEAR(r0[1] + r0[3], 260, 1); /* cut at the bottom margin */
    EXPECT_NEAR(r1[1], 40, 1);
    EXPECT_NEAR(r1[3], 4 * 20, 1); /* the four lines on the second page */
    EXPECT_TRUE(boxUnderText(0, box));
    EXPECT_TRUE(boxUnderText(1, box)) << "the background's piece is painted under the lines continuing there";
}

// A block shaded top to bottom (the engine's gradient value) whose lines run over a page break
// is shaded on both pages with the one ramp laid over the whole block as it stands on the strip
// of pages: the second page's piece goes on with the colours from where the first page cut them
// (past the margins between), it does not start the ramp again.
TEST_F(PagesTest, ShadedBlockContinuesItsRampOnTheNextPage)
{
    StyleValues_installPayloadOps();
    ASSERT_EQ(Render_createState(ctx), 0);
    pagedSection(kPage, {});
    const uint8_t from[4] = {250, 220, 20, 255}, to[4] = {20, 160, 60, 255};
    // A gradient record: kind, geometry from (0, 0) to (0, 1) in box units (y down), two stops.
    uint32_t words[13] = {1, 0, 0, 0, 0, 0, 0x10000, 0, 2, 0, 0, 0x10000, 0};
    memcpy(&words[10], from, 4);
    memcpy(&words[12], to, 4);
    // Its own lines, no block children (they would take the ramp over as their own).
    Edr_Node *box = group(section, 37);
    {
        Edr_Rule *rule = nullptr;
        ASSERT_EQ(Edr_Rule_create(&rule), 0);
        const std::u16string t = u("display: block; margin: 0; padding: 0; width: 150px; font-family: monospace; "
                                   "font-size: 16px; line-height: 20px");
        ASSERT_EQ(Css_parseDeclarations(t.c_str(), t.size(), rule), 0);
        Edr_StyleValue v;
        memset(&v, 0, sizeof v);
        v.property = PATH_PROP_GRADIENT;
        v.type = PATH_STYLE_GRADIENT;
        v.v1 = (intptr_t)words;
        ASSERT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
        ASSERT_EQ(Edr_Obj_setStyleProps(doc, box, rule), 0);
    }
    std::string lines15;
    for (int i = 0; i < 15; i++) /* one word a line: 11 lines on the first page, 4 on the second */
        lines15 += "wwwwwwwwwww ";
    text(box, lines15);
    ASSERT_EQ(layout(), 0);
    ASSERT_EQ(pageCount(), 2);
    double r[2][4];
    ASSERT_TRUE(blockRect(view(0), box, r[0]));
    ASSERT_TRUE(blockRect(view(1), box, r[1])) << "the block is shaded on the second page too";
    EXPECT_NEAR(r[0][1], 40, 1);
    EXPECT_NEAR(r[0][3], 220, 1);
    EXPECT_NEAR(r[1][1], 40, 1);
    EXPECT_NEAR(r[1][3], 80, 1);
    EXPECT_TRUE(boxUnderText(1, box)) << "the shaded piece is painted under the lines continuing there";
    // The colour at y px below the first page's top on the strip of 300 px pages: the block runs
    // from 40 on the first page to the second page's content bottom.
    const double total = 300 + r[1][1] + r[1][3] - 40;
    auto at = [&](double y, int k) { return from[k] + (y - 40) / total * (to[k] - from[k]); };
    for (int p = 0; p < 2; p++) {
        SCOPED_TRACE("page " + std::to_string(p));
        void *owner = nullptr;
        intptr_t id = 0;
        ASSERT_EQ(Edr_View_getKeysByIndex(&owner, &id, doc, p), 0);
        TestScreen565 s;
        const Matrix m{65536, 0, 0, 65536, 0, 0};
        ASSERT_EQ(LayoutView_render(nullptr, doc, (intptr_t)owner, id, &m, &s.bitmap, nullptr), 0);
        const double x = 20 + 140; /* right of the words */
        const double ys[2][2] = {{45, 255}, {45, 115}};
        for (double y : ys[p]) {
            const uint32_t got = s.rgb((int)x, (int)y);
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(double((got >> (16 - 8 * k)) & 0xFF), at(300 * p + y, k), 24)
                    << "channel " << k << " at y " << y << std::hex << " drawn " << got;
        }
    }
    Render_destroyState(ctx);
}

TEST_F(PagesTest, UnboundedSectionStaysOnePageAndBreaksDoNothing)
{
    sectionStyle("width: 400px; margin: 0");
    paragraph("one");
    Edr_Node *p = paragraph("two");
    engineValues(p, {}, {{112, 179}});
    ASSERT_EQ(layout(), 0);
    EXPECT_EQ(pageCount(), 1);
    EXPECT_TRUE(has(0, "one"));
    EXPECT_TRUE(has(0, "two"));
}

TEST_F(PagesTest, HostileSizesGiveBoundedPages)
{
    // A page whose margins leave no room: one line per page; a tiny page stops at the page cap.
    pagedSection("width: 400px; height: 30px; margin: 20px 0", {});
    for (int i = 0; i < 5; i++)
        paragraph("w" + std::to_string(i));
    ASSERT_EQ(layout(), 0);
    EXPECT_EQ(pageCount(), 5);
    restart();
    pagedSection("width: 400px; height: 0.01px; margin: 0", {});
    for (int i = 0; i < 200; i++)
        paragraph("z");
    ASSERT_EQ(layout(), 0);
    EXPECT_LE(pageCount(), 10000);
    EXPECT_GE(pageCount(), 200);
}

// The viewer shows each document inside its root document, on a 240-pixel screen (fit width):
// there a section with a page size (a word-processing letter's; plain text's, which keeps its
// line breaks but wraps) is still paged, its pages as wide as the screen, so every line wraps
// at the screen's edge and each page shows its header and footer.
TEST_F(PagesTest, ShownByTheRootDocumentOnANarrowScreenThePagesAreTheScreensWidth)
{
    struct Case {
        const char *name;
        bool preWrapped;
    } cases[] = {{"letter", false}, {"plain text", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        ASSERT_EQ(Layout_setViewSize(ctx, nullptr, 240, 320), 0);
        Edr_Doc *host = nullptr;
        Edr_Node *hostRoot = nullptr, *el = nullptr, *frame = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &host, &hostRoot), 0);
        Edr_Doc_setRoot(host, 1);
        EXPECT_EQ(Edr_Obj_insertNewGroup(host, hostRoot, EDR_POS_LAST_CHILD, 48, &el), 0);
        EXPECT_EQ(Edr_Obj_insertNewFrame(host, el, EDR_POS_LAST_CHILD, &frame, doc, nullptr), 0);
        // An 8.5-inch page, 400 px high, with its side margins a share of its width.
        pagedSection("width: 816px; height: 400px; margin: 40px 5%", {{116, 1}, {117, 1}, {118, 1}, {119, 2}, {120, 2}, {121, 2}});
        part(1, 0, "Head");
        part(2, 1, "Foot");
        for (int i = 0; i < 12; i++) {
            Edr_Node *p = paragraph("para" + std::to_string(i) + " has words enough for three lines of the screen");
            if (c.preWrapped)
                engineValues(p, {}, {{PROP_WHITE_SPACE, 207}});
        }
        ASSERT_EQ(layout(), 0);
        const int pages = pageCount();
        EXPECT_GE(pages, 3) << "12 paragraphs of 3 lines of 20 px on pages of 320 px";
        int next = 0;
        for (int p = 0; p < pages; p++) {
            SCOPED_TRACE(p);
            LayoutView *v = view(p);
            ASSERT_NE(v, nullptr);
            EXPECT_NEAR(Layout_toPx(v->header.rect.x1 - v->header.rect.x0), 240, 0.01);
            EXPECT_NEAR(Layout_toPx(v->header.rect.y1 - v->header.rect.y0), 400, 0.01);
            EXPECT_TRUE(has(p, "Head"));
            EXPECT_TRUE(has(p, "Foot"));
            for (DisplayItem *i : items(v))
                if (Layout_itemKind(i) == ITEM_KIND_TEXT && textCount(i) > 0) {
                    const Rect b = Layout_itemBounds(i);
                    std::string t = textOf(i);
                    while (!t.empty() && t.back() == ' ')
                        t.pop_back();
                    if (!t.empty()) {
                        EXPECT_LE(Layout_toPx(b.x1), 240.5) << t;
                    }
                    if (t.rfind("para" + std::to_string(next) + " ", 0) == 0)
                        next++;
                }
        }
        EXPECT_EQ(next, 12) << "every paragraph begins once, in order";
        if (frame)
            Edr_Obj_release(host, frame);
        if (el)
            Edr_Obj_release(host, el);
        Edr_Obj_release(host, hostRoot);
        Engine_releaseDocument(host);
    }
}

TEST_F(PagesTest, TallTableContinuesRowByRowOnTheNextPages)
{
    enum { TABLE = 104, TR = 112, TD = 106 };
    pagedSection(kPage, {});
    paragraph("before");
    Edr_Node *table = group(section, TABLE, "background-color: rgb(255, 255, 0); border-spacing: 0; margin: 0");
    std::vector<Edr_Node *> cells;
    const char kCell[] = "font-family: monospace; font-size: 16px; line-height: 20px; padding: 2px; "
                         "background-color: rgb(0, 0, 255)";
    for (int r = 0; r < 30; r++) {
        Edr_Node *row = group(table, TR);
        Edr_Node *a = group(row, TD, kCell);
        text(a, "row" + std::to_string(r));
        // Every fifth row holds two lines: rows are not all alike.
        text(group(row, TD, kCell), r % 5 == 4 ? "two lines" : "b");
        cells.push_back(a);
    }
    // A row taller than a page (15 lines of 20 px, the body holds 220 px) starts at a page's top and
    // its lines continue on the next page, as a block's would.
    Edr_Node *tall = group(group(table, TR), TD, kCell);
    for (int i = 0; i < 15; i++)
        text(group(tall, 37, "margin: 0"), "tall" + std::to_string(i));
    paragraph("after");
    ASSERT_EQ(layout(), 0);
    const int pages = pageCount();
    ASSERT_GE(pages, 4);
    // Every row on exactly one page, whole between the margins, in order; the table's box on every
    // page it covers.
    int next = 0, tallPage = -1;
    for (int p = 0; p < pages; p++) {
        LayoutView *v = view(p);
        for (DisplayItem *i : items(v)) {
            if (Layout_itemKind(i) != ITEM_KIND_BOX)
                continue;
            for (int r = 0; r < 30; r++)
                if (i->node == cells[(size_t)r]) {
                    Rect b = Layout_itemBounds(i);
                    EXPECT_EQ(r, next) << "rows in order";
                    next = r + 1;
                    EXPECT_GE(-Layout_toPx(b.y1), 40 - 0.5) << "row " << r << " page " << p;
                    EXPECT_LE(-Layout_toPx(b.y0), 260 + 0.5) << "row " << r << " page " << p;
                }
            if (i->node == tall && tallPage < 0)
                tallPage = p;
        }
        if (p < pages - 1) {
            EXPECT_TRUE(has(p, "row") || has(p, "tall")) << "page " << p;
        }
        double t[4];
        if (has(p, "row") || has(p, "tall")) {
            EXPECT_TRUE(blockRect(v, table, t)) << "table box on page " << p;
        }
    }
    EXPECT_EQ(next, 30);
    ASSERT_GE(tallPage, 1);
    std::vector<Line> ls = lines(tallPage);
    auto first = std::find_if(ls.begin(), ls.end(), [](const Line &l) { return l.text == "tall0"; });
    ASSERT_NE(first, ls.end());
    EXPECT_NEAR(first->top, 40 + 2, 1) << "the tall row starts at its page's top";
    int tallNext = 0;
    for (int p = tallPage; p < pages; p++)
        for (const Line &l : lines(p)) {
            EXPECT_GE(l.top, 40 - 0.5) << l.text << " page " << p;
            EXPECT_LE(l.bottom, 260 + 0.5) << l.text << " page " << p;
            if (l.text.rfind("tall", 0) == 0) {
                EXPECT_EQ(l.text, "tall" + std::to_string(tallNext++)) << "page " << p;
            }
        }
    EXPECT_EQ(tallNext, 15);
    EXPECT_TRUE(has(tallPage + 1, "tall14"));
    EXPECT_TRUE(has(pages - 1, "after"));
}

TEST_F(PagesTest, PageNumberFieldsShowTheirPage)
{
    enum { KW_DECIMAL_CODE = 55, KW_LOWER_ROMAN_CODE = 92 };
    // Footers with a number field; the number follows the page in the field's list style.
    pagedSection(kPage, {{119, 4}, {120, 4}, {121, 5}});
    Edr_Node *plain = part(4, 1, "");
    engineValues(group(plain, 37), {}, {{123, KW_DECIMAL_CODE}});
    text(held.back(), "#"); /* the field's own characters are not shown */
    Edr_Node *roman = part(5, 1, "");
    engineValues(group(roman, 37), {}, {{123, KW_LOWER_ROMAN_CODE}});
    text(held.back(), "#");
    for (int i = 0; i < 40; i++)
        paragraph("body" + std::to_string(i));
    ASSERT_EQ(layout(), 0);
    const int pages = pageCount();
    ASSERT_EQ(pages, 4);
    const char *expect[] = {"1", "2", "iii", "4"};
    for (int p = 0; p < pages; p++) {
        std::vector<Line> ls = lines(p);
        ASSERT_FALSE(ls.empty());
        EXPECT_EQ(ls.back().text, expect[p]) << "page " << p;
        EXPECT_NEAR(ls.back().bottom, 300, 1);
        EXPECT_FALSE(has(p, "#"));
    }
}

TEST_F(PagesTest, BodyPageNumberFieldIsNumberedForThePageItsLineMovesTo)
{
    enum { KW_DECIMAL_CODE = 55, KW_LOWER_ROMAN_CODE = 92, SPAN = 98 };
    pagedSection(kPage, {});
    // 11 lines fill the first page's body; the line with the fields starts below them, on the
    // first page, and only its height sends it to the second.
    for (int i = 0; i < 11; i++)
        paragraph("fill" + std::to_string(i));
    Edr_Node *p = paragraph("");
    text(p, "at ");
    Edr_Node *roman = group(p, SPAN);
    engineValues(roman, {}, {{123, KW_LOWER_ROMAN_CODE}}, "display: inline");
    text(roman, "#");
    text(p, " and ");
    Edr_Node *decimal = group(p, SPAN);
    engineValues(decimal, {}, {{123, KW_DECIMAL_CODE}}, "display: inline");
    text(decimal, "#");
    text(p, " end");
    ASSERT_EQ(layout(), 0);
    ASSERT_EQ(pageCount(), 2);
    EXPECT_FALSE(has(0, "at"));
    // The items of the moved line, left to right: the numbers of the second page, and each item
    // starting where the one before it ends (the roman number grew from "i" to "ii").
    std::vector<std::pair<std::string, Rect>> row;
    for (DisplayItem *i : items(view(1)))
        if (Layout_itemKind(i) == ITEM_KIND_TEXT && textCount(i) > 0)
            row.emplace_back(textOf(i), Layout_itemBounds(i));
    std::stable_sort(row.begin(), row.end(), [](const auto &a, const auto &b) { return a.second.x0 < b.second.x0; });
    std::string joined;
    for (auto &[t, b] : row)
        joined += t;
    EXPECT_EQ(joined, "at ii and 2 end");
    for (size_t k = 1; k < row.size(); k++) {
        EXPECT_NEAR(Layout_toPx(row[k].second.x0), Layout_toPx(row[k - 1].second.x1), 0.5) << row[k].first;
    }
    EXPECT_FALSE(has(1, "#"));
}

// A page-number field in a table cell shows the page its row lands on, in a table inside a cell
// too; what follows it on its line moves with its width.
TEST_F(PagesTest, PageNumberFieldsInTableCellsShowTheirRowsPage)
{
    enum { TABLE = 104, TR = 112, TD = 106, SPAN = 98, KW_UPPER_ROMAN_CODE = 152 };
    pagedSection(kPage, {});
    for (int i = 0; i < 8; i++)
        paragraph("fill" + std::to_string(i));
    const char kCell[] = "font-family: monospace; font-size: 16px; line-height: 20px; padding: 0";
    auto fieldLine = [&](Edr_Node *cell, const std::string &name) {
        Edr_Node *p = group(cell, 37, "margin: 0");
        text(p, name + " ");
        Edr_Node *field = group(p, SPAN);
        engineValues(field, {}, {{123, KW_UPPER_ROMAN_CODE}}, "display: inline");
        text(field, "#");
        text(p, " end");
    };
    Edr_Node *table = group(section, TABLE, "border-spacing: 0; margin: 0");
    for (int r = 0; r < 24; r++) {
        Edr_Node *row = group(table, TR);
        fieldLine(group(row, TD, kCell), "r" + std::to_string(r));
        if (r == 20) {
            // A table in the second cell of row 20; what stands in the inner table's next cell
            // keeps its place when the field widens.
            Edr_Node *inner = group(group(row, TD, kCell), TABLE, "border-spacing: 0; margin: 0");
            Edr_Node *innerRow = group(inner, TR);
            fieldLine(group(innerRow, TD, (std::string(kCell) + "; width: 150px").c_str()), "in");
            text(group(innerRow, TD, kCell), "next");
        }
    }
    ASSERT_EQ(layout(), 0);
    const int pages = pageCount();
    ASSERT_GE(pages, 3);
    static const char *const roman[] = {"I", "II", "III", "IV"};
    int rows = 0, inner = 0;
    for (int p = 0; p < pages && p < 4; p++) {
        // The text items of each line, left to right.
        std::map<LayoutUnit, std::vector<std::pair<std::string, Rect>>> byLine;
        for (DisplayItem *i : items(view(p)))
            if (Layout_itemKind(i) == ITEM_KIND_TEXT && textCount(i) > 0)
                byLine[i->originY].emplace_back(textOf(i), Layout_itemBounds(i));
        for (auto &[y, row] : byLine) {
            std::stable_sort(row.begin(), row.end(), [](const auto &a, const auto &b) { return a.second.x0 < b.second.x0; });
            if (row.front().first.rfind("fill", 0) == 0)
                continue;
            std::string joined;
            for (auto &[t, b] : row)
                joined += t;
            const std::string name = row.front().first.substr(0, row.front().first.find(' '));
            EXPECT_EQ(joined, name + " " + roman[p] + " end" + (name == "r20" ? "in " + std::string(roman[p]) + " endnext" : ""))
                << "page " << p;
            rows += name.rfind('r', 0) == 0;
            inner += name == "r20";
            // Each piece starts where the one before it ends (within its own cell: the inner
            // table's cell starts a cell of its own).
            for (size_t k = 1; k < row.size(); k++)
                if (row[k].first != "in " && row[k].first != "next") {
                    EXPECT_NEAR(Layout_toPx(row[k].second.x0), Layout_toPx(row[k - 1].second.x1), 0.5) << joined;
                }
            if (name == "r20" && row.size() == 7) {
                EXPECT_NEAR(Layout_toPx(row[6].second.x0) - Layout_toPx(row[3].second.x0), 150, 0.5) << joined;
            }
        }
    }
    EXPECT_EQ(rows, 24);
    EXPECT_EQ(inner, 1);
}

// A float on the right of a cell, beside the line of a page-number field that widens once the
// row has its page, stays at the cell's right edge; the line's own words still move.
TEST_F(PagesTest, FloatBesideACellsPageNumberFieldKeepsItsPlace)
{
    enum { TABLE = 104, TR = 112, TD = 106, SPAN = 98, KW_UPPER_ROMAN_CODE = 152 };
    pagedSection(kPage, {});
    // The row is laid out at the foot of the first page and moves to the second (its two lines
    // are taller than the one line left there), its field growing from "I" to "II".
    for (int i = 0; i < 10; i++)
        paragraph("fill" + std::to_string(i));
    const char kCell[] = "font-family: monospace; font-size: 16px; line-height: 20px; padding: 0; width: 300px";
    Edr_Node *table = group(section, TABLE, "border-spacing: 0; margin: 0");
    Edr_Node *cell = group(group(table, TR), TD, kCell);
    text(group(cell, 37, "margin: 0"), "lead");
    Edr_Node *side = group(cell, 37, "float: right; width: 60px; height: 40px; margin: 0; background-color: rgb(255, 0, 0)");
    text(side, "flt");
    Edr_Node *p = group(cell, 37, "margin: 0");
    text(p, "at ");
    Edr_Node *field = group(p, SPAN);
    engineValues(field, {}, {{123, KW_UPPER_ROMAN_CODE}}, "display: inline");
    text(field, "#");
    text(p, " end");
    ASSERT_EQ(layout(), 0);
    ASSERT_GE(pageCount(), 2);
    ASSERT_TRUE(has(1, "II"));
    double c[4], f[4];
    ASSERT_TRUE(blockRect(view(1), cell, c));
    ASSERT_TRUE(blockRect(view(1), side, f));
    EXPECT_NEAR(f[0] + f[2], c[0] + c[2], 0.5) << "the float at the cell's right edge";
    EXPECT_NEAR(f[2], 60, 0.5);
    std::vector<std::pair<std::string, Rect>> row;
    double flt = -1;
    for (DisplayItem *i : items(view(1)))
        if (Layout_itemKind(i) == ITEM_KIND_TEXT && textCount(i) > 0) {
            if (textOf(i) == "flt")
                flt = Layout_toPx(Layout_itemBounds(i).x0);
            else if (textOf(i).rfind("fill", 0) != 0 && textOf(i) != "lead")
                row.emplace_back(textOf(i), Layout_itemBounds(i));
        }
    EXPECT_NEAR(flt, f[0], 0.5) << "the float's text inside it";
    std::stable_sort(row.begin(), row.end(), [](const auto &a, const auto &b) { return a.second.x0 < b.second.x0; });
    std::string joined;
    for (auto &[t, b] : row)
        joined += t;
    EXPECT_EQ(joined, "at II end");
    for (size_t k = 1; k < row.size(); k++) {
        EXPECT_NEAR(Layout_toPx(row[k].second.x0), Layout_toPx(row[k - 1].second.x1), 0.5) << row[k].first;
    }
}

// A relatively positioned table or paragraph at the foot of the first page whose offset moves it
// onto the second: its page-number field shows the page it is drawn on.
TEST_F(PagesTest, PageNumberFieldsShowThePageTheirRelativeOffsetMovesThemTo)
{
    enum { TABLE = 104, TR = 112, TD = 106, SPAN = 98, KW_UPPER_ROMAN_CODE = 152 };
    struct Case {
        bool table;
        const char *offset;
        const char *shown;
        int page;
    } cases[] = {
        {true, "top: 100px", "II", 1}, {false, "top: 100px", "II", 1},
        {true, "top: 0", "I", 0},      {false, "bottom: 30px", "I", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.table ? "table " : "paragraph ") + c.offset);
        restart();
        pagedSection(kPage, {});
        for (int i = 0; i < 10; i++)
            paragraph("fill" + std::to_string(i));
        const std::string css = std::string("position: relative; margin: 0; ") + c.offset;
        const char kLine[] = "font-family: monospace; font-size: 16px; line-height: 20px; margin: 0; padding: 0";
        Edr_Node *p = nullptr;
        if (c.table) {
            Edr_Node *table = group(section, TABLE, "border-spacing: 0; " + css);
            p = group(group(group(table, TR), TD, kLine), 37, "margin: 0");
        } else {
            p = group(section, 37, std::string(kLine) + "; " + css);
        }
        text(p, "at ");
        Edr_Node *field = group(p, SPAN);
        engineValues(field, {}, {{123, KW_UPPER_ROMAN_CODE}}, "display: inline");
        text(field, "#");
        text(p, " end");
        paragraph("after");
        ASSERT_EQ(layout(), 0);
        ASSERT_GE(pageCount(), 2);
        std::vector<std::pair<std::string, Rect>> row;
        for (int page = 0; page < 2; page++)
            for (DisplayItem *i : items(view(page)))
                if (Layout_itemKind(i) == ITEM_KIND_TEXT && textCount(i) > 0 &&
                    (textOf(i).find_first_not_of("IV#") == std::string::npos || textOf(i) == "at " || textOf(i) == " end")) {
                    EXPECT_EQ(page, c.page) << textOf(i);
                    row.emplace_back(textOf(i), Layout_itemBounds(i));
                }
        std::stable_sort(row.begin(), row.end(), [](const auto &a, const auto &b) { return a.second.x0 < b.second.x0; });
        std::string joined;
        for (auto &[t, b] : row)
            joined += t;
        EXPECT_EQ(joined, std::string("at ") + c.shown + " end");
        for (size_t k = 1; k < row.size(); k++) {
            EXPECT_NEAR(Layout_toPx(row[k].second.x0), Layout_toPx(row[k - 1].second.x1), 0.5) << row[k].first;
        }
    }
}

TEST_F(PagesTest, RowSpanningCellContinuesOnTheNextPage)
{
    enum { TABLE = 104, TR = 112, TD = 106 };
    pagedSection(kPage, {});
    paragraph("before");
    Edr_Node *table = group(section, TABLE, "border-spacing: 0; margin: 0");
    const char kCell[] = "font-family: monospace; font-size: 16px; line-height: 20px; padding: 2px; "
                         "background-color: rgb(0, 0, 255)";
    // The first column's cell spans all 8 rows and holds 15 lines (304 px, more than a body's
    // 220 px); the rows' own cells hold one line each.
    Edr_Node *span = nullptr;
    for (int r = 0; r < 8; r++) {
        Edr_Node *row = group(table, TR);
        if (r == 0) {
            span = group(row, TD);
            engineValues(span, {{PROP_ENGINE_ROWSPAN, 8}}, {}, kCell);
            for (int i = 0; i < 15; i++)
                text(group(span, 37, "margin: 0"), "span" + std::to_string(i));
        }
        text(group(row, TD, kCell), "row" + std::to_string(r));
    }
    paragraph("after");
    ASSERT_EQ(layout(), 0);
    const int pages = pageCount();
    ASSERT_GE(pages, 2);
    // Every line of the spanning cell whole in a page's body, each once and in order; the cell's
    // box on both pages.
    int next = 0;
    for (int p = 0; p < pages; p++) {
        for (const Line &l : lines(p)) {
            EXPECT_GE(l.top, 40 - 0.5) << l.text << " page " << p;
            EXPECT_LE(l.bottom, 260 + 0.5) << l.text << " page " << p;
            if (l.text.rfind("span", 0) == 0) {
                EXPECT_EQ(l.text, "span" + std::to_string(next++)) << "page " << p;
            }
        }
    }
    EXPECT_EQ(next, 15);
    double t[4];
    EXPECT_TRUE(blockRect(view(0), span, t));
    EXPECT_TRUE(blockRect(view(1), span, t));
    // What follows the table comes below the spanning cell's last line.
    std::vector<Line> last = lines(pages - 1);
    double spanBottom = 0, after = 0;
    for (const Line &l : last) {
        if (l.text == "span14")
            spanBottom = l.bottom;
        if (l.text == "after")
            after = l.top;
    }
    EXPECT_TRUE(has(pages - 1, "span14"));
    EXPECT_GE(after, spanBottom);
}

// Lines stand where text-align puts them in a right-to-left block too: "left" at the content
// box's left edge (not to the left of it), "right" and the block's default at its right edge.
TEST_F(PagesTest, RightToLeftLinesAlignInsideTheirContentBox)
{
    sectionStyle("width: 400px; margin: 0; direction: rtl");
    enum Edge { LEFT, RIGHT, MIDDLE };
    struct Case {
        const char *align, *word;
        Edge edge;
    } cases[] = {{"left", "aaaa", LEFT}, {"right", "bbbb", RIGHT}, {"center", "cccc", MIDDLE}, {nullptr, "dddd", RIGHT}};
    // A content box from 20 to 380 px.
    Edr_Node *box = group(section, 37, "margin: 0 20px");
    for (const Case &c : cases)
        text(group(box, 37, std::string("font-family: monospace; font-size: 16px; margin: 0; ") +
                                (c.align ? std::string("text-align: ") + c.align : std::string())),
             c.word);
    ASSERT_EQ(layout(), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        bool found = false;
        for (DisplayItem *i : items(view(0)))
            if (Layout_itemKind(i) == ITEM_KIND_TEXT && textOf(i) == c.word) {
                found = true;
                const Rect b = Layout_itemBounds(i);
                const double x0 = Layout_toPx(b.x0), x1 = Layout_toPx(b.x1);
                EXPECT_NEAR(c.edge == LEFT ? x0 : c.edge == RIGHT ? x1 : (x0 + x1) / 2,
                            c.edge == LEFT ? 20 : c.edge == RIGHT ? 380 : 200, 1)
                    << x0 << " to " << x1;
            }
        EXPECT_TRUE(found);
    }
}

// Newspaper columns, as the word-processing reader gives a section: a column list of widths and
// the gaps after them (engine slot 94).
class ColumnsTest : public PagesTest {
protected:
    // The column list on node, with the declarations of css (a section's page size) in the same rule.
    void columns(Edr_Node *node, std::vector<std::pair<int, int>> widthsAndGapsPx, const std::string &css = "")
    {
        StyleValues_installPayloadOps();
        ColumnList *cols = nullptr;
        ASSERT_EQ(ColumnList_create(&cols, (int)widthsAndGapsPx.size(), 0, 0), 0);
        for (size_t i = 0; i < widthsAndGapsPx.size(); i++)
            ColumnList_setColumn(cols, (int)i, Layout_fromPx(widthsAndGapsPx[i].first), Layout_fromPx(widthsAndGapsPx[i].second));
        Edr_Rule *rule = nullptr;
        ASSERT_EQ(Edr_Rule_create(&rule), 0);
        std::u16string t = u(css);
        if (!css.empty()) {
            ASSERT_EQ(Css_parseDeclarations(t.c_str(), t.size(), rule), 0);
        }
        Edr_StyleValue v;
        Edr_Style_initColumnsProperty(&v, cols);
        int changed = 0;
        EXPECT_EQ(Edr_Rule_setProperty(rule, &v, &changed), 0); /* the rule keeps a copy */
        Edr_Style_destroyValue(&v);
        ASSERT_EQ(Edr_Obj_setStyleProps(doc, node, rule), 0);
    }
    struct Placed {
        int page;
        double x, top, right;
    };
    // Where each text line landed: page, left edge and top in px.
    std::map<std::string, Placed> placed()
    {
        std::map<std::string, Placed> r;
        for (int p = 0; view(p); p++)
            for (DisplayItem *i : items(view(p)))
                if (Layout_itemKind(i) == ITEM_KIND_TEXT && textCount(i) > 0) {
                    std::string t = textOf(i);
                    while (!t.empty() && t.back() == ' ')
                        t.pop_back();
                    Rect b = Layout_itemBounds(i);
                    if (!t.empty() && !r.count(t))
                        r[t] = Placed{p, Layout_toPx(b.x0), -Layout_toPx(b.y1), Layout_toPx(b.x1)};
                }
        return r;
    }
};

TEST_F(ColumnsTest, TextFillsEachColumnThenTheNextPage)
{
    // 360 px between the side margins, 220 px of body a page: two columns of 170 px, gap 20.
    columns(section, {{170, 20}, {170, 0}}, kPage);
    for (int i = 0; i < 40; i++)
        paragraph("c" + std::to_string(i));
    ASSERT_EQ(layout(), 0);
    ASSERT_EQ(pageCount(), 2);
    std::map<std::string, Placed> at = placed();
    ASSERT_EQ(at.size(), 40u);
    for (int i = 0; i < 40; i++) {
        const Placed &p = at["c" + std::to_string(i)];
        const int page = i / 22, column = (i % 22) / 11, row = i % 11;
        EXPECT_EQ(p.page, page) << i;
        EXPECT_NEAR(p.x, column == 0 ? 20 : 210, 0.5) << i;
        EXPECT_NEAR(p.top, 40 + 20 * row, 1) << i;
    }
}

TEST_F(ColumnsTest, ColumnsStartBelowWhatPrecedesThemAndWhatFollowsGoesBelowTheLongest)
{
    pagedSection(kPage, {});
    paragraph("intro");
    Edr_Node *set = group(section, 37, "margin: 0");
    columns(set, {{170, 20}, {170, 0}});
    for (int i = 0; i < 13; i++)
        text(group(set, 37, "font-family: monospace; font-size: 16px; line-height: 20px; margin: 0"), "s" + std::to_string(i));
    // A break inside the columns starts the next column.
    engineValues(group(set, 37), {}, {{112, 179}});
    text(group(set, 37, "font-family: monospace; font-size: 16px; line-height: 20px; margin: 0"), "broken");
    paragraph("outro");
    ASSERT_EQ(layout(), 0);
    std::map<std::string, Placed> at = placed();
    EXPECT_NEAR(at["intro"].top, 40, 1);
    // Ten lines fit below the intro (60 to 260): s0-s9 in the first column, s10-s12 in the second.
    EXPECT_NEAR(at["s0"].top, 60, 1);
    EXPECT_NEAR(at["s9"].top, 240, 1);
    EXPECT_NEAR(at["s10"].x, 210, 0.5);
    EXPECT_NEAR(at["s10"].top, 60, 1);
    // The break leaves the second column for the next page's first.
    EXPECT_EQ(at["broken"].page, 1);
    EXPECT_NEAR(at["broken"].x, 20, 0.5);
    EXPECT_NEAR(at["broken"].top, 40, 1);
    EXPECT_EQ(at["outro"].page, 1);
    EXPECT_NEAR(at["outro"].top, 60, 1);
    EXPECT_NEAR(at["outro"].x, 20, 0.5);
}

TEST_F(ColumnsTest, ColumnListsTheWidthHolds)
{
    // Three columns of 200 with gaps of 20 in 500 px: the third does not fit, two are used.
    columns(section, {{200, 20}, {200, 20}, {200, 0}}, "width: 540px; height: 300px; margin: 40px 20px");
    for (int i = 0; i < 30; i++)
        paragraph("t" + std::to_string(i));
    ASSERT_EQ(layout(), 0);
    std::map<std::string, Placed> at = placed();
    EXPECT_NEAR(at["t11"].x, 240, 0.5);
    EXPECT_EQ(at["t22"].page, 1);
    EXPECT_NEAR(at["t22"].x, 20, 0.5);
    // Right to left: the first column is the rightmost.
    restart();
    columns(section, {{170, 20}, {170, 0}}, std::string(kPage) + "; direction: rtl");
    for (int i = 0; i < 15; i++)
        paragraph(std::string("r") + (char)('a' + i)); /* all as wide */
    ASSERT_EQ(layout(), 0);
    at = placed();
    EXPECT_NEAR(at["rl"].x - at["ra"].x, -190, 0.5) << "the second column lies left of the first";
    EXPECT_NEAR(at["rb"].x, at["ra"].x, 0.5);
    EXPECT_NEAR(at["rl"].top, 40, 1);
    EXPECT_EQ(at["rl"].page, 0);
    // On the phone's screen (fit-width layout at 240 px) a column wider than the screen is cut to
    // it, and the second no longer fits: the text reads as one column down the page.
    restart();
    columns(section, {{300, 20}, {300, 0}}, "width: 700px; height: 300px; margin: 0");
    LayoutViewOptions fit{Layout_fromPx(240), Layout_fromPx(320)};
    Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_FIT_WIDTH, &fit);
    for (int i = 0; i < 20; i++)
        paragraph("f" + std::to_string(i) + " word word word word word");
    ASSERT_EQ(layout(), 0);
    at = placed();
    for (auto &[t, p] : at) {
        EXPECT_NEAR(p.x, 0, 0.5) << t;
        EXPECT_LE(p.right, 240 + 0.5) << t;
    }
    EXPECT_EQ(at.count("f0 word word word word"), 1u) << "lines wrap at the screen's width";
    // Without a page height there is one endless first column.
    restart();
    columns(section, {{100, 20}, {100, 0}}, "width: 400px; margin: 0");
    Edr_Node *p = paragraph("aaaa bbbb cccc dddd eeee");
    (void)p;
    ASSERT_EQ(layout(), 0);
    EXPECT_EQ(pageCount(), 1);
    at = placed();
    EXPECT_NEAR(at["aaaa bbbb"].x, 0, 0.5) << "lines wrap in the first column's 100 px";
    EXPECT_NEAR(at["cccc dddd"].top, 20, 1);
}

} // namespace
