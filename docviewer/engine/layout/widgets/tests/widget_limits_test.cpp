// Content far larger than a phone page ever holds still makes a page: a text area of five
// megabytes is read in time, laid out at its rows' size, keeps every character and takes an edit
// at its end; ten thousand objects each nested in the one before are laid out.
// The parser's header names a field "slots": it comes before Qt's keywords.
#include "html_fixture.h"

#include <chrono>
#include <string>

#include "layout_item.h"
#include "layout_view.h"
#include "pal_mem.h"
#include "widget.h"

namespace {

enum { TEXTAREA = 107 };

class WidgetLimits : public HtmlLayoutTest {};

} // namespace

TEST_F(WidgetLimits, AFiveMegabyteTextAreaMakesAPage)
{
    // Lines of 79 letters and a line break, and one line of 200,000 letters with no break at all.
    const size_t lines = 5 * 1024 * 1024 / 80;
    std::string text;
    text.reserve(lines * 80 + 200000);
    for (size_t i = 0; i < lines; i++)
        text.append(79, char('a' + i % 26)).push_back('\n');
    text.append(200000, 'z');
    const auto start = std::chrono::steady_clock::now();
    Edr_Doc *d = parse("<body><p>Above<form><textarea name=t rows=4 cols=20>" + text + "</textarea></form><p>Below</body>");
    ASSERT_NE(d, nullptr);
    // Read in time linear in its length: the parser's window grew by one block at a time and
    // copied the text kept so far each time (over two minutes under the address checker on a
    // loaded machine, where it now takes seconds).
    const double parseSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(parseSeconds, 60.0);
    auto areas = elements(d, {TEXTAREA});
    ASSERT_EQ(areas.size(), 1u);
    Widget *area = Widget_ofNode(areas[0]);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
    ASSERT_EQ(layoutPage(d), 0);

    // The control is drawn, at its rows' size rather than its text's.
    LayoutView *v = pageView(d);
    const DisplayItem *item = nullptr;
    for (DisplayItem *it = v ? v->items : nullptr; it; it = it->next)
        if (it->node == areas[0] && Layout_itemKind(it) == ITEM_KIND_WIDGET)
            item = it;
    ASSERT_NE(item, nullptr);
    const double height = Layout_toPx(item->box.y1 - item->box.y0);
    EXPECT_GT(height, 20);
    EXPECT_LT(height, 320);

    // Every character is kept (line breaks as carriage return and line feed), and an edit at the
    // end lands there.
    char16_t *got = nullptr;
    ASSERT_EQ(Widget_getText(area, &got), 0);
    const std::u16string value(got ? got : u"");
    Pal_Mem_free(got);
    EXPECT_EQ(value.size(), lines * 81 + 200000);
    EXPECT_EQ(value.substr(value.size() - 3), u"zzz");
    const size_t end = value.size();
    Widget_setSelection(area, end, end);
    EXPECT_EQ(Widget_replaceSelection(area, u"!", 1), 0);
    size_t s = 0, e = 0;
    Widget_getSelection(area, &s, &e);
    EXPECT_EQ(s, end + 1);
    EXPECT_EQ(e, end + 1);
}

// Each object is the fallback of the one around it, so the page holds one chain ten thousand deep;
// it is laid out and shows the picture the innermost object names, once.
TEST_F(WidgetLimits, TenThousandNestedObjectsMakeAPage)
{
    std::string deep = "<body><p>Above";
    for (int i = 0; i < 10000; i++)
        deep += "<object data='x.xyz'>";
    deep += "<object data='last.png' width=20 height=20></object>";
    for (int i = 0; i < 10000; i++)
        deep += "</object>";
    deep += "<p>Below</body>";
    Edr_Doc *d = parse(deep);
    ASSERT_NE(d, nullptr);
    size_t frames = 0;
    walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) { frames += Edr_Node_getType(n) == EDR_NODE_FRAME; });
    EXPECT_EQ(frames, 1u);
    ASSERT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
    ASSERT_EQ(layoutPage(d), 0);
    EXPECT_NE(pageView(d), nullptr);
}
