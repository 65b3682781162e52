#pragma once
// The decoded-image cache: one byte budget for every bitmap the engine can make again (image
// renditions, gradient bitmaps). It holds no pixels; users embed an ImageCacheEntry at the start
// of their own record and give it an evict routine that frees the pixels.
#include <cstdint>

struct Engine_Context;
typedef struct Engine_Context Engine_Context;

enum {
    IMAGECACHE_DEFAULT_BYTES = 2097152 /* "default"/"Drovan_Image_Cache_Bytes" */
};

typedef struct ImageCacheEntry ImageCacheEntry;
// Runs with the cache mutex held; must not call the locking cache routines.
typedef void (*ImageCache_EvictFn)(Engine_Context *ctx, ImageCacheEntry *entry);

struct ImageCacheEntry {
    ImageCacheEntry *next;      /* toward the most recently used end */
    ImageCacheEntry *prev;      /* null at the least recently used end */
    uint32_t charged;           /* bytes charged; 0 while not linked */
    int32_t pins;               /* a pinned entry is never evicted */
    ImageCache_EvictFn evict;
};

typedef struct ImageCache ImageCache;

int ImageCache_init(Engine_Context *ctx);
void ImageCache_release(Engine_Context *ctx);
void ImageCache_lock(Engine_Context *ctx);
void ImageCache_unlock(Engine_Context *ctx);

void ImageCacheEntry_init(ImageCacheEntry *entry, ImageCache_EvictFn evict);
// 1 when the entry is charged (or already was), 0 when it cannot fit; nothing is evicted then.
int ImageCache_reserve(Engine_Context *ctx, ImageCacheEntry *entry, uint32_t bytes);
int ImageCache_reserveLocked(Engine_Context *ctx, ImageCacheEntry *entry, uint32_t bytes);
void ImageCache_remove(Engine_Context *ctx, ImageCacheEntry *entry);
void ImageCache_removeLocked(Engine_Context *ctx, ImageCacheEntry *entry);
void ImageCache_touch(Engine_Context *ctx, ImageCacheEntry *entry);
void ImageCache_touchLocked(Engine_Context *ctx, ImageCacheEntry *entry);
void ImageCache_pin(Engine_Context *ctx, ImageCacheEntry *entry);
void ImageCache_unpin(Engine_Context *ctx, ImageCacheEntry *entry);
void ImageCacheEntry_pin(ImageCacheEntry *entry);
void ImageCacheEntry_unpin(ImageCacheEntry *entry);
// With the mutex held by the entry's only pinner: 1 kept or recharged, 0 dropped or refused.
int ImageCache_resize(Engine_Context *ctx, ImageCacheEntry *entry, uint32_t bytes);

// What the cache charges right now and its budget (for tests and the memory report).
void ImageCache_getUsage(Engine_Context *ctx, uint32_t *charged, uint32_t *budget);
