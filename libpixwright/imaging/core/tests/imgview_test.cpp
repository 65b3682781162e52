// View geometry: fit modes, zoom, pans at the edges, turns; the trailer overlay.
#include <gtest/gtest.h>

#include <cairo.h>
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "imgdecode.h"
#include "imgimage.h"
#include "imgrender.h"
#include "imgsession.h"
#include "imgtransfer.h"
#include "imgview.h"
#include "jpegpeer.h"

namespace {

struct ViewFixture {
    ImgPool *pool = nullptr;
    ImgLibrary *lib = nullptr;
    ImgView *v = nullptr;
    ViewFixture(int w, int h, int W = 240, int H = 320)
    {
        ImgPool_Create(nullptr, 64 << 20, 0, &pool);
        ImgEngine_CreateCodecLibrary(&lib);
        ImgView_Create(pool, &v);
        ImgImage_CreateFilled(lib, w, h, 24, 100, 0x808080, 128, &v->image);
        v->library = lib;
        v->width = w;
        v->height = h;
        v->zoomX = v->zoomY = 0x8000;
        v->source = {0, 0, w * 32768, h * 32768};
        v->dest = v->view = {0, 0, w, h};
        ImgRect d = {0, 0, W, H};
        ImgView_SetDisplayRect(v, &d);
    }
    ~ViewFixture()
    {
        ImgView_Destroy(v);
        ImgLib_Destroy(lib);
        EXPECT_EQ(pool->inUse, 0);
        ImgPool_Destroy(pool);
    }
};

TEST(ImgView, FitModes)
{
    struct {
        int w, h;
        uint32_t mode;
        ImgRect view;
        int zoom;
    } cases[] = {
        {640, 480, 1, {0, 70, 240, 250}, 12288},
        {640, 480, 2, {-93, 0, 334, 320}, 21845},
        {100, 100, 1, {70, 110, 170, 210}, 0x8000},
        {100, 100, 2, {70, 110, 170, 210}, 0x8000},
    };
    for (const auto &c : cases) {
        ViewFixture f(c.w, c.h);
        ASSERT_EQ(ImgView_Fit(f.v, c.mode), 0);
        EXPECT_EQ(f.v->zoomX, c.zoom) << c.w << " mode " << c.mode;
        EXPECT_EQ(f.v->view.left, c.view.left) << c.w << " mode " << c.mode;
        EXPECT_EQ(f.v->view.top, c.view.top);
        EXPECT_EQ(f.v->view.right, c.view.right);
        EXPECT_EQ(f.v->view.bottom, c.view.bottom);
    }
    ViewFixture f(640, 480);
    EXPECT_EQ(ImgView_Fit(f.v, 4), 0x42003);
}

TEST(ImgView, ZoomStepsAndLimits)
{
    ViewFixture f(640, 480);
    ImgView_Fit(f.v, 1);
    int x = 0, y = 0;
    struct { int in, out; } zooms[] = {{20000, 10000}, {10, 50}, {1000, 1000}};
    for (const auto &z : zooms) {
        ASSERT_EQ(ImgView_SetZoom(f.v, z.in), 0);
        ImgView_GetZoom(f.v, &x, &y);
        EXPECT_EQ(x, z.out);
        EXPECT_EQ(y, z.out);
    }
    EXPECT_EQ(f.v->zoomIndex, 8);
    EXPECT_EQ(ImgView_SetZoom(f.v, 0), 0x42003);
    ImgView_SetZoom(f.v, 50);
    EXPECT_EQ(ImgView_ZoomStep(f.v, 0), 0x42066);
    ImgView_GetZoom(f.v, &x, nullptr);
    EXPECT_EQ(x, 50);
}

TEST(ImgView, PansStopAtTheEdges)
{
    ViewFixture small(100, 100);
    ImgView_Fit(small.v, 1);
    ImgRect before = small.v->view;
    ImgView_Pan(small.v, 30, -30);
    EXPECT_EQ(small.v->view.left, before.left);
    EXPECT_EQ(small.v->view.top, before.top);

    ViewFixture big(640, 480);
    ImgView_SetZoom(big.v, 1000);
    ImgView_Pan(big.v, -1000, 0);   // the picture moves left until its right edge is on the display's
    EXPECT_EQ(big.v->view.right, 240);
    EXPECT_EQ(big.v->source.right, 640 * 32768);
    ImgView_Pan(big.v, 50, 0);
    EXPECT_EQ(big.v->view.right, 290);
    ImgView_Pan(big.v, 1000, 0);
    EXPECT_EQ(big.v->view.left, 0);
    EXPECT_EQ(big.v->source.left, 0);
}

TEST(ImgView, TurnsAndConversions)
{
    ViewFixture f(640, 480);
    ImgView_Fit(f.v, 1);
    ASSERT_EQ(ImgView_Rotate(f.v, -90), 0);
    EXPECT_EQ(f.v->rotation, 270);
    EXPECT_EQ(f.v->width, 480);
    EXPECT_EQ(f.v->height, 640);
    ImgView_Fit(f.v, 1);
    // a display point in the middle maps to the picture's middle and back
    ImgPoint p = {120, 160};
    ImgView_DisplayToImage(f.v, &p);
    EXPECT_NEAR(p.x, 240, 2);
    EXPECT_NEAR(p.y, 320, 2);
    ImgView_ImageToDisplay(f.v, &p);
    EXPECT_NEAR(p.x, 120, 1);
    EXPECT_NEAR(p.y, 160, 1);
}

// A JPEG-like file whose last bytes carry the overlay: markers, sizes, palette, 2-bit rows.
std::vector<uint8_t> trailer(int w, int h, int count, bool goodMarkers, int lengthDelta = 0, int claimedExtraRows = 0)
{
    std::vector<uint8_t> f = {0xFF, 0xD8, 1, 2, 3, 4};
    uint8_t a[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    f.insert(f.end(), a, a + 10);
    size_t lengthStart = f.size();
    auto put16 = [&](int v) { f.push_back((uint8_t)v); f.push_back((uint8_t)(v >> 8)); };
    put16(w);
    put16(h + claimedExtraRows);
    put16(count);
    for (int i = 0; i < count; ++i) {
        uint8_t e[4] = {(uint8_t)(i == 0 ? 255 : 0), (uint8_t)(i == 1 ? 255 : 0), (uint8_t)(i == 2 ? 255 : 0), 0};
        f.insert(f.end(), e, e + 4);
    }
    int rb = (w * 2 + 31) / 32 * 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < rb; ++x)
            f.push_back(y == 0 ? 0x00 : 0xFF);   // the bottom row in palette entry 0, the rest transparent
    put16((int)(f.size() - lengthStart) + lengthDelta);
    for (int i = 0; i < 10; ++i)
        f.push_back((uint8_t)(goodMarkers ? 255 - a[i] : a[i]));
    f.push_back(0xFF);
    f.push_back(0xD9);
    return f;
}

// Handles of a selection: corners reach 4 pixels both ways and win over the edges; zones are
// cut to the limit, the rectangle itself is not. What a drag of each handle does to the edges.
TEST(ImgRect, HitPartsAndDrags)
{
    const ImgRect r = {20, 30, 120, 90};
    const ImgRect wide = {0, 0, 240, 320}, tight = r;
    const struct {
        int x, y;
        const ImgRect *limit;
        int part;
    } cases[] = {
        {20, 30, &wide, 2},  {24, 30, &wide, 2},  {25, 30, &wide, 3},  {16, 26, &wide, 2}, {15, 30, &wide, 0},
        {120, 30, &wide, 4}, {20, 90, &wide, 7},  {120, 90, &wide, 9}, {70, 94, &wide, 8}, {70, 86, &wide, 8},
        {124, 60, &wide, 6}, {124, 60, &tight, 0}, {120, 60, &tight, 6}, {16, 60, &wide, 5}, {70, 26, &wide, 3},
        {70, 60, &wide, 1},  {70, 60, nullptr, 1}, {125, 60, &wide, 0}, {124, 94, &wide, 9}, {116, 26, &tight, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ImgRect_HitPart(&r, c.limit, c.x, c.y), c.part) << c.x << "," << c.y;
    // drags: a corner with the ratio kept follows the horizontal move (r is 100 x 60); equal
    // x coordinates span a rectangle with no width
    const ImgPoint p = {50, 50}, q = {40, 45};
    const struct {
        int handle, keep;
        int32_t d[4];
    } drags[] = {
        {1, 0, {-10, -5, -10, -5}}, {2, 0, {20, 15, 0, 0}},  {2, 1, {20, 12, 0, 0}}, {9, 1, {0, 0, -80, -48}},
        {4, 1, {0, 48, -80, 0}},    {6, 0, {0, 0, -80, 0}},  {0, 0, {20, 15, -70, -40}},
    };
    for (const auto &c : drags) {
        int32_t d[4];
        ImgRect_DragDelta(&r, &p, &q, c.handle, c.keep, d);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(d[k], c.d[k]) << "handle " << c.handle << " keep " << c.keep << " edge " << k;
    }
    ImgPoint same = {50, 40};
    int32_t d[4];
    ImgRect_DragDelta(&r, &p, &same, 0, 0, d);
    EXPECT_EQ(d[0], 50 - 20);
    EXPECT_EQ(d[2], 50 - 120);
    EXPECT_EQ(d[1], 40 - 30);
    ImgRect cut = {10, 10, 50, 50}, other = {20, 0, 40, 60};
    ImgRect_ClipTo(&cut, &other);
    EXPECT_EQ(cut.left, 20);
    EXPECT_EQ(cut.top, 10);
    EXPECT_EQ(cut.right, 40);
    EXPECT_EQ(cut.bottom, 50);
}

// An ellipse mask: full weight inside, none outside, partial weights on the edge; refusals.
TEST(ImgBmp, ShapeMaskWeights)
{
    const int w = 40, h = 30, stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> mask((size_t)stride * h, 0);
    ImgRect r = {0, 0, 40, 30};
    EXPECT_EQ(ImgBmp_ShapeMask(mask.data(), w, h, 5, &r, 1), 0x42003);
    EXPECT_EQ(ImgBmp_ShapeMask(mask.data(), w, h, 2, &r, 0), 0x4200A);
    EXPECT_EQ(ImgBmp_ShapeMask(nullptr, w, h, 2, &r, 1), 0x42003);
    ASSERT_EQ(ImgBmp_ShapeMask(mask.data(), w, h, 2, &r, 1), 0);
    auto at = [&](int x, int y) { return (int)mask[(size_t)y * stride + (size_t)x * 3]; };
    EXPECT_EQ(at(20, 15), 255);
    EXPECT_EQ(at(2, 15), 255);
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(39, 29), 0);
    int partial = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            partial += at(x, y) > 0 && at(x, y) < 255;
    EXPECT_GT(partial, 20);
}

// Fills: every display format's pixel of a colour, a mask's weights blended by the formulas
// (0 left alone), picture rows in 24 and 8 bits, and painting outside an ellipse's mask.
TEST(ImgBmp, FillsInEveryFormatWithAndWithoutMask)
{
    const uint32_t colour = 0x00FF00;    // green 255
    const struct {
        uint32_t format;
        std::vector<uint8_t> pixel;
    } plain[] = {{1, {0, 255, 0}}, {2, {0, 255, 0}}, {3, {0xC0, 0x0F, 0}}, {4, {0xC0, 0x0F, 0}},
                 {5, {0xE0, 0x07}}, {6, {0xE0, 0x07}}};
    for (const auto &c : plain) {
        SCOPED_TRACE(c.format);
        const int W = 6, H = 4, bytes = (int)c.pixel.size(), rb = ImgPixel_RowBytes(W, c.format);
        std::vector<uint8_t> buf((size_t)rb * H, 0x11);
        const ImgRect area = {1, 1, 5, 4}, r = {3, 0, 9, 3};     // meet in columns 3-4, rows 1-2
        ImgBmp_FillRect(buf.data(), W, c.format, &area, &r, nullptr, colour);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool in = x >= 3 && x < 5 && y >= 1 && y < 3;
                std::vector<uint8_t> px(buf.begin() + (size_t)y * rb + (size_t)x * bytes,
                                        buf.begin() + (size_t)y * rb + (size_t)(x + 1) * bytes);
                EXPECT_EQ(px, in ? c.pixel : std::vector<uint8_t>((size_t)bytes, 0x11)) << x << "," << y;
            }
    }
    // a weight of 128 over 5-6-5 white: 5-bit fields (0 x 128 + 248 x 127) / 2040, the green
    // field (255 x 128 + 252 x 127) / 1020; weight 0 leaves the pixel
    std::vector<uint8_t> px = {0xFF, 0xFF, 0xFF, 0xFF};
    std::vector<uint8_t> mask(4, 0);
    mask[0] = 128;
    const ImgRect two = {0, 0, 2, 1};
    ImgBmp_FillRect(px.data(), 2, 5, &two, &two, mask.data(), colour);
    const int v = px[0] | px[1] << 8;
    EXPECT_EQ(v >> 11, 248 * 127 / 2040);
    EXPECT_EQ(v >> 5 & 63, (255 * 128 + 252 * 127) / 1020);
    EXPECT_EQ(v & 31, 248 * 127 / 2040);
    EXPECT_EQ(px[2] | px[3] << 8, 0xFFFF);
    ImgBmp_FillRect(px.data(), 2, 7, &two, &two, nullptr, colour);   // not a display format
    EXPECT_EQ(px[2] | px[3] << 8, 0xFFFF);

