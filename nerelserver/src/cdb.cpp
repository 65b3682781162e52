/* Connection database: the web-session table, the current session record, NAP selection, the
 * user table and the request and reply messages between the session manager and the database. */
#include "cdb_internal.h"

#include "stackfeatures.h"
#include "stackfile.h"
#include "stackmsg.h"
#include "zelq.h"

#include "phonepath.h"
#include "zconfig.h"

#include <stdlib.h>
#include <string.h>
#include <string>

cdb_SessionRecord dbweb_session_record;

namespace {
struct Row {
    uint8_t index;
    cdb_Gateway gw1, gw2;
};
struct Slot {
    int16_t id; /* -1 free */
    cdb_Callbacks cb;
};

Row g_rows[CDB_WEB_SESSIONS];
Slot g_slots[CDB_MAX_USERS];
uint8_t g_numUsers = CDB_MAX_USERS;
int32_t g_callId = -1;
std::string g_headers;

/* One request message for every kind; the URL texts follow it. */
struct Req {
    int16_t user, req, sysIdx;
    uint32_t bearer;
    uint8_t hasNap, hasGw;
    cdb_NapRecord nap;
    gw_address gw;
    uint16_t urlLen;  /* 0 none; else length + 1 */
    uint16_t connLen;
    const uint8_t *config;
    device_InitDone done;
};
struct NapReply {
    uint8_t has;
    int32_t status;
    int16_t user, req, sysIdx;
    uint32_t bearer;
    cdb_NapRecord nap;
};
struct GwReply {
    uint8_t has;
    int32_t status;
    int16_t user, req, sysIdx;
    char text[22];
    gw_address gw;
};
struct RegMsg {
    cdb_Callbacks cb;
};

bool userOk(int16_t user)
{
    return user >= 1 && user <= CDB_MAX_USERS && g_slots[user - 1].id == user;
}

int postReq(uint32_t id, const Req &r, const char *url, const char *conn)
{
    size_t ul = url ? strlen(url) + 1 : 0, cl = conn ? strlen(conn) + 1 : 0;
    if (ul > 0xFFFF || cl > 0xFFFF)
        return 0;
    auto *m = static_cast<Req *>(wap_alloc_message(id, (uint32_t)(sizeof(Req) + ul + cl)));
    if (!m)
        return 0;
    *m = r;
    m->urlLen = (uint16_t)ul;
    m->connLen = (uint16_t)cl;
    char *p = reinterpret_cast<char *>(m + 1);
    if (ul)
        memcpy(p, url, ul);
    if (cl)
        memcpy(p + ul, conn, cl);
    return wap_send_message("device_port", m) == 1 ? 1 : 0;
}

const char *reqUrl(const Req *m) { return m->urlLen ? reinterpret_cast<const char *>(m + 1) : nullptr; }
const char *reqConn(const Req *m)
{
    return m->connLen ? reinterpret_cast<const char *>(m + 1) + m->urlLen : nullptr;
}

/* The access-point settings: the phone's connection settings file, empty where unset. No
 * credential is built into the program. */
void loadAccessSettings(cdb_SessionRecord &r)
{
    ZConfig cfg(Plat_fixedPath(QString("/usr/setup/nerel_access.ini")));
    auto copy = [&](const char *group, const char *key, char *dst, size_t max, const char *def) {
        QByteArray v = cfg.readEntry(group, key, def).toLatin1();
        size_t n = (size_t)v.size() < max ? (size_t)v.size() : max;
        memcpy(dst, v.constData(), n);
        dst[n] = 0;
    };
    for (cdb_Dialup *d : {&r.nap1, &r.nap2}) {
        const char *group = d == &r.nap1 ? "dialup1" : "dialup2";
        copy(group, "number", d->number, CDB_NUMBER_MAX, "");
        copy(group, "user", d->user, CDB_USER_MAX, "");
        copy(group, "password", d->password, CDB_PASSWORD_MAX, "");
        d->auth = d->option = d->third = 2;
    }
    copy("packet", "apn", r.packet.apn, CDB_APN_MAX, "");
    copy("packet", "user", r.packet.user, CDB_USER_MAX, "");
    copy("packet", "password", r.packet.password, CDB_PASSWORD_MAX, "");
}

bool dialupClass(uint32_t b) { return b == 6 || b == 10 || b == 244 || b == 248 || b == 249 || b == 253; }
bool packetClass(uint32_t b) { return b == 7 || b == 11 || b == 243 || b == 245 || b == 250 || b == 251 || b == 252; }

void setText(char *dst, size_t max, const char *src)
{
    size_t n = strnlen(src, max);
    memcpy(dst, src, n);
    dst[n] = 0;
}

int cdb_copy_csd_nap(const cdb_Dialup &d, cdb_NapRecord *nap)
{
    size_t n = strlen(d.number);
    nap->addr_len = (uint8_t)n;
    if (n == 0)
        return 0;
    memcpy(nap->addr, d.number, n);
    cdb_SessionRecord &r = dbweb_session_record;
    setText(r.userBuf, CDB_USER_MAX, d.user);
    setText(r.passwordBuf, CDB_PASSWORD_MAX, d.password);
    nap->user = r.userBuf;
    nap->password = r.passwordBuf;
    if (d.auth <= 2)
        nap->auth = (uint16_t)(d.auth == 0 ? 2 : d.auth == 1 ? 1 : 0);
    if (d.option <= 1)
        nap->option = (uint16_t)d.option;
    return 1;
}

int cdb_copy_gprs_nap(const cdb_Packet &p, uint32_t bearer, cdb_NapRecord *nap)
{
    size_t n = strlen(p.apn);
    if (n == 0 && !(bearer == 7 || bearer == 252 || device_Get_FeatureAvailable(0) == 1))
        return 0;
    /* The record holds 98 characters of a name; a longer one would be cut into a wrong name. */
    if (n >= CDB_ADDR_MAX) {
        device_Log_message(0, "cdb_copy_gprs_nap: access point name of %d characters refused\n", (int)n);
        return 0;
    }
    nap->bearer = bearer;
    nap->addr_len = (uint8_t)n;
    memcpy(nap->addr, p.apn, n);
    cdb_SessionRecord &r = dbweb_session_record;
    setText(r.userBuf, CDB_USER_MAX, p.user);
    setText(r.passwordBuf, CDB_PASSWORD_MAX, p.password);
    nap->user = r.userBuf;
    nap->password = r.passwordBuf;
    return 1;
}

int cdb_get_nap_from_session_record(cdb_SessionRecord *rec, uint32_t *bearer, int16_t *sysIdx,
                                    const cdb_NapRecord *pref, cdb_NapRecord *nap, int mode)
{
    if (packetClass(*bearer) && device_Get_FeatureAvailable(0) != 1 && rec->packet.apn[0] == 0)
        *bearer = 10;
    nap->bearer = *bearer;
    if (dialupClass(*bearer)) {
        if (mode == CDB_GETNEXTNAP) {
            const cdb_Dialup *d;
            if (*sysIdx == 0) {
                device_Log_message(0, "cdb_get_nap_from_session_record: system index is ADAPT_CDB_ZERO in GET NEXT NAP\n");
                d = &rec->nap1;
            } else if (*sysIdx == 1) {
                d = &rec->nap2;
            } else {
                return CDB_FAILURE;
            }
            int found = cdb_copy_csd_nap(*d, nap);
            (*sysIdx)++;
            return found ? CDB_SUCCESS : CDB_FAILURE;
        }
        if (mode == CDB_GETNAP) {
            if (rec->nap1.number[0]) {
                device_Log_message(0, "cdb_get_nap_from_session_record nap1 found");
                cdb_copy_csd_nap(rec->nap1, nap);
                *sysIdx = (int16_t)(*sysIdx + 1);
                return CDB_SUCCESS;
            }
            device_Log_message(0, "cdb_get_nap_from_session_record nap1 empty...trying nap2");
            if (rec->nap2.number[0]) {
                device_Log_message(0, "cdb_get_nap_from_session_record nap2 found");
                cdb_copy_csd_nap(rec->nap2, nap);
                *sysIdx = (int16_t)(*sysIdx + 2);
                return CDB_SUCCESS;
            }
            device_Log_message(0, "cdb_get_nap_from_session_record nap2 empty...returning noinfo");
            return CDB_NO_INFO;
        }
        if (mode == CDB_GETPREFNAP && pref) {
            const cdb_Dialup *ds[2] = {&rec->nap1, &rec->nap2};
            for (int i = 0; i < 2; ++i) {
                size_t n = strlen(ds[i]->number);
                if (n && pref->addr_len == n && memcmp(pref->addr, ds[i]->number, n) == 0) {
                    *sysIdx = (int16_t)(i + 1);
                    return cdb_copy_csd_nap(*ds[i], nap) ? CDB_SUCCESS : CDB_FAILURE;
                }
            }
            device_Log_message(0, "cdb_get_nap_from_session_record: CDB_FAILURE                        system index set to  ADAPT_CDB_ZERO in GET PREF NAP\n");
            *sysIdx = 0;
            return CDB_FAILURE;
        }
        return CDB_FAILURE;
    }
    if (packetClass(*bearer)) {
        if (mode == CDB_GETPREFNAP) {
            if (!pref)
                return CDB_FAILURE;
            bool equal;
            if (device_Get_FeatureAvailable(0) == 1 && rec->packet.apn[0] == 0) {
                device_Log_message(0, "NULL APN no cmparison required \n");
                equal = true;
            } else {
                equal = strlen(rec->packet.apn) >= pref->addr_len &&
                        memcmp(rec->packet.apn, pref->addr, pref->addr_len) == 0;
            }
            if (!equal)
                return CDB_FAILURE;
            mode = CDB_GETNAP;
        }
        if (mode == CDB_GETNAP) {
            if (!cdb_copy_gprs_nap(rec->packet, *bearer, nap))
                return CDB_NO_INFO;
            (*sysIdx)++;
            return CDB_SUCCESS;
        }
        return CDB_FAILURE;
    }
    return CDB_FAILURE;
}

int cdb_usr_napAddress_ind(const cdb_NapRecord *nap, int status, int16_t user, int16_t req, int16_t sysIdx,
                           uint32_t bearer)
{
    if (!userOk(user) || (status == CDB_ST_OK && (!nap || bearer == 255)))
        return 0;
    NapReply r;
    memset(&r, 0, sizeof r);
    r.has = nap ? 1 : 0;
    r.status = status;
    r.user = user;
    r.req = req;
    r.sysIdx = sysIdx;
    r.bearer = bearer;
    if (nap) {
        r.nap = *nap;
        r.nap.user = r.nap.password = nullptr;
    }
    return wap_post_message("device_port", CDB_USR_NAPADDRESS, &r, sizeof r) == 1 ? 1 : 0;
}

int cdb_usr_gwAddress_ind(const gw_address *gw, int status, int16_t user, int16_t req, int16_t sysIdx,
                          const char *text)
{
    if (!userOk(user) || (status == CDB_ST_OK && (!gw || sysIdx == 0)))
        return 0;
    GwReply r;
    memset(&r, 0, sizeof r);
    r.has = gw ? 1 : 0;
    r.status = status;
    r.user = user;
    r.req = req;
    r.sysIdx = sysIdx;
    if (text)
        setText(r.text, sizeof r.text - 1, text);
    if (gw)
        r.gw = *gw;
    return wap_post_message("device_port", CDB_USR_GWADDRESS, &r, sizeof r) == 1 ? 1 : 0;
}

bool gatewayKind(int k) { return k == CDB_GETGW || k == CDB_GETNEXTGW || k == CDB_GETPREFGW; }

int answerFailure(int kind, int16_t user, int16_t req)
{
    if (gatewayKind(kind))
        return cdb_usr_gwAddress_ind(nullptr, CDB_ST_FAILED, user, req, -1, "");
    if (kind <= CDB_GETPREFNAP || kind == CDB_GETNAPFORGW)
        return cdb_usr_napAddress_ind(nullptr, CDB_ST_FAILED, user, req, -1, 255);
    return 0;
}

char *dupText(const char *s)
{
    if (!s)
        return nullptr;
    size_t n = strlen(s) + 1;
    char *c = static_cast<char *>(malloc(n));
    if (c)
        memcpy(c, s, n);
    return c;
}

void cdb_save_request(int16_t user, int16_t req, int16_t sysIdx, uint32_t bearer, int kind, const cdb_NapRecord *nap,
                      const gw_address *gw, const cdb_UrlHolder *urls)
{
    cdb_SessionRecord &r = dbweb_session_record;
    r.user = user;
    r.req = req;
    r.sysIdx = sysIdx;
    r.bearer = bearer;
    r.kind = kind;
    free(r.url);
    free(r.connectedUrl);
    r.url = r.connectedUrl = nullptr;
    if (urls) {
        r.url = dupText(urls->url);
        r.connectedUrl = dupText(urls->connected_url);
    }
    if (kind == CDB_GETPREFNAP && nap)
        r.prefNap = *nap;
    if (kind == CDB_GETPREFGW && gw) {
        memset(&r.prefGw, 0, sizeof r.prefGw);
        r.prefGw.serverport = gw->serverport;
        r.prefGw.timeout = gw->timeout;
        r.prefGw.stack_type = gw->stack_type;
        r.prefGw.proxy_flag = gw->proxy_flag;
        if (gw->proxy_address.addr[0])
            r.prefGw.proxy_address = gw->proxy_address;
        else
            r.prefGw.proxy_address.bearer = 255;
    }
}

int cdb_process_request(int16_t user, int16_t req, int16_t sysIdx, uint32_t bearer, int kind, const cdb_NapRecord *nap,
                        const gw_address *gw, const cdb_UrlHolder *urls);

int cdb_retrieve_dbweb_session_record(uint8_t index, uint32_t bearer, int16_t user, int16_t req, int16_t sysIdx,
                                      const cdb_NapRecord *nap, const gw_address *gw, int kind,
                                      const cdb_UrlHolder *urls)
{
    device_Log_message(0, "cdb_retrieve_dbweb_session_record: session_index %d", index);
    if (bearer == 255)
        return 0;
    const Row *row = nullptr;
    for (const Row &r : g_rows)
        if (r.gw1.gw[0] != 0 && r.index == index) {
            row = &r;
            break;
        }
    if (!row) {
        device_Log_message(0, "cdb_retrieve_dbweb_session_record: INVALID SESSION INDEX");
        return answerFailure(kind, user, req);
    }
    cdb_SessionRecord &r = dbweb_session_record;
    char *url = r.url, *conn = r.connectedUrl;
    memset(&r.gw1, 0, sizeof r.gw1);
    memset(&r.gw2, 0, sizeof r.gw2);
    r.timeoutCode = 0;
    memset(&r.nap1, 0, sizeof r.nap1);
    memset(&r.nap2, 0, sizeof r.nap2);
    memset(&r.packet, 0, sizeof r.packet);
    memset(r.userBuf, 0, sizeof r.userBuf);
    memset(r.passwordBuf, 0, sizeof r.passwordBuf);
    r.url = url;
    r.connectedUrl = conn;
    r.gw1 = row->gw1;
    r.gw1.connType = 0;
    r.gw2 = row->gw2;
    loadAccessSettings(r);
    r.web_session_record_valid = 1;
    r.web_session_index = index;
    cdb_save_request(user, req, sysIdx, bearer, kind, nap, gw, urls);
    r.loaded = index;
    return cdb_process_request(user, req, sysIdx, bearer, kind, nap, gw, urls);
}

cdb_SessionRecord *cdb_get_dbweb_session_record(int16_t index)
{
    cdb_SessionRecord &r = dbweb_session_record;
    if (r.loaded == -1 || r.loaded == index)
        return &r;
    device_Log_message(0, " cdb_get_dbweb_session_record returning NULL_PTR");
    return nullptr;
}

int cdb_process_request(int16_t user, int16_t req, int16_t sysIdx, uint32_t bearer, int kind, const cdb_NapRecord *nap,
                        const gw_address *gw, const cdb_UrlHolder *urls)
{
    cdb_SessionRecord *rec = cdb_get_dbweb_session_record(dbweb_session_record.web_session_index);
    if (!rec || !rec->web_session_record_valid)
        return cdb_retrieve_dbweb_session_record(dbweb_session_record.web_session_index, bearer, user, req, sysIdx,
                                                 nap, gw, kind, urls);
    if (kind > CDB_GETNAPFORGW)
        return 1;
    if (gatewayKind(kind)) {
        gw_address out;
        memset(&out, 0, sizeof out);
        int16_t idx = sysIdx;
        int r = cdb_get_gw_from_session_record(rec, bearer, &idx, gw, &out, kind, urls);
        char text[22] = "";
        switch (r) {
        case CDB_SUCCESS:
            cdb_format_ip(&out, text, sizeof text);
            return cdb_usr_gwAddress_ind(&out, CDB_ST_OK, user, req, idx, text);
        case CDB_FAILURE: return cdb_usr_gwAddress_ind(&out, CDB_ST_FAILED, user, req, idx, "");
        case CDB_BAD_URL: return cdb_usr_gwAddress_ind(nullptr, CDB_ST_BAD_URL, user, req, -1, "");
        default: return cdb_usr_gwAddress_ind(&out, CDB_ST_NOTHING, user, req, 0, "");
        }
    }
    cdb_NapRecord out;
    memset(&out, 0, sizeof out);
    int16_t idx = sysIdx;
    uint32_t b = bearer;
    if (kind == CDB_GETNAPFORGW) {
        int16_t gidx = -1;
        int r1 = cdb_comp_gw_address(rec, gw, &gidx, bearer, nullptr, nullptr);
        int r2 = r1 == 0 ? cdb_get_nap_from_session_record(rec, &b, &idx, nap, &out, CDB_GETNAP) : r1;
        if (r1 == 0 && r2 == 0 && b == bearer)
            return cdb_usr_napAddress_ind(&out, CDB_ST_OK, user, req, idx, b);
        if (r1 == CDB_NO_INFO || r2 == CDB_NO_INFO)
            return cdb_usr_napAddress_ind(nullptr, CDB_ST_NOTHING, user, req, 0, 255);
        return cdb_usr_napAddress_ind(nullptr, CDB_ST_FAILED, user, req, -1, 255);
    }
    int r = cdb_get_nap_from_session_record(rec, &b, &idx, nap, &out, kind);
    if (r == CDB_SUCCESS)
        return cdb_usr_napAddress_ind(&out, CDB_ST_OK, user, req, idx, b);
    if (r == CDB_NO_INFO)
        return cdb_usr_napAddress_ind(&out, CDB_ST_NOTHING, user, req, 0, 255);
    return cdb_usr_napAddress_ind(nullptr, CDB_ST_FAILED, user, req, -1, 255);
}

/* Runs a request on the current record (loading the session first where asked); 1 answered. */
int runRequest(const Req *m, int kind, bool alwaysLoad)
{
    cdb_UrlHolder urls = {reqUrl(m), reqConn(m), m->hasGw ? m->gw.stack_type : 0};
    const cdb_NapRecord *nap = m->hasNap ? &m->nap : nullptr;
    const gw_address *gw = m->hasGw ? &m->gw : nullptr;
    uint32_t bearer = m->bearer;
    int16_t sysIdx = m->sysIdx;
    switch (kind) {
    case CDB_GETPREFNAP:
    case CDB_GETGW:
    case CDB_GETNEXTGW:
    case CDB_GETPREFGW:
        if (!nap)
            return 0;
        bearer = nap->bearer;
        break;
    case CDB_GETNAPFORGW:
        if (!gw)
            return 0;
        break;
    }
    if (kind == CDB_GETGW)
        sysIdx = 0;
    if (kind == CDB_GETPREFNAP || kind == CDB_GETPREFGW || kind == CDB_GETNAPFORGW)
        sysIdx = -1;
    if (kind == CDB_GETPREFGW && !gw)
        return 0;
    cdb_SessionRecord &r = dbweb_session_record;
    if (alwaysLoad || !r.web_session_record_valid) {
        if (alwaysLoad)
            device_Log_message(0, "device_Get_nap: web_session_index %d", r.web_session_index);
        return cdb_retrieve_dbweb_session_record(r.web_session_index, bearer, m->user, m->req, sysIdx, nap, gw, kind,
                                                 &urls);
    }
    cdb_save_request(m->user, m->req, sysIdx, bearer, kind, nap, gw, &urls);
    return cdb_process_request(m->user, m->req, sysIdx, bearer, kind, nap, gw, &urls);
}

void handleRequest(uint32_t id, const Req *m)
{
    if (!userOk(m->user))
        return;
    int kind = -1;
    switch (id) {
    case CDB_USR_GETNAP: kind = CDB_GETNAP; break;
    case CDB_USR_GETNEXTNAP: kind = CDB_GETNEXTNAP; break;
    case CDB_USR_GETPREFNAP: kind = CDB_GETPREFNAP; break;
    case CDB_USR_GETGW: kind = CDB_GETGW; break;
    case CDB_USR_GETNEXTGW: kind = CDB_GETNEXTGW; break;
    case CDB_USR_GETPREFGW: kind = CDB_GETPREFGW; break;
    case CDB_USR_GETNAPFORGW: kind = CDB_GETNAPFORGW; break;
    default: return;
    }
    if (runRequest(m, kind, kind == CDB_GETNAP))
        return;
    const cdb_Callbacks &cb = g_slots[m->user - 1].cb;
    if (gatewayKind(kind)) {
        if (cb.gw_info)
            cb.gw_info(m->user, m->req, -1, nullptr, CDB_ST_FAILED, "");
    } else if (cb.nap_info) {
        cb.nap_info(m->user, m->req, kind == CDB_GETNAP ? 0 : -1, 255, nullptr, CDB_ST_FAILED);
    }
}

bool checkUser(int16_t user) { return userOk(user); }
} // namespace

