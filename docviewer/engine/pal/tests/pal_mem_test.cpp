// The engine heap: block kinds by size, bins, pool splitting and merging, system blocks, the
// reserve, realloc across kinds, trim, sanitizer visibility and a threaded stress run.
// Sizes here are the 64-bit layout's: 16-byte headers and alignment, 48-byte smallest pool block.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "pal_mem.h"
#include "pal_mem_internal.h"
#include "utilmeminfo.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

size_t poolBytes(const void *p) { return Pal_Mem_debugHeader(p); }

struct BinsOff {
    BinsOff() { Pal_Mem_finalBins(); }
    ~BinsOff() { Pal_Mem_finalBins(); }
};

void fill(void *p, size_t n, unsigned char seed)
{
    for (size_t i = 0; i < n; i++)
        static_cast<unsigned char *>(p)[i] = (unsigned char)(seed + i * 7);
}
bool check(const void *p, size_t n, unsigned char seed)
{
    for (size_t i = 0; i < n; i++)
        if (static_cast<const unsigned char *>(p)[i] != (unsigned char)(seed + i * 7))
            return false;
    return true;
}

} // namespace

TEST(PalMem, ZeroAndNull)
{
    Pal_Mem_takeFailure();
    EXPECT_EQ(Pal_Mem_malloc(0), nullptr);
    EXPECT_EQ(Pal_Mem_takeFailure(), 0) << "size 0 is not a failure";
    EXPECT_EQ(Pal_Mem_free(nullptr), 0);
    EXPECT_EQ(Pal_Mem_realloc(nullptr, 0), nullptr);
}

TEST(PalMem, BlockKindByRequestSize)
{
    BinsOff off;
    struct Case {
        size_t request;
        uintptr_t header; /* pool or system block size */
    } cases[] = {
        {4, PAL_MEM_MIN_BLOCK},            /* bins inactive: smallest pool block */
        {65, 96},                          /* 80 rounded + 16 header */
        {65504, 65520},                    /* largest pool block below the boundary */
        {65505, 65536},                    /* first system block */
        {200000, 200016},
    };
    for (const Case &c : cases) {
        void *p = Pal_Mem_malloc(c.request);
        ASSERT_NE(p, nullptr) << c.request;
        EXPECT_EQ(poolBytes(p), c.header) << c.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % PAL_MEM_ALIGN, 0u);
        fill(p, c.request, 3);
        EXPECT_TRUE(check(p, c.request, 3));
        Pal_Mem_free(p);
    }
    EXPECT_EQ(Pal_Mem_debugCheck(), 1);
}

TEST(PalMem, EverySizeClassIsABinBlock)
{
    BinsOff off;
    Pal_Mem_initBins();
    const uint32_t classOf[] = {4, 8, 16, 24, 32, 48, 64};
    std::vector<void *> blocks;
    for (size_t n = 1; n <= 64; n++) {
        int bin = n <= 8 ? (int)((n - 1) / 4) : n <= 32 ? (int)((n - 1) / 8 + 1) : (int)((n - 1) / 16 + 3);
        void *p = Pal_Mem_malloc(n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Pal_Mem_debugHeader(p), PAL_MEM_BIN_FLAG | classOf[bin]) << n;
        fill(p, n, (unsigned char)n);
        blocks.push_back(p);
    }
    for (size_t n = 1; n <= 64; n++)
        EXPECT_TRUE(check(blocks[n - 1], n, (unsigned char)n)) << n;
    void *pool = Pal_Mem_malloc(65);
    EXPECT_EQ(poolBytes(pool), 96u) << "65 bytes is past the bins";
    Pal_Mem_free(pool);
    Pal_MemBinStats before{};
    Pal_Mem_getBinStats(&before);
    for (void *p : blocks)
        Pal_Mem_free(p);
    Pal_MemBinStats after{};
    Pal_Mem_getBinStats(&after);
    EXPECT_EQ(after.freeBlocks - before.freeBlocks, 64u);
    EXPECT_EQ(before.inUse - after.inUse, 64u);
}

