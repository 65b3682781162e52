// Timers of an event processor and the one "Timer" thread that fires the main set's due timers
// at 25 ms ticks. Deadlines are compared by their signed difference, so a wrap of the
// millisecond clock does not stall them. The tick comes from an absolute-time sleep rather than
// SIGALRM, so no process-wide interval timer is needed; a stop request interrupts the sleep.
#include "timer.h"
#include "event.h"
#include "pal_mem.h"
#include "pal_std.h"
#include "pal_thread.h"
#include "timer_internal.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace {

// A timer goes from waiting to running and back, or to dead. Cancelling during its callback moves
// it to the third state until the callback returns. Dead is final, but the node stays linked until
// a later firing pass removes it.
enum { STATE_WAITING = 0, STATE_RUNNING = 1, STATE_CANCELLED_RUNNING = 2, STATE_DEAD = 3 };

// One timer in a set's list. Its fields are read and changed under the set's lock once it is
// linked.
struct Timer {
    Timer_Callback callback;
    int32_t id;
    void *user;
    uint32_t deadline;
    uint32_t period;
    int repeat;
    int paused;
    // Nonzero if the callback receives a Timer_Info it may edit, zero if it receives the bare user
    // pointer.
    int info;
    // Number of threads inside cancelFound that still need this node; it must not be freed by a
    // pass while this is above zero.
    int waiters;
    int state;
    Timer *next;
    Pal_Sem done;
    // Links the due timers of the current firing pass, and is meaningful during that pass only.
    Timer *passNext;
};

// Guards every set's next deadline and armed flag, so that a re-arm never waits for a pass.
pthread_mutex_t g_armLock = PTHREAD_MUTEX_INITIALIZER;

// The one timer thread of the process and the processor whose timers it fires. A second engine
// started beside a running one must neither take it over nor stop it on its way down.
struct TimerThread {
    // Null means no timer thread is running, which is what a start checks for.
    Pal_Thread *thread;
    Timer_Set *set;
    Event_Processor *proc;
};
TimerThread g_timerThread;
pthread_mutex_t g_threadLock = PTHREAD_MUTEX_INITIALIZER;

// Negative when a comes before b, even across a clock wrap: 5 minus 0xFFFFFFFB gives 10, so 5 is
// later. It holds for times less than 2^31 ms apart, about 24 days.
inline int32_t diff(uint32_t a, uint32_t b) { return (int32_t)(a - b); }

} // namespace

struct Timer_Set {
    Timer *head;
    // Set while a pass runs its callbacks; rearm then leaves the deadline alone, and the pass
    // re-arms once at its end.
    int firing;
    Pal_Mutex lock;
    // This and the armed flag are guarded by g_armLock, not by the set's own lock.
    uint32_t nextDeadline;
    int armed;
    int32_t idCounter;
    Engine_Context *ctx;
    int flags;
};

