/*
 * Checks a signed file in two stages. The first finds the certificate in the caller's list whose
 * key verifies the file's bytes; the second asks OpenSSL whether that certificate chains to a root
 * from CM_SEC_trustedDir(). The return value reports bad input and the first stage, while *allow
 * reports the second, so a good signature from an unknown signer gives CM_SEC_OK with *allow 0.
 * Requests are copied under g_lock before they are judged, so CM_SEC_lastRequest() shows refused
 * ones too.
 */
#include "cm_sec.h"

#include "phonepath.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {
QMutex g_lock;
CM_SEC_Request g_last;

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// Cuts long messages to the buffer: of 300 bytes the first 255 are copied and text[255] gets the
// terminator. The caller's buffer must therefore have CM_SEC_TEXT_SIZE bytes.
void setText(char *text, const QByteArray &msg)
{
    if (!text)
        return;
    const size_t n = qMin(size_t(msg.size()), size_t(CM_SEC_TEXT_SIZE - 1));
    std::memcpy(text, msg.constData(), n);
    text[n] = '\0';
}

// Returns a certificate the caller must free, or null when the text cannot be parsed. Trimming
// comes first, since a leading line break would hide the PEM marker and send the text down the
// base64 path.
X509 *readCertificate(const QByteArray &value)
{
    const QByteArray v = value.trimmed();
    if (v.startsWith("-----BEGIN")) {
        BIO *bio = BIO_new_mem_buf(v.constData(), v.size());
        X509 *c = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(bio);
        return c;
    }
    // fromBase64() skips characters outside its alphabet, so base64 broken over several lines
    // decodes as well.
    const QByteArray der = QByteArray::fromBase64(v);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    return d2i_X509(nullptr, &p, der.size());
}

bool signatureMatches(X509 *cert, const QByteArray &data, const QByteArray &sig)
{
    // A borrowed pointer that lives as long as cert, so it is not freed here.
    EVP_PKEY *key = X509_get0_pubkey(cert);
    if (!key)
        return false;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // Compared with 1 because OpenSSL reports a mismatch as 0 and may report other errors as
    // negative numbers, which would count as true.
    bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, key) == 1 &&
              EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(sig.constData()), size_t(sig.size()),
                               reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size())) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

X509_STORE *trustedStore()
{
    X509_STORE *store = X509_STORE_new();
    const QDir dir(CM_SEC_trustedDir());
    for (const QString &name : dir.entryList({QStringLiteral("*.pem")}, QDir::Files)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray pem = f.readAll();
        BIO *bio = BIO_new_mem_buf(pem.constData(), pem.size());
        // One file may hold several certificates, so blocks are read until none is left. The store
        // takes its own reference, which is why c is freed right after. With no folder or no .pem
        // files the store stays empty and no signer can be allowed.
        while (X509 *c = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            X509_STORE_add_cert(store, c);
            X509_free(c);
        }
        BIO_free(bio);
    }
    return store;
}

QByteArray subjectOf(X509 *c)
{
    char buf[CM_SEC_TEXT_SIZE];
    X509_NAME_oneline(X509_get_subject_name(c), buf, sizeof buf);
    return QByteArray(buf);
}
}  // namespace

QString CM_SEC_trustedDir()
{
    return Plat_fixedPath("/usr/setup/certs/trusted");
}

CM_SEC_Request CM_SEC_lastRequest()
{
    QMutexLocker l(&g_lock);
    return g_last;
}

