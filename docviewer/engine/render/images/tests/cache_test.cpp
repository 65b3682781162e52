// The decoded-image cache's byte budget, pins and least-recently-used eviction.
#include "images_fixture.h"

namespace {

// Runs the cache on a budget of 100 bytes with four entries that own no pixels and merely count
// their evictions, so the charge can be followed by plain sums. SetUp sets the budget before it
// starts the cache, and TearDown releases the cache before the base fixture goes.
struct Entry {
    // Has to stay first: onEvict casts the entry's address to Entry.
    ImageCacheEntry e;
    int evicted = 0;
};

void onEvict(Engine_Context *, ImageCacheEntry *e) { reinterpret_cast<Entry *>(e)->evicted++; }

class ImageCacheTest : public ImagesTest {
protected:
    void SetUp() override
    {
        ImagesTest::SetUp();
        Config_setIntA(ctx, ctx->pal.config, nullptr, "Drovan_Image_Cache_Bytes", 100, 0);
        ASSERT_EQ(ImageCache_init(ctx), 0);
        for (Entry &x : entries)
            ImageCacheEntry_init(&x.e, onEvict);
    }
    void TearDown() override
    {
        ImageCache_release(ctx);
        EXPECT_EQ(ctx->imageCache, nullptr);
        ImagesTest::TearDown();
    }
    uint32_t charged()
    {
        uint32_t c = 0;
        ImageCache_getUsage(ctx, &c, nullptr);
        return c;
    }
    Entry entries[4];
};

TEST_F(ImageCacheTest, PinnedEntriesAreNeverEvicted)
{
    ASSERT_EQ(ImageCache_reserve(ctx, &entries[0].e, 60), 1);
    ASSERT_EQ(ImageCache_reserve(ctx, &entries[1].e, 30), 1);
    ImageCache_pin(ctx, &entries[0].e);
    // 60 pinned + 30: a reservation of 50 cannot be covered by the 30 unpinned bytes.
    EXPECT_EQ(ImageCache_reserve(ctx, &entries[2].e, 50), 0);
    EXPECT_EQ(entries[1].evicted, 0);
    EXPECT_EQ(charged(), 90u);
    // 90 + 10 fills the budget exactly, so nothing has to go.
    EXPECT_EQ(ImageCache_reserve(ctx, &entries[2].e, 10), 1);
    EXPECT_EQ(charged(), 100u);
    EXPECT_EQ(entries[1].evicted, 0);
    ImageCache_unpin(ctx, &entries[0].e);
}

TEST_F(ImageCacheTest, LeastRecentlyUsedGoesFirstAndTheBudgetEvictsAll)
{
    ASSERT_EQ(ImageCache_reserve(ctx, &entries[0].e, 40), 1);
    ASSERT_EQ(ImageCache_reserve(ctx, &entries[1].e, 40), 1);
    ImageCache_touch(ctx, &entries[0].e);
    // 80 + 30 is 110, so one entry must go; the touch made entry 0 the more recent of the two.
    ASSERT_EQ(ImageCache_reserve(ctx, &entries[2].e, 30), 1);
    EXPECT_EQ(entries[1].evicted, 1) << "the older untouched entry";
    EXPECT_EQ(entries[0].evicted, 0);
    // This needs the whole budget, so both remaining entries go and the 70 bytes charged become
    // 100.
    EXPECT_EQ(ImageCache_reserve(ctx, &entries[3].e, 100), 1);
    EXPECT_EQ(entries[0].evicted + entries[2].evicted, 2);
    EXPECT_EQ(charged(), 100u);
    EXPECT_EQ(ImageCache_reserve(ctx, &entries[0].e, 101), 0) << "above the budget";
}

TEST_F(ImageCacheTest, ReservingTwiceChargesOnceAndResizeNeedsTheOnlyPin)
{
    ASSERT_EQ(ImageCache_reserve(ctx, &entries[0].e, 20), 1);
    ASSERT_EQ(ImageCache_reserve(ctx, &entries[0].e, 20), 1);
    EXPECT_EQ(charged(), 20u);
    ImageCache_lock(ctx);
    EXPECT_EQ(ImageCache_resize(ctx, &entries[0].e, 50), 1) << "not pinned: unchanged";
    ImageCacheEntry_pin(&entries[0].e);
    // With the entry pinned the same call takes effect, and the charge rises from 20 to 50.
    EXPECT_EQ(ImageCache_resize(ctx, &entries[0].e, 50), 1);
    ImageCache_unlock(ctx);
    EXPECT_EQ(charged(), 50u);
    ImageCache_lock(ctx);
    // Size 0 gives the charge back while the entry is still pinned.
    EXPECT_EQ(ImageCache_resize(ctx, &entries[0].e, 0), 0);
    ImageCacheEntry_unpin(&entries[0].e);
    ImageCache_unlock(ctx);
    EXPECT_EQ(charged(), 0u);
}

} // namespace
