// The display manager's record, settings, threads and listeners, the document hooks it offers the
// document core and layout, and the request operations the application calls.
#include "drawing.h"
#include "dispman_internal.h"
#include "edr_view.h"
#include "config.h"
#include "edr_events.h"
#include "edr_node.h"
#include "event.h"
#include "pal_mem.h"

#include <cstring>
#include <new>

namespace {

// One bit for each part of the record that Dispman_init managed to make. A bit is set only after
// its step succeeded, so destroyRecord can take down a half-built record without touching a lock,
// queue or handler that never came to be.
enum {
    MADE_STATE = 1 << 0,
    MADE_NAV = 1 << 1,
    MADE_LIST = 1 << 2,
    MADE_THUMB_LIST = 1 << 3,
    MADE_UPDATER_SEM = 1 << 4,
    MADE_THUMB_SEM = 1 << 5,
    // Guards sizeWaitMutex, which is a mutex despite the bit's name.
    MADE_SIZE_SEM = 1 << 6,
    MADE_QUEUE = 1 << 7,
    MADE_DOC_HANDLER = 1 << 8,
    MADE_NAV_HANDLER = 1 << 9,
    MADE_RUNNING = 1 << 10,
    MADE_OPS = 1 << 11,
    MADE_HOOKS = 1 << 12
};

// A null section means the settings' default section; the thumbnail switch is the one setting here
// read from a named section.
int readSetting(Engine_Context *ctx, const char *key, int defaultValue, const char16_t *section = nullptr)
{
    return Config_getIntA(ctx, ctx->pal.config, section, key, defaultValue);
}

// Runs before the buffers are allocated, because pageBufferSize and thumbBufferSize decide how
// large they are. It only reads: a missing key yields the default given here.
void readSettings(Dispman *dm)
{
    Engine_Context *ctx = dm->ctx;
    dm->pageBufferSize = (uint32_t)readSetting(ctx, "DispmanPageBufferSize", 153600);
    dm->thumbBufferSize = (uint32_t)readSetting(ctx, "DispmanThumbBufferSize", 0x3000);
    dm->borderWidth = (uint32_t)readSetting(ctx, "DispmanPageBorderWidth", 32);
    // Keys and defaults are paired by index and the index is also the slot in dm->quality, so a
    // new entry or a changed order must be made in both tables. For example, index 4 reads
    // RendererQualityUi with default 5 into quality[4].
    static const char *const qualityKeys[6] = {"RendererQualityBox", "RendererQualityImage", "RendererQualityPath",
                                               "RendererQualityText", "RendererQualityUi", "RendererQualityWa"};
    static const int qualityDefaults[6] = {15, 15, 15, 15, 5, 10};
    for (int i = 0; i < 6; i++)
        dm->quality[i] = readSetting(ctx, qualityKeys[i], qualityDefaults[i]);
    // Paired by index in the same way: index 4 is RendererCostImageUncached, default 65536, stored
    // in cost[4].
    static const char *const costKeys[8] = {"RendererCostLimit", "RendererCostPath", "RendererCostPathStroked",
                                            "RendererCostImage", "RendererCostImageUncached", "RendererCostGlyph",
                                            "RendererCostGlyphUncached", "RendererCostUi"};
    static const int costDefaults[8] = {8192, 377, 993, 237, 65536, 2, 379, 1000};
    for (int i = 0; i < 8; i++)
        dm->cost[i] = readSetting(ctx, costKeys[i], costDefaults[i]);
    dm->redrawMode = readSetting(ctx, "RendererRedrawMode", 0x10001);
}

// The updater thread. Each wake drains the queued requests first and then, if one is pending, runs
// a high-quality pass that newer requests may interrupt. dm->state tells Dispman_wake which phase
// the thread is in, so it changes only under stateMutex.
void updaterBody(void *arg)
{
    Dispman *dm = (Dispman *)arg;
    for (;;) {
        int rc = Pal_Sem_waitOrStop(&dm->updaterSem);
        if (rc == EDR_STOPPED)
            return;
        // Goes round again only after a high-quality pass that a new request cut short; the other
        // outcomes return to the wait above, which also notices a stop.
        for (;;) {
            // Zero means no request was waiting. The wake may still have a purpose, such as a
            // high-quality pass left pending, so the loop does not end here.
            int had = Dispman_Queue_swap(dm);
            int processed = 0;
            if (had) {
                Pal_Mutex_lock(&dm->stateMutex);
                dm->state = DISPMAN_STATE_REQUESTS;
                Pal_Mutex_unlock(&dm->stateMutex);
                processed = Dispman_processBatch(dm);
            }
            // hqPending is read and the next state chosen under one lock, so Dispman_wake sees
            // either idle or a pass it may interrupt. Example: no requests and a pass pending
            // gives HQ; a batch that ended with EDR_STOPPED gives IDLE even with a pass pending,
            // and the loop is left below.
            Pal_Mutex_lock(&dm->stateMutex);
            int pending = dm->hqPending;
            if (!(pending && (!had || processed != EDR_STOPPED)))
                dm->state = DISPMAN_STATE_IDLE;
            else
                dm->state = DISPMAN_STATE_HQ;
            Pal_Mutex_unlock(&dm->stateMutex);
            if (!pending || (had && processed == EDR_STOPPED))
                break;
            Dispman_hqPass(dm);
            // Reading the old state and going idle must be one step. Dispman_wake asks for a stop
            // only while it sees HQ under this same mutex, so once IDLE is set no further
            // interruption can arrive for the finished pass.
            Pal_Mutex_lock(&dm->stateMutex);
            int old = dm->state;
            dm->state = DISPMAN_STATE_IDLE;
            Pal_Mutex_unlock(&dm->stateMutex);
            // An interrupted pass and a shutdown both reach the thread as a stop request; running
            // tells them apart. At 0 the request must stay set, so that the wait at the top
            // returns EDR_STOPPED and the thread ends.
            Pal_Mutex_lock(&dm->runningMutex);
            int running = dm->running;
            Pal_Mutex_unlock(&dm->runningMutex);
            if (old != DISPMAN_STATE_HQ_INTERRUPTED || !running)
                break;
            Pal_Thread_clearStop(); /* the interruption was ours; the new requests come first */
        }
    }
}

// Turns the document core's notes into wake-ups for the threads and waiters of this record. It is
// registered with dm as its user pointer, so it must be removed before the record's locks and
// semaphores are destroyed.
void onDocNote(Engine_Context *, Event *e, void *user, int *)
{
    Dispman *dm = (Dispman *)user;
    const Edr_DocNote *n = (const Edr_DocNote *)e->payload;
    if (!n)
        return;
    switch (n->kind) {
    case EDR_NOTE_LOAD_STARTED:
        Pal_Mutex_lock(&dm->thumbMutex);
        // Both remembered documents are forgotten when a load starts; they are only changed under
        // thumbMutex.
        dm->idleDoc = dm->failedThumbDoc = nullptr;
        Pal_Mutex_unlock(&dm->thumbMutex);
        break;
    case EDR_NOTE_PASS_ENDED:
        Pal_Mutex_lock(&dm->sizeWaitMutex);
        // Every waiter for this document is posted, not just the first, as several may wait for
        // the same one. A note without a document wakes nobody.
        for (Dispman_SizeWait *w = dm->sizeWaits; w; w = w->next)
            if (n->doc && w->doc == n->doc)
                Pal_Sem_post(&w->sem);
        Pal_Mutex_unlock(&dm->sizeWaitMutex);
        break;
    case EDR_NOTE_IDLE:
    case EDR_NOTE_IDLE_AFTER_RESULT: {
        Pal_Mutex_lock(&dm->thumbMutex);
        dm->idleDoc = n->doc;
        Pal_Mutex_unlock(&dm->thumbMutex);
        Pal_Mutex_lock(&dm->navMutex);
        // The count stops at 0, since an idle note can come without a navigation before it. With
        // two navigations under way, the first idle note takes 2 to 1 and leaves the thumbnail
        // thread asleep; the second reaches 0 and wakes it.
        if (dm->navigations > 0)
            dm->navigations--;
        int idle = dm->navigations == 0;
        Pal_Mutex_unlock(&dm->navMutex);
        if (idle)
            Pal_Sem_post(&dm->thumbSem);
        // The updater is woken whatever the navigation count is; only thumbnails wait for the last
        // navigation.
        Pal_Sem_post(&dm->updaterSem);
        break;
    }
    default:
        break;
    }
}

// Counts a navigation as begun; the idle notes handled in onDocNote count it down again. Both
// sides use navMutex.
void onNavigation(Engine_Context *, Event *, void *user, int *)
{
    Dispman *dm = (Dispman *)user;
    Pal_Mutex_lock(&dm->navMutex);
    dm->navigations++;
    Pal_Mutex_unlock(&dm->navMutex);
}

// Whether requests can be queued at all: false for a missing record and for one whose queue has no
// incoming array. The hooks use it to do nothing quietly, while Dispman_queueRequest turns it into
// an error.
bool haveArrays(Dispman *dm) { return dm && dm->queue.incoming.items; }

// Asks the installed view operations for a view's rectangle. They are copied first, so opsMutex is
// not held during the callback; with no getBounds installed the answer is EDR_NO_VIEW.
int viewBounds(Dispman *dm, Edr_Doc *doc, intptr_t v1, intptr_t v2, Rect *out)
{
    Dispman_ViewOps ops;
    Dispman_getOps(dm, &ops);
    if (!ops.getBounds)
        return EDR_NO_VIEW;
    return ops.getBounds(ops.data, doc, v1, v2, out);
}

// Fills words 4 to 7 of a request from the change's optional descriptor, with zeros when there is
// none.
void copyDescriptor(Dispman_Request *r, const Dispman_ChangeDescriptor *extra)
{
    for (int i = 0; i < 4; i++)
        r->w[4 + i] = extra ? extra->word[i] : 0;
}

// Called by the document core when a view's content changed. The outcome goes back through the
// record's result field, since the hook itself returns nothing. An empty area is a success that
// queues nothing and refreshes no thumbnail.
void hookViewChanged(void *user, intptr_t record, intptr_t)
{
    Engine_Context *ctx = (Engine_Context *)user;
    Dispman *dm = Dispman_get(ctx);
    Dispman_ViewChange *c = (Dispman_ViewChange *)record;
    c->result = 0;
    if (!haveArrays(dm))
        return;
    Rect area = c->what.area;
    // Mode 1 takes the whole view and ignores the area given; mode 0 uses that area as it stands.
    // Other values are refused.
    if (c->mode == 1) {
        int rc = viewBounds(dm, c->what.doc, c->what.view1, c->what.view2, &area);
        if (rc) {
            c->result = rc;
            return;
        }
    } else if (c->mode != 0) {
        c->result = DISPMAN_BAD_WHOLE_FLAG;
        return;
    }
    if (!Rect_isEmpty(&area)) {
        Dispman_Request r = {};
        r.w[0] = DISPMAN_KIND_VIEW;
        r.w[1] = c->word1;
        r.w[2] = 1;
        r.w[3] = c->word3;
        copyDescriptor(&r, c->extra);
        r.w[8] = (intptr_t)c->what.doc;
        r.w[9] = c->what.view1;
        r.w[10] = c->what.view2;
        r.w[11] = area.x0;
        r.w[12] = area.y0;
        r.w[13] = area.x1;
        r.w[14] = area.y1;
        c->result = Dispman_Queue_append(&dm->queue, &r);
        if (c->result)
            return;
        // Runs only once the redraw is queued. A failure here replaces the result, but the queued
        // redraw stays and the updater is still woken for it below.
        if (dm->thumbnailsEnabled && c->thumbnail) {
            // The document core decides whether the view can have one; a view it does not know
            // makes the hook's result.
            c->result = View_refreshThumbnail(c->what.doc, c->what.view1, c->what.view2, 0);
        }
        Dispman_wake(dm, &r);
    }
}

// Called by the document core when a node, or an area of a view, changed. It works out one
// rectangle, queues it as a node request and reports through the record's result.
void hookNodeChanged(void *user, intptr_t record, intptr_t)
{
    Engine_Context *ctx = (Engine_Context *)user;
    Dispman *dm = Dispman_get(ctx);
    Dispman_NodeChange *c = (Dispman_NodeChange *)record;
    c->result = 0;
    if (!haveArrays(dm))
        return;
    Rect area = c->what.area;
    if (c->node) {
        Dispman_ViewOps ops;
        Dispman_getOps(dm, &ops);
        Rect box;
        // With no nodeBox operation installed the result is 1, and nothing is queued.
        int rc = ops.nodeBox ? ops.nodeBox(ops.data, c->what.doc, c->what.view1, c->what.view2, c->node, &box) : 1;
        if (rc) {
            c->result = rc;
            return;
        }
        // An empty area stands for the node's whole box. Otherwise the area is relative to the
        // box's top left corner and is moved there: x from 10 to 20 in a box starting at x0 = 100
        // becomes 110 to 120.
        if (Rect_isEmpty(&area)) {
            area = box;
        } else {
            area.x0 += box.x0;
            area.x1 += box.x0;
            area.y0 += box.y0;
            area.y1 += box.y0;
        }
    } else if (Rect_isEmpty(&area)) {
        // Without a node there is no box to fall back on, so an empty area means nothing to
        // redraw, and the result stays 0.
        return;
    }
    Dispman_Request r = {};
    r.w[0] = DISPMAN_KIND_NODE;
    r.w[1] = 13;
    r.w[2] = 1;
    r.w[3] = 1;
    copyDescriptor(&r, c->extra);
    r.w[8] = (intptr_t)c->what.doc;
    r.w[9] = (intptr_t)c->node;
    r.w[10] = c->what.view1;
    r.w[11] = c->what.view2;
    r.w[12] = area.x0;
    r.w[13] = area.y0;
    r.w[14] = area.x1;
    r.w[15] = area.y1;
    c->result = Dispman_Queue_append(&dm->queue, &r);
    if (!c->result)
        Dispman_wake(dm, &r);
}

void hookViewReplaced(void *user, intptr_t record, intptr_t kind)
{
    Dispman *dm = Dispman_get((Engine_Context *)user);
    if (!haveArrays(dm))
        return;
    Dispman_addThumbnailRequest(dm, (const Dispman_ViewKeys *)record, (int)kind);
}

// Undoes Dispman_init for whatever the made bits record. Both threads must have been joined
// already. The order matters: first the sources of new calls are cut off, then the lists and
// displays go, and the locks they rely on go last.
void destroyRecord(Dispman *dm)
{
    Engine_Context *ctx = dm->ctx;
    if (dm->made & MADE_HOOKS)
        Edr_Module_setHostCallbacks(ctx, nullptr, nullptr, nullptr, nullptr);
    // Removed before any mutex or semaphore is destroyed, because both handlers lock and post
    // them.
    if (dm->made & MADE_DOC_HANDLER)
        Engine_removeEventHandler(ctx, EVENT_TYPE_DOC, onDocNote, dm);
    if (dm->made & MADE_NAV_HANDLER)
        Engine_removeEventHandler(ctx, EVENT_TYPE_NAVIGATION, onNavigation, dm);
    while (dm->regionHooks) {
        Dispman_RegionHook *h = dm->regionHooks;
        dm->regionHooks = h->next;
        Pal_Mem_free(h);
    }
    if (dm->made & MADE_THUMB_LIST)
        Dispman_thumbClear(dm, 0);
    // The loop relies on Dispman_destroyDisplay taking the display off the list. The queue has to
    // exist still, as a display's destruction drops the requests queued for it.
    while (dm->displays) {
        Dispman_Display *d = dm->displays;
        Dispman_destroyDisplay(ctx, &d);
    }
    if (dm->made & MADE_QUEUE)
        Dispman_Queue_final(&dm->queue);
    if (dm->made & MADE_UPDATER_SEM)
        Pal_Sem_destroy(&dm->updaterSem);
    if (dm->made & MADE_THUMB_SEM)
        Pal_Sem_destroy(&dm->thumbSem);
    if (dm->made & MADE_SIZE_SEM)
        Pal_Mutex_destroy(&dm->sizeWaitMutex);
    if (dm->made & MADE_STATE)
        Pal_Mutex_destroy(&dm->stateMutex);
    if (dm->made & MADE_NAV)
        Pal_Mutex_destroy(&dm->navMutex);
    if (dm->made & MADE_LIST)
        Pal_Mutex_destroy(&dm->listMutex);
    if (dm->made & MADE_THUMB_LIST)
        Pal_Mutex_destroy(&dm->thumbMutex);
    if (dm->made & MADE_RUNNING)
        Pal_Mutex_destroy(&dm->runningMutex);
    if (dm->made & MADE_OPS)
        Pal_Mutex_destroy(&dm->opsMutex);
    Pal_Mem_free(dm->pageBuffer);
    Pal_Mem_free(dm->thumbBuffer);
    Pal_Mem_free(dm);
}

} // namespace

