// Engine state, memory pool, undo stack and pointer list.
#include <gtest/gtest.h>

#include "imgundo.h"

namespace {

struct Calls {
    int count = 0, level = -1;
};

void onLow(int level, void *arg)
{
    Calls *c = (Calls *)arg;
    c->count++;
    c->level = level;
}

TEST(ImgPool, BudgetReserveAndLevels)
{
    ImgFwContext *ctx = nullptr;
    ASSERT_EQ(ImgFw_CreateContext(nullptr, &ctx), 0);
    ASSERT_EQ(ImgEngine_CreateState(ctx), 0);
    ImgMemSettings m = {1024, 0};
    ASSERT_EQ(ImgEngine_SetMemoryBudget(ctx, &m), 0);
    EXPECT_EQ(m.keyStep, 1);
    ImgEngineState *st = nullptr;
    ASSERT_EQ(ImgEngine_GetState(ctx, &st), 0);
    ImgPool *p = st->pool;
    int64_t avail = 0;
    ImgPool_Available(p, &avail);
    EXPECT_EQ(avail, 1048576 - 51200);
    Calls c;
    ImgPool_SetLowMemoryHandler(p, onLow, nullptr, &c);
    // a needed allocation over budget succeeds after the callback had its chance
    void *big = ImgPool_Alloc(p, 2 << 20, 0);
    ASSERT_TRUE(big);
    EXPECT_EQ(c.count, 1);
    EXPECT_EQ(c.level, 0);
    int64_t used = p->inUse;
    // an optional one is refused and changes nothing
    EXPECT_EQ(ImgPool_Alloc(p, 100, 2), nullptr);
    EXPECT_EQ(c.level, 2);
    EXPECT_EQ(p->inUse, used);
    ImgPool_Free(p, big);
    void *small = ImgPool_Alloc(p, 100, 0);
    EXPECT_EQ(p->inUse, 100 + IMG_POOL_HEADER);
    EXPECT_EQ((uintptr_t)small % 16, 0u);
    small = ImgPool_Realloc(p, small, 300);
    EXPECT_EQ(p->inUse, 300 + IMG_POOL_HEADER);
    ImgPool_Free(p, small);
    EXPECT_EQ(p->inUse, 0);
    EXPECT_EQ(ImgEngine_DestroyState(ctx), 0);
    EXPECT_EQ(ImgEngine_DestroyState(ctx), 0x42003);
    EXPECT_EQ(ImgEngine_SetMemoryBudget(ctx, &m), 0x42008);
    ImgFw_DestroyContext(ctx);
}

// The pool's growth call counts the new block but asks neither the budget nor the low-memory
// handler (a grown list must not be refused half-way or free caches under its caller); the
// old contents come along, a shrink keeps the first bytes.
TEST(ImgPool, GrowthSkipsTheBudgetAndTheHandler)
{
    ImgPool *p = nullptr;
    ASSERT_EQ(ImgPool_Create(nullptr, 4096, 2048, &p), 0);
    Calls c;
    ImgPool_SetLowMemoryHandler(p, onLow, nullptr, &c);
    unsigned char *b = (unsigned char *)ImgPool_Alloc(p, 64, 0);
    ASSERT_TRUE(b);
    for (int i = 0; i < 64; ++i)
        b[i] = (unsigned char)i;
    b = (unsigned char *)ImgPool_Realloc(p, b, 100000);       // far past the budget
    ASSERT_TRUE(b);
    EXPECT_EQ(c.count, 0);
    EXPECT_EQ(p->inUse, 100000 + IMG_POOL_HEADER);
    int same = 0;
    for (int i = 0; i < 64; ++i)
        same += b[i] == i;
    EXPECT_EQ(same, 64);
    b = (unsigned char *)ImgPool_Realloc(p, b, 8);
    ASSERT_TRUE(b);
    EXPECT_EQ(b[7], 7);
    EXPECT_EQ(p->inUse, 8 + IMG_POOL_HEADER);
    EXPECT_EQ(c.count, 0);
    ImgPool_Free(p, b);
    EXPECT_EQ(p->inUse, 0);
    ImgPool_Destroy(p);
}

struct Released {
    std::vector<void *> items;
};
Released *g_released;

void release(ImgPool *, void *r)
{
    g_released->items.push_back(r);
}

TEST(ImgUndo, CapacityOneStackAndList)
{
    Released rel;
    g_released = &rel;
    ImgPool *pool = nullptr;
    ImgPool_Create(nullptr, 1 << 20, 0, &pool);
    int a, b, c;
    ImgUndoStack *s = ImgUndoStack_Create(1, release, pool);
    ASSERT_TRUE(s);
    ImgUndoStack_Push(s, &a);
    ImgUndoStack_Push(s, &a);   // already on top: nothing
    EXPECT_TRUE(rel.items.empty());
    ImgUndoStack_Push(s, &b);
    ASSERT_EQ(rel.items.size(), 1u);
    EXPECT_EQ(rel.items[0], &a);
    EXPECT_EQ(ImgUndoStack_Pop(s), &b);
    EXPECT_FALSE(ImgUndoStack_CanUndo(s));
    EXPECT_TRUE(ImgUndoStack_CanRedo(s));
    ImgUndoStack_Push(s, &c);   // the redo tail goes
    ASSERT_EQ(rel.items.size(), 2u);
    EXPECT_EQ(rel.items[1], &b);
    EXPECT_EQ(ImgUndoStack_Redo(s), nullptr);
    ImgUndoStack_Destroy(s);
    EXPECT_EQ(rel.items.back(), &c);

    rel.items.clear();
    ImgPtrList *l = nullptr;
    ASSERT_EQ(ImgPtrList_Create(2, 3, release, &l, pool), 0);
    EXPECT_EQ(l->capacity, 5);
    int items[6];
    for (int &i : items)
        ASSERT_EQ(ImgPtrList_Append(l, &i), 0);
    EXPECT_EQ(l->capacity, 10);
    EXPECT_EQ(ImgPtrList_At(l, 5), &items[5]);
    EXPECT_EQ(ImgPtrList_At(l, 6), nullptr);
    EXPECT_EQ(ImgPtrList_Replace(l, 6, &a), 0x42003);
    ImgPtrList_Replace(l, 0, &a);
    EXPECT_EQ(rel.items.back(), &items[0]);
    ImgPtrList_Destroy(l);
    EXPECT_EQ(rel.items.size(), 7u);
    EXPECT_EQ(pool->inUse, 0);
    ImgPool_Destroy(pool);
}

} // namespace

