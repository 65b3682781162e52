// Space map and box list cases.
#include <gtest/gtest.h>

#include <vector>

#include "boxlist.h"
#include "spacemap.h"

namespace {

// Regions are copied out by value, so a list taken before a cut or a clear can still be compared
// with one taken after it.
std::vector<Rect> regions(SpaceMap *m, int side)
{
    std::vector<Rect> out;
    const Rect *r;
    // r starts uninitialised, so the walk relies on SpaceMap_firstRegion writing it even for an
    // empty map, where null ends the loop at once.
    for (SpaceMap_firstRegion(m, &r, side); r; SpaceMap_nextRegion(m, &r))
        out.push_back(*r);
    return out;
}

bool eq(const Rect &a, const Rect &b) { return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1; }

TEST(SpaceMap, NewMapHandsOutTheLimitsOnce)
{
    // Y grows upwards here: y1 = 0 is the top edge and y0 = -1000 the bottom, giving limits 500
    // wide and 1000 high.
    Rect outer{0, -1000, 500, 0};
    SpaceMap *m;
    ASSERT_EQ(SpaceMap_create(&outer, &m), 0);
    auto r = regions(m, SPACEMAP_SIDE_LEFT);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(eq(r[0], outer));
    EXPECT_EQ(SpaceMap_isPageTop(m), 1);
    SpaceMap_destroy(m);
}

TEST(SpaceMap, CutLeavesFourPartsTopFirst)
{
    Rect outer{0, -1000, 500, 0};
    SpaceMap *m;
    ASSERT_EQ(SpaceMap_create(&outer, &m), 0);
    // The hole lies strictly inside the limits, so space remains on all four sides: 100 units
    // above, 800 below, 100 to the left and 200 to the right.
    Rect cut{100, -200, 300, -100};
    ASSERT_EQ(SpaceMap_cut(m, &cut), 0);
    EXPECT_EQ(m->count, 4);
    auto r = regions(m, SPACEMAP_SIDE_LEFT);
    ASSERT_FALSE(r.empty());
    EXPECT_TRUE(eq(r[0], (Rect{0, -100, 500, 0}))); /* the part above, clipped to the limits */
    // The page-top state ends with the cut, although the first region still reaches the top edge
    // at 0.
    EXPECT_EQ(SpaceMap_isPageTop(m), 0);
    SpaceMap_destroy(m);
}

TEST(SpaceMap, CoveringCutRemovesTheRegion)
{
    Rect outer{0, -1000, 500, 0};
    SpaceMap *m;
    ASSERT_EQ(SpaceMap_create(&outer, &m), 0);
    // Code that subtracted these edges in 32 bits would overflow, since INT32_MAX - INT32_MIN does
    // not fit in int32_t.
    Rect all{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    ASSERT_EQ(SpaceMap_cut(m, &all), 0);
    EXPECT_EQ(m->count, 0);
    EXPECT_TRUE(regions(m, SPACEMAP_SIDE_LEFT).empty());
    SpaceMap_destroy(m);
}

TEST(SpaceMap, InsetsAreLimitedToNinetyFivePercent)
{
    Rect outer{0, -1000, 500, 0};
    SpaceMap *m;
    ASSERT_EQ(SpaceMap_create(&outer, &m), 0);
    SpaceMap_setInsets(m, 300, 300, 0, 0);
    int32_t l, r, t, b;
    SpaceMap_getInsets(m, &l, &r, &t, &b);
    // The requested 600 exceeds the width of 500. 95 percent of it is 475, and two equal shares of
    // 237.5 are cut down to 237.
    EXPECT_EQ(l, 237);
    EXPECT_EQ(r, 237);
    SpaceMap_destroy(m);
}

TEST(SpaceMap, ClearLeftDropsTheSpaceBesideAFloat)
{
    Rect outer{0, -1000, 500, 0};
    SpaceMap *m;
    ASSERT_EQ(SpaceMap_create(&outer, &m), 0);
    // The open left and top edges leave no space on those sides, only the strip from x = 50 and
    // the full width below -100.
    Rect fl{INT32_MIN, -100, 50, INT32_MAX}; /* a left float 100 high */
    ASSERT_EQ(SpaceMap_cut(m, &fl), 0);
    auto before = regions(m, SPACEMAP_SIDE_LEFT);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before[0].x0, 50); /* beside the float */
    ASSERT_EQ(SpaceMap_clearSide(m, SPACEMAP_CLEAR_LEFT), 0);
    auto after = regions(m, SPACEMAP_SIDE_LEFT);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after[0].y1, -100);
    EXPECT_EQ(after[0].x0, 0);
    SpaceMap_destroy(m);
}

