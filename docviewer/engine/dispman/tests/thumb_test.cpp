// The thumbnail updater against the fake layout: a thumbnail equals the page rendered at the
// thumbnail's scale and is announced; an empty page gets none; a request queued twice stays one;
// the list ending empty posts notification 8.
#include <algorithm>

#include "dispman_fixture.h"

#include "dispman_hooks.h"
#include "edr_view.h"

namespace {

class ThumbTest : public DispmanTest {
protected:
    void SetUp() override
    {
        DispmanTest::SetUp();
        ASSERT_EQ(Engine_addEventHandler(ctx, EVENT_TYPE_THUMBNAIL, onThumb, this), 0);
        ctx->thumbSizes = static_cast<int32_t *>(Pal_Mem_malloc(2 * sizeof(int32_t)));
        ASSERT_NE(ctx->thumbSizes, nullptr);
        ctx->thumbSizes[0] = 8;
        ctx->thumbSizes[1] = 32;
    }
    void TearDown() override
    {
        Engine_removeEventHandler(ctx, EVENT_TYPE_THUMBNAIL, onThumb, this);
        DispmanTest::TearDown();
    }
    static void onThumb(Engine_Context *, Event *e, void *user, int *)
    {
        auto *self = static_cast<ThumbTest *>(user);
        std::lock_guard<std::mutex> g(self->lock);
        self->ready.push_back(static_cast<Dispman_ThumbReady *>(e->payload)->doc);
    }
    size_t readyCount()
    {
        std::lock_guard<std::mutex> g(lock);
        return ready.size();
    }
    // The document has finished its layout, then its page view asks for a thumbnail.
    void request(Edr_Doc *doc, int kind)
    {
        Edr_postDocNote(ctx, EDR_NOTE_IDLE, doc, 0);
        ASSERT_TRUE(eventually([&] {
            Pal_Mutex_lock(&dm->thumbMutex);
            bool idle = dm->idleDoc == doc;
            Pal_Mutex_unlock(&dm->thumbMutex);
            return idle;
        }));
        Dispman_ViewKeys keys = {doc, 0, 0};
        Dispman_addThumbnailRequest(dm, &keys, kind);
    }
    std::vector<Edr_Doc *> ready;
};

TEST_F(ThumbTest, ThumbnailIsThePageAtThumbnailScale)
{
    FakePage *p = makePage(256, 192);
    addBox(p, 32, 32, 160, 96, 0xFFFF0000u);
    request(p->doc, DISPMAN_THUMB_NOW);
    ASSERT_TRUE(eventually([&] { return readyCount() == 1; }));
    Bitmap *t = layout.thumbOf(p->doc);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 32) << "an eighth of the page";
    EXPECT_EQ(t->height, 24);

    Bitmap *want = nullptr;
    ASSERT_EQ(Bitmap_create(&want, 32, 24, 4, 0x10000), 0);
    Rect all = {0, 0, 32, 24};
    Dispman_fillRect(want, &all, 0xFFFFFFFFu);
    Matrix half = *Matrix_identity();
    Matrix_scaleBy(&half, 0x2000);
    RenderOptions o;
    Render_initOptions(ctx, &o);
    ASSERT_EQ(FakeLayout::render(&layout, p->doc, 0, 0, &half, want, &o, nullptr), 0);
    int differing = 0;
    for (int y = 0; y < 24; y++)
        differing += memcmp(t->pixels + y * t->stride, want->pixels + y * want->stride, 32 * 2) != 0;
    EXPECT_EQ(differing, 0);
    Bitmap_destroy(want);
    EXPECT_TRUE(eventually([&] { return countNotes(DISPMAN_NOTE_THUMBS_DONE) >= 1; }))
        << "the emptied list is announced";
    EXPECT_EQ(Dispman_countThumbnailRequests(ctx), 0);
}

