// Renditions (the forms a source's pixels exist in: plain, colour-transformed, scaled) and the
// bitmap requests of drawing code. Renditions that can be made again go to the decoded-image
// cache, which evicts them under its byte budget.
#include "image_internal.h"

#include "engine.h"
#include "pal_mem.h"
#include "pal_util.h"
#include "pixels.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

// Keeps each image source's renditions in a circular list and answers drawing code's bitmap
// requests from it. Image_getBitmap pins the list, finds or creates the renditions it needs,
// decodes into the plain one when its pixels will not do, builds a transformed or scaled one from
// that, and returns borrowed bitmaps with a handle. On success the source's state lock stays held
// until Image_releaseBitmap, which unpins the list and offers idle renditions to the cache. Locks
// nest in the order manager, cache, source state.
static void evictRendition(Engine_Context *ctx, ImageCacheEntry *entry);

// Links that point back to the rendition itself mean it is in no list or is the sole member of
// one; RenditionList_link tells the two apart by the list head.
void Rendition_init(Rendition *r, ImageSource *s, ImageCache_EvictFn evict)
{
    std::memset(r, 0, sizeof(*r));
    ImageCacheEntry_init(&r->entry, evict);
    r->source = s;
    r->next = r->prev = r;
}

int Rendition_create(ImageSource *s, Rendition **out)
{
    Rendition *r = static_cast<Rendition *>(Pal_Mem_malloc(sizeof(Rendition)));
    *out = r;
    if (!r)
        return 1;
    Rendition_init(r, s, evictRendition);
    return 0;
}

void Rendition_setBitmaps(Rendition *r, Bitmap *colour, Bitmap *mask)
{
    r->colour = colour, r->mask = mask;
    if (colour) {
        r->width = colour->width, r->height = colour->height, r->resolution = colour->unitScale;
        r->colourFormat = int32_t(colour->format);
    } else if (mask) {
        r->width = mask->width, r->height = mask->height, r->resolution = mask->unitScale;
    }
    if (mask)
        r->maskFormat = int32_t(mask->format);
}

static bool fitsDescription(const Rendition *r, const Bitmap *b, int32_t format)
{
    return b->width == r->width && b->height == r->height && int32_t(b->format) == format &&
           b->unitScale == r->resolution;
}

int Rendition_matches(const Rendition *r)
{
    return (!r->colour || fitsDescription(r, r->colour, r->colourFormat)) &&
           (!r->mask || fitsDescription(r, r->mask, r->maskFormat));
}

int Rendition_setScale(Rendition *r, const ImageScaleRequest *scale)
{
    if (!scale) {
        Pal_Mem_free(r->scale);
        r->scale = nullptr;
        return 0;
    }
    if (!r->scale && !(r->scale = static_cast<ImageScaleRequest *>(Pal_Mem_malloc(sizeof(*scale)))))
        return 1;
    *r->scale = *scale;
    return 0;
}

static bool identityRgb(const ImageColourTransform *t);
static bool identityAlpha(const ImageColourTransform *t);

// An identity transform is stored as null, because RenditionList_find knows a transformed
// rendition by this pointer being set.
int Rendition_setTransform(Rendition *r, const ImageColourTransform *transform)
{
    if (!transform || (identityRgb(transform) && identityAlpha(transform))) {
        Pal_Mem_free(r->transform);
        r->transform = nullptr;
        return 0;
    }
    if (!r->transform &&
        !(r->transform = static_cast<ImageColourTransform *>(Pal_Mem_malloc(sizeof(ImageColourTransform)))))
        return 1;
    *r->transform = *transform;
    return 0;
}

void Rendition_clear(Rendition *r)
{
    Bitmap_destroy(r->colour);
    Bitmap_destroy(r->mask);
    r->colour = r->mask = nullptr;
    Pal_Mem_free(r->scale);
    Pal_Mem_free(r->transform);
    r->scale = nullptr;
    r->transform = nullptr;
}

// Unlike Rendition_clear this keeps the transform and scale, so the rendition is still found as
// the same kind and can be filled again.
static void dropBitmaps(Rendition *r)
{
    Bitmap_destroy(r->colour);
    Bitmap_destroy(r->mask);
    r->colour = r->mask = nullptr;
}

