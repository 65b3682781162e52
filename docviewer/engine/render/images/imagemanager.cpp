// The image manager: the engine's list of image sources, the decoder registry, the four
// "imageJob" decode threads and the animation worker that one of them becomes.
#include "image_internal.h"

#include "config.h"
#include "engine.h"
#include "pal_mem.h"
#include "pal_std.h"
#include "pal_util.h"
#include "stream.h"
#include "urlstream.h"
#include "ustring.h"

// Keeps one ImageManager per engine context and runs the threads that decode its sources. A source
// joins the manager's list as queued or deferrable, a post on the work semaphore wakes a thread in
// ImageManager_jobMain, and that thread claims the first eligible source, decodes it into a fresh
// rendition and publishes the result. A source found to be animated moves on to a second list,
// which one thread serves in ImageManager_runAnimations until it ends. Where locks nest here, the
// order is manager, job, source state. Shutdown has to run stop, join and destroy in that order,
// as ImageManager_shutdown does.
ImageManager *ImageManager_get(Engine_Context *ctx) { return ctx ? static_cast<ImageManager *>(ctx->imageManager) : nullptr; }

int ImageManager_startJob(Engine_Context *ctx, int index)
{
    ImageManager *m = ImageManager_get(ctx);
    if (!m || !m->threads || index < 0 || index >= m->threadCount)
        return 1;
    // The new thread looks itself up in the handles under the lock, so the handle is stored
    // before it can look.
    Pal_Mutex_lock(&m->lock);
    int rc = 0;
    if (!m->threads[index]) {
        rc = Pal_Thread_create(ctx, &m->threads[index], 1, ImageManager_jobMain, ctx, "imageJob", IMAGE_STACK_BUDGET);
        if (rc)
            m->threads[index] = nullptr;
    }
    Pal_Mutex_unlock(&m->lock);
    return rc;
}

void ImageManager_stopJob(Engine_Context *ctx, int index)
{
    ImageManager *m = ImageManager_get(ctx);
    if (!m || !m->threads || index < 0 || index >= m->threadCount)
        return;
    Pal_Mutex_lock(&m->lock);
    Pal_Thread *t = m->threads[index];
    // The lock is dropped before the join, because ImageManager_jobMain takes it each time round
    // its loop and could not end while it was held here.
    Pal_Mutex_unlock(&m->lock);
    if (!t)
        return;
    Pal_Thread_requestStop(t);
    Pal_Thread_join(t);
    Pal_Mutex_lock(&m->lock);
    m->threads[index] = nullptr;
    Pal_Mutex_unlock(&m->lock);
}

// Undoes a complete or a half-built manager. made has one bit for each lock or semaphore that was
// set up, so a failure on waiterLock leaves 1 | 2 = 3 and only the first two mutexes are
// destroyed. The threads must have ended before this runs, since they use those locks.
static void freeManager(Engine_Context *ctx, ImageManager *m)
{
    for (Bitmap *&b : m->placeholders) {
        Bitmap_destroy(b);
        b = nullptr;
    }
    if (m->made & 1)
        Pal_Mutex_destroy(&m->lock);
    if (m->made & 2)
        Pal_Mutex_destroy(&m->jobLock);
    if (m->made & 4)
        Pal_Mutex_destroy(&m->waiterLock);
    if (m->made & 8)
        Pal_Sem_destroy(&m->work);
    if (m->made & 16)
        Pal_Sem_destroy(&m->animSem);
    Pal_Mem_free(m->folder);
    Pal_Mem_free(m->threads);
    for (ImageDecoderOps *&d : m->decoders) {
        if (d && d->finalise)
            d->finalise();
        Pal_Mem_free(d);
        d = nullptr;
    }
    Pal_Mem_free(m);
    ctx->imageManager = nullptr;
    ImageCache_release(ctx);
}

