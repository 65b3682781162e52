// The box tree on its own: lists built when first walked, the anchor arithmetic of scrolling,
// extents, resizing, carrying a position over, searching and sub-trees walked in place.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "boxtree.h"

namespace {

enum { M = BOXTREE_MARGIN };

// A block whose leaf is as tall as its area spread over the view width less 2% each side (so a
// narrower view makes it taller), or of a fixed height when area is 0.
struct Block {
    int64_t area = 0;
    LayoutUnit height = 0;
    int builds = 0;
    LayoutUnit width = 0; /* the width its leaf was laid out for */
};

struct Leaf {
    Block *block;
};

int leafBox(void *object, Rect *box)
{
    Block *b = static_cast<Leaf *>(object)->block;
    const LayoutUnit w = b->width, x0 = w / 50;
    const LayoutUnit h = b->area ? (LayoutUnit)(b->area / (w - 2 * x0)) : b->height;
    *box = Rect{x0, -h, w - x0, 0};
    return 0;
}

void leafDestroy(void *object) { delete static_cast<Leaf *>(object); }

int blockBuild(void *, void *arg, BoxTreeCursor *c)
{
    Block *b = static_cast<Block *>(arg);
    b->builds++;
    b->width = BoxTree_getViewWidth(c->tree);
    if (!BoxTreeCursor_isFirst(c))
        return 0; /* the leaf is there; its box follows the new width */
    return BoxTreeCursor_addLeaf(c, new Leaf{b}, nullptr, leafBox, leafDestroy);
}

struct Doc {
    std::vector<std::unique_ptr<Block>> blocks;
    int rootBuilds = 0;
    int failAt = -1;
};

int rootBuild(void *user, void *, BoxTreeCursor *c)
{
    Doc *d = static_cast<Doc *>(user);
    d->rootBuilds++;
    for (size_t i = 0; i < d->blocks.size(); i++) {
        if (int rc = BoxTreeCursor_addList(c, nullptr, d->blocks[i].get(), blockBuild, nullptr))
            return rc;
        BoxTreeCursor_next(c);
    }
    return 0;
}

const LayoutUnit W = 240 * 682, H = 320 * 682;

class BoxTreeTest : public ::testing::Test {
protected:
    BoxTree *tree = nullptr;
    Doc doc;
    void make(std::initializer_list<LayoutUnit> heights, BoxTree **out = nullptr, Doc *d = nullptr)
    {
        Doc &into = d ? *d : doc;
        for (LayoutUnit h : heights) {
            into.blocks.push_back(std::make_unique<Block>());
            into.blocks.back()->height = h;
        }
        BoxTree **t = out ? out : &tree;
        ASSERT_EQ(BoxTree_create(t, nullptr), 0);
        ASSERT_EQ(BoxTree_setRoot(*t, &into, rootBuild, nullptr, nullptr), 0);
        BoxTree_setViewSize(*t, W, H);
    }
    void TearDown() override { BoxTree_destroy(tree); }
    int blockOf(const ScrollAnchor &a)
    {
        return a.kind == 1 && a.list ? indexOf(static_cast<Block *>(a.list->arg)) : -1;
    }
    int indexOf(Block *b)
    {
        for (size_t i = 0; i < doc.blocks.size(); i++)
            if (doc.blocks[i].get() == b)
                return (int)i;
        return -1;
    }
    int built()
    {
        int n = 0;
        for (auto &b : doc.blocks)
            n += b->builds > 0;
        return n;
    }
};

// Forward scrolls from the top and on: the margin above the first leaf, a leaf's exact height
// moving to the next leaf's top, empty leaves never holding the anchor, and only what the walk
// reached laid out.
TEST_F(BoxTreeTest, ForwardScrollsMoveTheAnchorLeafByLeaf)
{
    make({10000, 0, 20000, 30000, 40000, 50000});
    BoxTree_setViewSize(tree, W, 5000); /* a short view: the scrolls are not cut at the end */
    struct Case {
        LayoutUnit by;
        int block;
        LayoutUnit offset;
    } cases[] = {
        {10000 + M, 2, 0},   /* past the margin and the first leaf; the empty leaf skipped */
        {20000, 3, 0},       /* exactly a leaf's height: the next leaf's top */
        {100, 3, 100},
        {30000 - 100 + 5, 4, 5},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(BoxTree_scroll(tree, c.by), 0);
        const ScrollAnchor a = BoxTree_getAnchor(tree);
        EXPECT_EQ(a.kind, 1);
        EXPECT_EQ(blockOf(a), c.block) << "by " << c.by;
        EXPECT_EQ(a.offset, c.offset) << "by " << c.by;
        EXPECT_EQ(a.height, doc.blocks[(size_t)c.block]->height);
    }
    EXPECT_EQ(doc.blocks[5]->builds, 0) << "nothing below the view is laid out";
}

// At the ends the distance is cut by the overshoot and the anchor stays before the start or past
// the end; the more-content flags and extents follow.
TEST_F(BoxTreeTest, ScrollsAreCutAtBothEnds)
{
    const LayoutUnit leaf = H / 2;
    make({leaf, leaf, leaf, leaf});
    const LayoutUnit total = 4 * leaf;
    LayoutUnit d = 10 * H;
    EXPECT_EQ(BoxTree_scrollBy(tree, &d), 1);
    EXPECT_EQ(d, total + 2 * M - H) << "the view's bottom stops at the end's margin";
    ASSERT_EQ(BoxTree_scroll(tree, 10 * H), 0);
    LayoutUnit range = 0, position = 0;
    ASSERT_EQ(BoxTree_getExtents(tree, &range, &position), 0);
    EXPECT_EQ(range, total + 2 * M - H);
    EXPECT_EQ(position, range);
    int32_t before = 0, after = 0;
    BoxTree_getMoreFlags(tree, &before, &after);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 0);

