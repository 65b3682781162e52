/* The session, method and push machines' tables and their walk (see wsp_sm.h). */
#include "wsp_sm.h"

#include "wsp_layer.h"

#include <initializer_list>

namespace {
constexpr wsp_transition kEnd = {WSP_EV_END, WSP_IN_NONE, WSP_TR_NONE, WSP_CT_NONE, 0};

/* Session machine, one row list per state, each row as in the WSP session state tables: on this
 * event (its condition is part of the event, see wsp_EvCode), run these actions and go to that
 * state; a row that keeps the state names its own state as the next. */
/*   event                          IN                          TR                       CT                         next */
constexpr wsp_transition kSessionNull[] = {
    {WSP_EV_CONNECT_REQ,            WSP_IN_NONE,                WSP_TR_CONNECT,          WSP_CT_NONE,               WSP_S_CONNECTING},
    kEnd,
};
constexpr wsp_transition kSessionConnecting[] = {
    {WSP_EV_DISCONNECT_REQ,         WSP_IN_NONE,                WSP_TR_ABORT_CONNECT,    WSP_CT_ABORT_METHODS,      WSP_S_NULL},
    {WSP_EV_LOCAL_ABORT,            WSP_IN_DISCONNECT,          WSP_TR_ABORT_CONNECT,    WSP_CT_ABORT_METHODS,      WSP_S_NULL},
    {WSP_EV_METHOD_INVOKE_REQ,      WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_NEW_METHOD,         WSP_S_CONNECTING},
    {WSP_EV_METHOD_ABORT_REQ,       WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_METHOD_SM_8,        WSP_S_CONNECTING},
    {WSP_EV_METHOD_SUSPENDED,       WSP_IN_DISCONNECT,          WSP_TR_ABORT_CONNECT,    WSP_CT_ABORT_METHODS,      WSP_S_NULL},
    {WSP_EV_RCV_CONFIRMED_PUSH,     WSP_IN_NONE,                WSP_TR_ABORT,            WSP_CT_NONE,               WSP_S_CONNECTING},
    {WSP_EV_CONNECT_REPLY_TOO_BIG,  WSP_IN_DISCONNECT,          WSP_TR_ABORT_CONNECT,    WSP_CT_ABORT_METHODS_CONN, WSP_S_NULL},
    {WSP_EV_RCV_CONNECT_REPLY,      WSP_IN_CONNECT_CNF,         WSP_TR_ACK,              WSP_CT_NONE,               WSP_S_CONNECTED},
    {WSP_EV_RCV_REDIRECT,           WSP_IN_REDIRECT,            WSP_TR_ACK,              WSP_CT_ABORT_METHODS_CONN, WSP_S_NULL},
    {WSP_EV_RCV_CONNECT_REFUSED,    WSP_IN_DISCONNECT,          WSP_TR_ACK,              WSP_CT_ABORT_METHODS_CONN, WSP_S_NULL},
    {WSP_EV_RCV_METHOD_RESULT,      WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_METHOD_SM,          WSP_S_CONNECTING},
    {WSP_EV_RCV_SESSION_PROTOERR,   WSP_IN_DISCONNECT,          WSP_TR_ABORT,            WSP_CT_ABORT_METHODS_CONN, WSP_S_NULL},
    {WSP_EV_METHOD_INVOKE_CNF,      WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_METHOD_SM,          WSP_S_CONNECTING},
    {WSP_EV_CONNECT_ABORTED,        WSP_IN_DISCONNECT,          WSP_TR_NONE,             WSP_CT_ABORT_METHODS_CONN, WSP_S_NULL},
    {WSP_EV_METHOD_ABORTED,         WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_METHOD_SM_8,        WSP_S_CONNECTING},
    kEnd,
};
constexpr wsp_transition kSessionConnected[] = {
    {WSP_EV_DISCONNECT_REQ,         WSP_IN_NONE,                WSP_TR_DISCONNECT,       WSP_CT_ABORT_ALL,          WSP_S_NULL},
    {WSP_EV_LOCAL_ABORT,            WSP_IN_DISCONNECT,          WSP_TR_NONE,             WSP_CT_ABORT_ALL,          WSP_S_NULL},
    {WSP_EV_METHOD_INVOKE_REQ,      WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_NEW_METHOD,         WSP_S_CONNECTED},
    {WSP_EV_METHOD_INVOKE_MORE,     WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_METHOD_SM_8,        WSP_S_CONNECTED},
    {WSP_EV_METHOD_RESULT_RES,      WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_METHOD_SM_8,        WSP_S_CONNECTED},
    {WSP_EV_METHOD_ABORT_REQ,       WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_METHOD_SM_8,        WSP_S_CONNECTED},
    {WSP_EV_RCV_METHOD_RESULT,      WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_METHOD_SM_8,        WSP_S_CONNECTED},
    {WSP_EV_METHOD_INVOKE_CNF,      WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_METHOD_SM_8,        WSP_S_CONNECTED},
    {WSP_EV_METHOD_INVOKE_CNF_MORE, WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_METHOD_SM_8,        WSP_S_CONNECTED},
    {WSP_EV_METHOD_ABORTED,         WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_METHOD_SM_8,        WSP_S_CONNECTED},
    {WSP_EV_METHOD_DONE,            WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_METHOD_SM_8,        WSP_S_CONNECTED},
    {WSP_EV_CONFIRMED_PUSH_RES,     WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_PUSH_SM,            WSP_S_CONNECTED},
    {WSP_EV_PUSH_ABORT_REQ,         WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_PUSH_SM,            WSP_S_CONNECTED},
    {WSP_EV_PUSH_ABORTED,           WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_PUSH_SM,            WSP_S_CONNECTED},
    {WSP_EV_PUSH_DONE,              WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_PUSH_SM,            WSP_S_CONNECTED},
    {WSP_EV_SUSPEND_REQ,            WSP_IN_NONE,                WSP_TR_SUSPEND,          WSP_CT_ABORT_ALL,          WSP_S_SUSPENDED},
    {WSP_EV_SUSPENDED_RESUMABLE,    WSP_IN_SUSPEND,             WSP_TR_NONE,             WSP_CT_ABORT_ALL,          WSP_S_SUSPENDED},
    {WSP_EV_SUSPENDED_FINAL,        WSP_IN_DISCONNECT,          WSP_TR_NONE,             WSP_CT_ABORT_ALL,          WSP_S_NULL},
    {WSP_EV_RESUME_REQ,             WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_RESUME,             WSP_S_RESUMING},
    {WSP_EV_RCV_DISCONNECT,         WSP_IN_DISCONNECT,          WSP_TR_NONE,             WSP_CT_ABORT_ALL,          WSP_S_NULL},
    {WSP_EV_RCV_PUSH,               WSP_IN_PUSH,                WSP_TR_NONE,             WSP_CT_NONE,               WSP_S_CONNECTED},
    {WSP_EV_RCV_CONFIRMED_PUSH,     WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_PUSH_SM_9,          WSP_S_CONNECTED},
    kEnd,
};
constexpr wsp_transition kSessionSuspended[] = {
    {WSP_EV_DISCONNECT_REQ,         WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_STOP_SUSPEND_TIMER, WSP_S_NULL},
    {WSP_EV_LOCAL_ABORT,            WSP_IN_DISCONNECT,          WSP_TR_NONE,             WSP_CT_STOP_SUSPEND_TIMER, WSP_S_NULL},
    {WSP_EV_RESUME_REQ,             WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_RESUME,             WSP_S_RESUMING},
    {WSP_EV_RCV_DISCONNECT,         WSP_IN_DISCONNECT,          WSP_TR_NONE,             WSP_CT_STOP_SUSPEND_TIMER, WSP_S_NULL},
    {WSP_EV_RCV_CONFIRMED_PUSH,     WSP_IN_NONE,                WSP_TR_ABORT,            WSP_CT_NONE,               WSP_S_SUSPENDED},
    kEnd,
};
constexpr wsp_transition kSessionResuming[] = {
    {WSP_EV_DISCONNECT_REQ,         WSP_IN_NONE,                WSP_TR_ABORT_RESUME,     WSP_CT_ABORT_METHODS,      WSP_S_NULL},
    {WSP_EV_LOCAL_ABORT,            WSP_IN_DISCONNECT,          WSP_TR_ABORT_RESUME,     WSP_CT_ABORT_METHODS,      WSP_S_NULL},
    {WSP_EV_METHOD_INVOKE_REQ,      WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_NEW_METHOD,         WSP_S_RESUMING},
    {WSP_EV_METHOD_ABORT_REQ,       WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_METHOD_SM_8,        WSP_S_RESUMING},
    {WSP_EV_METHOD_ABORTED,         WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_METHOD_SM_8,        WSP_S_RESUMING},
    {WSP_EV_RCV_METHOD_RESULT,      WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_METHOD_SM,          WSP_S_RESUMING},
    {WSP_EV_METHOD_INVOKE_CNF,      WSP_IN_NONE,                WSP_TR_NONE,             WSP_CT_METHOD_SM,          WSP_S_RESUMING},
    {WSP_EV_SUSPEND_REQ,            WSP_IN_NONE,                WSP_TR_SUSPEND_RESUMING, WSP_CT_NONE,               WSP_S_SUSPENDED},
    {WSP_EV_METHOD_SUSPENDED,       WSP_IN_SUSPEND,             WSP_TR_ABORT_RESUME,     WSP_CT_ABORT_METHODS,      WSP_S_SUSPENDED},
    {WSP_EV_RCV_DISCONNECT,         WSP_IN_DISCONNECT,          WSP_TR_ABORT_RESUME,     WSP_CT_ABORT_METHODS,      WSP_S_NULL},
    {WSP_EV_RCV_CONFIRMED_PUSH,     WSP_IN_NONE,                WSP_TR_ABORT,            WSP_CT_NONE,               WSP_S_RESUMING},
    {WSP_EV_RESUME_REPLY_TOO_BIG,   WSP_IN_SUSPEND,             WSP_TR_ABORT,            WSP_CT_ABORT_METHODS_SUSP, WSP_S_SUSPENDED},
    {WSP_EV_RCV_SESSION_PROTOERR,   WSP_IN_SUSPEND,             WSP_TR_ABORT,            WSP_CT_ABORT_METHODS_SUSP, WSP_S_SUSPENDED},
    {WSP_EV_RCV_RESUME_REPLY,       WSP_IN_RESUME_CNF,          WSP_TR_ACK,              WSP_CT_NONE,               WSP_S_CONNECTED},
    {WSP_EV_RCV_RESUME_REFUSED,     WSP_IN_DISCONNECT,          WSP_TR_ACK,              WSP_CT_ABORT_METHODS_DISC, WSP_S_NULL},
    {WSP_EV_RESUME_ABORTED_DISC,    WSP_IN_DISCONNECT,          WSP_TR_NONE,             WSP_CT_ABORT_METHODS,      WSP_S_NULL},
    {WSP_EV_RESUME_ABORTED,         WSP_IN_SUSPEND,             WSP_TR_NONE,             WSP_CT_ABORT_METHODS_SUSP, WSP_S_SUSPENDED},
    kEnd,
};

/* Method machine: the fourth word is the counter action (MC0 to MC2). */
/*   event                          IN                          TR                       counter                    next */
constexpr wsp_transition kMethodNull[] = {
    {WSP_EV_METHOD_INVOKE_REQ,      WSP_IN_NONE,                WSP_TR_METHOD,           WSP_CNT_NONE,              WSP_M_REQUESTING},
    kEnd,
};
constexpr wsp_transition kMethodRequesting[] = {
    {WSP_EV_METHOD_INVOKE_MORE,     WSP_IN_NONE,                WSP_TR_BODY_PART,        WSP_CNT_NONE,              WSP_M_REQUESTING},
    {WSP_EV_METHOD_ABORT_REQ,       WSP_IN_NONE,                WSP_TR_ABORT,            WSP_MC_DONE,               WSP_M_NULL},
    {WSP_EV_METHOD_LOCAL_ABORT,     WSP_IN_METHOD_ABORT,        WSP_TR_ABORT,            WSP_MC_DONE,               WSP_M_NULL},
    {WSP_EV_METHOD_INVOKE_CNF,      WSP_IN_METHOD_INVOKE_CNF,   WSP_TR_NONE,             WSP_CNT_NONE,              WSP_M_WAITING},
    {WSP_EV_METHOD_INVOKE_CNF_MORE, WSP_IN_METHOD_INVOKE_CNF,   WSP_TR_NONE,             WSP_CNT_NONE,              WSP_M_REQUESTING},
    {WSP_EV_METHOD_ABORTED,         WSP_IN_METHOD_ABORT,        WSP_TR_NONE,             WSP_MC_DONE,               WSP_M_NULL},
    kEnd,
};
constexpr wsp_transition kMethodWaiting[] = {
    {WSP_EV_METHOD_ABORT_REQ,       WSP_IN_NONE,                WSP_TR_ABORT,            WSP_MC_DONE,               WSP_M_NULL},
    {WSP_EV_METHOD_LOCAL_ABORT,     WSP_IN_METHOD_ABORT,        WSP_TR_ABORT,            WSP_MC_DONE,               WSP_M_NULL},
    {WSP_EV_METHOD_ABORTED,         WSP_IN_METHOD_ABORT,        WSP_TR_NONE,             WSP_MC_DONE,               WSP_M_NULL},
    {WSP_EV_REPLY_TOO_BIG,          WSP_IN_METHOD_ABORT,        WSP_TR_ABORT,            WSP_MC_DONE,               WSP_M_NULL},
    {WSP_EV_RCV_REPLY,              WSP_IN_METHOD_RESULT,       WSP_TR_NONE,             WSP_CNT_NONE,              WSP_M_COMPLETING},
    {WSP_EV_RCV_REPLY_FIRST,        WSP_IN_METHOD_RESULT_FIRST, WSP_TR_NONE,             WSP_CNT_NONE,              WSP_M_RECEIVING},
    {WSP_EV_RCV_METHOD_RESULT,      WSP_IN_METHOD_ABORT,        WSP_TR_ABORT,            WSP_MC_DONE,               WSP_M_NULL},
    kEnd,
};
constexpr wsp_transition kMethodReceiving[] = {
    {WSP_EV_METHOD_ABORT_REQ,       WSP_IN_NONE,                WSP_TR_ABORT,            WSP_MC_DONE,               WSP_M_NULL},
    {WSP_EV_METHOD_LOCAL_ABORT,     WSP_IN_METHOD_ABORT,        WSP_TR_ABORT,            WSP_MC_DONE,               WSP_M_NULL},
    {WSP_EV_METHOD_ABORTED,         WSP_IN_METHOD_ABORT,        WSP_TR_NONE,             WSP_MC_DONE,               WSP_M_NULL},
    {WSP_EV_RCV_REPLY_PART,         WSP_IN_METHOD_RESULT_PART,  WSP_TR_NONE,             WSP_CNT_NONE,              WSP_M_RECEIVING},
    {WSP_EV_RCV_REPLY_LAST,         WSP_IN_METHOD_RESULT_LAST,  WSP_TR_NONE,             WSP_CNT_NONE,              WSP_M_COMPLETING},
    {WSP_EV_RESULT_RES_SEND,        WSP_IN_NONE,                WSP_TR_ACK,              WSP_CNT_NONE,              WSP_M_RECEIVING},
    kEnd,
};
constexpr wsp_transition kMethodCompleting[] = {
    {WSP_EV_RESULT_RES_CONFIRMED,   WSP_IN_NONE,                WSP_TR_NONE,             WSP_MC_DONE,               WSP_M_NULL},
    {WSP_EV_RESULT_RES_SEND,        WSP_IN_NONE,                WSP_TR_ACK,              WSP_CNT_NONE,              WSP_M_ACKNOWLEDGING},
    {WSP_EV_METHOD_DONE,            WSP_IN_NONE,                WSP_TR_NONE,             WSP_MC_CONFIRMED,          WSP_M_COMPLETING},
    {WSP_EV_METHOD_ABORT_REQ,       WSP_IN_NONE,                WSP_TR_ABORT,            WSP_MC_DONE,               WSP_M_NULL},
    {WSP_EV_METHOD_LOCAL_ABORT,     WSP_IN_METHOD_ABORT,        WSP_TR_ABORT,            WSP_MC_DONE,               WSP_M_NULL},
    {WSP_EV_METHOD_ABORTED,         WSP_IN_METHOD_ABORT,        WSP_TR_NONE,             WSP_MC_DONE,               WSP_M_NULL},
    kEnd,
};
constexpr wsp_transition kMethodAcknowledging[] = {
    {WSP_EV_METHOD_DONE,            WSP_IN_NONE,                WSP_TR_NONE,             WSP_MC_DONE,               WSP_M_NULL},
    {WSP_EV_METHOD_LOCAL_ABORT,     WSP_IN_NONE,                WSP_TR_ABORT,            WSP_MC_DONE,               WSP_M_NULL},
    {WSP_EV_METHOD_CLOSE,           WSP_IN_NONE,                WSP_TR_NONE,             WSP_MC_CLOSED,             WSP_M_NULL},
    kEnd,
};

/* Push machine: the fourth word is the counter action (PC0 to PC2). */
/*   event                          IN                          TR                       counter                    next */
constexpr wsp_transition kPushNull[] = {
    {WSP_EV_CONFIRMED_PUSH_REFUSED, WSP_IN_NONE,                WSP_TR_ABORT,            WSP_CNT_NONE,              WSP_P_NULL},
    {WSP_EV_CONFIRMED_PUSH_TAKEN,   WSP_IN_CONFIRMED_PUSH,      WSP_TR_NONE,             WSP_PC_INDICATED,          WSP_P_INDICATED},
    kEnd,
};
constexpr wsp_transition kPushIndicated[] = {
    {WSP_EV_PUSH_RES_CONFIRMED,     WSP_IN_NONE,                WSP_TR_NONE,             WSP_PC_DONE,               WSP_P_NULL},
    {WSP_EV_PUSH_RES_SEND,          WSP_IN_NONE,                WSP_TR_ACK_PUSH,         WSP_CNT_NONE,              WSP_P_RESPONDING},
    {WSP_EV_PUSH_DONE,              WSP_IN_NONE,                WSP_TR_NONE,             WSP_PC_CONFIRMED,          WSP_P_INDICATED},
    {WSP_EV_PUSH_ABORT_REQ,         WSP_IN_NONE,                WSP_TR_ABORT,            WSP_PC_DONE,               WSP_P_NULL},
    {WSP_EV_METHOD_LOCAL_ABORT,     WSP_IN_PUSH_ABORT,          WSP_TR_ABORT,            WSP_PC_DONE,               WSP_P_NULL},
    {WSP_EV_PUSH_ABORTED,           WSP_IN_PUSH_ABORT,          WSP_TR_NONE,             WSP_PC_DONE,               WSP_P_NULL},
    kEnd,
};
constexpr wsp_transition kPushResponding[] = {
    {WSP_EV_PUSH_DONE,              WSP_IN_NONE,                WSP_TR_NONE,             WSP_PC_DONE,               WSP_P_NULL},
    {WSP_EV_METHOD_LOCAL_ABORT,     WSP_IN_NONE,                WSP_TR_ABORT,            WSP_PC_DONE,               WSP_P_NULL},
    kEnd,
};

/* The tables' numbers are those the layer has always run on: a changed row shows here. */
constexpr uint32_t foldRows(uint32_t h, const wsp_transition *rows)
{
    for (;; ++rows) {
        for (uint32_t w : {rows->event, rows->in, rows->tr, rows->ct, rows->next}) {
            h ^= w;
            h *= 16777619u;
        }
        if (rows->event == WSP_EV_END)
            return h;
    }
}
constexpr uint32_t tablesFingerprint()
{
    uint32_t h = 2166136261u;
    for (const wsp_transition *t : {kSessionNull, kSessionConnecting, kSessionConnected, kSessionSuspended,
                                    kSessionResuming, kMethodNull, kMethodRequesting, kMethodWaiting, kMethodReceiving,
                                    kMethodCompleting, kMethodAcknowledging, kPushNull, kPushIndicated, kPushResponding})
        h = foldRows(h, t);
    return h;
}
static_assert(tablesFingerprint() == 0xAC338652u, "the WSP transition tables changed");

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
            act(a->tr, WSP_TR_NONE, WSP_TR_ABORT, session, slot, ev, &kProtoErr, before);
        act(a->ct, WSP_CT_NONE, WSP_CT_ABORT_ALL, session, slot, ev, &kProtoErr, before);
        act(a->in, WSP_IN_NONE, WSP_IN_DISCONNECT, session, slot, ev, &kProtoErr, before);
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
