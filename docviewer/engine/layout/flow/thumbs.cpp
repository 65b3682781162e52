// The thumbnail window and the thumbnail size settings.
#include "thumbs.h"

#include "config.h"
#include "edr_doc.h"
#include "edr_view.h"
#include "pal_mem.h"

namespace {

// Config_addWatcher gets this callback for the minimum size. It reads the setting again and stores
// it in entry 0 of the shared array, as watchMax does for entry 1.
int watchMin(Engine_Context *ctx, void *)
{
    // The array is null before Thumbs_initSettings and after Thumbs_freeSettings, and the callback
    // then does nothing.
    if (ctx->thumbSizes)
        ctx->thumbSizes[0] = Config_getInt(ctx, ctx->pal.config, nullptr, u"Drovan_thumbMinSize", 32);
    return 0;
}

int watchMax(Engine_Context *ctx, void *)
{
    if (ctx->thumbSizes)
        ctx->thumbSizes[1] = Config_getInt(ctx, ctx->pal.config, nullptr, u"DispmanthumbMaxSize", 0);
    return 0;
}

// Both ends are inclusive. A first of -1 means no window, so no index counts as inside and every
// view of the new range is asked for.
bool inside(int32_t i, int32_t first, int32_t last) { return first >= 0 && i >= first && i <= last; }

} // namespace

void Thumbs_initWindow(ThumbWindow *w, Engine_Context *ctx, ThumbRoutine routine, void *data)
{
    w->limit = ctx ? Config_getInt(ctx, ctx->pal.config, u"Core", u"Drovan_thumbnailsMax", 0) : 0;
    if (w->limit < 0)
        w->limit = 0;
    w->first = w->last = -1;
    w->routine = routine;
    w->data = data;
}

// Turns the index into the view's two keys, because the host's routine knows views by keys and not
// by position. An index without keys gives THUMB_NO_VIEW, and the routine is not called.
int Thumbs_request(ThumbWindow *w, Edr_Doc *doc, int32_t index, int mode)
{
    ThumbRequest r{};
    r.doc = doc;
    if (Edr_View_getKeysByIndex(&r.owner, &r.id, doc, index))
        return THUMB_NO_VIEW;
    return w->routine ? w->routine(w->data, &r, mode) : 0;
}

int Thumbs_setVisibleRange(ThumbWindow *w, Edr_Doc *doc, int32_t centre)
{
    if (!doc)
        return 1536;
    int n = 0;
    // The lock covers the count alone and is released before the host's routine runs further down.
    Edr_readLock(doc);
    Edr_View_count(doc, &n);
    Edr_readUnlock(doc);
    int32_t first, last;
    // A document that makes pages on demand gets a window of one view, whatever the limit.
    if (Edr_Doc_isPageOnDemand(doc)) {
        first = last = centre;
    } else if (w->limit > 0) {
        // With limit 5 and centre 7 the window is 5 to 9. If the document has 8 views, it slides
        // back to 3 to 7 and keeps its full size.
        first = centre - (int32_t)((uint32_t)w->limit / 2);
        if (first < 0)
            first = 0;
        last = first + w->limit - 1;
        if (last >= n) {
            last = n - 1;
            first = last - w->limit + 1;
            if (first < 0)
                first = 0;
        }
    } else {
        return 0;
    }
    const int32_t oldFirst = w->first, oldLast = w->last;
    w->first = first;
    w->last = last;
    // Views in both windows are left alone. Moving from 3..7 to 5..9 drops 3 and 4 here, then asks
    // for 8 and 9 below. The first error ends the whole move.
    for (int32_t i = oldFirst; oldFirst >= 0 && i <= oldLast; i++)
        if (!inside(i, first, last)) {
            int rc = Thumbs_request(w, doc, i, THUMB_DROP);
            if (rc)
                return rc;
        }
    for (int32_t i = first; i <= last; i++)
        if (!inside(i, oldFirst, oldLast)) {
            int rc = Thumbs_request(w, doc, i, THUMB_MAKE);
            if (rc)
                return rc;
        }
    return 0;
}

int Thumbs_notifyView(ThumbWindow *w, Edr_Doc *doc, void *owner, intptr_t id, int force)
{
    int index = -1;
    int rc = Edr_View_getIndex(&index, doc, owner, id);
    if (rc)
        return rc;
    // A forced notice, or a context without a limit, skips the window test and goes straight to
    // the routine.
    if (w->limit > 0 && !force && !inside(index, w->first, w->last)) {
        Edr_Doc *outer = Edr_Doc_getOutermost(doc);
        Edr_Doc *parent = outer ? Edr_Doc_getParent(outer) : nullptr;
        bool shown = parent && Edr_Doc_isRoot(parent);
        Edr_Doc_release(parent);
        Edr_Doc_release(outer);
        if (shown)
            return 0; /* outside the window of a shown document: nothing to make */
    }
    ThumbRequest r{};
    r.doc = doc;
    r.owner = owner;
    r.id = id;
    return w->routine ? w->routine(w->data, &r, force ? THUMB_UPDATE : THUMB_MAKE) : 0;
}

int Thumbs_initSettings(Engine_Context *ctx)
{
    if (!ctx->thumbSizes) {
        ctx->thumbSizes = static_cast<int32_t *>(Pal_Mem_calloc(2, sizeof(int32_t)));
        if (!ctx->thumbSizes)
            return EDR_NO_MEMORY;
    }
    int rc = Config_addWatcher(ctx, nullptr, u"Drovan_thumbMinSize", watchMin, nullptr, 1);
    if (!rc)
        rc = Config_addWatcher(ctx, nullptr, u"DispmanthumbMaxSize", watchMax, nullptr, 1);
    // If either watcher fails to register, both are removed and the array is freed, so a failed
    // call leaves nothing behind.
    if (rc)
        Thumbs_shutdownSettings(ctx);
    return rc;
}

void Thumbs_unwatchSettings(Engine_Context *ctx)
{
    Config_removeWatcher(ctx, nullptr, u"Drovan_thumbMinSize", watchMin, nullptr);
    Config_removeWatcher(ctx, nullptr, u"DispmanthumbMaxSize", watchMax, nullptr);
}

void Thumbs_freeSettings(Engine_Context *ctx)
{
    Pal_Mem_free(ctx->thumbSizes);
    ctx->thumbSizes = nullptr;
}

void Thumbs_shutdownSettings(Engine_Context *ctx)
{
    Thumbs_unwatchSettings(ctx);
    Thumbs_freeSettings(ctx);
}
