// Engine threads: one record per thread started here, shared by the starter's handle and the
// thread itself (reference count 2). A stop request sets the record's flag, wakes a wait in
// Pal_Sem_waitOrStop and interrupts a blocking system call with SIGUSR1.
#include "pal_thread.h"
#include "pal_mem.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <ctime>

// Runs threads on shared records and keeps a registry of them for a status dump. Pal_Thread_create
// fills a record, lists it if a manager exists and starts threadEntry, which stores the record
// under a thread-specific key; that is how Pal_Thread_self and the calls built on it find the
// current thread. The key's destructor gives up the thread's reference at its end, and a
// successful join or detach gives up the starter's. Pal_Thread_initManager has to come first for
// threads to be listed. Stack checks compare frame addresses with a recorded marker, and the
// semaphores cooperate with stop requests through waitingOn.
struct Pal_Thread {
    pthread_t id;
    pthread_mutex_t lock;
    int32_t refs;
    Pal_Sem *waitingOn;        /* the semaphore of a Pal_Sem_waitOrStop, or null */
    std::atomic<int> stop;     /* read under the waited semaphore's lock as well */
    Pal_ThreadBody body;
    void *arg;
    // Only the pointer is kept, so the text must outlive its use here.
    const char *name;
    Engine_Context *ctx;
    int priority;
    // Bytes the stack check allows; the thread is created with default attributes, so this does
    // not size its stack.
    int stackBudget;
    uintptr_t stackMarker;
    struct ThreadEntry *entry; /* this thread's line in the registry */
};

// Separate from Pal_Thread because it outlives it: a finished thread's line stays, marked -1,
// until Pal_Thread_finalManager frees the list.
struct ThreadEntry {
    ThreadEntry *next;
    long number;
    void *routine;
    int status; /* 0 alive, -1 died */
    int num;
    char creator[32];
    time_t created;
};

struct Pal_ThreadManager {
    pthread_mutex_t lock;
    ThreadEntry *head;
    long count;
};

namespace {

enum { UNMANAGED_BUDGET = 120832, STACK_SPARE = 4096 };

pthread_once_t g_once = PTHREAD_ONCE_INIT;
pthread_key_t g_key;
bool g_onceOk = false;
std::atomic<Engine_Context *> g_managerCtx{nullptr};
std::atomic<Pal_ThreadManager *> g_manager{nullptr};
std::atomic<uintptr_t> g_managerMarker{0};

// Does nothing, but has to exist: an ignored signal would not interrupt a blocking call, while a
// handled one does.
void emptyHandler(int) {}

// The count is read before the decrement, so of two holders the first sees 2 and leaves, and the
// second sees 1 and frees the record. The caller must not touch t afterwards.
void dropRef(Pal_Thread *t)
{
    pthread_mutex_lock(&t->lock);
    int32_t before = t->refs--;
    pthread_mutex_unlock(&t->lock);
    if (before == 1) {
        pthread_mutex_destroy(&t->lock);
        Pal_Mem_free(t);
    }
}

void keyDestructor(void *value)
{
    Pal_Thread *t = static_cast<Pal_Thread *>(value);
    Pal_ThreadManager *m = g_manager.load();
    // Without a manager the entry is left alone, because Pal_Thread_finalManager frees the entries
    // along with it.
    if (m && t->entry) {
        pthread_mutex_lock(&m->lock);
        t->entry->status = -1;
        pthread_mutex_unlock(&m->lock);
    }
    // Comes last, since it may free t.
    dropRef(t);
}

void onceSetup()
{
    if (pthread_key_create(&g_key, keyDestructor) != 0)
        return;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = emptyHandler;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: an interrupted blocking call then fails with EINTR and its caller gets a
    // chance to see the stop flag.
    sa.sa_flags = 0;
    sigaction(SIGUSR1, &sa, nullptr);
    // With a handler in place, writing to a closed pipe or socket fails with EPIPE where the
    // default action would end the process.
    sigaction(SIGPIPE, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    // Blocks the signal just for the thread that gets here first; threads it starts inherit the
    // mask, and threadEntry unblocks it for itself.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    g_onceOk = true;
}

// Every caller waits until the setup has finished. False means the key could not be made, and then
// no thread can be started or looked up.
bool runOnce()
{
    pthread_once(&g_once, onceSetup);
    return g_onceOk;
}

} // namespace

// The document the user waits for is made on the workers, the timer and the application thread.
// At nice 19 every other program's ordinary work (nice 0) took their time: with eight busy loops
// on the phone's one core a worker had 15/(8 x 1024 + 15) of it by the scheduler's weights, so a
// page needing 300 ms of processor time came after minutes or never. A step or two below the
// viewer's own threads keeps the screen and input first within the viewer and still gives the
// page a near-fair share beside other programs (nice 2: 655/(8 x 1024 + 655), 40 times as much).
// Only the thumbnail updater, whose pictures nobody waits for, stays at the lowest.
int Pal_Thread_niceFor(int priority, int processNice)
{
    const int step = priority == 2 ? 1 : priority == 1 ? 2 : 19;
    if (priority == PAL_THREAD_PRIORITY_NORMAL)
        return processNice;
    // The sum is held at 19, the weakest nice value: 18 with step 2 would be 20 and becomes 19.
    // Step 19 is tested by itself because a negative process value would otherwise lift background
    // work, as -5 + 19 = 14.
    return processNice + step > 19 || step == 19 ? 19 : processNice + step;
}

namespace {

void *threadEntry(void *arg)
{
    Pal_Thread *t = static_cast<Pal_Thread *>(arg);
    // Only the timer thread takes SIGALRM; SIGUSR1 must reach this thread to interrupt a
    // blocking call when it is asked to stop.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    // Taken near the top of the stack, before body runs, so stackLeft can count nearly all that
    // body uses.
    t->stackMarker = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (t->priority != PAL_THREAD_PRIORITY_NORMAL)
        setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), Pal_Thread_niceFor(t->priority, getpriority(PRIO_PROCESS, 0)));
    // The starter holds this lock across pthread_create, so passing it guarantees that t->id is
    // stored before body can run.
    pthread_mutex_lock(&t->lock);
    Pal_ThreadBody body = t->body;
    void *bodyArg = t->arg;
    pthread_mutex_unlock(&t->lock);
    runOnce();
    // Must precede body: it makes Pal_Thread_self work inside it and arms keyDestructor, which
    // releases this thread's reference however the thread ends.
    pthread_setspecific(g_key, t);
    body(bodyArg);
    return nullptr;
}

