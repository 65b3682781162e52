// Paints: the routines each paint draws through for the surface it is prepared for, the pixels
// those routines write in every format, and the ramps and colour-transform tables they take from
// the raster's pools.
#include "testport.h"
#include "zovengine.h"
#include "zovraster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A surface of one format over test-owned memory, with a raster attached to it.
struct Canvas {
    std::vector<uint8_t> mem;
    ZovSurface surf;
    ZovRaster r;
    ZovColorTable *table = nullptr;
    Canvas(int w, int h, int bits, int format = -1, int dither = 0, bool palette = false)
        : mem(size_t(w * h * 4), 0xA5)
    {
        ZovSurfaceInit(&surf);
        EXPECT_EQ(1, ZovSurfaceSetBuffer(&surf, w, h, mem.data(), bits, w * 4));
        if (format >= 0) surf.format = format;   // 5-5-5 and opaque ARGB are never chosen by depth
        if (palette) {
            // 27 colours: every mix of 0, 128 and 255.
            std::vector<uint32_t> list = {27};
            for (uint32_t r : {0u, 128u, 255u})
                for (uint32_t g : {0u, 128u, 255u})
                    for (uint32_t b : {0u, 128u, 255u}) list.push_back(r << 16 | g << 8 | b);
            table = ZovColorTableCreate(list.data());
            ZovSurfaceAttachColorTable(&surf, table);
            ZovColorTableRelease(table);   // the surface holds its own reference
        }
        ZovRasterInit(&r);
        r.dither = dither;
        ZovRasterAttach(&r, &surf, nullptr, 0);
        ZovRasterBeginFrame(&r);
        r.y = 0;
    }
    ~Canvas()
    {
        ZovRasterFree(&r);
        ZovSurfaceRelease(&surf);
    }
    uint32_t at(int x) const
    {
        uint32_t v = 0;
        std::memcpy(&v, mem.data() + size_t(x) * size_t(surf.bytesPerPixel), size_t(surf.bytesPerPixel));
        return surf.bytesPerPixel == 4 ? v : v & ((1u << (8 * surf.bytesPerPixel)) - 1);
    }
};

// A bitmap of one row of texels given as 0xAARRGGBB words (type 3: indices into those words,
// type 4: their 5-5-5 values, type 5: the words).
struct Texels {
    ZovBitmap bm;
    Texels(int type, const std::vector<uint32_t> &words)
    {
        const int w = int(words.size());
        std::vector<uint32_t> list = {uint32_t(w)};
        list.insert(list.end(), words.begin(), words.end());
        EXPECT_EQ(1, ZovBitmapCreate(&bm, type, w, 1, type == 3 ? list.data() : nullptr));
        auto *row = reinterpret_cast<uint8_t *>(bm.pixels);
        for (int i = 0; i < w; ++i) {
            const uint32_t c = words[size_t(i)];
            if (type == 3) row[i] = uint8_t(i);
            else if (type == 4) {
                uint16_t v = uint16_t((c >> 19 & 31) << 10 | (c >> 11 & 31) << 5 | (c >> 3 & 31));
                std::memcpy(row + 2 * i, &v, 2);
            } else std::memcpy(row + 4 * i, &c, 4);
        }
    }
    ~Texels() { ZovBitmapFree(&bm); }
};

ZovPaint bitmapPaint(ZovRaster *r, ZovBitmap *bm, int64_t step = 0x10000)
{
    ZovPaint p;
    ZovPaintInit(&p, r);
    p.kind = ZovPaintBitmap;
    p.fillType = 0x41;   // clipped, may be smoothed (a unit step is not)
    p.bitmap = bm;
    p.ia = step;
    return p;
}

}  // namespace

