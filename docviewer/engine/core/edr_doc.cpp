// Document records: creation, user references and holds, the tree and view locks, release with
// its reset-but-held state, the engine-wide document module, and the plain accessors.
#include "edr_internal.h"
#include "edr_progress.h"
#include "edr_selection.h"
#include "viewstate.h"
#include "edr_agent.h"
#include "edr_events.h"
#include "edr_url.h"
#include "engine.h"
#include "atom.h"
#include "event.h"
#include "pal_mem.h"
#include "ustring.h"
#include "timer.h"
#include "worker.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <thread>

/* ---- helpers shared by the core ---- */

Event_Processor *Edr_engineEvents(Engine_Context *ctx) { return ctx ? ctx->pal.eventProcessor : nullptr; }
Config_Store *Edr_config(Engine_Context *ctx) { return ctx ? ctx->pal.config : nullptr; }

// The default also stands in when there is no engine, no store or no memory for the section name,
// so callers cannot tell these from a missing key.
int Edr_configInt(Engine_Context *ctx, const char *section, const char *key, int def)
{
    Config_Store *store = Edr_config(ctx);
    if (!store)
        return def;
    char16_t *sec = Ustring_fromAscii(section);
    int v = sec ? Config_getIntA(ctx, store, sec, key, def) : def;
    Pal_Mem_free(sec);
    return v;
}

// Appends, so the list stays in order of creation. The serial is raised under the same lock, which
// gives later documents higher numbers.
void Edr_Doc_linkToEngine(Edr_Doc *doc)
{
    Engine_Context *ctx = doc->engine;
    if (!ctx || !ctx->docListLockMade)
        return;
    Pal_Mutex_lock(&ctx->docListLock);
    // Walking the links instead of the documents lets an empty list and a full one be handled
    // alike.
    Edr_Doc **end = &ctx->openDocs;
    while (*end)
        end = &(*end)->nextOpen;
    doc->nextOpen = nullptr;
    *end = doc;
    doc->serial = ++ctx->docSerial;
    Pal_Mutex_unlock(&ctx->docListLock);
}

// A document that is not in the list leaves it unchanged, so this may follow a creation that never
// linked it.
void Edr_Doc_unlinkFromEngine(Edr_Doc *doc)
{
    Engine_Context *ctx = doc->engine;
    if (!ctx || !ctx->docListLockMade)
        return;
    Pal_Mutex_lock(&ctx->docListLock);
    for (Edr_Doc **link = &ctx->openDocs; *link; link = &(*link)->nextOpen) {
        if (*link == doc) {
            *link = doc->nextOpen;
            break;
        }
    }
    doc->nextOpen = nullptr;
    Pal_Mutex_unlock(&ctx->docListLock);
}

// Turns a pointer of unknown age into a hold. The pointer is only compared until it is found in
// the list. The hold is taken under the list lock, which a release must also take to unlink, so
// the release counts this hold before it decides whether to free the record.
Edr_Doc *Edr_Doc_holdIfOpen(Engine_Context *ctx, Edr_Doc *doc)
{
    if (!ctx || !ctx->docListLockMade)
        return nullptr;
    Edr_Doc *found = nullptr;
    Pal_Mutex_lock(&ctx->docListLock);
    for (Edr_Doc *d = ctx->openDocs; d; d = d->nextOpen) {
        if (d == doc) {
            Edr_Doc_addHold(d);
            found = d;
            break;
        }
    }
    Pal_Mutex_unlock(&ctx->docListLock);
    return found;
}

/* ---- readers/writer lock ---- */

int Edr_RwLock_init(Engine_Context *ctx, Edr_RwLock *lock)
{
    lock->readers = 0;
    int rc = Pal_Mutex_init(ctx, &lock->mutex);
    if (rc)
        return rc;
    rc = Pal_Sem_init(ctx, &lock->sem, 0, 1);
    if (rc)
        Pal_Mutex_destroy(&lock->mutex);
    return rc;
}

void Edr_RwLock_destroy(Edr_RwLock *lock)
{
    Pal_Sem_destroy(&lock->sem);
    Pal_Mutex_destroy(&lock->mutex);
}

// The mutex is held only to count the reader in, so readers overlap. While a writer is in, it
// keeps the mutex, and new readers wait here.
void Edr_RwLock_read(Edr_RwLock *lock)
{
    Pal_Mutex_lock(&lock->mutex);
    lock->readers++;
    Pal_Mutex_unlock(&lock->mutex);
}

void Edr_RwLock_readUnlock(Edr_RwLock *lock)
{
    Pal_Mutex_lock(&lock->mutex);
    // Only the last reader to leave wakes a writer.
    if (--lock->readers == 0)
        Pal_Sem_post(&lock->sem);
    Pal_Mutex_unlock(&lock->mutex);
}

// On EDR_OK the mutex stays locked until the write unlock, which is what keeps readers and other
// writers out. On EDR_STOPPED nothing is held. A thread that still counts as a reader would wait
// here for itself.
int Edr_RwLock_write(Edr_RwLock *lock, int interruptible)
{
    Pal_Mutex_lock(&lock->mutex);
    // The count is checked again after each wake, since a new reader may have come in before the
    // mutex was taken back.
    while (lock->readers > 0) {
        Pal_Mutex_unlock(&lock->mutex);
        int rc = interruptible ? Pal_Sem_waitOrStop(&lock->sem) : Pal_Sem_wait(&lock->sem);
        if (rc == PAL_STOP_REQUESTED)
            return EDR_STOPPED;
        Pal_Mutex_lock(&lock->mutex);
    }
    return EDR_OK;
}

// Does not wait for readers: EDR_VIEW_BUSY means nothing is held, while EDR_OK leaves the mutex
// locked and needs a write unlock.
int Edr_RwLock_tryWrite(Edr_RwLock *lock)
{
    Pal_Mutex_lock(&lock->mutex);
    if (lock->readers > 0) {
        Pal_Mutex_unlock(&lock->mutex);
        return EDR_VIEW_BUSY;
    }
    return EDR_OK;
}

void Edr_RwLock_writeUnlock(Edr_RwLock *lock)
{
    // Another writer may be parked on the semaphore waiting for readers that already left.
    Pal_Sem_post(&lock->sem);
    Pal_Mutex_unlock(&lock->mutex);
}

void Edr_readLock(Edr_Doc *doc) { Edr_RwLock_read(&doc->tree); }
void Edr_readUnlock(Edr_Doc *doc) { Edr_RwLock_readUnlock(&doc->tree); }
// Can end with EDR_STOPPED, in which case the caller has no lock and must not unlock or touch the
// tree.
int Edr_writeLock(Edr_Doc *doc) { return Edr_RwLock_write(&doc->tree, 1); }
// For steps that have to be carried through, such as a release; a stop request does not end the
// wait.
void Edr_writeLockUninterruptible(Edr_Doc *doc) { Edr_RwLock_write(&doc->tree, 0); }
void Edr_writeUnlock(Edr_Doc *doc) { Edr_RwLock_writeUnlock(&doc->tree); }
// The view lock lives in the view state, apart from the tree lock, so a view can be read while the
// tree is being written.
void Edr_Doc_viewReadLock(Edr_Doc *doc) { Edr_RwLock_read(&doc->viewState->lock); }
void Edr_Doc_viewReadUnlock(Edr_Doc *doc) { Edr_RwLock_readUnlock(&doc->viewState->lock); }
int Edr_Doc_viewWriteLock(Edr_Doc *doc) { return Edr_RwLock_write(&doc->viewState->lock, 1); }
int Edr_Doc_viewTryWriteLock(Edr_Doc *doc) { return Edr_RwLock_tryWrite(&doc->viewState->lock); }
void Edr_Doc_viewWriteUnlock(Edr_Doc *doc) { Edr_RwLock_writeUnlock(&doc->viewState->lock); }

/* ---- module ---- */

int Edr_Module_create(Engine_Context *ctx, uint32_t options)
{
    Edr_Module *m = (Edr_Module *)Pal_Mem_calloc(1, sizeof *m);
    if (!m)
        return EDR_NO_MEMORY;
    int rc = Pal_Mutex_init(ctx, &m->mutex);
    if (rc) {
        Pal_Mem_free(m);
        return rc;
    }
    rc = Pal_Sem_init(ctx, &m->destroyed, 0, 1);
    if (!rc) {
        rc = Pal_Sem_init(ctx, &m->hostIdle, 0, 1 << 30);
        if (rc)
            Pal_Sem_destroy(&m->destroyed);
    }
    if (rc) {
        Pal_Mutex_destroy(&m->mutex);
        Pal_Mem_free(m);
        return rc;
    }
    m->layoutWord = 524288;
    m->options = options;
    m->rejectWidth = Edr_configInt(ctx, "eDR", "reflow.reject.width", 0);
    m->rejectHeight = Edr_configInt(ctx, "eDR", "reflow.reject.height", 0);
    ctx->edrModule = m;
    return EDR_OK;
}

