#pragma once
// The mail store's rows in the mail database: accounts ("vpeacc"), folders ("ifolder"), messages
// ("imail") and server tracking ("itrack"), with the files the rows point to.
//
// Results: 0 success, 1 no such row, 7 a system error (errno recorded with DB_SetLastSystemError),
// 11 no free message folder, 12 no memory, 201 no account, 202 no folder, -1 for look-ups that
// only find or do not find; other values are database errors passed through. A last bool `own`
// says whether a routine that changes one row runs in a transaction of its own.
#include "accountinfo.h"

#include <QList>
#include <QString>
#include <QStringList>

class EMAIL_MIME;

enum {
    EMAIL_DB_OK = 0, EMAIL_DB_NO_ROW = 1, EMAIL_DB_SYSTEM = 7, EMAIL_DB_FOLDERS_FULL = 11, EMAIL_DB_NO_MEMORY = 12,
    EMAIL_DB_NO_ACCOUNT = 201, EMAIL_DB_NO_FOLDER = 202
};

enum {
    EMAIL_FOLDER_INBOX = 1, EMAIL_FOLDER_DRAFTS = 2, EMAIL_FOLDER_OUTBOX = 4, EMAIL_FOLDER_SENT = 8,
    EMAIL_FOLDER_TRASH = 16, EMAIL_FOLDER_PERSONAL = 32
};

enum {
    EMAIL_SORT_FROM = 0, EMAIL_SORT_TO = 1, EMAIL_SORT_SUBJECT = 2, EMAIL_SORT_TIME = 3, EMAIL_SORT_SIZE = 4,
    EMAIL_SORT_PRIORITY = 5
};

enum {
    EMAIL_STATUS_FETCHED = 0x1, EMAIL_STATUS_READ = 0x2, EMAIL_STATUS_ANSWERED = 0x4, EMAIL_STATUS_FLAGGED = 0x8,
    EMAIL_STATUS_DELETED = 0x10, EMAIL_STATUS_DRAFT = 0x20, EMAIL_STATUS_ATTACHMENT = 0x80,
    EMAIL_STATUS_LOCAL_ONLY = 0x800, EMAIL_STATUS_OUTBOX_A = 0x4000, EMAIL_STATUS_OUTBOX_B = 0x8000,
    EMAIL_STATUS_HEADER_ONLY = 0x10000
};

enum { EMAIL_TRACK_SERVER_DELETED = 0x2000 };

enum { EMAIL_FOLDER_NAME_LEN = 33, EMAIL_MSG_TEXT_LEN = 40 };

struct EMAIL_STRUCT_FOLDERINFO_S {
    u32 AccountID;
    u32 FolderID;
    u16 FolderName[EMAIL_FOLDER_NAME_LEN];
    u16 FolderType;
    u16 FolderViewType;
    u16 FolderSortType;
    u16 FolderSyncable;
};

struct EMAIL_STRUCT_MESSAGE_S {
    u32 FolderID;
    const char *UID;            // not owned; only read by insertion
    u32 id;
    u32 Date;
    u16 From[EMAIL_MSG_TEXT_LEN];
    u16 To[EMAIL_MSG_TEXT_LEN];
    u16 Subject[EMAIL_MSG_TEXT_LEN];
    u32 Status;
    u32 Size;
    u32 Priority;
    u32 MessageClass;
    const char *Path;           // not owned: the message folder
};

struct EMAIL_STRUCT_TRACK_S {
    u32 FolderID;
    u32 MailID;
    const char *MailUID;        // not owned
    u32 Status;
};

struct EMAIL_STRUCT_MESSAGE_ID_STATUS_S {
    u32 id;
    u32 status;
};

struct EMAIL_STRUCT_MESSAGE_ID_DATE_S {
    u32 id;
    u32 Date;
};

struct EMAIL_STRUCT_MESSAGE_ID_UID_STATUS_S {
    u32 id = 0;
    QString uid;
    u32 status = 0;
    unsigned char onServer = 0;
    u32 extra1 = 0;
    u32 extra2 = 0;
};

