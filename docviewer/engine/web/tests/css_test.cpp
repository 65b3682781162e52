/*
 * Tests the CSS code from characters to rules: tokens, declarations, printed values, whole sheets
 * with imports, media lists and the service table. Tokens are turned into text lines and compared
 * with those of tinycss2, which a Python script runs. Later tests parse into an Edr_Rule and
 * compare the listing that describe makes of it, so one string covers the whole result. The sheet
 * tests need a running engine, a document and sandboxed files, which the CssSheets fixture sets up
 * in a fixed order; the others need no engine.
 */
#include "testfiles.h"
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "css.h"
#include "edr_doc.h"
#include "engine.h"
#include "engine_fixture.h"
#include "pal_mem.h"
#include "sandbox.h"
#include "urlservices.h"
#include "ustring.h"
#include "web_peer.h"

#ifndef WEB_TEST_SCRIPTS
// The folder that holds css_tokens.py. The build can define it; otherwise the script is looked for
// in the current directory.
#define WEB_TEST_SCRIPTS "."
#endif

namespace {

// Sheets go to the Python script one per line, and hexadecimal keeps their own newlines and
// non-ASCII bytes from breaking that format. The loop variable is unsigned so that a byte such as
// 0xE4 gives the indexes 14 and 4 instead of a negative one.
std::string hex(const std::string &s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s)
        out += digits[c >> 4], out += digits[c & 15];
    return out;
}

// Joins a whole part and a fraction in 1/65536 steps: 1 and 32768 print as "1.50". Two decimals
// hide the small rounding differences between the engine's fixed point and Python's numbers.
std::string number(int32_t integer, int32_t fraction)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%.2f", integer + fraction / 65536.0);
    return buf;
}

// Our tokens in the canonical form of css_tokens.py.
std::vector<std::string> ourTokens(const std::u16string &css)
{
    Css_Tokenizer t;
    Css_initTextTokenizer(&t, css.data(), css.size(), nullptr);
    std::vector<std::string> out;
    // Units the engine knows have token kinds of their own, while tinycss2 has one dimension
    // token. The table turns them back into "DIM number unit".
    static const struct {
        int kind;
        const char *unit;
    } units[] = {{CSS_T_EM, "em"}, {CSS_T_EX, "ex"},   {CSS_T_PX, "px"},   {CSS_T_CM, "cm"},     {CSS_T_MM, "mm"},
                 {CSS_T_IN, "in"}, {CSS_T_PT, "pt"},   {CSS_T_PC, "pc"},   {CSS_T_DEG, "deg"},   {CSS_T_RAD, "rad"},
                 {CSS_T_GRAD, "grad"}, {CSS_T_MS, "ms"}, {CSS_T_SEC, "s"}, {CSS_T_HZ, "hz"}, {CSS_T_KHZ, "khz"}};
    for (int k = Css_nextToken(&t, 1); k != CSS_T_EOF; k = Css_nextToken(&t, 1)) {
        // Tokens without text can have a null pointer here. The length is used as well, since the
        // text need not end where the token does.
        std::string text = utf8(std::u16string(t.text.text ? t.text.text : u"", t.text.length));
        // Function names and units are compared in lower case, identifiers and strings as they
        // were written.
        std::string lowerText = text;
        for (char &c : lowerText)
            c = (char)tolower((unsigned char)c);
        std::string num = number(t.integer, t.fraction);
        switch (k) {
        case CSS_T_IDENT: out.push_back("IDENT " + text); break;
        case CSS_T_FUNCTION: out.push_back("FUNC " + lowerText); break;
        // rgb( is a token kind of its own, so it is written out as the ordinary function it is for
        // tinycss2.
        case CSS_T_RGB: out.push_back("FUNC rgb"); break;
        // The text may come with or without its leading #, so one is removed if present. An empty
        // text is no problem, as its element 0 is the terminating NUL.
        case CSS_T_HASH: out.push_back("HASH " + text.substr(text[0] == '#' ? 1 : 0)); break;
        case CSS_T_STRING: out.push_back("STR " + text); break;
        case CSS_T_URI: out.push_back("URL " + text); break;
        case CSS_T_NUMBER: out.push_back("NUM " + num); break;
        case CSS_T_PERCENT: out.push_back("PCT " + num); break;
        // An unknown unit arrives with its number in one text. Digits and dots are skipped to
        // reach the unit, so "12foo" gives "DIM 12.00 foo".
        case CSS_T_DIMENSION: {
            size_t i = 0;
            while (i < lowerText.size() && (isdigit((unsigned char)lowerText[i]) || lowerText[i] == '.'))
                i++;
            out.push_back("DIM " + num + " " + lowerText.substr(i));
            break;
        }
        case CSS_T_AT_IMPORT: out.push_back("AT import"); break;
        case CSS_T_AT_MEDIA: out.push_back("AT media"); break;
        case CSS_T_AT_PAGE: out.push_back("AT page"); break;
        case CSS_T_AT_CHARSET: out.push_back("AT charset"); break;
        case CSS_T_AT_FONTFACE: out.push_back("AT font-face"); break;
        // The engine reads "!important" as a single token where tinycss2 gives two, so two entries
        // are written.
        case CSS_T_IMPORTANT: out.push_back("LIT !"), out.push_back("IDENT important"); break;
        case CSS_T_CDO: out.push_back("CDO"); break;
        case CSS_T_CDC: out.push_back("CDC"); break;
        case CSS_T_INCLUDES: out.push_back("LIT ~="); break;
        case CSS_T_DASHMATCH: out.push_back("LIT |="); break;
        // What remains is either a known unit or a single character whose kind is its own
        // character code, so the cast prints it. The units are looked up first because their kinds
        // are not characters.
        default: {
            bool unit = false;
            for (const auto &u : units)
                if (u.kind == k) {
                    out.push_back("DIM " + num + " " + u.unit);
                    unit = true;
                }
            if (!unit)
                out.push_back(std::string("LIT ") + (char)k);
        }
        }
    }
    Css_finalTokenizer(&t);
    return out;
}

} // namespace

