// The IMAP task's jobs: folder operations (synchronise, create, rename, delete, check) and message
// operations (synchronise, fetch, flags, delete, purge, move, append, replace). The connection,
// the server's answers and their dispatch are in emailimaptask.cpp.
#include "emailimaptask.h"
#include "emailimaptask_internal.h"

#include "accountfile.h"
#include "dirutility.h"
#include "emailconfig.h"
#include "emailimaputf7.h"
#include "emailregistry.h"

#include <QSet>

#include <cstring>

using namespace EMAIL_IMAPTaskText;

// ---- folder operations ------------------------------------------------------------------------

void EMAIL_IMAPTask::syncFolders()
{
    begin(KindSyncFolders, tx("TXT_RID_LABEL_MLINE_SYNCHRONIZE_FOLDERS_WITH_SERVER", "Synchronize Folders with server..."),
          8);
    m_listResults.clear();
    m_lsubResults.clear();
    m_step = 1;
    m_listAnswered = false;
    client()->list("INBOX");
}

void EMAIL_IMAPTask::continueSyncFolders()
{
    const QString root = rootPath();
    switch (m_step) {
    case 1:
        m_listAnswered = false;
        m_step = 2;
        client()->lsub("INBOX");
        return;
    case 2:
        if (!m_listAnswered) {
            m_step = 3;
            client()->subscribe("INBOX");
            return;
        }
        Q_FALLTHROUGH();
    case 3:
        if (root.isEmpty()) {
            m_step = 4;
            client()->listAll();
        } else {
            m_listAnswered = false;
            m_step = 6;
            client()->list(EMAIL_IMAP_utf7Encode(root));
        }
        return;
    case 6:
        if (m_listAnswered) {
            m_listAnswered = false;
            m_step = 4;
            client()->list(serverName("*"));
        } else {
            m_step = 7;
            client()->createMailbox(EMAIL_IMAP_utf7Encode(root));
        }
        return;
    case 4:
        m_step = 5;
        if (root.isEmpty())
            client()->lsubAll();
        else
            client()->lsub(serverName("*"));
        return;
    case 5:
        m_progress.current = 4;
        emitProgress();
        mergeFolders();
        if (m_kind == KindSyncFolders)
            specialFolders();
        return;
    case 7:
        specialFolders();
        return;
    default:
        continueSpecial();
        return;
    }
}

void EMAIL_IMAPTask::mergeFolders()
{
    // Only subscribed folders that really exist.
    QSet<QString> listed;
    for (const EMAIL_STRUCT_FOLDER_ATTR_T &a : m_listResults)
        listed.insert(a.name);
    for (int i = m_lsubResults.size() - 1; i >= 0; --i)
        if (!listed.contains(m_lsubResults[i].name))
            m_lsubResults.removeAt(i);
    if (!m_account)
        return;
    auto *imapAccount = dynamic_cast<EMAIL_IMAPAccount *>(m_account.data());
    const QList<EMAIL_Folder *> folders = m_account->folders();
    for (EMAIL_Folder *f : folders) {
        if (f->getFolderType() != EMAIL_FOLDER_PERSONAL)
            continue;
        const QString stored = f->storedName();
        const QString wanted = serverName(stored);
        int found = -1;
        for (int i = 0; i < m_lsubResults.size() && found < 0; ++i) {
            const QString &n = m_lsubResults[i].name;
            // A server name longer than the local folder name field matches by the part the
            // phone could keep, so the folder is not dropped and added again on every run.
            if (n.compare(wanted, Qt::CaseInsensitive) == 0 ||
                (stored.size() >= EMAIL_FOLDER_NAME_LEN - 1 &&
                 localName(n).left(stored.size()).compare(stored, Qt::CaseInsensitive) == 0))
                found = i;
        }
        if (found >= 0) {
            m_lsubResults.removeAt(found);
            continue;
        }
        int r = m_account->removeFolder(f);
        if (r != 0) {
            failStore(r);
            return;
        }
    }
    EMAIL_STRUCT_ACCOUNT_IMAP_S s = settings();
    for (const EMAIL_STRUCT_FOLDER_ATTR_T &a : m_lsubResults) {
        if (a.name.isEmpty() || a.name.compare("INBOX", Qt::CaseInsensitive) == 0)
            continue;
        if (s.IsStoredToSpecialFolders && (a.name.compare(serverName(s.ImapSentItemsPath), Qt::CaseInsensitive) == 0 ||
                                           a.name.compare(serverName(s.ImapDraftsPath), Qt::CaseInsensitive) == 0))
            continue;
        EMAIL_STRUCT_FOLDERINFO_S row;
        std::memset(&row, 0, sizeof row);
        row.AccountID = m_account->getAccountID();
        EMAIL_UnicodeUtility::toUnicode(row.FolderName, EMAIL_FOLDER_NAME_LEN, localName(a.name));
        row.FolderType = EMAIL_FOLDER_PERSONAL;
        row.FolderViewType = 2;
        row.FolderSortType = 3;
        int r = imapAccount ? imapAccount->addFolderRecord(row) : 201;
        if (r != 0) {
            failStore(r);
            return;
        }
    }
}

