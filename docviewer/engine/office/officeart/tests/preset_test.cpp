// Preset outlines: each shape's corner points in a 21600 by 21600 box (so the path's units are
// the reference square's) against the outline the shape's definition gives, with its default
// and its clamped adjust values; flips mirror the outline.
#include "officeart_preset.h"

#include "path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Pt {
    int32_t x, y;
    bool operator==(const Pt &o) const { return x == o.x && y == o.y; }
};

// What a path holds: its corner points (moves, lines and, when asked, hidden edges; y growing
// downwards), the ends of its curves, and how many moves and closes it has.
struct Walked {
    std::vector<Pt> corners, curveEnds;
    int moves = 0, closes = 0;
};

Walked walk(int type, std::vector<int32_t> adj = {}, OfficeArtBox box = {0, 0, 21600, 21600, 0, 0}, bool hidden = true)
{
    int32_t a[OFFICEART_ADJUST_COUNT];
    for (int i = 0; i < OFFICEART_ADJUST_COUNT; i++)
        a[i] = i < (int)adj.size() ? adj[i] : OFFICEART_ADJUST_ABSENT;
    Path *p = nullptr;
    EXPECT_EQ(Path_create(&p, 0x10000), 0);
    EXPECT_EQ(OfficeArt_buildPresetPath(p, type, a, &box), 0);
    Walked w;
    Path_WalkTable t;
    Path_WalkTable_init(&t);
    t.fn[0] = [](const Point *, void *, const Point *, const Point *) { return 0; };
    t.fn[9] = [](const Point *q, void *u, const Point *, const Point *) {
        static_cast<Walked *>(u)->corners.push_back({q->x, -q->y});
        static_cast<Walked *>(u)->moves++;
        return 0;
    };
    t.fn[5] = [](const Point *q, void *u, const Point *, const Point *) {
        static_cast<Walked *>(u)->corners.push_back({q->x, -q->y});
        return 0;
    };
    if (hidden)
        t.fn[1] = t.fn[5];
    t.fn[7] = [](const Point *q, void *u, const Point *, const Point *) {
        static_cast<Walked *>(u)->curveEnds.push_back({q[2].x, -q[2].y});
        return 0;
    };
    t.fn[4] = [](const Point *, void *u, const Point *, const Point *) {
        static_cast<Walked *>(u)->closes++;
        return 0;
    };
    EXPECT_EQ(Path_walk(p, &t, &w), 0);
    Path_destroy(p);
    return w;
}

// The points of a path's move and line elements, y turned back to grow downwards.
std::vector<Pt> corners(int type, std::vector<int32_t> adj, OfficeArtBox box = {0, 0, 21600, 21600, 0, 0})
{
    return walk(type, adj, box, false).corners;
}

