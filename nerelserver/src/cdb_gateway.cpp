/* Gateway selection: gateway 1 or 2 of the current web session, or the URL's own host, and the
 * test whether a gateway already held still fits the session and the URL. */
#include "cdb_internal.h"

#include "stackfeatures.h"
#include "stackfile.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <string>

namespace {
/* Scheme, "://" and host with its port: what comes before the first "/" after "://". */
bool cutUrl(const char *url, std::string &out)
{
    if (!url)
        return false;
    const char *sep = strstr(url, "://");
    if (!sep)
        return false;
    const char *slash = strchr(sep + 3, '/');
    out.assign(url, slash ? (size_t)(slash - url) : strlen(url));
    return true;
}

// The zeroed length marks the address as holding nothing; only the bearer is kept.
void emptyAddr(cdb_Addr &a, uint32_t bearer)
{
    memset(&a, 0, sizeof a);
    a.bearer = bearer;
}

// The first octet alone decides, so a gateway of the form 0.x.x.x counts as not set.
bool configured(const cdb_Gateway &g) { return g.gw[0] != 0; }
} // namespace

uint16_t cdb_timeout_seconds(uint32_t code)
{
    switch (code) {
    case 1: return 60;
    case 2: return 120;
    case 3: return 300;
    case 4: return 600;
    case 5: return 900;
    default: return 0;
    }
}

// Connection type 0 leaves the choice to the port: 9201 gives CDB_STACK_CO, while 8080 falls
// through to CDB_STACK_HTTP. CDB_STACK_HTTPS is never returned, so the callers have to allow for
// it themselves.
uint32_t cdb_stack_type_of(uint32_t connectionType, uint16_t port)
{
    switch (connectionType) {
    case 0:
        switch (port) {
        case 9200: return CDB_STACK_CL;
        case 9201: return CDB_STACK_CO;
        case 9202: return CDB_STACK_CL_WTLS;
        case 9203: return CDB_STACK_CO_WTLS;
        default: return CDB_STACK_HTTP;
        }
    case 1: return CDB_STACK_CO;
    case 2: return CDB_STACK_CL;
    case 3: return CDB_STACK_CO_WTLS;
    case 4: return CDB_STACK_CL_WTLS;
    case 5:
    case 6: return CDB_STACK_HTTP;
    default: return CDB_STACK_NONE;
    }
}

// Returns the stack type, or 0 on failure. The host ends only at a colon, so a path must already
// be gone; the callers below pass the output of cutUrl. An unknown scheme also gives 0, but by
// then host and port have been written.
int parse_url(const char *text, char *host, size_t hostSize, uint16_t *port)
{
    if (!text || !host || hostSize == 0)
        return 0;
    std::string s(text);
    size_t sep = s.find("://");
    if (sep == std::string::npos)
        return 0;
    std::string scheme = s.substr(0, sep);
    int type = device_Str_iequal(scheme.c_str(), "https") ? CDB_STACK_HTTPS
             : device_Str_iequal(scheme.c_str(), "http")  ? CDB_STACK_HTTP
                                                          : 0;
    std::string rest = s.substr(sep + 3);
    // User information before the "@" has to go first, or the colon in "user:pw@host" would be
    // taken for the start of the port.
    size_t at = rest.find('@');
    if (at != std::string::npos)
        rest = rest.substr(at + 1);
    std::string h = rest;
    uint32_t p = type == CDB_STACK_HTTPS ? 443 : 80;
    size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        h = rest.substr(0, colon);
        std::string digits = rest.substr(colon + 1);
        // Five digits at most keep atoi from overflowing; 99999 still gets through here and is
        // stopped by the range test below. "host:" with nothing after the colon is refused.
        if (digits.empty() || digits.size() > 5 || strspn(digits.c_str(), "0123456789") != digits.size())
            return 0;
        p = (uint32_t)atoi(digits.c_str());
        if (p > 65535)
            return 0;
    }
    // The terminator needs a place too: a 256-byte buffer takes a host of at most 255 characters.
    if (h.size() >= hostSize)
        return 0;
    memcpy(host, h.c_str(), h.size() + 1);
    if (port)
        *port = (uint16_t)p;
    device_Log_message(0, "%s\nparse_url : Stack_type = %d\n", host, type);
    device_Log_message(0, "\nparse_url : port = %d\n", (int)p);
    return type;
}

