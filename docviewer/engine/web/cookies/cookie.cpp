// Set-Cookie headers into cookie records, cookie dates, domain keys and the matching rules.
#include "cookie.h"
#include "trim.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <libpsl.h>
#include <mutex>

#include "pal_mem.h"
#include "ustring.h"

namespace {

// Turns header text into cookie records and decides which hosts and paths a record belongs to.
// Cookie_parse splits a header at its semicolons, passes an expires value to Cookie_parseDate and
// hands back a record for Cookie_free. On the domain side, Cookie_domainAllowed judges the
// attribute as sent, Cookie_storedDomain builds the form to keep, and Cookie_goesTo reads that
// form's leading dot to tell host-only cookies from wider ones. Returned strings are new
// allocations that the caller frees. The one piece of shared state is the public suffix list,
// loaded on first need.
char *dupRange(const char *s, size_t n)
{
    char *d = (char *)Pal_Mem_malloc(n + 1);
    if (d) {
        memcpy(d, s, n);
        d[n] = 0;
    }
    return d;
}

void trim(const char *&s, const char *&e)
{
    size_t n = size_t(e - s);
    Plat_trim(s, n, PLAT_BLANKS_LWS);
    e = s + n;
}

// Length must agree as well as letters, so "pathname" is not taken for "path".
bool wordIs(const char *s, const char *e, const char *word)
{
    size_t n = strlen(word);
    return (size_t)(e - s) == n && Pal_strnicmp(s, word, n) == 0;
}

// Three letters decide, so "November" gives 10 just as "nov" does. The -1 for an unknown name is
// caught by the range check in Cookie_parseDate.
int monthOf(const char *name)
{
    static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    for (int m = 0; m < 12; m++)
        if (Pal_strnicmp(name, months[m], 3) == 0)
            return m;
    return -1;
}

bool endsWithI(const char *s, const char *suffix)
{
    size_t a = strlen(s), b = strlen(suffix);
    return a >= b && Pal_stricmp(s + a - b, suffix) == 0;
}

} // namespace

void Cookie_free(Cookie *c)
{
    if (!c || c->cached)
        return;
    Pal_Mem_free(c->name);
    Pal_Mem_free(c->value);
    Pal_Mem_free(c->domain);
    Pal_Mem_free(c->path);
    Pal_Mem_free(c);
}

