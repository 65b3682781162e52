// Raster images and what the skin draws with them: the render context's tone tables, images
// without widgets sharing pixels until one is drawn into, bitmaps copied in, pictures fitted to a
// box, image widgets' hit tests, slots drawn, painted and tiled into images, boxes and outlines,
// and an image saved as a BMP file and loaded back through the engine's decoder.
#include "app_engine_fixture.h"
#include "test_skin.h"
#include "ui/ui_skin.h"
#include "ui/ui_widget.h"
#include "bitmap.h"
#include "renderopts.h"
#include "sandbox.h"

#include <QFile>
#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace {

// Reads a 16-bit pixel stored low byte first. The stride counts bytes, so only x is doubled;
// nothing checks the range.
uint16_t pixelAt(const Bitmap *b, int x, int y)
{
    const uint8_t *p = b->pixels + (size_t)y * b->stride + (size_t)x * 2;
    return (uint16_t)(p[0] | p[1] << 8);
}

// Writes the bytes in the order pixelAt reads them: a 16-bit value of 0xf800 is stored as 0x00,
// then 0xf8.
void setPixel(Bitmap *b, int x, int y, uint32_t rgb)
{
    const uint16_t p = Ui_rgb565(rgb);
    b->pixels[(size_t)y * b->stride + 2 * (size_t)x] = (uint8_t)p;
    b->pixels[(size_t)y * b->stride + 2 * (size_t)x + 1] = (uint8_t)(p >> 8);
}

// Makes a colour bitmap at unit scale 0x10000, filled with one colour. If creation fails, the test
// is marked failed and null comes back, the loop being skipped. The caller owns the result until
// an image or a skin takes it over.
Bitmap *solid(int w, int h, uint32_t rgb)
{
    Bitmap *b = nullptr;
    EXPECT_EQ(Bitmap_create(&b, w, h, 4, 0x10000), 0);
    for (int y = 0; b && y < h; y++)
        for (int x = 0; x < w; x++)
            setPixel(b, x, y, rgb);
    return b;
}

// Makes a mask of one byte per pixel, 0 letting nothing show and 255 being opaque. Only the w
// bytes of each row are set, so any padding up to the stride is left alone.
Bitmap *maskOf(int w, int h, uint8_t value)
{
    Bitmap *b = nullptr;
    EXPECT_EQ(Bitmap_create(&b, w, h, 0, 0x10000), 0);
    for (int y = 0; b && y < h; y++)
        memset(b->pixels + (size_t)y * b->stride, value, (size_t)w);
    return b;
}

// Unlike in pixelAt, x is not doubled: a mask has one byte per pixel.
uint8_t maskAt(const Bitmap *m, int x, int y) { return m->pixels[(size_t)y * m->stride + x]; }

} // namespace

// Builds the two expected tables with the same calls the context should make, then compares all
// 256 entries of each, so a change to either set of parameters has to be made here too.
TEST(UiRender, TheContextCarriesTheEngineAndBothToneTables)
{
    uint8_t dark[256], bright[256];
    Render_buildEdgeTable(1.0, -16, -32, dark);
    Render_buildEdgeTable(1.0, 32, 64, bright);
    UiRenderContext *rc = nullptr;
    Engine_Context *engine = (Engine_Context *)&dark; /* only stored */
    ASSERT_EQ(UiRender_createContext(engine, &rc), 0);
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(rc->engine, engine);
    EXPECT_EQ(memcmp(rc->dark, dark, 256), 0);
    EXPECT_EQ(memcmp(rc->bright, bright, 256), 0);
    // At the middle level the dark table must give less than the bright one, which would fail if
    // the two parameter sets were exchanged in both places.
    EXPECT_LT(rc->dark[128], rc->bright[128]);
    UiRender_destroyContext(rc);
    UiRender_destroyContext(nullptr);
}

