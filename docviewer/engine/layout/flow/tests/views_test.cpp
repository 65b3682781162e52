// Views: deferred layout of a long page, and a pass stopped half-way.
#include "layout_fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "edr_style.h"
#include "frameitem.h"
#include "layout_props.h"
#include "layout_tree.h"
#include "layout_view.h"
#include "pal_thread.h"

namespace {

class ViewsTest : public LayoutTest {
protected:
    void paragraphs(int count)
    {
        sectionStyle("font-family: monospace; font-size: 16px");
        for (int i = 0; i < count; i++) {
            Edr_Node *p = group(section, 88, "margin: 0");
            text(p, "paragraph " + std::to_string(i) + " with a few words in it");
        }
    }
};

// The deferred page's tree: its blocks, each block's leaf and the leaf's laid-out height.
BoxTreeEntry *blockList(BoxTree *t, int32_t i)
{
    BoxTreeEntry *root = BoxTree_rootList(t);
    return root && i < root->count ? root->children[i] : nullptr;
}

int32_t blockIndex(BoxTree *t, const BoxTreeEntry *list)
{
    BoxTreeEntry *root = BoxTree_rootList(t);
    for (int32_t i = 0; root && i < root->count; i++)
        if (root->children[i] == list)
            return i;
    return -1;
}

DeferredLeaf *leafOf(const BoxTreeEntry *list)
{
    return list && list->count > 0 && list->children[0] ? (DeferredLeaf *)list->children[0]->payload : nullptr;
}

LayoutUnit leafHeight(const BoxTreeEntry *list)
{
    Rect b{0, 0, 0, 0};
    if (DeferredLeaf *leaf = leafOf(list))
        DeferredLeaf_getBounds(leaf, &b);
    return Rect_isEmpty(&b) ? 0 : Layout_neg(b.y0);
}

int32_t runs(BoxTree *t) { return DeferredSection_of(t)->runs; }

// Scrolls as the display does: asks how far it may go, then goes.
int scrollAllowed(BoxTree *t, LayoutUnit *d)
{
    const int cut = BoxTree_scrollBy(t, d);
    if (cut > 1)
        return cut;
    const int rc = BoxTree_scroll(t, *d);
    return rc ? rc : cut;
}

TEST_F(ViewsTest, LongPageGivesItsFirstScreenBeforeTheRest)
{
    paragraphs(2000);
    LayoutViewOptions opts{Layout_fromPx(240), Layout_fromPx(320)};
    Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_DEFERRED, &opts);
    ASSERT_EQ(layout(), 0);
    LayoutView *v = view();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->tree, nullptr);
    BoxTree *t = v->tree;
    ASSERT_NE(DeferredSection_of(t), nullptr);
    EXPECT_EQ(BoxTree_rootList(t)->count, 2000) << "one list entry per block";
    int32_t first = runs(t);
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 40); /* one screen of 320px, not 2000 paragraphs */
    EXPECT_FALSE(blockList(t, 1999)->builtOnce);
    // Scrolling lays out what comes into view, and only that.
    LayoutUnit d = Layout_fromPx(3200);
    EXPECT_EQ(scrollAllowed(t, &d), 0);
    int32_t later = runs(t);
    EXPECT_GT(later, first);
    EXPECT_LT(later, 400);
    ScrollAnchor a = BoxTree_getAnchor(t);
    EXPECT_EQ(a.kind, 1);
    EXPECT_GT(blockIndex(t, a.list), 0);
    // Past the end: the distance is cut and everything has been built.
    LayoutUnit far = LAYOUT_UNBOUNDED_MAX / 2;
    EXPECT_EQ(scrollAllowed(t, &far), 1);
    EXPECT_EQ(runs(t), 2000);
    EXPECT_LT(far, LAYOUT_UNBOUNDED_MAX / 2);
    // And back to the top.
    LayoutUnit back = -LAYOUT_UNBOUNDED_MAX / 2;
    EXPECT_EQ(scrollAllowed(t, &back), 1);
    a = BoxTree_getAnchor(t);
    EXPECT_EQ(a.kind, 0);
    EXPECT_EQ(a.offset, -BOXTREE_MARGIN);
    EXPECT_EQ(runs(t), 2000) << "nothing laid out twice";
}

