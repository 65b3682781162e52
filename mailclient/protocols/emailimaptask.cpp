/*
 * Drives the program's shared IMAP session as chains of requests and answers. m_kind tells which
 * job is running and m_step how far it has come; slotResultOfIMAPRequest() takes the accepted
 * answers, updates the local folder, and sends the next request or ends the job. Data that arrives
 * before such an answer is left in members by the other slots for it to use. Listeners follow
 * m_progress, where a total of -1 marks success and a failure shows as a text without that mark.
 * One timer limits the waits, and KindIdle makes late answers harmless. Login and folder selection
 * come before work on messages.
 */
#include "emailimaptask.h"
#include "emailimaptask_internal.h"

#include "accountfile.h"
#include "dirutility.h"
#include "emailconfig.h"
#include "emailimaputf7.h"
#include "emailregistry.h"
#include "emailstrerror.h"

#include <QSet>

#include <cerrno>
#include <cstring>

namespace EMAIL_IMAPTaskText {
// Turns a refused request into the text for the running job. kind is the value of m_kind, so the
// cases have to stay in step with those constants.
QString failureText(int kind, int step, int result, const QString &folderName)
{
    switch (kind) {
    case 1: return tx("TXT_RID_LABEL_MLINE_CREATE_FOLDER_FAILED", "Create folder failed");
    case 2: return tx("TXT_RID_LABEL_MLINE_RENAME_FOLDER_FAILED", "Rename folder failed");
    case 3: return tx("TXT_RID_LABEL_MLINE_DELETE_FOLDER_FAILED", "Delete folder failed");
    case 4:
        // Step 1 waits for the answer to LOGIN, so a refusal points at the credentials; later it
        // is the listing of INBOX that failed.
        return step == 1 ? tx("TXT_RID_LABEL_MLINE_USER_NAME_OR_PASSWORD_ERROR", "User Name or Password error")
                         : tx("TXT_RID_LABEL_MLINE_LOGIN_FAILED", "Login failed");
    case 5:
        // Result 1 is worded as a failed selection, the other refusal as a mailbox that could not
        // be found.
        if (result == 1)
            return tx("TXT_RID_LABEL_MLINE_SELECTING", "Selecting") + " " + folderName +
                   tx("TXT_RID_LABEL_MLINE_FAILED", "failed");
        return folderName + tx("TXT_RID_LABEL_MLINE_COULD_NOT_BE_FOUND", "could not be found");
    case 6: return tx("TXT_RID_LABEL_MLINE_SYNC_FOLDERS_FAILED", "Sync Folders failed");
    case 8: return tx("TXT_RID_LABEL_MLINE_CHECK_MESSAGES_FAILED", "Check messages failed");
    case 9: return tx("TXT_RID_LABEL_MLINE_DELETE_ALL_MESSAGES_FAILED", "Delete all messages failed");
    case 11: return tx("TXT_RID_LABEL_MLINE_PURGE_MESSAGES_FAILED", "Purge messages failed");
    case 12: return tx("TXT_RID_LABEL_MLINE_SYNC_MESSAGES_FAILED", "Sync messages failed");
    case 14: return tx("TXT_RID_LABEL_MLINE_MOVE_MESSAGES_FAILED", "Move messages failed");
    case 17:
    case 19: return tx("TXT_RID_LABEL_MLINE_OPEN_MESSAGE_FAILED", "open message failed");
    case 18: return tx("TXT_RID_LABEL_MLINE_DELETE_MESSAGE_FAILED", "Delete message failed");
    case 20: return tx("TXT_RID_LABEL_MLINE_UNDELETE_MESSAGE_FAILED", "Undelete message failed");
    case 21:
    case 22: return tx("TXT_RID_LABEL_MLINE_SAVE_MESSAGES_FAILED", "Save messages failed");
    default: return tx("TXT_RID_LABEL_MLINE_THE_NETWORK_OPERATION_FAILED", "The network operation failed");
    }
}

}  // namespace EMAIL_IMAPTaskText

using namespace EMAIL_IMAPTaskText;

namespace {
// Allows one second per full 512 bytes on top of 15 seconds, in milliseconds: 51200 bytes give 100
// * 1000 + 15000 = 115000, and anything under 512 bytes gives 15000.
int dataTimeout(qint64 size) { return int(size / 512) * 1000 + 15000; }

// Status bits that describe the local copy and that the server knows nothing of. They are left out
// when comparing with server flags and kept when those flags are taken over.
const u32 kPhoneBits = EMAIL_STATUS_FETCHED | EMAIL_STATUS_ATTACHMENT | EMAIL_STATUS_HEADER_ONLY;
} // namespace