TEST(PalMem, BinsStartWithTheirPreallocatedBlocks)
{
    BinsOff off;
    Pal_Mem_initBins();
    Pal_MemBinStats s{};
    Pal_Mem_getBinStats(&s);
    EXPECT_EQ(s.freeBlocks, 7u * 1024);
    EXPECT_EQ(s.created, 7u * 1024);
    EXPECT_EQ(s.freeBytes, 1024u * (4 + 8 + 16 + 24 + 32 + 48 + 64));
}

TEST(PalMem, TrimKeepsPreallocatedPlusAShareOfTheLimit)
{
    BinsOff off;
    Pal_Mem_initBins();
    std::vector<void *> blocks;
    for (int i = 0; i < 2100; i++)
        blocks.push_back(Pal_Mem_malloc(8));
    for (void *p : blocks)
        Pal_Mem_free(p);
    Pal_MemBinStats before{};
    Pal_Mem_getBinStats(&before);
    ASSERT_EQ(before.freeBlocks, 6u * 1024 + 2100);
    Pal_Mem_trimBins();
    Pal_MemBinStats after{};
    Pal_Mem_getBinStats(&after);
    // limit / 2 gives 3072 (not below 2100), limit / 4 gives 2048: 52 go back to the pool.
    EXPECT_EQ(after.released - before.released, 52u);
    EXPECT_EQ(after.freeBlocks, 6u * 1024 + 2048);
    Pal_Mem_trimBins();
    Pal_MemBinStats again{};
    Pal_Mem_getBinStats(&again);
    EXPECT_GE(again.freeBlocks, 7u * 1024) << "a trim never goes below the preallocated blocks";
}

TEST(PalMem, BinAtItsInUseLimitPassesToThePool)
{
    BinsOff off;
    Pal_Mem_initBins();
    std::vector<void *> blocks;
    for (int i = 0; i < 3072; i++)
        blocks.push_back(Pal_Mem_malloc(64));
    void *extra = Pal_Mem_malloc(64);
    EXPECT_EQ(Pal_Mem_debugHeader(extra), 80u) << "bin 6 is at its limit of 3072";
    Pal_Mem_free(extra);
    std::vector<void *> more;
    for (int i = 0; i < 200; i++) { /* still at the limit: pool blocks, the freed one reused */
        more.push_back(Pal_Mem_malloc(49 + i % 16));
        EXPECT_EQ(Pal_Mem_debugHeader(more.back()), 80u) << i;
    }
    EXPECT_EQ(more[0], extra);
    // A bin block freed by this thread serves its next request at once.
    void *binBlock = blocks.back();
    blocks.pop_back();
    Pal_Mem_free(binBlock);
    void *again = Pal_Mem_malloc(60);
    EXPECT_EQ(again, binBlock);
    EXPECT_EQ(Pal_Mem_debugHeader(again), PAL_MEM_BIN_FLAG | 64);
    blocks.push_back(again);
    Pal_MemBinStats s{};
    Pal_Mem_getBinStats(&s);
    EXPECT_EQ(s.inUse, 3072u) << "pool blocks passed on are not counted as bin blocks";
    for (void *p : more)
        Pal_Mem_free(p);
    for (void *p : blocks)
        Pal_Mem_free(p);
    Pal_MemBinStats after{};
    Pal_Mem_getBinStats(&after);
    EXPECT_EQ(after.inUse, 0u);
    EXPECT_EQ(after.failed, 0u) << "a bin at its limit is no failure";
}