// Covers both kinds of ownership, chosen by the last argument of UiImage_create: with 1 the
// bitmaps stay the caller's, with 0 the images take them over. In both, a clone refers to the same
// pixels until one image is drawn into.
TEST(UiImage, ClonesShareThePixelsUntilOneIsDrawnInto)
{
    // A shared picture (a skin slot's): never changed, never freed by the images.
    Bitmap *slot = solid(4, 4, 0xff0000);
    ASSERT_NE(slot, nullptr);
    UiImage *a = UiImage_create(nullptr, slot, nullptr, 1);
    ASSERT_NE(a, nullptr);
    UiImage *b = UiImage_clone(a);
    ASSERT_NE(b, nullptr);
    const Bitmap *ca = nullptr, *cb = nullptr, *ma = nullptr;
    UiImage_getBitmaps(a, &ca, &ma);
    UiImage_getBitmaps(b, &cb, nullptr);
    EXPECT_EQ(ca, slot);
    EXPECT_EQ(cb, slot);
    EXPECT_EQ(ma, nullptr);
    ASSERT_EQ(UiImage_fill(b, 0x0000ff), 0);
    // The bitmap has to be fetched again after drawing: the fill gave b a bitmap of its own, and
    // the pointer taken earlier still names the shared one.
    UiImage_getBitmaps(b, &cb, nullptr);
    EXPECT_NE(cb, slot) << "drawing into a shared picture takes a copy";
    EXPECT_EQ(pixelAt(cb, 2, 2), Ui_rgb565(0x0000ff));
    EXPECT_EQ(pixelAt(slot, 2, 2), Ui_rgb565(0xff0000));
    UiImage_getBitmaps(a, &ca, nullptr);
    EXPECT_EQ(ca, slot);
    UiImage_release(&a);
    UiImage_release(&b);
    EXPECT_EQ(a, nullptr);
    // Both images are gone, yet the slot can still be read and is destroyed by the test itself.
    EXPECT_EQ(pixelAt(slot, 0, 0), Ui_rgb565(0xff0000));
    Bitmap_destroy(slot);

    // Own pixels referenced twice: the first drawing copies, the last release frees (the leak
    // checker sees any bitmap left over or freed twice).
    UiImage *own = UiImage_create(nullptr, solid(3, 3, 0x00ff00), maskOf(3, 3, 200), 0);
    ASSERT_NE(own, nullptr);
    UiImage *twin = UiImage_clone(own);
    // The mask follows the same rule as the colours: writing 10 through the twin must leave the
    // 200 seen through the first image.
    ASSERT_EQ(UiImage_fillMask(twin, 10), 0);
    UiImage_getBitmaps(own, nullptr, &ma);
    EXPECT_EQ(maskAt(ma, 1, 1), 200);
    UiImage_getBitmaps(twin, nullptr, &ma);
    EXPECT_EQ(maskAt(ma, 1, 1), 10);
    UiImage_release(&own);
    UiImage_release(&twin);
    UiImage_release(&twin); /* a null pointer is let go of quietly */

    // A mask of another size is refused, and bitmaps not shared are freed then.
    EXPECT_EQ(UiImage_create(nullptr, solid(3, 3, 0), maskOf(2, 3, 0), 0), nullptr);
    // An image needs at least a colour bitmap; with neither bitmap, creation gives null.
    EXPECT_EQ(UiImage_create(nullptr, nullptr, nullptr, 0), nullptr);
}