int Cookie_parse(const char *header, int64_t now, Cookie **out)
{
    *out = nullptr;
    if (!header || Pal_strnicmp(header, "Set-Cookie2:", 12) == 0)
        return COOKIE_REJECTED;
    if (Pal_strnicmp(header, "Set-Cookie:", 11) == 0)
        header += 11;
    // Zeroed memory gives null strings and cached 0, so Cookie_free can release a half-filled
    // record on the error path.
    Cookie *c = (Cookie *)Pal_Mem_calloc(1, sizeof *c);
    if (!c)
        return 1;
    bool haveName = false, haveExpiry = false, refused = false;
    int rc = 0;
    const char *p = header;
    while (*p && !rc) {
        const char *end = strchr(p, ';');
        if (!end)
            end = p + strlen(p);
        const char *eq = (const char *)memchr(p, '=', (size_t)(end - p));
        const char *ns = p, *ne = eq ? eq : end;
        // The first "=" splits the pair, so "a=b=c" has the value "b=c". Without one, the value is
        // an empty range at end and both pointers stay valid.
        const char *vs = eq ? eq + 1 : end, *ve = end;
        trim(ns, ne);
        trim(vs, ve);
        if (wordIs(ns, ne, "expires")) {
            char buf[256];
            // Cookie_parseDate needs a terminated string; a longer value is cut to 255 bytes.
            size_t n = (size_t)(ve - vs) < sizeof buf - 1 ? (size_t)(ve - vs) : sizeof buf - 1;
            memcpy(buf, vs, n);
            buf[n] = 0;
            int64_t t = Cookie_parseDate(buf);
            c->expiry = t ? t : c->expiry;
            haveExpiry = haveExpiry || t != 0;
        } else if (wordIs(ns, ne, "domain")) {
            // The first Domain wins, and the test also keeps a repeated one from leaking the
            // earlier copy. Path works the same way.
            if (!c->domain && !(c->domain = dupRange(vs, (size_t)(ve - vs))))
                rc = 1;
        } else if (wordIs(ns, ne, "path")) {
            if (!c->path && !(c->path = dupRange(vs, (size_t)(ve - vs))))
                rc = 1;
        } else if (wordIs(ns, ne, "secure")) {
            c->secure = 1;
        } else if (wordIs(ns, ne, "comment")) {
        } else if (wordIs(ns, ne, "max-age")) {
            if (!haveExpiry) {
                long long age = strtoll(vs, nullptr, 10);
                // A Max-Age of zero or less removes the cookie; one past the end of time keeps it
                // until then.
                c->expiry = age <= 0 ? (int64_t)COOKIE_EXPIRED
                            : age > INT64_MAX - now ? INT64_MAX : now + age;
                haveExpiry = true;
            }
        } else if (wordIs(ns, ne, "version")) {
            if (!wordIs(vs, ve, "1"))
                refused = true;
        } else if (!haveName && ne > ns) {
            // The first pair that matches no attribute name above is the cookie itself; later
            // unknown ones, such as HttpOnly, pass without effect.
            haveName = true;
            c->name = dupRange(ns, (size_t)(ne - ns));
            // "a" alone keeps a null value and "a=" an empty string; Cookie_format writes both as
            // "a=".
            c->value = eq ? dupRange(vs, (size_t)(ve - vs)) : nullptr;
            // The limit covers name and value together, without the "=": 96 and 4000 bytes just
            // fit, one more is refused.
            if (!c->name || (eq && !c->value))
                rc = 1;
            else if ((size_t)(ne - ns) + (size_t)(ve - vs) > COOKIE_MAX_TEXT)
                refused = true;
        }
        p = *end ? end + 1 : end;
    }
    if (!rc && (refused || !haveName))
        rc = COOKIE_REJECTED;
    // An empty Path becomes null, the same as no Path at all.
    if (!rc && c->path && !*c->path) {
        Pal_Mem_free(c->path);
        c->path = nullptr;
    }
    if (rc) {
        Cookie_free(c);
        return rc;
    }
    *out = c;
    return 0;
}

char *Cookie_format(const Cookie *c)
{
    // 8 and 6 are the lengths of ";Domain=" and ";Path="; the name must not be null.
    size_t n = strlen(c->name) + 2 + (c->value ? strlen(c->value) : 0) + (c->domain ? strlen(c->domain) + 8 : 0) +
               (c->path ? strlen(c->path) + 6 : 0);
    char *t = (char *)Pal_Mem_malloc(n + 1);
    if (!t)
        return nullptr;
    snprintf(t, n + 1, "%s=%s%s%s%s%s", c->name, c->value ? c->value : "", c->domain ? ";Domain=" : "",
             c->domain ? c->domain : "", c->path ? ";Path=" : "", c->path ? c->path : "");
    return t;
}

