// The queue's merge rules as a table, the queue through the manager's operations, and the two
// rectangle routines as tables.
#include "dispman_fixture.h"

namespace {

Dispman_Request req(intptr_t kind, intptr_t word1, std::initializer_list<intptr_t> payload)
{
    Dispman_Request r = {};
    r.w[0] = kind;
    r.w[1] = word1;
    int i = 8;
    for (intptr_t v : payload)
        r.w[i++] = v;
    return r;
}

struct CoalesceCase {
    const char *name;
    std::vector<Dispman_Request> in;
    std::vector<Dispman_Request> out; /* after coalescing and compaction */
};

bool same(const Dispman_Request &a, const Dispman_Request &b) { return memcmp(&a, &b, sizeof a) == 0; }

} // namespace

TEST(DispmanQueue, CoalescingTable)
{
    const intptr_t D = 0x1000, F = 0x2000, G = 0x3000;
    std::vector<Dispman_Request> tenPans;
    for (int i = 0; i < 10; i++)
        tenPans.push_back(req(2, 5, {D, 0, 0, 0, F, i + 1, -2}));
    const CoalesceCase cases[] = {
        {"ten pans of one frame become one summed pan", tenPans, {req(2, 5, {D, 0, 0, 0, F, 55, -20})}},
        {"a different sub-kind starts a new group",
         {req(2, 5, {D, 0, 0, 0, F, 1, 1}), req(2, 6, {D, 0, 0, 0, F, 2, 2}), req(2, 6, {D, 0, 0, 0, F, 3, 3})},
         {req(2, 5, {D, 0, 0, 0, F, 1, 1}), req(2, 6, {D, 0, 0, 0, F, 5, 5})}},
        {"pans of two frames stay apart",
         {req(2, 5, {D, 0, 0, 0, F, 1, 0}), req(2, 5, {D, 0, 0, 0, G, 1, 0})},
         {req(2, 5, {D, 0, 0, 0, F, 1, 0}), req(2, 5, {D, 0, 0, 0, G, 1, 0})}},
        {"redraw with the higher word-1 bits wins",
         {req(0, 2, {D, 0, 0, 10, 10}), req(0, 4, {D, 0, 0, 10, 10})},
         {req(0, 4, {D, 0, 0, 10, 10})}},
        {"equal redraws keep the earlier",
         {req(0, 2, {D, 0, 0, 10, 10}), req(0, 2, {D, 0, 0, 10, 10})},
         {req(0, 2, {D, 0, 0, 10, 10})}},
        {"a lower later redraw is dropped",
         {req(0, 4, {D, 0, 0, 10, 10}), req(0, 2, {D, 0, 0, 10, 10})},
         {req(0, 4, {D, 0, 0, 10, 10})}},
        {"equal bits, different words: both stay",
         {req(0, 2, {D, 0, 0, 10, 10}), req(0, 3, {D, 0, 0, 10, 10})},
         {req(0, 2, {D, 0, 0, 10, 10}), req(0, 3, {D, 0, 0, 10, 10})}},
        {"redraws of other areas stay",
         {req(0, 2, {D, 0, 0, 10, 10}), req(0, 2, {D, 0, 0, 10, 11})},
         {req(0, 2, {D, 0, 0, 10, 10}), req(0, 2, {D, 0, 0, 10, 11})}},
        {"pan-to: the remembered survivor takes the later position",
         {req(4, 2, {D, 0, 0, 0, F, 5, 6}), req(4, 2, {D, 0, 0, 0, F, 7, 8})},
         {req(4, 2, {D, 0, 0, 0, F, 7, 8})}},
        {"zoom gesture steps give their scale to the first",
         {req(3, 9, {D, 0, 0, 0, F, 0x20000, 1, 1}), req(3, 9, {D, 0, 0, 0, F, 0x30000, 2, 2})},
         {req(3, 9, {D, 0, 0, 0, F, 0x30000, 1, 1})}},
        {"node changes with equal payloads merge",
         {req(6, 13, {D, F, 0, 0, 1, 2, 3, 4}), req(6, 13, {D, F, 0, 0, 1, 2, 3, 4})},
         {req(6, 13, {D, F, 0, 0, 1, 2, 3, 4})}},
    };
    for (const CoalesceCase &c : cases) {
        std::vector<Dispman_Request> items = c.in;
        Dispman_Request *lastPan, *lastZoom;
        Dispman_coalesce(items.data(), (uint32_t)items.size(), &lastPan, &lastZoom);
        items.resize(Dispman_compact(items.data(), (uint32_t)items.size()));
        ASSERT_EQ(items.size(), c.out.size()) << c.name;
        for (size_t i = 0; i < items.size(); i++)
            EXPECT_TRUE(same(items[i], c.out[i])) << c.name << " record " << i;
    }
}

