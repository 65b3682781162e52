// Image references and the sources they share: data providers, creation with sharing of equal
// data, release, information queries, and detaching references from sources still loading.
#include "image_internal.h"

#include "config.h"
#include "engine.h"
#include "pal_mem.h"
#include "resourcestream.h"
#include "stream.h"
#include "url.h"
#include "urlstream.h"
#include "ustring.h"

// ---- Providers ----

static int streamOpen(Engine_Context *, ImageProvider *p, Stream **out)
{
    UrlStream *us = static_cast<UrlStream *>(p->data[0]);
    if (!us)
        return URLSTREAM_ERR_OPEN; /* the stream was given away by an earlier open */
    // The slot is emptied before the stream is passed on, so streamDestroy closes it only if no
    // open ever took it.
    p->data[0] = nullptr;
    int rc = Stream_openResource(us, out, 1, 1);
    return rc;
}

static void streamDestroy(Engine_Context *, ImageProvider *p)
{
    if (p->data[0])
        UrlStream_close(static_cast<UrlStream *>(p->data[0]));
    Pal_Mem_free(p);
}

// Takes over the stream whatever happens, closing it here if the provider cannot be allocated.
int ImageProvider_fromStream(Engine_Context *, UrlStream *stream, ImageProvider **out)
{
    *out = nullptr;
    ImageProvider *p = static_cast<ImageProvider *>(Pal_Mem_calloc(1, sizeof(ImageProvider)));
    if (!p) {
        UrlStream_close(stream);
        return 1;
    }
    // sameData and loadFlags stay null from the zeroed allocation, so Image_create does not share
    // such an image and ImageSource_create does not make it deferrable.
    p->open = streamOpen;
    p->destroy = streamDestroy;
    p->data[0] = stream;
    *out = p;
    return 0;
}

static int urlSame(Engine_Context *, ImageProvider *p, ImageProvider *o)
{
    return Url_equals(static_cast<Url *>(p->data[0]), static_cast<Url *>(o->data[0]));
}

static intptr_t urlLoadFlags(Engine_Context *ctx, ImageProvider *p)
{
    return Url_getLoaderFlags(ctx, static_cast<Url *>(p->data[0]));
}

static int urlOpen(Engine_Context *ctx, ImageProvider *p, Stream **out)
{
    // Slot 0 holds the URL, slot 1 a stream that is already open, if there is one, and slot 2 the
    // first open error kept as a pointer-sized integer, with 0 for none.
    const intptr_t firstError = reinterpret_cast<intptr_t>(p->data[2]);
    if (firstError)
        return int(firstError);
    UrlStream *us = static_cast<UrlStream *>(p->data[1]);
    p->data[1] = nullptr;
    int rc = 0;
    if (!us) {
        uint32_t status = 0;
        rc = Url_openStream(static_cast<Url *>(p->data[0]), 17, &us, &status, ctx);
        if (rc) {
            // Every later open answers the first failure: a missing file stays missing.
            if (rc != PAL_STOP_REQUESTED)
                p->data[2] = reinterpret_cast<void *>(intptr_t(rc));
            return rc;
        }
    }
    return Stream_openResource(us, out, 1, 1);
}

static void urlDestroy(Engine_Context *, ImageProvider *p)
{
    if (p->data[1])
        UrlStream_close(static_cast<UrlStream *>(p->data[1]));
    Url_destroy(static_cast<Url *>(p->data[0]));
    Pal_Mem_free(p);
}

int ImageProvider_fromUrl(Engine_Context *, const Url *url, ImageProvider **out)
{
    *out = nullptr;
    // A missing or empty URL is a success without a provider. ImageSource_create turns that into a
    // source in SRC_FAILED with the unloaded placeholder, so the caller still gets an image.
    if (!url || Url_componentMask(url) == 0)
        return 0;
    ImageProvider *p = static_cast<ImageProvider *>(Pal_Mem_calloc(1, sizeof(ImageProvider)));
    Url *copy = p ? Url_copy(url) : nullptr;
    if (!copy) {
        Pal_Mem_free(p);
        return 1;
    }
    p->sameData = urlSame;
    p->loadFlags = urlLoadFlags;
    p->open = urlOpen;
    p->destroy = urlDestroy;
    p->data[0] = copy;
    *out = p;
    return 0;
}

