/* WTP requests, the transaction state machine and its timers. */
#include "wtp_internal.h"

#include "stackfile.h"
#include "stackmsg.h"

#include <stdlib.h>
#include <string.h>

wtp_Module wtpm;

namespace {
struct Row {
    uint8_t state, event, ind, pdu, timer, next;
};

/* The transition table, row by row as in the WTP state tables: in this state, on this event
 * (its condition is part of the event, see wtp_EvCode), give this indication to the user, send
 * this PDU, do this with the timer, and go to that state. The first row of the state with the
 * event applies. */
constexpr Row kRows[] = {
/*   state                      event                        indication           PDU                          timer               next */
    {WTP_INIT_NULL,              WTP_EV_INVOKE_REQ,           WTP_IND_NONE,        WTP_SEND_INVOKE,              WTP_TM_RETRY_RESET,  WTP_INIT_RESULT_WAIT},
    {WTP_INIT_NULL,              WTP_EV_INVOKE_REQ_CL0,       WTP_IND_NONE,        WTP_SEND_INVOKE,              WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_INIT_NULL,              WTP_EV_INVOKE_REQ_SAR,       WTP_IND_NONE,        WTP_SEND_SEG_INVOKE,          WTP_TM_RETRY_RESET,  WTP_SAR_SEND},

    {WTP_INIT_RESULT_WAIT,       WTP_EV_RCV_ACK_CL1,          WTP_IND_INVOKE_CNF,  WTP_SEND_NONE,                WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_INIT_RESULT_WAIT,       WTP_EV_RCV_ACK_TVE,          WTP_IND_NONE,        WTP_SEND_ACK_TOK,             WTP_TM_RETRY,        WTP_INIT_RESULT_WAIT},
    {WTP_INIT_RESULT_WAIT,       WTP_EV_RCV_ACK_HOLDON,       WTP_IND_INVOKE_CNF,  WTP_SEND_NONE,                WTP_TM_LONG,         WTP_INIT_RESULT_WAIT},
    {WTP_INIT_RESULT_WAIT,       WTP_EV_RCV_RESULT,           WTP_IND_RESULT,      WTP_SEND_NONE,                WTP_TM_ACK_RCR0,     WTP_INIT_RESULT_RESP_WAIT},
    {WTP_INIT_RESULT_WAIT,       WTP_EV_TIMER_TO_HOLDON,      WTP_IND_ABORT,       WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_INIT_RESULT_WAIT,       WTP_EV_RCV_SEG_RESULT,       WTP_IND_NONE,        WTP_SEND_NONE,                WTP_TM_LONG,         WTP_SAR_RECEIVE},
    {WTP_INIT_RESULT_WAIT,       WTP_EV_RCV_SEG_RESULT_GRP,   WTP_IND_RESULT,      WTP_SEND_NONE,                WTP_TM_ACK_RCR0,     WTP_INIT_RESULT_RESP_WAIT},
    {WTP_INIT_RESULT_WAIT,       WTP_EV_TIMER_TO,             WTP_IND_NONE,        WTP_SEND_AGAIN_RID,           WTP_TM_RETRY,        WTP_INIT_RESULT_WAIT},
    {WTP_INIT_RESULT_WAIT,       WTP_EV_ABORT_REQ,            WTP_IND_NONE,        WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_INIT_RESULT_WAIT,       WTP_EV_RCV_ABORT,            WTP_IND_ABORT,       WTP_SEND_NONE,                WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_INIT_RESULT_WAIT,       WTP_EV_TIMER_TO_RCR_MAX,     WTP_IND_ABORT,       WTP_SEND_NONE,                WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_INIT_RESULT_WAIT,       WTP_EV_RCV_ERRORPDU,         WTP_IND_ABORT,       WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_INIT_RESULT_WAIT,       WTP_EV_RCV_ABORT_NOSAR,      WTP_IND_ABORT,       WTP_SEND_NONE,                WTP_TM_RETRY_RESET,  WTP_INIT_RESULT_WAIT},

    {WTP_INIT_RESULT_RESP_WAIT,  WTP_EV_RESULT_RES,           WTP_IND_NONE,        WTP_SEND_ACK,                 WTP_TM_WAIT,         WTP_INIT_WAIT_TIMEOUT},
    {WTP_INIT_RESULT_RESP_WAIT,  WTP_EV_TIMER_TO_A_RESULT,    WTP_IND_NONE,        WTP_SEND_ACK,                 WTP_TM_WAIT,         WTP_INIT_WAIT_TIMEOUT},
    {WTP_INIT_RESULT_RESP_WAIT,  WTP_EV_RCV_ABORT,            WTP_IND_ABORT,       WTP_SEND_NONE,                WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_INIT_RESULT_RESP_WAIT,  WTP_EV_ABORT_REQ,            WTP_IND_NONE,        WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_INIT_RESULT_RESP_WAIT,  WTP_EV_TIMER_TO_A_AEC,       WTP_IND_NONE,        WTP_SEND_NONE,                WTP_TM_ACK,          WTP_INIT_RESULT_RESP_WAIT},
    {WTP_INIT_RESULT_RESP_WAIT,  WTP_EV_TIMER_TO_A_AEC_MAX,   WTP_IND_ABORT,       WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_INIT_RESULT_RESP_WAIT,  WTP_EV_RCV_ERRORPDU,         WTP_IND_ABORT,       WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_INIT_RESULT_RESP_WAIT,  WTP_EV_RESULT_RES_GROUP,     WTP_IND_NONE,        WTP_SEND_GROUP_ACK,           WTP_TM_LONG,         WTP_SAR_RECEIVE},

    {WTP_INIT_WAIT_TIMEOUT,      WTP_EV_TIMER_TO,             WTP_IND_DONE,        WTP_SEND_NONE,                WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_INIT_WAIT_TIMEOUT,      WTP_EV_RCV_RESULT_RID,       WTP_IND_NONE,        WTP_SEND_AGAIN_RID,           WTP_TM_NONE,         WTP_INIT_WAIT_TIMEOUT},
    {WTP_INIT_WAIT_TIMEOUT,      WTP_EV_RCV_ABORT,            WTP_IND_ABORT,       WTP_SEND_NONE,                WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_INIT_WAIT_TIMEOUT,      WTP_EV_ABORT_REQ,            WTP_IND_NONE,        WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_INIT_WAIT_TIMEOUT,      WTP_EV_RCV_ERRORPDU,         WTP_IND_ABORT,       WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},

    {WTP_RESP_LISTEN,            WTP_EV_RCV_INVOKE,           WTP_IND_INVOKE,      WTP_SEND_NONE,                WTP_TM_ACK_RESET,    WTP_RESP_INVOKE_RESP_WAIT},
    {WTP_RESP_LISTEN,            WTP_EV_RCV_INVOKE_CL0,       WTP_IND_INVOKE,      WTP_SEND_NONE,                WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_RESP_LISTEN,            WTP_EV_RCV_SEG_INVOKE,       WTP_IND_NONE,        WTP_SEND_NONE,                WTP_TM_LONG,         WTP_SAR_RECEIVE},
    {WTP_RESP_LISTEN,            WTP_EV_RCV_SEG_INVOKE_GTR,   WTP_IND_NONE,        WTP_SEND_GROUP_ACK,           WTP_TM_LONG,         WTP_SAR_RECEIVE},

    {WTP_RESP_INVOKE_RESP_WAIT,  WTP_EV_INVOKE_RES_CL1,       WTP_IND_NONE,        WTP_SEND_ACK,                 WTP_TM_WAIT,         WTP_RESP_WAIT_TIMEOUT},
    {WTP_RESP_INVOKE_RESP_WAIT,  WTP_EV_TIMER_TO_A_CL1,       WTP_IND_NONE,        WTP_SEND_ACK,                 WTP_TM_WAIT,         WTP_RESP_WAIT_TIMEOUT},
    {WTP_RESP_INVOKE_RESP_WAIT,  WTP_EV_INVOKE_RES_CL2,       WTP_IND_NONE,        WTP_SEND_NONE,                WTP_TM_ACK,          WTP_RESP_RESULT_WAIT},
    {WTP_RESP_INVOKE_RESP_WAIT,  WTP_EV_RESULT_REQ,           WTP_IND_NONE,        WTP_SEND_RESULT,              WTP_TM_RETRY_RESET,  WTP_RESP_RESULT_RESP_WAIT},
    {WTP_RESP_INVOKE_RESP_WAIT,  WTP_EV_RESULT_REQ_SAR,       WTP_IND_NONE,        WTP_SEND_SEG_RESULT,          WTP_TM_RETRY_RESET,  WTP_SAR_SEND},
    {WTP_RESP_INVOKE_RESP_WAIT,  WTP_EV_ABORT_REQ,            WTP_IND_NONE,        WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_RESP_INVOKE_RESP_WAIT,  WTP_EV_RCV_ABORT,            WTP_IND_ABORT,       WTP_SEND_NONE,                WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_RESP_INVOKE_RESP_WAIT,  WTP_EV_TIMER_TO_A_AEC,       WTP_IND_NONE,        WTP_SEND_NONE,                WTP_TM_ACK,          WTP_RESP_INVOKE_RESP_WAIT},
    {WTP_RESP_INVOKE_RESP_WAIT,  WTP_EV_TIMER_TO_A_AEC_MAX,   WTP_IND_ABORT,       WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_RESP_INVOKE_RESP_WAIT,  WTP_EV_TIMER_TO_A_CL2,       WTP_IND_NONE,        WTP_SEND_ACK,                 WTP_TM_NONE,         WTP_RESP_RESULT_WAIT},
    {WTP_RESP_INVOKE_RESP_WAIT,  WTP_EV_RCV_ERRORPDU,         WTP_IND_ABORT,       WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},

    {WTP_RESP_RESULT_WAIT,       WTP_EV_RESULT_REQ,           WTP_IND_NONE,        WTP_SEND_RESULT,              WTP_TM_RETRY_RESET,  WTP_RESP_RESULT_RESP_WAIT},
    {WTP_RESP_RESULT_WAIT,       WTP_EV_TIMER_TO,             WTP_IND_NONE,        WTP_SEND_ACK,                 WTP_TM_NONE,         WTP_RESP_RESULT_WAIT},
    {WTP_RESP_RESULT_WAIT,       WTP_EV_ABORT_REQ,            WTP_IND_NONE,        WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_RESP_RESULT_WAIT,       WTP_EV_RESULT_REQ_SAR,       WTP_IND_NONE,        WTP_SEND_SEG_RESULT,          WTP_TM_RETRY_RESET,  WTP_SAR_SEND},
    {WTP_RESP_RESULT_WAIT,       WTP_EV_RCV_ABORT,            WTP_IND_ABORT,       WTP_SEND_NONE,                WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_RESP_RESULT_WAIT,       WTP_EV_RCV_ERRORPDU,         WTP_IND_ABORT,       WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_RESP_RESULT_WAIT,       WTP_EV_RCV_INVOKE_RID,       WTP_IND_NONE,        WTP_SEND_AGAIN_RID,           WTP_TM_STOP,         WTP_RESP_RESULT_RESP_WAIT},

    {WTP_RESP_RESULT_RESP_WAIT,  WTP_EV_RCV_ACK,              WTP_IND_RESULT_CNF,  WTP_SEND_NONE,                WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_RESP_RESULT_RESP_WAIT,  WTP_EV_TIMER_TO,             WTP_IND_NONE,        WTP_SEND_AGAIN_RID,           WTP_TM_RETRY,        WTP_RESP_RESULT_RESP_WAIT},
    {WTP_RESP_RESULT_RESP_WAIT,  WTP_EV_ABORT_REQ,            WTP_IND_NONE,        WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_RESP_RESULT_RESP_WAIT,  WTP_EV_RCV_ABORT,            WTP_IND_ABORT,       WTP_SEND_NONE,                WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_RESP_RESULT_RESP_WAIT,  WTP_EV_TIMER_TO_RCR_MAX,     WTP_IND_ABORT,       WTP_SEND_NONE,                WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_RESP_RESULT_RESP_WAIT,  WTP_EV_RCV_ERRORPDU,         WTP_IND_ABORT,       WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},

    {WTP_RESP_WAIT_TIMEOUT,      WTP_EV_TIMER_TO,             WTP_IND_DONE,        WTP_SEND_NONE,                WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_RESP_WAIT_TIMEOUT,      WTP_EV_RCV_ABORT,            WTP_IND_ABORT,       WTP_SEND_NONE,                WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_RESP_WAIT_TIMEOUT,      WTP_EV_ABORT_REQ,            WTP_IND_NONE,        WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_RESP_WAIT_TIMEOUT,      WTP_EV_RCV_INVOKE_RID,       WTP_IND_NONE,        WTP_SEND_AGAIN_RID,           WTP_TM_NONE,         WTP_RESP_WAIT_TIMEOUT},
    {WTP_RESP_WAIT_TIMEOUT,      WTP_EV_RCV_ERRORPDU,         WTP_IND_ABORT,       WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},

    {WTP_SAR_SEND,               WTP_EV_SAR_ACK_NEXT_GROUP,   WTP_IND_NONE,        WTP_SEND_NEXT_GROUP,          WTP_TM_RETRY_RESET,  WTP_SAR_SEND},
    {WTP_SAR_SEND,               WTP_EV_RCV_NACK,             WTP_IND_NONE,        WTP_SEND_NACKED,              WTP_TM_RETRY_RESET,  WTP_SAR_SEND},
    {WTP_SAR_SEND,               WTP_EV_RCV_ACK_TVE,          WTP_IND_NONE,        WTP_SEND_ACK_TOK,             WTP_TM_RETRY,        WTP_SAR_SEND},
    {WTP_SAR_SEND,               WTP_EV_SAR_ACK_TVE_NEXT,     WTP_IND_NONE,        WTP_SEND_ACK_TOK_NEXT_GROUP,  WTP_TM_RETRY,        WTP_SAR_SEND},
    {WTP_SAR_SEND,               WTP_EV_SAR_ACK_TVE_LAST,     WTP_IND_NONE,        WTP_SEND_ACK_TOK,             WTP_TM_RETRY,        WTP_INIT_RESULT_WAIT},
    {WTP_SAR_SEND,               WTP_EV_RCV_ACK_HOLDON,       WTP_IND_INVOKE_CNF,  WTP_SEND_NONE,                WTP_TM_LONG,         WTP_INIT_RESULT_WAIT},
    {WTP_SAR_SEND,               WTP_EV_SAR_ACK_INVOKE_DONE,  WTP_IND_INVOKE_CNF,  WTP_SEND_NONE,                WTP_TM_STOP,         WTP_INIT_RESULT_WAIT},
    {WTP_SAR_SEND,               WTP_EV_SAR_ACK_MORE_DATA,    WTP_IND_MORE_DATA,   WTP_SEND_NONE,                WTP_TM_ACK_RCR0,     WTP_SAR_SEND},
    {WTP_SAR_SEND,               WTP_EV_RCV_ACK_CL1,          WTP_IND_INVOKE_CNF,  WTP_SEND_NONE,                WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_SAR_SEND,               WTP_EV_SAR_ACK_RESULT_DONE,  WTP_IND_RESULT_CNF,  WTP_SEND_NONE,                WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_SAR_SEND,               WTP_EV_TIMER_TO,             WTP_IND_NONE,        WTP_SEND_LAST_PACKET_RID,     WTP_TM_RETRY,        WTP_SAR_SEND},
    {WTP_SAR_SEND,               WTP_EV_TIMER_TO_RCR_MAX,     WTP_IND_ABORT,       WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_SAR_SEND,               WTP_EV_ABORT_REQ,            WTP_IND_NONE,        WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_SAR_SEND,               WTP_EV_RCV_ABORT,            WTP_IND_ABORT,       WTP_SEND_NONE,                WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_SAR_SEND,               WTP_EV_RCV_ERRORPDU,         WTP_IND_ABORT,       WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_SAR_SEND,               WTP_EV_INVOKE_REQ_SAR,       WTP_IND_NONE,        WTP_SEND_NEXT_GROUP,          WTP_TM_RETRY,        WTP_SAR_SEND},

    {WTP_SAR_RECEIVE,            WTP_EV_SAR_PACKET_STORED,    WTP_IND_NONE,        WTP_SEND_NONE,                WTP_TM_LONG_SAR,     WTP_SAR_RECEIVE},
    {WTP_SAR_RECEIVE,            WTP_EV_SAR_GROUP_RECEIVED,   WTP_IND_NONE,        WTP_SEND_GROUP_ACK,           WTP_TM_LONG,         WTP_SAR_RECEIVE},
    {WTP_SAR_RECEIVE,            WTP_EV_RCV_RESULT,           WTP_IND_RESULT,      WTP_SEND_NONE,                WTP_TM_ACK_RCR0,     WTP_INIT_RESULT_RESP_WAIT},
    {WTP_SAR_RECEIVE,            WTP_EV_ABORT_REQ,            WTP_IND_NONE,        WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_SAR_RECEIVE,            WTP_EV_SAR_FAIL_INIT,        WTP_IND_ABORT,       WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_SAR_RECEIVE,            WTP_EV_TIMER_TO_SAR_INIT,    WTP_IND_ABORT,       WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_SAR_RECEIVE,            WTP_EV_RCV_INVOKE,           WTP_IND_INVOKE,      WTP_SEND_NONE,                WTP_TM_ACK_RCR0,     WTP_RESP_INVOKE_RESP_WAIT},
    {WTP_SAR_RECEIVE,            WTP_EV_RCV_ABORT,            WTP_IND_ABORT,       WTP_SEND_NONE,                WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_SAR_RECEIVE,            WTP_EV_SAR_FAIL_RESP,        WTP_IND_NONE,        WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_SAR_RECEIVE,            WTP_EV_RCV_ERRORPDU,         WTP_IND_ABORT,       WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_SAR_RECEIVE,            WTP_EV_TIMER_TO_SAR_RESP,    WTP_IND_NONE,        WTP_SEND_ABORT,               WTP_TM_NONE,         WTP_TERMINATED},
    {WTP_SAR_RECEIVE,            WTP_EV_SAR_MISSING,          WTP_IND_NONE,        WTP_SEND_NACK,                WTP_TM_LONG,         WTP_SAR_RECEIVE},
    {WTP_SAR_RECEIVE,            WTP_EV_RCV_SEG_RESULT_GRP,   WTP_IND_RESULT,      WTP_SEND_NONE,                WTP_TM_ACK_RCR0,     WTP_INIT_RESULT_RESP_WAIT},
    {WTP_SAR_RECEIVE,            WTP_EV_SAR_GROUP_AGAIN,      WTP_IND_NONE,        WTP_SEND_AGAIN,               WTP_TM_LONG,         WTP_SAR_RECEIVE},
};

/* The table's numbers are those the stack has always run on: a changed row shows here. */
constexpr uint32_t tableFingerprint()
{
    uint32_t h = 2166136261u;
    for (const Row &r : kRows)
        for (uint8_t b : {r.state, r.event, r.ind, r.pdu, r.timer, r.next}) {
            h ^= b;
            h *= 16777619u;
        }
    return h;
}
static_assert(sizeof kRows / sizeof kRows[0] == 92 && tableFingerprint() == 0x598C0379u,
              "the WTP transition table changed");

constexpr int32_t kSec = DEVICE_TIME_SECONDS;
const wtp_config kDefaults = {1, WTP_DEFAULT_TCBS, {20, kSec}, {5, kSec}, {20, kSec}, {5, kSec}, {5, kSec}, {5, kSec},
                              {90, kSec}, 1};

const Row *findRow(int state, int event)
{
    for (const Row &r : kRows)
        if (r.state == state && r.event == event)
            return &r;
    return nullptr;
}

bool isClass1(const wtp_Tcb &t)
{
    return (t.flags & TCB_TCL_MASK) == WTP_CLASS_1;
}

void startTimer(int16_t tcb, const device_Time &d)
{
    wtp_Tcb &t = wtpm.tcbs[tcb];
    wtp_stop_timer(t);
    int slot = -1;
    if (device_Clk_startTimer(&d, (uint16_t)tcb, MOD_WTP, &slot))
        t.timer = slot;
    else
        device_Log_message(0, "WTP: no timer for handle %d\n", tcb);
}

void timerAction(int16_t tcb, int action)
{
    wtp_Tcb &t = wtpm.tcbs[tcb];
    const wtp_config &c = wtpm.cfg;
    switch (action) {
    case WTP_TM_RETRY_RESET: t.rcr = 0; /* fall through */
    case WTP_TM_RETRY: t.rcr++; startTimer(tcb, isClass1(t) ? c.class1_interval : c.retry_interval); break;
    case WTP_TM_ACK_RESET: t.rcr = 0; /* fall through */
    case WTP_TM_ACK: t.rcr++; startTimer(tcb, isClass1(t) ? c.class1_interval : c.ack_interval); break;
    case WTP_TM_WAIT: startTimer(tcb, isClass1(t) ? c.class1_wait : c.class2_wait); break;
    case WTP_TM_LONG:
    case WTP_TM_LONG_SAR: startTimer(tcb, c.long_wait); break;
    case WTP_TM_ACK_RCR0: t.rcr = 0; startTimer(tcb, isClass1(t) ? c.class1_interval : c.ack_interval); break;
    case WTP_TM_STOP: wtp_stop_timer(t); break;
    default: break;
    }
}

/* Gives the indication to the user; the callback's result. */
int wtp_create_sessEvent(int16_t tcb, int ind, wtp_Ev &ev)
{
    wtp_Tcb &t = wtpm.tcbs[tcb];
    if (t.user < 0 || t.user >= wtpm.cfg.max_users || !wtpm.userInUse[t.user]) {
        if (ev.data) {
            dbuff_release(ev.data);
        }
        return WTP_ERR_NO_USER;
    }
    const wtp_callbacks &cb = wtpm.users[t.user];
    int16_t u = t.user;
    uint16_t v = t.value;
    switch (ind) {
    case WTP_IND_INVOKE:
        if (!cb.invoke_ind)
            break;
        return cb.invoke_ind(u, v, tcb, t.flags & TCB_TCL_MASK, (t.flags & TCB_UP) ? 1 : 0, ev.data);
    case WTP_IND_INVOKE_CNF:
    case WTP_IND_RESULT_CNF:
    case WTP_IND_MORE_DATA: {
        wtp_event e = {ind, ev.exit, ev.exitLen};
        return cb.cnf_ind ? cb.cnf_ind(u, v, tcb, &e) : 1;
    }
    case WTP_IND_RESULT:
        if (!cb.result_ind)
            break;
        return cb.result_ind(u, v, tcb, ev.data, t.sarMode, (t.sar & SAR_TTR_SEEN) ? 1 : 0);
    case WTP_IND_ABORT:
        return cb.abort_ind ? cb.abort_ind(u, v, tcb, ev.atype, ev.areason) : 1;
    case WTP_IND_DONE:
        return cb.done_ind ? cb.done_ind(u, v, tcb) : 1;
    }
    if (ev.data)
        dbuff_release(ev.data);
    return 1;
}

int tcbLimit(int16_t tcb)
{
    return wtp_valid_tcb(tcb) && wtpm.tcbs[tcb].state != WTP_FREE;
}

wtp_Endpoint *getEndpoint(int secure, const wap_endpoint *ep, int8_t *idx)
{
    wtp_Endpoint *table = secure ? wtpm.connEps : wtpm.addrEps;
    for (int i = 0; i < WTP_ENDPOINTS; ++i)
        if (table[i].tcbs && table[i].kind == ep->kind && table[i].handle == ep->handle) {
            *idx = (int8_t)i;
            return &table[i];
        }
    for (int i = 0; i < WTP_ENDPOINTS; ++i)
        if (!table[i].tcbs) {
            /* The entry's TID cache goes with it, and with the cache its hold on the peers'
             * addresses; kept, every session to a peer that verifies TIDs would add a reference
             * for good. */
            if (!secure)
                for (const wtp_TidSlot &slot : table[i].slots)
                    if (slot.inUse && slot.addr >= 0)
                        wtp_release_address(slot.addr);
            memset(&table[i], 0, sizeof table[i]);
            table[i].kind = ep->kind;
            table[i].handle = ep->handle;
            *idx = (int8_t)i;
            return &table[i];
        }
    return nullptr;
}

void dropEndpoint(wtp_Tcb &t)
{
    wtp_Endpoint *ep = wtp_tcb_endpoint(t);
    if (ep && ep->tcbs)
        ep->tcbs--;
    t.ep = -1;
}

int releaseData(dbuff *d, int code)
{
    if (d)
        dbuff_release(d);
    return code;
}
} // namespace

