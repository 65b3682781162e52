/*
 * Drives a scan converter from its lowest layer upwards: crossing lists and the runs they yield,
 * coverage masks, then whole paints on surfaces, with hit tests, stages and generated sources on
 * top. For the low layer, Table builds sorted crossing lists and walk plays them into recorder
 * plotters that append to the shared g_runs. For whole drawings, one Shape goes both to the engine
 * and to cairo and compare measures the two images, or two engine routes must agree byte for byte.
 * Shapes and pixel buffers run y down while engine paths and rectangles run y up, so the helpers
 * flip y.
 */
#include "coverage.h"
#include "surface.h"

#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// ---- a plotter that records its runs ----

std::vector<std::string> g_runs;

// Turns a run into a letter for its plotter slot and a number. F, S and C keep the run length, so
// F10 is ten full pixels, while P stands for one pixel and keeps its coverage instead.
void recFull(PlotterRun *, int32_t n, int32_t) { g_runs.push_back("F" + std::to_string(n)); }
void recSkip(PlotterRun *, int32_t n, int32_t) { g_runs.push_back("S" + std::to_string(n)); }
void recCov(PlotterRun *, int32_t n, int32_t) { g_runs.push_back("C" + std::to_string(n)); }
void recPartial(PlotterRun *, int32_t, int32_t c) { g_runs.push_back("P" + std::to_string(c)); }
// Slot order is part of the contract with the scan converter: 0 full, 1 skip, 2 per-pixel
// coverage, 3 one partial pixel. Swapping two slots would mislabel the recorded runs. The last two
// arguments are ignored, as the recorders paint nothing.
void recSetup(PlotterSet *set, PlotterRun *st, const void *, const void *)
{
    *st = PlotterRun{};
    set->run[0] = recFull;
    set->run[1] = recSkip;
    set->run[2] = recCov;
    set->run[3] = recPartial;
}

// Lets PathPtr release a path through Path_destroy even when a test leaves early on a failed
// ASSERT.
struct PathDeleter {
    void operator()(Path *p) const { Path_destroy(p); }
};
using PathPtr = std::unique_ptr<Path, PathDeleter>;

// Coordinates are in path units, and unit fixes their scale. With the default 0x10000 a paint
// reads them as whole pixels, as the hit test in Surfaces does, while Table hands the same numbers
// to the crossing routines as 24.8 values, where 256 is one pixel.
PathPtr rectPath(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t unit = 0x10000)
{
    Path *p = nullptr;
    Path_create(&p, unit);
    Rect r{x0, y0, x1, y1};
    Path_addRect(p, &r);
    return PathPtr(p);
}

// Builds a crossing table for rows pixel rows of a path in 24.8 units and walks it.
struct Table {
    std::vector<int32_t> counts;
    // The lists lie end to end in this one buffer and ptrs holds addresses into it, so a Table has
    // to outlive the use of its ptrs.
    std::vector<uint32_t> words;
    std::vector<uint32_t *> ptrs;
    // Works in two passes over the same path: the first counts, so that the buffer can be sized
    // once, and the second stores the crossings. Both need the same sub-row count and s, or the
    // second could write more than the first made room for.
    Table(const Path *p, int32_t rows, int s)
    {
        const int32_t subRows = rows << s;
        counts.assign(size_t(subRows), 0);
        const int64_t total = Coverage_countCrossings(p, counts.data(), subRows, 0, s, 1);
        // Zero filled so that the count in the first word of a list starts at 0 before crossings
        // are added.
        words.assign(size_t(total), 0);
        ptrs.resize(size_t(subRows));
        size_t pos = 0;
        for (int32_t k = 0; k < subRows; ++k) {
            ptrs[size_t(k)] = words.data() + pos;
            // counts[k] serves as the length of list k in words, so it has to take in the leading
            // count word as well as the crossings.
            pos += size_t(counts[size_t(k)]);
        }
        Coverage_addCrossings(p, ptrs.data(), subRows, 0, s, 1);
        Coverage_sortLists(ptrs.data(), subRows);
    }
};

// Returns the runs of the rows, top row first. s sets 2^s x 2^s samples per pixel; rule 0 is
// non-zero winding and 1 is even-odd.
std::vector<std::string> walk(const Path *p, int32_t rows, int32_t width, int s, int rule = 0)
{
    Table t(p, rows, s);
    // The recorders only append, so runs left by an earlier walk would show up in this result.
    g_runs.clear();
    uint8_t dummy[4];
    CoverageTarget target{dummy, 0, dummy, 0, dummy, 0, recSetup};
    // Sub-rows count from the bottom, so drawing starts at the first sub-row of the top pixel row:
    // with 2 rows at s = 2 that is index 4.
    Coverage_drawRows(&target, t.ptrs.data(), (rows - 1) << s, width, rows, 0, rule, s, nullptr);
    return g_runs;
}

