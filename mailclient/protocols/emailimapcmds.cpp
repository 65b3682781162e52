/*
 * Runs user commands against the shared IMAP job as small state machines driven by its completion.
 * EMAIL_IMAPCmd leads from login through folder selection to the action() of a subclass;
 * onJobDone() moves m_state on after each finished request, and finish() detaches, signals and
 * schedules deletion. The send-and-receive command chains SMTP with a POP3 or IMAP receive in the
 * same way, while the Outbox command works on the local store alone in one loop. The password
 * check stays off the shared job and uses a client of its own, with m_ended letting just the first
 * outcome count.
 */
#include "emailimapcmds.h"

#include "emailaccountmanager.h"
#include "emaildeletecmds.h"
#include "emailappservices.h"
#include "emailpop3task.h"
#include "emailregistry.h"
#include "emailsmtptask.h"
#include "emailstrerror.h"
#include "utilprogressdialog.h"

#include <QPointer>
#include <QTimer>

namespace {
EMAIL_IMAPTask *job() { return EMAIL_IMAPTask::getIMAPTask(); }
EMAIL_Account *accountOf(UINT32 id) { return EMAIL_AccountManager::getAccountManager()->getAccountByID(id); }
} // namespace

// ---- the IMAP family --------------------------------------------------------------------------

void EMAIL_IMAPCmd::fail(int code, bool quiet)
{
    // A quiet failure ends the command with no dialog and no jobFinished(), so a listener gets
    // nothing from this path.
    if (!quiet)
        EMAIL_StrError::showDBErrorDialog(code, 2);
    // Deletion is deferred because this can run inside a signal of the job; the object must
    // outlive that call.
    deleteLater();
}

// Goes straight to the action as far as the session allows. loginState() gives 1 for a live
// session of this account, 0 for none, and -1 when the job holds another account; the last two
// both need a login first.
void EMAIL_IMAPCmd::start()
{
    EMAIL_Account *account = accountOf(m_accountId);
    if (!account) {
        fail(201, quietStartErrors());
        return;
    }
    int login = job()->loginState(account);
    if (login != 1) {
        // A session of another account is ended first, so this account gets its own.
        if (login == -1)
            job()->abort();
        // State 0 means "waiting for login". It has to stand before login() is called, since
        // onJobDone() reads it to choose the next step.
        m_state = 0;
        job()->setAccount(account);
        attachJob(job());
        job()->login(0);
        return;
    }
    if (needsSelect()) {
        selectStep();
    } else {
        // Commands that need no selected folder use state 1 for the running action, so the next
        // onJobDone() finishes them.
        m_state = 1;
        runAction();
    }
}

// Selects the folder, or goes on at once if the job reports it as done, as it does for the Outbox
// or for a folder already selected without force. The states are 1 while the selection is under
// way and 2 once the action has been started.
void EMAIL_IMAPCmd::selectStep()
{
    EMAIL_Folder *folder = nullptr;
    int r = getFolder(folder);
    if (r != 0) {
        fail(r, quietStartErrors());
        return;
    }
    attachJob(job());
    bool done = false;
    r = job()->selectFolder(folder, forcedSelect(), done);
    if (r != 0) {
        fail(r, quietStartErrors());
        return;
    }
    if (done) {
        m_state = 2;
        runAction();
    } else {
        m_state = 1;
    }
}

// Starts the subclass's work. An error here shows the dialog even for commands with quiet start
// errors, because the quiet flag is not passed on.
void EMAIL_IMAPCmd::runAction()
{
    attachJob(job());
    bool nothing = false;
    int r = action(nothing);
    if (r != 0) {
        fail(r);
        return;
    }
    // With nothing sent to the server no completion will arrive, so the command has to finish
    // itself here.
    if (nothing)
        finish();
}

// With a selection the states run 0 login, 1 select, 2 action, then finish; without one they run 0
// login, 1 action, then finish. A command that starts on a live session with its folder selected
// enters at 2 and gets a single call.
void EMAIL_IMAPCmd::onJobDone()
{
    if (needsSelect()) {
        if (m_state == 0) {
            selectStep();
        } else if (m_state == 1) {
            m_state = 2;
            runAction();
        } else {
            finish();
        }
        return;
    }
    if (m_state == 0) {
        m_state = 1;
        runAction();
    } else {
        finish();
    }
}

