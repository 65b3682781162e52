// Computed style and rule selection over small trees built in the test, with style sheets written
// as CSS and parsed by the engine's own parser.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "computedstyle.h"
#include "config.h"
#include "css.h"
#include "edr_doc.h"
#include "edr_node.h"
#include "engine.h"
#include "engine_fixture.h"
#include "pal_mem.h"
#include "stylequeries.h"
#include "ustring.h"

namespace {

// Runs the cascade end to end on tiny documents: a spec string becomes a tree of elements, CSS
// text becomes style sheets, and a styling pass computes the styles, which the tests then read by
// slot number. The fixture keeps the nodes, the styles and the sheet list, and releases them in
// TearDown. Table-driven tests tear down and set up again for each row, so no sheet or name
// carries over to the next. The last two tests leave the fixture's list alone and open layout
// passes of their own, one of them on a second thread.
std::u16string u16(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// TearDown releases what the containers hold but empties only styles. A test that calls it by hand
// must clear nodes and set list to null before the next SetUp, or the old pointers would be
// released a second time.
class Styles : public ::testing::Test, public TestEngine {
protected:
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    StyleSheetList *list = nullptr;
    std::vector<Edr_Node *> nodes;
    std::map<Edr_Node *, ComputedStyle *> styles;
    std::map<Edr_Node *, bool> marked;

    void SetUp() override
    {
        EngineSetup setup;
        setup.config = u"ZQKTEST";
        ASSERT_NO_FATAL_FAILURE(startEngine(setup));
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    }
    void TearDown() override
    {
        // Each user goes before what it uses: styles, nodes, then the sheet list, which has to be
        // destroyed before its document, and the engine last. A null list is accepted, for tests
        // that made none.
        releaseStyles();
        for (Edr_Node *n : nodes)
            Edr_Obj_release(doc, n);
        StyleSheetList_destroy(list);
        Edr_Doc_release(doc);
        stopEngine();
    }
    void releaseStyles()
    {
        for (auto &kv : styles)
            Style_release(kv.second);
        styles.clear();
    }
    int atom(const std::string &name)
    {
        int a = 0;
        std::u16string n = u16(name);
        EXPECT_EQ(Edr_Doc_internName(doc, n.c_str(), n.size(), &a), 0);
        return a;
    }
    // The document keeps the sheet by its own reference, so the creator's is given back at once.
    // The sheet joins a StyleSheetList only when the next forDocument or openPass goes through the
    // document's sheets.
    void sheet(int origin, const std::string &css)
    {
        Edr_StyleSheet *s = nullptr;
        ASSERT_EQ(Edr_StyleSheet_create(ctx, origin, &s), 0);
        std::u16string t = u16(css);
        ASSERT_EQ(Css_parseSheetText(ctx, doc, nullptr, t.c_str(), t.size(), s), 0);
        ASSERT_EQ(Edr_Doc_addStyleSheet(doc, s), 0);
        Edr_StyleSheet_release(s);
    }
    Edr_Rule *declarations(const std::string &css)
    {
        Edr_Rule *r = nullptr;
        EXPECT_EQ(Edr_Rule_create(&r), 0);
        std::u16string t = u16(css);
        EXPECT_EQ(Css_parseDeclarations(t.c_str(), t.size(), r), 0);
        return r;
    }
    // tag[.class...][#id][!][{inline css}] with children in (...), siblings apart by blanks.
    Edr_Node *element(Edr_Node *parent, const std::string &spec)
    {
        size_t i = 0;
        auto word = [&]() {
            size_t s = i;
            while (i < spec.size() && (isalnum((unsigned char)spec[i]) || spec[i] == '-'))
                i++;
            return spec.substr(s, i - s);
        };
        std::string tag = word();
        Edr_Node *n = nullptr;
        EXPECT_EQ(Edr_Obj_insertNewGroup(doc, parent, EDR_POS_LAST_CHILD, atom(tag), &n), 0);
        nodes.push_back(n);
        std::string classes;
        while (i < spec.size() && spec[i] != '(') {
            char c = spec[i++];
            if (c == '.') {
                // Classes keep their written order: .b.a gives "b a". They are set together after
                // the loop, as one attribute.
                classes += (classes.empty() ? "" : " ") + word();
            } else if (c == '#') {
                std::u16string id = u16("#" + word());
                EXPECT_EQ(Edr_Obj_setId(doc, n, id.c_str(), id.size()), 0);
            } else if (c == '!') {
                marked[n] = true;
            } else if (c == '{') {
                // The inline CSS ends at the first closing brace, so blanks and semicolons in it
                // need no escape; i moves past the brace to further markers.
                size_t e = spec.find('}', i);
                EXPECT_EQ(Edr_Obj_setStyleProps(doc, n, declarations(spec.substr(i, e - i))), 0);
                i = e + 1;
            }
        }
        if (!classes.empty()) {
            std::u16string c = u16(classes);
            EXPECT_EQ(Edr_Obj_setClassAttribute(doc, n, c.c_str(), c.size()), 0);
        }
        // The loop stopped at the opening parenthesis and the spec ends with its partner. For
        // div(p! p), 9 characters with i = 3, the part taken starts at 4 and is 4 long: p! p.
        if (i < spec.size())
            children(n, spec.substr(i + 1, spec.size() - i - 2));
        return n;
    }
    void children(Edr_Node *parent, const std::string &spec)
    {
        // Parentheses and braces share one depth, so a blank splits siblings only outside both:
        // div(p! p) span gives div(p! p) and span.
        int depth = 0;
        size_t start = 0;
        for (size_t i = 0; i <= spec.size(); i++) {
            char c = i < spec.size() ? spec[i] : ' ';
            if (c == '(' || c == '{')
                depth++;
            else if (c == ')' || c == '}')
                depth--;
            else if (c == ' ' && depth == 0) {
                if (i > start)
                    element(parent, spec.substr(start, i - start));
                start = i + 1;
            }
        }
    }
    // A child's style is computed from its parent's, so the parent comes first and the walk goes
    // down the tree. Text nodes are passed over, since Style_compute refuses them.
    void computeTree(Edr_Node *node, ComputedStyle *parent)
    {
        ComputedStyle *s = nullptr;
        ASSERT_EQ(Style_compute(doc, &s, parent, node), 0);
        styles[node] = s;
        for (Edr_Node *c = node->u.group.first; c; c = c->next)
            if (Edr_Node_getType(c) == EDR_NODE_GROUP)
                computeTree(c, s);
    }
    // One styling pass over the whole document, as layout runs it.
    void stylePass()
    {
        releaseStyles();
        ASSERT_EQ(StyleSheetList_forDocument(doc, &list), 0);
        ASSERT_EQ(StyleSheetList_lockAll(doc, nullptr), list);
        computeTree(root, nullptr);
        StyleSheetList_unlockAll(doc);
    }
    static intptr_t word(ComputedStyle *s, int slot, int *code = nullptr)
    {
        int c = 0;
        intptr_t w[2] = {0, 0};
        Style_getValue(s, slot, &c, w);
        if (code)
            *code = c;
        return w[0];
    }
    static int code(ComputedStyle *s, int slot)
    {
        int c = 0;
        Style_getValue(s, slot, &c, nullptr);
        return c;
    }
    // The map is ordered by address, so with two elements of one tag the result would be
    // arbitrary; the trees use each tag asked for once.
    ComputedStyle *only(const std::string &tag)
    {
        int a = atom(tag);
        for (auto &kv : styles)
            if (kv.first->u.group.elementType == a)
                return kv.second;
        return nullptr;
    }
};

uint32_t red()
{
    uint8_t rgba[4] = {255, 0, 0, 255};
    uint32_t w;
    memcpy(&w, rgba, 4);
    return w;
}

} // namespace

// Which elements a selector reaches: the marked ones (!) turn red, no other does.
TEST_F(Styles, SelectorsReachExactlyTheMarkedElements)
{
    // Each row lists one sheet and a tree whose ! elements are to turn red. Child, sibling and
    // class-order variants stand beside near misses, as in div + p, where only the p right after
    // the div is reached. In the body row the rule reaches the hollosection element and not the
    // element tagged body.
    struct Case {
        const char *css;
        const char *tree;
    } cases[] = {
        {"p {color:red}", "div(p! span(p!)) span"},
        {"div p {color:red}", "p div(p!(p!) span(p!)) p"},
        {"div + p {color:red}", "div p! p"},
        {"div + p {color:red}", "div(div p) p!"},
        {"div p + span {color:red}", "div(p(p span) span!)"},
        {"p.a {color:red}", "p.a.b! p.b p.a! div.a"},
        {".b.a {color:red}", "p.a.b! p.b.a! p.a p.b"},
        {".a.b {color:red}", "p.b.a! p.a"},
        {"#x {color:red}", "p#x! p#y"},
        {"p#x.a {color:red}", "p.a#x! p#x p.a"},
        {"body {color:red}", "body hollosection!"},
        {"p:first-child {color:red}", "div(p! p span(p! p))"},
        {"p {color:blue} p {color:red}", "p!"},
        {"* {color:red}", "p! div!(span!)"},
        // Tag and seven classes fill the eight simple keys; an eighth class is not a key.
        {".c7 {color:red}", "p.c1.c2.c3.c4.c5.c6.c7!"},
        {".c8 {color:red}", "p.c1.c2.c3.c4.c5.c6.c7.c8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.css) + "  on  " + c.tree);
        TearDown();
        nodes.clear();
        marked.clear();
        list = nullptr;
        SetUp();
        // The .c8 row's sheet names only that class, so without this loop c8 could be interned
        // before c1 to c7 and would not be the one left without a key.
        for (int i = 1; i <= 8; i++)
            atom(".c" + std::to_string(i)); /* class atoms in ascending order */
        sheet(EDR_ORIGIN_DOCUMENT, c.css);
        children(root, c.tree);
        stylePass();
        for (Edr_Node *n : nodes) {
            int cd = 0;
            intptr_t w = word(styles[n], 29, &cd);
            bool isRed = cd == EDR_STYLE_COLOUR && (uint32_t)w == red();
            char16_t *name = Edr_Doc_getAtomName(doc, n->u.group.elementType);
            std::string tag(name, name + Ustring_strlen(name));
            Pal_Mem_free(name);
            EXPECT_EQ(isRed, marked[n]) << "element " << tag;
        }
    }
}

// A selector of several compounds never starts at the root element: it has no parent style.
TEST_F(Styles, DescendantRulesDoNotStartAtTheRoot)
{
    sheet(EDR_ORIGIN_DOCUMENT, "div p {color:red}");
    // The root takes the tag div, so the selector would match if the root could serve as its first
    // compound.
    ASSERT_EQ(Edr_Obj_setElementType(doc, root, atom("div")), 0);
    children(root, "p");
    stylePass();
    EXPECT_NE((uint32_t)word(only("p"), 29), red());
}

TEST_F(Styles, ComputedValuesAfterTheFixUps)
{
    // Sizes are measured from 10923, the built-in medium: 2em gives 21846. A 50% height is half of
    // a 1in parent, 65536 / 2 = 32768, but stays a percentage under an auto one. The z-index rows
    // add the parent's value, 5 + 2 = 7, and stop at INT32_MAX where the sum of 4000000000 would
    // overflow. Bolder goes from bold, 28, to 29 and stays at 30 for 900; lighter goes from bold
    // to 25 and stays at 22 for 100.
    struct Case {
        const char *tree; /* the element checked is the one tagged "x" */
        int slot;
        int code;
        intptr_t word;
    } cases[] = {
        {"div{font-size:xx-large}(x{font-size:larger})", 38, 2, 21845},
        {"div{font-size:xx-small}(x{font-size:smaller})", 38, 2, 6372},
        {"div{font-size:medium}(x{font-size:smaller})", 38, 2, 9102},
        {"div{font-size:small}(x{font-size:larger})", 38, 2, 10923},
        {"div(x{font-size:2em})", 38, 2, 21846},
        {"div(x{font-size:50%})", 38, 2, 5462},
        {"body(x{font-size:2em})", 38, 2, 21846},
        {"div(x{font-size:2em;margin-left:1em})", 54, 2, 21846}, /* ems of the own size */
        {"div(x{font-weight:bolder})", 43, 28, 0},
        {"div{font-weight:bold}(x{font-weight:bolder})", 43, 29, 0},
        {"div{font-weight:900}(x{font-weight:bolder})", 43, 30, 0},
        {"div{font-weight:bold}(x{font-weight:lighter})", 43, 25, 0},
        {"div(x{font-weight:lighter})", 43, 24, 0},
        {"div{font-weight:100}(x{font-weight:lighter})", 43, 22, 0},
        {"div(x{font-weight:bold})", 43, 28, 0},
        {"div(x{border-left-width:thick})", 21, 2, 3641},
        {"div(x{border-left-width:thin})", 21, 2, 910},
        {"div(x{float:left;position:absolute})", 36, 0, 0},
        {"div(x{float:left;position:absolute})", 34, 39, 0},
        {"div(x{float:left;display:inline-table})", 34, 132, 0},
        {"div(x{float:right})", 34, 39, 0},
        {"div(x)", 34, 73, 0},
        {"div{height:auto}(x{height:50%})", 44, 7, 50 << 16},
        {"div{height:1in}(x{height:50%})", 44, 2, 32768},
        {"div{z-index:5}(x{z-index:2})", 92, 1, 7},
        {"div{z-index:5}(x)", 92, 1, 5},
        {"div{z-index:2000000000}(x{z-index:2000000000})", 92, 1, INT32_MAX},
        {"div{color:red}(x)", 11, 8, (intptr_t)red()},
        {"div(x{line-height:150%;font-size:20pt})", 47, 2, 27306}, /* 20 pt is 18204 */
    };
    // The line-height row checks order: the 150% is taken of the element's own size though that is
    // declared after it, 18204 * 1.5 = 27306.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tree) + " slot " + std::to_string(c.slot));
        TearDown();
        nodes.clear();
        list = nullptr;
        SetUp();
        // No tree has a q, so the rule matches nothing; the sheet is there because elements' own
        // declarations are ignored while the document has no sheet at all.
        sheet(EDR_ORIGIN_DOCUMENT, "q {color:blue}");
        atom("body");
        children(root, c.tree);
        stylePass();
        ComputedStyle *x = only("x");
        ASSERT_NE(x, nullptr);
        int cd = 0;
        intptr_t w = word(x, c.slot, &cd);
        EXPECT_EQ(cd, c.code);
        // Words are compared for codes 1 to 20 only; the keyword rows, such as 28 or 39, carry 0
        // in the table and are checked by code alone.
        if (c.code >= 1 && c.code <= 20) {
            EXPECT_EQ(w, c.word);
        }
        EXPECT_EQ(x->pendingEms, 0);
    }
}

TEST_F(Styles, RootDisplayIsBlockAndBodyKeepsItsBaseSize)
{
    sheet(EDR_ORIGIN_DOCUMENT, "q {color:blue}");
    atom("body");
    children(root, "body{font-size:80%}(p{font-size:2em})");
    stylePass();
    EXPECT_EQ(code(styles[root], 34), 39);
    // The body's 80% is not applied. Its child therefore computes 2 * 10923 = 21846, where 80%
    // would have led to about 17477.
    EXPECT_EQ(word(only("body"), 38), 10923);
    EXPECT_EQ(word(only("p"), 38), 21846);
}

TEST_F(Styles, ImportanceAndOriginOrder)
{
    // Between two important declarations the user's beats the document's, and an important
    // built-in one beats a plain one of the document. Without importance the document wins over
    // both the built-in and the user sheet.
    struct Case {
        const char *builtIn, *user, *document;
        bool redWins;
    } cases[] = {
        {"", "p {color:red !important}", "p {color:blue !important}", true},
        {"p {color:red !important}", "", "p {color:blue}", true},
        {"p {color:blue}", "", "p {color:red}", true},
        {"", "p {color:red}", "p {color:blue}", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.builtIn) + " | " + c.user + " | " + c.document);
        TearDown();
        nodes.clear();
        list = nullptr;
        SetUp();
        sheet(EDR_ORIGIN_BUILTIN, c.builtIn);
        sheet(EDR_ORIGIN_USER, c.user);
        sheet(EDR_ORIGIN_DOCUMENT, c.document);
        children(root, "p td");
        stylePass();
        EXPECT_EQ((uint32_t)word(only("p"), 29) == red(), c.redWins);
    }
}

