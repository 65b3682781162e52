/*
 * Pairs a value tree of MIME parts with a message class that fills such trees from its entity
 * nodes and builds nodes from them. A part owns its children and keeps header fields, a body or a
 * file range, and the state of its download. Code that edits a message fetches a part, changes the
 * copy and hands it back; the static converters do the work in both directions.
 */
#pragma once
// The mail message the views, jobs and store hold: a basic message with its parts copied out
// as detached values (EMAIL_MultiPart) and put back by converting them into tree nodes.
#include "emailbasicmsg.h"

#include <QList>

class EMAIL_MultiPart {
public:
    // Records the parent but does not join its child list; addSubMultiPart does that and takes
    // ownership.
    explicit EMAIL_MultiPart(EMAIL_MultiPart *parent = nullptr) : m_parent(parent) {}
    virtual ~EMAIL_MultiPart();
    EMAIL_MultiPart(const EMAIL_MultiPart &other);
    // A memberwise assignment would leave two parts owning the same children, and both destructors
    // would delete them.
    EMAIL_MultiPart &operator=(const EMAIL_MultiPart &) = delete;

    // Text and number are set in one step so that they cannot drift apart.
    void setTypeStr(const QString &t) { m_typeStr = t; m_type = EMAIL_Util::typeStrToEnum(t.toLatin1()); }
    void setSubTypeStr(const QString &t) { m_subTypeStr = t; m_subType = EMAIL_Util::subTypeStrToEnum(t.toLatin1()); }
    void setType(int t);
    void setSubType(int t);
    // Changes the number and leaves the text alone, so an unknown subtype can be treated as
    // another one and still be written back under its own name.
    void setSubTypeNumber(int t) { m_subType = t; }
    int getType() const { return m_type; }
    int getSubType() const { return m_subType; }
    const QString &getTypeStr() const { return m_typeStr; }
    const QString &getSubTypeStr() const { return m_subTypeStr; }
    void setCTE(int cte) { m_cte = cte; }
    int getCTE() const { return m_cte; }
    void setCharset(int c) { m_charset = c; }
    int getCharset() const { return m_charset; }
    void setDispType(int t) { m_dispType = t; }
    int getDispType() const { return m_dispType; }
    void setName(const QString &v) { m_name = v; }
    const QString &getName() const { return m_name; }
    void setDispFileName(const QString &v) { m_dispFileName = v; }
    const QString &getDispFileName() const { return m_dispFileName; }
    void setDescription(const QString &v) { m_description = v; }
    const QString &getDescription() const { return m_description; }
    void setLocation(const QString &v) { m_location = v; }
    const QString &getLocation() const { return m_location; }
    void setID(const QString &v) { m_id = v; }
    const QString &getID() const { return m_id; }
    void setMethod(const QString &v) { m_method = v; }
    QString getMethod() const { return m_method; }
    void setASAttName(const QString &v) { m_asAttName = v; }
    QString getASAttName() const { return m_asAttName; }
    void setBoundary(const QString &v) { m_boundary = v; }
    const QString &getBoundary() const { return m_boundary; }
    void setPartID(const QString &v) { m_partId = v; }
    QString getPartID() const { return m_partId; }
    void setAttSize(int s) { m_attSize = s; }
    int getAttSize() const { return m_attSize; }
    void setAttDownloaded() { m_attDownloaded = true; }
    void setNoAttDownloaded() { m_attDownloaded = false; }
    bool isAttDownloaded() const { return m_attDownloaded; }
    bool isInMemory() const { return m_inMemory; }
    bool isEncoded() const { return m_encoded; }
    EMAIL_MultiPart *getParent() const { return m_parent; }

    int getSubMultiPartCount() const { return m_subParts.size(); }
    EMAIL_MultiPart *getSubMultiPart(int i) const;
    bool addSubMultiPart(const EMAIL_MultiPart *part, int position);