int64_t Cookie_parseDate(const char *text)
{
    if (!text)
        return 0;
    const char *p = text;
    // The weekday is skipped unread, so "Sun," and "Sunday," do equally well.
    while (*p && *p != ' ' && *p != ',')
        p++;
    while (*p == ' ' || *p == ',')
        p++;
    if (strlen(p) >= 256)
        return 0;
    char mon[64] = {0};
    int day = -1, year = -1, h = -1, mi = -1, s = -1, month = -1;
    if (isalpha((unsigned char)*p)) {
        // Month first, as in "Nov 6 08:49:37 1994". With "DST" in the text, a zone word is
        // expected between time and year and is dropped.
        int n = strstr(p, "DST") ? sscanf(p, "%63s %d %d:%d:%d %*s %d", mon, &day, &h, &mi, &s, &year)
                                 : sscanf(p, "%63s %d %d:%d:%d %d", mon, &day, &h, &mi, &s, &year);
        if (n != 6)
            return 0;
        month = monthOf(mon);
    } else if (strlen(p) >= 3 && p[2] != '-' && p[1] != '-') {
        if (sscanf(p, "%d %63s %d %d:%d:%d", &day, mon, &year, &h, &mi, &s) != 6)
            return 0;
        month = monthOf(mon);
    } else {
        const char *d1 = strchr(p, '-');
        const char *d2 = d1 ? strchr(d1 + 1, '-') : nullptr;
        if (!d1 || !d2)
            return 0;
        day = atoi(p);
        // The month may be a number here: "06-11-1994" gives 11 - 1 = 10, November counted from
        // zero.
        if (isdigit((unsigned char)d1[1]))
            month = atoi(d1 + 1) - 1;
        else
            month = monthOf(d1 + 1);
        const char *y = d2 + 1;
        size_t digits = 0;
        while (isdigit((unsigned char)y[digits]))
            digits++;
        year = atoi(y);
        // Two digits pivot at 70: 69 becomes 2069 and 70 becomes 1970.
        if (digits == 2)
            year += year < 70 ? 2000 : 1900;
        else if (digits != 4 || year < 1900)
            return 0;
        // The first pattern skips a word ahead of the time. On " 08:49:37 GMT" it swallows the
        // time itself and fails, and the second pattern then reads it.
        if (sscanf(y + digits, "%*s %d:%d:%d", &h, &mi, &s) != 3 && sscanf(y + digits, " %d:%d:%d", &h, &mi, &s) != 3)
            return 0;
    }
    if (day < 1 || day > 31 || month < 0 || month > 11 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 ||
        year < 1900)
        return 0;
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // Cookie dates are GMT: no local zone and no daylight saving in the conversion.
    time_t t = timegm(&tm);
    // timegm carries excess days over, so 31 February 2023 becomes 3 March. The start of 1970 and
    // anything earlier give 0, the value for no date.
    return t > 0 ? (int64_t)t : 0;
}

char *Cookie_domainKey(const char *domain)
{
    if (!domain || strlen(domain) < 4)
        return nullptr;
    static const char *const generic[] = {"com", "edu", "net", "org", "gov", "mil", "int", "aero", "biz",
                                          "coop", "info", "museum", "name", "pro"};
    // The key starts after this many dots counted from the right: two for the generic endings,
    // three to leave room for names like "example.co.uk".
    int count = 3;
    for (const char *g : generic)
        if (endsWithI(domain, g))
            count = 2;
    size_t len = strlen(domain);
    int dots = 0;
    const char *result = nullptr;
    for (size_t i = len; i-- > 1;) {
        if (domain[i] == '.' && ++dots == count) {
            result = domain + i + 1;
            break;
        }
    }
    if (!result)
        result = domain[0] == '.' ? domain + 1 : domain;
    int totalDots = 0;
    for (size_t i = 1; i < len; i++)
        totalDots += domain[i] == '.';
    if (count == 3 && totalDots >= 2) {
        const char *last = strrchr(domain, '.');
        const char *second = last;
        while (second > domain && second[-1] != '.')
            second--;
        size_t labelLength = (size_t)(last - second);
        static const char *const seconds[] = {"co.", "org.", "me.", "net.", "com.", "ac.", "ne.", "or."};
        bool countrySecond = false;
        for (const char *s2 : seconds)
            if ((labelLength == 3 || labelLength == 4 || labelLength == 2) && Pal_strnicmp(second, s2, strlen(s2)) == 0)
                countrySecond = true;
        if (!countrySecond)
            result = second;
    }
    return Pal_strdup(result);
}

