/*
 * Asks for a mailbox password in three cases: a push account from a carrier setting message, an
 * account tied to another SIM, and a switch in the main screen to such an account. For a push
 * account, setupFromPushSetting() prepares m_record, onPasswordEntered() starts the check on the
 * server, and slotJobFinished() stores the password if no failure was reported. The other cases
 * compare with the stored password and then tie the account to the present SIM. The widgets
 * collect the text and pass control to their view. Set up a view before calling getMyWidget(),
 * which fills the fields only on creation.
 */
#include "emailpwdrequestview.h"

#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailapplication.h"
#include "emailcommand.h"
#include "emailmainscreen.h"
#include "emailnoticonfig.h"
#include "emailpop3cmds.h"
#include "emailpushfile.h"
#include "emailserversetup.h"
#include "emailregistry.h"
#include "emailpop3task.h"
#include "emailstrerror.h"
#include "setupsetmanager.h"
#include "uns.h"
#include "zconfig.h"
#include "zmessagebox.h"
#include "zpushbutton.h"
#include "res_icon_reader.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

namespace {
QLineEdit *line(QWidget *parent, const char *name, int maxLength, bool secret)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(maxLength);
    // Keeps line breaks out of what is typed; in POP3 a line break ends the command, so a name or
    // password cannot contain one.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\r\n]*")), e));
    if (secret)
        e->setEchoMode(QLineEdit::Password);
    return e;
}

QString defaultMailboxName()
{
    // The number is the count of accounts at the time of the call: with two accounts the English
    // name is "MailBox2". The cut to 12 matches the limit of the name field.
    return (EMAIL_tr("TXT_RID_LABEL19_MAILBOX", "MailBox") +
            QString::number(EMAIL_AccountManager::getAccountManager()->getCountOfAccounts()))
        .left(12);
}

// Builds the two lines used for the label on the screen as well as for the question before servers
// are changed, so the user sees the same text in both.
QString serversText(const EMAIL_STRUCT_ACCOUNTINFO_S &r)
{
    return EMAIL_tr("TXT_RID_LABEL_INCOMING_SERVER", "Incoming server:") + QLatin1Char(' ') +
           r.body.pop3.ReceiveServerName + QLatin1Char(':') + QString::number(r.body.pop3.ReceiveServerPort) +
           QLatin1Char('\n') + EMAIL_tr("TXT_RID_LABEL_OUTGOING_SERVER", "Outgoing server:") + QLatin1Char(' ') +
           r.body.smtp.SmtpServerName + QLatin1Char(':') + QString::number(r.body.smtp.SmtpServerPort);
}

bool sameServers(const EMAIL_STRUCT_ACCOUNTINFO_S &a, const EMAIL_STRUCT_ACCOUNTINFO_S &b)
{
    // Host names are compared without regard to case, as DNS does; a different port alone already
    // makes the servers different.
    return a.body.pop3.ReceiveServerName.compare(b.body.pop3.ReceiveServerName, Qt::CaseInsensitive) == 0 &&
           a.body.pop3.ReceiveServerPort == b.body.pop3.ReceiveServerPort &&
           a.body.smtp.SmtpServerName.compare(b.body.smtp.SmtpServerName, Qt::CaseInsensitive) == 0 &&
           a.body.smtp.SmtpServerPort == b.body.smtp.SmtpServerPort;
}

bool equalSecret(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    // The sizes must match first, because the comparison reads x.size() bytes from both arrays.
    return x.size() == y.size() && EMAIL_equalConstantTime(reinterpret_cast<const uint8_t *>(x.constData()),
                                                           reinterpret_cast<const uint8_t *>(y.constData()),
                                                           size_t(x.size()));
}
} // namespace

namespace {
QString simInPhone()
{
    // Without an EMAIL_Application object the cast gives null and the identity is empty.
    auto *app = qobject_cast<EMAIL_Application *>(qApp);
    return app ? app->simIdentity() : QString();
}
} // namespace

