/*
 * Runs a TLS client over OpenSSL behind a C interface whose caller moves the encrypted bytes
 * through its own read and write functions. A caller provides TLSContextSize bytes, calls
 * TLSInitContext, sets its functions, server name and roots, then repeats TLSHandshake while it
 * answers TLS_WOULD_BLOCK; the first call builds the session. OpenSSL then calls back through the
 * transport BIO, the certificate check and the alert hook, which find the caller's settings in the
 * TLSContext. TLSClose ends the conversation and TLSDeleteContext releases the OpenSSL objects.
 */
#include "kelvossl.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Lives in storage the caller provides. The session and its BIO hold its address, so it must not
// move while they exist.
struct TLSContext {
    SSL_CTX *sslCtx = nullptr;
    SSL *ssl = nullptr;
    TLSIOFunc readFunc = nullptr;
    TLSIOFunc writeFunc = nullptr;
    void *ioRef = nullptr;
    TLSAlertFunc alertFunc = nullptr;
    void *alertRef = nullptr;
    TLSCheckCertChainFunc checkFunc = nullptr;
    void *checkRef = nullptr;
    TLSRandomFunc randomFunc = nullptr;
    void *randomRef = nullptr;
    std::vector<uint16_t> suites;
    std::string serverName;
    bool rootsAdded = false;
    // Set when verifyCallback refuses a certificate, so that TLSHandshake can answer
    // TLS_ERR_CERTIFICATE instead of TLS_ERR_HANDSHAKE.
    bool certRejected = false;
    bool nonBlocking = false;
};

