#include "emailpop3task.h"

#include "accountfile.h"
#include "dirutility.h"
#include "emailaccount.h"
#include "emailregistry.h"
#include "emailfolder.h"
#include "emailmimemsg.h"
#include "emailstrerror.h"

#include <QFile>

#include <cerrno>

namespace {

// A part that stays on the server when the user does not download attachments automatically:
// every part after the first of a mixed (or related) message that is no text shown inline and
// no calendar, nested multiparts left whole.
bool staysOnServer(const EMAIL_MultiPart &part)
{
    if (part.getType() == EMAIL_TYPE_MULTIPART || !part.isAttDownloaded())
        return false;
    if (part.getType() == EMAIL_TYPE_TEXT)
        return part.getDispType() != 0 && part.getSubType() != EMAIL_SUBTYPE_CALENDAR;
    return true;
}

// Rewrites a message received whole from a server without ERET as ERET would have given it:
// the parts that stay on the server are kept as headers with their size, marked not downloaded
// and numbered by their place in the message, which is how they are found again (below).
int leaveAttachmentsOnServer(const QString &file)
{
    EMAIL_MIME mime;
    if (int rc = EMAIL_Folder::parseMessageFile(file, mime))
        return rc;
    if (mime.getType() != EMAIL_TYPE_MULTIPART || mime.getSubType() == EMAIL_SUBTYPE_ALTERNATIVE)
        return 0;
    bool changed = false;
    for (int i = 1; i < mime.getMultiPartCount(); ++i) {
        EMAIL_MultiPart part;
        if (!mime.getMultiPart(i, part) || !staysOnServer(part))
            continue;
        part.setAttSize(qMax(1, part.getSize()));
        part.setNoAttDownloaded();
        part.setPartID(QString::number(i));
        part.setBody(QByteArray(), true);
        mime.setMultiPart(part, i, true);
        changed = true;
    }
    QString target = file;
    return changed && EMAIL_Folder::writeMessageFile(mime, target) != 0 ? int(EMAIL_DB_SYSTEM) : 0;
}

// Copies the body of part number partId of the whole message in file, as it stands in the
// message (still in its transfer encoding), into out; 0, 1 when the message has no such part, or
// an errno value.
int takePartOut(const QString &file, unsigned partId, QFile &out)
{
    EMAIL_MIME mime;
    if (mime.parse(file) != 0)
        return errno ? errno : EIO;
    EMAIL_MultiPart part;
    if (partId == 0 || int(partId) >= mime.getMultiPartCount() || !mime.getMultiPart(int(partId), part) ||
        part.getType() == EMAIL_TYPE_MULTIPART)
        return 1;
    QByteArray body = part.rawBody();
    if (!part.isInMemory()) {
        QString path;
        int offset = 0, length = 0;
        bool encoded = false;
        part.getBodyInfo(path, offset, length, encoded);
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly) || !in.seek(offset))
            return errno ? errno : EIO;
        body = in.read(length);
        if (body.size() != length)
            return EIO;
    }
    return out.write(body) == body.size() ? 0 : (errno ? errno : EIO);
}

} // namespace

EMAIL_POP3Task::EMAIL_POP3Task() = default;

EMAIL_POP3Task::~EMAIL_POP3Task()
{
    dropTempFile();
    dropWholeMessage();
}

QString EMAIL_POP3Task::receivingText(int n, int total)
{
    return EMAIL_StrError::text("FMT_RID_LABEL_MLINE_RECEIVING_MESSAGES_1_SLASH_2", "Receiving Messages...%1/%2")
        .arg(n)
        .arg(total);
}

EMAIL_POP3Client *EMAIL_POP3Task::begin(const QString &server)
{
    EMAIL_POP3Client *client = getPOP3Client();
    connectPOP3Client(this);
    m_progress = EMAIL_STRUCT_PROGRESS_DATA_T();
    m_skipped = 0;
    m_skippedText.clear();
    m_progress.text = EMAIL_StrError::text("TXT_RID_LABEL_MLINE_CONNECTING_TO", "Connecting to") + server.left(18) +
                      "...";
    report();
    return client;
}

