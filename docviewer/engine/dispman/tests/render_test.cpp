// Rendering through the updater: the pixel oracle after random gestures, interruption of the
// high-quality pass, a soak of several producer threads, and hit testing.
#include "dispman_fixture.h"

#include <algorithm>
#include <chrono>

#include <random>

class DispmanRenderTest : public DispmanTest {};

TEST_F(DispmanRenderTest, FirstRenderShowsPageBorderAndBackground)
{
    makeScreen();
    FakePage *p = makePage(100, 150);
    addBox(p, 10, 10, 30, 30, 0xFFFF0000u);
    showPage(p, 20, 40);
    auto px = [&](int x, int y) { return pixels[(size_t)y * 240 + x]; };
    EXPECT_EQ(px(5, 5), 0x3333);             /* background 0x336699 in 5-6-5 */
    EXPECT_EQ(px(20 + 15, 40 + 15), 0xF800); /* the red box */
    EXPECT_EQ(px(20, 100), 0x8410);      /* the grey border on the left edge */
    EXPECT_EQ(px(60, 189), 0x8410);      /* and on the bottom edge */
    EXPECT_GT(updates.load(), 0);
}

TEST_F(DispmanRenderTest, PixelOracleAfterRandomGestures)
{
    makeScreen();
    FakePage *p = makePage(400, 600);
    addBox(p, 30, 40, 90, 70, 0xFFFF0000u);
    addBox(p, 200, 300, 260, 420, 0xFF0000FFu);
    showPage(p);
    std::mt19937 rng(20240611);
    for (int round = 0; round < 12; round++) {
        int kind = (int)(rng() % 4);
        if (kind == 0) {
            // A drag: moves of gesture code 2, then its end (code 3).
            int steps = 1 + (int)(rng() % 6);
            for (int i = 0; i < steps; i++)
                Dispman_requestPanBy(ctx, 2, display, p->doc, 1, 0, frame, (int)(rng() % 61) - 30,
                                     (int)(rng() % 61) - 30);
            Dispman_requestPanBy(ctx, 3, display, p->doc, 1, 0, frame, 0, 0);
        } else if (kind == 1) {
            // Pans of gesture code 4 end by themselves.
            for (int i = 0; i < 3; i++)
                Dispman_requestPanBy(ctx, 4, display, p->doc, 1, 0, frame, (int)(rng() % 41) - 20,
                                     (int)(rng() % 41) - 20);
        } else if (kind == 2) {
            int32_t scale = 0x8000 + (int32_t)(rng() % 0x18000);
            Dispman_requestZoom(ctx, 9, display, p->doc, 1, 0, frame, scale, 120, 160);
            Dispman_requestZoom(ctx, 10, display, p->doc, 1, 0, frame, scale, 120, 160);
        } else {
            Dispman_requestPanTo(ctx, 3, display, p->doc, 1, 0, frame, -(int32_t)(rng() % 200) * 65536,
                                 -(int32_t)(rng() % 300) * 65536);
        }
        if (rng() % 2) {
            ASSERT_TRUE(waitIdle()) << "round " << round;
        }
    }
    ASSERT_TRUE(waitIdle());
    std::vector<uint16_t> shown = snapshot();
    std::vector<uint16_t> fresh = freshRender();
    EXPECT_EQ(countDiff(shown, fresh), 0);
    EXPECT_GT(countNotes(DISPMAN_NOTE_ZOOM), -1);
}

