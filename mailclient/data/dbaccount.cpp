// Account and folder rows, and the account-level routines that keep a row, its settings, its
// local folders and its message folder together.
#include "dbstore.h"

#include "accountfile.h"
#include "dirutility.h"
#include "dbinternal.h"
#include "kelvodb.h"

#include <cerrno>
#include <cstring>

using namespace emaildb;

namespace {

void fillHead(EMAIL_STRUCT_ACCOUNTHEAD_S &h, const DB_IndexCursor &c)
{
    std::memset(&h, 0, sizeof h);
    h.id = static_cast<u32>(c.getInt("UID"));
    std::u16string name = c.getText("AccountName");
    EMAIL_UnicodeUtility::toUnicode(h.AccountName, EMAIL_ACCOUNT_NAME_LEN,
                                    QString::fromUtf16(name.data(), static_cast<int>(name.size())));
    h.ReceiveServerType = static_cast<u16>(c.getInt("ReceiveServerType"));
    h.IsDefaultAccount = static_cast<u16>(c.getInt("IsDefaultAccount"));
}

// The six columns of a folder row as :0 to :5.
void bindFolder(DB_Param &p, const EMAIL_STRUCT_FOLDERINFO_S &f)
{
    p.bind(0, f.AccountID);
    p.bind(1, f.FolderName);
    p.bind(2, static_cast<int>(f.FolderType));
    p.bind(3, static_cast<int>(f.FolderViewType));
    p.bind(4, static_cast<int>(f.FolderSortType));
    p.bind(5, static_cast<int>(f.FolderSyncable));
}

void fillFolder(EMAIL_STRUCT_FOLDERINFO_S &f, const DB_IndexCursor &c)
{
    std::memset(&f, 0, sizeof f);
    f.FolderID = static_cast<u32>(c.getInt("UID"));
    f.AccountID = static_cast<u32>(c.getInt("AccountID"));
    std::u16string name = c.getText("FolderName");
    EMAIL_UnicodeUtility::toUnicode(f.FolderName, EMAIL_FOLDER_NAME_LEN,
                                    QString::fromUtf16(name.data(), static_cast<int>(name.size())));
    f.FolderType = static_cast<u16>(c.getInt("FolderType"));
    f.FolderViewType = static_cast<u16>(c.getInt("FolderViewType"));
    f.FolderSortType = static_cast<u16>(c.getInt("FolderSortType"));
    f.FolderSyncable = static_cast<u16>(c.getInt("FolderSyncable"));
}

int insertFolder(u32 accountId, const QString &name, u16 type, u16 viewType, u16 syncable)
{
    EMAIL_STRUCT_FOLDERINFO_S f;
    std::memset(&f, 0, sizeof f);
    f.AccountID = accountId;
    EMAIL_UnicodeUtility::toUnicode(f.FolderName, EMAIL_FOLDER_NAME_LEN, name);
    f.FolderType = type;
    f.FolderViewType = viewType;
    f.FolderSortType = EMAIL_SORT_TIME;
    f.FolderSyncable = syncable;
    return EMAIL_DB_insertFolderData(f, false);
}


const EMAIL_STRUCT_FOLDERIDTYPE_S *listedOfType(const QList<EMAIL_STRUCT_FOLDERIDTYPE_S> &folders, u16 type)
{
    for (const auto &f : folders)
        if (f.FolderType == type)
            return &f;
    return nullptr;
}

} // namespace

// ---- account rows -------------------------------------------------------------------------

int EMAIL_DB_insertAccountData(EMAIL_STRUCT_ACCOUNTHEAD_S &head, bool own)
{
    OwnTransaction tx(own);
    DB_Param p(3);
    p.bind(0, head.AccountName);
    p.bind(1, static_cast<int>(head.ReceiveServerType));
    p.bind(2, static_cast<int>(head.IsDefaultAccount));
    int rc = DB_ExecWithParam(&p, "insert into vpeacc ( AccountName, ReceiveServerType, IsDefaultAccount ) values ( :0, :1, :2 )");
    if (rc == 0)
        head.id = DB_GetTag();
    return tx.end(rc);
}

int EMAIL_DB_removeAccountData(u32 id, bool own)
{
    OwnTransaction tx(own);
    DB_Param p(1);
    p.bind(0, id);
    return tx.end(changeRow(p, "delete from vpeacc where rowid = :0"));
}

