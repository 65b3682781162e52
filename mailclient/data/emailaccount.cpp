/*
 * Keeps an account's folders in memory in line with their database rows and puts outgoing, sent
 * and received messages into the folder that its server type calls for. The folder list has to be
 * loaded before the look-ups by type or ID can find anything; message lists are loaded per folder
 * afterwards. Changes to a folder go to the database first and to the list second, because a
 * folder's place in the list is asked from the database. Settings of POP3 and IMAP accounts are
 * read from the settings file at each call, those of AirSync accounts from its profile.
 */
#include "emailaccount.h"

#include "accountfile.h"
#include "asprofile.h"
#include "dirutility.h"
#include "emailmimemsg.h"
#include "kelvodb.h"

#include <QApplication>
#include <QPointer>
#include <QFile>

#include <cerrno>
#include <cstring>

EMAIL_Account::EMAIL_Account() { std::memset(&m_head, 0, sizeof m_head); }

// The account owns the folders in its list. Those dropped earlier are no longer in it and are
// freed by the event loop, so none is freed twice.
EMAIL_Account::~EMAIL_Account() { qDeleteAll(m_folders); }

u16 EMAIL_Account::getReceiveServerType() const
{
    // A value other than 1 or 2 reads as 0: a stored 7 gives 0 here, while makeFolder switches on
    // the stored value itself.
    return (m_head.ReceiveServerType == 1 || m_head.ReceiveServerType == 2) ? m_head.ReceiveServerType : 0;
}

EMAIL_Folder *EMAIL_Account::makeFolder(const EMAIL_STRUCT_FOLDERINFO_S &row)
{
    EMAIL_Folder *f = nullptr;
    switch (m_head.ReceiveServerType) {
    case EMAIL_SERVER_POP3: f = new EMAIL_POP3Folder(this); break;
    case EMAIL_SERVER_IMAP: f = new EMAIL_IMAPFolder(this); break;
    case EMAIL_SERVER_AIRSYNC: f = new EMAIL_AirSyncFolder(this); break;
    // No folder object exists for an unknown server type. Callers have to test for null, and have
    // to put the result in the list, or nobody frees it.
    default: return nullptr;
    }
    f->setFolderInfo(row);
    return f;
}

// Out of the list now, freed once the event loop turns.
void EMAIL_Account::dropFolder(int index)
{
    // The index has to be valid. Freeing is put off because code further up the call chain may
    // still be working with the folder.
    EMAIL_Folder *f = m_folders.takeAt(index);
    f->deleteLater();
}

int EMAIL_Account::folderPosition(u32 folderId) const
{
    // The look-up replaces the ID with that of the folder to come just before this one; an
    // unchanged ID means the first place. With folders 4, 7, 9 in the list and 7 as the answer,
    // the result is 2, between 7 and 9. An answer that is not in the list gives 0.
    u32 before = folderId;
    EMAIL_DB_locateFolderPosition(m_head.id, before);
    if (before == folderId)
        return 0;
    for (int i = 0; i < m_folders.size(); ++i)
        if (m_folders[i]->getFolderID() == before)
            return i + 1;
    return 0;
}

int EMAIL_Account::loadMessageLists()
{
    for (int i = 0; i < m_folders.size(); ++i) {
        // The event loop runs between folders to keep the application responsive, and a handler
        // may delete this folder. The guarded pointer turns null then, and the size is read again
        // on each round.
        QPointer<EMAIL_Folder> f = m_folders[i];
        if (f->isLoaded())
            continue;
        QApplication::processEvents();
        if (!f)
            continue;
        // A failure ends the loop, but folders marked as loaded stay so, and the next call takes
        // up at the first one that is not.
        if (int rc = f->refreshMessageList())
            return rc;
        f->setLoaded();
    }
    return 0;
}

int EMAIL_Account::addFolder(const EMAIL_STRUCT_FOLDERINFO_S &row)
{
    // The row has to be stored already, since its place is worked out from the database. An
    // unknown server type adds nothing and still gives 0.
    int pos = folderPosition(row.FolderID);
    if (EMAIL_Folder *f = makeFolder(row))
        m_folders.insert(std::min(pos, int(m_folders.size())), f);
    return 0;
}