int cdb_is_dialupBearer(uint32_t bearer) { return dialupClass(bearer) ? 1 : 0; }

int wapCDB_get_configParams(uint8_t *n)
{
    if (!n)
        return 0;
    *n = g_numUsers;
    return 1;
}

int wapCDB_set_configParams(const uint8_t *n)
{
    if (!n)
        return 0;
    g_numUsers = *n > CDB_MAX_USERS ? (uint8_t)CDB_MAX_USERS : *n;
    return 1;
}

int WapCDB_Initialize(const uint8_t *config, device_InitDone done)
{
    if (!done)
        return 0;
    Req r;
    memset(&r, 0, sizeof r);
    r.config = config;
    r.done = done;
    return postReq(CDB_USR_INITIALIZE, r, nullptr, nullptr);
}

void wapCDB_shutdown(void) {}

int wapCDB_register(const cdb_Callbacks *cb)
{
    if (!cb)
        return 0;
    return wap_post_message("device_port", CDB_MODULE, cb, sizeof *cb) == 1 ? 1 : 0;
}

int wapCDB_deregister(int16_t user)
{
    if (user < 1 || user > CDB_MAX_USERS)
        return 0;
    g_slots[user - 1].id = -1;
    memset(&g_slots[user - 1].cb, 0, sizeof(cdb_Callbacks));
    return 1;
}