TEST_F(ThumbTest, EmptyPageGetsNoThumbnailAndRepeatsMerge)
{
    FakePage *empty = makePage(0, 40);
    request(empty->doc, DISPMAN_THUMB_NOW);
    EXPECT_TRUE(eventually([&] { return countNotes(DISPMAN_NOTE_THUMBS_DONE) >= 1; }));
    EXPECT_EQ(layout.thumbOf(empty->doc), nullptr);
    EXPECT_EQ(readyCount(), 0u);

    // With a navigation in flight the updater waits: requests pile up and merge.
    Pal_Mutex_lock(&dm->navMutex);
    dm->navigations++;
    Pal_Mutex_unlock(&dm->navMutex);
    FakePage *p = makePage(160, 160);
    Edr_Doc_addHold(p->doc);
    ASSERT_EQ(Dispman_queueThumbnail(ctx, DISPMAN_THUMB_PAGE, p->doc, 0, 0), 0);
    Edr_Doc_addHold(p->doc);
    EXPECT_EQ(Dispman_queueThumbnail(ctx, DISPMAN_THUMB_PAGE, p->doc, 0, 0), DISPMAN_ALREADY_QUEUED);
    Edr_Doc_releaseHold(p->doc); /* the second caller's hold comes back */
    EXPECT_EQ(Dispman_countThumbnailRequests(ctx), 1);
    Pal_Mutex_lock(&dm->navMutex);
    dm->navigations--;
    Pal_Mutex_unlock(&dm->navMutex);
    request(p->doc, DISPMAN_THUMB_PAGE);
    ASSERT_TRUE(eventually([&] { return layout.thumbOf(p->doc) != nullptr; }));
    EXPECT_TRUE(eventually([&] { return Dispman_countThumbnailRequests(ctx) == 0; }));
}

// A view change asking for a thumbnail queues one only for a view the document knows and that
// has an extent; a view it does not know makes the change's result. With a navigation in flight
// the updater leaves the requests queued, so they can be counted.
TEST_F(ThumbTest, ViewChangeAsksForAThumbnailOnlyOfAViewThatCanHaveOne)
{
    FakePage *p = makePage(160, 160);
    int owner = 0;
    auto *object = static_cast<Edr_ViewObject *>(Pal_Mem_calloc(1, sizeof(Edr_ViewObject)));
    ASSERT_NE(object, nullptr);
    object->doc = p->doc;
    object->rect = {0, 0, 160 << 16, 160 << 16};
    ASSERT_EQ(Edr_Doc_setView(p->doc, &owner, 1, 0, object, 0, 0, 0, nullptr), 0);
    auto *flat = static_cast<Edr_ViewObject *>(Pal_Mem_calloc(1, sizeof(Edr_ViewObject)));
    ASSERT_NE(flat, nullptr);
    flat->doc = p->doc;
    ASSERT_EQ(Edr_Doc_setView(p->doc, &owner, 2, 0, flat, 0, 0, 0, nullptr), 0);

    Pal_Mutex_lock(&dm->navMutex);
    dm->navigations++;
    Pal_Mutex_unlock(&dm->navMutex);
    auto change = [&](intptr_t id) {
        Dispman_ViewChange c = {};
        c.word1 = 3;
        c.what = {p->doc, (intptr_t)&owner, id, Rect{0, 0, 50 << 16, 50 << 16}};
        c.thumbnail = 1;
        return Edr_Doc_viewChanged(p->doc, &c);
    };
    EXPECT_EQ(change(3), EDR_NO_VIEW);
    EXPECT_EQ(change(2), 0) << "no extent: nothing to make a thumbnail of";
    EXPECT_EQ(Dispman_countThumbnailRequests(ctx), 0);
    EXPECT_EQ(change(1), 0);
    EXPECT_EQ(Dispman_countThumbnailRequests(ctx), 1);
    Pal_Mutex_lock(&dm->navMutex);
    dm->navigations--;
    Pal_Mutex_unlock(&dm->navMutex);
    Edr_postDocNote(ctx, EDR_NOTE_IDLE, p->doc, 0); /* thumbnails wait for the layout to settle */
    EXPECT_TRUE(eventually([&] { return Dispman_countThumbnailRequests(ctx) == 0; }));
    EXPECT_TRUE(eventually([&] { return layout.thumbOf(p->doc) != nullptr; }));
    for (intptr_t id : {1, 2})
        ASSERT_EQ(Edr_Doc_setView(p->doc, &owner, id, 0, nullptr, 0, 0, 0, nullptr), 0);
}

