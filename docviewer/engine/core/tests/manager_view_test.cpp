// The manager's wake delays, document views and their locks, and the change queue's run rules.
#include "core_fixture.h"
#include "dispman_hooks.h"
#include "doc_hooks.h"
#include "edr_internal.h"
#include "edr_view.h"
#include "bitmap.h"
#include "pal_std.h"
#include "pal_thread.h"

namespace {

class ManagedDocTest : public CoreEngineTest {
protected:
    void SetUp() override
    {
        CoreEngineTest::SetUp();
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    }
    void TearDown() override
    {
        Edr_Doc_release(doc);
        CoreEngineTest::TearDown();
    }
    Edr_ViewObject *view(int32_t top, int32_t width = 100, int32_t height = 200)
    {
        auto *v = (Edr_ViewObject *)Pal_Mem_calloc(1, sizeof(Edr_ViewObject));
        v->doc = doc;
        v->rect = {0, top, width << 16, top + (height << 16)};
        return v;
    }
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
};

using ManagerDelayTest = ManagedDocTest;

// While loading, the next wake waits six times as long as the last pass has been running,
// within 1 s and 60 s; without loads it is 200 ms.
TEST_F(ManagerDelayTest, DelayFollowsTheTimeSinceTheLastPass)
{
    EXPECT_EQ(Edr_Doc_nextDelay(doc), 200);
    Edr_Doc_beginBusy(doc);
    const struct {
        uint32_t sinceMs;
        int32_t low, high;
    } table[] = {
        {500, 3000, 3300}, {100, 1000, 1000}, {0, 1000, 1000}, {166, 1000, 1300}, {9000, 54000, 54300},
        {20000, 60000, 60000}, {4000000, 60000, 60000},
    };
    for (auto &row : table) {
        Pal_Mutex_lock(&doc->mgr.mutex);
        doc->mgr.lastPassStart = Pal_getTimeMs() - row.sinceMs;
        Pal_Mutex_unlock(&doc->mgr.mutex);
        int32_t d = Edr_Doc_nextDelay(doc);
        EXPECT_GE(d, row.low) << row.sinceMs;
        EXPECT_LE(d, row.high) << row.sinceMs;
    }
    // Suspended or running: the delay stays as it was.
    Pal_Mutex_lock(&doc->mgr.mutex);
    doc->mgr.lastPassStart = Pal_getTimeMs() - 500;
    Pal_Mutex_unlock(&doc->mgr.mutex);
    Edr_Doc_setSuspended(doc, 1);
    EXPECT_EQ(Edr_Doc_nextDelay(doc), 60000);
    Edr_Doc_setSuspended(doc, 0);
    EXPECT_GE(Edr_Doc_nextDelay(doc), 3000);
    Edr_Doc_endBusy(doc);
    EXPECT_EQ(Edr_Doc_nextDelay(doc), 200);
}

/* ---- wake requests ---- */

std::atomic<int> gPartials{0}, gLayouts{0}, gPartialAnswer{0};

class WakeTest : public ManagedDocTest {
protected:
    void SetUp() override
    {
        ManagedDocTest::SetUp();
        gPartials = gLayouts = 0;
        gPartialAnswer = 0;
        ctx->layout.tryPartialUpdate = [](Edr_Doc *, const intptr_t *) {
            gPartials++;
            return gPartialAnswer.load();
        };
        ctx->layout.layoutDocument = [](Edr_Doc *) {
            gLayouts++;
            return 0;
        };
        Edr_Doc_holdTimer(doc); /* only requestPass starts a pass */
        ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 0, &node), 0);
        ASSERT_TRUE(pass()); /* settles whatever creation scheduled */
        gPartials = gLayouts = 0;
        baseRefs = Edr_Node_refCount(node);
    }
    void TearDown() override
    {
        Edr_Obj_release(doc, node);
        Edr_Doc_releaseTimer(doc);
        ManagedDocTest::TearDown();
    }
    // A thread asking for passes as fast as it can until stop is set.
    std::thread askForPasses(std::atomic<bool> &stop)
    {
        return std::thread([this, &stop] {
            while (!stop) {
                Edr_Doc_wakeManager(doc, nullptr);
                Edr_Doc_requestPass(doc);
            }
        });
    }
    uint32_t passes()
    {
        Pal_Mutex_lock(&doc->mgr.mutex);
        uint32_t n = doc->mgr.passes;
        Pal_Mutex_unlock(&doc->mgr.mutex);
        return n;
    }
    bool pass()
    {
        uint32_t before = passes();
        Edr_Doc_wakeManager(doc, nullptr);
        Edr_Doc_requestPass(doc);
        return eventually([&] {
            Pal_Mutex_lock(&doc->mgr.mutex);
            bool done = doc->mgr.passes > before && !doc->mgr.jobActive && !doc->mgr.scheduled;
            Pal_Mutex_unlock(&doc->mgr.mutex);
            return done;
        });
    }
    void request()
    {
        Edr_Doc_nodeAddRef(doc, node);
        Edr_WakeRequest r = {3, 0, node, 0};
        ASSERT_EQ(Edr_Doc_wakeManager(doc, &r), 0);
    }
    bool runScheduled()
    {
        Edr_Doc_requestPass(doc);
        return eventually([&] {
            Pal_Mutex_lock(&doc->mgr.mutex);
            bool done = !doc->mgr.jobActive && !doc->mgr.scheduled && !doc->mgr.running;
            Pal_Mutex_unlock(&doc->mgr.mutex);
            return done;
        });
    }
    Edr_Node *node = nullptr;
    int baseRefs = 0;
};