static void destroyProvider(Engine_Context *ctx, ImageProvider *p)
{
    if (p && p->destroy)
        p->destroy(ctx, p);
}

// ---- Sources ----

int ImageSource_create(Engine_Context *ctx, ImageProvider *provider, ImageQueryFn query, void *queryData,
                       int32_t widthHint, int32_t heightHint, uint32_t flags, ImageSource **out)
{
    // Manager lock held.
    ImageManager *m = ImageManager_get(ctx);
    *out = nullptr;
    ImageSource *s = static_cast<ImageSource *>(Pal_Mem_calloc(1, sizeof(ImageSource)));
    int rc = s ? 0 : 1;
    if (!rc) {
        s->ctx = ctx;
        s->id = m->nextId++;
        s->provider = provider;
        s->flags = flags;
        s->imageWidth = widthHint > 0 ? widthHint : IMAGE_DEFAULT_SIZE;
        s->imageHeight = heightHint > 0 ? heightHint : IMAGE_DEFAULT_SIZE;
        s->imageResolution = 72;
        // Records whether the size came from the caller or is just the default, which
        // ImageRef_describe needs to know before the data has been read.
        s->sizeHinted = widthHint > 0 || heightHint > 0;
        ImageSource_computeSizes(s, nullptr);
        s->query = query;
        s->queryData = queryData;
        // A synchronous source starts as ready, so the decode threads pass it over. Otherwise a
        // provider with nonzero load flags makes the source deferrable, which means
        // ImageManager_pauseDecoding can hold it back.
        if (flags & IMAGE_FLAG_SYNC)
            s->state = SRC_READY;
        else if (provider && provider->loadFlags && provider->loadFlags(ctx, provider))
            s->state = SRC_DEFERRABLE;
        else
            s->state = SRC_QUEUED;
        // The setting overrides the caller's choice of low-memory animation in both directions.
        // For that reason Image_create leaves this flag and the eager one out when it compares
        // sources.
        if (Config_getIntA(ctx, ctx->pal.config, u"Core", "LowMemoryAnimations", 0) == 1)
            s->flags |= IMAGE_FLAG_LOW_MEMORY_ANIM | IMAGE_FLAG_EAGER_FRAMES;
        else
            s->flags &= ~uint32_t(IMAGE_FLAG_LOW_MEMORY_ANIM);
        s->failureKind = -1;
        s->decoder = -1;
        s->worker = -2;
        s->changed = Rect_emptyBounds;
        if (!provider) {
            s->state = SRC_FAILED;
            s->failureKind = IMAGE_PLACEHOLDER_UNLOADED;
        }
        s->resultState = s->state;
        if (!(rc = Pal_Sem_init(ctx, &s->decoded, 0, 1)))
            s->made |= 1;
        if (!rc && !(rc = Pal_Mutex_init(ctx, &s->callbacksLock)))
            s->made |= 2;
        if (!rc && !(rc = Pal_Mutex_init(ctx, &s->stateLock)))
            s->made |= 4;
    }
    if (rc) {
        // The provider and the query data are owned from the call on, so a failure has to release
        // both here. stateLock needs no undoing below, because it is the last step that can fail.
        if (query)
            query(queryData, IMAGE_QUERY_RELEASED, nullptr, nullptr);
        destroyProvider(ctx, provider);
        if (s) {
            if (s->made & 1)
                Pal_Sem_destroy(&s->decoded);
            if (s->made & 2)
                Pal_Mutex_destroy(&s->callbacksLock);
            Pal_Mem_free(s);
        }
        return rc;
    }
    s->prev = m->last;
    if (m->last)
        m->last->next = s;
    else
        m->first = s;
    m->last = s;
    // Posted while the manager lock is held, so a thread that wakes at once still waits until the
    // source is fully linked before it searches the list.
    if (s->state == SRC_QUEUED)
        ImageManager_postWork(m, 0);
    else if (s->state == SRC_DEFERRABLE)
        ImageManager_postWork(m, 1);
    *out = s;
    return 0;
}

