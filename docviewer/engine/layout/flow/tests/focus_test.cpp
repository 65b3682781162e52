// Node reference lists, the text buffer and the focus order of HTML pages: focusable elements,
// document order with steps in both directions, tab-index order and its clamping.
#include "layout_fixture.h"

#include "edr_url.h"

#include "event.h"
#include "focus_order.h"
#include "noderefs.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace {

class FocusTest : public LayoutTest {
protected:
    // As the HTML agent leaves a page: its kind, links with their address, handlers.
    Edr_Node *a(Edr_Node *parent, const std::string &t, bool withLink = true)
    {
        Edr_Node *n = group(parent, 11);
        text(n, t);
        if (withLink) {
            Url *u = Edr_Url_fromAscii("http://example.com/x.html");
            EXPECT_EQ(Edr_Obj_setLink(doc, n, u), 0);
            Edr_Url_destroy(u);
        }
        return n;
    }
};

TEST_F(FocusTest, NodeListsHoldReferencesAndGrowByPointers)
{
    NodeRefList list;
    NodeList_init(&list);
    std::vector<Edr_Node *> nodes;
    for (int i = 0; i < 40; i++)
        nodes.push_back(group(section, 37));
    Edr_readLock(doc);
    for (Edr_Node *n : nodes)
        ASSERT_EQ(NodeList_append(doc, &list, n), 0);
    Edr_readUnlock(doc);
    // 40 entries went through two growths (16, 32, 64): every pointer kept whole.
    ASSERT_EQ(list.count, 40u);
    EXPECT_EQ(list.capacity, 64);
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(list.entries[i], nodes[i]);
    const int before = Edr_Node_refCount(nodes[3]);
    EXPECT_GT(before, 1);
    EXPECT_TRUE(NodeList_contains(&list, nodes[39]));
    EXPECT_FALSE(NodeList_contains(&list, section));
    NodeList_moveTo(&list, nodes[30], 1000); /* clamped to the last position */
    EXPECT_EQ(list.entries[39], nodes[30]);
    EXPECT_EQ(list.entries[30], nodes[39]);
    NodeList_moveTo(&list, section, 0); /* absent: nothing happens */
    EXPECT_EQ(list.entries[0], nodes[0]);
    NodeRefList copy;
    ASSERT_EQ(NodeList_copy(doc, &list, &copy), 0);
    EXPECT_EQ(copy.count, 40u);
    EXPECT_EQ(Edr_Node_refCount(nodes[3]), before + 1);
    NodeList_clear(doc, &copy);
    NodeList_clear(doc, &list);
    EXPECT_EQ(Edr_Node_refCount(nodes[3]), before - 1);
    EXPECT_EQ(list.entries, nullptr);
    EXPECT_EQ(list.count, 0u);
}

// Collecting by element type through the tree walk: every element of the type, nested ones too,
// in document order, each held by a reference; other types and text are passed over.
TEST_F(FocusTest, CollectingByTagTakesEveryElementOfTheTypeInDocumentOrder)
{
    Edr_Node *p1 = group(section, 88);
    Edr_Node *l1 = a(p1, "one");
    Edr_Node *span = group(p1, 37);
    Edr_Node *l2 = a(span, "two");
    Edr_Node *l3 = a(l2, "nested"); /* a link inside a link */
    Edr_Node *p2 = group(section, 88);
    text(p2, "words");
    Edr_Node *l4 = a(p2, "four", false);
    const int before = Edr_Node_refCount(l3);
    NodeRefList list;
    NodeList_init(&list);
    NodeList_TagQuery q{doc, &list, 11};
    Edr_readLock(doc);
    EXPECT_EQ(Edr_Node_traverse(NodeList_collectByTag, nullptr, &q, 0, root), 0);
    Edr_readUnlock(doc);
    ASSERT_EQ(list.count, 4u);
    EXPECT_EQ(std::vector<Edr_Node *>(list.entries, list.entries + list.count), (std::vector<Edr_Node *>{l1, l2, l3, l4}));
    EXPECT_EQ(Edr_Node_refCount(l3), before + 1);
    // Another type over the groups only: the two paragraphs.
    NodeRefList paragraphs;
    NodeList_init(&paragraphs);
    NodeList_TagQuery q2{doc, &paragraphs, 88};
    Edr_readLock(doc);
    EXPECT_EQ(Edr_Node_traverse(NodeList_collectByTag, nullptr, &q2, 1, root), 0);
    Edr_readUnlock(doc);
    EXPECT_EQ(std::vector<Edr_Node *>(paragraphs.entries, paragraphs.entries + paragraphs.count),
              (std::vector<Edr_Node *>{p1, p2}));
    NodeList_clear(doc, &paragraphs);
    NodeList_clear(doc, &list);
    EXPECT_EQ(Edr_Node_refCount(l3), before);
}

