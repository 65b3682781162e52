// The POP3 receive job and command, and the SMTP send job and command, on a real mail store:
// messages received from Dovecot over TLS land in the Inbox; Outbox messages go out through
// OpenSMTPD over TLS and move to Sent Items.
#include "accountfile.h"
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailappservices.h"
#include "emailmimemsg.h"
#include "emaildatalink.h"
#include "emailpop3cmds.h"
#include "emailpop3task.h"
#include "emailregistry.h"
#include "emailsendcmds.h"
#include "emailsmtpclient.h"
#include "emailsmtptask.h"
#include "faultproxy.h"
#include "kelvodb.h"
#include "mailpeers.h"
#include "phonepath.h"
#include "shellcommand.h"
#include "sandbox.h"
#include "serverprocess.h"
#include "testfiles.h"
#include "utilprogressdialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QRegularExpression>
#include <QPair>
#include <QMap>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray message(int n, const QByteArray &body = "body\r\n")
{
    return "From: sender@example.org\r\nTo: carol@example.net\r\nSubject: job message " + QByteArray::number(n) +
           "\r\nMessage-ID: <job" + QByteArray::number(n) + "@example.org>\r\nDate: Mon, 7 Dec 2026 10:00:00 +0000\r\n\r\n" +
           body;
}

QByteArray lf(QByteArray s) { return s.replace("\r\n", "\n"); }

class JobTest : public SandboxedTest {
protected:
    static void SetUpTestSuite()
    {
        dir = new PeerDir();
        pki = new TestPki(*dir);
    }
    static void TearDownTestSuite()
    {
        deleteProtocolClients();
        EMAIL_ConCtlManager::releaseConnection();
        delete pki;
        delete dir;
    }
    void SetUp() override
    {
        ASSERT_TRUE(pki->ok);
        qputenv("KELVO_TLS_CA_FILE", pki->caFile.toLocal8Bit());
        ASSERT_EQ(0, DB_Open(nullptr, DB_FLAG_MT));
        ASSERT_EQ(0, EMAIL_DirUtility::checkPath());
        ASSERT_EQ(0, EMAIL_DB_createTables());
        ZDataSessionManager::resetScript();
        EMAIL_AppServices::journal().clear();
        dovecot.reset(new DovecotPeer(*dir, *pki, {{"alice", "secret"}}));
        ASSERT_TRUE(dovecot->start()) << dovecot->log().toStdString();
    }
    void TearDown() override
    {
        EMAIL_ConCtlManager::releaseConnection();
        EMAIL_AccountManager::deleteAccountManager();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DB_Close();
        dovecot.reset();
        smtp.reset();
    }
    EMAIL_AccountManager *mgr() { return EMAIL_AccountManager::getAccountManager(); }

    u32 addAccount(bool keepOnServer = true, int smtpPort = 25, bool autoAttachments = true,
                   const char *smtpServer = "localhost")
    {
        EMAIL_STRUCT_ACCOUNTINFO_S a;
        EMAIL_ACCOUNT_initAccountInfo(a);
        EMAIL_UnicodeUtility::toUnicode(a.head.AccountName, EMAIL_ACCOUNT_NAME_LEN, "Alice");
        a.head.ReceiveServerType = 0;
        a.body.base.NetworkProfile = "internet";
        a.body.base.AutoRetrieveAttach = autoAttachments ? 1 : 0;
        a.body.composing.EmailAddress = "alice"; // the POP3 login is the address setting
        a.body.pop3.ReceiveServerName = "localhost";
        a.body.pop3.ReceiveServerPort = dovecot->pop3sPort;
        a.body.pop3.IsReceiveUseSSL = 1;
        a.body.pop3.Password = "secret";
        a.body.pop3.MessageSize = 0;
        a.body.pop3.IsKeptOnServer = keepOnServer ? 1 : 0;
        a.body.smtp.SmtpServerName = smtpServer;
        a.body.smtp.SmtpServerPort = smtpPort;
        a.body.smtp.IsSendUseSSL = 1;
        a.body.smtp.IsSendAuth = 1;
        a.body.smtp.SendAuthUserName = "sender";
        a.body.smtp.SendAuthPassword = "secret";
        EXPECT_EQ(0, mgr()->addAccountRecord(a));
        EXPECT_EQ(0, mgr()->addAccount(a));
        return a.head.id;
    }
    QList<u32> folderIds(u32 account, u16 type)
    {
        QList<u32> ids;
        EMAIL_Folder *f = mgr()->getAccountByID(account)->getFolderByType(type);
        if (f)
            f->getMessageIDList(ids);
        return ids;
    }
    QByteArray storedFile(u32 account, u16 type, u32 id)
    {
        EMAIL_Folder *f = mgr()->getAccountByID(account)->getFolderByType(type);
        QString folder;
        f->getMessagePath(id, folder);
        return readFileBytes(folder + "/" + QString::number(id) + ".eml");
    }
    // Puts the message into the Outbox and runs a send command on it to its end.
    bool sendThroughOutbox(u32 account, const QByteArray &text)
    {
        EMAIL_TempFile t;
        if (!t.create())
            return false;
        t.open()->write(text);
        t.close();
        EMAIL_STRUCT_OUTBOX_ITEM_T item;
        item.file = t.getName();
        if (mgr()->getAccountByID(account)->saveToOutbox(item) != 0)
            return false;
        bool finished = false;
        QString modalAtEnd;
        auto *cmd = new EMAIL_SendMessageCmd(account, item.messageId, true);
        QObject::connect(cmd, &EMAIL_SendMessageCmd::jobFinished, [&] {
            finished = true;
            if (QWidget *w = QApplication::activeModalWidget())
                modalAtEnd = w->metaObject()->className();
        });
        cmd->exec();
        const bool ok = waitFor([&] { return finished; }, 30000);
        EXPECT_TRUE(ok) << smtp->log().toStdString();
        // Whoever hears the end may open the next screen at once: no progress dialog may still
        // hold the keys then (a composer's Send was dropped by the old dialog).
        EXPECT_EQ("", modalAtEnd.toStdString());
        return ok;
    }
    // Runs a receive command to its end; returns whether it finished (not cancelled).
    bool receive(u32 account)
    {
        bool finished = false, canceled = false;
        auto *cmd = new EMAIL_POPRcvMsgCmd(account, 0, false);
        QObject::connect(cmd, &EMAIL_Command::jobFinished, [&] { finished = true; });
        QObject::connect(cmd, &EMAIL_Command::jobCanceled, [&] { canceled = true; });
        cmd->exec();
        EXPECT_TRUE(waitFor([&] { return finished || canceled; }, 120000));
        return finished;
    }
    static PeerDir *dir;
    static TestPki *pki;
    std::unique_ptr<DovecotPeer> dovecot;
    std::unique_ptr<SmtpPeer> smtp;
};
PeerDir *JobTest::dir = nullptr;
TestPki *JobTest::pki = nullptr;