// Must be entered with the manager lock held and returns with it released. The source's references
// have to be gone already, as they are not touched here.
void ImageSource_destroy(ImageSource *s)
{
    Engine_Context *ctx = s->ctx;
    ImageManager *m = ImageManager_get(ctx);
    // The wait below lets go of the manager lock, and this mark stops Image_create from sharing
    // the source in the meantime.
    s->destroying = 1;
    // A decode in progress is stopped, and its thread applies its result before the source goes.
    while (s->state == SRC_DECODING || s->state == SRC_FINISHING) {
        if (s->worker >= 0 && s->worker < m->threadCount && m->threads[s->worker])
            Pal_Thread_requestStop(m->threads[s->worker]);
        // The decode thread needs the manager lock to publish its final state and post decoded, so
        // waiting with it held would never end. The state is tested again after each wakeup.
        Pal_Mutex_unlock(&m->lock);
        Pal_Sem_wait(&s->decoded);
        Pal_Mutex_lock(&m->lock);
    }
    // Unlinking under the job lock makes sure that the animation worker is not in the middle of
    // this source and will not meet it again.
    if (s->state == SRC_ANIMATED || s->state == SRC_ANIMATED_LOWMEM || s->animNext || m->animList == s) {
        ImageManager_lockJobs(ctx);
        for (ImageSource **link = &m->animList; *link; link = &(*link)->animNext)
            if (*link == s) {
                *link = s->animNext;
                break;
            }
        s->animNext = nullptr;
        ImageManager_unlockJobs(ctx);
    }
    if (s->prev)
        s->prev->next = s->next;
    else if (m->first == s)
        m->first = s->next;
    if (s->next)
        s->next->prev = s->prev;
    else if (m->last == s)
        m->last = s->prev;
    // Neither list leads to the source any more, so the rest is taken down without the manager
    // lock. The decoder state goes first, through the decoder's own function.
    Pal_Mutex_unlock(&m->lock);

    ImageSource_destroyClock(s);
    ImageDecoderOps *ops = ImageSource_decoderOps(s);
    if (ops && ops->destroyState && s->decoderState)
        ops->destroyState(s, s->decoderState);
    s->decoderState = nullptr;
    ImageSource_destroyFrames(s);
    ImageSource_destroyRenditions(s);
    Bitmap_destroy(s->bandColour);
    Bitmap_destroy(s->bandMask);
    ImageSource_closeData(s, 1);
    if (s->query)
        s->query(s->queryData, IMAGE_QUERY_RELEASED, nullptr, nullptr);
    destroyProvider(ctx, s->provider);
    Pal_Sem_destroy(&s->decoded);
    Pal_Mutex_destroy(&s->callbacksLock);
    Pal_Mutex_destroy(&s->stateLock);
    Pal_Mem_free(s);
}

// ---- References ----

ImageSource *Image_sourceOf(Image *image)
{
    if (image->ownLock)
        Pal_Mutex_lock(&image->lock);
    ImageSource *s = image->source;
    if (image->ownLock)
        Pal_Mutex_unlock(&image->lock);
    return s;
}