static Req baseReq(int16_t user, int16_t req)
{
    Req r;
    memset(&r, 0, sizeof r);
    r.user = user;
    r.req = req;
    return r;
}

int wapCDB_get_NAP(int16_t user, int16_t req, const char *url, uint32_t bearer)
{
    if (!checkUser(user) || !url || bearer == 0)
        return 0;
    Req r = baseReq(user, req);
    r.bearer = bearer;
    return postReq(CDB_USR_GETNAP, r, url, nullptr);
}

int wapCDB_get_nextNAP(int16_t user, int16_t req, int16_t sysIdx, const char *url, uint32_t bearer)
{
    if (!checkUser(user) || !url || bearer == 0)
        return 0;
    Req r = baseReq(user, req);
    r.bearer = bearer;
    r.sysIdx = sysIdx;
    return postReq(CDB_USR_GETNEXTNAP, r, url, nullptr);
}

int wapCDB_get_prefNAP(int16_t user, int16_t req, const char *url, const cdb_NapRecord *nap)
{
    if (!checkUser(user) || !url || !nap)
        return 0;
    Req r = baseReq(user, req);
    r.hasNap = 1;
    r.nap = *nap;
    return postReq(CDB_USR_GETPREFNAP, r, url, nullptr);
}

int wapCDB_get_GW(int16_t user, int16_t req, const char *url, const cdb_NapRecord *nap)
{
    if (!checkUser(user) || !url || !nap)
        return 0;
    Req r = baseReq(user, req);
    r.hasNap = 1;
    r.nap = *nap;
    return postReq(CDB_USR_GETGW, r, url, nullptr);
}