TEST(OfficeArtPreset, OutlinesMatchTheirDefinitions)
{
    const int32_t F = 21600, H = 10800;
    struct Case {
        const char *name;
        int type;
        std::vector<int32_t> adjust;
        std::vector<Pt> want;
    } cases[] = {
        {"rectangle", 1, {}, {{0, 0}, {F, 0}, {F, F}, {0, F}}},
        {"diamond", 4, {}, {{H, 0}, {F, H}, {H, F}, {0, H}}},
        {"triangle, default apex", 5, {}, {{H, 0}, {F, F}, {0, F}}},
        {"triangle, apex left", 5, {0}, {{0, 0}, {F, F}, {0, F}}},
        {"triangle, apex clamped", 5, {99999}, {{F, 0}, {F, F}, {0, F}}},
        {"parallelogram, default 5400", 7, {}, {{5400, 0}, {F, 0}, {F - 5400, F}, {0, F}}},
        {"trapezoid, clamped to half", 8, {-500}, {{0, 0}, {F, 0}, {F, F}, {0, F}}},
        {"hexagon", 9, {}, {{5400, 0}, {F - 5400, 0}, {F, H}, {F - 5400, F}, {5400, F}, {0, H}}},
        {"right arrow", 13, {16200, 5400}, {{0, 5400}, {16200, 5400}, {16200, 0}, {F, H}, {16200, F}, {16200, F - 5400}, {0, F - 5400}}},
        {"left arrow", 66, {5400, 5400}, {{F, 5400}, {5400, 5400}, {5400, 0}, {0, H}, {5400, F}, {5400, F - 5400}, {F, F - 5400}}},
        {"text effect: nothing", 150, {}, {}},
        {"past the last type: nothing", 203, {}, {}},
        {"picture frame: its box", 75, {}, {{0, 0}, {F, 0}, {F, F}, {0, F}}},
        // Four-point seal: the reference outline (y turned to grow downwards).
        {"four-point seal", 187, {}, {{H, 0}, {12709, F - 12709}, {F, H}, {12709, F - 8891}, {H, F}, {8891, F - 8891}, {0, H}, {8891, F - 12709}}},
        // Rectangular wedge callout: the reference outline, tip below the box's left part.
        {"wedge callout", 61, {}, {{9000, F}, {F, F}, {F, 0}, {0, 0}, {0, F}, {3600, F}, {1300, 27000}}},
        // A tip right of the box, level with its centre: the right side opens between 7200 and
        // 1800 below the centre.
        {"wedge callout to the right", 61, {27000, H}, {{F, H + 1800}, {F, 0}, {0, 0}, {0, F}, {F, F}, {F, H + 7200}, {27000, H}}},
        {"wedge callout, rounded: its straight sides", 62, {}, {{9000, F}, {F - 3600, F}, {F, 3600}, {3600, 0}, {0, F - 3600}, {1300, 27000}}},
        // Bevel: its outline is the inner face, inset 2700 by default.
        {"bevel", 84, {}, {{2700, 2700}, {2700, F - 2700}, {F - 2700, F - 2700}, {F - 2700, 2700}}},
        {"action button, inset 1350", 190, {}, {{1350, 1350}, {1350, F - 1350}, {F - 1350, F - 1350}, {F - 1350, 1350}}},
        {"four-point seal, inset clamped", 187, {50000}, {{H, 0}, {H, H}, {F, H}, {H, H}, {H, F}, {H, H}, {0, H}, {H, H}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(corners(c.type, c.adjust), c.want);
    }
}

TEST(OfficeArtPreset, SealsPassTheirReferencePointsAndEveryDiagonal)
{
    const int32_t F = 21600, H = 10800;
    // The eight-point seal's first vertices, clockwise from the top.
    const std::vector<Pt> eight = corners(58, {});
    ASSERT_EQ(eight.size(), 16u);
    const std::vector<Pt> first{{10800, F - 21600}, {13899, F - 18283}, {18436, F - 18436}, {18283, F - 13899}, {21600, F - 10800}};
    EXPECT_EQ(std::vector<Pt>(eight.begin(), eight.begin() + 5), first);
    // Every seal of 8, 16, 24 or 32 points has an outer point on each 45-degree diagonal.
    for (int type : {58, 59, 92, 60}) {
        SCOPED_TRACE(type);
        const std::vector<Pt> pts = corners(type, {});
        int diagonals = 0;
        for (const Pt &p : pts)
            diagonals += std::abs(std::abs(p.x - H) - std::abs(p.y - H)) <= 1 && std::abs(p.x - H) > 7000;
        EXPECT_EQ(diagonals, 4);
    }
}

TEST(OfficeArtPreset, FlipsMirrorTheOutline)
{
    const int32_t F = 21600;
    EXPECT_EQ(corners(6, {}, {0, 0, F, F, 1, 0}), (std::vector<Pt>{{F, 0}, {0, F}, {F, F}}));
    EXPECT_EQ(corners(6, {}, {0, 0, F, F, 0, 1}), (std::vector<Pt>{{0, F}, {F, 0}, {0, 0}}));
}

// The array form drawings store: count, allocated count, element size (0xFFF0: packed 16-bit
// pairs), then the elements.
std::vector<uint8_t> array16(std::vector<int> values, int size)
{
    std::vector<uint8_t> a;
    const int count = size == 2 ? (int)values.size() : (int)values.size() / 2;
    values.insert(values.begin(), {count, count, size == 2 ? 2 : 0xFFF0});
    for (int v : values) {
        a.push_back((uint8_t)(v & 0xFF));
        a.push_back((uint8_t)((v >> 8) & 0xFF));
    }
    return a;
}

std::vector<Pt> freeform(const std::vector<uint8_t> &v, const std::vector<uint8_t> &s, const int32_t geo[4])
{
    Path *p = nullptr;
    EXPECT_EQ(Path_create(&p, 0x10000), 0);
    const OfficeArtBox box{0, 0, 21600, 21600, 0, 0};
    EXPECT_EQ(OfficeArt_buildFreeform(p, v.data(), (uint32_t)v.size(), s.empty() ? nullptr : s.data(),
                                      (uint32_t)s.size(), geo, &box),
              0);
    std::vector<Pt> out;
    Path_WalkTable t;
    Path_WalkTable_init(&t);
    auto take = [](const Point *q, void *u, const Point *, const Point *) {
        if (q)
            static_cast<std::vector<Pt> *>(u)->push_back({q->x, -q->y});
        return 0;
    };
    t.fn[9] = take;
    t.fn[5] = take;
    EXPECT_EQ(Path_walk(p, &t, &out), 0);
    Path_destroy(p);
    return out;
}

TEST(OfficeArtPreset, FreeformsFollowTheirVerticesAndSegments)
{
    const int32_t geo[4] = {0, 0, 4000, 4000};
    const std::vector<uint8_t> tri = array16({0, 4000, 2000, 0, 4000, 4000}, 4);
    // move, two lines, close, end
    const std::vector<uint8_t> segs = array16({0x4000, 0x0002, 0x6001, 0x8000}, 2);
    const std::vector<Pt> want{{0, 21600}, {10800, 0}, {21600, 21600}};
    EXPECT_EQ(freeform(tri, segs, geo), want);
    EXPECT_EQ(freeform(tri, {}, geo), want); // no segments: lines through every vertex
    // An array claiming more vertices than it holds draws those it holds.
    std::vector<uint8_t> cut = tri;
    cut[0] = 200;
    EXPECT_EQ(freeform(cut, segs, geo), want);
    const int32_t flat[4] = {0, 0, 0, 4000};
    EXPECT_TRUE(freeform(tri, segs, flat).empty()); // an empty geometry box draws nothing
}

TEST(OfficeArtPreset, DefaultAdjustTable)
{
    struct Case {
        int type;
        int32_t want;
    } cases[] = {{2, 3600}, {7, 5400}, {15, 16200}, {57, 2700}, {65, 19000}, {95, -11796480}, {190, 1350}, {1, 10800}};
    for (const Case &c : cases)
        EXPECT_EQ(OfficeArt_defaultAdjust(c.type), c.want) << c.type;
}

} // namespace

namespace {

// The move and line points of a path (y downwards), and the shape's parts built beside it.
std::vector<Pt> pointsOf(Path *p)
{
    std::vector<Pt> out;
    Path_WalkTable t;
    Path_WalkTable_init(&t);
    auto take = [](const Point *q, void *u, const Point *, const Point *) {
        if (q)
            static_cast<std::vector<Pt> *>(u)->push_back({q->x, -q->y});
        return 0;
    };
    t.fn[9] = take;
    t.fn[5] = take;
    EXPECT_EQ(Path_walk(p, &t, &out), 0);
    return out;
}

struct Built {
    std::vector<Pt> outline;
    std::vector<std::pair<int, std::vector<Pt>>> parts; /* kind, points */
};

Built build(int type, std::vector<int32_t> adj)
{
    int32_t a[OFFICEART_ADJUST_COUNT];
    for (int i = 0; i < OFFICEART_ADJUST_COUNT; i++)
        a[i] = i < (int)adj.size() ? adj[i] : OFFICEART_ADJUST_ABSENT;
    Path *p = nullptr;
    EXPECT_EQ(Path_create(&p, 0x10000), 0);
    OfficeArtSubpaths parts;
    parts.count = 0;
    const OfficeArtBox box{0, 0, 21600, 21600, 0, 0};
    EXPECT_EQ(OfficeArt_buildPresetPathEx(p, type, a, &box, &parts), 0);
    Built b;
    b.outline = pointsOf(p);
    for (int i = 0; i < parts.count; i++)
        b.parts.emplace_back(parts.items[i].kind, pointsOf(parts.items[i].path));
    OfficeArt_freeSubpaths(&parts);
    Path_destroy(p);
    return b;
}

} // namespace

TEST(OfficeArtPreset, ArrowAndLineCallouts)
{
    const int32_t F = 21600, H = 10800;
    // The left arrow callout with its defaults (7200, 5400, 3600, 8100).
    EXPECT_EQ(corners(77, {}), (std::vector<Pt>{{0, H}, {3600, F - 5400}, {3600, F - 8100}, {7200, F - 8100}, {7200, F},
                                                 {F, F}, {F, 0}, {7200, 0}, {7200, 8100}, {3600, 8100}, {3600, 5400}}));
    // A right arrow callout with adjust 1 = 14400 in the file keeps its box's right edge at 14400,
    // as with no adjust 1; the tip stays at (21600, 10800).
    const std::vector<Pt> right = corners(78, {14400});
    EXPECT_EQ(right, corners(78, {}));
    EXPECT_EQ(right[0], (Pt{F, H}));
    EXPECT_EQ(right[4], (Pt{14400, F}));
    // Up and down arrows: the tip at the top and at the bottom; two arrows left and right.
    EXPECT_EQ(corners(79, {})[0], (Pt{H, 0}));
    EXPECT_EQ(corners(80, {})[0], (Pt{H, F}));
    const std::vector<Pt> both = corners(81, {});
    ASSERT_EQ(both.size(), 18u);
    EXPECT_EQ(both[0], (Pt{0, H}));
    EXPECT_EQ(both[9], (Pt{F, H}));

    // A bordered callout (180): the box's four corners, then its pointer as a line part from
    // (-1350, 24188) to (-1350, 2700).
    Built bordered = build(180, {});
    EXPECT_EQ(bordered.outline, (std::vector<Pt>{{0, 0}, {F, 0}, {F, F}, {0, F}}));
    ASSERT_EQ(bordered.parts.size(), 1u);
    EXPECT_EQ(bordered.parts[0].first, 1);
    EXPECT_EQ(bordered.parts[0].second, (std::vector<Pt>{{-1350, 24188}, {-1350, 2700}}));
    // Without a border (41) the box is closed by hidden edges: only its first corner is a point.
    Built plain = build(41, {});
    EXPECT_EQ(plain.outline, (std::vector<Pt>{{0, 0}}));
    EXPECT_EQ(plain.parts[0].second, (std::vector<Pt>{{-8288, 24188}, {-1350, 2700}}));
    // Three segments (43 and its family): vertical, then horizontal; the accent bar (52) at the
    // pointer's last x.
    Built three = build(52, {});
    EXPECT_EQ(three.parts[0].second, (std::vector<Pt>{{23288, 24413}, {25238, 21600}, {25238, 2700}, {22950, 2700}}));
    EXPECT_EQ(three.outline, (std::vector<Pt>{{0, 0}, {F, 0}, {F, F}, {0, F}, {22950, 0}, {22950, F}}));
    // Two segments (42): the second keeps the first's y.
    EXPECT_EQ(build(42, {1000, 30000, 2000, 5000, 3000}).parts[0].second,
              (std::vector<Pt>{{1000, 30000}, {2000, 5000}, {3000, 5000}}));
}

TEST(OfficeArtPreset, CloudAndEllipseCallouts)
{
    // The cloud's circles: radii 600, 1200 and 1800 about the tip and two points towards the
    // centre (the default tip (1300, 26100) is 18009 from it, so s = 203).
    Built cloud = build(106, {});
    ASSERT_EQ(cloud.parts.size(), 3u);
    const int32_t radius[3] = {600, 1200, 1800};
    const Pt centres[3] = {{1300, 26100}, {2356, 24398}, {4045, 21676}};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(cloud.parts[i].second.empty());
        const Pt first = cloud.parts[i].second[0]; // the ellipse starts at its right end
        EXPECT_NEAR(first.x - radius[i], centres[i].x, 2);
        EXPECT_NEAR(first.y, centres[i].y, 2);
    }
    EXPECT_EQ(cloud.outline.front(), (Pt{1920, 7180}));
    // The ellipse callout starts at its tip (default (-9500, 27000) from the centre's corner) and
    // runs round the ellipse; its points stay on the ellipse.
    Built ellipse = build(63, {});
    ASSERT_GT(ellipse.outline.size(), 10u);
    EXPECT_EQ(ellipse.outline[0], (Pt{1300, 27000}));
    for (size_t i = 1; i < ellipse.outline.size(); i++) {
        const double dx = ellipse.outline[i].x - 10800.0, dy = ellipse.outline[i].y - 10800.0;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 10800, 3) << i;
    }
    // The gap is about the pointer: no point of the ellipse lies within 10 degrees of it.
    const double tip = std::atan2(10800.0 - 27000, 1300 - 10800.0);
    for (size_t i = 1; i < ellipse.outline.size(); i++) {
        const double a = std::atan2(10800.0 - ellipse.outline[i].y, ellipse.outline[i].x - 10800.0);
        double d = std::fabs(a - tip);
        d = std::min(d, 2 * 3.14159265358979 - d);
        EXPECT_GT(d, 10 * 3.14159265358979 / 180) << i;
    }
}

