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
    ctx->layout.layoutDocument = stuckLayout;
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
    ctx->layout.layoutDocument = stuckLayout;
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
