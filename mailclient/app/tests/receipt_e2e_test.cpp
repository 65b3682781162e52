// Read receipts and attachment buttons with the real program: opening a received message whose sender asked for a
// receipt ("Disposition-Notification-To", or "Read-Receipt-To") asks once; "Ok" sends the receipt
// through OpenSMTPD (read back with Python's email) and then opens the message; "Don't ask me
// again" holds whichever button ends the question.
#include "mailclientfixture.h"

namespace {

class ReceiptE2E : public MailClientE2E {
protected:
    QByteArray message(const char *header, const QString &subject) const
    {
        return QByteArray(header) + ": Requester <requester@example.net>\r\nFrom: requester@example.net\r\nTo: " +
               kUser.toLatin1() + "\r\nSubject: " + subject.toLatin1() +
               "\r\nMessage-ID: <" + subject.toLatin1().replace(' ', '.') + "@example.net>\r\n\r\nbody of " +
               subject.toLatin1() + "\r\n";
    }
    int questions(const QString &name) { return shown(name).count("EMAIL_ReceiptConfirmDlg:"); }
};

TEST_F(ReceiptE2E, ReceiptIsAskedOnceSentAndTheMessageOpens)
{
    std::unique_ptr<SmtpPeer> smtp;
    if (SmtpPeer::canRun()) {
        smtp.reset(new SmtpPeer(*dir, *pki));
        ASSERT_TRUE(smtp->start()) << smtp->log().toStdString();
    }
    ASSERT_TRUE(dovecot->deliver(kUser, message("Disposition-Notification-To", "First asks")));
    ASSERT_TRUE(dovecot->deliver(kUser, message("Read-Receipt-To", "Second asks")));
    ASSERT_TRUE(dovecot->deliver(kUser, message("Disposition-Notification-To", "Third never asks")));
    // Without OpenSMTPD the receipt goes to a port known to refuse: port 25 may have a real server.
    ClosedPort refusing;
    ASSERT_NO_FATAL_FAILURE(setUpAccount(smtp ? smtp->plainPort : refusing.port()));
    ASSERT_EQ("ok", click("Send/Rec.").toStdString());
    ASSERT_TRUE(waitForText("received", "Inbox 3 (3)", 120000)) << shot("received").toStdString();
    ASSERT_EQ("ok", click("Inbox").toStdString());
    ASSERT_TRUE(waitForText("inbox", "First asks"));

    // "Ok": the receipt goes out (or fails without a server) and the message opens either way.
    ASSERT_EQ("ok", answer(1).toStdString());
    ASSERT_EQ("ok", click("First asks").toStdString());
    if (!smtp) {
        // A refused send leaves its progress open with the reason until the user closes it; the
        // message opens then.
        ASSERT_TRUE(waitFor([&] { return shot("refused").contains("The smtp connection is refused"); }, 120000))
            << shot("refused").toStdString() << log().toStdString();
        ASSERT_EQ("ok", click("Cancel").toStdString()) << shot("cancel").toStdString();
    }
    ASSERT_TRUE(waitForText("first", "body of First asks")) << shown("first").toStdString() << log().toStdString();
    EXPECT_EQ(questions("first"), 1) << shown("first").toStdString();
    EXPECT_TRUE(shown("first").contains("Requester <requester@example.net> has requested a read receipt"))
        << shown("first").toStdString();
    if (smtp) {
        ASSERT_TRUE(smtp->waitDelivered(1, 120000)) << smtp->log().toStdString() << log().toStdString();
        const QString got = sandbox.root() + "/receipt.eml";
        QFile g(got);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write(smtp->delivered().value(0));
        g.close();
        const QString described = python({"-c",
                                           "import sys;from email import policy;from email.parser import BytesParser;"
                                           "m=BytesParser(policy=policy.default).parse(open(sys.argv[1],'rb'));"
                                           "print(m['to']);print(m['from']);print(m['subject']);"
                                           "print(m.get_body().get_content().strip())",
                                           got});
        EXPECT_EQ(described.toStdString(),
                  "requester@example.net\nalice@example.org\nReturn Receipt - First asks\n"
                  "This is a Return Receipt for the mail that you sent to alice@example.org\n");
    } else {
        std::cout << SMTP_PEER_SKIP_LINE << std::endl;
    }
    ASSERT_EQ("ok", click("Back").toStdString());
    ASSERT_TRUE(waitForText("inbox-back", "First asks"));
    // The request went with the first opening.
    ASSERT_EQ("ok", click("First asks").toStdString());
    ASSERT_TRUE(waitForText("first-again", "body of First asks"));
    EXPECT_EQ(questions("first-again"), 1) << "asked only once: " << shown("first-again").toStdString();
    ASSERT_EQ("ok", click("Back").toStdString());
    ASSERT_TRUE(waitForText("inbox-back2", "Second asks"));

    // "Cancel" with "Don't ask me again": nothing sent, the message opens, later ones never ask.
    ASSERT_EQ("ok", answer(2).toStdString());
    ASSERT_EQ("ok", click("Second asks").toStdString());
    ASSERT_TRUE(waitForText("second", "body of Second asks"));
    EXPECT_EQ(questions("second"), 2) << shown("second").toStdString();
    ASSERT_EQ("ok", click("Back").toStdString());
    ASSERT_TRUE(waitForText("inbox-back3", "Third never asks"));
    ASSERT_EQ("ok", click("Third never asks").toStdString());
    ASSERT_TRUE(waitForText("third", "body of Third never asks"));
    EXPECT_EQ(questions("third"), 2) << shown("third").toStdString();
    if (smtp) {
        EXPECT_EQ(smtp->delivered().size(), 1);
    }
}

} // namespace

#include "am_servicelog.h"

namespace {

// An attachment button: a click opens the attachment, a private copy of its bytes handed to the
// launcher.
TEST_F(ReceiptE2E, AttachmentButtonOpensTheAttachment)
{
    const QByteArray notes = "line one\nline two\n";
    ASSERT_TRUE(dovecot->deliver(
        kUser, "From: bob@example.net\r\nTo: alice@example.org\r\nSubject: Notes attached\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\nsee notes\r\n"
               "--b1\r\nContent-Type: text/plain; name=\"notes.txt\"\r\nContent-Disposition: attachment; filename=\"notes.txt\"\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n" + notes.toBase64() + "\r\n--b1--\r\n"));
    ASSERT_NO_FATAL_FAILURE(setUpAccount());
    ASSERT_EQ("ok", click("Send/Rec.").toStdString());
    ASSERT_TRUE(waitForText("received", "Inbox 1 (1)", 120000)) << shot("received").toStdString();
    ASSERT_EQ("ok", click("Inbox").toStdString());
    ASSERT_TRUE(waitForText("inbox", "Notes attached"));
    ASSERT_EQ("ok", click("Notes attached").toStdString());
    ASSERT_TRUE(waitForText("reader", "see notes"));
    ASSERT_EQ("ok", click("notes.txt").toStdString());
    QString opened;
    ASSERT_TRUE(waitFor([&] {
        for (const QString &line : AM_ServiceLog::sharedEntries())
            if (line.startsWith("autoOpen ") && line.contains("notes.txt"))
                opened = line.section(' ', 1, 1);
        return !opened.isEmpty();
    }, 30000)) << AM_ServiceLog::sharedEntries().join("\n").toStdString();
    QFile copy(opened);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << opened.toStdString();
    EXPECT_EQ(copy.readAll(), notes);
    EXPECT_TRUE(notBlank(drv->lastShot()));
}

} // namespace