TEST(DispmanGeometry, SubtractRectTable)
{
    struct Case {
        Rect area, hole;
        std::vector<Rect> out;
    } cases[] = {
        {{0, 0, 100, 100}, {20, 30, 60, 70}, {{0, 70, 100, 100}, {0, 0, 100, 30}, {60, 30, 100, 70}, {0, 30, 20, 70}}},
        {{0, 0, 100, 100}, {0, 0, 100, 100}, {}},
        {{0, 0, 100, 100}, {-10, 50, 110, 200}, {{0, 0, 100, 50}}},
        {{0, 0, 100, 100}, {50, -10, 200, 200}, {{0, 0, 50, 100}}},
        {{0, 0, 100, 100}, {200, 200, 300, 300}, {{0, 0, 100, 100}}}, /* a hole beside the area */
        {{0, 0, 100, 100}, {20, 30, 60, 200}, {{0, 0, 100, 30}, {60, 30, 100, 100}, {0, 30, 20, 100}}},
    };
    for (auto &c : cases) {
        Rect out[4];
        int n = Dispman_subtractRect(out, &c.area, &c.hole);
        ASSERT_EQ(n, (int)c.out.size());
        for (int i = 0; i < n; i++)
            EXPECT_TRUE(Rect_equals(&out[i], &c.out[i])) << i << ": " << out[i].x0 << "," << out[i].y0 << ","
                                                          << out[i].x1 << "," << out[i].y1;
    }
}

TEST(DispmanGeometry, TransformRectTable)
{
    const Matrix identity = {0x10000, 0, 0, 0x10000, 0, 0};
    const Matrix half = {0x8000, 0, 0, 0x8000, 0x18000, 0};
    const Matrix flip = {0x10000, 0, 0, -0x10000, 0, 100 << 16};
    struct Case {
        Rect in;
        const Matrix *m;
        int32_t res;
        int mode;
        Rect out;
    } cases[] = {
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, &half, 0x10000, 0, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
        {{0x4000, 0x4000, 0x8000, 0x8000}, &identity, 0x10000, 0, {0, 0, 1, 1}}, /* never empty */
        {{0x18000, 0x28000, 0x58000, 0x68000}, &identity, 0x10000, 0, {2, 3, 6, 7}},
        {{0x18000, 0x28000, 0x58000, 0x68000}, &identity, 0x10000, 1, {1, 2, 7, 8}},
        {{0x18000, 0x28000, 0x58000, 0x68000}, &identity, 0x10000, 2, {2, 3, 6, 7}},
        {{0, 0, 10 << 16, 20 << 16}, &half, 0x10000, 2, {2, 0, 7, 10}},
        {{0, 0, 10 << 16, 20 << 16}, &flip, 0x10000, 2, {0, 80, 10, 100}}, /* normalised */
        {{0, 0, 10 << 16, 20 << 16}, &identity, 0x20000, 2, {0, 0, 5, 10}},
    };
    for (auto &c : cases) {
        Rect out;
        Dispman_transformRect(&out, &c.in, c.m, c.res, c.mode);
        EXPECT_TRUE(Rect_equals(&out, &c.out)) << out.x0 << "," << out.y0 << "," << out.x1 << "," << out.y1;
    }
}

// A frame's view area far down a long page at zoom 3, as the high-quality pass keeps it: screen
// bands taken to the view and back cover the same pixels and no more than the cover's rounding
// adds (a 16.16 inverse of the zoom put the band pixels off 10,000 view pixels down).
class DispmanFrameAreaTest : public DispmanTest {};

