// Message and track rows together with the message files the rows point to.
#include "dbstore.h"

#include "dirutility.h"
#include "emailmimemsg.h"
#include "dbinternal.h"
#include "kelvodb.h"
#include "zlanguage.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

using namespace emaildb;

namespace {

void bindMessage(DB_Param &p, int first, EMAIL_STRUCT_MESSAGE_S &m)
{
    static const char empty[] = "";
    if (!m.Path)
        m.Path = empty;
    p.bind(first + 0, m.FolderID);
    p.bind(first + 1, m.Date);
    p.bindnls(first + 2, m.From);
    p.bindnls(first + 3, m.To);
    p.bindnls(first + 4, m.Subject);
    p.bind(first + 5, m.Status);
    p.bind(first + 6, m.Path);
    p.bind(first + 7, m.Size);
    p.bind(first + 8, m.Priority);
    p.bind(first + 9, m.MessageClass);
}

// Moves a received or composed file into its message folder once the destination's file system
// has room for it (the space this user may use, in 64 bits).
int placeFile(const QString &source, const QString &destination)
{
    qint64 size = QFileInfo(source).size();
    if (int err = EMAIL_Util::checkFreeSpace(destination, size))
        return systemError(err);
    if (int err = EMAIL_DB_moveFile(source, destination))
        return systemError(err);
    return 0;
}

} // namespace

QString EMAIL_DB_messageFile(const QString &path, u32 id) { return path + "/" + QString::number(id) + ".eml"; }

int EMAIL_DB_insertMailData(const QString &folder, const QString &source, EMAIL_STRUCT_MESSAGE_S &m, bool own)
{
    OwnTransaction tx(own);
    if (tx.begin)
        return tx.begin;
    DB_Param p(10);
    bindMessage(p, 0, m);
    int rc = DB_ExecWithParam(&p, "insert into main.imail ( FolderID, Date, \"From\", \"To\", Subject, Status, Path, "
                                  "Size, Priority, MessageClass ) values ( :0, :1, :2, :3, :4, :5, :6, :7, :8, :9 )");
    if (rc)
        return tx.end(rc);
    m.id = DB_GetTag();
    if (!source.isEmpty())
        rc = placeFile(source, EMAIL_DB_messageFile(folder, m.id));
    if (rc == 0 && m.UID && *m.UID) {
        EMAIL_STRUCT_TRACK_S t{m.FolderID, m.id, m.UID, 0};
        rc = EMAIL_DB_insertTrackData(t, false);
    }
    return tx.end(rc);
}

// A new file is moved into place before the row changes, and the old one goes only afterwards:
// the row never points at a missing file.
int EMAIL_DB_updateMailData(const QString &folder, const QString &source, EMAIL_STRUCT_MESSAGE_S &m, bool own)
{
    QString oldPath;
    if (int rc = EMAIL_DB_getMessagePath(m.id, oldPath))
        return rc;
    QString oldFile = EMAIL_DB_messageFile(oldPath, m.id);
    QString newFile = EMAIL_DB_messageFile(folder, m.id);
    OwnTransaction tx(own);
    if (tx.begin)
        return tx.begin;
    DB_Param p(11);
    p.bind(0, m.id);
    bindMessage(p, 1, m);
    int rc = changeRow(p, "update imail set FolderID = :1, Date = :2, \"From\" = :3, \"To\" = :4, Subject = :5, "
                          "Status = :6, Path = :7, Size = :8, Priority = :9, MessageClass = :10 where rowid = :0");
    if (rc == 0 && !source.isEmpty())
        rc = placeFile(source, newFile);
    rc = tx.end(rc);
    if (rc == 0 && !source.isEmpty() && oldFile != newFile && QFile::exists(oldFile))
        QFile::remove(oldFile);
    return rc;
}