// Created on first use and then shared by all callers, which is why commands attach to it and
// detach again.
EMAIL_IMAPTask *EMAIL_IMAPTask::getIMAPTask()
{
    static EMAIL_IMAPTask *task = nullptr;
    if (!task)
        task = new EMAIL_IMAPTask();
    return task;
}

EMAIL_IMAPTask::EMAIL_IMAPTask()
{
    m_timer.setParent(this);
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, SIGNAL(timeout()), this, SLOT(slotTimeOut()));
}

EMAIL_IMAPTask::~EMAIL_IMAPTask()
{
    dropReceiveFile();
    dropUploadFile();
}

EMAIL_IMAPClient *EMAIL_IMAPTask::client() { return getIMAPClient(); }

// Asks the account file at each call and keeps no copy in the task. Without an account the result
// is an empty structure, so callers see default values.
EMAIL_STRUCT_ACCOUNT_IMAP_S EMAIL_IMAPTask::settings()
{
    EMAIL_AccountInfoFileAccess file;
    if (!m_account)
        return EMAIL_STRUCT_ACCOUNT_IMAP_S();
    return file.getAccountBody(m_account->getAccountID(), m_account->getReceiveServerType()).imap;
}

QString EMAIL_IMAPTask::uidValidityFile() { return EMAIL_DirUtility::baseLocation() + "/imapstate.cfg"; }

QString EMAIL_IMAPTask::rootPath() { return settings().ImapRootPath; }

// Puts the root path in front and encodes the whole name in IMAP's modified UTF-7. With root
// "Mail" and delimiter "/", "Work" becomes "Mail/Work"; without a root the name is just encoded.
QString EMAIL_IMAPTask::serverName(const QString &localName)
{
    QString root = rootPath();
    return EMAIL_IMAP_utf7Encode(root.isEmpty() ? localName : root + m_delimiter + localName);
}

// Undoes serverName(): decoding comes first because the root is compared in decoded form.
// "Mail/Work" gives "Work", while "Mailbox" stays whole since the delimiter is part of the tested
// prefix.
QString EMAIL_IMAPTask::localName(const QString &server)
{
    QString name = EMAIL_IMAP_utf7Decode(server);
    QString root = rootPath();
    if (!root.isEmpty() && name.startsWith(root + m_delimiter))
        name = name.mid(root.size() + m_delimiter.size());
    return name;
}

QString EMAIL_IMAPTask::folderServerName(EMAIL_Folder *f)
{
    // INBOX is a reserved name in IMAP, so it gets neither the root path nor the local folder
    // name.
    if (f && f->getFolderType() == EMAIL_FOLDER_INBOX)
        return "INBOX";
    return f ? serverName(f->storedName()) : QString();
}

// Sets the kind and resets the progress, but leaves m_step alone; a job with several steps must
// set that itself.
void EMAIL_IMAPTask::begin(int kind, const QString &text, int total)
{
    m_kind = UINT16(kind);
    m_progress.text = text;
    m_progress.total = total;
    m_progress.current = 0;
    emitProgress();
}

// Success is emitted twice, first with the bar full and then with total -1, the mark that the job
// is over. On an error the total stays as it is, so listeners see the text but no completion.
void EMAIL_IMAPTask::finishJob(int error)
{
    if (error == 0) {
        m_progress.current = m_progress.total;
        emitProgress();
        m_progress.total = -1;
        emitProgress();
        return;
    }
    ++m_progress.current;
    m_progress.text = EMAIL_StrError::getDBErrorString(error, 2);
    emitProgress();
}

// Like finishJob(), but an error shows a given position instead of one step further.
void EMAIL_IMAPTask::finishJobAt(int error, int current)
{
    if (error == 0) {
        finishJob(0);
        return;
    }
    m_progress.current = current;
    m_progress.text = EMAIL_StrError::getDBErrorString(error, 2);
    emitProgress();
}

// For file errors in the middle of a transfer: the rest of the server's data can no longer be
// handled, so the connection is closed rather than reused.
void EMAIL_IMAPTask::reportIOError(int code)
{
    m_progress.text = EMAIL_StrError::getIOErrorCodeString(code);
    m_timer.stop();
    client()->closeConnection();
    m_progress.total = m_progress.current = 0;
    emitProgress();
}