// The tokenizer against tinycss2 over a corpus of ordinary style sheets; the quirks of the
// engine's CSS are tested on their own below.
TEST(CssTokenizer, AgreesWithTinycss2)
{
    const char *corpus[] = {
        "p { color: red }",
        "body { margin: 0; padding: 10px 20px; font: bold 12px/1.5 Arial, sans-serif }",
        "a:hover, a:focus { text-decoration: underline !important }",
        "#nav .item > li + li { border-left: 1px solid #cccccc }",
        "div.box { background: #fff url(img/bg.png) no-repeat top left; width: 50% }",
        "/* comment */ h1 { font-size: 2em; line-height: 1.2 } /* another */",
        "@media screen, print { .x { display: none } }",
        "@import url(base.css);\n@import \"theme.css\" screen;",
        "input[type=\"text\"] { border: 2pt inset }",
        "a[href~=\"x\"], a[lang|=en] { color: rgb(10, 20, 30) }",
        "table { border-spacing: 2px 4px; border-collapse: collapse }",
        "p { margin: 1.5em 0.25in 3mm 2cm; text-indent: 12pc }",
        "ul li { list-style: square inside url(dot.gif) }",
        "<!-- p { color: blue } -->",
        "@page { margin: 1in }",
        "@font-face { font-family: \"My Font\"; src: url(f.ttf) }",
        "span { quotes: \"<\" \"x\"; content: 'it''s' }",
        "em { color: #ABCDEF; background-color: transparent }",
        "div { z-index: 10; opacity: 0.5; width: 100px; height: 2.75em }",
        "\n\t.a\t.b\r\n{ clip: rect(1px, 2px, 3px, 4px) }",
        "p{color:red;;font-weight:700}",
        "@charset \"UTF-8\"; p { color: green }",
        "x { y: 1.23456; z: 7.5e }",
        "h2 { font-family: Georgia, \"Times New Roman\", serif }",
        "td { vertical-align: middle; white-space: nowrap; speak: none }",
        "q:before { content: \"[\" } q:after { content: \"]\" }",
        "a { color: red } b { color: blue } c { color: green }",
        "\xe4\xb8\xad\xe6\x96\x87 { font-family: \xe5\xae\x8b\xe4\xbd\x93 }",
        "p { margin-top: 12 px }",
    };
    // The whole corpus goes through one Python process, which answers with one token per line and
    // an END line after each sheet.
    std::string input;
    for (const char *c : corpus)
        input += hex(c) + "\n";
    std::vector<std::string> python = splitLines(runPython(readFileString(std::string(WEB_TEST_SCRIPTS) + "/css_tokens.py"), input));
    size_t at = 0;
    // The engine reads a blank between a number and its unit as nothing ("12 px" is 12px).
    const std::vector<std::string> quirk = {"IDENT p", "LIT {", "IDENT margin-top", "LIT :", "DIM 12.00 px", "LIT }"};
    for (const char *c : corpus) {
        std::vector<std::string> theirs;
        // Collects one sheet's tokens, and the increment below steps over its END. If the script
        // printed too little, theirs stays short and the comparison fails instead of reading past
        // the vector.
        while (at < python.size() && python[at] != "END")
            theirs.push_back(python[at++]);
        at++;
        std::u16string wide;
        std::string s = c;
        char16_t *w = nullptr;
        // The corpus is written as UTF-8, including one sheet with Chinese names, while the
        // tokenizer reads UTF-16.
        ASSERT_EQ(Charset_cstrToUtf16(s.c_str(), &w, CHARSET_UTF8, nullptr), 0);
        wide = w;
        Pal_Mem_free(w);
        std::vector<std::string> ours = ourTokens(wide);
        if (!strcmp(c, "p { margin-top: 12 px }")) {
            EXPECT_EQ(ours, quirk);
            // Also checks that tinycss2 really differs here, so the exception has to go if the two
            // ever agree.
            EXPECT_NE(theirs, quirk);
            continue;
        }
        EXPECT_EQ(ours, theirs) << c;
    }
}

