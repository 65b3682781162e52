// Lists, text fields and text areas laid out with a measurer of fixed metrics (each character
// 1000 units wide, every line 6000 high): sizes from content, columns and rows or from the
// request, a list's rows and which options show, and where the scroll bars stand (y grows
// upwards, so the first row is at the top of the box).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "widget.h"
#include "widget_internal.h"

namespace {

enum { CHAR_W = 1000, LINE_H = 6000, L = WIDGET_SCROLLBAR_WIDTH, EDGE = 1638 };

int fixedMeasure(void *, const char16_t *, int32_t count, int32_t, int32_t *fitting, Rect *box)
{
    if (fitting)
        *fitting = count;
    *box = Rect{0, -LINE_H, count * CHAR_W, 0};
    return 0;
}

WidgetFont fixedFont(uint32_t flags = 0)
{
    WidgetFont f{};
    f.measure = fixedMeasure;
    f.ascent = LINE_H - 1000;
    f.descent = 1000;
    f.flags = flags;
    return f;
}

struct List {
    Widget *list = nullptr;
    std::vector<Widget *> options;
    List(std::vector<std::u16string> texts, int rows)
    {
        EXPECT_EQ(Widget_createSelect(&list, nullptr, nullptr), 0);
        if (rows) {
            EXPECT_EQ(Widget_setListRows(list, rows), 0);
        }
        EXPECT_EQ(Widget_build(list), 0);
        for (const std::u16string &t : texts) {
            Widget *o = nullptr;
            EXPECT_EQ(Widget_createOption(&o, nullptr, nullptr), 0);
            EXPECT_EQ(Widget_setEditText(o, t.c_str(), t.size()), 0);
            EXPECT_EQ(Widget_insertOption(list, o, -1), 0);
            options.push_back(o);
        }
    }
    ~List() { Widget_destroy(list); }
    const ListState *state() const { return (const ListState *)Widget_state(list, WIDGET_CLASS_LISTBOX); }
};

} // namespace

// From content: "W" (or the widest option) plus the frame and bar, one row per visible row plus
// the frame; an empty list is one "W" row.
TEST(WidgetListGeometry, SizeFromContentFollowsTheWidestOptionAndTheRows)
{
    const struct {
        const char *what;
        std::vector<std::u16string> texts;
        int rows;
        int32_t width, height;
    } cases[] = {
        {"no options", {}, 0, CHAR_W + 12378, LINE_H + WIDGET_FIELD_INSET},
        {"short options", {u"a", u""}, 0, CHAR_W + 12378, LINE_H + WIDGET_FIELD_INSET},
        {"a long option", {u"a", u"seventeen letters"}, 0, 17 * CHAR_W + 12378, LINE_H + WIDGET_FIELD_INSET},
        {"four rows", {u"a", u"b", u"c"}, 4, CHAR_W + 12378, 4 * LINE_H + WIDGET_FIELD_INSET},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        List l(c.texts, c.rows);
        WidgetLayoutRequest req{};
        req.font = fixedFont();
        req.sizeFromContent = 1;
        ASSERT_EQ(Widget_layout(l.list, &req), 0);
        EXPECT_EQ(l.list->rect.x1 - l.list->rect.x0, c.width);
        EXPECT_EQ(l.list->rect.y1 - l.list->rect.y0, c.height);
        EXPECT_EQ(l.state()->rowHeight, LINE_H);
    }
}

// A request's box: rows of (H - 3276) / rows; the first rows options show from the top, the rest
// are hidden; the bar takes the right edge, or the left one in right-to-left text, and the rows
// start beside it.
TEST(WidgetListGeometry, RowsDivideTheRequestAndTheBarTakesItsSide)
{
    std::vector<std::u16string> ten;
    for (int i = 0; i < 10; i++)
        ten.push_back(std::u16string(1, char16_t(u'0' + i)));
    for (bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "right to left" : "left to right");
        List l(ten, 4);
        const int32_t W = 80000, H = 50003;
        WidgetLayoutRequest req{};
        req.font = fixedFont(mirrored ? 0x20 : 0);
        req.rect = Rect{0, 0, W, H};
        ASSERT_EQ(Widget_layout(l.list, &req), 0);
        const int32_t rowH = (H - WIDGET_FIELD_INSET) / 4;
        EXPECT_EQ(l.state()->rowHeight, rowH);
        const Rect &bar = l.state()->vbar->rect;
        EXPECT_EQ(bar.x0, mirrored ? 0 : W - L);
        EXPECT_EQ(bar.x1, mirrored ? L : W);
        EXPECT_EQ(bar.y0, 0);
        EXPECT_EQ(bar.y1, H);
        const int32_t x0 = mirrored ? EDGE + L : EDGE, x1 = mirrored ? W - EDGE : W - EDGE - L;
        for (size_t i = 0; i < l.options.size(); i++) {
            SCOPED_TRACE(i);
            const Widget *o = l.options[i];
            const bool shown = (o->flags & WIDGET_FLAG_SHOWN) != 0;
            EXPECT_EQ(shown, i < 4);
            if (!shown)
                continue;
            EXPECT_EQ(o->rect.x0, x0);
            EXPECT_EQ(o->rect.x1, x1);
            EXPECT_EQ(o->rect.y1, H - EDGE - int32_t(i) * rowH);
            EXPECT_EQ(o->rect.y0, H - EDGE - int32_t(i + 1) * rowH);
        }
    }
}