namespace {

// Atomic because it may be replaced while other threads post. Null means the ordinary
// Edr_postDocNote.
std::atomic<Edr_NotePoster> g_resetPoster{nullptr};

int postReset(Engine_Context *ctx, Edr_Doc *doc)
{
    Edr_NotePoster poster = g_resetPoster.load();
    return (poster ? poster : Edr_postDocNote)(ctx, EDR_NOTE_DOC_RESET, doc, 0);
}

// Takes over the caller's hold on a reset record whose notice could not be posted. An engine
// that is stopping (its processor refuses) or has no document module has no one left to tell.
void parkReset(Engine_Context *ctx, Edr_Doc *doc, int rc)
{
    Edr_Module *m = ctx ? ctx->edrModule : nullptr;
    // Once the notice is posted the hold has done its work. The two other cases give it up as
    // well, as no later try could succeed.
    if (rc == 0 || rc == EVENT_STOPPED || !m) {
        Edr_Doc_releaseHold(doc);
        return;
    }
    Pal_Mutex_lock(&m->mutex);
    // The list runs through the records themselves and needs no memory, which matters when a
    // shortage is why the post failed. The hold kept by the caller's count stops the record from
    // being freed while listed.
    doc->unsentReset = m->unsentResets;
    m->unsentResets = doc;
    Pal_Mutex_unlock(&m->mutex);
}

} // namespace

void Edr_Module_setResetPoster(Edr_NotePoster poster) { g_resetPoster.store(poster); }

// Takes the whole list at once and posts without the mutex, because parkReset locks it again. A
// record that fails once more goes on the new list and waits for the next call, so this loop ends.
void Edr_Module_retryResetNotices(Engine_Context *ctx)
{
    Edr_Module *m = ctx ? ctx->edrModule : nullptr;
    if (!m)
        return;
    Pal_Mutex_lock(&m->mutex);
    Edr_Doc *list = m->unsentResets;
    m->unsentResets = nullptr;
    Pal_Mutex_unlock(&m->mutex);
    while (list) {
        Edr_Doc *doc = list;
        // The link is read and cleared before parkReset, which may free the record or use the link
        // for a new place in the list.
        list = doc->unsentReset;
        doc->unsentReset = nullptr;
        parkReset(ctx, doc, postReset(ctx, doc));
    }
}

void Edr_Module_destroy(Engine_Context *ctx)
{
    Edr_Module *m = ctx ? ctx->edrModule : nullptr;
    if (!m)
        return;
    // The count decides, and the semaphore only wakes this thread to look again. A post left from
    // an earlier drop to zero costs one more round.
    for (;;) {
        Pal_Mutex_lock(&m->mutex);
        int pending = m->pendingDestroys;
        Pal_Mutex_unlock(&m->mutex);
        if (pending <= 0)
            break;
        Pal_Sem_wait(&m->destroyed);
    }
    // The engine has stopped: notices still unsent have no one to reach.
    for (Edr_Doc *doc = m->unsentResets; doc;) {
        // Releasing the hold may free the record, so its link is read first.
        Edr_Doc *next = doc->unsentReset;
        doc->unsentReset = nullptr;
        Edr_Doc_releaseHold(doc);
        doc = next;
    }
    m->unsentResets = nullptr;
    Pal_Sem_destroy(&m->hostIdle);
    Pal_Sem_destroy(&m->destroyed);
    Pal_Mutex_destroy(&m->mutex);
    Pal_Mem_free(m);
    ctx->edrModule = nullptr;
}

// Must come before the document is handed to another thread; otherwise Edr_Module_destroy could
// see a count of zero and free the module while that thread still needs it.
void Edr_Module_beginPendingDestroy(Engine_Context *ctx)
{
    Edr_Module *m = ctx->edrModule;
    Pal_Mutex_lock(&m->mutex);
    m->pendingDestroys++;
    Pal_Mutex_unlock(&m->mutex);
}

void Edr_Module_endPendingDestroy(Engine_Context *ctx)
{
    Edr_Module *m = ctx->edrModule;
    Pal_Mutex_lock(&m->mutex);
    // Posted with the mutex held, so Edr_Module_destroy cannot read the zero and destroy the
    // semaphore before the post is made.
    if (--m->pendingDestroys == 0)
        Pal_Sem_post(&m->destroyed);
    Pal_Mutex_unlock(&m->mutex);
}

// Returns only when no host call is running, so the host may then drop what its old callbacks
// used. Called from within a host call it would wait for that same call to end.
void Edr_Module_setHostCallbacks(Engine_Context *ctx, void *user, Edr_HostCallback a, Edr_HostCallback b, Edr_HostCallback c)
{
    Edr_Module *m = ctx->edrModule;
    Pal_Mutex_lock(&m->mutex);
    m->hostUser = user;
    const Edr_HostCallback now[3] = {a, b, c};
    for (int i = 0; i < 3; i++) {
        // Documents copy the callbacks when they are created, so an old one may still be tried
        // later. Remembering the replaced routine lets Edr_Module_beginHostCall turn it away.
        if (m->hostCallbacks[i] && m->hostCallbacks[i] != now[i])
            m->retiredCallbacks[i] = m->hostCallbacks[i];
        // A routine that comes back is valid again: after f, then null, then f, the slot's retired
        // entry held f and is cleared here.
        if (now[i] && m->retiredCallbacks[i] == now[i])
            m->retiredCallbacks[i] = nullptr;
        m->hostCallbacks[i] = now[i];
    }
    while (m->hostCalls > 0) {
        // The waiter is counted before the mutex is released, so the last host call to end knows
        // how many posts are needed.
        m->hostWaiters++;
        Pal_Mutex_unlock(&m->mutex);
        Pal_Sem_wait(&m->hostIdle);
        Pal_Mutex_lock(&m->mutex);
        m->hostWaiters--;
    }
    Pal_Mutex_unlock(&m->mutex);
}

// Returns 1 when cb may be called, and the caller must then finish with Edr_Module_endHostCall.
// The retired check and the count share one lock, so a callback is either refused or waited for by
// Edr_Module_setHostCallbacks.
int Edr_Module_beginHostCall(Edr_Doc *doc, int which, Edr_HostCallback cb)
{
    Edr_Module *m = doc && doc->engine ? doc->engine->edrModule : nullptr;
    if (!m || which < 0 || which >= 3)
        return 0;
    Pal_Mutex_lock(&m->mutex);
    const int go = m->retiredCallbacks[which] != cb;
    if (go)
        m->hostCalls++;
    Pal_Mutex_unlock(&m->mutex);
    return go;
}

void Edr_Module_endHostCall(Edr_Doc *doc)
{
    Edr_Module *m = doc->engine->edrModule;
    Pal_Mutex_lock(&m->mutex);
    if (--m->hostCalls == 0)
        for (int i = 0; i < m->hostWaiters; i++)
            Pal_Sem_post(&m->hostIdle);
    Pal_Mutex_unlock(&m->mutex);
}

// Modes 1 and 3 keep the parameter and post the on note; other modes drop it and post the off
// note. The mode is stored even when posting fails, and the result is that of the post.
int Edr_Module_setReflowMode(Engine_Context *ctx, Edr_Doc *doc, int mode, void *param)
{
    Edr_Module *m = ctx->edrModule;
    Pal_Mutex_lock(&m->mutex);
    m->reflowMode = mode;
    m->reflowParam = (mode == 1 || mode == 3) ? param : nullptr;
    Pal_Mutex_unlock(&m->mutex);
    return Edr_postDocNote(ctx, (mode == 1 || mode == 3) ? EDR_NOTE_REFLOW_ON : EDR_NOTE_REFLOW_OFF, doc, 0);
}

// Mode and parameter are read under one lock, so they belong to the same call of the setter.
int Edr_Module_getReflowMode(Engine_Context *ctx, void **param)
{
    Edr_Module *m = ctx->edrModule;
    Pal_Mutex_lock(&m->mutex);
    int mode = m->reflowMode;
    if (param)
        *param = m->reflowParam;
    Pal_Mutex_unlock(&m->mutex);
    return mode;
}

void Edr_Module_setLayoutWord(Engine_Context *ctx, int32_t word) { ctx->edrModule->layoutWord = word; }
int32_t Edr_Module_getLayoutWord(Engine_Context *ctx) { return ctx->edrModule->layoutWord; }
void Engine_setFocusMode(Engine_Context *ctx, int mode) { ctx->edrModule->focusMode = mode ? 1 : 0; }
// Answers 0 before the module exists and after it is gone; the setter above needs the module.
int Engine_getFocusMode(Engine_Context *ctx) { return ctx && ctx->edrModule ? ctx->edrModule->focusMode : 0; }

/* ---- creation ---- */

namespace {

void emptyListener(Engine_Context *, Event *, void *, int *) {}

// Frees whatever creation or release left; every step tolerates what was never made.
void freeParts(Edr_Doc *doc)
{
    // Set only when both engine handlers were added, so they are removed as a pair. Once they are
    // gone, no new engine note is routed to this document.
    if (doc->listening) {
        Event_removeHandler(Edr_engineEvents(doc->engine), EVENT_TYPE_DOC, Edr_Doc_onEngineEvent, doc);
        Event_removeHandler(Edr_engineEvents(doc->engine), EVENT_TYPE_LOAD, Edr_Doc_onEngineEvent, doc);
        doc->listening = 0;
    }
    if (doc->events) {
        // A post from another thread that found the document open ends before the processor goes
        // (none starts once it is closing).
        for (;;) {
            Pal_Mutex_lock(&doc->recordMutex);
            const int32_t posting = doc->posting;
            Pal_Mutex_unlock(&doc->recordMutex);
            if (!posting)
                break;
            std::this_thread::yield();
        }
        // The processor is stopped and idle before its handlers go, so no handler is still running
        // on the document when the processor is destroyed.
        Event_stop(doc->events);
        Event_waitIdle(doc->events);
        Event_removeHandler(doc->events, EDR_NODE_EVENT_TYPE, Edr_Doc_dispatchNodeEvent, doc);
        Event_removeHandler(doc->events, 10, emptyListener, doc);
        Event_destroyProcessor(doc->events);
        doc->events = nullptr;
    }
    // Closed but not freed: nodes freed later may still push to it. The caller destroys it after
    // the trees.
    Edr_ChangeQueue_close(doc, doc->changes);
}

} // namespace