TEST(ScanConversion, RectanglesGiveRunsAndPartialPixels)
{
    auto r = rectPath(0, 0, 10 * 256, 256);
    EXPECT_EQ(walk(r.get(), 1, 10, 0), (std::vector<std::string>{"F10"}));
    EXPECT_EQ(walk(r.get(), 1, 12, 0), (std::vector<std::string>{"F10", "S2"}));
    // Half a pixel to the right, the rectangle spans x 0.5 to 10.5. At 8x8, pixel 0 has 4 of 8
    // sample columns inside in 8 sample rows, 32 samples worth 4 each, hence P128. Pixels 1 to 9
    // are full, pixel 10 is half again and pixel 11 is skipped.
    auto shifted = rectPath(128, 0, 10 * 256 + 128, 256);
    EXPECT_EQ(walk(shifted.get(), 1, 12, 3), (std::vector<std::string>{"P128", "F9", "P128", "S1"}));
    // A full pixel at 8x8 counts 64 samples: 256, limited to 255.
    auto unit = rectPath(0, 0, 256, 256);
    EXPECT_EQ(walk(unit.get(), 1, 1, 3), (std::vector<std::string>{"F1"}));
    // A square from (0.5, 0.5) to (1.5, 1.5) at 4x4: four pixels of 64.
    auto quarter = rectPath(128, 128, 384, 384);
    // Each pixel has 2 x 2 of its 16 samples inside, and a sample weighs 256 / 16 = 16, so the
    // coverage is 4 x 16 = 64. Equal neighbours are still reported one by one.
    EXPECT_EQ(walk(quarter.get(), 2, 2, 2), (std::vector<std::string>{"P64", "P64", "P64", "P64"}));
    // A row with no crossings is one skip.
    EXPECT_EQ(walk(r.get(), 2, 10, 2), (std::vector<std::string>{"S10", "F10"}));
}

TEST(ScanConversion, FillRules)
{
    Path *p = nullptr;
    Path_create(&p, 0x10000);
    // Owns the path from here on; p stays in use as a plain pointer to it.
    PathPtr both(p);
    for (int i = 0; i < 2; ++i) { // the same square twice, same direction
        Rect r{0, 0, 4 * 256, 256};
        Path_addRect(p, &r);
    }
    // Both copies wind the same way, so the winding number inside is 2. Non-zero fills it;
    // even-odd sees an even count and leaves it empty.
    EXPECT_EQ(walk(p, 1, 4, 0, 0), (std::vector<std::string>{"F4"}));
    EXPECT_EQ(walk(p, 1, 4, 0, 1), (std::vector<std::string>{"S4"}));
    // A horizontal edge alone adds no crossing.
    std::vector<uint32_t> list(4, 0);
    uint32_t *rows[1] = {list.data()};
    // The list stands for one row whose sample line is at y = 128, the middle of the pixel. This
    // edge lies exactly on that line and still must not count.
    Coverage_addLineCrossings(0, 128, 1000, 128, rows, 1, 8);
    EXPECT_EQ(list[0], 0u);
    // An edge whose y extent lies between two sample lines adds none either.
    Coverage_addLineCrossings(0, 130, 0, 250, rows, 1, 8);
    EXPECT_EQ(list[0], 0u);
    // Runs from y 0 to 256 and so meets the line at 128 once. The two calls before left the count
    // at 0, so this crossing becomes entry 1.
    Coverage_addLineCrossings(500, 0, 500, 256, rows, 1, 8);
    ASSERT_EQ(list[0], 1u);
    EXPECT_EQ(list[1], 2u); // (500 + 128) >> 8
    // The crossing sits at column 2. Column 1 lies left of it and is outside; column 2 is already
    // inside, since a crossing takes effect in its own column.
    EXPECT_EQ(Coverage_testPoint(1, list.data(), 0), 0);
    EXPECT_EQ(Coverage_testPoint(2, list.data(), 0), 1);
}

TEST(ScanConversion, MaskEncoding)
{
    // Three rows: top row covered 0..3 then uncovered, middle row empty, bottom row half pixel.
    Path *p = nullptr;
    Path_create(&p, 0x10000);
    PathPtr path(p);
    // y runs up here, so the rectangle at y 512 to 768 is the top one of the three rows.
    Rect top{0, 2 * 256, 3 * 256, 3 * 256};
    Rect bottom{0, 0, 128, 256};
    Path_addRect(p, &top);
    Path_addRect(p, &bottom);
    Table t(p, 3, 3);
    std::vector<uint32_t> entries(3);
    std::vector<uint8_t> area(64);
    size_t written = 0;
    // Entries are numbered from the top row down, but the encoder fills the area from the bottom
    // row up, which is why the last entry holds offset 0. Encoding starts at sub-row 2 << 3 = 16,
    // the first one of the top row. The result is 0 when the rows all fitted.
    ASSERT_EQ(Coverage_encodeMask(t.ptrs.data(), 2 << 3, 6, 3, 0, 0, entries.data(), area.data(),
                                  area.data() + area.size(), &written, nullptr),
              0);
    // An empty row costs no bytes in the area: its entry holds this marker in place of an offset.
    EXPECT_EQ(entries[1], COVCODE_EMPTY_ROW);
    // The bottom row came first: one single-pixel code of coverage 128 (bit 15 set).
    EXPECT_EQ(entries[2], 0u);
    // A code is 16 bits, low byte first. Bit 15 marks the last code of the row, bits 13 and 14
    // hold the kind, and the low bits hold the length or the coverage. The kinds follow the
    // plotter slots, so kind 3 is one partial pixel: 0x8000 + 0x6000 + 128 = 0xE080, stored as
    // 0x80, 0xE0.
    EXPECT_EQ(area[0] | area[1] << 8, 0x8000 | (3 << 13) | 128);
    // The top row: a full run of 3 with the last bit; its trailing empty run is not written.
    const uint8_t *code = area.data() + entries[0];
    EXPECT_EQ(code[0] | code[1] << 8, 0x8000 | 3);
    EXPECT_EQ(written, 4u);

    // Drawn back through the coverage-run driver, the mask gives the same pixels as direct drawing.
    std::vector<uint8_t> viaMask(3 * 6, 0), direct(3 * 6, 0);
    uint32_t grey = 255;
    uint8_t alpha = 255;
    Plotter_drawCoverageRuns(viaMask.data(), 6, entries.data(), area.data(), 0, 6, 3, &grey, 0, &alpha, 0,
                             Plotter_find(0, 0, 0, 0, 0));
    CoverageTarget target{direct.data(), 6, &grey, 0, &alpha, 0, Plotter_find(0, 0, 0, 0, 0)};
    Coverage_drawRows(&target, t.ptrs.data(), 2 << 3, 6, 3, 0, 0, 3, nullptr);
    EXPECT_EQ(viaMask, direct);

    // Room for the bottom row's code only: the top row is left to do, the area back at its start.
    std::vector<uint8_t> tiny(3);
    written = 0;
    // The bottom row takes two of the three bytes, the middle row needs none, and the one byte
    // left is too small for the top row's code. written then counts finished rows alone: 2, not 3.
    EXPECT_EQ(Coverage_encodeMask(t.ptrs.data(), 2 << 3, 6, 3, 0, 0, entries.data(), tiny.data(),
                                  tiny.data() + tiny.size(), &written, nullptr),
              1);
    EXPECT_EQ(written, 2u);
}

