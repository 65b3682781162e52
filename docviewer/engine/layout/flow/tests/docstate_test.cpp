// A document's font lists: the names a family text gives the font engine, which requests share a
// font, what a pass finds of the passes before it, what two documents share (nothing) and what
// goes with the document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "deferred_tree.h"
#include "engine_draw_fixture.h"
#include "font.h"
#include "layout_docstate.h"

namespace {

std::vector<std::string> namesOf(const std::string &text)
{
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    const char *names[LAYOUT_FAMILY_NAMES_MAX] = {};
    const int32_t n = Layout_splitFamilyNames(buf.data(), names);
    return std::vector<std::string>(names, names + n);
}

} // namespace

TEST(FamilyNames, WhatTheFontEngineIsAskedFor)
{
    using Names = std::vector<std::string>;
    struct Case {
        const char *text;
        Names names;
    };
    const Case cases[] = {
        {"Arial,\"Times New Roman\",serif", {"Arial", "Times New Roman", "serif"}},
        {"a,b,c,d,e,f,g,h,i,j", {"a", "b", "c", "d", "e", "f", "g", "h"}},
        {" , ,, ,", {}},
        {"", {}},
        {"'Courier New'", {"Courier New"}},
        {"\"  Spaced Out  \"", {"Spaced Out"}},
        {"\t Arial ,\n serif \t", {"Arial", "serif"}},
        {"Arial,,serif", {"Arial", "serif"}},
        {"\" \",serif", {"serif"}},
        {"'Arial\"", {"'Arial\""}},           /* quotes that do not match stay */
        {"\"a, b\"", {"a", "b"}},             /* one quoted text: the whole loses its quotes */
        {"\"Arial\",\"Times\"", {"Arial", "Times"}}, /* first and last quoted: each name its own */
        {"'Arial', monospace, 'Times'", {"Arial", "monospace", "Times"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(namesOf(c.text), c.names) << c.text;
}

TEST(FamilyNames, TrimmedOfSpacesAndOnePairOfQuotes)
{
    struct Case {
        const char *text, *trimmed;
    } const cases[] = {
        {"  Arial  ", "Arial"}, {"' Times '", "Times"},  {"\"x'", "\"x'"},
        {"\"", "\""},           {"''", ""},              {"\"'a'\"", "'a'"},
        {"\t\n", ""},           {"Times New Roman", "Times New Roman"},
    };
    for (const auto &c : cases) {
        std::vector<char> buf(c.text, c.text + strlen(c.text) + 1);
        EXPECT_STREQ(Layout_trimFamilyName(buf.data()), c.trimmed) << c.text;
    }
}

/* ---- the font list over the font engine ---- */

class DocFontsTest : public EngineDrawTest<HtmlLayoutTest> {
protected:
    void TearDown() override
    {
        FontList_destroy(&list);
        EngineDrawTest<HtmlLayoutTest>::TearDown();
    }
    Font *open(const char16_t *family, uint32_t flags = FONT_WEIGHT_REGULAR)
    {
        Font *f = nullptr;
        EXPECT_EQ(Layout_openFont(ctx, &list, family, flags, &f), 0);
        return f;
    }
    static int32_t width(Font *f)
    {
        Rect box{};
        int32_t fit = 0;
        EXPECT_EQ(Font_measureText(f, 12 << 16, 0, nullptr, FONT_NO_WIDTH_LIMIT, u"iiiimmmm", 8, 0, 0, &fit, &box), 0);
        return box.x1 - box.x0;
    }
    static size_t count(const FontList &l)
    {
        size_t n = 0;
        for (FontListEntry *e = l.first; e; e = e->next)
            n++;
        return n;
    }
    static std::vector<Font *> fontsOf(const LayoutDocState *s)
    {
        std::vector<Font *> r;
        for (FontListEntry *e = s->fonts.first; e; e = e->next)
            r.push_back(e->font);
        return r;
    }
    static std::vector<FontEntry *> requestsOf(const LayoutDocState *s)
    {
        std::vector<FontEntry *> r;
        for (FontEntry *e = s->specs.first; e; e = e->next)
            r.push_back(e);
        return r;
    }
    static FontEntry *entryOf(DisplayItem *i)
    {
        return Layout_itemKind(i) == ITEM_KIND_TEXT && (i->flags & ITEM_FLAG_FONT_ENTRY) ? Layout_textItem(i)->font
                                                                                           : nullptr;
    }
    static LayoutDocState *stateOf(Edr_Doc *d) { return static_cast<LayoutDocState *>(Edr_Doc_getLayoutState(d)); }
    static size_t textItems(LayoutView *v)
    {
        size_t n = 0;
        for (DisplayItem *i = v ? v->items : nullptr; i; i = i->next)
            n += textCount(i) > 0;
        return n;
    }
    FontList list{};
};

TEST_F(DocFontsTest, TheSameTextAndStyleShareAFont)
{
    Font *arial = open(u"Arial,\"Times New Roman\",serif");
    ASSERT_NE(arial, nullptr);
    EXPECT_EQ(open(u"Arial,\"Times New Roman\",serif"), arial);
    EXPECT_EQ(count(list), 1u);
    Font *bold = open(u"Arial,\"Times New Roman\",serif", FONT_WEIGHT_BOLD);
    EXPECT_NE(bold, arial);
    EXPECT_EQ(count(list), 2u);
    // The key is the text: another spelling of the same list is an entry of its own.
    EXPECT_NE(open(u"Arial, \"Times New Roman\", serif"), arial);
    EXPECT_EQ(count(list), 3u);
    // Leading commas and spaces are not part of the key.
    Font *lead = open(u" ,Arial");
    EXPECT_EQ(open(u" ,Arial"), lead);
    EXPECT_EQ(open(u"Arial"), lead);
    EXPECT_EQ(count(list), 4u);
    // No text and an empty text both open; neither is the other's entry.
    Font *none = open(nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(open(nullptr), none);
    EXPECT_NE(open(u""), none);
    EXPECT_EQ(count(list), 6u);
}

TEST_F(DocFontsTest, TheNamesReachTheFontEngineAsAFallbackChain)
{
    const int32_t mono = width(open(u"DejaVu Sans Mono"));
    const int32_t sans = width(open(u"DejaVu Sans"));
    const int32_t fallback = width(open(nullptr)); /* the engine's default family */
    ASSERT_NE(mono, sans);
    struct Case {
        const char16_t *text;
        int32_t width;
    } const cases[] = {
        // A name the engine lacks passes on to the next; quotes and spaces are gone.
        {u"Nowhere Sans, \"DejaVu Sans Mono\", serif", mono},
        {u"  'DejaVu Sans Mono'  ", mono},
        {u"n1,n2,n3,n4,n5,n6,n7,DejaVu Sans Mono,serif", mono},
        // The ninth name is never asked for.
        {u"n1,n2,n3,n4,n5,n6,n7,n8,DejaVu Sans Mono,serif", fallback},
        // Only commas and spaces: one empty name, the engine's default.
        {u" , ,, ", fallback},
    };
    for (const auto &c : cases) {
        Font *f = open(c.text);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(width(f), c.width) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    }
}

TEST_F(DocFontsTest, UseMarksAreClearedAndSetAgain)
{
    open(u"serif");
    open(u"monospace");
    open(u"serif", FONT_WEIGHT_BOLD);
    EXPECT_EQ(FontList_scan(&list), 0);
    FontList_clearMarks(&list);
    EXPECT_EQ(FontList_scan(&list), 3);
    open(u"monospace");
    EXPECT_EQ(FontList_scan(&list), 2);
    // The scan leaves every entry in place.
    EXPECT_EQ(count(list), 3u);
}

TEST_F(DocFontsTest, FontsAndRequestsCarryFromOnePassToTheNext)
{
    Edr_Doc *d = parse("<p style=\"font-family: 'DejaVu Sans Mono'\">mono</p><p>plain <b>bold</b></p>"
                       "<p><i>slanted</i></p>");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(layoutPage(d), 0);
    LayoutDocState *s = stateOf(d);
    ASSERT_NE(s, nullptr);
    const std::vector<Font *> fonts = fontsOf(s);
    const std::vector<FontEntry *> requests = requestsOf(s);
    EXPECT_GE(fonts.size(), 3u);
    EXPECT_GE(requests.size(), 3u);
    ASSERT_EQ(layoutPage(d), 0);
    EXPECT_EQ(stateOf(d), s);
    // Nothing was opened again, and every font was asked for in the second pass.
    EXPECT_EQ(fontsOf(s), fonts);
    const std::vector<FontEntry *> again = requestsOf(s);
    EXPECT_EQ(std::set<FontEntry *>(requests.begin(), requests.end()), std::set<FontEntry *>(again.begin(), again.end()));
    EXPECT_EQ(FontList_scan(&s->fonts), 0);
    // Every request is held by an item of the new page as well as by the list.
    for (FontEntry *e : requestsOf(s))
        EXPECT_GE(e->refs.load(), 2);

    // The slanted text goes: its request is freed at the end of the next pass, its font stays
    // for the document's life, unasked.
    std::vector<Edr_Node *> slanted = elements(d, {HTML_I});
    ASSERT_EQ(slanted.size(), 1u);
    Edr_readLock(d);
    ASSERT_EQ(Edr_Node_addRefUnlessDeleted(d, slanted[0]), 0); /* removing takes it over */
    Edr_readUnlock(d);
    ASSERT_EQ(Edr_Obj_remove(d, slanted[0]), 0);
    ASSERT_EQ(layoutPage(d), 0);
    EXPECT_EQ(fontsOf(s), fonts);
    EXPECT_EQ(FontList_scan(&s->fonts), 1);
    EXPECT_EQ(requestsOf(s).size(), requests.size() - 1);
    EXPECT_EQ(textItems(pageView(d)), 3u);
}

TEST_F(DocFontsTest, TwoDocumentsKeepTheirOwn)
{
    const std::string page = "<p style='font-family: serif'>one</p><p><b>two</b></p>";
    Edr_Doc *a = parse(page), *b = parse(page);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(layoutPage(a), 0);
    ASSERT_EQ(layoutPage(b), 0);
    LayoutDocState *sa = stateOf(a), *sb = stateOf(b);
    ASSERT_TRUE(sa && sb);
    EXPECT_NE(sa, sb);
    std::vector<Font *> fa = fontsOf(sa), fb = fontsOf(sb);
    ASSERT_EQ(fa.size(), fb.size());
    for (Font *f : fa)
        EXPECT_EQ(std::count(fb.begin(), fb.end(), f), 0);
    for (FontEntry *e : requestsOf(sa)) {
        std::vector<FontEntry *> rb = requestsOf(sb);
        EXPECT_EQ(std::count(rb.begin(), rb.end(), e), 0);
    }
    // The first document goes with its state; the second lays out as before with its own.
    Engine_releaseDocument(a);
    pages.erase(std::find(pages.begin(), pages.end(), a));
    ASSERT_EQ(layoutPage(b), 0);
    EXPECT_EQ(fontsOf(sb), fb);
    EXPECT_EQ(textItems(pageView(b)), 2u);
}

TEST_F(DocFontsTest, APassThatFindsTheListsTakenKeepsItsOwn)
{
    Edr_Doc *d = parse("<p>first</p><p><b>second</b></p>");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(layoutPage(d), 0);
    LayoutDocState *s = stateOf(d);
    ASSERT_NE(s, nullptr);
    const std::vector<FontEntry *> requests = requestsOf(s);
    // Another pass of the same document holds the lists (as a direct call beside the layout job
    // would): this pass lays out with lists of its own and leaves the document's alone.
    FontCache other;
    LayoutDocState *taken = Layout_takeDocFonts(d, ctx, &other);
    ASSERT_EQ(taken, s);
    FontCache mine;
    EXPECT_EQ(Layout_takeDocFonts(d, ctx, &mine), nullptr);
    EXPECT_EQ(mine.fontList, nullptr);
    Layout_giveBackDocFonts(nullptr, &mine);
    ASSERT_EQ(layoutPage(d), 0);
    EXPECT_EQ(textItems(pageView(d)), 2u);
    for (DisplayItem *i = pageView(d)->items; i; i = i->next) {
        if (FontEntry *e = entryOf(i)) {
            EXPECT_EQ(std::count(requests.begin(), requests.end(), e), 0) << "an item took the held list's entry";
        }
    }
    // Handed back, the lists serve the next pass again (the first pass's requests went with its
    // page when they were handed back).
    Layout_giveBackDocFonts(taken, &other);
    EXPECT_EQ(other.first, nullptr);
    ASSERT_EQ(layoutPage(d), 0);
    const std::vector<FontEntry *> now = requestsOf(s);
    EXPECT_FALSE(now.empty());
    for (DisplayItem *i = pageView(d)->items; i; i = i->next) {
        if (FontEntry *e = entryOf(i)) {
            EXPECT_EQ(std::count(now.begin(), now.end(), e), 1);
        }
    }
}

TEST_F(DocFontsTest, MadeWithTheDocumentOnceLayoutIsInstalled)
{
    Edr_Doc *before = nullptr;
    Edr_Node *r = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &before, &r), 0);
    EXPECT_EQ(Edr_Doc_getLayoutState(before), nullptr);
    ASSERT_EQ(Layout_installHooks(ctx), 0);
    Edr_Doc *with = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &with, &r), 0);
    EXPECT_NE(Edr_Doc_getLayoutState(with), nullptr);
    // Freed by the routine it was stored with, after layout has left the hooks.
    Layout_removeHooks(ctx);
    Engine_releaseDocument(with);
    Engine_releaseDocument(before);
}

