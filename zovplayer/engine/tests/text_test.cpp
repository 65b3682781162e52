// Edit-text fields: keys, pointer, binding to variables, fonts and drawing, on writer-made
// images. The test host's font is a block font: every unit is size / 2 + 1 pixels wide.
#include "testport.h"
#include "zovedittext.h"
#include "zovlyrics.h"
#include "zovmovie.h"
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

TEST_F(TextTest, AKeyThatLeavesTheVariableBehindCallsItsChangedFrame)
{
    // Enter puts a return into the text without writing the variable: the frame "t_changed"
    // runs its script without moving the playhead.
    Movie m(200, 60);
    m.add(setBackground(255, 255, 255));
    m.add(defineEditText(field("t", "ab", ZovEditMultiline)));
    m.add(placeField(1, 5));
    m.add(doAction(Actions().op(ActStop)));
    m.frame();
    m.add(frameLabel("t_changed"));
    m.add(doAction(Actions().pushStr("fired").pushInt(1).op(ActSetVariable)));
    m.frame();
    Bytes img = m.image();
    inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
    ASSERT_NE(nullptr, inst);
    ZovSetQuality(inst, 0);
    ASSERT_EQ(1, ZovSetFrameBuffer(inst, fb.w, fb.h, fb.w * 2, 16, fb.px.data()));
    ZovStart(inst);
    ZovEditTextFocus(ZovInstanceDisplay(inst), f());
    f()->anchor = f()->caret = 2;
    key('c');
    EXPECT_EQ("<missing>", var("fired")) << "a typed letter is written to the variable";
    key(13);
    EXPECT_EQ("1", var("fired"));
    EXPECT_EQ(0, ZovInstanceRoot(inst)->frame);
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

// Dragging a selection out of the box scrolls the text towards the pointer, one line at each
// layout, no further than the last line; the scroll stops with the release.
TEST_F(TextTest, DraggingPastTheBoxScrollsTheText)
{
    start(field("", "a\rb\rc\rd\re\rf", ZovEditMultiline));
    ASSERT_EQ(6, f()->lineCount);
    const int visible = ZovEditTextVisibleLines(f());
    ASSERT_GE(visible, 2);
    ASSERT_LT(visible, 5);
    pointer(ZovEventPointerDown, cellX(0), 5);
    EXPECT_EQ(0, f()->firstLine);
    int seen = 0;
    for (int i = 0; i < 6; ++i) {
        pointer(ZovEventPointerMove, cellX(0), 59 + (i & 1));   // below the box (it ends at 58 px)
        EXPECT_GE(f()->firstLine, seen) << "never back up while below";
        seen = f()->firstLine;
    }
    EXPECT_EQ(6 - visible, f()->firstLine) << "the last lines show, no further";
    pointer(ZovEventPointerMove, cellX(0), 0);   // above the box
    EXPECT_EQ(5 - visible, f()->firstLine);
    const int held = f()->firstLine;
    pointer(ZovEventPointerUp, cellX(0), 0);
    for (int i = 0; i < 3; ++i) ZovHandleEvent(inst, ZovEventTick, 0, 1000 * (i + 1));
    EXPECT_EQ(held, f()->firstLine) << "no scrolling once released";
}

TEST_F(TextTest, DraggingPastTheRightEdgeScrollsALongLine)
{
    start(field("", "abcdefghijklmnopqrstuvwxyz0123"));   // 300 px of text in a 196 px box
    pointer(ZovEventPointerDown, cellX(0), 5);
    for (int i = 0; i < 40; ++i) pointer(ZovEventPointerMove, 199 + (i & 1), 5);
    const int far = f()->hscroll;
    EXPECT_GT(far, 0);
    EXPECT_LT(far, 30) << "stops once the line's end shows";
    pointer(ZovEventPointerMove, 0, 5);   // left of the box
    EXPECT_EQ(far - 1, f()->hscroll);
    pointer(ZovEventPointerUp, 0, 5);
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

// The font description names the field's font as its record does: a DefineFont2 its own name, a
// DefineFont its DefineFontInfo's name; a device-text field with a Shift-JIS font the Japanese
// name; no font, a DefineFont without info or a name running past its tag the default.
TEST_F(TextTest, FontDescriptionsNameTheFont)
{
    Shape square;
    square.rectangle(0, -1024, 1024, 0, 1);
    const Bytes caps = defineFont2(1, "Caps", {square}, {'A'});
    // The body's flags byte and name length byte, after the tag header and the id.
    const size_t body = (caps[0] & 0x3f) == 0x3f ? 6 : 2;
    Bytes shiftJis = caps;
    shiftJis[body + 2] |= 0x40;
    Bytes cut = caps;
    cut[body + 4] = 200;
    const std::string japanese = "MS P\x83\x53\x83\x56\x83\x62\x83\x4E";
    const struct {
        const char *what;
        std::vector<Bytes> defs;
        int font, flags;
        std::string name;
    } cases[] = {
        {"DefineFont2 with outlines", {caps}, 1, ZovEditOutlines, "Caps"},
        {"DefineFont2 as device text", {caps}, 1, 0, "Caps"},
        {"Shift-JIS as device text", {shiftJis}, 1, 0, japanese},
        {"Shift-JIS with outlines", {shiftJis}, 1, ZovEditOutlines, "Caps"},
        {"DefineFont with its info", {defineFont(1, {square}), defineFontInfo(1, "Ex", {'x'}, false)}, 1, 0, "Ex"},
        {"DefineFont alone", {defineFont(1, {square})}, 1, 0, "Times New Roman"},
        {"no such font", {}, 9, 0, "Times New Roman"},
        {"a name past its tag", {cut}, 1, 0, "Times New Roman"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ZovDestroy(inst);
        inst = nullptr;
        EditText e = field("", "A", c.flags);
        e.font = c.font;
        e.height = 400;
        start(e, nullptr, c.defs);
        ZovFontDescription d;
        ZovEditTextFontDescription(f(), &d);
        EXPECT_EQ(c.name, std::string(d.name));
    }
}

// A focused field that the next frame removes and places again at its depth, for the same
// variable (in any case), is focused again with its selection; a field of another variable there
// is not. A jump back that keeps the field's object keeps it focused.
TEST_F(TextTest, AFieldPlacedAgainGetsItsFocusBack)
{
    const struct {
        const char *what;
        std::string secondVariable;   // the field the second frame places, "" for none
        bool jumpBack;
        bool focused;
    } cases[] = {
        {"placed again", "name", false, true},
        {"placed again, variable in another case", "NAME", false, true},
        {"another variable", "other", false, false},
        {"a jump back keeps it", "", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ZovDestroy(inst);
        inst = nullptr;
        testport::reset();
        Movie m(200, 60);
        m.add(setBackground(255, 255, 255));
        m.add(defineEditText(field("name", "hello")));
        m.add(placeField(1, 5));
        m.frame();
        if (!c.secondVariable.empty()) {
            EditText second = field(c.secondVariable, "hello");
            second.id = 6;
            m.add(defineEditText(second));
            m.add(removeObject2(1));
            m.add(placeField(1, 6));
            m.add(doAction(Actions().op(ActStop)));
        } else {
            m.add(doAction(Actions().gotoFrame(0).op(ActStop)));
        }
        m.frame();
        Bytes img = m.image();
        inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
        ASSERT_NE(nullptr, inst);
        ASSERT_EQ(1, ZovSetFrameBuffer(inst, fb.w, fb.h, fb.w * 2, 16, fb.px.data()));
        ZovStart(inst);
        ZovDisplay *d = ZovInstanceDisplay(inst);
        ZovEditText *first = f();
        ASSERT_NE(nullptr, first);
        ZovEditTextFocus(d, first);
        first->anchor = 1;
        first->caret = 4;

        ZovHandleEvent(inst, ZovEventTick, 0, 1);
        ZovHandleEvent(inst, ZovEventTick, 0, 1);
        ASSERT_NE(nullptr, f());
        EXPECT_EQ(c.jumpBack ? 0 : 1, ZovInstanceRoot(inst)->frame);
        if (!c.focused) {
            EXPECT_EQ(nullptr, d->textFocus);
            continue;
        }
        ASSERT_EQ(f(), d->textFocus);
        EXPECT_EQ(nullptr, f()->next) << "one field stands";
        EXPECT_EQ(1, f()->anchor);
        EXPECT_EQ(4, f()->caret);
        EXPECT_EQ(0, d->focusSnapshot.depth) << "the snapshot lasts only through the frame";
        key('X');
        EXPECT_EQ("hXo", text());
    }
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

// ---- lyrics ----

namespace {

struct Entry { int start, end; uint32_t colour; std::u16string text; };

// Tag 202's body: the count, then per entry its times in tenths of a second, colour and text.
Bytes lyricsBody(const std::vector<Entry> &entries, int count = -1)
{
    BitWriter w;
    w.u16(count < 0 ? uint32_t(entries.size()) : uint32_t(count));
    for (const Entry &e : entries) {
        w.u16(e.start); w.u16(e.end); w.u32(e.colour);
        for (char16_t c : e.text) w.u16(c);
        w.u16(0);
    }
    return w.take();
}

std::u16string line(const ZovLyrics &l, int k) { return std::u16string(reinterpret_cast<const char16_t *>(l.line[k]), size_t(l.count[k])); }

}  // namespace

TEST(Lyrics, TwoLinesFollowTheClockAndTheSungPartGrows)
{
    testport::reset();
    const Bytes body = lyricsBody({{0, 20, 0xFF00, u"ab~cd"}, {30, 50, 0xFF0000, u"ef"}});
    ZovLyrics l;
    memset(&l, 0, sizeof l);
    ASSERT_EQ(1, ZovLyricsParse(&l, body.data(), int(body.size())));
    const uint32_t t0 = 1000000;
    ZovLyricsStart(&l, t0);
    ZovLyricsRefresh(&l, t0);   // the first refresh re-bases the clock to its own time
    struct Case { uint32_t at; int result; std::u16string one, two; int sung1, sung2; } cases[] = {
        {1000, 1, u"abcd", u"ef", 2, 0},     // 5 x 1000 / 2000 = 2 source units: a and b
        {2500, 1, u"abcd", u"ef", 4, 0},     // after its end, before the next start: all sung
        {3500, 1, u"abcd", u"ef", 0, 0},     // the second entry is current on line 2: 2 x 500 / 2000
        {4000, 1, u"abcd", u"ef", 0, 1},
        {5000, 0, u"", u"", 0, 0},           // after the last entry's end: nothing
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.result, ZovLyricsRefresh(&l, t0 + c.at)) << c.at;
        EXPECT_EQ(c.one, line(l, 0)) << c.at;
        EXPECT_EQ(c.two, line(l, 1)) << c.at;
        EXPECT_EQ(c.sung1, l.sung[0]) << c.at;
        EXPECT_EQ(c.sung2, l.sung[1]) << c.at;
    }
    ZovLyricsReset(&l);
}

TEST(Lyrics, PausesHoldTheHighlightAndLinesAlternate)
{
    testport::reset();
    const Bytes body = lyricsBody({{0, 10, 1, u"aa"}, {10, 20, 2, u"bb"}, {20, 30, 3, u"cc"}, {30, 40, 4, u"dd"}});
    ZovLyrics l;
    memset(&l, 0, sizeof l);
    ASSERT_EQ(1, ZovLyricsParse(&l, body.data(), int(body.size())));
    ZovLyricsStart(&l, 5000);
    ZovLyricsRefresh(&l, 5000);   // the first refresh re-bases the clock
    ZovLyricsRefresh(&l, 5500);
    EXPECT_EQ(1, l.sung[0]);
    ZovLyricsPause(&l, 5500);
    EXPECT_EQ(0, ZovLyricsRefresh(&l, 15500)) << "paused: nothing changes";
    ZovLyricsResume(&l, 15500);
    ZovLyricsRefresh(&l, 15500);
    EXPECT_EQ(1, l.sung[0]) << "the highlight goes on where it stopped";
    struct Step { uint32_t at; std::u16string one, two; } steps[] = {
        {16600, u"cc", u"bb"}, {17600, u"cc", u"dd"}, {18600, u"cc", u"dd"}};
    for (const Step &st : steps) {
        ZovLyricsRefresh(&l, st.at);
        EXPECT_EQ(st.one, line(l, 0)) << st.at;
        EXPECT_EQ(st.two, line(l, 1)) << st.at;
    }
    ZovLyricsReset(&l);
}

TEST(Lyrics, RefusedAndCutBodies)
{
    testport::reset();
    ZovLyrics l;
    memset(&l, 0, sizeof l);
    std::vector<Entry> many(201, Entry{0, 1, 0, u"x"});
    Bytes body = lyricsBody(many);
    EXPECT_EQ(0, ZovLyricsParse(&l, body.data(), int(body.size()))) << "more than 200 entries";
    // A line longer than a line buffer is cut, and a text running off the body ends there.
    body = lyricsBody({{0, 20, 0, std::u16string(60, u'w')}});
    body.resize(body.size() - 2);
    ASSERT_EQ(1, ZovLyricsParse(&l, body.data(), int(body.size())));
    ZovLyricsStart(&l, 100);
    ZovLyricsRefresh(&l, 100);
    ZovLyricsRefresh(&l, 2099);
    EXPECT_EQ(ZovLyricsLineUnits, l.count[0]);
    EXPECT_EQ(ZovLyricsLineUnits, l.sung[0]);
    EXPECT_EQ(0, l.line[0][ZovLyricsLineUnits]);
    // Half an entry header: no entries, still parsed.
    const uint8_t half[] = {1, 0, 5, 0};
    EXPECT_EQ(1, ZovLyricsParse(&l, half, 4));
    EXPECT_EQ(0, l.entryCount);
    ZovLyricsReset(&l);
}

TEST_F(TextTest, TheSoundStartsTheLyricsOverThePicture)
{
    // A 176 x 208 movie in a 240 x 320 buffer: the picture fills the width, 283 px high from
    // y = 18, and the first line's box starts at x = 7, y = 18 + 283 x 74 / 100 = 227.
    Movie m(176, 208);
    m.add(setBackground(255, 255, 255));
    m.add(backgroundSound(1, {'M', 'T', 'h', 'd', 0, 0, 0, 6}));
    m.add(lyrics(lyricsBody({{0, 20, 0x00FF00, u"la~la"}})));
    m.frame();
    Bytes img = m.image();
    inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
    ASSERT_NE(nullptr, inst);
    Fb big(240, 320);
    ASSERT_EQ(1, ZovSetFrameBuffer(inst, big.w, big.h, big.w * 2, 16, big.px.data()));
    ZovStart(inst);
    void *h = ZovInstanceSoundHandle(inst);
    ASSERT_NE(nullptr, h);
    EXPECT_TRUE(testport::state().screenTexts.empty()) << "no lines before the sound is loaded";
    EXPECT_EQ(1, ZovHandleEvent(inst, ZovEventSound, (intptr_t)h, 0x10102));
    testport::state().nowMs += 100;
    ZovHandleEvent(inst, ZovEventTick, 0, 1);
    testport::state().nowMs += 1000;
    testport::state().screenTexts.clear();
    ZovHandleEvent(inst, ZovEventTick, 0, 1);
    const auto &shown = testport::state().screenTexts;
    ASSERT_EQ(2u, shown.size());
    EXPECT_EQ(u"lala", shown[0].text);
    EXPECT_EQ(0x00FF00u, shown[0].colour);
    EXPECT_EQ(7, shown[0].x);
    EXPECT_EQ(227, shown[0].y);
    EXPECT_EQ(u"la", shown[1].text) << "half the time: half of the line in red";
    EXPECT_EQ(255u, shown[1].colour);
}

// Resuming a paused movie whose song has words: the movie goes back to its first frame; a sound
// the host never took over starts the whole song again, one it holds resumes where it stood.
TEST_F(TextTest, ResumeWithLyricsGoesBackToTheFirstFrame)
{
    struct Case { bool words, handedOver; int frame; std::vector<std::string> calls; } cases[] = {
        {false, true, 2, {"resume"}},
        {true, true, 0, {"close", "open 1 loop 1 length 8", "resume"}},
        {true, false, 0, {"close", "open 1 loop 1 length 8"}},
    };
    for (const Case &c : cases) {
        ZovDestroy(inst);
        testport::reset();
        testport::state().soundHandsOver = c.handedOver;
        Movie m(20, 20);
        m.add(setBackground(255, 255, 255));
        m.add(backgroundSound(1, {'M', 'T', 'h', 'd', 0, 0, 0, 6}));
        if (c.words) m.add(lyrics(lyricsBody({{0, 20, 0x00FF00, u"la~la"}})));
        m.frame();
        m.frame();
        m.frame();
        m.frame();
        Bytes img = m.image();
        inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
        ASSERT_NE(nullptr, inst);
        ZovStart(inst);
        void *h = ZovInstanceSoundHandle(inst);
        ASSERT_NE(nullptr, h);
        ZovHandleEvent(inst, ZovEventSound, (intptr_t)h, 0x10102);
        ZovHandleEvent(inst, ZovEventTick, 0, 1);
        ZovHandleEvent(inst, ZovEventTick, 0, 1);
        ASSERT_EQ(2, ZovInstanceRoot(inst)->frame);
        ZovPause(inst);
        auto &calls = testport::state().soundCalls;
        const size_t before = calls.size();
        EXPECT_EQ(1, ZovResume(inst));
        EXPECT_EQ(c.frame, ZovInstanceRoot(inst)->frame) << c.words << c.handedOver;
        EXPECT_EQ(c.calls, std::vector<std::string>(calls.begin() + long(before), calls.end())) << c.words << c.handedOver;
        EXPECT_EQ(1, ZovInstanceRoot(inst)->playing);
        ZovHandleEvent(inst, ZovEventTick, 0, 1);
        EXPECT_EQ(c.frame + 1, ZovInstanceRoot(inst)->frame) << "the movie plays on";
        // A second resume without a pause changes nothing.
        const size_t after = calls.size();
        EXPECT_EQ(1, ZovResume(inst));
        EXPECT_EQ(after, calls.size());
        EXPECT_EQ(c.frame + 1, ZovInstanceRoot(inst)->frame);
    }
}

TEST_F(TextTest, DefineSoundInTheOwnFormPlaysAtOnce)
{
    struct Case { int flagsByte; bool opened; } cases[] = {{0xF0, true}, {0x3F, false}};
    for (const Case &c : cases) {
        ZovDestroy(inst);
        inst = nullptr;
        testport::reset();
        BitWriter w;
        w.u16(7); w.u8(c.flagsByte); w.u32(1000);
        w.raw({'#', '!', 'A', 'M', 'R', '\n', 1, 2});
        Movie m(20, 20);
        m.add(tag(14, w.take(), true));
        m.frame();
        Bytes img = m.image();
        inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
        ASSERT_NE(nullptr, inst);
        const auto &calls = testport::state().soundCalls;
        if (c.opened) {
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ("open 5 loop 0 length 8", calls[0]);
        } else {
            EXPECT_TRUE(calls.empty()) << "published sound forms are not played";
        }
    }
}
