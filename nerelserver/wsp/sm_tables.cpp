/* The session manager's tables and the lookups over them. */
#include "sm_tables.h"

#include <mutex>
#include <stdlib.h>
#include <string.h>

namespace {
/* The WTLS lists the configuration starts with (the WTLS layer refills them before a handshake). */
uint8_t g_cipherA[7] = {3, 2, 1, 3, 2, 3, 2};
uint8_t g_cipherB[7] = {3, 3, 3, 2, 0, 1, 1};
uint8_t g_kx[9] = {10, 9, 8, 4, 3, 2, 7, 6, 5};
uint8_t g_kxParams[9] = {0, 0, 0, 2, 1, 2, 0, 0, 0};

/* Ports searched in this order. */
const struct {
    uint16_t port;
    int32_t stack;
} kPorts[] = {{9200, CDB_STACK_CL},   {9202, CDB_STACK_CL_WTLS}, {9201, CDB_STACK_CO}, {9203, CDB_STACK_CO_WTLS},
              {1080, CDB_STACK_HTTP}, {80, CDB_STACK_HTTP},      {443, CDB_STACK_HTTPS}};

/* The configuration kept for the stack between set-up calls; its users and factor only change at
 * start-up. */
std::mutex g_configLock;
// While this is false g_config holds nothing usable, and readers are given fresh defaults instead.
bool g_configStored = false;
sm_config g_config;

// The length is checked against WAP_ADDR_MAX before the compare, so a bad length cannot run it
// past the array. Ports are not part of an address here.
bool sameAddress(const wap_addr &a, const wap_addr &b)
{
    return a.bearer == b.bearer && a.addr_len == b.addr_len && a.addr_len <= WAP_ADDR_MAX &&
           memcmp(a.addr_data, b.addr_data, a.addr_len) == 0;
}

// The range is tested before the row is read, and a row marked free does not count as a user.
bool validUser(const sm_tables *t, int16_t user)
{
    return t && user >= 0 && user < SM_USERS && t->users[user].type != SM_USER_FREE;
}

// Copies n characters and adds the terminator itself, so the source may be cut anywhere. The
// result is null when memory runs out; otherwise its holder must free it.
char *copyText(const char *s, size_t n)
{
    char *c = static_cast<char *>(malloc(n + 1));
    if (c) {
        memcpy(c, s, n);
        c[n] = '\0';
    }
    return c;
}

// The three texts must be null or come from malloc, since they are freed here. The kind slot,
// gateway row and WTLS numbers keep their old values, but with the flags at 0 the row no longer
// holds its gateway.
void resetSession(sm_session &s)
{
    free(s.reply_headers);
    free(s.url_prefix);
    free(s.accept_language);
    s.reply_headers = s.url_prefix = s.accept_language = nullptr;
    s.prefix_len = 0;
    s.handle = -1;
    s.bearer_row = -1;
    s.users[0] = s.users[1] = -1;
    s.waiting_req = -1;
    s.flags = 0;
    s.profile_accepted = 0;
    s.conn_state = 0;
}
} // namespace

void SmTab_defaults(sm_config *c)
{
    memset(c, 0, sizeof *c);
    c->user_count = 2;
    c->session_factor = 3;
    c->method_mor = c->push_mor = c->cl_param = 10;
    c->flag1 = c->flag2 = 1;
    c->client_sdu = c->server_sdu = 2000;
    c->int1 = 2;
    c->int2 = 4;
    c->default_stack_type = CDB_STACK_CO;
    c->primary_bearer = 11;
    c->partner_bearer = 10;
    // The lists are pointed at, not copied, so configurations made from the defaults share the
    // static arrays. The counts 7 and 9 must stay equal to the array lengths.
    c->cipher_count = 7;
    c->cipher_a = g_cipherA;
    c->cipher_b = g_cipherB;
    c->kx_count = 9;
    c->kx = g_kx;
    c->kx_params = g_kxParams;
    c->push_bearer = 243;
    c->sms_bearer = 3;
}

