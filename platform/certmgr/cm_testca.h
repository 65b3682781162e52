#pragma once
// Throw-away certificate authorities and signers: a root, certificates it issues, and RSA-SHA1
// signatures in the text forms a desktop file carries. For tests and provisioning scripts.
#include <QByteArray>
#include <QString>
#include <memory>

class CM_TestSigner;

class CM_TestCA {
public:
    explicit CM_TestCA(const QString &commonName);
    ~CM_TestCA();
    CM_TestCA(const CM_TestCA &) = delete;
    CM_TestCA &operator=(const CM_TestCA &) = delete;

    QByteArray certificatePem() const;
    QByteArray certificateBase64() const;  // base64 of the DER form, one line
    // Installs the root among the trusted ones (CM_SEC_trustedDir), under the given file name.
    bool installAsTrusted(const QString &fileName) const;
    // A signer certificate issued by this authority (itself able to issue when ca is true).
    std::unique_ptr<CM_TestSigner> issue(const QString &commonName, bool ca = false) const;
    // The authority's own key as a signer (its certificate is the root's).
    std::unique_ptr<CM_TestSigner> asSigner() const;

private:
    friend class CM_TestSigner;
    void *m_key;   // EVP_PKEY
    void *m_cert;  // X509
};

class CM_TestSigner {
public:
    ~CM_TestSigner();
    QByteArray certificateBase64() const;
    // base64 of the RSA-SHA1 signature over data.
    QByteArray sign(const QByteArray &data) const;
    std::unique_ptr<CM_TestSigner> issue(const QString &commonName) const;

private:
    friend class CM_TestCA;
    CM_TestSigner(void *key, void *cert) : m_key(key), m_cert(cert) {}
    void *m_key;
    void *m_cert;
};