/* ---- the request list over a font layer that counts ---- */

namespace {

// The fixed-pitch face, counting what it opens and closes.
struct CountingFaces {
    int opens = 0, closes = 0;
    LayoutFontOps ops{};
    CountingFaces()
    {
        ops = LayoutFont_fixedOps;
        ops.open = [](void *user, FontList *, const FontSpec *, void **font) {
            static_cast<CountingFaces *>(user)->opens++;
            *font = nullptr;
            return 0;
        };
        ops.close = [](void *user, void *) { static_cast<CountingFaces *>(user)->closes++; };
        ops.measure = [](void *, void *font, int32_t size, const char16_t *text, int32_t count, LayoutUnit limit,
                         LayoutUnit letter, LayoutUnit word, int32_t *fitting, Rect *box) {
            return LayoutFont_fixedOps.measure((void *)&LayoutFont_defaultMetrics, font, size, text, count, limit,
                                               letter, word, fitting, box);
        };
        ops.ascentDescent = [](void *, void *font, int32_t size, LayoutUnit *ascent, LayoutUnit *descent) {
            return LayoutFont_fixedOps.ascentDescent((void *)&LayoutFont_defaultMetrics, font, size, ascent, descent);
        };
        ops.user = this;
    }
};

class DocRequestsTest : public LayoutTest {
protected:
    void TearDown() override
    {
        LayoutTest::TearDown();
        // Every font either layer opened is closed once the document has gone.
        EXPECT_EQ(first.closes, first.opens);
        EXPECT_EQ(second.closes, second.opens);
    }
    CountingFaces first, second;
};

} // namespace

