// Flow cases on trees built in the test: blocks, lines, white space, long nodes, bad input.
#include "layout_fixture.h"

#include <atomic>
#include <thread>

#include "font.h"
#include "layout_view.h"
#include "pal_thread.h"
#include "textitem.h"
#include "wait.h"

namespace {

std::vector<DisplayItem *> textItems(const std::vector<DisplayItem *> &all)
{
    std::vector<DisplayItem *> r;
    for (DisplayItem *i : all)
        if (Layout_itemKind(i) == ITEM_KIND_TEXT && textCount(i) > 0 && textChars(i)[0] != u'\t')
            r.push_back(i);
    return r;
}

// Lines as (top in px, first word) from the text items' positions.
std::vector<std::pair<int, std::string>> lines(LayoutTest *t, const std::vector<DisplayItem *> &all)
{
    std::vector<std::pair<int, std::string>> r;
    int lastBaseline = INT32_MIN;
    for (DisplayItem *i : textItems(all)) {
        if (i->originY != lastBaseline) {
            lastBaseline = i->originY;
            std::string s;
            for (int k = 0; k < textCount(i) && textChars(i)[k] != ' '; k++)
                s += (char)textChars(i)[k];
            r.push_back({(int)(-Layout_toPx(i->originY + i->box.y1) + 0.5), s});
        }
    }
    (void)t;
    return r;
}

class FlowTest : public LayoutTest {};

TEST_F(FlowTest, ParagraphsStackWithCollapsedMargins)
{
    sectionStyle("width: 240px");
    Edr_Node *p1 = group(section, 88, "margin: 10px 0; font-family: monospace; font-size: 16px");
    text(p1, "one");
    Edr_Node *p2 = group(section, 88, "margin: 20px 0; font-family: monospace; font-size: 16px");
    text(p2, "two");
    ASSERT_EQ(layout(), 0);
    LayoutView *v = view();
    ASSERT_NE(v, nullptr);
    double r1[4], r2[4];
    ASSERT_TRUE(blockRect(v, p1, r1));
    ASSERT_TRUE(blockRect(v, p2, r2));
    EXPECT_NEAR(r1[0], 0, 0.01);
    EXPECT_NEAR(r1[2], 240, 0.01);
    EXPECT_NEAR(r1[1], 10, 0.01);
    // The 10px bottom and the 20px top margins collapse to 20px.
    EXPECT_NEAR(r2[1] - (r1[1] + r1[3]), 20, 0.01);
}

// The nearest block at or above a node, each element judged by its own display.
TEST_F(FlowTest, BlockAncestorIsTheNearestBlockLikeElement)
{
    Edr_Node *block = group(section, 37, "display: block");
    Edr_Node *span = group(block, 98, "display: inline");
    Edr_Node *em = group(span, 98, "display: inline");
    Edr_Node *words = text(em, "words");
    Edr_Node *hidden = group(block, 37, "display: none");
    Edr_Node *item = group(section, 37, "display: list-item");
    Edr_Node *inItem = group(item, 98, "display: inline");
    // CSS tables of plain elements: each part is the block its content belongs to.
    Edr_Node *table = group(section, 37, "display: table");
    Edr_Node *row = group(table, 37, "display: table-row");
    Edr_Node *cell = group(row, 37, "display: table-cell");
    Edr_Node *inCell = group(cell, 98, "display: inline");
    Edr_Node *cellWords = text(inCell, "cell");
    struct Case {
        Edr_Node *from, *expected;
    } cases[] = {{words, block}, {em, block},        {span, block},  {block, block}, {hidden, block},
                 {inItem, item}, {cellWords, cell},   {inCell, cell}, {cell, cell},   {row, row},
                 {table, table}};
    Edr_readLock(doc);
    for (const Case &c : cases) {
        Edr_Node *found = nullptr;
        EXPECT_EQ(Layout_findBlockAncestor(doc, c.from, &found), 0);
        EXPECT_EQ(found, c.expected) << (&c - cases);
    }
    Edr_Node *none = block;
    EXPECT_EQ(Layout_findBlockAncestor(doc, nullptr, &none), 0);
    EXPECT_EQ(none, nullptr);
    Edr_readUnlock(doc);
}

TEST_F(FlowTest, LinesBreakAtTheViewWidth)
{
    sectionStyle("width: 100px; font-family: monospace; font-size: 16px");
    Edr_Node *p = group(section, 37);
    text(p, "aaa bbb ccc ddd eee fff");
    ASSERT_EQ(layout(), 0);
    auto ls = lines(this, items(view()));
    // 100px holds ten characters of 9.63px: "aaa bbb" (7) fits, "aaa bbb ccc" (11) does not.
    ASSERT_EQ(ls.size(), 3u);
    EXPECT_EQ(ls[0].second, "aaa");
    EXPECT_EQ(ls[1].second, "ccc");
    EXPECT_EQ(ls[2].second, "eee");
}

// A page narrowed to a 240-pixel screen (fit width) whose section names a printed page's width
// (plain text as one long page) wraps its lines at the screen's edge, between its margins.
TEST_F(FlowTest, AGivenPageWidthGivesWayToTheFitWidthScreen)
{
    ASSERT_EQ(Layout_setViewSize(ctx, nullptr, 240, 320), 0);
    sectionStyle("width: 794px; margin: 0 6px; font-family: monospace; font-size: 16px");
    Edr_Node *p = group(section, 37);
    text(p, "The first line of a plain-text file shows at the top of the page.");
    ASSERT_EQ(layout(), 0);
    const auto all = items(view());
    EXPECT_GE(lines(this, all).size(), 3u);
    for (DisplayItem *i : all)
        if (Layout_itemKind(i) == ITEM_KIND_TEXT && textCount(i) > 0) {
            EXPECT_LE(Layout_toPx(Layout_itemBounds(i).x1), 240 - 6 + 10) << textOf(i); /* a trailing space at most */
        }
}

TEST_F(FlowTest, EveryCharacterOfALongNodeIsPlaced)
{
    sectionStyle("width: 2000px; font-family: monospace");
    Edr_Node *p = group(section, 37, "white-space: nowrap");
    std::u16string s;
    for (int i = 0; i < 2000; i++)
        s += (char16_t)(i % 10 == 9 ? ' ' : 'a' + i % 26);
    text(p, s);
    ASSERT_EQ(layout(), 0);
    int placed = 0;
    for (DisplayItem *i : textItems(items(view())))
        for (int k = 0; k < textCount(i); k++)
            placed += textChars(i)[k] != ' ';
    EXPECT_EQ(placed, 1800);
    // One line: the chunks after the first continue where the previous ended.
    EXPECT_EQ(lines(this, items(view())).size(), 1u);
}

TEST_F(FlowTest, WhiteSpaceModes)
{
    struct Case {
        const char *ws;
        const char *text;
        std::vector<std::string> firstWords;
    } cases[] = {
        {"normal", "a   b\n c", {"a"}},
        {"pre", "a   b\nc\r\nd", {"a", "c", "d"}},
        {"nowrap", "aaaa bbbb cccc dddd eeee ffff", {"aaaa"}},
        {"normal", "aaaa bbbb cccc dddd eeee ffff", {"aaaa", "dddd"}},
        // Pre-formatted text that wraps: its line breaks stay and long lines wrap.
        {"pre-wrap", "aaaa\nbbbb cccc dddd eeee", {"aaaa", "bbbb", "eeee"}},
        // Text after a tab is measured from where the tab ends: nine b's from 8 spaces in pass 150px.
        {"pre-wrap", "a\tbbbbbbbbb cc", {"a", "bbbbbbbbb"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.ws) + ": " + c.text);
        Edr_Node *s2 = nullptr;
        ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 43, &s2), 0);
        held.push_back(s2);
        Edr_Obj_remove(doc, section);
        Edr_Obj_release(doc, section);
        section = s2;
        Edr_Obj_addRef(doc, s2, &section);
        sectionStyle("width: 150px; font-family: monospace");
        Edr_Node *d = group(section, 37, std::string("white-space: ") + c.ws);
        text(d, c.text);
        ASSERT_EQ(layout(), 0);
        std::vector<std::string> got;
        for (auto &l : lines(this, items(view())))
            got.push_back(l.second);
        EXPECT_EQ(got, c.firstWords);
        Edr_Doc_markAllChanged(doc);
    }
}