int EMAIL_Account::resortFolder(u32 folderId)
{
    for (int i = 0; i < m_folders.size(); ++i) {
        if (m_folders[i]->getFolderID() != folderId)
            continue;
        // The folder is taken out before its place is asked, so that the place counts in the list
        // without it. With 4, 7, 9 and folder 4 now due after 9, the remaining 7, 9 give place 2
        // and the list becomes 7, 9, 4; counted with 4 still in, it would be 3.
        EMAIL_Folder *f = m_folders.takeAt(i);
        m_folders.insert(std::min(folderPosition(folderId), int(m_folders.size())), f);
        return 0;
    }
    return 0;
}

EMAIL_Folder *EMAIL_Account::getFolderByType(u16 type) const
{
    // The first match wins. That matters for personal folders, of which an account can have
    // several.
    for (EMAIL_Folder *f : m_folders)
        if (f->getFolderType() == type)
            return f;
    return nullptr;
}

EMAIL_Folder *EMAIL_Account::getFolderByID(u32 id) const
{
    for (EMAIL_Folder *f : m_folders)
        if (f->getFolderID() == id)
            return f;
    return nullptr;
}

namespace {
bool imapWithoutSpecialFolders(const EMAIL_Account *a)
{
    if (a->getReceiveServerType() != EMAIL_SERVER_IMAP)
        return false;
    EMAIL_AccountInfoFileAccess settings;
    // Starts at 0, so a setting that is not filled in counts as no special folders.
    unsigned short v = 0;
    settings.maniIsStoredToSpecialFolders(a->getAccountID(), EMAIL_AccountInfoFileAccess::MANI_GET, v);
    return v == 0;
}
} // namespace

EMAIL_Folder *EMAIL_Account::getDraftsFolder() const
{
    // An IMAP account without special folders keeps its drafts in the inbox, so callers must not
    // expect the result to be of the drafts type. Sent items below follow the same rule.
    return getFolderByType(imapWithoutSpecialFolders(this) ? EMAIL_FOLDER_INBOX : EMAIL_FOLDER_DRAFTS);
}

EMAIL_Folder *EMAIL_Account::getSentItemsFolder() const
{
    return getFolderByType(imapWithoutSpecialFolders(this) ? EMAIL_FOLDER_INBOX : EMAIL_FOLDER_SENT);
}

int EMAIL_Account::removeFolder(EMAIL_Folder *folder)
{
    if (!folder)
        return EMAIL_DB_NO_FOLDER;
    // Messages go first, then the row, then the object, so a failure leaves the folder in the list
    // and the call can be repeated. After success the caller's pointer is valid only until the
    // event loop frees the folder.
    if (int rc = folder->deleteAllMessages())
        return rc;
    if (int rc = EMAIL_DB_removeFolderData(folder->getFolderID(), true))
        return rc;
    int i = m_folders.indexOf(folder);
    if (i >= 0)
        dropFolder(i);
    return 0;
}

bool EMAIL_Account::isFolderNameExist(const QString &name) const
{
    for (EMAIL_Folder *f : m_folders)
        if (f->getDisplayName() == name)
            return true;
    return false;
}

void EMAIL_Account::getFolderNameIdList(u32 excludeId, QList<EMAIL_STRUCT_FOLDER_NAME_ID_T> &list) const
{
    // Appends without clearing the list. The outbox is left out along with the excluded folder.
    for (EMAIL_Folder *f : m_folders)
        if (f->getFolderID() != excludeId && f->getFolderType() != EMAIL_FOLDER_OUTBOX)
            list.append({f->getDisplayName(), f->getFolderID()});
}

int EMAIL_Account::getFolderNameIdUnseenList(QList<EMAIL_STRUCT_FOLDER_NAME_ID_UNSEEN_T> &list)
{
    // The counts come from the loaded message lists, so these are completed first; that can run
    // the event loop and change the folders.
    if (int rc = loadMessageLists())
        return rc;
    for (EMAIL_Folder *f : m_folders) {
        u16 unseen = 0, total = 0;
        f->getUnseenAndTotal(unseen, total);
        list.append({f->getDisplayName(), f->getFolderID(), total, unseen});
    }
    return 0;
}

bool EMAIL_Account::areAllFoldersLoaded() const
{
    for (EMAIL_Folder *f : m_folders)
        if (!f->isLoaded())
            return false;
    return true;
}

void EMAIL_Account::getFolderIDList(QList<u32> &list) const
{
    for (EMAIL_Folder *f : m_folders)
        list << f->getFolderID();
}