TEST_F(DispmanFrameAreaTest, ScreenBandsComeBackFromTheViewFarDownAZoomedPage)
{
    makeScreen();
    FakePage *p = makePage(200, 11000);
    ASSERT_EQ(Dispman_createDisplay(ctx, &display, &screen, nullptr, 0xFF336699u, nullptr), 0);
    Edr_Doc *ddoc = nullptr;
    Edr_Node *group = nullptr;
    Dispman_getDisplayedNode(display, &ddoc, &group);
    // View pixel 10,000 at the display's top: 30,000 screen pixels up at zoom 3.
    ASSERT_EQ(Engine_insertFrame(ctx, ddoc, group, nullptr, p->doc, (void *)1, 0, 0x30000, -7 * 65536, -30000 * 65536),
              0);
    const Rect bands[] = {{0, 0, 240, 20}, {0, 300, 240, 320}, {10, 150, 200, 151}, {0, 0, 240, 320}};
    // The updater stopped, this thread reads the frame as the updater would.
    Dispman_requestStop(ctx);
    Dispman_join(ctx);
    ASSERT_EQ(Dispman_findFrame(display, &display->frame), 0);
    for (const Rect &band : bands) {
        SCOPED_TRACE(std::to_string(band.y0) + ".." + std::to_string(band.y1));
        const Rect view = Dispman_screenToView(display, &band);
        const Rect back = Dispman_viewToScreen(display, &view);
        EXPECT_LE(back.x0, band.x0);
        EXPECT_LE(back.y0, band.y0);
        EXPECT_GE(back.x1, band.x1);
        EXPECT_GE(back.y1, band.y1);
        EXPECT_GE(back.x0, band.x0 - 1);
        EXPECT_GE(back.y0, band.y0 - 1);
        EXPECT_LE(back.x1, band.x1 + 2); /* the cover rounds its far edges out */
        EXPECT_LE(back.y1, band.y1 + 2);
    }
    // The display's top edge shows view pixel 10,000 exactly.
    const Rect top{0, 0, 1, 1};
    EXPECT_EQ(Dispman_screenToView(display, &top).y0, 10000 * 65536);
    Dispman_destroyDisplay(ctx, &display);
}

class DispmanQueueTest : public DispmanTest {
protected:
    Edr_Doc *pageDoc = nullptr;
    std::vector<uint16_t> otherPixels;
    ScreenBuffer other{};

    // The screen made and a page of width by height shown on it and drawn (its document in
    // pageDoc); `other` a second screen of the same shape, for a second display.
    void showPageAndSecondScreen(int width, int height)
    {
        makeScreen();
        FakePage *p = makePage(width, height);
        showPage(p);
        ASSERT_TRUE(waitIdle());
        pageDoc = p->doc;
        otherPixels.assign((size_t)240 * 320, 0);
        other = screen;
        other.pixels = otherPixels.data();
    }
    // A second display made on `other`, then the updater stopped: what is requested from here on
    // stays queued, and this thread may play the updater.
    void addSecondDisplayAndStop(Dispman_Display **second)
    {
        ASSERT_EQ(Dispman_createDisplay(ctx, second, &other, nullptr, 0, nullptr), 0);
        Dispman_requestStop(ctx);
        Dispman_join(ctx);
    }
};

TEST_F(DispmanQueueTest, EdgeCasesThroughTheManager)
{
    makeScreen();
    FakePage *p = makePage(200, 300);
    showPage(p);
    Edr_Doc *doc = p->doc;
    const int32_t baseHolds = holds(doc);
    // Zero pans: gesture 2 queues nothing, gesture 3 is queued.
    Pal_Mutex_lock(&dm->queue.mutex);
    uint32_t before = dm->queue.incoming.count;
    Pal_Mutex_unlock(&dm->queue.mutex);
    Dispman_pause(ctx); /* only stops kind-6 region work; the queue keeps filling either way */
    EXPECT_EQ(Dispman_requestPanBy(ctx, 2, display, doc, 1, 0, frame, 0, 0), 0);
    Pal_Mutex_lock(&dm->queue.mutex);
    EXPECT_EQ(dm->queue.incoming.count, before);
    Pal_Mutex_unlock(&dm->queue.mutex);
    Dispman_resume(ctx);
    // Bad whole flag.
    EXPECT_EQ(Dispman_requestRedraw(ctx, 2, 2, display, nullptr), DISPMAN_BAD_WHOLE_FLAG);
    // Init twice keeps the first.
    EXPECT_EQ(Dispman_init(ctx), 0);
    EXPECT_EQ(Dispman_get(ctx), dm);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(holds(doc), baseHolds);
}

