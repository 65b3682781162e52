/* The WSP layer's tables and registration, session records, capabilities and requests (see
 * wsp_layer.h); the action sets its machines run are wsp_layer_actions.cpp. */
#include "wsp_layer_internal.h"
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

using namespace wsplayer;

namespace wsplayer {
// Taken by wsp_initialize when it is given no configuration. The values are positional, so a field
// moved or added in wsp_config shifts their meaning here without a compile error as long as the
// types still convert.
const wsp_config kDefaults = {4096, 4096, 0xF0, 6, 2, 50, 2, 3, 3};


/* The configured counts, never beyond the tables. */
int maxUsers() { return L.cfg.max_users < (int)WSP_USERS ? (int)L.cfg.max_users : (int)WSP_USERS; }
// Both counts are worked out from L.cfg at each call, so a change through wsp_set_configParams
// takes effect at once. They limit what can be newly handed out, while the tables keep their
// compiled size.
int maxSessions() { return L.cfg.max_sessions < (int)WSP_SESSIONS ? (int)L.cfg.max_sessions : (int)WSP_SESSIONS; }

// An entry is in use when its user is not WSP_FREE. That is separate from the session's state: a
// session that was created but not connected is valid and in WSP_S_NULL. The range test comes
// first, so a negative or too large handle never indexes the table.
bool validSession(int16_t s) { return s >= 0 && s < WSP_SESSIONS && L.sessions[s].user != WSP_FREE; }
bool validCl(int16_t s) { return s >= 0 && s < WSP_CL_SESSIONS && L.cl[s].user != WSP_FREE; }

// Kind 1 becomes a WTLS endpoint and every other kind a WDP one. The socket is cut to 16 bits
// here, and wsp_cl_receive makes the same cut when it compares a socket with a transport handle.
wap_endpoint transportEndpoint(const wsp_endpoint &ep)
{
    wap_endpoint w = {ep.kind == 1 ? (uint32_t)WAP_ENDPOINT_WTLS : (uint32_t)WAP_ENDPOINT_WDP, (uint16_t)ep.sock};
    return w;
}

/* A session has ten slots: its own, the class-0 one, and at most eight methods and pushes. */
enum { kOutstandingMax = WSP_SLOTS - 2 };

/* The working copy before any Connect: the largest SDUs the phone takes, the configured outstanding
 * requests (pushes only where confirmed push is offered), no options, no lists. */
void initCapabilities(wsp_session &s)
{
    // The lists are freed before the memset, which would otherwise lose the pointers to them. The
    // record must therefore hold null or lists it owns whenever this is called.
    wsp_free_capabilityLists(&s.caps);
    memset(&s.caps, 0, sizeof s.caps);
    if (device_Feature_SAR() == 1) {
        s.seg_mode = 1;
        s.caps.client_sdu = s.caps.server_sdu = WSP_SAR_SDU;
    } else {
        s.caps.client_sdu = s.caps.server_sdu = WSP_LAYER_SDU;
    }
    // Methods are served first and pushes get what is left. With 6 methods and 5 pushes
    // configured, m stays 6 and p is cut to 8 - 6 = 2; with 10 methods, m becomes 8 and p becomes
    // 0. Because the sum stays within WSP_SLOTS - 2, the session's own slot and the class-0 slot
    // still fit in the table.
    uint16_t m = L.cfg.method_mor, p = device_Feature_ConfirmedPush() == 1 ? L.cfg.push_mor : 0;
    /* A configuration asking for more than the slots hold is cut to them. */
    if (m > kOutstandingMax)
        m = kOutstandingMax;
    if (p > kOutstandingMax - m)
        p = (uint16_t)(kOutstandingMax - m);
    s.caps.method_mor = m;
    s.caps.push_mor = p;
}

// Overwrites the control block handles with -1 without releasing them, so blocks still held must
// go back to WTP first, as freeSession does. A suspend timer is not stopped here either:
// wsp_timeout notices that the stored timer no longer matches and drops the late expiry.
void resetSession(wsp_session &s)
{
    s.user = WSP_FREE;
    s.server_session = 0;
    s.secure = 0;
    s.state = WSP_S_NULL;
    s.seg_mode = 0;
    initCapabilities(s);
    // No timer. Zero cannot stand for that, because wsp_timeout compares this field with the timer
    // slot that expired.
    s.suspend_timer = -1;
    s.slot_count = 0;
    for (int i = 0; i < WSP_SLOTS; ++i) {
        s.slot_list[i] = {0, WSP_SLOT_FREE, 0, 0};
        s.tcbs[i] = -1;
    }
    s.pushes_out = s.methods_out = 0;
    s.resume_possible = 0;
    s.flow_flags = 0;
    s.enc_version = WSP_ENC_NEWEST;
}

void resetCl(wsp_cl_session &c)
{
    // The id table belongs to the entry and has to be freed before the memset clears the pointer.
    // Freeing a null pointer does nothing, so entries that were never opened can pass through here
    // as well.
    free(c.ids);
    memset(&c, 0, sizeof c);
    c.user = WSP_FREE;
    c.enc_version = WSP_ENC_NEWEST;
}

/* A session that is not null ends at its user's request: its user hears the disconnect. */
int endSession(int16_t index)
{
    // The index must be that of a session in use, since s.user is used below to index the user
    // table without a check. The control blocks stay with the session; wsp_deregister and
    // wsp_delete_session call freeSession right after this.
    wsp_session &s = L.sessions[index];
    if (s.state == WSP_S_NULL)
        return WSP_OK;
    // The state changes before the user is called, so a handler that calls back into the layer
    // finds the session already ended; wsp_disconnect, for example, then answers WSP_ERR_STATE.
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
    // The whole array is passed, unused entries with their -1 included. This has to come before
    // resetSession, which overwrites the handles.
    wtp_release_tcbs(WSP_SLOTS, s.tcbs);
    resetSession(s);
}

// A null group leaves the user's present handlers alone, while a given group replaces the old one
// whole. A null member in a given group therefore removes a handler that was installed earlier.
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

/* The transport's indications: to the handlers installed (the fetch agent's, which pass on to the
 * layer all but the gateway's invokes), else to the layer's own machines. The layer ends what it refuses itself, so WTP is
 * always answered as served (a negative answer would make WTP abort the transaction again). */
int trInvokeInd(int16_t u, uint16_t v, int16_t tcb, int tcl, int up, dbuff *d)
{
    if (L.handlers.wtp.invoke_ind)
        return L.handlers.wtp.invoke_ind(u, v, tcb, tcl, up, d);
    wsp_tr_invoke_ind(u, v, tcb, tcl, up, d);
    return 1;
}
int trInvokeCnf(int16_t u, uint16_t v, int16_t tcb, const wtp_event *ev)
{
    // An installed handler sees each confirmation unfiltered and its answer goes back to WTP.
    // Without one, only the two indications tested below reach the layer's machine; the others are
    // dropped and still answered with 1.
    if (L.handlers.wtp.cnf_ind)
        return L.handlers.wtp.cnf_ind(u, v, tcb, ev);
    /* A part of a body that goes on later is confirmed as "more data". */
    if (ev && (ev->indication == WTP_IND_INVOKE_CNF || ev->indication == WTP_IND_MORE_DATA))
        wsp_tr_invoke_cnf(u, v, tcb, ev);
    return 1;
}
int trResultInd(int16_t u, uint16_t v, int16_t tcb, dbuff *d, uint16_t sarMode, int complete)
{
    if (L.handlers.wtp.result_ind)
        return L.handlers.wtp.result_ind(u, v, tcb, d, sarMode, complete);
    wsp_tr_result_ind(u, v, tcb, d, sarMode, complete);
    return 1;
}
int trAbortInd(int16_t u, uint16_t v, int16_t tcb, uint8_t type, uint8_t reason)
{
    if (L.handlers.wtp.abort_ind)
        return L.handlers.wtp.abort_ind(u, v, tcb, type, reason);
    wsp_tr_abort_ind(u, v, tcb, type, reason);
    return 1;
}
int trResultCnf(int16_t u, uint16_t v, int16_t tcb)
{
    if (L.handlers.wtp.done_ind)
        return L.handlers.wtp.done_ind(u, v, tcb);
    wsp_tr_result_cnf(u, v, tcb);
    return 1;
}
// Registered with both WDP and WTLS. The endpoint passed along tells the two apart, and
// wsp_cl_receive uses it to find the session.
int clReceive(const wap_endpoint *ep, const wap_addr *src, uint16_t port, dbuff *d)
{
    if (L.handlers.cl_receive)
        return L.handlers.cl_receive(ep, src, port, d);
    wsp_cl_receive(ep, src, port, d);
    return 1;
}
} // namespace wsplayer

