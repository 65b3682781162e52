// Anti-aliasing levels 2 and 3 against cairo, stroke hit tests against cairo_in_stroke, bitmap
// fill records and moving the clip mask.
#include <gtest/gtest.h>

#include <cairo.h>
#include <math.h>

#include <functional>
#include <vector>

#include "gcanvas.h"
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
    int ink(int px, int py) const { return 255 - pixels[py * w * 3 + px * 3 + 1]; }
};

// One scene drawn both ways: through the canvas (Q15 units) and through cairo.
struct Scene {
    const char *name;
    int fillRule;
    std::function<void(GCanvas *)> ours;
    std::function<void(cairo_t *)> theirs;
};

void polygon(GCanvas *c, std::initializer_list<std::pair<double, double>> pts)
{
    GCanvas_MoveTo(c, q(pts.begin()->first), q(pts.begin()->second));
    for (auto p = pts.begin() + 1; p != pts.end(); ++p)
        GCanvas_LineTo(c, q(p->first), q(p->second));
    GCanvas_LineTo(c, q(pts.begin()->first), q(pts.begin()->second));
}

void polygon(cairo_t *cr, std::initializer_list<std::pair<double, double>> pts)
{
    cairo_move_to(cr, pts.begin()->first, pts.begin()->second);
    for (auto p = pts.begin() + 1; p != pts.end(); ++p)
        cairo_line_to(cr, p->first, p->second);
    cairo_close_path(cr);
}

std::vector<Scene> scenes()
{
    return {
        {"star, even-odd", 0, [](GCanvas *c) { polygon(c, {{30.3, 3.1}, {47.2, 55.6}, {4.4, 22.7}, {58.1, 21.9}, {12.6, 56.3}}); },
         [](cairo_t *cr) { polygon(cr, {{30.3, 3.1}, {47.2, 55.6}, {4.4, 22.7}, {58.1, 21.9}, {12.6, 56.3}}); }},
        {"circle", 1,
         [](GCanvas *c) {
             GCanvas_MoveTo(c, q(52.5), q(30.2));
             GCanvas_ArcTo(c, q(21.3), q(21.3), 0, 0, 1, q(9.9), q(30.2));
             GCanvas_ArcTo(c, q(21.3), q(21.3), 0, 0, 1, q(52.5), q(30.2));
         },
         [](cairo_t *cr) { cairo_arc(cr, 31.2, 30.2, 21.3, 0, 2 * M_PI); }},
        {"thin sliver and a square hole", 1,
         [](GCanvas *c) {
             polygon(c, {{2.2, 4.7}, {60.4, 9.1}, {2.9, 6.0}});
             polygon(c, {{10, 20}, {50, 20}, {50, 58}, {10, 58}});
             polygon(c, {{20.5, 30.25}, {20.5, 45.75}, {39.5, 45.75}, {39.5, 30.25}});
         },
         [](cairo_t *cr) {
             polygon(cr, {{2.2, 4.7}, {60.4, 9.1}, {2.9, 6.0}});
             polygon(cr, {{10, 20}, {50, 20}, {50, 58}, {10, 58}});
             polygon(cr, {{20.5, 30.25}, {20.5, 45.75}, {39.5, 45.75}, {39.5, 30.25}});
         }},
    };
}

// Draws a scene at a level on a bitmap placed at (3, 2) with a clip inside it and a rotation,
// and the same through cairo at a given antialiasing, both as ink 0 to 255.
struct Pair {
    std::vector<int> ours, theirs;
};

const int W = 64, H = 62;

