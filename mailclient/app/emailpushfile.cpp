/*
 * Reads a stored push message and turns it into account data. EMAIL_PushFile_parse() checks the
 * file size, lets EMAIL_PushFile_readPdu() split head and body, and picks one of three body
 * parsers by content type. A setting message is also copied to a fixed private place. For removals
 * the file offers the digest to compare with, and a list of used check texts in a settings file,
 * which is to be asked before a removal and extended after it.
 */
#include "emailpushfile.h"

#include "emailconfig.h"
#include "emailfilelock.h"
#include "phonepath.h"
#include "privatedir.h"
#include "zconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {
const char kEmn[] = "application/vnd.wap.emn+wbxml";
const char kSetting[] = "application/vnd.qrtn.setting+wbxml";
const char kRemoval[] = "application/vnd.qrtn.bombing+wbxml";

// The zero-ended text starting at offset: false when the offset lies outside the bytes or no 0
// byte follows inside them.
bool textAt(const QByteArray &bytes, int offset, QByteArray &out)
{
    if (offset < 0 || offset >= bytes.size())
        return false;
    const int end = bytes.indexOf('\0', offset);
    if (end < 0)
        return false;
    out = bytes.mid(offset, end - offset);
    return true;
}

// Does not check the offset: callers compare the size of the bytes with their highest fixed offset
// first.
const uint8_t *at(const QByteArray &bytes, int offset) { return reinterpret_cast<const uint8_t *>(bytes.constData()) + offset; }

QString ipv4At(const QByteArray &bytes, int offset)
{
    // Needs four bytes from offset on, most significant part of the address first.
    const uint8_t *p = at(bytes, offset);
    return QString::asprintf("%d.%d.%d.%d", p[0], p[1], p[2], p[3]);
}

QString removalConfigPath() { return ZConfig::getSettingDirectory() + QStringLiteral("vpe_email_removal"); }
} // namespace

void EMAIL_md5Transform(uint32_t state[4], const uint8_t block[64]) { Plat_md5Transform(state, block); }

void EMAIL_md5Init(EMAIL_MD5_CTX *ctx)
{
    Plat_md5Begin(ctx);
    // Clears the block buffer, so nothing from an earlier use of the context stays in it.
    std::memset(ctx->buffer, 0, sizeof ctx->buffer);
}

void EMAIL_md5Update(EMAIL_MD5_CTX *ctx, const uint8_t *data, size_t length) { Plat_md5Add(ctx, data, length); }

void EMAIL_md5Final(uint8_t digest[16], EMAIL_MD5_CTX *ctx) { Plat_md5End(ctx, digest); }

void EMAIL_md5OfLatin1(const QString &text, uint8_t *out)
{
    if (!out)
        return;
    const QByteArray bytes = text.toLatin1();
    EMAIL_MD5_CTX ctx;
    EMAIL_md5Init(&ctx);
    EMAIL_md5Update(&ctx, reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    EMAIL_md5Final(out, &ctx);
}

bool EMAIL_equalConstantTime(const uint8_t *a, const uint8_t *b, size_t length)
{
    // Collects the differences of all bytes instead of stopping at the first one. With length 0
    // the result is true.
    uint8_t diff = 0;
    for (size_t i = 0; i < length; ++i)
        diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

uint32_t EMAIL_readBE32(const uint8_t *p)
{
    // Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would be
    // shifted into the sign bit. A null pointer gives 0.
    return p ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]) : 0;
}

// The bytes 0x00 0x6E give 110. A null pointer gives 0.
uint16_t EMAIL_readBE16(const uint8_t *p) { return p ? uint16_t(p[0] << 8 | p[1]) : 0; }

QString EMAIL_PushFile_keptCopyPath() { return Plat_fixedPath("/kelvolocal/.system/vpe_email/vpe_prov.wbx"); }