TEST_F(FocusTest, TextBufferGrowsByDoublingStepsAndDetaches)
{
    TextBuf b;
    TextBuf_init(&b, 4);
    EXPECT_EQ(TextBuf_detach(&b), nullptr);
    ASSERT_EQ(TextBuf_appendAscii(&b, "ab", 2), 0);
    EXPECT_EQ(b.capacity, 4);
    EXPECT_EQ(b.step, 8);
    ASSERT_EQ(TextBuf_appendWide(&b, u"cdefg", 5), 0);
    EXPECT_EQ(b.capacity, 8);
    ASSERT_EQ(TextBuf_appendAscii(&b, "\xE9", 1), 0); /* widened one to one */
    EXPECT_EQ(b.length, 8);
    EXPECT_GE(b.capacity, b.length + 1);
    char16_t *t = TextBuf_detach(&b);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::u16string(t), u"abcdefg\u00E9");
    Pal_Mem_free(t);
    EXPECT_EQ(b.text, nullptr);
    EXPECT_EQ(b.capacity, 0);
    TextBuf_free(&b);
}

TEST_F(FocusTest, DocumentOrderStepsAndTabIndexes)
{
    Edr_Doc *d = doc;
    Edr_Doc_setKind(d, 225);
    Edr_Node *p = group(section, 88);
    text(p, "text ");
    Edr_Node *A = a(p, "A");
    Edr_Node *div = group(section, 37);
    text(div, "B");
    ASSERT_EQ(Edr_Obj_addEventHandler(d, div, 20, u"x()", 3, 0, 0, 0), 0);
    Edr_Node *C = a(section, "C");
    Edr_Node *named = a(section, "no link", false);
    Edr_Node *input = group(section, 64);
    Edr_Node *span = group(section, 98);
    text(span, "plain");
    Edr_Node *E = a(section, "E");
    Edr_readLock(d);
    EXPECT_TRUE(Focus_isFocusable(d, A));
    EXPECT_TRUE(Focus_isFocusable(d, div)) << "a plain element with a click handler";
    EXPECT_FALSE(Focus_isFocusable(d, span));
    EXPECT_FALSE(Focus_isFocusable(d, named)) << "an anchor without a link";
    EXPECT_FALSE(Focus_isFocusable(d, section));
    Edr_readUnlock(d);
    Edr_Node *a = A, *c = C, *e = E;
    std::vector<Edr_Node *> divs{div};
    // The order is taken from what the page shows.
    ASSERT_EQ(layout(), 0);

    // Steps: table of (start, word, expected); null start is "not in the order". The input has
    // no box on the page (no control was made for it): it is passed over.
    Edr_readLock(d);
    EXPECT_TRUE(Focus_isFocusable(d, input));
    Edr_readUnlock(d);
    const uint32_t fwd = 0x100, back = 0x400;
    struct Step { Edr_Node *start; uint32_t word; Edr_Node *want; } steps[] = {
        {nullptr, fwd | 1, a}, {nullptr, back | 1, e}, {a, fwd | 0, divs[0]}, {a, fwd | 1, divs[0]},
        {a, fwd | 3, e}, {e, fwd | 1, nullptr}, {a, back | 1, nullptr}, {e, back | 2, divs[0]},
        {c, 0x800 | 1, divs[0]}, {c, 0x300 | 1, e}, {input, fwd | 1, a}, {input, back | 1, e}};
    for (const Step &s : steps) {
        Edr_Node *got = nullptr;
        int found = -1;
        ASSERT_EQ(Focus_findNext(d, s.start, &got, s.word, &found), 0);
        EXPECT_EQ(got, s.want) << "step " << (&s - steps);
        EXPECT_EQ(found, s.want ? 1 : 0);
        if (got)
            Edr_Obj_release(d, got);
    }

    // Tab indexes 5, 2, 7 in document order (the others 0): from the 2 forwards to the 5, the 7,
    // then nothing.
    ASSERT_EQ(Focus_setTabIndex(d, a, 5), 0);
    ASSERT_EQ(Focus_setTabIndex(d, c, 2), 0);
    ASSERT_EQ(Focus_setTabIndex(d, e, 7), 0);
    Edr_Node *w = nullptr;
    ASSERT_EQ(Focus_chooseByTabIndex(d, c, 1, &w), 0);
    EXPECT_EQ(w, a);
    Edr_Obj_release(d, w);
    ASSERT_EQ(Focus_chooseByTabIndex(d, a, 1, &w), 0);
    EXPECT_EQ(w, e);
    Edr_Obj_release(d, w);
    EXPECT_EQ(Focus_chooseByTabIndex(d, e, 1, &w), FOCUS_NOTHING_TO_MOVE_TO);
    EXPECT_EQ(w, nullptr);
    // Backwards from the 5: the 2 is the nearest lower index.
    ASSERT_EQ(Focus_chooseByTabIndex(d, a, 0, &w), 0);
    EXPECT_EQ(w, c);
    Edr_Obj_release(d, w);
    // Something that is not in the order moves nowhere.
    EXPECT_EQ(Focus_chooseByTabIndex(d, span, 1, &w), FOCUS_NOTHING_TO_MOVE_TO);
    // Indexes beyond 16 bits are clamped, not wrapped; negative ones count as none.
    struct Clamp { int32_t set, want; } clamps[] = {{40000, 32767}, {65537, 32767}, {INT32_MAX, 32767}, {-1, 0},
                                                   {-70000, 0}, {32767, 32767}, {12, 12}};
    for (const Clamp &k : clamps) {
        ASSERT_EQ(Focus_setTabIndex(d, a, k.set), 0);
        EXPECT_EQ(Focus_getTabIndex(a), k.want) << k.set;
    }
}