bool EMAIL_POP3Task::readSettings(QString &server, unsigned &port, bool &tls, UINT32 &limit, bool &keep,
                                  QString &login, QString &password)
{
    if (!m_account)
        return false;
    EMAIL_AccountInfoFileAccess file;
    EMAIL_STRUCT_ACCOUNTBODY_S body = file.getAccountBody(m_account->getAccountID(), m_account->getReceiveServerType());
    server = body.pop3.ReceiveServerName;
    port = body.pop3.ReceiveServerPort;
    tls = body.pop3.IsReceiveUseSSL != 0;
    limit = body.pop3.MessageSize;
    keep = body.pop3.IsKeptOnServer != 0;
    password = body.pop3.Password;
    login = body.composing.EmailAddress;
    return true;
}

void EMAIL_POP3Task::checkPassword(const QString &login, const QString &password, const QString &server, int port,
                                   bool tls)
{
    EMAIL_POP3Client *c = begin(server);
    c->setLogin(login, password);
    c->setPasswordCheckOnly();
    c->connectServer(server, (unsigned short)port, tls, true);
}

void EMAIL_POP3Task::changeAccountState(const QString &login, const QString &password, const QString &server, int port,
                                        int state, bool tls)
{
    EMAIL_POP3Client *c = begin(server);
    c->setLogin(login, password);
    c->setAccountStateRequest(state);
    c->connectServer(server, (unsigned short)port, tls, true);
}

void EMAIL_POP3Task::fetchParts(const QValueList<EMAIL_STRUCT_POP3_FETCH_T> &parts)
{
    QString server, login, password;
    unsigned port = 0;
    bool tls = false, keep = true;
    UINT32 limit = 0;
    readSettings(server, port, tls, limit, keep, login, password);
    dropWholeMessage();
    EMAIL_POP3Client *c = begin(server);
    c->setLogin(login, password);
    c->setSizeLimit(limit);
    c->setFetchList(parts);
    c->connectServer(server, (unsigned short)port, tls, true);
}

void EMAIL_POP3Task::receive(bool plainRetrieve)
{
    QString server, login, password;
    unsigned port = 0;
    bool tls = false, keep = true;
    UINT32 limit = 0;
    readSettings(server, port, tls, limit, keep, login, password);
    EMAIL_POP3Client *c = begin(server);
    c->setLogin(login, password);
    c->setSizeLimit(limit);
    if (keep)
        c->keepMessagesOnServer();
    else
        c->deleteMessagesAfterFetch();
    c->connectServer(server, (unsigned short)port, tls, plainRetrieve);
}

void EMAIL_POP3Task::cancel()
{
    getPOP3Client()->quitAndClose();
    dropTempFile();
    dropWholeMessage();
}

void EMAIL_POP3Task::dropWholeMessage()
{
    if (!m_whole)
        return;
    m_whole->setAutoDelete(true);
    delete m_whole;
    m_whole = nullptr;
    m_wholeUid.clear();
}

void EMAIL_POP3Task::dropTempFile()
{
    if (!m_file)
        return;
    m_file->close();
    m_file->setAutoDelete(true);
    delete m_file;
    m_file = nullptr;
}

void EMAIL_POP3Task::slotReceiveProgress(UINT16 code)
{
    // The connection is ending: no further part can come from the message kept whole.
    if (code == 28 || code == 29 || code == 30 || code == 31)
        dropWholeMessage();
    if (code == EMAIL_POP3Client::CodeDamaged) {
        dropTempFile();
        return;
    }
    if (code == EMAIL_POP3Client::CodeConnectionLost || code == EMAIL_POP3Client::CodeBadReply) {
        endOnLostConnection(code == EMAIL_POP3Client::CodeConnectionLost);
        return;
    }
    m_progress.code = code;
    auto t = [](const char *id, const char *en) { return EMAIL_StrError::text(id, en); };
    switch (code) {
    case 0: m_progress.text = t("TXT_RID_LABEL_MLINE_AUTHENTICATING", "Authenticating..."); break;
    case 2: m_progress.text = t("TXT_RID_CONTENT_SLINE_USER_NAME_ERROR", "User name error"); break;
    case 4: m_progress.text = t("TXT_RID_LABEL_MLINE_HAS_BEEN_CONNECTED", "has been connected"); break;
    case 5: m_progress.text = t("TXT_RID_CONTENT_SLINE_PASSWORD_ERROR", "Password error"); break;
    case 11:
        m_progress.text = t("TXT_RID_LABEL_MLINE_THIS_POP3_SERVER_DOESNT_SUPPORT_ERET_COMMAND_SO_THE_PROGRAM_CANT_"
                            "PROPERLY_DOWNLOAD_MAIL",
                            "This POP3 server doesn't support ERET command, so the program can't properly download "
                            "mail.");
        break;
    case 18:
        m_progress.text = t("TXT_RID_LABEL_MLINE_THIS_POP3_SERVER_DOESNT_SUPPORT_UIDL_COMMAND_SO_THE_PROGRAM_CANT_"
                            "PORPERLY_DOWNLOAD_MAIL",
                            "This POP3 server doesn't support UIDL command, so the program can't porperly download "
                            "mail.");
        break;
    case 25:
        m_progress.text = t("TXT_RID_LABEL_MLINE_DELETING_MESSAGES_ON_SERVER", "Deleting Messages on server...");
        m_progress.total = m_progress.current = 0;
        break;
    case 28:
        m_progress.text = t("TXT_RID_LABEL_MLINE_DISCONNECTING", "Disconnecting...");
        m_progress.total = m_progress.current = 0;
        break;
    case 29:
    case 30: // the server refused QUIT: the session is over all the same
        m_progress.total = -1;
        break;
    case 31:
        m_progress.text = t("TXT_RID_LABEL_MLINE_THE_NETWORK_OPERATION_TIMEOUT", "The network operation timeout");
        m_progress.total = m_progress.current = 0;
        break;
    default:
        return;
    }
    report();
}

