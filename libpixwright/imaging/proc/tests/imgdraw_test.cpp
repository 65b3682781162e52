// Scaled drawing of tiled images into every display format, both row orders, against a numpy
// reference written from the drawing rules (exact), with its refusals and tile-border checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imgdraw.h"
#include "imgtestutil.h"

namespace {

const int W = 53, H = 38;

struct Case {
    int x0, y0, x1, y1;         /* 17.15 */
    int dw, dh, dx0, dy0, dx1, dy1;
    int format, topDown, smooth;
};

std::vector<uint8_t> draw(ImgImage *img, const Case &c, int *rc)
{
    int bits = c.format == 16 ? 8 : (c.format == 5 || c.format == 6 || c.format == 4101) ? 16 : 24;
    std::vector<uint8_t> buf((size_t)(((c.dw * bits + 31) / 32) * 4) * c.dh, 0);
    ImgRect s = {c.x0, c.y0, c.x1, c.y1}, d = {c.dx0, c.dy0, c.dx1, c.dy1};
    *rc = c.smooth ? ImgImage_DrawScaledSmooth(img, &s, &d, buf.data(), c.dw, c.dh, c.format, c.topDown)
                   : ImgImage_DrawScaled(img, &s, &d, buf.data(), c.dw, c.dh, c.format, c.topDown);
    return buf;
}

struct Draw : ::testing::TestWithParam<int> {
    ImgLibrary *lib = nullptr;
    void SetUp() override { ASSERT_EQ(ImgLib_Create(&lib), 0); }
    void TearDown() override { ImgLib_Destroy(lib); }
};

TEST_P(Draw, EveryScaleAndFormatMatchesTheReference)
{
    const int bpp = GetParam(), F = 32768;
    std::vector<uint8_t> pic = noisePicture((size_t)W * H * bpp / 8, 8);
    for (int y = 0; y < H; ++y)    // a smooth ramp in the lower half so blends show
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < bpp / 8; ++c)
                if (y > H / 2)
                    pic[((size_t)y * W + x) * bpp / 8 + c] = (uint8_t)(x * 4 + c * 30 + y);
    PeerDir dir;
    writeFile(dir.path("in"), pic);
    const Case cases[] = {
        {0, 0, W * F, H * F, W, H, 0, 0, W, H, 2, 1, 1},                    // 1.0: a copy
        {3 * F, 2 * F, 33 * F, 22 * F, 40, 30, 5, 4, 35, 24, 1, 0, 0},      // 1.0 at an offset, bottom-up
        {0, 0, W * F, H * F, 30, 20, 0, 0, 26, 19, 5, 1, 1},                // 0.5: still smooth
        {0, 0, 50 * F, 35 * F, 30, 20, 1, 1, 21, 15, 3, 1, 1},              // 0.4: nearest though smooth
        {F / 3, F / 5, 20 * F, 14 * F, 64, 48, 2, 3, 60, 45, 2, 0, 1},      // upscale from a fraction
        {F / 3, F / 5, 20 * F, 14 * F, 64, 48, 2, 3, 60, 45, 4101, 1, 0},   // the same, nearest
        {0, 0, W * F, H * F, 70, 20, 0, 0, 70, 20, 16, 1, 1},               // unequal scales
        {7 * F, 9 * F, 40 * F, 37 * F, 33, 33, 0, 0, 33, 33, 6, 0, 1},
        {7 * F, 9 * F, 40 * F, 37 * F, 33, 33, 0, 0, 33, 33, 4, 1, 1},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string name = dir.path("want" + std::to_string(n++));
        char args[512];
        snprintf(args, sizeof args, " %d %d %d '%s' %d %d %d %d %d %d %d %d %d %d %d %d %d '%s'", W, H, bpp,
                 dir.path("in").c_str(), c.x0, c.y0, c.x1, c.y1, c.dw, c.dh, c.dx0, c.dy0, c.dx1, c.dy1, c.format,
                 c.topDown, c.smooth, name.c_str());
        ASSERT_EQ(runPeer(std::string(std::string("/usr/bin/python3 '") + TEST_SOURCE_DIR + "/draw_reference.py'") + args), 0);
        std::vector<uint8_t> want = readFile(name);
        for (int tile : {16, 256}) {
            ImgImage *img = imageFrom(lib, pic, W, H, bpp, tile);
            int rc = -99;
            std::vector<uint8_t> got = draw(img, c, &rc);
            EXPECT_EQ(rc, 0) << n;
            EXPECT_EQ(got, want) << "case " << n - 1 << " tile " << tile;
            ImgImage_Destroy(img);
        }
    }
}