// Runs on the starting thread, so Pal_Thread_self here is the creator. A missing manager or failed
// allocation just leaves the thread unlisted; it still starts.
void registerThread(Pal_Thread *t)
{
    Pal_ThreadManager *m = g_manager.load();
    if (!m)
        return;
    ThreadEntry *e = static_cast<ThreadEntry *>(Pal_Mem_calloc(1, sizeof(ThreadEntry)));
    if (!e)
        return;
    e->routine = reinterpret_cast<void *>(t->body);
    e->created = time(nullptr);
    Pal_Thread *self = Pal_Thread_self();
    const char *creator = self && self->name ? self->name : "Unknown";
    // The entry was zeroed, so copying at most 31 characters leaves a closing NUL.
    strncpy(e->creator, creator, sizeof e->creator - 1);
    pthread_mutex_lock(&m->lock);
    e->number = ++m->count;
    e->num = (int)e->number;
    e->next = m->head;
    m->head = e;
    t->entry = e;
    pthread_mutex_unlock(&m->lock);
}

} // namespace

// Answers 0, 1 when the record can't be made, or PAL_THREAD_NOT_STARTED. *out is written only on
// success, and possibly after body has begun, so body should use Pal_Thread_self to find its own
// record.
int Pal_Thread_create(Engine_Context *ctx, Pal_Thread **out, int priority, Pal_ThreadBody body,
                      void *arg, const char *name, int stackBudget)
{
    if (!runOnce())
        return PAL_THREAD_NOT_STARTED;
    Pal_Thread *t = static_cast<Pal_Thread *>(Pal_Mem_calloc(1, sizeof(Pal_Thread)));
    if (!t)
        return 1;
    if (pthread_mutex_init(&t->lock, nullptr) != 0) {
        Pal_Mem_free(t);
        return 1;
    }
    t->refs = 2;
    t->body = body;
    t->arg = arg;
    t->name = name;
    t->ctx = ctx;
    t->priority = priority;
    t->stackBudget = stackBudget;
    registerThread(t);
    pthread_mutex_lock(&t->lock);
    int err = pthread_create(&t->id, nullptr, threadEntry, t);
    pthread_mutex_unlock(&t->lock);
    if (err != 0) {
        if (t->entry)
            t->entry->status = -1;
        // No thread exists to drop the second reference, so the count is set to 1 and the next
        // call frees the record.
        t->refs = 1;
        dropRef(t);
        return PAL_THREAD_NOT_STARTED;
    }
    *out = t;
    return 0;
}

