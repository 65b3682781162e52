/*
 * Turns mail text into linked objects and back: parse() takes the text apart and assemble() builds
 * it again. Control runs from an entity to its header and body, and from a body to its parts or
 * embedded message, which are entities themselves. Each object keeps its text in mText, either as
 * bytes of its own or as a window on bytes that mStore keeps alive. Setters such as setValue()
 * change only the structured members, so assemble() has to run before getMessage() can show the
 * change. Owners delete what hangs below them, while parent pointers only lead back up.
 */
#pragma once
// The message as a tree: an entity is a header and a body; a header is an ordered list of fields;
// a body is a leaf (text, or a byte range of the message file), a list of parts, or an embedded
// message. Texts are 8-bit, as on the wire.
#include "emailutil.h"

#include <QList>
#include <QMap>
#include <QString>

#include <cstring>
#include <ctime>

class QFile;

// Copying is disabled because derived classes own raw pointers: two copies would delete the same
// children, and the children's parent pointers would still lead to the first object.
class EMAIL_BaseComponent {
public:
    EMAIL_BaseComponent() = default;
    EMAIL_BaseComponent(const QCString &text, EMAIL_BaseComponent *parent) : mText(text), mParent(parent) {}
    virtual ~EMAIL_BaseComponent() = default;
    EMAIL_BaseComponent(const EMAIL_BaseComponent &) = delete;
    EMAIL_BaseComponent &operator=(const EMAIL_BaseComponent &) = delete;

    virtual void assemble() = 0;
    virtual void parse() = 0;
    virtual void setString(const QCString &text)
    {
        mText = text;
        // An empty mStore marks the text as its own. If the old store stayed, the new text could
        // be taken for a window and store() would name bytes that no longer belong to it.
        mStore.clear();
    }
    // The text becomes length bytes at data, which lie inside store: parsing hands each part a
    // window on the message instead of a copy at every level of the tree.
    void setWindow(const QCString &store, const char *data, int length);

    // Always bytes of its own: a window is copied out the first time it is read from outside.
    const QCString &getMessage() const
    {
        // This may write mText and mStore although the method is const, which is why both are
        // mutable. The reference returned is to the member itself, so it shows later changes and
        // ends with the object.
        ownText();
        return mText;
    }
    EMAIL_BaseComponent *getParent() const { return mParent; }
    // Sets the back pointer only. The child is not entered in any list of the parent, and
    // ownership does not move.
    void setParent(EMAIL_BaseComponent *parent) { mParent = parent; }

protected:
    bool isWindow() const;
    // What keeps the text's bytes alive: the store of a window, else the text itself.
    const QCString &store() const { return isWindow() ? mStore : mText; }
    void ownText() const;

    mutable QCString mText;
    mutable QCString mStore;   // the bytes a window lies in; empty when the text is its own
    EMAIL_BaseComponent *mParent = nullptr;   // not owned
};

// A plain field has no inner structure, so its parse() merely sets the flag. Typed fields override
// parse() and assemble() to convert between mValue and members of their own.
class EMAIL_Field : public EMAIL_BaseComponent {
public:
    EMAIL_Field() = default;
    EMAIL_Field(const QCString &text, EMAIL_BaseComponent *parent) : EMAIL_BaseComponent(text, parent) {}
    void assemble() override;
    void parse() override { mParsed = 1; }

    const QCString &getName() const { return mName; }
    void setName(const QCString &name) { mName = name; }
    const QCString &getValue() const { return mValue; }
    // Only mValue changes: mParsed and whatever a typed field took from the former value stay as
    // they were.
    void setValue(const QCString &value) { mValue = value; }
    bool isParsed() const { return mParsed != 0; }
    void setParsed(int parsed) { mParsed = parsed; }

protected:
    int mParsed = 0;
    QCString mName;
    QCString mValue;
};

// One entry of an address list. mTexts is a list so that a group can carry several addresses under
// one mGroupName; a new entry is a SINGLE without texts.
struct EMAIL_Address {
    enum { SINGLE = 1, GROUP = 2 };
    int mKind = SINGLE;
    QCString mGroupName;
    QList<QCString> mTexts;

    static QCString getRouteAddress(const QCString &text);
};

