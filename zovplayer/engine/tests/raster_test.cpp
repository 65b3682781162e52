// The rasteriser against an independent drawing of the same shapes by cairo: interiors must
// match pixel for pixel, edges within a tolerance; both fill rules and every coverage mode.
#include "shellcommand.h"
#include "testport.h"
#include "zovengine.h"
#include "zovwriter.h"

#include "zovfixed.h"
#include "zovraster.h"
#include "zovsurface.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Poly { std::vector<std::pair<int, int>> pts; };

// A pentagram (self-intersecting: its centre is outside under even-odd, inside under winding)
// and a square with a square hole wound the same way.
std::vector<Poly> testShapes()
{
    return {
        {{{50, 5}, {78, 90}, {6, 36}, {94, 36}, {22, 90}}},
        {{{110, 10}, {190, 10}, {190, 90}, {110, 90}}},
        {{{130, 30}, {170, 30}, {170, 70}, {130, 70}}},
    };
}

struct Image {
    int w, h;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[size_t(y * w + x)]; }
};

Image drawEngine(int rule, int supersampling)
{
    const int W = 200, H = 100, S = 1 << supersampling;
    Image img{W, H, std::vector<uint32_t>(size_t(W * H))};
    ZovSurface surf;
    ZovSurfaceInit(&surf);
    EXPECT_EQ(1, ZovSurfaceSetBuffer(&surf, W, H, img.px.data(), 32, W * 4));
    ZovRaster r;
    ZovRasterInit(&r);
    r.dither = 0;
    ZovRasterAttach(&r, &surf, nullptr, supersampling);
    ZovRasterBeginFrame(&r);
    ZovPaint paint;
    ZovPaintInit(&paint);
    paint.colour = ZovRgbaFromWord(0xFF0000FFu);   // opaque red
    std::vector<ZovEdge> edges;
    for (const Poly &p : testShapes())
        for (size_t i = 0; i < p.pts.size(); ++i) {
            auto a = p.pts[i], b = p.pts[(i + 1) % p.pts.size()];
            if (a.second == b.second) continue;
            ZovEdge e{};
            int dir = 1;
            if (a.second > b.second) { std::swap(a, b); dir = -1; }
            e.x0 = a.first * S; e.y0 = a.second * S; e.x1 = b.first * S; e.y1 = b.second * S;
            e.line = 1; e.rule = uint8_t(rule); e.dir = int8_t(dir); e.paint0 = &paint;
            edges.push_back(e);
        }
    for (size_t i = 0; i + 1 < edges.size(); ++i) edges[i].next = &edges[i + 1];
    ZovRasterAddShape(&r, &edges[0], &paint, nullptr);
    ZovRasterRender(&r);
    ZovRasterFree(&r);
    return img;
}

// The peer's canvas over an image: white, drawing in red; cairoFinish releases it.
cairo_t *cairoCanvas(Image &img, bool antialias)
{
    cairo_surface_t *s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(img.px.data()),
                                                             CAIRO_FORMAT_RGB24, img.w, img.h, img.w * 4);
    cairo_t *cr = cairo_create(s);
    cairo_surface_destroy(s);   // the context holds it
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr, 1, 0, 0);
    return cr;
}

void cairoFinish(cairo_t *cr)
{
    cairo_surface_flush(cairo_get_target(cr));
    cairo_destroy(cr);
}

Image drawCairo(bool evenOdd, bool antialias, const std::vector<Poly> &shapes, double lineWidth = 0)
{
    Image img{200, 100, std::vector<uint32_t>(200 * 100)};
    cairo_t *cr = cairoCanvas(img, antialias);
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    for (const Poly &p : shapes) {
        cairo_move_to(cr, p.pts[0].first, p.pts[0].second);
        for (size_t i = 1; i < p.pts.size(); ++i) cairo_line_to(cr, p.pts[i].first, p.pts[i].second);
        if (lineWidth == 0) cairo_close_path(cr);
    }
    if (lineWidth > 0) {
        cairo_set_line_width(cr, lineWidth);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    } else {
        cairo_fill(cr);
    }
    cairoFinish(cr);
    return img;
}

int channelDiff(uint32_t a, uint32_t b)
{
    int m = 0;
    for (int k = 0; k < 24; k += 8) m = std::max(m, std::abs(int(a >> k & 0xFF) - int(b >> k & 0xFF)));
    return m;
}

// Interior pixels (whose 3x3 neighbourhood is uniform in the peer's drawing) must match;
// edge pixels within the tolerance.
void compare(const Image &mine, const Image &peer, int edgeTolerance, const char *what, int edgeAllowance = 0)
{
    int interiorMismatch = 0, edgeMismatch = 0, interior = 0;
    for (int y = 1; y < peer.h - 1; ++y)
        for (int x = 1; x < peer.w - 1; ++x) {
            bool uniform = true;
            for (int dy = -1; dy <= 1 && uniform; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if ((peer.at(x + dx, y + dy) & 0xFFFFFF) != (peer.at(x, y) & 0xFFFFFF)) { uniform = false; break; }
            int d = channelDiff(mine.at(x, y), peer.at(x, y));
            if (uniform) { ++interior; if (d > 1) ++interiorMismatch; }
            else if (d > edgeTolerance) ++edgeMismatch;
        }
    EXPECT_GT(interior, 1000) << what;
    EXPECT_EQ(0, interiorMismatch) << what;
    EXPECT_LE(edgeMismatch, edgeAllowance) << what;
}

// Plays a one-frame movie into a 32-bit frame buffer at a quality; pixels as 0x00RRGGBB.
Image renderMovie(const zovw::Movie &m, int w, int h, int quality = 2)
{
    zovw::Bytes img = m.image();
    Image mine{w, h, std::vector<uint32_t>(size_t(w * h))};
    ZovInstance *inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
    EXPECT_NE(nullptr, inst);
    if (!inst) return mine;
    ZovSetQuality(inst, quality);
    EXPECT_EQ(1, ZovSetFrameBuffer(inst, w, h, w * 4, 32, mine.px.data()));
    ZovDestroy(inst);
    // Drawn pixels are 0xAARRGGBB words; the first fill of the buffer stores bytes R, G, B, A,
    // which only white (everywhere redrawn at once) ever shows.
    for (auto &px : mine.px) px &= 0xFFFFFF;
    return mine;
}

}  // namespace

TEST(Raster, FillRulesAndCoverageModesMatchAnIndependentDrawing)
{
    struct Case { int rule; bool evenOdd; int ss; int tol; } cases[] = {
        {ZovRuleOne, true, 0, 255},     {ZovRuleWinding, false, 0, 255},
        {ZovRuleOne, true, 1, 100},     {ZovRuleWinding, false, 1, 100},
        {ZovRuleOne, true, 2, 70},      {ZovRuleWinding, false, 2, 70},
    };
    for (const Case &c : cases) {
        testport::reset();
        Image mine = drawEngine(c.rule, c.ss);
        Image peer = drawCairo(c.evenOdd, c.ss > 0, testShapes());
        std::string what = "rule " + std::to_string(c.rule) + " supersampling " + std::to_string(c.ss);
        compare(mine, peer, c.tol, what.c_str());
        // Without anti-aliasing both sample pixel centres: nearly every pixel agrees exactly.
        if (c.ss == 0) {
            int differ = 0;
            for (size_t i = 0; i < mine.px.size(); ++i) differ += channelDiff(mine.px[i], peer.px[i]) > 1;
            EXPECT_LT(differ, 60) << what;
        }
        // The rule decides the pentagram's centre and the hole.
        bool filledCentre = !c.evenOdd;
        EXPECT_EQ(filledCentre, (mine.at(50, 50) & 0xFFFF) == 0) << what;
        EXPECT_EQ(filledCentre, (mine.at(150, 50) & 0xFFFF) == 0) << what;
    }
}

TEST(Raster, StrokedPathsThroughTheEngineMatchAnIndependentDrawing)
{
    using namespace zovw;
    testport::reset();
    Movie m(200, 100);
    Shape s;
    int l = s.addLine({8 * 20, rgba(255, 0, 0)});
    std::vector<Poly> path = {{{{20, 20}, {100, 30}, {60, 80}, {180, 70}}}};
    s.select(0, 0, l);
    s.moveTo(20 * 20, 20 * 20);
    for (size_t i = 1; i < path[0].pts.size(); ++i) s.lineTo(path[0].pts[i].first * 20, path[0].pts[i].second * 20);
    m.add(tag(TagDefineShape, s.body(1, 1)));
    Place p; p.depth = 1; p.character = 1;
    m.add(placeObject2(p));
    m.frame();
    Image mine = renderMovie(m, 200, 100);
    Image peer = drawCairo(false, true, path, 8);
    // Round joins and caps are arcs of quadratic pieces, as the peer's are.
    compare(mine, peer, 140, "stroke width 8", 0);
    EXPECT_EQ(0xFF0000u, mine.at(100, 30) & 0xFFFFFF);
    EXPECT_EQ(0xFFFFFFu, mine.at(100, 50) & 0xFFFFFF);
}

