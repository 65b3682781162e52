#pragma once
/* The WSP layer's tables and registration: its configuration, start and stop, its users with their
 * indication callbacks, the connection-mode sessions with their transaction slots, and the
 * connectionless sessions. Everything runs on the stack's dispatcher thread. Results are 16-bit:
 * WSP_OK, or one of the negative codes below. */
#include "wap_types.h"
#include "wsp_caps.h"
#include "wsp_sm.h"
#include "wdp.h"
#include "wtp.h"

#include <stdint.h>

enum {
    WSP_OK = 0x7FFF,
    WSP_ERR_FAIL = -202,
    WSP_ERR_NOMEM = -203,
    WSP_ERR_NOUSER = -204,
    WSP_ERR_BADUSER = -205,
    WSP_ERR_NOCLSESSION = -206,
    WSP_ERR_NOSESSION = -207,
    WSP_ERR_NOTCONNECTED = -209,
    WSP_ERR_NOADDR = -210,
    WSP_ERR_STATE = -211,
    WSP_ERR_RESOURCE = -214,
    WSP_ERR_MOR = -215
};

/* Table sizes; the configuration's counts are limits inside them. */
enum { WSP_USERS = 2, WSP_SESSIONS = 3, WSP_CL_SESSIONS = 3, WSP_SLOTS = 10, WSP_FREE = -99 };

/* Session states, slot kinds. */
enum { WSP_S_NULL = 0, WSP_S_CONNECTING = 1, WSP_S_CONNECTED = 2, WSP_S_SUSPENDED = 3, WSP_S_RESUMING = 4 };
enum { WSP_SLOT_SESSION = 0, WSP_SLOT_METHOD = 1, WSP_SLOT_PUSH = 2, WSP_SLOT_RESUME = 3, WSP_SLOT_CLASS0 = 4,
       WSP_SLOT_FREE = 5 };
/* Reasons the layer gives. */
enum { WSP_REASON_PROTOERR = 0xE0, WSP_REASON_DISCONNECT = 0xE1, WSP_REASON_SUSPEND = 0xE2,
       WSP_REASON_CONNECTERR = 0xE5, WSP_REASON_MRUEXCEEDED = 0xE6, WSP_REASON_MOREXCEEDED = 0xE7,
       WSP_REASON_SEGMENTED_CONNECT = 0xDF,
       WSP_REASON_PEERREQ = 0xE8, WSP_REASON_NETERR = 0xE9, WSP_REASON_USERREQ = 0xEA };
/* SDU sizes: with segmentation and reassembly, the layer's own without it. */
enum { WSP_SAR_SDU = 522240, WSP_LAYER_SDU = 4096 };
/* Marks a free place in a connectionless session's table of outstanding transaction ids. */
enum { WSP_CL_FREE_ID = 0x9D };

typedef struct {
    uint16_t client_sdu;
    uint16_t server_sdu;
    uint8_t options;
    uint16_t method_mor;
    uint16_t push_mor;
    uint16_t suspend_timeout;
    uint16_t max_users;
    uint16_t max_sessions;
    uint16_t max_cl_sessions;
} wsp_config;

/* Where a session's transactions go: kind 0 WDP to an explicit address, 1 a WTLS connection, other
 * values WDP on a connected socket; the socket (or connection). */
typedef struct {
    int32_t kind;
    int16_t sock;
} wsp_endpoint;

typedef struct {
    uint16_t length;
    const uint8_t *data;
} wsp_hdr_block;

typedef struct {
    const char *content_type;
    dbuff *body;
} wsp_content;

typedef struct {
    wap_addr addr;
    uint16_t port;
} wsp_address;

/* A method request: the method's PDU type (0x40 to 0x44 Get and its kind, 0x60 and up Post), the
 * URI, the encoded header block (null for none), for a Post the content (its body the data sent;
 * the content type text), and the encoding version the gateway takes ("1.1" to "1.4"), which
 * decides how a Post's content type is written (null for 1.2). */
