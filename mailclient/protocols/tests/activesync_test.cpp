// AirSync end to end: the mail client's AirSync commands hand their requests to the sync-manager
// library (copied into the sandbox), which carries them out over ActiveSync against the Python
// ActiveSync server started here and writes what it receives into the real mail store. Covered:
// receiving a folder in windows with its deletes and adds, a new server folder kept only after the
// user asks for it, send (the server gets the stored message byte for byte, the Sent Items copy
// comes back), send and receive, fetching a cut body whole, and failures shown by their texts: a
// wrong password, an incomplete profile, credentials refused over plain HTTP away from this
// machine, a server that went away, and a cancel while the server does not answer.
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailascmds.h"
#include "emailasmgrclient.h"
#include "kelvodb.h"
#include "qcopchannel.h"
#include "sandbox.h"
#include "serverprocess.h"
#include "utilprogressdialog.h"
#include "wait.h"
#include "zconfig.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTcpServer>

#include <cstring>
#include <gtest/gtest.h>

namespace {

const char kUser[] = "ann";
const char kPassword[] = "s3cret-Pass";

QByteArray message(int n, const QByteArray &subject, const QByteArray &extraBody = QByteArray())
{
    return "From: \"Bob Sender\" <bob@example.org>\r\nTo: ann@example.org\r\nSubject: " + subject +
           "\r\nDate: Mon, 14 Dec 2026 10:" + QByteArray::number(10 + n % 50).rightJustified(2, '0') +
           ":00 +0000\r\nMessage-ID: <m" + QByteArray::number(n) + "@example.org>\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\nMessage number " + QByteArray::number(n) + ".\r\n" + extraBody;
}

QByteArray withAttachment()
{
    return "From: bob@example.org\r\nTo: ann@example.org\r\nSubject: Plan\r\nDate: Mon, 14 Dec 2026 11:00:00 +0000\r\n"
           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
           "Content-Type: text/plain\r\n\r\nSee the plan.\r\n--b1\r\nContent-Type: application/pdf; name=\"plan.pdf\"\r\n"
           "Content-Disposition: attachment; filename=\"plan.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
           "JVBERi0xLjQKJcTl8uXr\r\n--b1--\r\n";
}

class ActiveSyncTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, DB_Open(nullptr, DB_FLAG_MT));
        ASSERT_EQ(0, EMAIL_DirUtility::checkPath());
        ASSERT_EQ(0, EMAIL_DB_createTables());
        sandbox.writeFile("/usr/lib/.keep", QByteArray());
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(ASMANAGER_LIB), AS_MGR_IPC_Client::libraryPath()));
        EMAIL_STRUCT_ACCOUNTINFO_S a;
        EMAIL_ACCOUNT_initAccountInfo(a);
        EMAIL_UnicodeUtility::toUnicode(a.head.AccountName, EMAIL_ACCOUNT_NAME_LEN, "Exchange");
        a.head.ReceiveServerType = EMAIL_SERVER_AIRSYNC;
        ASSERT_EQ(0, mgr()->addAccountRecord(a));
        ASSERT_EQ(0, mgr()->addAccount(a));
        m_account = a.head.id;
        m_mailbox = sandbox.path("/server");
        for (const char *d : {"Inbox", "Sent Items", "Deleted Items", "Drafts"})
            ASSERT_TRUE(QDir().mkpath(m_mailbox + '/' + d));
        EMAIL_ASCmd::setSyncAppTimeout(60000);
    }
    void TearDown() override
    {
        m_brix.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EMAIL_AccountManager::deleteAccountManager();
        waitUntil([] { return !DLCloseHandle::instance()->handle(); });
        DB_Close();
        m_server.stop();
    }
    EMAIL_AccountManager *mgr() { return EMAIL_AccountManager::getAccountManager(); }
    EMAIL_Folder *folder(u16 type) { return mgr()->getAccountByID(m_account)->getFolderByType(type); }

    void serverFile(const QString &folder, const QString &name, const QByteArray &bytes)
    {
        QFile f(m_mailbox + '/' + folder + '/' + name + ".eml");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void startServer()
    {
        m_port = ServerProcess::freeLoopbackPort();
        ASSERT_TRUE(m_server.startUntilLine("/usr/bin/python3", {ASSERVER_PY, m_mailbox.toStdString(), kUser, kPassword,
                                                                 std::to_string(m_port)},
                                            "READY"));
        profile(QStringLiteral("http://127.0.0.1:%1/Microsoft-Server-ActiveSync").arg(m_port), kPassword);
        m_brix.reset(new QCopChannel("BRIXSYNC"));   // the sync application runs
    }
    static void profile(const QString &url, const QString &password, const QString &user = kUser)
    {
        ZConfig cfg(ZConfig::getSettingDirectory() + "as_profile", true);
        cfg.writeEntry("Server", "Url", url);
        cfg.writeEntry("Server", "User", user);
        cfg.writeEntry("Server", "Password", password);
        cfg.writeEntry("Server", "DeviceId", QStringLiteral("PHONE0001"));
        ASSERT_TRUE(cfg.flush());
    }

    struct Run {
        QPointer<EMAIL_ASCmd> cmd;
        int finished = 0, canceled = 0, refreshed = 0;
        QList<UINT32> sent;
        QString label() const { return cmd && cmd->progressDialog() ? cmd->progressDialog()->labelText() : QString(); }
    };
    // Starts a command and waits until it finished, or until its dialog shows a result text.
    void run(EMAIL_ASCmd *cmd, Run &r, const char *stopAtLabel = nullptr)
    {
        r.cmd = cmd;
        QObject::connect(cmd, &EMAIL_ASCmd::jobFinished, [&r] { ++r.finished; });
        QObject::connect(cmd, &EMAIL_ASCmd::jobCanceled, [&r] { ++r.canceled; });
        QObject::connect(cmd, &EMAIL_ASCmd::emailRefreshFolder, [&r] { ++r.refreshed; });
        if (auto *send = qobject_cast<EMAIL_AS_SendCmd *>(cmd))
            QObject::connect(send, &EMAIL_AS_SendCmd::sentMailLUID, [&r](UINT32 id) { r.sent << id; });
        cmd->start();
        if (stopAtLabel) {
            ASSERT_TRUE(waitUntil([&] { return r.label() == QLatin1String(stopAtLabel); })) << r.label().toStdString();
            EXPECT_EQ(r.finished, 0);
            r.cmd->progressDialog()->cancel();
            ASSERT_TRUE(waitUntil([&] { return r.cmd.isNull(); }));
            EXPECT_EQ(r.canceled, 1);
        } else {
            ASSERT_TRUE(waitUntil([&] { return r.finished == 1; })) << r.label().toStdString();
            EXPECT_TRUE(waitUntil([&] { return r.cmd.isNull(); }));
        }
    }
    // Subject and file bytes of every message of a folder, as the store holds them.
    QMap<QString, QByteArray> stored(EMAIL_Folder *f)
    {
        EXPECT_EQ(0, f->refreshMessageList());
        QList<u32> ids;
        f->getMessageIDList(ids);
        QMap<QString, QByteArray> out;
        for (u32 id : ids) {
            EMAIL_STRUCT_MESSAGE_S m;
            std::memset(&m, 0, sizeof m);
            EXPECT_EQ(0, EMAIL_DB_readMaildata(id, m));
            QString subject, path;
            EMAIL_UnicodeUtility::toString(subject, m.Subject);
            EXPECT_EQ(0, EMAIL_DB_getMessagePath(id, path));
            QFile file(EMAIL_DB_messageFile(path, id));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << subject.toStdString();
            out.insert(subject, file.readAll());
        }
        return out;
    }
    // The stored status bits of the message with that subject (fails the test when there is none).
    u32 statusOf(EMAIL_Folder *f, const QString &subject)
    {
        EXPECT_EQ(0, f->refreshMessageList());
        QList<u32> ids;
        f->getMessageIDList(ids);
        for (u32 id : ids) {
            EMAIL_STRUCT_MESSAGE_S m;
            std::memset(&m, 0, sizeof m);
            EXPECT_EQ(0, EMAIL_DB_readMaildata(id, m));
            QString s;
            EMAIL_UnicodeUtility::toString(s, m.Subject);
            if (s == subject)
                return m.Status;
        }
        ADD_FAILURE() << "no message " << subject.toStdString();
        return 0;
    }

    u32 m_account = 0;
    int m_port = 0;
    QString m_mailbox;
    ServerProcess m_server;
    std::unique_ptr<QCopChannel> m_brix;
};