// Small blocks are cached per thread: a block taken by one thread and freed by another is
// counted once, serves the next request wherever it lands, and survives the freeing thread's end.
TEST(PalMem, BinBlocksFreedByAnotherThread)
{
    BinsOff off;
    Pal_Mem_initBins();
    Pal_MemBinStats s0{};
    Pal_Mem_getBinStats(&s0);
    std::vector<void *> blocks;
    std::thread taker([&] {
        for (int i = 0; i < 500; i++) {
            void *p = Pal_Mem_malloc(1 + i % 64);
            fill(p, 1 + i % 64, (unsigned char)i);
            blocks.push_back(p);
        }
    });
    taker.join();
    Pal_MemBinStats s1{};
    Pal_Mem_getBinStats(&s1);
    EXPECT_EQ(s1.inUse - s0.inUse, 500u);
    EXPECT_EQ(s0.freeBlocks - s1.freeBlocks, 500u);

    std::thread freer([&] {
        for (size_t i = 0; i < blocks.size(); i++) {
            EXPECT_TRUE(check(blocks[i], 1 + i % 64, (unsigned char)i)) << i;
            Pal_Mem_free(blocks[i]);
        }
        Pal_MemBinStats mid{};
        Pal_Mem_getBinStats(&mid);
        EXPECT_EQ(mid.inUse, s0.inUse) << "counted while still in the freeing thread's cache";
        EXPECT_EQ(mid.freeBlocks, s0.freeBlocks);
    });
    freer.join();
    Pal_MemBinStats s2{};
    Pal_Mem_getBinStats(&s2);
    EXPECT_EQ(s2.inUse, s0.inUse);
    EXPECT_EQ(s2.freeBlocks, s0.freeBlocks) << "the ended thread's cache went back to the bins";
    EXPECT_EQ(s2.created, s0.created);

    // The handed-over blocks serve new requests on this thread.
    for (int i = 0; i < 500; i++)
        blocks[i] = Pal_Mem_malloc(1 + i % 64);
    Pal_MemBinStats s3{};
    Pal_Mem_getBinStats(&s3);
    EXPECT_EQ(s3.created, s0.created) << "no new block was needed";
    for (int i = 0; i < 500; i++) {
        EXPECT_TRUE(Pal_Mem_debugHeader(blocks[i]) & PAL_MEM_BIN_FLAG);
        Pal_Mem_free(blocks[i]);
    }
    EXPECT_EQ(Pal_Mem_debugCheck(), 1);
}

TEST(PalMem, PoolSplitsAndMergesWithoutTouchingFreeBlocks)
{
    BinsOff off;
    size_t freeBefore = Pal_Mem_debugFreeBytes();
    std::vector<void *> blocks;
    for (int i = 0; i < 40; i++)
        blocks.push_back(Pal_Mem_malloc(1000 + i * 37));
    EXPECT_EQ(Pal_Mem_debugCheck(), 1);
    // Free every other block, then the rest: each free merges with its free neighbours.
    for (size_t i = 0; i < blocks.size(); i += 2) {
        Pal_Mem_free(blocks[i]);
        ASSERT_EQ(Pal_Mem_debugCheck(), 1);
    }
    for (size_t i = 1; i < blocks.size(); i += 2) {
        Pal_Mem_free(blocks[i]);
        ASSERT_EQ(Pal_Mem_debugCheck(), 1);
    }
    EXPECT_EQ(Pal_Mem_debugFreeBytes(), freeBefore);
}

TEST(PalMem, WholeChunksGoBackToTheSystem)
{
    BinsOff off;
    size_t held = Pal_Mem_debugHeld();
    std::vector<void *> blocks;
    for (int i = 0; i < 12; i++)
        blocks.push_back(Pal_Mem_malloc(60000));
    size_t grown = Pal_Mem_debugHeld() - held;
    EXPECT_GT(grown, 0u);
    EXPECT_EQ(grown % PAL_MEM_CHUNK_BLOCK, 0u);
    for (void *p : blocks)
        Pal_Mem_free(p);
    EXPECT_EQ(Pal_Mem_debugHeld(), held);
}

