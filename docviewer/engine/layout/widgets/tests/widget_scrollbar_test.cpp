// Scroll bars: where the arrows and the thumb stand for the bar's box, orientation, range and
// position (y grows upwards, so a vertical bar's first arrow is the one at the top of its box).
#include <gtest/gtest.h>

#include "widget.h"
#include "widget_internal.h"

namespace {

enum { W = 9102 }; /* ten points: a bar's width */

struct BarCase {
    const char *what;
    Rect box;
    int32_t minimum, maximum, position;
    bool thumbShown;
    Rect first, second, thumb;
};

void expectRect(const Rect &got, const Rect &want, const char *which)
{
    EXPECT_EQ(got.x0, want.x0) << which;
    EXPECT_EQ(got.y0, want.y0) << which;
    EXPECT_EQ(got.x1, want.x1) << which;
    EXPECT_EQ(got.y1, want.y1) << which;
}

} // namespace

TEST(WidgetScrollBar, ArrowsAndThumbStandWhereTheRangeAndPositionPutThem)
{
    const int32_t x = 1000, y = 2000; /* a box away from the origin */
    const BarCase cases[] = {
        // Shorter than three button sizes: no thumb, each arrow half the bar.
        {"vertical, too short", {x, y, x + W, y + 20000}, 0, 100, 0, false,
         {x, y + 10000, x + W, y + 20000}, {x, y, x + W, y + 10000}, {x, y, x + 1, y + 1}},
        // At the start of the range the thumb stands right below the top arrow.
        {"vertical, start", {x, y, x + W, y + 10 * W}, 0, 100, 0, true,
         {x, y + 9 * W, x + W, y + 10 * W}, {x, y, x + W, y + W}, {x, y + 8 * W, x + W, y + 9 * W}},
        // Half way: (10w - 3w) * 50 / 100 = 3.5w below the top arrow's lower edge.
        {"vertical, half way", {x, y, x + W, y + 10 * W}, 0, 100, 50, true,
         {x, y + 9 * W, x + W, y + 10 * W}, {x, y, x + W, y + W},
         {x, y + 8 * W - 7 * W / 2, x + W, y + 9 * W - 7 * W / 2}},
        // At the end it rests on the bottom arrow.
        {"vertical, end", {x, y, x + W, y + 10 * W}, 0, 100, 100, true,
         {x, y + 9 * W, x + W, y + 10 * W}, {x, y, x + W, y + W}, {x, y + W, x + W, y + 2 * W}},
        // An empty range keeps the thumb below the top arrow whatever the position.
        {"vertical, empty range", {x, y, x + W, y + 10 * W}, 5, 5, 3, true,
         {x, y + 9 * W, x + W, y + 10 * W}, {x, y, x + W, y + W}, {x, y + 8 * W, x + W, y + 9 * W}},
        // A list of 1,000,000 rows scrolled to its last one: the product needs more than 32 bits.
        {"vertical, long list", {x, y, x + W, y + 40 * W}, 0, 999999, 999999, true,
         {x, y + 39 * W, x + W, y + 40 * W}, {x, y, x + W, y + W}, {x, y + W, x + W, y + 2 * W}},
        // Wider than high: left and right arrows, the thumb moving right.
        {"horizontal, start", {x, y, x + 10 * W, y + W}, 0, 100, 0, true,
         {x, y, x + W, y + W}, {x + 9 * W, y, x + 10 * W, y + W}, {x + W, y, x + 2 * W, y + W}},
        {"horizontal, end", {x, y, x + 10 * W, y + W}, 0, 100, 100, true,
         {x, y, x + W, y + W}, {x + 9 * W, y, x + 10 * W, y + W}, {x + 8 * W, y, x + 9 * W, y + W}},
        {"horizontal, too short", {x, y, x + 15000, y + W}, 0, 100, 40, false,
         {x, y, x + 7500, y + W}, {x + 7500, y, x + 15000, y + W}, {x, y, x + 1, y + 1}},
    };
    for (const BarCase &c : cases) {
        SCOPED_TRACE(c.what);
        Widget *bar = nullptr;
        ASSERT_EQ(Widget_create(nullptr, WIDGET_CLASS_SCROLLBAR, nullptr, &bar), 0);
        ASSERT_EQ(Widget_setRect(bar, &c.box), 0);
        ASSERT_EQ(Widget_build(bar), 0);
        ASSERT_EQ(Widget_setScrollRange(bar, c.minimum, c.maximum), 0);
        ASSERT_EQ(Widget_setScrollPosition(bar, c.position), 0);
        WidgetLayoutRequest req{};
        req.rect = c.box;
        ASSERT_EQ(Widget_layout(bar, &req), 0);
        const ScrollState *s = (const ScrollState *)Widget_state(bar, WIDGET_CLASS_SCROLLBAR);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->arrows[0], nullptr);
        ASSERT_NE(s->arrows[1], nullptr);
        ASSERT_NE(s->thumb, nullptr);
        const bool horizontal = c.box.y1 - c.box.y0 < c.box.x1 - c.box.x0;
        EXPECT_EQ(((ButtonState *)Widget_state(s->arrows[0], WIDGET_CLASS_BUTTON))->arrow, horizontal ? 1 : 3);
        EXPECT_EQ(((ButtonState *)Widget_state(s->arrows[1], WIDGET_CLASS_BUTTON))->arrow, horizontal ? 2 : 4);
        expectRect(s->arrows[0]->rect, c.first, "first arrow");
        expectRect(s->arrows[1]->rect, c.second, "second arrow");
        EXPECT_EQ(s->thumbShown, c.thumbShown ? 1 : 0);
        EXPECT_EQ((s->thumb->flags & WIDGET_FLAG_SHOWN) != 0, c.thumbShown);
        expectRect(s->thumb->rect, c.thumb, "thumb");

        // A new position is only stored: the thumb follows at the next layout.
        const Rect before = s->thumb->rect;
        ASSERT_EQ(Widget_setScrollPosition(bar, c.position == 0 ? c.maximum : 0), 0);
        expectRect(s->thumb->rect, before, "thumb before the next layout");
        Widget_destroy(bar);
    }
}

// The scroll calls change nothing on a widget that is not a bar.
TEST(WidgetScrollBar, OtherWidgetsIgnoreTheScrollCalls)
{
    Widget *button = nullptr;
    ASSERT_EQ(Widget_create(nullptr, WIDGET_CLASS_BUTTON, nullptr, &button), 0);
    EXPECT_EQ(Widget_setScrollRange(button, 0, 10), 0);
    EXPECT_EQ(Widget_setScrollSteps(button, 1, 5), 0);
    EXPECT_EQ(Widget_setScrollPosition(button, 3), 0);
    EXPECT_EQ(Widget_state(button, WIDGET_CLASS_SCROLLBAR), nullptr);
    Widget_destroy(button);
}
