// The document view's pointer gestures: flick velocity from timed samples, drags that pan, taps,
// the kinetic glide, the vertical zoom drag, and the queue that carries pointer events from the
// GUI thread to the application thread.
#include "app_internal.h"
#include "ui/ui_gesture.h"

#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <vector>

namespace {

struct Move {
    int32_t dx, dy;
    int mode;
};

// A view double that records what the gestures ask of it.
struct Recorder {
    std::vector<Move> pans;
    std::vector<Move> zooms; /* dx: the zoom, dy: y of the point */
    int32_t zoom = 0x10000;
    int kinetic = 1;
    int32_t sumX() const
    {
        int32_t s = 0;
        for (const Move &m : pans)
            s += m.dx;
        return s;
    }
    int32_t sumY() const
    {
        int32_t s = 0;
        for (const Move &m : pans)
            s += m.dy;
        return s;
    }
    int count(int mode) const
    {
        int n = 0;
        for (const Move &m : pans)
            n += m.mode == mode;
        return n;
    }
};

UiGestureTarget targetOf(Recorder *r)
{
    UiGestureTarget t;
    t.arg = r;
    t.pan = [](void *a, int32_t dx, int32_t dy, int mode) { ((Recorder *)a)->pans.push_back({dx, dy, mode}); };
    t.zoom = [](void *a, int32_t z, int32_t, int32_t y, int mode) {
        ((Recorder *)a)->zooms.push_back({z, y, mode});
        ((Recorder *)a)->zoom = z;
    };
    t.currentZoom = [](void *a) { return ((Recorder *)a)->zoom; };
    t.kinetic = [](void *a) { return ((Recorder *)a)->kinetic; };
    return t;
}

struct Gesture : ::testing::Test {
    Recorder rec;
    UiGesture *g = nullptr;
    void SetUp() override
    {
        UiGestureTarget t = targetOf(&rec);
        ASSERT_EQ(UiGesture_create(&g, &t), 0);
    }
    void TearDown() override { UiGesture_destroy(g); }
};

} // namespace

