// The canvas: creation, clip rectangles on a placed bitmap, the layer stack with its limit, and
// a shape masked by a coverage layer, against cairo.
#include <gtest/gtest.h>

#include <cairo.h>
#include <math.h>

#include <vector>

#include "gcanvas.h"

namespace {

const double Q = 32768.0;
int32_t q(double v) { return (int32_t)lround(v * Q); }

struct Bitmap {
    int x, y, w, h;
    std::vector<uint8_t> pixels;
    GBitmapInfo info;
    Bitmap(int x_, int y_, int w_, int h_) : x(x_), y(y_), w(w_), h(h_), pixels(w_ * 3 * h_, 255)
    {
        info = GBitmapInfo{x, y, w, h, GFORMAT_BGR24, w * 3, pixels.data()};
    }
    double coverage(int px, int py) const { return 1 - pixels[py * w * 3 + px * 3 + 1] / 255.0; }
};

void circlePath(GCanvas *c, double cx, double cy, double r)
{
    GCanvas_MoveTo(c, q(cx + r), q(cy));
    GCanvas_ArcTo(c, q(r), q(r), 0, 0, 1, q(cx - r), q(cy));
    GCanvas_ArcTo(c, q(r), q(r), 0, 0, 1, q(cx + r), q(cy));
}

struct Compare {
    double total = 0, ink = 0, diff = 0, worst = 0;
};

Compare compareWith(const Bitmap &b, cairo_surface_t *ref)
{
    cairo_surface_flush(ref);
    const uint8_t *d = cairo_image_surface_get_data(ref);
    int stride = cairo_image_surface_get_stride(ref);
    Compare c;
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x) {
            double want = d[y * stride + x] / 255.0, got = b.coverage(x, y);
            c.diff += fabs(want - got);
            c.ink += want;
            c.total += got;
            c.worst = fmax(c.worst, fabs(want - got));
        }
    return c;
}

TEST(GCanvas, CreationRefusesWhatCannotBeDrawn)
{
    Bitmap ok(0, 0, 8, 8);
    GBitmapInfo bad[] = {ok.info, ok.info, ok.info, ok.info};
    bad[0].format = 7;
    bad[1].width = 0;
    bad[2].stride = 3;
    bad[3].x = INT32_MAX;
    for (const GBitmapInfo &i : bad)
        EXPECT_EQ(GCanvas_Create(&i), nullptr);
    EXPECT_EQ(GCanvas_Create(nullptr), nullptr);
    GCanvas *c = GCanvas_Create(&ok.info);
    ASSERT_NE(c, nullptr);
    GCanvas_Destroy(c);
    GCanvas_Destroy(nullptr);
}

TEST(GCanvas, LayerStackHoldsThirtyAndRefusesMore)
{
    Bitmap b(0, 0, 16, 16);
    GCanvas *c = GCanvas_Create(&b.info);
    for (int i = 0; i < GCANVAS_MAX_LAYERS; ++i)
        ASSERT_EQ(GCanvas_PushLayer(c, i % 2 ? GLAYER_GREY : GLAYER_COVERAGE), 1) << i;
    EXPECT_EQ(GCanvas_PushLayer(c, GLAYER_COVERAGE), 0); // the 31st
    EXPECT_EQ(c->topLayer, GCANVAS_MAX_LAYERS - 1);
    EXPECT_EQ(GCanvas_PushLayer(c, GLAYER_PAINT), 1);    // painting opens no layer
    GCanvas_PopLayer(c, GLAYER_COVERAGE);
    EXPECT_EQ(c->bitmap->mask, c->layers[GCANVAS_MAX_LAYERS - 1]);
    EXPECT_EQ(c->openLayer, GCANVAS_MAX_LAYERS - 2);
    GCanvas_DropLayer(c);
    GCanvas_DropLayer(c); // the open one: the bitmap lets go of it
    EXPECT_EQ(c->bitmap->layer, nullptr);
    EXPECT_EQ(GCanvas_PushLayer(c, GLAYER_COVERAGE), 1);
    GCanvas_Destroy(c); // frees the remaining 29
}

