// The document manager: wakes arm a timer, the timer's notification starts the "Edr_manager"
// job, and the job runs the change queue, collects and frees nodes and calls layout.
#include "doc_hooks.h"
#include "edr_internal.h"
#include "edr_events.h"
#include "edr_grid.h"
#include "edr_view.h"
#include "engine.h"
#include "event.h"
#include "pal_std.h"
#include "timer.h"
#include "worker.h"

#include <atomic>
#include <cstring>

// Decides when a document is laid out and carries out the pass, in part or in full.
// Edr_Doc_wakeManager collects up to four targeted requests, and managerJob offers them to the
// layout's partial update before falling back to runFullPass. Edr_Doc_requestPass cuts short the
// wait for work already scheduled. In the shared state under the manager's mutex, scheduled means
// work is wanted, runNow that it should not wait, and running that a pass is under way. Busy
// counts lengthen the delay while loads go on and decide when the document is reported idle.
enum {
    MGR_QUIET_DELAY = 200,
    MGR_LOADING_PASS_DELAY = 10000,
    MGR_MIN_LOADING_DELAY = 1000,
    MGR_MAX_LOADING_DELAY = 60000,
    MGR_FULL_PASS = 5
};

namespace {

// Shared by all documents. Zero or a negative value means that MGR_MIN_LOADING_DELAY applies
// instead.
std::atomic<int32_t> g_loadingDelayFloor{0};

void clearSlots(Edr_Manager *m)
{
    for (Edr_WakeRequest &r : m->slots) {
        memset(&r, 0, sizeof r);
        r.kind = 1;
    }
}

// Only posts a note; the manager is started when Edr_Doc_onEngineEvent receives it. The hold keeps
// the document in place while the note is posted, and a document that is no longer open gets none.
void wakeTimerFired(Engine_Context *ctx, void *userOrInfo)
{
    Timer_Info *info = (Timer_Info *)userOrInfo;
    Edr_Doc *doc = Edr_Doc_holdIfOpen(ctx, (Edr_Doc *)info->user);
    if (!doc)
        return;
    Edr_postDocNote(ctx, EDR_NOTE_WAKE_TIMER, doc, 0);
    Edr_Doc_releaseHold(doc);
}

// Manager mutex held.
int armTimer(Edr_Doc *doc)
{
    // Replaces any timer already set. scheduled becomes 1 only if the new timer was really added,
    // so after a failure the next wake tries again.
    Edr_Manager *m = &doc->mgr;
    Event_Processor *proc = Edr_engineEvents(doc->engine);
    if (m->wakeTimer && proc)
        Timer_cancel(proc, &m->wakeTimer);
    m->wakeTimer = 0;
    int rc = proc ? Timer_add(doc->engine, proc, (uint32_t)m->delay, 0, wakeTimerFired, doc, &m->wakeTimer) : EDR_MISSING_OBJECT;
    m->scheduled = rc == 0;
    // A timer armed during a hold starts out paused, or Edr_Doc_holdTimer would cover only timers
    // that existed when it was called.
    if (!rc && m->timerHolds > 0) {
        Timer_pause(proc, m->wakeTimer);
        m->timerPaused = 1;
    }
    return rc;
}

// Manager mutex held; posts after the caller's unlock would be tidier, but posting takes no
// document lock, so it is safe here.
void reportIdle(Edr_Doc *doc)
{
    // idlePending makes this report once for each time the busy count falls to zero. Work
    // scheduled, a running pass or a suspension holds the report back, and the flag stays set for
    // a later call.
    Edr_Manager *m = &doc->mgr;
    if (!m->idlePending || m->scheduled || m->running || m->suspended)
        return;
    m->idlePending = 0;
    Edr_postDocNote(doc->engine, m->loadResult ? EDR_NOTE_IDLE_AFTER_RESULT : EDR_NOTE_IDLE, doc, 0);
}

// Manager mutex held.
void computeDelay(Edr_Doc *doc)
{
    // While loads go on, the delay is six times the time since the last pass started, kept between
    // the floor and 60000. With the default floor, 100 ms gives 600 and is raised to 1000, 300 ms
    // gives 1800, and 20000 ms gives 120000 and is cut to 60000.
    Edr_Manager *m = &doc->mgr;
    if (m->busy == 0) {
        m->delay = MGR_QUIET_DELAY;
        return;
    }
    if (m->suspended || m->running)
        return;
    // The difference is kept in 32 unsigned bits, so it stays right when the millisecond clock
    // wraps, and is widened before the multiplication so that the product cannot overflow.
    uint32_t since = Pal_getTimeMs() - m->lastPassStart;
    uint64_t d = (uint64_t)since * 6;
    const int32_t floor = g_loadingDelayFloor.load();
    const uint64_t least = floor > 0 ? (uint64_t)floor : (uint64_t)MGR_MIN_LOADING_DELAY;
    if (d < least)
        d = least;
    // The upper limit is skipped when the floor itself lies above it: a floor of 70000 is kept,
    // not cut to 60000.
    if (d > MGR_MAX_LOADING_DELAY && least <= MGR_MAX_LOADING_DELAY)
        d = MGR_MAX_LOADING_DELAY;
    m->delay = (int32_t)d;
}

// Size of the document's first view in whole units; false when it has none.
bool defaultViewSize(Edr_Doc *doc, int32_t *width, int32_t *height)
{
    void *owner = nullptr;
    intptr_t id = 0;
    if (Edr_View_getKeysByIndex(&owner, &id, doc, 0))
        return false;
    double w = 0, h = 0;
    if (Edr_View_getSize(doc, owner, id, &w, &h))
        return false;
    *width = (int32_t)w;
    *height = (int32_t)h;
    return true;
}

// An embedded document with a parent does not run its own passes unless it is a root or shows its
// first page only. A closing document runs none.
bool mayRun(Edr_Doc *doc)
{
    if (doc->closing)
        return false;
    return doc->isRoot || doc->firstPageOnly || !doc->parent || !doc->embedded;
}

// Runs without the manager's mutex, taking it only to update the counters, so wakes can arrive
// during layout. Those wakes are found in scheduled at the end.
void runFullPass(Edr_Doc *doc)
{
    Engine_Context *ctx = doc->engine;
    Doc_notifyHostUpdated(doc);
    Edr_ChangeQueue_run(doc, 1);
    Edr_writeLockUninterruptible(doc);
    Edr_Doc_collectDeleted(doc);
    Edr_writeUnlock(doc);
    Edr_Doc_markChangedPages(doc);
    Pal_Mutex_lock(&doc->mgr.mutex);
    const uint32_t number = ++doc->mgr.passesStarted;
    doc->mgr.lastPassStart = Pal_getTimeMs();
    // Used by a wake that arrives during this pass, since computeDelay leaves the delay alone
    // while running is set. managerJob computes it anew afterwards.
    doc->mgr.delay = doc->mgr.busy > 0 ? MGR_LOADING_PASS_DELAY : MGR_QUIET_DELAY;
    Pal_Mutex_unlock(&doc->mgr.mutex);
    int rc = EDR_OK;
    if (ctx->layout.layoutDocument) {
        Edr_readLock(doc);
        rc = ctx->layout.layoutDocument(doc);
        Edr_readUnlock(doc);
    }
    // Nodes collected as deleted are freed only after a successful layout. A failed or stopped one
    // puts them back, and a stop posts no failure note.
    if (rc) {
        Edr_Doc_restoreDeleted(doc);
        if (rc != EDR_STOPPED)
            Edr_postDocNote(ctx, EDR_NOTE_PASS_FAILED, doc, rc);
    } else {
        Edr_Doc_freeNodes(doc);
        if (ctx->layout.afterPass)
            ctx->layout.afterPass(doc);
    }
    Pal_Mutex_lock(&doc->mgr.mutex);
    doc->mgr.passes++;
    doc->mgr.lastPassEnded = number;
    // With more work already scheduled, the end note is left to a later pass.
    bool again = doc->mgr.scheduled;
    Pal_Mutex_unlock(&doc->mgr.mutex);
    if (!again)
        Edr_postDocNote(ctx, EDR_NOTE_PASS_ENDED, doc, 0);
}

void managerJob(void *arg)
{
    Edr_Doc *doc = (Edr_Doc *)arg;
    Edr_Manager *m = &doc->mgr;
    // Once set, this holds for the later rounds of the same job too.
    bool fullDecided = false;
again:
    for (;;) {
        Pal_Mutex_lock(&m->mutex);
        if (m->closed) {
            m->scheduled = m->runNow = 0;
            m->loadResult = 1;
            reportIdle(doc);
            Pal_Mutex_unlock(&m->mutex);
            break;
        }
        if (!m->scheduled) {
            Pal_Mutex_unlock(&m->mutex);
            break;
        }
        // Cleared before the work begins, so a change made during the pass schedules a new one
        // instead of being taken for part of this one.
        m->scheduled = m->runNow = 0;
        m->running = 1;
        if (m->wakeTimer) {
            Timer_cancel(Edr_engineEvents(doc->engine), &m->wakeTimer);
            m->wakeTimer = 0;
        }
        // The requests are copied out and the slots emptied under the mutex, so new ones can be
        // stored meanwhile and the node references now belong to this job.
        Edr_WakeRequest slots[4];
        memcpy(slots, m->slots, sizeof slots);
        int count = m->requestCount;
        m->requestCount = 0;
        clearSlots(m);
        Pal_Mutex_unlock(&m->mutex);

        if (count >= MGR_FULL_PASS)
            fullDecided = true;
        // Above four, the count is only a signal for a full pass, but the four slots are still
        // walked so that their node references are released. A count of 3 walks three slots; 5 or
        // 6 walks four.
        int targeted = count < MGR_FULL_PASS ? count : 4;
        for (int i = 0; i < targeted; i++) {
            if (!fullDecided) {
                auto partial = doc->engine->layout.tryPartialUpdate;
                intptr_t req[4] = {slots[i].kind, slots[i].word1, (intptr_t)slots[i].node, slots[i].word2};
                // Zero from the partial update means it could not do the job, so a full pass
                // follows and the remaining slots are only released.
                if (!partial || partial(doc, req) == 0)
                    fullDecided = true;
            }
            if (slots[i].kind == 3 && slots[i].node)
                Edr_Node_releaseLocked(doc, slots[i].node);
        }
        // A count of zero is a wake without a request, which names no target and so needs the full
        // pass.
        if (count == 0 || fullDecided)
            runFullPass(doc);

        Pal_Mutex_lock(&m->mutex);
        m->running = 0;
        computeDelay(doc);
        reportIdle(doc);
        // Set by Edr_Doc_requestPass while this job was busy. Work that is scheduled without it
        // keeps its timer.
        bool again = m->runNow && !m->closed;
        Pal_Mutex_unlock(&m->mutex);
        if (!again)
            break;
    }
    Pal_Mutex_lock(&m->mutex);
    Edr_PostLayoutFn post = m->postLayout;
    void *postData = m->postLayoutData;
    int32_t postWidth = m->postWidth, postHeight = m->postHeight;
    Pal_Mutex_unlock(&m->mutex);
    int32_t width = 0, height = 0;
    if (post && defaultViewSize(doc, &width, &height) && (width != postWidth || height != postHeight)) {
        // One shot: whoever set it wants to hear of the first layout at another size only.
        Pal_Mutex_lock(&m->mutex);
        // The mutex was free in between, so the callback may have been replaced. Only the one that
        // was read is cleared and called; a newer one stays for its own turn.
        bool mine = m->postLayout == post && m->postLayoutData == postData;
        if (mine) {
            m->postLayout = nullptr;
            m->postLayoutData = nullptr;
        }
        Pal_Mutex_unlock(&m->mutex);
        if (mine) {
            Edr_readLock(doc);
            post(doc, postData);
            Edr_readUnlock(doc);
        }
    }
    Pal_Mutex_lock(&m->mutex);
    // A pass asked for after the loop last looked found this job still active and started none;
    // it runs now rather than waiting for the wake timer (held, that timer might never fire).
    if (m->runNow && m->scheduled && !m->closed) {
        Pal_Mutex_unlock(&m->mutex);
        goto again;
    }
    // Covers work marked as scheduled with no timer behind it, as the reflow notes do when they
    // find this job active; without a timer here nothing would start it.
    if (m->scheduled && !m->closed && !m->wakeTimer)
        armTimer(doc);
    // The job's last touch of the manager: a start that finds it inactive destroys this job under
    // the manager's mutex and waits for it to end, so nothing after this may take that mutex.
    m->jobActive = 0;
    Pal_Mutex_unlock(&m->mutex);
}

} // namespace