int wtp_valid_tcb(int16_t tcb)
{
    return wtpm.initialised && tcb >= 0 && tcb < wtpm.cfg.max_tcbs;
}

int wtp_get_tcbState(int16_t tcb)
{
    return wtp_valid_tcb(tcb) ? wtpm.tcbs[tcb].state : WTP_FREE;
}

wtp_Endpoint *wtp_tcb_endpoint(const wtp_Tcb &t)
{
    if (t.ep < 0 || t.ep >= WTP_ENDPOINTS)
        return nullptr;
    return (t.flags & TCB_SECURE) ? &wtpm.connEps[t.ep] : &wtpm.addrEps[t.ep];
}

void wtp_stop_timer(wtp_Tcb &t)
{
    if (t.timer != -1)
        device_Clk_stopTimer(t.timer);
    t.timer = -1;
}

int wtp_find_address(const wap_addr *addr, uint16_t port, int create)
{
    for (int i = 0; i < WTP_ADDRESSES; ++i) {
        const wtp_Address &a = wtpm.addrs[i];
        if (a.refs && a.port == port && a.addr.bearer == addr->bearer && a.addr.addr_len == addr->addr_len &&
            memcmp(a.addr.addr_data, addr->addr_data, addr->addr_len) == 0)
            return i;
    }
    if (!create)
        return -1;
    for (int i = 0; i < WTP_ADDRESSES; ++i)
        if (!wtpm.addrs[i].refs) {
            wtpm.addrs[i].addr = *addr;
            wtpm.addrs[i].port = port;
            return i;
        }
    return -1;
}