int wapCDB_get_nextGW(int16_t user, int16_t req, int16_t sysIdx, const char *url, const cdb_NapRecord *nap)
{
    if (!checkUser(user) || !url || !nap)
        return 0;
    Req r = baseReq(user, req);
    r.hasNap = 1;
    r.nap = *nap;
    r.sysIdx = sysIdx;
    return postReq(CDB_USR_GETNEXTGW, r, url, nullptr);
}

int wapCDB_get_prefGW(int16_t user, int16_t req, const char *url, const cdb_NapRecord *nap, const gw_address *gw,
                      const char *connectedUrl)
{
    if (!checkUser(user) || !nap || !gw)
        return 0;
    if (!url) {
        /* Nothing to compare the held gateway with: the user hears "nothing available" in the
         * gateway-information form every gateway answer has. */
        GwReply r;
        memset(&r, 0, sizeof r);
        r.status = CDB_ST_NOTHING;
        r.user = user;
        r.req = req;
        r.sysIdx = 0;
        return wap_post_message("device_port", CDB_USR_GWADDRESS, &r, sizeof r) == 1 ? 1 : 0;
    }
    Req r = baseReq(user, req);
    r.hasNap = r.hasGw = 1;
    r.nap = *nap;
    r.gw = *gw;
    return postReq(CDB_USR_GETPREFGW, r, url, connectedUrl);
}