// The bands a pan exposes are drawn quickly (the fast option), and the high-quality pass owes
// them the full drawing: after plain pans, drags and self-ending pans, scrolled again before or
// after the pass, no quickly drawn pixel is left once the manager is idle. The fake page shows
// every fast drawing in magenta.
TEST_F(DispmanRenderTest, QuicklyDrawnBandsAreDrawnAgainInFullWhereverTheyHaveScrolled)
{
    const uint16_t kMagenta = 0xF81F;
    makeScreen();
    FakePage *p = makePage(600, 900);
    addBox(p, 30, 40, 90, 70, 0xFFFF0000u);
    showPage(p);
    ASSERT_TRUE(waitIdle());
    layout.fastColour = kMagenta;
    auto quick = [&] { return (int)std::count(pixels.begin(), pixels.end(), kMagenta); };
    struct Step {
        const char *name;
        int gesture;
        std::vector<std::pair<int, int>> moves;
        bool waitBetween; /* idle after each move, or all queued at once */
    } steps[] = {
        {"a plain pan", 0, {{-25, -40}}, true},
        {"plain pans one after another", 0, {{-17, 0}, {0, -23}, {-9, -31}}, false},
        {"a drag and its end", 2, {{-20, -10}, {-15, -30}, {-5, -5}}, true},
        {"a drag queued at once", 2, {{-12, -7}, {-30, -2}, {-4, -44}}, false},
        {"self-ending pans", 4, {{-11, -13}, {-21, -3}}, false},
        {"back up", 0, {{40, 60}}, true},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.name);
        for (const auto &m : st.moves) {
            ASSERT_EQ(Dispman_requestPanBy(ctx, st.gesture, display, p->doc, 1, 0, frame, m.first, m.second), 0);
            if (st.waitBetween) {
                ASSERT_TRUE(waitIdle());
            }
        }
        if (st.gesture == 2) {
            ASSERT_EQ(Dispman_requestPanBy(ctx, 3, display, p->doc, 1, 0, frame, 0, 0), 0);
        }
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(quick(), 0) << "quickly drawn pixels left after the pass";
        layout.fastColour = 0;
        EXPECT_EQ(countDiff(snapshot(), freshRender()), 0);
        layout.fastColour = kMagenta;
    }
    layout.fastColour = 0;
    EXPECT_GT(layout.fastRenders.load(), 6) << "the bands were not drawn quickly: nothing was tested";
}

// An area owed its drawing where a drag moves no pixels (here the background beside a small
// page, asked for while the drag holds the high-quality pass back) is still drawn once the drag
// ends: moving the owed areas with the pixels keeps where they were.
TEST_F(DispmanRenderTest, AnAreaOwedBesideTheMovedPixelsIsDrawnAfterTheDrag)
{
    makeScreen();
    FakePage *p = makePage(100, 100);
    showPage(p, 40, 40);
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(Dispman_requestPanBy(ctx, 2, display, p->doc, 1, 0, frame, -5, -5), 0);
    ASSERT_TRUE(waitIdle());
    const uint16_t kDamage = 0x1234;
    const Rect owed = {180, 250, 230, 300}; /* the display's background, away from the page */
    for (int y = owed.y0; y < owed.y1; y++)
        for (int x = owed.x0; x < owed.x1; x++)
            pixels[(size_t)y * 240 + x] = kDamage;
    ASSERT_EQ(Dispman_requestRedraw(ctx, DISPMAN_WORD1_BACKGROUND, 0, display, &owed), 0);
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(std::count(pixels.begin(), pixels.end(), kDamage), 50 * 50) << "drawn during the drag";
    ASSERT_EQ(Dispman_requestPanBy(ctx, 2, display, p->doc, 1, 0, frame, -7, -3), 0);
    ASSERT_EQ(Dispman_requestPanBy(ctx, 3, display, p->doc, 1, 0, frame, 0, 0), 0);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kDamage), 0) << "the owed area was never drawn";
    EXPECT_EQ(countDiff(snapshot(), freshRender()), 0);
}

TEST_F(DispmanRenderTest, PanStopsAtContentAreaAndMovesOnlyExposedBands)
{
    makeScreen();
    FakePage *p = makePage(100, 100); /* narrower than the content area */
    showPage(p, 50, 50);
    ASSERT_TRUE(waitIdle());
    Dispman_requestPanBy(ctx, 2, display, p->doc, 1, 0, frame, -500, 0);
    Dispman_requestPanBy(ctx, 3, display, p->doc, 1, 0, frame, 0, 0);
    ASSERT_TRUE(waitIdle());
    Dispman_Frame f;
    Dispman_findFrame(display, &f);
    EXPECT_EQ(f.panX, 0); /* the left edge on the content area's left edge */
    EXPECT_EQ(countDiff(snapshot(), freshRender()), 0);
}