    void setBody(const QByteArray &bytes, bool encoded);
    void setBody(const QString &text, bool encode);
    // Returns the bytes still in transfer encoding, unlike getBody, which decodes them. It is
    // empty for a file-backed part.
    const QByteArray &rawBody() const { return m_body; }
    int setBodyInfo(const QString &path, int offset, int length, bool encoded);
    void getBodyInfo(QString &path, int &offset, int &length, bool &encoded) const;
    QByteArray getBody() const;
    int getBody(QFile *out) const;
    int getTextBody(QString &out, int charset) const;
    int getSize() const;

private:
    QString m_typeStr, m_subTypeStr;
    int m_type = 0, m_subType = 0;
    // 0 means not chosen yet; setBody and setBodyInfo then guess from unencoded bytes.
    int m_cte = 0;
    int m_charset = EMAIL_CHARSET_UTF8;
    QString m_name, m_dispFileName;
    int m_dispType = 0;
    QString m_description, m_location, m_id;
    // Holds transfer-encoded bytes and is meaningful while m_inMemory is true; otherwise m_path,
    // m_offset and m_length locate the body.
    QByteArray m_body;
    QList<EMAIL_MultiPart *> m_subParts;   // owned
    EMAIL_MultiPart *m_parent;             // not owned
    QString m_path;
    int m_offset = 0, m_length = 0;
    // A new part counts as downloaded; the flag is cleared when a header reports an attachment
    // that is still to be fetched.
    bool m_inMemory = false, m_encoded = false, m_attDownloaded = true;
    QString m_method, m_asAttName;
    // -1 stands for an unknown size: no free-space check is made before the body is written out,
    // and no size goes into the header.
    int m_attSize = -1;
    QString m_partId, m_boundary;
};

class EMAIL_MIME : public EMAIL_BasicMsg {
public:
    EMAIL_MIME() = default;
    explicit EMAIL_MIME(const QByteArray &bytes) : EMAIL_BasicMsg(bytes) {}
    explicit EMAIL_MIME(const QString &text) : EMAIL_BasicMsg(text) {}
    void setDefaultFileds() override;

    int getMultiPartCount() const { return m_message->body()->getBodyPartCount(); }
    bool getMultiPart(int n, EMAIL_MultiPart &out) const;
    void addMultiPart(const EMAIL_MultiPart &part, int position);
    bool setMultiPart(const EMAIL_MultiPart &part, int position, bool replace);
    bool removeMultiPart(int n) { return m_message->body()->removeBodyPart(n); }
    // The two entity converters call the matching header converter first and then handle children
    // or body. A field added to one direction needs its counterpart in the other, or it is lost
    // when a part is fetched and put back.
    static void entityToMulitPart(const EMAIL_Entity *entity, EMAIL_MultiPart &out);
    static void setHeadToMultiPart(EMAIL_Header *header, EMAIL_MultiPart &out);
    static void mulitPartToEntity(const EMAIL_MultiPart &part, EMAIL_Entity &target, int position);
    static void setHeadFromMultiPart(const EMAIL_MultiPart &part, EMAIL_Header *header);
    QCString getBoundary() const;

    bool hasAttachment() const;
    int getAttachNum() const;
    bool isCompleteMessage() const;
    using EMAIL_BasicMsg::getBody;
    // The overloads declared here would hide the getBody forms of the base class without the using
    // declaration above.
    int getBody(QFile *out) const;
    int getBody(QString &out, int charset) const;
    int getBodyPartId(QString &id) const;
    // mode 0 asks for the text and uses charset, where 0 selects the message's own; any other mode
    // asks for the part id.
    int getBodyOrPartId(QString &body, QString &id, int mode, int charset) const;
    int getICalendar(QFile *out) const;
    int getCalendarPartId(QString &id) const;
    int getCalendarOrPartId(QFile *out, QString &id, int mode) const;
    static int getIcsPart(const QString &icsFile, const QString &text, const QString &method,
                          EMAIL_MultiPart *textPart, EMAIL_MultiPart *calendarPart);
    void setRawBody(const QCString &raw);
    static int convertFileToMulitPart(const QString &path, EMAIL_MultiPart &out);

private:
    static bool isMultipartType(int type, int subtype);
};
