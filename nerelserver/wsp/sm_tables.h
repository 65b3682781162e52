#pragma once
/* The session manager's tables: its configuration, its users and their option slots, the two-entry
 * queue of session requests waiting to be served, the bearer rows and the data-service kind slots,
 * the session rows and the cache of gateways with what each would take (header encoding version,
 * segmentation). Fixed arrays in one record; only a session's texts are allocated. Everything runs
 * on the stack's dispatcher thread. */
#include "cdb.h"
#include "wap_types.h"

#include <stdint.h>

enum {
    SM_USERS = 2, SM_SESSIONS = 5, SM_GATEWAYS = 5, SM_BEARERS = 6, SM_KIND_SLOTS = 9, SM_QUEUE = 2,
    SM_DCB_SLOTS = 6, SM_OPTIONS = 2, SM_MAX_CO_SESSIONS = 3, SM_HEADER_AREA = 1552, SM_HEADER_MAX = 1550,
    SM_NO_BEARER = 255, SM_OPTION_FREE = 255, SM_NO_WTLS_SESSION = -6, SM_NO_WTLS_CONN = -17,
    SM_PREFIX_MAX = 255
};

/* User types; option kinds. */
enum { SM_USER_FA = 0, SM_USER_PH = 1, SM_USER_FREE = 2 };
enum { SM_OPT_PROGRESS = 0, SM_OPT_PROMPT = 1 };

/* Result types of a session indication. */
enum { SM_BEARER_ERROR = 0, SM_GW_CONN_ERROR = 1, SM_FAILURE = 2, SM_SUCCESS = 3, SM_REFUSED = 4 };

/* Prompt types put to a user: a bearer fallback, closing a WSP session, closing an HTTP session for
 * a bearer change or a gateway change, a WTLS certificate problem. */
enum { SM_PROMPT_FALLBACK = 0, SM_PROMPT_CLOSE_WSP = 3, SM_PROMPT_CLOSE_HTTP_BEARER = 4,
       SM_PROMPT_CLOSE_HTTP_GATEWAY = 5, SM_PROMPT_CERTIFICATE = 6 };

/* What WSP reports about a session: it can take methods again; it went down with methods
 * outstanding. */
enum { SM_SCB_CREDIT = 1, SM_SCB_METHODS_LOST = 5 };

/* Session row flags. */
enum { SM_SESS_IN_USE = 0x01, SM_SESS_REDIRECT = 0x02, SM_SESS_PERMANENT = 0x04 };

typedef struct {
    uint8_t user_count;      /* user ids at or above it are refused */
    uint8_t session_factor;  /* session rows in use: (factor + 2) x (users - 1) */
    uint8_t method_mor, push_mor, cl_param; /* at most 10 each */
    uint8_t flag1, flag2;    /* kept and returned only */
    uint16_t client_sdu, server_sdu; /* offered when segmentation is off */
    int32_t int1, int2;      /* kept and returned only */
    int32_t default_stack_type; /* for a gateway port not in the port table */
    int32_t primary_bearer, partner_bearer;
    uint8_t cipher_count;
    uint8_t *cipher_a, *cipher_b;
    uint8_t kx_count;
    uint8_t *kx, *kx_params;
    int32_t push_bearer;     /* SM_NO_BEARER: no push listener */
    int32_t sms_bearer;
    char session_headers[SM_HEADER_AREA]; /* "Name: value" lines sent at connect */
} sm_config;

typedef struct {
    int32_t kind;   /* SM_OPTION_FREE when the slot is free */
    int32_t value1; /* read as four bytes */
    int32_t value2;
} sm_user_option;

/* (status, SM user id, WSP user id) */
typedef uint8_t (*sm_RegistrationInd)(int32_t status, int16_t user, int16_t wspUser);
/* (established, request id, stack type, WSP handle, result type, error pair or null, gateway or
 * null, gateway port, header buffer or null, profile accepted, encoding-version step) */
typedef void (*sm_SessionInd)(uint8_t established, int16_t req, int32_t stackType, uint16_t handle, int32_t result,
                              const int32_t *error, const wap_addr *gateway, uint16_t port, dbuff *headers,
                              uint8_t profileAccepted, int32_t encodingStep);