typedef struct {
    uint8_t method;
    const char *uri;
    const wsp_hdr_block *headers;
    const wsp_content *content;
    const char *enc_version = nullptr;
} wsp_method_req;
/* The request's PDU: the Get form (type, URI length, URI, headers) for the types 0x40 to 0x5F, else
 * the Post form (type, URI length, length of content type and headers, URI, content type, headers,
 * body). No size check: the caller compares the PDU with the server SDU. The dbuff form puts it in
 * a new stack-owned buffer behind headroom free octets (the data offset), for the transport headers
 * in front; WSP_CODEC_EFORMAT when that does not fit 16 bits. */
int wsp_build_method(const wsp_method_req *req, std::string *pdu);
int wsp_build_method(const wsp_method_req *req, dbuff *out, uint16_t headroom);

/* A Reply as the events of a Reply carry it (a refused Connect, a Resume's answer, a method's
 * result): the HTTP status, the header block (length 0 for none) and the content. */
typedef struct {
    uint16_t status;
    wsp_hdr_block headers;
    wsp_content content;
} wsp_reply;

/* The seven callback groups a user registers. */
typedef struct {
    int (*unused)(void);
    int (*disconnect_ind)(int16_t session, uint16_t reason);
    int (*connect_cnf)(int16_t session, const wsp_hdr_block *headers, const wsp_capabilities *caps);
    int (*redirect_ind)(int16_t session, uint8_t reuseSecurity, uint8_t kind, const void *addresses);
    int (*connect_fail_ind)(int16_t session, uint16_t status, const wsp_hdr_block *headers,
                            const wsp_content *content);
} wsp_cb_connection;
typedef struct {
    int (*abort_ind)(int16_t session, uint16_t slot, uint8_t reason);
    int (*invoke_cnf)(int16_t session, uint16_t slot);
    int (*result_ind)(int16_t session, uint16_t slot, uint16_t status, const wsp_hdr_block *headers,
                      const wsp_content *content, int partKind);
} wsp_cb_method;
typedef struct {
    int (*push_ind)(int16_t session, const wsp_hdr_block *headers, const wsp_content *content);
} wsp_cb_push;
typedef struct {
    int (*cpush_ind)(int16_t session, uint16_t slot, const wsp_hdr_block *headers, const wsp_content *content);
    int (*push_abort_ind)(int16_t session, uint16_t slot, uint8_t reason);
} wsp_cb_cpush;
typedef struct {
    int (*suspend_ind)(uint8_t reason, int16_t session);
    int (*resume_cnf)(int16_t session);
    int (*disconnect_resuming_ind)(int16_t session, uint16_t status, const wsp_hdr_block *headers,
                                   const wsp_content *content);
} wsp_cb_suspend;
typedef struct {
    int (*unit_result_ind)(int16_t clSession, uint8_t tid, uint16_t status, const wsp_hdr_block *headers,
                           const wsp_content *content);
    int (*unit_push_ind)(int16_t clSession, uint8_t tid, const wsp_address *sender, const wsp_hdr_block *headers,
                         const wsp_content *content);
} wsp_cb_connectionless;
typedef struct {
    int (*unused)(void);
} wsp_cb_other;

typedef struct {
    uint8_t in_use;
    wsp_cb_connection conn;
    wsp_cb_method method;
    wsp_cb_push push;
    wsp_cb_cpush cpush;
    wsp_cb_suspend suspend;
    wsp_cb_connectionless cl;
    wsp_cb_other other;
} wsp_user;

typedef struct {
    uint8_t more_data;
    int32_t kind;
    int32_t state;
    uint8_t confirmed;
} wsp_slot;

typedef struct {
    int16_t user;
    uint32_t server_session; /* a uintvar on the wire: any 32-bit value */
    uint8_t secure;
    int32_t state;
    wsp_capabilities caps;
    int32_t suspend_timer;
    uint16_t slot_count;
    wsp_slot slot_list[WSP_SLOTS];
    int16_t tcbs[WSP_SLOTS];
    uint16_t seg_mode;
    uint16_t pushes_out, methods_out;
    uint8_t resume_possible;
    uint8_t flow_flags;
    uint8_t enc_version; /* the header encoding the gateway's blocks are read in: 1 to 4 for 1.1 to 1.4 */
} wsp_session;