// The content area the application sets (the screen less its margins) is where a small page
// stays when pushed against an edge; an area reaching past the screen is cut to it.
TEST_F(DispmanRenderTest, PansKeepASmallPageInsideTheContentAreaTheApplicationSets)
{
    makeScreen();
    FakePage *p = makePage(100, 100);
    showPage(p, 50, 50);
    ASSERT_TRUE(waitIdle());
    struct Case {
        Rect area;
        int dx, dy;
        int32_t panX, panY; /* pixels */
    } cases[] = {
        {{5, 15, 235, 295}, -500, -500, 5, 15},   {{5, 15, 235, 295}, 500, 500, 135, 195},
        {{-100, -100, 1000, 1000}, -500, -500, 0, 0}, {{-100, -100, 1000, 1000}, 500, 500, 140, 220},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.area.x0) + " " + std::to_string(c.dx));
        Dispman_setContentArea(display, &c.area);
        Dispman_requestPanBy(ctx, 2, display, p->doc, 1, 0, frame, c.dx, c.dy);
        Dispman_requestPanBy(ctx, 3, display, p->doc, 1, 0, frame, 0, 0);
        ASSERT_TRUE(waitIdle());
        Dispman_Frame f;
        Dispman_findFrame(display, &f);
        EXPECT_EQ(f.panX, c.panX * 65536);
        EXPECT_EQ(f.panY, c.panY * 65536);
        EXPECT_EQ(countDiff(snapshot(), freshRender()), 0);
    }
}

TEST_F(DispmanRenderTest, ZoomIsClampedToTheScaleLimits)
{
    makeScreen();
    FakePage *p = makePage(100, 100);
    showPage(p);
    Dispman_requestZoom(ctx, 0, display, p->doc, 1, 0, frame, 0x7FFFFFFF, 0, 0);
    ASSERT_TRUE(waitIdle());
    Dispman_Frame f;
    Dispman_findFrame(display, &f);
    EXPECT_EQ(f.scale, DISPMAN_MAX_SCALE);

    // Limits the application sets replace the built-in ones, at both ends.
    struct Case {
        int32_t minimum, maximum, asked, shown;
    } cases[] = {
        {0x8000, 0x30000, 0x2000, 0x8000}, {0x8000, 0x30000, 0x50000, 0x30000}, {0x8000, 0x30000, 0x18000, 0x18000},
        {DISPMAN_MIN_SCALE, DISPMAN_MAX_SCALE, 1, DISPMAN_MIN_SCALE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked);
        Dispman_setScaleLimits(display, c.minimum, c.maximum);
        Dispman_requestZoom(ctx, 0, display, p->doc, 1, 0, frame, c.asked, 0, 0);
        ASSERT_TRUE(waitIdle());
        Dispman_findFrame(display, &f);
        EXPECT_EQ(f.scale, c.shown);
    }
}

// A zoom that reaches the display while the page has no place on the screen (its view between
// two layouts, with empty bounds) is kept: the page shows at that scale once it has a place
// again. Only a frame whose view is gone drops it.
TEST_F(DispmanRenderTest, AZoomWhileThePageHasNoPlaceIsKeptForItsPlace)
{
    makeScreen();
    FakePage *p = makePage(100, 100);
    addBox(p, 10, 10, 20, 20, 0xFFFF0000u);
    showPage(p);
    ASSERT_TRUE(waitIdle());
    auto scaleShown = [&] {
        Dispman_Frame f;
        Dispman_findFrame(display, &f);
        return f.scale;
    };
    const int zoomNotes = countNotes(DISPMAN_NOTE_ZOOM);
    p->width = p->height = 0; /* laid out anew: no bounds for now */
    Dispman_requestZoom(ctx, 0, display, p->doc, 1, 0, frame, 0x20000, 0, 0);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(scaleShown(), 0x20000) << "the zoom was dropped";
    EXPECT_TRUE(eventually([&] { return countNotes(DISPMAN_NOTE_ZOOM) == zoomNotes + 1; }));
    // The page has its place again: it shows twice as large, the box at (20, 20) to (40, 40).
    p->width = p->height = 100;
    Rect all = {0, 0, 240, 320};
    ASSERT_EQ(Dispman_requestRedraw(ctx, 2, 1, display, &all), 0);
    ASSERT_TRUE(waitIdle());
    auto px = [&](int x, int y) { return pixels[(size_t)y * 240 + x]; };
    EXPECT_EQ(px(25, 25), 0xF800);
    EXPECT_EQ(px(38, 38), 0xF800);
    EXPECT_NE(px(15, 15), 0xF800);
    EXPECT_EQ(countDiff(snapshot(), freshRender()), 0);
    // A frame whose view is gone: the zoom goes.
    std::vector<FakePage *> kept = layout.pages;
    layout.pages.clear();
    Dispman_requestZoom(ctx, 0, display, p->doc, 1, 0, frame, 0x30000, 0, 0);
    ASSERT_TRUE(waitIdle());
    layout.pages = kept;
    EXPECT_EQ(scaleShown(), 0x20000);
}

