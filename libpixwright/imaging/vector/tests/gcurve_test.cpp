// Curves flattened when the rendering reaches them: the pieces against the exact curve, the
// pen-space closing piece, the row stepping of the pieces, and curved shapes cut by the clip
// box's left edge against cairo.
#include <gtest/gtest.h>

#include <cairo.h>
#include <math.h>

#include <vector>

#include "gcanvas.h"
#include "gstep.h"

namespace {

// One pixel is 32768 units, so a quarter pixel, the grid of the mesh's cells, is 8192 units or a
// shift by 13.
const double Q = 32768.0;
int32_t q(double v) { return (int32_t)lround(v * Q); }

// Gives each test a fresh mesh of 64 by 64 pixels whose clip box covers it entirely, so that
// clipping plays no part in what the curve tests measure.
struct MeshFixture : ::testing::Test {
    // Zeroed, which puts the left and top bounds at 0. It is a member so that it lives as long as
    // the mesh created with its address.
    GClipRecord clip{};
    GMeshAa *mesh = nullptr;
    void SetUp() override
    {
        clip.clipX1 = clip.outX1 = clip.inX1 = 64 << 15;
        clip.clipY1 = clip.outY1 = clip.inY1 = 64 << 15;
        mesh = GMesh_Create(0, 0, 64, 64, &clip);
        // A fatal failure in SetUp keeps the test body from running, so the tests use the mesh
        // without checking it again.
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(GMesh_ResetCells(mesh), 1);
    }
    void TearDown() override { GMesh_Destroy(mesh); }
};

struct Piece {
    int32_t x0, y0, x1, y1;
};
// Filled by record and shared by the tests; it has to be cleared before each flattening, or pieces
// of the previous curve would be counted too.
std::vector<Piece> recorded;

// Stands in for the stepper's piece handler and stores pieces instead of rendering them. It also
// moves lastX and lastY to the piece's end, so that the stepper's last point is where the next
// piece begins.
void record(GCurveStepper *st, GMeshAa *, void *, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int, int, int)
{
    recorded.push_back({x0, y0, x1, y1});
    st->lastX = x1;
    st->lastY = y1;
}

double quadAt(const double *p, int axis, double t)
{
    const double u = 1 - t;
    return u * u * p[axis] + 2 * u * t * p[2 + axis] + t * t * p[4 + axis];
}

double cubicAt(const double *p, int axis, double t)
{
    const double u = 1 - t;
    return u * u * u * p[axis] + 3 * u * u * t * p[2 + axis] + 3 * u * t * t * p[4 + axis] + t * t * t * p[6 + axis];
}

// Projects the point on the chord and clamps to its ends, so a point beyond an end is measured to
// that end. A chord of zero length gives the distance to its single point.
double distanceToChord(double px, double py, const Piece &c)
{
    const double ax = c.x0, ay = c.y0, dx = c.x1 - ax, dy = c.y1 - ay, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Each piece joins the next, the first starts and the last ends exactly at the curve's ends, a
// piece's ends lie on the curve at its parameters (the midpoints round down a unit per level)
// and the curve between them stays within the depth rule's bound of the chord: a twelfth of a
// pixel for a quadratic, a quarter for a cubic.
TEST_F(MeshFixture, PiecesFollowTheExactCurve)
{
    struct Case {
        const char *what;
        int points; // 3 quadratic, 4 cubic
        double p[8];
        // Zero leaves the exact number open; the power of two is still required.
        int pieces;
    } const cases[] = {
        {"flat quadratic: one piece", 3, {1, 1, 1.1, 1.2, 1.4, 1.3}, 1},
        {"quadratic with v = 1: two pieces", 3, {0, 0, 0.25, 0, 0.5, 0.4}, 2},
        {"quadratic with v = 4: four pieces", 3, {0, 0, 1.4, 0, 2, 2}, 4},
        {"deep quadratic", 3, {2, 60, 30, -40, 62, 60}, 32},
        {"flat cubic: one piece", 4, {1, 1, 1.1, 1.1, 1.2, 1.25, 1.3, 1.3}, 1},
        {"cubic with v = 16: eight pieces", 4, {0, 0, 3, 0, 6, 0, 6, 2.7}, 8},
        {"looping cubic", 4, {6, 40, 60, -20, -12, -20, 42, 40}, 0},
        {"cubic across the mesh", 4, {0, 0, 64, 0, 0, 64, 64, 64}, 0},
    };
    for (const Case &k : cases) {
        int32_t v[8] = {};
        for (int i = 0; i < 2 * k.points; ++i)
            v[i] = q(k.p[i]);
        recorded.clear();
        GCurveStepper st;
        double exact[8];
        // The reference uses the rounded units, not the doubles of the table, so the rounding in q
        // does not count as a flattening error.
        for (int i = 0; i < 2 * k.points; ++i)
            exact[i] = v[i];
        double bound;
        if (k.points == 3) {
            GCurveStepper_InitQuad(&st);
            // Set after the Init call, so that the initialisation cannot replace the recorder.
            st.piece = record;
            GSegment_FlattenQuad(&st, mesh, nullptr, v[0], v[1], v[2], v[3], v[4], v[5], nullptr, 0, 1, 0);
            bound = Q / 12;
        } else {
            GSegment *s = GSegment_NewCubic(mesh->cubicPool, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], 0, 1, 0,
                                            -1, 0);
            ASSERT_NE(s, nullptr);
            GCurveStepper_InitCubic(&st);
            st.piece = record;
            // The cubic is flattened through its segment, which borrows the stepper on the stack
            // for this one call.
            s->stepper = &st;
            GSegment_FlattenCubic(s, mesh);
            // The stepper has to be detached before the release, because the segment must not give
            // back an object that lives on the stack.
            s->stepper = nullptr;
            GSegment_Release(s, mesh);
            bound = Q / 4;
        }
        const int n = (int)recorded.size();
        ASSERT_GT(n, 0) << k.what;
        // Every halving doubles the count, so a curve cut to an even depth gives 1, 2, 4 and so
        // on; 8 & 7 is 0 while 6 & 5 is not.
        ASSERT_EQ(n & (n - 1), 0) << k.what << ": a power of two";
        if (k.pieces) {
            EXPECT_EQ(n, k.pieces) << k.what;
        }
        // The number of halvings: 32 pieces mean depth 5. The builtin is undefined for 0, which
        // the assertion above has ruled out.
        const int depth = __builtin_ctz((unsigned)n);
        EXPECT_EQ(recorded[0].x0, v[0]) << k.what;
        EXPECT_EQ(recorded[0].y0, v[1]) << k.what;
        EXPECT_EQ(recorded[n - 1].x1, v[2 * k.points - 2]) << k.what;
        EXPECT_EQ(recorded[n - 1].y1, v[2 * k.points - 1]) << k.what;
        double worst = 0, worstEnd = 0;
        for (int i = 0; i < n; ++i) {
            const Piece &c = recorded[i];
            if (i + 1 < n) {
                EXPECT_EQ(c.x1, recorded[i + 1].x0) << k.what << " piece " << i;
                EXPECT_EQ(c.y1, recorded[i + 1].y0) << k.what << " piece " << i;
            }
            // Halving at midpoints gives all pieces the same share of the parameter, so piece 3 of
            // 8 covers 3/8 to 4/8.
            const double t0 = (double)i / n, t1 = (double)(i + 1) / n;
            auto at = [&](int axis, double t) { return k.points == 3 ? quadAt(exact, axis, t) : cubicAt(exact, axis, t); };
            worstEnd = fmax(worstEnd, hypot(c.x1 - at(0, t1), c.y1 - at(1, t1)));
            for (int j = 0; j <= 16; ++j) {
                const double t = t0 + (t1 - t0) * j / 16;
                worst = fmax(worst, distanceToChord(at(0, t), at(1, t), c));
            }
        }
        // The allowance is in units and grows with the depth: 11 units for 32 pieces, about 1/3000
        // of a pixel.
        EXPECT_LE(worstEnd, 2.0 * depth + 1) << k.what;
        EXPECT_LE(worst, bound + 2.0 * depth + 1) << k.what;
    }
}

TEST_F(MeshFixture, PenSpaceQuadraticIsClosedAtItsEndWhenItsFillsDiffer)
{
    GMatrix half;
    GMatrix_Init(&half);
    half.a = half.d = 16384;
    // The fill on one side stays 0 and the other is 0 or 1, so the first pass has equal fills and
    // the second has different ones.
    for (int fills : {0, 1}) {
        recorded.clear();
        GCurveStepper st;
        GCurveStepper_InitQuad(&st);
        st.piece = record;
        GSegment_FlattenQuad(&st, mesh, &half, q(4), q(4), q(20), q(4), q(20), q(20), nullptr, 0, fills, 0);
        int closing = 0;
        for (GSegment *p = st.pieces.first; p; p = p->next)
            ++closing;
        // Under the halving matrix the end at 20 pixels becomes 10 in pen space.
        EXPECT_EQ(recorded.back().x1, q(10)) << "the pieces run in pen space";
        EXPECT_EQ(closing, fills) << "one closing piece to the true end, only when the fills differ";
        if (st.pieces.first) {
            // The mask cuts down to a quarter pixel. 20 pixels are 80 quarters and stay unchanged;
            // 20.3 would become 20.25.
            EXPECT_EQ(st.pieces.first->x1, q(20) & ~0x1FFF);
            EXPECT_EQ(st.pieces.first->y1, q(20) & ~0x1FFF);
        }
        GSegment *p = st.pieces.first;
        while (p) {
            // The link is read before the release, after which the piece may no longer be touched.
            GSegment *next = p->next;
            GSegment_Release(p, mesh);
            p = next;
        }
    }
}

// A curve stepped row by row leaves exactly one crossing in every sub-row it spans, whatever the
// pieces it was cut into, and is finished in its last row.
TEST_F(MeshFixture, SteppedCurveCrossesEverySubRowOnce)
{
    struct Case {
        const char *what;
        bool cubic;
        double p[8];
    } const cases[] = {
        {"quadratic bulging right", false, {5, 2.3, 40, 20, 5, 37.6}},
        {"steep quadratic", false, {30, 1.1, 31, 30, 32, 60.9}},
        {"cubic S", true, {10, 3, 60, 10, -20, 30, 40, 41.5}},
    };
    for (const Case &k : cases) {
        GSegment *s = k.cubic ? GSegment_NewCubic(mesh->cubicPool, q(k.p[0]), q(k.p[1]), q(k.p[2]), q(k.p[3]),
                                                  q(k.p[4]), q(k.p[5]), q(k.p[6]), q(k.p[7]), 0, 1, 0, -1, 0)
                              : GSegment_NewQuad(mesh->quadPool, q(k.p[0]), q(k.p[1]), q(k.p[2]), q(k.p[3]),
                                                 q(k.p[4]), q(k.p[5]), 0, 1, 0, -1, 0);
        ASSERT_NE(s, nullptr);
        if (k.cubic)
            GSegment_StartCubic(s, mesh);
        else
            GSegment_StartQuad(s, mesh);
        ASSERT_NE(s->stepper, nullptr) << k.what;
        const double yEnd = k.cubic ? k.p[7] : k.p[5];
        // Sub-rows are quarter pixels. The first curve runs from 2.3 to 37.6, which gives sub-rows
        // 9 and 150, and its last row is 150 >> 2 = 37.
        const int firstSub = (q(k.p[1]) >> 13), lastSub = q(yEnd) >> 13;
        const int lastRow = lastSub >> 2;
        int finishedAt = -1, wrong = 0;
        for (int row = q(k.p[1]) >> 15; row <= lastRow && finishedAt < 0; ++row) {
            if (GSegment_StepCurveRow(s, mesh, row))
                finishedAt = row;
            for (int sub = 0; sub < 4; ++sub) {
                int sum = 0;
                // One column beyond the mesh on either side is summed too, so that a crossing
                // stored at the border is still counted. Each pixel has 16 cells: four sub-rows of
                // four quarter columns.
                for (int col = -1; col <= 64; ++col)
                    for (int qc = 0; qc < 4; ++qc) {
                        sum += mesh->cells[col * 16 + sub * 4 + qc];
                        // The cells hold a single row, so they are cleared for the next one;
                        // otherwise old crossings would add to its sums.
                        mesh->cells[col * 16 + sub * 4 + qc] = 0;
                    }
                const int at = row * 4 + sub;
                // The span is half open: the sub-row in which the curve ends holds nothing, so a
                // following curve can start there without a double count. All the curves here run
                // downwards, hence the same sign.
                const int want = at >= firstSub && at < lastSub ? -1 : 0;
                // Reports at most three wrong sub-rows per curve.
                if (sum != want && ++wrong < 4)
                    ADD_FAILURE() << k.what << ": sub-row " << at << " holds " << sum << ", not " << want;
            }
        }
        EXPECT_EQ(finishedAt, lastRow) << k.what;
        GSegment_Release(s, mesh);
    }
}

// A white picture with its descriptor. The descriptor points into the vector, so a Bitmap must not
// be copied, nor its vector resized, while a canvas draws into it.
struct Bitmap {
    int w, h;
    std::vector<uint8_t> pixels;
    GBitmapInfo info;
    Bitmap(int w_, int h_) : w(w_), h(h_), pixels(w_ * 3 * h_, 255)
    {
        info = GBitmapInfo{0, 0, w, h, GFORMAT_BGR24, w * 3, pixels.data()};
    }
};

// Shapes whose curves leave the clip box on the left, the lower part wholly left of it: what
// is cut away there must keep the fill's winding on the left edge down to the shape's bottom.
TEST(CurvesInTheRendering, CurvesCutByTheClipsLeftEdgeMatchCairo)
{
    Bitmap b(48, 48);
    GCanvas *c = GCanvas_Create(&b.info);
    ASSERT_NE(c, nullptr);
    GFillRecord *black = GCanvas_NewSolidFill(0xFF000000u);
    // The clip takes whole pixels as left, top, right and bottom, unlike the path's fixed-point
    // coordinates. The cairo rectangle below takes width and height instead.
    GCanvas_SetClipRect(c, 12, 2, 46, 46);
    GCanvas_BeginShape(c, 1, 1, nullptr);
    GCanvas_SetFillStyle(c, black);
    // top and right part inside the box, the lower left part wholly left of it
    GCanvas_MoveTo(c, q(2), q(5));
    GCanvas_QuadTo(c, q(60), q(4), q(30), q(24));
    GCanvas_CubicTo(c, q(14), q(34), q(0), q(30), q(4), q(44));
    // All three points lie left of x = 12, so this curve paints nothing itself and matters only
    // through its winding.
    GCanvas_QuadTo(c, q(-6), q(30), q(2), q(5));
    EXPECT_EQ(GCanvas_EndShape(c), 1);

    cairo_surface_t *ref = cairo_image_surface_create(CAIRO_FORMAT_A8, b.w, b.h);
    cairo_t *cr = cairo_create(ref);
    cairo_rectangle(cr, 12, 2, 46 - 12, 46 - 2);
    // Clipping also clears the current path, so the figure starts afresh.
    cairo_clip(cr);
    // Cairo has only cubics. A quadratic becomes the same curve as a cubic when both controls lie
    // two thirds of the way from an end to its control: for the first curve, x is 2 + 2 * 58 / 3 =
    // 40.67 and 30 + 2 * 30 / 3 = 50.
    auto quadTo = [&](double x0, double y0, double cx, double cy, double x, double y) {
        cairo_curve_to(cr, x0 + 2 * (cx - x0) / 3, y0 + 2 * (cy - y0) / 3, x + 2 * (cx - x) / 3, y + 2 * (cy - y) / 3,
                       x, y);
    };
    cairo_move_to(cr, 2, 5);
    quadTo(2, 5, 60, 4, 30, 24);
    cairo_curve_to(cr, 14, 34, 0, 30, 4, 44);
    quadTo(4, 44, -6, 30, 2, 5);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(ref);
    const uint8_t *d = cairo_image_surface_get_data(ref);
    const int stride = cairo_image_surface_get_stride(ref);
    double ink = 0, diff = 0, worst = 0;
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x) {
            const double want = d[y * stride + x] / 255.0, got = 1 - b.pixels[y * b.w * 3 + x * 3 + 1] / 255.0;
            ink += want;
            diff += fabs(want - got);
            worst = fmax(worst, fabs(want - got));
        }
    cairo_surface_destroy(ref);
    // Makes sure that the reference is not empty, as the ratio below would then mean nothing.
    EXPECT_GT(ink, 200);
    EXPECT_LT(diff / ink, 0.06);
    // Lost winding would leave whole pixels wrong, a difference near 1, even where the sum stays
    // small.
    EXPECT_LT(worst, 0.5);
    GCanvas_FreeStyle(black);
    GCanvas_Destroy(c);
}

} // namespace
