/* The fetch agent and the session manager under it. The browser request server calls the wapFA_*
 * entry points from its own thread; they post messages, and everything else runs on the dispatcher
 * thread: the open session, to the gateway the connection database names for the user's web
 * session (sessions to other gateways are kept aside, idle, until a request for their gateway
 * takes them up again), brought up over the bearer manager and WDP (or WTLS) and connected through
 * the WSP layer (wsp_connect), whose methods (wsp_invoke_method) and unit methods
 * (wsp_invoke_unitMethod) the layer runs; its answers come back through the callbacks the agent
 * registered with the layer. Replies go back through the user's callbacks: a complete result whole,
 * a result in parts part by part, each on its own dispatcher pass so that the user's flow control
 * can hold them. This file holds the programming interfaces and the helpers every part uses; the
 * request queue, the sessions kept aside and the session set-up are wsp_fetch_queue.cpp,
 * wsp_fetch_kept.cpp and wsp_fetch_setup.cpp, which share wsp_fetch_internal.h. */
#include "wsp_fetch_internal.h"

namespace wspfa {
const wapFA_Callbacks *cbOf(int16_t user)
{
    return user >= 0 && user < kUsers ? g.users[user].cb : nullptr;
}

int key(int16_t user, int16_t req) { return (user << 16) | (uint16_t)req; }

void forgetUpload(int k)
{
    std::lock_guard<std::mutex> hold(fa_uploadLock());
    g_uploads.erase(k);
}

/* The user may send the request's next part: the part before it is confirmed, or (connectionless,
 * where the body goes whole) taken. True when the request waited for that. */
bool uploadGoesOn(int k)
{
    std::lock_guard<std::mutex> hold(fa_uploadLock());
    auto it = g_uploads.find(k);
    if (it == g_uploads.end() || !it->second.awaitConfirm)
        return false;
    it->second.awaitConfirm = false;
    it->second.owed = false;
    return true;
}

void unblockUser(int16_t user, int16_t req)
{
    const wapFA_Callbacks *cb = cbOf(user);
    if (cb && cb->unblock_ind)
        cb->unblock_ind(user, req);
}

std::string bytes(const dbuff *d)
{
    if (!d || !d->buff_start)
        return std::string();
    return std::string(reinterpret_cast<const char *>(d->buff_start + d->data_offset), d->data_length);
}

std::string text(const dbuff *d)
{
    std::string s = bytes(d);
    size_t z = s.find('\0');
    return z == std::string::npos ? s : s.substr(0, z);
}

dbuff *newBuffer(const std::string &data)
{
    auto *d = static_cast<dbuff *>(calloc(1, sizeof(dbuff)));
    if (!d)
        return nullptr;
    dbuff_init(d);
    if (!data.empty()) {
        d->buff_start = static_cast<uint8_t *>(wsp_alloc_checked(data.size(), 1));
        if (!d->buff_start) {
            free(d);
            return nullptr;
        }
        memcpy(d->buff_start, data.data(), data.size());
        d->buff_length = d->data_length = (uint16_t)data.size();
    }
    return d;
}

void failRequest(Request &r, int type, uint32_t detail, uint8_t abortReason, uint32_t detail2)
{
    const wapFA_Callbacks *cb = cbOf(r.user);
    if (!cb || !cb->meth_reply)
        return;
    wapFA_MethReply rep;
    memset(&rep, 0, sizeof rep);
    rep.abort_reason = abortReason;
    rep.error_detail = detail;
    rep.error_detail2 = detail2;
    cb->meth_reply(r.user, r.id, type, &rep);
}

/* How the request progresses, for a user that asked to be told. */
void reportStatus(const Request &r, int code)
{
    const wapFA_Callbacks *cb = cbOf(r.user);
    if (cb && cb->meth_status && (g.users[r.user].statusCodes || r.statusOption))
        cb->meth_status(r.user, r.id, code);
}

} // namespace wspfa