void Edr_Manager_setLoadingDelayFloor(int32_t ms) { g_loadingDelayFloor.store(ms); }

int Edr_Doc_initManager(Edr_Doc *doc)
{
    Edr_Manager *m = &doc->mgr;
    int rc = Pal_Mutex_init(doc->engine, &m->mutex);
    if (rc)
        return rc;
    const int32_t floor = g_loadingDelayFloor.load();
    m->delay = floor > 0 ? floor : (int32_t)MGR_MIN_LOADING_DELAY;
    clearSlots(m);
    return EDR_OK;
}

// closed is set first, so no later wake or start brings new work. The job is cancelled and
// destroyed after the mutex is free, because managerJob needs that mutex to finish.
void Edr_Doc_stopManager(Edr_Doc *doc)
{
    Edr_Manager *m = &doc->mgr;
    Pal_Mutex_lock(&m->mutex);
    m->closed = 1;
    if (m->wakeTimer)
        Timer_cancel(Edr_engineEvents(doc->engine), &m->wakeTimer);
    m->wakeTimer = 0;
    Worker_Job *job = m->job;
    m->job = nullptr;
    Edr_WakeRequest slots[4];
    memcpy(slots, m->slots, sizeof slots);
    int count = m->requestCount;
    clearSlots(m);
    m->requestCount = 0;
    m->scheduled = m->runNow = 0;
    Pal_Mutex_unlock(&m->mutex);
    if (job) {
        Worker_cancelJob(job);
        Worker_destroyJob(job);
    }
    // requestCount can go above 4, while only four slots exist to release.
    for (int i = 0; i < count && i < 4; i++)
        if (slots[i].kind == 3 && slots[i].node)
            Edr_Node_releaseLocked(doc, slots[i].node);
}

