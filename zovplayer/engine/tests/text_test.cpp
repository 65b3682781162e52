// Edit-text fields: keys, pointer, binding to variables, fonts and drawing, on writer-made
// images. The test host's font is a block font: every unit is size / 2 + 1 pixels wide.
#include "testport.h"
#include "zovedittext.h"
#include "zovengine.h"
#include "zovport.h"
#include "zovscript.h"
#include "zovwriter.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zovw;

namespace {

struct Fb {
    int w, h;
    std::vector<uint16_t> px;
    Fb(int w_, int h_) : w(w_), h(h_), px(size_t(w_ * h_), 0) {}
    uint16_t at(int x, int y) const { return px[size_t(y * w + x)]; }
};

constexpr uint16_t kRed565 = 0xF800, kWhite565 = 0xFFFF;

Bytes placeField(int depth, int character)
{
    Place p;
    p.depth = depth;
    p.character = character;
    p.hasMatrix = true;
    return placeObject2(p);
}

// A 200 x 60 movie with one field over 0..200 px by 0..60 px. Its font does not exist, so it
// shows device text of the default 360 twips: an 18 px font, cells of 10 px (200 twips) from
// x = 2 on lines of 18 px from y = 2.
EditText field(const std::string &variable, const std::string &text, int flags = 0)
{
    EditText e;
    e.id = 5;
    e.xmin = 0; e.xmax = 4000; e.ymin = 0; e.ymax = 1200;
    e.flags = flags;
    e.font = 9; e.height = 240;   // no such font: device text
    e.variable = variable;
    e.hasText = !text.empty();
    e.text = text;
    return e;
}

class TextTest : public ::testing::Test {
protected:
    void SetUp() override { testport::reset(); }
    void TearDown() override { ZovDestroy(inst); }

    void start(const EditText &e, const Actions *frameScript = nullptr, const std::vector<Bytes> &defs = {})
    {
        Movie m(200, 60);
        m.add(setBackground(255, 255, 255));
        for (const Bytes &d : defs) m.add(d);
        m.add(defineEditText(e));
        m.add(placeField(1, e.id));
        if (frameScript) m.add(doAction(*frameScript));
        m.frame();
        Bytes img = m.image();
        inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
        ASSERT_NE(nullptr, inst);
        ZovSetQuality(inst, 0);
        ASSERT_EQ(1, ZovSetFrameBuffer(inst, fb.w, fb.h, fb.w * 2, 16, fb.px.data()));
        ZovStart(inst);
        ASSERT_NE(nullptr, f());
        ASSERT_TRUE(f()->laidOut);
    }
    ZovEditText *f() { return ZovInstanceDisplay(inst)->texts; }
    std::string text()
    {
        std::string s;
        for (int i = 0; i < f()->length; ++i) s += f()->text[i] < 128 ? char(f()->text[i]) : '#';
        return s;
    }
    std::string var(const char *name)
    {
        ASContext *c = ZovInstanceScript(inst);
        ZovPropNode *n = ASTreeFind(c->root->vars, name);
        if (!n) return "<missing>";
        char *t = ASToString(c, n->value.payload, n->value.tag);
        std::string s = t ? t : "<undefined>";
        ZovPortFree(t);
        return s;
    }
    int key(int code)
    {
        int r = ZovHandleEvent(inst, ZovEventKeyDown, code, 0);
        ZovHandleEvent(inst, ZovEventKeyUp, code, 0);
        return r;
    }
    void pointer(int code, int x, int y) { ZovHandleEvent(inst, code, x, y); }
    // Cell i of the first line, a pixel inside its left half.
    static int cellX(int i) { return 2 + 10 * i + 1; }

    Fb fb{200, 60};
    ZovInstance *inst = nullptr;
};

}  // namespace

