// The tile store: back-end order, block records in chunks, locking on mapped and stored
// back-ends, and sizes no block can hold.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <map>
#include <vector>

#include "imglib.h"

namespace {

// Checks the tile store through its public calls and by looking straight into the library's tables
// of back-ends and record chunks. Each test opens its own library in a LibGuard, whose destructor
// destroys it even when a failed ASSERT leaves the test early. Allocation, locking and writing run
// first on the built-in mapped back-end, then on a stored one built from the store functions,
// which reach their Store through the back-end's user value. That Store has to outlive the guard,
// because destroying the library still calls into it.
struct LibGuard {
    ImgLibrary *lib = nullptr;
    LibGuard() { EXPECT_EQ(ImgLib_Create(&lib), 0); }
    ~LibGuard() { ImgLib_Destroy(lib); }
};

TEST(ImgLib, FreshLibraryHasTheMemoryBackendAndLimit)
{
    LibGuard g;
    ASSERT_NE(g.lib->backends[0], nullptr);
    EXPECT_EQ(g.lib->backends[0]->priority, 3);
    EXPECT_EQ(g.lib->backends[0]->kind, IMG_BACKEND_MAPPED);
    EXPECT_EQ(g.lib->backends[1], nullptr);
    EXPECT_EQ(g.lib->memoryLimit, 512000);
    // A limit of 0 is ignored: the value set at creation stays.
    ImgLib_SetMemoryLimit(g.lib, 0);
    EXPECT_EQ(g.lib->memoryLimit, 512000);
    ImgLib_SetMemoryLimit(g.lib, 102400);
    EXPECT_EQ(g.lib->memoryLimit, 102400);
    // Rows are padded to whole 32-bit words: 3 pixels of 24 bits take 9 bytes and become 12, 5
    // bytes become 8, and 33 single bits spill into a second word, giving 8.
    EXPECT_EQ(ImgLib_RowBytes(g.lib, 3, 24), 12);
    EXPECT_EQ(ImgLib_RowBytes(g.lib, 5, 8), 8);
    EXPECT_EQ(ImgLib_RowBytes(g.lib, 33, 1), 8);
}

TEST(ImgLib, BackendsGoInPriorityOrderEqualOnesInFront)
{
    LibGuard g;
    ImgBackend b;
    memset(&b, 0, sizeof b);
    b.priority = 5;
    b.user = 55;
    ASSERT_EQ(ImgLib_AddBackend(g.lib, &b), 0);
    // The same struct is changed and added again, yet the table shows 55 and 33 side by side, so
    // the library keeps its own copy of each back-end.
    b.priority = 3;
    b.user = 33;
    ASSERT_EQ(ImgLib_AddBackend(g.lib, &b), 0);
    EXPECT_EQ(g.lib->backends[0]->user, 55u);
    EXPECT_EQ(g.lib->backends[1]->user, 33u);
    EXPECT_EQ(g.lib->backends[2]->alloc, ImgMemBackend_Alloc);
    // This takes the fourth and last slot. After it even priority 9 is refused: a high priority
    // does not push out a lower one.
    b.priority = 1;
    ASSERT_EQ(ImgLib_AddBackend(g.lib, &b), 0);
    EXPECT_EQ(ImgLib_AddBackend(g.lib, &b), IMG_ERR_NO_BACKEND_ROOM);
    b.priority = 9;
    EXPECT_EQ(ImgLib_AddBackend(g.lib, &b), IMG_ERR_NO_BACKEND_ROOM);
}

TEST(ImgLib, BlockRecordsFillChunksUpTo8192)
{
    LibGuard g;
    std::vector<ImgBlock *> blocks;
    for (int i = 0; i < IMG_BLOCK_CHUNKS * IMG_BLOCKS_PER_CHUNK; ++i) {
        ImgBlock *b = nullptr;
        ASSERT_EQ(ImgBlock_Alloc(g.lib, 1, 1, 8, &b), 0) << i;
        blocks.push_back(b);
        // Records are handed out in order, so number 128 is the first of the second chunk.
        if (i == 128) {
            EXPECT_EQ(b, &g.lib->chunks[1][0]);
        }
    }
    ImgBlock *b = nullptr;
    EXPECT_EQ(ImgBlock_Alloc(g.lib, 1, 1, 8, &b), IMG_ERR_NO_RECORD);
    // a freed record is the next one handed out
    ASSERT_EQ(ImgBlock_Free(g.lib, blocks[4000]), 0);
    // The only gap lies among full chunks, so the search has to look behind the last record used.
    // The size is worked out anew: 2 pixels of 24 bits are 6 bytes, padded to 8, times 2 rows.
    ASSERT_EQ(ImgBlock_Alloc(g.lib, 2, 2, 24, &b), 0);
    EXPECT_EQ(b, blocks[4000]);
    EXPECT_EQ(b->size, 16u);
}

TEST(ImgLib, HostileBlockSizesAreRefusedNotAllocated)
{
    LibGuard g;
    // The first four have a zero or negative measure. The others do not fit 32 bits: 300,000 bytes
    // a row times 100,000 rows is 30,000,000,000, and the last two come to about 8.6 billion each,
    // so a 32-bit product would wrap.
    struct Case {
        int w, h, bpp;
    } const cases[] = {{0, 10, 24}, {10, 0, 8}, {-5, 10, 8}, {10, 10, 0}, {100000, 100000, 24}, {INT32_MAX, 1, 32},
                       {1, INT32_MAX, 8}};
    for (const Case &c : cases) {
        ImgBlock *b = nullptr;
        EXPECT_EQ(ImgBlock_Alloc(g.lib, c.w, c.h, c.bpp, &b), IMG_ERR_NO_BACKEND) << c.w << "x" << c.h;
        EXPECT_EQ(b, nullptr);
    }
    // A refusal must not use up a record: the first one is still free after all seven.
    EXPECT_EQ(g.lib->chunks[0][0].flags, 0);
}

TEST(ImgLib, LockingTwiceAndUnlockingUnlocked)
{
    LibGuard g;
    ImgBlock *b = nullptr;
    ASSERT_EQ(ImgBlock_Alloc(g.lib, 4, 4, 24, &b), 0);
    void *m1 = nullptr, *m2 = nullptr;
    EXPECT_EQ(ImgBlock_Unlock(g.lib, b), 0);
    ASSERT_EQ(ImgBlock_Lock(g.lib, b, 0, &m1), 0);
    // The second lock fails but still hands out the address of the first. Locks are not counted,
    // so the single Unlock further down releases the block.
    EXPECT_EQ(ImgBlock_Lock(g.lib, b, 0, &m2), IMG_ERR_BLOCK_LOCKED);
    EXPECT_EQ(m1, m2);
    EXPECT_EQ(ImgBlock_Free(g.lib, b), IMG_ERR_BLOCK_LOCKED);
    EXPECT_EQ(b->flags, IMG_BLOCK_IN_USE | IMG_BLOCK_LOCKED);
    uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(ImgBlock_Write(g.lib, b, 0, bytes, 4), IMG_ERR_BLOCK_LOCKED);
    EXPECT_EQ(ImgBlock_Unlock(g.lib, b), 0);
    EXPECT_TRUE(b->flags & IMG_BLOCK_STORED);
    // a read-only lock answers -94 on release; callers do not treat it as failure
    ASSERT_EQ(ImgBlock_Lock(g.lib, b, 1, &m1), 0);
    EXPECT_EQ(ImgBlock_Unlock(g.lib, b), IMG_READONLY_RELEASED);
    EXPECT_EQ(b->flags & (IMG_BLOCK_LOCKED | IMG_BLOCK_READONLY), 0);
    // writes stay inside the block
    EXPECT_EQ(ImgBlock_Write(g.lib, b, 46, bytes, 4), IMG_ERR_ARG);
    // A 4 x 4 block of 24 bits has 12-byte rows and 48 bytes in all: 46 + 4 runs past the end, 44
    // + 4 just fits.
    EXPECT_EQ(ImgBlock_Write(g.lib, b, 44, bytes, 4), 0);
    ASSERT_EQ(ImgBlock_Lock(g.lib, b, 1, &m1), 0);
    EXPECT_EQ(memcmp((uint8_t *)m1 + 44, bytes, 4), 0);
    ImgBlock_Unlock(g.lib, b);
}

// A stored back-end keeping block contents in a map, counting its calls.
struct Store {
    std::map<uintptr_t, std::vector<uint8_t>> items;
    uintptr_t next = 1;
    int opens = 0, reads = 0, writes = 0, released = 0;
    bool failOpen = false;
};

// Takes the size from ImgLib_BlockBytes, row padding included, so that a whole block can be copied
// in and out.
uintptr_t storeAlloc(uintptr_t user, int w, int h, int bpp)
{
    Store *s = (Store *)user;
    uintptr_t h2 = s->next++;
    s->items[h2].resize(ImgLib_BlockBytes(w, h, bpp));
    return h2;
}
// Erasing the item makes items.size() the number of blocks still allocated.
void storeFree(uintptr_t user, uintptr_t handle) { ((Store *)user)->items.erase(handle); }
// Returns 0 for a store that cannot be opened; the call is counted either way.
uintptr_t storeOpen(uintptr_t user, uintptr_t, int)
{
    Store *s = (Store *)user;
    s->opens++;
    return s->failOpen ? 0 : 77;
}
void storeClose(uintptr_t, uintptr_t, uintptr_t) {}
void storeRead(uintptr_t user, uintptr_t handle, uintptr_t, uint32_t off, void *dst, uint32_t n)
{
    Store *s = (Store *)user;
    s->reads++;
    memcpy(dst, s->items[handle].data() + off, n);
}
void storeWrite(uintptr_t user, uintptr_t handle, uintptr_t, uint32_t off, const void *src, uint32_t n)
{
    Store *s = (Store *)user;
    s->writes++;
    memcpy(s->items[handle].data() + off, src, n);
}
void storeRelease(uintptr_t user) { ((Store *)user)->released++; }

TEST(ImgLib, StoredBackendCopiesInAndOut)
{
    Store store;
    {
        LibGuard g;
        ImgBackend b;
        memset(&b, 0, sizeof b);
        b.user = (uintptr_t)&store;
        b.priority = 7;
        b.kind = IMG_BACKEND_STORED;
        b.alloc = storeAlloc;
        b.free = storeFree;
        b.open = storeOpen;
        b.close = storeClose;
        b.read = storeRead;
        b.write = storeWrite;
        b.release = storeRelease;
        ASSERT_EQ(ImgLib_AddBackend(g.lib, &b), 0);
        ImgBlock *blk = nullptr;
        ASSERT_EQ(ImgBlock_Alloc(g.lib, 3, 2, 8, &blk), 0);
        // Priority 7 goes before the memory back-end's 3, so the block comes from the store at
        // index 0.
        EXPECT_EQ(blk->backend, 0);
        void *m = nullptr;
        // no stored content yet: nothing is read
        ASSERT_EQ(ImgBlock_Lock(g.lib, blk, 0, &m), 0);
        EXPECT_EQ(store.reads, 0);
        // 3 pixels of 8 bits are padded to 4 bytes, times 2 rows: 8 bytes fill the block, and byte
        // 7 checked below is its last padding byte.
        memset(m, 0x5A, 8);
        ASSERT_EQ(ImgBlock_Unlock(g.lib, blk), 0);
        EXPECT_EQ(store.writes, 1);
        EXPECT_EQ(store.items[blk->handle][7], 0x5A);
        ASSERT_EQ(ImgBlock_Lock(g.lib, blk, 1, &m), 0);
        EXPECT_EQ(store.reads, 1);
        EXPECT_EQ(((uint8_t *)m)[3], 0x5A);
        EXPECT_EQ(ImgBlock_Unlock(g.lib, blk), IMG_READONLY_RELEASED);
        EXPECT_EQ(store.writes, 1);
        // a store that cannot be opened: the lock fails, a read-write unlock loses the content
        store.failOpen = true;
        EXPECT_EQ(ImgBlock_Lock(g.lib, blk, 0, &m), IMG_ERR_BLOCK_MEMORY);
        EXPECT_EQ(blk->flags & IMG_BLOCK_LOCKED, 0);
        uint8_t one = 1;
        // The failed open shows here as IMG_LIB_STORE_WRITE, not as the IMG_ERR_BLOCK_MEMORY that
        // a lock returns.
        EXPECT_EQ(ImgBlock_Write(g.lib, blk, 0, &one, 1), IMG_LIB_STORE_WRITE);
        store.failOpen = false;
        ImgBlock *kept = nullptr;
        ASSERT_EQ(ImgBlock_Alloc(g.lib, 1, 1, 8, &kept), 0);
        ASSERT_EQ(ImgBlock_Lock(g.lib, kept, 0, &m), 0); // left locked: destroy unlocks and frees it
        EXPECT_EQ(store.items.size(), 2u);
    }
    // Destroying the library freed both blocks, the locked one included, and released the back-end
    // once.
    EXPECT_EQ(store.items.size(), 0u);
    EXPECT_EQ(store.released, 1);
}

} // namespace