/* The display slot's earlier module is kept in a per-context side record because the slot copies
   only three routines; the record lives until the teardown. */
namespace {

// What the display slot held for one context before this module took it. The slot routines below
// call on to it, so installing the display manager adds to the earlier module instead of replacing
// it.
struct SlotChain {
    Engine_Context *ctx;
    Engine_Module before;
    SlotChain *next;
};
SlotChain *g_chains = nullptr;
// Initialised statically, so it can be used before any context has started.
pthread_mutex_t g_chainMutex = PTHREAD_MUTEX_INITIALIZER;

// Returns a copy, so the earlier module's routines are called without g_chainMutex held. A context
// with no entry gives a zeroed module, whose null routines the callers skip.
Engine_Module chainedFor(Engine_Context *ctx)
{
    Engine_Module m = {};
    pthread_mutex_lock(&g_chainMutex);
    for (SlotChain *c = g_chains; c; c = c->next)
        if (c->ctx == ctx)
            m = c->before;
    pthread_mutex_unlock(&g_chainMutex);
    return m;
}

// The earlier module starts first, and if it fails the display manager is not started and its code
// is returned.
int slotStart(Engine_Context *ctx, const void *arg)
{
    Engine_Module before = chainedFor(ctx);
    int rc = before.start ? before.start(ctx, arg) : 0;
    if (!rc)
        rc = Dispman_init(ctx);
    return rc;
}

// The reverse of the start: both display threads are joined before the earlier module shuts down,
// so neither can still be drawing by then.
void slotShutdown(Engine_Context *ctx)
{
    Dispman_requestStop(ctx);
    Dispman_join(ctx);
    Engine_Module before = chainedFor(ctx);
    if (before.shutdown)
        before.shutdown(ctx);
}

// Frees the record, lets the earlier module tear down, and only then drops the chain entry, which
// is what leads to that module.
void slotTeardown(Engine_Context *ctx)
{
    Dispman_destroy(ctx);
    Engine_Module before = chainedFor(ctx);
    if (before.teardown)
        before.teardown(ctx);
    pthread_mutex_lock(&g_chainMutex);
    // Walks the links rather than the entries, so unlinking the first entry needs no special case.
    for (SlotChain **p = &g_chains; *p; p = &(*p)->next) {
        if ((*p)->ctx == ctx) {
            SlotChain *dead = *p;
            *p = dead->next;
            delete dead;
            break;
        }
    }
    pthread_mutex_unlock(&g_chainMutex);
}

} // namespace