void EMAIL_IMAPTask::reportText(const QString &text)
{
    m_progress.text = text;
    emitProgress();
}

// Compares accounts before looking at the session, as a live session of another account is of no
// use to the caller. A session state of 3 or more counts as logged in.
int EMAIL_IMAPTask::loginState(EMAIL_Account *account) const
{
    if (account != m_account)
        return -1;
    return getIMAPClient()->sessionState() >= 3 ? 1 : 0;
}

void EMAIL_IMAPTask::stop()
{
    // Set to idle before LOGOUT goes out, so its answer is ignored by the dispatcher and sending
    // it does not start the timer again.
    m_kind = KindIdle;
    client()->logout();
    client()->closeConnection();
    m_timer.stop();
    dropReceiveFile();
    dropUploadFile();
}

// Ends a session without LOGOUT so that another account can log in. The selected folder belongs to
// the old session and must be forgotten with it.
void EMAIL_IMAPTask::abort()
{
    client()->closeConnection();
    m_kind = KindIdle;
    m_selectedFolder = nullptr;
}

// Closes the received file and has it removed together with its object. Anything that needs the
// contents must have read them by then, as storeFetched() does.
void EMAIL_IMAPTask::dropReceiveFile()
{
    if (!m_receiveFile)
        return;
    m_receiveFile->close();
    m_receiveFile->setAutoDelete(true);
    delete m_receiveFile;
    m_receiveFile = nullptr;
}

void EMAIL_IMAPTask::dropUploadFile()
{
    // Deleting the QFile closes it but leaves the message on disk. The counters go back to 0 with
    // it, so sendAppend() has to set them after calling this.
    delete m_uploadFile;
    m_uploadFile = nullptr;
    m_uploadSize = m_uploadSent = 0;
}

// ---- login and selection ----------------------------------------------------------------------

void EMAIL_IMAPTask::login(int)
{
    EMAIL_STRUCT_ACCOUNT_IMAP_S s = settings();
    m_kind = KindLogin;
    // On a live session nothing is sent and no progress follows, so callers check loginState()
    // first instead of waiting for a completion.
    if (client()->sessionState() >= 3)
        return;
    m_progress.current = m_progress.total = 0;
    m_progress.text = tx("TXT_RID_CONTENT_SLINE_CONNECTING_TO", "Connecting to") + s.ReceiveServerName.left(18) + "...";
    emitProgress();
    // A new session has no mailbox selected; a pointer left from the old one would make
    // selectFolder() skip the SELECT.
    m_selectedFolder = nullptr;
    connectIMAPClient(this);
    m_timer.start(ResponseTimeout);
    client()->connectToServer(s.ReceiveServerName, UINT16(s.ReceiveServerPort), s.IsReceiveUseSSL != 0);
    // Step 1 waits for LOGIN, step 2 for the listing of INBOX that follows it.
    m_step = 1;
}

void EMAIL_IMAPTask::slotConnected()
{
    m_progress.text = tx("TXT_RID_CONTENT_SLINE_AUTHENTICATING", "Authenticating ...");
    emitProgress();
    EMAIL_STRUCT_ACCOUNT_IMAP_S s = settings();
    client()->login(s.UserName, s.Password);
}

// Returns a store error or 0. done tells whether the caller can go on at once or must wait for the
// completion of a SELECT.
int EMAIL_IMAPTask::selectFolder(EMAIL_Folder *folder, bool force, bool &done)
{
    done = true;
    if (!folder)
        return 202;
    // The Outbox has no mailbox on the server. It is still recorded as selected, because uploads
    // and the later removal of the record work on m_selectedFolder.
    if (folder->getFolderType() == EMAIL_FOLDER_OUTBOX) {
        m_selectedFolder = folder;
        return 0;
    }
    m_kind = KindSelect;
    if (client()->sessionState() < 3)
        return 0;
    // Force repeats the SELECT for the folder already selected. The new folder waits in m_folder
    // and becomes m_selectedFolder when the server accepts, so a refusal leaves the old selection
    // in place.
    if (folder != m_selectedFolder || force) {
        m_folder = folder;
        begin(KindSelect, tx("TXT_RID_CONTENT_SLINE_SELECTING", "Selecting") + " " + folder->getDisplayName() + "...", 1);
        client()->selectMailbox(folderServerName(folder));
        done = false;
    }
    return 0;
}

