// A display document whose layout never reports must not hang display creation or a screen
// change: the wait times out or answers a stop request, and the locks are free afterwards. Each
// wait ends on its own document's pass that took the size in, not on another display's or an
// earlier pass's note.
#include "dispman_fixture.h"

namespace {

std::atomic<bool> g_release{false};

int stuckLayout(Edr_Doc *)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!g_release && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 0;
}

// Stuck for as long as its display waits for it. Display creation uses this one: a failed
// creation releases the display document, and a release waits for a pass still running, so a
// pass stuck beyond the wait would hold the failure back until it ends.
std::atomic<Dispman *> g_dm{nullptr};

int stuckWhileWaited(Edr_Doc *doc)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!g_release && std::chrono::steady_clock::now() < end && Dispman_countSizeWaits(g_dm.load(), doc) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 0;
}

struct CreateCall {
    Engine_Context *ctx;
    ScreenBuffer *screen;
    Dispman_Display *display;
    std::atomic<int> rc{-1};
};

void createBody(void *arg)
{
    auto *c = static_cast<CreateCall *>(arg);
    c->rc = Dispman_createDisplay(c->ctx, &c->display, c->screen, nullptr, 0, nullptr);
}

} // namespace

class DispmanSizeWaitTest : public DispmanTest {
protected:
    void TearDown() override
    {
        g_release = true;
        DispmanTest::TearDown();
    }
    // The size wait of doc has taken every wake-up given to it (false once it has ended).
    bool wakeTaken(Edr_Doc *doc)
    {
        bool taken = false;
        Pal_Mutex_lock(&dm->sizeWaitMutex);
        for (Dispman_SizeWait *w = dm->sizeWaits; w; w = w->next) {
            int count = 1;
            if (w->doc == doc)
                taken = Pal_Sem_getCount(&w->sem, &count) == 0 && count == 0;
        }
        Pal_Mutex_unlock(&dm->sizeWaitMutex);
        return taken;
    }
    // Wakes the size wait of doc as a note would (false when it has ended).
    bool wakeWait(Edr_Doc *doc)
    {
        bool found = false;
        Pal_Mutex_lock(&dm->sizeWaitMutex);
        for (Dispman_SizeWait *w = dm->sizeWaits; w; w = w->next)
            if (w->doc == doc) {
                Pal_Sem_post(&w->sem);
                found = true;
            }
        Pal_Mutex_unlock(&dm->sizeWaitMutex);
        return found;
    }
};

TEST_F(DispmanSizeWaitTest, CreationTimesOutWhenLayoutNeverReports)
{
    makeScreen();
    g_release = false;
    dm->sizeWaitMs = 200;
    g_dm = dm;
    ctx->layout.layoutDocument = stuckWhileWaited;
    Dispman_Display *d = nullptr;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Dispman_createDisplay(ctx, &d, &screen, nullptr, 0, nullptr), DISPMAN_SIZE_WAIT_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(d, nullptr);
    g_release = true;
    ctx->layout.layoutDocument = nullptr;
}

TEST_F(DispmanSizeWaitTest, ScreenChangeTimesOutAndLeavesTheLocksFree)
{
    makeScreen();
    FakePage *p = makePage(100, 100);
    showPage(p);
    ASSERT_TRUE(waitIdle());
    g_release = false;
    dm->sizeWaitMs = 200;
    ctx->layout.layoutDocument = stuckLayout;
    std::vector<uint16_t> other(200 * 100);
    ScreenBuffer second = screen;
    second.width = 200;
    second.height = 100;
    second.pixels = other.data();
    EXPECT_EQ(Dispman_setScreen(ctx, display, &second, nullptr), DISPMAN_SIZE_WAIT_FAILED);
    g_release = true;
    ctx->layout.layoutDocument = nullptr;
    // The old screen stays, and both locks are free again.
    EXPECT_EQ(display->screen, &screen);
    EXPECT_EQ(Pal_Mutex_lock(&display->mutex), 0);
    EXPECT_EQ(Pal_Mutex_lock(&display->viewLock), 0);
    Pal_Mutex_unlock(&display->viewLock);
    Pal_Mutex_unlock(&display->mutex);
    Dispman_requestRedraw(ctx, 2, 1, display, nullptr);
    EXPECT_TRUE(waitIdle());
}