// On failure the source is left alone, and a caller that has just created it must destroy it.
// Without ownLock, as for synchronous images, reads of the source pointer are not locked.
int Image_createRef(Engine_Context *ctx, ImageSource *s, int32_t displayResolution, int ownLock, Image **out)
{
    Image *r = static_cast<Image *>(Pal_Mem_calloc(1, sizeof(Image)));
    if (!r)
        return 1;
    if (ownLock) {
        if (int rc = Pal_Mutex_init(ctx, &r->lock)) {
            Pal_Mem_free(r);
            return rc;
        }
        r->ownLock = 1;
    }
    r->ctx = ctx;
    r->source = s;
    r->displayResolution = displayResolution;
    Pal_Mutex_lock(&s->callbacksLock);
    r->next = s->refs;
    s->refs = r;
    Pal_Mutex_unlock(&s->callbacksLock);
    *out = r;
    return 0;
}

static void freeRef(Image *r)
{
    if (r->ownLock)
        Pal_Mutex_destroy(&r->lock);
    Pal_Mem_free(r);
}

static void unlinkRef(ImageSource *s, Image *r)
{
    Pal_Mutex_lock(&s->callbacksLock);
    for (Image **link = &s->refs; *link; link = &(*link)->next)
        if (*link == r) {
            *link = r->next;
            break;
        }
    r->next = nullptr;
    Pal_Mutex_unlock(&s->callbacksLock);
}

int Image_create(Engine_Context *ctx, ImageProvider *provider, int32_t displayResolution, ImageQueryFn query,
                 void *queryData, int32_t widthHint, int32_t heightHint, uint32_t flags, Image **out)
{
    *out = nullptr;
    ImageManager *m = ImageManager_get(ctx);
    if (!m) {
        destroyProvider(ctx, provider);
        return IMAGE_ERR_NO_SOURCE;
    }
    Pal_Mutex_lock(&m->lock);
    if (m->flags & IMAGEMGR_STATIC)
        flags |= IMAGE_FLAG_STATIC_SUBSAMPLE;
    if (m->flags & IMAGEMGR_SYNC)
        flags |= IMAGE_FLAG_SYNC;
    ImageSource *s = nullptr;
    if (!(flags & IMAGE_FLAG_NO_SHARE) && provider && provider->sameData) {
        for (ImageSource *c = m->first; c && !s; c = c->next) {
            // Equal sameData pointers show that both providers are of the same kind, which the
            // casts in urlSame rely on.
            if (c->snapshot || c->destroying || !c->provider || c->provider->sameData != provider->sameData)
                continue;
            uint32_t theirs = c->flags & ~uint32_t(IMAGE_FLAG_LOW_MEMORY_ANIM | IMAGE_FLAG_EAGER_FRAMES);
            uint32_t ours = flags & ~uint32_t(IMAGE_FLAG_LOW_MEMORY_ANIM | IMAGE_FLAG_EAGER_FRAMES);
            // A request that does not ask for data release may join a source that does, but not
            // the other way round. With theirs = X | RELEASE_DATA and ours = X the bit is masked
            // and the two match; with theirs = X and ours = X | RELEASE_DATA they differ and a new
            // source is made.
            if (!(flags & IMAGE_FLAG_RELEASE_DATA))
                theirs &= ~uint32_t(IMAGE_FLAG_RELEASE_DATA);
            if (c->query == query && c->queryData == queryData && theirs == ours &&
                provider->sameData(ctx, c->provider, provider))
                s = c;
        }
        if (s) {
            // The existing source keeps its own provider, so the new one is surplus. The size
            // hints of this call are dropped as well.
            destroyProvider(ctx, provider);
            provider = nullptr;
        }
    }
    bool created = false;
    if (!s) {
        int rc = ImageSource_create(ctx, provider, query, queryData, widthHint, heightHint, flags, &s);
        if (rc) {
            Pal_Mutex_unlock(&m->lock);
            return rc;
        }
        created = true;
    }
    Image *r = nullptr;
    int rc = Image_createRef(ctx, s, displayResolution, !(flags & IMAGE_FLAG_SYNC), &r);
    if (rc) {
        // A source without references was created by this call and has to go again, while a shared
        // one still serves others.
        if (!s->refs)
            ImageSource_destroy(s); /* releases the manager lock */
        else
            Pal_Mutex_unlock(&m->lock);
        return rc;
    }
    Pal_Mutex_unlock(&m->lock);
    // A synchronous image with either flag is decoded right away by fetching its bitmap once and
    // giving it back. A failure here is not reported: the caller still receives the image.
    if (created && (flags & IMAGE_FLAG_SYNC) && (flags & (IMAGE_FLAG_RELEASE_DATA | IMAGE_FLAG_STATIC_SUBSAMPLE))) {
        Bitmap *colour = nullptr, *mask = nullptr;
        ImageBitmapHandle *h = nullptr;
        if (Image_getBitmap(r, m->colourFormat, m->maskFormat, nullptr, nullptr, 0, nullptr, &colour, &mask, nullptr,
                            &h) == 0)
            Image_releaseBitmap(r, h);
    }
    *out = r;
    return 0;
}