// The HTML agent's built-in rules make table cells (display 134); a page's rule can hide one but
// not turn it into a block.
TEST_F(Styles, TableCellStaysOneButTakesDisplayNone)
{
    for (const char *css : {"td {display:block}", "td {display:none}"}) {
        SCOPED_TRACE(css);
        TearDown();
        nodes.clear();
        list = nullptr;
        SetUp();
        Edr_StyleSheet *builtIn = nullptr;
        ASSERT_EQ(Edr_StyleSheet_create(ctx, EDR_ORIGIN_BUILTIN, &builtIn), 0);
        Edr_Rule *rule = nullptr;
        ASSERT_EQ(Edr_Rule_create(&rule), 0);
        ASSERT_EQ(Edr_Rule_addTypeSelector(rule, atom("td")), 0);
        Edr_StyleValue cell;
        Edr_Style_initKeyword(&cell, 34, 134);
        ASSERT_EQ(Edr_Rule_appendProperty(rule, &cell), 0);
        ASSERT_EQ(Edr_StyleSheet_appendRule(builtIn, &rule), 0);
        ASSERT_EQ(Edr_Doc_addStyleSheet(doc, builtIn), 0);
        Edr_StyleSheet_release(builtIn);
        sheet(EDR_ORIGIN_DOCUMENT, css);
        children(root, "td");
        stylePass();
        EXPECT_EQ(code(only("td"), 34), std::string(css).find("none") != std::string::npos ? 0 : 134);
    }
}

