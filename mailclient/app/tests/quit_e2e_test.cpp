// The platform's "quit()" on the program's application channel, with the real program: it takes
// the program's own quit path, so it waits while a modal dialog is open and keeps an unsaved
// composer's text in Drafts before the program ends.
#include "mailclientfixture.h"
#include "qcopchannel.h"
#include "zapplication.h"

#include <QDirIterator>

namespace {

bool sendToProgram(const char *message, const QByteArray &data = QByteArray())
{
    return QCopChannel::send(ZApplication::appChannelNameFor("mailclient"), message, data);
}

TEST_F(MailClientE2E, PlatformQuitWaitsForModalDialogAndKeepsTheDraft)
{
    ASSERT_NO_FATAL_FAILURE(allowAccountEditing());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(openFirstSetup());
    ASSERT_NO_FATAL_FAILURE(fillAccount(25, false, "Alice", kUser));
    // The setup tried the password; the server changes it afterwards, so receives are refused.
    ASSERT_TRUE(dovecot->setPassword(kUser, "changed-later"));
    ASSERT_NO_FATAL_FAILURE(confirmAccount());
    ASSERT_TRUE(waitForText("main", "Inbox")) << log().toStdString();

    // A refused receive leaves its progress open (modal) until the user closes it: "quit()" then
    // changes nothing, and the program still answers afterwards.
    ASSERT_EQ("ok", click("Send/Rec.").toStdString());
    ASSERT_TRUE(waitFor([&] { return shot("refused").contains("Password error"); }, 120000))
        << shot("refused").toStdString() << log().toStdString();
    ASSERT_TRUE(sendToProgram("quit()"));
    EXPECT_TRUE(shot("after-quit-under-modal").contains("Password error")) << log().toStdString();
    EXPECT_TRUE(drv->running()) << "quit() ended the program under a modal dialog";
    ASSERT_EQ("ok", click("Cancel").toStdString()) << shot("cancel").toStdString();
    click("OK");
    ASSERT_TRUE(waitForText("main-again", "Inbox 0 (0)", 120000)) << shot("main-again").toStdString();

    // A composer with unsaved text: "quit()" stores it in Drafts, then the program ends.
    QByteArray data;
    {
        QDataStream out(&data, QIODevice::WriteOnly);
        out << QString("bob@example.net") << QString() << qint32(0) << qint32(0);
    }
    ASSERT_TRUE(sendToProgram("sendEmailWithAddress(QString,QString,int,int)", data));
    ASSERT_TRUE(waitForText("composer", "bob@example.net")) << log().toStdString();
    ASSERT_EQ("ok", set("subject", "Kept on quit").toStdString());
    ASSERT_EQ("ok", set("body", "unsent words").toStdString());
    ASSERT_TRUE(sendToProgram("quit()"));
    ASSERT_TRUE(waitFor([&] { return !drv->running(); }, 120000)) << "quit() did not end the program";

    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_TRUE(waitForText("restarted", "Drafts 1", 120000)) << shot("restarted").toStdString() << log().toStdString();
    ASSERT_EQ("ok", click("Drafts").toStdString());
    ASSERT_TRUE(waitForText("drafts", "Kept on quit")) << shot("drafts").toStdString();
}

// Files of a mailbox on the server (every folder) that contain the text.
int serverFilesWith(const QString &maildir, const QByteArray &text)
{
    int n = 0;
    for (QDirIterator it(maildir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
            ++n;
    }
    return n;
}

// An IMAP account with the link up saves a draft on the server, which outlives the quit call:
// the program waits for that save before it ends.
TEST_F(MailClientE2E, PlatformQuitWaitsForAnImapDraftSave)
{
    ASSERT_NO_FATAL_FAILURE(setUpAccount(25, true));
    ASSERT_EQ("ok", click("Send/Rec.").toStdString());
    ASSERT_TRUE(waitForText("received", "Inbox 0 (0)", 120000)) << shot("received").toStdString() << log().toStdString();

    QByteArray data;
    {
        QDataStream out(&data, QIODevice::WriteOnly);
        out << QString("bob@example.net") << QString() << qint32(0) << qint32(0);
    }
    ASSERT_TRUE(sendToProgram("sendEmailWithAddress(QString,QString,int,int)", data));
    ASSERT_TRUE(waitForText("imap-composer", "bob@example.net")) << log().toStdString();
    ASSERT_EQ("ok", set("subject", "Kept over IMAP").toStdString());
    ASSERT_EQ("ok", set("body", "words on the server").toStdString());
    ASSERT_TRUE(sendToProgram("quit()"));
    ASSERT_TRUE(waitFor([&] { return !drv->running(); }, 120000)) << "quit() did not end the program";
    EXPECT_EQ(1, serverFilesWith(dovecot->maildir(kUser), "Kept over IMAP")) << log().toStdString();
}

// A meeting request with changes is kept the same way: over IMAP its save outlives the quit
// call, and the program waits for it before it ends.
TEST_F(MailClientE2E, PlatformQuitKeepsAMeetingRequestOnTheImapServer)
{
    ASSERT_NO_FATAL_FAILURE(setUpAccount(25, true));
    ASSERT_EQ("ok", click("Send/Rec.").toStdString());
    ASSERT_TRUE(waitForText("received", "Inbox 0 (0)", 120000)) << shot("received").toStdString() << log().toStdString();
    ASSERT_EQ("ok", answer(2).toStdString());   // Menu > New meeting request
    ASSERT_EQ("ok", click("Menu").toStdString());
    ASSERT_TRUE(waitForText("meeting", "New meeting request")) << shot("meeting").toStdString() << log().toStdString();
    // (The screen's own title shares the subject field's name: the place is typed instead.)
    ASSERT_EQ("ok", set("location", "Quarterly plan room").toStdString()) << shot("meeting-form").toStdString();
    ASSERT_TRUE(sendToProgram("quit()"));
    ASSERT_TRUE(waitFor([&] { return !drv->running(); }, 120000)) << "quit() did not end the program";
    EXPECT_EQ(1, serverFilesWith(dovecot->maildir(kUser), "Quarterly plan room")) << log().toStdString();
}

} // namespace