// A zoom far into the gap beside a narrow page, taken while the page has no place, would leave
// the page off the display; once it has its place the page is brought back to the border width.
TEST_F(DispmanRenderTest, AZoomTakenWithoutAPlaceKeepsThePageOnTheDisplayOnceItHasOne)
{
    makeScreen();
    FakePage *p = makePage(100, 100);
    addBox(p, 0, 0, 100, 100, 0xFFFF0000u);
    showPage(p);
    ASSERT_TRUE(waitIdle());
    p->width = p->height = 0;
    Dispman_requestZoom(ctx, 0, display, p->doc, 1, 0, frame, 0x40000, 230, 310);
    ASSERT_TRUE(waitIdle());
    p->width = p->height = 100;
    Rect all = {0, 0, 240, 320};
    ASSERT_EQ(Dispman_requestRedraw(ctx, 2, 1, display, &all), 0);
    ASSERT_TRUE(waitIdle());
    int red = 0;
    for (size_t i = 0; i < (size_t)240 * 320; i++)
        red += pixels[i] == 0xF800;
    EXPECT_GT(red, 0) << "the page stayed off the display";
    EXPECT_EQ(countDiff(snapshot(), freshRender()), 0);
}

TEST_F(DispmanRenderTest, PanToCurrentPositionDrawsNothing)
{
    makeScreen();
    FakePage *p = makePage(300, 400);
    showPage(p);
    // The first picture settles first: on a loaded machine a late update of the new page can
    // render after the queue was first seen idle, so the count is taken once it stays idle and
    // unchanged for a while.
    int seen = -1;
    auto since = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] {
        const int now = layout.renders.load();
        if (!idle() || now != seen) {
            seen = now;
            since = std::chrono::steady_clock::now();
            return false;
        }
        return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(500);
    }, 60000));
    int before = layout.renders.load(), notesBefore = (int)notes.size();
    Dispman_requestPanTo(ctx, 2, display, p->doc, 1, 0, frame, 0, 0);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(layout.renders.load(), before);
    EXPECT_EQ((int)notes.size(), notesBefore);
}

TEST_F(DispmanRenderTest, RequestDuringHighQualityPassInterruptsIt)
{
    makeScreen();
    FakePage *p = makePage(400, 600);
    showPage(p);
    ASSERT_TRUE(waitIdle());
    layout.rowDelayUs = 300;
    Dispman_requestRedraw(ctx, DISPMAN_WORD1_BACKGROUND, 1, display, nullptr);
    ASSERT_TRUE(eventually([&] { return Dispman_getState(ctx) == DISPMAN_STATE_HQ; }));
    Rect small = {0, 0, 4, 4};
    Dispman_requestRedraw(ctx, 2, 0, display, &small);
    EXPECT_TRUE(eventually([&] { return layout.stopSeen.load(); }));
    layout.rowDelayUs = 0;
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(countDiff(snapshot(), freshRender()), 0);
}

TEST_F(DispmanRenderTest, NoInterruptFlagLetsThePassComplete)
{
    makeScreen();
    FakePage *p = makePage(400, 600);
    showPage(p);
    ASSERT_TRUE(waitIdle());
    Dispman_setInterruptible(ctx, 0);
    layout.rowDelayUs = 200;
    Dispman_requestRedraw(ctx, DISPMAN_WORD1_BACKGROUND, 1, display, nullptr);
    ASSERT_TRUE(eventually([&] { return Dispman_getState(ctx) == DISPMAN_STATE_HQ; }));
    Rect small = {0, 0, 4, 4};
    Dispman_requestRedraw(ctx, 2, 0, display, &small);
    layout.rowDelayUs = 0;
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(layout.stopSeen.load());
}

