// The engine heap. Small requests come from size-class bins, mid-sized ones are cut from pool
// chunks: from the front of the last chunk's free rest when it has room, else by best fit among
// the free blocks (kept by exact size on lists, the few large ones in a splay tree by size);
// boundary tags find a freed block's free neighbours for merging. Large requests come from the
// system. While the bins are active, each thread also keeps freed pool blocks of up to 8 KB by
// exact size, so that the common mid-sized request or free takes no shared lock at all. Memory
// the caller does not own is poisoned for AddressSanitizer, so an overflow or a use after free
// inside the pool is still caught; the allocator reaches its own bookkeeping in poisoned memory
// only through rd()/wr().
#include "pal_mem.h"
#include "pal_mem_internal.h"
#include "utilmeminfo.h"

#include <malloc.h>
#include <pthread.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <linux/membarrier.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define MEM_POISON(a, n) ASAN_POISON_MEMORY_REGION((const void *)(a), (n))
#define MEM_UNPOISON(a, n) ASAN_UNPOISON_MEMORY_REGION((const void *)(a), (n))
#else
#define MEM_POISON(a, n) ((void)(a), (void)(n))
#define MEM_UNPOISON(a, n) ((void)(a), (void)(n))
#endif

namespace {

enum { LINK_PARENT = 0, LINK_LEFT = 1, LINK_RIGHT = 2, SIZE_TREE = 0 };

struct Pal_MemHeap {
    uintptr_t sizeRoot;
    uintptr_t firstChunk;
    // The free block the pool last split, kept out of the trees: requests are cut from its front
    // with no tree search, as from fresh memory. Like every free block it never touches another.
    uintptr_t top;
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
enum { CACHE_CAP = 64, CACHE_BATCH = 32, SKIP_AT_LIMIT = 64 };
struct CacheBin {
    uintptr_t head;
    uint32_t count;  /* blocks on this list */
    uint32_t reused; /* requests served from this list, not yet folded */
    uint32_t inUse;  /* taken minus freed through this cache (wraps), not yet folded */
    uint32_t skip;   /* the shared bin was at its in-use limit: requests left before asking again */
};
// Freed pool blocks of one exact size, linked through their requested-length word; the size
// word stays, so that a block goes back to the pool as it is. They still count as held: a
// cached block is memory the heap took and has not given back. The cap keeps what one thread
// may sit on small beside the pool; pressure on the limit or the reserve empties every cache.
enum : size_t {
    MID_MIN_BLOCK = PAL_MEM_MIN_BLOCK,
    MID_MAX_BLOCK = 8192 + PAL_MEM_HEADER,
    MID_CLASSES = (MID_MAX_BLOCK - MID_MIN_BLOCK) / PAL_MEM_ALIGN + 1,
    MID_CLASS_CAP = 65536,       /* blocks of one size */
    MID_BYTES_CAP = 4 * 1024 * 1024 /* bytes of all sizes, per thread */
};
struct MidBin {
    uintptr_t head;
    uint32_t count;
};
enum { SPILL_BATCH = 32 };
struct ThreadCache {
    std::atomic<bool> busy{false};    /* the owner is inside its cache */
    std::atomic<bool> claimed{false}; /* another thread (trim, stats, shutdown, a flush) is inside it */
    ThreadCache *prev = nullptr, *next = nullptr;
    CacheBin bins[PAL_MEM_BIN_COUNT] = {};
    std::atomic<size_t> midBytes{0}; /* changed under busy; the owner peeks without it */
    MidBin mid[MID_CLASSES] = {};
    // Blocks freed while the cache was at its cap, on their way to the pool together, in one
    // take of the heap lock (not counted in midBytes).
    uintptr_t spill[SPILL_BATCH] = {};
    uint32_t spilled = 0;
};
pthread_mutex_t g_cachesLock = PTHREAD_MUTEX_INITIALIZER;
ThreadCache *g_caches = nullptr;
pthread_key_t g_cacheKey;
thread_local ThreadCache *t_cache = nullptr;
thread_local bool t_cacheGone = false; /* the thread is ending: no new cache */
bool g_asymmetric = false; /* the kernel runs barriers on other threads for us: see cacheEnter */

// A chunk that falls entirely free is kept (one at most) for the next growth of the pool, so a
// parse whose peak crosses a chunk boundary does not map and unmap one over and over. It does
// not count as held: the heap gave it back and takes it again only through the room check.
uintptr_t g_spareChunk = 0;

void fortify(const char *format, int err)
{
    fprintf(stderr, format, strerror(err));
    abort();
}

// Plain mutexes: every pool request takes one, and an error-checking mutex costs a look at the
// owner each time. Errors the system still reports (a destroyed or broken lock) abort as before.
void lockInit(pthread_mutex_t *m)
{
    int err = pthread_mutex_init(m, nullptr);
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

// The allocator's own words (headers, links, tags) stay poisoned and are reached past the
// sanitizer rather than by unpoisoning them for a moment: a free looks at its neighbours' headers,
// which other threads may be reading or writing as their own at the same time. The loads and
// stores are word-sized and relaxed; every decision on them is taken under the heap lock.
#if defined(__SANITIZE_ADDRESS__)
#define MEM_UNCHECKED __attribute__((no_sanitize_address))
#else
#define MEM_UNCHECKED
#endif
MEM_UNCHECKED inline uintptr_t rd(uintptr_t addr)
{
    return __atomic_load_n(reinterpret_cast<uintptr_t *>(addr), __ATOMIC_RELAXED);
}
MEM_UNCHECKED inline void wr(uintptr_t addr, uintptr_t v)
{
    __atomic_store_n(reinterpret_cast<uintptr_t *>(addr), v, __ATOMIC_RELAXED);
}

// Bit 0 of a pool block's size word says that the block before it is free (sizes and class
// sizes are even, so the bit is never part of them).
enum : uintptr_t { PREV_FREE = 1 };
inline uintptr_t blockSizeOf(uintptr_t b) { return rd(b) & ~PREV_FREE; }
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

// A block kept for reuse (on a bin's free list, in a thread's cache) links to the next one
// through a header word. That word alone stays unpoisoned while the block is kept: LeakSanitizer
// skips poisoned words, and would take a chunk reached only through such links for lost. The
// caller's bytes stay poisoned, so a use after free is still caught; taking the block poisons
// the word again.
inline void showLink(uintptr_t word)
{
    MEM_UNPOISON(word, sizeof(uintptr_t));
    (void)word;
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
inline uintptr_t &rootOf(int) { return g_heap.sizeRoot; }

inline bool before(int, uintptr_t a, uintptr_t b)
{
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

// Free blocks below LIST_LIMIT are kept by exact size on doubly linked lists (the size tree's
// left and right links serve as previous and next), with a bitmap of the sizes that have any:
// taking, adding and removing one is a few writes where the tree would rotate a path to the root.
// Larger free blocks, few and far between, stay in the size tree.
enum : size_t {
    LIST_LIMIT = 16384,
    LIST_COUNT = (LIST_LIMIT - PAL_MEM_MIN_BLOCK) / PAL_MEM_ALIGN,
    LIST_WORDS = (LIST_COUNT + 63) / 64
};
uintptr_t g_lists[LIST_COUNT];
uint64_t g_listBits[LIST_WORDS];

inline size_t listOf(size_t blockBytes) { return (blockBytes - PAL_MEM_MIN_BLOCK) / PAL_MEM_ALIGN; }

void sizeInsert(uintptr_t x)
{
    size_t size = blockSizeOf(x);
    if (size >= LIST_LIMIT) {
        treeInsert(SIZE_TREE, x);
        return;
    }
    size_t i = listOf(size);
    uintptr_t head = g_lists[i];
    setLink(x, SIZE_TREE, LINK_PARENT, 0);
    setLink(x, SIZE_TREE, LINK_LEFT, 0);
    setLink(x, SIZE_TREE, LINK_RIGHT, head);
    if (head)
        setLink(head, SIZE_TREE, LINK_LEFT, x);
    g_lists[i] = x;
    g_listBits[i / 64] |= (uint64_t)1 << (i % 64);
}

void sizeRemove(uintptr_t x)
{
    size_t size = blockSizeOf(x);
    if (size >= LIST_LIMIT) {
        treeRemove(SIZE_TREE, x);
        return;
    }
    size_t i = listOf(size);
    uintptr_t prev = link(x, SIZE_TREE, LINK_LEFT), next = link(x, SIZE_TREE, LINK_RIGHT);
    if (prev)
        setLink(prev, SIZE_TREE, LINK_RIGHT, next);
    else
        g_lists[i] = next;
    if (next)
        setLink(next, SIZE_TREE, LINK_LEFT, prev);
    if (!g_lists[i])
        g_listBits[i / 64] &= ~((uint64_t)1 << (i % 64));
}

uintptr_t bestFit(size_t size)
{
    if (size < LIST_LIMIT) {
        size_t i = listOf(size);
        size_t w = i / 64;
        uint64_t bits = g_listBits[w] & (~(uint64_t)0 << (i % 64));
        for (;;) {
            if (bits)
                return g_lists[w * 64 + (size_t)__builtin_ctzll(bits)];
            if (++w == LIST_WORDS)
                break;
            bits = g_listBits[w];
        }
    }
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

// Boundary tags: a free pool block carries FREE_MARK in its second word (where a block in use
// keeps its requested length, never this large) and its size in its last word, and the block
// after it has PREV_FREE set. Both neighbours of a block are thus found in constant time, with
// no search; each chunk ends in a 16-byte sentinel that reads as a block in use.
const uintptr_t FREE_MARK = ~(uintptr_t)0x5A;

inline bool isFree(uintptr_t b) { return rd(b + sizeof(uintptr_t)) == FREE_MARK; }

// Writes b's tags as a free block of `size` (the block before it is never free).
void markFree(uintptr_t b, size_t size)
{
    wr(b, size);
    wr(b + sizeof(uintptr_t), FREE_MARK);
    wr(b + size - sizeof(uintptr_t), size);
    wr(b + size, rd(b + size) | PREV_FREE);
}

// The block of `size` at b is in use now: the next block learns it.
inline void markUsedEnd(uintptr_t b, size_t size) { wr(b + size, rd(b + size) & ~PREV_FREE); }

// The free block that ends where b begins, or 0.
inline uintptr_t freeBefore(uintptr_t b) { return (rd(b) & PREV_FREE) ? b - rd(b - sizeof(uintptr_t)) : 0; }

// ---- the system allocator ---------------------------------------------------------------
void dropCache(void *c);

void initOnce()
{
    lockInit(&g_heap.lock);
    pthread_key_create(&g_cacheKey, dropCache);
    g_asymmetric = syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    // No mallopt here: the engine shares its process with Qt and the program, whose allocations
    // the engine has no business re-tuning.
    g_heap.initialised = 1;
}

bool ensureInit()
{
    // Every request passes here: once set, the flag spares it the call.
    if (!g_heap.initialised.load(std::memory_order_acquire))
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

// A chunk is one free block followed by its sentinel.
uintptr_t newChunk()
{
    if (!roomFor(PAL_MEM_CHUNK_BLOCK, true))
        return 0;
    uintptr_t c = g_spareChunk;
    if (c) {
        g_spareChunk = 0;
    } else {
        // Not zeroed: a pool block is the caller's to fill, and Pal_Mem_calloc clears its own.
        void *mem = malloc(PAL_MEM_CHUNK_BLOCK + PAL_MEM_ALIGN);
        if (!mem)
            return 0;
        c = reinterpret_cast<uintptr_t>(mem);
        MEM_POISON(c, PAL_MEM_CHUNK_BLOCK + PAL_MEM_ALIGN);
    }
    g_heap.held += PAL_MEM_CHUNK_BLOCK;
    if (!g_heap.firstChunk)
        g_heap.firstChunk = c;
    wr(c + PAL_MEM_CHUNK_BLOCK, 0); /* the sentinel */
    wr(c + PAL_MEM_CHUNK_BLOCK + sizeof(uintptr_t), 0);
    markFree(c, PAL_MEM_CHUNK_BLOCK);
    return c;
}

// A whole free chunk, out of the lists already, goes back (or is kept as the spare).
void dropChunk(uintptr_t c)
{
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

// The top block joins the size lists, for the paths that look for free blocks there.
void settleTop()
{
    uintptr_t t = g_heap.top;
    if (!t)
        return;
    g_heap.top = 0;
    sizeInsert(t);
}

// Takes the free block x out of wherever it is kept: the top, a size list or the size tree.
void unlinkFree(uintptr_t x)
{
    if (x == g_heap.top)
        g_heap.top = 0;
    else
        sizeRemove(x);
}

// zero: the system allocator clears the block (and skips what is cleared already, fresh pages).
uintptr_t sysAlloc(size_t blockBytes, size_t n, bool zero = false)
{
    if (!roomFor(blockBytes, false))
        return 0;
    void *mem = zero ? calloc(1, blockBytes) : malloc(blockBytes);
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
// Hands out `size` bytes of the listed free block f, splitting off a tail worth keeping.
void takeBlock(uintptr_t f, size_t size)
{
    size_t fs = blockSizeOf(f);
    sizeRemove(f);
    if (fs - size >= PAL_MEM_MIN_BLOCK) {
        markFree(f + size, fs - size);
        sizeInsert(f + size);
        setBlockSize(f, size);
    } else {
        markUsedEnd(f, fs);
    }
}

// Cuts `size` bytes from the front of the top block; false when it is too small to split.
bool cutTop(size_t size, uintptr_t *out)
{
    uintptr_t t = g_heap.top;
    if (!t)
        return false;
    size_t ts = blockSizeOf(t);
    if (ts < size + PAL_MEM_MIN_BLOCK)
        return false;
    g_heap.top = t + size;
    wr(t + size, ts - size);
    wr(t + size + sizeof(uintptr_t), FREE_MARK);
    wr(t + ts - sizeof(uintptr_t), ts - size);
    setBlockSize(t, size);
    *out = t;
    return true;
}

// The top block first (no search), then the best fit among the listed free blocks, then a new
// chunk, which becomes the top; the old top joins the lists then. Without mayGrow, a request
// that needs a new chunk gets 0 instead.
uintptr_t poolCut(size_t size, bool mayGrow)
{
    if (size < PAL_MEM_MIN_BLOCK)
        size = PAL_MEM_MIN_BLOCK;
    uintptr_t f;
    if (cutTop(size, &f))
        return f;
    f = bestFit(size);
    // A pool block of the boundary size or more would read as a system block: never hand one out
    // whole.
    if (f && size < PAL_MEM_BOUNDARY && blockSizeOf(f) >= PAL_MEM_BOUNDARY &&
        blockSizeOf(f) - size < PAL_MEM_MIN_BLOCK)
        f = bestFit(size + PAL_MEM_MIN_BLOCK);
    if (f) {
        takeBlock(f, size);
        return f;
    }
    uintptr_t t = g_heap.top;
    if (t && blockSizeOf(t) >= size && blockSizeOf(t) < PAL_MEM_BOUNDARY) {
        g_heap.top = 0; /* the top fits, with too little over to split: handed out whole */
        markUsedEnd(t, blockSizeOf(t));
        return t;
    }
    if (!mayGrow)
        return 0;
    uintptr_t c = newChunk();
    if (!c)
        return 0;
    settleTop();
    g_heap.top = c;
    return cutTop(size, &f) ? f : 0;
}

// The block leaves with its free mark wiped, before the lock goes: a neighbour freed meanwhile
// must not take it for a free block.
uintptr_t poolAllocLocked(size_t size, bool mayGrow = true)
{
    uintptr_t f = poolCut(size, mayGrow);
    if (f)
        setRequested(f, 0);
    return f;
}

// Merges the block with its free neighbours; a merge that takes in the top block is the top.
void poolFreeLocked(uintptr_t b)
{
    size_t size = blockSizeOf(b);
    MEM_POISON(b, size);
    uintptr_t start = b, end = b + size;
    bool top = false;
    if (uintptr_t prev = freeBefore(b)) {
        top = prev == g_heap.top;
        unlinkFree(prev);
        start = prev;
    }
    if (isFree(end)) {
        top = top || end == g_heap.top;
        uintptr_t next = end;
        end += blockSizeOf(next);
        unlinkFree(next);
    }
    markFree(start, end - start);
    if (end - start == PAL_MEM_CHUNK_BLOCK) {
        dropChunk(start);
        return;
    }
    if (top)
        g_heap.top = start;
    else
        sizeInsert(start);
}

size_t blockBytesFor(size_t n)
{
    return ((n + PAL_MEM_ALIGN - 1) & ~(size_t)(PAL_MEM_ALIGN - 1)) + PAL_MEM_HEADER;
}

// Pool or system block for n bytes, bins bypassed; 0 when memory is short.
uintptr_t allocBlock(size_t n, bool zero = false, bool mayGrow = true)
{
    if (n > (size_t)1 << 62)
        return 0;
    size_t bytes = blockBytesFor(n);
    if (bytes >= PAL_MEM_BOUNDARY)
        return sysAlloc(bytes, n, zero);
    lock(&g_heap.lock);
    uintptr_t b = poolAllocLocked(bytes, mayGrow);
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

// A cache is entered by its owner for every small request and by another thread only now and
// then (the trim once a second, statistics, shutdown, a flush under memory pressure). So the
// owner's side is a plain store and load, with no locked instruction, and the rare visitor pays
// for both: it raises its claim and has the kernel run a full barrier on every thread of the
// process (membarrier), after which either the visitor sees the owner's busy flag or the owner
// sees the claim. The owner meeting a claim steps back and waits for it to go. Where the kernel
// lacks that barrier both sides take busy as a spin lock instead.

void cacheEnter(ThreadCache *c)
{
    if (!g_asymmetric) {
        while (c->busy.exchange(true, std::memory_order_acquire))
            while (c->busy.load(std::memory_order_relaxed))
                sched_yield();
        return;
    }
    for (;;) {
        c->busy.store(true, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (!c->claimed.load(std::memory_order_acquire))
            return;
        c->busy.store(false, std::memory_order_release);
        while (c->claimed.load(std::memory_order_relaxed))
            sched_yield();
    }
}
void cacheLeave(ThreadCache *c) { c->busy.store(false, std::memory_order_release); }

// Registry held, so one visitor at a time.
void cacheClaim(ThreadCache *c)
{
    if (c == t_cache || !g_asymmetric) {
        cacheEnter(c);
        return;
    }
    c->claimed.store(true, std::memory_order_relaxed);
    // The barrier is this lock's acquisition: without it the visit would race the owner.
    if (syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
        fortify("FORTIFY: Failed to lock mutex: %s\n", errno);
    while (c->busy.load(std::memory_order_acquire))
        sched_yield();
}
void cacheRelease(ThreadCache *c)
{
    if (c == t_cache || !g_asymmetric)
        cacheLeave(c);
    else
        c->claimed.store(false, std::memory_order_release);
}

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

// The cache's own lock and the heap lock held: the cached pool blocks go back to the pool, where
// they merge with their neighbours again. True when there were any.
bool drainMid(ThreadCache *c)
{
    if (!c->midBytes.load(std::memory_order_relaxed) && !c->spilled)
        return false;
    while (c->spilled)
        poolFreeLocked(c->spill[--c->spilled]);
    for (MidBin &m : c->mid) {
        while (m.head) {
            uintptr_t b = m.head;
            m.head = requestedOf(b);
            poolFreeLocked(b);
        }
        m.count = 0;
    }
    c->midBytes.store(0, std::memory_order_relaxed);
    return true;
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
    cacheEnter(c);
    if (g_binsActive) {
        lock(&g_binsLock);
        drainCache(c);
        unlock(&g_binsLock);
    } else {
        lock(&g_heap.lock);
        drainCache(c);
        unlock(&g_heap.lock);
    }
    lock(&g_heap.lock);
    drainMid(c);
    unlock(&g_heap.lock);
    if (c->prev)
        c->prev->next = c->next;
    else
        g_caches = c->next;
    if (c->next)
        c->next->prev = c->prev;
    cacheLeave(c);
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

// Busy held: only one thread changes the count at a time, so no locked add is needed.
inline void addMid(ThreadCache *c, ptrdiff_t delta)
{
    c->midBytes.store(c->midBytes.load(std::memory_order_relaxed) + (size_t)delta, std::memory_order_relaxed);
}

inline size_t midClass(size_t blockBytes) { return (blockBytes - MID_MIN_BLOCK) / PAL_MEM_ALIGN; }

// A bin block sits inside the user part of a pool block: [pool header][bin header][data].
// *keptTried: the request already looked among the thread's kept pool blocks, in vain.
void *binAlloc(size_t n, bool *keptTried)
{
    int b = binOf(n);
    Pal_MemBin *bin = &g_bins[b];
    ThreadCache *c = myCache();
    uintptr_t blk = 0;
    if (c) {
        cacheEnter(c);
        if (!g_binsActive) {
            cacheLeave(c);
            return nullptr;
        }
        CacheBin &cb = c->bins[b];
        if (cb.head) {
            blk = cb.head;
            cb.head = rd(blk);
            cb.count--;
            cb.reused++;
            cb.inUse++;
        } else if (cb.skip) {
            // A bin at its limit stays there for a while (the document keeps its nodes): the
            // next requests go straight to the pool without queueing on the bins lock, first to
            // the blocks this thread kept, in the same hold of its cache.
            cb.skip--;
            size_t bytes = blockBytesFor(n) < PAL_MEM_MIN_BLOCK ? PAL_MEM_MIN_BLOCK : blockBytesFor(n);
            MidBin &m = c->mid[midClass(bytes)];
            uintptr_t pool = m.head;
            if (pool) {
                m.head = requestedOf(pool);
                m.count--;
                addMid(c, -(ptrdiff_t)bytes);
            }
            cacheLeave(c);
            *keptTried = true;
            if (!pool)
                return nullptr;
            setRequested(pool, n);
            exposeUser(pool, bytes, pool + PAL_MEM_HEADER, n);
            return reinterpret_cast<void *>(pool + PAL_MEM_HEADER);
        } else {
            lock(&g_binsLock);
            foldCache(cb, bin);
            blk = sharedBinTake(bin, &cb);
            if (!blk && bin->freeCount == 0 && bin->inUse >= bin->inUseLimit)
                cb.skip = SKIP_AT_LIMIT;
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
        cacheLeave(c);
    return blk ? reinterpret_cast<void *>(blk + PAL_MEM_HEADER) : nullptr;
}

// A pool block of exactly blockBytes from the calling thread's cache, or 0.
uintptr_t midTake(size_t blockBytes, size_t n)
{
    ThreadCache *c = myCache();
    if (!c)
        return 0;
    cacheEnter(c);
    MidBin &m = c->mid[midClass(blockBytes)];
    uintptr_t b = m.head;
    if (b && g_binsActive) {
        m.head = requestedOf(b);
        m.count--;
        addMid(c, -(ptrdiff_t)blockBytes);
    } else {
        b = 0;
    }
    cacheLeave(c);
    if (b) {
        setRequested(b, n);
        exposeUser(b, blockBytes, b + PAL_MEM_HEADER, n);
    }
    return b;
}

// Keeps a freed pool block in the calling thread's cache; false when it must go to the pool. A
// cache at its byte cap takes no more: the block goes to the pool while it is still warm, and the
// cache keeps what it has for the requests to come (emptying it there walked megabytes of blocks
// gone cold, each a cache miss, in the middle of a free). A size over its own cap sends half its
// blocks back, the most recent first.
bool midKeep(uintptr_t b, size_t size)
{
    ThreadCache *c = myCache();
    if (!c)
        return false;
    cacheEnter(c);
    if (!g_binsActive) {
        cacheLeave(c);
        return false;
    }
    MEM_POISON(b, size);
    if (c->midBytes.load(std::memory_order_relaxed) + size > MID_BYTES_CAP) {
        c->spill[c->spilled++] = b;
        if (c->spilled == SPILL_BATCH) {
            lock(&g_heap.lock);
            while (c->spilled)
                poolFreeLocked(c->spill[--c->spilled]);
            unlock(&g_heap.lock);
        }
        cacheLeave(c);
        return true;
    }
    showLink(b + sizeof(uintptr_t));
    MidBin &m = c->mid[midClass(size)];
    setRequested(b, m.head);
    m.head = b;
    m.count++;
    addMid(c, (ptrdiff_t)size);
    if (m.count > MID_CLASS_CAP) {
        lock(&g_heap.lock);
        for (uint32_t k = 0; k < MID_CLASS_CAP / 2; k++) {
            uintptr_t x = m.head;
            m.head = requestedOf(x);
            poolFreeLocked(x);
        }
        m.count -= MID_CLASS_CAP / 2;
        addMid(c, -(ptrdiff_t)(MID_CLASS_CAP / 2 * size));
        unlock(&g_heap.lock);
    }
    cacheLeave(c);
    return true;
}

// Before memory counts as short, every thread's cached pool blocks go back to the pool, where
// they may merge into whole chunks and make room. The caller holds no cache, bins or heap lock.
bool flushMidCaches()
{
    bool any = false;
    lock(&g_cachesLock);
    for (ThreadCache *c = g_caches; c; c = c->next) {
        cacheClaim(c);
        lock(&g_heap.lock);
        any = drainMid(c) || any;
        unlock(&g_heap.lock);
        cacheRelease(c);
    }
    unlock(&g_cachesLock);
    return any;
}

// allocBlock for a caller that holds no lock. The pool grows only once the calling thread's
// cached blocks are back in it and still leave no fit, so the cache never costs a new chunk; a
// refusal then empties every thread's cache and tries again.
uintptr_t allocBlockOrFlush(size_t n, bool zero = false)
{
    ThreadCache *c = g_binsActive ? t_cache : nullptr;
    if (c && c->midBytes.load(std::memory_order_relaxed) && blockBytesFor(n) < PAL_MEM_BOUNDARY) {
        uintptr_t b = allocBlock(n, zero, false);
        if (b)
            return b;
        cacheEnter(c);
        lock(&g_heap.lock);
        drainMid(c);
        unlock(&g_heap.lock);
        cacheLeave(c);
    }
    uintptr_t b = allocBlock(n, zero);
    if (!b && flushMidCaches())
        b = allocBlock(n, zero);
    return b;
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
        cacheEnter(c);
        if (g_binsActive) {
            CacheBin &cb = c->bins[i];
            MEM_POISON(b + PAL_MEM_HEADER, classSize);
            showLink(b);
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
            cacheLeave(c);
            return;
        }
        cacheLeave(c);
    } else if (g_binsActive) {
        lock(&g_binsLock);
        if (g_binsActive) {
            MEM_POISON(b + PAL_MEM_HEADER, classSize);
            showLink(b);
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
    } else if (!(hdr <= MID_MAX_BLOCK && g_binsActive && midKeep(b, hdr))) {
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

// Null when memory is short, the failure flag not yet raised.
void *reallocBlock(uintptr_t b, size_t n)
{
    size_t old = blockSizeOf(b);
    size_t oldN = requestedOf(b);
    uintptr_t user = b + PAL_MEM_HEADER;
    if (n > (size_t)1 << 62)
        return nullptr;
    size_t bytes = blockBytesFor(n);
    size_t keep = oldN < n ? oldN : n;

    if (bytes >= PAL_MEM_BOUNDARY) {
        if (old < PAL_MEM_BOUNDARY) {
            uintptr_t s = sysAlloc(bytes, n);
            if (!s)
                return nullptr;
            copyUser(s + PAL_MEM_HEADER, user, keep);
            exposeUser(s, bytes, s + PAL_MEM_HEADER, n);
            poolFree(b);
            return reinterpret_cast<void *>(s + PAL_MEM_HEADER);
        }
        if (bytes > old && !roomFor(bytes - old, false))
            return nullptr;
        MEM_UNPOISON(b, old);
        void *mem = realloc(reinterpret_cast<void *>(b), bytes);
        if (!mem) {
            exposeUser(b, old, user, oldN);
            return nullptr;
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
    uintptr_t next = isFree(b + old) ? b + old : 0;
    uintptr_t prev = freeBefore(b);
    size_t sum = old + (next ? blockSizeOf(next) : 0) + (prev ? blockSizeOf(prev) : 0);
    if (sum >= bytes && (sum - bytes >= PAL_MEM_MIN_BLOCK || sum < PAL_MEM_BOUNDARY)) {
        if (next)
            unlinkFree(next);
        uintptr_t start = b;
        if (prev) {
            unlinkFree(prev);
            start = prev;
            copyUser(start + PAL_MEM_HEADER, user, keep);
        }
        setBlockSize(start, sum);
        if (sum - bytes >= PAL_MEM_MIN_BLOCK) {
            uintptr_t tail = start + bytes;
            MEM_POISON(tail, sum - bytes);
            markFree(tail, sum - bytes);
            sizeInsert(tail);
            setBlockSize(start, bytes);
            sum = bytes;
        } else {
            markUsedEnd(start, sum);
        }
        setRequested(start, n); /* before the lock goes: a block taken over keeps its free mark till then */
        unlock(&g_heap.lock);
        // Bytes the caller had stay readable; the rest of the block is the caller's too now.
        MEM_POISON(start, sum);
        MEM_UNPOISON(start + PAL_MEM_HEADER, n);
        return reinterpret_cast<void *>(start + PAL_MEM_HEADER);
    }
    uintptr_t f = poolAllocLocked(bytes);
    if (!f) {
        unlock(&g_heap.lock);
        return nullptr;
    }
    copyUser(f + PAL_MEM_HEADER, user, keep);
    setRequested(f, n);
    poolFreeLocked(b);
    unlock(&g_heap.lock);
    exposeUser(f, blockSizeOf(f), f + PAL_MEM_HEADER, n);
    return reinterpret_cast<void *>(f + PAL_MEM_HEADER);
}

// Resizes a block for a caller that holds no lock; a refusal first empties the caches.
void *reallocOrFlush(uintptr_t b, size_t n)
{
    void *r = reallocBlock(b, n);
    if (!r && flushMidCaches())
        r = reallocBlock(b, n);
    return r ? r : fail();
}

} // namespace

void *Pal_Mem_malloc(size_t size)
{
    ensureInit();
    if (size == 0)
        return nullptr;
    bool keptTried = false;
    if (size <= 64 && g_binsActive) {
        void *p = binAlloc(size, &keptTried);
        if (p)
            return p;
    }
    if (!keptTried && size <= MID_MAX_BLOCK - PAL_MEM_HEADER && g_binsActive) {
        size_t bytes = blockBytesFor(size);
        uintptr_t b = midTake(bytes < PAL_MEM_MIN_BLOCK ? PAL_MEM_MIN_BLOCK : bytes, size);
        if (b)
            return reinterpret_cast<void *>(b + PAL_MEM_HEADER);
    }
    uintptr_t b = allocBlockOrFlush(size);
    if (!b)
        return fail();
    return reinterpret_cast<void *>(b + PAL_MEM_HEADER);
}

void *Pal_Mem_calloc(size_t count, size_t size)
{
    if (size && count > ((size_t)-1) / size)
        return fail();
    size_t n = count * size;
    if (n <= (size_t)1 << 62 && blockBytesFor(n) >= PAL_MEM_BOUNDARY) {
        // A system block: the system allocator clears it, touching no page that is clear already.
        ensureInit();
        uintptr_t b = allocBlockOrFlush(n, true);
        if (!b)
            return fail();
        return reinterpret_cast<void *>(b + PAL_MEM_HEADER);
    }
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
        return reallocOrFlush(b, size);
    // A bin block is first copied into a pool block of its own, which is then resized.
    size_t n = requestedOf(b);
    uintptr_t copy = allocBlockOrFlush(n);
    if (!copy)
        return fail();
    copyUser(copy + PAL_MEM_HEADER, reinterpret_cast<uintptr_t>(p), n);
    exposeUser(copy, blockSizeOf(copy), copy + PAL_MEM_HEADER, n);
    void *r = reallocOrFlush(copy, size);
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
            showLink(blk);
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
        cacheClaim(c);
        lock(&g_binsLock);
        drainCache(c);
        unlock(&g_binsLock);
        lock(&g_heap.lock);
        drainMid(c);
        unlock(&g_heap.lock);
        cacheRelease(c);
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
        cacheClaim(c);
        lock(&g_heap.lock);
        drainCache(c);
        drainMid(c);
        unlock(&g_heap.lock);
        cacheRelease(c);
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
        cacheClaim(c);
        for (int i = 0; i < PAL_MEM_BIN_COUNT; i++) {
            cached[i] += c->bins[i].count;
            reused[i] += c->bins[i].reused;
            inUse[i] += c->bins[i].inUse;
        }
        cacheRelease(c);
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
    return rd(reinterpret_cast<uintptr_t>(p) - PAL_MEM_HEADER) & ~PREV_FREE;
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
size_t sumTree(uintptr_t n)
{
    if (!n)
        return 0;
    return blockSizeOf(n) + sumTree(link(n, SIZE_TREE, LINK_LEFT)) + sumTree(link(n, SIZE_TREE, LINK_RIGHT));
}

size_t sumFree()
{
    size_t sum = sumTree(g_heap.sizeRoot) + (g_heap.top ? blockSizeOf(g_heap.top) : 0);
    for (uintptr_t head : g_lists)
        for (uintptr_t x = head; x; x = link(x, SIZE_TREE, LINK_RIGHT))
            sum += blockSizeOf(x);
    return sum;
}

// A free block's tags agree, and neither neighbour is free.
bool freeBlockSound(uintptr_t x)
{
    size_t size = blockSizeOf(x);
    return size >= PAL_MEM_MIN_BLOCK && size % PAL_MEM_ALIGN == 0 && isFree(x) &&
           rd(x + size - sizeof(uintptr_t)) == size && (rd(x + size) & PREV_FREE) && !(rd(x) & PREV_FREE) &&
           !isFree(x + size);
}

bool checkTree(uintptr_t n, uintptr_t parent, size_t *count)
{
    if (!n)
        return true;
    if (link(n, SIZE_TREE, LINK_PARENT) != parent || !freeBlockSound(n) || blockSizeOf(n) < LIST_LIMIT)
        return false;
    uintptr_t l = link(n, SIZE_TREE, LINK_LEFT), r = link(n, SIZE_TREE, LINK_RIGHT);
    if (l && !before(SIZE_TREE, l, n))
        return false;
    if (r && !before(SIZE_TREE, n, r))
        return false;
    ++*count;
    return checkTree(l, n, count) && checkTree(r, n, count);
}

bool checkHeap()
{
    for (size_t i = 0; i < LIST_COUNT; i++) {
        uintptr_t prev = 0;
        for (uintptr_t x = g_lists[i]; x; prev = x, x = link(x, SIZE_TREE, LINK_RIGHT))
            if (listOf(blockSizeOf(x)) != i || blockSizeOf(x) >= LIST_LIMIT ||
                link(x, SIZE_TREE, LINK_LEFT) != prev || !freeBlockSound(x))
                return false;
        if (!g_lists[i] != !(g_listBits[i / 64] & ((uint64_t)1 << (i % 64))))
            return false;
    }
    size_t n = 0;
    return checkTree(g_heap.sizeRoot, 0, &n) && (!g_heap.top || freeBlockSound(g_heap.top));
}
} // namespace

size_t Pal_Mem_debugFreeBytes(void)
{
    ensureInit();
    lock(&g_heap.lock);
    size_t s = sumFree();
    unlock(&g_heap.lock);
    return s;
}

int Pal_Mem_debugCheck(void)
{
    ensureInit();
    lock(&g_heap.lock);
    bool ok = checkHeap();
    unlock(&g_heap.lock);
    return ok ? 1 : 0;
}

int Pal_Mem_binsActive(void)
{
    return g_binsActive ? 1 : 0;
}
