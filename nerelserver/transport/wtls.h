#pragma once
/* The stack's WTLS client: users, sessions and connections, the handshake state machine (full and
 * abbreviated), the record layer's receive and send paths, alerts and teardown, and the session
 * cache file. Every entry point runs on the dispatcher thread device_main. */
#include "wap_types.h"
#include "wdp.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

enum {
    WTLS_SUCCESS = 1,
    WTLS_E_INIT = -1, WTLS_E_NO_USER = -2, WTLS_E_ARG = -3, WTLS_INVALID_USER = -4, WTLS_E_NO_ENTRY = -5,
    WTLS_E_NO_SESSION = -6, WTLS_E_OPTION = -7, WTLS_E_NOT_NEGOTIATED = -8, WTLS_E_BULK = -10,
    WTLS_E_KEYX = -11, WTLS_E_PARAM_INDEX = -12, WTLS_E_MAC = -13, WTLS_E_CONNECT = -15,
    WTLS_INVALID_SOCKET = -16, WTLS_E_NO_CONNECTION = -17, WTLS_E_SEND = -18, WTLS_E_INTERNAL = -19,
    WTLS_E_NOT_OPEN = -20, WTLS_E_CONN_FULL = -21, WTLS_E_CM_BUSY = -23, WTLS_E_STARTED = -24,
    WTLS_E_TOKEN_BUSY = -25, WTLS_SESSION_NOT_FOUND = -26, WTLS_NOTHING_TO_PROCESS = -27, WTLS_PENDING = -28
};

/* Alert descriptions. */
enum {
    WTLS_AL_CONNECTION_CLOSE_NOTIFY = 0, WTLS_AL_SESSION_CLOSE_NOTIFY = 1, WTLS_AL_NO_CONNECTION = 5,
    WTLS_AL_UNEXPECTED_MESSAGE = 10, WTLS_AL_TIME_REQUIRED = 11, WTLS_AL_BAD_RECORD_MAC = 20,
    WTLS_AL_DECRYPTION_FAILED = 21, WTLS_AL_HANDSHAKE_FAILURE = 40, WTLS_AL_BAD_CERTIFICATE = 42,
    WTLS_AL_UNSUPPORTED_CERTIFICATE = 43, WTLS_AL_CERTIFICATE_EXPIRED = 45, WTLS_AL_ILLEGAL_PARAMETER = 47,
    WTLS_AL_UNKNOWN_CA = 48, WTLS_AL_DECODE_ERROR = 50, WTLS_AL_DECRYPT_ERROR = 51, WTLS_AL_UNKNOWN_KEY_ID = 52,
    WTLS_AL_DUPLICATE_FINISHED = 57, WTLS_AL_PROTOCOL_VERSION = 70, WTLS_AL_INTERNAL_ERROR = 80
};

enum { WTLS_CONFIG_ADDRS = 5 };

typedef struct {
    uint16_t max_users;        /* at most 2 */
    uint16_t addr_entries;     /* at most 10 */
    uint16_t max_sessions;     /* at most 5 */
    uint16_t max_connections;  /* at most 10 */
    uint64_t retx_interval;    /* seconds, at most 14 */
    uint8_t max_retx;          /* at most 8 */
    uint8_t max_warnings;      /* at most 5 */
    uint8_t max_critical;      /* at most 10 */
    uint8_t flags;             /* WTLS_CFG_* of wtls_handshake.h and WTLS_CFGF_LENGTH */
    wap_addr configured[WTLS_CONFIG_ADDRS]; /* HelloRequests are taken only from these */
    uint8_t cert_info_wanted;
} wtls_config;

/* Flag bit 0 (WTLS_CFG_SEND_CLIENT_ID): the client identity in the hello, off by default since it
 * would travel in clear in every ClientHello; bit 1: a length field on every record; bits 2 and 3:
 * the default offer also holds the anonymous key exchanges, or the weak suites (NULL encryption,
 * 40 and 56-bit keys). */
enum { WTLS_CFGF_LENGTH = 0x02, WTLS_CFGF_ANONYMOUS = 0x04, WTLS_CFGF_WEAK = 0x08 };

/* What a connection offers: cipher suite i is (bulk[i], mac[i]); key exchange j is (kx[j], param[j]). */
enum { WTLS_SUITES_MAX = 16 };
typedef struct {
    uint8_t suite_count;
    uint8_t mac[WTLS_SUITES_MAX];
    uint8_t bulk[WTLS_SUITES_MAX];
    uint8_t kx_count;
    uint8_t kx[WTLS_SUITES_MAX];
    uint8_t param[WTLS_SUITES_MAX];
} wtls_suites;

/* Server certificate information of the last verified chain. */
typedef struct {
    char subject[256];
    uint8_t subject_len;
    char issuer[256];
    uint8_t issuer_len;
    char extra[256];
    uint8_t extra_len;
    uint8_t subject_type;
    uint32_t not_before, not_after;
    wap_addr server;
    uint8_t status; /* 2: a certificate of the chain has expired (the user of the connection decides) */
    uint8_t valid;
    /* Bytes of subject that are its first field, the server's own name (0: not known, as for a
     * certificate read back from a saved session). */
    uint8_t name_len;
    /* 1: read back from the session cache with its session, which was negotiated (and its
     * certificate judged by the connection's user) before. */
    uint8_t restored;
} wtls_CertInfo;

