// Threads, stop requests, mutexes and semaphores.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "pal_std.h"
#include "pal_test_support.h"
#include "pal_thread.h"

namespace {

struct Waiter {
    Pal_Sem *sem;
    std::atomic<int> result{-1};
    std::atomic<int> started{0};
};

void waitBody(void *arg)
{
    Waiter *w = static_cast<Waiter *>(arg);
    w->started = 1;
    w->result = Pal_Sem_waitOrStop(w->sem);
}

void waitUntil(const std::atomic<int> &flag, int value)
{
    for (int i = 0; i < 2000 && flag.load() != value; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

TEST(PalThread, UnmanagedThreadsAreNeverStopped)
{
    EXPECT_EQ(Pal_Thread_self(), nullptr);
    EXPECT_EQ(Pal_Thread_isStopRequested(), 0);
    EXPECT_EQ(Pal_Thread_requestStop(nullptr), 0);
    EXPECT_EQ(Pal_Thread_join(nullptr), 0);
    EXPECT_STREQ(Pal_Thread_getName(nullptr), "parent_process");
}

TEST(PalThread, StopInterruptsABlockedWaitWith47)
{
    Pal_Sem sem;
    ASSERT_EQ(Pal_Sem_init(nullptr, &sem, 0, 1), 0);
    Waiter w;
    w.sem = &sem;
    Pal_Thread *t = nullptr;
    ASSERT_EQ(Pal_Thread_create(nullptr, &t, 3, waitBody, &w, "waiter", 8192), 0);
    waitUntil(w.started, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(w.result.load(), -1) << "still waiting";
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(Pal_Thread_requestStop(t), 0);
    EXPECT_EQ(Pal_Thread_join(t), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_EQ(w.result.load(), PAL_STOP_REQUESTED);
    int count = -1;
    Pal_Sem_getCount(&sem, &count);
    EXPECT_EQ(count, 0) << "nothing taken";
    Pal_Sem_destroy(&sem);
}

namespace {
struct EarlyStop {
    Pal_Sem *sem;
    Pal_Sem *go;
    int result = -1;
};
void earlyStopBody(void *arg)
{
    EarlyStop *e = static_cast<EarlyStop *>(arg);
    Pal_Sem_wait(e->go); /* plain wait: not interrupted */
    e->result = Pal_Sem_waitOrStop(e->sem);
}
} // namespace

TEST(PalThread, StopBeforeTheWaitWinsOverAPositiveCount)
{
    Pal_Sem sem, go;
    Pal_Sem_init(nullptr, &sem, 1, 1);
    Pal_Sem_init(nullptr, &go, 0, 1);
    EarlyStop e{&sem, &go};
    Pal_Thread *t = nullptr;
    ASSERT_EQ(Pal_Thread_create(nullptr, &t, 1, earlyStopBody, &e, "early", 8192), 0);
    Pal_Thread_requestStop(t);
    Pal_Sem_post(&go);
    Pal_Thread_join(t);
    EXPECT_EQ(e.result, PAL_STOP_REQUESTED);
    int count = 0;
    Pal_Sem_getCount(&sem, &count);
    EXPECT_EQ(count, 1);
    Pal_Sem_destroy(&sem);
    Pal_Sem_destroy(&go);
}

namespace {
void sleeperBody(void *arg)
{
    // A blocking system call ends with EINTR when the thread is asked to stop.
    int *result = static_cast<int *>(arg);
    int r = usleep(3 * 1000 * 1000);
    *result = r == 0 ? 0 : errno;
}
} // namespace

TEST(PalThread, StopInterruptsABlockingSystemCall)
{
    int result = -1;
    Pal_Thread *t = nullptr;
    ASSERT_EQ(Pal_Thread_create(nullptr, &t, 3, sleeperBody, &result, "sleeper", 8192), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto before = std::chrono::steady_clock::now();
    Pal_Thread_requestStop(t);
    Pal_Thread_join(t);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    EXPECT_EQ(result, EINTR);
}

TEST(PalThread, SemaphoreMaximumCapsPosts)
{
    Pal_Sem sem;
    Pal_Sem_init(nullptr, &sem, 0, 1);
    Pal_Sem_post(&sem);
    Pal_Sem_post(&sem);
    int count = 0;
    Pal_Sem_getCount(&sem, &count);
    EXPECT_EQ(count, 1);
    Pal_Sem_wait(&sem);
    Waiter w;
    w.sem = &sem;
    Pal_Thread *t = nullptr;
    Pal_Thread_create(nullptr, &t, 3, waitBody, &w, "second", 8192);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(w.result.load(), -1) << "the second wait blocks";
    Pal_Sem_post(&sem);
    Pal_Thread_join(t);
    EXPECT_EQ(w.result.load(), 0);
    Pal_Sem_destroy(&sem);
}

TEST(PalThread, ErrorCheckingMutex)
{
    Pal_Mutex m;
    ASSERT_EQ(Pal_Mutex_init(nullptr, &m), 0);
    EXPECT_EQ(Pal_Mutex_lock(&m), 0);
    EXPECT_EQ(Pal_Mutex_lock(&m), EDEADLK) << "a relock fails instead of hanging";
    int other = -1;
    std::thread([&] { other = Pal_Mutex_unlock(&m); }).join();
    EXPECT_EQ(other, EPERM) << "only the owner unlocks";
    EXPECT_EQ(Pal_Mutex_unlock(&m), 0);
    EXPECT_EQ(Pal_Mutex_destroy(&m), 0);
}

namespace {
struct Counter {
    Pal_Mutex lock;
    Pal_Sem slots;
    long value = 0;
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
};
void contend(void *arg)
{
    Counter *c = static_cast<Counter *>(arg);
    for (int i = 0; i < 2000; i++) {
        Pal_Sem_wait(&c->slots);
        int now = ++c->inside;
        int seen = c->maxInside.load();
        while (now > seen && !c->maxInside.compare_exchange_weak(seen, now)) {
        }
        Pal_Mutex_lock(&c->lock);
        c->value++;
        Pal_Mutex_unlock(&c->lock);
        --c->inside;
        Pal_Sem_post(&c->slots);
    }
}
} // namespace

TEST(PalThread, MutexAndSemaphoreUnderContention)
{
    Counter c;
    Pal_Mutex_init(nullptr, &c.lock);
    Pal_Sem_init(nullptr, &c.slots, 3, 3);
    Pal_Thread *threads[8];
    for (auto &t : threads)
        ASSERT_EQ(Pal_Thread_create(nullptr, &t, 1, contend, &c, "contend", 8192), 0);
    for (auto &t : threads)
        Pal_Thread_join(t);
    EXPECT_EQ(c.value, 8 * 2000);
    EXPECT_LE(c.maxInside.load(), 3) << "a counting semaphore of 3 admits at most 3";
    Pal_Mutex_destroy(&c.lock);
    Pal_Sem_destroy(&c.slots);
}

namespace {
struct Probe {
    int shallow = -1, deep = -1;
    const char *name = nullptr;
};
int recurse(int depth);
// Called through a volatile pointer and with the frame read after the call returns, so no
// optimiser can turn the recursion into a loop: every level really takes stack.
int (*volatile recurseNext)(int) = recurse;
int recurse(int depth)
{
    volatile char pad[512];
    pad[0] = (char)depth;
    if (!Pal_Thread_hasStackRoom() || depth >= 100000) /* the cap only turns a hang into a failure */
        return depth;
    int deeper = recurseNext(depth + 1);
    return deeper + pad[0] * 0;
}
void probeBody(void *arg)
{
    Probe *p = static_cast<Probe *>(arg);
    p->shallow = Pal_Thread_hasStackRoom();
    p->deep = recurse(0);
    p->name = Pal_Thread_getName(Pal_Thread_self());
}
} // namespace

TEST(PalThread, StackBudgetEndsRecursion)
{
    // Budget 8192 with 4096 kept spare: a few 512-byte frames in, the answer turns to 0.
    Probe p;
    Pal_Thread *t = nullptr;
    ASSERT_EQ(Pal_Thread_create(nullptr, &t, 3, probeBody, &p, "probe", 8192), 0);
    Pal_Thread_join(t);
    EXPECT_EQ(p.shallow, 1);
    EXPECT_GT(p.deep, 0);
    EXPECT_LT(p.deep, 8) << "no more than 4096 bytes of 512-byte frames";
    EXPECT_STREQ(p.name, "probe");
}

namespace {
// How deep recursion gets, asked for at the bottom of a thread's own budget: before, inside a
// larger budget from there, and after it.
struct Rebased {
    int before = -1, inside = -1, after = -1;
};
int recurseFromHere(void *) { return recurse(0); }
void exhaust(Rebased *r, int depth)
{
    volatile char pad[512];
    pad[0] = (char)depth;
    if (Pal_Thread_hasStackRoom() && depth < 100000) {
        exhaust(r, depth + 1);
        // Touching the frame after the call keeps it: an optimised build would otherwise make
        // the recursion a loop that never spends the stack.
        pad[1] = pad[0];
        return;
    }
    r->before = Pal_Thread_hasStackRoom();
    r->inside = Pal_Thread_runWithStackBudget(65536, recurseFromHere, nullptr);
    r->after = Pal_Thread_hasStackRoom();
}
void exhaustBody(void *arg) { exhaust(static_cast<Rebased *>(arg), 0); }
void smallerBody(void *arg) { *static_cast<int *>(arg) = Pal_Thread_runWithStackBudget(8192, recurseFromHere, nullptr); }
} // namespace

TEST(PalThread, ALargerBudgetFromHereGivesRoomUntilItReturns)
{
    // A thread of 8192 bytes with its budget used up still runs work given 65536 bytes from the
    // point it starts, as deep as that allows, and is back to its own budget afterwards.
    Rebased r;
    Pal_Thread *t = nullptr;
    ASSERT_EQ(Pal_Thread_create(nullptr, &t, 3, exhaustBody, &r, "rebased", 8192), 0);
    Pal_Thread_join(t);
    EXPECT_EQ(r.before, 0);
    EXPECT_GT(r.inside, 8) << "more than the thread's own 4096 bytes of 512-byte frames";
    EXPECT_LT(r.inside, 128) << "no more than 61440 bytes of 512-byte frames";
    EXPECT_EQ(r.after, 0) << "the thread keeps the larger budget after the work returned";

    // A budget smaller than what is left takes nothing away.
    int depth = -1;
    ASSERT_EQ(Pal_Thread_create(nullptr, &t, 3, smallerBody, &depth, "smaller", 65536), 0);
    Pal_Thread_join(t);
    EXPECT_GT(depth, 8);
}

namespace {
void quickBody(void *arg) { ++*static_cast<std::atomic<int> *>(arg); }
} // namespace

TEST(PalThread, RecordFreedOnceWhicheverEndsFirst)
{
    // Under LeakSanitizer and ASan, a double free or a leak of the record would show.
    std::atomic<int> runs{0};
    for (int i = 0; i < 20; i++) {
        Pal_Thread *t = nullptr;
        ASSERT_EQ(Pal_Thread_create(nullptr, &t, 3, quickBody, &runs, "quick", 8192), 0);
        if (i % 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); /* thread ends first */
        if (i % 3 == 0)
            EXPECT_EQ(Pal_Thread_detach(t), 0);
        else
            EXPECT_EQ(Pal_Thread_join(t), 0);
    }
    waitUntil(runs, 20);
    EXPECT_EQ(runs.load(), 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); /* detached ones finish */
}

TEST(PalThread, ManagerDumpsTheRegistry)
{
    Engine_Context ctx{};
    ASSERT_EQ(Pal_Thread_initManager(&ctx), 0);
    EXPECT_EQ(Pal_Thread_getEngine(nullptr), &ctx);
    std::atomic<int> runs{0};
    Pal_Thread *t = nullptr;
    Pal_Thread_create(&ctx, &t, 3, quickBody, &runs, "listed", 8192);
    EXPECT_EQ(Pal_Thread_getEngine(t), &ctx);
    Pal_Thread_join(t);
    char *text = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&text, &len);
    Pal_Thread_dumpInfo(&ctx, out, 0);
    fclose(out);
    EXPECT_NE(strstr(text, "Thread info:\nthread   function   status"), nullptr);
    EXPECT_NE(strstr(text, "DIED"), nullptr);
    EXPECT_NE(strstr(text, "TOTAL= 1: Alive = 0 Dead = 1 \n"), nullptr) << text;
    free(text);
    out = open_memstream(&text, &len);
    Pal_Thread_dumpInfo(&ctx, out, 1);
    fclose(out);
    EXPECT_EQ(strstr(text, "DIED"), nullptr) << "mode 1 leaves dead threads out";
    free(text);
    Pal_Thread_finalManager(&ctx);
    EXPECT_EQ(ctx.pal.threadManager, nullptr);
}

namespace {
void readNice(void *arg)
{
    *static_cast<std::atomic<int> *>(arg) = getpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid));
}
} // namespace

// The threads the page is made on run a step or two below the viewer's own, not at the lowest,
// where other programs' ordinary work starved them; background work alone stays at 19.
TEST(PalThread, EachPriorityRunsAtItsNiceBesideTheProcesss)
{
    const struct {
        int priority, processNice, nice;
    } table[] = {
        {3, 0, 0}, {2, 0, 1}, {1, 0, 2}, {0, 0, 19}, {7, 0, 19},
        {3, 5, 5}, {2, 5, 6}, {1, 5, 7}, {0, 5, 19},
        {1, 18, 19}, {2, 19, 19}, {1, -5, -3},
    };
    for (const auto &row : table)
        EXPECT_EQ(Pal_Thread_niceFor(row.priority, row.processNice), row.nice)
            << "priority " << row.priority << " at nice " << row.processNice;
    // And a thread started with each priority runs at it.
    const int base = getpriority(PRIO_PROCESS, 0);
    for (int priority : {0, 1, 2, 3}) {
        std::atomic<int> nice{-100};
        Pal_Thread *t = nullptr;
        ASSERT_EQ(Pal_Thread_create(nullptr, &t, priority, readNice, &nice, "nice", 8192), 0);
        ASSERT_EQ(Pal_Thread_join(t), 0);
        EXPECT_EQ(nice.load(), Pal_Thread_niceFor(priority, base)) << "priority " << priority;
    }
}
