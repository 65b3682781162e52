// The screens of an AirSync account against a real ActiveSync peer: the sync-manager library in
// the sandbox carries the requests out against the Python ActiveSync server started here. The
// folder list's "Synchronize" fills the list; opening a message the server sent cut asks for the
// whole of it before the reader shows it; the composer's Send goes to the server (Bcc kept in the
// message the server gets, which is where an Exchange server reads blind recipients) and the
// message leaves the Outbox.
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailasmgrclient.h"
#include "emailcomposer.h"
#include "emailfolderview.h"
#include "emailmeeting.h"
#include "emailmimemsg.h"
#include "asprofile.h"
#include "emailreader.h"
#include "emailviewhandlers.h"
#include "kelvodb.h"
#include "qcopchannel.h"
#include "sandbox.h"
#include "screenshot.h"
#include "serverprocess.h"
#include "uiscript.h"
#include "viewsfixture.h"
#include "utillistboxclipper.h"
#include "wait.h"
#include "zconfig.h"
#include "zmultilineedit.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstring>
#include <gtest/gtest.h>

namespace {

// A loaded machine runs the sync manager, the Python server and this test side by side.
constexpr int kServerWaitMs = 120000;

QByteArray message(const QByteArray &subject, const QByteArray &body)
{
    return "From: Bob <bob@example.org>\r\nTo: ann@example.org\r\nSubject: " + subject +
           "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
           body;
}

class AirSyncServerTest : public MailViewTest {
protected:
    void SetUp() override
    {
        MailViewTest::SetUp();
        EMAIL_installViewHandlers();
        sandbox.writeFile("/usr/lib/.keep", QByteArray());
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(ASMANAGER_LIB), AS_MGR_IPC_Client::libraryPath()));
        m_account = addAccount("Exchange", EMAIL_SERVER_AIRSYNC);
        m_mailbox = sandbox.path("/server");
        for (const char *d : {"Inbox", "Sent Items", "Deleted Items", "Drafts"})
            ASSERT_TRUE(QDir().mkpath(m_mailbox + '/' + d));
        ZConfig p(ZConfig::getSettingDirectory() + "as_profile", true);
        p.writeEntry("Profile", "EmailAddress", QStringLiteral("ann@example.org"));
        p.writeEntry("Profile", "NickName", QStringLiteral("Ann"));
        ASSERT_TRUE(p.flush());
    }
    void TearDown() override
    {
        m_brix.reset();
        MailViewTest::TearDown();
        waitUntil([] { return !DLCloseHandle::instance()->handle(); });
        m_server.stop();
    }
    EMAIL_Folder *folder(u16 type) { return folderOf(m_account, type); }
    void serverFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(m_mailbox + "/Inbox/" + name + ".eml");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void startServer()
    {
        const int port = ServerProcess::freeLoopbackPort();
        ASSERT_TRUE(m_server.startUntilLine("/usr/bin/python3", {ASSERVER_PY, m_mailbox.toStdString(), "ann", "pw-1",
                                                                 std::to_string(port)},
                                            "READY"));
        ZConfig cfg(ZConfig::getSettingDirectory() + "as_profile", true);
        cfg.writeEntry("Server", "Url", QStringLiteral("http://127.0.0.1:%1/Microsoft-Server-ActiveSync").arg(port));
        cfg.writeEntry("Server", "User", QStringLiteral("ann"));
        cfg.writeEntry("Server", "Password", QStringLiteral("pw-1"));
        cfg.writeEntry("Server", "DeviceId", QStringLiteral("PHONE0001"));
        ASSERT_TRUE(cfg.flush());
        m_brix.reset(new QCopChannel("BRIXSYNC"));
    }
    u32 m_account = 0;
    QString m_mailbox;
    ServerProcess m_server;
    std::unique_ptr<QCopChannel> m_brix;
};