// A context has one manager: a later call only adds a reference and ignores its folder, flags and
// pixel format. Each successful call has to be matched by one ImageManager_stop.
int ImageManager_init(Engine_Context *ctx, const char16_t *folder, uint32_t flags, int pixelFormat)
{
    if (!ctx)
        return 1;
    if (ImageManager *m = ImageManager_get(ctx)) {
        Pal_Mutex_lock(&m->lock);
        m->refs++;
        Pal_Mutex_unlock(&m->lock);
        return 0;
    }
    int rc = ImageCache_init(ctx);
    if (rc)
        return rc;
    ImageManager *m = static_cast<ImageManager *>(Pal_Mem_calloc(1, sizeof(ImageManager)));
    if (!m) {
        ImageCache_release(ctx);
        return 1;
    }
    m->refs = 1;
    m->flags = flags;
    // In synchronous mode the count is 0 and the handle table stays null, so the loops over
    // threadCount do nothing and ImageManager_startJob refuses.
    m->threadCount = (flags & IMAGEMGR_SYNC) ? 0 : IMAGE_THREADS;
    if (m->threadCount && !(m->threads = static_cast<Pal_Thread **>(Pal_Mem_calloc(IMAGE_THREADS, sizeof(Pal_Thread *)))))
        rc = 1;
    m->folder = Ustring_strdup(folder ? folder : u"");
    if (!rc && !m->folder)
        rc = 1;
    m->animWorker = IMAGE_ANIM_NONE;
    m->colourFormat = Pal_Bitmap_canonicalFormat(pixelFormat);
    m->maskFormat = 0;
    m->now = Pal_getTimeMs;
    if (!rc && !(rc = Pal_Mutex_init(ctx, &m->lock)))
        m->made |= 1;
    if (!rc && !(rc = Pal_Mutex_init(ctx, &m->jobLock)))
        m->made |= 2;
    if (!rc && !(rc = Pal_Mutex_init(ctx, &m->waiterLock)))
        m->made |= 4;
    if (!rc && !(rc = Pal_Sem_init(ctx, &m->work, 0, 2147483647)))
        m->made |= 8;
    if (!rc && !(rc = Pal_Sem_init(ctx, &m->animSem, 0, 1)))
        m->made |= 16;
    // Stored before rc is tested because a new thread finds its manager through the context.
    ctx->imageManager = m;
    if (rc) {
        freeManager(ctx, m);
        return rc;
    }
    ImageManager_readSettings(ctx);
    for (int i = 0; i < m->threadCount; i++) {
        rc = ImageManager_startJob(ctx, i);
        if (rc) {
            Pal_Mutex_lock(&m->lock);
            m->stop = 1;
            Pal_Mutex_unlock(&m->lock);
            for (int j = i - 1; j >= 0; j--)
                ImageManager_stopJob(ctx, j);
            freeManager(ctx, m);
            return rc;
        }
    }
    return 0;
}

void ImageManager_readSettings(Engine_Context *ctx)
{
    ImageManager *m = ImageManager_get(ctx);
    if (!m)
        return;
    Config_Store *cfg = ctx->pal.config;
    m->threshold = Config_getIntA(ctx, cfg, u"Image", "subsample.threshold", IMAGE_DEFAULT_THRESHOLD);
    if (m->threshold < 0)
        m->threshold = 0;
    // If the setting is absent, the default of 0 turns static subsampling on, and Image_create
    // then adds IMAGE_FLAG_STATIC_SUBSAMPLE to each request.
    if (Config_getIntA(ctx, cfg, nullptr, "DynamicSubsampling", 0) == 0)
        m->flags |= IMAGEMGR_STATIC;
    else
        m->flags &= ~uint32_t(IMAGEMGR_STATIC);
    m->maxLoops = Config_getIntA(ctx, cfg, nullptr, "Drovan_maxAnimLoops", 0);
    if (m->maxLoops < 0)
        m->maxLoops = 0;
}