namespace {

struct StrokeCase {
    const char *what;
    std::vector<Poly> path;     // pixels; a curve point is marked by a negative x (control, then end)
    bool closed;
    int widthPx;
    int quality;
    int edgeTolerance;
    int edgeAllowance;
};

// Draws one stroked path through a whole animation image at the given quality.
Image strokeThroughEngine(const StrokeCase &c)
{
    using namespace zovw;
    Movie m(200, 100);
    Shape s;
    int l = s.addLine({c.widthPx * 20, rgba(255, 0, 0)});
    s.select(0, 0, l);
    const auto &pts = c.path[0].pts;
    s.moveTo(pts[0].first * 20, pts[0].second * 20);
    for (size_t i = 1; i < pts.size(); ++i) {
        if (pts[i].first < 0) {
            s.curveTo(-pts[i].first * 20, pts[i].second * 20, pts[i + 1].first * 20, pts[i + 1].second * 20);
            ++i;
        } else {
            s.lineTo(pts[i].first * 20, pts[i].second * 20);
        }
    }
    if (c.closed) s.lineTo(pts[0].first * 20, pts[0].second * 20);
    m.add(tag(TagDefineShape, s.body(1, 1)));
    Place p; p.depth = 1; p.character = 1;
    m.add(placeObject2(p));
    m.frame();
    return renderMovie(m, 200, 100, c.quality);
}

Image strokeThroughCairo(const StrokeCase &c)
{
    Image img{200, 100, std::vector<uint32_t>(200 * 100)};
    cairo_t *cr = cairoCanvas(img, c.quality != 0);
    const auto &pts = c.path[0].pts;
    cairo_move_to(cr, pts[0].first, pts[0].second);
    double lx = pts[0].first, ly = pts[0].second;
    for (size_t i = 1; i < pts.size(); ++i) {
        if (pts[i].first < 0) {
            double cx = -pts[i].first, cy = pts[i].second, x = pts[i + 1].first, y = pts[i + 1].second;
            cairo_curve_to(cr, lx + 2.0 / 3 * (cx - lx), ly + 2.0 / 3 * (cy - ly), x + 2.0 / 3 * (cx - x),
                           y + 2.0 / 3 * (cy - y), x, y);
            lx = x; ly = y;
            ++i;
        } else {
            cairo_line_to(cr, pts[i].first, pts[i].second);
            lx = pts[i].first; ly = pts[i].second;
        }
    }
    if (c.closed) cairo_close_path(cr);
    cairo_set_line_width(cr, c.widthPx);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    cairoFinish(cr);
    return img;
}

}  // namespace

TEST(Raster, StrokeOutlinesWithRoundJoinsAndCapsMatchAnIndependentDrawing)
{
    const std::vector<Poly> zigzag = {{{{20, 20}, {100, 30}, {60, 80}, {180, 70}}}};
    const std::vector<Poly> square = {{{{40, 20}, {160, 20}, {160, 80}, {40, 80}}}};
    const std::vector<Poly> bend = {{{{20, 80}, {-100, -40}, {180, 80}}}};   // one quadratic
    const std::vector<Poly> wave = {{{{10, 50}, {-40, 0}, {70, 50}, {-100, 100}, {130, 50}, {170, 20}}}};
    StrokeCase cases[] = {
        {"open zigzag, width 8", zigzag, false, 8, 2, 140, 0},
        {"closed square, width 10", square, true, 10, 2, 140, 0},
        {"bent curve, width 12", bend, false, 12, 2, 140, 12},   // offset sides are refitted curves
        {"curves and a line, width 6", wave, false, 6, 2, 140, 0},
        {"zigzag, width 8, 2x2 samples", zigzag, false, 8, 1, 140, 0},
        {"zigzag, width 8, no anti-aliasing", zigzag, false, 8, 0, 255, 0},
    };
    for (const StrokeCase &c : cases) {
        testport::reset();
        Image mine = strokeThroughEngine(c);
        Image peer = strokeThroughCairo(c);
        compare(mine, peer, c.edgeTolerance, c.what, c.edgeAllowance);
    }
}

TEST(Raster, GradientFillsMatchAnIndependentDrawing)
{
    using namespace zovw;
    testport::reset();
    // Two circles of radius 30 px: a linear gradient red to blue across the left one, a radial
    // gradient yellow, green, black from the centre of the right one.
    const int R = 30;
    const int cxs[2] = {50, 140};
    auto circle = [](Shape &s, int cx, int cy, int r) {
        const double k = 1.0 / std::cos(M_PI / 8);
        s.moveTo(cx + r, cy);
        for (int j = 0; j < 8; ++j) {
            double am = j * M_PI / 4 + M_PI / 8, a1 = (j + 1) * M_PI / 4;
            s.curveTo(int(std::lround(cx + r * k * std::cos(am))), int(std::lround(cy + r * k * std::sin(am))),
                      int(std::lround(cx + r * std::cos(a1))), int(std::lround(cy + r * std::sin(a1))));
        }
    };
    Movie m(200, 100);
    Shape s;
    int rt = R * 20;
    int lin = s.addFill(FillStyle::linear(Matrix::scale(4 * rt, 4 * rt, cxs[0] * 20, 50 * 20),
                                          {{0, rgba(255, 0, 0)}, {255, rgba(0, 0, 255)}}));
    int rad = s.addFill(FillStyle::radial(Matrix::scale(4 * rt, 4 * rt, cxs[1] * 20, 50 * 20),
                                          {{0, rgba(255, 255, 0)}, {128, rgba(0, 160, 0)}, {255, rgba(0, 0, 0)}}));
    s.select(0, lin, 0);
    circle(s, cxs[0] * 20, 1000, rt);
    s.select(0, rad, 0);
    circle(s, cxs[1] * 20, 1000, rt);
    m.add(tag(TagDefineShape3, s.body(1, 3)));
    Place p; p.depth = 1; p.character = 1;
    m.add(placeObject2(p));
    m.frame();
    Image mine = renderMovie(m, 200, 100);

    Image peer{200, 100, std::vector<uint32_t>(200 * 100)};
    cairo_t *cr = cairoCanvas(peer, true);
    cairo_pattern_t *pl = cairo_pattern_create_linear(cxs[0] - R, 50, cxs[0] + R, 50);
    cairo_pattern_add_color_stop_rgb(pl, 0, 1, 0, 0);
    cairo_pattern_add_color_stop_rgb(pl, 1, 0, 0, 1);
    cairo_arc(cr, cxs[0], 50, R, 0, 2 * M_PI);
    cairo_set_source(cr, pl);
    cairo_fill(cr);
    cairo_pattern_t *pr = cairo_pattern_create_radial(cxs[1], 50, 0, cxs[1], 50, R);
    cairo_pattern_add_color_stop_rgb(pr, 0, 1, 1, 0);
    cairo_pattern_add_color_stop_rgb(pr, 128.0 / 255, 0, 160.0 / 255, 0);
    cairo_pattern_add_color_stop_rgb(pr, 1, 0, 0, 0);
    cairo_arc(cr, cxs[1], 50, R, 0, 2 * M_PI);
    cairo_set_source(cr, pr);
    cairo_fill(cr);
    cairo_pattern_destroy(pl);
    cairo_pattern_destroy(pr);
    cairoFinish(cr);

    int inside = 0, worstInside = 0, edgeMismatch = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            int d = channelDiff(mine.at(x, y), peer.at(x, y));
            double dist = 1e9;
            for (int cx : cxs) dist = std::min(dist, std::hypot(x + 0.5 - cx, y + 0.5 - 50));
            if (dist < R - 2) { ++inside; worstInside = std::max(worstInside, d); }
            else if (d > 140) ++edgeMismatch;
        }
    EXPECT_GT(inside, 4000);
    EXPECT_LE(worstInside, 8) << "gradient colours inside the circles";
    EXPECT_EQ(0, edgeMismatch);
}

namespace {

// Rasterises closed polygons (sample units) with one opaque red paint on a 20 x 20 white
// 32-bit surface; the clip may start lower than the surface.
Image rasterPolygons(const std::vector<std::vector<std::pair<int, int>>> &polys, int rule, int supersampling,
                     const ZovRect *clip = nullptr)
{
    Image img{20, 20, std::vector<uint32_t>(400, 0xFFFFFFFFu)};
    ZovSurface surf;
    ZovSurfaceInit(&surf);
    EXPECT_EQ(1, ZovSurfaceSetBuffer(&surf, 20, 20, img.px.data(), 32, 80));
    ZovRaster r;
    ZovRasterInit(&r);
    r.dither = 0;
    ZovRasterAttach(&r, &surf, clip, supersampling);
    ZovRasterBeginFrame(&r);
    ZovPaint paint;
    ZovPaintInit(&paint);
    paint.colour = ZovRgbaFromWord(0xFF0000FFu);
    std::vector<ZovEdge> edges;
    edges.reserve(64);
    for (const auto &p : polys)
        for (size_t i = 0; i < p.size(); ++i) {
            auto a = p[i], b = p[(i + 1) % p.size()];
            if (a.second == b.second) continue;
            ZovEdge e{};
            int dir = 1;
            if (a.second > b.second) { std::swap(a, b); dir = -1; }
            e.x0 = a.first; e.y0 = a.second; e.x1 = b.first; e.y1 = b.second;
            e.cx = (e.x0 + e.x1) / 2; e.cy = (e.y0 + e.y1) / 2;
            e.line = 1; e.rule = uint8_t(rule); e.dir = int8_t(dir); e.paint0 = &paint;
            edges.push_back(e);
        }
    for (size_t i = 0; i + 1 < edges.size(); ++i) edges[i].next = &edges[i + 1];
    if (!edges.empty()) ZovRasterAddShape(&r, &edges[0], &paint, nullptr);
    ZovRasterRender(&r);
    ZovRasterFree(&r);
    return img;
}

}  // namespace

