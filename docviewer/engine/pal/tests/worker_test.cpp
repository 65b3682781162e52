// The worker pool: queue levels and the idle reserve, stack budgets, cancel, destroy, detach.
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <string>
#include <vector>

#include "pal_engine_fixture.h"

namespace {

// A job that runs until its gate opens (a plain wait: stop requests do not end it).
struct Blocker {
    Pal_Sem gate;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<int> destroyed{0};
    Blocker() { Pal_Sem_init(nullptr, &gate, 0, 1); }
    ~Blocker() { Pal_Sem_destroy(&gate); }
    void open() { Pal_Sem_post(&gate); }
};

void blockBody(void *arg)
{
    Blocker *b = static_cast<Blocker *>(arg);
    b->started = 1;
    Pal_Sem_wait(&b->gate);
    b->finished = 1;
}
void countDestroy(void *arg) { static_cast<Blocker *>(arg)->destroyed++; }

class WorkerTest : public PalEngineTest {
protected:
    Worker_Job *start(Blocker *b, int queue, int budget = 0, const char *name = "test")
    {
        Worker_Job *job = nullptr;
        EXPECT_EQ(Worker_startJob(&ctx, &job, queue, blockBody, b, countDestroy, budget, name), 0);
        return job;
    }
    // Starts a blocker on each of n workers (queue 2), adding their jobs to jobs: true once all run.
    bool occupy(Blocker *busy, int n, std::vector<Worker_Job *> &jobs)
    {
        for (int i = 0; i < n; i++)
            jobs.push_back(start(&busy[i], 2));
        return eventually([&] {
            for (int i = 0; i < n; i++)
                if (!busy[i].started)
                    return false;
            return true;
        });
    }
    static bool stays(const std::atomic<int> &flag, int value)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        return flag.load() == value;
    }
};

} // namespace

TEST_F(WorkerTest, IdleReserveByQueueLevel)
{
    Blocker first;
    Worker_Job *j0 = start(&first, 0);
    ASSERT_TRUE(eventually([&] { return first.started == 1; })) << "eight idle: queue 0 starts";
    first.open();
    Worker_destroyJob(j0);

    Blocker busy[6];
    std::vector<Worker_Job *> jobs;
    ASSERT_TRUE(occupy(busy, 6, jobs));
    Blocker q0, q1, q1b, q2;
    jobs.push_back(start(&q0, 0));
    EXPECT_TRUE(stays(q0.started, 0)) << "two idle: queue 0 waits";
    jobs.push_back(start(&q1, 1));
    EXPECT_TRUE(eventually([&] { return q1.started == 1; })) << "two idle: queue 1 starts";
    jobs.push_back(start(&q1b, 1));
    EXPECT_TRUE(stays(q1b.started, 0)) << "one idle: queue 1 waits";
    jobs.push_back(start(&q2, 2));
    EXPECT_TRUE(eventually([&] { return q2.started == 1; })) << "one idle: queue 2 starts";

    for (auto &b : busy)
        b.open();
    q1.open();
    q2.open();
    EXPECT_TRUE(eventually([&] { return q0.started == 1 && q1b.started == 1; }));
    q0.open();
    q1b.open();
    for (Worker_Job *j : jobs)
        Worker_destroyJob(j);
    for (auto &b : busy)
        EXPECT_EQ(b.destroyed.load(), 1);
}

TEST_F(WorkerTest, LargeStackJobsWaitForALargeWorker)
{
    Blocker big1, big2, bigQueued, small;
    std::vector<Worker_Job *> jobs{start(&big1, 2, 18432), start(&big2, 2, 18432)};
    ASSERT_TRUE(eventually([&] { return big1.started && big2.started; }));
    jobs.push_back(start(&bigQueued, 0, 18432));
    jobs.push_back(start(&small, 0, 8192));
    EXPECT_TRUE(eventually([&] { return small.started == 1; })) << "a small job passes the big one";
    EXPECT_TRUE(stays(bigQueued.started, 0)) << "Worker6 and Worker7 are busy";
    big1.open();
    EXPECT_TRUE(eventually([&] { return bigQueued.started == 1; }));
    big2.open();
    bigQueued.open();
    small.open();
    for (Worker_Job *j : jobs)
        Worker_destroyJob(j);
}

TEST_F(WorkerTest, FittingIdleWorkerTakesAJobAnotherWorkerCouldNot)
{
    // Six small workers busy: two idle, so a queue-0 job waits for the reserve. When a small
    // worker finishes, it can't take the large job itself; the idle large worker must.
    Blocker busy[6];
    std::vector<Worker_Job *> jobs;
    ASSERT_TRUE(occupy(busy, 6, jobs));
    Blocker big;
    jobs.push_back(start(&big, 0, 18432));
    EXPECT_TRUE(stays(big.started, 0));
    busy[0].open();
    EXPECT_TRUE(eventually([&] { return big.started == 1; }, 1000));
    big.open();
    for (int i = 1; i < 6; i++)
        busy[i].open();
    for (Worker_Job *j : jobs)
        Worker_destroyJob(j);
}

TEST_F(WorkerTest, CancelledPendingJobOnlyRunsItsDestructor)
{
    Blocker busy[8];
    std::vector<Worker_Job *> jobs;
    for (auto &b : busy)
        jobs.push_back(start(&b, 2));
    ASSERT_TRUE(eventually([&] { return busy[7].started == 1; }));
    Blocker pending;
    Worker_Job *p = start(&pending, 2);
    EXPECT_EQ(Worker_cancelJob(p), 0);
    EXPECT_EQ(pending.destroyed.load(), 1);
    for (auto &b : busy)
        b.open();
    for (Worker_Job *j : jobs)
        Worker_destroyJob(j);
    Worker_destroyJob(p);
    EXPECT_EQ(pending.started.load(), 0);
    EXPECT_EQ(pending.destroyed.load(), 1) << "exactly once";
}

