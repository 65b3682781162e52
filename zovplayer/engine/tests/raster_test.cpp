// The rasteriser against an independent drawing of the same shapes by cairo: interiors must
// match pixel for pixel, edges within a tolerance; both fill rules and every coverage mode.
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
    const std::string out = testport::run("python3 " ZOV_ENGINE_TESTS_DIR "/dither_reference.py " + colours + " " +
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
