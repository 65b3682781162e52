// The session, method and push machines' walk over their tables, with action sets that record what
// they were asked to do: which actions a row runs and in what order, the state the actions see, a
// failing action stopping the walk, and the session ending with a protocol error on an event it does
// not expect.
#include "wsp_layer.h"
#include "wsp_sm.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {
struct Log {
    std::vector<std::string> actions; // "CT4", "TR10", "MC0"...
    std::vector<int32_t> stateSeen;   // the machine's state word while each action ran
    std::vector<int32_t> before;
    std::vector<int> reason;          // the data's first octet, -1 without data
    std::string failing;              // the action that answers WSP_ERR_FAIL
    const int32_t *state = nullptr;
} g_log;

template <char Set, char Set2, int N>
int record(int16_t, uint16_t, const wsp_event *, const void *data, int32_t before)
{
    std::string name = std::string(1, Set) + std::string(1, Set2) + std::to_string(N);
    g_log.actions.push_back(name);
    g_log.stateSeen.push_back(g_log.state ? *g_log.state : -1);
    g_log.before.push_back(before);
    g_log.reason.push_back(data ? *static_cast<const uint8_t *>(data) : -1);
    return name == g_log.failing ? (int)WSP_ERR_FAIL : (int)WSP_OK;
}

template <char A, char B, size_t... I>
void fill(wsp_action *set, std::index_sequence<I...>)
{
    ((set[I] = &record<A, B, (int)I>), ...);
}

wsp_action_sets recording()
{
    wsp_action_sets a{};
    fill<'I', 'N'>(a.in, std::make_index_sequence<WSP_IN_NONE>());
    fill<'T', 'R'>(a.tr, std::make_index_sequence<WSP_TR_NONE>());
    fill<'C', 'T'>(a.ct, std::make_index_sequence<WSP_CT_NONE>());
    fill<'M', 'C'>(a.method_counter, std::make_index_sequence<WSP_CNT_NONE>());
    fill<'P', 'C'>(a.push_counter, std::make_index_sequence<WSP_CNT_NONE>());
    return a;
}

std::string joined(const std::vector<std::string> &v)
{
    std::string s;
    for (const std::string &x : v)
        s += (s.empty() ? "" : " ") + x;
    return s;
}

struct SessionCase {
    const char *name;
    int32_t state;
    uint32_t event;
    const char *actions;
    int32_t next;
};

class SessionMachine : public ::testing::TestWithParam<SessionCase> {};

