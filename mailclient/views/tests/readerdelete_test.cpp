// Delete from the reader on a real store: a message without the deleted mark gets it, one that
// carries it (IMAP lists deleted messages until the folder is purged) has it taken off; the Trash
// check follows the folder's type.
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailreader.h"
#include "kelvodb.h"
#include "sandbox.h"
#include "uiscript.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstring>

#include <gtest/gtest.h>

namespace {

class ReaderDeleteTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, DB_Open(nullptr, DB_FLAG_MT));
        ASSERT_EQ(0, EMAIL_DirUtility::checkPath());
        ASSERT_EQ(0, EMAIL_DB_createTables());
        UiScript::clear();
    }
    void TearDown() override
    {
        EMAIL_AccountManager::deleteAccountManager();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DB_Close();
    }
    EMAIL_AccountManager *mgr() { return EMAIL_AccountManager::getAccountManager(); }
};

TEST_F(ReaderDeleteTest, DeleteMarksAndUnmarks)
{
    EMAIL_STRUCT_ACCOUNTINFO_S a;
    EMAIL_ACCOUNT_initAccountInfo(a);
    EMAIL_UnicodeUtility::toUnicode(a.head.AccountName, EMAIL_ACCOUNT_NAME_LEN, "Imap");
    a.head.ReceiveServerType = EMAIL_SERVER_IMAP;
    a.body.composing.EmailAddress = "me@home.example";
    ASSERT_EQ(0, mgr()->addAccountRecord(a));
    ASSERT_EQ(0, mgr()->addAccount(a));
    EMAIL_Account *acc = mgr()->getAccountByID(a.head.id);
    EMAIL_Folder *inbox = acc->getFolderByType(EMAIL_FOLDER_INBOX);
    // A message kept only on the phone: marking needs no server.
    QString saveFolder;
    ASSERT_EQ(0, EMAIL_DB_findMsgSaveFolder(a.head.id, saveFolder, true));
    EMAIL_STRUCT_MESSAGE_S m;
    std::memset(&m, 0, sizeof m);
    m.FolderID = inbox->getFolderID();
    m.Status = EMAIL_STATUS_LOCAL_ONLY | EMAIL_STATUS_DRAFT;
    const QByteArray path = saveFolder.toLocal8Bit();
    m.Path = path.constData();
    ASSERT_EQ(0, EMAIL_DB_insertMailData(saveFolder, QString(), m, true));
    ASSERT_EQ(0, inbox->refreshMessageList());

    EMAIL_ReaderView view;
    view.setMessage(a.head.id, inbox->getFolderID(), m.id, nullptr);
    EXPECT_FALSE(view.isInTrash());
    for (bool expectDeleted : {true, false, true}) {
        ASSERT_TRUE(view.startDelete());
        QDeadlineTimer deadline(30000);
        while (bool(inbox->getMessageStatus(m.id) & EMAIL_STATUS_DELETED) != expectDeleted && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(bool(inbox->getMessageStatus(m.id) & EMAIL_STATUS_DELETED), expectDeleted);
    }
    // A POP3 account has its Trash on the phone.
    EMAIL_STRUCT_ACCOUNTINFO_S p;
    EMAIL_ACCOUNT_initAccountInfo(p);
    EMAIL_UnicodeUtility::toUnicode(p.head.AccountName, EMAIL_ACCOUNT_NAME_LEN, "Pop");
    p.head.ReceiveServerType = EMAIL_SERVER_POP3;
    ASSERT_EQ(0, mgr()->addAccountRecord(p));
    ASSERT_EQ(0, mgr()->addAccount(p));
    EMAIL_Folder *trash = mgr()->getAccountByID(p.head.id)->getFolderByType(EMAIL_FOLDER_TRASH);
    ASSERT_TRUE(trash);
    EMAIL_ReaderView inTrash;
    inTrash.setMessage(p.head.id, trash->getFolderID(), 1, nullptr);
    EXPECT_TRUE(inTrash.isInTrash());
}

} // namespace
