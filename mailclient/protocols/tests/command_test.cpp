// The command base: opening or reusing the data link, the profile question and chooser, link
// failures and breaks, and progress reports driving the dialog.
#include "accountfile.h"
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailappservices.h"
#include "emailcommand.h"
#include "emailimapcmds.h"
#include "emaildatalink.h"
#include "kelvodb.h"
#include "mailpeers.h"
#include "sandbox.h"
#include "uiscript.h"
#include "utilprogressdialog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

namespace {

class ProbeCmd : public EMAIL_NetworkCmd {
public:
    ProbeCmd(UINT32 account, bool background = false) : EMAIL_NetworkCmd(account, 0, background) {}
    int starts = 0, linked = 0, done = 0, stops = 0;
    EMAIL_STRUCT_PROGRESS_DATA_T record;

protected:
    void start() override
    {
        ++starts;
        if (openLink())
            ++linked;
    }
    void onJobDone() override
    {
        ++done;
        emit jobFinished();
    }
    void stopJob() override { ++stops; }
};

class CommandTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, DB_Open(nullptr, DB_FLAG_MT));
        ASSERT_EQ(0, EMAIL_DirUtility::checkPath());
        ASSERT_EQ(0, EMAIL_DB_createTables());
        ZDataSessionManager::resetScript();
        EMAIL_AppServices::journal().clear();
        UiScript::clear();
        EMAIL_STRUCT_ACCOUNTINFO_S a;
        EMAIL_ACCOUNT_initAccountInfo(a);
        EMAIL_UnicodeUtility::toUnicode(a.head.AccountName, EMAIL_ACCOUNT_NAME_LEN, "Cmd");
        a.body.base.NetworkProfile = profile;
        ASSERT_EQ(0, mgr()->addAccountRecord(a));
        ASSERT_EQ(0, mgr()->addAccount(a));
        id = a.head.id;
    }
    void TearDown() override
    {
        EMAIL_ConCtlManager::releaseConnection();
        EMAIL_AccountManager::deleteAccountManager();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DB_Close();
    }
    EMAIL_AccountManager *mgr() { return EMAIL_AccountManager::getAccountManager(); }
    void linkUp(const QString &p)
    {
        EMAIL_ConCtlManager::getConCtl()->open(p);
        ASSERT_TRUE(waitFor([] { return EMAIL_ConCtlManager::getConCtl()->getStatus(); }, 3000));
    }
    void setStoredProfile(QString p)
    {
        EMAIL_AccountInfoFileAccess file;
        file.maniNetworkProfile(id, EMAIL_AccountInfoFileAccess::MANI_SET, p);
        file.flush();
    }
    QString profile = "internet";
    u32 id = 0;
};

TEST_F(CommandTest, WaitsForTheLinkThenStartsAgain)
{
    auto *cmd = new ProbeCmd(id);
    cmd->exec();
    EXPECT_EQ(cmd->linked, 0);
    EXPECT_TRUE(ZDataSessionManager::journal().contains("open internet"));
    ASSERT_TRUE(waitFor([&] { return cmd->linked == 1; }, 3000));
    EXPECT_EQ(cmd->starts, 2);
    // Reused by the next command of the same profile.
    ProbeCmd second(id);
    second.exec();
    EXPECT_EQ(second.linked, 1);
    delete cmd;
}

TEST_F(CommandTest, OtherProfileQuestion)
{
    linkUp("wap");
    ZDataSessionManager::journal().clear();
    UiScript::push(0); // Yes: keep the link
    ProbeCmd yes(id);
    yes.exec();
    EXPECT_EQ(yes.linked, 1);
    EXPECT_TRUE(ZDataSessionManager::journal().filter("close").isEmpty());
    EXPECT_TRUE(UiScript::shown().join(",").contains("Use the old Network connection profile?"));

    ZDataSessionManager::journal().clear();
    UiScript::push(1); // No: close it and open the account's own
    ProbeCmd no(id);
    no.exec();
    EXPECT_EQ(no.linked, 0);
    EXPECT_TRUE(ZDataSessionManager::journal().filter("close").size() == 1);
    EXPECT_TRUE(ZDataSessionManager::journal().contains("open internet"));
    ASSERT_TRUE(waitFor([&] { return no.linked == 1; }, 3000));
}