int EMAIL_DB_updateAccountData(const EMAIL_STRUCT_ACCOUNTHEAD_S &head, bool own)
{
    OwnTransaction tx(own);
    DB_Param p(4);
    p.bind(0, head.id);
    p.bind(1, head.AccountName);
    p.bind(2, static_cast<int>(head.ReceiveServerType));
    p.bind(3, static_cast<int>(head.IsDefaultAccount));
    return tx.end(changeRow(p, "update vpeacc set AccountName = :1, ReceiveServerType = :2, IsDefaultAccount = :3 "
                               "where rowid = :0"));
}

int EMAIL_DB_updateAccountIsDefaultByID(u32 id, int isDefault, bool own)
{
    OwnTransaction tx(own);
    DB_Param p(2);
    p.bind(0, id);
    p.bind(1, isDefault);
    return tx.end(changeRow(p, "update vpeacc set IsDefaultAccount = :1 where rowid = :0"));
}

int EMAIL_DB_updateAccountNameByID(u32 id, const u16 *name, bool own)
{
    OwnTransaction tx(own);
    DB_Param p(2);
    p.bind(0, id);
    p.bind(1, name);
    return tx.end(changeRow(p, "update vpeacc set AccountName = :1 where rowid = :0"));
}

int EMAIL_DB_getAccountDataByID(EMAIL_STRUCT_ACCOUNTHEAD_S &head, bool own)
{
    OwnTransaction tx(own);
    DB_Cursor c;
    int rc = queryRow(head.id, "select AccountName, ReceiveServerType, IsDefaultAccount from vpeacc where rowid = :0", c);
    if (rc == 0) {
        QString name;
        EMAIL_UnicodeUtility::toString(name, c.getFieldAsUnicode(0));
        EMAIL_UnicodeUtility::toUnicode(head.AccountName, EMAIL_ACCOUNT_NAME_LEN, name);
        head.ReceiveServerType = static_cast<u16>(c.getFieldAsInt(1));
        head.IsDefaultAccount = static_cast<u16>(c.getFieldAsInt(2));
    }
    return tx.end(rc);
}

int EMAIL_DB_getDefaultAccountData(EMAIL_STRUCT_ACCOUNTHEAD_S &head, bool own)
{
    OwnTransaction tx(own);
    DB_IndexCursor c;
    c.open("vpeacc_index_default");
    if (c.find(DB_IndexCursor::Key().add(1))) {
        fillHead(head, c);
        return tx.end(0);
    }
    c.open("vpeacc_index_name");
    if (c.moveFirst()) {
        fillHead(head, c);
        return tx.end(0);
    }
    return tx.end(c.lastError() ? c.lastError() : EMAIL_DB_NO_ROW);
}

int EMAIL_DB_getAccountList(QList<EMAIL_STRUCT_ACCOUNTHEAD_S> &list)
{
    list.clear();
    DB_IndexCursor c;
    c.open("vpeacc_index_name");
    for (bool ok = c.moveFirst(); ok; ok = c.moveNext()) {
        EMAIL_STRUCT_ACCOUNTHEAD_S h;
        fillHead(h, c);
        list.append(h);
    }
    return c.lastError();
}

int EMAIL_DB_locateAccountPosition(u32 &id)
{
    DB_IndexCursor c;
    c.open("vpeacc_index_name");
    for (bool ok = c.moveFirst(); ok; ok = c.moveNext()) {
        if (c.getInt("UID") != id)
            continue;
        if (c.movePrev())
            id = static_cast<u32>(c.getInt("UID"));
        break;
    }
    return c.lastError();
}

int EMAIL_DB_isAccountHasRecord(bool &has)
{
    has = !DB_HLP_IsTableEmpty("vpeacc");
    return 0;
}

// ---- accounts as a whole ------------------------------------------------------------------

namespace {
int createLocalFolders(EMAIL_STRUCT_ACCOUNTINFO_S &account)
{
    switch (account.head.ReceiveServerType) {
    case EMAIL_SERVER_POP3: return EMAIL_DB_createPop3LocalFolders(account.head.id);
    case EMAIL_SERVER_IMAP: return EMAIL_DB_createImapLocalFolders(account);
    case EMAIL_SERVER_AIRSYNC: return EMAIL_DB_createAirsyncLocalFolders(account.head.id);
    default: return 0;
    }
}

int ensureAccountDir(const EMAIL_STRUCT_ACCOUNTINFO_S &account)
{
    QString dir = EMAIL_DB_accountDir(QString::number(account.head.id), account.body.base.IsSaveMailToPhone == 1);
    int err = EMAIL_DirUtility::findOrCreateDir(dir);
    return err ? systemError(err) : 0;
}
} // namespace

