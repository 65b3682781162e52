/* The WSP layer's tables and registration (see wsp_layer.h). */
#include "wsp_layer.h"

#include "stackfile.h"
#include "wtls.h"

#include <stdlib.h>
#include <string.h>

namespace {
const wsp_config kDefaults = {4096, 4096, 0xF0, 6, 2, 50, 2, 3, 3};

struct Layer {
    wsp_config cfg;
    wsp_user users[WSP_USERS];
    wsp_session sessions[WSP_SESSIONS];
    wsp_cl_session cl[WSP_CL_SESSIONS];
    int wtpUser = -1, wdpUser = -1, wtlsUser = -1;
    wsp_transport_handlers handlers;
} L;

/* The configured counts, never beyond the tables. */
int maxUsers() { return L.cfg.max_users < (int)WSP_USERS ? (int)L.cfg.max_users : (int)WSP_USERS; }
int maxSessions() { return L.cfg.max_sessions < (int)WSP_SESSIONS ? (int)L.cfg.max_sessions : (int)WSP_SESSIONS; }

bool validSession(int16_t s) { return s >= 0 && s < WSP_SESSIONS && L.sessions[s].user != WSP_FREE; }
bool validCl(int16_t s) { return s >= 0 && s < WSP_CL_SESSIONS && L.cl[s].user != WSP_FREE; }

wap_endpoint transportEndpoint(const wsp_endpoint &ep)
{
    wap_endpoint w = {ep.kind == 1 ? (uint32_t)WAP_ENDPOINT_WTLS : (uint32_t)WAP_ENDPOINT_WDP, (uint16_t)ep.sock};
    return w;
}

void initCapabilities(wsp_session &s)
{
    free(s.caps.ext_methods);
    free(s.caps.code_pages);
    memset(&s.caps, 0, sizeof s.caps);
    s.caps.client_sdu = L.cfg.client_sdu;
    s.caps.server_sdu = L.cfg.server_sdu;
    s.caps.method_mor = L.cfg.method_mor;
}

void resetSession(wsp_session &s)
{
    s.user = WSP_FREE;
    s.server_session = 0;
    s.secure = 0;
    s.state = WSP_S_NULL;
    initCapabilities(s);
    s.suspend_timer = -1;
    s.slot_count = 0;
    for (int i = 0; i < WSP_SLOTS; ++i) {
        s.slot_list[i] = {0, WSP_SLOT_FREE, 0, 0};
        s.tcbs[i] = -1;
    }
    s.seg_mode = 0;
    s.pushes_out = s.methods_out = 0;
    s.resume_possible = 0;
    s.flow_flags = 0;
}

void resetCl(wsp_cl_session &c)
{
    free(c.ids);
    memset(&c, 0, sizeof c);
    c.user = WSP_FREE;
}

/* A session that is not null ends at its user's request: its user hears the disconnect. */
int endSession(int16_t index)
{
    wsp_session &s = L.sessions[index];
    if (s.state == WSP_S_NULL)
        return WSP_OK;
    s.state = WSP_S_NULL;
    const wsp_user &u = L.users[s.user];
    if (u.in_use && u.conn.disconnect_ind)
        u.conn.disconnect_ind(index, WSP_REASON_USERREQ);
    return WSP_OK;
}

/* Gives a session's control blocks back to WTP and frees the entry. */
void freeSession(int16_t index)
{
    wsp_session &s = L.sessions[index];
    wtp_release_tcbs(WSP_SLOTS, s.tcbs);
    resetSession(s);
}

void copyGroups(wsp_user &u, const wsp_cb_connection *g1, const wsp_cb_method *g2, const wsp_cb_push *g3,
                const wsp_cb_cpush *g4, const wsp_cb_suspend *g5, const wsp_cb_connectionless *g6,
                const wsp_cb_other *g7)
{
    if (g1) u.conn = *g1;
    if (g2) u.method = *g2;
    if (g3) u.push = *g3;
    if (g4) u.cpush = *g4;
    if (g5) u.suspend = *g5;
    if (g6) u.cl = *g6;
    if (g7) u.other = *g7;
}

/* The transport's indications, passed to whoever runs the session machines for now. */
int trInvokeInd(int16_t u, uint16_t v, int16_t tcb, int tcl, int up, dbuff *d)
{
    if (L.handlers.wtp.invoke_ind)
        return L.handlers.wtp.invoke_ind(u, v, tcb, tcl, up, d);
    dbuff_release(d);
    return 1;
}
int trInvokeCnf(int16_t u, uint16_t v, int16_t tcb, const wtp_event *ev)
{
    return L.handlers.wtp.cnf_ind ? L.handlers.wtp.cnf_ind(u, v, tcb, ev) : 1;
}
int trResultInd(int16_t u, uint16_t v, int16_t tcb, dbuff *d, uint16_t sarMode, int complete)
{
    if (L.handlers.wtp.result_ind)
        return L.handlers.wtp.result_ind(u, v, tcb, d, sarMode, complete);
    dbuff_release(d);
    return 1;
}
int trAbortInd(int16_t u, uint16_t v, int16_t tcb, uint8_t type, uint8_t reason)
{
    return L.handlers.wtp.abort_ind ? L.handlers.wtp.abort_ind(u, v, tcb, type, reason) : 1;
}
int trResultCnf(int16_t u, uint16_t v, int16_t tcb)
{
    return L.handlers.wtp.done_ind ? L.handlers.wtp.done_ind(u, v, tcb) : 1;
}
int clReceive(const wap_endpoint *ep, const wap_addr *src, uint16_t port, dbuff *d)
{
    if (L.handlers.cl_receive)
        return L.handlers.cl_receive(ep, src, port, d);
    dbuff_release(d);
    return 1;
}
} // namespace

