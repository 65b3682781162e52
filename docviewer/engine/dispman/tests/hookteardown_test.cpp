// The document hooks the display manager installs are copied into every document, and documents
// call them from their own threads (a page's event thread, layout): destroying the manager while
// one of them is inside a hook must not free what the hook is using.
#include "dispman_fixture.h"
#include "dispman_hooks.h"

namespace {

std::atomic<int> g_boundsCalls{0};
std::atomic<bool> g_releaseBounds{false};

// The view's bounds, asked by the view-changed hook, held until the test lets them go.
int heldBounds(void *data, Edr_Doc *doc, intptr_t v1, intptr_t v2, Rect *out)
{
    g_boundsCalls++;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!g_releaseBounds && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return FakeLayout::getBounds(data, doc, v1, v2, out);
}

int hostWaiters(Engine_Context *ctx)
{
    Edr_Module *m = ctx->edrModule;
    Pal_Mutex_lock(&m->mutex);
    int n = m->hostWaiters;
    Pal_Mutex_unlock(&m->mutex);
    return n;
}

} // namespace

using DispmanHookTeardownTest = DispmanTest;

TEST_F(DispmanHookTeardownTest, DestroyingTheManagerWaitsForAHookCallUnderWayAndLaterCallsFindNone)
{
    g_boundsCalls = 0;
    g_releaseBounds = false;
    FakePage *p = makePage(100, 100);
    Dispman_ViewOps o = layout.ops();
    o.getBounds = heldBounds;
    Dispman_setViewOps(ctx, &o);

    Dispman_ViewChange change = {};
    change.mode = 1; /* the view's bounds: asks the view operations */
    change.what.doc = p->doc;
    change.what.view1 = 1;
    change.word3 = 1;
    std::atomic<int> rc{-1};
    std::thread caller([&] { rc = Edr_Doc_viewChanged(p->doc, &change); });
    ASSERT_TRUE(eventually([] { return g_boundsCalls.load() == 1; }));

    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        Dispman_destroy(ctx);
        destroyed = true;
    });
    // The destruction stops at taking the hooks away until the call in progress has returned.
    EXPECT_TRUE(eventually([&] { return hostWaiters(ctx) > 0 || destroyed; }));
    EXPECT_FALSE(destroyed) << "the manager went while a hook was still using it";
    g_releaseBounds = true;
    caller.join();
    destroyer.join();
    EXPECT_EQ(rc.load(), 0) << "the change was queued before the manager went";
    EXPECT_EQ(ctx->dispman, nullptr);
    dm = nullptr;

    // The document still has its copy of the hook; it is no longer called.
    Dispman_ViewChange later = change;
    EXPECT_EQ(Edr_Doc_viewChanged(p->doc, &later), 0);
    EXPECT_EQ(g_boundsCalls.load(), 1);
    Dispman_NodeChange node = {};
    node.what.doc = p->doc;
    node.what.area = Rect{0, 0, 65536, 65536};
    EXPECT_EQ(Edr_Doc_nodeChanged(p->doc, &node), 0);
}
