// Anchored objects of word-processing documents, built as the Office readers build them: a group
// with a float kind, wrap side, anchors and offsets, holding a text box; the paragraph text
// flows round it as the kind and the wrap side say.
#include "layout_fixture.h"

#include "edr_style.h"

namespace {

const double kInch = 96.0;

class AnchoredTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        sectionStyle("width: 400px");
    }
    struct Object {
        int kind = 208, wrap = 213, anchorX = 219, anchorY = 219;
        double left = 0, top = 0, width = 100, height = 50; /* px */
        bool pair = false;
        double pairX = 0, pairY = 0; /* px, y down */
    };
    // The object as a group of parent with its rule, a position node first when asked, then a
    // text box (one block with the text "X").
    Edr_Node *anchored(Edr_Node *parent, const Object &o)
    {
        Edr_Node *g = group(parent, 37);
        Edr_Rule *rule = nullptr;
        EXPECT_EQ(Edr_Rule_create(&rule), 0);
        Edr_StyleValue v;
        auto add = [&]() { EXPECT_EQ(Edr_Rule_appendProperty(rule, &v), 0); };
        auto keyword = [&](int prop, int kw) {
            Edr_Style_clearHeader(&v);
            Edr_Style_initKeyword(&v, prop, (uint16_t)kw);
            add();
        };
        auto length = [&](int prop, double px) {
            Edr_Style_clearHeader(&v);
            Edr_Style_initLength(&v, prop, Layout_fromPx(px));
            add();
        };
        keyword(139, o.kind);
        keyword(140, o.wrap);
        keyword(141, o.anchorX);
        keyword(142, o.anchorY);
        length(PROP_LEFT, o.left);
        length(PROP_TOP, o.top);
        length(PROP_WIDTH, o.width);
        length(PROP_HEIGHT, o.height);
        EXPECT_EQ(Edr_Obj_setStyleProps(doc, g, rule), 0);
        if (o.pair) {
            Edr_StyleValue p;
            Edr_Style_clearHeader(&p);
            Edr_Style_initPair(&p, PROP_POSITION, EDR_STYLE_PAIR, Layout_fromPx(o.pairX), -Layout_fromPx(o.pairY));
            Edr_Node *n = nullptr;
            EXPECT_EQ(Edr_Obj_insertNewStyleChange(doc, g, EDR_POS_LAST_CHILD, &n, &p), 0);
            held.push_back(n);
        }
        Edr_Node *box = group(g, 37, "font-family: monospace; margin: 0");
        text(box, "X");
        objectText = box;
        return g;
    }
    // Where the object's text item is: left and top in px.
    bool objectAt(double *left, double *top)
    {
        for (DisplayItem *i : items(view(0)))
            if (Layout_itemKind(i) == ITEM_KIND_TEXT && i->node && i->node->parent == objectText) {
                *left = Layout_toPx(i->originX + i->box.x0);
                *top = -Layout_toPx(i->originY + i->box.y1);
                return true;
            }
        return false;
    }
    // The paragraph's text lines: (left, right, top) in px of each text item of para.
    struct Run {
        double left, right, top;
    };
    std::vector<Run> runs(Edr_Node *para)
    {
        std::vector<Run> r;
        for (DisplayItem *i : items(view(0)))
            if (Layout_itemKind(i) == ITEM_KIND_TEXT && i->node && i->node->parent == para && textCount(i) > 0 &&
                textChars(i)[0] != u' ')
                r.push_back({Layout_toPx(i->originX + i->box.x0), Layout_toPx(i->originX + i->box.x1),
                             -Layout_toPx(i->originY + i->box.y1)});
        return r;
    }
    // A paragraph with the object first and then many words of text.
    Edr_Node *paragraphWith(const Object &o)
    {
        Edr_Node *p = group(section, 37, "font-family: monospace; margin: 0");
        anchored(p, o);
        std::string words;
        for (int i = 0; i < 60; i++)
            words += "word ";
        text(p, words);
        return p;
    }
    Edr_Node *objectText = nullptr;
};

