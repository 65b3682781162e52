// A background receive from Dovecot through a proxy that breaks the connection: whatever the
// fault, the receive ends within seconds of it, the store holds only real messages and each at
// most once, no message is lost between the store and the server, and the next undisturbed
// receive stores the rest and clears the server (the account keeps nothing on the server).
#include "accountfile.h"
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailappservices.h"
#include "emaildatalink.h"
#include "emailpop3cmds.h"
#include "emailpop3task.h"
#include "emailregistry.h"
#include "faultproxy.h"
#include "kelvodb.h"
#include "mailpeers.h"
#include "sandbox.h"
#include "utilprogressdialog.h"
#include "uiscript.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>

#include <iostream>

namespace {

QByteArray lf(QByteArray s) { return s.replace("\r\n", "\n"); }

QByteArray message(int n, int bodyBytes)
{
    QByteArray body;
    for (int line = 0; body.size() < bodyBytes; ++line)
        body += "line " + QByteArray::number(line) + " of message " + QByteArray::number(n) + " " +
                QByteArray(40, char('a' + n)) + "\r\n";
    return "From: sender@example.org\r\nTo: alice@example.org\r\nSubject: fault " + QByteArray::number(n) +
           "\r\nMessage-ID: <fault" + QByteArray::number(n) + "@example.org>\r\n\r\n" + body;
}

struct FaultCase {
    const char *name;
    FaultProxy::Fault fault;
    bool networkError;   // the receive ends with the lost-connection error (else it succeeds)
    int storedAfter;     // messages in the store after the broken receive
    int onServerAfter;   // messages still on the server after it
};

FaultProxy::Fault fault(FaultProxy::Kind kind, qint64 bytes, const char *command = "", int occurrence = 1,
                        const QByteArray &junk = QByteArray())
{
    FaultProxy::Fault f;
    f.kind = kind;
    f.bytes = bytes;
    f.command = command;
    f.occurrence = occurrence;
    f.junk = junk;
    return f;
}

class Pop3FaultBase : public SandboxedTest {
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
        ASSERT_EQ(0, DB_Open(nullptr, DB_FLAG_MT));
        ASSERT_EQ(0, EMAIL_DirUtility::checkPath());
        ASSERT_EQ(0, EMAIL_DB_createTables());
        ZDataSessionManager::resetScript();
        EMAIL_AppServices::journal().clear();
        dovecot.reset(new DovecotPeer(*dir, *pki, {{"alice", "secret"}}));
        ASSERT_TRUE(dovecot->start()) << dovecot->log().toStdString();
        proxy.reset(new FaultProxy(quint16(dovecot->pop3Port)));
    }
    void TearDown() override
    {
        getPOP3Task()->cancel();
        EMAIL_ConCtlManager::releaseConnection();
        EMAIL_AccountManager::deleteAccountManager();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DB_Close();
        proxy.reset();
        dovecot.reset();
    }
    EMAIL_AccountManager *mgr() { return EMAIL_AccountManager::getAccountManager(); }
    u32 addAccount()
    {
        EMAIL_STRUCT_ACCOUNTINFO_S a;
        EMAIL_ACCOUNT_initAccountInfo(a);
        EMAIL_UnicodeUtility::toUnicode(a.head.AccountName, EMAIL_ACCOUNT_NAME_LEN, "Alice");
        a.head.ReceiveServerType = 0;
        a.body.base.NetworkProfile = "internet";
        a.body.base.AutoRetrieveAttach = 1;
        a.body.composing.EmailAddress = "alice";
        a.body.pop3.ReceiveServerName = "localhost";
        a.body.pop3.ReceiveServerPort = proxy->port();
        a.body.pop3.IsReceiveUseSSL = 0;
        a.body.pop3.Password = "secret";
        a.body.pop3.MessageSize = 0;
        a.body.pop3.IsKeptOnServer = 0;
        EXPECT_EQ(0, mgr()->addAccountRecord(a));
        EXPECT_EQ(0, mgr()->addAccount(a));
        return a.head.id;
    }
    // Runs a background receive to its end; returns the flags it reported, -1 when it did not end
    // within the deadline. elapsedMs: how long it ran.
    int receive(u32 account, qint64 &elapsedMs, int deadlineMs)
    {
        EMAIL_AppServices::journal().clear();
        auto *cmd = new EMAIL_POPRcvMsgCmd(account, 0, true);
        QPointer<EMAIL_POPRcvMsgCmd> alive(cmd);
        QElapsedTimer t;
        t.start();
        cmd->exec();
        const bool ended = waitFor([&] { return alive.isNull(); }, deadlineMs);
        elapsedMs = t.elapsed();
        if (!ended) {
            getPOP3Task()->cancel();
            delete cmd;
            return -1;
        }
        const QStringList results = EMAIL_AppServices::journal().filter("notifyReceiveResult");
        return results.isEmpty() ? -2 : results.last().section(' ', 1).toInt();
    }
    QList<QByteArray> stored(u32 account)
    {
        QList<QByteArray> out;
        EMAIL_Folder *inbox = mgr()->getAccountByID(account)->getFolderByType(EMAIL_FOLDER_INBOX);
        QList<u32> ids;
        inbox->getMessageIDList(ids);
        for (u32 id : ids) {
            QString folder;
            inbox->getMessagePath(id, folder);
            QFile f(folder + "/" + QString::number(id) + ".eml");
            out << (f.open(QIODevice::ReadOnly) ? lf(f.readAll()) : QByteArray("<missing file>"));
        }
        return out;
    }
    // Every stored message is one of the sent ones, none twice, and every sent one is in the store
    // or on the server.
    void checkNothingLostNothingTwice(u32 account, const QList<QByteArray> &sent, const char *when)
    {
        const QList<QByteArray> have = stored(account);
        for (const QByteArray &m : have) {
            EXPECT_TRUE(sent.contains(m)) << when << ": stored something that was never sent:\n"
                                          << m.left(200).constData();
            EXPECT_EQ(1, have.count(m)) << when << ": stored twice: " << m.left(120).constData();
        }
        // Dovecot moves a message's file from new/ to cur/; a listing between the two misses it.
        auto lost = [&] {
            QList<QByteArray> server;
            for (const QByteArray &m : dovecot->messages("alice"))
                server << lf(m);
            QList<QByteArray> missing;
            for (const QByteArray &m : sent)
                if (!have.contains(m) && !server.contains(m))
                    missing << m;
            return missing;
        };
        // A loaded machine can keep Dovecot's own bookkeeping behind for a while: wait generously.
        waitFor([&] { return lost().isEmpty(); }, 60000);
        for (const QByteArray &m : lost())
            ADD_FAILURE() << when << ": lost " << m.left(120).constData();
    }
    static PeerDir *dir;
    static TestPki *pki;
    std::unique_ptr<DovecotPeer> dovecot;
    std::unique_ptr<FaultProxy> proxy;
};
PeerDir *Pop3FaultBase::dir = nullptr;
TestPki *Pop3FaultBase::pki = nullptr;