TEST(UiImage, CopiedBitmapsAreClippedAndBringTheirMask)
{
    // The image starts black with a mask of 0, so a pixel that was copied shows in both its colour
    // and its mask.
    UiImage *im = UiImage_create(nullptr, solid(6, 6, 0x000000), maskOf(6, 6, 0), 0);
    ASSERT_NE(im, nullptr);
    Bitmap *green = solid(3, 3, 0x00ff00), *half = maskOf(3, 3, 128);
    // Past the right and bottom edges: only the 2x2 inside lands.
    ASSERT_EQ(UiImage_copyBitmaps(im, green, half, 4, 4), 0);
    // Past the left and top edges, without a mask: opaque where it lands.
    ASSERT_EQ(UiImage_copyBitmaps(im, green, nullptr, -2, -2), 0);
    const Bitmap *c = nullptr, *m = nullptr;
    UiImage_getBitmaps(im, &c, &m);
    // The first copy covers 4 to 6 on each axis, of which 4 and 5 exist; 3,4 and 4,3 lie just
    // outside it. The second covers -2 to 0, so only the source's pixel 2,2 lands, at 0,0, and the
    // neighbours 1,0 and 0,1 must stay black. The mask of 255 at 0,0 comes from copying without a
    // mask.
    const struct {
        int x, y;
        uint32_t rgb;
        uint8_t mask;
    } cases[] = {{4, 4, 0x00ff00, 128}, {5, 5, 0x00ff00, 128}, {3, 4, 0, 0}, {4, 3, 0, 0},
                 {0, 0, 0x00ff00, 255}, {1, 0, 0, 0},          {0, 1, 0, 0}, {2, 2, 0, 0}};
    for (const auto &k : cases) {
        SCOPED_TRACE(std::to_string(k.x) + "," + std::to_string(k.y));
        EXPECT_EQ(pixelAt(c, k.x, k.y), Ui_rgb565(k.rgb));
        EXPECT_EQ(maskAt(m, k.x, k.y), k.mask);
    }
    // Wholly outside: nothing changes, no fault.
    EXPECT_EQ(UiImage_copyBitmaps(im, green, half, 40, -40), 0);
    // Copying does not take the bitmaps over, unlike UiImage_create with 0 as its last argument,
    // so the test frees them.
    Bitmap_destroy(green);
    Bitmap_destroy(half);
    UiImage_release(&im);
}