// Wipes the tables without freeing anything, so tables in use must go through SmTab_clear first or
// their texts are lost. The configuration's list pointers are copied as pointers, so the lists
// must outlive the tables.
void SmTab_init(sm_tables *t, const sm_config *config)
{
    memset(t, 0, sizeof *t);
    if (config)
        t->config = *config;
    else
        SmTab_defaults(&t->config);
    /* The tables hold two users and five sessions, whatever the configuration says. */
    if (t->config.user_count > SM_USERS)
        t->config.user_count = SM_USERS;
    for (sm_user &u : t->users) {
        u.type = SM_USER_FREE;
        u.wsp_user = -1;
        for (sm_user_option &o : u.options)
            o.kind = SM_OPTION_FREE;
    }
    for (sm_session &s : t->sessions) {
        // Safe to free from only because the memset has made the text pointers null. The -1 values
        // are needed since 0 is a real row.
        resetSession(s);
        s.kind_slot = -1;
        s.gw_row = -1;
        s.wtls_session = SM_NO_WTLS_SESSION;
        s.wtls_conn = SM_NO_WTLS_CONN;
        s.wsp_user = -1;
    }
    for (sm_gateway &g : t->gateways)
        g.sar = 1;
    for (sm_kind_slot &k : t->kinds)
        k.socket = -1;
    for (sm_bearer &b : t->bearers) {
        b.nap.bearer = SM_NO_BEARER;
        for (sm_dcb_slot &d : b.dcbs)
            d.dcb = -1;
    }
    for (sm_queue_entry &e : t->queue)
        e.next = -1;
    t->head = -1;
    t->alt_bearer = SM_NO_BEARER;
    t->current_bearer = -1;
    t->current_session = -1;
}

void SmTab_setBearerRows(sm_tables *t)
{
    const int32_t types[] = {t->config.primary_bearer, t->config.partner_bearer, t->config.push_bearer,
                             t->config.sms_bearer};
    // Row order is fixed as primary, partner, push, SMS. If two are configured alike,
    // SmTab_findBearer returns the lower row.
    for (int i = 0; i < 4; ++i) {
        t->bearers[i].nap.bearer = (uint32_t)types[i];
        for (sm_dcb_slot &d : t->bearers[i].dcbs)
            d = {-1, 0};
    }
}

void SmTab_setKindSlots(sm_tables *t)
{
    const int32_t kinds[] = {CDB_STACK_CO,      CDB_STACK_CL,   CDB_STACK_CL_WTLS,
                             CDB_STACK_CO_WTLS, CDB_STACK_HTTP, CDB_STACK_HTTPS};
    for (int i = 0; i < 6; ++i)
        t->kinds[i].stack_type = kinds[i];
}

// Frees the queue's URLs and the sessions' texts and nulls the pointers, so a second call does no
// harm. Users, gateways and the configuration stay.
void SmTab_clear(sm_tables *t)
{
    if (!t)
        return;
    for (sm_queue_entry &e : t->queue) {
        free(e.req.url);
        e.req.url = nullptr;
        e.used = 0;
        e.next = -1;
    }
    t->head = -1;
    for (sm_session &s : t->sessions)
        resetSession(s);
}

// The defaults, factor 3 and 2 users, give (3 + 2) * 1 = 5 rows. With one user the product is 0
// and no session can be taken.
int SmTab_sessionRows(const sm_tables *t)
{
    int users = t->config.user_count;
    int n = ((t->config.session_factor + 2) * (users - 1)) & 0xFF;
    return n > SM_SESSIONS ? SM_SESSIONS : n;
}

// Port 9203 gives CDB_STACK_CO_WTLS whatever the configuration says; a port outside the table,
// such as 8080, takes the configured default.
int32_t SmTab_stackTypeOfPort(const sm_config *c, uint16_t port)
{
    for (const auto &p : kPorts)
        if (p.port == port)
            return p.stack;
    return c ? c->default_stack_type : CDB_STACK_CO;
}

uint16_t SmTab_localPort(int32_t stackType)
{
    static const uint16_t kLocal[] = {2001, 2000, 2002, 2003, 2005, 2004};
    return stackType >= 1 && stackType <= 6 ? kLocal[stackType - 1] : 2000;
}

// The relation runs one way: the primary bearer has a partner, but asking for the partner's own
// gives SM_NO_BEARER.
int32_t SmTab_partnerBearer(const sm_config *c, int32_t bearer)
{
    return c && bearer == c->primary_bearer ? c->partner_bearer : SM_NO_BEARER;
}