int Image_createFromStream(Engine_Context *ctx, UrlStream *stream, int32_t displayResolution, ImageQueryFn query,
                           void *queryData, int32_t widthHint, int32_t heightHint, uint32_t flags, Image **out)
{
    *out = nullptr;
    ImageProvider *p = nullptr;
    // A null stream is no error: it leads to an image without a provider, which starts out failed.
    int rc = stream ? ImageProvider_fromStream(ctx, stream, &p) : 0;
    if (rc)
        return rc;
    return Image_create(ctx, p, displayResolution, query, queryData, widthHint, heightHint, flags, out);
}

int Image_createFromUrl(Engine_Context *ctx, const Url *url, int32_t displayResolution, ImageQueryFn query,
                        void *queryData, int32_t widthHint, int32_t heightHint, uint32_t flags, Image **out)
{
    *out = nullptr;
    ImageProvider *p = nullptr;
    int rc = ImageProvider_fromUrl(ctx, url, &p);
    if (rc)
        return rc;
    return Image_create(ctx, p, displayResolution, query, queryData, widthHint, heightHint, flags, out);
}

// Sharing ignores the eager flag, so if an equal source already exists the new reference joins it
// with the frame handling it has.
int Image_createFromUrlEager(Engine_Context *ctx, const Url *url, int32_t displayResolution, ImageQueryFn query,
                             void *queryData, int32_t widthHint, int32_t heightHint, uint32_t flags, Image **out)
{
    return Image_createFromUrl(ctx, url, displayResolution, query, queryData, widthHint, heightHint,
                               flags | IMAGE_FLAG_EAGER_FRAMES, out);
}

int Image_setCallbacks(Image *image, Image_UpdateFn update, Image_SizeFn size, void *data)
{
    if (!image)
        return 0;
    ImageManager *m = ImageManager_get(image->ctx);
    Pal_Mutex_lock(&m->lock);
    ImageSource *s = Image_sourceOf(image);
    // Without a source the callbacks are stored but not called.
    if (!s) {
        image->update = update, image->size = size, image->data = data;
        Pal_Mutex_unlock(&m->lock);
        return 0;
    }
    Pal_Mutex_lock(&s->callbacksLock);
    image->update = update, image->size = size, image->data = data;
    // A new listener is told the current size and area at once, so it misses nothing announced
    // earlier. This is left out when the source is synchronous but the manager is not. Both
    // callbacks run with the manager and callbacks locks held, so they should be brief.
    const bool callNow = !((s->flags & IMAGE_FLAG_SYNC) && !(m->flags & IMAGEMGR_SYNC));
    if (callNow) {
        if (size)
            size(data, s->imageWidth, s->imageHeight, s->imageResolution);
        if (update)
            update(data, 0, 0, s->imageWidth, s->imageHeight);
    }
    Pal_Mutex_unlock(&s->callbacksLock);
    Pal_Mutex_unlock(&m->lock);
    return 0;
}

