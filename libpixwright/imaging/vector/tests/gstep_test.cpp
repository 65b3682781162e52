// Row stepping into the cell grid, cutting against the clip box, piece order and flattening;
// shapes scan-converted through them (16 samples a pixel) are compared with cairo's coverage.
#include <gtest/gtest.h>

#include <cairo.h>
#include <math.h>

#include <vector>

#include "gstep.h"

namespace {

const double Q = 32768.0;

struct Line {
    double x0, y0, x1, y1;
};

// A small scan converter over the mesh's cells at anti-aliasing level 1: what the rendering loop
// does with the fill, in the simplest form, so the stepping and cutting can be checked on their own.
struct Raster {
    int W, H;
    GClipRecord clip = {};
    GMeshAa *m;
    std::vector<int> leftWinding; // per sub-row
    Raster(int w, int h, int clipLeft = 0) : W(w), H(h), leftWinding(4 * h + 8, 0)
    {
        clip.clipX0 = clipLeft << 15;
        clip.clipX1 = w << 15;
        clip.clipY0 = 0;
        clip.clipY1 = (h - 1) << 15;
        m = GMesh_Create(0, 0, w, h, &clip);
        GMesh_BeginShape(m, 1, 1);
    }
    ~Raster() { GMesh_Destroy(m); }

    // Coverage 0..1 per pixel: non-zero (evenOdd false) or even-odd.
    std::vector<double> fill(const std::vector<Line> &lines, bool evenOdd)
    {
        std::vector<GSegment *> active;
        for (const Line &l : lines) {
            GSegment *s = GSegment_NewLine(m->linePool, (int32_t)lround(l.x0 * Q), (int32_t)lround(l.y0 * Q),
                                           (int32_t)lround(l.x1 * Q), (int32_t)lround(l.y1 * Q), 1, 0, 0, -1, 0);
            if (!s)
                continue;
            GCutPoint out;
            int32_t delta;
            int keep = GClip_CutSegment(&clip, s, &out, &delta);
            if (out.x == clip.clipX0 && out.y < clip.clipY1) {
                int sub = (out.y < clip.clipY0 ? clip.clipY0 : out.y) >> 13;
                leftWinding[sub] += delta;
            }
            if (!keep) {
                GRecordPool_GiveA(m->linePool, s);
                continue;
            }
            GSegment_Snap(s);
            if (s->flags == GSEG_SNAPPED_FLAT) {
                GRecordPool_GiveA(m->linePool, s);
                continue;
            }
            EXPECT_NE(GSegment_StartLine(m->linePool, s), nullptr);
            active.push_back(s);
        }
        std::vector<double> cov(W * H, 0);
        int w = 0;
        int clipQ0 = clip.clipX0 >> 13;
        for (int row = 0; row < H; ++row) {
            for (GSegment *s : active)
                GSegment_StepRow(s, m, row);
            for (int sub = 0; sub < 4; ++sub) {
                w += leftWinding[row * 4 + sub];
                int running = w;
                for (int q = clipQ0; q < 4 * W; ++q) {
                    int16_t &cell = m->cells[(q >> 2) * 16 + sub * 4 + (q & 3)];
                    running += cell;
                    cell = 0;
                    bool inside = evenOdd ? (running & 1) != 0 : running != 0;
                    if (inside)
                        cov[row * W + (q >> 2)] += 1.0 / 16;
                }
            }
        }
        for (GSegment *s : active) {
            GRecordPool_GiveB(m->linePool, s->stepper);
            GRecordPool_GiveA(m->linePool, s);
        }
        return cov;
    }
};

std::vector<double> cairoCoverage(int W, int H, const std::vector<Line> &lines, bool evenOdd, int clipLeft = 0)
{
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
    cairo_t *cr = cairo_create(s);
    cairo_rectangle(cr, clipLeft, 0, W - clipLeft, H);
    cairo_clip(cr);
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    // the lines form closed contours in order; a new contour starts where the pen jumps
    bool open = false;
    double px = 0, py = 0;
    for (const Line &l : lines) {
        if (!open || l.x0 != px || l.y0 != py) {
            cairo_close_path(cr);
            cairo_move_to(cr, l.x0, l.y0);
        }
        cairo_line_to(cr, l.x1, l.y1);
        px = l.x1;
        py = l.y1;
        open = true;
    }
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    std::vector<double> cov(W * H);
    const uint8_t *d = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            cov[y * W + x] = d[y * stride + x] / 255.0;
    cairo_surface_destroy(s);
    return cov;
}

std::vector<Line> polygon(const std::vector<std::pair<double, double>> &p)
{
    std::vector<Line> lines;
    for (size_t i = 0; i < p.size(); ++i)
        lines.push_back({p[i].first, p[i].second, p[(i + 1) % p.size()].first, p[(i + 1) % p.size()].second});
    return lines;
}

void collect(void *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    static_cast<std::vector<Line> *>(ctx)->push_back({x0 / Q, y0 / Q, x1 / Q, y1 / Q});
}

std::vector<Line> circle(double cx, double cy, double r)
{
    // four cubics, flattened by the midpoint subdivision
    const double k = 0.5523 * r;
    const double p[4][8] = {
        {cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r},
        {cx, cy + r, cx - k, cy + r, cx - r, cy + k, cx - r, cy},
        {cx - r, cy, cx - r, cy - k, cx - k, cy - r, cx, cy - r},
        {cx, cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy},
    };
    std::vector<Line> lines;
    for (const auto &c : p) {
        int32_t v[8];
        for (int i = 0; i < 8; ++i)
            v[i] = (int32_t)lround(c[i] * Q);
        GFlatten_Cubic(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], collect, &lines);
    }
    return lines;
}

