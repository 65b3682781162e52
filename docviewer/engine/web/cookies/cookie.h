#pragma once
// One HTTP cookie as the jar reads it from a Set-Cookie header, and the rules that say which
// hosts and paths it belongs to.
#include <cstddef>
#include <cstdint>

enum {
    COOKIE_REJECTED = 13571,
    COOKIE_NO_ROOM = 13568,
    COOKIE_BAD_POLICY = 13570,
    COOKIE_MAX_TEXT = 4096,
    COOKIE_EXPIRED = 1 /* an expiry in the past: the cookie is to be removed */
};

typedef struct Cookie {
    char *name, *value, *domain, *path; /* Pal_Mem, each may be null */
    int64_t expiry;                     /* seconds since 1970 (UTC); 0 = none */
    int secure;
    int cached;                         /* held by the jar's cache: Cookie_free leaves it */
} Cookie;

// 0 with a new cookie, COOKIE_REJECTED for a header that gives none, 1 out of memory.
int Cookie_parse(const char *header, int64_t now, Cookie **out);
void Cookie_free(Cookie *c);
// "name=value;Domain=d;Path=p" (Pal_Mem).
char *Cookie_format(const Cookie *c);
// A cookie date as seconds since 1970, read as GMT whatever the local zone; 0 when unreadable.
int64_t Cookie_parseDate(const char *text);
// The domain's key text (Pal_Mem), null for a domain shorter than 4 characters.
char *Cookie_domainKey(const char *domain);
int32_t Cookie_hash(const char *text);
// Whether a Set-Cookie from host may name this Domain: it domain-matches the host (RFC 6265
// section 5.1.3) and is not a public suffix.
int Cookie_domainAllowed(const char *host, const char *domain);
// Whether a cookie for domain goes to host.
int Cookie_domainMatches(const char *host, const char *domain);
// The domain a cookie set by host is kept under (Pal_Mem): host itself for a cookie without a
// Domain attribute (domain null), which then goes to that host alone; "." and the attribute's
// domain for one with it, which also goes to the hosts below; a numeric host has none below it.
char *Cookie_storedDomain(const char *host, const char *domain);
// Whether a cookie kept under domain (as Cookie_storedDomain gives it) goes to host.
int Cookie_goesTo(const char *host, const char *domain);
// RFC 6265 section 5.1.4: case-sensitive, on "/" boundaries.
int Cookie_pathMatches(const char *requestPath, const char *cookiePath);
// The directory of a URL path up to and including its last "/" (Pal_Mem; "/" when none).
char *Cookie_defaultPath(const char *urlPath);
