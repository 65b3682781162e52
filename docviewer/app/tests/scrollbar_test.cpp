// The scroll bar's rules: its refusals, thumb length and place, the drag's mapping from the
// pointer to positions, the arrows' steps, and the bar without a thumb.
#include "app_internal.h"
#include "ui/ui_docview.h"
#include "ui/ui_scrollbar.h"
#include "ui/ui_widget.h"
#include "ustring.h"
#include "tree_pixels.h"

#include <gtest/gtest.h>
#include <vector>

namespace {
struct Heard {
    std::vector<std::pair<int, int32_t>> calls;
    static void change(void *arg, int code, int32_t position)
    {
        static_cast<Heard *>(arg)->calls.push_back({code, position});
    }
};

struct Bar {
    UiScrollBar *bar = nullptr;
    ~Bar() { UiScrollBar_destroy(bar); }
};
} // namespace

TEST(UiScrollBar, CreationRefusals)
{
    AppContext app{};
    const struct {
        AppContext *app;
        int32_t width, height, minimum, maximum, page;
        int rc;
    } cases[] = {
        {nullptr, 6, 100, 0, 100, 10, APP_ERR_NULL}, {&app, 2, 100, 0, 100, 10, APP_ERR_KIND},
        {&app, 6, 2, 0, 100, 10, APP_ERR_KIND},      {&app, 6, 100, 5, 4, 10, APP_ERR_KIND},
        {&app, 6, 100, 0, 100, 0, APP_ERR_KIND},     {&app, 6, 100, 0, 100, -1, APP_ERR_KIND},
        {&app, 3, 3, 0, 0, 1, 0}, /* the smallest bar, with nothing to scroll */
    };
    for (const auto &c : cases) {
        Bar b;
        EXPECT_EQ(UiScrollBar_create(c.app, &b.bar, 1, nullptr, nullptr, nullptr, 0, 0, c.width, c.height, c.minimum,
                                     c.maximum, c.page, 0, 0),
                  c.rc)
            << c.width << "x" << c.height << " " << c.minimum << ".." << c.maximum << " page " << c.page;
        EXPECT_EQ(b.bar != nullptr, c.rc == 0);
    }
}

TEST(UiScrollBar, ThumbLengthAndPlace)
{
    AppContext app{};
    const struct {
        int32_t height, minimum, maximum, page, position;
        int noThumb;
        int32_t length, start, clamped;
    } cases[] = {
        {102, 0, 200, 100, 0, 0, 50, 1, 0},        /* half the range: half the track */
        {102, 0, 200, 100, 100, 0, 50, 51, 100},   /* the last position: the thumb at the travel's end */
        {102, 0, 200, 100, 500, 0, 50, 51, 100},   /* a position past the end is clamped */
        {102, 0, 200, 100, -7, 0, 50, 1, 0},
        {200, 0, 1000, 10, 0, 0, 20, 1, 0},        /* never shorter than 20 pixels */
        {102, 50, 250, 100, 100, 0, 50, 26, 100},  /* a range that does not start at 0 */
        {102, 0, 100, 100, 0, 1, 0, 0, 0},         /* the page covers the range: no thumb */
        {102, 0, 100, 150, 0, 1, 0, 0, 0},
        {22, 0, 1000, 10, 0, 1, 0, 0, 0},          /* no room for the least thumb to move */
    };
    for (const auto &c : cases) {
        Bar b;
        ASSERT_EQ(UiScrollBar_create(&app, &b.bar, 1, nullptr, nullptr, nullptr, 0, 0, 6, c.height, c.minimum,
                                     c.maximum, c.page, c.position, 0),
                  0);
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " page " << c.page << " at " << c.position);
        EXPECT_EQ(b.bar->noThumb, c.noThumb);
        EXPECT_EQ(b.bar->thumbLength, c.length);
        if (!c.noThumb) {
            EXPECT_EQ(b.bar->thumbStart, c.start);
            EXPECT_EQ(UiScrollBar_getPosition(b.bar), c.clamped);
        } else {
            EXPECT_EQ(UiScrollBar_getPosition(b.bar), 0);
            EXPECT_EQ(UiScrollBar_pointer(b.bar, 1, 2, 10), 0) << "a bar without a thumb takes a press";
        }
    }
}