/* (request id or WSP handle, prompt type, data) -> 1 when the user will answer */
typedef int (*sm_PromptInd)(int16_t id, int32_t type, const void *data);
typedef void (*sm_ProgressInd)(int16_t req, int32_t code, const void *data);

typedef struct {
    int32_t type; /* SM_USER_* */
    int16_t wsp_user;
    sm_user_option options[SM_OPTIONS];
    sm_RegistrationInd registration;
    sm_SessionInd session;
    sm_PromptInd prompt;
    sm_ProgressInd progress;
} sm_user;

/* One pending establish request, kept until it is reported, cancelled or halted. */
typedef struct {
    int16_t user, req;
    int32_t type;  /* 1 URL, 2 gateway address */
    char *url;     /* owned by the queue entry */
} sm_request;

typedef struct {
    sm_request req;
    uint8_t used;
    int16_t next; /* next entry, -1 at the tail */
} sm_queue_entry;

typedef struct {
    int16_t dcb;   /* the bearer manager's data control block, -1 none */
    int32_t state; /* 0 inactive, 1 activation requested, 2 active */
} sm_dcb_slot;

typedef struct {
    sm_dcb_slot dcbs[SM_DCB_SLOTS]; /* slot k serves the stack type of kind slot k */
    wap_addr nap;       /* its bearer field is the row's bearer type, SM_NO_BEARER when none */
    int32_t call_state; /* 0 no call, 1 requested, 2 up */
    int16_t nap_index;  /* the connection database's index of the NAP in use */
} sm_bearer;

typedef struct {
    int32_t stack_type;
    int16_t socket; /* WDP socket, -1 none */
} sm_kind_slot;

typedef struct {
    int16_t handle;     /* WSP session handle, -1 none */
    int16_t bearer_row, kind_slot, gw_row;
    int16_t wtls_session, wtls_conn;
    int16_t wsp_user;
    int16_t gw_index;   /* the connection database's index of the gateway */
    uint16_t gw_port, redirect_port;
    int16_t users[SM_USERS]; /* SM user ids sharing the session, -1 free */
    int16_t waiting_req;     /* the request waiting on this session's certificate prompt, -1 none */
    uint8_t server_caps;
    uint8_t flags;           /* SM_SESS_* */
    char *reply_headers;     /* owned */
    char *url_prefix;        /* owned */
    uint8_t prefix_len;
    uint8_t profile_accepted;
    wap_addr redirect;
    int32_t conn_state;      /* 0 none, 1 connect sent, 2 connected */
    char *accept_language;   /* owned */
    int32_t gw_mode;
} sm_session;

typedef struct {
    wap_addr addr;
    uint16_t port; /* gateways sharing one host are told apart by their port */
    int32_t step; /* 0 free; 1 to 4: header encoding 1.1 to 1.4 */
    int16_t sar;  /* 1 segmentation may be offered, 2 not */
} sm_gateway;

typedef struct {
    sm_config config;
    sm_user users[SM_USERS];
    sm_queue_entry queue[SM_QUEUE];
    int16_t head;  /* -1 when the queue is empty */
    sm_bearer bearers[SM_BEARERS];
    sm_kind_slot kinds[SM_KIND_SLOTS];
    sm_session sessions[SM_SESSIONS];
    sm_gateway gateways[SM_GATEWAYS];
    int32_t state;
    int16_t current_bearer, alt_bearer, current_session;
} sm_tables;

/* Start-up: the configuration (null: the defaults) and every table in its first state. */
void SmTab_init(sm_tables *t, const sm_config *config);
/* Bearer rows 0 to 3 take the primary, partner, push and SMS bearer types (the bearer manager has
 * confirmed the registration); the others keep none. */
void SmTab_setBearerRows(sm_tables *t);
/* Kind slots 0 to 5 take the connection kinds 2, 4, 3, 1, 6, 5 (a call has come up); their sockets
 * are the caller's. */
void SmTab_setKindSlots(sm_tables *t);
/* Frees what the rows own (the queued URLs and the sessions' texts). */
void SmTab_clear(sm_tables *t);
/* The defaults of the configuration. */
void SmTab_defaults(sm_config *out);
/* How many session rows are used: (factor + 2) x (users - 1) modulo 256, at most the table's. */
int SmTab_sessionRows(const sm_tables *t);

