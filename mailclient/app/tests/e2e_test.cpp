// The real mailclient program, headless with a phone root of its own, driven over QCop: the welcome
// screen, a POP3 account set up through the form against Dovecot on the loopback, receiving
// messages made with Python's email, reading one and saving its attachment, replying, and a new
// message with an attachment sent through OpenSMTPD and read back with Python's email.
#include "mailclientfixture.h"

#include <QProcess>

namespace {

TEST(MailClientProgram, UnknownArgumentGivesUsageAndNonzeroStatus)
{
    TestSandbox sandbox;
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(e);
    p.start(MAILCLIENT_BIN, {"--bogus"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardError()).contains("usage: mailclient"));
}

TEST_F(MailClientE2E, SetUpReceiveReadSaveReplyAndSend)
{
    std::unique_ptr<SmtpPeer> smtp;
    if (SmtpPeer::canRun()) {
        smtp.reset(new SmtpPeer(*dir, *pki));
        ASSERT_TRUE(smtp->start()) << smtp->log().toStdString();
    }
    const QString mails = sandbox.root() + "/mails";
    QDir().mkpath(mails);
    ASSERT_EQ("", python({kTests + "/makemail.py", mails}).toStdString());
    for (int i = 1; i <= 3; ++i) {
        QFile f(mails + QString("/%1.eml").arg(i));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ASSERT_TRUE(dovecot->deliver(kUser, f.readAll()));
    }

    ASSERT_NO_FATAL_FAILURE(allowAccountEditing());
    ASSERT_NO_FATAL_FAILURE(start());
    // No account yet: the welcome screen.
    ASSERT_TRUE(waitForText("welcome", kWelcome)) << log().toStdString();
    EXPECT_TRUE(notBlank(drv->lastShot()));
    ASSERT_NO_FATAL_FAILURE(openFirstSetup());

    // An incomplete account stays open with a clear message.
    ASSERT_EQ("ok", click("Ok").toStdString());
    EXPECT_TRUE(shot("setup-incomplete").contains("Mailbox Name:"));
    EXPECT_TRUE(shown("setup-incomplete").contains("The Setup of the Send is not Complete yet"));

    ASSERT_NO_FATAL_FAILURE(fillAccount(smtp ? smtp->plainPort : 25));
    ASSERT_NO_FATAL_FAILURE(confirmAccount());
    ASSERT_TRUE(waitForText("main", "Inbox")) << log().toStdString();
    EXPECT_TRUE(notBlank(drv->lastShot()));
    EXPECT_TRUE(shot("main").contains("Alice"));

    // Send/Rec. brings the three messages into the Inbox.
    ASSERT_EQ("ok", click("Send/Rec.").toStdString());
    ASSERT_TRUE(waitForText("main-received", "Inbox 3 (3)", 120000)) << shot("main-received").toStdString() << log().toStdString();
    ASSERT_EQ("ok", click("Inbox").toStdString());
    ASSERT_TRUE(waitForText("inbox", "Plain note"));
    const QString inbox = shot("inbox");
    EXPECT_TRUE(inbox.contains(QString::fromUtf8("Grüße"))) << inbox.toStdString();
    EXPECT_TRUE(notBlank(drv->lastShot()));

    // The damaged message opens without harm.
    ASSERT_EQ("ok", click("mallory").toStdString());
    ASSERT_TRUE(waitForText("reader-damaged", "From: mallory@example.net"));
    ASSERT_EQ("ok", click("Back").toStdString());
    ASSERT_TRUE(waitForText("inbox-again", "Plain note"));

    // Up and Down step through the folder from the middle message to either end, where the key
    // leaves the message shown and the next key still steps; Back then returns to the list.
    ASSERT_EQ("ok", click("Plain note").toStdString());
    ASSERT_TRUE(waitForText("reader-middle", "Subject: Plain note"));
    QString seen;
    auto showsOther = [&](const char *name, const QString &other) {
        return waitFor([&] {
            seen = shot(name);
            return seen.contains("From:") && !seen.contains("Plain note") && (other.isEmpty() || !seen.contains(other));
        }, 60000);
    };
    auto showsMiddle = [&](const char *name) {
        return waitFor([&] { seen = shot(name); return seen.contains("Subject: Plain note"); }, 60000);
    };
    ASSERT_EQ("ok", drv->key(Qt::Key_Down).toStdString());
    ASSERT_TRUE(showsOther("reader-down", QString())) << seen.toStdString();
    const QString downFrom = seen.contains("mallory@example.net") ? "mallory@example.net" : "bob@example.net";
    EXPECT_TRUE(notBlank(drv->lastShot()));
    ASSERT_EQ("ok", drv->key(Qt::Key_Down).toStdString());   // the last message: stays
    EXPECT_TRUE(shot("reader-down-end").contains(downFrom));
    ASSERT_EQ("ok", drv->key(Qt::Key_Up).toStdString());
    ASSERT_TRUE(showsMiddle("reader-up")) << seen.toStdString();
    ASSERT_EQ("ok", drv->key(Qt::Key_Up).toStdString());
    ASSERT_TRUE(showsOther("reader-up-end", downFrom)) << seen.toStdString();
    ASSERT_EQ("ok", drv->key(Qt::Key_Up).toStdString());   // the first message: stays
    EXPECT_FALSE(shot("reader-up-end2").contains(downFrom));
    ASSERT_EQ("ok", drv->key(Qt::Key_Down).toStdString());
    ASSERT_TRUE(showsMiddle("reader-middle-again")) << seen.toStdString();
    ASSERT_EQ("ok", click("Back").toStdString());
    ASSERT_TRUE(waitFor([&] { seen = shot("inbox-after-steps"); return seen.contains("mallory") && seen.contains("Plain note"); }, 60000))
        << seen.toStdString();

    // The message with attachments: body, buttons with safe names.
    ASSERT_EQ("ok", click(QString::fromUtf8("Grüße")).toStdString());
    ASSERT_TRUE(waitForText("reader", "the picture is attached"));
    const QString reader = shot("reader");
    EXPECT_TRUE(reader.contains("picture.png")) << reader.toStdString();
    EXPECT_TRUE(reader.contains("bob.vcf"));
    EXPECT_FALSE(reader.contains("../"));
    EXPECT_TRUE(notBlank(drv->lastShot()));

    // Menu > Save attachment > the first one > Save: the bytes land in the documents folder.
    ASSERT_EQ("ok", answer(4).toStdString());
    ASSERT_EQ("ok", answer(0).toStdString());
    ASSERT_EQ("ok", answer(1).toStdString());
    ASSERT_EQ("ok", click("Menu").toStdString());
    const QString saved = sandbox.root() + "/kelvo/user/Documents/picture.png";
    ASSERT_TRUE(waitFor([&] { return QFile::exists(saved); }, 30000)) << shown("reader").toStdString();
    QFile a(saved), b(mails + "/att.bin");
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
    // Saving again never overwrites: the user is told.
    ASSERT_EQ("ok", answer(4).toStdString());
    ASSERT_EQ("ok", answer(0).toStdString());
    ASSERT_EQ("ok", answer(1).toStdString());
    ASSERT_EQ("ok", click("Menu").toStdString());
    EXPECT_TRUE(waitFor([&] { shot("reader-saved-twice"); return shown("reader-saved-twice").contains("already exists"); }, 30000));

    // Reply to all: the sender first, the own address gone from To and Cc.
    ASSERT_EQ("ok", answer(2).toStdString());
    ASSERT_EQ("ok", click("Menu").toStdString());
    ASSERT_TRUE(waitForText("reply-all", QString::fromUtf8("Re:Grüße")));
    const QString replyAll = shot("reply-all");
    EXPECT_TRUE(replyAll.contains("carol@example.net")) << replyAll.toStdString();
    EXPECT_TRUE(replyAll.contains("Original Message"));
    EXPECT_TRUE(replyAll.contains("\nBob Sender <bob@example.net>;carol@example.net\n")) << replyAll.toStdString();
    // The subject field holds the prefixed subject and nothing more.
    EXPECT_TRUE(replyAll.contains("\nRe:" + QString::fromUtf8("Grüße") + "\n")) << replyAll.toStdString();
    ASSERT_EQ("ok", click("Back").toStdString());
    ASSERT_TRUE(waitForText("reader-back", "the picture is attached"));

    // Forward keeps the attachments.
    ASSERT_EQ("ok", answer(3).toStdString());
    ASSERT_EQ("ok", click("Menu").toStdString());
    ASSERT_TRUE(waitForText("forward", QString::fromUtf8("Fw:Grüße")));
    EXPECT_TRUE(shot("forward").contains("picture.png"));
    ASSERT_EQ("ok", click("Back").toStdString());
    ASSERT_TRUE(waitForText("reader-back2", "the picture is attached"));
    ASSERT_EQ("ok", click("Back").toStdString());
    ASSERT_TRUE(waitForText("inbox-back", "Plain note"));
    ASSERT_EQ("ok", click("Back").toStdString());
    ASSERT_TRUE(waitForText("main-back", "Inbox"));

    if (!smtp) {
        std::cout << SMTP_PEER_SKIP_LINE << std::endl;
        return;
    }
    // A new message with an attachment goes out through OpenSMTPD.
    QFile doc(sandbox.root() + "/kelvo/user/Documents/a-note.txt");
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.write("note bytes\n\x01\x02\x03");
    doc.close();
    ASSERT_EQ("ok", answer(0).toStdString());
    ASSERT_EQ("ok", click("Menu").toStdString());
    ASSERT_TRUE(waitForText("composer", "Subject:"));
    EXPECT_EQ("ok", set("to", "bob@example.net").toStdString());
    EXPECT_EQ("ok", set("subject", "Sent from the phone").toStdString());
    EXPECT_EQ("ok", set("body", "Hello Bob\nsee the note").toStdString());
    ASSERT_EQ("ok", answer(8204).toStdString());   // Attachments > Other Files
    ASSERT_EQ("ok", answer(0).toStdString());   // a-note.txt sorts first
    ASSERT_EQ("ok", click("Menu").toStdString());
    ASSERT_TRUE(waitForText("composer-att", "a-note.txt"));
    EXPECT_TRUE(notBlank(drv->lastShot()));
    // An address without "@" is asked about; Cancel keeps the fields.
    EXPECT_EQ("ok", set("to", "bob at example").toStdString());
    ASSERT_EQ("ok", answer(1).toStdString());
    ASSERT_EQ("ok", click("Send").toStdString());
    EXPECT_TRUE(waitFor([&] { shot("composer-bad"); return shown("composer-bad").contains("Invalid address:"); }, 30000));
    EXPECT_TRUE(shot("composer-bad").contains("Sent from the phone"));
    EXPECT_EQ("ok", set("to", "bob@example.net").toStdString());
    ASSERT_EQ("ok", click("Send").toStdString());
    ASSERT_TRUE(smtp->waitDelivered(1, 120000)) << smtp->log().toStdString() << log().toStdString();
    const QString got = sandbox.root() + "/got.eml";
    QFile g(got);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(smtp->delivered().value(0));
    g.close();
    const QString described = python({kTests + "/readsent.py", got});
    EXPECT_TRUE(described.contains("subject:Sent from the phone")) << described.toStdString();
    EXPECT_TRUE(described.contains("text:Hello Bob|see the note")) << described.toStdString();
    EXPECT_TRUE(described.contains("att:a-note.txt:" + QByteArray("note bytes\n\x01\x02\x03").toHex())) << described.toStdString();
    // The sent message is in Sent Items.
    ASSERT_TRUE(waitForText("main-sent", "Sent Items 1")) << shot("main-sent").toStdString();
}

TEST_F(MailClientE2E, WrongPasswordIsReportedAndNothingIsLost)
{
    ASSERT_TRUE(dovecot->deliver(kUser, "From: a@example.net\r\nTo: alice@example.org\r\nSubject: kept\r\n\r\nbody\r\n"));
    ASSERT_NO_FATAL_FAILURE(allowAccountEditing());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(openFirstSetup());
    ASSERT_NO_FATAL_FAILURE(fillAccount(25, false, "Alice", kUser));
    // The setup tried the password; the server changes it afterwards, so receives are refused.
    ASSERT_TRUE(dovecot->setPassword(kUser, "changed-later"));
    ASSERT_NO_FATAL_FAILURE(confirmAccount());
    ASSERT_TRUE(waitForText("main", "Inbox"));
    ASSERT_EQ("ok", click("Send/Rec.").toStdString());
    // The receive ends with the password failure shown; the message stays on the server.
    EXPECT_TRUE(waitFor([&] {
        return shot("wrong-password").contains("assword") || shown("wrong-password").contains("assword");
    }, 120000)) << shot("wrong-password").toStdString() << shown("wrong-password").toStdString();
    click("Cancel");
    click("OK");
    EXPECT_TRUE(waitForText("main-after", "Inbox 0 (0)")) << shot("main-after").toStdString();
    EXPECT_EQ(dovecot->messages(kUser).size(), 1);
    EXPECT_TRUE(drv->running());
}

} // namespace
