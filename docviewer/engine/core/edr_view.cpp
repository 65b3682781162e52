// Views of a document: lookups take the tree lock, then the view lock, and hold the manager's
// wake timer while the entry is out, so that no layout pass starts under a drawing view.
#include "edr_view.h"
#include "dispman_hooks.h"
#include "doc_hooks.h"
#include "edr_internal.h"
#include "engine.h"
#include "pal_mem.h"

namespace {

// Bit 0 of mode asks for the tree lock to write and bit 1 for the view lock to write; a clear bit
// reads. Mode 2, which Edr_View_setThumbnail uses, so means tree read, view write. Keeping one
// order for both locks stops two threads from each waiting for the other's.
void lockMode(Edr_Doc *doc, int mode)
{
    if (mode & 1)
        Edr_writeLockUninterruptible(doc);
    else
        Edr_readLock(doc);
    if (mode & 2)
        Edr_RwLock_write(&doc->viewState->lock, 0);
    else
        Edr_Doc_viewReadLock(doc);
}

// Releases in reverse. Nothing records how the locks were taken, so mode must be the one given to
// lockMode.
void unlockMode(Edr_Doc *doc, int mode)
{
    if (mode & 2)
        Edr_Doc_viewWriteUnlock(doc);
    else
        Edr_Doc_viewReadUnlock(doc);
    if (mode & 1)
        Edr_writeUnlock(doc);
    else
        Edr_readUnlock(doc);
}

// A thumbnail cut or extended to the view's thumbnail size, its top-left corner kept and new
// parts white (by the renderer, which made it). The picture stays as it is when that fails or the
// view has no thumbnail size.
int fitThumbnail(Engine_Context *ctx, const Edr_ViewObject *object, Bitmap **thumbnail)
{
    Rect size;
    if (!Edr_View_getThumbRect(ctx, object, &size))
        return EDR_OK;
    return ctx->drawing.fitPicture(ctx, thumbnail, size.x1, size.y1) ? EDR_NO_MEMORY : EDR_OK;
}

// List order is owner address, then id: (0x1000, 7) comes before (0x2000, 1). Edr_Doc_setView
// inserts by it and Edr_View_countBefore relies on it. The casts give unrelated pointers a defined
// order.
bool before(const Edr_ViewEntry *e, void *owner, intptr_t id)
{
    return (uintptr_t)e->owner < (uintptr_t)owner || (e->owner == owner && e->id < id);
}

Edr_ViewEntry *findEntry(Edr_Doc *doc, void *owner, intptr_t id)
{
    for (Edr_ViewEntry *e = doc->viewState->views; e; e = e->next)
        if (e->owner == owner && e->id == id)
            return e;
    return nullptr;
}

} // namespace

// On success the caller holds both locks and the timer, and must give them back through
// Edr_View_release with the same mode. On EDR_NO_VIEW nothing is held and *out is null.
int Edr_View_find(Edr_ViewEntry **out, Edr_Doc *doc, void *owner, intptr_t id, int mode)
{
    *out = nullptr;
    lockMode(doc, mode);
    Edr_ViewEntry *e = findEntry(doc, owner, id);
    if (!e) {
        unlockMode(doc, mode);
        return EDR_NO_VIEW;
    }
    Edr_Doc_holdTimer(doc);
    *out = e;
    return EDR_OK;
}

int Edr_View_findByIndex(Edr_ViewEntry **out, Edr_Doc *doc, int index, int mode)
{
    *out = nullptr;
    lockMode(doc, mode);
    Edr_ViewEntry *e = doc->viewState->views;
    for (int i = 0; e && i < index; i++)
        e = e->next;
    // A negative index skips the loop and leaves e at the first view, so it has to be refused here
    // by itself.
    if (!e || index < 0) {
        unlockMode(doc, mode);
        return EDR_NO_VIEW;
    }
    Edr_Doc_holdTimer(doc);
    *out = e;
    return EDR_OK;
}

void Edr_View_release(Edr_ViewEntry *entry, Edr_Doc *doc, int mode)
{
    if (!entry)
        return;
    Edr_Doc_releaseTimer(doc);
    unlockMode(doc, mode);
}

