// The zoom control's fits against a recording view: the zooms and scrolls each kind asks for,
// the limits, the fit applied again after a layout, and the reflow modes of a view that cannot
// reflow.
#include "ui/ui_zoomcontrol.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct FakeView {
    int32_t w = 0, h = 0, x = 0, y = 0, zoom = 0x10000;
    std::vector<std::vector<int32_t>> calls; /* {0 zoom, z, x, y, mode} or {1 scroll, x, y, mode} */
    UiZoomView ops()
    {
        UiZoomView v{};
        v.pageSize = [](void *a, int32_t *w, int32_t *h) {
            *w = ((FakeView *)a)->w;
            *h = ((FakeView *)a)->h;
        };
        v.zoomTo = [](void *a, int32_t z, int32_t x, int32_t y, int mode) {
            FakeView *f = (FakeView *)a;
            f->calls.push_back({0, z, x, y, mode});
            f->zoom = z;
            return 1;
        };
        v.scrollTo = [](void *a, int32_t x, int32_t y, int mode) {
            FakeView *f = (FakeView *)a;
            f->calls.push_back({1, x, y, mode});
            f->x = x;
            f->y = y;
            return 1;
        };
        v.position = [](void *a, int32_t *x, int32_t *y, int32_t *z) {
            FakeView *f = (FakeView *)a;
            *x = f->x;
            *y = f->y;
            *z = f->zoom;
        };
        v.arg = this;
        return v;
    }
};

struct Zoom {
    FakeView view;
    UiZoomControl *c = nullptr;
    Zoom(int32_t w, int32_t h)
    {
        view.w = w;
        view.h = h;
        const UiZoomView ops = view.ops();
        EXPECT_EQ(UiZoomControl_create(nullptr, &ops, 240, 320, 0x10000, nullptr, &c), 0);
    }
    ~Zoom() { UiZoomControl_destroy(c); }
};

TEST(ZoomControl, FitsByKind)
{
    struct Case {
        const char *what;
        int32_t pageW, pageH;
        UiFitRequest r;
        int32_t zoom, x, y;
    } cases[] = {
        // The zoom stays inside 1/16 .. 10.
        {"width, limited", 100, 100, {UI_FIT_WIDTH, 0, 0, 2000, 300}, 0xa0000, 0, 0},
        {"width, short page centred down", 120, 60, {UI_FIT_WIDTH, 0, 10, 240, 300}, 0x20000, 0, 10 + 90},
        {"width, tall page from the top", 120, 400, {UI_FIT_WIDTH, 0, 0, 240, 300}, 0x20000, 0, 0},
        {"page: the height decides, centred across", 120, 160, {UI_FIT_PAGE, 0, 0, 240, 300}, 122880, 7, 0},
        {"page: the width decides, centred down", 240, 100, {UI_FIT_PAGE, 0, 0, 240, 300}, 0x10000, 0, 100},
        {"half of a page narrower than the target", 200, 100, {UI_FIT_HALF, 0, 0, 240, 300}, 0x8000, 70, 125},
        {"half into a narrow target", 600, 100, {UI_FIT_HALF, 0, 0, 240, 300}, (240 << 16) / 600, 0, 130},
        {"unknown kind", 200, 100, {9, 5, 6, 240, 300}, 0x8000, 5, 6},
    };
    for (const Case &k : cases) {
        Zoom z(k.pageW, k.pageH);
        ASSERT_EQ(UiZoomControl_fit(z.c, &k.r), 1) << k.what;
        ASSERT_EQ(z.view.calls.size(), 2u) << k.what;
        EXPECT_EQ(z.view.calls[0], (std::vector<int32_t>{0, k.zoom, 0, 0, UI_ZOOM_STEP})) << k.what;
        EXPECT_EQ(z.view.calls[1], (std::vector<int32_t>{1, k.x, k.y, UI_SCROLL_TO})) << k.what;
    }
    // No page: nothing asked.
    Zoom none(0, 100);
    const UiFitRequest r{UI_FIT_WIDTH, 0, 0, 240, 300};
    EXPECT_EQ(UiZoomControl_fit(none.c, &r), 0);
    EXPECT_TRUE(none.view.calls.empty());
    EXPECT_EQ(UiZoomControl_fitWidthZoom(none.c, 240), 0x10000);
}

