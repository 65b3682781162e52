#include "emailsetupview.h"

#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailapplication.h"
#include "emailmainscreen.h"
#include "emailnetworksetupview.h"
#include "emailpickers.h"
#include "emailsignatureview.h"
#include "emaildatalink.h"
#include "emailstrerror.h"
#include "emailviewutil.h"
#include "qpopupmenu.h"
#include "utillistbox.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
enum { MenuNew = 0, MenuEdit = 1, MenuDelete = 2, MenuDefault = 3 };

QLineEdit *line(QWidget *parent, const char *name, int maxLength)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(maxLength);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\r\n]*")), e));
    return e;
}

QComboBox *choice(QWidget *parent, const char *name, const QStringList &items)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    return c;
}

QString yes() { return EMAIL_tr("TXT_RID_LABEL_YES", "Yes"); }
QString no() { return EMAIL_tr("TXT_RID_LABEL_NO", "No"); }
} // namespace

int EMAIL_defaultPort(int serverType, bool ssl, bool outgoing)
{
    if (outgoing)
        return ssl ? 465 : 25;
    if (serverType == EMAIL_SERVER_IMAP)
        return ssl ? 993 : 143;
    return ssl ? 995 : 110;
}

QString EMAIL_checkAccountInfo(const EMAIL_STRUCT_ACCOUNTINFO_S &info, const char **field)
{
    QString name;
    EMAIL_UnicodeUtility::toString(name, info.head.AccountName);
    QString bad;
    const bool imap = info.head.ReceiveServerType == EMAIL_SERVER_IMAP;
    const QString server = imap ? info.body.imap.ReceiveServerName : info.body.pop3.ReceiveServerName;
    const u32 port = imap ? info.body.imap.ReceiveServerPort : info.body.pop3.ReceiveServerPort;
    const QString user = imap ? info.body.imap.UserName : info.body.pop3.UserName;
    const QString password = imap ? info.body.imap.Password : info.body.pop3.Password;
    auto fail = [&](const char *f, const char *id, const char *text) {
        *field = f;
        return EMAIL_tr(id, text);
    };
    if (name.trimmed().isEmpty())
        return fail("name", "TXT_RID_CONTENT_PLEASE_INPUT_MAILBOX_NAME", "Please enter the mailbox name.");
    if (!EMAIL_checkAddressList(info.body.composing.EmailAddress, bad) ||
        info.body.composing.EmailAddress.contains(QLatin1Char(';')) || info.body.composing.EmailAddress.contains(QLatin1Char(',')))
        return fail("address", "TXT_RID_CONTENT_INVALID_EMAIL_ADDRESS", "Invalid e-mail address.");
    if (server.trimmed().isEmpty() || server.contains(QLatin1Char(' ')))
        return fail("inServer", "TXT_RID_CONTENT_PLEASE_INPUT_INCOMING_SERVER", "Please enter the incoming server.");
    if (port == 0 || port > 65535)
        return fail("inPort", "TXT_RID_CONTENT_INVALID_PORT", "Invalid port.");
    if (user.isEmpty())
        return fail("user", "TXT_RID_CONTENT_PLEASE_INPUT_USER_NAME", "Please enter the user name.");
    if (password.isEmpty())
        return fail("password", "TXT_RID_CONTENT_PLEASE_INPUT_PASSWORD", "Please enter the password.");
    if (info.body.smtp.SmtpServerName.trimmed().isEmpty() || info.body.smtp.SmtpServerName.contains(QLatin1Char(' ')))
        return fail("outServer", "TXT_RID_CONTENT_PLEASE_INPUT_OUTGOING_SERVER", "Please enter the outgoing server.");
    if (info.body.smtp.SmtpServerPort == 0 || info.body.smtp.SmtpServerPort > 65535)
        return fail("outPort", "TXT_RID_CONTENT_INVALID_PORT", "Invalid port.");
    *field = nullptr;
    return QString();
}

