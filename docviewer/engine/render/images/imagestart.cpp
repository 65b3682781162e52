// Detaching references from sources still loading (snapshots), the placeholder pictures,
// synchronous loads of interface pictures, and the image layer's places in the engine's start
// and stop orders.
#include "drawing.h"
#include "image_internal.h"

#include "config.h"
#include "engine.h"
#include "engine_modules.h"
#include "pal_mem.h"
#include "url.h"
#include "ustring.h"

// ---- Snapshots ----

int ImageSource_snapshot(ImageSource *old, int queued, ImageSource **out)
{
    // Manager lock, old's callbacks and state locks held.
    ImageManager *m = ImageManager_get(old->ctx);
    ImageSource *s = static_cast<ImageSource *>(Pal_Mem_calloc(1, sizeof(ImageSource)));
    if (!s)
        return 1;
    s->ctx = old->ctx;
    s->id = m->nextId++;
    s->state = s->resultState = queued ? SRC_FAILED : SRC_READY;
    s->flags = 0x301;
    s->snapshot = 1;
    s->sizeAnnounced = s->progress = s->notified = 1;
    s->bitmapWidth = old->bitmapWidth, s->bitmapHeight = old->bitmapHeight;
    s->bitmapResolution = old->bitmapResolution;
    s->sizeHinted = old->sizeHinted, s->sizeFinal = old->sizeFinal;
    s->imageWidth = old->imageWidth, s->imageHeight = old->imageHeight, s->imageResolution = old->imageResolution;
    s->decodedWidth = old->decodedWidth, s->decodedHeight = old->decodedHeight;
    s->colourFormat = old->colourFormat, s->maskFormat = old->maskFormat;
    s->hasTransparency = old->hasTransparency;
    s->totalShift = old->totalShift;
    s->lastResult = old->lastResult;
    s->decoder = -1, s->failureKind = 0, s->worker = -1, s->frameMode = FRAMES_SINGLE;
    s->changed = Rect_emptyBounds;
    int rc = Pal_Sem_init(s->ctx, &s->decoded, 0, 1);
    if (!rc && !(rc = Pal_Mutex_init(s->ctx, &s->callbacksLock)))
        s->made |= 2;
    if (!rc && !(rc = Pal_Mutex_init(s->ctx, &s->stateLock)))
        s->made |= 4;
    Bitmap *colour = nullptr, *mask = nullptr;
    if (!rc && !queued) {
        Bitmap *c = nullptr, *k = nullptr;
        const bool ring = old->frameMode == FRAMES_RING;
        if (ring) {
            ImageSource_getShownFrame(old, &c, &k);
        } else if (old->current) {
            c = old->current->colour, k = old->current->mask;
        } else if (old->renditions) {
            c = old->renditions->colour, k = old->renditions->mask;
        }
        if (c)
            rc = Bitmap_copy(c, &colour);
        if (!rc && k)
            rc = Bitmap_copy(k, &mask);
        // Copied first: a low-memory frame's buffers go when the frame is handed back.
        if (ring && c)
            ImageSource_releaseShownFrame(old, c);
    }
    Rendition *r = nullptr;
    if (!rc && colour && !(rc = Rendition_create(s, &r))) {
        Rendition_setBitmaps(r, colour, mask);
        r->shift = s->totalShift;
        r->flags = RENDITION_IN_USE; /* a snapshot cannot be decoded again */
        RenditionList_link(s, r);
        colour = mask = nullptr;
    }
    if (rc) {
        Bitmap_destroy(colour);
        Bitmap_destroy(mask);
        if (s->made & 2)
            Pal_Mutex_destroy(&s->callbacksLock);
        if (s->made & 4)
            Pal_Mutex_destroy(&s->stateLock);
        Pal_Sem_destroy(&s->decoded);
        Pal_Mem_free(s);
        return rc;
    }
    if (!r)
        s->state = s->resultState = SRC_FAILED;
    if (!r || !r->mask)
        s->noMask = 1;
    s->prev = m->last;
    if (m->last)
        m->last->next = s;
    else
        m->first = s;
    m->last = s;
    *out = s;
    return 0;
}

