// A page left for another comes back where the user left it when it is reached again through the
// history: going back or forward along the trail, or opening its history entry, brings back the
// scale and the place the entry kept, once the page is laid out and first fitted. A bookmark, an
// entry never left, and a page the user moves while it loads open as any page does.
#include "app_engine_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bookmarks.h"
#include "ui/navtrail.h"
#include "ui/ui_doccontrols.h"
#include "ui/ui_docview.h"
#include "ui/ui_screen.h"
#include "ui/ui_widget.h"
#include "ui/ui_zoomcontrol.h"
#include "edr_url.h"
#include "event.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "url.h"
#include "ustring.h"

namespace {

char16_t *keyText(int id)
{
    char key[8];
    snprintf(key, sizeof key, "%05d", id);
    return Ustring_fromAscii(key);
}

bool reddish(uint16_t p) { return (p >> 11) > 24 && ((p >> 5) & 63) < 16 && (p & 31) < 8; }
bool bluish(uint16_t p) { return (p >> 11) < 8 && ((p >> 5) & 63) < 16 && (p & 31) > 24; }

struct HistoryView : ::testing::Test, AppOnEngine {
    App_HostServices host{};
    App_RunState runState{};
    std::string dir, tall, other, lists;
    char16_t *base = nullptr;

    void SetUp() override
    {
        host.getText = keyText;
        App_setHostServices(&host);
        char tmpl[] = "dvhistviewXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        char *full = realpath(tmpl, nullptr);
        ASSERT_NE(full, nullptr);
        dir = full;
        free(full);
        ASSERT_NO_FATAL_FAILURE(start(false));
        app->settingsStore = engine->pal.config;
        app->mode = app->requestedMode = APP_MODE_DOCUMENT;
        app->retryMode = APP_ERR_RETRY_NONE;
        ASSERT_EQ(UiTree_create(&app->uiTree, nullptr, nullptr), 0);
        const int big = 0x7fffffff;
        app->root = UiWidget_create(app->uiTree, nullptr, 0, 0, big, big, 0);
        app->backgroundLayer = UiWidget_create(app->uiTree, app->root, 0, 0, big, big, 0);
        app->listLayer = UiWidget_create(app->uiTree, app->root, 0, 0, big, big, 0);
        ASSERT_EQ(UiScreen_create(app, &app->screen), 0);
        ASSERT_EQ(UiScreen_open(app->screen), 0);
        ASSERT_EQ(UiDocView_create(app, app->screen->width, app->screen->height, &app->docView), 0);
        ASSERT_EQ(DocControls_create(app, &app->docControls), 0);
        ASSERT_EQ(App_Display_open(app), 0);
        ASSERT_NE(app->display, nullptr) << "no display manager in the engine";
        UiScreen_setViewport(app);
        ASSERT_EQ(App_CallQueue_create(&app->callQueue, [](void *) {}, nullptr), 0);
        lists = dir + "/lists";
        base = Ustring_fromAscii((lists.substr(1) + "/hist").c_str());
        ASSERT_NE(base, nullptr);
        app->history = BookmarkList_create(nullptr, base, 4);
        ASSERT_NE(app->history, nullptr);
        app->history->sortOrder = BOOKMARK_SORT_DATE;
        char16_t *bm = Ustring_fromAscii((lists.substr(1) + "/bm").c_str());
        app->bookmarks = BookmarkList_create(nullptr, bm, 4);
        Pal_Mem_free(bm);
        ASSERT_NE(app->bookmarks, nullptr);
        ASSERT_EQ(NavTrail_create(&app->trail, app->history), 0);
        // A red band at the top, a blue one 1200 pixels down: which one starts the view tells
        // where the page stands.
        tall = file("tall.html", "<html><body style='margin:0'>"
                                 "<div style='height:40px;background:#ff0000'></div><div style='height:1160px'></div>"
                                 "<div style='height:40px;background:#0000ff'></div><div style='height:3000px'></div>"
                                 "</body></html>");
        other = file("other.html", "<html><body style='margin:0'><p>another page</p>"
                                   "<div style='height:2000px'></div></body></html>");
    }
    void TearDown() override
    {
        if (app) {
            NavTrail_destroy(&app->trail);
            BookmarkList_destroy(app->history);
            BookmarkList_destroy(app->bookmarks);
            app->history = app->bookmarks = nullptr;
            App_CallQueue_destroy(app->callQueue);
            app->callQueue = nullptr;
            DocControls_destroy(app->docControls);
            app->docControls = nullptr;
            UiDocView_destroy(app->docView);
            app->docView = nullptr;
            App_Display_close(app);
            UiScreen_close(app->screen);
            UiTree_destroy(app->uiTree);
            app->uiTree = nullptr;
            UiScreen_destroy(app->screen);
            app->screen = nullptr;
        }
        stop();
        Pal_Mem_free(base);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        App_setHostServices(nullptr);
    }
    std::string file(const char *name, const std::string &text)
    {
        const std::string path = dir + "/" + name;
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        return path;
    }
    // One pass of the application thread's tick, as far as pages go.
    void tick()
    {
        App_EventInbox_drain(inbox);
        App_followFragment(app);
        App_CallQueue_run(app->callQueue);
        DocControls_tick(app->docControls);
        App_followView(app);
    }
    bool tickUntil(const std::function<bool()> &cond)
    {
        return eventually([&] {
            tick();
            return cond();
        });
    }
    bool pageRect(int32_t r[4]) { return App_Display_pageRect(app, r) == 0; }
    bool standsAt(int32_t down, int32_t scale)
    {
        int32_t r[4];
        return App_Display_placed(app) && pageRect(r) && r[1] == -down && App_Display_scale(app) == scale;
    }
    // Loaded, visited, first fitted and placed.
    void show(const std::string &path)
    {
        ASSERT_EQ(App_navigate(app, Edr_Url_fromAscii(("file://root" + path).c_str()), 0), 0);
        waitShown();
    }
    void waitShown()
    {
        int32_t r[4];
        ASSERT_TRUE(tickUntil([&] {
            return app->documents->loadState == 32 && app->documents->visitRecorded &&
                   app->documents->fittedSerial == app->documents->docSerial && !app->docControls->refitPending &&
                   App_Display_placed(app) && pageRect(r);
        })) << "the page never showed";
    }
    void scrollTo(int32_t down)
    {
        int32_t r[4];
        ASSERT_TRUE(pageRect(r));
        ASSERT_TRUE(App_Display_scroll(app, 0, down + r[1]));
        ASSERT_TRUE(tickUntil([&] { return App_Display_placed(app) && pageRect(r) && r[1] == -down; }))
            << "the view stopped at " << -r[1];
    }
    void zoomTo(int32_t scale)
    {
        int32_t r[4];
        ASSERT_TRUE(pageRect(r));
        ASSERT_TRUE(App_Display_zoomTo(app, scale, r[0], r[1], 0));
        app->docView->zoom = scale;
        app->docView->fitWidth = 0;
        DocControls_forgetFit(app->docControls);
        ASSERT_TRUE(tickUntil([&] { return App_Display_placed(app) && App_Display_scale(app) == scale; }));
    }
    BookmarkEntry *entryOf(BookmarkList *l, const std::string &path)
    {
        Url *u = Edr_Url_fromAscii(("file://root" + path).c_str());
        BookmarkEntry *e = BookmarkList_findByUrl(l, u);
        Edr_Url_destroy(u);
        return e;
    }
    uint16_t frameAt(int x, int y) const
    {
        return app->screen->frame[size_t(y) * size_t(app->screen->width) + size_t(x)];
    }
    // The view's top row, after the frame has been drawn from the page as it stands.
    bool topIs(bool (*colour)(uint16_t))
    {
        return tickUntil([&] { return colour(frameAt(120, 20)); });
    }
};

} // namespace

