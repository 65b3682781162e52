/*
 * Runs the mail client's application object, which turns messages from other programs, launcher
 * actions, opened notices and finished receives into screens, queued POP3 receives or new outgoing
 * messages. Until exec() sets m_running, most requests are recorded in m_startAction,
 * m_startReason or m_pendingMessage; once it is set they act on the running windows. Push files
 * are parsed into m_pushRecord or m_removal and handled by their kind. Background receives wait in
 * m_receiveList, and slotRcvEnd starts the next one or quits a client that shows no window. The
 * send requests all meet in buildMessage, which fills a message for the composer.
 */
#include "emailapplication.h"

#include "am_launcherinterface.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailcomposer.h"
#include "emailhelpers.h"
#include "emailmimemsg.h"
#include "emailinitialsetup.h"
#include "emailappservices.h"
#include "emailconfig.h"
#include "emailfilelock.h"
#include "emailfolderview.h"
#include "emailnoticonfig.h"
#include "emailpop3cmds.h"
#include "emailpwdrequestview.h"
#include "emailscreen.h"
#include "emailstrerror.h"
#include "msgctrview.h"
#include "phonepath.h"
#include "privatedir.h"
#include "pm_app.h"
#include "setup_playalert.h"
#include "tapi.h"
#include "uidriver.h"
#include "uns.h"
#include "util_flipstatus.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

// Marks the notices this client posts. postNotice stores it and removeAllNotices compares against
// it, so both must use the same value or old notices would stay in the list.
const char EMAIL_NOTICE_APP_ID[] = "{f53c67ce-f808-4f98-9e33-361ec651bd43}";

QString EMAIL_newMailNoticePath() { return EMAIL_NotiConfig::noticeFilePath(); }

// Returns false when no notice path is known or the write fails. notifyReceiveResult passes
// registry entry, account id and address joined by commas, so entry 3 of account 7 gives "3,7,"
// followed by the address. It passes an empty text when the account has no unseen mail.
bool EMAIL_writeNewMailNotice(const QByteArray &text)
{
    const QString path = EMAIL_newMailNoticePath();
    return !path.isEmpty() && EMAIL_writePrivateFile(path, text);
}

// Works from its four flags alone, and the first failed test wins. With found true, enabled false
// and queued true the answer is EMAIL_NOTI_DISABLED, because the queue is looked at last.
EMAIL_NotiDecision EMAIL_decideNotification(bool found, bool enabled, bool autoRetrieve, bool queued)
{
    if (!found)
        return EMAIL_NOTI_NO_ACCOUNT;
    // A notice never switches an account back on: the user's choice holds.
    if (!enabled)
        return EMAIL_NOTI_DISABLED;
    if (!autoRetrieve)
        return EMAIL_NOTI_NO_AUTO;
    return queued ? EMAIL_NOTI_QUEUED : EMAIL_NOTI_RECEIVE;
}

namespace {
const char *const kPushPath = "/tmp/vpe_emn.wbx";

// posterNo is the client's own number for the notice: -1 for the receive error notices (withdrawn
// together), -2 for the push account notice, a registry entry number for a new-mail notice.
void postNotice(const QString &text, const char *icon, int *itemNo, int posterNo)
{
    UNS_Item item;
    item.eventKind = 5;
    item.posterNo = posterNo;
    item.appUuid = QString::fromLatin1(EMAIL_NOTICE_APP_ID);
    item.text = text;
    item.icon = QString::fromLatin1(icon);
    // itemNo receives the list's number for the notice and may be null when the caller has no use
    // for it, as with the receive error notices. Callers that need it start it at -1 and take a
    // negative value as not posted.
    UNS_AddItem(item, itemNo);
}

// Withdraws every notice of the client (the missed-event list's "all of this application").
void removeAllNotices()
{
    // The two lists run in parallel: numbers[i] belongs to items[i]. Both are taken before the
    // loop, so removing a notice does not shift the indexes still to be visited.
    QList<int> numbers;
    const QList<UNS_Item> items = UNS_ListItems(&numbers);
    for (int i = 0; i < items.size(); ++i)
        if (items[i].appUuid == QLatin1String(EMAIL_NOTICE_APP_ID))
            UNS_RemoveItem(numbers[i]);
}

// Joins the three parts of the SIM's IMSI into one string: parts "001", "01" and "0123456789" give
// "001010123456789". A failed read gives an empty string, which isSimChanged later compares like
// any other value.
QString readSimIdentity()
{
    TAPI_CLIENT_Init(nullptr, 0);
    TAPI_IMSI_EXT_S imsi;
    std::memset(&imsi, 0, sizeof imsi);
    const int rc = TAPI_SIM_GetImsiExt(&imsi);
    // The telephony client is closed before the result is tested, so the failure path releases it
    // too.
    TAPI_CLIENT_Fini();
    if (rc != TAPI_OK)
        return QString();
    // qstrnlen stops at a zero byte or at the end of the array, so a part that fills its whole
    // field is read without running into the next one.
    return QString::fromLatin1(QByteArray(imsi.mcc, int(qstrnlen(imsi.mcc, sizeof imsi.mcc))) +
                               QByteArray(imsi.mnc, int(qstrnlen(imsi.mnc, sizeof imsi.mnc))) +
                               QByteArray(imsi.msin, int(qstrnlen(imsi.msin, sizeof imsi.msin))));
}
} // namespace