Pair draw(const Scene &s, int level, cairo_antialias_t aa)
{
    Bitmap b(3, 2, W, H);
    GCanvas *c = GCanvas_Create(&b.info);
    GFillRecord *black = GCanvas_NewSolidFill(0xFF000000u);
    GCanvas_SetClipRect(c, 5, 4, 3 + W - 1, 2 + H - 3);
    // a turn of 10 degrees about (34, 33), given before the level: the level applies it again
    double a = 10 * M_PI / 180;
    GMatrix m = {q(cos(a)), q(-sin(a)), q(34 - 34 * cos(a) + 33 * sin(a)), q(sin(a)), q(cos(a)),
                 q(33 - 34 * sin(a) - 33 * cos(a))};
    GCanvas_SetMatrix(c, &m);
    GCanvas_SetAaLevel(c, level);
    GCanvas_BeginShape(c, s.fillRule, 1, nullptr);
    GCanvas_SetFillStyle(c, black);
    s.ours(c);
    EXPECT_EQ(GCanvas_EndShape(c), 1);
    GCanvas_FreeStyle(black);
    GCanvas_Destroy(c);

    cairo_surface_t *ref = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
    cairo_t *cr = cairo_create(ref);
    cairo_set_antialias(cr, aa);
    cairo_translate(cr, -3, -2);
    cairo_rectangle(cr, 5, 4, W - 3, H - 5);
    cairo_clip(cr);
    cairo_matrix_t cm = {cos(a), sin(a), -sin(a), cos(a), m.tx / Q, m.ty / Q};
    cairo_transform(cr, &cm);
    cairo_set_fill_rule(cr, s.fillRule == 1 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    s.theirs(cr);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(ref);
    Pair p;
    const uint8_t *d = cairo_image_surface_get_data(ref);
    int stride = cairo_image_surface_get_stride(ref);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            p.ours.push_back(b.ink(x, y));
            p.theirs.push_back(d[y * stride + x]);
        }
    cairo_surface_destroy(ref);
    return p;
}

// Level 2 takes 4 samples a pixel: every pixel is a multiple of a quarter (within the blend's
// rounding), and the coverage is cairo's within what 4 samples can say.
TEST(GLevels, LevelTwoMatchesCairoInQuarters)
{
    for (const Scene &s : scenes()) {
        Pair p = draw(s, 2, CAIRO_ANTIALIAS_DEFAULT);
        double ink = 0, total = 0, diff = 0;
        int worst = 0;
        for (size_t i = 0; i < p.ours.size(); ++i) {
            int quarter = (p.ours[i] * 4 + 127) / 255;
            ASSERT_LE(abs(p.ours[i] - quarter * 255 / 4), 1) << s.name << " pixel " << i << " = " << p.ours[i];
            ink += p.theirs[i];
            total += p.ours[i];
            diff += abs(p.ours[i] - p.theirs[i]);
            worst = std::max(worst, abs(p.ours[i] - p.theirs[i]));
        }
        EXPECT_NEAR(total / ink, 1, 0.03) << s.name;
        // the points are snapped to a half-pixel grid, so an edge pixel may differ by much of
        // its coverage; the mean stays small
        EXPECT_LT(diff / ink, 0.16) << s.name;
        EXPECT_LE(worst, 220) << s.name;
    }
}

// Level 3 takes one sample a pixel on a grid whose points are snapped to whole pixels: no pixel
// is partly painted, the ink is cairo's without antialiasing within a few per cent, and where
// the two decide a pixel differently it lies within a pixel of an edge (a neighbour, or the
// pixel itself, is only partly covered in cairo's smooth drawing).
TEST(GLevels, LevelThreeIsAliasedAndDiffersFromCairoOnlyAtEdges)
{
    for (const Scene &s : scenes()) {
        Pair hard = draw(s, 3, CAIRO_ANTIALIAS_NONE);
        Pair smooth = draw(s, 3, CAIRO_ANTIALIAS_DEFAULT);
        auto partial = [&](int x, int y) {
            if (x < 0 || y < 0 || x >= W || y >= H)
                return false;
            int v = smooth.theirs[y * W + x];
            return v > 0 && v < 255;
        };
        int inked = 0, theirs = 0, offEdge = 0, differ = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                int i = y * W + x;
                ASSERT_TRUE(hard.ours[i] == 0 || hard.ours[i] == 255) << s.name << " pixel " << x << "," << y;
                inked += hard.ours[i] == 255;
                theirs += hard.theirs[i] == 255;
                if (hard.ours[i] == hard.theirs[i])
                    continue;
                ++differ;
                bool edge = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        edge = edge || partial(x + dx, y + dy);
                offEdge += !edge;
            }
        EXPECT_EQ(offEdge, 0) << s.name;
        EXPECT_GT(differ, 0) << s.name; // the grid is coarse: some edge pixels do differ
        EXPECT_NEAR((double)inked / theirs, 1, 0.06) << s.name;
    }
}

