// Local commands on a real store: deleting message lists (to Trash, completely, and the
// new-mail notice).
#include "asprofile.h"
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emaildeletecmds.h"
#include "emailmsgcmds.h"
#include "emailconfig.h"
#include "emailfilelock.h"
#include "emailnoticonfig.h"
#include "emailviewservices.h"
#include "kelvodb.h"
#include "phonepath.h"
#include "sandbox.h"
#include "uiscript.h"
#include "uns.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <cstring>

namespace {

// Runs the delete, save, move and open commands against a real database and message folders in a
// sandbox, and checks the folders' id lists, status bits, the new-mail notice and what the user
// would have been shown. A test builds an account with add, fills folders with store, then drives
// a command through run or runMsgCmd, which turn its signals into a string. The notice records,
// scripted dialog answers, account manager and view journal are shared by the whole process, so
// the fixture or the test resets them. Scripted answers have to be in place before the command
// that asks for them starts.
class LocalCmdTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        // The tables need an open database, so this comes first. A failed ASSERT here makes gtest
        // skip the test body, while TearDown still runs.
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
        // No event loop runs between tests, so objects waiting on deleteLater would stay alive.
        // Delivering the deletes here lets their destructors run while the database is still open.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DB_Close();
    }
    EMAIL_AccountManager *mgr() { return EMAIL_AccountManager::getAccountManager(); }
    // The id is read from the struct only after both add calls have worked on it. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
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
        // Fields the test does not set go to the insert as zero or null instead of stack garbage.
        std::memset(&m, 0, sizeof m);
        m.FolderID = folder->getFolderID();
        m.Status = status;
        // The row names the message folder in the sandbox: an empty one would put the message
        // file at the file system's root.
        const QByteArray path = saveFolder.toLocal8Bit();
        // Path only points into the byte array, so that array has to be a named local that
        // outlives the insert; a temporary would leave the pointer dangling.
        m.Path = path.constData();
        EXPECT_EQ(0, EMAIL_DB_insertMailData(saveFolder, QString(), m, true));
        // The row was written straight to the database, behind the folder object's back. The
        // refresh makes the folder's list include it before a command or ids() looks.
        EXPECT_EQ(0, folder->refreshMessageList());
        return m.id;
    }
    QList<u32> ids(EMAIL_Folder *f)
    {
        QList<u32> out;
        f->getMessageIDList(out);
        return out;
    }
    // Both lambdas write through a reference, so the caller's string has to outlive the command.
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
    // Unseen here means fetched without the READ bit; the third message carries the bit and so
    // does not count.
    u32 unseen1 = store(id, inbox, EMAIL_STATUS_FETCHED);
    u32 unseen2 = store(id, inbox, EMAIL_STATUS_FETCHED);
    u32 read = store(id, inbox, EMAIL_STATUS_FETCHED | EMAIL_STATUS_READ);

    UNS_Item notice;
    notice.eventKind = 5;
    notice.text = "2 new email";
    int item = -1;
    ASSERT_EQ(0, UNS_AddItem(notice, &item));
    EMAIL_NotiConfig::instance()->addAccountItem(id, item);
    const QString noticeFile = EMAIL_NotiConfig::noticeFilePath();
    ASSERT_FALSE(noticeFile.isEmpty());
    // The file is created by hand so that its removal can be observed at the end.
    ASSERT_TRUE(EMAIL_writePrivateFile(noticeFile, "noti"));

    // Deleting the read one keeps the notice: unseen mail remains.
    QString outcome;
    run(new EMAIL_DeleteMsgListCmd(id, inbox->getFolderID(), {read}), outcome);
    EXPECT_EQ(outcome, "finished");
    EXPECT_EQ(ids(trash), QList<u32>{read});
    EXPECT_EQ(UNS_ListItems().size(), 1);

    // This takes the last two unseen messages out of the Inbox. Trash then holds 1 + 2 = 3
    // messages, two of them still unseen.
    run(new EMAIL_DeleteMsgListCmd(id, inbox->getFolderID(), {unseen1, unseen2}), outcome);
    EXPECT_TRUE(ids(inbox).isEmpty());
    EXPECT_EQ(ids(trash).size(), 3);
    // Unseen mail in Trash does not count: the notice, its record and its file are gone.
    EXPECT_TRUE(UNS_ListItems().isEmpty());
    EXPECT_EQ(EMAIL_NotiConfig::instance()->findAccountItem(id), 0u);
    EXPECT_FALSE(QFile::exists(noticeFile));

    // Removing from Trash moves nothing elsewhere: of the three messages only unseen2 stays.
    run(new EMAIL_RemoveMsgListCmd(id, trash->getFolderID(), {read, unseen1}), outcome);
    EXPECT_EQ(outcome, "finished");
    EXPECT_EQ(ids(trash), QList<u32>{unseen2});
}

