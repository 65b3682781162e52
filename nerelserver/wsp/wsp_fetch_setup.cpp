/* The session set-up: gateway, bearer, data service, WDP socket, WTP user and Connect, with the
 * indications of the layers below that drive it. */
#include "wsp_fetch_internal.h"

namespace wspfa {

std::string gatewayText(const wap_addr &a, uint16_t port)
{
    std::string text;
    for (int i = 0; i < a.addr_len; ++i)
        text += (i ? "." : "") + std::to_string(a.addr_data[i]);
    return text + ":" + std::to_string(port);
}

void gatewayDisconnected(int16_t u, uint16_t v, int16_t tcb, const std::string &pdu);
bool sessionTransaction(int16_t tcb);

/* The gateway's invokes on the open session go to the WSP layer, which reads them: a Push (class 0)
 * and a ConfirmedPush (class 1) are told to the agent (faWspPushInd, faWspCpushInd) while the PDU as
 * it came is at hand here for the push handler, and a confirmed push taken is acknowledged once the
 * layer has finished with it; anything else on a session transaction is aborted by the layer. A
 * Disconnect ends the session through the layer too, but only once WTP has finished with the
 * transaction that brought it (gatewayDisconnected). An invoke on no open session is aborted (class
 * 0 has nothing to abort). */
int cbWtpInvokeInd(int16_t u, uint16_t v, int16_t tcb, int tcl, int up, dbuff *data)
{
    KeptScope on(parkedOfTcb(tcb)); /* an invoke on a session kept aside is read on that session */
    std::string pdu = bytes(data);
    bool onSession = false;
    for (int16_t t : g.tcbs)
        onSession = onSession || (t >= 0 && t == tcb);
    onSession = onSession && g.state == ST_UP && !g.connectionless && g.wspSession >= 0 && !g.gwDisconnected;
    const uint8_t type = pdu.empty() ? 0 : (uint8_t)pdu[0];
    if (!onSession || (type == WSP_PDU_DISCONNECT && tcl == 0)) {
        dbuff_release(data);
        if (onSession)
            gatewayDisconnected(u, v, tcb, pdu);
        else if (tcl != 0)
            wtp_abort(tcb, WSP_REASON_PROTOERR);
        return 1;
    }
    g.invokePdu = &pdu;
    g.confirmedPushSlot = -1;
    wsp_tr_invoke_ind(u, v, tcb, tcl, up, data);
    g.invokePdu = nullptr;
    if (g.confirmedPushSlot >= 0 && wsp_ack_push(g.wspSession, (uint16_t)g.confirmedPushSlot, nullptr) != WSP_OK)
        device_Log_message(0, "FA: confirmed push in slot %d not acknowledged\n", (int)g.confirmedPushSlot);
    g.confirmedPushSlot = -1;
    return 1;
}

/* A push the layer read on the open session goes to the push handler in the form a connectionless
 * push has (an identifier octet, then the PDU as a Push). Whether it was handed on. */
bool handPush(int16_t session, const wsp_content *content, bool confirmed)
{
    wapFA_PushHandler handler = g_pushHandler.load();
    if (!g.invokePdu || session != g.wspSession || !handler) {
        device_Log_message(0, "FA: push nobody takes on the session\n");
        return false;
    }
    std::string unit(1, '\0');
    unit += *g.invokePdu;
    unit[1] = (char)WSP_PDU_PUSH;
    std::string sender = gatewayText(g.gateway, g.port);
    device_Log_message(0, "FA: %s of %u bytes (%s) in the session from %s\n", confirmed ? "confirmed push" : "push",
                       (unsigned)g.invokePdu->size(), content && content->content_type ? content->content_type : "",
                       sender.c_str());
    handler(reinterpret_cast<const uint8_t *>(unit.data()), unit.size(), sender.c_str());
    return true;
}

int faWspPushInd(int16_t session, const wsp_hdr_block *, const wsp_content *content)
{
    handPush(session, content, false);
    return 0;
}

/* 0 taken (acknowledged once the layer has finished), 1 refused: the layer aborts it. */
int faWspCpushInd(int16_t session, uint16_t slot, const wsp_hdr_block *, const wsp_content *content)
{
    if (!handPush(session, content, true))
        return 1;
    g.confirmedPushSlot = (int16_t)slot;
    return 0;
}

int faWspPushAbortInd(int16_t, uint16_t, uint8_t) { return 0; }

/* What WTP says about a transaction of a session kept aside is handled on that session, as the
 * open session's own is. */
int cbWtpCnf(int16_t u, uint16_t v, int16_t tcb, const wtp_event *ev)
{
    KeptScope on(parkedOfTcb(tcb));
    /* A method whose body goes on in later parts has each part's last group acknowledged as "more
     * data": that is the part's confirmation. */
    if (ev && (ev->indication == WTP_IND_INVOKE_CNF || ev->indication == WTP_IND_MORE_DATA) &&
        sessionTransaction(tcb))
        wsp_tr_invoke_cnf(u, v, tcb, ev);
    return 1;
}

/* The gateway has ended the session (a Disconnect naming it; one naming another session is not
 * about ours): nothing more goes out on it. The layer takes the Disconnect once WTP has finished
 * with its transaction (the session's release, SM_WSP_DISCONNECT_IND, hands it over first): the
 * layer's reset gives the session's transactions back, which may not happen inside WTP's own
 * indication. */
void gatewayDisconnected(int16_t u, uint16_t v, int16_t tcb, const std::string &pdu)
{
    wsp_cursor c = {reinterpret_cast<const uint8_t *>(pdu.data()) + 1,
                    reinterpret_cast<const uint8_t *>(pdu.data()) + pdu.size()};
    uint32_t id = 0;
    if (wsp_get_uintvar(&c, &id) != WSP_CODEC_OK || id != g.session) {
        device_Log_message(0, "FA: Disconnect for another session (%u) ignored\n", (unsigned)id);
        return;
    }
    device_Log_message(0, "FA: the gateway disconnected session %u\n", (unsigned)id);
    g.gwDisconnected = true;
    g.heldDisconnect = {u, v, tcb, g.wspSession, pdu};
    int32_t h = g.dataHandle;
    device_Post_message(SM_WSP_DISCONNECT_IND, MOD_SM, &h);
}

/* The gateway's Disconnect held for the layer, now that WTP has finished: methods under way on the
 * session end through the layer's machines (aborted at the gateway with DISCONNECT), and the layer's
 * session goes back to null. Their requests are handed over with the lost session rather than
 * failed by those aborts. */
void forwardDisconnect()
{
    HeldInvoke d;
    std::swap(d, g.heldDisconnect);
    if (d.session < 0 || d.session != g.wspSession)
        return;
    for (auto &kv : g.reqs)
        if (kv.second.dataHandle == g.dataHandle && kv.second.slot >= 0)
            kv.second.slot = -1;
    dbuff *data = newBuffer(d.pdu);
    if (!data)
        return;
    wsp_tr_invoke_ind(d.u, d.v, d.tcb, 0, 0, data); /* takes the buffer's storage */
    free(data);
    mirrorTcbs();
}

/* The agent's own pass over a request's reply (FA_FLOWCTRL with this in its last word, which the
 * user's flow control leaves 0): the next piece goes to the user on the next dispatcher pass, so
 * that the user's flow control can come in between. Request -1: a method slot is free. */
enum { kAgentPass = 1 };

void postNext(int16_t user, int16_t req)
{
    int16_t words[4] = {user, req, 0, kAgentPass};
    device_Post_message(FA_FLOWCTRL, MOD_FA, words);
}

/* A method's transaction has its answer: requests waiting for a method slot may take it (its
 * transaction then only waits out retransmissions). Posted, so that WTP has finished with the
 * transaction before it is taken over. */
void methodSlotFreed()
{
    postNext(-1, -1);
}

/* A unit method whose reply will not be taken (its request ended or given up) gives its identifier
 * back, so that it no longer takes room on the connectionless session; a request waiting for room
 * may then go. Whether the request had one out. */
bool releaseUnit(Request &r)
{
    KeptScope on(parkedOfHandle(r.dataHandle));
    if (!g.connectionless || r.tid < 0 || r.dataHandle != g.dataHandle)
        return false;
    wsp_release_unitMethod(g.clSession, (uint8_t)r.tid);
    r.tid = -1;
    methodSlotFreed();
    return true;
}

/* Whether the slot still holds the method of the request whose result part it brought: the session
 * that part came on is still up, the method still waits for its acknowledgement, and no later
 * method has taken the slot (the gateway may have aborted the method meanwhile). */
bool ackSlotHeld(const Request &r)
{
    if (r.ackSlot < 0 || g.connectionless || g.state != ST_UP || g.gwDisconnected || r.ackHandle != g.dataHandle)
        return false;
    const wsp_session *rec = wsp_session_at(g.wspSession);
    if (!rec || r.ackSlot >= rec->slot_count || rec->slot_list[r.ackSlot].kind != WSP_SLOT_METHOD ||
        (rec->slot_list[r.ackSlot].state != WSP_M_RECEIVING && rec->slot_list[r.ackSlot].state != WSP_M_COMPLETING))
        return false;
    for (auto &kv : g.reqs)
        if (&kv.second != &r && kv.second.slot == r.ackSlot && kv.second.dataHandle == g.dataHandle)
            return false;
    return true;
}

/* The user has taken the whole of a result part: the gateway hears so, and sends the next part or
 * lets the method end. A method or session gone meanwhile has nothing left to acknowledge. False
 * when the layer refused (it has then ended the method). */
bool sendAck(Request &r)
{
    KeptScope on(parkedOfHandle(r.ackHandle));
    const bool held = ackSlotHeld(r);
    const int16_t slot = r.ackSlot;
    r.ackSlot = -1;
    if (!held)
        return true;
    const bool ok = wsp_ack_methodResult(g.wspSession, (uint16_t)slot, nullptr) == WSP_OK;
    if (r.answered || !ok)
        methodSlotFreed();
    return ok;
}

/* A request that ends with a result part the user did not take: the method is aborted at the
 * gateway rather than left waiting for an acknowledgement that will not come. */
void dropAck(Request &r)
{
    if (r.ackSlot < 0)
        return;
    KeptScope on(parkedOfHandle(r.ackHandle));
    const bool held = ackSlotHeld(r);
    const int16_t slot = r.ackSlot;
    r.ackSlot = -1;
    if (!held)
        return;
    g.ownAbort = true;
    wsp_abort_method(g.wspSession, (uint16_t)slot);
    g.ownAbort = false;
    methodSlotFreed();
}

/* The agent gives up a method under way (its request stopped, or its user gone): the transaction is
 * aborted (a unit method's identifier given back), the method no longer counts against the
 * session's outstanding methods, a request waiting for room on the session hears there is some,
 * and one waiting for a slot may take it. */
void abortMethod(Request &r, uint8_t reason)
{
    if (releaseUnit(r)) /* a unit method has no transaction to abort */
        return;
    KeptScope on(parkedOfHandle(r.dataHandle));
    const int16_t slot = r.slot;
    if (slot < 0) {
        dropAck(r);
        return;
    }
    r.slot = -1;
    r.ackSlot = -1;
    /* S-MethodAbort: the gateway hears the abort; the layer's word back to the agent is about a
     * method the agent has already given up. */
    device_Log_message(0, "FA: method in slot %d given up (0x%02X)\n", (int)slot, (unsigned)reason);
    g.ownAbort = true;
    wsp_abort_method(g.wspSession, (uint16_t)slot);
    g.ownAbort = false;
    methodSlotFreed();
}

/* Whether a reply to the request counts as secure for its user: its URL names https and its session
 * ran over WTLS. */
bool secureReply(const Request &r)
{
    const size_t end = r.url.find("://");
    if (end == std::string::npos || end > 1022 || (r.stackType != 1 && r.stackType != 3))
        return false;
    return strcasecmp(r.url.substr(0, end).c_str(), "https") == 0;
}

/* Offers the user the next piece of the request's reply: what has come of it, up to what one
 * buffer holds (a complete result goes whole, a result in parts a part at a time as each comes);
 * the first with the status and headers through its reply callback, the others through its
 * continuation callback. While the piece is with the user its buffer is marked as the agent's,
 * which frees it afterwards. The user's answer decides: 1 the piece stays here and delivery is held
 * back, 2 the piece is taken and what follows is held back, 4 taken, 0 the request is given up
 * without a reply (its method aborted). A result part is acknowledged to the gateway only once the
 * user has taken its last byte; the request ends when the user has taken the result's last. */
void deliverPending(Request &r)
{
    if (r.blocked || !r.resultIn)
        return;
    const bool first = !r.started;
    if (first && !r.bodyless) {
        /* The user gets the status and headers alone: a body longer than it said it can take
         * (status 701), or one it did not ask for, is dropped, and the rest of the result with it. */
        const bool tooLong =
            device_Feature_SAR() == 1 && !(r.flags & FA_REQ_LONG_REPLY) && r.pending.size() > kLongBody;
        if (tooLong)
            r.status = FA_STATUS_TOO_LONG;
        if (tooLong || (r.flags & FA_REQ_NO_BODY)) {
            r.bodyless = true;
            r.pending.clear();
        }
    }
    if (!first && r.pending.empty() && !r.answered)
        return; /* the next part has yet to come from the gateway */
    const std::string piece = r.pending.substr(0, kChunk);
    const bool more = !r.bodyless && (r.pending.size() > piece.size() || !r.answered);
    dbuff *body = first && piece.empty() ? nullptr : newBuffer(piece);
    if (body)
        body->flags |= DBUFF_CALLER_OWNED;
    const int16_t user = r.user, id = r.id;
    const std::string type = r.contentType, headers = r.respHeaders;
    const wapFA_Callbacks *cb = cbOf(user);
    int answer = 4;
    if (first) {
        wapFA_MethReply m;
        memset(&m, 0, sizeof m);
        m.status = r.status;
        m.error_detail = r.detail;
        m.content_type = type.empty() ? nullptr : type.c_str();
        m.headers = headers.c_str();
        m.flags = (uint16_t)((more ? FA_MORE_DATA : 0) | (secureReply(r) ? FA_SECURE : 0));
        m.body = body;
        if (cb && cb->meth_reply)
            answer = cb->meth_reply(user, id, FA_REPLY_OK, &m);
    } else if (cb && cb->cont_reply) {
        answer = cb->cont_reply(user, id, body, more ? 1 : 0);
    }
    if (body) {
        body->flags &= (uint8_t)~DBUFF_CALLER_OWNED;
        dbuff_release(body);
        free(body);
    }
    auto it = g.reqs.find(key(user, id));
    if (it == g.reqs.end())
        return;
    Request &q = it->second;
    if (q.bodyless && (q.flags & FA_REQ_NO_BODY))
        answer = 4; /* nothing was offered that the user could hold */
    if (answer == 0) {
        device_Log_message(0, "FA: user %d gave request %d up\n", (int)user, (int)id);
        abortMethod(q, WSP_REASON_PEERREQ);
        removeRequest(q.m, true);
        return;
    }
    if (answer == 1) {
        q.blocked = true;
        return;
    }
    q.started = true;
    q.pending.erase(0, piece.size());
    if (answer == 2)
        q.blocked = true;
    if (q.bodyless) {
        /* The reply is all the user gets: a result still coming is not waited for. */
        if (q.answered)
            sendAck(q);
        else
            abortMethod(q, WSP_REASON_PEERREQ);
        removeRequest(q.m, true);
        return;
    }
    if (!q.pending.empty()) {
        if (!q.blocked)
            postNext(user, id);
        return;
    }
    if (!sendAck(q) && !q.answered) {
        /* The layer has ended the method: no further part comes. */
        q.slot = -1;
        failAndRemove(q.m, FA_REPLY_INT_ERR, 2, 0, true);
        return;
    }
    if (q.answered)
        removeRequest(q.m, true);
}

/* The lines of a header text ("name: value", one a line) whose name is the one given, as offsets
 * of their line starts, in order. */
std::vector<size_t> headerLines(const std::string &text, const char *name)
{
    std::vector<size_t> at;
    const size_t n = strlen(name);
    for (size_t pos = 0; pos < text.size();) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos)
            eol = text.size();
        size_t start = text.find_first_not_of(" \t", pos);
        if (start != std::string::npos && start < eol && strncasecmp(text.c_str() + start, name, n) == 0) {
            size_t colon = text.find_first_not_of(" \t", start + n);
            if (colon < eol && text[colon] == ':')
                at.push_back(pos);
        }
        pos = eol + 1;
    }
    return at;
}

/* A 206's Content-Range as the gateway encodes it carries no last position ("bytes A- /T"): the
 * range is made whole from the body that came, A + its length - 1. The entity length T is the
 * reply's detail; 0 when the field is missing or unreadable. */
uint32_t completeContentRange(std::string &headers, size_t bodyLength)
{
    std::vector<size_t> lines = headerLines(headers, "content-range");
    if (lines.empty())
        return 0;
    const size_t at = lines.back();
    size_t eol = headers.find('\n', at);
    if (eol == std::string::npos)
        eol = headers.size();
    if (eol > at && headers[eol - 1] == '\r')
        --eol;
    const size_t colon = headers.find(':', at);
    std::string value = headers.substr(colon + 1, eol - colon - 1);
    unsigned long first = 0, last = 0, total = 0;
    if (sscanf(value.c_str(), " bytes %lu - %lu / %lu", &first, &last, &total) != 3 &&
        sscanf(value.c_str(), " bytes %lu - / %lu", &first, &total) != 2)
        return 0;
    if (bodyLength > 0 && total <= 0xFFFFFFFFul) {
        const std::string whole = " bytes " + std::to_string(first) + "-" + std::to_string(first + bodyLength - 1) +
                                  "/" + std::to_string(total);
        headers.replace(colon + 1, eol - colon - 1, whole);
    }
    return total <= 0xFFFFFFFFul ? (uint32_t)total : 0;
}

/* A connectionless gateway that answers 400 may not take the encoding the request's
 * Encoding-version line names (its own, or the 1.4 every connectionless request without one
 * carries): the request goes again one version older, its last such line saying so, down to 1.1.
 * False when there is nothing to lower. */
