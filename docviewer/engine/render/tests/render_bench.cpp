// Fill rate of the rasteriser at each anti-aliasing level against cairo drawing the same scene:
// a page of 2,000 random polygons and 500 stroked curves, into 240x320 and 1024x1024 targets.
#include "surface.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Poly {
    std::vector<double> xy; // pixels, y down
};
struct Curve {
    double p[8];
};

struct Scene {
    std::vector<Poly> polys;
    std::vector<Curve> curves;
};

Scene makeScene(int w, int h)
{
    Scene s;
    uint32_t r = 2024;
    auto rnd = [&r](double lo, double hi) {
        r = r * 1664525u + 1013904223u;
        return lo + (hi - lo) * ((r >> 8) / double(1 << 24));
    };
    const double size = w / 12.0;
    for (int i = 0; i < 2000; ++i) {
        Poly p;
        const double cx = rnd(0, w), cy = rnd(0, h);
        const int n = 3 + int(rnd(0, 5));
        for (int k = 0; k < n; ++k) {
            p.xy.push_back(cx + rnd(-size, size));
            p.xy.push_back(cy + rnd(-size, size));
        }
        s.polys.push_back(p);
    }
    for (int i = 0; i < 500; ++i) {
        Curve c;
        for (double &v : c.p)
            v = rnd(0, std::max(w, h));
        s.curves.push_back(c);
    }
    return s;
}

struct PathDeleter {
    void operator()(Path *p) const { Path_destroy(p); }
};

double pixelsDrawn(int w, int h) { return double(w) * h; }

void BM_Engine(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1)), aa = int(state.range(2));
    const Scene scene = makeScene(w, h);
    std::vector<std::unique_ptr<Path, PathDeleter>> polys, curves;
    auto X = [](double v) { return int32_t(v * 256); };
    for (const Poly &p : scene.polys) {
        Path *path = nullptr;
        Path_create(&path, 0x10000 * 256);
        for (size_t k = 0; k < p.xy.size(); k += 2)
            (k ? Path_lineTo : Path_moveTo)(path, X(p.xy[k]), X(h - p.xy[k + 1]));
        Path_close(path);
        polys.emplace_back(path);
    }
    for (const Curve &c : scene.curves) {
        Path *path = nullptr;
        Path_create(&path, 0x10000 * 256);
        Path_moveTo(path, X(c.p[0]), X(h - c.p[1]));
        Path_curveTo(path, X(c.p[2]), X(h - c.p[3]), X(c.p[4]), X(h - c.p[5]), X(c.p[6]), X(h - c.p[7]));
        curves.emplace_back(path);
    }
    Bitmap *b = nullptr;
    Bitmap_create(&b, w, h, 4, 0x10000);
    Surface *surf = nullptr;
    Surface_createForBitmap(nullptr, &surf, b);
    RasterPaint *paint = surf->paint;
    RasterMask m{MASK_CONSTANT, 0, 200, 0};
    RasterPaint_setMask(paint, &m);
    paint->shapeKind = SHAPE_PATH;
    paint->sourceKind = SOURCE_COLOUR;
    paint->colourFormat = 6;
    DrawTarget t{surf, nullptr, 0, 0};
    for (auto _ : state) {
        Surface_clear(surf, 0xFFFFFF);
        uint32_t colour = 0x102030;
        for (auto &p : polys) {
            paint->path = RasterPathShape{};
            paint->path.path = p.get();
            paint->path.aaLevel = aa;
            paint->colour = (colour += 0x050301) & 0xFFFFFF;
            RasterPaint_draw(paint, nullptr, nullptr, &t);
        }
        for (auto &c : curves) {
            paint->path = RasterPathShape{};
            paint->path.path = c.get();
            paint->path.aaLevel = aa;
            paint->path.mode = PATH_SHAPE_STROKE;
            paint->path.stroke.width = 2 * 256;
            paint->path.stroke.miterLimit = 20 * 256;
            paint->colour = 0x0000FF;
            RasterPaint_draw(paint, nullptr, nullptr, &t);
        }
    }
    state.counters["Mpixel/s"] = benchmark::Counter(pixelsDrawn(w, h) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    Surface_destroy(surf);
    Bitmap_destroy(b);
}

void BM_Cairo(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const Scene scene = makeScene(w, h);
    cairo_surface_t *surf = cairo_image_surface_create(CAIRO_FORMAT_RGB16_565, w, h);
    cairo_t *cr = cairo_create(surf);
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        double shade = 0.1;
        for (const Poly &p : scene.polys) {
            for (size_t k = 0; k < p.xy.size(); k += 2)
                (k ? cairo_line_to : cairo_move_to)(cr, p.xy[k], p.xy[k + 1]);
            cairo_close_path(cr);
            shade = std::fmod(shade + 0.013, 1.0);
            cairo_set_source_rgba(cr, shade, 0.5, 1 - shade, 200 / 255.0);
            cairo_fill(cr);
        }
        cairo_set_line_width(cr, 2);
        cairo_set_source_rgba(cr, 1, 0, 0, 200 / 255.0);
        for (const Curve &c : scene.curves) {
            cairo_move_to(cr, c.p[0], c.p[1]);
            cairo_curve_to(cr, c.p[2], c.p[3], c.p[4], c.p[5], c.p[6], c.p[7]);
            cairo_stroke(cr);
        }
        cairo_surface_flush(surf);
    }
    state.counters["Mpixel/s"] = benchmark::Counter(pixelsDrawn(w, h) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    cairo_destroy(cr);
    cairo_surface_destroy(surf);
}

} // namespace

BENCHMARK(BM_Engine)->ArgsProduct({{240}, {320}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine)->ArgsProduct({{1024}, {1024}, {0, 3}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cairo)->Args({240, 320})->Args({1024, 1024})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
