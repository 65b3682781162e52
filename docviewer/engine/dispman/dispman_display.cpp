// Displays: one per screen buffer the application lends, each a small document of its own whose
// frame group shows the application's document, drawn into the buffer's pixels.
#include "dispman_internal.h"
#include "edr_node.h"
#include "edr_style.h"
#include "pal_mem.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

enum { SIZE_WAIT_SLICE_MS = 20, STYLE_WIDTH = 90, STYLE_HEIGHT = 44, STYLE_BACKGROUND = 2, STYLE_34 = 34 };

int64_t nowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits for the size semaphore like Pal_Sem_waitOrStop, but gives up after timeoutMs
// (DISPMAN_SIZE_WAIT_FAILED): a display document whose layout never reports must not hang the
// caller while it holds the display's locks.
int waitForLayout(Pal_Sem *sem, int timeoutMs)
{
    const int64_t deadline = nowMs() + timeoutMs;
    int rc = 0;
    pthread_mutex_lock(&sem->lock);
    while (sem->count <= 0) {
        if (Pal_Thread_isStopRequested()) {
            rc = EDR_STOPPED;
            break;
        }
        int64_t now = nowMs();
        if (now >= deadline) {
            rc = DISPMAN_SIZE_WAIT_FAILED;
            break;
        }
        int64_t until = now + SIZE_WAIT_SLICE_MS < deadline ? now + SIZE_WAIT_SLICE_MS : deadline;
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        int64_t ns = ts.tv_nsec + (until - now) * 1000000;
        ts.tv_sec += ns / 1000000000;
        ts.tv_nsec = ns % 1000000000;
        int err = pthread_cond_timedwait(&sem->cond, &sem->lock, &ts);
        if (err && err != ETIMEDOUT) {
            rc = DISPMAN_SIZE_WAIT_FAILED;
            break;
        }
    }
    if (!rc)
        sem->count--;
    pthread_mutex_unlock(&sem->lock);
    return rc;
}

int styleRule(Edr_Doc *doc, int32_t width, int32_t height, const uint32_t *background)
{
    Edr_StyleSheet *sheet = nullptr;
    Edr_Rule *rule = nullptr;
    int rc = Edr_Doc_getOwnStyleSheet(doc, &sheet);
    if (!rc)
        rc = Edr_Rule_create(&rule);
    if (!rc)
        rc = Edr_Rule_addClassSelector(rule, 1);
    Edr_StyleValue v;
    if (!rc) {
        Edr_Style_initTyped(&v, STYLE_WIDTH, EDR_STYLE_LENGTH, width);
        rc = Edr_Rule_appendProperty(rule, &v);
    }
    if (!rc) {
        Edr_Style_initTyped(&v, STYLE_HEIGHT, EDR_STYLE_LENGTH, height);
        rc = Edr_Rule_appendProperty(rule, &v);
    }
    if (!rc && background) {
        uint8_t rgba[4] = {uint8_t(*background >> 16), uint8_t(*background >> 8), uint8_t(*background),
                           uint8_t(*background >> 24)};
        Edr_Style_initColour(&v, STYLE_BACKGROUND, rgba);
        rc = Edr_Rule_appendProperty(rule, &v);
        if (!rc) {
            Edr_Style_initKeyword(&v, STYLE_34, 39);
            rc = Edr_Rule_appendProperty(rule, &v);
        }
    }
    if (!rc)
        rc = Edr_StyleSheet_appendRule(sheet, &rule);
    Edr_Rule_destroy(rule);
    Edr_StyleSheet_release(sheet);
    return rc;
}