void EMAIL_IMAPCmd::stopJob() { job()->stop(); }

void EMAIL_IMAPCmd::finish()
{
    // The job is shared, so it is let go before the signal; a listener that starts another command
    // then finds it detached from this one.
    detachJob();
    emit jobFinished();
    deleteLater();
}

int EMAIL_IMAPSyncMsgCmd::action(bool &)
{
    job()->syncMessages();
    return 0;
}

int EMAIL_IMAPPurgeMsgCmd::action(bool &nothing)
{
    nothing = job()->purgeMessages();
    return 0;
}

// Hands the whole id list to the job, which works through it one message at a time and reports
// completion once, after the last.
int EMAIL_IMAPDelAllMsgCmd::action(bool &nothing)
{
    nothing = job()->deleteMessages(m_ids);
    return 0;
}

int EMAIL_DeleteIMAPMessageCmd::action(bool &)
{
    if (m_mark)
        job()->deleteMessage(m_messageId);
    else
        job()->undeleteMessage(m_messageId);
    return 0;
}

// The folder ids are resolved again here because login and selection may have taken a while since
// the command began. A missing target gives 202 before anything is sent.
int EMAIL_MoveIMAPMessageCmd::action(bool &)
{
    EMAIL_Folder *source = nullptr;
    int r = getFolder(source);
    if (r != 0)
        return r;
    EMAIL_Folder *target = accountOf(m_accountId)->getFolderByID(m_targetId);
    if (!target)
        return 202;
    // Outbox messages exist only locally, so there is no server message to move; this variant
    // uploads and then removes the local record.
    if (source->getFolderType() == EMAIL_FOLDER_OUTBOX)
        job()->moveOutboxMessage(target, m_messageId);
    else
        job()->moveMessage(m_messageId, target);
    return 0;
}

// Mode 0 adds the file as a new message and mode 1 replaces m_messageId with it. Another mode
// sends nothing and finishes as a success.
int EMAIL_SaveIMAPMessageCmd::action(bool &nothing)
{
    if (m_mode == 0)
        job()->appendMessage(m_file);
    else if (m_mode == 1)
        job()->replaceMessage(m_messageId, m_file);
    else
        nothing = true;
    return 0;
}

// Emits the overload that carries the message id. The base class's jobFinished() without argument
// is not emitted, so listeners must connect to this one.
void EMAIL_SaveIMAPMessageCmd::finish()
{
    detachJob();
    emit jobFinished(m_messageId);
    deleteLater();
}

void EMAIL_IMAPOpenMsgCmd::start()
{
    EMAIL_Folder *folder = nullptr;
    int r = getFolder(folder);
    if (r != 0) {
        fail(r);
        return;
    }
    // Outbox messages and messages opened without a usable link are shown from the local store as
    // they are, with no login and no jobFinished().
    if (folder->getFolderType() == EMAIL_FOLDER_OUTBOX || !isLinkUsable(m_accountId)) {
        emit displayMessage(m_messageId);
        deleteLater();
        return;
    }
    EMAIL_IMAPCmd::start();
}

// Picks the least work the message's status asks for: a local-only or already read message needs
// no request, an unfetched one is fetched, and a fetched but unread one is just marked seen. The
// fetch job marks it seen itself, so one request chain is enough in each case.
int EMAIL_IMAPOpenMsgCmd::action(bool &nothing)
{
    EMAIL_Folder *folder = nullptr;
    int r = getFolder(folder);
    if (r != 0)
        return r;
    u32 status = folder->getMessageStatus(m_messageId);
    if (status & EMAIL_STATUS_LOCAL_ONLY) {
        nothing = true;
    } else if (!(status & EMAIL_STATUS_FETCHED)) {
        m_state = 2;
        job()->fetchMessage(m_messageId);
    } else if (!(status & EMAIL_STATUS_READ)) {
        m_state = 3;
        job()->markMessageSeen(m_messageId);
    } else {
        nothing = true;
    }
    return 0;
}

// States 2 and 3 mean the action is running, so its completion ends the command. Earlier
// completions, for login and selection, are left to the base class.
void EMAIL_IMAPOpenMsgCmd::onJobDone()
{
    if (m_state == 2 || m_state == 3) {
        finish();
        return;
    }
    EMAIL_IMAPCmd::onJobDone();
}

