// Fill rate of the rasteriser at each anti-aliasing level against cairo drawing the same scene:
// a page of 2,000 random polygons and 500 stroked curves, into 240x320 and 1024x1024 targets.
// Cairo runs at the matching quality: no antialiasing against level 0, its fast 4x4 grid
// against level 2 (4x4 samples) and its default against level 3 (8x8). At the end the
// median time of each side is printed with the engine's speed as a ratio of cairo's.
#include "pixeldiff.h"
#include "surface.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <time.h>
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

// Milliseconds per scene of every repetition, by side, size and level.
std::map<std::string, std::vector<double>> &timings()
{
    static std::map<std::string, std::vector<double>> t;
    return t;
}

std::string key(const char *side, int w, int h, int aa)
{
    return std::string(side) + " " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(aa);
}

// Processor time of the process in milliseconds: on a shared, loaded machine the wall clock
// counts other programs' turns, which would favour whichever side ran while it was quiet.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Times the loop body of a benchmark, so the summary can pair the two sides.
class SceneTimer {
public:
    explicit SceneTimer(std::string k) : k_(std::move(k)), t0_(cpuMs()) {}
    void done(int64_t iterations)
    {
        if (iterations > 0)
            timings()[k_].push_back((cpuMs() - t0_) / double(iterations));
    }

private:
    std::string k_;
    double t0_;
};

// The last scene each side drew, 5-6-5 pixels row by row: the summary compares them, since a
// side drawing a different scene would make the ratio meaningless.
std::map<std::string, std::vector<uint16_t>> &pictures()
{
    static std::map<std::string, std::vector<uint16_t>> p;
    return p;
}

void keepPicture(const std::string &k, const uint8_t *rows, size_t stride, int w, int h)
{
    std::vector<uint16_t> &v = pictures()[k];
    v.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(&v[size_t(y) * size_t(w)], rows + size_t(y) * stride, size_t(w) * 2);
}


// Cairo's antialiasing at the engine's level: 0 none, 2 its 4x4 grid, 3 its default.
cairo_antialias_t cairoLevel(int aa)
{
    return aa == 0 ? CAIRO_ANTIALIAS_NONE : aa == 2 ? CAIRO_ANTIALIAS_FAST : CAIRO_ANTIALIAS_DEFAULT;
}

const char *levelName(int aa) { return aa == 0 ? "none" : aa == 2 ? "4x4 (FAST)" : "8x8 (DEFAULT)"; }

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
    SceneTimer timer(key("engine", w, h, aa));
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
    timer.done(state.iterations());
    state.counters["Mpixel/s"] = benchmark::Counter(pixelsDrawn(w, h) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    keepPicture(key("engine", w, h, aa), b->pixels, b->stride, w, h);
    Surface_destroy(surf);
    Bitmap_destroy(b);
}

void BM_Cairo(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1)), aa = int(state.range(2));
    const Scene scene = makeScene(w, h);
    cairo_surface_t *surf = cairo_image_surface_create(CAIRO_FORMAT_RGB16_565, w, h);
    cairo_t *cr = cairo_create(surf);
    cairo_set_antialias(cr, cairoLevel(aa));
    // The paths are built before the timing, as the engine's are: both sides time the drawing.
    std::vector<cairo_path_t *> polys, curves;
    for (const Poly &p : scene.polys) {
        for (size_t k = 0; k < p.xy.size(); k += 2)
            (k ? cairo_line_to : cairo_move_to)(cr, p.xy[k], p.xy[k + 1]);
        cairo_close_path(cr);
        polys.push_back(cairo_copy_path(cr));
        cairo_new_path(cr);
    }
    for (const Curve &c : scene.curves) {
        cairo_move_to(cr, c.p[0], c.p[1]);
        cairo_curve_to(cr, c.p[2], c.p[3], c.p[4], c.p[5], c.p[6], c.p[7]);
        curves.push_back(cairo_copy_path(cr));
        cairo_new_path(cr);
    }
    SceneTimer timer(key("cairo", w, h, aa));
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        uint32_t colour = 0x102030; // the engine's colours, 0x00BBGGRR
        for (cairo_path_t *p : polys) {
            cairo_append_path(cr, p);
            colour = (colour + 0x050301) & 0xFFFFFF;
            cairo_set_source_rgba(cr, (colour & 0xFF) / 255.0, (colour >> 8 & 0xFF) / 255.0,
                                  (colour >> 16 & 0xFF) / 255.0, 200 / 255.0);
            cairo_fill(cr);
        }
        cairo_set_line_width(cr, 2);
        cairo_set_source_rgba(cr, 1, 0, 0, 200 / 255.0);
        for (cairo_path_t *c : curves) {
            cairo_append_path(cr, c);
            cairo_stroke(cr);
        }
        cairo_surface_flush(surf);
    }
    for (cairo_path_t *p : polys)
        cairo_path_destroy(p);
    for (cairo_path_t *c : curves)
        cairo_path_destroy(c);
    timer.done(state.iterations());
    state.counters["Mpixel/s"] = benchmark::Counter(pixelsDrawn(w, h) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    keepPicture(key("cairo", w, h, aa), cairo_image_surface_get_data(surf), size_t(cairo_image_surface_get_stride(surf)),
                w, h);
    cairo_destroy(cr);
    cairo_surface_destroy(surf);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void printRatios()
{
    std::printf("\nEngine against cairo at matched antialiasing (median processor ms per scene; ratio > 1: engine faster)\n");
    for (auto [w, h] : {std::pair<int, int>{240, 320}, {1024, 1024}})
        for (int aa : {0, 2, 3}) {
            auto e = timings().find(key("engine", w, h, aa)), c = timings().find(key("cairo", w, h, aa));
            if (e == timings().end() || c == timings().end() || e->second.empty() || c->second.empty())
                continue;
            const double me = median(e->second), mc = median(c->second);
            std::printf("  %4dx%-4d level %d vs cairo %-13s  engine %8.3f ms  cairo %8.3f ms  ratio %.2fx"
                        "  (pixels far apart: %.2f%%)\n",
                        w, h, aa, levelName(aa), me, mc, mc / me,
                        100 * rgb565DifferingShare(pictures()[e->first], pictures()[c->first]));
        }
}

} // namespace

// Each engine level beside its cairo match, and the repetitions interleaved at random, so a
// change in the machine's load falls on both sides alike. Level 1 (2 sub-rows) has no cairo
// match and is timed for the engine alone.
BENCHMARK(BM_Engine)->Args({240, 320, 1})->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Engine)->Args({240, 320, 0})->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Cairo)->Args({240, 320, 0})->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Engine)->Args({240, 320, 2})->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Cairo)->Args({240, 320, 2})->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Engine)->Args({240, 320, 3})->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Cairo)->Args({240, 320, 3})->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Engine)->Args({1024, 1024, 0})->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Cairo)->Args({1024, 1024, 0})->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Engine)->Args({1024, 1024, 2})->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Cairo)->Args({1024, 1024, 2})->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Engine)->Args({1024, 1024, 3})->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Cairo)->Args({1024, 1024, 3})->Unit(benchmark::kMillisecond)->Repetitions(5);

int main(int argc, char **argv)
{
    // Interleaving on unless the command line says otherwise (a later flag wins).
    std::vector<char *> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave);
    argc = int(args.size());
    args.push_back(nullptr);
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    return 0;
}
