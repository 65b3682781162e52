#pragma once
/* What the browser request server calls in the WSP layer: the fetch agent's user interface, its
 * header splitter, and the WTLS certificate queries. The real agent (wsp_fetch.cpp) and the
 * server tests' scripted double (server/tests/fa_double.cpp) both provide these entry points. */
#include "wap_types.h"

#include <stdint.h>

enum { FA_MORE_DATA = 0x200, FA_SECURE = 0x400 };
/* Request flags of wapFA_get_URL the agent reads besides FA_MORE_DATA (the others are the user's
 * own): FA_REQ_LONG_REPLY the user takes reply bodies over 15360 bytes (without it, with
 * segmentation on, such a body is dropped and the status reads FA_STATUS_TOO_LONG); with it,
 * FA_REQ_FIRST_RANGE lets the agent ask for the first 1281 bytes only on a session whose client SDU
 * is small; FA_REQ_NO_BODY the reply comes without its body. A last argument (status option) of 1
 * has the request's progress told whatever the user's option 0 says. */
enum { FA_REQ_FIRST_RANGE = 0x80, FA_REQ_LONG_REPLY = 0x400, FA_REQ_NO_BODY = 0x1000 };
enum { FA_STATUS_TOO_LONG = 701 };
enum { FA_REPLY_OK = 0, FA_REPLY_BEARER_ERR = 1, FA_REPLY_GW_ERR = 2, FA_REPLY_ABRT_ERR = 3, FA_REPLY_INT_ERR = 4 };
/* The detail of a gateway error whose gateway never answered the Connect (WTP's reason for a
 * transaction that got no response). */
enum { FA_GW_NO_ANSWER = 8 };
/* User options: 0 its value's lowest byte 1 has the user told how its requests progress (status
 * codes below); 1 takes two values, the first four bytes (byte 1 equal to 1: bearer prompts) and
 * a word that, when non-zero, has the server-certificate prompts go to the user; 13 the web session. */
enum { FA_OPTION_STATUS = 0, FA_OPTION_PROMPT = 1, FA_OPTION_WEB_SESSION = 13 };
/* Status codes of meth_status: the bearer was selected, it is connected, the gateway is being
 * connected to, the method was sent (10 then 11), its result arrived; the bearer was lost (told the
 * browser's user, "WYVO2.0", with request id 0). */
enum { FA_STATUS_BEARER_SELECTED = 0, FA_STATUS_BEARER_CONNECTED = 1, FA_STATUS_CONNECTING = 2,
       FA_STATUS_METHOD_SENDING = 10, FA_STATUS_METHOD_SENT = 11, FA_STATUS_RESULT = 12,
       FA_STATUS_WTLS_WARNING = 13, FA_STATUS_BEARER_LOST = 14 };

/* Prompts the user answers with wapFA_resp_methPrompt when its callback returned non-zero (0 from
 * the callback refuses at once; the request ends with INT_ERR {2}). A server certificate with a
 * problem: answer 0 accepts it, 1 refuses it. A bearer fallback (no access point for the bearer
 * tried first, one found on its partner), for users whose option 1 has byte 1 equal to 1, carries
 * three 32-bit signed words: the bearer type given up, the fallback stage (1 or 2) and the bearer
 * type the call would go on; answer 0 makes the call, 1 ends a call still up on another bearer
 * first, 2 asks for the offered bearer's own partner instead, and without one, like 3, ends the
 * request as a bearer error {255}. Other users have the call made without a prompt. */
enum { FA_PROMPT_BEARER = 0, FA_PROMPT_CERTIFICATE = 6 };
/* Certificate status of a prompt: 1 the subject's name is not the gateway's, 2 expired, 3 the
 * handshake failed, 4 no certificate. */
enum { FA_CERT_OK = 0, FA_CERT_NAME = 1, FA_CERT_EXPIRED = 2, FA_CERT_HANDSHAKE = 3, FA_CERT_NONE = 4 };
/* What a certificate prompt carries. */
typedef struct {
    char subject[256];  /* the certificate's subject text, as the certificate list shows it */
    uint16_t subject_len;
    uint8_t cert_present;
    int16_t conn;       /* the WTLS connection waiting for the answer */
    int32_t status;     /* FA_CERT_* */
    char gateway[24];   /* the gateway's name the subject was checked against */
} wapFA_CertPrompt;

/* The fetch agent's method reply as the server reads it. */
typedef struct {
    uint8_t abort_reason;   /* first byte of the record */
    uint32_t error_detail;
    uint32_t error_detail2; /* the word after the detail */
    uint16_t status;        /* WSP/HTTP status of a normal reply */
    dbuff *body;            /* first body data, or null */
    const char *content_type;
    uint16_t flags;         /* FA_MORE_DATA, FA_SECURE */
    const char *headers;    /* response header text, or null */
} wapFA_MethReply;