void EMAIL_IMAPOpenMsgCmd::finish()
{
    detachJob();
    // The message is displayed before jobFinished() goes out, so the view is asked to open it
    // first.
    emit displayMessage(m_messageId);
    emit jobFinished();
    deleteLater();
}

int EMAIL_IMAPDelFolderCmd::action(bool &)
{
    EMAIL_Folder *folder = nullptr;
    int r = getFolder(folder);
    if (r != 0)
        return r;
    job()->deleteFolder(folder);
    return 0;
}

int EMAIL_AddIMAPFolderCmd::action(bool &)
{
    job()->createFolder(m_name);
    return 0;
}

int EMAIL_UpdateIMAPFolderCmd::action(bool &)
{
    EMAIL_Folder *folder = nullptr;
    int r = getFolder(folder);
    if (r != 0)
        return r;
    job()->renameFolder(folder, m_name);
    return 0;
}

// ---- emptying the local Outbox ----------------------------------------------------------------

void EMAIL_IMAPDelAllInOBCmd::start()
{
    EMAIL_Folder *folder = nullptr;
    int r = getFolder(folder);
    if (r != 0) {
        EMAIL_StrError::showDBErrorDialog(r, 2);
        deleteLater();
        return;
    }
    // An empty list ends the command without a dialog and without a signal.
    if (m_ids.isEmpty()) {
        deleteLater();
        return;
    }
    m_dialog = EMAIL_makeDeleteDialog(m_ids.size());
    const int n = m_ids.size();
    // i counts from 1 to suit the text and the progress bar. With three ids the first round shows
    // 1 of 3, deletes m_ids[0] and sets the progress to 1.
    for (int i = 1; i <= n; ++i) {
        m_dialog->setLabelText(EMAIL_deletingText(i, n));
        r = folder->deleteMessage(m_ids[i - 1], true);
        if (r != 0) {
            m_dialog->setLabelText(EMAIL_StrError::getDBErrorString(r, 2));
            // The error text stays in the dialog until the user closes it, so the command must not
            // delete itself here; messages removed before the error stay removed.
            QObject::connect(m_dialog, SIGNAL(cancelled()), this, SLOT(slotProgressDialogCancelled()));
            return;
        }
        m_dialog->setProgress(i);
        // Cancelling is noticed after a deletion, so the message in hand is gone as well. On the
        // last message a cancel still gives jobCanceled() instead of jobFinished().
        if (m_dialog->wasCancelled()) {
            emit jobCanceled();
            deleteLater();
            return;
        }
    }
    emit jobFinished();
    deleteLater();
}

// ---- send and receive -------------------------------------------------------------------------

void EMAIL_SendRcvCmd::fail(int code)
{
    EMAIL_StrError::showDBErrorDialog(code, 2);
    deleteLater();
}

void EMAIL_SendRcvCmd::start()
{
    if (!openLink())
        return;
    EMAIL_Account *account = accountOf(m_accountId);
    if (!account) {
        fail(201);
        return;
    }
    EMAIL_SMTPTask *smtp = getSMTPTask();
    smtp->setAccount(account);
    attachJob(smtp);
    // True means the SMTP task has nothing to wait for, so receiving starts directly; otherwise
    // onJobDone() in StateSending continues there.
    if (smtp->sendOutbox()) {
        receivePhase();
        return;
    }
    m_state = StateSending;
}

// Entered after sending, after a cancelled send through resumeAfterCancel(), or directly by the
// receive-only variant. The account is looked up again because it may have been removed during the
// send.
void EMAIL_SendRcvCmd::receivePhase()
{
    EMAIL_Account *account = accountOf(m_accountId);
    if (!account) {
        fail(201);
        return;
    }
    if (account->getReceiveServerType() == EMAIL_SERVER_POP3) {
        m_state = StatePop3;
        // Paired with receiveFinished() in onJobDone() and stopJob(); a new way out of StatePop3
        // needs that call too.
        EMAIL_AppServices::setReceiving();
        EMAIL_POP3Task *pop = getPOP3Task();
        pop->setAccount(account);
        attachJob(pop);
        pop->receive(EMAIL_AccountManager::getAccountManager()->isAutoRetrieveAttach(m_accountId));
        return;
    }
    EMAIL_IMAPTask *imap = job();
    // Must be read before setAccount(), since it compares this account with the one the job still
    // holds. Afterwards a session of another account could not be told from an own one.
    int login = imap->loginState(account);
    imap->setAccount(account);
    attachJob(imap);
    if (login == 1) {
        m_state = StateSyncFolders;
        imap->syncFolders();
        return;
    }
    if (login == -1)
        imap->abort();
    m_state = StateImapLogin;
    imap->login(1);
}