// Gives back one reference, and only the last one stops the threads. It does not wait for them, so
// ImageManager_joinThreads must follow before anything is freed.
void ImageManager_stop(Engine_Context *ctx)
{
    ImageManager *m = ImageManager_get(ctx);
    if (!m)
        return;
    Pal_Mutex_lock(&m->lock);
    if (--m->refs <= 0) {
        m->stop = 1;
        for (int i = 0; i < m->threadCount; i++)
            if (m->threads[i])
                Pal_Thread_requestStop(m->threads[i]);
    }
    Pal_Mutex_unlock(&m->lock);
}

// Joins without the manager lock, which the threads need on their way out. It does nothing while
// references remain.
void ImageManager_joinThreads(Engine_Context *ctx)
{
    ImageManager *m = ImageManager_get(ctx);
    if (!m || m->refs > 0)
        return;
    for (int i = 0; i < m->threadCount; i++)
        if (m->threads[i]) {
            Pal_Thread_join(m->threads[i]);
            m->threads[i] = nullptr;
        }
}

void ImageManager_destroy(Engine_Context *ctx)
{
    ImageManager *m = ImageManager_get(ctx);
    if (!m || m->refs > 0)
        return;
    // Sources still alive belong to references nobody released; free what they hold so the
    // manager's memory is not left reachable from a dead engine.
    while (m->first) {
        ImageSource *s = m->first;
        // The references are freed by hand rather than through Image_release, which would destroy
        // the source together with its last reference while this loop still reads it.
        while (Image *r = s->refs) {
            s->refs = r->next;
            if (r->ownLock)
                Pal_Mutex_destroy(&r->lock);
            Pal_Mem_free(r);
        }
        // ImageSource_destroy expects the manager lock held and returns with it released. It also
        // unlinks the source, which moves first on and so ends the outer loop.
        Pal_Mutex_lock(&m->lock);
        ImageSource_destroy(s);
    }
    freeManager(ctx, m);
}

void ImageManager_shutdown(Engine_Context *ctx)
{
    ImageManager_stop(ctx);
    ImageManager_joinThreads(ctx);
    ImageManager_destroy(ctx);
}

void ImageManager_setClock(Engine_Context *ctx, uint32_t (*now)(void))
{
    if (ImageManager *m = ImageManager_get(ctx))
        m->now = now ? now : Pal_getTimeMs;
}

// ---- Pausing and blocking ----

void ImageManager_postWork(ImageManager *m, int deferrable)
{
    // Manager lock held.
    if (deferrable && m->pauseCount)
        m->owedWakeups++;
    else
        Pal_Sem_post(&m->work);
}

// Pauses nest. They hold back only sources in SRC_DEFERRABLE: queued ones are still picked, and a
// decode under way carries on.
void ImageManager_pauseDecoding(Engine_Context *ctx)
{
    ImageManager *m = ImageManager_get(ctx);
    if (!m)
        return;
    Pal_Mutex_lock(&m->lock);
    m->pauseCount++;
    Pal_Mutex_unlock(&m->lock);
}

void ImageManager_resumeDecoding(Engine_Context *ctx)
{
    ImageManager *m = ImageManager_get(ctx);
    if (!m)
        return;
    Pal_Mutex_lock(&m->lock);
    // Only the outermost resume posts the wakeups that were withheld. With pauseCount 2 the first
    // call makes it 1 and posts nothing, the second reaches 0 and posts them; a surplus call
    // changes nothing.
    if (m->pauseCount > 0 && --m->pauseCount == 0) {
        for (int i = 0; i < m->owedWakeups; i++)
            Pal_Sem_post(&m->work);
        m->owedWakeups = 0;
    }
    Pal_Mutex_unlock(&m->lock);
}

// Announces the wait before blocking on the job lock. The animation worker holds that lock for a
// whole pass over its list but looks at jobLockWaiters before each source, so it gives way after
// the current source instead of after the last.
void ImageManager_lockJobs(Engine_Context *ctx)
{
    ImageManager *m = ImageManager_get(ctx);
    Pal_Mutex_lock(&m->waiterLock);
    m->jobLockWaiters++;
    Pal_Mutex_unlock(&m->waiterLock);
    Pal_Mutex_lock(&m->jobLock);
    Pal_Mutex_lock(&m->waiterLock);
    m->jobLockWaiters--;
    Pal_Mutex_unlock(&m->waiterLock);
}