int EMAIL_DB_readMaildata(u32 id, EMAIL_STRUCT_MESSAGE_S &m)
{
    DB_Cursor c;
    if (int rc = queryRow(id, "select FolderID, Date, \"From\", \"To\", Subject, Status, Path, Size, Priority, "
                              "MessageClass from imail where rowid = :0", c))
        return rc;
    m.id = id;
    m.FolderID = static_cast<u32>(c.getFieldAsInt64(0));
    m.Date = static_cast<u32>(c.getFieldAsInt64(1));
    QString text;
    EMAIL_UnicodeUtility::toString(text, c.getFieldAsUnicode(2));
    EMAIL_UnicodeUtility::toUnicode(m.From, EMAIL_MSG_TEXT_LEN, text);
    EMAIL_UnicodeUtility::toString(text, c.getFieldAsUnicode(3));
    EMAIL_UnicodeUtility::toUnicode(m.To, EMAIL_MSG_TEXT_LEN, text);
    EMAIL_UnicodeUtility::toString(text, c.getFieldAsUnicode(4));
    EMAIL_UnicodeUtility::toUnicode(m.Subject, EMAIL_MSG_TEXT_LEN, text);
    m.Status = static_cast<u32>(c.getFieldAsInt64(5));
    m.Size = static_cast<u32>(c.getFieldAsInt64(7));
    m.Priority = static_cast<u32>(c.getFieldAsInt64(8));
    m.MessageClass = static_cast<u32>(c.getFieldAsInt64(9));
    m.UID = nullptr;
    m.Path = nullptr;
    return 0;
}

namespace {
// Steps 1 to 3 of a deletion: the row goes, then its file when it is there.
int deleteRowAndFile(u32 id)
{
    QString path;
    if (int rc = EMAIL_DB_getMessagePath(id, path))
        return rc;
    DB_Param p(1);
    p.bind(0, id);
    if (int rc = changeRow(p, "delete from imail where rowid = :0"))
        return rc;
    QString file = EMAIL_DB_messageFile(path, id);
    if (QFile::exists(file) && !QFile::remove(file))
        return systemError(errno);
    return 0;
}
} // namespace

int EMAIL_DB_deleteMailData(u32 id, bool own)
{
    QString path;
    if (int rc = EMAIL_DB_getMessagePath(id, path))
        return rc;
    OwnTransaction tx(own);
    if (tx.begin)
        return tx.begin;
    return tx.end(deleteRowAndFile(id));
}

int EMAIL_DB_deleteMailDataAndServer(u32 id, bool own)
{
    QString path;
    if (int rc = EMAIL_DB_getMessagePath(id, path))
        return rc;
    OwnTransaction tx(own);
    if (tx.begin)
        return tx.begin;
    int rc = deleteRowAndFile(id);
    if (rc == 0) {
        rc = EMAIL_DB_updateTrackStatusByMessageID(id, EMAIL_TRACK_SERVER_DELETED, false);
        if (rc == 1)
            rc = 0;
    }
    return tx.end(rc);
}

int EMAIL_DB_deleteMailDataCompletely(u32 id)
{
    if (int rc = DB_BeginTransaction(0))
        return rc;
    int rc = EMAIL_DB_deleteMailData(id, false);
    if (rc) {
        DB_AbortTransaction();
        return rc;
    }
    rc = EMAIL_DB_deleteTrackDataByMessageID(id, false);
    if (rc == 0 || rc == 1)
        return DB_CommitTransaction();
    DB_AbortTransaction();
    return rc;
}

int EMAIL_DB_deleteMessagesInFolderAux(u32 folderId, bool)
{
    QList<EMAIL_STRUCT_MESSAGE_ID_DATE_S> list;
    if (int rc = EMAIL_DB_getMessageIDDateList(folderId, list))
        return rc;
    for (int i = list.size() - 1; i >= 0; --i)
        if (int rc = EMAIL_DB_deleteMailDataCompletely(list[i].id))
            return rc;
    return 0;
}

namespace {
int updateMessage(u32 id, int a, int b, bool own, const char *sql, int count)
{
    OwnTransaction tx(own);
    if (tx.begin)
        return tx.begin;
    DB_Param p(count);
    p.bind(0, id);
    p.bind(1, a);
    if (count > 2)
        p.bind(2, b);
    return tx.end(changeRow(p, sql));
}
} // namespace

int EMAIL_DB_updateMessageStatus(u32 id, int status, bool own)
{
    return updateMessage(id, status, 0, own, "update imail set Status = :1 where rowid = :0", 2);
}

int EMAIL_DB_updateMessageFolderID(u32 id, u32 folderId, bool own)
{
    return updateMessage(id, static_cast<int>(folderId), 0, own, "update imail set FolderID = :1 where rowid = :0", 2);
}

