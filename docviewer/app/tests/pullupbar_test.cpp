// The slide animator's halving steps, and the pull-up bar whose handle slides its panel up over
// the page and back down.
#include "app_internal.h"
#include "host_texts.h"
#include "ui/ui_control.h"
#include "ui/ui_pullupbar.h"
#include "ui/ui_slide.h"
#include "ui/ui_widget.h"
#include "test_skin.h"
#include "tree_pixels.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct PullUp : ::testing::Test, PointerTree {
    void SetUp() override
    {
        g_clock = 1000;
        App_setClock(testClock);
        build({{UI_PULLUP_HANDLE_IMAGE, 30, 12, 0xff0000}});
    }
    void TearDown() override
    {
        release();
        App_setClock(nullptr);
    }
    int settle() /* ticks until nothing moves */
    {
        int n = 0;
        while (UiTree_animate(tree, 1, 40) && n < 50)
            n++;
        return n;
    }
};

TEST_F(PullUp, ASlideHalvesTheWayEachPeriodAndStopsOnTheTarget)
{
    UiWidget *w = UiWidget_create(tree, nullptr, 10, 200, 20, 20, 0);
    UiSlide *s = UiSlide_create(w);
    ASSERT_NE(s, nullptr);
    UiSlide_to(s, 10, 200); /* already there */
    EXPECT_TRUE(UiSlide_isIdle(s));
    UiSlide_to(s, 10, 100);
    std::vector<int> ys;
    while (UiSlide_tick(s, 1))
        ys.push_back(w->y);
    EXPECT_EQ(ys, (std::vector<int>{150, 125, 112, 106, 103, 101, 100}));
    EXPECT_TRUE(UiSlide_isIdle(s));
    UiSlide_to(s, 50, 100);
    EXPECT_EQ(UiSlide_tick(s, 3), 1); /* three periods in one tick */
    EXPECT_EQ(w->x, 45);
    UiWidget_destroy(w); /* the carrier goes with it */
    EXPECT_TRUE(UiSlide_isIdle(s));
    UiSlide_destroy(s);
}

TEST_F(PullUp, TheHandleSlidesThePanelUpAndDown)
{
    UiPullUpBar *bar = nullptr;
    ASSERT_EQ(UiPullUpBar_create(nullptr, skin, nullptr, 240, 320, &bar), 0);
    std::vector<int> toggles;
    bar->toggleArg = &toggles;
    bar->toggle = [](UiPullUpBar *, void *arg, UiWidget *panel, int shown) {
        EXPECT_NE(panel, nullptr);
        ((std::vector<int> *)arg)->push_back(shown);
    };
    TreePixels closed(240, 320);
    closed.draw(tree);
    closed.save("pullup_closed");
    EXPECT_EQ(closed.at(120, 314), Ui_rgb565(0xff0000)); /* the handle's picture, centred */
    EXPECT_NE(closed.at(10, 314), Ui_rgb565(0xffffff));  /* its translucent strip */
    EXPECT_EQ(closed.at(10, 300), Ui_rgb565(0xffffff));
    tap(120, 314);
    EXPECT_TRUE(UiPullUpBar_isShown(bar));
    EXPECT_EQ(toggles, std::vector<int>{1});
    EXPECT_GT(settle(), 3);
    EXPECT_EQ(bar->container->y, 320 - 12 - 50);
    TreePixels open(240, 320);
    open.draw(tree);
    open.save("pullup_open");
    EXPECT_EQ(open.at(120, 264), Ui_rgb565(0xff0000)); /* the handle went up */
    EXPECT_NE(open.at(10, 300), Ui_rgb565(0xffffff));  /* the panel covers the page's bottom */
    UiPullUpBar_show(bar, 1);                          /* unchanged: nothing */
    EXPECT_EQ(toggles.size(), 1u);
    tap(120, 264);
    EXPECT_EQ(toggles, (std::vector<int>{1, 0}));
    settle();
    EXPECT_EQ(bar->container->y, 320 - 12);
    UiPullUpBar_destroy(bar);
    TreePixels gone(240, 320);
    gone.draw(tree);
    EXPECT_EQ(gone.at(120, 314), Ui_rgb565(0xffffff));
}
} // namespace
