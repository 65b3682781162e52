// Font request lists: which requests share an entry, how found entries move towards the
// head, what a purge frees and what two owners' lists share (nothing).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "edr_types.h"
#include "layout_font.h"

namespace {

const int kNoFace = 1793; /* what the counting layer answers for a face it lacks */

// A font layer that counts what it opens and closes; a family of "fail" cannot be opened.
struct CountingLayer {
    int opens = 0, closes = 0;
    int tag = 0; /* which owner's layer opened a font */
};

struct OpenedFont {
    int tag;
};

int countingOpen(void *user, FontList *, const FontSpec *spec, void **font)
{
    auto *layer = static_cast<CountingLayer *>(user);
    *font = nullptr;
    if (spec->family[0] == u'f' && spec->family[1] == u'a' && spec->family[2] == u'i' && spec->family[3] == u'l')
        return kNoFace;
    layer->opens++;
    *font = new OpenedFont{layer->tag};
    return 0;
}

void countingClose(void *user, void *font)
{
    static_cast<CountingLayer *>(user)->closes++;
    delete static_cast<OpenedFont *>(font);
}

int countingMeasure(void *, void *, int32_t, const char16_t *, int32_t count, LayoutUnit, LayoutUnit, LayoutUnit,
                    int32_t *fitting, Rect *box)
{
    if (fitting)
        *fitting = count;
    *box = Rect{0, -2, count * 10, 8};
    return 0;
}

int countingAscentDescent(void *, void *, int32_t, LayoutUnit *ascent, LayoutUnit *descent)
{
    *ascent = 8;
    *descent = 2;
    return 0;
}

LayoutFontOps layerOps(CountingLayer *layer)
{
    return LayoutFontOps{countingOpen, countingClose, countingMeasure, countingAscentDescent, layer, nullptr};
}

FontSpec spec(const char16_t *family, int32_t size = 12 << 16)
{
    FontSpec s;
    memset(&s, 0, sizeof s);
    s.style = 3;
    s.flags = FONTSPEC_FLAGS_DEFAULT;
    s.size = size;
    s.underlines = 1;
    s.continuous = 1;
    for (int i = 0; family[i] && i < FONTSPEC_FAMILY_MAX; i++)
        s.family[i] = family[i];
    return s;
}

struct Cache {
    CountingLayer layer;
    FontCache cache;
    explicit Cache(int tag = 0)
    {
        layer.tag = tag;
        LayoutFontOps ops = layerOps(&layer);
        FontCache_init(&cache, &ops);
    }
    ~Cache() { FontCache_destroy(&cache); }
    FontEntry *find(const FontSpec &s)
    {
        FontEntry *e = nullptr;
        EXPECT_EQ(FontCache_find(&cache, &s, &e), 0);
        return e;
    }
    // The list from its head, by the first letter of each entry's family.
    std::string order() const
    {
        std::string out;
        for (FontEntry *e = cache.first; e; e = e->next)
            out += (char)e->spec.family[0];
        return out;
    }
};

TEST(FontSpecEqual, WhichRequestsShareAnEntry)
{
    struct Case {
        const char *what;
        void (*change)(FontSpec &);
        bool equal;
    };
    const Case cases[] = {
        {"identical", [](FontSpec &) {}, true},
        {"continuous 1 and 2", [](FontSpec &s) { s.continuous = 2; }, true},
        {"continuous 1 and -1", [](FontSpec &s) { s.continuous = -1; }, true},
        {"continuous 1 and 0", [](FontSpec &s) { s.continuous = 0; }, false},
        {"bolder", [](FontSpec &s) { s.style = 6; }, false},
        {"italic", [](FontSpec &s) { s.style |= FONTSPEC_ITALIC; }, false},
        {"underlined", [](FontSpec &s) { s.flags |= FONTSPEC_UNDERLINE; }, false},
        {"one unit larger", [](FontSpec &s) { s.size += 1; }, false},
        {"letter spacing", [](FontSpec &s) { s.letterSpacing = 1; }, false},
        {"word spacing", [](FontSpec &s) { s.wordSpacing = -1; }, false},
        {"two underlines", [](FontSpec &s) { s.underlines = 2; }, false},
        {"another family", [](FontSpec &s) { s.family[0] = u'T'; }, false},
        {"a longer family", [](FontSpec &s) { s.family[4] = u'x'; }, false},
        {"left-overs after the family's end", [](FontSpec &s) { s.family[20] = u'z'; }, true},
    };
    for (const Case &c : cases) {
        FontSpec a = spec(u"Sans");
        FontSpec b = a;
        c.change(b);
        EXPECT_EQ(FontSpec_equal(&a, &b), c.equal ? 1 : 0) << c.what;
        EXPECT_EQ(FontSpec_equal(&b, &a), c.equal ? 1 : 0) << c.what;

        // The list shares an entry exactly when the requests are equal.
        Cache list;
        FontEntry *first = list.find(a);
        FontEntry *second = list.find(b);
        ASSERT_TRUE(first && second) << c.what;
        EXPECT_EQ(first == second, c.equal) << c.what;
        EXPECT_EQ(list.layer.opens, c.equal ? 1 : 2) << c.what;
    }
    FontSpec a = spec(u"Sans");
    EXPECT_EQ(FontSpec_equal(&a, nullptr), 0);
    EXPECT_EQ(FontSpec_equal(nullptr, &a), 0);
}

TEST(FontCache, FoundEntriesMoveOnePlaceTowardsTheHead)
{
    Cache list;
    FontEntry *a = list.find(spec(u"A"));
    list.find(spec(u"B"));
    list.find(spec(u"C"));
    EXPECT_EQ(list.order(), "CBA"); /* new entries go to the head */

    // Found once more, A has been found more often than B and takes one step forward only.
    EXPECT_EQ(list.find(spec(u"A")), a);
    EXPECT_EQ(list.order(), "CAB");
    EXPECT_EQ(list.find(spec(u"A")), a);
    EXPECT_EQ(list.order(), "ACB");
    EXPECT_EQ(list.find(spec(u"A")), a); /* the head stays */
    EXPECT_EQ(list.order(), "ACB");
    // B (2) overtakes C (1) but not A (4).
    list.find(spec(u"B"));
    EXPECT_EQ(list.order(), "ABC");
    list.find(spec(u"B"));
    EXPECT_EQ(list.order(), "ABC");
    // Found as often as B, C stays behind it; once more and it passes.
    list.find(spec(u"C"));
    list.find(spec(u"C"));
    EXPECT_EQ(list.order(), "ABC");
    list.find(spec(u"C"));
    EXPECT_EQ(list.order(), "ACB");
    EXPECT_EQ(list.layer.opens, 3);
}

TEST(FontCache, PurgeFreesOnlyWhatNoItemHoldsAndKeepsTheOrder)
{
    Cache list;
    list.find(spec(u"A"));
    FontEntry *b = list.find(spec(u"B"));
    list.find(spec(u"C"));
    FontEntry *d = list.find(spec(u"D"));
    list.find(spec(u"E"));
    EXPECT_EQ(list.order(), "EDCBA");
    // Two items use B, one uses D.
    FontEntry_addRef(b);
    FontEntry_addRef(b);
    FontEntry_addRef(d);

    FontCache_purge(&list.cache);
    EXPECT_EQ(list.order(), "DB");
    EXPECT_EQ(list.layer.closes, 3);

    // The next pass finds the kept entries without opening them again (B, found twice, passes D).
    EXPECT_EQ(list.find(spec(u"B")), b);
    EXPECT_EQ(list.layer.opens, 5);
    EXPECT_EQ(list.order(), "BD");

    // An item going does not free the entry while another still holds it; the purge after the
    // last has gone does.
    FontCache_release(b);
    FontCache_purge(&list.cache);
    EXPECT_EQ(list.order(), "BD");
    FontCache_release(b);
    FontCache_release(nullptr);
    FontCache_purge(&list.cache);
    EXPECT_EQ(list.order(), "D");
    EXPECT_EQ(list.layer.closes, 4);

    // Emptying the list leaves D with its item, which closes the font when it goes.
    FontCache_destroy(&list.cache);
    EXPECT_EQ(list.order(), "");
    EXPECT_EQ(list.layer.closes, 4);
    EXPECT_EQ(d->spec.family[0], u'D');
    FontCache_release(d);
    EXPECT_EQ(list.layer.closes, 5);
}

TEST(FontCache, UseMarksAreClearedAndSetAgainByFinds)
{
    Cache list;
    FontEntry *a = list.find(spec(u"A"));
    FontEntry *b = list.find(spec(u"B"));
    EXPECT_TRUE(a->inUse && b->inUse);
    FontCache_clearMarks(&list.cache);
    EXPECT_FALSE(a->inUse || b->inUse);
    list.find(spec(u"B"));
    EXPECT_FALSE(a->inUse);
    EXPECT_TRUE(b->inUse);
}

TEST(FontCache, TwoDocumentsKeepTheirOwnLists)
{
    Cache first(1), second(2);
    FontEntry *one = first.find(spec(u"Sans"));
    FontEntry *two = second.find(spec(u"Sans"));
    ASSERT_TRUE(one && two);
    EXPECT_NE(one, two);
    // Each entry was opened by its own owner's layer and measures with it.
    EXPECT_EQ(static_cast<OpenedFont *>(one->font)->tag, 1);
    EXPECT_EQ(static_cast<OpenedFont *>(two->font)->tag, 2);
    EXPECT_EQ(first.layer.opens, 1);
    EXPECT_EQ(second.layer.opens, 1);

    // Finding and purging in one list leaves the other as it was.
    second.find(spec(u"Mono"));
    second.find(spec(u"Sans"));
    second.find(spec(u"Sans"));
    EXPECT_EQ(second.order(), "SM");
    EXPECT_EQ(first.order(), "S");
    FontEntry_addRef(one);
    FontCache_purge(&second.cache);
    EXPECT_EQ(second.order(), "");
    EXPECT_EQ(first.order(), "S");
    FontCache_purge(&first.cache);
    EXPECT_EQ(first.order(), "S");
    EXPECT_EQ(first.layer.closes, 0);
    FontCache_release(one);
}

TEST(FontCache, AFontThatCannotBeOpenedLeavesNoEntry)
{
    Cache list;
    list.find(spec(u"A"));
    FontEntry *e = reinterpret_cast<FontEntry *>(&list);
    FontSpec bad = spec(u"fail");
    EXPECT_EQ(FontCache_find(&list.cache, &bad, &e), kNoFace);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(list.order(), "A");
    // The next try opens it again, and fails again: nothing was kept.
    EXPECT_EQ(FontCache_find(&list.cache, &bad, &e), kNoFace);
    EXPECT_EQ(list.order(), "A");
}

} // namespace