void wtp_release_address(int8_t idx)
{
    if (idx >= 0 && idx < WTP_ADDRESSES && wtpm.addrs[idx].refs)
        wtpm.addrs[idx].refs--;
}

wtp_TidSlot *wtp_find_tidSlot(wtp_Endpoint *ep, int8_t addr, int create)
{
    if (!ep)
        return nullptr;
    bool conn = ep >= wtpm.connEps && ep < wtpm.connEps + WTP_ENDPOINTS;
    int n = conn ? 1 : WTP_TID_SLOTS;
    for (int i = 0; i < n; ++i)
        if (ep->slots[i].inUse && (conn || ep->slots[i].addr == addr)) {
            if (ep->slots[i].age)
                ep->slots[i].age--;
            return &ep->slots[i];
        }
    if (!create)
        return nullptr;
    for (int i = 0; i < n; ++i)
        if (!ep->slots[i].inUse) {
            ep->slots[i] = {1, 0, addr, 0, 0};
            if (!conn && addr >= 0)
                wtpm.addrs[addr].refs++;
            return &ep->slots[i];
        }
    for (int i = 0; i < n; ++i) {
        wtp_TidSlot &s = ep->slots[i];
        if ((s.tve == 0 || s.age > 2) && !s.tidnewOut) {
            if (!conn)
                wtp_release_address(s.addr);
            s = {1, 0, addr, 0, 0};
            if (!conn && addr >= 0)
                wtpm.addrs[addr].refs++;
            return &s;
        }
    }
    for (int i = 0; i < n; ++i)
        ep->slots[i].age++;
    return nullptr;
}