// Sets the display document's "screensize" and waits until a layout pass that started after
// the size went in has ended. Each display waits on its own record, so displays sized at the
// same time never take each other's notes, and a note from a pass that began before the size
// (or a note still on its way from one) does not end the wait.
int Dispman_setDisplaySize(Dispman *dm, Dispman_Display *d, const ScreenBuffer *screen, const uint32_t *background)
{
    const int32_t res = Dispman_resolution(screen);
    int32_t width = (int32_t)(((int64_t)screen->width << 16) * res >> 16);
    int32_t height = (int32_t)(((int64_t)screen->height << 16) * res >> 16);
    Dispman_SizeWait w = {};
    w.doc = d->doc;
    int rc = Pal_Sem_init(dm->ctx, &w.sem, 0, 1);
    if (rc)
        return rc;
    rc = styleRule(d->doc, width, height, background);
    if (rc) {
        Pal_Sem_destroy(&w.sem);
        return rc;
    }
    // A pass already running when the rule went in may not have seen it: only later ones count.
    Edr_Doc_getPassNumbers(d->doc, &w.after, nullptr);
    Pal_Mutex_lock(&dm->sizeWaitMutex);
    w.next = dm->sizeWaits;
    dm->sizeWaits = &w;
    Pal_Mutex_unlock(&dm->sizeWaitMutex);
    Edr_Doc_wakeManager(d->doc, nullptr);
    // A new document's manager waits a second before its first pass, expecting content to stream
    // in; the display document's size is all that comes, and the caller (at start, the window)
    // is blocked until it is laid out, so the pass runs without waiting for the wake timer.
    Edr_Doc_requestPass(d->doc);
    const int64_t deadline = nowMs() + (dm->sizeWaitMs > 0 ? dm->sizeWaitMs : DISPMAN_SIZE_WAIT_MS);
    for (;;) {
        // The pass numbers decide; the pass-ended note only wakes the wait early. A pass that
        // ends with another one already scheduled posts no note, and a note can sit behind a
        // slow event handler: so the numbers are looked at again every slice as well.
        uint32_t ended = 0;
        Edr_Doc_getPassNumbers(d->doc, nullptr, &ended);
        if ((int32_t)(ended - w.after) > 0) {
            rc = EDR_OK;
            break;
        }
        const int64_t left = deadline - nowMs();
        if (left <= 0) {
            rc = DISPMAN_SIZE_WAIT_FAILED;
            break;
        }
        rc = waitForLayout(&w.sem, (int)(left < (int64_t)SIZE_WAIT_SLICE_MS ? left : (int64_t)SIZE_WAIT_SLICE_MS));
        if (rc == EDR_STOPPED)
            break;
    }
    Pal_Mutex_lock(&dm->sizeWaitMutex);
    for (Dispman_SizeWait **link = &dm->sizeWaits; *link; link = &(*link)->next)
        if (*link == &w) {
            *link = w.next;
            break;
        }
    Pal_Mutex_unlock(&dm->sizeWaitMutex);
    Pal_Sem_destroy(&w.sem);
    return rc;
}


bool tileFits(uint32_t bufferSize, uint32_t format)
{
    const uint32_t third = bufferSize / 3;
    uint32_t bytes = Bitmap_strideFor(1, format);
    if (!bytes)
        return false;
    uint32_t side = 1;
    while ((uint64_t)(side + 1) * (side + 1) * bytes <= third) /* integer square root of the pixels */
        side++;
    while (side > 0 && (uint64_t)side * Bitmap_strideFor((int32_t)side, format) > third)
        side--;
    return side > 0;
}

void freeDisplay(Dispman_Display *d)
{
    if (!d)
        return;
    if (d->frameGroup)
        Edr_Obj_release(d->doc, d->frameGroup);
    if (d->doc)
        Edr_Doc_release(d->doc);
    Pal_Mem_free(d->hq);
    if (d->madeMutexes & 1)
        Pal_Mutex_destroy(&d->mutex);
    if (d->madeMutexes & 2)
        Pal_Mutex_destroy(&d->viewLock);
    Pal_Mem_free(d);
}

void resetGeometry(Dispman_Display *d, const ScreenBuffer *screen, const Rect *visible)
{
    Rect whole = {0, 0, screen->width, screen->height};
    d->visible = visible ? *visible : whole;
    d->content = whole;
    Matrix_setIdentity(&d->transform);
    d->scale = Dispman_resolution(screen);
}

} // namespace

int Dispman_countSizeWaits(Dispman *dm, Edr_Doc *doc)
{
    int n = 0;
    Pal_Mutex_lock(&dm->sizeWaitMutex);
    for (Dispman_SizeWait *w = dm->sizeWaits; w; w = w->next)
        n += w->doc == doc;
    Pal_Mutex_unlock(&dm->sizeWaitMutex);
    return n;
}