TEST_F(WakeTest, FiveTargetedRequestsMakeOneFullPassAndDropTheFifth)
{
    for (int i = 0; i < 5; i++)
        request();
    EXPECT_EQ(doc->mgr.requestCount, 5);
    EXPECT_EQ(Edr_Node_refCount(node), baseRefs + 4) << "the fifth reference went back at once";
    ASSERT_TRUE(runScheduled());
    EXPECT_EQ(gPartials, 0);
    EXPECT_EQ(gLayouts, 1);
    EXPECT_EQ(Edr_Node_refCount(node), baseRefs);
}

TEST_F(WakeTest, TargetedRequestsGoToPartialUpdatesUntilOneNeedsAFullPass)
{
    gPartialAnswer = 1;
    request();
    request();
    ASSERT_TRUE(runScheduled());
    EXPECT_EQ(gPartials, 2);
    EXPECT_EQ(gLayouts, 0);
    gPartialAnswer = 0; /* the first answer decides a full pass; the second is not asked */
    request();
    request();
    ASSERT_TRUE(runScheduled());
    EXPECT_EQ(gPartials, 3);
    EXPECT_EQ(gLayouts, 1);
    EXPECT_EQ(Edr_Node_refCount(node), baseRefs);
}

TEST_F(WakeTest, PlainWakeTurnsPendingRequestsIntoAFullPass)
{
    gPartialAnswer = 1;
    request();
    request();
    ASSERT_EQ(Edr_Doc_wakeManager(doc, nullptr), 0);
    EXPECT_EQ(doc->mgr.requestCount, 5);
    request(); /* count 5 or more: dropped */
    ASSERT_TRUE(runScheduled());
    EXPECT_EQ(gPartials, 0);
    EXPECT_EQ(gLayouts, 1);
    EXPECT_EQ(Edr_Node_refCount(node), baseRefs);
}

// Passes asked for from another thread at every moment of the manager's work, including the
// instant its job is ending, all run: the wake timer is held, so a request left to it would
// never run and the manager would stay scheduled.
TEST_F(WakeTest, PassesAskedForWhileTheJobEndsAllRun)
{
    std::atomic<bool> stop{false};
    std::thread asker = askForPasses(stop);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    bool stuck = false;
    uint32_t last = passes();
    while (std::chrono::steady_clock::now() < end && !stuck) {
        // Passes keep coming while they are asked for; ten seconds without one is a lost request.
        stuck = !eventually([&] { return passes() != last; }, 10000);
        last = passes();
    }
    stop = true;
    asker.join();
    EXPECT_FALSE(stuck) << "a pass asked for was lost after " << last << " passes";
    EXPECT_TRUE(eventually([&] {
        Pal_Mutex_lock(&doc->mgr.mutex);
        bool settled = !doc->mgr.scheduled && !doc->mgr.jobActive;
        Pal_Mutex_unlock(&doc->mgr.mutex);
        return settled;
    }, 10000)) << "the last pass asked for never ran";
    EXPECT_GT(gLayouts, 10);
}

std::atomic<int> gPostCalls{0};

// The one-shot callback after a layout at another size runs at the end of the manager's job. A
// pass asked for from another thread meanwhile starts the next job, which waits for this one to
// end: the callback must not need the manager's mutex then (it did, and both threads stuck).
TEST_F(WakeTest, PostLayoutCallbackAtTheJobsEndDoesNotBlockTheNextStart)
{
    ASSERT_EQ(Edr_Doc_setView(doc, this, 0, 0, view(0, 240, 320), 0, 0, 0, nullptr), 0);
    gPostCalls = 0;
    std::atomic<bool> stop{false};
    std::thread asker = askForPasses(stop);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    bool stuck = false;
    while (std::chrono::steady_clock::now() < end && !stuck) {
        const int before = gPostCalls;
        Edr_Doc_setPostLayoutCallback(doc, [](Edr_Doc *, void *) { gPostCalls++; }, nullptr, 1, 1);
        stuck = !eventually([&] { return gPostCalls != before; }, 20000);
    }
    if (stuck) {
        // The stuck threads hold the manager's mutex for good: nothing can be joined or released.
        ADD_FAILURE() << "the manager stuck after " << gPostCalls << " callbacks";
        fflush(nullptr);
        std::_Exit(1);
    }
    stop = true;
    asker.join();
    EXPECT_GT(gPostCalls, 1);
}

/* ---- loads that end in the change queue ---- */

