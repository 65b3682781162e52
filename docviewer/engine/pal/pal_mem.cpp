// The engine heap. Small requests come from size-class bins, mid-sized ones are cut by best fit
// from pool chunks kept in two splay trees (by size, by address), large ones come from the
// system. Memory the caller does not own is poisoned for AddressSanitizer, so an overflow or a
// use after free inside the pool is still caught; the allocator reaches its own bookkeeping in
// poisoned memory only through rd()/wr().
#include "pal_mem.h"
#include "pal_mem_internal.h"
#include "utilmeminfo.h"

#include <malloc.h>
#include <pthread.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sched.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define MEM_POISON(a, n) ASAN_POISON_MEMORY_REGION((const void *)(a), (n))
#define MEM_UNPOISON(a, n) ASAN_UNPOISON_MEMORY_REGION((const void *)(a), (n))
#else
#define MEM_POISON(a, n) ((void)(a), (void)(n))
#define MEM_UNPOISON(a, n) ((void)(a), (void)(n))
#endif

namespace {

enum { LINK_PARENT = 0, LINK_LEFT = 1, LINK_RIGHT = 2, SIZE_TREE = 0, ADDR_TREE = 3 };

struct Pal_MemHeap {
    uintptr_t sizeRoot;
    uintptr_t addrRoot;
    uintptr_t firstChunk;
    std::atomic<int> initialised;
    std::atomic<int> failure;
    size_t held;  /* chunks plus system blocks */
    size_t limit; /* 0: none */
    pthread_mutex_t lock;
};

struct Pal_MemBin {
    uintptr_t head; /* block address of the first free block */
    uint32_t classSize;
    uint32_t freeCount;
    uint32_t released;
    uint32_t reused;
    uint32_t created;
    uint32_t failed;
    uint32_t inUse;
    uint32_t inUseLimit;
    uint32_t prealloc;
};

struct BinTableRow {
    uint32_t classSize, prealloc, limit;
};
const BinTableRow kBinTable[PAL_MEM_BIN_COUNT] = {
    {4, 1024, 4096}, {8, 1024, 4096}, {16, 1024, 4096}, {24, 1024, 4096},
    {32, 1024, 4096}, {48, 1024, 3072}, {64, 1024, 3072}};

Pal_MemHeap g_heap;
std::atomic<int32_t> g_reserveKb{0};
pthread_once_t g_initOnce = PTHREAD_ONCE_INIT;

Pal_MemBin g_bins[PAL_MEM_BIN_COUNT];
pthread_mutex_t g_binsLock;
std::atomic<int> g_binsActive{0};

// Each thread keeps a short free list per bin, so the common small request or free touches no
// shared lock. A block is not tied to the thread that took it: whichever thread frees it keeps
// it. The cache's counters are deltas on the bin records, folded in whenever the cache meets
// the bins lock. Lock order: caches registry, one cache, bins lock, heap lock.
enum { CACHE_CAP = 64, CACHE_BATCH = 32 };
struct CacheBin {
    uintptr_t head;
    uint32_t count;  /* blocks on this list */
    uint32_t reused; /* requests served from this list, not yet folded */
    uint32_t inUse;  /* taken minus freed through this cache (wraps), not yet folded */
};
struct ThreadCache {
    std::atomic<bool> busy{false}; /* the owner holds it for each request; trim, stats and shutdown too */
    ThreadCache *prev = nullptr, *next = nullptr;
    CacheBin bins[PAL_MEM_BIN_COUNT] = {};
};
pthread_mutex_t g_cachesLock = PTHREAD_MUTEX_INITIALIZER;
ThreadCache *g_caches = nullptr;
pthread_key_t g_cacheKey;
thread_local ThreadCache *t_cache = nullptr;
thread_local bool t_cacheGone = false; /* the thread is ending: no new cache */

// A chunk that falls entirely free is kept (one at most) for the next growth of the pool, so a
// parse whose peak crosses a chunk boundary does not map and unmap one over and over. It does
// not count as held: the heap gave it back and takes it again only through the room check.
uintptr_t g_spareChunk = 0;

void fortify(const char *format, int err)
{
    fprintf(stderr, format, strerror(err));
    abort();
}

void lockInit(pthread_mutex_t *m)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    int err = pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
    if (err)
        fortify("FORTIFY: Failed to initialise mutex: %s\n", err);
}
void lock(pthread_mutex_t *m)
{
    int err = pthread_mutex_lock(m);
    if (err)
        fortify("FORTIFY: Failed to lock mutex: %s\n", err);
}
void unlock(pthread_mutex_t *m)
{
    int err = pthread_mutex_unlock(m);
    if (err)
        fortify("FORTIFY: Failed to unlock mutex: %s\n", err);
}
void lockDestroy(pthread_mutex_t *m)
{
    int err = pthread_mutex_destroy(m);
    if (err)
        fortify("FORTIFY: Failed to destroy mutex: %s\n", err);
}

inline uintptr_t rd(uintptr_t addr)
{
    MEM_UNPOISON(addr, sizeof(uintptr_t));
    uintptr_t v = *reinterpret_cast<uintptr_t *>(addr);
    MEM_POISON(addr, sizeof(uintptr_t));
    return v;
}
inline void wr(uintptr_t addr, uintptr_t v)
{
    MEM_UNPOISON(addr, sizeof(uintptr_t));
    *reinterpret_cast<uintptr_t *>(addr) = v;
    MEM_POISON(addr, sizeof(uintptr_t));
}