void wtp_terminate_tcb(int16_t tcb)
{
    device_Log_message(0, "WTP: Entered wtp_terminate_tcb");
    wtp_Tcb &t = wtpm.tcbs[tcb];
    wtp_free_stored(t);
    wtp_free_sgmtList(t);
    if (t.msg.buff_start) {
        dbuff_release(&t.msg);
        dbuff_init(&t.msg);
    }
    if (t.joined.buff_start) {
        dbuff_release(&t.joined);
        dbuff_init(&t.joined);
    }
    t.sar = 0;
    t.flags &= (uint8_t)~(TCB_INITIATOR | TCB_UP | TCB_HOLDON);
    if (!(t.flags & TCB_CLASS_SET))
        t.flags &= (uint8_t)~TCB_TCL_MASK;
    if (!(t.flags & TCB_ADDR_BOUND) && t.addr >= 0) {
        wtp_release_address(t.addr);
        t.addr = -1;
    }
    t.rcr = 0;
    t.lastPsn = 0;
    t.highPsn = 0;
    t.endMark = 0;
    t.segPos = 0;
    t.pendTpiLen = 0;
    t.nackCount = 0;
    wtp_stop_timer(t);
    device_Log_message(0, "WTP: Leaving wtp_terminate_tcb");
}

int wtp_SM(int16_t tcb, wtp_Ev &ev)
{
    wtp_Tcb &t = wtpm.tcbs[tcb];
    const Row *row = findRow(t.state, ev.ev);
    if (!row) {
        device_Log_message(0, " WTP : wtp_SM: No event entry found");
        if (ev.data)
            dbuff_release(ev.data);
        return WTP_ERR_RESOURCE;
    }
    t.state = row->next;
    timerAction(tcb, row->timer);
    int result = WTP_OK;
    if (row->pdu) {
        device_Log_message(0, "WTP: wtp_SM: Calling wtp_create_dgramEvent");
        int rc = wtp_create_dgramEvent(tcb, row->pdu, ev);
        if (rc < 0 && row->pdu != WTP_SEND_ABORT) {
            device_Log_message(0, "WTP: wtp_SM:  wtp_create_dgramEvent failed");
            if (ev.data)
                dbuff_release(ev.data);
            wtp_Ev again = wtp_new_ev(WTP_EV_NONE);
            if (row->next == WTP_SAR_RECEIVE)
                again.ev = (t.flags & TCB_INITIATOR) ? WTP_EV_SAR_FAIL_INIT : WTP_EV_SAR_FAIL_RESP;
            else
                again.ev = WTP_EV_RCV_ERRORPDU;
            if (findRow(t.state, again.ev))
                wtp_SM(tcb, again);
            return WTP_ERR_RESOURCE;
        }
    }
    if (row->ind) {
        device_Log_message(0, "WTP: wtp_SM: Calling wtp_create_sessEvent");
        int rc = wtp_create_sessEvent(tcb, row->ind, ev);
        ev.data = nullptr;
        if (rc < 0) {
            device_Log_message(0, "WTP: wtp_SM: wtp_create_sessEvent failed");
            if (ev.ev != WTP_EV_RCV_ABORT && row->next != WTP_TERMINATED && t.state == row->next) {
                wtp_Ev abort = {WTP_EV_ABORT_REQ, WTP_ABORT_USER, WTP_USER_REASON_NONE, nullptr, nullptr, 0, 0};
                wtp_SM(tcb, abort);
            }
        }
        result = rc;
    }
    if (ev.data) {
        dbuff_release(ev.data);
        ev.data = nullptr;
    }
    /* The callback may have started a new transaction or released the TCB meanwhile. */
    if (row->next == WTP_TERMINATED && t.state == WTP_TERMINATED) {
        device_Log_message(0, "WTP: Before Calling wtp_terminate_tcb handle %d", tcb);
        wtp_terminate_tcb(tcb);
        t.state = WTP_IDLE;
    }
    return result;
}

