// The script machine: number text against python3, actions as tables of assembled bytecode,
// buttons under the pointer and keys, and scripts that never end.
#include "shellcommand.h"
#include "testport.h"
#include "zovedittext.h"
#include "zovengine.h"
#include "zovfixed.h"
#include "zovmovie.h"
#include "zovport.h"
#include "zovscript.h"
#include "zovwriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using namespace zovw;

namespace {


// A pixel buffer of 16-bit values that start() lends to the player by raw pointer, with a row
// pitch of w * 2 bytes. Rows therefore follow one another without padding, and px must not be
// resized while the player draws into it.
struct Fb {
    int w, h;
    std::vector<uint16_t> px;
    Fb(int w_, int h_) : w(w_), h(h_), px(size_t(w_ * h_), 0) {}
    // Rows lie one after another, so in a buffer 100 wide the pixel (30, 30) is px[3030]. There is
    // no range check: x and y must lie inside w and h, and too large an x reads from a later row.
    uint16_t at(int x, int y) const { return px[size_t(y * w + x)]; }
};

// The corners are in twentieths of a pixel, so 0, 0, 200, 200 gives a square of 10 x 10 px. The
// result is a whole tag ready for Movie::add, and id is the number that later placements and
// button records refer to.
Bytes rectShape(int id, uint32_t colour, int x0, int y0, int x1, int y1)
{
    Shape s;
    int f = s.addFill(FillStyle::solid(colour));
    s.rectangle(x0, y0, x1, y1, f);
    return tag(TagDefineShape, s.body(id, 1));
}

// The matrix is sent but left at its default, so the character sits at its parent's origin. Tests
// that need an offset, a clip depth or event handlers fill in a Place themselves. Scripts and
// ASResolveTarget find the clip by name.
Bytes placeAt(int depth, int character, const std::string &name = std::string())
{
    Place p;
    p.depth = depth;
    p.character = character;
    p.hasMatrix = true;
    p.name = name;
    return placeObject2(p);
}

// The fixture owns one player instance at a time, and TearDown destroys whatever inst points to. A
// test that creates several players in a loop must destroy each one and set inst back to nullptr
// before the next turn, or TearDown would destroy the last one a second time.
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override { testport::reset(); }
    void TearDown() override { ZovDestroy(inst); }

    // The order matters: the URL sink, the quality and the frame buffer are in place before
    // ZovStart, because ZovStart already runs the scripts of frame 1 and draws it. An ASSERT that
    // fails here returns from start alone, and the calling test goes on.
    void start(const Movie &m, Fb *fb = nullptr)
    {
        Bytes img = m.image();
        inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
        ASSERT_NE(nullptr, inst);
        ASContext *c = ZovInstanceScript(inst);
        ASSERT_NE(nullptr, c);
        c->urlSink = [](void *data, const char *url, const char *target, int flags) {
            static_cast<ScriptTest *>(data)->urls.push_back(std::string(url) + "|" + target + "|" + std::to_string(flags));
        };
        c->urlSinkData = this;
        if (fb) {
            ZovSetQuality(inst, 0);
            ASSERT_EQ(1, ZovSetFrameBuffer(inst, fb->w, fb->h, fb->w * 2, 16, fb->px.data()));
        }
        ZovStart(inst);
    }
    // Runs one script in frame 1 of a movie of the given version.
    void runScript(const Actions &a, int version = 5, int frames = 1)
    {
        // The script goes into the first frame, since frame() closes the frame that the tags
        // before it belong to. Asking for more frames adds empty ones after it. No frame buffer is
        // set, so scripts run here without drawing.
        Movie m(20, 20, 12 << 8, version);
        m.add(setBackground(255, 255, 255));
        m.add(doAction(a));
        for (int i = 0; i < frames; ++i) m.frame();
        start(m);
    }
    ASContext *ctx() { return ZovInstanceScript(inst); }
    // A root variable as text ("<undefined>" when missing), its tag in *tag.
    std::string var(const char *name, int *tag = nullptr)
    {
        // This looks in the root's own variables and follows neither clips nor prototypes. A name
        // that is not there gives "<missing>" and leaves *tag as it was, while a variable whose
        // value has no text gives "<undefined>". Tests rely on that difference to tell a skipped
        // assignment from one that stored undefined.
        ZovPropNode *n = ASTreeFind(ctx()->root->vars, name);
        if (!n) return "<missing>";
        if (tag) *tag = n->value.tag;
        char *t = ASToString(ctx(), n->value.payload, n->value.tag);
        std::string s = t ? t : "<undefined>";
        // The text from ASToString belongs to the caller and goes back through ZovPortFree, which
        // is also called when t is null.
        ZovPortFree(t);
        return s;
    }
    // This stays null until a test creates a player, and tests that loop over players put it back
    // to null after ZovDestroy.
    ZovInstance *inst = nullptr;
    // Requests are appended in the order the sink receives them, so tests can check both their
    // count and their order.
    std::vector<std::string> urls;
};

// ---- numbers and text against python3 ----

TEST(ScriptNumbers, ParseAndPrintAgreeWithPythonDecimal)
{
    // The texts are pasted unquoted into a shell command line and split at spaces, so a new one
    // must hold no space and no character the shell treats specially. The whole numbers must also
    // lie within -32768..32767, because they are scaled to 16.16 below.
    const char *texts[] = {"0", "1", "-3", "1.5", "15e-1", "1e2", "0.25", "-0.5", "-2.5", "3.14159",
                           "32767.9999", "-32768", "0.0001", "12.34e1", "100.001", "7.125", "-0.0625"};
    std::string list;
    for (const char *t : texts) list += std::string(" ") + t;
    // Python gives each text's exact value times 65536.
    std::string py = shellOutput(std::string("python3 -c 'import sys\nfrom decimal import Decimal\n"
                                             "for t in sys.argv[1:]: print(Decimal(t) * 65536)'") + list);
    // Empty output means the command gave nothing to compare with. Stopping here avoids reading
    // results that do not exist.
    ASSERT_FALSE(py.empty()) << "python3 is needed";
    // Each text's number printed by the engine, read back by python in one run.
    std::vector<int32_t> values;
    // The engine's printed texts are gathered into one argument list, so python starts once for
    // the whole table and its output lines can be matched to the texts by position.
    std::string printed;
    for (const char *t : texts) {
        int32_t v;
        int kind = ZovFixedParse(t, &v);
        ASSERT_NE(0, kind) << t;
        // Kind 1 hands back a plain integer and kind 2 a 16.16 value, so integers are scaled to
        // bring both to the same unit. "-3" becomes -196608, and "-32768" becomes -2147483648,
        // which just fits 32 bits.
        values.push_back(kind == 1 ? v * 65536 : v);
        char *s = ZovFixedToString(values.back());
        printed += std::string(" ") + s;
        ZovPortFree(s);
    }
    std::string back = shellOutput("python3 -c 'import sys\nfor t in sys.argv[1:]: print(float(t))'" + printed);
    // Two cursors walk the two outputs in step, one line per text. pos follows python's exact
    // values and bpos follows the engine's texts as python read them back.
    size_t pos = 0, bpos = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        const char *t = texts[i];
        size_t nl = py.find('\n', pos), bnl = back.find('\n', bpos);
        ASSERT_NE(std::string::npos, nl);
        ASSERT_NE(std::string::npos, bnl);
        double want = std::stod(py.substr(pos, nl - pos));
        double again = std::stod(back.substr(bpos, bnl - bpos));
        pos = nl + 1;
        bpos = bnl + 1;
        // Both sides are now in units of 1/65536. For "1.5" python gives 98304 while the parser
        // gives 98306, a difference of 2 that the tolerance of 10 allows.
        double got = values[i];
        // Four fraction digits with rounded weights: a few units of 1/65536, times the power of
        // ten of an exponent.
        EXPECT_NEAR(want, got, strchr(t, 'e') ? 100.0 : 10.0) << t;
        // Printed with four decimals: within half a unit of the fourth.
        EXPECT_NEAR(got / 65536.0, again, 0.00006) << t;
    }
}

// The strict parser and the version 4 parser are compared on the same texts. The kind is 0 for no
// number, 1 for an integer and 2 for a 16.16 value. Trailing letters make the strict parser refuse
// the whole text, while the version 4 parser keeps the leading part: "12abc" gives 12 and "2e1x"
// gives 20 << 16. A lone sign and an empty text give kind 0 in both.
TEST(ScriptNumbers, ParsersByVersionAndEdgeCases)
{
    struct Case { const char *text; int kind, value, kind4, value4; } cases[] = {
        {"1.5", 2, 98306, 2, 98306}, {"-3", 1, -3, 1, -3}, {"15e-1", 2, 98304, 2, 98304},
        {"1e2", 2, 100 << 16, 2, 100 << 16}, {"12abc", 0, 0, 1, 12}, {"+", 0, 0, 0, 0},
        {"abc", 0, 0, 1, 0}, {"", 0, 0, 0, 0}, {"1e", 0, 0, 1, 1}, {"2e1x", 0, 0, 2, 20 << 16},
    };
    for (const auto &c : cases) {
        // The start value of -1 shows that the strict parser writes its result even when it
        // refuses a text, since the table expects 0 there.
        int32_t v = -1;
        EXPECT_EQ(c.kind, ZovFixedParse(c.text, &v)) << c.text;
        EXPECT_EQ(c.value, v) << c.text;
        EXPECT_EQ(c.kind4, ASParseNumber4(c.text, &v)) << c.text;
        EXPECT_EQ(c.value4, v) << c.text;
    }
    // Printing rounds to four decimals and drops trailing zeros. 0x1FFFF is 131071 / 65536, about
    // 1.99998, and so prints as "2". The last entry is the smallest 32-bit value, whose negation
    // does not fit 32 bits.
    struct Out { int32_t v; const char *text; } outs[] = {
        {0x18000, "1.5"}, {-0x28000, "-2.5"}, {-0x8000, "-0.5"}, {-0x30000, "-3"}, {0x4000, "0.25"},
        {0, "0"}, {0x1FFFF, "2"}, {(int32_t)0x80000000, "-32768"}};
    for (const auto &o : outs) {
        char *s = ZovFixedToString(o.v);
        EXPECT_STREQ(o.text, s) << o.v;
        ZovPortFree(s);
    }
}