TEST(Raster, WindingCoverageAndClipEdgeCases)
{
    testport::reset();
    using Poly2 = std::vector<std::pair<int, int>>;
    Poly2 outer = {{2, 2}, {18, 2}, {18, 18}, {2, 18}};
    Poly2 innerSame = {{6, 6}, {14, 6}, {14, 14}, {6, 14}};
    Poly2 innerOpposite = {{6, 6}, {6, 14}, {14, 14}, {14, 6}};
    const uint32_t red = 0xFF0000, white = 0xFFFFFF;
    auto rgb = [](const Image &img, int x, int y) { return img.at(x, y) & 0xFFFFFF; };   // 0xAARRGGBB words
    // Nested outlines wound the same way count 2 inside the inner one: filled.
    Image same = rasterPolygons({outer, innerSame}, ZovRuleWinding, 0);
    EXPECT_EQ(red, rgb(same, 10, 10));
    EXPECT_EQ(red, rgb(same, 4, 4));
    // Wound against each other they cancel: a hole.
    Image opposite = rasterPolygons({outer, innerOpposite}, ZovRuleWinding, 0);
    EXPECT_EQ(white, rgb(opposite, 10, 10));
    EXPECT_EQ(red, rgb(opposite, 4, 4));
    // 2 x 2 samples: a vertical edge at sample column 2p + 1 covers half of pixel p.
    Image half = rasterPolygons({{{11, 0}, {40, 0}, {40, 40}, {11, 40}}}, ZovRuleOne, 1);
    uint32_t h = rgb(half, 5, 10);
    EXPECT_EQ(0xFFu, h >> 16);
    EXPECT_NEAR(int(h >> 8 & 0xFF), 128, 2);
    EXPECT_NEAR(int(h & 0xFF), 128, 2);
    EXPECT_EQ(red, rgb(half, 6, 10));
    EXPECT_EQ(white, rgb(half, 4, 10));
    // A shape wholly above a clip that starts lower draws nothing; a line's x on the clip's
    // first row comes from its own equation, not from where the clip starts.
    ZovRect low = {0, 20, 10, 20};
    Image above = rasterPolygons({{{2, 2}, {18, 2}, {18, 8}, {2, 8}}}, ZovRuleOne, 0, &low);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(0xFFFFFFFFu, above.at(x, y));
    Poly2 slanted = {{0, 0}, {10, 0}, {20, 20}, {0, 20}};
    Image whole = rasterPolygons({slanted}, ZovRuleOne, 0);
    Image clipped = rasterPolygons({slanted}, ZovRuleOne, 0, &low);
    for (int y = 10; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(whole.at(x, y), clipped.at(x, y)) << x << "," << y;
}

// The 8-bit indexed format against a python3 reference written from its description: the inverse
// map of a table of irregular colours, and rows of colours in the three dither modes.
TEST(ColorTable, InverseMapAndDitherModesMatchTheReference)
{
    std::vector<uint32_t> list = {23};
    uint32_t rng = 99;
    auto next = [&] { rng = rng * 1664525u + 1013904223u; return rng >> 8; };
    std::string colours;
    for (int i = 0; i < 23; ++i) {
        const uint32_t c = next() & 0xFFFFFF;
        list.push_back(c);
        char hex[16];
        snprintf(hex, sizeof hex, "%s%06x", i ? "," : "", c);
        colours += hex;
    }
    const int width = 37, height = 11;
    std::vector<ZovRgba> px;
    std::string pixels;
    for (int i = 0; i < width * height; ++i) {
        const uint32_t v = next();
        ZovRgba c = {uint16_t(v & 0xFF), uint16_t(v >> 8 & 0xFF), uint16_t(v >> 16 & 0xFF), 255};
        px.push_back(c);
        pixels += (i ? "," : "") + std::to_string(c.r) + ":" + std::to_string(c.g) + ":" + std::to_string(c.b);
    }
    const std::string out = shellOutput(std::string("python3 ") + ZOV_ENGINE_TESTS_DIR + "/dither_reference.py " + colours + " " +
                                              std::to_string(width) + " " + std::to_string(height) + " " + pixels);
    std::istringstream lines(out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << "python3 is needed";
    ZovColorTable *table = ZovColorTableCreate(list.data());
    ASSERT_NE(nullptr, table);
    {
        std::istringstream in(line);
        int mismatches = 0;
        for (int cell = 0; cell < 4096; ++cell) {
            int want = -1;
            in >> want;
            mismatches += want != table->inverse[cell];
        }
        EXPECT_EQ(0, mismatches);
    }
    std::vector<uint8_t> buffer(size_t(width + 3) * height, 0xEE);
    ZovSurface s;
    ZovSurfaceInit(&s);
    ASSERT_EQ(1, ZovSurfaceSetBuffer(&s, width, height, buffer.data(), 8, width + 3));
    ZovSurfaceAttachColorTable(&s, table);
    for (int mode = 0; mode <= 2; ++mode) {
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream in(line);
        for (int y = 0; y < height; ++y)
            ZovSpanWrite(&s, y, 0, width, &px[size_t(y) * width], mode);
        int mismatches = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                int want = -1;
                in >> want;
                mismatches += want != buffer[size_t(y) * (width + 3) + x];
            }
        EXPECT_EQ(0, mismatches) << "mode " << mode;
        EXPECT_EQ(0xEE, buffer[width]) << "nothing past the row";
    }
    ZovColorTableRelease(table);
    ZovSurfaceRelease(&s);

    // Tables the host may not attach.
    const uint32_t none[] = {0};
    EXPECT_EQ(nullptr, ZovColorTableCreate(none));
    std::vector<uint32_t> tooMany(258, 0);
    tooMany[0] = 257;
    EXPECT_EQ(nullptr, ZovColorTableCreate(tooMany.data()));
    // One colour fills the whole map.
    const uint32_t one[] = {1, 0x123456};
    ZovColorTable *single = ZovColorTableCreate(one);
    ASSERT_NE(nullptr, single);
    for (int cell = 0; cell < 4096; ++cell) ASSERT_EQ(0, single->inverse[cell]);
    ZovColorTableRelease(single);
}

// Each format's writer packs a run clipped to the surface: a run starting left of it and ending
// right of it writes only the surface's pixels, from the matching colours, into the right row of a
// bottom-up buffer; the rows around it and the padding stay untouched.
TEST(SpanWriters, EachFormatPacksTheClippedRun)
{
    const int W = 4, H = 3;
    std::vector<ZovRgba> run;
    for (int i = 0; i < W + 4; ++i)
        run.push_back(ZovRgba{uint16_t(30 * i + 5), uint16_t(200 - 20 * i), uint16_t(17 * i + 100), 255});
    struct Case { int bits, format; std::function<uint32_t(const ZovRgba &)> pack; } cases[] = {
        {8, ZovFormat8, [](const ZovRgba &c) { return uint32_t(ZovPack332(&c)); }},
        {12, ZovFormat444, [](const ZovRgba &c) { return uint32_t(ZovPack444(&c)); }},
        {16, ZovFormat565, [](const ZovRgba &c) { return uint32_t(ZovPack565(&c)); }},
        {24, ZovFormat888, [](const ZovRgba &c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }},
        {32, ZovFormatArgb, [](const ZovRgba &c) { return ZovPackArgb(&c); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.bits);
        const int bpp = (k.bits + 7) / 8, stride = W * bpp + 4;
        std::vector<uint8_t> buf(size_t(stride) * H, 0xEE);
        ZovSurface s;
        ZovSurfaceInit(&s);
        ASSERT_EQ(1, ZovSurfaceSetBuffer(&s, W, H, buf.data(), k.bits, stride));
        ASSERT_EQ(k.format, s.format);
        s.bottomUp = 1;
        ZovSpanWrite(&s, 0, -2, W + 2, run.data(), 0);   // row 0 is the last in memory
        ZovSpanWrite(&s, H, 0, W, run.data(), 0);        // below the surface: nothing
        for (int y = 0; y < H; ++y)
            for (int i = 0; i < stride; ++i) {
                const uint8_t got = buf[size_t(y) * stride + i];
                if (y != H - 1 || i >= W * bpp) {
                    EXPECT_EQ(0xEE, got) << "row " << y << " byte " << i;
                    continue;
                }
                const uint32_t want = k.pack(run[size_t(i / bpp + 2)]);
                EXPECT_EQ(uint8_t(want >> 8 * (i % bpp)), got) << "byte " << i;
            }
    }
}

// Radial gradients take an integer square root per sample: it must be the exact floor of the root
// at squares, next to them and at the ends of the range, as the bit-by-bit root was.
TEST(ZovIsqrt, FloorOfTheRootEverywhere)
{
    auto reference = [](uint64_t v) {
        uint64_t r = 0, bit = (uint64_t)1 << 62;
        while (bit > v) bit >>= 2;
        while (bit) {
            if (v >= r + bit) { v -= r + bit; r = (r >> 1) + bit; }
            else r >>= 1;
            bit >>= 2;
        }
        return (uint32_t)r;
    };
    std::vector<uint64_t> values = {0, 1, 2, 3, 4, 5, ~0ull, ~0ull - 1, 1ull << 63, (1ull << 53) + 1};
    for (uint64_t k : {2ull, 3ull, 255ull, 65535ull, 65536ull, 94906265ull, 94906266ull, 3037000499ull,
                       4294967295ull, (1ull << 26) + 1, (1ull << 27) - 1})
        for (int d = -2; d <= 2; ++d)
            values.push_back(k * k + uint64_t(int64_t(d)));
    std::mt19937_64 rng(5);
    for (int i = 0; i < 200000; ++i)
        values.push_back(rng() >> (rng() % 64));
    for (uint64_t v : values)
        ASSERT_EQ(reference(v), ZovIsqrt64(v)) << v;
}

// Bitmaps of every pixel type: rows padded to four bytes, colour tables for the indexed types,
// file byte order turned into the engine's, and each texel read back as a premultiplied word.
TEST(Bitmap, CreateSwapAndReadEveryPixelType)
{
    testport::reset();
    const uint32_t list[] = {4, 0xFF000000u, 0xFFFF0000u, 0x80404040u, 0xFF0000FFu};
    struct Case { int type, width, rowBytes; std::vector<uint8_t> row; std::vector<uint32_t> texels; } cases[] = {
        // 1 bit: most significant bit first
        {0, 10, 4, {0xA0, 0x40}, {0xFFFF0000u, 0xFF000000u, 0xFFFF0000u, 0xFF000000u, 0xFF000000u,
                                  0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFFFF0000u}},
        // 2 bits: entries 3, 2, 1, 0
        {1, 4, 4, {0xE4}, {0xFF0000FFu, 0x80404040u, 0xFFFF0000u, 0xFF000000u}},
        // 4 bits: the high nibble is the even pixel; an index past the table reads 0
        {2, 3, 4, {0x21, 0x70}, {0x80404040u, 0xFFFF0000u, 0u}},
        {3, 5, 8, {3, 0, 1, 2, 9}, {0xFF0000FFu, 0xFF000000u, 0xFFFF0000u, 0x80404040u, 0u}},
        // 5-5-5 stored high byte first: 0x7FFF white, 0x7C00 red, 0x3198 (12, 12, 24)
        {4, 3, 8, {0x7F, 0xFF, 0x7C, 0x00, 0x31, 0x98}, {0xFFFFFFFFu, 0xFFFF0000u, 0xFF5F5FC7u}},
        // 32-bit A, R, G, B groups
        {5, 2, 8, {0x80, 0x40, 0x20, 0x10, 0xFF, 0x01, 0x02, 0x03}, {0x80402010u, 0xFF010203u}},
    };
    for (const Case &c : cases) {
        ZovBitmap bm;
        ZovBitmapInit(&bm);
        ASSERT_EQ(1, ZovBitmapCreate(&bm, c.type, c.width, 2, c.type <= 3 ? list : nullptr)) << c.type;
        EXPECT_EQ(c.rowBytes, bm.bytesPerRow) << c.type;
        EXPECT_EQ(0, bm.useCount);
        EXPECT_EQ(c.type <= 3 ? 1 : 0, bm.translucentTable) << c.type;
        EXPECT_EQ(c.type <= 3, bm.colorTable != nullptr) << c.type;
        uint8_t *px = reinterpret_cast<uint8_t *>(bm.pixels);
        std::fill(px, px + 2 * bm.bytesPerRow, 0);
        std::vector<uint8_t> row = c.row;
        ZovBitmapSwapBytes(row.data(), row.size(), c.type);
        std::copy(row.begin(), row.end(), px + bm.bytesPerRow);   // second row
        for (size_t x = 0; x < c.texels.size(); ++x) {
            EXPECT_EQ(c.texels[x], ZovBitmapTexel(&bm, int(x), 1)) << "type " << c.type << " x " << x;
            ZovRgba want = ZovRgbaFromArgb(c.texels[x]), got = ZovBitmapTexelRgba(&bm, int(x), 1);
            EXPECT_TRUE(want.b == got.b && want.g == got.g && want.r == got.r && want.a == got.a) << c.type << " " << x;
        }
        if (c.type == 5) {
            bm.noAlpha = 1;
            EXPECT_EQ(0xFF402010u, ZovBitmapTexel(&bm, 0, 1));
            EXPECT_EQ(255, ZovBitmapTexelRgba(&bm, 0, 1).a);
        }
        ZovBitmapUse(&bm);
        ZovBitmapUse(&bm);
        ZovBitmapUnuse(&bm);
        EXPECT_EQ(1, bm.useCount);
        ZovBitmapFree(&bm);
        EXPECT_FALSE(ZovBitmapHasPixels(&bm));
    }
    // Only alpha below 255 in the list marks the table translucent; other types keep their bytes.
    const uint32_t opaque[] = {2, 0xFF102030u, 0xFFFFFFFFu};
    ZovBitmap bm;
    ASSERT_EQ(1, ZovBitmapCreate(&bm, 3, 1, 1, opaque));
    EXPECT_EQ(0, bm.translucentTable);
    EXPECT_EQ(2u, bm.colorTable[0]);
    ZovBitmapFree(&bm);
    uint8_t bytes[] = {1, 2, 3, 4};
    ZovBitmapSwapBytes(bytes, 4, 3);
    EXPECT_EQ(1, bytes[0]);
    EXPECT_EQ(4, bytes[3]);
    EXPECT_EQ(0, ZovBitmapCreate(&bm, 7, 4, 4, nullptr));
    ZovBitmapFree(&bm);
}

TEST(Surface, ColourConversionsAndBlends)
{
    auto eq = [](ZovRgba c, int b, int g, int r, int a) { return c.b == b && c.g == g && c.r == r && c.a == a; };
    EXPECT_TRUE(eq(ZovRgbaFrom555(0x7FFF), 255, 255, 255, 255));
    EXPECT_TRUE(eq(ZovRgbaFrom555(12 << 10 | 12 << 5 | 12), 95, 95, 95, 255));
    EXPECT_TRUE(eq(ZovRgbaFromArgbOpaque(0x10203040u, 0), 0x40, 0x30, 0x20, 0x10));
    EXPECT_TRUE(eq(ZovRgbaFromArgbOpaque(0x10203040u, 1), 0x40, 0x30, 0x20, 255));
    ZovRgba c = {200, 100, 50, 255};
    EXPECT_EQ(0, ZovRgbaPremultiply(&c));
    EXPECT_TRUE(eq(c, 200, 100, 50, 255));
    c.a = 128;
    EXPECT_EQ(1, ZovRgbaPremultiply(&c));
    EXPECT_TRUE(eq(c, 129 * 200 >> 8, 129 * 100 >> 8, 129 * 50 >> 8, 128));
    c = {255, 255, 255, 0};
    EXPECT_EQ(1, ZovRgbaPremultiply(&c));
    EXPECT_TRUE(eq(c, 0, 0, 0, 0));
    // White of alpha 0 under a source keeps the source's own alpha.
    ZovRgba run[3], src[3] = {{0, 0, 128, 128}, {0, 0, 0, 0}, {10, 20, 30, 255}};
    ZovSpanWhite(run, 3);
    EXPECT_TRUE(eq(run[1], 255, 255, 255, 0));
    ZovRgbaOverRun(src, run, 3);
    EXPECT_TRUE(eq(run[0], 127, 127, 255, 128));
    EXPECT_TRUE(eq(run[1], 255, 255, 255, 0));
    EXPECT_TRUE(eq(run[2], 10, 20, 30, 255));
    ZovRgba half = {0, 64, 0, 128}, dst[2] = {{255, 255, 255, 255}, {0, 0, 0, 0}};
    ZovRgbaOverConst(&half, dst, 2);
    EXPECT_TRUE(eq(dst[0], 127, 191, 127, 255));
    EXPECT_TRUE(eq(dst[1], 0, 64, 0, 128));
    // Clearing to white touches every byte of the rows, padding included, and needs pixels.
    std::vector<uint8_t> buf(3 * 12 + 4, 0x11);
    ZovSurface s;
    ZovSurfaceInit(&s);
    ZovSurfaceClearWhite(&s);
    ASSERT_EQ(1, ZovSurfaceSetBuffer(&s, 5, 3, buf.data(), 16, 12));
    ZovSurfaceClearWhite(&s);
    for (size_t i = 0; i < 36; ++i) ASSERT_EQ(0xFF, buf[i]) << i;
    EXPECT_EQ(0x11, buf[36]);
}

namespace {

struct RasterFixture {
    std::vector<uint32_t> px;
    ZovSurface surf;
    ZovRaster r;
    RasterFixture(int w, int h, int ss, const ZovRect *clip = nullptr) : px(size_t(w * h), 0)
    {
        ZovSurfaceInit(&surf);
        ZovSurfaceSetBuffer(&surf, w, h, px.data(), 32, w * 4);
        ZovRasterInit(&r);
        r.dither = 0;
        ZovRasterAttach(&r, &surf, clip, ss);
        ZovRasterBeginFrame(&r);
    }
    ~RasterFixture() { ZovRasterFree(&r); }
};

ZovEdge lineEdge(int x0, int y0, int x1, int y1, ZovPaint *p, int rule = ZovRuleOne)
{
    ZovEdge e{};
    e.x0 = x0; e.y0 = y0; e.x1 = x1; e.y1 = y1;
    e.line = 1; e.rule = uint8_t(rule); e.dir = 1; e.paint0 = p;
    return e;
}

// An opaque red paint between two vertical edges at sample columns x0 and x1, from sample row 0
// down to y1: one shape.
struct RedBar {
    ZovPaint p;
    ZovEdge e[2];
    RedBar(int x0, int x1, int y1)
    {
        ZovPaintInit(&p);
        p.colour = ZovRgbaFromWord(0xFF0000FFu);
        e[0] = lineEdge(x0, 0, x0, y1, &p);
        e[1] = lineEdge(x1, 0, x1, y1, &p);
        e[0].next = &e[1];
    }
    RedBar(const RedBar &) = delete;
    void addTo(ZovRaster &r) { ZovRasterAddShape(&r, &e[0], &p, nullptr); }
};

// FNV-1a of a picture's pixels.
uint64_t pictureHash(const std::vector<uint32_t> &px)
{
    uint64_t h = 1469598103934665603ull;
    for (uint32_t v : px) { h ^= v; h *= 1099511628211ull; }
    return h;
}

}  // namespace

// Edges are filed under their first sample row inside the clip; edges wholly above or below it
// are not, and without row buckets nothing is.
TEST(Raster, EdgesAreFiledUnderTheirFirstRowInTheClip)
{
    testport::reset();
    ZovRect clip = {0, 10, 2, 8};
    RasterFixture f(10, 10, 1, &clip);   // sample rows 4 .. 15
    EXPECT_EQ(1, ZovRasterPoolsReady(&f.r));
    EXPECT_EQ(4, f.r.ymin);
    EXPECT_EQ(16, f.r.ymax);
    ZovPaint p;
    ZovPaintInit(&p);
    ZovEdge e[5] = {lineEdge(0, 0, 0, 4, &p),    // ends where the clip starts
                    lineEdge(0, 0, 0, 6, &p),    // reaches in from above: the first row
                    lineEdge(0, 9, 0, 12, &p),   // row 9
                    lineEdge(0, 16, 0, 18, &p),  // starts on the clip's end: kept, never reached
                    lineEdge(0, 17, 0, 19, &p)}; // below
    for (int i = 0; i < 4; ++i) e[i].next = &e[i + 1];
    ZovRasterAddEdges(&f.r, &e[0]);
    EXPECT_EQ(1, f.r.hasEdges);
    EXPECT_EQ(&e[1], f.r.buckets[0]);
    EXPECT_EQ(&e[2], f.r.buckets[5]);
    EXPECT_EQ(&e[3], f.r.buckets[12]);
    int filed = 0;
    for (int i = 0; i < f.r.bucketCap; ++i)
        for (ZovEdge *b = f.r.buckets[i]; b; b = b->link) ++filed;
    EXPECT_EQ(3, filed);
    // Flushing renders and begins the next frame; with nothing added it does nothing.
    ZovRasterFlush(&f.r);
    EXPECT_EQ(1, f.r.drawn);
    EXPECT_EQ(0, f.r.hasEdges);
    EXPECT_EQ(nullptr, f.r.buckets[5]);
    f.r.drawn = 0;
    ZovRasterFlush(&f.r);
    EXPECT_EQ(0, f.r.drawn);
    ZovRaster bare;
    ZovRasterInit(&bare);
    ZovRasterAttach(&bare, &f.surf, nullptr, 0);
    ZovRasterAddEdges(&bare, &e[0]);
    EXPECT_EQ(0, bare.hasEdges);
    ZovRasterFree(&bare);
}

TEST(Raster, ActiveEdgesSortByXAndEqualOnesKeepTheirOrder)
{
    ZovActiveEdge a[6] = {};
    const int xs[6] = {5, 3, 5, -2, 3, 9};
    ZovRaster r;
    std::memset(static_cast<void *>(&r), 0, sizeof r);
    for (int i = 0; i < 6; ++i) {
        a[i].x = xs[i];
        a[i].next = i < 5 ? &a[i + 1] : nullptr;
        a[i].prev = i > 0 ? &a[i - 1] : nullptr;
    }
    r.activeEdges = &a[0];
    ZovRasterSortActive(&r);
    std::vector<ZovActiveEdge *> order;
    for (ZovActiveEdge *e = r.activeEdges; e; e = e->next) {
        if (!order.empty()) { EXPECT_EQ(order.back(), e->prev); }
        order.push_back(e);
    }
    std::vector<ZovActiveEdge *> want = {&a[3], &a[1], &a[4], &a[0], &a[2], &a[5]};
    EXPECT_EQ(want, order);
}

// The active paints stay ordered by sort key (a paint switched on goes after those of equal
// key); a change beneath an opaque unmasked paint draws no span, any other change does.
TEST(Raster, PaintsStackBySortKeyAndHiddenChangesDrawNoSpan)
{
    testport::reset();
    RasterFixture f(20, 1, 0);
    f.r.y = 0;
    f.r.spanEnd = 0;
    ZovPaint low, mid, mid2, top;
    for (ZovPaint *p : {&low, &mid, &mid2, &top}) ZovPaintInit(p);
    low.sortKey = 0x10000; mid.sortKey = mid2.sortKey = 0x20000; top.sortKey = 0x30000;
    low.colour = ZovRgbaFromWord(0xFF0000FFu);
    top.colour = ZovRgbaFromWord(0xFFFF0000u);
    mid.transparent = mid2.transparent = 1;
    ZovRasterPaintOn(&f.r, &low, 2);     // visible: the span before it (backdrop) is drawn
    EXPECT_EQ(2, f.r.spanEnd);
    ZovRasterPaintOn(&f.r, &top, 5);
    EXPECT_EQ(5, f.r.spanEnd);
    ZovRasterPaintOn(&f.r, &mid, 7);     // under the opaque top: nothing to draw
    EXPECT_EQ(5, f.r.spanEnd);
    ZovRasterPaintOn(&f.r, &mid2, 8);
    EXPECT_EQ(5, f.r.spanEnd);
    std::vector<ZovPaint *> order;
    for (ZovPaint *p = f.r.activePaints; p; p = p->activeNext) order.push_back(p);
    EXPECT_EQ((std::vector<ZovPaint *>{&top, &mid, &mid2, &low}), order);
    top.mask = &low;                     // a masked paint hides nothing (its mask is inside here)
    low.inside = 1;
    ZovRasterPaintOff(&f.r, &mid, 9);
    EXPECT_EQ(9, f.r.spanEnd);
    top.mask = nullptr;
    ZovRasterPaintOff(&f.r, &top, 12);
    EXPECT_EQ(12, f.r.spanEnd);
    // What was drawn: backdrop, red, blue.
    EXPECT_EQ(0xFFFFFFFFu, f.px[1]);
    EXPECT_EQ(0xFFFF0000u, f.px[2]);
    EXPECT_EQ(0xFF0000FFu, f.px[5]);
    EXPECT_EQ(0xFF0000FFu, f.px[11]);
    EXPECT_EQ(0u, f.px[12]);
    for (ZovPaint *p = f.r.activePaints; p; p = p->activeNext) p->inside = 0;
}

// Runs keep one stack of visible paints per sub-row: uniform while they repeat the first one,
// transparent when a translucent paint was met, at most twelve paints (the last overwritten),
// four sub-rows at most.
TEST(Raster, RunsRecordSubRowsAndSumTheirColours)
{
    testport::reset();
    RasterFixture f(8, 2, 1);
    ZovPaint red, blue, glass[14];
    ZovPaintInit(&red);
    ZovPaintInit(&blue);
    red.colour = {0, 0, 255, 255};
    blue.colour = {255, 0, 0, 255};
    red.sortKey = 1;
    blue.sortKey = 2;
    ZovRun run;
    std::memset(static_cast<void *>(&run), 0, sizeof run);
    run.x0 = 0; run.x1 = 16; run.uniform = 1;
    f.r.activePaints = &red;
    ZovRunRecord(&f.r, &run);
    ZovRunRecord(&f.r, &run);
    EXPECT_EQ(2, run.n);
    EXPECT_EQ(1, run.uniform);
    EXPECT_EQ(0, run.transparent);
    ZovRgba sum = ZovRunColor(&f.r, &run, 0, 0);
    EXPECT_EQ(510, sum.r);
    EXPECT_EQ(510, sum.a);
    // Every record is a stack of its own: one holding the same paints keeps the run uniform, one
    // holding others does not, and the sum counts each sub-row with its own colour.
    EXPECT_NE(run.rows[0], run.rows[1]);
    f.r.activePaints = &blue;
    ZovRunRecord(&f.r, &run);
    EXPECT_EQ(3, run.n);
    EXPECT_EQ(0, run.uniform);
    sum = ZovRunColor(&f.r, &run, 0, 0);
    EXPECT_EQ(510, sum.r);
    EXPECT_EQ(255, sum.b);
    EXPECT_EQ(765, sum.a);
    f.r.activePaints = &red;
    ZovRunRecord(&f.r, &run);
    ZovRunRecord(&f.r, &run);
    EXPECT_EQ(4, run.n);
    EXPECT_EQ(765, ZovRunColor(&f.r, &run, 0, 0).r);
    // Fourteen translucent paints over nothing: twelve kept, the last one in the twelfth slot.
    for (int i = 0; i < 14; ++i) {
        ZovPaintInit(&glass[i]);
        glass[i].transparent = 1;
        glass[i].colour = {0, 0, 0, 0};
        glass[i].activeNext = i < 13 ? &glass[i + 1] : nullptr;
    }
    glass[13].colour = {0, 0, 128, 128};
    ZovRun t;
    std::memset(static_cast<void *>(&t), 0, sizeof t);
    t.uniform = 1;
    f.r.activePaints = &glass[0];
    ZovRunRecord(&f.r, &t);
    EXPECT_EQ(1, t.n);
    EXPECT_EQ(1, t.transparent);
    EXPECT_EQ(12, t.rows[0]->count);
    EXPECT_EQ(&glass[13], t.rows[0]->paints[11]);
    sum = ZovRunColor(&f.r, &t, 0, 0);
    EXPECT_EQ(128, sum.r);
    EXPECT_EQ(128, sum.a);
    // Nothing visible: no sub-row is recorded.
    f.r.activePaints = nullptr;
    ZovRunRecord(&f.r, &t);
    EXPECT_EQ(1, t.n);
}

// Supersampled pixels are the average of their samples: two overlapping rectangles, one
// translucent, with edges at every sub-pixel offset, against the mean of the samples each
// pixel holds.
TEST(Raster, SupersampledPixelsAverageTheirSamples)
{
    testport::reset();
    for (int ss : {1, 2}) {
        const int S = 1 << ss, W = 12, H = 10;
        RasterFixture f(W, H, ss);
        f.r.backdrop = {255, 255, 255, 255};
        ZovPaint red, glass;
        ZovPaintInit(&red);
        ZovPaintInit(&glass);
        red.colour = {0, 0, 255, 255};
        glass.colour = {100, 0, 0, 100};    // translucent blue, premultiplied
        glass.transparent = 1;
        struct Rect { int x0, y0, x1, y1; ZovPaint *p; } rects[] = {
            {1 * S + 1, 1 * S + (S - 1), 8 * S + S / 2, 7 * S + 1, &red},
            {4 * S + (S - 1), 3 * S + 1, 11 * S + 1, 9 * S + S / 2, &glass},
        };
        std::vector<ZovEdge> edges[2];
        for (int i = 0; i < 2; ++i) {
            const Rect &q = rects[i];
            edges[i] = {lineEdge(q.x0, q.y0, q.x0, q.y1, q.p), lineEdge(q.x1, q.y0, q.x1, q.y1, q.p)};
            edges[i][0].next = &edges[i][1];
            q.p->next = nullptr;
            ZovRasterAddShape(&f.r, &edges[i][0], q.p, nullptr);
        }
        ZovRasterRender(&f.r);
        for (int py = 0; py < H; ++py)
            for (int px = 0; px < W; ++px) {
                int sum[3] = {0, 0, 0};
                for (int sy = py * S; sy < py * S + S; ++sy)
                    for (int sx = px * S; sx < px * S + S; ++sx) {
                        ZovRgba c = {255, 255, 255, 255};
                        for (const Rect &q : rects)
                            if (sx >= q.x0 && sx < q.x1 && sy >= q.y0 && sy < q.y1) ZovRgbaOver(&q.p->colour, &c);
                        sum[0] += c.r; sum[1] += c.g; sum[2] += c.b;
                    }
                uint32_t got = f.px[size_t(py * W + px)];
                int want[3] = {sum[0] / (S * S), sum[1] / (S * S), sum[2] / (S * S)};
                int have[3] = {int(got >> 16 & 0xFF), int(got >> 8 & 0xFF), int(got & 0xFF)};
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(want[k], have[k], 2) << "ss " << ss << " pixel " << px << "," << py << " channel " << k;
            }
    }
}

// A shape scaled far beyond the screen (a 3000-pixel triangle placed 2000 times larger) still
// fills exactly its side of its long diagonal: the crossing of edges millions of sub-pixels long
// is found without overflowing.
TEST(Raster, EdgesFarBeyondTheScreenCrossWhereTheyShould)
{
    using namespace zovw;
    testport::reset();
    Movie m(40, 40);
    Shape s;
    int fill = s.addFill(FillStyle::solid(rgba(255, 0, 0)));
    const int k = 30000;
    s.polygon({{-k, -k}, {k, -k}, {k, k}}, fill);
    m.add(tag(TagDefineShape, s.body(1, 1)));
    Place p;
    p.depth = 1;
    p.character = 1;
    p.hasMatrix = true;
    p.matrix = Matrix::scale(2000 << 16, 2000 << 16);
    m.add(placeObject2(p));
    m.frame();
    Image img = renderMovie(m, 40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            if (x == y) continue;   // the diagonal itself is partly covered
            ASSERT_EQ(x > y ? 0xFF0000u : 0xFFFFFFu, img.at(x, y)) << x << "," << y;
        }
}

// A clip beside the surface leaves the raster with nothing to sweep and every pixel as it was.
TEST(Raster, ClipBesideTheSurfaceDrawsNothing)
{
    testport::reset();
    for (int ss : {0, 2}) {
        ZovRect beside = {30, 40, 0, 10};
        RasterFixture f(10, 10, ss, &beside);
        EXPECT_EQ(0, f.r.rowCount);
        EXPECT_EQ(f.r.ymin, f.r.ymax);
        RedBar bar(0, 40, 40);
        bar.addTo(f.r);
        ZovRasterRender(&f.r);
        for (uint32_t v : f.px) ASSERT_EQ(0u, v);
    }
}

namespace {

// The x from which samples of row sy lie inside a straight edge, computed without rounding on
// the way: the centre of the row crosses the edge there.
int32_t crossingOf(const ZovEdge &e, int sy)
{
    const __int128 dy = e.y1 - e.y0;
    const __int128 xf = (__int128)e.x0 * 65536 + (2 * (__int128)(sy - e.y0) + 1) * (e.x1 - e.x0) * 32768 / dy;
    return int32_t((xf - 0x8000 + 0xFFFF) >> 16);
}

}  // namespace

// Random polygons of opaque and translucent paints, partly outside a random clip (or wholly
// beside the surface), with flat edges, both fill rules and the both-sides rule, some under a
// mask and a few reaching millions of sub-pixels away: in every coverage mode each pixel of the
// clip is the mean of its samples composed in order over the backdrop, and no pixel outside it
// is touched.
TEST(Raster, RandomShapesInRandomClipsAreTheMeanOfTheirSamples)
{
    testport::reset();
    std::mt19937 rng(5);
    const uint32_t untouched = 0x12345678u;
    for (int it = 0; it < 1500; ++it) {
        const int ss = it % 3, S = 1 << ss, W = 1 + int(rng() % 40), H = 1 + int(rng() % 30);
        ZovRect clip;
        clip.xmin = int(rng() % unsigned(W + 4)) - 2;
        clip.xmax = clip.xmin + int(rng() % unsigned(W + 4));
        clip.ymin = int(rng() % unsigned(H + 4)) - 2;
        clip.ymax = clip.ymin + int(rng() % unsigned(H + 4));
        RasterFixture f(W, H, ss, &clip);
        std::fill(f.px.begin(), f.px.end(), untouched);
        const bool far = it % 4 == 0;
        const int rule = int(rng() % 3), np = 1 + int(rng() % 4);
        std::vector<ZovPaint> paints(static_cast<size_t>(np));
        std::vector<std::vector<ZovEdge>> edges(static_cast<size_t>(np));
        auto coord = [&](int limit) {
            if (far && rng() % 4 == 0) return int32_t(rng() % (1u << 25)) - (1 << 24);
            return int32_t(rng() % unsigned((limit + 20) * S)) - 10 * S;
        };
        for (int i = 0; i < np; ++i) {
            ZovPaint &p = paints[size_t(i)];
            ZovPaintInit(&p);
            p.transparent = int(rng() % 2);
            const uint16_t a = p.transparent ? uint16_t(rng() % 255) : 255;
            p.colour = {uint16_t(rng() % (a + 1u)), uint16_t(rng() % (a + 1u)), uint16_t(rng() % (a + 1u)), a};
            std::vector<std::pair<int32_t, int32_t>> pts(2 + rng() % 6);
            for (auto &q : pts) q = {coord(W), coord(H)};
            for (size_t k = 0; k < pts.size(); ++k) {
                auto from = pts[k], to = pts[(k + 1) % pts.size()];
                if (rng() % 5 == 0) to.second = from.second;   // flat
                ZovEdge e = lineEdge(0, 0, 0, 0, &p, rule);
                if (from.second > to.second) { std::swap(from, to); e.dir = -1; }
                e.x0 = from.first; e.y0 = from.second; e.x1 = to.first; e.y1 = to.second;
                if (rule == ZovRuleBoth && rng() % 2) e.paint1 = &paints[rng() % unsigned(np)];
                edges[size_t(i)].push_back(e);
            }
            for (size_t k = 0; k + 1 < edges[size_t(i)].size(); ++k) edges[size_t(i)][k].next = &edges[size_t(i)][k + 1];
        }
        // The last paint may be a mask over some of those before it (added after them).
        ZovPaint *mask = np > 1 && rng() % 2 ? &paints[size_t(np - 1)] : nullptr;
        if (mask) mask->kind = ZovPaintMask;
        for (int i = 0; i < np; ++i) {
            ZovPaint *m = !mask ? nullptr : i == np - 1 ? ZovPaintNoMask : rng() % 2 ? mask : nullptr;
            ZovRasterAddShape(&f.r, &edges[size_t(i)][0], &paints[size_t(i)], m);
        }
        ZovRasterRender(&f.r);
        ZovRect inside;
        ZovRect whole = {0, W, 0, H};
        ZovRectIntersect(&whole, &clip, &inside);
        for (int py = 0; py < H; ++py)
            for (int px = 0; px < W; ++px) {
                const uint32_t got = f.px[size_t(py * W + px)];
                if (ZovRectIsEmpty(&inside) || px < inside.xmin || px >= inside.xmax || py < inside.ymin ||
                    py >= inside.ymax) {
                    ASSERT_EQ(untouched, got) << "case " << it << " pixel " << px << "," << py;
                    continue;
                }
                int sum[3] = {0, 0, 0};
                for (int sy = py * S; sy < py * S + S; ++sy)
                    for (int sx = px * S; sx < px * S + S; ++sx) {
                        std::vector<int> in(static_cast<size_t>(np), 0);
                        for (const auto &list : edges)
                            for (const ZovEdge &e : list) {
                                if (sy < e.y0 || sy >= e.y1 || sx < crossingOf(e, sy)) continue;
                                int &c0 = in[size_t(e.paint0 - paints.data())];
                                if (rule == ZovRuleWinding) { c0 += e.dir; continue; }
                                c0 ^= 1;
                                if (e.paint1) in[size_t(e.paint1 - paints.data())] ^= 1;
                            }
                        ZovRgba c = {255, 255, 255, 255};
                        for (int i = 0; i < np; ++i) {
                            const ZovPaint &p = paints[size_t(i)];
                            if (!in[size_t(i)] || p.kind == ZovPaintMask) continue;
                            if (p.mask && p.mask != ZovPaintNoMask && !in[size_t(np - 1)]) continue;
                            ZovRgbaOver(&p.colour, &c);
                        }
                        sum[0] += c.r; sum[1] += c.g; sum[2] += c.b;
                    }
                const int have[3] = {int(got >> 16 & 0xFF), int(got >> 8 & 0xFF), int(got & 0xFF)};
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(sum[k] / (S * S), have[k], 3) << "case " << it << " pixel " << px << "," << py;
            }
    }
}

// A flush begins the next frame with buckets for its clip; a taller clip attached after it
// files no edge beyond them and the sweep reads none past them: the shape shows on the rows
// the buckets cover, every pixel of the clip is written and no bucket is read out of bounds.
TEST(Raster, TallerClipAfterAFlushReadsNoBucketPastTheEnd)
{
    testport::reset();
    ZovRect low = {0, 8, 0, 2};
    RasterFixture f(8, 8, 0, &low);
    RedBar bar(2, 6, 8);
    bar.addTo(f.r);
    ZovRasterFlush(&f.r);
    EXPECT_EQ(1, f.r.drawn);
    EXPECT_EQ(0xFFFF0000u, f.px[1 * 8 + 3]);
    ZovRasterAttach(&f.r, &f.surf, nullptr, 0);
    ASSERT_LT(f.r.bucketCap, f.r.rowCount);
    bar.addTo(f.r);
    ZovRasterFlush(&f.r);
    EXPECT_EQ(0xFFFF0000u, f.px[0 * 8 + 3]);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(0xFFFFFFFFu, f.px[size_t(y * 8)]) << y;
}

// src over dst channel by channel, as the blend is defined: the reference for the packed form.
static ZovRgba overByChannel(const ZovRgba &s, const ZovRgba &d)
{
    auto one = [&](int sc, int dc) { return uint16_t(std::min(255, sc + (((256 - s.a) * dc) >> 8))); };
    return {one(s.b, d.b), one(s.g, d.g), one(s.r, d.r), one(s.a, d.a)};
}

// The blend works on the four channels at once; every channel comes out as the one-channel
// formula gives it, premultiplied or not, and values outside 0..255 still take the formula.
TEST(Surface, OverGivesEachChannelItsOwnFormula)
{
    std::mt19937 rng(11);
    auto any = [&](unsigned limit) { return uint16_t(rng() % limit); };
    for (int i = 0; i < 200000; ++i) {
        const unsigned limit = i % 50 == 0 ? 300 : 256;   // a few lanes past 255
        ZovRgba s = {any(limit), any(limit), any(limit), any(i % 3 == 0 ? 256 : limit)};
        if (i % 7 == 0) s.a = 255;
        if (i % 11 == 0) s.a = 0;
        ZovRgba d = {any(limit), any(limit), any(limit), any(limit)};
        const ZovRgba want = s.a > 256 ? d : overByChannel(s, d);
        ZovRgba got = d;
        ZovRgbaOver(&s, &got);
        if (s.a > 256) continue;   // no colour has such an alpha; only the formula's range is checked
        ASSERT_TRUE(got.b == want.b && got.g == want.g && got.r == want.r && got.a == want.a)
            << "case " << i << ": " << s.b << "," << s.g << "," << s.r << "," << s.a << " over " << d.b << ","
            << d.g << "," << d.r << "," << d.a;
    }
}

// Many translucent polygons over each other, more layers than a run records in places, with
// opaque ones among them, at each antialiasing grid: the picture is the one the rasteriser drew
// before spans recorded their paints once for every run they cross (FNV-1a of the pixels).
TEST(Raster, ManyTranslucentLayersDrawTheSamePicture)
{
    testport::reset();
    const uint64_t expected[3] = {0xe5a7371db448bfd4ull, 0x2ee170fc4a99c7efull, 0x18c00cf03d3a2af6ull};
    for (int ss = 0; ss < 3; ++ss) {
        SCOPED_TRACE(ss);
        const int S = 1 << ss, W = 96, H = 64, np = 60;
        std::mt19937 rng(7);
        RasterFixture f(W, H, ss);
        std::vector<ZovPaint> paints(static_cast<size_t>(np));
        std::vector<std::vector<ZovEdge>> edges(static_cast<size_t>(np));
        for (int i = 0; i < np; ++i) {
            ZovPaint &p = paints[size_t(i)];
            ZovPaintInit(&p);
            p.transparent = i % 9 != 0;
            const uint16_t a = p.transparent ? uint16_t(20 + rng() % 200) : 255;
            p.colour = {uint16_t(rng() % (a + 1u)), uint16_t(rng() % (a + 1u)), uint16_t(rng() % (a + 1u)), a};
            const int cx = int(rng() % unsigned(W * S)), cy = int(rng() % unsigned(H * S));
            const int rad = (12 + int(rng() % 30)) * S;
            std::vector<std::pair<int32_t, int32_t>> pts(3 + rng() % 5);
            for (size_t k = 0; k < pts.size(); ++k) {
                const double t = 2 * M_PI * double(k) / double(pts.size());
                pts[k] = {cx + int32_t(rad * std::cos(t)), cy + int32_t(rad * std::sin(t))};
            }
            for (size_t k = 0; k < pts.size(); ++k) {
                auto from = pts[k], to = pts[(k + 1) % pts.size()];
                ZovEdge e = lineEdge(0, 0, 0, 0, &p, ZovRuleOne);
                if (from.second > to.second) { std::swap(from, to); e.dir = -1; }
                e.x0 = from.first; e.y0 = from.second; e.x1 = to.first; e.y1 = to.second;
                edges[size_t(i)].push_back(e);
            }
            for (size_t k = 0; k + 1 < edges[size_t(i)].size(); ++k) edges[size_t(i)][k].next = &edges[size_t(i)][k + 1];
        }
        for (int i = 0; i < np; ++i) ZovRasterAddShape(&f.r, &edges[size_t(i)][0], &paints[size_t(i)], nullptr);
        ZovRasterRender(&f.r);
        const uint64_t h = pictureHash(f.px);
        EXPECT_EQ(expected[ss], h) << std::hex << h;
    }
}

// Deep stacks of translucent solid polygons only (no opaque paint, no mask), often deeper than
// a stack's places, where the sweep keeps the visible paints as an array and switches paints in
// it: the picture is the one drawn while every switch walked the list (FNV-1a of the pixels).
TEST(Raster, DeepTranslucentStacksDrawTheSamePicture)
{
    testport::reset();
    const uint64_t expected[3] = {0x290394ab26055cc1ull, 0xbfa8cd7ec1edb063ull, 0x84c14266bf6b2f3cull};
    for (int ss = 0; ss < 3; ++ss) {
        SCOPED_TRACE(ss);
        const int S = 1 << ss, W = 96, H = 64, np = 160;
        std::mt19937 rng(29);
        RasterFixture f(W, H, ss);
        std::vector<ZovPaint> paints(static_cast<size_t>(np));
        std::vector<std::vector<ZovEdge>> edges(static_cast<size_t>(np));
        for (int i = 0; i < np; ++i) {
            ZovPaint &p = paints[size_t(i)];
            ZovPaintInit(&p);
            p.transparent = 1;
            const uint16_t a = uint16_t(30 + rng() % 180);
            p.colour = {uint16_t(rng() % (a + 1u)), uint16_t(rng() % (a + 1u)), uint16_t(rng() % (a + 1u)), a};
            const int cx = int(rng() % unsigned(W * S)), cy = int(rng() % unsigned(H * S));
            const int rad = (10 + int(rng() % 36)) * S;
            std::vector<std::pair<int32_t, int32_t>> pts(5 + rng() % 8);
            for (size_t k = 0; k < pts.size(); ++k) {
                const double t = 2 * M_PI * double(k) / double(pts.size());
                pts[k] = {cx + int32_t(rad * std::cos(t)), cy + int32_t(rad * std::sin(t))};
            }
            for (size_t k = 0; k < pts.size(); ++k) {
                auto from = pts[k], to = pts[(k + 1) % pts.size()];
                if (from.second == to.second) continue;
                ZovEdge e = lineEdge(0, 0, 0, 0, &p, ZovRuleOne);
                if (from.second > to.second) { std::swap(from, to); e.dir = -1; }
                e.x0 = from.first; e.y0 = from.second; e.x1 = to.first; e.y1 = to.second;
                edges[size_t(i)].push_back(e);
            }
            for (size_t k = 0; k + 1 < edges[size_t(i)].size(); ++k) edges[size_t(i)][k].next = &edges[size_t(i)][k + 1];
        }
        for (int i = 0; i < np; ++i) ZovRasterAddShape(&f.r, &edges[size_t(i)][0], &paints[size_t(i)], nullptr);
        ZovRasterRender(&f.r);
        const uint64_t h = pictureHash(f.px);
        EXPECT_EQ(expected[ss], h) << "0x" << std::hex << h << "ull";
    }
}

// Every kind of paint stacked and cut at once: opaque and translucent solid colours, linear and
// radial gradients (some with translucent stops), polygons under a mask, each fill rule and the
// both-sides rule, over an opaque and over a transparent backdrop, at each antialiasing grid. The
// coverage of each pixel row is gathered span by span and merged; the picture is the one the
// rasteriser drew while each span still recorded its paints into every run it crossed (FNV-1a of
// the pixels).
TEST(Raster, MixedPaintsUnderMasksDrawTheSamePicture)
{
    testport::reset();
    struct Case { int ss, rule; bool clearBackdrop; uint64_t expected; } cases[] = {
        {0, ZovRuleOne, false, 0xac4363085eb2e240ull}, {1, ZovRuleOne, false, 0x12b6ab62ec86e4ddull},
        {2, ZovRuleOne, false, 0x6b1cd90d55ff153aull}, {1, ZovRuleWinding, true, 0x4a3191359b951a23ull},
        {2, ZovRuleWinding, true, 0x5922f4c0138fb10aull}, {2, ZovRuleBoth, false, 0x6a39d8801a69325dull},
        {2, ZovRuleBoth, true, 0x9e2e766fa2cb8c5ull}, {1, ZovRuleBoth, true, 0xa9086453318d3a96ull},
    };
    const uint8_t ratios[3] = {0, 128, 255};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "grid " << c.ss << " rule " << c.rule << " clear " << c.clearBackdrop);
        const int S = 1 << c.ss, W = 80, H = 56, np = 40;
        std::mt19937 rng(unsigned(13 + c.ss * 7 + c.rule * 3 + c.clearBackdrop));
        RasterFixture f(W, H, c.ss);
        if (c.clearBackdrop) f.r.backdrop = {0, 0, 0, 0};
        std::vector<ZovPaint> paints(static_cast<size_t>(np));
        std::vector<std::vector<ZovEdge>> edges(static_cast<size_t>(np));
        for (int i = 0; i < np; ++i) {
            ZovPaint &p = paints[size_t(i)];
            ZovPaintInit(&p);
            const int kind = int(rng() % 4);
            p.transparent = kind != 0 || rng() % 3 == 0;
            const uint16_t a = p.transparent ? uint16_t(10 + rng() % 230) : 255;
            p.colour = {uint16_t(rng() % (a + 1u)), uint16_t(rng() % (a + 1u)), uint16_t(rng() % (a + 1u)), a};
            const int cx = int(rng() % unsigned(W * S)), cy = int(rng() % unsigned(H * S));
            const int rad = (6 + int(rng() % 24)) * S;
            if (kind >= 2) {
                p.kind = ZovPaintGradient;
                p.fillType = kind == 2 ? 0x10 : 0x12;
                uint32_t colours[3];
                for (uint32_t &w : colours) w = uint32_t(rng()) | (kind == 3 && rng() % 2 ? 0 : 0xFF000000u);
                p.transparent = (colours[0] & colours[1] & colours[2]) >> 24 != 0xFF;
                ZovPaintSetStops(&p, 3, ratios, colours);
                // Gradient space spans the shape: 0x8000 units of it per radius.
                const ZovMatrix m = {rad << 1, int32_t(rng() % 64) << 8, 0, rad << 1, cx, cy};
                ZovPaintSetMatrix(&p, &m);
            }
            std::vector<std::pair<int32_t, int32_t>> pts(3 + rng() % 6);
            for (size_t k = 0; k < pts.size(); ++k) {
                const double t = 2 * M_PI * double(k) / double(pts.size()) * (c.rule == ZovRuleOne ? 1 : 2);
                pts[k] = {cx + int32_t(rad * std::cos(t)), cy + int32_t(rad * std::sin(t) * (k % 2 ? 0.6 : 1))};
            }
            for (size_t k = 0; k < pts.size(); ++k) {
                auto from = pts[k], to = pts[(k + 1) % pts.size()];
                if (from.second == to.second) continue;
                ZovEdge e = lineEdge(0, 0, 0, 0, &p, c.rule);
                if (from.second > to.second) { std::swap(from, to); e.dir = -1; }
                e.x0 = from.first; e.y0 = from.second; e.x1 = to.first; e.y1 = to.second;
                if (c.rule == ZovRuleBoth && i > 0 && rng() % 3 == 0) e.paint1 = &paints[size_t(i - 1)];
                edges[size_t(i)].push_back(e);
            }
            for (size_t k = 0; k + 1 < edges[size_t(i)].size(); ++k) edges[size_t(i)][k].next = &edges[size_t(i)][k + 1];
        }
        // Paint 20 is a mask over paints 21 to 29; it is added before them, as a clip is.
        paints[20].kind = ZovPaintMask;
        for (int i = 0; i < np; ++i) {
            ZovPaint *m = i == 20 ? ZovPaintNoMask : i > 20 && i < 30 ? &paints[20] : nullptr;
            if (!edges[size_t(i)].empty()) ZovRasterAddShape(&f.r, &edges[size_t(i)][0], &paints[size_t(i)], m);
        }
        ZovRasterRender(&f.r);
        const uint64_t h = pictureHash(f.px);
        EXPECT_EQ(c.expected, h) << "0x" << std::hex << h << "ull";
        for (ZovPaint &p : paints) ZovPaintRelease(&p);
    }
}

