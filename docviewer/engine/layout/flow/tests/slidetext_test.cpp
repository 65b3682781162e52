// Text boxes on positioned pages, as the presentation reader builds slides: a page of positioned
// content in which a position change is followed by a block-level group (the text box) whose
// paragraphs flow in the box's width from that position down.
#include "layout_fixture.h"

#include "edr_style.h"
#include "geom_matrix.h"
#include "layout_view.h"

#include <algorithm>
#include <cmath>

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
    // A text box whose rule also holds the box's anchor keyword (0 for none), as the
    // presentation reader gives it.
    Edr_Node *anchoredBox(Edr_Node *parent, const std::string &css, int anchor, const std::string &words)
    {
        Edr_Node *box = group(parent, 37);
        Edr_Rule *rule = nullptr;
        EXPECT_EQ(Edr_Rule_create(&rule), 0);
        std::u16string t = u("display: block; margin: 0; " + css);
        EXPECT_EQ(Css_parseDeclarations(t.c_str(), t.size(), rule), 0);
        if (anchor) {
            Edr_StyleValue v;
            Edr_Style_clearHeader(&v);
            Edr_Style_initKeyword(&v, 135, (uint16_t)anchor);
            EXPECT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
        }
        EXPECT_EQ(Edr_Obj_setStyleProps(doc, box, rule), 0);
        Edr_Node *para = group(box, 37, "display: block; margin: 0; font-family: monospace");
        text(para, words);
        return para;
    }
    // A text box as the presentation reader gives a turned one: its anchor, its width and height,
    // and its turn (anticlockwise degrees, 0 for none) as the box's matrix.
    Edr_Node *turnedBox(Edr_Node *parent, double width, double height, double degrees, int anchor,
                        const std::string &words)
    {
        Edr_Node *box = group(parent, 37);
        Edr_Rule *rule = nullptr;
        EXPECT_EQ(Edr_Rule_create(&rule), 0);
        std::u16string t = u("display: block; margin: 0; width: " + std::to_string(width) +
                             "px; height: " + std::to_string(height) + "px");
        EXPECT_EQ(Css_parseDeclarations(t.c_str(), t.size(), rule), 0);
        Edr_StyleValue v;
        if (anchor) {
            Edr_Style_clearHeader(&v);
            Edr_Style_initKeyword(&v, 135, (uint16_t)anchor);
            EXPECT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
        }
        if (degrees != 0) {
            Matrix m;
            Matrix_setIdentity(&m);
            Matrix_rotate(&m, (int32_t)std::lround(degrees * 65536));
            int32_t words6[6] = {m.a, m.b, m.c, m.d, 0, 0};
            Edr_Style_clearHeader(&v);
            Edr_Style_initMatrix(&v, 134, words6);
            EXPECT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
        }
        EXPECT_EQ(Edr_Obj_setStyleProps(doc, box, rule), 0);
        Edr_Node *para = group(box, 37, "display: block; margin: 0; font-family: monospace");
        text(para, words);
        return para;
    }
    struct Run {
        double left, right, top, bottom;
    };
    std::vector<Run> runsOf(Edr_Node *parent)
    {
        std::vector<Run> r;
        for (DisplayItem *i : items(view(0)))
            if (Layout_itemKind(i) == ITEM_KIND_TEXT && i->node && i->node->parent == parent && textCount(i) > 0 &&
                textChars(i)[0] != u' ')
                r.push_back({Layout_toPx(i->originX + i->box.x0), Layout_toPx(i->originX + i->box.x1),
                             -Layout_toPx(i->originY + i->box.y1), -Layout_toPx(i->originY + i->box.y0)});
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

std::string manyWords(int count)
{
    std::string words;
    for (int i = 0; i < count; i++)
        words += i ? " word" : "word";
    return words;
}

TEST_F(SlideTextTest, AnchoredBoxesPlaceTheirTextAboutTheirPosition)
{
    // The position is the anchor point the reader gives: the box's top, its middle or its
    // bottom. The text, several lines tall, starts there, is centred on it or ends there.
    const struct {
        const char *name;
        int anchor;
        double share; /* of the text's height it rises above the position */
    } cases[] = {
        {"no anchor", 0, 0},
        {"top (any other keyword)", 68, 0},
        {"middle", 97, 0.5},
        {"bottom", 43, 1},
    };
    const double x = 50, y = 200;
    double height = 0;
    std::vector<Run> asTop;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        moveTo(section, x, y);
        Edr_Node *para = anchoredBox(section, "width: 100px", c.anchor, manyWords(10));
        ASSERT_EQ(layout(), 0);
        std::vector<Run> r = runsOf(para);
        ASSERT_GT(r.size(), 2u);
        if (asTop.empty()) {
            asTop = r;
            double lowest = -1e9;
            for (const Run &run : r)
                lowest = std::max(lowest, run.bottom);
            height = lowest - y;
            ASSERT_GT(height, 30);
        }
        // Every line keeps its place in the text and its left edge; the whole text rises by its
        // share of the text's height (line boxes and glyph boxes differ by a pixel or two).
        ASSERT_EQ(r.size(), asTop.size());
        const double rise = asTop[0].top - r[0].top;
        EXPECT_NEAR(rise, c.share * height, 2.0);
        for (size_t i = 0; i < r.size(); i++) {
            EXPECT_NEAR(asTop[i].top - r[i].top, rise, 0.01);
            EXPECT_NEAR(r[i].left, asTop[i].left, 0.01);
        }
        ASSERT_EQ(Edr_Obj_remove(doc, para->parent), 0);
    }
}