bool EMAIL_isAccountPassword(UINT32 accountId, const QString &password)
{
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    // The account list is brought up first; if that fails or the id is unknown, the password
    // counts as wrong.
    if (m->createAccountList() != 0 || !m->getAccountByID(accountId))
        return false;
    const EMAIL_STRUCT_ACCOUNTINFO_S info = m->getAccountInfo(accountId);
    // IMAP and POP3 keep separate passwords in the record, so the server type decides which one is
    // compared. Any type other than IMAP uses the POP3 field.
    return equalSecret(info.head.ReceiveServerType == EMAIL_SERVER_IMAP ? info.body.imap.Password
                                                                        : info.body.pop3.Password,
                       password);
}

bool EMAIL_isAccountOfOtherSim(UINT32 accountId)
{
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    if (!m->getAccountByID(accountId))
        return false;
    const QString stored = m->getAccountInfo(accountId).body.base.strIMSI;
    // An account with no stored SIM identity belongs to no SIM and is never reported. If one is
    // stored but the phone's identity is empty, the two differ and the account is reported.
    return !stored.isEmpty() && !equalSecret(stored, simInPhone());
}

void EMAIL_tieAccountToSim(UINT32 accountId)
{
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    EMAIL_STRUCT_ACCOUNTINFO_S info = m->getAccountInfo(accountId);
    info.body.base.strIMSI = simInPhone();
    // The account object follows only when updateAccount() succeeded, so a failed update does not
    // leave it with an identity that was not stored.
    if (m->updateAccount(accountId, info) == 0)
        m->updateAccountObject(accountId, info);
}

// Translates the size index of the push settings into bytes: 0 is 10 KB, 1 is 50 KB, 2 is 100 KB,
// 3 is 500 KB and 4 is 1 MB. An index outside this range gives 100 KB, the same as the default
// index 2.
u32 EMAIL_pushMessageSizeLimit(int index)
{
    static const u32 sizes[] = {10240, 51200, 102400, 512000, 1048576};
    return index >= 0 && index < 5 ? sizes[index] : 102400;
}

EMAIL_PwdRequestView::EMAIL_PwdRequestView() { init(); }

EMAIL_PwdRequestView::EMAIL_PwdRequestView(MSGCTR_UI_View *parent) : MSGCTR_UI_View(parent) { init(); }

// Shared by both constructors, so m_record holds initial values even before one of the setup
// methods fills it.
void EMAIL_PwdRequestView::init() { EMAIL_ACCOUNT_initAccountInfo(m_record); }

EMAIL_PwdRequestView::~EMAIL_PwdRequestView() { delete m_widget; }

void EMAIL_PwdRequestView::setMailboxName(const QString &name)
{
    // Cut to the same 12 characters that the name field accepts.
    EMAIL_UnicodeUtility::toUnicode(m_record.head.AccountName, EMAIL_ACCOUNT_NAME_LEN, name.left(12));
}

QString EMAIL_PwdRequestView::newServers() const { return serversText(m_record); }

