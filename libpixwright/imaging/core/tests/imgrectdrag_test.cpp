/*
 * Runs the rectangle drag, confine and ratio functions on tables of small cases, then sweeps the
 * drag over many combinations of handle, ratio and distance. The tables pin exact edges, so the
 * rounding direction and the side on which a lost pixel comes back are part of what is checked.
 * The sweep checks only properties: a size above zero, the ratio within rounding, and the bounds
 * where they apply. Functions that edit a rectangle in place get a fresh copy for each table row,
 * which rect_is then compares with the expected edges.
 */
#include "imgrectdrag.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

bool same(const ImgRect &a, const ImgRect &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

::testing::AssertionResult rect_is(const ImgRect &got, const ImgRect &want)
{
    // Both rectangles go into the failure text because the table loops share one check, and a bare
    // false would not tell which edge is off.
    if (same(got, want))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.left << "," << got.top << "," << got.right << ","
                                         << got.bottom << ") want (" << want.left << "," << want.top << ","
                                         << want.right << "," << want.bottom << ")";
}

// 1.0 in fixed point with 15 fraction bits. Ratios are width over height in this form, so a 100 x
// 50 rectangle has the ratio 2 * kOne, or 65536.
constexpr int32_t kOne = 0x8000;

struct DragCase {
    const char *what;
    ImgRect rect;
    // Amounts added to the left, top, right and bottom edges, in that order. A move gives both
    // edges of an axis the same amount, a resize leaves the edges that stay at 0.
    int32_t delta[4];
    // The pointer's own movement, separate from the edge amounts. Rows for key steps leave it at
    // 0, and for a new frame only its sign tells which edge to hold.
    int32_t moveX, moveY;
    int handle, mode;
    int32_t ratio;
    // 1 lets the rectangle leave the bounds as long as it still reaches them: a move may then end
    // with its left edge at 200, exactly on the right bound.
    int outside;
    ImgRect want;
    // The expected return value: 1 if any edge differs afterwards, 0 if the drag was swallowed by
    // a limit.
    int changed;
};

TEST(ImgRectDrag, MovesAndResizesByHandleWithinBounds)
{
    const ImgRect bounds = {0, 0, 200, 100};
    // Two rows worth tracing: the ratio corner drag makes 100 x 50 into 140 x 60, and ratio 2 then
    // cuts the width to 120. The key shrink of 195..200 by 5 from each side crosses over, so one
    // pixel is left at the old centre, (195 + 200) / 2 = 197. In the wild rows an edge plus
    // INT32_MAX does not fit in 32 bits, so the sums must not wrap.
    const DragCase cases[] = {
        {"move stops at the left edge keeping its size", {10, 10, 50, 40}, {-30, 0, -30, 0}, -30, 0, 1, 1, 0, 0,
         {0, 10, 40, 40}, 1},
        {"move stops at the right edge", {150, 10, 190, 40}, {30, 0, 30, 0}, 30, 0, 1, 1, 0, 0, {160, 10, 200, 40}, 1},
        {"move with free placement only has to reach the bounds", {150, 10, 190, 40}, {70, 0, 70, 0}, 70, 0, 1, 1, 0,
         1, {200, 10, 240, 40}, 1},
        {"move against the edge changes nothing", {0, 10, 40, 40}, {-5, 0, -5, 0}, -5, 0, 1, 1, 0, 0,
         {0, 10, 40, 40}, 0},
        {"free right edge past the bounds is cut to them", {10, 10, 50, 40}, {0, 0, 200, 0}, 200, 0, 6, 2, 0, 0,
         {10, 10, 200, 40}, 1},
        {"free left edge past the right edge keeps one pixel", {10, 10, 50, 40}, {60, 0, 0, 0}, 60, 0, 5, 2, 0, 0,
         {49, 10, 50, 40}, 1},
        {"free drag across a sliver leaves it", {10, 10, 11, 40}, {0, 0, -5, 0}, -5, 0, 6, 2, 0, 0, {10, 10, 11, 40},
         0},
        {"free key step of the top and bottom", {10, 10, 50, 40}, {0, 5, 0, -5}, 0, 0, 10, 2, 0, 0, {10, 15, 50, 35},
         1},
        {"free key shrink past itself at the right bound keeps a pixel at the old centre", {195, 10, 200, 40},
         {5, 0, -5, 0}, 0, 0, 11, 2, 0, 0, {197, 10, 198, 40}, 1},
        {"free key shrink past itself at the bottom bound keeps a pixel at the old centre", {10, 96, 50, 100},
         {0, 5, 0, -5}, 0, 0, 10, 2, 0, 0, {10, 98, 50, 99}, 1},
        {"free key shrink of both axes past itself in a corner keeps a pixel at the old centre", {196, 96, 200, 100},
         {5, 5, -5, -5}, 0, 0, 10, 2, 0, 0, {198, 98, 199, 99}, 1},
        {"a wild move right stops at the bounds", {10, 10, 50, 40}, {INT32_MAX, 0, INT32_MAX, 0}, INT32_MAX, 0, 1, 1,
         0, 0, {160, 10, 200, 40}, 1},
        {"a wild move up-left stops at the bounds", {10, 10, 50, 40}, {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
         INT32_MIN, INT32_MIN, 1, 1, 0, 0, {0, 0, 40, 30}, 1},
        {"a wild move with free placement only reaches the bounds", {150, 10, 190, 40}, {INT32_MAX, 0, INT32_MAX, 0},
         INT32_MAX, 0, 1, 1, 0, 1, {200, 10, 240, 40}, 1},
        {"a wild free edge drag is cut to the bounds", {10, 10, 50, 40}, {0, 0, INT32_MAX, 0}, INT32_MAX, 0, 6, 2, 0,
         0, {10, 10, 200, 40}, 1},
        {"a wild ratio corner drag stops at the bounds", {0, 0, 100, 50}, {0, 0, INT32_MAX, INT32_MAX}, INT32_MAX,
         INT32_MAX, 9, 3, 2 * kOne, 0, {0, 0, 200, 100}, 1},
        {"ratio corner: the drag's shape is cut to the ratio", {0, 0, 100, 50}, {0, 0, 40, 10}, 40, 10, 9, 3,
         2 * kOne, 0, {0, 0, 120, 60}, 1},
        {"ratio top-left corner keeps the bottom-right", {60, 40, 160, 90}, {-40, -10, 0, 0}, -40, -10, 2, 3,
         2 * kOne, 0, {40, 30, 160, 90}, 1},
        {"ratio corner past the bounds stops at them", {100, 50, 180, 90}, {0, 0, 60, 30}, 60, 30, 9, 3, 2 * kOne, 0,
         {100, 50, 200, 100}, 1},
        {"ratio key shrink stays about the old centre", {40, 20, 140, 70}, {5, 5, -5, -5}, 0, 0, 10, 3, 2 * kOne, 0,
         {50, 25, 130, 65}, 1},
        {"ratio top edge: the width follows about the old centre", {40, 20, 140, 70}, {0, -10, 0, 0}, 0, -10, 3, 3,
         2 * kOne, 0, {30, 10, 150, 70}, 1},
        {"ratio top edge across the whole width: the height follows", {0, 40, 200, 90}, {0, -20, 0, 0}, 0, -20, 3,
         3, 4 * kOne, 0, {0, 40, 200, 90}, 0},
        {"ratio new frame grows the way the pen went", {10, 10, 70, 40}, {0, 0, 0, 0}, 60, 30, 0, 3, kOne, 0,
         {10, 10, 40, 40}, 1},
        {"ratio new frame drawn leftwards keeps its right edge", {10, 10, 70, 40}, {0, 0, 0, 0}, -60, 30, 0, 3, kOne,
         0, {40, 10, 70, 40}, 1},
    };
    for (const DragCase &c : cases) {
        ImgRect r = c.rect;
        // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the row's
        // text names the one that broke.
        EXPECT_EQ(ImgRect_Drag(&r, c.delta, c.moveX, c.moveY, c.handle, &bounds, c.mode, c.ratio, c.outside),
                  c.changed)
            << c.what;
        EXPECT_TRUE(rect_is(r, c.want)) << c.what;
    }
}

TEST(ImgRectDrag, MissingArgumentsChangeNothing)
{
    const ImgRect bounds = {0, 0, 200, 100};
    // These amounts would fit well inside the bounds, so a result of 0 below comes from the null
    // argument and not from a limit.
    const int32_t delta[4] = {1, 1, 1, 1};
    ImgRect r = {10, 10, 20, 20};
    EXPECT_EQ(ImgRect_Drag(nullptr, delta, 1, 1, 1, &bounds, 1, 0, 0), 0);
    EXPECT_EQ(ImgRect_Drag(&r, nullptr, 1, 1, 1, &bounds, 1, 0, 0), 0);
    EXPECT_EQ(ImgRect_Drag(&r, delta, 1, 1, 1, nullptr, 1, 0, 0), 0);
    EXPECT_TRUE(rect_is(r, {10, 10, 20, 20}));
}

// An emptied rectangle gets its unit back on the edge that the amounts moved: a right edge dragged
// left is pushed right again, a left edge dragged right is pushed left.
TEST(ImgRectDrag, ConfineWidensAnEmptiedRectangleByOneUnit)
{
    const int32_t leftwards[4] = {0, 0, -5, 0}, rightwards[4] = {5, 0, 0, 0};
    const ImgRect bounds = {0, 0, 0x100000, 0x100000};
    // In Q15 one pixel is 0x8000, so the empty width at 0x10000 grows to 0x18000. The plain form
    // below widens 40..40 by 1 instead.
    ImgRect r = {0x10000, 0, 0x10000, 0x8000};
    ImgRect_ConfineQ15(&r, leftwards, &bounds, 0, 0);
    EXPECT_TRUE(rect_is(r, {0x10000, 0, 0x18000, 0x8000}));
    r = {40, 0, 40, 10};
    ImgRect_Confine(&r, rightwards, &bounds, 0, 0);
    EXPECT_TRUE(rect_is(r, {39, 0, 40, 10}));
    /* the Q15 form moves a rectangle in but does not cut it */
    const ImgRect small = {0, 0, 100, 100};
    r = {-20, 10, 150, 20};
    // The width of 170 cannot fit in 100, yet it is kept: the rectangle shifts by 50 until its
    // right edge is at 100, which leaves the left edge at -70.
    ImgRect_ConfineQ15(&r, leftwards, &small, 0, 1);
    EXPECT_TRUE(rect_is(r, {-70, 10, 100, 20}));
    r = {-20, 10, 150, 20};
    ImgRect_Confine(&r, leftwards, &small, 0, 1);
    EXPECT_TRUE(rect_is(r, {0, 10, 100, 20}));
}

// The handle decides where an empty rectangle gets its pixel back. Handles that move the right
// edge (4, 6) hold the left one and give 50..51, those that move the left edge (5, 2) give 49..50.
// Handles 3 and 11 rebuild the width at the anchor, and a plain move, handle 1, leaves the width
// empty.
TEST(ImgRectDrag, ConfineHandleRestoresOnePixelByHandle)
{
    const ImgRect bounds = {0, 0, 200, 100};
    // Lies away from the empty edges at 50, so a result at 80 or 20 can only have come from the
    // anchor.
    const ImgPoint anchor = {80, 20};
    const struct {
        int handle;
        ImgRect want;
    } cases[] = {
        {4, {50, 10, 51, 40}}, {6, {50, 10, 51, 40}}, {5, {49, 10, 50, 40}}, {2, {49, 10, 50, 40}},
        {3, {80, 10, 81, 40}}, {11, {80, 10, 81, 40}}, {1, {50, 10, 50, 40}},
    };
    for (const auto &c : cases) {
        ImgRect r = {50, 10, 50, 40};
        ImgRect_ConfineHandle(&r, &bounds, &anchor, 0, c.handle, 0);
        EXPECT_TRUE(rect_is(r, c.want)) << "handle " << c.handle;
    }
    ImgRect tall = {10, 50, 40, 50};
    ImgRect_ConfineHandle(&tall, &bounds, &anchor, 0, 10, 0);
    EXPECT_TRUE(rect_is(tall, {10, 20, 40, 21}));
    /* a kept size wider than the bounds is cut to their width */
    ImgRect wide = {-50, 10, 250, 40};
    ImgRect_ConfineHandle(&wide, &bounds, &anchor, 0, 1, 1);
    EXPECT_TRUE(rect_is(wide, {0, 10, 200, 40}));
}

// The pair becomes a ratio held between a tenth and ten, and the rectangle is cut to it about its
// centre. 3:4 gives 24576 and a width of 75, starting at 12.5 rounded down. 40:3 is limited to 10,
// or 0x50000. 1:20 is limited to 3276, just under a tenth, so the width is 9 and not 10.
TEST(ImgRectDrag, SetRatioLimitsAndCentres)
{
    const struct {
        int pair[2];
        int32_t ratio;
        ImgRect want;
    } cases[] = {
        {{3, 4}, 24576, {12, 0, 87, 100}},
        {{40, 3}, 0x50000, {0, 45, 100, 55}},
        {{1, 20}, 3276, {45, 0, 54, 100}},
    };
    for (const auto &c : cases) {
        ImgRect r = {0, 0, 100, 100};
        EXPECT_EQ(ImgRect_SetRatio(&r, c.pair), c.ratio) << c.pair[0] << ":" << c.pair[1];
        EXPECT_TRUE(rect_is(r, c.want)) << c.pair[0] << ":" << c.pair[1];
    }
    ImgRect own = {0, 0, 100, 50};
    const int zero[2] = {0, 5};
    // Without a usable pair the rectangle's own shape is the ratio, 100 / 50 = 2, and its edges
    // stay as they are.
    EXPECT_EQ(ImgRect_SetRatio(&own, nullptr), 2 * kOne);
    EXPECT_EQ(ImgRect_SetRatio(&own, zero), 2 * kOne);
    EXPECT_TRUE(rect_is(own, {0, 0, 100, 50}));
    /* a sliver cut to a far narrower ratio keeps one pixel */
    ImgRect thin = {0, 0, 3, 2};
    // A height of 2 at this ratio asks for a width of about 0.2, which would round down to
    // nothing.
    ImgRect_ShrinkToRatio(&thin, 3276);
    EXPECT_TRUE(rect_is(thin, {1, 0, 2, 2}));
}

// The side that is too short for the ratio grows: 30 x 10 at one half becomes 30 x 60. When that
// side exceeds the bounds, both shrink: 100 wide would need a height of 200, so it becomes 50 x
// 100 about the old middle at 35. Only the size is limited there, since the top ends at -15.
TEST(ImgRectDrag, FitRatioKeepsTheLeftEdge)
{
    const ImgRect bounds = {0, 0, 200, 100};
    const struct {
        ImgRect rect;
        int32_t ratio;
        ImgRect want;
    } cases[] = {
        {{10, 10, 40, 20}, kOne / 2, {10, 10, 40, 70}},
        {{10, 10, 110, 60}, kOne / 2, {10, -15, 60, 85}},
        {{10, 10, 60, 40}, 2 * kOne, {10, 10, 70, 40}},
        {{0, 0, 10, 80}, 4 * kOne, {0, 0, 200, 50}},
    };
    for (const auto &c : cases) {
        ImgRect r = c.rect;
        ImgRect_FitRatio(&r, &bounds, c.ratio);
        EXPECT_TRUE(rect_is(r, c.want)) << c.ratio;
    }
}


// The start moves in by a quarter of the size and the new size is half of it, both rounded down,
// with at least 1 kept. For 10..17 the size is 7, so the result starts at 11 and is 3 wide.
TEST(ImgRectCentreHalf, MiddleHalfNeverEmpty)
{
    const struct {
        ImgRect in, want;
    } cases[] = {
        {{0, 0, 100, 80}, {25, 20, 75, 60}},
        {{10, 20, 17, 23}, {11, 20, 14, 21}},
        {{5, 5, 6, 5}, {5, 5, 6, 6}},
        {{-40, -8, 0, 0}, {-30, -6, -10, -2}},
    };
    for (const auto &c : cases) {
        ImgRect out = {0, 0, 0, 0};
        ImgRect_CentreHalf(&out, &c.in);
        EXPECT_EQ(out.left, c.want.left);
        EXPECT_EQ(out.top, c.want.top);
        EXPECT_EQ(out.right, c.want.right);
        EXPECT_EQ(out.bottom, c.want.bottom);
    }
}

} // namespace

// Resizing with the ratio kept, whether the selection may reach past the picture (free placement)
// or not: however far a handle is dragged, inside, across or beyond the bounds, the rectangle keeps
// the ratio to within a pixel's rounding and is never empty.
TEST(ImgRectDrag, RatioResizeKeepsTheRatioWithAndWithoutFreePlacement)
{
    const ImgRect bounds = {0, 0, 200, 150};
    // The edges each handle moves: left, top, right, bottom.
    struct Handle {
        int handle;
        // A factor for each edge: 0 holds it, 1 moves it with the drag, and -1 moves it the
        // opposite way, so handles 10 and 11 grow or shrink from both sides at once.
        int edges[4];
    } handles[] = {{2, {1, 1, 0, 0}}, {4, {0, 1, 1, 0}}, {7, {1, 0, 0, 1}}, {9, {0, 0, 1, 1}}, {3, {0, 1, 0, 0}},
                   {8, {0, 0, 0, 1}}, {5, {1, 0, 0, 0}}, {6, {0, 0, 1, 0}}, {10, {0, -1, 0, 1}}, {11, {-1, 0, 1, 0}}};
    const int32_t ratios[] = {2 * kOne, kOne / 2, 4 * kOne / 3};
    // 500 exceeds both sides of the bounds, so the far steps carry an edge across the rectangle
    // and out past the limits, while 3 tests rounding near the start.
    const int32_t steps[] = {-500, -120, -30, -3, 3, 30, 120, 500};
    for (int32_t ratio : ratios)
        for (int outside : {0, 1})
            for (const Handle &h : handles)
                for (int32_t dx : steps)
                    for (int32_t dy : steps) {
                        ImgRect r = {60, 40, 60, 40};
                        // A start that has the ratio, well inside the bounds.
                        r.right = r.left + (int32_t)(((int64_t)40 * ratio) >> 15);
                        r.bottom = r.top + 40;
                        int32_t delta[4];
                        for (int e = 0; e < 4; ++e) {
                            // Even indexes are the left and right edges, odd ones the top and
                            // bottom.
                            const int32_t along = (e % 2 == 0) ? dx : dy;
                            delta[e] = h.edges[e] * along;
                        }
                        ImgRect_Drag(&r, delta, dx, dy, h.handle, &bounds, IMG_DRAG_RATIO, ratio, outside);
                        const int64_t w = r.right - r.left, ht = r.bottom - r.top;
                        // The ASSERT checks below end the whole test at the first failure, so this
                        // trace is what identifies the failing combination.
                        SCOPED_TRACE(::testing::Message() << "ratio " << ratio << " outside " << outside << " handle "
                                                          << h.handle << " by " << dx << "," << dy << " -> ("
                                                          << r.left << "," << r.top << "," << r.right << ","
                                                          << r.bottom << ")");
                        ASSERT_GT(w, 0);
                        ASSERT_GT(ht, 0);
                        // w / h against the ratio, within the rounding of one pixel on either side
                        const int64_t want = (ht * ratio + 0x4000) >> 15;
                        // One pixel for the width's own rounding plus the ratio rounded up, since
                        // a height off by one pixel shifts the ideal width by that much: 3 for
                        // ratio 2, and 2 for one half.
                        const int64_t slack = 1 + ((int64_t)ratio + kOne - 1) / kOne;
                        ASSERT_LE(std::llabs(w - want), slack);
                        if (!outside) {
                            ASSERT_GE(r.left, bounds.left);
                            ASSERT_GE(r.top, bounds.top);
                            ASSERT_LE(r.right, bounds.right);
                            ASSERT_LE(r.bottom, bounds.bottom);
                        }
                    }
}