// Takes over the node reference of a kind 3 request on every path: it is stored in a slot or
// released before returning. Without a request, this is a plain wake for a full pass.
int Edr_Doc_wakeManager(Edr_Doc *doc, const Edr_WakeRequest *request)
{
    if (!doc)
        return EDR_OK;
    Edr_Manager *m = &doc->mgr;
    bool dropped = request != nullptr;
    Pal_Mutex_lock(&m->mutex);
    if (m->closed) {
        Pal_Mutex_unlock(&m->mutex);
        if (request && request->kind == 3 && request->node)
            Edr_Node_releaseLocked(doc, request->node);
        return EDR_OK;
    }
    if (request) {
        if (m->requestCount == 0 && !m->scheduled) {
            m->slots[0] = *request;
            m->requestCount = 1;
            dropped = false;
        } else if (m->requestCount == 0) {
            // A plain wake is already waiting, and its full pass covers this request too. Any
            // count from MGR_FULL_PASS up means just that.
            m->requestCount = 6;
        } else if (m->requestCount <= 3) {
            m->slots[m->requestCount++] = *request;
            dropped = false;
        } else {
            m->requestCount++;
        }
    } else if (m->requestCount != 0) {
        m->requestCount = MGR_FULL_PASS;
    }
    int rc = EDR_OK;
    // Wakes that find work scheduled leave the timer alone, so a stream of changes cannot keep
    // pushing the pass back.
    if (!m->scheduled)
        rc = armTimer(doc);
    Pal_Mutex_unlock(&m->mutex);
    if (dropped && request->kind == 3 && request->node)
        Edr_Node_releaseLocked(doc, request->node);
    return rc;
}

