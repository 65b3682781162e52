// The account setup screens in the test's own process, on a fresh store: the menu with its send and
// receive screens, their defaults and checks, what reaches the account store, editing with the
// warnings, the storage place, the mailbox list with presets and the preset mailbox screen.
#include "emailapplication.h"
#include "emailinitialsetup.h"
#include "emailnoticonfig.h"
#include "emailserversetup.h"
#include "emaildatalink.h"
#include "emailimapclient.h"
#include "emailregistry.h"
#include "phonepath.h"
#include "shellcommand.h"
#include "qpopupmenu.h"
#include "screenshot.h"
#include "setupsetmanager.h"
#include "uns.h"
#include "uidriver.h"
#include "utillabel.h"
#include "utillistbox.h"
#include "viewsfixture.h"
#include "zconfig.h"
#include "zmultilineedit.h"
#include "zpushbutton.h"

#include <QCheckBox>
#include <QFile>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QRadioButton>

#include <functional>

namespace {

const QString kTests = QString::fromUtf8(MAILCLIENT_TESTS_DIR);

class AccountSetup : public MailViewTest {
protected:
    void SetUp() override
    {
        MailViewTest::SetUp();
        ZConfig defaults(ZConfig::getSettingDirectory() + "kelvo_vpushemail.cfg", true);
        defaults.writeEntry("Vpush Email Setting", "VPUSHEMAIL_ACCOUNT_EDITABLE", 1);
        ASSERT_TRUE(defaults.flush());
    }
    static QWidget *front()
    {
        MSGCTR_UI_View *top = MSGCTR_UI_ViewMngr::obj()->top();
        return top ? top->getMyWidget() : nullptr;
    }
    template <class T> static T *field(const char *name)
    {
        T *w = front() ? front()->findChild<T *>(QString::fromLatin1(name)) : nullptr;
        EXPECT_TRUE(w) << name;
        return w;
    }
    static QString text(const char *name)
    {
        QWidget *w = front()->findChild<QWidget *>(QString::fromLatin1(name));
        if (auto *e = qobject_cast<ZMultiLineEdit *>(w))
            return e->text();
        if (auto *l = qobject_cast<QLineEdit *>(w))
            return l->text();
        if (auto *c = qobject_cast<QComboBox *>(w))
            return c->currentText();
        return QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
    }
    static void setText(const char *name, const QString &t)
    {
        QWidget *w = front()->findChild<QWidget *>(QString::fromLatin1(name));
        if (auto *e = qobject_cast<ZMultiLineEdit *>(w))
            e->setText(t);
        else if (auto *l = qobject_cast<QLineEdit *>(w))
            l->setText(t);
        else
            ADD_FAILURE() << name;
    }
    static void press(const char *name) { field<QAbstractButton>(name)->click(); }
    static void openRow(const char *name) { QMetaObject::invokeMethod(field<UTIL_Label>(name), "clicked"); }
    static void ok() { static_cast<EMAIL_Screen *>(front())->middleKey()->click(); }
    static QString shot(const char *name)
    {
        QWidget *w = front();
        w->resize(240, 320);
        EXPECT_FALSE(saveScreenshot(w, QString::fromLatin1(name)).isEmpty());
        return UiDriver::visibleTexts(w).join(QLatin1Char('\n'));
    }
    static QString lastNotice() { return UiScript::shown().value(UiScript::shown().size() - 1); }