void EMAIL_Account::getFolderIDTypeList(QList<EMAIL_STRUCT_FOLDERIDTYPE_S> &list) const
{
    for (EMAIL_Folder *f : m_folders) {
        EMAIL_STRUCT_FOLDERIDTYPE_S e;
        // Both name arrays have 33 units, closing zero included, so the whole array is copied as
        // it is.
        std::memcpy(e.FolderName, f->getFolderInfo()->FolderName, sizeof e.FolderName);
        e.FolderID = f->getFolderID();
        e.FolderType = f->getFolderType();
        list << e;
    }
}

int EMAIL_Account::insertFolderData(EMAIL_STRUCT_FOLDERINFO_S &row)
{
    // Whatever account the caller had set is replaced by this one. Only the row is written;
    // addFolder puts the folder in the list.
    row.AccountID = m_head.id;
    return EMAIL_DB_insertFolderData(row, true);
}

int EMAIL_Account::loadFolderList(bool personalOnly)
{
    // A full load replaces the list. With personalOnly the rows are appended to what is there, so
    // the caller has to drop the old personal folders first, as reloadFolderList does, or they
    // would be listed twice.
    if (!personalOnly)
        while (!m_folders.isEmpty())
            dropFolder(0);
    QList<EMAIL_STRUCT_FOLDERINFO_S> rows;
    if (int rc = EMAIL_DB_getFolderListByAccountID(rows, m_head.id, EMAIL_FOLDER_PERSONAL, personalOnly, true))
        return rc;
    for (const auto &row : rows)
        if (EMAIL_Folder *f = makeFolder(row))
            m_folders.append(f);
    return 0;
}

int EMAIL_Account::deleteAllFoldersData()
{
    int rc = 0;
    // Walks a copy, so the loop holds even if deleting messages leads to a change of the account's
    // list.
    for (EMAIL_Folder *f : QList<EMAIL_Folder *>(m_folders))
        rc = f->deleteAllMessages();
    return rc;
}

int EMAIL_Account::loadFolders()
{
    int result = 0;
    for (EMAIL_Folder *f : m_folders) {
        if (f->getFolderType() == EMAIL_FOLDER_DRAFTS)
            continue;
        // Unlike loadMessageLists, this reads again folders that are loaded already and goes on
        // after a failure. The first error is kept: results 0, 7, 1 return 7.
        int rc = f->refreshMessageList();
        if (rc && !result)
            result = rc;
        f->setLoaded();
    }
    return result;
}

int EMAIL_Account::sumUnseen(const std::function<bool(const EMAIL_Folder *)> &counts) const
{
    int n = 0;
    for (EMAIL_Folder *f : m_folders) {
        // The caller's test picks the folders, as each server type leaves out different ones. The
        // 16-bit counts are added up in an int.
        if (!counts(f))
            continue;
        u16 unseen = 0, total = 0;
        f->getUnseenAndTotal(unseen, total);
        n += unseen;
    }
    return n;
}

bool EMAIL_Account::hasLoadedPersonalFolder() const
{
    for (EMAIL_Folder *f : m_folders)
        if (f->getFolderType() == EMAIL_FOLDER_PERSONAL && f->isLoaded())
            return true;
    return false;
}

// ---- POP3 and IMAP ------------------------------------------------------------------------

int EMAIL_InternetAccount::removeFolderRows()
{
    // Removes the rows only; messages and folder objects stay. Each row has its own transaction,
    // so those removed before a failure stay removed.
    for (EMAIL_Folder *f : m_folders)
        if (int rc = EMAIL_DB_removeFolderData(f->getFolderID(), true))
            return rc;
    return 0;
}

bool EMAIL_InternetAccount::isSignatureAdded()
{
    return EMAIL_AccountInfoFileAccess().getAccountComposing(m_head.id).IsSignatureAdded != 0;
}

void EMAIL_InternetAccount::getSignature(QString &out)
{
    out = EMAIL_AccountInfoFileAccess().getAccountSignatures(m_head.id).Signature;
}

void EMAIL_InternetAccount::getEmailAddress(QString &out)
{
    out = EMAIL_AccountInfoFileAccess().getAccountComposing(m_head.id).EmailAddress;
}

void EMAIL_InternetAccount::getNickName(QString &out)
{
    out = EMAIL_AccountInfoFileAccess().getAccountComposing(m_head.id).NickName;
}

