// Render speed of the engine against cairo on the same scene: 200 moving filled shapes (solid,
// linear and radial gradients) and 10 stroked paths on a 240x320 16-bit frame buffer, 300
// frames. Both sides antialias on a 4x4 grid (the engine's quality 2, cairo's FAST). Both
// figures are reported as processor milliseconds per frame, with the frame-buffer pixels each
// side painted (the engine repaints only its dirty rectangles, cairo the whole frame), the
// inked pixels of the last picture and the share of pixels far apart between the two, so the
// scenes can be seen to match; at the end the engine's speed is printed as a ratio of cairo's,
// per frame and per painted pixel. Both sides make the shapes' outlines once and place them each
// frame. With --translucent the scene is the heavy one: 1,500 solid
// shapes at half opacity on a 1024x768 frame buffer, 20 frames, no strokes.
#include "pixeldiff.h"
#include "testport.h"
#include "zovengine.h"
#include "zovwriter.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <time.h>
#include <tuple>
#include <vector>

namespace {

int W = 240, H = 320, Frames = 300, Shapes = 200, Strokes = 10;
bool g_translucent = false;   // every fill solid at half opacity

struct Pos { int x, y; };

// Where object i stands in frame f, in pixels: every object drifts at its own speed and wraps.
Pos position(int i, int f)
{
    return {(i * 37 + f * (1 + i % 5)) % W, (i * 53 + f * (1 + i % 3)) % H};
}

int radiusOf(int i) { return (6 + i % 11) * (g_translucent ? 3 : 1); }   // pixels
uint32_t colourOf(int i, int k)
{
    int r = (i * 71 + k * 90) & 0xFF, g = (i * 29 + k * 40) & 0xFF, b = (i * 113 + k * 150) & 0xFF;
    return zovw::rgba(r, g, b);
}

// Closed outline of 8 quadratic pieces around the origin (a circle), radius in twips.
void circle(zovw::Shape &s, int rt)
{
    const double k = 1.0 / std::cos(M_PI / 8);
    s.moveTo(rt, 0);
    for (int j = 0; j < 8; ++j) {
        double a0 = j * M_PI / 4, am = a0 + M_PI / 8, a1 = a0 + M_PI / 4;
        (void)a0;
        s.curveTo(int(std::lround(rt * k * std::cos(am))), int(std::lround(rt * k * std::sin(am))),
                  int(std::lround(rt * std::cos(a1))), int(std::lround(rt * std::sin(a1))));
    }
}

// Stroked path j: a zigzag of lines and curves relative to its origin, in pixels.
struct PathPt { bool curve; int cx, cy, x, y; };
std::vector<PathPt> strokePath(int j)
{
    int h = 20 + 4 * j;
    return {{false, 0, 0, 0, 0}, {false, 0, 0, 40, h}, {true, 60, -h, 80, 0}, {false, 0, 0, 120, h},
            {true, 140, 2 * h, 160, 0}};
}

zovw::Bytes sceneImage()
{
    using namespace zovw;
    Movie m(W, H, 30 << 8);
    m.add(setBackground(255, 255, 255));
    for (int i = 0; i < Shapes; ++i) {
        Shape s;
        int rt = radiusOf(i) * 20;
        int f;
        switch (g_translucent ? -1 : i % 3) {
        case -1: f = s.addFill(FillStyle::solid(colourOf(i, 0) & 0x80FFFFFFu)); break;
        case 0: f = s.addFill(FillStyle::solid(colourOf(i, 0))); break;
        case 1:
            f = s.addFill(FillStyle::linear(Matrix::scale(4 * rt, 4 * rt),
                                            {{0, colourOf(i, 0)}, {255, colourOf(i, 1)}}));
            break;
        default:
            f = s.addFill(FillStyle::radial(Matrix::scale(4 * rt, 4 * rt),
                                            {{0, colourOf(i, 0)}, {128, colourOf(i, 1)}, {255, colourOf(i, 2)}}));
            break;
        }
        s.select(0, f, 0);
        circle(s, rt);
        m.add(tag(TagDefineShape3, s.body(i + 1, 3)));
    }
    for (int j = 0; j < Strokes; ++j) {
        Shape s;
        int l = s.addLine({(2 + j) * 20, colourOf(j + 7, 2)});
        s.select(0, 0, l);
        for (const PathPt &p : strokePath(j)) {
            if (p.x == 0 && p.y == 0 && !p.curve) s.moveTo(0, 0);
            else if (p.curve) s.curveTo(p.cx * 20, p.cy * 20, p.x * 20, p.y * 20);
            else s.lineTo(p.x * 20, p.y * 20);
        }
        m.add(tag(TagDefineShape3, s.body(Shapes + j + 1, 3)));
    }
    for (int f = 0; f < Frames; ++f) {
        for (int i = 0; i < Shapes + Strokes; ++i) {
            Pos p = position(i, f);
            Place pl;
            pl.depth = i + 1;
            pl.hasMatrix = true;
            pl.matrix = Matrix::translate(p.x * 20, p.y * 20);
            if (f == 0) pl.character = i + 1;
            else pl.move = true;
            m.add(placeObject2(pl));
        }
        m.frame();
    }
    return m.image();
}

// Processor time of the process in milliseconds: on a shared, loaded machine the wall clock
// counts other programs' turns.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// One side's figures for the summary.
struct Side {
    std::vector<double> msPerFrame; // one per repetition
    double msMedian() const
    {
        std::vector<double> v = msPerFrame;
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    double paintedPerFrame = 0; // frame-buffer pixels written
    long inked = -1;            // pixels of the last picture that are not the white background
    std::vector<uint16_t> last; // the last picture, 5-6-5
};
Side engineSide, cairoSide;

long inkedPixels(const uint16_t *px, int stride16)
{
    long n = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            n += px[size_t(y) * size_t(stride16) + size_t(x)] != 0xFFFF;
    return n;
}

std::vector<uint16_t> copyFrame(const uint16_t *px, int stride16)
{
    std::vector<uint16_t> v(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            v[size_t(y) * W + size_t(x)] = px[size_t(y) * size_t(stride16) + size_t(x)];
    return v;
}


void BM_EngineScene(benchmark::State &state)
{
    testport::reset();
    zovw::Bytes img = sceneImage();
    std::vector<uint16_t> fb(size_t(W * H));
    ZovInstance *inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
    if (!inst || !ZovSetFrameBuffer(inst, W, H, W * 2, 16, fb.data()) || !ZovSetQuality(inst, 2) ||
        !ZovStart(inst)) {
        state.SkipWithError("the engine refused the scene");
        ZovDestroy(inst);
        return;
    }
    double ms = 0, painted = 0;
    long frames = 0;
    for (auto _ : state) {
        ZovRestart(inst);
        ZovGetDirtyRect(inst, nullptr, nullptr, nullptr, nullptr);
        const double t0 = cpuMs();
        for (int f = 1; f < Frames; ++f) {
            ZovHandleEvent(inst, ZovEventTick, 0, 1);
            int dw = 0, dh = 0;
            ZovGetDirtyRect(inst, nullptr, nullptr, &dw, &dh);
            painted += double(dw) * dh;
        }
        ms += cpuMs() - t0;
        frames += Frames - 1;
        benchmark::DoNotOptimize(fb.data());
    }
    state.counters["ms_per_frame"] = ms / double(frames);
    state.counters["painted_px_per_frame"] = painted / double(frames);
    engineSide.msPerFrame.push_back(ms / double(frames));
    engineSide.paintedPerFrame = painted / double(frames);
    engineSide.inked = inkedPixels(fb.data(), W);
    engineSide.last = copyFrame(fb.data(), W);
    ZovDestroy(inst);
}

// The shapes' outlines, made once as the engine's are when it reads the movie; each frame places
// them where they stand, as the engine's matrices do.
struct CairoPaths {
    std::vector<cairo_path_t *> shapes, strokes;
    ~CairoPaths()
    {
        for (cairo_path_t *p : shapes) cairo_path_destroy(p);
        for (cairo_path_t *p : strokes) cairo_path_destroy(p);
    }
};

void makeCairoPaths(cairo_t *cr, CairoPaths &paths)
{
    for (int i = 0; i < Shapes; ++i) {
        cairo_new_path(cr);
        cairo_arc(cr, 0, 0, radiusOf(i), 0, 2 * M_PI);
        paths.shapes.push_back(cairo_copy_path(cr));
    }
    for (int j = 0; j < Strokes; ++j) {
        cairo_new_path(cr);
        double lx = 0, ly = 0;
        for (const PathPt &p : strokePath(j)) {
            if (p.x == 0 && p.y == 0 && !p.curve) {
                cairo_move_to(cr, 0, 0);
            } else if (p.curve) {
                // The quadratic piece as the cubic cairo draws.
                double c1x = lx + 2.0 / 3 * (p.cx - lx), c1y = ly + 2.0 / 3 * (p.cy - ly);
                double c2x = p.x + 2.0 / 3 * (p.cx - p.x), c2y = p.y + 2.0 / 3 * (p.cy - p.y);
                cairo_curve_to(cr, c1x, c1y, c2x, c2y, p.x, p.y);
            } else {
                cairo_line_to(cr, p.x, p.y);
            }
            lx = p.x;
            ly = p.y;
        }
        paths.strokes.push_back(cairo_copy_path(cr));
    }
    cairo_new_path(cr);
}

// The path placed at (x, y); the matrix goes back at once, as sources are set in page space.
void placePath(cairo_t *cr, cairo_path_t *path, double x, double y)
{
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_append_path(cr, path);
    cairo_restore(cr);
}

void cairoScene(cairo_t *cr, int f, const CairoPaths &paths)
{
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    auto rgb = [](uint32_t c, double &r, double &g, double &b) {
        r = (c & 0xFF) / 255.0; g = (c >> 8 & 0xFF) / 255.0; b = (c >> 16 & 0xFF) / 255.0;
    };
    double r, g, b;
    for (int i = 0; i < Shapes; ++i) {
        Pos p = position(i, f);
        double rad = radiusOf(i);
        placePath(cr, paths.shapes[size_t(i)], p.x, p.y);
        cairo_pattern_t *pat = nullptr;
        switch (g_translucent ? -1 : i % 3) {
        case -1:
            rgb(colourOf(i, 0), r, g, b);
            cairo_set_source_rgba(cr, r, g, b, 128 / 255.0);
            break;
        case 0:
            rgb(colourOf(i, 0), r, g, b);
            cairo_set_source_rgb(cr, r, g, b);
            break;
        case 1:
            pat = cairo_pattern_create_linear(p.x - rad, p.y, p.x + rad, p.y);
            break;
        default:
            pat = cairo_pattern_create_radial(p.x, p.y, 0, p.x, p.y, rad);
            break;
        }
        if (pat) {
            int stops = i % 3 == 1 ? 2 : 3;
            for (int k = 0; k < stops; ++k) {
                rgb(colourOf(i, k), r, g, b);
                cairo_pattern_add_color_stop_rgb(pat, stops == 2 ? k : k * 0.5, r, g, b);
            }
            cairo_set_source(cr, pat);
        }
        cairo_fill(cr);
        if (pat) cairo_pattern_destroy(pat);
    }
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (int j = 0; j < Strokes; ++j) {
        Pos o = position(Shapes + j, f);
        placePath(cr, paths.strokes[size_t(j)], o.x, o.y);
        rgb(colourOf(j + 7, 2), r, g, b);
        cairo_set_source_rgb(cr, r, g, b);
        cairo_set_line_width(cr, 2 + j);
        cairo_stroke(cr);
    }
}

void BM_CairoScene(benchmark::State &state)
{
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB16_565, W, H);
    cairo_t *cr = cairo_create(s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
    CairoPaths paths;
    makeCairoPaths(cr, paths);
    double ms = 0;
    long frames = 0;
    for (auto _ : state) {
        const double t0 = cpuMs();
        for (int f = 1; f < Frames; ++f)
            cairoScene(cr, f, paths);
        cairo_surface_flush(s);
        ms += cpuMs() - t0;
        frames += Frames - 1;
        benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
    }
    // Every frame starts with a paint of the whole surface.
    state.counters["ms_per_frame"] = ms / double(frames);
    state.counters["painted_px_per_frame"] = double(W) * H;
    const uint16_t *px = reinterpret_cast<const uint16_t *>(cairo_image_surface_get_data(s));
    const int stride16 = cairo_image_surface_get_stride(s) / 2;
    cairoSide.msPerFrame.push_back(ms / double(frames));
    cairoSide.paintedPerFrame = double(W) * H;
    cairoSide.inked = inkedPixels(px, stride16);
    cairoSide.last = copyFrame(px, stride16);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

}  // namespace

// Repetitions interleaved at random, so a change in the machine's load falls on both sides alike.
BENCHMARK(BM_EngineScene)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_CairoScene)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--translucent") == 0) {
            g_translucent = true;
            W = 1024, H = 768, Frames = 20, Shapes = 1500, Strokes = 0;
            for (int k = i; k + 1 < argc; ++k)
                argv[k] = argv[k + 1];
            --argc;
            break;
        }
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
    const double engineMs = engineSide.msMedian(), cairoMs = cairoSide.msMedian();
    if (engineMs <= 0 || cairoMs <= 0)
        return 0;
    std::printf("\nEngine against cairo, both at 4x4 antialiasing (median processor time; ratio > 1: engine faster)\n");
    for (const auto &[name, side, ms] : {std::tuple<const char *, const Side &, double>{"engine", engineSide, engineMs},
                                         {"cairo", cairoSide, cairoMs}})
        std::printf("  %-6s %7.3f ms/frame  %8.0f px painted/frame  %6.2f Mpixel/s  %6ld px inked in the last picture\n",
                    name, ms, side.paintedPerFrame, side.paintedPerFrame / ms / 1e3, side.inked);
    // The engine's last picture can lag the last tick by a frame or two (a restarted instance may
    // show its first frame for more than one tick), so it is compared with the nearest of
    // cairo's last frames.
    int nearest = -1;
    double share = 1;
    for (int f = Frames - 5; f < Frames; ++f) {
        cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB16_565, W, H);
        cairo_t *cr = cairo_create(s);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
        CairoPaths paths;
        makeCairoPaths(cr, paths);
        cairoScene(cr, f, paths);
        cairo_surface_flush(s);
        const double d = rgb565DifferingShare(engineSide.last,
                                        copyFrame(reinterpret_cast<const uint16_t *>(cairo_image_surface_get_data(s)),
                                                  cairo_image_surface_get_stride(s) / 2));
        if (d < share) {
            share = d;
            nearest = f;
        }
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
    std::printf("  the engine's last picture against cairo's frame %d: %.2f%% of pixels far apart\n", nearest,
                100 * share);
    // A change to the rasteriser that should keep the picture shows the same hash.
    uint64_t hash = 1469598103934665603ull;
    for (uint16_t px : engineSide.last) hash = (hash ^ px) * 1099511628211ull;
    std::printf("  the engine's last picture hashes to %016llx\n", (unsigned long long)hash);
    std::printf("  ratio per frame %.2fx, per painted pixel %.2fx\n", cairoMs / engineMs,
                (engineSide.paintedPerFrame / engineMs) / (cairoSide.paintedPerFrame / cairoMs));
    return 0;
}