// Builds the document as a chain in which each step runs only if the ones before it succeeded. The
// made bits record which locks exist, because a lock that was never initialised must not be
// destroyed. Any failure after the first allocations is unwound in one place and reported as
// EDR_NO_MEMORY. On success the caller owns one user reference, and the root returned through
// rootOut still belongs to the document.
int Edr_Doc_create(Engine_Context *ctx, Edr_Doc **out, Edr_Node **rootOut)
{
    if (out)
        *out = nullptr;
    if (rootOut)
        *rootOut = nullptr;
    if (!ctx || !out)
        return EDR_NULL_ARGUMENT;
    Edr_Doc *doc = (Edr_Doc *)Pal_Mem_calloc(1, sizeof *doc);
    Edr_ViewState *vs = (Edr_ViewState *)Pal_Mem_calloc(1, sizeof *vs);
    if (!doc || !vs) {
        Pal_Mem_free(doc);
        Pal_Mem_free(vs);
        return EDR_NO_MEMORY;
    }
    doc->viewState = vs;
    vs->doc = doc;
    doc->engine = ctx;
    Doc_clearPendingEntries(doc);
    int rc = Pal_Mutex_init(ctx, &doc->jobMutex);
    if (!rc) {
        doc->made |= EDR_MADE_JOB_MUTEX;
        doc->pageOnDemand = Edr_configInt(ctx, "eDR", "page.on.demand", 0);
        doc->referrerDecision = 3;
        rc = Edr_RwLock_init(ctx, &doc->tree);
    }
    if (!rc) {
        doc->made |= EDR_MADE_TREE;
        rc = Edr_RwLock_init(ctx, &vs->lock);
    }
    if (!rc) {
        doc->made |= EDR_MADE_VIEW;
        rc = Pal_Mutex_init(ctx, &doc->recordMutex);
    }
    if (!rc) {
        doc->made |= EDR_MADE_RECORD;
        // The first user is the caller. Holds stay at zero, since they are counted apart.
        doc->users = 1;
        doc->loads = 1;
        rc = Edr_Node_createGroup(0, &doc->root);
    }
    if (!rc) {
        Edr_Node_countRef(doc->root, true);
        // The lowest bit of the module options makes this document's processor use
        // EVENT_FLAG_SYNC_DRAIN.
        int sync = ctx->edrModule && (ctx->edrModule->options & 1);
        rc = Event_createProcessorFlags(ctx, &doc->events, sync ? EVENT_FLAG_SYNC_DRAIN : 0);
    }
    if (!rc)
        rc = Event_addHandler(ctx, doc->events, EDR_NODE_EVENT_TYPE, Edr_Doc_dispatchNodeEvent, doc);
    if (!rc)
        rc = Event_addHandler(ctx, doc->events, 10, emptyListener, doc);
    if (!rc)
        rc = Edr_Doc_stylesInit(doc);
    if (!rc) {
        // The bit is set only after success, as the failure path uses it to decide whether the
        // manager's mutex exists.
        rc = Edr_Doc_initManager(doc);
        if (!rc)
            doc->made |= EDR_MADE_MANAGER;
    }
    if (!rc)
        rc = Edr_ChangeQueue_create(ctx, &doc->changes);
    if (!rc) {
        rc = Pal_Mutex_init(ctx, &doc->callbackMutex);
        if (!rc)
            doc->made |= EDR_MADE_CALLBACK;
    }
    if (!rc) {
        rc = Pal_Sem_init(ctx, &doc->questionSem, 1, 1);
        if (!rc)
            doc->made |= EDR_MADE_QUESTION;
    }
    if (!rc) {
        // The three callbacks and their user pointer are copied under the module's mutex, so a
        // document cannot get new callbacks with an old user pointer.
        if (Edr_Module *m = ctx->edrModule) {
            Pal_Mutex_lock(&m->mutex);
            doc->hostUser = m->hostUser;
            memcpy(doc->hostCallbacks, m->hostCallbacks, sizeof doc->hostCallbacks);
            Pal_Mutex_unlock(&m->mutex);
        }
        doc->defaultTarget = Ustring_fromAscii("_self");
        if (!doc->defaultTarget)
            rc = EDR_NO_MEMORY;
    }
    // Both hooks are required, so no layout state is made that could not be destroyed later. The
    // destroy routine is kept beside the state because the engine's hooks may change.
    if (!rc && ctx->layout.createDocState && ctx->layout.destroyDocState) {
        rc = ctx->layout.createDocState(&vs->layoutState);
        if (!rc)
            vs->destroyLayoutState = ctx->layout.destroyDocState;
    }
    // The engine's notes reach the document only once everything they touch is made: they are
    // handled on the engine's own threads, and one taken before the manager existed (a reflow
    // note sent to every document, say) would lock its mutex and start its job before they were
    // set up, while the set-up then made the mutex anew under the lock it held.
    if (!rc && Edr_engineEvents(ctx)) {
        rc = Event_addHandler(ctx, Edr_engineEvents(ctx), EVENT_TYPE_DOC, Edr_Doc_onEngineEvent, doc);
        if (!rc) {
            rc = Event_addHandler(ctx, Edr_engineEvents(ctx), EVENT_TYPE_LOAD, Edr_Doc_onEngineEvent, doc);
            // Both handlers or neither: listening can describe the pair with one flag only if the
            // first is taken back when the second fails.
            if (rc)
                Event_removeHandler(Edr_engineEvents(ctx), EVENT_TYPE_DOC, Edr_Doc_onEngineEvent, doc);
        }
        doc->listening = rc == 0;
    }
    if (rc) {
        freeParts(doc);
        // The state can exist without its routine only if creating it failed, and then it is left
        // alone here.
        if (vs->layoutState && vs->destroyLayoutState)
            vs->destroyLayoutState(vs->layoutState);
        Edr_Doc_stylesFinal(doc);
        if (doc->root)
            Edr_Node_freeTree(doc, doc->root);
        // Comes after the tree, in the same order as in a release, because nodes being freed may
        // still reach the closed queue.
        Edr_ChangeQueue_destroy(doc, doc->changes);
        doc->changes = nullptr;
        if (doc->made & EDR_MADE_QUESTION)
            Pal_Sem_destroy(&doc->questionSem);
        if (doc->made & EDR_MADE_CALLBACK)
            Pal_Mutex_destroy(&doc->callbackMutex);
        if (doc->made & EDR_MADE_MANAGER)
            Pal_Mutex_destroy(&doc->mgr.mutex);
        if (doc->made & EDR_MADE_RECORD)
            Pal_Mutex_destroy(&doc->recordMutex);
        if (doc->made & EDR_MADE_VIEW)
            Edr_RwLock_destroy(&vs->lock);
        if (doc->made & EDR_MADE_TREE)
            Edr_RwLock_destroy(&doc->tree);
        if (doc->made & EDR_MADE_JOB_MUTEX)
            Pal_Mutex_destroy(&doc->jobMutex);
        Pal_Mem_free(doc->defaultTarget);
        Pal_Mem_free(vs);
        Pal_Mem_free(doc);
        return EDR_NO_MEMORY;
    }
    // Linked last, so a search of the open documents cannot find one that may still be unwound.
    Edr_Doc_linkToEngine(doc);
    doc->stateCode = EDR_STATE_NEW;
    // Here -1 stands for a length not known yet; Edr_Doc_setSourceInfo uses the same value.
    doc->contentLength = -1;
    *out = doc;
    if (rootOut)
        *rootOut = doc->root;
    return EDR_OK;
}

int Edr_Doc_createFirstPageOnly(Engine_Context *ctx, Edr_Doc **out, Edr_Node **root)
{
    int rc = Edr_Doc_create(ctx, out, root);
    // A success means out was not null, as Edr_Doc_create refuses a null one.
    if (!rc)
        (*out)->firstPageOnly = 1;
    return rc;
}

/* ---- references and holds ---- */

void Edr_Doc_addRef(Edr_Doc *doc)
{
    Pal_Mutex_lock(&doc->recordMutex);
    doc->users++;
    Pal_Mutex_unlock(&doc->recordMutex);
}

int Edr_Doc_tryAddRef(Edr_Doc *doc, Edr_Doc **out)
{
    *out = nullptr;
    if (!doc)
        return EDR_OK;
    Pal_Mutex_lock(&doc->recordMutex);
    // A document that is closing still has users at 1 until its contents are gone, so the count
    // alone would let a new user in. Refusal shows as a null *out, not in the result.
    if (doc->users > 0 && !doc->closing) {
        doc->users++;
        *out = doc;
    }
    Pal_Mutex_unlock(&doc->recordMutex);
    return EDR_OK;
}

// A hold keeps the record, its two tree and view locks and its view state, but not the contents.
// The document can still be released under it, and the holder is then left with a reset record.
void Edr_Doc_addHold(Edr_Doc *doc)
{
    Pal_Mutex_lock(&doc->recordMutex);
    doc->holds++;
    Pal_Mutex_unlock(&doc->recordMutex);
}