// The spans of a pixel row and their stacks live in arrays the raster grows: when they cannot
// grow, the shortage is reported, the spans that found no room show the destination and the
// rest of the picture is drawn; the next frame, with memory again, draws the shape.
TEST(Raster, SpansWithoutRoomShowTheDestinationAndAreReported)
{
    for (int failAfter : {0, 1}) {   // the span array, or the stacks after it
        SCOPED_TRACE(failAfter);
        testport::reset();
        RasterFixture f(8, 2, 2);
        f.r.backdrop = {255, 255, 255, 255};
        RedBar bar(4, 28, 8);
        bar.addTo(f.r);
        testport::state().mallocFailAfter = failAfter;
        ZovRasterRender(&f.r);
        testport::state().mallocFailAfter = -1;
        ASSERT_FALSE(testport::state().errors.empty());
        for (int code : testport::state().errors) EXPECT_EQ(ZovErrorDecoder, code);
        for (uint32_t v : f.px) EXPECT_EQ(0xFFFFFFFFu, v);
        testport::state().errors.clear();
        ZovRasterBeginFrame(&f.r);
        bar.addTo(f.r);
        ZovRasterRender(&f.r);
        EXPECT_TRUE(testport::state().errors.empty());
        EXPECT_EQ(0xFFFF0000u, f.px[3]);
        EXPECT_EQ(0xFFFF0000u, f.px[8 + 5]);
        EXPECT_EQ(0xFFFFFFFFu, f.px[7]);
    }
}
