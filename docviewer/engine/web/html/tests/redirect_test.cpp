// The refresh redirector: a page's refresh becomes, after its delay, a navigation request for the
// page's own place; a second refresh replaces the first, the redirection policy may ask the host
// (who may refuse), and a page released while its timer runs asks for nothing.
#include "html_fixture.h"

#include <future>
#include <mutex>

#include "config.h"
#include "edr_agent.h"
#include "edr_navigate.h"
#include "event.h"
#include "form.h"
#include "html_redirect.h"
#include "wait.h"

namespace {

class HtmlRedirects : public HtmlEngineTest {
protected:
    struct Request {
        Edr_Doc *source;
        std::string url;
        uint32_t flags;
        bool emptyTarget;
        intptr_t targetWord; /* the target's first word */
    };
    void SetUp() override
    {
        HtmlEngineTest::SetUp();
        for (const Edr_AgentEntry *e = ctx->agents ? ctx->agents->first : nullptr; e; e = e->next)
            if (e->ops.closeDocument == HtmlAgent_closeDocument)
                agent = &e->ops;
        ASSERT_NE(agent, nullptr);
        ASSERT_EQ(Engine_addEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, onNavigate, this), 0);
        ASSERT_EQ(Engine_addEventHandler(ctx, EVENT_TYPE_REQUEST, onQuestion, this), 0);
    }
    void TearDown() override
    {
        // The documents go first: their release stops their redirectors.
        for (Edr_Doc *d : docs)
            Edr_Doc_release(d);
        docs.clear();
        Engine_removeEventHandler(ctx, EVENT_TYPE_REQUEST, onQuestion, this);
        Engine_removeEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, onNavigate, this);
        HtmlEngineTest::TearDown();
    }
    static void onNavigate(Engine_Context *, Event *e, void *user, int *)
    {
        auto *self = static_cast<HtmlRedirects *>(user);
        auto *r = static_cast<Edr_NavRequest *>(e->payload);
        if (!r || !r->url)
            return;
        std::lock_guard<std::mutex> lock(self->mutex);
        self->requests.push_back(
            {r->source, utf8Free(Url_toString(r->url, URL_ALL)), r->flags, Edr_LinkTarget_isEmpty(&r->target) != 0,
             r->target.word[0]});
    }
    static void onQuestion(Engine_Context *, Event *e, void *user, int *)
    {
        auto *self = static_cast<HtmlRedirects *>(user);
        auto *q = static_cast<Event_Request *>(e->payload);
        if (!q || q->kind != 2)
            return;
        std::lock_guard<std::mutex> lock(self->mutex);
        self->questions.push_back(std::string((const char *)q->word[0]) + " -> " + (const char *)q->word[1]);
        *q->result = self->answer;
        // A host that answers later keeps a copy: the asking job waits until the copy goes.
        if (self->keepQuestions && !self->kept && Event_copy(e, &self->kept) != 0)
            self->kept = nullptr;
    }
    // A page loaded from address as the load job opens it: the HTML agent is its agent.
    Edr_Doc *loaded(const char16_t *address, const std::string &bytes)
    {
        Edr_Doc *doc = newDoc();
        Edr_Doc_setAgent(doc, agent);
        Url *u = Url_fromString(address);
        EXPECT_EQ(Edr_Doc_setUrl(doc, u), 0);
        Url_destroy(u);
        EXPECT_EQ(parse(doc, bytes), 0);
        return doc;
    }
    std::vector<Request> got()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }
    size_t questionCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return questions.size();
    }

    const Edr_AgentOps *agent = nullptr;
    std::mutex mutex;
    std::vector<Request> requests;
    std::vector<std::string> questions;
    int answer = 1;
    bool keepQuestions = false;
    Event *kept = nullptr; /* the question the host has not answered yet */
};

