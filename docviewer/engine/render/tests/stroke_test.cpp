/*
 * Checks stroking, dashing and path geometry by building small paths, running them through the
 * library and examining what comes out. elementsOf unpacks a path's words into elements, and
 * winding walks those and counts signed crossings, so a test can ask whether a point is covered
 * without fixing the outline's exact shape. Unless a test passes another width, style gives 100,
 * so the ink reaches 50 units to each side and the probes are chosen around that.
 */
#include "stroke.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

struct PathDeleter {
    void operator()(Path *p) const { Path_destroy(p); }
};
using PathPtr = std::unique_ptr<Path, PathDeleter>;

PathPtr newPath()
{
    Path *p = nullptr;
    EXPECT_EQ(Path_create(&p, 0x10000), 0);
    return PathPtr(p);
}

struct Element {
    int code;
    Point p;          // the last point
    Point c[3];       // every point of the element
};

std::vector<Element> elementsOf(const Path *path)
{
    std::vector<Element> out;
    const int32_t *w = Path_getData(path);
    const int32_t *end = w + Path_getDataSize(path);
    while (w < end) {
        // The low four bits of the first word are the code, and the code's low two bits are its
        // point count: 5 & 3 is 1, so that element takes 1 + 2 words. With three points, words 5
        // and 6 hold the last one.
        const int code = *w & 15;
        const int n = code & 3;
        Element e{code, n ? Point{w[2 * n - 1], w[2 * n]} : Point{0, 0}, {Point{0, 0}, Point{0, 0}, Point{0, 0}}};
        for (int i = 0; i < n; ++i)
            e.c[i] = Point{w[1 + 2 * i], w[2 + 2 * i]};
        out.push_back(e);
        w += 1 + 2 * n;
    }
    return out;
}

// The winding number of the outline around (x, y): visible lines are edges, moves and hidden
// lines are pen-up jumps, exactly as the rasteriser fills a stroke outline.
struct Winding {
    double x, y;
    Point cur;
    int w;
};

void windingEdge(Winding *wd, Point to)
{
    const double x0 = wd->cur.x, y0 = wd->cur.y, x1 = to.x, y1 = to.y;
    // Looks along a ray to the right of the sample. A vertex exactly on the ray belongs to one
    // side only, so two edges meeting there are not counted twice. A level edge fails this test,
    // which keeps y1 - y0 below from being zero.
    if ((y0 <= wd->y) != (y1 <= wd->y)) {
        const double xi = x0 + (wd->y - y0) * (x1 - x0) / (y1 - y0);
        // An edge towards larger y adds 1, the other way takes 1 off. For a butt stroke from 0 to
        // 1000 sampled at (30.5, 0.5), only the end at x = 1000 lies to the right, running from y
        // -50 to 50, so the count is 1.
        if (xi > wd->x)
            wd->w += y1 > y0 ? 1 : -1;
    }
    wd->cur = to;
}

int windingPiece(const Point *p, void *user)
{
    windingEdge(static_cast<Winding *>(user), *p);
    return 0;
}

// Curves (round joins) are flattened as the rasteriser would.
int winding(const Path *outline, double x, double y)
{
    Winding wd{x, y, Point{0, 0}, 0};
    for (const Element &e : elementsOf(outline)) {
        if (e.code == PATH_CODE_LINE) {
            windingEdge(&wd, e.p);
        } else if (e.code == PATH_CODE_CUBIC) {
            // The element stores only the three points after the start, so the pen position
            // supplies the first.
            Point c[4] = {wd.cur, e.c[0], e.c[1], e.c[2]};
            Path_flattenCubic(c, windingPiece, &wd, nullptr);
        }
        // Moves and hidden lines reach this step alone, so they shift the pen without a crossing.
        wd.cur = e.p;
    }
    return wd.w;
}

// Lengths follow the width: at 100 the miter limit is 1000 and the arrow is 200 long and 100 to
// each side. The zeroed start leaves dash unset.
StrokeStyle style(int join, int startCap, int endCap, int32_t width = 100)
{
    StrokeStyle s{};
    s.flags = (join << STROKE_JOIN_SHIFT) | (startCap << STROKE_START_CAP_SHIFT) | (endCap << STROKE_END_CAP_SHIFT);
    s.width = width;
    s.miterLimit = 10 * width;
    s.arrowHalfWidth = width;
    s.arrowLength = 2 * width;
    return s;
}