void Image_moveToSource(Image *image, ImageSource *old, ImageSource *fresh)
{
    ImageManager *m = ImageManager_get(image->ctx);
    const bool announced = old->sizeAnnounced;
    Pal_Mutex_unlock(&old->stateLock);
    for (Image **link = &old->refs; *link; link = &(*link)->next)
        if (*link == image) {
            *link = image->next;
            break;
        }
    Pal_Mutex_unlock(&old->callbacksLock);
    if (image->ownLock)
        Pal_Mutex_lock(&image->lock);
    image->source = fresh;
    image->next = nullptr;
    if (image->ownLock)
        Pal_Mutex_unlock(&image->lock);
    fresh->refs = image;
    if (!announced && image->size)
        image->size(image->data, fresh->imageWidth, fresh->imageHeight, fresh->imageResolution);
    if (image->update)
        image->update(image->data, 0, 0, fresh->imageWidth, fresh->imageHeight);
    if (!old->refs)
        ImageSource_destroy(old);
    else
        Pal_Mutex_unlock(&m->lock);
}

void Image_stopLoadingLocked(Image *image, int onlyQueued)
{
    ImageManager *m = ImageManager_get(image->ctx);
    ImageSource *old = image->source;
    if (!old || !image->ownLock) {
        Pal_Mutex_unlock(&m->lock);
        return;
    }
    Pal_Mutex_lock(&old->callbacksLock);
    Pal_Mutex_lock(&old->stateLock);
    const int st = old->state;
    int scheduled = 0;
    for (ImageFrame *f = old->schedule; f; f = f->next)
        scheduled++;
    const bool ring = old->frameMode == FRAMES_RING;
    if (ring && st == SRC_ANIMATED) {
        old->stopped = 1;
        Pal_Mutex_unlock(&old->stateLock);
        Pal_Mutex_unlock(&old->callbacksLock);
        Pal_Mutex_unlock(&m->lock);
        ImageSource_stopClock(old);
        return;
    }
    const bool queued = st == SRC_QUEUED || st == SRC_DEFERRABLE;
    const bool snap = queued || (!onlyQueued && (st == SRC_DECODING || st == SRC_ANIMATED ||
                                                 st == SRC_ANIMATED_LOWMEM || (st == SRC_FINISHING && old->animated) ||
                                                 ((st == SRC_FINISHING || st == SRC_READY) && ring && scheduled >= 2)));
    ImageSource *fresh = nullptr;
    if (!snap || ImageSource_snapshot(old, queued, &fresh)) {
        Pal_Mutex_unlock(&old->stateLock);
        Pal_Mutex_unlock(&old->callbacksLock);
        Pal_Mutex_unlock(&m->lock);
        return;
    }
    Image_moveToSource(image, old, fresh);
}

static void stopLoading(Image *image, int onlyQueued)
{
    if (!image)
        return;
    Pal_Mutex_lock(&ImageManager_get(image->ctx)->lock);
    Image_stopLoadingLocked(image, onlyQueued);
}

void Image_stopLoading(Image *image) { stopLoading(image, 0); }
void Image_stopIfQueued(Image *image) { stopLoading(image, 1); }

void Image_detach(Image *image)
{
    if (!image || !image->ownLock)
        return;
    ImageManager *m = ImageManager_get(image->ctx);
    Pal_Mutex_lock(&m->lock);
    Pal_Mutex_lock(&image->lock);
    ImageSource *s = image->source;
    image->source = nullptr;
    Pal_Mutex_unlock(&image->lock);
    if (!s) {
        Pal_Mutex_unlock(&m->lock);
        return;
    }
    Pal_Mutex_lock(&s->callbacksLock);
    for (Image **link = &s->refs; *link; link = &(*link)->next)
        if (*link == image) {
            *link = image->next;
            break;
        }
    image->next = nullptr;
    Pal_Mutex_unlock(&s->callbacksLock);
    if (!s->refs)
        ImageSource_destroy(s);
    else
        Pal_Mutex_unlock(&m->lock);
}

// ---- Interface pictures and placeholders ----