// Prepares the record for a push account and returns false if there is no setting or a new account
// could not be added. Only address, servers and ports come from the message; the rest comes from
// the phone's push settings and the fixed values below. A known address changes nothing in the
// store yet, while an unknown one is added at once, still without a password.
bool EMAIL_PwdRequestView::setupFromPushSetting(const EMAIL_STRUCT_ACCOUNTINFO_S *setting)
{
    if (!setting)
        return false;
    const EMAIL_STRUCT_ACCOUNTINFO_S &r = *setting;
    m_fromPush = true;
    SETUP_SET_Manager defaults(ZConfig::getSettingDirectory() + QStringLiteral("kelvo_vpushemail.cfg"), false);
    const QString group = QStringLiteral("Vpush Email Setting");
    // Preset to the default as well as passed as one, so the index is valid in either case.
    int sizeIndex = 2;
    defaults.getSettingInfo(group, QStringLiteral("VPUSHEMAIL_MAX_MAIL_SIZE"), sizeIndex, 2);
    QString profile;
    defaults.getSettingInfo(group, QStringLiteral("VPUSHEMAIL_CONNECTION_PROFILE"), profile, QString());
    const QString sim = simInPhone();

    EMAIL_STRUCT_ACCOUNTINFO_S &n = m_record;
    EMAIL_ACCOUNT_initAccountInfo(n);
    n.body.composing.EmailAddress = r.body.composing.EmailAddress;
    n.body.pop3.ReceiveServerName = r.body.pop3.ReceiveServerName;
    n.body.pop3.ReceiveServerPort = r.body.pop3.ReceiveServerPort;
    n.body.smtp.SmtpServerName = r.body.smtp.SmtpServerName;
    n.body.smtp.SmtpServerPort = r.body.smtp.SmtpServerPort;
    // The limit comes from the phone's own settings; the MessageSize in the passed record is not
    // used.
    n.body.pop3.MessageSize = EMAIL_pushMessageSizeLimit(sizeIndex);
    n.head.ReceiveServerType = EMAIL_SERVER_POP3;
    n.head.IsDefaultAccount = 0;
    n.body.base.IsEnable = 1;
    n.body.base.AutoRetrieve = 1;
    n.body.base.NetworkProfile = profile;
    n.body.base.RingToneFile.clear();
    n.body.base.IsSaveMailToPhone = 1;
    n.body.base.IsNeedAskSendReceipt = 1;
    n.body.base.AutoRetrieveAttach = 0;
    n.body.base.strIMSI = sim;
    n.body.smtp.IsSendAuth = 1;
    n.body.smtp.IsSameAsReceive = 1;
    n.body.smtp.SendAuthUserName.clear();
    n.body.smtp.SendAuthPassword.clear();
    n.body.smtp.IsSendUseSSL = 1;
    // Kept as a separate string, because the record may be replaced by the stored account further
    // down.
    const QString address = n.body.composing.EmailAddress;
    const int at = address.indexOf(QLatin1Char('@'));
    n.body.pop3.UserName = at < 0 ? address : address.left(at);
    n.body.pop3.Password.clear();
    n.body.pop3.IsReceiveUseSSL = 1;
    n.body.pop3.IsKeptOnServer = 1;
    // The usual IMAP port, filled in although the account is set up as POP3.
    n.body.imap.ReceiveServerPort = 143;
    n.body.composing.NickName.clear();
    n.body.composing.IsSignatureAdded = 1;
    n.body.signatures.Signature = EMAIL_tr("TXT_RID_WIDGET_TEXTFIELD_THIS_EMAIL_IS_SENT_BY_ARVELCOM_EMAIL_BOX_SYSTEM",
                                           "This email is sent by Arvelcom email box system.");

    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    u32 id = 0;
    if (m->createAccountList() == 0 && m->findPop3Account(id, address, QString(), QString()) == 0) {
        // An existing account: nothing is stored until the password was checked on the new
        // servers, and those replace the old ones only once the user agreed.
        m_accountId = id;
        const EMAIL_STRUCT_ACCOUNTINFO_S stored = m->getAccountInfo(id);
        // Throws away the values prepared above, so an existing account keeps its own name, user
        // name, signature and other choices. Only address, servers, ports, the TLS flags and the
        // SIM identity are laid over it.
        n = stored;
        n.body.composing.EmailAddress = address;
        n.body.pop3.ReceiveServerName = r.body.pop3.ReceiveServerName;
        n.body.pop3.ReceiveServerPort = r.body.pop3.ReceiveServerPort;
        n.body.smtp.SmtpServerName = r.body.smtp.SmtpServerName;
        n.body.smtp.SmtpServerPort = r.body.smtp.SmtpServerPort;
        n.body.smtp.IsSendUseSSL = 1;
        n.body.pop3.IsReceiveUseSSL = 1;
        n.body.base.strIMSI = sim;
        // m_oldServers stays empty when nothing changes, and that is how getMyWidget() and
        // onPasswordEntered() know that there is nothing to compare or to ask.
        if (!sameServers(stored, n))
            m_oldServers = serversText(stored);
        return true;
    }
    // Has to come before the account is added, as the name is part of the record and its number
    // counts the accounts so far.
    setMailboxName(defaultMailboxName());
    if (m->addAccountRecord(n) != 0 || m->addAccount(n) != 0)
        return false;
    // Read only after both calls, when the record carries the id of the new account.
    m_accountId = n.head.id;
    // Lets discardAndQuit() take back exactly the account made here and never one that existed
    // before.
    m_createdNew = true;
    return true;
}