inline uintptr_t blockSizeOf(uintptr_t b) { return rd(b); }
inline void setBlockSize(uintptr_t b, uintptr_t s) { wr(b, s); }
inline void setRequested(uintptr_t b, uintptr_t n) { wr(b + sizeof(uintptr_t), n); }
inline uintptr_t requestedOf(uintptr_t b) { return rd(b + sizeof(uintptr_t)); }

// The caller owns [user, user + n) of a block of blockBytes; everything else stays poisoned.
inline void exposeUser(uintptr_t block, size_t blockBytes, uintptr_t user, size_t n)
{
    MEM_POISON(block, blockBytes);
    MEM_UNPOISON(user, n);
    (void)block; (void)blockBytes; (void)user; (void)n;
}

// ---- splay trees over free blocks -------------------------------------------------------
inline uintptr_t link(uintptr_t n, int tree, int which)
{
    return rd(n + PAL_MEM_HEADER + sizeof(uintptr_t) * (tree + which));
}
inline void setLink(uintptr_t n, int tree, int which, uintptr_t v)
{
    wr(n + PAL_MEM_HEADER + sizeof(uintptr_t) * (tree + which), v);
}
inline uintptr_t &rootOf(int tree) { return tree == SIZE_TREE ? g_heap.sizeRoot : g_heap.addrRoot; }

inline bool before(int tree, uintptr_t a, uintptr_t b)
{
    if (tree == ADDR_TREE)
        return a < b;
    uintptr_t sa = blockSizeOf(a), sb = blockSizeOf(b);
    return sa < sb || (sa == sb && a < b);
}

void rotate(int tree, uintptr_t x)
{
    uintptr_t p = link(x, tree, LINK_PARENT);
    uintptr_t g = link(p, tree, LINK_PARENT);
    if (link(p, tree, LINK_LEFT) == x) {
        uintptr_t b = link(x, tree, LINK_RIGHT);
        setLink(p, tree, LINK_LEFT, b);
        if (b)
            setLink(b, tree, LINK_PARENT, p);
        setLink(x, tree, LINK_RIGHT, p);
    } else {
        uintptr_t b = link(x, tree, LINK_LEFT);
        setLink(p, tree, LINK_RIGHT, b);
        if (b)
            setLink(b, tree, LINK_PARENT, p);
        setLink(x, tree, LINK_LEFT, p);
    }
    setLink(p, tree, LINK_PARENT, x);
    setLink(x, tree, LINK_PARENT, g);
    if (!g)
        rootOf(tree) = x;
    else if (link(g, tree, LINK_LEFT) == p)
        setLink(g, tree, LINK_LEFT, x);
    else
        setLink(g, tree, LINK_RIGHT, x);
}

void splay(int tree, uintptr_t x)
{
    for (;;) {
        uintptr_t p = link(x, tree, LINK_PARENT);
        if (!p)
            return;
        uintptr_t g = link(p, tree, LINK_PARENT);
        if (!g) {
            rotate(tree, x);
        } else if ((link(g, tree, LINK_LEFT) == p) == (link(p, tree, LINK_LEFT) == x)) {
            rotate(tree, p);
            rotate(tree, x);
        } else {
            rotate(tree, x);
            rotate(tree, x);
        }
    }
}

void treeInsert(int tree, uintptr_t x)
{
    setLink(x, tree, LINK_PARENT, 0);
    setLink(x, tree, LINK_LEFT, 0);
    setLink(x, tree, LINK_RIGHT, 0);
    uintptr_t cur = rootOf(tree);
    if (!cur) {
        rootOf(tree) = x;
        return;
    }
    for (;;) {
        int side = before(tree, x, cur) ? LINK_LEFT : LINK_RIGHT;
        uintptr_t next = link(cur, tree, side);
        if (!next) {
            setLink(cur, tree, side, x);
            setLink(x, tree, LINK_PARENT, cur);
            break;
        }
        cur = next;
    }
    splay(tree, x);
}

void replaceChild(int tree, uintptr_t parent, uintptr_t old, uintptr_t repl)
{
    if (!parent)
        rootOf(tree) = repl;
    else if (link(parent, tree, LINK_LEFT) == old)
        setLink(parent, tree, LINK_LEFT, repl);
    else
        setLink(parent, tree, LINK_RIGHT, repl);
    if (repl)
        setLink(repl, tree, LINK_PARENT, parent);
}

void treeRemove(int tree, uintptr_t x)
{
    uintptr_t l = link(x, tree, LINK_LEFT), r = link(x, tree, LINK_RIGHT);
    uintptr_t p = link(x, tree, LINK_PARENT);
    uintptr_t repl;
    if (l && r) {
        uintptr_t m = l;
        while (link(m, tree, LINK_RIGHT))
            m = link(m, tree, LINK_RIGHT);
        if (m != l) {
            uintptr_t mp = link(m, tree, LINK_PARENT);
            uintptr_t ml = link(m, tree, LINK_LEFT);
            setLink(mp, tree, LINK_RIGHT, ml);
            if (ml)
                setLink(ml, tree, LINK_PARENT, mp);
            setLink(m, tree, LINK_LEFT, l);
            setLink(l, tree, LINK_PARENT, m);
        }
        setLink(m, tree, LINK_RIGHT, r);
        setLink(r, tree, LINK_PARENT, m);
        repl = m;
    } else {
        repl = l ? l : r;
    }
    replaceChild(tree, p, x, repl);
    if (repl)
        splay(tree, repl);
}