TEST(SampleRing, FlickVelocityFromTheLastHundredMilliseconds)
{
    struct Case {
        const char *name;
        std::vector<std::array<int32_t, 3>> samples; /* x, y, ms since the previous */
        uint32_t restMs;
        double speed, dx, dy;
    };
    const Case cases[] = {
        {"steady rightwards", {{0, 0, 0}, {10, 0, 10}, {20, 0, 10}, {30, 0, 10}}, 0, 1.0, 1, 0},
        {"steady upwards", {{0, 100, 0}, {0, 80, 10}, {0, 60, 10}}, 0, 2.0, 0, -1},
        {"only the last 100 ms count", {{0, 0, 0}, {1000, 0, 10}, {1050, 0, 50}, {1100, 0, 50}}, 0, 1.0, 1, 0},
        // A part of an older pair: 10 of its 20 ms fit the budget, so half its movement counts.
        {"a pair cut by the budget", {{0, 0, 0}, {40, 0, 20}, {130, 0, 90}}, 0, (90 + 20) / 100.0, 1, 0},
        // A pointer that rested 200 ms before the release fills the budget with no movement.
        {"a rest before the release", {{0, 0, 0}, {50, 0, 10}, {100, 0, 10}}, 200, 0, 0, 0},
        {"one sample", {{5, 5, 0}}, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        UiSampleRing *r = nullptr;
        ASSERT_EQ(UiSampleRing_create(&r), 0);
        for (const auto &s : c.samples)
            UiSampleRing_add(r, s[0], s[1], (uint32_t)s[2]);
        if (c.restMs)
            UiSampleRing_add(r, c.samples.back()[0], c.samples.back()[1], c.restMs);
        double dx, dy, speed;
        EXPECT_EQ(UiSampleRing_flick(r, &dx, &dy, &speed), 0);
        EXPECT_NEAR(speed, c.speed, 1e-9) << c.name;
        EXPECT_NEAR(dx, c.dx, 1e-9) << c.name;
        EXPECT_NEAR(dy, c.dy, 1e-9) << c.name;
        UiSampleRing_destroy(r);
    }
    double dx, dy, speed;
    EXPECT_EQ(UiSampleRing_flick(nullptr, &dx, &dy, &speed), 5376);
}

TEST(SampleRing, KeepsTheNewestSixteen)
{
    UiSampleRing *r = nullptr;
    ASSERT_EQ(UiSampleRing_create(&r), 0);
    for (int i = 0; i < 40; i++)
        UiSampleRing_add(r, i, 0, 5);
    EXPECT_EQ(r->count, UI_RING_SIZE);
    double dx, dy, speed;
    UiSampleRing_flick(r, &dx, &dy, &speed);
    EXPECT_NEAR(speed, 0.2, 1e-9);
    UiSampleRing_destroy(r);
}

TEST_F(Gesture, ATapNeverPans)
{
    UiGesture_startDrag(g, 100, 100);
    EXPECT_EQ(UiGesture_dragStep(g, 103, 96, 1, 20), UI_STEP_PRESSED);
    EXPECT_EQ(UiGesture_dragStep(g, 106, 94, 0, 20), UI_STEP_TAP);
    EXPECT_TRUE(rec.pans.empty());
}

TEST_F(Gesture, ADragPansByTheFingerMovementOnce)
{
    UiGesture_startDrag(g, 100, 100);
    // The first 6 pixels are not yet a drag; at 7 the whole movement is applied.
    UiGesture_dragStep(g, 100, 106, 1, 20);
    EXPECT_TRUE(rec.pans.empty());
    UiGesture_dragStep(g, 100, 110, 1, 20);
    UiGesture_dragStep(g, 80, 150, 1, 20);
    ASSERT_EQ(rec.pans.size(), 2u);
    EXPECT_EQ(rec.sumX(), -20);
    EXPECT_EQ(rec.sumY(), 50);
    EXPECT_EQ(rec.count(UI_PAN_MOVING), 2);
}

TEST_F(Gesture, ARestingFingerSettlesOnce)
{
    UiGesture_startDrag(g, 0, 0);
    UiGesture_dragStep(g, 0, 30, 1, 20);
    for (int i = 0; i < 20; i++)
        UiGesture_dragStep(g, 0, 30, 1, 40); /* 800 ms at rest */
    EXPECT_EQ(rec.count(UI_PAN_SETTLE), 1);
    EXPECT_EQ(rec.sumY(), 30);
}

// A new target takes over at once: the drag under way ends without a settle or a glide for the
// old view, and the next drag moves only the new one.
TEST_F(Gesture, ANewTargetEndsTheGestureAndTakesTheNextOne)
{
    UiGesture_startDrag(g, 100, 300);
    int32_t y = 300;
    for (int i = 0; i < 4; i++)
        UiGesture_dragStep(g, 100, y -= 20, 1, 10);
    const size_t before = rec.pans.size();
    ASSERT_GT(before, 0u);
    Recorder other;
    const UiGestureTarget t = targetOf(&other);
    UiGesture_setTarget(g, &t);
    EXPECT_EQ(g->state, UI_GESTURE_IDLE);
    EXPECT_EQ(g->ring, nullptr);
    // The finger lifting after the switch starts no glide, and resting settles nothing.
    UiGesture_dragStep(g, 100, y, 0, 0);
    for (int i = 0; i < 20; i++)
        UiGesture_glideStep(g, 40);
    EXPECT_EQ(rec.pans.size(), before);
    EXPECT_TRUE(other.pans.empty());

    UiGesture_startDrag(g, 0, 0);
    UiGesture_dragStep(g, 0, 30, 1, 20);
    EXPECT_EQ(other.sumY(), 30);
    EXPECT_EQ(rec.pans.size(), before);
    UiGesture_stop(g);
}

TEST_F(Gesture, AFlickGlidesOnAndSlowsToAStop)
{
    UiGesture_startDrag(g, 100, 300);
    int32_t y = 300;
    for (int i = 0; i < 6; i++)
        UiGesture_dragStep(g, 100, y -= 20, 1, 10); /* 2 pixels per millisecond upwards */
    const int32_t dragged = rec.sumY();
    EXPECT_EQ(UiGesture_dragStep(g, 100, y, 0, 0), UI_STEP_MOVED);
    ASSERT_EQ(g->state, UI_GESTURE_GLIDE);
    int ticks = 0;
    while (UiGesture_glideStep(g, 40) && ticks < 100)
        ticks++;
    // 800 ms of even slowing from 2 px/ms covers 800 pixels, in 20 ticks of 40 ms.
    EXPECT_NEAR(ticks, 20, 1);
    EXPECT_EQ(g->state, UI_GESTURE_IDLE);
    EXPECT_NEAR(rec.sumY() - dragged, -800, 8);
    EXPECT_EQ(rec.sumX(), 0);
}

TEST_F(Gesture, NoGlideWhenKineticScrollingIsOffOrTheFlickIsSlow)
{
    for (int kinetic : {0, 1}) {
        rec.kinetic = kinetic;
        rec.pans.clear();
        UiGesture_startDrag(g, 0, 0);
        // kinetic off: a quick drag; on: a slow one (0.05 px/ms).
        const uint32_t step = kinetic ? 400 : 10;
        UiGesture_dragStep(g, 0, 20, 1, step);
        UiGesture_dragStep(g, 0, 40, 1, step);
        UiGesture_dragStep(g, 0, 40, 0, 0);
        const size_t after = rec.pans.size();
        EXPECT_EQ(UiGesture_glideStep(g, 40), 0) << "kinetic " << kinetic;
        EXPECT_EQ(rec.pans.size(), after) << "kinetic " << kinetic;
    }
}

TEST_F(Gesture, GlideByCoversItsDistanceIn250Milliseconds)
{
    UiGesture_glideBy(g, 300, -400, 0x20000);
    int ticks = 0;
    while (UiGesture_glideStep(g, 25) && ticks < 100)
        ticks++;
    EXPECT_LE(ticks, 10);
    EXPECT_NEAR(rec.sumX(), 300, 4);
    EXPECT_NEAR(rec.sumY(), -400, 4);
    UiGesture_finishGlide(g, 120, 160);
    ASSERT_EQ(rec.zooms.size(), 1u);
    EXPECT_EQ(rec.zooms[0].dx, 0x20000);
}

TEST_F(Gesture, AVerticalZoomDragDoublesOrHalvesOver80Pixels)
{
    struct Case {
        int32_t dy;
        int32_t zoom;
    } cases[] = {{-80, 0x20000}, {80, 0x8000}, {-40, 0x18000}, {-2000, UI_ZOOM_MAX}};
    for (const Case &c : cases) {
        rec.zoom = 0x10000;
        rec.zooms.clear();
        UiGesture_startZoomDrag(g, 100, 200, 0x10000, 1, 1);
        UiGesture_zoomStep(g, 100, 200 + c.dy / 2, 1, 20);
        EXPECT_EQ(UiGesture_zoomStep(g, 100, 200 + c.dy, 0, 20), UI_STEP_MOVED);
        ASSERT_FALSE(rec.zooms.empty());
        EXPECT_EQ(rec.zooms.back().dx, c.zoom) << c.dy;
        EXPECT_EQ(rec.zooms.back().mode, UI_ZOOM_FINAL);
        EXPECT_EQ(rec.zooms.back().dy, 220) << "the zoom centres 20 pixels below the press";
    }
    // A mostly sideways drag abandons the gesture.
    rec.zooms.clear();
    UiGesture_startZoomDrag(g, 100, 200, 0x10000, 1, 1);
    EXPECT_EQ(UiGesture_zoomStep(g, 121, 203, 1, 20), UI_STEP_ABANDONED);
    EXPECT_TRUE(rec.zooms.empty());
}

TEST(PointerQueue, KeepsPressesAndReleasesAndFoldsMoves)
{
    App_PointerQueue q{};
    auto push = [&](int phase, int x) {
        App_PointerEvent e{phase, x, 0, 0};
        App_PointerQueue_push(&q, &e);
    };
    push(APP_POINTER_PRESS, 1);
    push(APP_POINTER_MOVE, 2);
    push(APP_POINTER_MOVE, 3);
    push(APP_POINTER_RELEASE, 4);
    std::vector<std::pair<int, int>> got;
    App_PointerEvent e;
    while (App_PointerQueue_pop(&q, &e))
        got.push_back({e.phase, e.x});
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{1, 1}, {2, 3}, {3, 4}}));

    // A full queue gives up its oldest move, never a press or a release.
    for (int i = 0; i < APP_POINTER_RING; i++)
        push(i % 2 ? APP_POINTER_MOVE : APP_POINTER_PRESS, i);
    push(APP_POINTER_RELEASE, 99);
    int presses = 0, moves = 0, releases = 0;
    while (App_PointerQueue_pop(&q, &e)) {
        presses += e.phase == APP_POINTER_PRESS;
        moves += e.phase == APP_POINTER_MOVE;
        releases += e.phase == APP_POINTER_RELEASE;
    }
    EXPECT_EQ(presses, APP_POINTER_RING / 2);
    EXPECT_EQ(moves, APP_POINTER_RING / 2 - 1);
    EXPECT_EQ(releases, 1);
}