    // Back up beyond the start: cut, then the anchor before the first leaf at the margin.
    LayoutUnit up = -10 * H;
    EXPECT_EQ(BoxTree_scrollBy(tree, &up), 1);
    EXPECT_EQ(up, -(total + 2 * M - H));
    ASSERT_EQ(BoxTree_scroll(tree, -10 * H), 0);
    ScrollAnchor a = BoxTree_getAnchor(tree);
    EXPECT_TRUE(a.kind == 0 || (a.kind == 1 && a.offset == -M)) << a.kind << " " << a.offset;
    ASSERT_EQ(BoxTree_getExtents(tree, &range, &position), 0);
    EXPECT_EQ(position, 0);
    BoxTree_getMoreFlags(tree, &before, &after);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 1);

    // A backward scroll landing on the first leaf's top stops there with offset 0.
    ASSERT_EQ(BoxTree_scroll(tree, M + leaf + 100), 0);
    a = BoxTree_getAnchor(tree);
    ASSERT_EQ(blockOf(a), 1);
    ASSERT_EQ(BoxTree_scroll(tree, -(leaf + 100)), 0);
    a = BoxTree_getAnchor(tree);
    EXPECT_EQ(blockOf(a), 0);
    EXPECT_EQ(a.offset, 0);
}

// Lists are laid out when a walk first reaches them: none at creation, the screen's worth when
// the view is fitted, the extents lay nothing new out, and a backward scroll lays out what it
// passes.
TEST_F(BoxTreeTest, ListsAreBuiltWhenFirstReached)
{
    std::initializer_list<LayoutUnit> hs = {H / 4, H / 4, H / 4, H / 4, H / 4, H / 4, H / 4, H / 4, H / 4, H / 4};
    make(hs);
    EXPECT_EQ(built(), 0);
    ASSERT_EQ(BoxTree_fitView(tree), 0);
    const int first = built();
    EXPECT_GE(first, 4);
    EXPECT_LE(first, 5);
    LayoutUnit range = 0, position = 0;
    ASSERT_EQ(BoxTree_getExtents(tree, &range, &position), 0);
    EXPECT_EQ(built(), first) << "extents count what is laid out";
    EXPECT_EQ(doc.rootBuilds, 1);
    // To the end: the view's top stops one view height above the end's margin, everything laid out.
    ASSERT_EQ(BoxTree_scroll(tree, 10 * H), 0);
    const ScrollAnchor a = BoxTree_getAnchor(tree);
    EXPECT_EQ(blockOf(a), 6);
    EXPECT_EQ(a.offset, M);
    EXPECT_EQ(built(), 10);
    EXPECT_EQ(doc.rootBuilds, 1);
}