void EMAIL_IMAPTask::specialFolders()
{
    EMAIL_STRUCT_ACCOUNT_IMAP_S s = settings();
    if (!s.IsStoredToSpecialFolders) {
        finishJob(0);
        return;
    }
    m_listAnswered = false;
    m_step = 10;
    client()->list(serverName(s.ImapSentItemsPath));
}

void EMAIL_IMAPTask::continueSpecial()
{
    EMAIL_STRUCT_ACCOUNT_IMAP_S s = settings();
    const QString S = serverName(s.ImapSentItemsPath), D = serverName(s.ImapDraftsPath);
    switch (m_step) {
    case 10:
        if (m_listAnswered) {
            m_listAnswered = false;
            m_step = 11;
            client()->lsub(S);
        } else {
            m_step = 13;
            client()->createMailbox(S);
        }
        return;
    case 11:
        if (!m_listAnswered) {
            m_step = 12;
            client()->subscribe(S);
            return;
        }
        Q_FALLTHROUGH();
    case 12:
        m_listAnswered = false;
        m_step = 14;
        client()->list(D);
        return;
    case 13:
        m_step = 12;
        client()->subscribe(S);
        return;
    case 14:
        if (m_listAnswered) {
            m_listAnswered = false;
            m_step = 15;
            client()->lsub(D);
        } else {
            m_step = 17;
            client()->createMailbox(D);
        }
        return;
    case 15:
        if (m_listAnswered) {
            finishJob(0);
            return;
        }
        m_step = 16;
        client()->subscribe(D);
        return;
    case 17:
        m_step = 16;
        client()->subscribe(D);
        return;
    case 16:
    default:
        finishJob(0);
        return;
    }
}

void EMAIL_IMAPTask::createFolder(const QString &name)
{
    m_folderName = name;
    begin(KindCreateFolder, tx("TXT_RID_CONTENT_SLINE_CREATING_FOLDER", "Creating folder..."), 10);
    m_step = 1;
    m_listAnswered = false;
    client()->list(serverName(name));
}

void EMAIL_IMAPTask::renameFolder(EMAIL_Folder *folder, const QString &newName)
{
    if (!folder)
        return;
    if (folder == m_selectedFolder)
        m_selectedFolder = nullptr;
    m_folderName = newName;
    m_folder = folder;
    m_oldServerName = serverName(folder->storedName());
    begin(KindRenameFolder, tx("TXT_RID_CONTENT_SLINE_UPDATING_FOLDER", "Updating folder..."), 10);
    m_step = 1;
    // The old name leaves the subscriptions; a server that refuses is no reason to stop.
    client()->unsubscribe(m_oldServerName);
}

void EMAIL_IMAPTask::deleteFolder(EMAIL_Folder *folder)
{
    if (!folder)
        return;
    if (folder == m_selectedFolder)
        m_selectedFolder = nullptr;
    m_folder = folder;
    begin(KindDeleteFolder, tx("TXT_RID_CONTENT_SLINE_DELETING_FOLDER", "Deleting folder..."), 10);
    m_folderName = folder->storedName();
    m_step = 2;
    client()->unsubscribe(serverName(m_folderName));
}

void EMAIL_IMAPTask::checkNewMessages()
{
    begin(KindCheckNew, tx("TXT_RID_LABEL_MLINE_CHECKING_NEW_MESSAGES_IN_FOLDERS", "Checking new messages in Folders..."),
          4);
    m_step = 1;
    m_folder = (m_account && !m_account->folders().isEmpty()) ? m_account->folders().first() : nullptr;
    client()->status("INBOX");
}