int EMAIL_DB_addAccount(EMAIL_STRUCT_ACCOUNTINFO_S &account)
{
    DB_Transaction tx(0);
    if (tx.status())
        return tx.status();
    if (int rc = EMAIL_DB_insertAccountData(account.head, false))
        return rc;
    if (int rc = createLocalFolders(account))
        return rc;
    if (int rc = ensureAccountDir(account))
        return rc;
    EMAIL_AccountInfoFileAccess settings;
    if (!settings.addAccountBody(account.head.id, account.head.ReceiveServerType, account.body))
        return systemError(errno);
    return tx.commit();
}

int EMAIL_DB_resetAccount(EMAIL_STRUCT_ACCOUNTINFO_S &account)
{
    DB_Transaction tx(0);
    if (tx.status())
        return tx.status();
    if (int rc = createLocalFolders(account))
        return rc;
    if (int rc = ensureAccountDir(account))
        return rc;
    if (int rc = EMAIL_DB_updateAccountData(account.head, false))
        return rc;
    EMAIL_AccountInfoFileAccess settings;
    if (!settings.updateAccountBody(account.head.id, account.head.ReceiveServerType, account.body))
        return systemError(errno);
    return tx.commit();
}

int EMAIL_DB_updateAccount(EMAIL_STRUCT_ACCOUNTINFO_S &account)
{
    DB_Transaction tx(0);
    if (tx.status())
        return tx.status();
    if (int rc = EMAIL_DB_updateAccountData(account.head, false))
        return rc;
    EMAIL_AccountInfoFileAccess settings;
    if (!settings.updateAccountBody(account.head.id, account.head.ReceiveServerType, account.body))
        return systemError(errno);
    return tx.commit();
}

int EMAIL_DB_updateAccount(const EMAIL_STRUCT_ACCOUNTHEAD_S &oldHead, EMAIL_STRUCT_ACCOUNTINFO_S &account,
                           const QList<EMAIL_STRUCT_FOLDERIDTYPE_S> &folders)
{
    bool sameType = account.head.ReceiveServerType == oldHead.ReceiveServerType;
    if (sameType && account.head.ReceiveServerType != EMAIL_SERVER_IMAP)
        return 0;
    DB_Transaction tx(0);
    if (tx.status())
        return tx.status();
    if (sameType) {
        if (int rc = EMAIL_DB_updateLocalFolders(oldHead, account, folders))
            return rc;
    } else {
        if (int rc = EMAIL_DB_deleteLocalFolders(folders))
            return rc;
        if (account.head.ReceiveServerType == EMAIL_SERVER_POP3 || account.head.ReceiveServerType == EMAIL_SERVER_IMAP)
            if (int rc = createLocalFolders(account))
                return rc;
    }
    if (int rc = EMAIL_DB_updateAccountData(account.head, false))
        return rc;
    EMAIL_AccountInfoFileAccess settings;
    if (!settings.updateAccountBody(account.head.id, account.head.ReceiveServerType, account.body))
        return systemError(errno);
    return tx.commit();
}

int EMAIL_DB_deleteAccount(u32 id, const QList<u32> &folderIds)
{
    DB_Transaction tx(0);
    if (tx.status())
        return tx.status();
    if (int rc = EMAIL_DB_deleteLocalFolders(folderIds))
        return rc;
    if (int rc = EMAIL_DB_removeAccountData(id, false))
        return rc;
    bool inPhone;
    {
        EMAIL_AccountInfoFileAccess settings;
        inPhone = settings.isSaveMailToPhone(id);
        if (!settings.removeAccountBody(id))
            return systemError(errno);
    }
    if (int err = EMAIL_DirUtility::deleteDir(EMAIL_DB_accountDir(id, inPhone)))
        return systemError(err);
    return tx.commit();
}