// Loads the stored account as it is; the password will be compared with it on the phone, without a
// connection to the server.
void EMAIL_PwdRequestView::setupForSimCheck(UINT32 accountId)
{
    m_simCheck = true;
    m_accountId = accountId;
    m_record = EMAIL_AccountManager::getAccountManager()->getAccountInfo(accountId);
}

QWidget *EMAIL_PwdRequestView::getMyWidget()
{
    if (!m_widget) {
        m_widget = new EMAIL_PwdRequestWidget(m_exitMode, this);
        QString name;
        EMAIL_UnicodeUtility::toString(name, m_record.head.AccountName);
        m_widget->setMailboxName(name);
        m_widget->setUserName(m_record.body.composing.EmailAddress);
        // The address identifies the account whose password is asked for, so it is shown but
        // cannot be edited.
        m_widget->setUserNameReadOnly(true);
        // The password is checked against a server or a stored one, so typing it twice is not
        // needed; accept() skips the comparison while the second field is hidden.
        m_widget->showReenterPassword(false);
        if (m_fromPush) {
            QString servers = newServers();
            // Both sets of servers are shown only when they differ; otherwise the new ones stand
            // alone.
            if (!m_oldServers.isEmpty())
                servers = EMAIL_tr("TXT_RID_LABEL_NEW_SERVERS", "New servers:") + QLatin1Char('\n') + servers +
                          QLatin1Char('\n') + EMAIL_tr("TXT_RID_LABEL_OLD_SERVERS", "Old servers:") +
                          QLatin1Char('\n') + m_oldServers;
            m_widget->setServers(servers);
        }
    }
    return m_widget;
}

void EMAIL_PwdRequestView::deleteMyWidget()
{
    delete m_widget;
    m_widget = nullptr;
}

// Called by the widget once its fields have passed their checks. A push account goes on to the
// server check, the SIM check is decided here at once.
void EMAIL_PwdRequestView::onPasswordEntered()
{
    setMailboxName(m_widget->mailboxName());
    if (m_fromPush) {
        // The three texts go into one arg() call, so a '%' followed by a digit inside an address
        // or server name is not taken for a placeholder. If the user declines, nothing is sent or
        // stored and the screen stays open.
        if (!m_oldServers.isEmpty() &&
            !EMAIL_ask(m_widget, EMAIL_tr("TXT_RID_CONTENT_CHANGE_PUSH_SERVERS",
                                          "Change the servers of %1?\n\nFrom:\n%2\n\nTo:\n%3")
                                     .arg(m_record.body.composing.EmailAddress, m_oldServers, newServers())))
            return;
        m_record.body.composing.EmailAddress = m_widget->userName();
        m_record.body.pop3.Password = m_widget->password();
        startPasswordSync();
        return;
    }
    if (!checkStoredPassword(m_widget->password()))
        EMAIL_notice(m_widget, EMAIL_tr("TXT_RID_CONTENT_ACCOUNT_OR_PASSWORD_ERROR", "The account or password error!"));
}

// On a match it calls slotJobFinished() directly, so the SIM check ends along the same path as a
// finished server check.
bool EMAIL_PwdRequestView::checkStoredPassword(const QString &password)
{
    // Each account is checked with its own protocol's credentials.
    if (!EMAIL_isAccountPassword(m_accountId, password))
        return false;
    slotJobFinished();
    return true;
}

void EMAIL_PwdRequestView::startPasswordSync()
{
    // Cleared for each attempt; otherwise one refused password would make every later try on this
    // screen fail as well.
    m_checkFailed = false;
    auto *cmd = new EMAIL_POPSyncPwdCmd(m_accountId);
    // The password goes only over TLS, to the servers named on the screen.
    cmd->setAccountData(m_record.body.composing.EmailAddress, m_record.body.pop3.Password,
                        m_record.body.pop3.ReceiveServerName, int(m_record.body.pop3.ReceiveServerPort), 1);
    // The signals are connected before exec(), so no report of the command can be missed.
    connect(cmd, &EMAIL_POPSyncPwdCmd::progress, this, &EMAIL_PwdRequestView::slotCheckProgress);
    connect(cmd, SIGNAL(jobFinished()), this, SLOT(slotJobFinished()));
    connect(cmd, SIGNAL(jobCanceled()), this, SLOT(slotJobCanceled()));
    cmd->exec();
}

