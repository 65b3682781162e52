/* The session, method and push machines' tables and their walk (see wsp_sm.h). */
#include "wsp_sm.h"

#include "wsp_layer.h"

namespace {
enum : uint32_t { IN_ = WSP_IN_NONE, TR_ = WSP_TR_NONE, CT_ = WSP_CT_NONE, CN_ = WSP_CNT_NONE };
const wsp_transition kEnd = {WSP_EV_END, IN_, TR_, CT_, 0};

/* Session machine; a row that keeps the state names its own state as the next. */
const wsp_transition kSessionNull[] = {
    {0, IN_, 0, CT_, WSP_S_CONNECTING},
    kEnd,
};
const wsp_transition kSessionConnecting[] = {
    {1, IN_, 3, 2, WSP_S_NULL},
    {39, 0, 3, 2, WSP_S_NULL},
    {4, IN_, TR_, 10, WSP_S_CONNECTING},
    {5, IN_, TR_, 8, WSP_S_CONNECTING},
    {38, 0, 3, 2, WSP_S_NULL},
    {35, IN_, 10, CT_, WSP_S_CONNECTING},
    {29, 0, 3, 3, WSP_S_NULL},
    {9, 4, 7, CT_, WSP_S_CONNECTED},
    {28, 1, 7, 3, WSP_S_NULL},
    {12, 0, 7, 3, WSP_S_NULL},
    {18, IN_, TR_, 6, WSP_S_CONNECTING},
    {17, 0, 10, 3, WSP_S_NULL},
    {40, IN_, TR_, 6, WSP_S_CONNECTING},
    {8, 0, TR_, 3, WSP_S_NULL},
    {21, IN_, TR_, 8, WSP_S_CONNECTING},
    kEnd,
};
const wsp_transition kSessionConnected[] = {
    {1, IN_, 2, 4, WSP_S_NULL},
    {39, 0, TR_, 4, WSP_S_NULL},
    {4, IN_, TR_, 10, WSP_S_CONNECTED},
    {51, IN_, TR_, 8, WSP_S_CONNECTED},
    {46, IN_, TR_, 8, WSP_S_CONNECTED},
    {5, IN_, TR_, 8, WSP_S_CONNECTED},
    {18, IN_, TR_, 8, WSP_S_CONNECTED},
    {40, IN_, TR_, 8, WSP_S_CONNECTED},
    {52, IN_, TR_, 8, WSP_S_CONNECTED},
    {21, IN_, TR_, 8, WSP_S_CONNECTED},
    {48, IN_, TR_, 8, WSP_S_CONNECTED},
    {43, IN_, TR_, 7, WSP_S_CONNECTED},
    {6, IN_, TR_, 7, WSP_S_CONNECTED},
    {24, IN_, TR_, 7, WSP_S_CONNECTED},
    {50, IN_, TR_, 7, WSP_S_CONNECTED},
    {2, IN_, 1, 4, WSP_S_SUSPENDED},
    {36, 2, TR_, 4, WSP_S_SUSPENDED},
    {37, 0, TR_, 4, WSP_S_NULL},
    {3, IN_, TR_, 5, WSP_S_RESUMING},
    {7, 0, TR_, 4, WSP_S_NULL},
    {32, 5, TR_, CT_, WSP_S_CONNECTED},
    {35, IN_, TR_, 9, WSP_S_CONNECTED},
    kEnd,
};
const wsp_transition kSessionSuspended[] = {
    {1, IN_, TR_, 11, WSP_S_NULL},
    {39, 0, TR_, 11, WSP_S_NULL},
    {3, IN_, TR_, 5, WSP_S_RESUMING},
    {7, 0, TR_, 11, WSP_S_NULL},
    {35, IN_, 10, CT_, WSP_S_SUSPENDED},
    kEnd,
};
const wsp_transition kSessionResuming[] = {
    {1, IN_, 4, 2, WSP_S_NULL},
    {39, 0, 4, 2, WSP_S_NULL},
    {4, IN_, TR_, 10, WSP_S_RESUMING},
    {5, IN_, TR_, 8, WSP_S_RESUMING},
    {21, IN_, TR_, 8, WSP_S_RESUMING},
    {18, IN_, TR_, 6, WSP_S_RESUMING},
    {40, IN_, TR_, 6, WSP_S_RESUMING},
    {2, IN_, 5, CT_, WSP_S_SUSPENDED},
    {38, 2, 4, 2, WSP_S_SUSPENDED},
    {7, 0, 4, 2, WSP_S_NULL},
    {35, IN_, 10, CT_, WSP_S_RESUMING},
    {30, 2, 10, 1, WSP_S_SUSPENDED},
    {17, 2, 10, 1, WSP_S_SUSPENDED},
    {10, 3, 7, CT_, WSP_S_CONNECTED},
    {11, 0, 7, 0, WSP_S_NULL},
    {26, 0, TR_, 2, WSP_S_NULL},
    {27, 2, TR_, 1, WSP_S_SUSPENDED},
    kEnd,
};

/* Method machine: the fourth word is the counter action (MC0 to MC2). */
const wsp_transition kMethodNull[] = {
    {4, IN_, 8, CN_, WSP_M_REQUESTING},
    kEnd,
};
const wsp_transition kMethodRequesting[] = {
    {51, IN_, 9, CN_, WSP_M_REQUESTING},
    {5, IN_, 10, 0, WSP_M_NULL},
    {47, 6, 10, 0, WSP_M_NULL},
    {40, 11, TR_, CN_, WSP_M_WAITING},
    {52, 11, TR_, CN_, WSP_M_REQUESTING},
    {21, 6, TR_, 0, WSP_M_NULL},
    kEnd,
};
const wsp_transition kMethodWaiting[] = {
    {5, IN_, 10, 0, WSP_M_NULL},
    {47, 6, 10, 0, WSP_M_NULL},
    {21, 6, TR_, 0, WSP_M_NULL},
    {31, 6, 10, 0, WSP_M_NULL},
    {13, 7, TR_, CN_, WSP_M_COMPLETING},
    {14, 8, TR_, CN_, WSP_M_RECEIVING},
    {18, 6, 10, 0, WSP_M_NULL},
    kEnd,
};
const wsp_transition kMethodReceiving[] = {
    {5, IN_, 10, 0, WSP_M_NULL},
    {47, 6, 10, 0, WSP_M_NULL},
    {21, 6, TR_, 0, WSP_M_NULL},
    {15, 9, TR_, CN_, WSP_M_RECEIVING},
    {16, 10, TR_, CN_, WSP_M_COMPLETING},
    {45, IN_, 7, CN_, WSP_M_RECEIVING},
    kEnd,
};
const wsp_transition kMethodCompleting[] = {
    {44, IN_, TR_, 0, WSP_M_NULL},
    {45, IN_, 7, CN_, WSP_M_ACKNOWLEDGING},
    {48, IN_, TR_, 1, WSP_M_COMPLETING},
    {5, IN_, 10, 0, WSP_M_NULL},
    {47, 6, 10, 0, WSP_M_NULL},
    {21, 6, TR_, 0, WSP_M_NULL},
    kEnd,
};
const wsp_transition kMethodAcknowledging[] = {
    {48, IN_, TR_, 0, WSP_M_NULL},
    {47, IN_, 10, 0, WSP_M_NULL},
    {49, IN_, TR_, 2, WSP_M_NULL},
    kEnd,
};

/* Push machine: the fourth word is the counter action (PC0 to PC2). */
const wsp_transition kPushNull[] = {
    {33, IN_, 10, CN_, WSP_P_NULL},
    {34, 12, TR_, 0, WSP_P_INDICATED},
    kEnd,
};
const wsp_transition kPushIndicated[] = {
    {41, IN_, TR_, 1, WSP_P_NULL},
    {42, IN_, 11, CN_, WSP_P_RESPONDING},
    {50, IN_, TR_, 2, WSP_P_INDICATED},
    {6, IN_, 10, 1, WSP_P_NULL},
    {47, 13, 10, 1, WSP_P_NULL},
    {24, 13, TR_, 1, WSP_P_NULL},
    kEnd,
};
const wsp_transition kPushResponding[] = {
    {50, IN_, TR_, 1, WSP_P_NULL},
    {47, IN_, 10, 1, WSP_P_NULL},
    kEnd,
};

const wsp_transition *find(const wsp_transition *const *table, int states, int32_t state, uint32_t event)
{
    if (state < 0 || state >= states)
        return nullptr;
    for (const wsp_transition *row = table[state]; row->event != WSP_EV_END; ++row)
        if (row->event == event)
            return row;
    return nullptr;
}

int act(const wsp_action *set, uint32_t none, uint32_t which, int16_t session, uint16_t slot, const wsp_event *ev,
        const void *data, int32_t before)
{
    if (which >= none)
        return WSP_OK;
    return set[which] ? set[which](session, slot, ev, data, before) : (int)WSP_ERR_FAIL;
}

int walkSlot(const wsp_transition *const *table, int states, const wsp_action *counters, int32_t *state,
             const wsp_action_sets *a, int16_t session, uint16_t slot, const wsp_event *ev, const void *data)
{
    if (!state || !a || !ev)
        return WSP_ERR_FAIL;
    const int32_t before = *state;
    const wsp_transition *row = find(table, states, before, ev->method);
    if (!row)
        return WSP_OK;
    *state = (int32_t)row->next;
    int rc = act(a->tr, WSP_TR_NONE, row->tr, session, slot, ev, data, before);
    if (rc == WSP_OK)
        rc = act(counters, WSP_CNT_NONE, row->ct, session, slot, ev, data, before);
    if (rc == WSP_OK)
        rc = act(a->in, WSP_IN_NONE, row->in, session, slot, ev, data, before);
    return rc;
}
} // namespace

