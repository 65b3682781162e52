#pragma once
// The IMAP job: one server operation at a time for the bound account (login, folder selection,
// folder list synchronisation, folder create/rename/delete, new-mail check, message sync, fetch,
// flags, delete, purge, move, upload). Each is a chain of requests driven by the tagged answers;
// results go into the mail store, progress goes out as progress records.
#include "emailaccount.h"
#include "emailcommand.h"
#include "emailimapclient.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QTimer>

class EMAIL_TempFile;

struct EMAIL_STRUCT_FOLDER_ID_UNSEEN_AMOUNT_T {
    UINT32 folderId = 0;
    QString name;
    UINT32 unseenCount = 0;
    UINT32 totalCount = 0;
};

class EMAIL_IMAPTask : public QObject {
    Q_OBJECT
public:
    enum Kind {
        KindIdle = 0, KindCreateFolder = 1, KindRenameFolder = 2, KindDeleteFolder = 3, KindLogin = 4, KindSelect = 5,
        KindSyncFolders = 6, KindCheckNew = 8, KindDeleteMessages = 9, KindPurge = 11, KindSyncMessages = 12,
        KindMove = 14, KindMoveOutbox = 15, KindMarkSeen = 17, KindDeleteMessage = 18, KindFetch = 19,
        KindUndelete = 20, KindAppend = 21, KindReplace = 22
    };
    enum { ResponseTimeout = 180000, UploadChunk = 32768 };

    static EMAIL_IMAPTask *getIMAPTask();
    EMAIL_IMAPTask();
    ~EMAIL_IMAPTask() override;

    void setAccount(EMAIL_Account *account) { m_account = account; }
    void login(int);
    int selectFolder(EMAIL_Folder *folder, bool force, bool &done);
    int loginState(EMAIL_Account *account) const;
    void stop();
    void abort();

    void syncFolders();
    void createFolder(const QString &name);
    void renameFolder(EMAIL_Folder *folder, const QString &newName);
    void deleteFolder(EMAIL_Folder *folder);
    void checkNewMessages();

    void syncMessages();
    void fetchMessage(UINT32 id);
    void markMessageSeen(UINT32 id);
    void deleteMessage(UINT32 id);
    void undeleteMessage(UINT32 id);
    bool deleteMessages(const QValueList<UINT32> &ids);
    bool purgeMessages();
    void moveMessage(UINT32 id, EMAIL_Folder *target);
    void moveOutboxMessage(EMAIL_Folder *target, UINT32 id);
    void appendMessage(const QString &path);
    void replaceMessage(UINT32 id, const QString &path);

    QString serverName(const QString &localName);
    QString localName(const QString &serverName);
    QString rootPath();
    int kind() const { return m_kind; }
    EMAIL_Folder *selectedFolder() const { return m_selectedFolder; }
    const EMAIL_STRUCT_PROGRESS_DATA_T &lastProgress() const { return m_progress; }
    // Where the last UIDVALIDITY seen for each folder is kept.
    static QString uidValidityFile();

signals:
    void progress(EMAIL_STRUCT_PROGRESS_DATA_T &);
    void unseenAndMessages(EMAIL_STRUCT_FOLDER_ID_UNSEEN_AMOUNT_T &);

public slots:
    void slotBeginSendImapRequest(UINT16 requestKind);
    void slotListFolder(EMAIL_STRUCT_FOLDER_ATTR_T &attr);
    void slotFolderStatus(EMAIL_STRUCT_FOLDER_STATUS_T &status);
    void slotResultOfIMAPRequest(UINT16 requestKind, UINT16 result);
    void slotMessageInfo(QString &uid, UINT32 flags);
    void slotBeginReceiveMessage();
    void slotMessageSize(QString &uid, UINT32 size);
    void slotErrorOfSocket(int code);
    void slotErrorOfSSL(int code);
    void slotConnected();
    void slotDisconnected();
    void slotData(int &status, const QByteArray &data);
    void slotFinish(UINT32 uid, UINT32 flags);
    void slotDataReq(int &status, QByteArray &data);

private slots:
    void slotTimeOut();

private:
    EMAIL_STRUCT_ACCOUNT_IMAP_S settings();
    EMAIL_IMAPClient *client();
    EMAIL_IMAPFolder *imapFolder(EMAIL_Folder *f) const { return dynamic_cast<EMAIL_IMAPFolder *>(f); }
    void emitProgress() { emit progress(m_progress); }
    void begin(int kind, const QString &text, int total);
    void finishJob(int error);
    void finishJobAt(int error, int current);
    void failStore(int error) { finishJob(error), stop(); }
    void reportIOError(int code);
    void reportText(const QString &text);
    bool prepareUpload(EMAIL_Folder *folder, UINT32 messageId);
    bool sendAppend(EMAIL_Folder *folder);
    void dropReceiveFile();
    void dropUploadFile();
    QString folderServerName(EMAIL_Folder *f);

    void continueSyncFolders();
    void mergeFolders();
    void specialFolders();
    void continueSpecial();
    void continueSyncMessages();
    void syncUploadNext();
    void syncFetchNew();
    void deleteNext(int index);
    void storeFetched(UINT32 uid, UINT32 flags);
    // Sets (add) or clears flags of one message of the selected folder: the single-message flag
    // jobs differ only in their kind, progress text, flags and direction.
    void storeMessageFlag(UINT32 id, UINT16 kind, const QString &text, const char *flags, bool add);

    QFile *m_uploadFile = nullptr;
    qint64 m_uploadSize = 0;
    qint64 m_uploadSent = 0;
    EMAIL_TempFile *m_receiveFile = nullptr;
    QTimer m_timer;
    QPointer<EMAIL_Account> m_account;
    QPointer<EMAIL_Folder> m_folder;
    QPointer<EMAIL_Folder> m_selectedFolder;
    QPointer<EMAIL_Folder> m_target;
    QList<EMAIL_STRUCT_FOLDER_ATTR_T> m_listResults;
    QList<EMAIL_STRUCT_FOLDER_ATTR_T> m_lsubResults;
    UINT16 m_step = 0;
    UINT16 m_kind = KindIdle;
    QString m_delimiter;
    bool m_listAnswered = false;
    QString m_folderName;
    QString m_oldServerName;
    int m_deleteIndex = 0;
    QValueList<UINT32> m_deleteIds;
    QList<EMAIL_STRUCT_MESSAGE_ID_UID_STATUS_S> m_workList;
    int m_workCursor = 0;
    UINT32 m_messageId = 0;
    QString m_uid;
    UINT32 m_serverSize = 0;
    QString m_uploadPath;
    UINT32 m_uploadStatus = 0;
    EMAIL_STRUCT_PROGRESS_DATA_T m_progress;
    EMAIL_STRUCT_FOLDER_STATUS_T m_lastStatus;
    bool m_statusSeen = false;
};