int wapCDB_get_NAPforGW(int16_t user, int16_t req, const gw_address *gw, uint32_t bearer)
{
    if (!checkUser(user) || !gw || bearer == 0)
        return 0;
    Req r = baseReq(user, req);
    r.hasGw = 1;
    r.gw = *gw;
    r.bearer = bearer;
    return postReq(CDB_USR_GETNAPFORGW, r, nullptr, nullptr);
}

int wapCDB_sdbChange(void)
{
    return wap_post_message("device_port", CDB_USR_SDBCHANGE, nullptr, 0) == 1 ? 1 : 0;
}

void cdb_handle_message(uint32_t id, void *msg)
{
    if (!msg && id != CDB_USR_SDBCHANGE)
        return;
    switch (id) {
    case CDB_MODULE: {
        const cdb_Callbacks *cb = static_cast<const cdb_Callbacks *>(msg);
        int slot = -1;
        for (int i = 0; i < g_numUsers; ++i)
            if (g_slots[i].id == -1) {
                slot = i;
                break;
            }
        if (slot < 0) {
            if (cb->reg_reply)
                cb->reg_reply(2, -1);
            break;
        }
        g_slots[slot].id = (int16_t)(slot + 1);
        g_slots[slot].cb = *cb;
        if (cb->reg_reply)
            cb->reg_reply(0, (int16_t)(slot + 1));
        break;
    }
    case CDB_USR_INITIALIZE: {
        const Req *m = static_cast<const Req *>(msg);
        for (int i = 0; i < g_numUsers; ++i)
            g_slots[i].id = -1;
        g_numUsers = !m->config || m->config[0] > CDB_MAX_USERS ? (uint8_t)CDB_MAX_USERS : m->config[0];
        if (m->done)
            m->done(1);
        break;
    }
    case CDB_USR_NAPADDRESS: {
        const NapReply *r = static_cast<const NapReply *>(msg);
        if (userOk(r->user) && g_slots[r->user - 1].cb.nap_info)
            g_slots[r->user - 1].cb.nap_info(r->user, r->req, r->sysIdx, r->bearer, r->has ? &r->nap : nullptr,
                                             r->status);
        break;
    }
    case CDB_USR_GWADDRESS: {
        const GwReply *r = static_cast<const GwReply *>(msg);
        if (userOk(r->user) && g_slots[r->user - 1].cb.gw_info)
            g_slots[r->user - 1].cb.gw_info(r->user, r->req, r->sysIdx, r->has ? &r->gw : nullptr, r->status,
                                            r->text);
        break;
    }
    case CDB_USR_SDBCHANGE:
        for (int i = 0; i < g_numUsers; ++i)
            if (g_slots[i].id != -1 && g_slots[i].cb.change)
                g_slots[i].cb.change(g_slots[i].id, 0);
        break;
    default:
        handleRequest(id, static_cast<const Req *>(msg));
        break;
    }
    if (msg)
        device_Delete_message(msg);
}

