// The open documents on a started engine with the program's modules: several pages stay open, the
// most recently shown first; one is brought to the front or closed, each change of the front is
// announced; pages loading behind the current one keep their state; a page's refresh to another
// address asks the user when the policy says so, and the user's choice to be asked before leaving
// the page shown holds.
#include "app_engine_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app_panel.h"
#include "ui/ui_doccontrols.h"
#include "ui/ui_docview.h"
#include "ui/ui_zoomcontrol.h"
#include "config.h"
#include "edr_doc.h"
#include "edr_events.h"
#include "edr_url.h"
#include "focus_highlight.h"
#include "focus_move.h"
#include "event.h"
#include "pal_mem.h"
#include "ustring.h"

#include "html_redirect.h"

namespace {

// The host's prompt: records each question and answers with the reply set.
struct Prompts {
    std::mutex lock;
    std::vector<std::u16string> asked;
    intptr_t reply = 1;
} g_prompts;

void promptHost(int code, void *data)
{
    if (code != APP_HOST_MESSAGE)
        return;
    App_Message *m = (App_Message *)data;
    std::lock_guard<std::mutex> g(g_prompts.lock);
    g_prompts.asked.push_back(m->text ? std::u16string(m->text) : std::u16string());
    m->answer = g_prompts.reply;
}

char16_t *keyText(int id)
{
    char key[8];
    snprintf(key, sizeof key, "%05d", id);
    return Ustring_fromAscii(key);
}

std::string utf8(const char16_t *t)
{
    std::string s;
    for (; t && *t; t++)
        s += (char)*t;
    return s;
}

// Answered by the application itself, without the engine: the redirection request carries the
// two addresses and whether the move leaves a secure page.
TEST(RedirectionQuestion, AskedWithBothAddressesAndTheUsersAnswerReturned)
{
    App_HostServices host{};
    host.getText = keyText;
    App_setHostServices(&host);
    AppContext *ctx = (AppContext *)Pal_Mem_calloc(1, sizeof(AppContext));
    ASSERT_NE(ctx, nullptr);
    ctx->hostCallback = promptHost;
    struct Case {
        intptr_t insecure, reply;
        int answer;
        std::u16string text;
    } cases[] = {
        {0, 1, 1, u"00202\nhttp://a.example/\nhttp://b.example/"},
        {0, 0, 0, u"00202\nhttp://a.example/\nhttp://b.example/"},
        {1, 1, 1, u"00203\nhttp://a.example/\nhttp://b.example/"},
        {1, 0, 0, u"00203\nhttp://a.example/\nhttp://b.example/"},
    };
    for (const Case &c : cases) {
        int answer = 1; /* the engine's preset: without an answer the redirection goes ahead */
        Event_Request r{};
        r.kind = 2;
        r.result = &answer;
        r.word[0] = (intptr_t) "http://a.example/";
        r.word[1] = (intptr_t) "http://b.example/";
        r.word[2] = c.insecure;
        g_prompts.reply = c.reply;
        g_prompts.asked.clear();
        EXPECT_EQ(App_answerQuestion(ctx, &r), 1);
        EXPECT_EQ(answer, c.answer) << c.insecure << " reply " << c.reply;
        ASSERT_EQ(g_prompts.asked.size(), 1u);
        EXPECT_TRUE(g_prompts.asked[0] == c.text) << utf8(g_prompts.asked[0].c_str());
    }
    App_setHostServices(nullptr);
    Pal_Mem_free(ctx);
}

// The host's message when asked from the shell's own thread: that thread would wait for itself,
// so the message is handed to the application thread's call queue and shown when it runs; from the
// application thread it is shown at once.
TEST(OpenFailure, FromTheShellsThreadTheMessageWaitsForTheApplicationThread)
{
    App_HostServices host{};
    host.getText = keyText;
    App_setHostServices(&host);
    AppContext *ctx = (AppContext *)Pal_Mem_calloc(1, sizeof(AppContext));
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(App_CallQueue_create(&ctx->callQueue, nullptr, nullptr), 0);
    ctx->hostCallback = promptHost;
    for (int fromShell : {1, 0}) {
        g_prompts.asked.clear();
        ctx->openFromShell = fromShell;
        App_reportOpenFailure(ctx, 5376);
        ctx->openFromShell = 0;
        if (fromShell) {
            EXPECT_TRUE(g_prompts.asked.empty()) << "shown on the shell's thread, which then waits for itself";
            EXPECT_EQ(App_CallQueue_run(ctx->callQueue), 1) << "the message was not handed to the application thread";
        }
        ASSERT_EQ(g_prompts.asked.size(), 1u) << fromShell;
        EXPECT_TRUE(g_prompts.asked[0] == u"00003");
        EXPECT_EQ(App_CallQueue_run(ctx->callQueue), 0);
    }
    // App_openUrl is the shell's call: its open runs there, and the flag is down again afterwards.
    g_prompts.asked.clear();
    EXPECT_NE(App_openUrl(ctx, u""), 0);
    EXPECT_EQ(ctx->openFromShell, 0);
    EXPECT_TRUE(g_prompts.asked.empty());
    App_CallQueue_run(ctx->callQueue);
    MessagePanel_destroy(ctx, ctx->messagePanel);
    App_CallQueue_destroy(ctx->callQueue);
    App_setHostServices(nullptr);
    Pal_Mem_free(ctx);
}


struct Documents : ::testing::Test, AppOnEngine {
    std::mutex lock;
    std::vector<Edr_Doc *> fronts; /* notification 19: the front document changed to */
    std::string dir;
    std::vector<std::string> files;
    App_HostServices host{};