// A word processor's tab stops (its stop table, tab origin and default interval) in pre-formatted
// text set in a monospaced face: each case gives the stops (position in inches from the origin,
// alignment) and where the text after the last tab must stand.
TEST_F(FlowTest, TabStopsPlaceTheTextThatFollows)
{
    const LayoutUnit in = LAYOUT_UNITS_PER_INCH;
    enum Edge { LEFT, CENTRE, RIGHT, DECIMAL_POINT };
    struct Case {
        const char *what, *text;
        LayoutUnit origin, interval;
        std::vector<std::pair<LayoutUnit, int>> stops; /* alignment 0 left, 1 centre, 2 right, 3 decimal, 4 bar */
        Edge edge;
        LayoutUnit at; /* from the line's left edge */
    } cases[] = {
        {"left stop", "a\tb", 0, 0, {{in, 0}}, LEFT, in},
        {"left stop from the origin", "a\tb", in / 4, 0, {{in, 0}}, LEFT, in + in / 4},
        {"centred stop", "a\tbbbb", 0, 0, {{2 * in, 1}}, CENTRE, 2 * in},
        {"right stop", "a\tbbb", 0, 0, {{2 * in, 2}}, RIGHT, 2 * in},
        {"decimal stop", "a\t12.5", 0, 0, {{2 * in, 3}}, DECIMAL_POINT, 2 * in},
        {"decimal stop without a point", "a\t125", 0, 0, {{2 * in, 3}}, RIGHT, 2 * in},
        {"a bar stop is no stop", "a\tb", 0, 0, {{in, 4}, {2 * in, 0}}, LEFT, 2 * in},
        {"default interval without stops", "a\tb", 0, in / 2, {}, LEFT, in / 2},
        {"default interval after the last stop", "a\tb\tc", 0, in / 2, {{in / 4, 0}}, LEFT, in / 2},
        {"default interval counts from the origin", "aaa\tb", in / 4, in / 2, {}, LEFT, in / 2 + in / 4},
        {"text left of the origin tabs to it", "a\tb", in / 4, in / 2, {}, LEFT, in / 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Edr_Node *s2 = nullptr;
        ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 43, &s2), 0);
        held.push_back(s2);
        Edr_Obj_remove(doc, section);
        Edr_Obj_release(doc, section);
        section = s2;
        Edr_Obj_addRef(doc, s2, &section);
        sectionStyle("width: 600px; font-family: monospace");
        Edr_Node *p = group(section, 37, "white-space: pre; margin: 0");
        Edr_Rule *rule = nullptr;
        ASSERT_EQ(Edr_Rule_create(&rule), 0);
        Edr_StyleValue v;
        Edr_Style_clearHeader(&v);
        Edr_Style_initLength(&v, PROP_ENGINE_TAB_ORIGIN, c.origin);
        ASSERT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
        if (c.interval) {
            Edr_Style_clearHeader(&v);
            Edr_Style_initLength(&v, PROP_ENGINE_TAB_INTERVAL, c.interval);
            ASSERT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
        }
        if (!c.stops.empty()) {
            Edr_PropTable *table = nullptr;
            ASSERT_EQ(Edr_PropTable_create(&table, (int32_t)c.stops.size()), 0);
            for (size_t k = 0; k < c.stops.size(); k++) {
                const Edr_PropEntry e{c.stops[k].first, c.stops[k].second};
                Edr_PropTable_set(table, (int)k, &e);
            }
            Edr_Style_clearHeader(&v);
            Edr_Style_initTableProperty(&v, table);
            ASSERT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
            Edr_Style_freeTableValue(&v);
        }
        ASSERT_EQ(Edr_Obj_setAttributeProps(doc, p, rule), 0);
        text(p, c.text);
        ASSERT_EQ(layout(), 0);
        const auto t = textItems(items(view()));
        ASSERT_GE(t.size(), 2u);
        const Rect first = Layout_itemBounds(t.front()), last = Layout_itemBounds(t.back());
        const LayoutUnit advance = first.x1 - first.x0; /* one character */
        const LayoutUnit from = first.x0;
        LayoutUnit got = last.x0 - from;
        if (c.edge == CENTRE)
            got = (last.x0 + last.x1) / 2 - from;
        else if (c.edge == RIGHT)
            got = last.x1 - from;
        else if (c.edge == DECIMAL_POINT)
            got = last.x0 + 2 * advance - from;
        EXPECT_NEAR(got, c.at, 2) << textOf(t.back());
        Edr_Doc_markAllChanged(doc);
    }
}