void Edr_Doc_hold(Edr_Doc **out, Edr_Doc *doc)
{
    if (doc)
        Edr_Doc_addHold(doc);
    *out = doc;
}

// Layout's record goes by the routine it was stored with: layout may have left the engine's hooks
// since.
static void freeLayoutState(Edr_Doc *doc)
{
    Pal_Mutex_lock(&doc->recordMutex);
    Edr_ViewState *vs = doc->viewState;
    void *state = vs->layoutState;
    void (*destroy)(void *) = vs->destroyLayoutState;
    // Taken out under the lock, so the state is destroyed once even though both a release and
    // freeRecord come here. The routine itself runs without the lock.
    vs->layoutState = nullptr;
    Pal_Mutex_unlock(&doc->recordMutex);
    if (state && destroy)
        destroy(state);
}

static void freeRecord(Edr_Doc *doc)
{
    // Needs recordMutex, so it comes before that is destroyed. The tree and view locks are already
    // gone, destroyed by the caller.
    freeLayoutState(doc);
    Edr_Doc_releaseProgress(doc->progress);
    Pal_Mutex_destroy(&doc->recordMutex);
    Edr_Doc_freeFocusState(doc);
    Pal_Mem_free(doc->viewState);
    Pal_Mem_free(doc);
}

void Edr_Doc_releaseHold(Edr_Doc *doc)
{
    if (!doc)
        return;
    Pal_Mutex_lock(&doc->recordMutex);
    // The record goes only when users are at zero too; while a user is left, the later release
    // frees it. Both sides decide under recordMutex, so just one of them does.
    bool last = --doc->holds == 0 && doc->users == 0;
    Pal_Mutex_unlock(&doc->recordMutex);
    if (last) {
        // A reset record kept its two locks so that late readers found them working.
        Edr_RwLock_destroy(&doc->viewState->lock);
        Edr_RwLock_destroy(&doc->tree);
        freeRecord(doc);
    }
}

// Returns 0 when the caller has the last reference. It is then still counted, and the caller has
// to end the document.
int Edr_Doc_dropUserUnlessLast(Edr_Doc *doc)
{
    Pal_Mutex_lock(&doc->recordMutex);
    bool dropped = doc->users > 1;
    if (dropped)
        doc->users--;
    Pal_Mutex_unlock(&doc->recordMutex);
    return dropped;
}

int Edr_Doc_isClosing(Edr_Doc *doc)
{
    Pal_Mutex_lock(&doc->recordMutex);
    int c = doc->closing;
    Pal_Mutex_unlock(&doc->recordMutex);
    return c;
}

int32_t Edr_Doc_getUserCount(Edr_Doc *doc)
{
    Pal_Mutex_lock(&doc->recordMutex);
    int32_t n = doc->users;
    Pal_Mutex_unlock(&doc->recordMutex);
    return n;
}

// Drops one user; the last one takes the document down. First everything that could still run on
// it is stopped, then the contents are freed, and at the end the record is either freed or, while
// holds remain, reset and kept. The order matters: jobs and handlers touch the tree, nodes touch
// the change queue, and both need the locks that go last.
void Edr_Doc_release(Edr_Doc *doc)
{
    if (!doc)
        return;
    Pal_Mutex_lock(&doc->recordMutex);
    if (doc->users > 1) {
        doc->users--;
        Pal_Mutex_unlock(&doc->recordMutex);
        return;
    }
    if (doc->users <= 0 || doc->closing) {
        // A reset record has no user left to drop.
        Pal_Mutex_unlock(&doc->recordMutex);
        return;
    }
    // Set while users is still 1. From here Edr_Doc_tryAddRef refuses, a second release returns at
    // once, and Edr_Doc_offerLayoutState takes nothing.
    doc->closing = 1;
    Pal_Mutex_unlock(&doc->recordMutex);
    Edr_Doc_stopMarquees(doc);

    Pal_Mutex_lock(&doc->jobMutex);
    Worker_Job *job = doc->translateJob;
    // Taken out under jobMutex so that this thread alone owns the job. It is asked to stop now and
    // destroyed further down, which gives it time to end meanwhile.
    doc->translateJob = nullptr;
    doc->translateActive = 0;
    Pal_Mutex_unlock(&doc->jobMutex);
    if (job)
        Worker_cancelJob(job);

    // The manager goes first: its running pass is asked to stop and is waited for here, where
    // the write lock below would otherwise wait for the whole pass. Once closed, the manager
    // starts no job and drops every wake.
    Edr_Doc_stopManager(doc);
    // Waits until the present readers and writers have left, so whoever takes the lock afterwards
    // sees destroying set.
    Edr_writeLockUninterruptible(doc);
    doc->destroying = 1;
    Edr_writeUnlock(doc);

    if (doc->listening) {
        Event_removeHandler(Edr_engineEvents(doc->engine), EVENT_TYPE_DOC, Edr_Doc_onEngineEvent, doc);
        Event_removeHandler(Edr_engineEvents(doc->engine), EVENT_TYPE_LOAD, Edr_Doc_onEngineEvent, doc);
        doc->listening = 0;
    }
    if (job)
        Worker_destroyJob(job);

    // Called while the tree and the agent's data are still there. The agent table therefore has to
    // outlive the documents that use it.
    if (doc->agent && doc->agent->closeDocument)
        doc->agent->closeDocument(doc);

    Doc_freePendingEntries(doc);
    if (doc->freeJobList)
        doc->freeJobList(doc);
    freeParts(doc); /* closes the change queue without running it, stops the event processor */
    // From here Edr_Doc_holdIfOpen no longer finds the document. A hold it gave out earlier is
    // counted and is seen at the end.
    Edr_Doc_unlinkFromEngine(doc);
    Pal_Mem_free(doc->defaultTarget);
    Pal_Mem_free(doc->title);
    // The whole tree goes below, so the selection's node references need no releasing.
    Edr_Selection_freeRecord(static_cast<Edr_Selection *>(doc->viewState->selection));
    doc->viewState->selection = nullptr;
    Edr_Doc_closeFocusState(doc);
    if (doc->root)
        Edr_Node_freeTree(doc, doc->root);
    // Content cut from its page by Edr_Doc_setPagePending waits in this list. Each node is
    // unlinked before it is freed, so one call does not run into its neighbours.
    for (Edr_Node *n = doc->detached; n;) {
        Edr_Node *next = n->next;
        n->next = nullptr;
        Edr_Node_freeTree(doc, n);
        n = next;
    }
    for (Edr_Node *n = doc->freeList; n;) {
        Edr_Node *next = n->next;
        n->next = nullptr;
        Edr_Node_freeTree(doc, n);
        n = next;
    }
    // Image jobs stop only as the nodes owning them are freed; until here the closed queue has
    // dropped what they pushed, and now none is left to push.
    Edr_ChangeQueue_destroy(doc, doc->changes);
    doc->changes = nullptr;
    Atom_destroyTable(doc->atoms);
    Edr_Url_destroy(doc->url);
    Edr_Url_destroy(doc->baseUrl);
    for (Edr_SharedGroup *g = doc->sharedGroups; g;) {
        Edr_SharedGroup *next = g->next;
        Pal_Mem_free(g);
        g = next;
    }
    for (Edr_NumberedGroup *g = doc->numberedGroups; g;) {
        Edr_NumberedGroup *next = g->next;
        Pal_Mem_free(g);
        g = next;
    }
    // Only the table is freed here, after the nodes it refers to.
    Edr_Doc_freeNodeUserData(doc);
    Edr_Doc_freeParkedHandlers(doc);
    Edr_Doc_freeViews(doc);
    // Done now even if holds remain; the same call in freeRecord then finds no state.
    freeLayoutState(doc);
    Pal_Mem_free(doc->fonts); /* the font engine releases its faces once it exists */
    Edr_Doc_stylesFinal(doc);
    Pal_Mem_free(doc->mimeType);
    Edr_SecurityInfo_destroy(doc->security);
    doc->security = nullptr;
    Edr_Doc_endAllBusy(doc);
    Edr_Stream_close(doc->sourceStream);
    // These need no look at the made bits, since a document that was handed out has them all.
    Pal_Mutex_destroy(&doc->mgr.mutex);
    Pal_Mutex_destroy(&doc->callbackMutex);
    Pal_Sem_destroy(&doc->questionSem);
    Pal_Mutex_destroy(&doc->jobMutex);

    Pal_Mutex_lock(&doc->recordMutex);
    Edr_Stream_close(doc->retainedStream);
    doc->retainedStream = nullptr;
    // Someone still holds the record, so it is emptied in place. This is decided under
    // recordMutex, so a hold being released at the same moment is counted either before or after,
    // not halfway.
    if (doc->holds > 0) {
        Engine_Context *ctx = doc->engine;
        void *progress = doc->progress;
        Edr_ViewState *vs = doc->viewState;
        Edr_RwLock tree = doc->tree;
        size_t from = offsetof(Edr_Doc, tree);
        // Zeroes the members laid out from tree up to but not including engine. Their order in
        // Edr_Doc therefore decides what survives: a member that must outlive the reset has to lie
        // outside this range or be saved and put back as below.
        memset(reinterpret_cast<char *>(doc) + from, 0, offsetof(Edr_Doc, engine) - from);
        doc->tree = tree;
        doc->tree.readers = 0;
        doc->engine = ctx;
        doc->progress = progress;
        doc->viewState = vs;
        vs->views = nullptr;
        // Marks the record as finished: another release returns early, and Edr_Doc_tryAddRef gives
        // nothing.
        doc->closing = 1;
        doc->users = 0;
        // This hold belongs to the notice. It keeps the record alive after the unlock, when the
        // other holders may let go, and parkReset takes it over.
        doc->holds++;
        Pal_Mutex_unlock(&doc->recordMutex);
        // Whoever holds the record waits for this notice to let it go (a replacing page loads
        // only then): when memory is short the extra hold stays and the tick posts it later.
        parkReset(ctx, doc, postReset(ctx, doc));
    } else {
        Pal_Mutex_unlock(&doc->recordMutex);
        Edr_RwLock_destroy(&doc->viewState->lock);
        Edr_RwLock_destroy(&doc->tree);
        freeRecord(doc);
    }
}

