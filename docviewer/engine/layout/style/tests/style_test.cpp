/*
 * Checks how a document's style sheets are listed, locked for a layout pass and shared between
 * passes, and how gradient, column and marquee records are copied, compared and freed. The fixture
 * builds an engine, a document and a list attached to it; its tests append sheets, then walk or
 * lock them. The record tests need no engine: they work on the records directly, or through style
 * values once the payload routines are installed. The last test opens passes on a second document,
 * first step by step and then from several threads.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <pthread.h>
#include <atomic>
#include <thread>
#include <vector>

#include "config.h"
#include "pal_mem.h"
#include "edr_doc.h"
#include "engine.h"
#include "engine_fixture.h"
#include "stylesheetlist.h"
#include "stylevalues.h"

namespace {

class StyleLists : public ::testing::Test, public TestEngine {
protected:
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    StyleSheetList *list = nullptr;
    Edr_StyleValue *defaults[STYLE_SLOT_COUNT] = {};
    void SetUp() override
    {
        EngineSetup setup;
        setup.config = u"ZQKTEST";
        // A fatal assertion inside startEngine returns only from that function; this wrapper makes
        // SetUp stop too, instead of going on without an engine.
        ASSERT_NO_FATAL_FAILURE(startEngine(setup));
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        ASSERT_EQ(StyleSheetList_create(doc, defaults, &list), 0);
    }
    void TearDown() override
    {
        // Torn down in reverse order of creation, so the list goes while its document exists and
        // the document while the engine runs.
        StyleSheetList_destroy(list);
        Edr_Doc_release(doc);
        stopEngine();
    }
    // The tests do not release the sheet returned here, unlike those handed out by first, next and
    // getDocumentSheet.
    Edr_StyleSheet *add(int origin)
    {
        Edr_StyleSheet *s = nullptr;
        EXPECT_EQ(Edr_StyleSheet_create(ctx, origin, &s), 0);
        EXPECT_EQ(StyleSheetList_append(list, s), 0);
        return s;
    }
    // The tests install the address of an int as the rule index, so destroying the index just
    // counts up.
    static void destroyIndex(void *index) { ++*(int *)index; }
};

} // namespace

TEST_F(StyleLists, OrderWalkAndDocumentSheets)
{
    Edr_StyleSheet *builtIn = add(EDR_ORIGIN_BUILTIN);
    Edr_StyleSheet *user = add(EDR_ORIGIN_USER);
    Edr_StyleSheet *own1 = add(EDR_ORIGIN_DOCUMENT);
    Edr_StyleSheet *own2 = add(EDR_ORIGIN_DOCUMENT);
    Edr_StyleSheet *s = StyleSheetList_first(list);
    std::vector<Edr_StyleSheet *> seen;
    while (s) {
        seen.push_back(s);
        // The next sheet is fetched before the current one is released, because the search starts
        // from the current one.
        Edr_StyleSheet *n = StyleSheetList_next(list, s);
        Edr_StyleSheet_release(s);
        s = n;
    }
    EXPECT_EQ(seen, (std::vector<Edr_StyleSheet *>{builtIn, user, own1, own2}));
    Edr_StyleSheet *stranger = nullptr;
    Edr_StyleSheet_create(ctx, EDR_ORIGIN_DOCUMENT, &stranger);
    // A sheet that was never appended gets the same null answer as the last sheet in the list.
    EXPECT_EQ(StyleSheetList_next(list, stranger), nullptr);
    EXPECT_EQ(StyleSheetList_next(list, own2), nullptr);
    Edr_StyleSheet_release(stranger);
    // Only sheets of document origin count: of the four appended, own1 has index 0 and own2 index
    // 1. Indexes outside that range give null.
    EXPECT_EQ(StyleSheetList_countDocumentSheets(list), 2);
    Edr_StyleSheet *second = StyleSheetList_getDocumentSheet(list, 1);
    EXPECT_EQ(second, own2);
    Edr_StyleSheet_release(second);
    EXPECT_EQ(StyleSheetList_getDocumentSheet(list, 2), nullptr);
    EXPECT_EQ(StyleSheetList_getDocumentSheet(list, -1), nullptr);
    StyleSheetList *empty = nullptr;
    // A list can be made without a document or default values; it is simply empty.
    ASSERT_EQ(StyleSheetList_create(nullptr, nullptr, &empty), 0);
    EXPECT_EQ(StyleSheetList_first(empty), nullptr);
    StyleSheetList_destroy(empty);
    StyleSheetList_destroy(nullptr);
}

// A change to any sheet between two passes throws the rule index away; a pass with no change
// keeps it. The sheets stay locked for the whole pass.
TEST_F(StyleLists, LockAllDropsTheIndexOnlyAfterAChange)
{
    Edr_StyleSheet *a = add(EDR_ORIGIN_BUILTIN);
    add(EDR_ORIGIN_DOCUMENT);
    int destroyed = 0;
    list->ruleIndex = &destroyed;
    list->destroyRuleIndex = destroyIndex;
    uint32_t changed = 0;
    // Marks the sheet as edited. The first lockAll reports this and clears it, which is why the
    // second pass below sees no change.
    a->changed = 1;
    ASSERT_EQ(StyleSheetList_lockAll(doc, &changed), list);
    EXPECT_EQ(changed, 1u);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(list->ruleIndex, nullptr);
    // trylock returns 0 when it gets the mutex, so a non-zero result means it is held. This works
    // from the same thread only because the mutex is not recursive.
    EXPECT_NE(pthread_mutex_trylock(&a->mutex), 0) << "sheets stay locked during the pass";
    // Fills in the working memory of a pass by hand, to see that unlockAll drops it together with
    // the locks.
    list->keyList = (int *)Pal_Mem_calloc(4, sizeof(int));
    list->matched.items = (RuleRefEntry *)Pal_Mem_calloc(4, sizeof(RuleRefEntry));
    list->matched.capacity = 4;
    StyleSheetList_unlockAll(doc);
    EXPECT_EQ(list->keyList, nullptr);
    EXPECT_EQ(list->matched.capacity, 0u);
    ASSERT_EQ(pthread_mutex_trylock(&a->mutex), 0);
    pthread_mutex_unlock(&a->mutex);

    list->ruleIndex = &destroyed;
    list->indexedCount = 2; /* built from both sheets */
    StyleSheetList_lockAll(doc, &changed);
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(list->ruleIndex, &destroyed);
    StyleSheetList_unlockAll(doc);
    // The index points at a local variable and destroyRuleIndex is still set. Left in place, it
    // would be destroyed in TearDown, after that variable is gone.
    list->ruleIndex = nullptr;
}

