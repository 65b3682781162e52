// Fill styles: solid colours by layer mode, gradient ramps, linear and radial gradients painted
// along a row, against their formulas and against cairo's gradients of the same geometry.
#include <gtest/gtest.h>

#include <cairo.h>
#include <math.h>

#include <vector>

#include "gfill.h"

namespace {

struct Row {
    std::vector<uint8_t> px;
    GBitmap bm{};
    // a grey (format 8) row whose column c is span column c + placement
    Row(int width, int placement, int format = 8)
    {
        int bpp = GBitmap_BytesPerPixel(format);
        px.assign((size_t)width * bpp, 0);
        GBitmapInfo info{0, 0, width, 1, format, width * bpp, px.data()};
        EXPECT_EQ(GBitmap_Init(&bm, &info), 1);
        bm.placementX = placement;
    }
    void paint(GFillStyle *f, int32_t from, int32_t to)
    {
        GBitmap_StartRow(&bm, 0);
        GBitmap_MoveCursorTo(&bm, from);
        int32_t x = from;
        f->ops->fillSpan(f, &bm, &x, 0, to);
        EXPECT_EQ(x, to + 1);
        EXPECT_EQ(bm.cursorX + bm.placementX, to + 1);
    }
};

GFillStyle *gradient(int kind, std::vector<GGradientStop> stops, int spread, int mode = GLAYER_PAINT,
                     const GMatrix *matrix = nullptr, int32_t fx = 0, int32_t fy = 0)
{
    GFillRecord *r = GFillRecord_NewGradient(kind, stops.data(), (int)stops.size(), spread, fx, fy, matrix, nullptr);
    GFillStyle *f = GFillStyle_NewGradient();
    int ok = f->ops->setup(f, r, r->colourTransform, nullptr, mode);
    GFillRecord_Free(r);
    EXPECT_EQ(ok, 1);
    return f;
}

const std::vector<GGradientStop> blackToWhite = {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}};

TEST(GFill, SolidByLayerMode)
{
    const uint8_t colour[4] = {10, 20, 30, 128};
    GFillRecord *r = GFillRecord_NewSolid(colour, nullptr);
    struct Case {
        int mode, swap;
        uint8_t want[4];
        int maskValue;
    } const cases[] = {{GLAYER_PAINT, 0, {10, 20, 30, 128}, 128},
                       {GLAYER_COVERAGE, 0, {10, 20, 30, 255}, 255},
                       {GLAYER_GREY, 0, {10, 20, 30, 128}, 18},
                       {GLAYER_PAINT, 1, {30, 20, 10, 128}, 128}};
    for (const Case &c : cases) {
        GFillStyle *f = GFillStyle_NewSolid();
        f->swapRedBlue = c.swap;
        ASSERT_EQ(f->ops->setup(f, r, nullptr, nullptr, c.mode), 1);
        GFillStyleSolid *s = (GFillStyleSolid *)f;
        EXPECT_EQ(memcmp(s->colour, c.want, 4), 0) << c.mode << c.swap;
        EXPECT_EQ(s->maskValue, c.maskValue);
        uint8_t out[4];
        ASSERT_EQ(f->ops->colorAt(f, out, 0, 0, 0), 1);
        EXPECT_EQ(out[0], c.mode == GLAYER_PAINT ? c.want[0] : c.maskValue);
        f->ops->destroy(f);
    }
    // a colour transform applies before everything else
    GColorTransform t;
    GColorTransform_Init(&t);
    t.alphaMul = 512;
    GFillRecord *tr = GFillRecord_NewSolid(colour, &t);
    GFillStyle *f = GFillStyle_NewSolid();
    ASSERT_EQ(f->ops->setup(f, tr, tr->colourTransform, nullptr, GLAYER_PAINT), 1);
    EXPECT_EQ(((GFillStyleSolid *)f)->colour[3], 255);
    f->ops->destroy(f);
    GFillRecord_Free(tr);
    GFillRecord_Free(r);
    GFillStyle *base = GFillStyle_NewBase();
    EXPECT_EQ(base->ops->setup(base, nullptr, nullptr, nullptr, 1), 0);
    base->ops->destroy(base);
}