// Charges each row at its stride rounded up to four bytes: stride 5 and height 10 cost 80. The sum
// is made in 64 bits and held at 0xFFFFFFFF, since a wrapped total would make a huge rendition
// look small to the cache.
uint32_t Rendition_byteSize(const Rendition *r)
{
    uint64_t n = 0;
    for (const Bitmap *b : {r->colour, r->mask})
        if (b)
            n += uint64_t(b->height) * ((uint64_t(b->stride) + 3) & ~uint64_t(3));
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(n);
}

// Bitmaps that fit the new description are kept with their old pixels, others are replaced, and
// ones not wanted are destroyed. If one cannot be created both go, so no half-filled pair is left.
int Rendition_describe(Rendition *r, int wantColour, int wantMask, const RenditionDescription *d)
{
    const int32_t width = d->width, height = d->height, resolution = d->resolution;
    const int32_t colourFormat = d->colourFormat, maskFormat = d->maskFormat;
    // These must be set before the checks below, since fitsDescription compares a bitmap with the
    // rendition's own size and resolution.
    r->width = width, r->height = height, r->resolution = resolution;
    r->colourFormat = colourFormat, r->maskFormat = maskFormat, r->shift = d->shift;
    if (!wantColour || (r->colour && !fitsDescription(r, r->colour, colourFormat))) {
        Bitmap_destroy(r->colour);
        r->colour = nullptr;
    }
    if (!wantMask || (r->mask && !fitsDescription(r, r->mask, maskFormat))) {
        Bitmap_destroy(r->mask);
        r->mask = nullptr;
    }
    int rc = 0;
    if (wantColour && !r->colour)
        rc = Bitmap_create(&r->colour, width, height, uint32_t(colourFormat), resolution);
    if (!rc && wantMask && !r->mask)
        rc = Bitmap_create(&r->mask, width, height, uint32_t(maskFormat), resolution);
    if (rc)
        dropBitmaps(r);
    return rc;
}

// Adds at the tail, just before the head; a rendition already linked is left alone. It also gets
// the source's outstanding pins: with two requests open it starts two pins up, and the two later
// unpinAll calls bring it level.
void RenditionList_link(ImageSource *s, Rendition *r)
{
    if (r->next != r || s->renditions == r)
        return;
    if (!s->renditions) {
        s->renditions = r;
        r->next = r->prev = r;
    } else {
        Rendition *head = s->renditions;
        r->next = head;
        r->prev = head->prev;
        head->prev->next = r;
        head->prev = r;
    }
    r->entry.pins += s->renditionPins;
}

void RenditionList_unlink(ImageSource *s, Rendition *r)
{
    if (s->renditions == r)
        s->renditions = r->next == r ? nullptr : r->next;
    r->prev->next = r->next;
    r->next->prev = r->prev;
    r->next = r->prev = r;
    r->entry.pins -= s->renditionPins;
    if (r->entry.pins < 0)
        r->entry.pins = 0;
}

// Walks from the head until f returns true. The successor, and whether it is the head again, are
// read before the call because f may destroy the rendition it is given.
template <typename F> static void forEach(ImageSource *s, F f)
{
    Rendition *r = s->renditions;
    if (!r)
        return;
    do {
        Rendition *next = r->next;
        const bool last = next == s->renditions;
        if (f(r))
            return;
        if (last || !s->renditions)
            return;
        r = next;
    } while (true);
}

void RenditionList_pinAll(ImageSource *s)
{
    s->renditionPins++;
    forEach(s, [](Rendition *r) { return ImageCacheEntry_pin(&r->entry), false; });
}

void RenditionList_unpinAll(ImageSource *s)
{
    if (s->renditionPins <= 0)
        return;
    s->renditionPins--;
    forEach(s, [](Rendition *r) { return ImageCacheEntry_unpin(&r->entry), false; });
}

int RenditionList_forEach(ImageSource *s, int (*routine)(Rendition *r, void *data), void *data)
{
    int stoppedBy = 0;
    forEach(s, [&](Rendition *r) { return (stoppedBy = routine(r, data)) != 0; });
    return stoppedBy;
}