// Each way back to a page left 1200 pixels down: the trail's back step, its forward step after
// going back past it, and the page's history entry opened from the list. The page first shows at
// its top (its first fit) and then where it was left, at the scale it had.
TEST_F(HistoryView, APageReachedThroughTheHistoryComesBackWhereItWasLeft)
{
    struct Case {
        const char *how;
        int32_t scale;
    } cases[] = {{"back", 0x10000}, {"forward", 0x10000}, {"entry", 0x10000}, {"back", 0x18000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.how) + " at scale " + std::to_string(c.scale));
        const std::string how = c.how;
        if (how == "forward") {
            ASSERT_NO_FATAL_FAILURE(show(other));
        }
        ASSERT_NO_FATAL_FAILURE(show(tall));
        if (c.scale != App_Display_scale(app)) {
            ASSERT_NO_FATAL_FAILURE(zoomTo(c.scale));
        }
        ASSERT_NO_FATAL_FAILURE(scrollTo(1200));
        if (c.scale == 0x10000) {
            ASSERT_TRUE(topIs(bluish));
        }
        if (how == "forward") {
            App_goBack(app);
            ASSERT_TRUE(tickUntil([&] { return app->documents->loadState == 32 && !app->documents->viewSerial; }));
            ASSERT_NO_FATAL_FAILURE(waitShown());
        } else {
            ASSERT_NO_FATAL_FAILURE(show(other));
        }
        BookmarkEntry *e = entryOf(app->history, tall);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->panY, 1200) << "leaving the page did not keep its view";
        EXPECT_EQ(e->zoom, c.scale);
        if (how == "back")
            App_goBack(app);
        else if (how == "forward")
            App_goForward(app);
        else
            App_openEntry(app, 1, e->id);
        BookmarkEntry_release(e);
        ASSERT_TRUE(tickUntil([&] { return standsAt(1200, c.scale); }))
            << "the page did not come back to where it was left";
        if (c.scale == 0x10000) {
            EXPECT_TRUE(topIs(bluish));
        }
        // The tick that finds it there (the move may end after the last one looked) owes it no more.
        EXPECT_TRUE(tickUntil([&] { return app->documents->viewSerial == 0u; }))
            << "the view is still owed once reached";
        // It stays there: later ticks and passes do not move it back to its fit.
        for (int i = 0; i < 20; i++)
            tick();
        EXPECT_TRUE(standsAt(1200, c.scale));
        // The next case starts from a page at its own scale.
        if (c.scale != 0x10000) {
            ASSERT_NO_FATAL_FAILURE(zoomTo(0x10000));
        }
    }
}

