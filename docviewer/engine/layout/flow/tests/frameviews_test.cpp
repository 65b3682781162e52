// A page's frame views, chained in the order of the frame boxes that show them with the boxes'
// places, and the view notices a document's host is given.
#include "layout_fixture.h"

#include <array>

#include "dispman_hooks.h"
#include "edr_style.h"
#include "frameitem.h"
#include "layout.h"
#include "layout_props.h"
#include "pal_mem.h"
#include "viewnotice.h"

namespace {

// A frame box at (x, top) of w x h, linked to view.
DisplayItem *frameBox(LayoutView *view, int32_t x, int32_t top, int32_t w, int32_t h)
{
    auto *f = static_cast<FrameItem *>(Pal_Mem_calloc(1, sizeof(FrameItem)));
    f->head.ops = &Layout_frameOps;
    f->head.originX = x;
    f->head.originY = top;
    f->head.box = Rect{0, -h, w, 0};
    f->scale = 0x10000;
    f->view = view;
    return &f->head;
}

LayoutView *frameView(int tag)
{
    const Rect nowhere{tag, 0, tag, 0};
    LayoutView *v = nullptr;
    View_create(&v, nullptr, 0, 0, &nowhere);
    v->kind = LAYOUT_VIEW_FRAME;
    return v;
}

std::array<int32_t, 4> corners(const Rect &r) { return {r.x0, r.y0, r.x1, r.y1}; }

std::vector<LayoutView *> chain(LayoutView *page)
{
    std::vector<LayoutView *> r;
    for (LayoutView *v = page->next; v; v = v->next)
        r.push_back(v);
    return r;
}

} // namespace

// Frame views made in the order A, B, C (C shown by no box): boxes painted B (inside a clip)
// then A chain them B, A, then C; each shown view takes its box's place. One frame view is left
// where it is, its place still taken from its box; a frame view record is not reordered.
TEST(FrameViews, ChainedInTheOrderOfTheirBoxes)
{
    const Rect pageRect{0, -1000000, 500000, 0};
    LayoutView *page = nullptr;
    ASSERT_EQ(View_create(&page, nullptr, 0, 0, &pageRect), 0);
    LayoutView *a = frameView(1), *b = frameView(2), *c = frameView(3);
    View_append(page, a);
    View_append(page, b);
    View_append(page, c);
    const Rect clip{0, -1000000, 500000, 0};
    DisplayItem *clippedB = Layout_clipItem(frameBox(b, 100, -50, 300, 200), &clip);
    ASSERT_NE(clippedB, nullptr);
    clippedB->next = frameBox(a, 10, -400, 30, 40);
    page->items = clippedB;

    View_orderFrames(page);
    EXPECT_EQ(chain(page), (std::vector<LayoutView *>{b, a, c}));
    EXPECT_EQ(corners(b->header.rect), corners(Rect{100, -250, 400, -50}));
    EXPECT_EQ(corners(a->header.rect), corners(Rect{10, -440, 40, -400}));
    EXPECT_EQ(corners(c->header.rect), corners(Rect{3, 0, 3, 0})) << "no box: its record as it was";
    View_orderFrames(a); /* a frame view is no page */
    EXPECT_EQ(chain(page), (std::vector<LayoutView *>{b, a, c}));
    View_destroyChain(page);

    LayoutView *single = nullptr;
    ASSERT_EQ(View_create(&single, nullptr, 0, 0, &pageRect), 0);
    LayoutView *only = frameView(4);
    View_append(single, only);
    single->items = frameBox(only, 5, -6, 7, 8);
    View_orderFrames(single);
    EXPECT_EQ(chain(single), std::vector<LayoutView *>{only});
    EXPECT_EQ(corners(only->header.rect), corners(Rect{5, -14, 12, -6}));
    View_destroyChain(single);
}