// UiFit_size gives two sizes: the whole picture after scaling, and the part of it kept inside the
// maximums. They differ only when a minimum forces the picture larger than the box. For 200x100
// with a maximum width of 100 and a minimum height of 60, the width gives 100x50; 50 is too low,
// so the height becomes 60 and the width 120, of which 100 is kept.
TEST(UiImage, FittingFollowsTheBoxRules)
{
    const int none = -1;
    // The numbers in fit after the flags are minimum width, minimum height, maximum width and
    // maximum height. One counts only when its flag is set, so a 0 without its flag is no limit,
    // while a flagged maximum of 0 is refused.
    const struct {
        const char *what;
        int32_t W, H;
        UiImageFit fit;
        int32_t w, h, keptW, keptH; /* w none: refused */
    } cases[] = {
        {"no limit keeps the size", 200, 100, {0, 0, 0, 0, 0}, 200, 100, 200, 100},
        {"minimums alone keep it", 200, 100, {UI_FIT_MIN_WIDTH | UI_FIT_MIN_HEIGHT, 300, 300, 0, 0}, 200, 100, 200, 100},
        {"the maximum width", 200, 100, {UI_FIT_MAX_WIDTH, 0, 0, 100, 0}, 100, 50, 100, 50},
        {"the maximum height", 200, 100, {UI_FIT_MAX_HEIGHT, 0, 0, 0, 50}, 100, 50, 100, 50},
        {"width first when its height fits", 200, 100, {UI_FIT_MAX_WIDTH | UI_FIT_MAX_HEIGHT, 0, 0, 100, 80}, 100, 50, 100,
         50},
        {"height when the width's height is too tall", 100, 200,
         {UI_FIT_MAX_WIDTH | UI_FIT_MAX_HEIGHT, 0, 0, 100, 100}, 50, 100, 50, 100},
        {"a height below the minimum is raised, the width cut", 200, 100,
         {UI_FIT_MAX_WIDTH | UI_FIT_MIN_HEIGHT | UI_FIT_MAX_HEIGHT, 0, 60, 100, 200}, 120, 60, 100, 60},
        {"a width below the minimum is raised, the height cut", 100, 400,
         {UI_FIT_MAX_WIDTH | UI_FIT_MAX_HEIGHT | UI_FIT_MIN_WIDTH, 50, 0, 100, 100}, 50, 200, 50, 100},
        {"a picture of no size", 0, 100, {UI_FIT_MAX_WIDTH, 0, 0, 100, 0}, none, 0, 0, 0},
        {"a box of no width", 200, 100, {UI_FIT_MAX_WIDTH, 0, 0, 0, 0}, none, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t w, h, kw, kh;
        const int rc = UiFit_size(c.W, c.H, &c.fit, &w, &h, &kw, &kh);
        if (c.w == none) {
            // Only the error is checked here; after a refusal the four sizes are not read, since
            // they may never have been set.
            EXPECT_NE(rc, 0);
            continue;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(kw, c.keptW);
        EXPECT_EQ(kh, c.keptH);
    }
}

// Scaling 8x8 down to 2x2 makes each result pixel stand for a 4x4 block of one colour, so the
// expected colours are exact and a swapped axis or a flipped picture shows.
TEST(UiImage, AFittedImageIsTheScaledPictureCutToItsBox)
{
    // Quadrants: red, green above; blue, white below; the mask opaque on the left only.
    Bitmap *col = solid(8, 8, 0);
    Bitmap *mask = maskOf(8, 8, 0);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            setPixel(col, x, y, y < 4 ? (x < 4 ? 0xff0000 : 0x00ff00) : (x < 4 ? 0x0000ff : 0xffffff));
            // The mask depends on x alone, so in the small image the left column must be 255 and
            // the right one 0 in both rows.
            mask->pixels[(size_t)y * mask->stride + x] = x < 4 ? 255 : 0;
        }
    UiImage *im = UiImage_create(nullptr, col, mask, 0);
    ASSERT_NE(im, nullptr);
    UiImage *small = nullptr;
    UiImageFit fit{UI_FIT_MAX_WIDTH, 0, 0, 2, 0};
    ASSERT_EQ(UiImage_fitted(im, &small, &fit), 0);
    const Bitmap *c = nullptr, *m = nullptr;
    UiImage_getBitmaps(small, &c, &m);
    ASSERT_EQ(c->width, 2);
    ASSERT_EQ(c->height, 2);
    EXPECT_EQ(pixelAt(c, 0, 0), Ui_rgb565(0xff0000));
    EXPECT_EQ(pixelAt(c, 1, 0), Ui_rgb565(0x00ff00));
    EXPECT_EQ(pixelAt(c, 0, 1), Ui_rgb565(0x0000ff));
    EXPECT_EQ(pixelAt(c, 1, 1), Ui_rgb565(0xffffff));
    EXPECT_EQ(maskAt(m, 0, 1), 255);
    EXPECT_EQ(maskAt(m, 1, 1), 0);
    UiImage_release(&small);
    // Raised to a minimum height of 16 and cut at a width of 4: the left half, doubled.
    UiImageFit cut{UI_FIT_MAX_WIDTH | UI_FIT_MIN_HEIGHT, 0, 16, 4, 0};
    // A width of 4 alone would give 4x4. The minimum height raises that to 16x16, and the maximum
    // width then keeps four columns, the last of them still red above and blue below.
    ASSERT_EQ(UiImage_fitted(im, &small, &cut), 0);
    UiImage_getBitmaps(small, &c, nullptr);
    ASSERT_EQ(c->width, 4);
    ASSERT_EQ(c->height, 16);
    EXPECT_EQ(pixelAt(c, 3, 0), Ui_rgb565(0xff0000));
    EXPECT_EQ(pixelAt(c, 3, 15), Ui_rgb565(0x0000ff));
    UiImage_release(&small);
    UiImageFit nothing{UI_FIT_MAX_WIDTH, 0, 0, 0, 0};
    // The release above set small to null, so finding it null afterwards shows that a refused fit
    // hands out no image.
    EXPECT_NE(UiImage_fitted(im, &small, &nothing), 0);
    EXPECT_EQ(small, nullptr);
    UiImage_release(&im);
}

// The widget is created at 15,25 in the same coordinates as its parent at 10,20, while hits are
// asked relative to the parent. Its top-left corner is therefore hit at 5,5.
TEST(UiImageWidget, ItsImageAndHitsRelativeToTheParent)
{
    UiTree *tree = nullptr;
    ASSERT_EQ(UiTree_create(&tree, nullptr, nullptr), 0);
    UiSkin *skin = testSkin(tree, {{7, 4, 4, 0xff0000}});
    ASSERT_NE(skin, nullptr);
    UiWidget *parent = UiWidget_create(tree, nullptr, 10, 20, 50, 50, 0);
    UiImage *im = nullptr;
    ASSERT_EQ(UiSkin_imageWidget(skin, &im, 7, 0, parent, 15, 25), 0);
    EXPECT_EQ(UiImageWidget_image(im->widget), im);
    // A widget that carries no image, or no widget at all, gives null rather than an error.
    EXPECT_EQ(UiImageWidget_image(parent), nullptr);
    EXPECT_EQ(UiImageWidget_image(nullptr), nullptr);
    // Scales are 16.16 fixed point, 0x10000 being 1. The 4-pixel picture starts at 5 and covers 5
    // to 8 at scale 1, 5 to 12 at double size and 5 to 6 at half, so each scale is tried on its
    // last pixel inside and the first one outside.
    const struct {
        int32_t scale, x, y;
        int hit;
    } cases[] = {{0x10000, 5, 5, 1}, {0x10000, 8, 8, 1}, {0x10000, 9, 5, 0}, {0x10000, 4, 5, 0},
                 {0x20000, 12, 12, 1}, {0x20000, 13, 5, 0}, {0x8000, 6, 6, 1},  {0x8000, 7, 5, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(c.x) + "," + std::to_string(c.y));
        UiImage_setScale(im, c.scale, c.scale);
        EXPECT_EQ(UiImageWidget_contains(im->widget, c.x, c.y), c.hit);
    }
    EXPECT_EQ(UiImageWidget_contains(parent, 5, 5), 0);
    UiImage_release(&im);
    EXPECT_EQ(im, nullptr);
    UiTree_destroy(tree);
    UiSkin_destroy(skin);
}

// The image starts out on slot 9's bitmaps, and everything here is drawn into it. The results are
// read from the image, then both slots are checked for changes, since other widgets draw from the
// same bitmaps.
TEST(UiSkinImages, SlotsDrawnPaintedAndBoxedIntoAnImageLeaveTheSlotAlone)
{
    UiTree *tree = nullptr;
    ASSERT_EQ(UiTree_create(&tree, nullptr, nullptr), 0);
    UiSkin *skin = testSkin(tree, {{5, 2, 2, 0xff0000}, {9, 8, 8, 0x000000}});
    ASSERT_NE(skin, nullptr);
    // The masks are handed to the skin, and the test does not free them.
    skin->mask[5] = maskOf(2, 2, 0);
    skin->mask[5]->pixels[0] = 255; /* only its top-left pixel shows */
    skin->mask[9] = maskOf(8, 8, 255);
    UiImage *im = nullptr;
    ASSERT_EQ(UiSkin_imageWidget(skin, &im, 9, 0, nullptr, 0, 0), 0);
    // Two different refusals: 246 and -1 are no slot ids at all, while 6 is a valid id whose slot
    // holds no picture.
    EXPECT_EQ(UiSkin_drawImage(skin, im, 246, 0, 0), UI_SKIN_ERR_ID);
    EXPECT_EQ(UiSkin_drawImage(skin, im, 6, 0, 0), UI_SKIN_ERR_EMPTY);
    EXPECT_EQ(UiSkin_paintImage(skin, im, -1, 0, 0), UI_SKIN_ERR_ID);
    EXPECT_EQ(UiSkin_paintImage(skin, im, 6, 0, 0), UI_SKIN_ERR_EMPTY);
    // Drawing and painting treat the mask differently. Drawn at 0,0, the slot changes only the
    // pixel its mask lets through, and 1,0 stays black and opaque. Painted at 4,0, colour and mask
    // are both replaced, so 5,0 turns red with a mask of 0.
    ASSERT_EQ(UiSkin_drawImage(skin, im, 5, 0, 0), 0);  /* laid over through its mask */
    ASSERT_EQ(UiSkin_paintImage(skin, im, 5, 4, 0), 0); /* copied with its mask */
    // After the position and size come 1 for a filled box or 0 for an outline, then the colour and
    // its opacity. The order of the three calls matters: the white box covers 3 to 4 across and 4
    // to 5 down, and the blue outline, whose left edge is column 4, then covers its right column,
    // so 4,5 is blue and 3,5 stays grey.
    ASSERT_EQ(UiSkin_drawRect(skin, im, 0, 4, 3, 3, 1, 0x00ff00, 255), 0);
    ASSERT_EQ(UiSkin_drawRect(skin, im, 3, 4, 2, 2, 1, 0xffffff, 128), 0);
    ASSERT_EQ(UiSkin_drawRect(skin, im, 4, 3, 4, 5, 0, 0x0000ff, 255), 0);
    const Bitmap *c = nullptr, *m = nullptr;
    UiImage_getBitmaps(im, &c, &m);
    EXPECT_NE(c, skin->colour[9]) << "the image took its own copy";
    // The expected grey is worked out with the skin's own blend function, so this checks where
    // blending is applied, not how it rounds.
    const uint16_t grey = Ui_blend565(0, Ui_rgb565(0xffffff), 128);
    const struct {
        int x, y;
        uint16_t pixel;
        int mask; /* -1: not checked */
    } cases[] = {
        {0, 0, Ui_rgb565(0xff0000), 255}, {1, 0, 0, 255}, {1, 1, 0, 255},         /* drawn through the mask */
        {4, 0, Ui_rgb565(0xff0000), 255}, {5, 0, Ui_rgb565(0xff0000), 0},         /* painted: its mask came too */
        {0, 4, Ui_rgb565(0x00ff00), -1},  {2, 6, Ui_rgb565(0x00ff00), -1},        /* a filled box */
        {3, 4, grey, -1},                 {3, 5, grey, -1},                       /* white at half over black */
        {4, 5, Ui_rgb565(0x0000ff), -1},                                          /* the outline laid over it */
        {5, 5, 0, -1},
        {4, 3, Ui_rgb565(0x0000ff), -1},  {7, 3, Ui_rgb565(0x0000ff), -1},        /* its edges */
        {4, 7, Ui_rgb565(0x0000ff), -1},  {7, 7, Ui_rgb565(0x0000ff), -1},
        {7, 5, Ui_rgb565(0x0000ff), -1},  {6, 5, 0, -1},                          /* its inside untouched */
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::to_string(k.x) + "," + std::to_string(k.y));
        EXPECT_EQ(pixelAt(c, k.x, k.y), k.pixel);
        if (k.mask >= 0) {
            EXPECT_EQ(maskAt(m, k.x, k.y), k.mask);
        }
    }
    // The slots are as they were for every other widget.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            ASSERT_EQ(pixelAt(skin->colour[9], x, y), 0);
    // Slot 5 was only a source: the red under its mask and the mask's zeros must both still be
    // there.
    EXPECT_EQ(pixelAt(skin->colour[5], 1, 1), Ui_rgb565(0xff0000));
    EXPECT_EQ(maskAt(skin->mask[5], 1, 0), 0);
    UiImage_release(&im);
    UiTree_destroy(tree);
    UiSkin_destroy(skin);
}