int Edr_Doc_startManager(Edr_Doc *doc)
{
    Edr_Manager *m = &doc->mgr;
    Pal_Mutex_lock(&m->mutex);
    if (!mayRun(doc)) {
        m->scheduled = m->runNow = 0;
        if (doc->closing)
            m->loadResult = 1;
        reportIdle(doc);
        Pal_Mutex_unlock(&m->mutex);
        return EDR_OK;
    }
    int rc = EDR_OK;
    if (!m->jobActive && !m->closed) {
        Worker_Job *old = m->job;
        m->job = nullptr;
        if (old)
            Worker_destroyJob(old); /* finished: frees at once */
        // Started with the mutex held. managerJob begins by taking it, so the job cannot clear
        // jobActive before it is set below.
        rc = Worker_startJob(doc->engine, &m->job, doc->isRoot ? 2 : 1, managerJob, doc, nullptr, 18432, "Edr_manager");
        if (rc)
            m->job = nullptr;
        else
            m->jobActive = 1;
    }
    Pal_Mutex_unlock(&m->mutex);
    return rc;
}

// Does nothing unless work is scheduled, so it hastens a pass but never creates one. If the job is
// active, Edr_Doc_startManager starts no second one and the running job finds runNow when it looks
// again.
int Edr_Doc_requestPass(Edr_Doc *doc)
{
    Edr_Manager *m = &doc->mgr;
    Pal_Mutex_lock(&m->mutex);
    bool go = m->scheduled && !m->runNow;
    if (go) {
        if (m->wakeTimer)
            Timer_cancel(Edr_engineEvents(doc->engine), &m->wakeTimer);
        m->wakeTimer = 0;
        m->runNow = 1;
    }
    Pal_Mutex_unlock(&m->mutex);
    return go ? Edr_Doc_startManager(doc) : EDR_OK;
}

