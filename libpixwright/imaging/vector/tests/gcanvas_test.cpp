// The canvas: creation, clip rectangles on a placed bitmap, the layer stack with its limit, and
// a shape masked by a coverage layer, against cairo.
#include <gtest/gtest.h>

#include <cairo.h>
#include <math.h>

#include <vector>

#include "gcanvas.h"
#include "gcontext.h"
#include "strokecase.h"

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
    GCanvas_BeginShape(c, 1, 1, nullptr);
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
    GCanvas_BeginShape(c, 1, 1, nullptr);
    GCanvas_SetFillStyle(c, black);
    circlePath(c, 33.3, 24.6, 15.2);
    EXPECT_EQ(GCanvas_EndShape(c), 1);
    GCanvas_PopLayer(c, GLAYER_COVERAGE);
    GCanvas_BeginShape(c, 1, 1, nullptr);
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
    GCanvas_BeginShape(c, 1, 1, nullptr);
    GCanvas_SetFillStyle(c, black);
    circlePath(c, 33.3, 24.6, 15.2);
    EXPECT_EQ(GCanvas_EndShape(c), 1);
    for (uint8_t v : b.pixels)
        ASSERT_EQ(v, 255);
    GCanvas_FreeStyle(black);
    GCanvas_Destroy(c);
}

} // namespace

namespace {

struct HitShape {
    const char *name;
    int fillRule; // 1 non-zero, 0 even-odd
    std::vector<std::vector<std::pair<double, double>>> contours;
};

// Every point of a grid (off the edges) tested through the canvas and with cairo_in_fill.
TEST(GCanvas, HitTestsAgreeWithCairoInFill)
{
    const HitShape shapes[] = {
        {"star non-zero", 1, {{{24, 2}, {37, 42}, {3, 17}, {45, 17}, {11, 42}}}},
        {"star even-odd", 0, {{{24, 2}, {37, 42}, {3, 17}, {45, 17}, {11, 42}}}},
        {"nested squares non-zero", 1, {{{5, 5}, {40, 5}, {40, 40}, {5, 40}}, {{15, 15}, {30, 15}, {30, 30}, {15, 30}}}},
        {"nested squares even-odd", 0, {{{5, 5}, {40, 5}, {40, 40}, {5, 40}}, {{15, 15}, {30, 15}, {30, 30}, {15, 30}}}},
        {"two contours, point in the first only", 1, {{{2, 2}, {10, 2}, {10, 10}}, {{30, 30}, {40, 30}, {35, 44}}}},
    };
    Bitmap b(0, 0, 48, 48);
    GCanvas *c = GCanvas_Create(&b.info);
    GFillRecord *black = GCanvas_NewSolidFill(0xFF000000u);
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_A8, 48, 48);
    for (const HitShape &shape : shapes) {
        cairo_t *cr = cairo_create(s);
        cairo_set_fill_rule(cr, shape.fillRule == 1 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        for (const auto &contour : shape.contours) {
            cairo_move_to(cr, contour[0].first, contour[0].second);
            for (size_t i = 1; i < contour.size(); ++i)
                cairo_line_to(cr, contour[i].first, contour[i].second);
            cairo_close_path(cr);
        }
        int disagreements = 0, inside = 0;
        for (double y = 0.37; y < 48; y += 1.3)
            for (double x = 0.41; x < 48; x += 1.1) {
                const int32_t point[2] = {q(x), q(y)};
                GHitRequest hit = {1, point};
                GCanvas_BeginShape(c, shape.fillRule, 1, &hit);
                GCanvas_SetFillStyle(c, black);
                for (const auto &contour : shape.contours) {
                    GCanvas_MoveTo(c, q(contour[0].first), q(contour[0].second));
                    for (size_t i = 1; i <= contour.size(); ++i)
                        GCanvas_LineTo(c, q(contour[i % contour.size()].first), q(contour[i % contour.size()].second));
                }
                int ours = GCanvas_EndShape(c);
                int theirs = cairo_in_fill(cr, x, y) ? 1 : 0;
                disagreements += ours != theirs;
                inside += ours;
            }
        EXPECT_EQ(disagreements, 0) << shape.name;
        EXPECT_GT(inside, 0) << shape.name;
        cairo_destroy(cr);
    }
    // a hit test draws nothing
    for (uint8_t v : b.pixels)
        ASSERT_EQ(v, 255);
    cairo_surface_destroy(s);
    GCanvas_FreeStyle(black);
    GCanvas_Destroy(c);
}

TEST(GCanvas, CrossingEdgeCases)
{
    struct Case {
        int32_t x, y, x0, y0, x1, y1;
        int32_t want;
    } const cases[] = {
        {10, 0, 0, 0, 0, 10, 1},    // level with the upper end: counted
        {10, 10, 0, 0, 0, 10, 0},   // level with the lower end: not counted
        {10, 5, 0, 10, 0, 0, -1},   // upward
        {5, 5, 0, 0, 10, 10, 1},    // exactly on a sloped edge
        {4, 5, 0, 0, 10, 10, 0},    // one unit left of it
        {10, 5, 0, 5, 20, 5, 0},    // horizontal never counts
        {INT32_MAX, 0, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 1},
    };
    for (const Case &k : cases)
        EXPECT_EQ(GHit_Crossing(k.x, k.y, k.x0, k.y0, k.x1, k.y1, 1, 0), k.want) << k.x << "," << k.y;
}

} // namespace