// Only remembers the failure. slotJobFinished() acts on it, because the end of the job alone does
// not tell whether the password was accepted.
void EMAIL_PwdRequestView::slotCheckProgress(EMAIL_STRUCT_PROGRESS_DATA_T &data)
{
    if (EMAIL_isPasswordCheckFailure(data))
        m_checkFailed = true;
}

void EMAIL_PwdRequestView::slotJobFinished()
{
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    // For a push account this is the first place where the entered password and, for an existing
    // account, the new servers are stored. Both early returns leave the screen open, so the user
    // can try again.
    if (m_fromPush) {
        // A password the server refused is not stored as if it were right.
        if (m_checkFailed) {
            EMAIL_notice(m_widget, EMAIL_tr("TXT_RID_CONTENT_SYNC_PASSWORD_ERROR", "Sync password error!"));
            return;
        }
        int e = m->updateAccount(m_accountId, m_record);
        // The second update runs only after the first succeeded, and a failure of either one is
        // reported in the same way.
        if (e == 0)
            e = m->updateAccountObject(m_accountId, m_record);
        if (e != 0) {
            EMAIL_notice(m_widget, EMAIL_tr("TXT_RID_CONTENT_SYNC_PASSWORD_ERROR", "Sync password error!"));
            return;
        }
        m->setDefaultAccount(m_accountId);
        EMAIL_timerQuestion("Dialog_Complete.gif",
                            EMAIL_tr("TXT_RID_WIDGET_LABEL_MULTILINE_PASSWORD_SET_SUCCESSFULLY",
                                     "Password set successfully. You can now use Push Email %1")
                                .arg(m_record.body.composing.EmailAddress),
                            3, EMAIL_tr("TXT_RID_D2BUTTON_OK", "OK"));
        EMAIL_NotiConfig *registry = EMAIL_NotiConfig::instance();
        // The notice number has to be read before the entry that holds it is removed. A negative
        // number means that no notice is shown.
        const int notice = registry->noticeItem(0);
        if (notice >= 0)
            UNS_RemoveItem(notice);
        registry->removeAccountItem(0);
        // The kept setting message has done its work once the account is stored.
        QFile::remove(EMAIL_PushFile_keptCopyPath());
        m->emitRefresh();
    } else if (m_simCheck) {
        // The check passed: the account now belongs to the SIM in the phone.
        EMAIL_tieAccountToSim(m_accountId);
    }
    // Reached after a stored push password and after a passed SIM check alike.
    openMainScreen();
}

void EMAIL_PwdRequestView::openMainScreen()
{
    auto *main = new EMAIL_MainScreenView();
    main->setCurrentAccount(m_accountId);
    // A copy of the stack, taken before it changes, so that removing this view does not disturb
    // the loop.
    QList<MSGCTR_UI_View *> old = MSGCTR_UI_ViewMngr::obj()->stack();
    // The main screen is entered first, while m_widget still exists to be passed as the screen
    // being left; only then is this view taken off the stack.
    MSGCTR_UI_ViewMngrFn_GoToView(main, m_widget);
    for (MSGCTR_UI_View *v : old)
        if (v == this)
            MSGCTR_UI_ViewMngr::obj()->remove(v);
}

// Leaves the program without finishing. An account that setupFromPushSetting() added has no
// confirmed password and is deleted again; one that was there before stays untouched.
void EMAIL_PwdRequestView::discardAndQuit()
{
    if (m_createdNew) {
        EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
        // The account leaves the list only after it was deleted from the store, so the list does
        // not lose an account that still exists.
        if (m->createAccountList() == 0 && m->deleteAccount(m_accountId) == 0)
            m->removeAccountFromList(m_accountId);
    }
    QApplication::quit();
}