// ---- time-outs and failures -------------------------------------------------------------------

void EMAIL_IMAPTask::slotBeginSendImapRequest(UINT16 requestKind)
{
    // Requests sent while idle, such as the LOGOUT of stop(), must not leave a timer running.
    if (m_kind == KindIdle) {
        m_timer.stop();
        return;
    }
    // These two carry message data, and their callers have already started the timer with a limit
    // based on the size. Restarting it here would cut large messages off too early.
    if (requestKind == IMAP_REQ_APPEND || (requestKind == IMAP_REQ_FETCH_MESSAGE && m_kind == KindFetch))
        return;
    m_timer.start(ResponseTimeout);
}

// The first data has arrived, so the wait begins anew with the normal limit; while idle the timer
// just stays stopped.
void EMAIL_IMAPTask::slotBeginReceiveMessage()
{
    m_timer.stop();
    if (m_kind != KindIdle)
        m_timer.start(ResponseTimeout);
}

void EMAIL_IMAPTask::slotTimeOut()
{
    m_progress.text = tx("TXT_RID_LABEL_MLINE_THE_NETWORK_OPERATION_TIMEOUT", "The network operation timeout");
    emitProgress();
    m_timer.stop();
    client()->closeConnection();
}

void EMAIL_IMAPTask::slotErrorOfSocket(int code)
{
    m_progress.text = EMAIL_StrError::getSocketErrorCodeString(code);
    m_timer.stop();
    client()->closeConnection();
    m_progress.total = m_progress.current = 0;
    emitProgress();
}

void EMAIL_IMAPTask::slotErrorOfSSL(int code)
{
    m_progress.text = EMAIL_StrError::getSSLErrorCodeString(code);
    m_timer.stop();
    m_progress.total = m_progress.current = 0;
    emitProgress();
}

void EMAIL_IMAPTask::slotDisconnected()
{
    m_timer.stop();
    // A message cut off in the middle is not kept.
    dropReceiveFile();
    m_progress.text = tx("TXT_RID_LABEL_MLINE_THE_SERVER_CLOSE_CONNECTION", "The server close connection");
    m_progress.current = m_progress.total = 0;
    emitProgress();
    // Idle from here on, so answers still on their way are dropped by the dispatcher.
    m_kind = KindIdle;
}

// ---- untagged answers -------------------------------------------------------------------------

void EMAIL_IMAPTask::slotListFolder(EMAIL_STRUCT_FOLDER_ATTR_T &attr)
{
    if (m_kind == KindIdle)
        return;
    // Creating a folder lists the name first, and this flag then tells whether the mailbox exists
    // already.
    m_listAnswered = true;
    // The answer for INBOX after login supplies the hierarchy delimiter that serverName() and
    // localName() depend on. During folder synchronisation, step 4 collects all mailboxes and step
    // 5 the subscribed ones.
    if (m_kind == KindLogin)
        m_delimiter = attr.delimiter;
    else if (m_kind == KindSyncFolders && m_step == 4)
        m_listResults << attr;
    else if (m_kind == KindSyncFolders && m_step == 5)
        m_lsubResults << attr;
}

void EMAIL_IMAPTask::slotFolderStatus(EMAIL_STRUCT_FOLDER_STATUS_T &status)
{
    m_lastStatus = status;
    m_statusSeen = true;
    // The values were stored above for that job; passing on counts here would be a side effect it
    // does not want.
    if (m_kind == KindSyncMessages)
        return; // the synchronisation only wants the UIDVALIDITY
    EMAIL_STRUCT_FOLDER_ID_UNSEEN_AMOUNT_T u;
    u.folderId = m_folder ? m_folder->getFolderID() : 0;
    u.unseenCount = status.unseen;
    u.totalCount = status.messages;
    emit unseenAndMessages(u);
}

// Keeps the answer for the first step of a fetch, which checks the size against the limit and
// reads an empty uid as a message gone from the server.
void EMAIL_IMAPTask::slotMessageSize(QString &uid, UINT32 size)
{
    m_uid = uid;
    m_serverSize = size;
}