// The scroll extents and the more-content flags follow the anchor; a narrower view lays the
// blocks out again as the view reaches them and keeps the anchor at the same share of its leaf.
TEST_F(ViewsTest, ExtentsFlagsAndResizingFollowTheAnchor)
{
    paragraphs(300);
    LayoutViewOptions opts{Layout_fromPx(240), Layout_fromPx(320)};
    Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_DEFERRED, &opts);
    ASSERT_EQ(layout(), 0);
    BoxTree *t = view() ? view()->tree : nullptr;
    ASSERT_NE(t, nullptr);
    LayoutUnit range = -1, position = -1;
    int32_t before = -1, after = -1;
    ASSERT_EQ(BoxTree_getExtents(t, &range, &position), 0);
    EXPECT_EQ(position, 0) << "the top of the document";
    // What is laid out: the built blocks, with a margin above and below, less the view.
    int64_t built = 0;
    for (int32_t i = 0; i < 300; i++)
        built += blockList(t, i)->builtOnce ? leafHeight(blockList(t, i)) : 0;
    EXPECT_EQ(range, built + 2 * BOXTREE_MARGIN - Layout_fromPx(320));
    BoxTree_getMoreFlags(t, &before, &after);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(BoxTree_anchorLead(t), 0);
    // Down by 1000 px: the position grows by exactly that.
    LayoutUnit d = Layout_fromPx(1000);
    ASSERT_EQ(scrollAllowed(t, &d), 0);
    ASSERT_EQ(BoxTree_getExtents(t, &range, &position), 0);
    EXPECT_EQ(position, Layout_fromPx(1000));
    BoxTree_getMoreFlags(t, &before, &after);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    // Half the width: lines wrap twice as often, the blocks grow, the anchor keeps its share.
    const ScrollAnchor a = BoxTree_getAnchor(t);
    ASSERT_EQ(a.kind, 1);
    const LayoutUnit oldHeight = leafHeight(a.list);
    const double share = (double)a.offset / oldHeight;
    const int32_t runsBefore = runs(t);
    BoxTree_setViewSize(t, Layout_fromPx(120), Layout_fromPx(320));
    const ScrollAnchor b = BoxTree_getAnchor(t);
    EXPECT_EQ(b.list, a.list);
    EXPECT_TRUE(b.list->current);
    EXPECT_GT(leafHeight(b.list), oldHeight);
    EXPECT_NEAR((double)b.offset / leafHeight(b.list), share, 0.01);
    // The display's walk over what the view shows lays that out again, and only that.
    EXPECT_EQ(BoxTree_find(t, nullptr, nullptr), 0);
    EXPECT_LT(runs(t) - runsBefore, 40) << "only what the view shows is laid out again";
    // A little up, into the block above: it is laid out again as the view reaches it, and the
    // view moves by just that (not up to the document's top past blocks not laid out again).
    const int32_t at = blockIndex(t, b.list);
    ASSERT_GT(at, 0);
    LayoutUnit up = Layout_neg(Layout_add(b.offset, Layout_fromPx(5)));
    const LayoutUnit asked = up;
    EXPECT_EQ(scrollAllowed(t, &up), 0);
    EXPECT_EQ(up, asked);
    const ScrollAnchor c = BoxTree_getAnchor(t);
    EXPECT_EQ(c.list, blockList(t, at - 1));
    EXPECT_TRUE(c.list->current);
    EXPECT_EQ(c.offset, Layout_sub(leafHeight(c.list), Layout_fromPx(5)));
    // All the way down: nothing more after, the position at the range's end.
    LayoutUnit far = LAYOUT_UNBOUNDED_MAX / 2;
    EXPECT_EQ(scrollAllowed(t, &far), 1);
    ASSERT_EQ(BoxTree_getExtents(t, &range, &position), 0);
    EXPECT_NEAR(Layout_toPx(position), Layout_toPx(range), 1);
    BoxTree_getMoreFlags(t, &before, &after);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 0);
}

// A new pass over a scrolled page (a picture arrived, text was added) keeps the view where it
// was: the new tree's anchor is on the same block at the same offset, and only what the view
// shows there is laid out; scrolled to the end, the new tree stays at the end.
TEST_F(ViewsTest, NewPassKeepsTheScrolledPosition)
{
    paragraphs(300);
    LayoutViewOptions opts{Layout_fromPx(240), Layout_fromPx(320)};
    Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_DEFERRED, &opts);
    ASSERT_EQ(layout(), 0);
    BoxTree *t = view() ? view()->tree : nullptr;
    ASSERT_NE(t, nullptr);
    LayoutUnit d = Layout_fromPx(1000);
    ASSERT_EQ(scrollAllowed(t, &d), 0);
    const ScrollAnchor a = BoxTree_getAnchor(t);
    ASSERT_EQ(a.kind, 1);
    const int32_t at = blockIndex(t, a.list);
    ASSERT_GT(at, 10);
    ASSERT_GT(a.offset, 0);

    ASSERT_EQ(layout(), 0);
    BoxTree *t2 = view() ? view()->tree : nullptr;
    ASSERT_NE(t2, nullptr);
    ASSERT_NE(t2, t) << "a new pass makes a new tree";
    const ScrollAnchor b = BoxTree_getAnchor(t2);
    EXPECT_EQ(b.kind, 1);
    EXPECT_EQ(blockIndex(t2, b.list), at);
    EXPECT_EQ(b.offset, a.offset);
    EXPECT_LT(runs(t2), 40) << "only the screen at the kept position is laid out";
    EXPECT_TRUE(b.list->builtOnce);
    EXPECT_FALSE(blockList(t2, 0)->builtOnce) << "not laid out from the top";
    int32_t before = -1, after = -1;
    BoxTree_getMoreFlags(t2, &before, &after);
    EXPECT_EQ(before, 1);

    // At the end, the next pass is at the end too.
    LayoutUnit far = LAYOUT_UNBOUNDED_MAX / 2;
    EXPECT_EQ(scrollAllowed(t2, &far), 1);
    const ScrollAnchor c = BoxTree_getAnchor(t2);
    ASSERT_EQ(c.kind, 1) << "the view's top, its bottom at the end's margin";
    const int32_t last = blockIndex(t2, c.list);
    ASSERT_EQ(layout(), 0);
    BoxTree *t3 = view() ? view()->tree : nullptr;
    ASSERT_NE(t3, nullptr);
    const ScrollAnchor e = BoxTree_getAnchor(t3);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(blockIndex(t3, e.list), last);
    EXPECT_EQ(e.offset, c.offset);
    BoxTree_getMoreFlags(t3, &before, &after);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 0);
}

