// Local commands on a real store: deleting message lists (to Trash, completely, and the
// new-mail notice), and the AirSync folder sync setting.
#include "asprofile.h"
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailassyncsetup.h"
#include "emaildeletecmds.h"
#include "emailnoticonfig.h"
#include "kelvodb.h"
#include "phonepath.h"
#include "sandbox.h"
#include "uiscript.h"
#include "uns.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>

#include <cstring>

namespace {

class LocalCmdTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, DB_Open(nullptr, DB_FLAG_MT));
        ASSERT_EQ(0, EMAIL_DirUtility::checkPath());
        ASSERT_EQ(0, EMAIL_DB_createTables());
        EMAIL_NotiConfig::release();
        UiScript::clear();
    }
    void TearDown() override
    {
        EMAIL_NotiConfig::release();
        EMAIL_AccountManager::deleteAccountManager();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DB_Close();
    }
    EMAIL_AccountManager *mgr() { return EMAIL_AccountManager::getAccountManager(); }
    u32 add(u16 type)
    {
        EMAIL_STRUCT_ACCOUNTINFO_S a;
        EMAIL_ACCOUNT_initAccountInfo(a);
        EMAIL_UnicodeUtility::toUnicode(a.head.AccountName, EMAIL_ACCOUNT_NAME_LEN, "Local");
        a.head.ReceiveServerType = type;
        a.body.composing.EmailAddress = "me@home.example";
        EXPECT_EQ(0, mgr()->addAccountRecord(a));
        EXPECT_EQ(0, mgr()->addAccount(a));
        return a.head.id;
    }
    u32 store(u32 account, EMAIL_Folder *folder, u32 status)
    {
        QString saveFolder;
        EXPECT_EQ(0, EMAIL_DB_findMsgSaveFolder(account, saveFolder, true));
        EMAIL_STRUCT_MESSAGE_S m;
        std::memset(&m, 0, sizeof m);
        m.FolderID = folder->getFolderID();
        m.Status = status;
        EXPECT_EQ(0, EMAIL_DB_insertMailData(saveFolder, QString(), m, true));
        EXPECT_EQ(0, folder->refreshMessageList());
        return m.id;
    }
    QList<u32> ids(EMAIL_Folder *f)
    {
        QList<u32> out;
        f->getMessageIDList(out);
        return out;
    }
    void run(EMAIL_Command *cmd, QString &outcome)
    {
        QObject::connect(cmd, &EMAIL_Command::jobFinished, [&] { outcome = "finished"; });
        QObject::connect(cmd, &EMAIL_Command::jobCanceled, [&] { outcome = "canceled"; });
        cmd->exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(LocalCmdTest, DeleteListMovesToTrashAndWithdrawsTheNoticeWhenNothingUnseenIsLeft)
{
    u32 id = add(EMAIL_SERVER_POP3);
    EMAIL_Account *acc = mgr()->getAccountByID(id);
    EMAIL_Folder *inbox = acc->getFolderByType(EMAIL_FOLDER_INBOX);
    EMAIL_Folder *trash = acc->getFolderByType(EMAIL_FOLDER_TRASH);
    u32 unseen1 = store(id, inbox, EMAIL_STATUS_FETCHED);
    u32 unseen2 = store(id, inbox, EMAIL_STATUS_FETCHED);
    u32 read = store(id, inbox, EMAIL_STATUS_FETCHED | EMAIL_STATUS_READ);

    UNS_Item notice;
    notice.eventKind = 5;
    notice.text = "2 new email";
    int item = -1;
    ASSERT_EQ(0, UNS_AddItem(notice, &item));
    EMAIL_NotiConfig::instance()->addAccountItem(id, item);
    sandbox.writeFile("/tmp/vpe_emn_noti.txt", "noti");

    // Deleting the read one keeps the notice: unseen mail remains.
    QString outcome;
    run(new EMAIL_DeleteMsgListCmd(id, inbox->getFolderID(), {read}), outcome);
    EXPECT_EQ(outcome, "finished");
    EXPECT_EQ(ids(trash), QList<u32>{read});
    EXPECT_EQ(UNS_ListItems().size(), 1);

    run(new EMAIL_DeleteMsgListCmd(id, inbox->getFolderID(), {unseen1, unseen2}), outcome);
    EXPECT_TRUE(ids(inbox).isEmpty());
    EXPECT_EQ(ids(trash).size(), 3);
    // Unseen mail in Trash does not count: the notice, its record and its file are gone.
    EXPECT_TRUE(UNS_ListItems().isEmpty());
    EXPECT_EQ(EMAIL_NotiConfig::instance()->findAccountItem(id), 0u);
    EXPECT_FALSE(QFile::exists(Plat_fixedPath("/tmp/vpe_emn_noti.txt")));

    run(new EMAIL_RemoveMsgListCmd(id, trash->getFolderID(), {read, unseen1}), outcome);
    EXPECT_EQ(outcome, "finished");
    EXPECT_EQ(ids(trash), QList<u32>{unseen2});
}

TEST_F(LocalCmdTest, AirSyncFolderSyncSetting)
{
    ASSERT_TRUE(AS_PF_SetProfile("me@corp", "Me", "sig", "apn"));
    u32 id = add(EMAIL_SERVER_AIRSYNC);
    EMAIL_Folder *inbox = mgr()->getAccountByID(id)->getFolderByType(EMAIL_FOLDER_INBOX);
    store(id, inbox, EMAIL_STATUS_FETCHED);
    store(id, inbox, EMAIL_STATUS_FETCHED);
    EMAIL_ASSyncSetupView view;
    view.setIds(id, inbox->getFolderID());
    ASSERT_TRUE(view.isSynchronised());
    EXPECT_EQ(view.setSynchronised(true), 0); // no change

    UiScript::push(1); // Cancel
    EXPECT_EQ(view.setSynchronised(false), 0);
    EXPECT_TRUE(view.isSynchronised());
    EXPECT_EQ(ids(inbox).size(), 2);

    auto *w = static_cast<EMAIL_ASSyncSetupWidget *>(view.getWidget());
    EXPECT_TRUE(w->checkBox()->isChecked());
    w->checkBox()->setChecked(false);
    UiScript::push(0); // Ok
    w->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(view.isSynchronised());
    EXPECT_TRUE(ids(inbox).isEmpty());
}

} // namespace