// IMAP receiving runs login, folder synchronisation, new message check, then the end. POP3 has a
// single step, and a finished send leads to either.
void EMAIL_SendRcvCmd::onJobDone()
{
    switch (m_state) {
    case StateImapLogin:
        m_state = StateSyncFolders;
        job()->syncFolders();
        break;
    case StateSending:
        receivePhase();
        break;
    case StateSyncFolders:
        m_state = StateCheckNew;
        attachJob(job());
        // The job outlives the commands, so relays set up by earlier ones are cut first. This
        // drops all receivers of the signal, including any outside this class.
        QObject::disconnect(job(), SIGNAL(unseenAndMessages(EMAIL_STRUCT_FOLDER_ID_UNSEEN_AMOUNT_T &)), nullptr,
                            nullptr);
        QObject::connect(job(), SIGNAL(unseenAndMessages(EMAIL_STRUCT_FOLDER_ID_UNSEEN_AMOUNT_T &)), this,
                         SIGNAL(unseenAndMessages(EMAIL_STRUCT_FOLDER_ID_UNSEEN_AMOUNT_T &)));
        job()->checkNewMessages();
        break;
    case StateCheckNew:
        detachJob();
        emit jobFinished();
        deleteLater();
        break;
    case StatePop3:
        detachJob();
        emit jobFinished();
        EMAIL_AppServices::receiveFinished(this);
        deleteLater();
        break;
    default:
        break;
    }
}

// Stops the task that is at work in the current state; all IMAP states share the default branch.
void EMAIL_SendRcvCmd::stopJob()
{
    switch (m_state) {
    case StateSending: getSMTPTask()->cancel(); break;
    case StatePop3:
        getPOP3Task()->cancel();
        EMAIL_AppServices::receiveFinished(this);
        break;
    default: job()->stop(); break;
    }
}

// ---- IMAP password check ----------------------------------------------------------------------

EMAIL_IMAPSyncPwdCmd::~EMAIL_IMAPSyncPwdCmd() { dropClient(); }

void EMAIL_IMAPSyncPwdCmd::setAccountData(const QString &user, const QString &password, const QString &server,
                                          int port, int tls)
{
    m_user = user;
    m_password = password;
    m_server = server;
    m_port = port;
    m_tls = tls;
}

// Signals and timer are in place before the connection is opened, so an early error or a silent
// server is already covered.
void EMAIL_IMAPSyncPwdCmd::start()
{
    if (!openLink())
        return;
    dropClient();
    m_client = new EMAIL_IMAPClient();
    QObject::connect(m_client, SIGNAL(connected()), this, SLOT(slotConnected()));
    QObject::connect(m_client, SIGNAL(resultOfIMAPRequest(UINT16, UINT16)), this, SLOT(slotResult(UINT16, UINT16)));
    QObject::connect(m_client, SIGNAL(errorOfSocket(int)), this, SLOT(slotSocketError(int)));
    QObject::connect(m_client, SIGNAL(errorOfSSL(int)), this, SLOT(slotSSLError(int)));
    QObject::connect(m_client, SIGNAL(errorOfIMAPServer()), this, SLOT(slotServerError()));
    QObject::connect(m_client, SIGNAL(disconnected()), this, SLOT(slotClosed()));
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    QObject::connect(m_timer, SIGNAL(timeout()), this, SLOT(slotTimeOut()));
    m_timer->start(ResponseTimeout);
    report(EMAIL_StrError::text("TXT_RID_CONTENT_SLINE_CONNECTING_TO", "Connecting to") + m_server.left(18) + "...", 0,
           0);
    m_client->connectToServer(m_server, UINT16(m_port), m_tls != 0);
}

// The pointer guard is needed because a receiver of progress() may delete this command;
// slotProgress() would then run on a dead object.
void EMAIL_IMAPSyncPwdCmd::report(const QString &text, int total, UINT16 code)
{
    EMAIL_STRUCT_PROGRESS_DATA_T data;
    data.text = text;
    data.total = total;
    data.code = code;
    // The asker hears the outcome before the command's own dialog ends the command.
    QPointer<EMAIL_IMAPSyncPwdCmd> self(this);
    emit progress(data);
    if (self)
        slotProgress(data);
}