int Dispman_installEngineModule(Engine_Context *ctx)
{
    if (!ctx)
        return EDR_NULL_ARGUMENT;
    Engine_Module current = ctx->modules[ENGINE_SLOT_DISPLAY];
    // A second install must stop here. Otherwise this module would be recorded as its own
    // predecessor, and slotStart would call itself without end.
    if (current.start == slotStart)
        return EDR_OK;
    auto *c = new (std::nothrow) SlotChain{ctx, current, nullptr};
    if (!c)
        return EDR_NO_MEMORY;
    // The entry is linked before the slot is changed, so that slotStart finds its predecessor from
    // its first call on.
    pthread_mutex_lock(&g_chainMutex);
    c->next = g_chains;
    g_chains = c;
    pthread_mutex_unlock(&g_chainMutex);
    Engine_Module mine = {slotStart, slotShutdown, slotTeardown};
    const int rc = Render_installEngineDrawing(ctx);
    return rc ? rc : Engine_setModule(ctx, ENGINE_SLOT_DISPLAY, &mine);
}

// Builds the record, then its threads, then the hooks that feed them. A second call on a context
// that has a record succeeds without doing anything. On failure everything made so far is undone
// and ctx->dispman is null again.
int Dispman_init(Engine_Context *ctx)
{
    if (!ctx)
        return EDR_NULL_ARGUMENT;
    if (ctx->dispman)
        return EDR_OK;
    Dispman *dm = (Dispman *)Pal_Mem_calloc(1, sizeof(Dispman));
    if (!dm)
        return EDR_NO_MEMORY;
    dm->ctx = ctx;
    // Set this early because the stop and join on the failure path find the record through the
    // context.
    ctx->dispman = dm;
    readSettings(dm);
    int rc = EDR_OK;
    // A size setting of 0 still allocates one byte, so a null pointer can only mean that memory
    // ran out.
    dm->pageBuffer = (uint8_t *)Pal_Mem_malloc(dm->pageBufferSize ? dm->pageBufferSize : 1);
    dm->thumbBuffer = (uint8_t *)Pal_Mem_malloc(dm->thumbBufferSize ? dm->thumbBufferSize : 1);
    if (!dm->pageBuffer || !dm->thumbBuffer)
        rc = EDR_NO_MEMORY;
    dm->renderingEnabled = 1;
// Runs a step only if all before it succeeded, and records its bit only on its own success. After
// the first failure the remaining steps fall through with rc kept, which also covers a failed
// buffer allocation above.
#define MAKE(expr, bit)                                                                                                \
    do {                                                                                                               \
        if (!rc) {                                                                                                     \
            rc = (expr);                                                                                               \
            if (!rc)                                                                                                   \
                dm->made |= (bit);                                                                                     \
        }                                                                                                              \
    } while (0)
    MAKE(Pal_Mutex_init(ctx, &dm->stateMutex), MADE_STATE);
    MAKE(Pal_Mutex_init(ctx, &dm->navMutex), MADE_NAV);
    MAKE(Pal_Mutex_init(ctx, &dm->listMutex), MADE_LIST);
    MAKE(Pal_Mutex_init(ctx, &dm->thumbMutex), MADE_THUMB_LIST);
    MAKE(Pal_Mutex_init(ctx, &dm->opsMutex), MADE_OPS);
    if (!rc)
        dm->listLocking = 1;
    MAKE(Pal_Sem_init(ctx, &dm->updaterSem, 0, 1), MADE_UPDATER_SEM);
    MAKE(Pal_Sem_init(ctx, &dm->thumbSem, 0, 1), MADE_THUMB_SEM);
    MAKE(Pal_Mutex_init(ctx, &dm->sizeWaitMutex), MADE_SIZE_SEM);
    MAKE(Dispman_Queue_init(ctx, &dm->queue), MADE_QUEUE);
    // The handlers may be called as soon as they are added, so the mutexes and semaphores they use
    // are made above.
    MAKE(Engine_addEventHandler(ctx, EVENT_TYPE_DOC, onDocNote, dm), MADE_DOC_HANDLER);
    MAKE(Engine_addEventHandler(ctx, EVENT_TYPE_NAVIGATION, onNavigation, dm), MADE_NAV_HANDLER);
    MAKE(Pal_Mutex_init(ctx, &dm->runningMutex), MADE_RUNNING);
    if (!rc) {
        dm->state = DISPMAN_STATE_IDLE;
        dm->running = 1;
        dm->hqPending = 0;
        dm->interruptAllowed = 1;
        dm->maxHqInterrupts = readSetting(ctx, "Dispman_MaxHqInterrupts", 8);
        // Any nonzero setting counts as on. The resulting 0 or 1 is written back at once, so a
        // missing key ends up stored as 1.
        dm->thumbnailsEnabled = readSetting(ctx, "Drovan_enableThumbnails", 1, u"Core") ? 1 : 0;
        Config_setIntA(ctx, ctx->pal.config, u"Core", "Drovan_enableThumbnails", dm->thumbnailsEnabled, 0);
        // Started only when the queue, the locks, the semaphores and the running flag are ready,
        // as the thread uses them from its first wake.
        rc = Pal_Thread_create(ctx, &dm->updater, 3, updaterBody, dm, "DispMan_displayUpdater", 8192);
    }
    if (!rc)
        rc = Dispman_thumbStart(dm);
    // The hooks come last, so that the document core cannot queue a change before there are
    // threads to serve it. Without a document module there is nothing to hook.
    if (!rc && ctx->edrModule) {
        Edr_Module_setHostCallbacks(ctx, ctx, hookViewChanged, hookNodeChanged, hookViewReplaced);
        dm->made |= MADE_HOOKS;
    }
#undef MAKE
    // The same order as an ordinary shutdown. Stop and join cope with threads that were never
    // created, because their handles are still null in the zeroed record.
    if (rc) {
        Dispman_requestStop(ctx);
        Dispman_join(ctx);
        destroyRecord(dm);
        ctx->dispman = nullptr;
    }
    return rc;
}