void wtp_set_wtlsBinding(const wtp_wtlsBinding *b)
{
    if (b)
        wtpm.wtls = *b;
    else
        memset(&wtpm.wtls, 0, sizeof wtpm.wtls);
}

int wtp_initialize(const wtp_config *config)
{
    if (wtpm.initialised)
        wtp_shutdown();
    wtp_wtlsBinding keep = wtpm.wtls;
    memset(&wtpm, 0, sizeof wtpm);
    wtpm.wtls = keep;
    wtpm.cfg = config ? *config : kDefaults;
    /* TCB handles are int16_t. */
    if (wtpm.cfg.max_users == 0 || wtpm.cfg.max_tcbs == 0 || wtpm.cfg.max_tcbs > INT16_MAX)
        return WTP_ERR_RESOURCE;
    wtpm.users = static_cast<wtp_callbacks *>(calloc(wtpm.cfg.max_users, sizeof(wtp_callbacks)));
    wtpm.userInUse = static_cast<uint8_t *>(calloc(wtpm.cfg.max_users, 1));
    wtpm.tcbs = static_cast<wtp_Tcb *>(calloc(wtpm.cfg.max_tcbs, sizeof(wtp_Tcb)));
    if (!wtpm.users || !wtpm.userInUse || !wtpm.tcbs) {
        free(wtpm.users);
        free(wtpm.userInUse);
        free(wtpm.tcbs);
        memset(&wtpm, 0, sizeof wtpm);
        return WTP_ERR_RESOURCE;
    }
    for (int i = 0; i < wtpm.cfg.max_tcbs; ++i) {
        wtpm.tcbs[i].state = WTP_FREE;
        wtpm.tcbs[i].user = -1;
        wtpm.tcbs[i].timer = -1;
        wtpm.tcbs[i].ep = -1;
        wtpm.tcbs[i].addr = -1;
    }
    wtpm.initialised = 1;
    wtpm.wdpUser = wdp_register(wtp_recv, 0, 0);
    wtpm.wtlsUser = wtpm.wtls.wtls_register ? wtpm.wtls.wtls_register(wtp_recv) : -1;
    if (wtpm.wdpUser < 0 || (wtpm.wtls.wtls_register && wtpm.wtlsUser < 0)) {
        wtp_shutdown();
        return WTP_ERR_REGISTER;
    }
    return WTP_OK;
}

