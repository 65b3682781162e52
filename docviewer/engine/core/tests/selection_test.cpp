// Text selection over generated paragraphs: the units around a point (CJK punctuation included),
// the selected text and caret, extensions, replacement, and the highlight colour the painter gets.
#include "core_fixture.h"

#include "edr_selection.h"
#include "edr_style.h"
#include "rectlist.h"
#include "ustring.h"

namespace {

// Makes UTF-16 text printable in a failure message. It loses information, since every unit from
// 128 up becomes '?', so callers also compare the full strings. A null pointer gives an empty
// string.
std::string narrow(const char16_t *s)
{
    std::string out;
    for (; s && *s; s++)
        out += *s < 128 ? (char)*s : '?';
    return out;
}

// Each test gets a document with a root group and a recording painter in place of real views. The
// painter's callbacks are plain functions, so what they see goes into painted(), and the tests
// read it from there after a selection call.
class SelectionTest : public CoreEngineTest {
protected:
    void SetUp() override
    {
        CoreEngineTest::SetUp();
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        // Zero-initialised, so the callbacks not set below stay null. With no lineAt and no
        // caretBoxes, line selection and caret rectangles answer EDR_SELECT_NEEDS_LAYOUT until a
        // test installs a painter that has them.
        Edr_SelectionPainter p{};
        p.paint = [](Edr_Doc *, const Edr_Selection *s, const uint8_t rgba[4]) {
            Painted &pp = painted();
            pp.paints++;
            pp.count = s->count;
            memcpy(pp.colour, rgba, 4);
        };
        // The old selection is handed over once it is out of the document, so a redraw the
        // painter asks for cannot draw it again.
        p.clear = [](Edr_Doc *d, const Edr_Selection *old) {
            // A clear counts as wrong when it comes without the old selection, or while that
            // selection is still the one in the document's view state. Tests expect
            // clearsWhileShown to stay 0.
            painted().clears++;
            if (!old || d->viewState->selection == old)
                painted().clearsWhileShown++;
        };
        // Supplies the base colour from which the highlight is worked out. Tests change
        // painted().base before selecting to try other colours.
        p.viewColour = [](Edr_Doc *, uint8_t rgba[4]) {
            memcpy(rgba, painted().base, 4);
            return 0;
        };
        Edr_setSelectionPainter(&p);
        // The record is static and outlives a single test, so its counts and base colour are put
        // back to their defaults here.
        painted() = Painted{};
    }
    void TearDown() override
    {
        // The painter goes first, so clearing the selection cannot reach callbacks a test
        // installed over its own locals. The node references and the root follow while the
        // document still exists, because releasing them needs it; the document's own reference
        // goes last.
        Edr_setSelectionPainter(nullptr);
        Edr_Doc_clearSelection(doc);
        for (Edr_Node *n : refs)
            Edr_Doc_nodeRelease(doc, n);
        Edr_Node_releaseLocked(doc, root);
        Edr_Doc_release(doc);
        CoreEngineTest::TearDown();
    }
    struct Painted {
        int paints = 0, clears = 0, count = 0, clearsWhileShown = 0;
        uint8_t colour[4] = {};
        uint8_t base[4] = {90, 200, 255, 128};
    };
    // A function-local static, because lambdas that convert to the painter's function pointers
    // cannot capture the fixture.
    static Painted &painted()
    {
        static Painted p;
        return p;
    }

    // Builds one paragraph with a separate text node for each string, so that a test can place a
    // word or a line across a node border. Nodes are appended to the caller's vector, so indexes
    // run on from one paragraph to the next. The references belong to refs and are released in
    // TearDown; callers must not release them. The checks are EXPECT because a function that
    // returns a value cannot use ASSERT.
    Edr_Node *paragraph(std::initializer_list<std::u16string> texts, std::vector<Edr_Node *> *nodes)
    {
        Edr_Node *p = nullptr;
        EXPECT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 1, &p), 0);
        refs.push_back(p);
        for (const auto &t : texts) {
            Edr_Node *n = nullptr;
            EXPECT_EQ(Edr_Obj_insertNewText(doc, p, EDR_POS_LAST_CHILD, &n, t.data(), t.size()), 0);
            refs.push_back(n);
            nodes->push_back(n);
        }
        return p;
    }
    // The text comes back as an allocation the caller frees with Pal_Mem_free. A null result reads
    // as an empty string, so a caret and no selection look alike here; tests that need to tell
    // them apart fetch the selection record.
    std::u16string selected(int32_t *caret = nullptr)
    {
        char16_t *t = nullptr;
        EXPECT_EQ(Edr_Doc_getSelectedText(doc, &t, caret), 0);
        std::u16string s = t ? t : u"";
        Pal_Mem_free(t);
        return s;
    }
    // Joins the text nodes directly under the paragraph and skips other elements. The length comes
    // from count, not from a terminator, and the read lock is held for the whole walk.
    std::u16string paragraphText(Edr_Node *p)
    {
        std::u16string s;
        Edr_readLock(doc);
        for (Edr_Node *n = p->u.group.first; n; n = n->next)
            if (Edr_Node_getType(n) == EDR_NODE_TEXT)
                s.append(n->u.text.chars, n->u.text.count);
        Edr_readUnlock(doc);
        return s;
    }

    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    std::vector<Edr_Node *> refs;
};

