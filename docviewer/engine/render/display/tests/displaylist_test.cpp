// The list passes (culling, hidden items, failures, stop requests, the cost limit), the render
// state's colour effects, gradient ramps and border shading.
#include "display_fixture.h"
#include "displaymodule.h"
#include "gradient.h"
#include "shapeitems.h"

#include "engine.h"
#include "pal_thread.h"

#include <atomic>
#include <gtest/gtest.h>
#include <vector>

using namespace dt;

namespace {

// A probe kind: records its renders and answers what it is told.
struct ProbeItem {
    // Must stay the first member: the probe routines receive a DisplayItem pointer and cast it
    // back to the whole probe.
    DisplayItem head;
    int renderResult;
    uint32_t cost;
    int costResult;
    std::vector<int> *log;
    int id;
    bool stopAfter; // asks its own thread to stop once drawn
};

// The id is logged before the result is returned, so failing items show up in the log too. A stop
// request leaves the result as it was, so the list can learn of it only by polling the thread.
int probeRender(Engine_Context *, DisplayItem *item, const Rect *, const Matrix *, const DrawContext *,
                const RenderOptions *, int32_t *)
{
    auto *p = reinterpret_cast<ProbeItem *>(item);
    p->log->push_back(p->id);
    if (p->stopAfter)
        Pal_Thread_requestStop(Pal_Thread_self());
    return p->renderResult;
}

// The cost is written even when the routine fails, which lets a test show that a failed item's
// cost stays out of the sum.
int probeCost(Engine_Context *, DisplayItem *item, const Rect *, const Matrix *, const DrawContext *,
              const RenderOptions *, uint32_t *cost)
{
    auto *p = reinterpret_cast<ProbeItem *>(item);
    p->log->push_back(p->id);
    *cost = p->cost;
    return p->costResult;
}

const DisplayItemOps kProbeOps = {probeRender, probeCost, nullptr};

// Items hold pointers to their neighbours and to the log, so a chain must not be copied or its
// vector resized after construction. Item i covers x from 10 + 20i to 20 + 20i pixels: the six
// items of the longest chain end at 120, well inside the 240-pixel screen.
struct Chain {
    std::vector<ProbeItem> items;
    std::vector<int> log;
    explicit Chain(size_t n) : items(n)
    {
        for (size_t i = 0; i < n; ++i) {
            ProbeItem &p = items[i];
            p = ProbeItem{};
            p.head.ops = &kProbeOps;
            p.head.box = Rect{px(10), px(10), px(20), px(20)};
            p.head.originX = px(20 * double(i));
            p.cost = 100;
            p.log = &log;
            p.id = int(i);
            if (i)
                items[i - 1].head.next = &p.head;
        }
    }
    DisplayItem *first() { return items.empty() ? nullptr : &items[0].head; }
};

// Ordinary failures such as 1 and 7 are swallowed: the pass goes on and returns 0.
// PAL_STOP_REQUESTED is the result that ends it and is handed back, which is why item 2 is missing
// from that case's log.
TEST(DisplayListPasses, RenderSkipsHiddenOffscreenAndBrokenItems)
{
    struct Case {
        const char *name;
        std::vector<uint32_t> flags;   // per item
        std::vector<int> results;      // render results
        std::vector<int32_t> shiftX;   // extra origin shift in pixels
        int expectResult;
        std::vector<int> expectDrawn;
    } cases[] = {
        {"all hidden", {0x80, 0x80, 0x80}, {0, 0, 0}, {0, 0, 0}, 0, {}},
        {"one hidden", {0, 0x80, 0}, {0, 0, 0}, {0, 0, 0}, 0, {0, 2}},
        {"failure does not stop the page", {0, 0, 0}, {1, 7, 0}, {0, 0, 0}, 0, {0, 1, 2}},
        {"off screen is culled", {0, 0, 0}, {0, 0, 0}, {0, 1000, 0}, 0, {0, 2}},
        {"stop result ends the pass", {0, 0, 0}, {0, PAL_STOP_REQUESTED, 0}, {0, 0, 0}, 47, {0, 1}},
        {"effect bits do not hide", {0x100, 0x200, 0x300}, {0, 0, 0}, {0, 0, 0}, 0, {0, 1, 2}},
    };
    Screen scr;
    for (const Case &c : cases) {
        Chain chain(c.flags.size());
        for (size_t i = 0; i < c.flags.size(); ++i) {
            chain.items[i].head.flags = c.flags[i];
            chain.items[i].renderResult = c.results[i];
            // A shift of 1000 pixels puts item 1 at x = 1030, far beyond the right edge, while its
            // neighbours keep their places.
            chain.items[i].head.originX += px(c.shiftX[i]);
        }
        int32_t detail = 0;
        EXPECT_EQ(DisplayList_render(scr.ctx, chain.first(), nullptr, nullptr, &scr.dc, &scr.options, &detail),
                  c.expectResult)
            << c.name;
        EXPECT_EQ(chain.log, c.expectDrawn) << c.name;
    }
    int32_t detail = 0;
    EXPECT_EQ(DisplayList_render(scr.ctx, nullptr, nullptr, nullptr, &scr.dc, &scr.options, &detail), 0);
    // A clip that misses every item draws nothing.
    Chain chain(2);
    // The two items end at x = 20 and x = 40 pixels, so a clip starting at 200 touches neither.
    // The log stays empty although both are on the screen.
    const Rect clip{px(200), px(200), px(210), px(210)};
    EXPECT_EQ(DisplayList_render(scr.ctx, chain.first(), &clip, nullptr, &scr.dc, &scr.options, &detail), 0);
    EXPECT_TRUE(chain.log.empty());
}

// Passed by pointer to the thread, so it must live until the join. The result starts at -1 to tell
// a body that never ran from a successful pass.
struct StopRun {
    Screen *scr;
    Chain *chain;
    uint32_t flags;
    int result = -1;
};

// Runs on a thread of its own because the probe asks the current thread to stop; the request must
// not land on the thread that runs the tests. The options are copied and their flags replaced,
// since the fixture's default switches polling off.
void stopBody(void *arg)
{
    auto *r = static_cast<StopRun *>(arg);
    RenderOptions o = r->scr->options;
    o.flags = r->flags;
    int32_t detail = 0;
    r->result = DisplayList_render(r->scr->ctx, r->chain->first(), nullptr, nullptr, &r->scr->dc, &o, &detail);
}

// Item 1 requests the stop but itself returns 0. With polling on, the request is seen before item
// 2 and the log ends at {0, 1}; with polling off, all four items are drawn and the pass returns 0.
TEST(DisplayListPasses, StopRequestBetweenItems)
{
    struct Case {
        uint32_t flags;
        int expectResult;
        std::vector<int> expectDrawn;
    } cases[] = {
        {0, PAL_STOP_REQUESTED, {0, 1}},                // polled before item 2
        {RENDER_FLAG_NO_STOP_POLL, 0, {0, 1, 2, 3}},    // a pass that must complete
    };
    for (const Case &c : cases) {
        Screen scr;
        Chain chain(4);
        chain.items[1].stopAfter = true;
        StopRun run{&scr, &chain, c.flags};
        Pal_Thread *t = nullptr;
        ASSERT_EQ(Pal_Thread_create(nullptr, &t, 3, stopBody, &run, "displayStop", 65536), 0);
        // The join must come before the result and the log are read, as the other thread writes
        // both.
        ASSERT_EQ(Pal_Thread_join(t), 0);
        EXPECT_EQ(run.result, c.expectResult) << c.flags;
        EXPECT_EQ(chain.log, c.expectDrawn) << c.flags;
    }
}

// Each item costs 100 and the pass stops once the sum is above the limit. With limit 250 the sums
// are 100, 200, 300, so the third item is counted and the last one asked. With limit 300 the third
// sum only equals the limit, so a fourth item is asked and the answer is 400. A null list answers
// 65536, unlike a list that is wholly off screen, which answers 0.
TEST(DisplayListPasses, CostSumsToTheLimit)
{
    struct Case {
        const char *name;
        size_t items;
        int32_t limit;
        int failAt;       // item whose cost routine fails, or -1
        bool offscreen;
        uint32_t expectCost;
        int expectResult;
        size_t expectAsked;
    } cases[] = {
        {"under the limit", 3, 8192, -1, false, 300, 0, 3},
        {"the crossing item counts", 6, 250, -1, false, 300, 0, 3},
        {"exactly the limit goes on", 4, 300, -1, false, 400, 0, 4},
        {"failure returns the sum so far", 4, 8192, 2, false, 200, 9, 3},
        {"off screen costs nothing", 3, 8192, -1, true, 0, 0, 0},
        {"null list", 0, 8192, -1, false, 65536, 0, 0},
    };
    Screen scr;
    for (const Case &c : cases) {
        Chain chain(c.items);
        if (c.failAt >= 0)
            chain.items[size_t(c.failAt)].costResult = 9;
        RenderOptions o = scr.options;
        o.cost[0] = c.limit;
        // A stale start value shows that the estimate is written in every case, including those
        // that answer 0.
        uint32_t cost = 12345;
        const Rect far{px(1000), px(1000), px(1001), px(1001)};
        EXPECT_EQ(DisplayList_estimateCost(scr.ctx, chain.first(), c.offscreen ? &far : nullptr, nullptr, &scr.dc, &o,
                                           &cost),
                  c.expectResult)
            << c.name;
        EXPECT_EQ(cost, c.expectCost) << c.name;
        EXPECT_EQ(chain.log.size(), c.expectAsked) << c.name;
    }
}

// One pixel is 512 units, so the unclipped area runs from -512 to 241 * 512 = 123392 across.
TEST(DisplayListPasses, VisibleAreaIsTheSurfaceInDocumentUnitsWithAPixelMargin)
{
    Screen scr;
    Rect r;
    DrawContext_visibleArea(&scr.dc, nullptr, &r);
    EXPECT_EQ(r.x0, -UNITS_PER_PIXEL);
    EXPECT_EQ(r.y0, -UNITS_PER_PIXEL);
    EXPECT_EQ(r.x1, (W + 1) * UNITS_PER_PIXEL);
    EXPECT_EQ(r.y1, (H + 1) * UNITS_PER_PIXEL);
    // Under a drawing matrix that doubles, the area halves; a clip and an origin narrow and move it.
    const Matrix twice{2 * 65536, 0, 0, 2 * 65536, 0, 0};
    // The margin is added before the matrix is undone, so it halves as well: the right edge is
    // 61696 units, or 120.5 pixels.
    DrawContext_visibleArea(&scr.dc, &twice, &r);
    EXPECT_EQ(r.x1, (W + 1) * UNITS_PER_PIXEL / 2);
    // The clip is in device pixels. Across, 10 - 1 - 10 = -1 and 30 + 1 - 10 = 21; down, the
    // origin is 0, so the lower edge is 20 - 1 = 19.
    const Rect clip{10, 20, 30, 40};
    DrawContext dc{scr.surface, &clip, 10, 0};
    DrawContext_visibleArea(&dc, nullptr, &r);
    EXPECT_EQ(r.x0, -1 * UNITS_PER_PIXEL);
    EXPECT_EQ(r.x1, 21 * UNITS_PER_PIXEL);
    EXPECT_EQ(r.y0, 19 * UNITS_PER_PIXEL);
}

TEST(RenderState, EffectsAndLighteningTable)
{
    Screen scr;
    RenderState *st = Render_getState(scr.ctx);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->lighten[0], 47);
    EXPECT_EQ(st->lighten[183], 253);
    EXPECT_EQ(st->lighten[255], 255);
    // Effects 0 and 4 both give no stage: 4 has neither of the two low bits that select greyscale
    // and lightening.
    EXPECT_EQ(Render_getTextEffect(scr.ctx, 0), nullptr);
    EXPECT_EQ(Render_getTextEffect(scr.ctx, 4), nullptr);
    const RasterStage *grey = Render_getTextEffect(scr.ctx, 1), *light = Render_getTextEffect(scr.ctx, 2),
                      *both = Render_getTextEffect(scr.ctx, 3);
    EXPECT_EQ(grey->setup, RasterStage_greyscale);
    EXPECT_EQ(grey->next, nullptr);
    EXPECT_EQ(light->setup, RasterStage_channelTable);
    EXPECT_EQ(light->next, nullptr);
    EXPECT_EQ(both->setup, RasterStage_channelTable);
    // The combined effect runs the channel table first and then continues into the very stage
    // object that the grey effect returns, so a change to that stage affects both.
    EXPECT_EQ(both->next, grey);

