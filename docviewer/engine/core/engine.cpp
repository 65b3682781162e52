// The engine context: start and stop orders, the housekeeping tick, document notifications.
// Modules of web content, fonts, images, sound, forms and the display manager are not in this
// library: they take their places in the orders through the slots of engine_modules.h.
#include "engine.h"
#include "edr_agent.h"
#include "edr_internal.h"
#include "edr_events.h"
#include "edr_url.h"
#include "config.h"
#include "event.h"
#include "geom_fixed.h"
#include "inflate.h"
#include "pal_mem.h"
#include "pal_std.h"
#include "pal_util.h"
#include "timer.h"
#include "ustring.h"
#include "worker.h"

#include <cstdlib>
#include <cstring>

// Brings the engine up and down around one Engine_Context and carries its notifications. The
// setters fill slots in the context; Engine_init then starts the base layers and Engine_start the
// rest, each stopping at the first error and handing the half-started context to Engine_teardown.
// Teardown first quiets events, timers and workers through Engine_shutdown and then frees what the
// handles and flags in the context say exists. Document and load notes travel as events whose
// payloads have their own destroy and copy routines. The remaining entry points are thin wrappers
// that mostly read or build frame nodes.
struct Engine_Shared {
    intptr_t word[ENGINE_SHARED_WORDS];
    Pal_Mutex mutex;
};

// Copies the table, so the caller's may go away; null empties the slot. Nothing is started here:
// the URL services and font base slots are read by Engine_init, the others by Engine_start, so
// they must be filled before those calls. The unsigned cast also turns away negative slots.
int Engine_setModule(Engine_Context *ctx, Engine_ModuleSlot slot, const Engine_Module *module)
{
    if (!ctx || (unsigned)slot >= ENGINE_SLOT_COUNT)
        return EDR_NULL_ARGUMENT;
    ctx->modules[slot] = module ? *module : Engine_Module{};
    return EDR_OK;
}

// Takes effect when Engine_start registers the agents, so it has to come before that call. A null
// routine leaves the slot to be skipped.
int Engine_setAgent(Engine_Context *ctx, Engine_AgentSlot slot, Engine_AgentRegisterFn routine)
{
    if (!ctx || (unsigned)slot >= ENGINE_AGENT_COUNT)
        return EDR_NULL_ARGUMENT;
    ctx->agentSlots[slot] = routine;
    return EDR_OK;
}

// Has to come before Engine_init, which calls the start routine found here.
int Engine_setDrawing(Engine_Context *ctx, const Engine_Drawing *drawing)
{
    if (!ctx)
        return EDR_NULL_ARGUMENT;
    ctx->drawing = drawing ? *drawing : Engine_Drawing{};
    return EDR_OK;
}

int Engine_setResourceLoader(Engine_Context *ctx, Engine_ResourceLoadFn routine)
{
    if (!ctx)
        return EDR_NULL_ARGUMENT;
    ctx->resourceLoader = routine;
    return EDR_OK;
}

int Engine_setResourceCheck(Engine_Context *ctx, Engine_ResourceCheckFn routine)
{
    if (!ctx)
        return EDR_NULL_ARGUMENT;
    ctx->resourceCheck = routine;
    return EDR_OK;
}