// Each pixel of the tile has its own colour, so a wrong shift on either axis cannot pass
// unnoticed. The 7x5 box is no multiple of the 3x2 tile, which makes the pattern wrap and end in
// the middle of a tile.
TEST(UiSkinImages, TiledBoxesStartAtTheirOffset)
{
    UiTree *tree = nullptr;
    ASSERT_EQ(UiTree_create(&tree, nullptr, nullptr), 0);
    UiSkin *skin = testSkin(tree, {{3, 3, 2, 0}});
    ASSERT_NE(skin, nullptr);
    // Columns red, green, blue; the second row darker.
    const uint32_t tile[2][3] = {{0xff0000, 0x00ff00, 0x0000ff}, {0x800000, 0x008000, 0x000080}};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++)
            setPixel(skin->colour[3], x, y, tile[y][x]);
    // No offset, a positive and a negative one, exactly one tile (which must look like none) and
    // one many tiles long.
    const struct {
        int offX, offY;
    } offsets[] = {{0, 0}, {4, 1}, {-4, -1}, {3, 2}, {100, 7}};
    for (const auto &o : offsets) {
        SCOPED_TRACE(std::to_string(o.offX) + "," + std::to_string(o.offY));
        UiImage *im = nullptr;
        ASSERT_EQ(UiSkin_tiledWidget(skin, nullptr, 3, 0, 0, 7, 5, o.offX, o.offY, &im), 0);
        const Bitmap *c = nullptr;
        UiImage_getBitmaps(im, &c, nullptr);
        ASSERT_EQ(c->width, 7);
        ASSERT_EQ(c->height, 5);
        // The offset's sign is dropped before the remainder is taken, so -4 shifts like 4: 4 % 3 =
        // 1. With offset 4,1 the box's first pixel is the tile's second column and second row,
        // 0x008000, and x = 2 wraps round to column 0. An offset of 100,7 also comes down to 1,1.
        const int sx = std::abs(o.offX) % 3, sy = std::abs(o.offY) % 2;
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 7; x++)
                ASSERT_EQ(pixelAt(c, x, y), Ui_rgb565(tile[(y + sy) % 2][(x + sx) % 3])) << x << "," << y;
        UiImage_release(&im);
    }
    // An empty slot gives a box of the stand-in colour; no size gives nothing.
    UiImage *im = nullptr;
    ASSERT_EQ(UiSkin_tiledWidget(skin, nullptr, 4, 0, 0, 3, 3, 0, 0, &im), 0);
    const Bitmap *c = nullptr;
    UiImage_getBitmaps(im, &c, nullptr);
    EXPECT_EQ(pixelAt(c, 2, 2), Ui_rgb565(UI_SKIN_TILE_MISSING));
    UiImage_release(&im);
    // A width of 0 is refused, and im, set to null by the release just before, must stay null.
    EXPECT_NE(UiSkin_tiledWidget(skin, nullptr, 3, 0, 0, 0, 3, 0, 0, &im), 0);
    EXPECT_EQ(im, nullptr);
    UiTree_destroy(tree);
    UiSkin_destroy(skin);
}