TEST_F(StyleLists, LockAllLearnsTheSpecialAtoms)
{
    // Nothing has interned "body" yet, and locking must not intern it either: the atom stays 0
    // until the name exists in the document.
    StyleSheetList_lockAll(doc, nullptr);
    StyleSheetList_unlockAll(doc);
    EXPECT_EQ(list->bodyAtom, 0);
    int body = 0, star = 0;
    ASSERT_EQ(Edr_Doc_internName(doc, u"body", 4, &body), 0);
    ASSERT_EQ(Edr_Doc_internName(doc, u"*", 1, &star), 0);
    StyleSheetList_lockAll(doc, nullptr);
    StyleSheetList_unlockAll(doc);
    EXPECT_EQ(list->bodyAtom, body);
    EXPECT_EQ(list->universalAtom, star);
    // Still 0 after the second pass, since a lookup that finds no name leaves the atom unset.
    EXPECT_EQ(list->sectionAtom, 0);
    EXPECT_EQ(StyleSheetList_lockAll(nullptr, nullptr), nullptr);
}

TEST(StyleValueRecords, Gradients)
{
    Gradient *g = nullptr;
    // Stop counts of 1 and 21 are refused, while 20 is still accepted.
    EXPECT_EQ(Gradient_create(&g, 1), GRADIENT_ERR_COUNT);
    EXPECT_EQ(Gradient_create(&g, 21), GRADIENT_ERR_COUNT);
    ASSERT_EQ(Gradient_create(&g, 20), 0);
    Style_freeGradient(g);
    ASSERT_EQ(Gradient_create(&g, 3), 0);
    const uint8_t red[4] = {255, 0, 0, 255};
    EXPECT_EQ(Gradient_setStop(g, 3, 0, red), GRADIENT_ERR_INDEX);
    EXPECT_EQ(Gradient_setStop(g, -1, 0, red), GRADIENT_ERR_INDEX);
    // Positions are clamped to 0 to 0x10000 rather than refused: -5 becomes 0 and 0x18000 becomes
    // 0x10000. A bad stop index, in contrast, is an error.
    ASSERT_EQ(Gradient_setStop(g, 0, -5, red), 0);
    ASSERT_EQ(Gradient_setStop(g, 2, 0x18000, red), 0);
    EXPECT_EQ(g->stops[0].position, 0);
    EXPECT_EQ(g->stops[2].position, 0x10000);
    // An arbitrary mark, to show that a copy carries the header words as well as the stops.
    g->header[3] = 77;
    Gradient *c = nullptr;
    ASSERT_EQ(Gradient_copy(&c, g), 0);
    EXPECT_EQ(c->count, 3u);
    EXPECT_EQ(c->header[3], 77u);
    EXPECT_EQ(memcmp(c->stops[2].colour, red, 4), 0);
    Style_freeGradient(c);
    Style_freeGradient(g);
}