// A link followed as soon as the page showed, before its load settled: the settling comes once
// the other page has taken its place (held back here, as on a busy machine, and let through after
// the link), or not at all. The page left is in the history and on the trail all the same, so the back button has
// somewhere to go and goes there.
TEST_F(HistoryView, APageLeftBeforeItsLoadSettledIsStillVisited)
{
    ASSERT_EQ(App_navigate(app, Edr_Url_fromAscii(("file://root" + tall).c_str()), 0), 0);
    Edr_Doc *first = app->documents->doc;
    // The tick's own drain would handle whatever the engine posts meanwhile: events are taken one
    // at a time instead, the page's settling set aside and the rest handed to an inbox of their
    // own that no engine posts to.
    std::vector<App_InboxEvent> late;
    App_EventInbox *one = nullptr;
    ASSERT_EQ(App_EventInbox_create(nullptr, &one), 0);
    one->ctx = app;
    auto tickHoldingBack = [&] {
        for (;;) {
            Pal_Mutex_lock(&inbox->mutex);
            if (inbox->count == 0) {
                Pal_Mutex_unlock(&inbox->mutex);
                break;
            }
            App_InboxEvent ev = inbox->events[0];
            memmove(inbox->events, inbox->events + 1, (size_t)(inbox->count - 1) * sizeof(App_InboxEvent));
            inbox->count--;
            Pal_Mutex_unlock(&inbox->mutex);
            if (ev.type == EVENT_TYPE_DOC && ev.hold == first &&
                (ev.kind == EDR_NOTE_IDLE || ev.kind == EDR_NOTE_IDLE_AFTER_RESULT)) {
                late.push_back(ev);
                continue;
            }
            one->events = (App_InboxEvent *)Pal_Mem_realloc(one->events, sizeof(App_InboxEvent));
            one->events[0] = ev;
            one->count = 1;
            App_EventInbox_drain(one);
        }
        App_followFragment(app);
        App_CallQueue_run(app->callQueue);
        DocControls_tick(app->docControls);
        App_followView(app);
    };
    const bool showed = eventually([&] {
        tickHoldingBack();
        return app->documents->loadState == 2 && App_Display_placed(app);
    });
    App_EventInbox_destroy(nullptr, &one);
    ASSERT_TRUE(showed) << "the page never showed";
    ASSERT_FALSE(app->documents->visitRecorded);

    ASSERT_EQ(App_navigate(app, Edr_Url_fromAscii(("file://root" + other).c_str()), 0), 0);
    if (!late.empty()) {
        Pal_Mutex_lock(&inbox->mutex);
        auto *grown = (App_InboxEvent *)Pal_Mem_realloc(inbox->events, (inbox->count + late.size()) * sizeof(App_InboxEvent));
        if (grown) {
            inbox->events = grown;
            memmove(grown + late.size(), grown, (size_t)inbox->count * sizeof(App_InboxEvent));
            memcpy(grown, late.data(), late.size() * sizeof(App_InboxEvent));
            inbox->count += (int)late.size();
        }
        Pal_Mutex_unlock(&inbox->mutex);
        ASSERT_NE(grown, nullptr);
    }
    ASSERT_NO_FATAL_FAILURE(waitShown());

    BookmarkEntry *left = entryOf(app->history, tall);
    ASSERT_NE(left, nullptr) << "the page left early is not in the history";
    BookmarkEntry *back = NavTrail_previous(app->trail);
    ASSERT_NE(back, nullptr) << "the trail has nothing to go back to";
    EXPECT_EQ(back->id, left->id);
    BookmarkEntry_release(back);
    BookmarkEntry_release(left);
    App_goBack(app);
    ASSERT_TRUE(tickUntil([&] {
        Url *u = Edr_Url_fromAscii(("file://root" + tall).c_str());
        const bool there = app->documents->url && Url_compare(app->documents->url, u, URL_PATH) == 0;
        Edr_Url_destroy(u);
        return there && app->documents->loadState == 32;
    })) << "going back did not open the page left";
}

