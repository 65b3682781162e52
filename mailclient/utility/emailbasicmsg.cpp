/*
 * Moves a mail message between its raw form and the values callers work with. Bytes, a text or a
 * file are parsed into m_message; the text getters look a field up there and decode it, and the
 * body getters undo the transfer encoding first and the character set second. Setters go the other
 * way, and assemble() builds the message from the result. setBody() encodes with the charset and
 * transfer encoding that the header holds at that moment, so these belong before it.
 */
#include "emailbasicmsg.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

EMAIL_BasicMsg::EMAIL_BasicMsg() : m_message(new EMAIL_Message) {}

EMAIL_BasicMsg::EMAIL_BasicMsg(const QByteArray &bytes) : m_message(nullptr)
{
    QCString text = EMAIL_Util::asText(bytes);
    // The length is that of the cut text: asText() stops at the first NUL, so the five bytes "ab",
    // NUL, "cd" count as 2.
    m_length = text.size();
    m_message = new EMAIL_Message(text, nullptr);
    m_message->parse();
}

EMAIL_BasicMsg::EMAIL_BasicMsg(const QString &text) : m_message(nullptr)
{
    m_length = text.size();
    m_message = new EMAIL_Message(text.toLatin1(), nullptr);
    m_message->parse();
}

EMAIL_BasicMsg::~EMAIL_BasicMsg() { delete m_message; }

void EMAIL_BasicMsg::setDefaultFileds()
{
    setXMailer("Brix-KELVO");
    setMimeVersion("1.0");
}

// Returns -1 and leaves m_message and m_length as they were when openBuffer() refuses the file: it
// cannot be opened, is empty, or is larger than 0x7fffffff bytes.
int EMAIL_BasicMsg::parse(const QString &path)
{
    FILE *fp = nullptr;
    char *map = nullptr;
    int len = 0;
    if (EMAIL_Util::openBuffer(path, fp, map, len) != 0)
        return -1;
    m_length = len;
    m_message->parse(map, 0, len, path);
    // The mapping lasts only for the parse. A body kept as a file range is mapped anew from its
    // path by getBody(QFile *), so the file has to outlive this call.
    EMAIL_Util::closeBuffer(fp, map, len);
    return 0;
}

// The reference points into m_message, so it must not be used after this object is gone.
const QCString &EMAIL_BasicMsg::assemble()
{
    m_message->assemble(nullptr);
    return m_message->getMessage();
}

int EMAIL_BasicMsg::assemble(QFile *file) { return m_message->assemble(file); }

void EMAIL_BasicMsg::setHeader(const QCString &text, int)
{
    EMAIL_Header *h = getHeader();
    // The list shrinks under the loop, so the first field is asked for anew each time. The loop
    // ends only because removeField() takes that field out.
    while (!h->fields().isEmpty())
        h->removeField(h->fields().first()->getName());
    h->setString(text);
    h->parse();
}

// Builds a fresh message from the known fields of an old header, so other fields are not carried
// over. The hint reaches From and To; Cc, Bcc and Subject are decoded with 0. A null header gives
// an empty result.
QCString EMAIL_BasicMsg::newMessage(const char *header, const QString &body, int hint)
{
    if (!header)
        return QCString();
    EMAIL_BasicMsg source{QByteArray(header)};
    EMAIL_BasicMsg target;
    QString v;
    if (!(v = source.getFrom(hint)).isEmpty())
        target.setFrom(v);
    if (!(v = source.getTo(hint)).isEmpty())
        target.setTo(v);
    if (!(v = source.getCc(0)).isEmpty())
        target.setCc(v);
    if (!(v = source.getBcc(0)).isEmpty())
        target.setBcc(v);
    // getDate() gives 0 when there is no date, so without this test a missing date would be
    // written as the epoch.
    if (source.getHeader()->getDate())
        target.setDate(source.getDate());
    target.setDefaultFileds();
    if (!(v = source.getSubject(0)).isEmpty())
        target.setSubject(v);
    if (!body.isEmpty())
        target.setBody(body, true);
    // Returned by value, because assemble() refers into target, which is destroyed here.
    return target.assemble();
}

