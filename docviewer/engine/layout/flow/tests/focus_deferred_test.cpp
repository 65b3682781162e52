// The focus on a page laid out deferred (the second reflow mode), whose blocks are the leaves of
// the page's box tree and are laid out only when a walk first reaches them: the arrow keys move
// the focus through links standing in several blocks, in both movement modes; the highlight is
// drawn around the focused link where its block stands on the page, and stays there after a new
// pass; element bounds and anchor rectangles are those of the block's place, also for a block
// that no walk had reached yet. Pages are built through the document core as the Office readers
// build them (a section of blocks), the text measured by the fixture's fixed-pitch face.
#include "layout_fixture.h"
#include "deferred_tree.h"

#include <QImage>

#include "edr_focus.h"
#include "edr_url.h"
#include "focus_highlight.h"
#include "focus_items.h"
#include "focus_move.h"
#include "focus_order.h"
#include "layout_tree.h"
#include "layout_view.h"
#include "layoutservices.h"
#include "linktarget.h"
#include "displaylist.h"
#include "screen565.h"
#include "screenshot.h"

namespace {

const int kBlockPx = 200; /* each block's height */
const int kLinks = 6;

int px(LayoutUnit u) { return int(u * 96.0 / 65536 + (u < 0 ? -0.5 : 0.5)); }

class FocusDeferredTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        ASSERT_EQ(Render_createState(ctx), 0);
        Layout_installDisplayServices();
    }
    void TearDown() override
    {
        DisplayList_setLayoutServices(nullptr);
        ctx->optionFlags &= ~(uint32_t)FOCUS_OPTION_SPATIAL;
        Render_destroyState(ctx);
        LayoutTest::TearDown();
    }
    // kLinks blocks kBlockPx high, each holding one link ("link k", id "a<k>"; the odd ones after
    // some words), laid out deferred for a 240 x 320 screen: the pass lays out the first
    // screen's blocks only.
    void build()
    {
        sectionStyle("font-family: monospace; font-size: 16px");
        for (int k = 0; k < kLinks; k++) {
            Edr_Node *block = group(section, 88, "margin: 0; height: " + std::to_string(kBlockPx) + "px");
            if (k % 2)
                text(block, "words ");
            Edr_Node *a = group(block, 11);
            Url *url = Edr_Url_fromAscii(("http://example.org/p" + std::to_string(k) + ".html").c_str());
            ASSERT_EQ(Edr_Obj_setLink(doc, a, url), 0);
            Edr_Url_destroy(url);
            const std::u16string id = u("a" + std::to_string(k));
            ASSERT_EQ(Edr_Obj_setId(doc, a, id.c_str(), id.size()), 0);
            text(a, "link " + std::to_string(k));
            links.push_back(a);
        }
        opts = LayoutViewOptions{Layout_fromPx(240), Layout_fromPx(320)};
        Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_DEFERRED, &opts);
        ASSERT_EQ(layout(), 0);
        ASSERT_NE(tree(), nullptr) << "the page is laid out deferred";
        ASSERT_EQ(BoxTree_rootList(tree())->count, kLinks) << "a list entry per block";
        ASSERT_LT(laidOut(), 4) << "the last blocks wait for a walk";
    }
    BoxTree *tree() { return deferredTree(view()); }
    // Whether block k of the page's tree has been laid out.
    bool isLaidOut(int k) { return deferredBlockLaidOut(tree(), k); }
    int laidOut() { return deferredBlocksLaidOut(tree(), kLinks); }
    // The page-place union of the text items of element's children, read off the tree's leaves
    // here (each leaf's items moved down by the depth of its top).
    Rect textBox(Edr_Node *element)
    {
        Rect r = Rect_emptyBounds;
        forDeferredLeafItems(tree(), [&](DisplayItem *i, LayoutUnit y) {
            if (Layout_itemKind(i) == ITEM_KIND_TEXT && i->node && Edr_Node_getParent(i->node) == element) {
                Rect b = Layout_itemBounds(i);
                b.y0 -= y;
                b.y1 -= y;
                Rect_union(&r, &b);
            }
        });
        return r;
    }
    // Which link has the focus, -1 none.
    int focused()
    {
        Edr_Node *e = nullptr;
        EXPECT_EQ(Focus_get(doc, &e, nullptr, nullptr), 0);
        int at = -1;
        for (size_t k = 0; k < links.size(); k++)
            if (links[k] == e)
                at = (int)k;
        if (e)
            Edr_Obj_release(doc, e);
        return at;
    }
    std::vector<DisplayItem *> focusItems()
    {
        std::vector<DisplayItem *> r;
        LayoutView *v = view();
        for (DisplayItem *i = v ? v->focusItems : nullptr; i; i = i->next)
            r.push_back(i);
        return r;
    }
    // The page drawn with its top panY pixels above the screen's top.
    void draw(TestScreen565 &s, int panY, const char *name)
    {
        const Matrix m{0x10000, 0, 0, 0x10000, 0, -panY * 0x10000};
        ASSERT_EQ(LayoutView_render(nullptr, doc, 0, 0, &m, &s.bitmap, nullptr), 0);
        saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), TestScreen565::W, TestScreen565::H,
                              TestScreen565::W * 2, QImage::Format_RGB16),
                       name);
    }
    static bool lime(uint32_t c) { return (c >> 8 & 0xFF) > 200 && (c >> 16 & 0xFF) < 90 && (c & 0xFF) < 90; }
    static bool tinted(uint32_t c)
    {
        const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        return g > r + 30 && g > b + 30;
    }
    static int limeIn(const TestScreen565 &s, int x0, int y0, int x1, int y1)
    {
        int n = 0;
        for (int y = y0 < 0 ? 0 : y0; y < y1 && y < TestScreen565::H; y++)
            for (int x = x0 < 0 ? 0 : x0; x < x1 && x < TestScreen565::W; x++)
                n += lime(s.rgb(x, y));
        return n;
    }
    // The outline runs along the box's top edge just outside it and the inside is tinted; no
    // lime stands anywhere else on the screen.
    void expectHighlightAround(const TestScreen565 &s, const Rect &box, int panY)
    {
        const int left = px(box.x0), right = px(box.x1), top = px(-box.y1) - panY, bottom = px(-box.y0) - panY;
        ASSERT_GT(top, 4);
        ASSERT_LT(bottom, TestScreen565::H - 4);
        EXPECT_GT(limeIn(s, left, top - 3, right, top), (right - left) / 2) << "no outline above the link";
        EXPECT_GT(limeIn(s, left, bottom, right, bottom + 3), (right - left) / 2) << "no outline below the link";
        int tint = 0;
        for (int x = left + 1; x < right - 1; x++)
            for (int y = top + 1; y < bottom - 1; y++)
                tint += tinted(s.rgb(x, y));
        EXPECT_GT(tint, (right - left) * (bottom - top) / 3) << "the link's inside is not tinted";
        const int total = limeIn(s, 0, 0, TestScreen565::W, TestScreen565::H);
        EXPECT_EQ(limeIn(s, left - 5, top - 5, right + 5, bottom + 5), total) << "lime away from the link";
    }

    LayoutViewOptions opts{0, 0};
    std::vector<Edr_Node *> links;
};