Edr_ViewObject *Edr_View_getObject(Edr_ViewEntry *entry) { return entry ? entry->object : nullptr; }
// Takes no lock, so hold the view lock while walking with this and Edr_View_next.
Edr_ViewEntry *Edr_View_first(Edr_Doc *doc) { return doc->viewState->views; }
Edr_ViewEntry *Edr_View_next(Edr_ViewEntry *entry) { return entry ? entry->next : nullptr; }

int Edr_View_getIndex(int *out, Edr_Doc *doc, void *owner, intptr_t id)
{
    Edr_Doc_viewReadLock(doc);
    int i = 0, rc = EDR_NO_VIEW;
    for (Edr_ViewEntry *e = doc->viewState->views; e; e = e->next, i++) {
        if (e->owner == owner && e->id == id) {
            *out = i;
            rc = EDR_OK;
            break;
        }
    }
    Edr_Doc_viewReadUnlock(doc);
    return rc;
}

int Edr_View_getKeysByIndex(void **owner, intptr_t *id, Edr_Doc *doc, int index)
{
    Edr_ViewEntry *e = nullptr;
    int rc = Edr_View_findByIndex(&e, doc, index, 0);
    if (rc)
        return rc;
    *owner = e->owner;
    *id = e->id;
    Edr_View_release(e, doc, 0);
    return EDR_OK;
}

int Edr_View_count(Edr_Doc *doc, int *out)
{
    Edr_Doc_viewReadLock(doc);
    int n = 0;
    for (Edr_ViewEntry *e = doc->viewState->views; e; e = e->next)
        n++;
    Edr_Doc_viewReadUnlock(doc);
    *out = n;
    return EDR_OK;
}

// The list is sorted by owner, so the walk can stop at the first one not below. With views of
// owners A, A, B in the list, the answer for B is 2, which is also the index of B's first view.
int Edr_View_countBefore(Edr_Doc *doc, void *owner)
{
    Edr_Doc_viewReadLock(doc);
    int n = 0;
    for (Edr_ViewEntry *e = doc->viewState->views; e && (uintptr_t)e->owner < (uintptr_t)owner; e = e->next)
        n++;
    Edr_Doc_viewReadUnlock(doc);
    return n;
}

int Edr_Doc_hasViews(Edr_Doc *doc)
{
    int n = 0;
    Edr_View_count(doc, &n);
    return n > 0;
}

int Edr_View_getRect(Edr_Doc *doc, void *owner, intptr_t id, Rect *out)
{
    Edr_ViewEntry *e = nullptr;
    int rc = Edr_View_find(&e, doc, owner, id, 0);
    if (rc)
        return rc;
    *out = e->object ? e->object->rect : Rect{0, 0, 0, 0};
    Edr_View_release(e, doc, 0);
    return EDR_OK;
}

// Coordinates are 16.16 and are subtracted as doubles, so a wide span cannot overflow: 0 to 98304
// gives 1.5. A missing view leaves both sizes 0.
int Edr_View_getSize(Edr_Doc *doc, void *owner, intptr_t id, double *width, double *height)
{
    Rect r;
    *width = *height = 0;
    int rc = Edr_View_getRect(doc, owner, id, &r);
    if (rc)
        return rc;
    *width = ((double)r.x1 - r.x0) / 65536.0;
    *height = ((double)r.y1 - r.y0) / 65536.0;
    return EDR_OK;
}

intptr_t Edr_View_getValue(Edr_Doc *doc, void *owner, intptr_t id)
{
    Edr_ViewEntry *e = nullptr;
    if (Edr_View_find(&e, doc, owner, id, 0))
        return 0;
    intptr_t v = e->value;
    Edr_View_release(e, doc, 0);
    return v;
}