TEST(Stroking, SingleButtLineOutlineInOrder)
{
    auto src = newPath();
    Path_moveTo(src.get(), 0, 0);
    Path_lineTo(src.get(), 1000, 0);
    auto out = newPath();
    StrokeStyle st = style(STROKE_JOIN_MITER, STROKE_CAP_BUTT, STROKE_CAP_BUTT);
    ASSERT_EQ(Path_stroke(nullptr, src.get(), out.get(), nullptr, &st, 0x10000, nullptr), 0);
    // P1 = (0,-50): the normal is E turned clockwise about S.
    const Point P1{0, -50}, P2{1000, -50}, P3{1000, 50}, P4{0, 50};
    struct Want {
        int code;
        Point p;
    };
    // Elements with code 5 draw and those with code 1 jump. The drawn sides P1-P2, P3-P4, P4-P1
    // and P2-P3 together close the rectangle, although they do not follow one another round it.
    std::vector<Want> want = {{9, P1}, {5, P2}, {1, P3}, {5, P4}, // the quad
                                 {1, P4}, {5, P1},                   // start cap
                                 {1, P2}, {5, P3},                   // end cap
                                 {1, P1}};
    auto got = elementsOf(out.get());
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].code, want[i].code) << i;
        EXPECT_EQ(got[i].p.x, want[i].p.x) << i;
        EXPECT_EQ(got[i].p.y, want[i].p.y) << i;
    }
    Rect b;
    ASSERT_EQ(Path_getStrokeBounds(nullptr, src.get(), &b, nullptr, &st), 0);
    EXPECT_EQ(b.x0, 0);
    EXPECT_EQ(b.y0, -50);
    EXPECT_EQ(b.x1, 1000);
    EXPECT_EQ(b.y1, 50);
}

TEST(Stroking, CapsCoverWhatTheyShould)
{
    // With half the width at 50, a square cap ends at -50, and a round one covers (-40, 0) but not
    // (-40, 40), about 57 away. The arrow is 200 long, so -150 is in and -250 out. The half unit
    // added to each probe keeps it off the whole-number points of the path.
    struct Case {
        int cap;
        Point probe;
        bool inside;
    } cases[] = {
        {STROKE_CAP_BUTT, {-30, 0}, false},   {STROKE_CAP_BUTT, {30, 0}, true},
        {STROKE_CAP_SQUARE, {-30, 40}, true}, {STROKE_CAP_SQUARE, {-60, 0}, false},
        {STROKE_CAP_ROUND, {-40, 0}, true},   {STROKE_CAP_ROUND, {-40, 40}, false},
        {STROKE_CAP_ARROW, {-150, 0}, true},  {STROKE_CAP_ARROW, {-250, 0}, false},
    };
    for (const auto &c : cases) {
        auto src = newPath();
        Path_moveTo(src.get(), 0, 0);
        Path_lineTo(src.get(), 1000, 0);
        auto out = newPath();
        StrokeStyle st = style(STROKE_JOIN_MITER, c.cap, c.cap);
        ASSERT_EQ(Path_stroke(nullptr, src.get(), out.get(), nullptr, &st, 0x10000, nullptr), 0);
        EXPECT_EQ(winding(out.get(), c.probe.x + 0.5, c.probe.y + 0.5) != 0, c.inside)
            << "cap " << c.cap << " at " << c.probe.x << "," << c.probe.y;
        // The far end mirrors the near one.
        EXPECT_EQ(winding(out.get(), 1000 - c.probe.x + 0.5, -c.probe.y + 0.5) != 0, c.inside) << "end cap " << c.cap;
        // The bounds cover every point the outline covers.
        Rect b;
        ASSERT_EQ(Path_getStrokeBounds(nullptr, src.get(), &b, nullptr, &st), 0);
        if (c.inside) {
            EXPECT_LE(b.x0, c.probe.x);
            EXPECT_GE(b.x1, 1000 - c.probe.x);
        }
    }
}