TEST_F(FocusDeferredTest, BoundsAndAnchorsOfBlocksNotLaidOutYetStandWhereTheBlocksDo)
{
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_FALSE(isLaidOut(kLinks - 1));

    // The last link's block has not been laid out: asking for its bounds lays the page out and
    // finds it five blocks down.
    Rect last{};
    ASSERT_EQ(Focus_getElementBounds(doc, links[kLinks - 1], &last), 0);
    ASSERT_FALSE(Rect_isEmpty(&last)) << "found nothing in a block not laid out yet";
    EXPECT_EQ(laidOut(), kLinks);
    std::vector<Rect> boxes;
    for (int k = 0; k < kLinks; k++) {
        Rect b{};
        ASSERT_EQ(Focus_getElementBounds(doc, links[k], &b), 0);
        boxes.push_back(b);
        const Rect text = textBox(links[k]);
        EXPECT_EQ(b.x0, text.x0) << k;
        EXPECT_EQ(b.x1, text.x1) << k;
        EXPECT_EQ(b.y0, text.y0) << k;
        EXPECT_EQ(b.y1, text.y1) << k;
    }
    // Each block stands a block's height below the one before it; the odd ones' links after words.
    for (int k = 1; k < kLinks; k++) {
        EXPECT_EQ(px(-boxes[k].y1) - px(-boxes[k - 1].y1), kBlockPx) << k;
        if (k % 2)
            EXPECT_GT(px(boxes[k].x0), px(boxes[0].x0) + 50) << k;
        else
            EXPECT_EQ(boxes[k].x0, boxes[0].x0) << k;
    }
    EXPECT_EQ(last.y1, boxes[kLinks - 1].y1);
    EXPECT_LT(px(-boxes[0].y1), 30) << "the first link stands at the page's top";

    // Anchors: a named element's rectangle is its box on the page; the page's top is the whole
    // page, as tall as its blocks together.
    Rect r{};
    for (int k : {1, 4, 5}) {
        const std::u16string id = u("a" + std::to_string(k));
        ASSERT_EQ(Doc_getAnchorRect(doc, id.c_str(), &r), 0);
        EXPECT_EQ(r.y1, boxes[k].y1) << k;
        EXPECT_EQ(r.y0, boxes[k].y0) << k;
        EXPECT_EQ(r.x0, boxes[k].x0) << k;
    }
    ASSERT_EQ(Doc_getAnchorRect(doc, u"top", &r), 0);
    EXPECT_EQ(r.y1, 0);
    EXPECT_EQ(px(-r.y0), kLinks * kBlockPx);
}