// The tab key asks, through a posted view request, for the focus on the element the tab indexes
// pick; a request's copy holds its own document hold and element reference.
TEST_F(FocusTest, TabMovesPostFocusRequests)
{
    Edr_Doc *d = doc;
    Edr_Doc_setKind(d, 225);
    Edr_Node *A = a(section, "A"), *C = a(section, "C"), *E = a(section, "E");
    ASSERT_EQ(Focus_setTabIndex(d, A, 5), 0);
    ASSERT_EQ(Focus_setTabIndex(d, C, 2), 0);
    ASSERT_EQ(Focus_setTabIndex(d, E, 7), 0);
    struct Seen {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::pair<intptr_t, intptr_t>> requests; /* kind, element */
        std::vector<Edr_Doc *> docs;
    } seen;
    auto onRequest = [](Engine_Context *, Event *e, void *user, int *) {
        auto *s = static_cast<Seen *>(user);
        const auto *r = static_cast<const View_Request *>(e->payload);
        // A listener that keeps the request copies it: the copy's holds are its own.
        Event *copy = nullptr;
        ASSERT_EQ(Event_copy(e, &copy), 0);
        Event_destroy(copy);
        std::lock_guard<std::mutex> g(s->lock);
        s->requests.emplace_back(r->kind, r->word[0]);
        s->docs.push_back(r->doc);
        s->changed.notify_all();
    };
    ASSERT_EQ(Engine_addEventHandler(ctx, VIEW_REQUEST_EVENT_TYPE, onRequest, &seen), 0);
    auto waitFor = [&](size_t n) {
        std::unique_lock<std::mutex> g(seen.lock);
        return seen.changed.wait_for(g, std::chrono::seconds(60), [&] { return seen.requests.size() >= n; });
    };
    ASSERT_EQ(Focus_nextByTabIndex(d, C), 0);
    ASSERT_TRUE(waitFor(1));
    ASSERT_EQ(Focus_nextByTabIndex(d, A), 0);
    ASSERT_TRUE(waitFor(2));
    ASSERT_EQ(Focus_prevByTabIndex(d, A), 0);
    ASSERT_TRUE(waitFor(3));
    EXPECT_EQ(Focus_nextByTabIndex(d, E), FOCUS_NOTHING_TO_MOVE_TO) << "no equal or higher index after the 7";
    ASSERT_EQ(Focus_requestDocument(d), 0);
    ASSERT_TRUE(waitFor(4));
    Engine_removeEventHandler(ctx, VIEW_REQUEST_EVENT_TYPE, onRequest, &seen);
    std::lock_guard<std::mutex> g(seen.lock);
    const std::vector<std::pair<intptr_t, intptr_t>> want = {
        {VIEW_REQUEST_FOCUS_NODE, (intptr_t)A}, {VIEW_REQUEST_FOCUS_NODE, (intptr_t)E},
        {VIEW_REQUEST_FOCUS_NODE, (intptr_t)C}, {VIEW_REQUEST_FOCUS_DOCUMENT, 0}};
    EXPECT_EQ(seen.requests, want);
    for (Edr_Doc *r : seen.docs)
        EXPECT_EQ(r, d);
}

