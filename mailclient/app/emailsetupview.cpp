#include "emailsetupview.h"

#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailapplication.h"
#include "emaildatalink.h"
#include "emailformhelpers.h"
#include "emailinitialsetup.h"
#include "emailmainscreen.h"
#include "emailnetworksetupview.h"
#include "emailnoticonfig.h"
#include "emailserversetup.h"
#include "emailsignatureview.h"
#include "emailstrerror.h"
#include "napi.h"
#include "qpopupmenu.h"
#include "res_icon_reader.h"
#include "utilcst.h"
#include "utillabel.h"
#include "uns.h"
#include "utiltransitiondialog.h"
#include "zapplication.h"
#include "zglobal.h"
#include "zmessagebox.h"
#include "zmultilineedit.h"
#include "zpushbutton.h"
#include "zscrollview.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstring>

namespace {
enum { Margin = 5, RowGap = 10, RowHeight = 21, MenuDeleteAccount = 1 };
} // namespace

EMAIL_SetupView::EMAIL_SetupView() : EMAIL_SetupView(nullptr) {}

EMAIL_SetupView::EMAIL_SetupView(MSGCTR_UI_View *parent) : MSGCTR_UI_View(parent)
{
    EMAIL_ACCOUNT_initAccountInfo(m_info);
}

EMAIL_SetupView::~EMAIL_SetupView() { delete m_widget; }

QWidget *EMAIL_SetupView::getMyWidget()
{
    if (!m_widget)
        m_widget = new EMAIL_SetupWidget(this);
    return m_widget;
}

void EMAIL_SetupView::deleteMyWidget()
{
    delete m_widget;
    m_widget = nullptr;
}

void EMAIL_SetupView::loadAccount(unsigned id)
{
    m_id = id;
    m_info = EMAIL_AccountManager::getAccountManager()->getAccountInfo(id);
    EMAIL_UnicodeUtility::toString(m_name, m_info.head.AccountName);
    m_sendDone = true;
    m_receiveDone = true;
}

void EMAIL_SetupView::storeAccountName(const QString &name)
{
    EMAIL_UnicodeUtility::toUnicode(m_info.head.AccountName, EMAIL_ACCOUNT_NAME_LEN, name);
}

static QString nonNull(const QString &s) { return s.isEmpty() ? QString("") : s; }

void EMAIL_SetupView::setSendSetup(const EMAIL_STRUCT_SEND_SETUP_S &s)
{
    m_sendDone = true;
    EMAIL_STRUCT_ACCOUNT_SMTP_S &smtp = m_info.body.smtp;
    smtp.SmtpServerName = s.serverName;
    smtp.SmtpServerPort = s.port;
    smtp.IsSendAuth = s.auth;
    smtp.IsSameAsReceive = u16(s.sameAsReceive);
    smtp.IsSendUseSSL = s.ssl;
    smtp.SendAuthUserName = nonNull(s.userName);
    smtp.SendAuthPassword = nonNull(s.password);
    m_info.body.composing.NickName = nonNull(s.nickName);
    m_info.body.composing.EmailAddress = s.emailAddress;
}

bool EMAIL_SetupView::getSendSetup(EMAIL_STRUCT_SEND_SETUP_S &s) const
{
    if (!m_sendDone)
        return false;
    const EMAIL_STRUCT_ACCOUNT_SMTP_S &smtp = m_info.body.smtp;
    s.serverName = smtp.SmtpServerName;
    s.port = smtp.SmtpServerPort;
    s.auth = smtp.IsSendAuth;
    s.sameAsReceive = smtp.IsSameAsReceive;
    s.ssl = smtp.IsSendUseSSL;
    s.userName = smtp.SendAuthUserName;
    s.password = smtp.SendAuthPassword;
    s.nickName = m_info.body.composing.NickName;
    s.emailAddress = m_info.body.composing.EmailAddress;
    return true;
}

