#pragma once
// The certificate manager's check of a signed file. The caller passes the signer's certificate
// chain and an RSA-SHA1 signature as the texts found in the application's desktop file (base64 of
// the DER certificate or a PEM block; base64 of the signature), and the file's path.
#include <stddef.h>

#include <QByteArray>
#include <QList>
#include <QString>

typedef struct {
    unsigned char *data;  // the signature's text bytes (not NUL-terminated)
    size_t length;        // their count
    int type;             // 1: RSA-SHA1
} CM_SEC_SIGNATURE_T;

typedef struct {
    unsigned char *data;  // the certificate's text bytes (not NUL-terminated)
    size_t length;
    int format;           // 1
    int type;             // 1
    int usage;            // 1
} CM_SEC_CERT_T;

typedef struct CM_SEC_CERT_PATH_S {
    CM_SEC_CERT_T *cert;
    struct CM_SEC_CERT_PATH_S *next;  // null in the last node
} CM_SEC_CERT_PATH_T;

enum {
    CM_SEC_OK = 0,
    CM_SEC_ERR_ARGUMENT = 1,   // no signature, no certificate or no path
    CM_SEC_ERR_CERT = 2,       // a certificate could not be read
    CM_SEC_ERR_FILE = 3,       // the file could not be read
    CM_SEC_ERR_SIGNATURE = 4,  // no certificate of the chain verifies the signature over the file
    CM_SEC_TEXT_SIZE = 256     // room of the caller's text buffer
};

#ifdef __cplusplus
extern "C" {
#endif

// Verifies the signature over the file's bytes with the chain's signer. Returns CM_SEC_OK when the
// signature is good; *allow is then 1 when the chain leads to a trusted root, 0 otherwise. Any
// other result is a failure (*allow 0). text (CM_SEC_TEXT_SIZE bytes, may be null) receives the
// signer's subject or the reason; detail (may be null) the chain check's error number.
int CM_SEC_VerifyFileSignatureByPathGetAllow(CM_SEC_CERT_PATH_T *certs, CM_SEC_SIGNATURE_T *signature,
                                            const char *path, int flags, char *text, int *detail, int *allow);

// Frees a list built with malloc: every node, certificate record and certificate bytes.
void CM_SEC_FreeCertPathMem(CM_SEC_CERT_PATH_T *certs);

#ifdef __cplusplus
}
#endif

// What the last check was given, for tests.
struct CM_SEC_Request {
    QString path;
    QList<QByteArray> certificates;  // in list order
    QByteArray signature;
    int calls = 0;                   // checks made in this process
};
CM_SEC_Request CM_SEC_lastRequest();
QString CM_SEC_trustedDir();