TEST_F(AirSyncServerTest, SynchronizeThenOpenACutMessageWhole)
{
    QByteArray big;
    for (int i = 0; i < 1500; ++i)
        big += "Line " + QByteArray::number(i) + " of the long minutes of the meeting.\r\n";
    big += "The last line.\r\n";
    serverFile("a", message("Short one", "Just a note.\r\n"));
    serverFile("b", message("Minutes", big));
    ASSERT_NO_FATAL_FAILURE(startServer());

    EMAIL_Folder *inbox = folder(EMAIL_FOLDER_INBOX);
    auto *list = new EMAIL_POP3FolderView();
    list->setFolder(m_account, inbox->getFolderID());
    MSGCTR_UI_ViewMngrFn_GoToView(list);
    auto *w = qobject_cast<EMAIL_FolderWidget *>(list->getMyWidget());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->list()->rowCount(), 0);
    w->middleKey()->click();   // Synchronize
    ASSERT_TRUE(waitUntil([&] { return w->list()->rowCount() == 2; }, kServerWaitMs)) << w->title().toStdString();
    EXPECT_TRUE(w->title().contains("(2/2)")) << w->title().toStdString();
    w->resize(240, 320);
    EXPECT_FALSE(saveScreenshot(w, "airsync-inbox-synchronized").isEmpty());

    // The cut message: the reader opens on the whole text, fetched first.
    int row = -1;
    for (int i = 0; i < 2; ++i)
        if (w->list()->rowAt(i) && w->list()->rowAt(i)->text().contains("Minutes"))
            row = i;
    ASSERT_GE(row, 0);
    const u32 id = w->list()->rowAt(row)->getReservedData();
    EXPECT_TRUE(inbox->getMessageStatus(id) & EMAIL_STATUS_HEADER_ONLY);
    w->list()->setCurrentRow(row);
    emit w->list()->clicked(w->list()->rowAt(row));
    ASSERT_TRUE(waitUntil([] { return qobject_cast<EMAIL_ReaderView *>(MSGCTR_UI_ViewMngr::obj()->top()) != nullptr; }, kServerWaitMs))
        << UiScript::shown().join(" | ").toStdString();
    EXPECT_FALSE(inbox->getMessageStatus(id) & EMAIL_STATUS_HEADER_ONLY);
    QString path;
    ASSERT_EQ(0, EMAIL_DB_getMessagePath(id, path));
    QFile stored(EMAIL_DB_messageFile(path, id));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), message("Minutes", big));
    auto *reader = MSGCTR_UI_ViewMngr::obj()->top()->getWidget();
    ASSERT_NE(reader, nullptr);
    auto *body = reader->findChild<QPlainTextEdit *>();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->toPlainText().contains("Line 0 of the long minutes")) << body->toPlainText().left(200).toStdString();
}

TEST_F(AirSyncServerTest, ComposerSendsThroughTheServer)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    auto *view = new EMAIL_ComposerView();
    view->setMessage(m_account, folder(EMAIL_FOLDER_DRAFTS)->getFolderID(), 0, nullptr);
    MSGCTR_UI_ViewMngrFn_GoToView(view);
    auto *c = qobject_cast<EMAIL_Composer *>(view->getMyWidget());
    ASSERT_NE(c, nullptr);
    c->findChild<ZMultiLineEdit *>("to")->setText("bob@example.org");
    c->findChild<ZMultiLineEdit *>("bcc")->setText("eve@example.org");
    c->findChild<ZMultiLineEdit *>("subject")->setText("Lunch");
    c->findChild<ZMultiLineEdit *>("body")->setPlainText("At noon?");
    c->middleKey()->click();   // Send
    // The composer closes once the server has answered, so the file the server wrote is whole.
    ASSERT_TRUE(waitUntil([&] { return MSGCTR_UI_ViewMngr::obj()->top() != view; }, kServerWaitMs));
    const QString outgoing = m_mailbox + "/outgoing";
    ASSERT_EQ(1, QDir(outgoing).entryList(QDir::Files).size());
    QFile sent(outgoing + '/' + QDir(outgoing).entryList(QDir::Files).first());
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
    const QByteArray mime = sent.readAll();
    EXPECT_TRUE(mime.contains("To: bob@example.org")) << mime.constData();
    EXPECT_TRUE(mime.contains("Bcc: eve@example.org")) << mime.constData();
    EXPECT_TRUE(mime.contains("Subject: Lunch")) << mime.constData();
    EXPECT_TRUE(mime.contains("At noon?")) << mime.constData();
    // The Outbox is empty again.
    EMAIL_Folder *outbox = folder(EMAIL_FOLDER_OUTBOX);
    ASSERT_EQ(0, outbox->refreshMessageList());
    QList<u32> ids;
    outbox->getMessageIDList(ids);
    EXPECT_TRUE(ids.isEmpty());
}