class EMAIL_AddrList : public EMAIL_Field {
public:
    EMAIL_AddrList() = default;
    EMAIL_AddrList(const QCString &text, EMAIL_BaseComponent *parent) : EMAIL_Field(text, parent) {}
    // QList does not delete the objects its pointers lead to, so the entries have to be released
    // through clear().
    ~EMAIL_AddrList() override { clear(); }
    void assemble() override;
    void parse() override;
    const QList<EMAIL_Address *> &addresses() const { return mAddressList; }
    // Counts entries, not address texts: a group with three texts and one single address give 2,
    // not 4.
    int count() const { return mAddressList.size(); }

private:
    void clear();
    QList<EMAIL_Address *> mAddressList;   // owned
};

// The type is held twice, as numbers and as strings, and the two have to agree. The initial values
// pair 1 and 1 with text and plain, so an object that was never parsed already describes
// text/plain.
class EMAIL_ContentType : public EMAIL_Field {
public:
    EMAIL_ContentType() = default;
    EMAIL_ContentType(const QCString &text, EMAIL_BaseComponent *parent) : EMAIL_Field(text, parent) {}
    void assemble() override;
    void parse() override;

    void createBoundary();
    void setBoundary(const QCString &b) { mBoundary = b; }
    const QCString &getBoundary() const { return mBoundary; }
    bool setType(int type);
    bool setSubType(int subtype);
    void setTypeStr(const QCString &t);
    void setSubTypeStr(const QCString &t);
    int getType() const { return mType; }
    int getSubType() const { return mSubType; }
    const QCString &getTypeStr() const { return mTypeStr; }
    const QCString &getSubTypeStr() const { return mSubTypeStr; }
    // Hides EMAIL_Field::getName(), which is not virtual, so the pointer's static type decides:
    // through EMAIL_ContentType this reads the name parameter, through EMAIL_Field the same call
    // gives the name of the header field. setName() is split in the same way.
    QCString getName() const { return param("name"); }
    QCString getStart() const { return param("start"); }
    void setName(const QCString &name);
    void setStart(const QCString &start);
    int getCharset() const;
    bool setCharset(int charset);
    void setCharset(const QCString &charset);
    bool isCharsetExist() const { return mParams.contains("charset"); }
    // Keys are stored in lower case because lookups such as isCharsetExist() compare exactly.
    // Inserting Charset and later charset leaves one entry, with the second value.
    void insertParam(const QCString &name, const QCString &value) { mParams[name.toLower()] = value; }
    void setMethod(const QCString &method);
    const QCString &getMethod() const { return mMethod; }
    QCString param(const QCString &name) const;

private:
    // Sorted by key, so the order in which parameters were inserted is lost. The boundary and the
    // method have members of their own, and setBoundary() does not touch this map.
    QMap<QCString, QCString> mParams;
    QCString mTypeStr = "text";
    QCString mSubTypeStr = "plain";
    int mType = 1;
    int mSubType = 1;
    QCString mBoundary;
    QCString mMethod;
};

class EMAIL_DispositionType : public EMAIL_Field {
public:
    EMAIL_DispositionType() = default;
    EMAIL_DispositionType(const QCString &text, EMAIL_BaseComponent *parent) : EMAIL_Field(text, parent) {}
    void assemble() override;
    void parse() override;
    // Setting the type or the file name marks the field as parsed, since its members now hold the
    // content. Writing the public members directly leaves the flag alone.
    void setType(int type) { mType = type; mParsed = 1; }
    void setFileName(const QCString &name) { mFileName = name; mParsed = 1; }

    // While an object of this lives, file names are written quoted: the message is assembled to
    // go out, and other mail programs read an unquoted name with blanks or an encoded word in it
    // as no name at all. Stored messages keep the unquoted form.
    class SendableNames {
    public:
        // A counter rather than a flag lets these objects nest: two of them take it from 0 to 2,
        // and when the inner one ends it is 1, so quoting stays on. A copy would lower the count
        // without having raised it, hence the deleted copy operations.
        SendableNames() { ++s_sendable; }
        ~SendableNames() { --s_sendable; }
        SendableNames(const SendableNames &) = delete;
        SendableNames &operator=(const SendableNames &) = delete;
    };