// The caller must still hold its reference, so this can't follow a successful join or detach. A
// null thread counts as success.
int Pal_Thread_requestStop(Pal_Thread *t)
{
    if (!t)
        return 0;
    if (pthread_mutex_lock(&t->lock) != 0)
        return PAL_THREAD_LOCK_FAILED;
    t->stop = 1;
    int rc = 0;
    // The broadcast is made under the semaphore's lock, so it can't fall between the waiter's look
    // at stop and its going to sleep. It is a broadcast because others may sleep on the same
    // condition and a single signal could wake the wrong one.
    if (t->waitingOn) {
        Pal_Sem *sem = t->waitingOn;
        if (pthread_mutex_lock(&sem->lock) != 0 || pthread_cond_broadcast(&sem->cond) != 0 ||
            pthread_mutex_unlock(&sem->lock) != 0)
            rc = PAL_THREAD_LOCK_FAILED;
    }
    int err = pthread_kill(t->id, SIGUSR1);
    // ESRCH means the thread has already ended, so there is nothing left to interrupt.
    if (err != 0 && err != ESRCH)
        rc = PAL_THREAD_LOCK_FAILED;
    pthread_mutex_unlock(&t->lock);
    return rc;
}

Pal_Thread *Pal_Thread_self(void)
{
    if (!runOnce())
        return nullptr;
    return static_cast<Pal_Thread *>(pthread_getspecific(g_key));
}

// Answers PAL_STOP_REQUESTED, 0, or PAL_THREAD_LOCK_FAILED, so nonzero alone does not prove a
// stop. A thread without a record gets 0. The flag stays set until Pal_Thread_clearStop.
int Pal_Thread_isStopRequested(void)
{
    Pal_Thread *t = Pal_Thread_self();
    if (!t)
        return 0;
    if (pthread_mutex_lock(&t->lock) != 0)
        return PAL_THREAD_LOCK_FAILED;
    int stop = t->stop;
    pthread_mutex_unlock(&t->lock);
    return stop ? PAL_STOP_REQUESTED : 0;
}

int Pal_Thread_clearStop(void)
{
    Pal_Thread *t = Pal_Thread_self();
    if (!t)
        return 0;
    if (pthread_mutex_lock(&t->lock) != 0)
        return PAL_THREAD_LOCK_FAILED;
    t->stop = 0;
    pthread_mutex_unlock(&t->lock);
    return 0;
}

int Pal_testCancel(void)
{
    return Pal_Thread_isStopRequested();
}

intptr_t Pal_yield(intptr_t value)
{
    return value;
}

// On failure the starter's reference is kept and the handle stays valid; on success the handle
// must not be used again.
int Pal_Thread_join(Pal_Thread *t)
{
    if (!t)
        return 0;
    if (pthread_join(t->id, nullptr) != 0)
        return PAL_THREAD_JOIN_FAILED;
    dropRef(t);
    return 0;
}

int Pal_Thread_detach(Pal_Thread *t)
{
    if (!t)
        return 0;
    if (pthread_detach(t->id) != 0)
        return PAL_THREAD_DETACH_FAILED;
    // A thread still running keeps the record alive through its own reference, but the starter's
    // handle is finished.
    dropRef(t);
    return 0;
}

void Pal_Thread_setName(Pal_Thread *t, const char *name)
{
    if (!t)
        return;
    pthread_mutex_lock(&t->lock);
    t->name = name;
    pthread_mutex_unlock(&t->lock);
}

const char *Pal_Thread_getName(Pal_Thread *t)
{
    if (!t)
        return "parent_process";
    pthread_mutex_lock(&t->lock);
    const char *name = t->name;
    pthread_mutex_unlock(&t->lock);
    return name;
}

// A null thread, as Pal_Thread_self gives for one not started here, gets the engine the manager
// was set up with.
Engine_Context *Pal_Thread_getEngine(Pal_Thread *t)
{
    return t ? t->ctx : g_managerCtx.load();
}

namespace {

// A budget measured from a point part-way down the thread's stack (Pal_Thread_runWithStackBudget),
// innermost first; null outside any.
struct StackRebase {
    uintptr_t marker;
    uintptr_t budget;
};
// Points into the frame of a running Pal_Thread_runWithStackBudget, which puts the outer value
// back before it returns.
thread_local const StackRebase *t_rebase = nullptr;

// The bytes of budget left below here; UINTPTR_MAX when no marker was recorded.
uintptr_t stackLeft(uintptr_t here)
{
    uintptr_t marker, budget;
    if (t_rebase) {
        marker = t_rebase->marker;
        budget = t_rebase->budget;
    } else {
        Pal_Thread *t = Pal_Thread_self();
        // A thread without a record is measured from the frame that ran Pal_Thread_initManager.
        marker = t ? t->stackMarker : g_managerMarker.load();
        budget = t ? (uintptr_t)t->stackBudget : (uintptr_t)UNMANAGED_BUDGET;
    }
    if (!marker)
        return UINTPTR_MAX;
    // The stack grows downwards, so use is marker minus here; a frame above the marker counts as
    // none. With a budget of 120832 and 20000 used, 100832 is left.
    const uintptr_t used = marker > here ? marker - here : 0;
    return used < budget ? budget - used : 0;
}

} // namespace