// A position carried over follows its block by the block's node: a block put in above moves it
// one place down, an offset past the block's new end is kept as it was (the forward walk goes on
// into the blocks below), and a block taken out, or a tree of another section, gives the top.
TEST_F(ViewsTest, TakenPositionsFollowTheBlockOrGoToTheTop)
{
    paragraphs(50);
    LayoutViewOptions opts{Layout_fromPx(240), Layout_fromPx(320)};
    Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_DEFERRED, &opts);
    ASSERT_EQ(layout(), 0);
    BoxTree *t = view() ? view()->tree : nullptr;
    ASSERT_NE(t, nullptr);
    LayoutUnit d = Layout_fromPx(200);
    ASSERT_EQ(scrollAllowed(t, &d), 0);
    ScrollAnchor a = BoxTree_getAnchor(t);
    ASSERT_EQ(a.kind, 1);
    const int32_t at = blockIndex(t, a.list);
    Edr_Node *anchored = (Edr_Node *)a.list->arg;

    // A new first paragraph.
    Edr_Node *added = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, section, EDR_POS_FIRST_CHILD, 88, &added), 0);
    held.push_back(added);
    text(added, "a new first paragraph");
    ASSERT_EQ(layout(), 0);
    BoxTree *t2 = view()->tree;
    ScrollAnchor b = BoxTree_getAnchor(t2);
    ASSERT_EQ(b.kind, 1);
    EXPECT_EQ(b.list->arg, anchored);
    EXPECT_EQ(blockIndex(t2, b.list), at + 1);
    EXPECT_EQ(b.offset, a.offset);

    // An offset beyond the block (it was taller for the old tree) is kept as it was.
    a = b;
    a.offset = Layout_fromPx(100000);
    BoxTree_setAnchor(t2, &a);
    BoxTree *same = nullptr;
    ASSERT_EQ(DeferredSection_createTree(ctx, doc, 0, Layout_fromPx(240), Layout_fromPx(320), &same), 0);
    ASSERT_EQ(BoxTree_takePosition(same, t2), 0);
    b = BoxTree_getAnchor(same);
    ASSERT_EQ(b.kind, 1);
    EXPECT_EQ(b.list->arg, anchored);
    EXPECT_EQ(b.offset, Layout_fromPx(100000));
    EXPECT_GT(b.height, 0);
    EXPECT_EQ(b.height, leafHeight(b.list));
    BoxTree_destroy(same);

    // Another section's tree: the top of the document.
    BoxTree *other = nullptr;
    ASSERT_EQ(DeferredSection_createTree(ctx, doc, 1, Layout_fromPx(240), Layout_fromPx(320), &other), 0);
    ASSERT_EQ(BoxTree_takePosition(other, t2), 0);
    b = BoxTree_getAnchor(other);
    EXPECT_EQ(b.kind, 0);
    EXPECT_EQ(b.offset, -BOXTREE_MARGIN);
    BoxTree_destroy(other);

    // The anchor's block taken out.
    a.offset = Layout_fromPx(3);
    BoxTree_setAnchor(t2, &a);
    ASSERT_EQ(Edr_Obj_remove(doc, anchored), 0);
    held.erase(std::find(held.begin(), held.end(), anchored));
    ASSERT_EQ(layout(), 0);
    b = BoxTree_getAnchor(view()->tree);
    EXPECT_EQ(b.kind, 0);
    EXPECT_EQ(b.offset, -BOXTREE_MARGIN);
}

// Three tall blocks under a short view: each is laid out when a walk first reaches it; a leaf
// laid out again keeps its old view alive for as long as the display holds it.
TEST_F(ViewsTest, BlocksAreLaidOutWhenFirstReachedAndOldViewsLiveOn)
{
    sectionStyle("font-family: monospace; font-size: 16px");
    for (int i = 0; i < 3; i++)
        text(group(section, 88, "margin: 0; height: 400px"), "block " + std::to_string(i));
    LayoutViewOptions opts{Layout_fromPx(240), Layout_fromPx(200)};
    Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_DEFERRED, &opts);
    ASSERT_EQ(layout(), 0);
    BoxTree *t = view()->tree;
    ASSERT_EQ(BoxTree_rootList(t)->count, 3);
    EXPECT_EQ(runs(t), 1);
    EXPECT_TRUE(blockList(t, 0)->builtOnce);
    EXPECT_FALSE(blockList(t, 1)->builtOnce);
    LayoutUnit d = Layout_fromPx(300);
    ASSERT_EQ(scrollAllowed(t, &d), 0);
    EXPECT_EQ(runs(t), 2);
    EXPECT_FALSE(blockList(t, 2)->builtOnce);

    // The display holds the view of the anchor's leaf while a new width lays it out again.
    DeferredLeaf *leaf = leafOf(BoxTree_getAnchor(t).list);
    ASSERT_NE(leaf, nullptr);
    ViewRef *held1 = DeferredLeaf_getView(leaf);
    ASSERT_NE(held1, nullptr);
    DisplayItem *oldItems = held1->view->items;
    ASSERT_NE(oldItems, nullptr);
    BoxTree_setViewSize(t, Layout_fromPx(200), Layout_fromPx(200));
    ViewRef *held2 = DeferredLeaf_getView(leaf);
    ASSERT_NE(held2, nullptr);
    EXPECT_NE(held2, held1) << "laid out again into a new view";
    // The old view is still whole: its items can be read (ASan reports a freed one).
    EXPECT_EQ(held1->view->items, oldItems);
    EXPECT_GT(Layout_itemBounds(oldItems).x1, Layout_itemBounds(oldItems).x0);
    ViewRef_release(held1);
    ViewRef_release(held2);
}