int wtp_get_configParams(wtp_config *out)
{
    if (!out)
        return 0;
    *out = wtpm.initialised ? wtpm.cfg : kDefaults;
    return 1;
}

int64_t wtp_get_noResponseLimit(void)
{
    const device_Time &d = (wtpm.initialised ? wtpm.cfg : kDefaults).retry_interval;
    return (d.unit == DEVICE_TIME_MS ? d.value : d.value * 1000) * WTP_MAX_RCR;
}

void wtp_shutdown(void)
{
    if (!wtpm.initialised)
        return;
    for (int16_t u = 0; u < wtpm.cfg.max_users; ++u)
        if (wtpm.userInUse[u])
            wtp_deregister(u);
    if (wtpm.wdpUser >= 0)
        wdp_deregister(wtpm.wdpUser);
    if (wtpm.wtlsUser >= 0 && wtpm.wtls.wtls_deregister)
        wtpm.wtls.wtls_deregister(wtpm.wtlsUser);
    free(wtpm.users);
    free(wtpm.userInUse);
    free(wtpm.tcbs);
    wtp_wtlsBinding keep = wtpm.wtls;
    memset(&wtpm, 0, sizeof wtpm);
    wtpm.wtls = keep;
}

int wtp_register(const wtp_callbacks *cb)
{
    if (!wtpm.initialised || !cb)
        return -1;
    for (int16_t u = 0; u < wtpm.cfg.max_users; ++u)
        if (!wtpm.userInUse[u]) {
            wtpm.users[u] = *cb;
            wtpm.userInUse[u] = 1;
            return u;
        }
    return -1;
}

int wtp_deregister(int16_t user)
{
    if (!wtpm.initialised || user < 0 || user >= wtpm.cfg.max_users)
        return WTP_ERR_NO_USER;
    for (int16_t i = 0; i < wtpm.cfg.max_tcbs; ++i)
        if (wtpm.tcbs[i].state != WTP_FREE && wtpm.tcbs[i].user == user)
            wtp_release_tcbs(1, &i);
    wtpm.userInUse[user] = 0;
    memset(&wtpm.users[user], 0, sizeof(wtp_callbacks));
    return WTP_OK;
}

int wtp_get_transportIds(int *wdpUser, int *wtlsUser)
{
    if (!wtpm.initialised)
        return -1;
    if (wdpUser) *wdpUser = wtpm.wdpUser;
    if (wtlsUser) *wtlsUser = wtpm.wtlsUser;
    return 1;
}

int wtp_alloc_tcbs(int16_t user, uint16_t value, const wap_endpoint *ep, int secure, int count, int16_t *out)
{
    if (!wtpm.initialised || !ep || !out || user < 0 || user >= wtpm.cfg.max_users || !wtpm.userInUse[user])
        return WTP_ERR_NO_USER;
    int8_t epIdx = -1;
    wtp_Endpoint *e = getEndpoint(secure, ep, &epIdx);
    if (!e)
        return WTP_ERR_RESOURCE;
    int got = 0;
    for (int16_t i = 0; i < wtpm.cfg.max_tcbs && got < count; ++i) {
        wtp_Tcb &t = wtpm.tcbs[i];
        if (t.state != WTP_FREE)
            continue;
        memset(&t, 0, sizeof t);
        t.state = WTP_IDLE;
        t.user = user;
        t.value = value;
        t.timer = -1;
        t.addr = -1;
        t.ep = epIdx;
        t.flags = secure ? TCB_SECURE : 0;
        e->tcbs++;
        out[got++] = i;
    }
    return got;
}

void wtp_release_tcbs(int count, const int16_t *handles)
{
    if (!handles)
        return;
    for (int i = 0; i < count; ++i) {
        int16_t h = handles[i];
        if (!tcbLimit(h))
            continue;
        wtp_Tcb &t = wtpm.tcbs[h];
        if (t.state != WTP_IDLE)
            wtp_abort_req(h, WTP_USER_REASON_NONE);
        wtp_terminate_tcb(h);
        if (t.addr >= 0)
            wtp_release_address(t.addr);
        t.addr = -1;
        dropEndpoint(t);
        t.state = WTP_FREE;
        t.user = -1;
    }
}

int wtp_set_tcbEndpoint(int16_t tcb, const wap_endpoint *ep, int secure)
{
    if (!tcbLimit(tcb) || !ep)
        return WTP_ERR_RESOURCE;
    wtp_Tcb &t = wtpm.tcbs[tcb];
    int8_t idx = -1;
    /* Looked up before the old one is dropped, so a move to the same endpoint keeps its entry. */
    wtp_Endpoint *e = getEndpoint(secure, ep, &idx);
    if (!e)
        return WTP_ERR_RESOURCE;
    e->tcbs++;
    dropEndpoint(t);
    if (t.addr >= 0)
        wtp_release_address(t.addr);
    t.addr = -1;
    t.flags &= (uint8_t)~(TCB_ADDR_BOUND | TCB_SECURE);
    if (secure)
        t.flags |= TCB_SECURE;
    t.ep = idx;
    return WTP_OK;
}

int wtp_get_tcbEndpoint(int16_t tcb, wap_endpoint *ep, int *secure)
{
    if (!tcbLimit(tcb) || !ep)
        return WTP_ERR_RESOURCE;
    const wtp_Tcb &t = wtpm.tcbs[tcb];
    const wtp_Endpoint *e = wtp_tcb_endpoint(t);
    if (!e)
        return WTP_ERR_RESOURCE;
    ep->kind = e->kind;
    ep->handle = e->handle;
    if (secure)
        *secure = (t.flags & TCB_SECURE) ? 1 : 0;
    return WTP_OK;
}