    // A new mailbox's menu on the stack.
    EMAIL_SetupView *openNew()
    {
        auto *view = new EMAIL_SetupView();
        view->setMode(EMAIL_SetupView::ModeNew);
        MSGCTR_UI_ViewMngrFn_GoToView(view);
        return view;
    }
    void fillSend()
    {
        openRow("sendSetup");
        setText("server", "smtp.example.org");
        setText("email", "alice@example.org");
        setText("nickname", "Alice A");
        setText("port", "2525");
        press("sslNo");
        ok();
    }
    // Receive Setup's "Ok" with a password: the server refuses it (the refusal shows in the check's
    // progress and, once that is closed, on the screen, which stays with the record unchanged) or takes
    // it (the screen goes back). Returns whether the screen went back.
    static bool tryReceivePassword(const QString &password, const std::function<bool()> &onReceiveScreen)
    {
        UiScript::clear();
        setText("password", password);
        setText("reenter", password);
        ok();
        QString shown;
        const bool refused = waitFor(
            [&] {
                if (!onReceiveScreen())
                    return true;
                auto *progress = qobject_cast<UTIL_ProgressDialog *>(QApplication::activeModalWidget());
                shown = progress ? progress->labelText() : QString();
                return shown == "Password error";
            },
            60000) && onReceiveScreen();
        if (!refused)
            return !onReceiveScreen() && waitFor([] { return !QApplication::activeModalWidget(); }, 60000);
        if (auto *progress = qobject_cast<UTIL_ProgressDialog *>(QApplication::activeModalWidget()))
            progress->cancel();
        EXPECT_TRUE(waitFor([] { return !QApplication::activeModalWidget(); }, 60000));
        EXPECT_TRUE(waitFor([] { return !UiScript::shown().filter("ZMessageBox").isEmpty(); }, 10000));
        EXPECT_EQ(UiScript::shown().filter("ZMessageBox").join(" | ").toStdString(), "ZMessageBox: Password error");
        return !onReceiveScreen();
    }
    // With a port, the server is a plain one on the loopback.
    void fillReceive(bool imap, int port = 0)
    {
        openRow("receiveSetup");
        auto *type = field<QComboBox>("type");
        type->setCurrentIndex(imap ? 1 : 0);
        emit type->activated(imap ? 1 : 0);
        setText("server", port ? "localhost" : imap ? "imap.example.org" : "pop.example.org");
        if (port) {
            setText("port", QString::number(port));
            press("sslNo");
        }
        setText("user", "alice");
        setText("password", "pw1");
        setText("reenter", "pw1");
        ok();
    }
};

// Nothing is stored before the menu's "Ok"; then every screen's values are in the account store.
TEST_F(AccountSetup, NewPop3AccountReachesTheStore)
{
    EMAIL_SetupView *view = openNew();
    const QString menu = shot("setup-menu");
    for (const char *row : {"Mailbox Name:", "Send setup", "Receive setup", "Compose setup", "Connection setup",
                            "Advantaged setup"})
        EXPECT_TRUE(menu.contains(row)) << row;

    // Incomplete: the screen stays with the reason.
    ok();
    EXPECT_EQ("ZMessageBox: The Setup of the Send is not Complete yet", lastNotice().toStdString());
    EXPECT_EQ(view, MSGCTR_UI_ViewMngr::obj()->top());

    openRow("sendSetup");
    const QString send = shot("setup-send");
    EXPECT_TRUE(send.contains("Send Setup"));
    EXPECT_EQ("465", text("port").toStdString());
    EXPECT_TRUE(field<QRadioButton>("authOn")->isChecked());
    EXPECT_TRUE(field<QCheckBox>("sameAsReceive")->isChecked());
    EXPECT_FALSE(field<ZMultiLineEdit>("user")->isEnabled());
    EXPECT_TRUE(field<QRadioButton>("sslYes")->isChecked());
    press("authOff");
    EXPECT_FALSE(field<QCheckBox>("sameAsReceive")->isEnabled());
    static_cast<EMAIL_Screen *>(front())->rightKey()->click();
    EXPECT_FALSE(view->isSendSetupDone()) << "Back stores nothing";
    fillSend();
    EXPECT_EQ(view, MSGCTR_UI_ViewMngr::obj()->top());

    ok();
    EXPECT_EQ("ZMessageBox: The Setup of the Receive is not Complete yet", lastNotice().toStdString());
    openRow("receiveSetup");
    const QString receive = shot("setup-receive-pop3");
    EXPECT_TRUE(receive.contains("Keep on Server"));
    EXPECT_EQ("995", text("port").toStdString());
    EXPECT_EQ("100K", text("sizeLimit").toStdString());
    EXPECT_TRUE(field<QCheckBox>("keepOnServer")->isChecked());
    EXPECT_TRUE(field<QCheckBox>("autoRetrieve")->isChecked());
    EXPECT_FALSE(field<QCheckBox>("autoAttach")->isChecked());
    EXPECT_FALSE(receive.contains("pw1"));
    // The password rows' labels lie over their fields, not hidden under them.
    for (QLabel *l : front()->findChildren<QLabel *>())
        if (l->text().endsWith("Password:")) {
            EXPECT_EQ(l, l->parentWidget()->childAt(l->geometry().center())) << l->text().toStdString();
        }
    static_cast<EMAIL_Screen *>(front())->rightKey()->click();
    fillReceive(false);
    EXPECT_EQ(0, mgr()->getCountOfAccounts());

    // Storage place: the phone, and the memory card when one is in.
    openRow("advantagedSetup");
    EXPECT_TRUE(shot("setup-storage").contains("Save email to:"));
    EXPECT_EQ(EMAIL_DirUtility::isCardInserted() ? 2 : 1, field<QComboBox>("place")->count());
    ok();

    setText("name", "Alice");
    UiScript::push(0);   // "No Network Profile set up, coninue?" > Ok
    ok();
    EXPECT_TRUE(lastNotice().contains("No Network Profile set up, coninue?"));
    ASSERT_EQ(1, mgr()->getCountOfAccounts());
    const EMAIL_STRUCT_ACCOUNTINFO_S a = mgr()->getAccountInfo(view->accountId());
    EXPECT_EQ("Alice", name(a.head.AccountName).toStdString());
    EXPECT_EQ(EMAIL_SERVER_POP3, a.head.ReceiveServerType);
    EXPECT_EQ("smtp.example.org", a.body.smtp.SmtpServerName.toStdString());
    EXPECT_EQ(2525u, a.body.smtp.SmtpServerPort);
    EXPECT_EQ(0, a.body.smtp.IsSendUseSSL);
    EXPECT_EQ("alice@example.org", a.body.composing.EmailAddress.toStdString());
    EXPECT_EQ("Alice A", a.body.composing.NickName.toStdString());
    EXPECT_EQ("pop.example.org", a.body.pop3.ReceiveServerName.toStdString());
    EXPECT_EQ(995u, a.body.pop3.ReceiveServerPort);
    EXPECT_EQ(1, a.body.pop3.IsReceiveUseSSL);
    EXPECT_EQ("alice", a.body.pop3.UserName.toStdString());
    EXPECT_EQ("pw1", a.body.pop3.Password.toStdString());
    EXPECT_EQ(102400u, a.body.pop3.MessageSize);
    EXPECT_EQ(1, a.body.pop3.IsKeptOnServer);
    EXPECT_EQ(1, a.body.base.AutoRetrieve);
    EXPECT_EQ(1, a.body.base.IsSaveMailToPhone);
    EXPECT_TRUE(a.body.imap.ImapSentItemsPath.isEmpty());
}

// The send screen's checks, each leaving the screen open with its input.
TEST_F(AccountSetup, SendScreenChecks)
{
    openNew();
    openRow("sendSetup");
    const struct {
        const char *server, *email, *port;
        bool credentials;
        const char *user, *password, *reenter, *error;
    } cases[] = {
        {"   ", "a@b", "25", false, "", "", "", "The server name must not be empty"},
        {"h", "", "25", false, "", "", "", "The email must not be empty"},
        {"h", "@b", "25", false, "", "", "", "Invalid email address:@b"},
        {"h", "a@", "25", false, "", "", "", "Invalid email address:a@"},
        {"h", "a@b", "", false, "", "", "", "The server's port must not be empty"},
        {"h", "a@b", "0", false, "", "", "", "The server's port must between 0 and 65535"},
        {"h", "a@b", "65535", false, "", "", "", "The server's port must between 0 and 65535"},
        {"h", "a@b", "25", true, "", "x", "x", "The user name must not be empty"},
        {"h", "a@b", "25", true, "u", "x", "y",
         "The passwords you typed do no match. Type the password in both text fields."},
    };
    for (const auto &c : cases) {
        setText("server", c.server);
        setText("email", c.email);
        setText("port", c.port);
        press(c.credentials ? "authOn" : "authOff");
        if (c.credentials)
            field<QCheckBox>("sameAsReceive")->setChecked(false);
        setText("user", c.user);
        setText("password", c.password);
        setText("reenter", c.reenter);
        ok();
        EXPECT_EQ(std::string("ZMessageBox: ") + c.error, lastNotice().toStdString());
        ASSERT_TRUE(qobject_cast<EMAIL_SendSetupView *>(MSGCTR_UI_ViewMngr::obj()->top()));
    }
    EXPECT_TRUE(text("password").isEmpty()) << "differing passwords are cleared";
    // Accepted: no "@" at all, a port written with leading zeros, the server kept with its blanks.
    setText("server", " host ");
    setText("email", "alice");
    setText("port", "00025");
    press("authOff");
    ok();
    auto *setup = qobject_cast<EMAIL_SetupView *>(MSGCTR_UI_ViewMngr::obj()->top());
    ASSERT_TRUE(setup);
    EMAIL_STRUCT_SEND_SETUP_S s;
    ASSERT_TRUE(setup->getSendSetup(s));
    EXPECT_EQ(" host ", s.serverName.toStdString());
    EXPECT_EQ(25u, s.port);
    EXPECT_EQ(0, s.auth);
}

// The receive screen: IMAP controls and their path checks, ports, and what the view gets.
TEST_F(AccountSetup, ImapReceiveScreen)
{
    EMAIL_SetupView *view = openNew();
    fillSend();
    openRow("receiveSetup");
    auto *type = field<QComboBox>("type");
    type->setCurrentIndex(1);
    emit type->activated(1);
    const QString imap = shot("setup-receive-imap");
    for (const char *t : {"Check All Folders", "Root Folder Path:", "Save Special Folder", "Sent Items", "Drafts"})
        EXPECT_TRUE(imap.contains(t)) << t;
    EXPECT_EQ("993", text("port").toStdString());
    setText("server", "imap.example.org");
    setText("user", "alice");
    const struct {
        const char *sent, *drafts, *port, *error;
    } cases[] = {
        {"", "Drafts", "993", "Sent items path must not be empty"},
        {"a.b", "Drafts", "993", "Sent items path can't contain \\, / and ."},
        {"Sent", "x/y", "993", "Drafts path can't contain \\, / and ."},
        {"Sent", "", "993", "Drafts path must not be empty"},
        {"Sent", "Drafts", "65535", "The server's port must be between 1 and 65534"},
        {"Sent", "Drafts", "0", "The server's port must be between 1 and 65534"},
    };
    for (const auto &c : cases) {
        setText("sentPath", c.sent);
        setText("draftsPath", c.drafts);
        setText("port", c.port);
        ok();
        EXPECT_EQ(std::string("ZMessageBox: ") + c.error, lastNotice().toStdString());
    }
    // Without special folders the paths are taken unchecked.
    field<QCheckBox>("saveSpecial")->setChecked(false);
    EXPECT_FALSE(field<ZMultiLineEdit>("sentPath")->isEnabled());
    setText("sentPath", "a.b");
    setText("port", "143");
    press("sslNo");
    ok();
    ASSERT_EQ(view, MSGCTR_UI_ViewMngr::obj()->top());
    EMAIL_STRUCT_RECEIVE_SETUP_S r;
    ASSERT_TRUE(view->getReceiveSetup(r));
    EXPECT_EQ(EMAIL_SERVER_IMAP, r.serverType);
    EXPECT_EQ(143u, r.port);
    EXPECT_EQ(0, r.storeToSpecialFolders);
    EXPECT_EQ("a.b", r.sentItemsPath.toStdString());
    EXPECT_EQ(0, r.autoRetrieve);

    // Opened again, the screen shows the IMAP values; choosing POP3 gives the POP3 defaults.
    openRow("receiveSetup");
    EXPECT_EQ("IMAP", text("type").toStdString());
    EXPECT_EQ("143", text("port").toStdString());
    type = field<QComboBox>("type");
    type->setCurrentIndex(0);
    emit type->activated(0);
    EXPECT_EQ("995", text("port").toStdString());
    EXPECT_TRUE(text("server").isEmpty());
}

// Editing: unchanged goes back at once, a changed type warns, "Delete Account" removes it.
TEST_F(AccountSetup, EditWarnAndDelete)
{
    // A new mailbox's password is tried on its server before the screen hands it on.
    PeerDir dir;
    TestPki pki(dir);
    ASSERT_TRUE(pki.ok);
    DovecotPeer dovecot(dir, pki, {{"alice", "pw1"}});
    ASSERT_TRUE(dovecot.start()) << dovecot.log().toStdString();
    EMAIL_SetupView *view = openNew();
    view->useDefaultNetworkProfile();
    fillSend();
    fillReceive(true, dovecot.imapPort);
    ASSERT_TRUE(waitFor([&] { return MSGCTR_UI_ViewMngr::obj()->top() == view && !QApplication::activeModalWidget(); },
                        60000))
        << UiScript::shown().join(" | ").toStdString();
    setText("name", "Work");
    ok();
    ASSERT_EQ(1, mgr()->getCountOfAccounts());
    const u32 id = view->accountId();
    while (MSGCTR_UI_ViewMngr::obj()->top())
        MSGCTR_UI_ViewMngr::obj()->remove(MSGCTR_UI_ViewMngr::obj()->top());

    auto openEdit = [&] {
        auto *edit = new EMAIL_SetupView();
        edit->setMode(EMAIL_SetupView::ModeEdit);
        edit->loadAccount(id);
        MSGCTR_UI_ViewMngrFn_GoToView(edit);
        return edit;
    };
    EMAIL_SetupView *edit = openEdit();
    EXPECT_EQ("Work", text("name").toStdString());
    QString warning;
    EXPECT_TRUE(edit->isUnchanged(warning));
    setText("name", "Job");
    openRow("sendSetup");   // keeps the name in the view
    ok();
    edit->storeAccountName(edit->getAccountName());
    EXPECT_FALSE(edit->isUnchanged(warning));
    EXPECT_TRUE(warning.isEmpty());
    // The type changes to POP3: the menu asks first; CANCEL keeps the account as it is.
    fillReceive(false);
    UiScript::push(1);
    ok();
    EXPECT_TRUE(lastNotice().contains("Because receive server's type has been changed")) << UiScript::shown().join("|").toStdString();
    EXPECT_EQ(EMAIL_SERVER_IMAP, mgr()->getAccountInfo(id).head.ReceiveServerType);
    UiScript::push(0);
    ok();
    EXPECT_TRUE(waitFor([&] { return mgr()->getAccountInfo(id).head.ReceiveServerType == EMAIL_SERVER_POP3; }, 30000));
    EXPECT_EQ("Job", name(mgr()->getAccountInfo(id).head.AccountName).toStdString());

    // Edits left with the menu's back key reach nothing: the stored account stays as it was.
    const EMAIL_STRUCT_ACCOUNTINFO_S before = mgr()->getAccountInfo(id);
    openEdit();
    setText("name", "Dropped");
    fillReceive(true);
    static_cast<EMAIL_Screen *>(front())->rightKey()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const EMAIL_STRUCT_ACCOUNTINFO_S after = mgr()->getAccountInfo(id);
    EXPECT_TRUE(after == before);
    EXPECT_EQ("Job", name(after.head.AccountName).toStdString());
    EXPECT_EQ(EMAIL_SERVER_POP3, after.head.ReceiveServerType);

    // Deleting removes that account only; another one and its messages stay.
    const u32 other = addAccount("Other", EMAIL_SERVER_POP3, "other@example.org");
    const QByteArray kept = "From: a@example.net\r\nSubject: kept\r\n\r\nbody\r\n";
    u32 msg = 0;
    ASSERT_EQ(0, folderOf(other, EMAIL_FOLDER_INBOX)->addMessageFromFile(sandbox.writeFile("/tmp/kept.eml", kept), msg, 0));
    ASSERT_EQ(2, mgr()->getCountOfAccounts());
    openEdit();
    UiScript::push(0);   // "Delete Email Account" > Ok
    QMetaObject::invokeMethod(static_cast<EMAIL_Screen *>(front())->menu(), "activated", Q_ARG(int, 1));
    EXPECT_TRUE(waitFor([&] { return mgr()->getCountOfAccounts() == 1; }, 30000));
    EXPECT_EQ(nullptr, mgr()->getAccountByID(id));
    ASSERT_NE(nullptr, mgr()->getAccountByID(other));
    EXPECT_EQ("Other", name(mgr()->getAccountInfo(other).head.AccountName).toStdString());
    QList<u32> ids;
    folderOf(other, EMAIL_FOLDER_INBOX)->getMessageIDList(ids);
    EXPECT_EQ(QList<u32>{msg}, ids);
    QString file;
    ASSERT_EQ(0, folderOf(other, EMAIL_FOLDER_INBOX)->getMessagePath(msg, file));
    EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    EMAIL_ConCtlManager::releaseConnection();
}

// The mailbox list with presets: the chooser lists "Setup Manually" and each preset; the preset
// screen checks its entries and stores the preset's account with the user's name and password.
TEST_F(AccountSetup, PresetMailbox)
{
    {
        SETUP_SET_Manager set(64, true);
        set.writeEntry("Email_Account_Number", "account_number", 2);
        set.writeEntry("email_account1", "accountName", "Carrier");
        set.writeEntry("email_account1", "smtpServerName", "smtp.carrier.example");
        set.writeEntry("email_account1", "emailAddress", "carrier.example");
        set.writeEntry("email_account1", "receiveServerName", "imap.carrier.example");
        set.writeEntry("email_account1", "receiveServerType", 1);
        set.writeEntry("email_account2", "accountName", "Broken");
        ASSERT_TRUE(set.flush());
    }
    auto *list = new EMAIL_InitialSetupView();
    MSGCTR_UI_ViewMngrFn_GoToView(list);
    EXPECT_TRUE(waitFor([] { return qobject_cast<EMAIL_WelcomeView *>(MSGCTR_UI_ViewMngr::obj()->top()); }, 10000))
        << "no mailbox: the welcome screen on top";
    EXPECT_TRUE(shot("setup-welcome").contains("Welcome to use Push Email!"));
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(front());
    ASSERT_EQ(list, MSGCTR_UI_ViewMngr::obj()->top());
    QMetaObject::invokeMethod(front(), "slotAddButtonClicked");
    auto *choice = qobject_cast<EMAIL_ChoiceSetupTypeView *>(MSGCTR_UI_ViewMngr::obj()->top());
    ASSERT_TRUE(choice);
    const QString rows = shot("setup-choice");
    EXPECT_TRUE(rows.contains("Setup Manually"));
    EXPECT_TRUE(rows.contains("Carrier"));
    EXPECT_TRUE(rows.contains("Broken"));

    auto choose = [&](int row) {
        auto *l = field<UTIL_ListBox>("setupTypes");
        emit l->clicked(l->rowAt(row));
        ok();
    };
    choose(2);
    EXPECT_TRUE(shot("setup-preset-broken").contains("Mailbox:Broken"));
    setText("user", "bob");
    ok();
    EXPECT_TRUE(lastNotice().contains("incomplete")) << lastNotice().toStdString();
    EXPECT_EQ(0, mgr()->getCountOfAccounts());
    static_cast<EMAIL_Screen *>(front())->rightKey()->click();

    choose(1);
    EXPECT_TRUE(shot("setup-preset").contains("Mailbox:Carrier"));
    ok();
    EXPECT_EQ("ZMessageBox: The user name must not be empty", lastNotice().toStdString());
    setText("user", "bob");
    setText("reenter", "x");
    ok();
    EXPECT_EQ("ZMessageBox: The password must not be empty", lastNotice().toStdString());
    EXPECT_EQ("x", text("reenter").toStdString());
    setText("password", "y");
    ok();
    EXPECT_TRUE(lastNotice().contains("are not match"));
    EXPECT_TRUE(text("password").isEmpty() && text("reenter").isEmpty());
    setText("password", "pw");
    setText("reenter", "pw");
    ok();
    ASSERT_EQ(1, mgr()->getCountOfAccounts());
    EXPECT_EQ(list, MSGCTR_UI_ViewMngr::obj()->top()) << "the chooser removed itself";
    QList<EMAIL_STRUCT_ACCOUNT_NAME_ID_T> accounts;
    u32 def = 0;
    mgr()->getAccountNameIdList(accounts, def);
    const EMAIL_STRUCT_ACCOUNTINFO_S a = mgr()->getAccountInfo(accounts.value(0).id);
    EXPECT_EQ("Carrier", name(a.head.AccountName).toStdString());
    EXPECT_EQ(EMAIL_SERVER_IMAP, a.head.ReceiveServerType);
    EXPECT_EQ("bob@carrier.example", a.body.composing.EmailAddress.toStdString());
    EXPECT_EQ("bob", a.body.imap.UserName.toStdString());
    EXPECT_EQ("pw", a.body.imap.Password.toStdString());
    EXPECT_TRUE(shot("setup-mailboxes").contains("Carrier"));
}

// Without the carrier's permission the servers are locked (the nickname stays editable); the push
// settings that ./run.sh gives a new phone unlock them.
TEST_F(AccountSetup, CarrierLock)
{
    const QString cfg = ZConfig::getSettingDirectory() + "kelvo_vpushemail.cfg";
    ASSERT_TRUE(QFile::remove(cfg));
    EXPECT_TRUE(EMAIL_isAccountSetupLocked());
    openNew();
    openRow("sendSetup");
    EXPECT_FALSE(field<ZMultiLineEdit>("server")->isEnabled());
    EXPECT_FALSE(field<QRadioButton>("sslYes")->isEnabled());
    EXPECT_TRUE(field<ZMultiLineEdit>("nickname")->isEnabled());
    shot("setup-send-locked");
    static_cast<EMAIL_Screen *>(front())->rightKey()->click();
    openRow("receiveSetup");
    EXPECT_FALSE(field<ZMultiLineEdit>("server")->isEnabled());
    EXPECT_TRUE(field<QLineEdit>("password")->isEnabled());
    static_cast<EMAIL_Screen *>(front())->rightKey()->click();

    ASSERT_TRUE(QFile::copy(kTests + "/../samples/kelvo_vpushemail.cfg", cfg));
    EXPECT_FALSE(EMAIL_isAccountSetupLocked());
    openRow("sendSetup");
    EXPECT_TRUE(field<ZMultiLineEdit>("server")->isEnabled());
}

// Deleting a mailbox withdraws its own new-mail notice and the client's receive error notices
// (posted under the client's number -1); another mailbox's new-mail notice, the push account
// notice and another program's notice under -1 stay.
TEST_F(AccountSetup, DeletingAMailboxWithdrawsItsNoticeAndTheErrorNotices)
{
    EMAIL_STRUCT_ACCOUNTINFO_S gone = account("Gone", EMAIL_SERVER_POP3);
    EMAIL_STRUCT_ACCOUNTINFO_S kept = account("Kept", EMAIL_SERVER_POP3);
    for (EMAIL_STRUCT_ACCOUNTINFO_S *a : {&gone, &kept}) {
        ASSERT_EQ(0, mgr()->addAccountRecord(*a));
        ASSERT_EQ(0, mgr()->addAccount(*a));
    }
    const QString mail = QString::fromLatin1(EMAIL_NOTICE_APP_ID);
    const auto post = [](const QString &app, int posterNo, const QString &text) {
        UNS_Item notice;
        notice.eventKind = 5;
        notice.appUuid = app;
        notice.posterNo = posterNo;
        notice.text = text;
        int item = -1;
        EXPECT_EQ(0, UNS_AddItem(notice, &item));
        return item;
    };
    EMAIL_NotiConfig *registry = EMAIL_NotiConfig::instance();
    registry->addAccountItem(gone.head.id, post(mail, 1, "gone: new email"));
    registry->addAccountItem(kept.head.id, post(mail, 2, "kept: new email"));
    post(mail, -1, "password error gone@example.org");
    post(mail, -1, "receive error kept@example.org");
    post(mail, -2, "New PushEmail account");
    post("{another-program}", -1, "missed call");
    UNS_Item call;
    call.eventKind = 3;
    call.appUuid = mail;
    ASSERT_EQ(0, UNS_AddItem(call, nullptr));
    EMAIL_SetupView view;
    view.setMode(EMAIL_SetupView::ModeEdit);
    view.loadAccount(gone.head.id);
    ASSERT_EQ(0, view.removeAccount());
    QStringList left;
    for (const UNS_Item &i : UNS_ListItems())
        left << i.text;
    EXPECT_EQ(left, (QStringList{"kept: new email", "New PushEmail account", "missed call", ""}));
    EXPECT_EQ(registry->findAccountItem(gone.head.id), 0u);
    EXPECT_NE(registry->findAccountItem(kept.head.id), 0u);
    EMAIL_NotiConfig::release();
}

// A new POP3 mailbox withdraws a new-mail notice left for it: the first registry entry naming its
// address (any case) or its user and server (the server in any case). Other entries stay.
TEST_F(AccountSetup, NewPop3AccountWithdrawsTheNoticeLeftForIt)
{
    int items[4] = {-1, -1, -1, -1};
    for (int &item : items) {
        UNS_Item notice;
        notice.eventKind = 5;
        notice.text = "1 new email";
        ASSERT_EQ(0, UNS_AddItem(notice, &item));
    }
    {
        ZConfig registry(EMAIL_NotiConfig::filePath());
        registry.writeEntry("NOTI", "ITEM", QStringList{"1", "2", "5", "7"}, QLatin1Char(','));
        registry.writeEntry("NOTI_1", "EMAILADDR", "carol@example.org");
        registry.writeEntry("NOTI_1", "ITEMNO", items[0]);
        registry.writeEntry("NOTI_2", "USER", "alice");
        registry.writeEntry("NOTI_2", "HOST", "other.example.org");
        registry.writeEntry("NOTI_2", "ITEMNO", items[1]);
        registry.writeEntry("NOTI_5", "EMAILADDR", "ALICE@Example.org");
        registry.writeEntry("NOTI_5", "ITEMNO", items[2]);
        registry.writeEntry("NOTI_7", "USER", "alice");
        registry.writeEntry("NOTI_7", "HOST", "POP.example.org");
        registry.writeEntry("NOTI_7", "ITEMNO", items[3]);
        ASSERT_TRUE(registry.flush());
    }
    EMAIL_NotiConfig::release();
    EMAIL_SetupView store;
    store.setMode(EMAIL_SetupView::ModeNew);
    EMAIL_STRUCT_ACCOUNTINFO_S &info = store.accountInfo();
    EMAIL_ACCOUNT_initAccountInfo(info);
    info.head.ReceiveServerType = EMAIL_SERVER_POP3;
    info.body.composing.EmailAddress = "alice@example.org";
    info.body.pop3.UserName = "alice";
    info.body.pop3.ReceiveServerName = "pop.example.org";
    ASSERT_EQ(0, store.saveNewAccount());
    QList<int> left;
    UNS_ListItems(&left);
    EXPECT_EQ(left, (QList<int>{items[0], items[1], items[3]}));
    // The user and server entry is the next to go; a user on another server and empty names match
    // nothing.
    EMAIL_NotiConfig *registry = EMAIL_NotiConfig::instance();
    EXPECT_EQ(registry->removeItem("alice", "pop.EXAMPLE.org", ""), items[3]);
    EXPECT_EQ(registry->removeItem("alice", "", ""), -1);
    EXPECT_EQ(registry->removeItem("", "", ""), -1);
    EXPECT_EQ(registry->removeItem("Alice", "other.example.org", ""), -1);
    EXPECT_EQ(registry->removeItem("alice", "other.example.org", "nobody@example.org"), items[1]);
    EMAIL_NotiConfig::release();

    // An entry that recorded no notice goes without naming one: its own number may be another
    // program's notice, which stays.
    int other = -1;
    UNS_Item call;
    call.eventKind = 1;
    call.text = "1 missed call";
    ASSERT_EQ(0, UNS_AddItem(call, &other));
    {
        ZConfig file(EMAIL_NotiConfig::filePath());
        file.writeEntry("NOTI", "ITEM", QStringList{"1", QString::number(other)}, QLatin1Char(','));
        file.writeEntry("NOTI_" + QString::number(other), "EMAILADDR", "bob@example.org");
        ASSERT_TRUE(file.flush());
    }
    EMAIL_SetupView second;
    second.setMode(EMAIL_SetupView::ModeNew);
    EMAIL_STRUCT_ACCOUNTINFO_S &bob = second.accountInfo();
    EMAIL_ACCOUNT_initAccountInfo(bob);
    bob.head.ReceiveServerType = EMAIL_SERVER_POP3;
    bob.body.composing.EmailAddress = "Bob@example.org";
    bob.body.pop3.UserName = "bob";
    bob.body.pop3.ReceiveServerName = "pop.example.org";
    ASSERT_EQ(0, second.saveNewAccount());
    left.clear();
    UNS_ListItems(&left);
    EXPECT_EQ(left, (QList<int>{items[0], items[1], items[3], other}));
    EXPECT_EQ(ZConfig(EMAIL_NotiConfig::filePath()).readListEntry("NOTI", "ITEM", QLatin1Char(',')),
              QStringList{"1"});
    EMAIL_NotiConfig::release();
}

// A changed password of a stored POP3 mailbox is tried on its server (Dovecot, over TLS) before
// the screen hands it on: a refused one keeps the screen and the stored record, and once the
// check's progress is closed the screen names the refusal; an accepted one reaches the setup view. An unchanged password is not tried.
TEST_F(AccountSetup, ChangedPop3PasswordIsCheckedOnTheServer)
{
    PeerDir dir;
    TestPki pki(dir);
    ASSERT_TRUE(pki.ok);
    qputenv("KELVO_TLS_CA_FILE", pki.caFile.toLocal8Bit());
    DovecotPeer dovecot(dir, pki, {{"alice", "secret"}});
    ASSERT_TRUE(dovecot.start()) << dovecot.log().toStdString();
    EMAIL_STRUCT_ACCOUNTINFO_S a = account("Alice", EMAIL_SERVER_POP3);
    a.body.base.NetworkProfile = "internet";
    a.body.composing.EmailAddress = "alice"; // the POP3 login is the address setting
    a.body.pop3.ReceiveServerName = "localhost";
    a.body.pop3.ReceiveServerPort = dovecot.pop3sPort;
    a.body.pop3.IsReceiveUseSSL = 1;
    a.body.pop3.UserName = "alice";
    a.body.pop3.Password = "old";
    ASSERT_EQ(0, mgr()->addAccountRecord(a));
    ASSERT_EQ(0, mgr()->addAccount(a));
    auto *edit = new EMAIL_SetupView();
    edit->setMode(EMAIL_SetupView::ModeEdit);
    edit->loadAccount(a.head.id);
    MSGCTR_UI_ViewMngrFn_GoToView(edit);
    const auto receivePassword = [edit] {
        EMAIL_STRUCT_RECEIVE_SETUP_S r;
        return edit->getReceiveSetup(r) ? r.password : QString("<none>");
    };
    const auto onReceiveScreen = [] { return qobject_cast<EMAIL_ReceiveSetupWidget *>(front()) != nullptr; };

    openRow("receiveSetup");
    ASSERT_TRUE(onReceiveScreen());
    setText("password", "wrong");
    setText("reenter", "wrong");
    UiScript::clear();
    ok();
    // The server's refusal shows in the check's progress until the user closes it.
    QString shown;
    EXPECT_TRUE(waitFor(
        [&] {
            auto *progress = qobject_cast<UTIL_ProgressDialog *>(QApplication::activeModalWidget());
            shown = progress ? progress->labelText() : QString();
            return shown == "Password error";
        },
        60000))
        << shown.toStdString();
    if (auto *progress = qobject_cast<UTIL_ProgressDialog *>(QApplication::activeModalWidget()))
        progress->cancel();
    ASSERT_TRUE(waitFor([] { return !QApplication::activeModalWidget(); }, 60000));
    // The screen heard the refusal from the check itself and says why it stays.
    EXPECT_TRUE(waitFor([] { return !UiScript::shown().filter("ZMessageBox").isEmpty(); }, 10000));
    EXPECT_EQ(UiScript::shown().filter("ZMessageBox").join(" | ").toStdString(), "ZMessageBox: Password error");
    EXPECT_TRUE(onReceiveScreen()) << "a refused password keeps the screen";
    EXPECT_EQ("old", receivePassword().toStdString());
    EXPECT_EQ("old", mgr()->getAccountInfo(a.head.id).body.pop3.Password.toStdString());

    UiScript::clear();
    setText("password", "secret");
    setText("reenter", "secret");
    ok();
    ASSERT_TRUE(waitFor([&] { return !onReceiveScreen() && !QApplication::activeModalWidget(); }, 60000))
        << UiScript::shown().join(" | ").toStdString();
    EXPECT_EQ("secret", receivePassword().toStdString());
    EXPECT_TRUE(UiScript::shown().filter("ZMessageBox").isEmpty()) << UiScript::shown().join(" | ").toStdString();

    // Unchanged: handed on at once, without the server (it is gone now).
    dovecot.stop();
    openRow("receiveSetup");
    ok();
    EXPECT_FALSE(onReceiveScreen());
    EMAIL_ConCtlManager::releaseConnection();
    deleteProtocolClients();
}

// An IMAP mailbox's changed password is tried over IMAP with its user name (its address is not
// its login here), on a connection of its own: refused, the stored record stays; taken, it reaches
// the setup view.
TEST_F(AccountSetup, ChangedImapPasswordIsCheckedWithTheUserName)
{
    PeerDir dir;
    TestPki pki(dir);
    ASSERT_TRUE(pki.ok);
    qputenv("KELVO_TLS_CA_FILE", pki.caFile.toLocal8Bit());
    DovecotPeer dovecot(dir, pki, {{"alice", "secret"}});
    ASSERT_TRUE(dovecot.start()) << dovecot.log().toStdString();
    EMAIL_STRUCT_ACCOUNTINFO_S a = dovecot.imapAccount("Work");
    a.body.base.NetworkProfile = "internet";
    a.body.composing.EmailAddress = "alice.smith@example.org";
    a.body.imap.Password = "old";
    ASSERT_EQ(0, mgr()->addAccountRecord(a));
    ASSERT_EQ(0, mgr()->addAccount(a));
    auto *edit = new EMAIL_SetupView();
    edit->setMode(EMAIL_SetupView::ModeEdit);
    edit->loadAccount(a.head.id);
    MSGCTR_UI_ViewMngrFn_GoToView(edit);
    const auto onReceiveScreen = [] { return qobject_cast<EMAIL_ReceiveSetupWidget *>(front()) != nullptr; };
    const auto receivePassword = [edit] {
        EMAIL_STRUCT_RECEIVE_SETUP_S r;
        return edit->getReceiveSetup(r) ? r.password : QString("<none>");
    };
    openRow("receiveSetup");
    ASSERT_EQ("IMAP", text("type").toStdString());
    EXPECT_FALSE(tryReceivePassword("wrong", onReceiveScreen));
    EXPECT_TRUE(onReceiveScreen());
    EXPECT_EQ("old", receivePassword().toStdString());
    EXPECT_EQ("old", mgr()->getAccountInfo(a.head.id).body.imap.Password.toStdString());
    EXPECT_TRUE(tryReceivePassword("secret", onReceiveScreen)) << UiScript::shown().join(" | ").toStdString();
    EXPECT_EQ("secret", receivePassword().toStdString());
    EXPECT_TRUE(UiScript::shown().filter("ZMessageBox").isEmpty()) << UiScript::shown().join(" | ").toStdString();
    // The check left the IMAP job's own session alone: it never made one.
    EXPECT_EQ(0u, getIMAPClient()->lastTag());
    EMAIL_ConCtlManager::releaseConnection();
    deleteProtocolClients();
}

// A mailbox not stored yet: its password is tried on the server being set up (POP3 with the
// address from Send Setup, IMAP with the user name), over the profile it is set up with. Without
// a profile, or a POP3 mailbox without its address yet, there is nothing to try and the screen hands
// the password on at once.
TEST_F(AccountSetup, NewMailboxPasswordIsTriedOnItsServer)
{
    PeerDir dir;
    TestPki pki(dir);
    ASSERT_TRUE(pki.ok);
    DovecotPeer dovecot(dir, pki, {{"alice@example.org", "secret"}, {"alice", "secret"}});
    ASSERT_TRUE(dovecot.start()) << dovecot.log().toStdString();
    const auto onReceiveScreen = [] { return qobject_cast<EMAIL_ReceiveSetupWidget *>(front()) != nullptr; };
    for (bool imap : {false, true}) {
        SCOPED_TRACE(imap ? "IMAP" : "POP3");
        EMAIL_SetupView *view = openNew();
        view->setNetworkProfile("internet");
        fillSend();
        openRow("receiveSetup");
        auto *type = field<QComboBox>("type");
        type->setCurrentIndex(imap ? 1 : 0);
        emit type->activated(imap ? 1 : 0);
        setText("server", "localhost");
        setText("port", QString::number(imap ? dovecot.imapPort : dovecot.pop3Port));
        press("sslNo");
        setText("user", "alice");
        EXPECT_FALSE(tryReceivePassword("wrong", onReceiveScreen));
        EMAIL_STRUCT_RECEIVE_SETUP_S r;
        EXPECT_FALSE(view->getReceiveSetup(r)) << "a refused password reaches nothing";
        EXPECT_TRUE(tryReceivePassword("secret", onReceiveScreen)) << UiScript::shown().join(" | ").toStdString();
        ASSERT_TRUE(view->getReceiveSetup(r));
        EXPECT_EQ("secret", r.password.toStdString());
        EXPECT_EQ(0, mgr()->getCountOfAccounts());
        while (MSGCTR_UI_ViewMngr::obj()->top())
            MSGCTR_UI_ViewMngr::obj()->remove(MSGCTR_UI_ViewMngr::obj()->top());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    dovecot.stop();
    // No profile, and a POP3 mailbox without its address: nothing is tried (the server is gone).
    for (bool withProfile : {false, true}) {
        EMAIL_SetupView *view = openNew();
        if (withProfile)
            view->setNetworkProfile("internet");
        else
            fillSend();
        fillReceive(false);
        EXPECT_EQ(view, MSGCTR_UI_ViewMngr::obj()->top()) << withProfile;
        EXPECT_EQ(nullptr, QApplication::activeModalWidget());
        EMAIL_STRUCT_RECEIVE_SETUP_S r;
        ASSERT_TRUE(view->getReceiveSetup(r));
        EXPECT_EQ("pw1", r.password.toStdString());
        MSGCTR_UI_ViewMngr::obj()->remove(view);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EMAIL_ConCtlManager::releaseConnection();
    deleteProtocolClients();
}

// While no mailbox exists, each refresh of the mailbox list finds its welcome screen already on the
// stack and shows no second one.
TEST_F(AccountSetup, WelcomeShownOnceWhileNoMailbox)
{
    MSGCTR_UI_ViewMngrFn_GoToView(new EMAIL_InitialSetupView());
    ASSERT_TRUE(waitFor([] { return qobject_cast<EMAIL_WelcomeView *>(MSGCTR_UI_ViewMngr::obj()->top()); }, 10000));
    mgr()->emitRefresh();
    mgr()->emitRefresh();
    QCoreApplication::processEvents();
    int welcomes = 0;
    for (MSGCTR_UI_View *v : MSGCTR_UI_ViewMngr::obj()->stack())
        welcomes += qobject_cast<EMAIL_WelcomeView *>(v) ? 1 : 0;
    EXPECT_EQ(1, welcomes);
    EXPECT_TRUE(qobject_cast<EMAIL_WelcomeView *>(MSGCTR_UI_ViewMngr::obj()->top()));
}

// The welcome screen on the 240x320 screen: the banner shows, and every line of the text is in view
// beside the vertical bar when the text needs one (a large font), with no horizontal bar.
TEST_F(AccountSetup, WelcomeScreenReadsOnTheSmallScreen)
{
    const ProgramAnswer gen = programResult(QStringLiteral("/usr/bin/python3"), {kTests + "/../../../tools/gen_icons.py",
                                                   Plat_fixedPath(QStringLiteral("/usr/res/icons")),
                                                   QStringLiteral("PushEmail_HomeShow.gif")}, 60000);
    ASSERT_TRUE(gen.finished);
    ASSERT_EQ(0, gen.status) << gen.err.constData();
    const QFont original = QApplication::font();
    for (int pixels : {0, 24}) {
        SCOPED_TRACE(pixels ? "large font" : "phone font");
        if (pixels) {
            QFont big = original;
            big.setPixelSize(pixels);
            QApplication::setFont(big);
        }
        auto *view = new EMAIL_WelcomeView();
        MSGCTR_UI_ViewMngrFn_GoToView(view);
        QWidget *w = front();
        ASSERT_TRUE(w);
        w->resize(240, 320);
        w->show();
        QCoreApplication::processEvents();
        auto *scroll = w->findChild<QScrollArea *>(QStringLiteral("content"));
        auto *text = w->findChild<QLabel *>(QStringLiteral("welcome"));
        auto *banner = w->findChild<QWidget *>(QStringLiteral("picture"));
        ASSERT_TRUE(scroll && text && banner);
        const QImage img = w->grab().toImage();
        saveScreenshot(img, pixels ? QStringLiteral("welcome-large-font") : QStringLiteral("welcome"));
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), pixels != 0);
        // Nothing of the text reaches under the bar, and it is as tall as its lines.
        EXPECT_LE(text->width(), scroll->viewport()->width());
        EXPECT_LE(banner->width(), scroll->viewport()->width());
        EXPECT_GE(text->height(), text->heightForWidth(text->width()));
        EXPECT_GT(text->height(), 0);
        // The generated banner: its blue ground is drawn at the top of the screen.
        const QColor ground = img.pixelColor(banner->mapTo(w, QPoint(8, 8)));
        EXPECT_GT(ground.blue(), ground.red() + 60) << ground.name().toStdString();
        // At the end of the scroll the text's last line is on the screen.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        const QRect shown = QRect(text->mapTo(scroll->viewport(), QPoint(0, 0)), text->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown.bottomRight()))
            << shown.bottom() << " " << scroll->viewport()->height();
        MSGCTR_UI_ViewMngr::obj()->remove(view);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QApplication::setFont(original);
}

} // namespace