// A focus request gives back its document hold and element reference whichever way it ends:
// delivered (a listener's copy too), refused by a stopped processor, or posted nowhere.
TEST_F(FocusTest, FocusRequestsGiveBackTheirHoldsAndReferences)
{
    Edr_Doc *d = doc;
    Edr_Node *A = a(section, "A");
    auto counts = [&] {
        Pal_Mutex_lock(&d->recordMutex);
        const std::pair<int, int32_t> r{Edr_Node_refCount(A), d->holds};
        Pal_Mutex_unlock(&d->recordMutex);
        return r;
    };
    const auto before = counts();
    auto onRequest = [](Engine_Context *, Event *e, void *, int *) {
        Event *copy = nullptr;
        ASSERT_EQ(Event_copy(e, &copy), 0);
        Event_destroy(copy);
    };
    ASSERT_EQ(Engine_addEventHandler(ctx, VIEW_REQUEST_EVENT_TYPE, onRequest, nullptr), 0);
    ASSERT_EQ(Focus_requestNode(d, A), 0);
    ASSERT_EQ(Focus_requestDocument(d), 0);
    Event_waitIdle(Edr_engineEvents(ctx));
    Engine_removeEventHandler(ctx, VIEW_REQUEST_EVENT_TYPE, onRequest, nullptr);
    EXPECT_EQ(counts(), before) << "delivered";
    Event_Processor *stopped = nullptr;
    ASSERT_EQ(Event_createProcessor(ctx, &stopped), 0);
    Event_stop(stopped);
    for (Event_Processor *to : {stopped, static_cast<Event_Processor *>(nullptr)}) {
        for (intptr_t kind : {(intptr_t)VIEW_REQUEST_FOCUS_NODE, (intptr_t)VIEW_REQUEST_FOCUS_DOCUMENT}) {
            Edr_Node *ref = nullptr;
            if (kind == VIEW_REQUEST_FOCUS_NODE) {
                ASSERT_EQ(Edr_Obj_addRef(d, A, &ref), 0); /* the request's own, given to the event */
            }
            const View_Request r{kind, d, {reinterpret_cast<intptr_t>(ref), 0, 0}};
            EXPECT_NE(View_postRequest(to, &r), 0);
            EXPECT_EQ(counts(), before) << (to ? "stopped" : "no processor") << " " << kind;
        }
    }
    Event_destroyProcessor(stopped);
}

