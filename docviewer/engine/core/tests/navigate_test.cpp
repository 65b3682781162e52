// Navigation requests as the engine posts them: resolved URL, referrer and flags for each
// referrer policy, script URLs refused, and the question asked when a frame of a secure page
// leaves for plain HTTP. Web content's URL services do the parsing, as in the viewer.
#include "core_fixture.h"

#include <deque>

#include "edr_navigate.h"
#include "url.h"
#include "urlservices.h"

namespace {

// Sends navigation requests through the engine and compares what its event handlers receive with
// what each document, policy and answer should give. The fixture's go posts a request followed by
// a marker, the handlers copy requests and questions into lists under navLock, and the tests read
// those lists back through small locked helpers. Questions are answered from a queue that a test
// fills beforehand. Decisions are stored on documents, so a test that needs an undecided one makes
// a new document. Closures carry a counter, which shows that refused requests are ended as well as
// posted ones.
struct Counted : Edr_NavClosure {
    std::atomic<int> *destroyed;
};

// The engine knows only the base type, so the pointer is cast back before use. The counter is
// reached through the closure and must be raised before the delete; it belongs to the fixture and
// outlives the closure.
void countedDestroy(Edr_NavClosure *self)
{
    auto *c = static_cast<Counted *>(self);
    (*c->destroyed)++;
    delete c;
}

class NavigateTest : public CoreEngineTest {
protected:
    // Holds strings copied out of the event, so a test can compare them after the request and its
    // URL are gone.
    struct Posted {
        std::string url, referrer;
        uint32_t flags;
        Edr_Doc *source;
        bool hasClosure;
    };
    struct Asked {
        int kind;
        std::string first, second;
    };

    void SetUp() override
    {
        CoreEngineTest::SetUp();
        // Must come before the first Url_fromAscii of a test, since the installed services do the
        // parsing.
        Web_installUrlServices();
        ASSERT_EQ(Engine_addEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, onNavigate, this), 0);
        ASSERT_EQ(Engine_addEventHandler(ctx, EVENT_TYPE_REQUEST, onQuestion, this), 0);
    }
    void TearDown() override
    {
        // Documents go while the handlers are still registered. In the frame test the page is
        // released before its frame, so the frame's parent pointer has to be cleared before its
        // own release.
        for (Edr_Doc *d : docs) {
            d->parent = nullptr; /* frames below were linked by hand */
            Edr_Doc_release(d);
        }
        Engine_removeEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, onNavigate, this);
        Engine_removeEventHandler(ctx, EVENT_TYPE_REQUEST, onQuestion, this);
        CoreEngineTest::TearDown();
        // The URL services go last, after the base fixture, so that URLs still held during its
        // tear down can be handled.
        Web_removeUrlServices();
    }

    static void onNavigate(Engine_Context *, Event *e, void *user, int *)
    {
        auto *self = static_cast<NavigateTest *>(user);
        auto *r = static_cast<Edr_NavRequest *>(e->payload);
        // The text is allocated and freed below, while the referrer is only read from the URL and
        // is not freed. A null of either is recorded as an empty string, which is how the tests
        // express "no referrer".
        char *text = Url_toAscii(r->url, URL_ALL);
        const char *ref = Url_getReferrer(r->url);
        std::lock_guard<std::mutex> g(self->navLock);
        self->posted.push_back({text ? text : "", ref ? ref : "", r->flags, r->source, r->closure != nullptr});
        Pal_Mem_free(text);
    }
    static void onQuestion(Engine_Context *, Event *e, void *user, int *)
    {
        auto *self = static_cast<NavigateTest *>(user);
        auto *q = static_cast<Event_Request *>(e->payload);
        // A question's words carry C strings as integers; 0 stands for no string and becomes an
        // empty one.
        auto str = [](intptr_t w) { return w ? std::string(reinterpret_cast<const char *>(w)) : std::string(); };
        std::lock_guard<std::mutex> g(self->navLock);
        self->asked.push_back({(int)q->kind, str(q->word[0]), str(q->word[1])});
        // With an empty queue the result is not touched, so the asker's default stands. The test
        // of unanswered questions relies on this.
        if (!self->answers.empty()) {
            *q->result = self->answers.front();
            self->answers.pop_front();
        }
    }

    Edr_Doc *makeDoc(const char *url)
    {
        Edr_Doc *d = nullptr;
        // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and
        // cannot be used in a function that returns one.
        EXPECT_EQ(Edr_Doc_create(ctx, &d, nullptr), 0);
        Url *u = Url_fromAscii(url);
        EXPECT_EQ(Edr_Doc_setUrl(d, u), 0);
        Url_destroy(u);
        docs.push_back(d);
        return d;
    }
    void setPolicy(int policy) { Config_setIntA(ctx, ctx->pal.config, nullptr, "Drovan_httpReferrerPolicy", policy, 0); }

    // Navigates and waits until the request arrives, or until a marker sent after it arrives
    // when nothing is expected (events are delivered in order).
    bool go(Edr_Doc *from, const char *link, uint32_t flags = EDR_NAV_FLAG_LINK)
    {
        // Example: with nothing posted before, a refused link leaves only the marker, which is
        // popped, and 0 > 0 gives false. An accepted link leaves the request and the marker, and 1
        // > 0 gives true.
        size_t before = count();
        Counted *c = new Counted;
        c->destroy = countedDestroy;
        c->destroyed = &closuresDestroyed;
        // The URL and the closure are handed over with the request, so neither is destroyed here,
        // whether or not the request gets posted.
        EXPECT_EQ(Edr_navigate(ctx, from, link ? Url_fromAscii(link) : nullptr, nullptr, flags, c), 0);
        // The marker has no closure and so does not disturb the count of destroyed ones.
        EXPECT_EQ(Edr_navigate(ctx, nullptr, Url_fromAscii("about:marker"), nullptr, 0, nullptr), 0);
        // The predicate takes and drops the lock at each poll. The lock below can be taken only
        // after the wait, as std::mutex is not recursive.
        EXPECT_TRUE(eventually([&] {
            std::lock_guard<std::mutex> g(navLock);
            return !posted.empty() && posted.back().url == "about:marker";
        }));
        std::lock_guard<std::mutex> g(navLock);
        // Removing the marker makes last() return the real request.
        posted.pop_back();
        return posted.size() > before;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> g(navLock);
        return posted.size();
    }
    // Returns a copy, which stays valid once the lock is dropped. The list must not be empty, so
    // call it after a go that returned true.
    Posted last()
    {
        std::lock_guard<std::mutex> g(navLock);
        return posted.back();
    }
    size_t questions()
    {
        std::lock_guard<std::mutex> g(navLock);
        return asked.size();
    }

    std::mutex navLock;
    std::vector<Posted> posted;
    std::vector<Asked> asked;
    std::deque<int> answers;
    std::vector<Edr_Doc *> docs;
    std::atomic<int> closuresDestroyed{0};
};