typedef struct {
    int (*reg_reply)(int result, int16_t userId);
    int (*meth_reply)(int16_t userId, int16_t reqId, int replyType, wapFA_MethReply *reply);
    int (*cont_reply)(int16_t userId, int16_t reqId, dbuff *data, int more);
    int (*meth_prompt)(int16_t userId, int16_t reqId, int promptType, void *prompt);
    int (*meth_status)(int16_t userId, int16_t reqId, int code);
    int (*unblock_ind)(int16_t userId, int16_t reqId);
} wapFA_Callbacks;

int wapFA_initialize(const uint8_t *limits, int (*done)(uint8_t status));
/* The three limits in force: users, method entries per user (requests a user may have at once),
 * retries. Set takes effect for later requests; values above 10, 10 and 6 keep the setting. */
int wapFA_get_ConfigParams(uint8_t *out);
int wapFA_set_configParams(const uint8_t *limits);
void wapFA_shutdown(void);
int wapFA_register(const char *userName, const wapFA_Callbacks *callbacks);
int wapFA_deregister(const char *userName, int16_t userId);
/* Issues a request (1 posted, 0 refused or not posted). Refused: no URL; a user outside the agent's
 * table; a method other than 0x40-0x44 (GET, OPTIONS, HEAD, DELETE, TRACE, which take no body) or
 * 0x60-0x61 (POST, PUT, which need a body buffer and a Content-Type in the entity group); a body
 * over 8192 octets. A body the stack does not own, or owns without 2048 octets in front of it
 * (unless it is whole and at most 1400 octets), goes as a copy; a stack-owned one copied is freed. */
int wapFA_get_URL(int16_t userId, int16_t reqId, uint8_t method, dbuff *url, dbuff *general, dbuff *request,
                  dbuff *entity, dbuff *none, dbuff *extension, dbuff *body, uint16_t flags, int option);
/* The next part of a request's body (more: further parts follow). 0 refused, or the request unknown
 * or ended for a part over 10240 octets; 1 not taken: keep the part and send it again once
 * unblock_ind says so; 2 taken, wait for unblock_ind before the next part; 4 the last part taken. */
int fa_continue_urlRequest(int16_t userId, int16_t reqId, dbuff *chunk, int more);
int wapFA_stop_URL(int16_t userId, int16_t reqId);
/* Ends every request of the user without replies; with no requests left, the session ends too. */
int wapFA_halt(int16_t userId);
int fa_flowctrl_urlResponse(int16_t userId, int16_t reqId, int suspend);
int wapFA_set_userOptions(int16_t userId, int option, int value, int value2 = 0);
/* The user's answer to a prompt it took (its methPrompt callback returned non-zero): resp points
 * to two words, the first the answer (type 6: at most 1, type 0: at most 3, type 7: at most 2). */
int wapFA_resp_methPrompt(int16_t userId, int16_t reqId, int promptType, const uint32_t *resp);
/* Where the pushes the gateway sends go (the dispatcher thread calls it): the WSP Push PDU with its
 * transaction id first, and the sender as "address:port". Null: pushes are dropped. */
typedef void (*wapFA_PushHandler)(const uint8_t *pdu, size_t length, const char *sender);
void wapFA_set_pushHandler(wapFA_PushHandler handler);
/* Splits header text into general, request, response, entity and extension groups (appended), by
 * the class fa_header_lookup gives each name; a line naming no header is skipped. 0 for no text. */
int form_IAheader(const char *text, dbuff *general, dbuff *request, dbuff *response, dbuff *entity,
                  dbuff *extension);

/* WTLS certificate information as the browser's certificate list needs it. */
typedef struct {
    char subject[256];
    uint16_t subject_len;
    char issuer[256];
    uint16_t issuer_len;
    char extra[256];
    uint16_t extra_len;
    uint32_t not_before;
    uint32_t not_after;
} wtls_ServerCertInfo;
int wtls_get_NoOfcerts(int *count);
int wtls_get_serverCertInfo(wtls_ServerCertInfo *infos, int count, int flag);
/* The same certificate data through the agent's own interface: the number of server certificates
 * WTLS holds (0 for a null out), and a copy of the current one (0 unless flag is non-zero and out
 * is given, or when WTLS holds none). */
int wapFA_get_NoOfCerts(int *out);
int wapFA_get_ServerCertInfo(uint8_t flag, wtls_ServerCertInfo *out);
/* Posts FA_USER_RESETCACHE; no module acts on it (the agent keeps no cache of its own). 1 posted. */
int wapFA_resetCache(void);

/* Puts the agent, and what it runs on, into the dispatcher's module table. */
void nerel_installStackModules(void);