TEST_F(Styles, WithoutAnySheetTheElementsOwnRulesAreIgnoredToo)
{
    children(root, "p{color:red}");
    // No sheet is added, so the list stays empty, there is nothing to lock, and computeTree is
    // called directly.
    ASSERT_EQ(StyleSheetList_forDocument(doc, &list), 0);
    computeTree(root, nullptr);
    EXPECT_NE((uint32_t)word(only("p"), 29), red());
}

TEST_F(Styles, TextNodesAreNotStyled)
{
    Edr_Node *text = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewText(doc, root, EDR_POS_LAST_CHILD, &text, u"hi", 2), 0);
    nodes.push_back(text);
    // A non-null start value, never dereferenced, shows that the refusal itself sets the pointer
    // to null.
    ComputedStyle *s = (ComputedStyle *)1;
    EXPECT_EQ(Style_compute(doc, &s, nullptr, text), STYLE_NOT_ELEMENT);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(Edr_Node_computeStyleChain(doc, text, &s), STYLE_NOT_ELEMENT);
}

TEST_F(Styles, SetPropertyResolvesAgainAndEmOutsideItsSlotsTakesTheDefault)
{
    sheet(EDR_ORIGIN_DOCUMENT, "q {color:blue}");
    children(root, "div(p)");
    stylePass();
    ComputedStyle *div = only("div"), *p = nullptr;
    Edr_StyleValue v;
    // 11000 lies between medium, 10923, and large, 12743. Larger therefore takes p up to the next
    // keyword size, 12743.
    Edr_Style_initLength(&v, 38, 11000);
    ASSERT_EQ(Style_setProperty(div, &v), 0);
    Edr_Node *pn = root->u.group.first->u.group.first;
    // Computed anew, as the style left by the pass was resolved against div's earlier size.
    ASSERT_EQ(Style_compute(doc, &p, div, pn), 0);
    Edr_StyleValue larger;
    Edr_Style_initKeyword(&larger, 38, 84);
    ASSERT_EQ(Style_setProperty(p, &larger), 0);
    EXPECT_EQ(word(p, 38), 12743);
    Edr_StyleValue em;
    Edr_Style_initTyped(&em, 77, EDR_STYLE_EM, 2 << 16); /* size takes no em */
    ASSERT_EQ(Style_setProperty(p, &em), 0);
    EXPECT_EQ(code(p, 77), 34);
    EXPECT_EQ(p->pendingEms, 0);
    EXPECT_TRUE(Style_isOwnProperty(p, 77));
    EXPECT_FALSE(Style_isOwnProperty(p, 29));
    // Releasing the parent's last outside reference keeps it alive through the child.
    Style_addRef(div);
    Style_release(p);
    Style_release(div);
}

