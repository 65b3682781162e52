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
#include "viewsfixture.h"
#include "wait.h"

#include <QCoreApplication>
#include <cstring>

#include <gtest/gtest.h>

namespace {

class ReaderDeleteTest : public MailViewTest {};

TEST_F(ReaderDeleteTest, DeleteMarksAndUnmarks)
{
    const u32 imap = addAccount("Imap", EMAIL_SERVER_IMAP, "me@home.example");
    EMAIL_Account *acc = mgr()->getAccountByID(imap);
    EMAIL_Folder *inbox = acc->getFolderByType(EMAIL_FOLDER_INBOX);
    // A message kept only on the phone: marking needs no server.
    QString saveFolder;
    ASSERT_EQ(0, EMAIL_DB_findMsgSaveFolder(imap, saveFolder, true));
    EMAIL_STRUCT_MESSAGE_S m;
    std::memset(&m, 0, sizeof m);
    m.FolderID = inbox->getFolderID();
    m.Status = EMAIL_STATUS_LOCAL_ONLY | EMAIL_STATUS_DRAFT;
    const QByteArray path = saveFolder.toLocal8Bit();
    m.Path = path.constData();
    ASSERT_EQ(0, EMAIL_DB_insertMailData(saveFolder, QString(), m, true));
    ASSERT_EQ(0, inbox->refreshMessageList());

    EMAIL_ReaderView view;
    view.setMessage(imap, inbox->getFolderID(), m.id, nullptr);
    EXPECT_FALSE(view.isInTrash());
    for (bool expectDeleted : {true, false, true}) {
        ASSERT_TRUE(view.startDelete());
        waitUntil([&] { return bool(inbox->getMessageStatus(m.id) & EMAIL_STATUS_DELETED) == expectDeleted; });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(bool(inbox->getMessageStatus(m.id) & EMAIL_STATUS_DELETED), expectDeleted);
    }
    // A POP3 account has its Trash on the phone.
    const u32 pop = addAccount("Pop", EMAIL_SERVER_POP3);
    EMAIL_Folder *trash = folderOf(pop, EMAIL_FOLDER_TRASH);
    ASSERT_TRUE(trash);
    EMAIL_ReaderView inTrash;
    inTrash.setMessage(pop, trash->getFolderID(), 1, nullptr);
    EXPECT_TRUE(inTrash.isInTrash());
}

} // namespace