// Against cairo's exact area coverage: the total within 3 %, the mean per-pixel error within 5 %
// of the ink and no pixel off by half. Ends are snapped to the sub-row grid, so an edge can move
// by up to a quarter pixel vertically; on the long, nearly horizontal edges of a thin sliver that
// shifts ink between rows, and only its total is held tightly.
TEST(GStep, ScanConvertedShapesMatchCairo)
{
    struct Case {
        const char *name;
        std::vector<Line> lines;
        bool evenOdd;
        int clipLeft;
        double meanError = 0.05;
    } const cases[] = {
        {"triangle", polygon({{3.3, 2.1}, {40.7, 9.8}, {12.2, 37.5}}), false, 0},
        {"thin sliver", polygon({{2, 2}, {45, 5}, {45, 6.5}}), false, 0, 0.35},
        {"star non-zero", polygon({{24, 2}, {37, 42}, {3, 17}, {45, 17}, {11, 42}}), false, 0},
        {"star even-odd", polygon({{24, 2}, {37, 42}, {3, 17}, {45, 17}, {11, 42}}), true, 0},
        {"circle of cubics", circle(24.5, 23.2, 19.6), false, 0},
        {"rectangle from left of the clip", polygon({{-30, 5.5}, {30.25, 5.5}, {30.25, 30}, {-30, 30}}), false, 8},
        {"wedge from left of the clip", polygon({{-20, 3}, {40, 20}, {-20, 40}}), false, 6},
    };
    for (const Case &c : cases) {
        const int W = 48, H = 45;
        Raster r(W, H, c.clipLeft);
        std::vector<double> ours = r.fill(c.lines, c.evenOdd);
        std::vector<double> ref = cairoCoverage(W, H, c.lines, c.evenOdd, c.clipLeft);
        double diff = 0, ink = 0, worst = 0, total = 0;
        for (int i = 0; i < W * H; ++i) {
            diff += fabs(ours[i] - ref[i]);
            ink += ref[i];
            total += ours[i];
            worst = fmax(worst, fabs(ours[i] - ref[i]));
        }
        EXPECT_NEAR(total / ink, 1, 0.03) << c.name;
        EXPECT_LT(diff / ink, c.meanError) << c.name;
        EXPECT_LT(worst, 0.5) << c.name;
    }
}

TEST(GStep, StepperWalksSubRowsAndEndsOnTheGrid)
{
    Raster r(16, 16);
    // an x-major line over three sub-rows of row 0 and two of row 1
    GSegment *s = GSegment_NewLine(r.m->linePool, 1 << 13, 1 << 13, 5 << 15, 6 << 13, 1, 0, 0, -1, 0);
    GSegment_Snap(s);
    GLineStepper *st = GSegment_StartLine(r.m->linePool, s);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->phase, 1);
    EXPECT_EQ(st->subRows, 6);
    GSegment_StepRow(s, r.m, 0);
    EXPECT_EQ(st->x % 8192, 0);
    EXPECT_EQ(st->subRows, 2);
    int touched = 0;
    for (int i = 0; i < 16 * 17; ++i)
        touched += r.m->cells[i] != 0;
    EXPECT_EQ(touched, 3);
    GSegment_StepRow(s, r.m, 1);
    EXPECT_EQ(st->subRows, -2);
    GRecordPool_GiveB(r.m->linePool, st);
    GRecordPool_GiveA(r.m->linePool, s);

    // a horizontal edge is flat once snapped and adds nothing
    GSegment *h = GSegment_NewLine(r.m->linePool, 0, 100, 9 << 15, 4000, 1, 0, 0, -1, 0);
    GSegment_Snap(h);
    EXPECT_EQ(h->flags, GSEG_SNAPPED_FLAT);
    GRecordPool_GiveA(r.m->linePool, h);
}

