#pragma once
// The phone's TLS library: a client TLS context that runs the handshake and record layer over a
// byte transport the caller provides through callbacks, non-blocking, with certificate checks
// against the root certificates of the certificate manager.
//
// Stand-in over OpenSSL. The roots are the system's trusted roots, or the PEM file named by the
// environment variable KELVO_TLS_CA_FILE when it is set (tests use their own CA). Protocol
// version code 101 admits TLS 1.2 and later only. The peer is always verified: the chain against
// the roots and the server name set with TLSSetServerName (also sent as SNI); the verdict is
// handed to the check callback, and a refusal there fails the handshake.
#include <cstddef>
#include <cstdint>

extern "C" {

struct TLSContext;

typedef struct {
    unsigned long length;
    unsigned char *data;
} _TLSBuffer;

typedef int _TLSProtocolVersion;
typedef int _TLSAlertLevel;
typedef int _TLSAlertCode;

enum {
    TLS_OK = 0,
    TLS_OK_RESUMED = 2,
    TLS_ERR_IO = 3,
    TLS_WOULD_BLOCK = 4,
    TLS_ERR_PARAM = 5,
    TLS_ERR_HANDSHAKE = 6,
    TLS_ERR_CERTIFICATE = 8,
    TLS_ERR_CLOSED = 9,
    TLS_ERR_NO_MEMORY = 12,
};

enum { TLS_PROTOCOL_TLS12_OR_LATER = 101 };
enum { TLS_ALERT_LEVEL_WARNING = 1, TLS_ALERT_LEVEL_FATAL = 2 };

// Certificate verdict codes handed to the check callback (and reported by the socket).
enum {
    TLS_CERT_OK = 0,
    TLS_CERT_NAME_MISMATCH = 4,
    TLS_CERT_UNKNOWN_ISSUER = 5,
    TLS_CERT_NOT_YET_VALID = 6,
    TLS_CERT_EXPIRED = 7,
    TLS_CERT_BAD_CHAIN = 10,
    TLS_CERT_BAD_SIGNATURE = 11,
};

typedef unsigned short (*TLSIOFunc)(_TLSBuffer buffer, unsigned long *count, void *ref);
typedef unsigned short (*TLSAlertFunc)(TLSContext *ctx, _TLSAlertLevel level, _TLSAlertCode code, void *ref);
typedef unsigned short (*TLSCheckCertChainFunc)(TLSContext *ctx, _TLSBuffer *certificate, unsigned long chainLength,
                                                unsigned short errorCode, unsigned char trusted, void *ref);
typedef unsigned short (*TLSRandomFunc)(_TLSBuffer buffer, void *ref);

// Certificate-manager context: where the root certificates come from.
typedef struct {
    void *store;
} TLSCMContext;

void *CD_malloc(size_t size);
void CD_free(void *p);

unsigned long TLSContextSize(unsigned long workSize);
unsigned short TLSInitContext(TLSContext *ctx, unsigned long workSize, int flags);
unsigned short TLSInitCMContext(TLSCMContext *cm);
unsigned short TLSDeleteCMContext(TLSCMContext *cm);
unsigned short TLSEnableNonBlocking(TLSContext *ctx);
unsigned short TLSSetRandomFunc(TLSContext *ctx, TLSRandomFunc f);
unsigned short TLSSetRandomRef(TLSContext *ctx, void *ref);
unsigned short TLSSetReadFunc(TLSContext *ctx, TLSIOFunc f);
unsigned short TLSSetWriteFunc(TLSContext *ctx, TLSIOFunc f);
unsigned short TLSSetIORef(TLSContext *ctx, void *ref);
unsigned short TLSSetAlertFunc(TLSContext *ctx, TLSAlertFunc f);
unsigned short TLSSetAlertRef(TLSContext *ctx, void *ref);
unsigned short TLSSetCipherSuites(TLSContext *ctx, const uint16_t *suites, unsigned count);
unsigned short TLSSetCheckCertificateChainFunc(TLSContext *ctx, TLSCheckCertChainFunc f);
unsigned short TLSSetCheckCertificateChainRef(TLSContext *ctx, void *ref);
unsigned short TLSSetProtocolVersion(TLSContext *ctx, _TLSProtocolVersion version);
// The host the certificate must name; also sent as server name indication. Required: a context
// without a server name refuses the handshake.
unsigned short TLSSetServerName(TLSContext *ctx, const char *host);
unsigned short TLSAddRootCertificates(TLSContext *ctx, TLSCMContext *cm);
unsigned short TLSHandshake(TLSContext *ctx);
unsigned short TLSRead(void *buffer, unsigned long *count, TLSContext *ctx, int flags);
unsigned short TLSWrite(const void *buffer, unsigned long *count, TLSContext *ctx);
unsigned short TLSClose(TLSContext *ctx);
unsigned short TLSDeleteContext(TLSContext *ctx);
unsigned short TLSGetNegotiatedCipher(TLSContext *ctx, uint16_t *cipher);
// 101 for TLS 1.2, 102 for TLS 1.3.
unsigned short TLSGetProtocolVersion(TLSContext *ctx, _TLSProtocolVersion *version);
// The common name of a DER certificate (name item 0), Latin-1, zero-terminated.
unsigned short TLSExtractCertificateNameItem(const _TLSBuffer *certificate, int item, char *out, unsigned long size);
unsigned short TLSGenerateRandom(_TLSBuffer buffer);

} // extern "C"