// Level 1 after levels 2 and 3 draws exactly what a fresh canvas draws: the clip rectangle and
// the transform are held unscaled and applied again; a level outside 1 to 3 changes nothing.
TEST(GLevels, LevelsChangeBackAndLevelOneIsUnchanged)
{
    const Scene s = scenes()[1];
    Pair fresh = draw(s, 1, CAIRO_ANTIALIAS_DEFAULT);
    Bitmap b(3, 2, W, H);
    GCanvas *c = GCanvas_Create(&b.info);
    GFillRecord *black = GCanvas_NewSolidFill(0xFF000000u);
    GCanvas_SetClipRect(c, 5, 4, 3 + W - 1, 2 + H - 3);
    double a = 10 * M_PI / 180;
    GMatrix m = {q(cos(a)), q(-sin(a)), q(34 - 34 * cos(a) + 33 * sin(a)), q(sin(a)), q(cos(a)),
                 q(33 - 34 * sin(a) - 33 * cos(a))};
    GCanvas_SetMatrix(c, &m);
    GCanvas_SetAaLevel(c, 3);
    EXPECT_EQ(c->clip->clipX0, (5 - 3) << 13);
    EXPECT_EQ(c->meshMatrix.a, m.a >> 2);
    GCanvas_SetAaLevel(c, 2);
    GCanvas_SetAaLevel(c, 1);
    GCanvas_SetAaLevel(c, 7);
    EXPECT_EQ(c->mesh->aaLevel, 1);
    GCanvas_BeginShape(c, 1, 1, nullptr);
    GCanvas_SetFillStyle(c, black);
    s.ours(c);
    GCanvas_EndShape(c);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(b.ink(x, y), fresh.ours[y * W + x]) << x << "," << y;
    GCanvas_FreeStyle(black);
    GCanvas_Destroy(c);
}

// A circle drawn into a coverage layer at levels 2 and 3 masks a square painted after the layer
// is closed: the masked ink follows cairo's circle as the level's samples allow.
TEST(GLevels, CoverageLayersAtEachLevel)
{
    for (int level = 2; level <= 3; ++level) {
        Bitmap b(0, 0, 40, 40);
        GCanvas *c = GCanvas_Create(&b.info);
        GCanvas_SetAaLevel(c, level);
        GFillRecord *black = GCanvas_NewSolidFill(0xFF000000u);
        ASSERT_EQ(GCanvas_PushLayer(c, GLAYER_COVERAGE), 1);
        GCanvas_BeginShape(c, 1, 1, nullptr);
        GCanvas_SetFillStyle(c, black);
        GCanvas_MoveTo(c, q(34.5), q(20.25));
        GCanvas_ArcTo(c, q(14.5), q(14.5), 0, 0, 1, q(5.5), q(20.25));
        GCanvas_ArcTo(c, q(14.5), q(14.5), 0, 0, 1, q(34.5), q(20.25));
        EXPECT_EQ(GCanvas_EndShape(c), 1);
        GCanvas_PopLayer(c, GLAYER_COVERAGE);
        GCanvas_BeginShape(c, 1, 1, nullptr);
        GCanvas_SetFillStyle(c, black);
        polygon(c, {{2, 2}, {38, 2}, {38, 38}, {2, 38}});
        EXPECT_EQ(GCanvas_EndShape(c), 1);
        GCanvas_DropLayer(c);

        cairo_surface_t *ref = cairo_image_surface_create(CAIRO_FORMAT_A8, 40, 40);
        cairo_t *cr = cairo_create(ref);
        cairo_arc(cr, 20, 20.25, 14.5, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(ref);
        const uint8_t *d = cairo_image_surface_get_data(ref);
        int stride = cairo_image_surface_get_stride(ref);
        double ink = 0, total = 0, diff = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                ink += d[y * stride + x];
                total += b.ink(x, y);
                diff += abs(b.ink(x, y) - d[y * stride + x]);
                // pixels well inside the circle (their farthest corner 1.5 pixels in) are full
                if (hypot(x + 0.5 - 20, y + 0.5 - 20.25) < 14.5 - 2.2) {
                    EXPECT_GE(b.ink(x, y), 250) << level << ": " << x << "," << y;
                }
            }
        EXPECT_NEAR(total / ink, 1, 0.05) << level;
        EXPECT_LT(diff / ink, level == 2 ? 0.12 : 0.16) << level;
        GCanvas_FreeStyle(black);
        cairo_surface_destroy(ref);
        GCanvas_Destroy(c);
    }
}