static int bindAddress(int16_t tcb, const wap_addr *addr, uint16_t port, bool userBound)
{
    if (!tcbLimit(tcb) || !addr)
        return WTP_ERR_RESOURCE;
    int idx = wtp_find_address(addr, port, 1);
    if (idx < 0)
        return WTP_ERR_RESOURCE;
    wtpm.addrs[idx].refs++;
    wtp_Tcb &t = wtpm.tcbs[tcb];
    if (t.addr >= 0)
        wtp_release_address(t.addr);
    t.addr = (int8_t)idx;
    if (userBound)
        t.flags |= TCB_ADDR_BOUND;
    return WTP_OK;
}

int wtp_set_tcbRemoteAddr(int16_t tcb, const wap_addr *addr, uint16_t port)
{
    return bindAddress(tcb, addr, port, true);
}

int wtp_get_tcbRemoteAddr(int16_t tcb, wap_addr *addr, uint16_t *port)
{
    if (!tcbLimit(tcb))
        return WTP_ERR_RESOURCE;
    const wtp_Tcb &t = wtpm.tcbs[tcb];
    if (t.addr < 0)
        return WTP_ERR_NO_ADDR;
    if (addr) *addr = wtpm.addrs[t.addr].addr;
    if (port) *port = wtpm.addrs[t.addr].port;
    return WTP_OK;
}

int wtp_clear_tcbRemoteAddr(int16_t tcb)
{
    if (!tcbLimit(tcb))
        return WTP_ERR_RESOURCE;
    wtp_Tcb &t = wtpm.tcbs[tcb];
    wtp_release_address(t.addr);
    t.addr = -1;
    t.flags &= (uint8_t)~TCB_ADDR_BOUND;
    return WTP_OK;
}

int wtp_set_tcbClass(int16_t tcb, int tcl)
{
    if (!tcbLimit(tcb) || tcl < WTP_CLASS_0 || tcl > WTP_CLASS_2)
        return WTP_ERR_RESOURCE;
    wtp_Tcb &t = wtpm.tcbs[tcb];
    t.flags = (uint8_t)((t.flags & ~TCB_TCL_MASK) | tcl | TCB_CLASS_SET);
    return WTP_OK;
}

/* A TCB still waiting out its last transaction starts afresh: the old one is over for the user.
 * True when the user continues a segmented invoke instead. */
static bool endHeldTransaction(int16_t tcb)
{
    wtp_Tcb &t = wtpm.tcbs[tcb];
    if ((t.sar & SAR_IN_PROGRESS) && t.state == WTP_SAR_SEND)
        return true;
    if (t.state != WTP_IDLE) {
        wtp_terminate_tcb(tcb);
        t.state = WTP_IDLE;
    }
    return false;
}

int wtp_invoke_req(int16_t tcb, uint8_t flags, int up, dbuff *data, uint16_t sarMode, int more)
{
    if (!tcbLimit(tcb) || !data)
        return releaseData(data, WTP_ERR_RESOURCE);
    wtp_Tcb &t = wtpm.tcbs[tcb];
    wtp_Endpoint *ep = wtp_tcb_endpoint(t);
    if (!ep)
        return releaseData(data, WTP_ERR_RESOURCE);
    uint16_t limit = ep->kind == WAP_ENDPOINT_WTLS ? 2004 : 2009;
    if (flags == 0 && data->data_length > limit)
        return releaseData(data, WTP_ERR_TOO_LONG);
    bool continuing = endHeldTransaction(tcb);
    if (t.addr < 0 && !(t.flags & TCB_SECURE))
        return releaseData(data, WTP_ERR_NO_ADDR);
    t.flags |= (uint8_t)(flags & (TCB_TCL_MASK));
    if (up)
        t.flags |= TCB_UP;
    t.sarMode = sarMode;
    if (more)
        t.sar |= SAR_MORE_DATA;
    else
        t.sar &= (uint8_t)~SAR_MORE_DATA;
    wtp_TidSlot *slot = wtp_find_tidSlot(ep, t.addr, 0);
    if (slot && slot->tidnewOut)
        return releaseData(data, WTP_ERR_RESOURCE);
    wtp_Ev ev = wtp_new_ev(WTP_EV_NONE);
    ev.data = data;
    if (continuing) {
        ev.ev = WTP_EV_INVOKE_REQ_SAR;
        t.segPos = 0;
    } else {
        if ((t.flags & TCB_TCL_MASK) == WTP_CLASS_0)
            ev.ev = WTP_EV_INVOKE_REQ_CL0;
        /* A message that continues later goes in segments however short it is. */
        else if (data->data_length + 5 <= WTP_UNSEG_LIMIT && !more)
            ev.ev = WTP_EV_INVOKE_REQ;
        else {
            ev.ev = WTP_EV_INVOKE_REQ_SAR;
            t.segSize = WTP_INVOKE_SEG;
            t.grpSize = WTP_GROUP_SIZE;
            t.segPos = 0;
            t.sar |= SAR_IN_PROGRESS;
        }
        t.flags |= TCB_INITIATOR;
        ep->tidCounter = ep->tidCounter >= WTP_TID_MAX ? 0 : (uint16_t)(ep->tidCounter + 1);
        t.tid = ep->tidCounter;
        t.state = WTP_INIT_NULL;
    }
    return wtp_SM(tcb, ev);
}

int wtp_invoke_reqTo(int16_t tcb, uint8_t flags, int up, dbuff *data, uint16_t sarMode, int more,
                     const wap_addr *addr, uint16_t port)
{
    /* Ended first: ending it drops an address the user did not bind, the one bound here too. */
    if (tcbLimit(tcb))
        endHeldTransaction(tcb);
    if (bindAddress(tcb, addr, port, false) != WTP_OK)
        return releaseData(data, WTP_ERR_RESOURCE);
    return wtp_invoke_req(tcb, flags, up, data, sarMode, more);
}

int wtp_response_req(int16_t tcb, dbuff *exitInfo)
{
    if (!tcbLimit(tcb))
        return releaseData(exitInfo, WTP_ERR_IDLE);
    wtp_Tcb &t = wtpm.tcbs[tcb];
    wtp_Ev ev = wtp_new_ev(WTP_EV_NONE);
    ev.data = exitInfo;
    if (t.state == WTP_RESP_INVOKE_RESP_WAIT) {
        bool hasExit = exitInfo && exitInfo->buff_start && exitInfo->data_length;
        if ((t.flags & TCB_TCL_MASK) == WTP_CLASS_2 && hasExit)
            return releaseData(exitInfo, WTP_ERR_IDLE);
        ev.ev = (t.flags & TCB_TCL_MASK) == WTP_CLASS_1 ? WTP_EV_INVOKE_RES_CL1 : WTP_EV_INVOKE_RES_CL2;
    } else if (t.state == WTP_INIT_RESULT_RESP_WAIT) {
        ev.ev = (t.sar & SAR_TTR_SEEN) ? WTP_EV_RESULT_RES : WTP_EV_RESULT_RES_GROUP;
    } else {
        return releaseData(exitInfo, WTP_ERR_IDLE);
    }
    return wtp_SM(tcb, ev);
}

