#include "emailfolder.h"

#include "asprofile.h"
#include "dirutility.h"
#include "emailaccount.h"
#include "emailaccountmanager.h"
#include "emailhelpers.h"
#include "emailmimemsg.h"
#include "kelvodb.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstring>

EMAIL_Folder::EMAIL_Folder(EMAIL_Account *owner) : m_owner(owner) { std::memset(&m_row, 0, sizeof m_row); }

bool EMAIL_Folder::isListed(u32 id) const
{
    for (const auto &e : m_list)
        if (e.id == id)
            return true;
    return false;
}

QString EMAIL_Folder::storedName() const
{
    QString n;
    EMAIL_UnicodeUtility::toString(n, m_row.FolderName);
    return n;
}

QString EMAIL_Folder::typeDisplayName(bool imap) const
{
    switch (m_row.FolderType) {
    case EMAIL_FOLDER_INBOX: return tr("TXT_RID_LABEL19_INBOX", "Inbox");
    case EMAIL_FOLDER_OUTBOX: return tr("TXT_RID_LABEL19_OUTBOX", "Outbox");
    default: break;
    }
    if (!imap) {
        switch (m_row.FolderType) {
        case EMAIL_FOLDER_DRAFTS: return tr("TXT_RID_LABEL19_DRAFTS", "Drafts");
        case EMAIL_FOLDER_SENT: return tr("TXT_RID_LABEL19_SENT_ITEMS", "Sent Items");
        case EMAIL_FOLDER_TRASH: return tr("TXT_RID_LABEL19_TRASH", "Trash");
        default: break;
        }
    }
    return storedName();
}

int EMAIL_Folder::updateMessageStatus(const EMAIL_STRUCT_MESSAGE_ID_STATUS_S &e)
{
    return EMAIL_DB_updateMessageStatus(e.id, static_cast<int>(e.status), true);
}

int EMAIL_Folder::deleteMessage(u32 id, bool completely)
{
    if (!isListed(id))
        return 0;
    int rc = deleteMessageRecord(id, completely);
    if (rc == 0)
        removeMessageFromList(id);
    return rc;
}

int EMAIL_Folder::deleteAllMessages()
{
    while (!m_list.isEmpty()) {
        QApplication::processEvents();
        if (m_list.isEmpty())
            break;
        u32 id = m_list.first().id;
        if (int rc = EMAIL_DB_deleteMailDataCompletely(id))
            return rc;
        removeMessageFromList(id);
    }
    return 0;
}

void EMAIL_Folder::getUnseenAndTotal(u16 &unseen, u16 &total) const
{
    unseen = 0;
    total = static_cast<u16>(m_list.size());
    for (const auto &e : m_list)
        if (!(e.status & EMAIL_STATUS_READ))
            ++unseen;
}

u32 EMAIL_Folder::getMessageStatus(u32 id) const
{
    for (const auto &e : m_list)
        if (e.id == id)
            return e.status;
    return 0;
}

void EMAIL_Folder::getMessageIDList(QList<u32> &out) const
{
    for (const auto &e : m_list)
        out << e.id;
}

bool EMAIL_Folder::getMessageIndex(u32 id, u32 &index) const
{
    for (int i = 0; i < m_list.size(); ++i)
        if (m_list[i].id == id) {
            index = i;
            return true;
        }
    return false;
}

bool EMAIL_Folder::getMessageIDAt(int index, u32 &id) const
{
    if (index < 0 || index >= m_list.size())
        return false;
    id = m_list[index].id;
    return true;
}

int EMAIL_Folder::getMessageRows(int start, int count, QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_CONTENT_T> &rows, bool signal)
{
    rows.clear();
    for (int i = start; i >= 0 && i < start + count && i < m_list.size(); ++i) {
        EMAIL_STRUCT_MESSAGE_ID_STATUS_CONTENT_T r;
        r.id = m_list[i].id;
        r.status = m_list[i].status;
        rows << r;
    }
    int rc = fillMessageRows(rows, signal);
    if (rc)
        rows.clear();
    return rc;
}

int EMAIL_Folder::setMessageStatus(u32 id, u32 status)
{
    for (auto &e : m_list) {
        if (e.id != id)
            continue;
        int rc = updateMessageStatus({id, status});
        if (rc == 0)
            e.status = status;
        return rc;
    }
    return 0;
}

int EMAIL_Folder::moveMessage(u32 id, EMAIL_Folder *target)
{
    if (!target)
        return EMAIL_DB_NO_FOLDER;
    if (!isListed(id))
        return 0;
    if (int rc = EMAIL_DB_updateMessageFolderID(id, target->getFolderID(), true))
        return rc;
    if (int rc = target->insertSorted({id, getMessageStatus(id)}))
        return rc;
    removeMessageFromList(id);
    return 0;
}