TEST_F(WorkerTest, DestroyWaitsForBodyAndDestructor)
{
    Blocker b;
    Worker_Job *j = start(&b, 1);
    ASSERT_TRUE(eventually([&] { return b.started == 1; }));
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        b.open();
    });
    Worker_destroyJob(j);
    EXPECT_EQ(b.finished.load(), 1);
    EXPECT_EQ(b.destroyed.load(), 1);
    opener.join();
}

TEST_F(WorkerTest, DetachedJobsAreFreedOnce)
{
    Blocker early, late;
    Worker_Job *a = start(&early, 2);
    early.open();
    ASSERT_TRUE(eventually([&] { return early.destroyed == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Worker_detachJob(a); /* already finished: freed here */
    Worker_Job *b = start(&late, 2);
    Worker_detachJob(b); /* still running: the worker frees it */
    late.open();
    EXPECT_TRUE(eventually([&] { return late.destroyed == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

namespace {
struct Polling {
    std::atomic<int> result{-1};
    std::atomic<int> started{0};
};
void pollBody(void *arg)
{
    Polling *p = static_cast<Polling *>(arg);
    p->started = 1;
    for (int i = 0; i < 5000; i++) {
        if (Pal_testCancel() == PAL_STOP_REQUESTED) {
            p->result = PAL_STOP_REQUESTED;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    p->result = 0;
}
void noDestroy(void *) {}
} // namespace

TEST_F(WorkerTest, CancelStopsTheJobNotTheWorker)
{
    Polling p;
    Worker_Job *j = nullptr;
    ASSERT_EQ(Worker_startJob(&ctx, &j, 2, pollBody, &p, noDestroy, 0, "poll"), 0);
    ASSERT_TRUE(eventually([&] { return p.started == 1; }));
    EXPECT_EQ(Worker_cancelJob(j), 0);
    Worker_destroyJob(j);
    EXPECT_EQ(p.result.load(), PAL_STOP_REQUESTED);
    // Every worker still takes jobs, and none of them sees a stale stop request.
    Polling next[8];
    std::vector<Worker_Job *> jobs;
    for (auto &n : next) {
        Worker_Job *k = nullptr;
        ASSERT_EQ(Worker_startJob(&ctx, &k, 2, pollBody, &n, noDestroy, 0, "after"), 0);
        jobs.push_back(k);
    }
    EXPECT_TRUE(eventually([&] {
        for (auto &n : next)
            if (!n.started)
                return false;
        return true;
    })) << "all eight workers take jobs";
    for (auto &n : next)
        EXPECT_EQ(n.result.load(), -1) << "no stale stop";
    for (Worker_Job *k : jobs)
        Worker_cancelJob(k);
    for (Worker_Job *k : jobs)
        Worker_destroyJob(k);
}

TEST_F(WorkerTest, ShuttingDownPoolRefusesJobs)
{
    Worker_stopPool(&ctx);
    Blocker b;
    Worker_Job *j = nullptr;
    EXPECT_EQ(Worker_startJob(&ctx, &j, 2, blockBody, &b, countDestroy, 0, "late"), WORKER_POOL_SHUTTING_DOWN);
    EXPECT_EQ(b.destroyed.load(), 0) << "neither body nor destructor";
}

// A job the workers never ran still has its destructor run when the pool stops: here a large job
// waits in the queue while the large workers are idle (the reserve keeps it back), the pool stops
// and those workers end, and then the small workers ending their jobs hand it to a large worker's
// slot whose thread is gone. Its owner may be counted until its destructor runs (a document ended
// on a worker, whose count the engine's end waits for).
TEST_F(WorkerTest, AJobNeverRunWhenThePoolStopsHasItsDestructorRun)
{
    Blocker busy[6];
    std::vector<Worker_Job *> jobs;
    ASSERT_TRUE(occupy(busy, 6, jobs));
    Blocker large;
    Worker_Job *waiting = start(&large, 0, 18432);
    Worker_stopPool(&ctx);
    // The idle large workers end at the stop; only then do the others end their jobs.
    auto largeWorkersGone = [] {
        DIR *tasks = opendir("/proc/self/task");
        if (!tasks)
            return true;
        bool gone = true;
        while (dirent *t = readdir(tasks)) {
            char comm[64] = {0};
            FILE *f = fopen(("/proc/self/task/" + std::string(t->d_name) + "/comm").c_str(), "r");
            if (!f)
                continue;
            if (fgets(comm, sizeof comm, f) && (strncmp(comm, "Worker6", 7) == 0 || strncmp(comm, "Worker7", 7) == 0))
                gone = false;
            fclose(f);
        }
        closedir(tasks);
        return gone;
    };
    ASSERT_TRUE(eventually(largeWorkersGone)) << "the idle large workers did not end at the stop";
    for (auto &b : busy)
        b.open();
    Worker_joinPool(&ctx);
    for (Worker_Job *j : jobs)
        Worker_destroyJob(j);
    EXPECT_EQ(large.started.load(), 0);
    ASSERT_EQ(large.destroyed.load(), 1) << "the job's destructor never ran";
    Worker_destroyJob(waiting);
    EXPECT_EQ(large.destroyed.load(), 1) << "exactly once";
}