// A view change whose descriptor asks for a report announces its high-quality drawing: started
// (9) and done (10), or started and interrupted (11), then started again and done when the pass
// is taken up again. Unreported areas announce nothing.
TEST_F(DispmanRenderTest, ReportedHighQualityAreasAnnounceStartEndAndInterruption)
{
    makeScreen();
    FakePage *p = makePage(400, 600);
    showPage(p);
    ASSERT_TRUE(waitIdle());
    auto change = [&](const Dispman_ChangeDescriptor *extra, int whole) {
        Dispman_ViewChange c = {};
        c.word1 = DISPMAN_WORD1_BACKGROUND;
        c.mode = whole;
        c.what = {p->doc, 1, 0, Rect{0, 0, 50 << 16, 50 << 16}};
        c.word3 = 1;
        c.extra = extra;
        EXPECT_EQ(Edr_Doc_viewChanged(p->doc, &c), 0);
        EXPECT_EQ(c.result, 0);
    };
    auto counts = [&] {
        return std::to_string(countNotes(DISPMAN_NOTE_HQ_STARTED)) + " " +
               std::to_string(countNotes(DISPMAN_NOTE_HQ_DONE)) + " " +
               std::to_string(countNotes(DISPMAN_NOTE_HQ_INTERRUPTED));
    };
    const Dispman_ChangeDescriptor plain = {{0, 0, 0, 0}}, reported = {{1, 0, 0, 0}};

    change(&plain, 0);
    change(nullptr, 0);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(counts(), "0 0 0");

    change(&reported, 0);
    EXPECT_TRUE(eventually([&] { return idle() && counts() == "1 1 0"; })) << counts();

    layout.rowDelayUs = 300;
    change(&reported, 1);
    ASSERT_TRUE(eventually([&] { return countNotes(DISPMAN_NOTE_HQ_STARTED) == 2; })) << counts();
    Rect small = {0, 0, 4, 4};
    Dispman_requestRedraw(ctx, 2, 0, display, &small);
    EXPECT_TRUE(eventually([&] { return countNotes(DISPMAN_NOTE_HQ_INTERRUPTED) == 1; })) << counts();
    layout.rowDelayUs = 0;
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(eventually([&] { return counts() == "3 2 1"; })) << counts();
    EXPECT_EQ(countDiff(snapshot(), freshRender()), 0);
}

// Putting another document into the frame shows it and announces it (notification 12) once;
// asking again for the document the frame already shows changes and announces nothing.
TEST_F(DispmanRenderTest, AnotherDocumentInTheFrameIsShownAndAnnouncedOnce)
{
    makeScreen();
    FakePage *p = makePage(200, 300);
    addBox(p, 10, 10, 60, 60, 0xFFFF0000u);
    FakePage *q = makePage(200, 300);
    addBox(q, 10, 10, 60, 60, 0xFF00FF00u);
    showPage(p);
    ASSERT_TRUE(waitIdle());
    auto count = [&](uint16_t pixel) {
        std::vector<uint16_t> now = snapshot();
        return (int)std::count(now.begin(), now.end(), pixel);
    };
    const uint16_t red = 0xF800, green = 0x07E0;
    ASSERT_GT(count(red), 0);
    ASSERT_EQ(count(green), 0);

    struct Step {
        FakePage *page;
        int notes;
    } steps[] = {{q, 1}, {q, 1}, {p, 2}, {q, 3}};
    for (const Step &st : steps) {
        SCOPED_TRACE(st.notes);
        ASSERT_EQ(Dispman_requestSetFrameDocument(ctx, 2, display, page->doc, 1, 0, frame, st.page->doc, 1, 0), 0);
        ASSERT_TRUE(waitIdle());
        EXPECT_TRUE(eventually([&] { return countNotes(DISPMAN_NOTE_FRAME_DOC) == st.notes; }))
            << countNotes(DISPMAN_NOTE_FRAME_DOC);
        EXPECT_EQ(count(st.page == q ? green : red), 50 * 50);
        EXPECT_EQ(count(st.page == q ? red : green), 0);
        EXPECT_EQ(countDiff(snapshot(), freshRender()), 0);
    }
    ASSERT_EQ(Dispman_requestSetFrameDocument(ctx, 2, display, page->doc, 1, 0, frame, p->doc, 1, 0), 0);
    ASSERT_TRUE(waitIdle());
}

class DispmanMaxInterruptTest : public DispmanTest {
protected:
    void configure(Engine_Context *c) override
    {
        Config_setIntA(c, c->pal.config, nullptr, "Dispman_MaxHqInterrupts", 2, 0);
    }
};