TEST_P(Draw, RefusalsDrawNothing)
{
    const int bpp = GetParam(), F = 32768;
    std::vector<uint8_t> pic = noisePicture((size_t)W * H * bpp / 8, 2);
    ImgImage *img = imageFrom(lib, pic, W, H, bpp, 16);
    int rc = 0;
    // one pixel past the right edge at scale 1
    std::vector<uint8_t> buf = draw(img, {F, 0, (W + 1) * F, H * F, W, H, 0, 0, W, H, 2, 1, 1}, &rc);
    EXPECT_EQ(rc, IMG_ERR_ARG);
    EXPECT_EQ(buf, std::vector<uint8_t>(buf.size(), 0));
    draw(img, {0, 0, W * F, H * F, 10, 10, 0, 0, 11, 10, 2, 1, 1}, &rc);    // outside the buffer
    EXPECT_EQ(rc, IMG_ERR_ARG);
    draw(img, {-F, 0, W * F, H * F, 10, 10, 0, 0, 10, 10, 2, 1, 1}, &rc);
    EXPECT_EQ(rc, IMG_ERR_ARG);
    draw(img, {0, 0, W * F, H * F, 10, 10, 0, 0, 10, 10, 7, 1, 1}, &rc);
    EXPECT_EQ(rc, IMG_ERR_DEPTH);
    ImgRect s = {0, 0, W * F, H * F}, d = {0, 0, 10, 10};
    std::vector<uint8_t> px(400);
    EXPECT_EQ(ImgImage_DrawScaled(nullptr, &s, &d, px.data(), 10, 10, 2, 1), IMG_ERR_ARG);
    int calls = 0;
    auto stop = [](int, void *u) { return ++*(int *)u, 0; };
    EXPECT_EQ(ImgImage_DrawScaledSmoothProgress(img, &s, &d, px.data(), 10, 10, 5, 1, stop, &calls),
              IMG_ERR_CANCELLED);
    EXPECT_EQ(calls, 1);
    ImgImage_Destroy(img);
}

TEST_P(Draw, ViewsScrollZoomFitAndCacheInTheExtraTile)
{
    const int bpp = GetParam();
    std::vector<uint8_t> pic = noisePicture((size_t)W * H * bpp / 8, 12);
    ImgImage *img = imageFrom(lib, pic, W, H, bpp, 16);
    ImgRect src, dest = {0, 0, 100, 100};
    double zoom = 0;
    ASSERT_EQ(ImgImage_ViewGeometry(img, &src, &zoom, 1, &dest, 0, 0, 100, 100), 0);
    EXPECT_DOUBLE_EQ(zoom, 100.0 / W);
    EXPECT_EQ(dest.left, 0);
    EXPECT_EQ(dest.top, (100 - (int)(H * zoom)) / 2);
    EXPECT_EQ(dest.right, 100);
    EXPECT_EQ(src.right, W * 32768);
    // zoom 1 scrolled: a plain copy of the part in view, clipped at the picture's edge, rows
    // bottom-up as the library lays them out
    ImgRect view = {0, 0, 30, 20};
    zoom = 1.0;
    std::vector<uint8_t> buf((size_t)((30 * bpp / 8 + 3) & ~3) * 20, 0);
    ASSERT_EQ(ImgImage_DrawView(img, &view, 40, 30, &zoom, 0, buf.data(), 30, 20, bpp, 0), 0);
    EXPECT_EQ(view.right, W - 40);
    EXPECT_EQ(view.bottom, H - 30);
    int stride = (30 * bpp / 8 + 3) & ~3, px = bpp / 8;
    for (int y = 0; y < H - 30; ++y)
        for (int x = 0; x < W - 40; ++x)
            ASSERT_EQ(buf[(size_t)(19 - y) * stride + x * px], pic[((size_t)(y + 30) * W + x + 40) * px]) << x << "," << y;
    EXPECT_EQ(ImgImage_DrawView(img, &view, W, 0, &zoom, 0, buf.data(), 30, 20, bpp, 0), IMG_ERR_ARG);
    uintptr_t first = ImgImage_RenderViewCached(img, &dest, 0, 0, 0.5, 0, 64, 48, 24);
    EXPECT_NE(first, 0u);
    EXPECT_NE(ImgImage_RenderViewCached(img, &dest, 0, 0, 2.0, 1, 64, 48, 24), 0u);
    EXPECT_NE(ImgImage_RenderViewCached(img, &dest, 0, 0, 2.0, 1, 80, 48, 16), 0u);    // a new size, a new block
    ImgImage_Destroy(img);    // releases the extra tile
}

