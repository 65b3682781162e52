// The point-in-shape tester: curved shapes under both fill rules against cairo_in_fill, the
// culling margins, the records it holds back, and the crossings of stroke outlines.
#include <gtest/gtest.h>

#include <cairo.h>
#include <math.h>

#include <functional>
#include <vector>

#include "gcanvas.h"
#include "gpointinshape.h"

namespace {

// The hit tester is checked from two sides. The first test draws curved shapes through a canvas
// opened with a hit request, once per sample point, and compares the result of GCanvas_EndShape
// with cairo_in_fill. The remaining tests drive the tester embedded in a mesh: a start sets the
// point and the rule, records are made and handed back one at a time, and the contour's end
// returns the answer. They also look at the winding, the held records and the stroke hits between
// those calls.
const double Q = 32768.0;
int32_t q(double v) { return (int32_t)lround(v * Q); }

// One path drawn both ways: through the canvas and through cairo.
struct PathOps {
    // Coordinates are in pixels and the end point comes last. Closing a contour is no operation of
    // its own, so whoever supplies the callbacks has to do it.
    std::function<void(double, double)> move, line;
    std::function<void(double, double, double, double)> quad;
    std::function<void(double, double, double, double, double, double)> cubic;
};

// The outline is a plain function pointer, so one drawing routine serves both libraries and both
// fill rules.
struct CurvedShape {
    const char *name;
    int fillRule; // 1 non-zero, 0 even-odd
    void (*draw)(const PathOps &);
};

void drawLens(const PathOps &p)
{
    p.move(4, 24);
    // Halfway, the curve is at y = (24 - 12 + 24) / 4 = 9, and its mirror image below at 39. The
    // outline never crosses itself, so both rules must give the same answers.
    p.quad(24, -6, 44, 24);
    p.quad(24, 54, 4, 24);
}

void drawCubicLoop(const PathOps &p)
{
    // crosses itself: the loop winds twice in its middle under the non-zero rule
    p.move(6, 40);
    // Halfway, the curve is at y = (40 - 60 - 60 + 40) / 8 = -5, so part of the outline lies above
    // the bitmap.
    p.cubic(60, -20, -12, -20, 42, 40);
    p.line(6, 40);
}

void drawRingSameWay(const PathOps &p)
{
    // Four cubics make each circle, with controls 0.5523 * r from the axis points, about 11.05 for
    // the radius of 20. Both circles turn the same way, so the inner disc winds twice: filled
    // under the non-zero rule, a hole under even-odd.
    for (double r : {20.0, 9.0}) {
        const double k = 0.5523 * r;
        p.move(24 + r, 24);
        p.cubic(24 + r, 24 + k, 24 + k, 24 + r, 24, 24 + r);
        p.cubic(24 - k, 24 + r, 24 - r, 24 + k, 24 - r, 24);
        p.cubic(24 - r, 24 - k, 24 - k, 24 - r, 24, 24 - r);
        p.cubic(24 + k, 24 - r, 24 + r, 24 - k, 24 + r, 24);
    }
}

void drawWave(const PathOps &p)
{
    p.move(2, 30);
    p.quad(10, 2, 18, 30);
    p.cubic(22, 46, 34, 10, 46, 30);
    p.line(46, 46);
    // Ends at (2, 46) and not at the start (2, 30), so the last edge depends on the caller closing
    // the contour.
    p.line(2, 46);
}

// A point is tested only where cairo gives the same answer within a quarter pixel around it: the
// flattened curves stand up to a sixth of a pixel off the true ones (a quarter circle of radius
// 9 becomes four chords).
TEST(GPointInShape, CurvedShapesAgreeWithCairoInFill)
{
    const CurvedShape shapes[] = {
        {"lens of two quadratics, non-zero", 1, drawLens},
        {"lens of two quadratics, even-odd", 0, drawLens},
        {"self-crossing cubic, non-zero", 1, drawCubicLoop},
        {"self-crossing cubic, even-odd", 0, drawCubicLoop},
        {"two rings the same way, non-zero", 1, drawRingSameWay},
        {"two rings the same way, even-odd", 0, drawRingSameWay},
        {"quadratic and cubic wave, non-zero", 1, drawWave},
    };
    std::vector<uint8_t> pixels(48 * 48 * 3, 255);
    GBitmapInfo info{0, 0, 48, 48, GFORMAT_BGR24, 48 * 3, pixels.data()};
    GCanvas *c = GCanvas_Create(&info);
    GFillRecord *black = GCanvas_NewSolidFill(0xFF000000u);
    // Only carries the cairo contexts; nothing is painted on it, and cairo_in_fill ignores the
    // surface's size.
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_A8, 48, 48);
    for (const CurvedShape &shape : shapes) {
        cairo_t *cr = cairo_create(s);
        cairo_set_fill_rule(cr, shape.fillRule == 1 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        // Finer than cairo's default of 0.1, so that the reference adds almost no flattening
        // error.
        cairo_set_tolerance(cr, 0.01);
        double cx = 0, cy = 0, sx = 0, sy = 0;
        bool open = false;
        // cx and cy follow the current point because cairo has no quadratic call, and the
        // conversion to a cubic needs the curve's start.
        PathOps ref{
            [&](double x, double y) {
                if (open)
                    cairo_close_path(cr);
                cairo_move_to(cr, x, y);
                cx = sx = x, cy = sy = y, open = true;
            },
            [&](double x, double y) { cairo_line_to(cr, x, y), cx = x, cy = y; },
            [&](double qx, double qy, double x, double y) {
                // Both cubic controls lie two thirds of the way to the quadratic's control: for
                // the lens's first curve, (17.33, 4) and (30.67, 4).
                cairo_curve_to(cr, cx + 2 * (qx - cx) / 3, cy + 2 * (qy - cy) / 3, x + 2 * (qx - x) / 3,
                               y + 2 * (qy - y) / 3, x, y);
                cx = x, cy = y;
            },
            [&](double a, double b, double c2, double d, double x, double y) {
                cairo_curve_to(cr, a, b, c2, d, x, y), cx = x, cy = y;
            }};
        shape.draw(ref);
        cairo_close_path(cr);
        (void)sx, (void)sy;

        double ox = 0, oy = 0, startX = 0, startY = 0;
        bool started = false;
        // A contour that stops short of its start gets a line home before the next move. The exact
        // comparison of doubles works because the shapes end on the same expression they start
        // with.
        PathOps ours{
            [&](double x, double y) {
                if (started && (ox != startX || oy != startY))
                    GCanvas_LineTo(c, q(startX), q(startY));
                GCanvas_MoveTo(c, q(x), q(y));
                ox = startX = x, oy = startY = y, started = true;
            },
            [&](double x, double y) { GCanvas_LineTo(c, q(x), q(y)), ox = x, oy = y; },
            [&](double qx, double qy, double x, double y) { GCanvas_QuadTo(c, q(qx), q(qy), q(x), q(y)), ox = x, oy = y; },
            [&](double a, double b, double c2, double d, double x, double y) {
                GCanvas_CubicTo(c, q(a), q(b), q(c2), q(d), q(x), q(y)), ox = x, oy = y;
            }};
        int tested = 0, inside = 0, disagreements = 0;
        // The odd offsets keep the samples off whole coordinates, such as the wave's straight
        // sides at x = 2 and x = 46.
        for (double y = 0.37; y < 48; y += 0.9)
            for (double x = 0.41; x < 48; x += 0.7) {
                const int theirs = cairo_in_fill(cr, x, y) ? 1 : 0;
                bool steady = true;
                for (double d : {-0.25, 0.25})
                    steady = steady && (cairo_in_fill(cr, x + d, y) ? 1 : 0) == theirs &&
                             (cairo_in_fill(cr, x, y + d) ? 1 : 0) == theirs;
                if (!steady)
                    continue;
                // A shape answers for one request, so the whole outline is drawn again for each
                // sample. The point and the request stay alive until the shape has ended.
                const int32_t point[2] = {q(x), q(y)};
                GHitRequest hit = {1, point};
                GCanvas_BeginShape(c, shape.fillRule, 1, &hit);
                GCanvas_SetFillStyle(c, black);
                // Left set, the flag would make the first move compare the previous sample's end
                // points; the wave would then put a stray line into the new shape.
                started = false;
                shape.draw(ours);
                // Closes the last contour, which no further move follows.
                if (ox != startX || oy != startY)
                    GCanvas_LineTo(c, q(startX), q(startY));
                const int answer = GCanvas_EndShape(c);
                ++tested;
                inside += answer;
                disagreements += answer != theirs;
                // Reports the first four differences in detail; the check after the loops covers
                // the full count.
                if (answer != theirs && disagreements < 5)
                    ADD_FAILURE() << shape.name << " at " << x << "," << y << ": ours " << answer << " cairo "
                                  << theirs;
            }
        EXPECT_EQ(disagreements, 0) << shape.name;
        // Guards against an empty pass: enough steady samples must fall inside and outside, or a
        // constant answer could agree by chance.
        EXPECT_GT(inside, 20) << shape.name;
        EXPECT_GT(tested - inside, 20) << shape.name;
        cairo_destroy(cr);
    }
    for (uint8_t v : pixels)
        ASSERT_EQ(v, 255) << "a hit test draws nothing";
    cairo_surface_destroy(s);
    GCanvas_FreeStyle(black);
    GCanvas_Destroy(c);
}

// The tester driven directly on a mesh: what it culls, what it holds back, and when it answers.
struct PointInShapeOnMesh : ::testing::Test {
    GClipRecord clip{};
    GMeshAa *mesh = nullptr;
    GPointInShape *t = nullptr;
    void SetUp() override
    {
        // The margins are written by hand, equal to the clip box of 0 to 100 pixels, because no
        // line style is set to derive them from.
        clip.clipX0 = clip.outX0 = clip.inX0 = 0;
        clip.clipY0 = clip.outY0 = clip.inY0 = 0;
        clip.clipX1 = clip.outX1 = clip.inX1 = 100 << 15;
        clip.clipY1 = clip.outY1 = clip.inY1 = 100 << 15;
        mesh = GMesh_Create(0, 0, 100, 100, &clip);
        ASSERT_NE(mesh, nullptr);
        t = &mesh->hitTester;
        mesh->fill0 = 0;
        mesh->fill1 = 1;
    }
    void TearDown() override { GMesh_Destroy(mesh); }
    void start(double x, double y, int rule) { GPointInShape_Start(t, mesh, q(x), q(y), rule); }
    // A culled line yields a null record, which is passed on as it is.
    void line(double x0, double y0, double x1, double y1)
    {
        GPointInShape_SegmentEnd(t, GPointInShape_LineRecord(t, q(x0), q(y0), q(x1), q(y1)));
    }
    // Goes right, down, left and up, so two squares drawn this way wind in the same direction and
    // add up.
    void square(double x0, double y0, double x1, double y1)
    {
        line(x0, y0, x1, y0);
        line(x1, y0, x1, y1);
        line(x1, y1, x0, y1);
        line(x0, y1, x0, y0);
    }
};

TEST_F(PointInShapeOnMesh, CullingKeepsWhatCanReachTheRay)
{
    struct Case {
        const char *what;
        double x0, y0, x1, y1;
        double marginX;
        bool made;
    } const cases[] = {
        {"far to the left", -500, 0, -400, 40, 0, true},
        {"starting at the point's x", 20, 0, 30, 40, 0, false},
        {"right of the point but within the margin", 22, 0, 30, 40, 3, true},
        {"ending at the point's row", 0, 0, 5, 10, 0, false},
        {"starting just below the point", 0, 10.01, 5, 30, 0, false},
        {"starting level with the point", 0, 10, 5, 30, 0, true},
    };
    for (const Case &k : cases) {
        start(20, 10, 1);
        // Widens the reach for one case: a line starting at 22 is kept because 22 lies below 20 +
        // 3.
        t->marginX = q(k.marginX);
        t->marginY = 0;
        GSegment *s = GPointInShape_LineRecord(t, q(k.x0), q(k.y0), q(k.x1), q(k.y1));
        EXPECT_EQ(s != nullptr, k.made) << k.what;
        GPointInShape_SegmentEnd(t, s);
        // Ends the contour so that no held record reaches into the next case.
        GPointInShape_ContourEnd(t);
    }
}

TEST_F(PointInShapeOnMesh, RulesAndContours)
{
    struct Case {
        const char *what;
        int rule;
        double x, y;
        int want;
    } const cases[] = {
        {"inside the inner square, non-zero", 1, 50, 50, 1},
        {"inside the inner square, even-odd", 0, 50, 50, 0},
        {"between the squares, even-odd", 0, 15, 50, 1},
        {"outside both", 1, 95, 50, 0},
    };
    for (const Case &k : cases) {
        start(k.x, k.y, k.rule);
        square(10, 10, 90, 90);
        GPointInShape_ContourEnd(t);
        square(30, 30, 70, 70);
        EXPECT_EQ(GPointInShape_ContourEnd(t), k.want) << k.what;
    }
    // the answer covers every contour since the start: a point in the first contour only
    start(20, 20, 1);
    square(10, 10, 30, 30);
    GPointInShape_ContourEnd(t);
    square(60, 60, 80, 80);
    EXPECT_EQ(GPointInShape_ContourEnd(t), 1);
}

TEST_F(PointInShapeOnMesh, HoldsTheFirstAndTheLatestRecordOnly)
{
    start(50, 50, 1);
    // The wide margins keep the record on the right at x = 90, which would otherwise be culled for
    // a point at x = 50.
    t->marginX = t->marginY = q(200);
    GSegment *a = GPointInShape_LineRecord(t, q(10), q(10), q(10), q(90));
    GPointInShape_SegmentEnd(t, a);
    EXPECT_EQ(t->firstRecord, a);
    EXPECT_EQ(t->lastRecord, a);
    GSegment *b = GPointInShape_LineRecord(t, q(10), q(90), q(90), q(90));
    GPointInShape_SegmentEnd(t, b);
    EXPECT_EQ(t->firstRecord, a);
    EXPECT_EQ(t->lastRecord, b);
    GSegment *c = GPointInShape_LineRecord(t, q(90), q(90), q(90), q(10));
    GPointInShape_SegmentEnd(t, c);
    EXPECT_EQ(t->firstRecord, a);
    EXPECT_EQ(t->lastRecord, c);
    EXPECT_EQ(t->winding, 0) << "the contour's first record waits for its end";
    // Only now is the first record counted, and its crossing at x = 10 makes the answer 1. The
    // side at x = 90 lies right of the point and adds nothing.
    EXPECT_EQ(GPointInShape_ContourEnd(t), 1);
    EXPECT_EQ(t->firstRecord, nullptr);
    EXPECT_EQ(t->lastRecord, nullptr);
    EXPECT_EQ(t->winding, -1) << "the left edge runs down from fill 0 to fill 1";
}

TEST_F(PointInShapeOnMesh, StrokeOutlinesCountApartFromTheFill)
{
    // an outline of a straight edge pair and one quadratic edge, side values 1 inside
    GStrokeState *stroke = GStrokeState_New(-1, 0);
    ASSERT_NE(stroke, nullptr);
    // Its side values are the reverse of the curve's, so a ray that crosses both edges counts
    // zero.
    GOutlineEdge *left = GOutlineEdge_NewLine(mesh->straightOutlinePool, q(10), q(10), q(10), q(40), 1, 0);
    GQuadOutlineEdge *curve = (GQuadOutlineEdge *)GRecordPool_TakeA(mesh->curvedOutlinePool);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(curve, nullptr);
    *curve = GQuadOutlineEdge{};
    // The list links edges by their common type, so this flag marks the record as a quadratic one.
    curve->flags = GSEG_QUAD;
    // Halfway down, at y = 25, the curve is at x = (30 + 100 + 30) / 4 = 40. The points at 38 and
    // 42 therefore test the curve itself, not its chord at 30 or its control at 50.
    curve->topX = q(30);
    curve->topY = q(10);
    curve->x1 = q(50);
    curve->y1 = q(25);
    curve->x2 = q(30);
    curve->y2 = q(40);
    curve->fillLeft = 0;
    curve->fillRight = 1;
    stroke->first = left;
    left->next = (GOutlineEdge *)curve;
    stroke->last = (GOutlineEdge *)curve;
    struct Case {
        double x, y;
        bool hit;
    } const cases[] = {{20, 25, true}, {38, 25, true}, {42, 25, false}, {5, 25, false}, {20, 45, false}};
    for (const Case &k : cases) {
        start(k.x, k.y, 1);
        GPointInShape_CountOutline(t, stroke);
        EXPECT_EQ(t->strokeHits != 0, k.hit) << k.x << "," << k.y;
        EXPECT_EQ(t->winding, 0);
        // The winding is still 0 here, so a stroke hit alone is enough for an answer of 1.
        EXPECT_EQ(GPointInShape_ContourEnd(t), k.hit ? 1 : 0);
    }
    // The list holds one edge from each pool, so both pools are passed along.
    GStrokeState_Delete(stroke, mesh->straightOutlinePool, mesh->curvedOutlinePool);
}

} // namespace
