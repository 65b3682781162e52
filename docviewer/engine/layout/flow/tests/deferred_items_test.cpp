// The selection, restyling in place and marquees on a page laid out deferred (the second reflow
// mode): the page's own chain is empty and its blocks' items live in the leaves of its box tree,
// each block with its top at y = 0 of its own view. A selection spanning two lower blocks gives
// its text, its line and caret from those blocks and draws its highlight where they stand; a
// colour change of a lower block's text is written into its items and redrawn there without a
// pass; a marquee in a lower block is armed, moves, and asks for a redraw at its block's place.
// Pages are built through the document core as the Office readers build them, the text measured
// by the fixture's fixed-pitch face.
#include "layout_fixture.h"
#include "deferred_tree.h"

#include <QImage>

#include "config.h"
#include "edr_selection.h"
#include "edr_style.h"
#include "flow.h"
#include "font.h"
#include "layout_install.h"
#include "layout_view.h"
#include "layoutservices.h"
#include "displaylist.h"
#include "marquee.h"
#include "rectlist.h"
#include "screen565.h"
#include "screenshot.h"

void StyleValues_installPayloadOps(void);

namespace {

const int kBlockPx = 200; /* each block's height */
const int kBlocks = 6;

int px(LayoutUnit u) { return int(u * 96.0 / 65536 + (u < 0 ? -0.5 : 0.5)); }

class DeferredItemsTest : public LayoutTest {
protected:
    // The font engine with the build's font folder, so the selected text drawn again over the
    // highlight shows as ink.
    void beforeInit() override
    {
        ASSERT_EQ(Font_installEngineModule(ctx), 0);
        fontFolder = u"file://root" + u(LAYOUT_TEST_FONT_FOLDER) + u"/";
    }
    void SetUp() override
    {
        LayoutTest::SetUp();
        ASSERT_EQ(Render_createState(ctx), 0);
        Layout_setFontOps(nullptr);
        StyleValues_installPayloadOps();
        Layout_installDisplayServices();
        Layout_installCoreServices();
        // Opaque blue: the highlight is told from text and page at every pixel.
        Config_setIntA(ctx, ctx->pal.config, nullptr, "Drovan_SelectionFillColour", 0x0000FFFF, 0);
    }
    void TearDown() override
    {
        Edr_Doc_stopMarquees(doc);
        Marquee_cancelTimer(doc);
        Edr_Doc_clearSelection(doc);
        Layout_removeCoreServices();
        DisplayList_setLayoutServices(nullptr);
        Render_destroyState(ctx);
        LayoutTest::TearDown();
    }
    // kBlocks blocks kBlockPx high, block k holding the text "block k text"; block marqueeAt (if
    // any) holds a marquee 100 px wide scrolling "moving" to the left. Laid out deferred for a
    // 240 x 320 screen: the pass lays out the first screen's blocks only.
    void build(int marqueeAt = -1)
    {
        sectionStyle("font-family: 'DejaVu Sans Mono'; font-size: 16px; color: black");
        for (int k = 0; k < kBlocks; k++) {
            Edr_Node *block = group(section, 88, "margin: 0; height: " + std::to_string(kBlockPx) + "px");
            blocks.push_back(block);
            texts.push_back(text(block, "block " + std::to_string(k) + " text"));
            if (k == marqueeAt)
                marqueeNode = marquee(block, {MARQUEE_BY_SCROLL, MARQUEE_TO_LEFT, 2, 60, 0});
        }
        opts = LayoutViewOptions{Layout_fromPx(240), Layout_fromPx(320)};
        Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_DEFERRED, &opts);
        ASSERT_EQ(layout(), 0);
        ASSERT_NE(tree(), nullptr) << "the page is laid out deferred";
        ASSERT_EQ(view()->items, nullptr) << "the page keeps no items of its own";
        ASSERT_EQ(BoxTree_rootList(tree())->count, kBlocks);
        ASSERT_LT(laidOut(), 4) << "the last blocks wait for a walk";
    }
    Edr_Node *marquee(Edr_Node *parent, MarqueeSettings s)
    {
        Edr_Node *g = group(parent, 37);
        Edr_Rule *rule = nullptr;
        EXPECT_EQ(Edr_Rule_create(&rule), 0);
        Edr_StyleValue v;
        Edr_Style_clearHeader(&v);
        Edr_Style_initLength(&v, PROP_WIDTH, Layout_fromPx(100));
        EXPECT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
        Edr_Style_clearHeader(&v);
        Edr_Style_initMarqueeProperty(&v, &s);
        EXPECT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
        EXPECT_EQ(Edr_Obj_setStyleProps(doc, g, rule), 0);
        text(g, "moving");
        return g;
    }
    BoxTree *tree() { return deferredTree(view()); }
    bool isLaidOut(int k) { return deferredBlockLaidOut(tree(), k); }
    int laidOut() { return deferredBlocksLaidOut(tree(), kBlocks); }
    // fn(item, depth of its block's top) for every item of the tree's leaves (laying out the
    // blocks no walk has reached yet), as the test reads them: straight off the leaves.
    template <typename Fn> void forLeafItems(Fn fn) { forDeferredLeafItems(tree(), fn); }
    // The page-place bounds of node's text items.
    Rect textBox(Edr_Node *node)
    {
        Rect r = Rect_emptyBounds;
        forLeafItems([&](DisplayItem *i, LayoutUnit y) {
            if (Layout_itemKind(i) == ITEM_KIND_TEXT && i->node == node) {
                Rect b = Layout_itemBounds(i);
                b.y0 -= y;
                b.y1 -= y;
                Rect_union(&r, &b);
            }
        });
        return r;
    }
    std::u16string selected()
    {
        char16_t *t = nullptr;
        EXPECT_EQ(Edr_Doc_getSelectedText(doc, &t, nullptr), 0);
        std::u16string s = t ? t : u"";
        Pal_Mem_free(t);
        return s;
    }
    static std::string narrow(const std::u16string &s) { return std::string(s.begin(), s.end()); }
    // The page drawn with its top panY pixels above the screen's top: on a deferred page the
    // page's own chain is empty, so what shows is the selection's highlight and its text.
    void draw(TestScreen565 &s, int panY, const char *name)
    {
        const Matrix m{0x10000, 0, 0, 0x10000, 0, -panY * 0x10000};
        ASSERT_EQ(LayoutView_render(nullptr, doc, 0, 0, &m, &s.bitmap, nullptr), 0);
        saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), TestScreen565::W, TestScreen565::H,
                              TestScreen565::W * 2, QImage::Format_RGB16),
                       name);
    }
    static bool blue(uint32_t c) { return (c & 0xFF) > 200 && (c >> 16 & 0xFF) < 80 && (c >> 8 & 0xFF) < 80; }
    static bool ink(uint32_t c) { return ((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) < 150; }
    static int inkIn(const TestScreen565 &s, int x0, int y0, int x1, int y1)
    {
        int n = 0;
        for (int y = y0 < 0 ? 0 : y0; y < y1 && y < TestScreen565::H; y++)
            for (int x = x0 < 0 ? 0 : x0; x < x1 && x < TestScreen565::W; x++)
                n += ink(s.rgb(x, y));
        return n;
    }
    static int bluesIn(const TestScreen565 &s, int x0, int y0, int x1, int y1)
    {
        int n = 0;
        for (int y = y0 < 0 ? 0 : y0; y < y1 && y < TestScreen565::H; y++)
            for (int x = x0 < 0 ? 0 : x0; x < x1 && x < TestScreen565::W; x++)
                n += blue(s.rgb(x, y));
        return n;
    }

    LayoutViewOptions opts{0, 0};
    std::vector<Edr_Node *> blocks, texts;
    Edr_Node *marqueeNode = nullptr;
};

