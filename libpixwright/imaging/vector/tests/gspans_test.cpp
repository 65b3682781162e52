// The fill span renderers: hand-made cell rows painted by each renderer with exact results, and
// shapes in translucent, gradient and fill-index colours through the canvas against cairo.
#include <gtest/gtest.h>

#include <cairo.h>
#include <math.h>

#include <functional>
#include <vector>

#include "gcanvas.h"

namespace {

const double Q = 32768.0;
int32_t q(double v) { return (int32_t)lround(v * Q); }

// A mesh four block columns wide over a BGR24 bitmap, with fills made from colours (fill 0 none).
struct RowFixture : ::testing::Test {
    GClipRecord clip{};
    GMeshAa *mesh = nullptr;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> layerBytes;
    GBitmap bm{};
    GLayerMask layer{};
    std::vector<GFillRecord *> records;
    uint16_t counts[8][2] = {};

    void SetUp() override
    {
        clip.clipX1 = clip.outX1 = clip.inX1 = 4 << 15;
        clip.clipY1 = clip.outY1 = clip.inY1 = 3 << 15;
        mesh = GMesh_Create(0, 0, 4, 4, &clip);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(GMesh_ResetCells(mesh), 1);
        pixels.assign(16 * 3 * 16, 255);
        GBitmapInfo info{0, 0, 16, 16, GFORMAT_BGR24, 16 * 3, pixels.data()};
        ASSERT_EQ(GBitmap_Init(&bm, &info), 1);
    }
    void TearDown() override
    {
        GMesh_Destroy(mesh);
        for (GFillRecord *r : records)
            GCanvas_FreeStyle(r);
    }
    void fills(std::initializer_list<uint32_t> colours)
    {
        std::vector<GFillRecord *> table{nullptr};
        for (uint32_t c : colours) {
            records.push_back(GCanvas_NewSolidFill(c));
            table.push_back(records.back());
        }
        GMesh_SetFillStyles(mesh, table.data(), (int)table.size());
    }
    // A coverage layer over the bitmap, every byte at value.
    void openLayer(uint8_t value)
    {
        layerBytes.assign(16 * 16, value);
        layer.stride = 16;
        layer.bytesPerPixel = 3;
        layer.size = 256;
        layer.left = layer.top = 0;
        layer.right = layer.bottom = 16;
        layer.base = 0;
        layer.bytes = layerBytes.data();
        bm.layer = &layer;
    }
    void cell(int column, int sub, int quarter, int delta)
    {
        mesh->cells[column * 16 + sub * 4 + quarter] += (int16_t)delta;
        mesh->columnFlags[column] = 1;
    }
    // The same delta in every sub-row at one quarter column.
    void edge(int column, int quarter, int delta)
    {
        for (int s = 0; s < 4; ++s)
            cell(column, s, quarter, delta);
    }
    const uint8_t *px(int x, int y) const { return &pixels[(y * 16 + x) * 3]; } // B, G, R
};

// White under black at an alpha, as the pixel blend forms it.
int mixed(int alpha) { return 255 + ((-255 * (alpha + 1)) >> 8); }

TEST_F(RowFixture, CoverageOfOneFillAtLevelOne)
{
    struct Case {
        const char *what;
        uint32_t colour;
        int b, g, r; // of pixel 1 (half covered) and 2 (whole)
        int wholeB, wholeG, wholeR;
    } const cases[] = {
        {"opaque red: 8 of 16 samples give (8 alpha) >> 4", 0xFF0000FFu, mixed(127), mixed(127), 255, 0, 0, 255},
        {"translucent red: the fill's own alpha scaled", 0x800000FFu, mixed(64), mixed(64), 255, mixed(128),
         mixed(128), 255},
    };
    for (const Case &k : cases) {
        std::fill(pixels.begin(), pixels.end(), 255);
        fills({k.colour});
        edge(1, 2, -1); // half of column 1 and the whole of column 2 lie inside
        edge(3, 0, 1);
        const int32_t sums[4] = {0, 0, 0, 0};
        GFillSpans1NonZero(mesh, 0, 1, sums, &bm, counts);
        EXPECT_EQ(px(0, 0)[1], 255) << k.what;
        EXPECT_EQ(px(1, 0)[0], k.b) << k.what;
        EXPECT_EQ(px(1, 0)[1], k.g) << k.what;
        EXPECT_EQ(px(1, 0)[2], k.r) << k.what;
        EXPECT_EQ(px(2, 0)[0], k.wholeB) << k.what;
        EXPECT_EQ(px(2, 0)[1], k.wholeG) << k.what;
        EXPECT_EQ(px(3, 0)[1], 255) << k.what;
        for (int c = -1; c <= 4; ++c)
            EXPECT_EQ(mesh->columnFlags[c], 0) << "level 1 clears the flags it reads";
        for (int i = -16; i < 5 * 16; ++i)
            ASSERT_EQ(mesh->cells[i], 0) << "every cell read is cleared";
    }
}

TEST_F(RowFixture, EvenOddSumsWithNoInsideSamplePaintNothing)
{
    fills({0xFF000000u});
    // left-edge windings 0, 2, 2, 2: a boundary passes, but no sub-row is inside by even-odd
    const int32_t sums[4] = {0, 2, 2, 2};
    for (int mode : {GLAYER_PAINT, GLAYER_GREY}) {
        mesh->layerMode = mode;
        openLayer(77);
        GFillSpans1Odd(mesh, 0, 1, sums, &bm, counts);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(px(x, 0)[1], 255);
        for (uint8_t v : layerBytes)
            ASSERT_EQ(v, 77);
    }
    // under non-zero the same sums cover three sub-rows of every pixel: (12 alpha) >> 4
    mesh->layerMode = GLAYER_PAINT;
    bm.layer = nullptr;
    GFillSpans1NonZero(mesh, 0, 1, sums, &bm, counts);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(px(x, 0)[1], mixed((12 * 255) >> 4)) << x;
}

TEST_F(RowFixture, CoverageLayerBytes)
{
    mesh->layerMode = GLAYER_COVERAGE;
    GMesh_SetFillStyles(mesh, nullptr, 0);
    GFillRecord *table[2] = {nullptr, nullptr};
    GMesh_SetFillStyles(mesh, table, 2); // a clip fill at index 1
    openLayer(0);
    cell(0, 0, 3, -1); // one sample of pixel 0, out again at pixel 1
    cell(1, 0, 0, 1);
    edge(2, 0, -1); // pixel 2 whole, and pixel 3 as a run
    const int32_t sums[4] = {0, 0, 0, 0};
    GFillSpans1NonZero(mesh, 0, 1, sums, &bm, counts);
    EXPECT_EQ(layerBytes[0], 15) << "one sample of 16 gives 15";
    EXPECT_EQ(layerBytes[1], 0);
    EXPECT_EQ(layerBytes[2], 255);
    EXPECT_EQ(layerBytes[3], 255);
}

TEST_F(RowFixture, FillIndexMixing)
{
    fills({0xFF00FF00u, 0xFF0000FFu, 0xFFFF0000u, 0x0F000000u}); // green, red, blue, faint black
    struct Case {
        const char *what;
        int32_t leftHalf, rightHalf; // accumulated values over the two halves of pixel 1
        int b, g, r;
    } const cases[] = {
        {"half red, half blue: opaque, the average", 2, 3, 127, 0, 127},
        {"-3 selects fill 3 by its magnitude", -3, -3, 255, 0, 0},
        {"an index past the table selects the last fill", 9, 9, mixed(15), mixed(15), mixed(15)},
        {"half green, half nothing: half alpha", 1, 0, mixed(127), 255, mixed(127)},
    };
    for (const Case &k : cases) {
        std::fill(pixels.begin(), pixels.end(), 255);
        // pixel 1: the left two quarter columns reach leftHalf, the right two rightHalf, and
        // the row returns to 0 in pixel 2
        edge(1, 0, k.leftHalf);
        edge(1, 2, k.rightHalf - k.leftHalf);
        edge(2, 0, -k.rightHalf);
        const int32_t sums[4] = {0, 0, 0, 0};
        GFillSpans1Index(mesh, 0, 1, sums, &bm, counts);
        EXPECT_EQ(px(1, 0)[0], k.b) << k.what;
        EXPECT_EQ(px(1, 0)[1], k.g) << k.what;
        EXPECT_EQ(px(1, 0)[2], k.r) << k.what;
        EXPECT_EQ(px(0, 0)[1], 255) << k.what;
        EXPECT_EQ(px(2, 0)[1], 255) << k.what;
        for (auto &c : counts)
            ASSERT_EQ(c[0], 0) << "the counts are cleared as they are read";
    }
    // a weight below 16 (one sample of the faint fill) shows nothing
    std::fill(pixels.begin(), pixels.end(), 255);
    cell(1, 0, 0, 4);
    cell(1, 0, 1, -4);
    const int32_t sums[4] = {0, 0, 0, 0};
    GFillSpans1Index(mesh, 0, 1, sums, &bm, counts);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(px(x, 0)[1], 255) << x;
}

TEST_F(RowFixture, LevelTwoReadsAFlaggedBlockOnBothPixelRows)
{
    fills({0xFF000000u});
    mesh->aaLevel = 2;
    clip.clipX1 = 4 << 15; // eight pixel columns
    // block 1: its left pixel inside on both pixel rows from quarter 0, back out at block 3
    edge(1, 0, -1);
    edge(3, 0, 1);
    // in block 0 only the top pixel row's right pixel is half covered: its last quarter column
    // (one of its two) on both of its sub-rows, out again at the start of block 1
    cell(0, 0, 3, -1);
    cell(0, 1, 3, -1);
    cell(1, 0, 0, 1);
    cell(1, 1, 0, 1);
    const int32_t sums[4] = {0, 0, 0, 0};
    GFillSpans2NonZero(mesh, 0, 2, sums, &bm, counts);
    for (int y = 0; y < 2; ++y)
        for (int x = 2; x < 6; ++x)
            EXPECT_EQ(px(x, y)[1], 0) << x << "," << y;
    EXPECT_EQ(px(1, 0)[1], mixed((2 * 4 * 255) >> 4)) << "two of four samples";
    EXPECT_EQ(px(1, 1)[1], 255);
    EXPECT_EQ(px(6, 0)[1], 255);
    for (int c = -1; c <= 4; ++c)
        EXPECT_EQ(mesh->columnFlags[c], 0) << "the flag counts down to 0 after the last pixel row";
    for (int i = -16; i < 5 * 16; ++i)
        ASSERT_EQ(mesh->cells[i], 0);
}

// ---- the stroke span list and the stroke span renderers ----

std::vector<std::pair<int, int>> spans(const GMeshAa *m)
{
    std::vector<std::pair<int, int>> out;
    for (const GStrokeSpan *n = m->spanHead; n; n = n->next)
        out.push_back({n->lo, n->hi});
    // the tail walks the same list backwards
    std::vector<std::pair<int, int>> back;
    for (const GStrokeSpan *n = m->spanTail; n; n = n->prev)
        back.insert(back.begin(), {n->lo, n->hi});
    EXPECT_EQ(out, back) << "the links agree both ways";
    return out;
}

TEST_F(RowFixture, StrokeSpansMergeAsTheyArrive)
{
    using Runs = std::vector<std::pair<int, int>>;
    struct Case {
        const char *what;
        Runs added;
        Runs want; // by decreasing x from the head
    } const cases[] = {
        {"touching runs merge", {{3, 5}, {5, 8}}, {{3, 8}}},
        {"one inside another changes nothing", {{3, 8}, {4, 6}}, {{3, 8}}},
        {"apart, kept apart in order", {{1, 2}, {6, 7}, {3, 4}}, {{6, 7}, {3, 4}, {1, 2}}},
        {"a wide run swallows those it reaches", {{1, 2}, {4, 5}, {7, 8}, {2, 7}}, {{1, 8}}},
        {"a run reaching left joins its neighbour", {{6, 9}, {1, 2}, {3, 6}}, {{3, 9}, {1, 2}}},
    };
    for (const Case &k : cases) {
        for (const auto &r : k.added)
            GMesh_AddStrokeSpan(mesh, r.first, r.second);
        EXPECT_EQ(spans(mesh), k.want) << k.what;
        GMesh_DropShape(mesh);
        EXPECT_EQ(mesh->spanHead, nullptr);
    }
}

// A stroke's run painted from its cells, the pixels between runs by the style's left-edge
// windings (a stroke reaching past the clip's left edge), each sample inside when its winding
// is not zero, whatever its sign or size: one style's strokes paint as one union.
TEST_F(RowFixture, StrokeRunsAndTheColumnsBetweenThem)
{
    const uint32_t black = 0xFF000000u;
    const uint32_t translucent = 0x80000000u;
    struct Case {
        const char *what;
        uint32_t colour;
        int32_t sums[4];
        int want[4]; // green byte of pixels 0 to 3
    } const cases[] = {
        {"no winding on the left: only the run", black, {0, 0, 0, 0}, {255, 0, mixed((8 * 255) >> 4), 255}},
        // the outline takes the two upper sub-rows out of the stroke and the two lower ones in
        {"two of four sub-rows inside from the left", black, {1, 1, 0, 0},
         {mixed((2 * 255) >> 2), mixed((8 * 255) >> 4), mixed((8 * 255) >> 4), mixed((2 * 255) >> 2)}},
        // over a winding of 2 the outline takes it to 1 and back: inside all along

        {"a winding of 2 (two outlines over each other) paints once", translucent, {2, 2, 2, 2},
         {mixed(128), mixed(128), mixed(128), mixed(128)}},
    };
    for (const Case &k : cases) {
        std::fill(pixels.begin(), pixels.end(), 255);
        // a stroke outline over column 1 and the left half of column 2, in every sub-row
        edge(1, 0, -1);
        edge(2, 2, 1);
        GMesh_AddStrokeSpan(mesh, 1, 3);
        int32_t sums[4] = {k.sums[0], k.sums[1], k.sums[2], k.sums[3]};
        GStrokeSpans1(mesh, sums, k.colour, &bm, 0, 0, 4, 1);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(px(x, 0)[1], k.want[x]) << k.what << " " << x;
        EXPECT_EQ(mesh->spanHead, nullptr) << "the list is used up";
        for (int i = -16; i < 5 * 16; ++i)
            ASSERT_EQ(mesh->cells[i], 0) << k.what;
        for (int c = -1; c <= 4; ++c)
            EXPECT_EQ(mesh->columnFlags[c], 0) << k.what;
    }
}

TEST_F(RowFixture, StrokeAtLevelTwoHalfCoversAnUntouchedPixelOfOneSubRow)
{
    mesh->aaLevel = 2;
    int32_t sums[4] = {1, 0, 0, 0}; // only the first sub-row of the first pixel row inside
    GStrokeSpans2(mesh, sums, 0xFF000000u, &bm, 0, 0, 8, 2);
    EXPECT_EQ(px(0, 0)[1], mixed(255 >> 1)) << "one of its two sub-rows";
    EXPECT_EQ(px(7, 0)[1], mixed(255 >> 1));
    EXPECT_EQ(px(0, 1)[1], 255) << "the second pixel row's sub-rows are outside";
}

// ---- through the canvas, against cairo ----

struct Scene {
    const char *name;
    int rule, mode, level;
    std::function<void(GCanvas *)> fill; // installs the fills and draws
    std::function<void(cairo_t *)> ref;  // paints the same in cairo
};

void star(GCanvas *c)
{
    const double p[5][2] = {{30.3, 3.1}, {47.2, 55.6}, {4.4, 22.7}, {58.1, 21.9}, {12.6, 56.3}};
    GCanvas_MoveTo(c, q(p[0][0]), q(p[0][1]));
    for (int i = 1; i <= 5; ++i)
        GCanvas_LineTo(c, q(p[i % 5][0]), q(p[i % 5][1]));
}

void star(cairo_t *cr)
{
    const double p[5][2] = {{30.3, 3.1}, {47.2, 55.6}, {4.4, 22.7}, {58.1, 21.9}, {12.6, 56.3}};
    cairo_move_to(cr, p[0][0], p[0][1]);
    for (int i = 1; i < 5; ++i)
        cairo_line_to(cr, p[i][0], p[i][1]);
    cairo_close_path(cr);
}

void squares(GCanvas *c)
{
    for (double o : {0.0, 17.3}) {
        GCanvas_MoveTo(c, q(6.6 + o), q(5.2 + o));
        GCanvas_LineTo(c, q(38.1 + o), q(5.2 + o));
        GCanvas_LineTo(c, q(38.1 + o), q(36.7 + o));
        GCanvas_LineTo(c, q(6.6 + o), q(36.7 + o));
        GCanvas_LineTo(c, q(6.6 + o), q(5.2 + o));
    }
}

void square(cairo_t *cr, double o)
{
    cairo_rectangle(cr, 6.6 + o, 5.2 + o, 38.1 - 6.6, 36.7 - 5.2);
}

const int W = 64, H = 60;

struct Rgb {
    std::vector<double> v; // r, g, b in 0..1
};

Rgb ours(const Scene &s, uint8_t background)
{
    std::vector<uint8_t> pixels(W * H * 3, background);
    GBitmapInfo info{0, 0, W, H, GFORMAT_BGR24, W * 3, pixels.data()};
    GCanvas *c = GCanvas_Create(&info);
    GCanvas_SetAaLevel(c, s.level);
    GCanvas_BeginShape(c, s.rule, s.mode, nullptr);
    s.fill(c);
    EXPECT_EQ(GCanvas_EndShape(c), 1);
    GCanvas_Destroy(c);
    Rgb out;
    for (int i = 0; i < W * H; ++i)
        for (int ch : {2, 1, 0})
            out.v.push_back(pixels[i * 3 + ch] / 255.0);
    return out;
}

Rgb theirs(const Scene &s, uint8_t background)
{
    cairo_surface_t *ref = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t *cr = cairo_create(ref);
    cairo_set_source_rgb(cr, background / 255.0, background / 255.0, background / 255.0);
    cairo_paint(cr);
    cairo_set_fill_rule(cr, s.rule == 1 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    if (s.level == 3)
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    s.ref(cr);
    cairo_destroy(cr);
    cairo_surface_flush(ref);
    const uint8_t *d = cairo_image_surface_get_data(ref);
    const int stride = cairo_image_surface_get_stride(ref);
    Rgb out;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t p = *(const uint32_t *)(d + y * stride + x * 4);
            for (int shift : {16, 8, 0})
                out.v.push_back(((p >> shift) & 255) / 255.0);
        }
    cairo_surface_destroy(ref);
    return out;
}

TEST(GSpansAgainstCairo, FillKindsAtEachLevel)
{
    const GGradientStop stops[] = {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 255}}};
    // the gradient's ramp spans +-819.2 units before its matrix: 0.03 of that about x = 32
    const GMatrix g = {q(0.03), 0, q(32), 0, q(0.03), q(30)};
    auto gradient = [&](cairo_t *cr) {
        cairo_pattern_t *p = cairo_pattern_create_linear(32 - 819.2 * 0.03, 0, 32 + 819.2 * 0.03, 0);
        cairo_pattern_add_color_stop_rgb(p, 0, 1, 0, 0);
        cairo_pattern_add_color_stop_rgb(p, 1, 0, 0, 1);
        cairo_set_source(cr, p);
        cairo_pattern_destroy(p);
    };
    std::vector<Scene> scenes;
    for (int level : {1, 2, 3})
        for (int rule : {0, 1}) {
            scenes.push_back({"translucent green star", rule, 1, level,
                              [](GCanvas *c) {
                                  GFillRecord *f = GCanvas_NewSolidFill(0x9900C000u);
                                  GCanvas_SetFillStyle(c, f);
                                  star(c);
                                  GCanvas_FreeStyle(f);
                              },
                              [](cairo_t *cr) {
                                  cairo_set_source_rgba(cr, 0, 0xC0 / 255.0, 0, 0x99 / 255.0);
                                  star(cr);
                                  cairo_fill(cr);
                              }});
            scenes.push_back({"gradient star", rule, 1, level,
                              [&](GCanvas *c) {
                                  GFillRecord *f = GCanvas_NewGradientFill(GFILL_LINEAR, 2, stops, GSPREAD_PAD, 0, 0,
                                                                           &g, nullptr);
                                  GCanvas_SetFillStyle(c, f);
                                  star(c);
                                  GCanvas_FreeStyle(f);
                              },
                              [&](cairo_t *cr) {
                                  gradient(cr);
                                  star(cr);
                                  cairo_fill(cr);
                              }});
        }
    // fill indices: winding 1 takes fill 1 (red), winding 2 fill 2 (blue), at every level
    for (int level : {1, 2, 3})
        scenes.push_back({"overlapping squares by fill index", 1, 2, level,
                          [](GCanvas *c) {
                              GFillRecord *red = GCanvas_NewSolidFill(0xFF0000FFu);
                              GFillRecord *blue = GCanvas_NewSolidFill(0xFFFF0000u);
                              GFillRecord *table[3] = {nullptr, red, blue};
                              GCanvas_SetFills(c, table, 3);
                              GCanvas_SelectFills(c, 0, 1);
                              squares(c);
                              GCanvas_FreeStyle(red);
                              GCanvas_FreeStyle(blue);
                          },
                          [](cairo_t *cr) {
                              cairo_set_source_rgb(cr, 1, 0, 0);
                              square(cr, 0);
                              square(cr, 17.3);
                              cairo_fill(cr);
                              cairo_set_source_rgb(cr, 0, 0, 1);
                              cairo_rectangle(cr, 6.6 + 17.3, 5.2 + 17.3, 38.1 - 6.6 - 17.3, 36.7 - 5.2 - 17.3);
                              cairo_fill(cr);
                          }});
    for (const Scene &s : scenes) {
        const Rgb a = ours(s, 200), b = theirs(s, 200);
        double ink = 0, diff = 0, worst = 0;
        for (size_t i = 0; i < a.v.size(); ++i) {
            ink += fabs(b.v[i] - 200 / 255.0);
            diff += fabs(a.v[i] - b.v[i]);
            worst = fmax(worst, fabs(a.v[i] - b.v[i]));
        }
        // 16 samples a pixel leave a sixteenth or so on every edge pixel of a thin star; 4 and
        // 1 samples place their fewer samples differently from cairo's exact coverage
        const double meanLimit = s.level == 1 ? 0.08 : s.level == 2 ? 0.17 : 0.3;
        const double worstLimit = s.level == 1 ? 0.5 : s.level == 2 ? 0.9 : 1.01;
        EXPECT_GT(ink, 300) << s.name;
        EXPECT_LT(diff / ink, meanLimit) << s.name << " level " << s.level << " rule " << s.rule;
        EXPECT_LE(worst, worstLimit) << s.name << " level " << s.level << " rule " << s.rule;
    }
}

// Under the even-odd rule the fill mode makes no difference.
TEST(GSpansAgainstCairo, EvenOddIgnoresTheFillMode)
{
    for (int level : {1, 2, 3}) {
        Scene one{"", 0, 1, level, [](GCanvas *c) {
                      GFillRecord *f = GCanvas_NewSolidFill(0xC0204080u);
                      GCanvas_SetFillStyle(c, f);
                      star(c);
                      GCanvas_FreeStyle(f);
                  }, nullptr};
        Scene indices = one;
        indices.mode = 2;
        EXPECT_EQ(ours(one, 255).v, ours(indices, 255).v) << level;
    }
}

} // namespace