// ---- message operations -----------------------------------------------------------------------

void EMAIL_IMAPTask::syncMessages()
{
    EMAIL_Folder *folder = m_selectedFolder;
    if (!folder)
        return;
    begin(KindSyncMessages,
          tx("TXT_RID_LABEL_MLINE_SYNCING_MESSAGES_IN", "Syncing messages in") + folder->getDisplayName() + "...", 10);
    m_workList.clear();
    QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> list;
    folder->getMessageList(list);
    for (const EMAIL_STRUCT_MESSAGE_ID_STATUS_S &m : list) {
        EMAIL_STRUCT_MESSAGE_ID_UID_STATUS_S e;
        e.id = m.id;
        e.status = m.status;
        if (!(m.status & EMAIL_STATUS_LOCAL_ONLY)) {
            int r = EMAIL_DB_getMessageUIDByID(m.id, e.uid);
            if (r != 0 && r != 1) {
                failStore(r);
                return;
            }
        }
        m_workList << e;
    }
    m_workCursor = 0;
    // First the folder's UIDVALIDITY: when the server renumbered the folder, the stored UIDs
    // mean other messages now and the folder is fetched afresh.
    m_step = 0;
    m_statusSeen = false;
    client()->status(folderServerName(folder));
}

void EMAIL_IMAPTask::continueSyncMessages()
{
    switch (m_step) {
    case 0: {
        if (m_statusSeen && (m_lastStatus.mask & 16) && m_selectedFolder) {
            EMAIL_Config state;
            state.setName(uidValidityFile(), true);
            state.read();
            const QString group = "Folder" + QString::number(m_selectedFolder->getFolderID());
            unsigned stored = state.readUIntEntry(group, "UIDVALIDITY", 0);
            if (stored != 0 && stored != m_lastStatus.uidValidity) {
                for (int i = m_workList.size() - 1; i >= 0; --i) {
                    if (m_workList[i].status & EMAIL_STATUS_LOCAL_ONLY)
                        continue;
                    int r = m_selectedFolder->deleteMessage(m_workList[i].id, true);
                    if (r != 0) {
                        failStore(r);
                        return;
                    }
                    m_workList.removeAt(i);
                }
            }
            state.writeEntry(group, "UIDVALIDITY", unsigned(m_lastStatus.uidValidity));
            state.flush();
        }
        m_step = 1;
        syncUploadNext();
        return;
    }
    case 1: {
        // The upload at the cursor was accepted: the phone's copy goes.
        int r = m_selectedFolder ? m_selectedFolder->deleteMessage(m_workList[m_workCursor].id, true) : 202;
        if (r != 0) {
            failStore(r);
            return;
        }
        m_workList.removeAt(m_workCursor);
        syncUploadNext();
        return;
    }
    case 2:
        m_progress.current = 4;
        emitProgress();
        if (m_uid.isEmpty()) {
            finishJob(0);
            return;
        }
        m_step = 3;
        client()->fetchFlags("1:" + m_uid);
        return;
    case 3:
        m_progress.current = 8;
        emitProgress();
        for (const EMAIL_STRUCT_MESSAGE_ID_UID_STATUS_S &e : QList<EMAIL_STRUCT_MESSAGE_ID_UID_STATUS_S>(m_workList)) {
            if (m_kind == KindIdle)
                return;
            if (e.onServer || (e.status & EMAIL_STATUS_LOCAL_ONLY))
                continue;
            int r = m_selectedFolder ? m_selectedFolder->deleteMessage(e.id, true) : 202;
            if (r != 0) {
                finishJobAt(r, 0);
                stop();
                return;
            }
        }
        finishJob(0);
        return;
    default:
        return;
    }
}

void EMAIL_IMAPTask::syncUploadNext()
{
    while (m_workCursor < m_workList.size() && m_kind == KindSyncMessages) {
        const EMAIL_STRUCT_MESSAGE_ID_UID_STATUS_S &e = m_workList[m_workCursor];
        if (e.status & EMAIL_STATUS_LOCAL_ONLY) {
            m_step = 1;
            if (prepareUpload(m_selectedFolder, e.id))
                return;
            // Its file is gone: it cannot be uploaded; leave it and go on.
        }
        ++m_workCursor;
    }
    syncFetchNew();
}

