// Relatively positioned inline elements: their text moves by the offsets while the line keeps
// the place it had (the text after them does not move), nested offsets add up, and fit-width
// layout keeps them static as it keeps relative blocks.
#include "html_fixture.h"
#include "layout_view.h"

namespace {

class InlineRelativeTest : public HtmlLayoutTest {
protected:
    // Left and bottom (document units) of the first text item of each word, from a page.
    std::map<std::string, std::pair<LayoutUnit, LayoutUnit>> words(const std::string &body)
    {
        Edr_Doc *d = parse("<!DOCTYPE html><html><body style=\"margin: 0; width: 400px\">" + body + "</body></html>");
        std::map<std::string, std::pair<LayoutUnit, LayoutUnit>> r;
        if (!d || layoutPage(d) != 0)
            return r;
        for (DisplayItem *i = pageView(d) ? pageView(d)->items : nullptr; i; i = i->next) {
            if (Layout_itemKind(i) != ITEM_KIND_TEXT)
                continue;
            std::string t = textOf(i);
            while (!t.empty() && t.back() == ' ')
                t.pop_back();
            while (!t.empty() && t.front() == ' ')
                t.erase(0, 1);
            if (!t.empty() && !r.count(t))
                r[t] = {i->originX, i->originY};
        }
        return r;
    }
};

TEST_F(InlineRelativeTest, TextMovesByItsAncestorsOffsetsAndTheLineStays)
{
    auto plain = words("<p>aaa <span>bbb <b>ddd</b></span> ccc</p>");
    auto moved = words("<p>aaa <span style=\"position: relative; left: 20px; top: 10px\">bbb "
                       "<b style=\"position: relative; right: 5px; bottom: 4px\">ddd</b></span> ccc</p>");
    for (const char *w : {"aaa", "bbb", "ccc", "ddd"}) {
        ASSERT_TRUE(plain.count(w)) << w;
        ASSERT_TRUE(moved.count(w)) << w;
    }
    const double px = 65536.0 / 96;
    auto dx = [&](const char *w) { return (moved[w].first - plain[w].first) / px; };
    auto dy = [&](const char *w) { return (plain[w].second - moved[w].second) / px; }; /* down */
    EXPECT_NEAR(dx("aaa"), 0, 0.01);
    EXPECT_NEAR(dy("aaa"), 0, 0.01);
    EXPECT_NEAR(dx("bbb"), 20, 0.01);
    EXPECT_NEAR(dy("bbb"), 10, 0.01);
    EXPECT_NEAR(dx("ddd"), 15, 0.01); /* 20 - 5 */
    EXPECT_NEAR(dy("ddd"), 6, 0.01);  /* 10 - 4 */
    EXPECT_NEAR(dx("ccc"), 0, 0.01);
    EXPECT_NEAR(dy("ccc"), 0, 0.01);
}

TEST_F(InlineRelativeTest, FitWidthLayoutKeepsInlineBoxesStatic)
{
    ASSERT_EQ(Layout_setViewSize(ctx, nullptr, 240, 320), 0);
    auto plain = words("<p>aaa <span>bbb</span></p>");
    auto moved = words("<p>aaa <span style=\"position: relative; left: 20px; top: 10px\">bbb</span></p>");
    ASSERT_TRUE(plain.count("bbb") && moved.count("bbb"));
    EXPECT_EQ(plain["bbb"], moved["bbb"]);
    // Also the block's first content, which the walk enters as it starts.
    auto first = words("<p><span style=\"position: relative; left: 20px; top: 10px\">bbb</span> aaa</p>");
    auto still = words("<p><span>bbb</span> aaa</p>");
    ASSERT_TRUE(first.count("bbb") && still.count("bbb"));
    EXPECT_EQ(first["bbb"], still["bbb"]);
}

} // namespace
