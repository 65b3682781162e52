// The worker pool: eight threads sorted by stack budget, three pending queues by urgency, and
// idle workers held back for the more urgent queues (a job of queue q needs 3 - q idle).
#include "worker.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "ustring.h"

#include <cstring>

// Runs jobs on a fixed set of threads, each sleeping on its own semaphore until a job is put in
// its slot. Worker_startJob hands a job straight to an idle slot that fits or appends it to its
// pending queue; a worker that ends a job picks its next one itself and then passes other pending
// work to idle slots. One pool lock guards the lists and each job's state flags, while bodies and
// destructors run outside it. Shutdown has to go stop, join, free, and the join also ends the jobs
// that no worker ran.
struct Worker_Slot {
    Worker_Pool *pool;
    Pal_Thread *thread;
    Pal_Sem wake;
    Worker_Job *job;
    int stackBudget;
    char *name;
};

struct Worker_Job {
    Worker_Job *next;
    Engine_Context *ctx;
    int queue;
    int stackBudget;
    int detached;
    // Set under the pool lock once the destructor has run, or when a cancel takes the job off its
    // pending queue. From then on the owner can free the job without waiting.
    int finished;
    int waiter;
    Pal_Sem done;
    Worker_Fn body;
    void *arg;
    Worker_Fn destructor;
    // Non-null from the moment a slot is given the job until the job is finished. Worker_cancelJob
    // and Worker_destroyJob tell a running job from a pending one by it.
    Worker_Slot *worker;
    const char *name;
};

struct Worker_Queue {
    Worker_Job *tail;
    Worker_Job *head;
    // Has no tail: jobs are pushed at the front, so unlinkFrom gets a null tail for this list.
    Worker_Job *running;
};

struct Worker_Pool {
    Engine_Context *ctx;
    Pal_Mutex lock;
    int shuttingDown;
    // The number of slots without a job. Handing a job over lowers it under the lock, and only the
    // worker that ends the job raises it again.
    int idle;
    Worker_Queue queues[WORKER_QUEUES];
    Worker_Slot slots[WORKER_COUNT];
};