void EMAIL_Folder::removeMessageFromList(u32 id)
{
    for (int i = 0; i < m_list.size(); ++i)
        if (m_list[i].id == id) {
            m_list.removeAt(i);
            return;
        }
}

int EMAIL_Folder::setFolderViewType(u16 v)
{
    int rc = EMAIL_DB_updateFolderViewType(m_row.FolderID, v, true);
    if (rc == 0)
        m_row.FolderViewType = v;
    return rc;
}

int EMAIL_Folder::setFolderSortType(u16 v)
{
    EMAIL_DB_updateFolderSortType(m_row.FolderID, v, true);
    m_row.FolderSortType = v;
    refreshMessageList();
    return 0;
}

int EMAIL_Folder::renameFolder(const QString &name)
{
    u16 buf[EMAIL_FOLDER_NAME_LEN];
    EMAIL_UnicodeUtility::toUnicode(buf, EMAIL_FOLDER_NAME_LEN, name);
    return EMAIL_DB_updateFolderName(m_row.FolderID, buf, true);
}

int EMAIL_Folder::refreshMessageList()
{
    QList<u32> kept4000, kept8000;
    bool outbox = m_row.FolderType == EMAIL_FOLDER_OUTBOX;
    if (outbox) {
        for (const auto &e : m_list) {
            if (e.status & EMAIL_STATUS_OUTBOX_A)
                kept4000 << e.id;
            if (e.status & EMAIL_STATUS_OUTBOX_B)
                kept8000 << e.id;
        }
    }
    m_list.clear();
    int rc = EMAIL_DB_getMessageIDList(m_row.FolderID, m_list, m_row.FolderSortType);
    if (outbox && rc == 0) {
        for (auto &e : m_list) {
            if (kept8000.contains(e.id))
                e.status |= EMAIL_STATUS_OUTBOX_B;
            if (kept4000.contains(e.id))
                e.status |= EMAIL_STATUS_OUTBOX_A;
        }
    }
    return rc;
}

int EMAIL_Folder::deleteMessageRecord(u32 id, bool completely)
{
    return completely ? EMAIL_DB_deleteMailDataCompletely(id) : EMAIL_DB_deleteMailData(id, true);
}

int EMAIL_Folder::moveMessageWithStatus(u32 id, u32 folderId, u32 status)
{
    return EMAIL_DB_updateMessageFolderIDAndStatus(id, static_cast<int>(status), folderId, true);
}

int EMAIL_Folder::insertSorted(const EMAIL_STRUCT_MESSAGE_ID_STATUS_S &entry)
{
    if (m_list.isEmpty()) {
        m_list << entry;
        return 0;
    }
    u32 before = entry.id;
    int rc = EMAIL_DB_locateMsgPosition(m_row.FolderSortType, m_row.FolderID, before);
    if (rc == 1) {
        m_list.prepend(entry);
        return 0;
    }
    if (rc != 0)
        return rc;
    for (int i = 0; i < m_list.size(); ++i)
        if (m_list[i].id == before) {
            m_list.insert(i + 1, entry);
            break;
        }
    return 0;
}

int EMAIL_Folder::getMessageSaveFolder(QString &path) const
{
    bool inPhone = true;
    if (EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_row.AccountID))
        inPhone = a->isSaveMailToPhone();
    return EMAIL_DB_findMsgSaveFolder(m_row.AccountID, path, inPhone);
}

int EMAIL_Folder::parseToRecord(const QString &file, EMAIL_STRUCT_MESSAGE_S &record) const
{
    QString own;
    if (m_owner)
        m_owner->getEmailAddress(own);
    return EMAIL_parseMessageRecord(file, record, own);
}

int EMAIL_Folder::insertMessage(const QString &file, EMAIL_STRUCT_MESSAGE_S &record)
{
    record.FolderID = m_row.FolderID;
    QString path;
    if (int rc = getMessageSaveFolder(path)) {
        if (rc != EMAIL_DB_FOLDERS_FULL)
            DB_SetLastSystemError(errno);
        return rc == EMAIL_DB_FOLDERS_FULL ? rc : EMAIL_DB_SYSTEM;
    }
    QByteArray p = QFile::encodeName(path);
    record.Path = p.constData();
    int rc = EMAIL_DB_insertMailData(path, file, record, true);
    record.Path = nullptr;
    return rc;
}