// ---- against cairo ----

struct Shape {
    const char *name;
    std::vector<std::pair<char, std::vector<double>>> ops; // 'M', 'L', 'C', 'Z' in pixels, y down
};

// The order matters: tests pick the star by index 0 and the curves by index 1. Star and rings
// differ under the two fill rules. The star's centre is wound twice, and the inner ring square
// runs the same way round as the outer one, so it is a hole under even-odd only.
std::vector<Shape> shapes()
{
    std::vector<Shape> out;
    Shape star{"star", {}};
    for (int i = 0; i < 5; ++i) {
        // Steps of 144 degrees visit every second one of five points on a circle, so the lines
        // cross one another. With y down, -90 degrees is the top point (60, 10).
        const double a = -M_PI / 2 + i * 4 * M_PI / 5;
        star.ops.push_back({i ? 'L' : 'M', {60 + 50 * std::cos(a), 60 + 50 * std::sin(a)}});
    }
    star.ops.push_back({'Z', {}});
    out.push_back(star);
    out.push_back({"curves",
                   {{'M', {10, 100}},
                    {'C', {10.5, 10.3, 110.7, 10.1, 110.2, 100}},
                    {'C', {80, 70.5, 40.25, 130, 10, 100}},
                    {'Z', {}}}});
    // A sloping sliver a little over one pixel high, so it consists of edge pixels.
    out.push_back({"thin", {{'M', {5.3, 5}}, {'L', {115, 7.6}}, {'L', {115.4, 8.9}}, {'L', {5.1, 6.2}}, {'Z', {}}}});
    out.push_back({"rings",
                   {{'M', {20, 20}}, {'L', {100, 20}}, {'L', {100, 100}}, {'L', {20, 100}}, {'Z', {}},
                    {'M', {40, 40}}, {'L', {80, 40}}, {'L', {80, 80}}, {'L', {40, 80}}, {'Z', {}}}});
    return out;
}

const int kSize = 120;

// Converts pixels with y down into units of 1/256 pixel with y up: (60, 10) becomes (15360,
// 28160). lround takes the nearest unit, where a plain cast would cut toward zero.
PathPtr toPath(const Shape &s)
{
    Path *p = nullptr;
    Path_create(&p, 0x10000 * 256); // path units are 1/256 pixel
    auto X = [](double v) { return int32_t(std::lround(v * 256)); };
    auto Y = [](double v) { return int32_t(std::lround((kSize - v) * 256)); };
    for (const auto &op : s.ops) {
        const auto &v = op.second;
        if (op.first == 'M')
            Path_moveTo(p, X(v[0]), Y(v[1]));
        else if (op.first == 'L')
            Path_lineTo(p, X(v[0]), Y(v[1]));
        else if (op.first == 'C')
            Path_curveTo(p, X(v[0]), Y(v[1]), X(v[2]), Y(v[3]), X(v[4]), Y(v[5]));
        else
            Path_close(p);
    }
    return PathPtr(p);
}

void cairoPath(cairo_t *cr, const Shape &s)
{
    for (const auto &op : s.ops) {
        const auto &v = op.second;
        if (op.first == 'M')
            cairo_move_to(cr, v[0], v[1]);
        else if (op.first == 'L')
            cairo_line_to(cr, v[0], v[1]);
        else if (op.first == 'C')
            cairo_curve_to(cr, v[0], v[1], v[2], v[3], v[4], v[5]);
        else
            cairo_close_path(cr);
    }
}