TEST_F(CommandTest, ChooserCancelledAndLinkFailures)
{
    setStoredProfile(QString());
    {
        ProbeCmd cmd(id);
        int canceled = 0;
        QObject::connect(&cmd, &EMAIL_Command::jobCanceled, [&] { ++canceled; });
        cmd.exec(); // nothing scripted: the chooser is left without a choice
        EXPECT_EQ(canceled, 1);
        EXPECT_TRUE(ZDataSessionManager::journal().filter("open").isEmpty());
    }
    {
        // A started command left without a profile goes away by itself, as every ended one does.
        auto *cmd = new ProbeCmd(id);
        QPointer<ProbeCmd> alive(cmd);
        cmd->exec();
        ASSERT_TRUE(waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return alive.isNull();
        }, 3000));
    }
    setStoredProfile("internet");
    for (unsigned short reason : {7, 13}) {
        ZDataSessionManager::scriptOutcome(ZDataSessionManager::Failed, reason);
        UiScript::clear();
        auto *cmd = new ProbeCmd(id);
        QPointer<ProbeCmd> alive(cmd);
        int canceled = 0;
        QObject::connect(cmd, &EMAIL_Command::jobCanceled, [&] { ++canceled; });
        cmd->exec();
        ASSERT_TRUE(waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return alive.isNull();
        }, 3000));
        EXPECT_EQ(canceled, 1);
        // Reason 13 is the user's own cancel: no "Network Error." notice then.
        EXPECT_EQ(UiScript::shown().join(",").contains("Network Error."), reason != 13) << reason;
    }
}

TEST_F(CommandTest, BrokenLinkEndsABackgroundReceiveWithItsNotice)
{
    auto *cmd = new ProbeCmd(id, true);
    QPointer<ProbeCmd> alive(cmd);
    cmd->exec();
    ASSERT_TRUE(waitFor([&] { return cmd->linked == 1; }, 3000));
    EXPECT_TRUE(ZDataSessionManager::journal().contains("openNoDialog internet"));
    ZDataSessionManager::breakLink();
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return alive.isNull();
    }, 3000));
    EXPECT_EQ(EMAIL_AppServices::journal(), QStringList{"notifyReceiveResult 2"});
    EXPECT_FALSE(EMAIL_ConCtlManager::getConCtl()->getStatus());
}

TEST_F(CommandTest, ProgressReportsDriveTheDialog)
{
    ProbeCmd cmd(id);
    EMAIL_STRUCT_PROGRESS_DATA_T d;
    d.text = "Receiving";
    d.total = 3;
    d.current = 1;
    cmd.slotProgress(d);
    ASSERT_NE(cmd.progressDialog(), nullptr);
    EXPECT_EQ(cmd.progressDialog()->labelText(), QString("Receiving"));
    d.text.clear(); // keeps the label, still updates the steps
    d.current = 2;
    cmd.slotProgress(d);
    EXPECT_EQ(cmd.progressDialog()->labelText(), QString("Receiving"));
    EXPECT_EQ(cmd.progressDialog()->progress(), 2);
    d.total = -1;
    d.text = "ignored";
    int finished = 0;
    QObject::connect(&cmd, &EMAIL_Command::jobFinished, [&] { ++finished; });
    cmd.slotProgress(d);
    EXPECT_EQ(cmd.done, 1);
    EXPECT_EQ(finished, 1);
}