TEST_F(Styles, ChainPoolAndCopyOnWrite)
{
    sheet(EDR_ORIGIN_DOCUMENT, "p:first-child {color:red} span {margin-left:3px}");
    children(root, "div(em p span)");
    Edr_Node *span = root->u.group.first->u.group.last;
    ASSERT_EQ(StyleSheetList_forDocument(doc, &list), 0);
    StyleSheetList_lockAll(doc, nullptr);
    ComputedStyle *s = nullptr;
    ASSERT_EQ(Edr_Node_computeStyleChain(doc, span, &s), 0);
    // 3px is 3 * 65536 / 96 = 2048, that is 3 * 682 plus the 2 lost by rounding a pixel down to
    // 682.
    EXPECT_EQ(word(s, 54), 3 * 682 + 2);
    ComputedStyle *parent = Style_getParent(s);
    ASSERT_NE(parent, nullptr);
    // One reference belongs to the child s and one came with Style_getParent.
    EXPECT_EQ(parent->refs, 2);
    Style_release(parent);

    StylePool *pool = StylePool_create();
    ComputedStyle *a = nullptr, *b = nullptr;
    ASSERT_EQ(Style_computeInPool(doc, &a, pool, nullptr, root), 0);
    ASSERT_EQ(Style_computeInPool(doc, &b, pool, a, span), 0);
    // One reference is the caller's, the other stays with the pool. The extra one below lets
    // shared be read after makePrivate has replaced b with a copy.
    EXPECT_EQ(b->refs, 2);
    Style_addRef(b);
    ComputedStyle *shared = b;
    ASSERT_EQ(Style_makePrivate(&b, pool), 0);
    EXPECT_NE(b, shared);
    EXPECT_EQ(word(b, 54), word(shared, 54));
    EXPECT_NE(b->slots[54], shared->slots[54]) << "the copy owns its own values";
    Style_release(shared);
    Style_release(b);
    Style_release(a);
    ComputedStyle *c = nullptr;
    ASSERT_EQ(Style_computeInPool(doc, &c, pool, nullptr, span), 0);
    Style_release(c);
    StylePool_destroy(pool);
    StyleSheetList_unlockAll(doc);
    Style_release(s);
}