TEST_F(DispmanSizeWaitTest, CreationAnswersAStopRequest)
{
    makeScreen();
    g_release = false;
    dm->sizeWaitMs = 20000;
    g_dm = dm;
    ctx->layout.layoutDocument = stuckWhileWaited;
    CreateCall call{ctx, &screen, nullptr};
    Pal_Thread *t = nullptr;
    ASSERT_EQ(Pal_Thread_create(ctx, &t, 3, createBody, &call, "sizeWaiter", 65536), 0);
    // Asked to stop once it waits for the size.
    ASSERT_TRUE(eventually([&] {
        Pal_Mutex_lock(&dm->sizeWaitMutex);
        const bool waiting = dm->sizeWaits != nullptr;
        Pal_Mutex_unlock(&dm->sizeWaitMutex);
        return waiting;
    }));
    Pal_Thread_requestStop(t);
    EXPECT_TRUE(eventually([&] { return call.rc.load() != -1; }, 5000));
    Pal_Thread_join(t);
    EXPECT_EQ(call.rc.load(), EDR_STOPPED);
    EXPECT_EQ(call.display, nullptr);
    g_release = true;
    ctx->layout.layoutDocument = nullptr;
}

// A new document's manager waits a second for its first pass; the screen size must not wait for
// that timer (at start the window is blocked meanwhile). A held wake timer never fires, so only a
// pass asked for directly can end this wait.
TEST_F(DispmanSizeWaitTest, ASizeIsLaidOutWithoutWaitingForTheWakeTimer)
{
    makeScreen();
    FakePage *p = makePage(100, 100);
    showPage(p);
    ASSERT_TRUE(waitIdle());
    dm->sizeWaitMs = 20000;
    Edr_Doc_holdTimer(display->doc);
    std::vector<uint16_t> other(200 * 100);
    ScreenBuffer second = screen;
    second.width = 200;
    second.height = 100;
    second.pixels = other.data();
    const int rc = Dispman_setScreen(ctx, display, &second, nullptr);
    Edr_Doc_releaseTimer(display->doc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(display->screen, &second);
    ASSERT_EQ(Dispman_setScreen(ctx, display, &screen, nullptr), 0);
    EXPECT_TRUE(waitIdle());
}

namespace {

// Passes of the display documents wait until both displays have their new size rule in their
// sheet: both size waits are then armed at once.
struct Gate {
    Edr_StyleSheet *sheet[2] = {};
    int before[2] = {};
    Edr_Doc *doc[2] = {};
} g_gate;

int gatedLayout(Edr_Doc *doc)
{
    if (doc != g_gate.doc[0] && doc != g_gate.doc[1])
        return 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!g_release && std::chrono::steady_clock::now() < end &&
           (Edr_StyleSheet_countRules(g_gate.sheet[0]) <= g_gate.before[0] ||
            Edr_StyleSheet_countRules(g_gate.sheet[1]) <= g_gate.before[1]))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

struct ScreenCall {
    Engine_Context *ctx;
    Dispman_Display *display;
    ScreenBuffer *screen;
    std::atomic<int> rc{-1};
};

void screenBody(void *arg)
{
    auto *c = static_cast<ScreenCall *>(arg);
    c->rc = Dispman_setScreen(c->ctx, c->display, c->screen, nullptr);
}

// Holds the event thread on a marker note, so that notes posted meanwhile arrive late.
std::atomic<bool> g_blockEvents{false}, g_eventsBlocked{false};
void blockingHandler(Engine_Context *, Event *e, void *, int *)
{
    auto *n = static_cast<Edr_DocNote *>(e->payload);
    if (!n || n->kind != 19 || n->extra != 0x5EED)
        return;
    g_eventsBlocked = true;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_blockEvents && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_eventsBlocked = false;
}

// Tells when a marker note posted after others has been handled.
std::atomic<bool> g_markerSeen{false};
void markerHandler(Engine_Context *, Event *e, void *, int *)
{
    auto *n = static_cast<Edr_DocNote *>(e->payload);
    if (n && n->kind == 19 && n->extra == 0x5EEF)
        g_markerSeen = true;
}

// Holds the display document's passes while asked, and tells when one is held.
std::atomic<bool> g_holdPasses{false}, g_passHeld{false};
int holdingLayout(Edr_Doc *)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_holdPasses && std::chrono::steady_clock::now() < end) {
        g_passHeld = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

} // namespace

// Two displays change size at the same time: each wait ends on its own document's pass.
TEST_F(DispmanSizeWaitTest, TwoDisplaysSizedAtOnceEachGetTheirOwnPass)
{
    makeScreen();
    g_release = false;
    Dispman_Display *displays[2] = {};
    for (auto &d : displays)
        ASSERT_EQ(Dispman_createDisplay(ctx, &d, &screen, nullptr, 0, nullptr), 0);
    for (int i = 0; i < 2; i++) {
        g_gate.doc[i] = displays[i]->doc;
        ASSERT_EQ(Edr_Doc_getOwnStyleSheet(displays[i]->doc, &g_gate.sheet[i]), 0);
        g_gate.before[i] = Edr_StyleSheet_countRules(g_gate.sheet[i]);
    }
    dm->sizeWaitMs = 8000;
    ctx->layout.layoutDocument = gatedLayout;
    std::vector<uint16_t> pix[2] = {std::vector<uint16_t>(200 * 100), std::vector<uint16_t>(200 * 100)};
    ScreenBuffer second[2] = {screen, screen};
    ScreenCall calls[2] = {{ctx, displays[0], &second[0]}, {ctx, displays[1], &second[1]}};
    Pal_Thread *threads[2] = {};
    for (int i = 0; i < 2; i++) {
        second[i].width = 200;
        second[i].height = 100;
        second[i].pixels = pix[i].data();
        ASSERT_EQ(Pal_Thread_create(ctx, &threads[i], 3, screenBody, &calls[i], "sizer", 65536), 0);
    }
    for (Pal_Thread *t : threads)
        Pal_Thread_join(t);
    EXPECT_EQ(calls[0].rc.load(), 0);
    EXPECT_EQ(calls[1].rc.load(), 0);
    ctx->layout.layoutDocument = nullptr;
    for (int i = 0; i < 2; i++) {
        Edr_StyleSheet_release(g_gate.sheet[i]);
        Dispman_destroyDisplay(ctx, &displays[i]);
    }
    g_gate = Gate{};
}

// A pass-ended note of a pass from before the size change, arriving while the size is waited
// for, does not end the wait: the pass that takes the size in does.
TEST_F(DispmanSizeWaitTest, ALateNoteOfAnEarlierPassDoesNotEndTheWait)
{
    makeScreen();
    FakePage *p = makePage(100, 100);
    showPage(p);
    ASSERT_TRUE(waitIdle());
    dm->sizeWaitMs = 20000;
    ctx->layout.layoutDocument = holdingLayout;
    ASSERT_EQ(Engine_addEventHandler(ctx, EVENT_TYPE_DOC, blockingHandler, nullptr), 0);
    g_blockEvents = true;
    ASSERT_EQ(Edr_postDocNote(ctx, 19, nullptr, 0x5EED), 0);
    ASSERT_TRUE(eventually([] { return g_eventsBlocked.load(); }));
    // An earlier pass ends; its note waits behind the held event.
    uint32_t started = 0, ended = 0;
    Edr_Doc_getPassNumbers(display->doc, &started, &ended);
    Edr_Doc_wakeManager(display->doc, nullptr);
    Edr_Doc_requestPass(display->doc);
    ASSERT_TRUE(eventually([&] {
        uint32_t e = 0;
        Edr_Doc_getPassNumbers(display->doc, nullptr, &e);
        return e > ended;
    }));
    // The size pass is held; the old note comes in meanwhile.
    g_holdPasses = true;
    g_passHeld = false;
    std::vector<uint16_t> other(200 * 100);
    ScreenBuffer second = screen;
    second.width = 200;
    second.height = 100;
    second.pixels = other.data();
    ScreenCall call{ctx, display, &second};
    Pal_Thread *t = nullptr;
    ASSERT_EQ(Pal_Thread_create(ctx, &t, 3, screenBody, &call, "sizer", 65536), 0);
    ASSERT_TRUE(eventually([] { return g_passHeld.load(); }));
    g_blockEvents = false;
    ASSERT_TRUE(eventually([] { return !g_eventsBlocked.load(); }));
    // A later note, once handled, says the old one has reached every handler, the display
    // manager's included; the wait has then been woken by it.
    g_markerSeen = false;
    ASSERT_EQ(Engine_addEventHandler(ctx, EVENT_TYPE_DOC, markerHandler, nullptr), 0);
    ASSERT_EQ(Edr_postDocNote(ctx, 19, nullptr, 0x5EEF), 0);
    ASSERT_TRUE(eventually([] { return g_markerSeen.load(); }));
    // The wait took that wake-up and went round once more: it takes a wake-up only while it
    // waits, so once it has taken a second one of ours it decided on the first and kept waiting.
    bool waiting = true;
    for (int round = 0; round < 2 && waiting; round++) {
        waiting = eventually([&] { return wakeTaken(display->doc); });
        if (waiting && round == 0)
            waiting = wakeWait(display->doc);
    }
    EXPECT_TRUE(waiting) << "the old note ended the wait";
    EXPECT_EQ(call.rc.load(), -1) << "the old note ended the wait";
    Engine_removeEventHandler(ctx, EVENT_TYPE_DOC, markerHandler, nullptr);
    g_holdPasses = false;
    Pal_Thread_join(t);
    EXPECT_EQ(call.rc.load(), 0);
    Engine_removeEventHandler(ctx, EVENT_TYPE_DOC, blockingHandler, nullptr);
    ctx->layout.layoutDocument = nullptr;
    ASSERT_EQ(Dispman_setScreen(ctx, display, &screen, nullptr), 0);
}

namespace {

// The first pass of the watched document asks for another one while it runs, so it ends with a
// pass scheduled and posts no pass-ended note.
std::atomic<Edr_Doc *> g_rescheduleOnce{nullptr};
int reschedulingLayout(Edr_Doc *doc)
{
    Edr_Doc *want = doc;
    if (g_rescheduleOnce.compare_exchange_strong(want, nullptr))
        Edr_Doc_wakeManager(doc, nullptr);
    return 0;
}

} // namespace

// The size wait ends once a pass that took the size in has ended, however its note is lost: a
// pass that ends with another one scheduled posts none (the next one waits for a wake timer that
// does not fire here), and a note stuck behind a slow event handler arrives too late. Both waits
// ran into the full deadline (4357) when only the note ended them.
TEST_F(DispmanSizeWaitTest, TheWaitEndsWithThePassWhenItsNoteIsLostOrLate)
{
    makeScreen();
    FakePage *p = makePage(100, 100);
    showPage(p);
    ASSERT_TRUE(waitIdle());
    dm->sizeWaitMs = 15000; /* shorter than the event handler's own limit */
    ASSERT_EQ(Engine_addEventHandler(ctx, EVENT_TYPE_DOC, blockingHandler, nullptr), 0);
    std::vector<uint16_t> other(200 * 100);
    ScreenBuffer second = screen;
    second.width = 200;
    second.height = 100;
    second.pixels = other.data();
    for (const char *cause : {"another pass scheduled", "the event thread busy"}) {
        SCOPED_TRACE(cause);
        const bool rescheduled = cause[0] == 'a';
        if (rescheduled) {
            Edr_Doc_holdTimer(display->doc);
            g_rescheduleOnce = display->doc;
            ctx->layout.layoutDocument = reschedulingLayout;
        } else {
            g_blockEvents = true;
            ASSERT_EQ(Edr_postDocNote(ctx, 19, nullptr, 0x5EED), 0);
            ASSERT_TRUE(eventually([] { return g_eventsBlocked.load(); }));
        }
        uint32_t before = 0;
        Edr_Doc_getPassNumbers(display->doc, nullptr, &before);
        ScreenBuffer *to = display->screen == &screen ? &second : &screen;
        const int rc = Dispman_setScreen(ctx, display, to, nullptr);
        uint32_t after = 0;
        Edr_Doc_getPassNumbers(display->doc, nullptr, &after);
        if (rescheduled) {
            EXPECT_EQ(g_rescheduleOnce.load(), nullptr) << "the size pass did not ask for another";
            ctx->layout.layoutDocument = nullptr;
            Edr_Doc_releaseTimer(display->doc);
        } else {
            g_blockEvents = false;
            ASSERT_TRUE(eventually([] { return !g_eventsBlocked.load(); }));
        }
        EXPECT_EQ(rc, 0);
        EXPECT_GT(after, before);
        EXPECT_EQ(display->screen, to);
    }
    Engine_removeEventHandler(ctx, EVENT_TYPE_DOC, blockingHandler, nullptr);
    ASSERT_EQ(Dispman_setScreen(ctx, display, &screen, nullptr), 0);
    EXPECT_TRUE(waitIdle());
}
