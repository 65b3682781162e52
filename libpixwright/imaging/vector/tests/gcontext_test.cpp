// The drawing context: its shapes filled through the canvas against cairo's exact figures, the
// point mapping, and degenerate figures.
#include <gtest/gtest.h>

#include <cairo.h>
#include <math.h>

#include <functional>
#include <vector>

#include "gcontext.h"

namespace {

// Fixed-point scale of the coordinates: one pixel is 32768 units, so 65536 below means two pixels.
const double Q = 32768.0;
// Rounds to the nearest unit: 17.3 pixels are 566886.4 units and become 566886. The cast needs the
// product to fit 32 bits, so v has to stay within about 65535 pixels either way.
int32_t q(double v) { return (int32_t)lround(v * Q); }

TEST(GContext, QuarterArcAndMapping)
{
    // a canvas only to receive the commands; the mesh's pen tells where they went
    std::vector<uint8_t> pixels(8 * 8 * 3, 255);
    // The canvas draws straight into the vector's memory, so the vector has to outlive it. The 24
    // is the row stride, 8 pixels of 3 bytes.
    GBitmapInfo info = {0, 0, 8, 8, GFORMAT_BGR24, 24, pixels.data()};
    GCanvas *canvas = GCanvas_Create(&info);
    GContext *c = GContext_Create(canvas);
    // Scales by one half and shifts x by one pixel. The point (2, 2) therefore maps to (2 * 0.5 +
    // 1, 2 * 0.5) = (2, 1), so x looks unmapped and only y shows the difference.
    GMatrix half = {16384, 0, 32768, 0, 16384, 0};
    GContext_SetMatrix(c, &half);
    EXPECT_EQ(canvas->matrix.a, 16384); // handed to the canvas
    GContext_MoveTo(c, 65536, 65536);
    EXPECT_EQ(canvas->mesh->penX, 65536); // not mapped here
    // From here the canvas matrix is back at identity (32768) and the context maps points itself,
    // which is why the same MoveTo now leaves the pen at y 32768.
    GContext_SetCanvasTransform(c, 0);
    EXPECT_EQ(canvas->matrix.a, 32768);
    GContext_MoveTo(c, 65536, 65536);
    EXPECT_EQ(canvas->mesh->penX, 65536);
    EXPECT_EQ(canvas->mesh->penY, 32768);
    GContextPoint m;
    // The curve at t = 1/2 is (p0 + 2 * p1 + p2) / 4: x is (0 + 65536 + 32768) / 4 = 24576 and y
    // is 32768 / 4 = 8192.
    GContext_QuadMidpoint(&m, 0, 0, 32768, 0, 32768, 32768);
    EXPECT_EQ(m.x, 16384 + 8192);
    EXPECT_EQ(m.y, 8192);
    GContext_Destroy(c);
    // Destroying a null context has to be harmless.
    GContext_Destroy(nullptr);
    GCanvas_Destroy(canvas);
}

TEST(GContext, ShapesMatchCairo)
{
    // Each case draws one figure twice, in fixed point through the context and in pixels through
    // cairo; the numbers of both must be kept equal.
    struct Case {
        const char *name;
        std::function<void(GContext *)> ours;
        std::function<void(cairo_t *)> theirs;
    } const cases[] = {
        {"circle", [](GContext *c) { GContext_Circle(c, q(25.5), q(22.25), q(17.3)); },
         [](cairo_t *cr) { cairo_arc(cr, 25.5, 22.25, 17.3, 0, 2 * M_PI); }},
        {"ellipse", [](GContext *c) { GContext_Ellipse(c, q(26), q(22), q(22.5), q(12)); },
         [](cairo_t *cr) {
             cairo_save(cr);
             cairo_translate(cr, 26, 22);
             // A unit circle under this scale becomes the ellipse. The path is stored already
             // transformed, so restoring the matrix afterwards does not alter it.
             cairo_scale(cr, 22.5, 12);
             cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
             cairo_restore(cr);
         }},
        {"rounded rectangle", [](GContext *c) { GContext_RoundRect(c, q(4), q(5), q(46), q(40), q(9), q(6)); },
         [](cairo_t *cr) {
             double x0 = 4, y0 = 5, x1 = 46, y1 = 40, rx = 9, ry = 6;
             cairo_move_to(cr, x0, y0 + ry);
             // Corner centre and start angle, clockwise from the top left because y points down.
             // The first arc starts at (13 - 9, 11) = (4, 11), exactly where the move above put
             // the pen.
             const double corners[4][3] = {{x0 + rx, y0 + ry, M_PI}, {x1 - rx, y0 + ry, 1.5 * M_PI},
                                           {x1 - rx, y1 - ry, 0}, {x0 + rx, y1 - ry, 0.5 * M_PI}};
             for (const auto &k : corners) {
                 cairo_save(cr);
                 cairo_translate(cr, k[0], k[1]);
                 cairo_scale(cr, rx, ry);
                 // cairo_arc first draws a line from the current point to the start of the arc,
                 // and these lines are the straight sides.
                 cairo_arc(cr, 0, 0, 1, k[2], k[2] + 0.5 * M_PI);
                 cairo_restore(cr);
             }
             cairo_close_path(cr);
         }},
        {"polygon", [](GContext *c) {
             const GContextPoint p[] = {{q(3), q(3)}, {q(45), q(8)}, {q(30), q(40)}, {q(10), q(30)}};
             GContext_Polygon(c, p, 4, 0);
         },
         [](cairo_t *cr) {
             cairo_move_to(cr, 3, 3);
             cairo_line_to(cr, 45, 8);
             cairo_line_to(cr, 30, 40);
             cairo_line_to(cr, 10, 30);
             cairo_close_path(cr);
         }},
    };
    const int W = 52, H = 45;
    for (const Case &k : cases) {
        std::vector<uint8_t> pixels(W * 3 * H, 255);
        GBitmapInfo info = {0, 0, W, H, GFORMAT_BGR24, W * 3, pixels.data()};
        GCanvas *canvas = GCanvas_Create(&info);
        GContext *c = GContext_Create(canvas);
        GFillRecord *black = GCanvas_NewSolidFill(0xFF000000u);
        GCanvas_BeginShape(canvas, 1, 1, nullptr);
        GCanvas_SetFillStyle(canvas, black);
        k.ours(c);
        EXPECT_EQ(GCanvas_EndShape(canvas), 1);
        // A new surface is transparent and cairo's default source is opaque black, so the alpha
        // byte is the coverage itself.
        cairo_surface_t *ref = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
        cairo_t *cr = cairo_create(ref);
        k.theirs(cr);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(ref);
        const uint8_t *d = cairo_image_surface_get_data(ref);
        int stride = cairo_image_surface_get_stride(ref);
        double diff = 0, ink = 0, total = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Black on white turns coverage into darkness: a byte of 64 means 1 - 64 / 255,
                // about 0.75 covered.
                double want = d[y * stride + x] / 255.0, got = 1 - pixels[y * W * 3 + x * 3 + 1] / 255.0;
                diff += fabs(want - got);
                ink += want;
                total += got;
            }
        cairo_surface_destroy(ref);
        // two quadratics a quarter turn stay within a few thousandths of the radius
        EXPECT_NEAR(total / ink, 1, 0.03) << k.name;
        // The total alone would miss a figure of the right size in the wrong place; the summed
        // difference catches it. For the circle, with an area of about 940 pixels, the limit is
        // some 56 pixels.
        EXPECT_LT(diff / ink, 0.06) << k.name;
        GCanvas_FreeStyle(black);
        GContext_Destroy(c);
        GCanvas_Destroy(canvas);
    }
}

