/* Sessions kept aside: one per gateway, kept open while the open session runs to another. */
#include "wsp_fetch_internal.h"

namespace wspfa {

void disconnectSession();
std::string gatewayText(const wap_addr &a, uint16_t port);

Conn &openConn()
{
    return g;
}


bool parkedUsed(int i)
{
    return g.parked[i].dataHandle >= 0;
}


int parkedOfHandle(int16_t handle)
{
    for (int i = 0; i < SM_SESSIONS; ++i)
        if (parkedUsed(i) && handle >= 0 && g.parked[i].dataHandle == handle)
            return i;
    return -1;
}

/* The kept session a WTP transaction belongs to (one of its control blocks, or a slot of its
 * record at the layer), -1 none. */
int parkedOfTcb(int16_t tcb)
{
    if (tcb < 0)
        return -1;
    for (int i = 0; i < SM_SESSIONS; ++i) {
        if (!parkedUsed(i) || g.parked[i].wspSession < 0)
            continue;
        for (int16_t t : g.parked[i].tcbs)
            if (t == tcb)
                return i;
        const wsp_session *rec = wsp_session_at(g.parked[i].wspSession);
        if (rec && rec->user != WSP_FREE && rec->state != WSP_S_NULL &&
            wsp_session_slotOf(g.parked[i].wspSession, tcb) >= 0)
            return i;
    }
    return -1;
}

void startMethods();

/* Methods waiting for room on sessions kept aside go once there is some. */
void startParkedMethods()
{
    for (int i = 0; i < SM_SESSIONS; ++i)
        if (parkedUsed(i) && !g.parked[i].gwDisconnected) {
            ParkedScope in(i);
            startMethods();
        }
}

/* Ends a kept session: the gateway hears its Disconnect when asked for and the session is still
 * connected there, then its transport and its session row go. */
void dropParked(int i, bool tellGateway)
{
    const int16_t handle = g.parked[i].dataHandle;
    {
        ParkedScope in(i);
        device_Log_message(0, "FA: session %d kept for %s ends\n", (int)g.dataHandle,
                           gatewayText(g.gateway, g.port).c_str());
        if (tellGateway && !g.connectionless)
            disconnectSession();
        SmSession_release(&g.sm, g.smSession);
        releaseSessionTransport();
    }
    g.parked[i] = Conn();
    /* Requests whose methods ran on it are handed over again, as after losing the open session. */
    if (sessionInUse(handle))
        smIndicate(g.smUser, -1, handle, false, SM_GW_CONN_ERROR, kGwSessionLost, 0);
}

void dropAllParked(bool tellGateway)
{
    for (int i = 0; i < SM_SESSIONS; ++i)
        if (parkedUsed(i))
            dropParked(i, tellGateway);
}

/* Room for a new session: of the sessions kept aside that no request uses, the one kept longest
 * goes. false when there is none: the sessions are all in use, and the new one is refused. */
bool dropOldestParked()
{
    int oldest = -1;
    for (int i = 0; i < SM_SESSIONS; ++i)
        if (parkedUsed(i) && !sessionInUse(g.parked[i].dataHandle) &&
            (oldest < 0 || g.parked[i].lastOpen < g.parked[oldest].lastOpen))
            oldest = i;
    if (oldest < 0)
        return false;
    dropParked(oldest, true);
    return true;
}

/* A kept session the gateway or the transport has ended: released once the transport has finished
 * with it (SM_WSP_DISCONNECT_IND names it). */
void parkedLost(int i)
{
    if (i < 0 || g.parked[i].gwDisconnected)
        return;
    g.parked[i].gwDisconnected = true;
    int32_t h = g.parked[i].dataHandle;
    device_Post_message(SM_WSP_DISCONNECT_IND, MOD_SM, &h);
}

/* The open session is kept aside for a later request to its gateway while a session to another
 * gateway is set up; the requests whose methods run on it go on there. false: it cannot be kept (it
 * is not up, or the gateway has ended it). */
bool parkSession()
{
    if (g.state != ST_UP || g.gwDisconnected || g.dataHandle < 0)
        return false;
    for (int i = 0; i < SM_SESSIONS; ++i) {
        if (parkedUsed(i))
            continue;
        device_Log_message(0, "FA: session %d to %s kept aside\n", (int)g.dataHandle,
                           gatewayText(g.gateway, g.port).c_str());
        g.lastOpen = ++g.opens;
        std::swap(openConn(), g.parked[i]); /* the slot was free: the open session is now none */
        g.state = ST_IDLE;
        g.awaitCredit = false;
        return true;
    }
    return false;
}

/* A kept session to the gateway the set-up has just been given (after any permanent move), of the
 * same kind and, for a secure one, checked against the same gateway name; -1 none. A secure one
 * checked against another name ends: the new session would run from the same local port (that of
 * its kind), and the gateway tells its sessions apart by the client's address and port. */
int parkedFor(const wap_addr &gateway, uint16_t port, bool secure, bool connectionless, const std::string &name)
{
    for (int i = 0; i < SM_SESSIONS; ++i) {
        const Conn &c = g.parked[i];
        if (!parkedUsed(i) || c.gwDisconnected || c.port != port || c.secure != secure ||
            c.connectionless != connectionless || !SmTab_sameAddress(&c.gateway, &gateway))
            continue;
        if (!secure || c.gatewayName == name)
            return i;
        dropParked(i, true);
    }
    return -1;
}

/* The set-up's gateway has a session kept aside: it becomes the open session again, for the web
 * session of the request being served, and serves that request. */
void takeParked(int i)
{
    const int16_t web = g.sessionWeb;
    SmSession_release(&g.sm, g.smSession); /* the row a gateway given up for this one held */
    releaseSessionTransport();
    openConn() = Conn();
    std::swap(openConn(), g.parked[i]);
    g.sessionWeb = web;
    g.state = ST_UP;
    device_Log_message(0, "FA: session %d to %s taken up again\n", (int)g.dataHandle,
                       gatewayText(g.gateway, g.port).c_str());
    smEnd(g.dataHandle, true, SM_SUCCESS, 0, 0);
}

void establish(const std::string &url);
void askNap(int32_t bearer);
void napFailed(int type, uint32_t detail, uint32_t detail2);

void sessionEndedAs(int type, uint32_t detail);

void sessionFailed(uint32_t detail)
{
    sessionEndedAs(detail == 1 ? SM_BEARER_ERROR : SM_GW_CONN_ERROR, detail);
}

/* The set-up ends without a session: the request being served hears why (the result type and
 * its detail), and what was set up for it goes. */
void sessionEndedAs(int type, uint32_t detail)
{
    device_Log_message(0, "FA: session failed in state %d (%u)\n", g.state, (unsigned)detail);
    g.promptUser = g.promptReq = -1;
    if (type == SM_BEARER_ERROR)
        smEnd(-1, false, SM_BEARER_ERROR, g.nap.bearer, 1);
    else
        smEnd(-1, false, type, detail, 0);
    dropSession();
}

/* The session's control blocks as the layer holds them. */
void mirrorTcbs()
{
    const wsp_session *rec = wsp_session_at(g.wspSession);
    for (int i = 0; i < kTcbs; ++i)
        g.tcbs[i] = rec && i < rec->slot_count ? rec->tcbs[i] : (int16_t)-1;
}

/* Whether the open session runs methods at all: a gateway may grant none. */
bool sessionTakesMethods()
{
    const wsp_session *rec = wsp_session_at(g.wspSession);
    for (int i = 0; rec && i < rec->slot_count; ++i)
        if (rec->slot_list[i].kind == WSP_SLOT_METHOD)
            return true;
    return false;
}

/* Whether the layer has a method slot for the next invoke: a free one, or one whose method is
 * answered and acknowledged and only waits out retransmissions (the layer closes it and gives the
 * new invoke a new transaction; waiting for the hold to end would let a steady run of requests
 * through only a handful every few seconds). */
bool layerHasRoom()
{
    const wsp_session *rec = wsp_session_at(g.wspSession);
    for (int i = 1; rec && i < rec->slot_count; ++i)
        if (rec->slot_list[i].kind == WSP_SLOT_METHOD &&
            (rec->slot_list[i].state == WSP_M_NULL || rec->slot_list[i].state == WSP_M_ACKNOWLEDGING))
            return true;
    return false;
}

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/* One timer serves every unit method out: it runs to the earliest deadline. A running timer is
 * left alone, as it ends before any later method's deadline; its expiry starts the next. */
void armUnitTimer()
{
    if (g.clTimer >= 0)
        return;
    int64_t first = INT64_MAX;
    for (auto &kv : g.reqs)
        if (kv.second.tid >= 0 && !kv.second.answered)
            first = std::min(first, kv.second.clDeadline);
    if (first == INT64_MAX)
        return;
    const int64_t wait = first - nowMs();
    device_Time d = {wait > 0 ? (wait + 999) / 1000 : 1, 0};
    int slot = -1;
    if (device_Clk_startTimer(&d, ++g.clTimerGen, MOD_FA, &slot))
        g.clTimer = slot;
    else
        device_Log_message(0, "FA: no timer for the connectionless replies\n"); /* the next one tries again */
}

/* A connectionless method: the layer sends the transaction identifier, then the Get or Post PDU,
 * as one datagram on the session's socket, and counts the identifier outstanding. */
bool sendUnit(Request &r, const wsp_method_req &req)
{
    if (wsp_invoke_unitMethod(g.clSession, g.nextTid, nullptr, 0, &req) != WSP_CODEC_OK)
        return false;
    r.tid = g.nextTid++;
    /* A datagram is sent once: a Reply that has not come when WTP would have given up a method
     * that heard nothing is not coming (the gateway or the network dropped it). */
    r.clDeadline = nowMs() + wtp_get_noResponseLimit();
    armUnitTimer();
    return true;
}

/* The unit methods whose Reply did not come in time end with the abort WTP gives a method that
 * heard nothing; their identifiers are given back, so the requests behind them may go. */
void unitTimeout(int slot, uint16_t info)
{
    if (slot != g.clTimer || info != g.clTimerGen)
        return; /* a timer stopped with an earlier session */
    g.clTimer = -1;
    const int64_t now = nowMs();
    std::vector<int16_t> late;
    for (auto &kv : g.reqs) {
        const Request &r = kv.second;
        if (r.tid >= 0 && !r.answered && r.clDeadline <= now)
            late.push_back(r.m);
    }
    for (int16_t m : late) {
        device_Log_message(0, "FA: no reply to unit method of request %d in time\n", (int)m);
        failAndRemove(m, FA_REPLY_ABRT_ERR, WTP_AR_NORESPONSE, WTP_AR_NORESPONSE, true);
    }
    armUnitTimer();
}

/* Whether the connectionless session has room for one more unit method. */
bool clRoom()
{
    const wsp_cl_session *c = wsp_cl_session_at(g.clSession);
    return c && c->user != WSP_FREE && c->outstanding < c->capacity;
}

/* A request that may take a long reply and lets the agent ask for its first part only
 * (FA_REQ_LONG_REPLY and FA_REQ_FIRST_RANGE) asks for its first 1281 bytes on a connection-oriented
 * session whose client SDU is small, with segmentation on, unless it asks for a range itself. */
bool addsFirstRange(const Request &r)
{
    const uint16_t both = FA_REQ_LONG_REPLY | FA_REQ_FIRST_RANGE;
    if (g.connectionless || device_Feature_SAR() != 1 || (r.flags & both) != both || r.headers.empty() ||
        !headerLines(r.headers, "range").empty())
        return false;
    const wsp_session *rec = wsp_session_at(g.wspSession);
    return rec && rec->caps.client_sdu <= kSmallSdu;
}

/* The headers the session was connected with (one a line), which the gateway applies to every
 * method of a connection-oriented session; empty while none is connected. */
std::string g_sessionHeaderText;

/* The request's own headers as the method carries them: what the session already carries left out,
 * the first-part Range added when asked, a post's Content-Type taken out for the PDU's own field,
 * and, with user-agent profiles on, the profile headers of what the request changes. False when
 * the headers cannot be converted or encoded. */
bool methodHeaders(Request &r, bool range, const char *version, std::string *block, std::string *ctype)
{
    r.profileSent = false;
    fa_HeaderList list, session;
    if (!FormHttpHeader(&list, r.headers.c_str()))
        return false;
    const bool connectionless = r.stackType == 3 || r.stackType == 4;
    /* Session headers that do not convert are merged with nothing: the request keeps all its own. */
    if (!connectionless && FormHttpHeader(&session, g_sessionHeaderText.c_str()))
        FormMethodHeader(&list, &session, r.stackType);
    /* A connectionless request has no session headers to tell the gateway the encoding it reads:
     * it names the newest itself, unless it names one of its own. */
    if (connectionless && headerLines(r.headers, "encoding-version").empty()) {
        fa_HeaderList add;
        FormHttpHeader(&add, "encoding-version: 1.4");
        list.entries.insert(list.entries.end(), add.entries.begin(), add.entries.end());
    }
    if (range) {
        fa_HeaderList add;
        FormHttpHeader(&add, "Range: bytes = 0-1280");
        list.entries.insert(list.entries.end(), add.entries.begin(), add.entries.end());
    }
    if (r.method >= WSP_PDU_POST)
        fa_getContentType(ctype, &list);
    const std::string text = fa_header_text(&list);
    block->clear();
    if (!text.empty() && wsp_enc_hdr(text.c_str(), block, version) != WSP_CODEC_OK)
        return false;
    if (device_Feature_UAProf() && !r.profileDropped) {
        /* Mode 0 against the device's defaults where no session holds the profile, else against the
         * session's; a profile that cannot be built leaves the request without one. */
        uap_RequestProfile profile;
        profile.flags = 0;
        std::string language;
        for (const fa_HttpHeader &h : list.entries)
            if (strcasecmp(h.name, "accept-language") == 0)
                language = std::string("accept-language:") + h.value;
        if (!language.empty())
            profile.flags |= UAP_REQ_ACCEPT_LANGUAGE;
        uap_HeaderOutput out;
        if (UAP_build_request_headers(connectionless ? 0 : 1, &profile, language.c_str(), &out, nullptr)) {
            const size_t before = block->size();
            wsp_add_profile_headers(out.url, out.diff, block);
            r.profileSent = block->size() > before;
        }
    }
    return true;
}

void methodSent(const Request &r)
{
    reportStatus(r, FA_STATUS_METHOD_SENDING);
    reportStatus(r, FA_STATUS_METHOD_SENT);
}

/* Whether a body's later parts go to the gateway one by one, each in the method's own transaction:
 * only connection-oriented, with segmentation and reassembly. */
bool partsGoAlone()
{
    return !g.connectionless && device_Feature_SAR() == 1;
}

/* Whether a body may go with its content type: a Content-Length the session's client SDU cannot
 * take would be refused by the gateway anyway (connectionless has no SDU agreed), and the PDU's
 * content-type field holds at most 143 encoded bytes. */
bool bodySendable(const std::string &headers, const std::string &ctype, const char *version)
{
    fa_HeaderList list;
    uint32_t announced = 0;
    if (!g.connectionless && FormHttpHeader(&list, headers.c_str()) && fa_getContenLength(&announced, &list)) {
        wsp_capabilities caps;
        if (wsp_get_sessionCapabilities(&caps, g.wspSession) != WSP_OK || caps.client_sdu < announced)
            return false;
    }
    uint8_t area[160];
    dbuff ct;
    dbuff_init(&ct);
    ct.flags = DBUFF_CALLER_OWNED;
    ct.buff_start = area;
    ct.buff_length = sizeof area;
    return wsp_enc_content_type(ctype.c_str(), &ct, version) == WSP_CODEC_OK && ct.data_length <= 143;
}

void startMethods()
{
    if (g.state != ST_UP || g.gwDisconnected)
        return;
    std::vector<int16_t> failed;
    std::vector<std::pair<int16_t, int16_t>> goOn;
    for (auto &kv : g.reqs) {
        Request &r = kv.second;
        if (r.mstate != METH_SESSION || r.dataHandle != g.dataHandle || r.slot >= 0 || r.tid >= 0 || r.answered)
            continue;
        if (r.uploading && !partsGoAlone()) {
            /* The body goes whole once its last part is in: the user may send the next now. */
            if (uploadGoesOn(kv.first))
                goOn.emplace_back(r.user, r.id);
            continue;
        }
        if (!g.connectionless && !sessionTakesMethods()) {
            failed.push_back(r.m); /* no slot will ever free up for it */
            continue;
        }
        if (g.connectionless ? !clRoom() : !layerHasRoom())
            break; /* the rest wait for a method to end */
        std::string hdrs, ctype;
        const char *version = encodingVersion();
        const bool range = addsFirstRange(r);
        int rc = methodHeaders(r, range, version, &hdrs, &ctype) ? (int)WSP_CODEC_OK : (int)WSP_CODEC_EFORMAT;
        /* The layer builds the Get or Post: S-MethodInvoke runs it in a slot of the session, a unit
         * method goes as one datagram. */
        dbuff body;
        dbuff_init(&body);
        body.flags = DBUFF_CALLER_OWNED;
        body.buff_start = reinterpret_cast<uint8_t *>(const_cast<char *>(r.body.data()));
        body.buff_length = body.data_length = (uint16_t)r.body.size();
        const wsp_hdr_block block = {(uint16_t)hdrs.size(), reinterpret_cast<const uint8_t *>(hdrs.data())};
        const wsp_content content = {ctype.c_str(), &body};
        const wsp_method_req req = {r.method, r.url.c_str(), hdrs.empty() ? nullptr : &block,
                                    r.method >= WSP_PDU_POST ? &content : nullptr, version};
        if (rc == WSP_CODEC_OK && (hdrs.size() > 0xFFFF || r.body.size() > 0xFFFF))
            rc = WSP_CODEC_EFORMAT;
        if (rc == WSP_CODEC_OK && r.method >= WSP_PDU_POST && !bodySendable(r.headers, ctype, version))
            rc = WSP_CODEC_EFORMAT;
        if (g.connectionless) {
            if (rc != WSP_CODEC_OK || !sendUnit(r, req))
                failed.push_back(r.m);
            else
                methodSent(r);
            continue;
        }
        /* A body still coming goes on in the method's transaction, part by part. */
        const uint8_t moreBody = r.uploading ? 1 : 0;
        const int slot = rc == WSP_CODEC_OK ? wsp_invoke_method(g.wspSession, &req, moreBody, 0xFFFF, range ? 1 : 0)
                                            : (int)WSP_ERR_FAIL;
        if (slot == WSP_ERR_MOR)
            break;
        if (slot < 0) {
            device_Log_message(0, "FA: method of request %d not sent (%d, %d)\n", (int)r.m, rc, slot);
            failed.push_back(r.m);
            continue;
        }
        r.slot = (int16_t)slot;
        ++r.sends;
        methodSent(r);
    }
    for (int16_t m : failed)
        failAndRemove(m, FA_REPLY_INT_ERR, 2, 0, true);
    for (auto &ur : goOn)
        unblockUser(ur.first, ur.second);
}

} // namespace wspfa