void EMAIL_POP3Task::slotReceiveProgress(UINT16 code, UINT32 index, UINT32 count)
{
    if (code == EMAIL_POP3Client::CodeSkipped) {
        m_skipped = index;
        m_progress.code = CodeSkipped;
        m_progress.text = EMAIL_StrError::text("FMT_RID_LABEL_MLINE_1_OF_2_MESSAGES_COULD_NOT_BE_RECEIVED",
                                               "%1 of %2 messages could not be received")
                              .arg(index)
                              .arg(count);
        m_skippedText = m_progress.text;
        report();
        return;
    }
    if (code != 9 && code != 19)
        return;
    m_progress.code = code;
    m_progress.text = receivingText(int(index) + 1, int(count));
    m_progress.current = int(index);
    m_progress.total = int(count);
    report();
}

void EMAIL_POP3Task::slotMessageInfo(QString &uid, UINT32 flag)
{
    m_uid = uid;
    m_flag = flag;
}

void EMAIL_POP3Task::reportFileError(int code)
{
    dropWholeMessage();
    m_progress.text = EMAIL_StrError::getIOErrorCodeString(code);
    disconnectPOP3Client();
    getPOP3Client()->closeSession();
    m_progress.total = m_progress.current = 0;
    m_progress.code = 33;
    report();
    disconnectPOP3Client();
}

void EMAIL_POP3Task::slotData(int &status, const QByteArray &block)
{
    if (!m_file) {
        m_file = new EMAIL_TempFile();
        if (!m_file->create()) {
            status = -1;
            int err = m_file->getStatus();
            delete m_file;
            m_file = nullptr;
            reportFileError(err);
            return;
        }
    }
    QFile *f = m_file->open();
    if (!f) {
        status = m_file->getStatus();
        return;
    }
    if (f->write(block) != block.size()) {
        status = -1;
        int err = errno ? errno : EIO;
        dropTempFile();
        reportFileError(err);
        return;
    }
    status = 0;
}

void EMAIL_POP3Task::slotFinish(int &status) { slotFinishAtt(status, 0, 0, 0); }

