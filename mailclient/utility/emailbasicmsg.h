/*
 * Wraps one EMAIL_Message and passes most calls straight to its header or body, so the object
 * itself holds little more than that pointer, a charset and a length. Getters that look up an
 * optional part test for null and fall back to an empty text or a default number, while the
 * setters write through accessors they use without a test. The body lives either in memory or as a
 * range of a file, and callers that may meet the second kind need the getBody() forms that return
 * a status.
 */
#pragma once
// A message with typed access to its header fields and its body: texts in and out as QString
// (RFC 2047 handled here), numbers of the type tables, the body as text, as a file or as a range
// of the message file.
#include "emailmime.h"

#include <QString>

class QFile;

class EMAIL_BasicMsg {
public:
    EMAIL_BasicMsg();
    explicit EMAIL_BasicMsg(const QByteArray &bytes);
    explicit EMAIL_BasicMsg(const QString &text);
    virtual ~EMAIL_BasicMsg();
    // The destructor deletes m_message, so a copied pointer would be deleted twice.
    EMAIL_BasicMsg(const EMAIL_BasicMsg &) = delete;
    EMAIL_BasicMsg &operator=(const EMAIL_BasicMsg &) = delete;
    // newMessage() calls this on a plain EMAIL_BasicMsg, so an override in a derived class has no
    // effect there.
    virtual void setDefaultFileds();

    int parse(const QString &path);
    const QCString &assemble();
    int assemble(QFile *file);
    static QCString newMessage(const char *header, const QString &body, int charsetHint);
    // The header text as it stands, with encoded words left undecoded.
    QString headerAsString() const { return QString::fromLatin1(m_message->header()->getMessage()); }
    EMAIL_Header *getHeader() const { return m_message->header(); }
    EMAIL_Message *message() const { return m_message; }
    void makeHeaderSendable() { m_message->header()->asSendable(true); }
    void setHeader(const QCString &text, int);
    // The size of the text last parsed, and 0 for a message built from nothing. Setters do not
    // update it, so it is not the length of what assemble() returns.
    int getMessageLength() const { return m_length; }

    void setFrom(const QString &v);
    void setSender(const QString &v);
    void setTo(const QString &v);
    void setCc(const QString &v);
    void setBcc(const QString &v);
    void setSubject(const QString &v);
    void setReplyTo(const QString &v);
    // The hint names the charset for a value without encoded words, with 0 meaning GB2312. Encoded
    // words name their own charset, and the hint is then ignored.
    QString getFrom(int hint = 0) const { return decoded("From", hint); }
    QString getTo(int hint = 0) const { return decoded("To", hint); }
    QString getCc(int hint = 0) const { return decoded("Cc", hint); }
    QString getBcc(int hint = 0) const { return decoded("Bcc", hint); }
    QString getSubject(int hint = 0) const { return decoded("Subject", hint); }
    QString getReplyTo(int hint = 0) const { return decoded("Reply-To", hint); }
    QString getSender() const { return decoded("Sender", 0); }
    QString getReadReceiptTo(int hint = 0) const;
    void clearReadReceiptTo() { getHeader()->clearReadReceiptTo(); }