namespace {

int startModule(Engine_Context *ctx, Engine_ModuleSlot slot, const void *arg)
{
    // An empty slot counts as a successful start, so a missing module does not stop the start
    // sequence.
    const Engine_Module &m = ctx->modules[slot];
    return m.start ? m.start(ctx, arg) : EDR_OK;
}

// Called for a filled slot whether or not the module was started, because a failed Engine_init
// also runs the full teardown. A module's shutdown and teardown routines must therefore cope with
// a start that never ran.
void shutdownModule(Engine_Context *ctx, Engine_ModuleSlot slot)
{
    if (ctx->modules[slot].shutdown)
        ctx->modules[slot].shutdown(ctx);
}

void teardownModule(Engine_Context *ctx, Engine_ModuleSlot slot)
{
    if (ctx->modules[slot].teardown)
        ctx->modules[slot].teardown(ctx);
}

char *urlConversion(const void *arg) { return Edr_Url_toAscii((const Url *)arg); }

// Compares kind and document but not extra, so two notes that differ in extra alone count as
// equal. The type and routine are checked first, because only then is the queued payload known to
// be an Edr_DocNote.
bool docNoteEqual(const Event *newEvent, const Event *queued)
{
    if (queued->type != EVENT_TYPE_DOC || queued->equal != newEvent->equal)
        return false;
    const Edr_DocNote *a = (const Edr_DocNote *)newEvent->payload, *b = (const Edr_DocNote *)queued->payload;
    return a && b && a->kind == b->kind && a->doc == b->doc;
}

int docNoteEqualFn(const Event *newEvent, const Event *queued) { return docNoteEqual(newEvent, queued); }

void docNoteDestroy(Event *e, void *)
{
    Edr_DocNote *n = (Edr_DocNote *)e->payload;
    if (n)
        Edr_Doc_releaseHold(n->hold);
    Pal_Mem_free(n);
}

// The copy takes its own hold, since docNoteDestroy gives one back for the original and one for
// the copy. Nothing in dst is touched when memory is short.
int docNoteCopy(const Event *src, Event *dst)
{
    Edr_DocNote *n = (Edr_DocNote *)Pal_Mem_malloc(sizeof *n);
    if (!n)
        return EDR_NO_MEMORY;
    *n = *(const Edr_DocNote *)src->payload;
    if (n->hold)
        Edr_Doc_addHold(n->hold);
    dst->payload = n;
    return EDR_OK;
}

void loadNoteDestroy(Event *e, void *)
{
    Edr_LoadNote *n = (Edr_LoadNote *)e->payload;
    if (n) {
        Edr_Doc_releaseHold(n->hold);
        Pal_Mem_free(n->message);
    }
    Pal_Mem_free(n);
}

int loadNoteCopy(const Event *src, Event *dst)
{
    const Edr_LoadNote *from = (const Edr_LoadNote *)src->payload;
    Edr_LoadNote *n = (Edr_LoadNote *)Pal_Mem_malloc(sizeof *n);
    if (!n)
        return EDR_NO_MEMORY;
    *n = *from;
    n->message = from->message ? Ustring_strdup(from->message) : nullptr;
    // A null result is an error only if there was a message to copy. The text is duplicated
    // because loadNoteDestroy frees it with each note; a shared pointer would be freed twice.
    if (from->message && !n->message) {
        Pal_Mem_free(n);
        return EDR_NO_MEMORY;
    }
    if (n->hold)
        Edr_Doc_addHold(n->hold);
    dst->payload = n;
    return EDR_OK;
}

} // namespace

/* ---- notifications ---- */

int Edr_postDocEvent(Event_Processor *proc, const intptr_t note[4], void *)
{
    // Without an event processor the note is dropped and the call still succeeds.
    if (!proc)
        return EDR_OK;
    Event *e = (Event *)Pal_Mem_calloc(1, sizeof(Event));
    Edr_DocNote *n = (Edr_DocNote *)Pal_Mem_calloc(1, sizeof *n);
    if (!e || !n) {
        Pal_Mem_free(e);
        Pal_Mem_free(n);
        return EDR_NO_MEMORY;
    }
    // note holds the kind, the document, a word that is not read here, and extra, in that order.
    n->kind = (int32_t)note[0];
    n->doc = (Edr_Doc *)note[1];
    n->extra = note[3];
    // Codes 9 to 11 go out without a hold; every other note keeps the record alive.
    if (n->doc && (n->kind < 9 || n->kind > 11))
        Edr_Doc_hold(&n->hold, n->doc);
    e->type = EVENT_TYPE_DOC;
    e->destroy = docNoteDestroy;
    e->copy = docNoteCopy;
    e->payload = n;
    // These two kinds alone can be matched with a queued note; the others have no comparison
    // routine.
    if (n->kind == EDR_NOTE_VIEW_ADDED || n->kind == EDR_NOTE_VIEWS_REMOVED)
        e->equal = docNoteEqualFn;
    return Event_post(proc, e);
}