void EMAIL_SetupView::setReceiveSetup(const EMAIL_STRUCT_RECEIVE_SETUP_S &r)
{
    m_info.head.ReceiveServerType = r.serverType;
    m_receiveDone = true;
    if (r.serverType == EMAIL_SERVER_POP3) {
        EMAIL_STRUCT_ACCOUNT_POP3_S &p = m_info.body.pop3;
        p.ReceiveServerName = r.serverName;
        p.ReceiveServerPort = r.port;
        p.UserName = r.userName;
        p.Password = nonNull(r.password);
        p.IsKeptOnServer = r.keepOnServer;
        p.MessageSize = r.sizeLimit;
        p.IsReceiveUseSSL = r.ssl;
    } else if (r.serverType == EMAIL_SERVER_IMAP) {
        EMAIL_STRUCT_ACCOUNT_IMAP_S &i = m_info.body.imap;
        i.ReceiveServerName = r.serverName;
        i.ReceiveServerPort = r.port;
        i.UserName = r.userName;
        i.Password = nonNull(r.password);
        i.MessageSize = r.sizeLimit;
        i.IsReceiveUseSSL = r.ssl;
        i.ImapRootPath = nonNull(r.rootPath);
        i.IsStoredToSpecialFolders = r.storeToSpecialFolders;
        i.ImapSentItemsPath = nonNull(r.sentItemsPath);
        i.ImapDraftsPath = nonNull(r.draftsPath);
        i.IsAllFoldersChecked = r.checkAllFolders;
    }
    m_info.body.base.AutoRetrieve = r.autoRetrieve;
    m_info.body.base.AutoRetrieveAttach = r.autoRetrieveAttach;
}

bool EMAIL_SetupView::getReceiveSetup(EMAIL_STRUCT_RECEIVE_SETUP_S &r) const
{
    if (!m_receiveDone)
        return false;
    r.serverType = m_info.head.ReceiveServerType;
    if (r.serverType == EMAIL_SERVER_POP3) {
        const EMAIL_STRUCT_ACCOUNT_POP3_S &p = m_info.body.pop3;
        r.serverName = p.ReceiveServerName;
        r.port = p.ReceiveServerPort;
        r.userName = p.UserName;
        r.password = p.Password;
        r.keepOnServer = p.IsKeptOnServer;
        r.sizeLimit = p.MessageSize;
        r.ssl = p.IsReceiveUseSSL;
    } else if (r.serverType == EMAIL_SERVER_IMAP) {
        const EMAIL_STRUCT_ACCOUNT_IMAP_S &i = m_info.body.imap;
        r.serverName = i.ReceiveServerName;
        r.port = i.ReceiveServerPort;
        r.userName = i.UserName;
        r.password = i.Password;
        r.sizeLimit = i.MessageSize;
        r.ssl = i.IsReceiveUseSSL;
        r.rootPath = i.ImapRootPath;
        r.storeToSpecialFolders = i.IsStoredToSpecialFolders;
        r.sentItemsPath = i.ImapSentItemsPath;
        r.draftsPath = i.ImapDraftsPath;
        r.checkAllFolders = i.IsAllFoldersChecked;
    }
    r.autoRetrieve = m_info.body.base.AutoRetrieve;
    r.autoRetrieveAttach = m_info.body.base.AutoRetrieveAttach;
    return true;
}

void EMAIL_SetupView::clearImapPaths()
{
    m_info.body.imap.ImapRootPath = QString("");
    m_info.body.imap.ImapSentItemsPath = QString("");
    m_info.body.imap.ImapDraftsPath = QString("");
}

void EMAIL_SetupView::useDefaultNetworkProfile()
{
    enum { Room = 14 };
    char names[Room * NAPI_PROFILE_NAME_LEN] = {};
    int count = Room;
    if (NAPI_ListAllProfile(names, &count) == 0 && count > 0)
        setNetworkProfile(QString::fromUtf8(names, int(qstrnlen(names, NAPI_PROFILE_NAME_LEN))));
    else
        setNetworkProfile(QStringLiteral("internet"));
}

bool EMAIL_SetupView::isUnchanged(QString &warning) const
{
    const EMAIL_STRUCT_ACCOUNTINFO_S stored = EMAIL_AccountManager::getAccountManager()->getAccountInfo(m_id);
    QString a, b;
    EMAIL_UnicodeUtility::toString(a, stored.head.AccountName);
    EMAIL_UnicodeUtility::toString(b, m_info.head.AccountName);
    if (a == b && stored == m_info)
        return true;
    if (stored.head.ReceiveServerType != m_info.head.ReceiveServerType)
        warning = EMAIL_tr("TXT_RID_CONTENT_ICON_BECAUSE_RECEIVE_SERVERS_TYPE_HAS_BEEN_CHANGED_SO_OLD_FOLDERS_AND_"
                           "MESSAGES_IN_THIS_FOLDERS_WILL_BE_DELETED",
                           "Because receive server's type has been changed , so old folders and messages in this "
                           "folders will be deleted.");
    else if (m_info.head.ReceiveServerType == EMAIL_SERVER_IMAP &&
             stored.body.imap.ImapRootPath != m_info.body.imap.ImapRootPath)
        warning = EMAIL_tr("TXT_RID_CONTENT_ICON_THE_ROOT_PATH_HAS_BEEN_CHANGED_SO_MESSAGES_IN_LOCAL_DRAFTS_SENT_"
                           "ITEMS_AND_USER_FOLDERS_WILL_BE_DELETED",
                           "The root path has been changed, so messages in local drafts, sent items and user "
                           "folders will be deleted");
    return false;
}