// A new width lays the lists out again as the walk reaches them; the anchor keeps its share of
// its leaf; lists not laid out again are estimated by their area.
TEST_F(BoxTreeTest, ResizeKeepsTheAnchorsShareOfItsLeaf)
{
    make({});
    for (int i = 0; i < 6; i++) {
        doc.blocks.push_back(std::make_unique<Block>());
        doc.blocks.back()->area = (int64_t)W * 40000;
    }
    BoxTree_setViewSize(tree, W, 20000);
    ASSERT_EQ(BoxTree_fitView(tree), 0);
    const LayoutUnit h0 = (LayoutUnit)(doc.blocks[0]->area / (W - 2 * (W / 50)));
    ASSERT_EQ(BoxTree_scroll(tree, M + h0 + h0 / 4), 0);
    ScrollAnchor a = BoxTree_getAnchor(tree);
    ASSERT_EQ(blockOf(a), 1);
    const double share = (double)a.offset / a.height;
    BoxTree_setViewSize(tree, W / 2, 20000);
    a = BoxTree_getAnchor(tree);
    EXPECT_EQ(blockOf(a), 1);
    EXPECT_EQ(doc.blocks[1]->width, W / 2) << "the anchor's list is laid out again at once";
    EXPECT_GT(a.height, 2 * h0 - 10);
    EXPECT_NEAR((double)a.offset / a.height, share, 0.001);
    EXPECT_EQ(doc.blocks[0]->width, W) << "others wait for the walk";
    EXPECT_EQ(doc.blocks[4]->builds, 0);
    // The extents estimate the stale first leaf for the new width (its area over the narrower
    // strip) without laying it out; blocks never laid out count nothing.
    LayoutUnit range = 0, position = 0;
    ASSERT_EQ(BoxTree_getExtents(tree, &range, &position), 0);
    EXPECT_EQ(doc.blocks[0]->width, W);
    // The estimate keeps the old side margins: y0 x (x1 - x0) / (width - 2 x0).
    const double estimate = (double)h0 * (W - 2 * (W / 50)) / (W / 2 - 2 * (W / 50));
    EXPECT_NEAR(range, estimate + a.height + 2 * M - 20000, 2);
}

// Carrying a position over: the same lists by identity give the same leaf and offset; a list
// that no longer exists, or another root, gives the top.
TEST_F(BoxTreeTest, TakePositionFollowsListIdentities)
{
    make({20000, 30000, 40000, 50000});
    BoxTree_setViewSize(tree, W, 5000);
    ASSERT_EQ(BoxTree_scroll(tree, M + 20000 + 30000 + 123), 0);
    BoxTree *other = nullptr;
    ASSERT_EQ(BoxTree_create(&other, nullptr), 0);
    ASSERT_EQ(BoxTree_setRoot(other, &doc, rootBuild, nullptr, nullptr), 0);
    BoxTree_setViewSize(other, W, 5000);
    ASSERT_EQ(BoxTree_takePosition(other, tree), 0);
    ScrollAnchor a = BoxTree_getAnchor(other);
    EXPECT_EQ(a.kind, 1);
    EXPECT_EQ(a.list->arg, doc.blocks[2].get());
    EXPECT_EQ(a.offset, 123);
    EXPECT_EQ(a.height, 40000);
    // The anchor's block gone from the new tree: the top of the document.
    Doc fewer;
    fewer.blocks.push_back(std::make_unique<Block>());
    fewer.blocks.back()->height = 1000;
    BoxTree *third = nullptr;
    ASSERT_EQ(BoxTree_create(&third, nullptr), 0);
    ASSERT_EQ(BoxTree_setRoot(third, &fewer, rootBuild, nullptr, nullptr), 0);
    ASSERT_EQ(BoxTree_takePosition(third, tree), 0);
    a = BoxTree_getAnchor(third);
    EXPECT_EQ(a.kind, 0);
    EXPECT_EQ(a.offset, -M);
    BoxTree_destroy(third);
    BoxTree_destroy(other);
}