TEST_F(TextTest, KeysEditTheFocusedFieldByItsFlags)
{
    struct Case {
        const char *what;
        int flags, maxLength;
        const char *initial;
        std::vector<int> keys;
        std::vector<int> results;
        const char *text;
        int caret;
    } cases[] = {
        {"maximum 5 with four: one more fits", 0, 5, "abcd", {'x', 'y'}, {1, 1}, "abcdx", 5},
        {"maximum 5 when full: nothing", 0, 5, "abcde", {'x'}, {1}, "abcde", 5},
        {"read-only: no edits, arrows move", ZovEditReadOnly, 0, "abc", {8, 13, 'x', 1}, {0, 0, 0, 1}, "abc", 2},
        {"single line: enter refused", 0, 0, "ab", {13}, {0}, "ab", 2},
        {"multiline: enter inserts a return", ZovEditMultiline, 0, "ab", {13}, {1}, "ab\r", 3},
        {"backspace and left", 0, 0, "abc", {1, 8}, {1, 1}, "ac", 1},
        {"right stops at the end", 0, 0, "ab", {2, 2, 'z'}, {1, 1, 1}, "abz", 3},
    };
    for (const Case &c : cases) {
        testport::reset();
        ZovDestroy(inst);
        inst = nullptr;
        EditText e = field("v", c.initial, c.flags);
        e.maxLength = c.maxLength;
        start(e);
        // The keypad gives the field the focus with its caret at the end.
        ZovEditTextFocus(ZovInstanceDisplay(inst), f());
        f()->anchor = f()->caret = f()->length;
        for (size_t i = 0; i < c.keys.size(); ++i)
            EXPECT_EQ(c.results[i], key(c.keys[i])) << c.what << " key " << i;
        EXPECT_EQ(c.text, text()) << c.what;
        EXPECT_EQ(c.caret, f()->caret) << c.what;
    }
}

TEST_F(TextTest, FieldsAndVariablesFollowEachOther)
{
    // The variable does not exist: placing the field makes it with the initial text.
    start(field("greeting", "hi"));
    EXPECT_EQ("hi", var("greeting"));
    // Typing writes it back; a script writing it replaces the text and keeps the caret inside.
    ZovEditTextFocus(ZovInstanceDisplay(inst), f());
    f()->anchor = f()->caret = 2;
    key('!');
    EXPECT_EQ("hi!", var("greeting"));
    ZovEditTextReplaceText(f(), "hello world");   // the caret may now lie far right
    f()->anchor = f()->caret = 11;
    Actions set;
    set.pushStr("greeting").pushStr("ok").op(ActSetVariable);
    const Bytes code = set.bytes();   // queued blocks point into their bytes
    ZovDisplayQueueActions(ZovInstanceDisplay(inst), ZovInstanceRoot(inst), code.data(), int(code.size()));
    ZovHandleEvent(inst, ZovEventTick, 0, 1);
    EXPECT_EQ("ok", text());
    EXPECT_EQ(2, f()->caret);
}

TEST_F(TextTest, AnExistingVariableWinsOverTheInitialText)
{
    Actions a;
    a.pushStr("n").pushInt(42).op(ActSetVariable);
    // The script runs after the placement, so the field takes the new value on the next update.
    start(field("n", "0"), &a);
    EXPECT_EQ("42", text());
}

TEST_F(TextTest, ChineseTextSurvivesAKeystroke)
{
    // GB2312 bytes of two Han characters (made by iconv) as the initial text.
    const std::string han = "\xD6\xD0\xCE\xC4";
    start(field("t", han));
    EXPECT_EQ(2, f()->length);
    ZovEditTextFocus(ZovInstanceDisplay(inst), f());
    f()->anchor = f()->caret = 2;
    key('a');
    EXPECT_EQ(han + "a", var("t"));
}