QString EMAIL_BasicMsg::decoded(const char *name, int hint) const
{
    EMAIL_Field *f = getHeader()->getField(name);
    if (!f)
        return QString();
    QString out;
    EMAIL_Util::decode_2047_String(f->getValue(), out, hint);
    return out;
}

namespace {
// Encodes entry by entry: the list is split at commas, and only the name before an entry's last
// "<" becomes encoded words. Empty entries vanish, so "a,,b" is stored as "a,b". An empty list
// still writes the field, with an empty value.
void setAddressField(EMAIL_Header *h, const char *name, const QString &v, int charset)
{
    QCString enc;
    EMAIL_Util::encode_2047_Address(v, charset, enc);
    EMAIL_Field *f = h->field(name);
    f->setValue(enc);
    f->parse();
}
} // namespace

void EMAIL_BasicMsg::setFrom(const QString &v) { setAddressField(getHeader(), "From", v, m_headerCharset); }
void EMAIL_BasicMsg::setSender(const QString &v) { setAddressField(getHeader(), "Sender", v, m_headerCharset); }
void EMAIL_BasicMsg::setTo(const QString &v) { setAddressField(getHeader(), "To", v, m_headerCharset); }
void EMAIL_BasicMsg::setCc(const QString &v) { setAddressField(getHeader(), "Cc", v, m_headerCharset); }
void EMAIL_BasicMsg::setBcc(const QString &v) { setAddressField(getHeader(), "Bcc", v, m_headerCharset); }

void EMAIL_BasicMsg::setSubject(const QString &v)
{
    QCString enc;
    // Text without a character above 128 stays as it is. "héllo" in UTF-8 becomes
    // "=?utf-8?b?aMOpbGxv?=".
    EMAIL_Util::encode_2047_String(v, m_headerCharset, enc);
    getHeader()->setSubject(enc);
}

void EMAIL_BasicMsg::setReplyTo(const QString &v)
{
    QCString enc;
    EMAIL_Util::encode_2047_String(v, m_headerCharset, enc);
    getHeader()->setReplyTo(enc);
}

QString EMAIL_BasicMsg::getReadReceiptTo(int hint) const
{
    EMAIL_Field *f = getHeader()->getReadReceiptTo();
    if (!f)
        return QString();
    QString out;
    EMAIL_Util::decode_2047_String(f->getValue(), out, hint);
    return out;
}

unsigned long EMAIL_BasicMsg::getDate() const
{
    EMAIL_DateTime *d = getHeader()->getDate();
    return d ? d->getTime() : 0;
}

QString EMAIL_BasicMsg::getRawDateStr() const
{
    EMAIL_Field *f = getHeader()->getField("Date");
    return f ? QString::fromLatin1(f->getValue()) : QString();
}

QString EMAIL_BasicMsg::getDateStr() const
{
    // The time is shown in the local zone: 15:05 on 4 March gives "03:05 pm 03/04".
    return getHeader()->getField("Date") ? EMAIL_Util::convertTimeFormat(getDate()) : QString();
}

void EMAIL_BasicMsg::setXPriority(int p)
{
    // Folds the scale to three steps: 2 is written as "1", 4 as "3" and 6 as "5". getXPriority()
    // folds what it reads at the same borders, so a value that was set reads back as its step.
    getHeader()->setXPriority(p < 3 ? "1" : p <= 4 ? "3" : "5");
}

int EMAIL_BasicMsg::getXPriority() const
{
    int p = getHeader()->getXPriority();
    return p <= 2 ? 1 : p <= 4 ? 3 : 5;
}

void EMAIL_BasicMsg::setXSendDsn(bool on)
{
    if (!on)
        getHeader()->removeField("X-BRX-DSN");
    else if (!getHeader()->getField("X-BRX-DSN"))
        getHeader()->field("X-BRX-DSN")->setValue("1");
}