struct Seen {
    std::vector<std::pair<Block *, LayoutUnit>> leaves;
    Block *stopAt = nullptr;
};

intptr_t see(void *object, LayoutUnit y, void *data)
{
    Seen *s = static_cast<Seen *>(data);
    Block *b = static_cast<Leaf *>(object)->block;
    s->leaves.push_back({b, y});
    return b == s->stopAt ? 7 : 0;
}

// Subtree of one more block, walked in place by the searches and extents with the view's size.
struct Sub {
    BoxTree *tree = nullptr;
    int gets = 0, releases = 0;
};

BoxTree *subGet(void *user)
{
    Sub *s = static_cast<Sub *>(user);
    s->gets++;
    return s->tree;
}

void subRelease(void *user) { static_cast<Sub *>(user)->releases++; }

// A document whose root list ends with a sub-tree.
struct Framed {
    Doc doc;
    Sub sub;
};

int rootWithSub(void *user, void *arg, BoxTreeCursor *c)
{
    Framed *f = static_cast<Framed *>(user);
    if (int rc = rootBuild(&f->doc, arg, c))
        return rc;
    return BoxTreeCursor_addSubTree(c, nullptr, &f->sub, subGet, subRelease, nullptr);
}

// The search sees the leaves one view height down from the anchor, each with its place below
// the view's top, and stops at the first answer; the walk over everything goes through a
// sub-tree in place, handing it the view's size, and its leaves count in the extents.
TEST_F(BoxTreeTest, FindWalkAllAndSubTrees)
{
    const LayoutUnit leaf = H / 3;
    make({leaf, leaf, leaf, leaf, leaf});
    Seen s;
    EXPECT_EQ(BoxTree_find(tree, see, &s), 0);
    ASSERT_EQ(s.leaves.size(), 3u) << "one view height from the top margin";
    EXPECT_EQ(s.leaves[0].second, M);
    EXPECT_EQ(s.leaves[1].second, M + leaf);
    s = Seen{};
    s.stopAt = doc.blocks[1].get();
    EXPECT_EQ(BoxTree_find(tree, see, &s), 7);
    EXPECT_EQ(s.leaves.size(), 2u);

    // A tree whose root list ends with a sub-tree holding two more blocks.
    Framed p;
    Doc inner;
    BoxTree *subTree = nullptr;
    make({leaf, leaf}, &subTree, &inner);
    p.sub.tree = subTree;
    for (int i = 0; i < 2; i++) {
        p.doc.blocks.push_back(std::make_unique<Block>());
        p.doc.blocks.back()->height = leaf;
    }
    BoxTree *outer = nullptr;
    ASSERT_EQ(BoxTree_create(&outer, nullptr), 0);
    ASSERT_EQ(BoxTree_setRoot(outer, &p, rootWithSub, nullptr, nullptr), 0);
    BoxTree_setViewSize(outer, W, H / 2);
    s = Seen{};
    EXPECT_EQ(BoxTree_walkAll(outer, see, &s), 0);
    ASSERT_EQ(s.leaves.size(), 4u);
    EXPECT_EQ(s.leaves[2].first, inner.blocks[0].get()) << "the sub-tree's leaves follow in place";
    EXPECT_EQ(s.leaves[3].second, 3 * leaf);
    EXPECT_EQ(BoxTree_getViewHeight(subTree), H / 2) << "the sub-tree takes the view's size";
    EXPECT_EQ(p.sub.gets, p.sub.releases);
    LayoutUnit range = 0, position = 0;
    ASSERT_EQ(BoxTree_getExtents(outer, &range, &position), 0);
    EXPECT_EQ(range, 4 * leaf + 2 * M - H / 2);
    EXPECT_EQ(p.sub.gets, p.sub.releases);
    BoxTree_destroy(outer);
    BoxTree_destroy(subTree);
}

