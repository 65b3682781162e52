// Path lengths: the table of cumulative chords, the command list, curves against their length
// integrated in doubles, and hostile lists.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "gfix.h"
#include "gpath.h"

namespace {

const double Q = 32768.0;

GPoint P(double x, double y) { return GPoint{(int32_t)lround(x * Q), (int32_t)lround(y * Q)}; }

TEST(GPath, LengthTables)
{
    GPathSegment s = {};
    // a nearly straight quadratic: one entry, its chord
    GPoint flat[3] = {{0, 0}, {100000, 5000}, {200000, 0}};
    ASSERT_EQ(GPathSegment_Init(&s, flat, 3), 1);
    EXPECT_EQ(s.entries, 1);
    EXPECT_EQ(s.length, s.lengths[0]);
    EXPECT_NEAR(s.length, 200000, 2);
    GMem_Free(s.points);
    // bend 3 * M / 32768 = 4: depth 2, four strictly growing entries
    GPoint bent[3] = {{0, 0}, {21846, 21846}, {43692, 0}};
    s = GPathSegment{};
    ASSERT_EQ(GPathSegment_Init(&s, bent, 3), 1);
    ASSERT_EQ(s.entries, 4);
    for (int i = 1; i < 4; ++i)
        EXPECT_GT(s.lengths[i], s.lengths[i - 1]);
    EXPECT_EQ(s.length, s.lengths[3]);
    GMem_Free(s.points);
    // a cubic whose first control sits on its start is measured as a quadratic
    GPoint cubic[4] = {{0, 0}, {0, 0}, {21846, 21846}, {43692, 0}};
    s = GPathSegment{};
    ASSERT_EQ(GPathSegment_Init(&s, cubic, 4), 1);
    EXPECT_EQ(s.pointCount, 3);
    EXPECT_EQ(s.entries, 4);
    GMem_Free(s.points);
    EXPECT_EQ(GPathSegment_Init(&s, cubic, 5), 0);
}

TEST(GPath, CommandLists)
{
    struct Case {
        std::vector<GPoint> points;
        std::vector<uint8_t> commands;
        double want; // pixels; < 0 for a refused list
    } const cases[] = {
        {{P(0, 0), P(10, 0), P(20, 0)}, {1, 4}, 20},
        {{P(0, 0), P(3, 4)}, {1, 0, 6, 2}, 5},               // unknown codes consume nothing
        {{P(0, 0), P(3, 0), P(3, 4)}, {1, 2, 2, 5}, 12},     // closed triangle
        {{P(5, 5)}, {1, 5}, 0},                              // close after a move alone
        {{P(0, 0), P(3, 4)}, {1, 2, 2}, -1},                 // too few points
        {{P(0, 0), GPoint{INT32_MAX, INT32_MAX}}, {1, 2}, -1}, // a chord beyond 31 bits
    };
    for (const Case &c : cases) {
        GPath *path = GPath_Create(c.points.data(), (int)c.points.size(), c.commands.data(), (int)c.commands.size());
        if (c.want < 0) {
            EXPECT_EQ(path, nullptr);
            continue;
        }
        ASSERT_NE(path, nullptr);
        EXPECT_NEAR(GPath_Length(path) / Q, c.want, 0.001);
        GPath_Delete(path);
    }
    EXPECT_EQ(GPath_Create(nullptr, 1, (const uint8_t *)"\1", 1), nullptr);
    GPath_Delete(nullptr);

    // the total of many long lines overflows 32 bits: refused, not wrapped
    std::vector<GPoint> zigzag;
    std::vector<uint8_t> commands;
    for (int i = 0; i < 2000; ++i) {
        zigzag.push_back(P(i % 2 ? 30000 : 0, 0));
        commands.push_back(i ? 2 : 1);
    }
    EXPECT_EQ(GPath_Create(zigzag.data(), (int)zigzag.size(), commands.data(), (int)commands.size()), nullptr);
}

double integrate(const GPoint *p, int n)
{
    double len = 0, px = p[0].x / Q, py = p[0].y / Q;
    for (int i = 1; i <= 20000; ++i) {
        double t = i / 20000.0, u = 1 - t, x, y;
        if (n == 3) {
            x = u * u * p[0].x + 2 * u * t * p[1].x + t * t * p[2].x;
            y = u * u * p[0].y + 2 * u * t * p[1].y + t * t * p[2].y;
        } else {
            x = u * u * u * p[0].x + 3 * u * u * t * p[1].x + 3 * u * t * t * p[2].x + t * t * t * p[3].x;
            y = u * u * u * p[0].y + 3 * u * u * t * p[1].y + 3 * u * t * t * p[2].y + t * t * t * p[3].y;
        }
        x /= Q;
        y /= Q;
        len += hypot(x - px, y - py);
        px = x;
        py = y;
    }
    return len;
}

TEST(GPath, CurvesWithinHalfAPerCentOfTheirLength)
{
    const GPoint curves[][4] = {
        {P(0, 0), P(50, 100), P(100, 0)},
        {P(0, 0), P(200, 0), P(0, 10)},
        {P(0, 0), P(100, 100), P(0, 100), P(100, 0)},
        {P(10, 10), P(300, -40), P(-200, 40), P(20, 12)},
    };
    const int sizes[] = {3, 3, 4, 4};
    for (int i = 0; i < 4; ++i) {
        GPathSegment s = {};
        ASSERT_EQ(GPathSegment_Init(&s, curves[i], sizes[i]), 1);
        double want = integrate(curves[i], sizes[i]);
        EXPECT_NEAR(s.length / Q, want, want * 0.005) << i;
        GMem_Free(s.points);
    }
}

} // namespace