void EMAIL_InternetAccount::getNetworkProfile(QString &out)
{
    out = EMAIL_AccountInfoFileAccess().getAccountBase(m_head.id).NetworkProfile;
    // The account's own member stands in when the settings file has no value; the ring tone and
    // IMSI below work the same way.
    if (out.isEmpty())
        out = m_profile;
}

void EMAIL_InternetAccount::getRingToneFile(QString &out)
{
    out = EMAIL_AccountInfoFileAccess().getAccountBase(m_head.id).RingToneFile;
    if (out.isEmpty())
        out = m_ringTone;
}

void EMAIL_InternetAccount::getIMSI(QString &out)
{
    out = EMAIL_AccountInfoFileAccess().getAccountBase(m_head.id).strIMSI;
    if (out.isEmpty())
        out = m_imsi;
}

bool EMAIL_InternetAccount::isSaveMailToPhone() { return EMAIL_AccountInfoFileAccess().isSaveMailToPhone(m_head.id); }
bool EMAIL_InternetAccount::isEnable() { return EMAIL_AccountInfoFileAccess().isEnable(m_head.id); }
void EMAIL_InternetAccount::setEnable(bool on) { EMAIL_AccountInfoFileAccess().setEnable(m_head.id, on); }
bool EMAIL_InternetAccount::isNeedAskSendReceipt() { return EMAIL_AccountInfoFileAccess().isNeedAskSendReceipt(m_head.id); }
void EMAIL_InternetAccount::setNeedAskSendReceipt(bool on) { EMAIL_AccountInfoFileAccess().setNeedAskSendReceipt(m_head.id, on); }

void EMAIL_InternetAccount::getSmtpSettings(QString &server, QString &address, QString &nickName, QString &signature,
                                            QString &user, QString &password, bool &useAuth, unsigned &port,
                                            bool &useSsl)
{
    EMAIL_AccountInfoFileAccess f;
    EMAIL_STRUCT_ACCOUNT_SMTP_S smtp = f.getAccountSmtp(m_head.id);
    EMAIL_STRUCT_ACCOUNT_COMPOSING_S comp = f.getAccountComposing(m_head.id);
    server = smtp.SmtpServerName;
    address = comp.EmailAddress;
    nickName = comp.NickName;
    // The signature is left untouched when it is switched off, and so are user and password
    // without authentication, so the caller should pass them in empty.
    if (comp.IsSignatureAdded)
        signature = f.getAccountSignatures(m_head.id).Signature;
    port = smtp.SmtpServerPort;
    useAuth = smtp.IsSendAuth != 0;
    useSsl = smtp.IsSendUseSSL != 0;
    if (!useAuth)
        return;
    // With the same login for both directions, the name and password come from the receiving
    // settings: POP3 for a POP3 account, IMAP for anything else.
    if (smtp.IsSameAsReceive) {
        if (getReceiveServerType() != EMAIL_SERVER_POP3) {
            EMAIL_STRUCT_ACCOUNT_IMAP_S imap = f.getAccountImap(m_head.id);
            user = imap.UserName;
            password = imap.Password;
        } else {
            EMAIL_STRUCT_ACCOUNT_POP3_S pop = f.getAccountPop3(m_head.id);
            user = pop.UserName;
            password = pop.Password;
        }
    } else {
        user = smtp.SendAuthUserName;
        password = smtp.SendAuthPassword;
    }
}

int EMAIL_POP3Account::saveToOutbox(EMAIL_STRUCT_OUTBOX_ITEM_T &req)
{
    EMAIL_Folder *outbox = getFolderByType(EMAIL_FOLDER_OUTBOX);
    if (!outbox)
        return EMAIL_DB_NO_FOLDER;
    if (req.isNew) {
        if (int rc = outbox->addMessageFromFile(req.file, req.messageId, req.messageClass))
            return rc;
    } else {
        EMAIL_Folder *folder = getFolderByID(req.folderId);
        if (!folder)
            return EMAIL_DB_NO_FOLDER;
        // A stored message is rewritten where it lies and then moved, so it keeps its ID. If the
        // move fails, it stays in its old folder with the new content.
        if (int rc = folder->replaceMessageFromFile(req.messageId, req.file))
            return rc;
        if (folder != outbox)
            if (int rc = folder->moveMessage(req.messageId, outbox))
                return rc;
    }
    // The caller gets the folder where the message now lies, which a later send or save of the
    // same item needs.
    req.folderId = outbox->getFolderID();
    return 0;
}