typedef struct {
    int16_t user;
    wsp_endpoint endpoint;
    uint8_t *ids;
    uint16_t outstanding;
    uint16_t capacity;
    uint8_t flags;
    /* Over WDP to explicit addresses: the gateway the last unit method went to, the only sender
     * whose Replies and Pushes are taken (peer_known 0: none yet, nothing is taken). */
    uint8_t peer_known;
    wap_addr peer;
    uint16_t peer_port;
    /* The header encoding of the last unit method (1 to 4 for 1.1 to 1.4): the gateway answers in
     * it, so its Replies and Pushes are read in it. */
    uint8_t enc_version;
} wsp_cl_session;

int wsp_initialize(const wsp_config *config);
int wsp_get_configParams(wsp_config *out);
int wsp_set_configParams(const wsp_config *config);
int wsp_register(const wsp_cb_connection *g1, const wsp_cb_method *g2, const wsp_cb_push *g3, const wsp_cb_cpush *g4,
                 const wsp_cb_suspend *g5, const wsp_cb_connectionless *g6, const wsp_cb_other *g7);
int wsp_augment_callbacks(int16_t user, const wsp_cb_connection *g1, const wsp_cb_method *g2, const wsp_cb_push *g3,
                          const wsp_cb_cpush *g4, const wsp_cb_suspend *g5, const wsp_cb_connectionless *g6,
                          const wsp_cb_other *g7);
int wsp_get_callbacks(int16_t user, wsp_cb_connection *g1, wsp_cb_method *g2, wsp_cb_push *g3, wsp_cb_cpush *g4,
                      wsp_cb_suspend *g5, wsp_cb_connectionless *g6, wsp_cb_other *g7);
int wsp_deregister(int16_t user);
int wsp_shutdown(void);
int wsp_create_session(int16_t user, const wsp_endpoint *ep, uint8_t secure);
int wsp_delete_session(int16_t session);
int wsp_set_sessionAddress(int16_t session, const wsp_endpoint *ep, uint8_t secure);
int wsp_get_remoteAddr(int16_t session, wap_addr *addr, uint16_t *port);
/* The header encoding (1 to 4 for 1.1 to 1.4) the session's Connect asks for, in which the
 * gateway's ConnectReply, Replies and Pushes are read; until it is set, 4, which reads every field
 * code. WSP_ERR_FAIL for another number. */
int wsp_set_sessionEncoding(int16_t session, uint8_t version);
int wsp_open_clSession(int16_t user, const wsp_endpoint *ep, uint16_t capacity);
int wsp_close_clSession(int16_t clSession);
int wsp_set_clAddress(int16_t clSession, const wsp_endpoint *ep);
int wsp_get_handles(int *wdpHandle, int *wtlsHandle);

/* Read access to the tables (null for an index outside them). */
const wsp_session *wsp_session_at(int16_t session);
const wsp_cl_session *wsp_cl_session_at(int16_t clSession);
const wsp_user *wsp_user_at(int16_t user);

/* Handlers installed here take the transport indications instead of the layer's (null restores
 * the layer's; a null member leaves that indication to the layer). The fetch agent installs its WTP
 * handlers: it hands the results, aborts, confirmations and the gateway's invokes on its session's
 * transactions on to the layer (wsp_tr_result_ind and the others below), a Disconnect once WTP has
 * finished with its transaction. The
 * state and method-state setters and the added method slots serve tests that drive a session by
 * hand. */
typedef struct {
    wtp_callbacks wtp;
    wdp_recv_cb cl_receive;
} wsp_transport_handlers;
void wsp_set_transportHandlers(const wsp_transport_handlers *h);
int wsp_get_wtpUser(void);
void wsp_session_setState(int16_t session, int32_t state);
/* Adds method slots to a session: up to count more control blocks on its endpoint; how many. */
int wsp_session_addMethodSlots(int16_t session, int count);