TEST(ZoomControl, FitWidthStateZoomLimitsAndTheRefitAfterLayout)
{
    Zoom z(120, 160);
    EXPECT_FALSE(UiZoomControl_isFitWidth(z.c, 240));
    const UiFitRequest r{UI_FIT_WIDTH, 0, 0, 240, 300};
    ASSERT_EQ(UiZoomControl_fit(z.c, &r), 1);
    EXPECT_TRUE(UiZoomControl_isFitWidth(z.c, 240));
    z.view.x = 3;
    EXPECT_FALSE(UiZoomControl_isFitWidth(z.c, 240));
    UiZoomControl_zoomTo(z.c, 1, 10, 20, UI_ZOOM_FINAL);
    EXPECT_EQ(z.view.calls.back(), (std::vector<int32_t>{0, UI_ZOOMCONTROL_MIN, 10, 20, UI_ZOOM_FINAL}));
    // The page changed its width with a layout: the remembered fit is applied again over the
    // screen below its top 20 pixels.
    z.view.calls.clear();
    z.view.w = 60;
    UiZoomControl_onDocumentEvent(z.c, UI_DOC_EVENT_LAID_OUT, 0);
    ASSERT_EQ(z.view.calls.size(), 2u);
    EXPECT_EQ(z.view.calls[0][1], 0x40000);
    EXPECT_EQ(z.view.calls[1], (std::vector<int32_t>{1, 0, 20, UI_SCROLL_TO}));
    // Flag 0x20 applies it once more and forgets it.
    UiZoomControl_onDocumentEvent(z.c, UI_DOC_EVENT_LAID_OUT, UI_DOC_EVENT_NO_REFIT);
    EXPECT_EQ(z.view.calls.size(), 4u);
    UiZoomControl_onDocumentEvent(z.c, UI_DOC_EVENT_LAID_OUT, 0);
    EXPECT_EQ(z.view.calls.size(), 4u);
    // A view that cannot reflow stays in the normal layout.
    EXPECT_EQ(UiZoomControl_setMode(z.c, 1), 0);
    EXPECT_EQ(UiZoomControl_mode(z.c), 0);
    UiZoomControl_onDocumentEvent(z.c, UI_DOC_EVENT_REFLOWED, 0);
    EXPECT_EQ(UiZoomControl_reflowDone(z.c), 0);
}

// A view that can reflow: the column is the screen's width in layout units, the resolution
// factor's fraction included (1.5 pixels a unit: 240 pixels are 160 units), read from the top at
// 1.0; a new size lays it out again, and the normal layout is asked for by mode 0.
TEST(ZoomControl, ReflowColumnsFollowTheResolutionFactor)
{
    static std::vector<std::vector<int32_t>> relayouts;
    relayouts.clear();
    FakeView view;
    view.w = 120;
    view.h = 160;
    UiZoomView ops = view.ops();
    ops.relayout = [](void *, int mode, int32_t column) {
        relayouts.push_back({mode, column});
        return 0;
    };
    UiZoomControl *c = nullptr;
    ASSERT_EQ(UiZoomControl_create(nullptr, &ops, 240, 320, 0x18000, nullptr, &c), 0);
    ASSERT_EQ(UiZoomControl_setMode(c, 1), 1);
    EXPECT_EQ(UiZoomControl_mode(c), UI_LAYOUT_REFLOW);
    ASSERT_EQ(relayouts.size(), 1u);
    EXPECT_EQ(relayouts[0], (std::vector<int32_t>{UI_LAYOUT_REFLOW, 160 << 16}));
    EXPECT_EQ(view.calls[0], (std::vector<int32_t>{0, 0x10000, 120, 160, UI_ZOOM_STEP}));
    EXPECT_EQ(view.calls[1], (std::vector<int32_t>{1, 0, 20, UI_SCROLL_TO}));
    UiZoomControl_onDocumentEvent(c, UI_DOC_EVENT_REFLOWED, 0);
    EXPECT_EQ(UiZoomControl_reflowDone(c), 1);
    UiZoomControl_setSize(c, 300, 320);
    ASSERT_EQ(relayouts.size(), 2u);
    EXPECT_EQ(relayouts[1], (std::vector<int32_t>{UI_LAYOUT_REFLOW, 200 << 16}));
    ASSERT_EQ(UiZoomControl_setMode(c, 2), 1);
    EXPECT_EQ(UiZoomControl_mode(c), UI_LAYOUT_REFLOW2);
    ASSERT_EQ(UiZoomControl_setMode(c, 0), 1);
    EXPECT_EQ(relayouts.back()[0], UI_LAYOUT_NORMAL);
    UiZoomControl_destroy(c);
}

} // namespace