class Pop3FaultTest : public Pop3FaultBase, public ::testing::WithParamInterface<FaultCase> {};

// The receive must end this soon after the fault on a loaded machine; the protocol's own timers
// (15 s and more for a message, 180 s for a command) are far longer.
const int kEndsWithinMs = 10000;

TEST_P(Pop3FaultTest, EndsAtOnceKeepsOnlyRealMessagesAndLaterClearsTheServer)
{
    const FaultCase &c = GetParam();
    const u32 id = addAccount();
    QList<QByteArray> sent;
    const int sizes[] = {2000, 60000, 3000, 1000};
    for (int i = 0; i < 4; ++i) {
        sent << lf(message(i, sizes[i]));
        ASSERT_TRUE(dovecot->deliver("alice", message(i, sizes[i])));
    }

    proxy->arm(c.fault);
    qint64 ms = 0;
    const int flags = receive(id, ms, 200000);
    std::cout << "[fault] " << c.name << ": ended after " << ms << " ms, flags " << flags << ", stored "
              << stored(id).size() << ", on server " << dovecot->messages("alice").size() << std::endl;
    EXPECT_TRUE(proxy->fired()) << "the fault never happened";
    ASSERT_GE(flags, 0) << "the receive did not end";
    EXPECT_LT(ms, kEndsWithinMs) << "the receive waited for a time-out after the fault";
    EXPECT_EQ(c.networkError, (flags & EMAIL_POPRcvMsgCmd::FlagNetwork) != 0) << "flags " << flags;
    EXPECT_EQ(c.storedAfter, stored(id).size());
    checkNothingLostNothingTwice(id, sent, "after the fault");
    EXPECT_TRUE(waitFor([&] { return dovecot->messages("alice").size() == c.onServerAfter; }, 10000))
        << dovecot->messages("alice").size() << " on the server";

    // The next receive, undisturbed, stores the rest and deletes what an interrupted session
    // stored but could not delete.
    const int again = receive(id, ms, 60000);
    ASSERT_GE(again, 0) << "the next receive did not end";
    EXPECT_EQ(0, again & ~EMAIL_POPRcvMsgCmd::FlagStored) << "flags " << again;
    EXPECT_EQ(4, stored(id).size());
    checkNothingLostNothingTwice(id, sent, "after the next receive");
    EXPECT_TRUE(waitFor([&] { return dovecot->messages("alice").isEmpty(); }, 10000))
        << dovecot->messages("alice").size() << " still on the server";
}

