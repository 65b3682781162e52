// The decoded-image cache: a least-recently-used list of entries charged against one byte budget.
// A reservation first checks that the unpinned entries can cover the shortfall, so one that
// cannot succeed evicts nothing.
#include "imagecache.h"

#include "config.h"
#include "engine.h"
#include "pal_mem.h"
#include "pal_thread.h"

// Entries form a doubly linked list from oldest to newest. While the mutex is held and no list
// step is in progress, charged equals the sum of the linked entries' own charges.
struct ImageCache {
    int32_t refs;
    Pal_Mutex mutex;
    uint32_t charged;
    uint32_t budget;
    ImageCacheEntry *newest; /* tail */
    ImageCacheEntry *oldest; /* head */
};

static ImageCache *cacheOf(Engine_Context *ctx) { return static_cast<ImageCache *>(ctx->imageCache); }

// The first call builds the cache; later calls only count another user, each to be matched by one
// ImageCache_release.
int ImageCache_init(Engine_Context *ctx)
{
    if (ImageCache *c = cacheOf(ctx)) {
        c->refs++;
        return 0;
    }
    ImageCache *c = static_cast<ImageCache *>(Pal_Mem_calloc(1, sizeof(ImageCache)));
    if (!c)
        return 1;
    int rc = Pal_Mutex_init(ctx, &c->mutex);
    if (rc) {
        Pal_Mem_free(c);
        return rc;
    }
    c->refs = 1;
    int budget = Config_getIntA(ctx, ctx->pal.config, nullptr, "Drovan_Image_Cache_Bytes", IMAGECACHE_DEFAULT_BYTES);
    // A zero or negative setting gives a budget of 0, which refuses every reservation, since each
    // one costs at least one byte.
    c->budget = budget > 0 ? uint32_t(budget) : 0;
    ctx->imageCache = c;
    return 0;
}

void ImageCache_release(Engine_Context *ctx)
{
    ImageCache *c = ctx ? cacheOf(ctx) : nullptr;
    if (!c || --c->refs > 0)
        return;
    Pal_Mutex_destroy(&c->mutex);
    Pal_Mem_free(c);
    ctx->imageCache = nullptr;
}

void ImageCache_lock(Engine_Context *ctx)
{
    // Without a cache, locking does nothing, so the wrappers below can still run and their inner
    // routines cope with the null.
    if (ImageCache *c = cacheOf(ctx))
        Pal_Mutex_lock(&c->mutex);
}

void ImageCache_unlock(Engine_Context *ctx)
{
    if (ImageCache *c = cacheOf(ctx))
        Pal_Mutex_unlock(&c->mutex);
}

void ImageCacheEntry_init(ImageCacheEntry *e, ImageCache_EvictFn evict)
{
    e->next = e->prev = nullptr;
    e->charged = 0;
    e->pins = 0;
    e->evict = evict;
}

static void unlinkEntry(ImageCache *c, ImageCacheEntry *e)
{
    // A zero charge marks an unlinked entry. Without this test, its null neighbours would make the
    // code below clear both ends of the list.
    if (!e->charged)
        return;
    if (e->prev)
        e->prev->next = e->next;
    else
        c->oldest = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        c->newest = e->prev;
    c->charged -= e->charged;
    e->next = e->prev = nullptr;
    e->charged = 0;
}

// Expects an unlinked entry and a nonzero byte count, for which the caller has already made room.
static void linkNewest(ImageCache *c, ImageCacheEntry *e, uint32_t bytes)
{
    e->charged = bytes;
    e->next = nullptr;
    e->prev = c->newest;
    if (c->newest)
        c->newest->next = e;
    else
        c->oldest = e;
    c->newest = e;
    c->charged += bytes;
}