    // Painted through: a pure red box drawn grey comes out with equal channels.
    BoxItem box{};
    box.head.ops = &DisplayItem_boxOps;
    box.head.box = Rect{px(10), px(10), px(50), px(50)};
    box.head.flags = DISPLAY_EFFECT_GREY << DISPLAY_EFFECT_SHIFT;
    box.background = FillRecord{FILL_COLOUR, 0xFF0000FFu};
    ASSERT_EQ(BoxItem_render(scr.ctx, &box.head, nullptr, nullptr, &scr.dc, &scr.options, nullptr), 0);
    const uint32_t c = scr.rgb(30, 30);
    // Red and blue are stored in five bits and green in six, so one grey can come back with
    // slightly different channels.
    EXPECT_NEAR(int(c >> 16), int((c >> 8) & 0xFF), 8);
    EXPECT_NEAR(int(c & 0xFF), int((c >> 8) & 0xFF), 8);
    // The untouched white screen also has equal channels. This check shows that the box was really
    // drawn, and drawn darker than full red.
    EXPECT_LT(int(c >> 16), 200);
}

TEST(EngineModule, StartAndTeardownBringTheStateUpAndDown)
{
    Engine_Context *ctx = Engine_newContext();
    ASSERT_EQ(DisplayList_installEngineModule(ctx), 0);
    // A reference into the context, so it must not be used once the context is freed.
    const Engine_Module &m = ctx->modules[ENGINE_SLOT_DISPLAY];
    ASSERT_NE(m.start, nullptr);
    ASSERT_EQ(m.start(ctx, nullptr), 0);
    EXPECT_NE(Render_getState(ctx), nullptr);
    EXPECT_NE(Engine_renderWords(ctx)->screens, nullptr);
    ScreenBuffer *sb = nullptr;
    ASSERT_EQ(Screen_create(ctx, &sb), 0);
    ASSERT_EQ(Render_addScreen(ctx, sb), 0); // freed by the teardown
    m.teardown(ctx);
    EXPECT_EQ(Render_getState(ctx), nullptr);
    EXPECT_EQ(Engine_renderWords(ctx)->screens, nullptr);
    m.teardown(ctx); // twice is harmless
    Engine_freeContext(ctx);
}

