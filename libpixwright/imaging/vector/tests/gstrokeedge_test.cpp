// Strokes at the edges of what a path can hold (huge and zero-length segments, lone points,
// dash phases past the pattern, curves of no extent, empty clips) at every anti-aliasing level
// and in hit-test mode, and thin strokes, miter limits and two overlapping line styles against
// cairo at every level.
#include <gtest/gtest.h>

#include <cairo.h>
#include <math.h>

#include <functional>
#include <vector>

#include "gcanvas.h"

namespace {

const double Q = 32768.0;
int32_t q(double v) { return (int32_t)lround(v * Q); }

struct Bitmap {
    int w, h;
    std::vector<uint8_t> pixels;
    GBitmapInfo info;
    Bitmap(int w_, int h_) : w(w_), h(h_), pixels(w_ * 3 * h_, 255)
    {
        info = GBitmapInfo{0, 0, w, h, GFORMAT_BGR24, w * 3, pixels.data()};
    }
    int ink(int x, int y) const { return 255 - pixels[(y * w + x) * 3 + 1]; }
};

GLineStyle *lineStyle(double width, int cap, int join, double miter, std::vector<int32_t> *dashes = nullptr,
                      double offset = 0)
{
    GLineStyle want = {};
    want.width = q(width);
    want.colour[3] = 255;
    want.cap = (uint16_t)cap;
    want.join = (uint16_t)join;
    want.miter = q(miter);
    want.dashOffset = q(offset);
    if (dashes) {
        want.dashCount = (int32_t)dashes->size();
        want.dashes = dashes->data();
    }
    return GCanvas_NewLineStyle(&want);
}

struct Hostile {
    const char *name;
    std::function<void(GCanvas *)> path;
    // the ink must stay inside this box (x0, y0, x1, y1), or anywhere when x1 < x0
    int box[4];
};

// Every case at every level, drawn and hit-tested, each with round caps and joins, with a
// dash whose offset lies past many patterns (or at the word's limits, over a pattern of
// almost 31 bits), and with square caps and miter joins: nothing read
// or written outside the records (the sanitizers watch) and no ink streaked away from the path.
TEST(GStrokeEdges, HostilePathsAtEveryLevelAndInHitTests)
{
    const Hostile cases[] = {
        {"huge coordinates",
         [](GCanvas *c) {
             GCanvas_MoveTo(c, INT32_MIN, q(20));
             GCanvas_LineTo(c, INT32_MAX, q(20));
             GCanvas_LineTo(c, INT32_MAX, INT32_MAX);
             GCanvas_LineTo(c, q(20), q(20));
         },
         {0, 0, -1, -1}},
        {"huge curve",
         [](GCanvas *c) {
             GCanvas_MoveTo(c, q(5), q(5));
             GCanvas_CubicTo(c, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, q(30), q(30));
         },
         {0, 0, -1, -1}},
        {"zero-length segments",
         [](GCanvas *c) {
             GCanvas_MoveTo(c, q(10), q(10));
             GCanvas_LineTo(c, q(10), q(10));
             GCanvas_LineTo(c, q(10), q(10));
             GCanvas_MoveTo(c, q(20.5), q(20.25));
             GCanvas_LineTo(c, q(20.5), q(20.25));
         },
         {5, 5, 26, 26}},
        {"a lone point closed",
         [](GCanvas *c) {
             GCanvas_MoveTo(c, q(12), q(14));
             GCanvas_LineTo(c, q(12), q(14));
             GCanvas_MoveTo(c, q(25), q(25));
         },
         {7, 9, 18, 20}},
        {"curves of no extent",
         [](GCanvas *c) {
             GCanvas_MoveTo(c, q(15), q(15));
             GCanvas_QuadTo(c, q(15), q(15), q(15), q(15));
             GCanvas_CubicTo(c, q(15), q(15), q(15), q(15), q(15), q(15));
             GCanvas_LineTo(c, q(15), q(15));
         },
         {10, 10, 21, 21}},
        {"curve folding back on its line",
         [](GCanvas *c) {
             GCanvas_MoveTo(c, q(4), q(16));
             GCanvas_CubicTo(c, q(28), q(16), q(4), q(16), q(28), q(16));
         },
         {0, 11, 32, 22}},
        {"a pixel-thin sliver turned back",
         [](GCanvas *c) {
             GCanvas_MoveTo(c, q(3), q(8));
             GCanvas_LineTo(c, q(29), q(8.0001));
             GCanvas_LineTo(c, q(3), q(8.0002));
             GCanvas_LineTo(c, q(3), q(8));
         },
         {0, 0, -1, -1}},
    };
    std::vector<int32_t> dashes = {q(3), q(2), q(0.5), q(1.5)}, wide = {q(2), INT32_MAX - q(2)};
    for (const Hostile &k : cases)
        for (int variant = 0; variant < 5; ++variant)
            for (int level = 1; level <= 3; ++level)
                for (int hit = 0; hit < 2; ++hit) {
                    SCOPED_TRACE(testing::Message() << k.name << ", variant " << variant << ", level " << level
                                                    << (hit ? ", hit test" : ""));
                    Bitmap b(32, 32);
                    GCanvas *c = GCanvas_Create(&b.info);
                    GCanvas_SetAaLevel(c, level);
                    GLineStyle *style = variant == 0   ? lineStyle(3, GCAP_ROUND, GJOIN_ROUND, 4)
                                        : variant == 1 ? lineStyle(2, GCAP_ROUND, GJOIN_MITER, 10, &dashes,
                                                                   7 * 7 + 3.25)
                                        : variant == 2 ? lineStyle(2.5, GCAP_SQUARE, GJOIN_MITER, 1000)
                                                       : lineStyle(2, GCAP_BUTT, GJOIN_BEVEL, 4, variant == 3 ? &dashes : &wide);
                    if (variant == 3)
                        style->dashOffset = INT32_MIN; // offsets at the word's limits, past any pattern
                    if (variant == 4)
                        style->dashOffset = INT32_MAX;
                    int32_t point[2] = {q(10), q(10)};
                    GHitRequest request = {1, point};
                    GCanvas_BeginShape(c, 1, 1, hit ? &request : nullptr);
                    GCanvas_SetLineStyle(c, style);
                    k.path(c);
                    const int rc = GCanvas_EndShape(c);
                    EXPECT_TRUE(rc == 0 || rc == 1);
                    if (!hit && k.box[2] >= k.box[0]) {
                        for (int y = 0; y < b.h; ++y)
                            for (int x = 0; x < b.w; ++x)
                                if (x < k.box[0] || x >= k.box[2] || y < k.box[1] || y >= k.box[3]) {
                                    ASSERT_EQ(b.ink(x, y), 0) << x << "," << y;
                                }
                    }
                    GCanvas_FreeStyle(style);
                    GCanvas_Destroy(c);
                }
}

// Pens tens of thousands of pixels wide (up to the widest a width can say), under plain, skewed and
// turned transforms, mitred at sharp, right and blunt corners turning either way: every level
// draws and hit-tests them with no arithmetic running past the word (the sanitizers watch), and a
// pen this wide over a path through the bitmap inks all of it.
TEST(GStrokeEdges, MiterJoinsOfPensWiderThanAnyPicture)
{
    const int32_t widths[] = {q(35000), q(60000), INT32_MAX};
    const GMatrix transforms[] = {{32768, 0, 0, 0, 32768, 0},
                                  {5529, 12235, 0, -18830, 34939, 0},
                                  {23170, -23170, q(16), 23170, 23170, 0},
                                  {40000, 30000, 0, 1000, 3000, 0}};
    const double corners[][2] = {{30, 4}, {28, 28}, {4, 20}, {20, 31}};
    for (int32_t width : widths)
        for (const GMatrix &m : transforms)
            for (const auto &corner : corners)
                for (int level = 1; level <= 3; ++level)
                    for (int hit = 0; hit < 2; ++hit) {
                        SCOPED_TRACE(testing::Message() << "width " << width << ", matrix " << m.a << " " << m.b
                                                        << " " << m.c << " " << m.d << ", corner " << corner[0]
                                                        << "," << corner[1] << ", level " << level
                                                        << (hit ? ", hit test" : ""));
                        Bitmap b(32, 32);
                        GCanvas *c = GCanvas_Create(&b.info);
                        GCanvas_SetAaLevel(c, level);
                        GLineStyle want = {};
                        want.width = width;
                        want.colour[3] = 255;
                        want.cap = GCAP_BUTT;
                        want.join = GJOIN_MITER;
                        want.miter = q(10);
                        GLineStyle *style = GCanvas_NewLineStyle(&want);
                        int32_t point[2] = {q(16), q(16)};
                        GHitRequest request = {1, point};
                        GCanvas_BeginShape(c, 1, 1, hit ? &request : nullptr);
                        GCanvas_SetMatrix(c, &m);
                        GCanvas_SetLineStyle(c, style);
                        // the butt caps lie far off the bitmap
                        GCanvas_MoveTo(c, q(-200), q(16));
                        GCanvas_LineTo(c, q(16), q(16));
                        GCanvas_LineTo(c, q(corner[0]), q(corner[1]));
                        GCanvas_LineTo(c, q(-200), q(60));
                        const int rc = GCanvas_EndShape(c);
                        EXPECT_TRUE(rc == 0 || rc == 1);
                        if (!hit && width != INT32_MAX && m.a == 32768) {
                            for (int i = 0; i < b.w * b.h; ++i)
                                ASSERT_EQ(b.ink(i % b.w, i / b.w), 255) << i % b.w << "," << i / b.w;
                        }
                        GCanvas_FreeStyle(style);
                        GCanvas_Destroy(c);
                    }
}

// Clip rectangles of no size (and one turned inside out) draw nothing and touch nothing.
TEST(GStrokeEdges, EmptyClipsDrawNothing)
{
    const int32_t clips[][4] = {{10, 10, 10, 10}, {10, 10, 20, 10}, {10, 10, 10, 20}, {20, 20, 10, 10},
                                {40, 40, 50, 50}};
    for (const auto &clip : clips)
        for (int level = 1; level <= 3; ++level) {
            SCOPED_TRACE(testing::Message() << clip[0] << "," << clip[1] << " to " << clip[2] << "," << clip[3]
                                            << " level " << level);
            Bitmap b(32, 32);
            GCanvas *c = GCanvas_Create(&b.info);
            GCanvas_SetAaLevel(c, level);
            GCanvas_SetClipRect(c, clip[0], clip[1], clip[2], clip[3]);
            GLineStyle *style = lineStyle(4, GCAP_ROUND, GJOIN_ROUND, 4);
            GFillRecord *black = GCanvas_NewSolidFill(0xFF000000u);
            GCanvas_BeginShape(c, 1, 1, nullptr);
            GCanvas_SetFillStyle(c, black);
            GCanvas_SetLineStyle(c, style);
            GCanvas_MoveTo(c, q(2), q(2));
            GCanvas_LineTo(c, q(30), q(4));
            GCanvas_QuadTo(c, q(40), q(30), q(4), q(28));
            GCanvas_LineTo(c, q(2), q(2));
            const int rc = GCanvas_EndShape(c);
            EXPECT_TRUE(rc == 0 || rc == 1);
            for (int i = 0; i < b.w * b.h; ++i)
                ASSERT_EQ(b.ink(i % b.w, i / b.w), 0) << i % b.w << "," << i / b.w;
            GCanvas_FreeStyle(black);
            GCanvas_FreeStyle(style);
            GCanvas_Destroy(c);
        }
}

// One stroked scene through the canvas at a level and through cairo, channel by channel on white.
struct StrokeScene {
    const char *name;
    std::function<void(GCanvas *)> ours;
    std::function<void(cairo_t *)> theirs;
    // per level: the ink's ratio to cairo's lies within lo..hi, the mean error below mean
    double lo[3], hi[3], mean[3];
};

void compareAtEachLevel(const StrokeScene &s)
{
    const int W = 48, H = 40;
    cairo_surface_t *ref = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t *cr = cairo_create(ref);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    s.theirs(cr);
    cairo_destroy(cr);
    cairo_surface_flush(ref);
    const uint8_t *d = cairo_image_surface_get_data(ref);
    const int stride = cairo_image_surface_get_stride(ref);
    for (int level = 1; level <= 3; ++level) {
        Bitmap b(W, H);
        GCanvas *c = GCanvas_Create(&b.info);
        GCanvas_SetAaLevel(c, level);
        s.ours(c);
        double diff = 0, ink = 0, got = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const double want = 1 - d[y * stride + 4 * x + ch] / 255.0,
                                 have = 1 - b.pixels[(y * W + x) * 3 + ch] / 255.0;
                    diff += fabs(want - have);
                    ink += want;
                    got += have;
                }
        const int i = level - 1;
        EXPECT_GE(got / ink, s.lo[i]) << s.name << ", level " << level;
        EXPECT_LE(got / ink, s.hi[i]) << s.name << ", level " << level;
        EXPECT_LT(diff / ink, s.mean[i]) << s.name << ", level " << level;
        GCanvas_Destroy(c);
    }
    cairo_surface_destroy(ref);
}

