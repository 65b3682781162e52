// A page far longer than 16.16 pixels reach, shown through a view origin that layout moves in
// steps of three pixels within the page (as the program's layout does): pans, zooms and pan-tos
// far down keep the page where the user put it.
#include "dispman_fixture.h"

namespace {

constexpr int64_t kStep = 3; /* pixels the origin moves by */

struct OriginPage {
    std::atomic<int64_t> origin{0}; /* pixels below the page's top */
    int64_t height = 0;             /* pixels */
    int32_t width = 0;
    std::atomic<int> moveDelayUs{0}; /* the new origin shows this long before the move returns */
    Edr_Node *bands[2] = {nullptr, nullptr}; /* the nodes of alternate 10,000-pixel bands */
};
OriginPage g_page;

int32_t clampView(int64_t v) { return (int32_t)(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); }

int originBounds(void *, Edr_Doc *, intptr_t, intptr_t, Rect *out)
{
    const int64_t o = g_page.origin;
    *out = Rect{0, clampView(-o * 65536), g_page.width * 65536, clampView((g_page.height - o) * 65536)};
    return 0;
}

int moveOrigin(void *, Edr_Doc *, intptr_t, intptr_t, int32_t *dy)
{
    const int64_t from = g_page.origin;
    int64_t to = from + (int64_t)*dy / (kStep * 65536) * kStep;
    const int64_t last = g_page.height / kStep * kStep;
    to = to < 0 ? 0 : to > last ? last : to;
    g_page.origin = to;
    if (int us = g_page.moveDelayUs.load())
        std::this_thread::sleep_for(std::chrono::microseconds(us));
    *dy = (int32_t)((to - from) * 65536);
    return 0;
}

int bandAtPoint(void *, Edr_Doc *doc, intptr_t, intptr_t, int32_t, int32_t y, Edr_Node **node, int32_t *index,
                int *after)
{
    const int64_t pageY = g_page.origin + (int64_t)y / 65536;
    *node = nullptr;
    *index = 0;
    *after = 0;
    if (Edr_Node *n = g_page.bands[(pageY / 10000) & 1])
        Edr_Obj_addRef(doc, n, node);
    return 0;
}

class DispmanLongOriginTest : public DispmanTest {
protected:
    void SetUp() override
    {
        DispmanTest::SetUp();
        g_page.origin = 0;
        g_page.height = 100000;
        g_page.width = 240;
        g_page.moveDelayUs = 0;
        g_page.bands[0] = g_page.bands[1] = nullptr;
        Dispman_ViewOps o = layout.ops();
        o.getBounds = originBounds;
        o.moveOrigin = moveOrigin;
        o.nodeAtPoint = bandAtPoint;
        Dispman_setViewOps(ctx, &o);
        makeScreen();
        showPage(makePage(240, 320));
        ASSERT_TRUE(waitIdle());
    }
    Dispman_Frame frameNow()
    {
        Dispman_Frame f{};
        Dispman_findFrame(display, &f);
        return f;
    }
    // The page's y (pixels from its top) shown at screen row y.
    double pageYAt(double y)
    {
        const Dispman_Frame f = frameNow();
        return (double)g_page.origin + (y * 65536 - f.panY) / f.scale;
    }
    void panBy(int32_t dy)
    {
        ASSERT_EQ(Dispman_requestPanBy(ctx, 0, display, page->doc, 1, 0, frame, 0, dy), 0);
        ASSERT_TRUE(waitIdle());
    }
    void scrollDownTo(int64_t y, int32_t step)
    {
        for (int i = 0; i < 1000 && pageYAt(0) < y - 0.5; i++)
            panBy(-(int32_t)std::min<int64_t>(step, (int64_t)(y - pageYAt(0) + 0.5)));
        ASSERT_NEAR(pageYAt(0), (double)y, 1.0);
    }
};

// Far down, a pan-to counts from the page's top again: the origin goes all the way back even
// where the pan on the way saturates (from 99,000 pixels down it stopped short of the top).
TEST_F(DispmanLongOriginTest, APanToFarDownCountsFromThePageTop)
{
    scrollDownTo(99000, 3000);
    EXPECT_GT(g_page.origin.load(), 94000);
    for (int32_t target : {0, 100, 5000}) {
        SCOPED_TRACE("pan-to " + std::to_string(target));
        scrollDownTo(99000, 30000);
        ASSERT_EQ(Dispman_requestPanTo(ctx, 3, display, page->doc, 1, 0, frame, 0, -target * 65536), 0);
        ASSERT_TRUE(waitIdle());
        EXPECT_LE(g_page.origin.load(), (int64_t)target);
        EXPECT_NEAR(pageYAt(0), (double)target, 1.0);
    }
}

// A pan-to a place farther down than 16.16 pixels reach (an anchor far down the page): the origin
// goes there and the screen's top shows the place, from the top and from farther down, at one
// and at twice the size. The position could not be asked for before.
TEST_F(DispmanLongOriginTest, APanToBeyondSixteenBitsReachesItsPlace)
{
    struct Case {
        int64_t target; /* pixels below the page's top */
        int64_t from;
        int32_t scale;
    };
    const Case cases[] = {
        {60000, 0, 0x10000}, {60000, 90000, 0x10000}, {99000, 0, 0x10000}, {33000, 50000, 0x10000},
        {45000, 0, 0x20000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("pan-to " + std::to_string(c.target) + " from " + std::to_string(c.from) + " at " +
                     std::to_string(c.scale));
        ASSERT_EQ(Dispman_requestZoom(ctx, 0, display, page->doc, 1, 0, frame, c.scale, 0, 0), 0);
        ASSERT_EQ(Dispman_requestPanTo(ctx, 3, display, page->doc, 1, 0, frame, 0, 0), 0);
        ASSERT_TRUE(waitIdle());
        if (c.from)
            scrollDownTo(c.from, 30000);
        ASSERT_EQ(Dispman_requestPanTo(ctx, 3, display, page->doc, 1, 0, frame, 0,
                                       -c.target * c.scale),
                  0);
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(frameNow().scale, c.scale);
        EXPECT_NEAR(pageYAt(0), (double)c.target, 1.0);
        EXPECT_GT(g_page.origin.load(), c.target - 4100) << "the origin stayed behind";
    }
}

// A pan-to asking for the pan the display already has far down (0, the origin just moved to the
// screen's top) still goes to the page's top.
TEST_F(DispmanLongOriginTest, APanToTheSamePanFarDownStillGoesToTheTop)
{
    scrollDownTo(60000, 3000);
    const Dispman_Frame f = frameNow();
    ASSERT_EQ(Dispman_requestPanTo(ctx, 3, display, page->doc, 1, 0, frame, f.panX, f.panY), 0);
    ASSERT_TRUE(waitIdle());
    EXPECT_NEAR(pageYAt(0), -f.panY / 65536.0, 1.0);
}

// Zooming in around the screen's middle far down keeps the page's point under the middle where
// it was, at 10 and at the largest scale (the pan wrapped past 32,767 pixels before).
TEST_F(DispmanLongOriginTest, AZoomInFarDownKeepsThePointUnderItsCentre)
{
    for (int32_t scale : {10 * 65536, (int)DISPMAN_MAX_SCALE}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        ASSERT_EQ(Dispman_requestZoom(ctx, 0, display, page->doc, 1, 0, frame, 0x10000, 0, 0), 0);
        ASSERT_EQ(Dispman_requestPanTo(ctx, 3, display, page->doc, 1, 0, frame, 0, 0), 0);
        ASSERT_TRUE(waitIdle());
        scrollDownTo(20000, 4000);
        // The pan some 4,000 pixels from the origin, as far as it goes before the origin follows.
        panBy(-4000);
        const double before = pageYAt(160);
        ASSERT_EQ(Dispman_requestZoom(ctx, 0, display, page->doc, 1, 0, frame, scale, 120, 160), 0);
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(frameNow().scale, scale);
        EXPECT_NEAR(pageYAt(160), before, 1.0);
    }
}

// Pans by the largest distances stop at the page's ends: up from far down to the top, down from
// the top to the last screenful, with no overflow on the way.
TEST_F(DispmanLongOriginTest, HugePansStopAtThePageEnds)
{
    scrollDownTo(90000, 30000);
    for (int i = 0; i < 10 && pageYAt(0) > 0.5; i++)
        panBy(INT32_MAX);
    EXPECT_NEAR(pageYAt(0), 0.0, 1.0);
    EXPECT_EQ(g_page.origin.load(), 0);
    for (int i = 0; i < 10 && pageYAt(320) < (double)g_page.height - 0.5; i++)
        panBy(INT32_MIN);
    EXPECT_NEAR(pageYAt(320), (double)g_page.height, 1.0);
    panBy(INT32_MIN);
    EXPECT_NEAR(pageYAt(320), (double)g_page.height, 1.0) << "the page went past its end";
}

// Taps while the updater moves the origin back and forth: each lands where the screen shows,
// never on the page as the new origin and the old pan would put it (5,000 pixels off).
TEST_F(DispmanLongOriginTest, TapsWhileTheOriginMovesLandWhereTheScreenShows)
{
    g_page.bands[0] = addBox(page, 0, 0, 0, 0, 0);
    g_page.bands[1] = addBox(page, 0, 0, 0, 0, 0);
    scrollDownTo(12340, 3000); /* row 160 shows 12,500: band 1, as it does 5,000 pixels lower */
    g_page.moveDelayUs = 2000;
    int taps = 0, wrong = 0;
    for (int round = 0; round < 40; round++) {
        ASSERT_EQ(Dispman_requestPanBy(ctx, 0, display, page->doc, 1, 0, frame, 0, round % 2 ? 5000 : -5000), 0);
        for (int i = 0; i < 20 && !idle(); i++) {
            Edr_Doc *doc = nullptr;
            Edr_Node *n = Dispman_hitTest(nullptr, &doc, nullptr, nullptr, nullptr, nullptr, nullptr, display, 120, 160, 0);
            taps++;
            wrong += n != g_page.bands[1];
            if (n)
                Edr_Obj_release(doc, n);
        }
        ASSERT_TRUE(waitIdle());
    }
    EXPECT_GT(g_page.origin.load(), 7000) << "the origin never moved";
    EXPECT_EQ(wrong, 0) << "of " << taps << " taps";
}

} // namespace