// Opaque bitmaps at one texel per pixel are written straight from their texels, one routine per
// surface format and pixel type, with the packing of each format (the 8-bit one through the
// palette's inverse map with the 8 x 8 ordered matrix).
TEST(Paint, DirectTexelWritersPackEachFormatFromEachPixelType)
{
    testport::reset();
    const std::vector<uint32_t> words = {0xFF000000u, 0xFFFFFFFFu, 0xFF123456u, 0xFF80FF08u,
                                         0xFF0000F8u, 0xFFF80000u, 0xFF777777u, 0xFF00F800u};
    auto five = [](uint32_t c, int shift) { return (c >> shift & 0xF8) >> 3; };
    struct Case { const char *what; int bits, format, dither; bool palette; } cases[] = {
        {"8-bit palette, nearest mode", 8, -1, 0, true},
        {"8-bit palette, ordered mode", 8, -1, 1, true},
        {"4-4-4", 12, -1, 1, false},
        {"5-5-5", 16, ZovFormat555, 1, false},
        {"5-6-5", 16, -1, 1, false},
        {"ARGB", 32, -1, 1, false},
    };
    for (const Case &c : cases)
        for (int type : {3, 4, 5}) {
            Canvas cv(8, 1, c.bits, c.format, c.dither, c.palette);
            Texels t(type, words);
            ZovPaint p = bitmapPaint(&cv.r, &t.bm);
            ZovPaintPrepare(&p);
            ASSERT_NE(nullptr, p.direct) << c.what << " type " << type;
            p.opaqueSpan(&p, 0, 8);
            for (int x = 0; x < 8; ++x) {
                uint32_t w = words[size_t(x)];
                // What a 5-5-5 texel holds of the colour.
                const uint32_t r5 = five(w, 16), g5 = five(w, 8), b5 = five(w, 0);
                const uint32_t v555 = r5 << 10 | g5 << 5 | b5;
                uint32_t want = 0;
                switch (cv.surf.format) {
                case ZovFormat8: {
                    int rr = int(type == 4 ? r5 * 8 : w >> 16 & 0xFF), gg = int(type == 4 ? g5 * 8 : w >> 8 & 0xFF),
                        bb = int(type == 4 ? b5 * 8 : w & 0xFF);
                    const int d = ZovDither8[0][x];
                    auto cell = [d](int v) { return std::min((v + d) >> 4, 15); };
                    want = static_cast<ZovColorTable *>(cv.surf.colorTable)->inverse[cell(rr) << 8 | cell(gg) << 4 | cell(bb)];
                    break;
                }
                case ZovFormat444:
                    want = type == 4 ? (v555 >> 11 & 15) << 8 | (v555 >> 6 & 15) << 4 | (v555 >> 1 & 15)
                                     : (w >> 20 & 15) << 8 | (w >> 12 & 15) << 4 | (w >> 4 & 15);
                    break;
                case ZovFormat555:
                    want = type == 4 ? v555 : (w >> 19 & 31) << 10 | (w >> 11 & 31) << 5 | (w >> 3 & 31);
                    break;
                case ZovFormat565:
                    want = type == 4 ? r5 << 11 | (g5 << 1 | g5 >> 4) << 5 | b5
                                     : (w >> 19 & 31) << 11 | (w >> 10 & 63) << 5 | (w >> 3 & 31);
                    break;
                default:
                    want = type == 4 ? ZovArgbFrom555(v555) : w;
                    break;
                }
                EXPECT_EQ(want, cv.at(x)) << c.what << " type " << type << " x " << x;
            }
            ZovPaintRelease(&p);
        }
}

// A 5-5-5 texel reaches a 5-6-5 screen with its own channels only: pure blue stays pure blue.
TEST(Paint, FiveBitGreenWidensWithoutTheBlueChannel)
{
    testport::reset();
    struct Case { uint16_t texel; uint16_t want; } cases[] = {
        {0x001F, 0x001F}, {0x7C00, 0xF800}, {0x03E0, 0x07E0}, {0x7FFF, 0xFFFF}, {0x0020, 0x0040}, {0x0000, 0x0000}};
    for (const Case &c : cases) {
        Canvas cv(1, 1, 16);
        ZovBitmap bm;
        ASSERT_EQ(1, ZovBitmapCreate(&bm, 4, 1, 1, nullptr));
        std::memcpy(bm.pixels, &c.texel, 2);
        ZovPaint p = bitmapPaint(&cv.r, &bm);
        ZovPaintPrepare(&p);
        ASSERT_NE(nullptr, p.direct);
        p.opaqueSpan(&p, 0, 1);
        EXPECT_EQ(c.want, cv.at(0)) << std::hex << c.texel;
        ZovBitmapFree(&bm);
    }
}