// The order comes from what the page shows: hidden and undisplayed links are never answers, and
// a link inside another focus target (a group with a click handler) follows every target placed
// in document order, where the page draws it.
TEST_F(FocusTest, FindNextTakesWhatThePageShows)
{
    Edr_Doc *d = doc;
    Edr_Doc_setKind(d, 225);
    Edr_Node *first = a(section, "first");
    Edr_Node *hidden = group(section, 37, "visibility: hidden");
    Edr_Node *hiddenLink = a(hidden, "hidden");
    Edr_Node *none = group(section, 37, "display: none");
    Edr_Node *noneLink = a(none, "none");
    Edr_Node *outer = group(section, 37, "border: 1px solid black");
    ASSERT_EQ(Edr_Obj_addEventHandler(d, outer, 20, u"x()", 3, 0, 0, 0), 0);
    Edr_Node *inner = a(outer, "inner");
    Edr_Node *last = a(section, "last");
    ASSERT_EQ(layout(), 0);
    Edr_readLock(d);
    ASSERT_TRUE(Focus_isFocusable(d, hiddenLink));
    ASSERT_TRUE(Focus_isFocusable(d, noneLink));
    ASSERT_TRUE(Focus_isFocusable(d, inner));
    Edr_readUnlock(d);
    const std::vector<Edr_Node *> want{first, outer, last, inner};
    std::vector<Edr_Node *> got;
    Edr_Node *at = nullptr;
    for (int guard = 0; guard < 10; guard++) {
        Edr_Node *next = nullptr;
        int found = 0;
        ASSERT_EQ(Focus_findNext(d, at, &next, 0x100 | 1, &found), 0);
        if (!found)
            break;
        got.push_back(next);
        Edr_Obj_release(d, next);
        at = next;
    }
    EXPECT_EQ(got, want);
}