void Edr_Doc_beginBusy(Edr_Doc *doc)
{
    Pal_Mutex_lock(&doc->mgr.mutex);
    if (doc->mgr.busy++ == 0)
        doc->mgr.busyStart = Pal_getTimeMs();
    Pal_Mutex_unlock(&doc->mgr.mutex);
}

// The last end leaves the idle report pending: scheduled work is hurried and reports after its
// pass, while with nothing scheduled it goes out at once if there is a load result or a view. The
// pass is requested after unlocking because Edr_Doc_requestPass takes the same mutex.
void Edr_Doc_endBusy(Edr_Doc *doc)
{
    Edr_Manager *m = &doc->mgr;
    Pal_Mutex_lock(&m->mutex);
    bool runNow = false;
    if (m->busy > 0 && --m->busy == 0) {
        m->idlePending = 1;
        m->busyEnd = Pal_getTimeMs();
        if (m->scheduled) {
            runNow = !m->runNow;
        } else if (m->loadResult || doc->viewState->views) {
            reportIdle(doc);
        }
    } else if (m->busy > 0 && m->settlesQueued >= m->busy) {
        runNow = m->scheduled && !m->runNow; /* the loads left have all settled */
    }
    Pal_Mutex_unlock(&m->mutex);
    if (runNow)
        Edr_Doc_requestPass(doc);
}

void Edr_Doc_countSettle(Edr_Doc *doc, int delta)
{
    Pal_Mutex_lock(&doc->mgr.mutex);
    doc->mgr.settlesQueued += delta;
    Pal_Mutex_unlock(&doc->mgr.mutex);
}

void Edr_Doc_runIfLoadsSettled(Edr_Doc *doc)
{
    Edr_Manager *m = &doc->mgr;
    Pal_Mutex_lock(&m->mutex);
    const bool loadsOver = m->busy > 0 && m->settlesQueued >= m->busy;
    Pal_Mutex_unlock(&m->mutex);
    if (loadsOver)
        Edr_Doc_requestPass(doc);
}

// Drops the whole count at once. Unlike Edr_Doc_endBusy it does not hurry a scheduled pass, and
// the idle report waits if there is one.
void Edr_Doc_endAllBusy(Edr_Doc *doc)
{
    Edr_Manager *m = &doc->mgr;
    Pal_Mutex_lock(&m->mutex);
    if (m->busy > 0) {
        m->busy = 0;
        m->busyEnd = Pal_getTimeMs();
        m->idlePending = 1;
        reportIdle(doc);
    }
    Pal_Mutex_unlock(&m->mutex);
}

