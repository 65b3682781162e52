#pragma once
/* The fetch agent's and session manager's own records and routines, shared by the parts of the
 * agent and nothing else: the request queue (wsp_fetch_queue.cpp), the sessions kept aside
 * (wsp_fetch_kept.cpp), the session set-up (wsp_fetch_setup.cpp) and the programming interfaces
 * with the helpers all parts use (wsp_fetch.cpp). */
#include "fa_headers.h"
#include "fa_queue.h"
#include "fa_upload.h"
#include "fetchagent.h"
#include "sm_api.h"
#include "sm_tables.h"
#include "uaprof.h"
#include "wsp_codec.h"
#include "wsp_layer.h"
#include "bm.h"
#include "cdb.h"
#include "stackfeatures.h"
#include "stackfile.h"
#include "stackmodules.h"
#include "stackmsg.h"
#include "transportmodules.h"
#include "wdp.h"
#include "wtls.h"
#include "wtp.h"
#include "zelq.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <stdio.h>
#include <mutex>
#include <optional>
#include <random>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <strings.h>
#include <vector>

namespace wspfa {
enum {
    kChunk = 0xFFFF, kMaxPart = 10240, kTcbs = WSP_SLOTS, kClMax = 5000, kRedirects = 3, kNextGateways = 8,
    kLongBody = 15360,
    ST_IDLE = 0, ST_GATEWAY, ST_CALL, ST_ACTIVATE, ST_SECURING, ST_CERT_PROMPT, ST_CONNECTING,
    ST_UP, ST_NAP, ST_PREFNAP, ST_BEARER_PROMPT
};

/* A client SDU this small gets a long reply's first part only (see addsFirstRange). */
enum { kSmallSdu = 2000 };
/* The SDUs a session offers when segmentation and reassembly carries them; without it (off here,
 * or turned down by the gateway) the configured sizes are offered. */
enum { kSarSdu = 357000 };

/* Where a request stands: waiting in the queue, handed to the session set-up, its session decided
 * (the method goes to WSP), or to be handed over again after its session was lost. */
enum { METH_FREE = 0, METH_QUEUED = 1, METH_IN_SM = 2, METH_SESSION = 3, METH_RETRY = 7 };
/* Session set-up results of SM_GW_CONN_ERROR: code 1, a session that was up is lost; code 3, the
 * gateway's certificate was refused (by the user, or for a user that is not asked); code 8 (WTP's
 * reason for it), no gateway tried ever answered the Connect. */
enum { kGwSessionLost = 1, kGwCertRefused = 3, kGwNoAnswer = FA_GW_NO_ANSWER };
static_assert((int)FA_GW_NO_ANSWER == (int)WTP_AR_NORESPONSE, "a Connect given up for no response fails with WTP's reason");

struct Request {
    int16_t user = 0, id = 0;
    int16_t m = -1;          /* method entry: user x entries per user + slot */
    int mstate = METH_FREE;
    int16_t dataHandle = -1; /* the session it runs on */
    /* the path its session took: 1 connection-oriented over WTLS, 2 connection-oriented, 3
     * connectionless over WTLS, 4 connectionless; 0 before its session is decided */
    int stackType = 0;
    bool autoRetried = false; /* handed over again once after its session was lost */
    bool methRetry = false;   /* its method was aborted once with DISCONNECT: a second time fails it */
    uint8_t method = 0;
    uint16_t flags = 0;       /* FA_MORE_DATA and FA_REQ_* as its user gave them */
    bool statusOption = false; /* its user is told how it progresses whatever the user's option 0 */
    /* its reply goes without a body: the user asked for none, or the body was too long for it */
    bool bodyless = false;
    std::string url, headers, body;
    bool uploading = false; /* the body is still coming through fa_continue_urlRequest */
    int16_t slot = -1;      /* the method's slot in the layer's session, -1 none */
    uint32_t sends = 0;     /* methods sent for it: the layer's word about an earlier one is stale */
    uint16_t status = 0;    /* a result in parts: what its first part said */
    uint32_t detail = 0;    /* the reply's detail: a 206's entity length from its Content-Range */
    std::string contentType, respHeaders;
    std::string pending;    /* body bytes the user has not taken yet */
    uint64_t received = 0;  /* body bytes of the current result that came from the gateway */
    /* answered: the whole result is in (losing the session no longer concerns it); started: the
     * user has taken the reply's first piece; blocked: the user holds delivery back (its answer 1
     * or 2, or flow control) */
    bool answered = false, started = false, blocked = false;
    bool resultIn = false;  /* the result's first part has come */
    /* the method slot whose latest result part the gateway waits to hear acknowledged (sent once
     * the user has taken the part's last byte), -1 none, and the session that part came on */
    int16_t ackSlot = -1, ackHandle = -1;
    int32_t handover = 0;   /* which hand-over to the session set-up a report answers */
    int16_t web = -1;       /* the web session it was handed over for */
    int tid = -1;           /* connectionless: the transaction identifier the Reply must carry */
    int64_t clDeadline = 0; /* connectionless: when its Reply is given up for lost (steady clock, ms) */
    /* its last method carried the user-agent profile headers; a 400 may have the request go again
     * without them, for good */
    bool profileSent = false, profileDropped = false;
};

struct User {
    const wapFA_Callbacks *cb = nullptr; /* non-null: the entry is in use */
    char name[10] = {0};
    int state = 0;          /* 1 while it has requests in the queue */
    int16_t reqCount = 0;   /* requests holding a method entry */
    int16_t webSession = 0; /* the connection profile its requests go through, -1 none */
    bool certPrompts = false;
    bool bearerPrompts = false;
    bool statusCodes = false; /* option 0: it is told how its requests progress */
};

enum { kUsers = 10, kMethods = 10, kRetries = 6, kMethodTable = 100 };

/* What the layer said about a method, kept until the dispatcher takes it up (the message posted
 * carries its number): the request it was about then, and which of its methods. */
struct MethodInd {
    int key = 0;
    uint32_t sends = 0;
    int16_t slot = -1;
    bool abort = false;
    uint8_t reason = 0;
    bool unreadable = false; /* the layer could not read the method's Reply */
    uint16_t status = 0;
    int partKind = 1;
    int tid = -1; /* a unit method's transaction identifier */
    std::string contentType, headers, body;
};

/* A gateway's invoke kept for the layer: WTP's user, context and control block, the layer's
 * session it came on (-1 none) and the PDU. */
struct HeldInvoke {
    int16_t u = -1;
    uint16_t v = 0;
    int16_t tcb = -1;
    int16_t session = -1;
    std::string pdu;
};

/* A gateway that redirected for good, and where it sent its session. */
struct Moved {
    bool used;
    wap_addr from;
    uint16_t fromPort;
    wap_addr to;
    uint16_t toPort;
};

/* One session to a gateway: the layer's record of it, its transport (socket, transactions, WTLS
 * connection) and what it was set up from. The open session is the agent's own (Agent derives from
 * it); when another gateway is needed it is kept aside (Agent::parked), its running requests going
 * on there, until a later request for its gateway takes it back or its call, its gateway or a halt
 * ends it. */
struct Conn {
    /* its session row at the session manager, -1 none */
    int16_t smSession = -1;
    /* a new number each time a session comes up, and the web session it serves */
    int16_t dataHandle = -1;
    int16_t sessionWeb = -1;
    /* the call row's data service it runs over, and its socket */
    int16_t dcb = -1;
    int wdpSock = -1;
    wap_addr gateway;
    uint16_t port = 0;
    /* the session identifier the gateway gave it */
    uint32_t session = 0;
    int16_t tcbs[kTcbs] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    /* the layer's record of the session, whose control blocks the tcbs above mirror */
    int16_t wspSession = -1;
    /* the Connect's outcome as the layer reported it, taken on the dispatcher: the ConnectReply's
     * headers, and where a Redirect sends the session */
    std::string connectHeaders;
    wap_addr redirectTo;
    uint16_t redirectPort = 0;
    /* connectionless WSP: one connected WDP socket to the gateway, transactions by identifier */
    bool connectionless = false;
    int clSock = -1;
    uint8_t nextTid = 0;
    int16_t clSession = -1; /* the layer's record of the connectionless session: its identifiers out */
    /* a secure gateway: the session runs over one WTLS connection */
    bool secure = false;
    int16_t wtlsSession = -1, wtlsConn = -1;
    /* the WTLS user the secure session runs under */
    int16_t secureUser = -1;
    /* the gateway's name as the connection database gives it: a secure gateway's certificate must
     * carry it */
    std::string gatewayName;
    /* the URL the session is set up for */
    std::string sessionUrl;
    /* the gateway record the session was set up from */
    gw_address gwRecord;
    /* the gateway has ended the session: it is still ST_UP until released (once WTP has finished
     * with the Disconnect's transaction), but serves nothing more and takes no further Disconnect */
    bool gwDisconnected = false;
    /* the gateway's Disconnect, held until WTP has finished with its transaction */
    HeldInvoke heldDisconnect;
    /* when it was kept aside: the one kept aside longest goes first for room */
    uint32_t lastOpen = 0;
};

struct Agent : Conn {
    device_InitDone initDone = nullptr;
    User users[kUsers];
    std::map<int, Request> reqs;
    /* the queue of every user's requests; at most one of them is with the session set-up */
    fa_Queue q;
    int16_t inSm = 0;
    /* the agent's user id at the session manager, -1 until it has registered there */
    int16_t smUser = -1;
    /* the session manager's tables: the queue of requests handed to the session set-up (its head
     * is the one being served), the session rows and the gateways with what each would take */
    sm_tables sm;
    /* sessions kept aside for a later request to their gateway (free: dataHandle -1), and the
     * count that dates their last use */
    Conn parked[SM_SESSIONS];
    uint32_t opens = 0;
    int32_t handovers = 0;
    /* the number the next session to come up is given */
    int16_t nextHandle = 0;
    Agent() { fa_Q_init(&q); }
    /* where the set-up of the open session stands (ST_UP: it is up) */
    int state = ST_IDLE;
    int16_t cdbUser = -1, bmUser = -1, wtpUser = -1;
    /* the WSP layer's user (the session manager's registration, which the agent's callbacks join) */
    int16_t wspUser = -1;
    /* the redirects followed in this set-up */
    int redirects = 0;
    /* set while a gateway's abort of the Connect is being handed to the layer: a failure the layer
     * reports then is the gateway's, any other one the layer's refusal of what the gateway sent */
    bool connectAbortByGateway = false;
    /* set while the agent itself aborts a method or ends the session through the layer: what the
     * layer reports back then is already known */
    bool ownAbort = false, ownDisconnect = false;
    /* set while the first part of a method's Reply is being handed to the layer: a PROTOERR abort
     * the layer raises then means the Reply could not be read */
    bool forwardingReply = false;
    /* the timer running to the first unit method's deadline, -1 none; the number it was started
     * with tells its expiry from one of an earlier timer */
    int clTimer = -1;
    uint16_t clTimerGen = 0;
    /* the gateway's pushes over the call: WDP port 2948 on the push bearer row's data service of
     * slot 2, activated over the call once a session's data service is up, and deactivated with the
     * call */
    int pushWdpUser = -1, pushSock = -1;
    int16_t pushDcb = -1;
    bool pushOpening = false;
    /* the gateway's push port opened at start-up beside the secure one (port 2948 on the push
     * bearer row's data service of slot 3), so that a push sent before any call is not lost; -1
     * none, and then the port opens over the call as above */
    int listenPushSock = -1;
    int16_t listenPushDcb = -1;
    /* the bearer row the call is made on (its index is the call's request id at the bearer
     * manager), -1 none */
    int16_t callRow = -1;
    /* start-up: the data services of the bearer rows are being opened, one at a time */
    bool openingData = false;
    /* what start-up learnt of the layers below: WSP's WDP and WTLS users, WTP's, and WTLS's own
     * WDP user */
    int wspWdpUser = -1, wspWtlsUser = -1, wtpWdpUser = -1, wtpWtlsUser = -1, wtlsWdpUser = -1;
    /* the push listener opened at start-up (port 2949 on the SMS row): its connectionless WSP
     * session and its session row, -1 none; its socket is kind slot 6's */
    int16_t listenCl = -1, listenRow = -1;
    /* whether a secure set-up waits for WTLS to report a session it could not give at once
     * (resumed, or its entry created) */
    bool wtlsAwait = false;
    /* the request whose user is asked about the gateway's certificate, while the session waits */
    int16_t promptUser = -1, promptReq = -1;
    /* the question is about a handshake the gateway's certificate made fail (no connection waits
     * for the answer) */
    bool alertPrompt = false;
    /* a certificate alert ended the handshake and the user agreed to go on: the next handshake
     * offers only the anonymous key exchanges (cleared as it is used); whether that retry has
     * been made for this session set-up, after which a further alert ends the request */
    bool hsRetry = false, hsRetried = false;
    /* the connection closed during the handshake and that failure is reported: the close of the
     * WTLS session that follows it (a fatal alert ends both) is no second failure */
    bool handshakeClosed = false;
    /* where the connection database's gateway list stands, and how many of the next gateways have
     * been tried since */
    int16_t gwSysIdx = 0;
    /* the network access point the session's call goes to (its bearer type is the row the call is
     * made on), the bearer type a NAP was asked for, and whether the partner bearer is tried now */
    cdb_NapRecord nap{};
    int16_t napSysIdx = 0;
    int32_t napBearer = 255;
    bool napFallback = false;
    /* the call to the access point is up (the bearer manager said so and has not said it ended) */
    bool callUp = false;
    int gatewaysTried = 0; /* the next gateways asked for in this set-up */
    /* the gateway last tried in this set-up never answered its Connect: a list that has no
     * further gateway then fails the set-up for that, not as a gateway that refused */
    bool unanswered = false;
    /* gateways that redirected for good: where their sessions go instead */
    Moved moved[SM_GATEWAYS];
    /* 0 only while a call given up for a bearer fallback is being released: the bearer manager
     * then keeps the call until the network reports it gone, and that report makes the new call */
    uint8_t callClearFlag = 1;
    bool awaitRelease = false;
    /* The head request waits for room on the open session: its credit query found none, and the
     * next method answer there serves it (session status 1). */
    bool awaitCredit = false;
    std::map<uint32_t, MethodInd> methodInds;
    uint32_t methodIndSeq = 0;
    /* while the layer reads a gateway's invoke on the session: the PDU as it came, and the slot of
     * a confirmed push the agent took (acknowledged once the layer has finished) */
    const std::string *invokePdu = nullptr;
    int16_t confirmedPushSlot = -1;
    /* the session manager's start-up callback while its chain of confirmations runs, else null */
    device_InitDone smInitDone = nullptr;
};
inline Agent g;

/* The server certificate of the last secure session, copied on the dispatcher thread when the
 * connection opens, for the browser's certificate list, which the server thread asks for. */
inline std::mutex g_certLock;
inline bool g_certHeld = false;
inline wtls_CertInfo g_cert;

/* Set by the server thread before the stack runs, read on the dispatcher thread. */
inline std::atomic<wapFA_PushHandler> g_pushHandler{nullptr};

/* Users, method entries per user, retries: set before the agent starts or between requests. */
inline std::atomic<uint8_t> g_maxUsers{kUsers}, g_maxMethods{kMethods}, g_maxRetry{kRetries};

bool parkedUsed(int i);
void parkedLost(int i);
int parkedOfHandle(int16_t handle);


enum { kWapPushPort = 2948, kSecurePushPort = 2949, kConnectionlessPort = 9200 };
/* The agent's questions to the connection database, told apart by their request id: the gateway
 * for a new session, and whether the open session's gateway is still the preferred one. The latter
 * carries the hand-over it was asked for, so an answer that comes after its request has ended or
 * been handed over again is not taken for the request now with the session set-up. */
enum { kCdbGatewayReq = 1, kCdbNapReq = 2, kCdbPrefReq = 0x4000 };


/* Where each request holding a method entry stands with its body in parts, as
 * fa_continue_urlRequest reads it on the caller's thread (under fa_uploadLock(); the dispatcher
 * writes it): whether the part last sent waits for the gateway's confirmation, before which the
 * user may send no further part, and whether the user was told to wait and is owed word of when it
 * may send again. */
struct UploadMark {
    bool awaitConfirm = false;
    bool owed = false;
};
inline std::map<int, UploadMark> g_uploads;










/* What the session set-up tells the agent about a request (m -1: about every request on the
 * session dataHandle). Posted, so that it arrives after the layer that caused it has finished. */
struct EstInd {
    int16_t m, dataHandle;
    int32_t done, type;
    uint32_t detail, detail2;
    int32_t token;
};

/* What a result's status makes of the request. */
enum { kDeliver = 0, kFailResult, kSendAgain };
struct Judgement {
    int what;
    int type;        /* kFailResult: the reply kind */
    uint32_t detail; /* kFailResult: its detail */
};

/* What SM_INITIALIZE carries: the configuration copy (the handler frees it) and the callback. */
struct SmInitReq {
    sm_config *config;
    device_InitDone done;
};

/* Routines of the parts, called across them. */
const wapFA_Callbacks *cbOf(int16_t user);
int key(int16_t user, int16_t req);
void forgetUpload(int k);
bool uploadGoesOn(int k);
void unblockUser(int16_t user, int16_t req);
std::string bytes(const dbuff *d);
std::string text(const dbuff *d);
dbuff *newBuffer(const std::string &data);
void failRequest(Request &r, int type, uint32_t detail, uint8_t abortReason, uint32_t detail2 = 0);
void reportStatus(const Request &r, int code);
Request *reqAt(int16_t m);
void freeMethod(int16_t m);
int16_t smId(const Request &r);
Request *smRequest(int16_t id);
int16_t activeUser();
bool sessionInUse(int16_t dataHandle);
void failAndRemove(int16_t m, int type, uint32_t detail, uint32_t detail2, bool sendNext);
void processUrlRequest(int16_t m);
bool stateAction(int16_t u, int16_t m, int current, int next, int action);
int checkNextRequest();
bool sendNextRequest(int16_t);
void removeRequest(int16_t m, bool sendNext);
void smReport(int16_t m, int16_t dataHandle, bool done, int type, uint32_t detail, uint32_t detail2);
void smIndicate(int16_t user, int16_t req, int16_t handle, bool done, int type, uint32_t detail, uint32_t detail2);
void faSmSessionInd(uint8_t established, int16_t req, int32_t, uint16_t handle, int32_t result, const int32_t *error, const wap_addr *, uint16_t, dbuff *headers, uint8_t, int32_t);
uint8_t faSmRegisterInd(int32_t status, int16_t user, int16_t wspUser);
void smRegistered(int32_t status, int16_t smUser, int16_t wspUser);
int wspDisconnectInd(int16_t session, uint16_t reason);
void smRegister(int32_t type, const sm_Callbacks *cb);
int16_t smReq();
Request *smHead();
void smEnd(int16_t dataHandle, bool done, int type, uint32_t detail, uint32_t detail2);
void smProgress(int32_t code, int32_t detail);
void faSmProgressInd(int16_t m, int32_t code, const void *data);
int faSmPromptInd(int16_t, int32_t, const void *);
void progressInd(int16_t m, int32_t code);
void establishmentInd(const EstInd &e);
void releaseSessionTransport();
void sessionUp();
void dropSession();
Conn &openConn();
bool parkedUsed(int i);
int parkedOfHandle(int16_t handle);
int parkedOfTcb(int16_t tcb);
void startParkedMethods();
void dropParked(int i, bool tellGateway);
void dropAllParked(bool tellGateway);
bool dropOldestParked();
void parkedLost(int i);
bool parkSession();
int parkedFor(const wap_addr &gateway, uint16_t port, bool secure, bool connectionless, const std::string &name);
void takeParked(int i);
void sessionFailed(uint32_t detail);
void sessionEndedAs(int type, uint32_t detail);
void mirrorTcbs();
bool sessionTakesMethods();
bool layerHasRoom();
int64_t nowMs();
void armUnitTimer();
bool sendUnit(Request &r, const wsp_method_req &req);
void unitTimeout(int slot, uint16_t info);
bool clRoom();
bool addsFirstRange(const Request &r);
bool methodHeaders(Request &r, bool range, const char *version, std::string *block, std::string *ctype);
void methodSent(const Request &r);
bool partsGoAlone();
bool bodySendable(const std::string &headers, const std::string &ctype, const char *version);
void startMethods();
std::string gatewayText(const wap_addr &a, uint16_t port);
int cbWtpInvokeInd(int16_t u, uint16_t v, int16_t tcb, int tcl, int up, dbuff *data);
bool handPush(int16_t session, const wsp_content *content, bool confirmed);
int faWspPushInd(int16_t session, const wsp_hdr_block *, const wsp_content *content);
int faWspCpushInd(int16_t session, uint16_t slot, const wsp_hdr_block *, const wsp_content *content);
int faWspPushAbortInd(int16_t, uint16_t, uint8_t);
int cbWtpCnf(int16_t u, uint16_t v, int16_t tcb, const wtp_event *ev);
void gatewayDisconnected(int16_t u, uint16_t v, int16_t tcb, const std::string &pdu);
void forwardDisconnect();
void postNext(int16_t user, int16_t req);
void methodSlotFreed();
bool releaseUnit(Request &r);
bool ackSlotHeld(const Request &r);
bool sendAck(Request &r);
void dropAck(Request &r);
void abortMethod(Request &r, uint8_t reason);
bool secureReply(const Request &r);
void deliverPending(Request &r);
std::vector<size_t> headerLines(const std::string &text, const char *name);
uint32_t completeContentRange(std::string &headers, size_t bodyLength);
bool lowerRequestEncoding(Request &r);
bool profileAccepted(const std::string &headers);
Judgement judgeStatus(Request &r, uint16_t status, std::string &headers, const std::string &contentType, size_t bodyLength, bool moreParts);
bool lengthDisagrees(const Request &r, uint16_t status, const std::string &headers, uint64_t received, bool whole);
void deliverResult(Request &r, uint16_t status, const std::string &contentType, const std::string &headers);
Request *requestInSlot(int16_t session, uint16_t slot);
bool postMethodInd(uint32_t id, MethodInd &&ind);
std::string joinLocationPieces(const std::string &text);
void takeResult(MethodInd &ind, const wsp_hdr_block *headers, const wsp_content *content);
int fa_wsp_method_result(int16_t session, uint16_t slot, uint16_t status, const wsp_hdr_block *headers, const wsp_content *content, int partKind);
int fa_wsp_method_abort(int16_t session, uint16_t slot, uint8_t reason);
int fa_wsp_unit_meth_res(int16_t clSession, uint8_t tid, uint16_t status, const wsp_hdr_block *headers, const wsp_content *content);
void unitResult(MethodInd &ind);
int fa_wsp_meth_confirm(int16_t session, uint16_t slot);
void methodConfirmed(int16_t dataHandle, int16_t slot);
Request *methodIndRequest(const MethodInd &ind);
void methodResult(MethodInd &ind);
void methodAborted(const MethodInd &ind);
void takeMethodInd(uint32_t id, const void *msg);
sm_gateway &gatewayRow();
int32_t &encodingStep();
const char *encodingVersion();
bool sarOff();
bool encodingNeedsReconnect(const std::string &headers);
void disconnectSession();
void reconnect();
void gatewayMoved(const wap_addr &to, uint16_t toPort);
bool connectTransaction(int16_t tcb);
int smWspConnectCnf(int16_t session, const wsp_hdr_block *headers, const wsp_capabilities *);
int smWspRedirectInd(int16_t session, uint8_t, uint8_t permanent, const void *addresses);
int smWspConnectFailInd(int16_t session, uint16_t status, const wsp_hdr_block *, const wsp_content *content);
void connectConfirmed(int16_t session);
void connectRedirected(int16_t session, bool named, bool permanent);
bool sessionTransaction(int16_t tcb);
int cbWtpResult(int16_t u, uint16_t v, int16_t tcb, dbuff *data, uint16_t sarMode, int complete);
void connectFailed(uint32_t reason);
int cbWtpAbort(int16_t u, uint16_t v, int16_t tcb, uint8_t type, uint8_t reason);
int cbWtpDone3(int16_t u, uint16_t v, int16_t tcb);
bool pushFromGateway(const wap_addr *src, uint16_t srcPort);
int cbPushReceive(const wap_endpoint *, const wap_addr *src, uint16_t srcPort, dbuff *data);
int cbWspDatagram(const wap_endpoint *ep, const wap_addr *src, uint16_t srcPort, dbuff *data);
sm_dcb_slot *slotOfDcb(int16_t dcb);
void deactivateSlot(sm_dcb_slot *slot);
void deactivateDataServices();
int pushBearerRow();
void openPushListener();
void bindPushListener();
bool pushDataService(int16_t dcb, int status);
void openClSession(const wsp_endpoint &wep);
void openConnectionless();
void startWtp(const wap_endpoint &ep, int secure);
int certificateStatus(const wtls_CertInfo *cert);
void closeSecureSession();
void refuseSecureSession(int16_t conn);
void keepCertificate();
void runOverSecure(int16_t conn);
void secureProceed(int16_t conn);
bool askAboutCertificate(int16_t conn, const wtls_CertInfo *cert, int status);
void certificateAnswered(int16_t user, int16_t req, uint32_t answer);
void smCancel(int16_t user, int16_t id);
int cbWtlsSuccess(int16_t, int16_t conn, const wtls_CertInfo *cert);
bool certificateAlert(int description);
void cbWtlsConnClose(int16_t, int16_t conn, int description);
void cbWtlsSessClose(int16_t session);
void certificateAlerted(int32_t description);
void cbWtlsWarning(int16_t conn, int description);
bool secureOffer(wtls_suites *offer);
void secureWithSession(int status, int16_t session, bool created);
void createSecureSession();
void openSecure(int wtlsUser);
void wtlsSessionStatus(bool resume, int status, int16_t session);
void helloRequested(int16_t conn, int16_t session, const wap_addr *server, uint16_t port);
void postHello(bool connectionless, int16_t conn, int16_t session, const wap_addr *server, uint16_t port);
void cbWtlsHelloCl(int16_t conn, int16_t session, const wap_addr *server, uint16_t port);
void cbWtlsHelloCo(int16_t conn, int16_t session, const wap_addr *server, uint16_t port);
void postStatus(uint32_t id, int status, int16_t session);
void cbWtlsResumeStatus(int status, int16_t session);
void cbWtlsCreateStatus(int status, int16_t session);
void openTransport();
void sendConnect();
void makeCall();
int cbBmReg(int result, int16_t user, int16_t, void *);
void callFailed();
int cbBmCall(int16_t, int16_t, int status);
int cbBmData(int16_t, int16_t dcb, int status);
int cbBmZero(int16_t, int16_t, uint16_t);
int cbBmUnblock(int16_t, int16_t);
void cbCdbReg(int status, int16_t user);
void cbCdbNap(int16_t, int16_t req, int16_t sysIdx, uint32_t bearer, const cdb_NapRecord *nap, int status);
int16_t prefCheckId(const Request &r);
void cbCdbGw(int16_t, int16_t req, int16_t sysIdx, const gw_address *gw, int status, const char *name);
void askGateway();
void releaseBearer();
void bearerSuitsAnswered(int status);
void establish(const std::string &url);
void askNap(int32_t bearer);
void napFailed(int type, uint32_t detail, uint32_t detail2);
void offerBearer(int32_t givenUp, int32_t offered);
void bearerAnswered(int16_t user, int16_t req, uint32_t answer);
void napAnswered(int16_t sysIdx, uint32_t bearer, const cdb_NapRecord *nap, int status);
void leaveSession();
void preferredGatewayAnswered(int16_t req, int status);
bool askPreferredGateway(const Request &r);
void reuseNapAnswered(int16_t req, int status);
void smEstablish(int16_t m, int16_t webSession);
void smIntake(const SM_EstablishReq *e);
void smServe();
void connectFailedHandler(int32_t why);
void sessionStatus(int16_t handle, int32_t status);
void wspSessionStatus(int16_t session, int32_t status);
void smStartFailed(const char *why);
void smStartup(const sm_config *config, device_InitDone done);
void smOpenNextDataService();
void smDataServiceOpened(int16_t dcb, int status);
void smBearerRegistered(int32_t status, int16_t user);
void smOpenGatewayPushPort();
void smCloseGatewayPushPort();
bool smOpenPushListener();
void smCdbRegistered(int32_t status, int16_t user);
void handleSm(uint32_t id, void *msg);
void uploadTakenUp(int16_t user, bool parts);
void handleGetUrl(FA_UrlReq *req);
void bodyPart(Request &r, const std::string &part, bool more);
void smHalt();
void haltUser(int16_t user);
void handle(uint32_t id, void *msg);
void faShutdown(void);
void smShutdown(void);
extern std::string g_sessionHeaderText;

/* What the transport says about a session kept aside, and what the agent does for a request whose
 * method went on one, is handled by the code that serves the open session: for the while, the kept
 * one takes the open one's place (as a session that is up), and both go back after. Nothing run in
 * its place may serve the head request or set a session up. */
class ParkedScope {
public:
    explicit ParkedScope(int i) : i_(i), state_(g.state)
    {
        std::swap(openConn(), g.parked[i_]);
        g.state = ST_UP;
    }
    ~ParkedScope()
    {
        g.state = state_;
        std::swap(openConn(), g.parked[i_]);
    }
    ParkedScope(const ParkedScope &) = delete;
    ParkedScope &operator=(const ParkedScope &) = delete;

private:
    int i_;
    int state_;
};

/* A ParkedScope for the kept session given (parkedOfHandle, parkedOfTcb), none for -1: the open
 * session, or one already in its place, is acted on as it is. */
class KeptScope {
public:
    explicit KeptScope(int kept)
    {
        if (kept >= 0)
            scope_.emplace(kept);
    }

private:
    std::optional<ParkedScope> scope_;
};

extern const wsp_cb_connection kSmWspCallbacks;
} // namespace wspfa
