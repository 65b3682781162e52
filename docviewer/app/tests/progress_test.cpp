// Load progress of the open documents: with the program's modules on a started engine, opening a
// page gives it a tracker whose load and layout channels the inbox completes, the engine announces
// the page as completely loaded, and replacing or closing the page lets its tracker go.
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

#include "config.h"
#include "dispman.h"
#include "edr_doc.h"
#include "edr_events.h"
#include "edr_progress.h"
#include "edr_url.h"
#include "engine.h"
#include "event.h"
#include "pal_mem.h"

#include "html_progress.h"

namespace {

struct Progress : ::testing::Test, AppOnEngine {
    std::mutex lock;
    std::vector<Edr_Doc *> loaded; /* documents announced completely loaded */
    std::vector<Edr_Doc *> fronts; /* notification 19: the list's front document changed to */
    std::string dir;
    int liveBefore = 0;

    static void onDoc(Engine_Context *, Event *e, void *user, int *)
    {
        auto *self = static_cast<Progress *>(user);
        auto *n = static_cast<Edr_DocNote *>(e->payload);
        std::lock_guard<std::mutex> g(self->lock);
        if (n && n->kind == EDR_NOTE_LOADED)
            self->loaded.push_back(n->doc);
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
        auto seen = [this] {
            std::lock_guard<std::mutex> g(lock);
            return markers;
        };
        const int before = seen();
        EXPECT_EQ(Edr_postDocNote(engine, kMarkerNote, nullptr, 0), 0);
        return eventually([&] { return seen() > before; });
    }
    static constexpr int kMarkerNote = 97; /* a kind nothing in the engine or the application posts */
    int markers = 0;
    size_t frontCount()
    {
        std::lock_guard<std::mutex> g(lock);
        return fronts.size();
    }
    int loadedCount(Edr_Doc *doc)
    {
        std::lock_guard<std::mutex> g(lock);
        int c = 0;
        for (Edr_Doc *d : loaded)
            c += d == doc;
        return c;
    }
    void SetUp() override
    {
        liveBefore = Progress_liveCount();
        // In the executable's own working folder (its sandbox), not the system's temporary one.
        char tmpl[] = "dvprogressXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        char *full = realpath(tmpl, nullptr);
        ASSERT_NE(full, nullptr);
        dir = full;
        free(full);
        ASSERT_NO_FATAL_FAILURE(start(true));
        ASSERT_EQ(Engine_addEventHandler(engine, EVENT_TYPE_DOC, onDoc, this), 0);
    }
    void TearDown() override
    {
        stop([this] { Engine_removeEventHandler(engine, EVENT_TYPE_DOC, onDoc, this); });
        for (const char *f : {"/a.html", "/b.html"})
            unlink((dir + f).c_str());
        rmdir(dir.c_str());
        // Every tracker went with its document.
        EXPECT_EQ(Progress_liveCount(), liveBefore);
    }
    std::string page(const char *name, const char *text)
    {
        std::string path = dir + name;
        FILE *f = fopen(path.c_str(), "w");
        fputs(text, f);
        fclose(f);
        return path;
    }
    static bool channelComplete(void *tracker, int channel)
    {
        int32_t done = -1, total = -1;
        Progress_get(static_cast<LoadProgress *>(tracker), channel, &done, &total);
        return total == 1 && done == 1;
    }
};

TEST_F(Progress, AnOpenedPageLoadsToCompletionAndItsTrackerGoesWithIt)
{
    std::string a = page("/a.html", "<html><body><p>first page</p></body></html>");
    std::string b = page("/b.html", "<html><body><p>second page</p></body></html>");
    ASSERT_EQ(DocList_open(app->documents, Edr_Url_fromAscii(a.c_str())), 0);
    Edr_Doc *first = nullptr;
    Edr_Doc_hold(&first, app->documents->doc);
    void *tracker = Edr_ProgressList_find(app->progress, first);
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(Edr_Doc_getProgress(first), tracker);
    EXPECT_TRUE(eventually([&] { return loadedCount(first) >= 1; })) << "no notice of a complete load";
    EXPECT_TRUE(channelComplete(tracker, EDR_PROGRESS_LOAD));
    EXPECT_TRUE(channelComplete(tracker, EDR_PROGRESS_LAYOUT));

    // The next page replaces the first: the first's entry goes, the second gets its own tracker.
    ASSERT_EQ(DocList_open(app->documents, Edr_Url_fromAscii(b.c_str())), 0);
    Edr_Doc *second = app->documents->doc;
    EXPECT_EQ(Edr_ProgressList_find(app->progress, first), nullptr);
    void *next = Edr_ProgressList_find(app->progress, second);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, tracker);
    // It loads once the first page is given back, which the application thread hears through
    // its inbox.
    EXPECT_TRUE(eventually([&] {
        App_EventInbox_drain(inbox);
        return loadedCount(second) >= 1;
    }));
    EXPECT_TRUE(channelComplete(next, EDR_PROGRESS_LAYOUT));
    Edr_Doc_releaseHold(first);

