#include "emailascmds.h"

#include "am_launcherinterface.h"
#include "emailstrerror.h"
#include "qcopchannel.h"
#include "utilprogressdialog.h"

#include <QPointer>
#include <QTimer>
#include <QUuid>

namespace {
int g_waitTimeout = 60000;

// Every command of this process waiting for the sync application listens on one "email_as"
// channel; it goes when the last of them stops waiting.
QPointer<QCopChannel> g_channel;
int g_waiters = 0;

QCopChannel *joinChannel()
{
    if (!g_channel)
        g_channel = new QCopChannel("email_as");
    ++g_waiters;
    return g_channel;
}

void leaveChannel()
{
    if (--g_waiters <= 0) {
        g_waiters = 0;
        if (g_channel)
            g_channel->deleteLater();
        g_channel = nullptr;
    }
}

QString asText(const char *id, const char *english) { return EMAIL_StrError::text(id, english); }
} // namespace

void EMAIL_ASCmd::setSyncAppTimeout(int ms) { g_waitTimeout = ms; }
const char *EMAIL_ASCmd::syncAppId() { return "{067a149d-00b4-4ba3-b839-11ab2dbd88c0}"; }

QString EMAIL_ASCmd::progressText(int kind)
{
    static const struct {
        int kind;
        const char *id;
        const char *english;
    } texts[] = {
        {1100, "TXT_RID_CONTENT_SLINE_SYNCHRONIZING_FOLDERS", "Synchronizing folders"},
        {1101, "TXT_RID_CONTENT_SLINE_SYNCHRONIZING_MOVEITEMS", "Synchronizing moveItems"},
        {1102, "TXT_RID_CONTENT_SLINE_SENDING_NOTIFY_SETTINGS", "Sending notify settings"},
        {1103, "TXT_RID_CONTENT_SLINE_GET_ITEM_ESTIMATE", "Get item estimate"},
        {1104, "TXT_RID_CONTENT_SLINE_SENDING_EMAILS", "Sending emails"},
        {1105, "TXT_RID_CONTENT_SLINE_SENDING_MEETING_RESPONSES", "Sending meeting responses"},
        {1106, "TXT_RID_CONTENT_SLINE_FETCH_RECORDS", "Fetch records"},
        {1107, "TXT_RID_CONTENT_SLINE_GET_ATTACHMENTS", "Get attachments"},
        {1108, "TXT_RID_CONTENT_SLINE_CHECKING_VERSION", "Checking version"},
        {1109, "TXT_RID_CONTENT_SLINE_INITIALIZE_SYNC", "Initialize sync"},
        {1110, "TXT_RID_CONTENT_SLINE_GET_CARRIER_LIST_IF_NECESSARY", "Get carrier list if necessary"},
    };
    for (const auto &t : texts)
        if (t.kind == kind)
            return asText(t.id, t.english);
    return QString();
}

QString EMAIL_ASCmd::resultText(int result)
{
    static const struct {
        int code;
        const char *id;
        const char *english;
    } texts[] = {
        {3, "TXT_RID_CONTENT_SLINE_ANOTHER_SYNC_SESSION_IS_IN_PROGRESS_PLEASE_TRY_AGAIN",
         "Another sync session is in progress, please try again."},
        {4, "TXT_RID_CONTENT_SLINE_CAN_NOT_REACH_AIRSYNC_MANAGER", "Can not reach AirSync Manager"},
        {7, "TXT_RID_CONTENT_SLINE_SYNC_FAILED", "Sync failed"},
        {8, "TXT_RID_CONTENT_SLINE_EXCH_ACTIVESYNC_PROFILE_IS_BEING_EDITED", "Exch ActiveSync profile is being edited."},
        {9, "TXT_RID_CONTENT_SLINE_NOW_THE_PROFILE_IS_INCOMPLETE", "Now The profile is incomplete"},
        {10, "TXT_RID_CONTENT_SLINE_THE_HOST_CAN_NOT_BE_FOUND", "The host can not be found"},
        {11, "TXT_RID_CONTENT_SLINE_NETWORK_COMMUNICATION_TIME_OUT", "network communication time out"},
        {15, "TXT_RID_CONTENT_SLINE_SYNC_PROCESS_ABORTED", "sync process aborted"},
    };
    for (const auto &t : texts)
        if (t.code == result)
            return asText(t.id, t.english);
    return QString();
}

EMAIL_ASCmd::EMAIL_ASCmd() : QObject(nullptr) {}

EMAIL_ASCmd::~EMAIL_ASCmd()
{
    stopWaiting();
    delete m_client;
    delete m_dialog;
}

void EMAIL_ASCmd::start()
{
    if (QCopChannel::isRegistered("BRIXSYNC")) {
        connectToLocalFile();
        return;
    }
    // Every waiting command listens, so a second request is not left without an answer; and the
    // wait ends with a message when the sync application never announces itself.
    m_channel = joinChannel();
    m_waiting = true;
    connect(m_channel, &QCopChannel::received, this, &EMAIL_ASCmd::slotChannelReceived);
    QTimer::singleShot(g_waitTimeout, this, &EMAIL_ASCmd::slotWaitTimedOut);
    AM_LauncherInterface::launchApp(QUuid(QString::fromLatin1(syncAppId())), true);
}

void EMAIL_ASCmd::stopWaiting()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    if (m_channel)
        disconnect(m_channel, nullptr, this, nullptr);
    m_channel = nullptr;
    leaveChannel();
}

void EMAIL_ASCmd::slotChannelReceived(const QCString &, const QByteArray &)
{
    if (!m_waiting)
        return;
    stopWaiting();
    connectToLocalFile();
}

