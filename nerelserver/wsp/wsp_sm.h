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

/* The row that ends a state's row list; the "no action" numbers of each set. */
enum { WSP_EV_END = 54 };
enum { WSP_IN_NONE = 14, WSP_TR_NONE = 12, WSP_CT_NONE = 12, WSP_CNT_NONE = 3 };
/* Session events raised by the layer itself, and those without a row in any state. */
enum { WSP_EV_LOCAL_ABORT = 39, WSP_EV_METHOD_LOCAL_ABORT = 47, WSP_EV_UNEXPECTED_ABORT = 25,
       WSP_EV_UNEXPECTED_RESULT = 53 };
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
 * aborted (TR10, not for event 25, whose transaction is gone already), then CT4 and IN0, all with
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