namespace {

bool live(const Timer *t) { return t->state != STATE_DEAD; }

// Set lock held.
void rearm(Timer_Set *set)
{
    // Callbacks may add or cancel timers in the middle of a pass; working out the deadline then
    // would be wasted, as the pass does it when it finishes.
    if (set->firing)
        return;
    bool any = false;
    uint32_t earliest = 0;
    for (Timer *t = set->head; t; t = t->next) {
        if (t->paused || t->state == STATE_CANCELLED_RUNNING || t->state == STATE_DEAD)
            continue;
        // The flag marks the first candidate, because 0 is a valid deadline on a wrapping clock
        // and can't stand for none.
        if (!any || diff(t->deadline, earliest) < 0)
            earliest = t->deadline;
        any = true;
    }
    // Taken inside the set lock. The timer thread releases g_armLock before it starts a pass, so
    // the two locks are not taken in the opposite order.
    pthread_mutex_lock(&g_armLock);
    set->armed = any;
    set->nextDeadline = earliest;
    pthread_mutex_unlock(&g_armLock);
}

// Shared by the public add functions. It clears the caller's id first, so failure leaves 0, and
// returns nonzero without linking anything if the set, memory or semaphore is missing.
int addTimer(Engine_Context *ctx, Event_Processor *proc, uint32_t deadline, uint32_t period, int repeat,
             int info, Timer_Callback callback, void *user, int32_t *outId)
{
    if (outId)
        *outId = 0;
    Timer_Set *set = Event_timerSet(proc);
    if (!set)
        return 16;
    Timer *t = static_cast<Timer *>(Pal_Mem_calloc(1, sizeof(Timer)));
    if (!t)
        return 1;
    if (Pal_Sem_init(ctx, &t->done, 0, 1)) {
        Pal_Mem_free(t);
        return PAL_SEM_INIT_FAILED;
    }
    t->callback = callback;
    t->user = user;
    t->deadline = deadline;
    t->period = period;
    t->repeat = repeat;
    t->info = info;
    Pal_Mutex_lock(&set->lock);
    // Counts up from the zeroed set, so the first id is 1 and 0 can mean no timer.
    t->id = ++set->idCounter;
    Timer **link = &set->head;
    while (*link)
        link = &(*link)->next;
    *link = t;
    rearm(set);
    // Copied before unlocking, since the timer may fire and be freed as soon as the lock is
    // released.
    int32_t id = t->id;
    Pal_Mutex_unlock(&set->lock);
    if (outId)
        *outId = id;
    return 0;
}

// Set lock held on entry, released on return. Waits for a running callback to end.
void cancelFound(Timer_Set *set, Timer *t)
{
    bool wait = false;
    if (t->state == STATE_RUNNING) {
        t->state = STATE_CANCELLED_RUNNING;
        t->waiters++;
        wait = true;
    } else if (t->state == STATE_CANCELLED_RUNNING) {
        t->waiters++;
        wait = true;
    } else {
        t->state = STATE_DEAD;
    }
    rearm(set);
    Pal_Mutex_unlock(&set->lock);
    if (!wait)
        return;
    Pal_Sem_wait(&t->done);
    // The pass posts once however many threads wait, so each waiter passes the signal on.
    Pal_Sem_post(&t->done); /* for the next waiter */
    // The count drops under the lock, and after the semaphore has been used for the last time,
    // because a pass may free the node once it reaches zero.
    Pal_Mutex_lock(&set->lock);
    t->waiters--;
    Pal_Mutex_unlock(&set->lock);
}

Timer *findById(Timer_Set *set, int32_t id)
{
    for (Timer *t = set->head; t; t = t->next)
        if (t->id == id && live(t))
            return t;
    return nullptr;
}

// Repeat is compared as true or false, so 1 and 2 match. If several timers fit, the one added
// first is returned.
Timer *findMatching(Timer_Set *set, uint32_t period, int repeat, Timer_Callback cb, void *user)
{
    for (Timer *t = set->head; t; t = t->next)
        if (live(t) && t->period == period && (t->repeat != 0) == (repeat != 0) && t->callback == cb &&
            t->user == user)
            return t;
    return nullptr;
}

void freeTimer(Timer *t)
{
    Pal_Sem_destroy(&t->done);
    Pal_Mem_free(t);
}

// Runs in three steps: sweep out dead timers and collect the due ones, run their callbacks without
// the lock, then re-arm. Nodes are freed only in the sweep, so the collected list stays valid
// while callbacks cancel timers.
void firingPass(Timer_Set *set, uint32_t now)
{
    Timer *pass = nullptr;
    Pal_Mutex_lock(&set->lock);
    set->firing = 1;
    for (Timer **link = &set->head; *link;) {
        Timer *t = *link;
        // A cancelled timer whose waiters have not all left stays linked for a later pass. After
        // an unlink, link stays put, as it already refers to the next node.
        if (t->state == STATE_DEAD && t->waiters == 0) {
            *link = t->next;
            freeTimer(t);
            continue;
        }
        link = &t->next;
        if (!live(t) || t->paused || diff(t->deadline, now) > 0)
            continue;
        Timer **p = &pass;
        // Keeps the list in deadline order. Because the test is strict, a timer goes ahead of
        // those with an equal deadline: 30, 10a, 10b are run as 10b, 10a, 30.
        while (*p && diff((*p)->deadline, t->deadline) < 0)
            p = &(*p)->passNext;
        t->passNext = *p;
        *p = t;
    }
    for (Timer *t = pass; t; t = t->passNext) {
        Timer_Info info{t->id, t->user, (int32_t)t->period, t->repeat};
        // An earlier callback in this pass may have cancelled this timer, in which case it is
        // skipped.
        bool run = t->state == STATE_WAITING;
        if (run)
            t->state = STATE_RUNNING;
        // Unlocked during the callback so that it can add, pause or cancel other timers in this
        // set.
        Pal_Mutex_unlock(&set->lock);
        if (run)
            t->callback(set->ctx, t->info ? static_cast<void *>(&info) : t->user);
        Pal_Mutex_lock(&set->lock);
        if (!run)
            continue;
        // Takes over what the callback changed in its Timer_Info. Clearing repeat there is how a
        // callback stops its own timer.
        t->user = info.user;
        t->repeat = info.repeat;
        if ((uint32_t)info.period != t->period) {
            t->period = (uint32_t)info.period;
            // A new period counts from this pass: switching from 100 to 40 at time 1000 makes the
            // next deadline 1040.
            t->deadline = now;
        }
        if (!t->repeat || t->state == STATE_CANCELLED_RUNNING) {
            t->state = STATE_DEAD;
            // Posted even when nobody waits; the node is dead and goes away in a later sweep.
            Pal_Sem_post(&t->done);
        } else if (t->state != STATE_DEAD) {
            t->state = STATE_WAITING;
            // Adds to the old deadline, not to now, so lateness does not build up: due at 1000 and
            // run at 1010, a 100 ms timer is next due at 1100.
            t->deadline += t->period;
        }
    }
    set->firing = 0;
    rearm(set);
    Pal_Mutex_unlock(&set->lock);
}

void timerThreadMain(void *arg)
{
    Timer_Set *set = static_cast<Timer_Set *>(arg);
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        // Advances from the previous tick instead of the current time. After a long pass the
        // target already lies in the past, so the sleep returns at once until the ticks catch up.
        next.tv_nsec += TIMER_TICK_MS * 1000000L;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            next.tv_sec++;
        }
        int err = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        // Checked before the sleep's result, because a stop request shows up as an interrupted
        // sleep. Other interruptions just go on to the deadline check.
        int stop = Pal_Thread_isStopRequested();
        if (stop == PAL_STOP_REQUESTED)
            return;
        if (stop != 0)
            abort();
        if (err != 0 && err != EINTR)
            return;
        // Copies the two values and lets go, so an idle tick does not touch the set lock.
        pthread_mutex_lock(&g_armLock);
        bool armed = set->armed;
        uint32_t deadline = set->nextDeadline;
        pthread_mutex_unlock(&g_armLock);
        uint32_t now = Pal_getTimeMs();
        if (armed && diff(deadline, now) <= 0)
            firingPass(set, now);
    }
}

} // namespace