// Leaves tall enough that their running sum leaves the unit range: the walk over every leaf
// still reaches the last one, and a scroll by the largest distance is cut so the view's bottom
// stops at the end's margin (the view height added to it is not lost to the range).
TEST_F(BoxTreeTest, HugeLeavesAndDistancesKeepTheirArithmetic)
{
    const LayoutUnit big = 1 << 30;
    make({big, big, big});
    Seen s;
    EXPECT_EQ(BoxTree_walkAll(tree, see, &s), 0);
    EXPECT_EQ(s.leaves.size(), 3u) << "every leaf is visited, however far down";
    EXPECT_EQ(s.leaves.back().first, doc.blocks[2].get());

    BoxTree *small = nullptr;
    Doc d;
    make({H / 2, H / 2, H / 2}, &small, &d);
    const LayoutUnit total = 3 * (H / 2);
    LayoutUnit dist = LAYOUT_UNBOUNDED_MAX;
    EXPECT_EQ(BoxTree_scrollBy(small, &dist), 1);
    EXPECT_EQ(dist, total + 2 * M - H);
    ASSERT_EQ(BoxTree_scroll(small, LAYOUT_UNBOUNDED_MAX), 0);
    LayoutUnit range = 0, position = 0;
    ASSERT_EQ(BoxTree_getExtents(small, &range, &position), 0);
    EXPECT_EQ(position, range) << "the view ends at the end's margin, not past it";
    int32_t before = 0, after = 0;
    BoxTree_getMoreFlags(small, &before, &after);
    EXPECT_EQ(after, 0);
    BoxTree_destroy(small);
}

// A document that embeds itself: the walks over everything and the extents go ten sub-trees
// down and stop there, each tree taken handed back.
TEST_F(BoxTreeTest, SelfEmbeddingTreeIsWalkedTenDeep)
{
    Framed p;
    p.doc.blocks.push_back(std::make_unique<Block>());
    p.doc.blocks.back()->height = 1000;
    BoxTree *self = nullptr;
    ASSERT_EQ(BoxTree_create(&self, nullptr), 0);
    ASSERT_EQ(BoxTree_setRoot(self, &p, rootWithSub, nullptr, nullptr), 0);
    BoxTree_setViewSize(self, W, H);
    p.sub.tree = self;
    Seen s;
    EXPECT_EQ(BoxTree_walkAll(self, see, &s), 0);
    EXPECT_EQ(s.leaves.size(), size_t(1 + BOXTREE_MAX_DEPTH));
    s = Seen{};
    EXPECT_EQ(BoxTree_find(self, see, &s), 0);
    EXPECT_EQ(s.leaves.size(), size_t(1 + BOXTREE_MAX_DEPTH));
    LayoutUnit range = 0, position = 0;
    ASSERT_EQ(BoxTree_getExtents(self, &range, &position), 0);
    EXPECT_EQ(range, 0) << "eleven leaves of 1000 fit in the view";
    BoxTree_setViewSize(self, W / 2, H); /* every list out of date, down the same ten levels */
    s = Seen{};
    EXPECT_EQ(BoxTree_walkAll(self, see, &s), 0);
    EXPECT_EQ(s.leaves.size(), size_t(1 + BOXTREE_MAX_DEPTH));
    EXPECT_EQ(p.sub.gets, p.sub.releases);
    BoxTree_destroy(self);
}

// A document with a sub-tree between its blocks: its own blocks, then the sub-tree, then more.
struct Sandwich {
    Doc before, after;
    Sub sub;
};

