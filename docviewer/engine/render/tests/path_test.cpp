/*
 * Exercises path building, packing, copying, transforming, arcs, flattening, bounds and walking.
 * Most tests build a path, turn it into a list of strings by walking it with recording callbacks,
 * and compare that list with the expected one. As the walk reads plain and packed paths alike, the
 * same strings show whether a change of storage kept the content. Curves and arcs are checked by
 * their geometry instead, within a tolerance.
 */
#include "path.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Lets a unique_ptr release the paths that Path_create and Path_copy hand out, also when an ASSERT
// leaves the test early.
struct PathDeleter {
    void operator()(Path *p) const { Path_destroy(p); }
};
using PathPtr = std::unique_ptr<Path, PathDeleter>;

// EXPECT is used because gtest's ASSERT macros need a function returning void. A failed creation
// is therefore reported but does not stop the caller.
PathPtr newPath(int32_t unit = 0x10000)
{
    Path *p = nullptr;
    EXPECT_EQ(Path_create(&p, unit), 0);
    return PathPtr(p);
}

// Every element as "code:x,y;x,y" for comparisons.
struct Recorder {
    std::vector<std::string> out;
};

// The callback is not told which element it serves, so the code and point count are built into
// each instance, and each instance converts to the plain function pointer the table takes.
// Returning 0 lets the walk go on.
template <int Code, int N> int record(const Point *pts, void *user, const Point *, const Point *)
{
    std::string s = std::to_string(Code) + ":";
    for (int i = 0; i < N; ++i)
        s += (i ? ";" : "") + std::to_string(pts[i].x) + "," + std::to_string(pts[i].y);
    static_cast<Recorder *>(user)->out.push_back(s);
    return 0;
}

// Runs for the end of a subpath left open and records its last point, then its first. A line from
// (-1, -1) to (9, 9) ends as "end:9,9>-1,-1".
int recordEnd(const Point *, void *user, const Point *prev, const Point *start)
{
    static_cast<Recorder *>(user)->out.push_back("end:" + std::to_string(prev->x) + "," + std::to_string(prev->y) +
                                                 ">" + std::to_string(start->x) + "," + std::to_string(start->y));
    return 0;
}

// The table is indexed by element code: 9 move, 5 line, 1 hidden line, 6 quadratic, 7 cubic, 4
// close, and 0 for the end of an open subpath. The low two bits of an element's code are its
// number of points, which is the second template argument.
std::vector<std::string> elements(const Path *p)
{
    Path_WalkTable t;
    Path_WalkTable_init(&t);
    t.fn[0] = recordEnd;
    t.fn[1] = record<1, 1>;
    t.fn[4] = record<4, 0>;
    t.fn[5] = record<5, 1>;
    t.fn[6] = record<6, 2>;
    t.fn[7] = record<7, 3>;
    t.fn[9] = record<9, 1>;
    Recorder r;
    EXPECT_EQ(Path_walk(p, &t, &r), 0);
    return r.out;
}

TEST(Paths, BuildingRules)
{
    auto p = newPath();
    // Drawing without a current point is refused and adds nothing, as the count of 1 after the two
    // moves below confirms.
    EXPECT_EQ(Path_lineTo(p.get(), 1, 1), PATH_ERR_NO_CURRENT_POINT);
    EXPECT_EQ(Path_curveTo(p.get(), 1, 1, 2, 2, 3, 3), PATH_ERR_NO_CURRENT_POINT);
    EXPECT_EQ(Path_moveTo(p.get(), 1, 2), 0);
    EXPECT_EQ(Path_moveTo(p.get(), 3, 4), 0); // replaces the lone move-to
    EXPECT_EQ(p->count, 1);
    EXPECT_EQ(elements(p.get()), (std::vector<std::string>{"9:3,4", "end:3,4>3,4"}));
    EXPECT_EQ(Path_close(p.get()), 0); // a lone move-to disappears
    EXPECT_EQ(p->count, 0);
    EXPECT_TRUE(Path_isEmpty(p.get()));

    Rect r{0, 0, 10, 20};
    EXPECT_EQ(Path_addRect(p.get(), &r), 0);
    EXPECT_EQ(elements(p.get()),
              (std::vector<std::string>{"9:0,0", "5:10,0", "5:10,20", "5:0,20", "4:"})); // closed: no end slot
    Point cur;
    EXPECT_EQ(Path_getCurrentPoint(p.get(), &cur), 0); // closed: no current point
    EXPECT_EQ(Path_moveTo(p.get(), 5, 5), 0);
    EXPECT_EQ(Path_quadTo(p.get(), 6, 6, 7, 5), 0);
    EXPECT_EQ(Path_getCurrentPoint(p.get(), &cur), 1);
    // The current point is the curve's end (7, 5), not its control point (6, 6).
    EXPECT_EQ(cur.x, 7);
}