// Rows handed over in bands of at most 10,240 bytes: at scale 1 the picture's own pixels, scaled
// the same pixels as one smooth draw of the whole destination; a clamped rectangle; stopping.
TEST_P(Draw, RowBandsJoinIntoTheScaledPicture)
{
    const int bpp = GetParam(), BW = 410, BH = 90;
    std::vector<uint8_t> pic = noisePicture((size_t)BW * BH * bpp / 8, 21);
    ImgImage *img = imageFrom(lib, pic, BW, BH, bpp, 64);
    struct Got {
        std::vector<uint8_t> rows;
        int width = 0, next = 0, bands = 0, most = 0, stopAt = -1;
    };
    auto take = [](const uint8_t *rows, int count, int width, int first, void *u) {
        Got *g = (Got *)u;
        int stride = (width * 3 + 3) & ~3;
        EXPECT_EQ(first, g->next);
        g->width = width;
        g->next = first + count;
        g->most = std::max(g->most, count * stride);
        g->rows.insert(g->rows.end(), rows, rows + (size_t)count * stride);
        return ++g->bands == g->stopAt ? 0 : 1;
    };
    for (double scale : {1.0, 0.37, 1.6}) {
        SCOPED_TRACE(scale);
        ImgRect r = {-5, 3, BW + 9, BH};    // clamped to the picture
        Got g;
        ASSERT_EQ(ImgImage_RenderRows(img, &r, scale, take, &g), 0);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.right, BW);
        int w = (int)(BW * scale + 0.5), h = (int)((BH - 3) * scale + 0.5), stride = (w * 3 + 3) & ~3;
        ASSERT_EQ(g.width, w);
        ASSERT_EQ(g.next, h);
        EXPECT_GE(g.bands, 2);
        EXPECT_LE(g.most, 10240);
        std::vector<uint8_t> whole((size_t)stride * h);
        ImgRect d = {0, 0, w, h};
        ASSERT_EQ(ImgTiled_DrawScaled(img, 0, 3, scale, scale, &d, whole.data(), w, h, IMG_FMT_BGR, 1, 1, nullptr,
                                      nullptr),
                  0);
        EXPECT_TRUE(g.rows == whole);
        if (scale == 1.0) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(g.rows[(size_t)y * stride + x * 3 + 2],
                              pic[((size_t)(y + 3) * BW + x) * (bpp / 8) + (bpp == 24 ? 2 : 0)]);
        }
    }
    ImgRect r = {0, 0, BW, BH};
    Got g;
    g.stopAt = 2;
    EXPECT_EQ(ImgImage_RenderRows(img, &r, 1.0, take, &g), IMG_ERR_CANCELLED);
    EXPECT_EQ(g.bands, 2);
    ImgRect outside = {BW, 0, BW + 10, 10};
    EXPECT_EQ(ImgImage_RenderRows(img, &outside, 1.0, take, &g), IMG_ERR_ARG);
    int n = 0, bands = 0;
    EXPECT_EQ(ImgRows_BandSize(&n, &bands, 90, 20000), 20000);    // one row even when wider than a band
    EXPECT_EQ(n, 1);
    EXPECT_EQ(bands, 90);
    ImgImage_Destroy(img);
}

INSTANTIATE_TEST_SUITE_P(Depths, Draw, ::testing::Values(8, 24));

} // namespace