// Sets up the connections, service handlers, push record and SIM identity before it looks at the
// action the client was started with. exec() has not run at that point, so a start action leaves
// its message in m_pendingMessage and opens no composer yet.
EMAIL_Application::EMAIL_Application(int &argc, char **argv) : ZApplication(argc, argv)
{
    connect(this, &ZApplication::appMessage, this, &EMAIL_Application::slotAppMessage);
    connect(this, &ZApplication::quickQuit, this, &EMAIL_Application::slotQuickQuit);
    connect(this, &ZApplication::signalBridgeMessageWithoutRaise, this,
            &EMAIL_Application::slotBridgeMessageWithoutRaise);
    // Receive commands report back through these functions and need not know this class. The
    // lambdas hold this, so the handlers must be replaced before the object goes away.
    EMAIL_AppServices::Handlers h;
    h.setReceiving = [this] { setReceiving(); };
    h.receiveFinished = [this](QObject *c) { receiveFinished(c); };
    h.notifyReceiveResult = [this](QObject *c, unsigned flags) { notifyReceiveResult(c, flags); };
    EMAIL_AppServices::install(h);
    EMAIL_ACCOUNT_initAccountInfo(m_pushRecord);
    m_simIdentity = readSimIdentity();
    UiDriver::install("mailclient");
    connect(AM_ActionReceiver::instance(), &AM_ActionReceiver::receiveAction, this,
            &EMAIL_Application::slotReceiveActionFromAm);
    AM_ActionParser started;
    AM_ActionData action;
    if (started.getAction(action))
        handleLauncherAction(action);
}

EMAIL_Application::~EMAIL_Application()
{
    // Empty handlers go in first, so a command deleted below can no longer call into an object
    // that is being destroyed.
    EMAIL_AppServices::install(EMAIL_AppServices::Handlers());
    delete m_alert;
    delete m_pendingMessage;
    // A QPointer turns null when its command has been deleted elsewhere, and deleting null does
    // nothing, so such entries need no test.
    for (const QPointer<EMAIL_POPRcvMsgCmd> &c : m_receiveList)
        delete c.data();
}

// From here on m_running is true, which switches the request handlers from recording a start
// action to opening views themselves.
int EMAIL_Application::exec()
{
    m_running = true;
    return ZApplication::exec();
}

void EMAIL_Application::flushMsgs() {}

// Has a side effect: when a modal dialog is open it raises the windows, so the user sees what
// holds up the request. Callers drop the request on true. Before exec() the answer is false.
bool EMAIL_Application::isModalActive()
{
    if (m_running && activeModalWidget()) {
        MSGCTR_UI_ViewMngr::obj()->raiseAppWindows();
        return true;
    }
    return false;
}

void EMAIL_Application::slotQuickQuit()
{
    if (activeModalWidget())
        return;
    // The flag must be cleared before the signal. Directly connected slots run inside the emit, so
    // one of them can set m_quitHeld and keep quit() from being called.
    m_quitHeld = false;
    emit emailQuit();
    if (!m_quitHeld)
        quit();
}

// Starts one 120000 ms timer, two minutes, for each path. As the delays are equal, slotRemoveFile
// can take the oldest path each time it fires: one timer, one file.
void EMAIL_Application::removeFileLater(const QString &path)
{
    m_delayedRemoval.append(path);
    QTimer::singleShot(120000, this, &EMAIL_Application::slotRemoveFile);
}

void EMAIL_Application::slotRemoveFile()
{
    if (m_delayedRemoval.isEmpty())
        return;
    const QString p = m_delayedRemoval.takeFirst();
    if (QFile::exists(p))
        QFile::remove(p);
}

// Reads the arguments in the order the message name gives them, and account numbers start at 0 in
// case the data is too short. Names not known here go on to bridgeMessageSlot, which ignores those
// it does not know either.
void EMAIL_Application::slotAppMessage(const QCString &msg, const QByteArray &data)
{
    QDataStream in(data);
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    if (msg == "email_add_account(UINT32)") {
        quint32 id = 0;
        in >> id;
        if (m->addAccountByID(id) == 0)
            emit m->signalRefresh();
    } else if (msg == "email_delete_account(UINT32)") {
        quint32 id = 0;
        in >> id;
        if (m->removeAccountFromList(id))
            emit m->signalRefresh();
    } else if (msg == "email_update_account(UINT32, UINT32)") {
        quint32 oldId = 0, newId = 0;
        in >> oldId >> newId;
        // The result of the removal is not checked, so an update also brings in an account that
        // was not in the list before.
        m->removeAccountFromList(oldId);
        if (m->addAccountByID(newId) == 0)
            emit m->signalRefresh();
    } else if (msg == "UNSCallback") {
        qint32 value = 0;
        in >> value;
        noticeOpened(value);
    } else if (msg == "email_refresh_folder()" || msg == "email_refresh_email()") {
        quint32 id = 0;
        in >> id;
        EMAIL_Account *a = m->getAccountByID(id);
        if (!a) {
            EMAIL_StrError::showDBErrorDialog(201, 2);
            return;
        }
        // A folder refresh first reloads the folder list and stops if that fails. An e-mail
        // refresh skips this step and goes straight to loadFolders.
        if (msg == "email_refresh_folder()" && a->reloadFolderList() != 0)
            return;
        if (a->loadFolders() == 0)
            a->emitRefresh();
    } else {
        bridgeMessageSlot(msg, data);
    }
}

void EMAIL_Application::slotBridgeMessageWithoutRaise(const QCString &msg, const QByteArray &data)
{
    // The bridge's own handling already takes a push notice as one that came with a message.
    bridgeMessageSlot(msg, data);
}

void EMAIL_Application::slotRaise() { QTimer::singleShot(100, this, &EMAIL_Application::slotGoToView); }

