#include "emailsmtptask.h"

#include "dirutility.h"
#include "emailmimemsg.h"
#include "emailregistry.h"
#include "emailconfig.h"
#include "emailfilelock.h"
#include "emailsmtpclient.h"
#include "emailstrerror.h"
#include "emailfolder.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

EMAIL_SMTPTask::EMAIL_SMTPTask() = default;
EMAIL_SMTPTask::~EMAIL_SMTPTask() { dropDataFile(); }

// The receipt names the user's address and the requester's: it lives in the user's private folder,
// never in the shared /tmp where another user could read it or plant a link in its place.
QString EMAIL_SMTPTask::receiptPath()
{
    const QString dir = EMAIL_privateRuntimeDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/mailreceipt.eml");
}

bool EMAIL_SMTPTask::writeReceipt(const QByteArray &message)
{
    const QString path = receiptPath();
    return !path.isEmpty() && EMAIL_writePrivateFile(path, message);
}

void EMAIL_SMTPTask::removeReceipt()
{
    const QString path = receiptPath();
    if (!path.isEmpty())
        ::unlink(QFile::encodeName(path).constData());
}

bool EMAIL_SMTPTask::sendMessage(int *, const EMAIL_STRUCT_OUTBOX_ITEM_T &item, bool)
{
    QValueList<unsigned int> ids{item.messageId};
    sendBatch(ids);
    return false;
}

bool EMAIL_SMTPTask::sendOutbox()
{
    EMAIL_Folder *outbox = m_account ? m_account->getFolderByType(EMAIL_FOLDER_OUTBOX) : nullptr;
    if (!outbox)
        return false;
    QList<u32> ids;
    outbox->getMessageIDList(ids);
    if (ids.isEmpty())
        return true;
    QValueList<unsigned int> batch;
    for (u32 id : ids)
        batch << id;
    sendBatch(batch);
    return false;
}

void EMAIL_SMTPTask::sendBatch(QValueList<unsigned int> &ids)
{
    m_stopped = false;
    m_noRecipients = false;
    m_failed = false;
    m_count = UINT32(ids.size());
    m_progress = EMAIL_STRUCT_PROGRESS_DATA_T();
    EMAIL_SMTPClient *client = getSMTPClient();
    connectSMTPClient(this);
    QString server, address, nick, signature, user, password;
    bool auth = false, ssl = false;
    unsigned port = 25;
    if (auto *inet = dynamic_cast<EMAIL_InternetAccount *>(m_account.data()))
        inet->getSmtpSettings(server, address, nick, signature, user, password, auth, port, ssl);
    client->setAcc(server, address, nick, signature, user, password, auth, port, ssl);
    m_domain = address.contains('@') ? address.section('@', -1) : server;
    m_progress.text = EMAIL_StrError::text("TXT_RID_CONTENT_SLINE_CONNECTING_TO", "Connecting to") + server.left(18) +
                      "...";
    report();
    client->setMailList(ids, true);
}

void EMAIL_SMTPTask::cancel()
{
    getSMTPClient()->stop();
    dropDataFile();
}

void EMAIL_SMTPTask::dropDataFile()
{
    if (!m_dataFile)
        return;
    m_dataFile->close();
    m_dataFile->setAutoDelete(true);
    delete m_dataFile;
    m_dataFile = nullptr;
    m_dataSize = m_dataSent = 0;
}

void EMAIL_SMTPTask::slotStartToSMTPConnect(QString) {}

void EMAIL_SMTPTask::slotSMTPAuthenticating()
{
    m_progress.text = EMAIL_StrError::text("TXT_RID_CONTENT_SLINE_AUTHENTICATING", "Authenticating...");
    m_progress.total = m_progress.current = 0;
    report();
}

void EMAIL_SMTPTask::slotSMTPConnected()
{
    m_progress.text = EMAIL_StrError::text("TXT_RID_LABEL_MLINE_HAS_BEEN_CONNECTED", "Has been connected");
    m_progress.total = m_progress.current = 0;
    report();
}

void EMAIL_SMTPTask::slotSending(int index)
{
    m_progress.current = index;
    m_progress.total = int(m_count);
    m_progress.text = EMAIL_StrError::text("FMT_RID_LABEL_MLINE_SENDING_MESSAGES_1_SLASH_2", "Sending messages...%1/%2")
                          .arg(index + 1)
                          .arg(m_count);
    report();
}