void EMAIL_ASCmd::slotWaitTimedOut()
{
    if (!m_waiting)
        return;
    stopWaiting();
    showError(resultText(4));
}

void EMAIL_ASCmd::connectToLocalFile()
{
    if (m_client)
        return;
    m_client = new AS_MGR_IPC_Client(nullptr, nullptr);
    connect(m_client, &AS_MGR_IPC_Client::connected, this, &EMAIL_ASCmd::socketConnected);
    connect(m_client, &AS_MGR_IPC_Client::progressUpdated, this, &EMAIL_ASCmd::updateProgress);
    connect(m_client, &AS_MGR_IPC_Client::syncResult, this, &EMAIL_ASCmd::slotSyncResult);
    connect(m_client, &AS_MGR_IPC_Client::syncStarted, this, &EMAIL_ASCmd::slotSyncStarted);
    connect(m_client, &AS_MGR_IPC_Client::sentMailLUID, this, &EMAIL_ASCmd::slotSentMailLUID);
    connect(m_client, &AS_MGR_IPC_Client::emailRefreshFolder, this, &EMAIL_ASCmd::emailRefreshFolder);
    connect(m_client, &AS_MGR_IPC_Client::emailRefreshMessage, this, &EMAIL_ASCmd::emailRefreshMessage);
    m_client->connectToLocalFile();
}

void EMAIL_ASCmd::socketConnected()
{
    const int status = sendCmd();
    createProgressDialog();
    m_dialog->show();
    // A request the sync manager never got would leave the dialog waiting for reports that
    // cannot come: say so at once.
    if (status == 4 || status == 9) {
        m_dialog->setLabelText(resultText(4));
        return;
    }
    m_dialog->setLabelText(asText("TXT_RID_CONTENT_SLINE_CONNECTING_TO_SERVER", "Connecting to server"));
}

void EMAIL_ASCmd::createProgressDialog()
{
    if (m_dialog)
        return;
    m_dialog = new UTIL_ProgressDialog(nullptr, nullptr, true);
    m_dialog->setFixedWidth(m_dialog->width());
    connect(m_dialog, &UTIL_ProgressDialog::cancelled, this, &EMAIL_ASCmd::slotCancelled);
    m_dialog->setTotalSteps(0);
    m_dialog->setAutoReset(false);
    m_dialog->setAutoClose(true);
}

void EMAIL_ASCmd::showError(const QString &text)
{
    createProgressDialog();
    m_dialog->show();
    m_dialog->setLabelText(text);
}

void EMAIL_ASCmd::slotSyncStarted()
{
    createProgressDialog();
    m_dialog->setLabelText(asText("TXT_RID_CONTENT_SLINE_HAS_BEEN_CONNECTED", "has been connected"));
}

void EMAIL_ASCmd::updateProgress(AS_MGR_IPC_PROGRESS_T kind, UINT32 done, UINT32 total)
{
    createProgressDialog();
    m_dialog->show();
    if (kind == 2) {
        if (total == 0)
            return;
        const QString text = asText("FMT_RID_CONTENT_SLINE_SYNCHRONIZING_EMAILS_1_SLASH_2", "Synchronizing emails %1/%2")
                                 .arg(done)
                                 .arg(total);
        ++m_busy;
        m_dialog->setTotalSteps(int(total));
        m_dialog->setProgress(int(done));
        --m_busy;
        if (m_dialog->wasCancelled()) {
            slotCancelled();
            return;
        }
        m_dialog->setLabelText(text);
        return;
    }
    m_dialog->setLabelText(progressText(kind));
}

void EMAIL_ASCmd::slotSyncResult(AS_MGR_IPC_RESP_T result)
{
    if (m_client)
        m_client->quitSyncApp();
    if (result == 6) {
        if (m_ending)
            return;
        m_ending = true;
        finishCmd();
        delete m_dialog;
        m_dialog = nullptr;
        emit jobFinished();
        QTimer::singleShot(0, this, &EMAIL_ASCmd::slotSuicide);
        return;
    }
    const QString text = resultText(result);
    if (!text.isEmpty())
        showError(text);
}

void EMAIL_ASCmd::slotCancelled()
{
    if (m_busy)
        return;
    QTimer::singleShot(0, this, &EMAIL_ASCmd::slotJobCanceled);
}

void EMAIL_ASCmd::slotSuicide() { delete this; }

void EMAIL_ASCmd::slotJobCanceled()
{
    if (m_ending)
        return;
    m_ending = true;
    stopWaiting();
    abortCmd();
    closeConnection();
    delete m_dialog;
    m_dialog = nullptr;
    emit jobCanceled();
    delete this;
}

void EMAIL_ASCmd::abortCmd()
{
    if (m_client)
        m_client->cancelSyncSession();
}

void EMAIL_ASCmd::slotSentMailLUID(UINT32 luid) { handleSentMailLUID(luid); }

void EMAIL_AS_SendCmd::handleSentMailLUID(unsigned int luid)
{
    if (m_emitLuid)
        emit sentMailLUID(luid);
}

int EMAIL_AS_SendCmd::sendCmd() { return client()->sendMessage(m_messageId); }
int EMAIL_AS_SendRcvCmd::sendCmd() { return client()->sendAndReceive(); }
int EMAIL_AS_RcvFolderCmd::sendCmd() { return client()->receiveFolder(m_folderId); }
int EMAIL_AS_FetchBodyCmd::sendCmd() { return client()->fetchBody(m_messageId, m_folderId); }
int EMAIL_AS_GetAttCmd::sendCmd() { return client()->getAttachment(m_messageId, m_folderId, m_name); }