// A page a display shows in its frame, or in a frame inside that page, is laid out: its
// thumbnail is made although another document became idle after it; a view of that document the
// display does not show waits for its document's idle notice.
TEST_F(ThumbTest, AShownPagesThumbnailIsMadeWithoutItsIdleNotice)
{
    makeScreen();
    FakePage *shown = makePage(160, 160);
    addBox(shown, 16, 16, 96, 96, 0xFF0000FFu);
    showPage(shown);
    ASSERT_TRUE(waitIdle());
    FakePage *inner = makePage(240, 80);
    ASSERT_EQ(Engine_insertFrame(ctx, shown->doc, Edr_Doc_getRoot(shown->doc), nullptr, inner->doc, (void *)1, 0,
                                 0x10000, 0, 0),
              0);
    FakePage *other = makePage(80, 80);
    Edr_postDocNote(ctx, EDR_NOTE_IDLE, other->doc, 0);
    ASSERT_TRUE(eventually([&] {
        Pal_Mutex_lock(&dm->thumbMutex);
        bool idle = dm->idleDoc == other->doc;
        Pal_Mutex_unlock(&dm->thumbMutex);
        return idle;
    }));
    ASSERT_TRUE(eventually([&] {
        Pal_Mutex_lock(&dm->navMutex);
        bool none = dm->navigations == 0;
        Pal_Mutex_unlock(&dm->navMutex);
        return none;
    }));

    Dispman_ViewKeys notShown = {shown->doc, 2, 0};
    Dispman_addThumbnailRequest(dm, &notShown, DISPMAN_THUMB_PAGE);
    Dispman_ViewKeys inFrame = {shown->doc, 1, 0}; /* the view showPage puts in the frame */
    Dispman_addThumbnailRequest(dm, &inFrame, DISPMAN_THUMB_PAGE);
    Dispman_ViewKeys nested = {inner->doc, 1, 0};
    Dispman_addThumbnailRequest(dm, &nested, DISPMAN_THUMB_PAGE);
    ASSERT_TRUE(eventually([&] { return readyCount() == 2; }));
    ASSERT_NE(layout.thumbOf(shown->doc), nullptr);
    EXPECT_EQ(layout.thumbOf(shown->doc)->width, 20);
    ASSERT_NE(layout.thumbOf(inner->doc), nullptr) << "the frame inside the shown page";
    EXPECT_EQ(layout.thumbOf(inner->doc)->width, 30);
    // The nested page's request also asked for its parent's own pages (keys 0, 0), which the
    // display does not show either.
    EXPECT_TRUE(eventually([&] { return Dispman_countThumbnailRequests(ctx) == 2; }))
        << "the views the display does not show stay queued";
    // A request served at once ends the pass that walks the list up to it, after marking: once
    // its thumbnail is announced, any view wrongly marked ready would have been drawn before it.
    Dispman_ViewKeys last = {other->doc, 0, 0};
    Dispman_addThumbnailRequest(dm, &last, DISPMAN_THUMB_NOW);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> g(lock);
        return std::find(ready.begin(), ready.end(), other->doc) != ready.end();
    }));
    EXPECT_EQ(readyCount(), 3u) << "only the two shown views and the idle document's";
    // The request served at once is announced before it leaves the list.
    EXPECT_TRUE(eventually([&] { return Dispman_countThumbnailRequests(ctx) == 2; }));

    Edr_postDocNote(ctx, EDR_NOTE_IDLE, shown->doc, 0);
    EXPECT_TRUE(eventually([&] { return Dispman_countThumbnailRequests(ctx) == 0; }));
    EXPECT_TRUE(eventually([&] { return readyCount() == 5; }));
}

// Asked to stop while it draws a thumbnail, the updater ends the pass with the whole list
// cleared, the requests still waiting included, every document hold given back, and the emptied
// list announced.
TEST_F(ThumbTest, AStopDuringARenderClearsTheListAndAnnouncesIt)
{
    FakePage *waiting1 = makePage(64, 64), *waiting2 = makePage(64, 64), *slow = makePage(256, 256);
    const int32_t base[3] = {holds(waiting1->doc), holds(waiting2->doc), holds(slow->doc)};
    for (FakePage *p : {waiting1, waiting2}) {
        Dispman_ViewKeys keys = {p->doc, 0, 0}; /* never idle: not ready */
        Dispman_addThumbnailRequest(dm, &keys, DISPMAN_THUMB_PAGE);
    }
    layout.rowDelayUs = 200000; /* long enough to be stopped in the middle */
    request(slow->doc, DISPMAN_THUMB_PAGE);
    ASSERT_TRUE(eventually([&] { return layout.renders.load() >= 1; }));
    EXPECT_EQ(Dispman_countThumbnailRequests(ctx), 3);
    const int notesBefore = countNotes(DISPMAN_NOTE_THUMBS_DONE);
    Dispman_requestStop(ctx);
    EXPECT_TRUE(eventually([&] { return layout.stopSeen.load(); })) << "the render was not stopped";
    EXPECT_TRUE(eventually([&] { return Dispman_countThumbnailRequests(ctx) == 0; }));
    EXPECT_TRUE(eventually([&] { return countNotes(DISPMAN_NOTE_THUMBS_DONE) == notesBefore + 1; }));
    Dispman_join(ctx);
    EXPECT_EQ(layout.thumbOf(slow->doc), nullptr) << "a stopped render is not kept";
    EXPECT_EQ(readyCount(), 0u);
    EXPECT_EQ(holds(waiting1->doc), base[0]);
    EXPECT_EQ(holds(waiting2->doc), base[1]);
    EXPECT_EQ(holds(slow->doc), base[2]);
    layout.rowDelayUs = 0;
}