int is_IP_Addr(const char *text)
{
    if (!text || !*text)
        return 0;
    int dots = 0;
    // The cast is needed because isdigit is undefined for negative char values.
    for (const char *p = text; *p && (isdigit((unsigned char)*p) || *p == '.'); ++p)
        dots += *p == '.';
    int r = dots == 3 ? 1 : 0;
    device_Log_message(0, "is_IP_Addr : return_flag = %d\n", r);
    return r;
}

// Fills only the four octets and the length; bearer, port and the other fields stay as the caller
// set them.
int ip_address(const char *text, gw_address *gw)
{
    if (!text || !*text || !gw)
        return 0;
    device_Log_message(0, "ip_address: %s", text);
    const char *p = text;
    for (int i = 0; i < 4; ++i) {
        gw->proxy_address.addr[i] = (uint8_t)atoi(p);
        const char *dot = strchr(p, '.');
        if (!dot)
            break;
        p = dot + 1;
    }
    gw->proxy_address.len = 4;
    return 1;
}

// Gives 0 for the same server, 1 for a different one and 3 when either side could not be parsed.
// No name is looked up, so a name and its own address count as different.
int compare_url(int type1, int type2, uint16_t port1, uint16_t port2, const char *host1, const char *host2)
{
    if (type1 == 0 || type2 == 0 || !host1 || !host2)
        return 3;
    if (is_IP_Addr(host1) && is_IP_Addr(host2)) {
        device_Log_message(0, "Comparing 2 IP Addresses\n");
        if (port1 != port2 || type1 != type2)
            return 1;
        gw_address a, b;
        memset(&a, 0, sizeof a);
        memset(&b, 0, sizeof b);
        ip_address(host1, &a);
        ip_address(host2, &b);
        return memcmp(a.proxy_address.addr, b.proxy_address.addr, 4) == 0 ? 0 : 1;
    }
    if (type1 == type2 && device_Str_iequal(host1, host2) && port1 == port2) {
        device_Log_message(0, "Comparison of Domain Names Success");
        return 0;
    }
    device_Log_message(0, "Comparison of Domain Names Failed");
    return 1;
}

