#pragma once
/* WTP: transactions of classes 0, 1 and 2 for one user (WSP) over WDP sockets and WTLS
 * connections, with retransmission, hold-on acknowledgements, TID verification, concatenated
 * PDUs and segmentation and reassembly. Everything runs on the dispatcher thread. */
#include "stacktimer.h"
#include "wap_types.h"
#include "wdp.h"

#include <stdint.h>

enum {
    WTP_OK = 1,
    WTP_ERR_IDLE = -3, WTP_ERR_NO_ADDR = -5, WTP_ERR_RESOURCE = -6, WTP_ERR_REGISTER = -7,
    WTP_ERR_TOO_LONG = -9, WTP_ERR_NO_USER = -10,
    /* indications */
    WTP_IND_INVOKE = 1, WTP_IND_INVOKE_CNF = 2, WTP_IND_RESULT = 3, WTP_IND_RESULT_CNF = 4,
    WTP_IND_ABORT = 5, WTP_IND_DONE = 6, WTP_IND_MORE_DATA = 7,
    /* abort types: the provider's (WTP's own, with a reason below) or the user's (its own reason) */
    WTP_ABORT_PROVIDER = 0, WTP_ABORT_USER = 1,
    /* abort reasons of the provider */
    WTP_AR_UNKNOWN = 0, WTP_AR_PROTOERR = 1, WTP_AR_INVALIDTID = 2, WTP_AR_NOTIMPLEMENTEDCL2 = 3,
    WTP_AR_NOTIMPLEMENTEDSAR = 4, WTP_AR_NOTIMPLEMENTEDUACK = 5, WTP_AR_WTPVERSIONONE = 6,
    WTP_AR_CAPTEMPEXCEEDED = 7, WTP_AR_NORESPONSE = 8, WTP_AR_MESSAGETOOLARGE = 9,
    /* what the user is told of a peer's NOTIMPLEMENTEDSAR: the invoke waits on, to be sent again
     * without segments */
    WTP_AR_SAR_REFUSED = 254,
    /* the reason of a user abort WTP makes for its user (a TCB released, a callback that failed) */
    WTP_USER_REASON_NONE = 0,
    /* states */
    WTP_INIT_NULL = 0, WTP_INIT_RESULT_WAIT, WTP_INIT_RESULT_RESP_WAIT, WTP_INIT_WAIT_TIMEOUT, WTP_RESP_LISTEN,
    WTP_RESP_INVOKE_RESP_WAIT, WTP_RESP_RESULT_WAIT, WTP_RESP_RESULT_RESP_WAIT, WTP_RESP_WAIT_TIMEOUT,
    WTP_SAR_SEND, WTP_SAR_RECEIVE, WTP_TERMINATED, WTP_IDLE, WTP_FREE
};

/* Durations of the transaction timers; the timer service counts whole seconds. */
typedef struct {
    uint16_t max_users;
    uint16_t max_tcbs;
    device_Time class1_interval;
    device_Time class1_wait;
    device_Time retry_interval;
    device_Time ack_interval;
    device_Time fifth_interval; /* kept, without effect */
    device_Time class2_wait;
    device_Time long_wait;
    uint32_t flag;              /* kept, without effect */
} wtp_config;

/* What a confirmation carries: the indication number and an Ack's exit information, if any
 * (valid during the call only). */
typedef struct {
    int indication;
    const uint8_t *exit_info;
    uint16_t exit_length;
} wtp_event;

/* The user's callbacks. Every one gets the user id, the TCB's user value and the TCB handle
 * first. Buffers handed up become the user's (released with dbuff_release). A negative return
 * aborts the transaction. */
typedef struct {
    int (*invoke_ind)(int16_t user, uint16_t value, int16_t tcb, int tcl, int up, dbuff *data);
    int (*cnf_ind)(int16_t user, uint16_t value, int16_t tcb, const wtp_event *ev);
    int (*result_ind)(int16_t user, uint16_t value, int16_t tcb, dbuff *data, uint16_t sarMode, int complete);
    int (*abort_ind)(int16_t user, uint16_t value, int16_t tcb, uint8_t type, uint8_t reason);
    int (*done_ind)(int16_t user, uint16_t value, int16_t tcb);
} wtp_callbacks;

int wtp_initialize(const wtp_config *config);
int wtp_get_configParams(wtp_config *out);
/* How long an invoke that hears nothing is sent again before WTP gives it up (every retransmission
 * interval of the configuration in force), in milliseconds. */
int64_t wtp_get_noResponseLimit(void);
void wtp_shutdown(void);
int wtp_register(const wtp_callbacks *cb);
int wtp_deregister(int16_t user);
int wtp_get_transportIds(int *wdpUser, int *wtlsUser);
int wtp_alloc_tcbs(int16_t user, uint16_t value, const wap_endpoint *ep, int secure, int count, int16_t *out);
void wtp_release_tcbs(int count, const int16_t *handles);
int wtp_set_tcbEndpoint(int16_t tcb, const wap_endpoint *ep, int secure);
int wtp_get_tcbEndpoint(int16_t tcb, wap_endpoint *ep, int *secure);
int wtp_set_tcbRemoteAddr(int16_t tcb, const wap_addr *addr, uint16_t port);
int wtp_get_tcbRemoteAddr(int16_t tcb, wap_addr *addr, uint16_t *port);
int wtp_clear_tcbRemoteAddr(int16_t tcb);
int wtp_set_tcbClass(int16_t tcb, int tcl);
int wtp_invoke_req(int16_t tcb, uint8_t flags, int up, dbuff *data, uint16_t sarMode, int more);
int wtp_invoke_reqTo(int16_t tcb, uint8_t flags, int up, dbuff *data, uint16_t sarMode, int more,
                     const wap_addr *addr, uint16_t port);
int wtp_response_req(int16_t tcb, dbuff *exitInfo);
int wtp_result_req(int16_t tcb, dbuff *data);
int wtp_abort_req(int16_t tcb, uint8_t reason);
int wtp_reset_tcb(int16_t tcb);
void wtp_timeout(int timerId, uint16_t info);
int wtp_recv(const wap_endpoint *ep, const wap_addr *src, uint16_t srcPort, dbuff *data);
/* The TCB's state, for the session layer's bookkeeping and for tests; WTP_FREE when out of range. */
int wtp_get_tcbState(int16_t tcb);

/* The session layer's names for the same requests. */
int wtp_get_userIds(int *wdpUser, int *wtlsUser);
int wtp_allocate_tcbs(int16_t user, uint16_t value, const wap_endpoint *ep, int secure, int count, int16_t *out);
int wtp_invoke(int16_t tcb, int tcl, int up, dbuff *data, uint16_t sarMode, int more);
int wtp_invoke_to(int16_t tcb, int tcl, int up, dbuff *data, uint16_t sarMode, int more, const wap_addr *addr,
                  uint16_t port);
int wtp_result_res(int16_t tcb, dbuff *data);
int wtp_abort(int16_t tcb, uint8_t reason);

/* The WTLS layer this WTP sends through and registers with; null entries mean no WTLS in the
 * program, and secure endpoints then cannot send. */
typedef struct {
    int (*wtls_register)(wdp_recv_cb cb);
    void (*wtls_deregister)(int user);
    int (*wtls_send)(uint16_t connection, dbuff *data);
} wtp_wtlsBinding;
void wtp_set_wtlsBinding(const wtp_wtlsBinding *binding);