// Serves the requests of other programs. Send and receive requests are dropped while a modal
// dialog is open; a push notice is handled regardless.
void EMAIL_Application::bridgeMessageSlot(const QCString &msg, const QByteArray &data)
{
    if (msg == "emailNoti(QString)") {
        QDataStream in(data);
        QString path;
        in >> path;
        // Tells pushSetting that the notice has just arrived, so it posts a notice and asks the
        // user. noticeOpened clears the flag for a notice the user opened himself.
        m_fromMessage = true;
        handlePushFile(path);
    } else if (msg == "sendEmailWithAddress(QString,QString,int,int)" || msg == "sendEmailWithAddress(QString)" ||
               msg == "sendEmailMultiFile()") {
        if (isModalActive())
            return;
        QDataStream in(data);
        if (msg == "sendEmailMultiFile()")
            sendMultiFile(in);
        else if (msg == "sendEmailWithAddress(QString)")
            sendWithRequestFile(in);
        else
            sendWithAddress(in);
    } else if (msg == "receiveNewEmail(QString,int)") {
        if (isModalActive())
            return;
        QDataStream in(data);
        QString account;
        qint32 value = 0;
        in >> account >> value;
        m_requestedValue = value;
        // The account comes as decimal text: "12" selects account 12, while an empty or
        // non-numeric text sets ok to false and leads to the welcome action.
        bool ok = false;
        m_requestedAccount = account.toUInt(&ok, 10);
        if (!ok)
            m_startAction = ActionWelcome;
        else if (m_running)
            openInbox(m_requestedAccount, m_requestedValue, 0, false);
        else
            m_startAction = ActionInbox;
    }
}

// Returns 0 once the view is shown and a nonzero value when the list, account, folders or inbox
// cannot be had. The account list has to be created before the lookup. With useDefault the account
// argument is replaced by the default account's number; the two unnamed arguments are not used.
int EMAIL_Application::openInbox(UINT32 account, int, int, bool useDefault)
{
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    if (int rc = m->createAccountList())
        return rc;
    if (useDefault) {
        u32 def = 0;
        if (m->getDefaultAccountID(def) != 0)
            return -1;
        account = def;
    }
    EMAIL_Account *a = m->getAccountByID(account);
    if (!a) {
        EMAIL_StrError::showDBErrorDialog(201, 2);
        return -1;
    }
    if (int rc = a->loadFolders())
        return rc;
    EMAIL_Folder *inbox = a->getFolderByType(EMAIL_FOLDER_INBOX);
    if (!inbox) {
        EMAIL_StrError::showDBErrorDialog(202, 2);
        return -1;
    }
    EMAIL_FolderView *view = EMAIL_newFolderView(account);
    // A view opened before exec() is the client's first one, so going back from it ends the
    // client.
    if (!m_running)
        view->setQuitOnBack(true);
    view->setFolder(account, inbox->getFolderID());
    MSGCTR_UI_ViewMngrFn_GoToView(view, nullptr);
    return 0;
}

// ---- push e-mail ------------------------------------------------------------------------------

SETUP_PlayAlert *EMAIL_Application::alert()
{
    // Created on first use and then shared by the push and receive paths. The object belongs to
    // the application, which deletes it in its destructor.
    if (!m_alert)
        m_alert = new SETUP_PlayAlert(8, QString(), -1);
    return m_alert;
}

// Does its work if it can: without a connection to the power manager it returns quietly, and the
// caller goes on with its alert and dialog.
void EMAIL_Application::sendPowerManagerNotice()
{
    const int handle = PM_app_connect();
    if (handle < 0)
        return;
    // The type fixes the value at 32 bits, which matches the length of 4 passed with the message.
    const qint32 value = 11;
    PM_app_sendMsg(handle, 0x8001, &value, 4);
    PM_app_disconnect(handle);
}

void EMAIL_Application::handlePushFile(const QString &path)
{
    // Cleared first so that a reason left by an earlier push file is not taken for the result of
    // this one.
    m_startReason = ReasonNone;
    alert();
    // The parser fills m_pushRecord or m_removal and returns the kind, so the three handlers below
    // read those members and must not be called without a parse before them.
    switch (EMAIL_PushFile_parse(path, m_pushRecord, m_removal)) {
    case EMAIL_PUSH_NOTIFICATION: pushNotification(); break;
    case EMAIL_PUSH_SETTING: pushSetting(); break;
    case EMAIL_PUSH_REMOVAL: pushRemoval(); break;
    default:
        if (!m_running)
            m_startReason = ReasonNotServed;
        break;
    }
}

// Turns a new-mail push into a POP3 receive for the matching account. A running client queues the
// command and starts it if nothing else is receiving; a client still starting runs it hidden.
void EMAIL_Application::pushNotification()
{
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    if (m->createAccountList() != 0) {
        if (!m_running)
            m_startReason = ReasonNotServed;
        return;
    }
    u32 id = 0;
    const bool found = m->findPop3Account(id, m_pushRecord.body.composing.EmailAddress,
                                          m_pushRecord.body.pop3.ReceiveServerName, m_pushRecord.body.pop3.UserName) == 0;
    // An account found in storage but absent from the loaded list yields null here and is treated
    // as unknown. The checks below test the pointer first for that reason.
    EMAIL_Account *account = found ? m->getAccountByID(id) : nullptr;
    switch (EMAIL_decideNotification(account != nullptr, account && account->isEnable(), account && m->isAutoRetrieve(id),
                                     account && isReceiveQueued(id))) {
    case EMAIL_NOTI_NO_ACCOUNT: m_startReason = ReasonUnknownAccount; return;
    case EMAIL_NOTI_DISABLED:
    case EMAIL_NOTI_NO_AUTO:
        if (!m_running)
            m_startReason = ReasonNoAutoRetrieve;
        return;
    case EMAIL_NOTI_QUEUED: m_startReason = ReasonQueued; return;
    case EMAIL_NOTI_RECEIVE: break;
    }
    if (m_running) {
        const bool visible = MSGCTR_UI_ViewMngr::obj()->showEnabled();
        auto *command = new EMAIL_POPRcvMsgCmd(id, 0, !visible);
        if (visible)
            connect(command, SIGNAL(jobFinished()), command, SLOT(slotHideRcvEnd()));
        m_receiveList.append(command);
        // Starts the command when it stands alone and no other receive is running. If one account
        // is receiving and a second is appended, the size is 2 and the new command waits until
        // slotRcvEnd reaches it.
        if (m_receiveList.size() == 1 && !m_receiving) {
            m_receiving = true;
            command->exec();
        }
        return;
    }
    auto *command = new EMAIL_POPRcvMsgCmd(id, 0, true);
    m_receiveList.append(command);
    // Set before exec() so that a request arriving while the command runs sees a receive in
    // progress and does not start its own.
    m_receiving = true;
    command->exec();
    m_startReason = ReasonHiddenReceive;
}