// A stop list is a count followed by pairs of position and colour.
TEST(GradientRamps, StopsToColours)
{
    std::vector<uint32_t> ramp(256, 0xDEADBEEF);
    // Two stops at the ends: the two colours, unless a full ramp is forced.
    const int32_t ends[] = {2, 0, int32_t(0xFF0000FF), 255, int32_t(0xFFFF0000)};
    EXPECT_EQ(GradientRamp_fill(ramp.data(), ends, 0), 0xFF0000FFu);
    EXPECT_EQ(ramp[0], 0xFF0000FFu);
    EXPECT_EQ(ramp[1], 0xFFFF0000u);
    // The filler value survives at index 2, which shows that the short form writes just two
    // entries.
    EXPECT_EQ(ramp[2], 0xDEADBEEFu);
    EXPECT_EQ(GradientRamp_fill(ramp.data(), ends, 1), 0xFFFF0000u);
    EXPECT_EQ(ramp[0], 0xFF0000FFu);
    EXPECT_EQ(ramp[255], 0xFFFF0000u);
    // Entry 128 of 255 lies just past the middle: the low channel has fallen from 255 to 127 and
    // the high one has risen from 0 to 128.
    EXPECT_EQ(ramp[128] & 0xFF, 0x7Fu);
    EXPECT_EQ((ramp[128] >> 16) & 0xFF, 0x80u);

    struct Case {
        const char *name;
        // Held unsigned because colours with the top bit set would be narrowing errors in a braced
        // list of int32_t. Reading them back through a signed pointer of the same width is
        // allowed.
        std::vector<uint32_t> stops;
        int index;
        uint32_t expect;
    } cases[] = {
        {"before the first stop", {2, 100, 0xFF000010, 200, 0xFF000020}, 50, 0xFF000010},
        {"after the last stop", {2, 100, 0xFF000010, 200, 0xFF000020}, 250, 0xFF000020},
        {"half way", {2, 100, 0xFF000010, 200, 0xFF000020}, 150, 0xFF000017},
        {"alpha is interpolated", {2, 0, 0x00000000, 128, 0x80000000u}, 64, 0x40000000},
        {"out of order ends the list", {3, 0, 0xFF000000, 100, 0xFF0000FF, 50, 0xFF00FF00}, 200, 0xFF0000FF},
        {"equal positions give an edge", {3, 0, 0xFF000000, 100, 0xFF000000, 100, 0xFF0000FF}, 100, 0xFF0000FF},
    };
    for (const Case &c : cases) {
        // Half way between 0x10 and 0x20 is exactly 0x18, yet 0x17 is expected, so the test pins
        // rounding downwards. A stop at 50 after one at 100 is dropped, and entry 200 keeps the
        // colour of the stop at 100. Where two stops share position 100, the later one colours
        // that entry.
        GradientRamp_fill(ramp.data(), reinterpret_cast<const int32_t *>(c.stops.data()), 0);
        EXPECT_EQ(ramp[size_t(c.index)], c.expect) << c.name;
    }

    Bitmap *b = nullptr;
    ASSERT_EQ(GradientRamp_createBitmap(&b, ends, 0), 0);
    EXPECT_EQ(b->width, 2);
    EXPECT_EQ(b->format, 6u);
    Bitmap_destroy(b);
    ASSERT_EQ(GradientRamp_createBitmap(&b, ends, 1), 0);
    EXPECT_EQ(b->width, 256);
    Bitmap_destroy(b);
    // The pointer still holds the destroyed bitmap's address here, so finding null afterwards
    // proves that the call with no stops cleared it.
    ASSERT_EQ(GradientRamp_createBitmap(&b, nullptr, 0), 0);
    EXPECT_EQ(b, nullptr);
}