// Which paints write texels straight: only opaque, unsmoothed, untransformed ones, on formats
// that have a writer (an 8-bit surface only with a palette and without error diffusion).
TEST(Paint, TexelsGoStraightOnlyWhereNothingElseMustHappen)
{
    testport::reset();
    struct Case { const char *what; int bits, format, dither; bool palette, smoothed, transform, transparent, direct; } cases[] = {
        {"plain 5-6-5", 16, -1, 1, false, false, false, false, true},
        {"24-bit has none", 24, -1, 1, false, false, false, false, false},
        {"opaque ARGB has none", 32, ZovFormatArgbOpaque, 1, false, false, false, false, false},
        {"smoothed", 16, -1, 1, false, true, false, false, false},
        {"colour transform", 16, -1, 1, false, false, true, false, false},
        {"translucent", 16, -1, 1, false, false, false, true, false},
        {"8-bit without palette", 8, -1, 1, false, false, false, false, false},
        {"8-bit with diffusion", 8, -1, 2, true, false, false, false, false},
        {"8-bit ordered", 8, -1, 1, true, false, false, false, true},
    };
    for (const Case &c : cases) {
        Canvas cv(4, 1, c.bits, c.format, c.dither, c.palette);
        Texels t(5, {0xFF102030u, 0xFF405060u});
        ZovPaint p = bitmapPaint(&cv.r, &t.bm);
        p.smoothed = c.smoothed;
        p.transparent = c.transparent;
        if (c.transform) {
            p.cxform.add[1] = 10;
            ZovColorTransformUpdateFlags(&p.cxform);
        }
        ZovPaintPrepare(&p);
        EXPECT_EQ(c.direct, p.direct != nullptr) << c.what;
        EXPECT_EQ(c.transform, p.cxTable != nullptr) << c.what;
        EXPECT_EQ(ZovBitmapRun, p.colourRun) << c.what;
        ZovPaintRelease(&p);
        EXPECT_EQ(nullptr, p.cxTable);
    }
}

// Near one texel per pixel, 16-to-16 and 32-to-32 copies take the texels as they lie; other
// pairs pick the nearest texel of each pixel's centre (which runs one ahead after 200 pixels at
// this step).
TEST(Paint, NearUnitStepsCopyTexelRunsWhereThePixelSizesMatch)
{
    testport::reset();
    const int W = 260;
    std::vector<uint32_t> words(W);
    for (int i = 0; i < W; ++i) words[size_t(i)] = 0xFF000000u | uint32_t(i * 8 % 256) << 16 | uint32_t(i / 32 * 8) << 8;
    struct Case { int bits, format, type; bool copies; } cases[] = {
        {16, ZovFormat555, 4, true}, {32, -1, 5, true}, {16, -1, 4, false}, {32, -1, 3, false}};
    for (const Case &c : cases) {
        Canvas cv(W, 1, c.bits, c.format, 1);
        Texels t(c.type, words);
        ZovPaint p = bitmapPaint(&cv.r, &t.bm, 0x100FF);
        ZovPaintPrepare(&p);
        ASSERT_NE(nullptr, p.direct);
        p.opaqueSpan(&p, 0, 220);
        Canvas ref(W, 1, c.bits, c.format, 1);
        ZovPaint q = bitmapPaint(&ref.r, &t.bm);
        ZovPaintPrepare(&q);
        q.opaqueSpan(&q, 0, W);   // texel i at pixel i
        EXPECT_EQ(ref.at(c.copies ? 200 : 201), cv.at(200)) << "format " << cv.surf.format;
        EXPECT_NE(ref.at(200), ref.at(201));
    }
}

// Solid paints pack their colour once: an opaque fill writes it as it is, with no dither, and a
// paint drawn on a surface of another format is prepared again for it.
TEST(Paint, SolidFillsWriteThePackedColourAndFollowTheSurface)
{
    testport::reset();
    ZovPaint p;
    ZovPaintInit(&p);
    p.colour = ZovRgbaFromWord(0xFFC89664u);   // R 100, G 150, B 200
    ZovEdge e[2] = {};
    e[0].x0 = 0; e[0].y0 = 0; e[0].x1 = 0; e[0].y1 = 4;
    e[1] = e[0];
    e[1].x0 = e[1].x1 = 8;
    for (ZovEdge &edge : e) { edge.line = 1; edge.rule = ZovRuleOne; edge.dir = 1; edge.paint0 = &p; }
    e[0].next = &e[1];
    {
        Canvas cv(8, 4, 32);
        ZovRasterAddShape(&cv.r, e, &p, nullptr);
        ZovRasterRender(&cv.r);
        EXPECT_EQ(0xFF6496C8u, cv.at(0));
        ZovPaintRelease(&p);
    }
    Canvas cv(8, 4, 16, -1, 1);
    ZovRasterAddShape(&cv.r, e, &p, nullptr);
    ZovRasterRender(&cv.r);
    const uint16_t want = ZovPack565(&p.colour);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            uint16_t v;
            std::memcpy(&v, cv.mem.data() + size_t(y) * 32 + size_t(x) * 2, 2);
            EXPECT_EQ(want, v) << x << "," << y;
        }
    ZovPaintRelease(&p);
}

