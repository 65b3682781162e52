// Page thumbnails the skin makes: the display's picture of the page fitted to the box, and what
// stands in for it when there is none (a later page not ready, the file-type icon, a white box),
// with the black outline asked for.
#include "app_internal.h"
#include "host_texts.h"
#include "test_skin.h"
#include "ui/ui_docview.h"
#include "ui/ui_skin.h"
#include "ui/ui_widget.h"
#include "edr_types.h"
#include "pal_mem.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The fake display's settings and its record: a nonzero rc makes every thumbnail request fail with
// that code, and current is the page shown.
struct PageSource {
    int rc = 0;
    int32_t current = 2;
    // Flat triples, so the first request's page is at index 0 and the second's would be at index
    // 3.
    std::vector<int32_t> asked; /* page, max width, max height */
};
// The view's callbacks are plain function pointers without captured state, so they reach the
// running fixture's source through this pointer. It holds one source, so two fixtures must not be
// in use at once.
PageSource *g_source = nullptr;

// A 40 x 80 page: red above, blue below, fitted into the box asked for as the display does.
int pageThumbnail(AppContext *, int32_t page, int32_t maxW, int32_t maxH, uint16_t **pixels, int32_t *w, int32_t *h)
{
    // Noted before the rc test, so failing requests are recorded too.
    g_source->asked.insert(g_source->asked.end(), {page, maxW, maxH});
    *pixels = nullptr;
    // A failure leaves the caller with a null pixel pointer and untouched sizes.
    if (g_source->rc)
        return g_source->rc;
    int32_t pw = 40, ph = 80;
    // Shrinks only, by the tighter of the two limits in 16.16 fixed point. For a 30 x 30 box byW
    // is 49152 and byH is 24576, so the smaller gives 15 x 30; a box of 40 x 80 or larger leaves
    // the page as it is.
    if (pw > maxW || ph > maxH) {
        const int64_t byW = (int64_t)maxW * 65536 / pw, byH = (int64_t)maxH * 65536 / ph;
        const int64_t k = byW < byH ? byW : byH;
        pw = (int32_t)(pw * k >> 16);
        ph = (int32_t)(ph * k >> 16);
    }
    *pixels = (uint16_t *)Pal_Mem_malloc(sizeof(uint16_t) * (size_t)pw * ph);
    // The colour changes at half the fitted height, so the top and bottom rows tell whether the
    // whole height of the page arrived. The buffer goes to the caller; nothing here frees it.
    for (int32_t y = 0; y < ph; y++)
        for (int32_t x = 0; x < pw; x++)
            (*pixels)[y * pw + x] = Ui_rgb565(y < ph / 2 ? 0xff0000 : 0x0000ff);
    *w = pw;
    *h = ph;
    return 0;
}

// Puts a 16-bit pixel together from its two bytes, low byte first, the order testSkin writes them
// in. The stride counts bytes, not pixels.
uint16_t pixelAt(const Bitmap *b, int x, int y)
{
    const uint8_t *p = b->pixels + (size_t)y * b->stride + (size_t)x * 2;
    return (uint16_t)(p[0] | p[1] << 8);
}

// A skin and a document view on one tree, with the view's page callbacks replaced by the fake
// source. Slot 57 (6 x 6, green) and slot 69 (5 x 5, grey) differ in size and colour, so a test
// can tell which icon it was given.
struct Fixture {
    AppContext app{};
    UiSkin *skin = nullptr;
    UiDocView *view = nullptr;
    PageSource source;
    Fixture()
    {
        g_source = &source;
        App_setHostServices(&kHost);
        EXPECT_EQ(UiTree_create(&app.uiTree, nullptr, nullptr), 0);
        skin = testSkin(app.uiTree, {{57, 6, 6, 0x00ff00}, {69, 5, 5, 0x808080}});
        EXPECT_EQ(UiDocView_create(&app, 240, 300, &view), 0);
        view->pages.current = [](AppContext *) { return g_source->current; };
        view->pages.thumbnail = pageThumbnail;
    }
    ~Fixture()
    {
        UiDocView_destroy(view);
        UiTree_destroy(app.uiTree);
        UiSkin_destroy(skin);
        App_setHostServices(nullptr);
    }
};

} // namespace