// Gives a user reference the caller must release, or null when there is no parent or it is
// closing. The read lock keeps the parent link from being changed meanwhile.
Edr_Doc *Edr_Doc_getParent(Edr_Doc *doc)
{
    Edr_readLock(doc);
    Edr_Doc *parent = doc->parent, *out = nullptr;
    Edr_Doc_tryAddRef(parent, &out);
    Edr_readUnlock(doc);
    return out;
}

// Unlike Edr_Doc_getParent this also returns a parent that is closing, because a hold keeps only
// the record. It is given back with Edr_Doc_releaseHold.
Edr_Doc *Edr_Doc_holdParent(Edr_Doc *doc)
{
    Edr_readLock(doc);
    Edr_Doc *parent = doc->parent;
    if (parent)
        Edr_Doc_addHold(parent);
    Edr_readUnlock(doc);
    return parent;
}

// Climbs with a reference on the current document and stops below one marked as root. With root R
// holding A and A holding B, a start at B gives A; a start at R gives R, which has no parent. The
// caller releases the result, which is null if the start was closing.
Edr_Doc *Edr_Doc_getOutermost(Edr_Doc *doc)
{
    Edr_Doc *cur = nullptr;
    Edr_Doc_tryAddRef(doc, &cur);
    while (cur) {
        Edr_Doc *parent = Edr_Doc_getParent(cur);
        if (!parent)
            break;
        if (parent->isRoot) {
            Edr_Doc_release(parent);
            break;
        }
        // The parent is already referenced at this point, so the child can be let go.
        Edr_Doc_release(cur);
        cur = parent;
    }
    return cur;
}

Edr_Node *Edr_Doc_getHostNode(Edr_Doc *doc)
{
    Edr_readLock(doc);
    Edr_Doc *parent = doc->parent;
    Edr_Node *host = doc->hostNode;
    // The child's lock is released before the parent's is taken, so the two tree locks are not
    // held together here.
    Edr_readUnlock(doc);
    if (!parent || !host)
        return nullptr;
    Edr_Node *out = nullptr;
    Edr_readLock(parent);
    // The frame may have been given another document between the two locks, so it counts only if
    // it still names this one. The returned node carries a reference.
    if (Edr_Node_getType(host) == EDR_NODE_FRAME && host->u.frame.doc == doc && !Edr_Node_addRefUnlessDeleted(parent, host))
        out = host;
    Edr_readUnlock(parent);
    return out;
}

// A document without a parent also answers 1.
int Edr_Doc_parentIsRoot(Edr_Doc *doc)
{
    Edr_readLock(doc);
    Edr_Doc *parent = doc->parent;
    int r = !parent || parent->isRoot;
    Edr_readUnlock(doc);
    return r;
}

/* ---- accessors ---- */

int Edr_Doc_getUrl(Edr_Doc *doc, Url **out)
{
    *out = nullptr;
    Edr_readLock(doc);
    int rc = EDR_OK;
    // A document without a URL gives EDR_OK and a null result; only a failed copy is an error.
    if (doc->url && !(*out = Edr_Url_copy(doc->url)))
        rc = EDR_NO_MEMORY;
    Edr_readUnlock(doc);
    return rc;
}

// The copy is made before the lock and the old URL destroyed after it, so the write lock covers
// just the swap. A null url empties the slot. The slot must be a member of this document, as its
// lock is the one taken.
static int replaceUrl(Edr_Doc *doc, Url **slot, const Url *url)
{
    Url *copy = nullptr;
    if (url && !(copy = Edr_Url_copy(url)))
        return EDR_NO_MEMORY;
    int rc = Edr_writeLock(doc);
    if (rc) {
        Edr_Url_destroy(copy);
        return rc;
    }
    Url *old = *slot;
    *slot = copy;
    Edr_writeUnlock(doc);
    Edr_Url_destroy(old);
    return EDR_OK;
}

int Edr_Doc_setUrl(Edr_Doc *doc, const Url *url) { return replaceUrl(doc, &doc->url, url); }

// A link is kept as the page wrote it and resolved when it is followed. Links already in the tree
// were written under the base that held until now, so they are made absolute against it before
// the new base takes over; a link that cannot be resolved (no URL services, a malformed address)
// stays as written.
static int resolveLinkAgainst(Edr_Node *node, int *, int *, void *user)
{
    Edr_GroupExt *ext = node->u.group.ext;
    if (!ext || !ext->link)
        return 0;
    Url *abs = Edr_Url_resolve(static_cast<const Url *>(user), ext->link);
    // The new address is complete before the old one is destroyed, so a failed resolve leaves the
    // link usable.
    if (abs) {
        Edr_Url_destroy(ext->link);
        ext->link = abs;
    }
    return 0;
}

// A null url removes the base, and the document's own URL serves again. Links in the tree keep
// their target: b.html written under the directory /one/ still leads to /one/b.html after the base
// becomes /two/.
int Edr_Doc_setBaseUrl(Edr_Doc *doc, const Url *url)
{
    Url *copy = nullptr;
    if (url && !(copy = Edr_Url_copy(url)))
        return EDR_NO_MEMORY;
    int rc = Edr_writeLock(doc);
    if (rc) {
        Edr_Url_destroy(copy);
        return rc;
    }
    // The base in force until now: the one set earlier, or else the document's URL. It is
    // destroyed only after the traversal that uses it.
    const Url *previous = doc->baseUrl ? doc->baseUrl : doc->url;
    if (previous && doc->root)
        Edr_Node_traverse(resolveLinkAgainst, nullptr, const_cast<Url *>(previous), 1, doc->root);
    Url *old = doc->baseUrl;
    doc->baseUrl = copy;
    Edr_writeUnlock(doc);
    Edr_Url_destroy(old);
    return EDR_OK;
}

// The base if one is set, else the document's URL. With neither, the result is EDR_NO_MEMORY and a
// null URL, where Edr_Doc_getUrl would give EDR_OK.
int Edr_Doc_getBaseUrl(Edr_Doc *doc, Url **out)
{
    *out = nullptr;
    Edr_readLock(doc);
    const Url *u = doc->baseUrl ? doc->baseUrl : doc->url;
    int rc = EDR_NO_MEMORY;
    if (u && (*out = Edr_Url_copy(u)))
        rc = EDR_OK;
    Edr_readUnlock(doc);
    return rc;
}

int Edr_Doc_getMimeType(Edr_Doc *doc, char16_t **out, int32_t *kind)
{
    *out = nullptr;
    Edr_readLock(doc);
    int rc = EDR_OK;
    if (doc->mimeType && !(*out = Ustring_strdup(doc->mimeType)))
        rc = EDR_NO_MEMORY;
    // Read under the same lock as the text, so type and kind match.
    if (kind)
        *kind = doc->mimeKind;
    Edr_readUnlock(doc);
    return rc;
}

int Edr_Doc_setMimeType(Edr_Doc *doc, const char16_t *mime, int32_t kind)
{
    char16_t *copy = nullptr;
    if (mime && !(copy = Ustring_strdup(mime)))
        return EDR_NO_MEMORY;
    int rc = Edr_writeLock(doc);
    if (rc) {
        Pal_Mem_free(copy);
        return rc;
    }
    char16_t *old = doc->mimeType;
    doc->mimeType = copy;
    doc->mimeKind = kind;
    Edr_writeUnlock(doc);
    Pal_Mem_free(old);
    // Posted after the unlock. If posting fails the type is set all the same, and the caller gets
    // the error of the post.
    return Edr_postDocNote(doc->engine, EDR_NOTE_MIME_SET, doc, 0);
}

int Edr_Doc_resolveUrl(Edr_Doc *doc, const Url *url, Url **out)
{
    if (!out)
        return EDR_NULL_ARGUMENT;
    *out = nullptr;
    if (!doc || !url)
        return EDR_NULL_ARGUMENT;
    Edr_readLock(doc);
    const Url *base = doc->baseUrl ? doc->baseUrl : doc->url;
    *out = base ? Edr_Url_resolve(base, url) : Edr_Url_copy(url);
    Edr_readUnlock(doc);
    return *out ? EDR_OK : EDR_NO_MEMORY;
}

int Edr_Doc_setUrlFromStream(Edr_Doc *doc, Edr_Stream *stream)
{
    if (!doc || !stream)
        return EDR_NULL_ARGUMENT;
    Url *url = Edr_Stream_getUrl(stream);
    if (!url)
        return EDR_MISSING_OBJECT;
    int rc = Edr_Doc_setUrl(doc, url);
    // Edr_Doc_setUrl stored its own copy, so this one is destroyed whether or not that succeeded.
    Edr_Url_destroy(url);
    return rc;
}