TEST_F(HtmlRedirects, ARefreshAsksForItsTargetInThePagesOwnPlace)
{
    struct Case {
        const char *name;
        std::string page;
        std::string want; /* the one request, "" for none */
    } cases[] = {
        {"meta, delay 0", "<meta http-equiv=refresh content='0; url=b.html'><p>x", "http://a.example/dir/b.html"},
        {"meta, 1 second", "<meta http-equiv='Refresh' content=\"1;URL='c.html'\">", "http://a.example/dir/c.html"},
        {"two refreshes: only the second", "<meta http-equiv=refresh content='0; url=first.html'>"
                                           "<meta http-equiv=refresh content='0; url=second.html'>",
         "http://a.example/dir/second.html"},
        {"no refresh", "<meta http-equiv=expires content='0'><p>x", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.clear();
        }
        Edr_Doc *doc = loaded(u"http://a.example/dir/a.html", c.page);
        if (c.want.empty()) {
            EXPECT_EQ(Doc_redirectPending(doc), 0);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return !got().empty(); }, 20000));
        ASSERT_TRUE(waitUntil([&] { return !Doc_redirectPending(doc); }, 20000));
        const std::vector<Request> r = got();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].url, c.want);
        EXPECT_EQ(r[0].source, doc);
        EXPECT_EQ(r[0].flags, (uint32_t)REDIRECT_NAV_FLAGS);
        EXPECT_TRUE(r[0].emptyTarget) << "the page's own place";
    }
    EXPECT_EQ(questionCount(), 0u) << "the default policy asks only when leaving a secure page";
}

// A page shown in a frame refreshes that frame: the navigation names the page's own place as the
// installed resolver gives it (layout's gives the frame element holding the page), not the window.
TEST_F(HtmlRedirects, ARefreshInAFrameNavigatesThatFrame)
{
    static const Edr_LinkTargetOps ops = {
        [](const Edr_LinkTarget *from, Edr_LinkTarget *to) {
            *to = *from;
            return 0;
        },
        [](Edr_LinkTarget *t) { *t = Edr_LinkTarget{}; }};
    Edr_setLinkTargetOps(&ops);
    // Stands in for layout: a name-less look-up from the framed page gives its frame.
    static Edr_Doc *framed = nullptr;
    Form_setTargetResolver([](Edr_Doc *doc, const char16_t *, size_t length, Edr_LinkTarget *out) {
        if (doc == framed && length == 0)
            out->word[0] = 0xF4A3E;
    });
    framed = newDoc();
    Edr_Doc_setAgent(framed, agent);
    Url *u = Url_fromString(u"http://a.example/frame.html");
    Edr_Doc_setUrl(framed, u);
    Url_destroy(u);
    EXPECT_EQ(parse(framed, "<meta http-equiv=refresh content='0; url=next.html'>"), 0);
    Edr_Doc *top = loaded(u"http://a.example/top.html", "<meta http-equiv=refresh content='0; url=top2.html'>");
    ASSERT_TRUE(waitUntil([&] { return got().size() == 2; }, 20000));
    for (const Request &r : got()) {
        if (r.source == framed) {
            EXPECT_EQ(r.url, "http://a.example/next.html");
            EXPECT_FALSE(r.emptyTarget);
            EXPECT_EQ(r.targetWord, 0xF4A3E);
        } else {
            EXPECT_EQ(r.source, top);
            EXPECT_TRUE(r.emptyTarget) << "a top-level page refreshes the window";
        }
    }
    for (Edr_Doc *d : docs)
        Edr_Doc_release(d);
    docs.clear();
    Form_setTargetResolver(nullptr);
    Edr_setLinkTargetOps(nullptr);
}