TEST_F(SelectionTest, UnitsAroundAPoint)
{
    std::vector<Edr_Node *> n;
    paragraph({u"Hello wor", u"ld. Second one here"}, &n);
    // Node 2, with offsets 0 and 1 for the first word, 2 for the comma, 3 and 4 for the next word,
    // 5 for the full stop, and 6 to 8 for the last sentence with its mark.
    paragraph({u"\u4F60\u597D\uFF0C\u4E16\u754C\u3002\u518D\u89C1\uFF01"}, &n); /* 你好，世界。再见！ */
    // The fields a and b are the two offsets given to Edr_Doc_select, and node indexes the vector
    // above. For instance, offset 7 in "Hello wor" lies in a word that starts at 6, runs on
    // through "ld" in the next node and stops before the full stop, giving "world".
    struct Case {
        const char *name;
        int node;
        int32_t a, b;
        int unit;
        std::u16string text;
    } cases[] = {
        {"character", 0, 1, 1, EDR_SELECT_CHARACTER, u"e"},
        {"word across two text nodes, stopped by punctuation", 0, 7, 7, EDR_SELECT_WORD, u"world"},
        {"word takes the white space after it", 1, 6, 6, EDR_SELECT_WORD, u"Second "},
        {"first sentence with its space", 0, 2, 2, EDR_SELECT_SENTENCE, u"Hello world. "},
        {"last sentence runs to the paragraph's end", 1, 8, 8, EDR_SELECT_SENTENCE, u"Second one here"},
        {"paragraph", 1, 0, 0, EDR_SELECT_PARAGRAPH, u"Hello world. Second one here"},
        {"caret", 0, 0, 7, EDR_SELECT_CARET, u""},
        {"CJK word ends at the ideographic comma", 2, 0, 0, EDR_SELECT_WORD, u"\u4F60\u597D"},
        {"CJK sentence after the ideographic full stop", 2, 7, 7, EDR_SELECT_SENTENCE, u"\u518D\u89C1\uFF01"},
        {"CJK punctuation alone", 2, 2, 2, EDR_SELECT_WORD, u"\uFF0C"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing is cleared between cases, so each call also has to replace the selection the
        // previous case left.
        ASSERT_EQ(Edr_Doc_select(doc, n[c.node], c.a, c.b, c.unit), 0);
        // The narrowed comparison comes first for a readable message; the exact one below catches
        // differences that both turn into '?'.
        EXPECT_EQ(narrow(selected().c_str()), narrow(c.text.c_str()));
        EXPECT_EQ(selected(), c.text);
    }
    // The offsets differ on purpose: the caret lands on the second one, 7, and the first, 0, plays
    // no part.
    ASSERT_EQ(Edr_Doc_select(doc, n[0], 0, 7, EDR_SELECT_CARET), 0);
    Edr_Selection *s = nullptr;
    ASSERT_EQ(Edr_Doc_getSelection(doc, &s), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->start, 7);
    EXPECT_EQ(s->end, 7);
    EXPECT_EQ(s->caret, 7);
    EXPECT_EQ(s->anchor, n[0]);
    // The record obtained from Edr_Doc_getSelection is the caller's to destroy, and destroying it
    // leaves the document's selection in place.
    Edr_Selection_destroy(doc, s);

    EXPECT_EQ(Edr_Doc_select(doc, n[0], 0, 0, EDR_SELECT_LINE), EDR_SELECT_NEEDS_LAYOUT) << "the double has no lines";
    // An unknown unit is not an error. The call answers 0 and drops the caret selected above, so
    // the record read next is null.
    EXPECT_EQ(Edr_Doc_select(doc, n[0], 0, 0, 9), 0);
    ASSERT_EQ(Edr_Doc_getSelection(doc, &s), 0);
    EXPECT_EQ(s, nullptr) << "units above 8 leave nothing selected";
}

// A line selection takes what the painter's laid-out line holds, across text nodes, whatever
// the offset inside it; a line the painter cannot find leaves the selection as it was.
TEST_F(SelectionTest, LineUnitTakesTheLaidOutLine)
{
    std::vector<Edr_Node *> n;
    paragraph({u"Hello wor", u"ld again and", u" more"}, &n);
    // The lineAt callback cannot capture, so it finds the nodes through this static pointer. It
    // points at a local, which is fine only while this test runs; TearDown removes the painter
    // before it touches the selection.
    static std::vector<Edr_Node *> *nodes;
    nodes = &n;
    Edr_SelectionPainter p{};
    // Lines: "Hello world " and "again and more", broken inside the second node.
    p.lineAt = [](Edr_Doc *d, Edr_Node *node, int32_t offset, Edr_Node **first, int32_t *start, Edr_Node **last,
                  int32_t *end) {
        std::vector<Edr_Node *> &v = *nodes;
        // The third node, " more", has 5 characters, so a larger offset lies on no line. A
        // non-zero return is how the painter says it found none.
        if (node == v[2] && offset > 5)
            return 1;
        // In "ld again and", offsets 0 to 2 are "ld" and a space, and offset 3 is the "a" of
        // "again". The first line therefore runs from node 0 offset 0 to node 1 offset 3, the
        // second from there to offset 5 of node 2.
        const bool firstLine = node == v[0] || (node == v[1] && offset < 3);
        *first = firstLine ? v[0] : v[1];
        *start = firstLine ? 0 : 3;
        *last = firstLine ? v[1] : v[2];
        *end = firstLine ? 3 : 5;
        // Both ends are handed back with a reference of their own, taken here for the caller.
        Edr_Doc_nodeAddRef(d, *first);
        Edr_Doc_nodeAddRef(d, *last);
        return 0;
    };
    // This takes the place of the fixture's painter, so painting and clearing are not recorded in
    // this test.
    Edr_setSelectionPainter(&p);
    // Offsets 1 and 3 in node 1 fall on either side of the break, so the same node has to give two
    // different lines.
    struct Case {
        int node;
        int32_t offset;
        std::u16string text;
    } cases[] = {{0, 0, u"Hello world "}, {1, 1, u"Hello world "}, {1, 3, u"again and more"}, {2, 4, u"again and more"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        ASSERT_EQ(Edr_Doc_select(doc, n[c.node], c.offset, c.offset, EDR_SELECT_LINE), 0);
        EXPECT_EQ(selected(), c.text);
    }
    // Offset 9 makes lineAt return 1, and the same 1 comes back from Edr_Doc_select. The selection
    // of the last case in the table must survive the failed call.
    EXPECT_EQ(Edr_Doc_select(doc, n[2], 9, 9, EDR_SELECT_LINE), 1);
    EXPECT_EQ(selected(), u"again and more");
}

TEST_F(SelectionTest, ExtensionsKeepTheOtherEnd)
{
    std::vector<Edr_Node *> n;
    paragraph({u"One two three."}, &n);
    paragraph({u"Four five."}, &n);
    // Offset 4 is the "t" of "two", so the selection covers offsets 4 to 8 with the space after
    // the word.
    ASSERT_EQ(Edr_Doc_select(doc, n[0], 4, 4, EDR_SELECT_WORD), 0);
    EXPECT_EQ(selected(), u"two ");
    // Only the second offset counts when extending forward: the end goes to offset 4 of the next
    // paragraph, just after "Four". The selected text has nothing between the paragraphs.
    ASSERT_EQ(Edr_Doc_select(doc, n[1], 0, 4, EDR_SELECT_EXTEND_FORWARD), 0);
    EXPECT_EQ(selected(), u"two three.Four") << "the end moves into the next paragraph";
    // Extending backward moves the start from offset 4 to 0 in the first paragraph.
    ASSERT_EQ(Edr_Doc_select(doc, n[0], 0, 0, EDR_SELECT_EXTEND_BACKWARD), 0);
    EXPECT_EQ(selected(), u"One two three.Four") << "the start moves, the end stays";
}

TEST_F(SelectionTest, HighlightColourClampsAndSettingWins)
{
    std::vector<Edr_Node *> n;
    paragraph({u"Text"}, &n);
    // The wanted colours fit four thirds of the base, rounded down and held at 255, with alpha
    // untouched: 90 gives 120, 191 gives 254, and 200 would give 266 and so becomes 255.
    struct Case {
        uint8_t base[4];
        uint8_t want[4];
    } cases[] = {
        {{200, 255, 191, 77}, {255, 255, 254, 77}}, /* bright channels stay bright */
        {{90, 0, 3, 255}, {120, 0, 4, 255}},
    };
    for (const Case &c : cases) {
        // The base has to be in place before the selection is made, because the colour is worked
        // out and painted during that call.
        memcpy(painted().base, c.base, 4);
        ASSERT_EQ(Edr_Doc_select(doc, n[0], 0, 0, EDR_SELECT_WORD), 0);
        EXPECT_EQ(memcmp(painted().colour, c.want, 4), 0)
            << (int)painted().colour[0] << "," << (int)painted().colour[1] << "," << (int)painted().colour[2];
    }
    // The setting is read from its high byte down as red, green, blue and alpha, and is used as it
    // stands, without the brightening the base colour gets.
    Config_setIntA(ctx, ctx->pal.config, nullptr, "Drovan_SelectionFillColour", 0x11223344, 0);
    ASSERT_EQ(Edr_Doc_select(doc, n[0], 0, 0, EDR_SELECT_WORD), 0);
    const uint8_t fromSetting[4] = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(memcmp(painted().colour, fromSetting, 4), 0);
    // Two table cases and the one with the setting make three paints. The first selection had
    // nothing to clear, so there are only two clears so far.
    EXPECT_EQ(painted().paints, 3);
    EXPECT_EQ(painted().count, 1);
    EXPECT_EQ(painted().clears, 2) << "each new selection clears the old highlight";
    Edr_Doc_clearSelection(doc);
    EXPECT_EQ(painted().clears, 3);
    Edr_Doc_clearSelection(doc); /* nothing left to clear */
    EXPECT_EQ(painted().clears, 3);
    EXPECT_EQ(painted().clearsWhileShown, 0);
}

// A document's selection hook decides whether its selection is shown: the highlight is painted
// only when the hook answers 0 with its flag set; a hook that fails or clears the flag hides it,
// and without a hook the selection shows. The selection itself is made either way.
TEST_F(SelectionTest, TheSelectionHookDecidesWhetherTheHighlightIsPainted)
{
    std::vector<Edr_Node *> n;
    paragraph({u"Sheet cell text"}, &n);
    // The first two fields are what the hook is to answer; the others record how it was called.
    // Assigning Answer{rc, shown} for a new case also puts the record back to its defaults.
    struct Answer {
        int rc, shown;
        int asked = 0;
        Edr_Doc *doc = nullptr, *other = nullptr;
    };
    // Static, because the hook is passed as a plain function pointer and cannot capture a local.
    static Answer answer;
    auto hook = [](Edr_Doc *d, Edr_Doc *o, int *shown) {
        answer.asked++;
        answer.doc = d;
        answer.other = o;
        *shown = answer.shown;
        return answer.rc;
    };
    // The last case sets the flag and fails as well, which shows that the return code outweighs
    // the flag.
    struct Case {
        const char *name;
        bool install;
        int rc, shown;
        bool painted;
    } cases[] = {
        {"no hook: shown", false, 0, 0, true},
        {"the hook says shown", true, 0, 1, true},
        {"any non-zero flag is shown", true, 0, 7, true},
        {"the hook says hidden", true, 0, 0, false},
        {"the hook fails: hidden", true, EDR_NO_MEMORY, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answer = Answer{c.rc, c.shown};
        // The unary plus turns the lambda into a function pointer; without it the two arms of the
        // conditional have no common type. Passing null takes out the hook installed by an earlier
        // case.
        ASSERT_EQ(Edr_Doc_setSelectionHook(doc, c.install ? +hook : nullptr), 0);
        EXPECT_EQ(Edr_Doc_isSelectionShown(doc, doc), c.painted ? 1 : 0);
        // The paint count runs on through the whole test, so a case looks only at its own
        // difference.
        const int before = painted().paints;
        ASSERT_EQ(Edr_Doc_select(doc, n[0], 6, 6, EDR_SELECT_WORD), 0);
        EXPECT_EQ(selected(), u"cell ") << "the selection is made whether shown or not";
        EXPECT_EQ(painted().paints - before, c.painted ? 1 : 0);
        if (c.install) {
            // A lower bound only: the hook is asked by the direct question above and may be asked
            // again while selecting, and how often is left open.
            EXPECT_GE(answer.asked, 1);
            EXPECT_EQ(answer.doc, doc);
            EXPECT_EQ(answer.other, doc);
        } else {
            EXPECT_EQ(answer.asked, 0) << "a removed hook is not asked";
        }
    }
    ASSERT_EQ(Edr_Doc_setSelectionHook(doc, nullptr), 0);
    // A null document is refused with an error when the hook is set, while the question about
    // showing has no error to give and simply answers 0.
    EXPECT_EQ(Edr_Doc_setSelectionHook(nullptr, +hook), EDR_NULL_ARGUMENT);
    EXPECT_EQ(Edr_Doc_isSelectionShown(nullptr, doc), 0);
}

TEST_F(SelectionTest, ReplacementKeepsTheEndsAndLeavesACaret)
{
    std::vector<Edr_Node *> n;
    Edr_Node *p = paragraph({u"Hello wor", u"ld again"}, &n);
    // The word lies in both nodes: offsets 6 to 9 of "Hello wor" and 0 to 3 of "ld again". The
    // replacement therefore has to join what is left on either side.
    ASSERT_EQ(Edr_Doc_select(doc, n[0], 7, 7, EDR_SELECT_WORD), 0);
    ASSERT_EQ(selected(), u"world ");
    ASSERT_EQ(Edr_Doc_replaceSelection(doc, 0, u"big ", 4, nullptr), 0);
    EXPECT_EQ(paragraphText(p), u"Hello big again");
    int32_t caret = -1;
    EXPECT_EQ(selected(&caret), u"");
    // This caret is 0 beside an empty selected text, whereas the record's caret below is an offset
    // in the text node: 6 characters of "Hello " plus 4 of "big " give 10.
    EXPECT_EQ(caret, 0);
    Edr_Selection *s = nullptr;
    ASSERT_EQ(Edr_Doc_getSelection(doc, &s), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->caret, 10) << "after the inserted text";
    // The replacement may have changed which node holds the text, so the node is taken from the
    // record and not from n. The tree keeps it alive after the record is destroyed.
    Edr_Node *merged = s->nodes[0];
    Edr_Selection_destroy(doc, s);

    ASSERT_EQ(Edr_Doc_select(doc, merged, 0, 0, EDR_SELECT_PARAGRAPH), 0);
    // Null text with length 0 deletes what is selected, here the whole paragraph's content.
    ASSERT_EQ(Edr_Doc_replaceSelection(doc, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(paragraphText(p), u"\u00A0") << "an emptied paragraph keeps a no-break space";
}

// Typed carriage returns end paragraphs and line tabulations break lines. The tree is written
// as "<type.class|text|type|...>" per paragraph, "/" for a line-break group, "#" for the caret,
// "~" for the no-break space an empty paragraph holds.
TEST_F(SelectionTest, TypedParagraphAndLineBreaksSplitTheParagraph)
{
    // In the second case, offsets 6 to 10 cover "big ", so the return leaves "Hello " in the first
    // paragraph and starts the second with the caret and "world". The picture group and "tail"
    // move along, and the new paragraph takes over type 1 and class 7.
    struct Case {
        const char *name;
        int32_t from, to; /* characters of "Hello big world" selected, or of "tail" when negative */
        std::u16string typed;
        std::string tree;
    } cases[] = {
        {"plain text stays in the paragraph", 6, 9, u"new", "<1.7|Hello new# world|63|tail>"},
        {"a return splits the paragraph; the rest follows the caret", 6, 10, u"\r",
         "<1.7|Hello ><1.7|#world|63|tail>"},
        {"text on both sides of a return", 5, 10, u" one\rtwo ", "<1.7|Hello one><1.7|two #world|63|tail>"},
        {"two returns make an empty paragraph between", 5, 6, u"\r\r", "<1.7|Hello><1.7|~><1.7|#big world|63|tail>"},
        {"a return at the very start leaves an empty paragraph", 0, 0, u"\r", "<1.7|~><1.7|#Hello big world|63|tail>"},
        {"a return at the very end opens an empty paragraph", -4, -4, u"\r", "<1.7|Hello big world|63|tail><1.7|#~>"},
        {"typing at the very start", 0, 0, u"Oh ", "<1.7|Oh #Hello big world|63|tail>"},
        {"typing at the very end", -4, -4, u"!", "<1.7|Hello big world|63|tail!#>"},
        {"a line tabulation breaks the line in place", 9, 10, u"\v", "<1.7|Hello big|/|#world|63|tail>"},
        {"a break and a return together", 6, 9, u"a\vb\rc", "<1.7|Hello a|/|b><1.7|c# world|63|tail>"},
    };
    // Class lists end with a 0, which is why the walk further down stops at the first zero.
    static const int32_t classes[] = {7, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own page: one paragraph of class 7 with the text, a picture
        // group and more text after it.
        Edr_Node *page = nullptr;
        ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 1, &page), 0);
        Edr_Node *p = nullptr, *text = nullptr, *tailText = nullptr;
        ASSERT_EQ(Edr_Obj_insertNewGroup(doc, page, EDR_POS_LAST_CHILD, 1, &p), 0);
        ASSERT_EQ(Edr_Obj_setStyleClasses(doc, p, classes), 0);
        const std::u16string words = u"Hello big world";
        ASSERT_EQ(Edr_Obj_insertNewText(doc, p, EDR_POS_LAST_CHILD, &text, words.data(), words.size()), 0);
        // The null out-pointer means no reference to the picture group is handed back, so there is
        // none to release at the end of the case.
        ASSERT_EQ(Edr_Obj_insertNewGroup(doc, p, EDR_POS_LAST_CHILD, 63, nullptr), 0);
        ASSERT_EQ(Edr_Obj_insertNewText(doc, p, EDR_POS_LAST_CHILD, &tailText, u"tail", 4), 0);
        // A negative value gives an offset in "tail": -4 puts the caret at 4, after its last
        // character.
        if (c.from < 0) {
            ASSERT_EQ(Edr_Doc_select(doc, tailText, 0, -c.from, EDR_SELECT_CARET), 0);
        } else if (c.from == c.to) {
            // Equal offsets mean a caret in the first text, with nothing for the typed text to
            // replace.
            ASSERT_EQ(Edr_Doc_select(doc, text, 0, c.from, EDR_SELECT_CARET), 0);
        } else {
            // Selecting one character and then extending gives an exact range whatever the word
            // borders are. For 6 and 9, the first call takes "b" and the second moves the end to
            // 9, giving "big".
            ASSERT_EQ(Edr_Doc_select(doc, text, c.from, c.from, EDR_SELECT_CHARACTER), 0);
            ASSERT_EQ(Edr_Doc_select(doc, text, c.from, c.to, EDR_SELECT_EXTEND_FORWARD), 0);
        }
        ASSERT_EQ(Edr_Doc_replaceSelection(doc, 0, c.typed.data(), c.typed.size(), nullptr), 0);

        Edr_Selection *sel = nullptr;
        ASSERT_EQ(Edr_Doc_getSelection(doc, &sel), 0);
        ASSERT_NE(sel, nullptr);
        // Whatever was typed, the result must be a collapsed selection in a single node.
        EXPECT_EQ(sel->count, 1);
        EXPECT_EQ(sel->start, sel->end);
        std::string tree;
        // The whole tree is written out under one read lock, and the expectation follows after the
        // unlock.
        Edr_readLock(doc);
        for (Edr_Node *q = page->u.group.first; q; q = q->next) {
            tree += "<" + std::to_string(q->u.group.elementType);
            for (const int32_t *k = q->u.group.classes; k && *k; k++)
                tree += "." + std::to_string(*k);
            for (Edr_Node *n = q->u.group.first; n; n = n->next) {
                tree += "|";
                if (Edr_Node_getType(n) != EDR_NODE_TEXT) {
                    const int32_t type = n->u.group.elementType;
                    tree += type == EDR_ELEMENT_BR ? "/" : std::to_string(type);
                    continue;
                }
                std::u16string t(n->u.text.chars, (size_t)n->u.text.count);
                // The caret is an offset within the anchor node, so its mark goes into that node's
                // text only. It is put into a copy, and the document stays unchanged.
                if (n == sel->anchor)
                    t.insert(t.begin() + sel->caret, u'#');
                // The cast to char is enough because the typed and built-in texts are ASCII; the
                // no-break space is the one exception and is mapped first.
                for (char16_t ch : t)
                    tree += ch == u'\u00A0' ? '~' : (char)ch;
            }
            tree += ">";
        }
        Edr_readUnlock(doc);
        // The record is kept until here because the walk compares nodes with its anchor and uses
        // its caret.
        Edr_Selection_destroy(doc, sel);
        EXPECT_EQ(tree, c.tree);
        // The selection goes before the nodes it refers to. The references held by the test keep
        // text, tailText and p valid even if the replacement took them out of the tree. Removing
        // the page leaves the root empty for the next case.
        Edr_Doc_clearSelection(doc);
        Edr_Doc_nodeRelease(doc, text);
        Edr_Doc_nodeRelease(doc, tailText);
        Edr_Doc_nodeRelease(doc, p);
        Edr_Obj_remove(doc, page);
        Edr_Doc_nodeRelease(doc, page);
    }
}

TEST_F(SelectionTest, DocumentReleasedWithASelectionFreesIt)
{
    Edr_Doc *other = nullptr;
    Edr_Node *otherRoot = nullptr, *p = nullptr, *t = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &other, &otherRoot), 0);
    ASSERT_EQ(Edr_Obj_insertNewGroup(other, otherRoot, EDR_POS_LAST_CHILD, 1, &p), 0);
    ASSERT_EQ(Edr_Obj_insertNewText(other, p, EDR_POS_LAST_CHILD, &t, u"kept", 4), 0);
    // The document is left with a live selection on purpose. The test's node references go next,
    // so releasing the document must free the selection record without help from an earlier clear.
    ASSERT_EQ(Edr_Doc_select(other, t, 0, 0, EDR_SELECT_WORD), 0);
    Edr_Doc_nodeRelease(other, t);
    Edr_Doc_nodeRelease(other, p);
    Edr_Node_releaseLocked(other, otherRoot);
    Edr_Doc_release(other); /* the leak checker watches the selection record */
}

} // namespace