TEST_F(Styles, QueriesOfLengthsColoursAndEdges)
{
    sheet(EDR_ORIGIN_DOCUMENT, "q {color:blue}");
    children(root, "a{width:50%;border-left-style:dotted;border-left-width:2px;border-left-color:transparent;"
                   "overflow:hidden}"
                   " b{margin-left:200px;margin-right:20px;border-top-style:none;border-top-width:9px}"
                   " c{margin-left:-9999px;margin-right:-5px;padding-left:-20px} d{margin-left:-20px;width:300px;"
                   "height:3px;overflow:hidden}");
    stylePass();
    ComputedStyle *a = only("a"), *b = only("b"), *c = only("c"), *d = only("d");
    // A marker value: the three calls that follow must leave it alone, whatever they return. With
    // a usable reference of 1000 the 50% gives 500.
    int32_t w = 77;
    EXPECT_EQ(Style_getLengthOrPercent(a, 90, &w, 0), 0);
    EXPECT_EQ(Style_getLengthOrPercent(a, 90, &w, 0x7FFFFFFF), 0);
    EXPECT_EQ(Style_getLengthOrPercent(a, 90, &w, (int32_t)0x80000000), 1);
    EXPECT_EQ(w, 77);
    EXPECT_EQ(Style_getLengthOrPercent(a, 90, &w, 1000), 1);
    EXPECT_EQ(w, 500);
    BorderSide side;
    EXPECT_FALSE(Style_getBorderSide(&side, a, 17)) << "transparent hides the side";
    EXPECT_EQ(side.width, 1365);
    EXPECT_FALSE(Style_getBorderSide(&side, b, 14));
    EXPECT_EQ(side.width, 0) << "no style, no width";
    EXPECT_TRUE(Style_clipsContent(a));
    uint8_t rgba[4];
    Style_getColour(a, 11, rgba, 1);
    EXPECT_EQ(rgba[3], 0);

    // Fit-width mode at 320 px: 200 + 20 px margins exceed the 151 px limit; the end side goes first.
    int32_t ref = 320 * 682;
    Style_setFlags(b, STYLE_FLAG_FIT_WIDTH);
    b->flags &= ~STYLE_FLAG_PLAIN_POSITIONED;
    BoxEdges m{};
    Style_getHorizontalEdges(b, &m, nullptr, nullptr, ref);
    // ref / 128 is 1705, about 2.5 px. Cutting the right margin leaves 200 + 2.5 px, still over
    // the limit, so the left is cut to the same size.
    EXPECT_EQ(m.right, ref / 128);
    EXPECT_EQ(m.left, ref / 128) << "still above the limit after the right side";
    Style_setFlags(c, STYLE_FLAG_FIT_WIDTH);
    c->flags &= ~STYLE_FLAG_PLAIN_POSITIONED;
    Style_getHorizontalEdges(c, &m, nullptr, nullptr, ref);
    EXPECT_EQ(m.left, -9999 * 65536 / 96) << "a far-off left margin stays";
    // Small negative margins are set to 0, here -5px and for d below -20px, while the far-off left
    // margin keeps its value of -6825984.
    EXPECT_EQ(m.right, 0);
    Style_setFlags(d, STYLE_FLAG_FIT_WIDTH);
    d->flags &= ~STYLE_FLAG_PLAIN_POSITIONED;
    Style_getHorizontalEdges(d, &m, nullptr, nullptr, ref);
    EXPECT_EQ(m.left, 0);
    EXPECT_TRUE(Style_clipsContent(d)) << "3 px high";
    Edr_StyleValue h;
    Edr_Style_initLength(&h, 44, 300 * 682);
    ASSERT_EQ(Style_setProperty(d, &h), 0);
    EXPECT_FALSE(Style_clipsContent(d)) << "300 px wide and high";

    // The colour override wins over any colour asked for.
    uint8_t green[4] = {0, 255, 0, 255};
    Edr_StyleValue o;
    Edr_Style_initColour(&o, 153, green);
    ASSERT_EQ(Style_setProperty(b, &o), 0);
    Style_getColour(b, 29, rgba, 1);
    EXPECT_EQ(memcmp(rgba, green, 4), 0);
    Style_getColour(b, 10, rgba, 1);
    EXPECT_EQ(memcmp(rgba, green, 4), 0);
    StrokeStyle st{};
    Style_getStroke(b, &st);
    EXPECT_EQ(st.width, 655);
    EXPECT_EQ(st.miter, 0x10000);
    EXPECT_EQ(st.flags, 0u) << "the default join and decorations";
}