int rootSandwich(void *user, void *arg, BoxTreeCursor *c)
{
    Sandwich *w = static_cast<Sandwich *>(user);
    if (int rc = rootBuild(&w->before, arg, c))
        return rc;
    c->index = (int32_t)w->before.blocks.size();
    if (int rc = BoxTreeCursor_addSubTree(c, nullptr, &w->sub, subGet, subRelease, nullptr))
        return rc;
    BoxTreeCursor_next(c);
    for (size_t i = 0; i < w->after.blocks.size(); i++) {
        if (int rc = BoxTreeCursor_addList(c, nullptr, w->after.blocks[i].get(), blockBuild, nullptr))
            return rc;
        BoxTreeCursor_next(c);
    }
    return 0;
}

void addBlocks(Doc *d, std::initializer_list<LayoutUnit> heights)
{
    for (LayoutUnit h : heights) {
        d->blocks.push_back(std::make_unique<Block>());
        d->blocks.back()->height = h;
    }
}

Block *blockAt(const ScrollAnchor &a) { return a.kind == 1 && a.list ? static_cast<Block *>(a.list->arg) : nullptr; }

// Scrolling into, through and out of an embedded document: the outer tree's anchor names the
// sub-tree entry and the embedded tree's own anchor holds the leaf; the walks go on from there
// in both directions, the extents and the search follow the chain, and a new outer tree takes
// the position over into the same sub-tree.
TEST_F(BoxTreeTest, AnchorChainsLeadIntoSubTrees)
{
    Sandwich w;
    addBlocks(&w.before, {1000});
    addBlocks(&w.after, {1000});
    Doc inner;
    BoxTree *sub = nullptr;
    make({1000, 1000}, &sub, &inner);
    w.sub.tree = sub;
    ASSERT_EQ(BoxTree_create(&tree, nullptr), 0);
    ASSERT_EQ(BoxTree_setRoot(tree, &w, rootSandwich, nullptr, nullptr), 0);
    BoxTree_setViewSize(tree, W, 500);
    Block *A = w.before.blocks[0].get(), *B = w.after.blocks[0].get();
    Block *C = inner.blocks[0].get(), *D = inner.blocks[1].get();

    struct Step {
        LayoutUnit by;
        Block *leaf;       /* where the anchor ends */
        bool inside;       /* in the embedded tree */
        LayoutUnit offset;
    };
    const Step steps[] = {
        {M + 1000 + 500, C, true, 500}, /* from the top into the sub-tree's first leaf */
        {1000, D, true, 500},           /* on within it, from its own anchor */
        {100, D, true, 600},            /* inside the leaf: no walk, both anchors move */
        {1000, B, false, 600},          /* out past its end onto the next block */
        {-1000, D, true, 600},          /* back into it from below */
        {-2000, A, false, 600},         /* and out above it */
        {1500, D, true, 100},           /* through it again from above */
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.by);
        ASSERT_EQ(BoxTree_scroll(tree, st.by), 0);
        const ScrollAnchor outer = BoxTree_getAnchor(tree);
        ASSERT_EQ(outer.kind, 1);
        if (st.inside) {
            EXPECT_NE(outer.subTree, nullptr);
            EXPECT_EQ(outer.list, nullptr);
            EXPECT_EQ(outer.offset, st.offset) << "the outer anchor carries the offset for its arithmetic";
            const ScrollAnchor in = BoxTree_getAnchor(sub);
            EXPECT_EQ(blockAt(in), st.leaf);
            EXPECT_EQ(in.offset, st.offset);
        } else {
            EXPECT_EQ(outer.subTree, nullptr);
            EXPECT_EQ(blockAt(outer), st.leaf);
            EXPECT_EQ(outer.offset, st.offset);
        }
        EXPECT_EQ(w.sub.gets, w.sub.releases);
    }

    // The view's top 100 into D: the extents count A, C and that much of D.
    LayoutUnit range = 0, position = 0;
    ASSERT_EQ(BoxTree_getExtents(tree, &range, &position), 0);
    EXPECT_EQ(position, M + 1000 + 1000 + 100);
    EXPECT_EQ(range, 4000 + 2 * M - 500);
    int32_t before = -1, after = -1;
    BoxTree_getMoreFlags(tree, &before, &after);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);

    // The search starts at the chain's leaf and runs on out of the sub-tree.
    BoxTree_setViewSize(tree, W, 1000);
    Seen s;
    EXPECT_EQ(BoxTree_find(tree, see, &s), 0);
    ASSERT_EQ(s.leaves.size(), 2u);
    EXPECT_EQ(s.leaves[0], std::make_pair(D, LayoutUnit(-100)));
    EXPECT_EQ(s.leaves[1], std::make_pair(B, LayoutUnit(900)));

    // A new outer tree with the same sub-tree entry: the position goes into the sub-tree.
    BoxTree *other = nullptr;
    ASSERT_EQ(BoxTree_create(&other, nullptr), 0);
    ASSERT_EQ(BoxTree_setRoot(other, &w, rootSandwich, nullptr, nullptr), 0);
    BoxTree_setViewSize(other, W, 1000);
    ASSERT_EQ(BoxTree_takePosition(other, tree), 0);
    const ScrollAnchor taken = BoxTree_getAnchor(other);
    ASSERT_NE(taken.subTree, nullptr);
    EXPECT_EQ(taken.subTree->user, &w.sub);
    EXPECT_TRUE(taken.subTree->parent == BoxTree_rootList(other)) << "the new tree's own entry";
    EXPECT_EQ(taken.offset, 100);
    ASSERT_EQ(BoxTree_scroll(other, 1000), 0);
    EXPECT_EQ(blockAt(BoxTree_getAnchor(other)), B);
    EXPECT_EQ(BoxTree_getAnchor(other).offset, 100);
    EXPECT_EQ(w.sub.gets, w.sub.releases);
    BoxTree_destroy(other);
    BoxTree_destroy(sub);
}