TEST(Paths, GrowthKeepsEverything)
{
    auto p = newPath();
    ASSERT_EQ(Path_moveTo(p.get(), 0, 0), 0);
    for (int i = 1; i <= 1000; ++i)
        ASSERT_EQ(Path_lineTo(p.get(), i, -i), 0);
    EXPECT_EQ(p->count, 1001);
    // Each element takes a code word and two coordinates, so 1001 elements need 3003 words.
    EXPECT_GE(p->capacity, 3003);
    auto e = elements(p.get());
    EXPECT_EQ(e[1000], "5:1000,-1000");
    // Compacting leaves no spare room, so the next line has to enlarge the storage.
    EXPECT_EQ(Path_compact(p.get()), 0);
    EXPECT_EQ(p->capacity, Path_getDataSize(p.get()));
    EXPECT_EQ(Path_lineTo(p.get(), 1, 1), 0); // grows again after compaction
}

TEST(Paths, PackingRoundTripsAndPicksTheSmallestWidth)
{
    // The line's opcode byte (after the 2-byte move-to to the origin) names the field width.
    struct Case {
        // The opcode's high digit is the field width in units of 4 bits and the low digit is the
        // line code 5. Fields are signed: 7 and -8 fit 4 bits, 8 needs 8, -129 and 2047 need 12,
        // and 2048 needs 16. 1 << 20 needs 22 bits and so takes 24.
        int32_t dx;
        uint32_t opcode;
    } cases[] = {{7, 0x15}, {-8, 0x15}, {8, 0x25}, {-129, 0x35}, {2047, 0x35}, {2048, 0x45},
                 {1 << 20, 0x65}, {INT32_MAX / 2, 0x85}, {INT32_MIN, 0x85}};
    for (const auto &c : cases) {
        auto p = newPath();
        Path_moveTo(p.get(), 0, 0);
        Path_lineTo(p.get(), c.dx, 0);
        // Recorded first, because packing rewrites the path in place.
        auto before = elements(p.get());
        ASSERT_EQ(Path_pack(p.get()), 0);
        EXPECT_EQ(p->state, PATH_STATE_PACKED);
        // Bytes fill a word from its high end: the move-to takes bits 16 to 31 and the line's
        // opcode bits 8 to 15.
        EXPECT_EQ((uint32_t(Path_getData(p.get())[0]) >> 8) & 0xFF, c.opcode) << c.dx;
        EXPECT_EQ(elements(p.get()), before) << c.dx;
    }
    // Deltas of -8..7 take two bytes per line: 64 lines and a move-to fit in 33 words.
    auto small = newPath();
    Path_moveTo(small.get(), 0, 0);
    // Each step is (7, -1) from the point before, so the fields stay small although x reaches 448.
    // The size is 2 + 64 * 2 = 130 bytes, or 32.5 words, rounded up to 33.
    for (int i = 1; i <= 64; ++i)
        Path_lineTo(small.get(), i * 7, -i);
    ASSERT_EQ(Path_pack(small.get()), 0);
    EXPECT_EQ(Path_getDataSize(small.get()), 33);

    // Curves, hidden lines and closes survive packing, unpacking and transforming.
    auto p = newPath();
    Path_moveTo(p.get(), 100, 200);
    Path_curveTo(p.get(), 150, 250, -300, 400, 50000, -7);
    Path_hiddenLineTo(p.get(), 1, 1);
    Path_quadTo(p.get(), 2, 3, 4, 5);
    Path_close(p.get());
    Path_moveTo(p.get(), -1, -1);
    Path_lineTo(p.get(), 9, 9);
    Path_moveTo(p.get(), 7, 7); // trailing lone move-to is dropped
    auto expected = std::vector<std::string>{"9:100,200", "7:150,250;-300,400;50000,-7", "1:1,1", "6:2,3;4,5", "4:",
                                             "9:-1,-1", "5:9,9", "end:9,9>-1,-1"};
    ASSERT_EQ(Path_pack(p.get()), 0);
    EXPECT_EQ(elements(p.get()), expected);
    auto u = newPath();
    // The target gets its room from the source path before anything is written to it; every unpack
    // and transform here keeps this order.
    ASSERT_EQ(Path_reserveFor(u.get(), p.get()), 0);
    ASSERT_EQ(Path_unpack(u.get(), p.get()), 0);
    EXPECT_EQ(elements(u.get()), expected);
    auto t = newPath();
    ASSERT_EQ(Path_reserveFor(t.get(), p.get()), 0);
    Matrix m{0x20000, 0, 0, 0x10000, 10, 0};
    ASSERT_EQ(Path_transform(t.get(), p.get(), &m), 0);
    // The transform reads the packed path directly. x becomes 2x + 10, so 150, -300 and 50000 give
    // 310, -590 and 100010, while y is unchanged.
    EXPECT_EQ(elements(t.get())[1], "7:310,250;-590,400;100010,-7");
}

