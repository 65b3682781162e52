// The choosers with the real program: "Sort By" changes the order of the Inbox, "Move to Folder"
// offers every folder but the message's own and the Outbox and moves it, and "Select default
// mailbox" picks the default mailbox from a list of all of them.
#include "mailclientfixture.h"
#include "shellcommand.h"

#include <QBuffer>

namespace {

using PickersE2E = MailClientE2E;

QByteArray mail(const char *from, const char *subject, const char *date)
{
    return QByteArray("From: ") + from + "\r\nTo: alice@example.org\r\nSubject: " + subject + "\r\nDate: " + date +
           "\r\nMessage-ID: <" + subject + "@example.net>\r\n\r\nbody\r\n";
}

// The mean height of the pixels of exactly that colour in a screenshot; -1 when there are none.
double meanY(const QImage &img, QRgb colour)
{
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    int n = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if ((rgb.pixel(x, y) & 0xffffff) == (colour & 0xffffff)) {
                sum += y;
                ++n;
            }
    return n ? sum / n : -1;
}

TEST_F(PickersE2E, SortMoveAndDefaultMailbox)
{
    // The default mailbox's picture in the mailbox list, in a colour the test finds.
    const QRgb red = qRgb(255, 0, 0);
    {
        QImage img(12, 12, QImage::Format_RGB32);
        img.fill(red);
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        sandbox.writeFile(QStringLiteral("/usr/res/icons/Email_Default.gif"), png);
    }
    ASSERT_TRUE(dovecot->deliver(kUser, mail("zed@example.net", "Alpha", "Thu, 01 Jan 2026 10:00:00 +0000")));
    ASSERT_TRUE(dovecot->deliver(kUser, mail("adam@example.net", "Beta", "Mon, 01 Jun 2026 10:00:00 +0000")));
    ASSERT_NO_FATAL_FAILURE(setUpAccount());
    ASSERT_EQ("ok", click("Send/Rec.").toStdString());
    ASSERT_TRUE(waitForText("received", "Inbox 2 (2)", 120000)) << shot("received").toStdString();
    ASSERT_EQ("ok", click("Inbox").toStdString());
    ASSERT_TRUE(waitForText("inbox", "Alpha"));
    auto order = [&](const QString &name) {
        const QString s = shot(name);
        return s.indexOf("Alpha") < s.indexOf("Beta") ? std::string("Alpha,Beta") : std::string("Beta,Alpha");
    };
    const std::string byTime = order("inbox");

    // Menu > Sort By > Subject, then Time again.
    ASSERT_EQ("ok", answer(4).toStdString());
    ASSERT_EQ("ok", answer(1).toStdString());
    ASSERT_EQ("ok", click("Menu").toStdString());
    EXPECT_TRUE(waitFor([&] { return order("by-subject") == "Alpha,Beta"; }, 30000));
    EXPECT_TRUE(shown("by-subject").contains("UTIL_ListBoxDlg: View By: Name;Subject;Time")) << shown("by-subject").toStdString();
    EXPECT_TRUE(notBlank(drv->lastShot()));
    ASSERT_EQ("ok", answer(4).toStdString());
    ASSERT_EQ("ok", answer(2).toStdString());
    ASSERT_EQ("ok", click("Menu").toStdString());
    EXPECT_TRUE(waitFor([&] { return order("by-time") == byTime; }, 30000));
    // By the sender's name: adam before zed.
    ASSERT_EQ("ok", answer(4).toStdString());
    ASSERT_EQ("ok", answer(0).toStdString());
    ASSERT_EQ("ok", click("Menu").toStdString());
    EXPECT_TRUE(waitFor([&] { return order("by-name") == "Beta,Alpha"; }, 30000)) << shot("by-name").toStdString();

    // Menu > Move to Folder > Trash: the current message leaves the Inbox.
    ASSERT_EQ("ok", answer(3).toStdString());
    ASSERT_EQ("ok", answer(2).toStdString());
    ASSERT_EQ("ok", click("Menu").toStdString());
    EXPECT_TRUE(waitFor([&] { return !shot("moved").contains("Beta"); }, 30000)) << shot("moved").toStdString();
    EXPECT_TRUE(shown("moved").contains("UTIL_ListBoxDlg: Move to: Drafts;Sent Items;Trash")) << shown("moved").toStdString();
    ASSERT_EQ("ok", click("Back").toStdString());
    ASSERT_TRUE(waitForText("main-moved", "Trash 1")) << shot("main-moved").toStdString();

    // A second mailbox, then Menu > Set as default picks it from the list of both.
    ASSERT_NO_FATAL_FAILURE(addSecondMailbox());
    shot("mailboxes-two");
    // The first mailbox (the upper row) is the default; then Robert (the lower row) is.
    const double before = meanY(drv->lastShot(), red);
    EXPECT_GT(before, 0) << "the default mailbox shows its picture";
    ASSERT_EQ("ok", answer(1).toStdString());   // Menu > Select default mailbox
    ASSERT_EQ("ok", answer(1).toStdString());   // Robert
    ASSERT_EQ("ok", click("Menu").toStdString());
    EXPECT_TRUE(waitFor([&] {
        shot("default-robert");
        return meanY(drv->lastShot(), red) > before + 5;
    }, 30000));
    EXPECT_TRUE(shown("default-robert").contains("UTIL_ListBoxDlg: Select default mailbox: Alice;Robert"))
        << shown("default-robert").toStdString();
}

} // namespace

