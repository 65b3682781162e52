// The element cursor's stops: with stop-at-position set, a change of position to absolute or to a
// point is handed out as the end of the content; with stop-at-unaligned-cell set, so is an element
// not anchored to the top, middle or bottom. The entry stays where it is and comes out once the
// stop is cleared; what lies around it reads as without the stop.
#include "layout_fixture.h"

#include "edr_style.h"
#include "flowwalker.h"
#include "layout_style.h"

namespace {

enum { DIV = 37 };

class ElementCursorTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        block = group(section, DIV, "display: block");
    }
    void TearDown() override
    {
        ElementCursor_destroy(cursor);
        ops->release(blockStyle);
        LayoutTest::TearDown();
    }
    void change(const Edr_StyleValue &v)
    {
        Edr_StyleValue copy = v;
        Edr_Node *n = nullptr;
        ASSERT_EQ(Edr_Obj_insertNewStyleChange(doc, block, EDR_POS_LAST_CHILD, &n, &copy), 0);
        held.push_back(n);
    }
    void keyword(int property, int value)
    {
        Edr_StyleValue v;
        Edr_Style_clearHeader(&v);
        Edr_Style_initKeyword(&v, property, (uint16_t)value);
        change(v);
    }
    void pair(LayoutUnit x, LayoutUnit y)
    {
        Edr_StyleValue v;
        Edr_Style_clearHeader(&v);
        Edr_Style_initPair(&v, PROP_POSITION, EDR_STYLE_PAIR, x, y);
        change(v);
    }
    // A block child anchored as given (0: no anchor), holding its name as text.
    void cell(int anchor, const std::string &name)
    {
        Edr_Node *g = group(block, DIV, "display: block");
        if (anchor) {
            Edr_Rule *rule = nullptr;
            ASSERT_EQ(Edr_Rule_create(&rule), 0);
            Edr_StyleValue v;
            Edr_Style_clearHeader(&v);
            Edr_Style_initKeyword(&v, PROP_ENGINE_ANCHOR, (uint16_t)anchor);
            ASSERT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
            ASSERT_EQ(Edr_Obj_setStyleProps(doc, g, rule), 0);
        }
        text(g, name);
    }
    void open()
    {
        ASSERT_EQ(ops->compute(ops->user, doc, nullptr, block, &blockStyle), 0);
        ASSERT_EQ(ElementCursor_create(&cursor, ops, doc, block, blockStyle, 0), 0);
    }
    // What an entry is: its text, the position change's kind, left, or the element's first text.
    std::string nameOf(const CursorEntry &e)
    {
        switch (Edr_Node_getType(e.node)) {
        case EDR_NODE_TEXT:
            return std::string(e.node->u.text.chars, e.node->u.text.chars + e.node->u.text.count);
        case EDR_NODE_STYLE: {
            const int32_t p = Edr_Style_getProperty(&e.node->u.style), t = e.node->u.style.type;
            if (p != PROP_POSITION)
                return p == PROP_LEFT ? "left" : "style";
            return t == EDR_STYLE_PAIR ? "pair" : t == KW_ABSOLUTE ? "absolute" : t == KW_RELATIVE ? "relative" : "?";
        }
        case EDR_NODE_GROUP: {
            Edr_Node *t = Edr_Node_getFirstChild(e.node);
            return t && Edr_Node_getType(t) == EDR_NODE_TEXT ? std::string(t->u.text.chars, t->u.text.chars + t->u.text.count)
                                                             : "group";
        }
        default:
            return "other";
        }
    }
    // The whole content read with the stops set; at each stop a "|" and the stops cleared for one
    // entry, which is then read, and set again.
    std::string readAll(bool atPosition, bool atUnaligned)
    {
        auto set = [&] {
            if (atPosition)
                ElementCursor_setStopAtPosition(cursor);
            if (atUnaligned)
                ElementCursor_setStopAtUnalignedCell(cursor);
        };
        set();
        std::string out;
        for (int guard = 0; guard < 100; guard++) {
            CursorEntry e;
            EXPECT_EQ(ElementCursor_next(cursor, &e), 0);
            if (!e.node) {
                ElementCursor_clearStopAtPosition(cursor);
                ElementCursor_clearStopAtUnalignedCell(cursor);
                EXPECT_EQ(ElementCursor_next(cursor, &e), 0);
                if (!e.node)
                    return out; /* the real end */
                out += "| ";
                set();
            }
            out += nameOf(e) + " ";
            ElementCursor_dropConsumed(cursor);
        }
        ADD_FAILURE() << "no end";
        return out;
    }

    const LayoutStyleOps *ops = &LayoutBasicStyle_ops;
    Edr_Node *block = nullptr;
    LayoutStyle *blockStyle = nullptr;
    ElementCursor *cursor = nullptr;
};