int EMAIL_PushFile_readPdu(const QString &path, QByteArray &contentType, QByteArray &body)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = f.read(EMAIL_PUSH_FILE_MAX);
    // Three bytes are needed before p[0] to p[2] may be looked at.
    if (bytes.size() < 3)
        return -1;
    const uint8_t *p = at(bytes, 0);
    if (p[0] != 0x01 || p[1] != 0x06 || p[2] == 0)
        return -1;
    QByteArray type;
    if (!textAt(bytes, 3, type))
        return -1;
    const int n = type.size();
    // The length byte counts the content type, its 0 byte and the two bytes after it. The 29
    // characters of the notification type need a length of 32, and the body then starts at offset
    // 6 + 29 = 35.
    if (int(p[2]) != n + 3 || bytes.size() < 6 + n)
        return -1;
    if (p[4 + n] != 0xAF || p[5 + n] != 0x89)
        return -1;
    contentType = type;
    body = bytes.mid(6 + n);
    return 0;
}

int EMAIL_PushFile_parseNotification(const QByteArray &body, QString &userName, QString &serverName, QString &address)
{
    static const uint8_t head[7] = {0x03, 0x0D, 0x6A, 0x00, 0x85, 0x07, 0x03};
    // Seven fixed bytes and at least one byte of text; the last of the seven is the same 0x03 that
    // starts a further piece of text in the loop below.
    if (body.size() < 8 || std::memcmp(body.constData(), head, sizeof head) != 0)
        return -1;
    QByteArray text;
    if (!textAt(body, 7, text))
        return -1;
    // Encoders write the common host endings as the document type's value tokens, and may split
    // the value into several inline strings: the value goes on until the next attribute or end.
    static const char *const endings[] = {".com", ".edu", ".net", ".org"};
    for (int at = 7 + text.size() + 1; at < body.size();) {
        const uint8_t token = uint8_t(body[at]);
        if (token >= 0x85 && token <= 0x88) {
            text += endings[token - 0x85];
            ++at;
        } else if (token == 0x03) {
            QByteArray more;
            if (!textAt(body, at + 1, more))
                return -1;
            text += more;
            // Skips the 0x03 in front of the piece and the 0 byte behind it as well as the text.
            at += more.size() + 2;
        } else {
            break;
        }
    }
    const QString mailbox = QString::fromLatin1(text);
    const int atSign = mailbox.indexOf(QLatin1Char('@'));
    // An address without '@', or with nothing in front of it, is refused. The three results are
    // written only after this, so a failed call leaves them as they were.
    if (atSign <= 0)
        return -1;
    address = mailbox;
    userName = mailbox.left(atSign);
    serverName = mailbox.mid(atSign + 1);
    return 0;
}

int EMAIL_PushFile_parseSetting(const QByteArray &body, EMAIL_STRUCT_ACCOUNTINFO_S &record)
{
    QByteArray address;
    // Byte 2 is 5 in a setting message and 6 in a removal. 24 bytes cover all fixed fields
    // (addresses at 11 and 17, ports at 15 and 21) and at least the closing 0 byte of the text at
    // 23, so the reads below need no checks of their own.
    if (body.size() < 24 || uint8_t(body[2]) != 5 || !textAt(body, 23, address))
        return -1;
    record.body.pop3.MessageSize = 524288;
    record.body.smtp.SmtpServerName = ipv4At(body, 11);
    record.body.smtp.SmtpServerPort = EMAIL_readBE16(at(body, 15));
    record.body.pop3.ReceiveServerName = ipv4At(body, 17);
    record.body.pop3.ReceiveServerPort = EMAIL_readBE16(at(body, 21));
    record.body.composing.EmailAddress = QString::fromLatin1(address);
    return 0;
}

int EMAIL_PushFile_parseRemoval(const QByteArray &body, EMAIL_PushRemoval &removal, QString &address)
{
    QByteArray text;
    if (body.size() < 46 || uint8_t(body[2]) != 6 || !textAt(body, 45, text))
        return -1;
    const uint32_t length = EMAIL_readBE32(at(body, 5));
    std::memcpy(removal.digest, at(body, 9), 16);
    // The check text has a field of 20 bytes, 25 to 44. A shorter one ends at its first 0 byte;
    // one that fills the field has none.
    QByteArray check = body.mid(25, 20);
    const int zero = check.indexOf('\0');
    if (zero >= 0)
        check.truncate(zero);
    removal.checkText = QString::fromLatin1(check);
    address = QString::fromLatin1(text);
    // The length counts the bytes from offset 9 on: digest 16, check text field 20, the address
    // and its 0 byte. An address of 17 characters needs 54. The results are already filled when
    // this test fails, so they count only after a return of 0.
    return length == uint32_t(text.size()) + 37 ? 0 : -1;
}