// A drag: a press inside the thumb keeps its grip, a press beside it brings the thumb's middle to
// the finger; positions follow the thumb across the travel and stop at both ends.
TEST(UiScrollBar, DraggingTheThumb)
{
    AppContext app{};
    Heard heard;
    Bar b;
    // Track 102 long at y 10: thumb 50, travel 51, positions 0..100.
    ASSERT_EQ(UiScrollBar_create(&app, &b.bar, 1, nullptr, Heard::change, &heard, 4, 10, 6, 102, 0, 200, 100, 0, 0), 0);
    EXPECT_EQ(UiScrollBar_pointer(b.bar, 1, 20, 20), 0) << "a press beside the bar";
    EXPECT_EQ(UiScrollBar_pointer(b.bar, 1, 6, 10 + 10), 1); /* 9 pixels into the thumb */
    EXPECT_EQ(UiScrollBar_pointer(b.bar, 2, 6, 10 + 40), 1); /* thumb at 31: (31 - 1) * 100 / 50 */
    EXPECT_EQ(b.bar->thumbStart, 31);
    EXPECT_EQ(UiScrollBar_pointer(b.bar, 2, 6, 10 + 400), 1); /* far below: the end */
    EXPECT_EQ(UiScrollBar_pointer(b.bar, 2, 6, 10 - 400), 1); /* far above: the start */
    EXPECT_EQ(UiScrollBar_pointer(b.bar, 3, 6, 10 - 400), 1);
    const std::vector<std::pair<int, int32_t>> want = {
        {UI_SCROLL_BEGIN, 0}, {UI_SCROLL_CHANGED, 60}, {UI_SCROLL_CHANGED, 100}, {UI_SCROLL_CHANGED, 0}, {UI_SCROLL_END, 0}};
    EXPECT_EQ(heard.calls, want);
    heard.calls.clear();
    // A press beside the thumb (at 90) grips its middle (25): the first move brings it there, 65
    // clamped to the travel's end.
    EXPECT_EQ(UiScrollBar_pointer(b.bar, 1, 6, 10 + 90), 1);
    EXPECT_EQ(UiScrollBar_getPosition(b.bar), 0) << "a press alone moves the thumb";
    EXPECT_EQ(UiScrollBar_pointer(b.bar, 2, 6, 10 + 90), 1);
    EXPECT_EQ(UiScrollBar_getPosition(b.bar), 100);
    EXPECT_EQ(b.bar->thumbStart, 51);
    UiScrollBar_pointer(b.bar, 3, 6, 10 + 90);
    // Moves without a press are not the bar's; an inactive bar takes nothing.
    EXPECT_EQ(UiScrollBar_pointer(b.bar, 2, 6, 10 + 20), 0);
    UiScrollBar_setState(b.bar, UI_SCROLL_INACTIVE);
    EXPECT_EQ(UiScrollBar_pointer(b.bar, 1, 6, 10 + 20), 0);
}

TEST(UiScrollBar, ArrowsStepWithinTheRange)
{
    AppContext app{};
    Heard heard;
    Bar b;
    // A horizontal bar 6 high: the arrows take 6 pixels at each end of its 140.
    ASSERT_EQ(UiScrollBar_create(&app, &b.bar, 0, nullptr, Heard::change, &heard, 0, 0, 140, 6, 0, 100, 20, 75, 10), 0);
    EXPECT_EQ(b.bar->width, 128);
    EXPECT_EQ(b.bar->trackX, 6);
    EXPECT_EQ(UiScrollBar_getPosition(b.bar), 75);
    UiScrollBar_arrow(b.bar, 1);
    EXPECT_EQ(UiScrollBar_getPosition(b.bar), 80); /* the last position, not 85 */
    UiScrollBar_arrow(b.bar, 0);
    EXPECT_EQ(UiScrollBar_getPosition(b.bar), 70);
    const std::vector<std::pair<int, int32_t>> want = {{UI_SCROLL_BEGIN, 75}, {UI_SCROLL_CHANGED, 80}, {UI_SCROLL_END, 80},
                                                       {UI_SCROLL_BEGIN, 80}, {UI_SCROLL_CHANGED, 70}, {UI_SCROLL_END, 70}};
    EXPECT_EQ(heard.calls, want);
}