// The thumbnail updater searches the shown page's frames under the page's read lock, which waits
// while the page is being laid out. Meanwhile it holds none of the display manager's own locks:
// the display list's lock, which the display updater takes for every request it serves (here
// through a region hook's addition), stays free, and the thumbnail comes once the layout ends.
TEST_F(ThumbTest, ThePageStripSearchWaitsForALayoutWithoutHoldingTheDisplayList)
{
    makeScreen();
    FakePage *shown = makePage(160, 160);
    showPage(shown);
    ASSERT_TRUE(waitIdle());
    // What showing the page asked of the thumbnail updater is done first: a request still queued
    // would take in the one below. Another document is the last to become idle, so the page's
    // request is ready only once the search has found the page in the display's frame.
    ASSERT_TRUE(eventually([&] { return Dispman_countThumbnailRequests(ctx) == 0; }));
    FakePage *idler = makePage(80, 80);
    Edr_postDocNote(ctx, EDR_NOTE_IDLE, idler->doc, 0);
    ASSERT_TRUE(eventually([&] {
        Pal_Mutex_lock(&dm->thumbMutex);
        bool idle = dm->idleDoc == idler->doc;
        Pal_Mutex_unlock(&dm->thumbMutex);
        return idle;
    }));
    const size_t readyBefore = readyCount();
    Edr_Doc *displayDoc = nullptr;
    Edr_Node *group = nullptr;
    Dispman_getDisplayedNode(display, &displayDoc, &group);
    // The display's own reference only: no search under way (one that found the list empty has
    // taken none).
    const int32_t users = 1;
    ASSERT_TRUE(eventually([&] { return Edr_Doc_getUserCount(displayDoc) == users; }));
    ASSERT_TRUE(eventually([&] {
        Pal_Mutex_lock(&dm->navMutex);
        bool none = dm->navigations == 0;
        Pal_Mutex_unlock(&dm->navMutex);
        return none;
    }));

    ASSERT_EQ(Edr_writeLock(shown->doc), 0); /* a layout pass of the shown page */
    // Queued as the view hook queues it, without asking for the parent's pages too: that asks
    // the page's parent under the page's read lock, which this thread cannot take while it holds
    // the write lock.
    Edr_Doc_addHold(shown->doc);
    ASSERT_EQ(Dispman_queueThumbnail(ctx, DISPMAN_THUMB_PAGE, shown->doc, 1, 0), 0);
    Dispman_wakeThumbnails(dm);
    // The updater has taken the displays it searches and is held at the page's lock.
    const bool searching = eventually([&] { return Edr_Doc_getUserCount(displayDoc) == users + 1; });
    std::atomic<bool> added{false};
    std::thread other([&] {
        EXPECT_EQ(Dispman_addRegionHook(ctx, 7, 7, [](void *, int, const Rect *) {}, nullptr), 0);
        added = true;
    });
    const bool listFree = eventually([&] { return added.load(); });
    Edr_writeUnlock(shown->doc);
    other.join();
    EXPECT_TRUE(searching) << "the thumbnail updater never reached the shown page";
    EXPECT_TRUE(listFree) << "the display list stayed locked while the page was laid out";
    EXPECT_TRUE(eventually([&] { return readyCount() == readyBefore + 1; }));
    EXPECT_NE(layout.thumbOf(shown->doc), nullptr);
    EXPECT_TRUE(eventually([&] { return Edr_Doc_getUserCount(displayDoc) == users; }))
        << "the search gives its reference back";
    EXPECT_EQ(Dispman_removeRegionHook(ctx, 7, 7), 0);
}

} // namespace
