#pragma once
/* The table-driven machines of a connection-mode session: the session machine (one per session),
 * the method machine (one per method slot) and the push machine (one per push slot). An event is
 * looked up among the rows of the current state; the row names the next state and up to three
 * actions, taken from three shared action sets (IN indications to the user, TR PDUs and transport
 * primitives, CT timers, slots and the sub-machines) and, for the slot machines, a counter set.
 * The drivers here are the tables and their walk; the actions are a record of function pointers
 * handed in, so the walk is the same whoever performs them. */
#include <stdint.h>

/* The session-level event, and the method-level event the method and push machines look at. */
typedef struct {
    uint32_t session;
    uint32_t method;
} wsp_event;

/* One row: event, action IN, action TR, action CT (session) or counter (method, push), next state. */
typedef struct {
    uint32_t event;
    uint32_t in;
    uint32_t tr;
    uint32_t ct;
    uint32_t next;
} wsp_transition;

/* The events, by the value of their word. Requests of the user are the service primitives of
 * WSP (S-Connect.req ...); the others are what the transport indicated (a PDU received, a
 * transaction aborted or completed) or what the layer decides itself. Where one primitive
 * splits by a condition (the state of the transaction, a size limit, the abort reason), the
 * condition is decided when the event is made and named in it. The numbers do not change;
 * 19, 20, 22 and 23 are not used. */
enum wsp_EvCode {
    WSP_EV_CONNECT_REQ = 0,            /* S-Connect.req */
    WSP_EV_DISCONNECT_REQ = 1,         /* S-Disconnect.req */
    WSP_EV_SUSPEND_REQ = 2,            /* S-Suspend.req */
    WSP_EV_RESUME_REQ = 3,             /* S-Resume.req */
    WSP_EV_METHOD_INVOKE_REQ = 4,      /* S-MethodInvoke.req */
    WSP_EV_METHOD_ABORT_REQ = 5,       /* S-MethodAbort.req */
    WSP_EV_PUSH_ABORT_REQ = 6,         /* S-PushAbort.req */
    WSP_EV_RCV_DISCONNECT = 7,         /* Disconnect PDU for this session */
    WSP_EV_CONNECT_ABORTED = 8,        /* TR-Abort.ind of the Connect transaction */
    WSP_EV_RCV_CONNECT_REPLY = 9,      /* ConnectReply PDU */
    WSP_EV_RCV_RESUME_REPLY = 10,      /* Reply PDU to a Resume, status 200 */
    WSP_EV_RCV_RESUME_REFUSED = 11,    /* Reply PDU to a Resume, another status */
    WSP_EV_RCV_CONNECT_REFUSED = 12,   /* Reply PDU to a Connect */
    WSP_EV_RCV_REPLY = 13,             /* method word: a whole Reply PDU */
    WSP_EV_RCV_REPLY_FIRST = 14,       /* method word: first part of a segmented Reply */
    WSP_EV_RCV_REPLY_PART = 15,        /* method word: a further part, more follow */
    WSP_EV_RCV_REPLY_LAST = 16,        /* method word: the last part */
    WSP_EV_RCV_SESSION_PROTOERR = 17,  /* a bad PDU on the session's own transaction */
    WSP_EV_RCV_METHOD_RESULT = 18,     /* a result on a method transaction (method word: while
                                          connecting, a protocol error) */
    WSP_EV_METHOD_ABORTED = 21,        /* TR-Abort.ind of a method, another reason */
    WSP_EV_PUSH_ABORTED = 24,          /* TR-Abort.ind of a push, another reason */
    WSP_EV_UNEXPECTED_ABORT = 25,      /* TR-Abort.ind the state does not expect: no row */
    WSP_EV_RESUME_ABORTED_DISC = 26,   /* TR-Abort.ind of the Resume, DISCONNECT */
    WSP_EV_RESUME_ABORTED = 27,        /* TR-Abort.ind of the Resume, another reason */
    WSP_EV_RCV_REDIRECT = 28,          /* Redirect PDU */
    WSP_EV_CONNECT_REPLY_TOO_BIG = 29, /* ConnectReply over the client SDU size */
    WSP_EV_RESUME_REPLY_TOO_BIG = 30,  /* Reply to a Resume over the client SDU size */
    WSP_EV_REPLY_TOO_BIG = 31,         /* method word: a method result over the client SDU size */
    WSP_EV_RCV_PUSH = 32,              /* Push PDU */
    WSP_EV_CONFIRMED_PUSH_REFUSED = 33,/* method word: a ConfirmedPush that cannot be taken */
    WSP_EV_CONFIRMED_PUSH_TAKEN = 34,  /* method word: a ConfirmedPush taken */
    WSP_EV_RCV_CONFIRMED_PUSH = 35,    /* ConfirmedPush PDU */
    WSP_EV_SUSPENDED_RESUMABLE = 36,   /* aborted with SUSPEND while connected, resume negotiated */
    WSP_EV_SUSPENDED_FINAL = 37,       /* aborted with SUSPEND while connected, no resume */
    WSP_EV_METHOD_SUSPENDED = 38,      /* a method aborted with SUSPEND while not connected */
    WSP_EV_LOCAL_ABORT = 39,           /* the layer ends the session itself */
    WSP_EV_METHOD_INVOKE_CNF = 40,     /* TR-Invoke.cnf of a method, nothing more to send */
    WSP_EV_PUSH_RES_CONFIRMED = 41,    /* method word: push response, transaction already done */
    WSP_EV_PUSH_RES_SEND = 42,         /* method word: push response to send */
    WSP_EV_CONFIRMED_PUSH_RES = 43,    /* S-ConfirmedPush.res */
    WSP_EV_RESULT_RES_CONFIRMED = 44,  /* method word: result response, transaction already done */
    WSP_EV_RESULT_RES_SEND = 45,       /* method word: result response to send */
    WSP_EV_METHOD_RESULT_RES = 46,     /* S-MethodResult.res */
    WSP_EV_METHOD_LOCAL_ABORT = 47,    /* method word: the layer aborts one method or push */
    WSP_EV_METHOD_DONE = 48,           /* TR-Result.cnf of a method (with 49: close it) */
    WSP_EV_METHOD_CLOSE = 49,          /* method word: close a completed method under the MOR */
    WSP_EV_PUSH_DONE = 50,             /* TR-Result.cnf of a push */
    WSP_EV_METHOD_INVOKE_MORE = 51,    /* S-MethodInvoke.req of the next body part */
    WSP_EV_METHOD_INVOKE_CNF_MORE = 52,/* TR-Invoke.cnf of a method, more body parts follow */
    WSP_EV_UNEXPECTED_RESULT = 53,     /* a result the state does not expect: no row */
    WSP_EV_END = 54                    /* ends a state's row list */
};