TEST_F(TextTest, PointerPlacesTheCaretSelectsAndDoubleClickTakesAWord)
{
    start(field("", "one two-three"));
    // Press on "n" and release on the second "o" of "two": that range is selected.
    pointer(ZovEventPointerDown, cellX(1), 5);
    EXPECT_EQ(f(), ZovInstanceDisplay(inst)->textFocus);
    pointer(ZovEventPointerMove, cellX(6), 5);
    pointer(ZovEventPointerUp, cellX(6), 5);
    EXPECT_EQ(1, f()->anchor);
    EXPECT_EQ(6, f()->caret);
    // Two presses at one point within half a second select the word: the hyphen ends it.
    pointer(ZovEventPointerDown, cellX(5), 5);
    pointer(ZovEventPointerUp, cellX(5), 5);
    pointer(ZovEventPointerDown, cellX(5), 5);
    EXPECT_EQ(4, f()->anchor);
    EXPECT_EQ(7, f()->caret);
    pointer(ZovEventPointerUp, cellX(5), 5);
    // A press outside every field takes the focus away.
    pointer(ZovEventPointerDown, 100, 59);
    pointer(ZovEventPointerUp, 100, 59);
    EXPECT_EQ(f(), ZovInstanceDisplay(inst)->textFocus) << "the field covers the whole movie";
}

TEST_F(TextTest, UpAndDownKeepTheColumn)
{
    start(field("", "abc\rde\rfghij", ZovEditMultiline));
    ZovEditTextFocus(ZovInstanceDisplay(inst), f());
    ASSERT_EQ(3, f()->lineCount);
    f()->caret = f()->anchor = 9;   // column 2 of "fghij"
    key(14);
    EXPECT_EQ(6, f()->caret) << "up to the end of the shorter line";
    f()->caret = f()->anchor = 9;
    key(14); key(14);
    EXPECT_EQ(2, f()->caret) << "up twice keeps column 2 when the middle line ends at it";
    key(14);
    EXPECT_EQ(2, f()->caret) << "up on the first line stays";
    key(15);
    EXPECT_EQ(6, f()->caret);
    key(15);
    EXPECT_EQ(9, f()->caret);
    key(15);
    EXPECT_EQ(12, f()->caret) << "down on the last line: the end of the text";
}

TEST_F(TextTest, LinesBreakAtReturnsFeedsAndWordsWithTheIndent)
{
    struct Case { const char *what; const char *text; int flags; int indent; std::vector<int> starts; std::vector<int> xs; } cases[] = {
        {"return keeps the indent", "a\rb", ZovEditMultiline, 100, {0, 2}, {140, 140}},
        {"line feed starts at the margin", "a\nb", ZovEditMultiline, 100, {0, 2}, {140, 40}},
        // 19 cells of 200 twips fit in 3920 twips: the words wrap after the blank, and a word
        // longer than a line breaks before the unit that passes the edge.
        {"word wrap after the last blank", "aaaaaaaaaaaaaaa bbbbbbbbbbbbbbb", ZovEditMultiline | ZovEditWordWrap, 0,
         {0, 16}, {40, 40}},
        {"a word longer than the line", "cccccccccccccccccccccc", ZovEditMultiline | ZovEditWordWrap, 0,
         {0, 19}, {40, 40}},
    };
    for (const Case &c : cases) {
        testport::reset();
        ZovDestroy(inst);
        inst = nullptr;
        EditText e = field("", c.text, c.flags);
        e.hasLayout = true;
        e.indent = c.indent;
        start(e);
        ASSERT_EQ(int(c.starts.size()), f()->lineCount) << c.what;
        for (size_t i = 0; i < c.starts.size(); ++i) {
            EXPECT_EQ(c.starts[i], f()->lines[i]) << c.what << " line " << i;
            EXPECT_EQ(c.xs[i], f()->lineX[i]) << c.what << " x of line " << i;
        }
    }
}