// Matches the server's flags with the work list of the synchronisation and notes that the message
// still exists there. Unknown uids are ignored.
void EMAIL_IMAPTask::slotMessageInfo(QString &uid, UINT32 flags)
{
    if (m_kind != KindSyncMessages)
        return;
    for (EMAIL_STRUCT_MESSAGE_ID_UID_STATUS_S &e : m_workList) {
        if (e.uid != uid)
            continue;
        e.onServer = 1;
        // Compares without the local bits and writes just on a difference. A fetched and read
        // message whose server flag is "read" matches; if the server has no flags, the message
        // becomes unread but stays fetched.
        if ((e.status & ~kPhoneBits) != flags && m_selectedFolder) {
            int r = m_selectedFolder->setMessageStatus(e.id, flags | (e.status & kPhoneBits));
            if (r != 0) {
                // The error is reported first and the session ended after it, so the
                // synchronisation does not run on over a store that refuses writes.
                finishJobAt(r, 0);
                stop();
            }
        }
        return;
    }
}

// ---- receiving --------------------------------------------------------------------------------

void EMAIL_IMAPTask::slotData(int &status, const QByteArray &data)
{
    // The file is created with the first block and kept open to later ones, so a message arrives
    // in it piece by piece. status tells the client whether the block was taken.
    if (!m_receiveFile) {
        m_receiveFile = new EMAIL_TempFile();
        if (!m_receiveFile->create()) {
            status = m_receiveFile->getStatus();
            delete m_receiveFile;
            m_receiveFile = nullptr;
            reportIOError(status);
            return;
        }
    }
    QFile *f = m_receiveFile->open();
    if (!f) {
        status = m_receiveFile->getStatus();
        return;
    }
    // A short write, as on a full disk, would leave a damaged message, so it ends the transfer.
    if (f->write(data) != data.size()) {
        status = -1;
        reportIOError(-1);
        return;
    }
    status = 0;
}

void EMAIL_IMAPTask::slotFinish(UINT32 uid, UINT32 flags)
{
    m_timer.stop();
    if (!m_receiveFile) {
        // An empty text still becomes a file.
        m_receiveFile = new EMAIL_TempFile();
        if (!m_receiveFile->create() || !m_receiveFile->open()) {
            dropReceiveFile();
            reportIOError(-1);
            return;
        }
    }
    // Closing can still fail when buffered data is written out, so it is checked before the file
    // is handed to the store.
    if (m_receiveFile->close() == -1) {
        dropReceiveFile();
        reportIOError(-1);
        return;
    }
    // Stored while the file still exists; the drop below removes it. Text received for other jobs
    // is thrown away.
    if (m_kind == KindSyncMessages || m_kind == KindFetch)
        storeFetched(uid, flags);
    dropReceiveFile();
}

void EMAIL_IMAPTask::storeFetched(UINT32 uid, UINT32 flags)
{
    EMAIL_IMAPFolder *folder = imapFolder(m_selectedFolder);
    if (!folder)
        return;
    const QString path = m_receiveFile->getName();
    int r = 0;
    if (m_kind == KindSyncMessages) {
        // With 101 and 102 known, a request for "103:*" can bring 102 again; the match stops a
        // second copy. Empty uids are skipped because they would convert to 0.
        for (const EMAIL_STRUCT_MESSAGE_ID_UID_STATUS_S &e : m_workList)
            if (!e.uid.isEmpty() && e.uid.toUInt() == uid)
                return; // known already: "n:*" always brings the last message
        EMAIL_STRUCT_MESSAGE_S record;
        std::memset(&record, 0, sizeof record);
        QByteArray uidText = QByteArray::number(uid);
        // The record holds just a pointer into uidText, which therefore has to live until the
        // store call is over.
        record.UID = uidText.constData();
        record.Status = flags;
        r = folder->addReceivedMessage(path, record);
    } else {
        // The message now has its body, so "header only" gives way to "fetched" and the other
        // bits, such as read or flagged, are kept.
        u32 status = (folder->getMessageStatus(m_messageId) & ~u32(EMAIL_STATUS_HEADER_ONLY)) | EMAIL_STATUS_FETCHED;
        EMAIL_STRUCT_MESSAGE_S record;
        std::memset(&record, 0, sizeof record);
        record.id = m_messageId;
        record.Status = status;
        r = folder->updateReceivedMessage(path, record);
        u32 index = 0;
        // The index is updated after the message was stored, so a failed store does not leave it
        // shown as fetched.
        if (r == 0 && folder->getMessageIndex(m_messageId, index))
            folder->updateMessageStatus(EMAIL_STRUCT_MESSAGE_ID_STATUS_S{m_messageId, status});
    }
    if (r != 0)
        failStore(r);
}