// The line unit and the caret read the lower blocks' line boxes (the old walk found no line and
// refused); a selection from block 3 into block 4 gives its text and is highlighted where the
// two blocks stand, four hundred pixels apart from nothing at the page's top.
TEST_F(DeferredItemsTest, ASelectionAcrossTwoLowerBlocksIsFoundAndDrawnWhereTheyStand)
{
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_FALSE(isLaidOut(4));

    ASSERT_EQ(Edr_Doc_select(doc, texts[4], 2, 2, EDR_SELECT_LINE), 0) << "no line found in a lower block";
    EXPECT_EQ(narrow(selected()), "block 4 text");

    // The caret after "block " in block 5: a zero-width box on its line, where the block stands.
    ASSERT_EQ(Edr_Doc_select(doc, texts[5], 6, 6, EDR_SELECT_CARET), 0);
    RectListNode *boxes = nullptr;
    int viewIndex = -1;
    ASSERT_EQ(Edr_Doc_getCaretRectangle(doc, &boxes, &viewIndex), 0);
    ASSERT_NE(boxes, nullptr);
    EXPECT_EQ(viewIndex, 0);
    const Rect line5 = textBox(texts[5]);
    int found = 0;
    for (RectListNode *n = boxes; n; n = n->next) {
        if (!n->used)
            continue;
        found++;
        EXPECT_EQ(n->x0, n->x1);
        const Rect want = Layout_viewArea(Rect{0, line5.y0, 0, line5.y1}, 0);
        EXPECT_EQ(n->y0, want.y0);
        EXPECT_EQ(n->y1, want.y1);
        EXPECT_GE(n->y0 / 65536, 5 * kBlockPx - 2);
    }
    EXPECT_EQ(found, 1);
    RectList_destroy(&boxes);

    // "text" of block 3 to "block" of block 4.
    ASSERT_EQ(Edr_Doc_select(doc, texts[3], 9, 9, EDR_SELECT_WORD), 0);
    ASSERT_EQ(Edr_Doc_select(doc, texts[4], 5, 5, EDR_SELECT_EXTEND_FORWARD), 0);
    const std::string text = narrow(selected());
    EXPECT_EQ(text.substr(0, 4), "text");
    EXPECT_EQ(text.substr(text.size() - 5), "block");
    EXPECT_EQ(text.find("3"), std::string::npos);

    const Rect b3 = textBox(texts[3]), b4 = textBox(texts[4]);
    const int panY = 3 * kBlockPx - 100;
    TestScreen565 there, top;
    ASSERT_NO_FATAL_FAILURE(draw(there, panY, "layout_deferred_selection"));
    // "text" is the last four of the twelve characters of block 3's line; "block" the first five
    // of block 4's.
    const int top3 = px(-b3.y1) - panY, bottom3 = px(-b3.y0) - panY;
    const int top4 = px(-b4.y1) - panY, bottom4 = px(-b4.y0) - panY;
    ASSERT_EQ(top4 - top3, kBlockPx);
    const double advance = (px(b3.x1) - px(b3.x0)) / 12.0;
    const int x0 = px(b3.x0);
    const int textArea = int(4 * advance - 2) * (bottom3 - top3 - 4);
    EXPECT_GT(bluesIn(there, int(x0 + 8 * advance + 1), top3 + 2, int(x0 + 12 * advance - 1), bottom3 - 2), textArea / 2)
        << "no highlight over block 3's \"text\"";
    EXPECT_EQ(bluesIn(there, x0, top3 + 2, int(x0 + 8 * advance - 1), bottom3 - 2), 0) << "\"block 3 \" highlighted";
    const int blockArea = int(5 * advance - 2) * (bottom4 - top4 - 4);
    EXPECT_GT(bluesIn(there, x0 + 1, top4 + 2, int(x0 + 5 * advance - 1), bottom4 - 2), blockArea / 2)
        << "no highlight over block 4's \"block\"";
    // The selected words are drawn again over the fill, on their lines; nothing else is drawn
    // (the page's own chain is empty).
    EXPECT_GT(inkIn(there, int(x0 + 8 * advance), top3, int(x0 + 12 * advance), bottom3), 20) << "\"text\" not drawn";
    EXPECT_GT(inkIn(there, x0, top4, int(x0 + 5 * advance), bottom4), 20) << "\"block\" not drawn";
    EXPECT_EQ(inkIn(there, 0, 0, TestScreen565::W, TestScreen565::H),
              inkIn(there, 0, top3, TestScreen565::W, bottom3) + inkIn(there, 0, top4, TestScreen565::W, bottom4))
        << "text drawn off its line";
    const int total = bluesIn(there, 0, 0, TestScreen565::W, TestScreen565::H);
    EXPECT_EQ(bluesIn(there, 0, top3 - 2, TestScreen565::W, bottom3 + 2) + bluesIn(there, 0, top4 - 2, TestScreen565::W, bottom4 + 2),
              total)
        << "highlight away from the two lines";
    ASSERT_NO_FATAL_FAILURE(draw(top, 0, "layout_deferred_selection_top"));
    EXPECT_EQ(bluesIn(top, 0, 0, TestScreen565::W, TestScreen565::H), 0) << "a highlight at the page's top";
}

