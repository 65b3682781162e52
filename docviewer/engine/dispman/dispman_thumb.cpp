// "DispMan_tnUpdater": renders page thumbnails while no navigation is in flight. Requests come
// from the document core's view hook; each ready request renders its page view at thumbnail
// size into a 16-bit bitmap that the page view keeps, and posts a thumbnail-ready event.
#include <cstring>

#include "dispman_internal.h"
#include "edr_node.h"
#include "edr_view.h"
#include "event.h"
#include "pal_mem.h"

struct Dispman_Thumb {
    int32_t kind;
    Edr_Doc *doc; /* with a hold */
    intptr_t view1, view2;
    int ready, inProgress;
    Dispman_Thumb *next, *previous;
};

namespace {

enum { THUMB_FORMAT = 4 /* RGB565 */ };

// thumbMutex held.
void unlinkThumb(Dispman *dm, Dispman_Thumb *t)
{
    if (t->previous)
        t->previous->next = t->next;
    else
        dm->thumbs = t->next;
    if (t->next)
        t->next->previous = t->previous;
}

// Removes one request; posts notification 8 when the list became empty.
void removeThumb(Dispman *dm, Dispman_Thumb *t)
{
    Pal_Mutex_lock(&dm->thumbMutex);
    unlinkThumb(dm, t);
    bool empty = dm->thumbs == nullptr;
    Pal_Mutex_unlock(&dm->thumbMutex);
    Edr_Doc_releaseHold(t->doc);
    Pal_Mem_free(t);
    if (empty)
        Dispman_postNote(dm, DISPMAN_NOTE_THUMBS_DONE, nullptr);
}

void readyEventDestroy(Event *e, void *)
{
    auto *r = static_cast<Dispman_ThumbReady *>(e->payload);
    if (r)
        Edr_Doc_releaseHold(r->doc);
    Pal_Mem_free(r);
}

void postReady(Dispman *dm, Edr_Doc *doc, intptr_t v1, intptr_t v2)
{
    auto *r = static_cast<Dispman_ThumbReady *>(Pal_Mem_calloc(1, sizeof(Dispman_ThumbReady)));
    auto *e = static_cast<Event *>(Pal_Mem_calloc(1, sizeof(Event)));
    if (!r || !e) {
        Pal_Mem_free(r);
        Pal_Mem_free(e);
        return;
    }
    Edr_Doc_addHold(doc);
    *r = {0, doc, v1, v2};
    e->type = EVENT_TYPE_THUMBNAIL;
    e->destroy = readyEventDestroy;
    e->payload = r;
    Event_post(dm->ctx->pal.eventProcessor, e);
}

// The thumbnail's size as the core measures a view's: an eighth of the page's pixels, fitted
// between the engine's size limits.
Rect thumbSize(Dispman *dm, const Rect *bounds)
{
    Edr_ViewObject v{};
    v.rect = *bounds;
    Rect r{};
    return Edr_View_getThumbRect(dm->ctx, &v, &r) ? r : Rect{0, 0, 0, 0};
}

// The page view keeps its thumbnail itself unless the view operations keep them elsewhere.
int keepThumbnail(const Dispman_ViewOps *ops, Edr_Doc *doc, intptr_t view1, intptr_t view2, Bitmap *b)
{
    if (ops->setThumbnail)
        return ops->setThumbnail(ops->data, doc, view1, view2, b);
    return Edr_View_setThumbnail(doc, (void *)view1, view2, b);
}

// 0, or 1 / 47 (the pass ends), or another error of this request alone.
int renderThumb(Dispman *dm, const Dispman_ViewOps *ops, Dispman_Thumb *t)
{
    if (t->kind == DISPMAN_THUMB_DISCARD)
        return keepThumbnail(ops, t->doc, t->view1, t->view2, nullptr), 0;
    Rect bounds;
    if (!ops->getBounds || !ops->render || ops->getBounds(ops->data, t->doc, t->view1, t->view2, &bounds) != 0)
        return 0;
    Rect size = thumbSize(dm, &bounds);
    if (Rect_isEmpty(&size) || bounds.x1 <= bounds.x0)
        return 0; /* an empty page gets no thumbnail */
    Bitmap *b = nullptr;
    int rc = Bitmap_create(&b, size.x1, size.y1, THUMB_FORMAT, 0x10000);
    if (rc)
        return rc == 1 ? 1 : 0;
    uint32_t background = ops->background ? ops->background(ops->data, t->doc, t->view1, t->view2) : 0xFFFFFFFFu;
    Dispman_fillRect(b, &size, background);
    RenderOptions o;
    Render_initOptions(dm->ctx, &o);
    memcpy(o.quality, dm->quality, sizeof o.quality);
    o.flags = 1u | 8u;
    // The page's width onto the thumbnail's width, its top-left at the origin.
    int32_t scale = (int32_t)((int64_t)size.x1 * 65536 * 65536 / (bounds.x1 - bounds.x0));
    Matrix m = *Matrix_identity();
    Matrix_scaleBy(&m, scale);
    m.tx = -(int32_t)((int64_t)bounds.x0 * scale / 65536);
    m.ty = -(int32_t)((int64_t)bounds.y0 * scale / 65536);
    rc = ops->render(ops->data, t->doc, t->view1, t->view2, &m, b, &o, nullptr);
    if (rc) {
        Bitmap_destroy(b);
        return rc == 1 || rc == EDR_STOPPED ? rc : 0;
    }
    if (keepThumbnail(ops, t->doc, t->view1, t->view2, b) != 0) {
        Bitmap_destroy(b);
        return 0;
    }
    postReady(dm, t->doc, t->view1, t->view2);
    return 0;
}

struct ShownView {
    Edr_Doc *doc; /* compared only */
    intptr_t view1, view2;
};

// A display shows one frame, a handful at most with the frames inside it; views past these wait
// for their document's idle notice as the others do.
enum { MAX_SHOWN_VIEWS = 16, MAX_FRAME_DEPTH = 4 };

struct ShownViews {
    ShownView views[MAX_SHOWN_VIEWS];
    int count;
};

int collectFrame(Edr_Node *node, int *, int *, void *user)
{
    auto *s = static_cast<ShownViews *>(user);
    if (Edr_Node_getType(node) == EDR_NODE_FRAME && node->u.frame.doc && s->count < MAX_SHOWN_VIEWS)
        s->views[s->count++] = {node->u.frame.doc, node->u.frame.view[0], node->u.frame.view[1]};
    return 0;
}

// The frames under node in doc, then those inside the documents they show. Each document's read
// lock is held while its children are searched, so their records stay in place; a document
// already being searched (a frame showing its own ancestor) is not entered again.
void collectFrames(Edr_Doc *doc, Edr_Node *node, ShownViews *s, Edr_Doc **path, int depth)
{
    path[depth] = doc;
    Edr_readLock(doc);
    const int first = s->count;
    Edr_Node_traverse(collectFrame, nullptr, s, 0, node);
    const int end = s->count;
    for (int i = first; i < end && depth + 1 < MAX_FRAME_DEPTH; i++) {
        Edr_Doc *child = s->views[i].doc;
        bool onPath = false;
        for (int k = 0; k <= depth; k++)
            onPath = onPath || path[k] == child;
        if (!onPath)
            collectFrames(child, Edr_Doc_getRoot(child), s, path, depth + 1);
    }
    Edr_readUnlock(doc);
}

// What marking needs of one display, taken under the display list's lock: its document, with a
// user reference that keeps the document and its tree (the frame group included) alive once the
// list's lock is let go, should the display be destroyed meanwhile.
struct MarkedDisplay {
    Edr_Doc *doc;
    Edr_Node *frameGroup;
};

// Requests of a display's own document are never rendered. The idle document's become ready,
// and so do those of a view a display shows in one of its frames, or in a frame inside those:
// that page is laid out already, even when another document has become idle since.
void markRequests(Dispman *dm)
{
    Pal_Mutex_lock(&dm->thumbMutex);
    const bool none = dm->thumbs == nullptr;
    Pal_Mutex_unlock(&dm->thumbMutex);
    if (none)
        return; /* no document's tree is read for nothing */
    // The displays are read under the list's lock and each one's view lock, as the display updater
    // reads them; the frames are searched only after both are let go. A document's read lock can
    // wait for a whole layout pass, and the updater takes the list's lock for every request: held
    // meanwhile, it would keep every display waiting on one page's layout.
    Pal_Mutex_lock(&dm->listMutex);
    int count = 0;
    for (Dispman_Display *d = dm->displays; d; d = d->next)
        count++;
    auto *marked = static_cast<MarkedDisplay *>(Pal_Mem_calloc(count ? (size_t)count : 1, sizeof(MarkedDisplay)));
    int taken = 0;
    for (Dispman_Display *d = dm->displays; d && marked; d = d->next) {
        Pal_Mutex_lock(&d->viewLock);
        Edr_Doc *user = nullptr;
        Edr_Doc_tryAddRef(d->doc, &user);
        if (user)
            marked[taken++] = {user, d->frameGroup};
        Pal_Mutex_unlock(&d->viewLock);
    }
    Pal_Mutex_unlock(&dm->listMutex);
    if (!marked)
        return; /* no memory: the requests wait for their documents' idle notices */
    ShownViews shown;
    shown.count = 0;
    for (int i = 0; i < taken; i++) {
        Edr_Doc *path[MAX_FRAME_DEPTH];
        if (marked[i].frameGroup)
            collectFrames(marked[i].doc, marked[i].frameGroup, &shown, path, 0);
    }
    Pal_Mutex_lock(&dm->thumbMutex);
    for (Dispman_Thumb *t = dm->thumbs, *next; t; t = next) {
        next = t->next;
        bool own = false;
        for (int i = 0; i < taken && !own; i++)
            own = marked[i].doc == t->doc;
        if (!t->inProgress && (own || t->doc == dm->failedThumbDoc)) {
            t->ready = -1; /* removed below, outside the locks */
            continue;
        }
        if (t->doc == dm->idleDoc)
            t->ready = 1;
        for (int i = 0; i < shown.count; i++)
            if (shown.views[i].doc == t->doc && shown.views[i].view1 == t->view1 && shown.views[i].view2 == t->view2)
                t->ready = 1;
    }
    Pal_Mutex_unlock(&dm->thumbMutex);
    for (int i = 0; i < taken; i++)
        Edr_Doc_release(marked[i].doc);
    Pal_Mem_free(marked);
}

Dispman_Thumb *nextRequest(Dispman *dm, Dispman_Thumb *after, bool first)
{
    Pal_Mutex_lock(&dm->thumbMutex);
    Dispman_Thumb *t = first ? dm->thumbs : after->next;
    Pal_Mutex_unlock(&dm->thumbMutex);
    return t;
}

int thumbPass(Dispman *dm)
{
    markRequests(dm);
    Dispman_ViewOps ops;
    Dispman_getOps(dm, &ops);
    Dispman_Thumb *t = nextRequest(dm, nullptr, true);
    while (t) {
        if (Pal_testCancel() == EDR_STOPPED) {
            Dispman_thumbClear(dm, 1);
            return EDR_STOPPED;
        }
        Dispman_Thumb *next = nextRequest(dm, t, false);
        if (t->ready < 0 || Edr_Doc_isClosing(t->doc)) {
            removeThumb(dm, t);
            t = next;
            continue;
        }
        if (t->ready == 0) {
            t = next;
            continue;
        }
        Pal_Mutex_lock(&dm->thumbMutex);
        t->inProgress = 1;
        Pal_Mutex_unlock(&dm->thumbMutex);
        Edr_Doc *user = nullptr;
        Edr_Doc_tryAddRef(t->doc, &user);
        int rc = user ? renderThumb(dm, &ops, t) : 0;
        if (user)
            Edr_Doc_release(user);
        bool now = t->kind == DISPMAN_THUMB_NOW;
        if (rc == 1 || rc == EDR_STOPPED) {
            Pal_Mutex_lock(&dm->thumbMutex);
            dm->failedThumbDoc = t->doc;
            t->inProgress = 0;
            Pal_Mutex_unlock(&dm->thumbMutex);
            Dispman_thumbClear(dm, 1);
            return rc;
        }
        next = nextRequest(dm, t, false);
        removeThumb(dm, t);
        if (now)
            break;
        t = next;
    }
    return 0;
}

void thumbBody(void *arg)
{
    Dispman *dm = (Dispman *)arg;
    for (;;) {
        if (Pal_Sem_waitOrStop(&dm->thumbSem) == EDR_STOPPED)
            return;
        if (thumbPass(dm) == EDR_STOPPED)
            return;
    }
}

} // namespace

