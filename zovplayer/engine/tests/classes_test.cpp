// The built-in classes Array, String and Math: their routines called as scripts call them (tables
// of receiver, arguments and result), Math against python3's math, and the same routines reached
// from script bytecode.
#include "shellcommand.h"
#include "testport.h"
#include "zovengine.h"
#include "zovfixed.h"
#include "zovmovie.h"
#include "zovport.h"
#include "zovscript.h"
#include "zovwriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <random>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace zovw;

namespace {


// A root variable as text ("<missing>", "<undefined>" when it has none).
std::string rootVar(ASContext *c, const char *name)
{
    // Looks in the root's own tree, so a variable set on another clip reads as missing. A variable
    // that exists but holds undefined is a different outcome: its node is found and ASToString
    // gives no text. The text belongs to the caller and is freed once copied.
    ZovPropNode *n = ASTreeFind(c->root->vars, name);
    if (!n) return "<missing>";
    char *t = ASToString(c, n->value.payload, n->value.tag);
    std::string s = t ? t : "<undefined>";
    ZovPortFree(t);
    return s;
}

// A value written as the tests read it: "s:text", "i:3", "f:1.5", "NaN", "undef", "a:1,2" (an
// array's join with its length), "none" (no result).
class ClassesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recording host is shared by the tests of this program, so it is reset first; a date
        // or an answer set by an earlier test would otherwise still be in force here.
        testport::reset();
        Movie m(20, 20, 12 << 8, 5);
        m.add(setBackground(255, 255, 255));
        // One frame with a one-line script is enough: the tests of this fixture need the started
        // instance and its script context, and call the routines directly.
        m.add(doAction(Actions().pushStr("ready").pushInt(1).op(ActSetVariable)));
        m.frame();
        Bytes img = m.image();
        inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
        ASSERT_NE(nullptr, inst);
        c = ZovInstanceScript(inst);
        ASSERT_NE(nullptr, c);
        ZovStart(inst);
    }
    void TearDown() override { ZovDestroy(inst); }

    // The value owns a fresh copy of the text. It has to end in a routine that takes it over, in
    // an array or tree that stores it, or in ASValueFree.
    ZovValue s(const char *t) { return ZovValue{ASTagString, (intptr_t)ASStrDup(t)}; }
    static ZovValue i(int32_t n) { return ZovValue{ASTagInt, n}; }
    // Scales to 16.16 and rounds to the nearest step: 2.5 becomes 163840, and -0.6, which is
    // -39321.6 steps, becomes -39322. Values have to stay within about 32768 either way to fit the
    // 32-bit cast.
    static ZovValue f(double d) { return ZovValue{ASTagFixed, (intptr_t)(int32_t)std::lround(d * 65536)}; }
    static ZovValue nan() { return ZovValue{ASTagNaN, 0}; }
    static ZovValue undef() { return ZovValue{ASTagUndefined, 0}; }
    // A Date method as scripts reach it: Date.prototype's member of that name (any case).
    ASNative dateMember(const char *name)
    {
        // Goes from the class object to its prototype member, then to the named member, whose
        // function object keeps the routine in native. A missing class, a missing name or a member
        // that is no native function gives nullptr, so the result has to be tested before it is
        // called.
        ZovPropNode *proto = c->classes[12] ? ASTreeFind(c->classes[12]->vars, "prototype") : nullptr;
        ZovPropNode *n = proto ? ASTreeFind(((ZovScriptObject *)proto->value.payload)->vars, name) : nullptr;
        return n && n->value.tag == ASTagNative ? (ASNative)((ZovScriptObject *)n->value.payload)->native : nullptr;
    }
    // The constructor as scripts call it: one number is a length.
    ZovValue construct(std::vector<ZovValue> args)
    {
        // The constructor needs no receiver and returns 1 when it has stored its result. Starting
        // from undefined keeps r a valid value for text and ASValueFree even if that expectation
        // fails.
        ZovValue r = undef();
        EXPECT_EQ(1, ASArrayConstruct(c, nullptr, int(args.size()), args.data(), &r));
        return r;
    }
    // An array holding these elements.
    ZovValue arr(std::vector<ZovValue> els)
    {
        // Sets the elements by index instead of passing them to the constructor, where one lone
        // number would be a length: arr({i(3)}) is an array holding 3, while construct({i(3)}) is
        // three holes. The elements pass to the array and are not freed here.
        ZovValue r = construct({});
        for (size_t k = 0; k < els.size(); ++k) ASArraySetElement(c, (ZovScriptObject *)r.payload, uint32_t(k), &els[k]);
        return r;
    }

    std::string text(const ZovValue &v)
    {
        // The prefixes keep apart values that print alike, such as the text 3 (s:3) and the int 3
        // (i:3). Booleans, and objects other than arrays, fall through to the end and come back
        // without a prefix, which is why tables expect a bare true or false for them.
        switch (v.tag) {
        case ASTagNaN: return "NaN";
        case ASTagUndefined: return "undef";
        default: break;
        }
        char *t = ASToString(c, v.payload, v.tag);
        std::string out = t ? t : "<null>";
        ZovPortFree(t);
        if (v.tag == ASTagString) return "s:" + out;
        if (v.tag == ASTagInt) return "i:" + out;
        if (v.tag == ASTagFixed) return "f:" + out;
        // The length is added because the joined text can hide it: three holes from
        // construct({i(3)}) give a:/3 and an empty array gives a:/0, though both join to nothing.
        if (v.tag == ASKindArray) return "a:" + out + "/" + std::to_string(ASArrayLength((ZovScriptObject *)v.payload));
        return out;
    }

    // Calls a routine; the receiver stays the caller's and is shown after the call in *after.
    std::string call(ASNative fn, ZovValue recv, std::vector<ZovValue> args, std::string *after = nullptr)
    {
        // A routine returns non-zero when it stored a result. Zero is shown as none, so that it
        // differs from a stored undefined, shown as undef. The arguments belong to the routine
        // from the call on and are not freed here; freeing them again would release them twice.
        ZovValue result = undef();
        int stored = fn(c, &recv, int(args.size()), args.empty() ? nullptr : args.data(), &result);
        std::string out = stored ? text(result) : "none";
        if (stored) ASValueFree(c, &result);
        // The receiver has to be printed before it is freed. A test that still needs the value
        // after the call passes a copy from ASValueCopy.
        if (after) *after = text(recv);
        ASValueFree(c, &recv);
        return out;
    }

    ZovInstance *inst = nullptr;
    // Borrowed from inst: usable from SetUp until TearDown, which destroys the instance alone.
    ASContext *c = nullptr;
};

TEST_F(ClassesTest, ArrayConstructorJoinAndConversions)
{
    // A single number is rounded to a length: 3.6 is held as 235930 steps of 1/65536 and gives 4,
    // while -1 is brought up to 0. A single text, or more than one argument, becomes elements
    // instead.
    struct Case { const char *what; std::vector<ZovValue> args; const char *result; } cases[] = {
        {"length", {i(3)}, "a:/3"}, {"rounded length", {f(3.6)}, "a:/4"}, {"negative length", {i(-1)}, "a:/0"},
        {"one text", {s("abc")}, "a:abc/1"}, {"elements", {i(1), i(2)}, "a:1,2/2"}, {"none", {}, "a:/0"}};
    for (auto &k : cases) {
        ZovValue a = construct(k.args);
        EXPECT_EQ(k.result, text(a)) << k.what;
        ASValueFree(c, &a);
    }
    // Numbers, booleans, undefined and texts joined; a hole keeps its separator.
    EXPECT_EQ("s:1,2.5,,,x", call(ASArrayJoin, arr({i(1), f(2.5), ZovValue{ASTagBool, 1}, undef(), s("x")}), {}));
    // Three holes, of which positions 0 and 2 are filled. Position 1 has no node at all, yet the
    // join has to write the separators on both sides of it, which gives a--c.
    ZovValue holes = construct({i(3)});
    ZovValue a = s("a"), cc = s("c");
    ASArraySetElement(c, (ZovScriptObject *)holes.payload, 0, &a);
    ASArraySetElement(c, (ZovScriptObject *)holes.payload, 2, &cc);
    ZovValue keep;
    // ASValueCopy shares the array rather than cloning it. The second reference is needed because
    // the first call frees its receiver.
    ASValueCopy(c, &holes, &keep);
    EXPECT_EQ("s:a--c", call(ASArrayJoin, holes, {s("-")}));
    // A separator that is no text is turned into one: 77 is written before and after the hole,
    // hence a7777c.
    EXPECT_EQ("s:a7777c", call(ASArrayJoin, keep, {i(77)}));
    // Unlike the array above, where a hole among elements kept its separators, a length with no
    // elements at all joins to an empty text, not to two dashes.
    EXPECT_EQ("s:", call(ASArrayJoin, construct({i(3)}), {s("-")})) << "length without elements";
    // A nested array joins with commas; an array holding itself adds nothing where it repeats.
    ZovValue outer = arr({i(1), arr({i(2), i(3)})});
    ZovValue self;
    // The extra reference is the one stored inside the array, so outer still holds its own when it
    // goes to call. The join then gives 1, the nested 2,3 and an empty third place where the array
    // meets itself, and has to end rather than descend again.
    ASValueCopy(c, &outer, &self);
    ASArraySetElement(c, (ZovScriptObject *)outer.payload, 2, &self);
    EXPECT_EQ("s:1;2,3;", call(ASArrayJoin, outer, {s(";")}));
    // Not an array: undefined.
    EXPECT_EQ("none", call(ASArrayJoin, s("x"), {s("-")}));
}

TEST_F(ClassesTest, ArrayMethodsChangeLengthAndElements)
{
    // Every row runs on a fresh array. result is what the routine stored and after is the receiver
    // once it has run, which separates the routines that change the array in place from slice and
    // concat, which leave it as it was.
    struct Case { const char *what; ASNative fn; std::vector<ZovValue> recv, args; const char *result, *after; };
    // Negative positions count from the end: slice -2 of three elements starts at 1, and splice -3
    // of four also starts at 1. The -0.6 is rounded to -1, so that row drops the last element.
    // Splice without a count removes everything from its start on; a negative count or a text as
    // start is refused, with no result and no change.
    Case cases[] = {
        {"pop", ASArrayPop, {i(1), i(2), i(3)}, {}, "i:3", "a:1,2/2"},
        {"pop of empty", ASArrayPop, {}, {}, "none", "a:/0"},
        {"shift", ASArrayShift, {i(5), i(6)}, {}, "i:5", "a:6/1"},
        {"push", ASArrayPush, {}, {i(7), i(8)}, "i:2", "a:7,8/2"},
        {"push nothing", ASArrayPush, {i(1)}, {}, "none", "a:1/1"},
        {"unshift", ASArrayUnshift, {i(1)}, {i(0)}, "i:2", "a:0,1/2"},
        {"unshift nothing", ASArrayUnshift, {i(1)}, {}, "i:1", "a:1/1"},
        {"reverse", ASArrayReverse, {i(1), s("b"), i(3)}, {}, "a:3,b,1/3", "a:3,b,1/3"},
        {"slice -2", ASArraySlice, {i(1), i(2), i(3)}, {i(-2)}, "a:2,3/2", "a:1,2,3/3"},
        {"slice 1,1", ASArraySlice, {i(1), i(2), i(3)}, {i(1), i(1)}, "a:/0", "a:1,2,3/3"},
        {"slice 0,-1", ASArraySlice, {i(1), i(2), i(3)}, {i(0), f(-0.6)}, "a:1,2/2", "a:1,2,3/3"},
        {"sort by text", ASArraySort, {s("a"), s("B"), i(9), i(10)}, {}, "a:10,9,B,a/4", "a:10,9,B,a/4"},
        {"concat", ASArrayConcat, {i(1)}, {}, "a:1/1", "a:1/1"},
        {"splice 1,1", ASArraySplice, {i(1), i(2), i(3)}, {i(1), i(1)}, "a:2/1", "a:1,3/2"},
        {"splice insert", ASArraySplice, {i(1), i(2)}, {i(1), i(0), i(9)}, "a:/0", "a:1,9,2/3"},
        {"splice replace", ASArraySplice, {i(1), i(2), i(3), i(4)}, {i(-3), i(2), s("x"), s("y"), s("z")},
         "a:2,3/2", "a:1,x,y,z,4/5"},
        {"splice one arg", ASArraySplice, {i(1), i(2), i(3)}, {i(1)}, "a:2,3/2", "a:1/1"},
        {"splice past end", ASArraySplice, {i(1)}, {i(5)}, "a:/0", "a:1/1"},
        {"splice bad count", ASArraySplice, {i(1)}, {i(0), i(-1)}, "none", "a:1/1"},
        {"splice text start", ASArraySplice, {i(1)}, {s("x")}, "none", "a:1/1"},
    };
    // Empty calls differ between routines: push without arguments stores nothing, unshift without
    // arguments still answers the length, and pop of an empty array stores nothing. Sort without
    // arguments ranks by text, so 10 comes before 9 and B before a.
    for (auto &k : cases) {
        std::string after;
        EXPECT_EQ(k.result, call(k.fn, arr(k.recv), k.args, &after)) << k.what;
        EXPECT_EQ(k.after, after) << k.what;
    }
    // concat flattens one level only.
    std::string after;
    // The array argument is taken apart into 2 and 3, while the plain 4 is appended as it is.
    EXPECT_EQ("a:1,2,3,4/4", call(ASArrayConcat, arr({i(1)}), {arr({i(2), i(3)}), i(4)}, &after));
    ZovValue nested = undef();
    ZovValue one[] = {i(1)}, inner[] = {arr({i(2)})};
    ZovValue recv = arr({one[0]});
    // arg is an array holding an array holding 2. Taking one level off leaves the inner array as
    // the second element of the result.
    ZovValue arg = arr({inner[0]});
    // Called directly because the element's tag has to be looked at: through text, the nested
    // result and a flat one would both print as a:1,2/2.
    ASSERT_EQ(1, ASArrayConcat(c, &recv, 1, &arg, &nested));
    ZovScriptObject *n = (ZovScriptObject *)nested.payload;
    ASSERT_EQ(2, ASArrayLength(n));
    ASSERT_NE(nullptr, ASArrayFindElement(n, 1));
    EXPECT_EQ(ASKindArray, ASArrayFindElement(n, 1)->value.tag);
    // arg is not freed here, since the routine took it over; the result and the receiver remain
    // the test's own.
    ASValueFree(c, &nested);
    ASValueFree(c, &recv);
}