    int mType = 0;            // nonzero: attachment
    QCString mFileName;

private:
    // Shared by all disposition fields in the program, so a living SendableNames also affects
    // other messages assembled in the meantime. Keep its scope close around the assembly.
    static int s_sendable;
};

class EMAIL_DateTime : public EMAIL_Field {
public:
    // struct tm does not initialise itself. All zeros is no real date, because tm_mday starts at
    // 1; in tm_year, 0 means 1900.
    EMAIL_DateTime() { std::memset(&mTime, 0, sizeof mTime); }
    EMAIL_DateTime(const QCString &text, EMAIL_BaseComponent *parent);
    void assemble() override;
    void parse() override;
    unsigned long getTime() const;
    struct tm getTmTime() const { return mTime; }
    void setTime(unsigned long seconds);
    int getZone() const { return mZone; }

private:
    struct tm mTime;
    // A zone written +0530 is 5 * 60 + 30 = 330 here, and -0500 is -300.
    int mZone = 0;            // minutes east of UTC
};

class EMAIL_Header : public EMAIL_BaseComponent {
public:
    EMAIL_Header() = default;
    EMAIL_Header(const QCString &text, EMAIL_BaseComponent *parent) : EMAIL_BaseComponent(text, parent) {}
    ~EMAIL_Header() override;
    void assemble() override;
    void parse() override;

    EMAIL_Field *createField(const QCString &name);
    EMAIL_Field *getField(const QCString &name) const;
    // setPlain() and setCte() use the result without a null check, so this must deliver a field
    // even for a name the header does not have yet. getField() is const and cannot add one.
    EMAIL_Field *field(const QCString &name);
    // The field joins the owned list, so it must come from new and must not belong to another
    // header.
    void addField(EMAIL_Field *f);
    // Removes every field of that name.
    void removeField(const QCString &name);
    const QList<EMAIL_Field *> &fields() const { return mFieldList; }
    EMAIL_ContentType *contentType();
    EMAIL_DispositionType *contentDisposition();
    EMAIL_ContentType *getContentType() const;
    int getCte() const;

    // Typed accessors.
    void setTo(const QCString &v) { setAddr("To", v); }
    void setCc(const QCString &v) { setAddr("Cc", v); }
    void setBcc(const QCString &v) { setAddr("Bcc", v); }
    void setFrom(const QCString &v) { setAddr("From", v); }
    void setSender(const QCString &v) { setAddr("Sender", v); }
    void setReplyTo(const QCString &v) { setAddr("Reply-To", v); }
    EMAIL_AddrList *getTo() const { return getAddr("To"); }
    EMAIL_AddrList *getCc() const { return getAddr("Cc"); }
    EMAIL_AddrList *getBcc() const { return getAddr("Bcc"); }
    EMAIL_AddrList *getFrom() const { return getAddr("From"); }
    EMAIL_AddrList *getSender() const { return getAddr("Sender"); }
    EMAIL_AddrList *getReplyTo() const { return getAddr("Reply-To"); }
    void setDate(unsigned long seconds);
    EMAIL_DateTime *getDate() const;
    EMAIL_DispositionType *getContentDisposition() const;
    void setMethod(const QCString &m) { contentType()->setMethod(m); }
    // Not const, unlike the other getters, because it goes through contentType(), which may change
    // the header. Use getContentType() where the header must stay untouched.
    QCString getMethod() { return contentType()->getMethod(); }
    void setCte(int cte) { field("Content-Transfer-Encoding")->setValue(EMAIL_Util::cteEnumToStr(cte)); }