EMAIL_SetupView::EMAIL_SetupView(UINT32 id, MSGCTR_UI_View *parent) : MSGCTR_UI_View(parent), m_id(id)
{
    EMAIL_ACCOUNT_initAccountInfo(m_info);
    if (id)
        m_info = EMAIL_AccountManager::getAccountManager()->getAccountInfo(id);
    else {
        // A new account is secured unless the user chooses otherwise.
        m_info.body.pop3.IsReceiveUseSSL = 1;
        m_info.body.pop3.ReceiveServerPort = 995;
        m_info.body.imap.IsReceiveUseSSL = 1;
        m_info.body.imap.ReceiveServerPort = 993;
        m_info.body.smtp.IsSendUseSSL = 1;
        m_info.body.smtp.SmtpServerPort = 465;
        m_info.body.pop3.IsKeptOnServer = 1;
        m_info.body.base.AutoRetrieveAttach = 1;
        m_info.body.base.NetworkProfile = QStringLiteral("internet");
    }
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

int EMAIL_SetupView::store()
{
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    if (int rc = m->createAccountList())
        return rc;
    if (m_id)
        return m->updateAccount(m_id, m_info);
    if (!m->isAccountCountBelowLimit())
        return -5;
    m_info.head.IsDefaultAccount = m->getCountOfAccounts() == 0 ? 1 : 0;
    // The account belongs to the SIM it was set up with (the start checks it).
    if (auto *app = qobject_cast<EMAIL_Application *>(qApp))
        m_info.body.base.strIMSI = app->simIdentity();
    if (int rc = m->addAccountRecord(m_info))
        return rc;
    if (int rc = m->addAccount(m_info))
        return rc;
    m_id = m_info.head.id;
    if (m_info.head.IsDefaultAccount)
        m->setDefaultAccount(m_id);
    m->emitRefresh();
    return 0;
}

EMAIL_SetupWidget::EMAIL_SetupWidget(EMAIL_SetupView *view, QWidget *parent)
    : EMAIL_Screen(EMAIL_tr("TXT_RID_HEADER_MAILBOX_SETUP", "Mailbox setup"), EMAIL_tr("TXT_RID_CBUTTON_SAVE", "Save"),
                   QStringLiteral("CST_Back"), parent),
      m_view(view)
{
    auto *area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->setContentsMargins(4, 2, 4, 2);
    m_name = line(page, "name", 12);
    m_address = line(page, "address", 128);
    m_type = choice(page, "type", {QStringLiteral("POP3"), QStringLiteral("IMAP")});
    m_inServer = line(page, "inServer", 128);
    m_inPort = line(page, "inPort", 5);
    m_inPort->setValidator(new QIntValidator(1, 65535, m_inPort));
    m_user = line(page, "user", 32);
    m_password = line(page, "password", 32);
    m_password->setEchoMode(QLineEdit::Password);
    m_inSsl = choice(page, "inSsl", {yes(), no()});
    m_keep = choice(page, "keep", {yes(), no()});
    m_outServer = line(page, "outServer", 128);
    m_outPort = line(page, "outPort", 5);
    m_outPort->setValidator(new QIntValidator(1, 65535, m_outPort));
    m_outSsl = choice(page, "outSsl", {yes(), no()});
    m_auth = choice(page, "auth", {yes(), no()});
    m_outUser = line(page, "outUser", 32);
    m_outPassword = line(page, "outPassword", 32);
    m_outPassword->setEchoMode(QLineEdit::Password);
    form->addRow(EMAIL_tr("TXT_RID_LABEL_MAILBOX_NAME", "Mailbox name:"), m_name);
    form->addRow(EMAIL_tr("TXT_RID_LABEL_EMAIL_ADDRESS", "Email address:"), m_address);
    form->addRow(EMAIL_tr("TXT_RID_LABEL_SERVER_TYPE", "Incoming server type:"), m_type);
    form->addRow(EMAIL_tr("TXT_RID_LABEL_INCOMING_SERVER", "Incoming server:"), m_inServer);
    form->addRow(EMAIL_tr("TXT_RID_LABEL_PORT", "Port:"), m_inPort);
    form->addRow(EMAIL_tr("TXT_RID_LABEL_SSL", "SSL:"), m_inSsl);
    form->addRow(EMAIL_tr("TXT_RID_LABEL_USER_NAME", "User name:"), m_user);
    form->addRow(EMAIL_tr("TXT_RID_LABEL_PASSWORD", "Password:"), m_password);
    form->addRow(EMAIL_tr("TXT_RID_LABEL_KEEP_ON_SERVER", "Keep messages on server:"), m_keep);
    form->addRow(EMAIL_tr("TXT_RID_LABEL_OUTGOING_SERVER", "Outgoing server:"), m_outServer);
    form->addRow(EMAIL_tr("TXT_RID_LABEL_PORT", "Port:"), m_outPort);
    form->addRow(EMAIL_tr("TXT_RID_LABEL_SSL", "SSL:"), m_outSsl);
    form->addRow(EMAIL_tr("TXT_RID_LABEL_AUTHENTICATION", "Authentication:"), m_auth);
    form->addRow(EMAIL_tr("TXT_RID_LABEL_OUTGOING_USER_NAME", "Outgoing user name:"), m_outUser);
    form->addRow(EMAIL_tr("TXT_RID_LABEL_OUTGOING_PASSWORD", "Outgoing password:"), m_outPassword);
    area->setWidget(page);
    setContentWidget(area);

    const EMAIL_STRUCT_ACCOUNTINFO_S &i = view->info();
    QString name;
    EMAIL_UnicodeUtility::toString(name, i.head.AccountName);
    const bool imap = i.head.ReceiveServerType == EMAIL_SERVER_IMAP;
    m_name->setText(name);
    m_address->setText(i.body.composing.EmailAddress);
    m_type->setCurrentIndex(imap ? 1 : 0);
    m_type->setEnabled(view->accountId() == 0);
    m_inServer->setText(imap ? i.body.imap.ReceiveServerName : i.body.pop3.ReceiveServerName);
    m_inPort->setText(QString::number(imap ? i.body.imap.ReceiveServerPort : i.body.pop3.ReceiveServerPort));
    m_inSsl->setCurrentIndex((imap ? i.body.imap.IsReceiveUseSSL : i.body.pop3.IsReceiveUseSSL) ? 0 : 1);
    m_user->setText(imap ? i.body.imap.UserName : i.body.pop3.UserName);
    m_password->setText(imap ? i.body.imap.Password : i.body.pop3.Password);
    m_keep->setCurrentIndex(i.body.pop3.IsKeptOnServer ? 0 : 1);
    m_outServer->setText(i.body.smtp.SmtpServerName);
    m_outPort->setText(QString::number(i.body.smtp.SmtpServerPort));
    m_outSsl->setCurrentIndex(i.body.smtp.IsSendUseSSL ? 0 : 1);
    m_auth->setCurrentIndex(i.body.smtp.IsSendAuth ? 0 : 1);
    m_outUser->setText(i.body.smtp.SendAuthUserName);
    m_outPassword->setText(i.body.smtp.SendAuthPassword);

    connect(m_type, QOverload<int>::of(&QComboBox::activated), this, &EMAIL_SetupWidget::slotTypeChanged);
    connect(m_inSsl, QOverload<int>::of(&QComboBox::activated), this, &EMAIL_SetupWidget::slotInSslChanged);
    connect(m_outSsl, QOverload<int>::of(&QComboBox::activated), this, &EMAIL_SetupWidget::slotOutSslChanged);
    connect(middleKey(), &QPushButton::clicked, this, &EMAIL_SetupWidget::slotSave);
    connect(rightKey(), &QPushButton::clicked, this, [this] { MSGCTR_UI_ViewMngrFn_GoToPreviousView(this); });
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_SAVE", "Save"), 0);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_SIGNATURE", "Signature"), 1);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_CONNECTION_SETUP", "Connection setup"), 2);
    connect(menu(), &QPopupMenu::activated, this, [this](int id) {
        if (id == 1) {
            MSGCTR_UI_ViewMngrFn_GoToView(new EMAIL_SignatureView(m_view), this);
        } else if (id == 2) {
            // The link of the old profile is not kept open under a changed one.
            EMAIL_ConCtlManager::releaseConnection();
            MSGCTR_UI_ViewMngrFn_GoToView(new EMAIL_NetworkSetupView(m_view), this);
        } else {
            slotSave();
        }
    });
}