// Resources whose loads a picture's callbacks settle from another thread, through the change
// queue. The wake timer is held, so a pass that waits for it never runs: the pass that ends the
// loads must come from the settles themselves, not from the loading pace's delay (1 s and more,
// which showed every page with a picture that cannot be decoded a second late).
class SettleTest : public WakeTest {
protected:
    void SetUp() override
    {
        WakeTest::SetUp();
        gStarted.clear();
        ASSERT_EQ(Engine_setResourceLoader(ctx, [](Engine_Context *, Edr_Doc *, Edr_Node *n) {
                      std::lock_guard<std::mutex> g(gStartedLock);
                      gStarted.push_back(n);
                      return 0; /* loading: the test settles it */
                  }), 0);
    }
    void TearDown() override
    {
        for (Edr_Node *n : resources)
            Edr_Obj_release(doc, n);
        Engine_setResourceLoader(ctx, nullptr);
        WakeTest::TearDown();
    }
    int busy()
    {
        Pal_Mutex_lock(&doc->mgr.mutex);
        int b = doc->mgr.busy;
        Pal_Mutex_unlock(&doc->mgr.mutex);
        return b;
    }
    static std::mutex gStartedLock;
    static std::vector<Edr_Node *> gStarted;
    std::vector<Edr_Node *> resources;
};
std::mutex SettleTest::gStartedLock;
std::vector<Edr_Node *> SettleTest::gStarted;

TEST_F(SettleTest, TheSettlesThatEndEveryLoadRunThePassWithoutTheTimer)
{
    const struct {
        const char *what;
        std::vector<int> states; /* each resource's settle: 1 failed or not decodable, 2 decoded */
        bool documentStillLoading;
    } table[] = {
        {"a picture that cannot be decoded", {1}, false},
        {"a decoded picture and a missing one", {2, 1}, false},
        {"three pictures, one failing", {1, 2, 2}, false},
        {"settled pictures while the page's own load goes on", {1, 2}, true},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        for (Edr_Node *n : resources)
            Edr_Obj_release(doc, n);
        resources.clear();
        {
            std::lock_guard<std::mutex> g(gStartedLock);
            gStarted.clear();
        }
        if (row.documentStillLoading)
            Edr_Doc_beginBusy(doc);
        for (size_t i = 0; i < row.states.size(); i++) {
            Edr_Node *n = nullptr;
            const int32_t params[5] = {96, 0, 0, 0, 0};
            ASSERT_EQ(Edr_Obj_insertNewResource(doc, root, EDR_POS_LAST_CHILD, &n, nullptr, params, 0), 0);
            resources.push_back(n);
        }
        ASSERT_TRUE(runScheduled()) << "the pass that starts the loads";
        ASSERT_EQ(gStarted.size(), row.states.size());
        ASSERT_EQ(busy(), (int)row.states.size() + row.documentStillLoading);
        const uint32_t before = passes();
        std::thread pictures([&] {
            for (size_t i = 0; i < row.states.size(); i++)
                Edr_Doc_queueResourceSettle(doc, resources[i], row.states[i]);
        });
        pictures.join();
        if (row.documentStillLoading) {
            // Loads still counted: the pace of a loading page holds, no pass runs for the settles.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(passes(), before);
            Edr_Doc_endBusy(doc);
        }
        EXPECT_TRUE(eventually([&] { return busy() == 0 && passes() > before; }, 60000))
            << "busy " << busy() << ", passes " << passes() - before;
        for (size_t i = 0; i < row.states.size(); i++)
            EXPECT_EQ(Edr_Obj_getResourceState(doc, resources[i]), row.states[i]);
        Pal_Mutex_lock(&doc->mgr.mutex);
        EXPECT_EQ(doc->mgr.settlesQueued, 0);
        Pal_Mutex_unlock(&doc->mgr.mutex);
    }
}

using ReleaseTest = CoreEngineTest;

std::atomic<bool> gInPass{false}, gPassStopped{false};