    DocList_closeCurrent(app->documents);
    EXPECT_EQ(app->progress->head, nullptr);
}

// Each change of the document shown first is announced (notification 19) with the document now
// in front: opening a page, replacing it, and closing the only one (none in front).
TEST_F(Progress, TheListAnnouncesEachNewFrontDocument)
{
    std::string a = page("/a.html", "<html><body><p>first page</p></body></html>");
    std::string b = page("/b.html", "<html><body><p>second page</p></body></html>");
    ASSERT_EQ(DocList_open(app->documents, Edr_Url_fromAscii(a.c_str())), 0);
    Edr_Doc *first = app->documents->doc;
    ASSERT_TRUE(eventually([&] { return frontCount() >= 1; }));
    ASSERT_EQ(DocList_open(app->documents, Edr_Url_fromAscii(b.c_str())), 0);
    Edr_Doc *second = app->documents->doc;
    ASSERT_TRUE(eventually([&] { return frontCount() >= 2; }));
    DocList_closeCurrent(app->documents);
    ASSERT_TRUE(eventually([&] { return frontCount() >= 3; }));
    DocList_closeCurrent(app->documents); /* nothing open: nothing changes */
    // The list posts its announcements before its calls return: past a marker, none is to come.
    ASSERT_TRUE(engineQueuePassed());
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(fronts, (std::vector<Edr_Doc *>{first, second, nullptr}));
}

TEST_F(Progress, AMissingPageStillStepsItsLoadChannel)
{
    std::string missing = dir + "/nothing-here.html";
    ASSERT_EQ(DocList_open(app->documents, Edr_Url_fromAscii(missing.c_str())), 0);
    Edr_Doc *doc = app->documents->doc;
    void *tracker = Edr_ProgressList_find(app->progress, doc);
    ASSERT_NE(tracker, nullptr);
    // The failed load's result is the load channel's one step.
    EXPECT_TRUE(eventually([&] { return channelComplete(tracker, EDR_PROGRESS_LOAD); }));
}

void readyDestroy(Event *e, void *)
{
    auto *r = static_cast<Dispman_ThumbReady *>(e->payload);
    if (r)
        Edr_Doc_releaseHold(r->doc);
    Pal_Mem_free(r);
}

// A thumbnail made for a document reaches the inbox with a hold on that document: the page strip,
// which listens to the drained events, only remakes thumbnails for its own document's events.
TEST_F(Progress, AReadyThumbnailsEventKeepsItsDocument)
{
    std::string a = page("/a.html", "<html><body><p>a page</p></body></html>");
    ASSERT_EQ(DocList_open(app->documents, Edr_Url_fromAscii(a.c_str())), 0);
    Edr_Doc *doc = app->documents->doc;
    auto *r = static_cast<Dispman_ThumbReady *>(Pal_Mem_calloc(1, sizeof(Dispman_ThumbReady)));
    auto *e = static_cast<Event *>(Pal_Mem_calloc(1, sizeof(Event)));
    ASSERT_TRUE(r && e);
    Edr_Doc_addHold(doc);
    *r = {0, doc, 0, 0};
    e->type = EVENT_TYPE_THUMBNAIL;
    e->destroy = readyDestroy;
    e->payload = r;
    ASSERT_EQ(Event_post(engine->pal.eventProcessor, e), 0);
    Edr_Doc *held = nullptr;
    EXPECT_TRUE(eventually([&] {
        Pal_Mutex_lock(&inbox->mutex);
        for (int i = 0; i < inbox->count; i++)
            if (inbox->events[i].type == EVENT_TYPE_THUMBNAIL)
                held = inbox->events[i].hold;
        Pal_Mutex_unlock(&inbox->mutex);
        return held != nullptr;
    })) << "the event came without its document";
    EXPECT_EQ(held, doc);
}

} // namespace