DisplayItem *item(int32_t x, int32_t y)
{
    DisplayItem *i = Layout_allocItem(ITEM_KIND_BOX);
    i->originX = x;
    i->originY = y;
    i->box = Rect{0, -10, 10, 0};
    return i;
}

TEST(BoxList, LayersPaintInLevelOrder)
{
    BoxList *l = BoxList_create();
    DisplayItem *a = item(0, 0), *b = item(1, 0), *c = item(2, 0);
    BoxList_selectLayer(l, 5);
    BoxList_append(l, a);
    BoxList_selectDefaultLayer(l);
    BoxList_append(l, b);
    BoxList_selectLayer(l, 2);
    BoxList_append(l, c);
    // Taking the items passes the chain to the caller, which frees it separately from the list.
    DisplayItem *chain = BoxList_takeItems(l);
    ASSERT_EQ(chain, b);
    ASSERT_EQ(chain->next, c);
    ASSERT_EQ(chain->next->next, a);
    Layout_destroyChain(chain);
    BoxList_destroy(l);
}

TEST(BoxList, MergeKeepsDestinationItemsFirstWithinALevel)
{
    BoxList *d = BoxList_create(), *s = BoxList_create();
    DisplayItem *d1 = item(0, 0), *d3 = item(1, 0), *s2 = item(2, 0), *s3 = item(3, 0);
    BoxList_selectLayer(d, 1);
    BoxList_append(d, d1);
    BoxList_selectLayer(d, 3);
    BoxList_append(d, d3);
    BoxList_selectLayer(s, 2);
    BoxList_append(s, s2);
    BoxList_selectLayer(s, 3);
    BoxList_append(s, s3);
    // Level 3 exists in both lists, so d3 must come before s3, while s2 slots in between levels 1
    // and 3.
    BoxList_mergeFrom(d, s);
    std::vector<DisplayItem *> order;
    for (DisplayItem *i = BoxList_takeItems(d); i; i = i->next)
        order.push_back(i);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], d1);
    EXPECT_EQ(order[1], s2);
    EXPECT_EQ(order[2], d3);
    EXPECT_EQ(order[3], s3);
    // The items are still linked, so freeing from the head releases all four, including those that
    // came from s.
    Layout_destroyChain(order[0]);
    BoxList_destroy(d);
    BoxList_destroy(s);
}

// A chain put before a layer's items keeps its own order; into an empty layer, later appends
// follow it.
TEST(BoxList, PrependedChainKeepsItsOrder)
{
    BoxList *l = BoxList_create();
    DisplayItem *a = item(0, 0), *b = item(1, 0), *c = item(2, 0), *d = item(3, 0), *e = item(4, 0);
    BoxList_append(l, c);
    a->next = b;
    BoxList_prependChain(l, a);
    // A null chain must leave the list unchanged.
    BoxList_prependChain(l, nullptr);
    std::vector<DisplayItem *> order;
    for (DisplayItem *i = BoxList_takeItems(l); i; i = i->next)
        order.push_back(i);
    EXPECT_EQ(order, (std::vector<DisplayItem *>{a, b, c}));
    d->next = nullptr;
    // The list was emptied by the take above, so d must also become its tail, or the append of e
    // would lose it.
    BoxList_prependChain(l, d);
    BoxList_append(l, e);
    DisplayItem *rest = BoxList_takeItems(l);
    EXPECT_EQ(rest, d);
    EXPECT_EQ(rest->next, e);
    Layout_destroyChain(a);
    Layout_destroyChain(rest);
    BoxList_destroy(l);
}

TEST(BoxList, PinnedItemKeepsItsX)
{
    BoxList *l = BoxList_create();
    DisplayItem *a = item(5, 5);
    // The pin holds only x: the offset of 10 still moves y from 5 to 15.
    a->flags |= ITEM_FLAG_PIN_X;
    BoxList_append(l, a);
    BoxList_offset(l, 10, 10);
    EXPECT_EQ(a->originX, 5);
    EXPECT_EQ(a->originY, 15);
    BoxList_destroyItems(l);
    BoxList_destroy(l);
}

TEST(BoxList, StackingLevelsSaturate)
{
    EXPECT_EQ(Layout_stepSaturating(0), 2);
    // The maximum must come back unchanged, because adding to it would overflow a signed integer.
    EXPECT_EQ(Layout_stepSaturating(INT32_MAX), INT32_MAX);
    EXPECT_EQ(Layout_stepSaturating(-5), -5);
    EXPECT_EQ(Layout_stepSaturating(INT32_MIN), INT32_MIN + 1);
}

} // namespace