// Only asks the threads to end; Dispman_join waits for them. It may be called repeatedly, and on a
// record that was only partly made.
void Dispman_requestStop(Engine_Context *ctx)
{
    Dispman *dm = Dispman_get(ctx);
    if (!dm)
        return;
    if (dm->thumbUpdater)
        Pal_Thread_requestStop(dm->thumbUpdater);
    // running goes to 0 before the updater's stop request, so that an updater coming out of an
    // interrupted pass can recognise the shutdown and leave the request in place.
    if (dm->made & MADE_RUNNING) {
        Pal_Mutex_lock(&dm->runningMutex);
        dm->running = 0;
        Pal_Mutex_unlock(&dm->runningMutex);
    }
    if (dm->updater)
        Pal_Thread_requestStop(dm->updater);
}

// Waits for both threads and clears their handles, so the second join made by Dispman_destroy
// after an ordinary shutdown finds nothing to wait for.
void Dispman_join(Engine_Context *ctx)
{
    Dispman *dm = Dispman_get(ctx);
    if (!dm)
        return;
    if (dm->thumbUpdater)
        Pal_Thread_join(dm->thumbUpdater);
    dm->thumbUpdater = nullptr;
    if (dm->updater)
        Pal_Thread_join(dm->updater);
    dm->updater = nullptr;
}

