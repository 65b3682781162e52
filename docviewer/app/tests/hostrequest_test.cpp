// The engine's host requests: which host callback each code reaches, with which words, and when.
#include "app_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine.h"
#include "pal_mem.h"

namespace {

// One host callback as recordHost saw it, with its words copied out during the call so a test can
// compare them after the request's own storage is gone. requestCode stays -1 unless the keyboard
// request arrives with data, which keeps a real code 0 apart from nothing recorded.
struct Call {
    int code;
    intptr_t words[2];
    int32_t requestCode; /* callback 8's copy of the request */
};
// Global because the callback is handed only a code and a data pointer. SetUp empties it, or calls
// from an earlier test would be counted.
std::vector<Call> g_calls;

// The shape of data depends on the code: showing the keyboard brings an Edr_DocNote, the three
// other known codes bring two bare words. For anything else the data is not read and the words
// stay 0.
void recordHost(int code, void *data)
{
    Call c{code, {0, 0}, -1};
    if (code == APP_HOST_SHOW_KEYBOARD && data) {
        const Edr_DocNote *n = (const Edr_DocNote *)data;
        c.requestCode = n->kind;
        c.words[0] = n->extra;
        c.words[1] = n->word;
    } else if (data && (code == APP_HOST_HIDE_KEYBOARD || code == APP_HOST_ENGINE_REQUEST_10 ||
                        code == APP_HOST_ENGINE_REQUEST_11)) {
        memcpy(c.words, data, sizeof c.words);
    }
    g_calls.push_back(c);
}

struct HostRequestTest : ::testing::Test {
    AppContext *ctx = nullptr;
    void SetUp() override
    {
        g_calls.clear();
        ctx = (AppContext *)Pal_Mem_calloc(1, sizeof(AppContext));
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(App_CallQueue_create(&ctx->callQueue, nullptr, nullptr), 0);
        ctx->hostCallback = recordHost;
    }
    void TearDown() override
    {
        if (ctx) {
            // A test stopped by a failed assertion can leave a request queued, so the queue runs
            // while the context and its callback still exist.
            App_CallQueue_run(ctx->callQueue);
            App_CallQueue_destroy(ctx->callQueue);
            Pal_Mem_free(ctx);
        }
    }
};

TEST_F(HostRequestTest, EachCodeReachesItsCallbackWithTheRequestsWords)
{
    struct Case {
        int code;
        int callback; /* -1: none */
        bool queued;  /* sent only when the call queue runs */
    } cases[] = {
        {0, APP_HOST_SHOW_KEYBOARD, true},
        {1, APP_HOST_HIDE_KEYBOARD, false},
        {10, APP_HOST_ENGINE_REQUEST_10, false},
        {11, APP_HOST_ENGINE_REQUEST_11, false},
        {2, -1, false},
        {4, -1, false},
        {6, -1, false},
        {12, -1, false},
        {-1, -1, false},
    };
    for (const Case &c : cases) {
        g_calls.clear();
        // The words differ from case to case (code 10 gives 110 and 210, code -1 gives 99 and
        // 199), so a wrong or stale pair cannot match.
        const intptr_t words[2] = {100 + c.code, 200 + c.code};
        EXPECT_EQ(App_hostRequest(ctx, c.code, nullptr, words), 0) << c.code;
        if (c.queued) {
            // Only the queued case runs the queue; for the others the call must have been made
            // inside App_hostRequest itself.
            EXPECT_TRUE(g_calls.empty()) << "code " << c.code << " answered inside the drain";
            EXPECT_EQ(App_CallQueue_run(ctx->callQueue), 1) << c.code;
        }
        if (c.callback < 0) {
            EXPECT_TRUE(g_calls.empty()) << "code " << c.code << " reached callback " << g_calls[0].code;
            continue;
        }
        ASSERT_EQ(g_calls.size(), 1u) << c.code;
        EXPECT_EQ(g_calls[0].code, c.callback) << c.code;
        EXPECT_EQ(g_calls[0].words[0], words[0]) << c.code;
        EXPECT_EQ(g_calls[0].words[1], words[1]) << c.code;
        if (c.queued) {
            EXPECT_EQ(g_calls[0].requestCode, c.code);
        }
    }
    EXPECT_EQ(App_hostRequest(nullptr, 1, nullptr, nullptr), APP_ERR_NULL);
}

// Host requests queued in the inbox are handled by the drain, in order, among the other events.
TEST_F(HostRequestTest, TheDrainHandsQueuedRequestsOnInOrder)
{
    App_EventInbox *inbox = (App_EventInbox *)Pal_Mem_calloc(1, sizeof(App_EventInbox));
    ASSERT_NE(inbox, nullptr);
    inbox->ctx = ctx;
    ASSERT_EQ(Pal_Mutex_init(nullptr, &inbox->mutex), 0);
    // Code 7 has no callback and code 0 waits for the call queue, so five events give three calls
    // during the drain: 11, 1, 10.
    const int codes[] = {11, 1, 7, 10, 0};
    inbox->events = (App_InboxEvent *)Pal_Mem_calloc(5, sizeof(App_InboxEvent));
    ASSERT_NE(inbox->events, nullptr);
    for (int i = 0; i < 5; i++) {
        inbox->events[i].type = 2;
        inbox->events[i].kind = codes[i];
        // The words carry the event's index, so each call shows which event it came from: code 10
        // sits at index 3 and must arrive with 3.
        inbox->events[i].words[0] = i;
        inbox->events[i].words[1] = -i;
    }
    inbox->count = 5;
    EXPECT_EQ(App_EventInbox_drain(inbox), 0);
    EXPECT_EQ(inbox->count, 0);
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[0].code, APP_HOST_ENGINE_REQUEST_11);
    EXPECT_EQ(g_calls[1].code, APP_HOST_HIDE_KEYBOARD);
    EXPECT_EQ(g_calls[1].words[0], 1);
    EXPECT_EQ(g_calls[1].words[1], -1);
    EXPECT_EQ(g_calls[2].code, APP_HOST_ENGINE_REQUEST_10);
    EXPECT_EQ(g_calls[2].words[0], 3);
    // The keyboard request still has its word 4 although the drain has already emptied the inbox.
    EXPECT_EQ(App_CallQueue_run(ctx->callQueue), 1);
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(g_calls[3].code, APP_HOST_SHOW_KEYBOARD);
    EXPECT_EQ(g_calls[3].words[0], 4);
    App_EventInbox_destroy(nullptr, &inbox);
}

} // namespace