/* Capability negotiation. The session's working copy starts from the layer's limits
 * (wsp_init_capabilities, again at every return to null); a Connect's request is merged into it,
 * each number ending at the smaller of the two (wsp_merge_capabilities); the ConnectReply must not
 * grant more than was proposed, nor an option, method or code page that was not
 * (wsp_check_capabilities: WSP_OK, WSP_ERR_STATE or WSP_ERR_RESOURCE; each value passing is kept).
 * On a failed check the caller frees the reply's lists and aborts the Connect with PROTOERR. */
int wsp_init_capabilities(int16_t session);
int wsp_merge_capabilities(int16_t session, wsp_capabilities *requested);
int wsp_check_capabilities(int16_t session, wsp_capabilities *reply);
/* The negotiated values of a connected session (the lists stay the session's); WSP_ERR_NOTCONNECTED
 * otherwise. */
int wsp_get_sessionCapabilities(wsp_capabilities *out, int16_t session);
/* Before a Connect: what to propose (the request, or the defaults without one, merged into the
 * session) and a control block for every method and push the proposal allows, beside the session's
 * two. The proposal's lists are the request's. */
int wsp_session_prepareConnect(int16_t session, const wsp_capabilities *requested, wsp_capabilities *proposal);
/* The ConnectReply accepted: the server's session id is kept, the connect transaction becomes slot
 * 0, and the slots are laid out from the negotiated outstanding requests: methods from slot 1
 * (class 2), then the pushes (class 1), then one class-0 slot for Disconnect; blocks beyond are
 * given back. A session over WDP binds the gateway's address to every slot from 2 up. */
int wsp_session_confirmConnect(int16_t session, uint32_t serverSession, int16_t connectTcb);
/* The slot of a control block in the session, -1 none. */
int wsp_session_slotOf(int16_t session, int16_t tcb);

/* Method states of a method slot. */
enum { WSP_M_NULL = 0, WSP_M_REQUESTING = 1, WSP_M_WAITING = 2, WSP_M_RECEIVING = 3, WSP_M_COMPLETING = 4,
       WSP_M_ACKNOWLEDGING = 5 };
/* How many more methods the session takes: its method MOR less the methods outstanding, a method
 * whose answer is acknowledged and only waits for the transport counting as free. 0 marks the
 * session: the next method answer or abort tells the session manager (status 1) that there is room
 * again. WSP_ERR_BADUSER for a user not registered, WSP_ERR_NOSESSION for no session. */
int wsp_get_methodCredit(int16_t session, int16_t user);
/* How many more unit methods the connectionless session takes: its capacity less the identifiers
 * outstanding. 0 marks it full: the next identifier released tells the session manager (status 1
 * for that connectionless session) that there is room again. WSP_ERR_BADUSER for a user not
 * registered, WSP_ERR_NOCLSESSION for no connectionless session. */
int wsp_get_unitMethodCredit(int16_t clSession, int16_t user);
/* A unit method's identifier is outstanding once its method has gone out (appended; never beyond
 * the capacity: WSP_ERR_MOR when full). */
int wsp_cl_unitMethodSent(int16_t clSession, uint8_t tid);
/* The identifier is no longer outstanding (its reply came, or its request was given up): the ones
 * behind it move down in order; when the session was marked full the session manager hears there
 * is room. An identifier not outstanding changes nothing (WSP_ERR_STATE). */
int wsp_release_unitMethod(int16_t clSession, uint8_t tid);
/* The session manager's session-status entry: (session, status), status 1 room for a method again,
 * 5 the session went down with methods outstanding. */
typedef void (*wsp_sessionStatusEntry)(int16_t session, int32_t status);
void wsp_set_sessionStatusEntry(wsp_sessionStatusEntry entry);
/* While the fetch agent runs the methods itself: the state of the method on a control block
 * (starting, answered or ended counts the session's outstanding methods), and that its user was
 * given a method's answer or abort (when a credit query found no room, the session manager hears
 * that there is room now). */