TEST(Stroking, JoinsOfAClosedSquare)
{
    // A full miter reaches (1050, 1050). A bevel cuts the corner where x + y passes 2050, so 1040
    // + 1040 is out, while 1020 + 1020 is in even for a round join flattened to that chord. (1045,
    // 1045) is about 64 from the corner, past the radius of 50.
    struct Case {
        int join;
        Point probe; // just outside the corner at (1000, 1000)
        bool inside;
    } cases[] = {
        {STROKE_JOIN_MITER, {1040, 1040}, true},
        {STROKE_JOIN_BEVEL, {1040, 1040}, false},
        {STROKE_JOIN_ROUND, {1020, 1020}, true}, // the flattened arc is a chord at this tiny size
        {STROKE_JOIN_ROUND, {1045, 1045}, false},
    };
    for (const auto &c : cases) {
        auto src = newPath();
        Rect r{0, 0, 1000, 1000};
        Path_addRect(src.get(), &r);
        auto out = newPath();
        StrokeStyle st = style(c.join, STROKE_CAP_BUTT, STROKE_CAP_BUTT);
        ASSERT_EQ(Path_stroke(nullptr, src.get(), out.get(), nullptr, &st, 0x10000, nullptr), 0);
        EXPECT_EQ(winding(out.get(), c.probe.x + 0.5, c.probe.y + 0.5) != 0, c.inside) << "join " << c.join;
        // All four corners are joined, the closing one included; the middle stays empty.
        for (Point corner : {Point{-40, -40}, Point{1040, -40}, Point{-40, 1040}})
            EXPECT_EQ(winding(out.get(), corner.x + 0.5, corner.y + 0.5) != 0, c.join == STROKE_JOIN_MITER)
                << "join " << c.join;
        // The outline is a band 50 units to each side of the square's edge, so the count must
        // cancel to 0 in the middle but not 20 units inside the edge.
        EXPECT_EQ(winding(out.get(), 500.5, 500.5), 0);
        EXPECT_NE(winding(out.get(), 500.5, 20.5), 0);
    }
    // A miter whose tip goes past the limit falls back to a bevel, in the outline and the bounds.
    auto src = newPath();
    Path_moveTo(src.get(), 0, 0);
    Path_lineTo(src.get(), 1000, 0);
    // The lines meet at about 31 degrees, which puts the miter tip about 50 / sin 15.5, or 187
    // units, from the corner: within the limit of 1000 from style but past the 150 set below.
    Path_lineTo(src.get(), 0, 600); // a sharp turn: the miter reaches far past the corner
    StrokeStyle st = style(STROKE_JOIN_MITER, STROKE_CAP_BUTT, STROKE_CAP_BUTT);
    Rect withMiter, limited;
    ASSERT_EQ(Path_getStrokeBounds(nullptr, src.get(), &withMiter, nullptr, &st), 0);
    st.miterLimit = 150;
    ASSERT_EQ(Path_getStrokeBounds(nullptr, src.get(), &limited, nullptr, &st), 0);
    EXPECT_GT(withMiter.x1, limited.x1 + 100);
    auto out = newPath();
    ASSERT_EQ(Path_stroke(nullptr, src.get(), out.get(), nullptr, &st, 0x10000, nullptr), 0);
    EXPECT_EQ(winding(out.get(), limited.x1 + 20.5, 0.5), 0);
}

TEST(Stroking, InvalidJoinAppendsNothing)
{
    auto src = newPath();
    Path_moveTo(src.get(), 0, 0);
    Path_lineTo(src.get(), 100, 0);
    auto out = newPath();
    // Join 3 is refused even though a single line has no corner to join.
    StrokeStyle st = style(3, 0, 0);
    EXPECT_EQ(Path_stroke(nullptr, src.get(), out.get(), nullptr, &st, 0x10000, nullptr), STROKE_ERR_BAD_JOIN);
    EXPECT_EQ(Path_getDataSize(out.get()), 0);
    Rect b;
    EXPECT_EQ(Path_getStrokeBounds(nullptr, src.get(), &b, nullptr, &st), STROKE_ERR_BAD_JOIN);
}

TEST(Stroking, HiddenLineLeavesACappedGap)
{
    auto src = newPath();
    Path_moveTo(src.get(), 0, 0);
    Path_lineTo(src.get(), 1000, 0);
    Path_hiddenLineTo(src.get(), 2000, 0);
    Path_lineTo(src.get(), 3000, 0);
    auto out = newPath();
    StrokeStyle st = style(STROKE_JOIN_MITER, STROKE_CAP_SQUARE, STROKE_CAP_SQUARE);
    ASSERT_EQ(Path_stroke(nullptr, src.get(), out.get(), nullptr, &st, 0x10000, nullptr), 0);
    // Square caps add 50 to both ends of each visible piece, so the ink runs from -50 to 1050 and
    // from 1950 to 3050.
    struct {
        double x;
        bool inside;
    } probes[] = {{500, true}, {1040, true}, {1500, false}, {1960, true}, {2500, true}, {3040, true}, {3100, false}};
    for (const auto &p : probes)
        EXPECT_EQ(winding(out.get(), p.x + 0.5, 10.5) != 0, p.inside) << p.x;
}

