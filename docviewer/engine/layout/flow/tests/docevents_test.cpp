// Document events of types 8 and 10 through a real event processor: a listener keeps a copy of
// each; the copy holds the document and owns its text on its own, so the processor freeing the
// original and the listener freeing the copy leave the document's holds as they were (the address
// sanitizer sees any text freed twice or kept after its owner went). An event that cannot be
// posted gives back what it took over.
#include "layout_fixture.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "docevents.h"
#include "edr_url.h"
#include "layout_install.h"
#include "linktarget.h"
#include "pal_mem.h"
#include "ustring.h"

class DocEventsTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        ASSERT_EQ(Event_createProcessor(ctx, &proc), 0);
        for (int type : {(int)EVENT_TYPE_DOC, (int)EVENT_TYPE_DOCUMENT_WORDS, (int)EVENT_TYPE_HELD_TEXT,
                         (int)EVENT_TYPE_NAVIGATION_REQUEST})
            ASSERT_EQ(Event_addHandler(ctx, proc, type, keep, this), 0);
    }
    void TearDown() override
    {
        for (Event *e : kept)
            Event_destroy(e);
        kept.clear();
        if (proc) {
            Event_stop(proc);
            Event_destroyProcessor(proc);
        }
        LayoutTest::TearDown();
    }
    static void keep(Engine_Context *, Event *e, void *user, int *)
    {
        auto *self = static_cast<DocEventsTest *>(user);
        Event *copy = nullptr;
        EXPECT_EQ(Event_copy(e, &copy), 0);
        std::lock_guard<std::mutex> g(self->lock);
        self->kept.push_back(copy);
    }
    int32_t holds()
    {
        Pal_Mutex_lock(&doc->recordMutex);
        const int32_t h = doc->holds;
        Pal_Mutex_unlock(&doc->recordMutex);
        return h;
    }
    // Waits, with a generous deadline, until the listener kept n events.
    bool keptCount(size_t n)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            Event_waitIdle(proc);
            {
                std::lock_guard<std::mutex> g(lock);
                if (kept.size() >= n)
                    return kept.size() == n;
            }
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::yield();
        }
    }

    Event_Processor *proc = nullptr;
    std::mutex lock;
    std::vector<Event *> kept;
};

TEST_F(DocEventsTest, KeptCopiesHoldTheDocumentAndOwnTheirText)
{
    const int32_t base = holds();
    const intptr_t words[4] = {7, 999 /* not the document: ignored */, 11, 13};
    ASSERT_EQ(Event_postDocumentEvent(doc, proc, words), 0);
    ASSERT_EQ(Event_postDocumentEvent(nullptr, proc, words), 0);

    Edr_Doc *hold = nullptr;
    Edr_Doc_hold(&hold, doc);
    Event_HeldText withText{hold, Ustring_strdup(u"page two"), 42};
    ASSERT_NE(withText.text, nullptr);
    ASSERT_EQ(Event_postHeldEvent(proc, &withText), 0);
    Edr_Doc_hold(&hold, doc);
    const Event_HeldText noText{hold, nullptr, 43};
    ASSERT_EQ(Event_postHeldEvent(proc, &noText), 0);

    ASSERT_TRUE(keptCount(4));
    // The originals are gone; each copy holds the document once (the doc-less one not at all).
    EXPECT_EQ(holds(), base + 3);
    struct Want {
        int type;
        intptr_t word;
        bool doc;
        const char16_t *text;
    } want[] = {{EVENT_TYPE_DOCUMENT_WORDS, 7, true, nullptr},
                {EVENT_TYPE_DOCUMENT_WORDS, 7, false, nullptr},
                {EVENT_TYPE_HELD_TEXT, 42, true, u"page two"},
                {EVENT_TYPE_HELD_TEXT, 43, true, nullptr}};
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(kept[i]->type, want[i].type);
        if (want[i].type == EVENT_TYPE_DOCUMENT_WORDS) {
            const auto *p = static_cast<const Event_DocumentWords *>(kept[i]->payload);
            EXPECT_EQ(p->word, want[i].word);
            EXPECT_EQ(p->doc, want[i].doc ? doc : nullptr);
            EXPECT_EQ(p->word2, 11);
            EXPECT_EQ(p->word3, 13);
        } else {
            const auto *p = static_cast<const Event_HeldText *>(kept[i]->payload);
            EXPECT_EQ(p->word, want[i].word);
            EXPECT_EQ(p->doc, doc);
            if (want[i].text)
                EXPECT_EQ(std::u16string(p->text), std::u16string(want[i].text));
            else
                EXPECT_EQ(p->text, nullptr);
        }
    }
    // A copy of a copy, then both freed: the holds are back where they started.
    Event *again = nullptr;
    ASSERT_EQ(Event_copy(kept[2], &again), 0);
    EXPECT_EQ(holds(), base + 4);
    Event_destroy(again);
    for (Event *e : kept)
        Event_destroy(e);
    kept.clear();
    EXPECT_EQ(holds(), base);
}