typedef struct {
    wap_addr server;
    uint8_t mac, bulk, key_exchange;
    uint16_t established;
    uint8_t close_requested;
} wtls_SessionInfo;

typedef int (*wtls_connSuccess_cb)(int16_t session, int16_t conn, const wtls_CertInfo *cert);
typedef void (*wtls_connClose_cb)(int16_t session, int16_t conn, int description);
typedef void (*wtls_sessClose_cb)(int16_t session);
typedef void (*wtls_helloRequest_cb)(int16_t conn, int16_t session, const wap_addr *server, uint16_t port);
typedef void (*wtls_warning_cb)(int16_t conn, int description);
typedef int (*wtls_data_cb)(const wap_endpoint *ep, const wap_addr *src, uint16_t srcPort, dbuff *data);
typedef void (*wtls_status_cb)(int status, int16_t session);

/* Module life. */
int wtls_initialize(const wtls_config *cfg);
void wtls_get_configParams(wtls_config *cfg);
void wtls_set_configParams(const wtls_config *cfg);
int wtls_shutdown(void);
int wtls_get_userId(int *id);
/* The timer expiries and module messages the dispatcher routes to WTLS. */
void wtls_timeout(int slot, uint16_t info);
void wtls_handle_message(uint32_t id, void *msg);

/* Users. */
int wtls_register(wtls_data_cb data);
int wtls_augment_callbacks(int16_t user, wtls_connSuccess_cb success, wtls_connClose_cb connClose,
                           wtls_sessClose_cb sessClose, wtls_warning_cb warning, wtls_helloRequest_cb hello,
                           wtls_status_cb resStatus, wtls_status_cb createStatus);
int wtls_deregister(int16_t user);

/* Sessions. */
int wtls_create_session(int16_t user, const wap_addr *server);
int wtls_get_existingSession(const wap_addr *server, int16_t user, int16_t *session);
int wtls_set_sessionOption(int16_t session, int option);
int wtls_get_sessionInfo(int16_t session, wtls_SessionInfo *info);
int wtls_close_session(int16_t session, int release);
int wtls_update_servAddrEntry(const wap_addr *server, int16_t session);
/* The session goes on serving its connections, and may be resumed while this process runs, but
 * its record leaves the session cache file: a later process negotiates it anew. */
int wtls_forget_savedSession(int16_t session);
inline int wtls_update_servAddr(const wap_addr *server, int16_t session)
{
    return wtls_update_servAddrEntry(server, session);
}
int wtls_get_securityLevelInfo(uint32_t *keyBits, uint8_t *status);

/* Connections. */
int wtls_socket(int sock, int16_t user, int connected);
int wtls_set_remotePort(int16_t conn, uint16_t port);
int wtls_get_remotePort(int16_t conn, uint16_t *port);
int wtls_connect(int16_t session, int16_t conn, const wtls_suites *offer);
int wtls_get_connection(int16_t session, int16_t user, uint16_t port);
int wtls_close_connection(int16_t conn, int freeEntry);
int wtls_get_mtu(int16_t conn);
int wtls_send(int16_t conn, dbuff *data);
int wtls_recv_data(const wap_endpoint *ep, const wap_addr *src, uint16_t srcPort, dbuff *data);
int wtls_proceed(uint32_t response, int16_t conn);
/* The connection's status (0 new, 1, 2 flight outstanding, 3, 4 open), -17 when free. */
int wtls_get_connStatus(int16_t conn);

/* The offer made with the given flags of wtls_handshake.h (WTLS_CFG_ALLOW_*), and the layer's
 * algorithm lists by kind (0 key exchanges, 1 MACs, 2 parameter indexes, 3 bulk ciphers, 4 key
 * exchanges without a server certificate), cut to the capacity: their length, or WTLS_E_ARG. */
void wtls_default_suites(uint32_t flags, wtls_suites *out);
int wtls_get_algoID(int kind, uint8_t *list, int capacity);
/* The names the WSP layer knows these by. */
inline int wtls_get_algoId(int kind, uint8_t *list, int capacity) { return wtls_get_algoID(kind, list, capacity); }

/* Server certificate information: the count held (0 or 1) and a copy when the configuration asks
 * for it (flag 1). */
int wtls_get_certCount(int *count);
int wtls_get_certInfo(int flag, wtls_CertInfo *out);

/* The client identity sessions are bound to in the cache (empty: none). */
void wtls_set_clientIdentity(const std::string &identity);

/* Alerts: sends one and tears down by its level (notify: tell the user). */
int wtls_send_alertMsg(int16_t conn, int description, int notify);

/* Root certificates of the certificate store, loaded before a handshake needs them. */
int wtls_load_rootCertificates(void);
void wtls_release_rootCertificates(void);

/* The record checksum alerts carry: the XOR of the record's 4-byte blocks, the last one padded. */
void wtls_compute_checksum(const uint8_t *rec, size_t len, uint8_t out[4]);