TEST(GClip, CutSegmentCases)
{
    GClipRecord clip = {};
    clip.clipX0 = 10 << 15, clip.clipX1 = 50 << 15, clip.clipY0 = 0, clip.clipY1 = 40 << 15;
    GRecordPool *pool = GRecordPool_Create(sizeof(GSegment), sizeof(GLineStepper));
    struct Case {
        double x0, y0, x1, y1;
        int lineStyle;
        int keep;
        double outY;   // < 0: out unset
        int delta;
    } const cases[] = {
        {0, 0, 20, 20, 0, 1, 10, -1},       // enters from the left, stored left to right
        {20, 0, 0, 20, 0, 1, 10, 1},        // stored right to left
        {0, 0, 5, 30, 0, 0, -1, 0},         // wholly left
        {0, 0, 10, 30, 0, 0, 30, -1},       // right end on the left edge
        {2, 0, 2, 30, 0, 0, -1, 0},         // vertical, left of the box
        {20, 5, 40, 5, 0, 0, -1, 0},        // a horizontal fill edge adds nothing
        {20, 5, 40, 5, 1, 1, -1, 0},        // a stroked one is kept
        {0, 5, 40, 5, 0, 0, 5, -1},         // horizontal, entering from the left
        {60, 0, 70, 30, 0, 0, -1, 0},       // wholly right
    };
    for (const Case &c : cases) {
        GSegment *s = GSegment_NewLine(pool, (int32_t)(c.x0 * Q), (int32_t)(c.y0 * Q), (int32_t)(c.x1 * Q),
                                       (int32_t)(c.y1 * Q), 1, 0, c.lineStyle, -1, 0);
        GCutPoint out;
        int32_t delta;
        EXPECT_EQ(GClip_CutSegment(&clip, s, &out, &delta), c.keep) << c.x0 << "," << c.y0;
        if (c.outY < 0) {
            EXPECT_EQ(out.x, -1);
        } else {
            EXPECT_EQ(out.x, clip.clipX0);
            EXPECT_NEAR(out.y / Q, c.outY, 0.01);
            EXPECT_EQ(delta, c.delta) << c.x0 << "," << c.y0;
        }
        if (c.keep) {
            EXPECT_GE(std::min(s->topX, s->x1), clip.clipX0);
            EXPECT_LE(std::max(s->topX, s->x1), clip.clipX1);
        }
        GStrokeState_Delete(s->stroke, nullptr, nullptr);
        GRecordPool_GiveA(pool, s);
    }
    // hostile coordinates are cut without overflow
    GSegment *s = GSegment_NewLine(pool, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 1, 0, 0, -1, 0);
    GCutPoint out;
    int32_t delta;
    GClip_CutSegment(&clip, s, &out, &delta);
    GRecordPool_GiveA(pool, s);
    GRecordPool_Destroy(pool);
}

TEST(GStep, PiecesInOrderAndFlatteningDepth)
{
    GRecordPool *pool = GRecordPool_Create(sizeof(GSegment), 8);
    GPieceList list = {};
    for (int y : {10, 30, 20, 20}) {
        GSegment *s = GSegment_NewLine(pool, 0, y, 5, y + 5, 0, 0, 0, -1, 0);
        GCurveStepper_InsertPiece(&list, s);
    }
    std::vector<int> order;
    for (GSegment *s = list.first; s; s = s->next)
        order.push_back(s->topY);
    EXPECT_EQ(order, (std::vector<int>{10, 20, 20, 30}));
    EXPECT_EQ(list.last->topY, 30);
    GRecordPool_Destroy(pool);

    struct Case {
        int64_t m;
        int depth;
    } const depths[] = {{0, 0}, {10922, 0}, {10923, 1}, {43691, 2}, {54613, 2}, {16 * 10923, 3}, {INT64_C(1) << 40, 14}};
    for (const Case &c : depths)
        EXPECT_EQ(GFlatten_Depth(c.m), c.depth) << c.m;
    std::vector<Line> pieces;
    // control far out: many pieces, in order, from start to end exactly
    int count = GFlatten_Quad(0, 0, 100 << 15, 50 << 15, 0, 100 << 15, collect, &pieces);
    EXPECT_EQ(count, (int)pieces.size());
    ASSERT_GT(pieces.size(), 8u);
    EXPECT_EQ(pieces.front().x0, 0);
    EXPECT_EQ(pieces.back().y1, 100);
    for (size_t i = 1; i < pieces.size(); ++i)
        EXPECT_EQ(pieces[i].x0, pieces[i - 1].x1);
    pieces.clear();
    count = GFlatten_Cubic(INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX,
                           collect, &pieces);
    EXPECT_EQ(count, (int)pieces.size());
}

} // namespace