EMAIL_PwdRequestWidget::EMAIL_PwdRequestWidget(bool exitMode, EMAIL_PwdRequestView *view, QWidget *parent,
                                               const char *name)
    : EMAIL_Screen(EMAIL_tr("TXT_RID_HEADER_PUSH_EMAIL", "Push Email"), EMAIL_tr("TXT_RID_CBUTTON_OK", "Ok"),
                   exitMode ? QStringLiteral("CST_Exit") : QStringLiteral("CST_Back"), parent, name),
      m_view(view), m_exitMode(exitMode)
{
    auto *page = new QWidget(this);
    auto *box = new QVBoxLayout(page);
    box->setContentsMargins(5, 5, 5, 5);
    box->setSpacing(2);
    m_mailboxName = line(page, "mailboxName", 12, false);
    m_userName = line(page, "userName", 32, false);
    m_password = line(page, "password", 32, true);
    m_reenter = line(page, "reenter", 32, true);
    m_reenterLabel = new QLabel(EMAIL_tr("TXT_RID_LABEL1_REENTER_PASSWORD_COLON", "ReEnter Password:"), page);
    m_servers = new QLabel(page);
    m_servers->setObjectName(QStringLiteral("servers"));
    m_servers->setWordWrap(true);
    // Stays hidden until setServers() is given a text, so the SIM check shows no empty space for
    // it.
    m_servers->hide();
    box->addWidget(new QLabel(EMAIL_tr("TXT_RID_LABEL1_MAILBOX_NAME_COLON", "Mailbox name:"), page));
    box->addWidget(m_mailboxName);
    box->addWidget(new QLabel(EMAIL_tr("TXT_RID_LABEL1_USER_NAME_COLON", "User name:"), page));
    box->addWidget(m_userName);
    box->addWidget(new QLabel(EMAIL_tr("TXT_RID_LABEL1_PASSWORD_COLON", "Password:"), page));
    box->addWidget(m_password);
    box->addWidget(m_reenterLabel);
    box->addWidget(m_reenter);
    box->addWidget(m_servers);
    box->addStretch(1);
    setContentWidget(page);
    leftKey()->setEnabled(false);
    connect(middleKey(), &QPushButton::clicked, this, &EMAIL_PwdRequestWidget::accept);
    connect(rightKey(), &QPushButton::clicked, this, &EMAIL_PwdRequestWidget::reject);
}

void EMAIL_PwdRequestWidget::setMailboxName(const QString &name)
{
    m_mailboxName->setText(name);
    // The copy is set together with the field. What the user types later reaches it only in
    // accept().
    m_mailboxNameText = name;
}

void EMAIL_PwdRequestWidget::setUserName(const QString &name)
{
    m_userName->setText(name);
    m_userNameText = name;
}

void EMAIL_PwdRequestWidget::setPassword(const QString &password)
{
    m_password->setText(password);
    // Both fields get the text, so a preset password passes the comparison in accept() without
    // being typed again.
    m_reenter->setText(password);
    m_passwordText = password;
}

void EMAIL_PwdRequestWidget::setUserNameReadOnly(bool on) { m_userName->setReadOnly(on); }

void EMAIL_PwdRequestWidget::showReenterPassword(bool on)
{
    m_reenterLabel->setVisible(on);
    m_reenter->setVisible(on);
}

void EMAIL_PwdRequestWidget::setServers(const QString &text)
{
    m_servers->setText(text);
    // An empty text hides the label again.
    m_servers->setVisible(!text.isEmpty());
}

void EMAIL_PwdRequestWidget::clearPasswords()
{
    m_password->clear();
    m_reenter->clear();
}