// The engine's text size (set by layout on the sheet list) is the root's size and what "medium"
// and the other absolute keywords are measured from.
TEST_F(Styles, TheEngineTextSizeScalesTheRootAndKeywords)
{
    sheet(EDR_ORIGIN_DOCUMENT, "q {color:blue}");
    atom("body");
    children(root, "div{font-size:2em}(x{font-size:large})");
    releaseStyles();
    // The steps of stylePass are written out because the text size goes onto the list after it is
    // made and before any style is computed.
    ASSERT_EQ(StyleSheetList_forDocument(doc, &list), 0);
    ASSERT_EQ(StyleSheetList_lockAll(doc, nullptr), list);
    list->mediumFontSize = 21846; /* twice the built-in 16 px */
    computeTree(root, nullptr);
    StyleSheetList_unlockAll(doc);
    EXPECT_EQ(word(styles[root], 38), 21846);
    EXPECT_EQ(word(only("div"), 38), 43692);
    // Large is taken from the engine's size and not from the div's 43692: 12743 * 21846 / 10923 =
    // 25486.
    EXPECT_EQ(word(only("x"), 38), (intptr_t)12743 * 21846 / 10923);
    // Back to the built-in size.
    releaseStyles();
    // 0 selects the built-in size again. Sizes are fixed when a style is computed, so the tree is
    // computed once more.
    list->mediumFontSize = 0;
    ASSERT_EQ(StyleSheetList_lockAll(doc, nullptr), list);
    computeTree(root, nullptr);
    StyleSheetList_unlockAll(doc);
    EXPECT_EQ(word(styles[root], 38), 10923);
    EXPECT_EQ(word(only("x"), 38), 12743);
}