using namespace wspfa;


void wapFA_set_pushHandler(wapFA_PushHandler handler)
{
    g_pushHandler.store(handler);
}

namespace {
/* Each given value replaces the setting when it is within the table's size. */
void takeLimits(const uint8_t *limits)
{
    if (!limits)
        return;
    if (limits[0] <= kUsers)
        g_maxUsers = limits[0];
    if (limits[1] <= kMethods)
        g_maxMethods = limits[1];
    if (limits[2] <= kRetries)
        g_maxRetry = limits[2];
}
} // namespace

int wapFA_get_ConfigParams(uint8_t *out)
{
    if (!out)
        return 0;
    out[0] = g_maxUsers;
    out[1] = g_maxMethods;
    out[2] = g_maxRetry;
    return 1;
}

int wapFA_set_configParams(const uint8_t *limits)
{
    if (!limits || limits[0] == 0 || !g.initDone)
        return 0;
    takeLimits(limits);
    fa_setUserLimit(g_maxUsers);
    return 1;
}

int wapFA_initialize(const uint8_t *limits, int (*done)(uint8_t))
{
    if (!done) {
        device_Log_message(0, "FA: NULLPTR in callback function ptr\n \t\t\t Leaving wapFA_initialize\n");
        return 0;
    }
    g_maxUsers = kUsers;
    g_maxMethods = kMethods;
    g_maxRetry = kRetries;
    takeLimits(limits);
    fa_setUserLimit(g_maxUsers);
    g.initDone = done;
    uint8_t rec[8] = {0};
    return device_Post_message(FA_INITIALIZE, MOD_FA, rec);
}

void wapFA_shutdown(void)
{
    faShutdown();
}

/* The next part of a request's body. 0: refused, or the request is unknown (its part dropped) or
 * ended for a part too large; 1: not taken, as the part before it still waits for the gateway's
 * confirmation (or the request has yet to be taken up): the caller keeps the part and sends it again
 * once told it may (unblock_ind); 2: taken, and the user waits for its confirmation before the next;
 * 4: the last part taken. A part not taken that the stack owns is freed. */
int fa_continue_urlRequest(int16_t userId, int16_t reqId, dbuff *chunk, int more)
{
    auto notTaken = [chunk](int answer) {
        if (chunk && !(chunk->flags & DBUFF_CALLER_OWNED))
            dbuff_release(chunk);
        return answer;
    };
    if (userId < 0 || userId >= g_maxUsers || userId >= kUsers || !chunk || !chunk->buff_start)
        return notTaken(0);
    const int k = key(userId, reqId);
    std::unique_lock<std::mutex> hold(fa_uploadLock());
    auto it = g_uploads.find(k);
    if (fa_postPending(userId) > 0) {
        if (it != g_uploads.end())
            it->second.owed = true;
        return notTaken(1);
    }
    if (it == g_uploads.end())
        return notTaken(0);
    if (chunk->data_length > kMaxPart) {
        /* The request ends without a reply, as the user gave it up. */
        hold.unlock();
        wapFA_stop_URL(userId, reqId);
        return notTaken(0);
    }
    if (it->second.awaitConfirm) {
        it->second.owed = true;
        return notTaken(1);
    }
    FA_ContReq c;
    memset(&c, 0, sizeof c);
    c.user_id = userId;
    c.req_id = reqId;
    c.more = (uint8_t)(more != 0);
    c.data = *chunk;
    /* Marked before the dispatcher can send the part and hear it confirmed. */
    it->second.awaitConfirm = more != 0;
    if (!device_Post_message(FA_CONTURL, MOD_FA, &c)) {
        it->second.awaitConfirm = false;
        return notTaken(0);
    }
    return more ? 2 : 4;
}

/* The browser's certificate list: the gateway certificate WTLS verified for the last secure
 * session, if any. */