// The two notices through the document's host hooks: a ready view asks the view hook for a
// background drawing of its area (the thumbnail only when announced); a changed area goes to the
// node hook with no node. A document without a view hook is told nothing.
class ViewNoticeTest : public LayoutTest {
protected:
    static void onView(void *user, intptr_t record, intptr_t)
    {
        auto *self = static_cast<ViewNoticeTest *>(user);
        auto *c = reinterpret_cast<Dispman_ViewChange *>(record);
        self->views.push_back(*c);
        c->result = 17;
    }
    static void onNode(void *user, intptr_t record, intptr_t)
    {
        auto *self = static_cast<ViewNoticeTest *>(user);
        auto *c = reinterpret_cast<Dispman_NodeChange *>(record);
        self->nodes.push_back(*c);
        c->result = 19;
    }
    std::vector<Dispman_ViewChange> views;
    std::vector<Dispman_NodeChange> nodes;
};

TEST_F(ViewNoticeTest, ReachTheHostsHooks)
{
    const View_Notice n{doc, 5, 6, Rect{1, 2, 3, 4}};
    EXPECT_EQ(Doc_postViewNotice(&n, 1, 1), 0) << "no host yet";
    EXPECT_EQ(Doc_postRectNotice(&n), 0);
    void *savedUser = doc->hostUser;
    Edr_HostCallback saved[3] = {doc->hostCallbacks[0], doc->hostCallbacks[1], doc->hostCallbacks[2]};
    doc->hostUser = this;
    doc->hostCallbacks[DISPMAN_HOOK_NODE_CHANGED] = onNode;
    EXPECT_EQ(Doc_postRectNotice(&n), 0) << "a host without the view hook";
    EXPECT_TRUE(nodes.empty());
    doc->hostCallbacks[DISPMAN_HOOK_VIEW_CHANGED] = onView;
    EXPECT_EQ(Doc_postViewNotice(&n, 1, 1), 17);
    EXPECT_EQ(Doc_postViewNotice(&n, 0, 0), 17);
    EXPECT_EQ(Doc_postRectNotice(&n), 19);
    doc->hostUser = savedUser;
    for (int i = 0; i < 3; i++)
        doc->hostCallbacks[i] = saved[i];

    ASSERT_EQ(views.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(views[i].word1, 3);
        EXPECT_EQ(views[i].mode, 0);
        EXPECT_EQ(views[i].what.doc, doc);
        EXPECT_EQ(views[i].what.view1, 5);
        EXPECT_EQ(views[i].what.view2, 6);
        EXPECT_EQ(corners(views[i].what.area), corners(Rect{1, 2, 3, 4}));
        EXPECT_EQ(views[i].extra, nullptr);
    }
    EXPECT_EQ(views[0].thumbnail, 1);
    EXPECT_EQ(views[0].word3, 1);
    EXPECT_EQ(views[1].thumbnail, 0);
    EXPECT_EQ(views[1].word3, 0);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].node, nullptr);
    EXPECT_EQ(nodes[0].what.doc, doc);
    EXPECT_EQ(corners(nodes[0].what.area), corners(Rect{1, 2, 3, 4}));
}

// A paged section lays its body out on one strip and hands each item to its page at the end: a
// frame box that lands on the second page is that page's, and so is its frame view, where the
// box stands on that page; the first page, showing no frame, keeps none.
class FramedPagesTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        Edr_Doc_setKind(doc, EDR_STATE_WORD); /* a reader's document: its sections are paged */
        ASSERT_EQ(Edr_Doc_create(ctx, &sub, &subRoot), 0);
    }
    void TearDown() override
    {
        if (frame)
            Edr_Obj_release(doc, frame);
        Edr_Obj_release(sub, subRoot);
        Engine_releaseDocument(sub);
        LayoutTest::TearDown();
    }
    struct Shown {
        std::vector<LayoutView *> views;
        std::vector<Rect> boxes;
    };
    Shown shown(LayoutView *page)
    {
        Shown s;
        for (LayoutView *v = page->next; v; v = v->next)
            if (v->kind == LAYOUT_VIEW_FRAME)
                s.views.push_back(v);
        for (DisplayItem *i = page->items; i; i = i->next) {
            DisplayItem *inner = i;
            Rect clip;
            while (DisplayItem *in = Layout_clippedInner(inner, &clip))
                inner = in;
            if (inner->ops == &Layout_frameOps)
                s.boxes.push_back(Layout_itemBounds(inner));
        }
        return s;
    }
    Edr_Doc *sub = nullptr;
    Edr_Node *subRoot = nullptr, *frame = nullptr;
};