int Pal_Thread_hasStackRoom(void)
{
    const uintptr_t left = stackLeft(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
    // The spare is kept for work done before the next check: with a budget of 120832 the answer
    // turns to 0 once 116736 bytes are used. With no marker the answer is 1.
    return left > STACK_SPARE ? 1 : 0;
}

int Pal_Thread_runWithStackBudget(int budget, int (*body)(void *arg), void *arg)
{
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // A budget no larger than what is left changes nothing, so a nested call can't shrink the room
    // its caller had.
    if (budget <= 0 || stackLeft(here) >= (uintptr_t)budget)
        return body(arg);
    const StackRebase rebase{here, (uintptr_t)budget};
    const StackRebase *outer = t_rebase;
    // body must come back by returning: a longjmp past this frame would skip the restore and leave
    // t_rebase pointing at a dead frame.
    t_rebase = &rebase;
    const int rc = body(arg);
    t_rebase = outer;
    return rc;
}

int Pal_Thread_initManager(Engine_Context *ctx)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGALRM);
    // Threads started from here inherit the block on SIGALRM.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    runOnce();
    Pal_ThreadManager *m = static_cast<Pal_ThreadManager *>(Pal_Mem_calloc(1, sizeof(Pal_ThreadManager)));
    if (!m)
        return 1;
    if (Pal_Mutex_init(ctx, &m->lock) != 0) {
        Pal_Mem_free(m);
        return PAL_MUTEX_INIT_FAILED;
    }
    g_managerCtx = ctx;
    g_managerMarker = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // Published after the manager's lock is ready, since registerThread uses whatever it finds
    // here at once.
    g_manager = m;
    if (ctx)
        Pal_engineBase(ctx)->threadManager = m;
    return 0;
}

// Threads should be finished first: nothing here waits for a registration or key destructor
// already using the manager. A second call finds none and returns.
void Pal_Thread_finalManager(Engine_Context *ctx)
{
    Pal_ThreadManager *m = ctx ? Pal_engineBase(ctx)->threadManager : g_manager.load();
    if (!m)
        return;
    // Cleared before anything is freed, so later registrations and thread ends skip the registry.
    if (g_manager.load() == m)
        g_manager = nullptr;
    pthread_mutex_destroy(&m->lock);
    for (ThreadEntry *e = m->head; e;) {
        ThreadEntry *next = e->next;
        Pal_Mem_free(e);
        e = next;
    }
    Pal_Mem_free(m);
    if (ctx)
        Pal_engineBase(ctx)->threadManager = nullptr;
    g_managerCtx = nullptr;
    g_managerMarker = 0;
}

// Lists the newest thread first. Mode 1 leaves out the dead ones, though the totals still count
// them.
void Pal_Thread_dumpInfo(Engine_Context *ctx, FILE *out, int mode)
{
    Pal_ThreadManager *m = ctx ? Pal_engineBase(ctx)->threadManager : g_manager.load();
    if (!m || !out)
        return;
    fprintf(out, "Thread info:\nthread   function   status  id  ref  num    created by                    time of creation\n");
    int total = 0, alive = 0, dead = 0;
    pthread_mutex_lock(&m->lock);
    for (ThreadEntry *e = m->head; e; e = e->next) {
        total++;
        if (e->status == -1)
            dead++;
        else
            alive++;
        if (mode == 1 && e->status == -1)
            continue;
        char when[32];
        struct tm tmv;
        localtime_r(&e->created, &tmv);
        // asctime_r needs 26 bytes and ends its text with a newline, which is why the row format
        // has none.
        asctime_r(&tmv, when);
        // The ref column is derived from status, 1 for alive and 0 for dead; it is not the
        // record's reference count.
        fprintf(out, "%5ld    %p %6s   %2d  %2d   %2d  %-30s   %s", e->number, e->routine,
                e->status == -1 ? "DIED" : "ALIVE", e->status, e->status == -1 ? 0 : 1, e->num,
                e->creator[0] ? e->creator : "Unknown", when);
    }
    pthread_mutex_unlock(&m->lock);
    fprintf(out, "TOTAL= %d: Alive = %d Dead = %d \n", total, alive, dead);
}