TEST(StyleValueRecords, ColumnListsAndMarquees)
{
    ColumnList *a = nullptr, *b = nullptr;
    ASSERT_EQ(ColumnList_create(&a, 2, COLUMNS_LINE_BETWEEN, 0), 0);
    ColumnList_setColumn(a, 0, 100, 10);
    ColumnList_setColumn(a, 1, 200, 20);
    ASSERT_EQ(ColumnList_copy(&b, a), 0);
    EXPECT_TRUE(Style_equalColumnLists(a, b));
    ColumnList_setColumn(b, 1, 200, 21);
    EXPECT_FALSE(Style_equalColumnLists(a, b)) << "lists differing only in the last space differ";
    uint32_t count, flags;
    ColumnList_getInfo(a, &count, &flags, nullptr);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(flags, (uint32_t)COLUMNS_LINE_BETWEEN);
    int32_t w, s;
    // Reading 200 and 20 here, after b was changed to 21, also shows that the copy has columns of
    // its own.
    ColumnList_getColumn(a, 1, &w, &s);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(s, 20);
    Style_freeColumnList(a);
    Style_freeColumnList(b);

    Marquee *m = nullptr;
    ASSERT_EQ(Marquee_create(&m), 0);
    EXPECT_EQ(m->behaviour, MARQUEE_SCROLL);
    EXPECT_EQ(m->direction, MARQUEE_LEFT);
    EXPECT_EQ(m->amount, 6);
    EXPECT_EQ(m->delay, 85);
    EXPECT_EQ(m->loop, 0);
    // Moved off its default, so that a copy which merely created a fresh marquee would be caught.
    m->direction = MARQUEE_UP;
    Marquee *c = nullptr;
    ASSERT_EQ(Marquee_copy(&c, m), 0);
    EXPECT_EQ(c->direction, MARQUEE_UP);
    Style_freeMarquee(c);
    Style_freeMarquee(m);
}

// The document core copies, compares and frees these values through the installed routines.
TEST(StyleValueRecords, StyleValuesCarryTheRecords)
{
    StyleValues_installPayloadOps();
    ColumnList *cols = nullptr;
    ASSERT_EQ(ColumnList_create(&cols, 1, 0, 0), 0);
    ColumnList_setColumn(cols, 0, 5, 6);
    Edr_StyleValue v, copy;
    // The value takes over the column list: the test never frees cols itself, and destroying v
    // does it.
    Edr_Style_initColumnsProperty(&v, cols);
    ASSERT_EQ(Edr_Style_copy(&copy, &v), 0);
    // The copy must hold its own record, or destroying both values would free one record twice.
    EXPECT_NE((void *)copy.v1, (void *)v.v1);
    EXPECT_TRUE(Edr_Style_equal(&copy, &v));
    ColumnList_setColumn((ColumnList *)copy.v1, 0, 5, 7);
    EXPECT_FALSE(Edr_Style_equal(&copy, &v));
    Edr_Style_destroyValue(&copy);
    Edr_Style_destroyValue(&v);

    Marquee *m = nullptr;
    Marquee_create(&m);
    Edr_Style_initMarqueeProperty(&v, m);
    ASSERT_EQ(Edr_Style_copy(&copy, &v), 0);
    EXPECT_TRUE(Edr_Style_equal(&copy, &v));
    Edr_Style_destroyValue(&copy);
    Edr_Style_destroyValue(&v);

    Gradient *g = nullptr;
    Gradient_create(&g, 2);
    g->header[0] = 9;
    Edr_Style_initPairListProperty(&v, g);
    ASSERT_EQ(Edr_Style_copy(&copy, &v), 0);
    ASSERT_NE((void *)copy.v1, (void *)v.v1);
    EXPECT_EQ(((Gradient *)copy.v1)->header[0], 9u);
    EXPECT_EQ(((Gradient *)copy.v1)->count, 2u);
    Edr_Style_destroyValue(&copy);
    Edr_Style_destroyValue(&v);
    // The routines are global, so they are removed for later tests, but only after the last value
    // that needs them to free its record is destroyed.
    Edr_Style_setPayloadOps(nullptr);
}