// A sub-tree that cannot be had (its document not shown now) counts as passing the start, so a
// chain into it goes on from the entry after it.
TEST_F(BoxTreeTest, ChainIntoAGoneSubTreeGoesOnAfterIt)
{
    Sandwich w;
    addBlocks(&w.before, {1000});
    addBlocks(&w.after, {1000, 1000});
    Doc inner;
    BoxTree *sub = nullptr;
    make({1000}, &sub, &inner);
    w.sub.tree = sub;
    ASSERT_EQ(BoxTree_create(&tree, nullptr), 0);
    ASSERT_EQ(BoxTree_setRoot(tree, &w, rootSandwich, nullptr, nullptr), 0);
    BoxTree_setViewSize(tree, W, 500);
    ASSERT_EQ(BoxTree_scroll(tree, M + 1000 + 200), 0);
    ASSERT_NE(BoxTree_getAnchor(tree).subTree, nullptr);
    ASSERT_EQ(w.sub.gets, w.sub.releases);
    const int released = w.sub.releases;
    w.sub.tree = nullptr;
    ASSERT_EQ(BoxTree_scroll(tree, 1000), 0);
    const ScrollAnchor a = BoxTree_getAnchor(tree);
    EXPECT_EQ(a.subTree, nullptr);
    EXPECT_EQ(blockAt(a), w.after.blocks[1].get()) << "1200 from the after-blocks' start";
    EXPECT_EQ(a.offset, 200);
    EXPECT_EQ(w.sub.releases, released) << "a tree not had is not released";
    BoxTree_destroy(sub);
}

int failingBuild(void *, void *, BoxTreeCursor *) { return 47; }