int EMAIL_DB_setDefaultAccountByID(u32 oldId, u32 newId)
{
    DB_Transaction tx(0);
    if (tx.status())
        return tx.status();
    if (int rc = EMAIL_DB_updateAccountIsDefaultByID(oldId, 0, false))
        return rc;
    if (int rc = EMAIL_DB_updateAccountIsDefaultByID(newId, 1, false))
        return rc;
    return tx.commit();
}

int EMAIL_DB_getAccountByID(EMAIL_STRUCT_ACCOUNTINFO_S &account)
{
    DB_Transaction tx(0);
    if (tx.status())
        return tx.status();
    if (int rc = EMAIL_DB_getAccountDataByID(account.head, false))
        return rc;
    EMAIL_AccountInfoFileAccess settings;
    account.body = settings.getAccountBody(account.head.id, account.head.ReceiveServerType);
    return tx.commit();
}

// ---- folder rows --------------------------------------------------------------------------

int EMAIL_DB_insertFolderData(EMAIL_STRUCT_FOLDERINFO_S &f, bool own)
{
    OwnTransaction tx(own);
    if (tx.begin)
        return tx.begin;
    DB_Param p(6);
    bindFolder(p, f);
    int rc = DB_ExecWithParam(&p, "insert into ifolder ( AccountID, FolderName, FolderType, FolderViewType, "
                                  "FolderSortType, FolderSyncable ) values ( :0, :1, :2, :3, :4, :5 )");
    if (rc == 0)
        f.FolderID = DB_GetTag();
    return tx.end(rc);
}

int EMAIL_DB_removeFolderData(u32 id, bool own)
{
    OwnTransaction tx(own);
    if (tx.begin)
        return tx.begin;
    DB_Param p(1);
    p.bind(0, id);
    return tx.end(changeRow(p, "delete from ifolder where rowid = :0"));
}

int EMAIL_DB_updateFolderData(const EMAIL_STRUCT_FOLDERINFO_S &f, bool own)
{
    OwnTransaction tx(own);
    if (tx.begin)
        return tx.begin;
    DB_Param p(7);
    bindFolder(p, f);
    p.bind(6, f.FolderID);
    return tx.end(changeRow(p, "update ifolder set AccountID = :0, FolderName = :1, FolderType = :2, "
                               "FolderViewType = :3, FolderSortType = :4, FolderSyncable = :5 where rowid = :6"));
}

namespace {
int updateFolderColumn(u32 id, int value, bool own, const char *sql)
{
    OwnTransaction tx(own);
    if (tx.begin)
        return tx.begin;
    DB_Param p(2);
    p.bind(0, id);
    p.bind(1, value);
    return tx.end(changeRow(p, sql));
}
} // namespace

int EMAIL_DB_updateFolderName(u32 id, const u16 *name, bool own)
{
    OwnTransaction tx(own);
    if (tx.begin)
        return tx.begin;
    DB_Param p(2);
    p.bind(0, id);
    p.bind(1, name);
    return tx.end(changeRow(p, "update ifolder set FolderName = :1 where rowid = :0"));
}

int EMAIL_DB_updateFolderType(u32 id, u16 type, bool own)
{
    return updateFolderColumn(id, type, own, "update ifolder set FolderType = :1 where rowid = :0");
}

int EMAIL_DB_updateFolderViewType(u32 id, u16 viewType, bool own)
{
    return updateFolderColumn(id, viewType, own, "update ifolder set FolderViewType = :1 where rowid = :0");
}

int EMAIL_DB_updateFolderSortType(u32 id, u16 sortType, bool own)
{
    return updateFolderColumn(id, sortType, own, "update ifolder set FolderSortType = :1 where rowid = :0");
}

int EMAIL_DB_getFolderDataByID(EMAIL_STRUCT_FOLDERINFO_S &f)
{
    DB_IndexCursor c;
    c.open("ifolder");
    if (!c.find(DB_IndexCursor::Key().add(f.FolderID)))
        return c.lastError() ? c.lastError() : EMAIL_DB_NO_ROW;
    u32 id = f.FolderID;
    fillFolder(f, c);
    f.FolderID = id;
    return 0;
}