// The IMAP password check against servers that refuse, drop the line, or say nothing: each ends
// with its code, the line to the server is closed every time, and the password is never in what
// the check shows. A server that stays silent is given up on when the check's deadline passes (the
// deadline is brought forward here rather than waited for).
TEST_F(CommandTest, ImapPasswordCheckEndsAndClosesOnEveryOutcome)
{
    linkUp(profile);
    struct Case {
        const char *name;
        QByteArray greeting;
        // The answer to a command line (tag first); "<close>" drops the line, "" says nothing.
        std::function<QByteArray(const QByteArray &tag, const QByteArray &line)> answer;
        bool hurryDeadline;   // brought forward once the check is waiting
        int code;             // the refusal code, or 0 for an accepted password
    };
    const QList<Case> cases = {
        {"silent", QByteArray(), nullptr, true, 31},
        {"no answer to LOGIN", "* OK ready\r\n", [](const QByteArray &, const QByteArray &) { return QByteArray(); },
         true, 31},
        {"refused", "* OK ready\r\n", [](const QByteArray &tag, const QByteArray &) { return tag + " NO [AUTHENTICATIONFAILED] no\r\n"; },
         false, 5},
        {"dropped", "* OK ready\r\n", [](const QByteArray &, const QByteArray &) { return QByteArray("<close>"); },
         false, 33},
        {"accepted", "* OK ready\r\n",
         [](const QByteArray &tag, const QByteArray &line) {
             return line.contains("LOGOUT") ? "* BYE bye\r\n" + tag + " OK done\r\n" : tag + " OK logged in\r\n";
         },
         false, 0},
        // The password was taken: the check ends after a short grace, not the full reply deadline.
        {"accepted, LOGOUT unanswered", "* OK ready\r\n",
         [](const QByteArray &tag, const QByteArray &line) {
             return line.contains("LOGOUT") ? QByteArray() : tag + " OK logged in\r\n";
         },
         false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QPointer<QTcpSocket> peer;
        bool peerClosed = false;
        QList<QByteArray> lines;
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            peer = server.nextPendingConnection();
            QTcpSocket *s = peer;
            QObject::connect(s, &QTcpSocket::disconnected, [&] { peerClosed = true; });
            QObject::connect(s, &QTcpSocket::readyRead, [&, s] {
                while (s->canReadLine()) {
                    const QByteArray line = s->readLine().trimmed();
                    lines << line;
                    const QByteArray answer = c.answer ? c.answer(line.split(' ').value(0), line) : QByteArray();
                    if (answer == "<close>")
                        s->disconnectFromHost();
                    else if (!answer.isEmpty())
                        s->write(answer);
                }
            });
            if (!c.greeting.isEmpty())
                s->write(c.greeting);
        });
        auto *cmd = new EMAIL_IMAPSyncPwdCmd(id);
        QPointer<EMAIL_IMAPSyncPwdCmd> alive(cmd);
        cmd->setAccountData("alice", "s3cret-pw", "127.0.0.1", server.serverPort(), 0);
        QStringList texts;
        QList<int> codes;
        bool ended = false;
        QObject::connect(cmd, &EMAIL_IMAPSyncPwdCmd::progress, [&](EMAIL_STRUCT_PROGRESS_DATA_T &d) {
            texts << d.text;
            if (d.code != 0)
                codes << d.code;
            if (d.total == -1 || d.code != 0)
                ended = true;
        });
        cmd->exec();
        const int expectedLines = c.greeting.isEmpty() ? 0 : 1;
        ASSERT_TRUE(waitFor([&] { return peer && lines.size() >= expectedLines; }, 30000));
        if (c.hurryDeadline) {
            if (c.code == 0) {
                ASSERT_TRUE(waitFor([&] { return lines.size() >= 2; }, 30000));   // LOGOUT sent
            }
            auto *deadline = cmd->findChild<QTimer *>();
            ASSERT_NE(deadline, nullptr);
            ASSERT_TRUE(deadline->isActive());
            deadline->start(50);
        }
        ASSERT_TRUE(waitFor([&] { return ended; }, 30000)) << texts.join(" | ").toStdString();
        EXPECT_EQ(c.code == 0 ? QList<int>{} : QList<int>{c.code}, codes);
        EXPECT_TRUE(waitFor([&] { return peerClosed; }, 30000)) << "the line to the server stays open";
        for (const QString &t : texts)
            EXPECT_FALSE(t.contains("s3cret")) << t.toStdString();
        if (expectedLines) {
            EXPECT_TRUE(lines.value(0).endsWith("LOGIN alice s3cret-pw") || lines.value(0).contains("\"alice\""))
                << lines.value(0).toStdString();
        }
        // A refusal waits for the user to close it; an accepted check goes by itself.
        if (c.code == 0) {
            EXPECT_TRUE(waitFor([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return alive.isNull();
            }, 30000));
        }
        delete alive.data();
    }
}

} // namespace
