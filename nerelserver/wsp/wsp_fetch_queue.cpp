/* The fetch agent's request queue: method entries, admission, and the hand-over of requests to
 * the session set-up. */
#include "wsp_fetch_internal.h"

namespace wspfa {

Request *reqAt(int16_t m)
{
    if (m < 0)
        return nullptr;
    for (auto &kv : g.reqs)
        if (kv.second.m == m)
            return &kv.second;
    return nullptr;
}

void freeMethod(int16_t m)
{
    for (auto it = g.reqs.begin(); it != g.reqs.end(); ++it)
        if (it->second.m == m) {
            forgetUpload(it->first);
            g.reqs.erase(it);
            return;
        }
}

/* A request with the session set-up is known there by its hand-over, not by its method entry: an
 * entry freed and taken again by the next request is a new request to the set-up. */
int16_t smId(const Request &r) { return (int16_t)(r.handover & 0x7FFF); }

Request *smRequest(int16_t id)
{
    if (id < 0)
        return nullptr;
    for (auto &kv : g.reqs)
        if (kv.second.mstate == METH_IN_SM && smId(kv.second) == id)
            return &kv.second;
    return nullptr;
}

/* The first user with requests in the queue. */
int16_t activeUser()
{
    for (int16_t u = 0; u < g_maxUsers && u < kUsers; ++u)
        if (g.users[u].cb && g.users[u].state == 1)
            return u;
    return -1;
}

void smEstablish(int16_t m, int16_t webSession);
bool sendNextRequest(int16_t dataHandle);
void removeRequest(int16_t m, bool sendNext);
bool releaseUnit(Request &r);
void dropAck(Request &r);

/* Whether a request still waits for its reply on the session, or still owes the gateway the
 * acknowledgement of a result part that came on it. */
bool sessionInUse(int16_t dataHandle)
{
    for (auto &kv : g.reqs)
        if ((kv.second.dataHandle == dataHandle && !kv.second.answered) ||
            (kv.second.ackSlot >= 0 && kv.second.ackHandle == dataHandle))
            return true;
    return false;
}

/* A failure reply to the request's user, then the request ends. */
void failAndRemove(int16_t m, int type, uint32_t detail, uint32_t detail2, bool sendNext)
{
    Request *r = reqAt(m);
    if (!r)
        return;
    failRequest(*r, type, detail, 0, detail2);
    removeRequest(m, sendNext);
}

/* Hands the request in the current slot to the session set-up, unless one is there already. */
void processUrlRequest(int16_t m)
{
    if (g.inSm <= 0)
        g.q.curr = -1;
    if (g.q.curr != -1 || g.inSm != 0)
        return;
    int16_t slot = fa_Q_find(&g.q, m);
    if (slot >= 0) {
        g.q.curr = slot;
        sendNextRequest(-1);
    } else {
        failAndRemove(m, FA_REPLY_INT_ERR, 2, 0, true);
    }
}

/* The only place a user's state changes: 0 idle, 1 with requests in the queue. */
bool stateAction(int16_t u, int16_t m, int current, int next, int action)
{
    User &us = g.users[u];
    if (current == 0 && next == 1) {
        if (!fa_Q_InsertElement(&g.q, -1, m))
            return false;
        us.state = 1;
        processUrlRequest(m);
        return true;
    }
    if (current == 1 && next == 1 && action == 2) {
        if (!fa_Q_InsertElement(&g.q, -1, m))
            return false;
        processUrlRequest(m);
        us.state = 1;
        return true;
    }
    if (current == 1 && next == 1 && action == 1) {
        freeMethod(m);
        return fa_Q_RemoveElement(&g.q, m) == 1;
    }
    if (current == 1 && next == 0) {
        freeMethod(m);
        fa_Q_RemoveElement(&g.q, m);
        if (us.reqCount == 0) {
            us.state = 0;
            return true;
        }
    }
    return false;
}

/* Picks the next request to hand over: the oldest still waiting in the queue. 0 when the queue
 * is inconsistent. */
int checkNextRequest()
{
    g.q.curr = -1;
    if (g.inSm == 1 || fa_Q_empty(&g.q))
        return 1;
    if (g.inSm > 1)
        return 0;
    for (int16_t s = g.q.start;; s = (int16_t)((s + 1) % FA_Q_SIZE)) {
        if (g.q.slots[s] < 0)
            return 0;
        Request *r = reqAt(g.q.slots[s]);
        if (r && (r->mstate == METH_QUEUED || r->mstate == METH_RETRY)) {
            g.q.curr = s;
            return 1;
        }
        if (s == g.q.end)
            return 1;
    }
}

/* Hands the request in the current slot to the session set-up, for the active user's web session. */
bool sendNextRequest(int16_t)
{
    for (;;) {
        if (g.q.curr < 0)
            return true;
        int16_t m = g.q.slots[g.q.curr];
        Request *r = reqAt(m);
        if (!r)
            return false;
        if (g.inSm > 0) {
            failAndRemove(m, FA_REPLY_INT_ERR, 2, 0, true);
            return false;
        }
        int16_t u = activeUser();
        if (u < 0)
            return false;
        int16_t web = g.users[u].webSession;
        if (web < 0) {
            failAndRemove(m, FA_REPLY_INT_ERR, 2, 0, false);
            return false;
        }
        device_Set_sessionIndex((uint8_t)web);
        if (r->mstate == METH_RETRY)
            r->autoRetried = true;
        r->mstate = METH_IN_SM;
        r->handover = ++g.handovers;
        ++g.inSm;
        smEstablish(m, web);
        return true;
    }
}

/* Ends a request and frees its entry; with sendNext the next waiting request is handed over. */
void removeRequest(int16_t m, bool sendNext)
{
    Request *r = reqAt(m);
    if (!r)
        return;
    releaseUnit(*r);
    dropAck(*r);
    int16_t u = r->user, id = r->id, sid = smId(*r);
    int old = r->mstate;
    User &us = g.users[u];
    --us.reqCount;
    bool more = us.reqCount > 0;
    if (us.state == 0 || !stateAction(u, m, 1, more ? 1 : 0, more ? 1 : 0)) {
        /* The user's bookkeeping is off: all of its requests end. */
        device_Log_message(0, "FA: request table of user %d inconsistent, its requests end\n", u);
        Request gone;
        gone.user = u;
        gone.id = id;
        failRequest(gone, FA_REPLY_INT_ERR, 2, 0);
        for (auto it = g.reqs.begin(); it != g.reqs.end();) {
            if (it->second.user != u) {
                ++it;
                continue;
            }
            if (it->second.mstate == METH_IN_SM) {
                wapSM_cancel(g.smUser, smId(it->second));
                --g.inSm;
            }
            fa_Q_RemoveElement(&g.q, it->second.m);
            forgetUpload(it->first);
            it = g.reqs.erase(it);
        }
        us.state = 0;
        us.reqCount = 0;
        return;
    }
    if (old == METH_IN_SM) {
        wapSM_cancel(g.smUser, sid);
        --g.inSm;
    }
    if (sendNext && g.inSm == 0) {
        if (checkNextRequest()) {
            if (g.q.curr >= 0)
                sendNextRequest(-1);
        } else {
            Request gone;
            gone.user = u;
            gone.id = id;
            failRequest(gone, FA_REPLY_INT_ERR, 2, 0);
        }
    }
}


void smReport(int16_t m, int16_t dataHandle, bool done, int type, uint32_t detail, uint32_t detail2)
{
    EstInd e = {m, dataHandle, done ? 1 : 0, type, detail, detail2, 0};
    Request *r = reqAt(m);
    if (r)
        e.token = r->handover;
    uint8_t rec[44] = {0}; /* the message's size */
    static_assert(sizeof e <= sizeof rec, "the record fits the message");
    memcpy(rec, &e, sizeof e);
    device_Post_message(FA_SM_SESS_ESTB_IND, MOD_FA, rec);
}

/* The session manager's session indication to a user: how its request ended (req -1: about every
 * request on the session handle, which was lost). */
void smIndicate(int16_t user, int16_t req, int16_t handle, bool done, int type, uint32_t detail, uint32_t detail2)
{
    if (user < 0 || user >= SM_USERS || !g.sm.users[user].session)
        return;
    const int32_t error[2] = {(int32_t)detail, (int32_t)detail2};
    g.sm.users[user].session(done ? 1 : 0, req, 0, (uint16_t)handle, type, error, nullptr, 0, nullptr, 0, 1);
}

/* The agent's session indication: the request it was about, known by its hand-over, hears it as a
 * message of its own. */
void faSmSessionInd(uint8_t established, int16_t req, int32_t, uint16_t handle, int32_t result, const int32_t *error,
                    const wap_addr *, uint16_t, dbuff *headers, uint8_t, int32_t)
{
    if (headers) {
        dbuff_release(headers);
        free(headers);
    }
    int16_t m = -1;
    if (req >= 0) {
        Request *r = smRequest(req);
        if (!r)
            return;
        m = r->m;
    }
    smReport(m, (int16_t)handle, established != 0, result, error ? (uint32_t)error[0] : 0,
             error ? (uint32_t)error[1] : 0);
}

/* The agent's registration indication: taken as a message of its own. */
uint8_t faSmRegisterInd(int32_t status, int16_t user, int16_t wspUser)
{
    if (status == 0 && user < 0)
        return 0;
    uint8_t rec[8];
    memcpy(rec, &status, 4);
    memcpy(rec + 4, &user, 2);
    memcpy(rec + 6, &wspUser, 2);
    return device_Post_message(FA_SM_REG_IND, MOD_FA, rec) == 1 ? 1 : 0;
}

int fa_wsp_method_abort(int16_t session, uint16_t slot, uint8_t reason);
int faWspPushInd(int16_t session, const wsp_hdr_block *, const wsp_content *content);
int faWspCpushInd(int16_t session, uint16_t slot, const wsp_hdr_block *, const wsp_content *content);
int faWspPushAbortInd(int16_t, uint16_t, uint8_t);
int fa_wsp_meth_confirm(int16_t session, uint16_t slot);
int fa_wsp_method_result(int16_t session, uint16_t slot, uint16_t status, const wsp_hdr_block *headers,
                         const wsp_content *content, int partKind);
int fa_wsp_unit_meth_res(int16_t clSession, uint8_t tid, uint16_t status, const wsp_hdr_block *headers,
                         const wsp_content *content);

/* The session manager has taken the agent (or not): the agent adds its method and connectionless
 * callbacks to the WSP user the session manager holds for it (leaving the connectionless push
 * entry empty), wants progress and may be asked about bearers, closing sessions and certificates;
 * only then is it ready. Without its WSP callbacks no result could reach it: it leaves the session
 * manager again and is not ready. */
void smRegistered(int32_t status, int16_t smUser, int16_t wspUser)
{
    bool ok = status == 0 && smUser >= 0;
    if (ok) {
        static const wsp_cb_method meth = {fa_wsp_method_abort, fa_wsp_meth_confirm, fa_wsp_method_result};
        static const wsp_cb_push push = {faWspPushInd};
        static const wsp_cb_cpush cpush = {faWspCpushInd, faWspPushAbortInd};
        static const wsp_cb_connectionless cl = {fa_wsp_unit_meth_res, nullptr};
        static const wsp_cb_other other = {nullptr};
        if (wspUser < 0 ||
            wsp_augment_callbacks(wspUser, nullptr, &meth, &push, &cpush, nullptr, &cl, &other) != 1) {
            device_Log_message(0, "FA: the WSP user %d refused the agent's callbacks\n", (int)wspUser);
            wapSM_deregister(smUser);
            if (g.initDone)
                g.initDone(0);
            return;
        }
    }
    if (ok) {
        g.smUser = smUser;
        const uint8_t promptBytes[4] = {0, 1, 1, 0};
        int32_t promptValue;
        memcpy(&promptValue, promptBytes, 4);
        const int32_t progress[2] = {1, 0}, prompts[2] = {promptValue, 2};
        ok = wapSM_set_userOption(smUser, SM_OPT_PROGRESS, progress) == 1 &&
             wapSM_set_userOption(smUser, SM_OPT_PROMPT, prompts) == 1;
        if (!ok) {
            wapSM_deregister(smUser);
            g.smUser = -1;
        }
    }
    if (g.initDone)
        g.initDone(ok ? 1 : 0);
}

/* The layer has ended the agent's session without the agent asking (a transaction lost with
 * DISCONNECT, an answer the session could not take): it is released once the layer has finished,
 * as after the gateway's own Disconnect; its methods, lost with it, are handed over once more
 * (the layer's session status 5, posted before). */
int wspDisconnectInd(int16_t session, uint16_t reason)
{
    device_Log_message(0, "FA: WSP session %d ended (0x%02X)\n", (int)session, (unsigned)reason);
    if (!g.ownDisconnect && session >= 0 && session != g.wspSession)
        for (int i = 0; i < SM_SESSIONS; ++i)
            if (parkedUsed(i) && !g.parked[i].connectionless && g.parked[i].wspSession == session)
                parkedLost(i);
    if (g.ownDisconnect || session != g.wspSession || g.connectionless || g.state != ST_UP || g.gwDisconnected)
        return 0;
    g.gwDisconnected = true;
    int32_t h = g.dataHandle;
    device_Post_message(SM_WSP_DISCONNECT_IND, MOD_SM, &h);
    return 0;
}

int smWspConnectCnf(int16_t session, const wsp_hdr_block *headers, const wsp_capabilities *);
int smWspRedirectInd(int16_t session, uint8_t, uint8_t, const void *addresses);
int smWspConnectFailInd(int16_t session, uint16_t status, const wsp_hdr_block *, const wsp_content *content);

/* The session manager's connection callbacks, which every WSP user it registers gets. */
const wsp_cb_connection kSmWspCallbacks = {nullptr, wspDisconnectInd, smWspConnectCnf, smWspRedirectInd,
                                           smWspConnectFailInd};

/* The session manager takes a user into its first free row. A fetch-agent user shares the session
 * manager's own WSP user; a phone-type user gets a WSP user of its own (none free: status 2), given
 * back when it finds no row or turns the registration down. */
void smRegister(int32_t type, const sm_Callbacks *cb)
{
    if (!cb || !cb->registration)
        return;
    int16_t wspUser = g.wspUser;
    if (type == SM_USER_PH) {
        int w = wsp_register(&kSmWspCallbacks, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (w < 0) {
            cb->registration(2, -1, -1);
            return;
        }
        wspUser = (int16_t)w;
    }
    int16_t row = -1;
    for (int16_t u = 0; u < SM_USERS && row < 0; ++u)
        if (g.sm.users[u].type == SM_USER_FREE)
            row = u;
    if (row < 0) {
        if (type == SM_USER_PH)
            wsp_deregister(wspUser);
        cb->registration(1, -1, -1);
        return;
    }
    sm_user &u = g.sm.users[row];
    u.type = type;
    u.wsp_user = wspUser;
    for (sm_user_option &o : u.options)
        o.kind = SM_OPTION_FREE;
    u.registration = cb->registration;
    u.session = cb->session;
    u.prompt = cb->prompt;
    u.progress = cb->progress;
    if (cb->registration(0, row, wspUser) != 1 && type == SM_USER_PH) {
        wsp_deregister(wspUser);
        u = sm_user();
        u.type = SM_USER_FREE;
        u.wsp_user = -1;
        for (sm_user_option &o : u.options)
            o.kind = SM_OPTION_FREE;
    }
}

/* The id of the request the session set-up works for: the head of its queue; -1 none. */
int16_t smReq()
{
    const sm_request *head = SmQueue_head(&g.sm);
    return head ? head->req : -1;
}

/* That request, or null (none, it was stopped, or it is not the agent's). */
Request *smHead()
{
    const sm_request *head = SmQueue_head(&g.sm);
    return head && head->user == g.smUser ? smRequest(head->req) : nullptr;
}

/* The request being served is answered and leaves the queue. */
void smEnd(int16_t dataHandle, bool done, int type, uint32_t detail, uint32_t detail2)
{
    g.awaitCredit = false;
    int16_t id = smReq();
    if (id < 0)
        return;
    int16_t user = SmQueue_head(&g.sm)->user;
    smIndicate(user, id, dataHandle, done, type, detail, detail2);
    SmQueue_remove(&g.sm, user, id);
    /* A request queued behind it is served once the layers that reported have finished. */
    if (SmQueue_head(&g.sm)) {
        uint8_t unused[4] = {0};
        device_Post_message(SM_PROCESS_REQUEST, MOD_SM, unused);
    }
}

/* The set-up's progress, for each of its users that asked (the agent does): the request being
 * served, or request 0 for a lost bearer, which concerns every user. */
void smProgress(int32_t code, int32_t detail)
{
    int16_t m = code == FA_STATUS_BEARER_LOST ? 0 : smReq();
    if (m < 0)
        return;
    for (int16_t u = 0; u < SM_USERS; ++u)
        if (g.sm.users[u].progress && SmUser_findOption(&g.sm, u, SM_OPT_PROGRESS) >= 0)
            g.sm.users[u].progress(m, code, &detail);
}

/* The agent's progress callback: the indication goes to it as a message of its own. */
void faSmProgressInd(int16_t m, int32_t code, const void *data)
{
    uint8_t rec[12] = {0};
    int32_t detail = 0;
    if (data)
        memcpy(&detail, data, 4);
    memcpy(rec, &m, 2);
    memcpy(rec + 4, &code, 4);
    memcpy(rec + 8, &detail, 4);
    device_Post_message(FA_SM_PROG_IND, MOD_FA, rec);
}

/* The agent answers its prompts itself. */
int faSmPromptInd(int16_t, int32_t, const void *) { return 1; }

/* A lost bearer is told to the browser's user whatever its options; other progress to the user of
 * the request, when it asked. */
void progressInd(int16_t m, int32_t code)
{
    if (code == FA_STATUS_BEARER_LOST) {
        for (int16_t u = 0; u < kUsers; ++u)
            if (g.users[u].cb && strcmp(g.users[u].name, "WYVO2.0") == 0 && g.users[u].cb->meth_status)
                g.users[u].cb->meth_status(u, 0, code);
        return;
    }
    if (Request *r = smRequest(m))
        reportStatus(*r, code);
}

void startMethods();
int32_t &encodingStep();
const char *encodingVersion();
std::vector<size_t> headerLines(const std::string &text, const char *name);

void establishmentInd(const EstInd &e)
{
    if (fa_Q_empty(&g.q))
        return;
    Request *r = reqAt(e.m);
    if (e.m >= 0) {
        if (!r || r->mstate != METH_IN_SM || r->handover != e.token)
            return; /* about a request that has ended meanwhile */
        --g.inSm;
        r->mstate = METH_SESSION;
    }
    if (e.done && r) {
        r->dataHandle = e.dataHandle;
        r->stackType = g.secure ? (g.connectionless ? 3 : 1) : (g.connectionless ? 4 : 2);
        if (g.connectionless)
            r->blocked = false; /* flow control asked before the session was known holds nothing */
        if (g.inSm > 0) {
            g.q.curr = -1;
        } else if (!checkNextRequest()) {
            failAndRemove(e.m, FA_REPLY_INT_ERR, 2, 0, true);
            return;
        } else if (g.q.curr >= 0) {
            int16_t next = g.q.slots[g.q.curr];
            if (sendNextRequest(-1) && reqAt(next))
                reqAt(next)->autoRetried = true;
        }
        startMethods();
        return;
    }
    switch (e.type) {
    case SM_BEARER_ERROR:
        failAndRemove(e.m, FA_REPLY_BEARER_ERR, e.detail, e.detail2, true);
        break;
    case SM_GW_CONN_ERROR:
        if (e.detail != kGwSessionLost) {
            failAndRemove(e.m, FA_REPLY_GW_ERR, e.detail, 0, true);
            break;
        }
        if (e.m >= 0) {
            failAndRemove(e.m, FA_REPLY_INT_ERR, 2, 0, true);
            break;
        }
        {
            /* The session was lost under its requests: each is handed over once more, at once
             * when nothing is with the session set-up, else after it; a second loss ends it. */
            std::vector<int16_t> hit;
            for (int16_t s = g.q.start; s >= 0;) {
                Request *q = reqAt(g.q.slots[s]);
                if (q && q->dataHandle == e.dataHandle && q->mstate == METH_SESSION && !q->answered)
                    hit.push_back(q->m);
                if (s == g.q.end)
                    break;
                s = (int16_t)((s + 1) % FA_Q_SIZE);
            }
            for (int16_t m : hit) {
                Request *q = reqAt(m);
                if (!q)
                    continue;
                q->dataHandle = -1;
                q->slot = -1;
                q->ackSlot = -1;
                q->tid = -1;
                if (q->started) {
                    /* The user has part of the reply already: it cannot be fetched again. */
                    failRequest(*q, FA_REPLY_ABRT_ERR, WSP_REASON_DISCONNECT, WSP_REASON_DISCONNECT);
                    removeRequest(m, false);
                    continue;
                }
                if (q->autoRetried) {
                    failAndRemove(m, FA_REPLY_GW_ERR, 1, 0, false);
                    continue;
                }
                q->pending.clear();
                q->resultIn = false;
                q->mstate = METH_RETRY;
                if (g.inSm == 0) {
                    g.q.curr = fa_Q_find(&g.q, m);
                    sendNextRequest(e.dataHandle);
                }
            }
            g.q.curr = -1;
        }
        break;
    case SM_REFUSED: {
        if (!r)
            break; /* about a request that has ended meanwhile */
        wapFA_MethReply rep;
        memset(&rep, 0, sizeof rep);
        rep.status = 400;
        const wapFA_Callbacks *cb = cbOf(r->user);
        if (cb && cb->meth_reply)
            cb->meth_reply(r->user, r->id, FA_REPLY_OK, &rep);
        removeRequest(e.m, true);
        break;
    }
    default:
        failAndRemove(e.m, FA_REPLY_INT_ERR, e.detail, 0, true);
        break;
    }
}

/* The session's transactions, WTLS connection and socket end with it. */
void releaseSessionTransport()
{
    if (g.wspSession >= 0) {
        /* The agent has ended the session itself (its Disconnect is out): the layer frees the
         * record and gives its control blocks back (the ones mirrored here are among them). */
        wsp_session_setState(g.wspSession, WSP_S_NULL);
        wsp_delete_session(g.wspSession);
        g.wspSession = -1;
    } else {
        wtp_release_tcbs(kTcbs, g.tcbs);
    }
    for (int16_t &t : g.tcbs)
        t = -1;
    if (g.wtlsConn >= 0) {
        int16_t c = g.wtlsConn;
        g.wtlsConn = -1;
        wtls_close_connection(c, 1);
    }
    if (g.wdpSock >= 0)
        wdp_close(g.wdpSock);
    g.wdpSock = -1;
    /* A connectionless session's socket is connected to its gateway: the next session may run to
     * another one, or over another data service. */
    if (g.clSock >= 0)
        wdp_close(g.clSock);
    g.clSock = -1;
    g.ownDisconnect = true;
    if (g.clSession >= 0)
        wsp_close_clSession(g.clSession);
    g.ownDisconnect = false;
    g.clSession = -1;
}

/* The session is up: the request it was set up for learns so. */
void sessionUp()
{
    g.state = ST_UP;
    if (g.wspSession >= 0)
        wsp_session_setState(g.wspSession, WSP_S_CONNECTED);
    g.gwDisconnected = false;
    g.dataHandle = g.nextHandle;
    g.nextHandle = (int16_t)((g.nextHandle + 1) & 0x7FFF);
    if (g.smSession >= 0) {
        g.sm.sessions[g.smSession].handle = g.dataHandle;
        g.sm.sessions[g.smSession].conn_state = 2;
    }
    smEnd(g.dataHandle, true, SM_SUCCESS, 0, 0);
}

/* The session is gone (failed, or left for another): its socket, connected to the gateway (or
 * bound for it), would otherwise take the next session's datagrams, and its transactions are over.
 * Requests whose methods ran on it go to the session set-up once more; the next request starts
 * again from the beginning. */
void dropSession()
{
    int16_t lost = g.dataHandle;
    g.awaitCredit = false;
    SmSession_release(&g.sm, g.smSession);
    g.smSession = -1;
    releaseSessionTransport();
    g.dataHandle = -1;
    g.state = ST_IDLE;
    g.gwDisconnected = false;
    if (lost >= 0 && sessionInUse(lost))
        smIndicate(g.smUser, -1, lost, false, SM_GW_CONN_ERROR, kGwSessionLost, 0);
}

} // namespace wspfa