TEST_F(ClassesTest, ArrayHolesAcrossPopShiftSliceAndSort)
{
    // Gives an array of the stated length with nodes at the listed positions alone: length 3 with
    // {0, 1} is a 1 followed by two holes.
    auto sparse = [&](int length, std::vector<std::pair<int, int>> els) {
        ZovValue a = construct({i(length)});
        for (auto &e : els) {
            ZovValue v = i(e.second);
            ASArraySetElement(c, (ZovScriptObject *)a.payload, uint32_t(e.first), &v);
        }
        return a;
    };
    std::string after;
    // A hole at the end still counts as a position: pop answers undefined and the length goes from
    // 3 to 2. That differs from popping an empty array, where nothing is stored.
    EXPECT_EQ("undef", call(ASArrayPop, sparse(3, {{0, 1}}), {}, &after)) << "last position is a hole";
    EXPECT_EQ("a:1,/2", after);
    // Shift takes the hole at 0 and has to renumber what follows, so the elements at 1 and 2 end
    // at 0 and 1 and the length drops to 2.
    EXPECT_EQ("undef", call(ASArrayShift, sparse(3, {{1, 5}, {2, 6}}), {}, &after));
    EXPECT_EQ("a:5,6/2", after);
    // A hole in a slice becomes an undefined element.
    ZovValue sl = undef(), src = sparse(3, {{0, 1}, {2, 3}});
    ASSERT_EQ(1, ASArraySlice(c, &src, 0, nullptr, &sl));
    ZovScriptObject *so = (ZovScriptObject *)sl.payload;
    // Finding a node is the point here: a hole and a stored undefined join to the same text, so
    // printing the slice could not tell them apart.
    ASSERT_NE(nullptr, ASArrayFindElement(so, 1));
    EXPECT_EQ(ASTagUndefined, ASArrayFindElement(so, 1)->value.tag);
    ASValueFree(c, &sl);
    ASValueFree(c, &src);
    // Sorting moves the holes to the front.
    EXPECT_EQ("a:,,1,2/4", call(ASArraySort, sparse(4, {{1, 2}, {3, 1}}), {}));
    // Indexed members past the length grow it; a huge index stays sparse.
    ZovValue big = arr({});
    ZovValue v = i(1);
    // The length becomes the index plus one, 0x7FFFFFF1, while a single node is stored. The index
    // is passed unsigned and stays just below the top of a signed length.
    ASSERT_EQ(1, ASArraySetElement(c, (ZovScriptObject *)big.payload, 0x7FFFFFF0u, &v));
    EXPECT_EQ(0x7FFFFFF1, ASArrayLength((ZovScriptObject *)big.payload));
    // Joining two thousand million holes would be a huge text: the run ends out of memory.
    EXPECT_EQ("none", call(ASArrayJoin, big, {s("--")}));
    // A two-byte separator between that many positions needs about four thousand million bytes.
    // The join has to give up with no result and set this flag. It stands at the end of the test,
    // so no other routine is tried on a context that has run out.
    EXPECT_EQ(1, c->outOfMemory);
}

TEST_F(ClassesTest, StringMethodsTable)
{
    // A missing argument has no common answer: charAt and fromCharCode give an empty text,
    // charCodeAt stores nothing, indexOf, slice and substr store undefined, and split returns the
    // whole text as one element. Scripts can see these differences, so the rows hold them apart.
    struct Case { const char *what; ASNative fn; const char *recv; std::vector<ZovValue> args; const char *result; };
    // Positions count bytes, so the text \xc4\xe3 has two and the second is 0xE3, or 227.
    // Fractions are cut there, not rounded: 1.9 asks for position 1, where 2 would be the end and
    // give 0. In the same way the count 2.7 of substr takes two bytes, and its text start counts
    // as 0.
    Case cases[] = {
        {"charAt 1", ASStringCharAt, "abc", {i(1)}, "s:b"},
        {"charAt 3", ASStringCharAt, "abc", {i(3)}, "s:"},
        {"charAt -1", ASStringCharAt, "abc", {i(-1)}, "s:"},
        {"charAt 1.4", ASStringCharAt, "abc", {f(1.4)}, "s:b"},
        {"charAt none", ASStringCharAt, "abc", {}, "s:"},
        {"charCodeAt 0", ASStringCharCodeAt, "A", {i(0)}, "i:65"},
        {"charCodeAt -1", ASStringCharCodeAt, "A", {i(-1)}, "s:NaN"},
        {"charCodeAt end", ASStringCharCodeAt, "A", {i(1)}, "i:0"},
        {"charCodeAt none", ASStringCharCodeAt, "A", {}, "none"},
        {"charCodeAt high", ASStringCharCodeAt, "\xc4\xe3", {f(1.9)}, "i:227"},
        {"concat", ASStringConcat, "ab", {s("c"), i(1), f(0.5), undef()}, "s:abc10.5"},
        {"fromCharCode", ASStringFromCharCode, "", {i(72), i(105)}, "s:Hi"},
        {"fromCharCode NaN", ASStringFromCharCode, "", {i(65), nan(), i(66)}, "s:A"},
        {"fromCharCode none", ASStringFromCharCode, "", {}, "s:"},
        {"fromCharCode low byte", ASStringFromCharCode, "", {i(0x141)}, "s:A"},
        {"indexOf", ASStringIndexOf, "abcb", {s("b")}, "i:1"},
        {"indexOf from", ASStringIndexOf, "abcb", {s("b"), i(2)}, "i:3"},
        {"indexOf empty", ASStringIndexOf, "abcb", {s("")}, "i:-1"},
        {"indexOf long", ASStringIndexOf, "abcb", {s("cb"), i(99)}, "i:-1"},
        {"indexOf number", ASStringIndexOf, "a12", {i(12)}, "i:1"},
        {"indexOf none", ASStringIndexOf, "abcb", {}, "undef"},
        {"lastIndexOf", ASStringLastIndexOf, "abcb", {s("b")}, "i:3"},
        {"lastIndexOf from", ASStringLastIndexOf, "abcb", {s("b"), i(2)}, "i:1"},
        {"lastIndexOf two", ASStringLastIndexOf, "abab", {s("ab")}, "i:2"},
        {"lastIndexOf outside", ASStringLastIndexOf, "bc", {s("abc")}, "i:-1"},
        {"slice -2", ASStringSlice, "abcd", {i(-2)}, "s:cd"},
        {"slice 1,-1", ASStringSlice, "abcd", {i(1), i(-1)}, "s:bc"},
        {"slice 3,1", ASStringSlice, "abcd", {i(3), i(1)}, "s:"},
        {"slice none", ASStringSlice, "abcd", {}, "undef"},
        {"split", ASStringSplit, "a,b,,c", {s(",")}, "a:a,b,,c/4"},
        {"split limit", ASStringSplit, "a,b,,c", {s(","), i(2)}, "a:a,b/2"},
        {"split limit 0", ASStringSplit, "a,b", {s(","), i(0)}, "a:/0"},
        {"split two bytes", ASStringSplit, "xaby", {s("ab")}, "a:xaby/1"},
        {"split none", ASStringSplit, "a,b", {}, "a:a,b/1"},
        {"split end", ASStringSplit, "a,", {s(",")}, "a:a,/2"},
        {"substr 1,2", ASStringSubstr, "abcd", {i(1), i(2)}, "s:bc"},
        {"substr -2", ASStringSubstr, "abcd", {i(-2)}, "s:cd"},
        {"substr count 0", ASStringSubstr, "abcd", {i(1), i(0)}, "s:"},
        {"substr past", ASStringSubstr, "abcd", {i(9)}, "s:"},
        {"substr text start", ASStringSubstr, "abcd", {s("x"), f(2.7)}, "s:ab"},
        {"substr none", ASStringSubstr, "abcd", {}, "undef"},
        {"substring 3,1", ASStringSubstring, "abcd", {i(3), i(1)}, "s:bc"},
        {"substring 2", ASStringSubstring, "abcd", {i(2)}, "s:cd"},
        {"substring NaN,0", ASStringSubstring, "abcd", {nan(), i(0)}, "s: "},
        {"substring 2,NaN", ASStringSubstring, "abcd", {i(2), nan()}, "s:ab"},
        {"substring -1,2", ASStringSubstring, "abcd", {i(-1), i(2)}, "s:ab"},
        {"substring 1,99", ASStringSubstring, "abcd", {i(1), i(99)}, "s:bcd"},
        {"toUpperCase", ASStringToUpperCase, "mIxEd 1", {}, "s:MIXED 1"},
        {"toLowerCase", ASStringToLowerCase, "mIxEd \xc4\xe3", {}, "s:mixed \xc4\xe3"},
    };
    // Some rows fix results that are easy to break: charCodeAt gives the text NaN before the start
    // but 0 at the end, fromCharCode keeps the low byte (0x141 is 0x41, an A) and stops at NaN, an
    // empty search text is not found, a two-byte separator does not split, and substring swaps its
    // ends when they are reversed, so 3,1 reads as 1,3. Case changes leave bytes above ASCII
    // alone.
    for (auto &k : cases) EXPECT_EQ(k.result, call(k.fn, s(k.recv), k.args)) << k.what;
    // Methods on a String object, and a receiver with no text.
    ZovValue so = undef(), arg = i(12);
    // The object is built from the number 12 and holds it as text, so its length member is 2 and
    // position 1 is the digit 2.
    ASSERT_EQ(1, ASStringConstruct(c, nullptr, 1, &arg, &so));
    ZovPropNode *len = ASTreeFind(((ZovScriptObject *)so.payload)->vars, "length");
    ASSERT_NE(nullptr, len);
    EXPECT_EQ(2, len->value.payload);
    ZovValue copy;
    // Two calls follow and both free their receiver, so the String object needs a second
    // reference.
    ASValueCopy(c, &so, &copy);
    EXPECT_EQ("s:2", call(ASStringCharAt, so, {i(1)}));
    EXPECT_EQ("s:12!", call(ASStringConcat, copy, {s("!")}));
    // A receiver that is neither a text nor a String object counts as one blank. The number 5 is
    // therefore not converted: concat with x gives a blank and then x.
    EXPECT_EQ("s: x", call(ASStringConcat, i(5), {s("x")}));
    EXPECT_EQ("s: ", call(ASStringToUpperCase, undef(), {}));
}

TEST_F(ClassesTest, MathEdgeCases)
{
    // These locals hide the C library functions of the same names for the rest of the test, so a
    // call such as floor here would mean the script routine.
    ASNative abs = ASMathRoutine("abs"), ceil = ASMathRoutine("ceil"), floor = ASMathRoutine("floor"),
             round = ASMathRoutine("round"), max = ASMathRoutine("max"), min = ASMathRoutine("min"),
             cos = ASMathRoutine("cos"), sin = ASMathRoutine("sin"), sqrt = ASMathRoutine("sqrt"),
             log = ASMathRoutine("log"), pow = ASMathRoutine("pow"), atan2 = ASMathRoutine("atan2"),
             asin = ASMathRoutine("asin"), exp = ASMathRoutine("exp"), tan = ASMathRoutine("tan");
    ASSERT_TRUE(abs && ceil && floor && round && max && min && cos && sin && sqrt && log && pow && atan2 && asin && exp && tan);
    // The lookup gives routines alone; PI is a constant of the class and has none.
    EXPECT_EQ(nullptr, ASMathRoutine("PI"));
    struct Case { const char *what; ASNative fn; std::vector<ZovValue> args; const char *result; };
    // The smallest and the largest int take the place of the infinities: log of 0 gives the
    // smallest, sin of the largest gives NaN, and abs of the smallest gives 2147483647. Halves
    // round upward, so 2.5 becomes 3 and -2.5 becomes -2. Ceil, floor and round answer ints even
    // when given fixed-point values.
    Case cases[] = {
        {"abs text", abs, {s("-3")}, "i:3"},
        {"abs undefined", abs, {undef()}, "NaN"},
        {"abs -inf", abs, {i(int32_t(0x80000000))}, "i:2147483647"},
        {"ceil 1.5", ceil, {f(1.5)}, "i:2"},
        {"ceil -1.5", ceil, {f(-1.5)}, "i:-1"},
        {"ceil 2", ceil, {f(2)}, "i:2"},
        {"floor -1.5", floor, {f(-1.5)}, "i:-2"},
        {"round 2.5", round, {f(2.5)}, "i:3"},
        {"round -2.5", round, {f(-2.5)}, "i:-2"},
        {"max 3,2.5", max, {i(3), f(2.5)}, "i:3"},
        {"max 1", max, {i(1)}, "NaN"},
        {"min 4,5,1", min, {i(4), i(5), i(1)}, "i:4"},
        {"min equal", min, {f(2), i(2)}, "f:2"},
        {"cos 0", cos, {i(0)}, "i:1"},
        {"sin 0", sin, {i(0)}, "f:0"},
        {"sin inf", sin, {i(0x7FFFFFFF)}, "NaN"},
        {"sqrt 0", sqrt, {i(0)}, "NaN"},
        {"sqrt 4", sqrt, {i(4)}, "f:2"},
        {"log 0", log, {i(0)}, "i:-2147483648"},
        {"log -1", log, {i(-1)}, "NaN"},
        {"pow 2,10", pow, {i(2), i(10)}, "i:1024"},
        {"pow 2,-1", pow, {i(2), i(-1)}, "f:0.5"},
        {"pow 5", pow, {i(5)}, "i:1"},
        {"pow -5", pow, {i(-5)}, "NaN"},
        {"pow x,0", pow, {i(7), i(0)}, "i:1"},
        {"pow 1.5,2", pow, {f(1.5), i(2)}, "f:2.25"},
        {"pow wraps", pow, {i(3), i(21)}, "i:1870418611"},
        {"atan2 0,-1", atan2, {i(0), i(-1)}, "i:0"},
        {"atan2 -3", atan2, {i(-3)}, "f:-1.5708"},
        {"asin 2", asin, {i(2)}, "NaN"},
        {"asin 1", asin, {i(1)}, "f:1.5709"},
        {"exp 0", exp, {i(0)}, "i:1"},
    };
    // Max and min compare their first two arguments and ignore a third, so min of 4, 5, 1 is 4; of
    // two equal values the first is returned with its own type. Whole powers wrap at 32 bits: 3 to
    // the 21st is 10460353203, and taking off twice 4294967296 leaves 1870418611.
    for (auto &k : cases) EXPECT_EQ(k.result, call(k.fn, undef(), k.args)) << k.what;
    // A huge integer power returns at once with the product wrapped as repeated multiplication would.
    uint32_t want = 1;
    // The reference is computed in unsigned arithmetic, where overflow wraps by definition; in a
    // signed int it would be undefined. The cast to int32_t comes at the very end, to read the
    // same bits as a script int.
    for (int k = 0; k < 1000003; ++k) want *= 3u;
    EXPECT_EQ("i:" + std::to_string(int32_t(want)), call(pow, undef(), {i(3), i(1000003)}));
    // An exponent this large would take two thousand million steps if the routine multiplied once
    // per unit.
    EXPECT_EQ("i:1", call(pow, undef(), {i(1), i(0x7FFFFFFF)}));
    // random stays in [0, 1).
    ASNative random = ASMathRoutine("random");
    for (int k = 0; k < 200; ++k) {
        ZovValue r = undef();
        ASSERT_EQ(1, random(c, nullptr, 0, nullptr, &r));
        EXPECT_EQ(ASTagFixed, r.tag);
        EXPECT_GE(r.payload, 0);
        // The raw payload is compared: 0x10000 is 1.0 in 16.16, so the largest value allowed is
        // one step below it.
        EXPECT_LT(r.payload, 0x10000);
    }
}

