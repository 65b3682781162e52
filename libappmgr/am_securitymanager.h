#pragma once
// AM_SecurityManager: checks the signature of a native application being installed. The
// application's directory holds one desktop file naming the program ("Exec"), its RSA-SHA1
// signature and the signer's certificates; the platform's certificate manager decides.
#include "cm_sec.h"

#include <QString>

class AM_SecurityManager {
public:
    enum { Verified = 0, NotSigned = 1, Rejected = 2 };

    AM_SecurityManager();
    ~AM_SecurityManager();
    AM_SecurityManager(const AM_SecurityManager &) = delete;
    AM_SecurityManager &operator=(const AM_SecurityManager &) = delete;

    int verifySecurityByInstall(const QString &appDir, QString &text);
    int verifySecurity(const char *desktopFile, char *text, int *detail, int *allow);
    int parseSignedFile(const QString &desktopFile);

    QString execPath() const { return m_execPath; }
    QString signatureKey() const { return m_signatureKey; }
    QString name() const { return m_name; }
    QString vendor() const { return m_vendor; }
    QString comment() const { return m_comment; }
    QString version() const { return m_version; }
    int size() const { return m_size; }

private:
    void release();

    CM_SEC_CERT_PATH_T *m_certs = nullptr;
    CM_SEC_SIGNATURE_T *m_signature = nullptr;
    QString m_execPath;
    QString m_execName;  // the "Exec" value as written
    bool m_hasExec = false;
    QString m_signatureKey;
    QString m_name, m_vendor, m_comment, m_version;
    int m_size = 0;
    QString m_appDir;
};