// A pass opening on a document appends the sheets that arrived since, moving the list's array,
// while another pass on that document is styling (a frame laid out on two threads): the styling
// pass builds its rule index from the array it reads under the lists' lock, never from a freed one
// (ASan), and every style it computes still takes the first sheet's rule.
TEST_F(Styles, APassStylesWhileAnotherOpeningPassAppendsSheets)
{
    sheet(EDR_ORIGIN_DOCUMENT, "p {color:red}");
    children(root, "p");
    std::vector<Edr_StyleSheet *> late;
    // Parsed before the thread starts, so the loop further down only adds sheets and opens passes.
    // None of the rules matches p, so red stays the right answer throughout.
    for (int i = 0; i < 150; i++) {
        Edr_StyleSheet *s = nullptr;
        ASSERT_EQ(Edr_StyleSheet_create(ctx, EDR_ORIGIN_DOCUMENT, &s), 0);
        std::u16string t = u16("q {color:blue} p q {color:blue}");
        ASSERT_EQ(Css_parseSheetText(ctx, doc, nullptr, t.c_str(), t.size(), s), 0);
        late.push_back(s);
    }
    Edr_Node *p = root->u.group.first;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread styling([&] {
        while (!done) {
            StyleSheetList *l = nullptr;
            if (StyleSheetList_openPass(doc, &l) == 0) {
                StyleSheetList_lockAll(doc, nullptr);
                for (int k = 0; k < 10; k++) {
                    ComputedStyle *s = nullptr;
                    if (Style_compute(doc, &s, nullptr, p) != 0 || (uint32_t)word(s, 29) != red())
                        wrong++;
                    Style_release(s);
                }
                StyleSheetList_unlockAll(doc);
            }
            // Called after a failed open too: openPass counts the pass before it appends sheets,
            // and a null list is accepted.
            StyleSheetList_closePass(l);
        }
    });
    for (Edr_StyleSheet *s : late) {
        ASSERT_EQ(Edr_Doc_addStyleSheet(doc, s), 0);
        StyleSheetList *l = nullptr;
        // Each opening appends the sheet just added, and each append reallocates the array the
        // styling thread may be reading.
        EXPECT_EQ(StyleSheetList_openPass(doc, &l), 0);
        StyleSheetList_closePass(l);
    }
    done = true;
    styling.join();
    EXPECT_EQ(wrong.load(), 0);
    // Passes made the list, so the last close destroyed it and removed its entry; the fixture's
    // list stayed null.
    EXPECT_EQ(StyleSheetList_ofDocument(doc), nullptr);
    for (Edr_StyleSheet *s : late)
        Edr_StyleSheet_release(s);
}

