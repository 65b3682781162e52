// The load-progress list fed by engine events: channels 2 and 3, notification 17 when layout is
// complete, unknown totals never stepped, transfer to a new document, removal. The tracker is a
// small double with web content's shape (five channels of done and total, counted references).
#include "core_fixture.h"

#include "edr_progress.h"

namespace {

// A tracker starts with one reference, held by whoever called the create operation. The release
// operation deletes it when the count falls to 0.
struct Tracker {
    int refs = 1;
    int32_t done[5] = {}, total[5] = {};
};
// Trackers made minus trackers deleted. TearDown expects 0, so a missing release anywhere in the
// list's code shows up as a failure there.
std::atomic<int> g_live{0};

const Edr_ProgressOps kOps = {
    [](Engine_Context *, void **out) {
        *out = new Tracker;
        g_live++;
        return 0;
    },
    [](void *t) { static_cast<Tracker *>(t)->refs++; },
    [](void *t) {
        if (--static_cast<Tracker *>(t)->refs == 0) {
            delete static_cast<Tracker *>(t);
            g_live--;
        }
    },
    [](void *t, int ch, int32_t n) {
        static_cast<Tracker *>(t)->done[ch] += n;
        return 0;
    },
    [](void *t, int ch, int32_t n) {
        static_cast<Tracker *>(t)->total[ch] += n;
        return 0;
    },
    [](void *t, int ch, int32_t *d, int32_t *tot) {
        *d = static_cast<Tracker *>(t)->done[ch];
        *tot = static_cast<Tracker *>(t)->total[ch];
    },
};

class ProgressTest : public CoreEngineTest {
protected:
    void SetUp() override
    {
        // The operations go in before the list is made, because the list reaches its trackers only
        // through this table.
        Edr_setProgressOps(&kOps);
        CoreEngineTest::SetUp();
        ASSERT_EQ(Edr_ProgressList_create(ctx, &list), 0);
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, nullptr), 0);
    }
    void TearDown() override
    {
        // The list goes before the document it has entries for. The live count is read only after
        // the base teardown, when nothing is left that could still hold a tracker.
        Edr_ProgressList_destroy(list);
        Edr_Doc_release(doc);
        CoreEngineTest::TearDown();
        EXPECT_EQ(g_live.load(), 0) << "every tracker released";
        Edr_setProgressOps(nullptr);
    }
    // The note lives on the stack and is handed straight to the list's handler, so channel counts
    // can be checked on the very next line. Announcements are waited for instead.
    void docEvent(Edr_Doc *d, int kind)
    {
        Edr_DocNote n{kind, d, nullptr, 0, 0};
        Event e{};
        e.type = EVENT_TYPE_DOC;
        e.payload = &n;
        Edr_ProgressList_onEvent(list, &e);
    }
    void loadEvent(Edr_Doc *d, int status)
    {
        Edr_LoadNote n{status, 0, d, nullptr};
        Event e{};
        e.type = EVENT_TYPE_LOAD;
        e.payload = &n;
        Edr_ProgressList_onEvent(list, &e);
    }
    // The result is borrowed: the test takes no reference on it and must not use it once the entry
    // has gone.
    Tracker *tracker(Edr_Doc *d) { return static_cast<Tracker *>(Edr_ProgressList_find(list, d)); }

    Edr_ProgressList *list = nullptr;
    Edr_Doc *doc = nullptr;
};

TEST_F(ProgressTest, EventsFeedTheChannelsAndAnnounceTheLoadedDocument)
{
    ASSERT_EQ(Edr_ProgressList_add(list, doc), 0);
    Tracker *t = tracker(doc);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->total[2], 1);
    EXPECT_EQ(t->total[3], 1);

    loadEvent(doc, 6); /* not a counted status */
    EXPECT_EQ(t->done[2], 0);
    loadEvent(doc, 8);
    EXPECT_EQ(t->done[2], 1);
    loadEvent(doc, 0);
    EXPECT_EQ(t->done[2], 1) << "a complete channel is not stepped";

    docEvent(doc, 15);
    EXPECT_EQ(t->done[3], 1);
    EXPECT_TRUE(eventually([&] { return countNotes(EDR_NOTE_LOADED, doc) == 1; }));
    docEvent(doc, 16);
    EXPECT_EQ(t->done[3], 1) << "layout already complete: unchanged";
    EXPECT_TRUE(eventually([&] { return countNotes(EDR_NOTE_LOADED, doc) == 2; })) << "announced again";

    // Unknown is tried on both sides: channel 2 has done at -1 with a total of 1, channel 3 has a
    // total of -1 with done at 0.
    t->done[2] = -1;
    t->total[3] = -1;
    t->done[3] = 0;
    docEvent(doc, 13);
    docEvent(doc, 15);
    EXPECT_EQ(t->done[2], -1) << "unknown counts are never stepped";
    EXPECT_EQ(t->done[3], 0);
}

TEST_F(ProgressTest, TransferRemoveAndMissingEntries)
{
    Edr_Doc *next = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &next, nullptr), 0);
    EXPECT_EQ(Edr_ProgressList_transfer(list, doc, next), EDR_PROGRESS_NO_ENTRY);
    Edr_ProgressList_remove(list, doc); /* nothing to remove */

    ASSERT_EQ(Edr_ProgressList_add(list, doc), 0);
    Tracker *t = tracker(doc);
    ASSERT_EQ(Edr_ProgressList_transfer(list, doc, next), 0);
    EXPECT_EQ(tracker(next), t) << "the new document carries the old tracker";
    // The transfer adds a step to channel 2, taking its total from 1 to 2. Completing then steps
    // done once, leaving 1 of 2.
    EXPECT_EQ(t->total[2], 2);
    Edr_ProgressList_complete(list, next);
    EXPECT_EQ(t->done[2], 1);
    EXPECT_EQ(t->done[3], 1);
    Edr_ProgressList_remove(list, next);
    EXPECT_EQ(tracker(next), nullptr);
    Edr_Doc_release(next);
}

} // namespace