// A new free block takes an old one's place in the address tree (a split tail).
void addrReplace(uintptr_t old, uintptr_t repl)
{
    uintptr_t p = link(old, ADDR_TREE, LINK_PARENT);
    uintptr_t l = link(old, ADDR_TREE, LINK_LEFT), r = link(old, ADDR_TREE, LINK_RIGHT);
    setLink(repl, ADDR_TREE, LINK_LEFT, l);
    setLink(repl, ADDR_TREE, LINK_RIGHT, r);
    if (l)
        setLink(l, ADDR_TREE, LINK_PARENT, repl);
    if (r)
        setLink(r, ADDR_TREE, LINK_PARENT, repl);
    replaceChild(ADDR_TREE, p, old, repl);
}

uintptr_t bestFit(size_t size)
{
    uintptr_t cur = g_heap.sizeRoot, best = 0;
    while (cur) {
        if (blockSizeOf(cur) >= size) {
            best = cur;
            cur = link(cur, SIZE_TREE, LINK_LEFT);
        } else {
            cur = link(cur, SIZE_TREE, LINK_RIGHT);
        }
    }
    return best;
}

uintptr_t addrFind(uintptr_t addr)
{
    uintptr_t cur = g_heap.addrRoot;
    while (cur && cur != addr)
        cur = link(cur, ADDR_TREE, addr < cur ? LINK_LEFT : LINK_RIGHT);
    return cur;
}

uintptr_t addrFindEndingAt(uintptr_t addr)
{
    uintptr_t cur = g_heap.addrRoot, best = 0;
    while (cur) {
        if (cur < addr) {
            best = cur;
            cur = link(cur, ADDR_TREE, LINK_RIGHT);
        } else {
            cur = link(cur, ADDR_TREE, LINK_LEFT);
        }
    }
    return best && best + blockSizeOf(best) == addr ? best : 0;
}

// ---- the system allocator ---------------------------------------------------------------
void dropCache(void *c);

void initOnce()
{
    lockInit(&g_heap.lock);
    pthread_key_create(&g_cacheKey, dropCache);
    // No mallopt here: the engine shares its process with Qt and the program, whose allocations
    // the engine has no business re-tuning.
    g_heap.initialised = 1;
}

bool ensureInit()
{
    pthread_once(&g_initOnce, initOnce);
    return true;
}

bool roomFor(size_t n, bool heapLocked)
{
    int64_t freeKb = Pal_Mem_freeKb();
    if (freeKb - (int64_t)(n / 1024) - 1 < (int64_t)g_reserveKb.load())
        return false;
    if (!heapLocked)
        lock(&g_heap.lock);
    bool ok = g_heap.limit == 0 || g_heap.held + n <= g_heap.limit;
    if (!heapLocked)
        unlock(&g_heap.lock);
    return ok;
}

// Chunks get a spare tail so that two chunks can never lie back to back and merge.
uintptr_t newChunk()
{
    if (!roomFor(PAL_MEM_CHUNK_BLOCK, true))
        return 0;
    uintptr_t c = g_spareChunk;
    if (c) {
        g_spareChunk = 0;
    } else {
        void *mem = calloc(1, PAL_MEM_CHUNK_BLOCK + PAL_MEM_ALIGN);
        if (!mem)
            return 0;
        c = reinterpret_cast<uintptr_t>(mem);
        MEM_POISON(c, PAL_MEM_CHUNK_BLOCK + PAL_MEM_ALIGN);
    }
    g_heap.held += PAL_MEM_CHUNK_BLOCK;
    if (!g_heap.firstChunk)
        g_heap.firstChunk = c;
    setBlockSize(c, PAL_MEM_CHUNK_BLOCK);
    treeInsert(SIZE_TREE, c);
    treeInsert(ADDR_TREE, c);
    return c;
}

void releaseChunk(uintptr_t c)
{
    treeRemove(SIZE_TREE, c);
    treeRemove(ADDR_TREE, c);
    if (g_heap.firstChunk == c)
        g_heap.firstChunk = 0;
    g_heap.held -= PAL_MEM_CHUNK_BLOCK;
    if (!g_spareChunk) {
        MEM_POISON(c, PAL_MEM_CHUNK_BLOCK + PAL_MEM_ALIGN);
        g_spareChunk = c;
        return;
    }
    MEM_UNPOISON(c, PAL_MEM_CHUNK_BLOCK + PAL_MEM_ALIGN);
    free(reinterpret_cast<void *>(c));
}

uintptr_t sysAlloc(size_t blockBytes, size_t n)
{
    if (!roomFor(blockBytes, false))
        return 0;
    void *mem = calloc(1, blockBytes);
    if (!mem)
        return 0;
    uintptr_t b = reinterpret_cast<uintptr_t>(mem);
    lock(&g_heap.lock);
    g_heap.held += blockBytes;
    unlock(&g_heap.lock);
    setBlockSize(b, blockBytes);
    setRequested(b, n);
    exposeUser(b, blockBytes, b + PAL_MEM_HEADER, n);
    return b;
}

