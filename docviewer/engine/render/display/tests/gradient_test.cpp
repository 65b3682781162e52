// Gradient sources: the geometry of the three kinds, the ramp ends, and fills against cairo.
#include "display_fixture.h"
#include "drawcache.h"
#include "gradient.h"
#include "imagecache.h"
#include "shapeitems.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace dt;

namespace {

struct RampHolder {
    Bitmap *b = nullptr;
    explicit RampHolder(const std::vector<int32_t> &stops, int force = 1) { GradientRamp_createBitmap(&b, stops.data(), force); }
    ~RampHolder() { Bitmap_destroy(b); }
};

uint16_t at(const Bitmap *b, int x, int row) { return reinterpret_cast<const uint16_t *>(b->pixels + size_t(row) * b->stride)[x]; }

TEST(GradientFills, LinearEndsAndRows)
{
    // Grey ramp 0..255 over gradient u 0..0x4000 placed at pixels 10..74 of a 100-pixel row.
    RampHolder ramp({2, 0, int32_t(0xFF000000), 255, int32_t(0xFFFFFFFF)});
    Bitmap *b = nullptr;
    ASSERT_EQ(Bitmap_create(&b, 100, 8, 4, 100), 0);
    const Matrix m{64 * 65536 / 0x4000, 0, 0, 65536, 10, 0}; // 64 pixels per ramp
    GradientFill(b, &m, 0, 0, ramp.b, 1, 0, 0);
    EXPECT_EQ(at(b, 0, 7), 0x0000);     // before the start: the first entry
    EXPECT_EQ(at(b, 5, 0), 0x0000);
    EXPECT_EQ(at(b, 99, 3), 0xFFFF);    // after the end: the last
    EXPECT_EQ(at(b, 80, 3), 0xFFFF);
    const uint16_t mid = at(b, 42, 0);
    EXPECT_NEAR((mid >> 5) & 63, 32, 2);
    for (int row = 1; row < 8; ++row) // a gradient along x gives equal rows
        EXPECT_EQ(std::memcmp(b->pixels, b->pixels + size_t(row) * b->stride, 200), 0) << row;
    // Along y: rows differ, each row one value; rows are counted from the bottom.
    const Matrix v{0, 8 * 65536 / 0x4000, 65536, 0, 0, 0};
    GradientFill(b, &v, 0, 0, ramp.b, 1, 0, 0);
    EXPECT_EQ(at(b, 0, 0), at(b, 99, 0));
    EXPECT_LT((at(b, 0, 7) >> 5) & 63, (at(b, 0, 0) >> 5) & 63); // bottom row darker than the top row
    Bitmap_destroy(b);
}

TEST(GradientFills, OpacityOutputAndRectangularMirror)
{
    RampHolder ramp({2, 0, 0x00000000, 255, int32_t(0xFF000000)});
    Bitmap *b = nullptr;
    ASSERT_EQ(Bitmap_create(&b, 64, 64, 0, 100), 0);
    // Rectangular, centre (0, 0) at pixel (32, 32), 0x4000 gradient units per 16 pixels.
    const Matrix m{16 * 65536 / 0x4000, 0, 0, 16 * 65536 / 0x4000, 32, 32};
    GradientFill(b, &m, 0, 0, ramp.b, 0, 0, 1);
    auto alphaAt = [&](int x, int y) { return int(b->pixels[size_t(63 - y) * b->stride + size_t(x)]); };
    EXPECT_LT(alphaAt(32, 32), 16);                   // the centre: start of the ramp
    EXPECT_GT(alphaAt(32 + 15, 32), 230);             // one extent out: its end
    EXPECT_NEAR(alphaAt(32 + 8, 32), alphaAt(32 + 23, 32), 12); // beyond the extent the ramp mirrors back
    EXPECT_NEAR(alphaAt(32, 32 + 8), alphaAt(32 + 8, 32 + 3), 12); // square contours: max(|u|, |v|)
    Bitmap_destroy(b);
}

TEST(GradientFills, RadialDistanceTable)
{
    for (int u = 0; u <= 0x4000; u += 0x155)
        for (int v = 0; v <= 0x4000; v += 0x1A3) {
            // Inside the circle within one ramp step; by the rim, where the table's corners are
            // capped, within four.
            const double want = std::hypot(0x4000 - u, 0x4000 - v);
            if (want < 0x4000) {
                EXPECT_NEAR(Gradient_radialDistance(u, v), want, want < 15000 ? 64 : 256) << u << "," << v;
            }
        }
}

TEST(GradientSources, PartsOfTheLastRectangleAreViewsOfItsCachedBitmap)
{
    // The rasteriser asks band by band: the first request renders and is charged to the
    // decoded-image cache, requests inside it with the same matrix are views of its pixels.
    Screen scr;
    ASSERT_EQ(DrawCache_init(scr.ctx), 0);
    RampHolder ramp({2, 0, int32_t(0xFF2040E0), 255, int32_t(0xFFE04020)});
    const Matrix m{px(200) * 4, px(60) * 4, -px(60) * 4, px(200) * 4, px(10), px(5)}; // diagonal, document units
    GradientSource src{nullptr, ramp.b, &m, scr.ctx, 65536, 1, GRADIENT_MODE_LINEAR, 0};
    uint32_t format = 0;
    const Bitmap *whole = nullptr;
    Rect all{10, 20, 110, 70};
    ASSERT_EQ(GradientSource_begin(&src, &format, &whole, &all, 0, 0, scr.surface, DPI), 0);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(src.entry, nullptr) << "charged to the cache";
    uint32_t charged = 0, budget = 0;
    ImageCache_getUsage(scr.ctx, &charged, &budget);
    EXPECT_EQ(charged, 100u * 50u * 2u);
    GradientSource_end(&src, whole);

    Rect band{30, 40, 80, 50};
    const Bitmap *view = nullptr;
    ASSERT_EQ(GradientSource_begin(&src, &format, &view, &band, 0, 0, scr.surface, DPI), 0);
    EXPECT_EQ(src.renders, 1) << "nothing rendered for a part";
    ASSERT_NE(view, whole);
    // Columns from the left edge; rows from the top edge (y1, as y grows upward).
    EXPECT_EQ(view->pixels, whole->pixels + size_t(70 - 50) * whole->stride + size_t(30 - 10) * 2);
    EXPECT_EQ(view->stride, whole->stride);
    // The same pixels a fresh rendering of the band gives.
    GradientSource fresh{nullptr, ramp.b, &m, scr.ctx, 65536, 1, GRADIENT_MODE_LINEAR, 0};
    const Bitmap *own = nullptr;
    ASSERT_EQ(GradientSource_begin(&fresh, &format, &own, &band, 0, 0, scr.surface, DPI), 0);
    for (int row = 0; row < 10; ++row)
        EXPECT_EQ(std::memcmp(own->pixels + size_t(row) * own->stride, view->pixels + size_t(row) * view->stride, 100), 0)
            << row;
    GradientSource_end(&fresh, own);
    DrawCache_release(fresh.entry);
    GradientSource_end(&src, view);

    // The whole rectangle again is the cached bitmap itself; another matrix renders anew.
    const Bitmap *again = nullptr;
    ASSERT_EQ(GradientSource_begin(&src, &format, &again, &all, 0, 0, scr.surface, DPI), 0);
    EXPECT_EQ(again, whole);
    GradientSource_end(&src, again);
    Matrix turned = m;
    turned.b = -turned.b;
    src.matrix = &turned;
    ASSERT_EQ(GradientSource_begin(&src, &format, &again, &band, 0, 0, scr.surface, DPI), 0);
    EXPECT_EQ(src.renders, 2);
    GradientSource_end(&src, again);
    DrawCache_release(src.entry);
    ImageCache_getUsage(scr.ctx, &charged, &budget);
    EXPECT_EQ(charged, 0u) << "released entries are uncharged";
    DrawCache_shutdown(scr.ctx);
}

struct FillCase {
    const char *name;
    int kind;
    Matrix matrix; // gradient space to pixels (the scene's document units are scaled below)
    uint32_t from, to;
    double minPsnr;
};

void cairoPattern(cairo_t *cr, const FillCase &c)
{
    // Gradient space to cairo space: y flipped.
    cairo_matrix_t gm;
    cairo_matrix_init(&gm, c.matrix.a / 65536.0, -c.matrix.b / 65536.0, c.matrix.c / 65536.0, -c.matrix.d / 65536.0,
                      c.matrix.tx, H - double(c.matrix.ty));
    cairo_matrix_scale(&gm, 0x4000, 0x4000); // pattern space in ramp lengths
    cairo_pattern_t *p = c.kind == GRADIENT_LINEAR ? cairo_pattern_create_linear(0, 0, 1, 0)
                                                   : cairo_pattern_create_radial(1, 1, 0, 1, 1, 1);
    cairo_matrix_invert(&gm);
    cairo_pattern_set_matrix(p, &gm);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    auto stop = [&](double t, uint32_t w) {
        cairo_pattern_add_color_stop_rgba(p, t, (w & 0xFF) / 255.0, ((w >> 8) & 0xFF) / 255.0,
                                          ((w >> 16) & 0xFF) / 255.0, (w >> 24) / 255.0);
    };
    stop(0, c.from);
    stop(1, c.to);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
}

TEST(GradientFills, AgainstCairo)
{
    FillCase cases[] = {
        {"linear across", GRADIENT_LINEAR, {200 * 4, 0, 0, 200 * 4, 20, 0}, 0xFF2020E0, 0xFFE02020, 30},
        {"linear diagonal", GRADIENT_LINEAR, {150 * 4, 150 * 4, -150 * 4, 150 * 4, 40, 40}, 0xFF00C0FF, 0xFF400000, 30},
        {"radial", GRADIENT_RADIAL, {100 * 2, 0, 0, 100 * 2, 20, 60}, 0xFFFFFFFF, 0xFF803000, 30},
        {"radial turned and stretched", GRADIENT_RADIAL, {120 * 2, 60 * 2, -50 * 2, 100 * 2, 60, 40}, 0xFF00FF00,
         0xFF0000FF, 26},
        {"translucent linear", GRADIENT_LINEAR, {200 * 4, 0, 0, 200 * 4, 20, 0}, 0x200000FF, 0xFF00FF00, 30},
    };
    for (const FillCase &c : cases) {
        Screen scr;
        CairoScreen ref;
        Path *p = nullptr;
        Path_create(&p, 0x10000);
        const Rect r{px(10), px(20), px(230), px(300)};
        Path_addRect(p, &r);
        // The gradient matrix maps to document units: pixels times the units per pixel.
        Gradient g{};
        g.kind = c.kind;
        g.matrix = Matrix{c.matrix.a * UNITS_PER_PIXEL, c.matrix.b * UNITS_PER_PIXEL, c.matrix.c * UNITS_PER_PIXEL,
                          c.matrix.d * UNITS_PER_PIXEL, c.matrix.tx * UNITS_PER_PIXEL, c.matrix.ty * UNITS_PER_PIXEL};
        const int32_t stops[] = {2, 0, int32_t(c.from), 255, int32_t(c.to)};
        GradientRamp_createBitmap(&g.ramp, stops, 0);
        g.transparent = (c.from >> 24) != 255 || (c.to >> 24) != 255;
        ShapeMode fill{SHAPE_MODE_FILL, 0, {}};
        ShapeItem item{};
        item.head.ops = &DisplayItem_shapeOps;
        item.head.box = r;
        item.path = p;
        item.mode = &fill;
        item.fill = FillRecord{FILL_GRADIENT, uintptr_t(&g)};
        int32_t detail = 0;
        ASSERT_EQ(DisplayList_render(scr.ctx, &item.head, nullptr, nullptr, &scr.dc, &scr.options, &detail), 0);

        cairoPattern(ref.cr, c);
        cairo_rectangle(ref.cr, 10, H - 300, 220, 280);
        cairo_fill(ref.cr);
        saveComparison(scr, ref, c.name);
        EXPECT_GE(psnrInRect(scr, ref, 10, 20, 230, 300), c.minPsnr) << c.name;
        Bitmap_destroy(g.ramp);
        Path_destroy(p);
    }
}

} // namespace
