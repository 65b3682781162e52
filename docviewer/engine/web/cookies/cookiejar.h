#pragma once
// The engine's cookie jar: persistent cookies in an index file and a block-chained data file under
// the "Cookies" folder, session cookies in memory, per-domain policies from the policy file, a
// 20-slot cache of parsed persistent cookies, and the Cookie request text for a URL.
//
// The jar hangs off the engine context. The host program creates it with CookieJar_init after the
// engine has started (settings store, URL services) and ends it with CookieJar_final before the
// engine is destroyed; every routine on an engine without a jar does nothing.
#include <cstdint>

#include "cookie.h"
#include "url.h"

enum {
    COOKIEJAR_NO_ENGINE = 16,
    COOKIEJAR_ACCEPT = 0,
    COOKIEJAR_BLOCK = 1,
    COOKIEJAR_CONFIRM = 2,
    COOKIEJAR_REMOVE = 3,
    COOKIEJAR_ASK_KIND = 0 /* request kind of the cookie question to the event processor */
};

int CookieJar_init(Engine_Context *ctx);
// The URL of one of the jar's files: "file://localhost/" and the setting key's value under
// "Paths" when given, else the "Cookies" folder and defaultName; null when short of memory.
Url *CookieJar_fileUrl(Engine_Context *ctx, const char *key, const char *defaultName);
void CookieJar_final(Engine_Context *ctx);

// 0 stored, dropped by policy or refused by the user; COOKIE_REJECTED, COOKIE_NO_ROOM, 16, 1.
int CookieJar_setCookie(Engine_Context *ctx, const Url *document, const char *header, int mayAsk, intptr_t caller);
// "a=1; b=2" (Pal_Mem), null when nothing applies.
char *CookieJar_getCookies(Engine_Context *ctx, const Url *url, int secure, int mayAsk, intptr_t caller);
int CookieJar_getPolicy(Engine_Context *ctx, const char *host);
int CookieJar_setPolicy(Engine_Context *ctx, const char *pattern, int value);
int CookieJar_deleteDomain(Engine_Context *ctx, const char *domain);

// The number of cookies held, session ones included (0 without a jar).
int CookieJar_count(Engine_Context *ctx);
// Where the jar takes the time from (seconds since 1970); null restores the system clock.
void CookieJar_setClock(Engine_Context *ctx, int64_t (*now)(void));