TEST_F(DispmanQueueTest, DestroyWithRequestsQueuedReleasesEveryHold)
{
    makeScreen();
    FakePage *p = makePage(200, 300);
    showPage(p);
    Edr_Doc *doc = p->doc;
    ASSERT_TRUE(waitIdle());
    const int32_t baseHolds = holds(doc);
    // Stop the updater first so that the requests stay queued.
    Dispman_requestStop(ctx);
    Dispman_join(ctx);
    for (int i = 0; i < 40; i++) {
        EXPECT_EQ(Dispman_requestPanBy(ctx, 2, display, doc, 1, 0, frame, 1, 1), 0);
        EXPECT_EQ(Dispman_requestZoom(ctx, 0, display, doc, 1, 0, frame, 0x20000, 5, 5), 0);
        EXPECT_EQ(Dispman_requestSetFrameDocument(ctx, 2, display, doc, 1, 0, frame, doc, 1, 0), 0);
    }
    EXPECT_EQ(holds(doc), baseHolds + 160);
    Dispman_destroyDisplay(ctx, &display);
    Dispman_destroy(ctx);
    EXPECT_EQ(holds(doc), baseHolds);
}

TEST_F(DispmanQueueTest, ScreenTooSmallForOneTileIsRefused)
{
    Config_setIntA(ctx, ctx->pal.config, nullptr, "DispmanPageBufferSize", 8, 0);
    Dispman_destroy(ctx);
    ASSERT_EQ(Dispman_init(ctx), 0);
    dm = Dispman_get(ctx);
    makeScreen();
    Dispman_Display *d = nullptr;
    EXPECT_EQ(Dispman_createDisplay(ctx, &d, &screen, nullptr, 0, nullptr), DISPMAN_TILE_TOO_LARGE);
    EXPECT_EQ(d, nullptr);
}

// A display that goes takes its unread requests with it, holds included: nothing queued can
// reach the freed record (or a later display given the same memory).
TEST_F(DispmanQueueTest, DestroyingADisplayDropsWhatIsQueuedForIt)
{
    ASSERT_NO_FATAL_FAILURE(showPageAndSecondScreen(200, 300));
    Edr_Doc *doc = pageDoc;
    const int32_t baseHolds = holds(doc);
    Dispman_Display *second = nullptr;
    ASSERT_NO_FATAL_FAILURE(addSecondDisplayAndStop(&second));
    // The engine's frame requests go to the newest display.
    ASSERT_EQ(Engine_requestFramePanBy(ctx, doc, frame, 1 << 16, 0, 2), 0);
    ASSERT_EQ(Engine_requestFrameZoom(ctx, doc, frame, 0x20000, 0, 0, 0), 0);
    Engine_requestFramePanTo(ctx, doc, frame, 0, 0, 3);
    ASSERT_EQ(Dispman_requestPanBy(ctx, 2, display, doc, 1, 0, frame, 1, 1), 0);
    ASSERT_EQ(Dispman_requestRedraw(ctx, 3, 1, second, nullptr), 0);
    EXPECT_EQ(Dispman_countRequestsFor(dm, second), 4);
    EXPECT_EQ(holds(doc), baseHolds + 4);
    const Dispman_Display *gone = second;
    Dispman_destroyDisplay(ctx, &second);
    EXPECT_EQ(Dispman_countRequestsFor(dm, gone), 0);
    EXPECT_EQ(Dispman_countRequestsFor(dm, display), 1);
    EXPECT_EQ(holds(doc), baseHolds + 1);
    // Without a display the frame requests are refused and hold nothing.
    Dispman_destroyDisplay(ctx, &display);
    EXPECT_EQ(holds(doc), baseHolds);
}