void EMAIL_IMAPSyncPwdCmd::fail(const QString &text, UINT16 code)
{
    if (m_ended)
        return;
    // Set before the connection is closed, so a disconnected() raised by the closing is ignored by
    // slotClosed() instead of being reported as a second error.
    m_ended = true;
    if (m_timer)
        m_timer->stop();
    if (m_client)
        m_client->closeConnection();
    report(text, 0, code);
}

void EMAIL_IMAPSyncPwdCmd::slotConnected()
{
    if (m_ended)
        return;
    m_timer->start(ResponseTimeout);
    report(EMAIL_StrError::text("TXT_RID_CONTENT_SLINE_AUTHENTICATING", "Authenticating ..."), 0, 0);
    m_client->login(m_user, m_password);
}

// A non-zero login result is reported as code 5. An accepted login shortens the wait from 180000
// ms to 5000 ms and sends LOGOUT, whose answer leads to slotClosed() like a disconnect does.
void EMAIL_IMAPSyncPwdCmd::slotResult(UINT16 kind, UINT16 result)
{
    if (m_ended)
        return;
    if (kind == IMAP_REQ_LOGIN && result != 0) {
        fail(EMAIL_StrError::text("TXT_RID_CONTENT_SLINE_PASSWORD_ERROR", "Password error"), 5);
        return;
    }
    if (kind == IMAP_REQ_LOGIN) {
        // Taken: the session has done its work.
        m_loggedIn = true;
        m_timer->start(LogoutGrace);
        m_client->logout();
        return;
    }
    if (kind == IMAP_REQ_LOGOUT)
        slotClosed();
}

// A close has two meanings: before the password was accepted it is failure 33, afterwards it is
// the success, reported with a total of -1. LOGOUT's answer and the disconnect may both come;
// m_ended drops the second.
void EMAIL_IMAPSyncPwdCmd::slotClosed()
{
    if (m_ended)
        return;
    if (!m_loggedIn) {
        fail(EMAIL_StrError::text("TXT_RID_LABEL_MLINE_THE_SERVER_CLOSE_CONNECTION", "The server close connection"), 33);
        return;
    }
    m_ended = true;
    m_timer->stop();
    m_client->closeConnection();
    report(QString(), -1, 0);
}

void EMAIL_IMAPSyncPwdCmd::slotSocketError(int code) { fail(EMAIL_StrError::getSocketErrorCodeString(code), 32); }

void EMAIL_IMAPSyncPwdCmd::slotSSLError(int code) { fail(EMAIL_StrError::getSSLErrorCodeString(code), 32); }

void EMAIL_IMAPSyncPwdCmd::slotServerError()
{
    // An answer out of turn after the login was taken changes nothing about the password.
    if (m_loggedIn) {
        slotClosed();
        return;
    }
    fail(EMAIL_StrError::text("TXT_RID_LABEL_MLINE_THE_SERVER_CLOSE_CONNECTION", "The server close connection"), 33);
}

// Running out of the short logout wait still counts as success, since the password was already
// accepted; before that it is failure 31.
void EMAIL_IMAPSyncPwdCmd::slotTimeOut()
{
    if (m_loggedIn) {
        slotClosed();
        return;
    }
    fail(EMAIL_StrError::text("TXT_RID_LABEL_MLINE_THE_NETWORK_OPERATION_TIMEOUT", "The network operation timeout"), 31);
}

void EMAIL_IMAPSyncPwdCmd::onJobDone()
{
    emit jobFinished();
    deleteLater();
}

void EMAIL_IMAPSyncPwdCmd::stopJob()
{
    // Keeps late signals of the client from reporting progress for a command that was cancelled.
    m_ended = true;
    if (m_timer)
        m_timer->stop();
    if (m_client)
        m_client->closeConnection();
}

void EMAIL_IMAPSyncPwdCmd::dropClient()
{
    if (!m_client)
        return;
    // Disconnected first, so nothing emitted during the client's destruction reaches this object,
    // which may itself be in its destructor.
    m_client->disconnect(this);
    delete m_client;
    m_client = nullptr;
}