// Matches by kind alone: a transform or scale is present or it is not. The caller has to compare
// the stored values with the ones it wants.
Rendition *RenditionList_find(ImageSource *s, int transform, int scale)
{
    Rendition *found = nullptr;
    forEach(s, [&](Rendition *r) {
        if ((r->transform != nullptr) == (transform != 0) && (r->scale != nullptr) == (scale != 0)) {
            found = r;
            return true;
        }
        return false;
    });
    return found;
}

// Needs the cache lock. The entry leaves the cache before the memory is freed, so that the cache
// keeps no pointer into it.
void Rendition_destroy(Engine_Context *ctx, Rendition *r)
{
    if (!r)
        return;
    ImageCache_removeLocked(ctx, &r->entry);
    Rendition_clear(r);
    if (r->source)
        RenditionList_unlink(r->source, r);
    Pal_Mem_free(r);
}

// The cast relies on the entry lying at the very start of Rendition. The call comes from the cache
// itself, so there is no ImageCache_removeLocked here as in Rendition_destroy.
static void evictRendition(Engine_Context *ctx, ImageCacheEntry *entry)
{
    Rendition *r = reinterpret_cast<Rendition *>(entry);
    ImageSource *s = r->source;
    // The evicting thread may already hold this source's lock (it is releasing the same source).
    const int err = Pal_Mutex_lock(&s->stateLock);
    if (s->current == r)
        s->current = nullptr;
    Rendition_clear(r);
    RenditionList_unlink(s, r);
    Pal_Mem_free(r);
    // EDEADLK means this thread had the lock before the call and did not take it again; unlocking
    // here would release it under the outer holder.
    if (err != EDEADLK)
        Pal_Mutex_unlock(&s->stateLock);
    (void)ctx;
}

void ImageSource_destroyRenditions(ImageSource *s)
{
    ImageCache_lock(s->ctx);
    while (Rendition *r = s->renditions)
        Rendition_destroy(s->ctx, r);
    s->current = nullptr;
    ImageCache_unlock(s->ctx);
}

void ImageSource_dropBitmaps(ImageSource *s)
{
    if (s->current)
        dropBitmaps(s->current);
    if (s->frameMode == FRAMES_RING)
        ImageSource_destroyFrames(s);
}

void ImageSource_releaseRenditionsLocked(ImageSource *s, Rendition *const *extra, int count)
{
    Engine_Context *ctx = s->ctx;
    // Renditions marked in use leave the cache, and the loop below passes them over, so they are
    // no longer candidates for eviction. Needs both the cache and the state lock.
    for (int i = 0; i < count; i++)
        if (extra[i] && (extra[i]->flags & RENDITION_IN_USE))
            ImageCache_removeLocked(ctx, &extra[i]->entry);
    RenditionList_unpinAll(s);
    if (s->state != SRC_READY || (s->flags & IMAGE_FLAG_RELEASE_DATA))
        return;
    // Each idle rendition with pixels is now charged to the budget; one the cache refuses is
    // destroyed, since nothing would count its bytes.
    forEach(s, [&](Rendition *r) {
        if ((r->flags & RENDITION_IN_USE) || r->entry.pins > 0 || (!r->colour && !r->mask) || r == s->current)
            return false;
        if (!ImageCache_reserveLocked(ctx, &r->entry, Rendition_byteSize(r)))
            Rendition_destroy(ctx, r);
        return false;
    });
}

void ImageSource_releaseRenditions(Engine_Context *ctx, int32_t sourceId, ImageSource *s)
{
    ImageManager *m = ImageManager_get(ctx);
    // The source may have gone since its decode ended: act only on the one still listed.
    Pal_Mutex_lock(&m->lock);
    ImageSource *live = nullptr;
    // Address and id must both agree, because a later source can be allocated at the address of
    // one that is gone.
    for (ImageSource *c = m->first; c && !live; c = c->next)
        if (c == s && c->id == sourceId)
            live = c;
    if (live) {
        ImageCache_lock(ctx);
        ImageSource_lockState(live);
        ImageSource_releaseRenditionsLocked(live, nullptr, 0);
        ImageSource_unlockState(live);
        ImageCache_unlock(ctx);
    }
    Pal_Mutex_unlock(&m->lock);
}