TEST_F(FramedPagesTest, AFrameOnTheSecondPageIsThatPagesFrameView)
{
    sectionStyle("width: 400px; height: 300px; margin: 40px 20px");
    const std::string line = "font-family: monospace; font-size: 16px; line-height: 20px; margin: 0";
    for (int i = 0; i < 10; i++)
        text(group(section, 37, line), "line" + std::to_string(i));
    // 11 lines of 20 px fit a page: the line of the 100 px frame goes to the second page.
    Edr_Node *p = group(section, 37, line);
    text(p, "before ");
    // The frame's element, shown as an embedded object (as an iframe is).
    Edr_Node *el = nullptr;
    {
        Edr_Rule *rule = nullptr;
        ASSERT_EQ(Edr_Rule_create(&rule), 0);
        const std::u16string css = u("width: 120px; height: 100px");
        ASSERT_EQ(Css_parseDeclarations(css.c_str(), css.size(), rule), 0);
        Edr_StyleValue display;
        Edr_Style_clearHeader(&display);
        Edr_Style_initKeyword(&display, PROP_DISPLAY, KW_DISPLAY_OBJECT);
        ASSERT_EQ(Edr_Rule_appendProperty(rule, &display), 0);
        el = group(p, 60);
        ASSERT_EQ(Edr_Obj_setStyleProps(doc, el, rule), 0);
    }
    ASSERT_EQ(Edr_Obj_insertNewFrame(doc, el, EDR_POS_LAST_CHILD, &frame, sub, nullptr), 0);
    ASSERT_EQ(layout(), 0);
    ASSERT_NE(view(1), nullptr);
    const Shown first = shown(view(0)), second = shown(view(1));
    EXPECT_TRUE(first.boxes.empty());
    EXPECT_TRUE(first.views.empty()) << "the first page shows no frame";
    ASSERT_EQ(second.boxes.size(), 1u);
    ASSERT_EQ(second.views.size(), 1u);
    EXPECT_EQ(second.views[0]->frame, frame);
    EXPECT_EQ(second.views[0]->pageIndex, 1);
    EXPECT_EQ(corners(second.views[0]->header.rect), corners(second.boxes[0]));
}

// A table measures its cells before it places them, so a frame in a cell is placed more than
// once; the page still has one frame view, the one its box shows, however often it is laid out
// (a measuring pass once left an unshown view at the end of the chain).
TEST_F(FramedPagesTest, AFrameInATableCellHasOneViewOverPasses)
{
    Edr_Doc_setKind(doc, EDR_STATE_HTML); /* a web page: one page */
    sectionStyle("width: 400px");
    Edr_Node *table = group(section, 37, "display: table");
    Edr_Node *row = group(table, 37, "display: table-row");
    text(group(row, 37, "display: table-cell; font-family: monospace"), "left cell with words");
    Edr_Node *cell = group(row, 37, "display: table-cell");
    Edr_Node *el = nullptr;
    {
        Edr_Rule *rule = nullptr;
        ASSERT_EQ(Edr_Rule_create(&rule), 0);
        const std::u16string css = u("width: 120px; height: 100px");
        ASSERT_EQ(Css_parseDeclarations(css.c_str(), css.size(), rule), 0);
        Edr_StyleValue display;
        Edr_Style_clearHeader(&display);
        Edr_Style_initKeyword(&display, PROP_DISPLAY, KW_DISPLAY_OBJECT);
        ASSERT_EQ(Edr_Rule_appendProperty(rule, &display), 0);
        el = group(cell, 60);
        ASSERT_EQ(Edr_Obj_setStyleProps(doc, el, rule), 0);
    }
    ASSERT_EQ(Edr_Obj_insertNewFrame(doc, el, EDR_POS_LAST_CHILD, &frame, sub, nullptr), 0);
    for (int pass = 0; pass < 3; pass++) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(layout(), 0);
        ASSERT_NE(view(0), nullptr);
        EXPECT_EQ(view(1), nullptr);
        const Shown s = shown(view(0));
        ASSERT_EQ(s.boxes.size(), 1u);
        ASSERT_EQ(s.views.size(), 1u) << "one view for the one frame box";
        EXPECT_EQ(s.views[0]->frame, frame);
        EXPECT_EQ(corners(s.views[0]->header.rect), corners(s.boxes[0]));
    }
}