int wsp_initialize(const wsp_config *config)
{
    L.cfg = config ? *config : kDefaults;
    L.wtpUser = L.wdpUser = L.wtlsUser = -1;
    if (L.cfg.max_users == 0)
        return L.cfg.max_sessions == 0 && L.cfg.max_cl_sessions == 0 ? WSP_OK : WSP_ERR_FAIL;
    if (L.cfg.max_sessions != 0) {
        static const wtp_callbacks cb = {trInvokeInd, trInvokeCnf, trResultInd, trAbortInd, trResultCnf};
        L.wtpUser = wtp_register(&cb);
        if (L.wtpUser < 0)
            return WSP_ERR_FAIL;
    }
    L.wdpUser = wdp_register(clReceive, 0, 0);
    if (L.wdpUser < 0)
        return WSP_ERR_FAIL;
    L.wtlsUser = wtls_register(clReceive);
    if (L.wtlsUser < 0)
        return WSP_ERR_FAIL;
    for (wsp_user &u : L.users)
        memset(&u, 0, sizeof u);
    /* Every entry starts free whatever the configuration, so no entry is ever read half set. */
    for (wsp_session &s : L.sessions)
        resetSession(s);
    for (wsp_cl_session &c : L.cl)
        resetCl(c);
    return WSP_OK;
}

int wsp_get_configParams(wsp_config *out)
{
    if (out)
        *out = L.cfg;
    return WSP_OK;
}

int wsp_set_configParams(const wsp_config *config)
{
    if (config)
        L.cfg = *config;
    return WSP_OK;
}

int wsp_register(const wsp_cb_connection *g1, const wsp_cb_method *g2, const wsp_cb_push *g3, const wsp_cb_cpush *g4,
                 const wsp_cb_suspend *g5, const wsp_cb_connectionless *g6, const wsp_cb_other *g7)
{
    for (int16_t i = 0; i < maxUsers(); ++i)
        if (!L.users[i].in_use) {
            memset(&L.users[i], 0, sizeof L.users[i]);
            copyGroups(L.users[i], g1, g2, g3, g4, g5, g6, g7);
            L.users[i].in_use = 1;
            return i;
        }
    return WSP_ERR_NOUSER;
}

int wsp_augment_callbacks(int16_t user, const wsp_cb_connection *g1, const wsp_cb_method *g2, const wsp_cb_push *g3,
                          const wsp_cb_cpush *g4, const wsp_cb_suspend *g5, const wsp_cb_connectionless *g6,
                          const wsp_cb_other *g7)
{
    if (user < 0 || user >= maxUsers() || !L.users[user].in_use)
        return WSP_ERR_BADUSER;
    copyGroups(L.users[user], g1, g2, g3, g4, g5, g6, g7);
    return 1;
}