void EMAIL_SMTPTask::slotMailSent(int index, unsigned int id, int status)
{
    if (id == ReceiptId) {
        removeReceipt();
    } else {
        int r = m_account ? m_account->moveToSentItems(index, int(id), status) : 201;
        if (r != 0) {
            m_failed = true;
            m_progress.text = EMAIL_StrError::getDBErrorString(r, 2);
            report();
            return;
        }
    }
    if (index + 1 == m_progress.total) {
        m_progress.current = index + 1;
        report();
    }
}

void EMAIL_SMTPTask::slotSMTPDisconnecting()
{
    if (m_stopped)
        return;
    m_progress.text = EMAIL_StrError::text("TXT_RID_CONTENT_SLINE_DISCONNECTING", "Disconnecting...");
    m_progress.total = m_progress.current = 0;
    report();
}

void EMAIL_SMTPTask::slotSMTPDisconnected()
{
    // The connection closing after a failure is no success: the failure's text stays up.
    if (m_stopped || m_failed)
        return;
    if (m_noRecipients) {
        // A message nobody would receive stays in the Outbox; say so instead of ending quietly.
        m_noRecipients = false;
        m_progress.text = EMAIL_StrError::text("TXT_RID_LABEL_MLINE_A_MESSAGE_HAS_NO_RECIPIENT_AND_STAYS_IN_OUTBOX",
                                               "A message has no recipient and stays in the Outbox.");
        m_progress.total = m_progress.current = 0;
        report();
        return;
    }
    m_progress.total = -1;
    report();
}

void EMAIL_SMTPTask::slotSendFail(int code)
{
    m_failed = true;
    // The message stays in the Outbox, so the next send sends it again: the user must know that
    // the server may already have it.
    m_progress.text = code == EMAIL_SMTPClient::CodeOutcomeUnknown
                          ? EMAIL_StrError::text("TXT_RID_LABEL_MLINE_THE_CONNECTION_ENDED_BEFORE_THE_SERVER_CONFIRMED_"
                                                 "THE_MESSAGE_IT_MAY_HAVE_BEEN_SENT_AND_STAYS_IN_THE_OUTBOX",
                                                 "The connection ended before the server confirmed the message. It "
                                                 "may have been sent; it stays in the Outbox.")
                          : EMAIL_StrError::getSMTPErrorCodeString(code);
    report();
}

void EMAIL_SMTPTask::slotSSLError(int code)
{
    m_failed = true;
    m_progress.text = EMAIL_StrError::getSSLErrorCodeString(code);
    report();
}

int EMAIL_SMTPTask::messagePath(UINT32 id, QString &path)
{
    if (id == ReceiptId) {
        // Only the regular file this user wrote goes out; a link in its place is not followed.
        path = receiptPath();
        struct stat st;
        if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::getuid())
            return -1;
        return 0;
    }
    EMAIL_Folder *outbox = m_account ? m_account->getFolderByType(EMAIL_FOLDER_OUTBOX) : nullptr;
    if (!outbox)
        return -1;
    QString folder;
    int r = outbox->getMessagePath(id, folder);
    if (r != 0)
        return r;
    path = folder + "/" + QString::number(id) + ".eml";
    return 0;
}

void EMAIL_SMTPTask::slotGetRecip(int &status, UINT32 id, QValueList<QCString> &recipients)
{
    dropDataFile();
    status = messagePath(id, m_messagePath);
    if (status != 0) {
        status = -1;
        return;
    }
    EMAIL_MIME mime;
    if (mime.parse(m_messagePath) != 0) {
        status = -1;
        return;
    }
    // Every To, Cc and Bcc field counts, also a second field of the same name.
    for (EMAIL_Field *field : mime.getHeader()->fields()) {
        const QCString name = field->getName().toLower();
        auto *list = dynamic_cast<EMAIL_AddrList *>(field);
        if (!list || (name != "to" && name != "cc" && name != "bcc"))
            continue;
        if (!list->isParsed())
            list->parse();
        for (const EMAIL_Address *a : list->addresses())
            for (const QCString &text : a->mTexts) {
                QCString route = EMAIL_Address::getRouteAddress(text);
                if (!route.isEmpty() && !recipients.contains(route))
                    recipients << route;
            }
    }
    if (recipients.isEmpty()) {
        status = -1;
        m_noRecipients = true;
    }
}