TEST_F(ElementCursorTest, StopsHandOutTheEndAtTheirEntriesUntilCleared)
{
    text(block, "a");
    pair(Layout_fromPx(10), Layout_fromPx(-20));
    text(block, "b");
    keyword(PROP_POSITION, KW_ABSOLUTE);
    text(block, "c");
    keyword(PROP_POSITION, KW_RELATIVE);
    text(block, "d");
    keyword(PROP_LEFT, KW_AUTO);
    cell(0, "none");
    cell(KW_TOP, "top");
    cell(KW_MIDDLE, "middle");
    cell(KW_BOTTOM, "bottom");
    cell(KW_CENTER, "centre"); /* the grid's word for the middle is not the cursor's */
    text(block, "e");
    const struct {
        bool atPosition, atUnaligned;
        const char *expected;
    } cases[] = {
        {false, false, "a pair b absolute c relative d left none top middle bottom centre e "},
        {true, false, "a | pair b | absolute c relative d left none top middle bottom centre e "},
        {false, true, "a pair b absolute c relative d left | none top middle bottom | centre e "},
        {true, true, "a | pair b | absolute c relative d left | none top middle bottom | centre e "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.atPosition) + std::to_string(c.atUnaligned));
        ElementCursor_destroy(cursor);
        cursor = nullptr;
        ops->release(blockStyle);
        blockStyle = nullptr;
        open();
        EXPECT_EQ(readAll(c.atPosition, c.atUnaligned), c.expected);
    }
}

// A stop holds however often the cursor is asked, keeps the entry's place for a rewind to the
// line's mark, and leaves the offset reached in a text before it.
TEST_F(ElementCursorTest, AStopHoldsUntilClearedAndKeepsTheMark)
{
    text(block, "abc");
    pair(0, 0);
    text(block, "d");
    open();
    ElementCursor_setStopAtPosition(cursor);
    ElementCursor_mark(cursor);
    CursorEntry e;
    ASSERT_EQ(ElementCursor_next(cursor, &e), 0);
    ASSERT_EQ(nameOf(e), "abc");
    e.offset = 2; /* two characters placed, the rest continues */
    ElementCursor_pushBack(cursor, &e);
    ASSERT_EQ(ElementCursor_next(cursor, &e), 0);
    EXPECT_EQ(e.offset, 2);
    for (int k = 0; k < 3; k++) {
        ASSERT_EQ(ElementCursor_next(cursor, &e), 0);
        EXPECT_EQ(e.node, nullptr) << "call " << k;
        EXPECT_EQ(e.style, nullptr);
    }
    ElementCursor_rewindToMark(cursor);
    EXPECT_TRUE(ElementCursor_atMark(cursor));
    ASSERT_EQ(ElementCursor_next(cursor, &e), 0);
    EXPECT_EQ(nameOf(e), "abc");
    EXPECT_EQ(e.offset, 0) << "as it was at the mark";
    ElementCursor_clearStopAtPosition(cursor);
    ASSERT_EQ(ElementCursor_next(cursor, &e), 0);
    EXPECT_EQ(nameOf(e), "pair");
    ASSERT_EQ(ElementCursor_next(cursor, &e), 0);
    EXPECT_EQ(nameOf(e), "d");
    ASSERT_EQ(ElementCursor_next(cursor, &e), 0);
    EXPECT_EQ(e.node, nullptr);
}

} // namespace