// The page opens as any page, at its top and first fit, when the way to it keeps no view: a
// bookmark of it, and a history entry of a page never left. A page that the user moves before its
// view came back keeps the user's move.
TEST_F(HistoryView, NoViewIsForcedWhereNoneWasKeptOrTheUserMovedFirst)
{
    ASSERT_NO_FATAL_FAILURE(show(tall));
    ASSERT_NO_FATAL_FAILURE(scrollTo(1200));
    ASSERT_NO_FATAL_FAILURE(show(other));
    Url *u = Edr_Url_fromAscii(("file://root" + tall).c_str());
    BookmarkEntry *mark = nullptr;
    ASSERT_EQ(BookmarkList_add(app->bookmarks, &mark, u, u"tall", nullptr, 0), 0);
    Edr_Url_destroy(u);
    App_openEntry(app, 0, mark->id);
    ASSERT_NO_FATAL_FAILURE(waitShown());
    for (int i = 0; i < 20; i++)
        tick();
    EXPECT_TRUE(standsAt(0, 0x10000)) << "a bookmark opened at the history's view";
    EXPECT_TRUE(topIs(reddish));

    // An entry without a view (zoom 0, as one read from an old list file) opens at the page's top
    // whatever its pan words say.
    ASSERT_NO_FATAL_FAILURE(scrollTo(1200));
    BookmarkEntry *e = entryOf(app->history, other);
    ASSERT_NE(e, nullptr);
    BookmarkEntry_setViewState(e, 0, 900, 0);
    ASSERT_EQ(App_openHistoryEntry(app, e), 0);
    BookmarkEntry_release(e);
    ASSERT_NO_FATAL_FAILURE(waitShown());
    EXPECT_EQ(app->documents->viewSerial, 0u);
    for (int i = 0; i < 20; i++)
        tick();
    EXPECT_TRUE(standsAt(0, 0x10000)) << "an entry without a view moved the page";

    // The user's press while the view is still owed drops it.
    e = entryOf(app->history, tall);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->panY, 1200);
    ASSERT_EQ(App_openHistoryEntry(app, e), 0);
    BookmarkEntry_release(e);
    EXPECT_NE(app->documents->viewSerial, 0u);
    App_handleKey(app, 0);
    EXPECT_EQ(app->documents->viewSerial, 0u);
    ASSERT_NO_FATAL_FAILURE(waitShown());
    for (int i = 0; i < 20; i++)
        tick();
    EXPECT_TRUE(standsAt(0, 0x10000)) << "the kept view came after the user moved";
    BookmarkEntry_release(mark);
}