void ImageManager_unlockJobs(Engine_Context *ctx)
{
    ImageManager *m = ImageManager_get(ctx);
    // The worker may have cut its pass short for this caller and gone to wait on animSem. Without
    // this post its remaining animations would stand still.
    Pal_Sem_post(&m->animSem);
    Pal_Mutex_unlock(&m->jobLock);
}

// Once this returns the worker is inside no decode call, since it makes those under the job lock,
// and from then on it sees blockCount above 0 and leaves its pass. Blocks nest.
void ImageManager_blockJobs(Engine_Context *ctx)
{
    ImageManager *m = ImageManager_get(ctx);
    if (!m)
        return;
    ImageManager_lockJobs(ctx);
    m->blockCount++;
    ImageManager_unlockJobs(ctx);
}

void ImageManager_unblockJobs(Engine_Context *ctx)
{
    ImageManager *m = ImageManager_get(ctx);
    if (!m)
        return;
    ImageManager_lockJobs(ctx);
    if (m->blockCount > 0)
        m->blockCount--;
    ImageManager_unlockJobs(ctx);
}

void Image_prioritise(Image *image)
{
    if (!image)
        return;
    ImageManager *m = ImageManager_get(image->ctx);
    if (!m)
        return;
    Pal_Mutex_lock(&m->lock);
    if (image->ownLock)
        Pal_Mutex_lock(&image->lock);
    ImageSource *s = image->source;
    // Decode threads search from the head, so a waiting source moved there is the next candidate.
    // Ruling out the head itself also means that s has a predecessor. For the list A, B, C and s =
    // C the result is C, A, B with last = B. No wakeup is posted, as ImageSource_create already
    // accounted for one.
    if (s && s != m->first && (s->state == SRC_QUEUED || s->state == SRC_DEFERRABLE)) {
        // Unlink, then push on the head.
        if (s->prev)
            s->prev->next = s->next;
        if (s->next)
            s->next->prev = s->prev;
        else
            m->last = s->prev;
        s->prev = nullptr;
        s->next = m->first;
        m->first->prev = s;
        m->first = s;
    }
    if (image->ownLock)
        Pal_Mutex_unlock(&image->lock);
    Pal_Mutex_unlock(&m->lock);
}

// ---- Decoder registry ----

int ImageManager_registerDecoder(Engine_Context *ctx, ImageDecoderOps *ops)
{
    // From here ops belongs to this function, which stores it in the table or frees it, on failure
    // too. A caller must pass heap memory and not touch it afterwards.
    if (!ops)
        return 1;
    ImageManager *m = ImageManager_get(ctx);
    if (!m) {
        Pal_Mem_free(ops);
        return IMAGE_ERR_NO_SOURCE;
    }
    Pal_Mutex_lock(&m->lock);
    const int type = ops->typeId ? ops->typeId() : 0;
    int rc = IMAGE_ERR_TABLE_FULL, slot = -1;
    for (int i = 0; i < IMAGE_MAX_DECODERS; i++) {
        ImageDecoderOps *d = m->decoders[i];
        // A free slot is only noted, because the same type may be registered further along. A
        // repeated type counts as success and keeps the earlier table; type 0 is not compared.
        if (!d) {
            if (slot < 0)
                slot = i;
        } else if (type && d->typeId && d->typeId() == type) {
            Pal_Mutex_unlock(&m->lock);
            Pal_Mem_free(ops);
            return 0;
        }
    }
    if (slot >= 0) {
        // The slot is filled only after init succeeds, so the table holds no decoder that failed
        // to start.
        rc = ops->init ? ops->init(ctx) : 0;
        if (!rc) {
            m->decoders[slot] = ops;
            ops = nullptr;
        }
    }
    Pal_Mutex_unlock(&m->lock);
    Pal_Mem_free(ops);
    return rc;
}