TEST_F(DispmanMaxInterruptTest, AfterTooManyInterruptionsThePassRunsToTheEnd)
{
    makeScreen();
    FakePage *p = makePage(400, 600);
    showPage(p);
    ASSERT_TRUE(waitIdle());
    layout.rowDelayUs = 200;
    Dispman_requestRedraw(ctx, DISPMAN_WORD1_BACKGROUND, 1, display, nullptr);
    Rect small = {0, 0, 4, 4};
    int stops = 0;
    // Interrupt until the display has more interruptions than allowed; the next pass is not
    // interrupted any more.
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(eventually([&] { return Dispman_getState(ctx) == DISPMAN_STATE_HQ; }));
        layout.stopSeen = false;
        small.x1 = 4 + i; /* distinct areas: no merging */
        Dispman_requestRedraw(ctx, 2, 0, display, &small);
        if (eventually([&] { return layout.stopSeen.load(); }, 5000))
            stops++;
    }
    EXPECT_EQ(stops, 3);
    ASSERT_TRUE(eventually([&] { return Dispman_getState(ctx) == DISPMAN_STATE_HQ; }));
    layout.stopSeen = false;
    Dispman_requestRedraw(ctx, 2, 0, display, &small);
    layout.rowDelayUs = 0;
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(layout.stopSeen.load());
    EXPECT_EQ(dm->interruptAllowed, 1); /* allowed again after the completed pass */
}

TEST_F(DispmanRenderTest, SoakOfSeveralProducers)
{
    makeScreen();
    FakePage *p = makePage(400, 600);
    showPage(p);
    ASSERT_TRUE(waitIdle());
    const int32_t baseHolds = holds(p->doc);
    // A fixed number of requests from each producer, however fast the machine serves them.
    const int kRequests = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(t);
            for (int i = 0; i < kRequests; i++) {
                switch (rng() % 5) {
                case 0:
                    Dispman_requestPanBy(ctx, 4, display, p->doc, 1, 0, frame, (int)(rng() % 21) - 10,
                                         (int)(rng() % 21) - 10);
                    break;
                case 1: {
                    Rect r = {(int)(rng() % 200), (int)(rng() % 300), 240, 320};
                    Dispman_requestRedraw(ctx, (rng() % 2) ? 2 : 3, 0, display, &r);
                    break;
                }
                case 2:
                    Dispman_requestZoom(ctx, 0, display, p->doc, 1, 0, frame, 0x8000 + (int)(rng() % 0x10000), 100,
                                        100);
                    break;
                case 3:
                    Dispman_requestPanTo(ctx, 3, display, p->doc, 1, 0, frame, -(int)(rng() % 100) * 65536, 0);
                    break;
                default: {
                    Dispman_ViewChange c = {};
                    c.word1 = 3;
                    c.what = {p->doc, 1, 0, Rect{0, 0, 50 << 16, 50 << 16}};
                    c.word3 = 1;
                    Edr_Doc_viewChanged(p->doc, &c);
                    break;
                }
                }
                std::this_thread::yield();
            }
        });
    }
    for (auto &th : threads)
        th.join();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(holds(p->doc), baseHolds);
    EXPECT_EQ(countDiff(snapshot(), freshRender()), 0);
}