// Stops and joins by itself, so it is also correct when no shutdown came before it. The record is
// unreachable through the context once this returns.
void Dispman_destroy(Engine_Context *ctx)
{
    Dispman *dm = Dispman_get(ctx);
    if (!dm)
        return;
    Dispman_requestStop(ctx);
    Dispman_join(ctx);
    destroyRecord(dm);
    ctx->dispman = nullptr;
}

// The table is copied, so the caller need not keep it. Null clears every operation, after which
// view bounds give EDR_NO_VIEW and node boxes fail.
void Dispman_setViewOps(Engine_Context *ctx, const Dispman_ViewOps *ops)
{
    Dispman *dm = Dispman_get(ctx);
    if (!dm)
        return;
    Pal_Mutex_lock(&dm->opsMutex);
    if (ops)
        dm->ops = *ops;
    else
        memset(&dm->ops, 0, sizeof dm->ops);
    Pal_Mutex_unlock(&dm->opsMutex);
}

// Copies the whole table under the lock, so a caller never sees half of a replacement and can call
// the operations with the lock released.
void Dispman_getOps(Dispman *dm, Dispman_ViewOps *out)
{
    Pal_Mutex_lock(&dm->opsMutex);
    *out = dm->ops;
    Pal_Mutex_unlock(&dm->opsMutex);
}