void sysFree(uintptr_t b)
{
    size_t size = blockSizeOf(b);
    MEM_UNPOISON(b, size);
    free(reinterpret_cast<void *>(b));
    lock(&g_heap.lock);
    g_heap.held -= size;
    unlock(&g_heap.lock);
}

// ---- the pool (heap lock held) ----------------------------------------------------------
uintptr_t fitOrGrow(size_t size)
{
    uintptr_t f = bestFit(size);
    if (!f && newChunk())
        f = bestFit(size);
    return f;
}

// Hands out `size` bytes of free block f, splitting off a tail worth keeping.
void takeBlock(uintptr_t f, size_t size)
{
    size_t fs = blockSizeOf(f);
    treeRemove(SIZE_TREE, f);
    if (fs - size >= PAL_MEM_MIN_BLOCK) {
        uintptr_t tail = f + size;
        setBlockSize(tail, fs - size);
        addrReplace(f, tail);
        treeInsert(SIZE_TREE, tail);
        setBlockSize(f, size);
    } else {
        treeRemove(ADDR_TREE, f);
    }
}

uintptr_t poolAllocLocked(size_t size)
{
    if (size < PAL_MEM_MIN_BLOCK)
        size = PAL_MEM_MIN_BLOCK;
    uintptr_t f = fitOrGrow(size);
    if (!f)
        return 0;
    // A pool block of the boundary size or more would read as a system block: never hand one out
    // whole.
    if (size < PAL_MEM_BOUNDARY && blockSizeOf(f) >= PAL_MEM_BOUNDARY &&
        blockSizeOf(f) - size < PAL_MEM_MIN_BLOCK) {
        f = fitOrGrow(size + PAL_MEM_MIN_BLOCK);
        if (!f)
            return 0;
    }
    takeBlock(f, size);
    return f;
}

void poolFreeLocked(uintptr_t b)
{
    size_t size = blockSizeOf(b);
    MEM_POISON(b, size);
    uintptr_t next = addrFind(b + size);
    uintptr_t prev = addrFindEndingAt(b);
    uintptr_t merged;
    if (next) {
        treeRemove(SIZE_TREE, next);
        treeRemove(ADDR_TREE, next);
        size += blockSizeOf(next);
    }
    if (prev) {
        treeRemove(SIZE_TREE, prev);
        setBlockSize(prev, blockSizeOf(prev) + size);
        treeInsert(SIZE_TREE, prev);
        merged = prev;
    } else {
        setBlockSize(b, size);
        treeInsert(SIZE_TREE, b);
        treeInsert(ADDR_TREE, b);
        merged = b;
    }
    if (blockSizeOf(merged) == PAL_MEM_CHUNK_BLOCK)
        releaseChunk(merged);
}

size_t blockBytesFor(size_t n)
{
    return ((n + PAL_MEM_ALIGN - 1) & ~(size_t)(PAL_MEM_ALIGN - 1)) + PAL_MEM_HEADER;
}

// Pool or system block for n bytes, bins bypassed; 0 when memory is short.
uintptr_t allocBlock(size_t n)
{
    if (n > (size_t)1 << 62)
        return 0;
    size_t bytes = blockBytesFor(n);
    if (bytes >= PAL_MEM_BOUNDARY)
        return sysAlloc(bytes, n);
    lock(&g_heap.lock);
    uintptr_t b = poolAllocLocked(bytes);
    unlock(&g_heap.lock);
    if (b) {
        setRequested(b, n);
        exposeUser(b, blockSizeOf(b), b + PAL_MEM_HEADER, n);
    }
    return b;
}

void *fail()
{
    g_heap.failure = 1;
    return nullptr;
}

// ---- bins -------------------------------------------------------------------------------
int binOf(size_t n)
{
    if (n <= 8)
        return (int)((n - 1) / 4);
    if (n <= 32)
        return (int)((n - 1) / 8 + 1);
    return (int)((n - 1) / 16 + 3);
}

int binOfClass(uintptr_t classSize)
{
    return classSize <= 8 ? (int)(classSize / 4 - 1) : classSize <= 32 ? (int)(classSize / 8) : (int)(classSize / 16 + 2);
}

void cacheLock(ThreadCache *c)
{
    while (c->busy.exchange(true, std::memory_order_acquire))
        while (c->busy.load(std::memory_order_relaxed))
            sched_yield();
}
void cacheUnlock(ThreadCache *c) { c->busy.store(false, std::memory_order_release); }

// The calling thread's cache, made on its first small request; null while it is ending or when
// the cache itself can't be had (the shared bin then serves it).
ThreadCache *myCache()
{
    if (t_cache || t_cacheGone)
        return t_cache;
    void *mem = calloc(1, sizeof(ThreadCache));
    if (!mem)
        return nullptr;
    ThreadCache *c = new (mem) ThreadCache;
    lock(&g_cachesLock);
    c->next = g_caches;
    if (g_caches)
        g_caches->prev = c;
    g_caches = c;
    unlock(&g_cachesLock);
    pthread_setspecific(g_cacheKey, c);
    t_cache = c;
    return c;
}

// Bins lock held: the cache's counters go into the bin record.
void foldCache(CacheBin &cb, Pal_MemBin *bin)
{
    bin->reused += cb.reused;
    bin->inUse += cb.inUse;
    cb.reused = 0;
    cb.inUse = 0;
}

