// The IMAP job on a real store against Dovecot over TLS: login, folder synchronisation with and
// without a root path, folder create/rename/delete, message synchronisation, fetch, delete and
// purge, upload to Drafts, and a recreated mailbox whose UIDVALIDITY changed.
#include "accountfile.h"
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailimapcmds.h"
#include "emailimaptask.h"
#include "emaildatalink.h"
#include "emailregistry.h"
#include "faultproxy.h"
#include "kelvodb.h"
#include "mailpeers.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

namespace {

// Builds a whole message with CRLF line ends and an empty line before the body. The number goes
// into both Subject and Message-ID, so messages with different numbers stay distinct and a test
// can tell which one it got: msg(7) has the subject "imap 7".
QByteArray msg(int n, const QByteArray &body = "imap body\r\n")
{
    return "From: a@example.org\r\nTo: alice@example.org\r\nSubject: imap " + QByteArray::number(n) +
           "\r\nDate: Mon, 7 Dec 2026 10:00:00 +0000\r\nMessage-ID: <imap" + QByteArray::number(n) +
           "@example.org>\r\n\r\n" + body;
}

// Each test calls start() itself, because the root path, the extra server settings and the proxy
// fault have to be known before the server and the account exist. From then on the task's progress
// signal drives everything: it fills texts and raises ends, and run() and select() wait on that
// count.
class ImapTaskTest : public SandboxedTest {
protected:
    // The directory and the certificates are made once and shared by the tests of the suite; the
    // server, the store and the account are made anew by each start().
    static void SetUpTestSuite()
    {
        dir = new PeerDir();
        pki = new TestPki(*dir);
    }
    static void TearDownTestSuite()
    {
        // The protocol clients go before the certificates and the directory, and pki before dir,
        // which it was built on.
        deleteProtocolClients();
        delete pki;
        delete dir;
    }
    // An ASSERT in here leaves just this method, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE; otherwise a test would run on with account and task still null.
    void start(const QString &root = QString(), const QString &extra = QString())
    {
        ASSERT_TRUE(pki->ok);
        // Set before the login below, the first TLS connection of the test, so that the server's
        // certificate can be checked against the test CA.
        qputenv("KELVO_TLS_CA_FILE", pki->caFile.toLocal8Bit());
        // The store is opened, its directories checked and its tables created before the account
        // record is written into it.
        ASSERT_EQ(0, DB_Open(nullptr, DB_FLAG_MT));
        ASSERT_EQ(0, EMAIL_DirUtility::checkPath());
        ASSERT_EQ(0, EMAIL_DB_createTables());
        dovecot.reset(new DovecotPeer(*dir, *pki, {{"alice", "secret"}}, extra));
        ASSERT_TRUE(dovecot->start()) << dovecot->log().toStdString();

        EMAIL_STRUCT_ACCOUNTINFO_S a = dovecot->imapAccount("Imap");
        if (viaProxy) {
            // Plain IMAP on the loopback through the proxy, which can only break what it can read.
            proxy.reset(new FaultProxy(quint16(dovecot->imapPort)));
            // Armed before the login, since the fault applies to the first connection through the
            // proxy.
            proxy->arm(proxyFault);
            a.body.imap.ReceiveServerPort = proxy->port();
            a.body.imap.IsReceiveUseSSL = 0;
        }
        a.body.imap.ImapRootPath = root;
        a.body.imap.MessageSize = 0;
        a.body.imap.IsStoredToSpecialFolders = 0;
        ASSERT_EQ(0, mgr()->addAccountRecord(a));
        ASSERT_EQ(0, mgr()->addAccount(a));
        accountId = a.head.id;
        account = mgr()->getAccountByID(accountId);
        ASSERT_NE(account, nullptr);
        task = EMAIL_IMAPTask::getIMAPTask();
        task->setAccount(account);
        // The connection has no context object and captures this, so it lasts until TearDown
        // disconnects it. Without that, a later signal of the task would write into a destroyed
        // fixture.
        QObject::connect(task, &EMAIL_IMAPTask::progress, [this](EMAIL_STRUCT_PROGRESS_DATA_T &p) {
            texts << p.text;
            if (p.total == -1)
                ++ends;
        });
        // The result of run() is not looked at: an end report says that the login is over, not
        // that it worked. The login state on the next line decides.
        run([&] { task->login(0); });
        ASSERT_EQ(task->loginState(account), 1) << texts.join(" | ").toStdString();
    }
    void TearDown() override
    {
        // The task is still null when start() failed early. The abort and the disconnect come
        // first, so that nothing reports into the fixture while the account is taken down.
        if (task) {
            task->abort();
            QObject::disconnect(task, &EMAIL_IMAPTask::progress, nullptr, nullptr);
        }
        EMAIL_AccountManager::deleteAccountManager();
        // Objects waiting for their deferred deletion are destroyed here, while the store is still
        // open. The proxy and the server go last, after their client has been stopped.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DB_Close();
        proxy.reset();
        dovecot.reset();
    }
    EMAIL_AccountManager *mgr() { return EMAIL_AccountManager::getAccountManager(); }
    // Runs one operation until it reports its end (total -1); false on a failure text or time-out.
    bool run(const std::function<void()> &op, int timeoutMs = 20000)
    {
        // The count is taken before the operation starts, because the end may be reported inside
        // op() itself; the wait is then satisfied at once. A count rather than a flag keeps an
        // earlier operation's end from being taken for this one's.
        int before = ends;
        texts.clear();
        op();
        return waitFor([&] { return ends > before; }, timeoutMs);
    }
    bool select(EMAIL_Folder *f, bool force = false)
    {
        bool done = false;
        int before = ends;
        texts.clear();
        // When done comes back true there is no end report to wait for, so the method returns at
        // once; otherwise it waits as run() does.
        task->selectFolder(f, force, done);
        return done || waitFor([&] { return ends > before; });
    }
    QStringList personalFolders()
    {
        QStringList names;
        for (EMAIL_Folder *f : account->folders())
            if (f->getFolderType() == EMAIL_FOLDER_PERSONAL)
                names << f->storedName();
        // Sorted, so that tests can compare with a fixed list whatever order the account keeps its
        // folders in.
        names.sort();
        return names;
    }
    QList<u32> ids(EMAIL_Folder *f)
    {
        QList<u32> out;
        f->getMessageIDList(out);
        return out;
    }
    static PeerDir *dir;
    static TestPki *pki;
    std::unique_ptr<DovecotPeer> dovecot;
    // This and proxyFault must be set before start(), which reads them once.
    bool viaProxy = false;
    FaultProxy::Fault proxyFault;   // what the proxy breaks on the first connection
    std::unique_ptr<FaultProxy> proxy;
    u32 accountId = 0;
    EMAIL_Account *account = nullptr;
    EMAIL_IMAPTask *task = nullptr;
    // Holds the texts since the last run() or select(), which clear it; failed checks print it.
    QStringList texts;
    int ends = 0;
};
PeerDir *ImapTaskTest::dir = nullptr;
TestPki *ImapTaskTest::pki = nullptr;

TEST_F(ImapTaskTest, FolderListFollowsSubscriptionsAndFolderOperations)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(run([&] { task->createFolder("Entwürfe"); })) << texts.join(" | ").toStdString();
    ASSERT_TRUE(run([&] { task->createFolder("Work"); }));
    ASSERT_TRUE(run([&] { task->syncFolders(); })) << texts.join(" | ").toStdString();
    EXPECT_EQ(personalFolders(), (QStringList{"Entwürfe", "Work"}));