// Each row runs CT, then TR, then IN; the state is the next one before any action runs.
TEST_P(SessionMachine, ARowRunsItsActionsInOrderInTheNewState)
{
    const SessionCase &c = GetParam();
    g_log = Log();
    int32_t state = c.state;
    g_log.state = &state;
    const uint8_t reason = 0xE8;
    wsp_action_sets a = recording();
    wsp_event ev = {c.event, c.event};
    EXPECT_EQ(WSP_OK, wsp_sm_session(&state, &a, 0, 1, &ev, &reason));
    EXPECT_EQ(c.actions, joined(g_log.actions));
    EXPECT_EQ(c.next, state);
    for (size_t i = 0; i < g_log.actions.size(); ++i) {
        EXPECT_EQ(c.next, g_log.stateSeen[i]) << g_log.actions[i];
        EXPECT_EQ(c.state, g_log.before[i]) << g_log.actions[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SessionMachine,
    ::testing::Values(SessionCase{"Connect", WSP_S_NULL, 0, "TR0", WSP_S_CONNECTING},
                      SessionCase{"ConnectReply", WSP_S_CONNECTING, 9, "TR7 IN4", WSP_S_CONNECTED},
                      SessionCase{"Redirect", WSP_S_CONNECTING, 28, "CT3 TR7 IN1", WSP_S_NULL},
                      SessionCase{"LocalAbortConnecting", WSP_S_CONNECTING, 39, "CT2 TR3 IN0", WSP_S_NULL},
                      SessionCase{"MethodWhileConnecting", WSP_S_CONNECTING, 4, "CT10", WSP_S_CONNECTING},
                      SessionCase{"Disconnect", WSP_S_CONNECTED, 1, "CT4 TR2", WSP_S_NULL},
                      SessionCase{"GatewayDisconnect", WSP_S_CONNECTED, 7, "CT4 IN0", WSP_S_NULL},
                      SessionCase{"Suspend", WSP_S_CONNECTED, 2, "CT4 TR1", WSP_S_SUSPENDED},
                      SessionCase{"Resume", WSP_S_SUSPENDED, 3, "CT5", WSP_S_RESUMING},
                      SessionCase{"SuspendTimerExpired", WSP_S_SUSPENDED, 39, "CT11 IN0", WSP_S_NULL},
                      SessionCase{"ResumeReplied", WSP_S_RESUMING, 10, "TR7 IN3", WSP_S_CONNECTED},
                      SessionCase{"ResumeRefused", WSP_S_RESUMING, 11, "CT0 TR7 IN0", WSP_S_NULL},
                      SessionCase{"Push", WSP_S_CONNECTED, 32, "IN5", WSP_S_CONNECTED},
                      SessionCase{"MethodResult", WSP_S_CONNECTED, 18, "CT8", WSP_S_CONNECTED},
                      SessionCase{"ConfirmedPush", WSP_S_CONNECTED, 35, "CT9", WSP_S_CONNECTED}),
    [](const ::testing::TestParamInfo<SessionCase> &i) { return std::string(i.param.name); });

// An event the state has no row for ends the session with PROTOERR: the slot's transaction is
// aborted (not for an abort of a transaction that is gone already), the methods and pushes are
// aborted and the user told, all with 0xE0, whatever those actions answer.
TEST(SessionMachineEnd, AnUnexpectedEventEndsTheSessionWithAProtocolError)
{
    struct Case {
        int32_t state;
        uint32_t event;
        const char *actions;
    } cases[] = {
        {WSP_S_CONNECTING, 52, "TR10 CT4 IN0"},
        {WSP_S_CONNECTED, WSP_EV_UNEXPECTED_RESULT, "TR10 CT4 IN0"},
        {WSP_S_CONNECTED, WSP_EV_UNEXPECTED_ABORT, "CT4 IN0"},
        {WSP_S_NULL, 1, "TR10 CT4 IN0"},
        {WSP_S_SUSPENDED, 4, "TR10 CT4 IN0"},
    };
    for (const Case &c : cases) {
        g_log = Log();
        g_log.failing = "TR10";
        int32_t state = c.state;
        wsp_action_sets a = recording();
        wsp_event ev = {c.event, c.event};
        const uint8_t reason = 0xE8;
        EXPECT_EQ(WSP_OK, wsp_sm_session(&state, &a, 0, 0, &ev, &reason)) << c.event;
        EXPECT_EQ(c.actions, joined(g_log.actions)) << c.state << "/" << c.event;
        EXPECT_EQ(WSP_S_NULL, state);
        for (int r : g_log.reason)
            EXPECT_EQ(WSP_REASON_PROTOERR, r);
    }
}

// The first action that fails ends the walk and is its result; the state has already changed.
TEST(SessionMachineEnd, AFailingActionStopsTheRest)
{
    g_log = Log();
    g_log.failing = "TR2";
    int32_t state = WSP_S_CONNECTED;
    wsp_action_sets a = recording();
    wsp_event ev = {1, 1};
    const uint8_t reason = WSP_REASON_USERREQ;
    EXPECT_EQ(WSP_ERR_FAIL, wsp_sm_session(&state, &a, 0, 0, &ev, &reason));
    EXPECT_EQ("CT4 TR2", joined(g_log.actions));
    EXPECT_EQ(WSP_S_NULL, state);
    // An action that is missing fails the same way rather than being passed over.
    wsp_action_sets none{};
    state = WSP_S_NULL;
    wsp_event connect = {0, 0};
    EXPECT_EQ(WSP_ERR_FAIL, wsp_sm_session(&state, &none, 0, 0, &connect, nullptr));
    EXPECT_EQ(WSP_S_CONNECTING, state);
}

// A method through its whole life, segmented body and result included: TR, then the counter, then
// IN; an event without a row changes nothing.
TEST(MethodMachine, AMethodWalksFromInvokeToCompletion)
{
    struct Step {
        uint32_t event;
        const char *actions;
        int32_t next;
    } steps[] = {
        {13, "", WSP_M_NULL}, // no row: ignored
        {4, "TR8", WSP_M_REQUESTING},
        {52, "IN11", WSP_M_REQUESTING},
        {51, "TR9", WSP_M_REQUESTING},
        {40, "IN11", WSP_M_WAITING},
        {14, "IN8", WSP_M_RECEIVING},
        {15, "IN9", WSP_M_RECEIVING},
        {16, "IN10", WSP_M_COMPLETING},
        {45, "TR7", WSP_M_ACKNOWLEDGING},
        {45, "", WSP_M_ACKNOWLEDGING},
        {49, "MC2", WSP_M_NULL},
        // The transport completes before the user answers: the answer only closes the slot.
        {4, "TR8", WSP_M_REQUESTING},
        {40, "IN11", WSP_M_WAITING},
        {13, "IN7", WSP_M_COMPLETING},
        {48, "MC1", WSP_M_COMPLETING},
        {44, "MC0", WSP_M_NULL},
        // Aborted locally while waiting.
        {4, "TR8", WSP_M_REQUESTING},
        {40, "IN11", WSP_M_WAITING},
        {WSP_EV_METHOD_LOCAL_ABORT, "TR10 MC0 IN6", WSP_M_NULL},
    };
    int32_t state = WSP_M_NULL;
    wsp_action_sets a = recording();
    for (const Step &s : steps) {
        g_log = Log();
        g_log.state = &state;
        wsp_event ev = {18, s.event};
        EXPECT_EQ(WSP_OK, wsp_sm_method(&state, &a, 0, 1, &ev, nullptr)) << s.event;
        EXPECT_EQ(s.actions, joined(g_log.actions)) << s.event;
        EXPECT_EQ(s.next, state) << s.event;
        for (int32_t seen : g_log.stateSeen)
            EXPECT_EQ(s.next, seen) << s.event;
    }
}

TEST(PushMachine, AConfirmedPushIsIndicatedAnsweredAndCompleted)
{
    struct Step {
        uint32_t event;
        const char *actions;
        int32_t next;
    } steps[] = {
        {33, "TR10", WSP_P_NULL}, // refused: no room for it
        {34, "PC0 IN12", WSP_P_INDICATED},
        {42, "TR11", WSP_P_RESPONDING},
        {50, "PC1", WSP_P_NULL},
        {34, "PC0 IN12", WSP_P_INDICATED},
        {50, "PC2", WSP_P_INDICATED},
        {41, "PC1", WSP_P_NULL},
        {34, "PC0 IN12", WSP_P_INDICATED},
        {24, "PC1 IN13", WSP_P_NULL},
    };
    int32_t state = WSP_P_NULL;
    wsp_action_sets a = recording();
    for (const Step &s : steps) {
        g_log = Log();
        wsp_event ev = {35, s.event};
        EXPECT_EQ(WSP_OK, wsp_sm_push(&state, &a, 0, 2, &ev, nullptr)) << s.event;
        EXPECT_EQ(s.actions, joined(g_log.actions)) << s.event;
        EXPECT_EQ(s.next, state) << s.event;
    }
}

// No state lists an event twice (the second row could never be reached), every next state exists
// and every action is one of its set or none.
TEST(MachineTables, RowsAreReachableAndNameOnlyWhatExists)
{
    struct Table {
        const wsp_transition *const *rows;
        int states;
        uint32_t counterNone;
    } tables[] = {{wsp_session_table, WSP_SESSION_STATES, WSP_CT_NONE},
                  {wsp_method_table, WSP_METHOD_STATES, WSP_CNT_NONE},
                  {wsp_push_table, WSP_PUSH_STATES, WSP_CNT_NONE}};
    for (const Table &t : tables)
        for (int s = 0; s < t.states; ++s) {
            std::set<uint32_t> seen;
            for (const wsp_transition *r = t.rows[s]; r->event != WSP_EV_END; ++r) {
                EXPECT_TRUE(seen.insert(r->event).second) << "state " << s << " event " << r->event;
                EXPECT_LT(r->next, (uint32_t)t.states);
                EXPECT_LE(r->in, (uint32_t)WSP_IN_NONE);
                EXPECT_LE(r->tr, (uint32_t)WSP_TR_NONE);
                EXPECT_LE(r->ct, t.counterNone);
            }
        }
}
} // namespace