void EMAIL_SetupWidget::slotTypeChanged(int)
{
    m_inPort->setText(QString::number(EMAIL_defaultPort(m_type->currentIndex(), m_inSsl->currentIndex() == 0, false)));
}

void EMAIL_SetupWidget::slotInSslChanged(int) { slotTypeChanged(0); }

void EMAIL_SetupWidget::slotOutSslChanged(int)
{
    m_outPort->setText(QString::number(EMAIL_defaultPort(0, m_outSsl->currentIndex() == 0, true)));
}

bool EMAIL_SetupWidget::readForm()
{
    EMAIL_STRUCT_ACCOUNTINFO_S info = m_view->info();
    EMAIL_UnicodeUtility::toUnicode(info.head.AccountName, EMAIL_ACCOUNT_NAME_LEN, m_name->text().trimmed());
    info.head.ReceiveServerType = u16(m_type->currentIndex() == 1 ? EMAIL_SERVER_IMAP : EMAIL_SERVER_POP3);
    info.body.composing.EmailAddress = m_address->text().trimmed();
    const bool ssl = m_inSsl->currentIndex() == 0;
    if (info.head.ReceiveServerType == EMAIL_SERVER_IMAP) {
        info.body.imap.ReceiveServerName = m_inServer->text().trimmed();
        info.body.imap.ReceiveServerPort = m_inPort->text().toUInt();
        info.body.imap.UserName = m_user->text();
        info.body.imap.Password = m_password->text();
        info.body.imap.IsReceiveUseSSL = ssl ? 1 : 0;
    } else {
        info.body.pop3.ReceiveServerName = m_inServer->text().trimmed();
        info.body.pop3.ReceiveServerPort = m_inPort->text().toUInt();
        info.body.pop3.UserName = m_user->text();
        info.body.pop3.Password = m_password->text();
        info.body.pop3.IsReceiveUseSSL = ssl ? 1 : 0;
        info.body.pop3.IsKeptOnServer = m_keep->currentIndex() == 0 ? 1 : 0;
    }
    info.body.smtp.SmtpServerName = m_outServer->text().trimmed();
    info.body.smtp.SmtpServerPort = m_outPort->text().toUInt();
    info.body.smtp.IsSendUseSSL = m_outSsl->currentIndex() == 0 ? 1 : 0;
    info.body.smtp.IsSendAuth = m_auth->currentIndex() == 0 ? 1 : 0;
    info.body.smtp.SendAuthUserName = m_outUser->text();
    info.body.smtp.SendAuthPassword = m_outPassword->text();
    // Without own outgoing credentials the account sends with those it receives with.
    info.body.smtp.IsSameAsReceive = m_outUser->text().isEmpty() ? 1 : 0;
    const char *field = nullptr;
    const QString error = EMAIL_checkAccountInfo(info, &field);
    if (!error.isEmpty()) {
        EMAIL_StrError::showWarningDialog(error);
        if (QWidget *w = findChild<QWidget *>(QString::fromLatin1(field)))
            w->setFocus();
        return false;
    }
    m_view->info() = info;
    return true;
}