TEST_F(SlideTextTest, BoxesShorterThanTheirTextShowOnlyWhatIsInside)
{
    // A box 30px tall holding many lines: nothing of it is drawn outside the box, the line at the
    // anchored edge still shows whole, and lines wholly outside are gone. A taller box cuts nothing.
    const struct {
        const char *name;
        int anchor;
        double boxTop, boxBottom; /* with the position at 200 */
        int height;
    } cases[] = {
        {"tall enough", 0, 200, 1000, 800},
        {"top anchored", 0, 200, 230, 30},
        {"middle anchored", 97, 185, 215, 30},
        {"bottom anchored", 43, 170, 200, 30},
    };
    size_t uncut = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        moveTo(section, 40, 200);
        Edr_Node *para =
            anchoredBox(section, "width: 100px; height: " + std::to_string(c.height) + "px", c.anchor, manyWords(12));
        ASSERT_EQ(layout(), 0);
        std::vector<DisplayItem *> all = items(view(0));
        ASSERT_FALSE(all.empty());
        for (DisplayItem *i : all) {
            const Rect b = Layout_itemBounds(i);
            EXPECT_GE(-Layout_toPx(b.y1), c.boxTop - 0.01);
            EXPECT_LE(-Layout_toPx(b.y0), c.boxBottom + 0.01);
            EXPECT_GE(Layout_toPx(b.x0), 40 - 0.01);
            EXPECT_LE(Layout_toPx(b.x1), 140 + 0.01);
        }
        // Lines drawn whole (not through a clip) are text items of the paragraph; a line that
        // crosses the box's edge is drawn through a clip.
        std::vector<Run> whole = runsOf(para);
        if (c.height > 100) {
            EXPECT_GT(whole.size(), 3u);
            uncut = all.size();
        } else {
            EXPECT_LT(all.size() + 2, uncut);
            if (c.anchor != 97) {
                ASSERT_FALSE(whole.empty());
            }
            if (c.anchor == 0) {
                EXPECT_NEAR(whole.front().top, c.boxTop, 1.0);
            }
            if (c.anchor == 43) {
                EXPECT_NEAR(whole.back().bottom, c.boxBottom, 2.0);
            }
        }
        ASSERT_EQ(Edr_Obj_remove(doc, para->parent), 0);
    }
    EXPECT_EQ(passFailed.load(), 0);
}