void Edr_SecurityInfo_destroy(Edr_SecurityInfo *info)
{
    if (!info)
        return;
    for (char16_t *t : info->text)
        Pal_Mem_free(t);
    Pal_Mem_free(info);
}

// A null source is a success with a null result. The caller owns the copy and ends it with
// Edr_SecurityInfo_destroy.
int Edr_SecurityInfo_copy(const Edr_SecurityInfo *from, Edr_SecurityInfo **out)
{
    *out = nullptr;
    if (!from)
        return EDR_OK;
    auto *c = (Edr_SecurityInfo *)Pal_Mem_calloc(1, sizeof(Edr_SecurityInfo));
    if (!c)
        return EDR_NO_MEMORY;
    for (int i = 0; i < 4; i++)
        if (from->text[i] && !(c->text[i] = Ustring_strdup(from->text[i]))) {
            // The record was zeroed when allocated, so the texts not reached yet are null and the
            // partial copy can be destroyed like a whole one.
            Edr_SecurityInfo_destroy(c);
            return EDR_NO_MEMORY;
        }
    c->word[0] = from->word[0];
    c->word[1] = from->word[1];
    *out = c;
    return EDR_OK;
}

int Edr_Doc_getSecurityInfo(Edr_Doc *doc, Edr_SecurityInfo **out)
{
    if (!doc || !out)
        return EDR_NULL_ARGUMENT;
    Edr_readLock(doc);
    // Copied under the lock because Edr_Doc_setSourceInfo may destroy the details as soon as it
    // gets the write lock.
    int rc = Edr_SecurityInfo_copy(doc->security, out);
    Edr_readUnlock(doc);
    return rc;
}

// Asks the stream for everything first and takes the write lock only to store the answers, so a
// slow stream does not keep readers out.
int Edr_Doc_setSourceInfo(Edr_Doc *doc, Edr_Stream *stream)
{
    uint32_t size[2] = {0, 0};
    if (Edr_Stream_query(stream, EDR_STREAM_QUERY_SIZE, size))
        size[0] = size[1] = 0;
    char16_t *mime = nullptr;
    Edr_Stream_query(stream, EDR_STREAM_QUERY_MIME, &mime);
    // Only a secure loader reports these; local files and memory report neither. The details
    // are the present source's: a source without any leaves none from an earlier one.
    int32_t level = 0;
    if (Edr_Stream_query(stream, EDR_STREAM_QUERY_SECURITY, &level) != EDR_OK)
        level = 0;
    Edr_SecurityInfo *details = nullptr;
    if (Edr_Stream_query(stream, EDR_STREAM_QUERY_SECURITY_DETAILS, &details) != EDR_OK)
        details = nullptr;
    int rc = Edr_writeLock(doc);
    if (rc) {
        Pal_Mem_free(mime);
        Edr_SecurityInfo_destroy(details);
        return rc;
    }
    // The stream gives the size as two 32-bit halves, the low one first: 5 and 1 make 4294967301.
    doc->sourceSize = ((uint64_t)size[1] << 32) | size[0];
    // A type set earlier wins over the stream's. When the stream's is used the document takes over
    // the text, and the local pointer is cleared so that it is not freed below.
    if (!doc->mimeType && mime) {
        doc->mimeType = mime;
        doc->mimeKind = Mime_kindOfType(mime);
        mime = nullptr;
    }
    doc->contentLength = doc->sourceSize ? (int32_t)doc->sourceSize : -1;
    Edr_SecurityInfo_destroy(doc->security);
    doc->security = details;
    Edr_writeUnlock(doc);
    Pal_Mem_free(mime);
    // Level 1 posts the secure note and level 2 the mixed one. Any other value, including the 0
    // left by a failed query, posts the insecure note.
    const int note = level == 1 ? EDR_NOTE_SECURE : level == 2 ? EDR_NOTE_MIXED : EDR_NOTE_INSECURE;
    return Edr_postDocNote(doc->engine, note, doc, 0);
}

int32_t Edr_Doc_getLength(Edr_Doc *doc)
{
    Edr_readLock(doc);
    int32_t v = doc->contentLength;
    Edr_readUnlock(doc);
    return v;
}

uint64_t Edr_Doc_getSourceSize(Edr_Doc *doc)
{
    Edr_readLock(doc);
    uint64_t v = doc->sourceSize;
    Edr_readUnlock(doc);
    return v;
}

// A null title or a length of zero removes the title. The text need not end in a zero, as length
// says how much is copied.
int Edr_Doc_setTitle(Edr_Doc *doc, const char16_t *title, size_t length)
{
    char16_t *copy = nullptr;
    if (title && length && !(copy = Ustring_strndup(title, length)))
        return EDR_NO_MEMORY;
    int rc = Edr_writeLock(doc);
    if (rc) {
        Pal_Mem_free(copy);
        return rc;
    }
    char16_t *old = doc->title;
    doc->title = copy;
    Edr_writeUnlock(doc);
    Pal_Mem_free(old);
    return EDR_OK;
}

int Edr_Doc_getTitle(Edr_Doc *doc, char16_t **out)
{
    *out = nullptr;
    Edr_readLock(doc);
    int rc = EDR_OK;
    if (doc->title && !(*out = Ustring_strdup(doc->title)))
        rc = EDR_NO_MEMORY;
    Edr_readUnlock(doc);
    return rc;
}

void Edr_Doc_setEncoding(Edr_Doc *doc, int32_t id)
{
    Edr_writeLockUninterruptible(doc);
    doc->encoding = id;
    Edr_writeUnlock(doc);
}

int32_t Edr_Doc_getEncoding(Edr_Doc *doc)
{
    Edr_readLock(doc);
    int32_t v = doc->encoding;
    Edr_readUnlock(doc);
    return v;
}

// Stores the value that Edr_Doc_getStateCode returns, replacing the EDR_STATE_NEW set at creation.
void Edr_Doc_setKind(Edr_Doc *doc, int32_t code)
{
    Edr_writeLockUninterruptible(doc);
    doc->stateCode = code;
    Edr_writeUnlock(doc);
}

int32_t Edr_Doc_getStateCode(Edr_Doc *doc) { return doc->stateCode; }

// Takes ownership of copy. The name is passed only to tell a failed copy from a wish to have no
// target: a name without a copy means memory ran out, while both null clears the target.
static int replaceDefaultTarget(Edr_Doc *doc, const char16_t *name, char16_t *copy)
{
    if (name && !copy)
        return EDR_NO_MEMORY;
    Edr_writeLockUninterruptible(doc);
    char16_t *old = doc->defaultTarget;
    doc->defaultTarget = copy;
    Edr_writeUnlock(doc);
    Pal_Mem_free(old);
    return EDR_OK;
}

int Edr_Doc_setDefaultTarget(Edr_Doc *doc, const char16_t *name)
{
    return replaceDefaultTarget(doc, name, name ? Ustring_strdup(name) : nullptr);
}

int Edr_Doc_setBaseTarget(Edr_Doc *doc, const char16_t *name, size_t length)
{
    return replaceDefaultTarget(doc, name, name ? Ustring_strndup(name, length) : nullptr);
}

int Edr_Doc_getDefaultTarget(Edr_Doc *doc, char16_t **out)
{
    Edr_readLock(doc);
    *out = doc->defaultTarget ? Ustring_strdup(doc->defaultTarget) : nullptr;
    int rc = doc->defaultTarget && !*out ? EDR_NO_MEMORY : EDR_OK;
    Edr_readUnlock(doc);
    return rc;
}

// Returns 1 both when the copy failed and when no target is set; 0 means *out holds a copy.
int Edr_Doc_getBaseTarget(Edr_Doc *doc, char16_t **out)
{
    *out = nullptr;
    return Edr_Doc_getDefaultTarget(doc, out) || !*out ? 1 : 0;
}

// Adds to the bits already there; passing fewer bits takes none away.
void Edr_Doc_setCapabilities(Edr_Doc *doc, uint32_t bits)
{
    Edr_writeLockUninterruptible(doc);
    doc->capabilities |= bits;
    Edr_writeUnlock(doc);
}

int Edr_Doc_hasCapabilities(Edr_Doc *doc, uint32_t mask)
{
    if (!doc)
        return 0;
    // Every bit of the mask must be present: with capabilities 5, mask 4 gives 1 but mask 6 gives
    // 0. An empty mask gives 1.
    return (doc->capabilities & mask) == mask;
}

// Needs both the configuration value read at creation and an agent or caller that has set the
// capability.
int Edr_Doc_isPageOnDemand(Edr_Doc *doc)
{
    return doc->pageOnDemand && Edr_Doc_hasCapabilities(doc, EDR_CAP_PAGES_ON_DEMAND);
}

void Edr_Doc_setLayoutMode(Edr_Doc *doc, int32_t mode)
{
    Edr_writeLockUninterruptible(doc);
    doc->layoutMode = mode;
    Edr_writeUnlock(doc);
}

int32_t Edr_Doc_getLayoutMode(Edr_Doc *doc) { return doc->layoutMode; }
int Edr_Doc_isStrictMode(Edr_Doc *doc) { return doc->layoutMode != 1; }

// The document takes ownership of the table and destroys the one before it, unless the same table
// is given again. Atom numbers from the old table mean nothing in the new one.
void Edr_Doc_setAtomTable(Edr_Doc *doc, Atom_Table *table)
{
    Edr_writeLockUninterruptible(doc);
    Atom_Table *old = doc->atoms;
    doc->atoms = table;
    Edr_writeUnlock(doc);
    if (old != table)
        Atom_destroyTable(old);
}

