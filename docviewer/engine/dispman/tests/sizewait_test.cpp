// A display document whose layout never reports must not hang display creation or a screen
// change: the wait times out or answers a stop request, and the locks are free afterwards.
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
    while (!g_release && std::chrono::steady_clock::now() < end && __atomic_load_n(&g_dm.load()->sizeWaitDoc, __ATOMIC_ACQUIRE) == doc)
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
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
