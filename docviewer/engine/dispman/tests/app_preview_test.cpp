// Quick redraws of a page: a redraw whose page costs more than the display's limit, and every step
// of a zoom gesture, show the page's kept thumbnail stretched over the page's place instead of
// drawing the page; the page itself is drawn over it once the queue is idle (after the redraw) or
// the gesture has ended. The page's own drawing is held at a gate while the screen is checked,
// so the preview is seen before the full drawing replaces it.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "bitmap.h"
#include "edr_view.h"
#include "pdfobjects.h"

#include "app_screen_fixture.h"
#include "tree_pixels.h"

namespace {

const uint16_t kRed = 0xF800, kYellow = 0xFFE0, kCyan = 0x07FF;

// One page of 200 x 260 points filled red.
std::string redPdf()
{
    const std::string content = "1 0 0 rg 0 0 200 260 re f";
    return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 260] /Contents 4 0 R >>",
                           "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                               "\nendstream"});
}

// The page's own drawing (not thumbnails) waits while the gate is closed.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool closed = false;
    int fastWaiting = 0; /* quick direct drawings that reached the closed gate */
    int fastDone = 0;    /* quick direct drawings finished since the gate last closed */
    int (*render)(void *, Edr_Doc *, intptr_t, intptr_t, const Matrix *, Bitmap *, const RenderOptions *,
                  int32_t *) = nullptr;
} gate;

int gatedRender(void *data, Edr_Doc *doc, intptr_t v1, intptr_t v2, const Matrix *m, Bitmap *target,
                const RenderOptions *o, int32_t *pending)
{
    if (!(o->flags & 8u)) {
        std::unique_lock<std::mutex> l(gate.m);
        if (gate.closed) {
            if (o->flags & RENDER_FLAG_FAST)
                gate.fastWaiting++;
            gate.cv.wait_for(l, std::chrono::seconds(60), [] { return !gate.closed; });
        }
    }
    const int rc = gate.render(data, doc, v1, v2, m, target, o, pending);
    if (!(o->flags & 8u) && (o->flags & RENDER_FLAG_FAST)) {
        std::lock_guard<std::mutex> l(gate.m);
        gate.fastDone++;
    }
    return rc;
}

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, count = 0; /* x1, y1 inclusive */
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};