namespace {

// Copies a group's zero-ended class list in its stored order, so that order is compared too. A
// group without classes gives an empty vector.
std::vector<int32_t> classesOf(const Edr_Node *group)
{
    std::vector<int32_t> out;
    for (const int32_t *c = group->u.group.classes; c && *c; c++)
        out.push_back(*c);
    return out;
}

} // namespace

// A restyle that reuses a class rule of the document keeps the paragraph's own class, which may
// have no rule and come first in the list: the selection's style is still the reused rule.
TEST_F(SelectionTest, RestyleReusingAClassRuleReadsBackBesideAClassWithoutRule)
{
    std::vector<Edr_Node *> n;
    Edr_Node *p = paragraph({u"Alpha beta"}, &n);
    int intro = 0, big = 0;
    // Class names are interned with their leading dot, while the class attribute further down is
    // written without it, as in markup.
    ASSERT_EQ(Edr_Doc_internName(doc, u".intro", 6, &intro), 0); /* a markup class no rule styles */
    ASSERT_EQ(Edr_Doc_internName(doc, u".big", 4, &big), 0);
    // The case depends on this order: the class without a rule must come before the styled one, so
    // that a lookup stopping at the first class would find nothing.
    ASSERT_LT(intro, big);
    Edr_StyleSheet *sheet = nullptr;
    ASSERT_EQ(Edr_Doc_getOwnStyleSheet(doc, &sheet), 0);
    Edr_StyleValue size;
    Edr_Style_initInteger(&size, 10, 18);
    Edr_Rule *r = nullptr;
    ASSERT_EQ(Edr_Rule_create(&r), 0);
    ASSERT_EQ(Edr_Rule_addClassSelector(r, big), 0);
    ASSERT_EQ(Edr_Rule_appendProperty(r, &size), 0);
    // The sheet takes the rule over through the pointer's address, so the test does not destroy r,
    // unlike the rules it keeps for itself.
    ASSERT_EQ(Edr_StyleSheet_appendRule(sheet, &r), 0);
    ASSERT_EQ(Edr_Obj_setClassAttribute(doc, p, u"intro", 5), 0);

    // This rule has no selector. It only carries the properties wanted for the selection, and the
    // call compares them with the rules already in the sheet.
    Edr_Rule *values = nullptr;
    ASSERT_EQ(Edr_Rule_create(&values), 0);
    ASSERT_EQ(Edr_Rule_appendProperty(values, &size), 0);
    ASSERT_EQ(Edr_Doc_select(doc, n[0], 0, 0, EDR_SELECT_PARAGRAPH), 0);
    ASSERT_EQ(Edr_Doc_setSelectionStyle(doc, values, nullptr), 0);
    EXPECT_EQ(classesOf(p), (std::vector<int32_t>{intro, big}));
    EXPECT_EQ(Edr_StyleSheet_countRules(sheet), 1) << "the existing rule serves";
    Edr_Rule *rule = nullptr;
    ASSERT_EQ(Edr_Doc_getSelectionStyle(doc, &rule), 0);
    ASSERT_NE(rule, nullptr) << "the paragraph's style was lost behind its unstyled class";
    // The rule read back is identified by its selector as well as its properties, so it has to be
    // the reused class rule and not merely one that looks the same.
    EXPECT_EQ((int32_t)Edr_Rule_firstSelectorValue(rule), big);
    EXPECT_TRUE(Edr_Rule_equalProperties(rule, values));
    Edr_Rule_destroy(rule);
    Edr_Rule_destroy(values);
    Edr_StyleSheet_release(sheet);
}

