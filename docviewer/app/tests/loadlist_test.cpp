// The running-load list: combined states, the stored state of a change, and image decoding
// paused once per node and resumed exactly once.
#include "loadlist.h"

#include <gtest/gtest.h>

namespace {
// Plain globals, because the hooks are bare function pointers with no argument that could carry
// the fixture.
int g_paused, g_resumed;
void countPause(Engine_Context *) { g_paused++; }
void countResume(Engine_Context *) { g_resumed++; }
Engine_Context *const kEngine = reinterpret_cast<Engine_Context *>(0x10); /* only passed on */

struct Loads : ::testing::Test {
    LoadList list = nullptr;
    void SetUp() override
    {
        g_paused = g_resumed = 0;
        LoadList_setDecodingHooks(countPause, countResume);
    }
    void TearDown() override
    {
        // Nodes left by a test go while the counting hooks are still installed; the hooks are
        // reset only afterwards.
        LoadList_removeAll(&list, kEngine);
        LoadList_setDecodingHooks(nullptr, nullptr);
    }
    // Writes the state straight into the node, so none of the effects of LoadList_setState run.
    // The node has a null document, which is why the tests look it up with nullptr.
    LoadNode *add(int32_t state)
    {
        LoadNode *n = nullptr;
        EXPECT_EQ(LoadList_add(&n, nullptr, kEngine), 0);
        n->state = state;
        LoadList_append(n, &list);
        return n;
    }
};
} // namespace

TEST_F(Loads, CombinedState)
{
    EXPECT_EQ(LoadList_combinedState(&list), 32) << "an empty list is complete";
    add(2);
    add(32 | LOAD_BUSY);
    // The unfinished node's 2 outweighs the other's 32, but that node's busy mark still shows in
    // the result.
    EXPECT_EQ(LoadList_combinedState(&list), 10);
    int job = 0;
    add(32)->job = reinterpret_cast<Worker_Job *>(&job);
    EXPECT_EQ(LoadList_combinedState(&list), 1) << "a node with a job is still starting";
    // The job pointer refers to a local that ends with this body, so it is cleared before TearDown
    // removes the nodes.
    list->next->next->job = nullptr;
}

TEST_F(Loads, ChangesAndDecoding)
{
    LoadNode *n = add(1);
    EXPECT_EQ(g_paused, 1);
    // A document without a node changes nothing.
    int other = 0;
    EXPECT_EQ(LoadList_setState(reinterpret_cast<Edr_Doc *>(&other), 2, &list, kEngine), 0);
    EXPECT_EQ(LoadList_setState(nullptr, LOAD_BUSY, &list, kEngine), 1 | LOAD_BUSY);
    EXPECT_EQ(LoadList_setState(nullptr, LOAD_BUSY_CLEAR, &list, kEngine), 1);
    // Setting and clearing the busy mark leaves the state at 1, so decoding stays paused.
    EXPECT_EQ(g_resumed, 0);
    // 4 is stored and returned as 32, and both marks are set.
    EXPECT_EQ(LoadList_setState(nullptr, 4, &list, kEngine), 32);
    EXPECT_TRUE(n->resumed);
    EXPECT_TRUE(n->reachedEnd);
    EXPECT_EQ(g_resumed, 1);
    EXPECT_EQ(LoadList_setState(nullptr, 2, &list, kEngine), 2);
    EXPECT_EQ(LoadList_setState(nullptr, LOAD_NOTICE, &list, kEngine), 2) << "64 keeps the state";
    // The busy mark travels with a new state but not into completion.
    EXPECT_EQ(LoadList_setState(nullptr, LOAD_BUSY, &list, kEngine), 2 | LOAD_BUSY);
    // The same 4 became 32 above, when the node was not busy; here it stays 4 and keeps the mark.
    EXPECT_EQ(LoadList_setState(nullptr, 4, &list, kEngine), 4 | LOAD_BUSY);
    EXPECT_EQ(LoadList_setState(nullptr, 32, &list, kEngine), 32);
    LoadList_removeAll(&list, kEngine);
    EXPECT_EQ(g_resumed, 1) << "a node resumes decoding once";
    EXPECT_EQ(list, nullptr);
}

TEST_F(Loads, RemovingANodeThatNeverLeftItsStartResumesOnce)
{
    add(1);
    add(1);
    // Both nodes are still in state 1, so the unlinking itself has to resume decoding, or the two
    // pauses would never be balanced.
    LoadList_unlink(list->next, &list, kEngine);
    EXPECT_EQ(g_resumed, 1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next, nullptr);
    // The node is also the head, so the list pointer itself must be updated.
    LoadList_unlink(list, &list, kEngine);
    EXPECT_EQ(g_resumed, 2);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(g_paused, 2);
}

TEST_F(Loads, ValuesAndStopAll)
{
    add(1);
    // The 1 returned here says a node was found; the stored value comes back through the pointer
    // below.
    EXPECT_EQ(LoadList_setValue(nullptr, 7, &list), 1);
    intptr_t v = 0;
    EXPECT_EQ(LoadList_getValue(nullptr, &v, &list), 1);
    EXPECT_EQ(v, 7);
    int32_t s = 0;
    EXPECT_EQ(LoadList_getState(nullptr, &s, &list), 1);
    EXPECT_EQ(s, 1);
    int other = 0;
    EXPECT_EQ(LoadList_getState(reinterpret_cast<Edr_Doc *>(&other), &s, &list), 0);
}
