// The glyph path cache and glyph-mask cache: sizes, misses without a cache, eviction of the
// oldest chain head, merging of freed space, and purging one instance.
#include "fonts_fixture.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

struct Block {
    uint8_t *b = nullptr;
    ~Block() { PathCache_destroy(b); }
};

Path *square(int32_t n)
{
    Path *p = nullptr;
    Path_create(&p, 0x10000);
    Path_moveTo(p, 0, 0);
    for (int32_t i = 1; i < n; i++)
        Path_lineTo(p, i * 10, (i % 2) * 10);
    Path_close(p);
    return p;
}

TEST(GlyphCaches, SizesAndDisabledCaches)
{
    Block a, b;
    ASSERT_EQ(PathCache_create(256, &a.b), 0);
    ASSERT_EQ(PathCache_create(262144, &b.b), 0);
    Path *p = square(4);
    Path *in = p;
    EXPECT_EQ(PathCache_insert(a.b, &a, 7, &in), 1);
    EXPECT_NE(in, p) << "the cached copy replaces the caller's";
    Path *found = nullptr;
    EXPECT_EQ(PathCache_find(a.b, &a, 7, &found), 1);
    EXPECT_EQ(found, in);
    EXPECT_EQ(Path_getDataSize(found), Path_getDataSize(p));
    EXPECT_EQ(PathCache_find(a.b, &b, 7, &found), 0) << "another instance";
    // A size of 0: no cache, every lookup misses, nothing is stored.
    uint8_t *none = nullptr;
    ASSERT_EQ(PathCache_create(0, &none), 0);
    EXPECT_EQ(none, nullptr);
    in = p;
    EXPECT_EQ(PathCache_insert(none, &a, 7, &in), 0);
    EXPECT_EQ(in, p);
    EXPECT_EQ(PathCache_find(none, &a, 7, &found), 0);
    Path_destroy(p);
}

TEST(GlyphCaches, OldestGoesFirstAndRecentUseKeepsAnEntry)
{
    Block c;
    ASSERT_EQ(PathCache_create(16, &c.b), 0); /* 16 KB: a few dozen of these paths */
    Path *p = square(24);
    const int instA = 0;
    int inserted = 0;
    for (uint32_t g = 0; g < 200; g++) {
        Path *in = p;
        inserted += PathCache_insert(c.b, &instA, g, &in);
        Path *hit = nullptr;
        PathCache_find(c.b, &instA, 0, &hit); /* glyph 0 stays in use */
    }
    EXPECT_EQ(inserted, 200);
    Path *hit = nullptr;
    EXPECT_EQ(PathCache_find(c.b, &instA, 0, &hit), 1) << "recently used";
    EXPECT_EQ(PathCache_find(c.b, &instA, 199, &hit), 1) << "newest";
    EXPECT_EQ(PathCache_find(c.b, &instA, 1, &hit), 0) << "oldest gone";
    // A path larger than the heap is not cached and evicts nothing.
    Path *big = square(2000);
    Path *in = big;
    EXPECT_EQ(PathCache_insert(c.b, &instA, 500, &in), 0);
    EXPECT_EQ(PathCache_find(c.b, &instA, 199, &hit), 1);
    Path_destroy(big);
    Path_destroy(p);
}

TEST(GlyphCaches, PurgeLeavesOtherInstances)
{
    Block c;
    ASSERT_EQ(PathCache_create(64, &c.b), 0);
    Path *p = square(8);
    int a = 0, b = 0;
    for (uint32_t g = 0; g < 20; g++) {
        Path *in = p;
        PathCache_insert(c.b, &a, g, &in);
        in = p;
        PathCache_insert(c.b, &b, g, &in);
    }
    PathCache_purgeInstance(c.b, &a);
    Path *hit = nullptr;
    for (uint32_t g = 0; g < 20; g++) {
        EXPECT_EQ(PathCache_find(c.b, &a, g, &hit), 0);
        EXPECT_EQ(PathCache_find(c.b, &b, g, &hit), 1);
    }
    // The freed space merged: a path as large as all of a's fits without evicting b's.
    Path *in = p;
    EXPECT_EQ(PathCache_insert(c.b, &a, 99, &in), 1);
    for (uint32_t g = 0; g < 20; g++)
        EXPECT_EQ(PathCache_find(c.b, &b, g, &hit), 1);
    Path_destroy(p);
}

// A one-row mask of the given flat size laid out in storage, its runs all of the fill byte.
CoverageMask *flatMask(std::vector<uint8_t> &storage, size_t flat, uint8_t fill)
{
    storage.assign(flat, 0);
    auto *m = reinterpret_cast<CoverageMask *>(storage.data());
    *m = CoverageMask{};
    m->width = 1;
    m->height = 1;
    m->rowsSize = 4;
    m->rows = reinterpret_cast<int32_t *>(m + 1);
    m->runsSize = int32_t(flat - sizeof(CoverageMask) - 4);
    m->runs = storage.data() + sizeof(CoverageMask) + 4;
    std::memset(m->runs, fill, size_t(m->runsSize));
    return m;
}

// Masks of every size the heap hands out, first one of 512 + 8j bytes then ones of 512, in a
// fresh 16 KB cache for each j: for one of them the heap's last free piece is 8 bytes larger than
// a mask. Each copy stands on its own 8-byte boundary and keeps its bytes while later masks come
// and go (a free piece too small for its own header once let the next mask's bytes become the
// free list's size, and later masks were copied to odd addresses).
TEST(GlyphCaches, MasksStayAlignedAndWholeWhateverTheirSizes)
{
    const Matrix ident{0x10000, 0, 0, 0x10000, 0, 0};
    const int inst = 0;
    for (int j = 0; j < 64; j++) {
        SCOPED_TRACE(j);
        Block c;
        ASSERT_EQ(GlyphCache_create(16, &c.b), 0);
        std::vector<uint8_t> storage;
        std::vector<std::pair<uint32_t, size_t>> kept; /* key, flat size */
        for (uint32_t key = 0; key < 40; key++) {
            const size_t flat = key == 0 ? size_t(512 + 8 * j) : 512;
            CoverageMask *in = flatMask(storage, flat, uint8_t(key + 1));
            ASSERT_EQ(CoverageMask_flatSize(in), flat);
            ASSERT_EQ(GlyphCache_insert(c.b, &inst, key, &ident, 1, 1, &in), 1) << key;
            ASSERT_EQ(reinterpret_cast<uintptr_t>(in) % alignof(CoverageMask), 0u) << key;
            kept.emplace_back(key, flat);
        }
        int found = 0;
        for (const auto &k : kept) {
            CoverageMask *m = nullptr;
            if (!GlyphCache_find(c.b, &inst, k.first, &ident, 1, 1, &m))
                continue; /* evicted */
            found++;
            ASSERT_EQ(reinterpret_cast<uintptr_t>(m) % alignof(CoverageMask), 0u) << k.first;
            EXPECT_EQ(CoverageMask_flatSize(m), k.second) << k.first;
            EXPECT_EQ(m->width, 1) << k.first;
            EXPECT_EQ(m->runs, reinterpret_cast<uint8_t *>(m->rows) + 4) << k.first;
            bool whole = true;
            for (int32_t i = 0; i < m->runsSize; i++)
                whole = whole && m->runs[i] == uint8_t(k.first + 1);
            EXPECT_TRUE(whole) << "mask " << k.first << " was overwritten";
        }
        EXPECT_GT(found, 10) << "the newest masks stay";
    }
}

} // namespace