#include "imgsession.h"

namespace {

struct Seen {
    std::vector<int> values;
};
int seenRange(int percent, void *user)
{
    ((Seen *)user)->values.push_back(percent);
    return 1;
}
int seenHost(int percent, int phase, void *user)
{
    ((Seen *)user)->values.push_back(percent * 10 + phase);
    return percent >= 90;   // the host cancels at 90
}

TEST(ImgProgress, AdaptersMapOntoTheirSlice)
{
    Seen seen;
    ImgRangeProgress r = {seenRange, &seen, 20, 60, 0};
    EXPECT_EQ(ImgProgress_ToRange(50, &r), 1);
    EXPECT_EQ(ImgProgress_ToRange(50, &r), 1);   // unchanged: nothing reported
    ASSERT_EQ(seen.values.size(), 1u);
    EXPECT_EQ(seen.values[0], 40);
    Seen host;
    ImgHostProgress h = {seenHost, &host, 3, 0, 100, 0};
    EXPECT_EQ(ImgProgress_ToHost(50, &h), 1);
    EXPECT_EQ(ImgProgress_ToHost(90, &h), 0);
    EXPECT_EQ(host.values, (std::vector<int>{503, 903}));
    ImgHostProgress none = {nullptr, nullptr, 0, 0, 100, 0};
    EXPECT_EQ(ImgProgress_ToHost(10, &none), 1);
}

} // namespace
