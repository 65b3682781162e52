// Form-control boxes on a line: a control wider than an empty line is squeezed into it, one that
// does not fit after other content moves to the next line, and right-to-left lines fill from the
// right. Off a line (floated, positioned, made a block) a control takes the first free spot of its
// block; controls nested in a control's element come with it.
#include "html_fixture.h"

#include <string>
#include <vector>

#include "layout_install.h"
#include "layout_item.h"
#include "layout_view.h"
#include "textitem.h"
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
    // Every widget item on the page in pixels (left, top, right, bottom) with its node, and the top
    // and left of the text items whose first character is c.
    struct Item {
        Edr_Node *node;
        double left, top, right, bottom;
    };
    std::vector<Item> controls(const std::string &body, Edr_Doc **doc = nullptr, char16_t c = 0,
                               double *textTop = nullptr, double *textLeft = nullptr)
    {
        std::vector<Item> out;
        Edr_Doc *d = parse("<body style='margin: 0'>" + body + "</body>");
        EXPECT_NE(d, nullptr);
        if (doc)
            *doc = d;
        EXPECT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
        EXPECT_EQ(layoutPage(d), 0);
        LayoutView *v = pageView(d);
        for (DisplayItem *it = v ? v->items : nullptr; it; it = it->next) {
            if (Layout_itemKind(it) == ITEM_KIND_WIDGET) {
                out.push_back(Item{it->node, Layout_toPx(it->originX + it->box.x0), -Layout_toPx(it->originY + it->box.y1),
                                   Layout_toPx(it->originX + it->box.x1), -Layout_toPx(it->originY + it->box.y0)});
            } else if (textTop && Layout_itemKind(it) == ITEM_KIND_TEXT && *textTop < 0) {
                const TextItem *t = reinterpret_cast<const TextItem *>(it);
                if (t->count > 0 && t->chars && t->chars[0] == c) {
                    *textTop = -Layout_toPx(it->originY + it->box.y1);
                    if (textLeft)
                        *textLeft = Layout_toPx(it->originX + it->box.x0);
                }
            }
        }
        return out;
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

// A control off a line takes the first free spot of its block: a float at the left or right edge
// with the text beside it, a control made a block on a line of its own with what follows below it
// (from the right in right-to-left text). Before, such a
// control was flowed as the content of its element and never shown.
TEST_F(WidgetBoxes, ControlsOffALineTakeTheFirstFreeSpot)
{
    static const struct {
        const char *what;
        const char *body;
        double left, top, width; /* -1: not checked */
        const char *textFirst;   /* the first letter of the text to check against the control */
        int textBeside;          /* 1 beside (right of) the control, 2 left of it, 0 below it */
    } cases[] = {
        {"floated left", "<div style='width: 200px'><input style='float: left; margin: 0; width: 60px'>Tall text</div>", 0, 0, 60,
         "T", 1},
        {"floated right", "<div style='width: 200px'><input style='float: right; margin: 0; width: 60px'>Tall text</div>", 140, 0,
         60, "T", 2},
        {"made a block", "<p style='margin: 0'>Above</p><input style='display: block; margin: 0; width: 60px'>"
                         "<p style='margin: 0'>Below</p>",
         0, -1, 60, "B", 0},
        {"a block list", "<select style='display: block; margin: 0'><option>one<option>two</select><p style='margin: 0'>Below</p>",
         0, 0, -1, "B", 0},
        {"a block, right to left", "<div dir=rtl style='width: 200px'><input style='display: block; margin: 0; width: 60px'></div>",
         140, 0, 60, nullptr, 0},
    };
    for (const auto &c : cases) {
        double textTop = -1, textLeft = -1;
        std::vector<Item> items = controls(c.body, nullptr, c.textFirst ? char16_t(c.textFirst[0]) : 0,
                                           c.textFirst ? &textTop : nullptr, &textLeft);
        ASSERT_EQ(items.size(), 1u) << c.what << ": the control is drawn once";
        const Item &i = items[0];
        if (c.left >= 0) {
            EXPECT_NEAR(i.left, c.left, 1) << c.what;
        }
        if (c.top >= 0) {
            EXPECT_NEAR(i.top, c.top, 1) << c.what;
        }
        if (c.width >= 0) {
            EXPECT_NEAR(i.right - i.left, c.width, 1) << c.what;
        }
        EXPECT_GT(i.bottom - i.top, 5) << c.what;
        if (!c.textFirst)
            continue;
        ASSERT_GE(textTop, 0) << c.what;
        if (c.textBeside == 1) {
            EXPECT_GE(textLeft, i.right - 0.5) << c.what << ": the text flows beside the control";
            EXPECT_LT(textTop, i.bottom) << c.what;
        } else if (c.textBeside == 2) {
            EXPECT_LT(textLeft, i.left) << c.what;
            EXPECT_LT(textTop, i.bottom) << c.what;
        } else {
            EXPECT_GE(textTop, i.bottom - 0.5) << c.what << ": what follows goes below the control";
        }
    }
}

// A control nested in a button's element comes with the button: its own item at the button's
// start, on the button's baseline, inside the line the button makes. (The HTML reader keeps no
// control inside another, so the test makes the button's inner element a check box, as a reader
// that nests them would.) A list's options are its own to place and get no items.
TEST_F(WidgetBoxes, ControlsNestedInAControlComeWithIt)
{
    Edr_Doc *d = nullptr;
    const std::string page = "<div style='width: 200px'>Go <button style='width: 100px; height: 40px'>Send "
                             "<b>now</b></button> <select><option>one<option>two</select></div>";
    std::vector<Item> before = controls(page, &d);
    ASSERT_EQ(before.size(), 2u) << "the button and the list";
    Edr_Node *inner = nullptr;
    for (Edr_Node *c = Edr_Node_getFirstChild(before[0].node); c && !inner; c = c->next)
        if (Edr_Node_getType(c) == EDR_NODE_GROUP)
            inner = c;
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(Widget_ofNode(inner), nullptr);
    Widget *box = nullptr;
    ASSERT_EQ(Widget_createInput(&box, CONTROL_CHECKBOX, d, nullptr), 0);
    ASSERT_EQ(Widget_setControlType(box, CONTROL_CHECKBOX), 0);
    ASSERT_EQ(Widget_build(box), 0);
    // Held while it is given its control, as a reader holds the element it binds.
    Edr_Doc_nodeAddRef(d, inner);
    const int attached = Widget_attach(box, d, inner);
    Edr_Doc_nodeRelease(d, inner);
    ASSERT_EQ(attached, 0);
    ASSERT_EQ(layoutPage(d), 0);
    std::vector<Item> items;
    LayoutView *v = pageView(d);
    for (DisplayItem *it = v ? v->items : nullptr; it; it = it->next)
        if (Layout_itemKind(it) == ITEM_KIND_WIDGET)
            items.push_back(Item{it->node, Layout_toPx(it->originX + it->box.x0), -Layout_toPx(it->originY + it->box.y1),
                                 Layout_toPx(it->originX + it->box.x1), -Layout_toPx(it->originY + it->box.y0)});
    ASSERT_EQ(items.size(), 3u) << "the button, its check box and the list";
    EXPECT_EQ(items[0].node, before[0].node);
    EXPECT_EQ(items[1].node, inner);
    EXPECT_EQ(items[2].node, before[1].node);
    EXPECT_NEAR(items[0].left, before[0].left, 0.5) << "the button stays where it was";
    EXPECT_NEAR(items[1].left, items[0].left, 0.5) << "at the button's start";
    EXPECT_NEAR(items[0].right - items[0].left, 100, 1);
    EXPECT_NEAR(items[1].right - items[1].left, Layout_toPx(WIDGET_TOGGLE_SIZE), 1);
    // On the button's baseline, inside its height.
    EXPECT_GT(items[1].top, items[0].top);
    EXPECT_LE(items[1].bottom, items[0].bottom + 0.5);
    // The list follows the button on its line.
    EXPECT_GE(items[2].left, items[0].right - 0.5);
    EXPECT_LT(items[2].top, items[0].bottom);
}