namespace {

// Ascending, so a scan from slot 0 finds the smallest budget that fits and leaves the larger
// stacks free: a job of 9000 tries slot 4 (16384) before slot 6. A job asking for more than 18432
// fits no slot.
const int kBudgets[WORKER_COUNT] = {8192, 8192, 8192, 8192, 16384, 16384, 18432, 18432};

// Takes the job out of a singly linked list by walking it from the head; a job that is not in the
// list changes nothing. The pool lock must be held.
void unlinkFrom(Worker_Job **head, Worker_Job **tail, Worker_Job *job)
{
    Worker_Job *prev = nullptr;
    for (Worker_Job *j = *head; j; prev = j, j = j->next) {
        if (j != job)
            continue;
        if (prev)
            prev->next = j->next;
        else
            *head = j->next;
        // When the last job leaves, prev is null and so is the tail, which Worker_startJob tests
        // to know that the queue is empty.
        if (tail && *tail == j)
            *tail = prev;
        j->next = nullptr;
        return;
    }
}

bool isPending(Worker_Pool *pool, Worker_Job *job)
{
    for (Worker_Job *j = pool->queues[job->queue].head; j; j = j->next)
        if (j == job)
            return true;
    return false;
}

void freeJob(Worker_Job *job)
{
    Pal_Sem_destroy(&job->done);
    Pal_Mem_free(job);
}

// Pool lock held: the next pending job this slot can take, by urgency and the reserve rule.
Worker_Job *pickJob(Worker_Pool *pool, Worker_Slot *slot)
{
    for (int q = WORKER_QUEUES - 1; q >= 0; q--) {
        // Less urgent queues need still more idle workers, so the search can end here. With two
        // idle, queues 2 and 1 are searched and queue 0 is not.
        if (pool->idle < 3 - q)
            break;
        Worker_Queue *queue = &pool->queues[q];
        for (Worker_Job *j = queue->head; j; j = j->next) {
            // Skipped, not waited for: a later job of the same queue with a smaller budget may
            // overtake this one.
            if (j->stackBudget > slot->stackBudget)
                continue;
            unlinkFrom(&queue->head, &queue->tail, j);
            j->next = queue->running;
            queue->running = j;
            pool->idle--;
            j->worker = slot;
            return j;
        }
    }
    return nullptr;
}

// Pool lock held: hand pending work to idle workers. A worker that finished a job may not fit
// the head of a queue while another idle worker does; without this, that job would wait for an
// unrelated job to end.
void dispatchIdle(Worker_Pool *pool)
{
    for (Worker_Slot &slot : pool->slots) {
        if (slot.job || !slot.thread)
            continue;
        Worker_Job *job = pickJob(pool, &slot);
        if (!job)
            continue;
        slot.job = job;
        Pal_Sem_post(&slot.wake);
    }
}

void workerMain(void *arg)
{
    Worker_Slot *slot = static_cast<Worker_Slot *>(arg);
    Worker_Pool *pool = slot->pool;
    Pal_Thread *self = Pal_Thread_self();
    for (;;) {
        int s = Pal_Sem_waitOrStop(&slot->wake);
        Pal_Mutex_lock(&pool->lock);
        Worker_Job *job = slot->job;
        Pal_Mutex_unlock(&pool->lock);
        if (s == 0 && !job)
            continue;
        if (s == PAL_STOP_REQUESTED && !job) {
            // A stop meant for a job that ended before the request came: not for this worker.
            Pal_Mutex_lock(&pool->lock);
            bool end = pool->shuttingDown;
            if (!end)
                Pal_Thread_clearStop();
            Pal_Mutex_unlock(&pool->lock);
            if (end)
                return;
            continue;
        }
        while (job) {
            // A stop that arrived before the body began skips the body, but the destructor below
            // still runs, so the argument is released either way.
            if (s == 0) {
                Pal_Thread_setName(self, job->name);
                job->body(job->arg);
            }
            if (job->destructor)
                job->destructor(job->arg);
            Pal_Thread_setName(self, slot->name);
            if (s != 0 && s != PAL_STOP_REQUESTED)
                break;
            Pal_Mutex_lock(&pool->lock);
            // Read under the lock that Worker_cancelJob holds while it requests a stop, so a
            // request seen here was aimed at the job now ending. It is cleared lest the next job
            // inherit it. During shutdown it is kept, and a job picked up next has its body
            // skipped.
            s = Pal_Thread_isStopRequested();
            if (s != 0 && !pool->shuttingDown) {
                Pal_Thread_clearStop();
                s = 0;
            }
            // Set only after the destructor, so a Worker_destroyJob that finds it set, or is woken
            // below, knows that the argument is no longer in use.
            job->finished = 1;
            Worker_Queue *queue = &pool->queues[job->queue];
            unlinkFrom(&queue->running, nullptr, job);
            job->worker = nullptr;
            if (job->detached)
                freeJob(job);
            else if (job->waiter)
                Pal_Sem_post(&job->done);
            // Counted before picking, so this worker is part of the reserve. If the seven others
            // are busy, idle becomes 1 and only a job of queue 2 can be taken. The finished job
            // must not be touched from here on, as it may have been freed.
            pool->idle++;
            job = pickJob(pool, slot);
            // Stored before dispatchIdle, which would otherwise take this slot for an idle one and
            // give it a second job.
            slot->job = job;
            dispatchIdle(pool);
            Pal_Mutex_unlock(&pool->lock);
        }
        Pal_Mutex_lock(&pool->lock);
        bool end = pool->shuttingDown;
        Pal_Mutex_unlock(&pool->lock);
        if (end)
            return;
    }
}

} // namespace

int Worker_initPool(Engine_Context *ctx)
{
    Worker_Pool *pool = static_cast<Worker_Pool *>(Pal_Mem_calloc(1, sizeof(Worker_Pool)));
    if (!pool)
        return 1;
    pool->ctx = ctx;
    pool->idle = WORKER_COUNT;
    int rc = Pal_Mutex_init(ctx, &pool->lock);
    if (rc) {
        Pal_Mem_free(pool);
        return rc;
    }
    // Published this early because the failure path below ends in Worker_shutdownPool, which finds
    // the pool through the context.
    Pal_engineBase(ctx)->workerPool = pool;
    int made = 0;
    for (int i = 0; i < WORKER_COUNT && rc == 0; i++) {
        Worker_Slot *slot = &pool->slots[i];
        slot->pool = pool;
        slot->stackBudget = kBudgets[i];
        slot->name = static_cast<char *>(Pal_Mem_malloc(16));
        if (!slot->name) {
            rc = 1;
            break;
        }
        Pal_snprintf(slot->name, 16, "Worker%d", i);
        rc = Pal_Sem_init(ctx, &slot->wake, 0, 1);
        if (rc)
            break;
        made = i + 1;
    }
    // Threads start only after every slot has its semaphore and name, since a running worker may
    // walk all the slots.
    for (int i = 0; i < made && rc == 0; i++) {
        Worker_Slot *slot = &pool->slots[i];
        rc = Pal_Thread_create(ctx, &slot->thread, 1, workerMain, slot, slot->name, slot->stackBudget);
    }
    if (rc) {
        Worker_shutdownPool(ctx);
        return rc;
    }
    return 0;
}

