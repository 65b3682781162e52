// Views: deferred layout of a long page, and a pass stopped half-way.
#include "layout_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "layout_tree.h"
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

TEST_F(ViewsTest, LongPageGivesItsFirstScreenBeforeTheRest)
{
    paragraphs(2000);
    LayoutViewOptions opts{Layout_fromPx(240), Layout_fromPx(320)};
    Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_DEFERRED, &opts);
    ASSERT_EQ(layout(), 0);
    LayoutView *v = view();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->tree, nullptr);
    SectionTree *t = v->tree;
    EXPECT_EQ(t->count, 2000);
    int32_t first = SectionTree_builtCount(t);
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 40); /* one screen of 320px, not 2000 paragraphs */
    // Scrolling lays out what comes into view, and only that.
    LayoutUnit d = Layout_fromPx(3200);
    EXPECT_EQ(SectionTree_scrollBy(t, &d), 0);
    int32_t later = SectionTree_builtCount(t);
    EXPECT_GT(later, first);
    EXPECT_LT(later, 400);
    SectionAnchor a = SectionTree_getAnchor(t);
    EXPECT_EQ(a.kind, 1);
    EXPECT_GT(a.index, 0);
    // Past the end: the distance is cut and everything has been built.
    LayoutUnit far = LAYOUT_UNBOUNDED_MAX / 2;
    EXPECT_EQ(SectionTree_scrollBy(t, &far), 1);
    EXPECT_EQ(SectionTree_builtCount(t), 2000);
    EXPECT_LT(far, LAYOUT_UNBOUNDED_MAX / 2);
    // And back to the top.
    LayoutUnit back = -LAYOUT_UNBOUNDED_MAX / 2;
    EXPECT_EQ(SectionTree_scrollBy(t, &back), 1);
    EXPECT_EQ(SectionTree_getAnchor(t).index, 0);
}

// The scroll extents and the more-content flags follow the anchor; a narrower view lays the
// entries out again and keeps the anchor at the same share of its entry.
TEST_F(ViewsTest, ExtentsFlagsAndResizingFollowTheAnchor)
{
    paragraphs(300);
    LayoutViewOptions opts{Layout_fromPx(240), Layout_fromPx(320)};
    Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_DEFERRED, &opts);
    ASSERT_EQ(layout(), 0);
    SectionTree *t = view() ? view()->tree : nullptr;
    ASSERT_NE(t, nullptr);
    LayoutUnit range = -1, position = -1;
    int32_t before = -1, after = -1;
    ASSERT_EQ(SectionTree_getExtents(t, &range, &position), 0);
    EXPECT_EQ(position, 0) << "the top of the document";
    // What is laid out: the built entries, with a margin above and below, less the view.
    int64_t built = 0;
    for (int32_t i = 0; i < t->count; i++)
        built += t->entries[i].built ? t->entries[i].height : 0;
    EXPECT_EQ(range, built + 2 * BOXTREE_MARGIN - Layout_fromPx(320));
    SectionTree_getMoreFlags(t, &before, &after);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(SectionTree_anchorLead(t), 0);
    // Down by 1000 px: the position grows by exactly that.
    LayoutUnit d = Layout_fromPx(1000);
    ASSERT_EQ(SectionTree_scrollBy(t, &d), 0);
    ASSERT_EQ(SectionTree_getExtents(t, &range, &position), 0);
    EXPECT_EQ(position, Layout_fromPx(1000));
    SectionTree_getMoreFlags(t, &before, &after);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    // Half the width: lines wrap twice as often, the entries grow, the anchor keeps its share.
    SectionAnchor a = SectionTree_getAnchor(t);
    ASSERT_EQ(a.kind, 1);
    const double share = (double)a.offset / t->entries[a.index].height;
    const LayoutUnit oldHeight = t->entries[a.index].height;
    ASSERT_EQ(SectionTree_setViewSize(t, Layout_fromPx(120), Layout_fromPx(320)), 0);
    SectionAnchor b = SectionTree_getAnchor(t);
    EXPECT_EQ(b.index, a.index);
    ASSERT_TRUE(t->entries[b.index].built);
    EXPECT_GT(t->entries[b.index].height, oldHeight);
    EXPECT_NEAR((double)b.offset / t->entries[b.index].height, share, 0.01);
    EXPECT_LT(SectionTree_builtCount(t), 40) << "only what the view shows is laid out again";
    // A little up, into the entry above: it is laid out again as the view reaches it, and the
    // view moves by just that (not up to the document's top past entries not laid out yet).
    LayoutUnit up = Layout_neg(Layout_add(b.offset, Layout_fromPx(5)));
    const LayoutUnit asked = up;
    EXPECT_EQ(SectionTree_scrollBy(t, &up), 0);
    EXPECT_EQ(up, asked);
    SectionAnchor c = SectionTree_getAnchor(t);
    EXPECT_EQ(c.index, b.index - 1);
    EXPECT_TRUE(t->entries[c.index].built);
    EXPECT_EQ(c.offset, Layout_sub(t->entries[c.index].height, Layout_fromPx(5)));
    // All the way down: nothing more after, the position at the range's end.
    LayoutUnit far = LAYOUT_UNBOUNDED_MAX / 2;
    EXPECT_EQ(SectionTree_scrollBy(t, &far), 1);
    ASSERT_EQ(SectionTree_getExtents(t, &range, &position), 0);
    EXPECT_NEAR(Layout_toPx(position), Layout_toPx(range), 1);
    SectionTree_getMoreFlags(t, &before, &after);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 0);
}