    EMAIL_Folder *work = nullptr;
    for (EMAIL_Folder *f : account->folders())
        if (f->storedName() == "Work")
            work = f;
    ASSERT_NE(work, nullptr);
    ASSERT_TRUE(run([&] { task->renameFolder(work, "Projects"); })) << texts.join(" | ").toStdString();
    ASSERT_TRUE(run([&] { task->syncFolders(); }));
    EXPECT_EQ(personalFolders(), (QStringList{"Entwürfe", "Projects"}));

    // The folder is looked up by its stored name in the list as it stands after the last
    // synchronisation.
    EMAIL_Folder *drafts = nullptr;
    for (EMAIL_Folder *f : account->folders())
        if (f->storedName() == "Entwürfe")
            drafts = f;
    ASSERT_TRUE(run([&] { task->deleteFolder(drafts); }));
    ASSERT_TRUE(run([&] { task->syncFolders(); }));
    EXPECT_EQ(personalFolders(), (QStringList{"Projects"}));
    // Maildir names the folder in IMAP's modified UTF-7: ü is U+00FC, whose bits 00000000 11111100
    // split into 0, 15 and 48, which are A, P and w in base64, hence &APw-.
    EXPECT_FALSE(QDir(dovecot->maildir("alice") + "/.Entw&APw-rfe").exists());
}