struct EMAIL_STRUCT_FOLDERIDTYPE_S {
    u16 FolderName[EMAIL_FOLDER_NAME_LEN];
    u32 FolderID;
    u16 FolderType;
};

// Tables.
int EMAIL_DB_createAccountTable();
int EMAIL_DB_createFolderTable();
int EMAIL_DB_createMailTable();
int EMAIL_DB_createTrackTable();
int EMAIL_DB_createTables();
// The index that gives a sort type's order; null for a type without one.
const char *EMAIL_DB_sortIndexName(int sortType);

// Account rows.
int EMAIL_DB_insertAccountData(EMAIL_STRUCT_ACCOUNTHEAD_S &head, bool own);
int EMAIL_DB_removeAccountData(u32 id, bool own);
int EMAIL_DB_updateAccountData(const EMAIL_STRUCT_ACCOUNTHEAD_S &head, bool own);
int EMAIL_DB_updateAccountIsDefaultByID(u32 id, int isDefault, bool own);
int EMAIL_DB_updateAccountNameByID(u32 id, const u16 *name, bool own);
int EMAIL_DB_getAccountDataByID(EMAIL_STRUCT_ACCOUNTHEAD_S &head, bool own);
int EMAIL_DB_getDefaultAccountData(EMAIL_STRUCT_ACCOUNTHEAD_S &head, bool own);
int EMAIL_DB_getAccountList(QList<EMAIL_STRUCT_ACCOUNTHEAD_S> &list);
int EMAIL_DB_locateAccountPosition(u32 &id);
int EMAIL_DB_isAccountHasRecord(bool &has);

// Accounts as a whole.
int EMAIL_DB_addAccount(EMAIL_STRUCT_ACCOUNTINFO_S &account);
int EMAIL_DB_resetAccount(EMAIL_STRUCT_ACCOUNTINFO_S &account);
int EMAIL_DB_updateAccount(EMAIL_STRUCT_ACCOUNTINFO_S &account);
int EMAIL_DB_updateAccount(const EMAIL_STRUCT_ACCOUNTHEAD_S &oldHead, EMAIL_STRUCT_ACCOUNTINFO_S &account,
                           const QList<EMAIL_STRUCT_FOLDERIDTYPE_S> &folders);
int EMAIL_DB_deleteAccount(u32 id, const QList<u32> &folderIds);
int EMAIL_DB_setDefaultAccountByID(u32 oldId, u32 newId);
int EMAIL_DB_getAccountByID(EMAIL_STRUCT_ACCOUNTINFO_S &account);

// Folder rows.
int EMAIL_DB_insertFolderData(EMAIL_STRUCT_FOLDERINFO_S &folder, bool own);
int EMAIL_DB_removeFolderData(u32 id, bool own);
int EMAIL_DB_updateFolderData(const EMAIL_STRUCT_FOLDERINFO_S &folder, bool own);
int EMAIL_DB_updateFolderName(u32 id, const u16 *name, bool own);
int EMAIL_DB_updateFolderType(u32 id, u16 type, bool own);
int EMAIL_DB_updateFolderViewType(u32 id, u16 viewType, bool own);
int EMAIL_DB_updateFolderSortType(u32 id, u16 sortType, bool own);
int EMAIL_DB_getFolderDataByID(EMAIL_STRUCT_FOLDERINFO_S &folder);
int EMAIL_DB_getFolderListByAccountID(QList<EMAIL_STRUCT_FOLDERINFO_S> &list, u32 accountId, u16 type, bool byType,
                                      bool own);
int EMAIL_DB_locateFolderPosition(u32 accountId, u32 &folderId);
int EMAIL_DB_getFoderIDByType(u32 accountId, u16 type, u32 &folderId);

// Local folder sets.
int EMAIL_DB_createPop3LocalFolders(u32 accountId);
int EMAIL_DB_createImapLocalFolders(const EMAIL_STRUCT_ACCOUNTINFO_S &account);
int EMAIL_DB_createAirsyncLocalFolders(u32 accountId);
int EMAIL_DB_createDraftsAndSentItemsFolders(const EMAIL_STRUCT_ACCOUNTINFO_S &account, u16 which,
                                             const QList<EMAIL_STRUCT_FOLDERIDTYPE_S> &folders, bool force);