// A tick that finds a move of the page still queued leaves what waits for the page's place (a first
// fit, a place in the page, a kept view) to a later tick, and sleeps. A move that draws something
// wakes it through the screen once drawn; one that draws nothing (the page already as far as it
// goes) woke nothing, and an idle program kept the fit or the place owed for good. Each move ends
// with a wake, after which the page is placed.
TEST_F(HistoryView, AMoveOfThePageWakesTheApplicationOnceItIsDone)
{
    ASSERT_NO_FATAL_FAILURE(show(tall));
    // As far up and left as the page goes.
    ASSERT_TRUE(App_Display_scroll(app, -100000, -100000));
    int32_t top[4], r[4];
    ASSERT_TRUE(eventually([&] { return App_Display_placed(app) == 1 && pageRect(top); }));
    ASSERT_EQ(Pal_Sem_init(engine, &app->wakeSem, 0, 1), 0);
    app->wakeSemMade = 1;
    // The application thread's own wait: a wake taken, or none there.
    auto takeWake = [&] {
        int count = 0;
        Pal_Sem_getCount(&app->wakeSem, &count);
        if (count > 0)
            Pal_Sem_wait(&app->wakeSem);
        return count > 0;
    };
    const struct {
        int32_t dx, dy;
        const char *what;
    } moves[] = {
        {0, -100, "up from the page's top: nothing to draw"},
        {-100, 0, "left from the page's left edge: nothing to draw"},
        {0, 300, "down: drawn"},
        {0, -300, "back up: drawn"},
    };
    for (const auto &m : moves) {
        ASSERT_TRUE(eventually([&] { return App_Display_placed(app) == 1; }));
        while (takeWake())
            ;
        ASSERT_TRUE(App_Display_scroll(app, m.dx, m.dy)) << m.what;
        EXPECT_TRUE(eventually([&] { return takeWake() && App_Display_placed(app) == 1; }))
            << m.what << ": no wake found the page placed";
    }
    ASSERT_TRUE(pageRect(r));
    EXPECT_EQ(r[1], top[1]) << "the page did not come back where the moves began";
    app->wakeSemMade = 0;
    Pal_Sem_destroy(&app->wakeSem);
}

// A page opened at a place whose first fit is still owed when the place is looked for goes there
// after that fit. The first pass's notice can come while the display is still placing the new
// page, and the fit then waits for a later tick; the place, looked for once the page was placed,
// was gone to first, and the fit then took the page back to its top (the program, started on a
// loaded machine, sometimes showed the page's top for good).
TEST_F(HistoryView, APageOpenedAtAPlaceGoesThereAfterItsFirstFit)
{
    const std::string place = file("place.html", "<html><body style='margin:0'>"
                                                 "<div style='height:40px;background:#ff0000'></div>"
                                                 "<div style='height:1160px'></div>"
                                                 "<div id='x' style='height:40px;background:#0000ff'></div>"
                                                 "<div style='height:3000px'></div></body></html>");
    ASSERT_EQ(App_navigate(app, Edr_Url_fromAscii(("file://root" + place + "#x").c_str()), 0), 0);
    DocList *l = app->documents;
    int32_t r[4];
    // The inbox alone, until the page is laid out and placed: its place is owed and due a look.
    ASSERT_TRUE(eventually([&] {
        App_EventInbox_drain(inbox);
        return l->loadState == 32 && l->fittedSerial == l->docSerial && App_Display_placed(app) && pageRect(r);
    }));
    ASSERT_NE(l->fragmentSerial, 0u);
    ASSERT_EQ(l->fragmentLook, 1);
    // The first pass's notice as it comes while the display is still placing the page: a move of
    // the page held behind the frame.
    App_Display_lockFrame(app);
    const bool moved = App_Display_scroll(app, 0, 1);
    DocControls_layoutDone(app->docControls, UI_DOC_EVENT_LAID_OUT, 1);
    const int owed = app->docControls->refitPending;
    App_Display_unlockFrame(app);
    ASSERT_TRUE(moved);
    ASSERT_EQ(owed, 2) << "the first fit did not wait for the page's place";
    ASSERT_TRUE(eventually([&] { return App_Display_placed(app) == 1; }));
    ASSERT_TRUE(tickUntil(
        [&] { return l->fragmentSerial == 0 && !app->docControls->refitPending && App_Display_placed(app); }))
        << "the place or the fit is still owed";
    for (int i = 0; i < 20; i++)
        tick();
    EXPECT_TRUE(standsAt(1200, 0x10000)) << "the page stands at " << (pageRect(r) ? -r[1] : -1);
    EXPECT_TRUE(topIs(bluish));
}