// A gradient is evaluated in pixels whatever the level: inside a shape that covers whole
// pixels, levels 2 and 3 paint the colours of level 1; strokes are drawn at every level.
TEST(GLevels, GradientsAndStrokesAtEachLevel)
{
    std::vector<uint8_t> first;
    for (int level = 1; level <= 3; ++level) {
        Bitmap b(0, 0, 40, 30);
        GCanvas *c = GCanvas_Create(&b.info);
        GCanvas_SetAaLevel(c, level);
        const GGradientStop stops[] = {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 255}}};
        const GMatrix g = {q(0.03), 0, q(20), 0, q(0.03), q(15)};
        GFillRecord *ramp = GCanvas_NewGradientFill(GFILL_LINEAR, 2, stops, GSPREAD_PAD, 0, 0, &g, nullptr);
        GCanvas_BeginShape(c, 1, 1, nullptr);
        GCanvas_SetFillStyle(c, ramp);
        polygon(c, {{0, 0}, {40, 0}, {40, 20}, {0, 20}});
        EXPECT_EQ(GCanvas_EndShape(c), 1);
        GLineStyle want = {};
        want.width = q(4);
        want.colour[3] = 255;
        want.cap = GCAP_BUTT;
        GLineStyle *line = GCanvas_NewLineStyle(&want);
        GCanvas_BeginShape(c, 1, 1, nullptr);
        GCanvas_SetFillStyle(c, nullptr);
        GCanvas_SetLineStyle(c, line);
        GCanvas_MoveTo(c, q(4), q(25));
        GCanvas_LineTo(c, q(36), q(25));
        EXPECT_EQ(GCanvas_EndShape(c), 1);
        std::vector<uint8_t> fill(b.pixels.begin(), b.pixels.begin() + 40 * 3 * 20);
        if (level == 1)
            first = fill;
        else
            EXPECT_EQ(fill, first) << "level " << level;
        for (int y = 23; y < 27; ++y)
            for (int x = 4; x < 36; ++x)
                ASSERT_EQ(b.pixels[(y * 40 + x) * 3 + 1], 0) << level << ": " << x << "," << y;
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(b.pixels[(21 * 40 + x) * 3 + 1], 255) << level << ": " << x;
        GCanvas_FreeStyle(line);
        GCanvas_FreeStyle(ramp);
        GCanvas_Destroy(c);
    }
}

} // namespace