void EMAIL_POP3Task::slotFinishAtt(int &status, unsigned int messageId, unsigned int partId, unsigned int subPartId)
{
    const bool part = partId != 0;
    EMAIL_POP3Client *client = getPOP3Client();
    // Without ERET a part comes as its whole message, which then serves the message's next parts.
    const bool fromWhole = part && client->partInWholeMessage();
    if (fromWhole && !m_file && m_whole && m_wholeUid == m_uid) {
        // Another part of the message kept from the last fetch.
    } else if (!m_file) {
        // An empty message still becomes a file.
        m_file = new EMAIL_TempFile();
        if (!m_file->create() || !m_file->open()) {
            int err = m_file->getStatus();
            dropTempFile();
            reportFileError(err);
            status = -1;
            return;
        }
    }
    if (m_file && m_file->close() == -1) {
        int err = m_file->getStatus();
        dropTempFile();
        reportFileError(err ? err : EIO);
        status = -1;
        return;
    }
    if (fromWhole && m_file) {
        dropWholeMessage();
        m_whole = m_file;
        m_wholeUid = m_uid;
        m_file = nullptr;
    }
    QString path = m_file ? m_file->getName() : QString();
    if (fromWhole) {
        // The part alone goes into the stored message.
        auto *partFile = new EMAIL_TempFile();
        QFile *out = partFile->create() ? partFile->open() : nullptr;
        int rc = out ? takePartOut(m_whole->getName(), partId, *out)
                     : (partFile->getStatus() ? partFile->getStatus() : EIO);
        if (partFile->close() == -1 && rc == 0)
            rc = partFile->getStatus() ? partFile->getStatus() : EIO;
        m_file = partFile;
        if (rc > 1) {
            dropTempFile();
            reportFileError(rc);
            status = -1;
            return;
        }
        path = m_file->getName();
        // A message without that part stores nothing (the store's "no such part").
        if (rc == 1)
            path.clear();
    }
    auto *pop = dynamic_cast<EMAIL_POP3Account *>(m_account.data());
    if (!pop)
        status = 201;
    else if (part && path.isEmpty())
        status = EMAIL_DB_NO_ROW;
    else if (part)
        status = pop->attachDownloadedPart(path, messageId, partId, subPartId);
    else {
        status = client->leavesAttachmentsOnServer() ? leaveAttachmentsOnServer(path) : 0;
        if (status == 0)
            status = pop->storeReceivedMessage(path, m_uid, m_flag);
    }
    if (status != 0) {
        cancel();
        m_progress.text = EMAIL_StrError::getDBErrorString(status, 2);
        m_progress.code = 33;
        report();
        return;
    }
    int n = m_progress.current;
    m_progress.current = n + 1;
    if (n + 1 < m_progress.total)
        m_progress.text = receivingText(n + 2, m_progress.total);
    m_progress.code = 34;
    report();
    // The account took a message file over; a part was copied into its message, so its own file
    // goes.
    if (part)
        m_file->setAutoDelete(true);
    delete m_file;
    m_file = nullptr;
}

void EMAIL_POP3Task::slotAccChanged(int state)
{
    if (m_account)
        m_account->setEnable(state != 0);
}

void EMAIL_POP3Task::slotGetDownloadUidList(int &status, QStringList &list)
{
    auto *pop = dynamic_cast<EMAIL_POP3Account *>(m_account.data());
    status = pop ? pop->getDownloadedUIDList(list) : 201;
    QStringList whole;
    if (status == 0)
        status = pop->getWholeDownloadedUIDList(whole);
    getPOP3Client()->setStoredWholeUids(whole);
    QStringList headersOnly;
    if (status == 0)
        status = pop->getHeaderOnlyDownloadedUIDList(headersOnly);
    getPOP3Client()->setStoredHeadersOnlyUids(headersOnly);
    if (status != 0) {
        cancel();
        m_progress.text = EMAIL_StrError::getDBErrorString(status, 2);
        m_progress.code = 18;
        report();
    }
}

void EMAIL_POP3Task::slotMakeDurable(int &status)
{
    status = EMAIL_DB_makeDurable();
    if (status != 0)
        reportFileError(status < 3000 ? status : EIO); /* 3000 and up: the database's codes */
}

void EMAIL_POP3Task::endOnLostConnection(bool closed)
{
    // A message cut off in the middle is not kept.
    dropTempFile();
    dropWholeMessage();
    m_progress.text = closed ? EMAIL_StrError::text("TXT_RID_LABEL_MLINE_THE_SERVER_CLOSE_CONNECTION",
                                                    "The server close connection")
                             : EMAIL_StrError::text("TXT_RID_LABEL_MLINE_THE_POP3_SERVER_SENT_AN_INVALID_REPLY",
                                                    "The POP3 server sent an invalid reply");
    m_progress.code = 32;
    m_progress.total = m_progress.current = 0;
    report();
    disconnectPOP3Client();
    getPOP3Client()->closeSession();
}

void EMAIL_POP3Task::slotErrorOfSocket(int code)
{
    dropTempFile();
    dropWholeMessage();
    m_progress.text = EMAIL_StrError::getSocketErrorCodeString(code);
    m_progress.code = 32;
    m_progress.total = m_progress.current = 0;
    report();
    disconnectPOP3Client();
    getPOP3Client()->closeSession();
}

void EMAIL_POP3Task::slotErrorOfSSL(int code)
{
    dropWholeMessage();
    m_progress.text = EMAIL_StrError::getSSLErrorCodeString(code);
    m_progress.code = 32;
    m_progress.total = m_progress.current = 0;
    report();
    disconnectPOP3Client();
    getPOP3Client()->closeSession();
}
