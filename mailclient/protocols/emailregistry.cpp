/*
 * Creates the protocol clients and jobs that the whole process shares and ties a client's signals
 * to the job that is running. The getters build an object on the first call and keep its pointer
 * here. A connect function goes through the getter, clears the signals listed in that protocol's
 * table and then connects them to the new receiver. Nothing locks the pointers, so these functions
 * have to be called from one thread.
 */
#include "emailregistry.h"

#include "emailimapclient.h"
#include "emailpop3client.h"
#include "emailpop3task.h"
#include "emailsmtpclient.h"
#include "emailsmtptask.h"

namespace {
EMAIL_POP3Client *g_pop3Client = nullptr;
EMAIL_IMAPClient *g_imapClient = nullptr;
EMAIL_SMTPClient *g_smtpClient = nullptr;
EMAIL_POP3Task *g_pop3Task = nullptr;
EMAIL_SMTPTask *g_smtpTask = nullptr;

// SIGNAL() and SLOT() turn a signature into text that Qt looks up at run time. A row that matches
// no declaration still compiles; its connection then fails with a run-time warning.
struct Wire {
    const char *signal;
    const char *slot;
};

// receiveProgress stands here twice because Qt treats each parameter list as a signal of its own;
// a single row would leave the other overload unheard.
const Wire kPop3[] = {
    {SIGNAL(errorOfSocket(int)), SLOT(slotErrorOfSocket(int))},
    {SIGNAL(errorOfSSL(int)), SLOT(slotErrorOfSSL(int))},
    {SIGNAL(receiveProgress(UINT16)), SLOT(slotReceiveProgress(UINT16))},
    {SIGNAL(receiveProgress(UINT16, UINT32, UINT32)), SLOT(slotReceiveProgress(UINT16, UINT32, UINT32))},
    {SIGNAL(messageInfo(QString &, UINT32)), SLOT(slotMessageInfo(QString &, UINT32))},
    {SIGNAL(data(int &, const QByteArray &)), SLOT(slotData(int &, const QByteArray &))},
    {SIGNAL(accChanged(int)), SLOT(slotAccChanged(int))},
    {SIGNAL(finishatt(int &, unsigned int, unsigned int, unsigned int)),
     SLOT(slotFinishAtt(int &, unsigned int, unsigned int, unsigned int))},
    {SIGNAL(finish(int &)), SLOT(slotFinish(int &))},
    {SIGNAL(getDownloadUidList(int &, QStringList &)), SLOT(slotGetDownloadUidList(int &, QStringList &))},
    {SIGNAL(makeDurable(int &)), SLOT(slotMakeDurable(int &))},
};

const Wire kImap[] = {
    {SIGNAL(connected()), SLOT(slotConnected())},
    {SIGNAL(disconnected()), SLOT(slotDisconnected())},
    {SIGNAL(listFolder(EMAIL_STRUCT_FOLDER_ATTR_T &)), SLOT(slotListFolder(EMAIL_STRUCT_FOLDER_ATTR_T &))},
    {SIGNAL(folderStatus(EMAIL_STRUCT_FOLDER_STATUS_T &)), SLOT(slotFolderStatus(EMAIL_STRUCT_FOLDER_STATUS_T &))},
    {SIGNAL(errorOfSocket(int)), SLOT(slotErrorOfSocket(int))},
    {SIGNAL(errorOfSSL(int)), SLOT(slotErrorOfSSL(int))},
    {SIGNAL(beginSendImapRequest(UINT16)), SLOT(slotBeginSendImapRequest(UINT16))},
    {SIGNAL(resultOfIMAPRequest(UINT16, UINT16)), SLOT(slotResultOfIMAPRequest(UINT16, UINT16))},
    {SIGNAL(beginReceiveMessage()), SLOT(slotBeginReceiveMessage())},
    {SIGNAL(messageInfo(QString &, UINT32)), SLOT(slotMessageInfo(QString &, UINT32))},
    {SIGNAL(messageSize(QString &, UINT32)), SLOT(slotMessageSize(QString &, UINT32))},
    {SIGNAL(data(int &, const QByteArray &)), SLOT(slotData(int &, const QByteArray &))},
    {SIGNAL(finish(UINT32, UINT32)), SLOT(slotFinish(UINT32, UINT32))},
    {SIGNAL(dataReq(int &, QByteArray &)), SLOT(slotDataReq(int &, QByteArray &))},
};

// getRecip, dataReq and getSmartForwardUID are questions: the client reads the reference arguments
// right after the emit. The receiver therefore has to live in the client's thread, where Qt calls
// the slot directly.
const Wire kSmtp[] = {
    {SIGNAL(startToconnect(QString)), SLOT(slotStartToSMTPConnect(QString))},
    {SIGNAL(authenticating()), SLOT(slotSMTPAuthenticating())},
    {SIGNAL(connected()), SLOT(slotSMTPConnected())},
    {SIGNAL(sending(int)), SLOT(slotSending(int))},
    {SIGNAL(mailSent(int, unsigned int, int)), SLOT(slotMailSent(int, unsigned int, int))},
    {SIGNAL(disConnected()), SLOT(slotSMTPDisconnected())},
    {SIGNAL(disconnecting()), SLOT(slotSMTPDisconnecting())},
    {SIGNAL(sendFail(int)), SLOT(slotSendFail(int))},
    {SIGNAL(sslError(int)), SLOT(slotSSLError(int))},
    {SIGNAL(getRecip(int &, UINT32, QValueList<QCString> &)), SLOT(slotGetRecip(int &, UINT32, QValueList<QCString> &))},
    {SIGNAL(dataReq(int &, QByteArray &)), SLOT(slotDataReq(int &, QByteArray &))},
    {SIGNAL(getSmartForwardUID(int &, QCString &)), SLOT(slotGetSmartForwardUID(int &, QCString &))},
};

// The null receiver and slot act as wildcards, so whoever listens to a listed signal is cut off,
// while signals outside the table keep their connections.
template <size_t N> void unwire(QObject *client, const Wire (&table)[N])
{
    for (const Wire &w : table)
        QObject::disconnect(client, w.signal, nullptr, nullptr);
}

template <size_t N> void wire(QObject *client, QObject *receiver, const Wire (&table)[N])
{
    // Without this a second run with the same receiver would connect each row twice and run its
    // slot twice per signal, and an earlier receiver would go on answering.
    unwire(client, table);
    for (const Wire &w : table)
        QObject::connect(client, w.signal, receiver, w.slot);
}
} // namespace