struct ThumbnailPreview : AppScreenTest {
    int thumbHeight = 1;
    void SetUp() override
    {
        AppScreenTest::SetUp();
        if (HasFatalFailure())
            return;
        Dispman_ViewOps ops;
        Dispman_getOps(Dispman_get(engine), &ops);
        gate.render = ops.render;
        gate.closed = false;
        gate.fastWaiting = 0;
        ops.render = gatedRender;
        Dispman_setViewOps(engine, &ops);
    }
    void TearDown() override
    {
        openGate();
        AppScreenTest::TearDown();
    }
    void closeGate()
    {
        std::lock_guard<std::mutex> l(gate.m);
        gate.closed = true;
        gate.fastWaiting = 0;
        gate.fastDone = 0;
    }
    void openGate()
    {
        std::lock_guard<std::mutex> l(gate.m);
        gate.closed = false;
        gate.cv.notify_all();
    }
    int fastWaiting()
    {
        std::lock_guard<std::mutex> l(gate.m);
        return gate.fastWaiting;
    }
    int fastDone()
    {
        std::lock_guard<std::mutex> l(gate.m);
        return gate.fastDone;
    }
    Box boxOf(uint16_t colour) const
    {
        Box b;
        for (int y = 0; y < app->screen->height; y++)
            for (int x = 0; x < app->screen->width; x++)
                if (frameAt(x, y) == colour) {
                    b.count++;
                    b.x0 = std::min(b.x0, x);
                    b.y0 = std::min(b.y0, y);
                    b.x1 = std::max(b.x1, x);
                    b.y1 = std::max(b.y1, y);
                }
        return b;
    }
    void save(const char *name) const
    {
        TreePixels px(app->screen->width, app->screen->height);
        px.pixels.assign(app->screen->frame, app->screen->frame + px.pixels.size());
        px.save(name);
    }
    void setCostLimit(int32_t limit)
    {
        Dispman_Display *d = display();
        Pal_Mutex_lock(&d->viewLock);
        d->cost[0] = limit;
        Pal_Mutex_unlock(&d->viewLock);
    }
    // Shows the red page and gives its view a thumbnail of another look: its upper half yellow,
    // its lower half cyan. Answers the red page's box on the screen.
    Box showWithTwoColourThumbnail()
    {
        show(file("red.pdf", redPdf()));
        Edr_Doc *doc = app->documents->doc;
        void *owner = nullptr;
        intptr_t id = 0;
        Bitmap *kept = nullptr;
        // The page's drawing and its thumbnail, as the strip asks for it.
        EXPECT_TRUE(runUntil([&] {
            if (!kept && Edr_View_getKeysByIndex(&owner, &id, doc, 0) == 0) {
                // Asked as the page strip asks: the thumbnail thread draws it if there is none.
                uint16_t *pixels = nullptr;
                int32_t w = 0, h = 0;
                if (Dispman_pageThumbnail(engine, doc, (intptr_t)owner, id, 40, 40, &pixels, &w, &h) == 0)
                    Pal_Mem_free(pixels);
                if (Edr_View_copyThumbnail(doc, owner, id, &kept) != 0)
                    kept = nullptr;
            }
            return kept && App_Display_placed(app) && boxOf(kRed).count > 1000;
        })) << "the page or its thumbnail never came: thumbnail " << (kept != nullptr) << ", placed "
            << App_Display_placed(app) << ", red " << boxOf(kRed).count << ", middle " << std::hex
            << frameAt(app->screen->width / 2, app->screen->height / 2);
        if (!kept)
            return Box{};
        thumbHeight = kept->height;
        // The page made small enough to show whole, so that its box on the screen is its place.
        const int32_t scale = App_Display_scale(app);
        EXPECT_EQ(App_Display_zoomTo(app, scale / 2, 0, 0, 0), 1);
        EXPECT_TRUE(runUntil([&] {
            Box red = boxOf(kRed);
            return App_Display_placed(app) && red.count > 1000 &&
                   red.x1 < app->screen->width - 2 && red.y1 < app->screen->height - 2;
        })) << "the page never showed whole: red " << boxOf(kRed).x0 << "," << boxOf(kRed).y0 << " " << boxOf(kRed).x1
            << "," << boxOf(kRed).y1;
        Bitmap *two = nullptr;
        EXPECT_EQ(Bitmap_create(&two, kept->width, kept->height, 4, 0x10000), 0);
        for (int y = 0; y < two->height; y++)
            for (int x = 0; x < two->width; x++)
                ((uint16_t *)(two->pixels + (size_t)y * two->stride))[x] = 2 * y < two->height ? kYellow : kCyan;
        Bitmap_destroy(kept);
        EXPECT_EQ(Edr_View_setThumbnail(doc, owner, id, two), 0);
        return boxOf(kRed);
    }
    // The screen shows the thumbnail and nothing of the page's own drawing.
    bool showsPreview() const
    {
        return boxOf(kRed).count == 0 && boxOf(kYellow).count > 100 && boxOf(kCyan).count > 100;
    }
    // The two halves together cover the page's box (within a pixel), split near its middle.
    void expectPreviewCovers(const Box &page) const
    {
        Box yellow = boxOf(kYellow), cyan = boxOf(kCyan);
        EXPECT_NEAR(yellow.x0, page.x0, 1);
        EXPECT_NEAR(yellow.x1, page.x1, 1);
        EXPECT_NEAR(cyan.x0, page.x0, 1);
        EXPECT_NEAR(cyan.x1, page.x1, 1);
        EXPECT_NEAR(yellow.y0, page.y0, 1);
        EXPECT_NEAR(cyan.y1, page.y1, 1);
        // Between the halves a band of blended rows as high as one thumbnail row stretched.
        const int middle = (page.y0 + page.y1 + 1) / 2;
        const int row = page.height() / thumbHeight + 2;
        EXPECT_LE(yellow.y1, middle);
        EXPECT_GE(yellow.y1, middle - row);
        EXPECT_GE(cyan.y0, middle);
        EXPECT_LE(cyan.y0, middle + row);
    }
};

} // namespace