// Releasing a document whose layout pass is running stops the pass rather than waiting for it
// to end (a long page would hold the closing up for as long as it takes to lay out).
TEST_F(ReleaseTest, ReleasingStopsARunningPassInsteadOfWaitingForIt)
{
    gInPass = gPassStopped = false;
    ctx->layout.layoutDocument = [](Edr_Doc *) {
        gInPass = true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (std::chrono::steady_clock::now() < end) {
            if (Pal_Thread_isStopRequested()) {
                gPassStopped = true;
                return (int)EDR_STOPPED;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return 0;
    };
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    Edr_Doc_wakeManager(doc, nullptr);
    Edr_Doc_requestPass(doc);
    ASSERT_TRUE(eventually([] { return gInPass.load(); }, 30000));
    const auto start = std::chrono::steady_clock::now();
    Edr_Doc_release(doc);
    EXPECT_TRUE(gPassStopped) << "the release waited for the pass to end by itself";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    ctx->layout.layoutDocument = nullptr;
}

using ViewTest = ManagedDocTest;

TEST_F(ViewTest, MissingViewReleasesBothLocks)
{
    Edr_ViewEntry *e = reinterpret_cast<Edr_ViewEntry *>(1);
    for (int mode = 0; mode < 4; mode++) {
        EXPECT_EQ(Edr_View_find(&e, doc, this, 7, mode), EDR_NO_VIEW) << mode;
        EXPECT_EQ(Edr_View_findByIndex(&e, doc, 0, mode), EDR_NO_VIEW) << mode;
    }
    ASSERT_EQ(Edr_Doc_viewTryWriteLock(doc), 0);
    Edr_Doc_viewWriteUnlock(doc);
    ASSERT_EQ(Edr_writeLock(doc), 0);
    Edr_writeUnlock(doc);
    EXPECT_EQ(doc->mgr.timerHolds, 0);
}

// The host hears of new views through hook slot 3; without a table, or with a null slot, the
// calls do nothing and answer 0.
int gHostUpdates = 0, gHostClosings = 0;
TEST_F(ViewTest, HostHooksHearOfSwappedViewsAndClosing)
{
    EXPECT_EQ(Doc_getHookTable(doc), nullptr);
    EXPECT_EQ(Doc_callHook6(doc, 5), 0);
    ASSERT_EQ(Edr_Doc_setView(doc, this, 1, 0, view(0), 11, 0, 0, nullptr), 0);
    ASSERT_EQ(Edr_Doc_setView(doc, this, 1, 0, view(0), 11, 0, 0, nullptr), 0); /* no table: nothing */
    Doc_HookTable table{};
    table.hook3 = [](Edr_Doc *) { gHostUpdates++; };
    table.hook1 = [](Edr_Doc *) { gHostClosings++; };
    table.hook6 = [](Edr_Doc *, intptr_t a) { return a * 2; };
    gHostUpdates = gHostClosings = 0;
    ASSERT_EQ(Engine_setDocHooks(ctx, &table), 0);
    ASSERT_EQ(Edr_Doc_setView(doc, this, 1, 0, view(0), 11, 0, 0, nullptr), 0); /* replaces the view */
    EXPECT_EQ(gHostUpdates, 1);
    Doc_notifyHostClosing(doc);
    EXPECT_EQ(gHostClosings, 1);
    EXPECT_EQ(Doc_callHook6(doc, 21), 42);
    EXPECT_EQ(Doc_callHook2(doc, 1, 2, 3), 0); /* a null slot */
    EXPECT_EQ(Doc_callHook0(nullptr, 1, 2, 3, 4, 5, 6, 7), 0);
    // The engine frees the table when it stops (LeakSanitizer checks).
}

TEST_F(ViewTest, DocumentsAreNumberedInOpeningOrder)
{
    const uint32_t first = Edr_Doc_getSerial(doc);
    EXPECT_GE(first, 1u);
    Edr_Doc *d[3] = {};
    Edr_Node *r[3] = {};
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(Edr_Doc_create(ctx, &d[i], &r[i]), 0);
        EXPECT_EQ(Edr_Doc_getSerial(d[i]), first + 1 + i);
    }
    Edr_Obj_release(d[1], r[1]);
    Engine_releaseDocument(d[1]);
    // The others stay on the list, in order.
    std::vector<Edr_Doc *> open;
    Pal_Mutex_lock(&ctx->docListLock);
    for (Edr_Doc *o = ctx->openDocs; o; o = o->nextOpen)
        open.push_back(o);
    Pal_Mutex_unlock(&ctx->docListLock);
    ASSERT_EQ(open.size(), 3u);
    EXPECT_EQ(open[0], doc);
    EXPECT_EQ(open[1], d[0]);
    EXPECT_EQ(open[2], d[2]);
    for (int i : {0, 2}) {
        Edr_Obj_release(d[i], r[i]);
        Engine_releaseDocument(d[i]);
    }
    Edr_Grid *grid = reinterpret_cast<Edr_Grid *>(1);
    EXPECT_EQ(Edr_Node_getGrid(ctx, root, &grid), EDR_NOT_GRID);
    EXPECT_EQ(grid, nullptr);
}

TEST_F(ViewTest, ViewsStaySortedByOwnerThenIdAndHoldTheTimerWhileOut)
{
    int ownerA = 0, ownerB = 0;
    void *low = &ownerA < &ownerB ? (void *)&ownerA : (void *)&ownerB;
    void *high = low == &ownerA ? (void *)&ownerB : (void *)&ownerA;
    ASSERT_EQ(Edr_Doc_setView(doc, high, 1, 0, view(0), 11, 0, 0, nullptr), 0);
    ASSERT_EQ(Edr_Doc_setView(doc, low, 5, 0, view(0), 22, 0, 0, nullptr), 0);
    ASSERT_EQ(Edr_Doc_setView(doc, low, 2, 0, view(0, 320, 480), 33, 0, 0, nullptr), 0);
    int count = 0;
    ASSERT_EQ(Edr_View_count(doc, &count), 0);
    EXPECT_EQ(count, 3);
    void *owner = nullptr;
    intptr_t id = 0;
    const struct {
        void *owner;
        intptr_t id;
    } order[] = {{low, 2}, {low, 5}, {high, 1}};
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(Edr_View_getKeysByIndex(&owner, &id, doc, i), 0);
        EXPECT_EQ(owner, order[i].owner) << i;
        EXPECT_EQ(id, order[i].id) << i;
    }
    int index = -1;
    EXPECT_EQ(Edr_View_getIndex(&index, doc, high, 1), 0);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(Edr_View_countBefore(doc, high), 2);
    EXPECT_EQ(Edr_View_getValue(doc, low, 5), 22);
    EXPECT_EQ(Edr_View_getValue(doc, low, 6), 0);
    double w = 0, h = 0;
    ASSERT_EQ(Edr_View_getSize(doc, low, 2, &w, &h), 0);
    EXPECT_EQ(w, 320.0);
    EXPECT_EQ(h, 480.0);

    Edr_ViewEntry *e = nullptr;
    ASSERT_EQ(Edr_View_find(&e, doc, low, 5, 0), 0);
    EXPECT_EQ(doc->mgr.timerHolds, 1);
    EXPECT_EQ(Edr_View_getObject(e)->doc, doc);
    EXPECT_EQ(Edr_Doc_viewTryWriteLock(doc), EDR_VIEW_BUSY); /* a reader has it */
    Edr_View_release(e, doc, 0);
    EXPECT_EQ(doc->mgr.timerHolds, 0);
    EXPECT_EQ(Edr_View_getKeysByIndex(&owner, &id, doc, 3), EDR_NO_VIEW);
}