namespace {

BIO_METHOD *transportMethod()
{
    static BIO_METHOD *method = [] {
        BIO_METHOD *m = BIO_meth_new(BIO_TYPE_SOURCE_SINK | BIO_get_new_index(), "kelvo-transport");
        BIO_meth_set_write(m, [](BIO *bio, const char *data, int len) -> int {
            auto *c = static_cast<TLSContext *>(BIO_get_data(bio));
            BIO_clear_retry_flags(bio);
            if (!c || !c->writeFunc)
                return -1;
            _TLSBuffer buf{(unsigned long)len, (unsigned char *)data};
            unsigned long count = 0;
            unsigned short r = c->writeFunc(buf, &count, c->ioRef);
            // A short transfer is a success: 1400 of 4096 bytes returns 1400. The transport must
            // report it as TLS_OK, since the count is ignored beside other codes.
            if (r == TLS_OK && count > 0)
                return int(count);
            // TLS_OK with nothing moved is treated as a wait too. The retry flag makes
            // SSL_get_error report WANT_WRITE; the same -1 without it is a hard error.
            if (r == TLS_OK || r == TLS_WOULD_BLOCK) {
                BIO_set_retry_write(bio);
                return -1;
            }
            return -1;
        });
        BIO_meth_set_read(m, [](BIO *bio, char *data, int len) -> int {
            auto *c = static_cast<TLSContext *>(BIO_get_data(bio));
            BIO_clear_retry_flags(bio);
            if (!c || !c->readFunc)
                return -1;
            _TLSBuffer buf{(unsigned long)len, (unsigned char *)data};
            unsigned long count = 0;
            unsigned short r = c->readFunc(buf, &count, c->ioRef);
            if (r == TLS_OK && count > 0)
                return int(count);
            if (r == TLS_WOULD_BLOCK || r == TLS_OK) {
                BIO_set_retry_read(bio);
                return -1;
            }
            return -1;
        });
        // OpenSSL flushes the BIO during the handshake and takes 0 as failure, so a flush must
        // answer 1 although nothing is buffered here.
        BIO_meth_set_ctrl(m, [](BIO *, int cmd, long, void *) -> long { return cmd == BIO_CTRL_FLUSH ? 1 : 0; });
        BIO_meth_set_create(m, [](BIO *bio) -> int {
            BIO_set_init(bio, 1);
            return 1;
        });
        return m;
    }();
    return method;
}

// Folds OpenSSL's verify errors into the codes the check function sees. An error not listed, such
// as a revoked certificate, becomes TLS_CERT_BAD_CHAIN.
unsigned short mapVerifyError(int e)
{
    switch (e) {
    case X509_V_OK: return TLS_CERT_OK;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
    case X509_V_ERR_EMAIL_MISMATCH: return TLS_CERT_NAME_MISMATCH;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED: return TLS_CERT_UNKNOWN_ISSUER;
    case X509_V_ERR_CERT_NOT_YET_VALID: return TLS_CERT_NOT_YET_VALID;
    case X509_V_ERR_CERT_HAS_EXPIRED: return TLS_CERT_EXPIRED;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE: return TLS_CERT_BAD_SIGNATURE;
    default: return TLS_CERT_BAD_CHAIN;
    }
}

bool isUntrusted(int e)
{
    return mapVerifyError(e) == TLS_CERT_UNKNOWN_ISSUER;
}

// Every certificate of the chain passes here; the caller's check sees each failure and the
// final verdict on the server's own certificate. A failure is never overruled.
int verifyCallback(int ok, X509_STORE_CTX *store)
{
    SSL *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto *c = ssl ? static_cast<TLSContext *>(SSL_get_app_data(ssl)) : nullptr;
    if (!c)
        return 0;
    int depth = X509_STORE_CTX_get_error_depth(store);
    int err = X509_STORE_CTX_get_error(store);
    // Depth 0 is the server's own certificate; a good issuer above it passes without a call to the
    // check function.
    if (ok && depth != 0)
        return 1;
    unsigned short code = ok ? (unsigned short)TLS_CERT_OK : mapVerifyError(err);
    // Zero only for the unknown-issuer group: an expired certificate gives TLS_CERT_EXPIRED with
    // trusted 1, an unknown self-signed one TLS_CERT_UNKNOWN_ISSUER with trusted 0.
    unsigned char trusted = (ok || !isUntrusted(err)) ? 1 : 0;
    X509 *cert = X509_STORE_CTX_get_current_cert(store);
    // i2d_X509 allocates the encoding because der is null. It is freed right after the check, so
    // the check function must copy what it keeps.
    unsigned char *der = nullptr;
    int derLen = cert ? i2d_X509(cert, &der) : 0;
    _TLSBuffer buf{(unsigned long)(derLen > 0 ? derLen : 0), der};
    STACK_OF(X509) *chain = X509_STORE_CTX_get0_chain(store);
    unsigned long chainLength = chain ? (unsigned long)sk_X509_num(chain) : 1;
    unsigned short verdict = c->checkFunc ? c->checkFunc(c, &buf, chainLength, code, trusted, c->checkRef)
                                          : (ok ? 0 : code);
    OPENSSL_free(der);
    if (!ok || verdict != 0) {
        c->certRejected = true;
        return 0;
    }
    return 1;
}

void infoCallback(const SSL *ssl, int where, int ret)
{
    if (!(where & SSL_CB_ALERT))
        return;
    auto *c = static_cast<TLSContext *>(SSL_get_app_data(ssl));
    // ret packs the alert level above its description: 0x0230 is passed on as level 2, description
    // 48.
    if (c && c->alertFunc)
        c->alertFunc(c, (ret >> 8) & 0xff, ret & 0xff, c->alertRef);
}

// Builds the session once, at the first handshake. The server name is copied into it then, so a
// later TLSSetServerName does not change it.
bool ensureSession(TLSContext *c)
{
    if (c->ssl)
        return true;
    if (c->serverName.empty() || !c->rootsAdded)
        return false;
    c->ssl = SSL_new(c->sslCtx);
    if (!c->ssl)
        return false;
    SSL_set_app_data(c->ssl, c);
    BIO *bio = BIO_new(transportMethod());
    BIO_set_data(bio, c);
    SSL_set_bio(c->ssl, bio, bio);
    // A write may finish after part of the data, and one repeated after TLS_WOULD_BLOCK may pass
    // the same bytes at another address.
    SSL_set_mode(c->ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_tlsext_host_name(c->ssl, c->serverName.c_str());
    SSL_set_hostflags(c->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(c->ssl, c->serverName.c_str()) != 1)
        return false;
    SSL_set_verify(c->ssl, SSL_VERIFY_PEER, verifyCallback);
    SSL_set_info_callback(c->ssl, infoCallback);
    SSL_set_connect_state(c->ssl);
    return true;
}

} // namespace

extern "C" {

void *CD_malloc(size_t size) { return std::malloc(size); }
void CD_free(void *p) { std::free(p); }

unsigned long TLSContextSize(unsigned long) { return sizeof(TLSContext); }

unsigned short TLSInitContext(TLSContext *ctx, unsigned long workSize, int)
{
    if (!ctx || workSize < 1024)
        return TLS_ERR_PARAM;
    // Constructs in place without looking at what was there, so a context in use must go through
    // TLSDeleteContext first or its OpenSSL objects leak.
    new (ctx) TLSContext();
    ctx->sslCtx = SSL_CTX_new(TLS_client_method());
    if (!ctx->sslCtx)
        return TLS_ERR_NO_MEMORY;
    SSL_CTX_set_min_proto_version(ctx->sslCtx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx->sslCtx, SSL_VERIFY_PEER, verifyCallback);
    return TLS_OK;
}

unsigned short TLSInitCMContext(TLSCMContext *cm)
{
    if (!cm)
        return TLS_ERR_PARAM;
    // Names the file of root certificates. Unset or empty leaves store null, which
    // TLSAddRootCertificates takes as OpenSSL's default locations.
    const char *file = std::getenv("KELVO_TLS_CA_FILE");
    cm->store = (file && *file) ? strdup(file) : nullptr;
    return TLS_OK;
}

unsigned short TLSDeleteCMContext(TLSCMContext *cm)
{
    if (!cm)
        return TLS_ERR_PARAM;
    std::free(cm->store);
    cm->store = nullptr;
    return TLS_OK;
}

unsigned short TLSEnableNonBlocking(TLSContext *ctx)
{
    if (!ctx)
        return TLS_ERR_PARAM;
    ctx->nonBlocking = true;
    return TLS_OK;
}

// The transport, check and alert callbacks read their fields at each call, so a new value takes
// effect at once, even within a session.
#define SETTER(name, field, type)                                                                                    \
    unsigned short name(TLSContext *ctx, type v)                                                                     \
    {                                                                                                                \
        if (!ctx)                                                                                                    \
            return TLS_ERR_PARAM;                                                                                    \
        ctx->field = v;                                                                                              \
        return TLS_OK;                                                                                               \
    }
SETTER(TLSSetRandomFunc, randomFunc, TLSRandomFunc)
SETTER(TLSSetRandomRef, randomRef, void *)
SETTER(TLSSetReadFunc, readFunc, TLSIOFunc)
SETTER(TLSSetWriteFunc, writeFunc, TLSIOFunc)
SETTER(TLSSetIORef, ioRef, void *)
SETTER(TLSSetAlertFunc, alertFunc, TLSAlertFunc)
SETTER(TLSSetAlertRef, alertRef, void *)
SETTER(TLSSetCheckCertificateChainFunc, checkFunc, TLSCheckCertChainFunc)
SETTER(TLSSetCheckCertificateChainRef, checkRef, void *)
#undef SETTER

unsigned short TLSSetCipherSuites(TLSContext *ctx, const uint16_t *suites, unsigned count)
{
    if (!ctx || (!suites && count))
        return TLS_ERR_PARAM;
    // The phone's suite codes name ciphers long retired; the library's own modern list (TLS 1.2
    // AEAD and TLS 1.3) is used, and the request is kept for inspection only.
    ctx->suites.assign(suites, suites + count);
    return TLS_OK;
}

unsigned short TLSSetProtocolVersion(TLSContext *ctx, _TLSProtocolVersion version)
{
    if (!ctx || version != TLS_PROTOCOL_TLS12_OR_LATER)
        return TLS_ERR_PARAM;
    return TLS_OK;
}

unsigned short TLSSetServerName(TLSContext *ctx, const char *host)
{
    if (!ctx || !host || !*host)
        return TLS_ERR_PARAM;
    ctx->serverName = host;
    return TLS_OK;
}

unsigned short TLSAddRootCertificates(TLSContext *ctx, TLSCMContext *cm)
{
    if (!ctx || !cm || !ctx->sslCtx)
        return TLS_ERR_PARAM;
    // A missing default location still counts as success here; the handshake then fails for want
    // of a root.
    int ok = cm->store ? SSL_CTX_load_verify_locations(ctx->sslCtx, static_cast<const char *>(cm->store), nullptr)
                       : SSL_CTX_set_default_verify_paths(ctx->sslCtx);
    ERR_clear_error();
    if (ok != 1)
        return TLS_ERR_CERTIFICATE;
    ctx->rootsAdded = true;
    return TLS_OK;
}

unsigned short TLSHandshake(TLSContext *ctx)
{
    if (!ctx || !ctx->sslCtx)
        return TLS_ERR_PARAM;
    if (!ensureSession(ctx))
        return TLS_ERR_PARAM;
    // SSL_get_error also looks at the thread's error queue, where an older entry would turn a mere
    // wait into a failure.
    ERR_clear_error();
    int r = SSL_do_handshake(ctx->ssl);
    if (r == 1)
        return TLS_OK;
    int e = SSL_get_error(ctx->ssl, r);
    ERR_clear_error();
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
        return TLS_WOULD_BLOCK;
    return ctx->certRejected ? TLS_ERR_CERTIFICATE : TLS_ERR_HANDSHAKE;
}

unsigned short TLSRead(void *buffer, unsigned long *count, TLSContext *ctx, int)
{
    if (!ctx || !ctx->ssl || !buffer || !count)
        return TLS_ERR_PARAM;
    size_t n = 0;
    ERR_clear_error();
    int r = SSL_read_ex(ctx->ssl, buffer, *count, &n);
    if (r == 1) {
        *count = n;
        return TLS_OK;
    }
    *count = 0;
    int e = SSL_get_error(ctx->ssl, r);
    ERR_clear_error();
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
        return TLS_WOULD_BLOCK;
    // Only the peer's close_notify gives TLS_ERR_CLOSED; a transport that breaks off without it
    // gives TLS_ERR_IO.
    if (e == SSL_ERROR_ZERO_RETURN)
        return TLS_ERR_CLOSED;
    return TLS_ERR_IO;
}

// count may come back smaller than asked, say 16384 of 40000 after one full record; the caller
// then sends the rest itself.
unsigned short TLSWrite(const void *buffer, unsigned long *count, TLSContext *ctx)
{
    if (!ctx || !ctx->ssl || !buffer || !count)
        return TLS_ERR_PARAM;
    if (*count == 0)
        return TLS_OK;
    size_t n = 0;
    ERR_clear_error();
    int r = SSL_write_ex(ctx->ssl, buffer, *count, &n);
    if (r == 1) {
        *count = n;
        return TLS_OK;
    }
    *count = 0;
    // After TLS_WOULD_BLOCK the caller must repeat the write with the same data, since OpenSSL may
    // already hold a record of it.
    int e = SSL_get_error(ctx->ssl, r);
    ERR_clear_error();
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
        return TLS_WOULD_BLOCK;
    return TLS_ERR_IO;
}

unsigned short TLSClose(TLSContext *ctx)
{
    if (!ctx)
        return TLS_ERR_PARAM;
    // close_notify can be sent only once the handshake is done. The peer's reply is not awaited,
    // and a failed send is not reported.
    if (ctx->ssl && SSL_is_init_finished(ctx->ssl))
        SSL_shutdown(ctx->ssl);
    ERR_clear_error();
    return TLS_OK;
}

unsigned short TLSDeleteContext(TLSContext *ctx)
{
    if (!ctx)
        return TLS_ERR_PARAM;
    if (ctx->ssl)
        SSL_free(ctx->ssl);
    if (ctx->sslCtx)
        SSL_CTX_free(ctx->sslCtx);
    // Ends the object without freeing its storage, which stays the caller's to release.
    ctx->~TLSContext();
    return TLS_OK;
}

unsigned short TLSGetNegotiatedCipher(TLSContext *ctx, uint16_t *cipher)
{
    if (!ctx || !ctx->ssl || !cipher)
        return TLS_ERR_PARAM;
    const SSL_CIPHER *c = SSL_get_current_cipher(ctx->ssl);
    *cipher = c ? uint16_t(SSL_CIPHER_get_protocol_id(c)) : 0;
    return TLS_OK;
}

// Answers 102 for TLS 1.3 and 101 otherwise, which after a handshake means TLS 1.2, the lowest
// version TLSInitContext allows.
unsigned short TLSGetProtocolVersion(TLSContext *ctx, _TLSProtocolVersion *version)
{
    if (!ctx || !ctx->ssl || !version)
        return TLS_ERR_PARAM;
    *version = SSL_version(ctx->ssl) == TLS1_3_VERSION ? 102 : 101;
    return TLS_OK;
}

unsigned short TLSExtractCertificateNameItem(const _TLSBuffer *certificate, int item, char *out, unsigned long size)
{
    if (!certificate || !certificate->data || !out || size == 0 || item != 0)
        return TLS_ERR_PARAM;
    const unsigned char *p = certificate->data;
    X509 *cert = d2i_X509(nullptr, &p, long(certificate->length));
    if (!cert)
        return TLS_ERR_CERTIFICATE;
    // Item 0, the subject's common name, is the only one served. The text takes at most size bytes
    // with its closing zero; a subject without one gives -1.
    int n = X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, out, int(size));
    X509_free(cert);
    return n < 0 ? TLS_ERR_CERTIFICATE : TLS_OK;
}

unsigned short TLSGenerateRandom(_TLSBuffer buffer)
{
    if (!buffer.data)
        return TLS_ERR_PARAM;
    return RAND_bytes(buffer.data, int(buffer.length)) == 1 ? TLS_OK : TLS_ERR_IO;
}

} // extern "C"