namespace {

// Pushing back: the entry comes out again at the offset it was pushed back with, and its repeat
// count grows while that offset stays (the line filler gives up on an entry that never fits);
// rewinding to the mark hands out the entries read since with the offsets they had then.
TEST_F(ElementCursorTest, PushBackCountsRepeatsAndRewindRestoresOffsets)
{
    text(block, "one two");
    text(block, "three");
    text(block, "four");
    open();
    CursorEntry e;
    const struct {
        int32_t offset;  /* pushed back with */
        int32_t repeat;  /* the count it then comes out with */
    } pushes[] = {{4, 0}, {4, 1}, {4, 2}, {5, 0}, {5, 1}};
    ASSERT_EQ(ElementCursor_next(cursor, &e), 0);
    for (const auto &p : pushes) {
        SCOPED_TRACE(p.offset);
        e.offset = p.offset;
        ElementCursor_pushBack(cursor, &e);
        ASSERT_EQ(ElementCursor_next(cursor, &e), 0);
        ASSERT_EQ(nameOf(e), "one two");
        EXPECT_EQ(e.offset, p.offset);
        EXPECT_EQ(e.repeat, p.repeat);
    }
    ElementCursor_pushBack(cursor, &e); /* read once more below, before the next entry */
    ASSERT_EQ(ElementCursor_next(cursor, &e), 0);
    ASSERT_EQ(ElementCursor_next(cursor, &e), 0);
    EXPECT_EQ(nameOf(e), "three");
    e.offset = 2;
    ElementCursor_pushBack(cursor, &e);
    ElementCursor_mark(cursor);
    CursorEntry three, four;
    ASSERT_EQ(ElementCursor_next(cursor, &three), 0);
    ASSERT_EQ(ElementCursor_next(cursor, &four), 0);
    EXPECT_EQ(three.offset, 2);
    EXPECT_EQ(nameOf(four), "four");
    four.offset = 3;
    ElementCursor_pushBack(cursor, &four);
    EXPECT_FALSE(ElementCursor_atMark(cursor));
    ElementCursor_rewindToMark(cursor);
    EXPECT_TRUE(ElementCursor_atMark(cursor));
    ASSERT_EQ(ElementCursor_next(cursor, &e), 0);
    EXPECT_EQ(nameOf(e), "three");
    EXPECT_EQ(e.offset, 2) << "the offset it had at the mark";
    ASSERT_EQ(ElementCursor_next(cursor, &e), 0);
    EXPECT_EQ(nameOf(e), "four");
    EXPECT_EQ(e.offset, 0) << "from its start";
    ASSERT_EQ(ElementCursor_next(cursor, &e), 0);
    EXPECT_EQ(e.node, nullptr) << "the end";
    // Dropping what was read forgets the mark and keeps nothing to re-read.
    ElementCursor_dropConsumed(cursor);
    ElementCursor_rewindToMark(cursor);
    ASSERT_EQ(ElementCursor_next(cursor, &e), 0);
    EXPECT_EQ(e.node, nullptr);
}

// Entries set aside come back in the order they were set aside, each holding its style.
TEST_F(ElementCursorTest, DeferredEntriesComeBackInOrder)
{
    text(block, "a");
    cell(KW_TOP, "float");
    text(block, "b");
    open();
    CursorEntry e;
    std::vector<std::string> deferred;
    for (;;) {
        ASSERT_EQ(ElementCursor_next(cursor, &e), 0);
        if (!e.node)
            break;
        if (nameOf(e) != "b") {
            ASSERT_EQ(ElementCursor_defer(cursor, &e), 0);
        }
    }
    ElementCursor_dropConsumed(cursor); /* the main list's references go; the deferred ones stay */
    for (;;) {
        ElementCursor_nextDeferred(cursor, &e);
        if (!e.node)
            break;
        EXPECT_NE(e.style, nullptr);
        deferred.push_back(nameOf(e));
    }
    EXPECT_EQ(deferred, (std::vector<std::string>{"a", "float"}));
}

} // namespace
