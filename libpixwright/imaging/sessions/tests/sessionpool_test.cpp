#include <gtest/gtest.h>

#include "peerskip.h"

#include "codecpeer.h"
#include "imgpool.h"
#include "testhost.h"

namespace {

int g_stale = 0;
void stale_handler(int, void *) { ++g_stale; }

// Every editing session raises the pool's reserve by its own amount and installs its low-memory
// handler while it is attached (a handler an earlier owner left is replaced), and gives both back
// when it closes.
TEST(SessionPool, EditingSessionsHoldReserveAndHandlerWhileAttached)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    std::string src = dir.path("white.png");
    ASSERT_EQ(sh("convert -size 64x48 xc:white " + src), 0);
    const struct {
        const char *name;
        uint32_t classId;
        int64_t reserve;
    } cases[] = {
        {"transform", (uint32_t)IMG_CLASS_TRANSFORM, 102400}, {"effects", (uint32_t)IMG_CLASS_EFFECTS, 102400},
        {"draw", (uint32_t)IMG_CLASS_DRAW, 102400},           {"clipboard", (uint32_t)IMG_CLASS_CLIPBOARD, 102400},
        {"text", (uint32_t)IMG_CLASS_TEXT, 61440},            {"overlay", (uint32_t)IMG_CLASS_OVERLAY, 61440},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine e;
        ImgEngineState *state = nullptr;
        ASSERT_EQ(ImgEngine_GetState(e.ctx, &state), 0);
        ImgPool *pool = state->pool;
        ASSERT_TRUE(pool);
        const int64_t before = pool->reserve;
        ImgPool_SetLowMemoryHandler(pool, stale_handler, nullptr, nullptr);
        ImgSession *s = e.open(c.classId, src.c_str());
        ASSERT_TRUE(s);
        pool = state->pool;
        EXPECT_EQ(pool->reserve - before, c.reserve);
        EXPECT_NE(pool->lowMemory, nullptr);
        EXPECT_NE(pool->lowMemory, &stale_handler);
        EXPECT_EQ(pool->arg, (void *)s);
        // an allocation over the budget asks the session's handler, which must cope
        g_stale = 0;
        void *big = ImgPool_Alloc(pool, (int32_t)(pool->capacity + 4096), 0);
        ImgPool_Free(pool, big);
        EXPECT_EQ(g_stale, 0);
        EXPECT_EQ(s->ops->close(s), 0);
        EXPECT_EQ(pool->lowMemory, nullptr);
        EXPECT_EQ(pool->arg, nullptr);
        EXPECT_EQ(pool->reserve, before);
    }
}


// Text, overlay and clipboard sessions read their picture's file again when they attach: a copy
// of the whole file another session left in memory is given up (the picture stays the same).
TEST(SessionAttach, TextOverlayAndClipboardGiveUpTheInMemoryCopy)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    std::string src = dir.path("white.png");
    ASSERT_EQ(sh("convert -size 64x48 xc:white " + src), 0);
    const struct {
        const char *name;
        uint32_t classId;
    } cases[] = {{"text", (uint32_t)IMG_CLASS_TEXT},
                 {"overlay", (uint32_t)IMG_CLASS_OVERLAY},
                 {"clipboard", (uint32_t)IMG_CLASS_CLIPBOARD}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine e;
        ImgSession *view = e.open((uint32_t)IMG_CLASS_VIEW, src.c_str());
        ASSERT_TRUE(view);
        ImgView *v = view->document->workspace->view;
        ASSERT_EQ(ImgView_Reload(v, nullptr, 1), 0);
        ASSERT_EQ(v->sourceKind, 1);
        ASSERT_TRUE(v->memory);
        ImgSession *next = nullptr;
        ASSERT_EQ(view->ops->commit(view, c.classId, &next), 0);
        ASSERT_TRUE(next);
        v = next->document->workspace->view;
        EXPECT_EQ(v->sourceKind, 0);
        EXPECT_EQ(v->memory, nullptr);
        int w = 0, h = 0;
        EXPECT_EQ(ImgView_GetPictureSize(v, &w, &h), 0);
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 48);
        EXPECT_EQ(next->ops->close(next), 0);
    }
}

// The drawing session's low-memory handler gives up what the allocation's level allows: a level 2
// allocation takes only the second back buffer, level 1 the first as well, and an allocation the
// engine needs (level 0) the display frame too.
TEST(SessionPool, DrawingHandlerReleasesByTheLevelAsked)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    std::string src = dir.path("white.png");
    ASSERT_EQ(sh("convert -size 64x48 xc:white " + src), 0);
    TestEngine e;
    TestHost host;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_DRAW, src.c_str());
    ASSERT_TRUE(s);
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    ImgWorkspace *ws = s->document->workspace;
    ImgRenderer *r = ws->renderer;
    ImgPool *pool = ws->pool;
    ASSERT_TRUE(pool->lowMemory);
    ASSERT_TRUE(ImgRenderer_HasBuffer(r));
    ASSERT_TRUE(ImgRenderer_HasBackBuffer(r));
    pool->lowMemory(2, pool->arg);
    EXPECT_TRUE(ImgRenderer_HasBuffer(r));
    EXPECT_TRUE(ImgRenderer_HasBackBuffer(r));
    pool->lowMemory(1, pool->arg);
    EXPECT_TRUE(ImgRenderer_HasBuffer(r));
    EXPECT_FALSE(ImgRenderer_HasBackBuffer(r));
    ImgRenderer_SetAfterDrawHook(r, nullptr, nullptr);
    pool->lowMemory(0, pool->arg);
    EXPECT_FALSE(ImgRenderer_HasBuffer(r));
    // with no frame left the shapes are drawn over what the renderer shows next
    EXPECT_TRUE(r->afterDraw);
    EXPECT_EQ(s->ops->close(s), 0);
}

} // namespace