int EMAIL_DB_getFolderListByAccountID(QList<EMAIL_STRUCT_FOLDERINFO_S> &list, u32 accountId, u16 type, bool byType,
                                      bool own)
{
    OwnTransaction tx(own);
    DB_IndexCursor c;
    c.open("ifolder_index_accountid");
    DB_IndexCursor::Key key;
    key.add(accountId);
    if (byType)
        key.add(type);
    for (bool ok = c.locate(key); ok; ok = c.moveNext()) {
        if (c.getInt("AccountID") != accountId || (byType && c.getInt("FolderType") != type))
            break;
        EMAIL_STRUCT_FOLDERINFO_S f;
        fillFolder(f, c);
        list.append(f);
    }
    return tx.end(c.lastError());
}

int EMAIL_DB_locateFolderPosition(u32 accountId, u32 &folderId)
{
    DB_IndexCursor c;
    c.open("ifolder_index_accountid");
    for (bool ok = c.locate(DB_IndexCursor::Key().add(accountId)); ok && c.getInt("AccountID") == accountId;
         ok = c.moveNext()) {
        if (c.getInt("UID") != folderId)
            continue;
        if (c.movePrev() && c.getInt("AccountID") == accountId)
            folderId = static_cast<u32>(c.getInt("UID"));
        break;
    }
    return c.lastError();
}

int EMAIL_DB_getFoderIDByType(u32 accountId, u16 type, u32 &folderId)
{
    QList<EMAIL_STRUCT_FOLDERINFO_S> list;
    if (EMAIL_DB_getFolderListByAccountID(list, accountId, type, true, true))
        return -1;
    if (list.isEmpty())
        return 1;
    folderId = list.first().FolderID;
    return 0;
}

// ---- local folder sets --------------------------------------------------------------------

int EMAIL_DB_createPop3LocalFolders(u32 accountId)
{
    const struct { const char *name; u16 type, view; } rows[] = {
        {"Inbox", 1, 2}, {"Outbox", 4, 1}, {"Sent Items", 8, 1}, {"Drafts", 2, 1}, {"Trash", 16, 1}};
    for (const auto &r : rows)
        if (int rc = insertFolder(accountId, r.name, r.type, r.view, 0))
            return rc;
    return 0;
}

int EMAIL_DB_createImapLocalFolders(const EMAIL_STRUCT_ACCOUNTINFO_S &account)
{
    u32 id = account.head.id;
    const EMAIL_STRUCT_ACCOUNT_IMAP_S &imap = account.body.imap;
    if (int rc = insertFolder(id, "OutBox", 4, 2, 0))
        return rc;
    if (imap.IsStoredToSpecialFolders != 0 && !imap.ImapDraftsPath.isEmpty() && !imap.ImapSentItemsPath.isEmpty()) {
        if (int rc = insertFolder(id, imap.ImapDraftsPath, 2, 2, 0))
            return rc;
        if (int rc = insertFolder(id, imap.ImapSentItemsPath, 8, 2, 0))
            return rc;
    }
    return insertFolder(id, "Inbox", 1, 2, 0);
}

int EMAIL_DB_createAirsyncLocalFolders(u32 accountId)
{
    const struct { const char *name; u16 type, view, sync; } rows[] = {
        {"Inbox", 1, 2, 1}, {"Outbox", 4, 2, 0}, {"Sent Items", 8, 2, 1}, {"Drafts", 2, 2, 0}, {"Trash", 16, 2, 0}};
    for (const auto &r : rows)
        if (int rc = insertFolder(accountId, r.name, r.type, r.view, r.sync))
            return rc;
    return 0;
}

int EMAIL_DB_createDraftsAndSentItemsFolders(const EMAIL_STRUCT_ACCOUNTINFO_S &account, u16 which,
                                             const QList<EMAIL_STRUCT_FOLDERIDTYPE_S> &folders, bool force)
{
    const struct { u16 bit; u16 type; u16 view; } kinds[] = {{2, EMAIL_FOLDER_DRAFTS, 2}, {8, EMAIL_FOLDER_SENT, 1}};
    for (const auto &k : kinds) {
        if (!(which & k.bit))
            continue;
        QString name = k.type == EMAIL_FOLDER_DRAFTS ? account.body.imap.ImapDraftsPath : account.body.imap.ImapSentItemsPath;
        u32 existing = 0;
        int rc;
        if (!force && EMAIL_DB_isFolderCreated(name, folders, existing))
            rc = EMAIL_DB_updateFolderType(existing, k.type, false);
        else
            rc = insertFolder(account.head.id, name.left(EMAIL_FOLDER_NAME_LEN - 1), k.type, k.view, 0);
        if (rc)
            return rc;
    }
    return 0;
}