void EMAIL_SMTPTask::slotGetSmartForwardUID(int &status, QCString &uid)
{
    EMAIL_MIME mime;
    if (mime.parse(m_messagePath) != 0)
        return;
    int folderId = 0, refId = 0, length = 0;
    if (mime.getSmartForwardInfo(uid, folderId, refId, length))
        status = 1;
}

void EMAIL_SMTPTask::reportFileError(int code)
{
    m_progress.text = EMAIL_StrError::getIOErrorCodeString(code);
    report();
    m_stopped = true;
    cancel();
}

namespace {
// A Message-ID no one else makes: the time and 128 random bits, under the account's domain (only
// the characters a domain may hold, so a setting cannot add header lines).
QCString newMessageId(const QString &domain)
{
    QCString host;
    for (QChar ch : domain) {
        const ushort u = ch.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '-')
            host += char(u);
    }
    if (host.isEmpty())
        host = "localhost";
    quint32 r[4];
    QRandomGenerator::system()->fillRange(r);
    QCString id = "<" + QCString::number(QDateTime::currentMSecsSinceEpoch(), 36) + ".";
    for (quint32 v : r)
        id += QCString::number(v, 16).rightJustified(8, '0');
    return id + "@" + host + ">";
}
} // namespace

// A message without a Message-ID gets one before it goes out, written into the stored message
// first, so the copy in Sent Items carries the identity that replies will refer to.
int EMAIL_SMTPTask::giveMessageId(EMAIL_MIME &mime, bool &rewritten)
{
    rewritten = false;
    if (mime.getHeader()->getField("Message-ID"))
        return 0;
    EMAIL_Field *f = mime.getHeader()->createField("Message-ID");
    f->setValue(newMessageId(m_domain));
    mime.getHeader()->addField(f);
    if (m_messagePath == receiptPath())
        return 0; // a read receipt is sent once and removed
    QString target = m_messagePath;
    if (int rc = EMAIL_Folder::writeMessageFile(mime, target))
        return rc;
    rewritten = true;
    return 0;
}

bool EMAIL_SMTPTask::prepareData()
{
    m_dataFile = new EMAIL_TempFile();
    if (!m_dataFile->create()) {
        int e = m_dataFile->getStatus();
        dropDataFile();
        reportFileError(e);
        return false;
    }
    std::unique_ptr<EMAIL_MIME> mime(new EMAIL_MIME);
    int r = mime->parse(m_messagePath);
    bool rewritten = false;
    if (r == 0)
        r = giveMessageId(*mime, rewritten);
    if (r == 0 && rewritten) {
        // The parts of the message parsed before point into the file as it was.
        mime.reset(new EMAIL_MIME);
        r = mime->parse(m_messagePath);
    }
    QFile *f = r == 0 ? m_dataFile->open() : nullptr;
    if (f) {
        mime->makeHeaderSendable();
        // Parts that were never downloaded hold only their header: they cannot go out. A stored
        // attachment announces its size too, so the size alone says nothing.
        for (int i = mime->getMultiPartCount() - 1; i >= 1; --i) {
            EMAIL_MultiPart part;
            if (mime->getMultiPart(i, part) && !part.isAttDownloaded())
                mime->removeMultiPart(i);
        }
        EMAIL_DispositionType::SendableNames names;
        r = mime->assemble(f);
    }
    if (!f || r != 0 || m_dataFile->close() != 0) {
        int e = m_dataFile->getStatus() ? m_dataFile->getStatus() : EIO;
        dropDataFile();
        reportFileError(e);
        return false;
    }
    m_dataFile->setAutoDelete(true);
    f = m_dataFile->open();
    if (!f) {
        int e = m_dataFile->getStatus();
        dropDataFile();
        reportFileError(e);
        return false;
    }
    f->seek(0);
    m_dataSize = f->size();
    m_dataSent = 0;
    return true;
}

void EMAIL_SMTPTask::slotDataReq(int &status, QByteArray &buffer)
{
    buffer.clear();
    if (!m_dataFile && !prepareData()) {
        status = -1;
        return;
    }
    qint64 rest = m_dataSize - m_dataSent;
    if (rest <= 0) {
        dropDataFile();
        status = 0;
        return;
    }
    QFile *f = m_dataFile->open();
    buffer = f ? f->read(qMin<qint64>(rest, ChunkSize)) : QByteArray();
    if (buffer.isEmpty()) {
        status = -1;
        return;
    }
    m_dataSent += buffer.size();
    status = 0;
}