int wtls_get_NoOfcerts(int *count)
{
    if (!count)
        return 0;
    std::lock_guard<std::mutex> hold(g_certLock);
    *count = g_certHeld ? 1 : 0;
    return 1;
}

int wtls_get_serverCertInfo(wtls_ServerCertInfo *infos, int count, int)
{
    std::lock_guard<std::mutex> hold(g_certLock);
    if (count == 0)
        return 1;
    if (!infos || count != 1 || !g_certHeld)
        return 0;
    wtls_ServerCertInfo &o = infos[0];
    memset(&o, 0, sizeof o);
    memcpy(o.subject, g_cert.subject, g_cert.subject_len);
    o.subject_len = g_cert.subject_len;
    memcpy(o.issuer, g_cert.issuer, g_cert.issuer_len);
    o.issuer_len = g_cert.issuer_len;
    memcpy(o.extra, g_cert.extra, g_cert.extra_len);
    o.extra_len = g_cert.extra_len;
    o.not_before = g_cert.not_before;
    o.not_after = g_cert.not_after;
    return 1;
}

/* ---- the session manager's programming interface ---- */

namespace {
bool registeredSmUser(int16_t user)
{
    return user >= 0 && user < SM_USERS && g.sm.users[user].type != SM_USER_FREE;
}

bool connOrientedRow(const sm_session &s, int32_t stack)
{
    return (s.flags & SM_SESS_IN_USE) && (stack == CDB_STACK_CO_WTLS || stack == CDB_STACK_CO);
}
} // namespace

int wapSM_register(int32_t type, const sm_Callbacks *callbacks)
{
    if (type < 0 || type >= SM_USER_FREE || !callbacks || !callbacks->registration || !callbacks->session)
        return 0;
    uint8_t rec[24] = {0};
    memcpy(rec, &type, 4);
    memcpy(rec + 8, &callbacks, sizeof callbacks);
    return device_Post_message(SM_REGISTER, MOD_SM, rec);
}

int wapSM_deregister(int16_t user)
{
    if (!registeredSmUser(user))
        return 0;
    sm_user &u = g.sm.users[user];
    /* A WSP user of its own goes first; the row stays when WSP refuses. */
    if (u.wsp_user >= 0 && u.wsp_user != g.wspUser && wsp_deregister(u.wsp_user) < 0)
        return 0;
    u = sm_user();
    u.type = SM_USER_FREE;
    u.wsp_user = -1;
    for (sm_user_option &o : u.options)
        o.kind = SM_OPTION_FREE;
    return 1;
}

int wapSM_initialize(const sm_config *config, device_InitDone done)
{
    if (!done)
        return 0;
    SmInitReq r = {config ? new sm_config(*config) : nullptr, done};
    if (device_Post_message(SM_INITIALIZE, MOD_SM, &r) == 1)
        return 1;
    delete r.config;
    return 0;
}

void wapSM_shutdown(void)
{
    smShutdown();
}

int wapSM_establishSession(int16_t user, int16_t req, int32_t type, const char *url)
{
    if ((type == SM_REQUEST_URL && !url) || req < 0 || user < 0 || user >= g.sm.config.user_count ||
        !registeredSmUser(user))
        return 0;
    /* The address path (a gateway given instead of a URL) has no caller in this program. */
    if (type != SM_REQUEST_URL)
        return 0;
    SM_EstablishReq e;
    memset(&e, 0, sizeof e);
    e.type = type;
    e.user = user;
    e.req = req;
    e.url = url;
    return device_Post_message(SM_ESTABLISH_SESSION, MOD_SM, &e);
}

int wapSM_resp_sessPrompt(int16_t user, int16_t id, int32_t type, const int32_t *answer)
{
    if (user < 0 || id < 0 || !answer || !registeredSmUser(user))
        return 0;
    if (type != SM_PROMPT_FALLBACK && type != SM_PROMPT_CLOSE_WSP && type != SM_PROMPT_CLOSE_HTTP_BEARER &&
        type != SM_PROMPT_CLOSE_HTTP_GATEWAY && type != SM_PROMPT_CERTIFICATE)
        return 0;
    uint8_t rec[16];
    memcpy(rec, &user, 2);
    memcpy(rec + 2, &id, 2);
    memcpy(rec + 4, &type, 4);
    memcpy(rec + 8, answer, 8);
    return device_Post_message(SM_RESP_SESSPROMPT, MOD_SM, rec);
}