TEST_F(ClassesTest, MathAgreesWithPython)
{
    const double xs[] = {0.25, 0.5, 0.9, 1.5, 2.0, 3.0, -0.7, -2.2, 10.0};
    // The order has to match the list inside the python program, because results are found by
    // position alone: function n at value k is want[n * nx + k].
    const char *names[] = {"sin", "cos", "tan", "atan", "sqrt", "exp", "log", "asin", "acos"};
    std::string list;
    // What follows the program text of -c goes to the program as its arguments, so a value such as
    // -0.7 is not taken for an option of python3.
    for (double x : xs) list += " " + std::to_string(x);
    // For exp python first rounds x to one decimal, 0.25 becoming 0.2, because the routine under
    // test works with tenths there. Arguments outside a function's domain raise ValueError, and
    // the line then reads nan, which keeps the number of lines the same for every function.
    std::string py = shellOutput(
        "python3 -c 'import sys, math\n"
        "for n in [\"sin\",\"cos\",\"tan\",\"atan\",\"sqrt\",\"exp\",\"log\",\"asin\",\"acos\"]:\n"
        "  for t in sys.argv[1:]:\n"
        "    x = float(t)\n"
        "    x = round(x, 1) if n == \"exp\" else x\n"
        "    try: print(getattr(math, n)(x))\n"
        "    except ValueError: print(\"nan\")\n"
        "for t in sys.argv[1:]: print(math.atan2(float(t), -1.25), math.pow(abs(float(t)), 1.5))'" + list);
    ASSERT_FALSE(py.empty()) << "python3 is needed";
    std::vector<double> want;
    for (size_t p = 0; p < py.size();) {
        size_t nl = py.find('\n', p);
        std::string line = py.substr(p, nl - p);
        double a, b;
        // The closing lines hold two numbers, atan2 and pow. A line with a single value, nan
        // included, makes sscanf return less than 2 and is read by the other branch.
        if (std::sscanf(line.c_str(), "%lf %lf", &a, &b) == 2) { want.push_back(a); want.push_back(b); }
        else want.push_back(line == "nan" ? NAN : std::stod(line));
        p = nl == std::string::npos ? py.size() : nl + 1;
    }
    const size_t nx = sizeof xs / sizeof xs[0];
    // Nine functions at nine values and then two results per value make 81 + 18 = 99. If python
    // stopped early the test ends here, before the fixed offsets below read past the end.
    ASSERT_EQ(9 * nx + 2 * nx, want.size());
    // Anything but a fixed-point value or an int becomes NAN, and EXPECT_NEAR fails on that, so a
    // routine that wrongly answers NaN or undefined is not passed over.
    auto value = [&](ZovValue r) {
        double d = r.tag == ASTagFixed ? r.payload / 65536.0 : r.tag == ASTagInt ? double(r.payload) : NAN;
        return d;
    };
    for (size_t n = 0; n < 9; ++n)
        for (size_t k = 0; k < nx; ++k) {
            ZovValue r = undef(), arg = f(xs[k]);
            ASMathRoutine(names[n])(c, nullptr, 1, &arg, &r);
            double w = want[n * nx + k], got = value(r);
            // Where python has no result the routine has to answer the NaN tag itself, and there
            // is no number to compare.
            if (std::isnan(w)) { EXPECT_EQ(ASTagNaN, r.tag) << names[n] << " " << xs[k]; continue; }
            if (std::fabs(w) > 30000) continue;   // beyond 16.16
            // Series in 16.16: a few thousandths, relative for the growing exponential, whose
            // fractional exponent counts in tenths; the arcsine's series is coarse near 1.
            double tol = 0.004 + std::fabs(w) * 0.002;
            // Names 7 and 8 are asin and acos. Of the values, 0.9 is the one inside their domain
            // and beyond 0.8, so it gets the wider tolerance. For the others the bound grows with
            // the result: exp of 10 is about 22026 and may be off by about 44.
            if (n >= 7 && std::fabs(xs[k]) > 0.8) tol = 0.05;
            EXPECT_NEAR(w, got, tol) << names[n] << " " << xs[k];
        }
    for (size_t k = 0; k < nx; ++k) {
        // atan2 takes y first. With x fixed at -1.25 the point lies in the left half plane, so the
        // sign of y decides between an angle near pi and one near -pi, a choice a plain arctangent
        // of the quotient would miss.
        ZovValue r = undef(), args[2] = {f(xs[k]), f(-1.25)};
        ASMathRoutine("atan2")(c, nullptr, 2, args, &r);
        EXPECT_NEAR(want[9 * nx + 2 * k], value(r), 0.004) << "atan2 " << xs[k];
        // The base is made positive on both sides, since a negative number has no real power of
        // 1.5.
        ZovValue p = undef(), pargs[2] = {f(std::fabs(xs[k])), f(1.5)};
        ASMathRoutine("pow")(c, nullptr, 2, pargs, &p);
        double w = want[9 * nx + 2 * k + 1];
        // At the largest base, 10, the power is about 31.62 and the bound comes to about 0.17.
        EXPECT_NEAR(w, value(p), 0.01 + w * 0.005) << "pow " << xs[k];
    }
}

