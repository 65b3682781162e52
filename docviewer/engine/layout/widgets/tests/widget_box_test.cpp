// Form-control boxes on a line: a control wider than an empty line is squeezed into it, one that
// does not fit after other content moves to the next line, and right-to-left lines fill from the
// right.
#include "html_fixture.h"

#include <string>

#include "layout_install.h"
#include "layout_item.h"
#include "layout_view.h"
#include "widget.h"

namespace {

class WidgetBoxes : public HtmlLayoutTest {
protected:
    struct Box {
        double left = -1, right = -1, top = -1;
    };
    // The first control's widget item in pixels, and the top of the first text on the page.
    Box control(const std::string &body, double *textTop = nullptr)
    {
        Box b;
        Edr_Doc *d = parse("<body style='margin: 0'>" + body + "</body>");
        EXPECT_NE(d, nullptr);
        EXPECT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
        EXPECT_EQ(layoutPage(d), 0);
        LayoutView *v = pageView(d);
        for (DisplayItem *it = v ? v->items : nullptr; it; it = it->next) {
            if (Layout_itemKind(it) == ITEM_KIND_WIDGET && b.left < 0) {
                b.left = Layout_toPx(it->originX + it->box.x0);
                b.right = Layout_toPx(it->originX + it->box.x1);
                b.top = -Layout_toPx(it->originY + it->box.y1);
            } else if (textTop && Layout_itemKind(it) == ITEM_KIND_TEXT && *textTop < 0) {
                *textTop = -Layout_toPx(it->originY + it->box.y1);
            }
        }
        return b;
    }
};

} // namespace

TEST_F(WidgetBoxes, ControlsAreSqueezedMovedOnOrFilledFromTheRight)
{
    // Alone on a 120-pixel line: a 200-pixel field takes the line's width.
    Box alone = control("<div style='width: 120px'><input style='width: 200px'></div>");
    EXPECT_NEAR(alone.left, 0, 1);
    EXPECT_NEAR(alone.right - alone.left, 120, 1);
    // After a word it goes below that word's line, squeezed there too.
    double textTop = -1;
    Box after = control("<div style='width: 120px'>word <input style='width: 200px'></div>", &textTop);
    ASSERT_GE(textTop, 0);
    EXPECT_NEAR(after.right - after.left, 120, 1);
    EXPECT_GT(after.top, textTop + 5) << "the field stayed on the word's line";
    // A field that fits stays on the word's line, after it.
    Box fits = control("<div style='width: 200px'>word <input style='width: 60px'></div>");
    EXPECT_GT(fits.left, 10);
    EXPECT_NEAR(fits.right - fits.left, 60, 1);
    // Right to left: the line fills from its right edge.
    Box rtl = control("<div dir=rtl style='width: 200px'><input style='width: 60px'></div>");
    EXPECT_NEAR(rtl.right, 200, 1);
    EXPECT_NEAR(rtl.left, 140, 1);
}