    void setSubject(const QCString &v) { setPlain("Subject", v); }
    QCString getSubject() const { return getPlain("Subject"); }
    void setXMailer(const QCString &v) { setPlain("X-Mailer", v); }
    QCString getXMailer() const { return getPlain("X-Mailer"); }
    void setXPriority(const QCString &v) { setPlain("X-Priority", v); }
    int getXPriority() const;
    void setContentId(const QCString &v) { setPlain("Content-Id", v); }
    QCString getContentId() const { return getPlain("Content-Id"); }
    void setMimeVersion(const QCString &v) { setPlain("Mime-Version", v); }
    QCString getMimeVersion() const { return getPlain("Mime-Version"); }
    void setContentLocation(const QCString &v) { setPlain("Content-Location", v); }
    QCString getContentLocation() const { return getPlain("Content-Location"); }
    void setContentDescription(const QCString &v);
    QCString getContentDescription() const { return getPlain("Content-Description"); }
    void setPartID(const QCString &v) { setPlain("X-MESSAGE-PARTID", v); }
    QCString getPartID() const { return getPlain("X-MESSAGE-PARTID"); }
    void setASAttName(const QCString &v) { setPlain("X-BRX-AS-Attn-Name", v); }
    QCString getASAttName() const { return getPlain("X-BRX-AS-Attn-Name"); }

    // Private fields kept inside stored messages.
    void setSmartSendInfo(unsigned folderId, unsigned messageId, unsigned length, int type);
    // The number alone cannot tell a stored 0 from a value that could not be read, so pass ok
    // where that matters.
    unsigned getSmartSendRefFolderID(bool *ok = nullptr) const { return getUInt("X-BRX-Smart-Send-RefFolderID", ok); }
    unsigned getSmartSendRefMessageID(bool *ok = nullptr) const { return getUInt("X-BRX-Smart-Send-RefMessageID", ok); }
    unsigned getSmartSendDataLength(bool *ok = nullptr) const { return getUInt("X-BRX-Smart-Send-Data-Length", ok); }
    int getSmartSendType(bool *ok = nullptr) const;
    int getOperation() const;
    void removeSmartDataInfo();
    void setBodySize(int size) { setPlain("X-BRX-Message-Body-Size", QCString::number(size)); }
    // The number is stored as decimal text. Passing 0 still writes a field, with the text 0;
    // removeBodyTruncatedInfo() is the separate call for taking the information out.
    void setBodyTruncated(int t) { setPlain("X-BRX-Message-Body-Truncated", QCString::number(t)); }
    int getBodySize(bool *ok = nullptr) const;
    int getBodyTruncated(bool *ok = nullptr) const;
    void removeBodyTruncatedInfo();
    void setAttUndownloaded();
    bool isAttDownloaded() const;
    void setAttSize(int size);
    int getAttSize() const;
    void setSmartForwardInfo(const QCString &uid, int folderId, int refMessageId, int length);
    bool getSmartForwardInfo(QCString &uid, int &folderId, int &refMessageId, int &length) const;
    void removeSmartForwardInfo();
    EMAIL_Field *getReadReceiptTo() const;
    void clearReadReceiptTo();
    void asSendable(bool removeBcc);

private:
    void setAddr(const QCString &name, const QCString &value);
    EMAIL_AddrList *getAddr(const QCString &name) const;
    // Writes the field's value only. The header's own text stays as it was until assemble() runs.
    void setPlain(const QCString &name, const QCString &value) { field(name)->setValue(value); }
    QCString getPlain(const QCString &name) const;
    unsigned getUInt(const QCString &name, bool *ok) const;
    // The list order is the field order, and a name may occur more than once. Pointers handed out
    // by the getters stay the header's property, so do not delete them or keep them past
    // removeField() or the header's end.
    QList<EMAIL_Field *> mFieldList;   // owned
};

// Walks a header text forwards: each nextField() call delivers one field in out, and mPos
// remembers where the next call goes on. There is no way back, so a second pass needs a new
// object.
class EMAIL_Header_Parser {
public:
    explicit EMAIL_Header_Parser(const QCString &text) : mText(text) {}
    bool nextField(QCString &out);

private:
    QCString mText;
    int mPos = 0;
};

// Declared ahead because the types refer to each other: an entity points to its body, and a body
// points to further entities.
class EMAIL_Body;

class EMAIL_Entity : public EMAIL_BaseComponent {
public:
    EMAIL_Entity();
    EMAIL_Entity(const QCString &text, EMAIL_BaseComponent *parent);
    ~EMAIL_Entity() override;
    // Assembles without a file and drops the int result; callers who need that result call the
    // other overload.
    void assemble() override { assemble(nullptr); }
    int assemble(QFile *file);
    void parse() override;
    // data stays at the beginning of the whole buffer and start moves, so positions remain offsets
    // that can also be used in the file named by path.
    void parse(const char *data, int start, int length, const QString &path);
    EMAIL_Header *header() const { return mHeader; }
    EMAIL_Body *body() const { return mBody; }

protected:
    EMAIL_Header *mHeader;   // owned
    EMAIL_Body *mBody;       // owned
};