TEST(ScriptNumbers, FloatAndDoubleConversionsAndMathAgainstPython)
{
    // Values outside the 16.16 range saturate: 40000 is above 32767.99998 and gives the largest
    // value, and -1e30 gives the smallest. 1e-6 times 65536 is about 0.07, less than one unit, so
    // it becomes the integer 0 with kind 1 and not a fixed value.
    struct F { float f; int kind; int32_t v; } fs[] = {
        {40000.0f, 2, 0x7FFFFFFF}, {-1e30f, 2, (int32_t)0x80000000}, {1e-6f, 1, 0}, {2.5f, 2, 0x28000},
        {-0.75f, 2, -0xC000}, {0.0f, 1, 0}};
    for (const auto &c : fs) {
        uint32_t bits;
        // The converter takes the raw IEEE bits, and copying the bytes is the defined way to get
        // them from a float in C++.
        std::memcpy(&bits, &c.f, 4);
        int32_t v;
        EXPECT_EQ(c.kind, ZovFixedFromFloat(bits, &v)) << c.f;
        EXPECT_EQ(c.v, v) << c.f;
    }
    double d = 2.5;
    uint64_t u;
    std::memcpy(&u, &d, 8);
    int32_t v;
    // The double is passed as two 32-bit halves, the low word first. 2.5 times 65536 is 163840,
    // which is 0x28000.
    EXPECT_EQ(2, ZovFixedFromDouble(uint32_t(u), uint32_t(u >> 32), &v));
    EXPECT_EQ(0x28000, v);
    // Transcendental routines against python's math, with the tolerance of each series.
    std::string py = shellOutput("python3 -c 'import math\n"
                         "print(math.tan(math.radians(30)), math.asin(0.5), math.acos(0.5), math.log(5), "
                         "math.log(0.25), 8 ** (1/3), 2 ** 0.5, 1.5 ** 3)'");
    ASSERT_FALSE(py.empty());
    double want[8];
    ASSERT_EQ(8, std::sscanf(py.c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf", &want[0], &want[1], &want[2],
                             &want[3], &want[4], &want[5], &want[6], &want[7]));
    // The two arguments before the result pointer give the kinds of the base and the exponent,
    // with the same 1 and 2 as the parsers. The first call is 2 ** 0.5 with both in 16.16; the
    // second is 1.5 ** 3 with the exponent as the plain integer 3.
    int32_t pw, pw2;
    EXPECT_EQ(2, ZovFixedPow(2 << 16, 0x8000, 2, 2, &pw));
    EXPECT_EQ(2, ZovFixedPow(0x18000, 3, 2, 1, &pw2));
    // The tangent takes degrees in 16.16, as 30 << 16 shows, while the arc functions are compared
    // with python's radians: asin 0.5 must come out near 0.5236. The root takes its 8 unscaled
    // with a kind of 1, yet its result is 16.16 like the others.
    struct M { double got, want, tol; const char *what; } ms[] = {
        {ZovFixedTan(30 << 16) / 65536.0, want[0], 0.001, "tan 30"},
        {ZovFixedAsin(0x8000) / 65536.0, want[1], 0.01, "asin 0.5"},
        {ZovFixedAcos(0x8000) / 65536.0, want[2], 0.01, "acos 0.5"},
        {ZovFixedLn(5 << 16) / 65536.0, want[3], 0.01, "ln 5"},
        {ZovFixedLn(0x4000) / 65536.0, want[4], 0.01, "ln 0.25"},
        {ZovFixedRoot(8, 3, 1) / 65536.0, want[5], 0.001, "cube root 8"},
        {pw / 65536.0, want[6], 0.01, "2 ** 0.5"},
        {pw2 / 65536.0, want[7], 0.001, "1.5 ** 3"},
    };
    for (const auto &m : ms) EXPECT_NEAR(m.want, m.got, m.tol) << m.what;
    // The tangent has no finite value at 90 degrees, so the routine answers with the largest 16.16
    // value.
    EXPECT_EQ(0x7FFFFFFF, ZovFixedTan(90 << 16));
}

// ---- values and trees ----

TEST_F(ScriptTest, StackAndTreeEdgeCases)
{
    // An empty script is enough to get a live context, whose stack and property trees the test
    // then drives directly.
    runScript(Actions());
    ASContext *c = ctx();
    ZovValue v;
    // Popping an empty stack is allowed: it returns 1, hands out undefined and leaves top at -1.
    // top is the index of the last value, so -1 stands for an empty stack and must not sink any
    // lower.
    EXPECT_EQ(1, ASPop(c, &v));
    EXPECT_EQ(ASTagUndefined, v.tag);
    EXPECT_EQ(-1, c->top);
    // 129 values are one more than 128 slots could hold, and the capacity afterwards is 256.
    // Entries 0 and 127 are read back to show that the values pushed earlier survive the growth.
    for (int i = 0; i < 129; ++i) ASPush(c, i, ASTagInt);
    EXPECT_EQ(256, c->capacity);
    EXPECT_EQ(0, c->stack[0].payload);
    EXPECT_EQ(127, c->stack[127].payload);
    while (c->top >= 0) ASPop(c, &v);

    // Foo and foo are one property; ab and ba share a hash and stay apart.
    EXPECT_EQ(ASNameHash("ab"), ASNameHash("ba"));
    // The tree is a bare root pointer. ASTreeSet gets its address because an insertion into an
    // empty tree has to fill it in.
    ZovPropNode *root = nullptr;
    ZovValue one = {ASTagInt, 1}, two = {ASTagInt, 2}, three = {ASTagInt, 3};
    // Four sets leave three properties, since the second replaces the value of the first.
    // root->count must therefore read 3, and a lookup of "FOO" gives 2.
    ASTreeSet(c, &root, "Foo", &one);
    ASTreeSet(c, &root, "foo", &two);
    ASTreeSet(c, &root, "ab", &three);
    ZovValue four = {ASTagInt, 4};
    ASTreeSet(c, &root, "ba", &four);
    EXPECT_EQ(2, ASTreeFind(root, "FOO")->value.payload);
    EXPECT_EQ(3, ASTreeFind(root, "ab")->value.payload);
    EXPECT_EQ(4, ASTreeFind(root, "ba")->value.payload);
    EXPECT_EQ(3, root->count);
    // Many names in ascending order stay findable and the tree stays shallow.
    for (int i = 0; i < 500; ++i) {
        // Counting from 100000 keeps the names equally long, so their text order is the same as
        // their numeric order. Names arriving in sorted order are the worst case for a search tree
        // that does not rebalance.
        std::string n = "v" + std::to_string(100000 + i);
        ZovValue x = {ASTagInt, i};
        ASTreeSet(c, &root, n.c_str(), &x);
    }
    // A step of 37 samples the names from the first up to number 481, enough to touch many parts
    // of the tree without checking all 500.
    for (int i = 0; i < 500; i += 37) {
        std::string n = "v" + std::to_string(100000 + i);
        ASSERT_NE(nullptr, ASTreeFind(root, n.c_str())) << n;
        EXPECT_EQ(i, ASTreeFind(root, n.c_str())->value.payload);
    }
    // Deletion ignores case as well, and it must leave the entry with the shared hash lookup
    // reachable.
    ASTreeDelete(c, &root, "foo");
    EXPECT_EQ(nullptr, ASTreeFind(root, "Foo"));
    EXPECT_NE(nullptr, ASTreeFind(root, "ab"));
    ASTreeFree(c, root);

    // A deleted member lets go of its object; a __proto__ cycle ends a lookup.
    ZovScriptObject *a = ASObjectNew(), *b = ASObjectNew();
    ASObjectLink(c, a, ASKindPlain, nullptr);
    ASObjectLink(c, b, ASKindPlain, nullptr);
    // The two values are crossed on purpose: ab holds b and will become a's __proto__, while ba
    // holds a and will become b's.
    ZovValue ab = {ASKindPlain, (intptr_t)b}, ba = {ASKindPlain, (intptr_t)a};
    // Storing a in b's __proto__ hands over a reference. This extra one lets the test keep its own
    // hold on a until the release at the end.
    ASObjectAddRef(c, a);
    ASTreeSet(c, &a->vars, "__proto__", &ab);   // takes b's only reference
    ASTreeSet(c, &b->vars, "__proto__", &ba);
    // The lookup goes from a to b and back to a. It has to notice the cycle and answer null,
    // because following __proto__ until it ends would run forever.
    EXPECT_EQ(nullptr, ASFindProperty(c, a, "nothing"));
    ASTreeDelete(c, &b->vars, "__proto__");     // drops a's extra reference
    // refs counts the references beyond the first: it reads 0 here while the test still owns a.
    // The release that follows gives up this last hold, so a must not be touched after it.
    EXPECT_EQ(0, a->refs);
    ASObjectRelease(c, a);                      // frees a and with it b
}

// ---- actions ----

TEST_F(ScriptTest, ConversionsByVersion)
{
    struct Case { int version; const char *name; std::string want; } cases[] = {
        {5, "nan", "NaN"}, {4, "nan", ""}, {5, "num", "<missing>"}, {4, "num", "12"},
        {6, "undef", "0"}, {7, "undef", "NaN"},
    };
    // Each turn runs the same script on a fresh player and then looks at one of its three
    // variables. The want text is compared for "nan" alone; the other two names check a tag or a
    // conversion result instead.
    for (const auto &c : cases) {
        testport::reset();
        Actions a;
        // The name goes onto the stack first and the value above it, which is the order
        // SetVariable expects. Integer 0 divided by 0 is the way these tests obtain a NaN.
        a.pushStr("nan").pushInt(0).pushInt(0).op(ActDivide).op(ActSetVariable);   // 0 / 0
        a.pushStr("num").pushStr("12abc").op(ActToNumber);
        // Version 5: NaN (not kind 0) is not stored as a number: keep it as its text.
        a.op(ActSetVariable);
        a.pushStr("undef").pushUndef().pushInt(0).op(ActAdd2).op(ActSetVariable);
        // Versions above 5 are run as a version 5 movie, and the context's version is set
        // afterwards. The script itself therefore does not run under version 6 or 7; the
        // conversions made by the checks below do.
        runScript(a, c.version > 5 ? 5 : c.version);
        ctx()->version = c.version;
        if (!strcmp(c.name, "undef")) {
            // Conversions of undefined by version straight through ASToNumber.
            int32_t n;
            // This pins the change at version 7. Undefined converts to no number in version 6,
            // which arithmetic can treat as 0, and to NaN from version 7 on.
            int kind = ASToNumber(ctx(), 0, ASTagUndefined, &n);
            EXPECT_EQ(c.version < 7 ? ASNumNone : ASNumNaN, kind) << c.version;
        } else if (!strcmp(c.name, "num")) {
            int tag = 0;
            std::string got = var("num", &tag);
            // Version 4 keeps the leading 12 of "12abc". In version 5 the check is on the tag,
            // since the text alone would not tell a NaN value from a string that spells it.
            if (c.version == 4) EXPECT_EQ("12", got);
            else EXPECT_EQ(ASTagNaN, tag);
        } else {
            EXPECT_EQ(c.want, var(c.name)) << c.version;
        }
        ZovDestroy(inst);
        inst = nullptr;
    }
}