// New hooks go to the front of the list, and a pair of keys already present is not refused.
int Dispman_addRegionHook(Engine_Context *ctx, intptr_t key1, intptr_t key2, Dispman_RegionFn fn, void *data)
{
    Dispman *dm = Dispman_get(ctx);
    if (!dm || !fn)
        return EDR_NULL_ARGUMENT;
    auto *h = (Dispman_RegionHook *)Pal_Mem_calloc(1, sizeof(Dispman_RegionHook));
    if (!h)
        return EDR_NO_MEMORY;
    h->key[0] = key1;
    h->key[1] = key2;
    h->fn = fn;
    h->data = data;
    Pal_Mutex_lock(&dm->listMutex);
    h->next = dm->regionHooks;
    dm->regionHooks = h;
    Pal_Mutex_unlock(&dm->listMutex);
    return EDR_OK;
}

int Dispman_removeRegionHook(Engine_Context *ctx, intptr_t key1, intptr_t key2)
{
    Dispman *dm = Dispman_get(ctx);
    if (!dm)
        return EDR_NULL_ARGUMENT;
    Pal_Mutex_lock(&dm->listMutex);
    // Removes one match only. If the same keys were added twice, the newer hook goes and the older
    // one stays. Keys that are not found also give EDR_OK.
    for (Dispman_RegionHook **p = &dm->regionHooks; *p; p = &(*p)->next) {
        if ((*p)->key[0] == key1 && (*p)->key[1] == key2) {
            Dispman_RegionHook *dead = *p;
            *p = dead->next;
            Pal_Mem_free(dead);
            break;
        }
    }
    Pal_Mutex_unlock(&dm->listMutex);
    return EDR_OK;
}

// Only lowers a flag: the threads keep running and requests can still be queued.
void Dispman_pause(Engine_Context *ctx)
{
    if (Dispman *dm = Dispman_get(ctx))
        dm->renderingEnabled = 0;
}

void Dispman_resume(Engine_Context *ctx)
{
    if (Dispman *dm = Dispman_get(ctx)) {
        dm->renderingEnabled = 1;
        // Wakes the updater so that it looks again at what was queued or left pending during the
        // pause.
        Pal_Sem_post(&dm->updaterSem);
    }
}