// Returns kSize rows of kSize coverage bytes, top row first. No source is set, so cairo's default
// opaque black leaves pure coverage in the alpha-only surface. strokeWidth is in pixels, and 0
// means fill.
std::vector<uint8_t> cairoDraw(const Shape &s, bool evenOdd, bool antialias, double strokeWidth)
{
    cairo_surface_t *surf = cairo_image_surface_create(CAIRO_FORMAT_A8, kSize, kSize);
    cairo_t *cr = cairo_create(surf);
    cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairoPath(cr, s);
    if (strokeWidth > 0) {
        cairo_set_line_width(cr, strokeWidth);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(cr, 10);
        cairo_stroke(cr);
    } else {
        cairo_fill(cr);
    }
    // cairo may hold drawing back until a flush, so the pixels are read after it.
    cairo_surface_flush(surf);
    std::vector<uint8_t> out(size_t(kSize * kSize));
    // Rows of the surface may be padded; copying row by row drops the padding.
    const int stride = cairo_image_surface_get_stride(surf);
    for (int y = 0; y < kSize; ++y)
        std::memcpy(&out[size_t(y * kSize)], cairo_image_surface_get_data(surf) + y * stride, kSize);
    cairo_destroy(cr);
    cairo_surface_destroy(surf);
    return out;
}

// strokeWidth is in path units here, 256 to a pixel, unlike in cairoDraw; 0 again means fill. The
// checks are EXPECT because ASSERT can be used only in functions that return void.
std::vector<uint8_t> engineDraw(const Shape &s, int rule, int aa, int32_t strokeWidth)
{
    Bitmap *b = nullptr;
    EXPECT_EQ(Bitmap_create(&b, kSize, kSize, 0, 0x10000), 0);
    Surface *surf = nullptr;
    EXPECT_EQ(Surface_createForBitmap(nullptr, &surf, b), 0);
    Surface_fill(surf, 0, 0, 255);
    // The paint takes a plain pointer to this path, so the path has to live until the draw is
    // done.
    auto path = toPath(s);
    RasterPaint *paint = surf->paint;
    paint->shapeKind = SHAPE_PATH;
    paint->path = RasterPathShape{};
    paint->path.path = path.get();
    paint->path.aaLevel = aa;
    paint->path.fillRule = rule;
    if (strokeWidth) {
        paint->path.mode = PATH_SHAPE_STROKE;
        paint->path.stroke.width = strokeWidth;
        // The engine takes the miter limit as a length and cairo as a multiple of the line width,
        // so ten widths match cairo's 10.
        paint->path.stroke.miterLimit = 10 * strokeWidth;
    }
    paint->sourceKind = SOURCE_COLOUR;
    paint->colourFormat = 0;
    paint->colour = 255;
    RasterMask m{MASK_CONSTANT, 0, 255, 0};
    RasterPaint_setMask(paint, &m);
    DrawTarget t{surf, nullptr, 0, 0};
    EXPECT_EQ(RasterPaint_draw(paint, nullptr, nullptr, &t), 0);
    std::vector<uint8_t> out(size_t(kSize * kSize));
    for (int y = 0; y < kSize; ++y)
        std::memcpy(&out[size_t(y * kSize)], b->pixels + y * b->stride, kSize);
    Surface_destroy(surf);
    Bitmap_destroy(b);
    return out;
}

// psnr spans the whole picture. The other fields split it into interior pixels, where a difference
// is an error, and edge pixels, where the two ways of sampling may differ.
struct Comparison {
    int interiorMismatches = 0;
    int maxEdgeDiff = 0;
    int bigEdgeDiffs = 0;
    double psnr = 0;
};

// Interior pixels (all nine of the reference's neighbourhood at 0 or all at 255) must agree exactly.
Comparison compare(const std::vector<uint8_t> &ours, const std::vector<uint8_t> &ref, int bigDiff)
{
    Comparison c;
    double se = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const int d = std::abs(int(ours[size_t(y * kSize + x)]) - int(ref[size_t(y * kSize + x)]));
            se += double(d) * d;
            // Pixels on the rim of the picture have no full neighbourhood, so they count as edge
            // pixels, which also keeps the index below inside ref.
            bool uniform = x > 0 && y > 0 && x < kSize - 1 && y < kSize - 1;
            for (int dy = -1; uniform && dy <= 1; ++dy)
                for (int dx = -1; uniform && dx <= 1; ++dx) {
                    const uint8_t v = ref[size_t((y + dy) * kSize + x + dx)];
                    // The neighbour must also equal the centre, so a hard edge from 0 to 255 is
                    // not taken as interior.
                    uniform = (v == 0 || v == 255) && v == ref[size_t(y * kSize + x)];
                }
            if (uniform)
                c.interiorMismatches += d != 0;
            else {
                c.maxEdgeDiff = std::max(c.maxEdgeDiff, d);
                c.bigEdgeDiffs += d > bigDiff;
            }
        }
    const double mse = se / (kSize * kSize);
    // Equal images would divide by zero, so they get 99. The limit of 30 dB used for fills
    // corresponds to a mean squared error of 65025 / 1000 = 65.
    c.psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    return c;
}

// Runs four shapes, two rules and four levels, 32 pairs of pictures. cairo's antialiasing is off
// for aa 0, so hard edges are compared with hard edges.
TEST(RasteriserVsCairo, FillsAgreeUnderBothRulesAndEveryLevel)
{
    for (const Shape &s : shapes())
        for (int rule : {0, 1})
            for (int aa : {0, 1, 2, 3}) {
                const auto ours = engineDraw(s, rule, aa, 0);
                const auto ref = cairoDraw(s, rule != 0, aa > 0, 0);
                // Coverage from 2^aa x 2^aa samples is within about one sample row of the exact area.
                const int tol = aa == 0 ? 255 : 255 / (1 << aa) + 32;
                const Comparison c = compare(ours, ref, tol);
                std::printf("fill %-7s rule %d aa %d: PSNR %.1f dB, max edge diff %d\n", s.name, rule, aa, c.psnr,
                            c.maxEdgeDiff);
                EXPECT_EQ(c.interiorMismatches, 0) << s.name << " rule " << rule << " aa " << aa;
                EXPECT_LE(c.bigEdgeDiffs, 3) << s.name << " rule " << rule << " aa " << aa;
                if (aa == 3) {
                    EXPECT_GT(c.psnr, 30.0) << s.name << " rule " << rule;
                }
            }
}

