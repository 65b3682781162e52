// Attachments left on the server, in the reader: an account that does not download attachments
// automatically receives a message from Dovecot with three attachments, which the reader shows as
// "(size)name" with the size still on the server in the Size line. A click asks before
// downloading (Cancel changes nothing); "Download attachment(s)" fetches the chosen ones in one
// command; after each download the message opens again in a new reader, whose attachments save
// byte for byte as they were sent.
#include "emailaccountmanager.h"
#include "emailattbtn.h"
#include "emailreader.h"
#include "sandbox.h"
#include "screenshot.h"
#include "testfiles.h"
#include "uiscript.h"
#include "viewsfixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

QByteArray bytesOf(int n, int seed)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * seed + i / 7) & 0xFF);
    return b;
}

QByteArray base64Lines(const QByteArray &b)
{
    QByteArray out;
    const QByteArray all = b.toBase64();
    for (int i = 0; i < all.size(); i += 76)
        out += all.mid(i, 76) + "\r\n";
    return out;
}

class ReaderDownloadTest : public DovecotViewTest {
protected:
    void SetUp() override
    {
        DovecotViewTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startDovecot({{"me@example.org", "secret"}}));
        EMAIL_STRUCT_ACCOUNTINFO_S a = pop3Account("Me", "me@example.org");
        a.body.base.AutoRetrieveAttach = 0;
        a.body.pop3.IsKeptOnServer = 1;
        ASSERT_EQ(0, mgr()->addAccountRecord(a));
        ASSERT_EQ(0, mgr()->addAccount(a));
        m_account = a.head.id;
    }
    // After a download the message opens in a new reader, which replaces the old one.
    EMAIL_ReaderView *nextReader(QPointer<EMAIL_ReaderView> old)
    {
        EMAIL_ReaderView *now = nullptr;
        EXPECT_TRUE(waitFor([&] {
            now = qobject_cast<EMAIL_ReaderView *>(MSGCTR_UI_ViewMngr::obj()->top());
            return old.isNull() && now;
        }, 60000)) << UiScript::shown().join(" | ").toStdString();
        return now;
    }
    static EMAIL_Reader *screen(EMAIL_ReaderView *v) { return qobject_cast<EMAIL_Reader *>(v->getMyWidget()); }
    static QString sizeLine(QWidget *w)
    {
        for (QLabel *l : w->findChildren<QLabel *>())
            if (l->text().startsWith("Size:"))
                return l->text();
        return QString();
    }
    QByteArray saved(EMAIL_Reader *r, int i)
    {
        const QString path = sandbox.path(QString("/tmp/saved%1-%2").arg(m_saves++).arg(i));
        EXPECT_EQ(0, r->saveAttachment(i, path));
        return readFileBytes(path);
    }

    u32 m_account = 0;
    int m_saves = 0;
};