int EMAIL_SetupView::saveNewAccount()
{
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    if (m_info.head.ReceiveServerType == EMAIL_SERVER_POP3)
        clearImapPaths();
    if (int rc = m->createAccountList())
        return rc;
    // The first mailbox is the default one; an account belongs to the SIM it was set up with.
    m_info.head.IsDefaultAccount = m->getCountOfAccounts() == 0 ? 1 : 0;
    if (auto *app = qobject_cast<EMAIL_Application *>(qApp))
        m_info.body.base.strIMSI = app->simIdentity();
    if (int rc = m->addAccountRecord(m_info))
        return rc;
    if (int rc = m->addAccount(m_info))
        return rc;
    m_id = m_info.head.id;
    // A new-mail notice left for this POP3 mailbox (under an earlier account) is withdrawn.
    if (m_info.head.ReceiveServerType == EMAIL_SERVER_POP3) {
        const int item = EMAIL_NotiConfig::instance()->removeItem(
            m_info.body.pop3.UserName, m_info.body.pop3.ReceiveServerName, m_info.body.composing.EmailAddress);
        if (item >= 0)
            UNS_RemoveItem(item);
    }
    if (m_info.head.IsDefaultAccount)
        m->setDefaultAccount(m_id);
    m->emitRefresh();
    return 0;
}

int EMAIL_SetupView::saveChangedAccount()
{
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    if (m_info.head.ReceiveServerType == EMAIL_SERVER_POP3)
        clearImapPaths();
    m_info.head.id = m_id;
    if (int rc = m->updateAccount(m_id, m_info))
        return rc;
    const int rc = m->updateAccountObject(m_id, m_info);
    m->emitRefresh();
    return rc;
}

int EMAIL_SetupView::removeAccount()
{
    // The account's notices go first, also when the deletion then fails.
    EMAIL_withdrawNewMailNotice(m_id, true);
    // The receive error notices name no account: they go with any deleted mailbox.
    UNS_RemoveItem(5, -1, QString::fromLatin1(EMAIL_NOTICE_APP_ID));
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    const int rc = m->deleteAccount(m_id);
    if (rc == 0) {
        m->removeAccountFromList(m_id);
        m->emitRefresh();
    }
    return rc;
}

bool EMAIL_openAfterFirstAccount(QWidget *from, UINT32 account)
{
    QList<MSGCTR_UI_View *> old = MSGCTR_UI_ViewMngr::obj()->stack();
    if (emailApp && emailApp->startAction() == EMAIL_Application::ActionComposer) {
        // A send request was waiting for the first mailbox: its composer comes now.
        if (!emailApp->newComposer(1, nullptr))
            return false;
    } else {
        auto *main = new EMAIL_MainScreenView();
        main->setCurrentAccount(account);
        MSGCTR_UI_ViewMngrFn_GoToView(main, from);
    }
    // The setup screens that led here are done with.
    for (MSGCTR_UI_View *v : old)
        MSGCTR_UI_ViewMngr::obj()->remove(v);
    return true;
}