// Hands the view the address of m_pushRecord, so the record must already hold the parsed account
// settings when this is called.
void EMAIL_Application::showPushPasswordScreen()
{
    auto *view = new EMAIL_PwdRequestView();
    view->setupFromPushSetting(&m_pushRecord);
    view->setExitMode(false);
    MSGCTR_UI_ViewMngrFn_GoToView(view, nullptr);
}

// Runs in two ways. For a setting that just arrived it posts a notice, sounds the alert and asks;
// for one opened from the notice list it skips all that and goes straight on to the password
// screen.
void EMAIL_Application::pushSetting()
{
    if (m_fromMessage) {
        // One push account notice at a time: a newer setting message replaces the older notice.
        EMAIL_NotiConfig *registry = EMAIL_NotiConfig::instance();
        // A negative item number means that account 0 has no notice registered, so there is
        // nothing to withdraw.
        if (registry->noticeItem(0) >= 0)
            UNS_RemoveItem(registry->noticeItem(0));
        int itemNo = -1;
        postNotice(EMAIL_tr("TXT_RID_WIDGET_LABELANDICON_SINGLELINE__PERCENT1_NEW_PUSHEMAIL_ACCOUNT",
                            "New PushEmail account"),
                   "UMsg_U_SMS_P.gif", &itemNo, -2);
        // The push account notice is kept under account 0 so the password screen can withdraw it.
        if (itemNo >= 0)
            registry->addAccountItem(0, itemNo);
        const QString text = EMAIL_tr("TXT_RID_WIDGET_LABEL_MULTILINE_A_NEW_PUSH_EMAIL_ACCOUNT",
                                      "A new Push Email account has been created from %1.Do you want to enter the "
                                      "password now?")
                                 .arg(m_pushRecord.body.pop3.ReceiveServerName);
        sendPowerManagerNotice();
        alert()->PlayAlert();
        int answer;
        // With a nonzero flip status the dialog has just an OK button and its result is ignored.
        // The answer is set to -1, which puts the password off until the user opens the notice.
        if (UTIL_GetFlipStatus() != 0) {
            EMAIL_timerQuestion("Dialog_Exclamatory_Mark.gif", text, 60, EMAIL_tr("TXT_RID_D2BUTTON_OK", "OK"));
            answer = -1;
        } else {
            answer = EMAIL_timerQuestion("Dialog_Exclamatory_Mark.gif", text, 30, EMAIL_tr("TXT_RID_D2BUTTON_OK", "OK"),
                                         EMAIL_tr("TXT_RID_D2BUTTON_CANCEL", "Cancel"));
        }
        alert()->StopAlert();
        // Answers 1 and -1 both mean not now. The posted notice stays, and noticeOpened(-2) later
        // brings the user back with m_fromMessage cleared.
        if (answer == 1 || answer == -1) {
            if (!m_running)
                m_startReason = ReasonNotServed;
            return;
        }
    }
    if (m_running)
        showPushPasswordScreen();
    else
        m_startReason = ReasonPushAccount;
}

// Deletes an account at the provider's request, after the account has been found, the check text
// is new, the digest matches and the user agrees. Each refusal before that leaves the account and
// its messages as they are.
void EMAIL_Application::pushRemoval()
{
    auto refuse = [this] {
        if (!m_running)
            m_startReason = ReasonNotServed;
    };
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    u32 id = 0;
    // The account is looked up by e-mail address alone: server and user name are passed empty.
    if (m->createAccountList() != 0 ||
        m->findPop3Account(id, m_pushRecord.body.composing.EmailAddress, QString(), QString()) != 0)
        return refuse();
    // A removal without a check text, or with one already carried out, could be a replay.
    if (m_removal.checkText.isEmpty() || EMAIL_PushFile_isCheckTextUsed(m_removal.checkText))
        return refuse();
    const EMAIL_STRUCT_ACCOUNTINFO_S info = m->getAccountInfo(id);
    uint8_t digest[16];
    // The digest is computed from the stored account and the check text of the request. All 16
    // bytes must equal those in the request, which ties the removal to this account and this text.
    EMAIL_PushFile_removalDigest(info, m_removal.checkText, digest);
    if (!EMAIL_equalConstantTime(digest, m_removal.digest, 16))
        return refuse();
    // The carrier asks; the user decides.
    if (!EMAIL_ask(nullptr, EMAIL_tr("TXT_RID_CONTENT_DELETE_PUSH_ACCOUNT",
                                     "Your provider asks to delete the mailbox %1 and all its messages. Delete it?")
                                .arg(info.body.composing.EmailAddress)))
        return refuse();
    // Remembered only after the digest matched and the user agreed, so a request the user turned
    // down does not use up its check text.
    EMAIL_PushFile_rememberCheckText(m_removal.checkText);
    m_startReason = ReasonRemoved;
    // The new-mail notice and the list entry go only after the stored account is deleted. If the
    // deletion fails, both stay.
    if (m->deleteAccount(id) == 0) {
        EMAIL_withdrawNewMailNotice(id, false);
        m->removeAccountFromList(id);
    }
    if (m_running)
        quit();
}