// A list narrower than its bar keeps its rows' left edge: the inner area never turns inside out.
TEST(WidgetListGeometry, AListNarrowerThanItsBarHasAnEmptyRowArea)
{
    List l({u"a", u"b"}, 0);
    WidgetLayoutRequest req{};
    req.font = fixedFont();
    req.rect = Rect{0, 0, 5000, 20000};
    ASSERT_EQ(Widget_layout(l.list, &req), 0);
    EXPECT_EQ(l.state()->vbar->rect.x0, 0);
    EXPECT_EQ(l.state()->inner.x0, EDGE);
    EXPECT_EQ(l.state()->inner.x1, EDGE);
}

// Text fields are sized by columns of the average letter and rows of lines, with the inset around
// them; a text area's bar takes the right edge, or shrinks to nothing there when the area is
// smaller than a bar, the inset and three letters, and the text lies inside what is left.
TEST(WidgetFieldGeometry, ColumnsRowsAndTheTextAreasBar)
{
    const struct {
        const char *what;
        bool area;
        int columns, rows;
        int32_t width, height;
        bool barShown;
    } cases[] = {
        {"field without size", false, 0, 0, 20 * CHAR_W + WIDGET_FIELD_INSET, LINE_H + WIDGET_FIELD_INSET, false},
        {"field of one column", false, 1, 0, 3 * CHAR_W + WIDGET_FIELD_INSET, LINE_H + WIDGET_FIELD_INSET, false},
        {"field of 40 columns", false, 40, 0, 40 * CHAR_W + WIDGET_FIELD_INSET, LINE_H + WIDGET_FIELD_INSET, false},
        {"area of 20 by 3", true, 20, 3, 20 * CHAR_W + WIDGET_FIELD_INSET, 3 * LINE_H + WIDGET_FIELD_INSET, true},
        {"area of 0 rows", true, 20, 0, 20 * CHAR_W + WIDGET_FIELD_INSET, LINE_H + WIDGET_FIELD_INSET, true},
        // Narrower than the bar, the inset and "ABC" (9102 + 3276 + 3000): the bar gets no width.
        {"area too narrow for its bar", true, 10, 2, 10 * CHAR_W + WIDGET_FIELD_INSET, 2 * LINE_H + WIDGET_FIELD_INSET,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Widget *w = nullptr;
        ASSERT_EQ(c.area ? Widget_createTextArea(&w, nullptr, nullptr) : Widget_createInput(&w, CONTROL_TEXT, nullptr, nullptr),
                  0);
        if (c.columns) {
            ASSERT_EQ(Widget_setColumns(w, c.columns), 0);
        }
        if (c.area) {
            ASSERT_EQ(Widget_setRows(w, c.rows), 0);
        }
        ASSERT_EQ(Widget_build(w), 0);
        WidgetLayoutRequest req{};
        req.font = fixedFont();
        ASSERT_EQ(Widget_layout(w, &req), 0);
        const int32_t W = w->rect.x1 - w->rect.x0, H = w->rect.y1 - w->rect.y0;
        EXPECT_EQ(W, c.width);
        EXPECT_EQ(H, c.height);
        const TextFieldState *s = (const TextFieldState *)Widget_state(w, WIDGET_CLASS_TEXTFIELD);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->vbar != nullptr, c.area);
        int32_t textRight = W - EDGE;
        if (s->vbar) {
            const Rect &bar = s->vbar->rect;
            EXPECT_EQ(bar.x1, W);
            EXPECT_EQ(bar.x0, c.barShown ? W - L : W);
            EXPECT_EQ(bar.y0, 0);
            EXPECT_EQ(bar.y1, H);
            if (c.barShown)
                textRight -= L;
        }
        EXPECT_EQ(s->label->rect.x0, EDGE);
        EXPECT_EQ(s->label->rect.x1, textRight);
        EXPECT_EQ(s->label->rect.y0, EDGE);
        EXPECT_EQ(s->label->rect.y1, H - EDGE);
        Widget_destroy(w);
    }
}