void strokeOne(GCanvas *c, GLineStyle *style, const std::vector<double> &pts)
{
    GCanvas_BeginShape(c, 1, 1, nullptr);
    GCanvas_SetFillStyle(c, nullptr);
    GCanvas_SetLineStyle(c, style);
    GCanvas_MoveTo(c, q(pts[0]), q(pts[1]));
    for (size_t i = 2; i + 1 < pts.size(); i += 2)
        GCanvas_LineTo(c, q(pts[i]), q(pts[i + 1]));
    EXPECT_EQ(GCanvas_EndShape(c), 1);
}

void strokeOne(cairo_t *cr, double width, cairo_line_join_t join, double miter, const std::vector<double> &pts)
{
    cairo_move_to(cr, pts[0], pts[1]);
    for (size_t i = 2; i + 1 < pts.size(); i += 2)
        cairo_line_to(cr, pts[i], pts[i + 1]);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, join);
    cairo_set_miter_limit(cr, miter);
    cairo_stroke(cr);
}

// Thin strokes (half a pixel to a pixel and a half, at shallow and steep slopes), a sharp
// corner whose miter limit turns it to a bevel next to a wide one that keeps its miter, and two
// line styles of different colours crossing in one shape (the second painted over the first).
TEST(GStrokeEdges, ThinStrokesMitersAndTwoStylesMatchCairoAtEachLevel)
{
    const std::vector<double> zigzag = {3, 5, 45, 9, 4, 20, 44, 36};
    std::vector<StrokeScene> scenes;
    // Strokes under two pixels wide are drawn from the sub-row samples their edges snap to, so
    // their ink strays from cairo's exact area (a half-pixel line keeps 60 % of it at level 1 and
    // doubles at the aliased level 3); the bounds hold what the sampling gives, so a stroke side
    // that loses or doubles an edge, a cap or a join shows.
    struct Thin {
        const char *name;
        double width, lo[3], hi[3], mean[3];
    } const thin[] = {
        {"half-pixel zigzag", 0.5, {0.5, 1.05, 2.1}, {0.7, 1.3, 2.6}, {0.5, 0.45, 1.8}},
        {"one-pixel zigzag", 1.0, {0.7, 0.52, 1.1}, {0.88, 0.7, 1.32}, {0.28, 0.48, 0.72}},
        {"pixel-and-a-half zigzag", 1.5, {0.82, 0.96, 0.74}, {0.96, 1.12, 0.9}, {0.18, 0.24, 0.5}},
    };
    for (const Thin &t : thin) {
        const double width = t.width;
        scenes.push_back({t.name,
                          [=](GCanvas *c) {
                              GLineStyle *s = lineStyle(width, GCAP_BUTT, GJOIN_BEVEL, 4);
                              strokeOne(c, s, zigzag);
                              GCanvas_FreeStyle(s);
                          },
                          [=](cairo_t *cr) { strokeOne(cr, width, CAIRO_LINE_JOIN_BEVEL, 4, zigzag); },
                          {t.lo[0], t.lo[1], t.lo[2]},
                          {t.hi[0], t.hi[1], t.hi[2]},
                          {t.mean[0], t.mean[1], t.mean[2]}});
    }
    // a corner of about 20 degrees (miter ratio near 5.8) under a limit of 3: a bevel; a corner of
    // about 120 degrees (ratio near 1.15) under the same limit: its miter
    const std::vector<double> sharp = {4, 8, 40, 14, 4, 20}, wide = {6, 26, 24, 36, 42, 26};
    scenes.push_back({"sharp corner beveled by its limit, wide one mitered",
                      [=](GCanvas *c) {
                          GLineStyle *s = lineStyle(3, GCAP_BUTT, GJOIN_MITER, 3);
                          strokeOne(c, s, sharp);
                          strokeOne(c, s, wide);
                          GCanvas_FreeStyle(s);
                      },
                      [=](cairo_t *cr) {
                          strokeOne(cr, 3, CAIRO_LINE_JOIN_MITER, 3, sharp);
                          strokeOne(cr, 3, CAIRO_LINE_JOIN_MITER, 3, wide);
                      },
                      {0.9, 0.87, 0.92},
                      {1.05, 1.05, 1.12},
                      {0.12, 0.2, 0.32}});
    scenes.push_back({"two styles crossing in one shape",
                      [](GCanvas *c) {
                          GLineStyle red = {}, blue = {};
                          red.width = q(5);
                          red.colour[0] = 255;
                          red.colour[3] = 255;
                          red.cap = GCAP_BUTT;
                          red.join = GJOIN_MITER;
                          red.miter = q(10);
                          blue.width = q(2);
                          blue.colour[2] = 255;
                          blue.colour[3] = 255;
                          blue.cap = GCAP_ROUND;
                          blue.join = GJOIN_ROUND;
                          GLineStyle *styles[3] = {nullptr, GCanvas_NewLineStyle(&red), GCanvas_NewLineStyle(&blue)};
                          GCanvas_BeginShape(c, 1, 1, nullptr);
                          GCanvas_SetLineStyles(c, styles, 3);
                          GCanvas_SelectLineStyle(c, 2);
                          GCanvas_MoveTo(c, q(4), q(4));
                          GCanvas_LineTo(c, q(44), q(36));
                          GCanvas_SelectLineStyle(c, 1);
                          GCanvas_MoveTo(c, q(6), q(34));
                          GCanvas_LineTo(c, q(24), q(6));
                          GCanvas_LineTo(c, q(42), q(30));
                          EXPECT_EQ(GCanvas_EndShape(c), 1);
                          GLineStyle_Free(styles[1]);
                          GLineStyle_Free(styles[2]);
                      },
                      [](cairo_t *cr) {
                          cairo_move_to(cr, 6, 34);
                          cairo_line_to(cr, 24, 6);
                          cairo_line_to(cr, 42, 30);
                          cairo_set_line_width(cr, 5);
                          cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
                          cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
                          cairo_set_miter_limit(cr, 10);
                          cairo_set_source_rgb(cr, 1, 0, 0);
                          cairo_stroke(cr);
                          cairo_move_to(cr, 4, 4);
                          cairo_line_to(cr, 44, 36);
                          cairo_set_line_width(cr, 2);
                          cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                          cairo_set_source_rgb(cr, 0, 0, 1);
                          cairo_stroke(cr);
                      },
                      {0.95, 0.93, 0.88},
                      {1.05, 1.05, 1.1},
                      {0.13, 0.24, 0.46}});
    for (const StrokeScene &s : scenes)
        compareAtEachLevel(s);
}

} // namespace