// An engine notice concerns no document: its kept copy carries the kind, the second and fourth
// words and no document even when the third word names one, so no hold is taken or lost; it is
// not merged with a like notice queued before it.
TEST_F(DocEventsTest, EngineNoticesCarryTheirWordsAndNoDocument)
{
    const int32_t base = holds();
    const intptr_t notice[4] = {31, 77, (intptr_t)doc, 99};
    ASSERT_EQ(Edr_postEngineNotice(proc, notice), 0);
    ASSERT_EQ(Edr_postEngineNotice(proc, notice), 0);
    ASSERT_TRUE(keptCount(2)) << "two like notices stay two";
    for (Event *e : kept) {
        ASSERT_EQ(e->type, EVENT_TYPE_DOC);
        const auto *n = static_cast<const Edr_DocNote *>(e->payload);
        EXPECT_EQ(n->kind, 31);
        EXPECT_EQ(n->word, 77);
        EXPECT_EQ(n->doc, nullptr);
        EXPECT_EQ(n->hold, nullptr);
        EXPECT_EQ(n->extra, 99);
        EXPECT_EQ(e->equal, nullptr);
    }
    EXPECT_EQ(holds(), base);
    for (Event *e : kept)
        Event_destroy(e);
    kept.clear();
    EXPECT_EQ(holds(), base);
}

// A document notification holding its document: the kept copy takes a hold of its own, and the
// processor freeing the original and the listener freeing the copy each give back one.
TEST_F(DocEventsTest, DocumentNotesHoldTheirDocumentOncePerCopy)
{
    const int32_t base = holds();
    Event *e = static_cast<Event *>(Pal_Mem_calloc(1, sizeof(Event)));
    auto *p = static_cast<Edr_DocNote *>(Pal_Mem_calloc(1, sizeof(Edr_DocNote)));
    ASSERT_TRUE(e && p);
    Edr_Doc_addHold(doc);
    p->kind = 5;
    p->doc = doc;
    p->hold = doc;
    e->type = EVENT_TYPE_DOC;
    e->destroy = Event_destroyPayload;
    e->copy = Event_copyPayload;
    e->payload = p;
    ASSERT_EQ(Event_post(proc, e), 0);
    ASSERT_TRUE(keptCount(1));
    EXPECT_EQ(holds(), base + 1) << "the original released, the copy holding";
    const auto *n = static_cast<const Edr_DocNote *>(kept[0]->payload);
    EXPECT_EQ(n->hold, doc);
    EXPECT_EQ(n->kind, 5);
    Event_destroy(kept[0]);
    kept.clear();
    EXPECT_EQ(holds(), base);
}

TEST_F(DocEventsTest, AnEventThatCannotBePostedGivesBackWhatItTookOver)
{
    const int32_t base = holds();
    Event_stop(proc);
    Edr_Doc *hold = nullptr;
    Edr_Doc_hold(&hold, doc);
    const Event_HeldText record{hold, Ustring_strdup(u"never shown"), 1};
    EXPECT_EQ(Event_postHeldEvent(proc, &record), EVENT_STOPPED);
    const intptr_t words[4] = {1, 0, 2, 3};
    EXPECT_EQ(Event_postDocumentEvent(doc, proc, words), EVENT_STOPPED);
    EXPECT_EQ(holds(), base) << "the holds went with the events";
    EXPECT_TRUE(kept.empty());
}

namespace {

struct CountedClosure : Edr_NavClosure {
    int *ended;
};

void countedEnd(Edr_NavClosure *self)
{
    ++*static_cast<CountedClosure *>(self)->ended;
    delete static_cast<CountedClosure *>(self);
}

std::string ascii(const Url *url)
{
    char *text = url ? Edr_Url_toAscii(url) : nullptr;
    std::string r = text ? text : "";
    Pal_Mem_free(text);
    return r;
}

} // namespace