int EMAIL_POP3Account::getUnseenCount()
{
    // Unread messages in the trash do not count.
    return sumUnseen([](const EMAIL_Folder *f) { return f->getFolderType() != EMAIL_FOLDER_TRASH; });
}

void EMAIL_POP3Account::getReceiveServerName(QString &out)
{
    out = EMAIL_AccountInfoFileAccess().getAccountPop3(m_head.id).ReceiveServerName;
}

int EMAIL_POP3Account::moveToSentItems(int, int messageId, int)
{
    EMAIL_Folder *outbox = getFolderByType(EMAIL_FOLDER_OUTBOX);
    EMAIL_Folder *sent = getSentItemsFolder();
    if (!outbox || !sent)
        return EMAIL_DB_NO_FOLDER;
    u32 id = static_cast<u32>(messageId);
    // The status has to be read before the move, while the outbox still lists the message. A read
    // draft, 0x22, loses the draft bit 0x20 and gains the local-only bit 0x800, which gives 0x802.
    u32 status = outbox->getMessageStatus(id);
    if (int rc = outbox->moveMessage(id, sent))
        return rc;
    return sent->setMessageStatus(id, (status & ~static_cast<u32>(EMAIL_STATUS_DRAFT)) | EMAIL_STATUS_LOCAL_ONLY);
}

void EMAIL_POP3Account::emitRefresh()
{
    if (EMAIL_Folder *inbox = getFolderByType(EMAIL_FOLDER_INBOX))
        emit inbox->signalRefresh();
    emit signalRefresh();
}

int EMAIL_POP3Account::getDownloadedUIDList(QStringList &list)
{
    list.clear();
    int rc = 0;
    // All folders are asked, not just the inbox, because a message the user has moved is still a
    // downloaded one.
    for (EMAIL_Folder *f : m_folders)
        rc = EMAIL_DB_getDownloadUIDList(f->getFolderID(), list);
    return rc;
}

// The UIDs one of the store's lists gives for every folder; the first failure ends it.
static int folderUIDLists(const QList<EMAIL_Folder *> &folders, int (*read)(u32, QStringList &), QStringList &list)
{
    // Cleared once here, so the reader passed in has to append. After a failure the list holds the
    // UIDs of the folders read before it.
    list.clear();
    for (EMAIL_Folder *f : folders)
        if (int rc = read(f->getFolderID(), list))
            return rc;
    return 0;
}

int EMAIL_POP3Account::getWholeDownloadedUIDList(QStringList &list)
{
    return folderUIDLists(m_folders, EMAIL_DB_getWholeDownloadUIDList, list);
}

int EMAIL_POP3Account::getHeaderOnlyDownloadedUIDList(QStringList &list)
{
    return folderUIDLists(m_folders, EMAIL_DB_getHeaderOnlyDownloadUIDList, list);
}

int EMAIL_POP3Account::attachDownloadedPart(const QString &partFile, u32 messageId, u32 partId, u32)
{
    EMAIL_Folder *inbox = getFolderByType(EMAIL_FOLDER_INBOX);
    return inbox ? inbox->insertDownloadedPart(partFile, messageId, partId) : EMAIL_DB_NO_FOLDER;
}