void EMAIL_SetupWidget::slotSave()
{
    if (!readForm())
        return;
    const bool creating = m_view->accountId() == 0;
    if (int rc = m_view->store()) {
        if (rc == -5)
            EMAIL_StrError::showWarningDialog(EMAIL_tr(
                "TXT_RID_CONTENT_ICON_THE_COUNT_OF_EMAIL_ACCOUNTS_EXCEEDS_THE_LIMITION_OF_ACCOUNT_ACCOUNT",
                "The count of Email Accounts exceeds the limition of account account."));
        else
            EMAIL_StrError::showDBErrorDialog(rc, 2);
        return;
    }
    if (creating && m_view->isFirstSetup()) {
        QList<MSGCTR_UI_View *> old = MSGCTR_UI_ViewMngr::obj()->stack();
        if (emailApp->startAction() == EMAIL_Application::ActionComposer) {
            // A send request was waiting for the first mailbox: its composer comes now.
            if (!emailApp->newComposer(1, nullptr)) {
                QApplication::quit();
                return;
            }
            for (MSGCTR_UI_View *v : old)
                MSGCTR_UI_ViewMngr::obj()->remove(v);
            return;
        }
        // The first mailbox: the main screen takes the place of the welcome and setup screens.
        auto *main = new EMAIL_MainScreenView();
        main->setCurrentAccount(m_view->accountId());
        MSGCTR_UI_ViewMngrFn_GoToView(main, this);
        for (MSGCTR_UI_View *v : old)
            MSGCTR_UI_ViewMngr::obj()->remove(v);
        return;
    }
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
}

EMAIL_WelcomeView::~EMAIL_WelcomeView() { delete m_widget; }

QWidget *EMAIL_WelcomeView::getMyWidget()
{
    if (!m_widget) {
        m_widget = new EMAIL_Screen(EMAIL_tr("TXT_RID_HEADER_EMAIL", "Email"), EMAIL_tr("TXT_RID_CBUTTON_SETUP", "Setup"),
                                    QStringLiteral("CST_Exit"));
        auto *text = new QLabel(EMAIL_tr("TXT_RID_LABEL_WELCOME",
                                         "Welcome to Email.\n\nNo mailbox has been set up yet. Press Setup to create one."),
                                m_widget);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        m_widget->setContentWidget(text);
        m_widget->leftKey()->setEnabled(false);
        connect(m_widget->middleKey(), &QPushButton::clicked, this, [this] {
            auto *setup = new EMAIL_SetupView(0, this);
            setup->setFirstSetup(true);
            MSGCTR_UI_ViewMngrFn_GoToView(setup, m_widget);
        });
        connect(m_widget->rightKey(), &QPushButton::clicked, qApp, &QApplication::quit);
    }
    return m_widget;
}