// ---- Colour transforms ----

static bool identityRgb(const ImageColourTransform *t)
{
    return t->mul[0] == 65536 && t->mul[1] == 65536 && t->mul[2] == 65536 && !t->add[0] && !t->add[1] && !t->add[2];
}
static bool identityAlpha(const ImageColourTransform *t) { return t->mul[3] == 65536 && !t->add[3]; }

// Factors and offsets are 16.16 fixed point, and 255 times a large factor needs 64 bits. With v
// 200, mul 98304 (1.5) and add -3276800 (-50) the result is 300 - 50 = 250; with add 0 the 300 is
// clamped to 255.
static uint32_t adjust(uint32_t v, int32_t mul, int32_t add)
{
    int64_t x = ((int64_t(v) * mul) >> 16) + (add >> 16);
    return uint32_t(std::clamp<int64_t>(x, 0, 255));
}

// dst must already have the size and format of src. For alpha the pixels are taken as one byte
// each whatever the format says; an unsupported colour format is reported at the first pixel,
// before anything is written.
static int transformBitmap(const Bitmap *src, Bitmap *dst, const ImageColourTransform *t, bool alpha)
{
    for (int32_t y = 0; y < src->height; y++) {
        const uint8_t *in = src->pixels + size_t(y) * src->stride;
        uint8_t *out = dst->pixels + size_t(y) * dst->stride;
        for (int32_t x = 0; x < src->width; x++) {
            if (alpha || src->format == 0) {
                out[x] = uint8_t(alpha ? adjust(in[x], t->mul[3], t->add[3]) : adjust(in[x], t->mul[0], t->add[0]));
            } else if (src->format == 2 || src->format == 4) {
                uint16_t p;
                std::memcpy(&p, in + 2 * x, 2);
                // Widens 5 and 6 bits to 0 to 255, the range adjust works in: 31 gives (31 * 527 +
                // 23) >> 6 = 255, and 16 gives 132.
                uint32_t r = ((p >> 11) * 527 + 23) >> 6, g = (((p >> 5) & 63) * 259 + 33) >> 6, b = ((p & 31) * 527 + 23) >> 6;
                r = adjust(r, t->mul[0], t->add[0]), g = adjust(g, t->mul[1], t->add[1]), b = adjust(b, t->mul[2], t->add[2]);
                p = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
                std::memcpy(out + 2 * x, &p, 2);
            } else if (src->format == 6) {
                uint32_t p;
                std::memcpy(&p, in + 4 * x, 4);
                p = adjust(p & 0xFF, t->mul[0], t->add[0]) | adjust((p >> 8) & 0xFF, t->mul[1], t->add[1]) << 8 |
                    adjust((p >> 16) & 0xFF, t->mul[2], t->add[2]) << 16;
                std::memcpy(out + 4 * x, &p, 4);
            } else {
                return BITMAP_ERR_UNSUPPORTED;
            }
        }
    }
    return 0;
}

// ---- Bitmap requests ----

enum {
    // The plain, T and S bits say which bitmaps are needed. A BUILD bit says that a derived one is
    // missing or stale, and setting it also sets the matching plain bit, because the build reads
    // those pixels.
    REQ_PLAIN_COLOUR = 0x1, REQ_PLAIN_MASK = 0x2, REQ_T_COLOUR = 0x4, REQ_T_MASK = 0x8, REQ_S_COLOUR = 0x10,
    REQ_S_MASK = 0x20, REQ_DECODE = 0x40, REQ_BUILD_TC = 0x80, REQ_BUILD_TM = 0x100, REQ_BUILD_SC = 0x200,
    REQ_BUILD_SM = 0x400
};

