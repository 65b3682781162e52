// List markers in the flow: each list item's bullet or number sits on the item's first line, its
// right edge at the item's content edge, numbered among the list's items in the list's style.
#include "html_fixture.h"

#include "layout_item.h"
#include "layout_view.h"

namespace {

std::string itemText(const DisplayItem *i)
{
    std::string s;
    for (int k = 0; k < textCount(i); k++) {
        char16_t c = textChars(i)[k];
        s += c == 0x2022 ? std::string("*") : c < 128 ? std::string(1, char(c)) : std::string("?");
    }
    return s;
}

} // namespace

class ListsTest : public HtmlLayoutTest {};

TEST_F(ListsTest, MarkersSitOnTheFirstLineOutsideTheContent)
{
    Edr_Doc *d = parse("<body style='margin: 0'><ul><li>apple<li>pear</ul>"
                       "<ol><li>one<li>two<li>three</ol><ol style='list-style-type: lower-roman'><li>a<li>b<li>c</ol>"
                       "<ul style='list-style-type: square'><li>plain</ul></body>");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
    ASSERT_EQ(layoutPage(d), 0);
    LayoutView *v = pageView(d);
    ASSERT_NE(v, nullptr);
    std::vector<DisplayItem *> texts;
    for (DisplayItem *i = v->items; i; i = i->next)
        if (Layout_itemKind(i) == ITEM_KIND_TEXT)
            texts.push_back(i);
    // Each item: its marker, then its text on the same baseline, the marker ending where the text starts.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"* ", "apple"}, {"* ", "pear"}, {"1. ", "one"}, {"2. ", "two"}, {"3. ", "three"},
        {"i. ", "a"},    {"ii. ", "b"},  {"iii. ", "c"}};
    size_t k = 0;
    for (const auto &w : want) {
        ASSERT_LT(k + 1, texts.size());
        DisplayItem *marker = texts[k], *content = texts[k + 1];
        if (itemText(marker) != w.first) /* the marker may come after its line's text in the list */
            std::swap(marker, content);
        EXPECT_EQ(itemText(marker), w.first);
        EXPECT_EQ(itemText(content), w.second);
        EXPECT_EQ(marker->originY, content->originY) << w.second;
        EXPECT_NEAR(Layout_toPx(marker->originX + marker->box.x1), Layout_toPx(content->originX + content->box.x0), 0.5)
            << w.second;
        k += 2;
    }
    std::string rest;
    for (; k < texts.size(); k++)
        rest += itemText(texts[k]) + "|";
    EXPECT_EQ(rest, "plain|? |") << "a square marker (U+25AA) after its line's text";
}

TEST_F(ListsTest, NoneDrawsNoMarker)
{
    const char *const lists[] = {"<ul style='list-style-type: none'><li>plain</ul>",
                                 "<ul style='list-style: none'><li>plain</ul>",
                                 "<ol style='list-style-type: none'><li>plain</ol>",
                                 "<style>li { list-style-type: none }</style><ul><li>plain</ul>",
                                 "<ul><li style='list-style: none inside'>plain</ul>"};
    for (const char *list : lists) {
        SCOPED_TRACE(list);
        Edr_Doc *d = parse(std::string("<body style='margin: 0'>") + list + "</body>");
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
        ASSERT_EQ(layoutPage(d), 0);
        LayoutView *v = pageView(d);
        ASSERT_NE(v, nullptr);
        std::string texts;
        for (DisplayItem *i = v->items; i; i = i->next)
            if (Layout_itemKind(i) == ITEM_KIND_TEXT)
                texts += itemText(i) + "|";
        EXPECT_EQ(texts, "plain|");
    }
}