// With a first octet of 0 the text is left as it was and the result is still 1, so the caller must
// initialise the buffer.
int cdb_format_ip(const gw_address *gw, char *text, size_t size)
{
    if (!gw || !text || size == 0)
        return 0;
    const uint8_t *a = gw->proxy_address.addr;
    if (a[0] != 0)
        snprintf(text, size, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    return 1;
}

// *sysIdx is the cursor of the search: 0 tries gateway 1, 1 tries gateway 2, and 2 means both have
// been tried. It moves on even when the gateway proves unusable, so a repeated call goes on to the
// next one. On failure out may be partly filled.
int cdb_copy_gw_from_Session_record(gw_address *out, cdb_SessionRecord *rec, uint32_t bearer, int16_t *sysIdx,
                                    const char *url)
{
    device_Log_message(0, "Entered cdb_copy_gw_from_Session_record \n");
    device_Log_message(0, "The system index value is : %d \n ", *sysIdx);
    if (*sysIdx == 2) {
        device_Log_message(0, "Function called with system_index = ADAPT_CDB_TWO\n");
        return CDB_FAILURE;
    }
    if (device_Feature_TryOnlyIP1()) {
        if (bearer == 11)
            device_Log_message(0, "Primary bearer: TRY ONLY IP1");
        else if (bearer == 10)
            device_Log_message(0, "Secondary bearer: TRY ONLY IP2");
        else {
            device_Log_message(0, "No bearer matches: return failure");
            return CDB_FAILURE;
        }
    }
    // One configured gateway is enough to rule out the direct route. If only gateway 2 is set,
    // index 0 fails on the empty gateway 1 but leaves the index at 1, and the next call delivers
    // gateway 2.
    bool isConfigured = configured(rec->gw1) || configured(rec->gw2);
    if (!isConfigured) {
        device_Log_message(0, "ADAPT_CDB2: MAking proxy_configured FALSE \n");
        (*sysIdx)++;
    }
    memset(out, 0, sizeof *out);
    out->timeout = cdb_timeout_seconds(rec->timeoutCode);
    out->proxy_address.bearer = bearer;
    out->proxy_address.len = 4;
    if (isConfigured) {
        const cdb_Gateway *g;
        if (*sysIdx == 0) {
            device_Log_message(0, "Connecting Thru Gateway/Proxy1\n");
            out->proxy_flag = CDB_GATEWAY1;
            g = &rec->gw1;
        } else if (*sysIdx == 1) {
            device_Log_message(0, "Connecting Thru Gateway/Proxy2\n");
            out->proxy_flag = CDB_GATEWAY2;
            g = &rec->gw2;
        } else {
            return CDB_FAILURE;
        }
        memcpy(out->proxy_address.addr, g->gw, 4);
        out->serverport = g->port;
        out->stack_type = cdb_stack_type_of(g->connType, g->port);
        (*sysIdx)++;
        device_Log_message(0, "port %d \n", g->port);
        if (g->port == 0 || out->stack_type == CDB_STACK_NONE || g->gw[0] == 0)
            return CDB_FAILURE;
        // The record cannot tell HTTP from HTTPS, so the URL's scheme decides. The address and
        // port remain those of the gateway.
        if (out->stack_type == CDB_STACK_HTTP) {
            if (!url || !strstr(url, "://"))
                return CDB_BAD_URL;
            if (device_Str_niequal(url, "https", 5))
                out->stack_type = CDB_STACK_HTTPS;
        }
        return CDB_SUCCESS;
    }
    // With no gateway configured the URL's own host becomes the destination, so a missing or
    // unparsable URL is an error here.
    std::string cut;
    if (!cutUrl(url, cut))
        return CDB_BAD_URL;
    char host[256];
    uint16_t port = 0;
    int type = parse_url(cut.c_str(), host, sizeof host, &port);
    if (type == 0)
        return CDB_BAD_URL;
    out->stack_type = (uint32_t)type;
    out->serverport = port;
    if (is_IP_Addr(host)) {
        device_Log_message(0, "IP Address in Url");
        out->proxy_flag = CDB_DIRECT_IP;
        ip_address(host, out);
        emptyAddr(out->DNS1, bearer);
        emptyAddr(out->DNS2, bearer);
        return out->proxy_address.addr[0] == 0 ? CDB_BAD_URL : CDB_SUCCESS;
    }
    device_Log_message(0, "Doamin Name in URL : Query Thru DNS \n");
    out->proxy_flag = CDB_DIRECT_NAME;
    // Undoes the length of 4 set earlier, so that the zeroed octets are not taken for a real
    // address while the name is still unresolved.
    emptyAddr(out->proxy_address, bearer);
    emptyAddr(out->DNS1, bearer);
    emptyAddr(out->DNS2, bearer);
    return CDB_SUCCESS;
}

// A result of 0 means the held gateway still fits. The codes of compare_url are passed on
// unchanged, so a caller should test for nonzero and not just for CDB_FAILURE.
int cdb_comp_gw_address(cdb_SessionRecord *rec, const gw_address *pref, int16_t *sysIdx, uint32_t bearer,
                        const char *url, const char *connectedUrl)
{
    if (!pref)
        return CDB_FAILURE;
    if (pref->stack_type == CDB_STACK_HTTPS || pref->stack_type == CDB_STACK_HTTP) {
        std::string a, b;
        if (!url || !connectedUrl)
            return CDB_FAILURE;
        if (!cutUrl(url, a) || !cutUrl(connectedUrl, b))
            return CDB_BAD_URL;
        char h1[256], h2[256];
        uint16_t p1 = 0, p2 = 0;
        int t1 = parse_url(a.c_str(), h1, sizeof h1, &p1);
        int t2 = parse_url(b.c_str(), h2, sizeof h2, &p2);
        // Flags below CDB_GATEWAY1 have no entry in the session record to check against; the
        // bearer and the two URLs decide alone.
        if (pref->proxy_flag < CDB_GATEWAY1) {
            if (pref->proxy_address.bearer != bearer)
                return CDB_FAILURE;
            *sysIdx = 1;
            return compare_url(t1, t2, p1, p2, h1, h2);
        }
        int c = compare_url(t1, t2, p1, p2, h1, h2);
        if (c != 0 && !(pref->stack_type == CDB_STACK_HTTP && t1 == t2 && t1 != 0))
            return c;
    }
    const cdb_Gateway *g = nullptr;
    int idx = 0;
    if (pref->proxy_flag == CDB_GATEWAY1) {
        device_Log_message(0, "Comparing GW/Proxy Address 1");
        g = &rec->gw1;
        idx = 1;
    } else if (pref->proxy_flag == CDB_GATEWAY2) {
        device_Log_message(0, "Comparing GW/Proxy Address 2");
        g = &rec->gw2;
        idx = 2;
    }
    if (!g)
        return CDB_FAILURE;
    uint32_t gwType = cdb_stack_type_of(g->connType, g->port);
    // The record yields only HTTP for a proxy, so a held HTTPS type has to be accepted against it.
    // A held type of 0 matches any gateway.
    bool typeOk = ((pref->stack_type == CDB_STACK_HTTPS || pref->stack_type == CDB_STACK_HTTP) &&
                   gwType == CDB_STACK_HTTP) ||
                  pref->stack_type == gwType || pref->stack_type == 0;
    if (pref->proxy_address.bearer == bearer && pref->proxy_address.len == 4 &&
        memcmp(pref->proxy_address.addr, g->gw, 4) == 0 && pref->serverport == g->port && typeOk) {
        *sysIdx = (int16_t)idx;
        return CDB_SUCCESS;
    }
    return CDB_FAILURE;
}

// CDB_GETGW and CDB_GETNEXTGW walk the gateways through *sysIdx; CDB_GETPREFGW checks whether pref
// still fits. out must not be the same object as pref, because out is overwritten before pref is
// last read.
int cdb_get_gw_from_session_record(cdb_SessionRecord *rec, uint32_t bearer, int16_t *sysIdx, const gw_address *pref,
                                   gw_address *out, int kind, const cdb_UrlHolder *urls)
{
    if (kind == CDB_GETGW || kind == CDB_GETNEXTGW) {
        if (!urls)
            return CDB_FAILURE;
        int r = cdb_copy_gw_from_Session_record(out, rec, bearer, sysIdx, urls->url);
        // A first request reports failure as CDB_NO_INFO, and the step back cancels the advance
        // made for a rejected gateway. CDB_GETNEXTGW passes the failure on with the index moved.
        if (kind == CDB_GETGW && r == CDB_FAILURE) {
            (*sysIdx)--;
            device_Log_message(0, "returning CDB_NO_INFO");
            return CDB_NO_INFO;
        }
        device_Log_message(0, "cdb_get_gw_from_session_record: returning %d", r);
        return r;
    }
    if (kind != CDB_GETPREFGW || !pref)
        return CDB_FAILURE;
    // Without a URL a held HTTP or HTTPS gateway cannot be compared and fails; other stack types
    // are checked against the record alone.
    if (!urls || !urls->url) {
        int r = cdb_comp_gw_address(rec, pref, sysIdx, bearer, nullptr, nullptr);
        if (r != 0)
            return r;
        memset(out, 0, sizeof *out);
        out->proxy_flag = pref->proxy_flag;
        out->stack_type = pref->stack_type;
        out->serverport = pref->serverport;
        if (pref->proxy_flag) {
            out->proxy_address = pref->proxy_address;
            out->timeout = pref->timeout;
        } else {
            emptyAddr(out->DNS1, bearer);
            emptyAddr(out->DNS2, bearer);
        }
        return CDB_SUCCESS;
    }
    // The verdict is kept while out is filled from index 0, so after a mismatch the caller still
    // receives the session's present choice along with the nonzero result.
    int s = cdb_comp_gw_address(rec, pref, sysIdx, bearer, urls->url, urls->connected_url);
    *sysIdx = 0;
    int r = cdb_copy_gw_from_Session_record(out, rec, bearer, sysIdx, urls->url);
    if (r != 0) {
        device_Log_message(0, "returning CDB_NO_INFO");
        return CDB_NO_INFO;
    }
    if (s != 0)
        return s;
    // The copy started at index 0, so out names gateway 1 or the direct route; a held gateway 2
    // therefore ends in CDB_FAILURE even when its address matched.
    if (out->proxy_flag == pref->proxy_flag)
        return CDB_SUCCESS;
    device_Log_message(0, "proxy_flag not matching in PREF_GW                                    returning CDB_FAILURE\n");
    return CDB_FAILURE;
}
