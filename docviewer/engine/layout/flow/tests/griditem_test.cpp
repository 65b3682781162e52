// The grid border item: band geometry by border style, bounds, and fills and lines painted one
// path per colour.
#include <gtest/gtest.h>

#include <cmath>

#include "bitmap.h"
#include "griditem.h"

namespace {

uint32_t flagsOf(int style, int start = 2, int finish = 2) { return (uint32_t)(style << 4 | finish << 2 | start); }

TEST(GridItemTest, HalfWidthsByStyle)
{
    const struct {
        int style, width, half;
    } cases[] = {{0, 8, 0}, {1, 8, 2}, {2, 8, 4}, {5, 8, 8}, {6, 8, 2}, {7, 8, 1}, {13, 8, 4}, {14, 16, 2}, {20, 8, 2}, {2, 7, 3}};
    for (const auto &c : cases)
        EXPECT_EQ(GridLine_halfWidth(c.style, c.width), c.half) << c.style << " " << c.width;
}

TEST(GridItemTest, BandsAndTheirEnds)
{
    Point p[4];
    // A hair line of width 8 is 2 units thick; square ends.
    GridHLine h{{0, 0, 0, 255}, 0, 100, 50, 8, flagsOf(7)};
    GridLine_horizontalBand(&h, p);
    EXPECT_EQ(p[0].y, 49);
    EXPECT_EQ(p[2].y, 51);
    EXPECT_EQ(p[0].x, 0);
    EXPECT_EQ(p[1].x, 100);
    // Shape 0 at the start and shape 1 at the finish slant the ends.
    GridHLine s{{0, 0, 0, 255}, 0, 100, 50, 8, flagsOf(2, 0, 1)};
    GridLine_horizontalBand(&s, p);
    EXPECT_EQ(p[0].x, 4);
    EXPECT_EQ(p[3].x, -4);
    EXPECT_EQ(p[1].x, 96);
    EXPECT_EQ(p[2].x, 104);
    GridVLine v{{0, 0, 0, 255}, 30, 0, 100, 8, flagsOf(5, 0, 0)};
    GridLine_verticalBand(&v, p);
    EXPECT_EQ(p[0].x, 22);
    EXPECT_EQ(p[1].x, 38);
    EXPECT_EQ(p[2].y, 8);
    EXPECT_EQ(p[3].y, -8);
    EXPECT_EQ(p[0].y, 92);
    EXPECT_EQ(p[1].y, 108);
    // Style 0: no thickness.
    GridHLine z{{0, 0, 0, 255}, 0, 100, 50, 8, flagsOf(0)};
    GridLine_horizontalBand(&z, p);
    EXPECT_EQ(p[0].y, p[2].y);
    // A diagonal of 45 degrees: the band's corners lie h from the ends across the line.
    GridDLine d{{0, 0, 0, 255}, 0, 0, 1000, 1000, 400, 5};
    GridLine_diagonalBand(&d, p);
    EXPECT_NEAR(std::hypot(p[0].x - 0.0, p[0].y - 0.0), 400, 2);
    EXPECT_EQ(p[0].x + p[3].x, 0);
    EXPECT_EQ(p[1].x - p[0].x, 1000);
}

TEST(GridItemTest, BoundsCoverFillsAndBands)
{
    GridFill f{{255, 0, 0, 255}, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}};
    GridFillSet fills{1, &f};
    GridHLine h{{0, 0, 0, 255}, 0, 100, 50, 8, flagsOf(5)};
    GridLineSet lines{1, 0, 0, &h, nullptr, nullptr};
    GridItem item{};
    item.head.ops = &DisplayItem_gridOps;
    item.head.originX = 1000;
    item.fills = &fills;
    item.lines = &lines;
    Rect b;
    ASSERT_EQ(DisplayItem_gridOps.bounds(nullptr, &item.head, &b), 0);
    EXPECT_EQ(b.x0, 1000);
    EXPECT_EQ(b.x1, 1100);
    EXPECT_EQ(b.y0, 10);
    EXPECT_EQ(b.y1, 58);
    uint32_t cost = 0;
    ASSERT_EQ(DisplayItem_gridOps.cost(nullptr, &item.head, nullptr, nullptr, nullptr, nullptr, &cost), 0);
    EXPECT_EQ(cost, 0xFFFFFFFFu);
    // A diagonal line counts with its stroke outline at its width.
    GridDLine d{{0, 0, 0, 255}, 0, -400, 200, -200, 80, 1};
    lines.dCount = 1;
    lines.d = &d;
    ASSERT_EQ(DisplayItem_gridOps.bounds(nullptr, &item.head, &b), 0);
    EXPECT_NEAR(b.y0, -400 - 40 * 0.7071, 3);
    EXPECT_NEAR(b.x0, 1000 - 40 * 0.7071, 3);
    EXPECT_EQ(b.y1, 58);
}

TEST(GridItemTest, PaintsFillsThenLines)
{
    const int kSize = 16;
    Bitmap *bitmap = nullptr;
    ASSERT_EQ(Bitmap_create(&bitmap, kSize, kSize, 4, 0x10000), 0);
    Surface *surface = nullptr;
    ASSERT_EQ(Surface_createForBitmap(nullptr, &surface, bitmap), 0);
    Surface_fill(surface, 6, 0xFFFFFF, 255);
    // Two red fills (one path) and a blue line across them, in pixels with y from the bottom.
    GridFill f[2] = {{{255, 0, 0, 255}, {{0, 0}, {8, 0}, {8, 16}, {0, 16}}},
                     {{255, 0, 0, 255}, {{8, 0}, {12, 0}, {12, 8}, {8, 8}}}};
    GridFillSet fills{2, f};
    GridHLine h{{0, 0, 255, 255}, 0, 16, 2, 2, flagsOf(5)}; /* the last four rows */
    GridLineSet lines{1, 0, 0, &h, nullptr, nullptr};
    GridItem item{};
    item.head.ops = &DisplayItem_gridOps;
    item.fills = &fills;
    item.lines = &lines;
    DrawTarget t{surface, nullptr, 0, 0};
    ASSERT_EQ(DisplayItem_gridOps.render(nullptr, &item.head, nullptr, nullptr, &t, nullptr, nullptr), 0);
    auto at = [&](int x, int yFromTop) {
        const uint8_t *p = bitmap->pixels + (size_t)yFromTop * bitmap->stride + (size_t)x * 2;
        return (uint32_t)p[0] | (uint32_t)p[1] << 8;
    };
    EXPECT_EQ(at(2, 2), 0xF800u);   /* the first red fill */
    EXPECT_EQ(at(10, 10), 0xF800u); /* the second, above the line */
    EXPECT_EQ(at(10, 14), 0x001Fu); /* the line over the second fill */
    EXPECT_EQ(at(14, 2), 0xFFFFu);  /* nothing */
    EXPECT_EQ(at(14, 10), 0xFFFFu);
    EXPECT_EQ(at(14, 14), 0x001Fu); /* the line alone */
    Surface_destroy(surface);
    Bitmap_destroy(bitmap);
}

} // namespace