// A wholly free chunk is kept for the next growth rather than given back and taken again; it is
// not counted as held, and the limit still refuses growth from it.
TEST(PalMem, KeptChunkIsReusedAndStillChecked)
{
    BinsOff off;
    Pal_Mem_takeFailure();
    std::vector<void *> blocks;
    for (int i = 0; i < 12; i++)
        blocks.push_back(Pal_Mem_malloc(60000));
    const size_t grown = Pal_Mem_debugHeld();
    for (void *p : blocks)
        Pal_Mem_free(p);
    blocks.clear();
    ASSERT_EQ(Pal_Mem_debugSpare(), (size_t)PAL_MEM_CHUNK_BLOCK);
    const size_t held = Pal_Mem_debugHeld();
    EXPECT_LT(held, grown);

    // Out of room: the kept chunk is not handed out past the limit; the failure flag rises.
    Pal_Mem_setLimit(held + 1); /* 0 would mean no limit */
    for (int i = 0; i < 12; i++) {
        void *p = Pal_Mem_malloc(60000);
        if (!p)
            break;
        blocks.push_back(p);
    }
    EXPECT_EQ(Pal_Mem_takeFailure(), 1);
    EXPECT_EQ(Pal_Mem_debugHeld(), held);
    EXPECT_EQ(Pal_Mem_debugSpare(), (size_t)PAL_MEM_CHUNK_BLOCK);
    Pal_Mem_setLimit(0);

    // With room again the pool grows into the kept chunk.
    for (int i = 0; i < 12; i++)
        blocks.push_back(Pal_Mem_malloc(60000));
    EXPECT_EQ(Pal_Mem_debugSpare(), 0u);
    for (void *p : blocks) {
        ASSERT_NE(p, nullptr);
        fill(p, 60000, 4);
        EXPECT_TRUE(check(p, 60000, 4));
    }
    for (void *p : blocks)
        Pal_Mem_free(p);
    EXPECT_EQ(Pal_Mem_debugHeld(), held);
    EXPECT_EQ(Pal_Mem_debugCheck(), 1);
    EXPECT_EQ(Pal_Mem_takeFailure(), 0);
}

// While the bins are active a thread keeps freed mid-sized pool blocks for its next requests of
// the same size; they stay held, and the bin figures do not see them.
TEST(PalMem, FreedPoolBlocksServeTheSameSizeAgain)
{
    BinsOff off;
    Pal_Mem_initBins();
    Pal_MemBinStats s0{};
    Pal_Mem_getBinStats(&s0);
    std::vector<void *> blocks;
    for (int i = 0; i < 200; i++)
        blocks.push_back(Pal_Mem_malloc(4000));
    const size_t held = Pal_Mem_debugHeld();
    std::vector<void *> first = blocks;
    for (void *p : blocks)
        Pal_Mem_free(p);
    EXPECT_EQ(Pal_Mem_debugHeld(), held) << "kept blocks are still held";
    blocks.clear();
    for (int i = 0; i < 200; i++) {
        void *p = Pal_Mem_malloc(3990 + i % 10); /* the same block size */
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(poolBytes(p), 4016u);
        fill(p, 3990 + i % 10, (unsigned char)i);
        blocks.push_back(p);
    }
    EXPECT_EQ(Pal_Mem_debugHeld(), held) << "no new chunk for blocks the thread kept";
    std::sort(first.begin(), first.end());
    std::vector<void *> again = blocks;
    std::sort(again.begin(), again.end());
    EXPECT_EQ(first, again);
    for (int i = 0; i < 200; i++) {
        EXPECT_TRUE(check(blocks[i], 3990 + i % 10, (unsigned char)i));
        Pal_Mem_free(blocks[i]);
    }
    Pal_MemBinStats s1{};
    Pal_Mem_getBinStats(&s1);
    EXPECT_EQ(memcmp(&s0, &s1, sizeof s0), 0) << "mid-sized traffic is not counted as bin traffic";
    EXPECT_EQ(Pal_Mem_debugCheck(), 1);
    Pal_Mem_finalBins();
    EXPECT_LT(Pal_Mem_debugHeld(), held) << "shutdown gives the kept blocks back to the pool";
    EXPECT_EQ(Pal_Mem_debugCheck(), 1);
}