int Edr_Doc_hasAtomTable(Edr_Doc *doc) { return doc->atoms != nullptr; }

static const char kNoNames[] = "\0";

// Creates the table on first use, which is why it takes the write lock even for a name that is
// already known. On failure *atom is left unset.
int Edr_Doc_internName(Edr_Doc *doc, const char16_t *name, size_t length, int *atom)
{
    int rc = Edr_writeLock(doc);
    if (rc)
        return rc;
    if (!doc->atoms)
        doc->atoms = Atom_createTable(kNoNames);
    int id = doc->atoms ? Atom_add(doc->atoms, name, length) : 0;
    Edr_writeUnlock(doc);
    if (id <= 0)
        return EDR_NO_MEMORY;
    *atom = id;
    return EDR_OK;
}

// Looks a name up without adding it; 0 stands for an unknown name and for a document with no
// table.
int Edr_Doc_findNameN(Edr_Doc *doc, const char16_t *name, size_t length)
{
    Edr_readLock(doc);
    int id = doc->atoms ? Atom_lookupN(doc->atoms, name, length) : 0;
    Edr_readUnlock(doc);
    return id > 0 ? id : 0;
}

int Edr_Doc_findName(Edr_Doc *doc, const char16_t *name) { return Edr_Doc_findNameN(doc, name, Ustring_strlen(name)); }

char16_t *Edr_Doc_getAtomName(Edr_Doc *doc, int atom)
{
    if (atom <= 0)
        return nullptr;
    Edr_readLock(doc);
    char16_t *name = doc->atoms ? Atom_copyName(doc->atoms, atom) : nullptr;
    Edr_readUnlock(doc);
    return name;
}

int Edr_Doc_addFont(Edr_Doc *doc, void *font)
{
    int rc = Edr_writeLock(doc);
    if (rc)
        return rc;
    if (doc->fontCount == doc->fontCapacity) {
        // Room grows 8, 16, 32. The new array is stored only when realloc succeeded, so a failure
        // keeps the fonts already added.
        int cap = doc->fontCapacity ? doc->fontCapacity * 2 : 8;
        void **grown = (void **)Pal_Mem_realloc(doc->fonts, sizeof(void *) * cap);
        if (!grown) {
            Edr_writeUnlock(doc);
            return EDR_NO_MEMORY;
        }
        doc->fonts = grown;
        doc->fontCapacity = cap;
    }
    doc->fonts[doc->fontCount++] = font;
    Edr_writeUnlock(doc);
    return EDR_OK;
}

// Keeps the pointer, not a copy, so the table must stay valid until the document has been
// released.
void Edr_Doc_setAgent(Edr_Doc *doc, const Edr_AgentOps *agent)
{
    Edr_writeLockUninterruptible(doc);
    doc->agent = agent;
    Edr_writeUnlock(doc);
}

const Edr_AgentOps *Edr_Doc_getAgent(Edr_Doc *doc)
{
    Edr_readLock(doc);
    const Edr_AgentOps *a = doc->agent;
    Edr_readUnlock(doc);
    return a;
}

void Edr_Doc_setAgentData(Edr_Doc *doc, void *data)
{
    Edr_writeLockUninterruptible(doc);
    doc->agentData = data;
    Edr_writeUnlock(doc);
}

void *Edr_Doc_getAgentData(Edr_Doc *doc)
{
    Edr_readLock(doc);
    void *data = doc->agentData;
    Edr_readUnlock(doc);
    return data;
}

// The document takes ownership of the stream. The one it replaces is closed after the unlock, and
// setting the same stream again closes nothing.
void Edr_Doc_setSourceStream(Edr_Doc *doc, Edr_Stream *stream)
{
    Edr_writeLockUninterruptible(doc);
    Edr_Stream *old = doc->sourceStream;
    doc->sourceStream = stream;
    Edr_writeUnlock(doc);
    if (old != stream)
        Edr_Stream_close(old);
}

// The stream is lent without a reference: replacing it or releasing the document closes it.
Edr_Stream *Edr_Doc_getSourceStream(Edr_Doc *doc)
{
    Edr_readLock(doc);
    Edr_Stream *s = doc->sourceStream;
    Edr_readUnlock(doc);
    return s;
}

// Guarded by recordMutex, not by the tree lock, so it can be set while the tree is locked. The
// document owns the stream, and its release closes it.
void Edr_Doc_setRetainedStream(Edr_Doc *doc, Edr_Stream *stream)
{
    Pal_Mutex_lock(&doc->recordMutex);
    Edr_Stream *old = doc->retainedStream;
    doc->retainedStream = stream;
    Pal_Mutex_unlock(&doc->recordMutex);
    if (old != stream)
        Edr_Stream_close(old);
}

void Edr_Doc_markEmbedded(Edr_Doc *doc) { doc->embedded = 1; }

void Edr_Doc_addLoad(Edr_Doc *doc)
{
    Pal_Mutex_lock(&doc->recordMutex);
    doc->loads++;
    Pal_Mutex_unlock(&doc->recordMutex);
}

// Starts at 1 for a new document, so the first load is counted without a call to Edr_Doc_addLoad.
int32_t Edr_Doc_getLoadCount(Edr_Doc *doc)
{
    Pal_Mutex_lock(&doc->recordMutex);
    int32_t n = doc->loads;
    Pal_Mutex_unlock(&doc->recordMutex);
    return n;
}

int Edr_Doc_isFirstPageOnly(Edr_Doc *doc) { return doc->firstPageOnly; }

// Pages are the children of the root, counted from 0. An index past the end gives null, and a
// negative one gives the first page. The node comes with a reference, which is refused for a node
// already deleted.
Edr_Node *Edr_Doc_getPage(Edr_Doc *doc, int index)
{
    Edr_readLock(doc);
    Edr_Node *n = doc->root ? doc->root->u.group.first : nullptr;
    for (int i = 0; n && i < index; i++)
        n = n->next;
    if (n && Edr_Node_addRefUnlessDeleted(doc, n))
        n = nullptr;
    Edr_readUnlock(doc);
    return n;
}

// Marks a page as pending or not and, with discard, empties it first. A page that does not exist
// is no error: nothing changes and the result is EDR_OK.
int Edr_Doc_setPagePending(Edr_Doc *doc, int index, int discard, int pending)
{
    int rc = Edr_writeLock(doc);
    if (rc)
        return rc;
    Edr_Node *page = doc->root ? doc->root->u.group.first : nullptr;
    for (int i = 0; page && i < index; i++)
        page = page->next;
    if (page) {
        if (discard && Edr_Node_getType(page) == EDR_NODE_GROUP && page->u.group.first) {
            Edr_Node *content = page->u.group.first;
            page->u.group.first = page->u.group.last = nullptr;
            // The nodes stay allocated in the detached list until the document frees them, so they
            // must no longer point to the page they left.
            for (Edr_Node *c = content; c; c = c->next)
                c->parent = nullptr;
            Edr_Node *tail = content;
            while (tail->next)
                tail = tail->next;
            // Puts the content in front of what is already detached: c1, c2 before d1 gives c1,
            // c2, d1.
            tail->next = doc->detached;
            doc->detached = content;
            doc->changeCount++;
        }
        if (pending)
            Edr_Node_setFlags(page, EDR_FLAG_PAGE_PENDING);
        else
            Edr_Node_clearFlags(page, EDR_FLAG_PAGE_PENDING);
        Edr_Node_setFlags(page, EDR_FLAG_CHANGED | EDR_FLAG_PAGE_TOUCHED);
    }
    Edr_writeUnlock(doc);
    return EDR_OK;
}

int Edr_Doc_setCurrentPage(Edr_Doc *doc, int index)
{
    int rc = Edr_writeLock(doc);
    if (rc)
        return rc;
    // Stored even if that page has not been built yet; only the marking below needs the node.
    doc->currentPage = index;
    Edr_Node *page = doc->root ? doc->root->u.group.first : nullptr;
    for (int i = 0; page && i < index; i++)
        page = page->next;
    if (page)
        Edr_Node_setFlags(page, EDR_FLAG_CHANGED | EDR_FLAG_PAGE_TOUCHED);
    Edr_writeUnlock(doc);
    return EDR_OK;
}

int Edr_Doc_getCurrentPage(Edr_Doc *doc) { return doc->currentPage; }
void Edr_Doc_setRequestedPage(Edr_Doc *doc, int index) { doc->requestedPage = index; }
int Edr_Doc_getRequestedPage(Edr_Doc *doc) { return doc->requestedPage; }
// Negative counts are stored as 0. The release store pairs with the acquire load of the getter, so
// the count can be read without the tree lock.
void Edr_Doc_setPageCount(Edr_Doc *doc, int32_t count) { __atomic_store_n(&doc->pageCount, count < 0 ? 0 : count, __ATOMIC_RELEASE); }
int32_t Edr_Doc_getPageCount(Edr_Doc *doc) { return doc ? __atomic_load_n(&doc->pageCount, __ATOMIC_ACQUIRE) : 0; }
Engine_Context *Edr_Doc_getEngine(Edr_Doc *doc) { return doc->engine; }

void *Edr_Doc_getLayoutState(Edr_Doc *doc)
{
    if (!doc)
        return nullptr;
    Pal_Mutex_lock(&doc->recordMutex);
    void *state = doc->viewState->layoutState;
    Pal_Mutex_unlock(&doc->recordMutex);
    return state;
}