// Adds no behaviour to EMAIL_Entity, and neither does EMAIL_BodyPart. The separate types keep an
// embedded message apart from a part in a body's list.
class EMAIL_Message : public EMAIL_Entity {
public:
    EMAIL_Message() = default;
    EMAIL_Message(const QCString &text, EMAIL_BaseComponent *parent) : EMAIL_Entity(text, parent) {}
};

class EMAIL_BodyPart : public EMAIL_Entity {
public:
    EMAIL_BodyPart() = default;
    EMAIL_BodyPart(const QCString &text, EMAIL_BaseComponent *parent) : EMAIL_Entity(text, parent) {}
};

class EMAIL_Body : public EMAIL_BaseComponent {
public:
    EMAIL_Body() = default;
    EMAIL_Body(const QCString &text, EMAIL_BaseComponent *parent);
    ~EMAIL_Body() override;
    void setString(const QCString &text) override;
    void parse() override;
    void parse(const char *data, int start, int length, const QString &path);
    // Splits the body's own text, so positions count from its first byte. mText is read directly,
    // not through getMessage(), which would copy a window.
    void formBodyPartList() { formBodyPartList(mText.constData(), 0, mText.size()); }
    bool formBodyPartList(const char *data, int start, int length);
    // Looks between pos and end and reports through the last three arguments. last sets the
    // closing delimiter apart: with the boundary b, MIME writes --b before each part and --b--
    // after the final one.
    bool getBoundaryPos(const char *data, int pos, int end, int &start, int &next, bool &last);
    // The bytes are const and may be shared with other windows, so line breaks are cut off by
    // narrowing the range to first and last, not by editing the data.
    static void stripCRLF(const char *data, int start, int end, int &first, int &last);
    void assemble() override { assemble(nullptr); }
    int assemble(QFile *file);

    int getBodyPartCount() const { return mBodyPartList.size(); }
    // A part in the list belongs to the body, so it must come from new and must not sit in another
    // body as well.
    bool addBodyPart(EMAIL_BodyPart *part, int index = -1);
    bool removeBodyPart(int index);
    EMAIL_BodyPart *getBodyPart(int index) const;
    // Null unless the body holds an embedded message, which getBodyPartCount() does not include.
    EMAIL_Message *getMessage822() const { return mMessage; }
    bool isInMemory() const { return mInMemory; }
    void getBodyInfo(QString &path, int &offset, int &length, bool &encoded) const;
    void setBodyInfo(const QString &path, int offset, int length, bool encoded);
    int getStringFromFile(QCString &out) const;

    // Whether a leaf body keeps its bytes exactly (8bit, binary, and non-text content that is not
    // base64); only the others lose leading and trailing line breaks.
    static bool keepsBytes(const EMAIL_Header *header, const EMAIL_ContentType *ct);
    // The body is a multipart body shown as one text part (no boundary, or one that never occurs).
    bool isSynthesized() const { return mSynthesized; }

private:
    bool isMultipart(const EMAIL_ContentType *ct) const;
    void formTextPart(const char *data, int start, int length, const EMAIL_Header *header);
    QList<EMAIL_BodyPart *> mBodyPartList;   // owned
    EMAIL_Message *mMessage = nullptr;       // owned
    QCString mBoundary;
    // Offset and length belong together with mPath and describe a byte range of that file: offset
    // 500 with length 200 covers bytes 500 to 699.
    int mOffset = 0;
    int mLength = 0;
    QString mPath;
    bool mInMemory = true;
    bool mEncoded = true;
    // When set, the part in the list was made up for display, so a part count of 1 does not prove
    // that the source had a delimiter.
    bool mSynthesized = false;
    // Entities and bodies parse each other in turn, and each level of nesting takes stack, so the
    // depth has to be bounded.
    bool mTooDeep = false;   // nested past the limit: kept as its bytes, not parsed
};