// The new reference shares the source and takes over the display resolution but starts without
// callbacks.
int Image_duplicate(Engine_Context *ctx, Image *image, Image **out)
{
    *out = nullptr;
    if (!image)
        return 0;
    ImageManager *m = ImageManager_get(ctx);
    Pal_Mutex_lock(&m->lock);
    ImageSource *s = Image_sourceOf(image);
    int rc = s ? Image_createRef(ctx, s, image->displayResolution, image->ownLock, out) : IMAGE_ERR_NO_SOURCE;
    Pal_Mutex_unlock(&m->lock);
    return rc;
}

// The manager lock is held from the unlinking to the decision, so no Image_create can pick up a
// source whose last reference is just going.
void Image_release(Image *image)
{
    if (!image)
        return;
    ImageManager *m = ImageManager_get(image->ctx);
    Pal_Mutex_lock(&m->lock);
    ImageSource *s = Image_sourceOf(image);
    if (s)
        unlinkRef(s, image);
    freeRef(image);
    if (s && !s->refs)
        ImageSource_destroy(s);
    else
        Pal_Mutex_unlock(&m->lock);
}

// ---- Information ----

static void fillInfo(Image *image, ImageSource *s, ImageInfo *info, int32_t *loop, uint32_t *status)
{
    if (info) {
        info->width = s->imageWidth;
        info->height = s->imageHeight;
        info->resolution = s->imageResolution;
        // A display resolution of 0 means that none was set and the image's own is used; the
        // result is at least 1.
        int32_t d = image->displayResolution ? image->displayResolution : s->imageResolution;
        info->displayResolution = d < 1 ? 1 : d;
        info->sizeAnnounced = s->sizeAnnounced;
        info->sizeFinal = s->sizeFinal;
    }
    if (loop)
        *loop = s->frameMode == FRAMES_RING ? s->loopCounter : 0;
    if (status)
        *status = ImageSource_status(s);
}

int Image_getInfo(Image *image, ImageInfo *info, int32_t *loop, uint32_t *status)
{
    ImageSource *s = image ? Image_sourceOf(image) : nullptr;
    if (!s)
        return 0;
    ImageSource_lockState(s);
    int rc = info ? ImageSource_readInfo(s) : 0;
    fillInfo(image, s, info, loop, status);
    ImageSource_unlockState(s);
    return rc;
}

int Image_getInfoOfBitmap(Image *image, ImageBitmapHandle *handle, ImageInfo *info, int32_t *loop, uint32_t *status)
{
    if (!image || !handle || !handle->source)
        return 0;
    // The values come from the source the bitmap was taken from, which need not be the image's
    // present one.
    fillInfo(image, handle->source, info, loop, status);
    return 0;
}

int Image_getSize(Image *image, int32_t *width, int32_t *height, int32_t *resolution)
{
    ImageSource *s = image ? Image_sourceOf(image) : nullptr;
    if (!s)
        return IMAGE_ERR_NO_SOURCE;
    ImageSource_lockState(s);
    int rc = ImageSource_readInfo(s);
    // Reports the size of the decoded bitmap, which may be reduced, and the resolution below is
    // scaled down to match.
    if (width)
        *width = s->bitmapWidth;
    if (height)
        *height = s->bitmapHeight;
    if (resolution) {
        int32_t d = image->displayResolution ? image->displayResolution : s->imageResolution;
        // Divides by 2 to the power of totalShift and rounds up. For d = 73 and a shift of 2 this
        // is (73 + 4 - 1) >> 2 = 19, and a shift of 0 gives d itself. The 64-bit sum cannot
        // overflow for a large d.
        int32_t r = int32_t((int64_t(d) + (int64_t(1) << s->totalShift) - 1) >> s->totalShift);
        *resolution = r < 1 ? 1 : r;
    }
    ImageSource_unlockState(s);
    return rc;
}

int Image_getStatus(Image *image)
{
    ImageSource *s = image ? Image_sourceOf(image) : nullptr;
    return s ? s->lastResult : IMAGE_ERR_NO_SOURCE;
}