int Timer_createSet(Engine_Context *ctx, int flags, Timer_Set **out)
{
    // Zeroed memory gives an empty list, no armed deadline and an id counter at 0.
    Timer_Set *set = static_cast<Timer_Set *>(Pal_Mem_calloc(1, sizeof(Timer_Set)));
    if (!set)
        return 1;
    int rc = Pal_Mutex_init(ctx, &set->lock);
    if (rc) {
        Pal_Mem_free(set);
        return rc;
    }
    set->ctx = ctx;
    set->flags = flags;
    *out = set;
    return 0;
}

// Frees the timers in any state and without taking the lock, so the timer thread must have stopped
// using the set and no cancel may still be waiting.
void Timer_destroySet(Timer_Set *set)
{
    if (!set)
        return;
    for (Timer *t = set->head; t;) {
        Timer *next = t->next;
        freeTimer(t);
        t = next;
    }
    Pal_Mutex_destroy(&set->lock);
    Pal_Mem_free(set);
}

int Timer_add(Engine_Context *ctx, Event_Processor *proc, uint32_t delayMs, int repeat, Timer_Callback callback,
              void *user, int32_t *outId)
{
    return addTimer(ctx, proc, Pal_getTimeMs() + delayMs, delayMs, repeat, 1, callback, user, outId);
}

int Timer_addSimple(Engine_Context *ctx, Event_Processor *proc, uint32_t delayMs, int repeat,
                    Timer_Callback callback, void *user)
{
    return addTimer(ctx, proc, Pal_getTimeMs() + delayMs, delayMs, repeat, 0, callback, user, nullptr);
}

// Takes an absolute deadline on the millisecond clock instead of a delay, and fires once.
int Timer_addCallback(Engine_Context *ctx, Event_Processor *proc, uint32_t deadline, Timer_Callback callback,
                      void *user, int32_t *outId)
{
    return addTimer(ctx, proc, deadline, 0, 0, 0, callback, user, outId);
}