// A scroll on a thread asked to stop leaves the block it was laying out half-built (its leaf
// added, no layout); the next walk lays that block out into the same leaf.
struct StoppedScroll {
    BoxTree *tree;
    std::atomic<int> result{-1};
};

void scrollOnceStopped(void *arg)
{
    auto *s = static_cast<StoppedScroll *>(arg);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Pal_Thread_isStopRequested() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s->result = BoxTree_scroll(s->tree, Layout_fromPx(300));
}

TEST_F(ViewsTest, ABlockLeftHalfBuiltByAStopIsLaidOutByTheNextWalk)
{
    sectionStyle("font-family: monospace; font-size: 16px");
    for (int i = 0; i < 3; i++)
        text(group(section, 88, "margin: 0; height: 400px"), "block " + std::to_string(i));
    LayoutViewOptions opts{Layout_fromPx(240), Layout_fromPx(200)};
    Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_DEFERRED, &opts);
    ASSERT_EQ(layout(), 0);
    BoxTree *t = view()->tree;
    ASSERT_EQ(BoxTree_rootList(t)->count, 3);

    StoppedScroll run;
    run.tree = t;
    Pal_Thread *thread = nullptr;
    ASSERT_EQ(Pal_Thread_create(ctx, &thread, 1, scrollOnceStopped, &run, "scrollStop", 1 << 20), 0);
    ASSERT_EQ(Pal_Thread_requestStop(thread), 0);
    ASSERT_EQ(Pal_Thread_join(thread), 0);
    ASSERT_EQ(run.result.load(), 47);
    BoxTreeEntry *second = blockList(t, 1);
    ASSERT_FALSE(second->builtOnce);
    ASSERT_EQ(second->count, 1) << "the stopped build added the block's leaf";
    DeferredLeaf *leaf = leafOf(second);

    // The next walk reuses that leaf (ASan reports a freed one being laid out into).
    LayoutUnit d = Layout_fromPx(300);
    ASSERT_EQ(scrollAllowed(t, &d), 0);
    EXPECT_TRUE(second->builtOnce);
    ASSERT_EQ(second->count, 1);
    EXPECT_EQ(leafOf(second), leaf);
    EXPECT_EQ(leafHeight(second), Layout_fromPx(400));
    ViewRef *ref = DeferredLeaf_getView(leaf);
    ASSERT_NE(ref, nullptr);
    EXPECT_NE(ref->view->items, nullptr);
    ViewRef_release(ref);
}

// The display walks the tree on its own thread, whose stack budget (8192 bytes) is used up by
// the time its walk reaches a block: the block is still laid out whole, nested content and all,
// as a layout pass would lay it out, not given up on at its first element.
struct StackSpentScroll {
    BoxTree *tree;
    int roomBefore = -1;
    int result = -1;
};

void scrollWithStackSpent(StackSpentScroll *s, int depth)
{
    volatile char pad[512];
    pad[0] = (char)depth;
    if (Pal_Thread_hasStackRoom() && depth < 1000) {
        scrollWithStackSpent(s, depth + 1);
        // Touching the frame after the call keeps it: an optimised build would otherwise make
        // the recursion a loop that never spends the stack.
        pad[1] = pad[0];
        return;
    }
    s->roomBefore = Pal_Thread_hasStackRoom();
    s->result = BoxTree_scroll(s->tree, Layout_fromPx(300));
}

void displayThreadScroll(void *arg) { scrollWithStackSpent(static_cast<StackSpentScroll *>(arg), 0); }

TEST_F(ViewsTest, ABlockReachedOnTheDisplaysThreadIsLaidOutWhole)
{
    sectionStyle("font-family: monospace; font-size: 16px");
    for (int i = 0; i < 3; i++) {
        Edr_Node *outer = group(section, 88, "margin: 0; height: 400px");
        text(group(group(outer, 88, "margin: 0"), 88, "margin: 0"), "nested " + std::to_string(i));
    }
    LayoutViewOptions opts{Layout_fromPx(240), Layout_fromPx(200)};
    Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_DEFERRED, &opts);
    ASSERT_EQ(layout(), 0);
    BoxTree *t = view()->tree;
    ASSERT_EQ(BoxTree_rootList(t)->count, 3);
    ASSERT_FALSE(blockList(t, 1)->builtOnce);

    StackSpentScroll run;
    run.tree = t;
    Pal_Thread *thread = nullptr;
    ASSERT_EQ(Pal_Thread_create(ctx, &thread, 3, displayThreadScroll, &run, "DispMan_displayUpdater", 8192), 0);
    ASSERT_EQ(Pal_Thread_join(thread), 0);
    EXPECT_EQ(run.roomBefore, 0);
    ASSERT_EQ(run.result, 0);
    BoxTreeEntry *second = blockList(t, 1);
    ASSERT_TRUE(second->builtOnce);
    EXPECT_EQ(leafHeight(second), Layout_fromPx(400));
    ViewRef *ref = DeferredLeaf_getView(leafOf(second));
    ASSERT_NE(ref, nullptr);
    bool nestedText = false;
    for (DisplayItem *i = ref->view->items; i; i = i->next)
        nestedText = nestedText || (Layout_itemKind(i) == ITEM_KIND_TEXT && textCount(i) == 8 &&
                                    std::u16string(textChars(i), 8) == u"nested 1");
    ViewRef_release(ref);
    EXPECT_TRUE(nestedText) << "the block's nested paragraph was not laid out";
}