EMAIL_SetupWidget::EMAIL_SetupWidget(EMAIL_SetupView *view, QWidget *parent, const char *name)
    : EMAIL_Screen(EMAIL_tr("TXT_RID_HEADER_MAILBOX_SETUP", "Mailbox setup"), EMAIL_tr("TXT_RID_CBUTTON_OK", "Ok"),
                   QStringLiteral("CST_Back"), parent, name),
      m_view(view)
{
    if (view->isFirstView())
        cst()->setRightKey(QStringLiteral("CST_Exit"));
    auto *scroll = new ZScrollView(this, "content");
    setContentWidget(scroll);
    scroll->setFixedSize(ZGlobal::getContentR().size());
    auto *label = new QLabel(EMAIL_tr("TXT_RID_LABEL1_MAILBOX_NAME_COLON", "Mailbox Name:"), scroll->clipper());
    EMAIL_UI_addStretchedChild(scroll, label, Margin, 10, RowHeight);
    m_name = EMAIL_oneLineField(scroll->clipper(), "name", 12, QStringLiteral("[\r\n]"));
    EMAIL_UI_addWidthStretchedChild(scroll, m_name, Margin, 41);
    if (!view->getAccountName().isEmpty())
        m_name->setText(view->getAccountName());

    struct Row {
        const char *id, *text, *object;
        void (EMAIL_SetupWidget::*slot)();
    } rows[] = {
        {"TXT_RID_WIDGET_LABEL_SINGLELINE_SEND_SETUP", "Send setup", "sendSetup", &EMAIL_SetupWidget::slotSendSetup},
        {"TXT_RID_WIDGET_LABEL_SINGLELINE_RECEIVE_SETUP", "Receive setup", "receiveSetup",
         &EMAIL_SetupWidget::slotReceiveSetup},
        {"TXT_RID_WIDGET_LABEL_SINGLELINE_COMPOSE_SETUP", "Compose setup", "composeSetup",
         &EMAIL_SetupWidget::slotSignatureSetup},
        {"TXT_RID_WIDGET_LABEL_SINGLELINE_CONNECTION_SETUP", "Connection setup", "connectionSetup",
         &EMAIL_SetupWidget::slotNetworkSetup},
        {"TXT_RID_WIDGET_LABEL_SINGLELINE_ADVENTAGED_SETUP", "Advantaged setup", "advantagedSetup",
         &EMAIL_SetupWidget::slotAdventagedSetup},
    };
    int y = 41 + m_name->height() + RowGap;
    for (const Row &r : rows) {
        auto *row = new UTIL_Label(EMAIL_tr(r.id, r.text), scroll->clipper(), r.object);
        row->setFocusPolicy(Qt::StrongFocus);
        EMAIL_UI_addStretchedChild(scroll, row, Margin, y, RowHeight);
        connect(row, &UTIL_Label::clicked, this, r.slot);
        y += RowHeight + RowGap;
    }

    connect(middleKey(), &QPushButton::clicked, this, &EMAIL_SetupWidget::accept);
    connect(rightKey(), &QPushButton::clicked, this, &EMAIL_SetupWidget::reject);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_DELETE_ACCOUNT", "Delete Account"), MenuDeleteAccount);
    connect(menu(), &QPopupMenu::activated, this, &EMAIL_SetupWidget::slotMenuChosen);
    leftKey()->setEnabled(false);
    if (view->isFirstView() && !view->isAccountListLoaded())
        QTimer::singleShot(0, this, &EMAIL_SetupWidget::slotTimeOut);
}

void EMAIL_SetupWidget::keepAccountName() { m_view->setAccountName(m_name->text()); }

void EMAIL_SetupWidget::open(MSGCTR_UI_View *view)
{
    keepAccountName();
    MSGCTR_UI_ViewMngrFn_GoToView(view, this);
}

void EMAIL_SetupWidget::slotSendSetup() { open(new EMAIL_SendSetupView(m_view)); }
void EMAIL_SetupWidget::slotReceiveSetup() { open(new EMAIL_ReceiveSetupView(m_view)); }
void EMAIL_SetupWidget::slotSignatureSetup() { open(new EMAIL_SignatureView(m_view)); }

void EMAIL_SetupWidget::slotNetworkSetup()
{
    // The link of the old profile is not kept open under a changed one.
    EMAIL_ConCtlManager::releaseConnection();
    open(new EMAIL_NetworkSetupView(m_view));
}

void EMAIL_SetupWidget::slotAdventagedSetup()
{
    EMAIL_ConCtlManager::releaseConnection();
    open(new EMAIL_AdventagedSetupView(m_view));
}

void EMAIL_SetupWidget::fail(const QString &text)
{
    EMAIL_notice(nullptr, text);
    m_busy = false;
}