void EMAIL_PwdRequestWidget::accept()
{
    // An empty name is replaced by the default one, not refused.
    m_mailboxNameText = m_mailboxName->text().isEmpty() ? defaultMailboxName() : m_mailboxName->text();
    if (m_userName->text().isEmpty()) {
        EMAIL_notice(this, EMAIL_tr("TXT_RID_CONTENT_ICON_THE_USER_NAME_MUST_NOT_BE_EMPTY",
                                    "The user name must not be empty"));
        return;
    }
    m_userNameText = m_userName->text();
    // isHidden() tells whether the field itself was hidden by showReenterPassword(); isVisible()
    // would also be false whenever the whole screen is not showing.
    if (!m_reenter->isHidden() && m_password->text() != m_reenter->text()) {
        EMAIL_notice(this, EMAIL_tr("TXT_RID_CONTENT_ICON_THE_PASSWORDS_YOU_TYPED_DO_NO_MATCH_TYPE_THE_PASSWORD_IN_BOTH_"
                                    "TEXT_FIELDS",
                                    "The passwords you typed do no match. Type the password in both text fields."));
        // Both fields are emptied, since the user cannot see which of the two was mistyped.
        clearPasswords();
        return;
    }
    m_passwordText = m_password->text();
    // Comes last: the view asks the widget for the accepted values, which must all be up to date
    // by now.
    m_view->onPasswordEntered();
}

void EMAIL_PwdRequestWidget::reject()
{
    // In exit mode the right key ends the program and takes back a newly made account; otherwise
    // it only returns to the view before.
    if (m_exitMode)
        m_view->discardAndQuit();
    else
        MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
}

// ---- account switch ---------------------------------------------------------------------------

bool EMAIL_openAccountSwitch(EMAIL_MainScreenView *mainView, int previousIndex, int newIndex)
{
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    u32 id = 0;
    // False means that no password is needed or the index names no account, and no screen was
    // opened. The sign is tested before the index is narrowed to u16, where -1 would become 65535.
    if (newIndex < 0 || !m->getAccountIDByIndex(u16(newIndex), id) || !EMAIL_isAccountOfOtherSim(id))
        return false;
    const EMAIL_STRUCT_ACCOUNTINFO_S info = m->getAccountInfo(id);
    auto *view = new EMAIL_AccountSwitchView(mainView);
    // A previous index of -1 becomes 0, so Back then selects the first account.
    view->setIndexes(u16(qMax(previousIndex, 0)), u16(newIndex));
    QString name;
    EMAIL_UnicodeUtility::toString(name, info.head.AccountName);
    view->setMailboxName(name);
    view->setUserName(info.body.composing.EmailAddress);
    MSGCTR_UI_ViewMngrFn_GoToView(view, nullptr);
    return true;
}

EMAIL_AccountSwitchView::EMAIL_AccountSwitchView(EMAIL_MainScreenView *mainView)
    : MSGCTR_UI_View(mainView), m_main(mainView)
{
}

EMAIL_AccountSwitchView::~EMAIL_AccountSwitchView() { delete m_widget; }

QWidget *EMAIL_AccountSwitchView::getMyWidget()
{
    if (!m_widget) {
        m_widget = new EMAIL_AccountSwitchWidget(this);
        m_widget->setMailboxName(m_mailboxName);
        m_widget->setUserName(m_userName);
        m_widget->setUserNameReadOnly(true);
        // The password always starts empty; it has to be typed by the user.
        m_widget->setPassword(QString());
    }
    return m_widget;
}

UINT32 EMAIL_AccountSwitchView::accountAt(u16 index) const
{
    u32 id = 0;
    // Gives 0 when the index names no account; both callers take 0 as "none".
    return EMAIL_AccountManager::getAccountManager()->getAccountIDByIndex(index, id) ? id : 0;
}

void EMAIL_AccountSwitchView::onPasswordEntered()
{
    // A wrong password leaves the screen open with a notice. A right one is dealt with completely
    // inside checkStoredPassword().
    if (m_widget && !checkStoredPassword(m_widget->password()))
        EMAIL_notice(m_widget, EMAIL_tr("TXT_RID_CONTENT_ACCOUNT_OR_PASSWORD_ERROR", "The account or password error!"));
}