TEST(RasteriserVsCairo, StrokesAgreeWithinATolerance)
{
    for (const Shape &s : shapes()) {
        const auto ours = engineDraw(s, 0, 3, 4 * 256);
        const auto ref = cairoDraw(s, false, true, 4.0);
        const Comparison c = compare(ours, ref, 96);
        std::printf("stroke %-7s: PSNR %.1f dB, max edge diff %d, %d pixels off by more than 96\n", s.name, c.psnr,
                    c.maxEdgeDiff, c.bigEdgeDiffs);
        EXPECT_EQ(c.interiorMismatches, 0) << s.name;
        EXPECT_LE(c.bigEdgeDiffs, 12) << s.name;
        EXPECT_GT(c.psnr, 24.0) << s.name;
    }
}

TEST(Surfaces, FillsAndDrawsInTheRightRows)
{
    Bitmap *b = nullptr;
    ASSERT_EQ(Bitmap_create(&b, 5, 4, 0, 0x10000), 0);
    Surface *s = nullptr;
    ASSERT_EQ(Surface_createForBitmap(nullptr, &s, b), 0);
    ASSERT_EQ(Surface_fill(s, 0, 0x11, 255), 0);
    for (size_t i = 0; i < size_t(b->stride) * 4; ++i)
        ASSERT_EQ(b->pixels[i], 0x11); // padding included
    Rect r{1, 0, 3, 1}; // the bottom row in y-up coordinates
    ASSERT_EQ(Surface_fillRect(s, 0, 0xEE, 255, &r), 0);
    EXPECT_EQ(b->pixels[3 * b->stride + 1], 0xEE);
    EXPECT_EQ(b->pixels[2 * b->stride + 1], 0x11);

    // A paint just created has alpha 0: nothing drawn. A disjoint clip draws nothing.
    RasterPaint *fresh = nullptr;
    ASSERT_EQ(RasterPaint_create(&fresh), 0);
    DrawTarget t{s, nullptr, 0, 0};
    EXPECT_EQ(RasterPaint_draw(fresh, nullptr, nullptr, &t), 0);
    EXPECT_EQ(b->pixels[0], 0x11);
    RasterMask opaque{MASK_CONSTANT, 0, 255, 0};
    RasterPaint_setMask(fresh, &opaque);
    fresh->colourFormat = 0;
    fresh->colour = 0x22;
    Rect far{100, 100, 200, 200};
    DrawTarget clipped{s, &far, 0, 0};
    // Having nothing to draw counts as success. The paint is ready by now, and the unclipped draw
    // that follows shows that the clip alone held it back.
    EXPECT_EQ(RasterPaint_draw(fresh, nullptr, nullptr, &clipped), 0);
    EXPECT_EQ(b->pixels[0], 0x11);
    EXPECT_EQ(RasterPaint_draw(fresh, nullptr, nullptr, &t), 0);
    EXPECT_EQ(b->pixels[0], 0x22);
    // A format-2 bitmap source into a 4-4-4 surface has no plotter.
    Bitmap *src2 = nullptr, *dst1 = nullptr;
    ASSERT_EQ(Bitmap_create(&src2, 2, 2, 2, 0x10000), 0);
    ASSERT_EQ(Bitmap_create(&dst1, 2, 2, 1, 0x10000), 0);
    Surface *s1 = nullptr;
    ASSERT_EQ(Surface_createForBitmap(nullptr, &s1, dst1), 0);
    fresh->sourceKind = SOURCE_BITMAP;
    fresh->sourceBitmap = src2;
    DrawTarget t1{s1, nullptr, 0, 0};
    EXPECT_EQ(RasterPaint_draw(fresh, nullptr, nullptr, &t1), RASTER_ERR_NO_PLOTTER);

    // Hit test of a path shape.
    auto square = rectPath(1, 1, 3, 3);
    RasterPaint *hp = s->paint;
    hp->shapeKind = SHAPE_PATH;
    hp->path = RasterPathShape{};
    hp->path.path = square.get();
    int hit = -1;
    // In whole pixels the square spans 1 to 3 both ways. Column 2 is inside; column 3 begins on
    // the right edge and is out. hit starts at -1, so a call that set nothing would show.
    ASSERT_EQ(RasterPaint_hitTest(hp, 0, 0, s, 2, 2, &hit), 0);
    EXPECT_EQ(hit, 1);
    ASSERT_EQ(RasterPaint_hitTest(hp, 0, 0, s, 3, 2, &hit), 0);
    EXPECT_EQ(hit, 0);

    uint8_t table[256];
    // The ends 0 and 255 stay fixed. The checked values between them fit a line from 32 at 1 to
    // 223 at 254: entry 2 is 32 + 191 / 253 = 32.75, stored as 33.
    Render_defaultEdgeTable(table);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1], 32);
    EXPECT_EQ(table[2], 33);
    EXPECT_EQ(table[128], 128);
    EXPECT_EQ(table[254], 223);
    EXPECT_EQ(table[255], 255);

    RasterPaint_destroy(fresh);
    Surface_destroy(s1);
    Surface_destroy(s);
    Bitmap_destroy(dst1);
    Bitmap_destroy(src2);
    Bitmap_destroy(b);
}

} // namespace