TEST(OfficeArtPreset, CubeCanAndFoldedCornerHaveShadedFaces)
{
    const int32_t F = 21600;
    // A cube wider than high takes its depth from the height (W 43200, H 21600, a 5400: 5400 both
    // ways); its front, then a lit top and a shaded side.
    Path *p = nullptr;
    ASSERT_EQ(Path_create(&p, 0x10000), 0);
    int32_t a[OFFICEART_ADJUST_COUNT];
    for (int32_t &v : a)
        v = OFFICEART_ADJUST_ABSENT;
    a[0] = 5400;
    OfficeArtSubpaths parts;
    parts.count = 0;
    const OfficeArtBox wide{0, 0, 43200, 21600, 0, 0};
    ASSERT_EQ(OfficeArt_buildPresetPathEx(p, 16, a, &wide, &parts), 0);
    EXPECT_EQ(pointsOf(p), (std::vector<Pt>{{0, 5400}, {43200 - 5400, 5400}, {43200 - 5400, F}, {0, F}}));
    ASSERT_EQ(parts.count, 2);
    EXPECT_EQ(parts.items[0].shade, 0x13333);
    EXPECT_EQ(parts.items[1].shade, 0xCCCC);
    EXPECT_EQ(pointsOf(parts.items[0].path), (std::vector<Pt>{{0, 5400}, {5400, 0}, {43200, 0}, {43200 - 5400, 5400}}));
    OfficeArt_freeSubpaths(&parts);
    Path_destroy(p);

    // The can: a lit top ellipse as high as its depth; the folded corner: the outline cut from a
    // across and down, and a shaded fold.
    Built can = build(22, {});
    ASSERT_EQ(can.parts.size(), 1u);
    EXPECT_EQ(can.parts[0].second[0], (Pt{F, 2700}));  // the top ellipse starts at its right end
    EXPECT_EQ(can.outline[0], (Pt{0, 2700}));
    Built fold = build(65, {});
    EXPECT_EQ(fold.outline, (std::vector<Pt>{{0, 0}, {F, 0}, {F, 19000}, {19000, F}, {0, F}}));
    ASSERT_EQ(fold.parts.size(), 1u);
    EXPECT_EQ(fold.parts[0].second.front(), (Pt{19000, F}));
}