// The document view's bar: shown while the page is taller than the view, its thumb where the view
// is; dragging it moves the page by the bar's steps and settles at the release; a page that fits,
// a new document or a new size take it away.
namespace {
struct Pans {
    std::vector<std::vector<int32_t>> calls;
    static Pans *current;
    static int pan(AppContext *, int32_t dx, int32_t dy, int moving)
    {
        current->calls.push_back({dx, dy, moving});
        return 1;
    }
};
Pans *Pans::current = nullptr;

struct ViewWithTree {
    AppContext app{};
    UiDocView *view = nullptr;
    Pans pans;
    ViewWithTree()
    {
        EXPECT_EQ(UiTree_create(&app.uiTree, nullptr, nullptr), 0);
        EXPECT_EQ(UiDocView_create(&app, 240, 300, &view), 0);
        Pans::current = &pans;
        view->pan = Pans::pan;
    }
    ~ViewWithTree()
    {
        UiDocView_destroy(view);
        UiTree_destroy(app.uiTree);
    }
    // The view drawn whole onto a 240x300 canvas (no frame buffer: white paper).
    std::vector<uint16_t> draw()
    {
        TreePixels shot{240, 300};
        shot.draw(app.uiTree);
        return shot.pixels;
    }
};
} // namespace

TEST(DocViewScrollBar, ShownForATallPageWithTheThumbWhereTheViewIs)
{
    ViewWithTree t;
    const struct {
        int32_t page[4];
        bool bar;
        int32_t position, thumbStart;
    } cases[] = {
        {{0, 0, 240, 300}, false, 0, 0},        /* the page fits the view */
        {{0, 0, 240, 1200}, true, 0, 1},        /* four views long: the thumb at the top */
        {{0, -450, 240, 750}, true, 450, 113},  /* 1 + 450 * (225 - 1) / 900 */
        {{0, -900, 240, 300}, true, 900, 225},  /* the page's end */
        {{-100, -450, 500, 750}, true, 450, 113}, /* zoomed wider: only the height counts */
        {{0, 20, 240, 200}, false, 0, 0},       /* a short page again: the bar goes */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page[1]);
        UiDocView_syncScrollBar(t.view, c.page);
        ASSERT_EQ(t.view->bar != nullptr, c.bar);
        if (!c.bar)
            continue;
        EXPECT_EQ(UiScrollBar_getPosition(t.view->bar), c.position);
        EXPECT_EQ(t.view->bar->thumbLength, 74); /* 300 * 298 / 1200 */
        EXPECT_EQ(t.view->bar->thumbStart, c.thumbStart);
        EXPECT_EQ(t.view->bar->trackX, 240 - UI_SCROLL_THICKNESS);
    }
    UiDocView_syncScrollBar(t.view, nullptr);
    EXPECT_EQ(t.view->bar, nullptr) << "no page shown, no bar";
    EXPECT_TRUE(t.pans.calls.empty()) << "showing the bar moved the page";
}

TEST(DocViewScrollBar, DrawnOverThePageAtTheRightEdge)
{
    ViewWithTree t;
    const int32_t page[4] = {0, 0, 240, 1200};
    UiDocView_syncScrollBar(t.view, page);
    const std::vector<uint16_t> px = t.draw();
    const int x = 240 - UI_SCROLL_THICKNESS / 2;
    EXPECT_EQ(px[10 * 240 + x], Ui_rgb565(0x808080)) << "the thumb at the top";
    EXPECT_EQ(px[200 * 240 + x], Ui_rgb565(0xd8d8d8)) << "the track below it";
    EXPECT_EQ(px[200 * 240 + 240 - UI_SCROLL_THICKNESS - 1], 0xffff) << "the page beside the bar";
    UiDocView_syncScrollBar(t.view, nullptr);
    EXPECT_EQ(t.draw()[200 * 240 + x], 0xffff) << "the page again where the bar was";
}