int EMAIL_Folder::updateMessage(const QString &file, EMAIL_STRUCT_MESSAGE_S &record)
{
    QString path;
    if (int rc = getMessageSaveFolder(path))
        return rc;
    record.FolderID = m_row.FolderID;
    QByteArray p = QFile::encodeName(path);
    record.Path = p.constData();
    int rc = EMAIL_DB_updateMailData(path, file, record, true);
    record.Path = nullptr;
    return rc;
}

int EMAIL_Folder::addMessageFromFile(const QString &file, u32 &id, u32 messageClass)
{
    EMAIL_STRUCT_MESSAGE_S r;
    std::memset(&r, 0, sizeof r);
    r.Status = EMAIL_STATUS_READ | EMAIL_STATUS_DRAFT | EMAIL_STATUS_LOCAL_ONLY;
    r.Size = static_cast<u32>(QFileInfo(file).size());
    r.MessageClass = messageClass;
    if (parseToRecord(file, r) != 0) {
        DB_SetLastSystemError(errno ? errno : EIO);
        return EMAIL_DB_SYSTEM;
    }
    QString to;
    EMAIL_UnicodeUtility::toString(to, r.To);
    EMAIL_UnicodeUtility::toUnicode(r.To, EMAIL_MSG_TEXT_LEN, EMAIL_getDisplayNames(to).left(39));
    if (int rc = insertMessage(file, r))
        return rc;
    id = r.id;
    return insertSorted({r.id, r.Status});
}

int EMAIL_Folder::replaceMessageFromFile(u32 id, const QString &file)
{
    if (!isListed(id))
        return 0;
    u32 status = getMessageStatus(id) & ~(0x80u | 0x4000u | 0x8000u | 0x20000u);
    int messageClass = 0;
    if (int rc = EMAIL_DB_getMessageClass(id, messageClass))
        return rc;
    status |= EMAIL_STATUS_READ;
    EMAIL_STRUCT_MESSAGE_S r;
    std::memset(&r, 0, sizeof r);
    r.id = id;
    r.Status = status;
    r.Size = static_cast<u32>(QFileInfo(file).size());
    r.MessageClass = static_cast<u32>(messageClass);
    if (parseToRecord(file, r) != 0) {
        DB_SetLastSystemError(errno ? errno : EIO);
        return EMAIL_DB_SYSTEM;
    }
    if (int rc = updateMessage(file, r))
        return rc;
    removeMessageFromList(id);
    return insertSorted({id, r.Status});
}

int EMAIL_Folder::fillMessageRows(QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_CONTENT_T> &rows, bool signal)
{
    int result = 0;
    for (auto &row : rows) {
        if (int rc = readMessageRow(row.id, row)) {
            row.text.clear();
            removeMessageFromList(row.id);
            result = rc;
        }
    }
    if (result && signal)
        QTimer::singleShot(0, this, &EMAIL_Folder::slotEmitSignal);
    return result;
}

int EMAIL_Folder::readMessageRow(u32 id, EMAIL_STRUCT_MESSAGE_ID_STATUS_CONTENT_T &row) const
{
    EMAIL_STRUCT_MESSAGE_S m;
    std::memset(&m, 0, sizeof m);
    int rc = EMAIL_DB_readMaildata(id, m);
    EMAIL_UnicodeUtility::toString(row.subject, m.Subject);
    EMAIL_UnicodeUtility::toString(row.from, m.From);
    EMAIL_UnicodeUtility::toString(row.to, m.To);
    row.size = m.Size;
    row.messageClass = m.MessageClass;
    row.priority = m.Priority;
    row.date = m.Date;
    QString fromName = EMAIL_getDisplayNames(row.from);
    QString toName = EMAIL_getDisplayNames(row.to);
    QString date = formatDateTime(m.Date).mid(6, 5);
    u16 view = m_row.FolderViewType;
    if (view == 1) {
        for (QChar c : {QChar(';'), QChar('\r'), QChar('\t'), QChar('\n')})
            row.to.replace(c, ',');
        row.text = date + "  " + toName + "\n" + row.subject;
    } else if (view <= 3) {
        row.text = date + "  " + fromName + "\n" + row.subject;
    } else {
        row.text.clear();
    }
    return rc;
}

QString EMAIL_Folder::formatDateTime(u32 seconds)
{
    if (seconds == 0)
        return QString();
    QDateTime t = QDateTime::fromSecsSinceEpoch(seconds);
    return t.time().toString("hh:mm") + " " + t.date().toString("MM/dd/yyyy");
}

