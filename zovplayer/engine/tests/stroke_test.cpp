// Outline pieces to edges: splitting fill edges into monotonic pieces the rasteriser can step,
// and the stroker's widths, joins and caps, checked on the edges it produces.
#include "testport.h"

#include "zovmovie.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct EdgeList {
    ZovBlockPool pool;
    ZovEdge *head = nullptr;
    ZovEdgeSink sink;
    EdgeList()
    {
        ZovBlockPoolInit(&pool, sizeof(ZovEdge), 600);
        sink = {&pool, &head, 0};
    }
    ~EdgeList() { ZovBlockPoolFreeAll(&pool); }
    std::vector<ZovEdge *> all() const
    {
        std::vector<ZovEdge *> v;
        for (ZovEdge *e = head; e; e = e->next) v.push_back(e);
        return v;
    }
    int count(bool lines) const
    {
        int n = 0;
        for (ZovEdge *e : all()) n += (e->line != 0) == lines;
        return n;
    }
};

// A stroker writing into the list, its style set.
ZovStroker stroker(EdgeList &out, int quality, int width, ZovPaint *paint)
{
    ZovStroker st{};
    st.quality = quality;
    st.sink = &out.sink;
    ZovStrokeSetStyle(&st, width, paint);
    return st;
}

ZovCurve curve(int x0, int y0, int cx, int cy, int x1, int y1)
{
    ZovPoint s = {x0, y0}, c = {cx, cy}, e = {x1, y1};
    ZovCurve k;
    ZovCurveMake(&s, &c, &e, &k);
    return k;
}

ZovCurve line(int x0, int y0, int x1, int y1)
{
    ZovPoint s = {x0, y0}, e = {x1, y1};
    ZovCurve k;
    ZovCurveMakeLine(&s, &e, &k);
    return k;
}

}  // namespace

TEST(FillEdges, PiecesAreSplitUntilMonotonicAndShort)
{
    testport::reset();
    ZovPaint paint{};
    struct Case { const char *what; ZovCurve c; int edges; } cases[] = {
        {"control 2 above the start: pulled onto it", curve(0, 100, 50, 98, 100, 200), 1},
        {"control 3 above the start: split at the extreme", curve(0, 100, 50, 97, 100, 200), 2},
        {"curve 600 tall: halves of 300, then quarters", curve(0, 0, 300, 300, 0, 600), 4},
        {"straight line 600 tall stays whole", line(0, 0, 0, 600), 1},
        {"horizontal line makes no edge", line(0, 50, 300, 50), 0},
        {"flat curve bulging down: two halves", curve(0, 50, 100, 150, 200, 50), 2},
    };
    for (const Case &c : cases) {
        EdgeList out;
        ASSERT_EQ(1, ZovAddFillEdge(&out.sink, &c.c, &paint, nullptr, ZovRuleOne)) << c.what;
        auto edges = out.all();
        EXPECT_EQ(c.edges, int(edges.size())) << c.what;
        for (ZovEdge *e : edges) {
            EXPECT_LT(e->y0, e->y1) << c.what;
            if (!e->line) {
                EXPECT_GE(e->cy, e->y0) << c.what;
                EXPECT_LE(e->cy, e->y1) << c.what;
                EXPECT_LE(e->y1 - e->y0, 256) << c.what;
            }
        }
    }
}

TEST(FillEdges, DirectionRecordsTheSenseOfTheOriginalPiece)
{
    testport::reset();
    ZovPaint paint{};
    EdgeList up, down;
    ZovCurve u = curve(0, 600, 300, 300, 0, 0), d = curve(0, 0, 300, 300, 0, 600);
    ZovAddFillEdge(&up.sink, &u, &paint, nullptr, ZovRuleWinding);
    ZovAddFillEdge(&down.sink, &d, &paint, nullptr, ZovRuleWinding);
    for (ZovEdge *e : up.all()) EXPECT_EQ(-1, e->dir);
    for (ZovEdge *e : down.all()) EXPECT_EQ(1, e->dir);
    // A piece whose extreme is split off: both halves keep the sense of their own run.
    EdgeList arch;
    ZovCurve a = curve(0, 100, 100, 0, 200, 100);   // rises, then falls
    ZovAddFillEdge(&arch.sink, &a, &paint, nullptr, ZovRuleWinding);
    auto e = arch.all();
    ASSERT_EQ(2u, e.size());
    EXPECT_EQ(0, e[0]->dir + e[1]->dir);
}