namespace {

// The unscaled path copies tile part by tile part and reports after each part: an extent over
// 3 x 2 tiles of 16 reports six times, the last 100, and a progress answering 0 stops it after
// the first part with only that part drawn.
TEST_P(Draw, UnscaledCopyReportsPerTilePart)
{
    const int bpp = GetParam(), px = bpp / 8;
    std::vector<uint8_t> pic = noisePicture((size_t)W * H * px, 31);
    ImgImage *img = imageFrom(lib, pic, W, H, bpp, 16);
    const ImgRect extent = {10, 12, 40, 30}, dest = {2, 1, 32, 19};
    const int dw = 34, dh = 20, stride = ((dw * 24 + 31) / 32) * 4;
    std::vector<int> seen;
    auto note = [](int percent, void *u) { return ((std::vector<int> *)u)->push_back(percent), 1; };
    std::vector<uint8_t> buf((size_t)stride * dh, 0);
    ASSERT_EQ(ImgTiled_CopyToDisplay(img, &extent, &dest, buf.data(), dw, dh, IMG_FMT_RGB, 1, note, &seen), 0);
    EXPECT_EQ(seen, (std::vector<int>{16, 33, 50, 66, 83, 100}));
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 30; ++x) {
            const uint8_t *o = &buf[(size_t)(1 + y) * stride + (size_t)(2 + x) * 3];
            const uint8_t *i = &pic[((size_t)(12 + y) * W + 10 + x) * px];
            ASSERT_EQ(o[0], px == 3 ? i[2] : i[0]) << x << "," << y;   // red first in this format
            ASSERT_EQ(o[2], i[0]);
        }
    std::vector<uint8_t> part((size_t)stride * dh, 0);
    auto stop = [](int, void *) { return 0; };
    EXPECT_EQ(ImgTiled_CopyToDisplay(img, &extent, &dest, part.data(), dw, dh, IMG_FMT_RGB, 1, stop, nullptr),
              IMG_ERR_CANCELLED);
    // the first part is the tile at (0, 0) of the extent's grid: columns 10-15, rows 12-15
    EXPECT_EQ(part[(size_t)1 * stride + 2 * 3 + 2], pic[((size_t)12 * W + 10) * px]);
    EXPECT_EQ(part[(size_t)1 * stride + 8 * 3 + 2], 0);
    EXPECT_EQ(part[(size_t)5 * stride + 2 * 3 + 2], 0);
    const ImgRect tooWide = {0, 0, W, H};
    EXPECT_EQ(ImgTiled_CopyToDisplay(img, &tooWide, &dest, buf.data(), dw, dh, IMG_FMT_RGB, 1, nullptr, nullptr),
              IMG_ERR_ARG);
    EXPECT_EQ(ImgTiled_CopyToDisplay(img, &extent, &dest, buf.data(), dw, dh, 7, 1, nullptr, nullptr), IMG_ERR_DEPTH);
    ImgImage_Destroy(img);
}

// The scaled path cuts the destination where the samples enter the next tile and draws it part
// by part: at 0.5 over 53 x 38 in tiles of 16 the columns fall into four parts and the rows into
// three, the progress comes after each of the twelve parts, and a draw stopped after the first
// part has drawn exactly the samples of the first tile.
TEST_P(Draw, ScaledDrawGoesTilePartByTilePart)
{
    const int bpp = GetParam(), px = bpp / 8;
    std::vector<uint8_t> pic = noisePicture((size_t)W * H * px, 44);
    ImgImage *img = imageFrom(lib, pic, W, H, bpp, 16);
    const int cols = 26, rows = 19;
    std::vector<int32_t> xs(cols + 2), ys(rows + 2);
    std::vector<int> lists(2 * (img->tilesAcross + 2) + 2 * (img->tilesDown + 2));
    ImgSampleCuts cuts = {lists.data(), lists.data() + 6, 0, lists.data() + 12, lists.data() + 17, 0};
    ASSERT_EQ(img->tilesAcross, 4);
    ASSERT_EQ(img->tilesDown, 3);
    ASSERT_EQ(ImgTiled_BuildSampleTables(img, 0, 0, 0.5, 0.5, cols, rows, xs.data(), ys.data(), &cuts), 0);
    EXPECT_EQ(xs[1], 2 * 256);
    EXPECT_EQ(xs[cols], xs[cols - 1]);
    ASSERT_EQ(cuts.columnParts, 4);
    EXPECT_EQ(std::vector<int>(cuts.columnStart, cuts.columnStart + 5), (std::vector<int>{0, 8, 16, 24, 26}));
    EXPECT_EQ(std::vector<int>(cuts.columnTile, cuts.columnTile + 4), (std::vector<int>{0, 1, 2, 3}));
    ASSERT_EQ(cuts.rowParts, 3);
    EXPECT_EQ(std::vector<int>(cuts.rowStart, cuts.rowStart + 4), (std::vector<int>{0, 8, 16, 19}));
    // a strong reduction steps over tiles holding no sample
    ASSERT_EQ(ImgTiled_BuildSampleTables(img, 0, 0, 1 / 20.0, 1 / 20.0, 3, 2, xs.data(), ys.data(), &cuts), 0);
    EXPECT_EQ(cuts.columnParts, 3);
    EXPECT_EQ(std::vector<int>(cuts.columnTile, cuts.columnTile + 3), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ImgTiled_BuildSampleTables(img, W, 0, 1, 1, 3, 2, xs.data(), ys.data(), &cuts), IMG_ERR_ARG);

    const int dw = cols, dh = rows, stride = ((dw * 24 + 31) / 32) * 4;
    const ImgRect dest = {0, 0, cols, rows};
    std::vector<int> seen;
    auto note = [](int percent, void *u) { return ((std::vector<int> *)u)->push_back(percent), 1; };
    std::vector<uint8_t> whole((size_t)stride * dh, 0);
    ASSERT_EQ(ImgTiled_DrawScaled(img, 0, 0, 0.5, 0.5, &dest, whole.data(), dw, dh, IMG_FMT_BGR, 1, 1, note, &seen),
              0);
    EXPECT_EQ(seen, (std::vector<int>{8, 16, 25, 33, 41, 50, 58, 66, 75, 83, 91, 100}));
    std::vector<uint8_t> part((size_t)stride * dh, 0);
    auto stop = [](int, void *) { return 0; };
    EXPECT_EQ(ImgTiled_DrawScaled(img, 0, 0, 0.5, 0.5, &dest, part.data(), dw, dh, IMG_FMT_BGR, 1, 1, stop, nullptr),
              IMG_ERR_CANCELLED);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t at = (size_t)y * stride + (size_t)x * 3 + c;
                ASSERT_EQ(part[at], x < 8 && y < 8 ? whole[at] : 0) << x << "," << y;
            }
    ImgImage_Destroy(img);
}