// A navigation request into a frame of the page: the kept copy has its own URL, its own hold on
// the page and its own target (a hold and a reference on the frame element); freeing the
// original and the copy gives everything back once. A request whose requester waits for its end
// is not copied (two ends would tell the requester twice), and one that cannot be posted ends it.
TEST_F(DocEventsTest, NavigationRequestsKeptByAListenerAreTheirOwn)
{
    const int32_t base = holds();
    auto request = [&](Edr_NavClosure *closure) {
        Edr_NavRequest r{};
        Edr_Doc_hold(&r.source, doc);
        r.url = Edr_Url_fromAscii("http://example.test/next.html");
        EXPECT_NE(r.url, nullptr);
        Edr_readLock(doc);
        EXPECT_EQ(Edr_Node_addRefUnlessDeleted(doc, section), 0);
        Edr_readUnlock(doc);
        LinkTarget t;
        Target_clear(&t);
        Target_set(&t, doc, section);
        memcpy(&r.target, &t, sizeof t);
        r.flags = EDR_NAV_FLAG_LINK;
        r.closure = closure;
        return r;
    };
    Edr_NavRequest r = request(nullptr);
    EXPECT_EQ(holds(), base + 2);
    ASSERT_EQ(Event_postNavigation(proc, &r), 0);
    EXPECT_EQ(r.url, nullptr) << "taken over";
    ASSERT_TRUE(keptCount(1));
    EXPECT_EQ(holds(), base + 2) << "the original's gone, the copy holds the page twice";
    const auto *c = static_cast<const Edr_NavRequest *>(kept[0]->payload);
    EXPECT_EQ(c->source, doc);
    EXPECT_EQ(ascii(c->url), "http://example.test/next.html");
    EXPECT_EQ(c->flags, (uint32_t)EDR_NAV_FLAG_LINK);
    LinkTarget t;
    memcpy(&t, &c->target, sizeof t);
    EXPECT_TRUE(Target_isKind(&t, TARGET_FRAME));
    EXPECT_EQ(t.document, doc);
    EXPECT_EQ(t.node, section);
    Event_destroy(kept[0]);
    kept.clear();
    EXPECT_EQ(holds(), base);

    int ended = 0;
    Edr_NavRequest withCloser = request(new CountedClosure{{countedEnd}, &ended});
    Edr_NavRequest *copy = reinterpret_cast<Edr_NavRequest *>(1);
    EXPECT_EQ(Event_copyNavigation(&withCloser, &copy), 1);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(ended, 0);
    Event_stop(proc);
    EXPECT_EQ(Event_postNavigation(proc, &withCloser), EVENT_STOPPED);
    EXPECT_EQ(ended, 1) << "the requester hears its request ended";
    EXPECT_EQ(holds(), base);
}

// The engine's own navigation events (a followed link) kept by a listener: the copy is its own,
// so freeing both frees the URL and the hold once each (before, the copy shared the request and
// both freed it).
TEST_F(DocEventsTest, FollowedLinksKeptByAListenerAreTheirOwn)
{
    Layout_installCoreServices();
    struct Kept {
        std::mutex lock;
        std::vector<Event *> events;
    } keptNav;
    auto keepNav = [](Engine_Context *, Event *e, void *user, int *) {
        auto *k = static_cast<Kept *>(user);
        Event *copy = nullptr;
        EXPECT_EQ(Event_copy(e, &copy), 0);
        std::lock_guard<std::mutex> g(k->lock);
        if (copy)
            k->events.push_back(copy);
    };
    ASSERT_EQ(Engine_addEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, keepNav, &keptNav), 0);
    const int32_t base = holds();
    LinkTarget top;
    Target_init(&top);
    Edr_LinkTarget words{};
    memcpy(&words, &top, sizeof top);
    ASSERT_EQ(Edr_navigate(ctx, doc, Edr_Url_fromAscii("http://example.test/b.html"), &words, EDR_NAV_FLAG_LINK,
                           nullptr),
              0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(keptNav.lock);
            if (!keptNav.events.empty())
                break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), end);
        std::this_thread::yield();
    }
    Event_waitIdle(Edr_engineEvents(ctx)); /* the original freed */
    Engine_removeEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, keepNav, &keptNav);
    Layout_removeCoreServices();
    ASSERT_EQ(keptNav.events.size(), 1u);
    const auto *c = static_cast<const Edr_NavRequest *>(keptNav.events[0]->payload);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->source, doc);
    EXPECT_EQ(ascii(c->url), "http://example.test/b.html");
    Event_destroy(keptNav.events[0]);
    EXPECT_EQ(holds(), base);
}

// The merge test of notifications: the same kind, document and words merge; any one differing,
// another event type or a missing payload does not.
TEST_F(DocEventsTest, SameNotificationComparesEveryWord)
{
    Edr_DocNote a{4, doc, nullptr, 9, 1};
    const struct {
        int type;
        Edr_DocNote note;
        bool payload;
        int same;
    } cases[] = {
        {EVENT_TYPE_DOC, {4, doc, nullptr, 9, 1}, true, 1},
        {EVENT_TYPE_DOC, {4, doc, doc, 9, 1}, true, 1}, /* the hold is not a word of the note */
        {EVENT_TYPE_DOC, {5, doc, nullptr, 9, 1}, true, 0},
        {EVENT_TYPE_DOC, {4, nullptr, nullptr, 9, 1}, true, 0},
        {EVENT_TYPE_DOC, {4, doc, nullptr, 8, 1}, true, 0},
        {EVENT_TYPE_DOC, {4, doc, nullptr, 9, 2}, true, 0},
        {EVENT_TYPE_DOCUMENT_WORDS, {4, doc, nullptr, 9, 1}, true, 0},
        {EVENT_TYPE_DOC, {4, doc, nullptr, 9, 1}, false, 0},
    };
    Event first{};
    first.type = EVENT_TYPE_DOC;
    first.payload = &a;
    for (const auto &c : cases) {
        Event other{};
        other.type = c.type;
        Edr_DocNote n = c.note;
        other.payload = c.payload ? &n : nullptr;
        EXPECT_EQ(Event_sameNotification(&first, &other), c.same) << (&c - cases);
        EXPECT_EQ(Event_sameNotification(&other, &first), c.same) << (&c - cases);
    }
}