    // rows: pure red in grey rows is 76; a mask blends the grey; r cut to the rows
    std::vector<uint8_t> grey(8 * 3, 200);
    const ImgRect wide = {-2, 1, 3, 9};
    ASSERT_EQ(ImgBmp_FillRows(grey.data(), 5, 3, 8, &wide, nullptr, 0x0000FF), 0);
    EXPECT_EQ(grey[0], 200);
    EXPECT_EQ(grey[8 + 0], 76);
    EXPECT_EQ(grey[8 + 2], 76);
    EXPECT_EQ(grey[8 + 3], 200);
    std::vector<uint8_t> weights(3 * 12, 0);       // mask rows are the rows' own indexes
    weights[12 * 0 + 3] = 100;                       // row 0, second filled column
    const ImgRect cols = {1, 0, 3, 1};
    ASSERT_EQ(ImgBmp_FillRows(grey.data(), 5, 3, 8, &cols, weights.data(), 0x0000FF), 0);
    EXPECT_EQ(grey[1], 200);
    EXPECT_EQ(grey[2], (100 * 76 + 155 * 200) / 255);
    std::vector<uint8_t> rgb(8 * 2, 10);
    const ImgRect one = {1, 0, 2, 1};
    ASSERT_EQ(ImgBmp_FillRows(rgb.data(), 2, 2, 24, &one, nullptr, 0x332211), 0);
    EXPECT_EQ(std::vector<uint8_t>(rgb.begin() + 3, rgb.begin() + 6), (std::vector<uint8_t>{0x33, 0x22, 0x11}));
    EXPECT_EQ(ImgBmp_FillRows(rgb.data(), 2, 2, 16, &one, nullptr, 0), 0x4200A);