void EMAIL_WelcomeView::deleteMyWidget()
{
    delete m_widget;
    m_widget = nullptr;
}

EMAIL_InitialSetupView::~EMAIL_InitialSetupView() { delete m_widget; }

QWidget *EMAIL_InitialSetupView::getMyWidget()
{
    if (!m_widget)
        m_widget = new EMAIL_InitialSetupWidget(this);
    return m_widget;
}

void EMAIL_InitialSetupView::deleteMyWidget()
{
    delete m_widget;
    m_widget = nullptr;
}

EMAIL_InitialSetupWidget::EMAIL_InitialSetupWidget(EMAIL_InitialSetupView *view, QWidget *parent)
    : EMAIL_Screen(EMAIL_tr("TXT_RID_HEADER_MAILBOX_SETUP", "Mailbox setup"), EMAIL_tr("TXT_RID_CBUTTON_NEW", "New"),
                   QStringLiteral("CST_Back"), parent),
      m_view(view)
{
    m_list = new UTIL_ListBox(QStringLiteral("%T236"), this, "mailboxes");
    setContentWidget(m_list);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_NEW_MAILBOX", "New mailbox"), MenuNew);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_EDIT", "Edit"), MenuEdit);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_DELETE", "Delete"), MenuDelete);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_SET_AS_DEFAULT", "Set as default"), MenuDefault);
    connect(menu(), &QPopupMenu::activated, this, &EMAIL_InitialSetupWidget::slotMenuChosen);
    connect(m_list, &UTIL_ListBox::clicked, this, &EMAIL_InitialSetupWidget::slotItemClicked);
    connect(middleKey(), &QPushButton::clicked, this, [this] { slotMenuChosen(MenuNew); });
    connect(rightKey(), &QPushButton::clicked, this, [this] { MSGCTR_UI_ViewMngrFn_GoToPreviousView(this); });
    slotRefresh();
}

void EMAIL_InitialSetupWidget::showEvent(QShowEvent *e)
{
    EMAIL_Screen::showEvent(e);
    slotRefresh();
}

void EMAIL_InitialSetupWidget::slotRefresh()
{
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    m->createAccountList();
    QList<EMAIL_STRUCT_ACCOUNT_NAME_ID_T> list;
    u32 def = 0;
    m->getAccountNameIdList(list, def);
    m_list->clear();
    for (const auto &a : list)
        m_list->addRow({a.name + (a.id == def ? QStringLiteral(" *") : QString())}, a.id);
    if (m_list->count())
        m_list->setCurrentRow(0);
}

void EMAIL_InitialSetupWidget::slotItemClicked(UTIL_ListBoxItem *item)
{
    if (item)
        MSGCTR_UI_ViewMngrFn_GoToView(new EMAIL_SetupView(item->getReservedData(), m_view), this);
}

void EMAIL_InitialSetupWidget::slotMenuChosen(int id)
{
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    UTIL_ListBoxItem *item = m_list->rowAt(m_list->currentRow());
    if (id == MenuNew) {
        if (!m->isAccountCountBelowLimit()) {
            EMAIL_StrError::showWarningDialog(EMAIL_tr(
                "TXT_RID_CONTENT_ICON_THE_COUNT_OF_EMAIL_ACCOUNTS_EXCEEDS_THE_LIMITION_OF_ACCOUNT_ACCOUNT",
                "The count of Email Accounts exceeds the limition of account account."));
            return;
        }
        MSGCTR_UI_ViewMngrFn_GoToView(new EMAIL_SetupView(0, m_view), this);
    } else if (id == MenuEdit && item) {
        slotItemClicked(item);
    } else if (id == MenuDelete && item) {
        if (!EMAIL_ask(this, EMAIL_tr("TXT_RID_CONTENT_DELETE_THIS_MAILBOX", "Delete this mailbox?")))
            return;
        if (int rc = m->deleteAccount(item->getReservedData()))
            EMAIL_StrError::showDBErrorDialog(rc, 2);
        m->emitRefresh();
        slotRefresh();
    } else if (id == MenuDefault) {
        EMAIL_AccountListDlg dlg(this);
        if (dlg.exec() != 1 || !dlg.rowCount())
            return;
        if (int rc = m->setDefaultAccount(dlg.getChosenAccountID()))
            EMAIL_StrError::showDBErrorDialog(rc, 2);
        slotRefresh();
    }
}

void EMAIL_openMailboxList(MSGCTR_UI_View *from)
{
    MSGCTR_UI_ViewMngrFn_GoToView(new EMAIL_InitialSetupView(from), nullptr);
}