TEST_F(ViewTest, KeepOlderRefusesAShorterLayout)
{
    int owner = 0;
    int refused = -1;
    ASSERT_EQ(Edr_Doc_setView(doc, &owner, 0, 0, view(-1000 * 65536), 1, 1, 0, &refused), 0);
    EXPECT_EQ(refused, 0);
    const struct {
        int32_t top;
        bool refused;
    } cases[] = {{-500 * 65536, true}, {INT32_MIN, true}, {-1000 * 65536, false}, {-2000 * 65536, false}};
    for (auto &c : cases) {
        Edr_ViewObject *v = view(c.top);
        ASSERT_EQ(Edr_Doc_setView(doc, &owner, 0, 0, v, 2, 1, 0, &refused), 0);
        EXPECT_EQ(refused, c.refused ? 1 : 0) << c.top;
        if (refused)
            Pal_Mem_free(v);
    }
    Rect r;
    ASSERT_EQ(Edr_View_getRect(doc, &owner, 0, &r), 0);
    EXPECT_EQ(r.y0, -2000 * 65536);
    // Without keep-older a shorter layout replaces the view.
    ASSERT_EQ(Edr_Doc_setView(doc, &owner, 0, 0, view(-10 * 65536), 3, 0, 0, &refused), 0);
    EXPECT_EQ(refused, 0);
    ASSERT_EQ(Edr_View_getRect(doc, &owner, 0, &r), 0);
    EXPECT_EQ(r.y0, -10 * 65536);
}

TEST_F(ViewTest, RemovingViewsPostsTheRemovalNotice)
{
    int a = 0, b = 0;
    ASSERT_EQ(Edr_Doc_setView(doc, &a, 0, 0, view(0), 0, 0, 0, nullptr), 0);
    ASSERT_EQ(Edr_Doc_setView(doc, &a, 1, 0, view(0), 0, 0, 0, nullptr), 0);
    ASSERT_EQ(Edr_Doc_setView(doc, &b, 0, 0, view(0), 0, 0, 0, nullptr), 0);
    EXPECT_TRUE(eventually([&] { return countNotes(EDR_NOTE_VIEW_ADDED, doc) >= 1; /* notices of one kind may merge */ }));
    ASSERT_EQ(Edr_Doc_markViewsForRemoval(doc, &a), 0);
    ASSERT_EQ(Edr_Doc_removeMarkedViews(doc), 0);
    int count = 0;
    Edr_View_count(doc, &count);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(eventually([&] { return countNotes(EDR_NOTE_VIEWS_REMOVED, doc) == 1; }));
    ASSERT_EQ(Edr_Doc_setView(doc, &b, 0, 0, nullptr, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(Edr_Doc_hasViews(doc), 0);
    EXPECT_TRUE(eventually([&] { return countNotes(EDR_NOTE_VIEWS_REMOVED, doc) == 2; }));
    ASSERT_EQ(Edr_Doc_removeMarkedViews(doc), 0); /* nothing marked: no notice */
    // Notices are handled in order: once a marker posted after it has come, so would a notice.
    ASSERT_EQ(Edr_postDocNote(ctx, 19, doc, 0x5EEF), 0);
    ASSERT_TRUE(eventually([&] { return countNotes(19, doc) == 1; }));
    EXPECT_EQ(countNotes(EDR_NOTE_VIEWS_REMOVED, doc), 2);
}

/* ---- change queue ---- */

class ChangeQueueTest : public ManagedDocTest {
protected:
    void SetUp() override
    {
        ManagedDocTest::SetUp();
        // Keep the manager's own pass away: the test runs the queue itself.
        Edr_Doc_holdTimer(doc);
    }
    void TearDown() override
    {
        Edr_Doc_releaseTimer(doc);
        ManagedDocTest::TearDown();
    }
    static void record(Edr_Node *node, intptr_t data, void *user, intptr_t extra)
    {
        auto *self = static_cast<ChangeQueueTest *>(user);
        self->calls.push_back((int)data);
        if (extra) /* queues a follow-up while the queue runs */
            Edr_Doc_queueWidgetCallback(self->doc, record, node, data + 100, self, 0);
    }
    std::vector<int> calls;
};

TEST_F(ChangeQueueTest, RecordsQueuedDuringARunWaitForTheNext)
{
    ASSERT_EQ(Edr_Doc_queueWidgetCallback(doc, record, root, 1, this, 1), 0);
    ASSERT_EQ(Edr_Doc_queueWidgetCallback(doc, record, root, 2, this, 0), 0);
    ASSERT_EQ(Edr_ChangeQueue_run(doc, 1), 0);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    ASSERT_EQ(Edr_ChangeQueue_run(doc, 1), 0);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 101}));
    ASSERT_EQ(Edr_ChangeQueue_run(doc, 1), 0);
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(Edr_Node_refCount(root), 1) << "every queued node reference was released";
}