/* The connection kind of a gateway port; a port not in the table gets the configured default. */
int32_t SmTab_stackTypeOfPort(const sm_config *c, uint16_t port);
/* The local WDP port a connection kind binds (2000 for an unknown kind). */
uint16_t SmTab_localPort(int32_t stackType);
/* The partner of the primary bearer type; SM_NO_BEARER for any other type. */
int32_t SmTab_partnerBearer(const sm_config *c, int32_t bearer);
int SmTab_findBearer(const sm_tables *t, int32_t bearer);
int SmTab_findKindSlot(const sm_tables *t, int32_t stackType);

/* A user's option slot of that kind; -1 none, a free user or an id out of range. */
int SmUser_findOption(const sm_tables *t, int16_t user, int32_t kind);
/* Sets an option (replacing the same kind, else in a free slot; with both slots taken it reports
 * success and stores nothing). The progress option needs the prompt and progress callbacks, the
 * prompt option the prompt callback. 1 done, 0 refused. */
int SmUser_setOption(sm_tables *t, int16_t user, int32_t kind, int32_t value1, int32_t value2);
/* Byte n (0 to 3) of the user's prompt option's first value; 0 without the option. */
int SmUser_promptByte(const sm_tables *t, int16_t user, int n);

/* Appends a request (its URL copied) at the tail. 1 done, 0 the queue is full or no memory. */
int SmQueue_append(sm_tables *t, int16_t user, int16_t req, const char *url);
/* The request being served, or null. */
const sm_request *SmQueue_head(const sm_tables *t);
/* Removes the request of that user and id wherever it stands (its successor may become the head).
 * 1 removed, 0 not queued. */
int SmQueue_remove(sm_tables *t, int16_t user, int16_t req);
/* Removes every request of the user; the number removed. */
int SmQueue_removeUser(sm_tables *t, int16_t user);

/* The first free session row among the rows in use, -1 none. */
int SmSession_findFree(const sm_tables *t);
/* The in-use sessions on a bearer row, in row order; their number. */
int SmSession_listOnBearer(const sm_tables *t, int16_t bearerRow, int16_t out[SM_SESSIONS]);
/* The user's connection-oriented sessions among the first rows, counted up to three. */
int SmSession_countConnOriented(const sm_tables *t, int16_t user);
/* The connection kind of a session (its kind slot's), 0 when it has none. */
int32_t SmSession_stackType(const sm_tables *t, int16_t row);
/* Occupies a free row for the user on a bearer row and kind slot, its gateway cached; the row, or
 * -1 (no free row, the user already holds three connection-oriented sessions and this is one, or
 * no memory for the URL prefix). */
int SmSession_take(sm_tables *t, int16_t user, int16_t bearerRow, int16_t kindSlot, const wap_addr *gateway,
                   uint16_t port, const char *url);
/* Frees the row's texts and resets it; the kind slot and the gateway row stay. */
void SmSession_release(sm_tables *t, int16_t row);

/* Whether two transport addresses are the same: bearer, length and bytes. */
bool SmTab_sameAddress(const wap_addr *a, const wap_addr *b);
/* The gateway's cache row, -1 when it has none. */
int SmGateway_find(const sm_tables *t, const wap_addr *addr, uint16_t port);
/* The gateway's cache row: the same address and port keep their row (and what it learnt), else
 * the first free row, else the first row no session in use refers to (either starting with
 * encoding step 4 and segmentation allowed). -1 only when every row is referred to. */
int SmGateway_insert(sm_tables *t, const wap_addr *addr, uint16_t port);
/* The part of a URL up to the "/" after its "://" (all of it without one), at most 255 bytes; an
 * allocated text the caller frees, null without memory. */
char *SmTab_urlPrefix(const char *url);

/* The session manager's configuration, kept for the stack (the defaults until one is set). */
int wapSM_get_configParams(sm_config *out);
/* Takes the integers, the cipher block, the bearer types and the SDU sizes; the MORs and the
 * connectionless parameter only up to 10, the two flags only up to 1, the header text only when
 * shorter than 1550 characters. Writes the stored user count and factor back. 1, 0 for null. */
int wapSM_set_configParams(sm_config *inout);