void cdb_store_web_session(void *msg)
{
    if (!msg || wap_message_length(msg) < 14)
        return;
    const uint8_t *p = static_cast<const uint8_t *>(msg);
    int16_t index16;
    memcpy(&index16, p, 2);
    uint8_t index = (uint8_t)index16;
    Row *row = nullptr;
    for (Row &r : g_rows)
        if (r.gw1.gw[0] == 0 || r.index == index) {
            row = &r;
            break;
        }
    if (!row)
        return;
    memset(row, 0, sizeof *row);
    row->index = index;
    memcpy(row->gw1.gw, p + 2, 4);
    memcpy(&row->gw1.port, p + 6, 2);
    memcpy(row->gw2.gw, p + 8, 4);
    memcpy(&row->gw2.port, p + 12, 2);
    /* A changed row is loaded afresh by the next request for it. */
    if (dbweb_session_record.web_session_index == index)
        dbweb_session_record.web_session_record_valid = 0;
}

void cdb_store_call_id(void *msg)
{
    if (!msg)
        return;
    int32_t id;
    memcpy(&id, msg, 4);
    if (g_callId != -1) {
        const device_StackModules *m = device_Get_stackModules();
        if (m->bm_recv_callStatus)
            m->bm_recv_callStatus(1, 0);
    }
    g_callId = id;
}