// Returns 0 whether or not the timer was found, and clears the caller's id, so cancelling twice
// does no harm.
int Timer_cancel(Event_Processor *proc, int32_t *id)
{
    Timer_Set *set = Event_timerSet(proc);
    if (!set || !id || *id == 0)
        return 0;
    Pal_Mutex_lock(&set->lock);
    Timer *t = findById(set, *id);
    *id = 0;
    if (t)
        cancelFound(set, t);
    else
        Pal_Mutex_unlock(&set->lock);
    return 0;
}

int Timer_cancelMatching(Event_Processor *proc, uint32_t period, int repeat, Timer_Callback callback, void *user)
{
    Timer_Set *set = Event_timerSet(proc);
    if (!set)
        return TIMER_NOT_FOUND;
    Pal_Mutex_lock(&set->lock);
    Timer *t = findMatching(set, period, repeat, callback, user);
    if (!t) {
        Pal_Mutex_unlock(&set->lock);
        return TIMER_NOT_FOUND;
    }
    cancelFound(set, t);
    return 0;
}

namespace {
int setPaused(Event_Processor *proc, Timer *(*find)(Timer_Set *, const void *), const void *key, int paused)
{
    Timer_Set *set = Event_timerSet(proc);
    if (!set)
        return TIMER_NOT_FOUND;
    Pal_Mutex_lock(&set->lock);
    Timer *t = find(set, key);
    if (t) {
        // The deadline does not move during a pause. A timer due at 1000 and resumed at 1500 fires
        // at the next tick, and a repeating one then fires on successive passes until its deadline
        // has caught up.
        t->paused = paused;
        rearm(set);
    }
    Pal_Mutex_unlock(&set->lock);
    return t ? 0 : TIMER_NOT_FOUND;
}

// Packs the search values behind one pointer, so setPaused can serve both lookups. It lives on the
// caller's stack for that call.
struct MatchKey {
    uint32_t period;
    int repeat;
    Timer_Callback cb;
    void *user;
};
Timer *byId(Timer_Set *set, const void *key) { return findById(set, *static_cast<const int32_t *>(key)); }
Timer *byMatch(Timer_Set *set, const void *key)
{
    const MatchKey *k = static_cast<const MatchKey *>(key);
    return findMatching(set, k->period, k->repeat, k->cb, k->user);
}
} // namespace

int Timer_pause(Event_Processor *proc, int32_t id) { return setPaused(proc, byId, &id, 1); }
int Timer_resume(Event_Processor *proc, int32_t id) { return setPaused(proc, byId, &id, 0); }

int Timer_pauseMatching(Event_Processor *proc, uint32_t period, int repeat, Timer_Callback callback, void *user)
{
    MatchKey k{period, repeat, callback, user};
    return setPaused(proc, byMatch, &k, 1);
}

int Timer_resumeMatching(Event_Processor *proc, uint32_t period, int repeat, Timer_Callback callback, void *user)
{
    MatchKey k{period, repeat, callback, user};
    return setPaused(proc, byMatch, &k, 0);
}

int Timer_startThread(Engine_Context *ctx, Event_Processor *proc)
{
    Timer_Set *set = Event_timerSet(proc);
    if (!set)
        return 16;
    pthread_mutex_lock(&g_threadLock);
    // Stays as the result if a timer thread is already running; that thread and its set are left
    // as they were.
    int rc = 16;
    if (!g_timerThread.thread) {
        rc = Pal_Thread_create(ctx, &g_timerThread.thread, 1, timerThreadMain, set, "Timer", 8192);
        if (rc == 0) {
            g_timerThread.set = set;
            g_timerThread.proc = proc;
        } else {
            // Keeps the slot empty after a failed create, so a later start can try again.
            g_timerThread.thread = nullptr;
        }
    }
    pthread_mutex_unlock(&g_threadLock);
    return rc;
}

void Timer_stopThread(void)
{
    pthread_mutex_lock(&g_threadLock);
    // Only the owner's shutdown stops the thread: it stops its processor first. A failed second
    // start tears down with the owner's processor still running.
    if (g_timerThread.thread && Event_isStopped(g_timerThread.proc)) {
        // The join waits for any callback in progress. If either step fails, the process aborts,
        // since carrying on could free the set under a live thread.
        if (Pal_Thread_requestStop(g_timerThread.thread) != 0 || Pal_Thread_join(g_timerThread.thread) != 0)
            abort();
        // Empties the slot so that a later engine can start its own timer thread.
        g_timerThread = TimerThread{};
    }
    pthread_mutex_unlock(&g_threadLock);
}