// Returns "finished", "canceled", or an empty string when the command gave neither signal. The
// empty overload is picked by name because a command such as EMAIL_SaveMsgCmd also has a
// jobFinished that carries two ids.
template <typename Cmd> QString runMsgCmd(Cmd *cmd)
{
    QString outcome;
    QObject::connect(cmd, &Cmd::jobCanceled, [&] { outcome = "canceled"; });
    QObject::connect(cmd, QOverload<>::of(&Cmd::jobFinished), [&] { outcome = "finished"; });
    cmd->start();
    QCoreApplication::processEvents();
    // processEvents does not deliver deferred deletes outside an event loop, so they are sent
    // explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return outcome;
}

TEST_F(LocalCmdTest, SaveDeleteMoveAndOpenOnThePhone)
{
    u32 id = add(EMAIL_SERVER_POP3);
    EMAIL_Account *acc = mgr()->getAccountByID(id);
    EMAIL_Folder *drafts = acc->getFolderByType(EMAIL_FOLDER_DRAFTS);
    EMAIL_Folder *inbox = acc->getFolderByType(EMAIL_FOLDER_INBOX);
    EMAIL_Folder *trash = acc->getFolderByType(EMAIL_FOLDER_TRASH);
    // SetUp leaves the journal alone, so entries from an earlier test could otherwise satisfy the
    // contains checks below.
    EMAIL_ViewServices::journal().clear();

    // Saving a new message puts it into Drafts and reports the Drafts folder.
    QString file = sandbox.writeFile("/tmp/new.eml", "From: me@home.example\r\nSubject: draft\r\n\r\nhello\r\n");
    // The command is given the Inbox, yet the checks below expect the message in Drafts.
    auto *save = new EMAIL_SaveMsgCmd(id, inbox->getFolderID(), 0, file, 0);
    UINT32 savedId = 0, savedFolder = 0;
    // Connected before runMsgCmd, since that call starts the command and the ids are reported
    // while it runs.
    QObject::connect(save, QOverload<UINT32, UINT32>::of(&EMAIL_SaveMsgCmd::jobFinished),
                     [&](UINT32 m, UINT32 f) { savedId = m, savedFolder = f; });
    EXPECT_EQ(runMsgCmd(save), "finished");
    EXPECT_EQ(savedFolder, drafts->getFolderID());
    ASSERT_EQ(ids(drafts), QList<u32>{savedId});

    // Opening a draft shows the composer with the stored message.
    EXPECT_EQ(runMsgCmd(new EMAIL_OpenMsgCmd(id, drafts->getFolderID(), savedId, nullptr, nullptr, true)), "finished");
    EXPECT_TRUE(EMAIL_ViewServices::journal().contains(QString("show composer %1 existing").arg(savedId)))
        << EMAIL_ViewServices::journal().join(",").toStdString();

    // Moving it to the Inbox through the folder list.
    EMAIL_ViewServices::scriptFolderChoice(1, inbox->getFolderID());
    // The scripted choice serves this one move; the next move finds none left, which plays the
    // user leaving the list.
    EXPECT_EQ(runMsgCmd(new EMAIL_MoveMsgCmd(id, drafts->getFolderID(), savedId)), "finished");
    EXPECT_EQ(ids(inbox), QList<u32>{savedId});
    // Leaving the folder list without a choice changes nothing and signals nothing.
    EXPECT_EQ(runMsgCmd(new EMAIL_MoveMsgCmd(id, inbox->getFolderID(), savedId)), "");
    EXPECT_EQ(ids(inbox), QList<u32>{savedId});

    // A header-only message opens as a placeholder with the size text.
    u32 big = store(id, inbox, EMAIL_STATUS_HEADER_ONLY);
    QString dir;
    ASSERT_EQ(0, inbox->getMessagePath(big, dir));
    // store() writes only the database row, so the test supplies the file, named after the id:
    // message 7 would be 7.eml in the folder's path.
    QFile f(dir + "/" + QString::number(big) + ".eml");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("From: far@example.org\r\nSubject: big\r\n\r\n");
    f.close();
    EXPECT_EQ(runMsgCmd(new EMAIL_OpenMsgCmd(id, inbox->getFolderID(), big, nullptr, nullptr, true)), "finished");
    EXPECT_TRUE(EMAIL_ViewServices::journal().contains(QString("show reader %1").arg(big)));
    EXPECT_TRUE(EMAIL_ViewServices::lastShownBody().contains("The message size is greater that the limit."));
    // The row was stored without the READ bit, so opening the message set it, even for a
    // placeholder.
    EXPECT_TRUE(inbox->getMessageStatus(big) & EMAIL_STATUS_READ);

    // Deleting outside Trash moves without asking; inside Trash it asks first.
    EXPECT_EQ(runMsgCmd(new EMAIL_DeleteMsgCmd(id, inbox->getFolderID(), savedId, true)), "finished");
    EXPECT_EQ(ids(trash), QList<u32>{savedId});
    UiScript::push(1); // Cancel
    // Cancelling the question gives an empty outcome, not "canceled": the command ends without
    // either signal.
    EXPECT_EQ(runMsgCmd(new EMAIL_DeleteMsgCmd(id, trash->getFolderID(), savedId, true)), "");
    EXPECT_EQ(ids(trash), QList<u32>{savedId});
    UiScript::push(0); // OK
    EXPECT_EQ(runMsgCmd(new EMAIL_DeleteMsgCmd(id, trash->getFolderID(), savedId, true)), "finished");
    EXPECT_TRUE(ids(trash).isEmpty());
}