// Bins lock held: moves the cache's first k blocks onto the bin's free list.
void spillCache(CacheBin &cb, Pal_MemBin *bin, uint32_t k)
{
    while (k-- && cb.head) {
        uintptr_t blk = cb.head;
        cb.head = rd(blk);
        cb.count--;
        wr(blk, bin->head);
        bin->head = blk;
        bin->freeCount++;
    }
}

// Registry, the cache's own lock and the bins lock held (or the bins inactive): empties the
// cache into the bins, or into the pool once the bins are gone.
void drainCache(ThreadCache *c)
{
    for (int i = 0; i < PAL_MEM_BIN_COUNT; i++) {
        CacheBin &cb = c->bins[i];
        if (g_binsActive) {
            foldCache(cb, &g_bins[i]);
            spillCache(cb, &g_bins[i], cb.count);
        } else {
            while (cb.head) {
                uintptr_t blk = cb.head;
                cb.head = rd(blk);
                poolFreeLocked(blk - PAL_MEM_HEADER);
            }
            cb = CacheBin{};
        }
    }
}

// The thread ends: its cached blocks go back to the shared bins.
void dropCache(void *p)
{
    ThreadCache *c = static_cast<ThreadCache *>(p);
    t_cacheGone = true;
    t_cache = nullptr;
    lock(&g_cachesLock);
    cacheLock(c);
    if (g_binsActive) {
        lock(&g_binsLock);
        drainCache(c);
        unlock(&g_binsLock);
    } else {
        lock(&g_heap.lock);
        drainCache(c);
        unlock(&g_heap.lock);
    }
    if (c->prev)
        c->prev->next = c->next;
    else
        g_caches = c->next;
    if (c->next)
        c->next->prev = c->prev;
    cacheUnlock(c);
    unlock(&g_cachesLock);
    c->~ThreadCache();
    free(c);
}

// Bins lock held: a block for the request from the shared bin, or 0 when the bin gives up.
// Spare free blocks come along into the cache when there is one.
uintptr_t sharedBinTake(Pal_MemBin *bin, CacheBin *cb)
{
    if (bin->freeCount == 0 && bin->inUse >= bin->inUseLimit)
        return 0;
    uintptr_t blk;
    if (bin->head) {
        blk = bin->head;
        bin->head = rd(blk);
        bin->freeCount--;
        bin->reused++;
        for (int k = 1; cb && k < CACHE_BATCH && bin->head; k++) {
            uintptr_t more = bin->head;
            bin->head = rd(more);
            bin->freeCount--;
            wr(more, cb->head);
            cb->head = more;
            cb->count++;
        }
    } else {
        uintptr_t pool = allocBlock(bin->classSize + PAL_MEM_HEADER);
        if (!pool) {
            bin->failed++;
            return 0;
        }
        blk = pool + PAL_MEM_HEADER;
        bin->created++;
    }
    bin->inUse++;
    return blk;
}

// A bin block sits inside the user part of a pool block: [pool header][bin header][data].
void *binAlloc(size_t n)
{
    int b = binOf(n);
    Pal_MemBin *bin = &g_bins[b];
    ThreadCache *c = myCache();
    uintptr_t blk = 0;
    if (c) {
        cacheLock(c);
        if (!g_binsActive) {
            cacheUnlock(c);
            return nullptr;
        }
        CacheBin &cb = c->bins[b];
        if (cb.head) {
            blk = cb.head;
            cb.head = rd(blk);
            cb.count--;
            cb.reused++;
            cb.inUse++;
        } else {
            lock(&g_binsLock);
            foldCache(cb, bin);
            blk = sharedBinTake(bin, &cb);
            unlock(&g_binsLock);
        }
    } else {
        lock(&g_binsLock);
        blk = sharedBinTake(bin, nullptr);
        unlock(&g_binsLock);
    }
    if (blk) {
        wr(blk, PAL_MEM_BIN_FLAG | bin->classSize);
        setRequested(blk, n);
        uintptr_t pool = blk - PAL_MEM_HEADER;
        exposeUser(pool, blockSizeOf(pool), blk + PAL_MEM_HEADER, n);
    }
    if (c)
        cacheUnlock(c);
    return blk ? reinterpret_cast<void *>(blk + PAL_MEM_HEADER) : nullptr;
}

void poolFree(uintptr_t b);

// Gives a bin block back to the calling thread's cache (the shared bin when there is none, the
// pool once the bins are gone).
void binFree(uintptr_t b, uintptr_t classSize)
{
    int i = binOfClass(classSize);
    Pal_MemBin *bin = &g_bins[i];
    ThreadCache *c = g_binsActive ? myCache() : nullptr;
    if (c) {
        cacheLock(c);
        if (g_binsActive) {
            CacheBin &cb = c->bins[i];
            MEM_POISON(b + PAL_MEM_HEADER, classSize);
            wr(b, cb.head);
            cb.head = b;
            cb.count++;
            cb.inUse--;
            if (cb.count > CACHE_CAP) {
                lock(&g_binsLock);
                foldCache(cb, bin);
                spillCache(cb, bin, CACHE_CAP - CACHE_BATCH);
                unlock(&g_binsLock);
            }
            cacheUnlock(c);
            return;
        }
        cacheUnlock(c);
    } else if (g_binsActive) {
        lock(&g_binsLock);
        if (g_binsActive) {
            MEM_POISON(b + PAL_MEM_HEADER, classSize);
            wr(b, bin->head);
            bin->head = b;
            bin->freeCount++;
            bin->inUse--;
            unlock(&g_binsLock);
            return;
        }
        unlock(&g_binsLock);
    }
    poolFree(b - PAL_MEM_HEADER);
}