int wsp_get_callbacks(int16_t user, wsp_cb_connection *g1, wsp_cb_method *g2, wsp_cb_push *g3, wsp_cb_cpush *g4,
                      wsp_cb_suspend *g5, wsp_cb_connectionless *g6, wsp_cb_other *g7)
{
    if (user < 0 || user >= maxUsers() || !L.users[user].in_use)
        return WSP_ERR_BADUSER;
    const wsp_user &u = L.users[user];
    if (g1) *g1 = u.conn;
    if (g2) *g2 = u.method;
    if (g3) *g3 = u.push;
    if (g4) *g4 = u.cpush;
    if (g5) *g5 = u.suspend;
    if (g6) *g6 = u.cl;
    if (g7) *g7 = u.other;
    return 1;
}

int wsp_deregister(int16_t user)
{
    if (user < 0 || user >= WSP_USERS || !L.users[user].in_use)
        return WSP_ERR_BADUSER;
    int rc = WSP_OK;
    for (int16_t s = 0; s < WSP_SESSIONS; ++s)
        if (L.sessions[s].user == user) {
            rc = endSession(s);
            freeSession(s);
        }
    for (wsp_cl_session &c : L.cl)
        if (c.user == user)
            resetCl(c);
    L.users[user].in_use = 0;
    return rc;
}

int wsp_shutdown(void)
{
    int rc = WSP_OK;
    for (int16_t u = 0; u < WSP_USERS; ++u)
        if (L.users[u].in_use)
            rc = wsp_deregister(u);
    if (L.wtpUser >= 0) {
        rc = wtp_deregister((int16_t)L.wtpUser);
        L.wtpUser = -1;
    }
    return rc;
}

int wsp_create_session(int16_t user, const wsp_endpoint *ep, uint8_t secure)
{
    if (user < 0 || user >= WSP_USERS || !L.users[user].in_use || !ep)
        return WSP_ERR_BADUSER;
    int16_t index = -1;
    for (int16_t s = 0; s < WSP_SESSIONS && index < 0; ++s)
        if (L.sessions[s].user == WSP_FREE)
            index = s;
    if (index < 0 || index >= maxSessions())
        return WSP_ERR_NOSESSION;
    wsp_session &s = L.sessions[index];
    wap_endpoint w = transportEndpoint(*ep);
    int16_t got[2] = {-1, -1};
    int n = wtp_alloc_tcbs((int16_t)L.wtpUser, (uint16_t)index, &w, secure, 2, got);
    if (n != 2) {
        wtp_release_tcbs(2, got);
        return WSP_ERR_FAIL;
    }
    /* The two blocks' transaction class is not fixed here: while the fetch agent runs the
     * session's transactions itself it sends its class-0 Disconnect on whichever block is idle, and
     * WTP adds a fixed class to the class an invoke asks for. */
    resetSession(s);
    s.tcbs[0] = got[0];
    s.tcbs[1] = got[1];
    s.slot_list[0] = {0, WSP_SLOT_SESSION, 0, 0};
    s.slot_list[1] = {0, WSP_SLOT_METHOD, 0, 0};
    s.user = user;
    s.slot_count = 2;
    s.secure = secure;
    return index;
}

int wsp_delete_session(int16_t session)
{
    if (!validSession(session))
        return WSP_ERR_NOSESSION;
    int rc = endSession(session);
    freeSession(session);
    return rc;
}

int wsp_set_sessionAddress(int16_t session, const wsp_endpoint *ep, uint8_t secure)
{
    if (!validSession(session) || !ep)
        return WSP_ERR_NOSESSION;
    wsp_session &s = L.sessions[session];
    if (s.state != WSP_S_NULL && s.state != WSP_S_SUSPENDED)
        return WSP_ERR_STATE;
    wap_endpoint w = transportEndpoint(*ep);
    for (int i = 0; i < WSP_SLOTS; ++i)
        if (s.tcbs[i] >= 0 && wtp_set_tcbEndpoint(s.tcbs[i], &w, secure) != WTP_OK)
            return WSP_ERR_FAIL;
    s.secure = secure;
    return WSP_OK;
}