int SmTab_findBearer(const sm_tables *t, int32_t bearer)
{
    for (int i = 0; i < SM_BEARERS; ++i)
        if ((int32_t)t->bearers[i].nap.bearer == bearer)
            return i;
    return -1;
}

int SmTab_findKindSlot(const sm_tables *t, int32_t stackType)
{
    for (int i = 0; i < SM_KIND_SLOTS; ++i)
        if (t->kinds[i].stack_type == stackType)
            return i;
    // Not found is 0xFFFF here, not -1. Stored in an int16_t it turns into -1, which the range
    // checks on kind slots reject.
    return 0xFFFF;
}

// Asking for SM_OPTION_FREE finds an empty slot, which is how SmUser_setOption gets room for a new
// kind.
int SmUser_findOption(const sm_tables *t, int16_t user, int32_t kind)
{
    if (!validUser(t, user))
        return -1;
    for (int i = 0; i < SM_OPTIONS; ++i)
        if (t->users[user].options[i].kind == kind)
            return i;
    return -1;
}

int SmUser_setOption(sm_tables *t, int16_t user, int32_t kind, int32_t value1, int32_t value2)
{
    if (!validUser(t, user) || kind < 0 || kind == SM_OPTION_FREE)
        return 0;
    sm_user &u = t->users[user];
    // Options that lead to callbacks are refused to a user lacking them: progress needs both the
    // prompt and the progress callback, prompts need the first.
    if ((kind == SM_OPT_PROGRESS && (!u.prompt || !u.progress)) || (kind == SM_OPT_PROMPT && !u.prompt))
        return 0;
    int slot = SmUser_findOption(t, user, kind);
    if (slot < 0)
        slot = SmUser_findOption(t, user, SM_OPTION_FREE);
    if (slot >= 0)
        u.options[slot] = {kind, value1, value2};
    return 1;
}

int SmUser_promptByte(const sm_tables *t, int16_t user, int n)
{
    int slot = SmUser_findOption(t, user, SM_OPT_PROMPT);
    if (slot < 0 || n < 0 || n > 3)
        return 0;
    uint8_t b[4];
    // Bytes are numbered in memory order, so on a little-endian machine byte 0 is the lowest. A
    // user without the option reads 0.
    memcpy(b, &t->users[user].options[slot].value1, 4);
    return b[n];
}

// Array slots are reused in any order; the age of a request is told by the next links from head,
// so the new entry is linked behind the tail.
int SmQueue_append(sm_tables *t, int16_t user, int16_t req, const char *url)
{
    int16_t free = -1;
    for (int16_t i = 0; i < SM_QUEUE && free < 0; ++i)
        if (!t->queue[i].used)
            free = i;
    if (free < 0)
        return 0;
    sm_queue_entry &e = t->queue[free];
    e.req.user = user;
    e.req.req = req;
    e.req.type = 1;
    e.req.url = copyText(url ? url : "", url ? strlen(url) : 0);
    if (!e.req.url)
        return 0;
    // Marked used only once the URL is copied, so running out of memory leaves the slot free.
    e.used = 1;
    e.next = -1;
    if (t->head < 0) {
        t->head = free;
    } else {
        int16_t tail = t->head;
        while (t->queue[tail].next >= 0)
            tail = t->queue[tail].next;
        t->queue[tail].next = free;
    }
    return 1;
}

// The pointer leads into the table itself and its URL is freed by SmQueue_remove, so it must not
// be kept past the removal.
const sm_request *SmQueue_head(const sm_tables *t)
{
    return t->head >= 0 ? &t->queue[t->head].req : nullptr;
}

int SmQueue_remove(sm_tables *t, int16_t user, int16_t req)
{
    for (int16_t prev = -1, i = t->head; i >= 0; prev = i, i = t->queue[i].next) {
        sm_queue_entry &e = t->queue[i];
        if (e.req.user != user || e.req.req != req)
            continue;
        // The head has no predecessor, so taking it out moves head to the next entry, or to -1
        // when it was the last.
        if (prev < 0)
            t->head = e.next;
        else
            t->queue[prev].next = e.next;
        free(e.req.url);
        e.req.url = nullptr;
        e.used = 0;
        e.next = -1;
        return 1;
    }
    return 0;
}