TEST(Stroking, DashesFollowThePattern)
{
    // Lengths alternate between drawn and skipped, and -1 ends the list. At scale 0x10000 they
    // count as they stand, so a cycle takes 15 units and the third dash ends with the line at 40.
    const DashPattern pattern[] = {10, 5, -1};
    auto src = newPath();
    Path_moveTo(src.get(), 0, 0);
    Path_lineTo(src.get(), 40, 0);
    auto out = newPath();
    ASSERT_EQ(Path_dash(nullptr, src.get(), out.get(), nullptr, pattern, 0x10000), 0);
    std::string drawn;
    Point cur{0, 0};
    for (const Element &e : elementsOf(out.get())) {
        if (e.code == PATH_CODE_LINE)
            drawn += std::to_string(cur.x) + "-" + std::to_string(e.p.x) + " ";
        cur = e.p;
    }
    EXPECT_EQ(drawn, "0-10 15-25 30-40 ");

    // A first dash of length zero draws nothing and is not an error, both in Path_dash and through
    // Path_stroke.
    const DashPattern none[] = {0, 5, -1};
    auto out2 = newPath();
    EXPECT_EQ(Path_dash(nullptr, src.get(), out2.get(), nullptr, none, 0x10000), 0);
    EXPECT_EQ(Path_getDataSize(out2.get()), 0);
    StrokeStyle st = style(STROKE_JOIN_MITER, 0, 0, 4);
    st.dash = none;
    auto out3 = newPath();
    EXPECT_EQ(Path_stroke(nullptr, src.get(), out3.get(), nullptr, &st, 0x10000, nullptr), 0);
    EXPECT_EQ(Path_getDataSize(out3.get()), 0);

    // A stroked dashed line covers the dashes and not the gaps.
    st.dash = pattern;
    auto out4 = newPath();
    ASSERT_EQ(Path_stroke(nullptr, src.get(), out4.get(), nullptr, &st, 0x10000, nullptr), 0);
    // Width 4 reaches only 2 units from the line. The samples fall in the dash 0-10, the gap 10-15
    // and the dash 15-25.
    EXPECT_NE(winding(out4.get(), 5.5, 0.5), 0);
    EXPECT_EQ(winding(out4.get(), 12.5, 0.5), 0);
    EXPECT_NE(winding(out4.get(), 20.5, 0.5), 0);
}

TEST(Stroking, DegenerateDashPatternsEndQuickly)
{
    // A pattern that advances less than a unit per cycle, or very many steps, is drawn solid.
    const DashPattern tiny[] = {1, 1, -1};
    auto src = newPath();
    Path_moveTo(src.get(), 0, 0);
    Path_lineTo(src.get(), 1 << 30, 0);
    auto out = newPath();
    // Scale 1 is 1/65536 of the one used elsewhere, so a cycle of 2 shrinks far below a unit.
    ASSERT_EQ(Path_dash(nullptr, src.get(), out.get(), nullptr, tiny, 1), 0);
    EXPECT_LT(Path_getDataSize(out.get()), 100);
    auto out2 = newPath();
    // At full scale a cycle is 2 units, which would make 2^29 dashes over the 2^30 units of the
    // line.
    ASSERT_EQ(Path_dash(nullptr, src.get(), out2.get(), nullptr, tiny, 0x10000), 0);
    EXPECT_LT(Path_getDataSize(out2.get()), 100);
    // Zero-length dashes later in the pattern are allowed.
    const DashPattern zeros[] = {3, 0, 2, -1};
    auto short_ = newPath();
    Path_moveTo(short_.get(), 0, 0);
    Path_lineTo(short_.get(), 20, 0);
    auto out3 = newPath();
    EXPECT_EQ(Path_dash(nullptr, short_.get(), out3.get(), nullptr, zeros, 0x10000), 0);
}

TEST(Stroking, TurnDirection)
{
    // The last pair shows the sign: 5 * -1 - 1 * 5 is -10, and a negative cross product means
    // clockwise.
    struct {
        Point a, b;
        int cw;
    } cases[] = {
        {{1, 0}, {0, 1}, 0},  // +x to +y: counter-clockwise in this numbering
        {{1, 0}, {0, -1}, 1},
        {{1, 0}, {1, 0}, 0},  // straight on
        {{1, 0}, {-1, 0}, 1}, // y = 0 counts as the negative side: octant 7 to octant 4
        {{5, 1}, {5, -1}, 1}, // same octant, cross product decides
    };
    for (const auto &c : cases)
        EXPECT_EQ(Geom_turnsClockwise(c.a, c.b), c.cw) << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y;
    Point i = Geom_intersectLines(Point{0, 0}, Point{10, 10}, Point{0, 10}, Point{10, 0});
    EXPECT_EQ(i.x, 5);
    EXPECT_EQ(i.y, 5);
    // Parallel lines never cross, yet a point still comes back; x = 10 is the end of both.
    Point par = Geom_intersectLines(Point{0, 0}, Point{10, 0}, Point{0, 5}, Point{10, 5});
    EXPECT_EQ(par.x, 10);
}

} // namespace