int wsp_session_setMethodState(int16_t session, int16_t tcb, int32_t state);
void wsp_session_methodIndicated(int16_t session);

/* The machines (wsp_sm.h) on the layer's records: the session's state, or the state of a method
 * or push slot, walked with the action sets installed here (the record is kept; null goes back to
 * the layer's own, below). WSP_ERR_NOSESSION for a session not in use, WSP_ERR_STATE for a slot
 * outside the session's layout or of another kind. */
void wsp_set_actionSets(const wsp_action_sets *sets);
int wsp_session_SM(int16_t session, uint16_t slot, const wsp_event *ev, const void *data);
int wsp_method_SM(int16_t session, uint16_t slot, const wsp_event *ev, const void *data);
int wsp_push_SM(int16_t session, uint16_t slot, const wsp_event *ev, const void *data);

/* The layer's own actions: IN1 (the session reset, then the redirect told: the reuse-security and
 * permanent flags as 1 or 0 and the parsed wsp_Redirect, null when it names no address), IN3 (the
 * resume confirmed; a refusal ends the session), IN4 (the ConnectReply's session id kept, the
 * slots laid out, the user told with the reply's headers and the negotiated capabilities), IN5
 * (a push told), IN7 to IN10 (a method's result, part kinds 1 to 4, told; a refusal ends the
 * method with USERREQ), IN12 (a confirmed push told; one without a body, refused or with nobody to
 * take it is aborted with USERREQ), IN0 (the session reset and its user told: with the Reply's status,
 * headers and content for a refused Connect or a Resume answered with another status than 200,
 * events 12 and 11, else with the reason byte), IN2 (the suspension told, the suspend timer
 * started first when the session was suspended by an event rather than a request), IN6 and IN13
 * (a method's or push's abort told), IN11 (a method's invoke confirmed to its user), TR1 (the
 * Suspend in the class-0 slot, the suspend timer started), TR2 (the Disconnect in the class-0
 * slot), TR3, TR4 and TR10 (a transaction aborted, one the transport has ended already counting
 * as aborted), TR7 (the transaction that brought a result acknowledged empty; a method result
 * response carrying data, method word 45, is not taken here and fails), CT0 to CT4 (outstanding
 * methods, and for CT4 pushes, aborted through their machines), CT6 to CT9 (the slot's method or
 * push machine run with the event), CT11 (the suspend timer stopped) and the method and push
 * counters; TR0 (the Connect), TR5 (a suspension while resuming), TR6 (the Resume), TR8 and TR9 (a
 * method's PDU and its next body part), TR11 (a confirmed push acknowledged), CT5 (a resume) and
 * CT10 (a new method counted). Every action of the three sets is the layer's. */
const wsp_action_sets *wsp_layer_actionSets(void);
/* The transport indications as WTP gives them (the layer's WTP user, the session index as
 * the transaction's context, its control block), mapped to the machines' events. An abort: on a
 * method slot DISCONNECT ends the session (39), SUSPEND suspends it (36 when it can be resumed,
 * else 37 ending it; 38 while not connected), any other reason aborts the method (21); on a push
 * slot likewise while connected (24); on the resume slot while resuming 26 or 27; on the session's
 * own slot while connecting 8; anything else ends the session as unexpected (25, PROTOERR). A
 * result confirmation completes a method (48) or push (50) on a connected session, and on the
 * session's own slots makes the session resumable. An invoke confirmation of a method under way
 * (40, or 52 while more of its body follows) tells its user, who may refuse it (the method then
 * ends with USERREQ); while connecting or resuming the method's machine has the last word. WSP_ERR_RESOURCE for an indication not the
 * layer's or on a slot with nothing under way. These are the handlers the layer registers with
 * WTP; they serve whenever no other handlers are installed (wsp_set_transportHandlers: the fetch
 * agent still runs its own session and takes the indications itself). */
