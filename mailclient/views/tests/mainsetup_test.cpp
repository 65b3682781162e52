// The main screen's "MailBox Setup" while an IMAP session is logged in for the shown account:
// the user is asked first; Cancel keeps the session and opens nothing, Ok ends the session and
// opens the mailbox list. Against Dovecot.
#include "emailimapcmds.h"
#include "emailimaptask.h"
#include "emailmainscreen.h"
#include "qpopupmenu.h"
#include "viewsfixture.h"

#include <gtest/gtest.h>

namespace {

int g_opened = 0;

class MainSetupTest : public DovecotViewTest {};

TEST_F(MainSetupTest, LoggedInImapSessionEndsOnlyWhenTheUserAgrees)
{
    ASSERT_NO_FATAL_FAILURE(startDovecot({{"alice", "secret"}}));
    EMAIL_STRUCT_ACCOUNTINFO_S acc = dovecot->imapAccount("Imap");
    ASSERT_EQ(0, mgr()->addAccountRecord(acc));
    ASSERT_EQ(0, mgr()->addAccount(acc));
    EMAIL_Account *account = mgr()->getAccountByID(acc.head.id);
    EMAIL_Folder *inbox = folderOf(acc.head.id, EMAIL_FOLDER_INBOX);
    bool done = false;
    auto *cmd = new EMAIL_IMAPSyncMsgCmd(acc.head.id, inbox->getFolderID());
    QObject::connect(cmd, &EMAIL_Command::jobFinished, [&] { done = true; });
    QObject::connect(cmd, &EMAIL_Command::jobCanceled, [&] { done = true; });
    cmd->exec();
    ASSERT_TRUE(waitFor([&] { return done; }, 60000));
    ASSERT_EQ(1, EMAIL_IMAPTask::getIMAPTask()->loginState(account)) << UiScript::shown().join(" | ").toStdString();

    EMAIL_MainScreenView::setSetupOpener([](MSGCTR_UI_View *) { ++g_opened; });
    auto *view = new EMAIL_MainScreenView();
    view->setCurrentAccount(acc.head.id);
    MSGCTR_UI_ViewMngrFn_GoToView(view);
    auto *screen = qobject_cast<EMAIL_MainScreen *>(view->getMyWidget());
    ASSERT_NE(screen, nullptr);
    QCoreApplication::processEvents();

    UiScript::clear();
    UiScript::push(3);   // MailBox Setup
    UiScript::push(1);   // Cancel
    screen->menu()->exec(QPoint());
    EXPECT_TRUE(UiScript::shown().join('|').contains("If you will setup accounts , current connection will be broken"))
        << UiScript::shown().join('|').toStdString();
    EXPECT_EQ(0, g_opened);
    EXPECT_EQ(1, EMAIL_IMAPTask::getIMAPTask()->loginState(account));

    UiScript::push(3);
    UiScript::push(0);   // Ok
    screen->menu()->exec(QPoint());
    EXPECT_EQ(1, g_opened);
    EXPECT_NE(1, EMAIL_IMAPTask::getIMAPTask()->loginState(account));

    // Without a session the list opens at once.
    UiScript::clear();
    UiScript::push(3);
    screen->menu()->exec(QPoint());
    EXPECT_EQ(2, g_opened);
    EXPECT_FALSE(UiScript::shown().join('|').contains("current connection will be broken"));
    EMAIL_MainScreenView::setSetupOpener(nullptr);
}

} // namespace