// A sheet another pass appends while this one styles is taken in when this pass next locks the
// sheets, not read while unlocked: until then this pass keeps to the sheets it locked.
TEST_F(Styles, ASheetAppendedDuringAPassTakesEffectAtTheNextLock)
{
    sheet(EDR_ORIGIN_DOCUMENT, "p {color:red}");
    children(root, "p");
    Edr_Node *p = root->u.group.first;
    StyleSheetList *mine = nullptr;
    ASSERT_EQ(StyleSheetList_openPass(doc, &mine), 0);
    StyleSheetList_lockAll(doc, nullptr);
    // Computes a fresh style on each call, so the result reflects the rules in use at that moment.
    // A failed computation gives 0, which is not red.
    auto colour = [&] {
        ComputedStyle *s = nullptr;
        EXPECT_EQ(Style_compute(doc, &s, nullptr, p), 0);
        const uint32_t c = s ? (uint32_t)word(s, 29) : 0;
        Style_release(s);
        return c;
    };
    EXPECT_EQ(colour(), red());
    sheet(EDR_ORIGIN_DOCUMENT, "p {color:blue}");
    StyleSheetList *other = nullptr;
    ASSERT_EQ(StyleSheetList_openPass(doc, &other), 0); /* appends the new sheet */
    EXPECT_EQ(other, mine);
    StyleSheetList_closePass(other);
    EXPECT_EQ(colour(), red()) << "the unlocked sheet is not read";
    // Unlocks the one sheet this pass locked, though the list now holds two. The next lock takes
    // both, finds more sheets than the index was built from and drops the index; the blue rule,
    // later in order, then wins.
    StyleSheetList_unlockAll(doc);
    StyleSheetList_lockAll(doc, nullptr);
    EXPECT_NE(colour(), red()) << "the next lock takes it in";
    StyleSheetList_unlockAll(doc);
    StyleSheetList_closePass(mine);
}