TEST(GCanvas, ShapesOnAPlacedBitmapWithAClipAndAMaskMatchCairo)
{
    // a bitmap placed at (10, 5) on the canvas; the shapes are in canvas coordinates
    Bitmap b(10, 5, 50, 40);
    GCanvas *c = GCanvas_Create(&b.info);
    ASSERT_NE(c, nullptr);
    GFillRecord *black = GCanvas_NewSolidFill(0xFF000000u);
    GCanvas_SetClipRect(c, 14, 8, 52, 40);
    GCanvas_BeginShape(c, 1, 1);
    GCanvas_SetFillStyle(c, black);
    GCanvas_MoveTo(c, q(5), q(2));
    GCanvas_LineTo(c, q(58.5), q(20.25));
    GCanvas_LineTo(c, q(20.7), q(60));
    GCanvas_LineTo(c, q(5), q(2));
    EXPECT_EQ(GCanvas_EndShape(c), 1);

    cairo_surface_t *ref = cairo_image_surface_create(CAIRO_FORMAT_A8, b.w, b.h);
    cairo_t *cr = cairo_create(ref);
    cairo_translate(cr, -10, -5);
    cairo_rectangle(cr, 14, 8, 52 - 14, 40 - 8);
    cairo_clip(cr);
    cairo_move_to(cr, 5, 2);
    cairo_line_to(cr, 58.5, 20.25);
    cairo_line_to(cr, 20.7, 60);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_destroy(cr);
    Compare got = compareWith(b, ref);
    cairo_surface_destroy(ref);
    EXPECT_NEAR(got.total / got.ink, 1, 0.03);
    EXPECT_LT(got.diff / got.ink, 0.06);
    EXPECT_LT(got.worst, 0.5);

    // a circle drawn into a coverage layer masks a rectangle painted after the layer is closed
    std::fill(b.pixels.begin(), b.pixels.end(), 255);
    GCanvas_SetClipRect(c, 10, 5, 60, 45);
    ASSERT_EQ(GCanvas_PushLayer(c, GLAYER_COVERAGE), 1);
    GCanvas_BeginShape(c, 1, 1);
    GCanvas_SetFillStyle(c, black);
    circlePath(c, 33.3, 24.6, 15.2);
    EXPECT_EQ(GCanvas_EndShape(c), 1);
    GCanvas_PopLayer(c, GLAYER_COVERAGE);
    GCanvas_BeginShape(c, 1, 1);
    GCanvas_SetFillStyle(c, black);
    GCanvas_MoveTo(c, q(12), q(7));
    GCanvas_LineTo(c, q(58), q(7));
    GCanvas_LineTo(c, q(58), q(43));
    GCanvas_LineTo(c, q(12), q(43));
    GCanvas_LineTo(c, q(12), q(7));
    EXPECT_EQ(GCanvas_EndShape(c), 1);
    GCanvas_DropLayer(c);

    ref = cairo_image_surface_create(CAIRO_FORMAT_A8, b.w, b.h);
    cr = cairo_create(ref);
    cairo_translate(cr, -10, -5);
    cairo_arc(cr, 33.3, 24.6, 15.2, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_destroy(cr);
    got = compareWith(b, ref);
    cairo_surface_destroy(ref);
    EXPECT_NEAR(got.total / got.ink, 1, 0.03);
    EXPECT_LT(got.diff / got.ink, 0.06);
    EXPECT_LT(got.worst, 0.5);

    // an empty clip rectangle draws nothing
    std::fill(b.pixels.begin(), b.pixels.end(), 255);
    GCanvas_SetClipRect(c, 30, 30, 30, 40);
    GCanvas_BeginShape(c, 1, 1);
    GCanvas_SetFillStyle(c, black);
    circlePath(c, 33.3, 24.6, 15.2);
    EXPECT_EQ(GCanvas_EndShape(c), 1);
    for (uint8_t v : b.pixels)
        ASSERT_EQ(v, 255);
    GCanvas_FreeStyle(black);
    GCanvas_Destroy(c);
}

} // namespace