// A colour change of block 5's text is written into the item its leaf already has and redrawn at
// the block's place, and hiding block 3 hides its items there: no block is laid out again and the
// page keeps its tree.
TEST_F(DeferredItemsTest, AColourChangeInALowerBlockIsMadeInPlace)
{
    ASSERT_NO_FATAL_FAILURE(build());
    DisplayItem *item5 = nullptr;
    forLeafItems([&](DisplayItem *i, LayoutUnit) {
        if (Layout_itemKind(i) == ITEM_KIND_TEXT && i->node == texts[5])
            item5 = i;
    });
    ASSERT_NE(item5, nullptr);
    BoxTree *before = tree();
    const int32_t runs = DeferredSection_of(before)->runs;
    HostHookRecorder hooks;
    hooks.install(doc);
    Edr_Rule *rule = nullptr;
    ASSERT_EQ(Edr_Rule_create(&rule), 0);
    const std::u16string css = u("margin: 0; height: 200px; color: #ff0000");
    ASSERT_EQ(Css_parseDeclarations(css.c_str(), css.size(), rule), 0);
    ASSERT_EQ(Edr_Obj_setStyleProps(doc, blocks[5], rule), 0);
    intptr_t req[4] = {3, PROP_COLOR, (intptr_t)blocks[5], 0};
    EXPECT_EQ(Layout_restyleInPlace(doc, req), 1) << "the lower block's text took no colour";
    HostHookRecorder::uninstall(doc);

    const uint8_t red[4] = {255, 0, 0, 255};
    int texts5 = 0, others = 0;
    forLeafItems([&](DisplayItem *i, LayoutUnit) {
        if (Layout_itemKind(i) != ITEM_KIND_TEXT)
            return;
        const bool isRed = Layout_textItem(i)->text.colour == Layout_colourWord(red);
        if (i->node == texts[5])
            texts5 += isRed;
        else
            others += isRed;
    });
    EXPECT_EQ(texts5, 1);
    EXPECT_EQ(others, 0);
    EXPECT_EQ(Layout_textItem(item5)->text.colour, Layout_colourWord(red)) << "another item took the colour";
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(DeferredSection_of(before)->runs, runs) << "a block was laid out again";
    ASSERT_EQ(hooks.areas.size(), 1u);
    const Rect want = Layout_viewArea(textBox(texts[5]), 0);
    EXPECT_EQ(hooks.areas[0].area.x0, want.x0);
    EXPECT_EQ(hooks.areas[0].area.y0, want.y0);
    EXPECT_EQ(hooks.areas[0].area.x1, want.x1);
    EXPECT_EQ(hooks.areas[0].area.y1, want.y1);
    EXPECT_GE(hooks.areas[0].area.y0 / 65536, 5 * kBlockPx - 2) << "redrawn away from the block";

    // Hiding block 3 hides its box and its text where they are, and nothing of the other blocks.
    HostHookRecorder hidden;
    hidden.install(doc);
    Edr_Rule *hide = nullptr;
    ASSERT_EQ(Edr_Rule_create(&hide), 0);
    const std::u16string hideCss = u("margin: 0; height: 200px; visibility: hidden");
    ASSERT_EQ(Css_parseDeclarations(hideCss.c_str(), hideCss.size(), hide), 0);
    ASSERT_EQ(Edr_Obj_setStyleProps(doc, blocks[3], hide), 0);
    intptr_t vis[4] = {3, PROP_VISIBILITY, (intptr_t)blocks[3], 0};
    EXPECT_EQ(Layout_restyleInPlace(doc, vis), 1);
    HostHookRecorder::uninstall(doc);
    int hiddenOwn = 0, hiddenOther = 0;
    forLeafItems([&](DisplayItem *i, LayoutUnit) {
        if (i->flags & ITEM_FLAG_HIDDEN)
            (i->node == blocks[3] || i->node == texts[3] ? hiddenOwn : hiddenOther)++;
    });
    EXPECT_EQ(hiddenOwn, (int)hidden.areas.size());
    EXPECT_GE(hiddenOwn, 1);
    EXPECT_EQ(hiddenOther, 0);
    for (const Dispman_ViewArea &a : hidden.areas) {
        EXPECT_GE(a.area.y0 / 65536, 3 * kBlockPx - 2);
        EXPECT_LE(a.area.y1 / 65536, 4 * kBlockPx + 2);
    }
    EXPECT_EQ(DeferredSection_of(before)->runs, runs) << "a block was laid out again";
}