uint32_t ImageRef_describe(Image *image, int32_t *width, int32_t *height)
{
    ImageSource *s = image ? Image_sourceOf(image) : nullptr;
    if (!s)
        return 0;
    ImageSource_lockState(s);
    const uint32_t flags = s->flags;
    // Before the size is hinted or read from the data the source holds a stand-in size, which
    // no caller is to take for the picture's own. A decode that fails before the header is read
    // announces the stand-in (to wake those waiting on the size) without making it known.
    const bool known = s->sizeHinted || s->sizeFinal;
    if (width)
        *width = known ? s->imageWidth : 0;
    if (height)
        *height = known ? s->imageHeight : 0;
    ImageSource_unlockState(s);
    return flags;
}

int Image_isUsable(Image *image)
{
    ImageSource *s = image ? Image_sourceOf(image) : nullptr;
    // Both fields are tested because a decode records its failure in resultState before the thread
    // publishes it in state. A source still waiting to be decoded counts as usable.
    return s && s->resultState != SRC_FAILED && s->state != SRC_FAILED ? 1 : 0;
}

Url *Image_getUrl(Image *image)
{
    ImageSource *s = image ? Image_sourceOf(image) : nullptr;
    // Only a provider opened by urlOpen keeps a URL in slot 0, so this test has to come before the
    // cast. The caller owns the returned copy.
    if (!s || !s->provider || s->provider->open != urlOpen)
        return nullptr;
    return Url_copy(static_cast<Url *>(s->provider->data[0]));
}

static void waitSize(void *data, int32_t, int32_t, int32_t) { Pal_Sem_post(static_cast<Pal_Sem *>(data)); }
static void waitUpdate(void *data, int32_t, int32_t, int32_t, int32_t) { Pal_Sem_post(static_cast<Pal_Sem *>(data)); }

int Image_waitForInfo(Image *image)
{
    ImageSource *s = image ? Image_sourceOf(image) : nullptr;
    if (!s)
        return IMAGE_ERR_NO_SOURCE;
    Pal_Sem sem;
    if (int rc = Pal_Sem_init(image->ctx, &sem, 0, 1))
        return rc;
    Image *watch = nullptr;
    // Listens through a second reference, so the callbacks set on the caller's image stay as they
    // are and the source stays alive during the wait.
    int rc = Image_duplicate(image->ctx, image, &watch);
    if (!rc) {
        // Registered before the first test, so a size announced between the test and the wait
        // still posts the semaphore. The calls made at registration may post it too early, which
        // costs one more round of the loop.
        Image_setCallbacks(watch, waitUpdate, waitSize, &sem);
        for (;;) {
            ImageSource_lockState(s);
            const bool known = s->sizeAnnounced || s->sizeFinal || s->state == SRC_FAILED || s->state == SRC_READY ||
                               s->resultState == SRC_FAILED;
            ImageSource_unlockState(s);
            if (known)
                break;
            if ((rc = Pal_Sem_waitOrStop(&sem)) != 0)
                break;
        }
        // The reference has to go before the semaphore, which lives on this stack and which the
        // callbacks post.
        Image_release(watch);
    }
    Pal_Sem_destroy(&sem);
    return rc;
}

int Image_openData(Image *image, Stream **out, int *typeId, int *hasQuery)
{
    *out = nullptr;
    // A source that failed also ends the wait with 0, so success does not promise data.
    int rc = Image_waitForInfo(image);
    if (rc)
        return rc;
    ImageSource *s = Image_sourceOf(image);
    ImageSource_lockState(s);
    // Without a holder the call still succeeds and leaves *out null, so callers have to test the
    // stream as well as the result.
    if (s->holder)
        rc = Stream_openSharedReader(s->holder, out);
    if (typeId)
        *typeId = ImageSource_typeId(s);
    if (hasQuery)
        *hasQuery = s->query != nullptr;
    ImageSource_unlockState(s);
    return rc;
}