TEST_F(DocRequestsTest, RequestsCarryOverUntilAnotherFontLayerIsChosen)
{
    auto requests = [this] {
        std::set<FontEntry *> r;
        auto *s = static_cast<LayoutDocState *>(Edr_Doc_getLayoutState(doc));
        for (FontEntry *e = s ? s->specs.first : nullptr; e; e = e->next)
            r.insert(e);
        return r;
    };
    Layout_setFontOps(&first.ops);
    text(group(section, 88, "font-family: serif"), "one two");
    text(group(section, 88, "font-family: monospace; font-weight: bold"), "three");
    ASSERT_EQ(layout(), 0);
    // What the page's text items hold stays in the list; what none holds (the section's own
    // font, asked for its lines' height) went at the pass's end.
    const std::set<FontEntry *> held = requests();
    ASSERT_EQ(held.size(), 2u);
    for (FontEntry *e : held)
        EXPECT_GE(e->refs.load(), 2);
    const int opened = first.opens, unheld = first.opens - 2;
    // Each further pass finds the held requests again and opens only what no item kept.
    for (int pass = 2; pass <= 3; pass++) {
        ASSERT_EQ(layout(), 0);
        EXPECT_EQ(requests(), held) << "pass " << pass;
        EXPECT_EQ(first.opens, opened + (pass - 1) * unheld) << "pass " << pass;
    }
    // Another layer measures differently: the list starts again on it.
    Layout_setFontOps(&second.ops);
    ASSERT_EQ(layout(), 0);
    EXPECT_EQ(second.opens, opened);
    EXPECT_EQ(first.opens, opened + 2 * unheld);
    for (FontEntry *e : requests())
        EXPECT_EQ(e->ops.user, &second);
}