int Worker_startJob(Engine_Context *ctx, Worker_Job **out, int queue, Worker_Fn body, void *arg,
                    Worker_Fn destructor, int stackBudget, const char *name)
{
    Worker_Pool *pool = ctx ? Pal_engineBase(ctx)->workerPool : nullptr;
    if (!pool)
        return WORKER_POOL_SHUTTING_DOWN;
    if (queue < 0 || queue >= WORKER_QUEUES)
        queue = 0;
    Worker_Job *job = static_cast<Worker_Job *>(Pal_Mem_calloc(1, sizeof(Worker_Job)));
    if (!job)
        return 1;
    job->ctx = ctx;
    job->queue = queue;
    job->stackBudget = stackBudget;
    job->body = body;
    job->arg = arg;
    job->destructor = destructor;
    // Only the pointer is kept, so the string has to last until the job has run.
    job->name = name;
    if (Pal_Sem_init(ctx, &job->done, 0, 1) != 0) {
        Pal_Mem_free(job);
        return PAL_SEM_INIT_FAILED;
    }
    Pal_Mutex_lock(&pool->lock);
    // On this and the earlier failure returns neither the destructor has run nor *out been set:
    // the argument stays the caller's.
    if (pool->shuttingDown) {
        Pal_Mutex_unlock(&pool->lock);
        freeJob(job);
        return WORKER_POOL_SHUTTING_DOWN;
    }
    *out = job;
    if (pool->idle >= 3 - queue) {
        for (Worker_Slot &slot : pool->slots) {
            if (slot.job || !slot.thread || slot.stackBudget < stackBudget)
                continue;
            job->worker = &slot;
            slot.job = job;
            job->next = pool->queues[queue].running;
            pool->queues[queue].running = job;
            pool->idle--;
            Pal_Mutex_unlock(&pool->lock);
            Pal_Sem_post(&slot.wake);
            return 0;
        }
    }
    Worker_Queue *q = &pool->queues[queue];
    if (q->tail)
        q->tail->next = job;
    else
        q->head = job;
    q->tail = job;
    Pal_Mutex_unlock(&pool->lock);
    return 0;
}

int Worker_cancelJob(Worker_Job *job)
{
    if (!job)
        return 0;
    Worker_Pool *pool = Pal_engineBase(job->ctx)->workerPool;
    Pal_Mutex_lock(&pool->lock);
    int rc = 0;
    bool unlinked = false;
    if (!job->finished) {
        if (job->worker) {
            rc = Pal_Thread_requestStop(job->worker->thread);
        } else if (isPending(pool, job)) {
            Worker_Queue *q = &pool->queues[job->queue];
            unlinkFrom(&q->head, &q->tail, job);
            job->finished = 1; /* never runs now */
            unlinked = true;
        }
    }
    Pal_Mutex_unlock(&pool->lock);
    // Called after the lock is dropped, so a destructor that itself calls into the pool does not
    // meet a lock its own thread holds. The job itself stays allocated until its owner destroys or
    // detaches it.
    if (unlinked && job->destructor)
        job->destructor(job->arg);
    return rc;
}

// Waits for a running job to end, so it must not be called from that job's own body or destructor:
// the semaphore is posted only after both return.
void Worker_destroyJob(Worker_Job *job)
{
    if (!job)
        return;
    Worker_Pool *pool = Pal_engineBase(job->ctx)->workerPool;
    Pal_Mutex_lock(&pool->lock);
    bool wait = false, unlinked = false;
    if (!job->finished) {
        if (job->worker) {
            job->waiter = 1;
            wait = true;
        } else if (isPending(pool, job)) {
            Worker_Queue *q = &pool->queues[job->queue];
            unlinkFrom(&q->head, &q->tail, job);
            unlinked = true;
        }
    }
    Pal_Mutex_unlock(&pool->lock);
    if (wait)
        Pal_Sem_wait(&job->done);
    if (unlinked && job->destructor)
        job->destructor(job->arg);
    freeJob(job);
}