TEST_F(FocusTest, PageWithoutCandidatesAnswersAtOnce)
{
    Edr_Doc_setKind(doc, 225);
    Edr_Node *p = group(section, 88);
    text(p, "only text");
    text(group(section, 98), "and more");
    ASSERT_EQ(layout(), 0);
    Edr_Node *got = nullptr;
    int found = -1;
    ASSERT_EQ(Focus_findNext(doc, nullptr, &got, 0x100 | 1, &found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(Focus_chooseByTabIndex(doc, p, 1, &got), FOCUS_NOTHING_TO_MOVE_TO);
}

} // namespace

namespace {

// A page with links and a frame showing a page of its own, built through the core.
class FocusFrameTest : public LayoutTest {
protected:
    Edr_Node *link(Edr_Doc *d, Edr_Node *parent, const char *name)
    {
        Edr_Node *n = nullptr;
        EXPECT_EQ(Edr_Obj_insertNewGroup(d, parent, EDR_POS_LAST_CHILD, 11, &n), 0);
        Url *u = Edr_Url_fromAscii("http://example.com/x.html");
        EXPECT_EQ(Edr_Obj_setLink(d, n, u), 0);
        Edr_Url_destroy(u);
        nodes.push_back({d, n});
        names[n] = name;
        return n;
    }
    void SetUp() override
    {
        LayoutTest::SetUp();
        Edr_Doc_setKind(doc, 225);
        ASSERT_EQ(Edr_Doc_create(ctx, &sub, &subRoot), 0);
        Edr_Doc_setKind(sub, 225);
        a1 = link(doc, section, "a1");
        a2 = link(doc, section, "a2");
        ASSERT_EQ(Edr_Obj_insertNewGroup(doc, section, EDR_POS_LAST_CHILD, 48, &frameElement), 0);
        nodes.push_back({doc, frameElement});
        Edr_Node *f = nullptr;
        ASSERT_EQ(Edr_Obj_insertNewFrame(doc, frameElement, EDR_POS_LAST_CHILD, &f, sub, nullptr), 0);
        nodes.push_back({doc, f});
        s1 = link(sub, subRoot, "s1");
        s2 = link(sub, subRoot, "s2");
        a3 = link(doc, section, "a3");
    }
    void TearDown() override
    {
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            Edr_Obj_release(it->first, it->second);
        Edr_Obj_release(sub, subRoot);
        Engine_releaseDocument(sub);
        LayoutTest::TearDown();
    }
    // Candidates named in refused are passed over as if they had no box.
    static int accept(Edr_Doc *, Edr_Node *candidate, void *data)
    {
        auto *self = static_cast<FocusFrameTest *>(data);
        self->asked++;
        return self->refused.count(self->names[candidate]) ? LAYOUT_NO_AREA : 0;
    }
    std::string move(Edr_Doc *d, Edr_Node *from, uint32_t word, int *rc = nullptr)
    {
        Edr_Doc *od = nullptr;
        Edr_Node *on = nullptr;
        int r = Focus_findNextInOrder(d, from, word, accept, this, &od, &on);
        if (rc)
            *rc = r;
        if (r || !on)
            return "";
        std::string name = names[on];
        Edr_Obj_release(od, on);
        Edr_Doc_release(od);
        return name;
    }
    Edr_Doc *sub = nullptr;
    Edr_Node *subRoot = nullptr, *frameElement = nullptr;
    Edr_Node *a1, *a2, *a3, *s1, *s2;
    std::vector<std::pair<Edr_Doc *, Edr_Node *>> nodes;
    std::map<Edr_Node *, std::string> names;
    std::set<std::string> refused;
    int asked = 0;
};

TEST_F(FocusFrameTest, ArrowsWrapWithinAPageAndEnterAndLeaveFrames)
{
    const uint32_t down = 0x200 | 1, up = 0x400 | 1;
    struct Step {
        Edr_Doc *d;
        Edr_Node *from;
        uint32_t word;
        std::set<std::string> refused;
        std::string want;
    } steps[] = {
        {doc, a1, down, {}, "a2"},
        {doc, a2, down, {}, "s1"},        /* into the frame */
        {doc, a3, down, {}, "a1"},        /* round within the page */
        {doc, a1, up, {}, "a3"},
        {doc, a3, up, {}, "s2"},          /* into the frame from its end */
        {sub, s2, down, {}, "s1"},        /* the focus in the frame stays in the frame */
        {doc, a2, down, {"s1", "s2"}, "a3"}, /* a frame with nothing to take is left again */
        {doc, a3, down, {"a1", "a2", "s1", "s2"}, "a3"}, /* the only one left is kept */
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(names[s.from] + " -> " + s.want);
        refused = s.refused;
        EXPECT_EQ(move(s.d, s.from, s.word), s.want);
    }
    // Every candidate refused: the move ends with 1546, asking each candidate at most once.
    refused = {"a1", "a2", "a3", "s1", "s2"};
    asked = 0;
    int rc = 0;
    EXPECT_EQ(move(doc, a1, down, &rc), "");
    EXPECT_EQ(rc, FOCUS_NOTHING_TO_MOVE_TO);
    EXPECT_LE(asked, 5);
}

} // namespace

#include "keycodes.h"

namespace {

TEST(KeyCodes, SpecialKeysMapBothWaysAndCharactersPass)
{
    const std::pair<int32_t, int32_t> table[] = {
        {0x10001, 3}, {0x10002, 4}, {0x10003, 1}, {0x10004, 2}, {0x10005, 22}, {0x10006, 21}, {0x10007, 16},
        {0x10009, 15}, {0x1000B, 17}, {0x1000C, 18}, {0x1000D, 19}, {0x1000E, 20}, {0x1000F, 9}, {0x10010, 6},
        {0x10011, 10}, {0x10012, 5}, {0x10013, 7}, {0x10014, 8}};
    for (auto [engine, event] : table) {
        EXPECT_EQ(Key_toEventCode(engine), event) << std::hex << engine;
        EXPECT_EQ(Key_fromEventCode(event), engine) << event;
    }
    EXPECT_EQ(Key_toEventCode('a'), 'a');
    EXPECT_EQ(Key_fromEventCode('a'), 'a');
    EXPECT_EQ(Key_toEventCode(0x10008), 0);
    EXPECT_EQ(Key_toEventCode(0x1000A), 0);
    EXPECT_EQ(Key_toEventCode(0x10015), 0);
    EXPECT_EQ(Key_toEventCode(0x7FFFFFFF), 0);
    EXPECT_EQ(Key_fromEventCode(11), 11);
}

} // namespace