int wsp_initialize(const wsp_config *config)
{
    L.cfg = config ? *config : kDefaults;
    // Set before any return below, so that after an early or failed exit wsp_shutdown and
    // indicatedSlot can tell from the negative value that there is no WTP user.
    L.wtpUser = L.wdpUser = L.wtlsUser = -1;
    // A configuration without users is accepted only if it asks for no sessions of either kind.
    // Nothing is registered in that case and the tables are not touched.
    if (L.cfg.max_users == 0)
        return L.cfg.max_sessions == 0 && L.cfg.max_cl_sessions == 0 ? WSP_OK : WSP_ERR_FAIL;
    if (L.cfg.max_sessions != 0) {
        // Static, so the callback table outlives this call and stays in place for as long as the
        // registration lasts.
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
    // The tables are cleared, but the transport handlers, the action sets and the status entry are
    // not: what was installed through their setters before this call stays in force.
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

// Replaces the whole configuration; null changes nothing. The user and session limits follow at
// once, while the outstanding request counts reach a session the next time initCapabilities runs
// for it. Capabilities already worked out keep their values.
int wsp_set_configParams(const wsp_config *config)
{
    if (config)
        L.cfg = *config;
    return WSP_OK;
}

int wsp_register(const wsp_cb_connection *g1, const wsp_cb_method *g2, const wsp_cb_push *g3, const wsp_cb_cpush *g4,
                 const wsp_cb_suspend *g5, const wsp_cb_connectionless *g6, const wsp_cb_other *g7)
{
    // The first free entry's index becomes the user handle. The entry is zeroed before copyGroups
    // because a group passed as null would otherwise leave the previous owner's handlers in it.
    for (int16_t i = 0; i < maxUsers(); ++i)
        if (!L.users[i].in_use) {
            memset(&L.users[i], 0, sizeof L.users[i]);
            copyGroups(L.users[i], g1, g2, g3, g4, g5, g6, g7);
            L.users[i].in_use = 1;
            return i;
        }
    return WSP_ERR_NOUSER;
}

// Adds to or replaces the handlers of a registered user, group by group as copyGroups does.
// Success is 1 here and in wsp_get_callbacks, not WSP_OK.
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

// Tests the handle against the table size and not against maxUsers(), so a user registered before
// the configured count was lowered can still be removed.
int wsp_deregister(int16_t user)
{
    if (user < 0 || user >= WSP_USERS || !L.users[user].in_use)
        return WSP_ERR_BADUSER;
    int rc = WSP_OK;
    // The sessions go while the user is still marked in use, because endSession calls
    // disconnect_ind only for such a user. This is why in_use is cleared last.
    for (int16_t s = 0; s < WSP_SESSIONS; ++s)
        if (L.sessions[s].user == user) {
            rc = endSession(s);
            freeSession(s);
        }
    // Connectionless sessions are simply reset here. Unlike wsp_close_clSession, this does not
    // report the requests still outstanding to the user.
    for (wsp_cl_session &c : L.cl)
        if (c.user == user)
            resetCl(c);
    L.users[user].in_use = 0;
    return rc;
}

int wsp_shutdown(void)
{
    int rc = WSP_OK;
    // Users leave first, because removing their sessions gives control blocks back to WTP, which
    // has to happen while the layer is still registered there. The result returned is that of the
    // last call made.
    for (int16_t u = 0; u < WSP_USERS; ++u)
        if (L.users[u].in_use)
            rc = wsp_deregister(u);
    if (L.wtpUser >= 0) {
        rc = wtp_deregister((int16_t)L.wtpUser);
        L.wtpUser = -1;
    }
    return rc;
}

// Reserves an entry with two control blocks and returns its index as the session handle. The
// session stays in WSP_S_NULL until wsp_connect; the further blocks are added by
// wsp_session_prepareConnect once the number of methods and pushes is known.
int wsp_create_session(int16_t user, const wsp_endpoint *ep, uint8_t secure)
{
    if (user < 0 || user >= WSP_USERS || !L.users[user].in_use || !ep)
        return WSP_ERR_BADUSER;
    int16_t index = -1;
    // Takes the lowest free entry and then holds it against the configured limit. With a limit of
    // 2 and entries 0 and 1 in use, the search finds entry 2 and the call fails, although the
    // table still has room.
    for (int16_t s = 0; s < WSP_SESSIONS && index < 0; ++s)
        if (L.sessions[s].user == WSP_FREE)
            index = s;
    if (index < 0 || index >= maxSessions())
        return WSP_ERR_NOSESSION;
    wsp_session &s = L.sessions[index];
    wap_endpoint w = transportEndpoint(*ep);
    // Preset to -1 so that the release after a partial allocation sees either a real handle or the
    // mark for none.
    int16_t got[2] = {-1, -1};
    // The session index is handed to WTP with the blocks and comes back as the session argument of
    // the indications, where indicatedSlot checks it together with the block.
    int n = wtp_alloc_tcbs((int16_t)L.wtpUser, (uint16_t)index, &w, secure, 2, got);
    if (n != 2) {
        wtp_release_tcbs(2, got);
        return WSP_ERR_FAIL;
    }
    /* The session's own transaction and its first method are class 2. */
    if (wtp_set_tcbClass(got[0], 2) != WTP_OK || wtp_set_tcbClass(got[1], 2) != WTP_OK) {
        wtp_release_tcbs(2, got);
        return WSP_ERR_FAIL;
    }
    // Has to come after the allocation and before the assignments below: it marks the entry free
    // and wipes the handles, so a later call would undo them. On the failure paths above the entry
    // was never claimed.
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

// Ends the session locally, with a disconnect indication if it was not null, and frees the entry.
// The next wsp_create_session may return the same index, so the handle must not be used after
// this.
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
    // The endpoint may change only before a connection or during a suspension, when no method or
    // push is expected to be running over the old one.
    if (s.state != WSP_S_NULL && s.state != WSP_S_SUSPENDED)
        return WSP_ERR_STATE;
    wap_endpoint w = transportEndpoint(*ep);
    // Every block held moves, not just the session's own, since later methods and pushes run over
    // the others. s.secure follows only when all of them have been changed.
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
    // Block 0 carries the session's own transaction, so its remote address stands for the
    // session's peer. An invalid session, a null argument and a failed lookup all give the same
    // WSP_ERR_NOADDR.
    return wtp_get_tcbRemoteAddr(L.sessions[session].tcbs[0], addr, port) == WTP_OK ? WSP_OK : WSP_ERR_NOADDR;
}

int wsp_set_sessionEncoding(int16_t session, uint8_t version)
{
    if (!validSession(session))
        return WSP_ERR_NOSESSION;
    // Accepted versions run from 1 to WSP_ENC_NEWEST. The value is used when later replies, pushes
    // and ConnectReplies are parsed, so it should be set before the gateway's headers arrive.
    if (version < 1 || version > WSP_ENC_NEWEST)
        return WSP_ERR_FAIL;
    L.sessions[session].enc_version = version;
    return WSP_OK;
}

// Takes the first free entry and gives it a table of capacity one-byte transaction ids. The user
// handle is stored as given; wsp_close_clSession and wsp_cl_receive check that it is registered
// before they call its handlers.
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
        c.enc_version = WSP_ENC_NEWEST;
        // At least one byte is asked for, because malloc(0) may return null and would look like a
        // failure. A session opened with capacity 0 therefore exists, but wsp_invoke_unitMethod
        // answers WSP_ERR_MOR on it.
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
    // Each request still waiting is answered with a network error and no headers or content, so
    // the user can drop what it holds for that id. The condition reads c.ids again in each round
    // and ends the loop if a handler has led to the entry being reset.
    for (uint16_t i = 0; c.ids && i < c.outstanding && i < c.capacity; ++i)
        if (c.ids[i] != WSP_CL_FREE_ID && u && u->cl.unit_result_ind)
            u->cl.unit_result_ind(clSession, c.ids[i], WSP_REASON_NETERR, nullptr, nullptr);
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

// The WDP handle is required and the WTLS one optional. Either value is -1 when the layer has no
// such registration.
int wsp_get_handles(int *wdpHandle, int *wtlsHandle)
{
    if (!wdpHandle)
        return WSP_ERR_BADUSER;
    *wdpHandle = L.wdpUser;
    if (wtlsHandle)
        *wtlsHandle = L.wtlsUser;
    return WSP_OK;
}

// Checks the range but not whether the entry is in use, so a caller may get a free record and has
// to look at its user field. The pointer goes into the live table and shows later changes. The two
// lookups below work the same way.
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
    // The handlers are looked at one by one when an indication arrives, so a null member, or a
    // null h that clears them all, sends that indication to the layer's own machines.
    if (h)
        L.handlers = *h;
    else
        memset(&L.handlers, 0, sizeof L.handlers);
}

int wsp_get_wtpUser(void) { return L.wtpUser; }

namespace wsplayer {
/* The compact copy of a requested list: its codes alone. */
int takeCodes(wsp_code_list *&into, const wsp_code_list *from)
{
    // No requested list leaves the one in place as it is and counts as success.
    if (!from)
        return WSP_OK;
    // The copy is made before the old list is freed, so the session keeps its former list when
    // memory runs out.
    wsp_code_list *copy = wsp_new_codeList(from->codes, from->count);
    if (!copy)
        return WSP_ERR_RESOURCE;
    wsp_free_codeList(into);
    into = copy;
    return WSP_OK;
}

// The list must not be null; checkList deals with the null cases before it calls this.
bool holds(const wsp_code_list *list, uint8_t code)
{
    for (uint16_t i = 0; i < list->count; ++i)
        if (list->codes[i] == code)
            return true;
    return false;
}

/* A list the reply names against the one proposed: the proposal keeps only what the reply names,
 * and the reply may name nothing else. On success the reply holds the reduced list. */
int checkList(wsp_code_list *&mine, wsp_code_list *&theirs)
{
    // Both lists belong to their holders and are freed or moved here. A reply without a list drops
    // the proposal; a reply with a list that was never proposed is refused with WSP_ERR_STATE.
    if (!mine && !theirs)
        return WSP_OK;
    if (!theirs) {
        wsp_free_codeList(mine);
        mine = nullptr;
        return WSP_OK;
    }
    if (!mine) {
        wsp_free_codeList(theirs);
        theirs = nullptr;
        return WSP_ERR_STATE;
    }
    // Compacts in place, which works because kept never runs ahead of i. Proposed {1, 2, 3}
    // against a reply of {2, 3} leaves {2, 3} and succeeds. Against {2, 7} it leaves {2}, and the
    // loop below then finds 7, which was not proposed, and fails with WSP_ERR_RESOURCE.
    uint16_t kept = 0;
    for (uint16_t i = 0; i < mine->count; ++i)
        if (holds(theirs, mine->codes[i]))
            mine->codes[kept++] = mine->codes[i];
    mine->count = kept;
    for (uint16_t i = 0; i < theirs->count; ++i)
        if (!holds(mine, theirs->codes[i])) {
            wsp_free_codeList(theirs);
            theirs = nullptr;
            return WSP_ERR_RESOURCE;
        }
    wsp_free_codeList(theirs);
    // Ownership moves to the reply, and mine is cleared so that the list is not freed twice. After
    // success the session's capabilities hold no list here.
    theirs = mine;
    mine = nullptr;
    return WSP_OK;
}

// Leaves the smaller value in both places: with 1400 in the session and 4096 requested, both end
// as 1400. The caller's request thereby turns into what can be proposed.
void lower(uint32_t &session, uint32_t &request)
{
    if (session < request)
        request = session;
    else
        session = request;
}

void lower16(uint16_t &session, uint16_t &request)
{
    if (session < request)
        request = session;
    else
        session = request;
}
} // namespace wsplayer

int wsp_init_capabilities(int16_t session)
{
    if (!validSession(session))
        return WSP_ERR_NOSESSION;
    initCapabilities(L.sessions[session]);
    return WSP_OK;
}

// Cuts the session's working copy and the request to their common minimum, so the request comes
// back changed. Options are taken from the request as they are. Zero is not treated as "not
// given": an SDU size of 0 would win as the minimum, which is why wsp_session_prepareConnect fills
// in zero sizes first.
int wsp_merge_capabilities(int16_t session, wsp_capabilities *requested)
{
    if (!validSession(session) || !requested)
        return WSP_ERR_FAIL;
    wsp_capabilities &c = L.sessions[session].caps;
    lower(c.client_sdu, requested->client_sdu);
    lower(c.server_sdu, requested->server_sdu);
    lower16(c.method_mor, requested->method_mor);
    lower16(c.push_mor, requested->push_mor);
    c.options = requested->options;
    if (takeCodes(c.ext_methods, requested->ext_methods) != WSP_OK ||
        takeCodes(c.code_pages, requested->code_pages) != WSP_OK)
        return WSP_ERR_RESOURCE;
    return WSP_OK;
}

// Holds the gateway's reply against what was proposed: it may lower a value but not raise it. With
// 4 methods proposed, 2 is taken over and 5 is refused. Values are taken over one after the other,
// so after an error the working copy may be partly updated; wsp_tr_result_ind ends the attempt
// with a local abort then.
int wsp_check_capabilities(int16_t session, wsp_capabilities *reply)
{
    if (!validSession(session) || !reply)
        return WSP_ERR_FAIL;
    wsp_capabilities &c = L.sessions[session].caps;
    if (reply->client_sdu == 0 || reply->client_sdu > c.client_sdu)
        return WSP_ERR_STATE;
    c.client_sdu = reply->client_sdu;
    if (reply->server_sdu == 0 || reply->server_sdu > c.server_sdu)
        return WSP_ERR_STATE;
    c.server_sdu = reply->server_sdu;
    if (reply->method_mor > c.method_mor)
        return WSP_ERR_STATE;
    c.method_mor = reply->method_mor;
    if (reply->push_mor > c.push_mor)
        return WSP_ERR_STATE;
    c.push_mor = reply->push_mor;
    // An option the reply leaves out is dropped, and one it grants without having been asked is an
    // error. Other bits of the options are left as they are.
    for (uint8_t bit : {WSP_OPT_CONFIRMED_PUSH, WSP_OPT_PUSH, WSP_OPT_RESUME, WSP_OPT_ACK_HEADERS}) {
        bool proposed = (c.options & bit) != 0, granted = (reply->options & bit) != 0;
        if (proposed && !granted)
            c.options = (uint8_t)(c.options & ~bit);
        else if (!proposed && granted)
            return WSP_ERR_STATE;
    }
    int rc = checkList(c.ext_methods, reply->ext_methods);
    if (rc == WSP_OK)
        rc = checkList(c.code_pages, reply->code_pages);
    if (rc != WSP_OK)
        return rc;
    c.aliases = nullptr; /* the session never takes aliases */
    return WSP_OK;
}

int wsp_get_sessionCapabilities(wsp_capabilities *out, int16_t session)
{
    // Capabilities are given out only while connected, when both sides have agreed on them. The
    // copy below is a plain structure copy, so its list pointers still belong to the session and
    // must not be freed by the caller.
    if (!out || session < 0 || session >= maxSessions() || !validSession(session) ||
        L.sessions[session].state != WSP_S_CONNECTED)
        return WSP_ERR_NOTCONNECTED;
    *out = L.sessions[session].caps;
    return WSP_OK;
}

// Turns the user's wishes into the proposal for the Connect and makes sure the session has the
// control blocks that proposal may need. The proposal is written only on success. When a request
// is given, its list pointers are carried over, so the proposal does not own them.
int wsp_session_prepareConnect(int16_t session, const wsp_capabilities *requested, wsp_capabilities *proposal)
{
    if (!validSession(session) || !proposal)
        return WSP_ERR_FAIL;
    wsp_session &s = L.sessions[session];
    const bool sar = device_Feature_SAR() == 1 && s.seg_mode == 1;
    wsp_capabilities r;
    if (requested) {
        r = *requested;
        // A size of 0 in the request means the largest the layer takes. The request counts for
        // methods and pushes get no such treatment: 0 stays 0.
        if (r.client_sdu == 0)
            r.client_sdu = sar ? WSP_SAR_SDU : WSP_LAYER_SDU;
        if (r.server_sdu == 0)
            r.server_sdu = sar ? WSP_SAR_SDU : WSP_LAYER_SDU;
    } else {
        wsp_default_capabilities(&r);
        if (sar)
            r.client_sdu = r.server_sdu = WSP_SAR_SDU;
    }
    int rc = wsp_merge_capabilities(session, &r);
    if (rc != WSP_OK)
        return rc;
    /* A block for every method and push the session may have at once, beside its own two. */
    int need = 2 + s.caps.method_mor + s.caps.push_mor;
    if (need > WSP_SLOTS)
        return WSP_ERR_FAIL;
    // A new session holds 2 blocks; with 3 methods and 1 push, need is 6 and 4 more are allocated.
    // If an earlier attempt already added enough, nothing is allocated. The new blocks get block
    // 0's endpoint and security, so that the whole session runs over one transport.
    if (s.slot_count < need) {
        wap_endpoint ep;
        int secure = 0;
        if (wtp_get_tcbEndpoint(s.tcbs[0], &ep, &secure) != WTP_OK)
            return WSP_ERR_FAIL;
        int16_t got[WSP_SLOTS];
        int want = need - s.slot_count;
        // Marks each entry as holding no block, so the release after a short allocation does not
        // pass on undefined values.
        for (int i = 0; i < want; ++i)
            got[i] = -1;
        int n = wtp_alloc_tcbs((int16_t)L.wtpUser, (uint16_t)session, &ep, secure, want, got);
        if (n != want) {
            wtp_release_tcbs(want, got);
            return WSP_ERR_FAIL;
        }
        for (int i = 0; i < want; ++i) {
            s.tcbs[s.slot_count] = got[i];
            // The purpose of a slot is still open here. wsp_session_confirmConnect assigns the
            // kinds once the reply has settled the counts.
            s.slot_list[s.slot_count] = {0, WSP_SLOT_FREE, 0, 0};
            ++s.slot_count;
        }
    }
    *proposal = r;
    return WSP_OK;
}

int wsp_session_slotOf(int16_t session, int16_t tcb)
{
    // Negative handles are refused because unused entries hold -1 and would match otherwise.
    // Callers also rely on this function for the session check: a result of 0 or more means the
    // session is valid too.
    if (!validSession(session) || tcb < 0)
        return -1;
    const wsp_session &s = L.sessions[session];
    for (int i = 0; i < s.slot_count; ++i)
        if (s.tcbs[i] == tcb)
            return i;
    return -1;
}

// Lays out the slots after the gateway has accepted the Connect and only then moves the session to
// connected. The capabilities must already be the agreed ones, since the counts of methods and
// pushes are read from them.
int wsp_session_confirmConnect(int16_t session, uint32_t serverSession, int16_t connectTcb)
{
    if (!validSession(session))
        return WSP_ERR_FAIL;
    wsp_session &s = L.sessions[session];
    s.server_session = serverSession;
    /* The transaction that carried the Connect is the session's own. */
    int at = wsp_session_slotOf(session, connectTcb);
    if (at < 0)
        return WSP_ERR_FAIL;
    // The two blocks change places, so block 0 becomes the one that carried the Connect and no
    // handle is lost or held twice.
    if (at != 0) {
        s.tcbs[at] = s.tcbs[0];
        s.tcbs[0] = connectTcb;
    }
    wap_endpoint ep;
    int secure = 0;
    if (wtp_get_tcbEndpoint(s.tcbs[0], &ep, &secure) != WTP_OK)
        return WSP_ERR_FAIL;
    // The layout is session, methods, pushes, class 0. With 3 methods and 1 push, slot 0 is the
    // session's, 1 to 3 are methods, 4 is the push and 5 is the class-0 slot, 6 in all. The blocks
    // were allocated for the proposal, so a reply that lowered the counts leaves some over.
    const int m = s.caps.method_mor, p = s.caps.push_mor, need = m + p + 2;
    if (need > s.slot_count)
        return WSP_ERR_FAIL;
    int slot = 1;
    s.slot_list[0] = {0, WSP_SLOT_SESSION, 0, 0};
    // rc keeps the first failure: later class settings are skipped, but the slots are still filled
    // in and the spare blocks released before it is tested. The record and its count thus agree
    // even when the call fails.
    int rc = wtp_set_tcbClass(s.tcbs[0], 2);
    for (int i = 0; i < m; ++i, ++slot) {
        s.slot_list[slot] = {0, WSP_SLOT_METHOD, 0, 0};
        rc = rc == WTP_OK ? wtp_set_tcbClass(s.tcbs[slot], 2) : rc;
    }
    for (int i = 0; i < p; ++i, ++slot) {
        s.slot_list[slot] = {0, WSP_SLOT_PUSH, 0, 0};
        rc = rc == WTP_OK ? wtp_set_tcbClass(s.tcbs[slot], 1) : rc;
    }
    s.slot_list[slot] = {0, WSP_SLOT_CLASS0, 0, 0};
    rc = rc == WTP_OK ? wtp_set_tcbClass(s.tcbs[slot], 0) : rc;
    // Blocks beyond the agreed counts go back to WTP, and their entries return to -1 so that
    // wsp_session_slotOf and later releases do not meet them.
    for (int i = need; i < s.slot_count; ++i) {
        wtp_release_tcbs(1, &s.tcbs[i]);
        s.tcbs[i] = -1;
        s.slot_list[i] = {0, WSP_SLOT_FREE, 0, 0};
    }
    s.slot_count = (uint16_t)need;
    if (rc != WTP_OK)
        return WSP_ERR_FAIL;
    // Over plain WDP each block needs the peer's address, and the remaining ones get it from the
    // block that carried the Connect. A secure session skips this step.
    if (!secure) {
        wap_addr addr;
        uint16_t port = 0;
        if (wtp_get_tcbRemoteAddr(s.tcbs[0], &addr, &port) != WTP_OK)
            return WSP_ERR_FAIL;
        for (int i = 2; i < need; ++i)
            if (wtp_set_tcbRemoteAddr(s.tcbs[i], &addr, port) != WTP_OK)
                return WSP_ERR_FAIL;
    }
    s.state = WSP_S_CONNECTED;
    return WSP_OK;
}

// Writes the state directly: no machine runs and no user is told. An invalid session is ignored.
void wsp_session_setState(int16_t session, int32_t state)
{
    if (validSession(session))
        L.sessions[session].state = state;
}

// Returns how many slots were really added, which may be fewer than asked for when the table is
// full or WTP has no block left. The slots are appended after the existing ones, and
// caps.method_mor is not raised here.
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

int wsp_get_methodCredit(int16_t session, int16_t user)
{
    if (user < 0 || user >= WSP_USERS || !L.users[user].in_use)
        return WSP_ERR_BADUSER;
    if (!validSession(session))
        return WSP_ERR_NOSESSION;
    wsp_session &s = L.sessions[session];
    // Methods that are only being acknowledged count as room, because wsp_invoke_method can close
    // one of them to start another. With method_mor 4, 4 methods out and 1 of them acknowledging,
    // the credit is 4 - (4 - 1) = 1.
    int acknowledged = 0;
    for (int i = 1; i < s.slot_count; ++i)
        if (s.slot_list[i].kind == WSP_SLOT_METHOD && s.slot_list[i].state == WSP_M_ACKNOWLEDGING)
            ++acknowledged;
    int16_t credit = (int16_t)(s.caps.method_mor - (s.methods_out - acknowledged));
    // Bit 0 records that a user was told to wait. wsp_session_methodIndicated clears it and calls
    // the status entry, so a user that was never refused gets no such call.
    if (credit == 0)
        s.flow_flags |= 1;
    return credit;
}

int wsp_get_unitMethodCredit(int16_t clSession, int16_t user)
{
    if (user < 0 || user >= WSP_USERS || !L.users[user].in_use)
        return WSP_ERR_BADUSER;
    if (!validCl(clSession))
        return WSP_ERR_NOCLSESSION;
    wsp_cl_session &c = L.cl[clSession];
    // The free places in the id table: capacity 5 with 3 ids out gives 2. At 0 the flag below asks
    // for a status call once an id is released.
    int credit = (int)c.capacity - (int)c.outstanding;
    if (credit == 0)
        c.flags |= 1;
    return credit;
}

// Appends the id to the outstanding list. Ids at positions below outstanding are in use, and the
// other functions rely on there being no gaps among them.
int wsp_cl_unitMethodSent(int16_t clSession, uint8_t tid)
{
    if (!validCl(clSession))
        return WSP_ERR_NOCLSESSION;
    wsp_cl_session &c = L.cl[clSession];
    if (!c.ids || c.outstanding >= c.capacity)
        return WSP_ERR_MOR;
    c.ids[c.outstanding++] = tid;
    return WSP_OK;
}

// Drops an id whose request will not be waited for any longer. WSP_ERR_STATE means the id was not
// outstanding, for instance because its reply has already come.
int wsp_release_unitMethod(int16_t clSession, uint8_t tid)
{
    if (!validCl(clSession))
        return WSP_ERR_NOCLSESSION;
    wsp_cl_session &c = L.cl[clSession];
    uint16_t at = 0;
    while (at < c.outstanding && c.ids[at] != tid)
        ++at;
    if (at == c.outstanding)
        return WSP_ERR_STATE;
    // Closes the gap and keeps the order. With ids {7, 9, 4} and tid 9, at is 1, one byte moves
    // down, and the list becomes {7, 4} with the last place marked free.
    memmove(c.ids + at, c.ids + at + 1, (size_t)(c.outstanding - at - 1));
    c.ids[--c.outstanding] = WSP_CL_FREE_ID;
    // The flag is cleared before the entry is called, so that a callee which asks for credit and
    // again gets 0 can set it anew. Clearing it afterwards would lose that request.
    if (c.flags & 1) {
        c.flags &= (uint8_t)~1;
        if (L.statusEntry)
            L.statusEntry(clSession, 1);
    }
    return WSP_OK;
}

void wsp_set_sessionStatusEntry(wsp_sessionStatusEntry entry)
{
    L.statusEntry = entry;
}

// Changes a method slot's state by hand and keeps methods_out in step: it goes up when the slot
// leaves WSP_M_NULL and down when it returns there. A change between two busy states leaves the
// count alone. The counter is not taken below 0.
int wsp_session_setMethodState(int16_t session, int16_t tcb, int32_t state)
{
    // wsp_session_slotOf also rejects an invalid session, so the table access below needs no check
    // of its own.
    int at = wsp_session_slotOf(session, tcb);
    if (at < 0 || state < WSP_M_NULL || state > WSP_M_ACKNOWLEDGING)
        return WSP_ERR_FAIL;
    wsp_session &s = L.sessions[session];
    wsp_slot &slot = s.slot_list[at];
    if (slot.kind != WSP_SLOT_METHOD)
        return WSP_ERR_STATE;
    if (slot.state == WSP_M_NULL && state != WSP_M_NULL)
        ++s.methods_out;
    else if (slot.state != WSP_M_NULL && state == WSP_M_NULL && s.methods_out > 0)
        --s.methods_out;
    slot.state = state;
    return WSP_OK;
}

void wsp_session_methodIndicated(int16_t session)
{
    if (!validSession(session))
        return;
    wsp_session &s = L.sessions[session];
    if (!(s.flow_flags & 1))
        return;
    // Cleared before the call for the same reason as in wsp_release_unitMethod: the callee may ask
    // for credit and have to wait again.
    s.flow_flags &= (uint8_t)~1;
    if (L.statusEntry)
        L.statusEntry(session, 1);
}

// Keeps the pointer and makes no copy, so the sets must exist for as long as they are installed.
// Null brings back the layer's own sets.
void wsp_set_actionSets(const wsp_action_sets *sets)
{
    L.actions = sets;
}

namespace wsplayer {
/* The sets installed, else the layer's own. */
const wsp_action_sets *actions()
{
    return L.actions ? L.actions : wsp_layer_actionSets();
}
} // namespace wsplayer

// The way events reach the session machine. The type behind data depends on the event: a one-byte
// reason, a ConnectReq, a parsed reply, a header block or null. A wrong pairing cannot be noticed
// by the compiler, so a new caller has to match what the action for its event reads.
int wsp_session_SM(int16_t session, uint16_t slot, const wsp_event *ev, const void *data)
{
    if (!validSession(session))
        return WSP_ERR_NOSESSION;
    wsp_session &s = L.sessions[session];
    if (slot >= s.slot_count)
        return WSP_ERR_STATE;
    // The machine gets the address of the state and can change it during the run, so callers that
    // need the state afterwards read it again from the session.
    return wsp_sm_session(&s.state, actions(), session, slot, ev, data);
}

namespace wsplayer {
int slotSM(int16_t session, uint16_t slot, int32_t kind, const wsp_event *ev, const void *data)
{
    if (!validSession(session))
        return WSP_ERR_NOSESSION;
    wsp_session &s = L.sessions[session];
    // The kind is checked so that a method event cannot run on a push slot or the other way round:
    // both machines keep their state in the same field, with different meanings.
    if (slot >= s.slot_count || s.slot_list[slot].kind != kind)
        return WSP_ERR_STATE;
    int32_t *state = &s.slot_list[slot].state;
    return kind == WSP_SLOT_METHOD ? wsp_sm_method(state, actions(), session, slot, ev, data)
                                   : wsp_sm_push(state, actions(), session, slot, ev, data);
}
} // namespace wsplayer

int wsp_method_SM(int16_t session, uint16_t slot, const wsp_event *ev, const void *data)
{
    return slotSM(session, slot, WSP_SLOT_METHOD, ev, data);
}

int wsp_push_SM(int16_t session, uint16_t slot, const wsp_event *ev, const void *data)
{
    return slotSM(session, slot, WSP_SLOT_PUSH, ev, data);
}


int wsp_build_method(const wsp_method_req *m, std::string *pdu)
{
    if (!m || !m->uri)
        return WSP_CODEC_EINVAL;
    // Methods from WSP_PDU_POST upwards carry a content type and a body, those below only the URI
    // and headers. Missing content gives an empty type and an empty body, and a missing encoding
    // version is taken as "1.2".
    const std::string headers = blockText(m->headers);
    if (m->method >= WSP_PDU_POST) {
        const dbuff *b = m->content ? m->content->body : nullptr;
        const std::string body =
            b && b->buff_start ? std::string(reinterpret_cast<const char *>(b->buff_start + b->data_offset), b->data_length)
                               : std::string();
        const char *type = m->content && m->content->content_type ? m->content->content_type : "";
        return wsp_build_post(m->method, m->uri, type, m->enc_version ? m->enc_version : "1.2", headers, body, pdu);
    }
    return wsp_build_get(m->method, m->uri, headers, pdu);
}

// Builds the PDU into a newly allocated buffer with headroom bytes left free in front of it. The
// out record is initialised here, so a buffer it still held would be lost; on failure it is not
// touched. On success the caller owns the new block.
int wsp_build_method(const wsp_method_req *req, dbuff *out, uint16_t headroom)
{
    if (!out)
        return WSP_CODEC_EINVAL;
    std::string pdu;
    const int rc = wsp_build_method(req, &pdu);
    if (rc != WSP_CODEC_OK)
        return rc;
    /* The buffer's capacity and offsets are 16 bits. */
    const size_t total = (size_t)headroom + pdu.size();
    // The sum is made in size_t, so it cannot wrap before it is compared with the 16-bit limit.
    // With headroom 20 and a PDU of 100 bytes, the block is 120 long and the data starts at 20. A
    // PDU that is too long and a failed allocation give the same error.
    uint8_t *block = total <= 0xFFFF ? static_cast<uint8_t *>(wsp_alloc_checked(total, 1)) : nullptr;
    if (!block)
        return WSP_CODEC_EFORMAT;
    memcpy(block + headroom, pdu.data(), pdu.size());
    dbuff_init(out);
    out->buff_start = block;
    out->buff_length = (uint16_t)total;
    out->data_offset = headroom;
    out->data_length = (uint16_t)pdu.size();
    return WSP_CODEC_OK;
}

const wsp_action_sets *wsp_layer_actionSets(void)
{
    return &kLayerActions;
}

int wsp_disconnect(int16_t session, uint8_t reason)
{
    if (!validSession(session))
        return WSP_ERR_NOSESSION;
    wsp_session &s = L.sessions[session];
    if (s.state == WSP_S_NULL)
        return WSP_ERR_STATE;
    int class0 = -1;
    for (int i = 0; i < s.slot_count; ++i)
        if (s.slot_list[i].kind == WSP_SLOT_CLASS0)
            class0 = i;
    // Past connecting, the Disconnect goes out on the class-0 slot, so a session without one
    // cannot send it. Up to that point the slot layout does not exist yet and slot 0 is used
    // instead. The comparison depends on the order of the state values.
    if (s.state > WSP_S_CONNECTING && class0 < 0)
        return WSP_ERR_FAIL;
    const wsp_event ev = {WSP_EV_DISCONNECT_REQ, WSP_EV_DISCONNECT_REQ};
    const uint16_t slot = (uint16_t)(class0 >= 0 ? class0 : 0);
    // If the request cannot be carried out, the session is still ended locally with the caller's
    // reason, and the failure is reported.
    if (wsp_session_SM(session, slot, &ev, &reason) != WSP_OK) {
        const wsp_event local = {WSP_EV_LOCAL_ABORT, WSP_EV_LOCAL_ABORT};
        wsp_session_SM(session, 0, &local, &reason);
        return WSP_ERR_FAIL;
    }
    /* The user hears it as from a connected session, after the reset. */
    const uint8_t userReq = WSP_REASON_USERREQ;
    in0Disconnect(session, 0, &ev, &userReq, WSP_S_CONNECTED);
    return WSP_OK;
}

int wsp_suspend(int16_t session)
{
    if (!validSession(session))
        return WSP_ERR_NOSESSION;
    wsp_session &s = L.sessions[session];
    // A suspension makes sense only if the gateway agreed that the session can be resumed;
    // otherwise there would be no way back from it.
    if (!(s.caps.options & WSP_OPT_RESUME) || s.state != WSP_S_CONNECTED)
        return WSP_ERR_STATE;
    int class0 = -1;
    for (int i = 0; i < s.slot_count; ++i)
        if (s.slot_list[i].kind == WSP_SLOT_CLASS0)
            class0 = i;
    if (class0 < 0)
        return WSP_ERR_FAIL;
    const wsp_event ev = {WSP_EV_SUSPEND_REQ, WSP_EV_SUSPEND_REQ};
    const uint8_t reason = WSP_REASON_SUSPEND;
    // A session whose Suspend could not be sent is not left connected: it is aborted locally and
    // its user gets no suspend_ind.
    if (wsp_session_SM(session, (uint16_t)class0, &ev, &reason) != WSP_OK) {
        const wsp_event local = {WSP_EV_LOCAL_ABORT, WSP_EV_LOCAL_ABORT};
        const uint8_t disconnect = WSP_REASON_DISCONNECT;
        wsp_session_SM(session, 0, &local, &disconnect);
        return WSP_ERR_FAIL;
    }
    // The user is told after the machine has run, so its handler finds the session in its new
    // state.
    const wsp_user *u = userOf(session);
    if (u && u->suspend.suspend_ind)
        u->suspend.suspend_ind(WSP_REASON_USERREQ, session);
    return WSP_OK;
}

// The timer's info value carries the session index, and slot is the timer that expired.
void wsp_timeout(int slot, uint16_t info)
{
    const int16_t session = (int16_t)info;
    if (!validSession(session))
        return;
    wsp_session &s = L.sessions[session];
    /* A timer stopped or started again since belongs to no suspension now. */
    if (s.state == WSP_S_NULL || s.suspend_timer != slot)
        return;
    // The timer has run out, so it is forgotten before the abort: nothing that runs from there
    // should take it for one still running.
    s.suspend_timer = -1;
    const wsp_event local = {WSP_EV_LOCAL_ABORT, WSP_EV_LOCAL_ABORT};
    const uint8_t reason = WSP_REASON_DISCONNECT;
    wsp_session_SM(session, 0, &local, &reason);
}

namespace wsplayer {
/* The session and slot a transport indication is about: the layer's WTP user, a session in use
 * and a slot the control block holds; -1 otherwise. */
int indicatedSlot(int16_t wtpUser, uint16_t session, int16_t tcb)
{
    if (wtpUser != L.wtpUser || L.wtpUser < 0 || session >= L.cfg.max_sessions || !validSession((int16_t)session))
        return -1;
    return wsp_session_slotOf((int16_t)session, tcb);
}

/* Whether an indication on the slot concerns anything: the session's own slots of a session that
 * is not null, method and push slots under way. */
bool served(const wsp_session &s, const wsp_slot &slot)
{
    if (slot.kind == WSP_SLOT_SESSION || slot.kind == WSP_SLOT_RESUME)
        return s.state != WSP_S_NULL;
    return (slot.kind == WSP_SLOT_METHOD && slot.state != WSP_M_NULL) ||
           (slot.kind == WSP_SLOT_PUSH && slot.state != WSP_P_NULL);
}

/* A transaction lost with SUSPEND while connected suspends the session only when it can be resumed. */
uint32_t suspendedEvent(const wsp_session &s)
{
    return (s.caps.options & WSP_OPT_RESUME) ? WSP_EV_SUSPENDED_RESUMABLE : WSP_EV_SUSPENDED_FINAL;
}
} // namespace wsplayer

int wsp_tr_abort_ind(int16_t wtpUser, uint16_t session, int16_t tcb, uint8_t, uint8_t reason)
{
    const int i = indicatedSlot(wtpUser, session, tcb);
    if (i < 0)
        return WSP_ERR_RESOURCE;
    const int16_t sn = (int16_t)session;
    const wsp_session &s = L.sessions[sn];
    const wsp_slot &slot = s.slot_list[i];
    // An abort for a slot with nothing under way comes too late to matter and runs no machine. It
    // is reported as WSP_ERR_RESOURCE during a suspension and as WSP_OK otherwise.
    if (!served(s, slot))
        return s.state == WSP_S_SUSPENDED ? (int)WSP_ERR_RESOURCE : (int)WSP_OK;
    const bool connected = s.state == WSP_S_CONNECTED;
    // An event has two parts, one for the session machine and one for the method or push. Branches
    // that set only ev.session leave the second part at the unexpected abort. On a connected
    // session with resume agreed, a method aborted with SUSPEND gives SUSPENDED_RESUMABLE, whereas
    // a reason other than SUSPEND or DISCONNECT replaces both parts with METHOD_ABORTED.
    wsp_event ev = {WSP_EV_UNEXPECTED_ABORT, WSP_EV_UNEXPECTED_ABORT};
    if (slot.kind == WSP_SLOT_METHOD) {
        if (s.state == WSP_S_SUSPENDED)
            ev.session = WSP_EV_UNEXPECTED_ABORT;
        else if (reason == WSP_REASON_DISCONNECT)
            ev.session = WSP_EV_LOCAL_ABORT;
        else if (reason == WSP_REASON_SUSPEND)
            ev.session = connected ? suspendedEvent(s) : (uint32_t)WSP_EV_METHOD_SUSPENDED;
        else
            ev = {WSP_EV_METHOD_ABORTED, WSP_EV_METHOD_ABORTED};
    } else if (slot.kind == WSP_SLOT_PUSH) {
        if (!connected)
            ev.session = WSP_EV_UNEXPECTED_ABORT;
        else if (reason == WSP_REASON_DISCONNECT)
            ev.session = WSP_EV_LOCAL_ABORT;
        else if (reason == WSP_REASON_SUSPEND)
            ev.session = suspendedEvent(s);
        else
            ev = {WSP_EV_PUSH_ABORTED, WSP_EV_PUSH_ABORTED};
    } else if (slot.kind == WSP_SLOT_RESUME) {
        // The reason separates a gateway that no longer knows the session, which answers with
        // DISCONNECT, from other failures of the resume attempt.
        if (s.state == WSP_S_RESUMING)
            ev.session = reason == WSP_REASON_DISCONNECT ? WSP_EV_RESUME_ABORTED_DISC : WSP_EV_RESUME_ABORTED;
    } else if (slot.kind == WSP_SLOT_SESSION && s.state == WSP_S_CONNECTING) {
        ev.session = WSP_EV_CONNECT_ABORTED;
    }
    return wsp_session_SM(sn, (uint16_t)i, &ev, &reason);
}

int wsp_tr_invoke_cnf(int16_t wtpUser, uint16_t session, int16_t tcb, const wtp_event *)
{
    const int i = indicatedSlot(wtpUser, session, tcb);
    if (i < 0)
        return WSP_ERR_RESOURCE;
    const int16_t sn = (int16_t)session;
    const wsp_session &s = L.sessions[sn];
    const wsp_slot &slot = s.slot_list[i];
    if (slot.kind == WSP_SLOT_METHOD && slot.state != WSP_M_NULL) {
        // more_data was stored by wsp_invoke_method before the part was sent. It decides whether
        // the confirmation means that the next part may follow or that the request is complete.
        const wsp_event ev = slot.more_data ? wsp_event{WSP_EV_METHOD_INVOKE_CNF_MORE, WSP_EV_METHOD_INVOKE_CNF_MORE}
                                        : wsp_event{WSP_EV_METHOD_INVOKE_CNF, WSP_EV_METHOD_INVOKE_CNF};
        if (s.state == WSP_S_CONNECTED)
            return wsp_session_SM(sn, (uint16_t)i, &ev, nullptr);
        // While connecting or resuming, the same event is run with a reason as its data in place
        // of null. In the null and suspended states the confirmation is accepted without any run.
        const uint8_t reason = WSP_REASON_CONNECTERR;
        if (s.state == WSP_S_CONNECTING || s.state == WSP_S_RESUMING)
            return wsp_session_SM(sn, (uint16_t)i, &ev, &reason);
        return WSP_OK;
    }
    if ((slot.kind == WSP_SLOT_SESSION || slot.kind == WSP_SLOT_RESUME) && s.state != WSP_S_NULL)
        return WSP_OK;
    return s.state == WSP_S_SUSPENDED ? (int)WSP_OK : (int)WSP_ERR_RESOURCE;
}

int wsp_tr_result_cnf(int16_t wtpUser, uint16_t session, int16_t tcb)
{
    const int i = indicatedSlot(wtpUser, session, tcb);
    if (i < 0)
        return WSP_ERR_RESOURCE;
    const int16_t sn = (int16_t)session;
    wsp_session &s = L.sessions[sn];
    const wsp_slot &slot = s.slot_list[i];
    if (!served(s, slot))
        return WSP_ERR_RESOURCE;
    if (slot.kind == WSP_SLOT_SESSION || slot.kind == WSP_SLOT_RESUME) {
        if (slot.kind == WSP_SLOT_SESSION) {
            wap_endpoint ep;
            int secure = 0;
            // The endpoint read here is not used further; the call serves as a check that WTP
            // still knows the session's own block.
            if (wtp_get_tcbEndpoint(s.tcbs[0], &ep, &secure) != WTP_OK)
                return WSP_ERR_FAIL;
        }
        /* The session's own transaction has completed: it may be resumed from here. */
        s.resume_possible = s.state != WSP_S_NULL;
        return WSP_OK;
    }
    if (s.state != WSP_S_CONNECTED)
        return WSP_ERR_FAIL;
    const wsp_event ev = slot.kind == WSP_SLOT_METHOD ? wsp_event{WSP_EV_METHOD_DONE, WSP_EV_METHOD_DONE}
                                                  : wsp_event{WSP_EV_PUSH_DONE, WSP_EV_PUSH_DONE};
    return wsp_session_SM(sn, (uint16_t)i, &ev, nullptr);
}

namespace wsplayer {
/* A received PDU's bytes (WTP hands segmented data up joined, in one buffer); the buffer is given
 * back. */
std::string takeBytes(dbuff *d)
{
    // Each indication calls this first, so all its return paths have already given WTP's buffer
    // back. The parsed views then point into the string, which must live until the machine has
    // run.
    std::string out;
    if (d && d->buff_start)
        out.assign(reinterpret_cast<const char *>(d->buff_start + d->data_offset), d->data_length);
    dbuff_release(d);
    return out;
}

/* A parsed Reply or Push as the events carry it: the status, the headers as "name: value" lines and
 * the content, whose body is a view of the PDU's bytes. Everything stays valid during the run
 * only: users copy what they keep. */
struct ReplyView {
    // rec points into parsed and body, and body into the PDU string. A copy of this structure
    // would therefore still point into the original, so it is used in place and not passed by
    // value.
    wsp_Reply parsed;
    dbuff body;
    wsp_reply rec;
    bool make(const std::string &pdu)
    {
        // The parser must have filled parsed before this. Headers and body are described by 16-bit
        // lengths, so anything longer is refused here and not cut. A PDU of 120 bytes with
        // body_offset 45 gives a body of 75 bytes.
        if (parsed.headers.size() > 0xFFFF || parsed.body_offset > pdu.size() ||
            pdu.size() - parsed.body_offset > 0xFFFF)
            return false;
        dbuff_init(&body);
        // The bytes belong to the PDU string, so the buffer must not free them. The const_cast
        // only satisfies the field's type; the body is meant to be read.
        body.flags = DBUFF_CALLER_OWNED;
        body.buff_start = reinterpret_cast<uint8_t *>(const_cast<char *>(pdu.data())) + parsed.body_offset;
        body.buff_length = body.data_length = (uint16_t)(pdu.size() - parsed.body_offset);
        rec.status = (uint16_t)parsed.status;
        rec.headers = {(uint16_t)parsed.headers.size(), reinterpret_cast<const uint8_t *>(parsed.headers.data())};
        rec.content = {parsed.content_type.empty() ? nullptr : parsed.content_type.c_str(), &body};
        return true;
    }
};

/* A further part of a segmented result: its bytes as the body, no headers. */
struct PartView {
    dbuff body;
    wsp_reply rec;
    // The status is 0 and the type null because a later part brings neither; they came with the
    // first part. As with ReplyView, the record is usable only while this object and the string
    // exist.
    explicit PartView(const std::string &pdu)
    {
        dbuff_init(&body);
        body.flags = DBUFF_CALLER_OWNED;
        body.buff_start = reinterpret_cast<uint8_t *>(const_cast<char *>(pdu.data()));
        body.buff_length = body.data_length = (uint16_t)(pdu.size() > 0xFFFF ? 0xFFFF : pdu.size());
        rec = {0, {0, nullptr}, {nullptr, &body}};
    }
};

int run(int16_t session, int slot, uint32_t sessionEvent, uint32_t methodEvent, const void *data)
{
    const wsp_event ev = {sessionEvent, methodEvent};
    return wsp_session_SM(session, (uint16_t)slot, &ev, data);
}
} // namespace wsplayer

// Matches a result to its slot, checks it against the state and the agreed size, then parses it by
// PDU type and runs the event that fits. Everything passed as data lives on this function's stack,
// so the actions must finish with it before they return.
int wsp_tr_result_ind(int16_t wtpUser, uint16_t session, int16_t tcb, dbuff *data, uint16_t sarMode, int complete)
{
    const std::string pdu = takeBytes(data);
    const int i = indicatedSlot(wtpUser, session, tcb);
    if (i < 0)
        return WSP_ERR_RESOURCE;
    const int16_t sn = (int16_t)session;
    wsp_session &s = L.sessions[sn];
    const wsp_slot &slot = s.slot_list[i];
    const bool own = slot.kind == WSP_SLOT_SESSION || slot.kind == WSP_SLOT_RESUME;
    if (!(own || slot.kind == WSP_SLOT_METHOD) || !served(s, slot))
        return WSP_ERR_RESOURCE;
    // The event for a PDU whose type does not belong on the slot: a protocol error of the session
    // on its own slots, a method result with an error reason on a method slot.
    const uint32_t deflt = own ? WSP_EV_RCV_SESSION_PROTOERR : WSP_EV_RCV_METHOD_RESULT;
    const bool connecting = s.state == WSP_S_CONNECTING, resuming = s.state == WSP_S_RESUMING,
               connected = s.state == WSP_S_CONNECTED;
    uint8_t reason = WSP_REASON_MRUEXCEEDED;
    // Only a slot that is really waiting for a result reports the excess with its own event. In
    // the other states an oversized result falls through and is treated like any other unexpected
    // one.
    if (pdu.size() > s.caps.client_sdu) {
        if (slot.kind == WSP_SLOT_SESSION && connecting)
            return run(sn, i, WSP_EV_CONNECT_REPLY_TOO_BIG, WSP_EV_CONNECT_REPLY_TOO_BIG, &reason);
        if (slot.kind == WSP_SLOT_RESUME && resuming)
            return run(sn, i, WSP_EV_RESUME_REPLY_TOO_BIG, WSP_EV_RESUME_REPLY_TOO_BIG, &reason);
        if (slot.kind == WSP_SLOT_METHOD && connected)
            return run(sn, i, WSP_EV_RCV_METHOD_RESULT, WSP_EV_REPLY_TOO_BIG, &reason);
    }
    const bool fits = (slot.kind == WSP_SLOT_SESSION && connecting) || (slot.kind == WSP_SLOT_RESUME && resuming) ||
                      (slot.kind == WSP_SLOT_METHOD && connected);
    if (!fits) {
        if (slot.kind == WSP_SLOT_METHOD && (connecting || resuming)) {
            reason = WSP_REASON_CONNECTERR;
            return run(sn, i, deflt, deflt, &reason);
        }
        reason = WSP_REASON_PROTOERR;
        return run(sn, i, WSP_EV_UNEXPECTED_RESULT, WSP_EV_UNEXPECTED_RESULT, &reason);
    }
    // A further part is plain body data without a PDU type. It has to be taken out before the
    // switch, which would read its first byte as one.
    if (slot.kind == WSP_SLOT_METHOD && slot.state == WSP_M_RECEIVING) {
        PartView part(pdu);
        return run(sn, i, WSP_EV_RCV_METHOD_RESULT, complete ? WSP_EV_RCV_REPLY_LAST : WSP_EV_RCV_REPLY_PART, &part.rec);
    }
    reason = WSP_REASON_PROTOERR;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(pdu.data());
    // An empty PDU counts as type 0 and goes to the default case, so p[0] is not read when there
    // is no byte.
    switch (pdu.empty() ? 0 : p[0]) {
    case WSP_PDU_CONNECTREPLY: {
        if (device_Feature_SAR() == 1 && sarMode == 2 && s.seg_mode == 1) {
            reason = WSP_REASON_SEGMENTED_CONNECT;
            return run(sn, i, WSP_EV_LOCAL_ABORT, WSP_EV_LOCAL_ABORT, &reason);
        }
        if (slot.kind != WSP_SLOT_SESSION)
            return run(sn, i, deflt, deflt, &reason);
        wsp_ConnectReply cr;
        if (wsp_parse_connect_reply(p, pdu.size(), &s.caps, &cr, s.enc_version) != WSP_CODEC_OK || cr.headers.size() > 0xFFFF)
            return run(sn, i, WSP_EV_RCV_SESSION_PROTOERR, WSP_EV_RCV_SESSION_PROTOERR, &reason);
        // The agreed values must be in the session's capabilities before the reply event runs,
        // because wsp_session_confirmConnect lays out the slots from them. The reply's lists are
        // given back on both outcomes.
        const int checked = wsp_check_capabilities(sn, &cr.caps);
        wsp_free_capabilityLists(&cr.caps);
        if (checked != WSP_OK)
            return run(sn, i, WSP_EV_LOCAL_ABORT, WSP_EV_LOCAL_ABORT, &reason);
        return run(sn, i, WSP_EV_RCV_CONNECT_REPLY, WSP_EV_RCV_CONNECT_REPLY, &cr);
    }
    case WSP_PDU_REDIRECT: {
        if (slot.kind != WSP_SLOT_SESSION)
            return run(sn, i, deflt, deflt, &reason);
        wsp_Redirect r;
        if (wsp_parse_redirect(p, pdu.size(), &r) != WSP_CODEC_OK)
            return run(sn, i, WSP_EV_RCV_SESSION_PROTOERR, WSP_EV_RCV_SESSION_PROTOERR, &reason);
        return run(sn, i, WSP_EV_RCV_REDIRECT, WSP_EV_RCV_REDIRECT, &r);
    }
    case WSP_PDU_REPLY: {
        ReplyView v;
        if (wsp_parse_reply(p, pdu.size(), &v.parsed, s.enc_version) != WSP_CODEC_OK || !v.make(pdu)) {
            if (own)
                return run(sn, i, WSP_EV_RCV_SESSION_PROTOERR, WSP_EV_RCV_SESSION_PROTOERR, &reason);
            // The abort goes straight to the method's machine, so an unreadable reply ends this
            // one method while the session and its other methods go on.
            const wsp_event abort = {WSP_EV_METHOD_LOCAL_ABORT, WSP_EV_METHOD_LOCAL_ABORT};
            return wsp_method_SM(sn, (uint16_t)i, &abort, &reason);
        }
        // On a resume transaction a Reply is the answer itself: status 200 means resumed, any
        // other status refused. On the Connect's transaction a Reply in place of a ConnectReply
        // means that the gateway refused the connection.
        if (slot.kind == WSP_SLOT_RESUME)
            return v.rec.status == 200 ? run(sn, i, WSP_EV_RCV_RESUME_REPLY, WSP_EV_RCV_RESUME_REPLY, &v.rec)
                                      : run(sn, i, WSP_EV_RCV_RESUME_REFUSED, WSP_EV_RCV_RESUME_REFUSED, &v.rec);
        if (slot.kind == WSP_SLOT_SESSION)
            return run(sn, i, WSP_EV_RCV_CONNECT_REFUSED, WSP_EV_RCV_CONNECT_REFUSED, &v.rec);
        // An incomplete reply is reported as the first part. Once the slot is in WSP_M_RECEIVING,
        // the parts after it take the short path above the switch.
        return run(sn, i, WSP_EV_RCV_METHOD_RESULT, complete ? WSP_EV_RCV_REPLY : WSP_EV_RCV_REPLY_FIRST, &v.rec);
    }
    default:
        return run(sn, i, deflt, deflt, &reason);
    }
}

// Handles what the gateway starts by itself: pushes and the Disconnect. Class-0 data that does not
// fit is dropped in silence, since there is no transaction to answer; class-1 pushes are aborted
// with a reason so that the gateway stops waiting.
int wsp_tr_invoke_ind(int16_t wtpUser, uint16_t session, int16_t tcb, int tcl, int, dbuff *data)
{
    const std::string pdu = takeBytes(data);
    const int i = indicatedSlot(wtpUser, session, tcb);
    if (i < 0) {
        /* A transaction of the layer's that belongs to no session it knows is ended. */
        if (tcl != 0 && wtpUser == L.wtpUser && L.wtpUser >= 0)
            wtp_abort(tcb, WSP_REASON_PROTOERR);
        return WSP_ERR_RESOURCE;
    }
    const int16_t sn = (int16_t)session;
    wsp_session &s = L.sessions[sn];
    const wsp_slot &slot = s.slot_list[i];
    if (slot.kind == WSP_SLOT_PUSH && pdu.size() > s.caps.client_sdu) {
        wtp_abort(tcb, WSP_REASON_MRUEXCEEDED);
        return WSP_OK;
    }
    if (tcl == 1 && s.state == WSP_S_NULL) {
        wtp_abort(tcb, WSP_REASON_DISCONNECT);
        return WSP_OK;
    }
    if (tcl == 0 && slot.kind == WSP_SLOT_FREE)
        return WSP_OK;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(pdu.data());
    switch (pdu.empty() ? 0 : p[0]) {
    case WSP_PDU_PUSH: {
        if (tcl != 0 || s.state == WSP_S_SUSPENDED || s.state == WSP_S_RESUMING || !(s.caps.options & WSP_OPT_PUSH))
            return WSP_OK;
        ReplyView v;
        if (wsp_parse_push(p, pdu.size(), &v.parsed, s.enc_version) != WSP_CODEC_OK || !v.make(pdu))
            return WSP_OK;
        return run(sn, i, WSP_EV_RCV_PUSH, WSP_EV_RCV_PUSH, &v.rec);
    }
    case WSP_PDU_DISCONNECT: {
        if (tcl != 0)
            return WSP_OK;
        uint32_t id = 0;
        // The id must be that of the present server session, so a late Disconnect meant for an
        // earlier one does not end this one.
        if (wsp_parse_disconnect(p, pdu.size(), &id) != WSP_CODEC_OK || id != s.server_session)
            return WSP_OK;
        const uint8_t reason = WSP_REASON_DISCONNECT;
        return run(sn, i, WSP_EV_RCV_DISCONNECT, WSP_EV_RCV_DISCONNECT, &reason);
    }
    case WSP_PDU_CONFIRMEDPUSH: {
        if (tcl != 1 || !(s.caps.options & WSP_OPT_CONFIRMED_PUSH)) {
            wtp_abort(tcb, WSP_REASON_PROTOERR);
            return WSP_OK;
        }
        // With push_mor 1 and one push still out, the next one is refused with MOREXCEEDED. The
        // comparison is made before parsing, and a refused push is passed on with its reason
        // alone.
        const bool full = s.pushes_out >= s.caps.push_mor;
        const uint32_t method = full ? WSP_EV_CONFIRMED_PUSH_REFUSED : WSP_EV_CONFIRMED_PUSH_TAKEN;
        // The reason for a push that arrives outside the connected state: CONNECTERR while
        // connecting or resuming, SUSPEND in the others. The connected but full case replaces it
        // below.
        uint8_t reason = s.state == WSP_S_CONNECTING || s.state == WSP_S_RESUMING ? (uint8_t)WSP_REASON_CONNECTERR
                                                                                    : (uint8_t)WSP_REASON_SUSPEND;
        if (s.state != WSP_S_CONNECTED || full) {
            if (s.state == WSP_S_CONNECTED)
                reason = WSP_REASON_MOREXCEEDED;
            return run(sn, i, WSP_EV_RCV_CONFIRMED_PUSH, method, &reason);
        }
        ReplyView v;
        if (wsp_parse_push(p, pdu.size(), &v.parsed, s.enc_version) != WSP_CODEC_OK || !v.make(pdu)) {
            wtp_abort(tcb, WSP_REASON_PROTOERR);
            return WSP_OK;
        }
        return run(sn, i, WSP_EV_RCV_CONFIRMED_PUSH, method, &v.rec);
    }
    default:
        // On the class-0 slot an unknown PDU is ignored. On the other slots it is aborted as a
        // protocol error.
        if (slot.kind != WSP_SLOT_CLASS0)
            wtp_abort(tcb, WSP_REASON_PROTOERR);
        return WSP_OK;
    }
}

int wsp_connect(int16_t session, const wap_addr *peer, uint16_t port, const wsp_hdr_block *headers,
                const wsp_capabilities *requested, uint16_t segMode)
{
    if (!validSession(session))
        return WSP_ERR_NOSESSION;
    wsp_session &s = L.sessions[session];
    if (s.state != WSP_S_NULL)
        return WSP_ERR_STATE;
    // The peer is needed only without WTLS; a secure session ignores it and it may be null. The
    // address goes to block 1 before the machine runs, because the Connect is sent during that
    // run.
    if (!s.secure && (!peer || wtp_set_tcbRemoteAddr(s.tcbs[1], peer, port) != WTP_OK))
        return WSP_ERR_FAIL;
    s.seg_mode = segMode;
    const ConnectReq req = {s.secure ? nullptr : peer, port, headers, requested};
    const wsp_event ev = {WSP_EV_CONNECT_REQ, WSP_EV_CONNECT_REQ};
    if (wsp_session_SM(session, 0, &ev, &req) != WSP_OK) {
        // Undoes the attempt: the lists, the peer address and the working capabilities return to
        // their starting values, so the same session can try to connect again. Blocks that were
        // already added stay with the session and are used by the next attempt.
        wsp_free_capabilityLists(&s.caps);
        if (!s.secure)
            wtp_clear_tcbRemoteAddr(s.tcbs[1]);
        initCapabilities(s);
        s.state = WSP_S_NULL;
        return WSP_ERR_FAIL;
    }
    return WSP_OK;
}

// Starts a method or sends the next part of one, and returns the slot that identifies it in later
// calls. Errors come back as codes, so the result has to be tested before it is used as a slot.
int wsp_invoke_method(int16_t session, const wsp_method_req *req, uint8_t more, uint16_t methodId, uint8_t range)
{
    if (!validSession(session) || !req)
        return WSP_ERR_NOSESSION;
    wsp_session &s = L.sessions[session];
    if (s.state == WSP_S_NULL || s.state == WSP_S_SUSPENDED)
        return WSP_ERR_STATE;
    int slot = -1;
    wsp_event ev = {WSP_EV_METHOD_INVOKE_REQ, WSP_EV_METHOD_INVOKE_REQ};
    // With segmentation, a methodId whose top bit is clear names the slot to continue: 3 means the
    // next part of the method in slot 3, while 0x8000 asks for a new method. Without segmentation
    // each call starts a new one.
    if (device_Feature_SAR() == 1 && !(methodId & 0x8000)) {
        /* The next part of a method whose body goes in parts. */
        if (methodId >= s.slot_count || s.slot_list[methodId].kind != WSP_SLOT_METHOD ||
            !s.slot_list[methodId].more_data)
            return WSP_ERR_STATE;
        slot = methodId;
        ev = {WSP_EV_METHOD_INVOKE_MORE, WSP_EV_METHOD_INVOKE_MORE};
    } else if (s.methods_out >= s.caps.method_mor) {
        // The session is at its limit, so a method that only waits for its acknowledgement to
        // finish is looked for. This is the room that wsp_get_methodCredit already counted as
        // free.
        for (int i = 1; i < s.slot_count && slot < 0; ++i)
            if (s.slot_list[i].kind == WSP_SLOT_METHOD && s.slot_list[i].state == WSP_M_ACKNOWLEDGING)
                slot = i;
        if (slot < 0 || s.state != WSP_S_CONNECTED)
            return WSP_ERR_MOR;
        /* The acknowledged method only waited for the transport: it is closed to make room. */
        const wsp_event close = {WSP_EV_METHOD_DONE, WSP_EV_METHOD_CLOSE};
        // The session part of the event says that the method is done and the method part closes
        // it. The freed slot is then used for the new request below.
        const int rc = wsp_session_SM(session, (uint16_t)slot, &close, nullptr);
        if (rc != WSP_OK)
            return rc;
    } else {
        for (int i = 1; i < s.slot_count && slot < 0; ++i)
            if (s.slot_list[i].kind == WSP_SLOT_METHOD && s.slot_list[i].state == WSP_M_NULL)
                slot = i;
        if (slot < 0)
            return WSP_ERR_FAIL;
    }
    // Has to be stored before the machine runs, since wsp_tr_invoke_cnf reads it when the part is
    // confirmed.
    s.slot_list[slot].more_data = more;
    // The session's mode is changed for this one request and put back whatever the outcome, so
    // later requests are not affected.
    const uint16_t mode = s.seg_mode;
    if (range == 1)
        s.seg_mode = 2;
    const int rc = wsp_session_SM(session, (uint16_t)slot, &ev, req);
    s.seg_mode = mode;
    if (rc != WSP_OK) {
        s.slot_list[slot].state = WSP_M_NULL;
        return WSP_ERR_FAIL;
    }
    return slot;
}

int wsp_ack_methodResult(int16_t session, uint16_t slot, const wsp_hdr_block *headers)
{
    if (!validSession(session))
        return WSP_ERR_NOSESSION;
    wsp_session &s = L.sessions[session];
    if (slot >= s.slot_count || s.slot_list[slot].kind != WSP_SLOT_METHOD)
        return WSP_ERR_STATE;
    // The result of a method in WSP_M_COMPLETING may still be acknowledged after the session has
    // left the connected state; in other method states the session must be connected.
    if (s.state != WSP_S_CONNECTED && s.slot_list[slot].state != WSP_M_COMPLETING)
        return WSP_ERR_STATE;
    if (headers && headers->length > s.caps.server_sdu)
        return WSP_ERR_STATE;
    /* Headers go with the acknowledgement only when the gateway agreed to take them. */
    const wsp_hdr_block none = {0, nullptr};
    const wsp_hdr_block *h = headers && (s.caps.options & WSP_OPT_ACK_HEADERS) ? headers : &none;
    // confirmed on the slot chooses the method's part of the event, while the session's part is
    // the same in both cases.
    const wsp_event ev = {WSP_EV_METHOD_RESULT_RES, s.slot_list[slot].confirmed ? (uint32_t)WSP_EV_RESULT_RES_CONFIRMED
                                                                               : (uint32_t)WSP_EV_RESULT_RES_SEND};
    if (wsp_session_SM(session, slot, &ev, h) != WSP_OK) {
        // A failed acknowledgement ends the method alone, through its own machine. The session is
        // left as it is.
        const wsp_event abort = {WSP_EV_METHOD_LOCAL_ABORT, WSP_EV_METHOD_LOCAL_ABORT};
        const uint8_t reason = WSP_REASON_USERREQ;
        wsp_method_SM(session, slot, &abort, &reason);
        return WSP_ERR_FAIL;
    }
    return WSP_OK;
}

int wsp_abort_method(int16_t session, uint16_t slot)
{
    if (!validSession(session))
        return WSP_ERR_NOSESSION;
    wsp_session &s = L.sessions[session];
    // A method whose result is already being acknowledged is past aborting and is refused.
    if (s.state == WSP_S_NULL || s.state == WSP_S_SUSPENDED || slot >= s.slot_count ||
        s.slot_list[slot].kind != WSP_SLOT_METHOD || s.slot_list[slot].state == WSP_M_ACKNOWLEDGING)
        return WSP_ERR_STATE;
    const wsp_event ev = {WSP_EV_METHOD_ABORT_REQ, WSP_EV_METHOD_ABORT_REQ};
    const uint8_t reason = WSP_REASON_PEERREQ;
    const int rc = wsp_session_SM(session, slot, &ev, &reason);
    // The gateway gets PEERREQ and the user is told USERREQ. The indication is called directly
    // after the run, with the state the run left behind, and is made even if the run failed; rc
    // still reports that failure.
    const uint8_t told = WSP_REASON_USERREQ;
    in6MethodAbort(session, slot, &ev, &told, s.state);
    return rc;
}

namespace wsplayer {
// The largest connectionless request in bytes, the transaction id in front included. It also keeps
// the 16-bit buffer lengths in wsp_cl_send_method from overflowing.
enum { kClMethodMax = 5000 };

bool sameAddr(const wap_addr &a, const wap_addr &b)
{
    // The length is checked against the array before memcmp reads it, and only the bytes in use
    // are compared, because those behind them may differ between equal addresses.
    return a.addr_len == b.addr_len && a.addr_len <= WAP_ADDR_MAX && memcmp(a.addr_data, b.addr_data, a.addr_len) == 0;
}

/* The identifier leaves the outstanding list, the others keeping their order; false when it was
 * not there. */
bool takeId(wsp_cl_session &c, uint8_t tid)
{
    // Unlike wsp_release_unitMethod this leaves the waiting flag alone: wsp_cl_receive delivers
    // the reply first and makes the status call after it.
    uint16_t at = 0;
    while (at < c.outstanding && c.ids[at] != tid)
        ++at;
    if (!c.ids || at == c.outstanding)
        return false;
    memmove(c.ids + at, c.ids + at + 1, (size_t)(c.outstanding - at - 1));
    c.ids[--c.outstanding] = WSP_CL_FREE_ID;
    return true;
}
} // namespace wsplayer

int wsp_cl_send_method(int16_t clSession, uint8_t tid, const wap_addr *addr, uint16_t port, const wsp_method_req *req)
{
    if (!validCl(clSession))
        return WSP_ERR_NOCLSESSION;
    const wsp_cl_session &c = L.cl[clSession];
    std::string pdu;
    if (wsp_build_method(req, &pdu) != WSP_CODEC_OK)
        return WSP_CODEC_ESEND;
    // On a connectionless service the transaction id is the first byte of the datagram;
    // wsp_cl_receive takes it off a reply in the same way.
    pdu.insert(pdu.begin(), (char)tid);
    if (pdu.size() > kClMethodMax)
        return WSP_CODEC_ESEND;
    if (c.endpoint.kind == 0 && !addr)
        return WSP_CODEC_OK;
    dbuff d;
    dbuff_init(&d);
    d.buff_start = static_cast<uint8_t *>(wsp_alloc_checked(pdu.size(), 1));
    if (!d.buff_start)
        return WSP_CODEC_ESEND;
    memcpy(d.buff_start, pdu.data(), pdu.size());
    d.buff_length = d.data_length = (uint16_t)pdu.size();
    // The two transports report success differently: wtls_send with 1, the WDP calls with 0. Both
    // are mapped to WSP_CODEC_OK here.
    if (c.endpoint.kind == 1)
        return wtls_send(c.endpoint.sock, &d) == 1 ? (int)WSP_CODEC_OK : (int)WSP_CODEC_ESEND;
    const int rc = c.endpoint.kind == 0 ? wdp_sendto(c.endpoint.sock, &d, addr, port) : wdp_send(c.endpoint.sock, &d);
    dbuff_release(&d);
    return rc == 0 ? (int)WSP_CODEC_OK : (int)WSP_CODEC_ESEND;
}

int wsp_invoke_unitMethod(int16_t clSession, uint8_t tid, const wap_addr *addr, uint16_t port,
                          const wsp_method_req *req)
{
    if (!validCl(clSession))
        return WSP_ERR_NOCLSESSION;
    wsp_cl_session &c = L.cl[clSession];
    /* Never more ids out than the table holds: a method that could not be counted is not sent. */
    if (!c.ids || c.outstanding >= c.capacity)
        return WSP_ERR_MOR;
    // The id is recorded only after the send has succeeded, so a failed request takes no place in
    // the table and needs no release.
    const int rc = wsp_cl_send_method(clSession, tid, addr, port, req);
    if (rc != WSP_CODEC_OK)
        return rc;
    wsp_cl_unitMethodSent(clSession, tid);
    // Remembers the encoding of this request for parsing the replies. A request without a usable
    // version number leaves the session's value as it was.
    if (const int v = req ? wsp_enc_version_number(req->enc_version) : 0)
        c.enc_version = (uint8_t)v;
    // The address just used is the one wsp_cl_receive accepts datagrams from. A request to another
    // address replaces it, and answers from the former one are dropped from then on.
    if (c.endpoint.kind == 0 && addr) {
        c.peer = *addr;
        c.peer_port = port;
        c.peer_known = 1;
    }
    return rc;
}

int wsp_cl_receive(const wap_endpoint *ep, const wap_addr *src, uint16_t srcPort, dbuff *data)
{
    const std::string pdu = takeBytes(data);
    if (!ep)
        return 1;
    const bool secure = ep->kind == WAP_ENDPOINT_WTLS;
    int16_t cl = -1;
    // The session is found by transport kind and handle together, since the same number may be in
    // use as a WDP socket and as a WTLS connection.
    for (int16_t i = 0; i < WSP_CL_SESSIONS && cl < 0; ++i)
        if (validCl(i) && (L.cl[i].endpoint.kind == 1) == secure && (uint16_t)L.cl[i].endpoint.sock == ep->handle)
            cl = i;
    // Two bytes are the least that can be used, the transaction id and the PDU type; p[0] below
    // depends on this test.
    if (cl < 0 || pdu.size() < 2)
        return 1;
    wsp_cl_session &c = L.cl[cl];
    /* Over WDP to explicit addresses anyone could send to the socket: only the gateway is heard.
     * (A connected socket and a WTLS connection take their peer's datagrams alone already.) */
    if (c.endpoint.kind == 0 && (!c.peer_known || !src || !sameAddr(*src, c.peer) || srcPort != c.peer_port))
        return 1;
    const uint8_t tid = (uint8_t)pdu[0];
    const uint8_t *p = reinterpret_cast<const uint8_t *>(pdu.data()) + 1;
    const size_t n = pdu.size() - 1;
    const wsp_user *u = c.user >= 0 && c.user < WSP_USERS && L.users[c.user].in_use ? &L.users[c.user] : nullptr;
    // A copy without the transaction id, so that the offsets the parser reports for p also hold
    // for the string the view is made from.
    const std::string body(reinterpret_cast<const char *>(p), n);
    ReplyView v;
    if (p[0] == WSP_PDU_REPLY) {
        // takeId stands last on purpose: a reply that cannot be parsed leaves its id outstanding,
        // and a second copy of a reply finds its id gone and is dropped before the user hears it.
        if (wsp_parse_reply(p, n, &v.parsed, c.enc_version) != WSP_CODEC_OK || !v.make(body) || !takeId(c, tid))
            return 1;
        if (u && u->cl.unit_result_ind)
            u->cl.unit_result_ind(cl, tid, v.rec.status, v.rec.headers.length ? &v.rec.headers : nullptr,
                                  &v.rec.content);
        // The entry is checked again because the user's handler may have closed the session. The
        // flag is cleared before the call, as in wsp_release_unitMethod.
        if (validCl(cl) && (L.cl[cl].flags & 1)) {
            L.cl[cl].flags &= (uint8_t)~1;
            if (L.statusEntry)
                L.statusEntry(cl, 1);
        }
        return 1;
    }
    if (p[0] == WSP_PDU_PUSH) {
        // A push answers no request, so the outstanding ids are not consulted and the id is just
        // passed on to the user.
        if (wsp_parse_push(p, n, &v.parsed, c.enc_version) != WSP_CODEC_OK || !v.make(body))
            return 1;
        wsp_address sender;
        memset(&sender, 0, sizeof sender);
        if (src)
            sender.addr = *src;
        sender.port = srcPort;
        if (u && u->cl.unit_push_ind)
            u->cl.unit_push_ind(cl, tid, &sender, v.rec.headers.length ? &v.rec.headers : nullptr, &v.rec.content);
    }
    return 1;
}

int wsp_resume(int16_t session, const wsp_endpoint *endpoint, uint8_t secure, const wap_addr *peer, uint16_t port,
               const wsp_hdr_block *headers)
{
    if (!validSession(session))
        return WSP_ERR_NOSESSION;
    wsp_session &s = L.sessions[session];
    // resume_possible is set once the session's own transaction has completed, so a resume is
    // refused before that. A connected session may resume too, not just a suspended one.
    if (!(s.caps.options & WSP_OPT_RESUME) || (s.state != WSP_S_CONNECTED && s.state != WSP_S_SUSPENDED) ||
        !s.resume_possible)
        return WSP_ERR_STATE;
    const ResumeReq req = {endpoint, secure, secure ? nullptr : peer, port, headers};
    const wsp_event ev = {WSP_EV_RESUME_REQ, WSP_EV_RESUME_REQ};
    if (wsp_session_SM(session, 0, &ev, &req) != WSP_OK) {
        // Unlike a failed wsp_connect, a resume that fails is not rolled back: the session is
        // aborted locally with DISCONNECT.
        const wsp_event local = {WSP_EV_LOCAL_ABORT, WSP_EV_LOCAL_ABORT};
        const uint8_t reason = WSP_REASON_DISCONNECT;
        wsp_session_SM(session, 0, &local, &reason);
        return WSP_ERR_FAIL;
    }
    return WSP_OK;
}

int wsp_ack_push(int16_t session, uint16_t slot, const wsp_hdr_block *headers)
{
    if (!validSession(session))
        return WSP_ERR_NOSESSION;
    wsp_session &s = L.sessions[session];
    // Only a connected session can answer a push, and headers larger than the agreed server SDU
    // are refused before anything is sent.
    if (s.state != WSP_S_CONNECTED || slot >= s.slot_count || s.slot_list[slot].kind != WSP_SLOT_PUSH ||
        (headers && headers->length > s.caps.server_sdu))
        return WSP_ERR_STATE;
    const wsp_hdr_block none = {0, nullptr};
    const wsp_hdr_block *h = headers && (s.caps.options & WSP_OPT_ACK_HEADERS) ? headers : &none;
    const wsp_event ev = {WSP_EV_CONFIRMED_PUSH_RES, s.slot_list[slot].confirmed ? (uint32_t)WSP_EV_PUSH_RES_CONFIRMED
                                                                                : (uint32_t)WSP_EV_PUSH_RES_SEND};
    if (wsp_session_SM(session, slot, &ev, h) != WSP_OK) {
        // As with a method, a failed acknowledgement aborts this push through its own machine and
        // not the session.
        const wsp_event abort = {WSP_EV_METHOD_LOCAL_ABORT, WSP_EV_METHOD_LOCAL_ABORT};
        const uint8_t reason = WSP_REASON_USERREQ;
        wsp_push_SM(session, slot, &abort, &reason);
        return WSP_ERR_FAIL;
    }
    return WSP_OK;
}

int wsp_abort_push(int16_t session, uint16_t slot, uint8_t reason)
{
    if (!validSession(session))
        return WSP_ERR_NOSESSION;
    wsp_session &s = L.sessions[session];
    // A push whose response is already on its way can no longer be aborted.
    if (s.state != WSP_S_CONNECTED || slot >= s.slot_count || s.slot_list[slot].kind != WSP_SLOT_PUSH ||
        s.slot_list[slot].state == WSP_P_RESPONDING)
        return WSP_ERR_STATE;
    const wsp_event ev = {WSP_EV_PUSH_ABORT_REQ, WSP_EV_PUSH_ABORT_REQ};
    const int rc = wsp_session_SM(session, slot, &ev, &reason);
    // The caller's reason goes to both the gateway and the user, whereas wsp_abort_method uses
    // fixed ones. The user is told even if the run failed, and rc reports the run's result.
    in13PushAbort(session, slot, &ev, &reason, s.state);
    return rc;
}