TEST_F(JobTest, ReceiveCommandStoresNewMessagesOnceAndOpensTheLink)
{
    u32 id = addAccount();
    QList<QByteArray> sent;
    for (int i = 0; i < 3; ++i) {
        sent << message(i, i == 1 ? QByteArray(".dot line\r\n..two\r\n") : QByteArray("body\r\n"));
        ASSERT_TRUE(dovecot->deliver("alice", sent.last()));
    }
    ASSERT_TRUE(receive(id));
    EXPECT_TRUE(ZDataSessionManager::journal().contains("open internet"));
    EXPECT_TRUE(EMAIL_ConCtlManager::getConCtl()->getStatus());
    QList<u32> inbox = folderIds(id, EMAIL_FOLDER_INBOX);
    ASSERT_EQ(inbox.size(), 3);
    QList<QByteArray> stored;
    for (u32 m : inbox)
        stored << lf(storedFile(id, EMAIL_FOLDER_INBOX, m));
    for (const QByteArray &s : sent)
        EXPECT_TRUE(stored.contains(lf(s))) << s.constData();
    EXPECT_TRUE(EMAIL_AppServices::journal().contains("setReceiving"));
    EXPECT_TRUE(EMAIL_AppServices::journal().contains("receiveFinished"));

    // A second run over the same mailbox stores nothing again; the link is reused.
    ZDataSessionManager::journal().clear();
    ASSERT_TRUE(receive(id));
    EXPECT_EQ(folderIds(id, EMAIL_FOLDER_INBOX).size(), 3);
    EXPECT_FALSE(ZDataSessionManager::journal().contains("open internet"));
    EXPECT_EQ(dovecot->messages("alice").size(), 3);
}

TEST_F(JobTest, HiddenReceiveReportsFlagsAndDeletesOnServer)
{
    u32 id = addAccount(/*keepOnServer=*/false);
    ASSERT_TRUE(dovecot->deliver("alice", message(1)));
    auto *cmd = new EMAIL_POPRcvMsgCmd(id, 0, true);
    QPointer<EMAIL_POPRcvMsgCmd> alive(cmd);
    cmd->exec();
    ASSERT_TRUE(waitFor([&] { return alive.isNull(); }, 30000));
    EXPECT_TRUE(EMAIL_AppServices::journal().contains("notifyReceiveResult 1"))
        << EMAIL_AppServices::journal().join(",").toStdString();
    EXPECT_TRUE(ZDataSessionManager::journal().contains("openNoDialog internet"));
    EXPECT_EQ(folderIds(id, EMAIL_FOLDER_INBOX).size(), 1);
    EXPECT_TRUE(waitFor([&] { return dovecot->messages("alice").isEmpty(); }, 3000));
}

// The receiving half of the test below, run in a process of its own so that it can be killed:
// skipped unless that test starts it.
TEST(JobCrashChild, ReceiveIntoTheSharedStore)
{
    const QByteArray account = qgetenv("MAIL_CRASH_CHILD_ACCOUNT");
    if (account.isEmpty())
        GTEST_SKIP() << "started only by JobTest.ReceiveKilledAtAnyPointLosesNoMessage";
    ASSERT_EQ(0, DB_Open(nullptr, DB_FLAG_MT));
    ASSERT_EQ(0, EMAIL_DirUtility::checkPath());
    ASSERT_EQ(0, EMAIL_AccountManager::getAccountManager()->createAccountList());
    bool finished = false, canceled = false;
    auto *cmd = new EMAIL_POPRcvMsgCmd(account.toUInt(), 0, false);
    QObject::connect(cmd, &EMAIL_Command::jobFinished, [&] { finished = true; });
    QObject::connect(cmd, &EMAIL_Command::jobCanceled, [&] { canceled = true; });
    cmd->exec();
    EXPECT_TRUE(waitFor([&] { return finished || canceled; }, 120000));
    _exit(finished ? 0 : 3);
}

// A receive that deletes on the server, killed at any moment, loses no message: each one is in
// the store or still on the server.
TEST_F(JobTest, ReceiveKilledAtAnyPointLosesNoMessage)
{
    const u32 id = addAccount(/*keepOnServer=*/false);
    QSet<QByteArray> all;
    quint32 rng = 12345;
    int completed = 0;
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 6; ++i) {
            const QByteArray m = message(round * 100 + i, QByteArray(20000 + i * 3000, 'x') + "\r\n");
            all.insert("<job" + QByteArray::number(round * 100 + i) + "@example.org>");
            ASSERT_TRUE(dovecot->deliver("alice", m));
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MAIL_CRASH_CHILD_ACCOUNT", QString::number(id));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=JobCrashChild.ReceiveIntoTheSharedStore"});
        ASSERT_TRUE(child.waitForStarted(30000));
        // Kill points spread from the start-up to past the end of a receive.
        rng = rng * 1664525u + 1013904223u;
        const int delayMs = round == 5 ? 120000 : int((rng >> 8) % 4000);
        if (!child.waitForFinished(delayMs)) {
            child.kill();
            child.waitForFinished(30000);
        } else {
            completed += child.exitCode() == 0;
        }
        // A fresh look at the store, as the program would have after a restart.
        EMAIL_AccountManager::deleteAccountManager();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DB_Close();
        ASSERT_EQ(0, DB_Open(nullptr, DB_FLAG_MT));
        ASSERT_EQ(0, mgr()->createAccountList());
        ASSERT_TRUE(mgr()->getAccountByID(id));
        ASSERT_EQ(0, mgr()->getAccountByID(id)->loadMessageLists());
        QSet<QByteArray> stored;
        for (u32 m : folderIds(id, EMAIL_FOLDER_INBOX))
            for (const QByteArray &idText : all)
                if (storedFile(id, EMAIL_FOLDER_INBOX, m).contains(idText))
                    stored.insert(idText);
        // The dead session's lock goes with its connection; what the server holds is then final.
        // Its folder is read until every message is found on one side or the other (or the
        // deadline passes and the check below names what is lost): Dovecot moves a message's
        // file from new/ to cur/, and a listing between the two misses it.
        QSet<QByteArray> present;
        waitFor([&] {
            present.clear();
            for (const QByteArray &m : dovecot->messages("alice"))
                for (const QByteArray &idText : all)
                    if (m.contains(idText))
                        present.insert(idText);
            for (const QByteArray &idText : all)
                if (!present.contains(idText) && !stored.contains(idText))
                    return false;
            return true;
        }, 30000);
        for (const QByteArray &idText : all)
            EXPECT_TRUE(present.contains(idText) || stored.contains(idText))
                << "round " << round << " killed after " << delayMs << " ms lost " << idText.constData();
        if (round == 5) {
            EXPECT_EQ(stored.size(), all.size()) << "the last receive, run to its end, stores every message";
        }
    }
    EXPECT_GE(completed, 1) << "the last receive runs to its end";
}