// A marquee in block 4, which the pass did not lay out: restarting after the pass arms the timer,
// a due tick moves its content and asks for a redraw where block 4 stands.
TEST_F(DeferredItemsTest, AMarqueeInALowerBlockMoves)
{
    ASSERT_NO_FATAL_FAILURE(build(4));
    ASSERT_FALSE(isLaidOut(4));
    ASSERT_EQ(Marquee_restart(doc), 0);
    EXPECT_NE(Edr_Doc_lockMarquees(doc)->timer, 0) << "no timer for a marquee in a lower block";
    Edr_Doc_unlockMarquees(doc);
    Marquee_cancelTimer(doc);

    auto content = [&]() {
        LayoutUnit x = INT32_MIN;
        int n = 0;
        forLeafItems([&](DisplayItem *i, LayoutUnit) {
            if (i->ops == &Layout_marqueeOps) {
                n++;
                x = reinterpret_cast<MarqueeItem *>(i)->content->originX;
            }
        });
        EXPECT_EQ(n, 1);
        return x;
    };
    const Rect box = textBox(texts[4]);
    for (int t = 0; t < 5; t++) {
        const LayoutUnit before = content();
        RectList list = nullptr;
        ASSERT_EQ(RectList_create(&list), 0);
        ASSERT_EQ(Marquee_step(doc, list), 0);
        int redraws = 0;
        for (RectListNode *n = list; n; n = n->next) {
            if (!n->used)
                continue;
            redraws++;
            // Block 4's box, below its text line.
            EXPECT_LE(px(-n->y1), px(-box.y0) + 2) << t;
            EXPECT_GT(px(-n->y1), 4 * kBlockPx) << t;
            EXPECT_LT(px(-n->y0), 5 * kBlockPx) << t;
        }
        RectList_destroy(&list);
        // A delay of 60: due on ticks 1, 3 and 4 (42, 126 and 168 ms), not on ticks 0 and 2.
        if (t == 0 || t == 2) {
            EXPECT_EQ(redraws, 0);
            EXPECT_EQ(content(), before);
        } else {
            EXPECT_EQ(redraws, 1) << t;
            EXPECT_EQ(before - content(), Layout_fromPx(2)) << t;
        }
    }
}

// A deferred page arms the timer while blocks not laid out may hold marquees; once they are laid
// out and hold none, a new restart arms nothing.
TEST_F(DeferredItemsTest, APageWithoutMarqueesStopsArmingOnceItsBlocksAreLaidOut)
{
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_EQ(Marquee_restart(doc), 0);
    Marquee_cancelTimer(doc);
    textBox(texts[kBlocks - 1]); /* lays out every block */
    ASSERT_EQ(laidOut(), kBlocks);
    ASSERT_EQ(Marquee_restart(doc), 0);
    EXPECT_EQ(Edr_Doc_lockMarquees(doc)->timer, 0);
    Edr_Doc_unlockMarquees(doc);
}

} // namespace