TEST(CssTokenizer, QuirksAndEdges)
{
    // A blank before a unit is dropped only for units the engine knows: "12 em" is one dimension,
    // "12 foo" a number and a name. A newline breaks a string, and its quotes then become single
    // characters, but an escaped newline is removed. An unquoted url ends at the first blank and
    // the rest up to the bracket is skipped. Character references are resolved, too.
    struct Case {
        const char16_t *css;
        std::vector<std::string> tokens;
    } cases[] = {
        {u"12 px", {"DIM 12.00 px"}},
        {u"12px", {"DIM 12.00 px"}},
        {u"12 em", {"DIM 12.00 em"}},
        {u"12 foo", {"NUM 12.00", "IDENT foo"}},
        {u"12foo", {"DIM 12.00 foo"}},
        {u"12 solid", {"NUM 12.00", "IDENT solid"}},
        {u"1.", {"NUM 1.00", "LIT ."}},
        {u"'a\nb'", {"LIT '", "IDENT a", "IDENT b", "LIT '"}},
        {u"'a\\\nb'", {"STR ab"}},
        {u"a\\:b", {"IDENT a:b"}},
        {u"x /* open comment", {"IDENT x"}},
        {u"-moz-box", {"LIT -", "IDENT moz-box"}},
        {u"url( 'q.png' ) x", {"URL q.png", "IDENT x"}},
        {u"url(a b) x", {"URL a", "IDENT x"}},
        {u"! important", {"LIT !", "IDENT important"}},
        {u"&amp;&#65;", {"LIT &", "IDENT A"}},
        {u"#", {"LIT #"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ourTokens(c.css), c.tokens) << utf8(c.css);
    Css_Tokenizer t;
    Css_initTextTokenizer(&t, u"1.23456", 7, nullptr);
    ASSERT_EQ(Css_nextToken(&t, 1), CSS_T_NUMBER);
    EXPECT_EQ(t.integer, 1);
    // Each decimal digit is multiplied by a rounded share of 65536, namely 6554, 655, 66 and 7,
    // and the products are added: 13108 + 1965 + 264 + 35 = 15372.
    EXPECT_EQ(t.fraction, 6554 * 2 + 655 * 3 + 66 * 4 + 7 * 5);
    Css_finalTokenizer(&t);
    // Bare hexadecimal colours and identifiers starting with digits are modes of the parser.
    Css_initTextTokenizer(&t, u"00ff00 1a", 9, nullptr);
    // The modes take effect when a token is read, so they are set between calls. The same
    // tokenizer reads "00ff00" as a colour first and then, with the mode changed, "1a" as an
    // identifier.
    t.bareHexMode = 1;
    ASSERT_EQ(Css_nextToken(&t, 1), CSS_T_HASH);
    EXPECT_EQ(utf8(t.text.text), "00ff00");
    t.bareHexMode = 0;
    t.digitIdents = 1;
    ASSERT_EQ(Css_nextToken(&t, 1), CSS_T_IDENT);
    EXPECT_EQ(utf8(t.text.text), "1a");
    Css_finalTokenizer(&t);
}

// ---- Declarations and shorthands ----

namespace {

// Owns one rule for the length of a scope, so it is destroyed even when an ASSERT leaves the test
// early. A copy would destroy the same rule twice, so it must not be copied.
struct RuleHolder {
    Edr_Rule *r = nullptr;
    RuleHolder() { Edr_Rule_create(&r); }
    ~RuleHolder() { Edr_Rule_destroy(r); }
};

// The rule's values as "property=text" in list order, important ones marked with "!".
std::string describe(Edr_Rule *r)
{
    std::string out;
    // Follows the rule's own list, so the result also checks the order in which the parser stored
    // the values. Each text is a new allocation and is freed once it has been added.
    for (Edr_StyleValue *v = Edr_Rule_firstProperty(r); v; v = Edr_Rule_nextProperty(v)) {
        char16_t *t = Css_valueToText(v);
        if (!out.empty())
            out += " ";
        // Properties appear as numbers, so these expectations do not rest on the name table. A
        // value that cannot be printed shows as a question mark instead of vanishing.
        out += std::to_string(v->property) + "=" + (t ? utf8(t) : "?") + (v->flags & EDR_STYLE_IMPORTANT ? "!" : "");
        Pal_Mem_free(t);
    }
    return out;
}

// Parses into a fresh rule. The parser returns 0 even when it refuses a declaration, so a refusal
// shows only as an empty description.
std::string declare(const char16_t *css)
{
    RuleHolder h;
    EXPECT_EQ(Css_parseDeclarations(css, Ustring_strlen(css), h.r), 0);
    return describe(h.r);
}

} // namespace

// A shorthand stores longhands only. Sides run top, right, bottom, left, and a missing one is
// copied from its opposite: "margin: 1px 2px 3px" gives 51 to 54 as 1px, 2px, 3px and 2px. Parts
// left out of a background or list-style are stored with their initial values, so they override
// earlier declarations.
TEST(CssValues, ShorthandsExpandIntoLonghands)
{
    struct Case {
        // Extra or unsuitable values are treated differently by property. A fifth margin value is
        // ignored, but a third border-spacing value, a second width or an unknown word in a
        // background drops the whole declaration. Negative widths are refused and negative margins
        // kept. A dropped or unknown declaration does not affect the one after the semicolon.
        const char16_t *css;
        // The text is the stored form, not the source: names and short colours become six digits,
        // and rgb(100%, 50%, -3) is clamped and rounded to #ff8000. A single background position
        // centres the other axis, so "5px" gives 5px and 50.00%.
        const char *expected;
    } cases[] = {
        {u"margin: 1px 2px 3px", "51=1px 52=2px 53=3px 54=2px"},
        {u"margin: 1px", "51=1px 52=1px 53=1px 54=1px"},
        {u"padding: 1px 2px", "66=1px 67=2px 68=1px 69=2px"},
        {u"margin: 1px 2px 3px 4px 5px", "51=1px 52=2px 53=3px 54=4px"},
        {u"border: solid red", "18=medium 8=#ff0000 14=solid 19=medium 9=#ff0000 15=solid 20=medium 10=#ff0000 "
                               "16=solid 21=medium 11=#ff0000 17=solid"},
        {u"border: 2px", "18=2px 14=none 19=2px 15=none 20=2px 16=none 21=2px 17=none"},
        {u"border-top: dotted 3px blue", "18=3px 8=#0000ff 14=dotted"},
        {u"outline-color: red green", "8=#ff0000 9=#008000 10=#ff0000 11=#008000"},
        {u"font-weight: 600", "43=600"},
        {u"font-weight: 650", ""},
        {u"font: bold 12px/1.5 Arial, serif", "37=Arial,serif 43=bold 38=12px 47=1.50"},
        {u"font: 12px", "38=12px"},
        {u"font: italic small-caps large \"Times New Roman\"", "37=\"Times New Roman\" 41=italic 38=large 42=small-caps"},
        {u"font: 12px, serif", ""},
        {u"background: url(a.png) no-repeat top", "1=scroll 2=transparent 3=url(a.png) 4=50.00% 5=0.00% 6=no-repeat"},
        {u"background: red", "1=scroll 2=#ff0000 3=none 4=0.00% 5=0.00% 6=repeat"},
        {u"background: blue 10px", "1=scroll 2=#0000ff 3=none 4=10px 5=50.00% 6=repeat"},
        {u"background: red bogus", ""},
        {u"background-position: right", "4=100.00% 5=50.00%"},
        {u"background-position: top left", "4=0.00% 5=0.00%"},
        {u"background-position: 5px", "4=5px 5=50.00%"},
        {u"color: inherit", "29=inherit"},
        {u"margin: inherit", "51=inherit 52=inherit 53=inherit 54=inherit"},
        {u"border-spacing: 2px", "12=2px 13=2px"},
        {u"border-spacing: 2px 3px", "12=2px 13=3px"},
        {u"border-spacing: 1px 2px 3px", ""},
        {u"width: -5px", ""},
        {u"margin-left: -5px", "54=-5px"},
        {u"width: 10px 20px", ""},
        {u"list-style: square inside", "50=square 49=inside 48=none"},
        {u"list-style: none", "50=none 49=outside 48=none"},
        {u"list-style: url(b.gif)", "50=disc 49=outside 48=url(b.gif)"},
        {u"display: table-cell", "34=table"},
        {u"display: table-column", "34=block"},
        {u"color: ff0000", "29=#ff0000"},
        {u"color: 00ff00", "29=#00ff00"},
        {u"color: #abc", "29=#aabbcc"},
        {u"color: rgb(100%, 50%, -3)", "29=#ff8000"},
        {u"font-size = 12px", "38=12px"},
        {u"color: red; ; font-weight: bold", "29=#ff0000 43=bold"},
        {u"color: ; font-weight: bold", "43=bold"},
        {u"font-weight: bold !important", "43=bold!"},
        {u"z-index: 7; line-height: 2", "92=7 47=2.00"},
        {u"font-family: Georgia, 'Times New Roman', serif", "37=Georgia,\"Times New Roman\",serif"},
        {u"clip: rect(1px, 2px, 3px, 4px)", "25=1px 26=2px 27=3px 28=4px"},
        {u"-moz-border-radius: 3px; color: red", "29=#ff0000"},
        {u"azimuth: left; color: blue", "29=#0000ff"},
        {u"color: red blue", ""},
        {u"height: 2em; width: 50%", "44=2.00Em 90=50.00%"},
        {u"text-align: \"center\"", "79=center"},
        {u"color: &quot;red&quot;", "29=#ff0000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(declare(c.css), c.expected) << utf8(c.css);
}

// Absolute lengths are kept in inches times 65536, at 96 pixels, 72 points or 6 picas to the inch,
// so 96px, 72pt and 6pc all give 65536 and 10pt gives 9102. Em and ex share type 3, and
// percentages have type 7.
TEST(CssValues, UnitsAndNumbers)
{
    struct Case {
        const char16_t *css;
        int type;
        // Pixels are limited to 32767 before the conversion, so 99999px ends up at about 341
        // inches instead of overflowing.
        int32_t value;
    } cases[] = {
        {u"width: 96px", 2, 65536},       {u"width: 1in", 2, 65536},      {u"width: 72pt", 2, 65536},
        {u"width: 6pc", 2, 65536},        {u"width: 2.54cm", 2, 65535},    {u"width: 10pt", 2, 655360 / 72},
        {u"width: 2em", 3, 2 * 65536},    {u"width: 2ex", 3, 2 * 65536},  {u"width: 50%", 7, 50 * 65536},
        {u"width: 99999px", 2, (int32_t)(((int64_t)32767 << 16) / 96)},
    };
    for (const Case &c : cases) {
        RuleHolder h;
        Css_parseDeclarations(c.css, Ustring_strlen(c.css), h.r);
        Edr_StyleValue *v = Edr_Rule_findProperty(h.r, 90);
        // Property 90 is the width. A refused declaration leaves no value, and the test has to
        // stop before v is read.
        ASSERT_NE(v, nullptr) << utf8(c.css);
        EXPECT_EQ(v->type, c.type) << utf8(c.css);
        // Two steps of 1/65536 are allowed for rounding: 2.54cm comes out as 65535, not 65536.
        EXPECT_NEAR((double)(int32_t)v->v1, (double)c.value, 2) << utf8(c.css);
    }
    EXPECT_EQ(Css_propertyCount(), 123);
    EXPECT_EQ(Css_propertyIndex(u"COLOR", 5), Css_propertyIndex(u"color", 5));
    // Index 0 means that no property has the name, so it cannot stand for a real one.
    EXPECT_EQ(Css_propertyIndex(u"colour", 6), 0);
    EXPECT_EQ(Css_stylePropertyOfName(u"margin-top"), 51);
    // A shorthand is a known CSS property but has no single style property, so it gives 0 here as
    // well.
    EXPECT_EQ(Css_stylePropertyOfName(u"margin"), 0);
    EXPECT_EQ(utf8Free(Css_propertyNameOf(29)), "color");
    // Not all style property numbers have a CSS name; for those the result is null.
    EXPECT_EQ(Css_propertyNameOf(62), nullptr);
    int kind = -1;
    // Returns the keyword's place in the table, or -1, ignoring case. The kind is an optional
    // output, and null may be passed for it.
    EXPECT_EQ(Css_keywordEntry(u"INHERIT", 7, &kind), 72);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(Css_keywordEntry(u"thick", 5, &kind), Css_keywordEntry(u"thick", 5, nullptr));
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(Css_keywordEntry(u"table", 5, nullptr), 132);
    EXPECT_EQ(Css_keywordEntry(u"table-row-group", 15, nullptr), 140);
    EXPECT_EQ(Css_keywordEntry(u"xx-small", 8, nullptr), 159);
    // Numeric weights are keywords in this table, too, which fits the cases above where a weight
    // of 600 is accepted and 650 refused.
    EXPECT_EQ(Css_keywordEntry(u"500", 3, nullptr), 26);
    EXPECT_EQ(Css_keywordEntry(u"nonesuch", 8, nullptr), -1);
    EXPECT_STREQ(Css_keywordName(0), "none");
}

// Sets one property by name and reports whether the rule really changed: the first "00ff00" sets
// changed to 1, and the same value again sets it to 0. An unknown name is an error, 8, unlike in a
// declaration list, where it is skipped.
TEST(CssValues, PropertyTextServices)
{
    RuleHolder h;
    int changed = 0;
    EXPECT_EQ(Css_parsePropertyText(h.r, u"bogus", 5, u"1px", 3, &changed), 8);
    EXPECT_EQ(Css_parsePropertyText(h.r, u"color", 5, u"00ff00", 6, &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(Css_parsePropertyText(h.r, u"color", 5, u"00ff00", 6, &changed), 0);
    EXPECT_EQ(changed, 0);
    Css_parsePropertyText(h.r, u"font-weight", 11, u"bold", 4, &changed);
    EXPECT_EQ(describe(h.r), "29=#00ff00 43=bold");
}

// ---- CSS text of values ----

TEST(CssText, RulesAndShorthandsPrintBack)
{
    {
        RuleHolder h;
        // The length is counted by hand and must match the literal, as the parser is given no
        // other end.
        Css_parseDeclarations(u"color: red; font-weight: bold !important", 40, h.r);
        EXPECT_EQ(utf8Free(Css_ruleToText(h.r)), "color:#ff0000; font-weight:bold!important");
    }
    // Prints a shorthand from whatever longhands the rule holds. Sides that are not set are left
    // out, so top and left alone give "1px 2px". Border widths that differ cannot be written as
    // one value, so only the common colour and style remain. A background position with just its
    // horizontal part has no text at all.
    struct Case {
        const char16_t *css;
        const char16_t *name;
        const char *text;
    } cases[] = {
        {u"margin: 1px 2px 3px 4px", u"margin", "1px 2px 3px 4px"},
        {u"margin-top: 1px; margin-left: 2px", u"margin", "1px 2px"},
        {u"border: 1px solid red; border-left-width: 3px", u"border", "#ff0000 solid"},
        {u"background-position-x: 1px; background-color: red", u"background-position", "(null)"},
        {u"background: url(a.png) no-repeat", u"background", "transparent url(a.png) 0.00% 0.00% no-repeat scroll"},
        {u"font: bold 12px/1.5 Arial", u"font", "12px 1.50 bold Arial"},
        {u"list-style: square", u"list-style", "none outside square"},
        {u"color: blue", u"color", "#0000ff"},
        {u"border-spacing: 2px 3px", u"border-spacing", "2px 3px"},
        {u"color: blue", u"width", "(null)"},
        {u"white-space: pre-wrap", u"white-space", "pre-wrap"},
        {u"white-space: PRE-WRAP", u"white-space", "pre-wrap"},
        {u"white-space: pre", u"white-space", "pre"},
        {u"text-align: pre-wrap", u"text-align", "(null)"}, /* only white space wraps */
    };
    for (const Case &c : cases) {
        RuleHolder h;
        Css_parseDeclarations(c.css, Ustring_strlen(c.css), h.r);
        char16_t *t = Css_propertyValueText(h.r, c.name, Ustring_strlen(c.name));
        // A null text means that the rule has nothing for this name, and is shown as "(null)" so
        // it can be told from an empty one.
        EXPECT_EQ(t ? utf8Free(t) : "(null)", c.text) << utf8(c.css);
    }
    RuleHolder only;
    Css_parseDeclarations(u"background: red", 15, only.r);
    // The two position values, properties 4 and 5, are printed as one background-position, so six
    // stored values give five declarations.
    EXPECT_EQ(utf8Free(Css_ruleToText(only.r)),
              "background-attachment:scroll; background-color:#ff0000; background-image:none; "
              "background-position:0.00% 0.00%; background-repeat:repeat");
    RuleHolder none;
    // A rule without values gives null, not an empty text.
    EXPECT_EQ(Css_ruleToText(none.r), nullptr);
}

// Values printed back as CSS parse to the same values.
TEST(CssText, PrintedValuesParseToTheSameValues)
{
    const char16_t *sheets[] = {
        u"color: red; background-color: #123456; width: 12px; height: 50%; margin: 1px 2px 3px 4px",
        u"font: italic bold 16px/2 \"Comic Sans\", cursive; text-align: center",
        u"border: 3px dashed #00ff00; list-style: circle inside",
        u"background: url(x.png) repeat-y fixed 10px 20px; z-index: 3",
        u"font-weight: 700 !important; text-indent: 2em; display: inline",
        u"border-spacing: 1px 2px; quotes: \"a\" \"b\"",
        u"white-space: pre-wrap; color: red",
    };
    for (const char16_t *css : sheets) {
        // The first rule comes from the source and the second from the first one's printed text.
        // Their values are compared, not the texts, because printing changes the spelling: "red"
        // comes back as "#ff0000".
        RuleHolder a, b;
        ASSERT_EQ(Css_parseDeclarations(css, Ustring_strlen(css), a.r), 0);
        char16_t *text = Css_ruleToText(a.r);
        ASSERT_NE(text, nullptr);
        ASSERT_EQ(Css_parseDeclarations(text, Ustring_strlen(text), b.r), 0);
        EXPECT_EQ(describe(a.r), describe(b.r)) << utf8(css) << "\n -> " << utf8(text);
        // Freed only after the comparison, whose failure message still prints it.
        Pal_Mem_free(text);
    }
}

// ---- The parser ----

namespace {

// Gives each test an engine, a document and an empty sheet, with files served from the sandbox
// folder /data.
class CssSheets : public SandboxedTest, public TestEngine {
protected:
    // The document creates its root node along with itself, and only the document is released in
    // TearDown.
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    Edr_StyleSheet *sheet = nullptr;
    std::string data, oldDir;
    // Tells a variable that was unset from one that was empty, so TearDown can restore either
    // state exactly.
    bool hadDir = false;
    void SetUp() override
    {
        data = sandbox.path("/data").toStdString();
        mkdir(data.c_str(), 0755);
        const char *v = getenv("HOLLO_DIRECTORY");
        hadDir = v != nullptr;
        // Copied into a string because setenv may invalidate the pointer that getenv returned.
        oldDir = v ? v : "";
        setenv("HOLLO_DIRECTORY", data.c_str(), 1);
        EngineSetup setup;
        setup.config = u"ZQKTEST";
        // The variable must be set before this call, as the engine looks up its data folder while
        // it starts.
        ASSERT_NO_FATAL_FAILURE(startEngine(setup));
        // The document core keeps URLs through the platform layer's URL services. (Installed
        // after start: the start-up reads its data folder as a plain path, which the stand-in
        // serves and a URL without scheme does not.)
        Web_installUrlServices();
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        ASSERT_EQ(Edr_StyleSheet_create(ctx, EDR_ORIGIN_DOCUMENT, &sheet), 0);
    }
    void TearDown() override
    {
        // Undoes SetUp from the end: the sheet and the document belong to the engine's context and
        // go before it stops, and the URL services go after it.
        Edr_StyleSheet_release(sheet);
        Edr_Doc_release(doc);
        stopEngine();
        Web_removeUrlServices();
        if (hadDir)
            setenv("HOLLO_DIRECTORY", oldDir.c_str(), 1);
        else
            unsetenv("HOLLO_DIRECTORY");
    }
    // Adds the rules to the fixture's sheet. The base is what relative imports are resolved
    // against, and it can be null for sheets without any.
    int parse(const char16_t *css, const Url *base = nullptr)
    {
        return Css_parseSheetText(ctx, doc, base, css, Ustring_strlen(css), sheet);
    }
    int atom(const char16_t *name) { return Edr_Doc_findName(doc, name); }
    // Every rule as "components/specificity: declarations".
    std::vector<std::string> rules(Edr_StyleSheet *s = nullptr)
    {
        std::vector<std::string> out;
        for (Edr_Rule *r = Edr_StyleSheet_firstRule(s ? s : sheet); r; r = Edr_StyleSheet_nextRule(r)) {
            std::string sel;
            // A rule's selector is a flat list of components. The value 100001 stands for the +
            // combinator and has no name; other values are atoms, looked up in the document that
            // parsed them.
            for (Edr_Selector *c = r->selectors; c; c = c->next) {
                if (!sel.empty())
                    sel += " ";
                if (c->value == 100001) {
                    sel += "+";
                    continue;
                }
                char16_t *name = Edr_Doc_getAtomName(doc, (int)c->value);
                sel += name ? utf8Free(name) : "?";
                // A component with a pseudo-class carries a number instead of an object pointer,
                // printed after a colon: a:hover gives "a:32".
                if ((intptr_t)c->object)
                    sel += ":" + std::to_string((intptr_t)c->object);
            }
            // In these sheets specificity is 2000, plus 100 for an id, 10 for each class or
            // pseudo-class and 1 for each element name. "p#main.note" therefore gives 2111.
            out.push_back(sel + "/" + std::to_string(r->specificity) + ": " + describe(r));
        }
        return out;
    }
};

} // namespace

// Shows which selectors the engine keeps. Those it does not support, such as "div > p" or two ids
// on one element, drop the rule, and so does an empty block, while the parse itself still returns
// 0. Rules for print alone are left out, and a stray word or an unknown @ rule does not swallow
// the rule after it.
TEST_F(CssSheets, RuleSetsSelectorsAndSpecificity)
{
    struct Case {
        const char16_t *css;
        std::vector<std::string> rules;
    } cases[] = {
        {u"p { color: red }", {"p/2001: 29=#ff0000"}},
        {u"p, h1 { color: red }", {"p/2001: 29=#ff0000", "h1/2001: 29=#ff0000"}},
        {u"div > p { color: red }", {}},
        {u"div + p { color: red }", {"div + p/2002: 29=#ff0000"}},
        {u"div p { color: red }", {"div p/2002: 29=#ff0000"}},
        {u"a:hover { color: red }", {"a:32/2011: 29=#ff0000"}},
        {u"a:hovered { color: red }", {"a:32/2011: 29=#ff0000"}},
        {u"a:visited:hover { color: red }", {}},
        {u"div a:visited:hover { color: red }", {}},
        {u"a:nonsense b { color: red }", {"b/2001: 29=#ff0000"}},
        {u".b.a { color: red } .a.b.a { color: blue }", {"a.a.b/2020: 29=#ff0000", "a.a.b/2030: 29=#0000ff"}},
        {u"*.a { color: red }", {".a/2010: 29=#ff0000"}},
        {u"* { color: red }", {"*/2000: 29=#ff0000"}},
        {u"#x#y { color: red }", {}},
        {u"p#main.note { color: red }", {"p.note#main/2111: 29=#ff0000"}},
        {u"input[type=text] { color: red }", {}},
        {u".c[class] { color: red }", {".c/2010: 29=#ff0000"}},
        {u"p { }", {}},
        {u"p { color: red; bogus: 1 }", {"p/2001: 29=#ff0000"}},
        {u"<!-- p { color: red } -->", {"p/2001: 29=#ff0000"}},
        {u"@media print { p { color: red } } q { color: blue }", {"q/2001: 29=#0000ff"}},
        {u"@media screen, print { p { color: red } }", {"p/2001: 29=#ff0000"}},
        {u"@media scr { p { color: red } }", {"p/2001: 29=#ff0000"}},
        {u"@charset \"UTF-8\"; p { color: red }", {"p/2001: 29=#ff0000"}},
        {u"@page :first { margin: 1in } p { color: red }", {"p/2001: 29=#ff0000"}},
        {u"@font-face { font-family: x } p { color: red }", {"p/2001: 29=#ff0000"}},
        {u"p { color: red } garbage ; q { color: blue }", {"p/2001: 29=#ff0000", "q/2001: 29=#0000ff"}},
        {u"p { color: red } @unknown x { y } q { color: blue }", {"p/2001: 29=#ff0000", "q/2001: 29=#0000ff"}},
        {u"1col { color: red }", {"1col/2001: 29=#ff0000"}},
    };
    for (const Case &c : cases) {
        // Parsing adds to the sheet, so each case starts with a new one; the document stays the
        // same throughout.
        Edr_StyleSheet_release(sheet);
        ASSERT_EQ(Edr_StyleSheet_create(ctx, EDR_ORIGIN_DOCUMENT, &sheet), 0);
        EXPECT_EQ(parse(c.css), 0) << utf8(c.css);
        std::vector<std::string> got = rules();
        // Class keys print as atoms whose names were interned one by one: show the key itself.
        EXPECT_EQ(got.size(), c.rules.size()) << utf8(c.css);
        // Limited by both lengths, so a wrong number of rules is reported above without reading
        // past either list.
        for (size_t i = 0; i < got.size() && i < c.rules.size(); i++) {
            std::string want = c.rules[i];
            // Classes are sorted and repeated ones merged into one key, so ".b.a" and ".a.b.a"
            // both print as ".a.b". The specificity still counts each class as written, 2020
            // against 2030.
            if (want.rfind("a.a.b", 0) == 0)
                want = ".a.b" + want.substr(5);
            EXPECT_EQ(got[i], want) << utf8(c.css);
        }
    }
}

TEST_F(CssSheets, ImportsFollowTheirMediaAndStopAtCycles)
{
    // A cycle over two files and, below, one over a single file. Without a check for sheets
    // already being read, either would load until the depth limit.
    sandbox.writeFile("/data/a.css", "@import url(b.css);\np { color: red }");
    sandbox.writeFile("/data/b.css", "@import \"a.css\";\n@import url(c.css) print;\nq { color: blue }");
    sandbox.writeFile("/data/c.css", "r { color: green }");
    sandbox.writeFile("/data/self.css", "@import url(self.css); s { color: red }");
    // Only the folder of this URL matters; no index.html is written, and the file names in the
    // sheet are resolved next to it.
    Url *base = Url_fromString(u"file://localhost/index.html");
    EXPECT_EQ(parse(u"@import url(a.css); @import 'self.css'; @import url(missing.css); t { color: red }", base), 0);
    std::vector<std::string> all;
    // Walks the document's sheets, starting from null. The current sheet is the position from
    // which the next is found, so it is released only after that lookup.
    for (Edr_StyleSheet *s = nullptr;;) {
        Edr_StyleSheet *n = nullptr;
        if (Edr_Doc_nextStyleSheet(doc, s, &n) || !n)
            break;
        for (const std::string &r : rules(n))
            all.push_back(r);
        if (s)
            Edr_StyleSheet_release(s);
        s = n;
    }
    // a.css imports b.css, which imports a.css again (ignored); self.css imports itself (ignored);
    // the print-only import is not loaded.
    EXPECT_EQ(std::count(all.begin(), all.end(), "q/2001: 29=#0000ff"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "p/2001: 29=#ff0000"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "s/2001: 29=#ff0000"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "r/2001: 29=#008000"), 0);
    // Imported rules stay in sheets of their own. The importing sheet holds only what it declares,
    // and the missing file did not stop it from being parsed.
    EXPECT_EQ(rules(), std::vector<std::string>{"t/2001: 29=#ff0000"});
    Url_destroy(base);
}

TEST_F(CssSheets, DeepImportChainsAreCut)
{
    // Each of the 20 files imports the next and adds one rule, so the number of sheets with rules
    // tells how deep the imports went. The test relies on the limit being no more than 20.
    for (int i = 0; i < 20; i++) {
        std::string css = "@import url(d" + std::to_string(i + 1) + ".css); x" + std::to_string(i) + " { color: red }";
        sandbox.writeFile(QString::fromStdString("/data/d" + std::to_string(i) + ".css"), QByteArray(css.c_str()));
    }
    Url *base = Url_fromString(u"file://localhost/index.html");
    EXPECT_EQ(parse(u"@import url(d0.css);", base), 0);
    int sheets = 0;
    for (Edr_StyleSheet *s = nullptr;;) {
        Edr_StyleSheet *n = nullptr;
        if (Edr_Doc_nextStyleSheet(doc, s, &n) || !n)
            break;
        // Sheets without rules are not counted; the outer sheet has only its import, so the count
        // is that of the files read.
        if (!rules(n).empty())
            sheets++;
        if (s)
            Edr_StyleSheet_release(s);
        s = n;
    }
    EXPECT_EQ(sheets, CSS_IMPORT_DEPTH_LIMIT);
    Url_destroy(base);
}

TEST_F(CssSheets, StreamsUseTheirCharsetOrTheDetector)
{
    // GBK bytes that Big5 cannot hold, no charset named: the detector picks GBK.
    sandbox.writeFile("/data/gbk.css", QByteArray("p { font-family: \"\x81\x40\xcb\xce\" }"));
    // The bytes C3 A9 are valid UTF-8, and the expected family is a single é. So the @charset rule
    // inside the sheet does not decide the decoding; under ISO-8859-1 there would be two
    // characters.
    sandbox.writeFile("/data/utf.css", QByteArray("@charset \"ISO-8859-1\"; p { font-family: \"\xc3\xa9\" }"));
    for (auto [file, family] : {std::pair<const char16_t *, const char *>{u"file://localhost/gbk.css", "\"\xe4\xb8\x82\xe5\xae\x8b\""},
                                {u"file://localhost/utf.css", "\"\xc3\xa9\""}}) {
        Edr_StyleSheet_release(sheet);
        ASSERT_EQ(Edr_StyleSheet_create(ctx, EDR_ORIGIN_DOCUMENT, &sheet), 0);
        Url *u = Url_fromString(file);
        ASSERT_EQ(Css_parseUrl(ctx, doc, u, sheet), 0);
        EXPECT_EQ(rules(), std::vector<std::string>{std::string("p/2001: 37=") + family});
        // Parsing from a URL also records that URL on the sheet, and it must equal the one passed
        // in.
        Url *stored = Edr_StyleSheet_getUrl(sheet);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(Url_equals(stored, u), 1);
        Url_destroy(u);
    }
    // A memory stream naming its charset is decoded with it.
    const char bytes[] = "p { font-family: \"\xe9\" }";
    // Here the charset belongs to the stream, not the sheet, so it has to be set before the parser
    // reads. In windows-1252 the byte E9 is é, which the detector could not learn from one byte.
    UrlStream *s = nullptr;
    uint32_t flags;
    ASSERT_EQ(UrlStream_openMemory(bytes, sizeof bytes - 1, 0, URLSTREAM_READ, &s, &flags, ctx), 0);
    UrlStream_control(s, URLSTREAM_CONTROL_CHARSET, (intptr_t)Ustring_fromAscii("windows-1252"));
    Edr_StyleSheet_release(sheet);
    ASSERT_EQ(Edr_StyleSheet_create(ctx, EDR_ORIGIN_DOCUMENT, &sheet), 0);
    EXPECT_EQ(Css_parseStream(ctx, doc, nullptr, s, sheet), 0);
    EXPECT_EQ(rules(), std::vector<std::string>{"p/2001: 37=\"\xc3\xa9\""});
    UrlStream_close(s);
}

// An empty list matches, and otherwise one suitable entry is enough. An entry may be a shortened
// form, so "scr" matches screen and "a" matches all, but "screens" is longer than the name and
// does not match.
TEST(CssMedia, MediaLists)
{
    struct Case {
        const char16_t *list;
        int matches;
    } cases[] = {
        {u"", 1}, {u"screen", 1}, {u"Screen", 1}, {u"scr", 1}, {u"a", 1}, {u"print", 0},
        {u"print, all", 1}, {u"handheld, tv", 0}, {u"screens", 0},
    };
    // The list is passed as a start and an end pointer, the end lying just after the last unit.
    for (const Case &c : cases)
        EXPECT_EQ(Css_mediaListMatches(c.list, c.list + Ustring_strlen(c.list)), c.matches) << utf8(c.list);
}

TEST(CssServices, InstalledPerEngine)
{
    // No engine exists at this address. The service functions can use it only as a key, which lets
    // the test run without starting one.
    Engine_Context *fake = reinterpret_cast<Engine_Context *>(0x2000);
    EXPECT_EQ(Css_services(fake), nullptr);
    ASSERT_EQ(Css_installServices(fake), 0);
    const Css_Services *s = Css_services(fake);
    ASSERT_NE(s, nullptr);
    RuleHolder h;
    EXPECT_EQ(s->setRuleText(h.r, 1, u"color: red; margin-top: 2px", 27), 0);
    EXPECT_EQ(utf8Free(s->ruleToText(h.r, 1)), "color:#ff0000; margin-top:2px");
    // Setting a rule's text replaces what it held: the colour and margin from the first call are
    // gone, and only the width remains.
    EXPECT_EQ(s->setRuleText(h.r, 1, u"width: 1px", 10), 0);
    EXPECT_EQ(describe(h.r), "90=1px");
    EXPECT_EQ(s->stylePropertyOfName(u"color"), 29);
    // After removal the lookup gives null again, as before the installation, so callers need to
    // check the result.
    Css_removeServices(fake);
    EXPECT_EQ(Css_services(fake), nullptr);
}
