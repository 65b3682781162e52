// One alternating run of the canvas against cairo image surfaces on a fixed scene (1,000
// anti-aliased polygons, 500 dashed round-joined curves, radial gradients) at 240x320 RGB565 and
// 1600x1200 RGB24: medians of five for time, peak memory of a child that draws once per side,
// both printed as ratios (own / cairo, below 1 is better), and the mean colour difference of
// the two pictures. Built, not run by CTest.
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <cairo.h>
#include <math.h>

#include "gcanvas.h"

namespace {

// Generates one pseudo-random scene per size, hands the same data to both renderers and compares
// their speed, memory and pixels. drawOurs and drawCairo each clear to white and then paint
// polygons, curves and discs in the same order, so overlaps blend alike and repeated calls start
// afresh. run times both in turn, measures memory in forked children, and then reads the pictures
// left by the last timed calls. The generator restarts from a fixed seed for each scene, and its
// top 24 bits give values from 0 up to but not including 1.
struct Rng {
    uint32_t s = 12345;
    double next()
    {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / 16777216.0;
    }
};

// Pixels to Q15, rounded to nearest: 1.5 becomes 49152.
int32_t q(double v) { return (int32_t)lround(v * 32768.0); }

struct Poly {
    double x[6], y[6];
    int n;
    uint32_t colour; // R | G << 8 | B << 16 | A << 24
};
struct Curve {
    double x[4], y[4], width;
    uint32_t colour;
};
struct Disc {
    double x, y, r;
    uint8_t inner[4], outer[4];
};
struct SceneData {
    std::vector<Poly> polys;
    std::vector<Curve> curves;
    std::vector<Disc> discs;
};

SceneData makeScene(int w, int h)
{
    Rng r;
    SceneData s;
    // Scales shapes with the shorter side: 1 for 240x320 and 5 for 1600x1200.
    double unit = std::min(w, h) / 240.0;
    for (int i = 0; i < 1000; ++i) {
        Poly p;
        // Cycles through 3 to 6 corners, which is as many as the Poly arrays hold.
        p.n = 3 + i % 4;
        double cx = r.next() * w, cy = r.next() * h, size = (4 + r.next() * 20) * unit;
        for (int k = 0; k < p.n; ++k) {
            // The random turn stays below 1 radian while even a hexagon's corners are 1.047 apart,
            // so the corners keep their order round the centre and the outline does not cross
            // itself.
            double a = 2 * M_PI * k / p.n + r.next();
            p.x[k] = cx + size * cos(a);
            p.y[k] = cy + size * sin(a);
        }
        // Alpha falls in 128 to 254, so the polygons are translucent and the blending of overlaps,
        // hence the paint order, affects the result.
        p.colour = (uint32_t)(r.next() * 0xFFFFFF) | (uint32_t)(128 + r.next() * 127) << 24;
        s.polys.push_back(p);
    }
    for (int i = 0; i < 500; ++i) {
        Curve c;
        for (int k = 0; k < 4; ++k) {
            c.x[k] = r.next() * w;
            c.y[k] = r.next() * h;
        }
        c.width = (1 + r.next() * 3) * unit;
        c.colour = (uint32_t)(r.next() * 0xFFFFFF) | 0xFF000000u;
        s.curves.push_back(c);
    }
    for (int i = 0; i < 20; ++i) {
        // The braced list is evaluated left to right, which fixes the order of the random draws as
        // x, y, then radius.
        Disc d = {r.next() * w, r.next() * h, (10 + r.next() * 30) * unit, {255, 255, 0, 255}, {0, 0, 255, 255}};
        s.discs.push_back(d);
    }
    return s;
}

// In pixels and not multiplied by the scene's unit, so the larger scene cuts its longer curves
// into many more dashes.
const double dashes[2] = {6, 3};

void drawOurs(const SceneData &s, GBitmapInfo info)
{
    GCanvas *c = GCanvas_Create(&info);
    const uint8_t white[4] = {255, 255, 255, 255};
    GCanvas_Clear(c, white);
    for (const Poly &p : s.polys) {
        GFillRecord *f = GCanvas_NewSolidFill(p.colour);
        GCanvas_BeginShape(c, 1, 1, nullptr);
        GCanvas_SetFillStyle(c, f);
        GCanvas_MoveTo(c, q(p.x[0]), q(p.y[0]));
        // Running k up to n with the remainder brings the last line back to corner 0: a triangle
        // visits 1, 2, 0.
        for (int k = 1; k <= p.n; ++k)
            GCanvas_LineTo(c, q(p.x[k % p.n]), q(p.y[k % p.n]));
        GCanvas_EndShape(c);
        GCanvas_FreeStyle(f);
    }
    int32_t dash[2] = {q(dashes[0]), q(dashes[1])};
    for (const Curve &k : s.curves) {
        GLineStyle want = {};
        want.width = q(k.width);
        // Unpacks the lowest byte first, so 0xFF102030 gives 0x30, 0x20, 0x10 and alpha 0xFF.
        for (int i = 0; i < 4; ++i)
            want.colour[i] = (uint8_t)(k.colour >> (8 * i));
        want.cap = GCAP_ROUND;
        want.join = GJOIN_ROUND;
        want.dashCount = 2;
        want.dashes = dash;
        GLineStyle *line = GCanvas_NewLineStyle(&want);
        GCanvas_BeginShape(c, 1, 1, nullptr);
        // Curves are stroked without a fill; the null also replaces the last polygon's fill, whose
        // record has already been freed.
        GCanvas_SetFillStyle(c, nullptr);
        GCanvas_SetLineStyle(c, line);
        GCanvas_MoveTo(c, q(k.x[0]), q(k.y[0]));
        GCanvas_CubicTo(c, q(k.x[1]), q(k.y[1]), q(k.x[2]), q(k.y[2]), q(k.x[3]), q(k.y[3]));
        GCanvas_EndShape(c);
        // Detaches the style before it is freed, so the discs, which set just a fill, do not
        // inherit a freed line.
        GCanvas_SetLineStyle(c, nullptr);
        GCanvas_FreeStyle(line);
    }
    for (const Disc &d : s.discs) {
        GGradientStop stops[2] = {{0, {d.inner[0], d.inner[1], d.inner[2], d.inner[3]}},
                                  {255, {d.outer[0], d.outer[1], d.outer[2], d.outer[3]}}};
        // entry 256 of the radial ramp lies 256 * 32768 / 10177 units from the centre; the focal
        // point (in pixels) is the centre
        double k = d.r / (256.0 * 32768 / 10177);
        // Scale on the diagonal, centre in the third and sixth entries. The divisor is about
        // 824.27, so a radius of 20 gives a scale near 0.02426, stored as 795.
        GMatrix m = {q(k), 0, q(d.x), 0, q(k), q(d.y)};
        GFillRecord *f = GCanvas_NewGradientFill(GFILL_RADIAL, 2, stops, GSPREAD_PAD, q(d.x), q(d.y), &m, nullptr);
        GCanvas_BeginShape(c, 1, 1, nullptr);
        GCanvas_SetFillStyle(c, f);
        // Starts at the rightmost point and goes round in two half circles, because a single arc
        // ending where it began would not determine a circle.
        GCanvas_MoveTo(c, q(d.x + d.r), q(d.y));
        GCanvas_ArcTo(c, q(d.r), q(d.r), 0, 0, 1, q(d.x - d.r), q(d.y));
        GCanvas_ArcTo(c, q(d.r), q(d.r), 0, 0, 1, q(d.x + d.r), q(d.y));
        GCanvas_EndShape(c);
        GCanvas_FreeStyle(f);
    }
    GCanvas_Destroy(c);
}

void colour(cairo_t *cr, uint32_t c)
{
    cairo_set_source_rgba(cr, (c & 255) / 255.0, (c >> 8 & 255) / 255.0, (c >> 16 & 255) / 255.0, (c >> 24) / 255.0);
}

void drawCairo(const SceneData &s, cairo_surface_t *surface)
{
    cairo_t *cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (const Poly &p : s.polys) {
        cairo_move_to(cr, p.x[0], p.y[0]);
        for (int k = 1; k < p.n; ++k)
            cairo_line_to(cr, p.x[k], p.y[k]);
        cairo_close_path(cr);
        colour(cr, p.colour);
        cairo_fill(cr);
    }
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // Cap, join and dash persist in the context, so they are set once; the width differs per curve
    // and must be set before its stroke.
    cairo_set_dash(cr, dashes, 2, 0);
    for (const Curve &k : s.curves) {
        cairo_move_to(cr, k.x[0], k.y[0]);
        cairo_curve_to(cr, k.x[1], k.y[1], k.x[2], k.y[2], k.x[3], k.y[3]);
        cairo_set_line_width(cr, k.width);
        colour(cr, k.colour);
        cairo_stroke(cr);
    }
    cairo_set_dash(cr, nullptr, 0, 0);
    for (const Disc &d : s.discs) {
        // The canvas places its outer stop at entry 255 while entry 256 lies on the rim, so
        // cairo's gradient ends at 255/256 of the radius: 19.92 for 20. Cairo pads gradients by
        // default, matching GSPREAD_PAD in the thin ring beyond.
        cairo_pattern_t *g = cairo_pattern_create_radial(d.x, d.y, 0, d.x, d.y, d.r * 255 / 256.0);
        cairo_pattern_add_color_stop_rgba(g, 0, d.inner[0] / 255.0, d.inner[1] / 255.0, d.inner[2] / 255.0, d.inner[3] / 255.0);
        cairo_pattern_add_color_stop_rgba(g, 1, d.outer[0] / 255.0, d.outer[1] / 255.0, d.outer[2] / 255.0, d.outer[3] / 255.0);
        cairo_set_source(cr, g);
        cairo_arc(cr, d.x, d.y, d.r, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
    }
    cairo_destroy(cr);
    // Completes pending drawing before run reads the surface's memory directly, and keeps that
    // work inside the timed call.
    cairo_surface_flush(surface);
}

double seconds(const std::function<void()> &f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// (the gradients are opaque: cairo interpolates premultiplied colours, the canvas plain ones)

// Peak resident memory (KB) of a child that runs f once.
long childPeak(const std::function<void()> &f)
{
    // The child draws into its own copy of the buffers, so the parent's pictures stay as the timed
    // runs left them. wait4 reports this child alone, so one side's peak cannot carry over into
    // the other's.
    pid_t pid = fork();
    if (pid == 0) {
        f();
        // Ends the child without running exit handlers or flushing stdio buffers copied from the
        // parent.
        _exit(0);
    }
    int status = 0;
    struct rusage use = {};
    if (pid < 0 || wait4(pid, &status, 0, &use) != pid)
        return -1;
    return use.ru_maxrss;
}

void run(const char *name, int w, int h, bool rgb565)
{
    SceneData s = makeScene(w, h);
    cairo_format_t cf = rgb565 ? CAIRO_FORMAT_RGB16_565 : CAIRO_FORMAT_RGB24;
    // Rows are packed without padding, 480 or 4800 bytes here. Cairo's RGB24 takes four bytes a
    // pixel and has its own stride, read separately below.
    int stride = rgb565 ? w * 2 : w * 3;
    std::vector<uint8_t> pixels((size_t)stride * h);
    GBitmapInfo info = {0, 0, w, h, rgb565 ? GFORMAT_RGB565 : GFORMAT_BGR24, stride, pixels.data()};
    cairo_surface_t *surface = cairo_image_surface_create(cf, w, h);
    auto ours = [&] { drawOurs(s, info); };
    auto theirs = [&] { drawCairo(s, surface); };
    std::vector<double> ta, tb;
    // Alternating the sides spreads slow drift in the machine's speed over both; after sorting,
    // index 2 of the five is the median.
    for (int i = 0; i < 5; ++i) {
        ta.push_back(seconds(ours));
        tb.push_back(seconds(theirs));
    }
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    long ma = childPeak(ours), mb = childPeak(theirs);
    // mean difference of the colour channels, 0 to 255
    const uint8_t *d = cairo_image_surface_get_data(surface);
    int cs = cairo_image_surface_get_stride(surface);
    double diff = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int ro, go, bo, rc, gc, bc;
            if (rgb565) {
                uint16_t o = (uint16_t)(pixels[y * stride + 2 * x] | pixels[y * stride + 2 * x + 1] << 8);
                uint16_t c = *(const uint16_t *)(d + y * cs + 2 * x);
                // Both sides are widened by the same shifts, so white reads 248, 252, 248 on each
                // and cancels out; one step of red or blue counts as 8, one of green as 4.
                ro = (o >> 11) << 3, go = (o >> 5 & 63) << 2, bo = (o & 31) << 3;
                rc = (c >> 11) << 3, gc = (c >> 5 & 63) << 2, bc = (c & 31) << 3;
            } else {
                const uint8_t *o = &pixels[y * stride + 3 * x];
                uint32_t c = *(const uint32_t *)(d + y * cs + 4 * x);
                // The canvas stores blue, green, red bytes, whereas cairo packs a native 32-bit
                // word with red in bits 16 to 23.
                bo = o[0], go = o[1], ro = o[2];
                rc = c >> 16 & 255, gc = c >> 8 & 255, bc = c & 255;
            }
            diff += abs(ro - rc) + abs(go - gc) + abs(bo - bc);
        }
    // The sum covers three channels per pixel, hence the division by 3wh. A failed cairo
    // measurement of -1 prints a memory ratio of 0.00.
    printf("%-22s own %8.2f ms  cairo %8.2f ms  time ratio %.2f  peak %ld / %ld KB  memory ratio %.2f  mean "
           "difference %.2f of 255\n",
           name, ta[2] * 1e3, tb[2] * 1e3, ta[2] / tb[2], ma, mb, mb > 0 ? (double)ma / mb : 0.0,
           diff / (3.0 * w * h));
    cairo_surface_destroy(surface);
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before any output; each result then appears as soon as its scene finishes, even
    // through a pipe.
    setvbuf(stdout, nullptr, _IONBF, 0);
    // "small" runs the phone-sized scene only
    run("240x320 RGB565", 240, 320, true);
    if (argc < 2 || std::string(argv[1]) != "small")
        run("1600x1200 RGB24", 1600, 1200, false);
    return 0;
}