int wapSM_halt(int16_t user)
{
    if (user < 0)
        return 0;
    uint8_t rec[4] = {0};
    memcpy(rec, &user, 2);
    return device_Post_message(SM_HALT, MOD_SM, rec);
}

int wapSM_cancel(int16_t user, int16_t req)
{
    if (user < 0 || req < 0)
        return 0;
    const int16_t rec[2] = {user, req};
    return device_Post_message(SM_CANCEL, MOD_SM, rec);
}

int wapSM_set_userOption(int16_t user, int32_t kind, const int32_t *values)
{
    if (!values || kind < 0 || kind > SM_OPT_PROMPT)
        return 0;
    return SmUser_setOption(&g.sm, user, kind, values[0], values[1]);
}

int wapSM_get_gwAddress(int16_t handle, sm_gwAddress *out)
{
    if (!out || handle < 0)
        return 0;
    for (int i = 0; i < SmTab_sessionRows(&g.sm); ++i) {
        const sm_session &s = g.sm.sessions[i];
        if (s.handle != handle || !connOrientedRow(s, SmSession_stackType(&g.sm, (int16_t)i)) || s.gw_row < 0 ||
            s.gw_row >= SM_GATEWAYS)
            continue;
        memset(out, 0, sizeof *out);
        const wap_addr &a = g.sm.gateways[s.gw_row].addr;
        out->addr.bearer = a.bearer;
        out->addr.addr_len = a.addr_len <= WAP_ADDR_MAX ? a.addr_len : (uint8_t)WAP_ADDR_MAX;
        memcpy(out->addr.addr_data, a.addr_data, out->addr.addr_len);
        out->valid = 1;
        out->port = s.gw_port;
        return 1;
    }
    return 0;
}

int wapSM_is_connOriented(int16_t user, int16_t handle, uint8_t *out)
{
    if (!out || user < 0 || handle < 0)
        return 0;
    for (int i = 0; i < SmTab_sessionRows(&g.sm); ++i) {
        const sm_session &s = g.sm.sessions[i];
        if (!(s.flags & SM_SESS_IN_USE) || s.handle != handle || (s.users[0] != user && s.users[1] != user))
            continue;
        int32_t stack = SmSession_stackType(&g.sm, (int16_t)i);
        *out = stack == CDB_STACK_CO_WTLS || stack == CDB_STACK_CO ? 1 : 0;
        return 1;
    }
    return 0;
}

int wapSM_get_callClearFlag(void)
{
    int flag = g.callClearFlag;
    g.callClearFlag = 1;
    return flag;
}

void nerel_installStackModules(void)
{
    device_StackModules m;
    memset(&m, 0, sizeof m);
    transport_fillStackModules(&m);
    m.sm_get_callClearFlag = wapSM_get_callClearFlag;
    m.fa_initialize = [](const void *limits, device_InitDone done) {
        return wapFA_initialize(static_cast<const uint8_t *>(limits), done);
    };
    m.fa_shutdown = wapFA_shutdown;
    m.fa_timeout = unitTimeout;
    m.sm_initialize = [](uint32_t, device_InitDone done) { return wapSM_initialize(nullptr, done); };
    m.sm_shutdown = wapSM_shutdown;
    m.wsp_initialize = [] { return wsp_initialize(nullptr); };
    m.wsp_shutdown = [] { wsp_shutdown(); };
    m.wsp_timeout = wsp_timeout;
    m.handle_fa = handle;
    m.handle_sm = handleSm;
    device_Set_stackModules(&m);
}