// The message is written to a new file that then replaces the old one in a single rename.
int EMAIL_Folder::writeMessageFile(EMAIL_MIME &message, QString &path)
{
    EMAIL_TempFile tmp;
    if (!tmp.create()) {
        DB_SetLastSystemError(tmp.getStatus());
        return EMAIL_DB_SYSTEM;
    }
    QFile *f = tmp.open();
    if (!f || message.assemble(f) != 0 || tmp.close() != 0) {
        DB_SetLastSystemError(errno ? errno : EIO);
        tmp.close();
        tmp.remove();
        return EMAIL_DB_SYSTEM;
    }
    if (path.isEmpty()) {
        path = tmp.getName();
        return 0;
    }
    if (int err = EMAIL_DB_moveFile(tmp.getName(), path)) {
        DB_SetLastSystemError(err);
        tmp.remove();
        return EMAIL_DB_SYSTEM;
    }
    return 0;
}

int EMAIL_Folder::parseMessageFile(const QString &file, EMAIL_MIME &mime)
{
    if (mime.parse(file) == 0)
        return 0;
    DB_SetLastSystemError(errno ? errno : EIO);
    return EMAIL_DB_SYSTEM;
}

void EMAIL_Folder::takeReceiptRequest(u32 id, QString &notifyTo, QString &subject)
{
    QString path;
    if (getMessagePath(id, path) != 0)
        return;
    QString file = EMAIL_DB_messageFile(path, id);
    EMAIL_MIME mime;
    // A message that does not parse is left as it is on disk.
    if (mime.parse(file) != 0)
        return;
    notifyTo = mime.getReadReceiptTo(0);
    subject = mime.getSubject(0);
    mime.clearReadReceiptTo();
    writeMessageFile(mime, file);
}

int EMAIL_Folder::insertDownloadedPart(const QString &partFile, u32 id, u32 partId)
{
    QString path;
    if (int rc = getMessagePath(id, path))
        return rc;
    QString file = EMAIL_DB_messageFile(path, id);
    EMAIL_MIME mime;
    if (int rc = parseMessageFile(file, mime))
        return rc;
    for (int i = 1; i < mime.getMultiPartCount(); ++i) {
        EMAIL_MultiPart part;
        if (!mime.getMultiPart(i, part))
            return -1;
        bool ok = false;
        if (part.getPartID().toUInt(&ok) != partId || !ok)
            continue;
        part.setAttDownloaded();
        part.setBodyInfo(partFile, 0, static_cast<int>(QFileInfo(partFile).size()), true);
        mime.setMultiPart(part, i, true);
        return writeMessageFile(mime, file);
    }
    return 1;
}

int EMAIL_Folder::setSyncable(bool on)
{
    EMAIL_STRUCT_FOLDERINFO_S row;
    std::memset(&row, 0, sizeof row);
    row.FolderID = m_row.FolderID;
    if (int rc = EMAIL_DB_getFolderDataByID(row))
        return rc;
    row.FolderSyncable = on ? 1 : 0;
    return EMAIL_DB_updateFolderData(row, true);
}

// ---- IMAP ---------------------------------------------------------------------------------

QString EMAIL_IMAPFolder::getMessageUID(u32 id) const
{
    QString uid;
    if (isListed(id))
        EMAIL_DB_getMessageUIDByID(id, uid);
    return uid;
}

int EMAIL_IMAPFolder::addReceivedMessage(const QString &file, EMAIL_STRUCT_MESSAGE_S &r)
{
    if (parseToRecord(file, r) != 0) {
        DB_SetLastSystemError(errno ? errno : EIO);
        return EMAIL_DB_SYSTEM;
    }
    if (int rc = insertMessage(file, r))
        return rc;
    return insertSorted({r.id, r.Status});
}

int EMAIL_Folder::updateReceivedMessage(const QString &file, EMAIL_STRUCT_MESSAGE_S &r)
{
    r.Status &= ~static_cast<u32>(EMAIL_STATUS_ATTACHMENT);
    if (parseToRecord(file, r) != 0) {
        DB_SetLastSystemError(errno ? errno : EIO);
        return EMAIL_DB_SYSTEM;
    }
    if (int rc = updateMessage(file, r))
        return rc;
    if (!isListed(r.id))
        return 0;
    removeMessageFromList(r.id);
    return insertSorted({r.id, r.Status});
}