// Samples running past the right or bottom edge are refused before any row is fetched: the
// fetch row only spans the image's columns, so drawing them would read beyond it.
TEST_P(Draw, ScaledDrawRefusesSamplesPastTheImage)
{
    const int bpp = GetParam(), px = bpp / 8;
    std::vector<uint8_t> pic = noisePicture((size_t)W * H * px, 45);
    ImgImage *img = imageFrom(lib, pic, W, H, bpp, 16);
    const int dw = 8, dh = 8, stride = ((dw * 24 + 31) / 32) * 4;
    const ImgRect dest = {0, 0, dw, dh};
    struct Case {
        double ox, oy, sx, sy;
    } cases[] = {{W - 3.0, 0, 0.5, 0.5}, {W - 1.0, 0, 1 / 20.0, 1}, {0, H - 3.0, 0.5, 0.5}, {W - 4.0, H - 4.0, 0.5, 0.5}};
    for (const Case &c : cases) {
        std::vector<uint8_t> out((size_t)stride * dh, 0x5A);
        EXPECT_EQ(ImgTiled_DrawScaled(img, c.ox, c.oy, c.sx, c.sy, &dest, out.data(), dw, dh, IMG_FMT_BGR, 1, 1,
                                      nullptr, nullptr),
                  IMG_ERR_ARG)
            << c.ox << "," << c.oy;
        EXPECT_EQ(out, std::vector<uint8_t>((size_t)stride * dh, 0x5A));
    }
    // the last sample on the last column and row is still drawn
    std::vector<uint8_t> out((size_t)stride * dh, 0);
    EXPECT_EQ(ImgTiled_DrawScaled(img, W - 8.0, H - 8.0, 1.0 + 1 / 64.0, 1.0 + 1 / 64.0, &dest, out.data(), dw, dh,
                                  IMG_FMT_BGR, 1, 1, nullptr, nullptr),
              0);
    ImgImage_Destroy(img);
}

} // namespace

// Row writing: along offsets with per-column weights (the last sample blends with itself), or
// between two rows with one weight; a + ((w * (b - a)) >> 8) rounds toward minus infinity.
TEST(RowBlend, OffsetsAndTwoRows)
{
    const uint8_t row[] = {0, 100, 200, 10, 110, 210, 20, 120, 220, 255, 0, 7, 0, 255, 8};
    const int32_t weights[] = {0x0080, 0x0140, 0x0200 | 0xFF, 0x03FF};
    const ptrdiff_t offsets[] = {0, 3, 6, 9};
    uint8_t out[12];
    ASSERT_EQ(ImgRow_BlendToFormat(out, 4, row, 3, 4, weights, offsets, IMG_FMT_BGR), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 12),
              (std::vector<uint8_t>{5, 105, 205, 12, 112, 212, 254, 0, 7, 255, 0, 7}));
    // two rows: the second 3 samples (one pixel) further, weight 64 of 256
    const int32_t quarter = 64;
    uint16_t px565 = 0;
    ASSERT_EQ(ImgRow_BlendToFormat((uint8_t *)&px565, 1, row + 9, 3, 0, &quarter, nullptr, IMG_FMT_RGB565), 0);
    // blue 255 + (64 * -255 >> 8) = 191, green 0 + 63 = 63, red 7 + 0 = 7
    EXPECT_EQ(px565, (uint16_t)((7 & 0xF8) << 8 | (63 & 0xFC) << 3 | 191 >> 3));
    EXPECT_EQ(ImgRow_BlendToFormat(out, 1, row, 3, 0, &quarter, nullptr, 7), IMG_ERR_DEPTH);
}