// A new pass over a scrolled page (a picture arrived, text was added) keeps the view where it
// was: the new tree's anchor is on the same paragraph at the same offset, and only what the view
// shows there is laid out; scrolled to the end, the new tree stays at the end.
TEST_F(ViewsTest, NewPassKeepsTheScrolledPosition)
{
    paragraphs(300);
    LayoutViewOptions opts{Layout_fromPx(240), Layout_fromPx(320)};
    Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_DEFERRED, &opts);
    ASSERT_EQ(layout(), 0);
    SectionTree *t = view() ? view()->tree : nullptr;
    ASSERT_NE(t, nullptr);
    LayoutUnit d = Layout_fromPx(1000);
    ASSERT_EQ(SectionTree_scrollBy(t, &d), 0);
    const SectionAnchor a = SectionTree_getAnchor(t);
    ASSERT_EQ(a.kind, 1);
    ASSERT_GT(a.index, 10);
    ASSERT_GT(a.offset, 0);

    ASSERT_EQ(layout(), 0);
    SectionTree *t2 = view() ? view()->tree : nullptr;
    ASSERT_NE(t2, nullptr);
    ASSERT_NE(t2, t) << "a new pass makes a new tree";
    const SectionAnchor b = SectionTree_getAnchor(t2);
    EXPECT_EQ(b.kind, 1);
    EXPECT_EQ(b.index, a.index);
    EXPECT_EQ(b.offset, a.offset);
    EXPECT_LT(SectionTree_builtCount(t2), 40) << "only the screen at the kept position is laid out";
    EXPECT_TRUE(t2->entries[b.index].built);
    EXPECT_FALSE(t2->entries[0].built) << "not laid out from the top";
    int32_t before = -1, after = -1;
    SectionTree_getMoreFlags(t2, &before, &after);
    EXPECT_EQ(before, 1);

    // At the end, the next pass is at the end too.
    LayoutUnit far = LAYOUT_UNBOUNDED_MAX / 2;
    EXPECT_EQ(SectionTree_scrollBy(t2, &far), 1);
    const SectionAnchor c = SectionTree_getAnchor(t2);
    ASSERT_EQ(layout(), 0);
    SectionTree *t3 = view() ? view()->tree : nullptr;
    ASSERT_NE(t3, nullptr);
    const SectionAnchor e = SectionTree_getAnchor(t3);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.index, c.index);
    EXPECT_EQ(e.offset, c.offset);
}

// Carrying a position between trees by hand: an anchor whose entry got shorter keeps the last
// unit of it in view; a tree of another section gives the top.
TEST_F(ViewsTest, TakenPositionsFollowTheEntryOrGoToTheTop)
{
    paragraphs(50);
    LayoutViewOptions opts{Layout_fromPx(240), Layout_fromPx(320)};
    Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_DEFERRED, &opts);
    ASSERT_EQ(layout(), 0);
    SectionTree *t = view() ? view()->tree : nullptr;
    ASSERT_NE(t, nullptr);
    LayoutUnit d = Layout_fromPx(200);
    ASSERT_EQ(SectionTree_scrollBy(t, &d), 0);
    SectionAnchor a = SectionTree_getAnchor(t);
    ASSERT_EQ(a.kind, 1);

    SectionTree *other = nullptr;
    ASSERT_EQ(SectionTree_create(&other, ctx, doc, 0, Layout_fromPx(240), Layout_fromPx(320)), 0);
    for (int32_t i = 0; i < 50; i++)
        ASSERT_EQ(SectionTree_addEntry(other, i), 0);
    // An offset beyond the entry (it was taller in the old tree).
    t->anchor.offset = Layout_fromPx(100000);
    ASSERT_EQ(SectionTree_takePosition(other, t, 0), 0);
    SectionAnchor b = SectionTree_getAnchor(other);
    EXPECT_EQ(b.index, a.index);
    EXPECT_EQ(b.offset, other->entries[b.index].height - 1);
    // Another section's tree: the top of the document.
    other->sectionIndex = 1;
    ASSERT_EQ(SectionTree_takePosition(other, t, 0), 0);
    b = SectionTree_getAnchor(other);
    EXPECT_EQ(b.kind, 0);
    EXPECT_EQ(b.offset, -BOXTREE_MARGIN);
    SectionTree_destroy(other);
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
    ASSERT_EQ(v->tree->count, 1);
    ASSERT_TRUE(v->tree->entries[0].built);
    // The two cells stand side by side on one row, not one below the other.
    Rect ra{}, rb{};
    for (DisplayItem *i = v->tree->entries[0].items; i; i = i->next) {
        if (Layout_itemKind(i) != ITEM_KIND_BOX)
            continue;
        if (i->node == a)
            ra = Layout_itemBounds(i);
        if (i->node == b)
            rb = Layout_itemBounds(i);
    }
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
    for (int i = 0; i < 10000 && !run.started; i++)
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
    for (int i = 0; i < 10000 && !shown; i++) {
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

} // namespace