namespace {

// A message whose text is GB2312 but declares ISO 8859-1 reads wrongly until the user picks
// GB2312 under "Select Encoding"; cancelling the list changes nothing.
TEST_F(PickersE2E, SelectEncodingDecodesTheBodyAgain)
{
    const QByteArray gb = programOutput("python3", {"-c", "import sys;sys.stdout.buffer.write('中文邮件正文'.encode('gb2312'))"}, 60000);
    ASSERT_EQ(gb.size(), 12);
    ASSERT_TRUE(dovecot->deliver(kUser, "From: li@example.net\r\nTo: alice@example.org\r\nSubject: Encoded\r\n"
                                        "Content-Type: text/plain; charset=iso-8859-1\r\n"
                                        "Content-Transfer-Encoding: 8bit\r\n\r\n" + gb + "\r\n"));
    ASSERT_NO_FATAL_FAILURE(setUpAccount());
    ASSERT_EQ("ok", click("Send/Rec.").toStdString());
    ASSERT_TRUE(waitForText("received", "Inbox 1 (1)", 120000)) << shot("received").toStdString();
    ASSERT_EQ("ok", click("Inbox").toStdString());
    ASSERT_TRUE(waitForText("inbox", "Encoded"));
    ASSERT_EQ("ok", click("Encoded").toStdString());
    ASSERT_TRUE(waitForText("reader", "From: li@example.net"));
    EXPECT_FALSE(shot("reader").contains(QString::fromUtf8("中文邮件正文")));

    ASSERT_EQ("ok", answer(5).toStdString());
    ASSERT_EQ("ok", answer(-1).toStdString());
    ASSERT_EQ("ok", click("Menu").toStdString());
    EXPECT_TRUE(waitFor([&] {
        shot("cancelled");
        return shown("cancelled").contains("UTIL_ListBoxDlg: Select Encoding: ISO8859-1;GB2312;BIG5;UTF7;UTF8");
    }, 30000)) << shown("cancelled").toStdString();
    EXPECT_FALSE(shot("cancelled").contains(QString::fromUtf8("中文邮件正文")));

    ASSERT_EQ("ok", answer(5).toStdString());
    ASSERT_EQ("ok", answer(1).toStdString());
    ASSERT_EQ("ok", click("Menu").toStdString());
    ASSERT_TRUE(waitForText("gb2312", QString::fromUtf8("中文邮件正文"))) << shot("gb2312").toStdString();
    EXPECT_TRUE(notBlank(drv->lastShot()));
    EXPECT_TRUE(shot("gb2312").contains("From: li@example.net"));
}

} // namespace

namespace {

// Several messages at once: "Delete messages" sends the ticked ones to the Trash after the
// question; "Move to" takes the ticked ones into the folder picked.
TEST_F(PickersE2E, MultiSelectDeleteAndMove)
{
    for (const char *s : {"One", "Two", "Three"})
        ASSERT_TRUE(dovecot->deliver(kUser, mail("sam@example.net", s, "Thu, 01 Jan 2026 10:00:00 +0000")));
    ASSERT_NO_FATAL_FAILURE(setUpAccount());
    ASSERT_EQ("ok", click("Send/Rec.").toStdString());
    ASSERT_TRUE(waitForText("received", "Inbox 3 (3)", 120000)) << shot("received").toStdString();
    ASSERT_EQ("ok", click("Inbox").toStdString());
    ASSERT_TRUE(waitForText("inbox", "Three"));

    ASSERT_EQ("ok", answer(8).toStdString());      // Menu > Delete messages
    ASSERT_EQ("ok", answer(0b101).toStdString());  // the first and the third
    ASSERT_EQ("ok", answer(0).toStdString());      // "Delete selected messages?" Ok
    ASSERT_EQ("ok", click("Menu").toStdString());
    ASSERT_TRUE(waitFor([&] { return shot("deleted").contains("Inbox (1/1)"); }, 60000)) << shot("deleted").toStdString();
    EXPECT_TRUE(shot("deleted").contains("Two"));
    EXPECT_TRUE(shown("deleted").contains("EMAIL_ListMsgDlg: Inbox (3/3) (3)")) << shown("deleted").toStdString();
    EXPECT_TRUE(shown("deleted").contains("Delete selected messages?"));
    EXPECT_TRUE(notBlank(drv->lastShot()));

    ASSERT_EQ("ok", answer(7).toStdString());      // Menu > Move to
    ASSERT_EQ("ok", answer(0b1).toStdString());
    ASSERT_EQ("ok", answer(1).toStdString());      // Sent Items
    ASSERT_EQ("ok", click("Menu").toStdString());
    ASSERT_TRUE(waitFor([&] { return shot("moved").contains("Inbox (0/0)"); }, 60000)) << shot("moved").toStdString();
    EXPECT_TRUE(shown("moved").contains("UTIL_ListBoxDlg: Move to: Drafts;Sent Items;Trash")) << shown("moved").toStdString();
    ASSERT_EQ("ok", click("Back").toStdString());
    ASSERT_TRUE(waitForText("main-after", "Trash 2")) << shot("main-after").toStdString();
    EXPECT_TRUE(shot("main-after").contains("Sent Items 1")) << shot("main-after").toStdString();
}

} // namespace