// Blocks kept by any thread never cost a refusal: at the limit they go back to the pool first,
// where they merge into whole chunks that make room.
TEST(PalMem, KeptBlocksGoBackBeforeTheLimitRefuses)
{
    BinsOff off;
    Pal_Mem_initBins();
    Pal_Mem_takeFailure();
    std::promise<void> kept, done;
    std::shared_future<void> doneF = done.get_future().share();
    std::thread keeper([&] {
        std::vector<void *> blocks;
        for (int i = 0; i < 300; i++)
            blocks.push_back(Pal_Mem_malloc(3000));
        for (void *p : blocks)
            Pal_Mem_free(p);
        kept.set_value();
        doneF.wait(); /* the cache stays with the living thread */
    });
    kept.get_future().wait();
    const size_t held = Pal_Mem_debugHeld();
    Pal_Mem_setLimit(held);
    std::vector<void *> mine;
    for (int i = 0; i < 12; i++) {
        void *p = Pal_Mem_malloc(20000);
        EXPECT_NE(p, nullptr) << i;
        mine.push_back(p);
    }
    EXPECT_EQ(Pal_Mem_takeFailure(), 0);
    EXPECT_LE(Pal_Mem_debugHeld(), held);
    EXPECT_EQ(Pal_Mem_debugCheck(), 1);
    // Past what the pool can hold under the limit, the refusal still comes, with its flag.
    void *more = nullptr;
    for (int i = 0; i < 200 && (more = Pal_Mem_malloc(20000)) != nullptr; i++)
        mine.push_back(more);
    EXPECT_EQ(more, nullptr);
    EXPECT_EQ(Pal_Mem_takeFailure(), 1);
    Pal_Mem_setLimit(0);
    done.set_value();
    keeper.join();
    for (void *p : mine)
        Pal_Mem_free(p);
    EXPECT_EQ(Pal_Mem_debugCheck(), 1);
}

// With the reserve reached, a size the thread kept is still served (no memory is taken from the
// system for it); anything that needs more memory is refused.
TEST(PalMem, ReserveStillServesKeptBlocks)
{
    BinsOff off;
    Pal_Mem_initBins();
    Pal_Mem_takeFailure();
    void *p = Pal_Mem_malloc(5000);
    Pal_Mem_free(p);
    UTIL_MemInfo::setMallocableForTest(1000 * 1024);
    Pal_Mem_setReserve(2000);
    void *q = Pal_Mem_malloc(5000);
    EXPECT_EQ(q, p);
    EXPECT_EQ(Pal_Mem_takeFailure(), 0);
    EXPECT_EQ(Pal_Mem_malloc(100000), nullptr);
    EXPECT_EQ(Pal_Mem_takeFailure(), 1);
    Pal_Mem_setReserve(0);
    UTIL_MemInfo::setMallocableForTest(-1);
    Pal_Mem_free(q);
}