TEST_F(DispmanRenderTest, HitTestingFindsBoxesAtKnownPlaces)
{
    makeScreen();
    FakePage *p = makePage(200, 300);
    Edr_Node *red = addBox(p, 10, 10, 50, 30, 0xFFFF0000u);
    Edr_Node *blue = addBox(p, 60, 100, 120, 140, 0xFF0000FFu);
    showPage(p, 20, 10);
    struct Case {
        int x, y;
        uint32_t flags;
        Edr_Node *node;
    } cases[] = {
        {35, 25, 0, red},       /* (15, 15) in the page */
        {100, 130, 0, blue},    /* (80, 120) */
        {25, 15, 0, nullptr},   /* page, no box */
        {230, 315, 0, nullptr}, /* outside every frame */
        {0, 0, 0x10, nullptr},  /* centre (120, 160) of the visible rectangle: (100, 150) no box */
    };
    for (auto &c : cases) {
        Edr_Node *node = nullptr;
        Edr_Doc *doc = nullptr;
        Point dp = {0, 0};
        Dispman_hitTest(&node, &doc, &dp, nullptr, nullptr, nullptr, nullptr, display, c.x, c.y, c.flags);
        EXPECT_EQ(node, c.node) << c.x << "," << c.y;
        if (node) {
            EXPECT_EQ(doc, p->doc);
            EXPECT_EQ(dp.x, (c.x - 20) * 65536);
            EXPECT_EQ(dp.y, (c.y - 10) * 65536);
            Edr_Obj_release(doc, node);
        }
    }
    // Zoomed in twice about the origin, the same page point is at twice the distance.
    Dispman_requestZoom(ctx, 0, display, p->doc, 1, 0, frame, 0x20000, 0, 0);
    ASSERT_TRUE(waitIdle());
    Point s;
    ASSERT_EQ(Dispman_nodePointToScreen(&s, display, blue, 0, Point{80 << 16, 120 << 16}), 0);
    Edr_Node *node = nullptr;
    Dispman_hitTest(&node, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, display, s.x, s.y, 0);
    EXPECT_EQ(node, blue);
    if (node)
        Edr_Obj_release(p->doc, node);
    // Several points at once land where each does alone.
    const Point in[3] = {{80 << 16, 120 << 16}, {0, 0}, {-(5 << 16), 7 << 15}};
    Point many[3] = {};
    ASSERT_EQ(Dispman_nodePointsToScreen(display, blue, 0, 3, in, many), 0);
    for (int i = 0; i < 3; i++) {
        Point one;
        ASSERT_EQ(Dispman_nodePointToScreen(&one, display, blue, 0, in[i]), 0);
        EXPECT_EQ(many[i].x, one.x) << i;
        EXPECT_EQ(many[i].y, one.y) << i;
    }
    EXPECT_EQ(many[0].x, s.x);
    // A rectangle comes back as its four corners, clockwise from the top left.
    const Rect box{0, 0, 80 << 16, 120 << 16};
    Point corners[4] = {};
    ASSERT_EQ(Dispman_nodeRectToScreen(display, blue, 0, &box, corners), 0);
    const Point at[4] = {{box.x0, box.y0}, {box.x1, box.y0}, {box.x1, box.y1}, {box.x0, box.y1}};
    for (int i = 0; i < 4; i++) {
        Point one;
        ASSERT_EQ(Dispman_nodePointToScreen(&one, display, blue, 0, at[i]), 0);
        EXPECT_EQ(corners[i].x, one.x) << i;
        EXPECT_EQ(corners[i].y, one.y) << i;
    }
    EXPECT_EQ(corners[2].x, s.x);
    EXPECT_EQ(corners[2].y, s.y);
    EXPECT_LT(corners[0].x, corners[1].x);
    EXPECT_LT(corners[1].y, corners[2].y);
    EXPECT_EQ(Dispman_nodePointsToScreen(display, blue, 0, 2, nullptr, many), EDR_NULL_ARGUMENT);
    EXPECT_EQ(Dispman_getNodeTransform(display, 0, (Edr_Node *)nullptr, nullptr, nullptr), EDR_NULL_ARGUMENT);
}

// A drawing that leaves items short of their final form (a picture still decoding) tells the
// application once per request, with no document, so that it can ask for the page again; the
// background (high-quality) pass and drawings with nothing pending tell nothing.
TEST_F(DispmanRenderTest, ARequestWhoseDrawingLeftItemsPendingIsToldOnce)
{
    makeScreen();
    FakePage *p = makePage(100, 100);
    addBox(p, 10, 10, 20, 20, 0xFFFF0000u);
    showPage(p);
    ASSERT_TRUE(waitIdle());
    const Rect all = {0, 0, 240, 320};
    // Notes come through the event thread in the order posted: a marker posted after a request
    // was served arrives after every note of that request.
    int markers = countNotes(19);
    auto settled = [&] {
        EXPECT_TRUE(waitIdle());
        Edr_postDocNote(ctx, 19, nullptr, 0);
        ++markers;
        return eventually([&] { return countNotes(19) == markers; });
    };
    ASSERT_TRUE(settled());
    const int before = countNotes(DISPMAN_NOTE_ITEMS_PENDING);
    struct Step {
        const char *what;
        bool pending;
        intptr_t word1;
        int told; /* notes expected from this step */
    } steps[] = {
        {"nothing pending, drawn at once", false, 2, 0},
        {"pending, background work only: drawn by the high-quality pass", true, 3, 0},
        {"pending, drawn at once", true, 2, 1},
        {"pending, drawn at once and queued for high quality", true, 4, 1},
        {"pending, drawn at once again", true, 2, 1},
        {"nothing pending again", false, 2, 0},
    };
    int told = before;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        layout.itemsPending = s.pending;
        const int renders = layout.renders.load();
        ASSERT_EQ(Dispman_requestRedraw(ctx, s.word1, 1, display, &all), 0);
        ASSERT_TRUE(settled());
        EXPECT_GT(layout.renders.load(), renders) << "the area was not drawn";
        told += s.told;
        EXPECT_EQ(countNotes(DISPMAN_NOTE_ITEMS_PENDING), told);
    }
    layout.itemsPending = false;
}