int Edr_postDocNote(Engine_Context *ctx, int kind, Edr_Doc *doc, intptr_t extra)
{
    intptr_t note[4] = {kind, (intptr_t)doc, 0, extra};
    return Edr_postDocEvent(Edr_engineEvents(ctx), note, nullptr);
}

int Edr_postLoadEvent(Edr_Doc *doc, Event_Processor *proc, const intptr_t status[4])
{
    if (!proc)
        return EDR_OK;
    Event *e = (Event *)Pal_Mem_calloc(1, sizeof(Event));
    Edr_LoadNote *n = (Edr_LoadNote *)Pal_Mem_calloc(1, sizeof *n);
    const char16_t *msg = (const char16_t *)status[3];
    if (n && msg)
        n->message = Ustring_strdup(msg);
    // One test covers the three allocations. msg decides whether a missing message is a failure,
    // so a status without text still goes out.
    if (!e || !n || (msg && !n->message)) {
        Pal_Mem_free(e);
        if (n)
            Pal_Mem_free(n->message);
        Pal_Mem_free(n);
        return EDR_NO_MEMORY;
    }
    n->statusKind = (int32_t)status[0];
    n->code = (int32_t)status[1];
    // The hold is taken once nothing more can fail here before posting, so the error path above
    // has none to give back.
    if (doc)
        Edr_Doc_hold(&n->hold, doc);
    e->type = EVENT_TYPE_LOAD;
    e->destroy = loadNoteDestroy;
    e->copy = loadNoteCopy;
    e->payload = n;
    return Event_post(proc, e);
}

/* ---- shared state and small members ---- */

int Engine_initSharedState(Engine_Context *ctx)
{
    Engine_Shared *s = (Engine_Shared *)Pal_Mem_calloc(1, sizeof *s);
    if (!s)
        return EDR_NO_MEMORY;
    int rc = Pal_Mutex_init(ctx, &s->mutex);
    if (rc) {
        Pal_Mem_free(s);
        return rc;
    }
    s->word[ENGINE_SHARED_WORDS - 2] = (intptr_t)ctx;
    s->word[ENGINE_SHARED_WORDS - 1] = 1;
    // Set last, so ctx->shared is either null or complete with a working mutex, which
    // Engine_finalSharedState relies on.
    ctx->shared = s;
    return EDR_OK;
}

void Engine_finalSharedState(Engine_Context *ctx)
{
    if (!ctx->shared)
        return;
    Pal_Mutex_destroy(&ctx->shared->mutex);
    Pal_Mem_free(ctx->shared);
    ctx->shared = nullptr;
}

intptr_t Engine_getSharedWord(Engine_Context *ctx, int index)
{
    // A bad index or missing shared state gives 0, which a caller cannot tell from a word that
    // holds 0.
    return ctx && ctx->shared && index >= 0 && index < ENGINE_SHARED_WORDS ? ctx->shared->word[index] : 0;
}

int Engine_newStateWord(Engine_Context *ctx)
{
    ctx->stateWord = (int32_t *)Pal_Mem_calloc(1, sizeof(int32_t));
    return ctx->stateWord ? EDR_OK : EDR_NO_MEMORY;
}

void Engine_freeStateWord(Engine_Context *ctx)
{
    Pal_Mem_free(ctx->stateWord);
    ctx->stateWord = nullptr;
}

/* ---- tick ---- */

void Engine_onTick(Engine_Context *ctx, void *)
{
    Pal_Mem_trimBins();
    Edr_Module_retryResetNotices(ctx);
}

int Engine_startTick(Engine_Context *ctx)
{
    // tickInstalled is set only on success; the stop, pause and resume routines test it before
    // they use tickTimer.
    int rc = Timer_add(ctx, ctx->pal.eventProcessor, ENGINE_TICK_MS, 1, Engine_onTick, nullptr, &ctx->tickTimer);
    if (!rc)
        ctx->tickInstalled = 1;
    return rc;
}

void Engine_stopTick(Engine_Context *ctx)
{
    if (ctx->tickInstalled && ctx->pal.eventProcessor)
        Timer_cancel(ctx->pal.eventProcessor, &ctx->tickTimer);
    ctx->tickInstalled = 0;
}