int SmQueue_removeUser(sm_tables *t, int16_t user)
{
    int n = 0;
    for (int16_t i = t->head; i >= 0;) {
        // The next link is read first because the removal sets it to -1. Earlier entries of this
        // user are already gone, so the first match SmQueue_remove meets is this very entry, even
        // with duplicate request ids.
        int16_t next = t->queue[i].next;
        if (t->queue[i].req.user == user)
            n += SmQueue_remove(t, user, t->queue[i].req.req);
        i = next;
    }
    return n;
}

// Searches just the rows the configuration allows, while the other session scans go over the whole
// table.
int SmSession_findFree(const sm_tables *t)
{
    for (int i = 0; i < SmTab_sessionRows(t); ++i)
        if (!(t->sessions[i].flags & SM_SESS_IN_USE))
            return i;
    return -1;
}

// Rows come out in ascending order, and the return value tells how many places of out were filled.
int SmSession_listOnBearer(const sm_tables *t, int16_t bearerRow, int16_t out[SM_SESSIONS])
{
    int n = 0;
    for (int16_t i = 0; i < SM_SESSIONS; ++i)
        if ((t->sessions[i].flags & SM_SESS_IN_USE) && t->sessions[i].bearer_row == bearerRow)
            out[n++] = i;
    return n;
}

// Gives 0 for a row out of range or one whose kind slot is not set.
int32_t SmSession_stackType(const sm_tables *t, int16_t row)
{
    if (row < 0 || row >= SM_SESSIONS)
        return 0;
    int16_t k = t->sessions[row].kind_slot;
    return k >= 0 && k < SM_KIND_SLOTS ? t->kinds[k].stack_type : 0;
}

// Counting stops at SM_MAX_CO_SESSIONS, so the result tells whether the limit is reached, not by
// how much. A session counts for either of its two users.
int SmSession_countConnOriented(const sm_tables *t, int16_t user)
{
    int n = 0;
    for (int16_t i = 0; i < SM_SESSIONS && n < SM_MAX_CO_SESSIONS; ++i) {
        const sm_session &s = t->sessions[i];
        int32_t st = SmSession_stackType(t, i);
        if ((s.flags & SM_SESS_IN_USE) && (s.users[0] == user || s.users[1] == user) &&
            (st == CDB_STACK_CO_WTLS || st == CDB_STACK_CO))
            ++n;
    }
    return n;
}

char *SmTab_urlPrefix(const char *url)
{
    size_t n = strlen(url);
    const char *scheme = strstr(url, "://");
    if (scheme) {
        const char *slash = strchr(scheme + 3, '/');
        if (slash)
            n = (size_t)(slash - url);
    }
    return copyText(url, n > (size_t)SM_PREFIX_MAX ? (size_t)SM_PREFIX_MAX : n);
}

bool SmTab_sameAddress(const wap_addr *a, const wap_addr *b)
{
    return sameAddress(*a, *b);
}

int SmGateway_find(const sm_tables *t, const wap_addr *addr, uint16_t port)
{
    // Step 0 marks a row never filled, so its zeroed address and port cannot match.
    for (int i = 0; i < SM_GATEWAYS; ++i)
        if (t->gateways[i].step != 0 && t->gateways[i].port == port && sameAddress(t->gateways[i].addr, *addr))
            return i;
    return -1;
}

int SmGateway_insert(sm_tables *t, const wap_addr *addr, uint16_t port)
{
    const int known = SmGateway_find(t, addr, port);
    if (known >= 0)
        return known;
    int row = -1;
    for (int i = 0; i < SM_GATEWAYS && row < 0; ++i)
        if (t->gateways[i].step == 0)
            row = i;
    // With no unused row left, one that no open session refers to is taken over. When each is
    // referred to, the row stays -1 and the caller must give up.
    for (int i = 0; i < SM_GATEWAYS && row < 0; ++i) {
        bool referred = false;
        for (const sm_session &s : t->sessions)
            referred = referred || ((s.flags & SM_SESS_IN_USE) && s.gw_row == i);
        if (!referred)
            row = i;
    }
    if (row >= 0) {
        /* A new gateway starts afresh: what the row's old gateway turned down says nothing of it. */
        t->gateways[row].addr = *addr;
        t->gateways[row].port = port;
        t->gateways[row].step = 4;
        t->gateways[row].sar = 1;
    }
    return row;
}