int wsp_tr_abort_ind(int16_t wtpUser, uint16_t session, int16_t tcb, uint8_t type, uint8_t reason);
int wsp_tr_result_cnf(int16_t wtpUser, uint16_t session, int16_t tcb);
int wsp_tr_invoke_cnf(int16_t wtpUser, uint16_t session, int16_t tcb, const wtp_event *ev);
/* The other two. The PDU's buffer is always taken (released before the machines run); the records
 * the users are handed (a Reply's or Push's status, its headers as "name: value" lines, its
 * content type and a view of its body) live during their call only.
 * A result: a ConnectReply on the session's slot while connecting is checked against what was
 * proposed and connects the session (9), or ends it with PROTOERR when it grants more (39) or
 * cannot be read (17); a Redirect there sends the session elsewhere (28); a Reply there is a
 * refused Connect (12), on the resume slot a Resume's answer (10 for 200, else 11), on a method
 * slot while connected its result (13, or 14 for the first of several parts; later parts 15 and
 * 16). A result longer than the client SDU aborts with MRUEXCEEDED what it answered (29, 30, or 31
 * for a method); a method's result while connecting or resuming ends it with CONNECTERR; a result
 * the session's state does not expect ends the session (53, PROTOERR).
 * An invoke: a Push (class 0) while connected with push negotiated is told (32), otherwise dropped;
 * a Disconnect (class 0) naming the session ends it (7), one naming another is ignored; a
 * ConfirmedPush (class 1, confirmed push negotiated) runs 35: told when there is room (34), else
 * aborted with MOREXCEEDED, or CONNECTERR or SUSPEND while not connected (33). Anything else, or a
 * class the PDU does not travel in, is aborted with PROTOERR (class 0 has nothing to abort); a
 * push longer than the client SDU with MRUEXCEEDED, a class-1 invoke on a null session with
 * DISCONNECT. */
int wsp_tr_result_ind(int16_t wtpUser, uint16_t session, int16_t tcb, dbuff *data, uint16_t sarMode, int complete);
int wsp_tr_invoke_ind(int16_t wtpUser, uint16_t session, int16_t tcb, int tcl, int up, dbuff *data);
/* S-Suspend: only on a connected session that negotiated session resume (else WSP_ERR_STATE), in
 * its class-0 slot (none: WSP_ERR_FAIL). The session machine sends the Suspend and starts the
 * suspend timer (the configured suspend timeout); the user then hears the suspension with
 * USERREQ. A failed run ends the session locally (event 39, DISCONNECT) and gives WSP_ERR_FAIL. */
int wsp_suspend(int16_t session);
/* The suspend timer's expiry (the timer service's WSP entry; info is the session's index): a
 * session that still keeps that timer ends locally with DISCONNECT, its user told. */
void wsp_timeout(int slot, uint16_t info);
/* S-Disconnect: WSP_ERR_STATE while null; past connecting the class-0 slot must exist
 * (WSP_ERR_FAIL). The session machine runs event 1 with the reason; then the user hears the
 * disconnect with USERREQ. A failed run ends the session locally (event 39) and gives WSP_ERR_FAIL. */
int wsp_disconnect(int16_t session, uint8_t reason);
/* S-Connect: only on a null session (else WSP_ERR_STATE). A session over WDP first binds the
 * gateway's address to its first method slot; the session machine then proposes the requested
 * capabilities (the protocol's defaults when null; an SDU of 0 means the layer's own), takes a
 * control block for every method and push proposed, and sends the Connect with the header block
 * (encoded; null for none) on its own slot, to the gateway over WDP. A failed run leaves the
 * session null with nothing bound and gives WSP_ERR_FAIL. The session's segmentation mode is the
 * one given. */
int wsp_connect(int16_t session, const wap_addr *peer, uint16_t port, const wsp_hdr_block *headers,
                const wsp_capabilities *requested, uint16_t segMode);