TEST_F(ActiveSyncTest, FolderSyncReceivesInWindowsThenDeletesAndAdds)
{
    // More than one window of messages (the sync manager asks for 25 at a time).
    for (int n = 0; n < 27; ++n)
        serverFile("Inbox", QStringLiteral("m%1").arg(n, 2, 10, QLatin1Char('0')), message(n, "Note " + QByteArray::number(n)));
    serverFile("Inbox", "plan", withAttachment());
    serverFile("Inbox", "cafe", message(99, "=?utf-8?q?Caf=C3=A9_menu?="));
    ASSERT_NO_FATAL_FAILURE(startServer());
    EMAIL_Folder *inbox = folder(EMAIL_FOLDER_INBOX);
    Run r;
    run(new EMAIL_AS_RcvFolderCmd(inbox->getFolderID()), r);
    EXPECT_GE(r.refreshed, 1);
    QMap<QString, QByteArray> got = stored(inbox);
    ASSERT_EQ(got.size(), 29) << QStringList(got.keys()).join(", ").toStdString();
    EXPECT_EQ(got.value("Note 26"), message(26, "Note 26"));
    EXPECT_EQ(got.value("Plan"), withAttachment());
    EXPECT_TRUE(got.contains(QString::fromUtf8("Caf\xc3\xa9 menu")));
    EXPECT_TRUE(statusOf(inbox, "Plan") & EMAIL_STATUS_ATTACHMENT);
    EXPECT_FALSE(statusOf(inbox, "Note 3") & (EMAIL_STATUS_READ | EMAIL_STATUS_HEADER_ONLY));
    // The server saw one key exchange and two windows.
    std::string lines;
    for (int i = 0; i < 4; ++i)
        lines += m_server.readLine() + "\n";
    EXPECT_NE(lines.find("Sync Inbox 0"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Sync Inbox 25 more"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Sync Inbox 4"), std::string::npos) << lines;

    // Two messages went away on the server, one arrived.
    ASSERT_TRUE(QFile::remove(m_mailbox + "/Inbox/m03.eml"));
    ASSERT_TRUE(QFile::remove(m_mailbox + "/Inbox/plan.eml"));
    serverFile("Inbox", "new", message(100, "Fresh"));
    Run again;
    run(new EMAIL_AS_RcvFolderCmd(inbox->getFolderID()), again);
    got = stored(inbox);
    EXPECT_EQ(got.size(), 28);
    EXPECT_FALSE(got.contains("Note 3"));
    EXPECT_FALSE(got.contains("Plan"));
    EXPECT_EQ(got.value("Fresh"), message(100, "Fresh"));
}