// Each script leaves its result on the stack, and the test reads it there together with its tag.
// The tag matters as much as the text: 0.5 + 0.5 prints "1" but stays a fixed value, whereas 6 / 3
// is exact and gives an integer.
TEST_F(ScriptTest, OperatorsAndPushTypes)
{
    // Integer results are pinned at their limits. 1 / 0 gives the largest integer, and 5 minus
    // that infinity gives the smallest one, not the -2147483642 of plain arithmetic. The smallest
    // integer divided by -1 stays as it is, since its true quotient does not fit. Shifting 1 left
    // by 32 gives 0, so the count is not cut to five bits. In the register case, storing leaves
    // the value on the stack, which is why a pop comes before the register is read.
    struct Case { const char *what; Actions a; std::string want; int tag; } cases[] = {
        {"1 + 2", Actions().pushInt(1).pushInt(2).op(ActAdd), "3", ASTagInt},
        {"1 + 0.5", Actions().pushInt(1).pushDouble(0.5).op(ActAdd), "1.5", ASTagFixed},
        {"0.5 + 0.5", Actions().pushDouble(0.5).pushDouble(0.5).op(ActAdd), "1", ASTagFixed},
        {"7 / 2", Actions().pushInt(7).pushInt(2).op(ActDivide), "3.5", ASTagFixed},
        {"6 / 3", Actions().pushInt(6).pushInt(3).op(ActDivide), "2", ASTagInt},
        {"1 / 0", Actions().pushInt(1).pushInt(0).op(ActDivide), "2147483647", ASTagInt},
        {"min / -1", Actions().pushInt(INT32_MIN).pushInt(-1).op(ActDivide), "-2147483648", ASTagInt},
        {"min % -1", Actions().pushInt(INT32_MIN).pushInt(-1).op(ActModulo), "0", ASTagInt},
        {"NaN * 5", Actions().pushInt(0).pushInt(0).op(ActDivide).pushInt(5).op(ActMultiply), "0", ASTagInt},
        {"Add2 NaN + 5", Actions().pushInt(0).pushInt(0).op(ActDivide).pushInt(5).op(ActAdd2), "5", ASTagInt},
        {"5 - Inf", Actions().pushInt(5).pushInt(1).pushInt(0).op(ActDivide).op(ActSubtract), "-2147483648", ASTagInt},
        {"push 2.5", Actions().pushDouble(2.5), "2.5", ASTagFixed},
        {"push float 0.00001", Actions().pushFloat(0.00001f), "0", ASTagInt},
        {"constant 9 of 3", Actions().constantPool({"a", "b", "c"}).pushConst(9), "", ASTagEmpty},
        {"constant 1", Actions().constantPool({"a", "b", "c"}).pushConst(1), "b", ASTagString},
        {"concat", Actions().pushStr("ab").pushStr("cd").op(ActStringAdd), "abcd", ASTagString},
        {"Add2 text", Actions().pushStr("n=").pushInt(4).op(ActAdd2), "n=4", ASTagString},
        {"extract", Actions().pushStr("abcdef").pushInt(0).pushInt(2).op(ActStringExtract), "ab", ASTagString},
        {"urshift", Actions().pushInt(-1).pushInt(0).op(ActBitURShift), "2147483647", ASTagInt},
        {"lshift 32", Actions().pushInt(1).pushInt(32).op(ActBitLShift), "0", ASTagInt},
        {"rshift 40", Actions().pushInt(-8).pushInt(40).op(ActBitRShift), "-1", ASTagInt},
        {"toInteger -1.5", Actions().pushDouble(-1.5).op(ActToInteger), "-1", ASTagInt},
        {"Equals2 1 1.0", Actions().pushInt(1).pushDouble(1.0).op(ActEquals2), "true", ASTagBool},
        {"Less2 b ''", Actions().pushStr("b").pushStr("").op(ActLess2), "true", ASTagBool},
        {"typeof NaN", Actions().pushInt(0).pushInt(0).op(ActDivide).op(ActTypeOf), "object", ASTagString},
        {"increment undefined", Actions().pushUndef().op(ActIncrement), "1", ASTagInt},
        {"MB leaves args", Actions().pushInt(7).op(0x35), "7", ASTagInt},
        {"unknown 0x53 skipped", Actions().pushInt(8).action(0x53, {1, 2, 3, 4, 5, 6, 7}), "8", ASTagInt},
        {"register", Actions().pushInt(9).storeRegister(2).op(ActPop).pushReg(2), "9", ASTagInt},
    };
    for (auto &c : cases) {
        testport::reset();
        runScript(c.a);
        ZovValue v;
        // Peeking leaves the value on the stack; the stack goes away with the player at the end of
        // the turn.
        ASPeek(ctx(), &v);
        EXPECT_EQ(c.tag, v.tag) << c.what;
        // An empty value, as from constant 9 in a pool of three, is identified by its tag, so its
        // text is not compared.
        if (c.tag != ASTagEmpty) {
            char *t = ASToString(ctx(), v.payload, v.tag);
            EXPECT_EQ(c.want, t ? t : "") << c.what;
            ZovPortFree(t);
        }
        // The player is destroyed before testport::reset() runs again at the top of the next turn,
        // and the null pointer keeps TearDown from destroying it twice.
        ZovDestroy(inst);
        inst = nullptr;
    }
}

TEST_F(ScriptTest, ControlFlowFunctionsWithAndUrls)
{
    // i = 0; while (i < 10) i++; with a counted loop through If and Jump.
    Actions a;
    a.pushStr("i").pushInt(0).op(ActSetVariable);
    // The condition is inverted because If jumps when it is true: i < 10 is negated, and the jump
    // to "done" is taken once i has reached 10. That is why i ends at 10 and not 9.
    a.label("top").pushStr("i").op(ActGetVariable).pushInt(10).op(ActLess2).op(ActNot).ifTrue("done");
    a.pushStr("i").pushStr("i").op(ActGetVariable).op(ActIncrement).op(ActSetVariable).jump("top");
    a.label("done");
    // function add(x, y) { var t = x + y; return t; }  r = add(3, 4);
    a.defineFunction("add", {"x", "y"}, Actions().pushStr("t").pushStr("x").op(ActGetVariable)
                                              .pushStr("y").op(ActGetVariable).op(ActAdd2)
                                              .op(ActDefineLocal).pushStr("t").op(ActGetVariable).op(ActReturn));
    // Arguments are pushed last one first, then their count, then the function's name. With 4
    // pushed before 3, x is 3 and y is 4. The name "r" waits underneath until the call has put 7
    // above it.
    a.pushStr("r").pushInt(4).pushInt(3).pushInt(2).pushStr("add").op(ActCallFunction).op(ActSetVariable);
    // o = {k: 5}; with (o) { w = k; }  w is set on the clip, read through o.
    a.pushStr("o").pushStr("k").pushInt(5).pushInt(1).op(ActInitObject).op(ActSetVariable);
    // Inside With, reading k finds it in the object. The object has no member w, so the assignment
    // goes past it to the clip, where var("w") then finds the 5.
    a.pushStr("o").op(ActGetVariable).with(Actions().pushStr("w").pushStr("k").op(ActGetVariable).op(ActSetVariable));
    // 33 requests are made and 32 are expected to arrive, numbers 0 to 31. The requests of one run
    // are limited, and the one beyond the limit is dropped without ending the script. The
    // different target of the first request lets the test check that the flags follow the target.
    for (int i = 0; i < 33; ++i) a.getUrl("http://x/" + std::to_string(i), i == 0 ? "_level1" : "_blank");
    runScript(a);
    EXPECT_EQ("10", var("i"));
    EXPECT_EQ("7", var("r"));
    EXPECT_EQ("5", var("w"));
    EXPECT_EQ(nullptr, ASTreeFind(ctx()->root->vars, "t"));   // locals stay in the call
    ASSERT_EQ(32u, urls.size());
    EXPECT_EQ("http://x/0|_level1|64", urls[0]);
    EXPECT_EQ("http://x/31|_blank|0", urls[31]);
}

// A clip whose geometry a script set keeps it: the frames' own moves of that depth no longer
// reach it, and a backward goto that rebuilds the timeline keeps the clip where the script put it
// (its variables too), as a reference player does.
TEST_F(ScriptTest, WhatAScriptSetOnAClipOutlivesTheFramesAndABackwardGoto)
{
    Movie m(40, 40, 12 << 8, 5);
    m.add(rectShape(1, rgba(255, 0, 0), 0, 0, 200, 200));
    m.add(defineSprite(2, 1, {placeAt(1, 1), showFrame()}));
    m.add(placeAt(1, 2, "mark"));
    m.frame();
    Actions set;
    set.pushStr("mark").pushInt(0).pushInt(120).op(ActSetProperty);   // mark._x = 120
    // The colon separates a clip path from a variable, so this stores seen among the variables of
    // the clip "mark", not on the root.
    set.pushStr("mark:seen").pushInt(1).op(ActSetVariable);
    m.add(doAction(set));
    m.frame();
    // A placement with move set and no character changes the object already at depth 1 instead of
    // adding a new one.
    Place move;
    move.depth = 1;
    move.move = true;
    move.hasMatrix = true;
    move.matrix = Matrix::translate(200, 0);   // the frame moves depth 1 to x = 10
    m.add(placeObject2(move));
    // gotoFrame counts frames from 0, so this goes back to the first frame. The Stop holds the
    // movie there, and the state after the rebuild can be examined.
    m.add(doAction(Actions().gotoFrame(0).op(ActStop)));
    m.frame();
    start(m);
    // The clip is looked up again each time, because a rebuild could have replaced it. The pointer
    // saved in before then serves to compare identities.
    auto mark = [&] { return ASClipTimeline(ASResolveTarget(ctx(), ctx()->root, "mark")); };
    ASSERT_NE(nullptr, mark());
    const ZovObject *before = mark()->object;
    EXPECT_EQ(0, before->matrix.tx);
    ZovHandleEvent(inst, ZovEventTick, 0, 1);   // frame 2: the script sets _x
    ASSERT_NE(nullptr, mark());
    // 120 px are 2400 twentieths. Had the movement in frame 3 reached the clip, its tx would be
    // 200.
    EXPECT_EQ(120 * 20, mark()->object->matrix.tx);
    ZovHandleEvent(inst, ZovEventTick, 0, 1);   // frame 3: a move, then back to frame 1
    ASSERT_NE(nullptr, mark());
    EXPECT_EQ(mark()->object, before) << "the clip kept its identity over the rebuild";
    EXPECT_EQ(120 * 20, mark()->object->matrix.tx) << "the script's _x was lost";
    ZovPropNode *seen = ASTreeFind(ASResolveTarget(ctx(), ctx()->root, "mark")->vars, "seen");
    EXPECT_NE(nullptr, seen) << "the clip's variables survive the backward goto";
}

// _width and _height scale the clip to the size asked for, keeping its angle; a negative size or
// one within 17/65536 of the current one leaves it as it is.
TEST_F(ScriptTest, WidthAndHeightScaleTheClip)
{
    Movie m(40, 40, 12 << 8, 5);
    m.add(rectShape(1, rgba(255, 0, 0), 0, 0, 200, 200));   // 10 x 10 pixels
    m.add(defineSprite(2, 1, {placeAt(1, 1), showFrame()}));
    m.add(placeAt(1, 2, "box"));
    Actions a;
    a.pushStr("box").pushInt(8).pushInt(20).op(ActSetProperty);    // _width = 20
    a.pushStr("box").pushInt(9).pushInt(5).op(ActSetProperty);     // _height = 5
    // The height is already 5 when this negative size arrives. The final matrix shows that it was
    // ignored: d is still one half.
    a.pushStr("box").pushInt(9).pushInt(-3).op(ActSetProperty);    // ignored
    m.add(doAction(a));
    m.frame();
    start(m);
    ZovTimeline *box = ASClipTimeline(ASResolveTarget(ctx(), ctx()->root, "box"));
    ASSERT_NE(nullptr, box);
    // The matrix scales are 16.16. The square is 10 px wide and high, so a width of 20 gives 2.0
    // and a height of 5 gives 0.5. The zero in b shows that no rotation or skew crept in.
    EXPECT_EQ(2 << 16, box->object->matrix.a);
    EXPECT_EQ(0, box->object->matrix.b);
    EXPECT_EQ(1 << 15, box->object->matrix.d);
}