TEST_F(FlowTest, IdeographsBreakAnywhereThaiMarksStay)
{
    sectionStyle("width: 50px; font-family: monospace; font-size: 16px");
    Edr_Node *p = group(section, 37);
    text(p, u"\u4E00\u4E01\u4E02\u4E03\u4E04\u4E05\u4E06\u4E07");
    Edr_Node *q = group(section, 37);
    text(q, u"\u0E01\u0E31\u0E01\u0E31\u0E01\u0E31\u0E01\u0E31\u0E01\u0E31");
    ASSERT_EQ(layout(), 0);
    // 50px hold five characters: ideographs break after any of them.
    std::vector<DisplayItem *> t = textItems(items(view()));
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(textCount(t[0]), 5);
    EXPECT_EQ(textCount(t[1]), 3);
    // A Thai line never ends between a consonant and its mark.
    for (size_t k = 2; k < t.size(); k++)
        EXPECT_NE(textChars(t[k])[0], u'\u0E31');
}

TEST_F(FlowTest, CentredBlockAndCentredText)
{
    sectionStyle("width: 240px; font-family: monospace; font-size: 16px");
    Edr_Node *d = group(section, 37, "width: 100px; margin: 0 auto; text-align: center");
    text(d, "ab");
    ASSERT_EQ(layout(), 0);
    double r[4];
    ASSERT_TRUE(blockRect(view(), d, r));
    EXPECT_NEAR(r[0], 70, 0.01);
    auto t = textItems(items(view()));
    ASSERT_EQ(t.size(), 1u);
    double w = Layout_toPx(t[0]->box.x1);
    EXPECT_NEAR(Layout_toPx(t[0]->originX), 70 + (100 - w) / 2, 0.02);
}

