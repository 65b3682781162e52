// The screen output's two buffer sets: the engine draws into the active set; a spare set made
// beside it is exchanged with it by swapBuffers. A descriptor that takes the shared pointer is
// handed the active-buffer cell at its lock and reads the buffer through it, so the exchange
// reaches it at once; one that does not gets the active buffer itself at each lock. The engine's
// end frees both sets.
#include "screenoutput.h"

#include <QWidget>
#include <gtest/gtest.h>

#include "engine.h"
#include "engine_fixture.h"
#include "renderopts.h"

namespace {

struct Output : ::testing::TestWithParam<bool>, TestEngine {
    QWidget widget;

    void SetUp() override
    {
        widget.resize(240, 320);
        ASSERT_NO_FATAL_FAILURE(startEngine(EngineSetup()));
    }
    void TearDown() override { stopEngine(); }
};

} // namespace

TEST_P(Output, TheSpareSetTakesTheActiveOnesPlaceAtAnExchange)
{
    const bool shared = GetParam();
    ScreenOutput out(&widget, false, shared, true);
    ASSERT_TRUE(out.attach(ctx));
    ASSERT_EQ(out.descriptorCount(), 1);
    ScreenBuffer *d = out.descriptor(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ((d->flags & SCREEN_FLAG_INDIRECT) != 0, shared);
    uint16_t *first = out.activeBuffer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(out.spareBuffer(), nullptr);
    EXPECT_EQ(*out.activeBufferCell(), first);

    // The engine's drawing lands in the active buffer.
    d->lock(d, d->user, SCREEN_LOCK, 0);
    uint16_t *drawn = (uint16_t *)Screen_getPixels(d);
    ASSERT_EQ(drawn, first);
    drawn[0] = 0xf800;
    d->lock(d, d->user, SCREEN_UNLOCK, 0);
    EXPECT_EQ(d->pixels != nullptr, shared) << "only the cell stays with the descriptor between locks";

    // A spare set of another size (an odd width made even), then the exchange.
    ASSERT_TRUE(out.allocBuffers(321, 240, false));
    uint16_t *second = out.spareBuffer();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(out.activeBuffer(), first) << "making the spare set touched the active one";
    second[321] = 0x07e0; /* the second row of a 322-pixel-wide buffer */
    out.swapBuffers();
    EXPECT_EQ(out.activeBuffer(), second);
    EXPECT_EQ(out.spareBuffer(), first);
    EXPECT_EQ(first[0], 0xf800) << "the set put aside lost its pixels";
    if (shared) {
        // Read through the cell: no new lock needed.
        EXPECT_EQ(Screen_getPixels(d), second);
    }
    d->lock(d, d->user, SCREEN_LOCK, 0);
    EXPECT_EQ(Screen_getPixels(d), second);
    EXPECT_EQ(((uint16_t *)Screen_getPixels(d))[321], 0x07e0);
    d->lock(d, d->user, SCREEN_UNLOCK, 0);
    EXPECT_TRUE(out.update(true));

    // The set put aside can go on its own; both go when the engine lets the descriptor go (its
    // destroy callback, as the engine's end calls it; the leak check sees to the rest).
    out.freeBuffers(false);
    EXPECT_EQ(out.spareBuffer(), nullptr);
    EXPECT_EQ(out.activeBuffer(), second);
    ASSERT_TRUE(out.allocBuffers(240, 320, false));
    d->destroy(d, d->user);
    EXPECT_EQ(d->pixels, nullptr);
    EXPECT_EQ(out.activeBuffer(), nullptr);
    EXPECT_EQ(out.spareBuffer(), nullptr);
    EXPECT_FALSE(out.attached());
}

// Without staging (the low-memory switch) the sets are the buffers alone.
TEST_P(Output, WithoutStagingASetIsItsBufferAlone)
{
    ScreenOutput out(&widget, false, GetParam(), false);
    ASSERT_TRUE(out.attach(ctx));
    EXPECT_FALSE(out.hasStaging());
    ASSERT_TRUE(out.allocBuffers(240, 320, false));
    out.swapBuffers();
    EXPECT_FALSE(out.hasStaging());
    EXPECT_NE(out.activeBuffer(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(SharedPointer, Output, ::testing::Bool());