    // outside an ellipse's mask: the corners white, the centre kept
    const int W = 20, H = 10, rb = ImgPixel_RowBytes(W, 2);
    std::vector<uint8_t> ellipse((size_t)rb * H, 0), rows((size_t)rb * H, 7);
    const ImgRect e = {0, 0, W, H};
    ASSERT_EQ(ImgBmp_ShapeMask(ellipse.data(), W, H, 2, &e, 1), 0);
    ASSERT_EQ(ImgBmp_FillOutsideMask(rows.data(), W, H, 24, rb, ellipse.data(), 0xFFFFFFFF), 0);
    EXPECT_EQ(rows[0], 255);
    EXPECT_EQ(rows[(size_t)(H - 1) * rb + (W - 1) * 3 + 2], 255);
    EXPECT_EQ(rows[(size_t)5 * rb + 10 * 3], 7);
    EXPECT_EQ(ImgBmp_FillOutsideMask(rows.data(), W, H, 32, rb, ellipse.data(), 0), 0x4200A);
}

// Frame outlines: the dash lengths of each line style, a solid and a dashed rectangle, an
// ellipse, bottom-up rows, and the styles that draw nothing or are refused.
TEST(ImgBmp, FramesInEveryStyle)
{
    int count = -1;
    int32_t pat[6];
    ASSERT_EQ(ImgPen_DashPattern(2, 1, &count, pat), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(pat[0], 55705);
    EXPECT_EQ(pat[1], 55705);
    ASSERT_EQ(ImgPen_DashPattern(5, 2, &count, pat), 0);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(pat[0], 121241);
    EXPECT_EQ(pat[2], 9830);
    EXPECT_EQ(pat[4], 9830);
    ASSERT_EQ(ImgPen_DashPattern(1, 3, &count, pat), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ImgPen_DashPattern(6, 1, &count, pat), 0x4200A);

    const int W = 60, H = 40, stride = (W * 3 + 3) & ~3;
    const ImgRect all = {0, 0, W, H}, r = {10, 10, 50, 30};
    auto frame = [&](int style, int shape, int bottomUp, int pen = 1, ImgResult want = 0) {
        std::vector<uint8_t> px((size_t)stride * H, 255);
        EXPECT_EQ(ImgBmp_DrawFrame(px.data(), W, H, 2, &all, &r, 0x0000FF, pen, style, shape, bottomUp), want);
        return px;
    };
    // red on white: how much blue is gone from a pixel (bytes B, G, R); y counts from the top
    auto redness = [&](const std::vector<uint8_t> &px, int x, int y, int bottomUp) {
        int row = bottomUp ? H - 1 - y : y;
        return 255 - px[(size_t)row * stride + (size_t)x * 3];
    };
    // columns of the top side (rows 9 and 10 share the line) inked almost fully
    auto redColumnsOnTop = [&](const std::vector<uint8_t> &px, int bottomUp) {
        int n = 0;
        for (int x = 15; x < 45; ++x)
            n += redness(px, x, 9, bottomUp) + redness(px, x, 10, bottomUp) > 200;
        return n;
    };
    std::vector<uint8_t> solid = frame(1, 0, 0);
    EXPECT_EQ(redColumnsOnTop(solid, 0), 30);
    EXPECT_EQ(solid[(size_t)10 * stride + 12 * 3 + 2], 255);   // red stays full
    EXPECT_EQ(redness(solid, 30, 20, 0), 0);                   // inside untouched
    EXPECT_GT(std::max(redness(solid, 10, 20, 0), redness(solid, 9, 20, 0)), 60); // left side
    int dashed = redColumnsOnTop(frame(2, 0, 0), 0);
    EXPECT_GT(dashed, 3);
    EXPECT_LT(dashed, 20);
    EXPECT_EQ(redColumnsOnTop(frame(1, 0, 1), 1), 30);
    // dashes keep their gaps in bottom-up rows and with a wider pen
    for (auto f : {std::make_pair(1, 1), std::make_pair(0, 2)}) {
        dashed = redColumnsOnTop(frame(2, 0, f.first, f.second), f.first);
        EXPECT_GT(dashed, 3) << f.first << " " << f.second;
        EXPECT_LT(dashed, 24) << f.first << " " << f.second;
    }
    std::vector<uint8_t> ellipse = frame(1, 1, 0);
    EXPECT_GT(std::max(redness(ellipse, 30, 10, 0), redness(ellipse, 30, 9, 0)), 60);
    EXPECT_EQ(redness(ellipse, 11, 11, 0), 0);                 // the rectangle's corner is outside it
    EXPECT_EQ(redness(ellipse, 30, 20, 0), 0);
    for (const auto &none : {frame(0, 0, 0), frame(1, 0, 0, 0), frame(1, 2, 0)})
        EXPECT_EQ(redColumnsOnTop(none, 0), 0);
    frame(6, 0, 0, 1, 0x4200A);
}

// A dashed frame in either row order and at every usual pen width against cairo's drawing of the
// same path (round caps and joins, the dash pattern of line style 2): the same ink in the same
// places, and the gaps of the top side are really gaps.
TEST(ImgBmp, DashedFramesMatchCairoInBothRowOrders)
{
    const int W = 60, H = 40, stride = (W * 3 + 3) & ~3;
    const ImgRect all = {0, 0, W, H}, r = {10, 10, 50, 30};
    for (int pen = 1; pen <= 4; ++pen)
        for (int bottomUp = 0; bottomUp < 2; ++bottomUp) {
            SCOPED_TRACE(testing::Message() << "pen " << pen << (bottomUp ? " bottom-up" : " top-down"));
            std::vector<uint8_t> px((size_t)stride * H, 255);
            ASSERT_EQ(ImgBmp_DrawFrame(px.data(), W, H, 2, &all, &r, 0x0000FF, pen, 2, 0, bottomUp), 0);
            int count = 0;
            int32_t pat[6];
            ASSERT_EQ(ImgPen_DashPattern(2, pen, &count, pat), 0);
            const double dashes[2] = {pat[0] / 32768.0, pat[1] / 32768.0};
            cairo_surface_t *ref = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
            cairo_t *cr = cairo_create(ref);
            cairo_set_line_width(cr, pen);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_set_dash(cr, dashes, 2, 0);
            cairo_move_to(cr, r.left, r.top);
            cairo_line_to(cr, r.right, r.top);
            cairo_line_to(cr, r.right, r.bottom);
            cairo_line_to(cr, r.left, r.bottom);
            cairo_line_to(cr, r.left, r.top);
            cairo_stroke(cr);
            cairo_destroy(cr);
            cairo_surface_flush(ref);
            const uint8_t *d = cairo_image_surface_get_data(ref);
            const int refStride = cairo_image_surface_get_stride(ref);
            // red on white: the blue that is gone is the coverage; y counts from the top
            auto got = [&](int x, int y) {
                return (255 - px[(size_t)(bottomUp ? H - 1 - y : y) * stride + (size_t)x * 3]) / 255.0;
            };
            double ink = 0, want = 0, diff = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    double a = got(x, y), b = d[y * refStride + x] / 255.0;
                    ink += a, want += b, diff += fabs(a - b);
                }
            // a 1-pixel pen's round caps and 0.3-pixel dashes fall between samples: looser there
            EXPECT_NEAR(ink, want, want * (pen == 1 ? 0.08 : 0.04));
            EXPECT_LT(diff, want * (pen == 1 ? 0.16 : 0.07));
            // the top side's line: columns with under 3/4 of the fullest one's ink are the gaps;
            // about as many as in cairo, and never none
            auto gaps = [&](const std::function<double(int, int)> &at) {
                double column[W] = {}, full = 0;
                for (int x = 12; x < 48; ++x) {
                    for (int y = 7; y < 13; ++y)
                        column[x] += at(x, y);
                    full = std::max(full, column[x]);
                }
                int n = 0;
                for (int x = 12; x < 48; ++x)
                    n += column[x] < full * 0.75;
                return n;
            };
            int mine = gaps(got), cairos = gaps([&](int x, int y) { return d[y * refStride + x] / 255.0; });
            EXPECT_GE(mine, 3);
            EXPECT_NEAR(mine, cairos, 2);
            cairo_surface_destroy(ref);
        }
}