void Engine_pauseTick(Engine_Context *ctx)
{
    if (ctx->tickInstalled)
        Timer_pause(ctx->pal.eventProcessor, ctx->tickTimer);
}

void Engine_resumeTick(Engine_Context *ctx)
{
    if (ctx->tickInstalled)
        Timer_resume(ctx->pal.eventProcessor, ctx->tickTimer);
}

/* ---- life cycle ---- */

Engine_Context *Engine_newContext(void)
{
    // Zeroed memory matters: teardown takes null handles and zero flags to mean that a part was
    // not started.
    Engine_Context *ctx = (Engine_Context *)Pal_Mem_calloc(1, sizeof(Engine_Context));
    // renderWords points into the same allocation, so a context must not be copied to another
    // address.
    if (ctx)
        ctx->pal.renderWords = &ctx->render;
    return ctx;
}
void Engine_freeContext(Engine_Context *ctx) { Pal_Mem_free(ctx); }

int Engine_init(Engine_Context *ctx, Engine_HostOptions *options)
{
    if (!ctx)
        return EDR_NULL_ARGUMENT;
    ctx->hostOptions = options;
    srand((unsigned)Pal_time());
    // Nothing else exists yet if this fails, hence the plain return; later failures go through
    // teardown.
    int rc = Pal_Thread_initManager(ctx);
    if (rc)
        return rc;
    ctx->threadManagerStarted = 1;
    rc = Pal_Mutex_init(ctx, &ctx->docListLock);
    if (!rc)
        ctx->docListLockMade = 1;
    if (!rc)
        rc = Engine_newStateWord(ctx);
    if (!rc && ctx->drawing.start) {
        rc = ctx->drawing.start(ctx); /* the renderer's words: its edge table */
        ctx->drawingStarted = rc == 0;
    }
    if (!rc)
        rc = Worker_initPool(ctx);
    if (!rc)
        rc = Event_createProcessor(ctx, &ctx->pal.eventProcessor);
    // Needs the processor made in the step before.
    if (!rc)
        rc = Timer_startThread(ctx, ctx->pal.eventProcessor);
    if (!rc) {
        rc = Pal_addConversion('U', urlConversion) ? EDR_OK : EDR_NO_MEMORY;
        ctx->conversionRegistered = rc == 0;
    }
    // The inflate layer needs no start.
    if (!rc)
        rc = startModule(ctx, ENGINE_SLOT_URL_SERVICES, nullptr);
    if (!rc)
        rc = startModule(ctx, ENGINE_SLOT_FONT_BASE, nullptr);
    // Undoes the steps that worked. The context's own memory stays with the caller, for
    // Engine_freeContext.
    if (rc)
        Engine_teardown(ctx, 0);
    return rc;
}

// Runs after a successful Engine_init, whose event processor the tick needs. The first failing
// step makes the later ones fall through to the cleanup at the end.
int Engine_start(Engine_Context *ctx, void *, const char16_t *fontFolderUrl, const char16_t *dataFolder,
                 Engine_HostStartFn hostStart)
{
    if (!ctx || !fontFolderUrl || !dataFolder || !hostStart)
        return EDR_NULL_ARGUMENT;
    int rc = ctx->pal.config ? Choices_loadFromDir(ctx, ctx->pal.config, dataFolder) : EDR_OK;
    Url *fonts = nullptr;
    if (!rc) {
        fonts = Edr_Url_fromString(fontFolderUrl);
        if (!fonts)
            rc = ENGINE_NO_URL;
    }
    if (!rc)
        rc = startModule(ctx, ENGINE_SLOT_FONTS, fonts);
    // The URL goes away right after the fonts module's start, on success and failure alike, so the
    // module must not keep the pointer.
    Edr_Url_destroy(fonts);
    fonts = nullptr;
    // Not built yet: URL mapping's second stage, the spreadsheet module (always 0).
    if (!rc)
        rc = Engine_initSharedState(ctx);
    // OfficeArt's start is always 0; sound output and the image manager start on the data folder
    // (synchronous when host option word 6 asks).
    if (!rc)
        rc = startModule(ctx, ENGINE_SLOT_IMAGES, dataFolder);
    // The host's routine finds shared state, fonts and images started, but not yet the render
    // state, display or agents. A nonzero result aborts the whole start.
    if (!rc)
        rc = hostStart(ctx);
    if (!rc)
        rc = startModule(ctx, ENGINE_SLOT_RENDER_STATE, nullptr);
    if (!rc)
        rc = Edr_Module_create(ctx, 0);
    if (!rc)
        rc = startModule(ctx, ENGINE_SLOT_DISPLAY, nullptr);
    if (!rc)
        ctx->streamLayerWord = 0;
    if (!rc)
        rc = Edr_AgentRegistry_create(ctx, &ctx->agents);
    // Empty slots are passed over, and the first registration that fails ends the loop.
    for (int i = 0; !rc && i < ENGINE_AGENT_COUNT; i++)
        if (ctx->agentSlots[i])
            rc = Edr_registerAgent(ctx, ctx->agentSlots[i]);
    if (!rc)
        Pal_Mem_initBins(); /* the atom layer's start is always 0 */
    // Comes last because Engine_onTick works on the memory bins and module notices set up above.
    if (!rc)
        rc = Engine_startTick(ctx);
    // The config pointer is cleared so that teardown does not destroy it again. Teardown also
    // undoes Engine_init, so a new attempt has to begin with Engine_init.
    if (rc) {
        Config_destroy(ctx, ctx->pal.config);
        ctx->pal.config = nullptr;
        Engine_teardown(ctx, 0);
    }
    return rc;
}