// Prefers Disposition-Notification-To and falls back to Return-Receipt-To. The value is handed out
// undecoded, and out is left alone when the result is false.
bool EMAIL_BasicMsg::needReadReceipt(QCString &out) const
{
    EMAIL_Field *f = getHeader()->getField("Disposition-Notification-To");
    if (!f)
        f = getHeader()->getField("Return-Receipt-To");
    if (!f)
        return false;
    out = f->getValue();
    return true;
}

void EMAIL_BasicMsg::addReceiptRequest(const QString &address)
{
    getHeader()->field("Disposition-Notification-To")->setValue(address.toLatin1());
    getHeader()->field("Return-Receipt-To")->setValue(address.toLatin1());
}

void EMAIL_BasicMsg::removeReceiptRequest()
{
    // Both fields must go, since needReadReceipt() accepts either one.
    getHeader()->removeField("Disposition-Notification-To");
    getHeader()->removeField("Return-Receipt-To");
}

int EMAIL_BasicMsg::getSmartSendInfo(unsigned &folderId, unsigned &messageId, unsigned &length, int &type) const
{
    folderId = getHeader()->getSmartSendRefFolderID();
    messageId = getHeader()->getSmartSendRefMessageID();
    length = getHeader()->getSmartSendDataLength();
    type = getHeader()->getSmartSendType();
    return 0;
}

int EMAIL_BasicMsg::getType() const
{
    EMAIL_ContentType *ct = getHeader()->getContentType();
    // 0 means that there is no content type; both setBody() forms take it as leave to choose one.
    return ct ? ct->getType() : 0;
}

int EMAIL_BasicMsg::getSubType() const
{
    EMAIL_ContentType *ct = getHeader()->getContentType();
    return ct ? ct->getSubType() : 0;
}

QString EMAIL_BasicMsg::getTypeStr() const
{
    EMAIL_ContentType *ct = getHeader()->getContentType();
    return ct ? QString::fromLatin1(ct->getTypeStr()) : QString();
}

QString EMAIL_BasicMsg::getSubTypeStr() const
{
    EMAIL_ContentType *ct = getHeader()->getContentType();
    return ct ? QString::fromLatin1(ct->getSubTypeStr()) : QString();
}

int EMAIL_BasicMsg::getCharset() const
{
    EMAIL_ContentType *ct = getHeader()->getContentType();
    return ct ? ct->getCharset() : EMAIL_CHARSET_USASCII;
}

// Reads the file name of Content-Disposition, whereas getFileName() reads the name given in
// Content-Type. A part may carry either, both or neither.
QString EMAIL_BasicMsg::getName() const
{
    EMAIL_DispositionType *d = getHeader()->getContentDisposition();
    QString out;
    if (d)
        EMAIL_Util::decode_2047_String(d->mFileName, out, 0);
    return out;
}

QString EMAIL_BasicMsg::getFileName() const
{
    EMAIL_ContentType *ct = getHeader()->getContentType();
    QString out;
    if (ct && !ct->getName().isEmpty())
        EMAIL_Util::decode_2047_String(ct->getName(), out, 0);
    return out;
}

// With quoted-printable and UTF-8, "=C3=A9" first becomes the bytes C3 A9 and then "é". A hint
// other than 0 overrides the charset of the header.
QString EMAIL_BasicMsg::getBodyAux(const QCString &raw, int hint) const
{
    QByteArray bytes;
    EMAIL_Util::decFromCTE(raw, bytes, getCTE());
    QString out;
    EMAIL_Util::decFromCharset(bytes, out, hint ? hint : getCharset());
    return out;
}

QString EMAIL_BasicMsg::getBody(int hint) const
{
    const QCString &raw = static_cast<const EMAIL_BaseComponent *>(m_message->body())->getMessage();
    if (!m_message->body()->isInMemory() || raw.isEmpty())
        return QString();
    return getBodyAux(raw, hint);
}

