/*
 * Ties the request side of the layer to its protocol actions through one global record, L, and
 * const tables of function pointers. A request is packed into a small struct and passed as an
 * untyped pointer through a state machine to the action its row names, which casts it back, so
 * event and data type must agree. Actions may run the method or push machine again from inside a
 * row, so session counters and slots can change during a call.
 */
#pragma once
/* The WSP layer's own record and routines, shared by its two files and nothing else: the tables,
 * registration, session records and requests (wsp_layer.cpp) and the action sets the session,
 * method and push machines run (wsp_layer_actions.cpp). */
#include "wsp_layer.h"
#include "stackfeatures.h"
#include "stackfile.h"
#include "stackmsg.h"
#include "stacktimer.h"
#include "wsp_codec.h"
#include "wtls.h"
#include <stdlib.h>
#include <string.h>
#include <string>

namespace wsplayer {
struct Layer {
    wsp_config cfg;
    wsp_user users[WSP_USERS];
    wsp_session sessions[WSP_SESSIONS];
    wsp_cl_session cl[WSP_CL_SESSIONS];
    int wtpUser = -1, wdpUser = -1, wtlsUser = -1;
    wsp_transport_handlers handlers;
    // May be null; abortAll tests it before calling.
    wsp_sessionStatusEntry statusEntry = nullptr;
    const wsp_action_sets *actions = nullptr;
};
// Being inline, this is one object shared by every source file that includes the header, not a
// copy in each.
inline Layer L;

/* What S-Connect hands the session machine. */
struct ConnectReq {
    const wap_addr *peer; /* null for a secure session */
    uint16_t port;
    // Null is allowed: blockText turns it into an empty string.
    const wsp_hdr_block *headers;
    const wsp_capabilities *caps;
};

/* What S-Resume hands the session machine. */
struct ResumeReq {
    const wsp_endpoint *endpoint; /* null: the slots keep theirs */
    // Copied to the session only after every slot has moved; while it is set, ct5Resume leaves the
    // slots' remote address alone.
    uint8_t secure;
    const wap_addr *peer;         /* null for a secure session */
    uint16_t port;
    const wsp_hdr_block *headers;
};

/* Routines of the two files, called across them. */
int maxUsers();
int maxSessions();
bool validSession(int16_t s);
bool validCl(int16_t s);
wap_endpoint transportEndpoint(const wsp_endpoint &ep);
void initCapabilities(wsp_session &s);
void resetSession(wsp_session &s);
void resetCl(wsp_cl_session &c);
int endSession(int16_t index);
void freeSession(int16_t index);
void copyGroups(wsp_user &u, const wsp_cb_connection *g1, const wsp_cb_method *g2, const wsp_cb_push *g3, const wsp_cb_cpush *g4, const wsp_cb_suspend *g5, const wsp_cb_connectionless *g6, const wsp_cb_other *g7);
int trInvokeInd(int16_t u, uint16_t v, int16_t tcb, int tcl, int up, dbuff *d);
int trInvokeCnf(int16_t u, uint16_t v, int16_t tcb, const wtp_event *ev);
int trResultInd(int16_t u, uint16_t v, int16_t tcb, dbuff *d, uint16_t sarMode, int complete);
int trAbortInd(int16_t u, uint16_t v, int16_t tcb, uint8_t type, uint8_t reason);
int trResultCnf(int16_t u, uint16_t v, int16_t tcb);
int clReceive(const wap_endpoint *ep, const wap_addr *src, uint16_t port, dbuff *d);
int takeCodes(wsp_code_list *&into, const wsp_code_list *from);
bool holds(const wsp_code_list *list, uint8_t code);
int checkList(wsp_code_list *&mine, wsp_code_list *&theirs);
void lower(uint32_t &session, uint32_t &request);
void lower16(uint16_t &session, uint16_t &request);
const wsp_action_sets *actions();
int slotSM(int16_t session, uint16_t slot, int32_t kind, const wsp_event *ev, const void *data);
// Reads one byte, so data must point to a reason and not to a request or reply; null gives
// WSP_REASON_PROTOERR.
uint8_t reasonOf(const void *data);
// Null when the index is out of range or the user's entry is no longer in use, so callers test it
// before each callback.
const wsp_user *userOf(int16_t session);
void resetToNull(int16_t session);
bool carriesReply(const wsp_event *ev, int32_t before);
// The state before the event picks the callback, because the session is already back to null when
// the user is told.
int in0Disconnect(int16_t session, uint16_t, const wsp_event *ev, const void *data, int32_t before);
void flowRule(int16_t session);
int in6MethodAbort(int16_t session, uint16_t slot, const wsp_event *, const void *data, int32_t);
int in11InvokeConfirmed(int16_t session, uint16_t slot, const wsp_event *, const void *, int32_t);
int in1Redirect(int16_t session, uint16_t, const wsp_event *, const void *data, int32_t);
int in3Resumed(int16_t session, uint16_t, const wsp_event *, const void *, int32_t);
int in4Connected(int16_t session, uint16_t slot, const wsp_event *, const void *data, int32_t);
int in5Push(int16_t session, uint16_t, const wsp_event *, const void *data, int32_t);
int inMethodResult(int16_t session, uint16_t slot, const wsp_event *, const void *data, int32_t);
int in12ConfirmedPush(int16_t session, uint16_t slot, const wsp_event *, const void *data, int32_t);
int in13PushAbort(int16_t session, uint16_t slot, const wsp_event *, const void *data, int32_t);
// The buffer is one octet longer than the PDU: 20 octets give buff_length 21 and data_length 20.
int sendOn(int16_t session, uint16_t slot, int tcl, const std::string &pdu, const wap_addr *peer = nullptr, uint16_t port = 0);
void releaseExtraSlots(wsp_session &s);
std::string blockText(const wsp_hdr_block *h);
int tr0Connect(int16_t session, uint16_t, const wsp_event *, const void *data, int32_t);
int tr8Method(int16_t session, uint16_t slot, const wsp_event *, const void *data, int32_t);
int tr9BodyPart(int16_t session, uint16_t slot, const wsp_event *, const void *data, int32_t);
// Counts the method before its machine runs and takes it back on failure: 1 becomes 2, then 1
// again.
int ct10NewMethod(int16_t session, uint16_t slot, const wsp_event *ev, const void *data, int32_t);
int send0(int16_t session, uint16_t slot, const std::string &pdu);
// Clears the stored handle before starting anew, so a failed start leaves -1 and not a stopped
// timer's handle.
int startSuspendTimer(int16_t session);
// A timer that cannot start returns its error before the user is told. For events outside the four
// listed no timer is started here; tr1Suspend starts its own after sending.
int in2Suspend(int16_t session, uint16_t, const wsp_event *ev, const void *data, int32_t);
int tr1Suspend(int16_t session, uint16_t slot, const wsp_event *, const void *, int32_t);
int tr6Resume(int16_t session, uint16_t, const wsp_event *, const void *data, int32_t);
// With 12 octets of headers the buffer holds 17, the data starting at offset 5 with length 12.
int acknowledgeWith(int16_t tcb, const wsp_hdr_block *h);
int tr11AcknowledgePush(int16_t session, uint16_t slot, const wsp_event *, const void *data, int32_t);
int tr2Disconnect(int16_t session, uint16_t slot, const wsp_event *, const void *, int32_t);
// Data is read as a header block only for WSP_EV_RESULT_RES_SEND; with other events it may be of
// another type.
int tr7Acknowledge(int16_t session, uint16_t slot, const wsp_event *ev, const void *data, int32_t);
int abortSlot(int16_t session, uint16_t slot, const void *data);
int tr3AbortConnect(int16_t session, uint16_t, const wsp_event *, const void *data, int32_t);
int tr10Abort(int16_t session, uint16_t slot, const wsp_event *, const void *data, int32_t);
// Starts at slot 1, leaving the session's own transaction alone. methods_out is tested before the
// loops, since mc0Done lowers it as methods end.
void abortAll(int16_t session, uint8_t reason, bool pushes);
int tr5SuspendWhileResuming(int16_t session, uint16_t slot, const wsp_event *ev, const void *data, int32_t before);
int ctAbortMethods(int16_t session, uint16_t, const wsp_event *, const void *, int32_t);
int ct2AbortMethods(int16_t session, uint16_t, const wsp_event *, const void *data, int32_t);
int ct4AbortAll(int16_t session, uint16_t, const wsp_event *, const void *data, int32_t);
// Running methods and pushes are aborted first, while their slots still have the old endpoint and
// peer. The suspend timer stops only once the Resume is sent, so a failed attempt leaves it
// running.
int ct5Resume(int16_t session, uint16_t slot, const wsp_event *ev, const void *data, int32_t before);
int ct11StopSuspendTimer(int16_t session, uint16_t, const wsp_event *, const void *, int32_t);
int ctMethodMachine(int16_t session, uint16_t slot, const wsp_event *ev, const void *data, int32_t);
int ctPushMachine(int16_t session, uint16_t slot, const wsp_event *ev, const void *data, int32_t);
int mc0Done(int16_t session, uint16_t slot, const wsp_event *, const void *, int32_t);
int mc1Confirmed(int16_t session, uint16_t slot, const wsp_event *, const void *, int32_t);
// The count is lowered even when the transaction's reset then fails with WSP_ERR_MOR.
int mc2Closed(int16_t session, uint16_t slot, const wsp_event *ev, const void *data, int32_t before);
int pc0Indicated(int16_t session, uint16_t, const wsp_event *, const void *, int32_t);
int pc1Done(int16_t session, uint16_t slot, const wsp_event *, const void *, int32_t);
wsp_action_sets makeLayerActions();
int indicatedSlot(int16_t wtpUser, uint16_t session, int16_t tcb);
bool served(const wsp_session &s, const wsp_slot &slot);
uint32_t suspendedEvent(const wsp_session &s);
std::string takeBytes(dbuff *d);
int run(int16_t session, int slot, uint32_t sessionEvent, uint32_t methodEvent, const void *data);
bool sameAddr(const wap_addr &a, const wap_addr &b);
bool takeId(wsp_cl_session &c, uint8_t tid);
// A namespace-scope const is private to its source file by default; this extern declaration, seen
// before the definition, lets the other file link to it.
extern const wsp_action_sets kLayerActions;
} // namespace wsplayer