// Everything that can fail is done before the session row is touched, so a -1 leaves that row
// free.
int SmSession_take(sm_tables *t, int16_t user, int16_t bearerRow, int16_t kindSlot, const wap_addr *gateway,
                   uint16_t port, const char *url)
{
    int row = SmSession_findFree(t);
    int32_t st = kindSlot >= 0 && kindSlot < SM_KIND_SLOTS ? t->kinds[kindSlot].stack_type : 0;
    bool wsp = st == CDB_STACK_CO_WTLS || st == CDB_STACK_CO || st == CDB_STACK_CL_WTLS || st == CDB_STACK_CL;
    // The limit also stops a new connectionless WSP session, though only connection-oriented ones
    // are counted. HTTP and HTTPS sessions pass it.
    if (row < 0 || (wsp && SmSession_countConnOriented(t, user) >= SM_MAX_CO_SESSIONS))
        return -1;
    sm_session &s = t->sessions[row];
    char *prefix = SmTab_urlPrefix(url ? url : "");
    if (!prefix)
        return -1;
    // Comes after the prefix copy because it may overwrite another gateway's row, which a failed
    // copy should not cost.
    int gw = SmGateway_insert(t, gateway, port);
    if (gw < 0) {
        free(prefix);
        return -1;
    }
    // Must precede the assignments below: it frees what the row's last session left and sets the
    // users to -1, so the second user place starts empty.
    resetSession(s);
    s.flags = SM_SESS_IN_USE;
    s.bearer_row = bearerRow;
    s.kind_slot = kindSlot;
    s.gw_row = (int16_t)gw;
    s.gw_port = port;
    s.users[0] = user;
    s.url_prefix = prefix;
    s.prefix_len = (uint8_t)strlen(prefix);
    s.wsp_user = user >= 0 && user < SM_USERS ? t->users[user].wsp_user : -1;
    return row;
}

// The gateway's row stays filled, so a later session to the same address and port finds it with
// its settings.
void SmSession_release(sm_tables *t, int16_t row)
{
    if (row >= 0 && row < SM_SESSIONS)
        resetSession(t->sessions[row]);
}

int wapSM_get_configParams(sm_config *out)
{
    if (!out)
        return 0;
    std::lock_guard<std::mutex> hold(g_configLock);
    if (g_configStored)
        *out = g_config;
    else
        SmTab_defaults(out);
    return 1;
}

// Works both ways: the settings go in, and the user count and session factor in force are written
// back to the caller's record. The cipher and key exchange lists are kept as pointers, so they
// must stay in place after the call.
int wapSM_set_configParams(sm_config *c)
{
    if (!c)
        return 0;
    std::lock_guard<std::mutex> hold(g_configLock);
    // The first call starts from the defaults, so fields not taken from the caller still have
    // values.
    if (!g_configStored) {
        SmTab_defaults(&g_config);
        g_configStored = true;
    }
    sm_config &s = g_config;
    s.int1 = c->int1;
    s.int2 = c->int2;
    s.default_stack_type = c->default_stack_type;
    s.cipher_count = c->cipher_count;
    s.cipher_a = c->cipher_a;
    s.cipher_b = c->cipher_b;
    s.kx_count = c->kx_count;
    s.kx = c->kx;
    s.kx_params = c->kx_params;
    s.primary_bearer = c->primary_bearer;
    s.partner_bearer = c->partner_bearer;
    s.push_bearer = c->push_bearer;
    s.sms_bearer = c->sms_bearer;
    s.client_sdu = c->client_sdu;
    s.server_sdu = c->server_sdu;
    // A value out of range is passed over without failing the call: 11 here keeps the stored
    // number, and the result is still 1.
    if (c->method_mor <= 10)
        s.method_mor = c->method_mor;
    if (c->push_mor <= 10)
        s.push_mor = c->push_mor;
    if (c->cl_param <= 10)
        s.cl_param = c->cl_param;
    if (c->flag1 <= 1)
        s.flag1 = c->flag1;
    if (c->flag2 <= 1)
        s.flag2 = c->flag2;
    // The length search is bounded by the area, so text without a terminator is not read past its
    // end; text that is too long leaves the stored headers as they were.
    if (strnlen(c->session_headers, SM_HEADER_AREA) < SM_HEADER_MAX)
        memcpy(s.session_headers, c->session_headers, sizeof s.session_headers);
    c->user_count = s.user_count;
    c->session_factor = s.session_factor;
    return 1;
}