// Each leaf is painted first with the background of the section its block stands in, over the
// leaf's whole width and a little below it; a block's own background stays within its box, inside
// its margins (a block with a background once painted the whole leaf, margins and all).
TEST_F(ViewsTest, LeavesTakeTheSectionsBackgroundAndBlocksKeepTheirOwn)
{
    sectionStyle("font-family: monospace; font-size: 16px; background-color: rgb(255, 255, 0)");
    text(group(section, 88, "margin: 10px 30px"), "plain");
    text(group(section, 88, "margin: 10px 30px; background-color: rgb(255, 0, 0)"), "red");
    LayoutViewOptions opts{Layout_fromPx(240), Layout_fromPx(320)};
    Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_DEFERRED, &opts);
    ASSERT_EQ(layout(), 0);
    BoxTree *t = view()->tree;
    const uint8_t yellow[4] = {255, 255, 0, 255}, red[4] = {255, 0, 0, 255};
    for (int32_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        DeferredLeaf *leaf = leafOf(blockList(t, i));
        ASSERT_NE(leaf, nullptr);
        Rect bounds{};
        DeferredLeaf_getBounds(leaf, &bounds);
        ViewRef *ref = DeferredLeaf_getView(leaf);
        ASSERT_NE(ref, nullptr);
        DisplayItem *first = ref->view->items;
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(Layout_itemKind(first), ITEM_KIND_BOX);
        EXPECT_EQ(first->node, nullptr);
        EXPECT_EQ(Layout_boxItem(first)->background.kind, FILL_COLOUR);
        EXPECT_EQ(Layout_boxItem(first)->background.data, Layout_colourWord(yellow));
        const Rect b = Layout_itemBounds(first);
        EXPECT_EQ(b.x0, bounds.x0);
        EXPECT_EQ(b.x1, bounds.x1);
        EXPECT_EQ(b.y1, 0);
        EXPECT_EQ(b.y0, bounds.y0 - 1000);
        // Red only where the block stands: 30 px in from each side of the leaf.
        int redBoxes = 0;
        for (DisplayItem *it = first; it; it = it->next) {
            if (Layout_itemKind(it) != ITEM_KIND_BOX || Layout_boxItem(it)->background.kind != FILL_COLOUR ||
                Layout_boxItem(it)->background.data != Layout_colourWord(red))
                continue;
            redBoxes++;
            const Rect rb = Layout_itemBounds(it);
            EXPECT_NEAR(rb.x0, bounds.x0 + Layout_fromPx(30), Layout_fromPx(1));
            EXPECT_NEAR(rb.x1, bounds.x1 - Layout_fromPx(30), Layout_fromPx(1));
        }
        EXPECT_EQ(redBoxes, i) << "the red block's box, and nothing else, is red";
        ViewRef_release(ref);
    }
}