TEST(ImgView, TrailerIsCheckedBeforeUse)
{
    struct {
        int w, h, count;
        bool markers;
        int lengthDelta;
        bool read;
        int claimedExtraRows;
    } cases[] = {
        {30, 20, 3, true, 0, true, 0},
        {30, 20, 3, false, 0, false, 0},     // markers that are not complements
        {30, 20, 2, true, 0, false, 0},      // fewer entries than pixel values
        {30, 20, 3, true, 4000, false, 0},   // a length beyond the file
        {30, 20, 3, true, -40, false, 0},    // rows beyond the pixel block
        {30, 20, 3, true, 0, false, 1},      // a height one row more than the pixel block holds
        {300, 400, 3, true, 0, true, 0},     // larger than the display: drawn clipped
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> f = trailer(c.w, c.h, c.count, c.markers, c.lengthDelta, c.claimedExtraRows);
        ImgPool *pool = nullptr;
        ImgPool_Create(nullptr, 64 << 20, 0, &pool);
        ImgView *v = nullptr;
        ImgView_Create(pool, &v);
        ImgStream *s = ImgStream_OpenMemory(f.data(), (int32_t)f.size());
        ImgTrailer t = {};
        EXPECT_EQ(ImgView_ReadTrailer(v, s, &t) == 0, c.read) << c.w << " " << c.count << " " << c.lengthDelta;
        if (c.read) {
            std::vector<uint8_t> px(240 * 3 * 320, 0);
            ImgPixelBuffer b = {px.data(), 240, 320, 2};
            EXPECT_EQ(ImgView_DrawTrailer(&b, &t), 0);
            // the bottom stored row is display row h + 10: blue from column 10 on
            int row = c.h + 10 < 320 ? c.h + 10 : -1;
            if (row >= 0) {
                const uint8_t *p = &px[(size_t)(320 - 1 - row) * 720 + 10 * 3];
                EXPECT_EQ(p[0], 255);
                EXPECT_EQ(px[(size_t)(320 - 1 - row) * 720 + 9 * 3], 0);
                EXPECT_EQ(px[(size_t)(320 - 1 - (row - 1)) * 720 + 10 * 3], 0);   // transparent above
            }
            ImgView_ClearTrailer(v, &t);
        }
        ImgStream_Close(s);
        ImgView_Destroy(v);
        EXPECT_EQ(pool->inUse, 0);
        ImgPool_Destroy(pool);
    }
}