// A page fitted to its width that goes to its place before its load is over stays there once the
// load ends. Every pass ends with the page fitted again, which takes it to its top; the place, gone
// to after an earlier pass and then no longer owed, was left there (the program showed the page's
// top once its last pass had ended).
TEST_F(HistoryView, APlaceReachedBeforeTheLoadEndsIsKeptAfterTheLastPass)
{
    const std::string place = file("place.html", "<html><body style='margin:0'>"
                                                 "<div style='height:40px;background:#ff0000'></div>"
                                                 "<div style='height:1160px'></div>"
                                                 "<div id='x' style='height:40px;background:#0000ff'></div>"
                                                 "<div style='height:3000px'></div></body></html>");
    ASSERT_NO_FATAL_FAILURE(show(tall));
    ASSERT_EQ(DocControls_fitWidth(app->docControls), 1);
    ASSERT_EQ(App_navigate(app, Edr_Url_fromAscii(("file://root" + place + "#x").c_str()), 0), 0);
    DocList *l = app->documents;
    int32_t r[4];
    ASSERT_TRUE(eventually([&] {
        App_EventInbox_drain(inbox);
        DocControls_tick(app->docControls);
        return l->loadState == 32 && l->fittedSerial == l->docSerial && !app->docControls->refitPending &&
               App_Display_placed(app) && pageRect(r);
    }));
    ASSERT_NE(l->fragmentSerial, 0u);
    const int32_t scale = App_Display_scale(app);
    // The place is looked for after a pass that is not the last: the load is not over yet.
    l->loadState = 2;
    ASSERT_TRUE(tickUntil([&] { return standsAt((1200 * scale + 0x8000) / 0x10000, scale); })) << "the place was not gone to";
    // The last pass ends, as the inbox tells it: the page is fitted again, the load is over, and
    // the place is looked for again.
    DocControls_layoutDone(app->docControls, UI_DOC_EVENT_LAID_OUT, 0);
    l->loadState = 32;
    l->fragmentLook = 1;
    ASSERT_TRUE(tickUntil(
        [&] { return l->fragmentSerial == 0 && !app->docControls->refitPending && App_Display_placed(app); }))
        << "the place or the fit is still owed";
    for (int i = 0; i < 20; i++)
        tick();
    EXPECT_TRUE(standsAt((1200 * scale + 0x8000) / 0x10000, scale)) << "the page stands at " << (pageRect(r) ? -r[1] : -1);
    EXPECT_TRUE(topIs(bluish));
}

// A redisplay asked of the tick (the run state's request) shows the page shown again in the other
// fit: a page fitted to its width is fitted whole and back again; the request is cleared, the mode
// asked for is the document's, and the page's load comes back to complete once that fit's pass has
// ended. Outside document mode only the mode is asked for.
TEST_F(HistoryView, ARedisplayShowsThePageInTheOtherFit)
{
    ASSERT_EQ(App_InputQueue_init(&runState.input), 0);
    app->runState = &runState;
    ASSERT_NO_FATAL_FAILURE(show(tall));
    const int fitWidth = app->docView->fitWidth;
    const int32_t scale = App_Display_scale(app);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        runState.redisplayRequest = 1;
        App_redisplay(app);
        EXPECT_EQ(runState.redisplayRequest, 0);
        EXPECT_EQ(app->requestedMode, APP_MODE_DOCUMENT);
        EXPECT_EQ(app->docView->fitWidth, round == 0 ? !fitWidth : fitWidth);
        ASSERT_TRUE(tickUntil([&] { return App_Display_placed(app) && app->documents->loadState == 32; }))
            << "the page stayed loading (" << app->documents->loadState << ")";
        // The tall page fitted whole is far smaller than across the view's width.
        int32_t now = 0;
        EXPECT_TRUE(tickUntil([&] {
            now = App_Display_scale(app);
            return App_Display_placed(app) && (round == 0 ? now < scale / 4 : now > scale / 2);
        })) << "scale " << now << " against " << scale;
    }
    app->mode = APP_MODE_EXPLORER;
    app->requestedMode = APP_MODE_EXPLORER;
    runState.redisplayRequest = 1;
    App_redisplay(app);
    EXPECT_EQ(app->requestedMode, APP_MODE_DOCUMENT);
    EXPECT_EQ(app->docView->fitWidth, fitWidth) << "the fit changed outside document mode";
    app->mode = APP_MODE_DOCUMENT;
    app->runState = nullptr;
    App_InputQueue_final(&runState.input);
}