int CM_SEC_VerifyFileSignatureByPathGetAllow(CM_SEC_CERT_PATH_T *certs, CM_SEC_SIGNATURE_T *signature,
                                            const char *path, int, char *text, int *detail, int *allow)
{
    // Cleared before anything can fail, so each early return below leaves *allow at 0.
    if (allow)
        *allow = 0;
    if (detail)
        *detail = 0;
    {
        QMutexLocker l(&g_lock);
        // The count is carried over by hand because the assignment below resets the whole record.
        const int calls = g_last.calls + 1;
        g_last = CM_SEC_Request();
        g_last.calls = calls;
        g_last.path = path ? QFile::decodeName(path) : QString();
        for (CM_SEC_CERT_PATH_T *n = certs; n; n = n->next)
            if (n->cert)
                g_last.certificates.append(QByteArray(reinterpret_cast<char *>(n->cert->data), int(n->cert->length)));
        if (signature && signature->data)
            g_last.signature = QByteArray(reinterpret_cast<char *>(signature->data), int(signature->length));
    }
    if (!certs || !signature || !signature->data || !path || !*path) {
        setText(text, "Missing signature, certificate or file");
        return CM_SEC_ERR_ARGUMENT;
    }

    std::vector<X509Ptr> chain;
    // Nodes without data are skipped, but a single unreadable certificate refuses the whole list,
    // even if another one would match.
    for (CM_SEC_CERT_PATH_T *n = certs; n; n = n->next) {
        if (!n->cert || !n->cert->data)
            continue;
        X509 *c = readCertificate(QByteArray(reinterpret_cast<char *>(n->cert->data), int(n->cert->length)));
        if (!c) {
            setText(text, "Unreadable certificate");
            return CM_SEC_ERR_CERT;
        }
        chain.emplace_back(c, X509_free);
    }
    if (chain.empty()) {
        setText(text, "No certificate");
        return CM_SEC_ERR_ARGUMENT;
    }

    QFile f(QFile::decodeName(path));
    if (!f.open(QIODevice::ReadOnly)) {
        setText(text, "Unreadable file");
        return CM_SEC_ERR_FILE;
    }
    const QByteArray data = f.readAll();
    const QByteArray sig = QByteArray::fromBase64(
        QByteArray(reinterpret_cast<char *>(signature->data), int(signature->length)).trimmed());

    // The signer may stand anywhere in the list; the first match wins. The pointer is borrowed
    // from chain, which keeps ownership.
    X509 *signer = nullptr;
    for (auto &c : chain)
        if (signatureMatches(c.get(), data, sig)) {
            signer = c.get();
            break;
        }
    if (!signer) {
        setText(text, "Signature does not match the file");
        return CM_SEC_ERR_SIGNATURE;
    }

    X509_STORE *store = trustedStore();
    // The other certificates only help to build the path; they do not count as roots. Pushing
    // takes no reference, so sk_X509_free() below drops the list alone and chain frees the
    // certificates.
    STACK_OF(X509) *untrusted = sk_X509_new_null();
    for (auto &c : chain)
        if (c.get() != signer)
            sk_X509_push(untrusted, c.get());
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    int ok = 0;
    if (ctx && X509_STORE_CTX_init(ctx, store, signer, untrusted) == 1)
        ok = X509_verify_cert(ctx);
    // Read before the context is freed. The context refers to the store and the list, so it goes
    // first and they follow.
    const int err = ctx ? X509_STORE_CTX_get_error(ctx) : X509_V_ERR_UNSPECIFIED;
    X509_STORE_CTX_free(ctx);
    sk_X509_free(untrusted);
    X509_STORE_free(store);

    if (detail)
        *detail = ok == 1 ? 0 : err;
    if (ok == 1) {
        if (allow)
            *allow = 1;
        setText(text, subjectOf(signer));
    } else {
        setText(text, QByteArray("Untrusted signer: ") + X509_verify_cert_error_string(err));
    }
    return CM_SEC_OK;
}

void CM_SEC_FreeCertPathMem(CM_SEC_CERT_PATH_T *certs)
{
    while (certs) {
        // next is saved before the node is freed. A null list does nothing, and a null data
        // pointer is fine for free().
        CM_SEC_CERT_PATH_T *next = certs->next;
        if (certs->cert) {
            free(certs->cert->data);
            free(certs->cert);
        }
        free(certs);
        certs = next;
    }
}