TEST_F(ActiveSyncTest, SendAndReceiveSendsTheOutboxAndBringsKeptFolders)
{
    ASSERT_TRUE(QDir().mkpath(m_mailbox + "/Projects"));
    serverFile("Projects", "p1", message(1, "Budget"));
    serverFile("Inbox", "i1", message(2, "Hello"));
    ASSERT_NO_FATAL_FAILURE(startServer());

    // A message waiting in the Outbox, stored as the composer stores it.
    const QByteArray outgoing = message(3, "Report", "Bcc stays out of what others see.\r\n");
    const QString file = sandbox.writeFile("/tmp/out.eml", outgoing);
    EMAIL_STRUCT_OUTBOX_ITEM_T item;
    item.file = file;
    ASSERT_EQ(0, mgr()->getAccountByID(m_account)->saveToOutbox(item));
    const u32 id = item.messageId;
    ASSERT_NE(id, 0u);

    Run r;
    EMAIL_Folder *sent = folder(EMAIL_FOLDER_SENT);
    run(new EMAIL_AS_SendRcvCmd(sent->getFolderID(), sent->isSyncable()), r);
    // The server got the stored file as it is.
    QFile out(m_mailbox + QStringLiteral("/outgoing/%1.eml").arg(id));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), outgoing);
    EXPECT_TRUE(stored(folder(EMAIL_FOLDER_OUTBOX)).isEmpty());
    EXPECT_EQ(stored(folder(EMAIL_FOLDER_INBOX)).keys(), QStringList{"Hello"});
    // The server's Sent Items copy came back in the same session (Sent Items is kept).
    EXPECT_EQ(stored(sent).value("Report"), outgoing);

    // The server's own folder appeared on the phone, not kept until the user asks for it.
    ASSERT_EQ(0, mgr()->getAccountByID(m_account)->reloadFolderList());
    EMAIL_Folder *projects = nullptr;
    for (EMAIL_Folder *f : mgr()->getAccountByID(m_account)->folders())
        if (f->getFolderType() == EMAIL_FOLDER_PERSONAL && f->getDisplayName() == "Projects")
            projects = f;
    ASSERT_NE(projects, nullptr);
    EXPECT_FALSE(projects->isSyncable());
    EXPECT_TRUE(stored(projects).isEmpty());
    ASSERT_EQ(0, projects->setSyncable(true));
    Run kept;
    run(new EMAIL_AS_SendRcvCmd(sent->getFolderID(), true), kept);
    EXPECT_EQ(stored(projects).keys(), QStringList{"Budget"});
}