TEST(GFill, RampsPadReflectAndEmpty)
{
    GFillStyleGradient *g = (GFillStyleGradient *)gradient(GFILL_LINEAR, blackToWhite, GSPREAD_PAD);
    for (int j = 0; j < 256; ++j)
        ASSERT_EQ(g->ramp[4 * j], j) << j;
    EXPECT_EQ(g->hasAlpha, 0);
    g->base.ops->destroy(&g->base);
    g = (GFillStyleGradient *)gradient(GFILL_LINEAR, blackToWhite, GSPREAD_REFLECT);
    for (int j = 0; j <= 127; ++j) {
        ASSERT_EQ(g->ramp[4 * j], 2 * j + 1) << j;
        ASSERT_EQ(g->ramp[4 * (255 - j)], 2 * j + 1) << j;
    }
    g->base.ops->destroy(&g->base);
    // no stops: transparent black, nothing visible
    GFillStyle *none = gradient(GFILL_LINEAR, {}, GSPREAD_PAD);
    Row row(20, -10, 24);
    memset(row.px.data(), 0x5A, row.px.size());
    row.paint(none, -10, 9);
    for (uint8_t b : row.px)
        ASSERT_EQ(b, 0x5A);
    none->ops->destroy(none);
    // a ramp with alpha is blended, and says so
    GFillStyleGradient *a =
        (GFillStyleGradient *)gradient(GFILL_LINEAR, {{0, {255, 0, 0, 0}}, {255, {255, 0, 0, 255}}}, GSPREAD_PAD);
    EXPECT_EQ(a->hasAlpha, 1);
    a->base.ops->destroy(&a->base);
}

TEST(GFill, LinearPadRepeatAndCoverage)
{
    GFillStyle *pad = gradient(GFILL_LINEAR, blackToWhite, GSPREAD_PAD);
    Row row(2000, -1000);
    row.paint(pad, -1000, 999);
    for (int x = -1000; x < 1000; ++x) {
        int want = (4194304 + 5100 * x) >> 15;
        want = want < 0 ? 0 : want > 255 ? 255 : want;
        ASSERT_EQ(row.px[(size_t)(x + 1000)], want) << x;
    }
    EXPECT_EQ(row.px[1000], 128);
    EXPECT_EQ(row.px[1000 + 816], 255);
    EXPECT_EQ(row.px[1000 - 816], 0);
    // the next span of the row goes on from where this one left u
    uint8_t out[4];
    pad->ops->colorAt(pad, out, 10, 0, 0);
    EXPECT_EQ(out[0], (4194304 + 5100 * 10) >> 15);
    pad->ops->destroy(pad);

    // repeat: the pixel takes the entry one pixel further on; the colour query takes its own
    GMatrix steep = {1 << 10, 0, 0, 0, 1 << 15, 0};   // the unit square squeezed: fast steps
    GFillStyle *rep = gradient(GFILL_LINEAR, blackToWhite, GSPREAD_REPEAT, GLAYER_PAINT, &steep);
    GFillStyleGradient *g = (GFillStyleGradient *)rep;
    Row r2(300, 0);
    r2.paint(rep, 0, 299);
    for (int x = 0; x < 300; ++x) {
        uint8_t c[4];
        rep->ops->colorAt(rep, c, x + 1, 0, 0);
        ASSERT_EQ(r2.px[(size_t)x], c[0]) << x;
    }
    EXPECT_GT(g->matrix.a, 0);
    rep->ops->destroy(rep);

    // mode 2 writes full coverage whatever the ramp
    GFillStyle *cov = gradient(GFILL_RADIAL, {}, GSPREAD_PAD, GLAYER_COVERAGE);
    Row r3(10, 0);
    std::vector<uint8_t> layerBytes(10, 0);
    GLayerMask layer{10, 1, 10, 0, 0, 0, 10, 1, layerBytes.data()};
    r3.bm.layer = &layer;
    r3.paint(cov, 2, 7);
    EXPECT_EQ(layerBytes, (std::vector<uint8_t>{0, 0, 255, 255, 255, 255, 255, 255, 0, 0}));
    cov->ops->destroy(cov);
}