void Engine_shutdown(Engine_Context *ctx)
{
    if (!ctx)
        return;
    if (ctx->pal.eventProcessor) {
        Event_stop(ctx->pal.eventProcessor);
        Timer_stopThread();
        Event_waitIdle(ctx->pal.eventProcessor);
    }
    // The pool is told to stop before the modules shut down and is joined after them, so their
    // shutdown routines must allow for workers that have not ended yet.
    if (ctx->pal.workerPool)
        Worker_stopPool(ctx);
    // Reverse of the order in which Engine_start brought these three up.
    shutdownModule(ctx, ENGINE_SLOT_DISPLAY);
    shutdownModule(ctx, ENGINE_SLOT_RENDER_STATE);
    shutdownModule(ctx, ENGINE_SLOT_IMAGES);
    if (ctx->pal.workerPool)
        Worker_joinPool(ctx);
}

// Serves a running engine as well as one whose start failed halfway. A nonzero skip makes the call
// do nothing.
void Engine_teardown(Engine_Context *ctx, int skip)
{
    if (!ctx || skip)
        return;
    // Has to precede the frees below, so that events, timers and workers no longer run on what
    // they release.
    Engine_shutdown(ctx);
    Pal_Mem_free(ctx->thumbSizes);
    ctx->thumbSizes = nullptr;
    teardownModule(ctx, ENGINE_SLOT_DISPLAY);
    Edr_Module_destroy(ctx);
    Pal_Mem_free(ctx->docHooks);
    ctx->docHooks = nullptr;
    LinkHook_release(ctx); /* the link hook's word */
    teardownModule(ctx, ENGINE_SLOT_RENDER_STATE);
    Engine_freeScreenList(ctx);
    Edr_AgentRegistry_destroy(ctx, ctx->agents);
    ctx->agents = nullptr;
    teardownModule(ctx, ENGINE_SLOT_IMAGES);
    // Must come before the event processor is destroyed further down, because cancelling the timer
    // goes through it.
    Engine_stopTick(ctx);
    Engine_finalSharedState(ctx);
    teardownModule(ctx, ENGINE_SLOT_FONTS);
    teardownModule(ctx, ENGINE_SLOT_FONT_BASE);
    teardownModule(ctx, ENGINE_SLOT_URL_SERVICES);
    ctx->streamLayerWord = 0;
    if (ctx->drawing.teardown)
        ctx->drawing.teardown(ctx);
    ctx->drawingStarted = 0;
    Engine_freeStateWord(ctx);
    if (ctx->conversionRegistered)
        Pal_removeConversion('U', urlConversion);
    ctx->conversionRegistered = 0;
    if (ctx->pal.eventProcessor) {
        Event_destroyProcessor(ctx->pal.eventProcessor);
        ctx->pal.eventProcessor = nullptr;
    }
    if (ctx->pal.configWatchers)
        Config_finalWatchers(ctx);
    // Already null after a failed Engine_start, which destroys the config itself.
    if (ctx->pal.config) {
        Config_destroy(ctx, ctx->pal.config);
        ctx->pal.config = nullptr;
    }
    if (ctx->pal.workerPool)
        Worker_freePool(ctx);
    // The lock and the thread manager were made first in Engine_init and so go near the end. The
    // flags keep a lock that was never made from being destroyed.
    if (ctx->docListLockMade)
        Pal_Mutex_destroy(&ctx->docListLock);
    ctx->docListLockMade = 0;
    if (ctx->threadManagerStarted)
        Pal_Thread_finalManager(ctx);
    ctx->threadManagerStarted = 0;
    Pal_Mem_finalBins();
}