/* Action set IN: indications to the user (IN0 to IN13). */
enum wsp_InCode {
    WSP_IN_DISCONNECT = 0,           /* IN0: reset the session, S-Disconnect.ind */
    WSP_IN_REDIRECT = 1,             /* IN1: reset the session, redirect indication */
    WSP_IN_SUSPEND = 2,              /* IN2: S-Suspend.ind */
    WSP_IN_RESUME_CNF = 3,           /* IN3: S-Resume.cnf */
    WSP_IN_CONNECT_CNF = 4,          /* IN4: S-Connect.cnf */
    WSP_IN_PUSH = 5,                 /* IN5: S-Push.ind */
    WSP_IN_METHOD_ABORT = 6,         /* IN6: S-MethodAbort.ind */
    WSP_IN_METHOD_RESULT = 7,        /* IN7: S-MethodResult.ind, the whole result */
    WSP_IN_METHOD_RESULT_FIRST = 8,  /* IN8: its first part */
    WSP_IN_METHOD_RESULT_PART = 9,   /* IN9: a further part */
    WSP_IN_METHOD_RESULT_LAST = 10,  /* IN10: the last part */
    WSP_IN_METHOD_INVOKE_CNF = 11,   /* IN11: S-MethodInvoke.cnf */
    WSP_IN_CONFIRMED_PUSH = 12,      /* IN12: S-ConfirmedPush.ind */
    WSP_IN_PUSH_ABORT = 13,          /* IN13: S-PushAbort.ind */
    WSP_IN_NONE = 14
};

/* Action set TR: PDUs and transport primitives (TR0 to TR11). */
enum wsp_TrCode {
    WSP_TR_CONNECT = 0,              /* TR0: Connect PDU */
    WSP_TR_SUSPEND = 1,              /* TR1: Suspend PDU, suspend timer */
    WSP_TR_DISCONNECT = 2,           /* TR2: Disconnect PDU */
    WSP_TR_ABORT_CONNECT = 3,        /* TR3: abort the Connect transaction */
    WSP_TR_ABORT_RESUME = 4,         /* TR4: abort the Resume transaction (as TR3) */
    WSP_TR_SUSPEND_RESUMING = 5,     /* TR5: abort the Resume and the methods, then as TR1 */
    WSP_TR_RESUME = 6,               /* TR6: Resume PDU */
    WSP_TR_ACK = 7,                  /* TR7: TR-Result.res */
    WSP_TR_METHOD = 8,               /* TR8: Get or Post PDU */
    WSP_TR_BODY_PART = 9,            /* TR9: the next body part */
    WSP_TR_ABORT = 10,               /* TR10: TR-Abort.req of the slot's transaction */
    WSP_TR_ACK_PUSH = 11,            /* TR11: TR-Result.res of a push */
    WSP_TR_NONE = 12
};