// A 24-bit BMP of two halves, left and right colour as 0xRRGGBB, written byte for byte.
void writeHalves(const std::string &path, int w, int h, uint32_t left, uint32_t right)
{
    const int stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> f(54 + (size_t)stride * h, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = (uint8_t)(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, (uint32_t)f.size());
    put32(10, 54);
    put32(14, 40);
    put32(18, (uint32_t)w);
    put32(22, (uint32_t)h);
    f[26] = 1;
    f[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = x < w / 2 ? left : right;
            uint8_t *p = &f[54 + (size_t)y * stride + x * 3];
            p[0] = (uint8_t)c;
            p[1] = (uint8_t)(c >> 8);
            p[2] = (uint8_t)(c >> 16);
        }
    FILE *out = fopen(path.c_str(), "wb");
    ASSERT_TRUE(out);
    fwrite(f.data(), 1, f.size(), out);
    fclose(out);
}

// The colour at (x, y) of a top-down buffer of format 1 (red, green, blue) as 0xRRGGBB.
uint32_t at(const std::vector<uint8_t> &px, int stride, int x, int y)
{
    const uint8_t *p = &px[(size_t)y * stride + x * 3];
    return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}

// The view's small accessors, the visible part drawn on its own, a source replaced by a stream the
// caller opened (geometry kept for the same size, rebuilt for another), and a picture decoded
// again only when it is missing.
TEST(ImgView, SourceAccessorsVisiblePartAndReopenedStreams)
{
    PeerDir dir;
    const std::string a = dir.path("a.bmp"), b = dir.path("b.bmp"), c = dir.path("c.bmp");
    writeHalves(a, 64, 48, 0xFF0000, 0x0000FF);
    writeHalves(b, 64, 48, 0x00FF00, 0xFFFFFF);
    writeHalves(c, 96, 48, 0x000000, 0xFFFF00);
    ImgPool *pool = nullptr;
    ImgPool_Create(nullptr, 64 << 20, 0, &pool);
    ImgLibrary *lib = nullptr;
    ImgEngine_CreateCodecLibrary(&lib);
    ImgView *v = nullptr;
    ImgView_Create(pool, &v);
    ASSERT_EQ(ImgView_OpenFile(v, lib, a.c_str(), 0, 0, nullptr, nullptr), 0);
    const ImgRect display = {0, 0, 240, 320};
    ImgView_SetDisplayRect(v, &display);
    ASSERT_EQ(ImgView_SetZoom(v, 3750), 0);
    EXPECT_EQ(ImgView_GetSourceKind(v), 0);
    EXPECT_EQ(ImgView_IsInitialised(v), 1);
    int vw = 0, vh = 0;
    ASSERT_EQ(ImgView_GetViewSize(v, &vw, &vh), 0);
    EXPECT_EQ(vw, 240);
    EXPECT_EQ(vh, 180);
    EXPECT_EQ(ImgView_GetViewSize(v, &vw, nullptr), 0x42003);

    // picture pixels to the view's and back (17.15)
    // (3.75 view pixels a picture pixel; the way back is exact where the way there was)
    const struct { ImgPoint in, view, back; } points[] = {
        {{0, 0}, {0, 0}, {0, 0}},
        {{64, 48}, {240, 180}, {64 << 15, 48 << 15}},
        {{4, 24}, {15, 90}, {4 << 15, 24 << 15}},
        {{1, 1}, {4, 4}, {34953, 34953}},           // 3.75 rounded up, 4 / 3.75 = 1.0667 back
        {{-8, 12}, {-30, 45}, {-8 * 32768, 12 << 15}},
    };
    for (const auto &pt : points) {
        ImgPoint p = pt.in;
        ASSERT_EQ(ImgView_ToViewUnits(v, &p), 0);
        EXPECT_EQ(p.x, pt.view.x) << pt.in.x;
        EXPECT_EQ(p.y, pt.view.y) << pt.in.y;
        ASSERT_EQ(ImgView_FromViewUnits(v, &p), 0);
        EXPECT_EQ(p.x, pt.back.x) << pt.in.x;
        EXPECT_EQ(p.y, pt.back.y) << pt.in.y;
    }
    EXPECT_EQ(ImgView_ToViewUnits(v, nullptr), 0x42003);

    // zoomed in and panned: the visible part drawn on its own equals what the view draws at its
    // place on the display
    ASSERT_EQ(ImgView_SetZoom(v, 6000), 0);
    const int step = ImgView_GetZoomStep(v);
    EXPECT_EQ(step, v->zoomIndex);
    ASSERT_EQ(ImgView_Pan(v, 70, 0), 0);
    const ImgRect d = v->dest;
    ASSERT_GT(d.right - d.left, 0);
    std::vector<uint8_t> screen(240 * 3 * 320, 0);
    ImgPixelBuffer whole = {screen.data(), 240, 320, 1};
    ASSERT_EQ(ImgView_Draw(v, 1, &whole, nullptr, nullptr), 0);
    const int w = d.right - d.left, h = d.bottom - d.top, stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> part((size_t)stride * h, 0);
    ImgPixelBuffer visible = {part.data(), w, h, 1};
    ASSERT_EQ(ImgView_DrawVisible(v, 1, &visible), 0);
    int differ = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            differ += at(part, stride, x, y) != at(screen, 720, d.left + x, d.top + y);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(at(part, stride, 0, 0), 0xFF0000u);
    EXPECT_EQ(at(part, stride, w - 1, h - 1), 0x0000FFu);

    // the same size from another stream: the place and zoom stay, the path goes
    const ImgRect before = v->view;
    ASSERT_EQ(ImgView_ReopenStream(v, ImgStream_Open(b.c_str(), 1)), 0);
    EXPECT_EQ(ImgView_GetSourceKind(v), 0);
    EXPECT_EQ(ImgView_GetPath(v), nullptr);
    EXPECT_EQ(v->view.left, before.left);
    EXPECT_EQ(v->view.right, before.right);
    ASSERT_EQ(ImgView_DrawVisible(v, 1, &visible), 0);
    EXPECT_EQ(at(part, stride, 0, 0), 0x00FF00u);
    EXPECT_EQ(at(part, stride, w - 1, h - 1), 0xFFFFFFu);
    // a wider picture: the view rectangle is rebuilt about the display's centre
    ASSERT_EQ(ImgView_ReopenStream(v, ImgStream_Open(c.c_str(), 1)), 0);
    EXPECT_EQ(v->width, 96);
    EXPECT_EQ((v->view.left + v->view.right) / 2, 120);
    EXPECT_EQ(ImgView_ReopenStream(v, nullptr), 0x42003);

    // decoded again only when missing
    ImgImage *img = ImgView_GetImage(v);
    ASSERT_EQ(ImgView_LoadImageIfMissing(v), 0);
    EXPECT_EQ(ImgView_GetImage(v), img);
    ImgView_DropImage(v);
    EXPECT_FALSE(ImgView_HasImage(v));
    EXPECT_EQ(ImgView_DrawVisible(v, 1, &visible), 0x42008);
    ASSERT_EQ(ImgView_LoadImageIfMissing(v), 0);
    EXPECT_TRUE(ImgView_HasImage(v));
    EXPECT_EQ(ImgView_LoadImageIfMissing(nullptr), 0x42003);

    ImgView_Destroy(v);
    ImgLib_Destroy(lib);
    EXPECT_EQ(pool->inUse, 0);
    ImgPool_Destroy(pool);
}

} // namespace