int EMAIL_DB_updateMessageFolderIDAndStatus(u32 id, int status, u32 folderId, bool own)
{
    return updateMessage(id, static_cast<int>(folderId), status, own,
                         "update imail set FolderID = :1, Status = :2 where rowid = :0", 3);
}

int EMAIL_DB_getMessagePath(u32 id, QString &path)
{
    DB_Cursor c;
    if (int rc = queryRow(id, "select Path from imail where rowid = :0", c))
        return rc;
    path = QString::fromLocal8Bit(c.getFieldAsChar(0));
    return 0;
}

int EMAIL_DB_getMessageClass(u32 id, int &messageClass)
{
    DB_Cursor c;
    if (int rc = queryRow(id, "select MessageClass from imail where rowid = :0", c))
        return rc;
    messageClass = c.getFieldAsInt(0);
    return 0;
}

int EMAIL_DB_getMessageIDList(u32 folderId, QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> &list, int sortType)
{
    list.clear();
    DB_IndexCursor c;
    if (int rc = c.open(EMAIL_DB_sortIndexName(sortType)))
        return rc;
    const int rc = c.forEach(DB_IndexCursor::Key().add(folderId), {"UID", "Status"}, [&](const long long *v) {
        list.append({static_cast<u32>(v[0]), static_cast<u32>(v[1])});
    });
    if (rc)
        list.clear();
    return rc;
}

int EMAIL_DB_getAllMessageIDList(QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> &list)
{
    list.clear();
    DB_IndexCursor c;
    c.open("imail");
    return c.forEach(DB_IndexCursor::Key(), {"UID", "Status"}, [&](const long long *v) {
        list.append({static_cast<u32>(v[0]), static_cast<u32>(v[1])});
    });
}

int EMAIL_DB_getMessageIDDateList(u32 folderId, QList<EMAIL_STRUCT_MESSAGE_ID_DATE_S> &list)
{
    DB_IndexCursor c;
    c.open("iemail_time_index");
    return c.forEach(DB_IndexCursor::Key().add(folderId), {"UID", "Date"}, [&](const long long *v) {
        list.append({static_cast<u32>(v[0]), static_cast<u32>(v[1])});
    });
}

int EMAIL_DB_locateMsgPosition(int sortType, u32 folderId, u32 &id)
{
    DB_IndexCursor c;
    if (int rc = c.open(EMAIL_DB_sortIndexName(sortType)))
        return rc;
    // Straight to the message's own entry, then one step back: storing into a large folder costs
    // one look-up, not a walk of the folder.
    if (!c.locateRow(id) || c.getInt("FolderID") != folderId)
        return c.lastError() ? c.lastError() : 1;
    if (c.movePrev() && c.getInt("FolderID") == folderId) {
        id = static_cast<u32>(c.getInt("UID"));
        return 0;
    }
    return c.lastError() ? c.lastError() : 1;
}

int EMAIL_DB_headerCharset()
{
    switch (ZLanguage::getSystemLanguageId()) {
    case 15: return EMAIL_CHARSET_WINDOWS874;
    case 20: return EMAIL_CHARSET_GB2312;
    case 22: return EMAIL_CHARSET_BIG5;
    default: return EMAIL_CHARSET_UTF8;
    }
}

int EMAIL_DB_Mime2Msg(const EMAIL_MIME &mime, EMAIL_STRUCT_MESSAGE_S &m)
{
    // The header's own number: 2 and 4 are neither high nor low here.
    int p = mime.getHeader()->getXPriority();
    m.Priority = (p == 1 || p == 5) ? p : 3;
    if (mime.hasAttachment())
        m.Status |= EMAIL_STATUS_ATTACHMENT;
    int hint = EMAIL_DB_headerCharset();
    m.Date = static_cast<u32>(mime.getDate());
    EMAIL_UnicodeUtility::toUnicode(m.From, EMAIL_MSG_TEXT_LEN, mime.getFrom(hint).left(EMAIL_MSG_TEXT_LEN));
    EMAIL_UnicodeUtility::toUnicode(m.To, EMAIL_MSG_TEXT_LEN, mime.getTo(hint).left(EMAIL_MSG_TEXT_LEN));
    EMAIL_UnicodeUtility::toUnicode(m.Subject, EMAIL_MSG_TEXT_LEN, mime.getSubject(hint).left(EMAIL_MSG_TEXT_LEN));
    return 0;
}

