#pragma once
/* Connection database: web sessions (the gateways the browser hands down per connection), the
 * dial-up and packet-data access points, the current-session bookkeeping, gateway selection and
 * URL comparison, and the request interface of its users (the session manager). Everything but
 * the wapCDB_* calls runs on the dispatcher thread. */
#include "stackmodules.h"
#include "wap_types.h"

#include <stdint.h>

enum {
    CDB_SUCCESS = 0, CDB_FAILURE = 1, CDB_NO_INFO = 2, CDB_BAD_URL = 3,
    /* statuses of the information callbacks */
    CDB_ST_OK = 0, CDB_ST_FAILED = 2, CDB_ST_NOTHING = 4, CDB_ST_BAD_URL = 6,
    CDB_ADDR_MAX = 99, CDB_WEB_SESSIONS = 5, CDB_MAX_USERS = 5,
    CDB_USER_MAX = 32, CDB_PASSWORD_MAX = 16, CDB_NUMBER_MAX = 31, CDB_APN_MAX = 100,
    /* request kinds */
    CDB_GETNAP = 0, CDB_GETNEXTNAP, CDB_GETPREFNAP, CDB_GETGW, CDB_GETNEXTGW, CDB_GETPREFGW, CDB_GETNAPFORGW,
    /* stack types */
    CDB_STACK_NONE = 0, CDB_STACK_CO_WTLS = 1, CDB_STACK_CO = 2, CDB_STACK_CL_WTLS = 3, CDB_STACK_CL = 4,
    CDB_STACK_HTTPS = 5, CDB_STACK_HTTP = 6,
    /* proxy flags */
    CDB_DIRECT_NAME = 0, CDB_DIRECT_IP = 1, CDB_GATEWAY1 = 2, CDB_GATEWAY2 = 3
};

typedef struct {
    uint32_t bearer;
    uint8_t len;
    uint8_t addr[CDB_ADDR_MAX];
} cdb_Addr;

/* A network access point as the bearer manager attaches to it. */
typedef struct {
    uint32_t bearer;
    uint8_t addr_len;
    uint8_t addr[CDB_ADDR_MAX]; /* dial-up number or access point name, not terminated */
    const char *user;           /* null in messages */
    const char *password;       /* null in messages */
    uint16_t auth;
    uint16_t option;
} cdb_NapRecord;

typedef struct {
    cdb_Addr proxy_address;
    cdb_Addr DNS1;
    cdb_Addr DNS2;
    uint16_t serverport;
    uint16_t timeout;
    uint32_t stack_type;
    uint32_t proxy_flag;
} gw_address;

typedef struct {
    void (*reg_reply)(int status, int16_t user);
    void (*nap_info)(int16_t user, int16_t req, int16_t sysIdx, uint32_t bearer, const cdb_NapRecord *nap, int status);
    void (*gw_info)(int16_t user, int16_t req, int16_t sysIdx, const gw_address *gw, int status, const char *text);
    void (*change)(int16_t user, int zero);
} cdb_Callbacks;

/* Start-up. */
int wapCDB_get_configParams(uint8_t *numUsers);
int wapCDB_set_configParams(const uint8_t *numUsers);
int WapCDB_Initialize(const uint8_t *config, device_InitDone done);
void wapCDB_shutdown(void);

/* User calls: 1 posted, 0 refused. */
int wapCDB_register(const cdb_Callbacks *cb);
int wapCDB_deregister(int16_t user);
int wapCDB_get_NAP(int16_t user, int16_t req, const char *url, uint32_t bearer);
int wapCDB_get_nextNAP(int16_t user, int16_t req, int16_t sysIdx, const char *url, uint32_t bearer);
int wapCDB_get_prefNAP(int16_t user, int16_t req, const char *url, const cdb_NapRecord *nap);
int wapCDB_get_GW(int16_t user, int16_t req, const char *url, const cdb_NapRecord *nap);
int wapCDB_get_nextGW(int16_t user, int16_t req, int16_t sysIdx, const char *url, const cdb_NapRecord *nap);
int wapCDB_get_prefGW(int16_t user, int16_t req, const char *url, const cdb_NapRecord *nap, const gw_address *gw,
                      const char *connectedUrl);
int wapCDB_get_NAPforGW(int16_t user, int16_t req, const gw_address *gw, uint32_t bearer);
int wapCDB_sdbChange(void);

/* Dispatcher side. */
void cdb_handle_message(uint32_t id, void *msg);
void cdb_store_web_session(void *msg);
void cdb_store_call_id(void *msg);
void cdb_store_session_headers(void *msg);
int cdb_set_session_index(uint8_t index);
int device_Set_sessionIndex(uint8_t index);
void cdb_mark_call_session(void);
int cdb_is_call_session(void);
/* 1 when a web session the browser has set names this IPv4 address as its primary or secondary
 * gateway with this port (port 0: any of its ports), else 0. */
int cdb_is_webSessionGateway(const wap_addr *addr, uint16_t port);
int32_t device_Get_callId(void);
int device_Get_sessionHeaders(char *buffer, size_t size);
int device_Get_acceptLanguage(char *buffer, size_t size);
/* 1 when calls of the bearer type take a dial-up access point (a number), 0 for packet data. */
int cdb_is_dialupBearer(uint32_t bearer);
/* The tag of a platform language code (the table of the Accept-Language header). */
const char *cdb_languageTag(int code);
void cdb_reset(void);
/* Fills the connection database's entries of the dispatcher's module table. */
void cdb_fill_stackModules(device_StackModules *m);

/* Gateway selection and URL comparison. */
typedef struct {
    const char *url;
    const char *connected_url;
    uint32_t pref_stack_type;
} cdb_UrlHolder;

uint32_t cdb_stack_type_of(uint32_t connectionType, uint16_t port);
int parse_url(const char *text, char *host, size_t hostSize, uint16_t *port);
int is_IP_Addr(const char *text);
int ip_address(const char *text, gw_address *gw);
int compare_url(int type1, int type2, uint16_t port1, uint16_t port2, const char *host1, const char *host2);
int cdb_format_ip(const gw_address *gw, char *text, size_t size);