int Edr_View_getState(Edr_Doc *doc, void *owner, intptr_t id, void *out, intptr_t extra)
{
    if (!doc)
        return EDR_NULL_ARGUMENT;
    Edr_ViewEntry *e = nullptr;
    int rc = Edr_View_find(&e, doc, owner, id, 0);
    if (rc)
        return rc;
    Edr_ViewStateRecord *record = e->object ? e->object->stateRecord : nullptr;
    rc = record && record->getData ? record->getData(record, out, extra) : EDR_MISSING_OBJECT;
    Edr_View_release(e, doc, 0);
    return rc;
}

int View_refreshThumbnail(Edr_Doc *doc, intptr_t view1, intptr_t view2, int force)
{
    if (!doc)
        return EDR_NULL_ARGUMENT;
    Edr_ViewEntry *e = nullptr;
    int rc = Edr_View_find(&e, doc, (void *)view1, view2, 0);
    if (rc)
        return rc;
    Rect r;
    const bool wanted = force || Edr_View_getThumbRect(doc->engine, e->object, &r);
    Edr_View_release(e, doc, 0);
    // The hook queues work for the thumbnail thread, which takes the view again itself.
    if (wanted) {
        const Dispman_ViewKeys keys = {doc, view1, view2};
        Edr_Doc_viewReplaced(doc, &keys, 0);
    }
    return EDR_OK;
}

// The thumbnail goes first, while object->doc can still be read, and is nulled so that the
// object's own destroy routine does not meet it again. That routine, when set, has to free the
// object too.
void Edr_View_destroyChain(Edr_ViewObject *object)
{
    if (!object)
        return;
    // A thumbnail came through Edr_View_setThumbnail, so its document's engine has the renderer.
    if (object->thumbnail && object->doc)
        object->doc->engine->drawing.destroyPicture(object->thumbnail);
    object->thumbnail = nullptr;
    if (object->destroy)
        object->destroy(object);
    else
        Pal_Mem_free(object);
}

// Takes over the bitmap on success, and fitting may have replaced it, so the caller must not use
// its pointer again; on an error the bitmap stays the caller's. Null clears the thumbnail.
int Edr_View_setThumbnail(Edr_Doc *doc, void *owner, intptr_t id, Bitmap *thumbnail)
{
    if (!doc || (thumbnail && !doc->engine->drawing.destroyPicture))
        return EDR_NULL_ARGUMENT;
    Edr_ViewEntry *e = nullptr;
    int rc = Edr_View_find(&e, doc, owner, id, 2);
    if (rc)
        return rc;
    if (thumbnail)
        rc = fitThumbnail(doc->engine, e->object, &thumbnail);
    Bitmap *old = nullptr;
    if (!rc) {
        old = e->object->thumbnail;
        e->object->thumbnail = thumbnail;
    }
    Edr_View_release(e, doc, 2);
    if (old)
        doc->engine->drawing.destroyPicture(old);
    return rc;
}

int Edr_View_copyThumbnail(Edr_Doc *doc, void *owner, intptr_t id, Bitmap **out)
{
    *out = nullptr;
    if (!doc)
        return EDR_NULL_ARGUMENT;
    Edr_ViewEntry *e = nullptr;
    int rc = Edr_View_find(&e, doc, owner, id, 0);
    if (rc)
        return rc;
    const Bitmap *b = e->object->thumbnail;
    rc = !b ? EDR_MISSING_OBJECT : doc->engine->drawing.copyPicture(b, out) ? EDR_NO_MEMORY : EDR_OK;
    Edr_View_release(e, doc, 0);
    return rc;
}