// "Drovan_httpRedirectionPolicy" 2: an https page refreshing to http asks the host first; a
// refusal leaves the page where it is. Policy 1 asks for every refresh.
TEST_F(HtmlRedirects, ThePolicyAsksTheHostWhoMayRefuse)
{
    struct Case {
        int policy;
        const char16_t *page;
        int answer;
        size_t questions, requests;
    } cases[] = {
        {2, u"https://s.example/a.html", 0, 1, 0},
        {2, u"https://s.example/a.html", 1, 1, 1},
        {2, u"http://s.example/a.html", 0, 0, 1},
        {1, u"http://s.example/a.html", 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.policy * 10 + c.answer);
        Config_setIntA(ctx, ctx->pal.config, nullptr, "Drovan_httpRedirectionPolicy", c.policy, 0);
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.clear();
            questions.clear();
            answer = c.answer;
        }
        // Scheduled directly: the parser itself keeps a secure page's refresh from reaching an
        // insecure address without the mixed-content question.
        Edr_Doc *doc = loaded(c.page, "<p>x");
        ASSERT_EQ(Doc_scheduleRedirect(doc, 0, Url_fromString(u"http://t.example/")), 0);
        ASSERT_TRUE(waitUntil([&] { return !Doc_redirectPending(doc) && questionCount() >= c.questions; }, 20000));
        if (c.requests) {
            ASSERT_TRUE(waitUntil([&] { return got().size() >= c.requests; }, 20000));
        }
        EXPECT_EQ(questionCount(), c.questions);
        EXPECT_EQ(got().size(), c.requests);
    }
}

// Released while its timer runs, a page asks for nothing; nor does one cancelled, and a page no
// agent opened (so none would stop its redirector) schedules nothing.
TEST_F(HtmlRedirects, ACancelledOrReleasedRefreshAsksForNothing)
{
    Edr_Doc *doc = loaded(u"http://a.example/", "<meta http-equiv=refresh content='1; url=gone.html'>");
    EXPECT_EQ(Doc_redirectPending(doc), 1);
    docs.erase(std::find(docs.begin(), docs.end(), doc));
    Edr_Doc_release(doc);

    Edr_Doc *other = loaded(u"http://a.example/", "<meta http-equiv=refresh content='1; url=cancelled.html'>");
    EXPECT_EQ(Doc_redirectPending(other), 1);
    Doc_cancelRedirect(other);
    EXPECT_EQ(Doc_redirectPending(other), 0);

    Edr_Doc *bare = pageAt(u"http://a.example/", "<meta http-equiv=refresh content='0; url=bare.html'>");
    EXPECT_EQ(Doc_redirectPending(bare), 0);

    // A later refresh of the cancelled page still works, so the timer thread is alive: once it
    // fired, the earlier timers' time has long passed.
    Url *u = Url_fromString(u"http://a.example/later.html");
    ASSERT_EQ(Doc_scheduleRedirect(other, 1500, u), 0);
    ASSERT_TRUE(waitUntil([&] { return !got().empty(); }, 20000));
    const std::vector<Request> r = got();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].url, "http://a.example/later.html");
}

// The host is still to answer the policy's question when the page goes: the release stops the job
// waiting for the answer instead of waiting for it (and so for the host) itself, and nothing is
// asked for.
TEST_F(HtmlRedirects, AReleaseDoesNotWaitForTheHostsAnswer)
{
    Config_setIntA(ctx, ctx->pal.config, nullptr, "Drovan_httpRedirectionPolicy", 1, 0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        keepQuestions = true;
    }
    Edr_Doc *doc = loaded(u"http://a.example/", "<p>x");
    ASSERT_EQ(Doc_scheduleRedirect(doc, 0, Url_fromString(u"http://t.example/")), 0);
    auto asked = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return kept != nullptr;
    };
    ASSERT_TRUE(waitUntil(asked, 20000));
    docs.erase(std::find(docs.begin(), docs.end(), doc));
    std::future<void> release = std::async(std::launch::async, [doc] { Edr_Doc_release(doc); });
    const bool released = release.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // The late answer (a yes) frees a release that was waiting for it, so a failure does not hang.
    Event *answer;
    {
        std::lock_guard<std::mutex> lock(mutex);
        answer = kept;
        kept = nullptr;
    }
    Event_destroy(answer);
    release.wait();
    EXPECT_TRUE(released) << "the release waited for the host";
    EXPECT_TRUE(got().empty());
}

} // namespace