TEST_F(ImapTaskTest, RootPathInboxPrefixMapsLocalNames)
{
    // The server puts its folders under the prefix "INBOX.", and the account has the matching root
    // path. "Work" is therefore "INBOX.Work" in commands, while the directory on disk is plain
    // ".Work" and the synchronised local name is "Work" again.
    ASSERT_NO_FATAL_FAILURE(start("INBOX", "namespace inbox {\n  inbox = yes\n  prefix = INBOX.\n  separator = .\n}\n"));
    ASSERT_TRUE(run([&] { task->createFolder("Work"); })) << texts.join(" | ").toStdString();
    EXPECT_TRUE(QDir(dovecot->maildir("alice") + "/.Work").exists());
    EXPECT_EQ(task->serverName("Work"), QString("INBOX.Work"));
    ASSERT_TRUE(run([&] { task->syncFolders(); })) << texts.join(" | ").toStdString();
    EXPECT_EQ(personalFolders(), QStringList{"Work"});
}

TEST_F(ImapTaskTest, MessagesSyncFetchDeletePurgeAndUpload)
{
    ASSERT_NO_FATAL_FAILURE(start());
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(dovecot->deliver("alice", msg(i)));
    EMAIL_Folder *inbox = account->getFolderByType(EMAIL_FOLDER_INBOX);
    ASSERT_NE(inbox, nullptr);
    // syncMessages() takes no folder, so the Inbox has to be selected first.
    ASSERT_TRUE(select(inbox));
    ASSERT_TRUE(run([&] { task->syncMessages(); })) << texts.join(" | ").toStdString();
    QList<u32> list = ids(inbox);
    ASSERT_EQ(list.size(), 3);

    // Again: nothing new, nothing duplicated.
    ASSERT_TRUE(run([&] { task->syncMessages(); }));
    EXPECT_EQ(ids(inbox).size(), 3);

    u32 first = list.first();
    ASSERT_TRUE(run([&] { task->fetchMessage(first); })) << texts.join(" | ").toStdString();
    EXPECT_TRUE(inbox->getMessageStatus(first) & EMAIL_STATUS_FETCHED);
    EXPECT_TRUE(inbox->getMessageStatus(first) & EMAIL_STATUS_READ);
    QString path;
    inbox->getMessagePath(first, path);
    QFile f(path + "/" + QString::number(first) + ".eml");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("imap body"));

    // Deleting sets a mark and leaves the message in place; the purge below removes it from the
    // store and from the server, which leaves two of three on both sides.
    ASSERT_TRUE(run([&] { task->deleteMessage(list[1]); }));
    EXPECT_TRUE(inbox->getMessageStatus(list[1]) & EMAIL_STATUS_DELETED);
    // False means that a request was started, so there is an end for run() to wait for.
    ASSERT_TRUE(run([&] { EXPECT_FALSE(task->purgeMessages()); }));
    EXPECT_EQ(ids(inbox).size(), 2);
    EXPECT_EQ(dovecot->messages("alice").size(), 2);

    // A multiple delete of messages already gone or deleted starts nothing.
    EXPECT_TRUE(task->deleteMessages({list[1], 999999}));
    ASSERT_TRUE(run([&] { EXPECT_FALSE(task->deleteMessages({list[0], list[2]})); }));
    EXPECT_TRUE(inbox->getMessageStatus(list[2]) & EMAIL_STATUS_DELETED);

    // Upload a composed message to Drafts (the Inbox when special folders are off).
    QString file = sandbox.writeFile("/tmp/draft.eml", msg(50, "draft text\r\n"));
    ASSERT_TRUE(run([&] { task->appendMessage(file); })) << texts.join(" | ").toStdString();
    // The two messages marked above are not purged yet and are still on the server, so the upload
    // is looked for by its text and not by a count.
    QList<QByteArray> server = dovecot->messages("alice");
    bool found = false;
    for (const QByteArray &m : server)
        found = found || m.contains("draft text");
    EXPECT_TRUE(found);

    // The file of an upload is gone: a report, and no literal announced.
    UINT32 tagBefore = getIMAPClient()->lastTag();
    // Called without run(), as the report is there when the call returns. The unchanged tag shows
    // that no command went to the server.
    task->appendMessage(sandbox.path("/tmp/missing.eml"));
    EXPECT_TRUE(texts.contains("Messages has been removed or deleted"));
    EXPECT_EQ(getIMAPClient()->lastTag(), tagBefore);
}

