// The main screen's AirSync accounts: one the sync process holds is not opened ("Can not access
// the account now.", the shown account stays); a free one is taken for this program. And the
// Account submenu: Suspend asks first (Cancel tells the server nothing), then
// tells a carrier POP3 server "SET ACCOUNT DISABLE" and the menu offers Resume, which enables the
// account again without a question.
#include "emailfilelock.h"
#include "emailmainscreen.h"
#include "qpopupmenu.h"
#include "res_icon_reader.h"
#include "scriptedserver.h"
#include "uiscript.h"
#include "viewsfixture.h"
#include "wait.h"
#include "zdatasessionmanager.h"

#include <QComboBox>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace {

class MainSuspendTest : public MailViewTest {};

TEST_F(MainSuspendTest, SuspendAsksThenTellsTheServerAndResumeFollows)
{
    ZDataSessionManager::resetScript();
    EMAIL_installViewHandlers();
    ScriptedServer server("+OK ready\r\n", [](const QByteArray &l) -> QByteArray {
        if (l == "QUIT")
            return "+OK bye\r\n";
        return l.startsWith("USER") || l.startsWith("PASS") || l.startsWith("SET ACCOUNT") ? "+OK\r\n" : "-ERR\r\n";
    });
    EMAIL_STRUCT_ACCOUNTINFO_S a = account("Carrier", EMAIL_SERVER_POP3);
    a.body.base.NetworkProfile = "internet";
    a.body.composing.EmailAddress = "me@example.org";
    a.body.pop3.ReceiveServerName = "127.0.0.1";
    a.body.pop3.ReceiveServerPort = server.port();
    a.body.pop3.IsReceiveUseSSL = 0;
    a.body.pop3.Password = "pw";
    ASSERT_EQ(0, mgr()->addAccountRecord(a));
    ASSERT_EQ(0, mgr()->addAccount(a));
    // The pause mark as the phone's icon folder holds it.
    QImage mark(8, 8, QImage::Format_RGB32);
    mark.fill(Qt::red);
    ASSERT_TRUE(QDir().mkpath(RES_ICON_Reader::iconDir()));
    ASSERT_TRUE(mark.save(RES_ICON_Reader::iconDir() + "/PushEmail_Pause.gif", "PNG"));

    auto *view = new EMAIL_MainScreenView();
    MSGCTR_UI_ViewMngrFn_GoToView(view);
    auto *screen = qobject_cast<EMAIL_MainScreen *>(view->getMyWidget());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->menu()->text(5) == "Suspend"; })) << screen->menu()->text(6).toStdString();
    EXPECT_EQ(screen->menu()->indexOf(6), -1);

    UiScript::push(5);
    UiScript::push(1);   // Cancel
    screen->menu()->exec(QPoint());
    ASSERT_TRUE(UiScript::shown().join('|').contains(
        "The emails will not been received on phone during suspended time. Do you want to suspend me@example.org now?"))
        << UiScript::shown().join('|').toStdString();
    EXPECT_TRUE(UiScript::shown().join('|').contains("QPopupMenu: New email;New meeting request;Add Folder;MailBox Setup;Account"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.lines.isEmpty());
    EXPECT_TRUE(mgr()->getAccountByID(a.head.id)->isEnable());

    UiScript::push(5);
    UiScript::push(0);   // OK
    screen->menu()->exec(QPoint());
    ASSERT_TRUE(waitUntil([&] { return screen->menu()->text(6) == "Resume"; }, 60000)) << UiScript::shown().join('|').toStdString();
    EXPECT_TRUE(server.lines.contains("SET ACCOUNT DISABLE"));
    EXPECT_TRUE(server.lines.contains("USER me@example.org"));
    EXPECT_FALSE(mgr()->getAccountByID(a.head.id)->isEnable());
    // The suspended account is marked in the account box, and only while suspended.
    auto *box = screen->findChild<QComboBox *>("accounts");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !box->itemIcon(0).isNull(); })) << "no pause mark";
    EXPECT_TRUE(RES_ICON_Reader::requestedNames().contains("PushEmail_Pause.gif"));

    UiScript::clear();
    UiScript::push(6);
    screen->menu()->exec(QPoint());
    ASSERT_TRUE(waitUntil([&] { return screen->menu()->text(5) == "Suspend"; }, 60000));
    EXPECT_TRUE(server.lines.contains("SET ACCOUNT ENABLE"));
    EXPECT_TRUE(mgr()->getAccountByID(a.head.id)->isEnable());
    EXPECT_FALSE(UiScript::shown().join('|').contains("ZMessageBox"));
    EXPECT_TRUE(waitUntil([&] { return box->itemIcon(0).isNull(); })) << "resumed, still marked";
}

TEST_F(MainSuspendTest, AirSyncAccountHeldBySyncProcessIsNotOpened)
{
    const u32 pop = addAccount("Alpha", EMAIL_SERVER_POP3, "me@example.org");
    const u32 held = addAccount("Beta", EMAIL_SERVER_AIRSYNC, "me@corp.example");
    const u32 free = addAccount("Gamma", EMAIL_SERVER_AIRSYNC, "me@other.example");
    ASSERT_EQ(0, EMAIL_FileLock(true).lockAccount(EMAIL_PROC_AIRSYNC, held));

    auto *view = new EMAIL_MainScreenView();
    view->setCurrentAccount(pop);
    MSGCTR_UI_ViewMngrFn_GoToView(view);
    auto *screen = qobject_cast<EMAIL_MainScreen *>(view->getMyWidget());
    ASSERT_NE(screen, nullptr);
    auto *box = screen->findChild<QComboBox *>("accounts");
    ASSERT_TRUE(waitUntil([&] { return !view->isFirstLoading() && box->count() > 0; }));
    // Accounts the manager held before the screen read the list appear once each.
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(0), "Alpha");
    EXPECT_EQ(box->itemText(2), "Gamma");
    const int popIndex = 0, heldIndex = 1, freeIndex = 2;
    box->setCurrentIndex(popIndex);
    QMetaObject::invokeMethod(box, "activated", Q_ARG(int, popIndex));
    ASSERT_EQ(view->currentAccount(), pop);
    const int start = box->currentIndex();

    QMetaObject::invokeMethod(box, "activated", Q_ARG(int, heldIndex));
    ASSERT_TRUE(UiScript::shown().join('|').contains("ZMessageBox: Can not access the account now."))
        << UiScript::shown().join('|').toStdString();
    EXPECT_EQ(box->currentIndex(), start);
    EXPECT_FALSE(EMAIL_FileLock().isAccountLocked(EMAIL_PROC_EMAIL, held));

    UiScript::clear();
    QMetaObject::invokeMethod(box, "activated", Q_ARG(int, freeIndex));
    EXPECT_FALSE(UiScript::shown().join('|').contains("Can not access"));
    EXPECT_TRUE(EMAIL_FileLock().isAccountLocked(EMAIL_PROC_EMAIL, free));

    // Leaving it hands it back to the sync process.
    QMetaObject::invokeMethod(box, "activated", Q_ARG(int, popIndex));
    EXPECT_EQ(view->currentAccount(), pop);
    EXPECT_FALSE(EMAIL_FileLock().isAccountLocked(EMAIL_PROC_EMAIL, free));
}

} // namespace