// An object adds or replaces the view with this owner and id, and null removes it. A stored object
// belongs to the document from then on; when the call is refused or fails it stays the caller's.
// The list changes under the view write lock alone, and the old object is dealt with after that
// lock is released.
int Edr_Doc_setView(Edr_Doc *doc, void *owner, intptr_t id, int mode, Edr_ViewObject *object, intptr_t value,
                    int keepOlder, int keepCache, int *refused)
{
    if (refused)
        *refused = 0;
    int rc = Edr_Doc_viewWriteLock(doc);
    if (rc)
        return rc;
    Edr_ViewObject *old = nullptr;
    bool inserted = false, removed = false;
    Edr_ViewEntry **link = &doc->viewState->views;
    while (*link && before(*link, owner, id))
        link = &(*link)->next;
    Edr_ViewEntry *e = *link && (*link)->owner == owner && (*link)->id == id ? *link : nullptr;
    if (object) {
        if (e) {
            // Cleared before the keepOlder test, so even a refused object saves the view from
            // Edr_Doc_removeMarkedViews.
            e->removal = 0;
            int32_t top = object->rect.y0;
            // Refuses a new object that starts further down than the old one: old top 0 and new
            // top 65536 is refused, while with equal tops the old one is replaced. INT32_MIN is
            // refused as well, though it is the smallest number.
            if (keepOlder && e->object && (top == INT32_MIN || top > e->object->rect.y0)) {
                Edr_Doc_viewWriteUnlock(doc);
                if (refused)
                    *refused = 1;
                return EDR_OK;
            }
            old = e->object;
            e->object = object;
            e->value = value;
            // The page's thumbnail stays on screen (fitted to the new page's size) until the
            // thumbnail thread draws the new layout; with keepCache it goes with the old object.
            Rect size;
            if (old && old->thumbnail && !object->thumbnail && !keepCache &&
                Edr_View_getThumbRect(doc->engine, object, &size) &&
                fitThumbnail(doc->engine, object, &old->thumbnail) == EDR_OK) {
                object->thumbnail = old->thumbnail;
                old->thumbnail = nullptr;
            }
        } else {
            Edr_ViewEntry *n = (Edr_ViewEntry *)Pal_Mem_calloc(1, sizeof *n);
            if (!n) {
                Edr_Doc_viewWriteUnlock(doc);
                return EDR_NO_MEMORY;
            }
            n->object = object;
            n->id = id;
            n->owner = owner;
            n->value = value;
            n->next = *link;
            *link = n;
            inserted = true;
        }
    } else if (e) {
        *link = e->next;
        old = e->object;
        Pal_Mem_free(e);
        removed = true;
    }
    Edr_Doc_viewWriteUnlock(doc);
    // old is out of the list, so it can be read here without the lock. Both hooks take from it and
    // must run before Edr_View_destroyChain. mode is not a lock mode here.
    if (old && object) {
        const Edr_LayoutHooks &hooks = doc->engine->layout;
        Rect thumb;
        if (!keepCache && hooks.handOverBitmap && Edr_View_getThumbRect(doc->engine, object, &thumb))
            hooks.handOverBitmap(old, object, &thumb);
        if (mode == 3 && hooks.takeOverState)
            hooks.takeOverState(old, object);
    }
    if (removed)
        Edr_postDocNote(doc->engine, EDR_NOTE_VIEWS_REMOVED, doc, 0);
    if (old) {
        Doc_notifyHostUpdated(doc);
        Edr_View_destroyChain(old);
    }
    if (inserted)
        Edr_postDocNote(doc->engine, EDR_NOTE_VIEW_ADDED, doc, 0);
    return EDR_OK;
}

// First step of a sweep: mark an owner's views, set again the ones that stay, then call
// Edr_Doc_removeMarkedViews. With ids 1, 2 and 3 marked and 1 and 2 set again, 3 is removed.
int Edr_Doc_markViewsForRemoval(Edr_Doc *doc, void *owner)
{
    int rc = Edr_Doc_viewWriteLock(doc);
    if (rc)
        return rc;
    for (Edr_ViewEntry *e = doc->viewState->views; e; e = e->next)
        if (e->owner == owner)
            e->removal = 1;
    Edr_Doc_viewWriteUnlock(doc);
    return EDR_OK;
}