TEST_F(ActiveSyncTest, SendOneMessageReportsItsId)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    // Sent Items not kept: the message moves there on the phone and stays local.
    EMAIL_Folder *sent = folder(EMAIL_FOLDER_SENT);
    ASSERT_EQ(0, sent->setSyncable(false));
    sent->getFolderInfo()->FolderSyncable = 0;
    const QByteArray outgoing = withAttachment();
    EMAIL_STRUCT_OUTBOX_ITEM_T item;
    item.file = sandbox.writeFile("/tmp/out.eml", outgoing);
    ASSERT_EQ(0, mgr()->getAccountByID(m_account)->saveToOutbox(item));
    Run r;
    run(new EMAIL_AS_SendCmd(item.messageId, true), r);
    EXPECT_EQ(r.sent, QList<UINT32>{item.messageId});
    QFile out(m_mailbox + QStringLiteral("/outgoing/%1.eml").arg(item.messageId));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), outgoing);
    EXPECT_TRUE(QDir(m_mailbox + "/Sent Items").entryList(QDir::Files).isEmpty());
    EXPECT_EQ(stored(sent).value("Plan"), outgoing);
    EXPECT_TRUE(statusOf(sent, "Plan") & EMAIL_STATUS_LOCAL_ONLY);
}

TEST_F(ActiveSyncTest, CutBodyIsFetchedWhole)
{
    QByteArray big;
    for (int i = 0; i < 2000; ++i)
        big += "A long line of the quarterly report, number " + QByteArray::number(i) + ".\r\n";
    serverFile("Inbox", "big", message(7, "Quarterly", big));
    ASSERT_NO_FATAL_FAILURE(startServer());
    EMAIL_Folder *inbox = folder(EMAIL_FOLDER_INBOX);
    Run r;
    run(new EMAIL_AS_RcvFolderCmd(inbox->getFolderID()), r);
    const QByteArray whole = message(7, "Quarterly", big);
    QMap<QString, QByteArray> got = stored(inbox);
    ASSERT_TRUE(got.contains("Quarterly"));
    EXPECT_LT(got.value("Quarterly").size(), whole.size());
    EXPECT_TRUE(whole.startsWith(got.value("Quarterly")));
    EXPECT_TRUE(statusOf(inbox, "Quarterly") & EMAIL_STATUS_HEADER_ONLY);

    QList<u32> ids;
    inbox->getMessageIDList(ids);
    Run fetch;
    run(new EMAIL_AS_FetchBodyCmd(inbox->getFolderID(), ids.value(0)), fetch);
    EXPECT_EQ(fetch.refreshed, 1);
    EXPECT_EQ(stored(inbox).value("Quarterly"), whole);
    EXPECT_FALSE(statusOf(inbox, "Quarterly") & EMAIL_STATUS_HEADER_ONLY);
}

TEST_F(ActiveSyncTest, FailuresAreShownUntilCancelled)
{
    serverFile("Inbox", "i1", message(1, "Hello"));
    ASSERT_NO_FATAL_FAILURE(startServer());
    const u32 inbox = folder(EMAIL_FOLDER_INBOX)->getFolderID();
    const QString url = QStringLiteral("http://127.0.0.1:%1/Microsoft-Server-ActiveSync").arg(m_port);
    struct Case {
        const char *what;
        QString url, password, user;
        const char *label;
    } cases[] = {
        {"wrong password", url, "wrong", kUser, "Sync failed"},
        {"no user", url, kPassword, "", "Now The profile is incomplete"},
        {"credentials in clear to another host", "http://mail.example.org/Microsoft-Server-ActiveSync", kPassword, kUser,
         "Sync failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        profile(c.url, c.password, c.user);
        Run r;
        run(new EMAIL_AS_RcvFolderCmd(inbox), r, c.label);
        EXPECT_TRUE(stored(folder(EMAIL_FOLDER_INBOX)).isEmpty());
    }

    // The server went away.
    profile(url, kPassword);
    m_server.stop();
    Run gone;
    run(new EMAIL_AS_RcvFolderCmd(inbox), gone, "Sync failed");
}

TEST_F(ActiveSyncTest, CancelWhileTheServerIsSilent)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    profile(QStringLiteral("http://127.0.0.1:%1/Microsoft-Server-ActiveSync").arg(silent.serverPort()), kPassword);
    m_brix.reset(new QCopChannel("BRIXSYNC"));
    Run r;
    run(new EMAIL_AS_RcvFolderCmd(folder(EMAIL_FOLDER_INBOX)->getFolderID()), r, "Checking version");

    // The session is over: the next request goes out, against a server that answers.
    serverFile("Inbox", "i1", message(1, "Hello"));
    ASSERT_NO_FATAL_FAILURE(startServer());
    Run next;
    run(new EMAIL_AS_RcvFolderCmd(folder(EMAIL_FOLDER_INBOX)->getFolderID()), next);
    EXPECT_EQ(stored(folder(EMAIL_FOLDER_INBOX)).keys(), QStringList{"Hello"});
}

} // namespace