int Dispman_thumbStart(Dispman *dm)
{
    return Pal_Thread_create(dm->ctx, &dm->thumbUpdater, 0, thumbBody, dm, "DispMan_tnUpdater", 16384);
}

void Dispman_thumbClear(Dispman *dm, int post)
{
    Pal_Mutex_lock(&dm->thumbMutex);
    Dispman_Thumb *list = dm->thumbs;
    dm->thumbs = nullptr;
    Pal_Mutex_unlock(&dm->thumbMutex);
    bool any = list != nullptr;
    while (list) {
        Dispman_Thumb *next = list->next;
        Edr_Doc_releaseHold(list->doc);
        Pal_Mem_free(list);
        list = next;
    }
    if (any && post)
        Dispman_postNote(dm, DISPMAN_NOTE_THUMBS_DONE, nullptr);
}

void Dispman_wakeThumbnails(Dispman *dm)
{
    Pal_Mutex_lock(&dm->navMutex);
    int idle = dm->navigations == 0;
    Pal_Mutex_unlock(&dm->navMutex);
    if (idle)
        Pal_Sem_post(&dm->thumbSem);
}

int Dispman_queueThumbnail(Engine_Context *ctx, int kind, Edr_Doc *doc, intptr_t view1, intptr_t view2)
{
    Dispman *dm = Dispman_get(ctx);
    if (!dm || !doc)
        return EDR_NULL_ARGUMENT;
    Pal_Mutex_lock(&dm->thumbMutex);
    Dispman_Thumb *last = nullptr;
    for (Dispman_Thumb *t = dm->thumbs; t; t = t->next) {
        last = t;
        if (t->doc == doc && t->view1 == view1 && t->view2 == view2 && !t->inProgress) {
            t->kind = kind;
            Pal_Mutex_unlock(&dm->thumbMutex);
            return kind == DISPMAN_THUMB_NOW ? 0 : DISPMAN_ALREADY_QUEUED;
        }
    }
    auto *t = static_cast<Dispman_Thumb *>(Pal_Mem_calloc(1, sizeof(Dispman_Thumb)));
    if (!t) {
        Pal_Mutex_unlock(&dm->thumbMutex);
        return EDR_NO_MEMORY;
    }
    *t = {kind, doc, view1, view2, doc == dm->idleDoc, 0, nullptr, last};
    if (last)
        last->next = t;
    else
        dm->thumbs = t;
    Pal_Mutex_unlock(&dm->thumbMutex);
    return 0;
}