// Requests already swapped into the batch being worked through are emptied in place when their
// display goes: the updater passes over them instead of serving an empty request to whatever
// display later lives at the same address.
TEST_F(DispmanQueueTest, DestroyedDisplaysRequestsInTheBatchAreNotServed)
{
    ASSERT_NO_FATAL_FAILURE(showPageAndSecondScreen(200, 300));
    Edr_Doc *doc = pageDoc;
    const int32_t baseHolds = holds(doc);
    Dispman_Display *second = nullptr;
    ASSERT_NO_FATAL_FAILURE(addSecondDisplayAndStop(&second));
    ASSERT_EQ(Dispman_requestPanTo(ctx, 0, second, doc, 0, 0, frame, 0, 0), 0);
    const Rect area = {0, 0, 10, 10};
    ASSERT_EQ(Dispman_requestRedraw(ctx, DISPMAN_WORD1_FAST, 0, second, &area), 0);
    ASSERT_EQ(Dispman_requestRedraw(ctx, DISPMAN_WORD1_FAST, 0, display, &area), 0);
    ASSERT_EQ(Dispman_Queue_swap(dm), 1);
    ASSERT_EQ(Dispman_countRequestsFor(dm, second), 2);
    EXPECT_EQ(holds(doc), baseHolds + 1);
    const Dispman_Display *gone = second;
    Dispman_destroyDisplay(ctx, &second);
    EXPECT_EQ(holds(doc), baseHolds);
    Dispman_Request r;
    int remembered = 0;
    std::vector<intptr_t> served;
    while (Dispman_Queue_next(&dm->queue, &r, &remembered)) {
        EXPECT_NE(r.w[0], (intptr_t)DISPMAN_KIND_EMPTY) << "an emptied record was served";
        EXPECT_NE(r.w[8], (intptr_t)gone);
        served.push_back(r.w[8]);
        Dispman_Request_releaseHolds(&r);
    }
    EXPECT_EQ(served, std::vector<intptr_t>{(intptr_t)display});
    EXPECT_EQ(holds(doc), baseHolds);
}

// Stress: while one thread sends frame requests to whichever display is first, another keeps
// creating and destroying that display; every destruction leaves nothing queued for it, the
// updater never touches a freed display (AddressSanitizer) and every hold comes back.
TEST_F(DispmanQueueTest, FrameRequestsRaceADisplayBeingDestroyed)
{
    ASSERT_NO_FATAL_FAILURE(showPageAndSecondScreen(400, 600));
    Edr_Doc *doc = pageDoc;
    const int32_t baseHolds = holds(doc);
    std::atomic<bool> go{true};
    std::atomic<long> sent{0};
    std::thread producer([&] {
        for (unsigned i = 0; go; i++) {
            switch (i % 3) {
            case 0:
                Engine_requestFramePanBy(ctx, doc, frame, (i & 8) ? 1 << 16 : -(1 << 16), 0, 2);
                break;
            case 1:
                Engine_requestFrameZoom(ctx, doc, frame, (i & 16) ? 0x18000 : 0x10000, 0, 0, 0);
                break;
            default:
                Engine_requestFramePanTo(ctx, doc, frame, 0, 0, 3);
                break;
            }
            sent++;
            std::this_thread::yield();
        }
    });
    int rounds = 0, leftBehind = 0, caughtQueued = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end || rounds < 20) {
        Dispman_Display *second = nullptr;
        ASSERT_EQ(Dispman_createDisplay(ctx, &second, &other, nullptr, 0, nullptr), 0);
        std::this_thread::yield();
        caughtQueued += Dispman_countRequestsFor(dm, second) > 0;
        const Dispman_Display *gone = second;
        Dispman_destroyDisplay(ctx, &second);
        leftBehind += Dispman_countRequestsFor(dm, gone);
        rounds++;
        if (rounds >= 2000)
            break;
    }
    go = false;
    producer.join();
    // The producer's pans are one gesture still moving: its end lets what waited for it run.
    ASSERT_EQ(Engine_requestFramePanBy(ctx, doc, frame, 0, 0, 3), 0);
    EXPECT_EQ(leftBehind, 0) << rounds << " rounds";
    EXPECT_GT(sent.load(), 0);
    RecordProperty("roundsWithRequestsQueued", caughtQueued);
    ASSERT_TRUE(waitIdle()) << "state " << dm->state << " hq " << dm->hqPending << " in " << dm->queue.incoming.count
                            << " read " << dm->queue.readIndex << "/" << dm->queue.working.count << " rounds " << rounds
                            << " caught " << caughtQueued;
    EXPECT_EQ(holds(doc), baseHolds);
}