// The shapes stored as programs (stars, explosions, lightning, heart, the flowchart family and
// the rest): each one's corners, in order, where its program puts them in the 21600 box (y
// turned to grow downwards), with its figures and its closes. They all drew their box before.
TEST(OfficeArtPreset, ProgramShapesFollowTheirPrograms)
{
    const struct {
        int type, moves, closes;
        std::vector<Pt> corners;
    } cases[] = {
        {120, 1, 0, {{0, 10800}}},
        {110, 1, 1, {{10800, 21600}, {21600, 10800}, {10800, 0}, {0, 10800}}},
        {12, 1, 1, {{10799, 1}, {13364, 8236}, {21599, 8236}, {14849, 13366}, {17279, 21600}, {10799, 16606}, {4319, 21600}, {6749, 13366}, {0, 8236}, {8234, 8236}}},
        {32, 1, 0, {{0, 0}, {21600, 21600}}},
        {71, 1, 1, {{0, 8641}, {4589, 7561}, {404, 2431}, {7289, 6481}, {8369, 2296}, {10799, 5806}, {14579, 1}, {15524, 5401}, {18089, 4456}, {16604, 7426}, {21059, 8101}, {17549, 10531}, {21599, 13231}, {16874, 12961}, {18089, 18091}, {14039, 14581}, {13229, 20521}, {10529, 14986}, {8504, 21600}, {7694, 15526}, {4724, 17551}, {5669, 13906}, {134, 14581}, {3644, 11746}}},
        {72, 1, 1, {{0, 12826}, {3914, 11611}, {1214, 8236}, {5399, 7831}, {4589, 3646}, {8504, 6346}, {9719, 1891}, {11474, 4321}, {14849, 1}, {14579, 5806}, {18089, 3241}, {16469, 6616}, {21599, 6751}, {17009, 9451}, {18224, 11206}, {16334, 12286}, {18899, 15661}, {14714, 14311}, {14984, 17281}, {12149, 15931}, {11609, 18901}, {9854, 17281}, {8639, 19711}, {7559, 18091}, {4859, 21600}, {4724, 18226}, {1214, 17821}, {3374, 15256}}},
        {73, 1, 1, {{0, 3916}, {8504, 1}, {12824, 6076}, {11069, 6886}, {16604, 12016}, {14714, 12826}, {21599, 21600}, {9989, 14851}, {12149, 13906}, {4994, 9721}, {7559, 8371}}},
        {74, 1, 1, {{10799, 21600}, {539, 7561}}},
        {101, 1, 1, {{0, 21600}, {0, 8401}, {21600, 8401}, {15599, 14401}, {9599, 8401}, {12599, 8401}, {5999, 21600}}},
        {112, 3, 1, {{0, 21600}, {21600, 21600}, {21600, 0}, {0, 0}, {2700, 21600}, {2700, 0}, {18900, 21600}, {18900, 0}}},
        {113, 3, 1, {{0, 21600}, {21600, 21600}, {21600, 0}, {0, 0}, {4319, 21600}, {4319, 0}, {0, 4321}, {21600, 4321}}},
        {114, 1, 1, {{0, 20250}, {21600, 0}, {0, 0}}},
        {115, 3, 1, {{0, 20464}, {18514, 3601}, {0, 3601}, {18514, 16200}, {20057, 16200}, {20057, 1801}, {1542, 1801}, {1542, 3601}, {20057, 14401}, {21600, 14401}, {21600, 0}, {3085, 0}, {3085, 1801}}},
        {116, 1, 1, {{3599, 21600}, {18000, 0}}},
        {118, 1, 1, {{0, 4050}, {0, 21600}, {21600, 21600}, {21600, 0}}},
        {119, 1, 1, {{0, 0}, {4319, 21600}, {17279, 21600}, {21600, 0}}},
        {121, 1, 1, {{0, 21600}, {0, 4321}, {4319, 0}, {21600, 0}, {21600, 21600}}},
        {122, 1, 1, {{0, 2160}, {21600, 19441}}},
        {123, 3, 0, {{0, 10800}, {3163, 18437}, {18436, 3164}, {18436, 18437}, {3163, 3164}}},
        {124, 3, 0, {{0, 10800}, {0, 10800}, {21600, 10800}, {10800, 21600}, {10800, 0}}},
        {125, 1, 1, {{0, 21600}, {21600, 21600}, {0, 0}, {21600, 0}}},
        {126, 1, 0, {{0, 10800}, {10800, 0}, {21600, 10800}, {10800, 21600}, {0, 10800}, {21600, 10800}}},
        {127, 1, 1, {{10800, 0}, {0, 21600}, {21600, 21600}}},
        {128, 1, 1, {{10800, 21600}, {0, 0}, {21600, 0}}},
        {130, 1, 1, {{3599, 21600}, {21600, 0}}},
        {131, 1, 1, {{20880, 17281}, {20880, 21600}, {10800, 21600}}},
        {132, 1, 0, {{0, 3600}, {0, 18001}, {21600, 3600}}},
        {133, 1, 0, {{18000, 21600}, {3599, 21600}, {18000, 0}}},
        {134, 1, 1, {{3599, 21600}, {0, 10800}, {3599, 0}, {18000, 0}}},
        {135, 1, 1, {{0, 0}, {0, 21600}, {10800, 21600}}},
        {177, 1, 1, {{0, 0}, {0, 17281}, {10800, 21600}, {21600, 17281}, {21600, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const Walked w = walk(c.type);
        EXPECT_EQ(w.corners, c.corners);
        EXPECT_EQ(w.moves, c.moves);
        EXPECT_EQ(w.closes, c.closes);
    }
    // The heart's lobes and the flowchart's rounded ends are curves, not straight lines.
    EXPECT_EQ(walk(74).curveEnds.size(), 2u);
    EXPECT_EQ(walk(116).curveEnds.size(), 4u);
    EXPECT_EQ(walk(120).curveEnds.size(), 4u);
}

// The shapes built from formulas and the arrows and figures with routines of their own: their
// corners at the default adjust values where the shapes' definitions put them (y upwards there,
// turned here), and the shapes that draw nothing.
TEST(OfficeArtPreset, FormulaShapesArrowsAndFiguresStandAtTheirReferencePoints)
{
    const int32_t F = 21600;
    auto up = [F](std::vector<int32_t> v) {
        std::vector<Pt> out;
        for (size_t i = 0; i + 1 < v.size(); i += 2)
            out.push_back({v[i], F - v[i + 1]});
        return out;
    };
    const struct {
        const char *name;
        int type;
        std::vector<int32_t> adjust;
        std::vector<Pt> corners;
    } cases[] = {
        {"pentagon arrow", 15, {}, up({0, 0, 16200, 0, 21600, 10800, 16200, 21600, 0, 21600})},
        {"chevron", 55, {}, up({5400, 10800, 0, 0, 16200, 0, 21600, 10800, 16200, 21600, 0, 21600})},
        {"elbow connector", 34, {}, up({0, 21600, 10800, 21600, 10800, 0, 21600, 0})},
        {"striped arrow", 93, {}, up({0, 5400, 675, 5400, 675, 16200, 0, 16200, 1350, 5400, 2700, 5400, 2700, 16200, 1350, 16200,
                                      3375, 5400, 16200, 5400, 16200, 0, 21600, 10800, 16200, 21600, 16200, 16200, 3375, 16200})},
        {"bent arrow 90", 90, {}, up({0, 0, 18514, 0, 18514, 15429, 21600, 15429, 15428, 21600, 9257, 15429, 12343, 15429, 12343, 7199, 0, 7199})},
        {"bent arrow 89", 89, {}, up({18514, 3086, 18514, 15429, 21600, 15429, 15428, 21600, 9257, 15429, 12343, 15429, 12343, 9257, 6171, 9257,
                                      6171, 12343, 0, 6172, 6171, 0, 6171, 3086})},
        {"notched arrow", 94, {}, up({0, 5400, 2700, 10800, 0, 16200, 16200, 16200, 16200, 21600, 21600, 10800, 16200, 0, 16200, 5400})},
        {"three-way arrow", 182, {}, up({10800, 21600, 6480, 15120, 8640, 15120, 8640, 9257, 4536, 9257, 4536, 12342, 0, 6171, 4536, 0,
                                          4536, 3085, 17064, 3085, 17064, 0, 21600, 6171, 17064, 12342, 17064, 9257, 12960, 9257, 12960,
                                          15120, 15120, 15120})},
        {"wave", 64, {}, up({0, 18900, 21600, 2700})},
        {"curved bent arrow", 91, {}, up({0, 0, 0, 9360, 15120, 18720, 15120, 21600, 21600, 15480, 15120, 9360, 15120, 12240, 12240, 12240,
                                           6480, 0})},
        // Its arcs begin at (0, Y1) and from the arrow's head back at (T, D + K - s).
        {"curved arrow", 102, {}, up({0, 14220, 14400, 9422, 21600, 4500, 14400, 422, 14400, 2582})},
        {"ribbon", 53, {}, up({5400, 2700, 0, 2700, 2700, 12150, 0, 21600, 7375, 21600, 6125, 20250, 15475, 18900, 14225, 20250, 21600,
                                21600, 18900, 12150, 21600, 2700, 16200, 2700, 16200, 19575, 16200, 675, 6125, 0, 5400, 19575})},
        {"text effect", 150, {}, {}},
        {"unused number", 100, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk(c.type, c.adjust).corners, c.corners);
    }
    // The four-way arrow starts at its bottom point and turns through the right arm's head.
    const Walked four = walk(76);
    ASSERT_GE(four.corners.size(), 7u);
    EXPECT_EQ(std::vector<Pt>(four.corners.begin(), four.corners.begin() + 7),
              up({10800, 0, 15120, 4320, 12960, 4320, 12960, 8640, 17280, 8640, 17280, 6480, 21600, 10800}));
    // The sun's triangles: the first of the four straight ones and of the four diagonal ones.
    const Walked sun = walk(183);
    ASSERT_EQ(sun.corners.size(), 25u);
    EXPECT_EQ(std::vector<Pt>(sun.corners.begin() + 1, sun.corners.begin() + 4), up({10800, 0, 9554, 4517, 12046, 4517}));
    EXPECT_EQ(std::vector<Pt>(sun.corners.begin() + 13, sun.corners.begin() + 16), up({3163, 3163, 5475, 7242, 7242, 5475}));
    // The face's mouth ends where it began; the moon's tips are the box's right corners.
    const Walked face = walk(96);
    ASSERT_FALSE(face.curveEnds.empty());
    EXPECT_EQ(face.curveEnds.back(), up({4975, 6054})[0]);
    const Walked moon = walk(184);
    EXPECT_EQ(moon.corners.front(), up({21600, 21600})[0]);
    ASSERT_FALSE(moon.curveEnds.empty());
    EXPECT_EQ(moon.curveEnds.back(), up({21600, 21600})[0]);
    // The curved ribbon starts at its right fold and passes its two inner corners.
    const Walked ribbon = walk(107);
    ASSERT_FALSE(ribbon.corners.empty());
    EXPECT_EQ(ribbon.corners.front(), up({18900, 12246})[0]);
    for (const Pt &p : up({16095, 16792, 2700, 12246}))
        EXPECT_NE(std::find(ribbon.corners.begin(), ribbon.corners.end(), p), ribbon.corners.end()) << p.x << ", " << p.y;
    // The arc without adjust values: a quarter of an ellipse whose bounds fill the box, from
    // the box's corner (its centre), by a hidden edge to (0, H) and round to (W, 0).
    const Walked arc = walk(19);
    ASSERT_EQ(arc.corners.size(), 2u);
    EXPECT_EQ(arc.corners[0], up({0, 0})[0]);
    EXPECT_EQ(arc.corners[1], up({0, 21600})[0]);
    ASSERT_FALSE(arc.curveEnds.empty());
    EXPECT_EQ(arc.curveEnds.back(), up({21600, 0})[0]);
}