// The routines reached from bytecode: array literals, indexed members, methods on primitives.
TEST(ClassesScript, ArraysStringsAndMathFromScripts)
{
    testport::reset();
    Actions a;
    // arr = [1, "b"]; arr[5] = 7; n = arr.push(8); len = arr.length; j = arr.join("-"); e1 = arr[1]
    a.pushStr("arr").pushStr("b").pushInt(1).pushInt(2).op(0x42).op(ActSetVariable);
    // Storing at 5 in an array of two leaves holes at 2, 3 and 4 and makes the length 6. The push
    // that follows therefore answers 7.
    a.pushStr("arr").op(ActGetVariable).pushInt(5).pushInt(7).op(ActSetMember);
    // From the bottom, CallMethod needs the arguments, their count, the object and the method
    // name. The n pushed before them is left under the result, and SetVariable then takes both.
    a.pushStr("n").pushInt(8).pushInt(1).pushStr("arr").op(ActGetVariable).pushStr("push").op(ActCallMethod).op(ActSetVariable);
    a.pushStr("len").pushStr("arr").op(ActGetVariable).pushStr("length").op(ActGetMember).op(ActSetVariable);
    a.pushStr("j").pushStr("-").pushInt(1).pushStr("arr").op(ActGetVariable).pushStr("join").op(ActCallMethod).op(ActSetVariable);
    a.pushStr("e1").pushStr("arr").op(ActGetVariable).pushStr("1").op(ActGetMember).op(ActSetVariable);
    // up = "abc".toUpperCase(); ix = "hello".indexOf("l"); m = Math.max(2, 9); s = String(5) + arr
    a.pushStr("up").pushInt(0).pushStr("abc").pushStr("toUpperCase").op(ActCallMethod).op(ActSetVariable);
    // The object of this call is a plain text, not a String object, so the method has to be found
    // for a primitive value.
    a.pushStr("ix").pushStr("l").pushInt(1).pushStr("hello").pushStr("indexOf").op(ActCallMethod).op(ActSetVariable);
    a.pushStr("m").pushInt(9).pushInt(2).pushInt(2).pushStr("Math").op(ActGetVariable).pushStr("max").op(ActCallMethod).op(ActSetVariable);
    // NewObject takes its arguments like a call: the 3, the count 1, then the class name. One
    // number is a length here as well, so l2 reads 3 though no element exists.
    a.pushStr("arr2").pushInt(3).pushInt(1).pushStr("Array").op(ActNewObject).op(ActSetVariable);
    a.pushStr("l2").pushStr("arr2").op(ActGetVariable).pushStr("length").op(ActGetMember).op(ActSetVariable);
    a.pushStr("t").pushStr("arr").op(ActGetVariable).op(ActToString).op(ActSetVariable);
    Movie m(20, 20, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    m.add(doAction(a));
    m.frame();
    Bytes img = m.image();
    ZovInstance *inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
    ASSERT_NE(nullptr, inst);
    ZovStart(inst);
    ASContext *c = ZovInstanceScript(inst);
    auto var = [&](const char *name) { return rootVar(c, name); };
    EXPECT_EQ("7", var("n"));
    EXPECT_EQ("7", var("len"));
    // Between b at 1 and 7 at 5 lie three holes, hence four dashes in a row.
    EXPECT_EQ("1-b----7-8", var("j"));
    EXPECT_EQ("b", var("e1"));
    EXPECT_EQ("ABC", var("up"));
    EXPECT_EQ("2", var("ix"));
    EXPECT_EQ("9", var("m"));
    EXPECT_EQ("3", var("l2"));
    EXPECT_EQ("1,b,,,,7,8", var("t"));
    // top is the index of the last stack slot in use, so -1 means the script left nothing behind.
    // An action that takes one operand too few would show here even if the variables came out
    // right.
    EXPECT_EQ(-1, c->top);
    ZovDestroy(inst);
}

// MovieClip methods on the root and on a placed clip: labels in other letter case, stepping,
// bounds and hit tests in pixels, removal only of script-made clips.
TEST(ClassesScript, MovieClipMethods)
{
    testport::reset();
    Movie m(40, 40, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    Shape sh;
    int fill = sh.addFill(FillStyle::solid(rgba(255, 0, 0)));
    sh.rectangle(0, 0, 400, 400, fill);   // 20 x 20 px
    m.add(tag(TagDefineShape, sh.body(1, 1)));
    // The lambda fills in a Place inside the expression, so the sprite's tags can be written as
    // one list. The clip box is this sprite, and the shape inside it gives it its size.
    m.add(defineSprite(2, 1, {placeObject2([] { Place p; p.depth = 1; p.character = 1; p.hasMatrix = true; return p; }()),
                              showFrame()}));
    Place p;
    p.depth = 1;
    p.character = 2;
    p.name = "box";
    p.hasMatrix = true;
    p.matrix = Matrix::translate(200, 100);   // pixels 10 to 30 across, 5 to 25 down
    m.add(placeObject2(p));
    auto call = [](Actions &a, const char *var, const char *clip, const char *method, std::vector<int> args) {
        a.pushStr(var);
        // Walks down so that the first argument ends on top. The test comes before the decrement,
        // so an empty list ends the loop without using an index, though k is unsigned.
        for (size_t k = args.size(); k-- > 0;) a.pushInt(args[k]);
        a.pushInt(int(args.size())).pushStr(clip).op(ActGetVariable).pushStr(method).op(ActCallMethod).op(ActSetVariable);
    };
    Actions a;
    call(a, "bounds", "_root.box", "getBounds", {});
    a.pushStr("bx").pushStr("bounds").op(ActGetVariable).pushStr("xMax").op(ActGetMember).op(ActSetVariable);
    // The text _root is the argument here and asks for the bounds in the root's coordinates. The
    // clip sits 200 by 100 twips from the corner, which is 10 by 5 pixels, so xMin is 10 and yMax
    // is 5 + 20 = 25. The call without an argument, above, leaves that offset out.
    a.pushStr("rb").pushStr("_root").pushInt(1).pushStr("_root.box").op(ActGetVariable).pushStr("getBounds").op(ActCallMethod).op(ActSetVariable);
    a.pushStr("rx").pushStr("rb").op(ActGetVariable).pushStr("xMin").op(ActGetMember).op(ActSetVariable);
    a.pushStr("ry").pushStr("rb").op(ActGetVariable).pushStr("yMax").op(ActGetMember).op(ActSetVariable);
    // Against a box from 10 to 30 across and 5 to 25 down, 31 misses by one pixel, while the
    // corner 30, 25 still counts.
    call(a, "hit1", "_root.box", "hitTest", {15, 15});
    call(a, "hit2", "_root.box", "hitTest", {31, 15});
    call(a, "hit3", "_root.box", "hitTest", {30, 25});
    call(a, "rm", "_root.box", "removeMovieClip", {});
    a.pushStr("still").pushStr("_root.box").op(ActGetVariable).op(ActTypeOf).op(ActSetVariable);
    // this.gotoAndStop("END") from frame 1 reaches the label on frame 3; nextFrame and prevFrame stop there.
    a.pushStr("g").pushStr("END").pushInt(1).pushStr("this").op(ActGetVariable).pushStr("gotoAndStop")
        .op(ActCallMethod).op(ActSetVariable);
    // The frame is read back in the same script right after the jump, so the position has to
    // change at once and not on the next tick: 3 at the label, then 2 after prevFrame.
    a.pushStr("f1").pushStr("").pushInt(4).op(ActGetProperty).op(ActSetVariable);
    call(a, "n", "this", "prevFrame", {});
    a.pushStr("f2").pushStr("").pushInt(4).op(ActGetProperty).op(ActSetVariable);
    call(a, "bytes", "this", "getBytesTotal", {});
    m.add(doAction(a));
    m.frame();
    m.frame();
    // Added after two frames have been closed, so the label belongs to the third. It is written in
    // small letters while the script asks for END.
    m.add(frameLabel("end"));
    m.frame();
    Bytes img = m.image();
    ZovInstance *inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
    ASSERT_NE(nullptr, inst);
    ZovStart(inst);
    ASContext *c = ZovInstanceScript(inst);
    auto var = [&](const char *name) { return rootVar(c, name); };
    EXPECT_EQ("3", var("f1"));
    EXPECT_EQ("2", var("f2"));
    EXPECT_EQ(0, ZovInstanceRoot(inst)->playing);
    EXPECT_EQ("100", var("bytes"));
    EXPECT_EQ("20", var("bx")) << "without a target: 0, 0, width, height";
    EXPECT_EQ("10", var("rx"));
    EXPECT_EQ("25", var("ry"));
    EXPECT_EQ("true", var("hit1"));
    EXPECT_EQ("false", var("hit2"));
    EXPECT_EQ("true", var("hit3")) << "edges count";
    EXPECT_EQ("object", var("still")) << "a clip the timeline placed stays";
    EXPECT_EQ(-1, c->top);
    ZovDestroy(inst);
}

// hitTest with the shape flag follows the outlines, without it the bounds; a sprite holding
// nothing is never hit.
TEST(ClassesScript, HitTestWithTheShapeFlag)
{
    testport::reset();
    Movie m(40, 40, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    Shape sh;
    int fill = sh.addFill(FillStyle::solid(rgba(255, 0, 0)));
    sh.rectangle(0, 0, 100, 100, fill);   // 5 x 5 px
    m.add(tag(TagDefineShape, sh.body(1, 1)));
    Place left, right;
    left.depth = 1; left.character = 1; left.hasMatrix = true;
    // Starts as a copy of left, then takes its own depth and moves 300 twips, or 15 pixels, to the
    // right. Without a depth of its own it would not stand beside left.
    right = left;
    right.depth = 2; right.matrix = Matrix::translate(300, 0);
    m.add(defineSprite(2, 1, {placeObject2(left), placeObject2(right), showFrame()}));
    m.add(defineSprite(3, 1, {showFrame()}));
    Place p;
    p.depth = 1; p.character = 2; p.name = "pair"; p.hasMatrix = true;
    p.matrix = Matrix::translate(200, 100);   // shapes at 10-15 and 25-30 across, 5-10 down
    m.add(placeObject2(p));
    Place e;
    e.depth = 2; e.character = 3; e.name = "empty"; e.hasMatrix = true;
    m.add(placeObject2(e));
    // The column 20 lies in the gap between the two squares: the outlines miss there, but the
    // bounds of the pair run from 10 to 30 and hit. At 35 both tests miss.
    struct Case { const char *clip; int x, y, shape; const char *want; } cases[] = {
        {"_root.pair", 12, 7, 1, "true"},  {"_root.pair", 12, 7, 0, "true"},
        {"_root.pair", 20, 7, 1, "false"}, {"_root.pair", 20, 7, 0, "true"},
        {"_root.pair", 27, 9, 1, "true"},  {"_root.pair", 35, 7, 1, "false"},
        {"_root.pair", 35, 7, 0, "false"}, {"_root.empty", 0, 0, 1, "false"}};
    Actions a;
    int k = 0;
    for (const Case &c : cases) {
        // The arguments are x, y and the flag, pushed last first. The running number in the
        // variable name ties a result to its row, so the loop that reads them has to count in the
        // same order.
        a.pushStr("h" + std::to_string(k++)).pushInt(c.shape).pushInt(c.y).pushInt(c.x).pushInt(3).pushStr(c.clip)
            .op(ActGetVariable).pushStr("hitTest").op(ActCallMethod).op(ActSetVariable);
    }
    m.add(doAction(a));
    m.frame();
    Bytes img = m.image();
    ZovInstance *inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
    ASSERT_NE(nullptr, inst);
    std::vector<uint16_t> px(40 * 40);
    ZovSetQuality(inst, 1);
    // The fourth argument is the length of a row in bytes: 40 pixels of 16 bits make 80.
    ASSERT_EQ(1, ZovSetFrameBuffer(inst, 40, 40, 80, 16, px.data()));
    ZovStart(inst);
    ASContext *c = ZovInstanceScript(inst);
    k = 0;
    for (const Case &cs : cases) {
        std::string name = "h" + std::to_string(k++);
        EXPECT_EQ(cs.want, rootVar(c, name.c_str())) << cs.clip << " " << cs.x << "," << cs.y << " shape " << cs.shape;
    }
    ZovDestroy(inst);
}

TEST_F(ClassesTest, KeyStatesFollowTheLastKey)
{
    ASNative isDown = ASKeyIsDown, getCode = ASKeyGetCode,
             getAscii = ASKeyGetAscii;
    ASSERT_TRUE(isDown && getCode && getAscii);
    EXPECT_EQ("i:0", call(getCode, undef(), {})) << "before any key";
    // isDown knows a single key. Pressing 54 while 53 is still held makes 53 read as up. After a
    // release, getCode and getAscii go on giving the last key. Host keys are translated first: 14
    // reads as code 38 with no character, and 99, which has no script code, reads as 0 in both.
    struct Step { int event, key; const char *down53, *down54, *code, *ascii; } steps[] = {
        {ZovEventKeyDown, 53, "true", "false", "i:53", "i:53"},
        {ZovEventKeyUp, 53, "false", "false", "i:53", "i:53"},
        {ZovEventKeyDown, 53, "true", "false", "i:53", "i:53"},
        {ZovEventKeyDown, 54, "false", "true", "i:54", "i:54"},   // 5 still held
        {ZovEventKeyDown, 14, "false", "false", "i:38", "i:0"},   // up arrow
        {ZovEventKeyDown, 42, "false", "false", "i:42", "i:42"},  // star
        {ZovEventKeyDown, 1, "false", "false", "i:37", "i:0"},
        {ZovEventKeyDown, 18, "false", "false", "i:9", "i:9"},
        {ZovEventKeyDown, 99, "false", "false", "i:0", "i:0"},    // no script code
    };
    for (const auto &st : steps) {
        ZovHandleEvent(inst, st.event, st.key, 0);
        std::string what = std::to_string(st.event) + "/" + std::to_string(st.key);
        EXPECT_EQ(st.down53, call(isDown, undef(), {i(53)})) << what;
        EXPECT_EQ(st.down54, call(isDown, undef(), {i(54)})) << what;
        EXPECT_EQ(st.code, call(getCode, undef(), {})) << what;
        EXPECT_EQ(st.ascii, call(getAscii, undef(), {})) << what;
    }
    // The last step left key 99 in force, so 53 is pressed again for the argument checks to have a
    // key that can answer true.
    ZovHandleEvent(inst, ZovEventKeyDown, 53, 0);
    // A fraction still names the key, 53.4 meaning 53. A text without a number, or no argument at
    // all, answers false rather than storing nothing.
    EXPECT_EQ("true", call(isDown, undef(), {f(53.4)}));
    EXPECT_EQ("false", call(isDown, undef(), {s("five")}));
    EXPECT_EQ("false", call(isDown, undef(), {}));
}

// Mouse: hide and show sit on the class object itself and do nothing: they answer undefined,
// free their arguments (the leak checker sees any text left) and change no key or pointer state.
TEST_F(ClassesTest, MouseHideAndShowDoNothing)
{
    ZovScriptObject *mouse = c->classes[7];
    ASSERT_NE(nullptr, mouse);
    ASNative getCode = ASKeyGetCode;
    ASSERT_TRUE(getCode);
    ZovHandleEvent(inst, ZovEventKeyDown, 53, 0);
    // The third name has the first one's letters in capitals and has to lead to a routine as well,
    // since members are found whatever their case.
    for (const char *name : {"hide", "show", "HIDE"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(nullptr, ASTreeFind(mouse->vars, name));
        ZovPropNode *node = ASTreeFind(mouse->vars, name);
        ASSERT_NE(nullptr, node);
        // The member's value is a function object; the routine itself is the pointer in its native
        // field.
        ASNative routine = (ASNative)((ZovScriptObject *)node->value.payload)->native;
        ASSERT_TRUE(routine == ASMouseHide || routine == ASMouseShow);
        EXPECT_EQ("none", call(routine, undef(), {}));
        // Texts and a nested array are passed because they own memory. Numbers alone would not
        // show whether a routine that does nothing still releases what it is given.
        EXPECT_EQ("none", call(routine, undef(), {s("x"), i(1), arr({s("y")})}));
        EXPECT_EQ("i:53", call(getCode, undef(), {})) << "the last key stays";
    }
    EXPECT_EQ(nullptr, ASTreeFind(mouse->vars, "isDown")) << "Mouse has only its two members";
    // Together with hide and show this link makes three nodes, the count the tree test further
    // down expects for class 7.
    EXPECT_NE(nullptr, ASTreeFind(mouse->vars, "__proto__"));
}

TEST_F(ClassesTest, BooleanSoundAndColor)
{
    // The outcome depends on the kind of value: the int 0 is false, but a fixed-point 0.0 and NaN
    // are true, the text abc is false and an object is true, even an empty array. No argument
    // means false.
    struct B { const char *what; std::vector<ZovValue> args; const char *value; } bools[] = {
        {"0", {i(0)}, "false"}, {"2", {i(2)}, "true"}, {"NaN", {nan()}, "true"}, {"none", {}, "false"},
        {"0.0", {f(0)}, "true"}, {"text", {s("abc")}, "false"}, {"object", {arr({})}, "true"}};
    ASNative bValueOf = ASBooleanValueOf, bToString = ASBooleanToString;
    for (auto &b : bools) {
        ZovValue o = undef();
        ASSERT_EQ(1, ASBooleanConstruct(c, nullptr, int(b.args.size()), b.args.data(), &o)) << b.what;
        ZovValue copy;
        // valueOf and toString are called in turn and both calls free their receiver, so the
        // second one needs its own reference.
        ASValueCopy(c, &o, &copy);
        EXPECT_EQ(b.value, call(bValueOf, o, {})) << b.what;
        EXPECT_EQ(std::string("s:") + b.value, call(bToString, copy, {})) << b.what;
    }
    // toString also works on a plain boolean, while valueOf of a number stores nothing.
    EXPECT_EQ("s:true", call(bToString, ZovValue{ASTagBool, 1}, {}));
    EXPECT_EQ("none", call(bValueOf, i(1), {}));

    // Sound targets: the whole movie, or a path kept as text.
    struct S { std::vector<ZovValue> args; int global; const char *path; } sounds[] = {
        {{}, 1, nullptr}, {{undef()}, 1, nullptr}, {{s("_ROOT")}, 1, nullptr}, {{s("_level0")}, 1, nullptr},
        {{s("_root.ball")}, 0, "_root.ball"}, {{i(3)}, 0, nullptr}};
    // No argument, undefined, _root in any letter case and _level0 all mean the whole movie.
    // Another path is kept as written without being looked up, since no clip named ball exists
    // here. A number gives neither. Nothing is attached at first, which reads as -1.
    for (auto &k : sounds) {
        ZovValue o = undef();
        ASSERT_EQ(1, ASSoundConstruct(c, nullptr, int(k.args.size()), k.args.data(), &o));
        auto *st = (ZovSoundTarget *)((ZovScriptObject *)o.payload)->native;
        EXPECT_EQ(k.global, st->global);
        EXPECT_EQ(k.path ? std::string(k.path) : "<none>", st->path ? std::string(st->path) : "<none>");
        EXPECT_EQ(-1, st->attached);
        ASValueFree(c, &o);
    }
    ZovValue snd = undef();
    ASSERT_EQ(1, ASSoundConstruct(c, nullptr, 0, nullptr, &snd));
    // Every call gets a new reference to the one Sound object, so a volume set in one call can be
    // read in the next.
    auto withSound = [&]() { ZovValue v; ASValueCopy(c, &snd, &v); return v; };
    ASNative setVolume = ASSoundSetVolume, getVolume = ASSoundGetVolume;
    EXPECT_EQ("none", call(setVolume, withSound(), {i(55)}));
    // The volume does not come back as it was set: 55 reads as 50, and the -5 below reads as 0.
    EXPECT_EQ("i:50", call(getVolume, withSound(), {}));
    call(setVolume, withSound(), {i(-5)});
    EXPECT_EQ("i:0", call(getVolume, withSound(), {}));
    call(setVolume, withSound(), {nan()});
    EXPECT_EQ("i:0", call(getVolume, withSound(), {}));
    EXPECT_EQ("none", call(getVolume, i(1), {})) << "not a Sound object";
    EXPECT_EQ("none", call(ASSoundStart, withSound(), {}));
    ASValueFree(c, &snd);
}

// Color tints the placed clip: the adds carry the colour, the multipliers drop to 0.
TEST(ClassesScript, ColorSetsAndReadsTheClipTint)
{
    testport::reset();
    Movie m(40, 40, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    Shape sh;
    int fill = sh.addFill(FillStyle::solid(rgba(255, 0, 0)));
    sh.rectangle(0, 0, 400, 400, fill);
    m.add(tag(TagDefineShape, sh.body(1, 1)));
    m.add(defineSprite(2, 1, {placeObject2([] { Place p; p.depth = 1; p.character = 1; p.hasMatrix = true; return p; }()),
                              showFrame()}));
    Place p;
    p.depth = 1;
    p.character = 2;
    p.name = "box";
    p.hasMatrix = true;
    m.add(placeObject2(p));
    Actions a;
    // c = new Color("box"); before = c.getRGB(); c.setRGB(0x336699); after = c.getRGB();
    a.pushStr("c").pushStr("box").pushInt(1).pushStr("Color").op(ActNewObject).op(ActSetVariable);
    a.pushStr("before").pushInt(0).pushStr("c").op(ActGetVariable).pushStr("getRGB").op(ActCallMethod).op(ActSetVariable);
    // The script uses setRGB as a statement, but a call leaves a value on the stack even so, and
    // Pop takes it off.
    a.pushInt(0x336699).pushInt(1).pushStr("c").op(ActGetVariable).pushStr("setRGB").op(ActCallMethod).op(ActPop);
    a.pushStr("after").pushInt(0).pushStr("c").op(ActGetVariable).pushStr("getRGB").op(ActCallMethod).op(ActSetVariable);
    // This Color is built for a name that belongs to no clip. TypeOf turns the missing colour into
    // the text undefined, so that the variable exists and can be told from one that was not set.
    a.pushStr("none").pushInt(0).pushStr("nothing").pushInt(1).pushStr("Color").op(ActNewObject).pushStr("getRGB")
        .op(ActCallMethod).op(ActTypeOf).op(ActSetVariable);
    a.op(ActStop);
    m.add(doAction(a));
    m.frame();
    Bytes img = m.image();
    ZovInstance *inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
    ASSERT_NE(nullptr, inst);
    std::vector<uint16_t> px(40 * 40);
    ZovSetQuality(inst, 0);
    ASSERT_EQ(1, ZovSetFrameBuffer(inst, 40, 40, 80, 16, px.data()));
    ZovStart(inst);
    // The tick has the movie drawn with the tint that the script set, so the pixels are read after
    // it and not right after the start.
    ZovHandleEvent(inst, ZovEventTick, 0, 1000);
    ASContext *c = ZovInstanceScript(inst);
    auto var = [&](const char *name) { return rootVar(c, name); };
    EXPECT_EQ("0", var("before"));
    EXPECT_EQ(std::to_string(0x336699), var("after"));
    EXPECT_EQ("undefined", var("none")) << "a Color without a target";
    // The clip's red square is drawn in the tint 0x33, 0x66, 0x99 (5-6-5, within one step).
    uint16_t got = px[10 * 40 + 10];
    // In 5-6-5 the parts of the tint are 51 >> 3 = 6, 102 >> 2 = 25 and 153 >> 3 = 19. The pixel
    // at 10, 10 lies inside the 20 by 20 square, whose own colour is red, so a result near these
    // numbers shows that the tint replaced it.
    EXPECT_NEAR(0x33 >> 3, got >> 11, 1);
    EXPECT_NEAR(0x66 >> 2, (got >> 5) & 0x3F, 1);
    EXPECT_NEAR(0x99 >> 3, got & 0x1F, 1);
    ZovDestroy(inst);
}

TEST_F(ClassesTest, DateEdgeCases)
{
    auto date = [&](std::vector<ZovValue> args) {
        ZovValue d = undef();
        EXPECT_EQ(1, ASDateConstruct(c, nullptr, int(args.size()), args.data(), &d));
        return d;
    };
    // The copy shares the date's record, so a setter called through it changes d itself, and the
    // cases can print d afterwards.
    auto keep = [&](const ZovValue &d) { ZovValue v; ASValueCopy(c, &d, &v); return v; };
    auto m = [&](const char *name) { ASNative r = dateMember(name); EXPECT_NE(nullptr, r) << name; return r; };
    // Hides the fixture's text and prints a date through its own toString member, so the expected
    // strings start with s: unless the date is invalid.
    auto text = [&](const ZovValue &d) { return call(m("toString"), keep(d), {}); };
    // result is what the method answered and after is the date printed once it has run. For a
    // setter both are needed: the answer counts days and does not show the time.
    struct Case { const char *what; std::vector<ZovValue> args; const char *method; std::vector<ZovValue> margs; const char *result, *after; };
    // getTime and the setters answer whole days since 1 January 1970. For 2005 that is 35 years of
    // 365 days plus 9 leap days, 12784. Later parts carry into earlier ones: hour 25 on 7 March is
    // 1 o'clock on the 8th, day 12850. Years below 100 count from 1900.
    Case cases[] = {
        {"2005-01-01", {i(2005), i(0), i(1)}, "getTime", {}, "i:12784", "s:Sat Jan 1 00:00:00 GMT+0000 2005"},
        {"epoch", {i(1970), i(0), i(1)}, "getTime", {}, "i:0", "s:Thu Jan 1 00:00:00 GMT+0000 1970"},
        {"day 0", {i(2005)}, "getDate", {}, "i:31", "s:Fri Dec 31 00:00:00 GMT+0000 2004"},
        {"29 Feb 2005", {i(2005), i(1), i(29)}, "getMonth", {}, "i:2", "s:Tue Mar 1 00:00:00 GMT+0000 2005"},
        {"29 Feb 2004", {i(2004), i(1), i(29)}, "getDate", {}, "i:29", "s:Sun Feb 29 00:00:00 GMT+0000 2004"},
        {"2100 leap", {i(2100), i(2), i(1)}, "setDate", {i(0)}, "i:47541", "s:Mon Feb 29 00:00:00 GMT+0000 2100"},
        {"year 5", {i(5), i(0), i(1)}, "getFullYear", {}, "i:1905", "s:Sun Jan 1 00:00:00 GMT+0000 1905"},
        {"setFullYear 50", {i(2005), i(0), i(1)}, "setFullYear", {i(50)}, "i:-7305", "s:Sun Jan 1 00:00:00 GMT+0000 1950"},
        {"setHours 25", {i(2005), i(2), i(7)}, "setHours", {i(25)}, "i:12850", "s:Tue Mar 8 01:00:00 GMT+0000 2005"},
        {"setMinutes -1", {i(2005), i(2), i(7), i(9)}, "setMinutes", {i(-1)}, "i:12849", "s:Mon Mar 7 08:59:00 GMT+0000 2005"},
        {"setMonth 12", {i(2005), i(2), i(7)}, "setMonth", {i(12)}, "i:13155", "s:Sat Jan 7 00:00:00 GMT+0000 2006"},
        {"fixed floors", {i(2005), i(2), i(7), i(9)}, "setMinutes", {f(-1.5)}, "i:12849", "s:Mon Mar 7 08:58:00 GMT+0000 2005"},
        {"setYear 99", {i(2005), i(2), i(7)}, "setYear", {i(99), i(0), i(2)}, "i:10593", "s:Sat Jan 2 00:00:00 GMT+0000 1999"},
        {"setDate none", {i(2005), i(2), i(7)}, "setDate", {}, "NaN", "s:Mon Mar 7 00:00:00 GMT+0000 2005"},
        {"setDate text", {i(2005), i(2), i(7)}, "setDate", {s("x")}, "NaN", "s:Mon Mar 7 00:00:00 GMT+0000 2005"},
        {"seconds carry", {i(2005), i(2), i(7), i(23), i(59), i(59), i(1000)}, "getSeconds", {}, "i:0",
         "s:Tue Mar 8 00:00:00 GMT+0000 2005"},
        {"getYear", {i(2005), i(2), i(7)}, "getYear", {}, "i:105", "s:Mon Mar 7 00:00:00 GMT+0000 2005"},
        {"zone", {i(2005), i(2), i(7)}, "getTimezoneOffset", {}, "i:0", "s:Mon Mar 7 00:00:00 GMT+0000 2005"},
        {"UTC", {i(2005), i(2), i(7)}, "UTC", {i(1)}, "none", "s:Mon Mar 7 00:00:00 GMT+0000 2005"},
        {"setTime", {i(2005), i(2), i(7)}, "setTime", {i(1)}, "none", "s:Mon Mar 7 00:00:00 GMT+0000 2005"},
        {"invalid", {s("x")}, "getDate", {}, "NaN", "NaN"},
    };
    // More rules held by the table: a year alone leaves the day at 0, which is 31 December of the
    // year before; fractions go down, so -1.5 minutes count as -2; a setter without a number
    // answers NaN and leaves the date alone; and 2100 has a 29 February in this calendar.
    for (auto &k : cases) {
        ZovValue d = date(k.args);
        EXPECT_EQ(k.result, call(m(k.method), keep(d), k.margs)) << k.what;
        EXPECT_EQ(k.after, text(d)) << k.what;
        ASValueFree(c, &d);
    }
    // Now, from the host: 9:05:03 on Monday 7 March 2005, then a Sunday.
    ZovValue now = date({});
    EXPECT_EQ("s:Mon Mar 7 09:05:03 GMT+0000 2005", text(now));
    EXPECT_EQ("i:9", call(m("getUTCHours"), keep(now), {}));
    // now is passed without keep, so this call frees it and it cannot be used below.
    EXPECT_EQ("i:1", call(m("getDay"), now, {}));
    // In the host's date, position 2 is the day of the week and position 3 the day of the month.
    // The host gives Sunday as 7, which getDay has to turn into 0.
    testport::state().date[2] = 7;
    testport::state().date[3] = 13;
    ZovValue sunday = date({});
    EXPECT_EQ("i:0", call(m("getDay"), keep(sunday), {}));
    EXPECT_EQ("s:Sun Mar 13 09:05:03 GMT+0000 2005", text(sunday));
    ASValueFree(c, &sunday);
    EXPECT_EQ("none", call(m("getDate"), i(3), {})) << "not a date";
    // Hostile years stay in range and end.
    ZovValue big = date({i(0x7FFFFF00), i(0x7FFFFFFF), i(-0x7FFFFFFF)});
    std::string t = text(big);
    EXPECT_EQ("s:", t.substr(0, 2));
    ASValueFree(c, &big);
}

// No script can change a date's time-zone offset; with one set by hand the UTC members read and
// write through it and the local members do not.
TEST_F(ClassesTest, DateUtcMembersGoThroughTheZoneOffset)
{
    ZovValue args[5] = {i(2005), i(2), i(7), i(9), i(30)};
    ZovValue d = undef();
    ASSERT_EQ(1, ASDateConstruct(c, nullptr, 5, args, &d));
    // The record behind the object is reached directly, because the offset has no setter a script
    // could call.
    auto *rec = (ZovDateRecord *)((ZovScriptObject *)d.payload)->native;
    ASSERT_NE(nullptr, rec);
    rec->zone = 60;   // local time is an hour behind UTC
    auto keep = [&]() { ZovValue v; ASValueCopy(c, &d, &v); return v; };
    EXPECT_EQ("i:9", call(ASDateGetHours, keep(), {}));
    // UTC is local time plus the offset: 9:30 and 60 minutes make 10:30, so the hour changes and
    // the minute stays at 30.
    EXPECT_EQ("i:10", call(ASDateGetUTCHours, keep(), {}));
    EXPECT_EQ("i:30", call(ASDateGetUTCMinutes, keep(), {}));
    EXPECT_EQ("i:60", call(ASDateGetTimezoneOffset, keep(), {}));
    // The sign turns over in the text: 60 minutes to be added to reach UTC are printed as
    // GMT-0100.
    EXPECT_EQ("s:Mon Mar 7 09:30:00 GMT-0100 2005", call(ASDateToString, keep(), {}));
    call(ASDateSetUTCHours, keep(), {i(23)});   // 23:30 UTC is 22:30 local, same day
    EXPECT_EQ("s:Mon Mar 7 22:30:00 GMT-0100 2005", call(ASDateToString, keep(), {}));
    EXPECT_EQ("i:1", call(ASDateGetUTCDay, keep(), {})) << "23:30 UTC is still Monday";
    call(ASDateSetUTCMinutes, keep(), {i(45)});   // 23:45 UTC
    EXPECT_EQ("s:Mon Mar 7 22:45:00 GMT-0100 2005", call(ASDateToString, keep(), {}));
    call(ASDateSetHours, keep(), {i(23)});        // local 23:45 is 00:45 UTC on Tuesday
    // The local date is still Monday the 7th, while the UTC members have crossed midnight into the
    // 8th. Reading both checks that the offset is applied before the day is worked out.
    EXPECT_EQ("i:2", call(ASDateGetUTCDay, keep(), {}));
    EXPECT_EQ("i:8", call(ASDateGetUTCDate, keep(), {}));
    EXPECT_EQ("i:7", call(ASDateGetDate, keep(), {}));
    // The UTC time is 8 March 00:45. Setting its day to 1 and taking the 60 minutes off again
    // crosses back over the start of the month, and 2005 is no leap year, so the local day is the
    // 28th.
    call(ASDateSetUTCDate, keep(), {i(1)});       // 1 March 00:45 UTC is 28 February 23:45 local
    EXPECT_EQ("s:Mon Feb 28 23:45:00 GMT-0100 2005", call(ASDateToString, keep(), {}));
    EXPECT_EQ("NaN", call(ASDateSetUTCFullYear, keep(), {s("x")}));
    EXPECT_EQ("s:Mon Feb 28 23:45:00 GMT-0100 2005", call(ASDateToString, keep(), {})) << "unchanged";
    ASValueFree(c, &d);
}

TEST_F(ClassesTest, DateFieldsAgreeWithPython)
{
    // Dates from 1970 to 2099 with days running over their month; python's calendar agrees there.
    std::vector<std::array<int, 3>> dates;
    // The fixed seed gives the same sixty dates on every run, so a failure can be repeated. The
    // multiplication wraps, as unsigned arithmetic allows.
    uint32_t seed = 12345;
    for (int k = 0; k < 60; ++k) {
        seed = seed * 1103515245u + 12345u;
        // Years run from 1970 to 2099, months from 0 to 11 and days from 1 to 70, so a day can
        // pass the ends of two months. The range stops short of 2100, where the two calendars part
        // over 29 February. The shifts clear the top bits, so the casts to int stay positive
        // before the remainder is taken.
        dates.push_back({1970 + int(seed >> 8) % 130, int(seed >> 3) % 12, 1 + int(seed >> 12) % 70});
    }
    std::string list;
    for (auto &d : dates) list += " " + std::to_string(d[0]) + "," + std::to_string(d[1]) + "," + std::to_string(d[2]);
    // python refuses a day beyond its month, so the program starts from the first of the month and
    // adds d - 1 days. Its months begin at 1, hence the + 1 and - 1, and isoweekday gives 7 for
    // Sunday, which % 7 turns into the 0 of getDay.
    std::string py = shellOutput("python3 -c 'import sys, datetime\n"
                         "for t in sys.argv[1:]:\n"
                         "  y, m, d = map(int, t.split(\",\"))\n"
                         "  x = datetime.date(y, m + 1, 1) + datetime.timedelta(days=d - 1)\n"
                         "  print((x - datetime.date(1970, 1, 1)).days, x.year, x.month - 1, x.day, x.isoweekday() % 7)'" + list);
    ASSERT_FALSE(py.empty()) << "python3 is needed";
    size_t pos = 0;
    for (auto &d : dates) {
        size_t nl = py.find('\n', pos);
        ASSERT_NE(std::string::npos, nl);
        int days, year, month, day, wday;
        // Stops the test at a line that does not hold all five numbers, so the comparisons below
        // do not use variables left unset.
        ASSERT_EQ(5, std::sscanf(py.substr(pos, nl - pos).c_str(), "%d %d %d %d %d", &days, &year, &month, &day, &wday));
        pos = nl + 1;
        ZovValue args[3] = {i(d[0]), i(d[1]), i(d[2])};
        ZovValue o = undef();
        ASSERT_EQ(1, ASDateConstruct(c, nullptr, 3, args, &o));
        std::string what = std::to_string(d[0]) + "-" + std::to_string(d[1]) + "-" + std::to_string(d[2]);
        // Takes a new reference for every method, since call frees the receiver and five methods
        // are read from one date.
        auto field = [&](const char *name) { ZovValue v; ASValueCopy(c, &o, &v); return call(dateMember(name), v, {}); };
        EXPECT_EQ("i:" + std::to_string(days), field("getTime")) << what;
        EXPECT_EQ("i:" + std::to_string(year), field("getFullYear")) << what;
        EXPECT_EQ("i:" + std::to_string(month), field("getMonth")) << what;
        EXPECT_EQ("i:" + std::to_string(day), field("getDate")) << what;
        EXPECT_EQ("i:" + std::to_string(wday), field("getDay")) << what;
        ASValueFree(c, &o);
    }
}

// The movie's own sound: opened from its tag with the format of its first bytes, driven by the
// host's notifications, paused, resumed and closed with the instance and by a fatal script.
TEST(MovieSound, BackgroundSoundFollowsTheHostAndTheInstance)
{
    auto movie = [](const std::string &audio, int flags) {
        Movie m(20, 20, 12 << 8, 5);
        m.add(setBackground(255, 255, 255));
        Bytes body;
        body.reserve(audio.size() + 1);   // GCC 12 misreads a growing insert at -O2
        // The tag's body is one byte of flags followed by the audio as it stands. The flag 1 comes
        // out as loop 1 in the host's record and 2 does not. The recorded length leaves the flags
        // byte out: 12 for RIFF....WAVE.
        body.push_back(uint8_t(flags));
        body.insert(body.end(), audio.begin(), audio.end());
        m.add(tag(201, body));
        m.add(doAction(Actions().op(ActStop)));
        m.frame();
        return m.image();
    };
    struct Format { std::string audio; int flags; const char *open; } formats[] = {
        {"RIFF....WAVE", 1, "open 4 loop 1 length 12"}, {"MThd\0\0\0\6", 0, "open 1 loop 0 length 8"},
        {"#!AMR\n", 0, "open 5 loop 0 length 6"}, {"ID3\x01\xFF\xFB\x90\x00\x00", 0, "open 7 loop 0 length 9"},
        {"\xFF\xFB\x90", 0, "open 255 loop 0 length 3"}, {"hello", 2, "open 255 loop 0 length 5"}};
    // A string made from a literal ends at the first zero byte, so the table entries lose what
    // follows it. These two are set again with explicit lengths, 8 and 9, which the expected open
    // calls rely on.
    formats[1].audio = std::string("MThd\0\0\0\6", 8);
    formats[3].audio = std::string("ID3\x01\xFF\xFB\x90\x00\x00", 9);
    for (auto &f : formats) {
        // The record starts empty for every format, so its first entry has to be the open call of
        // this very movie.
        testport::reset();
        Bytes img = movie(f.audio, f.flags);
        ZovInstance *inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
        ASSERT_NE(nullptr, inst);
        ZovStart(inst);
        ASSERT_FALSE(testport::state().soundCalls.empty()) << f.open;
        EXPECT_EQ(f.open, testport::state().soundCalls[0]);
        ZovDestroy(inst);
        // The instance opened the sound and has to close it: after ZovDestroy the host's last call
        // is the close.
        EXPECT_EQ("close", testport::state().soundCalls.back()) << f.open;
    }

    testport::reset();
    Bytes img = movie("RIFF....WAVE", 1);
    ZovInstance *inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
    ASSERT_NE(nullptr, inst);
    ZovStart(inst);
    void *h = ZovInstanceSoundHandle(inst);
    ASSERT_NE(nullptr, h);
    auto &calls = testport::state().soundCalls;
    // A notice counts when both its handle and its code fit. The codes 0x10102 to 0x40102 answer
    // 1, and the first two of them also lead to a call on the host. A changed low part, other high
    // parts, and an address that is not the sound's handle answer 0.
    struct Notice { void *handle; int code; int result; const char *call; } notices[] = {
        {h, 0x10102, 1, "play"}, {h, 0x20102, 1, "replay"}, {h, 0x30102, 1, nullptr}, {h, 0x40102, 1, nullptr},
        {h, 0x10103, 0, nullptr}, {h, 0x60102, 0, nullptr}, {h, 0xFFFF, 0, nullptr}, {&calls, 0x10102, 0, nullptr}};
    for (auto &n : notices) {
        // The number of calls is taken first, so that a refused notice is shown to have reached
        // the host with nothing, not merely to have answered 0.
        size_t before = calls.size();
        EXPECT_EQ(n.result, ZovHandleEvent(inst, ZovEventSound, (intptr_t)n.handle, n.code)) << std::hex << n.code;
        if (n.call) { ASSERT_EQ(before + 1, calls.size()); EXPECT_EQ(n.call, calls.back()); }
        else EXPECT_EQ(before, calls.size()) << std::hex << n.code;
    }
    ZovPause(inst);
    EXPECT_EQ("pause", calls.back());
    ZovResume(inst);
    EXPECT_EQ("resume", calls.back());
    // The Sound class reaches the same handle.
    EXPECT_EQ(h, ZovInstanceScript(inst)->backgroundSound);
    // A fatal script closes the sound at once, while the instance still exists. The handle is gone
    // afterwards, so a late notice from the host that still carries it is refused.
    ASFatal(ZovInstanceScript(inst), "test");
    EXPECT_EQ("close", calls.back());
    EXPECT_EQ(nullptr, ZovInstanceSoundHandle(inst));
    EXPECT_EQ(0, ZovHandleEvent(inst, ZovEventSound, (intptr_t)h, 0x10102)) << "a closed sound is forgotten";
    ZovDestroy(inst);

    // Code 5 stops; a non-looping sound is not replayed; the ignore-sound run flag opens nothing.
    testport::reset();
    img = movie("MThd....", 0);
    inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
    ZovStart(inst);
    // Has to be read again: the handle from the first half belonged to an instance that is
    // destroyed.
    h = ZovInstanceSoundHandle(inst);
    // The code that replayed the looping sound is accepted here too and answers 1, but no call
    // follows: the last entry is still the open.
    EXPECT_EQ(1, ZovHandleEvent(inst, ZovEventSound, (intptr_t)h, 0x20102));
    EXPECT_EQ("open 1 loop 0 length 8", calls.back());
    // This code answers 0 although it takes effect, as the close shows; the return value alone
    // does not tell whether a notice was used.
    EXPECT_EQ(0, ZovHandleEvent(inst, ZovEventSound, (intptr_t)h, 0x50000));
    EXPECT_EQ("close", calls.back());
    ZovDestroy(inst);
    testport::reset();
    inst = ZovCreate(img.data(), int(img.size()), uint32_t(ZovRunIgnoreSound), nullptr, nullptr);
    ASSERT_NE(nullptr, inst);
    ZovStart(inst);
    ZovDestroy(inst);
    // Checked after ZovDestroy, so it covers the end as well: a sound that was not opened must not
    // be closed either.
    EXPECT_TRUE(testport::state().soundCalls.empty());
}

// FSCommand2's date and time words from the host clock, and URL requests: "FSCommand:exec"
// opens only its five phone programs, the browser only web pages.
TEST(PhoneExtensions, CommandsAndUrlRequests)
{
    testport::reset();
    // Positions 4, 5 and 6 of the host's date are hour, minute and second. The time 9:05:07 checks
    // that the hour is written without a leading zero and the other two with one.
    testport::state().date[4] = 9;
    testport::state().date[5] = 5;
    testport::state().date[6] = 7;
    Actions a;
    // The words are pushed last first, so that the command's name ends just under the count.
    // Keeping them as a list makes the count follow from the words given.
    auto command = [&](const char *var, std::vector<std::string> words) {
        a.pushStr(var);
        for (size_t k = words.size(); k-- > 0;) a.pushStr(words[k]);
        a.pushInt(int(words.size())).op(0x2D).op(ActSetVariable);
    };
    command("month", {"GetDateMonth"});
    command("year", {"getdateyear"});
    command("secs", {"GetTimeSeconds"});
    // The second word names the variable that receives the text. The command's own result, 0, goes
    // to lt, and the time itself to the variable called time; the two date commands work the same
    // way.
    command("lt", {"GetLocaleTime", "time"});
    command("ls", {"GetLocaleShortDate", "short"});
    command("ll", {"GetLocaleLongDate", "long"});
    command("net", {"GetNetworkConnectStatus"});
    command("other", {"Launch", "x"});
    // A command without any words answers -1, as an unknown one does, and must leave the stack
    // balanced.
    a.pushStr("none").pushInt(0).op(0x2D).op(ActSetVariable);
    a.getUrl("FSCommand:exec", "camera").getUrl("fscommand:EXEC", "Contact").getUrl("FSCommand:exec", "shell");
    a.getUrl("FSCommand:rotate", "").getUrl("http://example.com/a", "_blank").getUrl("HTTPS://example.com/b", "");
    // None of these three schemes may reach the host, so they have no entry in the expected list
    // below.
    a.getUrl("file:///etc/passwd", "_blank").getUrl("javascript:alert(1)", "").getUrl("tel:123", "");
    Movie m(20, 20, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    m.add(doAction(a));
    m.frame();
    Bytes img = m.image();
    ZovInstance *inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
    ASSERT_NE(nullptr, inst);
    ZovStart(inst);
    ASContext *c = ZovInstanceScript(inst);
    auto var = [&](const char *name) { return rootVar(c, name); };
    EXPECT_EQ("3", var("month"));
    EXPECT_EQ("2005", var("year"));
    EXPECT_EQ("7", var("secs"));
    EXPECT_EQ("0", var("lt"));
    EXPECT_EQ("9:05:07", var("time"));
    EXPECT_EQ("3/7/2005", var("short"));
    EXPECT_EQ("March 7, 2005", var("long"));
    EXPECT_EQ("0", var("net"));
    EXPECT_EQ("-1", var("other"));
    EXPECT_EQ("-1", var("none"));
    EXPECT_EQ(-1, c->top);
    // The requests appear in the order of the script. Two programs come through by name in any
    // letter case; shell is not among the known ones and adds nothing, nor does the rotate
    // command. The web addresses are passed on exactly as written.
    std::vector<std::string> want = {"3 -", "5 -", "1 http://example.com/a", "1 HTTPS://example.com/b"};
    EXPECT_EQ(want, testport::state().opened);
    ZovDestroy(inst);
}

// Load variables: the host's answer becomes text variables of the clip the target names from the
// root (each '=' ends a name, the value runs from the last one; a pair without '=' is empty);
// a target naming no clip asks the host nothing, a refusing host changes nothing, and nothing
// opens in the browser.
TEST(PhoneExtensions, LoadVariablesIntoTheTargetClip)
{
    const struct {
        const char *what, *target;
        int answer;
        const char *data;
        std::vector<std::pair<const char *, const char *>> vars;
        bool asked;
    } cases[] = {
        {"pairs", "_level0", 1, "a=1&b=x=y&c&d=&=skip", {{"a", "1"}, {"x", "y"}, {"b", "<missing>"}, {"c", ""}, {"d", ""}}, true},
        {"no decoding, root by slash", "/", 1, "e=%41+b", {{"e", "%41+b"}}, true},
        {"no such clip", "/nothing", 1, "a=1", {{"a", "<missing>"}}, false},
        {"the host refuses", "_level0", 0, "a=1", {{"a", "<missing>"}}, true},
        {"an empty answer", "_level0", 1, "", {{"a", "<missing>"}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testport::reset();
        // The answer and the data are set after the reset, which would wipe them, and before
        // ZovStart, in which the script asks for them.
        testport::state().loadAnswer = c.answer;
        testport::state().loadData = c.data;
        Actions a;
        a.pushStr("http://example.com/v.txt").pushStr(c.target).getUrl2(0x80);
        Movie m(20, 20, 12 << 8, 5);
        m.add(setBackground(255, 255, 255));
        m.add(doAction(a));
        m.frame();
        Bytes img = m.image();
        ZovInstance *inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
        ASSERT_NE(nullptr, inst);
        ZovStart(inst);
        ASContext *ctx = ZovInstanceScript(inst);
        // rootVar tells a variable that was not created from one that is empty. The pair c has to
        // exist with an empty text, whereas b must not exist at all.
        for (const auto &v : c.vars)
            EXPECT_EQ(v.second, rootVar(ctx, v.first)) << v.first;
        // Checks the number of requests as well as the address: one at most, and none when the
        // target names no clip.
        EXPECT_EQ(c.asked ? std::vector<std::string>{"http://example.com/v.txt"} : std::vector<std::string>{},
                  testport::state().loadedUrls);
        EXPECT_TRUE(testport::state().opened.empty());
        ZovDestroy(inst);
    }
}

// Addresses of loaded movies against the instance's base: schemes stand alone, a leading '/'
// keeps the scheme and host, each "../" takes a folder off (never the host).
TEST(PhoneExtensions, MovieAddressesResolveAgainstTheBase)
{
    const struct { const char *base, *address, *want; } cases[] = {
        {"file://", "next.swf", "file://next.swf"},
        {"file://", "/top.swf", "file:///top.swf"},
        {"file://", "../up.swf", "file://up.swf"},
        {"http://h/a/b/", "c.swf", "http://h/a/b/c.swf"},
        {"http://h/a/b/page.html", "c.swf", "http://h/a/b/c.swf"},
        {"http://h/a/b/", "../c.swf", "http://h/a/c.swf"},
        {"http://h/a/b/", "../../../../c.swf", "http://h/c.swf"},
        {"http://h/a/b/", "/c.swf", "http://h/c.swf"},
        {"http://h", "c.swf", "http://h/c.swf"},
        {"http://h/a/", "https://o/x.swf", "https://o/x.swf"},
        {"http://h/a/", "a:b/c", "a:b/c"},
        {"http://h/a/", "dir/x:y", "http://h/a/dir/x:y"},
        {"", "x.swf", "x.swf"},
    };
    for (const auto &c : cases) {
        // The result is new text that belongs to the caller and is given back with ZovPortFree.
        char *got = ZovResolveAddress(c.base, c.address);
        ASSERT_NE(nullptr, got);
        EXPECT_STREQ(c.want, got) << c.base << " + " << c.address;
        ZovPortFree(got);
    }
}

// Load movie (0x40): the target clip is unloaded and left as an empty sprite under its name and
// place, the host is asked for the resolved address, and when it gives nothing that address
// becomes the root's movie address. A target naming nothing asks nothing; a level that does not
// exist is asked for and nothing is emptied; bytes that are no movie leave a proxy showing
// nothing; nothing opens in the browser. (Level 0 and data that are a movie: loadmovie_test.)
TEST(PhoneExtensions, LoadMovieEmptiesTheTargetAndAsksTheHost)
{
    // The id shows which path was taken: 2 is the box sprite still in place, 0xFFFC the empty
    // sprite left when the host gives nothing, and 0xFFFD the proxy for bytes that arrived. In
    // that last case the root's address stays as it was.
    const struct {
        const char *what, *url, *target;
        int answer;
        bool emptied;
        int id;                   // the character at the clip's depth afterwards
        const char *asked;        // null: the host is not asked
        const char *address;      // the root's movie address afterwards
    } cases[] = {
        {"into a clip", "next.swf", "box", 0, true, 0xFFFC, "file://next.swf", "file://next.swf"},
        {"into a clip by path, the host gives bytes", "http://example.com/m.swf", "/box", 1, true, 0xFFFD,
         "http://example.com/m.swf", "file://"},
        {"no such clip", "next.swf", "/nothing", 0, false, 2, nullptr, "file://"},
        {"a level", "http://example.com/a.swf", "_level3", 0, false, 2, "http://example.com/a.swf",
         "http://example.com/a.swf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testport::reset();
        testport::state().loadAnswer = c.answer;
        testport::state().loadData = "ZOV\5not a movie";
        Movie m(40, 40, 12 << 8, 5);
        m.add(setBackground(255, 255, 255));
        Shape sh;
        sh.rectangle(0, 0, 400, 400, sh.addFill(FillStyle::solid(rgba(255, 0, 0))));   // 20 x 20 px
        m.add(tag(TagDefineShape, sh.body(1, 1)));
        m.add(defineSprite(2, 1, {placeObject2([] { Place p; p.depth = 1; p.character = 1; return p; }()), showFrame()}));
        Place p;
        p.depth = 1; p.character = 2; p.name = "box"; p.hasMatrix = true;
        // The offset makes sure the place really is carried over: a new sprite put at the origin
        // would fail the checks of tx and ty below.
        p.matrix = Matrix::translate(200, 100);   // pixels 10 to 30 across, 5 to 25 down
        m.add(placeObject2(p));
        Actions a;
        a.pushStr(c.url).pushStr(c.target).getUrl2(0x40).op(ActStop);
        m.add(doAction(a));
        m.frame();
        Bytes img = m.image();
        ZovInstance *inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
        ASSERT_NE(nullptr, inst);
        std::vector<uint16_t> px(40 * 40);
        ASSERT_EQ(1, ZovSetFrameBuffer(inst, 40, 40, 80, 16, px.data()));
        ZovStart(inst);
        ZovHandleEvent(inst, ZovEventTick, 0, 1000);
        ZovHandleEvent(inst, ZovEventTick, 0, 2000);

        // The box is the one object on the root, so the first child is either the old clip or
        // whatever took its place.
        ZovObject *o = ZovInstanceDisplay(inst)->root.firstChild;
        ASSERT_NE(nullptr, o);
        EXPECT_EQ(1, o->depth);
        ASSERT_NE(nullptr, o->name);
        EXPECT_STREQ("box", o->name);
        EXPECT_EQ(200, o->matrix.tx) << "the place is kept";
        EXPECT_EQ(100, o->matrix.ty);
        EXPECT_EQ(c.id, o->character->id);
        EXPECT_NE(nullptr, o->timeline) << "a clip, with a timeline of its own";
        // Compared with the flag instead of asserted outright, so the rows that leave the clip
        // alone also prove that its shape is still there.
        EXPECT_EQ(c.emptied, o->firstChild == nullptr);
        // Pixel 20 across and 15 down is the middle of the clip. 0xFFFF is white in 5-6-5, the
        // background, which shows through once the red square is gone.
        const uint16_t inside = px[15 * 40 + 20];
        EXPECT_EQ(c.emptied, inside == 0xFFFF) << "the red square is gone only from an emptied clip: " << std::hex << inside;
        EXPECT_EQ(c.asked ? std::vector<std::string>{c.asked} : std::vector<std::string>{}, testport::state().loadedUrls);
        ASSERT_NE(nullptr, ZovInstanceRoot(inst)->movieAddress);
        EXPECT_STREQ(c.address, ZovInstanceRoot(inst)->movieAddress);
        EXPECT_TRUE(testport::state().opened.empty());
        ZovDestroy(inst);
    }
}

// Phone functions ("__FM" names of any case) and the capability variables, against a
// recording host: the caller's number in a call is never given to a script.
TEST(PhoneExtensions, PhoneFunctionsAndCapabilities)
{
    testport::reset();
    testport::state().capSms = 1;
    testport::state().version = "ZV 5,0";
    Actions a;
    auto call = [&](const char *var, const char *fn, std::vector<std::string> args) {
        a.pushStr(var);
        for (size_t k = args.size(); k-- > 0;) a.pushStr(args[k]);
        a.pushInt(int(args.size())).pushStr(fn).op(ActCallFunction).op(ActSetVariable);
    };
    // Names are matched whatever their letter case, so this small-letter spelling has to dial just
    // as the usual one would.
    call("d", "__fmdial", {"123"});
    call("sms", "__FMSendSms", {"555", "hi"});
    // One argument is too few for a message: the script gets undefined and the host must not be
    // called, so there is no second sms entry in the list below.
    call("smsWrong", "__FMSendSms", {"555"});
    call("w", "__FMGetSysinfo", {"LCD_width"});
    call("env", "__FMGetSysinfo", {"runEnvironment"});
    call("incall", "__FMGetSysinfo", {"incallNumber"});
    call("bad", "__FMGetSysinfo", {"nothing"});
    call("vib", "__FMVibrate", {});
    call("load", "__FMLoadObject", {});
    call("other", "__FMNothing", {});
    // Reads every variable by its name and stores it under v plus that name, so the result can be
    // looked up on the root. A capability the host does not report, and a name that is none, both
    // read as undefined.
    for (const char *name : {"_capSMS", "_CAPEMAIL", "$version", "_capNothing"})
        a.pushStr(std::string("v") + name).pushStr(name).op(ActGetVariable).op(ActSetVariable);
    Movie m(20, 20, 12 << 8, 5);
    m.add(doAction(a));
    m.frame();
    Bytes img = m.image();
    ZovInstance *inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
    ASSERT_NE(nullptr, inst);
    ZovStart(inst);
    ASContext *c = ZovInstanceScript(inst);
    struct Case { const char *var, *value; } cases[] = {
        {"d", "<undefined>"}, {"sms", "<undefined>"}, {"smsWrong", "<undefined>"}, {"w", "240"},
        {"env", "phone"}, {"incall", ""}, {"bad", "<undefined>"}, {"vib", "<undefined>"},
        {"load", "<undefined>"}, {"other", "<undefined>"},
        {"v_capSMS", "1"}, {"v_CAPEMAIL", "<undefined>"}, {"v$version", "ZV 5,0"}, {"v_capNothing", "<undefined>"}};
    for (const Case &k : cases) EXPECT_EQ(k.value, rootVar(c, k.var)) << k.var;
    // The list is compared whole, so a call too many fails as well. The unknown query leaves no
    // entry, and neither does the in-call number, which the script receives as an empty text.
    // Vibrate without an argument is passed on as 1000.
    std::vector<std::string> want = {"dial 123", "sms 555 hi", "info LCD_width", "info runEnvironment", "vibrate 1000"};
    EXPECT_EQ(want, testport::state().phoneCalls) << "the in-call number is never asked for";
    EXPECT_EQ(-1, c->top);
    ZovDestroy(inst);
}

// Saved objects: an object's plain variables go to the host as the saved-object image and come
// back as a new object; a damaged or hostile image gives only the plain values it really holds.
TEST(PhoneExtensions, SavedObjects)
{
    testport::reset();
    Actions a;
    a.pushStr("o").pushInt(0).pushStr("Object").op(ActNewObject).op(ActSetVariable);
    a.pushStr("o").op(ActGetVariable).pushStr("a").pushInt(1).op(ActSetMember);
    a.pushStr("o").op(ActGetVariable).pushStr("b").pushStr("x").op(ActSetMember);
    // The object itself is the single argument. Its result is not used and is popped, and the load
    // that follows in the same script reads back what the host has just stored.
    a.pushStr("o").op(ActGetVariable).pushInt(1).pushStr("__FMSaveObject").op(ActCallFunction).op(ActPop);
    a.pushStr("r").pushInt(0).pushStr("__fmloadobject").op(ActCallFunction).op(ActSetVariable);
    // c is asked for though it was not set: the loaded object has to answer undefined for it, not
    // a leftover of some other member.
    for (const char *m : {"a", "b", "c"})
        a.pushStr(std::string("r") + m).pushStr("r").op(ActGetVariable).pushStr(m).op(ActGetMember).op(ActSetVariable);
    Movie m(20, 20, 12 << 8, 5);
    m.add(doAction(a));
    m.frame();
    Bytes img = m.image();
    // Hands its result back through vars because ASSERT leaves the function with a plain return,
    // which needs a void one. It captures img by reference, so the later cases can put in another
    // movie and use the same lambda.
    auto run = [&](std::vector<std::string> &vars, std::vector<const char *> names) {
        ZovInstance *inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
        ASSERT_NE(nullptr, inst);
        ZovStart(inst);
        ASContext *c = ZovInstanceScript(inst);
        vars.clear();
        for (const char *n : names) vars.push_back(rootVar(c, n));
        EXPECT_EQ(-1, c->top);
        ZovDestroy(inst);
    };
    std::vector<std::string> vars;
    run(vars, {"ra", "rb", "rc"});
    const std::vector<uint8_t> want = {2, 0, 0, 0, 'a', 0, 250, 0, 0, 0, 1, 0, 0, 0, 'b', 0, 249, 0, 0, 0, 'x', 0};
    // The stored bytes are compared exactly: an image saved earlier has to stay readable, so a
    // change of the layout must not go unnoticed.
    EXPECT_EQ(want, testport::state().savedObject);
    EXPECT_EQ((std::vector<std::string>{"1", "x", "<undefined>"}), vars);

    // Images the store hands back that do not hold what they claim: each case's readable values only.
    struct Case { std::vector<uint8_t> image; std::vector<std::string> vars; const char *why; } cases[] = {
        {{0xff, 0xff, 0xff, 0xff, 'a', 0, 250, 0, 0, 0, 7, 0, 0, 0}, {"7", "<undefined>", "<undefined>"}, "count beyond the entries"},
        {{2, 0, 0, 0, 'a', 0, 5, 0, 0, 0, 0x10, 0, 0, 0, 'b', 0, 250, 0, 0, 0, 2, 0, 0, 0},
         {"<undefined>", "2", "<undefined>"}, "an object reference is no value"},
        {{1, 0, 0, 0, 'b', 0, 249, 0, 0, 0, 'x', 'y'}, {"<undefined>", "<undefined>", "<undefined>"}, "text without its end"},
        {{1, 0, 0, 0, 'a', 'a', 'a'}, {"<undefined>", "<undefined>", "<undefined>"}, "name without its end"},
        {{1, 0}, {"<undefined>", "<undefined>", "<undefined>"}, "shorter than the count"},
    };
    for (const Case &k : cases) {
        // This movie loads without saving first; a save in the same script would replace the
        // damaged image before it could be read.
        Movie lm(20, 20, 12 << 8, 5);
        Actions l;
        l.pushStr("r").pushInt(0).pushStr("__FMLoadObject").op(ActCallFunction).op(ActSetVariable);
        for (const char *n : {"a", "b", "c"})
            l.pushStr(std::string("r") + n).pushStr("r").op(ActGetVariable).pushStr(n).op(ActGetMember).op(ActSetVariable);
        lm.add(doAction(l));
        lm.frame();
        img = lm.image();
        // The reset comes first, since it would also throw away the image. objectSaved is set with
        // it to mark the store as filled.
        testport::reset();
        testport::state().savedObject = k.image;
        testport::state().objectSaved = true;
        run(vars, {"ra", "rb", "rc"});
        EXPECT_EQ(k.vars, vars) << k.why;
    }
}

}  // namespace

namespace {

// The subtree over sorted[lo, lo + m) must have sorted[lo + m / 2] at its root and be built the
// same way on both sides.
bool balancedAs(const ZovPropNode *n, const std::vector<const ZovPropNode *> &sorted, size_t lo, size_t m)
{
    // The root of m nodes is the one at m / 2, with m / 2 nodes on its left and m - m / 2 - 1 on
    // its right: of four, index 2 is the root, 0 and 1 go left and 3 goes right. Nodes are
    // compared by address, and a missing child fails that comparison before anything is read
    // through it.
    if (m == 0) return n == nullptr;
    size_t mid = m / 2;
    return n == sorted[lo + mid] && balancedAs(n->left, sorted, lo, mid) &&
           balancedAs(n->right, sorted, lo + mid + 1, m - mid - 1);
}

void inOrder(const ZovPropNode *n, std::vector<const ZovPropNode *> &out)
{
    // Left side, node, right side: this yields the order the tree really has. Nothing is sorted
    // here, so callers have to check the order themselves.
    if (!n) return;
    inOrder(n->left, out);
    out.push_back(n);
    inOrder(n->right, out);
}

}  // namespace

// Every insertion and deletion relinks the whole tree: names arriving in ascending order (the
// worst order for a plain search tree) still give the perfectly balanced shape, ordered by hash
// and then by name without regard to case, and the root counts the nodes.
TEST_F(ClassesTest, PropertyTreesAreRelinkedBalancedOnEveryChange)
{
    // A bare tree that belongs to no object, so nothing else frees its nodes; the test has to
    // delete them all before it ends.
    ZovPropNode *root = nullptr;
    std::vector<std::string> names;
    for (int i = 0; i < 70; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "n%03d", i);
        names.push_back(buf);
    }
    names.push_back("N000x");
    names.push_back("A");
    auto check = [&](size_t want, const char *what) {
        std::vector<const ZovPropNode *> sorted;
        inOrder(root, sorted);
        ASSERT_EQ(want, sorted.size()) << what;
        // The last deletion leaves no root, so the count is read while nodes remain. An ASSERT
        // inside this lambda ends the lambda and not the test.
        if (want) { ASSERT_EQ(int(want), root->count) << what; }
        for (size_t i = 1; i < sorted.size(); ++i) {
            const ZovPropNode *a = sorted[i - 1], *b = sorted[i];
            // The comparison is strict, so two nodes whose names differ in letter case alone would
            // fail here as well.
            ASSERT_TRUE(a->hash < b->hash || (a->hash == b->hash && ZovPortStrCaseCmp(a->name, b->name) < 0)) << what;
        }
        ASSERT_TRUE(balancedAs(root, sorted, 0, sorted.size())) << what << " with " << want << " nodes";
    };
    for (size_t k = 0; k < names.size(); ++k) {
        ZovValue v = i(int32_t(k));
        ASSERT_EQ(1, ASTreeSet(c, &root, names[k].c_str(), &v));
        // Checked after every insertion and not at the end alone, because a tree that is out of
        // balance in between could be put right by a later change.
        check(k + 1, "insert");
    }
    // Replacing a value leaves the tree as it is; names are found whatever their case.
    ZovPropNode *before = root;
    ZovValue v = s("text");
    // The old value, an int, gives way to a text under a name that differs from the stored one in
    // case, and the number of nodes must not grow.
    ASTreeSet(c, &root, "N005", &v);
    EXPECT_EQ(before, root);
    check(names.size(), "replace");
    ZovPropNode *n5 = ASTreeFind(root, "n005");
    ASSERT_NE(nullptr, n5);
    EXPECT_EQ(ASTagString, n5->value.tag);
    // Deleting every other name, then the rest: balanced after each, empty at the end.
    size_t left = names.size();
    for (size_t k = 0; k < names.size(); k += 2) {
        // Taking every other name removes nodes from all over the tree, not from one end. The
        // deleted name is looked up again, so a node that was unlinked wrongly but is still
        // reachable would be seen.
        ASTreeDelete(c, &root, names[k].c_str());
        check(--left, "delete");
        EXPECT_EQ(nullptr, ASTreeFind(root, names[k].c_str()));
    }
    ASTreeDelete(c, &root, "no such name");
    check(left, "delete of a missing name");
    for (size_t k = 1; k < names.size(); k += 2) {
        ASTreeDelete(c, &root, names[k].c_str());
        check(--left, "delete");
    }
    // Deleting the last node has to leave a null root, from which the next insertion could start
    // as the first one did.
    EXPECT_EQ(nullptr, root);
}

// Sorting nodes: every order of arrival ends ascending by hash and then by name without regard
// to case (equal hashes such as "ab" and "ba" are told apart by the name).
TEST_F(ClassesTest, TreeSortOrdersNodesByHashThenName)
{
    std::vector<std::string> base = {"ab", "ba", "Zed", "x", "x1", "1x", "length", "__proto__", "AB_", "q"};
    for (int i = 0; i < 300; ++i) base.push_back("m" + std::to_string(i));
    // The short lists cover no nodes, one node and a single swap; the others use all 310 names.
    std::vector<std::vector<std::string>> orders = {{}, {"one"}, {"b", "a"}, base};
    std::vector<std::string> asc = base;
    // The same rule as the tree's, hash first and then the name without case, gives lists that
    // arrive already in order and exactly reversed, the arrivals that are hardest on a simple
    // choice of pivot.
    std::sort(asc.begin(), asc.end(), [](const std::string &a, const std::string &b) {
        uint32_t ha = ASNameHash(a.c_str()), hb = ASNameHash(b.c_str());
        return ha != hb ? ha < hb : ZovPortStrCaseCmp(a.c_str(), b.c_str()) < 0;
    });
    orders.push_back(asc);
    orders.push_back(std::vector<std::string>(asc.rbegin(), asc.rend()));
    std::vector<std::string> shuffled = base;
    // A fixed seed, so that a failing order comes back on the next run.
    std::mt19937 rng(7);
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    orders.push_back(shuffled);
    for (const auto &names : orders) {
        // Sized once and not grown afterwards, because nodes keeps pointers into it. The names are
        // borrowed from the strings in orders and are not freed through the nodes.
        std::vector<ZovPropNode> store(names.size());
        std::vector<ZovPropNode *> nodes;
        for (size_t k = 0; k < names.size(); ++k) {
            store[k] = ZovPropNode{};
            store[k].name = const_cast<char *>(names[k].c_str());
            store[k].hash = ASNameHash(names[k].c_str());
            nodes.push_back(&store[k]);
        }
        ASTreeSort(nodes.data(), int(nodes.size()));
        for (size_t k = 1; k < nodes.size(); ++k) {
            const ZovPropNode *a = nodes[k - 1], *b = nodes[k];
            ASSERT_TRUE(a->hash < b->hash || (a->hash == b->hash && ZovPortStrCaseCmp(a->name, b->name) < 0))
                << names.size() << " names, at " << k << ": " << a->name << " then " << b->name;
        }
    }
}

// An object literal becomes one balanced tree in one sort: its members, the link to Object's
// prototype, and of two names that differ only in case the one the script wrote last.
TEST_F(ClassesTest, ObjectLiteralsAreSortedIntoOneBalancedTree)
{
    // Pairs as the stack gives them: the last pair of the script first.
    std::vector<ZovValue> pairs = {i(3), s("B"), s("two"), s("a"), i(1), s("b"), undef(), s("c")};
    // Each pair is a value followed by its name. The script wrote c, b, a and then B, so the pair
    // with 3 is the later of the two called b. The values pass to the object and are not freed
    // here.
    ZovScriptObject *o = ASObjectFromPairs(c, 4, pairs.data());
    ASSERT_NE(nullptr, o);
    std::vector<const ZovPropNode *> sorted;
    inOrder(o->vars, sorted);
    // Four pairs make three members, because b and B are one name; the link to the prototype
    // brings the number back to four.
    ASSERT_EQ(4u, sorted.size());   // a, b, c and __proto__
    EXPECT_EQ(4, o->vars->count);
    EXPECT_TRUE(balancedAs(o->vars, sorted, 0, sorted.size()));
    ZovPropNode *b = ASTreeFind(o->vars, "b");
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(ASTagInt, b->value.tag);
    EXPECT_EQ(3, b->value.payload) << "the later pair of the two written b wins";
    ZovPropNode *a = ASTreeFind(o->vars, "A");
    ASSERT_NE(nullptr, a);
    EXPECT_STREQ("two", (const char *)a->value.payload);
    // ASFindProperty follows the link to the prototype, while ASTreeFind looks in one tree alone;
    // toString is not a member of the literal itself.
    EXPECT_NE(nullptr, ASFindProperty(c, o, "toString")) << "methods come through Object.prototype";
    ASObjectRelease(c, o);

    // Twenty thousand members: one sort and one rebuild, not one rebuild per member.
    const int n = 20000;
    std::vector<ZovValue> many;
    // Counts down so that member0 is the pair the script wrote first, as in the short literal
    // above.
    for (int k = n - 1; k >= 0; --k) {
        many.push_back(i(k));
        many.push_back(s(("member" + std::to_string(k)).c_str()));
    }
    auto t0 = std::chrono::steady_clock::now();
    o = ASObjectFromPairs(c, n, many.data());
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_NE(nullptr, o);
    EXPECT_EQ(n + 1, o->vars->count);
    // A loose bound, so a slow machine does not fail it. A rebuild for every member would link
    // about 20000 * 20000 / 2, or 200 million, nodes.
    EXPECT_LT(secs, 5.0);
    ZovPropNode *m = ASTreeFind(o->vars, "MEMBER12345");
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(12345, m->value.payload);
    // inOrder appends, so the nodes of the first object, already released, have to be cleared out
    // first.
    sorted.clear();
    inOrder(o->vars, sorted);
    EXPECT_TRUE(balancedAs(o->vars, sorted, 0, sorted.size()));
    ASObjectRelease(c, o);
}

// Built-in classes are linked as the balanced build of their sorted members ("__proto__"
// included), with the counts each tree records.
TEST_F(ClassesTest, ClassMembersAreLinkedBalancedWithTheirCounts)
{
    // The flag says where a class keeps its members: on its prototype, or on the class object
    // itself for 5, 6 and 7. The counts include __proto__, so a built-in member added or removed
    // has to be followed by a new number here.
    struct Tree { int classId; bool onPrototype; int count; } trees[] = {
        {0, true, 2}, {8, true, 43}, {2, true, 12}, {5, false, 19}, {3, true, 3}, {1, true, 13}, {6, false, 5}, {7, false, 3},
        {4, true, 3}, {9, true, 10}, {10, true, 5}, {12, true, 38}};
    for (const Tree &t : trees) {
        ZovScriptObject *holder = c->classes[t.classId];
        ASSERT_NE(nullptr, holder);
        if (t.onPrototype) holder = ASClassPrototype(c, t.classId);
        ASSERT_NE(nullptr, holder);
        std::vector<const ZovPropNode *> sorted;
        inOrder(holder->vars, sorted);
        // The count kept in the root and the nodes really reachable are compared on their own, so
        // a wrong count is told apart from a missing member.
        EXPECT_EQ(size_t(holder->vars->count), sorted.size()) << t.classId;
        EXPECT_TRUE(balancedAs(holder->vars, sorted, 0, sorted.size())) << t.classId;
        EXPECT_EQ(t.count, int(sorted.size())) << t.classId;
    }
}