TEST_F(AnchoredTest, OffsetsAnchorsAndPairsPlaceTheObject)
{
    const struct {
        const char *name;
        Object o;
        double left, top;
    } cases[] = {
        {"origin anchors add the offsets", {208, 213, 219, 219, 30, 20, 100, 50, false, 0, 0}, 30, 20},
        {"the other origin anchor", {208, 213, 221, 221, 12, 8, 100, 50, false, 0, 0}, 12, 8},
        {"a pair adds to the offsets", {208, 213, 219, 219, 30, 20, 100, 50, true, 50, 40}, 80, 60},
        {"page anchor with a negative top stays at the page top", {208, 213, 217, 217, 0, -kInch, 100, 50, false, 0, 0}, 0, 0},
        {"no anchor: the flow's origin", {208, 213, 0, 0, 30, 20, 100, 50, false, 0, 0}, 0, 0},
        {"too wide: moved left to end at the section's edge", {208, 213, 219, 219, 350, 0, 200, 50, false, 0, 0}, 200, 0},
        {"left of the section: starts at its edge", {128, 213, 219, 219, -40, 0, 100, 50, false, 0, 0}, 0, 0},
        {"in front keeps a negative top", {210, 213, 217, 217, 10, -20, 100, 50, false, 0, 0}, 10, -20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh paragraph each time: the previous one is taken out of the section.
        Edr_Node *p = group(section, 37, "font-family: monospace; margin: 0");
        anchored(p, c.o);
        ASSERT_EQ(layout(), 0);
        double left = 0, top = 0;
        ASSERT_TRUE(objectAt(&left, &top));
        EXPECT_NEAR(left, c.left, 0.01);
        EXPECT_NEAR(top, c.top, 0.01);
        ASSERT_EQ(Edr_Obj_remove(doc, p), 0);
    }
}

TEST_F(AnchoredTest, TextWrapsByKindAndSide)
{
    const double charW = 16.0 * metrics.advance / metrics.unitsPerEm;
    struct Expect {
        const char *name;
        Object o;
        // For the lines beside the object (top < 50): text only left of x, only right of x, or
        // no text at all beside it; -1 for none of these.
        double onlyLeftOf, onlyRightOf;
        bool noneBeside, textOverObject;
    };
    const Expect cases[] = {
        {"wrap on the left only", {208, 214, 219, 219, 200, 0, 100, 50}, 200, -1, false, false},
        {"wrap on the right only", {208, 215, 219, 219, 100, 0, 100, 50}, -1, 200, false, false},
        {"top and bottom", {211, 213, 219, 219, 100, 0, 100, 50}, -1, -1, true, false},
        {"behind the text cuts nothing", {209, 213, 219, 219, 0, 0, 100, 50}, -1, -1, false, true},
        {"in front of the text cuts nothing", {210, 213, 219, 219, 0, 0, 100, 50}, -1, -1, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Edr_Node *p = paragraphWith(c.o);
        ASSERT_EQ(layout(), 0);
        std::vector<Run> r = runs(p);
        ASSERT_FALSE(r.empty());
        bool beside = false, over = false;
        for (const Run &run : r) {
            if (run.top >= 49.5)
                continue;
            beside = true;
            if (c.onlyLeftOf >= 0) {
                EXPECT_LE(run.right, c.onlyLeftOf + 0.01);
            }
            if (c.onlyRightOf >= 0) {
                EXPECT_GE(run.left, c.onlyRightOf - 0.01);
            }
            if (run.left < c.o.left + c.o.width - 0.5 && run.right > c.o.left + 0.5)
                over = true;
        }
        EXPECT_EQ(beside, !c.noneBeside);
        EXPECT_EQ(over, c.textOverObject);
        // Below the object, lines use the whole width again.
        double widest = 0;
        for (const Run &run : r)
            if (run.top >= 49.5)
                widest = std::max(widest, run.right - run.left);
        EXPECT_GT(widest, 400 - 6 * charW);
        ASSERT_EQ(Edr_Obj_remove(doc, p), 0);
    }
}

TEST_F(AnchoredTest, InFrontPaintsAfterTheTextBehindBefore)
{
    for (int kind : {209, 210}) {
        SCOPED_TRACE(kind);
        Object o;
        o.kind = kind;
        Edr_Node *p = paragraphWith(o);
        ASSERT_EQ(layout(), 0);
        int objectIndex = -1, lastText = -1, firstText = -1, k = 0;
        for (DisplayItem *i : items(view(0))) {
            if (Layout_itemKind(i) == ITEM_KIND_TEXT && i->node && i->node->parent == objectText)
                objectIndex = k;
            else if (Layout_itemKind(i) == ITEM_KIND_TEXT && i->node && i->node->parent == p) {
                lastText = k;
                if (firstText < 0)
                    firstText = k;
            }
            k++;
        }
        ASSERT_GE(objectIndex, 0);
        if (kind == 210) {
            EXPECT_GT(objectIndex, lastText);
        } else {
            EXPECT_LT(objectIndex, firstText);
        }
        ASSERT_EQ(Edr_Obj_remove(doc, p), 0);
    }
}

TEST_F(AnchoredTest, ManyObjectsLayOutWithoutFault)
{
    Edr_Node *p = group(section, 37, "font-family: monospace; margin: 0");
    for (int i = 0; i < 2000; i++) {
        Object o;
        o.kind = 208 + i % 5;
        o.wrap = 213 + i % 4;
        o.left = (i * 37) % 500 - 50;
        o.top = (i * 13) % 900 - 100;
        o.width = i % 7 == 0 ? 1e6 : 40;
        o.height = i % 11 == 0 ? 0 : 30;
        anchored(p, o);
        text(p, "a few words ");
    }
    EXPECT_EQ(layout(), 0);
    EXPECT_EQ(passFailed.load(), 0);
}

} // namespace