namespace {

TEST(CoverageMasks, MaskDrawsWhatThePathDraws)
{
    const auto all = shapes();
    const Shape &s = all[1]; // curves
    auto path = toPath(s);
    Bitmap *b = nullptr;
    ASSERT_EQ(Bitmap_create(&b, kSize, kSize, 0, 0x10000), 0);
    Surface *surf = nullptr;
    ASSERT_EQ(Surface_createForBitmap(nullptr, &surf, b), 0);
    RasterPathShape shape{};
    shape.path = path.get();
    shape.aaLevel = 0; // raised to 8x8 samples for a mask
    CoverageMask *mask = nullptr;
    ASSERT_EQ(CoverageMask_create(&mask, &shape, surf), 0);
    EXPECT_GT(mask->runsSize, 0);

    // Drawn through the mask shape, then directly at 8x8: the same pixels.
    Surface_fill(surf, 0, 0, 255);
    RasterPaint *paint = surf->paint;
    paint->shapeKind = SHAPE_COVERAGE_MASK;
    paint->mask = mask;
    paint->maskDivisor = 1;
    paint->sourceKind = SOURCE_COLOUR;
    paint->colourFormat = 0;
    paint->colour = 255;
    RasterMask opaque{MASK_CONSTANT, 0, 255, 0};
    RasterPaint_setMask(paint, &opaque);
    DrawTarget t{surf, nullptr, 0, 0};
    ASSERT_EQ(RasterPaint_draw(paint, nullptr, nullptr, &t), 0);
    std::vector<uint8_t> viaMask(b->pixels, b->pixels + b->stride * kSize);
    // Level 3 is 8x8, the grid the mask was raised to, so the bytes must match although
    // shape.aaLevel was 0.
    const auto direct = engineDraw(s, 0, 3, 0);
    int diffs = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            diffs += viaMask[size_t(y * b->stride + x)] != direct[size_t(y * kSize + x)];
    EXPECT_EQ(diffs, 0);

    // A flat copy in one block draws the same; a mask made for another scale is refused.
    std::vector<uint8_t> block(CoverageMask_flatSize(mask));
    // The copy lives inside block and goes away with it, so it gets no CoverageMask_destroy call.
    CoverageMask *flat = CoverageMask_copyFlat(block.data(), mask);
    EXPECT_EQ(std::memcmp(flat->runs, mask->runs, size_t(mask->runsSize)), 0);
    // A member-wise copy that shares its run data with mask, so mask alone is destroyed. Only the
    // scale differs: 0x20000 against the bitmap's 0x10000.
    CoverageMask other = *mask;
    other.unitScale = 0x20000;
    paint->mask = &other;
    EXPECT_EQ(RasterPaint_draw(paint, nullptr, nullptr, &t), RASTER_ERR_MASK_SCALE);

    // An empty shape makes no mask.
    Path *empty = nullptr;
    Path_create(&empty, 0x10000 * 256);
    shape.path = empty;
    CoverageMask *none = nullptr;
    EXPECT_EQ(CoverageMask_create(&none, &shape, surf), RASTER_ERR_EMPTY_SHAPE);
    Path_destroy(empty);

    CoverageMask_destroy(mask);
    Surface_destroy(surf);
    Bitmap_destroy(b);
}

TEST(CoverageMasks, ShapeBoundsCoverTheDrawing)
{
    auto path = toPath(shapes()[0]); // star
    ShapeBounds sb{};
    sb.path = path.get();
    Rect fill;
    ASSERT_EQ(Shape_getBounds(nullptr, &sb, 0x10000, &fill), 0);
    // In 24.8 device units: the star spans roughly x 12..108, y 10..110 pixels.
    EXPECT_NEAR(fill.x0 / 256.0, 60 - 50 * std::cos(M_PI / 10), 1);
    // The star's top point is at y = 10 with y down, so 110 with y up. Its leftmost point, checked
    // before, lies at 60 - 50 cos 18° = 12.4.
    EXPECT_NEAR(fill.y1 / 256.0, kSize - 10, 1);
    sb.stroked = 1;
    sb.style.width = 8 * 256;
    // Ten widths, as engineDraw sets it, so these bounds belong to the same outline as the one
    // drawn below.
    sb.style.miterLimit = 80 * 256;
    Rect stroke;
    ASSERT_EQ(Shape_getBounds(nullptr, &sb, 0x10000, &stroke), 0);
    EXPECT_LT(stroke.x0, fill.x0);
    EXPECT_GT(stroke.y1, fill.y1);
    // Every pixel the stroke draws lies inside its bounds.
    const auto drawn = engineDraw(shapes()[0], 0, 3, 8 * 256);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (drawn[size_t(y * kSize + x)]) {
                // Buffer rows count down and bounds count up: row 0 is y 119.
                const int devY = kSize - 1 - y;
                EXPECT_GE(x + 1, stroke.x0 >> 8);
                EXPECT_LE(x, stroke.x1 >> 8);
                EXPECT_GE(devY + 1, stroke.y0 >> 8);
                EXPECT_LE(devY, stroke.y1 >> 8);
            }
}

} // namespace