int EMAIL_POP3Account::storeReceivedMessage(const QString &file, const QString &uid, u32 status)
{
    EMAIL_Folder *inbox = getFolderByType(EMAIL_FOLDER_INBOX);
    if (!inbox)
        return EMAIL_DB_NO_FOLDER;
    bool changed = false;
    {
        // The inner block ends the life of the parsed message, and with it its hold on the file,
        // before the file is measured and stored.
        EMAIL_MIME mime;
        if (int rc = EMAIL_Folder::parseMessageFile(file, mime))
            return rc;
        for (int i = 1; i < mime.getMultiPartCount(); ++i) {
            EMAIL_MultiPart part;
            if (!mime.getMultiPart(i, part))
                continue;
            // An attachment that is here in full but has -1 as its size gets its real size. The
            // file is rewritten only if at least one part changed.
            if (part.getDispType() && part.isAttDownloaded() && part.getAttSize() == -1) {
                part.setAttSize(part.getSize());
                mime.setMultiPart(part, i, true);
                changed = true;
            }
        }
        if (changed) {
            // The rewritten message replaces the received file in one rename; the parsed tree
            // still reads the old file until then.
            QString target = file;
            if (EMAIL_Folder::writeMessageFile(mime, target) != 0)
                return EMAIL_DB_SYSTEM;
        }
    }
    EMAIL_STRUCT_MESSAGE_S r;
    std::memset(&r, 0, sizeof r);
    // The record only points to the UID text, so uidBytes has to live until the record has been
    // stored. An empty UID is passed as null.
    QByteArray uidBytes = uid.toLatin1();
    r.UID = uidBytes.isEmpty() ? nullptr : uidBytes.constData();
    r.Status = status;
    // Measured after the rewrite above, which can change the length.
    r.Size = static_cast<u32>(QFile(file).size());
    // A message kept as its headers only (it was over the size limit) that now came whole takes
    // the place of its headers, wherever the user has put them, with its read mark.
    if (!uid.isEmpty() && !(status & EMAIL_STATUS_HEADER_ONLY)) {
        for (EMAIL_Folder *f : m_folders) {
            QList<EMAIL_STRUCT_MESSAGE_ID_UID_STATUS_S> stored;
            // A folder whose list cannot be read is passed over; if no other folder has the
            // headers, the message is stored as a new one.
            if (EMAIL_DB_getMessageIDUIDList(f->getFolderID(), stored) != 0)
                continue;
            for (const EMAIL_STRUCT_MESSAGE_ID_UID_STATUS_S &e : stored) {
                if (e.uid != uid || !(e.status & EMAIL_STATUS_HEADER_ONLY))
                    continue;
                r.id = e.id;
                // The status in the loaded list is preferred to the one from the database. With an
                // old status of 0x10002, headers only and read, and a new one of 0x1, the result
                // is 0x3: fetched and still read.
                const u32 old = f->isListed(e.id) ? f->getMessageStatus(e.id) : e.status;
                r.Status = (old & ~u32(EMAIL_STATUS_HEADER_ONLY)) | status;
                return f->updateReceivedMessage(file, r);
            }
        }
    }
    if (inbox->parseToRecord(file, r) != 0) {
        DB_SetLastSystemError(errno ? errno : EIO);
        return EMAIL_DB_SYSTEM;
    }
    // The row comes before the list entry, because the entry needs the message's ID, which is
    // still 0 when the record is set up.
    if (int rc = inbox->insertMessage(file, r))
        return rc;
    return inbox->insertSorted({r.id, r.Status});
}

int EMAIL_IMAPAccount::saveToOutbox(EMAIL_STRUCT_OUTBOX_ITEM_T &req)
{
    EMAIL_Folder *outbox = getFolderByType(EMAIL_FOLDER_OUTBOX);
    if (!outbox)
        return EMAIL_DB_NO_FOLDER;
    if (req.isNew) {
        if (int rc = outbox->addMessageFromFile(req.file, req.messageId, req.messageClass))
            return rc;
    } else {
        EMAIL_Folder *folder = getFolderByID(req.folderId);
        if (!folder)
            return EMAIL_DB_NO_FOLDER;
        // Unlike POP3, a message from another folder is not moved: the file is added to the outbox
        // as a further message and the original stays where it is.
        int rc = folder == outbox ? folder->replaceMessageFromFile(req.messageId, req.file)
                                  : outbox->addMessageFromFile(req.file, req.messageId, req.messageClass);
        if (rc)
            return rc;
    }
    req.folderId = outbox->getFolderID();
    return 0;
}

int EMAIL_IMAPAccount::moveToSentItems(int, int messageId, int)
{
    // The cast gives null both for a missing outbox and for one that is not an IMAP folder, so one
    // test covers the two.
    auto *outbox = dynamic_cast<EMAIL_IMAPFolder *>(getFolderByType(EMAIL_FOLDER_OUTBOX));
    EMAIL_Folder *sent = getSentItemsFolder();
    if (!outbox || !sent)
        return EMAIL_DB_NO_FOLDER;
    return outbox->moveToFolderAsSent(sent, static_cast<u32>(messageId));
}

int EMAIL_IMAPAccount::addFolderRecord(EMAIL_STRUCT_FOLDERINFO_S &row)
{
    // Stored first, since addFolder looks up the folder's place in the database by its ID.
    if (int rc = insertFolderData(row))
        return rc;
    return addFolder(row);
}