// A display's moves (pan, zoom, placement, document change) count as pending from being asked
// until the updater has finished carrying them out, taken off the queue included; redraws and
// another display's moves do not count.
TEST_F(DispmanQueueTest, MovesArePendingUntilCarriedOut)
{
    ASSERT_NO_FATAL_FAILURE(showPageAndSecondScreen(200, 300));
    Edr_Doc *doc = pageDoc;
    const int32_t baseHolds = holds(doc);
    Dispman_Display *second = nullptr;
    ASSERT_NO_FATAL_FAILURE(addSecondDisplayAndStop(&second));
    // The second display's own node stands for its frame: moves of one frame node merge.
    Edr_Doc *secondDoc = nullptr;
    Edr_Node *secondFrame = nullptr;
    ASSERT_EQ(Dispman_getDisplayedNode(second, &secondDoc, &secondFrame), 0);
    const Rect area = {0, 0, 10, 10};
    struct Move {
        const char *name;
        std::function<int(Dispman_Display *, Edr_Node *)> ask;
    };
    const Move moves[] = {
        {"pan", [&](Dispman_Display *d, Edr_Node *f) { return Dispman_requestPanBy(ctx, 0, d, doc, 0, 0, f, 5, 0); }},
        {"zoom", [&](Dispman_Display *d, Edr_Node *f) { return Dispman_requestZoom(ctx, 0, d, doc, 0, 0, f, 0x20000, 0, 0); }},
        {"pan to", [&](Dispman_Display *d, Edr_Node *f) { return Dispman_requestPanTo(ctx, 0, d, doc, 0, 0, f, 0, 0); }},
        {"document", [&](Dispman_Display *d, Edr_Node *f) {
             return Dispman_requestSetFrameDocument(ctx, 2, d, doc, 0, 0, f, doc, 0, 0);
         }},
    };
    for (const Move &m : moves) {
        SCOPED_TRACE(m.name);
        ASSERT_EQ(Dispman_requestRedraw(ctx, DISPMAN_WORD1_FAST, 0, display, &area), 0);
        EXPECT_EQ(Dispman_placementPending(ctx, display), 0) << "a redraw moves nothing";
        ASSERT_EQ(m.ask(second, secondFrame), 0);
        EXPECT_EQ(Dispman_placementPending(ctx, display), 0) << "another display's move";
        ASSERT_EQ(m.ask(display, frame), 0);
        EXPECT_EQ(Dispman_placementPending(ctx, display), 1) << "asked";
        ASSERT_EQ(Dispman_Queue_swap(dm), 1);
        EXPECT_EQ(Dispman_placementPending(ctx, display), 1) << "in the batch";
        // Served in order: the redraw, the other display's move, then this display's.
        Dispman_Request r;
        int remembered = 0;
        for (int served = 0; Dispman_Queue_next(&dm->queue, &r, &remembered); served++) {
            EXPECT_EQ(Dispman_placementPending(ctx, display), 1) << "request " << served << " under way";
            Dispman_Request_releaseHolds(&r);
            Dispman_Queue_served(&dm->queue);
            EXPECT_EQ(Dispman_placementPending(ctx, display), served < 2 ? 1 : 0) << "request " << served << " done";
        }
        EXPECT_EQ(Dispman_placementPending(ctx, second), 0);
    }
    Dispman_destroyDisplay(ctx, &second);
    EXPECT_EQ(holds(doc), baseHolds);
}