    static void onDoc(Engine_Context *, Event *e, void *user, int *)
    {
        auto *self = static_cast<Documents *>(user);
        auto *n = static_cast<Edr_DocNote *>(e->payload);
        std::lock_guard<std::mutex> g(self->lock);
        if (n && n->kind == 19)
            self->fronts.push_back(n->doc);
        if (n && n->kind == kMarkerNote)
            self->markers++;
    }
    // True once every note posted to the engine before the call has reached the handlers: the
    // engine's processor hands its queue out one event at a time, in order, so a marker note
    // posted now comes out after all of them.
    bool engineQueuePassed()
    {
        const int before = markersSeen();
        EXPECT_EQ(Edr_postDocNote(engine, kMarkerNote, nullptr, 0), 0);
        return eventually([&] { return markersSeen() > before; });
    }
    int markersSeen()
    {
        std::lock_guard<std::mutex> g(lock);
        return markers;
    }
    static constexpr int kMarkerNote = 97; /* a kind nothing in the engine or the application posts */
    int markers = 0;
    void SetUp() override
    {
        host.getText = keyText;
        App_setHostServices(&host);
        char tmpl[] = "dvdoclistXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        char *full = realpath(tmpl, nullptr);
        ASSERT_NE(full, nullptr);
        dir = full;
        free(full);
        ASSERT_NO_FATAL_FAILURE(start(false));
        app->hostCallback = promptHost;
        ASSERT_EQ(Engine_addEventHandler(engine, EVENT_TYPE_DOC, onDoc, this), 0);
        g_prompts.asked.clear();
        g_prompts.reply = 1;
    }
    void TearDown() override
    {
        stop([this] { Engine_removeEventHandler(engine, EVENT_TYPE_DOC, onDoc, this); });
        for (const std::string &f : files)
            unlink(f.c_str());
        rmdir(dir.c_str());
        App_setHostServices(nullptr);
    }
    std::string page(const char *name, const char *text)
    {
        std::string path = dir + "/" + name;
        FILE *f = fopen(path.c_str(), "w");
        fputs(text, f);
        fclose(f);
        files.push_back(path);
        return path;
    }
    // The file URL's "root" host: a plain path would be taken below the phone's data folder.
    Url *url(const std::string &path) { return Edr_Url_fromAscii(("file://root" + path).c_str()); }
    std::vector<Edr_Doc *> frontsSeen()
    {
        std::lock_guard<std::mutex> g(lock);
        return fronts;
    }
    // The application thread's part: the inbox drained until the condition holds.
    bool drainUntil(const std::function<bool()> &cond)
    {
        return eventually([&] {
            App_EventInbox_drain(inbox);
            return cond();
        });
    }
    std::string title(int index)
    {
        char16_t *t = DocList_title(app->documents, index);
        std::string s = utf8(t);
        Pal_Mem_free(t);
        return s;
    }
    int loadStateOf(int index)
    {
        return index == 0 ? app->documents->loadState : app->documents->entries[index].loadState;
    }
};

TEST_F(Documents, SeveralStayOpenMostRecentFirstAndAreBroughtToTheFront)
{
    std::string a = page("a.html", "<html><head><title>Alpha</title></head><body><p>a</p></body></html>");
    std::string b = page("b.html", "<html><head><title>Beta</title></head><body><p>b</p></body></html>");
    std::string c = page("c.html", "<html><body><p>c</p></body></html>");
    DocList *list = app->documents;
    ASSERT_EQ(App_openDocumentUrl(app, url(a)), 0);
    Edr_Doc *da = list->doc;
    ASSERT_EQ(App_openDocumentNew(app, url(b)), 0);
    Edr_Doc *db = list->doc;
    ASSERT_EQ(App_openDocumentNew(app, url(c)), 0);
    Edr_Doc *dc = list->doc;
    ASSERT_EQ(DocList_count(list), 3);
    EXPECT_TRUE(da != db && db != dc && da != dc);
    EXPECT_EQ(DocList_indexOf(list, dc), 0);
    EXPECT_EQ(DocList_indexOf(list, db), 1);
    EXPECT_EQ(DocList_indexOf(list, da), 2);
    EXPECT_EQ(DocList_indexOf(list, nullptr), -1);
    EXPECT_EQ(DocList_document(list, 3), nullptr);

    // Every page loads, the ones behind as well; titles are the pages' own, or their addresses.
    ASSERT_TRUE(drainUntil([&] { return loadStateOf(0) == 32 && loadStateOf(1) == 32 && loadStateOf(2) == 32; }));
    EXPECT_EQ(title(1), "Beta");
    EXPECT_EQ(title(2), "Alpha");
    EXPECT_NE(title(0).find("c.html"), std::string::npos) << title(0);
    EXPECT_EQ(title(-1), "");

    // The first page comes to the front; the others keep their order behind it.
    ASSERT_EQ(App_showDocument(app, 2), 0);
    EXPECT_EQ(list->doc, da);
    EXPECT_EQ(list->loadState, 32) << "the front's words are the entry's";
    EXPECT_EQ(DocList_indexOf(list, dc), 1);
    EXPECT_EQ(DocList_indexOf(list, db), 2);
    EXPECT_EQ(App_showDocument(app, 3), APP_ERR_NO_ENTRY);
    EXPECT_EQ(App_showDocument(app, -1), APP_ERR_NO_ENTRY);
    EXPECT_EQ(list->doc, da);

    // Closing one behind leaves the front alone; closing the front shows the next.
    ASSERT_EQ(App_closeDocumentAt(app, 1), 0);
    EXPECT_EQ(DocList_count(list), 2);
    EXPECT_EQ(list->doc, da);
    EXPECT_EQ(DocList_indexOf(list, dc), -1);
    ASSERT_EQ(App_closeDocumentAt(app, 0), 0);
    EXPECT_EQ(list->doc, db);
    EXPECT_EQ(DocList_count(list), 1);
    ASSERT_EQ(App_closeDocumentAt(app, 0), 0);
    EXPECT_EQ(list->doc, nullptr);
    EXPECT_EQ(DocList_count(list), 0);
    EXPECT_EQ(App_closeDocumentAt(app, 0), APP_ERR_NO_ENTRY);

    // Each new front was announced, the last with none.
    // The list posts each announcement before its call returns: past a marker, none is to come.
    ASSERT_TRUE(eventually([&] { return frontsSeen().size() >= 6; }));
    ASSERT_TRUE(engineQueuePassed());
    EXPECT_EQ(frontsSeen(), (std::vector<Edr_Doc *>{da, db, dc, da, db, nullptr}));
}

// Replacing the page of one entry keeps the others; the index must name an entry, and a URL given
// with a bad index is still freed (the sanitizer's leak check sees it).
TEST_F(Documents, ReplacingAnEntryKeepsTheOthersAndBadIndexesAreRefused)
{
    std::string a = page("a.html", "<p>a</p>");
    std::string b = page("b.html", "<p>b</p>");
    std::string c = page("c.html", "<p>c</p>");
    DocList *list = app->documents;
    int index = -1;
    ASSERT_EQ(DocList_replace(list, &index, url(a)), 0);
    EXPECT_EQ(index, 0);
    index = -1;
    ASSERT_EQ(DocList_replace(list, &index, url(b)), 0);
    Edr_Doc *db = list->doc;
    index = 1; /* a's entry, behind b */
    ASSERT_EQ(DocList_replace(list, &index, url(c)), 0);
    EXPECT_EQ(DocList_count(list), 2);
    EXPECT_EQ(list->doc, db) << "the front stays";
    char16_t *text = Edr_Url_toText(list->entries[1].url);
    EXPECT_NE(utf8(text).find("c.html"), std::string::npos);
    Pal_Mem_free(text);

    index = 2;
    EXPECT_EQ(DocList_replace(list, &index, url(a)), APP_ERR_NO_ENTRY);
    index = -2;
    EXPECT_EQ(DocList_replace(list, &index, url(a)), APP_ERR_NO_ENTRY);
    EXPECT_EQ(DocList_replace(list, nullptr, url(a)), APP_ERR_NULL);
    index = 0;
    EXPECT_EQ(DocList_replace(list, &index, nullptr), APP_ERR_NULL);
    EXPECT_EQ(DocList_replace(nullptr, &index, url(a)), APP_ERR_NULL);
    EXPECT_EQ(DocList_moveToFront(list, 2), APP_ERR_NO_ENTRY);
    EXPECT_EQ(DocList_count(list), 2);

    // The page and scale the front showed come back with it.
    DocList_saveFrontView(list, 3, 0x20000);
    ASSERT_EQ(DocList_moveToFront(list, 1), 0);
    int32_t page = -1, zoom = -1;
    ASSERT_EQ(DocList_savedView(list, 1, &page, &zoom), 0);
    EXPECT_EQ(page, 3);
    EXPECT_EQ(zoom, 0x20000);
    EXPECT_EQ(DocList_savedView(list, 2, &page, &zoom), APP_ERR_NO_ENTRY);
}

// A followed link loads where its page is shown: the entry holding that document gets a new record
// for the link's page (handed back), in its place in the list, the other entries and the front left
// as they were. A document no entry holds, or a missing argument, is refused, and the URL freed.
TEST_F(Documents, ALinkLoadsIntoTheEntryOfTheDocumentItWasFollowedIn)
{
    std::string a = page("a.html", "<p>a</p>");
    std::string b = page("b.html", "<p>b</p>");
    std::string c = page("c.html", "<p>c</p>");
    std::string d = page("d.html", "<p>d</p>");
    DocList *list = app->documents;
    int index = -1;
    ASSERT_EQ(DocList_replace(list, &index, url(a)), 0);
    Edr_Doc *da = list->doc;
    index = -1;
    ASSERT_EQ(DocList_replace(list, &index, url(b)), 0);
    Edr_Doc *db = list->doc;
    ASSERT_EQ(DocList_indexOf(list, da), 1);

    Edr_Doc *out = nullptr;
    ASSERT_EQ(DocList_openInCurrent(list, da, url(c), &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out, da) << "the record whose load ran was loaded again";
    EXPECT_EQ(DocList_indexOf(list, out), 1);
    EXPECT_EQ(list->doc, db) << "the front changed";
    EXPECT_EQ(DocList_count(list), 2);
    char16_t *text = Edr_Url_toText(list->entries[1].url);
    EXPECT_NE(utf8(text).find("c.html"), std::string::npos);
    Pal_Mem_free(text);

    ASSERT_EQ(DocList_openInCurrent(list, db, url(d), &out), 0);
    EXPECT_EQ(out, list->doc);
    EXPECT_NE(out, db);
    EXPECT_EQ(DocList_count(list), 2);
    text = Edr_Url_toText(list->url);
    EXPECT_NE(utf8(text).find("d.html"), std::string::npos);
    Pal_Mem_free(text);

    EXPECT_EQ(DocList_openInCurrent(list, da, url(a), &out), APP_ERR_NO_ENTRY) << "a document no entry holds";
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(DocList_openInCurrent(list, nullptr, url(a), &out), APP_ERR_NULL);
    EXPECT_EQ(DocList_openInCurrent(list, list->doc, nullptr, &out), APP_ERR_NULL);
    EXPECT_EQ(DocList_openInCurrent(nullptr, list->doc, url(a), nullptr), APP_ERR_NULL);
    EXPECT_EQ(DocList_count(list), 2);
}

// A page that fails behind the current one keeps its failure: shown later, it is not loading.
TEST_F(Documents, APageFailingBehindTheCurrentOneIsMarkedFailed)
{
    std::string missing = dir + "/nothing-here.html";
    std::string b = page("b.html", "<p>b</p>");
    ASSERT_EQ(App_openDocumentUrl(app, url(missing)), 0);
    ASSERT_EQ(App_openDocumentNew(app, url(b)), 0);
    ASSERT_TRUE(drainUntil([&] { return loadStateOf(1) == 32 && loadStateOf(0) == 32; }));
    EXPECT_EQ(app->documents->entries[1].failed, 1);
    EXPECT_EQ(app->documents->failed, 0);
    EXPECT_TRUE(g_prompts.asked.empty()) << "no message for a page not shown";
    ASSERT_EQ(App_showDocument(app, 1), 0);
    EXPECT_EQ(app->documents->failed, 1);
    EXPECT_EQ(app->navigationPending, 0);
}

// The running loads are the front's: a page still loading that comes to the front when the front
// is closed is tracked again (the controls offer to stop it).
TEST_F(Documents, APageStillLoadingThatComesToTheFrontIsTracked)
{
    std::string a = page("a.html", "<p>a</p>");
    std::string b = page("b.html", "<p>b</p>");
    DocList *list = app->documents;
    int32_t state = 0;
    // Nothing is drained: both pages are still loading as far as the list knows.
    ASSERT_EQ(App_openDocumentUrl(app, url(a)), 0);
    Edr_Doc *da = list->doc;
    ASSERT_EQ(App_openDocumentNew(app, url(b)), 0);
    EXPECT_FALSE(LoadList_getState(da, &state, &list->loads)) << "a page behind is tracked";
    ASSERT_EQ(App_closeDocumentAt(app, 0), 0);
    ASSERT_EQ(list->doc, da);
    EXPECT_TRUE(LoadList_getState(da, &state, &list->loads)) << "the new front is not tracked";
}

// A page's refresh to another page: with the policy "always ask", the user is asked with both
// addresses; no keeps the page, yes opens the next one in its place.
TEST_F(Documents, ARefreshAsksTheUserFirstWhenThePolicySaysSo)
{
    Config_setIntA(engine, engine->pal.config, nullptr, "Drovan_httpRedirectionPolicy", 1, 0);
    std::string next = page("next.html", "<p>next</p>");
    std::string meta = "<html><head><meta http-equiv=\"refresh\" content=\"0;url=next.html\"></head><body>x</body></html>";
    std::string a = page("a.html", meta.c_str());
    for (intptr_t reply : {0, 1}) {
        SCOPED_TRACE(reply);
        {
            std::lock_guard<std::mutex> g(g_prompts.lock);
            g_prompts.asked.clear();
            g_prompts.reply = reply;
        }
        ASSERT_EQ(App_openDocumentUrl(app, url(a)), 0);
        Edr_Doc *first = app->documents->doc;
        auto asked = [&] {
            std::lock_guard<std::mutex> g(g_prompts.lock);
            return !g_prompts.asked.empty();
        };
        ASSERT_TRUE(drainUntil(asked));
        std::u16string text;
        {
            std::lock_guard<std::mutex> g(g_prompts.lock);
            text = g_prompts.asked[0];
        }
        std::string t = utf8(text.c_str());
        EXPECT_EQ(t.rfind("00202\n", 0), 0u) << t;
        EXPECT_NE(t.find("a.html\n"), std::string::npos) << t;
        EXPECT_NE(t.find("next.html"), std::string::npos) << t;
        if (reply) {
            ASSERT_TRUE(drainUntil([&] { return app->documents->doc != first; }));
            char16_t *u = Edr_Url_toText(app->documents->url);
            EXPECT_NE(utf8(u).find("next.html"), std::string::npos);
            Pal_Mem_free(u);
        } else {
            // Refused: the page stays once everything it started has come in.
            // The refused answer went to the redirection job, which asks for the page only after
            // it; nothing else is armed, so cancelling just waits for that job to end. Whatever it
            // asked for is then on the engine's queue, in the inbox once a marker behind it is
            // through, and handled by the drain.
            ASSERT_TRUE(drainUntil([&] { return app->documents->loadState == 32; }));
            EXPECT_EQ(Doc_redirectPending(first), 0);
            Doc_cancelRedirect(first);
            ASSERT_TRUE(engineQueuePassed());
            App_EventInbox_drain(inbox);
            EXPECT_EQ(app->documents->doc, first);
        }
        EXPECT_EQ(DocList_count(app->documents), 1);
    }
}

// The default settings hold the choice to be asked before the current document is replaced; a
// document's own request (a followed link) loads where its document is and opens without asking.
TEST_F(Documents, AFollowedLinkOpensWithoutAskingUnderTheDefaultSettings)
{
    App_Settings settings{};
    settings.userFlags = 0x1d01e52; /* the default, portrait */
    app->settings = &settings;
    std::string a = page("a.html", "<p>a</p>");
    std::string b = page("b.html", "<p>b</p>");
    g_prompts.reply = 0;
    ASSERT_EQ(App_navigate(app, url(a), 1), 0);
    Edr_Doc *first = app->documents->doc;
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(App_navigate(app, url(b), 1), 0);
    EXPECT_TRUE(g_prompts.asked.empty()) << "a followed link asked";
    EXPECT_NE(app->documents->doc, first);
    EXPECT_EQ(DocList_count(app->documents), 1);
    app->settings = nullptr;
}

// The shell's word on URLs that need a connection (host callback 10): what it was asked about and
// what it answers, and whether it stops the program while asked.
struct AllowHost {
    std::vector<std::string> asked;
    intptr_t answer = 1;
    bool stopWhileAsked = false;
    App_RunState *run = nullptr;
} g_allow;

void allowHost(int code, void *data)
{
    if (code != APP_HOST_LOADER_FLAGS)
        return;
    App_LoaderRequest *r = (App_LoaderRequest *)data;
    EXPECT_EQ(r->allow, 1) << "the allow word does not start at 1";
    char16_t *u = Edr_Url_toText(r->url);
    g_allow.asked.push_back(utf8(u));
    Pal_Mem_free(u);
    r->allow = g_allow.answer;
    if (g_allow.stopWhileAsked)
        g_allow.run->stop = 1;
}

// Here a file whose name starts with "net-" stands for a URL served by a loader with a connection.
intptr_t netLoaderFlags(Engine_Context *, Url *url)
{
    char16_t *u = Edr_Url_toText(url);
    const bool net = utf8(u).find("/net-") != std::string::npos;
    Pal_Mem_free(u);
    return net ? 1 : 0;
}

// A URL that needs a connection opens only when the shell leaves the allow word set: refused, the
// page shown stays and the user reads why; with the program stopping meanwhile, nothing opens and
// nothing is shown; a URL served here never asks.
TEST_F(Documents, AURLThatNeedsAConnectionOpensOnlyWhenTheShellAllowsIt)
{
    App_RunState run{};
    app->runState = &run;
    app->hostCallback = allowHost;
    App_setLoaderFlagsQuery(netLoaderFlags);
    struct Case {
        const char *name;
        intptr_t answer;
        bool stop;
        bool asks, opens, message;
    } cases[] = {
        {"net-a.html", 1, false, true, true, false},
        {"net-b.html", 0, false, true, false, true},
        {"net-c.html", 1, true, true, false, false},
        {"local.html", 0, false, false, true, false},
    };
    std::string first = page("first.html", "<p>first</p>");
    ASSERT_EQ(App_navigate(app, url(first), 1), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = page(c.name, "<p>next</p>");
        g_allow = AllowHost{};
        g_allow.answer = c.answer;
        g_allow.stopWhileAsked = c.stop;
        g_allow.run = &run;
        run.stop = 0;
        Edr_Doc *before = app->documents->doc;
        const int rc = App_navigate(app, url(path), 1);
        ASSERT_EQ(g_allow.asked.size(), c.asks ? 1u : 0u);
        if (c.asks) {
            EXPECT_EQ(g_allow.asked[0], "file://root" + path);
        }
        EXPECT_EQ(rc == 0, c.opens) << rc;
        EXPECT_EQ(app->documents->doc != before, c.opens);
        char16_t *shown = Edr_Url_toText(app->documents->url);
        EXPECT_EQ(utf8(shown).find(c.name) != std::string::npos, c.opens) << utf8(shown);
        Pal_Mem_free(shown);
        ASSERT_EQ(app->messagePanel != nullptr, c.message);
        if (app->messagePanel) {
            EXPECT_TRUE(std::u16string(app->messagePanel->text) == u"00075");
            MessagePanel_destroy(app, app->messagePanel);
            app->messagePanel = nullptr;
        }
    }
    EXPECT_EQ(DocList_count(app->documents), 1);
    App_setLoaderFlagsQuery(nullptr);
    app->runState = nullptr;
}

// A page replacing the one shown loads only once the engine has given back the old page (its
// freed notice): here the test keeps a user of the old page, as a job still running would. A
// second page asked for meanwhile takes the first one's place and waits as well; the page that
// never loaded is dropped (the sanitizer sees its URL freed).
TEST_F(Documents, AReplacingPageLoadsOnlyAfterTheOldDocumentIsFreed)
{
    std::string a = page("a.html", "<html><head><title>Alpha</title></head><body><p>a</p></body></html>");
    std::string b = page("b.html", "<p>b</p>");
    std::string c = page("c.html", "<html><head><title>Gamma</title></head><body><p>c</p></body></html>");
    DocList *list = app->documents;
    ASSERT_EQ(App_openDocumentUrl(app, url(a)), 0);
    Edr_Doc *da = list->doc;
    // The first page has nothing to wait for: it loads at once (its load runs on the engine's
    // threads, so its state code may already have moved on).
    EXPECT_EQ(list->entries[0].waitFor, nullptr);
    EXPECT_EQ(list->entries[0].pending, nullptr);
    ASSERT_TRUE(drainUntil([&] { return list->loadState == 32; }));
    Edr_Doc_addRef(da);

    ASSERT_EQ(App_openDocumentUrl(app, url(b)), 0);
    Edr_Doc *db = list->doc;
    ASSERT_NE(db, da);
    // It keeps its address for later and holds the old page: a load started now would only show
    // in the state code once the engine's thread got to it.
    EXPECT_EQ(list->entries[0].waitFor, da);
    EXPECT_NE(list->entries[0].pending, nullptr) << "loaded while the old page was still in use";
    ASSERT_TRUE(engineQueuePassed());
    App_EventInbox_drain(inbox);
    EXPECT_EQ(Edr_Doc_getStateCode(db), EDR_STATE_NEW) << "loaded while the old page was still in use";
    EXPECT_EQ(list->loadState, 1) << "the waiting page counts as loading";

    ASSERT_EQ(App_openDocumentUrl(app, url(c)), 0);
    Edr_Doc *dc = list->doc;
    ASSERT_NE(dc, db);
    EXPECT_EQ(DocList_count(list), 1);
    EXPECT_EQ(list->entries[0].waitFor, da) << "waits for the never-loaded page instead of the old one";
    EXPECT_NE(list->entries[0].pending, nullptr);
    ASSERT_TRUE(engineQueuePassed());
    App_EventInbox_drain(inbox);
    EXPECT_EQ(Edr_Doc_getStateCode(dc), EDR_STATE_NEW);

    Edr_Doc_release(da); /* the old page is freed now; its notice lets the new one load */
    ASSERT_TRUE(drainUntil([&] { return list->loadState == 32; }));
    EXPECT_EQ(list->failed, 0);
    EXPECT_EQ(list->doc, dc);
    EXPECT_EQ(Edr_Doc_getStateCode(dc), EDR_STATE_HTML);
    EXPECT_EQ(title(0), "Gamma");
    EXPECT_EQ(list->entries[0].waitFor, nullptr);
    EXPECT_EQ(list->entries[0].pending, nullptr);
}

// A page opened after the last one was closed waits for that one as well; closing a page that
// still waits lets go of its hold and its URL.
TEST_F(Documents, APageOpenedAfterACloseWaitsForTheClosedOne)
{
    std::string a = page("a.html", "<p>a</p>");
    std::string b = page("b.html", "<html><head><title>Beta</title></head><body><p>b</p></body></html>");
    DocList *list = app->documents;
    ASSERT_EQ(App_openDocumentUrl(app, url(a)), 0);
    Edr_Doc *da = list->doc;
    ASSERT_TRUE(drainUntil([&] { return list->loadState == 32; }));
    Edr_Doc_addRef(da);
    ASSERT_EQ(App_closeDocumentAt(app, 0), 0);
    EXPECT_EQ(DocList_count(list), 0);

    // Opened and closed again while waiting: nothing of it stays.
    ASSERT_EQ(App_openDocumentNew(app, url(b)), 0);
    EXPECT_EQ(list->entries[0].waitFor, da);
    ASSERT_EQ(App_closeDocumentAt(app, 0), 0);
    EXPECT_EQ(DocList_count(list), 0);

    ASSERT_EQ(App_openDocumentNew(app, url(b)), 0);
    Edr_Doc *db = list->doc;
    EXPECT_EQ(list->entries[0].waitFor, da);
    EXPECT_NE(list->entries[0].pending, nullptr) << "loaded while the closed page was still in use";
    ASSERT_TRUE(engineQueuePassed());
    App_EventInbox_drain(inbox);
    EXPECT_EQ(Edr_Doc_getStateCode(db), EDR_STATE_NEW) << "loaded while the closed page was still in use";

    Edr_Doc_release(da);
    ASSERT_TRUE(drainUntil([&] { return list->loadState == 32; }));
    EXPECT_EQ(list->failed, 0);
    EXPECT_EQ(title(0), "Beta");
}

// Stopping while the new page waits for the old one: when the old one is given back, nothing
// loads, and the page counts as complete.
TEST_F(Documents, StoppingAWaitingPageKeepsItFromLoading)
{
    std::string a = page("a.html", "<p>a</p>");
    std::string b = page("b.html", "<p>b</p>");
    DocList *list = app->documents;
    ASSERT_EQ(App_CallQueue_create(&app->callQueue, nullptr, nullptr), 0);
    ASSERT_EQ(App_openDocumentUrl(app, url(a)), 0);
    Edr_Doc *da = list->doc;
    ASSERT_TRUE(drainUntil([&] { return list->loadState == 32; }));
    Edr_Doc_addRef(da);
    ASSERT_EQ(App_openDocumentUrl(app, url(b)), 0);
    Edr_Doc *db = list->doc;
    App_stopLoading(app);
    EXPECT_EQ(App_CallQueue_run(app->callQueue), 1);
    EXPECT_EQ(list->loadState, 32);
    EXPECT_EQ(list->entries[0].pending, nullptr);

    Edr_Doc_release(da);
    ASSERT_TRUE(drainUntil([&] { return list->entries[0].waitFor == nullptr; }));
    ASSERT_TRUE(engineQueuePassed());
    App_EventInbox_drain(inbox);
    EXPECT_EQ(list->doc, db);
    EXPECT_EQ(Edr_Doc_getStateCode(db), EDR_STATE_NEW) << "the stopped page loaded";
    EXPECT_EQ(list->loadState, 32);
    App_CallQueue_destroy(app->callQueue);
    app->callQueue = nullptr;
}

// Stop reaches every page waiting to load, the one behind the front as well: none loads, and each
// counts as complete, so the one behind does not show as loading for ever once it is in front.
TEST_F(Documents, StoppingCompletesAWaitingPageBehindTheFront)
{
    std::string a = page("a.html", "<p>a</p>");
    std::string b = page("b.html", "<p>b</p>");
    std::string c = page("c.html", "<p>c</p>");
    DocList *list = app->documents;
    ASSERT_EQ(App_CallQueue_create(&app->callQueue, nullptr, nullptr), 0);
    ASSERT_EQ(App_openDocumentUrl(app, url(a)), 0);
    Edr_Doc *da = list->doc;
    ASSERT_TRUE(drainUntil([&] { return list->loadState == 32; }));
    Edr_Doc_addRef(da);
    // b replaces a and waits; c, a new entry in front, takes over the hold on a and waits too.
    ASSERT_EQ(App_openDocumentUrl(app, url(b)), 0);
    ASSERT_EQ(App_openDocumentNew(app, url(c)), 0);
    ASSERT_EQ(DocList_count(list), 2);
    EXPECT_EQ(list->entries[1].waitFor, da);
    EXPECT_NE(list->entries[1].pending, nullptr);
    App_stopLoading(app);
    EXPECT_EQ(App_CallQueue_run(app->callQueue), 1);
    EXPECT_EQ(list->entries[1].pending, nullptr);
    EXPECT_EQ(loadStateOf(1), 32) << "the page behind still counts as loading";

    Edr_Doc_release(da);
    ASSERT_TRUE(drainUntil([&] { return list->entries[1].waitFor == nullptr; }));
    ASSERT_EQ(App_showDocument(app, 1), 0);
    EXPECT_EQ(list->loadState, 32);
    EXPECT_EQ(app->navigationPending, 0) << "the stopped page shows as loading";
    App_CallQueue_destroy(app->callQueue);
    app->callQueue = nullptr;
}

// The program ends while a page waits for the old one: the list lets go of every hold it has on
// the old page, so the old page's record goes once its last user does. (The engine's records come
// from its own allocator, out of the leak checker's sight: the test counts the holds.)
TEST_F(Documents, AListDestroyedWhileAPageWaitsLetsGoOfTheOldPage)
{
    std::string a = page("a.html", "<p>a</p>");
    std::string b = page("b.html", "<p>b</p>");
    DocList *l = DocList_create(engine);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(DocList_open(l, url(a)), 0);
    Edr_Doc *da = l->doc;
    Edr_Doc *watch = nullptr;
    Edr_Doc_hold(&watch, da);
    Edr_Doc_addRef(da);
    ASSERT_EQ(DocList_open(l, url(b)), 0);
    EXPECT_EQ(l->entries[0].waitFor, da);
    EXPECT_NE(l->entries[0].pending, nullptr);
    DocList_destroy(l);
    Edr_Doc_release(da);
    // The freed notice and whatever else named the old page have been handed out and let go.
    ASSERT_TRUE(engineQueuePassed());
    App_EventInbox_drain(inbox);
    Pal_Mutex_lock(&watch->recordMutex);
    const int32_t holds = watch->holds, users = watch->users;
    Pal_Mutex_unlock(&watch->recordMutex);
    EXPECT_EQ(users, 0);
    EXPECT_EQ(holds, 1) << "a hold besides the test's own is left on the old page";
    Edr_Doc_releaseHold(watch);
}


} // namespace

namespace {

// The shown page as the controls see it: 120 by 300 at its own size, at the view's top-left
// corner; the zooms asked of it are kept.
std::vector<int32_t> g_zooms;
int32_t pageScale(AppContext *) { return 0x10000; }
int pageRect(AppContext *, int32_t r[4])
{
    r[0] = r[1] = 0;
    r[2] = 120;
    r[3] = 300;
    return 0;
}
int pageZoom(AppContext *, int32_t zoom, int32_t, int32_t, int)
{
    g_zooms.push_back(zoom);
    return 1;
}

} // namespace

// Once the shown page's layout is done, the zoom control fits it again as the user last asked (the
// fit-width zoom of a 120-wide page on a 240-wide view is 2.0); with no fit asked for, the zoom the
// page has is left alone.
TEST_F(Documents, AFinishedLayoutFitsTheShownPageAgain)
{
    std::string a = page("a.html", "<p>a</p>");
    std::string b = page("b.html", "<p>b</p>");
    ASSERT_EQ(UiDocView_create(app, 240, 320, &app->docView), 0);
    ASSERT_EQ(DocControls_create(app, &app->docControls), 0);
    app->docControls->ops = DocControls_PageOps{pageScale, pageRect, pageZoom, nullptr, nullptr, nullptr};
    g_zooms.clear();
    ASSERT_EQ(App_openDocumentUrl(app, url(a)), 0);
    ASSERT_TRUE(drainUntil([&] { return app->documents->loadState == 32; }));
    EXPECT_TRUE(g_zooms.empty()) << "a page nobody asked to fit was zoomed";

    app->docControls->zoom->fitKind = UI_FIT_WIDTH;
    ASSERT_EQ(App_openDocumentUrl(app, url(b)), 0);
    ASSERT_TRUE(drainUntil([&] { return app->documents->loadState == 32 && !g_zooms.empty(); }));
    EXPECT_EQ(g_zooms.back(), 0x20000);
    EXPECT_EQ(app->docControls->zoom->fitKind, UI_FIT_WIDTH) << "the fit is kept for the next layout";

    DocControls_destroy(app->docControls);
    app->docControls = nullptr;
    UiDocView_destroy(app->docView);
    app->docView = nullptr;
}

// Focus navigation's keys on the document's own focus record: down from no focus takes the first
// link, down and right step forwards, up and left back; other codes move nothing.
TEST_F(Documents, FocusKeysMoveTheDocumentsFocusRecord)
{
    std::string a = page("links.html", "<p><a href='x.html'>one</a></p><p><a href='y.html'>two</a></p>"
                                       "<p><a href='z.html'>three</a></p>");
    ASSERT_EQ(App_openDocumentUrl(app, url(a)), 0);
    ASSERT_TRUE(drainUntil([&] { return app->documents->loadState == 32; }));
    Edr_Doc *doc = app->documents->doc;
    auto focused = [&]() {
        Edr_Node *e = nullptr;
        Focus_get(doc, &e, nullptr, nullptr);
        int index = -1;
        for (int i = 0; i < 3 && e; i++) {
            Edr_Node *n = Doc_findFocusableByIndex(doc, i);
            if (n == e)
                index = i;
            if (n)
                Edr_Obj_release(doc, n);
        }
        if (e)
            Edr_Obj_release(doc, e);
        return index;
    };
    EXPECT_EQ(App_focusKeyOnDocument(doc, 45), 0) << "up from no focus";
    EXPECT_EQ(focused(), -1);
    const struct {
        int code, moved, index;
    } steps[] = {{47, 1, 0}, {47, 1, 1}, {43, 1, 2}, {45, 1, 1}, {41, 1, 0}, {19, 0, 0}, {0, 0, 0}};
    for (const auto &s : steps) {
        EXPECT_EQ(App_focusKeyOnDocument(doc, s.code), s.moved) << s.code;
        EXPECT_EQ(focused(), s.index) << s.code;
    }
    EXPECT_EQ(App_focusKeyOnDocument(nullptr, 47), 0);
}

namespace {

// A page as the controls see it after a zoom around its top-left corner at the view's corner:
// w by h at its own size, shown at the scale last asked for; zooms and pans are kept.
struct FitPage {
    int32_t scale = 0x8000;
    int32_t w = 120, h = 300;
    int fixed = 0;
    int placed = 1;
    std::vector<std::vector<int32_t>> zooms;
    std::vector<std::vector<int32_t>> pans;
};
FitPage g_fit;
int32_t fitScale(AppContext *) { return g_fit.scale; }
int fitRect(AppContext *, int32_t r[4])
{
    r[0] = r[1] = 0;
    r[2] = (int32_t)((int64_t)g_fit.w * g_fit.scale >> 16);
    r[3] = (int32_t)((int64_t)g_fit.h * g_fit.scale >> 16);
    return 0;
}
int fitZoom(AppContext *, int32_t zoom, int32_t x, int32_t y, int)
{
    g_fit.zooms.push_back({zoom, x, y});
    g_fit.scale = zoom;
    return 1;
}
int fitPan(AppContext *, int32_t dx, int32_t dy, int)
{
    g_fit.pans.push_back({dx, dy});
    return 1;
}
int fitFixed(AppContext *) { return g_fit.fixed; }
int fitPlaced(AppContext *) { return g_fit.placed; }
int userZoom(AppContext *a, int32_t zoom, int32_t x, int32_t y, int moving) { return fitZoom(a, zoom, x, y, moving); }

} // namespace

// A new page's first layout pass fits it to the view: a page laid out to the view's width comes
// up at its own size (the zoom the page before it left is not kept), a fixed-size page wider than
// the view across the view's width; neither fit is remembered. A fit chosen from the menu goes
// through the zoom control and holds for the next page; the user's own zoom then drops it.
TEST_F(Documents, ANewPageComesUpAtItsOwnFitUnlessTheUserChoseOne)
{
    const std::string pages[] = {page("a.html", "<p>a</p>"), page("b.html", "<p>b</p>"),
                                 page("c.html", "<p>c</p>"), page("d.html", "<p>d</p>")};
    ASSERT_EQ(App_CallQueue_create(&app->callQueue, nullptr, nullptr), 0);
    ASSERT_EQ(UiDocView_create(app, 240, 320, &app->docView), 0);
    ASSERT_EQ(DocControls_create(app, &app->docControls), 0);
    app->docControls->ops = DocControls_PageOps{fitScale, fitRect, fitZoom, fitPan, nullptr, fitFixed};
    app->docView->zoomTo = userZoom;
    app->mode = APP_MODE_DOCUMENT;
    g_fit = FitPage{};
    auto open = [&](const std::string &path) {
        const size_t before = g_fit.zooms.size();
        EXPECT_EQ(App_openDocumentUrl(app, url(path)), 0);
        return drainUntil([&] { return app->documents->loadState == 32 && g_fit.zooms.size() > before; });
    };

    // Left at half size by the page before: the new page comes back to its own size.
    ASSERT_TRUE(open(pages[0])) << "the new page was not fitted";
    EXPECT_EQ(g_fit.zooms.back(), (std::vector<int32_t>{0x10000, 0, 0}));
    EXPECT_EQ(app->docControls->zoom->fitKind, 0) << "the first fit is remembered";
    EXPECT_TRUE(UiDocView_isFitWidth(app->docView)) << "a page narrower than the view is not shown across it";

    // A fixed-size page twice the view's width: shown across the view, not remembered either.
    g_fit.fixed = 1;
    g_fit.w = 480;
    ASSERT_TRUE(open(pages[1])) << "the wide page was not fitted";
    EXPECT_EQ(g_fit.zooms.back()[0], 0x8000);
    EXPECT_EQ(app->docControls->zoom->fitKind, 0);
    EXPECT_TRUE(UiDocView_isFitWidth(app->docView));

    // The menu's fit page: through the zoom control (480 x 300 into 240 x the view's room).
    const size_t before = g_fit.zooms.size();
    App_fitPage(app);
    App_CallQueue_run(app->callQueue);
    ASSERT_EQ(g_fit.zooms.size(), before + 1) << "the menu's fit page did not zoom";
    EXPECT_EQ(g_fit.zooms.back()[0], 0x8000);
    EXPECT_EQ(app->docControls->zoom->fitKind, UI_FIT_PAGE);
    EXPECT_FALSE(UiDocView_isFitWidth(app->docView));
    // ... which the next page keeps: 120 x 300 whole into the 240 x 320 screen, 320 / 300.
    g_fit.fixed = 0;
    g_fit.w = 120;
    ASSERT_TRUE(open(pages[2]));
    EXPECT_NEAR(g_fit.zooms.back()[0], (320 << 16) / 300, 0x10000 / 100);
    EXPECT_EQ(app->docControls->zoom->fitKind, UI_FIT_PAGE);

    // The menu's fit width, the same way; then the user's own zoom key drops the chosen fit.
    App_fitPageWidth(app);
    App_CallQueue_run(app->callQueue);
    EXPECT_NEAR(g_fit.zooms.back()[0], 0x20000, 0x20000 / 50) << "120 pixels wide to 240";
    EXPECT_EQ(app->docControls->zoom->fitKind, UI_FIT_WIDTH);
    EXPECT_TRUE(UiDocView_isFitWidth(app->docView));
    UiDocView_handleChar(app->docView, '-');
    EXPECT_EQ(g_fit.zooms.back()[0], 0x10000 * 2 / 3) << "(without a display the view reads the scale as 1.0)";
    EXPECT_EQ(app->docControls->zoom->fitKind, 0) << "the user's zoom leaves the chosen fit standing";
    ASSERT_TRUE(open(pages[3]));
    EXPECT_EQ(g_fit.zooms.back(), (std::vector<int32_t>{0x10000, 0, 0}));

    DocControls_destroy(app->docControls);
    app->docControls = nullptr;
    UiDocView_destroy(app->docView);
    app->docView = nullptr;
    App_CallQueue_destroy(app->callQueue);
    app->callQueue = nullptr;
}

// The user's own zoom on a new page whose first fit still waits for the display to place it
// stands: the first fit is not applied over it once the page is placed.
TEST_F(Documents, TheUsersZoomStandsOverAFirstFitStillWaiting)
{
    const std::string a = page("a.html", "<p>a</p>"), b = page("b.html", "<p>b</p>");
    ASSERT_EQ(App_CallQueue_create(&app->callQueue, nullptr, nullptr), 0);
    ASSERT_EQ(UiDocView_create(app, 240, 320, &app->docView), 0);
    ASSERT_EQ(DocControls_create(app, &app->docControls), 0);
    app->docControls->ops = DocControls_PageOps{fitScale, fitRect, fitZoom, fitPan, fitPlaced, fitFixed};
    app->docView->zoomTo = userZoom;
    app->mode = APP_MODE_DOCUMENT;
    g_fit = FitPage{};
    ASSERT_EQ(App_openDocumentUrl(app, url(a)), 0);
    ASSERT_TRUE(drainUntil([&] { return app->documents->loadState == 32 && !g_fit.zooms.empty(); }));
    Edr_Doc *first = app->documents->doc;

    g_fit.placed = 0;
    ASSERT_EQ(App_openDocumentUrl(app, url(b)), 0);
    ASSERT_TRUE(drainUntil([&] {
        return app->documents->doc != first && app->documents->loadState == 32 &&
               app->documents->fittedSerial == app->documents->docSerial;
    }));
    ASSERT_EQ(app->docControls->refitPending, 2);
    UiDocView_handleChar(app->docView, '-');
    const size_t zooms = g_fit.zooms.size(), pans = g_fit.pans.size();
    ASSERT_EQ(g_fit.zooms.back()[0], 0x10000 * 2 / 3) << "the zoom key did not zoom";
    g_fit.placed = 1;
    DocControls_tick(app->docControls);
    EXPECT_EQ(g_fit.zooms.size(), zooms) << "the first fit undid the user's zoom";
    EXPECT_EQ(g_fit.pans.size(), pans);

    DocControls_destroy(app->docControls);
    app->docControls = nullptr;
    UiDocView_destroy(app->docView);
    app->docView = nullptr;
    App_CallQueue_destroy(app->callQueue);
    app->callQueue = nullptr;
}

// The first-fit markers name documents by the list's serial, not by address: a new document given
// the freed address of one already fitted still gets its first fit, and a fit waiting for the old
// one is not applied to it. (The new document at the old address is made by giving the front
// entry a new serial, as the list does for each document it fills.)
TEST_F(Documents, AFirstFitBelongsToTheDocumentNotToItsAddress)
{
    const std::string a = page("a.html", "<p>a</p>");
    ASSERT_EQ(App_CallQueue_create(&app->callQueue, nullptr, nullptr), 0);
    ASSERT_EQ(UiDocView_create(app, 240, 320, &app->docView), 0);
    ASSERT_EQ(DocControls_create(app, &app->docControls), 0);
    app->docControls->ops = DocControls_PageOps{fitScale, fitRect, fitZoom, fitPan, fitPlaced, fitFixed};
    app->mode = APP_MODE_DOCUMENT;
    g_fit = FitPage{};
    g_fit.placed = 0;
    ASSERT_EQ(App_openDocumentUrl(app, url(a)), 0);
    DocList *list = app->documents;
    ASSERT_TRUE(drainUntil([&] { return list->loadState == 32 && list->fittedSerial == list->docSerial; }));
    ASSERT_NE(list->docSerial, 0u);
    ASSERT_EQ(app->docControls->refitPending, 2) << "the first fit did not wait for the page";

    // Another document where the first one was: the waiting fit was the first one's.
    list->docSerial = ++list->lastSerial;
    list->entries[0].serial = list->docSerial;
    g_fit.placed = 1;
    const size_t zooms = g_fit.zooms.size();
    DocControls_tick(app->docControls);
    EXPECT_EQ(g_fit.zooms.size(), zooms) << "the old document's fit was applied to the new one";
    EXPECT_EQ(app->docControls->refitPending, 0);

    // Its own first pass gets its own first fit.
    ASSERT_EQ(Edr_postDocNote(engine, EDR_NOTE_PASS_ENDED, list->doc, 0), 0);
    EXPECT_TRUE(drainUntil([&] { return g_fit.zooms.size() > zooms; }))
        << "the new document at the old address got no first fit";
    EXPECT_EQ(list->fittedSerial, list->docSerial);

    DocControls_destroy(app->docControls);
    app->docControls = nullptr;
    UiDocView_destroy(app->docView);
    app->docView = nullptr;
    App_CallQueue_destroy(app->callQueue);
    app->callQueue = nullptr;
}

// A page's first fit waits until the display has placed the page. When the user brings another
// document to the front before that, the fit is dropped: the page in front keeps the view it came
// back with, whether the controls tick first or a late pass of the page in front comes first.
TEST_F(Documents, AFitWaitingForItsPageIsNotAppliedToTheDocumentBroughtToTheFront)
{
    const std::string a = page("a.html", "<p>a</p>"), b = page("b.html", "<p>b</p>"),
                      c = page("c.html", "<p>c</p>");
    ASSERT_EQ(App_CallQueue_create(&app->callQueue, nullptr, nullptr), 0);
    ASSERT_EQ(UiDocView_create(app, 240, 320, &app->docView), 0);
    ASSERT_EQ(DocControls_create(app, &app->docControls), 0);
    app->docControls->ops = DocControls_PageOps{fitScale, fitRect, fitZoom, fitPan, fitPlaced, fitFixed};
    app->mode = APP_MODE_DOCUMENT;
    g_fit = FitPage{};

    ASSERT_EQ(App_openDocumentUrl(app, url(a)), 0);
    ASSERT_TRUE(drainUntil([&] { return app->documents->loadState == 32 && !g_fit.zooms.empty(); }));
    Edr_Doc *first = app->documents->doc;

    // A new page's first pass ends while the display has not placed it yet; then the user goes
    // back to the first page, which shows at half its size as it was left.
    auto pendingThenBack = [&](const std::string &path) {
        g_fit.placed = 0;
        ASSERT_EQ(App_openDocumentNew(app, url(path)), 0);
        ASSERT_TRUE(drainUntil([&] {
            return app->documents->doc != first && app->documents->loadState == 32 &&
                   app->documents->fittedSerial == app->documents->docSerial;
        }));
        ASSERT_EQ(app->docControls->refitPending, 2) << "the first fit did not wait for the page";
        ASSERT_EQ(App_showDocument(app, 1), 0);
        ASSERT_EQ(app->documents->doc, first);
        g_fit.scale = 0x8000;
    };
    auto nothingFitted = [&](const char *how) {
        const size_t zooms = g_fit.zooms.size(), pans = g_fit.pans.size();
        g_fit.placed = 1;
        DocControls_tick(app->docControls);
        EXPECT_EQ(g_fit.zooms.size(), zooms) << how << ": the other page's first fit zoomed the page in front";
        EXPECT_EQ(g_fit.pans.size(), pans) << how;
        EXPECT_EQ(app->docControls->refitPending, 0) << how;
    };

    ASSERT_NO_FATAL_FAILURE(pendingThenBack(b));
    DocControls_tick(app->docControls);
    EXPECT_EQ(app->docControls->refitPending, 0) << "the other page's fit still waits";
    nothingFitted("a tick first");

    ASSERT_NO_FATAL_FAILURE(pendingThenBack(c));
    DocControls_layoutDone(app->docControls, UI_DOC_EVENT_LAID_OUT, 0);
    EXPECT_NE(app->docControls->refitPending, 2) << "a later pass made the page in front a new page";
    nothingFitted("a pass first");

    DocControls_destroy(app->docControls);
    app->docControls = nullptr;
    UiDocView_destroy(app->docView);
    app->docView = nullptr;
    App_CallQueue_destroy(app->callQueue);
    app->callQueue = nullptr;
}