void poolFree(uintptr_t b)
{
    lock(&g_heap.lock);
    poolFreeLocked(b);
    unlock(&g_heap.lock);
}

void freeBlock(uintptr_t b)
{
    uintptr_t hdr = blockSizeOf(b);
    if (hdr & PAL_MEM_BIN_FLAG) {
        binFree(b, hdr & ~PAL_MEM_BIN_FLAG);
    } else if (hdr >= PAL_MEM_BOUNDARY) {
        sysFree(b);
    } else {
        poolFree(b);
    }
}

// Copies the caller's bytes between blocks whatever their poisoning, then restores it.
void copyUser(uintptr_t dstUser, uintptr_t srcUser, size_t n)
{
    MEM_UNPOISON(srcUser, n);
    MEM_UNPOISON(dstUser, n);
    memmove(reinterpret_cast<void *>(dstUser), reinterpret_cast<void *>(srcUser), n);
}

void *reallocBlock(uintptr_t b, size_t n)
{
    size_t old = blockSizeOf(b);
    size_t oldN = requestedOf(b);
    uintptr_t user = b + PAL_MEM_HEADER;
    if (n > (size_t)1 << 62)
        return fail();
    size_t bytes = blockBytesFor(n);
    size_t keep = oldN < n ? oldN : n;

    if (bytes >= PAL_MEM_BOUNDARY) {
        if (old < PAL_MEM_BOUNDARY) {
            uintptr_t s = sysAlloc(bytes, n);
            if (!s)
                return fail();
            copyUser(s + PAL_MEM_HEADER, user, keep);
            exposeUser(s, bytes, s + PAL_MEM_HEADER, n);
            poolFree(b);
            return reinterpret_cast<void *>(s + PAL_MEM_HEADER);
        }
        if (bytes > old && !roomFor(bytes - old, false))
            return fail();
        MEM_UNPOISON(b, old);
        void *mem = realloc(reinterpret_cast<void *>(b), bytes);
        if (!mem) {
            exposeUser(b, old, user, oldN);
            return fail();
        }
        uintptr_t s = reinterpret_cast<uintptr_t>(mem);
        if (bytes > old)
            memset(reinterpret_cast<void *>(s + old), 0, bytes - old);
        lock(&g_heap.lock);
        g_heap.held = g_heap.held - old + bytes;
        unlock(&g_heap.lock);
        setBlockSize(s, bytes);
        setRequested(s, n);
        exposeUser(s, bytes, s + PAL_MEM_HEADER, n);
        return reinterpret_cast<void *>(s + PAL_MEM_HEADER);
    }

    if (old >= PAL_MEM_BOUNDARY) {
        void *q = Pal_Mem_malloc(n);
        if (!q)
            return nullptr;
        copyUser(reinterpret_cast<uintptr_t>(q), user, keep);
        sysFree(b);
        return q;
    }

    if (bytes < PAL_MEM_MIN_BLOCK)
        bytes = PAL_MEM_MIN_BLOCK;
    lock(&g_heap.lock);
    uintptr_t next = addrFind(b + old);
    uintptr_t prev = addrFindEndingAt(b);
    size_t sum = old + (next ? blockSizeOf(next) : 0) + (prev ? blockSizeOf(prev) : 0);
    if (sum >= bytes && (sum - bytes >= PAL_MEM_MIN_BLOCK || sum < PAL_MEM_BOUNDARY)) {
        if (next) {
            treeRemove(SIZE_TREE, next);
            treeRemove(ADDR_TREE, next);
        }
        uintptr_t start = b;
        if (prev) {
            treeRemove(SIZE_TREE, prev);
            treeRemove(ADDR_TREE, prev);
            start = prev;
            copyUser(start + PAL_MEM_HEADER, user, keep);
        }
        if (sum - bytes >= PAL_MEM_MIN_BLOCK) {
            uintptr_t tail = start + bytes;
            MEM_POISON(tail, sum - bytes);
            setBlockSize(tail, sum - bytes);
            treeInsert(SIZE_TREE, tail);
            treeInsert(ADDR_TREE, tail);
            sum = bytes;
        }
        unlock(&g_heap.lock);
        setBlockSize(start, sum);
        setRequested(start, n);
        // Bytes the caller had stay readable; the rest of the block is the caller's too now.
        MEM_POISON(start, sum);
        MEM_UNPOISON(start + PAL_MEM_HEADER, n);
        return reinterpret_cast<void *>(start + PAL_MEM_HEADER);
    }
    uintptr_t f = poolAllocLocked(bytes);
    if (!f) {
        unlock(&g_heap.lock);
        return fail();
    }
    copyUser(f + PAL_MEM_HEADER, user, keep);
    setRequested(f, n);
    poolFreeLocked(b);
    unlock(&g_heap.lock);
    exposeUser(f, blockSizeOf(f), f + PAL_MEM_HEADER, n);
    return reinterpret_cast<void *>(f + PAL_MEM_HEADER);
}

} // namespace