namespace {
// Joins the sandbox's directory to a running engine, since saving and loading a picture both go
// through the engine's file access. The skin starts with no slots: these tests bring their own
// bitmaps.
class SkinFiles : public SandboxedTest, public AppOnEngine {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start(false));
        ASSERT_EQ(UiTree_create(&tree, nullptr, nullptr), 0);
        skin = testSkin(tree, {});
        ASSERT_NE(skin, nullptr);
        // Loading a picture decodes it through the engine, so the skin's render context is given
        // the running one.
        skin->render.engine = engine;
        // Deliberately not the 0x10000 that solid gives its bitmaps, so finding 0x8000 on a bitmap
        // shows that it came from the skin.
        skin->unitScale = 0x8000;
    }
    // The skin holds a pointer to the engine, so the tree and the skin are destroyed before the
    // engine stops.
    void TearDown() override
    {
        UiTree_destroy(tree);
        UiSkin_destroy(skin);
        stop();
    }
    // Turns a name inside the sandbox into the UTF-16 file URL that the save and load calls take.
    std::u16string url(const QString &name) const { return u"file://root" + sandbox.path(name).toStdU16String(); }
    UiTree *tree = nullptr;
    UiSkin *skin = nullptr;
};
} // namespace

TEST_F(SkinFiles, AnImageSavedAsBmpLoadsBackThroughTheDecoder)
{
    Bitmap *col = solid(5, 3, 0x0000ff);
    // Red at the top left and green at the bottom right of a blue picture: rows saved upside down,
    // a mirrored line or swapped colour channels would all show after loading.
    setPixel(col, 0, 0, 0xff0000);
    setPixel(col, 4, 2, 0x00ff00);
    UiImage *im = nullptr;
    // The image takes col over, so col is never destroyed here and must not be used once im is
    // released.
    ASSERT_EQ(UiSkin_widgetFromBitmaps(skin, col, nullptr, nullptr, 0, 0, &im), 0);
    EXPECT_EQ(col->unitScale, 0x8000) << "bitmaps take the skin's resolution";
    const std::u16string out = url("/shots/a.bmp");
    // Serves twice: as a neighbour that saving must not touch, and as a file whose three bytes are
    // no picture.
    sandbox.writeFile("/shots/keep.bmp", QByteArray("old"));
    const std::u16string keep = url("/shots/keep.bmp");
    // An unknown kind, a missing URL and a missing image are each refused before a file is
    // created, which the check for a.bmp confirms.
    EXPECT_EQ(UiSkin_saveImage(skin, engine, im, 3, out.c_str()), UI_SKIN_ERR_KIND);
    EXPECT_EQ(UiSkin_saveImage(skin, engine, im, UI_SKIN_SAVE_BMP, nullptr), UI_SKIN_ERR_ARGS);
    EXPECT_EQ(UiSkin_saveImage(skin, engine, nullptr, UI_SKIN_SAVE_BMP, out.c_str()), UI_SKIN_ERR_ARGS);
    EXPECT_FALSE(QFile::exists(sandbox.path("/shots/a.bmp")));
    ASSERT_EQ(UiSkin_saveImage(skin, engine, im, UI_SKIN_SAVE_BMP, out.c_str()), 0);
    QFile f(sandbox.path("/shots/a.bmp"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // A BMP header keeps the width at byte 18 and the height at byte 22, four bytes each, lowest
    // first. 26 bytes therefore reach the end of both, and a width of 5 shows in byte 18 alone.
    ASSERT_GE(bytes.size(), 26);
    EXPECT_EQ(bytes.left(2), QByteArray("BM"));
    EXPECT_EQ((uint8_t)bytes[18], 5);
    UiImage_release(&im);

    UiImage *back = nullptr;
    // The saved image has already been released, so what is compared from here on can only come
    // from the file.
    ASSERT_EQ(UiSkin_widgetFromUrl(skin, engine, nullptr, 0, 0, &back, out.c_str()), 0);
    const Bitmap *c = nullptr;
    UiImage_getBitmaps(back, &c, nullptr);
    ASSERT_EQ(c->width, 5);
    ASSERT_EQ(c->height, 3);
    // A decoded bitmap takes the skin's unit scale too, like one handed to
    // UiSkin_widgetFromBitmaps.
    EXPECT_EQ(c->unitScale, 0x8000);
    EXPECT_EQ(pixelAt(c, 0, 0), Ui_rgb565(0xff0000));
    EXPECT_EQ(pixelAt(c, 4, 2), Ui_rgb565(0x00ff00));
    EXPECT_EQ(pixelAt(c, 2, 1), Ui_rgb565(0x0000ff));
    UiImage_release(&back);
    // A file that is not there, and one that is no picture, are the loader's errors; the file
    // that was there keeps its bytes.
    EXPECT_NE(UiSkin_widgetFromUrl(skin, engine, nullptr, 0, 0, &back, url("/shots/none.bmp").c_str()), 0);
    // The file can be opened but not decoded. The failure must leave back null and, as the bytes
    // read at the end show, the file unchanged.
    EXPECT_NE(UiSkin_widgetFromUrl(skin, engine, nullptr, 0, 0, &back, keep.c_str()), 0);
    EXPECT_EQ(back, nullptr);
    QFile k(sandbox.path("/shots/keep.bmp"));
    ASSERT_TRUE(k.open(QIODevice::ReadOnly));
    EXPECT_EQ(k.readAll(), QByteArray("old"));
}