void cdb_store_session_headers(void *msg)
{
    if (!msg)
        return;
    g_headers.assign(static_cast<const char *>(msg), strnlen(static_cast<const char *>(msg), wap_message_length(msg)));
}

int device_Get_sessionHeaders(char *buffer, size_t size)
{
    if (!buffer || size <= g_headers.size())
        return 0;
    memcpy(buffer, g_headers.c_str(), g_headers.size() + 1);
    return 1;
}

int32_t device_Get_callId(void) { return g_callId; }

int cdb_set_session_index(uint8_t index)
{
    cdb_SessionRecord &r = dbweb_session_record;
    if (index != r.web_session_index) {
        device_Log_message(0, "cdb_set_session_index: Web Session Index Modified.                       web_session_record_valid= FALSE\n");
        r.web_session_index = index;
        r.web_session_record_valid = 0;
    }
    return 1;
}

int device_Set_sessionIndex(uint8_t index)
{
    if (index == 255) {
        device_Log_message(0, "device_Set_sessionIndex: return FALSE");
        return 0;
    }
    return cdb_set_session_index(index);
}

int cdb_is_webSessionGateway(const wap_addr *addr, uint16_t port)
{
    if (!addr || addr->addr_len != 4)
        return 0;
    for (const Row &r : g_rows)
        for (const cdb_Gateway *gw : {&r.gw1, &r.gw2})
            if (gw->gw[0] != 0 && memcmp(gw->gw, addr->addr_data, 4) == 0 && (port == 0 || gw->port == port))
                return 1;
    return 0;
}