TEST_F(ChangeQueueTest, RunWithoutRunFlagDropsRecordsAndTheirReferences)
{
    Edr_Node *group = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 0, &group), 0);
    int refs = Edr_Node_refCount(group);
    ASSERT_EQ(Edr_Doc_queueWidgetCallback(doc, record, group, 1, this, 0), 0);
    EXPECT_EQ(Edr_Node_refCount(group), refs + 1);
    ASSERT_EQ(Edr_ChangeQueue_run(doc, 0), 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Edr_Node_refCount(group), refs);
    Edr_Obj_release(doc, group);
}

TEST_F(ChangeQueueTest, CancelledFrameAttachFreesItsUrlAndClosureWithoutAttaching)
{
    Edr_Node *holder = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 0, &holder), 0);
    Edr_Doc *sub = nullptr;
    Edr_Node *subRoot = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &sub, &subRoot), 0);
    struct Closure {
        Edr_SelfDestroyFn destroy;
        int *freed;
    };
    static int freed = 0;
    freed = 0;
    auto *closure = (Closure *)Pal_Mem_calloc(1, sizeof(Closure));
    closure->destroy = [](void *o) {
        (*static_cast<Closure *>(o)->freed)++;
        Pal_Mem_free(o);
    };
    closure->freed = &freed;
    static int attached = 0;
    attached = 0;
    ASSERT_EQ(Edr_Doc_queueFrameAttach(doc, holder, sub, subRoot, Edr_Url_fromAscii("file:///x.html"), closure,
                                       [](Engine_Context *, Edr_Doc *, Edr_Node *, Url *, void *) { attached++; }),
              0);
    Edr_ChangeQueue_cancel(doc, 1);
    ASSERT_EQ(Edr_ChangeQueue_run(doc, 1), 0);
    EXPECT_EQ(attached, 0);
    EXPECT_EQ(freed, 1);
    Edr_Obj_release(doc, holder);
    Edr_Doc_release(sub); /* the queue's user reference is gone: this frees it */
}

} // namespace

namespace {
struct HandOver {
    int bitmaps = 0, states = 0;
    Rect thumb{};
    Edr_ViewObject *from = nullptr, *to = nullptr;
} gHandOver;
} // namespace