TEST_F(JobTest, HiddenReceiveWithWrongPasswordReportsOnlyPasswordError)
{
    u32 id = addAccount();
    EMAIL_AccountInfoFileAccess file;
    QString bad = "wrong";
    file.maniPassword(id, EMAIL_AccountInfoFileAccess::MANI_SET, bad);
    file.flush();
    auto *cmd = new EMAIL_POPRcvMsgCmd(id, 0, true);
    QPointer<EMAIL_POPRcvMsgCmd> alive(cmd);
    cmd->exec();
    ASSERT_TRUE(waitFor([&] { return alive.isNull(); }, 30000));
    EXPECT_EQ(EMAIL_AppServices::journal().filter("notifyReceiveResult"), QStringList{"notifyReceiveResult 32"});
    getPOP3Task()->cancel();
}

TEST_F(JobTest, LinkFailureCancelsTheCommand)
{
    u32 id = addAccount();
    ZDataSessionManager::scriptOutcome(ZDataSessionManager::Failed, 7);
    EXPECT_FALSE(receive(id));
    EXPECT_TRUE(folderIds(id, EMAIL_FOLDER_INBOX).isEmpty());
}

TEST_F(JobTest, SendCommandSendsAnOutboxMessageAndMovesItToSentItems)
{
    if (!SmtpPeer::canRun())
        GTEST_SKIP() << SMTP_PEER_SKIP_LINE;
    smtp.reset(new SmtpPeer(*dir, *pki));
    ASSERT_TRUE(smtp->start()) << smtp->log().toStdString();
    u32 id = addAccount(true, smtp->tlsPort);
    ASSERT_TRUE(sendThroughOutbox(id, message(9, "Hello over TLS\r\n.leading dot\r\n")));
    EXPECT_TRUE(folderIds(id, EMAIL_FOLDER_OUTBOX).isEmpty());
    EXPECT_EQ(folderIds(id, EMAIL_FOLDER_SENT).size(), 1);
    ASSERT_TRUE(smtp->waitDelivered(1));
    QByteArray got = lf(smtp->delivered().value(0));
    EXPECT_TRUE(got.contains("Subject: job message 9\n"));
    // The message model re-assembles the header and ends the text with an empty line.
    EXPECT_TRUE(got.contains("\n\nHello over TLS\n.leading dot\n")) << got.constData();
}

// Sent mail carries a Message-ID: its own when it has one, else a new random one under the
// account's domain, the same in the delivered message and in the copy in Sent Items.
TEST_F(JobTest, SentMailGetsAMessageIdKeptInSentItems)
{
    if (!SmtpPeer::canRun())
        GTEST_SKIP() << SMTP_PEER_SKIP_LINE;
    smtp.reset(new SmtpPeer(*dir, *pki));
    ASSERT_TRUE(smtp->start()) << smtp->log().toStdString();
    u32 id = addAccount(true, smtp->tlsPort);
    const QByteArray bare = "From: alice@example.org\r\nTo: carol@example.net\r\nSubject: no id\r\n\r\nbody\r\n";
    ASSERT_TRUE(sendThroughOutbox(id, bare));
    ASSERT_TRUE(sendThroughOutbox(id, bare));
    ASSERT_TRUE(sendThroughOutbox(id, message(7)));
    ASSERT_TRUE(smtp->waitDelivered(3));
    const QRegularExpression idLine("\nMessage-ID: (<[^>\r\n]+>)\r?\n", QRegularExpression::CaseInsensitiveOption);
    QStringList delivered, kept;
    for (const QByteArray &m : smtp->delivered())
        delivered << idLine.match(QString::fromLatin1(m)).captured(1);
    for (u32 m : folderIds(id, EMAIL_FOLDER_SENT))
        kept << idLine.match(QString::fromLatin1(storedFile(id, EMAIL_FOLDER_SENT, m))).captured(1);
    delivered.sort();
    kept.sort();
    EXPECT_EQ(delivered, kept);
    ASSERT_EQ(3, delivered.size());
    EXPECT_TRUE(delivered.contains("<job7@example.org>")) << delivered.join(" ").toStdString();
    QStringList fresh = delivered.filter(QRegularExpression("^<[0-9a-z]+\\.[0-9a-f]{32}@localhost>$"));
    EXPECT_EQ(2, fresh.size()) << delivered.join(" ").toStdString();
    EXPECT_NE(fresh.value(0), fresh.value(1));
}