// A solid paint on an 8-bit surface holds a palette index: a new palette made at the address a
// released one had is still a new palette, and the paint packs its colour again for it.
TEST(Paint, SolidFillsFollowANewPaletteAtTheOldOnesAddress)
{
    testport::reset();
    Canvas cv(8, 1, 8, -1, 1, true);
    ZovPaint p;
    ZovPaintInit(&p, &cv.r);
    p.colour = ZovRgbaFromWord(0xFF0000FFu);   // red (bytes R, G, B, A)
    ZovPaintPrepare(&p);
    p.opaqueSpan(&p, 0, 8);
    ASSERT_EQ(18u, cv.at(3)) << "red in the 27-colour palette";
    // Red is entry 0 of the next palette, which the allocator hands out where the first lived.
    const uint32_t list[] = {2, 0xFF0000u, 0xFFFFFFu};
    ZovColorTable *next = ZovColorTableCreate(list);
    ASSERT_NE(nullptr, next);
    auto *here = static_cast<ZovColorTable *>(cv.surf.colorTable);
    const int32_t refs = here->refCount;
    std::memcpy(here, next, sizeof *here);
    here->refCount = refs;
    ZovColorTableRelease(next);
    ZovPaintPrepare(&p);
    p.opaqueSpan(&p, 0, 8);
    EXPECT_EQ(0u, cv.at(3));
    ZovPaintRelease(&p);
}

// Gradient ramps come from the raster's pool: when none can be had the paint draws its colour,
// reports the shortage and tries again at its next preparation.
TEST(Paint, GradientRampsComeFromThePoolAndDegradeWhenItIsEmpty)
{
    testport::reset();
    Canvas cv(4, 1, 32);
    const uint8_t ratios[2] = {0, 255};
    const uint32_t colours[2] = {0xFF0000FFu, 0xFFFF0000u};   // red to blue
    std::vector<ZovPaint> paints(17);
    for (int i = 0; i < 16; ++i) {
        ZovPaintInit(&paints[size_t(i)], &cv.r);
        paints[size_t(i)].kind = ZovPaintGradient;
        paints[size_t(i)].fillType = 0x10;
        ZovPaintSetStops(&paints[size_t(i)], 2, ratios, colours);
        ZovPaintPrepare(&paints[size_t(i)]);
        ASSERT_NE(nullptr, paints[size_t(i)].ramp);
    }
    EXPECT_EQ(0xFFFF0000u, paints[0].ramp[0]);
    EXPECT_EQ(0xFF0000FFu, paints[0].ramp[256]);
    // The first chunk is used up; the next chunk cannot be allocated.
    ZovPaint &last = paints[16];
    ZovPaintInit(&last, &cv.r);
    last.kind = ZovPaintGradient;
    last.fillType = 0x10;
    last.colour = ZovRgbaFromWord(0xFF00FF00u);
    ZovPaintSetStops(&last, 2, ratios, colours);
    testport::state().mallocFailAfter = 0;
    ZovPaintPrepare(&last);
    testport::state().mallocFailAfter = -1;
    EXPECT_EQ(nullptr, last.ramp);
    EXPECT_EQ(0, last.prepared);
    ASSERT_EQ(1u, testport::state().errors.size());
    EXPECT_EQ(ZovErrorDecoder, testport::state().errors[0]);
    EXPECT_EQ(ZovSolidSpanByRun, last.opaqueSpan);
    last.opaqueSpan(&last, 0, 4);
    EXPECT_EQ(0xFF00FF00u, cv.at(3));
    // A ramp given back is taken by the next preparation.
    ZovPaintRelease(&paints[3]);
    ZovPaintPrepare(&last);
    EXPECT_EQ(1, last.prepared);
    ASSERT_NE(nullptr, last.ramp);
    EXPECT_EQ(ZovGradientSpan, last.opaqueSpan);
    last.opaqueSpan(&last, 0, 4);
    EXPECT_NE(0xFF00FF00u, cv.at(3));
    for (ZovPaint &p : paints) ZovPaintRelease(&p);
}