int ImageManager_registerBuiltinDecoders(Engine_Context *ctx)
{
    // These tables are constants while the registry frees what it is given, hence a heap copy of
    // each. Their order decides ties in ImageManager_sniffStream.
    const ImageDecoderOps *const tables[] = {&GifDecoder_ops, &JpegDecoder_ops, &BmpDecoder_ops, &WbmpDecoder_ops,
                                             &PngDecoder_ops};
    for (const ImageDecoderOps *table : tables) {
        auto *ops = static_cast<ImageDecoderOps *>(Pal_Mem_malloc(sizeof(ImageDecoderOps)));
        if (ops)
            *ops = *table;
        int rc = ops ? ImageManager_registerDecoder(ctx, ops) : 1;
        if (rc)
            return rc;
    }
    return 0;
}

int ImageDecoders_register(Engine_Context *ctx) { return ImageManager_registerBuiltinDecoders(ctx); }

int Image_docTypeOfDecoder(int typeId)
{
    switch (typeId) {
    case IMAGE_TYPE_BMP: return 4;
    case IMAGE_TYPE_GIF: return 10;
    case IMAGE_TYPE_JPEG: return 16;
    case IMAGE_TYPE_PNG: return 23;
    case IMAGE_TYPE_WBMP: return 33;
    default: return 36;
    }
}

int ImageManager_sniffStream(Engine_Context *ctx, UrlStream *stream, int *confidence, int *docType)
{
    if (confidence)
        *confidence = 0;
    ImageManager *m = ImageManager_get(ctx);
    if (!m || !stream)
        return 0;
    const uint8_t *bytes = nullptr;
    size_t count = 0;
    int rc = UrlStream_read(stream, 12, &bytes, &count);
    if (rc)
        return rc;
    int best = 0;
    if (count >= 12) {
        Pal_Mutex_lock(&m->lock);
        // An empty slot ends the search: registration fills the lowest free one, so the used slots
        // stand in a row from 0.
        for (int i = 0; i < IMAGE_MAX_DECODERS && m->decoders[i] && !rc; i++) {
            ImageDecoderOps *d = m->decoders[i];
            int c = 0;
            if (!d->sniff)
                continue;
            rc = d->sniff(&c, nullptr, nullptr, bytes, count, 28);
            // Only a higher confidence replaces the best, so for answers of 60, 80 and 80 the
            // second decoder wins.
            if (!rc && c > best) {
                best = c;
                if (docType)
                    *docType = Image_docTypeOfDecoder(d->typeId ? d->typeId() : 0);
                if (c >= 100)
                    break;
            }
        }
        Pal_Mutex_unlock(&m->lock);
    }
    UrlStream_consume(stream, 0);
    if (confidence && !rc)
        *confidence = best;
    return rc;
}

// ---- Decode threads ----

void ImageSource_queueAnimation(ImageSource *s)
{
    Engine_Context *ctx = s->ctx;
    ImageManager *m = ImageManager_get(ctx);
    Pal_Mutex_lock(&m->lock);
    ImageManager_lockJobs(ctx);
    ImageSource_lockState(s);
    s->state = SRC_ANIMATED;
    s->worker = -1;
    s->animNext = m->animList;
    m->animList = s;
    // animWorker goes from none to wanted to the index of the thread that takes the role, so the
    // work semaphore is posted for the first animation only. Later ones reach the worker through
    // the animSem post in ImageManager_unlockJobs.
    if (m->animWorker == IMAGE_ANIM_NONE) {
        m->animWorker = IMAGE_ANIM_WANTED;
        Pal_Sem_post(&m->work);
    }
    ImageSource_unlockState(s);
    ImageManager_unlockJobs(ctx);
    Pal_Sem_post(&s->decoded);
    Pal_Mutex_unlock(&m->lock);
}