// A send that cannot reach its server says why in its progress, and the user can end it there;
// it never stays at "Connecting to" (an account without a server name did).
TEST_F(JobTest, SendWithoutReachableServerReportsTheFailure)
{
    ClosedPort closed;
    const struct {
        const char *name, *server;
        int port;
        const char *text;
    } cases[] = {{"closed loopback port", "127.0.0.1", closed.port(), "The smtp connection is refused"},
                 {"no server name", "", 25, "The smtp host is not found"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        u32 id = addAccount(true, c.port, true, c.server);
        EMAIL_TempFile t;
        ASSERT_TRUE(t.create());
        t.open()->write(message(31));
        t.close();
        EMAIL_STRUCT_OUTBOX_ITEM_T item;
        item.file = t.getName();
        ASSERT_EQ(0, mgr()->getAccountByID(id)->saveToOutbox(item));
        bool canceled = false;
        auto *cmd = new EMAIL_SendMessageCmd(id, item.messageId, true);
        QObject::connect(cmd, &EMAIL_Command::jobCanceled, [&] { canceled = true; });
        cmd->exec();
        QString shown;
        const bool failed = waitFor(
            [&] {
                auto *dialog = qobject_cast<UTIL_ProgressDialog *>(QApplication::activeModalWidget());
                shown = dialog ? dialog->labelText() : QString();
                return shown == c.text;
            },
            30000);
        EXPECT_TRUE(failed) << "progress shows: " << shown.toStdString();
        if (auto *dialog = qobject_cast<UTIL_ProgressDialog *>(QApplication::activeModalWidget()))
            dialog->cancel();
        EXPECT_TRUE(waitFor([&] { return canceled; }, 30000));
        // Nothing went out: the message waits in the Outbox.
        EXPECT_EQ(folderIds(id, EMAIL_FOLDER_OUTBOX), QList<u32>{item.messageId});
        mgr()->deleteAccount(id);
    }
}

// A message over the account's size limit arrives as its headers only; once the user raises the
// limit, the next receive fetches it whole in place of its headers (same message, read mark kept,
// its attachment there), while one still over the limit stays headers only and is not fetched
// again.
TEST_F(JobTest, HeadersOnlyMessageComesWholeOnceTheSizeLimitIsRaised)
{
    const u32 id = addAccount();
    auto setLimit = [&](unsigned bytes) {
        EMAIL_AccountInfoFileAccess file;
        EMAIL_STRUCT_ACCOUNTBODY_S body = file.getAccountBody(id, 0);
        body.pop3.MessageSize = bytes;
        return file.updateAccountBody(id, 0, body);
    };
    auto withAttachment = [](int n, int bytes) {
        QByteArray m = message(n);
        m.insert(m.indexOf("\r\n\r\n") + 2, "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n");
        m.chop(QByteArray("body\r\n").size());
        return m + "--b\r\nContent-Type: text/plain\r\n\r\nsee the attachment\r\n--b\r\nContent-Type: "
                   "application/octet-stream\r\nContent-Disposition: attachment; filename=\"big.bin\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\n" +
               QByteArray(bytes, 'x').toBase64() + "\r\n--b--\r\n";
    };
    ASSERT_TRUE(dovecot->deliver("alice", withAttachment(41, 3000)));
    ASSERT_TRUE(dovecot->deliver("alice", withAttachment(42, 40000)));
    ASSERT_TRUE(setLimit(1500));
    ASSERT_TRUE(receive(id));
    EMAIL_Folder *inbox = mgr()->getAccountByID(id)->getFolderByType(EMAIL_FOLDER_INBOX);
    QList<u32> ids = folderIds(id, EMAIL_FOLDER_INBOX);
    ASSERT_EQ(ids.size(), 2);
    u32 small = 0, large = 0;
    for (u32 m : ids) {
        EXPECT_TRUE(inbox->getMessageStatus(m) & EMAIL_STATUS_HEADER_ONLY);
        (storedFile(id, EMAIL_FOLDER_INBOX, m).contains("job message 41") ? small : large) = m;
    }
    ASSERT_TRUE(small && large);
    EXPECT_FALSE(storedFile(id, EMAIL_FOLDER_INBOX, small).contains("big.bin"));
    ASSERT_EQ(0, inbox->setMessageStatus(small, inbox->getMessageStatus(small) | EMAIL_STATUS_READ));

    ASSERT_TRUE(setLimit(10000));
    ASSERT_TRUE(receive(id));
    EXPECT_EQ(folderIds(id, EMAIL_FOLDER_INBOX).size(), 2);
    const u32 status = inbox->getMessageStatus(small);
    EXPECT_FALSE(status & EMAIL_STATUS_HEADER_ONLY) << status;
    EXPECT_TRUE(status & EMAIL_STATUS_READ) << status;
    EMAIL_MIME whole;
    QString folder;
    ASSERT_EQ(0, inbox->getMessagePath(small, folder));
    ASSERT_EQ(0, whole.parse(folder + "/" + QString::number(small) + ".eml"));
    ASSERT_EQ(whole.getMultiPartCount(), 2);
    EMAIL_MultiPart att;
    ASSERT_TRUE(whole.getMultiPart(1, att));
    EXPECT_EQ(att.getDispFileName(), "big.bin");
    EXPECT_TRUE(inbox->getMessageStatus(large) & EMAIL_STATUS_HEADER_ONLY);
    const QByteArray largeBefore = storedFile(id, EMAIL_FOLDER_INBOX, large);

    // Nothing more to fetch: the whole one is not fetched again, the large one not either.
    ASSERT_TRUE(receive(id));
    EXPECT_EQ(folderIds(id, EMAIL_FOLDER_INBOX).size(), 2);
    EXPECT_EQ(storedFile(id, EMAIL_FOLDER_INBOX, large), largeBefore);
}

// The connection cut after the end of a message's data went out, before the server's answer came
// back (OpenSMTPD took and delivered the message): the user is told the message may have been
// sent, the message stays in the Outbox and the failure stays up until the user ends the send.
TEST_F(JobTest, SendCutAfterTheFinalDotIsReportedAsNotKnownToHaveGone)
{
    if (!SmtpPeer::canRun())
        GTEST_SKIP() << SMTP_PEER_SKIP_LINE;
    smtp.reset(new SmtpPeer(*dir, *pki));
    ASSERT_TRUE(smtp->start()) << smtp->log().toStdString();
    FaultProxy proxy(quint16(smtp->plainPort));
    FaultProxy::Fault cut;
    cut.kind = FaultProxy::CutInsideReply;
    cut.command = ".";
    proxy.arm(cut);
    u32 id = addAccount(true, proxy.port());
    {
        EMAIL_AccountInfoFileAccess file;
        EMAIL_STRUCT_ACCOUNTBODY_S body = file.getAccountBody(id, 0);
        body.smtp.IsSendUseSSL = 0;
        body.smtp.IsSendAuth = 0;
        ASSERT_TRUE(file.updateAccountBody(id, 0, body));
    }
    EMAIL_TempFile t;
    ASSERT_TRUE(t.create());
    t.open()->write(message(32));
    t.close();
    EMAIL_STRUCT_OUTBOX_ITEM_T item;
    item.file = t.getName();
    ASSERT_EQ(0, mgr()->getAccountByID(id)->saveToOutbox(item));
    bool canceled = false, finished = false;
    auto *cmd = new EMAIL_SendMessageCmd(id, item.messageId, true);
    QObject::connect(cmd, &EMAIL_Command::jobCanceled, [&] { canceled = true; });
    QObject::connect(cmd, &EMAIL_SendMessageCmd::jobFinished, [&] { finished = true; });
    cmd->exec();
    const QString told = "The connection ended before the server confirmed the message. It may have been sent; it "
                         "stays in the Outbox.";
    QString shown;
    auto dialog = [] { return qobject_cast<UTIL_ProgressDialog *>(QApplication::activeModalWidget()); };
    EXPECT_TRUE(waitFor(
        [&] {
            shown = dialog() ? dialog()->labelText() : QString();
            return shown == told || finished;
        },
        30000))
        << "progress shows: " << shown.toStdString();
    EXPECT_TRUE(proxy.fired());
    EXPECT_TRUE(smtp->waitDelivered(1)) << smtp->log().toStdString();
    // It stays up: the end of the connection after the failure is no success.
    QElapsedTimer settle;
    settle.start();
    waitFor([&] { return finished || settle.elapsed() > 500; }, 2000);
    EXPECT_FALSE(finished);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->labelText().toStdString(), told.toStdString());
    dialog()->cancel();
    EXPECT_TRUE(waitFor([&] { return canceled; }, 30000));
    EXPECT_EQ(folderIds(id, EMAIL_FOLDER_OUTBOX), QList<u32>{item.messageId});
    EXPECT_TRUE(folderIds(id, EMAIL_FOLDER_SENT).isEmpty());
}