TEST(Navigation, FragmentOfTheSameDocument)
{
    EXPECT_TRUE(App_isFragmentOf(u"file:///a/b.html", u"file:///a/b.html#top"));
    EXPECT_TRUE(App_isFragmentOf(u"file:///a/b.html#x", u"file:///a/b.html#y"));
    EXPECT_FALSE(App_isFragmentOf(u"file:///a/b.html", u"file:///a/b.html"));
    EXPECT_FALSE(App_isFragmentOf(u"file:///a/b.html", u"file:///a/c.html#top"));
    EXPECT_FALSE(App_isFragmentOf(u"file:///a/b.html", u"file:///a/b.htm#top"));
    EXPECT_FALSE(App_isFragmentOf(nullptr, u"x#y"));
}

#include "event.h"
#include "pal_mem.h"
#include "ustring.h"

#include <string>

namespace {
std::u16string g_asked;
intptr_t g_reply;
int g_kind;
void askingHost(int code, void *data)
{
    if (code != APP_HOST_MESSAGE)
        return;
    PromptRequest *m = (PromptRequest *)data;
    g_kind = (int)m->kind;
    g_asked = m->text ? std::u16string(m->text) : std::u16string();
    m->answer = g_reply;
}
char16_t *numberText(int id)
{
    char key[8];
    snprintf(key, sizeof key, "%05d", id);
    return Ustring_fromAscii(key);
}
} // namespace