TEST_F(NavigateTest, RequestUrlReferrerAndFlagsByPolicy)
{
    // Each row gives the policy, the page, the link as written and the expected address and
    // referrer. In the first row "../x.html?q=1" climbs out of /dir/, which gives /x.html?q=1.
    struct Case {
        const char *name;
        int policy;
        const char *docUrl;
        const char *link;
        const char *url;
        const char *referrer;
    } cases[] = {
        {"relative link, policy 0", 0, "http://a.example/dir/page.html", "../x.html?q=1", "http://a.example/x.html?q=1",
         "http://a.example/dir/page.html"},
        {"absolute link to another host", 0, "http://a.example/p", "http://b.example/", "http://b.example/",
         "http://a.example/p"},
        {"policy 1 never sends", 1, "http://a.example/p", "x", "http://a.example/x", ""},
        {"unknown policy does not send", 7, "http://a.example/p", "x", "http://a.example/x", ""},
        {"https page to https keeps the referrer", 0, "https://s.example/a", "/b", "https://s.example/b",
         "https://s.example/a"},
        {"https page never sends its address in clear", 0, "https://s.example/a", "http://plain.example/",
         "http://plain.example/", ""},
        {"local file never sends", 0, "file:///tmp/page.html", "http://a.example/", "http://a.example/", ""},
        {"request to a local file carries none", 0, "http://a.example/p", "file:///tmp/x.html",
         "file:///tmp/x.html", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setPolicy(c.policy);
        // A new document for each row, because a referrer decision made under one policy would
        // carry over to the next.
        Edr_Doc *doc = makeDoc(c.docUrl);
        ASSERT_TRUE(go(doc, c.link));
        Posted p = last();
        EXPECT_EQ(p.url, c.url);
        EXPECT_EQ(p.referrer, c.referrer);
        EXPECT_EQ(p.flags, (uint32_t)EDR_NAV_FLAG_LINK);
        EXPECT_EQ(p.source, doc);
        EXPECT_TRUE(p.hasClosure);
    }
    EXPECT_EQ(questions(), 0u) << "policies 0 and 1 never ask";
    // One closure for each row, eight in all.
    EXPECT_EQ(closuresDestroyed.load(), (int)(sizeof cases / sizeof cases[0])) << "posted requests end too";
}

TEST_F(NavigateTest, DecisionIsSettledOncePerDocument)
{
    setPolicy(1);
    Edr_Doc *quiet = makeDoc("http://a.example/p");
    ASSERT_TRUE(go(quiet, "x"));
    EXPECT_EQ(Edr_Doc_getReferrerDecision(quiet), EDR_REFERRER_WITHHOLD);
    // Policy 0 would send the referrer, so the empty one below can only come from the decision
    // stored under policy 1.
    setPolicy(0);
    ASSERT_TRUE(go(quiet, "y"));
    EXPECT_EQ(last().referrer, "") << "a document that decided keeps its decision";

    // Policy 2 asks once with both addresses; the answer stands for the document's later requests.
    setPolicy(2);
    Edr_Doc *asking = makeDoc("http://a.example/p");
    // Only one answer is queued. The second request finds the queue empty, so its referrer must
    // come from the stored decision.
    answers = {1};
    ASSERT_TRUE(go(asking, "x"));
    EXPECT_EQ(last().referrer, "http://a.example/p");
    ASSERT_TRUE(go(asking, "z"));
    EXPECT_EQ(last().referrer, "http://a.example/p");
    ASSERT_EQ(questions(), 1u);
    EXPECT_EQ(asked[0].kind, EDR_QUESTION_REFERRER);
    EXPECT_EQ(asked[0].first, "http://a.example/p");
    EXPECT_EQ(asked[0].second, "http://a.example/x");

    Edr_Doc *refused = makeDoc("http://c.example/");
    answers = {0};
    ASSERT_TRUE(go(refused, "x"));
    EXPECT_EQ(last().referrer, "");
    EXPECT_EQ(Edr_Doc_getReferrerDecision(refused), EDR_REFERRER_WITHHOLD);

    // Local requests do not settle anything.
    Edr_Doc *local = makeDoc("http://d.example/");
    // Policy 2 is still in force and would ask for a web address; the local one leaves the
    // decision open.
    ASSERT_TRUE(go(local, "about:blank"));
    EXPECT_EQ(Edr_Doc_getReferrerDecision(local), EDR_REFERRER_UNDECIDED);
    // One question from asking and one from refused; local added none.
    EXPECT_EQ(questions(), 2u);
}

TEST_F(NavigateTest, ScriptAndNullUrlsPostNothingAndEndTheRequest)
{
    Edr_Doc *doc = makeDoc("http://a.example/p");
    EXPECT_FALSE(go(doc, "javascript:alert(1)"));
    // The scheme is matched without regard to case.
    EXPECT_FALSE(go(doc, "JavaScript:void(0)"));
    EXPECT_FALSE(go(doc, nullptr));
    // Nothing was posted for the three requests, yet each closure was ended.
    EXPECT_EQ(closuresDestroyed.load(), 3);
    ASSERT_TRUE(go(nullptr, "http://b.example/")) << "without a document the URL goes as it is";
    EXPECT_EQ(last().referrer, "");
    EXPECT_EQ(last().source, nullptr);
}

TEST_F(NavigateTest, FrameOfSecurePageAsksBeforeLeavingForPlainHttp)
{
    Edr_Doc *page = makeDoc("https://bank.example/");
    Edr_Doc *frame = makeDoc("https://bank.example/frame.html");
    frame->parent = page; /* a frame document inside the page */

    ASSERT_TRUE(go(page, "http://plain.example/")) << "a top-level document is never asked";
    EXPECT_EQ(questions(), 0u);

    answers = {0};
    EXPECT_FALSE(go(frame, "http://plain.example/a"));
    ASSERT_EQ(questions(), 1u);
    EXPECT_EQ(asked[0].kind, EDR_QUESTION_INSECURE);
    // The question names the top page and not the frame, and the answer is stored on the page too,
    // so it governs later requests from the frame.
    EXPECT_EQ(asked[0].first, "https://bank.example/");
    EXPECT_EQ(Edr_Doc_getInsecureAnswer(page), EDR_INSECURE_REFUSED);
    // An internal request follows the stored refusal. The link further down has the default user
    // flag, which makes it ask again in spite of that refusal.
    EXPECT_FALSE(go(frame, "http://plain.example/b", EDR_NAV_FLAG_INTERNAL)) << "refused without asking";
    EXPECT_EQ(questions(), 1u);
    ASSERT_TRUE(go(frame, "https://bank.example/next")) << "secure to secure needs no question";
    EXPECT_EQ(questions(), 1u);

    answers = {1};
    ASSERT_TRUE(go(frame, "http://plain.example/c")) << "a user request asks again";
    EXPECT_EQ(questions(), 2u);
    EXPECT_EQ(last().url, "http://plain.example/c");
    EXPECT_EQ(last().referrer, "") << "still no secure address in clear";
    ASSERT_TRUE(go(frame, "http://plain.example/d", EDR_NAV_FLAG_INTERNAL));
    EXPECT_EQ(questions(), 2u) << "allowed once, allowed for the page";
    // Six calls of go, of which /a and /b were refused; their closures ended like the four others.
    EXPECT_EQ(closuresDestroyed.load(), 6);
}

// A question nobody answers: a secure page's plain sub-resources stay out (and stay out for the
// page), while a navigation out of a frame keeps its default and goes.
TEST_F(NavigateTest, UnansweredQuestionKeepsPlainResourcesOutButNotNavigations)
{
    Edr_Doc *page = makeDoc("https://bank.example/");
    Edr_Doc *other = makeDoc("https://bank.example/other.html");
    Url *plain = Url_fromAscii("http://plain.example/a.png");
    ASSERT_NE(plain, nullptr);
    // No answer is queued here. The question is still asked once, the resource is kept out, and
    // that result is stored on the page as a refusal.
    EXPECT_EQ(Edr_Doc_checkMixedContent(ctx, page, plain, 0), 0);
    EXPECT_EQ(questions(), 1u);
    EXPECT_EQ(Edr_Doc_getInsecureAnswer(page), EDR_INSECURE_REFUSED);
    EXPECT_EQ(Edr_Doc_checkMixedContent(ctx, page, plain, 0), 0);
    EXPECT_EQ(questions(), 1u) << "the answer is kept for the page";
    // Uses a second document because page already holds a refusal. Left unanswered, this question
    // ends in permission instead.
    EXPECT_EQ(Edr_Doc_allowInsecureTransition(ctx, other, plain, 1), 1);
    EXPECT_EQ(Edr_Doc_getInsecureAnswer(other), EDR_INSECURE_ALLOWED);
    Url_destroy(plain);
}

TEST_F(NavigateTest, UserRequestResetsLoadModeAndRequestUrlTakesIt)
{
    Edr_Doc *doc = makeDoc("http://a.example/dir/p");
    Url *u = nullptr;
    ASSERT_EQ(Edr_Doc_getUrl(doc, &u), 0);
    Url_setLoadMode(u, 3);
    ASSERT_EQ(Edr_Doc_setUrl(doc, u), 0);
    Url_destroy(u);

    Url *rel = Url_fromAscii("q.html");
    Url *req = nullptr;
    ASSERT_EQ(Edr_Doc_makeRequestUrl(doc, rel, &req), 0);
    char *text = Url_toAscii(req, URL_ALL);
    EXPECT_STREQ(text, "http://a.example/dir/q.html");
    // The relative URL was given no load mode of its own; the 3 comes from the document's URL, as
    // do the directory and the referrer.
    EXPECT_EQ(Url_getLoadMode(req), 3);
    EXPECT_STREQ(Url_getReferrer(req), "http://a.example/dir/p");
    Pal_Mem_free(text);
    Url_destroy(req);
    Url_destroy(rel);

    // The internal request has to come first: the user request below resets the mode to 1, after
    // which nothing would show that an internal one preserves it.
    ASSERT_TRUE(go(doc, "x", EDR_NAV_FLAG_INTERNAL));
    ASSERT_EQ(Edr_Doc_getUrl(doc, &u), 0);
    EXPECT_EQ(Url_getLoadMode(u), 3) << "internal requests leave the document's URL alone";
    Url_destroy(u);
    ASSERT_TRUE(go(doc, "x"));
    ASSERT_EQ(Edr_Doc_getUrl(doc, &u), 0);
    EXPECT_EQ(Url_getLoadMode(u), 1);
    Url_destroy(u);
}

// Links are kept as written; a new base makes the links already in the tree absolute against the
// base that held when they were written (else the page's URL), and leaves later links to the new one.
TEST_F(NavigateTest, NewBaseFixesEarlierLinksAgainstThePreviousBase)
{
    // Returns the group with a reference that the caller must release. A null href makes a group
    // without a link, which a change of base must leave that way.
    auto addLink = [&](Edr_Doc *d, Edr_Node *parent, const char *href) {
        Edr_Node *g = nullptr;
        EXPECT_EQ(Edr_Obj_insertNewGroup(d, parent, EDR_POS_LAST_CHILD, 1, &g), 0);
        if (href) {
            Url *u = Url_fromAscii(href);
            EXPECT_EQ(Edr_Obj_setLink(d, g, u), 0);
            Url_destroy(u);
        }
        return g;
    };
    auto linkOf = [&](Edr_Doc *d, Edr_Node *g) {
        Url *u = nullptr;
        EXPECT_EQ(Edr_Obj_getLink(d, g, &u), 0);
        // A group without a link yields a null URL, reported as "(none)", while a URL that gives
        // no text shows as "?", so the two failures can be told apart.
        char *t = u ? Url_toAscii(u, URL_ALL) : nullptr;
        std::string s = u ? (t ? t : "?") : "(none)";
        Pal_Mem_free(t);
        Url_destroy(u);
        return s;
    };
    auto setBase = [&](Edr_Doc *d, const char *text) {
        Url *u = text ? Url_fromAscii(text) : nullptr;
        EXPECT_EQ(Edr_Doc_setBaseUrl(d, u), 0);
        Url_destroy(u);
    };

    Edr_Doc *doc = makeDoc("http://a.example/dir/p.html");
    Edr_Node *root = Edr_Doc_getRoot(doc);
    Edr_Node *outer = addLink(doc, root, "one.html");
    Edr_Node *inner = addLink(doc, outer, "sub/two.html"); /* nested groups are reached too */
    Edr_Node *plain = addLink(doc, root, nullptr);
    Edr_Node *absolute = addLink(doc, root, "http://abs.example/x");
    setBase(doc, "http://b.example/base/");
    // No base was set before, so the page's URL counts: one.html lands under a.example/dir/ and
    // not under the new b.example/base/.
    EXPECT_EQ(linkOf(doc, outer), "http://a.example/dir/one.html");
    EXPECT_EQ(linkOf(doc, inner), "http://a.example/dir/sub/two.html");
    EXPECT_EQ(linkOf(doc, plain), "(none)");
    EXPECT_EQ(linkOf(doc, absolute), "http://abs.example/x");

    Edr_Node *later = addLink(doc, root, "three.html");
    EXPECT_EQ(linkOf(doc, later), "three.html");
    // By now b.example/base/ is the previous base, so three.html is resolved against it. The link
    // of outer is already absolute and stays on a.example.
    setBase(doc, "http://c.example/");
    EXPECT_EQ(linkOf(doc, later), "http://b.example/base/three.html");
    EXPECT_EQ(linkOf(doc, outer), "http://a.example/dir/one.html");
    Url *base = nullptr;
    ASSERT_EQ(Edr_Doc_getBaseUrl(doc, &base), 0);
    char *t = Url_toAscii(base, URL_ALL);
    EXPECT_STREQ(t, "http://c.example/");
    Pal_Mem_free(t);
    Url_destroy(base);

    // Neither a URL nor a base: nothing to resolve against, links stay as written.
    Edr_Doc *bare = nullptr;
    // Created without makeDoc, which would give it a URL, and added to docs by hand so that
    // TearDown releases it.
    ASSERT_EQ(Edr_Doc_create(ctx, &bare, nullptr), 0);
    docs.push_back(bare);
    Edr_Node *loose = addLink(bare, Edr_Doc_getRoot(bare), "four.html");
    setBase(bare, "http://d.example/");
    EXPECT_EQ(linkOf(bare, loose), "four.html");
    // The references from addLink are given back while their documents still exist; TearDown
    // releases those afterwards.
    for (Edr_Node *n : {outer, inner, plain, absolute, later})
        Edr_Doc_nodeRelease(doc, n);
    Edr_Doc_nodeRelease(bare, loose);
}

} // namespace