void EMAIL_SetupWidget::accept()
{
    if (m_busy)
        return;
    m_busy = true;
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    if (m_view->getMode() == EMAIL_SetupView::ModeNew && !m->isAccountCountBelowLimit())
        return fail(EMAIL_tr("TXT_RID_CONTENT_ICON_THE_COUNT_OF_EMAIL_ACCOUNTS_EXCEEDS_THE_LIMITION_OF_ACCOUNT_ACCOUNT",
                             "The count of Email Accounts exceeds the limition of account account."));
    if (!m_view->isSendSetupDone())
        return fail(EMAIL_tr("TXT_RID_CONTENT_ICON_THE_SETUP_OF_THE_SEND_IS_NOT_COMPLETE_YET",
                             "The Setup of the Send is not Complete yet"));
    if (!m_view->isReceiveSetupDone())
        return fail(EMAIL_tr("TXT_RID_CONTENT_ICON_THE_SETUP_OF_THE_RECEIVE_IS_NOT_COMPLETE_YET",
                             "The Setup of the Receive is not Complete yet"));
    QString name = m_name->text();
    if (name.isEmpty())
        name = EMAIL_tr("TXT_RID_LABEL19_MAILBOX", "MailBox") + QString::number(m->getCountOfAccounts());
    m_view->storeAccountName(name);
    if (m_view->getNetworkProfile().isEmpty() &&
        ZMessageBox::information(nullptr, RES_ICON_Reader().getIcon("Dialog_Question_Mark.gif"),
                                 EMAIL_tr("TXT_RID_LABEL_MLINE_NO_NETWORK_PROFILE_SET_UP_CONINUE",
                                          "No Network Profile set up, coninue?"),
                                 EMAIL_tr("TXT_RID_D2BUTTON_OK", "Ok"), EMAIL_tr("TXT_RID_D2BUTTON_CANCEL", "Cancel")) != 0) {
        m_busy = false;
        return;
    }
    if (m_view->getMode() == EMAIL_SetupView::ModeNew) {
        if (int rc = m_view->saveNewAccount())
            return fail(EMAIL_StrError::getDBErrorString(rc, 2));
        if (m_view->isFirstView() || m_view->isOpenMainScreenWhenDone()) {
            if (!EMAIL_openAfterFirstAccount(this, m_view->accountId()))
                QApplication::quit();
            return;
        }
        emit m_view->signalDone();
        MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
        return;
    }
    if (m_view->getMode() != EMAIL_SetupView::ModeEdit) {
        MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
        return;
    }
    QString warning;
    if (m_view->isUnchanged(warning)) {
        MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
        return;
    }
    if (!warning.isEmpty() &&
        ZMessageBox::information(nullptr, RES_ICON_Reader().getIcon("Dialog_Question_Mark.gif"), warning,
                                 EMAIL_tr("TXT_RID_D2BUTTON_OK", "OK"), EMAIL_tr("TXT_RID_D2BUTTON_CANCEL", "CANCEL")) != 0) {
        m_busy = false;
        return;
    }
    m_dialogMode = 0;
    QTimer::singleShot(0, this, &EMAIL_SetupWidget::slotShowDialog);
}

void EMAIL_SetupWidget::slotMenuChosen(int id)
{
    if (id != MenuDeleteAccount)
        return;
    if (ZMessageBox::information(nullptr, RES_ICON_Reader().getIcon("Dialog_Question_Mark.gif"),
                                 EMAIL_tr("TXT_RID_LABEL_MLINE_DELETE_EMAIL_ACCOUNT", "Delete Email Account"),
                                 EMAIL_tr("TXT_RID_D2BUTTON_OK", "Ok"), EMAIL_tr("TXT_RID_D2BUTTON_CANCEL", "Cancel")) != 0)
        return;
    m_dialogMode = 1;
    QTimer::singleShot(0, this, &EMAIL_SetupWidget::slotShowDialog);
}

void EMAIL_SetupWidget::slotShowDialog()
{
    m_dialog = new UTIL_TransitionDialog(m_dialogMode == 0
                                             ? EMAIL_tr("TXT_RID_LABEL_MLINE_UPDATING_ACCOUNT", "Updating account...")
                                             : EMAIL_tr("TXT_RID_LABEL_MLINE_DELETING_ACCOUNT", "Deleting account..."));
    m_dialog->start();
    const int rc = m_dialogMode == 0 ? m_view->saveChangedAccount() : m_view->removeAccount();
    if (rc == 0) {
        delete m_dialog;
        m_dialog = nullptr;
        MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
        return;
    }
    m_dialog->setText(EMAIL_StrError::getDBErrorString(rc, 2));
    QTimer::singleShot(2000, this, &EMAIL_SetupWidget::slotHideDialog);
}

void EMAIL_SetupWidget::slotHideDialog()
{
    delete m_dialog;
    m_dialog = nullptr;
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
}

void EMAIL_SetupWidget::reject()
{
    if (m_view->isFirstView())
        QApplication::quit();
    else
        MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
}

void EMAIL_SetupWidget::slotTimeOut()
{
    if (EMAIL_loadAccountListAtStart())
        m_view->setAccountListLoaded();
}

bool EMAIL_loadAccountListAtStart()
{
    // Loading every account with its folders can take a moment on a full store.
    auto *app = qobject_cast<ZApplication *>(qApp);
    if (app)
        app->startShowWaitCursor();
    const int rc = EMAIL_AccountManager::getAccountManager()->createAccountList();
    if (app)
        app->stopShowWaitCursor();
    if (rc) {
        EMAIL_StrError::showDBErrorDialog(rc, 2);
        QApplication::quit();
        return false;
    }
    return true;
}