// link is the pointer that leads to s, either the list head or the previous source's animNext.
// After it is redirected the caller finds the next source through the same link and must not
// advance it. A result of 0 settles the source as ready; any other drops its bitmaps and marks it
// corrupt.
static void finishAnimation(ImageManager *m, ImageSource *s, ImageSource **link, int rc)
{
    // Job lock held. Takes the source off the list and settles it.
    *link = s->animNext;
    s->animNext = nullptr;
    ImageSource_lockState(s);
    ImageDecoderOps *ops = ImageSource_decoderOps(s);
    if (ops && ops->destroyState && s->decoderState)
        ops->destroyState(s, s->decoderState);
    s->decoderState = nullptr;
    if (rc == 0) {
        s->state = SRC_READY;
        s->failureKind = -1;
    } else {
        s->state = SRC_FAILED;
        s->failureKind = IMAGE_PLACEHOLDER_CORRUPT;
        s->lastResult = rc;
        ImageSource_dropBitmaps(s);
    }
    ImageSource_closeData(s, 0);
    ImageSource_unlockState(s);
    if (rc)
        ImageSource_destroyClock(s);
    (void)m;
    ImageSource_notifyAll(s);
}

int ImageManager_runAnimations(Engine_Context *ctx)
{
    ImageManager *m = ImageManager_get(ctx);
    int again = 0;
    for (;;) {
        // A source that answered IMAGE_ANIM_AGAIN wants another pass at once, without a signal.
        if (!again) {
            int rc = Pal_Sem_waitOrStop(&m->animSem);
            if (rc)
                return rc;
        }
        again = 0;
        Pal_Mutex_lock(&m->jobLock);
        ImageSource **link = &m->animList;
        while (ImageSource *s = *link) {
            Pal_Mutex_lock(&m->waiterLock);
            const bool yieldNow = m->jobLockWaiters > 0 || m->blockCount > 0;
            Pal_Mutex_unlock(&m->waiterLock);
            if (yieldNow)
                break;
            if ((s->flags & IMAGE_FLAG_ONE_LOOP) && s->loopCounter) {
                link = &s->animNext;
                continue;
            }
            ImageDecodeContext dc;
            ImageSource_lockState(s);
            ImageSource_decodeContext(s, &dc);
            ImageDecoderOps *ops = ImageSource_decoderOps(s);
            ImageSource_unlockState(s);
            uint32_t events = 0;
            if (s->clock) {
                // The clock's own lock guards the pending events.
                events = __atomic_exchange_n(&s->pendingEvents, 0u, __ATOMIC_ACQ_REL);
            }
            int rc = 0;
            // A value of 2 alone gives 2 & 0xD = 0 and does not reach the decoder's clockEvent,
            // whereas 1, 4 or 8 does.
            if ((events & 0xD) && ops && ops->clockEvent) {
                // Clearing notified lets the end of the loops be reported again after an event,
                // yet only once however many passes return IMAGE_ANIM_LOOPS_DONE.
                s->progress = 1;
                s->notified = 0;
                rc = ops->clockEvent(ctx, s->decoderState, s, events);
            }
            if (!rc && ops && ops->decode)
                rc = ops->decode(ctx, s->decoderState, s->data, s, &dc);
            if (rc == IMAGE_ANIM_LOOPS_DONE) {
                s->progress = 1;
                if (!s->notified) {
                    s->notified = 1;
                    ImageSource_notifyAll(s);
                }
                link = &s->animNext;
            } else if (rc == IMAGE_ANIM_NO_FREE_FRAME) {
                link = &s->animNext;
            } else if (rc == IMAGE_ANIM_AGAIN) {
                again = 1;
                link = &s->animNext;
            } else if (rc == PAL_STOP_REQUESTED) {
                Pal_Mutex_unlock(&m->jobLock);
                return rc;
            } else {
                finishAnimation(m, s, link, rc);
            }
        }
        Pal_Mutex_unlock(&m->jobLock);
    }
}