// An answer to a meeting request on an AirSync account: the calendar change is reported to the
// sync manager's change log, the answer goes to the server, and the sent answer leaves the Outbox
// by the id the sync manager reports (as the composer's messages do).
TEST_F(AirSyncServerTest, MeetingAnswerIsReportedAndSentThroughTheServer)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    const QByteArray request =
        "From: Boss <boss@example.org>\r\nTo: ann@example.org\r\nSubject: Team meeting\r\n"
        "Date: Mon, 14 Dec 2026 09:00:00 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\nTeam meeting.\r\n--b\r\n"
        "Content-Type: text/calendar; charset=utf-8; method=request\r\n\r\n"
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:team-7@example.org\r\n"
        "DTSTAMP:20261214T090000Z\r\nDTSTART:20261216T100000Z\r\nSUMMARY:Team meeting\r\n"
        "ORGANIZER:mailto:boss@example.org\r\nATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:ann@example.org\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n--b--\r\n";
    // Sent Items not kept by the sync manager: the sent answer is filed there by this program.
    ASSERT_EQ(0, folder(EMAIL_FOLDER_SENT)->setSyncable(false));
    EMAIL_Folder *inbox = folder(EMAIL_FOLDER_INBOX);
    u32 id = 0;
    ASSERT_EQ(0, inbox->addMessageFromFile(sandbox.writeFile("/tmp/request.eml", request), id, 3));
    auto *view = new EMAIL_ReaderView();
    view->setMessage(m_account, inbox->getFolderID(), id, nullptr);
    auto *mime = new EMAIL_MIME();
    ASSERT_EQ(0, mime->parse(view->messagePath()));
    view->setMessage(m_account, inbox->getFolderID(), id, mime);
    MSGCTR_UI_ViewMngrFn_GoToView(view);
    auto *reader = qobject_cast<EMAIL_Reader *>(view->getMyWidget());
    ASSERT_NE(reader, nullptr);
    UiScript::push(EMAIL_MeetingResponseDlg::SendNow);
    reader->findChild<QPushButton *>("accept")->click();

    // The answer leaves the Outbox only once the server has answered, so the file the server
    // wrote is whole by then (while it writes, the file is there but not yet complete).
    EMAIL_Folder *outbox = folder(EMAIL_FOLDER_OUTBOX);
    const QString outgoing = m_mailbox + "/outgoing";
    ASSERT_TRUE(waitUntil([&] { return QDir(outgoing).entryList(QDir::Files).size() == 1; }, kServerWaitMs))
        << UiScript::shown().join(" | ").toStdString();
    ASSERT_TRUE(waitUntil([&] {
        outbox->refreshMessageList();
        QList<u32> ids;
        outbox->getMessageIDList(ids);
        return ids.isEmpty();
    }, kServerWaitMs)) << "the sent answer stayed in the Outbox";
    QFile sent(outgoing + '/' + QDir(outgoing).entryList(QDir::Files).first());
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
    const QByteArray mimeText = sent.readAll();
    EXPECT_TRUE(mimeText.contains("Subject: Accepted :Team meeting")) << mimeText.constData();
    EXPECT_TRUE(mimeText.contains("METHOD:REPLY")) << mimeText.constData();
    EXPECT_TRUE(mimeText.contains("PARTSTAT=ACCEPTED")) << mimeText.constData();
    EXPECT_TRUE(AS_CL_ReportChange::reportedLines().contains(
        QString("meeting %1 %2 1 team-7@example.org").arg(inbox->getFolderID()).arg(id)))
        << AS_CL_ReportChange::reportedLines().join(" | ").toStdString();
    // The send files the answer in Sent Items and closes its progress after the Outbox empties.
    EMAIL_Folder *sentItems = folder(EMAIL_FOLDER_SENT);
    EXPECT_TRUE(waitUntil([&] {
        if (qobject_cast<UTIL_ProgressDialog *>(QApplication::activeModalWidget()))
            return false;
        sentItems->refreshMessageList();
        QList<u32> filed;
        sentItems->getMessageIDList(filed);
        return filed.size() == 1;
    }, kServerWaitMs)) << "the sent answer is not filed in Sent Items";
}

} // namespace
