// The two glyph caches: packed glyph paths by face instance and glyph, and rendered glyph masks by
// face instance, glyph, linear transform, face scale and surface scale. Each lives in one block:
// a header, hash buckets, a fixed set of entries and a heap with a first-fit free list, so nothing
// is allocated after the block is made. The oldest chain head goes when room runs out.
#include <cstring>

#include "font_internal.h"
#include "pal_mem.h"

namespace {

struct Entry {
    Entry *next;
    const void *inst;
    uint32_t key;
    int32_t a, b, c, d, faceScale, surfaceScale;
    void *data;
    uint32_t size;
    uint32_t stamp;
};

struct FreeBlock {
    FreeBlock *next; /* address order */
    size_t size;     /* multiple of the grain */
};

// The heap hands out and takes back whole grains. A grain holds a free piece's header, so every
// piece left over when a block is split can say how large it is: with a smaller grain a leftover
// piece's size would lie in the block just handed out, and the entry copied there would become
// the free list's size (later entries then landed at odd places, outside the heap as well).
constexpr size_t kGrain = sizeof(FreeBlock);
static_assert((kGrain & (kGrain - 1)) == 0 && kGrain % alignof(CoverageMask) == 0 && kGrain % alignof(Path) == 0,
              "a grain aligns every entry");

struct Header {
    uint32_t counter;
    uint32_t buckets;   /* N */
    Entry **chains;     /* N + 1 heads; the last one heads the unused entries */
    uint32_t entryCount;
    Entry *entries;
    FreeBlock *freeList;
    size_t heapSize;
    uint8_t *heap;
};

enum { PATH_SHARE = 154, MASK_SHARE = 384 };

uint32_t hashOf(uint32_t v, uint32_t n)
{
    return ((v ^ v >> 16 ^ v >> 24 ^ v >> 8) * 0x9E3779B9u) & (n - 1);
}

size_t blockBytes(uint32_t size) { return size < 1024 ? size_t(size) * 1024 : size; }

int create(uint32_t size, uint8_t **block, uint32_t share)
{
    if (!size) {
        Pal_Mem_free(*block);
        *block = nullptr;
        return 0;
    }
    const size_t B = blockBytes(size);
    uint32_t E = uint32_t((B * share / 1024) / sizeof(Entry));
    if (E < 4)
        E = 4;
    uint32_t N = 1;
    while (N * 2 <= E / 4)
        N *= 2;
    const size_t fixed = sizeof(Header) + sizeof(Entry *) * (N + 1) + sizeof(Entry) * E;
    if (fixed + 64 >= B)
        return 1;
    auto *b = static_cast<uint8_t *>(Pal_Mem_realloc(*block, B));
    if (!b)
        return 1;
    *block = b;
    auto *h = reinterpret_cast<Header *>(b);
    h->counter = 0;
    h->buckets = N;
    h->chains = reinterpret_cast<Entry **>(b + sizeof(Header));
    h->entryCount = E;
    h->entries = reinterpret_cast<Entry *>(h->chains + N + 1);
    for (uint32_t i = 0; i < N; i++)
        h->chains[i] = nullptr;
    for (uint32_t i = 0; i < E; i++)
        h->entries[i].next = i + 1 < E ? &h->entries[i + 1] : nullptr;
    h->chains[N] = &h->entries[0];
    uintptr_t heap = reinterpret_cast<uintptr_t>(h->entries + E);
    heap = (heap + kGrain - 1) & ~uintptr_t(kGrain - 1);
    h->heap = reinterpret_cast<uint8_t *>(heap);
    h->heapSize = (B - size_t(h->heap - b)) & ~size_t(kGrain - 1);
    h->freeList = reinterpret_cast<FreeBlock *>(h->heap);
    h->freeList->next = nullptr;
    h->freeList->size = h->heapSize;
    return 0;
}

// Gives an entry's space back, merging with touching neighbours.
void release(Header *h, uint8_t *at, size_t size)
{
    FreeBlock *prev = nullptr, *cur = h->freeList;
    while (cur && reinterpret_cast<uint8_t *>(cur) < at) {
        prev = cur;
        cur = cur->next;
    }
    auto *fb = reinterpret_cast<FreeBlock *>(at);
    fb->size = size;
    fb->next = cur;
    if (cur && at + size == reinterpret_cast<uint8_t *>(cur)) {
        fb->size += cur->size;
        fb->next = cur->next;
    }
    if (prev && reinterpret_cast<uint8_t *>(prev) + prev->size == at) {
        prev->size += fb->size;
        prev->next = fb->next;
    } else if (prev) {
        prev->next = fb;
    } else {
        h->freeList = fb;
    }
}

void evict(Header *h, uint32_t bucket, Entry *prev, Entry *e)
{
    if (prev)
        prev->next = e->next;
    else
        h->chains[bucket] = e->next;
    release(h, static_cast<uint8_t *>(e->data), e->size);
    e->data = nullptr;
    e->inst = nullptr;
    e->next = h->chains[h->buckets];
    h->chains[h->buckets] = e;
}

// The oldest of the chain heads (the lowest bucket on a tie); false when every chain is empty.
bool evictOldest(Header *h)
{
    int64_t best = -1;
    for (uint32_t i = 0; i < h->buckets; i++) {
        Entry *e = h->chains[i];
        if (e && (best < 0 || e->stamp < h->chains[best]->stamp))
            best = i;
    }
    if (best < 0)
        return false;
    evict(h, uint32_t(best), nullptr, h->chains[best]);
    return true;
}

uint8_t *allocate(Header *h, size_t size)
{
    for (;;) {
        FreeBlock *prev = nullptr;
        for (FreeBlock *fb = h->freeList; fb; prev = fb, fb = fb->next) {
            if (fb->size < size)
                continue;
            if (fb->size == size) {
                if (prev)
                    prev->next = fb->next;
                else
                    h->freeList = fb->next;
                return reinterpret_cast<uint8_t *>(fb);
            }
            fb->size -= size;
            return reinterpret_cast<uint8_t *>(fb) + fb->size;
        }
        if (!evictOldest(h))
            return nullptr;
    }
}

struct Key {
    const void *inst;
    uint32_t key;
    int32_t a, b, c, d, faceScale, surfaceScale;
};

bool same(const Entry *e, const Key &k)
{
    return e->inst == k.inst && e->key == k.key && e->a == k.a && e->b == k.b && e->c == k.c && e->d == k.d &&
           e->faceScale == k.faceScale && e->surfaceScale == k.surfaceScale;
}

void *find(uint8_t *cache, const Key &k, uint32_t hashValue)
{
    if (!cache)
        return nullptr;
    auto *h = reinterpret_cast<Header *>(cache);
    for (Entry *e = h->chains[hashOf(hashValue, h->buckets)]; e; e = e->next) {
        if (same(e, k)) {
            e->stamp = h->counter++;
            return e->data;
        }
    }
    return nullptr;
}

template <typename Copy> void *insert(uint8_t *cache, const Key &k, uint32_t hashValue, size_t flat, Copy copy)
{
    if (!cache)
        return nullptr;
    auto *h = reinterpret_cast<Header *>(cache);
    const size_t size = (flat + kGrain - 1) & ~size_t(kGrain - 1);
    if (size >= h->heapSize)
        return nullptr;
    uint8_t *at = allocate(h, size);
    if (!at)
        return nullptr;
    void *data = copy(at);
    if (!h->chains[h->buckets] && !evictOldest(h)) {
        release(h, at, size);
        return nullptr;
    }
    Entry *e = h->chains[h->buckets];
    h->chains[h->buckets] = e->next;
    e->next = nullptr;
    e->inst = k.inst;
    e->key = k.key;
    e->a = k.a;
    e->b = k.b;
    e->c = k.c;
    e->d = k.d;
    e->faceScale = k.faceScale;
    e->surfaceScale = k.surfaceScale;
    e->data = data;
    e->size = uint32_t(size);
    e->stamp = h->counter++;
    Entry **link = &h->chains[hashOf(hashValue, h->buckets)];
    while (*link)
        link = &(*link)->next;
    *link = e;
    return data;
}

void purge(uint8_t *cache, const void *inst)
{
    if (!cache)
        return;
    auto *h = reinterpret_cast<Header *>(cache);
    for (uint32_t i = 0; i < h->buckets; i++) {
        Entry *prev = nullptr;
        for (Entry *e = h->chains[i]; e;) {
            Entry *next = e->next;
            if (e->inst == inst)
                evict(h, i, prev, e);
            else
                prev = e;
            e = next;
        }
    }
}

} // namespace

