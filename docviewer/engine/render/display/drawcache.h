#pragma once
// The drawing cache: generated gradient bitmaps charged to the engine's decoded-image cache, so
// that they count against the same memory budget as pictures and can be evicted with them.
#include "bitmap.h"
#include "geom_matrix.h"

#include <cstdint>

struct Engine_Context;
typedef struct Engine_Context Engine_Context;

#if __has_include("imagecache.h")
#include "imagecache.h"
#define DRAWCACHE_HAS_IMAGE_CACHE 1
#else
// Without the image library the entry header is a placeholder and nothing is ever cached.
typedef struct ImageCacheEntry {
    void *unused;
} ImageCacheEntry;
#define DRAWCACHE_HAS_IMAGE_CACHE 0
#endif

enum {
    DRAWCACHE_COLOUR = 2,  /* a colour gradient bitmap */
    DRAWCACHE_OPACITY = 3  /* an opacity gradient bitmap */
};

typedef struct DrawCacheEntry {
    ImageCacheEntry header; /* must stay first */
    Engine_Context *ctx;
    Bitmap *bitmap;         /* null once evicted */
    int32_t kind;
    int32_t inCache;
    int32_t a, b, c, d;     /* the key: the matrix's linear part, */
    int32_t tx, ty;         /* its translation in pixels, */
    int32_t x, y;           /* the rectangle relative to the surface origin, */
    int32_t width, height;  /* and its size */
} DrawCacheEntry;

int DrawCache_init(Engine_Context *ctx);
void DrawCache_shutdown(Engine_Context *ctx);
// Charges the entry's bitmap; 0 (and the entry's bitmap pointer cleared, the caller keeping the
// bitmap) when the cache cannot take it, 1 when charged.
int DrawCache_add(Engine_Context *ctx, int32_t kind, DrawCacheEntry *entry, size_t bytes);
// Uncharges the entry, frees its bitmap if it still has one, and frees the entry (null allowed).
void DrawCache_release(DrawCacheEntry *entry);
void DrawCache_evict(Engine_Context *ctx, ImageCacheEntry *entry);
void DrawCache_pin(DrawCacheEntry *entry);
void DrawCache_unpin(DrawCacheEntry *entry);
void DrawCache_touch(DrawCacheEntry *entry);
// Takes and drops the drawing-cache lock (guards entries' bitmap pointers against eviction).
void DrawCache_lock(Engine_Context *ctx);
void DrawCache_unlock(Engine_Context *ctx);