void Dispman_setInterruptible(Engine_Context *ctx, int value)
{
    if (Dispman *dm = Dispman_get(ctx)) {
        Pal_Mutex_lock(&dm->stateMutex);
        // Only the value 1 allows interruption; any other forbids it. The flag is stored the other
        // way round, so a fresh zeroed record starts out interruptible.
        dm->noInterrupt = value == 1 ? 0 : 1;
        Pal_Mutex_unlock(&dm->stateMutex);
    }
}

void Dispman_tick(Engine_Context *) {}

int Dispman_getState(Engine_Context *ctx)
{
    Dispman *dm = Dispman_get(ctx);
    if (!dm)
        return DISPMAN_STATE_IDLE;
    Pal_Mutex_lock(&dm->stateMutex);
    int s = dm->state;
    Pal_Mutex_unlock(&dm->stateMutex);
    return s;
}

// Wakes the updater after a request was queued, cutting short a high-quality pass if the request
// deserves it. A null request counts as urgent; one whose word 1 is DISPMAN_WORD1_BACKGROUND waits
// for the pass to finish.
void Dispman_wake(Dispman *dm, const Dispman_Request *r)
{
    Pal_Mutex_lock(&dm->stateMutex);
    if (!dm->noInterrupt && (!r || r->w[1] != DISPMAN_WORD1_BACKGROUND) && dm->state == DISPMAN_STATE_HQ &&
        dm->interruptAllowed) {
        // The state change and the stop request stay together under stateMutex. The updater
        // therefore finds HQ_INTERRUPTED whenever this stop was asked for, and a second wake
        // during the same pass no longer sees HQ and does not ask again.
        dm->state = DISPMAN_STATE_HQ_INTERRUPTED;
        Pal_Thread_requestStop(dm->updater);
    }
    Pal_Mutex_unlock(&dm->stateMutex);
    Pal_Sem_post(&dm->updaterSem);
}

// Takes over the document holds the request carries. On failure they are released here, on success
// they travel with the queued request, so callers must not release them in either case.
int Dispman_queueRequest(Dispman *dm, Dispman_Request *r)
{
    if (!haveArrays(dm)) {
        Dispman_Request_releaseHolds(r);
        return EDR_NO_MEMORY;
    }
    int rc = Dispman_Queue_append(&dm->queue, r);
    if (rc) {
        Dispman_Request_releaseHolds(r);
        return rc;
    }
    Dispman_wake(dm, r);
    return EDR_OK;
}

void Dispman_postNote(Dispman *dm, int kind, Edr_Doc *doc) { Edr_postDocNote(dm->ctx, kind, doc, 0); }

/* ---- requests ---- */

int Dispman_requestRedraw(Engine_Context *ctx, intptr_t flags, int whole, Dispman_Display *display, const Rect *area)
{
    Dispman *dm = Dispman_get(ctx);
    if (!dm || !display)
        return EDR_NULL_ARGUMENT;
    Rect r;
    // 1 redraws the display's visible rectangle and ignores area; 0 needs an area, and an empty
    // one succeeds without queuing anything. Other values are refused.
    if (whole == 1) {
        r = display->visible;
    } else if (whole == 0) {
        if (!area)
            return EDR_NULL_ARGUMENT;
        r = *area;
        if (Rect_isEmpty(&r))
            return EDR_OK;
    } else {
        return DISPMAN_BAD_WHOLE_FLAG;
    }
    Dispman_Request q = {};
    q.w[0] = DISPMAN_KIND_REDRAW;
    q.w[1] = flags;
    q.w[2] = 1;
    q.w[3] = 1;
    q.w[8] = (intptr_t)display;
    q.w[9] = r.x0;
    q.w[10] = r.y0;
    q.w[11] = r.x1;
    q.w[12] = r.y1;
    return Dispman_queueRequest(dm, &q);
}

// Builds the requests that act on a frame in a display. Words 8 to 12 name the display, document,
// view and frame; words 13 to 15 mean something different for each kind.
static int queueFrameRequest(Engine_Context *ctx, int kind, intptr_t subKind, Dispman_Display *display, Edr_Doc *doc,
                             intptr_t view1, intptr_t view2, Edr_Node *frame, intptr_t a, intptr_t b, intptr_t c)
{
    Dispman *dm = Dispman_get(ctx);
    if (!dm || !display)
        return EDR_NULL_ARGUMENT;
    Dispman_Request q = {};
    q.w[0] = kind;
    q.w[1] = subKind;
    q.w[2] = 1;
    q.w[3] = 1;
    q.w[8] = (intptr_t)display;
    // The hold keeps the document alive while the request waits in the queue. It is taken after
    // the argument checks, so the early return has nothing to give back.
    if (doc)
        Edr_Doc_addHold(doc);
    q.w[9] = (intptr_t)doc;
    q.w[10] = view1;
    q.w[11] = view2;
    q.w[12] = (intptr_t)frame;
    q.w[13] = a;
    q.w[14] = b;
    q.w[15] = c;
    return Dispman_queueRequest(dm, &q);
}