int Dispman_countThumbnailRequests(Engine_Context *ctx)
{
    Dispman *dm = Dispman_get(ctx);
    if (!dm)
        return 0;
    Pal_Mutex_lock(&dm->thumbMutex);
    int n = 0;
    for (Dispman_Thumb *t = dm->thumbs; t; t = t->next)
        n++;
    Pal_Mutex_unlock(&dm->thumbMutex);
    return n;
}

void Dispman_addThumbnailRequest(Dispman *dm, const Dispman_ViewKeys *keys, int kind)
{
    if (keys && keys->doc) {
        Edr_Doc_addHold(keys->doc);
        int rc = Dispman_queueThumbnail(dm->ctx, kind, keys->doc, keys->view1, keys->view2);
        if (rc)
            Edr_Doc_releaseHold(keys->doc);
        if (kind == DISPMAN_THUMB_PAGE || kind == DISPMAN_THUMB_NOW) {
            // The parent's own pages show this document too.
            if (Edr_Doc *parent = Edr_Doc_holdParent(keys->doc))
                if (Dispman_queueThumbnail(dm->ctx, kind, parent, 0, 0) != 0)
                    Edr_Doc_releaseHold(parent);
        }
    }
    if (kind == DISPMAN_THUMB_NOW)
        Pal_Sem_post(&dm->thumbSem);
    else
        Dispman_wakeThumbnails(dm);
}

