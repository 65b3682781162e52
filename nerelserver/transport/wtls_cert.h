#pragma once
/* WTLS certificates: the certificate format, the store of trusted roots read from the phone's
 * certificate folder (file images, the table, the root list by rank), and the verification of a
 * server's chain up to a stored root. */
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

enum {
    CM_ERROR_SUCCESS = 0, CM_ERROR_SKIPPED = 1, CM_ERROR_PARAM = 2, CM_ERROR_INVALID = 3, CM_ERROR_MEM_FULL = 4,
    CM_WTLS_CERT_MAX_NUM = 6, CM_IMAGE_MAX = 700,
    /* certificate results */
    WTLS_CERT_OK = 1, WTLS_PARSE_FAIL = -1, WTLS_CERT_EXPIRED = -7, WTLS_CERT_BAD_ALGORITHM = -8,
    WTLS_CERT_BAD_VERSION = -9, WTLS_CERT_BAD_SIGNATURE = -10, WTLS_UNKNOWN_CA = -11, WTLS_CERT_NOT_WTLS = -12,
    WTLS_CERT_INTERNAL = -19
};

typedef struct {
    uint8_t type;       /* 0 null, 1 text, 2 binary, 254 key hash */
    uint16_t charset;   /* text */
    std::string name;   /* text or binary bytes, or the 20-byte key hash */
} wtls_Identifier;

typedef struct {
    uint8_t version, sig_alg;
    wtls_Identifier issuer;
    uint32_t not_before, not_after;
    wtls_Identifier subject;
    uint8_t key_type, param_index;
    std::string exponent, modulus, signature;
    std::string tbs; /* the signed bytes: from the version byte up to the signature's length field */
} wtls_Certificate;

/* Parses one WTLS certificate; *used is the number of bytes it took. WTLS_CERT_OK, WTLS_PARSE_FAIL
 * or WTLS_UNKNOWN_CA (an X.509 or unknown identifier). */
int get_WTLScert(const uint8_t *data, size_t len, size_t *used, wtls_Certificate *out);
int cm_identifier_equal(const wtls_Identifier &a, const wtls_Identifier &b);

/* A parsed certificate-file image (16-byte attribute header, then the certificate). */
typedef struct {
    uint8_t id, rank, attrs, format;
    wtls_Certificate cert;
} cm_FileInfo;
enum { CM_ATTR_VERIFIED = 0x10, CM_ATTR_ENABLED = 0x20 };
int cm_util_parse_file(uint8_t id, const uint8_t *image, size_t len, cm_FileInfo *out);

/* The root list, best rank first (rank 0 last). */
typedef struct {
    uint8_t id, rank, attrs, sig_alg, key_type, kx_suite;
    uint32_t not_before, not_after;
    wtls_Identifier subject;
} cm_RootNode;
int cm_init_rootList(void);
void cm_clear_rootList(void);
const std::vector<cm_RootNode> &cm_get_list(void);
int cm_add_certificate(uint8_t id, const uint8_t *image, size_t len);

/* The certificate folder: scanned once per process (or again after cm_rescan); entries 1..6. */
int CM_WTLSGetCertNumber(void);
int CM_WTLSGetCertificate(int index, uint8_t *buf, size_t *len);
int getInfoFromCertTable(int index, std::string *name, uint32_t *expiry, uint8_t *enabled);
void cm_rescan(void);

/* Checks of one certificate: key size for the suite, validity at now, algorithm and version. */
int wtls_validate_certificate(const wtls_Certificate &c, int suite, uint32_t now);
/* The issuer rule between a child's issuer and its parent's subject. */
int wtls_issuer_matches(const wtls_Identifier &childIssuer, const wtls_Identifier &parentSubject);
/* The child's signature under the issuer's RSA key: a type 1 block holding the SHA-1 of its tbs. */
int wtls_verify_signature(const wtls_Certificate &child, const wtls_Certificate &issuer);

/* Verifies a Certificate message's list (entries of format byte 1 and a certificate): every
 * certificate checked, linked and its signature verified, the top verified by a stored root.
 * *expired is set when a certificate of the chain has expired; a chain otherwise verified then
 * gives WTLS_CERT_EXPIRED, for the caller to report. *server gets the server certificate. WTLS_CERT_OK or a negative code. */
int wtls_verify_chain(const uint8_t *list, size_t len, int suite, uint32_t now, wtls_Certificate *server,
                      int *expired);
/* The root in the store that may have issued top (subject equal to its issuer, same algorithm and
 * key type, verified and enabled), read again from its file: 1 found, 0 none. */
int cm_find_root(const wtls_Certificate &top, wtls_Certificate *root);
/* The display information of the certificate table, from the root list. */
void cm_fill_certTable(void);