// Layout passes on one document (a frame's page, laid out from its parent's pass and on its own
// thread) share its list: the list one pass made lives until the last pass closes, and sheets
// appended while another pass holds the locks are neither read from a moved array nor unlocked by
// a pass that never locked them.
TEST_F(StyleLists, PassesShareTheListUntilTheLastCloses)
{
    // A document of its own is used because the fixture's already has a list attached, and here
    // openPass has to make one.
    Edr_Doc *frame = nullptr;
    Edr_Node *frameRoot = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &frame, &frameRoot), 0);
    Edr_StyleSheet *first = nullptr;
    ASSERT_EQ(Edr_StyleSheet_create(ctx, EDR_ORIGIN_BUILTIN, &first), 0);
    ASSERT_EQ(Edr_Doc_addStyleSheet(frame, first), 0);
    StyleSheetList *a = nullptr, *b = nullptr;
    ASSERT_EQ(StyleSheetList_openPass(frame, &a), 0);
    ASSERT_EQ(StyleSheetList_openPass(frame, &b), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->passes, 2);
    ASSERT_NE(a->sheets, nullptr);
    EXPECT_EQ(a->sheets[0], first);
    StyleSheetList_closePass(a); /* the maker closes first: the other pass still uses the list */
    EXPECT_EQ(StyleSheetList_ofDocument(frame), b);
    EXPECT_EQ(StyleSheetList_lockAll(frame, nullptr), b);
    // A sheet that arrives during the pass is locked by the next pass, not unlocked by this one.
    Edr_StyleSheet *late = nullptr;
    ASSERT_EQ(Edr_StyleSheet_create(ctx, EDR_ORIGIN_DOCUMENT, &late), 0);
    // Appended between lockAll and unlockAll, so the list now holds one sheet more than this pass
    // has locked.
    ASSERT_EQ(StyleSheetList_append(b, late), 0);
    StyleSheetList_unlockAll(frame);
    ASSERT_EQ(pthread_mutex_trylock(&first->mutex), 0);
    pthread_mutex_unlock(&first->mutex);
    StyleSheetList_closePass(b);
    // The second close brought the pass count to zero, which detaches the list from the document.
    EXPECT_EQ(StyleSheetList_ofDocument(frame), nullptr);

    // Four threads running passes at once, while sheets keep arriving.
    std::atomic<bool> stop{false};
    // Each thread opens and closes 300 passes. Whenever none is open the list goes away and the
    // next open makes a new one, so creation and removal are raced as well as locking.
    auto pass = [&] {
        for (int i = 0; i < 300; i++) {
            StyleSheetList *l = nullptr;
            if (StyleSheetList_openPass(frame, &l) == 0) {
                StyleSheetList_lockAll(frame, nullptr);
                StyleSheetList_unlockAll(frame);
            }
            StyleSheetList_closePass(l);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back(pass);
    // Adds at most 40 sheets and releases its own reference to each at once, leaving the document
    // to keep them alive.
    std::thread adder([&] {
        for (int i = 0; i < 40 && !stop; i++) {
            Edr_StyleSheet *s = nullptr;
            if (Edr_StyleSheet_create(ctx, EDR_ORIGIN_DOCUMENT, &s) == 0) {
                Edr_Doc_addStyleSheet(frame, s);
                Edr_StyleSheet_release(s);
            }
        }
    });
    for (std::thread &t : threads)
        t.join();
    // Set once the pass threads are done, so the adder need not finish its 40 sheets. It is joined
    // before the document it writes to is released.
    stop = true;
    adder.join();
    EXPECT_EQ(StyleSheetList_ofDocument(frame), nullptr);
    Edr_StyleSheet_release(first);
    Edr_Doc_release(frame);
}