// A system block asked for with calloc is zero, and reallocating it keeps its bytes.
TEST(PalMem, CallocOfASystemBlock)
{
    char *p = static_cast<char *>(Pal_Mem_calloc(1, 300000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Pal_Mem_debugHeader(p), 300016u);
    for (size_t i = 0; i < 300000; i += 997)
        ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(p[299999], 0);
    Pal_Mem_free(p);
}

TEST(PalMem, SystemBlocksCountInBytesHeld)
{
    size_t held = Pal_Mem_debugHeld();
    void *p = Pal_Mem_malloc(100000);
    EXPECT_EQ(Pal_Mem_debugHeld() - held, 100016u);
    Pal_Mem_free(p);
    EXPECT_EQ(Pal_Mem_debugHeld(), held);
}

TEST(PalMem, ReserveRefusesGrowthOnce)
{
    Pal_Mem_takeFailure();
    UTIL_MemInfo::setMallocableForTest(1000 * 1024);
    Pal_Mem_setReserve(900);
    // free kB - block kB - 1 must stay at or above the reserve.
    void *fits = Pal_Mem_malloc(99 * 1024 - 16);
    EXPECT_NE(fits, nullptr);
    void *refused = Pal_Mem_malloc(100 * 1024 - 16);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(Pal_Mem_takeFailure(), 1);
    EXPECT_EQ(Pal_Mem_takeFailure(), 0);
    Pal_Mem_setReserve(0);
    UTIL_MemInfo::setMallocableForTest(-1);
    Pal_Mem_free(fits);
}

TEST(PalMem, LimitOnBytesHeld)
{
    Pal_Mem_takeFailure();
    Pal_Mem_setLimit(Pal_Mem_debugHeld() + 1000);
    EXPECT_EQ(Pal_Mem_malloc(100000), nullptr);
    EXPECT_EQ(Pal_Mem_takeFailure(), 1);
    Pal_Mem_setLimit(0);
}

TEST(PalMem, ReallocAcrossKindsKeepsTheData)
{
    BinsOff off;
    Pal_Mem_initBins();
    Pal_MemBinStats s0{};
    Pal_Mem_getBinStats(&s0);

    char *p = static_cast<char *>(Pal_Mem_malloc(20));
    ASSERT_TRUE(Pal_Mem_debugHeader(p) & PAL_MEM_BIN_FLAG);
    fill(p, 20, 9);
    p = static_cast<char *>(Pal_Mem_realloc(p, 500)); /* bin -> pool */
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(Pal_Mem_debugHeader(p) & PAL_MEM_BIN_FLAG);
    EXPECT_TRUE(check(p, 20, 9));
    Pal_MemBinStats s1{};
    Pal_Mem_getBinStats(&s1);
    EXPECT_EQ(s1.freeBlocks, s0.freeBlocks) << "the bin block went back to its bin";

    fill(p, 500, 11);
    p = static_cast<char *>(Pal_Mem_realloc(p, 300)); /* shrink in place */
    EXPECT_TRUE(check(p, 300, 11));
    p = static_cast<char *>(Pal_Mem_realloc(p, 3000)); /* grow */
    EXPECT_TRUE(check(p, 300, 11));
    fill(p, 3000, 12);
    p = static_cast<char *>(Pal_Mem_realloc(p, 90000)); /* pool -> system */
    EXPECT_EQ(poolBytes(p), 90016u);
    EXPECT_TRUE(check(p, 3000, 12));
    fill(p, 90000, 13);
    p = static_cast<char *>(Pal_Mem_realloc(p, 150000)); /* system grows */
    EXPECT_TRUE(check(p, 90000, 13));
    p = static_cast<char *>(Pal_Mem_realloc(p, 40)); /* system -> bin */
    EXPECT_TRUE(Pal_Mem_debugHeader(p) & PAL_MEM_BIN_FLAG);
    EXPECT_TRUE(check(p, 40, 13));
    EXPECT_EQ(Pal_Mem_realloc(p, 0), nullptr) << "size 0 frees";
    EXPECT_EQ(Pal_Mem_debugCheck(), 1);
}

TEST(PalMem, FailedReallocLeavesTheOldBlock)
{
    Pal_Mem_takeFailure();
    char *p = static_cast<char *>(Pal_Mem_malloc(1000));
    fill(p, 1000, 5);
    Pal_Mem_setLimit(Pal_Mem_debugHeld());
    EXPECT_EQ(Pal_Mem_realloc(p, 300000), nullptr);
    EXPECT_EQ(Pal_Mem_takeFailure(), 1);
    Pal_Mem_setLimit(0);
    EXPECT_TRUE(check(p, 1000, 5));
    Pal_Mem_free(p);
}

TEST(PalMem, CallocZeroFillsReusedMemory)
{
    char *p = static_cast<char *>(Pal_Mem_malloc(256));
    memset(p, 0xAB, 256);
    Pal_Mem_free(p);
    char *q = static_cast<char *>(Pal_Mem_calloc(16, 16));
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(q[i], 0);
    Pal_Mem_free(q);
    EXPECT_EQ(Pal_Mem_calloc((size_t)1 << 62, 16), nullptr) << "count times size overflows";
    Pal_Mem_takeFailure();
}

// A thread that ends with freed blocks in its cache gives them back, whichever thread took them:
// at teardown every chunk the heap took for them has gone back.
TEST(PalMem, EndedThreadsLeaveNoChunkBehind)
{
    BinsOff off;
    const size_t before = Pal_Mem_debugHeld();
    Pal_Mem_initBins();
    std::vector<void *> fromMain;
    for (int i = 0; i < 600; i++)
        fromMain.push_back(Pal_Mem_malloc(i % 2 ? 40 : 700 + i % 7 * 16)); /* bin and pool blocks */
    std::thread worker([&fromMain] {
        std::vector<void *> own;
        for (int i = 0; i < 3000; i++)
            own.push_back(Pal_Mem_malloc(i % 3 ? 24 + i % 40 : 1000 + i % 5 * 500));
        for (void *p : own)
            Pal_Mem_free(p);
        for (void *p : fromMain) /* another thread's blocks land in this one's cache */
            Pal_Mem_free(p);
    });
    worker.join();
    EXPECT_EQ(Pal_Mem_debugCheck(), 1);
    Pal_Mem_finalBins();
    EXPECT_EQ(Pal_Mem_debugHeld(), before) << "a chunk is still held for blocks nobody has";
    EXPECT_EQ(Pal_Mem_debugCheck(), 1);
}

// A thread that frees more than its cache keeps (4 MB) sends the rest to the pool as it goes, a
// few at a time; none of them is left behind when it ends, whether it ended with some on their
// way (the count below is not a multiple of the batch) or the engine shuts down first.
TEST(PalMem, BlocksFreedPastTheCacheCapAllGoBack)
{
    BinsOff off;
    const size_t before = Pal_Mem_debugHeld();
    Pal_Mem_initBins();
    for (int ends : {0, 1}) {
        std::promise<void> freed, done;
        std::shared_future<void> doneF = done.get_future().share();
        std::thread worker([&] {
            std::vector<void *> own;
            for (int i = 0; i < 1700 + 7 * ends; i++) /* 1700 x 4016 bytes: about 6.5 MB */
                own.push_back(Pal_Mem_malloc(4000));
            for (void *p : own)
                Pal_Mem_free(p);
            freed.set_value();
            if (!ends)
                doneF.wait();
        });
        freed.get_future().wait();
        if (ends) {
            worker.join();
        } else {
            Pal_Mem_finalBins(); /* the thread still lives */
            done.set_value();
            worker.join();
            Pal_Mem_initBins();
        }
        EXPECT_EQ(Pal_Mem_debugCheck(), 1);
    }
    Pal_Mem_finalBins();
    EXPECT_EQ(Pal_Mem_debugHeld(), before) << "a chunk is still held for blocks nobody has";
}

#if defined(__SANITIZE_ADDRESS__)
// Blocks the heap keeps for reuse (a bin's free blocks, a thread's freed pool blocks) are linked
// through their own poisoned headers. LeakSanitizer skips poisoned words, so a chunk reached only
// through those links read as lost while the engine was still running.
TEST(PalMem, KeptBlocksKeepTheirChunksVisibleToLeakSanitizer)
{
    BinsOff off;
    Pal_Mem_initBins(); /* some thousands of bin blocks over more than one chunk */
    std::vector<void *> blocks;
    for (int i = 0; i < 3000; i++) /* about twelve chunks, all kept by this thread once freed */
        blocks.push_back(Pal_Mem_malloc(1000));
    for (void *p : blocks)
        Pal_Mem_free(p);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    blocks.clear();
    for (int i = 0; i < 3000; i++)
        blocks.push_back(Pal_Mem_malloc(1 + i % 64));
    for (void *p : blocks)
        Pal_Mem_free(p);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}

// The pool is carved from large system blocks; without manual poisoning these would go unseen.
TEST(PalMemDeathTest, SanitizerSeesMisuseInsideThePool)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            char *p = static_cast<char *>(Pal_Mem_malloc(100));
            p[100] = 1;
        },
        "AddressSanitizer");
    EXPECT_DEATH(
        {
            char *p = static_cast<char *>(Pal_Mem_malloc(1000));
            Pal_Mem_free(p);
            volatile char c = p[10];
            (void)c;
        },
        "AddressSanitizer");
    EXPECT_DEATH(
        {
            Pal_Mem_initBins();
            char *p = static_cast<char *>(Pal_Mem_malloc(12));
            Pal_Mem_free(p);
            p[3] = 1;
        },
        "AddressSanitizer");
    // A freed mid-sized block kept in the thread's cache is poisoned like any free block.
    EXPECT_DEATH(
        {
            Pal_Mem_initBins();
            char *p = static_cast<char *>(Pal_Mem_malloc(2000));
            Pal_Mem_free(p);
            p[1000] = 1;
        },
        "AddressSanitizer");
    // So is the header of the next block, which a free now reads to find its free neighbours.
    EXPECT_DEATH(
        {
            char *p = static_cast<char *>(Pal_Mem_malloc(112));
            char *q = static_cast<char *>(Pal_Mem_malloc(112));
            p[112] = 1;
            Pal_Mem_free(q);
        },
        "AddressSanitizer");
}
#endif