void EMAIL_Application::noticeOpened(int value)
{
    // Opening one notice withdraws every notice of the client, not just the one that was opened.
    removeAllNotices();
    QFile::remove(Plat_fixedPath(kPushPath));
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    if (value == -1) {
        if (m->createAccountList() != 0)
            m_startReason = ReasonNotServed;
        else if (m->isAccountCountBelowLimit())
            m_startAction = ActionWelcome;
        else
            EMAIL_notice(nullptr, EMAIL_tr("TXT_RID_CONTENT_ICON_THE_COUNT_OF_EMAIL_ACCOUNTS_EXCEEDS_THE_LIMITION_OF_ACCOUNT_ACCOUNT",
                                           "The count of Email Accounts exceeds the limition of account account."));
        return;
    }
    if (value == -2) {
        // Must be cleared before the kept copy is parsed, or pushSetting would post a fresh notice
        // and ask again about the one the user just opened.
        m_fromMessage = false;
        handlePushFile(EMAIL_PushFile_keptCopyPath());
        return;
    }
    if (value == -3) {
        if (m->createAccountList() == 0) {
            u32 def = 0;
            // Falls back to account 0 when no default account is known. If the list itself cannot
            // be created the earlier value stays, and openInbox tries the list again and returns
            // its error.
            m_requestedAccount = m->getDefaultAccountID(def) == 0 ? def : 0;
        }
        openInbox(m_requestedAccount, 0, 0, false);
        return;
    }
    m_requestedAccount = UINT32(value);
    openInbox(m_requestedAccount, 0, 0, false);
}

// ---- background receives ----------------------------------------------------------------------

bool EMAIL_Application::isReceiveQueued(UINT32 account) const
{
    // A command stays in the list while it runs, so an account that is receiving right now counts
    // as queued. Entries whose command was deleted are null and are skipped.
    for (const QPointer<EMAIL_POPRcvMsgCmd> &c : m_receiveList)
        if (c && c->accountId() == account)
            return true;
    return false;
}

// Keeps at most one receive per account in the list and starts nothing itself; slotRcvEnd picks
// the command up when its turn comes.
void EMAIL_Application::queueReceive(EMAIL_POPRcvMsgCmd *command)
{
    if (!isReceiveQueued(command->accountId()))
        m_receiveList.append(command);
}

void EMAIL_Application::setReceiving() { m_receiving = true; }

void EMAIL_Application::receiveFinished(QObject *command)
{
    m_receiving = false;
    // The cast gives null for a command of another kind. The removal then merely drops the null
    // entries of deleted commands.
    m_receiveList.removeAll(QPointer<EMAIL_POPRcvMsgCmd>(qobject_cast<EMAIL_POPRcvMsgCmd *>(command)));
    // The zero timer lets the finished command return to the event loop before slotRcvEnd starts
    // the next one or quits.
    QTimer::singleShot(0, this, &EMAIL_Application::slotRcvEnd);
}

// Moves the receive queue on. Null entries go first so that first() is a live command. An empty
// queue with no view showing means the client has no more background work, and it quits.
void EMAIL_Application::slotRcvEnd()
{
    m_receiveList.removeAll(QPointer<EMAIL_POPRcvMsgCmd>());
    if (!m_receiveList.isEmpty()) {
        // The running receive schedules this slot again when it ends, so the waiting commands are
        // not forgotten.
        if (m_receiving)
            return;
        EMAIL_POPRcvMsgCmd *first = m_receiveList.first();
        // The command may have been queued while the client was hidden, so its progress display is
        // decided now, when it starts.
        if (MSGCTR_UI_ViewMngr::obj()->showEnabled())
            first->showProgress();
        m_receiving = true;
        first->exec();
        return;
    }
    if (!MSGCTR_UI_ViewMngr::obj()->showEnabled())
        quit();
}

// Brings the client to the front and shows the progress of the receive at the head of the queue,
// which may have begun hidden.
void EMAIL_Application::slotGoToView()
{
    MSGCTR_UI_ViewMngr::obj()->raiseAppWindows();
    m_receiveList.removeAll(QPointer<EMAIL_POPRcvMsgCmd>());
    if (!m_receiveList.isEmpty())
        m_receiveList.first()->showProgress();
}