int Image_loadBitmaps(Engine_Context *ctx, const Url *url, Bitmap **colour, Bitmap **mask)
{
    if (colour)
        *colour = nullptr;
    if (mask)
        *mask = nullptr;
    ImageManager *m = ImageManager_get(ctx);
    if (!m)
        return IMAGE_ERR_NO_SOURCE;
    Image *image = nullptr;
    int rc = Image_createFromUrl(ctx, url, 0, nullptr, nullptr, 0, 0, 517, &image);
    if (rc)
        return rc;
    Bitmap *c = nullptr, *k = nullptr, *cc = nullptr, *kk = nullptr;
    ImageBitmapHandle *h = nullptr;
    rc = Image_getBitmap(image, m->colourFormat, m->maskFormat, nullptr, nullptr, 0, nullptr, &c, mask ? &k : nullptr,
                         nullptr, &h);
    if (!rc) {
        if (c)
            rc = Bitmap_copy(c, &cc);
        else
            rc = IMAGE_ERR_NO_BITMAP;
        if (!rc && k)
            rc = Bitmap_copy(k, &kk);
        Image_releaseBitmap(image, h);
    }
    if (!rc)
        rc = Image_getStatus(image);
    Image_release(image);
    if (rc) {
        Bitmap_destroy(cc);
        Bitmap_destroy(kk);
        return rc;
    }
    if (colour)
        *colour = cc;
    else
        Bitmap_destroy(cc);
    if (mask)
        *mask = kk;
    return 0;
}

int Image_loadBitmapsFromUrl(Engine_Context *ctx, const char16_t *text, Bitmap **colour, Bitmap **mask)
{
    Url *url = text ? Url_fromString(text) : nullptr;
    if (!url)
        return 1;
    int rc = Image_loadBitmaps(ctx, url, colour, mask);
    Url_destroy(url);
    return rc;
}

int ImageManager_loadPlaceholders(Engine_Context *ctx)
{
    static const char *const paths[4] = {"/image/placeholder.png", "/image/broken.png", "/image/unreachable.png",
                                         "/image/unknown.png"};
    static const char *const keys[4] = {"Drovan_unloadedImagePlaceholder", "Drovan_corruptImagePlaceholder",
                                        "Drovan_missingImagePlaceholder", "Drovan_unsupportedImagePlaceholder"};
    ImageManager *m = ImageManager_get(ctx);
    if (!m)
        return 0;
    const bool plainPath = m->folder[0] == u'/';
    for (int i = 0; i < 4; i++) {
        Bitmap_destroy(m->placeholders[i]);
        m->placeholders[i] = nullptr;
        // A configured picture is shown only where the resource layer confirms its location.
        Url *url = nullptr;
        if (char16_t *configured = Config_getStringA(ctx, ctx->pal.config, nullptr, keys[i], nullptr)) {
            Url *checked = nullptr;
            if (Url_checkLocation(ctx, configured, &checked) == URL_LOCATION_USABLE)
                url = checked;
            else
                Url_destroy(checked);
            Pal_Mem_free(configured);
        }
        if (!url) {
            char16_t *text = Ustring_strdup(plainPath ? u"file://localhost" : u"");
            text = text ? Ustring_append(text, m->folder) : nullptr;
            char16_t *tail = Ustring_fromAscii(paths[i]);
            text = text && tail ? Ustring_append(text, tail) : (Pal_Mem_free(text), nullptr);
            Pal_Mem_free(tail);
            url = text ? Url_fromString(text) : nullptr;
            Pal_Mem_free(text);
            if (!url)
                return 1;
        }
        Bitmap *b = nullptr;
        int rc = Image_loadBitmaps(ctx, url, &b, nullptr);
        Url_destroy(url);
        if (rc == 1)
            return 1;
        m->placeholders[i] = rc ? nullptr : b;
    }
    return 0;
}

int Image_initPlaceholders(Engine_Context *ctx) { return ImageManager_loadPlaceholders(ctx); }

Bitmap *ImageManager_getPlaceholder(Engine_Context *ctx, int index)
{
    ImageManager *m = ImageManager_get(ctx);
    return m && index >= 0 && index < 4 ? m->placeholders[index] : nullptr;
}