// The trim, the statistics and a flush enter the caches of threads that are allocating at that
// very moment: the owners take no lock of their own, so a visitor that got in beside an owner
// would lose or double blocks (the heap check, the sanitizers and the final counts see it).
TEST(PalMem, VisitorsEnterTheCachesOfBusyThreads)
{
    BinsOff off;
    Pal_Mem_initBins();
    Pal_MemBinStats s0{};
    Pal_Mem_getBinStats(&s0);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    auto worker = [&](unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<std::pair<unsigned char *, size_t>> live;
        for (int op = 0; op < 200000; op++) {
            if (live.size() < 200 && rng() % 2) {
                size_t n = rng() % 4 ? 1 + rng() % 64 : 65 + rng() % 2000;
                auto *p = static_cast<unsigned char *>(Pal_Mem_malloc(n));
                if (!p) {
                    bad++;
                    return;
                }
                memset(p, (int)(n & 0xFF), n);
                live.push_back({p, n});
            } else if (!live.empty()) {
                size_t i = rng() % live.size();
                auto l = live[i];
                if (l.first[0] != (unsigned char)(l.second & 0xFF) || l.first[l.second - 1] != (unsigned char)(l.second & 0xFF))
                    bad++;
                Pal_Mem_free(l.first);
                live[i] = live.back();
                live.pop_back();
            }
        }
        for (auto &l : live)
            Pal_Mem_free(l.first);
    };
    std::thread visitor([&] {
        while (!stop) {
            Pal_Mem_trimBins();
            Pal_MemBinStats s{};
            Pal_Mem_getBinStats(&s);
            Pal_Mem_setLimit(0); /* takes the heap lock between the visits */
        }
    });
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; t++)
        threads.emplace_back(worker, 77u + t);
    for (auto &t : threads)
        t.join();
    stop = true;
    visitor.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(Pal_Mem_debugCheck(), 1);
    Pal_MemBinStats s1{};
    Pal_Mem_getBinStats(&s1);
    EXPECT_EQ(s1.inUse, s0.inUse) << "every bin block came back";
    EXPECT_EQ(s1.freeBlocks + s1.inUse + s1.released, s1.created) << "each block made is free, in use or given back";
}