TEST_F(TextTest, DeviceTextIsDrawnInTheTextColourAndPasswordsAsStars)
{
    EditText e = field("", "ab cd");
    e.hasColour = true;
    e.colour = rgba(255, 0, 0);
    start(e);
    // A block fills 8 px of each 10 px cell, rows 1 to 16 of the line band.
    EXPECT_EQ(kRed565, fb.at(2 + 5, 2 + 5));
    EXPECT_EQ(kWhite565, fb.at(2 + 10 * 2 + 5, 2 + 5)) << "the blank";
    EXPECT_EQ(kRed565, fb.at(2 + 10 * 4 + 5, 2 + 5));
    EXPECT_EQ(kWhite565, fb.at(2 + 10 * 6 + 5, 2 + 5)) << "after the text";
    EXPECT_EQ(kWhite565, fb.at(2 + 10 + 9, 2 + 5)) << "between cells";
    ASSERT_FALSE(testport::state().drawnTexts.empty());
    EXPECT_EQ(u"ab cd", testport::state().drawnTexts.back());

    testport::reset();
    ZovDestroy(inst);
    inst = nullptr;
    start(field("", "secret", ZovEditPassword));
    EXPECT_EQ(u"******", testport::state().drawnTexts.back());
    EXPECT_EQ(0, fb.at(2 + 5, 2 + 5)) << "black stars";
}

TEST_F(TextTest, OutlineFieldsDrawGlyphsAndTakeOnlyWhatTheFontHas)
{
    // A font with the upper-case A and B only: a full square and an empty glyph, each 1024 wide.
    Shape square, empty;
    square.rectangle(0, -1024, 1024, 0, 1);
    Bytes font = defineFont2(1, "Caps", {square, empty}, {'A', 'B'}, 900, 124, {1024, 1024});
    EditText e = field("w", "A", ZovEditOutlines);
    e.font = 1;
    e.height = 400;   // 20 px glyphs, ascent 351 twips
    e.hasColour = true;
    e.colour = rgba(255, 0, 0);
    start(e, nullptr, {font});
    EXPECT_EQ(0, testport::state().fontsMade) << "glyph fields need no host font";
    EXPECT_EQ(kRed565, fb.at(2 + 10, 2 + 10)) << "the square of A";
    ZovEditTextFocus(ZovInstanceDisplay(inst), f());
    f()->anchor = f()->caret = 1;
    key('b');   // only B exists: taken in that case
    key('1');   // no glyph: dropped
    EXPECT_EQ("AB", text());
    EXPECT_EQ("AB", var("w"));
    EXPECT_EQ(400, f()->widths[1]);
}

TEST_F(TextTest, FontInfoGivesTheCodesOfADefineFont)
{
    Shape square;
    square.rectangle(0, -1024, 1024, 0, 1);
    EditText e = field("", "x", ZovEditOutlines);
    e.font = 1;
    e.height = 400;
    e.hasColour = true;
    e.colour = rgba(255, 0, 0);
    start(e, nullptr, {defineFont(1, {square}), defineFontInfo(1, "Ex", {'x'}, false)});
    ZovFontDescription d;
    ZovEditTextFontDescription(f(), &d);
    EXPECT_EQ(0, ZovEditTextGlyphIndex(f(), 'x', &d));
    EXPECT_EQ(0xFFFF, ZovEditTextGlyphIndex(f(), 'y', &d));
    EXPECT_EQ(kRed565, fb.at(2 + 5, 2 + 10)) << "the square of x";
}

TEST_F(TextTest, HostileFieldsEndWithoutHarm)
{
    // Bounds far beyond any screen, a text far beyond the record and a variable path into
    // nothing: the field lays out or refuses, nothing more.
    EditText e = field("a.b.c/d:e", std::string(5000, 'x'), ZovEditMultiline | ZovEditWordWrap | ZovEditBorder);
    e.xmin = -0x40000; e.xmax = 0x3FFFF; e.ymin = -0x40000; e.ymax = 0x3FFFF;
    e.hasLayout = true;
    e.leading = -30000;
    Movie m(200, 60);
    m.add(defineEditText(e));
    m.add(placeField(1, 5));
    m.frame();
    Bytes img = m.image();
    inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
    ASSERT_NE(nullptr, inst);
    ASSERT_EQ(1, ZovSetFrameBuffer(inst, fb.w, fb.h, fb.w * 2, 16, fb.px.data()));
    ZovStart(inst);
    for (int k : std::vector<int>{1, 2, 14, 15, 8, 'x', 13}) key(k);
    pointer(ZovEventPointerDown, 10, 10);
    pointer(ZovEventPointerUp, 10, 10);
    SUCCEED();
}