// Does not free the context itself; Engine_freeContext does that and has to come afterwards.
void Engine_destroy(Engine_Context *ctx) { Engine_teardown(ctx, 0); }

/* ---- thin entry points ---- */

int Engine_createDocument(Engine_Context *ctx, Edr_Doc **outDoc, Edr_Node **outRoot)
{
    // Failure shows only in the null pointers, as the result is 0 either way; callers have to test
    // *outDoc.
    if (Edr_Doc_create(ctx, outDoc, outRoot)) {
        *outDoc = nullptr;
        if (outRoot)
            *outRoot = nullptr;
    }
    return EDR_OK;
}

int Engine_releaseDocument(Edr_Doc *doc)
{
    Edr_Doc_release(doc);
    return EDR_OK;
}

int Engine_loadDocument(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *target, Url *url, void *closure)
{
    // With no URL there is nothing to load, but the closure is still disposed of here, so the
    // caller must not use it again.
    if (!url) {
        Edr_destroySelf(closure);
        return EDR_OK;
    }
    return Edr_Doc_load(ctx, doc, target, url, closure);
}

int Engine_setFrameDocument(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *frameNode, Edr_Doc *sub, intptr_t, intptr_t)
{
    if (!sub)
        return Edr_Obj_remove(doc, frameNode) ? EDR_OK : EDR_OK;
    if (Edr_Obj_setFrameDocument(ctx, doc, frameNode, sub, 0, 0))
        return 1;
    // Not built yet: the display manager's full redraw of its first display.
    return EDR_OK;
}

int Engine_getFramePan(Edr_Doc *doc, Edr_Node *node, int32_t *x, int32_t *y)
{
    *x = *y = 0;
    Edr_readLock(doc);
    if (Edr_Node_getType(node) == EDR_NODE_FRAME) {
        *x = node->u.frame.placement[1];
        *y = node->u.frame.placement[2];
    }
    Edr_readUnlock(doc);
    return EDR_OK;
}

// placement[0] is the scale, in the order Engine_insertFrame stores it: scale, panX, panY. A node
// that is no frame answers 0x10000.
int32_t Engine_getFrameScale(Edr_Doc *doc, Edr_Node *node)
{
    Edr_readLock(doc);
    int32_t s = Edr_Node_getType(node) == EDR_NODE_FRAME ? node->u.frame.placement[0] : 0x10000;
    Edr_readUnlock(doc);
    return s;
}

// Returns a yes or no, not an error code: 1 when node is a frame, else 0 with the outputs
// untouched. No hold is taken on *sub, so the caller has to know that the document stays alive.
int Engine_getFrameData(Edr_Doc *doc, Edr_Node *node, Edr_Doc **sub, void **key1, intptr_t *key2)
{
    if (!doc || !node || !sub || !key1 || !key2)
        return 0;
    Edr_readLock(doc);
    int ok = Edr_Node_getType(node) == EDR_NODE_FRAME;
    if (ok) {
        *sub = node->u.frame.doc;
        *key1 = (void *)node->u.frame.view[0];
        *key2 = node->u.frame.view[1];
    }
    Edr_readUnlock(doc);
    return ok;
}