int32_t Cookie_hash(const char *text)
{
    uint32_t h = 0;
    // Unsigned arithmetic lets the sum wrap without undefined behaviour, and the signed char cast
    // gives the same hash whether plain char is signed or not. "ab" gives 97 * 31 + 98 = 3105;
    // null gives 0.
    for (const char *p = text; p && *p; p++)
        h = h * 31 + (uint32_t)(int32_t)(signed char)*p;
    return (int32_t)h;
}

int Cookie_domainMatches(const char *host, const char *domain)
{
    if (!host || !domain)
        return 0;
    if (*domain == '.')
        domain++;
    size_t h = strlen(host), d = strlen(domain);
    if (d == 0 || d > h || Pal_stricmp(host + h - d, domain) != 0)
        return 0;
    return d == h || host[h - d - 1] == '.';
}

namespace {

bool isNumericHost(const char *host)
{
    for (const char *p = host; *p; p++)
        if (isalpha((unsigned char)*p))
            return false;
    return true;
}

} // namespace

char *Cookie_storedDomain(const char *host, const char *domain)
{
    if (!host)
        return nullptr;
    if (!domain || isNumericHost(host))
        return Pal_strdup(host);
    const char *bare = *domain == '.' ? domain + 1 : domain;
    size_t n = strlen(bare);
    // Two extra bytes hold the leading dot and the terminator, which the copy of n + 1 bytes
    // brings along.
    char *d = (char *)Pal_Mem_malloc(n + 2);
    if (d) {
        d[0] = '.';
        memcpy(d + 1, bare, n + 1);
    }
    return d;
}

int Cookie_goesTo(const char *host, const char *domain)
{
    if (!host || !domain)
        return 0;
    // Kept without the leading dot: the cookie came without a Domain and stays with its host.
    if (*domain != '.')
        return Pal_stricmp(host, domain) == 0;
    return Cookie_domainMatches(host, domain);
}

int Cookie_domainAllowed(const char *host, const char *domain)
{
    if (!host || !domain || strlen(domain) < 4)
        return 0;
    const char *bare = *domain == '.' ? domain + 1 : domain;
    // A numeric address has no parent domains, so just the whole address is accepted.
    if (isNumericHost(host))
        return Pal_stricmp(bare, host) == 0;
    if (!Cookie_domainMatches(host, bare))
        return 0;
    // A public suffix ("co.uk", "com") may only be set by the host that is that suffix. Debian's
    // list is read once; the library's own copy stands in when the file is missing.
    static std::once_flag once;
    static psl_ctx_t *loaded = nullptr;
    std::call_once(once, [] { loaded = psl_load_file("/usr/share/publicsuffix/public_suffix_list.dat"); });
    const psl_ctx_t *psl = loaded ? loaded : psl_builtin();
    // For host "shop.example.co.uk", the domain "co.uk" passes the match above but is refused
    // here.
    if (psl && psl_is_public_suffix(psl, bare) && Pal_stricmp(bare, host) != 0)
        return 0;
    return 1;
}

int Cookie_pathMatches(const char *requestPath, const char *cookiePath)
{
    if (!cookiePath || !*cookiePath)
        return 1;
    const char *r = requestPath && *requestPath ? requestPath : "/";
    size_t n = strlen(cookiePath);
    if (strncmp(r, cookiePath, n) != 0)
        return 0;
    // "/docs" covers "/docs" and "/docs/a" but not "/docsx". The empty cookie path returned
    // earlier, so n - 1 is a valid index.
    return r[n] == 0 || cookiePath[n - 1] == '/' || r[n] == '/';
}

char *Cookie_defaultPath(const char *urlPath)
{
    const char *slash = urlPath ? strrchr(urlPath, '/') : nullptr;
    if (!slash)
        return Pal_strdup("/");
    // The slash is included: "/a/b/c.html" gives "/a/b/".
    return dupRange(urlPath, (size_t)(slash - urlPath) + 1);
}