TEST(Stroker, WidthIsRaisedToOnePixelAndThickAboveThree)
{
    struct Case { int quality, width, expect, thick; } cases[] = {
        {0, 0, 1, 0}, {0, -5, 1, 0}, {0, 3, 3, 0}, {0, 4, 4, 1},
        {1, 1, 2, 0}, {1, 3, 3, 0}, {2, 0, 4, 1}, {2, 2, 4, 1}, {2, 9, 9, 1},
    };
    for (const Case &c : cases) {
        ZovStroker st{};
        st.quality = c.quality;
        ZovPaint p{};
        ZovStrokeSetStyle(&st, c.width, &p);
        EXPECT_EQ(c.expect, st.width) << "quality " << c.quality << " width " << c.width;
        EXPECT_EQ(c.thick, st.thick) << "quality " << c.quality << " width " << c.width;
    }
}

TEST(Stroker, ThickCornersGetArcsOutsideAndStraightEdgesInside)
{
    testport::reset();
    EdgeList out;
    ZovPaint paint{};
    ZovStroker st = stroker(out, 0, 20, &paint);
    // A closed square walked clockwise on the screen: the outer side of every corner is left.
    int pts[5][2] = {{100, 100}, {300, 100}, {300, 300}, {100, 300}, {100, 100}};
    for (int i = 0; i < 4; ++i) {
        ZovCurve c = line(pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1]);
        ZovStrokeAdd(&st, &c);
    }
    ZovStrokeFinish(&st);
    // Two vertical sides per vertical line (horizontal sides have no height), one straight
    // edge across each inner corner, and a two-piece arc (90 degrees) around each outer one.
    EXPECT_EQ(8, out.count(true));
    EXPECT_EQ(8, out.count(false));
    for (ZovEdge *e : out.all()) {
        EXPECT_EQ(ZovRuleWinding, e->rule);
        EXPECT_EQ(&paint, e->paint0);
        if (e->line) continue;
        // Arc pieces lie outside the square, within the half width of a corner.
        bool outside = e->x0 <= 100 || e->x0 >= 300 || e->y0 <= 100 || e->y0 >= 300;
        EXPECT_TRUE(outside);
        int dx = std::min(std::abs(e->x1 - 100), std::abs(e->x1 - 300));
        int dy = std::min(std::abs(e->y1 - 100), std::abs(e->y1 - 300));
        EXPECT_LE(dx * dx + dy * dy, 11 * 11);
    }
}

TEST(Stroker, OpenPathsEndInRoundCapsWhenThickAndButtEndsWhenThin)
{
    testport::reset();
    ZovPaint paint{};
    for (int width : {20, 3}) {
        EdgeList out;
        ZovStroker st = stroker(out, 0, width, &paint);
        ZovCurve c = line(100, 100, 100, 300);
        ZovStrokeAdd(&st, &c);
        ZovStrokeFinish(&st);
        int ymin = 1 << 30, ymax = -(1 << 30);
        for (ZovEdge *e : out.all()) {
            ymin = std::min(ymin, e->y0);
            ymax = std::max(ymax, e->y1);
        }
        if (width == 20) {
            // Half circles of radius 10 beyond both ends.
            EXPECT_EQ(90, ymin);
            EXPECT_EQ(310, ymax);
            EXPECT_GT(out.count(false), 0);
        } else {
            EXPECT_EQ(100, ymin);
            EXPECT_EQ(300, ymax);
            EXPECT_EQ(0, out.count(false));
            // Width 3 on a steep line: the sides lie one unit left and two right, or the reverse.
            int xmin = 1 << 30, xmax = -(1 << 30);
            for (ZovEdge *e : out.all()) { xmin = std::min(xmin, e->x0); xmax = std::max(xmax, e->x0); }
            EXPECT_EQ(3, xmax - xmin);
        }
    }
}