// A frame among a long page's blocks is a sub-tree entry showing the frame document's own
// deferred tree: scrolling goes into it, through it and out again, and its view is held only
// while a walk is inside.
TEST_F(ViewsTest, FramesAreSubTreesOfTheFrameDocumentsTree)
{
    Edr_Doc *sub = nullptr;
    Edr_Node *subRoot = nullptr, *subSection = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &sub, &subRoot), 0);
    ASSERT_EQ(Edr_Obj_insertNewGroup(sub, subRoot, EDR_POS_LAST_CHILD, 43, &subSection), 0);
    std::vector<Edr_Node *> subNodes;
    for (int i = 0; i < 2; i++) {
        Edr_Node *p = nullptr, *t = nullptr;
        ASSERT_EQ(Edr_Obj_insertNewGroup(sub, subSection, EDR_POS_LAST_CHILD, 88, &p), 0);
        const std::u16string words = u"framed paragraph";
        ASSERT_EQ(Edr_Obj_insertNewText(sub, p, EDR_POS_LAST_CHILD, &t, words.c_str(), words.size()), 0);
        subNodes.push_back(t);
        subNodes.push_back(p);
    }
    sectionStyle("font-family: monospace; font-size: 16px");
    text(group(section, 88, "margin: 0"), "before the frame");
    Edr_Node *holder = group(section, 48);
    Edr_Node *frame = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewFrame(doc, holder, EDR_POS_LAST_CHILD, &frame, sub, nullptr), 0);
    text(group(section, 88, "margin: 0"), "after the frame");
    LayoutViewOptions opts{Layout_fromPx(240), Layout_fromPx(20)};
    Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_DEFERRED, &opts);
    Edr_Module_setReflowMode(ctx, sub, LAYOUT_MODE_DEFERRED, &opts);
    Edr_readLock(sub);
    ASSERT_EQ(Layout_layoutDocument(sub), 0);
    Edr_readUnlock(sub);
    ASSERT_EQ(layout(), 0);
    BoxTree *t = view()->tree;
    BoxTreeEntry *root = BoxTree_rootList(t);
    ASSERT_EQ(root->count, 3);
    ASSERT_EQ(root->children[1]->kind, BOXTREE_SUBTREE);
    FrameJob *job = (FrameJob *)root->children[1]->payload;
    BoxTree *inner = FrameJob_getTree(job);
    ASSERT_NE(inner, nullptr);
    FrameJob_leave(job);
    EXPECT_EQ(job->view, nullptr) << "held only while entered";

    // Every leaf in drawing order: the frame's two paragraphs between the page's two.
    std::vector<LayoutUnit> heights;
    BoxTree_walkAll(t, [](void *object, LayoutUnit y, void *data) -> intptr_t {
        static_cast<std::vector<LayoutUnit> *>(data)->push_back(y);
        (void)object;
        return 0;
    }, &heights);
    ASSERT_EQ(heights.size(), 4u);
    const LayoutUnit line = heights[1] - heights[0];
    ASSERT_GT(line, 0);

    // Down by one line and a half: the view's top stands half way into the frame's first leaf.
    ASSERT_EQ(BoxTree_scroll(t, BOXTREE_MARGIN + line + line / 2), 0);
    ScrollAnchor a = BoxTree_getAnchor(t);
    EXPECT_EQ(a.subTree, root->children[1]);
    EXPECT_EQ(a.offset, line / 2);
    const ScrollAnchor in = BoxTree_getAnchor(inner);
    EXPECT_EQ(in.kind, 1);
    EXPECT_EQ(in.offset, line / 2);
    EXPECT_EQ(job->view, nullptr);
    // On by two lines: out of the frame onto the page's last block.
    ASSERT_EQ(BoxTree_scroll(t, 2 * (heights[2] - heights[1])), 0);
    a = BoxTree_getAnchor(t);
    EXPECT_EQ(a.subTree, nullptr);
    EXPECT_EQ(a.list, root->children[2]);

    Edr_Obj_release(doc, frame);
    for (Edr_Node *n : subNodes)
        Edr_Obj_release(sub, n);
    Edr_Obj_release(sub, subSection);
    Edr_Obj_release(sub, subRoot);
    Engine_releaseDocument(sub);
}

// A frame in a deferred block's lines is shown through a frame view on the block's leaf view,
// where its box stands, as a whole page's frames are on the page's view.
TEST_F(ViewsTest, AFrameInABlocksLinesHasItsFrameViewOnTheLeaf)
{
    Edr_Doc *sub = nullptr;
    Edr_Node *subRoot = nullptr, *frame = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &sub, &subRoot), 0);
    sectionStyle("font-family: monospace; font-size: 16px");
    text(group(section, 88, "margin: 0; height: 400px"), "a tall first block");
    Edr_Node *p = group(section, 88, "margin: 0");
    text(p, "before ");
    Edr_Node *el = nullptr;
    {
        // The frame's element, shown as an embedded object (as an iframe is).
        Edr_Rule *rule = nullptr;
        ASSERT_EQ(Edr_Rule_create(&rule), 0);
        const std::u16string css = u"width: 120px; height: 100px";
        ASSERT_EQ(Css_parseDeclarations(css.c_str(), css.size(), rule), 0);
        Edr_StyleValue display;
        Edr_Style_clearHeader(&display);
        Edr_Style_initKeyword(&display, PROP_DISPLAY, KW_DISPLAY_OBJECT);
        ASSERT_EQ(Edr_Rule_appendProperty(rule, &display), 0);
        el = group(p, 60);
        ASSERT_EQ(Edr_Obj_setStyleProps(doc, el, rule), 0);
    }
    ASSERT_EQ(Edr_Obj_insertNewFrame(doc, el, EDR_POS_LAST_CHILD, &frame, sub, nullptr), 0);
    text(p, " after");
    LayoutViewOptions opts{Layout_fromPx(240), Layout_fromPx(200)};
    Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_DEFERRED, &opts);
    ASSERT_EQ(layout(), 0);
    BoxTree *t = view()->tree;
    ASSERT_EQ(BoxTree_rootList(t)->count, 2);
    ASSERT_FALSE(blockList(t, 1)->builtOnce) << "the frame's block waits for a walk";
    LayoutUnit d = Layout_fromPx(300);
    ASSERT_EQ(scrollAllowed(t, &d), 0);
    ASSERT_TRUE(blockList(t, 1)->builtOnce);

    ViewRef *ref = DeferredLeaf_getView(leafOf(blockList(t, 1)));
    ASSERT_NE(ref, nullptr);
    std::vector<Rect> boxes;
    for (DisplayItem *i = ref->view->items; i; i = i->next) {
        DisplayItem *inner = i;
        Rect clip;
        while (DisplayItem *in = Layout_clippedInner(inner, &clip))
            inner = in;
        if (inner->ops == &Layout_frameOps)
            boxes.push_back(Layout_itemBounds(inner));
    }
    std::vector<LayoutView *> frames;
    for (LayoutView *v = ref->view->next; v; v = v->next)
        frames.push_back(v);
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_EQ(frames.size(), 1u) << "the leaf's view chain holds no frame view";
    EXPECT_EQ(frames[0]->kind, LAYOUT_VIEW_FRAME);
    EXPECT_EQ(frames[0]->frame, frame);
    EXPECT_EQ(frames[0]->header.rect.x0, boxes[0].x0);
    EXPECT_EQ(frames[0]->header.rect.y0, boxes[0].y0);
    EXPECT_EQ(frames[0]->header.rect.x1, boxes[0].x1);
    EXPECT_EQ(frames[0]->header.rect.y1, boxes[0].y1);
    EXPECT_EQ(boxes[0].x1 - boxes[0].x0, Layout_fromPx(120));
    ViewRef_release(ref);

    Edr_Obj_release(doc, frame);
    Edr_Obj_release(sub, subRoot);
    Engine_releaseDocument(sub);
}