static void releaseHandle(ImageSource *s, ImageBitmapHandle *h, bool holdsState)
{
    Engine_Context *ctx = s->ctx;
    if (h->frameColour)
        ImageSource_releaseShownFrame(s, h->frameColour);
    // The cache lock has to be taken before the state lock, so a held state lock is first let go
    // and then taken again. The shown frame is given back before that, while the state is still
    // locked.
    if (holdsState)
        ImageSource_unlockState(s);
    ImageCache_lock(ctx);
    ImageSource_lockState(s);
    Rendition *list[2] = {h->plain, h->derived};
    ImageSource_releaseRenditionsLocked(s, list, 2);
    ImageSource_unlockState(s);
    ImageCache_unlock(ctx);
    Pal_Mem_free(h);
}

// On success the bitmaps stay the source's property, its state lock is still held, and the handle
// must go to Image_releaseBitmap. On failure the bitmap pointers are null and the handle is
// already freed, though a placeholder may still be set.
int Image_getBitmap(Image *image, int, int, ImageSubsampleRange *range, const ImageColourTransform *transform,
                    uint32_t options, const ImageScaleRequest *scale, Bitmap **colourOut, Bitmap **maskOut,
                    Bitmap **placeholderOut, ImageBitmapHandle **handleOut)
{
    if (transform && identityRgb(transform) && identityAlpha(transform))
        transform = nullptr;
    ImageSubsampleRange localRange = {0, 0, 0};
    if (!range)
        range = &localRange;
    if (colourOut)
        *colourOut = nullptr;
    if (maskOut)
        *maskOut = nullptr;
    if (placeholderOut)
        *placeholderOut = nullptr;
    if (handleOut)
        *handleOut = nullptr;
    range->delivered = 0;
    if (!image)
        return IMAGE_ERR_NO_SOURCE;
    Engine_Context *ctx = image->ctx;
    ImageManager *m = ImageManager_get(ctx);
    ImageBitmapHandle *h = static_cast<ImageBitmapHandle *>(Pal_Mem_calloc(1, sizeof(ImageBitmapHandle)));
    if (!h)
        return 1;
    if (image->ownLock)
        Pal_Mutex_lock(&image->lock);
    ImageSource *s = image->source;
    if (image->ownLock)
        Pal_Mutex_unlock(&image->lock);
    if (!s) {
        Pal_Mem_free(h);
        return IMAGE_ERR_NO_SOURCE;
    }
    h->source = s;
    ImageCache_lock(ctx);
    ImageSource_lockState(s);
    // The pins outlast the cache lock, which is dropped before decoding: other threads can then
    // reserve and evict, but not from this list.
    RenditionList_pinAll(s);
    int32_t lowest = range->lowest, highest = range->highest;
    // A negative highest means no upper limit, so for these requests a bitmap at any shift from 0
    // up will do.
    if (scale || (s->flags & (IMAGE_FLAG_RELEASE_DATA | IMAGE_FLAG_STATIC_SUBSAMPLE)))
        lowest = 0, highest = -1;
    auto placeholderFor = [&]() -> Bitmap * {
        int k = s->state == SRC_FAILED ? s->failureKind : 0;
        return (k >= 0 && k < 4) ? m->placeholders[k] : m->placeholders[0];
    };
    if (placeholderOut)
        *placeholderOut = m->placeholders[0];

    uint32_t bits = 0;
    // The RGB and alpha parts of a transform count separately: without a scale, one that changes
    // just the alpha takes the plain colour bitmap and a transformed mask.
    if (colourOut)
        bits |= scale ? REQ_S_COLOUR : (transform && !identityRgb(transform) ? REQ_T_COLOUR : REQ_PLAIN_COLOUR);
    if (maskOut)
        bits |= (transform && !identityAlpha(transform)) ? REQ_T_MASK : (scale ? REQ_S_MASK : REQ_PLAIN_MASK);
    // The mask bits go for a source known to have no mask, or each request would find it missing
    // and try to build it.
    if (s->noMask && s->frameMode != FRAMES_NONE)
        bits &= ~uint32_t(REQ_PLAIN_MASK | REQ_T_MASK | REQ_S_MASK);
    auto inRange = [&](int32_t shift) { return shift >= lowest && (highest < 0 || shift <= highest); };

    int rc = 0;
    Rendition *derived = nullptr, *plain = nullptr;
    if (bits & (REQ_T_COLOUR | REQ_T_MASK)) {
        derived = RenditionList_find(s, true, false);
        if (!derived && !(rc = Rendition_create(s, &derived))) {
            // The transform goes in before the link, so the search for a plain rendition further
            // down cannot match this one.
            rc = Rendition_setTransform(derived, transform);
            if (rc) {
                Pal_Mem_free(derived);
                derived = nullptr;
            } else {
                RenditionList_link(s, derived);
            }
        }
        if (derived) {
            // Pixels can be used again if their shift is in range, they are no older than the
            // source's version and their part of the transform is unchanged. The 12 bytes are the
            // three RGB entries; alpha is compared by itself.
            const bool reusable = inRange(derived->shift) && derived->version >= s->version;
            const bool sameRgb = !std::memcmp(derived->transform->mul, transform->mul, 12) &&
                                 !std::memcmp(derived->transform->add, transform->add, 12);
            const bool sameA = derived->transform->mul[3] == transform->mul[3] &&
                               derived->transform->add[3] == transform->add[3];
            if ((bits & REQ_T_COLOUR) && !(reusable && derived->colour && sameRgb))
                bits |= REQ_BUILD_TC | REQ_PLAIN_COLOUR;
            if ((bits & REQ_T_MASK) && !(reusable && derived->mask && sameA))
                bits |= REQ_BUILD_TM | REQ_PLAIN_MASK;
        }
    } else if (bits & (REQ_S_COLOUR | REQ_S_MASK)) {
        derived = RenditionList_find(s, false, true);
        if (!derived && !(rc = Rendition_create(s, &derived)))
            RenditionList_link(s, derived);
        if (derived) {
            const bool reusable = derived->scale && !std::memcmp(derived->scale, scale, sizeof(*scale)) &&
                                  derived->version >= s->version;
            if ((bits & REQ_S_COLOUR) && !(reusable && derived->colour))
                bits |= REQ_BUILD_SC | REQ_PLAIN_COLOUR;
            if ((bits & REQ_S_MASK) && !(reusable && derived->mask))
                bits |= REQ_BUILD_SM | REQ_PLAIN_MASK;
        }
    }
    // The ring's shown frame answers the request as it is, with no decode or build. The state lock
    // stays held, and the handle remembers the frame so that releaseHandle can give it back.
    if (!rc && s->frameMode == FRAMES_RING) {
        Bitmap *c = nullptr, *k = nullptr;
        ImageSource_getShownFrame(s, &c, &k);
        h->frameColour = c;
        h->frameMask = k;
        if (colourOut)
            *colourOut = c;
        if (maskOut)
            *maskOut = k;
        if (placeholderOut && s->state == SRC_FAILED)
            *placeholderOut = placeholderFor();
        ImageCache_unlock(ctx);
        *handleOut = h;
        return 0;
    }
    if (!rc && (bits & (REQ_PLAIN_COLOUR | REQ_PLAIN_MASK))) {
        plain = RenditionList_find(s, false, false);
        if (!plain && !(rc = Rendition_create(s, &plain)))
            RenditionList_link(s, plain);
        // A missing mask does not count when the source is known to have none, or an opaque
        // picture would be decoded on each request. With FRAMES_NONE a decode runs even if the
        // bitmaps are there.
        if (plain && s->state == SRC_READY &&
            (((bits & REQ_PLAIN_COLOUR) && !plain->colour) ||
             ((bits & REQ_PLAIN_MASK) && !plain->mask && !s->noMask) || !inRange(plain->shift) ||
             s->frameMode == FRAMES_NONE))
            bits |= REQ_DECODE;
    }
    ImageCache_unlock(ctx);
    h->plain = plain;
    h->derived = derived;

    if (!rc && (bits & REQ_DECODE)) {
        if (options & IMAGE_GET_NO_DECODE) {
            rc = IMAGE_ERR_WOULD_DECODE;
        } else {
            int32_t fk = IMAGE_PLACEHOLDER_CORRUPT;
            rc = ImageSource_decode(ctx, s, &fk, lowest, highest, plain);
            // Release skips the current rendition, so this must be cleared before the decoded
            // pixels can be offered to the cache.
            s->current = nullptr;
            // A decode stopped part way leaves pixels that are not the picture: the next
            // request decodes it again.
            if (rc == PAL_STOP_REQUESTED)
                dropBitmaps(plain);
            if (s->resultState)
                s->state = s->resultState == SRC_ANIMATED || s->resultState == SRC_ANIMATED_LOWMEM ? SRC_READY
                                                                                               : s->resultState;
            if (s->state == SRC_FAILED) {
                s->failureKind = fk;
                dropBitmaps(plain);
                if (!rc)
                    rc = s->lastResult ? s->lastResult : IMAGE_ERR_NO_BITMAP;
            }
        }
    }
    if (!rc) {
        if (plain && plain->colour) {
            h->used = plain;
            range->delivered = plain->shift;
        }
        // A derived bitmap that must be built needs the plain one; a reusable one does not.
        if ((bits & REQ_PLAIN_COLOUR) && (!plain || !plain->colour))
            bits &= ~uint32_t(REQ_T_COLOUR | REQ_S_COLOUR | REQ_BUILD_TC | REQ_BUILD_SC);
        // With no plain mask to start from, as for an opaque picture, the request goes on and
        // returns a null mask.
        if ((bits & REQ_PLAIN_MASK) && (!plain || !plain->mask))
            bits &= ~uint32_t(REQ_T_MASK | REQ_S_MASK | REQ_BUILD_TM | REQ_BUILD_SM);
    }
    if (!rc && (bits & (REQ_BUILD_TC | REQ_BUILD_TM))) {
        const RenditionDescription like = {plain->width,        plain->height,     plain->resolution,
                                           plain->colourFormat, plain->maskFormat, plain->shift};
        rc = Rendition_describe(derived, (bits & REQ_T_COLOUR) != 0, (bits & REQ_T_MASK) != 0, &like);
        if (!rc)
            rc = Rendition_setTransform(derived, transform);
        derived->version = s->version;
        if (!rc && (bits & REQ_T_COLOUR))
            rc = transformBitmap(plain->colour, derived->colour, transform, false);
        if (!rc && (bits & REQ_T_MASK))
            rc = transformBitmap(plain->mask, derived->mask, transform, true);
        // Reuse needs a bitmap, so dropping them makes the next request build again although the
        // version is already up to date.
        if (rc)
            dropBitmaps(derived);
    } else if (!rc && (bits & (REQ_BUILD_SC | REQ_BUILD_SM))) {
        rc = Rendition_setScale(derived, scale);
        if (!rc) {
            const RenditionDescription target = {scale->width,        scale->height,     plain->resolution,
                                                 plain->colourFormat, plain->maskFormat, plain->shift};
            rc = Rendition_describe(derived, (bits & REQ_S_COLOUR) != 0, (bits & REQ_S_MASK) != 0, &target);
        }
        // Gives 16-bit colour level 2 when either side grows to more than twice its size and level
        // 1 otherwise: 100 by 100 to 201 by 50 is 2, to 200 by 200 is 1. Other formats get 0.
        auto level = [&](const Bitmap *b) {
            if (b->format != 4 && b->format != 2)
                return 0;
            return (scale->width > 2 * b->width || scale->height > 2 * b->height) ? 2 : 1;
        };
        if (!rc && (bits & REQ_S_COLOUR))
            rc = Bitmap_blit(ctx, plain->colour, scale->width, scale->height, derived->colour, 0, 0,
                             level(plain->colour));
        if (!rc && (bits & REQ_S_MASK))
            rc = Bitmap_blit(ctx, plain->mask, scale->width, scale->height, derived->mask, 0, 0, 0);
        if (rc)
            dropBitmaps(derived);
        derived->version = s->version;
    }
    if (!rc) {
        if (colourOut) {
            if (bits & (REQ_T_COLOUR | REQ_S_COLOUR)) {
                *colourOut = derived->colour;
                range->delivered = derived->shift;
            } else if (bits & REQ_PLAIN_COLOUR) {
                *colourOut = plain ? plain->colour : nullptr;
            }
        }
        if (maskOut)
            *maskOut = (bits & (REQ_T_MASK | REQ_S_MASK)) ? derived->mask
                                                          : ((bits & REQ_PLAIN_MASK) && plain ? plain->mask : nullptr);
        if (placeholderOut && s->state == SRC_FAILED)
            *placeholderOut = placeholderFor();
        if ((options & IMAGE_GET_MARK_IN_USE) && ((colourOut && *colourOut) || (maskOut && *maskOut))) {
            // The mark keeps the rendition out of the cache: on release it is removed there and
            // not offered again.
            Rendition *mark = (bits & (REQ_T_COLOUR | REQ_S_COLOUR | REQ_T_MASK | REQ_S_MASK)) ? derived : plain;
            if (mark)
                mark->flags |= RENDITION_IN_USE;
        }
        *handleOut = h;
        return 0;
    }
    if (placeholderOut)
        *placeholderOut = placeholderFor();
    if (colourOut)
        *colourOut = nullptr;
    if (maskOut)
        *maskOut = nullptr;
    releaseHandle(s, h, true);
    return rc;
}