TEST_F(ViewTest, ReplacedViewHandsOverItsPictureAndStateToTheNewOne)
{
    ctx->layout.handOverBitmap = [](Edr_ViewObject *from, Edr_ViewObject *to, const Rect *size) {
        gHandOver.bitmaps++;
        gHandOver.thumb = *size;
        gHandOver.from = from;
        gHandOver.to = to;
    };
    ctx->layout.takeOverState = [](Edr_ViewObject *, Edr_ViewObject *) { gHandOver.states++; };
    gHandOver = HandOver{};
    int owner = 0;
    ASSERT_EQ(Edr_Doc_setView(doc, &owner, 0, 3, view(0, 320, 480), 0, 0, 0, nullptr), 0);
    EXPECT_EQ(gHandOver.bitmaps + gHandOver.states, 0) << "a new view has nothing to take over";
    Edr_ViewObject *second = view(0, 320, 480);
    ASSERT_EQ(Edr_Doc_setView(doc, &owner, 0, 3, second, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(gHandOver.bitmaps, 1);
    EXPECT_EQ(gHandOver.states, 1);
    EXPECT_EQ(gHandOver.to, second);
    EXPECT_EQ(gHandOver.thumb.x1, 40) << "an eighth of the page";
    EXPECT_EQ(gHandOver.thumb.y1, 60);
    ASSERT_EQ(Edr_Doc_setView(doc, &owner, 0, 0, view(0, 320, 480), 0, 0, 1, nullptr), 0);
    EXPECT_EQ(gHandOver.bitmaps, 1) << "keep-cache keeps the picture where it was";
    EXPECT_EQ(gHandOver.states, 1) << "only mode 3 takes the state over";
    ASSERT_EQ(Edr_Doc_setView(doc, &owner, 0, 0, view(0, 0, 480), 0, 0, 0, nullptr), 0);
    EXPECT_EQ(gHandOver.bitmaps, 1) << "a view without a thumbnail size takes no picture";
    ctx->layout.handOverBitmap = nullptr;
    ctx->layout.takeOverState = nullptr;
}

// A view's state record answers for the view; a thumbnail refresh reaches the document's
// thumbnail hook only for a view that exists and can have a thumbnail, or when forced.
std::vector<std::pair<intptr_t, intptr_t>> gThumbKeys;
void thumbHook(void *, intptr_t record, intptr_t kind)
{
    const auto *k = reinterpret_cast<const Dispman_ViewKeys *>(record);
    EXPECT_EQ(kind, 0);
    gThumbKeys.push_back({k->view1, k->view2});
}

TEST_F(ViewTest, StateRecordAndThumbnailRefresh)
{
    struct Record {
        Edr_ViewStateRecord head;
        int32_t data;
    };
    Record record{{[](Edr_ViewStateRecord *r, void *out, intptr_t extra) {
                       *static_cast<int32_t *>(out) = reinterpret_cast<Record *>(r)->data + (int32_t)extra;
                       return 0;
                   }},
                  40};
    Edr_ViewObject *withState = view(0, 800, 600);
    withState->stateRecord = &record.head;
    int owner = 0;
    ASSERT_EQ(Edr_Doc_setView(doc, &owner, 1, 0, withState, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(Edr_Doc_setView(doc, &owner, 2, 0, view(0, 0, 0), 0, 0, 0, nullptr), 0); /* no extent */
    int32_t got = 0;
    EXPECT_EQ(Edr_View_getState(doc, &owner, 1, &got, 2), 0);
    EXPECT_EQ(got, 42);
    EXPECT_EQ(Edr_View_getState(doc, &owner, 2, &got, 0), EDR_MISSING_OBJECT);
    EXPECT_EQ(Edr_View_getState(doc, &owner, 3, &got, 0), EDR_NO_VIEW);

    gThumbKeys.clear();
    doc->hostCallbacks[DISPMAN_HOOK_VIEW_REPLACED] = thumbHook;
    const intptr_t o = (intptr_t)&owner;
    EXPECT_EQ(View_refreshThumbnail(doc, o, 1, 0), 0);
    EXPECT_EQ(View_refreshThumbnail(doc, o, 2, 0), 0); /* nothing to make a thumbnail of */
    EXPECT_EQ(View_refreshThumbnail(doc, o, 2, 1), 0); /* unless forced */
    EXPECT_EQ(View_refreshThumbnail(doc, o, 3, 1), EDR_NO_VIEW);
    doc->hostCallbacks[DISPMAN_HOOK_VIEW_REPLACED] = nullptr;
    ASSERT_EQ(gThumbKeys.size(), 2u);
    EXPECT_EQ(gThumbKeys[0], std::make_pair(o, (intptr_t)1));
    EXPECT_EQ(gThumbKeys[1], std::make_pair(o, (intptr_t)2));
    EXPECT_EQ(doc->mgr.timerHolds, 0);
    ASSERT_EQ(Edr_Doc_setView(doc, &owner, 1, 0, nullptr, 0, 0, 0, nullptr), 0);
}

namespace {

// A 16-bit picture of w x h whose pixel (x, y) holds x + 64 * y (distinct over the sizes used).
Bitmap *numbered(int32_t w, int32_t h)
{
    Bitmap *b = nullptr;
    if (Bitmap_create(&b, w, h, 4, 0x10000))
        return nullptr;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            ((uint16_t *)(b->pixels + (size_t)y * b->stride))[x] = (uint16_t)(x + 64 * y);
    return b;
}

uint16_t pixelOf(const Bitmap *b, int32_t x, int32_t y) { return ((const uint16_t *)(b->pixels + (size_t)y * b->stride))[x]; }

} // namespace

// The page view keeps the thumbnail it is given, fitted to its thumbnail size (an eighth of the
// page); a relayout's new view takes it over, fitted to the new size with its top-left kept and
// new parts white, unless keep-cache is asked or the new view has no thumbnail size; the views'
// removal frees it (the leak checker would see a lost one).
TEST_F(ViewTest, ThePageViewKeepsItsThumbnailThroughARelayout)
{
    int owner = 0;
    const uint16_t white = 0xffff;
    ASSERT_EQ(Edr_Doc_setView(doc, &owner, 0, 0, view(0, 320, 480), 0, 0, 0, nullptr), 0);
    Bitmap *copy = nullptr;
    EXPECT_EQ(Edr_View_copyThumbnail(doc, &owner, 0, &copy), EDR_MISSING_OBJECT) << "none drawn yet";
    EXPECT_EQ(copy, nullptr);

    // The core keeps pictures only through the renderer's drawing table: without it, none.
    const Engine_Drawing drawing = ctx->drawing;
    ASSERT_EQ(Engine_setDrawing(ctx, nullptr), 0);
    Bitmap *refused = numbered(40, 60);
    EXPECT_EQ(Edr_View_setThumbnail(doc, &owner, 0, refused), EDR_NULL_ARGUMENT);
    Bitmap_destroy(refused); /* still the caller's */
    ASSERT_EQ(Engine_setDrawing(ctx, &drawing), 0);

    Bitmap *orphan = numbered(40, 60);
    EXPECT_EQ(Edr_View_setThumbnail(doc, &owner, 7, orphan), EDR_NO_VIEW);
    Bitmap_destroy(orphan); /* still the caller's */
    EXPECT_EQ(Edr_View_copyThumbnail(doc, &owner, 7, &copy), EDR_NO_VIEW);

    // Drawn while the page had another size: cut to 40 x 60, its top-left kept, the rest white.
    ASSERT_EQ(Edr_View_setThumbnail(doc, &owner, 0, numbered(50, 30)), 0);
    ASSERT_EQ(Edr_View_copyThumbnail(doc, &owner, 0, &copy), 0);
    ASSERT_EQ(copy->width, 40);
    ASSERT_EQ(copy->height, 60);
    EXPECT_EQ(pixelOf(copy, 0, 0), 0);
    EXPECT_EQ(pixelOf(copy, 39, 29), 39 + 64 * 29);
    EXPECT_EQ(pixelOf(copy, 5, 30), white);
    Bitmap_destroy(copy);
    ASSERT_EQ(Edr_View_setThumbnail(doc, &owner, 0, numbered(40, 60)), 0); /* the first one freed */

    const struct {
        const char *what;
        int32_t width, height;
        int keepCache;
        int32_t thumbW, thumbH; /* 0: the new view has none */
    } steps[] = {
        {"the same size", 320, 480, 0, 40, 60},
        {"a longer page", 320, 640, 0, 40, 80},
        {"a shorter page", 320, 320, 0, 40, 40},
        {"keep-cache leaves it with the old view", 320, 320, 1, 0, 0},
    };
    for (const auto &s : steps) {
        ASSERT_EQ(Edr_View_setThumbnail(doc, &owner, 0, numbered(40, 60)), 0);
        ASSERT_EQ(Edr_View_copyThumbnail(doc, &owner, 0, &copy), 0);
        const int32_t oldH = copy->height;
        Bitmap_destroy(copy);
        ASSERT_EQ(Edr_Doc_setView(doc, &owner, 0, 0, view(0, s.width, s.height), 0, 0, s.keepCache, nullptr), 0);
        copy = nullptr;
        const int rc = Edr_View_copyThumbnail(doc, &owner, 0, &copy);
        if (!s.thumbW) {
            EXPECT_EQ(rc, EDR_MISSING_OBJECT) << s.what;
            continue;
        }
        ASSERT_EQ(rc, 0) << s.what;
        EXPECT_EQ(copy->width, s.thumbW) << s.what;
        EXPECT_EQ(copy->height, s.thumbH) << s.what;
        EXPECT_EQ(pixelOf(copy, 3, 2), 3 + 64 * 2) << s.what << ": the top-left stays";
        if (s.thumbH > oldH)
            EXPECT_EQ(pixelOf(copy, 3, s.thumbH - 1), white) << s.what;
        else
            EXPECT_EQ(pixelOf(copy, 3, s.thumbH - 1), 3 + 64 * (s.thumbH - 1)) << s.what;
        Bitmap_destroy(copy);
    }
    // A view without a thumbnail size takes none over; taking the thumbnail away leaves none.
    ASSERT_EQ(Edr_View_setThumbnail(doc, &owner, 0, numbered(40, 40)), 0);
    ASSERT_EQ(Edr_Doc_setView(doc, &owner, 0, 0, view(0, 0, 480), 0, 0, 0, nullptr), 0);
    EXPECT_EQ(Edr_View_copyThumbnail(doc, &owner, 0, &copy), EDR_MISSING_OBJECT);
    ASSERT_EQ(Edr_Doc_setView(doc, &owner, 0, 0, view(0, 320, 480), 0, 0, 0, nullptr), 0);
    ASSERT_EQ(Edr_View_setThumbnail(doc, &owner, 0, numbered(40, 60)), 0);
    ASSERT_EQ(Edr_View_setThumbnail(doc, &owner, 0, nullptr), 0);
    EXPECT_EQ(Edr_View_copyThumbnail(doc, &owner, 0, &copy), EDR_MISSING_OBJECT);
    // One kept by a view that is then removed, and one left for the document's end.
    ASSERT_EQ(Edr_View_setThumbnail(doc, &owner, 0, numbered(40, 60)), 0);
    ASSERT_EQ(Edr_Doc_setView(doc, &owner, 0, 0, nullptr, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(Edr_Doc_setView(doc, &owner, 1, 0, view(0, 320, 480), 0, 0, 0, nullptr), 0);
    ASSERT_EQ(Edr_View_setThumbnail(doc, &owner, 1, numbered(40, 60)), 0);
    EXPECT_EQ(doc->mgr.timerHolds, 0);
}