// Text and inline elements standing straight in the section flow on lines with the rest: such a
// section is laid out whole as one entry, and none of its words is lost.
TEST_F(ViewsTest, SectionTextAndInlineElementsAreNotLost)
{
    sectionStyle("font-family: monospace; font-size: 16px");
    text(section, "loose words ");
    text(group(section, 11), "inline");
    text(group(section, 88), "a paragraph");
    LayoutViewOptions opts{Layout_fromPx(240), Layout_fromPx(320)};
    Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_DEFERRED, &opts);
    ASSERT_EQ(layout(), 0);
    BoxTree *t = view()->tree;
    ASSERT_EQ(BoxTree_rootList(t)->count, 1);
    ViewRef *ref = DeferredLeaf_getView(leafOf(blockList(t, 0)));
    ASSERT_NE(ref, nullptr);
    std::u16string all;
    std::vector<LayoutUnit> tops;
    for (DisplayItem *i = ref->view->items; i; i = i->next)
        if (Layout_itemKind(i) == ITEM_KIND_TEXT) {
            all += std::u16string(textChars(i), (size_t)textCount(i)) + u"|";
            tops.push_back(Layout_itemBounds(i).y1);
        }
    ViewRef_release(ref);
    EXPECT_NE(all.find(u"loose"), std::u16string::npos);
    EXPECT_NE(all.find(u"inline"), std::u16string::npos);
    EXPECT_NE(all.find(u"paragraph"), std::u16string::npos);
    ASSERT_GE(tops.size(), 3u);
    EXPECT_EQ(tops.front(), tops[1]) << "the inline element on the loose words' line";
}

TEST_F(ViewsTest, DeferredPagesLayTablesOutAsTables)
{
    sectionStyle("font-family: monospace; font-size: 16px");
    Edr_Node *table = group(section, 104, "border-spacing: 0");
    Edr_Node *row = group(table, 112);
    Edr_Node *a = group(row, 106);
    text(a, "left");
    Edr_Node *b = group(row, 106);
    text(b, "right");
    LayoutViewOptions opts{Layout_fromPx(240), Layout_fromPx(320)};
    Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_DEFERRED, &opts);
    ASSERT_EQ(layout(), 0);
    LayoutView *v = view();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->tree, nullptr);
    ASSERT_EQ(BoxTree_rootList(v->tree)->count, 1);
    ViewRef *ref = DeferredLeaf_getView(leafOf(blockList(v->tree, 0)));
    ASSERT_NE(ref, nullptr);
    // The two cells stand side by side on one row, not one below the other.
    Rect ra{}, rb{};
    for (DisplayItem *i = ref->view->items; i; i = i->next) {
        if (Layout_itemKind(i) != ITEM_KIND_BOX)
            continue;
        if (i->node == a)
            ra = Layout_itemBounds(i);
        if (i->node == b)
            rb = Layout_itemBounds(i);
    }
    ViewRef_release(ref);
    EXPECT_LT(ra.x1, rb.x1);
    EXPECT_LE(ra.x1, rb.x0 + 1);
    EXPECT_EQ(ra.y1, rb.y1);
}

struct StopRun {
    Edr_Doc *doc;
    std::atomic<int> started{0};
    std::atomic<int> result{-1};
};

void runPass(void *arg)
{
    StopRun *r = (StopRun *)arg;
    Edr_readLock(r->doc);
    r->started = 1;
    int rc = Layout_layoutDocument(r->doc);
    Edr_readUnlock(r->doc);
    r->result = rc;
}

TEST_F(ViewsTest, StopRequestEndsWith47AndNoLockHeld)
{
    paragraphs(20000);
    StopRun run;
    run.doc = doc;
    Pal_Thread *thread = nullptr;
    ASSERT_EQ(Pal_Thread_create(ctx, &thread, 1, runPass, &run, "layoutStop", 1 << 20), 0);
    const auto startBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!run.started && std::chrono::steady_clock::now() < startBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(Pal_Thread_requestStop(thread), 0);
    ASSERT_EQ(Pal_Thread_join(thread), 0);
    // A pass that had already finished cannot be stopped; this one is long enough not to.
    EXPECT_EQ(run.result.load(), 47);
    // No lock is left: the tree's write lock and the view lock are free.
    ASSERT_EQ(Edr_RwLock_tryWrite(&doc->tree), 0);
    Edr_RwLock_writeUnlock(&doc->tree);
    ASSERT_EQ(Edr_Doc_viewTryWriteLock(doc), 0);
    Edr_Doc_viewWriteUnlock(doc);
}