TEST_F(ImapTaskTest, RecreatedMailboxWithNewUidValidityIsFetchedAfresh)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(run([&] { task->createFolder("Box"); }));
    ASSERT_TRUE(run([&] { task->syncFolders(); }));
    EMAIL_Folder *box = nullptr;
    for (EMAIL_Folder *f : account->folders())
        if (f->storedName() == "Box")
            box = f;
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(dovecot->deliver("alice", msg(1), "Box"));
    ASSERT_TRUE(dovecot->deliver("alice", msg(2), "Box"));
    ASSERT_TRUE(select(box));
    ASSERT_TRUE(run([&] { task->syncMessages(); })) << texts.join(" | ").toStdString();
    ASSERT_EQ(ids(box).size(), 2);

    // The server folder is recreated: UIDs start again at 1 under a new UIDVALIDITY.
    task->abort();
    QDir(dovecot->maildir("alice") + "/.Box").removeRecursively();
    // More than a second passes, so a UIDVALIDITY taken from the clock in whole seconds cannot
    // come out the same again.
    QThread::msleep(1100);
    ASSERT_TRUE(dovecot->deliver("alice", msg(7), "Box"));
    run([&] { task->login(0); });
    ASSERT_TRUE(select(box, true));
    ASSERT_TRUE(run([&] { task->syncMessages(); })) << texts.join(" | ").toStdString();
    QList<u32> now = ids(box);
    // Message 7 now has the UID that message 1 had before. Matched by UID alone it would pass for
    // a known message; one row with the subject "imap 7" shows that the old rows were dropped and
    // the new message was read.
    ASSERT_EQ(now.size(), 1);
    EMAIL_STRUCT_MESSAGE_S row;
    ASSERT_EQ(0, EMAIL_DB_readMaildata(now[0], row));
    QString subject;
    EMAIL_UnicodeUtility::toString(subject, row.Subject);
    EXPECT_EQ(subject, QString("imap 7"));
}


// Runs a command until it ends; returns "finished", "canceled" or "deleted".
QString runCommand(EMAIL_Command *cmd)
{
    QString outcome;
    // Becomes null when the command is destroyed, which is what the wait below looks for. Waiting
    // for the deletion, not just for a signal, means the command is gone before the next one
    // starts.
    QPointer<EMAIL_Command> alive(cmd);
    QObject::connect(cmd, &EMAIL_Command::jobFinished, [&] { outcome = "finished"; });
    QObject::connect(cmd, &EMAIL_Command::jobCanceled, [&] { outcome = "canceled"; });
    cmd->exec();
    waitFor([&] {
        // Deferred deletions are delivered by hand, so that a command that asked for its own
        // deletion is really destroyed during the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return alive.isNull();
    }, 30000);
    return outcome.isEmpty() ? QString("deleted") : outcome;
}

// The server's connection cut in the middle of an answer: the job ends at once with the
// lost-connection text (not at its time-out) and stores nothing half received; the next session
// gets the messages whole.
TEST_F(ImapTaskTest, ConnectionCutInsideAFetchEndsTheJobAtOnce)
{
    // The cut comes 60 bytes into the answer to a FETCH, so login and folder selection still pass
    // and the synchronisation is what breaks.
    viaProxy = true;
    proxyFault.kind = FaultProxy::CutInsideReply;
    proxyFault.command = "FETCH";
    proxyFault.bytes = 60;
    ASSERT_NO_FATAL_FAILURE(start());
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(dovecot->deliver("alice", msg(i, QByteArray(20000, char('a' + i)) + "\r\n")));
    EMAIL_Folder *inbox = account->getFolderByType(EMAIL_FOLDER_INBOX);
    const QString lost = "The server close connection";
    ASSERT_TRUE(select(inbox)) << texts.join(" | ").toStdString();
    QElapsedTimer t;
    t.start();
    // syncMessages() runs outside run() here, because the test waits for a certain text and not
    // for an end report; the old texts are therefore cleared by hand.
    texts.clear();
    task->syncMessages();
    ASSERT_TRUE(waitFor([&] { return texts.contains(lost); }, 60000)) << texts.join(" | ").toStdString();
    // The wait above allows 60 seconds, so a job that ends late still gets here and fails with its
    // own message.
    EXPECT_LT(t.elapsed(), 10000) << "the job waited for its time-out";
    EXPECT_TRUE(proxy->fired());
    EXPECT_TRUE(ids(inbox).isEmpty());

    // The proxy is still in between, but its fault was for the first connection, so this session
    // runs undisturbed.
    run([&] { task->login(0); });
    ASSERT_EQ(task->loginState(account), 1) << texts.join(" | ").toStdString();
    ASSERT_TRUE(select(inbox, true)) << texts.join(" | ").toStdString();
    ASSERT_TRUE(run([&] { task->syncMessages(); })) << texts.join(" | ").toStdString();
    EXPECT_EQ(3, ids(inbox).size());
}