// ---- track rows ---------------------------------------------------------------------------

int EMAIL_DB_insertTrackData(const EMAIL_STRUCT_TRACK_S &t, bool own)
{
    if (!t.MailUID || !*t.MailUID)
        return -1;
    OwnTransaction tx(own);
    if (tx.begin)
        return tx.begin;
    DB_Param p(4);
    p.bind(0, t.FolderID);
    p.bind(1, t.MailID);
    p.bind(2, t.MailUID);
    p.bind(3, t.Status);
    return tx.end(DB_ExecWithParam(&p, "insert into itrack ( FolderID, MailID, MailUID, Status ) values ( :0, :1, :2, :3 )"));
}

int EMAIL_DB_deleteTrackDataByMessageID(u32 id, bool own)
{
    OwnTransaction tx(own);
    if (tx.begin)
        return tx.begin;
    DB_Param p(1);
    p.bind(0, id);
    return tx.end(changeRow(p, "delete from itrack where MailID = :0"));
}

int EMAIL_DB_updateTrackStatusByMessageID(u32 id, u32 status, bool own)
{
    OwnTransaction tx(own);
    if (tx.begin)
        return tx.begin;
    DB_Param p(2);
    p.bind(0, id);
    p.bind(1, status);
    return tx.end(changeRow(p, "update itrack set Status = :1 where MailID = :0"));
}

int EMAIL_DB_getMessageUIDByID(u32 id, QString &uid)
{
    DB_Cursor c;
    if (int rc = queryRow(id, "select MailUID from itrack where MailID = :0", c))
        return rc;
    uid = QString::fromLatin1(c.getFieldAsChar(0));
    return 0;
}

int EMAIL_DB_getMessageIDUIDList(u32 folderId, QList<EMAIL_STRUCT_MESSAGE_ID_UID_STATUS_S> &list)
{
    list.clear();
    DB_IndexCursor c;
    c.open("itrack_fid");
    DB_IndexCursor mail;
    mail.open("imail");
    for (bool ok = c.locate(DB_IndexCursor::Key().add(folderId)); ok && c.getInt("FolderID") == folderId;
         ok = c.moveNext()) {
        EMAIL_STRUCT_MESSAGE_ID_UID_STATUS_S e;
        e.id = static_cast<u32>(c.getInt("MailID"));
        e.uid = QString::fromLatin1(QByteArray::fromStdString(c.getNarrow("MailUID")));
        u32 mailStatus = mail.find(DB_IndexCursor::Key().add(e.id)) ? static_cast<u32>(mail.getInt("Status")) : 0;
        e.status = mailStatus | static_cast<u32>(c.getInt("Status"));
        list.append(e);
    }
    return c.lastError();
}

// The UIDs of the folder's stored messages (their row is there) kept whole or as headers only.
static int storedUIDList(u32 folderId, bool headersOnly, QStringList &list)
{
    DB_IndexCursor c;
    c.open("itrack_fid");
    DB_IndexCursor mail;
    mail.open("imail");
    for (bool ok = c.locate(DB_IndexCursor::Key().add(folderId)); ok && c.getInt("FolderID") == folderId;
         ok = c.moveNext()) {
        const u32 id = static_cast<u32>(c.getInt("MailID"));
        if (!mail.find(DB_IndexCursor::Key().add(id)) || ((mail.getInt("Status") & EMAIL_STATUS_HEADER_ONLY) != 0) != headersOnly)
            continue;
        list.append(QString::fromLatin1(QByteArray::fromStdString(c.getNarrow("MailUID"))));
    }
    return c.lastError();
}

int EMAIL_DB_getWholeDownloadUIDList(u32 folderId, QStringList &list) { return storedUIDList(folderId, false, list); }

int EMAIL_DB_getHeaderOnlyDownloadUIDList(u32 folderId, QStringList &list) { return storedUIDList(folderId, true, list); }

int EMAIL_DB_getDownloadUIDList(u32 folderId, QStringList &list)
{
    DB_IndexCursor c;
    c.open("itrack_fid");
    for (bool ok = c.locate(DB_IndexCursor::Key().add(folderId)); ok && c.getInt("FolderID") == folderId;
         ok = c.moveNext())
        list.append(QString::fromLatin1(QByteArray::fromStdString(c.getNarrow("MailUID"))));
    return c.lastError();
}