int wsp_get_remoteAddr(int16_t session, wap_addr *addr, uint16_t *port)
{
    if (!validSession(session) || !addr || !port)
        return WSP_ERR_NOADDR;
    return wtp_get_tcbRemoteAddr(L.sessions[session].tcbs[0], addr, port) == WTP_OK ? WSP_OK : WSP_ERR_NOADDR;
}

int wsp_open_clSession(int16_t user, const wsp_endpoint *ep, uint16_t capacity)
{
    if (!ep)
        return WSP_ERR_NOCLSESSION;
    for (int16_t i = 0; i < WSP_CL_SESSIONS; ++i) {
        wsp_cl_session &c = L.cl[i];
        if (c.user != WSP_FREE)
            continue;
        c.user = user;
        c.endpoint = *ep;
        c.capacity = capacity;
        c.outstanding = 0;
        c.flags = 0;
        c.ids = static_cast<uint8_t *>(malloc(capacity ? capacity : 1));
        if (!c.ids) {
            /* Nobody could close an entry whose opening failed: it is free again. */
            resetCl(c);
            return WSP_ERR_NOMEM;
        }
        memset(c.ids, WSP_CL_FREE_ID, capacity);
        return i;
    }
    return WSP_ERR_NOCLSESSION;
}

int wsp_close_clSession(int16_t clSession)
{
    if (!validCl(clSession))
        return WSP_ERR_NOCLSESSION;
    wsp_cl_session &c = L.cl[clSession];
    const wsp_user *u = c.user >= 0 && c.user < WSP_USERS && L.users[c.user].in_use ? &L.users[c.user] : nullptr;
    for (uint16_t i = 0; c.ids && i < c.outstanding && i < c.capacity; ++i)
        if (c.ids[i] != WSP_CL_FREE_ID && u && u->cl.unit_result_ind)
            u->cl.unit_result_ind(clSession, c.ids[i], WSP_REASON_PEERREQ, nullptr, nullptr);
    resetCl(c);
    return WSP_OK;
}

int wsp_set_clAddress(int16_t clSession, const wsp_endpoint *ep)
{
    if (!validCl(clSession) || !ep)
        return WSP_ERR_NOCLSESSION;
    L.cl[clSession].endpoint = *ep;
    return WSP_OK;
}

int wsp_get_handles(int *wdpHandle, int *wtlsHandle)
{
    if (!wdpHandle)
        return WSP_ERR_BADUSER;
    *wdpHandle = L.wdpUser;
    if (wtlsHandle)
        *wtlsHandle = L.wtlsUser;
    return WSP_OK;
}

const wsp_session *wsp_session_at(int16_t session)
{
    return session >= 0 && session < WSP_SESSIONS ? &L.sessions[session] : nullptr;
}

const wsp_cl_session *wsp_cl_session_at(int16_t clSession)
{
    return clSession >= 0 && clSession < WSP_CL_SESSIONS ? &L.cl[clSession] : nullptr;
}

const wsp_user *wsp_user_at(int16_t user)
{
    return user >= 0 && user < WSP_USERS ? &L.users[user] : nullptr;
}

void wsp_set_transportHandlers(const wsp_transport_handlers *h)
{
    if (h)
        L.handlers = *h;
    else
        memset(&L.handlers, 0, sizeof L.handlers);
}

int wsp_get_wtpUser(void) { return L.wtpUser; }

void wsp_session_setState(int16_t session, int32_t state)
{
    if (validSession(session))
        L.sessions[session].state = state;
}

int wsp_session_addMethodSlots(int16_t session, int count)
{
    if (!validSession(session) || count <= 0)
        return 0;
    wsp_session &s = L.sessions[session];
    wap_endpoint ep;
    int secure = 0;
    if (wtp_get_tcbEndpoint(s.tcbs[0], &ep, &secure) != WTP_OK)
        return 0;
    int added = 0;
    while (added < count && s.slot_count < WSP_SLOTS) {
        int16_t t = -1;
        if (wtp_alloc_tcbs((int16_t)L.wtpUser, (uint16_t)session, &ep, secure, 1, &t) != 1)
            break;
        s.tcbs[s.slot_count] = t;
        s.slot_list[s.slot_count] = {0, WSP_SLOT_METHOD, 0, 0};
        ++s.slot_count;
        ++added;
    }
    return added;
}