TEST_F(ImapTaskTest, CommandsLogInSelectAndAct)
{
    ASSERT_NO_FATAL_FAILURE(start());
    task->abort(); // the commands log in themselves
    for (int i = 1; i <= 2; ++i)
        ASSERT_TRUE(dovecot->deliver("alice", msg(i)));
    EMAIL_Folder *inbox = account->getFolderByType(EMAIL_FOLDER_INBOX);
    EXPECT_EQ(runCommand(new EMAIL_IMAPSyncMsgCmd(accountId, inbox->getFolderID())), "finished");
    QList<u32> list = ids(inbox);
    ASSERT_EQ(list.size(), 2);

    // Open: with a link up the message is fetched and marked seen, then shown.
    EMAIL_ConCtlManager::getConCtl()->open("internet");
    // The link is opened asynchronously, and the open command fetches the message when it finds
    // the link up.
    ASSERT_TRUE(waitFor([] { return EMAIL_ConCtlManager::getConCtl()->getStatus(); }, 5000));
    // Kept in a variable so that displayMessage can be connected before the command runs; the
    // pointer is not used after runCommand(), which waits for the command's deletion.
    auto *open = new EMAIL_IMAPOpenMsgCmd(accountId, inbox->getFolderID(), list[0]);
    UINT32 shown = 0;
    QObject::connect(open, &EMAIL_IMAPOpenMsgCmd::displayMessage, [&](UINT32 id) { shown = id; });
    EXPECT_EQ(runCommand(open), "finished");
    EXPECT_EQ(shown, list[0]);
    EXPECT_TRUE(inbox->getMessageStatus(list[0]) & EMAIL_STATUS_FETCHED);
    EXPECT_TRUE(inbox->getMessageStatus(list[0]) & EMAIL_STATUS_READ);

    // Purge with nothing marked deleted finishes without a request.
    UINT32 tag = getIMAPClient()->lastTag();
    EXPECT_EQ(runCommand(new EMAIL_IMAPPurgeMsgCmd(accountId, inbox->getFolderID())), "finished");
    EXPECT_EQ(getIMAPClient()->lastTag(), tag);

    EXPECT_EQ(runCommand(new EMAIL_IMAPDelAllMsgCmd(accountId, inbox->getFolderID(), {list[0], list[1]})), "finished");
    EXPECT_EQ(runCommand(new EMAIL_IMAPPurgeMsgCmd(accountId, inbox->getFolderID())), "finished");
    EXPECT_TRUE(ids(inbox).isEmpty());
    EXPECT_TRUE(dovecot->messages("alice").isEmpty());

    EXPECT_EQ(runCommand(new EMAIL_AddIMAPFolderCmd(accountId, 0, "Fresh")), "finished");
    EXPECT_TRUE(QDir(dovecot->maildir("alice") + "/.Fresh").exists());

    // Send and receive on an IMAP account: empty Outbox, folder list synchronised, counts reported.
    auto *sr = new EMAIL_SendRcvCmd(accountId);
    int counts = 0;
    QObject::connect(sr, &EMAIL_SendRcvCmd::unseenAndMessages, [&](EMAIL_STRUCT_FOLDER_ID_UNSEEN_AMOUNT_T &) { ++counts; });
    EXPECT_EQ(runCommand(sr), "finished");
    EXPECT_EQ(counts, 1);
    // The folder that the previous command created on the server is now in the local list as well.
    EXPECT_EQ(personalFolders(), QStringList{"Fresh"});
    EMAIL_ConCtlManager::releaseConnection();
}

TEST_F(ImapTaskTest, EmptyingTheLocalOutbox)
{
    ASSERT_NO_FATAL_FAILURE(start());
    EMAIL_Folder *outbox = account->getFolderByType(EMAIL_FOLDER_OUTBOX);
    ASSERT_NE(outbox, nullptr);
    QValueList<UINT32> added;
    for (int i = 0; i < 3; ++i) {
        EMAIL_STRUCT_OUTBOX_ITEM_T item;
        item.file = sandbox.writeFile(QString("/tmp/out%1.eml").arg(i), msg(100 + i));
        // saveToOutbox() fills in messageId, which the delete command needs.
        ASSERT_EQ(0, account->saveToOutbox(item));
        added << item.messageId;
    }
    EXPECT_EQ(runCommand(new EMAIL_IMAPDelAllInOBCmd(accountId, outbox->getFolderID(), added)), "finished");
    EXPECT_TRUE(ids(outbox).isEmpty());
}

} // namespace