int EMAIL_DB_updateLocalFolders(const EMAIL_STRUCT_ACCOUNTHEAD_S &oldHead, const EMAIL_STRUCT_ACCOUNTINFO_S &account,
                                const QList<EMAIL_STRUCT_FOLDERIDTYPE_S> &folders)
{
    EMAIL_STRUCT_ACCOUNT_IMAP_S old;
    {
        EMAIL_AccountInfoFileAccess settings;
        old = settings.getAccountBody(oldHead.id, oldHead.ReceiveServerType).imap;
    }
    const EMAIL_STRUCT_ACCOUNT_IMAP_S &now = account.body.imap;
    auto retype = [&](u16 from) {
        const EMAIL_STRUCT_FOLDERIDTYPE_S *f = listedOfType(folders, from);
        return f ? EMAIL_DB_updateFolderType(f->FolderID, EMAIL_FOLDER_PERSONAL, false) : 0;
    };
    if (old.ImapRootPath != now.ImapRootPath) {
        EMAIL_DB_deleteLocalFolders(EMAIL_FOLDER_DRAFTS | EMAIL_FOLDER_SENT | EMAIL_FOLDER_PERSONAL, folders);
        if (now.IsStoredToSpecialFolders == 1)
            return EMAIL_DB_createDraftsAndSentItemsFolders(account, 10, folders, true);
        return 0;
    }
    if (old.IsStoredToSpecialFolders != now.IsStoredToSpecialFolders) {
        if (now.IsStoredToSpecialFolders == 1)
            return EMAIL_DB_createDraftsAndSentItemsFolders(account, 10, folders, true);
        if (now.IsStoredToSpecialFolders == 0) {
            if (int rc = retype(EMAIL_FOLDER_DRAFTS))
                return rc;
            return retype(EMAIL_FOLDER_SENT);
        }
        return 0;
    }
    if (now.IsStoredToSpecialFolders == 0)
        return 0;
    if (old.ImapSentItemsPath != now.ImapSentItemsPath) {
        if (int rc = retype(EMAIL_FOLDER_SENT))
            return rc;
        if (int rc = EMAIL_DB_createDraftsAndSentItemsFolders(account, 8, folders, false))
            return rc;
    }
    if (old.ImapDraftsPath != now.ImapDraftsPath) {
        if (int rc = retype(EMAIL_FOLDER_DRAFTS))
            return rc;
        if (int rc = EMAIL_DB_createDraftsAndSentItemsFolders(account, 2, folders, false))
            return rc;
    }
    return 0;
}

int EMAIL_DB_deleteLocalFolders(u16 mask, const QList<EMAIL_STRUCT_FOLDERIDTYPE_S> &folders)
{
    int rc = 0;
    for (const auto &f : folders)
        if (!(f.FolderType & EMAIL_FOLDER_INBOX) && (f.FolderType & mask))
            rc = EMAIL_DB_removeFolderData(f.FolderID, false);
    return rc;
}

int EMAIL_DB_deleteLocalFolders(const QList<EMAIL_STRUCT_FOLDERIDTYPE_S> &folders)
{
    for (const auto &f : folders)
        if (int rc = EMAIL_DB_removeFolderData(f.FolderID, false))
            return rc;
    return 0;
}

int EMAIL_DB_deleteLocalFolders(const QList<u32> &folderIds)
{
    for (u32 id : folderIds)
        if (int rc = EMAIL_DB_removeFolderData(id, false))
            return rc;
    return 0;
}

bool EMAIL_DB_isFolderCreated(const QString &name, const QList<EMAIL_STRUCT_FOLDERIDTYPE_S> &folders, u32 &folderId)
{
    for (const auto &f : folders) {
        QString n;
        EMAIL_UnicodeUtility::toString(n, f.FolderName);
        if (n == name) {
            folderId = f.FolderID;
            return true;
        }
    }
    return false;
}

bool EMAIL_DB_getDraftsFolder(u16 type, const QList<EMAIL_STRUCT_FOLDERIDTYPE_S> &folders, u32 &folderId)
{
    if (const EMAIL_STRUCT_FOLDERIDTYPE_S *f = listedOfType(folders, type)) {
        folderId = f->FolderID;
        return true;
    }
    return false;
}