// The engine's referrer and insecure-address questions reach the user as yes/no prompts naming
// the addresses; yes answers 1, no 0, and other requests are not the application's.
TEST(Questions, AskedAsYesNoPromptsWithTheAddresses)
{
    App_HostServices host{};
    host.getText = numberText;
    App_setHostServices(&host);
    AppContext *ctx = (AppContext *)Pal_Mem_calloc(1, sizeof(AppContext));
    ASSERT_NE(ctx, nullptr);
    ctx->hostCallback = askingHost;
    struct Case {
        int kind;
        const char *first, *second;
        intptr_t reply;
        int answer;
        std::u16string text;
    } cases[] = {
        {1, "https://a.example/", "https://b.example/", 1, 1, u"00200\nhttps://a.example/\nhttps://b.example/"},
        {1, "https://a.example/", "https://b.example/", 0, 0, u"00200\nhttps://a.example/\nhttps://b.example/"},
        {3, "https://secure.example/", nullptr, 1, 1, u"00201\nhttps://secure.example/"},
        {3, "https://secure.example/", nullptr, 0, 0, u"00201\nhttps://secure.example/"},
    };
    for (const Case &c : cases) {
        int answer = c.kind == 3 ? 1 : 0; /* the presets the engine uses */
        Event_Request r{};
        r.kind = c.kind;
        r.result = &answer;
        r.word[0] = (intptr_t)c.first;
        r.word[1] = (intptr_t)c.second;
        g_reply = c.reply;
        g_asked.clear();
        EXPECT_EQ(App_answerQuestion(ctx, &r), 1);
        EXPECT_EQ(answer, c.answer) << c.kind << " reply " << c.reply;
        EXPECT_EQ(g_kind, 1);
        EXPECT_TRUE(g_asked == c.text) << c.kind;
    }
    int untouched = 7;
    Event_Request other{};
    other.kind = 0;
    other.result = &untouched;
    EXPECT_EQ(App_answerQuestion(ctx, &other), 0);
    EXPECT_EQ(untouched, 7);
    Pal_Mem_free(ctx);
    App_setHostServices(nullptr);
}