int EMAIL_IMAPAccount::clearSpecialFolderMessages(const EMAIL_STRUCT_ACCOUNTINFO_S &newSettings)
{
    // The old root path is read from the settings file, so this has to run before the new settings
    // are saved; afterwards the two would be equal and nothing would be cleared.
    QString root = EMAIL_AccountInfoFileAccess().getAccountImap(m_head.id).ImapRootPath;
    if (root == newSettings.body.imap.ImapRootPath)
        return 0;
    int rc = 0;
    for (EMAIL_Folder *f : QList<EMAIL_Folder *>(m_folders)) {
        u16 t = f->getFolderType();
        // Drafts, sent and personal folders are emptied when the root path changes; inbox, outbox
        // and trash keep their messages.
        if (t == EMAIL_FOLDER_DRAFTS || t == EMAIL_FOLDER_SENT || t == EMAIL_FOLDER_PERSONAL)
            rc = f->deleteAllMessages();
    }
    return rc;
}

// ---- AirSync ------------------------------------------------------------------------------

void EMAIL_AirSyncAccount::getSignature(QString &out) { AS_PF_GetSignature(out); }
void EMAIL_AirSyncAccount::getEmailAddress(QString &out) { AS_PF_GetEmailAddress(out); }
void EMAIL_AirSyncAccount::getNickName(QString &out) { AS_PF_GetNickName(out); }
void EMAIL_AirSyncAccount::getNetworkProfile(QString &out) { out = AS_PF_GetDataConnection(); }

int EMAIL_AirSyncAccount::saveToOutbox(EMAIL_STRUCT_OUTBOX_ITEM_T &req)
{
    EMAIL_Folder *outbox = getFolderByType(EMAIL_FOLDER_OUTBOX);
    if (!outbox)
        return EMAIL_DB_NO_FOLDER;
    if (req.isNew)
        return outbox->addMessageFromFile(req.file, req.messageId, req.messageClass);
    EMAIL_Folder *folder = getFolderByID(req.folderId);
    if (!folder)
        return EMAIL_DB_NO_FOLDER;
    // The content is replaced before the move, so the message does not reach the outbox with its
    // old text.
    if (int rc = folder->replaceMessageFromFile(req.messageId, req.file))
        return rc;
    return folder == outbox ? 0 : folder->moveMessage(req.messageId, outbox);
}

int EMAIL_AirSyncAccount::getUnseenCount()
{
    // Only folders that take part in synchronisation count.
    return sumUnseen([](const EMAIL_Folder *f) { return f->isSyncable(); });
}

int EMAIL_AirSyncAccount::moveToSentItems(int, int messageId, int)
{
    EMAIL_Folder *outbox = getFolderByType(EMAIL_FOLDER_OUTBOX);
    EMAIL_Folder *sent = getSentItemsFolder();
    if (!outbox || !sent)
        return EMAIL_DB_NO_FOLDER;
    u32 id = static_cast<u32>(messageId);
    // When the sent folder is synchronised, no local entry is made in it; the message just leaves
    // the outbox list.
    if (sent->isSyncable()) {
        outbox->removeMessageFromList(id);
        return 0;
    }
    // Worked out before the removal, as the outbox can no longer give the status afterwards. The
    // bits change as for POP3, but only list entries are handled here, with no call to
    // moveMessage.
    u32 status = (outbox->getMessageStatus(id) & ~static_cast<u32>(EMAIL_STATUS_DRAFT)) | EMAIL_STATUS_LOCAL_ONLY;
    outbox->removeMessageFromList(id);
    sent->insertSorted({id, status});
    return 0;
}

void EMAIL_AirSyncAccount::emitRefresh()
{
    for (EMAIL_Folder *f : m_folders)
        if (f->getFolderType() != EMAIL_FOLDER_DRAFTS)
            emit f->signalRefresh();
    emit signalRefresh();
}

int EMAIL_AirSyncAccount::reloadFolderList()
{
    // Goes backwards because dropping a folder shifts those after it: with five folders, dropping
    // index 3 moves 4 to 3, which has been visited already.
    for (int i = m_folders.size() - 1; i >= 0; --i) {
        if (m_folders[i]->getFolderType() == EMAIL_FOLDER_PERSONAL)
            dropFolder(i);
        else if (m_folders[i]->getFolderType() != EMAIL_FOLDER_DRAFTS)
            m_folders[i]->clearLoaded();
    }
    return loadFolderList(true);
}