// Without UI_THUMB_PAGE the request's page number is ignored and the view's current page, 2, is
// asked for. In the third case the minimum height of 100 would make the 40 x 80 page 50 wide, so
// the width is cut to 30 instead of the picture being squeezed.
TEST(SkinThumbnail, ThePagesPictureFittedToTheBox)
{
    const struct {
        const char *what;
        int flags;
        int32_t page;
        UiImageFit fit;
        int32_t askedPage, w, h;
    } cases[] = {
        {"the current page at a maximum width", 0, 0, {UI_FIT_MAX_WIDTH, 0, 0, 20, 0}, 2, 20, 40},
        {"a given page in a box", UI_THUMB_PAGE, 4, {UI_FIT_MAX_WIDTH | UI_FIT_MAX_HEIGHT, 0, 0, 30, 30}, 4, 15, 30},
        {"raised to a minimum height and cut", UI_THUMB_PAGE, 0,
         {UI_FIT_MAX_WIDTH | UI_FIT_MIN_HEIGHT, 0, 100, 30, 0}, 0, 30, 100},
        {"no limit keeps the picture's size", 0, 0, {0, 0, 0, 0, 0}, 2, 40, 80},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case starts with an empty record, so asked[0] belongs to this
        // case.
        Fixture f;
        UiThumbnailRequest req{c.flags, c.page, c.fit};
        UiImage *im = nullptr;
        ASSERT_EQ(UiSkin_thumbnail(f.skin, f.view, &req, nullptr, 3, 4, &im), 0);
        ASSERT_NE(im, nullptr);
        ASSERT_GE(f.source.asked.size(), 1u);
        EXPECT_EQ(f.source.asked[0], c.askedPage);
        const Bitmap *col = nullptr;
        UiImage_getBitmaps(im, &col, nullptr);
        EXPECT_EQ(col->width, c.w);
        EXPECT_EQ(col->height, c.h);
        // Red in the first corner and blue in the opposite one show that both halves of the page
        // survive the fitting, also where the width is cut.
        EXPECT_EQ(pixelAt(col, 0, 0), Ui_rgb565(0xff0000));
        EXPECT_EQ(pixelAt(col, c.w - 1, c.h - 1), Ui_rgb565(0x0000ff));
        EXPECT_EQ(im->widget->x, 3);
        EXPECT_EQ(im->widget->y, 4);
        UiImage_release(&im);
    }
}

