#include "cm_testca.h"

#include "cm_sec.h"

#include <QDir>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {
long g_serial = 1;

EVP_PKEY *newKey()
{
    return EVP_RSA_gen(2048);
}

void addExt(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

// A certificate for key, named cn, signed by issuerKey (issuerCert null: self-signed).
X509 *makeCert(EVP_PKEY *key, const QString &cn, EVP_PKEY *issuerKey, X509 *issuerCert, bool ca)
{
    X509 *c = X509_new();
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), g_serial++);
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 3600L * 24 * 365);
    X509_set_pubkey(c, key);
    X509_NAME *name = X509_get_subject_name(c);
    const QByteArray cnBytes = cn.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(cnBytes.constData()),
                               -1, -1, 0);
    X509_set_issuer_name(c, issuerCert ? X509_get_subject_name(issuerCert) : name);
    X509 *issuer = issuerCert ? issuerCert : c;
    addExt(c, issuer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExt(c, issuer, NID_key_usage, ca ? "critical,keyCertSign,cRLSign,digitalSignature" : "critical,digitalSignature");
    addExt(c, issuer, NID_subject_key_identifier, "hash");
    if (issuerCert)
        addExt(c, issuer, NID_authority_key_identifier, "keyid:always");
    X509_sign(c, issuerKey, EVP_sha256());
    return c;
}

QByteArray derBase64(void *cert)
{
    unsigned char *der = nullptr;
    const int n = i2d_X509(static_cast<X509 *>(cert), &der);
    QByteArray out = n > 0 ? QByteArray(reinterpret_cast<char *>(der), n).toBase64() : QByteArray();
    OPENSSL_free(der);
    return out;
}
}  // namespace

CM_TestCA::CM_TestCA(const QString &commonName)
{
    EVP_PKEY *key = newKey();
    m_key = key;
    m_cert = makeCert(key, commonName, key, nullptr, true);
}

CM_TestCA::~CM_TestCA()
{
    X509_free(static_cast<X509 *>(m_cert));
    EVP_PKEY_free(static_cast<EVP_PKEY *>(m_key));
}

QByteArray CM_TestCA::certificatePem() const
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, static_cast<X509 *>(m_cert));
    char *p = nullptr;
    const long n = BIO_get_mem_data(bio, &p);
    QByteArray out(p, int(n));
    BIO_free(bio);
    return out;
}

QByteArray CM_TestCA::certificateBase64() const
{
    return derBase64(m_cert);
}

bool CM_TestCA::installAsTrusted(const QString &fileName) const
{
    if (!QDir().mkpath(CM_SEC_trustedDir()))
        return false;
    QFile f(CM_SEC_trustedDir() + QLatin1Char('/') + fileName);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(certificatePem()) > 0;
}

std::unique_ptr<CM_TestSigner> CM_TestCA::issue(const QString &commonName, bool ca) const
{
    EVP_PKEY *key = newKey();
    X509 *cert = makeCert(key, commonName, static_cast<EVP_PKEY *>(m_key), static_cast<X509 *>(m_cert), ca);
    return std::unique_ptr<CM_TestSigner>(new CM_TestSigner(key, cert));
}

std::unique_ptr<CM_TestSigner> CM_TestCA::asSigner() const
{
    EVP_PKEY_up_ref(static_cast<EVP_PKEY *>(m_key));
    X509_up_ref(static_cast<X509 *>(m_cert));
    return std::unique_ptr<CM_TestSigner>(new CM_TestSigner(m_key, m_cert));
}

CM_TestSigner::~CM_TestSigner()
{
    X509_free(static_cast<X509 *>(m_cert));
    EVP_PKEY_free(static_cast<EVP_PKEY *>(m_key));
}

QByteArray CM_TestSigner::certificateBase64() const
{
    return derBase64(m_cert);
}

QByteArray CM_TestSigner::sign(const QByteArray &data) const
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    size_t len = 0;
    QByteArray sig;
    if (EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, static_cast<EVP_PKEY *>(m_key)) == 1 &&
        EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char *>(data.constData()),
                       size_t(data.size())) == 1) {
        sig.resize(int(len));
        if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(sig.data()), &len,
                           reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size())) == 1)
            sig.resize(int(len));
        else
            sig.clear();
    }
    EVP_MD_CTX_free(ctx);
    return sig.toBase64();
}

std::unique_ptr<CM_TestSigner> CM_TestSigner::issue(const QString &commonName) const
{
    EVP_PKEY *key = newKey();
    X509 *cert = makeCert(key, commonName, static_cast<EVP_PKEY *>(m_key), static_cast<X509 *>(m_cert), false);
    return std::unique_ptr<CM_TestSigner>(new CM_TestSigner(key, cert));
}
