#pragma once
// The carrier's push e-mail messages, as the phone's push receiver stores them in a file: a WSP
// push PDU (at most 1023 bytes) carrying an e-mail notification (WBXML), a carrier setting
// message (a new push account) or a carrier removal message (an account to delete, with an MD5
// digest). Every offset and every zero-ended text is checked against the bytes actually read.
#include "accountinfo.h"
#include "digest.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

enum { EMAIL_PUSH_FILE_MAX = 1024 };

enum EMAIL_PushKind { EMAIL_PUSH_NONE = -1, EMAIL_PUSH_NOTIFICATION = 0, EMAIL_PUSH_SETTING = 1, EMAIL_PUSH_REMOVAL = 2 };

// MD5 (RFC 1321), the platform's.
typedef Plat_Md5 EMAIL_MD5_CTX;
void EMAIL_md5Init(EMAIL_MD5_CTX *ctx);
void EMAIL_md5Update(EMAIL_MD5_CTX *ctx, const uint8_t *data, size_t length);
void EMAIL_md5Final(uint8_t digest[16], EMAIL_MD5_CTX *ctx);
void EMAIL_md5Transform(uint32_t state[4], const uint8_t block[64]);
// The digest of the text's Latin-1 bytes; nothing when out is null.
void EMAIL_md5OfLatin1(const QString &text, uint8_t *out);
// Compares two byte strings in time that does not depend on where they differ.
bool EMAIL_equalConstantTime(const uint8_t *a, const uint8_t *b, size_t length);

uint32_t EMAIL_readBE32(const uint8_t *p);
uint16_t EMAIL_readBE16(const uint8_t *p);

// What a removal message carries besides the address.
struct EMAIL_PushRemoval {
    uint8_t digest[16] = {};
    QString checkText;
};

// The whole file: its kind, with the record (and for a removal the digest and check text) filled.
int EMAIL_PushFile_parse(const QString &path, EMAIL_STRUCT_ACCOUNTINFO_S &record, EMAIL_PushRemoval &removal);
// The PDU head: 0 with the content type and the body (the bytes after the head), or -1.
int EMAIL_PushFile_readPdu(const QString &path, QByteArray &contentType, QByteArray &body);
int EMAIL_PushFile_parseNotification(const QByteArray &body, QString &userName, QString &serverName,
                                     QString &address);
int EMAIL_PushFile_parseSetting(const QByteArray &body, EMAIL_STRUCT_ACCOUNTINFO_S &record);
int EMAIL_PushFile_parseRemoval(const QByteArray &body, EMAIL_PushRemoval &removal, QString &address);

// The kept copy of the last setting message, read again when the user opens its notice.
QString EMAIL_PushFile_keptCopyPath();
// The digest a removal message must carry for an account: MD5 over address, password, incoming
// and outgoing port in decimal and the check text.
void EMAIL_PushFile_removalDigest(const EMAIL_STRUCT_ACCOUNTINFO_S &account, const QString &checkText,
                                  uint8_t digest[16]);

// Check texts of removals that were carried out: a replayed removal message is refused.
bool EMAIL_PushFile_isCheckTextUsed(const QString &checkText);
void EMAIL_PushFile_rememberCheckText(const QString &checkText);