TEST(DocViewScrollBar, DraggingTheThumbMovesThePage)
{
    ViewWithTree t;
    const int32_t page[4] = {0, -450, 240, 750};
    UiDocView_syncScrollBar(t.view, page);
    ASSERT_NE(t.view->bar, nullptr);
    const int x = 240 - 3, grip = 113 + 10;
    UiDocView_pointer(t.view, 1, x, grip, 1000, 0);
    EXPECT_TRUE(t.view->barDragging);
    UiDocView_pointer(t.view, 2, x, grip + 56, 1040, 0); /* thumb at 169: 168 * 900 / 224 = 675 */
    // Updates from the display while the finger holds the thumb do not move it back.
    UiDocView_syncScrollBar(t.view, page);
    EXPECT_EQ(UiScrollBar_getPosition(t.view->bar), 675);
    UiDocView_pointer(t.view, 2, x, grip + 1000, 1080, 0); /* far below: the page's end */
    UiDocView_pointer(t.view, 3, x, grip + 1000, 1120, 0);
    EXPECT_FALSE(t.view->barDragging);
    const std::vector<std::vector<int32_t>> want = {{0, -225, 1}, {0, -225, 1}, {0, 0, 0}};
    EXPECT_EQ(t.pans.calls, want);
    // The display's new place of the page moves the thumb; a press beside the bar still drags the
    // page itself.
    const int32_t end[4] = {0, -900, 240, 300};
    UiDocView_syncScrollBar(t.view, end);
    EXPECT_EQ(UiScrollBar_getPosition(t.view->bar), 900);
    t.pans.calls.clear();
    UiDocView_pointer(t.view, 1, 100, 200, 2000, 0);
    UiDocView_pointer(t.view, 2, 100, 150, 2040, 0);
    UiDocView_pointer(t.view, 2, 100, 100, 2080, 0);
    EXPECT_FALSE(t.view->barDragging);
    ASSERT_FALSE(t.pans.calls.empty()) << "a drag on the page did not pan it";
    EXPECT_LT(t.pans.calls.back()[1], 0);
    UiDocView_pointer(t.view, 3, 100, 100, 2400, 0);
}

TEST(DocViewScrollBar, ANewPageLengthNewDocumentOrSizeRemakesTheBar)
{
    ViewWithTree t;
    const int32_t page[4] = {0, 0, 240, 1200};
    UiDocView_syncScrollBar(t.view, page);
    const int32_t longer[4] = {0, -100, 240, 2300};
    UiDocView_syncScrollBar(t.view, longer);
    ASSERT_NE(t.view->bar, nullptr);
    EXPECT_EQ(t.view->bar->thumbLength, 37); /* 300 * 298 / 2400 */
    EXPECT_EQ(UiScrollBar_getPosition(t.view->bar), 100);
    UiDocView_reset(t.view);
    EXPECT_EQ(t.view->bar, nullptr) << "a new document starts without the old one's bar";
    UiDocView_syncScrollBar(t.view, page);
    UiDocView_resize(t.view, 320, 240);
    EXPECT_EQ(t.view->bar, nullptr);
    UiDocView_syncScrollBar(t.view, page);
    ASSERT_NE(t.view->bar, nullptr);
    EXPECT_EQ(t.view->bar->trackX, 320 - UI_SCROLL_THICKNESS);
    EXPECT_EQ(t.view->bar->height, 240);
}

// The link label: a press on a link shows its address in a bubble under the finger, kept inside
// the view; it follows the finger, goes 4000 ms after the release or at the next press, and a
// press beside any link shows none.
namespace {
uint32_t g_testNow = 0;
uint32_t testClock() { return g_testNow; }
char16_t *fakeLink(AppContext *, int32_t x, int32_t)
{
    // Links on the left half of the view only.
    return x < 120 ? Ustring_strdup(u"http://a.example/page") : nullptr;
}
} // namespace