void EMAIL_IMAPTask::syncFetchNew()
{
    UINT32 highest = 0;
    m_uid.clear();
    for (const EMAIL_STRUCT_MESSAGE_ID_UID_STATUS_S &e : m_workList) {
        bool ok = false;
        UINT32 v = e.uid.toUInt(&ok);
        if (ok && v >= highest && !e.uid.isEmpty()) {
            highest = v;
            m_uid = e.uid;
        }
    }
    m_step = 2;
    client()->fetchBody(m_uid.isEmpty() ? QString("1:*") : QString::number(highest + 1) + ":*", true);
}

void EMAIL_IMAPTask::fetchMessage(UINT32 id)
{
    m_kind = KindFetch;
    m_step = 1;
    m_uid.clear();
    m_messageId = id;
    begin(KindFetch, tx("TXT_RID_LABEL_MLINE_OPENING_MESSAGE", "Opening message..."), 4);
    EMAIL_IMAPFolder *sel = imapFolder(m_selectedFolder);
    QString uid = sel ? sel->getMessageUID(id) : QString();
    bool numeric = false;
    uid.toUInt(&numeric);
    if (!numeric) {
        // Nothing the server could be asked for: end with a report instead of waiting.
        m_progress.text = failureText(KindFetch, 0, 2, QString());
        emitProgress();
        m_kind = KindIdle;
        return;
    }
    m_uid.clear();
    m_serverSize = 0;
    client()->fetchSize(uid);
}

// The UID of a message as the server knows it; only a plain number is ever sent as a set.
static bool singleUid(EMAIL_IMAPTask *, EMAIL_IMAPFolder *sel, UINT32 id, QString &uid, int)
{
    uid = sel ? sel->getMessageUID(id) : QString();
    bool ok = false;
    uid.toUInt(&ok);
    return ok;
}

void EMAIL_IMAPTask::storeMessageFlag(UINT32 id, UINT16 kind, const QString &text, const char *flags, bool add)
{
    m_messageId = id;
    begin(kind, text, 4);
    if (!singleUid(this, imapFolder(m_selectedFolder), id, m_uid, m_kind)) {
        reportText(failureText(m_kind, 0, 2, QString()));
        m_kind = KindIdle;
        return;
    }
    client()->store(m_uid, flags, true, add);
}

void EMAIL_IMAPTask::markMessageSeen(UINT32 id)
{
    storeMessageFlag(id, KindMarkSeen, tx("TXT_RID_LABEL_MLINE_OPENING_MESSAGE", "Opening message..."), "(\\Seen)", true);
}

void EMAIL_IMAPTask::deleteMessage(UINT32 id)
{
    storeMessageFlag(id, KindDeleteMessage, tx("TXT_RID_LABEL_MLINE_DELETING_MESSAGE", "Deleting message..."),
                     "(\\Deleted)", true);
}

void EMAIL_IMAPTask::undeleteMessage(UINT32 id)
{
    storeMessageFlag(id, KindUndelete, tx("TXT_RID_LABEL_MLINE_UNDELETING_MESSAGE", "Undeleting message..."),
                     "(\\Deleted)", false);
}

bool EMAIL_IMAPTask::deleteMessages(const QValueList<UINT32> &ids)
{
    m_deleteIds = ids;
    m_progress.current = 0;
    m_progress.total = 0;
    EMAIL_IMAPFolder *sel = imapFolder(m_selectedFolder);
    if (!sel)
        return true;
    for (UINT32 id : ids) {
        u32 index = 0;
        if (sel->getMessageIndex(id, index) && !(sel->getMessageStatus(id) & EMAIL_STATUS_DELETED))
            ++m_progress.total;
    }
    if (m_progress.total == 0)
        return true;
    m_kind = KindDeleteMessages;
    deleteNext(0);
    return false;
}