namespace {


// Every grid point whose answer does not change within 0.15 pixels is asked both of the canvas
// and of cairo_in_stroke; they must agree, at level 1 and at level 2.
TEST(GLevels, StrokeHitTestsAgreeWithCairoInStroke)
{
    const StrokeCase cases[] = {
        {"butt caps, miter joins", 5, GCAP_BUTT, GJOIN_MITER, 10, {}, false, false, false},
        {"round caps and joins", 7, GCAP_ROUND, GJOIN_ROUND, 10, {}, false, false, false},
        {"square caps, bevel joins", 4.5, GCAP_SQUARE, GJOIN_BEVEL, 10, {}, false, false, false},
        {"miter cut by its limit", 5, GCAP_BUTT, GJOIN_MITER, 1.3, {}, false, false, false},
        {"closed", 4, GCAP_BUTT, GJOIN_MITER, 10, {}, true, false, false},
        {"dashed", 4, GCAP_BUTT, GJOIN_BEVEL, 10, {7, 4}, false, false, false},
        {"cubic, round", 5, GCAP_ROUND, GJOIN_ROUND, 10, {}, false, true, false},
        {"turned and scaled", 3, GCAP_SQUARE, GJOIN_MITER, 10, {}, false, false, true},
    };
    const double a = 0.3, sx = 1.2, sy = 0.8;
    const GMatrix turn = {q(sx * cos(a)), q(-sy * sin(a)), q(12), q(sx * sin(a)), q(sy * cos(a)), q(-4)};
    Bitmap b(0, 0, 52, 48);
    GCanvas *c = GCanvas_Create(&b.info);
    GFillRecord *none = nullptr;
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 52, 48);
    for (const StrokeCase &k : cases) {
        std::vector<int32_t> dashes;
        GLineStyle *style = strokeStyle(k, dashes);

        cairo_t *cr = cairo_create(surface);
        if (k.turned) {
            cairo_matrix_t cm = {turn.a / Q, turn.c / Q, turn.b / Q, turn.d / Q, turn.tx / Q, turn.ty / Q};
            cairo_transform(cr, &cm);
        }
        strokePath(cr, k);
        // cairo 1.16's cairo_in_stroke misplaces the dashes of a path of several segments, so a
        // dashed stroke is asked of cairo's own drawing of it at 16 times the size, unsmoothed
        cairo_surface_t *fine = nullptr;
        if (!k.dashes.empty()) {
            fine = cairo_image_surface_create(CAIRO_FORMAT_A8, 52 * 16, 48 * 16);
            cairo_t *fc = cairo_create(fine);
            cairo_set_antialias(fc, CAIRO_ANTIALIAS_NONE);
            cairo_scale(fc, 16, 16);
            cairo_path_t *path = cairo_copy_path(cr); // not turned: user and device points agree
            cairo_append_path(fc, path);
            cairo_path_destroy(path);
            cairo_set_line_width(fc, k.width);
            cairo_set_line_cap(fc, cairo_get_line_cap(cr));
            cairo_set_line_join(fc, cairo_get_line_join(cr));
            cairo_set_dash(fc, k.dashes.data(), (int)k.dashes.size(), 0);
            cairo_stroke(fc);
            cairo_destroy(fc);
            cairo_surface_flush(fine);
        }
        auto onStroke = [&](double x, double y) {
            if (!fine) {
                // the pen is the user space's, so the device point is asked in user space
                cairo_device_to_user(cr, &x, &y);
                return (bool)cairo_in_stroke(cr, x, y);
            }
            int fx = (int)floor(x * 16), fy = (int)floor(y * 16);
            if (fx < 0 || fy < 0 || fx >= 52 * 16 || fy >= 48 * 16)
                return false;
            return cairo_image_surface_get_data(fine)[fy * cairo_image_surface_get_stride(fine) + fx] != 0;
        };

        for (int level = 1; level <= 2; ++level) {
            GCanvas_SetMatrix(c, k.turned ? &turn : nullptr);
            GCanvas_SetAaLevel(c, level);
            int asked = 0, on = 0, disagreements = 0;
            for (double y = 0.3; y < 48; y += 1.1)
                for (double x = 0.2; x < 52; x += 1.3) {
                    bool theirs = onStroke(x, y);
                    const double e = 0.15;
                    if (onStroke(x - e, y) != theirs || onStroke(x + e, y) != theirs || onStroke(x, y - e) != theirs ||
                        onStroke(x, y + e) != theirs)
                        continue;
                    const int32_t point[2] = {q(x), q(y)};
                    GHitRequest hit = {1, point};
                    GCanvas_BeginShape(c, 1, 1, &hit);
                    GCanvas_SetFillStyle(c, none);
                    GCanvas_SetLineStyle(c, style);
                    strokePath(c, k);
                    int ours = GCanvas_EndShape(c);
                    ++asked;
                    on += theirs;
                    if (ours != (int)theirs) {
                        ++disagreements;
                        ADD_FAILURE() << k.name << " level " << level << " at " << x << "," << y << ": ours " << ours;
                    }
                }
            EXPECT_EQ(disagreements, 0) << k.name;
            EXPECT_GT(on, 25) << k.name;
            EXPECT_GT(asked - on, 300) << k.name;
            if (disagreements)
                break;
        }
        if (fine)
            cairo_surface_destroy(fine);
        cairo_destroy(cr);
        GCanvas_FreeStyle(style);
    }
    // a hit test draws nothing
    for (uint8_t v : b.pixels)
        ASSERT_EQ(v, 255);
    cairo_surface_destroy(surface);
    GCanvas_Destroy(c);
}

// A filled and stroked shape answers 1 on its stroke, 1 inside its fill and 0 outside both;
// an unfilled one answers 0 inside its outline; the answer covers every subpath.
TEST(GLevels, StrokeAndFillHitsTogether)
{
    Bitmap b(0, 0, 40, 40);
    GCanvas *c = GCanvas_Create(&b.info);
    GFillRecord *black = GCanvas_NewSolidFill(0xFF000000u);
    GLineStyle want = {};
    want.width = q(4);
    want.colour[3] = 255;
    want.cap = GCAP_BUTT;
    want.join = GJOIN_MITER;
    want.miter = q(4);
    GLineStyle *style = GCanvas_NewLineStyle(&want);
    struct Case {
        double x, y;
        bool filled;
        int want;
    } const cases[] = {
        {20, 20, true, 1},  {20, 20, false, 0}, // inside the square
        {10.5, 20, true, 1}, {10.5, 20, false, 1}, // on its left side's stroke
        {8.5, 20, false, 1}, {7.5, 20, false, 0}, // the stroke's outer edge at 8
        {8.5, 8.5, false, 1},                     // the miter corner
        {35, 35, false, 1},                       // on the second subpath's stroke
        {35, 30, true, 0},
    };
    for (const Case &k : cases) {
        const int32_t point[2] = {q(k.x), q(k.y)};
        GHitRequest hit = {1, point};
        GCanvas_BeginShape(c, 1, 1, &hit);
        GCanvas_SetFillStyle(c, k.filled ? black : nullptr);
        GCanvas_SetLineStyle(c, style);
        polygon(c, {{10, 10}, {30, 10}, {30, 30}, {10, 30}});
        GCanvas_MoveTo(c, q(32), q(35));
        GCanvas_LineTo(c, q(38), q(35));
        EXPECT_EQ(GCanvas_EndShape(c), k.want) << k.x << "," << k.y << (k.filled ? " filled" : "");
    }
    GCanvas_FreeStyle(style);
    GCanvas_FreeStyle(black);
    GCanvas_Destroy(c);
}

} // namespace