void Edr_Doc_beginImageBusy(Edr_Doc *doc)
{
    Pal_Mutex_lock(&doc->mgr.mutex);
    // Only the step from 0 to 1 posts a note, and in Edr_Doc_endImageBusy only the step from 1 to
    // 0, so overlapping pictures give one pair.
    bool first = doc->mgr.imageBusy++ == 0;
    Pal_Mutex_unlock(&doc->mgr.mutex);
    if (first)
        Edr_postDocNote(doc->engine, EDR_NOTE_IMAGE_BUSY, doc, 0);
}

void Edr_Doc_endImageBusy(Edr_Doc *doc)
{
    Pal_Mutex_lock(&doc->mgr.mutex);
    bool last = doc->mgr.imageBusy > 0 && --doc->mgr.imageBusy == 0;
    Pal_Mutex_unlock(&doc->mgr.mutex);
    if (last)
        Edr_postDocNote(doc->engine, EDR_NOTE_IMAGES_SETTLED, doc, 0);
}

// Holds nest, and the timer resumes when the last is released. With no timer set, the count alone
// makes armTimer pause the next one.
void Edr_Doc_holdTimer(Edr_Doc *doc)
{
    Edr_Manager *m = &doc->mgr;
    Pal_Mutex_lock(&m->mutex);
    if (m->timerHolds++ == 0 && m->wakeTimer) {
        Timer_pause(Edr_engineEvents(doc->engine), m->wakeTimer);
        m->timerPaused = 1;
    }
    Pal_Mutex_unlock(&m->mutex);
}

void Edr_Doc_releaseTimer(Edr_Doc *doc)
{
    Edr_Manager *m = &doc->mgr;
    Pal_Mutex_lock(&m->mutex);
    // timerPaused is cleared even when the timer has gone meanwhile, so the flag does not outlast
    // the holds.
    if (m->timerHolds > 0 && --m->timerHolds == 0 && m->timerPaused) {
        if (m->wakeTimer)
            Timer_resume(Edr_engineEvents(doc->engine), m->wakeTimer);
        m->timerPaused = 0;
    }
    Pal_Mutex_unlock(&m->mutex);
}

// Replaces any earlier callback. width and height are the size already known to the caller: set
// with 800 by 600, it stays quiet while the first view measures that and is called after a job
// that finds another size.
void Edr_Doc_setPostLayoutCallback(Edr_Doc *doc, Edr_PostLayoutFn fn, void *data, int32_t width, int32_t height)
{
    Pal_Mutex_lock(&doc->mgr.mutex);
    doc->mgr.postLayout = fn;
    doc->mgr.postLayoutData = data;
    doc->mgr.postWidth = width;
    doc->mgr.postHeight = height;
    Pal_Mutex_unlock(&doc->mgr.mutex);
}

void Edr_Doc_markLoadResult(Edr_Doc *doc)
{
    Pal_Mutex_lock(&doc->mgr.mutex);
    doc->mgr.loadResult = 1;
    Pal_Mutex_unlock(&doc->mgr.mutex);
}

void Edr_Doc_wakeParentManager(Edr_Doc *doc)
{
    Edr_Doc *parent = Edr_Doc_getParent(doc);
    if (parent) {
        Edr_Doc_wakeManager(parent, nullptr);
        // This runs in the frame document's own pass: when the parent was let go meanwhile, its
        // end frees this document, whose end waits for the pass to finish.
        Edr_Doc_releaseElsewhere(parent);
    }
}

void Edr_Doc_setSuspended(Edr_Doc *doc, int flag) { doc->mgr.suspended = flag ? 1 : 0; }
uint16_t Edr_Doc_getChangeCount(Edr_Doc *doc) { return doc->changeCount; }

// Tests for a difference, not for a larger number, so a step from 65535 to 0 also counts as a
// change. The caller's counter is brought up to date either way.
int Edr_Doc_checkChangeCount(Edr_Doc *doc, uint16_t *counter)
{
    uint16_t now = doc->changeCount;
    int differs = now != *counter;
    *counter = now;
    return differs;
}

int32_t Edr_Doc_nextDelay(Edr_Doc *doc)
{
    Pal_Mutex_lock(&doc->mgr.mutex);
    computeDelay(doc);
    int32_t d = doc->mgr.delay;
    Pal_Mutex_unlock(&doc->mgr.mutex);
    return d;
}