int PathCache_create(uint32_t size, uint8_t **block) { return create(size, block, PATH_SHARE); }
void PathCache_destroy(uint8_t *block) { Pal_Mem_free(block); }
int GlyphCache_create(uint32_t size, uint8_t **block) { return create(size, block, MASK_SHARE); }
void GlyphCache_destroy(uint8_t *block) { Pal_Mem_free(block); }

int PathCache_find(uint8_t *cache, const void *instance, uint32_t glyph, Path **out)
{
    const Key k{instance, glyph, 0, 0, 0, 0, 0, 0};
    *out = static_cast<Path *>(find(cache, k, glyph));
    return *out ? 1 : 0;
}

int PathCache_insert(uint8_t *cache, const void *instance, uint32_t glyph, Path **path)
{
    const Key k{instance, glyph, 0, 0, 0, 0, 0, 0};
    const Path *src = *path;
    void *copy = insert(cache, k, glyph, Path_flatSize(src), [&](uint8_t *at) { return Path_copyFlat(at, src); });
    if (!copy)
        return 0;
    *path = static_cast<Path *>(copy);
    return 1;
}

void PathCache_purgeInstance(uint8_t *cache, const void *instance) { purge(cache, instance); }

int GlyphCache_find(uint8_t *cache, const void *instance, uint32_t key, const Matrix *m, int32_t faceScale,
                    int32_t surfaceScale, CoverageMask **out)
{
    const Key k{instance, key, m->a, m->b, m->c, m->d, faceScale, surfaceScale};
    *out = static_cast<CoverageMask *>(find(cache, k, key + uint32_t(m->a) + uint32_t(m->d)));
    return *out ? 1 : 0;
}

int GlyphCache_insert(uint8_t *cache, const void *instance, uint32_t key, const Matrix *m, int32_t faceScale,
                      int32_t surfaceScale, CoverageMask **mask)
{
    const Key k{instance, key, m->a, m->b, m->c, m->d, faceScale, surfaceScale};
    const CoverageMask *src = *mask;
    void *copy = insert(cache, k, key + uint32_t(m->a) + uint32_t(m->d), CoverageMask_flatSize(src),
                        [&](uint8_t *at) { return CoverageMask_copyFlat(at, src); });
    if (!copy)
        return 0;
    *mask = static_cast<CoverageMask *>(copy);
    return 1;
}

void GlyphCache_purgeInstance(uint8_t *cache, const void *instance) { purge(cache, instance); }