// Colour-transform tables: straight lookups while alpha cannot change, unpremultiplied lookups
// otherwise; fully transparent texels stay transparent whatever the adds.
TEST(Paint, ColourTransformTablesAndRuns)
{
    testport::reset();
    struct Case { const char *what; int16_t mul[4], add[4]; int transparent; ZovRgba in, want; int flag; } cases[] = {
        {"alpha halved", {128, 256, 256, 256}, {0, 0, 0, 0}, 0, {0, 0, 255, 255}, {0, 0, 127, 127}, 1},
        {"red added", {256, 256, 256, 256}, {0, 40, 0, 0}, 0, {10, 20, 230, 255}, {10, 20, 255, 255}, 0},
        {"green doubled", {256, 256, 512, 256}, {0, 0, 0, 0}, 0, {10, 100, 30, 255}, {10, 200, 30, 255}, 0},
        {"translucent texel", {256, 256, 256, 257}, {0, 0, 0, 0}, 1, {0, 0, 64, 128}, {0, 0, 63, 128}, 1},
        {"nothing made visible", {256, 256, 256, 256}, {80, 80, 80, 80}, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, 1},
        {"alpha lowered by its add", {256, 256, 256, 256}, {-51, 0, 0, 0}, 0, {0, 0, 255, 255}, {0, 0, 204, 204}, 1},
    };
    for (const Case &c : cases) {
        ZovColorTransform t;
        ZovColorTransformInit(&t);
        for (int k = 0; k < 4; ++k) { t.mul[k] = c.mul[k]; t.add[k] = c.add[k]; }
        ZovColorTransformUpdateFlags(&t);
        EXPECT_EQ(1, ZovColorTransformIsSet(&t)) << c.what;
        uint8_t table[1028];
        ZovColorTableForTransform(&t, c.transparent, table);
        EXPECT_EQ(c.flag, table[1024]) << c.what;
        EXPECT_EQ(0, table[768]) << c.what;
        ZovRgba got = c.in;
        ZovColorTableApply(table, &got, 1);
        EXPECT_EQ(c.want.r, got.r) << c.what;
        EXPECT_EQ(c.want.g, got.g) << c.what;
        EXPECT_EQ(c.want.b, got.b) << c.what;
        EXPECT_EQ(c.want.a, got.a) << c.what;
    }
    // Runs: adds alone are added, a multiplier takes the multiplied form; no flags, no change.
    ZovColorTransform adds, muls, none;
    ZovColorTransformInit(&adds);
    ZovColorTransformInit(&muls);
    ZovColorTransformInit(&none);
    adds.add[1] = -20;
    ZovColorTransformUpdateFlags(&adds);
    muls.mul[2] = 128;
    muls.add[2] = 5;
    ZovColorTransformUpdateFlags(&muls);
    ZovRgba run[2] = {{10, 100, 15, 255}, {200, 201, 202, 255}};
    ZovColorTransformApplyRun(&none, run, 2);
    EXPECT_EQ(15, run[0].r);
    ZovColorTransformApplyRun(&adds, run, 2);
    EXPECT_EQ(0, run[0].r);
    EXPECT_EQ(182, run[1].r);
    ZovColorTransformApplyRun(&muls, run, 2);
    EXPECT_EQ(55, run[0].g);
    EXPECT_EQ(105, run[1].g);
    // Gradient stops go through the multiplier form, each of them.
    ZovGradient g = {2, {0, 255}, {0xFF0000FFu, 0x80FF0000u}};
    ZovColorTransformApplyGradient(&muls, &g);
    EXPECT_EQ(0xFF0005FFu, g.colours[0]);
    EXPECT_EQ(0x80FF0500u, g.colours[1]);
}

// A bitmap paint whose table cannot be had draws untransformed and says so.
TEST(Paint, AMissingTransformTableLeavesTheBitmapUntransformed)
{
    testport::reset();
    Canvas cv(2, 1, 32);
    Texels t(5, {0xFF102030u, 0xFF405060u});
    std::vector<ZovPaint> paints(9);
    for (ZovPaint &p : paints) {
        p = bitmapPaint(&cv.r, &t.bm);
        p.cxform.add[1] = 100;
        ZovColorTransformUpdateFlags(&p.cxform);
    }
    for (int i = 0; i < 8; ++i) ZovPaintPrepare(&paints[size_t(i)]);
    testport::state().mallocFailAfter = 0;
    ZovPaintPrepare(&paints[8]);
    testport::state().mallocFailAfter = -1;
    EXPECT_EQ(nullptr, paints[8].cxTable);
    EXPECT_EQ(1u, testport::state().errors.size());
    paints[8].opaqueSpan(&paints[8], 0, 2);
    EXPECT_EQ(0xFF102030u, cv.at(0));
    paints[0].opaqueSpan(&paints[0], 0, 2);
    EXPECT_EQ(0xFF742030u, cv.at(0));
    for (ZovPaint &p : paints) ZovPaintRelease(&p);
}