namespace {

// Bitmap fill records keep what they were given; the mesh makes no fill style of them, so a
// shape filled with one paints nothing; a record of another kind is refused.
TEST(GLevels, BitmapFillRecords)
{
    std::vector<uint8_t> source(4 * 4 * 3, 0);
    const GBitmapInfo info = {1, 2, 4, 4, GFORMAT_BGR24, 12, source.data()};
    const GMatrix m = {q(2), 0, q(5), 0, q(2), q(6)};
    const GColorTransform t = {};
    GFillRecord *r = GCanvas_NewBitmapFill(GFILL_BITMAP_CLIPPED, &info, 7, -9, &m, &t);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, (uint32_t)GFILL_BITMAP_CLIPPED);
    ASSERT_NE(r->matrix, nullptr);
    EXPECT_EQ(r->matrix->tx, q(5));
    EXPECT_NE(r->matrix, &m);
    EXPECT_NE(r->colourTransform, nullptr);
    const GBitmapFillData *d = GFillRecord_Bitmap(r);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->word1, 7);
    EXPECT_EQ(d->word2, -9);
    EXPECT_EQ(d->info.pixels, source.data());
    EXPECT_EQ(d->info.stride, 12);
    GFillRecord *plain = GCanvas_NewBitmapFill(GFILL_BITMAP, &info, 0, 0, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->matrix, nullptr);
    EXPECT_EQ(plain->colourTransform, nullptr);
    EXPECT_EQ(GCanvas_NewBitmapFill(GFILL_BITMAP, nullptr, 0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(GCanvas_NewBitmapFill(GFILL_LINEAR, &info, 0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(GFillRecord_Bitmap(nullptr), nullptr);

    Bitmap b(0, 0, 16, 16);
    GCanvas *c = GCanvas_Create(&b.info);
    GCanvas_BeginShape(c, 1, 2, nullptr);
    GCanvas_SetFillStyle(c, r);
    polygon(c, {{1, 1}, {15, 1}, {15, 15}, {1, 15}});
    EXPECT_EQ(GCanvas_EndShape(c), 1);
    for (uint8_t v : b.pixels)
        ASSERT_EQ(v, 255);
    GCanvas_Destroy(c);
    GCanvas_FreeStyle(r);
    GCanvas_FreeStyle(plain);
}

// A coverage layer drawn at the top-left corner and moved to (10, 6) masks painting there.
TEST(GLevels, MovedMaskScalesPaintingAtItsNewPlace)
{
    Bitmap b(0, 0, 24, 20);
    GCanvas *c = GCanvas_Create(&b.info);
    GFillRecord *black = GCanvas_NewSolidFill(0xFF000000u);
    GCanvas_MoveMask(c, 3, 3); // no layer: nothing to move
    ASSERT_EQ(GCanvas_PushLayer(c, GLAYER_COVERAGE), 1);
    GCanvas_BeginShape(c, 1, 1, nullptr);
    GCanvas_SetFillStyle(c, black);
    polygon(c, {{0, 0}, {5, 0}, {5, 4}, {0, 4}});
    GCanvas_EndShape(c);
    GCanvas_PopLayer(c, GLAYER_COVERAGE);
    GCanvas_MoveMask(c, 10, 6);
    EXPECT_EQ(c->bitmap->mask->left, 10);
    EXPECT_EQ(c->bitmap->mask->right, 34);
    GCanvas_BeginShape(c, 1, 1, nullptr);
    GCanvas_SetFillStyle(c, black);
    polygon(c, {{0, 0}, {24, 0}, {24, 20}, {0, 20}});
    GCanvas_EndShape(c);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x) {
            bool inside = x >= 10 && x < 15 && y >= 6 && y < 10;
            ASSERT_EQ(b.ink(x, y), inside ? 255 : 0) << x << "," << y;
        }
    GCanvas_DropLayer(c);
    GCanvas_FreeStyle(black);
    GCanvas_Destroy(c);
}

} // namespace