// A fresh page whose anchor block no walk has reached: the anchor is found there at once, not at
// an earlier element.
TEST_F(FocusDeferredTest, AnAnchorInABlockNotLaidOutYetIsFoundInIt)
{
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_FALSE(isLaidOut(5));
    Rect r{};
    ASSERT_EQ(Doc_getAnchorRect(doc, u"a5", &r), 0);
    EXPECT_EQ(px(-r.y1), px(-textBox(links[5]).y1));
    EXPECT_GE(px(-r.y1), 5 * kBlockPx);
}

// The arrow keys in document order go through the links block by block and wrap round at the
// page's end; spatially they go down and up the page the same way and stop at its ends.
TEST_F(FocusDeferredTest, ArrowKeysMoveTheFocusThroughTheBlocksInOrder)
{
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_EQ(Focus_setByIndex(doc, 0), 0);
    ASSERT_EQ(focused(), 0);
    EXPECT_EQ(focusItems().size(), 2u) << "the first link is highlighted";
    for (int k = 1; k < kLinks; k++) {
        ASSERT_EQ(Focus_move(doc, FOCUS_NAV_DOWN | 1, 0), 0) << k;
        ASSERT_EQ(focused(), k) << "down from link " << k - 1;
        ASSERT_EQ(focusItems().size(), 2u) << k;
    }
    ASSERT_EQ(Focus_move(doc, FOCUS_NAV_DOWN | 1, 0), 0);
    EXPECT_EQ(focused(), 0) << "document order wraps round at the page's end";
    ASSERT_EQ(Focus_move(doc, FOCUS_NAV_UP | 1, 0), 0);
    EXPECT_EQ(focused(), kLinks - 1);

    ctx->optionFlags |= FOCUS_OPTION_SPATIAL;
    for (int k = kLinks - 2; k >= 0; k--) {
        ASSERT_EQ(Focus_move(doc, FOCUS_NAV_UP | 1, 0), 0) << k;
        ASSERT_EQ(focused(), k) << "up from link " << k + 1;
    }
    EXPECT_EQ(Focus_move(doc, FOCUS_NAV_UP | 1, 0), FOCUS_NOTHING_TO_MOVE_TO);
    EXPECT_EQ(focused(), 0);
    for (int k = 1; k < kLinks; k++) {
        ASSERT_EQ(Focus_move(doc, FOCUS_NAV_DOWN | 1, 0), 0) << k;
        ASSERT_EQ(focused(), k) << "down from link " << k - 1;
    }
    EXPECT_EQ(Focus_move(doc, FOCUS_NAV_DOWN | 1, 0), FOCUS_NOTHING_TO_MOVE_TO);
    EXPECT_EQ(focused(), kLinks - 1);
}

// Focusing a link in a block no walk has reached draws its highlight where the block stands, four
// blocks down the page (not at the block's own top, the page's top); a new pass keeps it there.
TEST_F(FocusDeferredTest, TheHighlightIsDrawnAroundTheLinkWhereItsBlockStands)
{
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_FALSE(isLaidOut(4));
    ASSERT_EQ(Focus_set(doc, links[4], nullptr, 0), 0);
    ASSERT_EQ(focused(), 4);
    ASSERT_EQ(focusItems().size(), 2u);
    const Rect box = textBox(links[4]);
    const int panY = 4 * kBlockPx - 100;
    TestScreen565 there, top;
    ASSERT_NO_FATAL_FAILURE(draw(there, panY, "layout_focus_deferred_link"));
    expectHighlightAround(there, box, panY);
    ASSERT_NO_FATAL_FAILURE(draw(top, 0, "layout_focus_deferred_top"));
    EXPECT_EQ(limeIn(top, 0, 0, TestScreen565::W, TestScreen565::H), 0) << "a highlight at the page's top";
    Rect bounds{};
    int viewIndex = -1;
    Edr_Doc *inner = nullptr;
    ASSERT_EQ(Focus_getRect(doc, &inner, &viewIndex, &bounds), 0);
    Edr_Doc_release(inner);
    EXPECT_EQ(viewIndex, 0);
    EXPECT_LE(bounds.y0, box.y0);
    EXPECT_GE(bounds.y1, box.y1);

    // A new pass makes a new tree; the focus is drawn again on the new one, in the same place.
    ASSERT_EQ(layout(), 0);
    ASSERT_EQ(focused(), 4);
    ASSERT_EQ(focusItems().size(), 2u);
    TestScreen565 again;
    ASSERT_NO_FATAL_FAILURE(draw(again, panY, "layout_focus_deferred_again"));
    expectHighlightAround(again, textBox(links[4]), panY);
}

} // namespace