// ---- uploading --------------------------------------------------------------------------------

bool EMAIL_IMAPTask::prepareUpload(EMAIL_Folder *folder, UINT32 messageId)
{
    // The message is looked for in the selected folder, which can differ from the folder it is
    // uploaded to; without a selection both are the same.
    EMAIL_Folder *source = m_selectedFolder ? m_selectedFolder.data() : folder;
    QString dir;
    if (!source || source->getMessagePath(messageId, dir) != 0)
        return false;
    // Message files are named by their id, so message 42 is read from "42.eml" in the folder's
    // directory.
    m_uploadPath = dir + "/" + QString::number(messageId) + ".eml";
    m_uploadStatus = folder->getMessageStatus(messageId);
    return sendAppend(folder);
}

// An APPEND announces its literal's size: the file is opened first, and nothing is announced
// that cannot then be sent in full.
bool EMAIL_IMAPTask::sendAppend(EMAIL_Folder *folder)
{
    m_uploadStatus &= ~u32(EMAIL_STATUS_LOCAL_ONLY);
    QString flags;
    if (m_uploadStatus & EMAIL_STATUS_DRAFT) flags += "\\Draft ";
    if (m_uploadStatus & EMAIL_STATUS_READ) flags += "\\Seen ";
    if (m_uploadStatus & EMAIL_STATUS_ANSWERED) flags += "\\Answered ";
    if (m_uploadStatus & EMAIL_STATUS_FLAGGED) flags += "\\Flagged ";
    if (m_uploadStatus & EMAIL_STATUS_DELETED) flags += "\\Deleted ";
    // Each flag was added with a trailing space, so the last character is cut off: "\Draft \Seen "
    // becomes "(\Draft \Seen)".
    if (!flags.isEmpty())
        flags = "(" + flags.left(flags.size() - 1) + ")";
    dropUploadFile();
    m_uploadFile = new QFile(m_uploadPath);
    if (!m_uploadFile->open(QIODevice::ReadOnly)) {
        // Saved at once, since deleting the file object below may change errno. ENOENT gets a text
        // of its own because it means the message has gone in the meantime.
        int e = errno;
        dropUploadFile();
        m_progress.text = e == ENOENT ? tx("TXT_RID_LABEL_MLINE_MESSAGES_HAS_BEEN_REMOVED_OR_DELETED",
                                           "Messages has been removed or deleted")
                                      : EMAIL_StrError::getIOErrorCodeString(e);
        emitProgress();
        return false;
    }
    m_uploadSize = m_uploadFile->size();
    m_uploadSent = 0;
    // Started before append(), as slotBeginSendImapRequest() leaves the timer alone for this
    // request.
    m_timer.start(dataTimeout(m_uploadSize));
    if (flags.isEmpty())
        client()->append(folderServerName(folder), int(m_uploadSize));
    else
        client()->append(folderServerName(folder), flags, int(m_uploadSize));
    return true;
}

// The client calls this repeatedly for the next piece of the literal. Empty data with status 0
// means the end, -1 means the upload has failed.
void EMAIL_IMAPTask::slotDataReq(int &status, QByteArray &data)
{
    data.clear();
    status = 0;
    if (!m_uploadFile)
        return;
    qint64 rest = m_uploadSize - m_uploadSent;
    if (rest <= 0) {
        dropUploadFile();
        return;
    }
    // Limited to what is left of the announced size, so a file that has grown since then does not
    // send more than promised.
    data = m_uploadFile->read(qMin<qint64>(rest, UploadChunk));
    if (data.isEmpty()) {
        // The file shrank under us: the announced size can no longer be kept.
        status = -1;
        dropUploadFile();
        reportIOError(EIO);
        return;
    }
    m_uploadSent += data.size();
}

// ---- result dispatch --------------------------------------------------------------------------