namespace {

// A zeroed bitmap with a surface on it, both released at the end of the scope, the surface first
// because it refers to the bitmap.
struct Canvas {
    Bitmap *b = nullptr;
    Surface *s = nullptr;
    Canvas(int w, int h, uint32_t format)
    {
        Bitmap_create(&b, w, h, format, 0x10000);
        std::memset(b->pixels, 0, size_t(b->stride) * size_t(h));
        Surface_createForBitmap(nullptr, &s, b);
    }
    ~Canvas()
    {
        Surface_destroy(s);
        Bitmap_destroy(b);
    }
    // Row 0 is the top. The stride is in bytes, so it is added before the cast to 16-bit pixels.
    uint16_t px16(int x, int y) const { return reinterpret_cast<uint16_t *>(b->pixels + y * b->stride)[x]; }
};

TEST(Stages, LevelScalesAConstantAlphaAndStagesRecolourBitmaps)
{
    // The level stage on the mask: a constant alpha 255 scaled by 128/256 blends half way.
    Canvas c(4, 4, 0);
    RasterPaint *p = c.s->paint;
    p->shapeKind = SHAPE_WHOLE_AREA;
    p->colourFormat = 0;
    p->colour = 200;
    RasterMask m{MASK_CONSTANT, 0, 255, 0};
    RasterPaint_setMask(p, &m);
    const int16_t half[2] = {128, 0};
    // Mask stages go in the third argument of the draw and source stages in the second. The list
    // stays with the caller, who frees it.
    RasterStage *maskStages = RasterStage_push(RasterStage_level, half, nullptr);
    DrawTarget t{c.s, nullptr, 0, 0};
    ASSERT_EQ(RasterPaint_draw(p, nullptr, maskStages, &t), 0);
    // 255 * 128 >> 8 = 127, and 200 * 127 >> 8 = 99.
    EXPECT_EQ(c.b->pixels[0], (200 * (127 + 0)) >> 8); // alpha 127, as the level stage computes it
    RasterStage_freeList(maskStages);

    // Greyscale then a channel table on a 5-6-5 bitmap source, through bands of scratch memory.
    Canvas d(64, 300, 4);
    Bitmap *src = nullptr;
    ASSERT_EQ(Bitmap_create(&src, 64, 300, 4, 0x10000), 0);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 64; ++x)
            reinterpret_cast<uint16_t *>(src->pixels + y * src->stride)[x] = 0xF800; // red
    RasterPaint *q = d.s->paint;
    q->shapeKind = SHAPE_WHOLE_AREA;
    q->sourceKind = SOURCE_BITMAP;
    q->sourceBitmap = src;
    RasterMask opaque{MASK_CONSTANT, 0, 255, 0};
    RasterPaint_setMask(q, &opaque);
    uint8_t invert[256];
    for (int i = 0; i < 256; ++i)
        invert[i] = uint8_t(255 - i);
    // A push puts the new stage in front of the list given as its last argument. The greyscale,
    // pushed last, therefore runs first and feeds the table.
    RasterStage *stages = RasterStage_push(RasterStage_channelTable, invert, nullptr);
    stages = RasterStage_push(RasterStage_greyscale, nullptr, stages);
    DrawTarget td{d.s, nullptr, 0, 0};
    ASSERT_EQ(RasterPaint_draw(q, stages, nullptr, &td), 0);
    // Red 31 -> L = (77*31) >> 7 = 18 (green 18, red/blue 9), then inverted through the table.
    const int L = (77 * 31) >> 7;
    // L is on the 6-bit green scale, so red and blue take half of it. Widened to 8 bits for the
    // table, red and green are 74 and 73, inverted 181 and 182, and cut back to 22 and 45. With
    // blue equal to red this packs to 0xB5B6.
    const int r8 = ((L >> 1) * 33) >> 2, g8 = (L << 2) | (L >> 4);
    const uint16_t want = uint16_t(((255 - r8) >> 3) << 11 | ((255 - g8) >> 2) << 5 | ((255 - r8) >> 3));
    EXPECT_EQ(d.px16(0, 0), want);
    EXPECT_EQ(d.px16(63, 299), want);
    EXPECT_EQ(reinterpret_cast<uint16_t *>(src->pixels)[0], 0xF800); // the source is not touched
    // A stage that cannot take its input: 274.
    RasterStage *bad = RasterStage_push(RasterStage_level, half, nullptr);
    EXPECT_EQ(RasterPaint_draw(q, bad, nullptr, &td), RASTER_ERR_STAGE);
    RasterStage_freeList(bad);
    RasterStage_freeList(stages);
    Bitmap_destroy(src);
}