TEST_F(LocalCmdTest, ImapWithoutLinkWorksOnLocalMessagesOnly)
{
    u32 id = add(EMAIL_SERVER_IMAP);
    EMAIL_Account *acc = mgr()->getAccountByID(id);
    EMAIL_Folder *inbox = acc->getFolderByType(EMAIL_FOLDER_INBOX);
    u32 server = store(id, inbox, EMAIL_STATUS_FETCHED);
    // Differs from the message above in its LOCAL_ONLY bit, which lets it be deleted with no
    // connection.
    u32 local = store(id, inbox, EMAIL_STATUS_LOCAL_ONLY | EMAIL_STATUS_DRAFT);
    UiScript::clear();
    EXPECT_EQ(runMsgCmd(new EMAIL_DeleteMsgCmd(id, inbox->getFolderID(), server, true)), "");
    EXPECT_TRUE(UiScript::shown().join(",").contains("No connection to the internet is currently available."));
    // On this IMAP account the delete sets the DELETED bit and the message keeps its row, so its
    // status can still be read. The same command with false as its last argument clears the bit
    // again.
    EXPECT_EQ(runMsgCmd(new EMAIL_DeleteMsgCmd(id, inbox->getFolderID(), local, true)), "finished");
    EXPECT_TRUE(inbox->getMessageStatus(local) & EMAIL_STATUS_DELETED);
    EXPECT_EQ(runMsgCmd(new EMAIL_DeleteMsgCmd(id, inbox->getFolderID(), local, false)), "finished");
    EXPECT_FALSE(inbox->getMessageStatus(local) & EMAIL_STATUS_DELETED);
}

} // namespace