void EMAIL_IMAPTask::slotResultOfIMAPRequest(UINT16, UINT16 result)
{
    // The wait for this answer is over; a following request starts the timer again when it is
    // sent.
    m_timer.stop();
    if (m_kind == KindIdle)
        return;
    // 1 and 2 are refusals and 0 is success. Other values are ignored below, without a text or a
    // next step.
    if (result == 1 || result == 2) {
        // Renaming tolerates a refused unsubscribe of the old name.
        if (m_kind == KindRenameFolder && m_step == 1)
            result = 0;
        else {
            m_progress.text =
                failureText(m_kind, m_step, result, m_folder ? m_folder->getDisplayName() : QString());
            emitProgress();
            return;
        }
    }
    if (result != 0)
        return;
    EMAIL_IMAPFolder *sel = imapFolder(m_selectedFolder);
    switch (m_kind) {
    case KindLogin:
        // After the login, listing INBOX brings the delimiter through slotListFolder(); the job
        // counts as done when that listing is answered.
        if (m_step == 1) {
            m_step = 2;
            client()->list("INBOX");
        } else {
            finishJob(0);
        }
        break;
    case KindSelect:
        m_selectedFolder = m_folder;
        finishJob(0);
        break;
    case KindSyncFolders:
        continueSyncFolders();
        break;
    case KindCreateFolder:
        // Step 1 is the listing, 2 CREATE and 3 SUBSCRIBE. If the listing found the mailbox,
        // CREATE is skipped and the folder is just subscribed, so an existing name is not an
        // error.
        if (m_step == 1) {
            if (!m_listAnswered) {
                m_step = 2;
                client()->createMailbox(serverName(m_folderName));
                break;
            }
        } else if (m_step == 2) {
            m_progress.current = 3;
            emitProgress();
        } else {
            finishJob(0);
            break;
        }
        m_step = 3;
        client()->subscribe(serverName(m_folderName));
        break;
    case KindRenameFolder:
        // Unsubscribe the old name, rename, then subscribe the new one. The subscription is made
        // last because the new name does not exist before.
        if (m_step == 1) {
            m_progress.current = 4;
            emitProgress();
            m_step = 2;
            client()->renameMailbox(m_oldServerName, serverName(m_folderName));
        } else if (m_step == 2) {
            m_progress.current = 8;
            emitProgress();
            m_step = 3;
            client()->subscribe(serverName(m_folderName));
        } else {
            finishJob(0);
        }
        break;
    case KindDeleteFolder:
        // The steps count down here: 2 comes first, and its success sends the DELETE as step 1,
        // whose answer ends the job.
        if (m_step == 2) {
            m_progress.current = 5;
            emitProgress();
            m_step = 1;
            client()->deleteMailbox(serverName(m_folderName));
        } else {
            finishJob(0);
        }
        break;
    case KindCheckNew: {
        // With the all-folders setting off, the one STATUS that was just answered is enough.
        if (!settings().IsAllFoldersChecked || !m_account) {
            finishJob(0);
            break;
        }
        const QList<EMAIL_Folder *> &folders = m_account->folders();
        // Asks for one folder per answer and skips the Outbox. With Inbox, Outbox and Drafts,
        // index 0 leads to Drafts at 2, and after that the job ends. A folder no longer in the
        // list gives -1, so the search begins at the front.
        int at = folders.indexOf(m_folder.data());
        EMAIL_Folder *next = nullptr;
        for (int i = at + 1; i < folders.size() && !next; ++i)
            if (folders[i]->getFolderType() != EMAIL_FOLDER_OUTBOX)
                next = folders[i];
        if (!next) {
            finishJob(0);
            break;
        }
        m_folder = next;
        client()->status(folderServerName(next));
        break;
    }
    case KindSyncMessages:
        continueSyncMessages();
        break;
    case KindFetch:
        if (m_step == 1) {
            m_progress.current = 2;
            emitProgress();
            if (!sel) {
                finishJob(0);
                break;
            }
            // No uid came back, so the message is no longer on the server and its local record is
            // removed too.
            if (m_uid.isEmpty()) {
                int r = sel->deleteMessageRecord(m_messageId, true);
                finishJobAt(r, 2);
                if (r)
                    stop();
                break;
            }
            // With a limit of 20000 a message of 20000 bytes is fetched and one of 20001 is marked
            // as oversized, without loading its body.
            u32 limit = settings().MessageSize;
            // A limit of 0 is "no limit".
            if (limit != 0 && limit < m_serverSize) {
                int r = sel->markMessageOversized(m_messageId);
                finishJobAt(r, 2);
                if (r)
                    stop();
                break;
            }
            m_step = 2;
            m_timer.start(dataTimeout(m_serverSize));
            client()->fetchBody(m_uid, false);
        } else if (m_step == 2) {
            // The body was stored when it arrived. A message already read needs no STORE;
            // otherwise the server is told first and the local mark follows in step 3, so both
            // stay alike if the server refuses.
            if (!sel || (sel->getMessageStatus(m_messageId) & EMAIL_STATUS_READ)) {
                finishJob(0);
                break;
            }
            m_step = 3;
            client()->store(sel->getMessageUID(m_messageId), "(\\Seen)", true, true);
        } else {
            int r = sel ? sel->markMessageSeen(m_messageId) : 202;
            finishJob(r);
            // The session is ended just on a store error; after a success it stays open for the
            // next command.
            if (r)
                stop();
        }
        break;
    case KindMarkSeen: {
        int r = sel ? sel->markMessageSeen(m_messageId) : 202;
        finishJob(r);
        if (r)
            stop();
        break;
    }
    case KindDeleteMessage:
    case KindUndelete: {
        m_progress.current = 2;
        emitProgress();
        int r = !sel ? 202 : m_kind == KindDeleteMessage ? sel->markMessageDeleted(m_messageId)
                                                          : sel->unmarkMessageDeleted(m_messageId);
        finishJob(r);
        if (r)
            stop();
        break;
    }
    case KindDeleteMessages: {
        // One message was marked on the server, so the same one is marked locally before the next
        // is sent. An error leaves the rest of the list untouched.
        int r = sel ? sel->markMessageDeleted(m_deleteIds.value(m_deleteIndex)) : 202;
        if (r != 0) {
            reportText(EMAIL_StrError::getDBErrorString(r, 2));
            m_kind = KindIdle;
            break;
        }
        // For three messages the first two answers raise the count to 1 and 2 and send the next
        // request; the third reaches 3 and reports completion.
        if (++m_progress.current >= m_progress.total) {
            m_progress.total = -1;
            emitProgress();
            m_kind = KindIdle;
            break;
        }
        deleteNext(m_deleteIndex + 1);
        break;
    }
    case KindPurge: {
        m_progress.current = 1;
        emitProgress();
        // The ids are collected in a local list first, so deleting messages while walking through
        // it is possible.
        QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> list;
        if (m_selectedFolder)
            m_selectedFolder->getMessageList(list);
        for (const EMAIL_STRUCT_MESSAGE_ID_STATUS_S &e : list) {
            // The server has already removed the messages marked as deleted; the local store now
            // drops those with the same mark.
            if (m_kind == KindIdle || !(e.status & EMAIL_STATUS_DELETED))
                continue;
            int r = m_selectedFolder->deleteMessage(e.id, true);
            if (r != 0) {
                m_progress.text = EMAIL_StrError::getDBErrorString(r, 2);
                break;
            }
            // The count started at 1 for the server's part. With a total of 3, two local deletions
            // take it to 3, and the total becomes -1 for the single report after the loop.
            if (++m_progress.current >= m_progress.total) {
                m_progress.total = -1;
                break;
            }
        }
        emitProgress();
        break;
    }
    // The original is marked as deleted only after the first request was accepted, so a refusal
    // there leaves it as it was. The local mark comes last, after the server's.
    case KindMove:
        if (m_step == 1) {
            m_step = 2;
            client()->store(m_uid, "(\\Deleted)", true, true);
        } else {
            m_progress.current = 6;
            emitProgress();
            int r = sel ? sel->markMessageDeleted(m_messageId) : 202;
            finishJob(r);
            if (r)
                stop();
        }
        break;
    // The upload was accepted, so the local record can go. m_selectedFolder is the Outbox here,
    // put there by selectFolder() without a request.
    case KindMoveOutbox: {
        m_progress.current = 2;
        emitProgress();
        int r = m_selectedFolder ? m_selectedFolder->deleteMessageRecord(m_messageId, true) : 202;
        finishJob(r);
        if (r)
            stop();
        break;
    }
    case KindAppend:
        finishJob(0);
        break;
    // The old message, known by m_uid, is marked after step 1 has succeeded; if that step is
    // refused, the old one remains. The local copy gets its mark when the server has taken the
    // flag.
    case KindReplace:
        if (m_step == 1) {
            m_progress.current = 2;
            emitProgress();
            m_step = 2;
            client()->store(m_uid, "(\\Deleted)", true, true);
        } else {
            m_progress.current = 6;
            emitProgress();
            int r = sel ? sel->markMessageDeleted(m_messageId) : 202;
            finishJob(r);
            if (r)
                stop();
        }
        break;
    default:
        break;
    }
}