TEST(Borders, ShadingAndSideStyles)
{
    // The greys move by 0x80, up from 0x40 and down from 0xC0. In pure red the zero channels stay
    // 0 and only 0xFF drops to 0x7F. Shade 0 returns the colour unchanged.
    struct {
        uint32_t colour;
        uint32_t expect;
    } shades[] = {
        {0xFF000000, 0xFF808080}, // black becomes mid-grey
        {0x800000FF, 0x8000007F}, // a pure channel darkens, opacity kept
        {0xFF404040, 0xFFC0C0C0},
        {0xFFC0C0C0, 0xFF404040},
    };
    for (const auto &s : shades)
        EXPECT_EQ(Render_shadeColour(s.colour, 1), s.expect) << std::hex << s.colour;
    EXPECT_EQ(Render_shadeColour(0xFF123456, 0), 0xFF123456u);

    // A 12-pixel border per style: what the bottom side shows across its width (outer, middle, inner third).
    struct Case {
        int style;
        uint32_t colour;
        uint32_t outer, middle, inner;
    } cases[] = {
        {BORDER_SOLID, 0xFF0000FF, 0xFF0000, 0xFF0000, 0xFF0000},
        {BORDER_DOUBLE, 0xFF0000FF, 0xFF0000, 0xFFFFFF, 0xFF0000},
        {BORDER_INSET, 0xFF000000, 0x808080, 0x808080, 0x808080},  // bottom of an inset: shaded
        {BORDER_OUTSET, 0xFF000000, 0x000000, 0x000000, 0x000000},
        {BORDER_GROOVE, 0xFF000000, 0x808080, 0x808080, 0x000000}, // bottom: inner first, groove shades the second
        {BORDER_RIDGE, 0xFF000000, 0x000000, 0x000000, 0x808080},
        {BORDER_HIDDEN, 0xFF000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
    };
    for (const Case &c : cases) {
        Screen scr;
        BoxItem box{};
        box.head.ops = &DisplayItem_boxOps;
        box.head.box = Rect{px(40), px(40), px(200), px(200)};
        // An opacity of 0 paints no background, so the gap of a double border and the whole hidden
        // border show the screen's white.
        box.background = FillRecord{FILL_COLOUR, 0};
        for (BorderSide &s : box.side)
            s = BorderSide{c.style, c.colour, px(12)};
        box.side[BORDER_TOP].colour ^= 0x010101; // not one ring
        ASSERT_EQ(BoxItem_render(scr.ctx, &box.head, nullptr, nullptr, &scr.dc, &scr.options, nullptr), 0);
        // The tolerance absorbs 565 storage: a channel of 0x80 kept as 16 in five bits comes back
        // as 0x84.
        auto near = [](uint32_t a, uint32_t b) {
            for (int k = 0; k < 3; ++k)
                if (std::abs(int((a >> (8 * k)) & 0xFF) - int((b >> (8 * k)) & 0xFF)) > 12)
                    return false;
            return true;
        };
        // Rendering takes the box as the outer edge, and y grows upward, so the bottom border
        // fills rows 40 to 51. Its thirds are four rows each, and rows 41, 45 and 50 sample one
        // apiece.
        EXPECT_TRUE(near(scr.rgb(120, 41), c.outer)) << c.style << " outer " << std::hex << scr.rgb(120, 41);
        EXPECT_TRUE(near(scr.rgb(120, 45), c.middle)) << c.style << " middle " << std::hex << scr.rgb(120, 45);
        EXPECT_TRUE(near(scr.rgb(120, 50), c.inner)) << c.style << " inner " << std::hex << scr.rgb(120, 50);
    }
}

TEST(Borders, ThinDoubleIsOnePieceAndBoundsGrowByUsedWidths)
{
    // On a surface of one pixel per document unit, a 12-unit double border's third (4 units) is
    // below 100 units: one piece, its middle filled.
    Screen scr;
    scr.surface->unitScale = 65536;
    BoxItem box{};
    box.head.ops = &DisplayItem_boxOps;
    box.head.box = Rect{40, 40, 200, 200};
    for (BorderSide &s : box.side)
        s = BorderSide{BORDER_DOUBLE, 0xFF0000FF, 12};
    box.side[BORDER_TOP].colour = 0xFE0000FF;
    ASSERT_EQ(BoxItem_render(scr.ctx, &box.head, nullptr, nullptr, &scr.dc, &scr.options, nullptr), 0);
    // Row 45 lies in the middle third, rows 44 to 47, which would be white if the border were
    // drawn as two lines with a gap.
    EXPECT_EQ(scr.rgb(120, 45), 0xFF0000u);
    box.head.box = Rect{px(400), px(400), px(2000), px(2000)};
    for (BorderSide &s : box.side)
        s.width = px(120);

    // The width stays at 120 pixels, but a side without a style has a used width of 0. The left
    // edge therefore stays at 400 while the bottom moves to 280 and the right to 2120.
    box.side[BORDER_LEFT].style = BORDER_NONE;
    Rect r;
    ASSERT_EQ(BoxItem_bounds(scr.ctx, &box.head, &r), 0);
    EXPECT_EQ(r.x0, px(400));
    EXPECT_EQ(r.y0, px(400) - px(120));
    EXPECT_EQ(r.x1, px(2000) + px(120));
}

TEST(ShapeItems, BadModeCostsAndHitTest)
{
    Screen scr;
    Path *path = nullptr;
    ASSERT_EQ(Path_create(&path, 0x10000), 0);
    const Rect r{px(10), px(10), px(30), px(30)};
    Path_addRect(path, &r);
    // Mode 7 is neither fill nor stroke, so both rendering and bounds must refuse the item.
    ShapeMode bad{7, 0, {}};
    ShapeItem item{};
    item.head.ops = &DisplayItem_shapeOps;
    item.head.originX = px(5);
    item.path = path;
    item.mode = &bad;
    item.fill = FillRecord{FILL_COLOUR, 0xFF000000};
    EXPECT_EQ(ShapeItem_render(scr.ctx, &item.head, nullptr, nullptr, &scr.dc, &scr.options, nullptr),
              int(DISPLAY_ERR_BAD_MODE));
    Rect b;
    EXPECT_EQ(ShapeItem_bounds(scr.ctx, &item.head, &b), int(DISPLAY_ERR_BAD_MODE));

    ShapeMode fill{SHAPE_MODE_FILL, 0, {}};
    ShapeMode stroke{SHAPE_MODE_STROKE, 0, {0, px(2), px(2), 0, 0, nullptr}};
    uint32_t cost = 0;
    item.mode = &fill;
    ShapeItem_cost(scr.ctx, &item.head, nullptr, nullptr, &scr.dc, &scr.options, &cost);
    EXPECT_EQ(cost, 377u);
    item.mode = &stroke;
    ShapeItem_cost(scr.ctx, &item.head, nullptr, nullptr, &scr.dc, &scr.options, &cost);
    EXPECT_EQ(cost, 993u);
    ASSERT_EQ(ShapeItem_bounds(scr.ctx, &item.head, &b), 0);
    // The path spans 10 to 30 and the stroke adds a pixel on either side. The origin of 5 is not
    // included, or the left edge would be near 14; the inequalities allow looser bounds.
    EXPECT_LE(b.x0, px(9));
    EXPECT_GE(b.x1, px(31));

    // Hit testing reads the mode, so the fill must be put back; a stroke would cover the outline
    // instead of the inside.
    item.mode = &fill;
    struct {
        Point p;
        int hit;
    } hits[] = {{{20, 20}, 1}, {{16, 16}, 1}, {{12, 20}, 0}, {{40, 20}, 0}};
    for (const auto &h : hits) {
        int hit = -1;
        ASSERT_EQ(DisplayItem_hitShape(&item.head, &scr.dc, h.p, &hit), 0);
        EXPECT_EQ(hit, h.hit) << h.p.x << "," << h.p.y;
    }
    Path_destroy(path);
}

// Rings look the same however they are turned about their centre, so the rotation may be replaced
// as long as the scale and the centre hold. Here 113512 is 2 * cos 30 degrees in 16.16 form and
// 65536 is 2 * sin 30; afterwards the diagonal is close to -2, nearly a half turn.
TEST(GradientMatrices, RadialAlignmentKeepsThePattern)
{
    // 30 degrees and a scale of 2.
    Matrix m{113512, 65536, -65536, 113512, 1000, 2000};
    const Matrix before = m;
    GradientMatrix_alignRadial(&m);
    EXPECT_EQ(m.a, m.d);
    EXPECT_LT(m.a, 0);
    EXPECT_NEAR(double(m.a), -2.0 * 65536, 0.003 * 2 * 65536);
    EXPECT_EQ(m.b, 180);
    EXPECT_EQ(m.c, -180);
    Point was, now;
    // The point (0x4000, 0x4000) must land where it did before, within one unit of rounding; this
    // fails if the translation is not adjusted together with the rotation.
    Matrix_transformPoint(&was, 0x4000, 0x4000, &before);
    Matrix_transformPoint(&now, 0x4000, 0x4000, &m);
    EXPECT_LE(std::abs(was.x - now.x), 1);
    EXPECT_LE(std::abs(was.y - now.y), 1);
}

} // namespace

namespace {

TEST(ItemTables, EveryKindHasItsRoutines)
{
    for (const DisplayItemOps *ops : {&DisplayItem_widgetOps, &DisplayItem_bitmapOps, &DisplayItem_imageOps,
                                      &DisplayItem_boxOps, &DisplayItem_shapeOps}) {
        EXPECT_NE(ops->render, nullptr);
        EXPECT_NE(ops->cost, nullptr);
        EXPECT_NE(ops->bounds, nullptr);
    }
    // Bitmap and image items share their render and bounds routines.
    EXPECT_EQ(DisplayItem_bitmapOps.render, DisplayItem_imageOps.render);
    EXPECT_EQ(DisplayItem_bitmapOps.bounds, DisplayItem_imageOps.bounds);
    // Text is checked for its render routine alone, so this test says nothing about its other two
    // slots.
    EXPECT_NE(DisplayItem_textOps.render, nullptr);
}

} // namespace