/* Action set CT: timers, slots and the method and push machines (CT0 to CT11). */
enum wsp_CtCode {
    WSP_CT_ABORT_METHODS_DISC = 0,   /* CT0: abort the methods, DISCONNECT */
    WSP_CT_ABORT_METHODS_SUSP = 1,   /* CT1: abort the methods, SUSPEND */
    WSP_CT_ABORT_METHODS = 2,        /* CT2: abort the methods, the event's reason */
    WSP_CT_ABORT_METHODS_CONN = 3,   /* CT3: abort the methods, CONNECTERR */
    WSP_CT_ABORT_ALL = 4,            /* CT4: abort the methods and pushes, the event's reason */
    WSP_CT_RESUME = 5,               /* CT5: re-bind the slots, then TR6 */
    WSP_CT_METHOD_SM = 6,            /* CT6: the method machine */
    WSP_CT_PUSH_SM = 7,              /* CT7: the push machine */
    WSP_CT_METHOD_SM_8 = 8,          /* CT8: the method machine, as CT6 */
    WSP_CT_PUSH_SM_9 = 9,            /* CT9: the push machine, as CT7 */
    WSP_CT_NEW_METHOD = 10,          /* CT10: count one more method, then the method machine */
    WSP_CT_STOP_SUSPEND_TIMER = 11,  /* CT11 */
    WSP_CT_NONE = 12
};

/* Counter actions of the method (MC0 to MC2) and push (PC0 to PC2) machines. */
enum wsp_CntCode {
    WSP_MC_DONE = 0,                 /* MC0: one method fewer outstanding */
    WSP_MC_CONFIRMED = 1,            /* MC1: the transaction is done before the response */
    WSP_MC_CLOSED = 2,               /* MC2: one method fewer, its control block reset */
    WSP_PC_INDICATED = 0,            /* PC0: one push more outstanding */
    WSP_PC_DONE = 1,                 /* PC1: one push fewer */
    WSP_PC_CONFIRMED = 2,            /* PC2: the transaction is done before the response */
    WSP_CNT_NONE = 3
};

/* Push slot states. */
enum { WSP_P_NULL = 0, WSP_P_INDICATED = 1, WSP_P_RESPONDING = 2 };
enum { WSP_SESSION_STATES = 5, WSP_METHOD_STATES = 6, WSP_PUSH_STATES = 3 };

/* An action: the session, the slot, the event, its data and the state before the event. WSP_OK
 * (0x7FFF) lets the walk go on; anything else ends it and is the walk's result. */
typedef int (*wsp_action)(int16_t session, uint16_t slot, const wsp_event *ev, const void *data, int32_t stateBefore);

/* The action sets. An action left null fails (WSP_ERR_FAIL): a row never passes over it silently. */
typedef struct {
    wsp_action in[WSP_IN_NONE];
    wsp_action tr[WSP_TR_NONE];
    wsp_action ct[WSP_CT_NONE];
    wsp_action method_counter[WSP_CNT_NONE]; /* MC0 to MC2 */
    wsp_action push_counter[WSP_CNT_NONE];   /* PC0 to PC2 */
} wsp_action_sets;

/* The rows of each state, each list ended by WSP_EV_END. */
extern const wsp_transition *const wsp_session_table[WSP_SESSION_STATES];
extern const wsp_transition *const wsp_method_table[WSP_METHOD_STATES];
extern const wsp_transition *const wsp_push_table[WSP_PUSH_STATES];

/* The session machine on a session's state word: the first word of the event is looked up; found,
 * the state becomes the row's next state before any action, then CT, TR and IN run in that order.
 * Not found, the session ends with PROTOERR: the state becomes null, the slot's transaction is
 * aborted (TR10, not for WSP_EV_UNEXPECTED_ABORT, whose transaction is gone already), then CT4 and IN0, all with
 * reason 0xE0; the result is then WSP_OK. */
int wsp_sm_session(int32_t *state, const wsp_action_sets *a, int16_t session, uint16_t slot, const wsp_event *ev,
                   const void *data);
/* The method and push machines on a slot's state word: the second word of the event is looked up;
 * found, the state becomes the next state, then TR, the counter action and IN run; not found,
 * nothing happens (WSP_OK). */
int wsp_sm_method(int32_t *state, const wsp_action_sets *a, int16_t session, uint16_t slot, const wsp_event *ev,
                  const void *data);
int wsp_sm_push(int32_t *state, const wsp_action_sets *a, int16_t session, uint16_t slot, const wsp_event *ev,
                const void *data);