void *Pal_Mem_malloc(size_t size)
{
    ensureInit();
    if (size == 0)
        return nullptr;
    if (size <= 64 && g_binsActive) {
        void *p = binAlloc(size);
        if (p)
            return p;
    }
    uintptr_t b = allocBlock(size);
    if (!b)
        return fail();
    return reinterpret_cast<void *>(b + PAL_MEM_HEADER);
}

void *Pal_Mem_calloc(size_t count, size_t size)
{
    if (size && count > ((size_t)-1) / size)
        return fail();
    size_t n = count * size;
    void *p = Pal_Mem_malloc(n);
    if (p)
        memset(p, 0, n);
    return p;
}

void *Pal_Mem_realloc(void *p, size_t size)
{
    if (!p)
        return Pal_Mem_malloc(size);
    ensureInit();
    if (size == 0) {
        Pal_Mem_free(p);
        return nullptr;
    }
    uintptr_t b = reinterpret_cast<uintptr_t>(p) - PAL_MEM_HEADER;
    uintptr_t hdr = blockSizeOf(b);
    if (!(hdr & PAL_MEM_BIN_FLAG))
        return reallocBlock(b, size);
    // A bin block is first copied into a pool block of its own, which is then resized.
    size_t n = requestedOf(b);
    uintptr_t copy = allocBlock(n);
    if (!copy)
        return fail();
    copyUser(copy + PAL_MEM_HEADER, reinterpret_cast<uintptr_t>(p), n);
    exposeUser(copy, blockSizeOf(copy), copy + PAL_MEM_HEADER, n);
    void *r = reallocBlock(copy, size);
    if (!r) {
        freeBlock(copy);
        return nullptr;
    }
    freeBlock(b);
    return r;
}

int Pal_Mem_free(void *p)
{
    ensureInit();
    if (!p)
        return 0;
    freeBlock(reinterpret_cast<uintptr_t>(p) - PAL_MEM_HEADER);
    return 0;
}

void Pal_Mem_freeBlock(void *p)
{
    Pal_Mem_free(p);
}

void Pal_Mem_initBins(void)
{
    ensureInit();
    if (g_binsActive)
        return;
    for (int i = 0; i < PAL_MEM_BIN_COUNT; i++) {
        Pal_MemBin *bin = &g_bins[i];
        *bin = Pal_MemBin{};
        bin->classSize = kBinTable[i].classSize;
        bin->prealloc = kBinTable[i].prealloc;
        bin->inUseLimit = kBinTable[i].limit;
        for (uint32_t k = 0; k < bin->prealloc; k++) {
            uintptr_t pool = allocBlock(bin->classSize + PAL_MEM_HEADER);
            if (!pool)
                continue;
            uintptr_t blk = pool + PAL_MEM_HEADER;
            MEM_POISON(pool, blockSizeOf(pool));
            wr(blk, bin->head);
            bin->head = blk;
            bin->freeCount++;
            bin->created++;
        }
    }
    lockInit(&g_binsLock);
    g_binsActive = 1;
}

// Registry held: every thread's cached blocks go back to the shared bins, so that the trim and
// the shutdown see each free block.
void gatherCaches()
{
    for (ThreadCache *c = g_caches; c; c = c->next) {
        cacheLock(c);
        lock(&g_binsLock);
        drainCache(c);
        unlock(&g_binsLock);
        cacheUnlock(c);
    }
}

void Pal_Mem_trimBins(void)
{
    if (!g_binsActive)
        return;
    lock(&g_cachesLock);
    gatherCaches();
    lock(&g_binsLock);
    uint32_t total = 0;
    for (int i = PAL_MEM_BIN_COUNT - 1; i >= 0; i--) {
        Pal_MemBin *bin = &g_bins[i];
        if ((int64_t)bin->freeCount - bin->prealloc <= 0)
            continue;
        uint32_t keep = bin->prealloc;
        for (uint32_t div = 2; div <= 8; div *= 2) {
            if (bin->prealloc + bin->inUseLimit / div < bin->freeCount) {
                keep = bin->prealloc + bin->inUseLimit / div;
                break;
            }
        }
        lock(&g_heap.lock);
        while (bin->freeCount > keep) {
            uintptr_t blk = bin->head;
            bin->head = rd(blk);
            bin->freeCount--;
            bin->released++;
            total++;
            poolFreeLocked(blk - PAL_MEM_HEADER);
        }
        unlock(&g_heap.lock);
        if (total >= 100)
            break;
    }
    unlock(&g_binsLock);
    unlock(&g_cachesLock);
}

void Pal_Mem_finalBins(void)
{
    if (!g_binsActive)
        return;
    lock(&g_cachesLock);
    // Inactive first, so no cache takes blocks again once it has been emptied.
    g_binsActive = 0;
    for (ThreadCache *c = g_caches; c; c = c->next) {
        cacheLock(c);
        lock(&g_heap.lock);
        drainCache(c);
        unlock(&g_heap.lock);
        cacheUnlock(c);
    }
    lock(&g_binsLock);
    lock(&g_heap.lock);
    for (auto &bin : g_bins) {
        while (bin.head) {
            uintptr_t blk = bin.head;
            bin.head = rd(blk);
            poolFreeLocked(blk - PAL_MEM_HEADER);
        }
        bin.freeCount = bin.released = bin.reused = bin.created = bin.failed = bin.inUse = 0;
    }
    unlock(&g_heap.lock);
    unlock(&g_binsLock);
    lockDestroy(&g_binsLock);
    unlock(&g_cachesLock);
}