namespace {


TEST(GCanvas, StrokesMatchCairo)
{
    const StrokeCase cases[] = {
        {"butt caps, miter joins", 4, GCAP_BUTT, GJOIN_MITER, 10, {}, false, false},
        {"round caps and joins", 5, GCAP_ROUND, GJOIN_ROUND, 10, {}, false, false},
        {"square caps, bevel joins", 3.5, GCAP_SQUARE, GJOIN_BEVEL, 10, {}, false, false},
        {"miter cut to a bevel by its limit", 4, GCAP_BUTT, GJOIN_MITER, 1.2, {}, false, false},
        {"closed, miter joins", 3, GCAP_BUTT, GJOIN_MITER, 10, {}, true, false},
        {"dashed", 3, GCAP_BUTT, GJOIN_BEVEL, 10, {6, 3}, false, false},
        {"dashed odd pattern, round", 2.5, GCAP_ROUND, GJOIN_ROUND, 10, {5}, false, false},
        {"cubic, round", 3, GCAP_ROUND, GJOIN_ROUND, 10, {}, false, true},
        {"cubic, butt caps and miter joins", 4, GCAP_BUTT, GJOIN_MITER, 10, {}, false, true},
        {"dashed cubic", 3, GCAP_BUTT, GJOIN_BEVEL, 10, {5, 2.5}, false, true},
        {"dashed cubic, square caps", 2, GCAP_SQUARE, GJOIN_MITER, 10, {3, 4}, false, true},
    };
    for (const StrokeCase &k : cases) {
        Bitmap b(0, 0, 52, 48);
        GCanvas *c = GCanvas_Create(&b.info);
        std::vector<int32_t> dashes;
        GLineStyle *style = strokeStyle(k, dashes);
        GCanvas_BeginShape(c, 1, 1, nullptr);
        GCanvas_SetFillStyle(c, nullptr);
        GCanvas_SetLineStyle(c, style);
        strokePath(c, k);
        EXPECT_EQ(GCanvas_EndShape(c), 1);

        cairo_surface_t *ref = cairo_image_surface_create(CAIRO_FORMAT_A8, b.w, b.h);
        cairo_t *cr = cairo_create(ref);
        strokePath(cr, k);
        cairo_stroke(cr);
        cairo_destroy(cr);
        Compare got = compareWith(b, ref);
        cairo_surface_destroy(ref);
        // the ink within 4 % holds the geometry of caps, joins and dashes; strokes a few pixels
        // wide are nearly all edge, so the sub-row snapping weighs more in the mean error
        EXPECT_NEAR(got.total / got.ink, 1, 0.04) << k.name;
        // a thin dashed curve is all dash ends and bends: its partial pixels weigh more still
        EXPECT_LT(got.diff / got.ink, k.curve && !k.dashes.empty() ? 0.2 : 0.13) << k.name;
        EXPECT_LT(got.worst, 0.6) << k.name;
        GCanvas_FreeStyle(style);
        GCanvas_Destroy(c);
    }
}

// A filled path whose line style changes part way (and which ends where it began without being
// closed, so it has caps there): the segments before the change are stroked
// with the first style, those after it with the second, starting at the point where the change
// came; each style's pieces are one stroke in its own colour, painted over the fill in style order
// (the second style's round cap covers the corner where the two meet). Compared with cairo
// filling the path and stroking the two parts one after the other.
TEST(GCanvas, LineStyleChangedMidPathStrokesEachPartInItsStyle)
{
    const double pts[5][2] = {{6, 8}, {40, 12}, {18, 26}, {44, 40}, {10, 38}};
    Bitmap b(0, 0, 52, 48);
    GCanvas *c = GCanvas_Create(&b.info);
    ASSERT_NE(c, nullptr);
    GLineStyle red = {}, blue = {};
    red.width = q(5);
    red.colour[0] = 255;
    red.colour[3] = 255;
    red.cap = GCAP_BUTT;
    red.join = GJOIN_MITER;
    red.miter = q(10);
    blue.width = q(3);
    blue.colour[2] = 255;
    blue.colour[3] = 255;
    blue.cap = GCAP_ROUND;
    blue.join = GJOIN_ROUND;
    GLineStyle *styles[3] = {nullptr, GCanvas_NewLineStyle(&red), GCanvas_NewLineStyle(&blue)};
    GFillRecord *grey = GCanvas_NewSolidFill(0xFF808080u);
    GCanvas_BeginShape(c, 1, 1, nullptr);
    GCanvas_SetFillStyle(c, grey);
    GCanvas_SetLineStyles(c, styles, 3);
    GCanvas_SelectLineStyle(c, 1);
    GCanvas_MoveTo(c, q(pts[0][0]), q(pts[0][1]));
    GCanvas_LineTo(c, q(pts[1][0]), q(pts[1][1]));
    GCanvas_LineTo(c, q(pts[2][0]), q(pts[2][1]));
    GCanvas_SelectLineStyle(c, 2);
    GCanvas_LineTo(c, q(pts[3][0]), q(pts[3][1]));
    GCanvas_LineTo(c, q(pts[4][0]), q(pts[4][1]));
    GCanvas_LineTo(c, q(pts[0][0]), q(pts[0][1]));
    EXPECT_EQ(GCanvas_EndShape(c), 1);

    cairo_surface_t *ref = cairo_image_surface_create(CAIRO_FORMAT_RGB24, b.w, b.h);
    cairo_t *cr = cairo_create(ref);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_move_to(cr, pts[0][0], pts[0][1]);
    for (int i = 1; i < 5; ++i)
        cairo_line_to(cr, pts[i][0], pts[i][1]);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 128 / 255.0, 128 / 255.0, 128 / 255.0);
    cairo_fill(cr);
    cairo_move_to(cr, pts[0][0], pts[0][1]);
    cairo_line_to(cr, pts[1][0], pts[1][1]);
    cairo_line_to(cr, pts[2][0], pts[2][1]);
    cairo_set_line_width(cr, 5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 10);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_stroke(cr);
    cairo_move_to(cr, pts[2][0], pts[2][1]);
    cairo_line_to(cr, pts[3][0], pts[3][1]);
    cairo_line_to(cr, pts[4][0], pts[4][1]);
    cairo_line_to(cr, pts[0][0], pts[0][1]);
    cairo_set_line_width(cr, 3);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(ref);
    const uint8_t *d = cairo_image_surface_get_data(ref);
    const int stride = cairo_image_surface_get_stride(ref);
    // channel by channel: cairo's rows hold B, G, R, x, as the bitmap's hold B, G, R
    double diff = 0, ink = 0, worst = 0;
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const double want = d[y * stride + 4 * x + ch] / 255.0, got = b.pixels[(y * b.w + x) * 3 + ch] / 255.0;
                diff += fabs(want - got);
                ink += 1 - want;
                worst = fmax(worst, fabs(want - got));
            }
    EXPECT_LT(diff / ink, 0.1);
    EXPECT_LT(worst, 0.75);
    auto colourAt = [&](double x, double y) {
        const uint8_t *p = &b.pixels[((int)y * b.w + (int)x) * 3];
        return std::vector<int>{p[2], p[1], p[0]};
    };
    // the middle of the first segment red, of the last blue, the meeting corner blue, the inside grey
    EXPECT_EQ(colourAt(23, 10), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(colourAt(27, 39), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(colourAt(18, 26), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(colourAt(30, 32), (std::vector<int>{0, 0, 255})) << "the segment after the change is stroked";
    EXPECT_EQ(colourAt(14, 14), (std::vector<int>{128, 128, 128}));
    cairo_surface_destroy(ref);
    GCanvas_FreeStyle(grey);
    GLineStyle_Free(styles[1]);
    GLineStyle_Free(styles[2]);
    GCanvas_Destroy(c);
}

} // namespace

namespace {

// The miter limit bounds the tip along each axis and beyond the middle of the corner's two offset
// points: a right angle with half width h keeps its tip at V + (h, -h) down to a limit of h (cairo,
// measuring the tip's own distance, bevels it below h times the square root of 2). The corner
// pixel at the tip tells a miter from a bevel.
TEST(GCanvas, MiterLimitBoundsTheTipPerAxis)
{
    struct Case {
        const char *name;
        double ratio;          // of the pen's width; the made style's limit is width * ratio / 2
        double endX, endY;     // after the corner at (30, 10), reached going right from (10, 10)
        int tipX, tipY;        // the pixel holding the tip
        bool mitered;
    } cases[] = {
        {"right angle, limit above h", 1.2, 30, 30, 31, 8, true},
        {"right angle, limit exactly h", 1.0, 30, 30, 31, 8, true},
        {"right angle, limit below h", 0.9, 30, 30, 31, 8, false},
        {"right angle turning up", 1.2, 30, -10, 31, 11, true},
    };
    for (const Case &k : cases) {
        Bitmap b(0, 0, 48, 48);
        GCanvas *c = GCanvas_Create(&b.info);
        GLineStyle want = {};
        want.width = q(4);
        want.colour[3] = 255;
        want.cap = GCAP_BUTT;
        want.join = GJOIN_MITER;
        want.miter = q(k.ratio);
        GLineStyle *style = GCanvas_NewLineStyle(&want);
        GCanvas_BeginShape(c, 1, 1, nullptr);
        GCanvas_SetFillStyle(c, nullptr);
        GCanvas_SetLineStyle(c, style);
        GCanvas_MoveTo(c, q(10), q(10));
        GCanvas_LineTo(c, q(30), q(10));
        GCanvas_LineTo(c, q(k.endX), q(k.endY));
        EXPECT_EQ(GCanvas_EndShape(c), 1);
        if (k.mitered)
            EXPECT_GT(b.coverage(k.tipX, k.tipY), 0.9) << k.name;
        else
            EXPECT_LT(b.coverage(k.tipX, k.tipY), 0.1) << k.name;
        GCanvas_FreeStyle(style);
        GCanvas_Destroy(c);
    }
}

TEST(GCanvas, HostileStrokesEndCleanly)
{
    Bitmap b(0, 0, 32, 32);
    GCanvas *c = GCanvas_Create(&b.info);
    std::vector<int32_t> tiny = {1, 1}; // one unit dashes over a long path: walked, not hung
    const int32_t widths[] = {1, q(3), INT32_MAX};
    for (int32_t w : widths) {
        GLineStyle want = {};
        want.width = w;
        want.colour[3] = 255;
        want.join = GJOIN_MITER;
        want.miter = q(1000);
        want.dashCount = 2;
        want.dashes = tiny.data();
        GLineStyle *style = GCanvas_NewLineStyle(&want);
        GCanvas_BeginShape(c, 1, 1, nullptr);
        GCanvas_SetLineStyle(c, style);
        GCanvas_MoveTo(c, q(1), q(1));
        GCanvas_LineTo(c, q(30), q(1.001));
        GCanvas_LineTo(c, q(1), q(1.002)); // a turn of almost 180 degrees: a miter far beyond its limit
        GCanvas_LineTo(c, INT32_MAX, INT32_MIN);
        GCanvas_LineTo(c, INT32_MIN, INT32_MAX);
        EXPECT_EQ(GCanvas_EndShape(c), 1);
        GCanvas_FreeStyle(style);
    }
    GCanvas_Destroy(c);
}

// The dash budget holds for the whole subpath, not for each piece of a curve: a curve bent far
// off the bitmap flattens into tens of thousands of pieces, and one-unit dashes over each of
// them walked for hours.
TEST(GCanvas, FineDashesOverAFarCurveEndPromptly)
{
    Bitmap b(0, 0, 32, 32);
    GCanvas *c = GCanvas_Create(&b.info);
    std::vector<int32_t> tiny = {1, 1};
    for (int hit = 0; hit < 2; ++hit) {
        GLineStyle want = {};
        want.width = q(1);
        want.colour[3] = 255;
        want.cap = GCAP_ROUND;
        want.join = GJOIN_ROUND;
        want.dashCount = 2;
        want.dashes = tiny.data();
        GLineStyle *style = GCanvas_NewLineStyle(&want);
        int32_t point[2] = {q(16), q(16)};
        GHitRequest request = {1, point};
        GCanvas_BeginShape(c, 1, 1, hit ? &request : nullptr);
        GCanvas_SetLineStyle(c, style);
        GCanvas_MoveTo(c, q(1), q(1));
        GCanvas_QuadTo(c, q(30000), q(30000), q(30), q(1));
        GCanvas_CubicTo(c, q(-30000), q(30000), q(30000), q(30000), q(1), q(30));
        const int drawn = GCanvas_EndShape(c);
        if (!hit) {
            EXPECT_EQ(drawn, 1);
        }
        GCanvas_FreeStyle(style);
    }
    GCanvas_Destroy(c);
}

} // namespace

namespace {

// A gap of the dash that ends exactly on a vertex leaves the segment before it with nothing
// drawn there: a join at that vertex would shape an end the segment never closes, and its open
// outline streaks ink to the right edge along the pen's rows. The dash starts with its cap
// instead, as cairo draws it, for every join kind, after a curve, and where a closed subpath
// meets its start.
TEST(GCanvas, GapEndingOnAVertexLeavesNoOpenOutline)
{
    struct Case {
        const char *name;
        std::vector<double> dashes;
        std::vector<double> pts; // x, y pairs; a quadratic's control and end when curved
        int join;
        bool curve;
    } cases[] = {
        {"bevel", {4, 2}, {10, 10, 16, 10, 16, 30}, GJOIN_BEVEL, false},
        {"miter", {4, 2}, {10, 10, 16, 10, 16, 30}, GJOIN_MITER, false},
        {"round", {4, 2}, {10, 10, 16, 10, 16, 30}, GJOIN_ROUND, false},
        {"miter, acute", {4, 2}, {10, 10, 16, 10, 30, 30}, GJOIN_MITER, false},
        {"curve after the vertex", {4, 2}, {10, 10, 16, 10, 26, 0, 16, 30}, GJOIN_MITER, true},
        {"closed square", {4, 1}, {10, 10, 30, 10, 30, 30, 10, 30, 10, 10}, GJOIN_MITER, false},
    };
    for (const Case &k : cases) {
        Bitmap b(0, 0, 48, 48);
        GCanvas *c = GCanvas_Create(&b.info);
        std::vector<int32_t> d;
        for (double v : k.dashes)
            d.push_back(q(v));
        GLineStyle want = {};
        want.width = q(3);
        want.colour[3] = 255;
        want.cap = GCAP_BUTT;
        want.join = (uint16_t)k.join;
        want.miter = q(10);
        want.dashCount = (int32_t)d.size();
        want.dashes = d.data();
        GLineStyle *style = GCanvas_NewLineStyle(&want);
        GCanvas_BeginShape(c, 1, 1, nullptr);
        GCanvas_SetLineStyle(c, style);
        GCanvas_MoveTo(c, q(k.pts[0]), q(k.pts[1]));
        cairo_surface_t *ref = cairo_image_surface_create(CAIRO_FORMAT_A8, b.w, b.h);
        cairo_t *cr = cairo_create(ref);
        cairo_move_to(cr, k.pts[0], k.pts[1]);
        GCanvas_LineTo(c, q(k.pts[2]), q(k.pts[3]));
        cairo_line_to(cr, k.pts[2], k.pts[3]);
        if (k.curve) {
            const double x0 = k.pts[2], y0 = k.pts[3], cx = k.pts[4], cy = k.pts[5], x1 = k.pts[6], y1 = k.pts[7];
            GCanvas_QuadTo(c, q(cx), q(cy), q(x1), q(y1));
            cairo_curve_to(cr, x0 + 2 * (cx - x0) / 3, y0 + 2 * (cy - y0) / 3, x1 + 2 * (cx - x1) / 3,
                           y1 + 2 * (cy - y1) / 3, x1, y1);
        } else {
            for (size_t i = 4; i < k.pts.size(); i += 2) {
                GCanvas_LineTo(c, q(k.pts[i]), q(k.pts[i + 1]));
                cairo_line_to(cr, k.pts[i], k.pts[i + 1]);
            }
        }
        EXPECT_EQ(GCanvas_EndShape(c), 1) << k.name;
        cairo_set_line_width(cr, 3);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, k.join == GJOIN_ROUND   ? CAIRO_LINE_JOIN_ROUND
                                : k.join == GJOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                                        : CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(cr, 10);
        cairo_set_dash(cr, k.dashes.data(), (int)k.dashes.size(), 0);
        cairo_stroke(cr);
        cairo_destroy(cr);
        Compare got = compareWith(b, ref);
        EXPECT_LT(got.diff / got.ink, 0.25) << k.name;
        // nothing right of the path and its pen
        double stray = 0;
        for (int y = 0; y < b.h; ++y)
            for (int x = 36; x < b.w; ++x)
                stray += b.coverage(x, y);
        EXPECT_EQ(stray, 0) << k.name;
        cairo_surface_destroy(ref);
        GCanvas_FreeStyle(style);
        GCanvas_Destroy(c);
    }
}

} // namespace

// A filled shape larger than the bitmap on every side has no edge inside it: every pixel is
// covered through the windings cut away on the left. Small bitmaps over a big ellipse are how
// the picture engine masks each block of an elliptical crop; a block wholly inside the ellipse
// came out empty when those windings were forgotten at the start of the render.
TEST(GCanvas, AShapeCoveringTheWholeBitmapFillsEveryPixel)
{
    struct Case {
        int w, h;
        int32_t cx, cy, rx, ry; // pixels
    } cases[] = {{16, 16, 8, 8, 40, 30}, {8, 8, 4, -2, 60, 60}, {48, 32, 24, 16, 400, 300}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const int stride = ((c.w * 3 + 3) / 4) * 4;
        std::vector<uint8_t> buf((size_t)stride * c.h, 0);
        GBitmapInfo info = {0, 0, c.w, c.h, GFORMAT_BGR24, stride, buf.data()};
        GCanvas *canvas = GCanvas_Create(&info);
        ASSERT_NE(canvas, nullptr);
        GContext *ctx = GContext_Create(canvas);
        GFillRecord *white = GCanvas_NewSolidFill(0xFFFFFFFFu);
        ASSERT_TRUE(ctx && white);
        GCanvas_BeginShape(canvas, 1, 1, NULL);
        GCanvas_SetFillStyle(canvas, white);
        GContext_Ellipse(ctx, c.cx * 32768, c.cy * 32768, c.rx * 32768, c.ry * 32768);
        GCanvas_EndShape(canvas);
        int empty = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w * 3; ++x)
                empty += buf[(size_t)y * stride + x] != 255;
        EXPECT_EQ(empty, 0);
        GCanvas_FreeStyle(white);
        GContext_Destroy(ctx);
        GCanvas_Destroy(canvas);
    }
}