EMAIL_POP3Client *getPOP3Client()
{
    if (!g_pop3Client)
        g_pop3Client = new EMAIL_POP3Client();
    return g_pop3Client;
}

EMAIL_IMAPClient *getIMAPClient()
{
    if (!g_imapClient)
        g_imapClient = new EMAIL_IMAPClient();
    return g_imapClient;
}

EMAIL_SMTPClient *getSMTPClient()
{
    if (!g_smtpClient)
        g_smtpClient = new EMAIL_SMTPClient();
    return g_smtpClient;
}

EMAIL_POP3Task *getPOP3Task()
{
    if (!g_pop3Task)
        g_pop3Task = new EMAIL_POP3Task();
    return g_pop3Task;
}

EMAIL_SMTPTask *getSMTPTask()
{
    if (!g_smtpTask)
        g_smtpTask = new EMAIL_SMTPTask();
    return g_smtpTask;
}

void connectPOP3Client(QObject *receiver) { wire(getPOP3Client(), receiver, kPop3); }
void disconnectPOP3Client()
{
    // Tested directly, since getPOP3Client() would create a client just to disconnect it.
    if (g_pop3Client)
        unwire(g_pop3Client, kPop3);
}
void connectIMAPClient(QObject *receiver) { wire(getIMAPClient(), receiver, kImap); }
void disconnectIMAPClient()
{
    if (g_imapClient)
        unwire(g_imapClient, kImap);
}
void connectSMTPClient(QObject *receiver) { wire(getSMTPClient(), receiver, kSmtp); }
void disconnectSMTPClient()
{
    if (g_smtpClient)
        unwire(g_smtpClient, kSmtp);
}

// Deletes the clients but not the jobs. The null pointers make the next getter call build a new
// client, which has no connections until a connect function runs. Pointers that callers kept from
// before dangle afterwards.
void deleteProtocolClients()
{
    delete g_pop3Client;
    g_pop3Client = nullptr;
    delete g_imapClient;
    g_imapClient = nullptr;
    delete g_smtpClient;
    g_smtpClient = nullptr;
}