TEST_F(ScriptTest, FramesPathsAndTellTarget)
{
    // A sprite "a" holding a sprite "b"; scripts go to frames, read paths and set properties.
    Movie m(40, 40, 12 << 8, 5);
    m.add(rectShape(1, rgba(255, 0, 0), 0, 0, 200, 200));
    // The sprite gets two frames so that it would play on by itself, which gives the Stop sent to
    // it something to stop. It is defined before the sprite that contains it.
    Bytes inner = defineSprite(3, 2, {placeAt(1, 1), showFrame(), showFrame()});
    m.add(inner);
    m.add(defineSprite(2, 1, {placeAt(1, 3, "b"), showFrame()}));
    m.add(placeAt(1, 2, "a"));
    Actions a;
    // One variable is written with a slash path and then read with a dot path and with a path from
    // _level0. The three spellings must reach the same clip.
    a.pushStr("/a/b:v").pushInt(1).op(ActSetVariable);
    a.pushStr("x1").pushStr("_root.a.b.v").op(ActGetVariable).op(ActSetVariable);
    a.pushStr("x2").pushStr("_level0/a/b:v").op(ActGetVariable).op(ActSetVariable);
    a.pushStr("x3").pushStr("/a/b:_currentframe").op(ActGetVariable).op(ActSetVariable);
    // While b is the target, Stop acts on b, and "../c" writes c into its parent a. The empty
    // SetTarget gives the script back to the root, and a:c is then read from there.
    a.setTarget("/a/b").op(ActStop).pushStr("../c").pushStr("fromB").op(ActSetVariable).setTarget("");
    a.pushStr("x4").pushStr("a:c").op(ActGetVariable).op(ActSetVariable);
    a.pushStr("/a").pushInt(0).pushInt(33).op(ActSetProperty);   // _x of a = 33
    a.pushStr("x5").pushStr("a").pushInt(0).op(ActGetProperty).op(ActSetVariable);
    a.pushStr("x6").pushStr("/missing:v").op(ActGetVariable).op(ActSetVariable);
    // Property 15 reads as undefined here. TypeOf turns that into the plain text "undefined",
    // which var() can tell apart from its own markers.
    a.pushStr("x7").pushStr("a").pushInt(15).op(ActGetProperty).op(ActTypeOf).op(ActSetVariable);
    // A tellTarget to a missing clip skips the rest of its block, even an empty SetTarget.
    a.setTarget("nowhere").setTarget("").pushStr("skipped").pushInt(1).op(ActSetVariable);
    m.add(doAction(a));
    // Plain names find child clips by instance name; members of a clip find its children.
    Actions plain;
    // A clip turned into text gives its slash path, so x8 is expected to be "/a".
    plain.pushStr("x8").pushStr("a").op(ActGetVariable).op(ActSetVariable);
    plain.pushStr("x9").pushStr("a").op(ActGetVariable).pushStr("b").op(ActGetMember).op(ActTypeOf).op(ActSetVariable);
    plain.pushStr("x10").pushStr("A").op(ActGetVariable).op(ActTypeOf).op(ActSetVariable);
    m.add(doAction(plain));
    // This is a separate script block in the same frame. Its variable shows that the failed
    // tellTarget skipped the rest of its own block and nothing beyond it.
    m.add(doAction(Actions().pushStr("next").pushInt(1).op(ActSetVariable).op(ActStop)));
    m.frame();
    m.add(doAction(Actions().pushStr("frame2").pushInt(1).op(ActSetVariable)));
    m.frame();
    start(m);
    EXPECT_EQ("1", var("x1"));
    EXPECT_EQ("1", var("x2"));
    EXPECT_EQ("1", var("x3"));
    EXPECT_EQ("fromB", var("x4"));
    EXPECT_EQ("33", var("x5"));
    EXPECT_EQ("<undefined>", var("x6"));
    EXPECT_EQ("undefined", var("x7"));
    EXPECT_EQ("/a", var("x8"));
    EXPECT_EQ("object", var("x9")) << "undefined when a.b is not found";
    EXPECT_EQ("object", var("x10")) << "instance names ignore case";
    EXPECT_EQ("<missing>", var("skipped"));
    EXPECT_EQ("1", var("next"));
    ZovTimeline *b = ASClipTimeline(ASResolveTarget(ctx(), ctx()->root, "a/b"));
    ASSERT_NE(nullptr, b);
    // b was stopped through SetTarget, and the root by its own later block. Each Stop must have
    // reached the timeline that was the target at that moment.
    EXPECT_EQ(0, b->playing);
    // b's parent object is a, so this checks the 33 px that the script set through "/a", in
    // twentieths.
    EXPECT_EQ(33 * 20, b->object->parent->matrix.tx);
    // The root stopped in its first frame: a tick does not reach frame 2.
    ZovHandleEvent(inst, ZovEventTick, 0, 1);
    EXPECT_EQ("<missing>", var("frame2"));
    // Nested tellTarget stops the root and still retargets.
    EXPECT_EQ(0, ZovInstanceRoot(inst)->playing);
}