void Worker_detachJob(Worker_Job *job)
{
    if (!job)
        return;
    Worker_Pool *pool = Pal_engineBase(job->ctx)->workerPool;
    Pal_Mutex_lock(&pool->lock);
    // Decided under the lock so that exactly one side frees the job: this call if it has finished,
    // otherwise whoever ends it later and finds detached set.
    bool finished = job->finished;
    if (!finished)
        job->detached = 1;
    Pal_Mutex_unlock(&pool->lock);
    if (finished)
        freeJob(job);
}

void Worker_stopPool(Engine_Context *ctx)
{
    Worker_Pool *pool = Pal_engineBase(ctx)->workerPool;
    if (!pool)
        return;
    Pal_Mutex_lock(&pool->lock);
    // Must come before the stop requests: a worker without a job that saw a stop while this was
    // still 0 would clear it and go back to sleep, and the join would never return.
    pool->shuttingDown = 1;
    Pal_Mutex_unlock(&pool->lock);
    for (Worker_Slot &slot : pool->slots)
        Pal_Thread_requestStop(slot.thread);
}

// Needs Worker_stopPool first, because the workers leave their loop only once shuttingDown is set.
void Worker_joinPool(Engine_Context *ctx)
{
    Worker_Pool *pool = Pal_engineBase(ctx)->workerPool;
    if (!pool)
        return;
    for (Worker_Slot &slot : pool->slots) {
        Pal_Thread_join(slot.thread);
        slot.thread = nullptr;
    }
    // A job the workers never ran still has its destructor run, once, as a cancelled one has: the
    // owner of a detached job may be counted until then (a document ended on a worker, whose count
    // the engine's end waits for). Such a job may still be queued, or be handed to a worker that
    // had already stopped: a worker that ends a job while the pool stops hands the jobs it cannot
    // take to the other slots, whose threads may be gone. While the destructor runs the job counts
    // as running, so a destroy from elsewhere waits for it.
    for (;;) {
        Worker_Job *job = nullptr;
        Pal_Mutex_lock(&pool->lock);
        for (int q = WORKER_QUEUES - 1; q >= 0 && !job; q--) {
            Worker_Queue *queue = &pool->queues[q];
            if ((job = queue->head) != nullptr) {
                unlinkFrom(&queue->head, &queue->tail, job);
                // Any non-null slot would do. The job is now in no list, and this makes
                // Worker_destroyJob wait instead of freeing it under the destructor.
                job->worker = &pool->slots[0];
            } else if ((job = queue->running) != nullptr) {
                unlinkFrom(&queue->running, nullptr, job);
            }
        }
        Pal_Mutex_unlock(&pool->lock);
        if (!job)
            break;
        if (job->destructor)
            job->destructor(job->arg);
        Pal_Mutex_lock(&pool->lock);
        job->finished = 1;
        job->worker = nullptr;
        if (job->detached)
            freeJob(job);
        else if (job->waiter)
            Pal_Sem_post(&job->done);
        Pal_Mutex_unlock(&pool->lock);
    }
    for (Worker_Slot &slot : pool->slots)
        slot.job = nullptr;
}

void Worker_freePool(Engine_Context *ctx)
{
    Worker_Pool *pool = Pal_engineBase(ctx)->workerPool;
    if (!pool)
        return;
    for (Worker_Slot &slot : pool->slots) {
        if (slot.name) {
            Pal_Sem_destroy(&slot.wake);
            Pal_Mem_free(slot.name);
        }
    }
    Pal_Mutex_destroy(&pool->lock);
    Pal_Mem_free(pool);
    Pal_engineBase(ctx)->workerPool = nullptr;
}

void Worker_shutdownPool(Engine_Context *ctx)
{
    // The threads use the lock and the slots until they are joined, so freeing comes last.
    Worker_stopPool(ctx);
    Worker_joinPool(ctx);
    Worker_freePool(ctx);
}