int EMAIL_PushFile_parse(const QString &path, EMAIL_STRUCT_ACCOUNTINFO_S &record, EMAIL_PushRemoval &removal)
{
    QFileInfo info(path);
    // A file of exactly EMAIL_PUSH_FILE_MAX bytes is refused too, so what readPdu() reads is never
    // a cut-off message.
    if (!info.exists() || info.size() >= EMAIL_PUSH_FILE_MAX)
        return EMAIL_PUSH_NONE;
    QByteArray type, body;
    if (EMAIL_PushFile_readPdu(path, type, body) != 0)
        return EMAIL_PUSH_NONE;
    if (type == kEmn) {
        return EMAIL_PushFile_parseNotification(body, record.body.pop3.UserName, record.body.pop3.ReceiveServerName,
                                                record.body.composing.EmailAddress) == 0
                   ? EMAIL_PUSH_NOTIFICATION
                   : EMAIL_PUSH_NONE;
    }
    if (type == kSetting) {
        const QString kept = EMAIL_PushFile_keptCopyPath();
        // When the kept copy itself is being parsed, it must not be written over itself.
        if (QFileInfo(path).absoluteFilePath() != QFileInfo(kept).absoluteFilePath()) {
            // The copy is kept where only this user can read it; failing to keep it is not fatal.
            const QString dir = QFileInfo(kept).absolutePath();
            // Makes only the directories above the private one, which is left to
            // Plat_ensurePrivateDir().
            QDir().mkpath(QFileInfo(dir).absolutePath());
            QFile in(path);
            if (Plat_ensurePrivateDir(QFile::encodeName(dir).constData()) && in.open(QIODevice::ReadOnly))
                EMAIL_writePrivateFile(kept, in.read(EMAIL_PUSH_FILE_MAX));
        }
        return EMAIL_PushFile_parseSetting(body, record) == 0 ? EMAIL_PUSH_SETTING : EMAIL_PUSH_NONE;
    }
    if (type == kRemoval)
        return EMAIL_PushFile_parseRemoval(body, removal, record.body.composing.EmailAddress) == 0 ? EMAIL_PUSH_REMOVAL
                                                                                                  : EMAIL_PUSH_NONE;
    return EMAIL_PUSH_NONE;
}

void EMAIL_PushFile_removalDigest(const EMAIL_STRUCT_ACCOUNTINFO_S &account, const QString &checkText, uint8_t digest[16])
{
    // The parts follow each other without separators: ports 110 and 25 add "11025" between
    // password and check text. Order and number format must match what the sender hashed, or no
    // removal is accepted.
    const QString text = account.body.composing.EmailAddress + account.body.pop3.Password +
                         QString::number(account.body.pop3.ReceiveServerPort) +
                         QString::number(account.body.smtp.SmtpServerPort) + checkText;
    EMAIL_md5OfLatin1(text, digest);
}

bool EMAIL_PushFile_isCheckTextUsed(const QString &checkText)
{
    ZConfig cfg(removalConfigPath());
    // Stored as hex digits, so a comma inside a check text cannot split the list entry.
    // EMAIL_PushFile_rememberCheckText() has to use the same form.
    const QString hex = QString::fromLatin1(checkText.toLatin1().toHex());
    return cfg.readListEntry(QStringLiteral("REMOVAL"), QStringLiteral("USED"), QLatin1Char(',')).contains(hex);
}

void EMAIL_PushFile_rememberCheckText(const QString &checkText)
{
    ZConfig cfg(removalConfigPath(), true);
    QStringList used = cfg.readListEntry(QStringLiteral("REMOVAL"), QStringLiteral("USED"), QLatin1Char(','));
    used << QString::fromLatin1(checkText.toLatin1().toHex());
    // The carrier never repeats a check text; the newest few hundred are plenty against replays.
    while (used.size() > 256)
        used.removeFirst();
    cfg.writeEntry(QStringLiteral("REMOVAL"), QStringLiteral("USED"), used, QLatin1Char(','));
    cfg.flush();
}