// Blind copies: every Bcc address gets the message, but no delivered copy names them; the copy
// kept in Sent Items still shows whom the sender blind-copied.
TEST_F(JobTest, BccRecipientsGetTheMessageWithoutTheBccHeader)
{
    if (!SmtpPeer::canRun())
        GTEST_SKIP() << SMTP_PEER_SKIP_LINE;
    smtp.reset(new SmtpPeer(*dir, *pki));
    ASSERT_TRUE(smtp->start()) << smtp->log().toStdString();
    u32 id = addAccount(true, smtp->tlsPort);
    QByteArray text = message(10, "Blind\r\n");
    text.insert(text.indexOf("Subject:"), "Cc: Dan <dan@example.net>\r\nBcc: Eve <eve@example.net>, "
                                           "frank@example.net\r\nBCC: grace@example.net\r\n");
    ASSERT_TRUE(sendThroughOutbox(id, text));
    ASSERT_EQ(folderIds(id, EMAIL_FOLDER_SENT).size(), 1);

    // One delivery for each of To, Cc and the three blind addresses.
    ASSERT_TRUE(smtp->waitDelivered(5)) << smtp->delivered().size();
    QList<QByteArray> got = smtp->delivered();
    EXPECT_EQ(got.size(), 5);
    QSet<QByteArray> rcpts;
    for (const QByteArray &raw : got) {
        QByteArray m = lf(raw);
        const QByteArray header = m.left(m.indexOf("\n\n") + 1).toLower();
        EXPECT_FALSE(header.contains("\nbcc:")) << m.constData();
        // Outside the copy's own Delivered-To line no blind address shows.
        QByteArray rest = m;
        int d = rest.indexOf("Delivered-To: ");
        if (d >= 0)
            rest.remove(d, rest.indexOf('\n', d) - d);
        EXPECT_FALSE(rest.contains("eve@") || rest.contains("frank@") || rest.contains("grace@")) << m.constData();
        EXPECT_TRUE(header.contains("\ncc: dan <dan@example.net>\n")) << m.constData();
        EXPECT_TRUE(m.contains("\n\nBlind\n")) << m.constData();
        int at = m.indexOf("Delivered-To: ");
        if (at >= 0)
            rcpts.insert(m.mid(at + 14, m.indexOf('\n', at) - at - 14));
    }
    const QSet<QByteArray> want{"carol@example.net", "dan@example.net", "eve@example.net", "frank@example.net",
                                "grace@example.net"};
    EXPECT_EQ(rcpts, want) << smtp->log().right(3000).toStdString();
    const QByteArray sent = lf(storedFile(id, EMAIL_FOLDER_SENT, folderIds(id, EMAIL_FOLDER_SENT).value(0)));
    EXPECT_TRUE(sent.contains("eve@example.net") && sent.contains("frank@example.net") &&
                sent.contains("grace@example.net"))
        << sent.constData();
}

QByteArray receiptMessage()
{
    return "From: alice@example.org\r\nTo: requester@example.net\r\nSubject: Read: job message 4\r\n"
           "Date: Mon, 7 Dec 2026 10:00:00 +0000\r\n\r\nYour message was read.\r\n";
}

bool isLink(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The read receipt never touches the shared /tmp, and a link planted where it is written or read
// is replaced or refused, never followed.
TEST_F(JobTest, ReceiptFileIsPrivateAndNoPlantedLinkIsFollowed)
{
    const QString victim = sandbox.writeFile("victim.eml", message(5));
    const QString shared = Plat_fixedPath("/tmp/mailreceipt.eml");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(shared).path()));
    const QString path = EMAIL_SMTPTask::receiptPath();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_NE(path, shared);
    for (const QString &p : {shared, path})
        ASSERT_EQ(0, ::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(p).constData())) << p.toStdString();

    // A link in the receipt's place is not sent: the victim's recipients are not taken.
    EMAIL_SMTPTask task;
    int status = 0;
    QValueList<QCString> recipients;
    task.slotGetRecip(status, EMAIL_SMTPTask::ReceiptId, recipients);
    EXPECT_EQ(-1, status);
    EXPECT_TRUE(recipients.isEmpty());

    ASSERT_TRUE(EMAIL_SMTPTask::writeReceipt(receiptMessage()));
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(message(5), v.readAll());
    EXPECT_TRUE(isLink(shared));
    EXPECT_FALSE(isLink(path));
    struct stat st;
    ASSERT_EQ(0, ::stat(QFile::encodeName(path).constData(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    struct stat dirSt;
    ASSERT_EQ(0, ::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &dirSt));
    EXPECT_EQ(0700u, dirSt.st_mode & 0777u);

    recipients.clear();
    task.slotGetRecip(status, EMAIL_SMTPTask::ReceiptId, recipients);
    EXPECT_EQ(0, status);
    EXPECT_EQ(recipients, QValueList<QCString>{QCString("requester@example.net")});
    EMAIL_SMTPTask::removeReceipt();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(victim));
}