void cdb_mark_call_session(void) { dbweb_session_record.call_session = dbweb_session_record.web_session_index; }

int cdb_is_call_session(void)
{
    cdb_SessionRecord &r = dbweb_session_record;
    if (r.call_session == r.web_session_index) {
        device_Log_message(0, "Current Web session %d Used to established the                          call\n",
                           r.web_session_index);
        return 1;
    }
    return 0;
}

const char *cdb_languageTag(int code)
{
    static const char *const tags[] = {
        "en", "en", "ar", "en", "zh", "zh", "fr", "de", "he", "it", "es", "th", "vi", "en", "en", "en",
        "bg", "hr", "cs", "da", "nl", "et", "fi", "el", "hu", "ja", "ko", "lv", "lt", "ms", "no", "pl",
        "pt", "en", "ro", "ru", "sr", "sk", "sl", "tl", "tr", "uk", "en", "sv"};
    if (code < 1 || code >= (int)(sizeof tags / sizeof tags[0]))
        return "en";
    return tags[code];
}

int device_Get_acceptLanguage(char *buffer, size_t size)
{
    if (!buffer)
        return 0;
    int code = DRM_GetCurrentLanguage();
    device_Log_message(0, "DRM_GetCurrentLanguage returned %d\n", code);
    size_t used = strnlen(buffer, size);
    int n = snprintf(buffer + used, size - used, "Accept-language:%s", cdb_languageTag(code));
    return n > 0 && (size_t)n < size - used ? 1 : 0;
}

void cdb_reset(void)
{
    memset(g_rows, 0, sizeof g_rows);
    for (Slot &s : g_slots) {
        s.id = -1;
        memset(&s.cb, 0, sizeof s.cb);
    }
    g_numUsers = CDB_MAX_USERS;
    g_callId = -1;
    g_headers.clear();
    cdb_SessionRecord &r = dbweb_session_record;
    free(r.url);
    free(r.connectedUrl);
    memset(&r, 0, sizeof r);
    r.web_session_index = 255;
    r.call_session = 255;
    r.loaded = -1;
}

void cdb_fill_stackModules(device_StackModules *m)
{
    if (!m)
        return;
    m->cdb_initialize = [](device_InitDone done) {
        cdb_reset();
        uint8_t n = CDB_MAX_USERS;
        wapCDB_get_configParams(&n);
        return WapCDB_Initialize(nullptr, done);
    };
    m->cdb_shutdown = [] { cdb_reset(); };
    m->cdb_store_web_session = cdb_store_web_session;
    m->cdb_store_call_id = cdb_store_call_id;
    m->cdb_store_session_headers = cdb_store_session_headers;
    m->handle_cdb = cdb_handle_message;
}