TEST_F(FlowTest, HostileSizesGiveAPage)
{
    const char *css[] = {"width: 99999999px", "margin-left: 99999999px", "padding: 32767in",
                         "width: 1000000%; margin: -99999px", "text-indent: 99999999px; line-height: 99999px",
                         "border: 32767in solid red; font-size: 32767in", "height: 99999999px", "width: 0"};
    for (const char *c : css) {
        SCOPED_TRACE(c);
        Edr_Node *d = group(section, 37, c);
        Edr_Node *e = group(d, 37, c);
        text(e, "some words to lay out here");
    }
    ASSERT_EQ(layout(), 0);
    EXPECT_NE(view(), nullptr);
}

// A page's own positive width is where it starts, and content wider than that widens it: an image
// file's page asks for width 1 and must still show its 200-pixel picture.
TEST_F(FlowTest, APositiveSectionWidthWidensToTheContent)
{
    sectionStyle("width: 1px");
    Edr_Node *holder = group(section, 37);
    const int32_t params[5] = {0, 0, 0, 200, 150};
    Edr_Node *picture = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewResource(doc, holder, EDR_POS_LAST_CHILD, &picture, nullptr, params, 1), 0);
    held.push_back(picture);
    ASSERT_EQ(layout(), 0);
    LayoutView *v = view();
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR((v->header.rect.x1 - v->header.rect.x0) * 96.0 / 65536, 200, 0.02);
}