void Pal_Mem_setReserve(int32_t kilobytes)
{
    g_reserveKb = kilobytes;
}

int Pal_Mem_takeFailure(void)
{
    return g_heap.failure.exchange(0) ? 1 : 0;
}

int32_t Pal_Mem_freeKb(void)
{
    UTIL_MemInfo info;
    long long kb = info.mallocable() / 1024;
    return kb > INT32_MAX ? INT32_MAX : (int32_t)kb;
}

void Pal_Mem_setLimit(size_t bytes)
{
    ensureInit();
    lock(&g_heap.lock);
    g_heap.limit = bytes;
    unlock(&g_heap.lock);
}

void Pal_Mem_getBinStats(Pal_MemBinStats *stats)
{
    if (!stats || !g_binsActive)
        return;
    // The threads' caches hold part of each bin's free blocks and counts.
    uint32_t cached[PAL_MEM_BIN_COUNT] = {}, reused[PAL_MEM_BIN_COUNT] = {}, inUse[PAL_MEM_BIN_COUNT] = {};
    lock(&g_cachesLock);
    for (ThreadCache *c = g_caches; c; c = c->next) {
        cacheLock(c);
        for (int i = 0; i < PAL_MEM_BIN_COUNT; i++) {
            cached[i] += c->bins[i].count;
            reused[i] += c->bins[i].reused;
            inUse[i] += c->bins[i].inUse;
        }
        cacheUnlock(c);
    }
    lock(&g_binsLock);
    for (int i = 0; i < PAL_MEM_BIN_COUNT; i++) {
        const Pal_MemBin &bin = g_bins[i];
        uint32_t freeCount = bin.freeCount + cached[i], reusedCount = bin.reused + reused[i];
        stats->freeBlocks += freeCount;
        stats->released += bin.released;
        stats->reused += reusedCount;
        stats->created += bin.created;
        stats->failed += bin.failed;
        stats->inUse += bin.inUse + inUse[i];
        stats->freeBytes += bin.classSize * freeCount;
        stats->releasedBytes += bin.classSize * bin.released;
        stats->reusedBytes += bin.classSize * reusedCount;
        stats->createdBytes += bin.classSize * bin.created;
    }
    unlock(&g_binsLock);
    unlock(&g_cachesLock);
}

// ---- views for the allocator's tests ----------------------------------------------------
uintptr_t Pal_Mem_debugHeader(const void *p)
{
    return rd(reinterpret_cast<uintptr_t>(p) - PAL_MEM_HEADER);
}

size_t Pal_Mem_debugHeld(void)
{
    ensureInit();
    lock(&g_heap.lock);
    size_t held = g_heap.held;
    unlock(&g_heap.lock);
    return held;
}

size_t Pal_Mem_debugSpare(void)
{
    ensureInit();
    lock(&g_heap.lock);
    size_t spare = g_spareChunk ? (size_t)PAL_MEM_CHUNK_BLOCK : 0;
    unlock(&g_heap.lock);
    return spare;
}

namespace {
size_t sumFree(uintptr_t n)
{
    if (!n)
        return 0;
    return blockSizeOf(n) + sumFree(link(n, ADDR_TREE, LINK_LEFT)) + sumFree(link(n, ADDR_TREE, LINK_RIGHT));
}

bool checkTree(int tree, uintptr_t n, uintptr_t parent, size_t *count, uintptr_t *prevAddrEnd)
{
    if (!n)
        return true;
    if (link(n, tree, LINK_PARENT) != parent)
        return false;
    uintptr_t l = link(n, tree, LINK_LEFT), r = link(n, tree, LINK_RIGHT);
    if (l && !before(tree, l, n))
        return false;
    if (r && !before(tree, n, r))
        return false;
    if (!checkTree(tree, l, n, count, prevAddrEnd))
        return false;
    if (tree == ADDR_TREE) {
        if (*prevAddrEnd && *prevAddrEnd >= n)
            return false; /* two free blocks touch or overlap */
        *prevAddrEnd = n + blockSizeOf(n);
    }
    ++*count;
    return checkTree(tree, r, n, count, prevAddrEnd);
}
} // namespace

size_t Pal_Mem_debugFreeBytes(void)
{
    ensureInit();
    lock(&g_heap.lock);
    size_t s = sumFree(g_heap.addrRoot);
    unlock(&g_heap.lock);
    return s;
}

int Pal_Mem_debugCheck(void)
{
    ensureInit();
    lock(&g_heap.lock);
    size_t nSize = 0, nAddr = 0;
    uintptr_t dummy = 0, end = 0;
    bool ok = checkTree(SIZE_TREE, g_heap.sizeRoot, 0, &nSize, &dummy) &&
              checkTree(ADDR_TREE, g_heap.addrRoot, 0, &nAddr, &end) && nSize == nAddr;
    unlock(&g_heap.lock);
    return ok ? 1 : 0;
}

int Pal_Mem_binsActive(void)
{
    return g_binsActive ? 1 : 0;
}