// A receipt whose command ends without sending (no data link) does not stay behind.
TEST_F(JobTest, ReceiptFileIsRemovedWhenTheCommandEndsUnsent)
{
    u32 id = addAccount();
    ASSERT_TRUE(EMAIL_SMTPTask::writeReceipt(receiptMessage()));
    ZDataSessionManager::scriptOutcome(ZDataSessionManager::Failed, 7);
    bool canceled = false;
    auto *cmd = new EMAIL_SendReceiptCmd(id);
    QObject::connect(cmd, &EMAIL_Command::jobCanceled, [&] { canceled = true; });
    cmd->exec();
    ASSERT_TRUE(waitFor([&] { return canceled; }, 30000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(waitFor([] { return !QFileInfo::exists(EMAIL_SMTPTask::receiptPath()); }, 30000));
}

TEST_F(JobTest, ReceiptGoesOutThroughOpenSMTPDAndIsRemoved)
{
    if (!SmtpPeer::canRun())
        GTEST_SKIP() << SMTP_PEER_SKIP_LINE;
    smtp.reset(new SmtpPeer(*dir, *pki));
    ASSERT_TRUE(smtp->start()) << smtp->log().toStdString();
    u32 id = addAccount(true, smtp->tlsPort);
    ASSERT_TRUE(EMAIL_SMTPTask::writeReceipt(receiptMessage()));

    bool finished = false;
    auto *cmd = new EMAIL_SendReceiptCmd(id);
    QObject::connect(cmd, &EMAIL_SendReceiptCmd::jobReceiptFinished, [&] { finished = true; });
    cmd->exec();
    ASSERT_TRUE(waitFor([&] { return finished; }, 30000)) << smtp->log().toStdString();
    ASSERT_TRUE(smtp->waitDelivered(1));
    QByteArray got = lf(smtp->delivered().value(0));
    EXPECT_TRUE(got.contains("Subject: Read: job message 4\n")) << got.constData();
    EXPECT_TRUE(got.contains("Your message was read.")) << got.constData();
    EXPECT_FALSE(QFileInfo::exists(EMAIL_SMTPTask::receiptPath()));
    // The receipt is no Outbox message: nothing was moved to Sent Items.
    EXPECT_TRUE(folderIds(id, EMAIL_FOLDER_SENT).isEmpty());
}


// Messages received from Dovecot and sent back through OpenSMTPD: none lost, none duplicated,
// every body byte for byte as it was. MAILPROTO_ROUNDTRIP sets the count (1000 for the full run;
// the store's file operations make that take minutes under the sanitizers).
TEST_F(JobTest, ManyMessagesRoundTrip)
{
    if (!SmtpPeer::canRun())
        GTEST_SKIP() << SMTP_PEER_SKIP_LINE;
    smtp.reset(new SmtpPeer(*dir, *pki));
    ASSERT_TRUE(smtp->start()) << smtp->log().toStdString();
    u32 id = addAccount(true, smtp->tlsPort);
    const int count = qEnvironmentVariableIsSet("MAILPROTO_ROUNDTRIP") ? qEnvironmentVariableIntValue("MAILPROTO_ROUNDTRIP")
                                                                       : 100;
    QElapsedTimer clock;
    clock.start();
    QMap<QByteArray, QByteArray> bodies; // Message-ID -> body
    for (int i = 0; i < count; ++i) {
        QByteArray body = "line one of " + QByteArray::number(i) + "\r\n." + QByteArray::number(i % 7) +
                          " dotted\r\n" + QByteArray(i % 50, char('a' + i % 26)) + "\r\n";
        QByteArray m = message(i, body);
        bodies.insert("<job" + QByteArray::number(i) + "@example.org>", body);
        ASSERT_TRUE(dovecot->deliver("alice", m));
    }
    ASSERT_TRUE(receive(id));
    QList<u32> inbox = folderIds(id, EMAIL_FOLDER_INBOX);
    ASSERT_EQ(inbox.size(), count);
    const qint64 received = clock.elapsed();

    // Every received message goes into the Outbox as it was stored, then out in one batch.
    EMAIL_Account *acc = mgr()->getAccountByID(id);
    for (u32 m : inbox) {
        EMAIL_STRUCT_OUTBOX_ITEM_T item;
        item.file = sandbox.writeFile(QString("/tmp/rt%1.eml").arg(m), storedFile(id, EMAIL_FOLDER_INBOX, m));
        ASSERT_EQ(0, acc->saveToOutbox(item));
    }
    ASSERT_EQ(folderIds(id, EMAIL_FOLDER_OUTBOX).size(), count);
    EMAIL_SMTPTask *job = getSMTPTask();
    job->setAccount(acc);
    bool done = false, failed = false;
    QString lastText;
    QObject::connect(job, &EMAIL_SMTPTask::progress, [&](EMAIL_STRUCT_PROGRESS_DATA_T &p) {
        lastText = p.text;
        done = done || p.total == -1;
    });
    // A refusal ends the batch without an end report: notice it at once.
    QObject::connect(getSMTPClient(), &EMAIL_SMTPClient::sendFail, [&](int) { failed = true; });
    EXPECT_FALSE(job->sendOutbox());
    ASSERT_TRUE(waitFor([&] { return done || failed; }, 110000));
    QObject::disconnect(getSMTPClient(), &EMAIL_SMTPClient::sendFail, nullptr, nullptr);
    ASSERT_TRUE(done) << lastText.toStdString() << "\n" << smtp->log().right(2000).toStdString();
    QObject::disconnect(job, &EMAIL_SMTPTask::progress, nullptr, nullptr);
    EXPECT_TRUE(folderIds(id, EMAIL_FOLDER_OUTBOX).isEmpty());
    EXPECT_EQ(folderIds(id, EMAIL_FOLDER_SENT).size(), count);

    ASSERT_TRUE(smtp->waitDelivered(count, 60000)) << smtp->delivered().size();
    QList<QByteArray> got = smtp->delivered();
    EXPECT_EQ(got.size(), count);
    QSet<QByteArray> seen;
    int intact = 0;
    for (const QByteArray &raw : got) {
        QByteArray m = lf(raw);
        int at = m.indexOf("Message-ID: ");
        QByteArray mid = m.mid(at + 12, m.indexOf('\n', at) - at - 12);
        EXPECT_FALSE(seen.contains(mid)) << mid.constData();
        seen.insert(mid);
        QByteArray body = m.mid(m.indexOf("\n\n") + 2);
        if (body == lf(bodies.value(mid)) || body == lf(bodies.value(mid)) + "\n")
            ++intact;
    }
    EXPECT_EQ(seen.size(), count);
    EXPECT_EQ(intact, count);
    RecordProperty("receive_ms", int(received));
    RecordProperty("total_ms", int(clock.elapsed()));
}

// What Python's email package reads in a message file: subjects, senders and, per leaf part, type,
// charset, file name and decoded body.
QString describe(const QString &file)
{
    const ProgramAnswer p = programResult("/usr/bin/python3", {MIMEROUNDTRIP_PY, "describe", file}, 60000);
    EXPECT_TRUE(p.finished);
    EXPECT_EQ(p.status, 0) << p.err.constData();
    return QString::fromUtf8(p.out);
}

// Messages as other mail programs write them (nested multiparts, base64 and quoted-printable
// attachments, an 8-bit body, encoded-word subjects in Latin-1, KOI8-R and GB2312, RFC 2231 file
// names, one of them continued) are received from Dovecot into the store, read with the MIME
// model, assembled again and sent through OpenSMTPD: what arrives reads, for Python's email, as
// what was sent.
TEST_F(JobTest, MimeRoundTripThroughStoreAndServers)
{
    if (!SmtpPeer::canRun())
        GTEST_SKIP() << SMTP_PEER_SKIP_LINE;
    smtp.reset(new SmtpPeer(*dir, *pki));
    ASSERT_TRUE(smtp->start()) << smtp->log().toStdString();
    const QString made = sandbox.path("/made");
    ASSERT_TRUE(QDir().mkpath(made));
    ASSERT_EQ(0, QProcess::execute("/usr/bin/python3", {MIMEROUNDTRIP_PY, "make", made}));
    const QStringList files = QDir(made).entryList({"*.eml"}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 3);
    QStringList expected;
    for (const QString &f : files) {
        QFile in(made + '/' + f);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        ASSERT_TRUE(dovecot->deliver("alice", in.readAll()));
        expected << describe(made + '/' + f);
    }
    u32 id = addAccount(true, smtp->tlsPort);
    ASSERT_TRUE(receive(id));
    const QList<u32> inbox = folderIds(id, EMAIL_FOLDER_INBOX);
    ASSERT_EQ(inbox.size(), files.size());
    for (u32 m : inbox) {
        EMAIL_MIME mime;
        const QString stored = sandbox.writeFile(QString("/tmp/stored%1.eml").arg(m), storedFile(id, EMAIL_FOLDER_INBOX, m));
        ASSERT_EQ(0, mime.parse(stored));
        QFile again(sandbox.path(QString("/tmp/again%1.eml").arg(m)));
        ASSERT_TRUE(again.open(QIODevice::WriteOnly));
        ASSERT_EQ(0, mime.assemble(&again));
        again.close();
        QFile back(again.fileName());
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        ASSERT_TRUE(sendThroughOutbox(id, back.readAll()));
    }
    ASSERT_TRUE(smtp->waitDelivered(files.size(), 60000));
    QStringList got;
    int n = 0;
    for (const QByteArray &raw : smtp->delivered())
        got << describe(sandbox.writeFile(QString("/tmp/delivered%1.eml").arg(n++), raw));
    // The servers may deliver in any order: compare as sets of whole descriptions.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].toStdString(), expected[i].toStdString());
}

// The parts of a stored message that are not downloaded: part id and announced size.
QList<QPair<u32, int>> pendingParts(const QString &file)
{
    QList<QPair<u32, int>> out;
    EMAIL_MIME mime;
    if (mime.parse(file) != 0)
        return out;
    for (int i = 1; i < mime.getMultiPartCount(); ++i) {
        EMAIL_MultiPart part;
        if (mime.getMultiPart(i, part) && !part.isAttDownloaded())
            out << qMakePair(part.getPartID().toUInt(), part.getAttSize());
    }
    return out;
}

// Python's reading of a stored message without the file names: the store keeps names in its own
// form (encoded words, which Python does not read in parameters); names are compared through the
// MIME model with storedNames.
QString describeStored(const QString &file)
{
    QStringList lines = describe(file).split('\n');
    for (QString &l : lines) {
        QStringList cols = l.split(' ');
        if (cols.size() >= 4 && !l.startsWith("Subject:") && !l.startsWith("From:"))
            l = QStringList{cols[0], cols[1], cols.last()}.join(' ');
    }
    return lines.join('\n');
}

// The file names of a message's downloaded parts as the MIME model reads them.
QStringList storedNames(const QString &file)
{
    QStringList out;
    EMAIL_MIME mime;
    if (mime.parse(file) != 0)
        return out;
    for (int i = 1; i < mime.getMultiPartCount(); ++i) {
        EMAIL_MultiPart part;
        if (mime.getMultiPart(i, part) && part.isAttDownloaded() && !part.getDispFileName().isEmpty())
            out << part.getDispFileName();
    }
    return out;
}

// An account that does not download attachments automatically, on Dovecot (no ERET): messages
// come whole by RETR but are stored with their attachments left on the server, announced with
// their sizes; the reader's download command fetches the chosen parts (as their whole message,
// found by UID with UIDL and fetched once for all its parts) into the stored message, and once every part is in, Python's email
// reads the stored message as the one on the server. A message gone from the server gives its
// parts up, and an account that deletes fetched mail keeps its messages whole.
TEST_F(JobTest, AttachmentsLeftOnServerAreDownloadedOnDemand)
{
    const QString made = sandbox.path("/made");
    ASSERT_TRUE(QDir().mkpath(made));
    ASSERT_EQ(0, QProcess::execute("/usr/bin/python3", {MIMEROUNDTRIP_PY, "make", made}));
    // 1: a PDF after a nested alternative; 3: a quoted-printable text file and a PNG after the text.
    QMap<int, QString> original;
    for (int n : {1, 3}) {
        original[n] = made + QString("/%1.eml").arg(n);
        QFile in(original[n]);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        ASSERT_TRUE(dovecot->deliver("alice", in.readAll()));
    }
    const u32 id = addAccount(true, 25, false);
    ASSERT_TRUE(receive(id));
    const QList<u32> inbox = folderIds(id, EMAIL_FOLDER_INBOX);
    ASSERT_EQ(inbox.size(), 2);
    QMap<int, u32> stored;   // original number -> stored message id
    auto storedPath = [&](u32 m) {
        return sandbox.writeFile(QString("/tmp/stored%1.eml").arg(m), storedFile(id, EMAIL_FOLDER_INBOX, m));
    };
    for (u32 m : inbox)
        stored[pendingParts(storedPath(m)).size() == 1 ? 1 : 3] = m;
    ASSERT_EQ(stored.size(), 2);
    const QList<QPair<u32, int>> pdf = pendingParts(storedPath(stored[1]));
    const QList<QPair<u32, int>> files = pendingParts(storedPath(stored[3]));
    ASSERT_EQ(pdf.size(), 1);
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(pdf[0].first, 1u);
    EXPECT_NEAR(pdf[0].second, 2057, 100);   // the PDF's bytes, as its base64 text announces them
    EXPECT_EQ(files[0].first, 1u);
    EXPECT_EQ(files[1].first, 2u);
    EXPECT_NEAR(files[1].second, 3008, 100);
    for (int n : {1, 3}) {
        EXPECT_LT(QFileInfo(storedPath(stored[n])).size(), QFileInfo(original[n]).size() - 40);
        // The text shown stays.
        EXPECT_EQ(describe(storedPath(stored[n])).split('\n').mid(0, 3), describe(original[n]).split('\n').mid(0, 3));
    }

    const u32 inboxId = mgr()->getAccountByID(id)->getFolderByType(EMAIL_FOLDER_INBOX)->getFolderID();
    auto request = [&](u32 message, const QPair<u32, int> &part) {
        EMAIL_STRUCT_POP3_FETCH_T f;
        f.messageId = message;
        EXPECT_EQ(0, EMAIL_DB_getMessageUIDByID(message, f.uid));
        f.partId = part.first;
        f.size = UINT32(part.second);
        return f;
    };
    auto download = [&](const QValueList<EMAIL_STRUCT_POP3_FETCH_T> &list) {
        bool finished = false, canceled = false;
        auto *cmd = new EMAIL_POPRcvAttCmd(id, inboxId);
        cmd->parts() = list;
        QObject::connect(cmd, &EMAIL_Command::jobFinished, [&] { finished = true; });
        QObject::connect(cmd, &EMAIL_Command::jobCanceled, [&] { canceled = true; });
        cmd->exec();
        EXPECT_TRUE(waitFor([&] { return finished || canceled; }, 60000)) << dovecot->log().toStdString();
        return finished;
    };
    // Each download leaves its part in the stored message and nothing in the temporary folder.
    auto tempFiles = [] { return QDir(EMAIL_DirUtility::baseTmpLocation()).entryList(QDir::Files); };
    const QStringList tempBefore = tempFiles();
    // The PDF alone first: the other message keeps both its files announced.
    ASSERT_TRUE(download({request(stored[1], pdf[0])}));
    EXPECT_EQ(tempFiles(), tempBefore);
    EXPECT_TRUE(pendingParts(storedPath(stored[1])).isEmpty());
    EXPECT_EQ(pendingParts(storedPath(stored[3])), files);
    // Then both files of the other message in one command, which takes one RETR.
    auto retrCounts = [&] {
        QStringList counts;
        const QRegularExpression re("retr=(\\d+)/");
        for (auto it = re.globalMatch(dovecot->log()); it.hasNext();)
            counts << it.next().captured(1);
        return counts;
    };
    ASSERT_TRUE(download({request(stored[3], files[1]), request(stored[3], files[0])}));
    EXPECT_EQ(getPOP3Task()->skippedCount(), 0u);
    EXPECT_TRUE(waitFor([&] { return retrCounts().size() >= 3; }, 10000)) << dovecot->log().toStdString();
    EXPECT_EQ(retrCounts().value(2), "1") << dovecot->log().toStdString();
    EXPECT_EQ(tempFiles(), tempBefore);
    for (int n : {1, 3}) {
        EXPECT_TRUE(pendingParts(storedPath(stored[n])).isEmpty());
        EXPECT_EQ(describeStored(storedPath(stored[n])).toStdString(), describeStored(original[n]).toStdString());
    }
    EXPECT_EQ(storedNames(storedPath(stored[1])), QStringList{QString::fromUtf8("naïve résumé.pdf")});
    EXPECT_EQ(storedNames(storedPath(stored[3])), (QStringList{QString::fromUtf8("résumé final.txt"), "chart.png"}));

    // A message that left the server: its part cannot come, the stored message stays as it was.
    for (const char *sub : {"new", "cur"})
        for (const QFileInfo &f : QDir(dovecot->maildir("alice") + "/" + QLatin1String(sub)).entryInfoList(QDir::Files))
            ASSERT_TRUE(QFile::remove(f.filePath()));
    const QByteArray before = storedFile(id, EMAIL_FOLDER_INBOX, stored[3]);
    ASSERT_TRUE(download({request(stored[3], files[0])}));
    EXPECT_EQ(getPOP3Task()->skippedCount(), 1u);
    EXPECT_EQ(storedFile(id, EMAIL_FOLDER_INBOX, stored[3]), before);

    // Deleted from the server once fetched, a message keeps its attachments on the phone.
    QFile in(original[3]);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    ASSERT_TRUE(dovecot->deliver("alice", in.readAll()));
    const u32 deleting = addAccount(false, 25, false);
    // Dovecot may see a file put into its maildir within the second it last looked only a little
    // later: receive until the message is there.
    QList<u32> kept;
    ASSERT_TRUE(waitFor([&] {
        EXPECT_TRUE(receive(deleting));
        kept = folderIds(deleting, EMAIL_FOLDER_INBOX);
        return !kept.isEmpty();
    }, 30000));
    ASSERT_EQ(kept.size(), 1);
    const QString whole = sandbox.writeFile("/tmp/whole.eml", storedFile(deleting, EMAIL_FOLDER_INBOX, kept[0]));
    EXPECT_EQ(describeStored(whole).toStdString(), describeStored(original[3]).toStdString());
    EXPECT_TRUE(pendingParts(whole).isEmpty());
    EXPECT_TRUE(dovecot->messages("alice").isEmpty());
}

} // namespace
