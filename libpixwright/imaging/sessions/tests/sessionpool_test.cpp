#include <gtest/gtest.h>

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
        GTEST_SKIP();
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

} // namespace