// Puts a new group first under reference, the frame inside it, and styles the group through a rule
// for class 2. Failures are collapsed to 1; the actual code goes out in a load event.
int Engine_insertFrame(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *reference, Edr_Node *, Edr_Doc *sub,
                       void *key1, intptr_t key2, int32_t scale, int32_t panX, int32_t panY)
{
    Edr_Node *group = nullptr, *frame = nullptr;
    int32_t placement[6] = {scale, panX, panY, 0, 0, 0};
    int rc = Edr_Obj_insertNewGroup(doc, reference, EDR_POS_FIRST_CHILD, 2, &group);
    if (!rc)
        rc = Edr_Obj_insertNewFrame(doc, group, EDR_POS_LAST_CHILD, &frame, sub, placement);
    if (!rc) {
        // The frame is already part of the document at this point, so its view keys are written
        // under the write lock.
        Edr_writeLockUninterruptible(doc);
        frame->u.frame.view[0] = (intptr_t)key1;
        frame->u.frame.view[1] = key2;
        Edr_writeUnlock(doc);
    }
    if (!rc) {
        // Both start as null because the cleanup after the chain runs whichever step failed.
        Edr_StyleSheet *sheet = nullptr;
        Edr_Rule *rule = nullptr;
        rc = Edr_Doc_getOwnStyleSheet(doc, &sheet);
        if (!rc)
            rc = Edr_Rule_create(&rule);
        if (!rc)
            rc = Edr_Rule_addClassSelector(rule, 2);
        Edr_StyleValue v;
        if (!rc) {
            Edr_Style_initKeyword(&v, 34, 173);
            rc = Edr_Rule_appendProperty(rule, &v);
        }
        if (!rc) {
            Edr_Style_initTyped(&v, 90, EDR_STYLE_PERCENT, 0x640000);
            rc = Edr_Rule_appendProperty(rule, &v);
        }
        if (!rc) {
            Edr_Style_initTyped(&v, 44, EDR_STYLE_PERCENT, 0x640000);
            rc = Edr_Rule_appendProperty(rule, &v);
        }
        if (!rc)
            rc = Edr_StyleSheet_appendRule(sheet, &rule);
        Edr_Rule_destroy(rule);
        Edr_StyleSheet_release(sheet);
        if (!rc)
            rc = Edr_Obj_addStyleClass(doc, group, 2);
        if (rc) {
            char16_t *msg = Ustring_fromAscii("Unknown error (%1,%2,%3)");
            intptr_t note[4] = {8, rc, 0, (intptr_t)msg};
            // The note gets its own copy of the text, so msg can be freed right after. If msg
            // could not be allocated, the note goes out without text.
            Edr_postLoadEvent(doc, Edr_engineEvents(ctx), note);
            Pal_Mem_free(msg);
            rc = -1;
        }
    } else {
        intptr_t note[4] = {8, rc, 0, 0};
        Edr_postLoadEvent(doc, Edr_engineEvents(ctx), note);
    }
    // These references are dropped on success and failure alike, before the result is looked at.
    Edr_Obj_release(doc, frame);
    Edr_Obj_release(doc, group);
    if (rc)
        return 1;
    Edr_Doc_wakeManager(doc, nullptr);
    return EDR_OK;
}

int Engine_getFrameViewIndex(Edr_Doc *doc, Edr_Node *node, Edr_Doc **sub, int *index);

int Engine_addEventHandler(Engine_Context *ctx, int type, void (*handler)(Engine_Context *, Event *, void *, int *), void *data)
{
    // The processor exists from Engine_init until teardown; outside that span handlers can be
    // neither added nor removed.
    if (!ctx || !ctx->pal.eventProcessor)
        return EDR_NULL_ARGUMENT;
    return Event_addHandler(ctx, ctx->pal.eventProcessor, type, handler, data);
}

int Engine_removeEventHandler(Engine_Context *ctx, int type, void (*handler)(Engine_Context *, Event *, void *, int *), void *data)
{
    if (!ctx || !ctx->pal.eventProcessor)
        return EDR_NULL_ARGUMENT;
    return Event_removeHandler(ctx->pal.eventProcessor, type, handler, data);
}

uint32_t Engine_getOptionFlags(Engine_Context *ctx) { return ctx ? ctx->optionFlags : 0; }