bool EMAIL_AccountSwitchView::checkStoredPassword(const QString &password)
{
    // The picked account's own credentials decide, whatever its protocol.
    const UINT32 id = accountAt(m_next);
    if (!id || !EMAIL_isAccountPassword(id, password))
        return false;
    // Tied before it becomes the current account, so that EMAIL_isAccountOfOtherSim() no longer
    // reports it by then if the update succeeded.
    EMAIL_tieAccountToSim(id);
    m_main->setCurrentAccount(id);
    // Left once the key's slot has returned.
    QTimer::singleShot(0, this, [this] { MSGCTR_UI_ViewMngrFn_GoToPreviousView(m_widget); });
    return true;
}

void EMAIL_AccountSwitchView::restorePreviousAccount()
{
    // If the previous index no longer names an account, the current one is left alone and only the
    // screen is closed.
    if (const UINT32 id = accountAt(m_previous))
        m_main->setCurrentAccount(id);
    // Delayed like the way out after a right password. With this view as context object, the call
    // is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [this] { MSGCTR_UI_ViewMngrFn_GoToPreviousView(m_widget); });
}

// Same layout as the password request, but without the second password field and the servers, as
// nothing is sent or newly set here.
EMAIL_AccountSwitchWidget::EMAIL_AccountSwitchWidget(EMAIL_AccountSwitchView *view, QWidget *parent, const char *name)
    : EMAIL_Screen(EMAIL_tr("TXT_RID_HEADER_EMAIL", "Email"), EMAIL_tr("TXT_RID_CBUTTON_OK", "Ok"),
                   QStringLiteral("CST_Back"), parent, name),
      m_view(view)
{
    auto *page = new QWidget(this);
    auto *box = new QVBoxLayout(page);
    box->setContentsMargins(5, 5, 5, 5);
    box->setSpacing(2);
    m_mailboxName = line(page, "mailboxName", 12, false);
    m_userName = line(page, "userName", 32, false);
    m_password = line(page, "password", 32, true);
    box->addWidget(new QLabel(EMAIL_tr("TXT_RID_LABEL1_MAILBOX_NAME_COLON", "Mailbox name:"), page));
    box->addWidget(m_mailboxName);
    box->addWidget(new QLabel(EMAIL_tr("TXT_RID_LABEL1_USER_NAME_COLON", "User name:"), page));
    box->addWidget(m_userName);
    box->addWidget(new QLabel(EMAIL_tr("TXT_RID_LABEL1_PASSWORD_COLON", "Password:"), page));
    box->addWidget(m_password);
    box->addStretch(1);
    setContentWidget(page);
    leftKey()->setEnabled(false);
    connect(middleKey(), &QPushButton::clicked, this, &EMAIL_AccountSwitchWidget::okClicked);
    connect(rightKey(), &QPushButton::clicked, this, &EMAIL_AccountSwitchWidget::backClicked);
}

void EMAIL_AccountSwitchWidget::setMailboxName(const QString &s)
{
    m_mailboxName->setText(s);
    // Field and copy are set together; okClicked() brings the copy up to date with what was typed.
    m_mailboxNameText = s;
}

void EMAIL_AccountSwitchWidget::setUserName(const QString &s)
{
    m_userName->setText(s);
    m_userNameText = s;
}

void EMAIL_AccountSwitchWidget::setPassword(const QString &s)
{
    m_password->setText(s);
    m_passwordText = s;
}

void EMAIL_AccountSwitchWidget::setUserNameReadOnly(bool on) { m_userName->setReadOnly(on); }

void EMAIL_AccountSwitchWidget::okClicked()
{
    m_mailboxNameText = m_mailboxName->text();
    // Without a user name the view is not called and the screen stays as it is.
    if (m_userName->text().isEmpty()) {
        EMAIL_notice(this, EMAIL_tr("TXT_RID_CONTENT_ICON_THE_USER_NAME_MUST_NOT_BE_EMPTY",
                                    "The user name must not be empty"));
        return;
    }
    m_userNameText = m_userName->text();
    m_passwordText = m_password->text();
    m_view->onPasswordEntered();
}

// Going back also undoes the choice made in the main screen, so the account of the other SIM does
// not stay selected without its password.
void EMAIL_AccountSwitchWidget::backClicked() { m_view->restorePreviousAccount(); }
