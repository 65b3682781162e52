// Stopping a document's pictures: every external resource that has a picture (at any depth) is
// told to stop, then to drop its queued work, with the picture jobs held meanwhile; resources
// without a picture are left alone; the worker job does the same and lets the document go.
#include "core_fixture.h"

#include "edr_node.h"

namespace {
struct StopLog {
    std::mutex lock;
    std::vector<std::string> calls;
    void add(const std::string &s)
    {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back(s);
    }
    size_t size()
    {
        std::lock_guard<std::mutex> g(lock);
        return calls.size();
    }
};
StopLog *g_log = nullptr;
int g_pictures[3];
std::string nameOf(void *image) { return std::to_string((int *)image - g_pictures); }

const Edr_ImageStopper kStopper = {
    [](Engine_Context *) { g_log->add("block"); }, [](Engine_Context *) { g_log->add("unblock"); },
    [](void *image) { g_log->add("stop " + nameOf(image)); }, [](void *image) { g_log->add("drop " + nameOf(image)); }};

class StopImages : public CoreEngineTest {
protected:
    void SetUp() override
    {
        CoreEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        g_log = &log;
        Edr_setImageStopper(&kStopper);
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        // Two pictures, one of them inside a nested group, and a resource without one.
        Edr_Node *group = nullptr, *inner = nullptr, *r[4] = {};
        ASSERT_EQ(Edr_Obj_insertNewResource(doc, root, EDR_POS_LAST_CHILD, &r[0], nullptr, nullptr, 0), 0);
        ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 0, &group), 0);
        ASSERT_EQ(Edr_Obj_insertNewGroup(doc, group, EDR_POS_LAST_CHILD, 0, &inner), 0);
        ASSERT_EQ(Edr_Obj_insertNewResource(doc, inner, EDR_POS_LAST_CHILD, &r[1], nullptr, nullptr, 0), 0);
        ASSERT_EQ(Edr_Obj_insertNewResource(doc, group, EDR_POS_LAST_CHILD, &r[2], nullptr, nullptr, 0), 0);
        Edr_writeLockUninterruptible(doc);
        r[0]->u.resource.image = &g_pictures[0];
        r[1]->u.resource.image = &g_pictures[1];
        Edr_writeUnlock(doc);
        for (Edr_Node *n : {group, inner, r[0], r[1], r[2]})
            Edr_Obj_release(doc, n);
    }
    void TearDown() override
    {
        if (doc) {
            // The fake pictures are no module's: taken away before the nodes go.
            Edr_writeLockUninterruptible(doc);
            clearImages(root);
            Edr_writeUnlock(doc);
            Edr_Doc_release(doc);
        }
        Edr_setImageStopper(nullptr);
        g_log = nullptr;
        CoreEngineTest::TearDown();
    }
    static void clearImages(Edr_Node *n)
    {
        for (; n; n = n->next) {
            if (Edr_Node_getType(n) == EDR_NODE_RESOURCE)
                n->u.resource.image = nullptr;
            if (Edr_Node_getType(n) == EDR_NODE_GROUP)
                clearImages(n->u.group.first);
        }
    }
    StopLog log;
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
};
} // namespace

TEST_F(StopImages, EveryPictureStopsThenDropsItsWorkWithTheJobsHeld)
{
    Edr_Doc_stopImagesNow(doc);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"block", "stop 0", "stop 1", "drop 0", "drop 1", "unblock"}));
}

TEST_F(StopImages, TheJobStopsThemAndLetsTheDocumentGo)
{
    // (The engine's end waits for the job's pending count to come back to 0.)
    ASSERT_EQ(Edr_Doc_stopImages(doc), 0);
    ASSERT_TRUE(eventually([&] { return log.size() == 6; }, 60000));
    EXPECT_EQ(log.calls.front(), "block");
    EXPECT_EQ(log.calls.back(), "unblock");
    EXPECT_EQ(Edr_Doc_stopImages(nullptr), EDR_NULL_ARGUMENT);
}