// Asks for a finer picture than the one held. A result of 1 means the plain bitmaps were dropped
// and the next request for them has to decode; 0 means they were left alone.
int Image_refine(Image *image, int32_t shift)
{
    ImageSource *s = image && shift >= 0 ? Image_sourceOf(image) : nullptr;
    if (!s)
        return 0;
    Engine_Context *ctx = image->ctx;
    int done = 0;
    ImageCache_lock(ctx);
    ImageSource_lockState(s);
    Rendition *plain = RenditionList_find(s, false, false);
    if (shift < s->refineFloor)
        shift = s->refineFloor;
    if (s->state == SRC_READY && (s->flags & IMAGE_FLAG_STATIC_SUBSAMPLE) && !s->animated &&
        s->frameMode != FRAMES_RING && plain && plain->colour && shift < plain->shift) {
        auto pixels = [&](int32_t k) {
            // Sizes are rounded up: 1001 pixels at shift 1 are (1001 + 1) >> 1 = 501.
            const int64_t w = (int64_t(s->imageWidth) + (int64_t(1) << k) - 1) >> k;
            const int64_t h = (int64_t(s->imageHeight) + (int64_t(1) << k) - 1) >> k;
            return uint64_t(w) * uint64_t(h);
        };
        // A level above IMAGE_MAX_PIXELS is passed over for the next coarser one; on reaching the
        // shift already held there is nothing to gain and the bitmaps stay.
        while (shift < plain->shift && pixels(shift) > uint64_t(IMAGE_MAX_PIXELS))
            shift++;
        if (shift < plain->shift) {
            s->shiftCap = shift + 1;
            dropBitmaps(plain);
            done = 1;
        }
    }
    ImageSource_unlockState(s);
    ImageCache_unlock(ctx);
    return done;
}

// Takes back a refinement that failed. After a try at shift 1 the cap is 2, so the floor becomes 2
// and Image_refine raises later requests for 0 or 1 to 2. The plain bitmaps go, to be decoded
// anew.
void Image_unrefine(Image *image)
{
    ImageSource *s = image ? Image_sourceOf(image) : nullptr;
    if (!s)
        return;
    ImageCache_lock(image->ctx);
    ImageSource_lockState(s);
    // Not asked for again: each full-quality pass would try the same decode and fail again.
    if (s->shiftCap > s->refineFloor)
        s->refineFloor = s->shiftCap;
    s->shiftCap = 0;
    if (Rendition *plain = RenditionList_find(s, false, false))
        dropBitmaps(plain);
    ImageSource_unlockState(s);
    ImageCache_unlock(image->ctx);
}

// Frees the handle and unlocks the state that Image_getBitmap left locked, so it is called once
// for each handle and the bitmaps must not be used afterwards.
void Image_releaseBitmap(Image *image, ImageBitmapHandle *h)
{
    if (!image || !h)
        return;
    releaseHandle(h->source, h, true);
}