int Dispman_createDisplay(Engine_Context *ctx, Dispman_Display **out, ScreenBuffer *screen, const Rect *visible,
                          uint32_t background, const char *)
{
    if (out)
        *out = nullptr;
    Dispman *dm = Dispman_get(ctx);
    if (!dm || !out || !screen)
        return EDR_NULL_ARGUMENT;
    if (screen->width <= 0 || screen->height <= 0 || !Bitmap_strideFor(screen->width, screen->format))
        return BITMAP_ERR_UNSUPPORTED;
    if (!tileFits(dm->pageBufferSize, screen->format))
        return DISPMAN_TILE_TOO_LARGE;
    auto *d = (Dispman_Display *)Pal_Mem_calloc(1, sizeof(Dispman_Display));
    if (!d)
        return EDR_NO_MEMORY;
    d->redrawMode = dm->redrawMode;
    memcpy(d->quality, dm->quality, sizeof d->quality);
    memcpy(d->cost, dm->cost, sizeof d->cost);
    d->screen = screen;
    Edr_Node *root = nullptr;
    int rc = Edr_Doc_create(ctx, &d->doc, &root);
    // A display document holds the shown page in a frame: the page counts as a top-level
    // document (no transition question about leaving it, walks to the outermost page stop below
    // the display) and the display's own passes run on their own worker queue, so a size change
    // never waits behind the page's loading and layout.
    if (!rc)
        Edr_Doc_setRoot(d->doc, 1);
    if (!rc)
        rc = Edr_Obj_insertNewGroup(d->doc, root, EDR_POS_FIRST_CHILD, 2, &d->frameGroup);
    if (root)
        Edr_Obj_release(d->doc, root);
    int atom = 0;
    if (!rc)
        rc = Edr_Doc_internName(d->doc, u"screensize", 10, &atom);
    if (!rc)
        rc = Edr_Obj_addStyleClass(d->doc, d->frameGroup, 1);
    if (!rc) {
        d->hqCapacity = DISPMAN_HQ_INITIAL;
        d->hq = (Dispman_HqEntry *)Pal_Mem_calloc(d->hqCapacity, sizeof(Dispman_HqEntry));
        if (!d->hq)
            rc = EDR_NO_MEMORY;
    }
    if (!rc) {
        rc = Pal_Mutex_init(ctx, &d->mutex);
        if (!rc)
            d->madeMutexes |= 1;
    }
    if (!rc) {
        rc = Pal_Mutex_init(ctx, &d->viewLock);
        if (!rc)
            d->madeMutexes |= 2;
    }
    d->background = background;
    if (!rc)
        rc = Dispman_setDisplaySize(dm, d, screen, &background);
    if (rc) {
        freeDisplay(d);
        return rc;
    }
    resetGeometry(d, screen, visible);
    d->minScale = DISPMAN_MIN_SCALE;
    d->maxScale = DISPMAN_MAX_SCALE;
    Pal_Mutex_lock(&dm->listMutex);
    d->next = dm->displays;
    if (d->next)
        d->next->previous = d;
    dm->displays = d;
    Pal_Mutex_unlock(&dm->listMutex);
    *out = d;
    return EDR_OK;
}

void Dispman_destroyDisplay(Engine_Context *ctx, Dispman_Display **display)
{
    Dispman *dm = Dispman_get(ctx);
    if (!dm || !display || !*display)
        return;
    Dispman_Display *d = *display;
    Pal_Mutex_lock(&dm->listMutex);
    Pal_Mutex_lock(&d->viewLock); /* the updater is done with it */
    if (d->previous)
        d->previous->next = d->next;
    else if (dm->displays == d)
        dm->displays = d->next;
    if (d->next)
        d->next->previous = d->previous;
    Pal_Mutex_unlock(&d->viewLock);
    // Requests are queued for a display only while it is listed, and taken only under the list
    // lock: once its unread ones are gone, nothing can reach the freed record, nor a new display
    // that happens to be given the same memory.
    Dispman_Queue_dropDisplay(&dm->queue, d);
    Pal_Mutex_unlock(&dm->listMutex);
    freeDisplay(d);
    *display = nullptr;
}