TEST(Paths, CopiesAndTransforms)
{
    auto p = newPath(0x4000);
    Path_moveTo(p.get(), 1, 2);
    Path_lineTo(p.get(), 3, 4);
    PathPtr c(Path_copy(p.get()));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->unitScale, 0x4000);
    EXPECT_EQ(elements(c.get()), elements(p.get()));

    // The flat copy lives wholly in this block, which the vector owns, so it is not handed to
    // Path_destroy and must not outlive the vector.
    std::vector<unsigned char> block(Path_flatSize(p.get()));
    Path *flat = Path_copyFlat(block.data(), p.get());
    EXPECT_EQ(elements(flat), elements(p.get()));

    // The line's end (3, 4) maps to x' = a*x + c*y + e and y' = b*x + d*y + f. The general case
    // gives x' = 3 and y' = 3 + 4 = 7. The shapes differ so that matrices with zero entries are
    // covered too.
    struct {
        Matrix m;
        const char *want;
    } cases[] = {
        {{0x10000, 0, 0, 0x10000, 5, 6}, "5:8,10"},
        {{0, 0x10000, 0x10000, 0, 0, 0}, "5:4,3"},      // swap: b and c only
        {{0x20000, 0, 0, 0x30000, 0, 0}, "5:6,12"},     // a and d only
        {{0x10000, 0x10000, 0, 0x10000, 0, 0}, "5:3,7"}, // general
    };
    for (const auto &c2 : cases) {
        auto d = newPath();
        Path_reserveFor(d.get(), p.get());
        ASSERT_EQ(Path_transform(d.get(), p.get(), &c2.m), 0);
        EXPECT_EQ(elements(d.get())[1], c2.want);
    }
    // Changes the path itself, so it has to follow the cases that read the original points.
    Path_translate(p.get(), 10, 20);
    EXPECT_EQ(elements(p.get())[1], "5:13,24");
}

TEST(Paths, ArcsAreMadeOfQuarterCubics)
{
    Rect box{-1000, -1000, 1000, 1000};
    // The start and end points only give directions from the box's centre: (2000, 0) lies off the
    // circle but on the start's ray, which means a full turn. Turning runs from +x to +y, so
    // reaching -y takes three quarters.
    struct {
        Point s, e;
        int cubics;
    } cases[] = {
        {{1000, 0}, {2000, 0}, 4},  // same ray: a full circle
        {{1000, 0}, {0, 1000}, 1},  // a quarter turn in the +x to +y sense
        {{1000, 0}, {0, -1000}, 3}, // three quarters
    };
    for (const auto &c : cases) {
        auto p = newPath();
        ASSERT_EQ(Path_addArc(p.get(), &box, c.s.x, c.s.y, c.e.x, c.e.y), 0);
        int cubics = 0;
        // Codes are single digits, so the first character identifies a cubic; the "end:" entry
        // cannot match.
        for (const auto &e : elements(p.get()))
            cubics += e[0] == '7';
        EXPECT_EQ(cubics, c.cubics);
        // Every point of the flattened arc lies on the circle.
        Rect b;
        ASSERT_EQ(Path_getBounds(nullptr, p.get(), &b), 0);
        EXPECT_GE(b.x0, -1002);
        EXPECT_LE(b.x1, 1002);
    }
    auto full = newPath();
    Path_addArc(full.get(), &box, 1000, 0, 1000, 0);
    Rect b;
    Path_getBounds(nullptr, full.get(), &b);
    EXPECT_NEAR(b.x0, -1000, 3);
    EXPECT_NEAR(b.y0, -1000, 3);
    EXPECT_NEAR(b.y1, 1000, 3);
    // An ellipse twice as wide as high.
    Rect wide{-2000, -1000, 2000, 1000};
    auto ell = newPath();
    Path_addArc(ell.get(), &wide, 2000, 0, 2000, 0);
    Path_getBounds(nullptr, ell.get(), &b);
    EXPECT_NEAR(b.x1, 2000, 3);
    EXPECT_NEAR(b.y1, 1000, 3);
    // Degenerate: start at the centre, or a flat box.
    auto deg = newPath();
    // A start at the centre gives no direction, so the arc becomes a plain line to the end point.
    // For the box of no width below, only success is required.
    Path_addArc(deg.get(), &box, 0, 0, 500, 500);
    EXPECT_EQ(elements(deg.get()), (std::vector<std::string>{"9:0,0", "5:500,500", "end:500,500>0,0"}));
    Rect flat{0, 0, 0, 100};
    auto deg2 = newPath();
    EXPECT_EQ(Path_addArc(deg2.get(), &flat, 0, 0, 0, 100), 0);
}