TEST_F(ViewsTest, ManagerPassThroughTheInstalledHooks)
{
    paragraphs(3);
    ASSERT_EQ(Layout_installHooks(ctx), 0);
    Edr_Doc_wakeManager(doc, nullptr);
    Edr_Doc_requestPass(doc);
    bool shown = false;
    const auto shownBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!shown && std::chrono::steady_clock::now() < shownBy) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Edr_Doc_viewReadLock(doc);
        shown = Edr_View_first(doc) != nullptr;
        Edr_Doc_viewReadUnlock(doc);
    }
    EXPECT_TRUE(shown);
}

TEST_F(ViewsTest, SetLayoutSizeMeasuresANode)
{
    Edr_Node *d = group(section, 37, "font-family: monospace; font-size: 16px");
    text(d, "aaaa bbbb cccc");
    Rect frame{0, LAYOUT_UNBOUNDED_MIN, Layout_fromPx(60), 0};
    Edr_readLock(doc);
    int rc = Edr_Node_setLayoutSize(doc, d, &frame);
    Edr_readUnlock(doc);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(d->u.group.layoutData, nullptr);
    EXPECT_NEAR(Layout_toPx(d->u.group.layoutData->width), 60, 0.01);
    EXPECT_GT(Layout_toPx(d->u.group.layoutData->height), 3 * 15.0); /* three lines */
}

// The program's own layout of a 2,000-paragraph page (fit to a 240-pixel screen) reaches far
// beyond the 32,767 pixels of the display's coordinates. The display sees it through an origin
// that moves in whole steps of three pixels, stays between the page's top and its bottom, and is
// kept by the view's entry through a new pass; from an origin near the end, the last paragraph's
// items lie within the display's reach.
TEST_F(ViewsTest, LongPageIsSeenThroughAMovingOrigin)
{
    paragraphs(2000);
    LayoutViewOptions opts{Layout_fromPx(240), Layout_fromPx(320)};
    Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_FIT_WIDTH, &opts);
    ASSERT_EQ(layout(), 0);
    LayoutView *v = view();
    ASSERT_NE(v, nullptr);
    const int64_t height = -(int64_t)v->header.rect.y0; /* layout units */
    ASSERT_GT(height * 96 / 65536, 40000) << "the page is longer than the display's coordinates";
    auto origin = [&] {
        Edr_ViewEntry *e = nullptr;
        if (Edr_View_find(&e, doc, (void *)1, 0, 0))
            return -1;
        const int32_t o = LayoutView_entryOrigin(e);
        Edr_View_release(e, doc, 0);
        return o;
    };
    EXPECT_EQ(origin(), 0);
    const int32_t stepView = LAYOUT_ORIGIN_STEP * 96; /* three view pixels */
    struct Case {
        int32_t ask;      /* view units */
        int32_t expectDy; /* the move made, view units; -1: up to the page's last step */
    } cases[] = {
        {stepView * 1000 + stepView / 2, stepView * 1000}, /* whole steps only */
        {-stepView * 400, -stepView * 400},
        {stepView - 1, 0},                               /* less than a step: nothing */
        {INT32_MIN, -stepView * 600},                    /* never above the top */
        {INT32_MAX, -1},                                  /* as far as the page's bottom, no further */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ask);
        const int32_t before = origin();
        int32_t dy = c.ask;
        ASSERT_EQ(LayoutView_moveOrigin(nullptr, doc, 1, 0, &dy), 0);
        const int32_t after = origin();
        EXPECT_EQ((int64_t)(after - before) * 96, dy) << "the move given back is the move made";
        EXPECT_EQ(after % LAYOUT_ORIGIN_STEP, 0);
        EXPECT_GE(after, 0);
        EXPECT_LE(after, height);
        if (c.expectDy != -1) {
            EXPECT_EQ(dy, c.expectDy);
        }
    }
    // Pushed on to the bottom in a few moves (each is at most what 32 bits of view units hold).
    for (int i = 0; i < 8; i++) {
        int32_t dy = INT32_MAX;
        LayoutView_moveOrigin(nullptr, doc, 1, 0, &dy);
    }
    const int32_t bottom = origin();
    EXPECT_GT(bottom, height - LAYOUT_ORIGIN_STEP);
    int32_t none = stepView * 10;
    ASSERT_EQ(LayoutView_moveOrigin(nullptr, doc, 1, 0, &none), 0);
    EXPECT_EQ(none, 0) << "the origin went past the page's bottom";
    // Back to a screen above the end: the last paragraph's text lies within 16.16 pixels of it.
    int32_t up = -stepView * 1000;
    ASSERT_EQ(LayoutView_moveOrigin(nullptr, doc, 1, 0, &up), 0);
    const int64_t o = origin();
    DisplayItem *last = nullptr;
    for (DisplayItem *i : items(view()))
        if (Layout_itemKind(i) == ITEM_KIND_TEXT)
            last = i;
    ASSERT_NE(last, nullptr);
    const Rect b = Layout_itemBounds(last);
    const int64_t topInView = (-(int64_t)b.y1 - o) * 96, bottomInView = (-(int64_t)b.y0 - o) * 96;
    EXPECT_GT(topInView, 0);
    EXPECT_LT(bottomInView, (int64_t)INT32_MAX) << "the last paragraph is out of the display's reach";
    EXPECT_GT(-(int64_t)b.y0 * 96, (int64_t)INT32_MAX) << "without the origin it would be";
    // A new pass replaces the view and keeps the origin.
    ASSERT_EQ(layout(), 0);
    EXPECT_NE(view(), v);
    EXPECT_EQ(origin(), o);
}

} // namespace
