// Opening a received attachment: a contact goes to the address book's view, an event to the
// calendar's, a to-do into the task list, a picture to the image viewer when that is the
// application for its extension, and anything else (sound, other pictures, text) to the
// application registered for it. The viewers here read the private copy before it is removed; a
// copy handed to another program stays for that program to read.
#include "am_mimetype.h"
#include "am_servicelog.h"
#include "attachpickers.h"
#include "dirutility.h"
#include "emailattbtn.h"
#include "emailmimemsg.h"
#include "emailreader.h"
#include "orgviewers.h"
#include "uiscript.h"
#include "viewsfixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace {

QByteArray part(const char *type, const char *name, const QByteArray &body)
{
    return QByteArray("--b1\r\nContent-Type: ") + type + "; name=\"" + name +
           "\"\r\nContent-Disposition: attachment; filename=\"" + name +
           "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + body.toBase64() + "\r\n";
}

QByteArray png(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

class ReaderOpenTest : public MailViewTest {
protected:
    void SetUp() override
    {
        MailViewTest::SetUp();
        m_account = addAccount("Pop", EMAIL_SERVER_POP3, "me@example.org");
        AM_ServiceLog::clear();
        AM_MimeType::instance()->resetRegistrations();
        // PNG pictures open in the image viewer, GIF pictures in some other program.
        AM_MimeType::instance()->registerExtension("png", "image/png");
        AM_MimeType::instance()->registerType("image/png", {IMV_UI_ImageDlg::applicationId()},
                                              IMV_UI_ImageDlg::applicationId());
        AM_MimeType::instance()->registerExtension("gif", "image/gif");
        AM_MimeType::instance()->registerType("image/gif", {"{11111111-2222-3333-4444-555555555555}"},
                                              "{11111111-2222-3333-4444-555555555555}");
    }
    void TearDown() override
    {
        AM_MimeType::instance()->resetRegistrations();
        MailViewTest::TearDown();
    }
    EMAIL_Reader *openMail(const QByteArray &bytes)
    {
        const QString file = sandbox.writeFile("/tmp/mail.eml", bytes);
        auto *mime = new EMAIL_MIME();
        EXPECT_EQ(0, mime->parse(file));
        auto *view = new EMAIL_ReaderView();
        view->setMessage(m_account, folderOf(m_account, EMAIL_FOLDER_INBOX)->getFolderID(), 0, mime);
        MSGCTR_UI_ViewMngrFn_GoToView(view);
        return qobject_cast<EMAIL_Reader *>(view->getMyWidget());
    }
    static QStringList copies()
    {
        return QDir(EMAIL_DirUtility::baseTmpLocation()).entryList(QDir::Files | QDir::Hidden);
    }
    static QStringList tasks()
    {
        QStringList out;
        const QDir dir(TASK_UI_AttachDlg::taskDir());
        for (const QString &name : dir.entryList({"*.vcs"}, QDir::Files)) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                out << QString::fromUtf8(f.readAll());
        }
        return out;
    }
    u32 m_account = 0;
};

TEST_F(ReaderOpenTest, EachKindOpensInItsViewer)
{
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Bob Example\r\nEMAIL:bob@example.net\r\nEND:VCARD\r\n";
    const QByteArray event = "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:Launch party\r\n"
                             "DTSTART:20261220T180000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    const QByteArray todo = "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VTODO\r\nSUMMARY:Buy cake\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    const QByteArray mail = "From: bob@example.net\r\nTo: me@example.org\r\nSubject: Things\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                            "--b1\r\nContent-Type: text/plain\r\n\r\nHere.\r\n" +
                            part("text/x-vcard", "bob.vcf", card) + part("text/x-vCalendar", "party.vcs", event) +
                            part("text/x-vCalendar", "cake.vcs", todo) + part("image/png", "photo.png", png(3, 2)) +
                            part("image/gif", "anim.gif", QByteArray("GIF89a")) +
                            part("audio/mpeg", "song.mp3", QByteArray("ID3 tune")) +
                            part("text/plain", "notes.txt", QByteArray("some notes")) + "--b1--\r\n";
    EMAIL_Reader *r = openMail(mail);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->attachmentCount(), 7);

    const struct {
        const char *name;
        const char *shown;      // the viewer's line in what was shown, or null
        const char *handedOver; // the launcher's request, or null
        bool copyKept;
    } cases[] = {
        {"bob.vcf", "ADDRBK viewVCard: Bob Example", nullptr, false},
        {"party.vcs", "CAL_UI_VCalendar: Launch party", nullptr, false},
        {"cake.vcs", nullptr, nullptr, false},
        {"photo.png", "IMV_UI_ImageDlg: photo.png 3x2", nullptr, false},
        {"anim.gif", nullptr, "anim.gif", true},
        {"song.mp3", nullptr, "song.mp3", true},
        {"notes.txt", nullptr, "notes.txt", true},
    };
    int i = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UiScript::clear();
        AM_ServiceLog::clear();
        const QStringList before = copies();
        auto *b = r->findChild<EMAIL_AttBtn *>(QStringLiteral("att%1").arg(i++));
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->attachmentName(), QString(c.name));
        b->click();
        if (c.shown) {
            EXPECT_EQ(UiScript::shown().filter(c.shown).size(), 1) << UiScript::shown().join(" | ").toStdString();
        }
        const QStringList requests = AM_ServiceLog::entries().filter("autoOpen");
        if (c.handedOver) {
            ASSERT_EQ(requests.size(), 1) << AM_ServiceLog::entries().join(" | ").toStdString();
            EXPECT_TRUE(requests[0].contains(c.handedOver)) << requests[0].toStdString();
        } else {
            EXPECT_TRUE(requests.isEmpty()) << requests.join(" | ").toStdString();
        }
        EXPECT_EQ(copies().size(), before.size() + (c.copyKept ? 1 : 0)) << copies().join(" ").toStdString();
    }
    // The to-do became a task of its own.
    const QStringList kept = tasks();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept[0].contains("SUMMARY:Buy cake")) << kept[0].toStdString();
    // The event was only shown: no task came of it.
    EXPECT_FALSE(kept[0].contains("Launch party"));
}

} // namespace