TEST(SkinThumbnail, StandInsAndTheOutline)
{
    const int none = -1;
    const struct {
        const char *what;
        int sourceRc, flags;
        int32_t page;
        UiImageFit fit;
        int rc;
        int32_t w, h; /* none: no image */
        uint32_t corner, middle;
    } cases[] = {
        {"a later page not ready", EDR_NO_VIEW, UI_THUMB_PAGE | UI_THUMB_ICON | UI_THUMB_WHITE, 3,
         {UI_FIT_MAX_WIDTH, 0, 0, 20, 0}, UI_THUMB_NOT_READY, none, 0, 0, 0},
        {"the first page without a view", EDR_NO_VIEW, UI_THUMB_PAGE, 0, {UI_FIT_MAX_WIDTH, 0, 0, 20, 0},
         UI_THUMB_ERR_NO_PAGE, none, 0, 0, 0},
        {"not drawn yet", EDR_MISSING_OBJECT, 0, 0, {UI_FIT_MAX_WIDTH, 0, 0, 20, 0}, UI_THUMB_ERR_NOT_DRAWN, none, 0, 0, 0},
        {"the file-type icon (an unknown type's)", EDR_MISSING_OBJECT, UI_THUMB_ICON, 0, {0, 0, 0, 0, 0}, 0, 6, 6,
         0x00ff00, 0x00ff00},
        {"a white box of the maximum", EDR_MISSING_OBJECT, UI_THUMB_WHITE, 0,
         {UI_FIT_MAX_WIDTH | UI_FIT_MAX_HEIGHT, 0, 0, 12, 16}, 0, 12, 16, 0xffffff, 0xffffff},
        {"a white box of the minimum", EDR_MISSING_OBJECT, UI_THUMB_WHITE, 0,
         {UI_FIT_MIN_WIDTH | UI_FIT_MIN_HEIGHT, 8, 9, 0, 0}, 0, 8, 9, 0xffffff, 0xffffff},
        {"a white box of no size", EDR_MISSING_OBJECT, UI_THUMB_WHITE, 0, {0, 0, 0, 0, 0}, UI_THUMB_ERR_NO_SIZE, none,
         0, 0, 0},
        {"outlined white box", EDR_MISSING_OBJECT, UI_THUMB_WHITE | UI_THUMB_OUTLINE, 0,
         {UI_FIT_MAX_WIDTH | UI_FIT_MAX_HEIGHT, 0, 0, 12, 16}, 0, 12, 16, 0x000000, 0xffffff},
        {"outlined page", 0, UI_THUMB_OUTLINE, 0, {UI_FIT_MAX_WIDTH, 0, 0, 20, 0}, 0, 20, 40, 0x000000, 0xff0000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.source.rc = c.sourceRc;
        UiThumbnailRequest req{c.flags, c.page, c.fit};
        UiImage *im = nullptr;
        EXPECT_EQ(UiSkin_thumbnail(f.skin, f.view, &req, nullptr, 0, 0, &im), c.rc);
        // A width of none means the call must leave the image pointer null; the remaining columns
        // are then unused.
        if (c.w == none) {
            EXPECT_EQ(im, nullptr);
            continue;
        }
        ASSERT_NE(im, nullptr);
        const Bitmap *col = nullptr;
        UiImage_getBitmaps(im, &col, nullptr);
        EXPECT_EQ(col->width, c.w);
        EXPECT_EQ(col->height, c.h);
        // One expected colour serves both opposite corners, which holds for plain pictures and for
        // outlined ones. The outlined page would otherwise be red in one and blue in the other.
        EXPECT_EQ(pixelAt(col, 0, 0), Ui_rgb565(c.corner));
        EXPECT_EQ(pixelAt(col, c.w - 1, c.h - 1), Ui_rgb565(c.corner));
        // A quarter of the way down keeps clear of the outline and of the page's colour change: in
        // the 20 x 40 page this is (10, 10), inside the red half that ends at row 19.
        EXPECT_EQ(pixelAt(col, c.w / 2, c.h / 4), Ui_rgb565(c.middle));
        // Released before the pass ends, while the fixture's tree still exists.
        UiImage_release(&im);
    }
    // Without the type's icon in the skin, the generic document icon.
    Fixture f;
    f.source.rc = EDR_MISSING_OBJECT;
    UiSkin_destroy(f.skin);
    // Stored back in the fixture, whose destructor destroys whichever skin is there. With slot 57
    // left out, the 5 x 5 grey picture must come back.
    f.skin = testSkin(f.app.uiTree, {{69, 5, 5, 0x808080}});
    UiThumbnailRequest req{UI_THUMB_ICON, 0, {0, 0, 0, 0, 0}};
    UiImage *im = nullptr;
    ASSERT_EQ(UiSkin_thumbnail(f.skin, f.view, &req, nullptr, 0, 0, &im), 0);
    const Bitmap *col = nullptr;
    UiImage_getBitmaps(im, &col, nullptr);
    EXPECT_EQ(col->width, 5);
    EXPECT_EQ(pixelAt(col, 2, 2), Ui_rgb565(0x808080));
    UiImage_release(&im);
    // A null view is refused with an error code, even though an icon was asked for.
    EXPECT_EQ(UiSkin_thumbnail(f.skin, nullptr, &req, nullptr, 0, 0, &im), APP_ERR_NULL);
}