int Pal_Mutex_init(Engine_Context *, Pal_Mutex *mutex)
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return PAL_MUTEX_INIT_FAILED;
    // Locking twice from one thread then returns EDEADLK where a plain mutex could hang, and
    // unlocking a mutex held by another returns EPERM.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    int err = pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return err ? PAL_MUTEX_INIT_FAILED : 0;
}

// These three hand back the raw pthread error number, not a PAL_ code.
int Pal_Mutex_lock(Pal_Mutex *mutex) { return pthread_mutex_lock(mutex); }
int Pal_Mutex_unlock(Pal_Mutex *mutex) { return pthread_mutex_unlock(mutex); }
int Pal_Mutex_destroy(Pal_Mutex *mutex) { return pthread_mutex_destroy(mutex); }

int Pal_Sem_init(Engine_Context *, Pal_Sem *sem, int count, int max)
{
    sem->count = count;
    sem->max = max;
    if (pthread_mutex_init(&sem->lock, nullptr) != 0)
        return PAL_SEM_INIT_FAILED;
    if (pthread_cond_init(&sem->cond, nullptr) != 0) {
        pthread_mutex_destroy(&sem->lock);
        return PAL_SEM_INIT_FAILED;
    }
    return 0;
}

void Pal_Sem_destroy(Pal_Sem *sem)
{
    if (!sem)
        return;
    pthread_cond_destroy(&sem->cond);
    pthread_mutex_destroy(&sem->lock);
}

// A post at max is dropped and still answers 0: with max 1, two posts before a wait let just one
// wait through.
int Pal_Sem_post(Pal_Sem *sem)
{
    int err = pthread_mutex_lock(&sem->lock);
    if (err)
        return err;
    if (sem->count < sem->max) {
        sem->count++;
        err = pthread_cond_signal(&sem->cond);
    }
    int err2 = pthread_mutex_unlock(&sem->lock);
    return err ? err : err2;
}

int Pal_Sem_wait(Pal_Sem *sem)
{
    int err = pthread_mutex_lock(&sem->lock);
    if (err)
        return err;
    // The count is tested again after each wake, because a condition can wake spuriously, another
    // thread may have taken the unit, or the broadcast was meant for a stopping thread. This wait
    // ignores stop requests.
    while (sem->count <= 0) {
        err = pthread_cond_wait(&sem->cond, &sem->lock);
        if (err) {
            pthread_mutex_unlock(&sem->lock);
            return err;
        }
    }
    sem->count--;
    return pthread_mutex_unlock(&sem->lock);
}

int Pal_Sem_waitOrStop(Pal_Sem *sem)
{
    Pal_Thread *self = Pal_Thread_self();
    if (self) {
        if (pthread_mutex_lock(&self->lock) != 0)
            return PAL_SEM_WAIT_FAILED;
        // Set before stop is first tested: a request made earlier is seen by that test, and a
        // later one finds the semaphore to wake.
        self->waitingOn = sem;
        pthread_mutex_unlock(&self->lock);
    }
    int rc = 0;
    if (pthread_mutex_lock(&sem->lock) != 0) {
        rc = PAL_SEM_WAIT_FAILED;
    } else {
        for (;;) {
            // Stop is tested before the count, so a stopping thread leaves with PAL_STOP_REQUESTED
            // and takes no unit even if one is free.
            if (self && self->stop) {
                rc = PAL_STOP_REQUESTED;
                break;
            }
            if (sem->count > 0) {
                sem->count--;
                break;
            }
            if (pthread_cond_wait(&sem->cond, &sem->lock) != 0) {
                rc = PAL_SEM_WAIT_FAILED;
                break;
            }
        }
        pthread_mutex_unlock(&sem->lock);
    }
    if (self) {
        // Pal_Thread_requestStop holds this lock during its broadcast, so once waitingOn is
        // cleared no stop request is still using sem through this thread.
        pthread_mutex_lock(&self->lock);
        self->waitingOn = nullptr;
        pthread_mutex_unlock(&self->lock);
    }
    return rc;
}

// A snapshot: the count may change as soon as the lock is released. On a lock error *count is left
// unwritten.
int Pal_Sem_getCount(Pal_Sem *sem, int *count)
{
    int err = pthread_mutex_lock(&sem->lock);
    if (err)
        return err;
    *count = sem->count;
    return pthread_mutex_unlock(&sem->lock);
}
