#pragma once
/* User-agent profile headers: the profile URL of the device (file "uaprof_url.txt" in the stack's
 * file root) and a profile difference overriding four attributes of that profile, as the WSP
 * Profile and Profile-Diff fields of a session's Connect. */
#include <stdint.h>

#include <string>

enum { UAP_SLOTS = 4, UAP_URL_MAX = 100, UAP_VALUE_MAX = 197 };

typedef struct {
    std::string url;                /* at most UAP_URL_MAX characters; empty when unset */
    std::string values[UAP_SLOTS];  /* accept-language, recipient agent, bearer, MMS size; empty = absent */
} uap_Record;

/* Fills the default record (accept-language "en", "BrowserUA", "GSM_GPRS_IPV4", "100000"). 1 or 0. */
int UAP_initialize(void);
/* Selects the bearer name by WDP bearer code; an unknown code keeps the earlier choice. */
void UAP_set_bearer(uint32_t bearer);
/* The fetch agent's user: "WYVO2.0" the browser, "ZAV" the MMS client. */
void UAP_set_clientName(const char *name);
/* The profile URL as the file gives it, normalised; 0 when the file is missing or its URL refused. */
int UAP_read_profile_url(uap_Record *rec);
/* A URL text as the Profile field carries it: "http://" added to a bare host and path, any other
 * scheme refused, case kept. 0 when refused. */
int UAP_normalise_url(const std::string &text, std::string *url);
/* The Connect's profile fields: the URL followed by "\n", and the WBXML profile difference of the
 * session values that differ from the defaults (empty when none differ). 1 when built. */
int UAP_build_session_headers(const char *sessionHeaders, std::string *urlOut, std::string *diffOut);
/* A request's own profile information, as the browser gives it with the request. */
enum {
    UAP_REQ_LANGUAGE = 1u << 0,         /* values holds a CcppAccept-Language line */
    UAP_REQ_MMS_SIZE = 1u << 27,        /* values holds a MmsMaxMessageSize line (after the language) */
    UAP_REQ_ACCEPT_LANGUAGE = 1u << 28, /* the request's header text holds an Accept-Language line */
};
typedef struct {
    uint32_t flags;
    std::string values; /* the flagged values, one line each, in the order of their bits */
    std::string url;    /* its first line is the request's profile URL; empty when it names none */
} uap_RequestProfile;

/* The binary form: the profile URL followed by "\n" (empty when none goes) and the WBXML profile
 * difference (empty when nothing differs). */
typedef struct {
    std::string url;
    std::string diff;
} uap_HeaderOutput;

/* A request's profile headers, carrying only what differs: mode 0 from the device's defaults
 * (connectionless requests), mode 1 from the session's values. The request's accept-language and
 * its profile information are merged; two different languages fail the build. headerOut gets the
 * binary fields, textOut the "x-wap-profile:" and "x-wap-profile-diff:" lines; either may be null,
 * not both. 1 when built, 0 on failure (the outputs then stay empty). */
int UAP_build_request_headers(int mode, const uap_RequestProfile *profile, const char *requestHeaders,
                              uap_HeaderOutput *headerOut, std::string *textOut);
/* The WBXML document of a record's present slots (for tests and the builders). */
std::string UAP_wbxml_diff(const uap_Record &rec);