// Along a run, a radial gradient's ramp index follows the distance from its centre without a
// root per pixel: within one step of the rounded-down distance, across scales, turns and runs
// that start far outside the gradient.
TEST(Paint, RadialRunsTrackTheDistanceWithoutRoots)
{
    testport::reset();
    Canvas cv(400, 1, 32);
    const uint8_t ratios[2] = {0, 255};
    const uint32_t colours[2] = {0xFF000000u, 0xFF0000FFu};   // red channel = ramp index (256 repeats 255)
    struct Case { ZovMatrix m; int32_t x0, x1, y; } cases[] = {
        {{100 << 16, 0, 0, 100 << 16, 200, 0}, 0, 400, 0},          // centre on the row, radius 100 px
        {{25 << 16, 0, 0, 25 << 16, 200, 10}, 0, 400, 0},           // small: most of the row beyond the edge
        {{70 << 16, 40 << 16, -(40 << 16), 70 << 16, 150, -30}, 0, 400, 0},   // turned
        {{400 << 16, 0, 0, 3 << 16, 0, 0}, 0, 400, 0},              // squeezed flat
        {{10 << 16, 0, 0, 10 << 16, 5000, 0}, 0, 400, 0},           // centre far to the right
        {{32769, 32768, 32768, 32767, 0, 0}, 0, 400, 0},            // all but flat, turned edge-on
    };
    for (const Case &c : cases) {
        ZovPaint p;
        ZovPaintInit(&p, &cv.r);
        p.kind = ZovPaintGradient;
        p.fillType = 0x12;
        ZovPaintSetStops(&p, 2, ratios, colours);
        ZovPaintSetMatrix(&p, &c.m);
        ZovPaintPrepare(&p);
        ASSERT_NE(nullptr, p.ramp);
        cv.r.y = c.y;
        std::vector<ZovRgba> run(size_t(c.x1 - c.x0));
        ZovGradientRun(&p, c.x0, c.x1, run.data());
        for (int32_t x = c.x0; x < c.x1; ++x) {
            // The exact index at the pixel's centre, from the paint's own inverse.
            double u = (double(p.ia) * (x + 0.5) + double(p.ic) * (c.y + 0.5) + double(p.itx)) / 65536.0;
            double v = (double(p.ib) * (x + 0.5) + double(p.id) * (c.y + 0.5) + double(p.ity)) / 65536.0;
            double want = std::min(255.0, std::sqrt(u * u + v * v) / 64.0);
            int got = run[size_t(x - c.x0)].r;
            ASSERT_NEAR(want, got, 1.5) << "x " << x << " matrix a " << c.m.a;
        }
        ZovPaintRelease(&p);
    }
}

// Smoothed opaque bitmaps weigh the three channels packed in one word: red and green come out as
// the four-channel form gives them, blue within one step (it keeps seven bits), alpha opaque.
TEST(Paint, PackedBilinearMatchesTheFourChannelForm)
{
    testport::reset();
    Canvas cv(64, 1, 32);
    Texels t(5, {0xFF10E0F1u, 0xFFFF0033u, 0xFF7F80FFu, 0xFF010203u});
    ZovPaint opaque = bitmapPaint(&cv.r, &t.bm, 0x1234);
    opaque.smoothed = 1;
    ZovPaint wide = opaque;
    wide.transparent = 1;   // takes the four-channel form
    opaque.fillType = wide.fillType = 0x40;   // repeated: the weights wrap round the row
    ZovPaintPrepare(&opaque);
    ZovPaintPrepare(&wide);
    ASSERT_NE(opaque.sampler, wide.sampler);
    ZovRgba a[64], b[64];
    ZovTexelWalk w1 = {0x9000, 0x3000, 2 * 0x1234, 0}, w2 = w1;
    opaque.sampler(&opaque, &w1, 64, a);
    wide.sampler(&wide, &w2, 64, b);
    int blended = 0;
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(b[i].r, a[i].r) << i;
        EXPECT_EQ(b[i].g, a[i].g) << i;
        EXPECT_NEAR(b[i].b, a[i].b, 1) << i;
        EXPECT_EQ(255, a[i].a) << i;
        blended += a[i].r != 0x10 && a[i].r != 0xFF && a[i].r != 0x7F && a[i].r != 0x01;
    }
    EXPECT_GT(blended, 20) << "most pixels lie between texels";
}