TEST_F(DispmanRenderTest, AFrameTakenOutOfTheDisplayIsForgottenAndItsPlaceGoesToTheBackground)
{
    makeScreen();
    FakePage *p = makePage(200, 300);
    Edr_Node *red = addBox(p, 10, 10, 60, 60, 0xFFFF0000u);
    showPage(p, 20, 40);
    ASSERT_TRUE(waitIdle());
    auto frameData = [&](Dispman_Frame *f, Rect *r) {
        Pal_Mutex_lock(&display->viewLock);
        *f = display->frame;
        *r = display->frameRect;
        Pal_Mutex_unlock(&display->viewLock);
    };
    Dispman_Frame f;
    Rect shown;
    frameData(&f, &shown);
    ASSERT_EQ(f.node, frame);
    ASSERT_EQ(f.doc, p->doc);
    ASSERT_FALSE(Rect_isEmpty(&shown));
    const std::vector<uint16_t> withPage = snapshot();

    // Forgotten, the frame is found again by the next request, at the same place.
    Pal_Mutex_lock(&display->viewLock);
    Dispman_forgetFrame(display);
    EXPECT_EQ(display->frame.node, nullptr);
    EXPECT_EQ(display->frame.doc, nullptr);
    EXPECT_TRUE(Rect_isEmpty(&display->frameRect));
    Pal_Mutex_unlock(&display->viewLock);
    Dispman_forgetFrame(nullptr);
    ASSERT_EQ(Dispman_requestRedraw(ctx, 2, 1, display, nullptr), 0);
    ASSERT_TRUE(waitIdle());
    Rect again;
    frameData(&f, &again);
    EXPECT_EQ(f.node, frame);
    EXPECT_TRUE(Rect_equals(&again, &shown));
    EXPECT_EQ(countDiff(snapshot(), withPage), 0);

    // The frame taken out of the display's document: the next request forgets it, and its place
    // is drawn in the display's background (a rectangle kept would leave the old page there).
    Edr_Doc *ddoc = nullptr;
    Dispman_getDisplayedNode(display, &ddoc, nullptr);
    Edr_Node *parent = Edr_Obj_getParent(ddoc, frame);
    ASSERT_NE(parent, nullptr);
    Edr_Node *held = Edr_Obj_getLastChild(ddoc, parent); /* a reference of the test's own */
    Edr_Obj_release(ddoc, parent);
    ASSERT_EQ(held, frame);
    ASSERT_EQ(Edr_Obj_remove(ddoc, held), 0);
    frame = nullptr;
    ASSERT_EQ(Dispman_requestRedraw(ctx, 2, 1, display, nullptr), 0);
    ASSERT_TRUE(waitIdle());
    Rect gone;
    frameData(&f, &gone);
    EXPECT_EQ(f.node, nullptr);
    EXPECT_EQ(f.doc, nullptr);
    EXPECT_TRUE(Rect_isEmpty(&gone));
    const std::vector<uint16_t> now = snapshot();
    EXPECT_EQ(std::count(now.begin(), now.end(), uint16_t(0x3333)), (long)now.size()) << "the page is still shown";
    Edr_Node *node = nullptr;
    Edr_Doc *doc = nullptr;
    Point at{};
    Dispman_hitTest(&node, &doc, &at, nullptr, nullptr, nullptr, nullptr, display, 20 + 30, 40 + 30, 0);
    EXPECT_EQ(node, nullptr);
    if (node)
        Edr_Obj_release(doc, node);
    (void)red;
}