// Reports a finished receive from its flag bits: 32, 2 and 4 are errors and 1 means new mail.
// Flags of 33, which is 32 + 1, post the password error first and then go on to the new-mail
// notice. Every way out schedules slotRcvEnd; without it the queue would stop and a hidden client
// would stay running.
void EMAIL_Application::notifyReceiveResult(QObject *command, unsigned flags)
{
    m_receiving = false;
    // The cast to the wider command type gets the account number from any mail command, while the
    // list below holds POP receives alone. With no command the id is 0.
    auto *cmd = qobject_cast<EMAIL_Command *>(command);
    const UINT32 id = cmd ? cmd->accountId() : 0;
    m_receiveList.removeAll(QPointer<EMAIL_POPRcvMsgCmd>(qobject_cast<EMAIL_POPRcvMsgCmd *>(command)));
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    EMAIL_Account *account = m->getAccountByID(id);
    if (!account) {
        // The account went away while it received: nobody to tell about it.
        QTimer::singleShot(0, this, &EMAIL_Application::slotRcvEnd);
        return;
    }
    account->emitRefresh();
    const QString address = m->getAccountInfo(id).body.composing.EmailAddress;
    struct ErrorNotice {
        unsigned bit;
        const char *id;
        const char *format;
    };
    static const ErrorNotice errors[] = {{32, "FMT_RID_LABEL_1_PASSWORD_ERROR", "%1 password error"},
                                         {2, "FMT_RID_LABEL_1_EMAIL_RECEIVE_ERROR", "%1 receive error"},
                                         {4, "FMT_RID_LABEL_1_EMAIL_RECEIVE_ERROR", "%1 receive error"}};
    for (const ErrorNotice &e : errors) {
        if (!(flags & e.bit))
            continue;
        // The placeholder is filled with an empty text and the address goes at the end: "%1
        // receive error" becomes " receive error", then a space and the address.
        postNotice(EMAIL_tr(e.id, e.format).arg(QString()) + QLatin1Char(' ') + address, "CLI_Missed_PushEmail.gif",
                   nullptr, -1);
        sendPowerManagerNotice();
        alert()->PlayAlert();
    }
    if (!(flags & 1)) {
        QTimer::singleShot(0, this, &EMAIL_Application::slotRcvEnd);
        return;
    }
    const int unseen = account->getUnseenCount();
    if (unseen <= 0) {
        // With no unseen mail the notice file is emptied, so it does not go on naming an earlier
        // message.
        EMAIL_writeNewMailNotice(QByteArray());
        QTimer::singleShot(0, this, &EMAIL_Application::slotRcvEnd);
        return;
    }
    // One unseen mail gives the address and "New email"; three give the address and "3 new
    // emails".
    const QString title =
        unseen == 1 ? address + QLatin1Char(' ') + EMAIL_tr("TXT_RID_WIDGET_LABEL_MULTILINE_NEW_EMAIL", "New email")
                    : address + QLatin1Char(' ') +
                          EMAIL_tr("FMT_RID_CONTENT_SLINE_1_NEW_EMAILS", "%1 new emails").arg(unseen);
    // One new-mail notice per account: the earlier one gives way to this one.
    EMAIL_NotiConfig *registry = EMAIL_NotiConfig::instance();
    const int old = registry->noticeItem(id);
    if (old >= 0)
        UNS_RemoveItem(old);
    // The notice carries the account's registry entry number as its own, so withdrawing the
    // error notices (number -1) leaves it alone.
    unsigned entry = registry->findAccountItem(id);
    // Entry 0 means the account is not registered yet. It is added with item -1 first, because the
    // notice needs the entry number before its own item number exists.
    if (entry == 0) {
        registry->addAccountItem(id, -1);
        entry = registry->findAccountItem(id);
    }
    int itemNo = -1;
    postNotice(EMAIL_tr("FMT_RID_LABEL_1_NEW_EMAIL", "%1 new email").arg(address), "CLI_Missed_PushEmail.gif", &itemNo,
               int(entry));
    // Replaces the -1 or the old item with the new notice's number, so that the next receive can
    // withdraw it. If posting failed, itemNo is still -1 and reads as no notice.
    registry->addAccountItem(id, itemNo);
    // A notice file that cannot be written is passed over; the notice is posted all the same.
    EMAIL_writeNewMailNotice(QByteArray::number(entry) + ',' + QByteArray::number(id) + ',' + address.toLatin1());
    sendPowerManagerNotice();
    alert()->PlayAlert();
    int answer;
    if (UTIL_GetFlipStatus() != 0) {
        EMAIL_timerQuestion("", title, 60, EMAIL_tr("TXT_RID_D2BUTTON_OK", "OK"));
        // As in pushSetting, the one-button form counts as no answer, so the inbox is not opened.
        answer = -1;
    } else {
        answer = EMAIL_timerQuestion("", title, 60, EMAIL_tr("TXT_RID_D2BUTTON_READ", "Read"),
                                     EMAIL_tr("TXT_RID_D2BUTTON_CANCEL", "Cancel"));
    }
    alert()->StopAlert();
    // 0 stands for the first button, "Read". Any other answer leaves the posted notice for later.
    if (answer == 0) {
        MSGCTR_UI_ViewMngr::obj()->raiseAppWindows();
        openInbox(id, 0, 0, false);
    }
    QTimer::singleShot(0, this, &EMAIL_Application::slotRcvEnd);
}

// Compares the IMSI stored with the default account against the one read at startup. Without an
// account list or a default account there is nothing to compare, and the answer is false.
bool EMAIL_Application::isSimChanged()
{
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    u32 def = 0;
    if (m->createAccountList() != 0 || m->getDefaultAccountID(def) != 0)
        return false;
    const QByteArray stored = m->getAccountInfo(def).body.base.strIMSI.toLatin1();
    // Only an account that recorded the SIM it was set up with is tied to it.
    if (stored.isEmpty())
        return false;
    const QByteArray sim = m_simIdentity.toLatin1();
    // The sizes are compared first because the byte comparison takes a single length for both. A
    // SIM that could not be read has size 0, so against 15 stored digits it counts as changed.
    return stored.size() != sim.size() ||
           !EMAIL_equalConstantTime(reinterpret_cast<const uint8_t *>(stored.constData()),
                                    reinterpret_cast<const uint8_t *>(sim.constData()), size_t(sim.size()));
}

// ---- send requests of other programs ----------------------------------------------------------

QString EMAIL_handOffDir()
{
    // The base folder has to exist before the private folder in it can be made. Both are ensured
    // on each call, so callers need no setup of their own.
    const QString dir = EMAIL_DirUtility::baseLocation() + QStringLiteral("/handoff");
    EMAIL_DirUtility::findOrCreateDir(EMAIL_DirUtility::baseLocation());
    Plat_ensurePrivateDir(QFile::encodeName(dir).constData());
    return dir;
}

// Tells whether a file was handed over to the client, which decides if the client may use it up.
// It must be a regular file of the client's own user, directly in the hand-off folder: a file in a
// subfolder does not qualify.
bool EMAIL_isHandOffFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    // lstat looks at the name itself, so a symbolic link is refused even when it points to a
    // regular file.
    if (::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // The folder the file names, resolved, must be the hand-off folder itself.
    const QString folder = QFileInfo(path).absolutePath();
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    const QString handOff = QFileInfo(EMAIL_handOffDir()).canonicalFilePath();
    // canonicalFilePath gives an empty string for a folder that does not exist. Without the first
    // test two missing folders would compare as equal.
    return !resolved.isEmpty() && resolved == handOff;
}

namespace {
// Removes the file a request named only when it was given to the client.
void removeGivenFile(const QString &path)
{
    if (EMAIL_isHandOffFile(path))
        QFile::remove(path);
}

// A copy in the temporary folder; false (the copy removed, errno kept) when it failed.
bool copyToTemp(const QString &source, QString &copy)
{
    // Cleared so that a value left by an earlier call is not reported as the cause of this
    // failure. If the copy fails without setting errno, EIO stands in.
    errno = 0;
    if (EMAIL_copyFile(source, copy) == 0)
        return true;
    const int e = errno ? errno : EIO;
    if (!copy.isEmpty())
        QFile::remove(copy);
    // Removing the partial copy can change errno, so the saved value is put back for showIoError.
    errno = e;
    return false;
}

void showIoError()
{
    // Reads errno, so it has to be called before any other call that could change it.
    EMAIL_StrError::showErrorDialog(EMAIL_StrError::getIOErrorCodeString(errno ? errno : EIO));
}
} // namespace