int EMAIL_IMAPFolder::moveToFolderAsSent(EMAIL_Folder *target, u32 id)
{
    if (!target)
        return EMAIL_DB_NO_FOLDER;
    if (!isListed(id))
        return 0;
    u32 status = (getMessageStatus(id) & ~static_cast<u32>(EMAIL_STATUS_DRAFT)) | EMAIL_STATUS_LOCAL_ONLY;
    if (int rc = moveMessageWithStatus(id, target->getFolderID(), status))
        return rc;
    if (int rc = target->insertSorted({id, status}))
        return rc;
    removeMessageFromList(id);
    return 0;
}

int EMAIL_IMAPFolder::setBits(u32 id, u32 set, u32 clear)
{
    for (auto &e : m_list) {
        if (e.id != id)
            continue;
        u32 status = (e.status | set) & ~clear;
        int rc = EMAIL_DB_updateMessageStatus(id, static_cast<int>(status), true);
        if (rc == 0)
            e.status = status;
        return rc;
    }
    return 0;
}

int EMAIL_IMAPFolder::markListedMessageSeen(u32 id)
{
    int rc = 0;
    for (int i = 0; i < m_list.size(); ++i)
        if (m_list[i].id == id)
            rc = markMessageSeen(id);
    return rc;
}

int EMAIL_IMAPFolder::markLocalMessageDeleted(u32 id)
{
    for (const auto &e : m_list)
        if (e.id == id && (e.status & EMAIL_STATUS_LOCAL_ONLY))
            return markMessageDeleted(id);
    return 0;
}

int EMAIL_IMAPFolder::unmarkLocalMessageDeleted(u32 id)
{
    int rc = 0;
    for (int i = 0; i < m_list.size(); ++i)
        if (m_list[i].id == id && (m_list[i].status & EMAIL_STATUS_LOCAL_ONLY))
            rc = unmarkMessageDeleted(id);
    return rc;
}

bool EMAIL_IMAPFolder::areAllMessagesDeleted() const
{
    for (const auto &e : m_list)
        if (!(e.status & EMAIL_STATUS_DELETED))
            return false;
    return true;
}

bool EMAIL_IMAPFolder::isNoMessageDeleted() const
{
    for (const auto &e : m_list)
        if (e.status & EMAIL_STATUS_DELETED)
            return false;
    return true;
}

// ---- AirSync ------------------------------------------------------------------------------

namespace {
int finish(int rc)
{
    if (rc == 0)
        return DB_CommitTransaction();
    DB_AbortTransaction();
    return rc;
}
} // namespace

int EMAIL_AirSyncFolder::updateMessageStatus(const EMAIL_STRUCT_MESSAGE_ID_STATUS_S &e)
{
    AS_CL_ReportChange report;
    if (int rc = report.openChangeTable(0, getFolderID()))
        return rc;
    if (int rc = DB_BeginTransaction(0))
        return rc;
    int rc = EMAIL_DB_updateMessageStatus(e.id, static_cast<int>(e.status), false);
    if (rc == 0 && isSyncable())
        rc = report.reportChange(0, getFolderID(), e.id, 1);
    rc = finish(rc);
    report.closeChangeTable();
    return rc;
}

int EMAIL_AirSyncFolder::deleteMessage(u32 id, bool reportIt)
{
    AS_CL_ReportChange report;
    bool open = false;
    if ((getMessageStatus(id) & EMAIL_STATUS_FETCHED) && reportIt) {
        if (int rc = report.openChangeTable(0, getFolderID()))
            return rc;
        open = true;
    }
    if (int rc = DB_BeginTransaction(0))
        return rc;
    int rc = EMAIL_DB_deleteMailData(id, false);
    if (rc == 0 && open)
        rc = report.reportChange(0, getFolderID(), id, 2);
    if (int end = finish(rc))
        return end;
    removeMessageFromList(id);
    return 0;
}

int EMAIL_AirSyncFolder::moveMessage(u32 id, EMAIL_Folder *target)
{
    if (!target)
        return EMAIL_DB_NO_FOLDER;
    AS_CL_ReportChange report;
    bool open = false;
    if (getMessageStatus(id) & EMAIL_STATUS_FETCHED) {
        if (int rc = report.openMoveItemTable(getFolderID(), target->getFolderID(), true))
            return rc;
        open = true;
    }
    if (int rc = DB_BeginTransaction(0))
        return rc;
    int rc = EMAIL_DB_updateMessageFolderID(id, target->getFolderID(), false);
    if (rc == 0 && open)
        rc = report.reportMoveEmail(id, getFolderID(), target->getFolderID(), 1);
    if (int end = finish(rc))
        return end;
    if (!isListed(id))
        return 0;
    rc = target->insertSorted({id, getMessageStatus(id)});
    if (rc == 0)
        removeMessageFromList(id);
    return rc;
}