TEST(DocViewLinkLabel, ShownUnderTheFingerOnALinkAndGoneAfterItsTime)
{
    ViewWithTree t;
    t.view->linkAt = fakeLink;
    App_setClock(testClock);
    const struct {
        int32_t x, y;
        bool shown;
        int wantX, wantY; /* -1: the label's middle at x */
    } cases[] = {
        {100, 100, true, -1, 112}, /* centred under the finger, 12 pixels below it */
        {2, 100, true, 0, 112},    /* pushed right to the view's edge */
        {100, 295, true, -1, -2},  /* no room below: above the finger */
        {200, 100, false, 0, 0},   /* no link there */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x * 1000 + c.y);
        g_testNow += 10000;
        UiDocView_pointer(t.view, 1, c.x, c.y, g_testNow, 0);
        ASSERT_EQ(t.view->linkLabel != nullptr, c.shown);
        if (c.shown) {
            UiWidget *l = t.view->linkLabel;
            EXPECT_EQ(Ustring_strcmp(t.view->linkText, u"http://a.example/page"), 0);
            if (c.wantX < 0)
                EXPECT_EQ(l->x + l->width / 2, c.x);
            else
                EXPECT_EQ(l->x, c.wantX);
            if (c.wantY < 0)
                EXPECT_EQ(l->y + l->height, c.y - 12);
            else
                EXPECT_EQ(l->y, c.wantY);
            EXPECT_GE(l->x, 0);
            EXPECT_LE(l->x + l->width, 240);
            EXPECT_GE(l->y, 0);
            EXPECT_LE(l->y + l->height, 300);
        }
        UiDocView_pointer(t.view, 3, c.x, c.y, g_testNow + 100, 0);
    }
    // It follows the finger; after the release it stays 4000 ms, then goes.
    g_testNow += 10000;
    UiDocView_pointer(t.view, 1, 40, 100, g_testNow, 0);
    UiDocView_pointer(t.view, 2, 40, 140, g_testNow + 40, 0);
    ASSERT_NE(t.view->linkLabel, nullptr);
    EXPECT_EQ(t.view->linkLabel->y, 152);
    const std::vector<uint16_t> px = t.draw();
    const UiWidget *l = t.view->linkLabel;
    EXPECT_EQ(px[(l->y + l->height / 2) * 240 + l->x + 2], Ui_rgb565(0xc00000)) << "the bubble's red";
    EXPECT_EQ(px[l->y * 240 + l->x + 2], Ui_rgb565(0xc0c0c0)) << "its border";
    UiDocView_pointer(t.view, 3, 40, 140, g_testNow + 6000, 0); /* held long: the time runs from here */
    App_TickResult r{};
    g_testNow += 6000 + 3999;
    UiDocView_animate(t.view, &r);
    EXPECT_NE(t.view->linkLabel, nullptr);
    EXPECT_EQ(r.busy, 1) << "the label's end needs further ticks";
    g_testNow += 1;
    UiDocView_animate(t.view, &r);
    EXPECT_EQ(t.view->linkLabel, nullptr);
    // A press elsewhere takes a shown label away at once.
    UiDocView_pointer(t.view, 1, 40, 100, g_testNow, 0);
    UiDocView_pointer(t.view, 3, 40, 100, g_testNow + 50, 0);
    ASSERT_NE(t.view->linkLabel, nullptr);
    UiDocView_pointer(t.view, 1, 200, 100, g_testNow + 500, 0);
    EXPECT_EQ(t.view->linkLabel, nullptr);
    UiDocView_pointer(t.view, 3, 200, 100, g_testNow + 600, 0);
    App_setClock(nullptr);
}

// The zoom box: a zoom drag that turns sideways draws a box of the view's shape from the press;
// its release zooms so that the box fills the view. Boxes under 64 pixels (at the zoom) both
// ways are none.
TEST(DocViewZoomBox, ShapeAndSize)
{
    const struct {
        int32_t px, py, qx, qy, zoom;
        int made;
        int32_t box[4];
    } cases[] = {
        {20, 20, 140, 40, 0x10000, 1, {20, 20, 120, 150}},  /* wide: heightened to 240x300's shape */
        {200, 250, 180, 100, 0x10000, 1, {80, 100, 120, 150}}, /* tall, up and to the left */
        {20, 20, 60, 60, 0x10000, 0, {0, 0, 0, 0}},         /* 40 x 40: under 64 and 80 */
        {20, 20, 60, 60, 0x8000, 1, {20, 20, 40, 50}},      /* at half the zoom 32 is enough */
        {20, 20, 84, 21, 0x10000, 1, {20, 20, 64, 80}},     /* exactly the least width */
    };
    for (const auto &c : cases) {
        int32_t box[4] = {-1, -1, -1, -1};
        EXPECT_EQ(UiDocView_zoomBox(c.px, c.py, c.qx, c.qy, c.zoom, 240, 300, box), c.made) << c.qx << "," << c.qy;
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(box[i], c.box[i]) << c.qx << "," << c.qy << " [" << i << "]";
    }
}

namespace {
struct Zooms {
    std::vector<std::vector<int32_t>> calls;
    static Zooms *current;
    static int zoom(AppContext *, int32_t scale, int32_t cx, int32_t cy, int moving)
    {
        current->calls.push_back({scale, cx, cy, moving});
        return 1;
    }
};
Zooms *Zooms::current = nullptr;
} // namespace