// Takes ownership of the message and deletes the one held before. The comparison keeps a message
// that is set twice from being deleted.
void EMAIL_Application::setPendingMessage(EMAIL_MIME *message)
{
    if (m_pendingMessage != message)
        delete m_pendingMessage;
    m_pendingMessage = message;
    m_startAction = ActionComposer;
}

void EMAIL_Application::buildMessage(const QString &to, const QString &subject, const QString &cc, const QString &bcc,
                                     const QString &body, const EMAIL_SendAttachmentList &attachments,
                                     EMAIL_MIME *message)
{
    if (!to.isEmpty())
        message->setTo(to);
    if (!cc.isEmpty())
        message->setCc(cc);
    if (!bcc.isEmpty())
        message->setBcc(bcc);
    if (!subject.isEmpty())
        message->setSubject(subject);
    // Without attachments the body is the message itself. With them the message becomes
    // multipart/mixed: the text part first, even when the body is empty, then one part for each
    // attachment.
    if (attachments.isEmpty()) {
        message->setDefaultFileds();
        if (!body.isEmpty())
            message->setBody(body, true);
        return;
    }
    message->setType(EMAIL_TYPE_MULTIPART);
    message->setSubType(EMAIL_SUBTYPE_MIXED);
    message->setDefaultFileds();
    EMAIL_MultiPart text;
    text.setType(EMAIL_TYPE_TEXT);
    text.setSubType(EMAIL_SUBTYPE_PLAIN);
    text.setCTE(EMAIL_CTE_QP);
    text.setDescription(QStringLiteral("it is encoded with QP"));
    // Encoded in the text's charset: a Latin-1 narrowing would turn other scripts into "?".
    text.setBody(body, true);
    message->addMultiPart(text, -1);
    for (const EMAIL_SendAttachment &a : attachments) {
        EMAIL_MultiPart part;
        part.setDispType(1);
        part.setDispFileName(a.name);
        part.setName(a.name);
        int type = 0;
        // The content type follows from the file name. If no type text is found for it, the part
        // keeps the type it was created with.
        const int subtype = EMAIL_Util::getSubtypeByExtion(a.name, type);
        QCString typeText;
        if (EMAIL_Util::typeEnumToStr(type, typeText)) {
            QString subtypeText;
            if (EMAIL_Util::getExtionBySubType(subtype, subtypeText))
                part.setSubTypeStr(subtypeText);
            part.setTypeStr(QString::fromLatin1(typeText));
        }
        // Base64 keeps every byte of a file whatever it holds.
        part.setCTE(EMAIL_CTE_BASE64);
        // An attachment with a path is referred to by file, offset 0 and size, so the file must
        // outlive this call. One without a path carries its bytes in data.
        if (!a.path.isEmpty())
            part.setBodyInfo(a.path, 0, int(QFileInfo(a.path).size()), false);
        else
            part.setBody(a.data, false);
        message->addMultiPart(part, -1);
    }
}

// Replaces each path by a temporary copy, so later changes to the original do not reach the
// message. The name keeps the original file name. Either all attachments are copied or none is
// kept.
int EMAIL_Application::prepareAttachments(EMAIL_SendAttachmentList &attachments)
{
    QStringList copies;
    for (int i = 0; i < attachments.size(); ++i) {
        EMAIL_SendAttachment &a = attachments[i];
        QString copy;
        if (!copyToTemp(a.path, copy)) {
            // Shown before the clean-up, because the removals below could overwrite errno.
            showIoError();
            for (const QString &c : copies)
                QFile::remove(c);
            // Starts at the file that failed. If the second of three fails, the first copy is
            // removed and the originals two and three go if marked autoDelete; the first original
            // was already dealt with in its own round.
            for (int j = i; j < attachments.size(); ++j)
                if (attachments[j].autoDelete)
                    removeGivenFile(attachments[j].path);
            m_fileRemoveByMsgView.clear();
            return -1;
        }
        if (a.autoDelete)
            removeGivenFile(a.path);
        copies.append(copy);
        m_fileRemoveByMsgView.append(copy);
        a.path = copy;
    }
    return 0;
}

// Opens a composer for the default account, with new mail kept in its drafts folder. It returns
// false when there is no account, no default account or no drafts folder.
bool EMAIL_Application::newComposer(int quitOnClose, EMAIL_MIME *message)
{
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    if (m->createAccountList() != 0)
        return true;
    if (m->getCountOfAccounts() == 0)
        return false;
    QList<EMAIL_STRUCT_ACCOUNT_NAME_ID_T> names;
    u32 def = 0;
    m->getAccountNameIdList(names, def);
    EMAIL_Account *account = m->getAccountByID(def);
    if (!account) {
        EMAIL_StrError::showDBErrorDialog(201, 2);
        return false;
    }
    account->loadFolders();
    EMAIL_Folder *drafts = account->getDraftsFolder();
    if (!drafts) {
        EMAIL_StrError::showDBErrorDialog(202, 2);
        return false;
    }
    if (!message) {
        // The pending message goes to this composer and to no other.
        message = m_pendingMessage;
        m_pendingMessage = nullptr;
    } else if (message == m_pendingMessage) {
        // The message passed in is the pending one. Clearing the member keeps the application from
        // deleting a message the composer now works with.
        m_pendingMessage = nullptr;
    }
    auto *view = new EMAIL_ComposerView();
    view->setMessage(def, drafts->getFolderID(), 0, message);
    view->setQuitOnClose(quitOnClose != 0);
    // The temporary files pass to this view, and the list is then cleared so that the next
    // composer does not take them as its own.
    for (const QString &path : m_fileRemoveByMsgView)
        view->addTempFile(path);
    m_fileRemoveByMsgView.clear();
    MSGCTR_UI_ViewMngrFn_GoToView(view, nullptr);
    return true;
}