TEST(GFill, RadialCentredAndFocal)
{
    GFillStyle *c = gradient(GFILL_RADIAL, blackToWhite, GSPREAD_PAD);
    GFillStyleGradient *g = (GFillStyleGradient *)c;
    EXPECT_EQ(g->centred, 1);
    uint8_t out[4];
    c->ops->colorAt(c, out, 0, 0, 0);
    EXPECT_EQ(out[0], 0);
    // 256 ramp units are 256 x 32768 / 10177 = 824.3 pixels
    for (int x : {825, 900, 2000}) {
        c->ops->colorAt(c, out, x, 0, 0);
        EXPECT_EQ(out[0], 255) << x;
        c->ops->colorAt(c, out, 0, -x, 0);
        EXPECT_EQ(out[0], 255) << x;
    }
    c->ops->destroy(c);
    GFillStyleGradient *near =
        (GFillStyleGradient *)gradient(GFILL_RADIAL, blackToWhite, GSPREAD_PAD, GLAYER_PAINT, nullptr, 1 << 15, 0);
    EXPECT_EQ(near->centred, 1);   // one pixel is 0.31 ramp units: within half a unit of the centre
    near->base.ops->destroy(&near->base);
    GFillStyleGradient *far = (GFillStyleGradient *)gradient(GFILL_RADIAL, blackToWhite, GSPREAD_PAD, GLAYER_PAINT,
                                                             nullptr, 2000 << 15, 0);
    EXPECT_EQ(far->centred, 0);
    EXPECT_EQ(far->focalU, -255);
    // at the focal point the ramp starts; the far side of the circle is its end
    far->base.ops->destroy(&far->base);
    GFillStyleGradient *off = (GFillStyleGradient *)gradient(GFILL_RADIAL, blackToWhite, GSPREAD_PAD, GLAYER_PAINT,
                                                             nullptr, 300 << 15, 0);
    EXPECT_EQ(off->centred, 0);
    off->base.ops->colorAt(&off->base, out, 300, 0, 0);
    EXPECT_LE(out[0], 2);
    off->base.ops->colorAt(&off->base, out, -820, 0, 0);
    EXPECT_GE(out[0], 250);
    off->base.ops->destroy(&off->base);
}

// The same gradients drawn by cairo: linear from -819.2 to 819.2 pixels, radial of radius
// 824.3 pixels; sampled at pixel corners here and centres there, so within two levels.
TEST(GFill, GradientsAgreeWithCairo)
{
    const int W = 1800, H = 5;
    struct Case {
        const char *name;
        int kind, spread;
        cairo_extend_t extend;
    } const cases[] = {{"linear pad", GFILL_LINEAR, GSPREAD_PAD, CAIRO_EXTEND_PAD},
                       {"linear repeat", GFILL_LINEAR, GSPREAD_REPEAT, CAIRO_EXTEND_REPEAT},
                       {"radial pad", GFILL_RADIAL, GSPREAD_PAD, CAIRO_EXTEND_PAD}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
        cairo_t *cr = cairo_create(surface);
        cairo_translate(cr, W / 2, 0);
        cairo_pattern_t *p = c.kind == GFILL_LINEAR ? cairo_pattern_create_linear(-819.2, 0, 819.2, 0)
                                                    : cairo_pattern_create_radial(0, 0, 0, 0, 0, 256.0 * 32768 / 10177);
        cairo_pattern_add_color_stop_rgb(p, 0, 0, 0, 0);
        cairo_pattern_add_color_stop_rgb(p, 1, 1, 1, 1);
        cairo_pattern_set_extend(p, c.extend);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_surface_flush(surface);
        GFillStyle *f = gradient(c.kind, blackToWhite, c.spread);
        int worst = 0, wraps = 0;
        for (int y = 0; y < H; ++y) {
            Row row(W, -W / 2);
            GBitmap_StartRow(&row.bm, 0);
            int32_t x = -W / 2;
            GBitmap_MoveCursorTo(&row.bm, x);
            f->ops->fillSpan(f, &row.bm, &x, y, W / 2 - 1);
            const uint8_t *ref = cairo_image_surface_get_data(surface) + (size_t)y * cairo_image_surface_get_stride(surface);
            for (int i = 0; i < W; ++i) {
                int d = abs(row.px[(size_t)i] - ref[4 * i]);
                if (d > 128)
                    ++wraps;   // near a repeat seam: the index rounds to the nearest entry (half an
                               // entry is 3.2 pixels) and takes the next pixel's position
                else
                    worst = std::max(worst, d);
            }
        }
        EXPECT_LE(worst, 2);
        EXPECT_LE(wraps, 2 * 5 * H);   // two seams a row, five pixels at most each
        f->ops->destroy(f);
        cairo_pattern_destroy(p);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
}

} // namespace