TEST(DocViewZoomBox, ASidewaysZoomDragDrawsTheBoxAndZoomsIntoIt)
{
    ViewWithTree t;
    Zooms zooms;
    Zooms::current = &zooms;
    t.view->zoomTo = Zooms::zoom;
    // The second press of a double click, then sideways: the zoom drag gives way to the box.
    UiDocView_pointer(t.view, 1, 40, 60, 1000, 1);
    UiDocView_pointer(t.view, 2, 70, 62, 1040, 0);
    UiDocView_pointer(t.view, 2, 100, 64, 1080, 0);
    ASSERT_TRUE(t.view->zoomBoxing);
    UiDocView_pointer(t.view, 2, 160, 70, 1120, 0);
    ASSERT_NE(t.view->boxWidget, nullptr) << "no box drawn";
    EXPECT_EQ(t.view->boxWidget->x, 40);
    EXPECT_EQ(t.view->boxWidget->width, 120);
    EXPECT_EQ(t.view->boxWidget->height, 150);
    // Drawn half translucent over the paper.
    const std::vector<uint16_t> px = t.draw();
    const uint16_t under = px[100 * 240 + 100];
    EXPECT_NE(under, 0xffff);
    EXPECT_NE(under, Ui_rgb565(0xf094f0));
    EXPECT_EQ(px[100 * 240 + 30], 0xffff) << "the paper beside the box";
    zooms.calls.clear();
    UiDocView_pointer(t.view, 3, 160, 70, 1160, 0);
    EXPECT_FALSE(t.view->zoomBoxing);
    EXPECT_EQ(t.view->boxWidget, nullptr);
    // Twice the zoom (240 / 120) around (40 * 240 / 120, 60 * 300 / 150 + 20).
    const std::vector<std::vector<int32_t>> want = {{0x20000, 80, 140, 0}};
    EXPECT_EQ(zooms.calls, want);
    // A box too small zooms nothing.
    zooms.calls.clear();
    UiDocView_pointer(t.view, 1, 40, 60, 3000, 1);
    UiDocView_pointer(t.view, 2, 70, 62, 3040, 0);
    UiDocView_pointer(t.view, 2, 75, 62, 3080, 0);
    UiDocView_pointer(t.view, 3, 75, 62, 3120, 0);
    EXPECT_TRUE(zooms.calls.empty());
    EXPECT_EQ(t.view->boxWidget, nullptr);
}

// The corner button: shown at the bottom-right while the host says the window is in full screen;
// a tap on it asks the host to leave full screen and moves nothing; gone in the normal window.
namespace {
int g_fullScreen = 0;
std::vector<std::pair<int, int>> g_hostCalls;
void cornerHost(int code, void *data)
{
    if (code == APP_HOST_FULLSCREEN_STATE)
        *(int *)data = g_fullScreen;
    else if (code == APP_HOST_LEAVE_FULLSCREEN)
        g_hostCalls.push_back({code, *(int *)data});
}
} // namespace

TEST(DocViewCorner, ShownInFullScreenAndTappedToLeaveIt)
{
    ViewWithTree t;
    t.app.hostCallback = cornerHost;
    g_hostCalls.clear();
    g_fullScreen = 0;
    UiDocView_resize(t.view, 240, 320);
    EXPECT_EQ(t.view->corner, nullptr) << "a corner button in the normal window";
    g_fullScreen = 1;
    UiDocView_resize(t.view, 240, 320);
    ASSERT_NE(t.view->corner, nullptr);
    EXPECT_EQ(t.view->corner->x, 240 - DOCVIEW_CORNER_SIZE);
    EXPECT_EQ(t.view->corner->y, 320 - DOCVIEW_CORNER_SIZE);
    // A press on it that slides off does nothing; a tap asks to leave full screen.
    UiDocView_pointer(t.view, 1, 230, 310, 1000, 0);
    UiDocView_pointer(t.view, 3, 100, 100, 1100, 0);
    EXPECT_TRUE(g_hostCalls.empty());
    UiDocView_pointer(t.view, 1, 230, 310, 2000, 0);
    UiDocView_pointer(t.view, 3, 231, 311, 2100, 0);
    const std::vector<std::pair<int, int>> want = {{APP_HOST_LEAVE_FULLSCREEN, 0}};
    EXPECT_EQ(g_hostCalls, want);
    EXPECT_TRUE(t.pans.calls.empty()) << "the button's presses moved the page";
    g_fullScreen = 0;
    UiDocView_resize(t.view, 240, 272);
    EXPECT_EQ(t.view->corner, nullptr);
}