// A builder's failure (a stop request here) ends the walk and comes back from the scroll; the
// anchor stays where it was.
TEST_F(BoxTreeTest, BuilderFailureEndsTheWalk)
{
    ASSERT_EQ(BoxTree_create(&tree, nullptr), 0);
    ASSERT_EQ(BoxTree_setRoot(tree, &doc, failingBuild, nullptr, nullptr), 0);
    BoxTree_setViewSize(tree, W, H);
    const ScrollAnchor before = BoxTree_getAnchor(tree);
    EXPECT_EQ(BoxTree_scroll(tree, 1000 + M), 47);
    const ScrollAnchor after = BoxTree_getAnchor(tree);
    EXPECT_EQ(after.kind, before.kind);
    EXPECT_EQ(after.offset, before.offset);
}

// Builders that note when two of them run at once: each stays a moment inside, so that a walk on
// another thread that does not wait its turn is caught there.
struct Overlaps {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> builds{0};
};
Overlaps gOverlaps;

int watchedBlockBuild(void *user, void *arg, BoxTreeCursor *c)
{
    if (gOverlaps.inside.fetch_add(1) > 0)
        gOverlaps.overlaps++;
    gOverlaps.builds++;
    // A short spin, not yields: on a loaded machine every yield can give the core away for a whole
    // time slice, and thousands of builds then take minutes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    while (std::chrono::steady_clock::now() < until) {
    }
    const int rc = blockBuild(user, arg, c);
    gOverlaps.inside--;
    return rc;
}

int watchedRootBuild(void *user, void *, BoxTreeCursor *c)
{
    if (gOverlaps.inside.fetch_add(1) > 0)
        gOverlaps.overlaps++;
    Doc *d = static_cast<Doc *>(user);
    int rc = 0;
    for (size_t i = 0; i < d->blocks.size() && !rc; i++) {
        rc = BoxTreeCursor_addList(c, nullptr, d->blocks[i].get(), watchedBlockBuild, nullptr);
        BoxTreeCursor_next(c);
        std::this_thread::yield();
    }
    gOverlaps.inside--;
    return rc;
}

intptr_t countLeaf(void *, LayoutUnit, void *data)
{
    ++*static_cast<int *>(data);
    return 0;
}

// The display thread and the layout thread walk one tree at once (scrolling, searching, resizing,
// a new pass taking the position): they take turns, so no two builders ever run together and the
// lists they fill stay whole.
TEST_F(BoxTreeTest, WalksOnTwoThreadsTakeTurns)
{
    for (int i = 0; i < 40; i++) {
        doc.blocks.push_back(std::make_unique<Block>());
        doc.blocks.back()->height = 20000 + 500 * i;
    }
    ASSERT_EQ(BoxTree_create(&tree, nullptr), 0);
    ASSERT_EQ(BoxTree_setRoot(tree, &doc, watchedRootBuild, nullptr, nullptr), 0);
    BoxTree_setViewSize(tree, W, H);
    gOverlaps.overlaps = 0;
    gOverlaps.builds = 0;
    std::atomic<bool> go{false};
    std::atomic<int> failures{0};
    std::thread display([&] {
        while (!go) {
        }
        for (int n = 0; n < 60; n++) {
            int leaves = 0;
            if (BoxTree_scroll(tree, n % 2 ? -150000 : 200000) > 1)
                failures++;
            BoxTree_find(tree, countLeaf, &leaves);
            LayoutUnit range = 0, position = 0;
            if (BoxTree_getExtents(tree, &range, &position))
                failures++;
        }
    });
    std::thread layout([&] {
        while (!go) {
        }
        for (int n = 0; n < 60; n++) {
            BoxTree_setViewSize(tree, n % 2 ? W / 2 : W, H); /* every list out of date */
            int leaves = 0;
            BoxTree_walkAll(tree, countLeaf, &leaves);
            if (BoxTree_fitView(tree))
                failures++;
        }
    });
    go = true;
    display.join();
    layout.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(gOverlaps.builds.load(), 40) << "the walks built their lists again and again";
    EXPECT_EQ(gOverlaps.overlaps.load(), 0) << "two builders ran at once on one tree";
    int leaves = 0;
    BoxTree_walkAll(tree, countLeaf, &leaves);
    EXPECT_EQ(leaves, 40);
}

} // namespace