int wtp_result_req(int16_t tcb, dbuff *data)
{
    if (!tcbLimit(tcb) || !data)
        return releaseData(data, WTP_ERR_IDLE);
    wtp_Tcb &t = wtpm.tcbs[tcb];
    if (t.state == WTP_TERMINATED || t.state == WTP_IDLE)
        return releaseData(data, WTP_ERR_IDLE);
    wtp_Endpoint *ep = wtp_tcb_endpoint(t);
    uint16_t seg = ep && ep->kind == WAP_ENDPOINT_WTLS ? WTP_RESULT_SEG_WTLS : WTP_RESULT_SEG;
    wtp_Ev ev = wtp_new_ev(WTP_EV_RESULT_REQ);
    ev.data = data;
    if (data->data_length + 5 > seg - 3 - t.pendTpiLen) {
        ev.ev = WTP_EV_RESULT_REQ_SAR;
        t.segSize = seg;
        t.grpSize = WTP_GROUP_SIZE;
        t.segPos = 0;
        t.sar |= SAR_IN_PROGRESS;
    }
    return wtp_SM(tcb, ev);
}

int wtp_abort_req(int16_t tcb, uint8_t reason)
{
    if (!tcbLimit(tcb))
        return WTP_ERR_IDLE;
    wtp_Tcb &t = wtpm.tcbs[tcb];
    if (t.state == WTP_TERMINATED || t.state == WTP_IDLE)
        return WTP_ERR_IDLE;
    wtp_Ev ev = {WTP_EV_ABORT_REQ, WTP_ABORT_USER, reason, nullptr, nullptr, 0, 0};
    wtp_SM(tcb, ev);
    return WTP_OK;
}

int wtp_reset_tcb(int16_t tcb)
{
    if (!tcbLimit(tcb))
        return WTP_ERR_RESOURCE;
    wtp_terminate_tcb(tcb);
    wtpm.tcbs[tcb].state = WTP_IDLE;
    return WTP_OK;
}

void wtp_timeout(int timerId, uint16_t info)
{
    device_Log_message(0, "WTP: wtp_timeout %d", timerId);
    int16_t tcb = (int16_t)info;
    if (!tcbLimit(tcb))
        return;
    wtp_Tcb &t = wtpm.tcbs[tcb];
    if (t.state == WTP_IDLE || t.timer == -1 || t.timer != timerId)
        return;
    t.timer = -1; /* the timer service has already freed the slot */
    wtp_Ev ev = wtp_new_ev(WTP_EV_TIMER_TO);
    bool up = (t.flags & TCB_UP) != 0;
    switch (t.state) {
    case WTP_INIT_RESULT_WAIT:
    case WTP_RESP_RESULT_WAIT:
    case WTP_RESP_RESULT_RESP_WAIT:
    case WTP_SAR_SEND:
        if (t.state != WTP_SAR_SEND && (t.flags & TCB_HOLDON))
            ev = wtp_new_ev(WTP_EV_TIMER_TO_HOLDON, WTP_AR_NORESPONSE);
        else if (t.rcr >= WTP_MAX_RCR)
            ev = wtp_new_ev(WTP_EV_TIMER_TO_RCR_MAX, WTP_AR_NORESPONSE);
        break;
    case WTP_INIT_RESULT_RESP_WAIT:
        if (up)
            ev.ev = t.rcr >= WTP_MAX_RCR ? WTP_EV_TIMER_TO_A_AEC_MAX : WTP_EV_TIMER_TO_A_AEC;
        else
            ev.ev = WTP_EV_TIMER_TO_A_RESULT;
        if (ev.ev == WTP_EV_TIMER_TO_A_AEC_MAX)
            ev.areason = WTP_AR_NORESPONSE;
        break;
    case WTP_RESP_INVOKE_RESP_WAIT:
        if (up)
            ev.ev = t.rcr >= WTP_MAX_RCR ? WTP_EV_TIMER_TO_A_AEC_MAX : WTP_EV_TIMER_TO_A_AEC;
        else
            ev.ev = isClass1(t) ? WTP_EV_TIMER_TO_A_CL1 : WTP_EV_TIMER_TO_A_CL2;
        if (ev.ev == WTP_EV_TIMER_TO_A_AEC_MAX)
            ev.areason = WTP_AR_NORESPONSE;
        break;
    case WTP_SAR_RECEIVE:
        if ((t.sar & SAR_NACK_SENT) || !(t.sar & (SAR_TTR_SEEN | SAR_GTR_GAPS)))
            ev.ev = (t.flags & TCB_INITIATOR) ? WTP_EV_TIMER_TO_SAR_INIT : WTP_EV_TIMER_TO_SAR_RESP;
        else
            ev.ev = WTP_EV_SAR_MISSING;
        break;
    default: break;
    }
    wtp_SM(tcb, ev);
}

int wtp_get_userIds(int *wdpUser, int *wtlsUser) { return wtp_get_transportIds(wdpUser, wtlsUser); }

int wtp_allocate_tcbs(int16_t user, uint16_t value, const wap_endpoint *ep, int secure, int count, int16_t *out)
{
    return wtp_alloc_tcbs(user, value, ep, secure, count, out);
}

int wtp_invoke(int16_t tcb, int tcl, int up, dbuff *data, uint16_t sarMode, int more)
{
    if (tcl >= WTP_CLASS_0 && tcl <= WTP_CLASS_2 && tcbLimit(tcb)) {
        wtp_Tcb &t = wtpm.tcbs[tcb];
        t.flags = (uint8_t)((t.flags & ~TCB_TCL_MASK) | tcl);
    }
    return wtp_invoke_req(tcb, (uint8_t)tcl, up, data, sarMode, more);
}

int wtp_invoke_to(int16_t tcb, int tcl, int up, dbuff *data, uint16_t sarMode, int more, const wap_addr *addr,
                  uint16_t port)
{
    if (tcbLimit(tcb))
        endHeldTransaction(tcb);
    if (bindAddress(tcb, addr, port, false) != WTP_OK)
        return releaseData(data, WTP_ERR_RESOURCE);
    return wtp_invoke(tcb, tcl, up, data, sarMode, more);
}

int wtp_result_res(int16_t tcb, dbuff *data)
{
    if (!tcbLimit(tcb) || wtpm.tcbs[tcb].state == WTP_IDLE)
        return releaseData(data, WTP_OK);
    return wtp_response_req(tcb, data);
}

int wtp_abort(int16_t tcb, uint8_t reason) { return wtp_abort_req(tcb, reason); }