TEST(GContext, DegenerateFiguresAddNothingOrALine)
{
    std::vector<uint8_t> pixels(16 * 16 * 3, 255);
    GBitmapInfo info = {0, 0, 16, 16, GFORMAT_BGR24, 48, pixels.data()};
    GCanvas *canvas = GCanvas_Create(&info);
    GContext *c = GContext_Create(canvas);
    GFillRecord *black = GCanvas_NewSolidFill(0xFF000000u);
    GCanvas_BeginShape(canvas, 1, 1, nullptr);
    GCanvas_SetFillStyle(canvas, black);
    GContext_Circle(c, q(8), q(8), 0);
    GContext_Circle(c, q(8), q(8), -q(3));
    // Raw units here, not pixels: a radius just below zero.
    GContext_Ellipse(c, q(8), q(8), -5, -5);
    GContext_Ellipse(c, q(8), q(8), 0, q(5)); // a line there and back: no area
    // Right and bottom lie before left and top, so the rectangle is inside out.
    GContext_RoundRect(c, q(9), q(9), q(2), q(2), q(1), q(1));
    // The width alone, INT32_MAX - INT32_MIN, does not fit 32 bits; nor does centre plus radius in
    // the circle below. EndShape must still succeed.
    GContext_RoundRect(c, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX);
    GContext_Circle(c, INT32_MAX, INT32_MIN, INT32_MAX);
    EXPECT_EQ(GCanvas_EndShape(canvas), 1);
    GCanvas_FreeStyle(black);
    GContext_Destroy(c);
    GCanvas_Destroy(canvas);
}

} // namespace