// Unlike getBody(int), this form also reads a body that lies in a file, and it tells a failed read
// (-1) from an empty body (0).
int EMAIL_BasicMsg::getBody(QString &out, int hint) const
{
    if (m_message->body()->isInMemory()) {
        out = getBody(hint);
        return 0;
    }
    QCString raw;
    if (m_message->body()->getStringFromFile(raw) != 0)
        return -1;
    out = getBodyAux(raw, hint);
    return 0;
}

int EMAIL_BasicMsg::getBody(QFile *out) const
{
    EMAIL_Body *body = m_message->body();
    if (body->isInMemory()) {
        QByteArray bytes;
        EMAIL_Util::decFromCTE(static_cast<const EMAIL_BaseComponent *>(body)->getMessage(), bytes, getCTE());
        return out->write(bytes) == bytes.size() ? 0 : -1;
    }
    QString path;
    int offset, length;
    bool encoded;
    body->getBodyInfo(path, offset, length, encoded);
    FILE *fp = nullptr;
    char *map = nullptr;
    int len = 0;
    if (EMAIL_Util::openBuffer(path, fp, map, len) != 0)
        return -1;
    int rc = -1;
    // Decoding does not lengthen the data, so the mapped size from the offset on is room enough.
    // For a file of 1000 bytes, offset 200 and length 300, more than 800 bytes must be free; then
    // bytes 200 to 499 are decoded.
    if (int err = EMAIL_Util::checkFreeSpace(out->fileName(), static_cast<qint64>(len) - offset)) {
        errno = err;
    } else if (offset >= 0 && length >= 0 && offset + length <= len) {
        rc = EMAIL_Util::decFromCTE(map + offset, length, out, getCTE());
    }
    EMAIL_Util::closeBuffer(fp, map, len);
    return rc;
}

// Empty input keeps the old body, and multipart or message types are left untouched because their
// content is made of parts.
void EMAIL_BasicMsg::setBody(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    int type = getType();
    if (type == EMAIL_TYPE_MULTIPART || type == EMAIL_TYPE_MESSAGE)
        return;
    if (type == 0) {
        setType(EMAIL_TYPE_APPLICATION);
        setSubType(EMAIL_SUBTYPE_OCTETSTREAM);
    }
    // 7BIT gives way to an encoding guessed from the bytes; any other value is used as it stands.
    if (getCTE() == EMAIL_CTE_7BIT)
        setCTE(EMAIL_Util::guessRightCTE(bytes));
    QByteArray enc;
    EMAIL_Util::encWithCTE(bytes, enc, getCTE());
    m_message->body()->setString(enc);
}

void EMAIL_BasicMsg::setBody(const QString &text, bool encode)
{
    if (text.isEmpty()) {
        m_message->body()->setString(QCString());
        return;
    }
    if (!encode) {
        m_message->body()->setString(text.toLatin1());
        return;
    }
    bool plain = true;
    // A line break is enough to leave the plain path, so "a\nb" is encoded although it is pure
    // ASCII.
    for (QChar c : text)
        if (c.unicode() == 0 || c.unicode() > 127 || c == '\r' || c == '\n') {
            plain = false;
            break;
        }
    if (plain) {
        // The text is stored unencoded, so an older base64 or quoted-printable label would make
        // readers decode it wrongly.
        getHeader()->removeField("Content-Transfer-Encoding");
        setCharset(EMAIL_CHARSET_USASCII);
        m_message->body()->setString(text.toLatin1());
        return;
    }
    int charset = getCharset();
    // Nothing here can write UTF-7, so such a text goes out in UTF-8 rather than empty.
    if (charset < EMAIL_CHARSET_ISO8859_1 || charset == EMAIL_CHARSET_UTF7) {
        charset = m_headerCharset;
        setCharset(charset);
    }
    QCString bytes;
    EMAIL_Util::encWithCharset(bytes, text, charset);
    // Must come before the byte form of setBody(), which would label an untyped body
    // application/octet-stream.
    if (getType() == 0) {
        setType(EMAIL_TYPE_TEXT);
        setSubType(EMAIL_SUBTYPE_PLAIN);
    }
    setBody(EMAIL_Util::asText(bytes));
}