int EMAIL_DB_updateLocalFolders(const EMAIL_STRUCT_ACCOUNTHEAD_S &oldHead, const EMAIL_STRUCT_ACCOUNTINFO_S &account,
                                const QList<EMAIL_STRUCT_FOLDERIDTYPE_S> &folders);
int EMAIL_DB_deleteLocalFolders(u16 mask, const QList<EMAIL_STRUCT_FOLDERIDTYPE_S> &folders);
int EMAIL_DB_deleteLocalFolders(const QList<EMAIL_STRUCT_FOLDERIDTYPE_S> &folders);
int EMAIL_DB_deleteLocalFolders(const QList<u32> &folderIds);
bool EMAIL_DB_isFolderCreated(const QString &name, const QList<EMAIL_STRUCT_FOLDERIDTYPE_S> &folders, u32 &folderId);
bool EMAIL_DB_getDraftsFolder(u16 type, const QList<EMAIL_STRUCT_FOLDERIDTYPE_S> &folders, u32 &folderId);

// Message rows and their files.
int EMAIL_DB_insertMailData(const QString &folder, const QString &source, EMAIL_STRUCT_MESSAGE_S &message, bool own);
int EMAIL_DB_updateMailData(const QString &folder, const QString &source, EMAIL_STRUCT_MESSAGE_S &message, bool own);
int EMAIL_DB_readMaildata(u32 id, EMAIL_STRUCT_MESSAGE_S &message);
int EMAIL_DB_deleteMailData(u32 id, bool own);
int EMAIL_DB_deleteMailDataAndServer(u32 id, bool own);
int EMAIL_DB_deleteMailDataCompletely(u32 id);
int EMAIL_DB_deleteMessagesInFolderAux(u32 folderId, bool unused = false);
int EMAIL_DB_updateMessageStatus(u32 id, int status, bool own);
int EMAIL_DB_updateMessageFolderID(u32 id, u32 folderId, bool own);
int EMAIL_DB_updateMessageFolderIDAndStatus(u32 id, int status, u32 folderId, bool own);
int EMAIL_DB_getMessagePath(u32 id, QString &path);
int EMAIL_DB_getMessageClass(u32 id, int &messageClass);
int EMAIL_DB_getMessageIDList(u32 folderId, QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> &list, int sortType);
int EMAIL_DB_getAllMessageIDList(QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> &list);
int EMAIL_DB_getMessageIDDateList(u32 folderId, QList<EMAIL_STRUCT_MESSAGE_ID_DATE_S> &list);
int EMAIL_DB_locateMsgPosition(int sortType, u32 folderId, u32 &id);
int EMAIL_DB_Mime2Msg(const EMAIL_MIME &mime, EMAIL_STRUCT_MESSAGE_S &message);
int EMAIL_DB_headerCharset();
// The message file of a row: Path + "/" + id + ".eml".
QString EMAIL_DB_messageFile(const QString &path, u32 id);

// Track rows.
int EMAIL_DB_insertTrackData(const EMAIL_STRUCT_TRACK_S &track, bool own);
int EMAIL_DB_deleteTrackDataByMessageID(u32 id, bool own);
int EMAIL_DB_updateTrackStatusByMessageID(u32 id, u32 status, bool own);
int EMAIL_DB_getMessageUIDByID(u32 id, QString &uid);
int EMAIL_DB_getMessageIDUIDList(u32 folderId, QList<EMAIL_STRUCT_MESSAGE_ID_UID_STATUS_S> &list);
int EMAIL_DB_getDownloadUIDList(u32 folderId, QStringList &list);
// UIDs of the folder's messages that are stored whole (their row is there, not headers only).
int EMAIL_DB_getWholeDownloadUIDList(u32 folderId, QStringList &list);
// UIDs of the folder's messages stored as their headers only (over the size limit when received).
int EMAIL_DB_getHeaderOnlyDownloadUIDList(u32 folderId, QStringList &list);