// A box whose style gives a matrix (a turned slide text box) is laid out as the level box would
// be, then turned about the box's centre: the same runs on the same lines (the wrapping and the
// places along each line kept), each run's start where the turn takes the level run's start, its
// glyphs turned with it, its bounds holding the turned run, and a tap on a turned character finds
// that character. The box's centre is its width's middle and its height's middle below the top
// the anchor gives.
TEST_F(SlideTextTest, TurnedBoxesTurnTheirLaidOutTextAboutTheirCentre)
{
    const struct {
        const char *name;
        double degrees; /* anticlockwise */
        int anchor;
        double above;   /* of the box's height, how far its top lies above the position */
    } cases[] = {
        {"30 degrees, top anchored", 30, 0, 0},
        {"a quarter turn", 90, 0, 0},
        {"30 degrees clockwise, middle anchored", -30, 97, 0.5},
        {"half a turn, bottom anchored", 180, 43, 1},
    };
    const double x = 100, y = 150, width = 120, height = 100;
    const std::string words = manyWords(8);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The box level, then turned.
        std::vector<DisplayItem> level;
        std::vector<Rect> levelBounds;
        std::vector<std::string> levelText;
        Point tapAt{0, 0};
        int32_t levelIndex = -1;
        for (double degrees : {0.0, c.degrees}) {
            moveTo(section, x, y);
            Edr_Node *para = turnedBox(section, width, height, degrees, c.anchor, words);
            ASSERT_EQ(layout(), 0);
            std::vector<DisplayItem *> runs;
            for (DisplayItem *i : items(view(0)))
                if (Layout_itemKind(i) == ITEM_KIND_TEXT && i->node && i->node->parent == para)
                    runs.push_back(i);
            if (degrees == 0) {
                for (DisplayItem *i : runs) {
                    EXPECT_EQ(i->matrix, nullptr);
                    level.push_back(*i); /* the header: origin and box */
                    levelText.push_back(textOf(i));
                    levelBounds.push_back(Layout_itemBounds(i));
                }
                // Several lines, all inside the box: nothing is cut either way.
                std::vector<int32_t> baselines;
                for (const DisplayItem &l : level)
                    if (std::find(baselines.begin(), baselines.end(), l.originY) == baselines.end())
                        baselines.push_back(l.originY);
                ASSERT_GT(baselines.size(), 2u);
                ASSERT_GT(level.size(), 2u);
                // The middle of the third character of the third run, and what a tap there finds.
                const DisplayItem &third = level[2];
                int32_t count = 0;
                ASSERT_NE(Layout_itemText(runs[2], &count), nullptr);
                ASSERT_GT(count, 3);
                tapAt = Point{third.originX + third.box.x0 +
                                  (int32_t)((int64_t)(third.box.x1 - third.box.x0) * 5 / (2 * count)),
                              third.originY + third.box.y0 + (third.box.y1 - third.box.y0) / 2};
                Edr_Node *hit = nullptr;
                ASSERT_EQ(LayoutView_nodeAtPoint(nullptr, doc, 1, 0,
                                                 (int32_t)std::lround(Layout_toPx(tapAt.x) * 65536),
                                                 (int32_t)std::lround(-Layout_toPx(tapAt.y) * 65536), &hit,
                                                 &levelIndex, nullptr),
                          0);
                ASSERT_NE(hit, nullptr);
                EXPECT_EQ(hit->parent, para);
                Edr_Obj_release(doc, hit);
                EXPECT_GT(levelIndex, 0);
                ASSERT_EQ(Edr_Obj_remove(doc, para->parent), 0);
                continue;
            }
            ASSERT_EQ(runs.size(), level.size());
            const double cx = x + width / 2, cy = y - c.above * height + height / 2; /* px, y down */
            const double ca = std::cos(c.degrees * M_PI / 180), sa = std::sin(c.degrees * M_PI / 180);
            // Where the turn takes a level point (units, y up), in px with y down.
            auto turned = [&](int32_t ux, int32_t uy, double *px, double *py) {
                const double dx = Layout_toPx(ux) - cx, dy = -Layout_toPx(uy) - cy;
                *px = cx + dx * ca + dy * sa;
                *py = cy - dx * sa + dy * ca;
            };
            for (size_t k = 0; k < runs.size(); k++) {
                DisplayItem *i = runs[k];
                EXPECT_EQ(textOf(i), levelText[k]);
                ASSERT_NE(i->matrix, nullptr);
                Matrix placed;
                DisplayItem_placedMatrix(i, &placed);
                EXPECT_NEAR(placed.a / 65536.0, ca, 0.001);
                EXPECT_NEAR(placed.b / 65536.0, sa, 0.001);
                EXPECT_NEAR(placed.c / 65536.0, -sa, 0.001);
                EXPECT_NEAR(placed.d / 65536.0, ca, 0.001);
                double wantX, wantY;
                turned(level[k].originX, level[k].originY, &wantX, &wantY);
                EXPECT_NEAR(Layout_toPx(placed.tx), wantX, 0.05) << "run " << k;
                EXPECT_NEAR(-Layout_toPx(placed.ty), wantY, 0.05) << "run " << k;
                // The bounds hold the level run's corners turned, and reach no further.
                const Rect b = Layout_itemBounds(i), l = levelBounds[k];
                double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
                for (int32_t ux : {l.x0, l.x1})
                    for (int32_t uy : {l.y0, l.y1}) {
                        double px, py;
                        turned(ux, uy, &px, &py);
                        lo[0] = std::min(lo[0], px), hi[0] = std::max(hi[0], px);
                        lo[1] = std::min(lo[1], py), hi[1] = std::max(hi[1], py);
                    }
                EXPECT_NEAR(Layout_toPx(b.x0), lo[0], 0.1);
                EXPECT_NEAR(Layout_toPx(b.x1), hi[0], 0.1);
                EXPECT_NEAR(-Layout_toPx(b.y1), lo[1], 0.1);
                EXPECT_NEAR(-Layout_toPx(b.y0), hi[1], 0.1);
            }
            // A tap on the turned character finds the character a tap on the level one found.
            double tapX, tapY;
            turned(tapAt.x, tapAt.y, &tapX, &tapY);
            Edr_Node *hit = nullptr;
            int32_t index = -1;
            int after = 0;
            ASSERT_EQ(LayoutView_nodeAtPoint(nullptr, doc, 1, 0, (int32_t)std::lround(tapX * 65536),
                                             (int32_t)std::lround(tapY * 65536), &hit, &index, &after),
                      0);
            ASSERT_NE(hit, nullptr);
            EXPECT_EQ(hit->parent, para);
            EXPECT_EQ(index, levelIndex);
            Edr_Obj_release(doc, hit);
            ASSERT_EQ(Edr_Obj_remove(doc, para->parent), 0);
        }
    }
    EXPECT_EQ(passFailed.load(), 0);
}

} // namespace
