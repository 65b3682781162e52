// A document's background jobs: started with owners, cancelled by owner with the others kept in
// order, finished one by one, and cancelled with the document; none starts while it closes.
#include "layout_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "docjobs.h"
#include "pal_thread.h"
#include "wait.h"

namespace {

class DocJobsTest : public LayoutTest {};

// A body that waits for its gate (or a stop request) and says how it ended.
struct Gate {
    std::atomic<int> open{0};
    std::atomic<int> started{0}, ended{0}, stopped{0}, destructed{0};
};

void gatedBody(void *arg)
{
    auto *e = static_cast<DocJobs_Entry *>(arg);
    auto *g = static_cast<Gate *>(e->data);
    g->started++;
    while (!g->open && !Pal_Thread_isStopRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (Pal_Thread_isStopRequested())
        g->stopped++;
    g->ended++;
}

void gateDestructor(void *arg) { static_cast<Gate *>(static_cast<DocJobs_Entry *>(arg)->data)->destructed++; }

bool waitFor(const std::atomic<int> &value, int want)
{
    return waitUntil([&] { return value.load() >= want; }, 60000, 2);
}

TEST_F(DocJobsTest, OwnersCancelTheirOwnAndFinishedJobsLeave)
{
    Gate a, b;
    int ownerA = 0, ownerB = 0, nobody = 0;
    std::vector<DocJobs_Entry *> entries;
    // Six jobs, more than the list's first room: A, B, A, B, A, B.
    for (int i = 0; i < 6; i++) {
        DocJobs_Entry *e = nullptr;
        Gate *g = i % 2 ? &b : &a;
        ASSERT_EQ(DocJobs_start(doc, i % 2 ? (void *)&ownerB : (void *)&ownerA, 1, gatedBody, g, gateDestructor, 0, &e), 0);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->data, g);
        entries.push_back(e);
    }
    EXPECT_EQ(DocJobs_count(doc), 6);
    ASSERT_TRUE(waitFor(b.started, 3));

    DocJobs_cancelOwner(doc, &nobody);
    EXPECT_EQ(DocJobs_count(doc), 6) << "an owner without jobs changes nothing";

    // A's jobs are asked to stop (or, not yet run, never run) and are gone; B's keep their order.
    DocJobs_cancelOwner(doc, &ownerA);
    EXPECT_EQ(DocJobs_count(doc), 3);
    EXPECT_EQ(a.ended.load(), a.started.load()) << "cancelling waits for the bodies that ran";
    EXPECT_EQ(a.stopped.load(), a.started.load()) << "every A body that ran was stopped";
    EXPECT_GE(a.ended + a.destructed, 3);
    EXPECT_EQ(b.stopped.load(), 0);
    DocJobs_cancelOwner(doc, &ownerA);
    EXPECT_EQ(DocJobs_count(doc), 3);

    // B's bodies return; each finished job leaves the list, in any order.
    b.open = 1;
    ASSERT_TRUE(waitFor(b.ended, 3));
    DocJobs_finish(doc, entries[3]);
    EXPECT_EQ(DocJobs_count(doc), 2);
    DocJobs_finish(doc, entries[1]);
    DocJobs_finish(doc, entries[5]);
    EXPECT_EQ(DocJobs_count(doc), 0);
    EXPECT_EQ(b.stopped.load(), 0);
}

// A document going away cancels the jobs still listed (their bodies see the stop and end);
// while it closes no job starts.
TEST_F(DocJobsTest, TheDocumentsEndCancelsItsJobsAndClosingStartsNone)
{
    Edr_Doc *other = nullptr;
    Edr_Node *otherRoot = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &other, &otherRoot), 0);
    Edr_Obj_release(other, otherRoot);

    Gate g;
    Pal_Mutex_lock(&other->recordMutex);
    other->closing = 1;
    Pal_Mutex_unlock(&other->recordMutex);
    DocJobs_Entry *e = reinterpret_cast<DocJobs_Entry *>(1);
    EXPECT_EQ(DocJobs_start(other, &g, 1, gatedBody, &g, gateDestructor, 0, &e), DOCJOBS_CLOSING);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(DocJobs_count(other), 0);
    Pal_Mutex_lock(&other->recordMutex);
    other->closing = 0;
    Pal_Mutex_unlock(&other->recordMutex);

    for (int i = 0; i < 2; i++)
        ASSERT_EQ(DocJobs_start(other, &g, 1, gatedBody, &g, gateDestructor, 0, nullptr), 0);
    ASSERT_TRUE(waitFor(g.started, 2));
    Engine_releaseDocument(other);
    ASSERT_TRUE(waitFor(g.ended, 2));
    EXPECT_EQ(g.stopped.load(), 2);
}

} // namespace