TEST_F(FlowTest, DeepNestingPostsEvent35AndShowsWhatWasLaidOut)
{
    sectionStyle("width: 240px");
    Edr_Node *first = group(section, 37);
    text(first, "shown");
    Edr_Node *n = group(section, 37);
    for (int i = 0; i < 100000; i++) {
        Edr_Node *c = nullptr;
        ASSERT_EQ(Edr_Obj_insertNewGroup(doc, n, EDR_POS_LAST_CHILD, 37, &c), 0);
        if (i)
            Edr_Obj_release(doc, n);
        n = c;
    }
    text(n, "deep");
    Edr_Obj_release(doc, n);
    ASSERT_EQ(layout(), 0);
    // The failure's notice comes through the event processor: a minute at most, not a count of
    // naps (five thousand of them were cut short on a loaded machine).
    EXPECT_TRUE(waitUntil([&] { return passFailed > 0; }, 60000));
    auto t = textItems(items(view()));
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(textOf(t[0]), "shown");
}

} // namespace

namespace {

// Documents' own underline kinds (the engine's underline slot, as the Word reader sets it): one
// line, two lines, lines under the words only, and the other kinds drawn as one line.
class UnderlineKindTest : public LayoutTest {};

TEST_F(UnderlineKindTest, KindsGiveTheirLinesAndSpaces)
{
    sectionStyle("width: 240px");
    const struct {
        int kind;
        bool underlined;
        int lines, spaces;
    } cases[] = {{0, false, 1, 1},          {KW_SOLID, true, 1, 1},  {KW_UNDERLINE_SOLID, true, 1, 1},
                 {KW_DOUBLE, true, 2, 1},   {KW_UNDERLINE_DOUBLE, true, 2, 1}, {KW_UNDERLINE_WORDS, true, 1, 0},
                 {KW_DOTTED, true, 1, 1},   {KW_THICK, true, 1, 1}};
    std::vector<Edr_Node *> paragraphs;
    for (const auto &c : cases) {
        Edr_Node *p = group(section, 88, "margin: 0; font-family: monospace");
        if (c.kind) {
            Edr_Rule *rule = nullptr;
            ASSERT_EQ(Edr_Rule_create(&rule), 0);
            Edr_StyleValue v;
            Edr_Style_clearHeader(&v);
            Edr_Style_initKeyword(&v, PROP_UNDERLINE_KIND, (uint16_t)c.kind);
            ASSERT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
            ASSERT_EQ(Edr_Obj_setAttributeProps(doc, p, rule), 0);
        }
        text(p, "two words");
        paragraphs.push_back(p);
    }
    ASSERT_EQ(layout(), 0);
    std::vector<DisplayItem *> all = items(view());
    for (size_t k = 0; k < paragraphs.size(); k++) {
        SCOPED_TRACE(cases[k].kind);
        const FontRun *run = nullptr;
        for (DisplayItem *i : textItems(all))
            if (i->node && i->node->parent == paragraphs[k])
                run = reinterpret_cast<TextItem *>(i)->run;
        ASSERT_NE(run, nullptr);
        EXPECT_EQ((run->flags & FONT_TEXT_UNDERLINE) != 0, cases[k].underlined);
        EXPECT_EQ(run->decoration.underlineCount, cases[k].lines);
        EXPECT_EQ(run->decoration.decorateSpaces, cases[k].spaces);
    }
}

} // namespace
