#pragma once
// An account while the mail client runs: its row, its folders in the database's folder order,
// its settings, and the mail operations that depend on the receive server type. Folders that
// leave the list are deleted at the next event-loop turn, so a job still in a call that reached
// one never touches freed memory; jobs keep QPointer<EMAIL_Folder> across turns.
#include "dbstore.h"
#include "emailfolder.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

struct EMAIL_STRUCT_OUTBOX_ITEM_T {
    u32 folderId = 0;
    u32 messageId = 0;
    unsigned char isNew = 1;
    QString file;
    u32 messageClass = 0;
};

struct EMAIL_STRUCT_FOLDER_NAME_ID_T {
    QString name;
    u32 id;
};

struct EMAIL_STRUCT_FOLDER_NAME_ID_UNSEEN_T {
    QString name;
    u32 id;
    u16 total;
    u16 unseen;
};

class EMAIL_Account : public QObject {
    Q_OBJECT
public:
    EMAIL_Account();
    ~EMAIL_Account() override;

    virtual int loadMessageLists();
    virtual int addFolder(const EMAIL_STRUCT_FOLDERINFO_S &row);
    virtual int resortFolder(u32 folderId);
    virtual int removeFolderRows() { return 0; }
    virtual bool isSignatureAdded() { return false; }
    virtual void getSignature(QString &) {}
    virtual int saveToOutbox(EMAIL_STRUCT_OUTBOX_ITEM_T &) { return 0; }
    virtual void getEmailAddress(QString &) {}
    virtual void getNickName(QString &) {}
    virtual void getNetworkProfile(QString &) {}
    virtual void setDefaultNetworkProfile(const QString &) {}
    virtual void getRingToneFile(QString &) {}
    virtual void setDefaultRingToneFile(const QString &) {}
    virtual bool isSaveMailToPhone() { return true; }
    virtual bool isEnable() { return true; }
    virtual void setEnable(bool) {}
    virtual bool isNeedAskSendReceipt() { return true; }
    virtual void setNeedAskSendReceipt(bool) {}
    virtual void getIMSI(QString &) {}
    virtual void setDefaultIMSI(const QString &) {}
    virtual int getUnseenCount() { return 0; }
    virtual void getReceiveServerName(QString &) {}
    virtual int moveToSentItems(int, int, int) { return 0; }
    virtual void noop(int) {}
    virtual void emitRefresh() { emit signalRefresh(); }
    virtual int reloadFolderList() { return 0; }

    EMAIL_STRUCT_ACCOUNTHEAD_S &head() { return m_head; }
    void setHead(const EMAIL_STRUCT_ACCOUNTHEAD_S &h) { m_head = h; }
    u32 getAccountID() const { return m_head.id; }
    u16 getReceiveServerType() const;
    u16 getCountOfFolders() const { return static_cast<u16>(m_folders.size()); }
    const QList<EMAIL_Folder *> &folders() const { return m_folders; }
    EMAIL_Folder *getFolderByType(u16 type) const;
    EMAIL_Folder *getFolderByID(u32 id) const;
    EMAIL_Folder *getDraftsFolder() const;
    EMAIL_Folder *getSentItemsFolder() const;
    int removeFolder(EMAIL_Folder *folder);
    bool isFolderNameExist(const QString &name) const;
    void getFolderNameIdList(u32 excludeId, QList<EMAIL_STRUCT_FOLDER_NAME_ID_T> &list) const;
    int getFolderNameIdUnseenList(QList<EMAIL_STRUCT_FOLDER_NAME_ID_UNSEEN_T> &list);
    bool areAllFoldersLoaded() const;
    void getFolderIDList(QList<u32> &list) const;
    void getFolderIDTypeList(QList<EMAIL_STRUCT_FOLDERIDTYPE_S> &list) const;
    int insertFolderData(EMAIL_STRUCT_FOLDERINFO_S &row);
    int loadFolderList(bool personalOnly);
    int deleteAllFoldersData();
    int loadFolders();
    bool hasLoadedPersonalFolder() const;
    void setFolderListRefreshPending() { m_refreshPending = true; }
    bool isFolderListRefreshPending() const { return m_refreshPending; }
    void clearFolderListRefreshPending() { m_refreshPending = false; }

signals:
    void signalRefresh();

protected:
    EMAIL_Folder *makeFolder(const EMAIL_STRUCT_FOLDERINFO_S &row);
    int folderPosition(u32 folderId) const;
    void dropFolder(int index);
    int sumUnseen(const std::function<bool(const EMAIL_Folder *)> &counts) const;
    QList<EMAIL_Folder *> m_folders;   // owned
    EMAIL_STRUCT_ACCOUNTHEAD_S m_head;
    bool m_refreshPending = false;
};

class EMAIL_InternetAccount : public EMAIL_Account {
public:
    int removeFolderRows() override;
    bool isSignatureAdded() override;
    void getSignature(QString &out) override;
    void getEmailAddress(QString &out) override;
    void getNickName(QString &out) override;
    void getNetworkProfile(QString &out) override;
    void setDefaultNetworkProfile(const QString &v) override { m_profile = v; }
    void getRingToneFile(QString &out) override;
    void setDefaultRingToneFile(const QString &v) override { m_ringTone = v; }
    bool isSaveMailToPhone() override;
    bool isEnable() override;
    void setEnable(bool on) override;
    bool isNeedAskSendReceipt() override;
    void setNeedAskSendReceipt(bool on) override;
    void getIMSI(QString &out) override;
    void setDefaultIMSI(const QString &v) override { m_imsi = v; }
    void getSmtpSettings(QString &server, QString &address, QString &nickName, QString &signature, QString &user,
                         QString &password, bool &useAuth, unsigned &port, bool &useSsl);

private:
    QString m_profile, m_ringTone, m_imsi;
};

class EMAIL_POP3Account : public EMAIL_InternetAccount {
public:
    int saveToOutbox(EMAIL_STRUCT_OUTBOX_ITEM_T &req) override;
    int getUnseenCount() override;
    void getReceiveServerName(QString &out) override;
    int moveToSentItems(int, int messageId, int) override;
    void emitRefresh() override;
    int getDownloadedUIDList(QStringList &list);
    // The UIDs of messages kept whole in the account's folders: their server copies may go.
    int getWholeDownloadedUIDList(QStringList &list);
    // The UIDs of messages kept as their headers only: fetched whole once they fit the size limit.
    int getHeaderOnlyDownloadedUIDList(QStringList &list);
    int attachDownloadedPart(const QString &partFile, u32 messageId, u32 partId, u32 subPartId);
    int storeReceivedMessage(const QString &file, const QString &uid, u32 status);
};

class EMAIL_IMAPAccount : public EMAIL_InternetAccount {
public:
    int saveToOutbox(EMAIL_STRUCT_OUTBOX_ITEM_T &req) override;
    int moveToSentItems(int, int messageId, int) override;
    int addFolderRecord(EMAIL_STRUCT_FOLDERINFO_S &row);
    int clearSpecialFolderMessages(const EMAIL_STRUCT_ACCOUNTINFO_S &newSettings);
};

class EMAIL_AirSyncAccount : public EMAIL_Account {
public:
    void getSignature(QString &out) override;
    int saveToOutbox(EMAIL_STRUCT_OUTBOX_ITEM_T &req) override;
    void getEmailAddress(QString &out) override;
    void getNickName(QString &out) override;
    void getNetworkProfile(QString &out) override;
    int getUnseenCount() override;
    int moveToSentItems(int, int messageId, int) override;
    void emitRefresh() override;
    int reloadFolderList() override;
};