void ImageManager_jobMain(void *arg)
{
    Engine_Context *ctx = static_cast<Engine_Context *>(arg);
    ImageManager *m = ImageManager_get(ctx);
    int self = -1;
    for (;;) {
        Pal_Mutex_lock(&m->lock);
        const int stop = m->stop;
        Pal_Mutex_unlock(&m->lock);
        if (stop || Pal_Sem_waitOrStop(&m->work))
            return;
        Pal_Mutex_lock(&m->lock);
        if (m->stop) {
            Pal_Mutex_unlock(&m->lock);
            return;
        }
        if (self < 0)
            for (int i = 0; i < m->threadCount; i++)
                if (m->threads[i] == Pal_Thread_self())
                    self = i;
        // A wakeup names no job, so whichever thread comes first takes the animation role for good
        // and leaves the queued sources to the others.
        if (m->animWorker == IMAGE_ANIM_WANTED) {
            m->animWorker = self;
            Pal_Mutex_unlock(&m->lock);
            ImageManager_runAnimations(ctx);
            return;
        }
        ImageSource *picked = nullptr;
        for (ImageSource *s = m->first; s && !picked; s = s->next) {
            ImageSource_lockState(s);
            if (s->state == SRC_QUEUED || (s->state == SRC_DEFERRABLE && m->pauseCount == 0)) {
                picked = s;
                s->state = SRC_DECODING;
                s->worker = self;
            }
            ImageSource_unlockState(s);
        }
        // The wakeup just used up may belong to a source that the pause holds back. Counting it as
        // owed makes the resume post it again; otherwise that source could wait forever.
        if (!picked && m->pauseCount)
            m->owedWakeups++;
        Pal_Mutex_unlock(&m->lock);
        if (!picked)
            continue;

        ImageSource *s = picked;
        const int32_t id = s->id;
        Rendition *fresh = nullptr;
        ImageCache_lock(ctx);
        ImageSource_lockState(s);
        RenditionList_pinAll(s);
        if (Rendition_create(s, &fresh) == 0)
            RenditionList_link(s, fresh);
        else
            s->resultState = SRC_FAILED;
        ImageSource_unlockState(s);
        ImageCache_unlock(ctx);

        int32_t failureKind = IMAGE_PLACEHOLDER_CORRUPT;
        int rc = fresh ? ImageSource_decode(ctx, s, &failureKind, 0, -1, fresh) : 1;
        if (!fresh) {
            s->failureKind = IMAGE_PLACEHOLDER_CORRUPT;
            s->lastResult = 1;
        }

        Pal_Mutex_lock(&m->lock);
        ImageSource_lockState(s);
        // SRC_FINISHING still makes ImageSource_destroy wait, so the source stays alive while its
        // callbacks run without the manager lock. The final state and the post on decoded come
        // only after that.
        s->state = SRC_FINISHING;
        if (fresh)
            s->failureKind = failureKind;
        s->current = nullptr;
        const int32_t result = s->resultState;
        ImageSource_unlockState(s);
        Pal_Mutex_unlock(&m->lock);
        ImageSource_notifyAll(s);

        // A low-memory animation is driven by its clock alone (its frames are decoded when shown).
        if (result == SRC_ANIMATED) {
            ImageSource_queueAnimation(s);
        } else {
            Pal_Mutex_lock(&m->lock);
            ImageSource_lockState(s);
            s->state = result;
            s->worker = -1;
            ImageSource_unlockState(s);
            Pal_Sem_post(&s->decoded);
            Pal_Mutex_unlock(&m->lock);
        }
        // The pins taken before decoding are given back whatever the outcome, so renditions of a
        // failed or animated source do not stay unevictable until the document closes.
        ImageSource_releaseRenditions(ctx, id, s);
        // ImageSource_destroy cancels a single decode by requesting a stop of the whole thread.
        // The request is cleared here so that the thread can serve the next source; a real
        // shutdown is still noticed through m->stop at the top of the loop.
        if (rc == PAL_STOP_REQUESTED || Pal_Thread_isStopRequested())
            Pal_Thread_clearStop();
    }
}