TEST_F(ReaderDownloadTest, AskedDownloadsAndChosenDownloadsReopenTheMessage)
{
    // A text keeps no line breaks at its end; 1539 bytes shown as 2KB.
    const QByteArray text = QByteArray("line of notes!\r\n").repeated(96) + "end";
    const QByteArray bin = bytesOf(40000, 31), png = bytesOf(5000, 7);
    const QByteArray mail = "From: Sender <sender@example.org>\r\nTo: me@example.org\r\nSubject: Three files\r\n"
                            "Date: Mon, 14 Dec 2026 09:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: multipart/mixed; boundary=\"xx\"\r\n\r\n"
                            "--xx\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nThe files are attached.\r\n"
                            "--xx\r\nContent-Type: text/plain; charset=us-ascii\r\n"
                            "Content-Disposition: attachment; filename=\"a.txt\"\r\n\r\n" + text + "\r\n" +
                            "--xx\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                            "Content-Disposition: attachment; filename=\"b.bin\"\r\n\r\n" + base64Lines(bin) +
                            "--xx\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
                            "Content-Disposition: attachment; filename=\"c.png\"\r\n\r\n" + base64Lines(png) +
                            "--xx--\r\n";
    ASSERT_TRUE(dovecot->deliver("me@example.org", mail));
    const u32 id = receiveOne(m_account);
    QPointer<EMAIL_ReaderView> view = openReaderView(m_account, id);
    EMAIL_Reader *r = screen(view);
    ASSERT_NE(r, nullptr);
    r->resize(240, 320);
    r->show();
    ASSERT_EQ(3, r->attachmentCount());
    ASSERT_EQ(3, r->pendingAtts().size());
    const auto *a = r->findChild<EMAIL_AttBtn *>("att0");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ("(2KB)a.txt", a->text());
    EXPECT_EQ("(40KB)b.bin", r->findChild<EMAIL_AttBtn *>("att1")->text());
    // What is still on the server counts in the size; the stored file's own size follows.
    EXPECT_TRUE(sizeLine(r).contains(QRegExp("^Size: 4[6-9]KB\\(\\dKB\\)$"))) << sizeLine(r).toStdString();
    EXPECT_FALSE(saveScreenshot(r->grab().toImage(), "reader-attachments-on-server").isEmpty());

    // Cancel: nothing is fetched, the same reader stays.
    const QString file = view->messagePath();
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray stored = before.readAll();
    UiScript::push(1);
    {
        BoxButtonLabels labels;
        r->findChild<EMAIL_AttBtn *>("att0")->click();
        ASSERT_EQ(labels.boxes.size(), 1);
        EXPECT_EQ(labels.boxes[0], QStringList{"OK"});
    }
    EXPECT_EQ(1, UiScript::shown().filter("Do you want to download a.txt?").size()) << UiScript::shown().join(" | ").toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.data(), MSGCTR_UI_ViewMngr::obj()->top());
    // Saving what is still on the server offers the download instead of writing an empty file.
    const QString target = sandbox.path("/tmp/b.bin");
    UiScript::push(1);
    emit r->findChild<EMAIL_AttBtn *>("att1")->sigAttOperation(EMAIL_AttBtn::OpSave, target);
    EXPECT_EQ(1, UiScript::shown().filter("Do you want to download b.bin?").size()) << UiScript::shown().join(" | ").toStdString();
    EXPECT_FALSE(QFile::exists(target));
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored, after.readAll());

    // Two of three chosen in "Download": one command, both arrive, the third stays on the server.
    UiScript::push(0x5);   // the first and third rows ticked
    r->downloadAtts();
    EMAIL_ReaderView *second = nextReader(view);
    ASSERT_NE(second, nullptr);
    EMAIL_Reader *r2 = screen(second);
    ASSERT_EQ(1, r2->pendingAtts().size());
    EXPECT_EQ("b.bin", r2->pendingAtts()[0].name);
    EXPECT_EQ("a.txt", r2->findChild<EMAIL_AttBtn *>("att0")->text());
    EXPECT_EQ("c.png", r2->findChild<EMAIL_AttBtn *>("att2")->text());
    EXPECT_EQ(text, saved(r2, 0));
    EXPECT_EQ(png, saved(r2, 2));

    // The last one by its button, answered OK.
    QPointer<EMAIL_ReaderView> secondPtr = second;
    UiScript::push(0);
    r2->findChild<EMAIL_AttBtn *>("att1")->click();
    EMAIL_ReaderView *third = nextReader(secondPtr);
    ASSERT_NE(third, nullptr);
    EMAIL_Reader *r3 = screen(third);
    EXPECT_TRUE(r3->pendingAtts().isEmpty());
    EXPECT_EQ(bin, saved(r3, 1));
    EXPECT_FALSE(sizeLine(r3).contains('(')) << sizeLine(r3).toStdString();
    // The message is whole again on the phone: Dovecot was asked, nothing was removed there.
    EXPECT_EQ(1, dovecot->messages("me@example.org").size());

    // A message removed from the phone meanwhile cannot open again.
    ASSERT_TRUE(QFile::remove(third->messagePath()));
    third->slotReloadContent();
    EXPECT_EQ(1, UiScript::shown().filter("The email has been removed / deleted.").size())
        << UiScript::shown().join(" | ").toStdString();
}

} // namespace