TEST(Stroker, APathOfOnePointDrawsNothing)
{
    testport::reset();
    EdgeList out;
    ZovPaint paint{};
    ZovStroker st = stroker(out, 2, 40, &paint);
    ZovCurve c = line(50, 50, 50, 50);
    ZovStrokeAdd(&st, &c);
    ZovStrokeFinish(&st);
    EXPECT_EQ(nullptr, out.head);
}

TEST(Curves, ArctangentInDegrees)
{
    struct Case { int32_t y, x, degrees16, tolerance; } cases[] = {
        {0x10000, 0x10000, 45 << 16, 1},
        {0x10000, 0, 90 << 16, 0},
        {-0x10000, 0, -(90 << 16), 0},
        {-0x10000, -0x10000, -(135 << 16), 2},
        {0x10000, -0x10000, 135 << 16, 2},
        {0, 0x10000, 0, 0},
        {3, 4, 2416306, 40},       // 36.87 degrees
        {40, -3, 6179322, 40},     // 94.29 degrees
    };
    for (const Case &c : cases)
        EXPECT_NEAR(c.degrees16, ZovFixedAtan2(c.y, c.x, 16, 16), c.tolerance) << c.y << "," << c.x;
    EXPECT_NEAR(45 << 16, ZovFixedAtan(0x10000, 16, 16), 1);
}

TEST(Curves, BendRefitAndInterpolation)
{
    // Sharp: the control point far from a short chord; not when within 6 of its midpoint.
    EXPECT_EQ(0, ZovCurveIsSharp(&(const ZovCurve &)curve(0, 0, 50, 12, 100, 0)));
    EXPECT_EQ(1, ZovCurveIsSharp(&(const ZovCurve &)curve(0, 0, 20, 40, 40, 0)));
    EXPECT_EQ(0, ZovCurveIsSharp(&(const ZovCurve &)line(0, 0, 40, 0)));
    // Refit onto end points twice as far apart scales the longer arm and keeps its side.
    ZovCurve c = curve(0, 0, 30, 10, 100, 0), out;
    ZovPoint s = {0, 0}, e = {200, 0};
    ZovCurveRefit(&c, &s, &e, &out);
    EXPECT_EQ(0, out.line);
    EXPECT_EQ(200, out.x1);
    EXPECT_EQ(60, out.cx);   // the start arm (30, 10) is the longer one
    EXPECT_EQ(20, out.cy);
    // Splitting at a parameter meets at the curve's point there.
    ZovCurve a, b;
    ZovCurveSplitAt(&c, 0x4000, &a, &b);
    EXPECT_EQ(a.x1, b.x0);
    EXPECT_EQ(a.y1, b.y0);
    EXPECT_EQ(c.x0, a.x0);
    EXPECT_EQ(c.x1, b.x1);
    // Colour words: ends exact, halves floor towards the first value.
    EXPECT_EQ(0xFF00FF00u, ZovLerpColorWord(0x00FF00FFu, 0xFF00FF00u, 0x10000));
    EXPECT_EQ(0x00FF00FFu, ZovLerpColorWord(0x00FF00FFu, 0xFF00FF00u, 0));
    EXPECT_EQ(0x7F7F7F7Fu, ZovLerpColorWord(0x00FF00FFu, 0xFF00FF00u, 0x8000));
    EXPECT_EQ(0x7F7F7F7Fu, ZovLerpColorWord(0xFF00FF00u, 0x00FF00FFu, 0x8000));
    ZovRect r0 = {0, 100, 0, 100}, r1 = {100, 300, 50, 150}, rm;
    ZovLerpRect(&r0, &r1, 0x8000, &rm);
    EXPECT_EQ(50, rm.xmin); EXPECT_EQ(200, rm.xmax); EXPECT_EQ(25, rm.ymin); EXPECT_EQ(125, rm.ymax);
}