int Dispman_requestPanBy(Engine_Context *ctx, int gesture, Dispman_Display *display, Edr_Doc *doc, intptr_t view1,
                         intptr_t view2, Edr_Node *frame, int32_t dx, int32_t dy)
{
    // A move by nothing is dropped, except for gesture 3, which is queued even at 0, 0 because the
    // gesture itself has to reach the updater.
    if (dx == 0 && dy == 0 && gesture != 3)
        return EDR_OK;
    // Gesture codes other than 2, 3 and 4 keep their value, which takes the end-of-gesture path.
    int subKind = gesture == 2 ? 5 : gesture == 3 ? 6 : gesture == 4 ? 7 : gesture;
    return queueFrameRequest(ctx, DISPMAN_KIND_PAN, subKind, display, doc, view1, view2, frame, dx, dy, 0);
}

int Dispman_requestZoom(Engine_Context *ctx, int subKind, Dispman_Display *display, Edr_Doc *doc, intptr_t view1,
                        intptr_t view2, Edr_Node *frame, int32_t scale, int32_t cx, int32_t cy)
{
    return queueFrameRequest(ctx, DISPMAN_KIND_ZOOM, subKind, display, doc, view1, view2, frame, scale, cx, cy);
}

int Dispman_requestPanTo(Engine_Context *ctx, int subKind, Dispman_Display *display, Edr_Doc *doc, intptr_t view1,
                         intptr_t view2, Edr_Node *frame, int64_t x, int64_t y)
{
    return queueFrameRequest(ctx, DISPMAN_KIND_PAN_TO, subKind, display, doc, view1, view2, frame, x, y, 0);
}

int Dispman_requestSetFrameDocument(Engine_Context *ctx, int subKind, Dispman_Display *display, Edr_Doc *doc,
                                    intptr_t view1, intptr_t view2, Edr_Node *frame, Edr_Doc *newDoc,
                                    intptr_t word1, intptr_t word2)
{
    // Checked here as well as in queueFrameRequest, because a refusal there would come after the
    // hold on newDoc and leave it unreleased.
    if (!Dispman_get(ctx) || !display)
        return EDR_NULL_ARGUMENT;
    if (newDoc)
        Edr_Doc_addHold(newDoc);
    return queueFrameRequest(ctx, DISPMAN_KIND_SET_DOC, subKind, display, doc, view1, view2, frame,
                             (intptr_t)newDoc, word1, word2);
}

namespace {

// Reads the type under the document's read lock and lets go of it before any display manager lock
// is taken. A null document or frame gives 0.
int frameNodeType(Edr_Doc *doc, Edr_Node *frame)
{
    if (!doc || !frame)
        return 0;
    Edr_readLock(doc);
    int type = Edr_Node_getType(frame);
    Edr_readUnlock(doc);
    return type;
}

// Queues a request for the display manager's first display while holding the list lock, so the
// display cannot be destroyed between being found and having the request queued (its
// destruction drops what is queued for it). Without a display the request is refused.
template <typename Queue> int toFirstDisplay(Engine_Context *ctx, Queue queue)
{
    // The queuing takes stateMutex while listMutex is held, so code that holds stateMutex must not
    // go on to take listMutex.
    Dispman *dm = Dispman_get(ctx);
    if (!dm)
        return EDR_NULL_ARGUMENT;
    Pal_Mutex_lock(&dm->listMutex);
    int rc = dm->displays ? queue(dm->displays) : EDR_NULL_ARGUMENT;
    Pal_Mutex_unlock(&dm->listMutex);
    return rc;
}

} // namespace

// Pans a frame on the first display, with both view keys 0. For a node that is not a frame nothing
// is queued and its type number is returned, or 0 when the document or frame is null.
int Engine_requestFramePanBy(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *frame, int32_t dx, int32_t dy, int gesture)
{
    int type = frameNodeType(doc, frame);
    if (type != EDR_NODE_FRAME)
        return type;
    return toFirstDisplay(ctx, [&](Dispman_Display *d) {
        return Dispman_requestPanBy(ctx, gesture, d, doc, 0, 0, frame, dx, dy);
    });
}

int Engine_requestFrameZoom(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *frame, int32_t scale, int subKind, int32_t cx,
                            int32_t cy)
{
    int type = frameNodeType(doc, frame);
    if (type != EDR_NODE_FRAME)
        return type;
    return toFirstDisplay(ctx, [&](Dispman_Display *d) {
        return Dispman_requestZoom(ctx, subKind, d, doc, 0, 0, frame, scale, cx, cy);
    });
}

// The same path as the two requests above, but nothing is reported: a node that is not a frame, a
// missing display and a failed queuing all pass silently.
void Engine_requestFramePanTo(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *frame, int64_t x, int64_t y, int subKind)
{
    if (frameNodeType(doc, frame) == EDR_NODE_FRAME)
        toFirstDisplay(ctx, [&](Dispman_Display *d) {
            return Dispman_requestPanTo(ctx, subKind, d, doc, 0, 0, frame, x, y);
        });
}