namespace {

// A PDF page's justified lines: one request per line, told apart by the word spacing alone.
TEST(FontCacheFind, ThousandsOfRequestsAreFoundAgainAndPurgedAsOne)
{
    enum { kLines = 6000 };
    Cache c;
    std::vector<FontEntry *> first(kLines);
    for (int i = 0; i < kLines; i++) {
        FontSpec s = spec(u"times");
        s.wordSpacing = i;
        first[i] = c.find(s);
        ASSERT_NE(first[i], nullptr);
    }
    EXPECT_EQ(c.layer.opens, kLines);
    // Every request finds its own entry again, nothing is opened twice, and a hit still moves its
    // entry one step towards the head as the list always did.
    for (int i = kLines - 1; i >= 0; i--) {
        FontSpec s = spec(u"times");
        s.wordSpacing = i;
        ASSERT_EQ(c.find(s), first[i]) << i;
    }
    EXPECT_EQ(c.layer.opens, kLines);
    EXPECT_EQ(c.cache.first->spec.wordSpacing, kLines - 1);
    FontSpec again = spec(u"times");
    again.wordSpacing = kLines - 2;
    c.find(again);
    EXPECT_EQ(c.cache.first->spec.wordSpacing, kLines - 2) << "found more often, it overtook the newest";
    int listed = 0;
    for (FontEntry *e = c.cache.first; e; e = e->next, listed++)
        ASSERT_TRUE(!e->next || e->next->prev == e) << "the list's back links hold";
    EXPECT_EQ(listed, kLines);
    // Items keep every tenth; a purge frees the rest, and what is kept is still found.
    for (int i = 0; i < kLines; i += 10)
        FontEntry_addRef(first[i]);
    FontCache_purge(&c.cache);
    EXPECT_EQ(c.layer.closes, kLines - kLines / 10);
    for (int i = 0; i < kLines; i += 10) {
        FontSpec s = spec(u"times");
        s.wordSpacing = i;
        EXPECT_EQ(c.find(s), first[i]) << i;
        FontCache_release(first[i]);
    }
    FontSpec gone = spec(u"times");
    gone.wordSpacing = 1;
    EXPECT_NE(c.find(gone), nullptr);
    EXPECT_EQ(c.layer.opens, kLines + 1) << "a purged request is opened anew";
}

} // namespace