    void setDate(unsigned long seconds) { getHeader()->setDate(seconds); }
    unsigned long getDate() const;
    QString getRawDateStr() const;
    QString getDateStr() const;
    void setXMailer(const QString &v) { getHeader()->setXMailer(v.toLatin1()); }
    QString getXMailer() const { return QString::fromLatin1(getHeader()->getXMailer()); }
    void setMimeVersion(const QString &v) { getHeader()->setMimeVersion(v.toLatin1()); }
    QString getMimeVersion() const { return QString::fromLatin1(getHeader()->getMimeVersion()); }
    void setXPriority(int p);
    int getXPriority() const;
    void setXSendDsn(bool on);
    // The presence of the field is the flag; its value is not looked at.
    bool getXSendDsn() const { return getHeader()->getField("X-BRX-DSN") != nullptr; }
    bool needReadReceipt(QCString &out) const;
    void addReceiptRequest(const QString &address);
    void removeReceiptRequest();
    void setSmartSendInfo(unsigned folderId, unsigned messageId, unsigned length, int type)
    {
        getHeader()->setSmartSendInfo(folderId, messageId, length, type);
    }
    // The result is 0 whatever the header holds, so it does not tell whether the information was
    // there.
    int getSmartSendInfo(unsigned &folderId, unsigned &messageId, unsigned &length, int &type) const;
    int getOperation() const { return getHeader()->getOperation(); }
    void removeSmartDataInfo() { getHeader()->removeSmartDataInfo(); }
    void setSmartForwardInfo(const QCString &uid, int folderId, int refMessageId, int length)
    {
        getHeader()->setSmartForwardInfo(uid, folderId, refMessageId, length);
    }
    bool getSmartForwardInfo(QCString &uid, int &folderId, int &refMessageId, int &length) const
    {
        return getHeader()->getSmartForwardInfo(uid, folderId, refMessageId, length);
    }
    void removeSmartForwardInfo() { getHeader()->removeSmartForwardInfo(); }
    void setBodySize(unsigned size) { getHeader()->setBodySize(static_cast<int>(size)); }
    void setBodyTruncated(int t) { getHeader()->setBodyTruncated(t); }
    int getBodySize(bool *ok = nullptr) const { return getHeader()->getBodySize(ok); }
    int getBodyTruncated(bool *ok = nullptr) const { return getHeader()->getBodyTruncated(ok); }
    void removeBodyTruncatedInfo() { getHeader()->removeBodyTruncatedInfo(); }

    void setTypeStr(const QString &t) { getHeader()->contentType()->setTypeStr(t.toLatin1()); }
    void setSubTypeStr(const QString &t) { getHeader()->contentType()->setSubTypeStr(t.toLatin1()); }
    void setType(int t) { getHeader()->contentType()->setType(t); }
    void setSubType(int t) { getHeader()->contentType()->setSubType(t); }
    int getType() const;
    int getSubType() const;
    QString getTypeStr() const;
    QString getSubTypeStr() const;
    // Sets the label only. A body stored earlier is not converted, so this goes before
    // setBody(text, true).
    void setCharset(int c) { getHeader()->contentType()->setCharset(c); }
    // The character set header texts set afterwards are encoded in (UTF-8 unless set).
    void setHeaderCharset(int c) { m_headerCharset = c; }
    int getCharset() const;
    void setCTE(int cte) { getHeader()->setCte(cte); }
    int getCTE() const { return getHeader()->getCte(); }
    void setMethod(const QString &m) { getHeader()->setMethod(m.toLatin1()); }
    // Lower-cased, so "REQUEST" reads as "request" and callers compare with lower-case names.
    QString getMethod() const { return QString::fromLatin1(getHeader()->getMethod()).toLower(); }
    QString getName() const;
    QString getFileName() const;

    int getBody(QString &out, int hint) const;
    // Gives a null string for an empty body and also for one that lies in a file; isBodyInMemory()
    // tells them apart.
    QString getBody(int hint) const;
    QString getBodyAux(const QCString &raw, int hint) const;
    int getBody(QFile *out) const;
    void setBody(const QByteArray &bytes);
    // With encode false, the text is stored as Latin-1 and the header stays as it is, so the
    // caller answers for matching labels.
    void setBody(const QString &text, bool encode);
    bool isBodyInMemory() const { return m_message->body()->isInMemory(); }
    void getBodyInfo(QString &path, int &offset, int &length, bool &encoded) const
    {
        m_message->body()->getBodyInfo(path, offset, length, encoded);
    }
    // The range is checked against the file only when getBody(QFile *) reads it, and a range
    // outside the file makes that call return -1.
    void setBodyInfo(const QString &path, int offset, int length, bool encoded)
    {
        m_message->body()->setBodyInfo(path, offset, length, encoded);
    }

protected:
    QString decoded(const char *field, int hint) const;
    // Also the fallback for body texts: setBody() takes it when the message's own charset cannot
    // be used for a text that needs encoding.
    int m_headerCharset = EMAIL_CHARSET_UTF8;
    EMAIL_Message *m_message;   // owned
    int m_length = 0;
};