// The rectangle helpers of session drawing: points, touching, growing, the inscribed ellipse,
// fitting a size with its aspect and placing it by the anchor.
TEST(RectHelpers, PointsEllipsesAndFits)
{
    const ImgRect r = {10, 20, 30, 40};
    const ImgPoint in = {10, 20}, right = {30, 25}, bottom = {15, 40};
    EXPECT_TRUE(ImgRect_HasPoint(&r, &in));
    EXPECT_FALSE(ImgRect_HasPoint(&r, &right));
    EXPECT_FALSE(ImgRect_HasPoint(&r, &bottom));
    const ImgRect touching = {30, 40, 50, 60}, apart = {31, 0, 50, 60};
    EXPECT_TRUE(ImgRect_Touches(&r, &touching));
    EXPECT_FALSE(ImgRect_Touches(&r, &apart));
    EXPECT_TRUE(ImgRect_Overlaps(&r, &touching));
    EXPECT_FALSE(ImgRect_Overlaps(&r, nullptr));
    ImgRect g = r;
    ImgRect_Grow(&g, 3, 1);
    EXPECT_EQ(std::vector<int>({g.left, g.top, g.right, g.bottom}), std::vector<int>({7, 17, 33, 43}));
    ImgRect_Grow(&g, 5, 0);
    EXPECT_EQ(std::vector<int>({g.left, g.top, g.right, g.bottom}), std::vector<int>({12, 22, 28, 38}));
    ImgRect_MoveEdges(&g, 1, -2, 3, -4);
    EXPECT_EQ(std::vector<int>({g.left, g.top, g.right, g.bottom}), std::vector<int>({13, 20, 31, 34}));

    // the ellipse of (0, 0)-(20, 10): centre (10, 5), radii 10 and 5
    const ImgRect e = {0, 0, 20, 10}, dot = {4, 4, 5, 5}, thin = {4, 4, 4, 9};
    const struct {
        ImgPoint p;
        int inside;
    } points[] = {{{10, 5}, 1}, {{19, 5}, 1}, {{10, 9}, 1}, {{1, 1}, 0}, {{19, 8}, 0}, {{18, 8}, 1}};   // (18, 8) on the edge
    for (const auto &c : points)
        EXPECT_EQ(ImgRect_EllipseHasPoint(&e, &c.p), c.inside) << c.p.x << "," << c.p.y;
    const ImgPoint centre = {4, 4};
    EXPECT_TRUE(ImgRect_EllipseHasPoint(&dot, &centre));
    EXPECT_FALSE(ImgRect_EllipseHasPoint(&thin, &centre));

    const struct {
        int w, h, mw, mh, ow, oh;
    } sizes[] = {{400, 300, 100, 100, 100, 75}, {300, 400, 100, 100, 75, 100}, {80, 60, 100, 100, 80, 60},
                 {1000, 1, 100, 100, 100, 1}, {0, 5, 100, 100, 1, 5}};   // each side at least 1
    for (const auto &c : sizes) {
        int ow = 0, oh = 0;
        EXPECT_EQ(ImgSize_Fit(c.w, c.h, &ow, &oh, c.mw, c.mh), 0);
        EXPECT_EQ(ow, c.ow) << c.w << "x" << c.h;
        EXPECT_EQ(oh, c.oh) << c.w << "x" << c.h;
    }
    int w = 0, h = 0, scale = 0;
    ImgRect_FitAspectQ15(0, 0, 100, 100, 400, 200, &w, &h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    ImgRect_FitAspectQ15(0, 0, 100, 100, 200, 400, &w, &h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 100);
    // sides above 65535 and ratios far from 1 against exact arithmetic: one side fills the
    // rectangle, the other is the source's ratio rounded to the nearest pixel
    const struct {
        int rw, rh, sw, sh, ow, oh;
    } large[] = {{70000, 70000, 1, 1, 70000, 70000},           {100000, 100000, 300000, 200000, 100000, 66667},
                 {200000, 70000, 4000, 3000, 93333, 70000},     {100, 100, 65536, 1, 100, 1},
                 {100, 100, 1, 70000, 1, 100},                   {2000000000, 3, 7, 3, 7, 3},
                 {1000000, 1000000, 1000003, 999999, 1000000, 999996}, {66000, 65999, 65999, 66000, 65998, 65999}};
    for (const auto &c : large) {
        ImgRect_FitAspectQ15(10, -20, 10 + c.rw, -20 + c.rh, c.sw, c.sh, &w, &h);
        EXPECT_EQ(w, c.ow) << c.rw << "x" << c.rh << " from " << c.sw << "x" << c.sh;
        EXPECT_EQ(h, c.oh) << c.rw << "x" << c.rh << " from " << c.sw << "x" << c.sh;
        // exact: the fitted side is within half a pixel of the ideal
        long double ratio = (long double)c.sw / c.sh;
        if (w == c.rw) {
            EXPECT_TRUE(h == 1 || fabsl((long double)h - c.rw / ratio) <= 0.5L);
        } else if (w > 1) {
            EXPECT_LE(fabsl((long double)w - c.rh * ratio), 0.5L);
        }
    }
    // anchor 10 centres both ways; 5 keeps the right and bottom; 0 the left and top
    const struct {
        uint32_t anchor;
        ImgRect want;
    } places[] = {{10, {10, 45, 110, 95}}, {5, {10, 70, 110, 120}}, {0, {10, 20, 110, 70}}};
    for (const auto &c : places) {
        ImgRect p = {10, 20, 110, 120};
        ImgRect_FitPlace(&p, 400, 200, &w, &h, &scale, 1, c.anchor);
        EXPECT_EQ(std::vector<int>({p.left, p.top, p.right, p.bottom}),
                  std::vector<int>({c.want.left, c.want.top, c.want.right, c.want.bottom}))
            << c.anchor;
        EXPECT_EQ(scale, 250);
    }
    ImgRect same = {10, 20, 110, 120};
    ImgRect_FitPlace(&same, 400, 200, &w, &h, nullptr, 0, 10);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 100);
    EXPECT_EQ(same.right, 110);
}