TEST_F(ScriptTest, ClipPropertiesReadAndWritten)
{
    // A clip "a" (a 10 x 10 px square) at (5, 6) inside the root, with a child "b".
    Movie m(40, 40, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    m.add(rectShape(1, rgba(255, 0, 0), 0, 0, 200, 200));
    m.add(defineSprite(3, 1, {placeAt(1, 1), showFrame()}));
    // The child "b" shows the same square at the same place as the shape below it, so the bounds
    // of "a" stay at 10 x 10 px. The three frames are there for the frame count read below.
    m.add(defineSprite(2, 3, {placeAt(1, 1), placeAt(2, 3, "b"), showFrame(), showFrame(), showFrame()}));
    Place p;
    p.depth = 1;
    p.character = 2;
    p.name = "a";
    p.hasMatrix = true;
    p.matrix = Matrix::translate(100, 120);
    m.add(placeObject2(p));
    m.add(doAction(Actions().op(ActStop)));
    m.frame();
    start(m);
    // Positions and sizes read back in pixels and scales in percent. The clip placed at 100, 120
    // twentieths therefore gives "5" and "6", and an unscaled clip gives "100".
    struct Read { int code; const char *want; } reads[] = {
        {0, "5"}, {1, "6"}, {2, "100"}, {3, "100"}, {4, "1"}, {5, "3"}, {6, "100"}, {7, "true"},
        {8, "10"}, {9, "10"}, {10, "0"}, {11, "/a"}, {12, "3"}, {13, "a"}, {15, "<undefined>"}, {19, "HIGH"},
    };
    // This runs one GetProperty right away, without waiting for a tick: it queues the block on the
    // root, runs the queue and reads the root's variable r. The bytes stay alive in b until
    // ASDoAction has returned, because the queue is given a pointer to them. Each call overwrites
    // r.
    auto get = [&](const char *path, int code) {
        Actions a;
        a.pushStr("r").pushStr(path).pushInt(code).op(ActGetProperty).op(ActSetVariable);
        Bytes b = a.bytes();
        ASQueueBlock(ctx(), b.data(), ZovInstanceRoot(inst), int(b.size()));
        ASDoAction(ctx());
        return var("r");
    };
    for (const auto &r : reads) EXPECT_EQ(r.want, get("a", r.code)) << r.code;
    // These paths mix slashes, dots, "..", _parent and _level0, and they are checked before the
    // writes below rename the clip.
    EXPECT_EQ("/a/b", get("a/b", 11));
    EXPECT_EQ("a", get("a/b/..", 13));
    EXPECT_EQ("a", get("a.b._parent", 13));
    EXPECT_EQ("/a/b", get("_root.a.b._parent.b", 11));
    EXPECT_EQ("/a/b", get("_level0/a/b", 11));
    EXPECT_EQ("<undefined>", get("a/missing", 0));
    // The writes build on one another in this order. Some are read back through another property:
    // a horizontal scale of 200 percent must show as a width of 20, and a vertical one of 50
    // percent as a height of 5. The text "abc" makes property 7 false, and "best" for property 19
    // reads back as "HIGH".
    struct Write { int code; Bytes value; int readCode; const char *want; } writes[] = {
        {0, Actions().pushInt(12).bytes(false), 0, "12"},
        {1, Actions().pushDouble(7.5).bytes(false), 1, "7.5"},
        {2, Actions().pushInt(200).bytes(false), 8, "20"},
        {3, Actions().pushInt(50).bytes(false), 9, "5"},
        {6, Actions().pushInt(50).bytes(false), 6, "50"},
        {7, Actions().pushStr("abc").bytes(false), 7, "false"},
        {13, Actions().pushStr("renamed").bytes(false), 13, "renamed"},
        {19, Actions().pushStr("best").bytes(false), 19, "HIGH"},
        {19, Actions().pushStr("low").bytes(false), 19, "LOW"},
    };
    std::string path = "a";
    for (const auto &w : writes) {
        Actions a;
        // The block is joined from three pieces so that the table can supply the value as ready
        // push bytes. bytes(false) is used for the first two and bytes() for the last, so the
        // block gets its ending once, at the very end.
        a.pushStr(path).pushInt(w.code);
        Bytes b = a.bytes(false);
        b.insert(b.end(), w.value.begin(), w.value.end());
        Bytes set = Actions().op(ActSetProperty).bytes();
        b.insert(b.end(), set.begin(), set.end());
        ASQueueBlock(ctx(), b.data(), ZovInstanceRoot(inst), int(b.size()));
        ASDoAction(ctx());
        // Once the name is changed, the old path no longer leads to the clip. The read that
        // follows and the later writes have to use the new one.
        if (w.code == 13) path = "renamed";
        EXPECT_EQ(w.want, get(path.c_str(), w.readCode)) << w.code;
    }
    ZovTimeline *a = ASClipTimeline(ASResolveTarget(ctx(), ctx()->root, "renamed"));
    ASSERT_NE(nullptr, a);
    // Colour multipliers use 256 for 1.0, so an alpha of 50 percent is stored as 128.
    EXPECT_EQ(128, a->object->cxform.mul[0]);   // _alpha 50
    // A clip finds the MovieClip members through its prototype.
    ZovPropNode *play = ASFindProperty(ctx(), a->scriptObject, "play");
    ASSERT_NE(nullptr, play);
    EXPECT_EQ(ASTagNative, play->value.tag);
}

TEST_F(ScriptTest, ScriptsDuplicateAttachAndRemoveClips)
{
    // A sprite "a" at (10, 0) px, exported as "Box"; scripts copy it and attach new instances.
    Movie m(60, 40, 12 << 8, 5);
    m.add(rectShape(1, rgba(255, 0, 0), 0, 0, 100, 100));
    m.add(defineSprite(2, 1, {placeAt(1, 1), showFrame()}));
    BitWriter ex;
    // The export list holds one entry: the character number 2 and the name "Box" that attachMovie
    // looks up.
    ex.u16(1); ex.u16(2); ex.str("Box");
    m.add(tag(56, ex.take()));
    Place pa; pa.depth = 1; pa.character = 2; pa.hasMatrix = true; pa.matrix = Matrix::translate(200, 0); pa.name = "a";
    m.add(placeObject2(pa));
    Actions a;
    // a.duplicateMovieClip("copy", 1); copy._y = 20
    a.pushInt(1).pushStr("copy").pushInt(2).pushStr("a").op(ActGetVariable).pushStr("duplicateMovieClip")
        .op(ActCallMethod).op(ActPop);
    a.pushStr("copy").pushInt(1).pushInt(20).op(ActSetProperty);
    // _root.attachMovie("Box", "b", 2, {_x: 50, score: 3})
    a.pushStr("_x").pushInt(50).pushStr("score").pushInt(3).pushInt(2).op(ActInitObject);
    // The init object built just before stays on the stack and becomes the last of the four
    // arguments. Depth, new name and export name are pushed above it, then the count, the object
    // and the method name.
    a.pushInt(2).pushStr("b").pushStr("Box").pushInt(4).pushStr("_root").op(ActGetVariable).pushStr("attachMovie")
        .op(ActCallMethod).op(ActPop);
    // CloneSprite: duplicateMovieClip("a", "c", 16390)
    a.pushStr("a").pushStr("c").pushInt(16390).op(0x24);
    // A missing export attaches nothing.
    a.pushInt(3).pushStr("nothing").pushStr("Nope").pushInt(3).pushStr("_root").op(ActGetVariable)
        .pushStr("attachMovie").op(ActCallMethod).op(ActPop);
    a.op(ActStop);
    m.add(doAction(a));
    m.frame();
    start(m);
    ZovObject *root = &ZovInstanceDisplay(inst)->root;
    // The depth a script gives is shifted by the methods: duplicateMovieClip turns 1 into 0x4001,
    // and attachMovie turns 2 into 0x6002. The CloneSprite action stores its 16390 as it stands.
    // The copies start at the source's x of 200, while b's 1000 comes from _x: 50 in its init
    // object.
    struct Expect { const char *name; int depth; int x, y; } expected[] = {
        {"a", 1, 200, 0}, {"copy", 0x4001, 200, 400}, {"c", 16390, 200, 0}, {"b", 0x6002, 1000, 0}};
    for (const Expect &e : expected) {
        ZovObject *o = root->firstChild;
        while (o && !(o->name && !strcmp(o->name, e.name))) o = o->next;
        ASSERT_NE(nullptr, o) << e.name;
        EXPECT_EQ(e.depth, o->depth) << e.name;
        EXPECT_EQ(e.x, o->matrix.tx) << e.name;
        EXPECT_EQ(e.y, o->matrix.ty) << e.name;
        ASSERT_NE(nullptr, o->timeline) << e.name << " is a clip with its own timeline";
    }
    ZovScriptObject *b = ASResolveTarget(ctx(), ctx()->root, "b");
    ASSERT_NE(nullptr, b);
    // _x in the init object moved the clip, whereas score names no built-in property and becomes
    // an ordinary variable of the clip.
    ZovPropNode *score = ASTreeFind(b->vars, "score");
    ASSERT_NE(nullptr, score) << "the init object's members become the clip's";
    EXPECT_EQ(ASTagInt, score->value.tag);
    EXPECT_EQ(3, int(score->value.payload));
    int count = 0;
    for (ZovObject *o = root->firstChild; o; o = o->next) count++;
    EXPECT_EQ(4, count) << "nothing for a missing export";
    // removeMovieClip takes script-made clips only.
    Actions r;
    r.pushInt(0).pushStr("copy").op(ActGetVariable).pushStr("removeMovieClip").op(ActCallMethod).op(ActPop);
    // "a" was placed by the timeline, so this call must leave it alone. Of the four clips just
    // "copy" goes, which gives the count of 3 below.
    r.pushInt(0).pushStr("a").op(ActGetVariable).pushStr("removeMovieClip").op(ActCallMethod).op(ActPop);
    // The bytes are kept in a named object that lasts beyond the tick, since the block is queued
    // by pointer here and runs in ZovHandleEvent.
    const Bytes code = r.bytes();
    ZovDisplayQueueActions(ZovInstanceDisplay(inst), ZovInstanceRoot(inst), code.data(), int(code.size()));
    ZovHandleEvent(inst, ZovEventTick, 0, 1);
    count = 0;
    for (ZovObject *o = root->firstChild; o; o = o->next) {
        count++;
        EXPECT_STRNE("copy", o->name);
    }
    EXPECT_EQ(3, count);
}

TEST_F(ScriptTest, ClipsScriptsMadeOutliveTheTimelineLooping)
{
    // Two frames looping; frame 1 copies "a" once. After the loop rebuilt the list the copy stays.
    Movie m(60, 40, 12 << 8, 5);
    m.add(rectShape(1, rgba(255, 0, 0), 0, 0, 100, 100));
    m.add(defineSprite(2, 1, {placeAt(1, 1), showFrame()}));
    m.add(placeAt(1, 2, "a"));
    Actions a;
    // On the first pass done is undefined, so If does not jump and the copy is made. Later passes
    // find 1 and skip it. A copy seen at the end can thus only be the first one.
    a.pushStr("done").op(ActGetVariable).ifTrue("skip");
    a.pushStr("a").pushStr("copy").pushInt(16385).op(0x24);
    a.pushStr("done").pushInt(1).op(ActSetVariable);
    a.label("skip");
    m.add(doAction(a));
    m.frame();
    m.frame();
    start(m);
    // Four ticks take the two-frame movie round its loop twice, so the display list is rebuilt
    // more than once.
    for (int i = 0; i < 4; ++i) ZovHandleEvent(inst, ZovEventTick, 0, 1);
    ZovObject *o = ZovInstanceDisplay(inst)->root.firstChild;
    ASSERT_NE(nullptr, o);
    // The list runs in depth order: "a" at depth 1, then the copy at 16385. The null after it
    // shows that looping has not produced a second copy.
    ASSERT_NE(nullptr, o->next) << "the copy was dropped by the rebuild";
    EXPECT_STREQ("copy", o->next->name);
    EXPECT_EQ(nullptr, o->next->next);
}

TEST_F(ScriptTest, AClipRemovedWhileItsScriptRunsEndsThatScript)
{
    // Clip "a" (placed in frame 1 only) runs a script that sends the root to frame 2, where it
    // is gone, then goes on writing variables; the root's own script still runs.
    Movie m(20, 20, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    // The clip's script targets the root and sends it to frame 2. gotoFrame2 takes the number from
    // the stack and counts from 1, so 2 is the frame with index 1. The second variable is written
    // with a root path because one written into the clip could not be looked at once the clip is
    // gone.
    m.add(defineSprite(1, 1, {doAction(Actions().setTarget("/").pushInt(2).gotoFrame2(false).setTarget("")
                                           .pushStr("after").pushInt(1).op(ActSetVariable)
                                           .pushStr("/:afterRoot").pushInt(1).op(ActSetVariable)),
                              showFrame()}));
    m.add(placeAt(1, 1, "a"));
    m.add(doAction(Actions().op(ActStop)));
    m.frame();
    m.add(removeObject2(1));
    m.add(doAction(Actions().pushStr("frame2").pushInt(1).op(ActSetVariable)));
    m.frame();
    start(m);
    EXPECT_EQ(1, ZovInstanceRoot(inst)->frame);
    EXPECT_EQ(nullptr, ASResolveTarget(ctx(), ctx()->root, "a"));
    EXPECT_EQ("1", var("frame2"));
    // The goto removed the clip in the middle of its script, so the instructions after it must not
    // have run, even the one that addresses the root.
    EXPECT_EQ("<missing>", var("afterRoot"));
}

TEST_F(ScriptTest, HostileScriptsEndBounded)
{
    // Each script would run on without end, read outside its block or use up memory if nothing
    // limited it. The last one starts with 16 characters and doubles them 15 times to reach 1 <<
    // 19, then stores that text as c0, c1 and so on without stopping.
    struct Case { const char *what; Actions a; } cases[] = {
        {"endless loop", Actions().label("l").pushInt(1).op(ActPop).jump("l")},
        {"jump out of the block", Actions().jump("far")},
        {"underflow", Actions().op(ActAdd).op(ActPop).op(ActPop).op(ActStringAdd).op(ActSetVariable)},
        {"recursion", Actions().defineFunction("f", {}, Actions().pushInt(0).pushStr("f").op(ActCallFunction))
                          .pushInt(0).pushStr("f").op(ActCallFunction)},
        {"growing text", Actions().pushStr("s").pushStr("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx")
                             .op(ActSetVariable).label("g").pushStr("s").pushStr("s").op(ActGetVariable)
                             .pushStr("s").op(ActGetVariable).op(ActStringAdd).op(ActSetVariable).jump("g")},
        {"push past the end", Actions().action(0x96, {0, 'a', 'b'})},
        // Doubles a text up to its largest size, then keeps copies of it under new names.
        {"many big texts", Actions().pushStr("s").pushStr("0123456789abcdef").op(ActSetVariable)
                               .pushStr("i").pushInt(0).op(ActSetVariable)
                               .label("grow").pushStr("s").op(ActGetVariable).op(ActStringLength).pushInt(1 << 19)
                               .op(ActLess2).op(ActNot).ifTrue("copy")
                               .pushStr("s").pushStr("s").op(ActGetVariable).pushStr("s").op(ActGetVariable)
                               .op(ActStringAdd).op(ActSetVariable).jump("grow")
                               .label("copy").pushStr("c").pushStr("i").op(ActGetVariable).op(ActStringAdd)
                               .pushStr("s").op(ActGetVariable).op(ActSetVariable)
                               .pushStr("i").pushStr("i").op(ActGetVariable).op(ActIncrement).op(ActSetVariable)
                               .jump("copy")},
    };
    for (auto &c : cases) {
        testport::reset();
        Bytes code = c.a.bytes();
        // Bytes 3 and 4 are the jump's distance, after the action code and its two length bytes.
        // With the low byte first, 0x00 and 0x40 make 0x4000, so the target lies 16384 bytes
        // ahead, far past this short block. The label "far" is never defined, and the distance is
        // filled in here.
        if (!strcmp(c.what, "jump out of the block")) { code[3] = 0x00; code[4] = 0x40; }
        // Without the last byte the block ends inside the pushed text, so there is no zero byte in
        // the block to end it.
        if (!strcmp(c.what, "push past the end")) code.pop_back();
        Movie m(20, 20, 12 << 8, 5);
        m.add(setBackground(255, 255, 255));
        // The code goes in as a raw tag, so the bytes edited above reach the player unchanged.
        m.add(tag(12, code));
        m.frame();
        m.frame();
        Bytes img = m.image();
        inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
        ASSERT_NE(nullptr, inst);
        // The budget has to be set between creation and start, as ZovStart already runs the
        // script. That is why this test does not go through start().
        ctx()->actionBudget = 200000;
        ZovStart(inst);
        // The player goes on: scripts run again later.
        EXPECT_EQ(0, *ctx()->busy) << c.what;
        EXPECT_EQ(1, ZovHandleEvent(inst, ZovEventTick, 0, 1)) << c.what;
        ZovDestroy(inst);
        inst = nullptr;
    }
}

TEST_F(ScriptTest, ObjectAndNumberClassesAndConstructors)
{
    Actions a;
    // n = new Number("3.5"); t1 = n.toString(); v = n.valueOf();
    a.pushStr("n").pushStr("3.5").pushInt(1).pushStr("Number").op(ActNewObject).op(ActSetVariable);
    // A method call takes its argument count, the object and the method name, pushed in that
    // order. The variable's name lies below them and is used once the result is there.
    a.pushStr("t1").pushInt(0).pushStr("n").op(ActGetVariable).pushStr("toString").op(ActCallMethod).op(ActSetVariable);
    a.pushStr("v").pushInt(0).pushStr("n").op(ActGetVariable).pushStr("valueOf").op(ActCallMethod).op(ActTypeOf).op(ActSetVariable);
    // Radix conversions on primitives: (255).toString(16), (-255).toString(16), (5).toString(2).
    a.pushStr("hex").pushInt(16).pushInt(1).pushInt(255).pushStr("toString").op(ActCallMethod).op(ActSetVariable);
    // The radix conversion keeps the sign in front of the digits, so -255 gives "-ff" and not the
    // bits of its two's complement.
    a.pushStr("neg").pushInt(16).pushInt(1).pushInt(-255).pushStr("toString").op(ActCallMethod).op(ActSetVariable);
    // The fraction is dropped before the conversion: 2.75 counts as 2, which is "10" in base 2.
    a.pushStr("bin").pushInt(2).pushInt(1).pushDouble(2.75).pushStr("toString").op(ActCallMethod).op(ActSetVariable);
    // o = Object(); os = o.toString();  Math.abs(-3) is a number.
    a.pushStr("os").pushInt(0).pushInt(0).pushStr("Object").op(ActCallFunction).pushStr("toString")
        .op(ActCallMethod).op(ActSetVariable);
    a.pushStr("abs").pushInt(-3).pushInt(1).pushStr("Math").op(ActGetVariable).pushStr("abs").op(ActCallMethod)
        .op(ActTypeOf).op(ActSetVariable);
    // function P(x) { this.x = x; }  p = new P(4);  px = p.x;
    a.defineFunction("P", {"x"}, Actions().pushStr("this").op(ActGetVariable).pushStr("x").pushStr("x")
                                       .op(ActGetVariable).op(ActSetMember));
    // The constructor returns nothing itself. NewObject leaves the new object on the stack, and
    // the x that the constructor stored through this is read from it.
    a.pushStr("p").pushInt(4).pushInt(1).pushStr("P").op(ActNewObject).op(ActSetVariable);
    a.pushStr("px").pushStr("p").op(ActGetVariable).pushStr("x").op(ActGetMember).op(ActSetVariable);
    runScript(a);
    EXPECT_EQ("3.5", var("t1"));
    EXPECT_EQ("number", var("v"));
    EXPECT_EQ("ff", var("hex"));
    EXPECT_EQ("-ff", var("neg"));
    EXPECT_EQ("10", var("bin"));
    EXPECT_EQ("[object Object]", var("os"));
    EXPECT_EQ("number", var("abs"));
    EXPECT_EQ("4", var("px"));
    EXPECT_EQ(-1, ctx()->top);   // calls and constructors leave nothing behind
    // The push method of Array is one object, reached from the prototype and the class.
    ZovScriptObject *array = ctx()->classes[2];
    ASSERT_NE(nullptr, array);
    ZovPropNode *viaClass = ASFindProperty(ctx(), array, "push");
    ZovPropNode *viaProto = ASFindProperty(ctx(), ASClassPrototype(ctx(), 2), "push");
    ASSERT_TRUE(viaClass && viaProto);
    EXPECT_EQ(viaClass->value.payload, viaProto->value.payload);
}

TEST_F(ScriptTest, ClipEventsRunInTheirClip)
{
    Movie m(40, 40, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    m.add(rectShape(1, rgba(255, 0, 0), 0, 0, 200, 200));
    m.add(defineSprite(2, 1, {placeAt(1, 1), showFrame()}));
    Place p;
    p.depth = 1;
    p.character = 2;
    p.name = "c";
    // The handler adds one to the variable of that name. It needs no starting value, because
    // incrementing undefined gives 1.
    auto counter = [](const char *name) {
        return Actions().pushStr(name).pushStr(name).op(ActGetVariable).op(ActIncrement).op(ActSetVariable).bytes();
    };
    // The numbers select the events: 1 load, 2 a frame, 0x10 a pointer press and 0x40 a key. The
    // handler given 3, which is 1 and 2 together, is expected to run for neither of them.
    p.clipActions = {{1, counter("loads")}, {2, counter("frames")}, {0x10, counter("downs")},
                     {0x40, counter("keys")}, {3, counter("never")}};
    m.add(placeObject2(p));
    m.frame();
    m.frame();
    start(m);
    // Two ticks give a frame count of 2, so ZovStart itself runs the load handler but not the
    // frame handler.
    ZovHandleEvent(inst, ZovEventTick, 0, 1);
    ZovHandleEvent(inst, ZovEventTick, 0, 1);
    ZovHandleEvent(inst, ZovEventPointerDown, 1, 1);
    ZovHandleEvent(inst, ZovEventPointerUp, 1, 1);
    ZovHandleEvent(inst, ZovEventKeyDown, 49, 0);
    ZovScriptObject *c = ASResolveTarget(ctx(), ctx()->root, "c");
    ASSERT_NE(nullptr, c);
    // This does the work of var() on the clip's own variables, since the handlers count in the
    // clip and not on the root.
    auto value = [&](const char *name) -> std::string {
        ZovPropNode *n = ASTreeFind(c->vars, name);
        if (!n) return "<missing>";
        char *t = ASToString(ctx(), n->value.payload, n->value.tag);
        std::string r = t ? t : "";
        ZovPortFree(t);
        return r;
    };
    EXPECT_EQ("1", value("loads"));
    EXPECT_EQ("2", value("frames"));
    EXPECT_EQ("1", value("downs"));
    EXPECT_EQ("1", value("keys"));
    EXPECT_EQ("<missing>", value("never"));
}

TEST_F(ScriptTest, UnloadHandlersRunOnceTheClipIsGone)
{
    // An outer clip holding an inner one, each with an unload handler that counts into the root;
    // the inner one's handler also removes a third clip, which must not disturb the removal.
    Movie m(40, 40, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    m.add(rectShape(1, rgba(255, 0, 0), 0, 0, 200, 200));
    auto add = [](const char *name) {
        return Actions().pushStr(name).pushStr(name).op(ActGetVariable).op(ActIncrement).op(ActSetVariable).bytes();
    };
    Place inner;
    inner.depth = 1;
    inner.character = 1;
    m.add(defineSprite(2, 1, {placeAt(1, 1), showFrame()}));
    inner.character = 2;
    inner.name = "in";
    // Event 4 is the unload. The inner handler first removes the root's clip "x" while the outer
    // clip's removal is still going on, and then counts through a root path.
    inner.clipActions = {{4, Actions().pushInt(0).pushStr("_root.x").op(ActGetVariable).pushStr("removeMovieClip")
                                  .op(ActCallMethod).op(ActPop).pushStr("/:inner").pushStr("/:inner")
                                  .op(ActGetVariable).op(ActIncrement).op(ActSetVariable).bytes()}};
    m.add(defineSprite(3, 1, {placeObject2(inner), showFrame()}));
    Place outer;
    outer.depth = 1;
    outer.character = 3;
    outer.name = "out";
    // The outer handler uses a plain name, and the test still finds its count on the root: an
    // unload handler's plain names resolve there once its clip is gone.
    outer.clipActions = {{4, add("outer")}, {2, add("frames")}};
    m.add(placeObject2(outer));
    // A script-made clip the inner handler removes.
    m.add(placeAt(2, 2, "p"));
    // The clone sits at depth 0x4001 and was made by a script, so removeMovieClip is allowed to
    // take it. The placed "p" would stay.
    m.add(doAction(Actions().pushStr("p").pushStr("x").pushInt(0x4001).op(0x24)));
    m.frame();
    m.add(removeObject2(1));
    m.frame();
    // The Stop in the last frame keeps the movie from looping back to frame 1, which would place
    // "out" again and break the checks after the ticks.
    m.add(doAction(Actions().op(ActStop)));
    m.frame();
    start(m);
    // Nothing has been counted while the clip is still there. With the check for 1 below, this
    // ties the handler to the removal.
    EXPECT_EQ("<missing>", var("outer"));
    ASSERT_NE(nullptr, ASResolveTarget(ctx(), ctx()->root, "x"));
    for (int i = 0; i < 3; ++i)
        ZovHandleEvent(inst, ZovEventTick, 0, 1);
    EXPECT_EQ("1", var("outer"));
    EXPECT_EQ("1", var("inner"));
    EXPECT_EQ(nullptr, ASResolveTarget(ctx(), ctx()->root, "out")) << "the clip is gone";
    EXPECT_EQ(nullptr, ASResolveTarget(ctx(), ctx()->root, "x")) << "removed by the handler";
}

TEST_F(ScriptTest, CallLabelsNestedTellTargetAndDrag)
{
    Movie m(100, 100, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    m.add(rectShape(1, rgba(255, 0, 0), 0, 0, 200, 200));
    m.add(defineSprite(2, 1, {placeAt(1, 1), showFrame()}));
    m.add(placeAt(1, 2, "a"));
    m.add(placeAt(2, 2, "b"));
    Actions a;
    // Call with the text 3 and the number 3 run frame 3's script twice.
    a.pushStr("3").action(ActCall, {}).pushInt(3).action(ActCall, {});
    // The counter is copied straight after the two Calls. A value of 2 shows that Call ran frame
    // 3's script on the spot and then returned to this script.
    a.pushStr("afterCall").pushStr("calls").op(ActGetVariable).op(ActSetVariable);
    // With on a path.
    a.pushStr("a").with(Actions().pushStr("inA").pushInt(1).op(ActSetVariable));
    // Drag a within 10..50 px both ways, locked to the centre.
    a.pushInt(10).pushInt(10).pushInt(50).pushInt(50).pushInt(1).pushInt(1).pushStr("a").op(0x27);
    // Nested tellTarget: the root stops and the target still changes.
    a.setTarget("a").setTarget("/b").pushStr("inB").pushInt(1).op(ActSetVariable).setTarget("");
    // The goto runs frame 3's script once more, which brings the count from 2 to 3. The root also
    // stays stopped there, so ticks would not add to it.
    a.gotoLabel("third");
    m.add(doAction(a));
    m.frame();
    m.frame();
    m.add(frameLabel("third"));
    m.add(doAction(Actions().pushStr("calls").pushStr("calls").op(ActGetVariable).op(ActIncrement).op(ActSetVariable)));
    m.frame();
    Fb fb(100, 100);
    start(m, &fb);
    ZovScriptObject *oa = ASResolveTarget(ctx(), ctx()->root, "a");
    ZovScriptObject *ob = ASResolveTarget(ctx(), ctx()->root, "b");
    ASSERT_TRUE(oa && ob);
    EXPECT_EQ("2", var("afterCall"));
    EXPECT_EQ("3", var("calls"));          // two Calls, then the label's frame ran once
    EXPECT_EQ(2, ZovInstanceRoot(inst)->frame);
    EXPECT_NE(nullptr, ASTreeFind(oa->vars, "inA"));
    EXPECT_NE(nullptr, ASTreeFind(ob->vars, "inB"));
    EXPECT_EQ(0, ZovInstanceRoot(inst)->playing);
    ZovTimeline *ta = ASClipTimeline(oa);
    ZovHandleEvent(inst, ZovEventPointerMove, 30, 40);
    // Within a pixel: the pointer goes back through the inverted view matrix.
    EXPECT_NEAR(30 * 20, ta->object->matrix.tx, 20);
    EXPECT_NEAR(40 * 20, ta->object->matrix.ty, 20);
    ZovHandleEvent(inst, ZovEventPointerMove, 90, 5);   // held inside the constraint
    // The pointer at (90, 5) lies outside the allowed 10..50 on both axes. x is cut to 50 and y is
    // raised to 10, and as these limits come from the script and not from the pointer, the values
    // can be compared exactly.
    EXPECT_EQ(50 * 20, ta->object->matrix.tx);
    EXPECT_EQ(10 * 20, ta->object->matrix.ty);
}

TEST_F(ScriptTest, OutOfMemoryEndsTheRunAndPlaybackGoesOn)
{
    Movie m(20, 20, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    // The text doubles in a loop that has no exit of its own, so the run can end only when a limit
    // or an allocation stops it.
    m.add(doAction(Actions().pushStr("s").pushStr("abc").op(ActSetVariable).label("l")
                       .pushStr("s").pushStr("s").op(ActGetVariable).pushStr("s").op(ActGetVariable)
                       .op(ActStringAdd).op(ActSetVariable).jump("l")));
    m.frame();
    m.add(doAction(Actions().pushStr("second").pushInt(1).op(ActSetVariable)));
    m.frame();
    Bytes img = m.image();
    inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
    ASSERT_NE(nullptr, inst);
    // Allocations are made to fail from here, after creation, so that the failure falls into the
    // start and its script. The limit is lifted right after ZovStart, since the next frame needs
    // working memory.
    testport::state().mallocFailAfter = 40;
    ZovStart(inst);
    testport::state().mallocFailAfter = -1;
    // The player must report the failure and also clear its state: busy and outOfMemory are 0
    // again, without which the next frame's script could not run.
    EXPECT_NE(0u, std::count(testport::state().errors.begin(), testport::state().errors.end(), ZovErrorClipEvent));
    EXPECT_EQ(0, *ctx()->busy);
    EXPECT_EQ(0, ctx()->outOfMemory);
    ZovHandleEvent(inst, ZovEventTick, 0, 1);
    EXPECT_EQ("1", var("second"));
}

// ---- buttons ----

class ButtonTest : public ScriptTest {
protected:
    // 100 x 80 movie: a button of 40 x 40 px at (10, 10): up blue, over green, down red; frame 2
    // shows a yellow square at (60, 10). The button's release goes to frame 2 and stops; frame 1
    // stops and counts its runs into n.
    Movie movie(bool v2, bool cxform = false)
    {
        Movie m(100, 80, 12 << 8, 5);
        m.add(setBackground(255, 255, 255));
        m.add(rectShape(1, rgba(0, 0, 255), 0, 0, 800, 800));
        m.add(rectShape(2, rgba(0, 255, 0), 0, 0, 800, 800));
        m.add(rectShape(3, rgba(255, 0, 0), 0, 0, 800, 800));
        // The corners 1200..1600 and 200..600 put the square at 60..80 by 10..30 px. The matrix
        // stays at its default, and the tests sample it at (70, 20).
        m.add(rectShape(4, rgba(255, 255, 0), 1200, 200, 1600, 600));
        // A record gives its states as bits (1 up, 2 over, 4 down, 8 the hit area), then the
        // character, the depth and the matrix. The matrix moves the shape by 10 px, so the button
        // itself can be placed at the origin and still cover 10..50.
        std::vector<ButtonRecord> recs = {{1, 1, 1, Matrix::translate(200, 200)},
                                          {2, 2, 1, Matrix::translate(200, 200)},
                                          {4, 3, 1, Matrix::translate(200, 200)},
                                          {8, 1, 1, Matrix::translate(200, 200)}};
        // The newer button form ties this script to condition bit 3, the release over the button,
        // and puts key codes in the bits from 9 up: 53 << 9 answers to key 53. The older form
        // takes a single script, the release.
        Actions release = Actions().pushInt(2).gotoFrame2(false);
        if (v2)
            m.add(defineButton2(5, false, recs, {{1 << 3, release},
                                                 {53 << 9, Actions().pushStr("key").pushInt(5).op(ActSetVariable)}}));
        else
            m.add(defineButton(5, recs, release));
        if (cxform) {
            // One transform per record in record order: up blue shows red, over green shows blue.
            Cxform toRed, toBlue, same;
            // Blue loses its blue channel and gains full red, so (0, 0, 255) comes out as (255, 0,
            // 0). The second transform turns green into blue in the same way.
            toRed.mul[2] = 0; toRed.add[0] = 255;
            toBlue.mul[1] = 0; toBlue.add[2] = 255;
            BitWriter w;
            w.u16(5);
            // There is one transform for each of the four records, in their order. The down and
            // hit records get the default one, which changes nothing.
            for (const Cxform *c : {&toRed, &toBlue, &same, &same}) c->write(w, false);
            m.add(tag(23, w.take()));
            // Only the first transform data of a button counts.
            Cxform yellow;
            // This would turn the whole button yellow whatever its shapes, so a button that still
            // shows red proves that the second block was ignored.
            yellow.mul[0] = yellow.mul[1] = yellow.mul[2] = 0;
            yellow.add[0] = yellow.add[1] = 255;
            BitWriter w2;
            w2.u16(5);
            for (int i = 0; i < 4; ++i) yellow.write(w2, false);
            m.add(tag(23, w2.take()));
        }
        m.add(placeAt(1, 5));
        // Stop keeps frame 1 on screen, and n counts how often its script runs. A press that
        // restarted the frame would show as 2.
        m.add(doAction(Actions().op(ActStop).pushStr("n").pushStr("n").op(ActGetVariable).op(ActIncrement)
                           .op(ActSetVariable)));
        m.frame();
        m.add(placeAt(2, 4));
        m.frame();
        return m;
    }
};

// Pixels hold five bits of red, six of green and five of blue, with red on top. Yellow is red and
// green together.
constexpr uint16_t kBlue = 0x001F, kGreen = 0x07E0, kRed = 0xF800, kYellow = 0xFFE0, kWhite = 0xFFFF;

// Buttons of 40 x 40 px: A at (0, 0), B at (20, 0) above it, D at (70, 0) running past the
// 100 px frame buffer, C at (0, 40) under a mask that covers only (0..20, 40..80); a selectable
// field over (50..90, 0..40) lies on top of B and D.
TEST_F(ButtonTest, TheTopmostButtonOrFieldTakesThePointerInsideMasksAndTheClip)
{
    Movie m(100, 80, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    m.add(rectShape(1, rgba(0, 0, 255), 0, 0, 800, 800));
    // 15 sets the four state bits at once, so one record serves as the picture in every state and
    // as the hit area.
    m.add(defineButton(5, {{15, 1, 1, Matrix()}}, Actions()));
    m.add(rectShape(6, rgba(0, 255, 0), 0, 0, 400, 800));
    EditText e;
    e.id = 7;
    e.xmin = 0; e.xmax = 800; e.ymin = 0; e.ymax = 800;
    e.font = 9; e.height = 240;
    e.hasText = true; e.text = "ab";
    m.add(defineEditText(e));
    // Positions are in pixels here and scaled by 20 for the matrix. A clipDepth above 0 turns the
    // object into a mask for the depths after its own up to that number.
    auto at = [](int depth, int character, int xPx, int yPx, int clipDepth = 0) {
        Place p;
        p.depth = depth;
        p.character = character;
        p.hasMatrix = true;
        p.matrix = Matrix::translate(xPx * 20, yPx * 20);
        p.clipDepth = clipDepth;
        return placeObject2(p);
    };
    m.add(at(1, 5, 0, 0));
    m.add(at(2, 5, 20, 0));
    // The mask sits at depth 3 and reaches to depth 4, so it cuts the button at depth 4 and leaves
    // those at 5 and 6 alone.
    m.add(at(3, 6, 0, 40, 4));
    m.add(at(4, 5, 0, 40));
    m.add(at(5, 5, 70, 0));
    m.add(at(6, 7, 50, 0));
    m.add(doAction(Actions().op(ActStop)));
    m.frame();
    Fb fb(100, 80);
    start(m, &fb);
    ZovDisplay *d = ZovInstanceDisplay(inst);
    ASSERT_NE(nullptr, d);
    // A depth of 0 means no hit. The point x = 105 lies within the button at 70..110 but past the
    // buffer's width of 100, and (30, 60) lies within the button at depth 4 but right of its mask.
    struct Case { int x, y, depth; const char *what; } cases[] = {
        {10, 20, 1, "one button alone"},
        {30, 20, 2, "the later of two overlapping buttons"},
        {55, 20, 6, "a field on top of a button"},
        {80, 20, 6, "a field on top of the button running off the edge"},
        {95, 20, 5, "that button beside the field"},
        {105, 20, 0, "that button outside the clip rectangle"},
        {10, 60, 4, "a masked button inside the mask"},
        {30, 60, 0, "a masked button outside the mask"},
        {60, 60, 0, "nothing"},
    };
    for (const Case &c : cases) {
        ZovObject *o = ZovDisplayHitButton(d, c.x, c.y);
        EXPECT_EQ(c.depth, o ? o->depth : 0) << c.what;
    }
    // A press on the field over a button gives the field the focus and leaves the button be.
    ZovHandleEvent(inst, ZovEventPointerDown, 55, 20);
    ASSERT_NE(nullptr, d->textFocus);
    EXPECT_EQ(6, d->textFocus->object->depth);
    // The button below must not have started to track the press, or the release would run its
    // actions.
    EXPECT_EQ(nullptr, d->tracked);
}

TEST_F(ButtonTest, PointerPressAndReleaseRunTheReleaseActions)
{
    for (bool v2 : {false, true}) {
        testport::reset();
        Fb fb(100, 80);
        // Both button forms go through the same steps and must behave alike, apart from the key
        // condition that the newer form alone carries.
        start(movie(v2), &fb);
        EXPECT_EQ(kBlue, fb.at(30, 30));
        EXPECT_EQ(kWhite, fb.at(70, 20));
        // A press without a move first does not enter a button that does not track as menu.
        EXPECT_EQ(0, ZovHandleEvent(inst, ZovEventPointerDown, 30, 30));
        EXPECT_EQ(1, ZovHandleEvent(inst, ZovEventPointerUp, 30, 30));   // idle to over
        EXPECT_EQ(kGreen, fb.at(30, 30));
        EXPECT_EQ(1, ZovHandleEvent(inst, ZovEventPointerDown, 30, 30));
        EXPECT_EQ(kRed, fb.at(30, 30));
        // The frame's script has run once so far: entering and pressing the button redraw it
        // without running the frame again.
        EXPECT_EQ("1", var("n"));
        EXPECT_EQ(1, ZovHandleEvent(inst, ZovEventPointerUp, 30, 30));   // release: frame 2
        EXPECT_EQ(kGreen, fb.at(30, 30));
        EXPECT_EQ(kYellow, fb.at(70, 20)) << v2;
        EXPECT_EQ(1, ZovInstanceRoot(inst)->frame);
        // Moving away leaves the button.
        EXPECT_EQ(1, ZovHandleEvent(inst, ZovEventPointerMove, 90, 70));
        EXPECT_EQ(kBlue, fb.at(30, 30));
        if (v2) {
            // The result tells whether a handler took the key. 53 matches the button's condition
            // and gives 1, while 54 matches nothing and gives 0.
            EXPECT_EQ(1, ZovHandleEvent(inst, ZovEventKeyDown, 53, 0));
            EXPECT_EQ("5", var("key"));
            EXPECT_EQ(0, ZovHandleEvent(inst, ZovEventKeyDown, 54, 0));
        }
        // The player goes before fb, which belongs to this turn of the loop and whose pixels the
        // player still points to.
        ZovDestroy(inst);
        inst = nullptr;
    }
}

TEST_F(ButtonTest, DefineButtonCxformColoursEachRecordInTurn)
{
    Fb fb(100, 80);
    start(movie(false, true), &fb);
    // Red in the up state shows two things: the first record got its own transform, and the later
    // all-yellow block had no effect.
    EXPECT_EQ(kRed, fb.at(30, 30));
    EXPECT_EQ(1, ZovHandleEvent(inst, ZovEventPointerMove, 30, 30));   // over
    EXPECT_EQ(kBlue, fb.at(30, 30));
    EXPECT_EQ(1, ZovHandleEvent(inst, ZovEventPointerMove, 90, 70));
    EXPECT_EQ(kRed, fb.at(30, 30));
}

// The focus rectangle in sub-pixels: a button's hit records united through its parents'
// matrices, an edit text's bounds, nothing for a shape.
TEST_F(ButtonTest, FocusRectanglesOfButtonsAndFields)
{
    Movie m(100, 80, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    m.add(rectShape(1, rgba(0, 0, 255), 0, 0, 600, 600));
    // Just the two hit records count. At 30 px a side they cover 10..40 and 40..70 across, united
    // 10..70 by 10..40. The sprite's offset of (20, 10) px then gives the 30..90 by 20..50
    // expected below. If the up record at the origin counted too, the rectangle would start at 20.
    m.add(defineButton2(5, false, {{1, 1, 1, Matrix()}, {8, 1, 1, Matrix::translate(200, 200)},
                                   {8, 1, 1, Matrix::translate(800, 200)}}, {}));
    m.add(defineSprite(6, 1, {placeAt(1, 5), showFrame()}));
    EditText e;
    e.id = 7;
    e.xmax = 1000; e.ymax = 400;
    m.add(defineEditText(e));
    auto at = [](int depth, int id, int x, int y) {
        Place p;
        p.depth = depth;
        p.character = id;
        p.hasMatrix = true;
        p.matrix = Matrix::translate(x, y);
        return placeObject2(p);
    };
    m.add(at(1, 6, 400, 200));
    m.add(at(2, 7, 200, 1000));
    m.add(at(3, 1, 0, 0));
    m.add(doAction(Actions().op(ActStop)));
    m.frame();
    Fb fb(100, 80);
    start(m, &fb);
    ZovDisplay *d = ZovInstanceDisplay(inst);
    ZovObject *sprite = d->root.firstChild;
    ASSERT_NE(nullptr, sprite);
    // Siblings follow in depth order, so the sprite, the field and the shape come one after
    // another, and the button is the sprite's only child.
    ZovObject *button = sprite->firstChild, *field = sprite->next, *shape = field ? field->next : nullptr;
    ASSERT_NE(nullptr, button);
    ASSERT_NE(nullptr, shape);
    struct Case { ZovObject *o; int xmin, xmax, ymin, ymax; } cases[] = {
        {button, 30, 90, 20, 50}, {field, 10, 60, 50, 70}};
    for (const Case &c : cases) {
        ZovRect r;
        ZovFocusRect(c.o, &r);
        ASSERT_FALSE(ZovRectIsEmpty(&r));
        EXPECT_NEAR(c.xmin, r.xmin, 2);   // each matrix step truncates
        EXPECT_NEAR(c.xmax, r.xmax, 2);
        EXPECT_NEAR(c.ymin, r.ymin, 2);
        EXPECT_NEAR(c.ymax, r.ymax, 2);
    }
    ZovRect r;
    ZovFocusRect(shape, &r);
    EXPECT_TRUE(ZovRectIsEmpty(&r));
    // The sprite itself gets no rectangle, although the button inside it has one.
    ZovFocusRect(sprite, &r);
    EXPECT_TRUE(ZovRectIsEmpty(&r));
}

TEST_F(ButtonTest, PointerSequencesGiveTheirTransitions)
{
    // Buttons "A" at (0, 0) and "B" at (50, 0), 40 px each; B tracks as a menu. Every transition
    // appends its letter and number to "log".
    Movie m(100, 50, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    m.add(rectShape(1, rgba(0, 0, 255), 0, 0, 800, 800));
    for (int b = 0; b < 2; ++b) {
        std::vector<ButtonCondition> conds;
        // Condition bits 0 to 8 each get a script that appends the button's letter and the bit's
        // number, so the log records the transitions in the order they happen.
        for (int t = 0; t <= 8; ++t)
            conds.push_back({1 << t, Actions().pushStr("log").pushStr("log").op(ActGetVariable)
                                         .pushStr(std::string(1, char('A' + b)) + std::to_string(t)).op(ActAdd2)
                                         .op(ActSetVariable)});
        Matrix at = Matrix::translate(b * 1000, 0);
        m.add(defineButton2(5 + b, b == 1, {{1 | 2 | 4 | 8, 1, 1, at}}, conds));
        m.add(placeAt(1 + b, 5 + b));
    }
    // The log starts as an empty text, because Add2 joins texts only if one side is a text, and
    // the first read must not be undefined.
    m.add(doAction(Actions().op(ActStop).pushStr("log").pushStr("").op(ActSetVariable)));
    m.frame();
    // The numbers can be read from the steps: 0 enters, 1 leaves, 2 presses and 3 releases over
    // the button. 7 is a pointer dragged in while down and 8 one dragged out while down, and these
    // two are seen on the button that tracks as a menu. The log keeps growing, so each row repeats
    // the earlier ones.
    struct Step { int event, x; const char *log; } steps[] = {
        {ZovEventPointerDown, 20, ""},            // a press from idle does not enter A
        {ZovEventPointerUp, 20, "A0"},            // the release over it does
        {ZovEventPointerMove, 70, "A0A1B0"},      // straight onto B: A leaves, B enters
        {ZovEventPointerDown, 70, "A0A1B0B2"},
        {ZovEventPointerUp, 70, "A0A1B0B2B3"},    // release over B
        {ZovEventPointerMove, 90, "A0A1B0B2B3B1"},
        {ZovEventPointerDown, 95, "A0A1B0B2B3B1"},  // pressed outside both
        {ZovEventPointerMove, 70, "A0A1B0B2B3B1B7"},  // dragged onto the menu button
        {ZovEventPointerMove, 20, "A0A1B0B2B3B1B7B8"},  // off a menu button: back to idle
    };
    Fb fb(100, 50);
    start(m, &fb);
    for (const auto &st : steps) {
        ZovHandleEvent(inst, st.event, st.x, 20);
        EXPECT_EQ(st.log, var("log")) << st.event << " at " << st.x;
    }
}

TEST_F(ButtonTest, TheTrackedButtonKeepsItsStateWhenTheTimelineLoops)
{
    Movie m(100, 80, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    m.add(rectShape(1, rgba(0, 0, 255), 0, 0, 800, 800));
    m.add(rectShape(2, rgba(0, 255, 0), 0, 0, 800, 800));
    // The up state is blue and the over and down states are green, so one pixel tells whether the
    // button counts as entered.
    m.add(defineButton2(5, false, {{1, 1, 1, Matrix()}, {2 | 4, 2, 1, Matrix()}, {8, 1, 1, Matrix()}}, {}));
    m.add(placeAt(1, 5));
    m.frame();
    m.add(placeAt(2, 1));
    m.frame();
    Fb fb(100, 80);
    start(m, &fb);
    EXPECT_EQ(1, ZovHandleEvent(inst, ZovEventPointerMove, 20, 20));
    EXPECT_EQ(kGreen, fb.at(20, 20));
    for (int i = 0; i < 2; ++i) ZovHandleEvent(inst, ZovEventTick, 0, 1);   // round the loop
    EXPECT_EQ(0, ZovInstanceRoot(inst)->frame);   // back in frame 1: the list was rebuilt
    // If the rebuild had lost the tracked button, this movement would enter it again and return 1.
    EXPECT_EQ(0, ZovHandleEvent(inst, ZovEventPointerMove, 20, 20)) << "still over it: no transition";
    EXPECT_EQ(1, ZovHandleEvent(inst, ZovEventPointerMove, 90, 70));
    EXPECT_EQ(kBlue, fb.at(20, 20));
}

TEST_F(ButtonTest, KeypadMovesTheFocusAndEnterPresses)
{
    // Two buttons side by side at (10, 10) and (60, 10); each release sets "pressed" to its name.
    Movie m(100, 80, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    m.add(rectShape(1, rgba(0, 0, 255), 0, 0, 600, 600));
    m.add(rectShape(2, rgba(0, 255, 0), 0, 0, 600, 600));
    // The shapes are 30 px a side, so the buttons cover 10..40 and 60..90 across and 10..40 down.
    // The offset lies in the records' matrix while the buttons themselves are placed at the
    // origin.
    for (int b = 0; b < 2; ++b) {
        Matrix at = Matrix::translate(200 + b * 1000, 200);
        m.add(defineButton2(5 + b, false, {{1, 1, 1, at}, {2 | 4, 2, 1, at}, {8, 1, 1, at}},
                            {{1 << 3, Actions().pushStr("pressed").pushStr(b ? "right" : "left").op(ActSetVariable)}}));
        m.add(placeAt(1 + b, 5 + b));
    }
    m.add(doAction(Actions().op(ActStop)));
    m.frame();
    Fb fb(100, 80);
    start(m, &fb);
    EXPECT_EQ(kBlue, fb.at(20, 20));
    const uint16_t kYellow = 0xFFE0;
    EXPECT_NE(kYellow, fb.at(11, 20));
    ZovHandleEvent(inst, ZovEventKeyDown, 2, 0);   // nothing focused: the first in reading order
    EXPECT_EQ(kGreen, fb.at(20, 20));
    EXPECT_EQ(kBlue, fb.at(70, 20));
    // The highlight: 3 px yellow bars along the inner edges of the focused button.
    EXPECT_EQ(kYellow, fb.at(11, 20));
    // The samples fall in different bars: x = 11 in the left one at 10..12, y = 11 in the top one,
    // and (38, 38) in the corner at 37..39. The point x = 14 lies past the left bar and still
    // shows the over colour.
    EXPECT_EQ(kYellow, fb.at(25, 11));
    EXPECT_EQ(kYellow, fb.at(38, 38));
    EXPECT_EQ(kGreen, fb.at(14, 20));
    EXPECT_NE(kYellow, fb.at(61, 20));
    ZovHandleEvent(inst, ZovEventKeyDown, 2, 0);   // right: the other button
    EXPECT_EQ(kBlue, fb.at(20, 20));
    EXPECT_EQ(kGreen, fb.at(70, 20));
    EXPECT_EQ(kBlue, fb.at(11, 20)) << "the old highlight is gone";
    EXPECT_EQ(kYellow, fb.at(61, 20));
    ZovHandleEvent(inst, ZovEventKeyDown, 2, 0);   // right again: the focus stays
    EXPECT_EQ(kGreen, fb.at(70, 20));
    // Key 13 acts as a whole click on the focused button, since the script it sets off hangs on
    // the release condition.
    ZovHandleEvent(inst, ZovEventKeyDown, 13, 0);
    EXPECT_EQ("right", var("pressed"));
    ZovHandleEvent(inst, ZovEventKeyDown, 18, 0);  // tab wraps to the first
    EXPECT_EQ(kGreen, fb.at(20, 20));
    ZovHandleEvent(inst, ZovEventKeyDown, 13, 0);
    EXPECT_EQ("left", var("pressed"));
}

}  // namespace