TEST(PalMem, EightThreadStress)
{
    BinsOff off;
    Pal_Mem_initBins();
    auto worker = [](unsigned seed, bool *ok) {
        std::mt19937 rng(seed);
        struct Live {
            unsigned char *p;
            size_t n;
            unsigned char tag;
        };
        std::vector<Live> live;
        for (int op = 0; op < 40000; op++) {
            bool allocate = live.size() < 10 || (live.size() < 400 && rng() % 2);
            if (allocate) {
                unsigned r = rng() % 100;
                size_t n = r < 85 ? 1 + rng() % 64 : r < 99 ? 65 + rng() % 8000 : 65536 + rng() % 100000;
                auto *p = static_cast<unsigned char *>(Pal_Mem_malloc(n));
                if (!p) {
                    *ok = false;
                    return;
                }
                unsigned char tag = (unsigned char)rng();
                p[0] = tag;
                p[n - 1] = tag;
                live.push_back({p, n, tag});
            } else {
                size_t i = rng() % live.size();
                Live l = live[i];
                if (l.p[0] != l.tag || l.p[l.n - 1] != l.tag)
                    *ok = false;
                if (rng() % 8 == 0) {
                    size_t n = 1 + rng() % 3000;
                    auto *q = static_cast<unsigned char *>(Pal_Mem_realloc(l.p, n));
                    if (!q || q[0] != l.tag) {
                        *ok = false;
                        return;
                    }
                    q[n - 1] = l.tag;
                    live[i] = {q, n, l.tag};
                    continue;
                }
                Pal_Mem_free(l.p);
                live[i] = live.back();
                live.pop_back();
            }
        }
        for (auto &l : live)
            Pal_Mem_free(l.p);
    };
    bool ok[8];
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        ok[t] = true;
        threads.emplace_back(worker, 1234u + t, &ok[t]);
    }
    for (auto &t : threads)
        t.join();
    for (bool b : ok)
        EXPECT_TRUE(b);
    EXPECT_EQ(Pal_Mem_debugCheck(), 1);
}