const wsp_transition *const wsp_session_table[WSP_SESSION_STATES] = {
    kSessionNull, kSessionConnecting, kSessionConnected, kSessionSuspended, kSessionResuming};
const wsp_transition *const wsp_method_table[WSP_METHOD_STATES] = {
    kMethodNull, kMethodRequesting, kMethodWaiting, kMethodReceiving, kMethodCompleting, kMethodAcknowledging};
const wsp_transition *const wsp_push_table[WSP_PUSH_STATES] = {kPushNull, kPushIndicated, kPushResponding};

int wsp_sm_session(int32_t *state, const wsp_action_sets *a, int16_t session, uint16_t slot, const wsp_event *ev,
                   const void *data)
{
    if (!state || !a || !ev)
        return WSP_ERR_FAIL;
    const int32_t before = *state;
    const wsp_transition *row = find(wsp_session_table, WSP_SESSION_STATES, before, ev->session);
    if (!row) {
        /* Nothing the session expects: it ends with a protocol error, whatever the actions give. */
        static const uint8_t kProtoErr = WSP_REASON_PROTOERR;
        *state = WSP_S_NULL;
        if (ev->session != WSP_EV_UNEXPECTED_ABORT)
            act(a->tr, WSP_TR_NONE, 10, session, slot, ev, &kProtoErr, before);
        act(a->ct, WSP_CT_NONE, 4, session, slot, ev, &kProtoErr, before);
        act(a->in, WSP_IN_NONE, 0, session, slot, ev, &kProtoErr, before);
        return WSP_OK;
    }
    *state = (int32_t)row->next;
    int rc = act(a->ct, WSP_CT_NONE, row->ct, session, slot, ev, data, before);
    if (rc == WSP_OK)
        rc = act(a->tr, WSP_TR_NONE, row->tr, session, slot, ev, data, before);
    if (rc == WSP_OK)
        rc = act(a->in, WSP_IN_NONE, row->in, session, slot, ev, data, before);
    return rc;
}

int wsp_sm_method(int32_t *state, const wsp_action_sets *a, int16_t session, uint16_t slot, const wsp_event *ev,
                  const void *data)
{
    return walkSlot(wsp_method_table, WSP_METHOD_STATES, a ? a->method_counter : nullptr, state, a, session, slot, ev,
                    data);
}

int wsp_sm_push(int32_t *state, const wsp_action_sets *a, int16_t session, uint16_t slot, const wsp_event *ev,
                const void *data)
{
    return walkSlot(wsp_push_table, WSP_PUSH_STATES, a ? a->push_counter : nullptr, state, a, session, slot, ev, data);
}