TEST(Stages, GeneratedSourcesAndPreparedEdgeTables)
{
    Canvas c(16, 16, 0);
    struct Gen {
        Bitmap *b = nullptr;
        int begins = 0, ends = 0;
        // Starts at an address no bitmap has, so a call with null can be told from no call.
        const Bitmap *ended = reinterpret_cast<const Bitmap *>(1);
    } gen;
    RasterPaint *p = c.s->paint;
    p->shapeKind = SHAPE_WHOLE_AREA;
    p->sourceKind = SOURCE_GENERATED;
    p->sourceUser = &gen;
    // The callbacks capture nothing, so they convert to plain function pointers and reach their
    // state through u. This one narrows work first and then makes its bitmap to the new size, 4 x
    // 16 instead of 16 x 16.
    p->sourceBegin = [](void *u, uint32_t *format, const Bitmap **bitmap, Rect *work, int32_t, int32_t, Surface *,
                        int32_t) {
        auto *g = static_cast<Gen *>(u);
        g->begins++;
        *format = 0;
        work->x1 = work->x0 + 4; // shrinks the working rectangle
        Bitmap_create(&g->b, work->x1 - work->x0, work->y1 - work->y0, 0, 0x10000);
        std::memset(g->b->pixels, 77, size_t(g->b->stride) * size_t(g->b->height));
        *bitmap = g->b;
        return 0;
    };
    // Gets back the bitmap from begin and only records it; the test owns it and destroys it after
    // the draw.
    p->sourceEnd = [](void *u, const Bitmap *b) {
        auto *g = static_cast<Gen *>(u);
        g->ends++;
        g->ended = b;
    };
    RasterMask m{MASK_CONSTANT, 0, 255, 0};
    RasterPaint_setMask(p, &m);
    DrawTarget t{c.s, nullptr, 0, 0};
    ASSERT_EQ(RasterPaint_draw(p, nullptr, nullptr, &t), 0);
    EXPECT_EQ(c.b->pixels[3], 77);
    // Column 3 is the last of the four that begin left in work; column 4 keeps its zero.
    EXPECT_EQ(c.b->pixels[4], 0);
    EXPECT_EQ(gen.ends, 1);
    EXPECT_EQ(gen.ended, gen.b);
    Bitmap_destroy(gen.b);
    gen.b = nullptr;
    // An empty clip ends before begin, but the end routine still hears of it with no bitmap.
    Rect far{100, 100, 200, 200};
    DrawTarget clipped{c.s, &far, 0, 0};
    ASSERT_EQ(RasterPaint_draw(p, nullptr, nullptr, &clipped), 0);
    EXPECT_EQ(gen.begins, 1);
    EXPECT_EQ(gen.ends, 2);
    EXPECT_EQ(gen.ended, nullptr);

    // A prepared edge table draws the same pixels as the path it came from, wherever it is placed.
    const auto all = shapes();
    auto path = toPath(all[0]);
    Canvas big(kSize, kSize, 0);
    RasterPathShape shape{};
    shape.path = path.get();
    // Unlike a mask, an edge table keeps the level it is given, so the direct drawing uses 2 as
    // well.
    shape.aaLevel = 2;
    EdgeTable *edges = nullptr;
    ASSERT_EQ(EdgeTable_create(&edges, &shape, big.s), 0);
    RasterPaint *q = big.s->paint;
    q->shapeKind = SHAPE_EDGE_TABLE;
    q->edgeTable = edges;
    q->sourceKind = SOURCE_COLOUR;
    q->colourFormat = 0;
    q->colour = 255;
    RasterPaint_setMask(q, &m);
    DrawTarget tb{big.s, nullptr, 0, 0};
    ASSERT_EQ(RasterPaint_draw(q, nullptr, nullptr, &tb), 0);
    const auto direct = engineDraw(all[0], 0, 2, 0);
    int diffs = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            diffs += big.b->pixels[y * big.b->stride + x] != direct[size_t(y * kSize + x)];
    EXPECT_EQ(diffs, 0);
    EdgeTable_destroy(edges);
}

} // namespace

namespace {

TEST(CoverageMasks, PointTests)
{
    // One row: an empty stretch of 2, then a single-pixel code of 0x90, then a literal of 0x20, 0xF0.
    std::vector<uint8_t> runs = {2, (1 << 13) >> 8, 0x90, (3 << 13) >> 8, 2, (2 << 13) >> 8, 0x20, 0xF0};
    runs[7] = 0xF0;
    runs[5] |= 0x80; // last code
    int32_t rows[1] = {0};
    // Decoded, columns 0 and 1 are empty, column 2 has 0x90, column 3 has 0x20 and column 4 has
    // 0xF0. The point test says yes to 0x90 and 0xF0 but no to 0x20, so light coverage is not a
    // hit. Column 5 lies past the width of 5.
    CoverageMask m{5, 1, 0, 0, 0x10000, rows, 4, runs.data(), int32_t(runs.size())};
    struct {
        int col;
        int want;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 1}, {5, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(CoverageMask_covers(&m, c.col, 0), c.want) << c.col;
    // The top bit alone as a row entry marks the row as empty, so there is no offset to follow and
    // the run size can be 0.
    int32_t empty[1] = {int32_t(0x80000000u)};
    CoverageMask e{5, 1, 0, 0, 0x10000, empty, 4, runs.data(), 0};
    EXPECT_EQ(CoverageMask_covers(&e, 2, 0), 0);

    // Through a paint: the flag bit in unitScale refuses point tests.
    Bitmap *b = nullptr;
    Bitmap_create(&b, 8, 8, 0, 0x10000);
    Surface *s = nullptr;
    Surface_createForBitmap(nullptr, &s, b);
    RasterPaint *p = s->paint;
    p->shapeKind = SHAPE_COVERAGE_MASK;
    p->mask = &m;
    p->maskDivisor = 1;
    int hit = -1;
    ASSERT_EQ(RasterPaint_hitTest(p, 0, 0, s, 2, 0, &hit), 0);
    EXPECT_EQ(hit, 1);
    // The low bits still match the scale of the surface, so the refusal comes from the top bit
    // alone, even for a column that was just a hit.
    m.unitScale |= 0x80000000u;
    EXPECT_EQ(RasterPaint_hitTest(p, 0, 0, s, 2, 0, &hit), RASTER_ERR_MASK_FLAG);
    Surface_destroy(s);
    Bitmap_destroy(b);
}

} // namespace