int Edr_Doc_removeMarkedViews(Edr_Doc *doc)
{
    int rc = Edr_Doc_viewWriteLock(doc);
    if (rc)
        return rc;
    // Taken entries are chained through their own next, so this needs no memory, and they are
    // destroyed after the lock is released.
    Edr_ViewEntry *gone = nullptr;
    for (Edr_ViewEntry **link = &doc->viewState->views; *link;) {
        Edr_ViewEntry *e = *link;
        if (e->removal) {
            *link = e->next;
            e->next = gone;
            gone = e;
        } else {
            link = &e->next;
        }
    }
    Edr_Doc_viewWriteUnlock(doc);
    if (gone)
        Edr_postDocNote(doc->engine, EDR_NOTE_VIEWS_REMOVED, doc, 0);
    while (gone) {
        Edr_ViewEntry *next = gone->next;
        Edr_View_destroyChain(gone->object);
        Pal_Mem_free(gone);
        gone = next;
    }
    return EDR_OK;
}

// Takes no lock and posts no note, so no other thread may be using the views.
void Edr_Doc_freeViews(Edr_Doc *doc)
{
    Edr_ViewEntry *e = doc->viewState ? doc->viewState->views : nullptr;
    if (doc->viewState)
        doc->viewState->views = nullptr;
    while (e) {
        Edr_ViewEntry *next = e->next;
        Edr_View_destroyChain(e->object);
        Pal_Mem_free(e);
        e = next;
    }
}

int Edr_View_hasStateRecord(const Edr_ViewObject *object) { return object && object->stateRecord; }

Rect Edr_View_getClipRect(const Edr_ViewObject *object)
{
    if (Edr_View_hasStateRecord(object))
        return *Rect_infinite();
    return object ? object->rect : Rect{0, 0, 0, 0};
}

// Scales both sides alike, first up to the minimum short side, then down to the maximum long side,
// so the maximum wins. 100 x 400 with limits 200 and 600 becomes 200 x 800, then 150 x 600. A
// limit of 0 or less is off, and an empty rectangle is left alone.
void Edr_Rect_fitSize(Rect *r, int32_t minimum, int32_t maximum)
{
    int64_t w = (int64_t)r->x1 - r->x0, h = (int64_t)r->y1 - r->y0;
    if (w <= 0 || h <= 0)
        return;
    int64_t shortSide = w < h ? w : h, longSide = w < h ? h : w;
    if (minimum > 0 && shortSide < minimum) {
        w = w * minimum / shortSide;
        h = h * minimum / shortSide;
    }
    longSide = w < h ? h : w;
    if (maximum > 0 && longSide > maximum) {
        w = w * maximum / longSide;
        h = h * maximum / longSide;
    }
    r->x1 = (int32_t)(r->x0 + w);
    r->y1 = (int32_t)(r->y0 + h);
}

int Edr_View_getThumbRect(Engine_Context *ctx, const Edr_ViewObject *object, Rect *out)
{
    if (!object)
        return 0;
    // One eighth of the view in whole units: a width of 800.0 is 52428800, which gives 100. A side
    // under 8.0 becomes 0, and then the result is 0 although *out is written.
    Rect r = {0, 0, (int32_t)(((int64_t)object->rect.x1 - object->rect.x0) / 8 / 65536),
              (int32_t)(((int64_t)object->rect.y1 - object->rect.y0) / 8 / 65536)};
    if (ctx && ctx->thumbSizes)
        Edr_Rect_fitSize(&r, ctx->thumbSizes[0], ctx->thumbSizes[1]);
    *out = r;
    return r.x1 > r.x0 && r.y1 > r.y0;
}

// Returns EDR_OK even for a missing view, whose width and height are then 0.
int Engine_getViewExtent(Edr_Doc *doc, void *key1, intptr_t key2, double *width, double *height)
{
    Edr_View_getSize(doc, key1, key2, width, height);
    return EDR_OK;
}

// Answers 1 or 0, not a result code: 1 when the node has a child document. Index 0 can mean the
// first view or that none was found.
int Engine_getFrameViewIndex(Edr_Doc *doc, Edr_Node *node, Edr_Doc **sub, int *index)
{
    Edr_Doc *child = nullptr;
    void *k1 = nullptr;
    intptr_t k2 = 0;
    if (!Engine_getFrameData(doc, node, &child, &k1, &k2) || !child)
        return 0;
    *sub = child;
    *index = 0;
    if (Edr_View_getIndex(index, child, k1, k2))
        *index = 0;
    return 1;
}