void EMAIL_IMAPTask::deleteNext(int i)
{
    EMAIL_IMAPFolder *sel = imapFolder(m_selectedFolder);
    for (; i < m_deleteIds.size() && m_kind == KindDeleteMessages && sel; ++i) {
        m_deleteIndex = i;
        m_progress.text = tx("FMT_RID_LABEL_MLINE_DELETING_MESSAGE_1_SLASH_2", "Deleting message...%1/%2")
                              .arg(m_progress.current + 1)
                              .arg(m_progress.total);
        emitProgress();
        UINT32 id = m_deleteIds[i];
        u32 index = 0;
        u32 status = sel->getMessageStatus(id);
        if (!sel->getMessageIndex(id, index) || (status & EMAIL_STATUS_DELETED))
            continue;
        if (!(status & EMAIL_STATUS_LOCAL_ONLY)) {
            QString uid = sel->getMessageUID(id);
            bool ok = false;
            uid.toUInt(&ok);
            if (ok) {
                client()->store(uid, "(\\Deleted)", true, true);
                return;
            }
            // No UID: the server cannot be asked; the message counts as done so the run ends.
            ++m_progress.current;
        } else {
            int r = sel->markMessageDeleted(id);
            if (r != 0) {
                reportText(EMAIL_StrError::getDBErrorString(r, 2));
                m_kind = KindIdle;
                return;
            }
            ++m_progress.current;
        }
        if (m_progress.current >= m_progress.total) {
            m_kind = KindIdle;
            m_progress.total = -1;
            emitProgress();
            return;
        }
    }
    if (m_kind == KindDeleteMessages) {
        // Everything left was skipped: the run still ends.
        m_kind = KindIdle;
        m_progress.total = -1;
        emitProgress();
    }
}

bool EMAIL_IMAPTask::purgeMessages()
{
    m_progress.total = 0;
    m_kind = KindPurge;
    QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> list;
    if (m_selectedFolder)
        m_selectedFolder->getMessageList(list);
    int count = 0;
    for (const EMAIL_STRUCT_MESSAGE_ID_STATUS_S &e : list)
        if (e.status & EMAIL_STATUS_DELETED)
            ++count;
    if (count == 0) {
        m_kind = KindIdle;
        return true;
    }
    begin(KindPurge, tx("TXT_RID_LABEL_MLINE_PURGING_MESSAGES", "Purging messages ..."), count + 1);
    client()->expunge();
    return false;
}

void EMAIL_IMAPTask::moveMessage(UINT32 id, EMAIL_Folder *target)
{
    if (!target)
        return;
    m_messageId = id;
    begin(KindMove, tx("TXT_RID_LABEL_MLINE_MOVING_MESSAGE", "Moving message..."), 8);
    m_step = 1;
    if (!singleUid(this, imapFolder(m_selectedFolder), id, m_uid, m_kind)) {
        reportText(failureText(KindMove, 0, 2, QString()));
        m_kind = KindIdle;
        return;
    }
    client()->copy(m_uid, folderServerName(target), true);
}

void EMAIL_IMAPTask::moveOutboxMessage(EMAIL_Folder *target, UINT32 id)
{
    begin(KindMoveOutbox, tx("TXT_RID_LABEL_MLINE_MOVING_MESSAGE", "Moving message..."), 4);
    m_messageId = id;
    if (!target || !prepareUpload(target, id))
        m_kind = KindIdle;
}

void EMAIL_IMAPTask::appendMessage(const QString &path)
{
    m_uploadStatus = EMAIL_STATUS_DRAFT | EMAIL_STATUS_READ;
    m_uploadPath = path;
    begin(KindAppend, tx("TXT_RID_LABEL_MLINE_SAVING_MESSAGE", "Saving message..."), 4);
    EMAIL_Folder *drafts = m_account ? m_account->getDraftsFolder() : nullptr;
    if (!drafts || !sendAppend(drafts))
        m_kind = KindIdle;
}

void EMAIL_IMAPTask::replaceMessage(UINT32 id, const QString &path)
{
    EMAIL_IMAPFolder *sel = imapFolder(m_selectedFolder);
    m_uploadStatus = sel ? sel->getMessageStatus(id) & ~u32(EMAIL_STATUS_DELETED | EMAIL_STATUS_READ) : 0;
    m_uploadPath = path;
    m_step = 1;
    begin(KindReplace, tx("TXT_RID_LABEL_MLINE_SAVING_MESSAGE", "Saving message..."), 8);
    m_messageId = id;
    m_uid = sel ? sel->getMessageUID(id) : QString();
    if (!sel || !sendAppend(sel))
        m_kind = KindIdle;
}