// Common end of the three bridge send requests. It chooses between holding the message for
// startup, opening a composer now and running the account setup first.
void EMAIL_Application::bridgeHandOff(EMAIL_MIME *message)
{
    if (!m_running) {
        setPendingMessage(message);
        return;
    }
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    if (m->createAccountList() == 0 && m->getCountOfAccounts() != 0) {
        newComposer(0, message);
        return;
    }
    // No mailbox yet: the setup comes first and opens the composer once the account is stored.
    setPendingMessage(message);
    EMAIL_openFirstSetup(nullptr);
}

void EMAIL_Application::sendWithAddress(QDataStream &in)
{
    m_composeRequest = true;
    QString to, path;
    qint32 ignored = 0, handOver = 0;
    in >> to >> path >> ignored >> handOver;
    // All four arguments must be present. The third is read just to reach the fourth, the
    // hand-over flag.
    if (in.status() != QDataStream::Ok)
        return;
    EMAIL_SendAttachmentList list;
    if (!path.isEmpty()) {
        QString attached;
        // A file given to the client is attached as it is; any other is copied and left alone.
        if (handOver != 0 && EMAIL_isHandOffFile(path)) {
            attached = path;
        } else if (!copyToTemp(path, attached)) {
            showIoError();
            return;
        }
        EMAIL_SendAttachment a;
        a.path = attached;
        // The name comes from the path in the request, because a temporary copy may be called
        // something else.
        a.name = QFileInfo(path).fileName();
        list.append(a);
        // A handed-over file is listed here too, so the composer gets it as a temporary file just
        // as it gets a copy.
        m_fileRemoveByMsgView.append(attached);
    }
    auto *message = new EMAIL_MIME;
    buildMessage(to, QString(), QString(), QString(), QString(), list, message);
    bridgeHandOff(message);
}

// Reads the whole message from a file: the address fields, subject, body and a count, then a name
// and the bytes for each attachment. These bytes stay in memory, so no temporary copies are
// needed.
void EMAIL_Application::sendWithRequestFile(QDataStream &in)
{
    QString path;
    in >> path;
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return;
    QDataStream file(&f);
    QString to, cc, bcc, subject, body;
    qint32 count = 0;
    file >> to >> cc >> bcc >> subject >> body >> count;
    EMAIL_SendAttachmentList list;
    // The stream status ends the loop as well as the count. A count of 5 with two complete entries
    // gives two attachments, and the message is still built from them.
    for (qint32 i = 0; i < count && file.status() == QDataStream::Ok; ++i) {
        EMAIL_SendAttachment a;
        file >> a.name >> a.data;
        if (file.status() != QDataStream::Ok)
            break;
        // The name becomes the attachment's file name only: no folders.
        a.name = QFileInfo(a.name).fileName();
        list.append(a);
    }
    f.close();
    // The file has been read and closed by now. It is removed only if it lies in the hand-off
    // folder.
    removeGivenFile(path);
    auto *message = new EMAIL_MIME;
    buildMessage(to, subject, cc, bcc, body, list, message);
    bridgeHandOff(message);
}

void EMAIL_Application::sendMultiFile(QDataStream &in)
{
    qint32 count = 0;
    in >> count;
    EMAIL_SendAttachmentList list;
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        EMAIL_SendAttachment a;
        qint32 autoDelete = 0;
        in >> a.path >> a.name >> autoDelete;
        if (in.status() != QDataStream::Ok)
            break;
        // Exactly 1 asks for removal; any other number leaves the original alone.
        a.autoDelete = autoDelete == 1;
        list.append(a);
    }
    if (prepareAttachments(list) != 0)
        return;
    auto *message = new EMAIL_MIME;
    buildMessage(QString(), QString(), QString(), QString(), QString(), list, message);
    bridgeHandOff(message);
}

void EMAIL_Application::slotReceiveActionFromAm(const AM_ActionData &action)
{
    if (isModalActive())
        return;
    handleLauncherAction(action);
}

// Serves the launcher's "SendEmail" action, in any letter case, and ignores the others. Files are
// checked one by one before any is copied, so a missing file or too large a total ends the request
// with nothing to clean up.
void EMAIL_Application::handleLauncherAction(const AM_ActionData &action)
{
    if (action.getAction().compare(QLatin1String("SendEmail"), Qt::CaseInsensitive) != 0)
        return;
    const QString files = action.getValue(QStringLiteral("Files"));
    EMAIL_SendAttachmentList list;
    if (!files.isEmpty()) {
        // Case and spaces do not matter: " Yes " becomes "yes". A missing or different value means
        // false.
        const QString flag = action.getValue(QStringLiteral("AutoDelete")).toLower().simplified().remove(QLatin1Char(' '));
        const bool autoDelete = flag == QLatin1String("yes") || flag == QLatin1String("true");
        qint64 total = 0;
        for (const QString &path : files.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QFileInfo info(path);
            if (!info.exists())
                return;
            total += info.size();
            // The limit holds for the sum of all files, not for each one, and a total equal to the
            // limit still passes.
            if (total > EMAIL_SEND_REQUEST_LIMIT)
                return;
            EMAIL_SendAttachment a;
            a.path = path;
            a.name = info.fileName();
            a.autoDelete = autoDelete;
            list.append(a);
        }
        if (prepareAttachments(list) != 0)
            return;
    }
    auto *message = new EMAIL_MIME;
    buildMessage(action.getValue(QStringLiteral("To")), action.getValue(QStringLiteral("Subject")),
                 action.getValue(QStringLiteral("Cc")), action.getValue(QStringLiteral("Bcc")),
                 action.getValue(QStringLiteral("Body")), list, message);
    // During startup the message waits as the pending one, and m_startAction asks for a composer.
    if (m_running)
        newComposer(0, message);
    else
        setPendingMessage(message);
}
