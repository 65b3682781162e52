// The drawing cache's entries over the decoded-image cache. Lock order: the image cache's mutex,
// then the drawing-cache lock; a release drops the drawing-cache lock before calling the cache.
#include "drawcache.h"
#include "displaylist.h"

#include "pal_mem.h"

namespace {

// Keeps generated bitmaps as entries in the decoded-image cache, which may evict their pixels at
// any time. The entry itself belongs to its holder: eviction frees only the bitmap, and
// DrawCache_release frees the rest. The lock guarding the bitmap pointers lives in the render
// state, and without it locking quietly does nothing.
Pal_Mutex *lockOf(Engine_Context *ctx)
{
    RenderState *st = Render_getState(ctx);
    return st && st->drawCacheLockMade ? &st->drawCacheLock : nullptr;
}

} // namespace

void DrawCache_lock(Engine_Context *ctx)
{
    if (Pal_Mutex *m = lockOf(ctx))
        Pal_Mutex_lock(m);
}

void DrawCache_unlock(Engine_Context *ctx)
{
    if (Pal_Mutex *m = lockOf(ctx))
        Pal_Mutex_unlock(m);
}

int DrawCache_init(Engine_Context *ctx)
{
    RenderState *st = Render_getState(ctx);
    if (!st)
        return 1;
    // Each piece is flagged once made, so a repeated call skips it and a shutdown after a failure
    // undoes only what exists.
    if (!st->drawCacheLockMade) {
        if (int rc = Pal_Mutex_init(ctx, &st->drawCacheLock))
            return rc;
        st->drawCacheLockMade = 1;
    }
#if DRAWCACHE_HAS_IMAGE_CACHE
    if (!st->imageCacheHeld) {
        if (int rc = ImageCache_init(ctx))
            return rc;
        st->imageCacheHeld = 1;
    }
#endif
    return 0;
}

void DrawCache_shutdown(Engine_Context *ctx)
{
    RenderState *st = Render_getState(ctx);
    if (!st)
        return;
#if DRAWCACHE_HAS_IMAGE_CACHE
    // The cache reference goes before the lock, since the eviction callback takes that lock.
    if (st->imageCacheHeld)
        ImageCache_release(ctx);
#endif
    st->imageCacheHeld = 0;
    if (st->drawCacheLockMade)
        Pal_Mutex_destroy(&st->drawCacheLock);
    st->drawCacheLockMade = 0;
}

void DrawCache_evict(Engine_Context *ctx, ImageCacheEntry *header)
{
    // The header is the entry's first member, which makes this cast valid.
    auto *e = reinterpret_cast<DrawCacheEntry *>(header);
    DrawCache_lock(ctx);
    e->inCache = 0;
    Bitmap_destroy(e->bitmap);
    e->bitmap = nullptr;
    DrawCache_unlock(ctx);
}

int DrawCache_add(Engine_Context *ctx, int32_t kind, DrawCacheEntry *entry, size_t bytes)
{
    entry->ctx = ctx;
    entry->kind = kind;
#if DRAWCACHE_HAS_IMAGE_CACHE
    RenderState *st = Render_getState(ctx);
    if (st && st->imageCacheHeld) {
        ImageCacheEntry_init(&entry->header, DrawCache_evict);
        entry->inCache = 1;
        // Pinned before the reservation, and still pinned when 1 is returned; the caller unpins it
        // when done drawing.
        ImageCacheEntry_pin(&entry->header);
        if (ImageCache_reserve(ctx, &entry->header, bytes))
            return 1;
        ImageCacheEntry_unpin(&entry->header);
    }
#else
    (void)bytes;
#endif
    // Clearing the bitmap pointer here keeps a later DrawCache_release from freeing a bitmap the
    // caller still owns.
    entry->inCache = 0;
    entry->bitmap = nullptr;
    return 0;
}

void DrawCache_release(DrawCacheEntry *entry)
{
    if (!entry)
        return;
    // Read now, as the entry is gone by the end.
    Engine_Context *ctx = entry->ctx;
    DrawCache_lock(ctx);
    if (entry->inCache) {
        DrawCache_unlock(ctx);
#if DRAWCACHE_HAS_IMAGE_CACHE
        ImageCache_remove(ctx, &entry->header);
#endif
        DrawCache_lock(ctx);
    }
    // Eviction may have freed the pixels meanwhile; what is left is ours.
    Bitmap_destroy(entry->bitmap);
    entry->bitmap = nullptr;
    entry->inCache = 0;
    DrawCache_unlock(ctx);
    Pal_Mem_free(entry);
}

void DrawCache_pin(DrawCacheEntry *entry)
{
#if DRAWCACHE_HAS_IMAGE_CACHE
    // An entry the cache refused has inCache 0 and nothing to pin; the same test guards unpin and
    // touch.
    if (entry->inCache)
        ImageCache_pin(entry->ctx, &entry->header);
#else
    (void)entry;
#endif
}

void DrawCache_unpin(DrawCacheEntry *entry)
{
#if DRAWCACHE_HAS_IMAGE_CACHE
    if (entry->inCache)
        ImageCache_unpin(entry->ctx, &entry->header);
#else
    (void)entry;
#endif
}

void DrawCache_touch(DrawCacheEntry *entry)
{
#if DRAWCACHE_HAS_IMAGE_CACHE
    if (entry->inCache)
        ImageCache_touch(entry->ctx, &entry->header);
#else
    (void)entry;
#endif
}