// ---- Engine start and stop ----

int ImageDraw_init(Engine_Context *ctx)
{
    if (ctx->imageDrawLock)
        return 0;
    Pal_Mutex *lock = static_cast<Pal_Mutex *>(Pal_Mem_calloc(1, sizeof(Pal_Mutex)));
    if (!lock)
        return 1;
    if (int rc = Pal_Mutex_init(ctx, lock)) {
        Pal_Mem_free(lock);
        return rc;
    }
    ctx->imageDrawLock = lock;
    return 0;
}

void ImageDraw_final(Engine_Context *ctx)
{
    if (!ctx || !ctx->imageDrawLock)
        return;
    Pal_Mutex_destroy(static_cast<Pal_Mutex *>(ctx->imageDrawLock));
    Pal_Mem_free(ctx->imageDrawLock);
    ctx->imageDrawLock = nullptr;
}

void ImageDraw_lock(Engine_Context *ctx)
{
    if (ctx && ctx->imageDrawLock)
        Pal_Mutex_lock(static_cast<Pal_Mutex *>(ctx->imageDrawLock));
}

void ImageDraw_unlock(Engine_Context *ctx)
{
    if (ctx && ctx->imageDrawLock)
        Pal_Mutex_unlock(static_cast<Pal_Mutex *>(ctx->imageDrawLock));
}

static int imagesStart(Engine_Context *ctx, const void *arg)
{
    const uint32_t flags = (ctx->hostOptions && ctx->hostOptions->word[6]) ? IMAGEMGR_SYNC : 0;
    int rc = ImageManager_init(ctx, static_cast<const char16_t *>(arg), flags, 4);
    // The built-in decoders are registered here as well as by a host's start routine (a second
    // registration of a type is a no-op), so a host that registers none still shows pictures.
    if (!rc)
        rc = ImageManager_registerBuiltinDecoders(ctx);
    return rc;
}

static void imagesShutdown(Engine_Context *ctx)
{
    // Stops and joins the decode threads; the records go in the teardown.
    ImageManager *m = ImageManager_get(ctx);
    if (m && m->refs > 0) {
        ImageManager_stop(ctx);
        ImageManager_joinThreads(ctx);
    }
}

static void imagesTeardown(Engine_Context *ctx)
{
    imagesShutdown(ctx);
    ImageManager_destroy(ctx);
}

// The form-control classes live in the widget library, which builds on this one: a program that
// has form controls links it and its registry starts here; one without them has nothing to start.
int WidgetRegistry_start(Engine_Context *ctx) __attribute__((weak));
void WidgetRegistry_stop(Engine_Context *ctx) __attribute__((weak));

static int renderStateStart(Engine_Context *ctx, const void *)
{
    int rc = ImageManager_loadPlaceholders(ctx);
    if (!rc)
        rc = ImageCache_init(ctx);
    if (!rc && (rc = ImageDraw_init(ctx)) != 0)
        ImageCache_release(ctx);
    if (!rc && WidgetRegistry_start && (rc = WidgetRegistry_start(ctx)) != 0) {
        WidgetRegistry_stop(ctx);
        ImageDraw_final(ctx);
        ImageCache_release(ctx);
    }
    return rc;
}

static void renderStateTeardown(Engine_Context *ctx)
{
    if (WidgetRegistry_stop)
        WidgetRegistry_stop(ctx);
    if (!ctx->imageDrawLock)
        return;
    ImageDraw_final(ctx);
    ImageCache_release(ctx);
}

int Image_installEngineModules(Engine_Context *ctx)
{
    const Engine_Module images = {imagesStart, imagesShutdown, imagesTeardown};
    const Engine_Module renderState = {renderStateStart, nullptr, renderStateTeardown};
    int rc = Render_installEngineDrawing(ctx);
    if (!rc)
        rc = Engine_setModule(ctx, ENGINE_SLOT_IMAGES, &images);
    if (!rc)
        rc = Engine_setModule(ctx, ENGINE_SLOT_RENDER_STATE, &renderState);
    if (!rc)
        rc = ImageResource_install(ctx);
    return rc;
}