TEST_F(ThumbnailPreview, ARedrawOverTheCostLimitShowsTheThumbnailThenThePage)
{
    const Box page = showWithTwoColourThumbnail();
    ASSERT_FALSE(HasFailure());
    ASSERT_GT(page.count, 1000);

    // Within the limit the quick redraw draws the page itself.
    setCostLimit(0x7fffffff);
    closeGate();
    ASSERT_EQ(Dispman_requestRedraw(engine, DISPMAN_WORD1_FAST, 1, display(), nullptr), 0);
    ASSERT_TRUE(eventually([&] { return fastWaiting() > 0; })) << "the page was not drawn directly";
    EXPECT_EQ(boxOf(kYellow).count + boxOf(kCyan).count, 0);
    openGate();
    // The screen showed the page already: the direct drawing must have finished before the next
    // request, or that request could find it still under way.
    ASSERT_TRUE(
        runUntil([&] { return fastDone() > 0 && App_Display_placed(app) && boxOf(kRed).count == page.count; }));

    // Over the limit: the thumbnail, stretched over the page's place.
    setCostLimit(1);
    closeGate();
    ASSERT_EQ(Dispman_requestRedraw(engine, DISPMAN_WORD1_FAST, 1, display(), nullptr), 0);
    ASSERT_TRUE(eventually([&] { return showsPreview(); })) << "no preview; red " << boxOf(kRed).count;
    save("preview_overcost");
    expectPreviewCovers(page);
    EXPECT_EQ(fastWaiting(), 0) << "the page was drawn as well";

    // Once the queue is idle the page itself replaces the preview.
    openGate();
    ASSERT_TRUE(runUntil([&] { return boxOf(kRed).count == page.count; })) << "the page never followed";
    EXPECT_EQ(boxOf(kYellow).count + boxOf(kCyan).count, 0);
}

TEST_F(ThumbnailPreview, AZoomGestureShowsTheThumbnailAtTheNewScaleUntilItEnds)
{
    const Box page = showWithTwoColourThumbnail();
    ASSERT_FALSE(HasFailure());
    ASSERT_GT(page.count, 1000);
    // However cheap the page, a zoom gesture previews.
    setCostLimit(0x7fffffff);
    const int32_t scale = App_Display_scale(app);
    const int cx = (page.x0 + page.x1) / 2, cy = (page.y0 + page.y1) / 2;

    closeGate();
    ASSERT_EQ(App_Display_zoomTo(app, scale / 2, cx, cy, 1), 1);
    ASSERT_TRUE(eventually([&] { return showsPreview(); })) << "no preview; red " << boxOf(kRed).count;
    save("preview_zoomgesture");
    Box yellow = boxOf(kYellow), cyan = boxOf(kCyan);
    Box half;
    half.x0 = std::min(yellow.x0, cyan.x0);
    half.x1 = std::max(yellow.x1, cyan.x1);
    half.y0 = yellow.y0;
    half.y1 = cyan.y1;
    // The page at half its size, the thumbnail stretched over exactly that.
    EXPECT_NEAR(half.width(), page.width() / 2, 3);
    EXPECT_NEAR(half.height(), page.height() / 2, 3);
    expectPreviewCovers(half);

    // The gesture's end draws the page itself at the new scale.
    ASSERT_EQ(App_Display_zoomTo(app, scale / 2, cx, cy, 0), 1);
    openGate();
    ASSERT_TRUE(runUntil([&] {
        Box red = boxOf(kRed);
        return red.count > 100 && std::abs(red.width() - half.width()) <= 1 &&
               std::abs(red.height() - half.height()) <= 1 && boxOf(kYellow).count + boxOf(kCyan).count == 0;
    })) << "the page never followed; red " << boxOf(kRed).count << " yellow " << boxOf(kYellow).count;
}