TEST_F(SelectionTest, BlockStyleAndCaretOfTheSelection)
{
    std::vector<Edr_Node *> n;
    Edr_Node *first = paragraph({u"Alpha beta"}, &n);
    Edr_Node *second = paragraph({u"Gamma ", u"delta"}, &n);
    // Preset to a real node, so the null expected below proves that the call wrote its result even
    // with nothing selected.
    Edr_Node *block = first;
    EXPECT_EQ(Edr_Doc_getSelectionBlock(doc, &block), 0);
    EXPECT_EQ(block, nullptr) << "nothing selected";
    // A marker that is never dereferenced: it only has to differ from null, so that the null below
    // is known to come from the call.
    Edr_Rule *rule = reinterpret_cast<Edr_Rule *>(1);
    EXPECT_EQ(Edr_Doc_getSelectionStyle(doc, &rule), 0);
    EXPECT_EQ(rule, nullptr);

    // Index 2 is "delta", the second text node of the second paragraph. The block must be the
    // paragraph around it, not the text node.
    ASSERT_EQ(Edr_Doc_select(doc, n[2], 1, 1, EDR_SELECT_WORD), 0);
    ASSERT_EQ(Edr_Doc_getSelectionBlock(doc, &block), 0);
    EXPECT_EQ(block, second);
    // The block comes back with a reference for the caller to release. The check for null matters
    // only when the expectation above has failed.
    if (block)
        Edr_Doc_nodeRelease(doc, block);
    EXPECT_EQ(Edr_Doc_getSelectionStyle(doc, &rule), 0);
    EXPECT_EQ(rule, nullptr) << "no class yet";

    // A class rule of the document's sheet styles the first paragraph (class="big" in markup).
    // An element's rule with the same properties comes first: it gives no class.
    int big = 0, para = 0;
    ASSERT_EQ(Edr_Doc_internName(doc, u".big", 4, &big), 0);
    ASSERT_EQ(Edr_Doc_internName(doc, u"p", 1, &para), 0);
    Edr_StyleSheet *sheet = nullptr;
    ASSERT_EQ(Edr_Doc_getOwnStyleSheet(doc, &sheet), 0);
    Edr_StyleValue size;
    Edr_Style_initInteger(&size, 10, 18);
    // The order of the two keys sets the order of the rules: the type rule for "p" first, the
    // class rule second. A search by properties that stopped at the first match would pick a rule
    // that has no class to give.
    for (int key : {para, big}) {
        Edr_Rule *r = nullptr;
        ASSERT_EQ(Edr_Rule_create(&r), 0);
        ASSERT_EQ(key == big ? Edr_Rule_addClassSelector(r, key) : Edr_Rule_addTypeSelector(r, key), 0);
        ASSERT_EQ(Edr_Rule_appendProperty(r, &size), 0);
        ASSERT_EQ(Edr_StyleSheet_appendRule(sheet, &r), 0);
    }
    ASSERT_EQ(Edr_Obj_setClassAttribute(doc, first, u"big", 3), 0);
    ASSERT_NE(first->u.group.classes, nullptr);
    ASSERT_EQ(first->u.group.classes[0], big);
    ASSERT_EQ(Edr_Doc_select(doc, n[0], 1, 1, EDR_SELECT_WORD), 0);
    ASSERT_EQ(Edr_Doc_getSelectionStyle(doc, &rule), 0);
    ASSERT_NE(rule, nullptr);
    ASSERT_NE(Edr_Rule_findProperty(rule, 10), nullptr);
    EXPECT_EQ(Edr_Rule_findProperty(rule, 10)->v1, 18);
    Edr_Rule_destroy(rule);

    // The same properties reuse the class; new ones make one class, made once.
    Edr_Rule *values = nullptr;
    ASSERT_EQ(Edr_Rule_create(&values), 0);
    ASSERT_EQ(Edr_Rule_appendProperty(values, &size), 0);
    ASSERT_EQ(Edr_Doc_select(doc, n[1], 1, 1, EDR_SELECT_PARAGRAPH), 0);
    ASSERT_EQ(Edr_Doc_setSelectionStyle(doc, values, nullptr), 0);
    ASSERT_NE(second->u.group.classes, nullptr);
    EXPECT_EQ(second->u.group.classes[0], big);
    // Still the two rules added above, so reusing the class made no new one.
    EXPECT_EQ(Edr_StyleSheet_countRules(sheet), 2);
    Edr_StyleValue colour;
    const uint8_t red[4] = {255, 0, 0, 255};
    Edr_Style_initColour(&colour, 20, red);
    // The rule now holds both size and colour, which no rule of the sheet matches, so the next
    // call has to make a class.
    ASSERT_EQ(Edr_Rule_appendProperty(values, &colour), 0);
    Edr_Rule *made = nullptr;
    ASSERT_EQ(Edr_Doc_setSelectionStyle(doc, values, &made), 0);
    ASSERT_NE(made, nullptr);
    const int32_t newClass = (int32_t)Edr_Rule_firstSelectorValue(made);
    EXPECT_NE(newClass, big);
    EXPECT_EQ(classesOf(second), (std::vector<int32_t>{big, newClass})) << "the group's other class stays";
    EXPECT_TRUE(Edr_Rule_equalProperties(made, values));
    // The rule handed back through the out-pointer is the caller's to destroy; the sheet still
    // counts its own afterwards.
    Edr_Rule_destroy(made);
    EXPECT_EQ(Edr_StyleSheet_countRules(sheet), 3);
    // The new class reads as markup writes it, and reads back as the same class.
    char16_t *classText = nullptr;
    ASSERT_EQ(Edr_Obj_getClassText(doc, second, &classText), 0);
    ASSERT_NE(classText, nullptr);
    EXPECT_EQ(std::u16string(classText), u"big edrsel1");
    // Writing the text back must find the names already interned. If it made new ones, the class
    // list compared below would differ.
    ASSERT_EQ(Edr_Obj_setClassAttribute(doc, second, classText, Ustring_strlen(classText)), 0);
    Pal_Mem_free(classText);
    EXPECT_EQ(classesOf(second), (std::vector<int32_t>{big, newClass}));
    // The markup's class stays beside the restyle's, which the selection's style reads.
    ASSERT_EQ(Edr_Doc_select(doc, n[0], 0, 0, EDR_SELECT_PARAGRAPH), 0);
    // The first paragraph now asks for the same size and colour, so it shares the class made for
    // the second one and the count stays at 3.
    ASSERT_EQ(Edr_Doc_setSelectionStyle(doc, values, nullptr), 0);
    EXPECT_EQ(classesOf(first), (std::vector<int32_t>{big, newClass}));
    EXPECT_EQ(Edr_StyleSheet_countRules(sheet), 3);
    ASSERT_EQ(Edr_Doc_getSelectionStyle(doc, &rule), 0);
    ASSERT_NE(rule, nullptr);
    EXPECT_TRUE(Edr_Rule_equalProperties(rule, values));
    Edr_Rule_destroy(rule);
    // A second restyle takes the first one's place. The next free name is one no element of
    // the markup uses ("edrsel2" is a class of the first paragraph, without a rule).
    ASSERT_EQ(Edr_Obj_setClassAttribute(doc, first, u"big edrsel2", 11), 0);
    const int32_t markupClass = Edr_Doc_findName(doc, u".edrsel2");
    ASSERT_NE(markupClass, 0);
    ASSERT_EQ(Edr_Doc_select(doc, n[1], 0, 0, EDR_SELECT_PARAGRAPH), 0);
    Edr_StyleValue width;
    Edr_Style_initInteger(&width, 90, 100);
    // With a third property the values match no rule again. The name "edrsel2" is taken, so the
    // new class has to be "edrsel3".
    ASSERT_EQ(Edr_Rule_appendProperty(values, &width), 0);
    ASSERT_EQ(Edr_Doc_setSelectionStyle(doc, values, &made), 0);
    ASSERT_NE(made, nullptr);
    const int32_t thirdClass = (int32_t)Edr_Rule_firstSelectorValue(made);
    Edr_Rule_destroy(made);
    EXPECT_EQ(thirdClass, Edr_Doc_findName(doc, u".edrsel3"));
    EXPECT_EQ(classesOf(second), (std::vector<int32_t>{big, thirdClass})) << "the earlier restyle's class goes";
    EXPECT_EQ(classesOf(first), (std::vector<int32_t>{big, markupClass})) << "another paragraph keeps its own";
    // The rule for "edrsel1" stays in the sheet although no paragraph uses its class any more: the
    // type rule, "big", "edrsel1" and "edrsel3" make four.
    EXPECT_EQ(Edr_StyleSheet_countRules(sheet), 4);
    Edr_Rule_destroy(values);
    Edr_StyleSheet_release(sheet);

    // The caret's boxes come from the views; without them there is no answer.
    RectList boxes = nullptr;
    int view = -1;
    EXPECT_EQ(Edr_Doc_getCaretRectangle(doc, &boxes, &view), EDR_SELECT_NEEDS_LAYOUT);
    Edr_SelectionPainter p{};
    p.caretBoxes = [](Edr_Doc *, Edr_Node *node, int32_t offset, RectList list, int *v) {
        *v = 3;
        return RectList_add(list, node, offset * 10, 0, offset * 10, 12);
    };
    Edr_setSelectionPainter(&p);
    // The caret at offset 4 gives x = 4 * 10 = 40 on both sides of the box.
    ASSERT_EQ(Edr_Doc_select(doc, n[2], 0, 4, EDR_SELECT_CARET), 0);
    ASSERT_EQ(Edr_Doc_getCaretRectangle(doc, &boxes, &view), 0);
    ASSERT_NE(boxes, nullptr);
    Rect b;
    RectList_getBounds(boxes, &b);
    EXPECT_EQ(b.x0, 40);
    EXPECT_EQ(b.x1, 40);
    EXPECT_EQ(b.y1, 12);
    // The list keeps the node passed by the callback as its owner, so the caret's box can be
    // traced back to its text node.
    EXPECT_EQ(boxes->owner, n[2]);
    EXPECT_EQ(view, 3);
    RectList_destroy(&boxes);
    Edr_Doc_clearSelection(doc);
    // With nothing selected the call succeeds and gives no boxes, which differs from the missing
    // callback above, where it answers EDR_SELECT_NEEDS_LAYOUT.
    ASSERT_EQ(Edr_Doc_getCaretRectangle(doc, &boxes, &view), 0);
    EXPECT_EQ(boxes, nullptr);
}
