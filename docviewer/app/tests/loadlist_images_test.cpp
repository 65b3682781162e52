// Stopping the pictures of the running loads: every listed document's pictures are told to stop,
// a node that a job carries is passed over, and the loads stay listed in the states they had.
#include "app_engine_fixture.h"
#include "loadlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "edr_doc.h"
#include "edr_node.h"

namespace {

std::mutex g_lock;
std::vector<std::string> g_calls;
int g_pictures[2];

void logCall(const std::string &s)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_calls.push_back(s);
}
std::vector<std::string> calls()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_calls;
}

const Edr_ImageStopper kStopper = {[](Engine_Context *) {}, [](Engine_Context *) {},
                                   [](void *image) { logCall("stop " + std::to_string((int *)image - g_pictures)); },
                                   [](void *image) { logCall("drop " + std::to_string((int *)image - g_pictures)); }};

struct LoadImages : ::testing::Test, AppOnEngine {
    Edr_Doc *docs[2] = {};
    Edr_Node *pictures[2] = {};

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start(false));
        g_calls.clear();
        Edr_setImageStopper(&kStopper);
        for (int i = 0; i < 2; i++) {
            Edr_Node *root = nullptr;
            ASSERT_EQ(Edr_Doc_create(engine, &docs[i], &root), 0);
            ASSERT_EQ(Edr_Obj_insertNewResource(docs[i], root, EDR_POS_LAST_CHILD, &pictures[i], nullptr, nullptr, 0),
                      0);
            Edr_writeLockUninterruptible(docs[i]);
            pictures[i]->u.resource.image = &g_pictures[i];
            Edr_writeUnlock(docs[i]);
        }
    }
    void TearDown() override
    {
        for (int i = 0; i < 2; i++) {
            if (!docs[i])
                continue;
            // The fake pictures are no module's: taken away before the nodes go.
            Edr_writeLockUninterruptible(docs[i]);
            pictures[i]->u.resource.image = nullptr;
            Edr_writeUnlock(docs[i]);
            Edr_Obj_release(docs[i], pictures[i]);
            Edr_Doc_release(docs[i]);
        }
        // The application's own stopper comes back with the next engine's modules.
        Edr_setImageStopper(nullptr);
        stop();
    }
};

} // namespace

TEST_F(LoadImages, EachListedDocumentsPicturesStopAndTheLoadsStay)
{
    LoadList list = nullptr;
    LoadNode *nodes[3] = {};
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(LoadList_add(&nodes[i], docs[i], engine), 0);
        LoadList_append(nodes[i], &list);
    }
    ASSERT_EQ(LoadList_add(&nodes[2], nullptr, engine), 0); /* a load that is only a job */
    LoadList_append(nodes[2], &list);
    LoadList_setState(docs[0], 2, &list, engine);
    LoadList_setState(docs[1], 1, &list, engine);
    // The second document's load is carried by a job: it is left to that job.
    int job = 0;
    nodes[1]->job = reinterpret_cast<Worker_Job *>(&job);
    nodes[2]->job = reinterpret_cast<Worker_Job *>(&job);

    LoadList_stopImages(&list);
    ASSERT_TRUE(eventually([] { return calls().size() >= 2; }));
    EXPECT_EQ(calls(), (std::vector<std::string>{"stop 0", "drop 0"}));
    int count = 0;
    for (LoadNode *n = list; n; n = n->next)
        count++;
    EXPECT_EQ(count, 3) << "a node left the list";
    int32_t state = 0;
    ASSERT_TRUE(LoadList_getState(docs[0], &state, &list));
    EXPECT_EQ(state, 2) << "the load was marked as complete";
    ASSERT_TRUE(LoadList_getState(docs[1], &state, &list));
    EXPECT_EQ(state, 1);

    // Without a job the second document's pictures stop too; an empty list does nothing.
    nodes[1]->job = nullptr;
    LoadList_stopImages(&list);
    ASSERT_TRUE(eventually([] { return calls().size() >= 6; }));
    std::vector<std::string> seen = calls();
    std::sort(seen.begin() + 2, seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"stop 0", "drop 0", "drop 0", "drop 1", "stop 0", "stop 1"}));
    LoadList empty = nullptr;
    LoadList_stopImages(&empty);
    LoadList_stopImages(nullptr);

    nodes[2]->job = nullptr;
    LoadList_removeAll(&list, engine);
    while (list)
        LoadList_unlink(list, &list, engine);
}