/* S-MethodInvoke: a new method (method id with bit 15 set) takes the first free method slot, or,
 * when the session already has as many methods out as it may, the place of one whose result was
 * acknowledged and only waits for the transport (WSP_ERR_MOR when none, or while not connected);
 * its Get or Post goes out in that slot (WSP_ERR_RESOURCE when longer than the server SDU). With
 * segmentation and reassembly, a method id naming a slot whose method has more body to send sends
 * the content's body as the next part. The slot index, or WSP_ERR_STATE on a null or suspended
 * session, WSP_ERR_FAIL when no slot is free or the send failed (the slot is then free again). A
 * range flag of 1 sends the method with segmentation mode 2. */
int wsp_invoke_method(int16_t session, const wsp_method_req *req, uint8_t more, uint16_t methodId, uint8_t range);
/* S-MethodResult: the user has the method's result. The acknowledgement carries the header block
 * only when acknowledgement headers were negotiated; a method the transport has already completed
 * is closed at once. WSP_ERR_STATE unless the method completes on a connected session or the
 * block fits the server SDU; a failed acknowledgement ends the method (WSP_ERR_FAIL). */
int wsp_ack_methodResult(int16_t session, uint16_t slot, const wsp_hdr_block *headers);
/* S-MethodAbort: the method's transaction is aborted with PEERREQ and its user hears the abort with
 * USERREQ. WSP_ERR_STATE on a null or suspended session or a method whose acknowledgement is on its
 * way. */
int wsp_abort_method(int16_t session, uint16_t slot);
/* Connectionless transfer. wsp_cl_send_method: the Get or Post with the transaction id in front,
 * at most 5000 octets (else WSP_CODEC_ESEND, as for a PDU that cannot be built or a transport
 * refusal), sent by the session's transport: over WDP to the address given (none: nothing is sent,
 * WSP_CODEC_OK), over its WTLS connection, or on its connected WDP socket. wsp_invoke_unitMethod
 * sends it only while the session has room for another id (WSP_ERR_MOR) and then counts the id
 * outstanding; over WDP to an address, that address and port become the only sender taken.
 * wsp_cl_receive, the layer's receive callback below WDP and WTLS: a datagram on a connectionless
 * session's socket, from its gateway, whose first octet is the transaction id: a Reply to an id
 * outstanding goes to the user's unit result indication (the id no longer outstanding; a
 * session marked full then tells the session manager there is room), a Push to the unit push
 * indication with the sender; anything else is dropped. The buffer is always taken; what the user
 * is handed lives during the call only. */
int wsp_cl_send_method(int16_t clSession, uint8_t tid, const wap_addr *addr, uint16_t port, const wsp_method_req *req);
int wsp_invoke_unitMethod(int16_t clSession, uint8_t tid, const wap_addr *addr, uint16_t port,
                          const wsp_method_req *req);
int wsp_cl_receive(const wap_endpoint *ep, const wap_addr *src, uint16_t srcPort, dbuff *data);
/* S-Resume: only on a session that negotiated session resume, connected or suspended, whose own
 * transaction has completed (else WSP_ERR_STATE). On a connected session what is out ends with
 * USERREQ; every slot moves to the new endpoint (null: unchanged) and, over WDP, to the peer given;
 * the Resume goes out on the session's own slot, now its resume slot, and a suspended session's
 * timer stops. The Reply decides (a result indication): 200 connects it again with its user told,
 * another status ends it. A failed run ends the session (DISCONNECT) and gives WSP_ERR_FAIL. */
int wsp_resume(int16_t session, const wsp_endpoint *endpoint, uint8_t secure, const wap_addr *peer, uint16_t port,
               const wsp_hdr_block *headers);
/* The confirmed push's response (its headers only when acknowledgement headers were negotiated; a
 * push the transport has already completed is closed at once) and its abort (the transaction
 * aborted with the reason, the user told). WSP_ERR_STATE unless the session is connected and the
 * slot holds a push (for the abort, one whose response is not on its way). */
int wsp_ack_push(int16_t session, uint16_t slot, const wsp_hdr_block *headers);
int wsp_abort_push(int16_t session, uint16_t slot, uint8_t reason);
