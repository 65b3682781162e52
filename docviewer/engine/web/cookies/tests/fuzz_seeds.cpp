// Seeds for the cookie parser's fuzz replay: every attribute, every date form, odd separators.
#include "fuzzreplay.h"

FuzzReplay FuzzReplay_config()
{
    FuzzReplay r;
    r.seeds = {
        "Set-Cookie: a=b; Path=/x; Domain=.example.co.uk; Secure",
        "sid=12 34; expires=Wed, 09 Jun 2021 10:18:14 GMT; Max-Age=60; Version=1; Comment=c",
        "x=y; expires=Sunday, 06-Nov-94 08:49:37 GMT",
        "x=y; expires=Sun Nov  6 08:49:37 1994",
        "x=y; expires=Sun Nov 6 08:49:37 EDT DST 1994",
        "x=y; expires=Thu, 01-11-2037 23:59:59 GMT",
        "Set-Cookie2: a=b",
        "flag;;; =; ==; Domain=; Path=",
        "a=" + std::string(300, 'v') + "; Domain=10.0.0.1",
    };
    r.tokens = ";=,- :/.GMTDST";
    return r;
}