// Blocks of a long page laid out later, on the walk of whoever draws or scrolls, run beside the
// document's passes under the read lock alone: they keep lists of their own and never touch the
// document's.
TEST_F(DocRequestsTest, DeferredBlocksKeepListsOfTheirOwn)
{
    Layout_setFontOps(&first.ops);
    sectionStyle("font-family: monospace; font-size: 16px");
    for (int k = 0; k < 6; k++)
        text(group(section, 88, "margin: 0; height: 200px"), "block " + std::to_string(k));
    LayoutViewOptions opts{Layout_fromPx(240), Layout_fromPx(320)};
    Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_DEFERRED, &opts);
    ASSERT_EQ(layout(), 0);
    BoxTree *tree = deferredTree(view());
    ASSERT_NE(tree, nullptr) << "the page is laid out deferred";
    auto *s = static_cast<LayoutDocState *>(Edr_Doc_getLayoutState(doc));
    ASSERT_NE(s, nullptr);
    std::set<FontEntry *> before;
    for (FontEntry *e = s->specs.first; e; e = e->next)
        before.insert(e);
    int texts = 0;
    forDeferredLeafItems(tree, [&](DisplayItem *i, LayoutUnit) {
        if (Layout_itemKind(i) != ITEM_KIND_TEXT || !(i->flags & ITEM_FLAG_FONT_ENTRY))
            return;
        texts++;
        EXPECT_EQ(before.count(Layout_textItem(i)->font), 0u) << "a deferred block took the document's request";
    });
    EXPECT_EQ(texts, 6);
    std::set<FontEntry *> after;
    for (FontEntry *e = s->specs.first; e; e = e->next)
        after.insert(e);
    EXPECT_EQ(after, before);
    EXPECT_EQ(s->taken.load(), 0);
}
