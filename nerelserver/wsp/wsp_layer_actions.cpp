/* The WSP layer's action sets: what the IN, TR and CT actions of a session, method or push
 * machine row do (indications to the user, PDUs and transport primitives, timers and slots). */
#include "wsp_layer_internal.h"

namespace wsplayer {
uint8_t reasonOf(const void *data)
{
    return data ? *static_cast<const uint8_t *>(data) : (uint8_t)WSP_REASON_PROTOERR;
}

const wsp_user *userOf(int16_t session)
{
    const wsp_session &s = L.sessions[session];
    return s.user >= 0 && s.user < WSP_USERS && L.users[s.user].in_use ? &L.users[s.user] : nullptr;
}

/* The session returns to its first two slots, its own and one method slot, both idle. */
void resetToNull(int16_t session)
{
    wsp_session &s = L.sessions[session];
    for (int i = 2; i < s.slot_count; ++i) {
        wtp_release_tcbs(1, &s.tcbs[i]);
        s.tcbs[i] = -1;
        s.slot_list[i] = {0, WSP_SLOT_FREE, 0, 0};
    }
    if (!s.resume_possible)
        wtp_reset_tcb(s.tcbs[0]);
    s.resume_possible = 0;
    s.slot_list[0] = {0, WSP_SLOT_SESSION, 0, 0};
    s.slot_list[1] = {0, WSP_SLOT_METHOD, 0, 0};
    for (int i = 0; i < 2; ++i) {
        wtp_set_tcbClass(s.tcbs[i], 2);
        if (!s.secure)
            wtp_clear_tcbRemoteAddr(s.tcbs[i]);
    }
    s.slot_count = 2;
    s.methods_out = s.pushes_out = 0;
    initCapabilities(s);
    s.state = WSP_S_NULL;
}

/* The session events whose data is a Reply rather than a reason byte: a Resume answered with a
 * status other than 200, and a Connect answered with a Reply (refused). Only in the state that has
 * their row: elsewhere they end the session as unexpected, and the data is the protocol error's
 * reason byte. */
bool carriesReply(const wsp_event *ev, int32_t before)
{
    return ev && ((ev->session == WSP_EV_RCV_RESUME_REFUSED && before == WSP_S_RESUMING) ||
                  (ev->session == WSP_EV_RCV_CONNECT_REFUSED && before == WSP_S_CONNECTING));
}

int in0Disconnect(int16_t session, uint16_t, const wsp_event *ev, const void *data, int32_t before)
{
    const wsp_reply *reply = carriesReply(ev, before) ? static_cast<const wsp_reply *>(data) : nullptr;
    const uint16_t status = reply ? reply->status : reasonOf(data);
    const wsp_hdr_block *headers = reply && reply->headers.length ? &reply->headers : nullptr;
    const wsp_content *content = reply ? &reply->content : nullptr;
    resetToNull(session);
    const wsp_user *u = userOf(session);
    if (!u)
        return WSP_OK;
    if (before == WSP_S_CONNECTING && u->conn.connect_fail_ind)
        u->conn.connect_fail_ind(session, status, headers, content);
    else if (before == WSP_S_RESUMING && u->suspend.disconnect_resuming_ind)
        u->suspend.disconnect_resuming_ind(session, status, headers, content);
    else if (before != WSP_S_CONNECTING && before != WSP_S_RESUMING && u->conn.disconnect_ind)
        u->conn.disconnect_ind(session, status);
    return WSP_OK;
}

void flowRule(int16_t session)
{
    wsp_session_methodIndicated(session);
}

int in6MethodAbort(int16_t session, uint16_t slot, const wsp_event *, const void *data, int32_t)
{
    const wsp_user *u = userOf(session);
    if (u && u->method.abort_ind)
        u->method.abort_ind(session, slot, reasonOf(data));
    flowRule(session);
    return WSP_OK;
}

int in11InvokeConfirmed(int16_t session, uint16_t slot, const wsp_event *, const void *, int32_t)
{
    const wsp_user *u = userOf(session);
    if (u && u->method.invoke_cnf && u->method.invoke_cnf(session, slot) != 0) {
        /* The user will not have the method: it ends at the gateway too. */
        const wsp_event abort = {WSP_EV_METHOD_LOCAL_ABORT, WSP_EV_METHOD_LOCAL_ABORT};
        const uint8_t reason = WSP_REASON_USERREQ;
        wsp_method_SM(session, slot, &abort, &reason);
    }
    return WSP_OK;
}

/* IN1: the session goes back to null and its user hears where to go instead. */
int in1Redirect(int16_t session, uint16_t, const wsp_event *, const void *data, int32_t)
{
    const wsp_Redirect *r = static_cast<const wsp_Redirect *>(data);
    resetToNull(session);
    const wsp_user *u = userOf(session);
    if (r && u && u->conn.redirect_ind)
        u->conn.redirect_ind(session, r->reuse_security ? 1 : 0, r->permanent ? 1 : 0,
                             r->addresses.empty() ? nullptr : r);
    return WSP_OK;
}

/* IN3: the Resume was answered with 200. */
int in3Resumed(int16_t session, uint16_t, const wsp_event *, const void *, int32_t)
{
    const wsp_user *u = userOf(session);
    if (u && u->suspend.resume_cnf && u->suspend.resume_cnf(session) != 0) {
        const wsp_event local = {WSP_EV_LOCAL_ABORT, WSP_EV_LOCAL_ABORT};
        const uint8_t reason = WSP_REASON_DISCONNECT;
        wsp_session_SM(session, 0, &local, &reason);
    }
    return WSP_OK;
}

/* IN4: the ConnectReply taken: the server's session id kept, the slots laid out from what was
 * granted, and the user told with the reply's headers and the negotiated capabilities. */
int in4Connected(int16_t session, uint16_t slot, const wsp_event *, const void *data, int32_t)
{
    const wsp_ConnectReply *cr = static_cast<const wsp_ConnectReply *>(data);
    if (!cr)
        return WSP_ERR_FAIL;
    const int rc = wsp_session_confirmConnect(session, cr->session, L.sessions[session].tcbs[slot]);
    if (rc != WSP_OK)
        return rc;
    const wsp_user *u = userOf(session);
    const wsp_hdr_block h = {(uint16_t)cr->headers.size(), reinterpret_cast<const uint8_t *>(cr->headers.data())};
    if (u && u->conn.connect_cnf)
        u->conn.connect_cnf(session, h.length ? &h : nullptr, &L.sessions[session].caps);
    return WSP_OK;
}

/* IN5: a Push inside the session. */
int in5Push(int16_t session, uint16_t, const wsp_event *, const void *data, int32_t)
{
    const wsp_reply *r = static_cast<const wsp_reply *>(data);
    const wsp_user *u = userOf(session);
    if (r && u && u->push.push_ind)
        u->push.push_ind(session, r->headers.length ? &r->headers : nullptr, &r->content);
    return WSP_OK;
}

/* IN7 to IN10: a method's result or a part of it; a user refusing it ends the method. */
template <int PartKind>
int inMethodResult(int16_t session, uint16_t slot, const wsp_event *, const void *data, int32_t)
{
    const wsp_reply *r = static_cast<const wsp_reply *>(data);
    if (!r)
        return WSP_ERR_FAIL;
    const wsp_user *u = userOf(session);
    const int refused = u && u->method.result_ind
                            ? u->method.result_ind(session, slot, r->status, r->headers.length ? &r->headers : nullptr,
                                                   &r->content, PartKind)
                            : 0;
    flowRule(session);
    if (refused != 0) {
        const wsp_event abort = {WSP_EV_METHOD_LOCAL_ABORT, WSP_EV_METHOD_LOCAL_ABORT};
        const uint8_t reason = WSP_REASON_USERREQ;
        wsp_method_SM(session, slot, &abort, &reason);
    }
    return WSP_OK;
}

/* IN12: a ConfirmedPush taken; without a body, or refused by the user, it is aborted. */
int in12ConfirmedPush(int16_t session, uint16_t slot, const wsp_event *, const void *data, int32_t)
{
    const wsp_reply *r = static_cast<const wsp_reply *>(data);
    const wsp_user *u = userOf(session);
    /* A push nobody takes is refused rather than left holding its slot. */
    const bool refused = !r || !r->content.body || !u || !u->cpush.cpush_ind ||
                         u->cpush.cpush_ind(session, slot, r->headers.length ? &r->headers : nullptr,
                                            &r->content) != 0;
    if (refused) {
        const wsp_event abort = {WSP_EV_METHOD_LOCAL_ABORT, WSP_EV_METHOD_LOCAL_ABORT};
        const uint8_t reason = WSP_REASON_USERREQ;
        wsp_push_SM(session, slot, &abort, &reason);
    }
    return WSP_OK;
}

int in13PushAbort(int16_t session, uint16_t slot, const wsp_event *, const void *data, int32_t)
{
    const wsp_user *u = userOf(session);
    if (u && u->cpush.push_abort_ind)
        u->cpush.push_abort_ind(session, slot, reasonOf(data));
    return WSP_OK;
}

/* Sends a PDU in the slot's transaction of the given class, to the peer when one is given. */
int sendOn(int16_t session, uint16_t slot, int tcl, const std::string &pdu, const wap_addr *peer,
           uint16_t port)
{
    wsp_session &s = L.sessions[session];
    dbuff d;
    dbuff_init(&d);
    d.buff_start = static_cast<uint8_t *>(wsp_alloc_checked(pdu.size() + 1, 1));
    if (!d.buff_start)
        return WSP_ERR_RESOURCE;
    memcpy(d.buff_start, pdu.data(), pdu.size());
    d.buff_length = (uint16_t)(pdu.size() + 1);
    d.data_length = (uint16_t)pdu.size();
    const int rc = peer ? wtp_invoke_to(s.tcbs[slot], tcl, 1, &d, s.seg_mode, s.slot_list[slot].more_data, peer, port)
                        : wtp_invoke(s.tcbs[slot], tcl, 1, &d, s.seg_mode, s.slot_list[slot].more_data);
    return rc == WTP_OK ? (int)WSP_OK : (int)WSP_ERR_FAIL;
}

/* The control blocks a Connect took beyond the session's first two go back. */
void releaseExtraSlots(wsp_session &s)
{
    for (int i = 2; i < s.slot_count; ++i) {
        wtp_release_tcbs(1, &s.tcbs[i]);
        s.tcbs[i] = -1;
        s.slot_list[i] = {0, WSP_SLOT_FREE, 0, 0};
    }
    if (s.slot_count > 2)
        s.slot_count = 2;
}


std::string blockText(const wsp_hdr_block *h)
{
    return h && h->data && h->length ? std::string(reinterpret_cast<const char *>(h->data), h->length) : std::string();
}

/* TR0: the proposal merged into the session, a control block for every method and push it allows,
 * and the Connect on the session's own slot. */
int tr0Connect(int16_t session, uint16_t, const wsp_event *, const void *data, int32_t)
{
    const ConnectReq *r = static_cast<const ConnectReq *>(data);
    if (!r)
        return WSP_ERR_FAIL;
    wsp_session &s = L.sessions[session];
    wsp_capabilities proposal;
    if (wsp_session_prepareConnect(session, r->caps, &proposal) != WSP_OK) {
        releaseExtraSlots(s);
        return WSP_ERR_FAIL;
    }
    std::string pdu;
    if (wsp_build_connect(&proposal, blockText(r->headers), &pdu) != WSP_CODEC_OK) {
        releaseExtraSlots(s);
        return WSP_ERR_RESOURCE;
    }
    if (sendOn(session, 0, 2, pdu, s.secure ? nullptr : r->peer, r->port) != WSP_OK) {
        releaseExtraSlots(s);
        return WSP_ERR_FAIL;
    }
    return WSP_OK;
}


/* TR8: the method's Get or Post, no longer than the server SDU, in the slot. */
int tr8Method(int16_t session, uint16_t slot, const wsp_event *, const void *data, int32_t)
{
    std::string pdu;
    if (wsp_build_method(static_cast<const wsp_method_req *>(data), &pdu) != WSP_CODEC_OK)
        return WSP_ERR_FAIL;
    if (pdu.size() > L.sessions[session].caps.server_sdu)
        return WSP_ERR_RESOURCE;
    return sendOn(session, slot, 2, pdu);
}

/* TR9: the next part of a method's body. */
int tr9BodyPart(int16_t session, uint16_t slot, const wsp_event *, const void *data, int32_t)
{
    const wsp_method_req *m = static_cast<const wsp_method_req *>(data);
    const dbuff *b = m && m->content ? m->content->body : nullptr;
    if (!b || !b->buff_start)
        return WSP_ERR_FAIL;
    return sendOn(session, slot, 2,
                  std::string(reinterpret_cast<const char *>(b->buff_start + b->data_offset), b->data_length));
}

/* CT10: one more method out while its machine starts it. */
int ct10NewMethod(int16_t session, uint16_t slot, const wsp_event *ev, const void *data, int32_t)
{
    wsp_session &s = L.sessions[session];
    ++s.methods_out;
    const int rc = wsp_method_SM(session, slot, ev, data);
    if (rc != WSP_OK && s.methods_out > 0)
        --s.methods_out;
    return rc;
}

int send0(int16_t session, uint16_t slot, const std::string &pdu)
{
    wsp_session &s = L.sessions[session];
    dbuff d;
    dbuff_init(&d);
    d.buff_start = static_cast<uint8_t *>(wsp_alloc_checked(pdu.size() + 1, 1));
    if (!d.buff_start)
        return WSP_ERR_RESOURCE;
    memcpy(d.buff_start, pdu.data(), pdu.size());
    d.buff_length = (uint16_t)(pdu.size() + 1);
    d.data_length = (uint16_t)pdu.size();
    return wtp_invoke(s.tcbs[slot], 0, 1, &d, s.seg_mode, s.slot_list[slot].more_data) == WTP_OK ? (int)WSP_OK
                                                                                                  : (int)WSP_ERR_FAIL;
}

/* The suspend timer: the layer's only timer, one per session, named by the session's index. */
int startSuspendTimer(int16_t session)
{
    wsp_session &s = L.sessions[session];
    if (s.suspend_timer >= 0)
        device_Clk_stopTimer(s.suspend_timer);
    s.suspend_timer = -1;
    const device_Time d = {L.cfg.suspend_timeout, 0};
    int slot = -1;
    if (!device_Clk_startTimer(&d, (uint16_t)session, MOD_WSP, &slot))
        return WSP_ERR_RESOURCE;
    s.suspend_timer = slot;
    return WSP_OK;
}

int in2Suspend(int16_t session, uint16_t, const wsp_event *ev, const void *data, int32_t)
{
    /* The session suspended by the peer or by a lost transaction waits for a resume only so long. */
    const uint32_t e = ev ? ev->session : (uint32_t)WSP_EV_CONNECT_REQ;
    if (e == WSP_EV_RCV_SESSION_PROTOERR || e == WSP_EV_RESUME_ABORTED || e == WSP_EV_SUSPENDED_RESUMABLE ||
        e == WSP_EV_METHOD_SUSPENDED) {
        int rc = startSuspendTimer(session);
        if (rc != WSP_OK)
            return rc;
    }
    const wsp_user *u = userOf(session);
    if (u && u->suspend.suspend_ind && u->suspend.suspend_ind(reasonOf(data), session) != 0) {
        const wsp_event local = {WSP_EV_LOCAL_ABORT, WSP_EV_LOCAL_ABORT};
        const uint8_t reason = WSP_REASON_DISCONNECT;
        wsp_session_SM(session, 0, &local, &reason);
    }
    return WSP_OK;
}

int tr1Suspend(int16_t session, uint16_t slot, const wsp_event *, const void *, int32_t)
{
    std::string pdu;
    if (wsp_build_suspend(L.sessions[session].server_session, &pdu) != WSP_CODEC_OK)
        return WSP_ERR_RESOURCE;
    int rc = send0(session, slot, pdu);
    return rc == WSP_OK ? startSuspendTimer(session) : rc;
}


/* TR6: the Resume naming the session, on its own slot, now the resume slot. */
int tr6Resume(int16_t session, uint16_t, const wsp_event *, const void *data, int32_t)
{
    const ResumeReq *r = static_cast<const ResumeReq *>(data);
    wsp_session &s = L.sessions[session];
    s.slot_list[0].kind = WSP_SLOT_RESUME;
    std::string pdu;
    if (wsp_build_resume(s.server_session, s.caps.client_sdu, s.caps.server_sdu, blockText(r ? r->headers : nullptr),
                         &pdu) != WSP_CODEC_OK)
        return WSP_ERR_RESOURCE;
    return sendOn(session, 0, 2, pdu);
}

/* The transaction's result acknowledged, carrying the header block when there is one (behind the
 * transport's 5 octets of headroom). */
int acknowledgeWith(int16_t tcb, const wsp_hdr_block *h)
{
    if (!h || !h->length)
        return wtp_result_res(tcb, nullptr) == WTP_OK ? (int)WSP_OK : (int)WSP_ERR_FAIL;
    dbuff d;
    dbuff_init(&d);
    d.buff_start = static_cast<uint8_t *>(wsp_alloc_checked((size_t)h->length + 5, 1));
    if (!d.buff_start)
        return WSP_ERR_RESOURCE;
    memcpy(d.buff_start + 5, h->data, h->length);
    d.buff_length = (uint16_t)(h->length + 5);
    d.data_offset = 5;
    d.data_length = h->length;
    return wtp_result_res(tcb, &d) == WTP_OK ? (int)WSP_OK : (int)WSP_ERR_FAIL;
}

/* TR11: a confirmed push acknowledged, with the headers given. */
int tr11AcknowledgePush(int16_t session, uint16_t slot, const wsp_event *, const void *data, int32_t)
{
    return acknowledgeWith(L.sessions[session].tcbs[slot], static_cast<const wsp_hdr_block *>(data));
}

int tr2Disconnect(int16_t session, uint16_t slot, const wsp_event *, const void *, int32_t)
{
    std::string pdu;
    if (wsp_build_disconnect(L.sessions[session].server_session, &pdu) != WSP_CODEC_OK)
        return WSP_ERR_RESOURCE;
    return send0(session, slot, pdu);
}

/* TR7: the result acknowledged; a method's result response still to send carries its header block. */
int tr7Acknowledge(int16_t session, uint16_t slot, const wsp_event *ev, const void *data, int32_t)
{
    return acknowledgeWith(L.sessions[session].tcbs[slot],
                           ev && ev->method == WSP_EV_RESULT_RES_SEND ? static_cast<const wsp_hdr_block *>(data) : nullptr);
}

/* A transaction the transport has already ended (the peer's abort that brought the event, or one
 * that never started) needs no abort: the method or push it carried still ends and is told. */
int abortSlot(int16_t session, uint16_t slot, const void *data)
{
    const int rc = wtp_abort(L.sessions[session].tcbs[slot], reasonOf(data));
    return rc == WTP_OK || rc == WTP_ERR_IDLE ? (int)WSP_OK : (int)WSP_ERR_FAIL;
}
int tr3AbortConnect(int16_t session, uint16_t, const wsp_event *, const void *data, int32_t)
{
    return abortSlot(session, 0, data);
}
int tr10Abort(int16_t session, uint16_t slot, const wsp_event *, const void *data, int32_t)
{
    return abortSlot(session, slot, data);
}

/* Every method (and push) still out ends through its own machine with the reason. */
void abortAll(int16_t session, uint8_t reason, bool pushes)
{
    wsp_session &s = L.sessions[session];
    if (reason != WSP_REASON_USERREQ && s.methods_out > 0 && L.statusEntry)
        L.statusEntry(session, 5);
    s.flow_flags &= (uint8_t)~1;
    const wsp_event ev = {WSP_EV_METHOD_LOCAL_ABORT, WSP_EV_METHOD_LOCAL_ABORT};
    for (uint16_t i = 1; i < s.slot_count; ++i)
        if (s.slot_list[i].kind == WSP_SLOT_METHOD && s.slot_list[i].state != WSP_M_NULL)
            wsp_method_SM(session, i, &ev, &reason);
    for (uint16_t i = 1; pushes && i < s.slot_count; ++i)
        if (s.slot_list[i].kind == WSP_SLOT_PUSH && s.slot_list[i].state != WSP_P_NULL)
            wsp_push_SM(session, i, &ev, &reason);
}
/* TR5: a suspension while resuming: the Resume's transaction and the methods end with SUSPEND,
 * then the Suspend goes out as TR1 sends it. */
int tr5SuspendWhileResuming(int16_t session, uint16_t slot, const wsp_event *ev, const void *data, int32_t before)
{
    const uint8_t reason = WSP_REASON_SUSPEND;
    if (abortSlot(session, 0, &reason) != WSP_OK)
        return WSP_ERR_FAIL;
    abortAll(session, WSP_REASON_SUSPEND, false);
    return tr1Suspend(session, slot, ev, data, before);
}

template <uint8_t Reason>
int ctAbortMethods(int16_t session, uint16_t, const wsp_event *, const void *, int32_t)
{
    abortAll(session, Reason, false);
    return WSP_OK;
}
int ct2AbortMethods(int16_t session, uint16_t, const wsp_event *, const void *data, int32_t)
{
    abortAll(session, reasonOf(data), false);
    return WSP_OK;
}
int ct4AbortAll(int16_t session, uint16_t, const wsp_event *, const void *data, int32_t)
{
    abortAll(session, reasonOf(data), true);
    return WSP_OK;
}
/* CT5: a resume: what is out on a connected session ends, every slot moves to the new endpoint and
 * peer, and the Resume goes out (TR6); a suspended session's timer stops. */
int ct5Resume(int16_t session, uint16_t slot, const wsp_event *ev, const void *data, int32_t before)
{
    const ResumeReq *r = static_cast<const ResumeReq *>(data);
    if (!r)
        return WSP_ERR_FAIL;
    wsp_session &s = L.sessions[session];
    if (before == WSP_S_CONNECTED)
        abortAll(session, WSP_REASON_USERREQ, true);
    for (int i = 0; i < s.slot_count; ++i) {
        if (r->endpoint) {
            const wap_endpoint ep = transportEndpoint(*r->endpoint);
            if (wtp_set_tcbEndpoint(s.tcbs[i], &ep, r->secure) != WTP_OK)
                return WSP_ERR_FAIL;
        }
        if (r->peer && !r->secure && wtp_set_tcbRemoteAddr(s.tcbs[i], r->peer, r->port) != WTP_OK)
            return WSP_ERR_FAIL;
    }
    s.secure = r->secure;
    const int rc = tr6Resume(session, slot, ev, data, before);
    if (rc != WSP_OK)
        return rc;
    s.resume_possible = 0;
    if (before == WSP_S_SUSPENDED && s.suspend_timer >= 0) {
        device_Clk_stopTimer(s.suspend_timer);
        s.suspend_timer = -1;
    }
    return WSP_OK;
}

int ct11StopSuspendTimer(int16_t session, uint16_t, const wsp_event *, const void *, int32_t)
{
    wsp_session &s = L.sessions[session];
    if (s.suspend_timer >= 0)
        device_Clk_stopTimer(s.suspend_timer);
    s.suspend_timer = -1;
    return WSP_OK;
}

int ctMethodMachine(int16_t session, uint16_t slot, const wsp_event *ev, const void *data, int32_t)
{
    return wsp_method_SM(session, slot, ev, data);
}
int ctPushMachine(int16_t session, uint16_t slot, const wsp_event *ev, const void *data, int32_t)
{
    return wsp_push_SM(session, slot, ev, data);
}

int mc0Done(int16_t session, uint16_t slot, const wsp_event *, const void *, int32_t)
{
    wsp_session &s = L.sessions[session];
    if (s.methods_out > 0)
        --s.methods_out;
    s.slot_list[slot].confirmed = 0;
    return WSP_OK;
}
int mc1Confirmed(int16_t session, uint16_t slot, const wsp_event *, const void *, int32_t)
{
    L.sessions[session].slot_list[slot].confirmed = 1;
    return WSP_OK;
}
int mc2Closed(int16_t session, uint16_t slot, const wsp_event *ev, const void *data, int32_t before)
{
    mc0Done(session, slot, ev, data, before);
    return wtp_reset_tcb(L.sessions[session].tcbs[slot]) == WTP_OK ? (int)WSP_OK : (int)WSP_ERR_MOR;
}
int pc0Indicated(int16_t session, uint16_t, const wsp_event *, const void *, int32_t)
{
    ++L.sessions[session].pushes_out;
    return WSP_OK;
}
int pc1Done(int16_t session, uint16_t slot, const wsp_event *, const void *, int32_t)
{
    wsp_session &s = L.sessions[session];
    if (s.pushes_out > 0)
        --s.pushes_out;
    s.slot_list[slot].confirmed = 0;
    return WSP_OK;
}

wsp_action_sets makeLayerActions()
{
    wsp_action_sets a{};
    a.in[WSP_IN_DISCONNECT] = in0Disconnect;
    a.in[WSP_IN_REDIRECT] = in1Redirect;
    a.in[WSP_IN_SUSPEND] = in2Suspend;
    a.in[WSP_IN_RESUME_CNF] = in3Resumed;
    a.in[WSP_IN_CONNECT_CNF] = in4Connected;
    a.in[WSP_IN_PUSH] = in5Push;
    a.in[WSP_IN_METHOD_ABORT] = in6MethodAbort;
    a.in[WSP_IN_METHOD_RESULT] = inMethodResult<1>;
    a.in[WSP_IN_METHOD_RESULT_FIRST] = inMethodResult<2>;
    a.in[WSP_IN_METHOD_RESULT_PART] = inMethodResult<3>;
    a.in[WSP_IN_METHOD_RESULT_LAST] = inMethodResult<4>;
    a.in[WSP_IN_CONFIRMED_PUSH] = in12ConfirmedPush;
    a.in[WSP_IN_METHOD_INVOKE_CNF] = in11InvokeConfirmed;
    a.in[WSP_IN_PUSH_ABORT] = in13PushAbort;
    a.tr[WSP_TR_CONNECT] = tr0Connect;
    a.tr[WSP_TR_SUSPEND_RESUMING] = tr5SuspendWhileResuming;
    a.tr[WSP_TR_RESUME] = tr6Resume;
    a.tr[WSP_TR_ACK_PUSH] = tr11AcknowledgePush;
    a.ct[WSP_CT_RESUME] = ct5Resume;
    a.tr[WSP_TR_METHOD] = tr8Method;
    a.tr[WSP_TR_BODY_PART] = tr9BodyPart;
    a.ct[WSP_CT_NEW_METHOD] = ct10NewMethod;
    a.tr[WSP_TR_SUSPEND] = tr1Suspend;
    a.tr[WSP_TR_DISCONNECT] = tr2Disconnect;
    a.tr[WSP_TR_ABORT_CONNECT] = a.tr[WSP_TR_ABORT_RESUME] = tr3AbortConnect;
    a.tr[WSP_TR_ACK] = tr7Acknowledge;
    a.tr[WSP_TR_ABORT] = tr10Abort;
    a.ct[WSP_CT_ABORT_METHODS_DISC] = ctAbortMethods<WSP_REASON_DISCONNECT>;
    a.ct[WSP_CT_ABORT_METHODS_SUSP] = ctAbortMethods<WSP_REASON_SUSPEND>;
    a.ct[WSP_CT_ABORT_METHODS] = ct2AbortMethods;
    a.ct[WSP_CT_ABORT_METHODS_CONN] = ctAbortMethods<WSP_REASON_CONNECTERR>;
    a.ct[WSP_CT_ABORT_ALL] = ct4AbortAll;
    a.ct[WSP_CT_METHOD_SM] = a.ct[WSP_CT_METHOD_SM_8] = ctMethodMachine;
    a.ct[WSP_CT_PUSH_SM] = a.ct[WSP_CT_PUSH_SM_9] = ctPushMachine;
    a.ct[WSP_CT_STOP_SUSPEND_TIMER] = ct11StopSuspendTimer;
    a.method_counter[WSP_MC_DONE] = mc0Done;
    a.method_counter[WSP_MC_CONFIRMED] = mc1Confirmed;
    a.method_counter[WSP_MC_CLOSED] = mc2Closed;
    a.push_counter[WSP_PC_INDICATED] = pc0Indicated;
    a.push_counter[WSP_PC_DONE] = pc1Done;
    a.push_counter[WSP_PC_CONFIRMED] = mc1Confirmed;
    return a;
}
const wsp_action_sets kLayerActions = makeLayerActions();
} // namespace wsplayer
