// Text boxes on positioned pages, as the presentation reader builds slides: a page of positioned
// content in which a position change is followed by a block-level group (the text box) whose
// paragraphs flow in the box's width from that position down.
#include "layout_fixture.h"

#include "edr_style.h"

namespace {

class SlideTextTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        sectionStyle("width: 400px; margin: 0");
        // What makes the section a positioned page.
        Edr_StyleValue v;
        Edr_Style_clearHeader(&v);
        Edr_Style_initKeyword(&v, 137, 68);
        Edr_Node *n = nullptr;
        ASSERT_EQ(Edr_Obj_insertNewStyleChange(doc, section, EDR_POS_LAST_CHILD, &n, &v), 0);
        held.push_back(n);
    }
    // The position in force for what follows in parent, in px from the page's top left.
    void moveTo(Edr_Node *parent, double x, double y)
    {
        Edr_StyleValue p;
        Edr_Style_clearHeader(&p);
        Edr_Style_initPair(&p, 74, EDR_STYLE_PAIR, Layout_fromPx(x), -Layout_fromPx(y));
        Edr_Node *n = nullptr;
        ASSERT_EQ(Edr_Obj_insertNewStyleChange(doc, parent, EDR_POS_LAST_CHILD, &n, &p), 0);
        held.push_back(n);
    }
    // A text box of the given width holding one paragraph of text.
    Edr_Node *textBox(Edr_Node *parent, double width, const std::string &words)
    {
        Edr_Node *box = group(parent, 37, "display: block; margin: 0; width: " + std::to_string(width) + "px");
        Edr_Node *para = group(box, 37, "display: block; margin: 0; font-family: monospace");
        text(para, words);
        return para;
    }
    struct Run {
        double left, right, top;
    };
    std::vector<Run> runsOf(Edr_Node *parent)
    {
        std::vector<Run> r;
        for (DisplayItem *i : items(view(0)))
            if (Layout_itemKind(i) == ITEM_KIND_TEXT && i->node && i->node->parent == parent && textCount(i) > 0 &&
                textChars(i)[0] != u' ')
                r.push_back({Layout_toPx(i->originX + i->box.x0), Layout_toPx(i->originX + i->box.x1),
                             -Layout_toPx(i->originY + i->box.y1)});
        return r;
    }
};

TEST_F(SlideTextTest, TextBoxesFlowAtTheirPositionInTheirWidth)
{
    const struct {
        const char *name;
        double x, y, width;
        bool nested; /* the box inside a drawing group that carries the position */
    } cases[] = {
        {"near the page's corner", 10, 5, 120, false},
        {"further in and down", 150, 200, 90, false},
        {"inside a shape's drawing group", 60, 120, 150, true},
    };
    std::string words;
    for (int i = 0; i < 12; i++)
        words += i ? " word" : "word";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Edr_Node *holder = c.nested ? group(section, 37, "display: inline") : section;
        moveTo(holder, c.x, c.y);
        Edr_Node *para = textBox(holder, c.width, words);
        ASSERT_EQ(layout(), 0);
        std::vector<Run> r = runsOf(para);
        ASSERT_FALSE(r.empty());
        double firstTop = 1e9, lastTop = -1e9;
        for (const Run &run : r) {
            EXPECT_GE(run.left, c.x - 0.01);
            EXPECT_LE(run.right, c.x + c.width + 0.01);
            EXPECT_GE(run.top, c.y - 0.01);
            firstTop = std::min(firstTop, run.top);
            lastTop = std::max(lastTop, run.top);
        }
        // The first line starts at the box's top left; the words wrap into lines below it.
        EXPECT_NEAR(firstTop, c.y, 1.0);
        double leftmost = 1e9;
        for (const Run &run : r)
            leftmost = std::min(leftmost, run.left);
        EXPECT_NEAR(leftmost, c.x, 0.01);
        EXPECT_GT(lastTop, firstTop + 10);
        if (c.nested) {
            ASSERT_EQ(Edr_Obj_remove(doc, holder), 0);
        } else {
            ASSERT_EQ(Edr_Obj_remove(doc, para->parent), 0);
        }
    }
}

TEST_F(SlideTextTest, DrawingGroupsStayPositioned)
{
    // A group with no display of its own is a drawing group: its text nodes are not flowed (a page
    // draws positioned runs only), and what follows it keeps the position it set.
    Edr_Node *drawing = group(section, 37, "display: inline; font-family: monospace");
    moveTo(drawing, 30, 40);
    Edr_Node *stray = text(drawing, "not flowed");
    Edr_Node *para = textBox(drawing, 200, "placed");
    ASSERT_EQ(layout(), 0);
    for (DisplayItem *i : items(view(0)))
        EXPECT_FALSE(Layout_itemKind(i) == ITEM_KIND_TEXT && i->node == stray);
    std::vector<Run> r = runsOf(para);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].left, 30, 0.01);
    EXPECT_NEAR(r[0].top, 40, 1.0);
    EXPECT_EQ(passFailed.load(), 0);
}

} // namespace
