#pragma once
// A folder of an account with its cached message list (ids and states in the folder's sort
// order). Every message operation goes through the folder that holds the message, so that the
// row, the message file and the cached list stay in step.
#include "dbstore.h"

#include <QList>
#include <QObject>

class EMAIL_Account;
class EMAIL_MIME;
class QFile;

struct EMAIL_STRUCT_MESSAGE_ID_STATUS_CONTENT_T {
    u32 id = 0;
    u32 status = 0;
    QString text;
    QString subject;
    QString from;
    QString to;
    u32 size = 0;
    u32 messageClass = 0;
    u32 priority = 0;
    u32 date = 0;
};

class EMAIL_Folder : public QObject {
    Q_OBJECT
public:
    explicit EMAIL_Folder(EMAIL_Account *owner = nullptr);
    ~EMAIL_Folder() override = default;

    virtual int updateMessageStatus(const EMAIL_STRUCT_MESSAGE_ID_STATUS_S &entry);
    virtual int deleteMessage(u32 id, bool completely);
    virtual int deleteAllMessages();
    virtual QString getDisplayName() const { return QString(); }
    virtual void getUnseenAndTotal(u16 &unseen, u16 &total) const;
    virtual u32 getMessageStatus(u32 id) const;
    virtual void getMessageIDList(QList<u32> &out) const;
    virtual bool getMessageIndex(u32 id, u32 &index) const;
    virtual bool getMessageIDAt(int index, u32 &id) const;
    virtual int getMessageRows(int start, int count, QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_CONTENT_T> &rows, bool signal);
    virtual int setMessageStatus(u32 id, u32 status);
    virtual int moveMessage(u32 id, EMAIL_Folder *target);
    virtual void removeMessageFromList(u32 id);
    virtual void getMessageList(QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> &out) const { out = m_list; }

    EMAIL_STRUCT_FOLDERINFO_S *getFolderInfo() { return &m_row; }
    void setFolderInfo(const EMAIL_STRUCT_FOLDERINFO_S &row) { m_row = row; }
    u32 getFolderID() const { return m_row.FolderID; }
    u16 getFolderType() const { return m_row.FolderType; }
    u16 getFolderSortType() const { return m_row.FolderSortType; }
    bool isFolderViewType(u16 v) const { return m_row.FolderViewType == v; }
    bool isFolderSortType(u16 v) const { return m_row.FolderSortType == v; }
    QString storedName() const;
    int setFolderViewType(u16 v);
    int setFolderSortType(u16 v);
    int renameFolder(const QString &name);
    int refreshMessageList();
    void setLoaded() { m_loaded = true; }
    bool isLoaded() const { return m_loaded; }
    void clearLoaded() { m_loaded = false; }
    int getMessagePath(u32 id, QString &path) const { return EMAIL_DB_getMessagePath(id, path); }
    int deleteMessageRecord(u32 id, bool completely);
    int moveMessageWithStatus(u32 id, u32 folderId, u32 status);
    int insertSorted(const EMAIL_STRUCT_MESSAGE_ID_STATUS_S &entry);
    int getMessageSaveFolder(QString &path) const;
    int parseToRecord(const QString &file, EMAIL_STRUCT_MESSAGE_S &record) const;
    int insertMessage(const QString &file, EMAIL_STRUCT_MESSAGE_S &record);
    int updateMessage(const QString &file, EMAIL_STRUCT_MESSAGE_S &record);
    int addMessageFromFile(const QString &file, u32 &id, u32 messageClass);
    // Replaces the stored message record.id by a received file (the whole message for its headers),
    // keeping its id and its place in this folder.
    int updateReceivedMessage(const QString &file, EMAIL_STRUCT_MESSAGE_S &record);
    int replaceMessageFromFile(u32 id, const QString &file);
    int fillMessageRows(QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_CONTENT_T> &rows, bool signal);
    int readMessageRow(u32 id, EMAIL_STRUCT_MESSAGE_ID_STATUS_CONTENT_T &row) const;
    static QString formatDateTime(u32 seconds);
    void takeReceiptRequest(u32 id, QString &notifyTo, QString &subject);
    int insertDownloadedPart(const QString &partFile, u32 id, u32 partId);
    static int writeMessageFile(EMAIL_MIME &message, QString &path);
    // Parses a stored message file: 0, or 7 with the errno recorded.
    static int parseMessageFile(const QString &file, EMAIL_MIME &mime);
    bool isSyncable() const { return m_row.FolderSyncable != 0; }
    int setSyncable(bool on);
    EMAIL_Account *owner() const { return m_owner; }
    bool isListed(u32 id) const;

signals:
    void signalRefresh();

private slots:
    void slotEmitSignal() { emit signalRefresh(); }

protected:
    QString typeDisplayName(bool imap) const;
    EMAIL_Account *m_owner;
    EMAIL_STRUCT_FOLDERINFO_S m_row;
    QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> m_list;
    bool m_loaded = false;
};

class EMAIL_POP3Folder : public EMAIL_Folder {
public:
    using EMAIL_Folder::EMAIL_Folder;
    QString getDisplayName() const override { return typeDisplayName(false); }
};

class EMAIL_IMAPFolder : public EMAIL_Folder {
public:
    using EMAIL_Folder::EMAIL_Folder;
    QString getDisplayName() const override { return typeDisplayName(true); }
    QString getMessageUID(u32 id) const;
    int addReceivedMessage(const QString &file, EMAIL_STRUCT_MESSAGE_S &record);
    int moveToFolderAsSent(EMAIL_Folder *target, u32 id);
    int markMessageSeen(u32 id) { return setBits(id, EMAIL_STATUS_READ, 0); }
    int markListedMessageSeen(u32 id);
    int markMessageDeleted(u32 id) { return setBits(id, EMAIL_STATUS_DELETED | EMAIL_STATUS_READ, 0); }
    int unmarkMessageDeleted(u32 id) { return setBits(id, 0, EMAIL_STATUS_DELETED); }
    int markLocalMessageDeleted(u32 id);
    int unmarkLocalMessageDeleted(u32 id);
    int markMessageOversized(u32 id) { return setBits(id, EMAIL_STATUS_HEADER_ONLY, 0); }
    bool areAllMessagesDeleted() const;
    bool isNoMessageDeleted() const;

private:
    int setBits(u32 id, u32 set, u32 clear);
};

class EMAIL_AirSyncFolder : public EMAIL_POP3Folder {
public:
    using EMAIL_POP3Folder::EMAIL_POP3Folder;
    int updateMessageStatus(const EMAIL_STRUCT_MESSAGE_ID_STATUS_S &entry) override;
    int deleteMessage(u32 id, bool report) override;
    int moveMessage(u32 id, EMAIL_Folder *target) override;
};