bool lowerRequestEncoding(Request &r)
{
    int32_t &step = encodingStep();
    if (step <= 1 || (r.stackType != 3 && r.stackType != 4))
        return false;
    --step;
    std::vector<size_t> lines = headerLines(r.headers, "encoding-version");
    if (lines.empty()) {
        /* The line the request went with was the default one: it is the request's own now. */
        if (!r.headers.empty() && r.headers.back() != '\n')
            r.headers += '\n';
        r.headers += "Encoding-version: 1." + std::to_string(step) + "\n";
        device_Log_message(0, "FA: 400 on a connectionless request: sent again with encoding 1.%d\n", (int)step);
        return true;
    }
    const size_t at = lines.back();
    size_t eol = r.headers.find('\n', at);
    if (eol == std::string::npos)
        eol = r.headers.size();
    const bool cr = eol > at && r.headers[eol - 1] == '\r';
    const size_t colon = r.headers.find(':', at);
    r.headers.replace(colon + 1, eol - (cr ? 1 : 0) - colon - 1, "1." + std::to_string(step));
    device_Log_message(0, "FA: 400 on a connectionless request: sent again with encoding 1.%d\n", (int)step);
    return true;
}

/* Whether a result's headers carry a Profile-Warning of code 100, the gateway having taken the
 * profile as sent. */