int ImageCache_reserveLocked(Engine_Context *ctx, ImageCacheEntry *e, uint32_t bytes)
{
    ImageCache *c = cacheOf(ctx);
    if (!c || !e)
        return 0;
    if (e->charged)
        return 1;
    // A zero-byte entry could never be told from an unlinked one: charge it one byte.
    if (bytes == 0)
        bytes = 1;
    if (bytes > c->budget)
        return 0;
    // The sum is taken in 64 bits because two 32-bit counts could wrap and appear to fit.
    if (uint64_t(c->charged) + bytes > c->budget) {
        const uint64_t shortfall = uint64_t(c->charged) + bytes - c->budget;
        uint64_t available = 0;
        for (ImageCacheEntry *p = c->oldest; p && available < shortfall; p = p->next)
            if (p->pins <= 0)
                available += p->charged;
        if (available < shortfall)
            return 0;
        // With a budget of 100, 90 charged and 30 wanted, the shortfall is 20 and the target 70;
        // the oldest unpinned entries go until at most 70 remains.
        const uint64_t target = c->charged > shortfall ? c->charged - shortfall : 0;
        for (ImageCacheEntry *p = c->oldest; p && c->charged > target;) {
            // Read first, because unlinkEntry clears the link and the evict routine may free the
            // record.
            ImageCacheEntry *next = p->next;
            if (p->pins <= 0) {
                // Unlinking comes before the callback, so the evict routine sees a charge of 0,
                // and ImageCache_removeLocked on this entry does nothing there.
                unlinkEntry(c, p);
                if (p->evict)
                    p->evict(ctx, p);
            }
            p = next;
        }
    }
    linkNewest(c, e, bytes);
    return 1;
}

int ImageCache_reserve(Engine_Context *ctx, ImageCacheEntry *e, uint32_t bytes)
{
    ImageCache_lock(ctx);
    int ok = ImageCache_reserveLocked(ctx, e, bytes);
    ImageCache_unlock(ctx);
    return ok;
}

// Ignores pins and does not run the evict routine, so the pixels stay with the caller.
void ImageCache_removeLocked(Engine_Context *ctx, ImageCacheEntry *e)
{
    if (ImageCache *c = cacheOf(ctx); c && e)
        unlinkEntry(c, e);
}

void ImageCache_remove(Engine_Context *ctx, ImageCacheEntry *e)
{
    ImageCache_lock(ctx);
    ImageCache_removeLocked(ctx, e);
    ImageCache_unlock(ctx);
}

void ImageCache_touchLocked(Engine_Context *ctx, ImageCacheEntry *e)
{
    ImageCache *c = cacheOf(ctx);
    if (!c || !e || !e->charged || c->newest == e)
        return;
    // Saved because unlinkEntry zeroes it; relinking adds the same amount back, leaving the total
    // unchanged.
    uint32_t bytes = e->charged;
    unlinkEntry(c, e);
    linkNewest(c, e, bytes);
}

void ImageCache_touch(Engine_Context *ctx, ImageCacheEntry *e)
{
    ImageCache_lock(ctx);
    ImageCache_touchLocked(ctx, e);
    ImageCache_unlock(ctx);
}

// Takes no lock itself; eviction reads pins under the mutex, so callers sharing the entry need to
// hold it.
void ImageCacheEntry_pin(ImageCacheEntry *e) { e->pins++; }
void ImageCacheEntry_unpin(ImageCacheEntry *e)
{
    if (e->pins > 0)
        e->pins--;
}

void ImageCache_pin(Engine_Context *ctx, ImageCacheEntry *e)
{
    ImageCache_lock(ctx);
    ImageCacheEntry_pin(e);
    ImageCache_unlock(ctx);
}

void ImageCache_unpin(Engine_Context *ctx, ImageCacheEntry *e)
{
    ImageCache_lock(ctx);
    ImageCacheEntry_unpin(e);
    ImageCache_unlock(ctx);
}

int ImageCache_resize(Engine_Context *ctx, ImageCacheEntry *e, uint32_t bytes)
{
    ImageCache *c = cacheOf(ctx);
    // With any pin count other than one, the charge is left as it was and the answer is 1.
    if (!c || !e || e->pins != 1)
        return 1;
    if (bytes == 0) {
        unlinkEntry(c, e);
        return 0;
    }
    if (bytes != e->charged) {
        // The old charge goes back first, as a reservation on a charged entry returns 1 unchanged.
        // If the new size is refused, the entry stays unlinked and its evict routine has not run.
        unlinkEntry(c, e);
        return ImageCache_reserveLocked(ctx, e, bytes);
    }
    ImageCache_touchLocked(ctx, e);
    return 1;
}

void ImageCache_getUsage(Engine_Context *ctx, uint32_t *charged, uint32_t *budget)
{
    ImageCache *c = cacheOf(ctx);
    ImageCache_lock(ctx);
    if (charged)
        *charged = c ? c->charged : 0;
    if (budget)
        *budget = c ? c->budget : 0;
    ImageCache_unlock(ctx);
}