// A case's name as a test name: its letters and digits, the rest as '_'.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    QByteArray n = info.param.name;
    for (char &ch : n)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return std::string(n.constData());
}

const QByteArray kJunkRetr = "+OK 47 octets\r\n" + QByteArray("#!junk in place of the message, 47 bytes long.") +
                             "\r\n.\r\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, Pop3FaultTest,
    ::testing::Values(
        // name, fault, lost-connection error, stored, left on the server
        FaultCase{"cut at byte 150", fault(FaultProxy::CutAtByte, 150), true, 0, 4},
        FaultCase{"cut inside the second RETR", fault(FaultProxy::CutInsideReply, 5000, "RETR", 2), true, 1, 4},
        FaultCase{"cut at the start of the third RETR", fault(FaultProxy::CutInsideReply, 0, "RETR", 3), true, 2, 4},
        FaultCase{"cut in the deletions", fault(FaultProxy::CutInsideReply, 0, "DELE", 2), true, 4, 4},
        FaultCase{"swallowed QUIT reply", fault(FaultProxy::SwallowReply, 0, "QUIT"), false, 4, 0},
        FaultCase{"junk in place of the third RETR", fault(FaultProxy::JunkReply, 0, "RETR", 3, kJunkRetr), false, 3, 1},
        FaultCase{"junk in place of the UIDL reply", fault(FaultProxy::JunkReply, 0, "UIDL", 1, "* 47 junk\r\n"), true, 0,
                  4}),
    caseName<FaultCase>);

} // namespace

namespace {

// What the user sees of a receive they started themselves when the server misbehaves: the
// progress text the receive stops at, or the warning it ends with.
struct ShownCase {
    const char *name;
    FaultProxy::Fault fault;
    const char *told;       // the progress text or warning the user is left with
    bool endsByItself;      // the receive ends with a warning (else the text stays until Cancel)
    int storedAfter;
    int replyTimeoutMs;     // the time a reply may take, shortened for the case (0: as shipped)
};

class Pop3ShownFaultTest : public Pop3FaultBase, public ::testing::WithParamInterface<ShownCase> {};

// A server silent in the middle of a message of 200 KB, its connection left open: the message's
// own time (15 s and one more per 512 bytes, here 405 s) is for the whole transfer; the receive
// ends once nothing came for as long as a reply may take (shortened here from 180 s to 5 s).
TEST_P(Pop3ShownFaultTest, TellsTheUserWhatHappened)
{
    const ShownCase &c = GetParam();
    EMAIL_POP3Client::setCommandTimeout(c.replyTimeoutMs);
    const u32 id = addAccount();
    const int sizes[] = {2000, 200000, 3000, 1000};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(dovecot->deliver("alice", message(i, sizes[i])));
    proxy->arm(c.fault);
    UiScript::clear();
    QPointer<EMAIL_POPRcvMsgCmd> cmd(new EMAIL_POPRcvMsgCmd(id, 0, false));
    QElapsedTimer t;
    t.start();
    cmd->exec();
    QString last;
    auto dialog = [] { return qobject_cast<UTIL_ProgressDialog *>(QApplication::activeModalWidget()); };
    const bool told = waitFor(
        [&] {
            if (UTIL_ProgressDialog *d = dialog())
                last = d->labelText();
            return c.endsByItself ? cmd.isNull() : last == c.told;
        },
        60000);
    const qint64 ms = t.elapsed();
    EMAIL_POP3Client::setCommandTimeout(0);
    EXPECT_TRUE(proxy->fired());
    EXPECT_TRUE(told) << "left at \"" << last.toStdString() << "\" after " << ms << " ms";
    if (c.endsByItself)
        EXPECT_EQ(UiScript::shown().join(" | ").toStdString(), std::string("ZMessageBox: ") + c.told);
    else if (UTIL_ProgressDialog *d = dialog())
        d->cancel();
    EXPECT_TRUE(waitFor([&] { return cmd.isNull(); }, 10000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(c.storedAfter, stored(id).size());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Pop3ShownFaultTest,
    ::testing::Values(
        // name, fault, what the user is told, ends by itself, stored, reply time-out
        ShownCase{"silent inside the second RETR", fault(FaultProxy::StallInsideReply, 5000, "RETR", 2),
                  "The network operation timeout", false, 1, 5000},
        ShownCase{"junk in place of the third RETR", fault(FaultProxy::JunkReply, 0, "RETR", 3, kJunkRetr),
                  "1 of 4 messages could not be received", true, 3, 0},
        ShownCase{"junk in place of the UIDL reply", fault(FaultProxy::JunkReply, 0, "UIDL", 1, "* 47 junk\r\n"),
                  "The POP3 server sent an invalid reply", false, 0, 0}),
    caseName<ShownCase>);

} // namespace