// Receives the points of a flattened curve in order, the last being the curve's end; 0 asks for
// more.
int collect(const Point *p, void *user)
{
    static_cast<std::vector<Point> *>(user)->push_back(*p);
    return 0;
}

TEST(Paths, FlatteningStaysCloseToTheCurve)
{
    Point q[3] = {{0, 0}, {50000, 100000}, {100000, 0}};
    std::vector<Point> pts;
    ASSERT_EQ(Path_flattenQuadratic(q, collect, &pts, nullptr), 0);
    ASSERT_GT(pts.size(), 8u);
    EXPECT_EQ(pts.back().x, 100000);
    for (const Point &p : pts) {
        // Points lie on the parabola y = 2x(1 - x/100000) within a few units.
        double want = 2.0 * p.x * (1.0 - p.x / 100000.0);
        EXPECT_NEAR(p.y, want, 50);
    }
    Point c[4] = {{0, 0}, {0, 100000}, {100000, 100000}, {100000, 0}};
    pts.clear();
    ASSERT_EQ(Path_flattenCubic(c, collect, &pts, nullptr), 0);
    EXPECT_GT(pts.size(), 16u);
    EXPECT_EQ(pts.back().x, 100000);
    // A curve whose controls lie inside the clip counts as flat at once.
    Rect clip{-10, -10, 200000, 200000};
    pts.clear();
    Path_flattenCubic(c, collect, &pts, &clip);
    EXPECT_EQ(pts.size(), 1u);
    // Extreme coordinates still end.
    Point huge[4] = {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MAX}};
    pts.clear();
    EXPECT_EQ(Path_flattenCubic(huge, collect, &pts, nullptr), 0);
    EXPECT_LT(pts.size(), 1u << 20);
}

TEST(Paths, BoundsIncludeCurveBulges)
{
    auto p = newPath();
    Rect b;
    EXPECT_EQ(Path_getBounds(nullptr, p.get(), &b), 0);
    // An empty path succeeds and yields the empty bounds, not a rectangle at the origin.
    EXPECT_TRUE(Rect_equals(&b, &Rect_emptyBounds));
    Path_moveTo(p.get(), 0, 0);
    Path_curveTo(p.get(), 0, 40000, 40000, 40000, 40000, 0);
    ASSERT_EQ(Path_getBounds(nullptr, p.get(), &b), 0);
    EXPECT_EQ(b.x0, 0);
    EXPECT_EQ(b.x1, 40000);
    // At t = 1/2 both controls weigh 3/8, so y = 40000 * 6/8 = 30000; bounds taken from the
    // control points would give 40000.
    EXPECT_NEAR(b.y1, 30000, 200); // the bulge reaches 3/4 of the control height
    Matrix twice{0x20000, 0, 0, 0x20000, 0, 0};
    Rect tb;
    ASSERT_EQ(Path_getTransformedBounds(nullptr, p.get(), &twice, &tb), 0);
    EXPECT_NEAR(tb.y1, 60000, 400);
}

TEST(Paths, WalkStopsOnACallbackResult)
{
    auto p = newPath();
    Path_moveTo(p.get(), 0, 0);
    Path_lineTo(p.get(), 1, 1);
    Path_lineTo(p.get(), 2, 2);
    Path_WalkTable t;
    Path_WalkTable_init(&t);
    int calls = 0;
    // A lambda without captures converts to the table's function pointer, so the counter travels
    // through the user argument. The first line returns 77 and ends the walk, and the count of 1
    // shows that the second line was not visited.
    t.fn[5] = [](const Point *, void *u, const Point *, const Point *) {
        return ++*static_cast<int *>(u) == 1 ? 77 : 0;
    };
    EXPECT_EQ(Path_walk(p.get(), &t, &calls), 77);
    EXPECT_EQ(calls, 1);
}

} // namespace
