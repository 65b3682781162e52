// The document's pending-entry list over the document's life: empty when the document is made;
// jobs waiting on the document listed with their count; a stop ends them and empties the list;
// tearing the document down ends every job still listed (a running one asked to stop and waited
// for, each destructor run once) and frees its entry, which the leak checker confirms.
#include "core_fixture.h"

#include "pal_thread.h"
#include "worker.h"

namespace {

struct Probe {
    std::atomic<int> started{0}, stopped{0}, destructed{0};
};

// Runs until the worker is asked to stop, as a job waiting on the document would.
void untilStopped(void *arg)
{
    auto *p = static_cast<Probe *>(arg);
    p->started++;
    while (!Pal_Thread_isStopRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    p->stopped++;
}

void countDestructor(void *arg) { static_cast<Probe *>(arg)->destructed++; }

class PendingEntries : public CoreEngineTest {
protected:
    // n jobs running on the pool, each listed on doc.
    void listJobs(Edr_Doc *doc, Probe *p, int n)
    {
        for (int i = 0; i < n; i++) {
            Worker_Job *job = nullptr;
            ASSERT_EQ(Worker_startJob(ctx, &job, 1, untilStopped, p, countDestructor, 8192, "pendingEntry"), 0);
            ASSERT_EQ(Edr_Doc_addPendingJob(doc, job), 0);
        }
        ASSERT_TRUE(eventually([&] { return p->started == n; }, 20000)) << "the jobs did not start";
    }
};

TEST_F(PendingEntries, ANewDocumentHasNoneAndItsTeardownEndsAndFreesEveryEntry)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, nullptr), 0);
    EXPECT_EQ(doc->pendingCount, 0);
    EXPECT_EQ(doc->pendingJobs, nullptr);
    EXPECT_EQ(doc->pendingFlags, 0u);

    Probe p;
    ASSERT_NO_FATAL_FAILURE(listJobs(doc, &p, 3));
    EXPECT_EQ(doc->pendingCount, 3);
    Edr_Doc *held = nullptr;
    Edr_Doc_hold(&held, doc);
    Edr_Doc_release(doc);
    // The release returns only once every listed job has ended.
    EXPECT_EQ(p.stopped.load(), 3);
    EXPECT_EQ(p.destructed.load(), 3);
    EXPECT_EQ(held->pendingJobs, nullptr);
    EXPECT_EQ(held->pendingCount, 0);
    EXPECT_TRUE(eventually([&] { return countNotes(EDR_NOTE_DOC_RESET, held) == 1; }, 20000));
    Edr_Doc_releaseHold(held);
}

TEST_F(PendingEntries, AStopEndsTheListedJobsAndEmptiesTheList)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, nullptr), 0);
    Probe p;
    ASSERT_NO_FATAL_FAILURE(listJobs(doc, &p, 2));
    doc->pendingFlags = 5;
    Edr_Doc_cancelTranslateJob(doc);
    EXPECT_EQ(p.stopped.load(), 2);
    EXPECT_EQ(p.destructed.load(), 2);
    EXPECT_EQ(doc->pendingJobs, nullptr);
    EXPECT_EQ(doc->pendingCount, 0);
    EXPECT_EQ(doc->pendingFlags, 0u);
    // Listed again after the stop: the teardown ends only the new one.
    Probe later;
    ASSERT_NO_FATAL_FAILURE(listJobs(doc, &later, 1));
    EXPECT_EQ(doc->pendingCount, 1);
    Edr_Doc_release(doc);
    EXPECT_EQ(later.destructed.load(), 1);
    EXPECT_EQ(p.destructed.load(), 2) << "a job ended twice";
}

} // namespace