// The first state to arrive wins. A result of 1 means the document owns it and will end it with
// destroy; on 0 it still belongs to the caller.
int Edr_Doc_offerLayoutState(Edr_Doc *doc, void *state, void (*destroy)(void *state))
{
    if (!doc || !state || !destroy)
        return 0;
    Pal_Mutex_lock(&doc->recordMutex);
    Edr_ViewState *vs = doc->viewState;
    // A closing record frees its state once and takes no new one.
    const int stored = !vs->layoutState && !doc->closing;
    if (stored) {
        vs->layoutState = state;
        vs->destroyLayoutState = destroy;
    }
    Pal_Mutex_unlock(&doc->recordMutex);
    return stored;
}

int Edr_Doc_isRoot(Edr_Doc *doc) { return doc->isRoot; }
void Edr_Doc_setRoot(Edr_Doc *doc, int flag) { doc->isRoot = flag ? 1 : 0; }
Edr_Node *Edr_Doc_getRoot(Edr_Doc *doc) { return doc->root; }

int Edr_Doc_queryEngine(Edr_Doc *doc, Engine_Context **out)
{
    *out = doc->engine;
    return EDR_OK;
}

void Edr_Doc_setCellHook(Edr_Doc *doc, Edr_CellHook hook) { doc->cellHook = hook; }
int Edr_Doc_hasCellHook(Edr_Doc *doc) { return doc->cellHook != nullptr; }
// Without a hook the caller gets EDR_NO_CELL_HOOK, so it can tell a missing hook from one that
// failed.
int Edr_Doc_callCellHook(Edr_Doc *doc, void *cell, void *out)
{
    return doc->cellHook ? doc->cellHook(doc, cell, out) : EDR_NO_CELL_HOOK;
}
void Edr_Doc_setValueHook(Edr_Doc *doc, Edr_ValueHook hook) { doc->valueHook = hook; }
int Edr_Doc_hasValueHook(Edr_Doc *doc) { return doc->valueHook != nullptr; }
int Edr_Doc_callValueHook(Edr_Doc *doc, void *cell, void *out)
{
    return doc->valueHook ? doc->valueHook(doc, cell, out) : EDR_NO_VALUE_HOOK;
}
void Edr_Doc_setAncestorHook(Edr_Doc *doc, Edr_AncestorHook hook) { doc->ancestorHook = hook; }

int Edr_Doc_setSelectionHook(Edr_Doc *doc, Edr_SelectionHook hook)
{
    if (!doc)
        return EDR_NULL_ARGUMENT;
    if (int rc = Edr_writeLock(doc))
        return rc;
    // Drawing reads it without the tree lock (a view may be drawn while its document is locked
    // for writing), so the word is stored whole.
    __atomic_store_n(&doc->selectionHook, hook, __ATOMIC_RELEASE);
    Edr_writeUnlock(doc);
    return EDR_OK;
}

// With no hook the selection counts as shown. A hook that fails, or leaves shown at 0, hides it,
// as does a null document.
int Edr_Doc_isSelectionShown(Edr_Doc *doc, Edr_Doc *other)
{
    if (!doc)
        return 0;
    Edr_SelectionHook hook = __atomic_load_n(&doc->selectionHook, __ATOMIC_ACQUIRE);
    if (!hook)
        return 1;
    int shown = 0;
    return hook(doc, other, &shown) == 0 && shown != 0;
}

// Runs the hook on the node and then on each parent in turn. It goes on only while the hook
// returns 0 and sets cont, which is reset to 0 for every node, so a hook that leaves it alone ends
// the walk with EDR_OK.
int Edr_Doc_callAncestorHook(Edr_Doc *doc, Edr_Node *node, void *data)
{
    if (!doc->ancestorHook)
        return EDR_NO_ANCESTOR_HOOK;
    for (Edr_Node *n = node; n; n = n->parent) {
        int cont = 0;
        int rc = doc->ancestorHook(doc, n, data, &cont);
        if (rc || !cont)
            return rc;
    }
    return EDR_OK;
}

/* ---- sub-documents ---- */

namespace {

// Empty because the work is in the destructor passed along with it.
void destroyDocBody(void *) {}

void destroyDocDestructor(void *arg)
{
    Edr_Doc *doc = (Edr_Doc *)arg;
    // Read before the release, which may free the document.
    Engine_Context *ctx = doc->engine;
    Edr_Doc_release(doc);
    Edr_Module_endPendingDestroy(ctx);
}

} // namespace

// Ends the document (its last user reference) on a worker of its own, or, once the pool is
// stopping, on a thread of its own; the engine's end waits for it either way.
static void endElsewhere(Edr_Doc *doc)
{
    Engine_Context *ctx = doc->engine;
    // Counted before any thread starts, and ended once on each of the three ways below.
    Edr_Module_beginPendingDestroy(ctx);
    Worker_Job *job = nullptr;
    if (Worker_startJob(ctx, &job, 1, destroyDocBody, doc, destroyDocDestructor, 8192,
                        "(void(*)(void*))destroyDocCallback") == 0) {
        Worker_detachJob(job);
        return;
    }
    Pal_Thread *thread = nullptr;
    if (Pal_Thread_create(ctx, &thread, PAL_THREAD_PRIORITY_NORMAL, destroyDocDestructor, doc, "destroyDocThread",
                          8192) == 0) {
        Pal_Thread_detach(thread);
        return;
    }
    Edr_Doc_release(doc); /* as a last resort, here */
    // Uses the engine pointer read at the start, as the document may be gone by now.
    Edr_Module_endPendingDestroy(ctx);
}

// Uses up the caller's reference. Only the last one costs more than a count, and that work of
// stopping and freeing is moved off the calling thread if a worker or thread can be had.
void Edr_Doc_releaseElsewhere(Edr_Doc *doc)
{
    if (!doc || Edr_Doc_dropUserUnlessLast(doc))
        return;
    endElsewhere(doc);
}

// Puts child into the frame, or empties the frame when child is null. The frame owns one user
// reference on its document. The caller keeps its own and gets an error, with nothing changed, if
// the lock is stopped, the node is not a frame or the nesting is too deep.
int Edr_Obj_setFrameDocument(Engine_Context *, Edr_Doc *parent, Edr_Node *frame, Edr_Doc *child,
                             intptr_t view1, intptr_t view2)
{
    if (!parent || !frame)
        return EDR_NULL_ARGUMENT;
    if (child)
        Edr_Doc_addRef(child);
    int rc = Edr_writeLock(parent);
    if (rc) {
        Edr_Doc_release(child);
        return rc;
    }
    if (Edr_Node_getType(frame) != EDR_NODE_FRAME) {
        Edr_writeUnlock(parent);
        Edr_Doc_release(child);
        return EDR_MISSING_OBJECT;
    }
    // The new child would sit one level below the parent, so a parent already at the limit takes
    // none. Emptying a frame is still allowed there.
    if (child && parent->frameDepth >= EDR_MAX_FRAME_DEPTH) {
        Edr_writeUnlock(parent);
        Edr_Doc_release(child);
        return EDR_FRAME_TOO_DEEP;
    }
    Edr_Doc *old = frame->u.frame.doc;
    frame->u.frame.doc = child;
    frame->u.frame.view[0] = view1;
    frame->u.frame.view[1] = view2;
    Edr_Node_markChanged(frame);
    // Copied so that the parent's lock can go before the child's is taken; the two are not held
    // together. A parent at depth 0 gives its child depth 1.
    int32_t depth = parent->frameDepth;
    Edr_writeUnlock(parent);
    if (child) {
        Edr_writeLockUninterruptible(child);
        child->frameDepth = depth + 1;
        child->hostNode = frame;
        child->parent = parent;
        Edr_writeUnlock(child);
        Edr_Doc_wakeManager(child, nullptr);
    }
    if (old && old != child) {
        // Ending the replaced document may wait for its jobs, so it is not done on this thread if
        // that can be avoided.
        Edr_Doc_releaseElsewhere(old);
    } else if (old == child && child) {
        // The frame already owned a reference from the earlier call, and the one added above would
        // be a second.
        Edr_Doc_release(child); /* the same document again: keep one reference */
    }
    Edr_Doc_wakeManager(parent, nullptr);
    return EDR_OK;
}

// Returns with the manager's mutex held, and the pointer is good only until
// Edr_Doc_unlockMarquees, which must follow.
Edr_MarqueeClock *Edr_Doc_lockMarquees(Edr_Doc *doc)
{
    Pal_Mutex_lock(&doc->mgr.mutex);
    return &doc->marquees;
}

void Edr_Doc_unlockMarquees(Edr_Doc *doc) { Pal_Mutex_unlock(&doc->mgr.mutex); }

void Edr_Doc_stopMarquees(Edr_Doc *doc)
{
    Pal_Mutex_lock(&doc->mgr.mutex);
    doc->marquees.stop = 1;
    int32_t id = doc->marquees.timer;
    // The timer's number is taken and cleared under the mutex, so a second call finds 0 and
    // cancels nothing. The cancel itself comes after the unlock. The stop mark is set in the same
    // step, so whoever locks the marquees next sees it together with the cleared timer.
    doc->marquees.timer = 0;
    doc->marquees.ticks = 0;
    Pal_Mutex_unlock(&doc->mgr.mutex);
    if (id)
        Timer_cancel(Edr_engineEvents(doc->engine), &id);
}