bool profileAccepted(const std::string &headers)
{
    for (size_t at : headerLines(headers, "profile-warning")) {
        size_t eol = headers.find('\n', at);
        if (eol == std::string::npos)
            eol = headers.size();
        const size_t colon = headers.find(':', at);
        std::string value = headers.substr(colon + 1, eol - colon - 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value = value.substr(0, value.find_first_of(" \t\r"));
        if (value == "100")
            return true;
    }
    return false;
}


/* Judges the status of a result's first part: the statuses a browser can show are delivered;
 * interim ones (100, 101), challenges and refusals that lack the header the user needs to answer
 * them (401, 405, 407), a 204 or 205 that brings content, a 206 that brings nothing, and statuses
 * outside HTTP's list fail the request. A connectionless 400 may ask for the request again without its
 * profile or with an older encoding. */
Judgement judgeStatus(Request &r, uint16_t status, std::string &headers, const std::string &contentType,
                      size_t bodyLength, bool moreParts)
{
    const Judgement deliver = {kDeliver, 0, 0}, internal = {kFailResult, FA_REPLY_INT_ERR, 2},
                    gateway = {kFailResult, FA_REPLY_GW_ERR, 1};
    const bool content = bodyLength > 0 || moreParts;
    switch (status) {
    case 100:
    case 101:
        return internal;
    case 401:
        return headerLines(headers, "www-authenticate").empty() ? internal : deliver;
    case 405:
        return headerLines(headers, "allow").empty() ? internal : deliver;
    case 407:
        return headerLines(headers, "proxy-authenticate").empty() ? internal : deliver;
    case 400:
        if (r.stackType != 3 && r.stackType != 4)
            return deliver;
        /* At 1.2 the profile headers are the likelier fault: they go first, the encoding stays. */
        if (r.profileSent && encodingStep() == 2) {
            r.profileDropped = true;
            return {kSendAgain, 0, 0};
        }
        if (lowerRequestEncoding(r)) {
            /* A gateway that said it took the profile has no quarrel with it. */
            if (r.profileSent && !profileAccepted(headers))
                r.profileDropped = true;
            return {kSendAgain, 0, 0};
        }
        return deliver;
    case 204:
    case 205:
        return content ? gateway : deliver;
    case 206:
        if (!content && contentType.find("multipart") == std::string::npos)
            return gateway;
        /* The range can be made whole only from a body that came whole. */
        r.detail = completeContentRange(headers, moreParts ? 0 : bodyLength);
        return deliver;
    default:
        break;
    }
    if ((status >= 200 && status <= 203) || (status >= 300 && status <= 305) || status == 307 ||
        (status >= 403 && status <= 417) || (status >= 500 && status <= 505))
        return deliver;
    return gateway;
}

/* Whether the body that came disagrees with a Content-Length the result states: shorter when its
 * end was lost or forged, longer when bytes were added. Such a result is never handed over as
 * complete. With more still to come only a body already too long disagrees. Replies that carry no
 * body whatever they state (HEAD, 1xx, 204, 205, 304) are not measured. */
enum { kHeadMethod = 0x42 }; /* WSP's HEAD: a Get-class method whose reply states a length it lacks */

bool lengthDisagrees(const Request &r, uint16_t status, const std::string &headers, uint64_t received, bool whole)
{
    if (r.method == kHeadMethod || status < 200 || status == 204 || status == 205 || status == 304)
        return false;
    for (size_t at : headerLines(headers, "content-length")) {
        size_t eol = headers.find('\n', at);
        if (eol == std::string::npos)
            eol = headers.size();
        const size_t colon = headers.find(':', at);
        const std::string value = headers.substr(colon + 1, eol - colon - 1);
        char *end = nullptr;
        const unsigned long long stated = strtoull(value.c_str(), &end, 10);
        if (end == value.c_str() || value.find('-') != std::string::npos)
            return true; /* a length nobody can check is no promise to keep */
        if (received > stated || (whole && received != stated))
            return true;
    }
    return false;
}

/* The request has its whole result (status, content type, headers as text, and the body in
 * r.pending), from a unit method or made up here: the user gets it. */
void deliverResult(Request &r, uint16_t status, const std::string &contentType, const std::string &headers)
{
    r.answered = r.resultIn = true;
    r.dataHandle = -1; /* done with the session: losing it now changes nothing */
    r.status = status;
    r.contentType = contentType;
    r.respHeaders = headers;
    reportStatus(r, FA_STATUS_RESULT);
    deliverPending(r);
}

/* The request whose method runs in the slot of the agent's session, or null. */
Request *requestInSlot(int16_t session, uint16_t slot)
{
    if (session < 0 || session != g.wspSession)
        return nullptr;
    for (auto &kv : g.reqs)
        if (kv.second.slot == (int16_t)slot && kv.second.dataHandle == g.dataHandle)
            return &kv.second;
    return nullptr;
}

/* The layer's indications reach the agent inside the layer's machines: each is kept and posted to
 * the agent, which acts on it once the layer and the transport have finished. */
bool postMethodInd(uint32_t id, MethodInd &&ind)
{
    const uint32_t seq = ++g.methodIndSeq;
    g.methodInds[seq] = std::move(ind);
    uint8_t rec[40] = {0}; /* the largest of the messages' sizes; the number comes first */
    memcpy(rec, &seq, sizeof seq);
    if (device_Post_message(id, MOD_FA, rec) == 1)
        return true;
    g.methodInds.erase(seq);
    return false;
}

/* The decoder hands a Location longer than its text limit over as consecutive "location" lines,
 * one piece each: the user gets it whole again, on one line. */
std::string joinLocationPieces(const std::string &text)
{
    std::string out;
    bool afterLocation = false;
    for (size_t pos = 0; pos < text.size();) {
        size_t eol = text.find('\n', pos);
        eol = eol == std::string::npos ? text.size() : eol + 1;
        const std::string line = text.substr(pos, eol - pos);
        pos = eol;
        const bool location = strncasecmp(line.c_str(), "location:", 9) == 0;
        if (!location || !afterLocation) {
            out += line;
            afterLocation = location;
            continue;
        }
        std::string piece = line.substr(9);
        if (!piece.empty() && piece[0] == ' ')
            piece.erase(0, 1);
        while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r'))
            piece.pop_back();
        size_t end = out.size();
        while (end > 0 && (out[end - 1] == '\n' || out[end - 1] == '\r'))
            --end;
        out.insert(end, piece);
    }
    return out;
}

/* Copies what a result carries into its indication: the layer's buffers are gone once the
 * callback returns. */
void takeResult(MethodInd &ind, const wsp_hdr_block *headers, const wsp_content *content)
{
    if (headers && headers->data)
        ind.headers = joinLocationPieces(
            std::string(reinterpret_cast<const char *>(headers->data), headers->length));
    if (content && content->content_type)
        ind.contentType = content->content_type;
    if (content && content->body && content->body->buff_start)
        ind.body.assign(reinterpret_cast<const char *>(content->body->buff_start + content->body->data_offset),
                        content->body->data_length);
}

/* A method's result, whole (part kind 1) or in parts (2 the first, 3 further ones, 4 the last): 0
 * taken, 1 refused (nobody waits for it: the layer ends the method). */
int fa_wsp_method_result(int16_t session, uint16_t slot, uint16_t status, const wsp_hdr_block *headers,
                         const wsp_content *content, int partKind)
{
    Request *r = requestInSlot(session, slot);
    if (!r)
        return 1;
    MethodInd ind;
    ind.key = key(r->user, r->id);
    ind.sends = r->sends;
    ind.slot = (int16_t)slot;
    ind.status = status;
    ind.partKind = partKind;
    takeResult(ind, headers, content);
    return postMethodInd(FA_WSP_METH_RES_IND, std::move(ind)) ? 0 : 1;
}

/* A method ended by the gateway, the transport or the layer. */
int fa_wsp_method_abort(int16_t session, uint16_t slot, uint8_t reason)
{
    Request *r = g.ownAbort ? nullptr : requestInSlot(session, slot);
    if (!r)
        return 0;
    MethodInd ind;
    ind.key = key(r->user, r->id);
    ind.sends = r->sends;
    ind.slot = (int16_t)slot;
    ind.abort = true;
    ind.reason = reason;
    ind.unreadable = g.forwardingReply && reason == WSP_REASON_PROTOERR;
    postMethodInd(FA_WSP_METH_ABORT_IND, std::move(ind));
    return 0;
}

/* A unit method's Reply (the layer has taken its identifier back): 0 taken, 1 not (no request
 * waits for it). The results the layer makes up for identifiers still out when the agent closes the
 * connectionless session are not taken: those requests are handed over with the lost session. */
int fa_wsp_unit_meth_res(int16_t clSession, uint8_t tid, uint16_t status, const wsp_hdr_block *headers,
                         const wsp_content *content)
{
    if (g.ownDisconnect || clSession < 0 || clSession != g.clSession || !g.connectionless)
        return 1;
    for (auto &kv : g.reqs) {
        Request &r = kv.second;
        if (r.tid != tid || r.answered || r.dataHandle != g.dataHandle)
            continue;
        MethodInd ind;
        ind.key = kv.first;
        ind.sends = r.sends;
        ind.tid = tid;
        ind.status = status;
        takeResult(ind, headers, content);
        return postMethodInd(FA_WSP_UNIT_METH_RES_IND, std::move(ind)) ? 0 : 1;
    }
    return 1;
}

/* A unit method's Reply taken up: the request it answers gets it. */
void unitResult(MethodInd &ind)
{
    auto it = g.reqs.find(ind.key);
    if (it == g.reqs.end() || it->second.tid != ind.tid || it->second.sends != ind.sends || it->second.answered)
        return;
    Request &r = it->second;
    KeptScope on(parkedOfHandle(r.dataHandle));
    r.tid = -1;
    const Judgement j = judgeStatus(r, ind.status, ind.headers, ind.contentType, ind.body.size(), false);
    if (j.what == kSendAgain) {
        methodSlotFreed(); /* the request goes again with the next pass over the session */
        return;
    }
    if (j.what == kFailResult) {
        failAndRemove(r.m, j.type, j.detail, 0, true);
        methodSlotFreed();
        return;
    }
    if (lengthDisagrees(r, ind.status, ind.headers, ind.body.size(), true)) {
        device_Log_message(0, "FA: result of request %d is %u bytes, not its Content-Length\n", (int)r.m,
                           (unsigned)ind.body.size());
        failAndRemove(r.m, FA_REPLY_ABRT_ERR, WTP_AR_PROTOERR, 0, true);
        methodSlotFreed();
        return;
    }
    r.pending.swap(ind.body);
    deliverResult(r, ind.status, ind.contentType, ind.headers);
    methodSlotFreed();
}

/* The gateway has the method's invocation: taken while a request still has the method (the agent
 * hears it as a message of its own), else refused, which ends it. */
int fa_wsp_meth_confirm(int16_t session, uint16_t slot)
{
    Request *r = requestInSlot(session, slot);
    if (!r)
        return 1;
    const int16_t words[2] = {r->dataHandle, (int16_t)slot};
    device_Post_message(FA_WSP_METHCONF_IND, MOD_FA, words);
    return 0;
}

/* The confirmation taken up: a request whose user waits to send its body's next part may send it. */
void methodConfirmed(int16_t dataHandle, int16_t slot)
{
    for (auto &kv : g.reqs) {
        Request &r = kv.second;
        if (r.dataHandle != dataHandle || r.slot != slot || (r.stackType != 1 && r.stackType != 2))
            continue;
        if (uploadGoesOn(kv.first))
            unblockUser(r.user, r.id);
        return;
    }
}

/* The indication's request, when it still waits for that method. */
Request *methodIndRequest(const MethodInd &ind)
{
    auto it = g.reqs.find(ind.key);
    if (it == g.reqs.end() || it->second.slot != ind.slot || it->second.sends != ind.sends)
        return nullptr;
    return &it->second;
}

/* A result part taken up: the first (whole, or with more to follow) carries the status and
 * headers; each goes to the user as it comes, and is acknowledged to the gateway once the user has
 * taken it. A further part that brings nothing cannot be told from a fault: the request fails. */
void methodResult(MethodInd &ind)
{
    Request *r = methodIndRequest(ind);
    if (!r)
        return;
    KeptScope on(parkedOfHandle(r->dataHandle));
    const bool first = ind.partKind == 1 || ind.partKind == 2;
    const bool last = ind.partKind != 2 && ind.partKind != 3;
    r->ackSlot = ind.slot;
    r->ackHandle = r->dataHandle;
    if (ind.partKind == 3 && ind.body.empty()) {
        abortMethod(*r, WSP_REASON_PEERREQ);
        failAndRemove(r->m, FA_REPLY_INT_ERR, 2, 0, true);
        return;
    }
    if (first) {
        const Judgement j =
            judgeStatus(*r, ind.status, ind.headers, ind.contentType, ind.body.size(), ind.partKind == 2);
        if (j.what != kDeliver) {
            /* A result still coming is aborted; one that came whole is acknowledged, which ends
             * its transaction as well and leaves its slot free for the next method. */
            if (ind.partKind == 2) {
                abortMethod(*r, WSP_REASON_PEERREQ);
            } else {
                r->slot = -1;
                sendAck(*r);
                methodSlotFreed();
            }
            failAndRemove(r->m, j.type, j.detail, 0, true);
            return;
        }
        r->received = 0;
    }
    r->received += ind.body.size();
    if (lengthDisagrees(*r, first ? ind.status : r->status, first ? ind.headers : r->respHeaders, r->received, last)) {
        device_Log_message(0, "FA: result of request %d is %llu bytes, not its Content-Length\n", (int)r->m,
                           (unsigned long long)r->received);
        if (last) {
            r->slot = -1;
            sendAck(*r);
            methodSlotFreed();
        } else {
            abortMethod(*r, WSP_REASON_PEERREQ);
        }
        failAndRemove(r->m, FA_REPLY_ABRT_ERR, WTP_AR_PROTOERR, 0, true);
        return;
    }
    if (first) {
        r->status = ind.status;
        r->contentType.swap(ind.contentType);
        r->respHeaders.swap(ind.headers);
        r->pending.swap(ind.body);
        r->resultIn = true;
        reportStatus(*r, FA_STATUS_RESULT);
    } else {
        r->pending += ind.body;
    }
    if (last) {
        r->slot = -1;
        r->answered = true;
        r->dataHandle = -1; /* done with the session but for the acknowledgement */
    }
    deliverPending(*r);
}

/* Transport (9) and session (MRUEXCEEDED) reasons for a message too large to take. */
enum { kWtpMessageTooLarge = 9 };

/* An abort taken up: the first time a session is lost under the method (DISCONNECT) the request is
 * kept and handed over once more with the others on the session; the second time it fails. A
 * result too large for the phone reads as the HTTP status for it, 413, so the user can say so
 * rather than show an abort; any other reason fails the request. */
void methodAborted(const MethodInd &ind)
{
    Request *r = methodIndRequest(ind);
    if (!r)
        return;
    KeptScope on(parkedOfHandle(r->dataHandle));
    r->slot = -1;
    r->ackSlot = -1;
    if (r->started) {
        /* The user has part of the reply: it can be neither fetched again nor answered anew. */
        failRequest(*r, FA_REPLY_ABRT_ERR, ind.reason, ind.reason);
        removeRequest(r->m, true);
        methodSlotFreed();
        return;
    }
    if (ind.reason == WSP_REASON_DISCONNECT && !r->methRetry) {
        r->methRetry = true;
        r->pending.clear(); /* what came of it (held back by the user) is not the next method's */
        r->resultIn = false;
        device_Log_message(0, "FA: method of request %d lost with its session\n", (int)r->m);
        return;
    }
    if (ind.reason == kWtpMessageTooLarge || ind.reason == WSP_REASON_MRUEXCEEDED) {
        r->pending.clear();
        deliverResult(*r, 413, std::string(), std::string());
        methodSlotFreed();
        return;
    }
    if (ind.unreadable) /* a format fault rather than the gateway's doing */
        failRequest(*r, FA_REPLY_INT_ERR, 3, 0);
    else
        failRequest(*r, FA_REPLY_ABRT_ERR, ind.reason, ind.reason);
    removeRequest(r->m, true);
    methodSlotFreed();
}

void takeMethodInd(uint32_t id, const void *msg)
{
    uint32_t seq = 0;
    memcpy(&seq, msg, sizeof seq);
    auto it = g.methodInds.find(seq);
    if (it == g.methodInds.end())
        return;
    MethodInd ind = std::move(it->second);
    g.methodInds.erase(it);
    if (id == FA_WSP_METH_ABORT_IND)
        methodAborted(ind);
    else if (id == FA_WSP_UNIT_METH_RES_IND)
        unitResult(ind);
    else
        methodResult(ind);
}

void sendConnect();
void openTransport();

/* What the gateway the session runs to (after a redirect, the one it was sent to) would take: the
 * header encoding version asked of it (1.x, x from 1 to 4), lowered when it answers with an older
 * one, and whether it turned segmentation down; kept in its cache row for its later sessions. */
sm_gateway &gatewayRow()
{
    static sm_gateway none; /* only when every cache row is in use, which one session cannot cause */
    int row = SmGateway_insert(&g.sm, &g.gateway, g.port);
    if (row >= 0)
        return g.sm.gateways[row];
    none.step = 4;
    none.sar = 1;
    return none;
}

int32_t &encodingStep()
{
    return gatewayRow().step;
}

/* The header encoding of the gateway's step, "1.1" to "1.4"; none for a step outside them. */
const char *encodingVersion()
{
    return wsp_enc_version_text(encodingStep());
}

bool sarOff()
{
    return gatewayRow().sar == 2;
}

/* The gateway's answer to the version asked, from its Connect reply headers: a gateway that names
 * none, or 1.2, is asked again with 1.2; one that answers 1.3 to 1.4 is asked again with 1.3. Only
 * the two newest versions are checked, so this happens at most twice. */
bool encodingNeedsReconnect(const std::string &headers)
{
    int32_t &step = encodingStep();
    if (step < 3)
        return false;
    if (headers.empty()) {
        if (step == 4)
            step = 3;
        return true;
    }
    std::string value;
    bool found = false;
    size_t pos = 0;
    while (pos < headers.size() && !found) {
        size_t eol = headers.find('\n', pos);
        std::string line = headers.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        pos = eol == std::string::npos ? headers.size() : eol + 1;
        size_t colon = line.find(':');
        if (colon == std::string::npos || strcasecmp(line.substr(0, colon).c_str(), "encoding-version") != 0)
            continue;
        value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
            value.pop_back();
        found = true;
    }
    if (!found || value == "1.2") {
        step = 3;
        return true;
    }
    return value == "1.3" && step == 4;
}

/* The session ends here: the gateway hears its Disconnect through the layer's session machine,
 * which first aborts the methods still out at the gateway and then leaves the layer's record null
 * with its first two control blocks; the agent releases the rest of the session's transport
 * after. A session the layer no longer holds as connected (the gateway or the layer has ended it)
 * has nothing to tell the gateway. */
void disconnectSession()
{
    const wsp_session *rec = wsp_session_at(g.wspSession);
    g.ownDisconnect = g.ownAbort = true;
    if (!g.gwDisconnected && rec && rec->user != WSP_FREE && rec->state == WSP_S_CONNECTED &&
        wsp_disconnect(g.wspSession, WSP_REASON_USERREQ) == WSP_OK)
        mirrorTcbs(); /* the others went back to WTP with the layer's reset */
    g.ownDisconnect = g.ownAbort = false;
    g.session = 0;
}

/* Leaves the session just opened and connects again on the same transport with the lowered
 * version: the layer's Disconnect returns its record to null, ready for the next Connect. */
void reconnect()
{
    int32_t &step = encodingStep();
    if (step > 2)
        --step;
    device_Log_message(0, "FA: gateway wants an older header encoding: connecting again with 1.%d\n", step);
    g.ownDisconnect = g.ownAbort = true;
    const int rc = wsp_disconnect(g.wspSession, WSP_REASON_USERREQ);
    g.ownDisconnect = g.ownAbort = false;
    if (rc != WSP_OK) {
        sessionFailed(4);
        return;
    }
    mirrorTcbs();
    g.session = 0;
    sendConnect();
}

/* The gateway the session is connecting to has moved for good: its cache row takes the new
 * address (what it turned down goes with it), and the move is kept for later sessions. */
void gatewayMoved(const wap_addr &to, uint16_t toPort)
{
    const int row = SmGateway_find(&g.sm, &g.gateway, g.port);
    if (row >= 0 && SmGateway_find(&g.sm, &to, toPort) < 0) {
        g.sm.gateways[row].addr = to;
        g.sm.gateways[row].port = toPort;
    }
    /* The move is kept under the address the connection database gives, so that its later
     * sessions find it; a move of a gateway already moved replaces the first. */
    wap_addr from = g.gateway;
    uint16_t fromPort = g.port;
    for (const Moved &m : g.moved)
        if (m.used && m.toPort == fromPort && SmTab_sameAddress(&m.to, &from)) {
            from = m.from;
            fromPort = m.fromPort;
        }
    Moved *slot = nullptr;
    for (Moved &m : g.moved)
        if (!slot && m.used && m.fromPort == fromPort && SmTab_sameAddress(&m.from, &from))
            slot = &m;
    for (Moved &m : g.moved)
        if (!slot && !m.used)
            slot = &m;
    if (!slot)
        slot = &g.moved[0];
    *slot = {true, from, fromPort, to, toPort};
}

/* Whether a transaction is the session's own while its Connect is out: what happens on it is the
 * layer's to judge. */
bool connectTransaction(int16_t tcb)
{
    const wsp_session *rec = wsp_session_at(g.wspSession);
    return rec && rec->user != WSP_FREE && rec->state == WSP_S_CONNECTING && wsp_session_slotOf(g.wspSession, tcb) == 0;
}

/* The layer's word on the Connect, handed to the session manager as messages so that the transport
 * has finished with the Connect's transaction first. */
int smWspConnectCnf(int16_t session, const wsp_hdr_block *headers, const wsp_capabilities *)
{
    if (session != g.wspSession)
        return 0;
    g.connectHeaders = headers && headers->data ? std::string(reinterpret_cast<const char *>(headers->data), headers->length)
                                                : std::string();
    int32_t w[3] = {session, 0, 0};
    device_Post_message(SM_WSP_CONNECT_CONFIRM, MOD_SM, w);
    return 0;
}

int smWspRedirectInd(int16_t session, uint8_t, uint8_t permanent, const void *addresses)
{
    if (session != g.wspSession)
        return 0;
    const wsp_Redirect *rd = static_cast<const wsp_Redirect *>(addresses);
    unsigned a[4];
    int32_t w[5] = {session, 0, permanent ? 1 : 0, 0, 0};
    if (rd && !rd->addresses.empty() &&
        sscanf(rd->addresses[0].first.c_str(), "%u.%u.%u.%u", &a[0], &a[1], &a[2], &a[3]) == 4) {
        g.redirectTo.bearer = 0; /* the gateway's own bearer */
        g.redirectTo.addr_len = 4;
        for (int i = 0; i < 4; ++i)
            g.redirectTo.addr_data[i] = (uint8_t)a[i];
        g.redirectPort = rd->addresses[0].second;
        w[1] = 1;
    }
    device_Post_message(SM_WSP_REDIRECT_IND, MOD_SM, w);
    return 0;
}

/* A Connect that did not lead to a session: aborted by the gateway (its reason), refused by the
 * layer for what the gateway answered (PROTOERR), or answered with a Reply. The gateway's own
 * reasons may lead to another Connect, and so may a Reply of 400 or 500 (the gateway could not
 * take the Connect as it was encoded); the layer's refusal and other Replies fail the session as
 * an unusable answer. */
int smWspConnectFailInd(int16_t session, uint16_t status, const wsp_hdr_block *, const wsp_content *content)
{
    if (session != g.wspSession)
        return 0;
    int32_t why = -1;
    if (content && (status == 400 || status == 500))
        why = status;
    else if (g.connectAbortByGateway && !content)
        why = status;
    int32_t w[2] = {why, 0};
    device_Post_message(SM_WSP_CONNECTFAIL_IND, MOD_SM, w);
    return 0;
}

/* The ConnectReply taken by the layer: the session is up, unless the gateway wants an older header
 * encoding. */
void connectConfirmed(int16_t session)
{
    if (session != g.wspSession || g.state != ST_CONNECTING)
        return;
    const wsp_session *rec = wsp_session_at(g.wspSession);
    if (!rec || rec->state != WSP_S_CONNECTED) {
        sessionFailed(3);
        return;
    }
    mirrorTcbs();
    g.session = rec->server_session;
    std::string headers;
    headers.swap(g.connectHeaders);
    if (g.smSession >= 0)
        g.sm.sessions[g.smSession].profile_accepted = profileAccepted(headers) ? 1 : 0;
    if (encodingNeedsReconnect(headers)) {
        reconnect();
        return;
    }
    sessionUp();
}

/* The gateway names another: connect there, a few times at most so that two gateways naming each
 * other cannot keep the session from ever failing. A Redirect naming no gateway this phone can
 * reach fails the session. A permanent one moves the gateway for good: its cache row takes the new
 * address, and later sessions to the gateway the connection database names go there at once. */
void connectRedirected(int16_t session, bool named, bool permanent)
{
    if (session != g.wspSession || g.state != ST_CONNECTING)
        return;
    if (!named) {
        device_Log_message(0, "FA: redirected to no gateway that can be reached\n");
        sessionEndedAs(SM_FAILURE, 2);
        return;
    }
    if (++g.redirects > kRedirects) {
        sessionFailed(3);
        return;
    }
    if (g.redirectTo.bearer == 0)
        g.redirectTo.bearer = g.gateway.bearer;
    if (permanent)
        gatewayMoved(g.redirectTo, g.redirectPort);
    g.gateway.bearer = g.redirectTo.bearer;
    g.gateway.addr_len = g.redirectTo.addr_len;
    memcpy(g.gateway.addr_data, g.redirectTo.addr_data, g.redirectTo.addr_len);
    g.port = g.redirectPort;
    if (g.secure) {
        /* The WTLS connection runs to the gateway that redirected: the new gateway gets a
         * connection of its own (its own handshake and certificate check), then the Connect. */
        device_Log_message(0, "FA: secure session redirected: new WTLS connection\n");
        releaseSessionTransport();
        openTransport();
        return;
    }
    sendConnect();
}

/* Whether WTP's indication is about the layer's session: one of its slots while it is not null.
 * What happens on the session's transactions is the layer's to judge. */
bool sessionTransaction(int16_t tcb)
{
    const wsp_session *rec = wsp_session_at(g.wspSession);
    return rec && rec->user != WSP_FREE && rec->state != WSP_S_NULL && wsp_session_slotOf(g.wspSession, tcb) >= 0;
}

int cbWtpResult(int16_t u, uint16_t v, int16_t tcb, dbuff *data, uint16_t sarMode, int complete)
{
    KeptScope on(parkedOfTcb(tcb));
    if (!sessionTransaction(tcb)) {
        dbuff_release(data);
        return 1;
    }
    const wsp_session *rec = wsp_session_at(g.wspSession);
    const int slot = wsp_session_slotOf(g.wspSession, tcb);
    g.forwardingReply = data && data->buff_start && data->data_length > 0 &&
                        data->buff_start[data->data_offset] == WSP_PDU_REPLY &&
                        rec->slot_list[slot].kind == WSP_SLOT_METHOD && rec->slot_list[slot].state == WSP_M_WAITING;
    wsp_tr_result_ind(u, v, tcb, data, sarMode, complete);
    g.forwardingReply = false;
    return 1;
}

/* The gateway could not be reached or refused the session (a Connect aborted, or the secure
 * connection closed before it was up). Handled as its own message, after the transport layer that
 * reported it has finished with its records. */
void connectFailed(uint32_t reason)
{
    int32_t w[2] = {(int32_t)reason, 0};
    if (!device_Post_message(SM_WSP_CONNECTFAIL_IND, MOD_SM, w))
        sessionFailed(reason);
}

int cbWtpAbort(int16_t u, uint16_t v, int16_t tcb, uint8_t type, uint8_t reason)
{
    KeptScope on(parkedOfTcb(tcb));
    if (!sessionTransaction(tcb))
        return 1;
    const bool connect = connectTransaction(tcb);
    g.connectAbortByGateway = connect;
    wsp_tr_abort_ind(u, v, tcb, type, reason);
    g.connectAbortByGateway = false;
    return 1;
}

/* A transaction is complete: an answered method's slot is free again, and the requests waiting for
 * one may go. */
int cbWtpDone3(int16_t u, uint16_t v, int16_t tcb)
{
    {
        KeptScope on(parkedOfTcb(tcb));
        if (sessionTransaction(tcb))
            wsp_tr_result_cnf(u, v, tcb);
    }
    startMethods();
    startParkedMethods();
    return 1;
}

/* A connectionless push: taken only from the gateway and only when it parses as a Push; then
 * handed on. The gateway is the session's (from its connectionless port or the port the session
 * uses) or, before any session or beside it, one the browser has set for a web session (from its
 * own port or its connectionless port): the push listener is open from start-up on. */
bool pushFromGateway(const wap_addr *src, uint16_t srcPort)
{
    if (!src)
        return false;
    const bool sessionGateway = g.gateway.addr_len != 0 && src->addr_len == g.gateway.addr_len &&
                                (srcPort == kConnectionlessPort || srcPort == g.port) &&
                                memcmp(src->addr_data, g.gateway.addr_data, src->addr_len) == 0;
    return sessionGateway || cdb_is_webSessionGateway(src, srcPort) ||
           (srcPort == kConnectionlessPort && cdb_is_webSessionGateway(src, 0));
}

int cbPushReceive(const wap_endpoint *, const wap_addr *src, uint16_t srcPort, dbuff *data)
{
    std::string dgram = bytes(data);
    dbuff_release(data);
    if (!pushFromGateway(src, srcPort)) {
        device_Log_message(0, "FA: push from a sender other than the gateway dropped\n");
        return 1;
    }
    wsp_Reply push;
    if (dgram.size() < 2 || (uint8_t)dgram[1] != WSP_PDU_PUSH ||
        wsp_parse_push(reinterpret_cast<const uint8_t *>(dgram.data()) + 1, dgram.size() - 1, &push) != WSP_CODEC_OK) {
        device_Log_message(0, "FA: datagram on the push port that is no push dropped\n");
        return 1;
    }
    wapFA_PushHandler handler = g_pushHandler.load();
    if (!handler)
        return 1;
    std::string sender = gatewayText(*src, srcPort);
    device_Log_message(0, "FA: push of %u bytes (%s) from %s\n", (unsigned)dgram.size(), push.content_type.c_str(),
                       sender.c_str());
    handler(reinterpret_cast<const uint8_t *>(dgram.data()), dgram.size(), sender.c_str());
    return 1;
}

/* What arrives for WSP's WDP user: the start-up push listener's socket is WSP's, but its pushes
 * go to the push handler under the same checks as the other push port's; everything else is the
 * layer's connectionless traffic. */
int cbWspDatagram(const wap_endpoint *ep, const wap_addr *src, uint16_t srcPort, dbuff *data)
{
    const int16_t listener = g.listenRow >= 0 ? g.sm.kinds[6].socket : -1;
    if (ep && ep->kind == WAP_ENDPOINT_WDP && listener >= 0 && ep->handle == (uint16_t)listener)
        return cbPushReceive(ep, src, srcPort, data);
    /* A Reply on the socket of a connectionless session kept aside is read on that session. */
    for (int i = 0; ep && ep->kind == WAP_ENDPOINT_WDP && i < SM_SESSIONS; ++i)
        if (parkedUsed(i) && g.parked[i].connectionless && g.parked[i].clSock >= 0 &&
            ep->handle == (uint16_t)g.parked[i].clSock) {
            ParkedScope in(i);
            return wsp_cl_receive(ep, src, srcPort, data);
        }
    return wsp_cl_receive(ep, src, srcPort, data);
}

/* The data-service slot (of the bearer rows) holding a DCB, or null. */
sm_dcb_slot *slotOfDcb(int16_t dcb)
{
    if (dcb < 0)
        return nullptr;
    for (sm_bearer &b : g.sm.bearers)
        for (sm_dcb_slot &d : b.dcbs)
            if (d.dcb == dcb)
                return &d;
    return nullptr;
}

/* A data service opened at start-up is only deactivated when its use ends, never closed: the next
 * session on the row activates it again. */
void deactivateSlot(sm_dcb_slot *slot)
{
    if (!slot || slot->state == 0)
        return;
    if (g.bmUser >= 0 && slot->dcb >= 0)
        bm_deActivate_dataService(g.bmUser, slot->dcb);
    slot->state = 0;
}

/* The call's data services, and the gateway's push port over it, end with the call. */
void deactivateDataServices()
{
    dropAllParked(false);
    if (g.pushSock >= 0)
        wdp_close(g.pushSock);
    g.pushSock = -1;
    deactivateSlot(slotOfDcb(g.pushDcb));
    if (g.callRow >= 0 && g.callRow < SM_BEARERS)
        for (sm_dcb_slot &d : g.sm.bearers[g.callRow].dcbs)
            deactivateSlot(&d);
    g.pushDcb = g.dcb = -1;
    g.pushOpening = false;
}

/* The gateway's push port over the call: the push bearer row's data service of slot 2, activated
 * once the session's data service is up; a failure leaves the stack without it, nothing more. */
int pushBearerRow()
{
    return g.sm.config.push_bearer == SM_NO_BEARER ? -1 : SmTab_findBearer(&g.sm, g.sm.config.push_bearer);
}

void bindPushListener();

void openPushListener()
{
    if (g.listenPushSock >= 0 || g.pushSock >= 0 || g.pushOpening || !g_pushHandler.load() || g.bmUser < 0 ||
        g.callRow < 0)
        return;
    const int row = pushBearerRow();
    sm_dcb_slot *slot = row >= 0 ? &g.sm.bearers[row].dcbs[2] : nullptr;
    if (!slot || slot->dcb < 0 || slot->state == 1)
        return;
    g.pushDcb = slot->dcb;
    if (slot->state == 2) { /* up, but its listener could not be bound before */
        bindPushListener();
        return;
    }
    bm_activateParams p;
    memset(&p, 0, sizeof p);
    p.addr = g.gateway;
    p.port = kConnectionlessPort;
    g.pushOpening = bm_activate_dataService(g.bmUser, slot->dcb, g.callRow, &p, 1) == BM_POSTED;
    if (g.pushOpening)
        slot->state = 1;
}

void bindPushListener()
{
    if (g.pushWdpUser < 0)
        g.pushWdpUser = wdp_register(cbPushReceive, 0, 0);
    if (g.pushWdpUser >= 0)
        g.pushSock = wdp_socket(g.pushWdpUser, g.pushDcb, g.bmUser);
    wap_addr local;
    memset(&local, 0, sizeof local);
    local.bearer = g.gateway.bearer;
    uint16_t port = kWapPushPort;
    if (g.pushSock >= 0 && wdp_bind(g.pushSock, &local, &port, WDP_BIND_BM) != 0) {
        wdp_close(g.pushSock);
        g.pushSock = -1;
    }
    device_Log_message(0, "FA: push listener %s\n", g.pushSock >= 0 ? "open" : "could not be opened");
}

/* The push port's data service: activated over the call, then bound. */
bool pushDataService(int16_t dcb, int status)
{
    if (!g.pushOpening || dcb < 0 || dcb != g.pushDcb)
        return false;
    sm_dcb_slot *slot = slotOfDcb(dcb);
    if (status == BM_DS_ESTABLISHED) {
        g.pushOpening = false;
        if (slot)
            slot->state = 2;
        bindPushListener();
    } else if (status == 1 || (status >= 5 && status <= 12)) {
        g.pushOpening = false;
        deactivateSlot(slot);
        g.pushDcb = -1;
    }
    return true;
}

/* The layer's connectionless session over the endpoint the unit methods go out on (the connected
 * datagram socket, or the WTLS connection), then the session is up. */
void openClSession(const wsp_endpoint &wep)
{
    if (g.clSession < 0) {
        int cl = g.wspUser >= 0 ? wsp_open_clSession(g.wspUser, &wep, g.sm.config.cl_param) : WSP_ERR_BADUSER;
        while (cl == WSP_ERR_NOCLSESSION && dropOldestParked())
            cl = wsp_open_clSession(g.wspUser, &wep, g.sm.config.cl_param);
        if (cl < 0) {
            sessionFailed(1);
            return;
        }
        g.clSession = (int16_t)cl;
    }
    if (g.nextTid == 0) {
        std::random_device rd;
        g.nextTid = (uint8_t)(rd() | 1);
    }
    sessionUp();
}

void openConnectionless()
{
    /* The socket is the layer's (its WDP user): what arrives on it goes to the layer's
     * connectionless receive, which hands Replies to the agent. */
    int wspWdpUser = -1;
    wsp_get_handles(&wspWdpUser, nullptr);
    if (g.clSock < 0 && wspWdpUser >= 0) {
        g.clSock = wdp_socket((int16_t)wspWdpUser, g.dcb, g.bmUser);
        wap_addr local;
        memset(&local, 0, sizeof local);
        local.bearer = g.gateway.bearer;
        if (g.clSock >= 0 && (wdp_bind(g.clSock, &local, nullptr, WDP_BIND_BM) != 0 ||
                              wdp_connect(g.clSock, &g.gateway, g.port) != 0)) {
            wdp_close(g.clSock);
            g.clSock = -1;
        }
    }
    if (g.clSock < 0) {
        sessionFailed(4);
        return;
    }
    const wsp_endpoint wep = {2 /* datagrams on a connected socket */, (int16_t)g.clSock};
    openClSession(wep);
}

/* WTP transactions over the session's endpoint (the datagram socket, or the WTLS connection), then
 * the Connect. The agent's WTP handlers hand every indication on the session's transactions to
 * the layer; only the gateway's own invokes (its Disconnect, pushes inside the session) are still
 * taken by the agent. */
const wsp_transport_handlers kTransportHandlers = {{cbWtpInvokeInd, cbWtpCnf, cbWtpResult, cbWtpAbort, cbWtpDone3},
                                                   cbWspDatagram};

void startWtp(const wap_endpoint &ep, int secure)
{
    wsp_set_transportHandlers(&kTransportHandlers);
    g.wtpUser = (int16_t)wsp_get_wtpUser();
    for (int16_t &t : g.tcbs)
        t = -1;
    /* The layer keeps the session's record: its session and first method slot, then the further
     * method slots the agent runs requests on at once. */
    wsp_endpoint wep = {ep.kind == WAP_ENDPOINT_WTLS ? 1 : 0, (int16_t)ep.handle};
    int session = g.wspUser >= 0 ? wsp_create_session(g.wspUser, &wep, (uint8_t)secure) : WSP_ERR_BADUSER;
    /* The layer holds few sessions: one kept aside gives its record up when none is free. */
    while (session == WSP_ERR_NOSESSION && dropOldestParked())
        session = wsp_create_session(g.wspUser, &wep, (uint8_t)secure);
    if (session < 0) {
        device_Log_message(0, "FA: no WSP session record (%d)\n", session);
        sessionFailed(4);
        return;
    }
    g.wspSession = (int16_t)session;
    mirrorTcbs();
    sendConnect();
}

/* What is wrong with the gateway's certificate: none, an expired one (WTLS says so), or a name
 * that is not the gateway's. The name is the subject's first field and must equal the gateway name
 * whole, not merely begin with it; without a gateway name nothing can match. */
int certificateStatus(const wtls_CertInfo *cert)
{
    if (!cert)
        return FA_CERT_NONE;
    if (cert->status == FA_CERT_EXPIRED)
        return FA_CERT_EXPIRED;
    /* A certificate read back with a session from WTLS's session cache has lost where its name
     * ends. It passed these checks when that session was negotiated: a session whose certificate
     * had a problem is not kept there (cbWtlsSuccess, refuseSecureSession). */
    if (cert->restored)
        return FA_CERT_OK;
    if (g.gatewayName.empty() || cert->name_len == 0 ||
        std::string(cert->subject, cert->name_len) != g.gatewayName)
        return FA_CERT_NAME;
    return FA_CERT_OK;
}

/* The gateway's certificate is refused: the WTLS session is closed while its connection is still
 * open, so that WTLS ends it with session_close_notify and drops it from its session cache. Closing
 * only the connection would keep the session, and a later set-up would resume it with nobody
 * judging its certificate again. */
void closeSecureSession()
{
    if (g.wtlsSession >= 0) {
        const int16_t session = g.wtlsSession;
        g.wtlsSession = -1;
        wtls_close_session(session, 1);
    }
}

void refuseSecureSession(int16_t conn)
{
    wtls_proceed(1, conn);
    if (conn == g.wtlsConn)
        g.wtlsConn = -1;
    closeSecureSession();
}

void keepCertificate()
{
    int count = 0;
    std::lock_guard<std::mutex> hold(g_certLock);
    g_certHeld = wtls_get_certCount(&count) == 1 && count == 1 && wtls_get_certInfo(1, &g_cert) == 1;
}

/* The secure connection is up and its certificate accepted: WTP runs over it. */
/* The session goes on over an open secure connection whose certificate stands accepted. */
void runOverSecure(int16_t conn)
{
    keepCertificate();
    if (g.connectionless) {
        /* The unit methods go out, and their Replies come back, as the connection's application data. */
        const wsp_endpoint wep = {1, conn};
        openClSession(wep);
        return;
    }
    wap_endpoint ep = {WAP_ENDPOINT_WTLS, (uint16_t)conn};
    startWtp(ep, 1);
}

void secureProceed(int16_t conn)
{
    wtls_proceed(0, conn);
    runOverSecure(conn);
}

/* The gateway's certificate has a problem: only the user may accept it, through the prompt. A user
 * that does not take certificate prompts, or declines this one, has the session refused; the agent
 * never accepts a certificate on its own. True when the session now waits for the answer. A
 * handshake that failed on the certificate (FA_CERT_HANDSHAKE) has no connection left to go on
 * with: accepting it means one more handshake, without a certificate. */
bool askAboutCertificate(int16_t conn, const wtls_CertInfo *cert, int status)
{
    Request *head = smHead();
    const wapFA_Callbacks *cb = head ? cbOf(head->user) : nullptr;
    if (!head || !g.users[head->user].certPrompts || !cb || !cb->meth_prompt)
        return false;
    wapFA_CertPrompt p;
    memset(&p, 0, sizeof p);
    if (cert) {
        memcpy(p.subject, cert->subject, cert->subject_len);
        p.subject_len = cert->subject_len;
        p.cert_present = 1;
    }
    p.conn = conn;
    p.status = status;
    snprintf(p.gateway, sizeof p.gateway, "%s", g.gatewayName.c_str());
    g.state = ST_CERT_PROMPT;
    g.promptUser = head->user;
    g.promptReq = head->id;
    g.alertPrompt = status == FA_CERT_HANDSHAKE;
    if (cb->meth_prompt(head->user, head->id, FA_PROMPT_CERTIFICATE, &p) != 0 && g.state == ST_CERT_PROMPT)
        return true;
    g.promptUser = g.promptReq = -1;
    g.alertPrompt = false;
    g.state = ST_SECURING;
    return false;
}

void openSecure(int wtlsUser);

/* The answer to a certificate prompt: 0 accepts the certificate, anything else refuses it. After a
 * failed handshake, accepting runs the handshake once more with the anonymous key exchanges. */
void certificateAnswered(int16_t user, int16_t req, uint32_t answer)
{
    if (g.state != ST_CERT_PROMPT || user != g.promptUser || req != g.promptReq || (!g.alertPrompt && g.wtlsConn < 0))
        return;
    g.promptUser = g.promptReq = -1;
    const bool handshakeFailed = g.alertPrompt;
    g.alertPrompt = false;
    if (answer == 0) {
        device_Log_message(0, "FA: gateway certificate accepted by the user\n");
        g.state = ST_SECURING;
        if (!handshakeFailed) {
            secureProceed(g.wtlsConn);
            return;
        }
        int wdpUser = -1, wtlsUser = -1;
        wtp_get_transportIds(&wdpUser, &wtlsUser);
        g.hsRetry = g.hsRetried = true;
        openSecure(wtlsUser);
        return;
    }
    device_Log_message(0, "FA: gateway certificate refused by the user\n");
    if (!handshakeFailed)
        refuseSecureSession(g.wtlsConn);
    sessionFailed(kGwCertRefused);
}

/* A request handed to the session set-up ends there: the set-up goes on for whoever comes next,
 * except a certificate question about it, which nobody can answer any more: the session is
 * refused rather than left waiting. */
void smCancel(int16_t user, int16_t id)
{
    /* Only the user whose request it is can stop it; a cancel naming another's id changes nothing. */
    const sm_request *first = SmQueue_head(&g.sm);
    bool head = first && first->user == user && first->req == id;
    SmQueue_remove(&g.sm, user, id);
    g.awaitCredit = false;
    if (head && g.state == ST_CERT_PROMPT)
        certificateAnswered(g.promptUser, g.promptReq, 1);
    if (head && g.state == ST_BEARER_PROMPT) {
        /* Nobody waits for the bearer any more: the next request starts from the beginning. */
        g.promptUser = g.promptReq = -1;
        dropSession();
        if (SmQueue_head(&g.sm)) {
            uint8_t unused[4] = {0};
            device_Post_message(SM_PROCESS_REQUEST, MOD_SM, unused);
        }
    }
}

/* The secure connection is up: WTLS has verified the gateway's chain to a trusted root and
 * refused an untrusted or unreadable one. What remains to check is the certificate itself. */
int cbWtlsSuccess(int16_t, int16_t conn, const wtls_CertInfo *cert)
{
    if (g.state != ST_SECURING || conn != g.wtlsConn)
        return 1;
    int status = certificateStatus(cert);
    if (status != FA_CERT_OK) {
        device_Log_message(0, "FA: gateway certificate has a problem (status %d)\n", status);
        /* WTLS saved the session as its handshake finished. Whatever the answer, it leaves the
         * session cache now: a certificate the user lets pass holds for this process only (after a
         * restart it is asked about again), and a process ended while the question is open must
         * not leave a session a later one would resume as checked. */
        if (g.wtlsSession >= 0)
            wtls_forget_savedSession(g.wtlsSession);
        if (askAboutCertificate(conn, cert, status))
            return 1;
        refuseSecureSession(conn);
        sessionFailed(kGwCertRefused);
        return -1;
    }
    secureProceed(conn);
    return 1;
}

/* Alerts that end a handshake over the certificate: the gateway's (or ours) was bad, of a kind not
 * supported, unreadable, or from an unknown authority. */
bool certificateAlert(int description)
{
    return description == 42 || description == 43 || description == 47 || description == 48;
}

void cbWtlsConnClose(int16_t, int16_t conn, int description)
{
    if (conn >= 0 && conn != g.wtlsConn)
        for (int i = 0; i < SM_SESSIONS; ++i)
            if (parkedUsed(i) && g.parked[i].wtlsConn == conn) {
                /* A kept session's secure connection is gone, and the session with it. */
                g.parked[i].wtlsConn = -1;
                parkedLost(i);
            }
    if (conn != g.wtlsConn)
        return;
    device_Log_message(0, "FA: WTLS connection closed (%d)\n", description);
    g.wtlsConn = -1;
    g.handshakeClosed = g.state == ST_SECURING;
    if (g.state == ST_SECURING && certificateAlert(description)) {
        /* Handled once WTLS has finished with the connection (and the session, when the alert
         * ends that too). */
        int32_t w[2] = {description, 0};
        if (!device_Post_message(SM_WTLS_SEC_CONN_CLOSE, MOD_SM, w))
            sessionFailed(5);
        return;
    }
    if (g.state == ST_SECURING)
        connectFailed(5);
    else if (g.state != ST_IDLE)
        sessionFailed(5);
}

/* A fatal alert ends the whole WTLS session, its connections with it (only this is reported). */
void cbWtlsSessClose(int16_t session)
{
    if (session >= 0 && session != g.wtlsSession)
        for (int i = 0; i < SM_SESSIONS; ++i)
            if (parkedUsed(i) && g.parked[i].wtlsSession == session) {
                g.parked[i].wtlsSession = g.parked[i].wtlsConn = -1;
                parkedLost(i);
            }
    if (session != g.wtlsSession)
        return;
    device_Log_message(0, "FA: WTLS session closed\n");
    g.wtlsSession = -1;
    g.wtlsConn = -1;
    if (g.handshakeClosed)
        return;
    if (g.secure && g.state == ST_SECURING)
        connectFailed(5);
    else if (g.secure && g.state != ST_IDLE)
        sessionFailed(5);
}

/* A certificate alert ended the handshake. The session never came up and is given up whole. Only
 * the user may let it go on, and only once: a handshake without the certificate (the anonymous key
 * exchanges). A user that is not asked, that refuses, or whose retry fails the same way has the
 * request failed; nothing is retried on the user's behalf. */
void certificateAlerted(int32_t description)
{
    if (g.state != ST_SECURING || g.wtlsConn >= 0)
        return;
    closeSecureSession();
    device_Log_message(0, "FA: the handshake failed on the certificate (alert %d)\n", (int)description);
    if (g.hsRetried || !askAboutCertificate(-1, nullptr, FA_CERT_HANDSHAKE))
        sessionFailed(5);
}

/* The gateway's warning (alert description 150) while the secure connection is still being set
 * up is told to the request's user as progress; other warnings change nothing here. */
void cbWtlsWarning(int16_t conn, int description)
{
    if (description == 150 && g.state == ST_SECURING && conn == g.wtlsConn && g.wtlsConn >= 0)
        smProgress(FA_STATUS_WTLS_WARNING, 0);
}

/* What the handshake offers: the configuration's lists, refilled from WTLS before each handshake
 * (key exchanges, then the bulk ciphers of list B and the MACs of list A, suite i being their i-th
 * entries). The one retry the user allowed after a certificate alert offers only the six anonymous
 * key exchanges, with their constant parameters. False when WTLS gives a list nothing. */
bool secureOffer(wtls_suites *offer)
{
    static const uint8_t kRetryParams[6] = {0, 0, 0, 2, 1, 2};
    sm_config &c = g.sm.config;
    memset(offer, 0, sizeof *offer);
    const bool retry = g.hsRetry;
    g.hsRetry = false;
    if (!c.kx || !c.cipher_a || !c.cipher_b)
        return false;
    const int kxRoom = std::min<int>(std::min<int>(c.kx_count, WTLS_SUITES_MAX), retry ? 6 : WTLS_SUITES_MAX);
    const int cipherRoom = std::min<int>(c.cipher_count, WTLS_SUITES_MAX);
    const int kx = kxRoom > 0 ? wtls_get_algoId(retry ? 4 : 0, c.kx, kxRoom) : -1;
    const int bulk = cipherRoom > 0 ? wtls_get_algoId(3, c.cipher_b, cipherRoom) : -1;
    const int mac = cipherRoom > 0 ? wtls_get_algoId(1, c.cipher_a, cipherRoom) : -1;
    if (kx <= 0 || bulk <= 0 || mac <= 0)
        return false;
    offer->kx_count = (uint8_t)kx;
    for (int i = 0; i < kx; ++i) {
        offer->kx[i] = c.kx[i];
        offer->param[i] = retry ? kRetryParams[i] : c.kx_params ? c.kx_params[i] : 0;
    }
    offer->suite_count = (uint8_t)std::min(bulk, mac);
    memcpy(offer->bulk, c.cipher_b, offer->suite_count);
    memcpy(offer->mac, c.cipher_a, offer->suite_count);
    return true;
}

/* The secure session goes on over a WTLS session (WTLS's status for it; 1: usable): over a
 * connection of it to the gateway port that is still open, or over a new connection whose
 * handshake (abbreviated when the session was negotiated before) the callbacks follow. A session
 * or connection opened here for a set-up that fails is closed again. */
void secureWithSession(int status, int16_t session, bool created)
{
    g.wtlsAwait = false;
    if (status < 0) {
        device_Log_message(0, "FA: no WTLS session (%d)\n", status);
        sessionFailed(4);
        return;
    }
    if (status != 1)
        return;
    const int16_t user = g.secureUser;
    g.wtlsSession = session;
    int open = wtls_get_connection(session, user, g.port);
    if (open >= 0) {
        g.wtlsConn = (int16_t)open;
        runOverSecure(g.wtlsConn);
        return;
    }
    /* The socket was connected to the gateway when the transport opened. */
    int conn = wtls_socket(g.wdpSock, user, 1);
    if (conn < 0) {
        if (created)
            wtls_close_session(session, 1);
        g.wtlsSession = -1;
        sessionFailed(4);
        return;
    }
    g.wtlsConn = (int16_t)conn;
    g.handshakeClosed = false;
    g.state = ST_SECURING;
    /* What this set-up opened goes again when the handshake cannot start. */
    auto undo = [&] {
        g.wtlsConn = -1;
        wtls_close_connection((int16_t)conn, 1);
        if (created)
            wtls_close_session(session, 1);
        g.wtlsSession = -1;
    };
    wtls_suites offer;
    if (!secureOffer(&offer)) {
        device_Log_message(0, "FA: WTLS gave no algorithm lists\n");
        undo();
        smEnd(-1, false, SM_FAILURE, 2, 0);
        dropSession();
        return;
    }
    int rc = wtls_connect(session, g.wtlsConn, &offer);
    if (rc != WTLS_SUCCESS && rc != WTLS_PENDING) {
        device_Log_message(0, "FA: WTLS connect failed (%d)\n", rc);
        undo();
        sessionFailed(4);
    }
}

/* A new WTLS session for the gateway: at once, or later through the entry-creation status. */
void createSecureSession()
{
    int created = wtls_create_session(g.secureUser, &g.gateway);
    if (created >= 0)
        secureWithSession(1, (int16_t)created, true);
    else if (created == WTLS_PENDING)
        g.wtlsAwait = true;
    else
        secureWithSession(created, -1, false);
}

/* A secure session reuses the WTLS session negotiated with the gateway before, when WTLS still
 * has it (in memory or in its session cache), so that only an abbreviated handshake runs. */
void openSecure(int wtlsUser)
{
    g.state = ST_SECURING;
    g.secureUser = (int16_t)wtlsUser;
    g.wtlsAwait = false;
    int16_t session = -1;
    int found = wtls_get_existingSession(&g.gateway, (int16_t)wtlsUser, &session);
    if (found == WTLS_SUCCESS) {
        secureWithSession(1, session, false);
    } else if (found == WTLS_SESSION_NOT_FOUND) {
        createSecureSession();
    } else if (found == WTLS_NOTHING_TO_PROCESS) {
        device_Log_message(0, "SM: SM_Wtls_Interface: Nothing to process\n");
        g.wtlsAwait = true;
    } else {
        secureWithSession(found < 0 ? found : WTLS_E_INTERNAL, -1, false);
    }
}

/* WTLS's later word on the session the secure set-up waits for: a resumed one (1), none to resume
 * (-26, a new one is made) or a failure; or the outcome of a session entry's creation. Only the
 * set-up that waits takes it. */
void wtlsSessionStatus(bool resume, int status, int16_t session)
{
    if (g.state != ST_SECURING || !g.wtlsAwait || g.wtlsConn >= 0) {
        device_Log_message(0, "FA: WTLS session status %d nobody waits for\n", status);
        return;
    }
    g.wtlsAwait = false;
    if (!resume)
        secureWithSession(status, session, true);
    else if (status == 1)
        secureWithSession(1, session, false);
    else if (status == WTLS_SESSION_NOT_FOUND)
        createSecureSession();
    else
        secureWithSession(status < 0 ? status : WTLS_E_INTERNAL, -1, false);
}

/* A gateway's HelloRequest to connectionless WSP's WTLS user asks for a secure connection from
 * its address: over the session WTLS found for it, else a new one, on the connection it came to,
 * else a new one on the connectionless secure socket; none of this when the session has an open
 * connection to that port already. */
void helloRequested(int16_t conn, int16_t session, const wap_addr *server, uint16_t port)
{
    const int16_t user = (int16_t)g.wspWtlsUser;
    bool newSession = false, newConn = false;
    /* Without a connection to answer on, the connectionless secure socket must be there before a
     * session is made for nothing (closing one again forgets the server's certificate). */
    int kind = SmTab_findKindSlot(&g.sm, CDB_STACK_CL_WTLS);
    int sock = kind >= 0 && kind < SM_KIND_SLOTS ? g.sm.kinds[kind].socket : -1;
    if (conn < 0 && sock < 0) {
        device_Log_message(0, "FA: HelloRequest: no connectionless secure socket\n");
        return;
    }
    if (session < 0) {
        int created = server ? wtls_create_session(user, server) : WTLS_E_ARG;
        if (created < 0) {
            device_Log_message(0, "FA: HelloRequest: no WTLS session (%d)\n", created);
            return;
        }
        session = (int16_t)created;
        newSession = true;
    } else if (wtls_get_connection(session, user, port) >= 0) {
        return;
    }
    if (conn < 0) {
        int opened = wtls_socket(sock, user, 0);
        if (opened < 0) {
            device_Log_message(0, "FA: HelloRequest: no connection (%d)\n", opened);
            if (newSession)
                wtls_close_session(session, 1);
            return;
        }
        conn = (int16_t)opened;
        newConn = true;
    }
    wtls_set_remotePort(conn, port);
    wtls_suites offer;
    wtls_default_suites(0, &offer);
    int rc = wtls_connect(session, conn, &offer);
    if (rc != WTLS_SUCCESS) {
        device_Log_message(0, "FA: HelloRequest: WTLS connect failed (%d)\n", rc);
        if (newConn)
            wtls_close_connection(conn, 1);
        if (newSession)
            wtls_close_session(session, 1);
    }
}

/* What the three later WTLS indications carry to the session manager. */
struct WtlsHelloMsg {
    int16_t conn, session;
    wap_addr server;
    uint16_t port;
    uint8_t hasServer;
    uint8_t connectionless; /* it came to connectionless WSP's WTLS user */
};
static_assert(sizeof(WtlsHelloMsg) <= 116, "the message's registered size");

void postHello(bool connectionless, int16_t conn, int16_t session, const wap_addr *server, uint16_t port)
{
    WtlsHelloMsg m;
    memset(&m, 0, sizeof m);
    m.conn = conn;
    m.session = session;
    if (server)
        m.server = *server;
    m.hasServer = server ? 1 : 0;
    m.port = port;
    m.connectionless = connectionless ? 1 : 0;
    uint8_t raw[116] = {0};
    memcpy(raw, &m, sizeof m);
    device_Post_message(SM_WTLS_RECV_HELLO_REQUEST, MOD_SM, raw);
}

void cbWtlsHelloCl(int16_t conn, int16_t session, const wap_addr *server, uint16_t port)
{
    postHello(true, conn, session, server, port);
}

void cbWtlsHelloCo(int16_t conn, int16_t session, const wap_addr *server, uint16_t port)
{
    postHello(false, conn, session, server, port);
}

void postStatus(uint32_t id, int status, int16_t session)
{
    int16_t w[2] = {(int16_t)(status < INT16_MIN ? INT16_MIN : status > INT16_MAX ? INT16_MAX : status), session};
    device_Post_message(id, MOD_SM, w);
}

void cbWtlsResumeStatus(int status, int16_t session)
{
    postStatus(SM_WTLS_RECV_SESS_RES_STATUS, status, session);
}

void cbWtlsCreateStatus(int status, int16_t session)
{
    postStatus(SM_WTLS_RECV_SESS_ENTRY_CREATE_STATUS, status, session);
}

void openTransport()
{
    openPushListener();
    if (g.connectionless && !g.secure) {
        openConnectionless();
        return;
    }
    /* A secure session's datagrams go to WTLS, which hands what it opens to WTP, or, for
     * connectionless WSP, to the layer's connectionless receive through the layer's WTLS user. */
    int wdpUser = -1, wtlsUser = -1;
    if (g.connectionless)
        wsp_get_handles(&wdpUser, &wtlsUser);
    else
        wtp_get_transportIds(&wdpUser, &wtlsUser);
    if (g.secure && (wtlsUser < 0 || wtls_get_userId(&wdpUser) != WTLS_SUCCESS)) {
        sessionFailed(4);
        return;
    }
    g.wdpSock = wdp_socket(wdpUser, g.dcb, g.bmUser);
    wap_addr local;
    memset(&local, 0, sizeof local);
    local.bearer = g.gateway.bearer;
    if (g.wdpSock < 0 || wdp_bind(g.wdpSock, &local, nullptr, WDP_BIND_BM) != 0) {
        sessionFailed(4);
        return;
    }
    if (g.secure) {
        /* The connection runs on a socket connected to the gateway: WDP drops strangers' datagrams,
         * and WTLS hands WTP what it opens as coming from the connection rather than from an
         * address. A handshake run again keeps the socket. */
        if (wdp_connect(g.wdpSock, &g.gateway, g.port) != 0) {
            sessionFailed(4);
            return;
        }
        openSecure(wtlsUser);
        return;
    }
    wap_endpoint ep = {WAP_ENDPOINT_WDP, (uint16_t)g.wdpSock};
    startWtp(ep, 0);
}

void sendConnect()
{
    std::string headers;
    /* The browser's session headers (Accept, Accept-Charset, Accept-Language...) go with the Connect
     * and hold for every method of the session. Text that cannot be encoded fails the session, so
     * that the server can try simpler headers. */
    std::vector<char> held(8192);
    std::string text;
    if (device_Get_sessionHeaders(held.data(), held.size()))
        text = std::string(held.data(), strnlen(held.data(), held.size()));
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    /* The phone's own language follows, kept with the session. */
    char language[24] = "";
    if (device_Get_acceptLanguage(language, sizeof language)) {
        text += language;
        text += '\n';
        if (g.smSession >= 0) {
            sm_session &row = g.sm.sessions[g.smSession];
            free(row.accept_language);
            row.accept_language = strdup(language);
        }
    }
    g_sessionHeaderText = text;
    /* The header encoding the session asks for: the newest this gateway has not turned down. */
    text += "Encoding-version: 1." + std::to_string(encodingStep());
    if (wsp_enc_hdr(text.c_str(), &headers, encodingVersion()) != WSP_CODEC_OK) {
        device_Log_message(0, "FA: session headers could not be encoded\n");
        sessionFailed(2);
        return;
    }
    /* The session row's first Connect carries the device profile; a later one (a reconnect, a
     * retry, a redirect) only when the gateway said it took the profile. */
    sm_session *row = g.smSession >= 0 ? &g.sm.sessions[g.smSession] : nullptr;
    const bool withProfile = !row || row->conn_state == 0 || row->profile_accepted == 1;
    if (row)
        row->conn_state = 1;
    if (device_Feature_UAProf() && withProfile) {
        /* The device profile goes with the session; without a profile URL the session goes on without it. */
        std::string url, diff;
        UAP_set_bearer(g.gateway.bearer);
        if (UAP_build_session_headers(nullptr, &url, &diff))
            wsp_add_profile_headers(url, diff, &headers);
    }
    /* What the session asks of the gateway: the sizes, and the methods and pushes the session
     * manager's configuration allows at once (pushes, with the push options, only where confirmed
     * push is offered); the layer lowers them to its own limits and holds a block for each. */
    wsp_capabilities requested;
    memset(&requested, 0, sizeof requested);
    if (device_Feature_SAR() == 1 && !sarOff()) {
        requested.client_sdu = requested.server_sdu = kSarSdu;
    } else {
        requested.client_sdu = g.sm.config.client_sdu;
        requested.server_sdu = g.sm.config.server_sdu;
    }
    requested.method_mor = g.sm.config.method_mor;
    if (device_Feature_ConfirmedPush() == 1) {
        requested.push_mor = g.sm.config.push_mor;
        requested.options = WSP_OPT_CONFIRMED_PUSH | WSP_OPT_PUSH;
    }
    /* The layer proposes it, takes a control block for every method and push proposed, and sends
     * the Connect on the session's own transaction. */
    g.state = ST_CONNECTING;
    /* The gateway answers in the encoding the Connect asks for: the layer reads its blocks in it. */
    wsp_set_sessionEncoding(g.wspSession, (uint8_t)encodingStep());
    const wsp_hdr_block block = {(uint16_t)headers.size(), reinterpret_cast<const uint8_t *>(headers.data())};
    int rc = headers.size() > 0xFFFF ? (int)WSP_ERR_RESOURCE
                                     : wsp_connect(g.wspSession, &g.gateway, g.port, headers.empty() ? nullptr : &block,
                                                   &requested, 1);
    mirrorTcbs();
    if (rc != WSP_OK) {
        device_Log_message(0, "FA: no Connect could be made for the session (%d)\n", rc);
        sessionFailed(4);
    }
}

int cbBmReg(int result, int16_t user, int16_t, void *);
int cbBmCall(int16_t, int16_t, int status);
int cbBmData(int16_t, int16_t dcb, int status);
int cbBmZero(int16_t, int16_t, uint16_t);
int cbBmUnblock(int16_t, int16_t);

void askGateway();

/* The call goes to the access point the connection database named: a dial-up one with its first
 * call parameter, a packet-data one with 11. The bearer manager is registered with first. */
void makeCall()
{
    g.state = ST_CALL;
    if (g.bmUser < 0) { /* the session manager did not start */
        napFailed(SM_BEARER_ERROR, g.nap.bearer, 1);
        return;
    }
    /* The call is made on the row of its bearer type, whose data services the sessions use. */
    const int row = SmTab_findBearer(&g.sm, (int32_t)g.nap.bearer);
    if (row < 0) {
        napFailed(SM_FAILURE, 2, 0);
        return;
    }
    g.callRow = (int16_t)row;
    wap_addr nap;
    memset(&nap, 0, sizeof nap);
    nap.bearer = g.nap.bearer;
    if (g.nap.addr_len <= WAP_ADDR_MAX) {
        nap.addr_len = g.nap.addr_len;
        memcpy(nap.addr_data, g.nap.addr, g.nap.addr_len);
    }
    uint16_t param = cdb_is_dialupBearer(g.nap.bearer) ? g.nap.auth : 11;
    smProgress(FA_STATUS_BEARER_SELECTED, (int32_t)nap.bearer);
    if (bm_make_call(g.bmUser, g.callRow, &nap, param, 0) != BM_POSTED)
        napFailed(SM_FAILURE, 2, 0);
}

/* The bearer manager's answer to the session manager's registration at start-up: a message of the
 * session manager's own. An answer out of range is refused. */
int cbBmReg(int result, int16_t user, int16_t, void *)
{
    if (result >= 3 || (result == 0 && user < 0))
        return 0;
    int32_t w[2] = {result, user};
    return device_Post_message(SM_BM_REGISTER_CONFIRM, MOD_SM, w) == 1 ? 1 : 0;
}

/* A call that did not come up gives way to the next access point the connection database lists
 * after it (its answer is taken as any access-point answer); none left ends the request. */
void callFailed()
{
    device_Log_message(0, "FA: the call to access point %d did not come up, asking for the next one\n",
                       (int)g.napSysIdx);
    g.state = ST_NAP;
    g.napBearer = (int32_t)g.nap.bearer;
    if (g.cdbUser < 0 || wapCDB_get_nextNAP(g.cdbUser, kCdbNapReq, g.napSysIdx, g.sessionUrl.c_str(),
                                            g.nap.bearer) != 1)
        napFailed(SM_FAILURE, 2, 0);
}

int cbBmCall(int16_t, int16_t, int status)
{
    if (g.awaitRelease && status == BM_CALL_CLEARED) {
        g.awaitRelease = false;
        g.callUp = false;
        if (g.state == ST_BEARER_PROMPT)
            makeCall();
        return 1;
    }
    if (g.state == ST_CALL && status == BM_CALL_CONNECTED) {
        g.callUp = true;
        smProgress(FA_STATUS_BEARER_CONNECTED, (int32_t)g.nap.bearer);
        askGateway();
    } else if (status == BM_CALL_CONNECTED) {
        /* A call whose set-up was halted while it was being made: it is up all the same, and is
         * kept (no session used it), so that the next set-up reuses or ends it instead of making a
         * second call beside it. */
        g.callUp = true;
    } else if (g.state == ST_CALL && status == BM_CALL_CLEARED) {
        g.callUp = false;
        callFailed();
    } else if (status == BM_CALL_CLEARED && (g.state != ST_IDLE || g.dcb >= 0 || g.callUp)) {
        /* The call is gone, whether a session ran on it or it was kept after the last session
         * ended: its data services with it, so the next session makes a new call. */
        bool wasUp = g.callUp;
        g.callUp = false;
        deactivateDataServices();
        if (wasUp)
            smProgress(FA_STATUS_BEARER_LOST, 0);
        /* A set-up still choosing its access point has no call of its own to lose. */
        if (g.state != ST_IDLE && g.state != ST_PREFNAP && g.state != ST_NAP && g.state != ST_BEARER_PROMPT)
            sessionFailed(1);
    }
    return 1;
}

void smDataServiceOpened(int16_t dcb, int status);

int cbBmData(int16_t, int16_t dcb, int status)
{
    device_Log_message(0, "FA: data service %d status %d in state %d\n", dcb, status, g.state);
    if (g.openingData) {
        smDataServiceOpened(dcb, status);
        return 1;
    }
    if (pushDataService(dcb, status))
        return 1;
    sm_dcb_slot *slot = slotOfDcb(dcb);
    /* A data service given up while its activation was on its way (the call was released, the
     * set-up halted) reports late: it stays open, so it is only put back to inactive. */
    if (!slot || slot->state == 0) {
        if (slot && status == BM_DS_ESTABLISHED && g.bmUser >= 0)
            bm_deActivate_dataService(g.bmUser, dcb);
        return 1;
    }
    if (g.state == ST_ACTIVATE && status == BM_DS_ESTABLISHED && dcb == g.dcb) {
        slot->state = 2;
        openTransport();
    } else if (status == 1 || (status >= 5 && status <= 12)) {
        /* Lost or refused: the next session on the row activates it again. Sessions kept aside on
         * it are gone with it. */
        for (int i = 0; i < SM_SESSIONS; ++i)
            if (parkedUsed(i) && g.parked[i].dcb == dcb)
                dropParked(i, false);
        deactivateSlot(slot);
        if (dcb == g.dcb)
            g.dcb = -1;
        sessionFailed(1);
    }
    return 1;
}

int cbBmZero(int16_t, int16_t, uint16_t) { return 0; }
int cbBmUnblock(int16_t, int16_t) { return 0; }

void cbCdbReg(int status, int16_t user)
{
    int32_t w[2] = {status, user};
    device_Post_message(SM_CDB_REGISTER_CONFIRM, MOD_SM, w);
}
void napAnswered(int16_t sysIdx, uint32_t bearer, const cdb_NapRecord *nap, int status);
void bearerSuitsAnswered(int status);
void reuseNapAnswered(int16_t req, int status);
void cbCdbNap(int16_t, int16_t req, int16_t sysIdx, uint32_t bearer, const cdb_NapRecord *nap, int status)
{
    if (req & kCdbPrefReq)
        reuseNapAnswered(req, status);
    else if (req == kCdbNapReq && g.state == ST_NAP)
        napAnswered(sysIdx, bearer, nap, status);
    else if (req == kCdbNapReq && g.state == ST_PREFNAP)
        bearerSuitsAnswered(status);
}
void preferredGatewayAnswered(int16_t req, int status);
/* The id of the preferred-gateway question asked for the request's current hand-over. */
int16_t prefCheckId(const Request &r)
{
    return (int16_t)(kCdbPrefReq | (r.handover & 0x3FFF));
}

void cbCdbGw(int16_t, int16_t req, int16_t sysIdx, const gw_address *gw, int status, const char *name)
{
    if (req & kCdbPrefReq) {
        preferredGatewayAnswered(req, status);
        return;
    }
    if (g.state != ST_GATEWAY)
        return;
    g.gwSysIdx = sysIdx;
    /* No further gateway after one that never answered: that is why the set-up ends. */
    const bool afterSilence = g.unanswered && g.gatewaysTried > 0;
    g.unanswered = false;
    if (status == CDB_ST_NOTHING) {
        sessionFailed(afterSilence ? kGwNoAnswer : 0);
        return;
    }
    if (status == CDB_ST_BAD_URL) {
        /* No gateway can take the URL: the request is refused, not the gateway. */
        sessionEndedAs(SM_REFUSED, 1);
        return;
    }
    if (status != CDB_ST_OK || !gw || gw->proxy_address.len == 0 || gw->proxy_address.len > WAP_ADDR_MAX) {
        sessionFailed(afterSilence ? kGwNoAnswer : 2);
        return;
    }
    g.gatewayName = name ? name : "";
    g.gwRecord = *gw;
    memset(&g.gateway, 0, sizeof g.gateway);
    g.gateway.bearer = gw->proxy_address.bearer;
    g.gateway.addr_len = gw->proxy_address.len;
    memcpy(g.gateway.addr_data, gw->proxy_address.addr, gw->proxy_address.len);
    g.port = gw->serverport ? gw->serverport : 9201;
    for (const Moved &m : g.moved)
        if (m.used && m.fromPort == g.port && SmTab_sameAddress(&m.from, &g.gateway)) {
            device_Log_message(0, "FA: the gateway has moved for good: the session goes where it went\n");
            g.gateway = m.to;
            g.port = m.toPort;
            break;
        }
    /* A record without a connection kind takes the one its port stands for. */
    int32_t stack = gw->stack_type ? (int32_t)gw->stack_type : SmTab_stackTypeOfPort(&g.sm.config, g.port);
    /* An HTTP proxy's port (80, 443, 1080) wants HTTP, which this phone does not speak: a WSP
     * Connect there would never be answered. Other ports the record calls HTTP only because they
     * are not WAP's own are gateways on ports of their choosing, and speak WSP. */
    const int32_t portKind = SmTab_stackTypeOfPort(&g.sm.config, g.port);
    if ((stack == CDB_STACK_HTTP || stack == CDB_STACK_HTTPS) &&
        (portKind == CDB_STACK_HTTP || portKind == CDB_STACK_HTTPS)) {
        device_Log_message(0, "FA: gateway port %u is an HTTP proxy's: no session can be made\n", (unsigned)g.port);
        sessionEndedAs(SM_FAILURE, 2);
        return;
    }
    /* Such a gateway's session is connection-oriented WSP, and its session row, the data service
     * it runs over and the limits on sessions go by that kind. */
    if (stack == CDB_STACK_HTTP || stack == CDB_STACK_HTTPS)
        stack = CDB_STACK_CO;
    g.secure = stack == CDB_STACK_CO_WTLS || stack == CDB_STACK_CL_WTLS;
    g.connectionless = stack == CDB_STACK_CL || stack == CDB_STACK_CL_WTLS;
    /* A session to this gateway kept aside serves the request. */
    const int kept = parkedFor(g.gateway, g.port, g.secure, g.connectionless, g.gatewayName);
    if (kept >= 0) {
        takeParked(kept);
        return;
    }
    int kind = SmTab_findKindSlot(&g.sm, stack);
    /* The row of a gateway given up for the next one goes first. The session rows are few (and
     * connection-oriented sessions fewer): a session kept aside longest gives its row up when
     * there is no other. */
    SmSession_release(&g.sm, g.smSession);
    do
        g.smSession = (int16_t)SmSession_take(&g.sm, g.smUser, g.callRow, (int16_t)(kind == 0xFFFF ? -1 : kind),
                                              &g.gateway, g.port, g.sessionUrl.c_str());
    while (g.smSession < 0 && dropOldestParked());
    if (g.smSession < 0) {
        smEnd(-1, false, SM_FAILURE, 1, 0);
        dropSession();
        return;
    }
    /* The session runs over the call row's data service of its kind slot, opened at start-up:
     * used at once when it is active, activated over the call when not. */
    sm_dcb_slot *slot = g.callRow >= 0 && kind >= 0 && kind < SM_DCB_SLOTS ? &g.sm.bearers[g.callRow].dcbs[kind]
                                                                           : nullptr;
    if (!slot || slot->dcb < 0 || slot->state == 1) {
        sessionFailed(1);
        return;
    }
    g.dcb = slot->dcb;
    if (slot->state == 2) {
        openTransport();
        return;
    }
    g.state = ST_ACTIVATE;
    smProgress(FA_STATUS_CONNECTING, 0);
    bm_activateParams p;
    memset(&p, 0, sizeof p);
    p.addr = g.gateway;
    p.port = g.port;
    if (bm_activate_dataService(g.bmUser, slot->dcb, g.callRow, &p, 1) != BM_POSTED) {
        sessionFailed(1);
        return;
    }
    slot->state = 1;
}

/* With the call up, the connection database names the gateway for the URL. */
void askGateway()
{
    g.state = ST_GATEWAY;
    if (wapCDB_get_GW(g.cdbUser, kCdbGatewayReq, g.sessionUrl.c_str(), &g.nap) != 1)
        sessionFailed(2);
}

/* The call is given up: its data service and the push listener on it end with it. */
void releaseBearer()
{
    dropAllParked(true);
    deactivateDataServices();
    if (g.bmUser >= 0 && g.callUp)
        bm_clear_call(g.bmUser);
    g.callUp = false;
}

/* Whether the call that is up suits the new session's URL: it does, the gateway is asked for at
 * once; it does not (another access point now), the call ends and an access point is asked for
 * on its bearer type. */
void bearerSuitsAnswered(int status)
{
    if (status == CDB_ST_OK && g.callUp) {
        askGateway();
        return;
    }
    device_Log_message(0, "FA: the call that is up does not suit the URL: it ends\n");
    int32_t bearer = (int32_t)g.nap.bearer;
    releaseBearer();
    askNap(bearer);
}

void establish(const std::string &url)
{
    if (g.state != ST_IDLE)
        return;
    if (g.cdbUser < 0) {
        smEnd(-1, false, SM_BEARER_ERROR, 2, 0);
        return;
    }
    g.sessionUrl = url;
    g.gatewaysTried = 0;
    g.unanswered = false;
    g.hsRetry = g.hsRetried = false;
    g.redirects = 0;
    g.napFallback = false;
    if (g.callUp) {
        g.state = ST_PREFNAP;
        if (wapCDB_get_prefNAP(g.cdbUser, kCdbNapReq, url.c_str(), &g.nap) != 1)
            napFailed(SM_FAILURE, 2, 0);
        return;
    }
    askNap((int32_t)g.sm.config.primary_bearer);
}

/* Asks the connection database for a network access point of the bearer type for the session's
 * URL; a refused question fails the request. */
void askNap(int32_t bearer)
{
    g.state = ST_NAP;
    g.napBearer = bearer;
    if (wapCDB_get_NAP(g.cdbUser, kCdbNapReq, g.sessionUrl.c_str(), (uint32_t)bearer) != 1)
        napFailed(SM_FAILURE, 2, 0);
}

void napFailed(int type, uint32_t detail, uint32_t detail2)
{
    smEnd(-1, false, type, detail, detail2);
    dropSession();
}

/* A call on the partner bearer is offered to the head request's user when it takes bearer prompts
 * ({bearer type given up, stage 1, bearer type offered}): its callback returning 0 refuses at once,
 * anything else means the answer comes through wapFA_resp_methPrompt (bearerAnswered). For a user
 * that does not take them the agent answers itself: go ahead. */
void offerBearer(int32_t givenUp, int32_t offered)
{
    Request *head = smHead();
    if (!head) {
        dropSession();
        return;
    }
    const wapFA_Callbacks *cb = cbOf(head->user);
    if (!g.users[head->user].bearerPrompts || !cb || !cb->meth_prompt) {
        makeCall();
        return;
    }
    g.state = ST_BEARER_PROMPT;
    g.promptUser = head->user;
    g.promptReq = head->id;
    int32_t data[3] = {givenUp, 1, offered};
    if (cb->meth_prompt(head->user, head->id, FA_PROMPT_BEARER, data) != 0 || g.state != ST_BEARER_PROMPT)
        return;
    device_Log_message(0, "FA: bearer fallback refused by the user\n");
    g.promptUser = g.promptReq = -1;
    napFailed(SM_FAILURE, 2, 0);
}

/* The user's answer to a bearer fallback: 0 makes the call on the bearer offered; 1 gives up a
 * call still up on another bearer first (there is none once the lookup has moved on, so the call
 * is made); 2 asks for the offered bearer's own partner, offered the same way, and without one,
 * like any other answer, ends the request as a bearer error {255, 1}. */
void bearerAnswered(int16_t user, int16_t req, uint32_t answer)
{
    if (g.state != ST_BEARER_PROMPT || user != g.promptUser || req != g.promptReq)
        return;
    g.promptUser = g.promptReq = -1;
    if (answer == 1 && g.callUp && g.bmUser >= 0) {
        /* The call still up on the other bearer ends first; the new call is made once the network
         * has reported it released (the bearer manager keeps it until then). */
        device_Log_message(0, "FA: the call up is given up for the fallback bearer\n");
        g.callClearFlag = 0;
        g.awaitRelease = true;
        deactivateDataServices();
        bm_release_call(g.bmUser, g.callRow);
        return;
    }
    if (answer == 0 || answer == 1) {
        makeCall();
        return;
    }
    int32_t partner = SmTab_partnerBearer(&g.sm.config, (int32_t)g.nap.bearer);
    if (answer == 2 && partner != SM_NO_BEARER && SmTab_findBearer(&g.sm, partner) >= 0) {
        g.nap.bearer = (uint32_t)partner;
        offerBearer(g.napBearer, partner);
        return;
    }
    napFailed(SM_BEARER_ERROR, 255, 1);
}

/* The connection database's NAP answer. A NAP found is the one the call goes to (on the partner
 * bearer's row when the database chose that type), and the gateway is asked for next. No NAP
 * fails the request as a bearer error (flag 1 when the partner bearer was being tried); a failed
 * lookup tries the primary bearer's partner once, and fails the request when there is none. */
void napAnswered(int16_t sysIdx, uint32_t bearer, const cdb_NapRecord *nap, int status)
{
    if (status == CDB_ST_OK) {
        if (!nap || ((int32_t)bearer != g.napBearer &&
                     ((int32_t)bearer != SmTab_partnerBearer(&g.sm.config, g.napBearer) ||
                      SmTab_findBearer(&g.sm, (int32_t)bearer) < 0))) {
            napFailed(SM_FAILURE, 2, 0);
            return;
        }
        if (nap->addr_len >= CDB_ADDR_MAX) {
            napFailed(SM_FAILURE, 2, 0);
            return;
        }
        g.nap = *nap;
        g.nap.bearer = bearer;
        g.nap.user = g.nap.password = nullptr;
        g.napSysIdx = sysIdx;
        if (g.napFallback) {
            offerBearer(g.sm.config.primary_bearer, g.napBearer);
            return;
        }
        makeCall();
        return;
    }
    if (status == CDB_ST_NOTHING) {
        napFailed(SM_BEARER_ERROR, 255, g.napBearer == g.sm.config.primary_bearer ? 0 : 1);
        return;
    }
    int32_t partner = SmTab_partnerBearer(&g.sm.config, g.napBearer);
    if (!g.napFallback && partner != SM_NO_BEARER && SmTab_findBearer(&g.sm, partner) >= 0) {
        device_Log_message(0, "FA: no NAP for bearer %d, trying bearer %d\n", (int)g.napBearer, (int)partner);
        g.napFallback = true;
        askNap(partner);
        return;
    }
    napFailed(SM_BEARER_ERROR, 255, 1);
}

/* Leaves the open session for a new one: the gateway hears a Disconnect, and requests whose methods
 * ran on it are handed over again as after a lost session. */
void leaveSession()
{
    if (g.state == ST_UP && !g.connectionless)
        disconnectSession();
    dropSession();
}

/* The connection database's answer about the open session's gateway: still the preferred one, the
 * request is served on the session; no gateway for the web session any more, the request fails as
 * a bearer without one; another gateway preferred, the session is kept aside (the requests whose
 * methods run on it go on there) and the request goes to a session with that gateway. */
void preferredGatewayAnswered(int16_t req, int status)
{
    Request *r = smHead();
    if (!r || prefCheckId(*r) != req || g.state != ST_UP || g.gwDisconnected)
        return; /* the request ended or was handed over again, or the session went, meanwhile (a
                 * session the gateway ended serves the head anew once it is released) */
    if (status == CDB_ST_OK) {
        /* The session takes the request when it has room for one more method; with none the
         * request waits for the next method's answer on it (a session granted no methods has
         * none to wait for). */
        int credit = g.connectionless ? wsp_get_unitMethodCredit(g.clSession, g.wspUser)
                                      : wsp_get_methodCredit(g.wspSession, g.wspUser);
        if (credit > 0)
            smEnd(g.dataHandle, true, SM_SUCCESS, 0, 0);
        else if (credit == 0 && (g.connectionless || sessionTakesMethods()))
            g.awaitCredit = true;
        else
            smEnd(-1, false, SM_GW_CONN_ERROR, 2, 0);
        return;
    }
    if (status == CDB_ST_NOTHING) {
        smEnd(-1, false, SM_BEARER_ERROR, 255, 0);
        return;
    }
    device_Log_message(0, "FA: the web session prefers another gateway now: the session is kept aside\n");
    const std::string url = r->url;
    const int16_t web = r->web;
    if (!parkSession())
        leaveSession();
    g.sessionWeb = web;
    establish(url);
}

/* Asks whether the open session's gateway is still the one the head request's web session
 * prefers (preferredGatewayAnswered); false when the question could not be put. */
bool askPreferredGateway(const Request &r)
{
    cdb_NapRecord nap = g.nap;
    return g.cdbUser >= 0 &&
           wapCDB_get_prefGW(g.cdbUser, prefCheckId(r), r.url.c_str(), &nap, &g.gwRecord, g.sessionUrl.c_str()) == 1;
}

/* Whether the call the open session runs on suits a request of another web session. It does: the
 * session serves that request too when its gateway is the one the request's web session prefers.
 * It does not: the session is left and the request set up anew from its own access point. */
void reuseNapAnswered(int16_t req, int status)
{
    Request *r = smHead();
    if (!r || prefCheckId(*r) != req || g.state != ST_UP || g.gwDisconnected)
        return; /* about a request that ended, or a session that went, meanwhile */
    if (status == CDB_ST_OK && g.callUp) {
        if (!askPreferredGateway(*r))
            smEnd(-1, false, SM_FAILURE, 2, 0);
        return;
    }
    device_Log_message(0, "FA: the call up does not suit web session %d: its session is left\n", r->web);
    std::string url = r->url;
    leaveSession();
    g.sessionWeb = r->web;
    establish(url);
}

void smServe();

/* The agent hands a request to the session set-up for the web session it goes through. */
void smEstablish(int16_t m, int16_t webSession)
{
    Request *r = reqAt(m);
    if (!r)
        return;
    r->web = webSession;
    if (wapSM_establishSession(g.smUser, smId(*r), SM_REQUEST_URL, r->url.c_str()) != 1)
        smReport(m, -1, false, SM_FAILURE, 2, 0);
}

/* The session set-up takes requests into its queue and serves the head. */
void smIntake(const SM_EstablishReq *e)
{
    if (e->type != SM_REQUEST_URL)
        return;
    /* The set-up works for the agent's requests only: another user's request is answered at once,
     * rather than left at the head where it would hold back every request behind it. */
    if (e->user != g.smUser) {
        smIndicate(e->user, e->req, -1, false, SM_FAILURE, 2, 0);
        return;
    }
    if (!SmQueue_append(&g.sm, e->user, e->req, e->url)) {
        smIndicate(e->user, e->req, -1, false, SM_FAILURE, 1, 0); /* two are waiting already */
        return;
    }
    if (smReq() == e->req)
        smServe();
}

/* Serves the head of the queue: the open session serves it while the request's web session still
 * prefers the gateway it runs to (for another web session, once the call it runs on is found to
 * suit that one too), else it is left and a new one set up; a set-up under way goes on for this
 * request. */
void smServe()
{
    Request *r = smHead();
    if (!r || (g.state == ST_UP && g.gwDisconnected))
        return; /* a session the gateway ended serves the head once it is released */
    int16_t webSession = r->web;
    if (g.state == ST_UP && g.sessionWeb == webSession) {
        /* The profile may have named another gateway since. */
        if (!askPreferredGateway(*r))
            smEnd(-1, false, SM_FAILURE, 2, 0);
        return;
    }
    if (g.state == ST_UP && g.callUp && g.cdbUser >= 0) {
        cdb_NapRecord nap = g.nap;
        if (wapCDB_get_prefNAP(g.cdbUser, prefCheckId(*r), r->url.c_str(), &nap) != 1)
            smEnd(-1, false, SM_FAILURE, 2, 0);
        return;
    }
    if (g.state == ST_UP) {
        device_Log_message(0, "FA: session of web session %d left for web session %d\n", g.sessionWeb, webSession);
        leaveSession();
    }
    if (g.state == ST_IDLE) {
        g.sessionWeb = webSession;
        establish(r->url);
    }
}

/* A gateway that cannot be reached gives way to the next one the connection database lists (the
 * secondary gateway), once per session set-up; without one the session fails. A Connect the
 * gateway answered with something the layer could not take (reason -1) fails the session. */
void connectFailedHandler(int32_t why)
{
    if (g.state != ST_CONNECTING && g.state != ST_SECURING)
        return;
    if (why < 0) {
        device_Log_message(0, "FA: the gateway's answer to the Connect was refused\n");
        sessionFailed(3);
        return;
    }
    const uint32_t reason = (uint32_t)why;
    /* A gateway that turned the Connect down for its protocol (PROTOERR, CONNECTERR) or answered it
     * with 400 or 500 is asked again with an older header encoding, down to 1.2, then the session
     * fails; one that could not take its segmentation (WTP's or WSP's) is asked again, once, with
     * SDUs small enough to need none. */
    bool sar = reason == WTP_AR_SAR_REFUSED || reason == WSP_REASON_SEGMENTED_CONNECT;
    bool older = reason == WSP_REASON_PROTOERR || reason == WSP_REASON_CONNECTERR || reason == 400 || reason == 500;
    if (g.state == ST_CONNECTING && (older || (sar && !sarOff()))) {
        if (sar) {
            gatewayRow().sar = 2;
        } else if (--encodingStep() <= 1) {
            encodingStep() = 1;
            sessionFailed(2);
            return;
        }
        device_Log_message(0, "FA: Connect aborted (0x%02X): connecting again\n", (unsigned)reason);
        sendConnect();
        return;
    }
    cdb_NapRecord nap = g.nap;
    g.unanswered = reason == WTP_AR_NORESPONSE;
    /* Each gateway the connection database lists is tried in turn until it has none left; the
     * bound keeps a list that never ends (or names the same gateways again) from trying for ever. */
    if (g.gatewaysTried >= kNextGateways || g.cdbUser < 0) {
        sessionFailed(reason);
        return;
    }
    device_Log_message(0, "FA: gateway unreachable (%u), trying the next one\n", (unsigned)reason);
    releaseSessionTransport();
    ++g.gatewaysTried;
    g.state = ST_GATEWAY;
    if (wapCDB_get_nextGW(g.cdbUser, kCdbGatewayReq, g.gwSysIdx, g.sessionUrl.c_str(), &nap) != 1)
        sessionFailed(reason);
}

void smHalt();

/* WSP's report about a session: status 1, the session has room for a method again (after a credit
 * query found none); status 5, the session went down with methods outstanding: every user of it
 * hears that it is lost (request -1, a gateway error {1}), so that its requests are handed over
 * once more. */
void sessionStatus(int16_t handle, int32_t status)
{
    if (status == SM_SCB_CREDIT) {
        /* Room again on the session the head request waits for: it is served there. Anywhere else
         * the report is out of place and the head request, if any, fails. */
        bool current = handle >= 0 && handle == g.dataHandle && g.state == ST_UP && !g.gwDisconnected;
        if (parkedOfHandle(handle) >= 0)
            return; /* the head request waits for no kept session */
        bool waited = g.awaitCredit && current;
        g.awaitCredit = false;
        if (waited)
            smEnd(g.dataHandle, true, SM_SUCCESS, 0, 0);
        else if (current && smHead())
            smEnd(-1, false, SM_GW_CONN_ERROR, 2, 0);
        /* A report about a session that is gone meanwhile concerns no request. */
        return;
    }
    if (status == SM_SCB_METHODS_LOST && parkedOfHandle(handle) >= 0) {
        smIndicate(g.smUser, -1, handle, false, SM_GW_CONN_ERROR, kGwSessionLost, 0);
        return;
    }
    if (status != SM_SCB_METHODS_LOST || handle < 0 || handle != g.dataHandle)
        return;
    if (g.smSession < 0) {
        smIndicate(g.smUser, -1, handle, false, SM_GW_CONN_ERROR, kGwSessionLost, 0);
        return;
    }
    for (int16_t u : g.sm.sessions[g.smSession].users)
        if (u >= 0)
            smIndicate(u, -1, handle, false, SM_GW_CONN_ERROR, kGwSessionLost, 0);
}

/* The WSP layer's session-status entry: posted, with the session's handle, so that it is handled
 * after the layer has finished. */
void wspSessionStatus(int16_t session, int32_t status)
{
    if (session != (g.connectionless ? g.clSession : g.wspSession) || g.dataHandle < 0)
        return;
    int32_t w[2] = {g.dataHandle, status};
    device_Post_message(SM_WSP_SCB_STATUS, MOD_SM, w);
}

/* The session manager's start-up is a chain of confirmations: its tables from the configuration
 * given (the stored one, or the defaults, without one) and its own WSP user with the connection
 * callbacks; then its registration with the bearer manager, whose confirmation lays out the bearer
 * rows and opens every data service they will use, one at a time; then its registration with the
 * connection database, which names the gateways and access points; that one's confirmation asks the
 * layers below for their users, gives the WTLS users the session manager's callbacks and opens the
 * push listener, and start-up is over. The kind slots are laid out at once, as this agent asks for
 * the gateway before the call is made. */
void smStartFailed(const char *why)
{
    device_Log_message(0, "SM: start-up failed: %s\n", why);
    g.openingData = false;
    if (g.wspUser >= 0)
        wsp_deregister(g.wspUser);
    g.wspUser = -1;
    /* Its data services go with the bearer manager's user. */
    if (g.bmUser >= 0)
        bm_deRegister(g.bmUser);
    g.bmUser = -1;
    if (g.cdbUser >= 0)
        wapCDB_deregister(g.cdbUser);
    g.cdbUser = -1;
    device_InitDone done = g.smInitDone;
    g.smInitDone = nullptr;
    if (done)
        done(0);
}

void smStartup(const sm_config *config, device_InitDone done)
{
    sm_config smc;
    if (config)
        smc = *config;
    else
        wapSM_get_configParams(&smc);
    /* A second start-up replaces the first's push listener too. */
    if (g.listenRow >= 0) {
        if (g.listenCl >= 0)
            wsp_close_clSession(g.listenCl);
        if (g.sm.kinds[6].socket >= 0)
            wdp_close(g.sm.kinds[6].socket);
    }
    if (g.listenPushSock >= 0)
        wdp_close(g.listenPushSock);
    g.listenPushSock = -1;
    g.listenPushDcb = -1;
    SmTab_clear(&g.sm);
    SmTab_init(&g.sm, &smc);
    SmTab_setKindSlots(&g.sm);
    g.smSession = -1;
    g.wspSession = -1;
    g.listenCl = g.listenRow = -1;
    g.callRow = -1;
    g.openingData = false;
    g.smInitDone = done;
    /* A second start-up replaces the first's registrations rather than holding two of each. */
    if (g.wspUser >= 0)
        wsp_deregister(g.wspUser);
    if (g.bmUser >= 0)
        bm_deRegister(g.bmUser);
    if (g.cdbUser >= 0)
        wapCDB_deregister(g.cdbUser);
    g.bmUser = g.cdbUser = -1;
    g.wspUser = (int16_t)wsp_register(&kSmWspCallbacks, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    wsp_set_sessionStatusEntry(wspSessionStatus);
    if (g.wspUser < 0) {
        g.wspUser = -1;
        smStartFailed("no WSP user");
        return;
    }
    static const bm_cbacks cb = {cbBmReg, cbBmCall, cbBmData, cbBmZero, wdp_read_data, cbBmUnblock};
    if (bm_register(&cb) != 1)
        smStartFailed("the bearer manager's registration could not be posted");
}

/* The next data service start-up opens: for the first row with a bearer that has a slot still
 * without one. With every slot of every such row filled the connection database is next. */
void smOpenNextDataService()
{
    for (const sm_bearer &b : g.sm.bearers) {
        if ((int32_t)b.nap.bearer == SM_NO_BEARER)
            continue;
        for (const sm_dcb_slot &d : b.dcbs)
            if (d.dcb < 0) {
                if (bm_open_dataService(g.bmUser, b.nap.bearer) != 1)
                    smStartFailed("a data service could not be asked for");
                return;
            }
    }
    g.openingData = false;
    static const cdb_Callbacks ccb = {cbCdbReg, cbCdbNap, cbCdbGw, nullptr};
    if (wapCDB_register(&ccb) != 1)
        smStartFailed("the connection database's registration could not be posted");
}

/* The bearer manager's answer to a data service asked for at start-up: its DCB goes to the first
 * free slot of the first row with one. Any other answer (no data service left) fails the start. */
void smDataServiceOpened(int16_t dcb, int status)
{
    if (!g.smInitDone)
        return;
    if (status != BM_DS_OPENED || dcb < 0) {
        smStartFailed("a data service was refused");
        return;
    }
    for (sm_bearer &b : g.sm.bearers) {
        if ((int32_t)b.nap.bearer == SM_NO_BEARER)
            continue;
        for (sm_dcb_slot &d : b.dcbs)
            if (d.dcb < 0) {
                d = {dcb, 0};
                smOpenNextDataService();
                return;
            }
    }
}

/* The bearer manager's confirmation: its user is kept, the bearer rows get their types and the
 * data services are opened. */
void smBearerRegistered(int32_t status, int16_t user)
{
    if (!g.smInitDone)
        return; /* not starting */
    if (status != 0) {
        smStartFailed("refused by the bearer manager");
        return;
    }
    g.bmUser = user;
    SmTab_setBearerRows(&g.sm);
    g.openingData = true;
    smOpenNextDataService();
}

/* The gateway's push port of start-up: a socket of the push receiver on the push bearer row's data
 * service of slot 3, listening on the push port. Without it the port would open only over the
 * first call, and a push the gateway sends before any page is fetched would find nobody. (Not on
 * the SMS row as the secure listener: datagrams of an SMS bearer begin with an octet of their own,
 * which the gateway's IP datagrams do not have.) */
void smOpenGatewayPushPort()
{
    const int row = pushBearerRow();
    sm_dcb_slot *slot = row >= 0 ? &g.sm.bearers[row].dcbs[3] : nullptr;
    if (!slot || slot->dcb < 0 || slot->state != 0)
        return;
    if (g.pushWdpUser < 0)
        g.pushWdpUser = wdp_register(cbPushReceive, 0, 0);
    const int sock = g.pushWdpUser >= 0 ? wdp_socket(g.pushWdpUser, slot->dcb, g.bmUser) : -1;
    if (sock < 0)
        return;
    wap_addr local = g.sm.bearers[row].nap;
    uint16_t port = kWapPushPort;
    if (wdp_bind(sock, &local, &port, WDP_BIND_LISTEN) != 0) {
        wdp_close(sock);
        bm_deActivate_dataService(g.bmUser, slot->dcb);
        device_Log_message(0, "SM: the push port %u could not be opened\n", (unsigned)kWapPushPort);
        return;
    }
    slot->state = 2;
    g.listenPushSock = sock;
    g.listenPushDcb = slot->dcb;
}

void smCloseGatewayPushPort()
{
    if (g.listenPushSock >= 0)
        wdp_close(g.listenPushSock);
    g.listenPushSock = -1;
    sm_dcb_slot *slot = slotOfDcb(g.listenPushDcb);
    if (slot && g.bmUser >= 0)
        bm_deActivate_dataService(g.bmUser, slot->dcb);
    if (slot)
        slot->state = 0;
    g.listenPushDcb = -1;
}

/* The push listener of start-up: WSP's WDP socket on the SMS row's data service of slot 2, bound
 * to the push port there, with a connectionless WSP session of the session manager's own; it holds
 * kind slot 6 and the first free session row. What arrives on it goes to the push handler
 * (cbWspDatagram). False when it could not be opened (what was opened is closed again). */
bool smOpenPushListener()
{
    const int row = SmTab_findBearer(&g.sm, g.sm.config.sms_bearer);
    sm_dcb_slot *slot = row >= 0 ? &g.sm.bearers[row].dcbs[2] : nullptr;
    sm_kind_slot &kind = g.sm.kinds[6];
    if (kind.socket >= 0)
        wdp_close(kind.socket);
    kind.socket = -1;
    const int sessionRow = SmSession_findFree(&g.sm);
    if (!slot || slot->dcb < 0 || sessionRow < 0)
        return false;
    const int sock = wdp_socket(g.wspWdpUser, slot->dcb, g.bmUser);
    if (sock < 0)
        return false;
    wap_addr local = g.sm.bearers[row].nap;
    uint16_t port = kSecurePushPort;
    const wsp_endpoint ep = {0, (int16_t)sock};
    int cl = -1;
    if (wdp_bind(sock, &local, &port, WDP_BIND_LISTEN) != 0 ||
        (cl = wsp_open_clSession(g.wspUser, &ep, g.sm.config.cl_param)) < 0) {
        wdp_close(sock);
        bm_deActivate_dataService(g.bmUser, slot->dcb);
        return false;
    }
    slot->state = 2;
    kind = {CDB_STACK_CL_WTLS, (int16_t)sock};
    sm_session &s = g.sm.sessions[sessionRow];
    s.flags = SM_SESS_IN_USE;
    s.handle = (int16_t)cl;
    s.bearer_row = (int16_t)row;
    s.kind_slot = 6;
    s.wsp_user = g.wspUser;
    g.listenCl = (int16_t)cl;
    g.listenRow = (int16_t)sessionRow;
    wsp_set_transportHandlers(&kTransportHandlers);
    return true;
}

/* The connection database's confirmation: the users of the layers below are asked for (one
 * missing leaves the start-up unfinished, with nothing told), the WTLS users get the session
 * manager's callbacks, the push listener opens unless push is configured off, and start-up is
 * over. A listener that cannot be opened leaves the stack without push, nothing more. */
void smCdbRegistered(int32_t status, int16_t user)
{
    if (!g.smInitDone)
        return;
    if (status != 0 || user < 0) {
        smStartFailed("refused by the connection database");
        return;
    }
    g.cdbUser = user;
    if (wsp_get_handles(&g.wspWdpUser, &g.wspWtlsUser) != WSP_OK ||
        wtp_get_userIds(&g.wtpWdpUser, &g.wtpWtlsUser) != 1 || wtls_get_userId(&g.wtlsWdpUser) != WTLS_SUCCESS ||
        g.wspWdpUser < 0 || g.wspWtlsUser < 0 || g.wtpWtlsUser < 0) {
        device_Log_message(0, "SM: start-up abandoned: the layers below named no users\n");
        g.smInitDone = nullptr;
        return;
    }
    for (int wtlsUser : {g.wtpWtlsUser, g.wspWtlsUser})
        wtls_augment_callbacks((int16_t)wtlsUser, cbWtlsSuccess, cbWtlsConnClose, cbWtlsSessClose, cbWtlsWarning,
                               wtlsUser == g.wspWtlsUser ? cbWtlsHelloCl : cbWtlsHelloCo, cbWtlsResumeStatus,
                               cbWtlsCreateStatus);
    if (g.sm.config.push_bearer != SM_NO_BEARER && !smOpenPushListener())
        device_Log_message(0, "SM: the push listener could not be opened\n");
    if (g.sm.config.push_bearer != SM_NO_BEARER)
        smOpenGatewayPushPort();
    device_InitDone done = g.smInitDone;
    g.smInitDone = nullptr;
    done(1);
}


/* The session manager's own messages. */
void handleSm(uint32_t id, void *msg)
{
    if (id == SM_INITIALIZE) {
        SmInitReq r;
        memcpy(&r, msg, sizeof r);
        device_Delete_message(msg);
        smStartup(r.config, r.done);
        delete r.config;
        return;
    }
    if (id == SM_BM_REGISTER_CONFIRM || id == SM_CDB_REGISTER_CONFIRM) {
        int32_t w[2];
        memcpy(w, msg, sizeof w);
        if (id == SM_BM_REGISTER_CONFIRM)
            smBearerRegistered(w[0], (int16_t)w[1]);
        else
            smCdbRegistered(w[0], (int16_t)w[1]);
    } else if (id == SM_WSP_SCB_STATUS) {
        int32_t w[2];
        memcpy(w, msg, sizeof w);
        sessionStatus((int16_t)w[0], w[1]);
    } else if (id == SM_WSP_DISCONNECT_IND) {
        int32_t h;
        memcpy(&h, msg, sizeof h);
        if (g.state == ST_UP && g.dataHandle == (int16_t)h && !g.connectionless) {
            device_Log_message(0, "FA: session %d released after the gateway's Disconnect\n", (int)h);
            forwardDisconnect();
            /* A request given the session before the Disconnect was taken, whose report of it was
             * still on its way then, is using it now: it is handed over too (one the status report
             * already handed over no longer names the session). */
            dropSession();
            /* A request waiting for the session's users to let it close, or queued behind it,
             * goes on to a new session. */
            if (smReq() >= 0)
                smServe();
        } else if (const int kept = parkedOfHandle((int16_t)h); kept >= 0) {
            {
                ParkedScope in(kept);
                device_Log_message(0, "FA: kept session %d released after the gateway's Disconnect\n", (int)h);
                forwardDisconnect();
            }
            dropParked(kept, false);
        }
    } else if (id == SM_WSP_CONNECTFAIL_IND) {
        int32_t w[2];
        memcpy(w, msg, sizeof w);
        connectFailedHandler(w[0]);
    } else if (id == SM_WTLS_SEC_CONN_CLOSE) {
        int32_t w[2];
        memcpy(w, msg, sizeof w);
        certificateAlerted(w[0]);
    } else if (id == SM_WSP_CONNECT_CONFIRM) {
        int32_t w[3];
        memcpy(w, msg, sizeof w);
        connectConfirmed((int16_t)w[0]);
    } else if (id == SM_WSP_REDIRECT_IND) {
        int32_t w[5];
        memcpy(w, msg, sizeof w);
        connectRedirected((int16_t)w[0], w[1] != 0, w[2] != 0);
    } else if (id == SM_RESP_SESSPROMPT) {
        int16_t user, handle;
        int32_t type, answer;
        memcpy(&user, msg, 2);
        memcpy(&handle, static_cast<char *>(msg) + 2, 2);
        memcpy(&type, static_cast<char *>(msg) + 4, 4);
        memcpy(&answer, static_cast<char *>(msg) + 8, 4);
        /* Only the user of the request being served answers. No close question is ever put: a
         * session is kept aside rather than closed for another gateway. */
        Request *head = smHead();
        if (head && user == g.smUser && handle == smReq() && type == SM_PROMPT_CERTIFICATE)
            certificateAnswered(head->user, head->id, (uint32_t)answer);
        else if (head && user == g.smUser && handle == smReq() && type == SM_PROMPT_FALLBACK)
            bearerAnswered(head->user, head->id, (uint32_t)answer);
    } else if (id == SM_REGISTER) {
        int32_t type;
        const sm_Callbacks *cb;
        memcpy(&type, msg, 4);
        memcpy(&cb, static_cast<char *>(msg) + 8, sizeof cb);
        smRegister(type, cb);
    } else if (id == SM_ESTABLISH_SESSION) {
        smIntake(static_cast<const SM_EstablishReq *>(msg));
    } else if (id == SM_CANCEL) {
        int16_t w[2];
        memcpy(w, msg, sizeof w);
        smCancel(w[0], w[1]);
    } else if (id == SM_HALT) {
        int16_t user;
        memcpy(&user, msg, 2);
        if (user == g.smUser)
            smHalt();
    } else if (id == SM_WTLS_RECV_SESS_RES_STATUS || id == SM_WTLS_RECV_SESS_ENTRY_CREATE_STATUS) {
        int16_t w[2];
        memcpy(w, msg, sizeof w);
        wtlsSessionStatus(id == SM_WTLS_RECV_SESS_RES_STATUS, w[0], w[1]);
    } else if (id == SM_WTLS_RECV_HELLO_REQUEST) {
        WtlsHelloMsg m;
        memcpy(&m, msg, sizeof m);
        if (m.connectionless && g.wspWtlsUser >= 0)
            helloRequested(m.conn, m.session, m.hasServer ? &m.server : nullptr, m.port);
    } else if (id == SM_PROCESS_REQUEST && smReq() >= 0 && (g.state == ST_IDLE || g.state == ST_UP)) {
        smServe();
    }
    device_Delete_message(msg);
}

/* A request with its body in parts is taken up (admitted or not): it no longer counts as pending
 * for its user, and the user's other requests that were told to wait only for this may go on. */
void uploadTakenUp(int16_t user, bool parts)
{
    if (!parts)
        return;
    std::vector<int16_t> goOn;
    {
        std::lock_guard<std::mutex> hold(fa_uploadLock());
        fa_addPostPending(user, -1);
        if (fa_postPending(user) > 0)
            return;
        for (auto &kv : g_uploads)
            if ((kv.first >> 16) == user && kv.second.owed && !kv.second.awaitConfirm) {
                kv.second.owed = false;
                goOn.push_back((int16_t)(kv.first & 0xFFFF));
            }
    }
    for (int16_t id : goOn)
        unblockUser(user, id);
}

/* Admission: the request takes a free method entry of its user and a place in the queue. While
 * another user has requests in the queue, only requests for the same web session join them. */
void handleGetUrl(FA_UrlReq *req)
{
    const bool parts = (req->more_flags & FA_MORE_DATA) != 0;
    /* However admission ends, the request has been taken up. */
    struct TakenUp {
        int16_t user;
        bool parts;
        ~TakenUp() { uploadTakenUp(user, parts); }
    } takenUp{req->user_id, parts};
    Request r;
    r.user = req->user_id;
    r.id = req->req_id;
    r.method = req->method;
    r.url = text(&req->bufs[FA_URL_BUF_URL]);
    fa_concat_reqHeaders(req, &r.headers);
    r.body = bytes(&req->bufs[FA_URL_BUF_BODY]);
    r.uploading = (req->more_flags & FA_MORE_DATA) != 0;
    r.flags = req->more_flags;
    r.statusOption = req->option == 1;
    for (dbuff &b : req->bufs)
        dbuff_release(&b);
    int16_t u = r.user;
    if (u < 0 || u >= g_maxUsers || u >= kUsers || !g.users[u].cb)
        return;
    User &us = g.users[u];
    int k = key(r.user, r.id);
    if (r.url.empty() || g.reqs.count(k)) {
        failRequest(r, FA_REPLY_INT_ERR, 3, 0);
        return;
    }
    int per = g_maxMethods;
    int16_t m = -1;
    for (int slot = 0; slot < per && u * per + slot < kMethodTable && m < 0; ++slot)
        if (!reqAt((int16_t)(u * per + slot)))
            m = (int16_t)(u * per + slot);
    if (m < 0) {
        failRequest(r, FA_REPLY_INT_ERR, 1, 0);
        return;
    }
    r.m = m;
    r.mstate = METH_QUEUED;
    g.reqs[k] = r;
    ++us.reqCount;
    {
        /* Known before the request can meet its session: the first part's confirmation finds it. */
        std::lock_guard<std::mutex> hold(fa_uploadLock());
        g_uploads[k] = UploadMark{parts, false};
    }
    int16_t active = activeUser();
    int16_t activeWeb = active >= 0 ? g.users[active].webSession : 0;
    int reason = 0; /* 2 failed, 3 busy with another web session */
    if (activeWeb < 0 || us.webSession < 0)
        reason = 2;
    else if (us.state == 1)
        reason = stateAction(u, m, 1, 1, 2) ? 0 : 2;
    else if (us.state != 0)
        reason = 2;
    else if (active < 0 && fa_Q_empty(&g.q))
        reason = stateAction(u, m, 0, 1, 0) ? 0 : 2;
    else if (active == u || active < 0 || activeWeb != us.webSession)
        reason = 3;
    else
        reason = stateAction(u, m, 0, 1, 2) ? 0 : 2;
    if (reason) {
        --us.reqCount;
        freeMethod(m);
        failRequest(r, FA_REPLY_INT_ERR, (uint32_t)reason, 0);
        return;
    }
}

/* A further part of a request's body. Every part is kept: a request handed over again after its
 * session was lost sends what it has so far with its method. On a connection-oriented session with
 * segmentation and reassembly, a method under way sends the part at once in its own transaction
 * (the gateway confirms it, and the user may then send the next); otherwise the body goes whole
 * with the method once its last part is in. Connectionless, where nothing confirms a part, the user
 * may send the next at once. */
void bodyPart(Request &r, const std::string &part, bool more)
{
    KeptScope on(parkedOfHandle(r.dataHandle));
    r.body += part;
    if (!more)
        r.uploading = false;
    const bool running = r.mstate == METH_SESSION && r.dataHandle == g.dataHandle && g.state == ST_UP;
    if (running && partsGoAlone() && r.slot >= 0 && !r.resultIn) {
        dbuff body;
        dbuff_init(&body);
        body.flags = DBUFF_CALLER_OWNED;
        body.buff_start = reinterpret_cast<uint8_t *>(const_cast<char *>(part.data()));
        body.buff_length = body.data_length = (uint16_t)part.size();
        const wsp_content content = {nullptr, &body};
        const wsp_method_req req = {r.method, nullptr, nullptr, &content};
        const int rc = wsp_invoke_method(g.wspSession, &req, more ? 1 : 0, (uint16_t)r.slot, 0);
        if (rc != r.slot) {
            device_Log_message(0, "FA: body part of request %d not sent (%d)\n", (int)r.m, rc);
            abortMethod(r, WSP_REASON_PEERREQ);
            failAndRemove(r.m, FA_REPLY_INT_ERR, 2, 0, true);
        }
        return;
    }
    if (running && !partsGoAlone() && more && uploadGoesOn(key(r.user, r.id)))
        unblockUser(r.user, r.id);
    if (!more)
        startMethods();
}

/* The session set-up stops: nothing is handed over any more, and the session, if one is up or
 * being set up, ends at the gateway and here, and the call it ran on with it (a call that no
 * session used stays). */
void smHalt()
{
    bool endCall = g.smSession >= 0;
    for (int i = 0; i < SM_SESSIONS; ++i)
        endCall = endCall || parkedUsed(i);
    dropAllParked(true);
    SmQueue_removeUser(&g.sm, g.smUser);
    g.awaitCredit = false;
    if (g.state == ST_CERT_PROMPT && g.wtlsConn >= 0)
        refuseSecureSession(g.wtlsConn);
    if (g.state == ST_UP && !g.connectionless)
        disconnectSession();
    SmSession_release(&g.sm, g.smSession);
    g.smSession = -1;
    releaseSessionTransport();
    g.promptUser = g.promptReq = -1;
    g.dataHandle = -1;
    g.state = ST_IDLE;
    g.gwDisconnected = false;
    if (endCall)
        releaseBearer();
}

/* A user's requests all end without a reply: methods under way are aborted at the gateway. Once no
 * user has requests, the session ends too. */
void haltUser(int16_t user)
{
    if (user < 0 || user >= kUsers || !g.users[user].cb)
        return;
    std::vector<int16_t> ms;
    for (auto &kv : g.reqs)
        if (kv.second.user == user)
            ms.push_back(kv.second.m);
    for (int16_t m : ms) {
        Request *r = reqAt(m);
        if (!r)
            continue;
        abortMethod(*r, WSP_REASON_PROTOERR);
        removeRequest(m, false);
    }
    if (activeUser() < 0 && fa_Q_empty(&g.q)) {
        wapSM_halt(g.smUser);
        g.inSm = 0;
    }
}

void handle(uint32_t id, void *msg)
{
    switch (id) {
    case FA_INITIALIZE: {
        /* The session manager has started (its tables and its WSP user are set). The agent is the
         * set-up's user: it is ready once the session manager has taken it. */
        g.smUser = -1;
        static const sm_Callbacks smcb = {faSmRegisterInd, faSmSessionInd, faSmPromptInd, faSmProgressInd};
        bool registering = wapSM_register(SM_USER_FA, &smcb) == 1;
        g.wspSession = -1;
        UAP_initialize();
        {
            /* The browser lists the gateway's certificate: WTLS keeps what it verified. */
            wtls_config c;
            wtls_get_configParams(&c);
            c.cert_info_wanted = 1;
            wtls_set_configParams(&c);
        }
        /* Segmented results need the server word posted once. */
        device_Post_FlexNumber(FLEX_SERVER_WORD);
        if (!registering && g.initDone)
            g.initDone(0);
        break;
    }
    case FA_SM_REG_IND: {
        int32_t status;
        int16_t smUser, wspUser;
        memcpy(&status, msg, 4);
        memcpy(&smUser, static_cast<char *>(msg) + 4, 2);
        memcpy(&wspUser, static_cast<char *>(msg) + 6, 2);
        smRegistered(status, smUser, wspUser);
        break;
    }
    case FA_USER_REGISTER: {
        /* The first free user entry; its requests go through web session 0 until it says otherwise. */
        const wapFA_Callbacks *cb;
        memcpy(&cb, static_cast<char *>(msg) + 16, sizeof cb);
        if (!cb || !cb->reg_reply || !cb->meth_reply || !cb->meth_prompt)
            break;
        int16_t u = 0;
        while (u < g_maxUsers && u < kUsers && g.users[u].cb)
            ++u;
        if (u >= g_maxUsers || u >= kUsers) {
            cb->reg_reply(1, -1);
            break;
        }
        User &us = g.users[u];
        us = User();
        us.cb = cb;
        memcpy(us.name, msg, 9);
        UAP_set_clientName(us.name);
        cb->reg_reply(0, u);
        break;
    }
    case FA_USER_DEREGISTER: {
        /* The user's requests end with it: none of them may reach a later user. Without an id the
         * first user of that name leaves. */
        int16_t user;
        memcpy(&user, msg, 2);
        if (user == -1) {
            char name[10] = {0};
            memcpy(name, static_cast<char *>(msg) + 2, 9);
            for (int16_t u = 0; u < kUsers && user < 0; ++u)
                if (g.users[u].cb && strcmp(g.users[u].name, name) == 0)
                    user = u;
        }
        if (user < 0 || user >= kUsers)
            break;
        for (auto it = g.reqs.begin(); it != g.reqs.end();) {
            if (it->second.user != user) {
                ++it;
                continue;
            }
            abortMethod(it->second, WSP_REASON_PROTOERR);
            if (it->second.mstate == METH_IN_SM) {
                wapSM_cancel(g.smUser, smId(it->second));
                --g.inSm;
            }
            fa_Q_RemoveElement(&g.q, it->second.m);
            forgetUpload(it->first);
            it = g.reqs.erase(it);
        }
        g.users[user] = User();
        if (g.inSm == 0 && checkNextRequest() && g.q.curr >= 0)
            sendNextRequest(-1);
        /* With nobody left to serve, the sessions and the call they ran on are not kept for a user
         * that may never come: the session manager ends them. */
        bool anyUser = false;
        for (const User &u : g.users)
            anyUser = anyUser || u.cb;
        if (!anyUser)
            wapSM_halt(g.smUser);
        uint8_t unused = 0;
        device_Post_message(FA_WRITE_CACHE_COOKIE_AT_DEREGISTER, MOD_FA, &unused);
        break;
    }
    case FA_WRITE_CACHE_COOKIE_AT_DEREGISTER:
        /* The agent keeps no cookie or cache store to write back. */
        break;
    case FA_GET_URL:
        handleGetUrl(static_cast<FA_UrlReq *>(msg));
        break;
    case FA_CONTURL: {
        auto *c = static_cast<FA_ContReq *>(msg);
        auto it = g.reqs.find(key(c->user_id, c->req_id));
        if (it != g.reqs.end())
            bodyPart(it->second, bytes(&c->data), c->more != 0);
        dbuff_release(&c->data);
        break;
    }
    case FA_STOP_URL: {
        auto *w = static_cast<int16_t *>(msg);
        auto it = g.reqs.find(key(w[0], w[1]));
        if (it != g.reqs.end()) {
            abortMethod(it->second, WSP_REASON_PROTOERR);
            removeRequest(it->second.m, true);
        }
        break;
    }
    case FA_FLOWCTRL: {
        auto *w = static_cast<int16_t *>(msg);
        if (w[3] == kAgentPass && w[0] < 0) {
            startMethods();
            startParkedMethods();
            break;
        }
        auto it = g.reqs.find(key(w[0], w[1]));
        if (it == g.reqs.end())
            break;
        Request &r = it->second;
        /* Connectionless, nothing holds a reply back for flow control: only a reply the user's own
         * answer held (which nothing else would ever release) is offered again. */
        const bool connectionless = r.stackType == 3 || r.stackType == 4;
        if (w[3] != kAgentPass && !(connectionless && w[2] != 0))
            r.blocked = w[2] != 0;
        deliverPending(r);
        break;
    }
    case FA_WSP_METH_RES_IND:
    case FA_WSP_UNIT_METH_RES_IND:
    case FA_WSP_METH_ABORT_IND:
        takeMethodInd(id, msg);
        break;
    case FA_WSP_METHCONF_IND: {
        auto *w = static_cast<int16_t *>(msg);
        methodConfirmed(w[0], w[1]);
        break;
    }
    case FA_USR_PROMPT_RESP: {
        int16_t user, req;
        int32_t type;
        uint32_t answer;
        memcpy(&user, msg, 2);
        memcpy(&req, static_cast<char *>(msg) + 2, 2);
        memcpy(&type, static_cast<char *>(msg) + 4, 4);
        memcpy(&answer, static_cast<char *>(msg) + 8, 4);
        /* The answer goes to the session set-up, which serves the request. */
        auto it = g.reqs.find(key(user, req));
        if (it == g.reqs.end() || it->second.mstate != METH_IN_SM ||
            (type != FA_PROMPT_CERTIFICATE && type != FA_PROMPT_BEARER))
            break;
        const int32_t words[2] = {(int32_t)answer, 0};
        wapSM_resp_sessPrompt(g.smUser, smId(it->second), type == FA_PROMPT_CERTIFICATE ? SM_PROMPT_CERTIFICATE
                                                                                       : SM_PROMPT_FALLBACK,
                              words);
        break;
    }
    case FA_SET_USER_OPTION: {
        int32_t w[4];
        memcpy(w, msg, sizeof w);
        if (w[0] < 0 || w[0] >= kUsers || !g.users[w[0]].cb)
            break;
        if (w[1] == FA_OPTION_WEB_SESSION)
            g.users[w[0]].webSession = (int16_t)w[2];
        else if (w[1] == FA_OPTION_PROMPT) {
            g.users[w[0]].certPrompts = w[3] != 0;
            g.users[w[0]].bearerPrompts = ((w[2] >> 8) & 0xFF) == 1;
        } else if (w[1] == FA_OPTION_STATUS)
            g.users[w[0]].statusCodes = (w[2] & 0xFF) == 1;
        break;
    }
    case FA_HALT: {
        int16_t user;
        memcpy(&user, msg, 2);
        haltUser(user);
        break;
    }
    case FA_SM_PROG_IND: {
        int16_t m;
        int32_t code;
        memcpy(&m, msg, 2);
        memcpy(&code, static_cast<char *>(msg) + 4, 4);
        progressInd(m, code);
        break;
    }
    case FA_SM_SESS_ESTB_IND: {
        EstInd e;
        memcpy(&e, msg, sizeof e);
        establishmentInd(e);
        break;
    }
    default:
        break;
    }
    device_Delete_message(msg);
}

/* The agent stops with the stack: its requests end without replies and it leaves the session
 * manager, which stops next (smShutdown). */
void faShutdown(void)
{
    {
        std::lock_guard<std::mutex> hold(fa_uploadLock());
        g_uploads.clear();
    }
    g.reqs.clear();
    g.methodInds.clear();
    for (User &u : g.users)
        u = User();
    fa_Q_init(&g.q);
    g.inSm = 0;
    wapSM_deregister(g.smUser);
    g.smUser = -1;
}

/* The session manager stops with the stack: requests still queued are dropped, the gateway hears
 * the open session's Disconnect (it would otherwise keep the session until it times out), and the
 * session's transactions, WTLS connection and socket are released before WTP and WTLS stop. The
 * call and its data services end with the bearer manager. */
void smShutdown(void)
{
    for (int16_t u = 0; u < SM_USERS; ++u)
        SmQueue_removeUser(&g.sm, u);
    dropAllParked(true);
    if (g.state == ST_UP && !g.connectionless)
        disconnectSession();
    releaseSessionTransport();
    /* The push listener of start-up closes with its session. */
    if (g.listenRow >= 0) {
        if (g.listenCl >= 0)
            wsp_close_clSession(g.listenCl);
        if (g.sm.kinds[6].socket >= 0)
            wdp_close(g.sm.kinds[6].socket);
        g.sm.kinds[6].socket = -1;
        SmSession_release(&g.sm, g.listenRow);
    }
    g.listenCl = g.listenRow = -1;
    smCloseGatewayPushPort();
    if (g.pushSock >= 0)
        wdp_close(g.pushSock);
    g.pushSock = -1;
    /* The data services opened at start-up are halted and the call cleared before the bearer manager
     * and the connection database lose their user; nothing of this session manager answers the
     * reports that causes. */
    const int16_t bmUser = g.bmUser;
    g.state = ST_IDLE;
    g.dcb = g.pushDcb = -1;
    g.callUp = g.awaitRelease = g.openingData = false;
    g.bmUser = -1;
    if (bmUser >= 0) {
        bm_halt_dataService(bmUser);
        bm_clear_call(bmUser);
        bm_deRegister(bmUser);
    }
    if (g.cdbUser >= 0)
        wapCDB_deregister(g.cdbUser);
    g.cdbUser = -1;
    for (int16_t u = 0; u < SM_USERS; ++u)
        wapSM_deregister(u);
    if (g.wspUser >= 0)
        wsp_deregister(g.wspUser);
    g.wspUser = -1;
    SmTab_clear(&g.sm);
    for (Moved &m : g.moved)
        m.used = false; /* they go with the gateway cache rows */
    g.smSession = -1;
    g.dataHandle = -1;
    g.sessionWeb = -1;
    g.state = ST_IDLE;
    g.gwDisconnected = false;
    g.cdbUser = g.bmUser = g.dcb = g.wtpUser = -1;
    g.smInitDone = nullptr;
    g.wdpSock = -1;
    g.connectHeaders.clear();
    g.connectionless = false;
    g.clSock = -1;
    if (g.clTimer >= 0)
        device_Clk_stopTimer(g.clTimer);
    g.clTimer = -1;
    g.pushWdpUser = g.pushSock = -1;
    g.pushDcb = -1;
    g.pushOpening = false;
    g.callRow = -1;
    g.secure = false;
    g.wtlsSession = g.wtlsConn = -1;
    g.gatewayName.clear();
    g.promptUser = g.promptReq = -1;
    g.alertPrompt = g.hsRetry = g.hsRetried = g.handshakeClosed = false;
    g.gwSysIdx = 0;
    g.sessionUrl.clear();
    g.gatewaysTried = 0;
    g.callUp = false;
}
} // namespace wspfa