int Dispman_setScreen(Engine_Context *ctx, Dispman_Display *d, ScreenBuffer *screen, const Rect *visible)
{
    Dispman *dm = Dispman_get(ctx);
    if (!dm || !d || !screen)
        return EDR_NULL_ARGUMENT;
    Pal_Mutex_lock(&d->mutex);
    const ScreenBuffer *old = d->screen;
    if (Screen_getPixels(old) == Screen_getPixels(screen) && old->format == screen->format &&
        old->width == screen->width && old->height == screen->height && old->resolution == screen->resolution &&
        old->allocWidth == screen->allocWidth) {
        d->screen = screen;
        Pal_Mutex_unlock(&d->mutex);
        return EDR_OK;
    }
    if (!Bitmap_strideFor(screen->width, screen->format) || !tileFits(dm->pageBufferSize, screen->format)) {
        Pal_Mutex_unlock(&d->mutex);
        return DISPMAN_TILE_TOO_LARGE;
    }
    Pal_Mutex_lock(&d->viewLock);
    d->paused = 1;
    int rc = Dispman_setDisplaySize(dm, d, screen, nullptr);
    if (!rc) {
        d->screen = screen;
        resetGeometry(d, screen, visible);
        if (d->fastZoom) {
            d->fastZoom = 0;
            dm->hqPending = dm->savedHqPending;
        }
        d->panning = 0;
        d->hqCount = 0;
    }
    d->paused = 0;
    Pal_Mutex_unlock(&d->viewLock);
    Pal_Mutex_unlock(&d->mutex);
    if (!rc)
        Dispman_requestRedraw(ctx, DISPMAN_WORD1_BACKGROUND, 1, d, nullptr);
    return rc;
}

void Dispman_setScaleLimits(Dispman_Display *d, int32_t minimum, int32_t maximum)
{
    if (!d)
        return;
    d->minScale = minimum;
    d->maxScale = maximum;
}

void Dispman_setContentArea(Dispman_Display *d, const Rect *area)
{
    if (!d || !area)
        return;
    Pal_Mutex_lock(&d->viewLock);
    Rect r = *area;
    Rect_intersect(&r, &d->visible);
    d->content = r;
    Pal_Mutex_unlock(&d->viewLock);
}

int Dispman_getDisplayedNode(Dispman_Display *d, Edr_Doc **doc, Edr_Node **node)
{
    if (!d)
        return EDR_NULL_ARGUMENT;
    Pal_Mutex_lock(&d->mutex);
    if (doc)
        *doc = d->doc;
    if (node)
        *node = d->frameGroup;
    Pal_Mutex_unlock(&d->mutex);
    return EDR_OK;
}

int Engine_getDisplayedNode(Dispman_Display *d, Edr_Doc **doc, Edr_Node **node)
{
    return Dispman_getDisplayedNode(d, doc, node);
}

void Engine_destroyDisplay(Engine_Context *ctx, Dispman_Display **d) { Dispman_destroyDisplay(ctx, d); }

int Dispman_getFrameNode(Dispman_Display *d, Edr_Node **frame)
{
    if (!d || !frame)
        return EDR_NULL_ARGUMENT;
    Dispman_Frame f;
    int rc = Dispman_findFrame(d, &f);
    *frame = f.node;
    return rc;
}

void Dispman_forgetFrame(Dispman_Display *d)
{
    if (!d)
        return;
    memset(&d->frame, 0, sizeof d->frame);
    d->frameRect = Rect{0, 0, 0, 0};
}

int Dispman_refreshDisplay(Engine_Context *ctx, Dispman_Display *d, int render)
{
    Dispman *dm = Dispman_get(ctx);
    if (!dm || !d)
        return EDR_NULL_ARGUMENT;
    d->paused = 0;
    if (!render)
        return EDR_OK;
    Pal_Mutex_lock(&d->mutex);
    Pal_Mutex_lock(&d->viewLock);
    d->fullRender = 1;
    Dispman_updateFrame(dm, d);
    Rect all = d->visible;
    int rc = Dispman_renderArea(dm, d, &all, nullptr);
    d->fullRender = 0;
    if (!Rect_isEmpty(&d->dirty))
        Dispman_tellScreen(d);
    Pal_Mutex_unlock(&d->viewLock);
    Pal_Mutex_unlock(&d->mutex);
    return rc;
}

int Dispman_lockPixels(Dispman_Display *d)
{
    ScreenBuffer *s = d->screen;
    // The host's lock callback has run even when it lent no pixels (a screen taken away while it
    // changes size): it is let go of then too, or the next drawer would wait on it for good.
    void *pixels = Screen_lock(s) ? nullptr : Screen_getPixels(s);
    if (!pixels) {
        Screen_unlock(s);
        return 1;
    }
    int32_t rowWidth = s->allocWidth > 0 ? s->allocWidth : s->width;
    Bitmap_set(&d->bitmap, s->width, s->height, s->format, Dispman_resolution(s), pixels,
               Bitmap_strideFor(rowWidth, s->format));
    return 0;
}

void Dispman_unlockPixels(Dispman_Display *d) { Screen_unlock(d->screen); }

void Dispman_tellScreen(Dispman_Display *d)
{
    Screen_update(d->screen);
    d->dirty = Rect{0, 0, 0, 0};
}