void Edr_Doc_onEngineEvent(Engine_Context *, Event *event, void *user, int *)
{
    Edr_Doc *doc = (Edr_Doc *)user;
    if (event->type == EVENT_TYPE_LOAD) {
        Edr_LoadNote *note = (Edr_LoadNote *)event->payload;
        // Only an event that belongs to this document and has a kind from 0 to 5 ends a load.
        if (!note || note->hold != doc || note->statusKind < 0 || note->statusKind > 5)
            return;
        // Recorded before Edr_Doc_endBusy, which may report idle and picks the note by this flag.
        Edr_Doc_markLoadResult(doc);
        Edr_Doc_requestPass(doc);
        Edr_Doc_endBusy(doc);
        return;
    }
    Edr_DocNote *note = (Edr_DocNote *)event->payload;
    if (!note)
        return;
    Edr_Manager *m = &doc->mgr;
    switch (note->kind) {
    case 23:
    case EDR_NOTE_REFLOW_ON:
    case EDR_NOTE_REFLOW_OFF:
        if (!doc->isRoot) {
            Pal_Mutex_lock(&m->mutex);
            // Marks work without arming a timer, because the manager is started right away.
            m->scheduled = 1;
            Pal_Mutex_unlock(&m->mutex);
            Edr_Doc_startManager(doc);
        }
        return;
    default:
        break;
    }
    // Notes about other documents are ignored, except idle notes from a direct child, which count
    // down loads below.
    bool aboutChild = note->doc && note->doc != doc && note->doc->parent == doc;
    if (note->doc != doc && !(aboutChild && (note->kind == EDR_NOTE_IDLE || note->kind == EDR_NOTE_IDLE_AFTER_RESULT)))
        return;
    switch (note->kind) {
    case EDR_NOTE_LOAD_FINISHED:
        Edr_Doc_requestPass(doc);
        Edr_Doc_endBusy(doc);
        break;
    case EDR_NOTE_IDLE:
    case EDR_NOTE_IDLE_AFTER_RESULT: {
        Pal_Mutex_lock(&doc->recordMutex);
        bool loaded = false;
        // The child that brings loads to zero decides: with two loads, the DOM load event goes out
        // only if the second idle note is the plain one. EDR_NOTE_IDLE_AFTER_RESULT in that place
        // posts nothing.
        if (doc->loads > 0 && --doc->loads == 0)
            loaded = note->kind == EDR_NOTE_IDLE;
        Pal_Mutex_unlock(&doc->recordMutex);
        if (loaded)
            Edr_Doc_postToFirstPage(doc, EDR_EVENT_DOCUMENT, EDR_DOM_LOAD, nullptr, 0);
        break;
    }
    case 9:
        Edr_Doc_setSuspended(doc, 1);
        break;
    // Besides lifting the suspension, this works out the delay and sends an idle report that was
    // held back. Kind 11 only clears the flag.
    case 10:
        Pal_Mutex_lock(&m->mutex);
        m->suspended = 0;
        computeDelay(doc);
        reportIdle(doc);
        Pal_Mutex_unlock(&m->mutex);
        break;
    case 11:
        Edr_Doc_setSuspended(doc, 0);
        break;
    case EDR_NOTE_WAKE_TIMER:
        Pal_Mutex_lock(&m->mutex);
        // The timer has already fired, so its handle is forgotten, not cancelled. scheduled stays
        // set, which is what lets managerJob do the work.
        m->wakeTimer = 0;
        Pal_Mutex_unlock(&m->mutex);
        Edr_Doc_startManager(doc);
        break;
    default:
        break;
    }
}

// Both numbers are read under one lock and so belong together: started 7 with ended 6 means that
// pass 7 is still under way.
void Edr_Doc_getPassNumbers(Edr_Doc *doc, uint32_t *started, uint32_t *ended)
{
    Pal_Mutex_lock(&doc->mgr.mutex);
    if (started)
        *started = doc->mgr.passesStarted;
    if (ended)
        *ended = doc->mgr.lastPassEnded;
    Pal_Mutex_unlock(&doc->mgr.mutex);
}