namespace {

// Fits w x h into the box keeping the shape (at least a pixel each way).
void fitInto(int32_t w, int32_t h, int32_t maxWidth, int32_t maxHeight, int32_t *outW, int32_t *outH)
{
    int64_t fw = maxWidth, fh = (int64_t)h * maxWidth / w;
    if (fh > maxHeight) {
        fh = maxHeight;
        fw = (int64_t)w * maxHeight / h;
    }
    *outW = (int32_t)(fw > 0 ? fw : 1);
    *outH = (int32_t)(fh > 0 ? fh : 1);
}

uint16_t averageOf(const Bitmap *b, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
{
    uint32_t r = 0, g = 0, bl = 0, n = 0;
    for (int32_t y = y0; y < y1; y++) {
        const uint16_t *row = (const uint16_t *)(b->pixels + (size_t)y * b->stride);
        for (int32_t x = x0; x < x1; x++) {
            r += row[x] >> 11;
            g += (row[x] >> 5) & 0x3f;
            bl += row[x] & 0x1f;
            n++;
        }
    }
    return (uint16_t)(((r + n / 2) / n) << 11 | ((g + n / 2) / n) << 5 | (bl + n / 2) / n);
}

} // namespace

int Dispman_pageThumbnail(Engine_Context *ctx, Edr_Doc *doc, intptr_t view1, intptr_t view2, int32_t maxWidth,
                          int32_t maxHeight, uint16_t **pixels, int32_t *width, int32_t *height)
{
    *pixels = nullptr;
    *width = *height = 0;
    Dispman *dm = Dispman_get(ctx);
    if (!dm || !doc || maxWidth <= 0 || maxHeight <= 0)
        return EDR_NULL_ARGUMENT;
    Bitmap *b = nullptr;
    int rc = Edr_View_copyThumbnail(doc, (void *)view1, view2, &b);
    if (rc == EDR_MISSING_OBJECT && dm->thumbnailsEnabled) {
        // Not drawn yet: the thumbnail thread draws it once the page is laid out, and its ready
        // event tells the caller to ask again. A request already waiting is not doubled.
        const Dispman_ViewKeys keys = {doc, view1, view2};
        Dispman_addThumbnailRequest(dm, &keys, DISPMAN_THUMB_PAGE);
    }
    if (rc)
        return rc;
    if (b->width <= 0 || b->height <= 0 || (b->format != 2 && b->format != 4)) {
        Bitmap_destroy(b);
        return EDR_MISSING_OBJECT;
    }
    int32_t w, h;
    fitInto(b->width, b->height, maxWidth, maxHeight, &w, &h);
    uint16_t *out = (uint16_t *)Pal_Mem_malloc((size_t)w * (size_t)h * sizeof(uint16_t));
    if (!out) {
        Bitmap_destroy(b);
        return EDR_NO_MEMORY;
    }
    // Each pixel the average of the thumbnail's pixels under it (the nearest one when enlarged).
    for (int32_t y = 0; y < h; y++) {
        int32_t y0 = (int32_t)((int64_t)y * b->height / h), y1 = (int32_t)((int64_t)(y + 1) * b->height / h);
        y1 = y1 > y0 ? y1 : y0 + 1;
        for (int32_t x = 0; x < w; x++) {
            int32_t x0 = (int32_t)((int64_t)x * b->width / w), x1 = (int32_t)((int64_t)(x + 1) * b->width / w);
            x1 = x1 > x0 ? x1 : x0 + 1;
            out[(size_t)y * w + x] = averageOf(b, x0, x1, y0, y1);
        }
    }
    Bitmap_destroy(b);
    *pixels = out;
    *width = w;
    *height = h;
    return EDR_OK;
}
